// The overlay module's start, per-frame step and stop, and its place in the game view.
#include "Gm/At/AtInt.h"
#include "Gm/Gm.h"
#include "Gm/GmTarget.h"

namespace {

// Gates AtUpdateFrame: AtInit sets it after its last step and AtExit clears it before the first
// teardown step, so no update runs on a half-built module.
bool g_running;

void ViewCreated(HFrame) { AtInit(); }
void ViewUpdated(HFrame, float) { AtUpdateFrame(); }
void ViewDestroyed(HFrame) { AtExit(); }

const GmViewHooks kHooks = {ViewCreated, nullptr, ViewUpdated, ViewDestroyed, nullptr};

}  // namespace

void AtInstall() {
    GmViewAddHooks(&kHooks);
    GmViewSetMarkerProc(AtPartyProc);
}

void AtInit() {
    AtBaseInit();
    AtAvoidInit();
    AtFloatListInit();
    AtModelNumberInit();
    AtModelFloatTablesInit();
    AtPartyInit();
    g_running = true;
}

void AtExit() {
    g_running = false;
    // From here AtBaseMaterial gives null, so an overlay drawn before AtAvoidExit destroys it
    // skips its background.
    AtBaseExit();
    AtAvoidExit();
    AtModelNumberExit();
    AtPartyExit();
}

void AtUpdateFrame() {
    if (g_running) AtAvoidUpdate();
}

u32 AtIsRunning() { return g_running ? 1 : 0; }
