// The client's own start-up and shut-down: the start-up sequence on the process's first
// thread with its four roads (immediate exit, the network diagnostic, a failed check, the
// game), the start callback and event hooks on the game thread, the exit sequence, and the
// installation checks that decide how this copy relates to an installed one.
#pragma once
#include "Base/Rtl/Types.h"
#include "Evt/Evt.h"
#include "Ui/Ui.h"

// Installs the services the subsystems offer each other; the program calls it once before
// the start-up.
void MainInstallServices();
// Installs what the composite figures and the avatar layer ask the client modules (the own
// agent, the map, the items' names ...); the start callback calls it before the interface starts.
void MainInstallWorldServices();

void MainEntry();
void MainExit();

// The servers the environment names (DUSKMERE_SERVER_KEY, DUSKMERE_HOSTS): Take reads the
// variables and resolves their paths against the folder the program was started in (before
// the start-up moves to the program's own); Apply loads the files, and on a file that cannot
// be used sets the start failure and returns 0.
void MainTakeEnvironment();
u32 MainApplyEnvironment();

void MainStartCallback(const EvtDispatchInfo* info, const void* data);
void MainOnActivate(const EvtDispatchInfo* info, const void* data);
void MainOnRestore(const EvtDispatchInfo* info, const void* data);
void MainOnMinimise(const EvtDispatchInfo* info, const void* data);
void MainOnFrameKind1(const EvtDispatchInfo* info, const void* data);
void MainOnShutdown(const EvtDispatchInfo* info, const void* data);
void MainSetActive(u32 active);
// A stop request from the system (SIGTERM, or SIGINT from Ctrl-C), on a thread of its own:
// the program quits as the player's quit ends it (settings saved, the archive closed) and
// ends with status 0.
void MainOnStopRequest(u32 signal, const char* name);
// The connection to the display broke (its X server ended), on a thread of its own: the
// program quits as the player's quit ends it and ends with EXE_EXIT_DISPLAY.
void MainOnDisplayLost(const char* display);

// Fills the start record from the preferences, the command line and the key state.
void MainFillStartRecord(MainStartRecord* record);

// The installation checks: 1 go on with the start, 0 stop. `image` is the image option
// handed to a launch of the installed copy (the start-up passes none).
u32 MainInstCheck(u32 image);
// 1 when this executable is the installed one or the data archive stands beside it.
u32 MainIsInstalledCopy();

// Test hook: forgets the module state (flags and the log-history reader).
void MainTestReset();
// Test hook: the frames drawn since the start, as the game thread's last tick saw them.
u32 MainTestFramesDrawn();
// Test hook, called on the game thread each tick while the root frame lives: with
// DUSKMERE_TEST_FRAMES set (to anything but 0), keeps the screen kind and the frame tree under
// the root frame in Logs/Frames.txt under the data root; with the value "texts", with the text
// controls' texts.
void MainTestFramesRecord();
// Test hook: with DUSKMERE_TEST_TABLES naming a file, fills the map records, world rows, their
// picture grids and the worlds' map lists that this build does not carry from that file
// (ConstTestTablesApply).
void MainTestTablesLoad();
// Test hook: a function the game thread calls each tick while the root frame lives, after the
// frame tree is recorded (null: none). Tests that run the program in their own process reach
// the game thread through it.
void MainTestSetTickHook(void (*hook)());
