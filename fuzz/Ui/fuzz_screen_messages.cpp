// The interface's screens and the game view under whatever a game server may send. The
// interface is started as the client starts it (the device over the runtime stand-in, the frame
// framework, languages and fonts) with its root frame, which holds the game screen; a game view
// stands beside it. The input is a sequence of game-channel messages of every client module,
// laid out as the message layer lays out a decoded record (FuzzSvc.h) and handed to their
// handlers, whose notices reach the screens and the view; every eighth message is followed by
// a frame's update, tick and content pass. At the end of an input the client modules forget
// the session. Nothing may end the process.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "../FuzzModules.h"
#include "../FuzzSvc.h"
#include "AcctCli/AcctCli.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "ChCli/ChCli.h"
#include "ChCli/CharMsg.h"
#include "ChCli/GdCli.h"
#include "CiCli/CiCli.h"
#include "CiCli/CiCliScript.h"
#include "CommCli/CommCli.h"
#include "Dx9/Dx9Ddi.h"
#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "GuCli/GuCli.h"
#include "Host/Window/HostWindow.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "TrdCli/TrdCli.h"
#include "Ui/Ui.h"

namespace {

std::vector<u32> s_ids;
HFrame s_view = 0;

// One displayed frame's steps as the framework runs them, without the drawing of the world.
void Frame() {
    EvtDrawRecord check{0, 0, 16};
    struct {
        float smoothed, raw;
        EvtDrawRecord* record;
    } update{0.05f, 0.05f, &check};
    FrNoticeBroadcast(FR_NOTICE_UPDATE, &update, nullptr);
    float tick[2] = {0.05f, 0.05f};
    FrNoticeBroadcast(FR_NOTICE_TICK, tick, nullptr);
    FrLayoutPass();
    FrContentUpdate(0.05f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FuzzSvcInit("dm_fuzz_screens", EVT_FLAG_BOUND);
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzModulesEnroll(&s_ids);
    HostWindowSetUnattended(1);
    Dx9DdiRegister();
    MainStartRecord record;
    memset(&record, 0, sizeof record);
    record.volMaster = 100;
    record.soundQuality = 2;
    if (!UiStart(&record)) abort();
    UiRootCreate();
    s_view = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr);
    if (!s_view) abort();
    FuzzSvcEndWithoutTeardown();
    PropSetThreadContext(nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 8192 || s_ids.empty()) return 0;
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSvcDeliver(s_ids.data(), (u32)s_ids.size(), data, size, [](u32 delivered) {
        if (delivered % 8 == 0) Frame();
    });
    Frame();
    // The session ends: what the messages made goes.
    MsCliLeaveGame();
    ChCliReset();
    ItCliReset();
    PyCliReset();
    GuCliReset();
    TrdCliReset();
    AcctCliReset();
    CommCliReset();
    CiCliReset();
    // The avatar layer keeps character data for the agents the messages named, and the figures
    // they placed, even while it is not running; its end frees them, as a session's end does.
    AvCharDataShutdown();
    AvMannequinShutdown();
    Frame();
    PropSetThreadContext(nullptr);
    return 0;
}
