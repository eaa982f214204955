// The game context and the window contexts created beside it, one of each.
#include "Base/Rtl/EdError.h"
#include "Gm/Gm.h"

namespace {

const char kSrc[] = "GmContext";

struct Contexts {
    u32 game;
    u32 tournament;
    u32 guild;
    u32 helpGuide;
    u32 observer;
};
Contexts g_ctx;

void CreateOnce(u32* flag, u32 line) {
    if (*flag) EdAssertFail("", kSrc, line);
    *flag = 1;
}

}  // namespace

void GmContextCreate() { CreateOnce(&g_ctx.game, ED_LINE(25)); }
void AtnContextCreate() { CreateOnce(&g_ctx.tournament, ED_LINE(26)); }
void GuildContextCreate() { CreateOnce(&g_ctx.guild, ED_LINE(27)); }
void GmHelpGuideCreate() { CreateOnce(&g_ctx.helpGuide, ED_LINE(28)); }
void ObContextCreate() { CreateOnce(&g_ctx.observer, ED_LINE(29)); }

void GmContextDestroy() {
    if (!g_ctx.game) EdAssertFail("", kSrc, ED_LINE(32));
    g_ctx = Contexts{};
}

void GmContextReset() {
    if (!g_ctx.game) EdAssertFail("", kSrc, ED_LINE(37));
}

u32 GmContextExists() { return g_ctx.game; }
