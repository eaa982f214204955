// The looks windows' registration with the game view.
#include "Gm/Gm.h"
#include "Gm/Look/LookInt.h"
#include "ItCli/ItCli.h"

namespace {

enum : u32 {
    ROW_DYE = 11,
    ROW_HAIR_STYLE = 15,
};

// While null, LookIsDeferred asks ItCliItemIsDeferred; a query set here replaces that answer, and
// setting null brings it back.
bool (*g_deferred)(u32 item) = nullptr;

}  // namespace

void LookSetDeferredQuery(bool (*query)(u32 item)) { g_deferred = query; }

bool LookIsDeferred(u32 item) {
    // Item 0 and unknown items are never deferred, so an installed query sees only existing items.
    if (!item || !ItCliItemExists(item)) return false;
    return g_deferred ? g_deferred(item) : ItCliItemIsDeferred(item);
}

void LookInstall() {
    GmWindowSetProc(ROW_DYE, GmDyeProc);
    GmWindowSetProc(ROW_HAIR_STYLE, GmHairStyleProc);
}
