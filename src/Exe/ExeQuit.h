// When the game does not end by itself: the exit statuses of the display's loss and of a game
// that does not end once asked, beside those of Exe.h (README.md lists them all), and the
// bounds of the waits for the game's end.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    EXE_EXIT_DISPLAY = 8,  // the connection to the display was lost
    EXE_EXIT_STUCK = 9,    // the game did not end within its bound after it was asked to quit
};

enum : u32 {
    // How long the first thread waits for the game's end once a quit was asked.
    EXE_MAIN_QUIT_WAIT_MS = 30000,
    // How long the process's end waits for each kind of thread (the pool, the timers, the
    // look-ups, the named threads) at exit (ExeIoExit).
    EXE_EXIT_THREADS_WAIT_MS = 10000,
};

// The game was asked to quit (the event engine's quit, the game's own end): from the first call
// on, the first thread's wait for the game's end (ExeMainWait) lasts EXE_MAIN_QUIT_WAIT_MS at
// most, and returns 1 when the game had not ended by then (0 when it ended). A game thread that
// does not end (a driver or a connection that holds it) must not hold the process too, which a
// stop request could then never end.
void ExeMainQuitAsked();
// Test hook: the bound after a quit was asked (0: EXE_MAIN_QUIT_WAIT_MS).
void ExeMainSetQuitWait(u32 ms);
