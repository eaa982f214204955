// The interface-wide context record and the contexts created and destroyed with it.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Gm/Gm.h"
#include "Ui/Ui.h"

namespace {

// Owns the single interface context record, from UiContextCreate to UiContextDestroy. It also ties
// the district counts and the game context to the account: when UiContextSetAccount sees a
// different identity, both are emptied and the session clock starts again.
const char kUiContextSrc[] = "UiContext";
UiContext* g_context;

}  // namespace

void UiContextCreate() {
    if (g_context) EdAssertFail("!s_context", kUiContextSrc, ED_LINE(20));
    g_context = (UiContext*)MemAlloc(sizeof(UiContext), 0, kUiContextSrc, ED_LINE(21));
    memset(g_context, 0, sizeof(UiContext));
    g_context->sessionStart = g_context->lastPlayTimeNotice = TimeGetMinutes2001();
    UiDistrictCountsCreate();
    GmContextCreate();
    AtnContextCreate();
    GuildContextCreate();
    ObContextCreate();
}

void UiContextDestroy() {
    // Destroying without a context does nothing, unlike UiContextGet, which asserts.
    if (!g_context) return;
    UiDistrictCountsDestroy();
    GmContextDestroy();
    MemFree(g_context);
    g_context = nullptr;
}

UiContext* UiContextGet() {
    if (!g_context) EdAssertFail("s_context", kUiContextSrc, ED_LINE(40));
    return g_context;
}

u32 UiContextExists() { return g_context ? 1 : 0; }

void UiContextSetAccount(const u32 identity[4]) {
    UiContext* c = UiContextGet();
    // Setting the same account again must keep the cached counts and the running session time.
    if (memcmp(c->account, identity, sizeof c->account) == 0) return;
    UiDistrictCountsClear();
    GmContextReset();
    memcpy(c->account, identity, sizeof c->account);
    c->sessionStart = c->lastPlayTimeNotice = TimeGetMinutes2001();
}
