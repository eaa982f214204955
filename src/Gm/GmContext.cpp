// The game context: the in-game choices that outlive the game view (one record per logged-in
// account), and the window contexts created, reset and destroyed beside it in a fixed order.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Gm/Gm.h"
#include "Gm/GmPerson.h"

namespace {

const char kSrc[] = "GmContext";

GmContext* g_context;
void (*g_trace)(const char* call);
void (*g_skListClear)();

// The window families whose contexts live beside the game context; the windows themselves
// come later, so each keeps no more than whether it is live.
struct Companions {
    u32 tournament;
    u32 guild;
    u32 observer;
    u32 person;
};
Companions g_live;
// The tournament window's store: the round last shown per tournament id (0 none).
Array<u32> g_tournamentRounds;
// The guild window's: its page and collapsed categories.
GuildContext g_guild;

void Note(const char* call) {
    if (g_trace) g_trace(call);
}

void Set(u32* flag, u32 on, const char* call) {
    *flag = on;
    Note(call);
}

}  // namespace

GmContext::GmContext() {
    heroCommanders.InitGrow21();
    guideTextA.InitGrow128();
    guideTextB.InitGrow128();
    heroCommanders.Reserve(heroCommanders.count + 7, heroCommanders.count);
    personNotes = nullptr;
    Clear();
}

GmContext::~GmContext() = default;

void GmContext::Clear() {
    for (u32& w : deckWords) w = 0;
    heroCommanders.count = 0;
    for (u32& s : commanderSlots) s = 0;
    mapZoom = 1.0f;
    guideKind = 11;
    for (Array<u16>* text : {&guideTextA, &guideTextB}) {
        if (!text->capacity) text->Reserve(1, 0);
        text->count = 1;
        text->data[0] = 0;
    }
    partySearchTab = 0;
}

GmContext* GmContextGet() {
    if (!g_context) EdAssertFail("s_context", kSrc, ED_LINE(70));
    return g_context;
}

void GmContextCreate() {
    if (g_context) EdAssertFail("!s_context", kSrc, ED_LINE(88));
    void* block = MemAlloc(sizeof(GmContext), 0, kSrc, ED_LINE(89));
    g_context = new (block) GmContext();
    AtnContextCreate();
    GuildContextCreate();
    HelpGuideRecentInit();
    Note("HelpGuideRecentInit");
    ObContextCreate();
    GmPersonCreate();
}

void GmContextDestroy() {
    AtnContextDestroy();
    GuildContextDestroy();
    if (HelpGuideRecentExists()) {
        HelpGuideRecentFree();
        Note("HelpGuideRecentFree");
    }
    ObContextDestroy();
    GmPersonDestroy();
    if (g_context) {
        g_context->~GmContext();
        MemFree(g_context);
    }
    g_context = nullptr;
}

void GmContextReset() {
    AtnContextReset();
    GuildContextReset();
    HelpGuideRecentClear();
    Note("HelpGuideRecentClear");
    ObContextReset();
    GmPersonReset();
    GmCtlSkListReset();
    if (!g_context) EdAssertFail("s_context", kSrc, ED_LINE(124));
    g_context->Clear();
}

u32 GmContextExists() { return g_context ? 1 : 0; }

void GmContextSetTrace(void (*trace)(const char* call)) { g_trace = trace; }

// A family already live stays as it is when created again: the interface's context still
// creates them itself as well.
void AtnContextCreate() {
    if (!g_live.tournament) g_tournamentRounds.Construct();
    Set(&g_live.tournament, 1, "AtnContextCreate");
}
void GuildContextCreate() {
    if (!g_live.guild) g_guild = GuildContext{};
    Set(&g_live.guild, 1, "GuildContextCreate");
}
void ObContextCreate() { Set(&g_live.observer, 1, "ObContextCreate"); }
void GmPersonCreate() {
    if (g_context) GmPersonListCreate(g_context);
    Set(&g_live.person, 1, "GmPersonCreate");
}
void AtnContextDestroy() {
    if (g_live.tournament) g_tournamentRounds.FreeStorage();
    Set(&g_live.tournament, 0, "AtnContextDestroy");
}
void GuildContextDestroy() { Set(&g_live.guild, 0, "GuildContextDestroy"); }
void ObContextDestroy() { Set(&g_live.observer, 0, "ObContextDestroy"); }
void GmPersonDestroy() {
    if (g_context) GmPersonListFree(g_context);
    Set(&g_live.person, 0, "GmPersonDestroy");
}
void AtnContextReset() {
    // Emptied, its storage kept.
    g_tournamentRounds.count = 0;
    Note("AtnContextReset");
}

Array<u32>* AtnContextGet() {
    if (!g_live.tournament) EdAssertFail("s_atnContext", "AtnMain", ED_LINE(40));
    return &g_tournamentRounds;
}
void GuildContextReset() {
    g_guild = GuildContext{};
    Note("GuildContextReset");
}
GuildContext* GuildContextGet() {
    if (!g_live.guild) EdAssertFail("s_guildContext", kSrc, ED_LINE(160));
    return &g_guild;
}
void ObContextReset() { Note("ObContextReset"); }
void GmPersonReset() {
    if (g_context) GmPersonListClear(g_context);
    Note("GmPersonReset");
}
void GmSetSkListClearCall(void (*clear)()) { g_skListClear = clear; }
void GmCtlSkListReset() {
    if (g_skListClear) g_skListClear();
    Note("GmCtlSkListReset");
}
