// The character client's context in property slot 11: its creation, reset and destruction,
// the hooks its neighbours register, and the own character's values.
#include <math.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/CharMsg.h"
#include "ChCli/CharMsgInt.h"
#include "ChCli/ChCliMsg.h"
#include "Fr/Fr.h"
#include "Net/Dn/Dn.h"
#include "Pr/Pr.h"
#include "ChCli/GdCli.h"

namespace {

// Slot 11's creator. Agent registration comes before the context is built, the same order
// ChCliGetCtx keeps when it has to build the context itself.
void* CreateSlot() {
    ChCliAgentRegister();
    return new ChCliContext();
}
// The slot hands back a bare void pointer; without the cast to the real type the destructor, and
// with it FreeOwned, would not run.
void DestroySlot(void* object) { delete (ChCliContext*)object; }

// The context factories of slots 11 and 14 and the character and gadget formats of the game
// channel, all before start-up (here, where every program that reaches the character client
// links them).
struct ChCliStatic {
    ChCliStatic() {
        PropSetCreator(PROP_SLOT_CHARACTER, CreateSlot);
        PropSetDestroyer(PROP_SLOT_CHARACTER, DestroySlot);
        ChCliMsgRegister();
        GdCliRegisterContextSlot();
        GdCliMsgRegister();
    }
} s_static;

void (*g_partyAgentHook)(u32 player, u32 agent);
void (*g_partyMinionAdd)(u32 party, u32 agent);
void (*g_partyMinionRemove)(u32 party, u32 agent);
// More parties than a team ever holds: the mission client's answers end well before.
const u32 kTeamPartyLimit = 64;
void (*g_chatTextHook)(u32 channel, const wchar* text);
u32 (*g_ignoredHook)(const wchar* name);

}  // namespace

// Both map points start at infinite coordinates, which no finite position can equal.
ChCliContext::ChCliContext() {
    ChCliResetLastReported(this);
    mapPing = MapPoint{INFINITY, INFINITY, 0, nullptr};
}

ChCliContext::~ChCliContext() { FreeOwned(); }

// Releases what the context holds through raw pointers. Pointers are nulled and the list emptied
// because the destructor runs this again on a context that Clear has already released. The agent
// objects are not released here.
void ChCliContext::FreeOwned() {
    ChCliOwnInfoFree(ownInfo);
    ownInfo = nullptr;
    for (ChCliAttribRecord* r : attributes) delete r;
    attributes.clear();
    ChCliObserverFree(observer);
    observer = nullptr;
    ChCliStopPositionSounds(this);
}

// Resets the context in place, so pointers to it stay valid. FreeOwned must come first, since the
// assignment overwrites the owning pointers. The agent objects are moved out before it and back
// after it, and so outlive the reset.
void ChCliContext::Clear() {
    FreeOwned();
    std::vector<ChCliAgentObject*> objects = std::move(agentObjects);
    *this = ChCliContext();
    agentObjects = std::move(objects);
}

// Builds and stores the context when the slot is empty, so callers use the result without a null
// test.
ChCliContext* ChCliGetCtx() {
    ChCliContext* c = (ChCliContext*)PropGet(PROP_SLOT_CHARACTER);
    if (!c) {
        ChCliAgentRegister();
        c = new ChCliContext();
        PropSet(PROP_SLOT_CHARACTER, c);
    }
    return c;
}

void ChCliResetLastReported(ChCliContext* c) { c->lastReported = MapPoint{INFINITY, INFINITY, 0, nullptr}; }

void ChCliReset() { ChCliGetCtx()->Clear(); }

void ChCliReject(const char* what, const char* why) { LogPrintf(2, "ChCli: %s dropped: %s", what, why); }

// Records are indexed directly by player number: number 5 on an empty table creates six records, 0
// to 5. Growth can move the table, so the returned pointer holds only until the next growth. A
// number at or above the limit is logged under the caller's label and gives null.
ChCliPlayerRecord* ChCliPlayerGrow(ChCliContext* c, u32 player, const char* what) {
    if (player >= CHCLI_PLAYER_LIMIT) {
        ChCliReject(what, "player number beyond the player table's limit");
        return nullptr;
    }
    if (player >= c->players.size()) c->players.resize(player + 1, ChCliPlayerRecord{});
    return &c->players[player];
}

void ChCliSetPartyAgentHook(void (*hook)(u32 player, u32 agent)) { g_partyAgentHook = hook; }
void ChCliSetPartyMinionHooks(void (*add)(u32 party, u32 agent), void (*remove)(u32 party, u32 agent)) {
    g_partyMinionAdd = add;
    g_partyMinionRemove = remove;
}

// Asks for the team's parties by index from 0 and stops at the first answer of 0: answers 4, 9, 0
// call the hook for 4 and 9. Nothing happens outside instance type 1 or while the service or the
// chosen hook is unset.
void ChCliTeamPartiesAddAgent(u32 teamKey, u32 agent, bool add) {
    const ChCliMissionServices* m = ChCliGetMissionServices();
    void (*call)(u32, u32) = add ? g_partyMinionAdd : g_partyMinionRemove;
    if (ChCliInstanceType() != 1 || !m->teamFindParty || !call) return;
    for (u32 i = 0; i < kTeamPartyLimit; i++) {
        u32 party = m->teamFindParty(teamKey, i);
        if (!party) return;
        call(party, agent);
    }
}

void ChCliSetChatTextHook(void (*hook)(u32 channel, const wchar* text)) { g_chatTextHook = hook; }

void ChCliSetIgnoredHook(u32 (*hook)(const wchar* name)) { g_ignoredHook = hook; }

// Without a name or a registered hook the answer is 0, not ignored.
u32 ChCliIsIgnored(const wchar* name) { return name && g_ignoredHook ? g_ignoredHook(name) : 0; }

void ChCliPostChatText(u32 channel, const wchar* text) {
    if (g_chatTextHook) g_chatTextHook(channel, text);
}

// ---- the own character and its values ----

const wchar* ChCliGetCurrentAccountName() {
    // An empty name reads as null. Otherwise the pointer leads into the context's own string and
    // must not be kept across a new name or a reset.
    const ChCliContext* c = ChCliGetCtx();
    return c->currentAccountName.empty() ? nullptr : (const wchar*)c->currentAccountName.c_str();
}

void ChCliSetCurrentAccountName(const wchar* name) {
    ChCliGetCtx()->currentAccountName = name ? std::u16string((const char16_t*)name) : std::u16string();
}

const ChCliOwnInfo* ChCliGetOwnCharacterInfo() { return ChCliGetCtx()->ownInfo; }
u32 ChCliGetOwnPlayerNumber() { return ChCliGetCtx()->ownPlayerNumber; }
u32 ChCliGetOwnValue1() { return ChCliGetCtx()->ownValue1; }
u32 ChCliGetOwnValue2() { return ChCliGetCtx()->ownValue2; }
u32 ChCliGetClientFlags() { return ChCliGetCtx()->clientFlags; }
u32 ChCliGetOwnTeamCode() { return ChCliGetCtx()->ownTeamCode; }

void ChCliMsgOnPartyPlayerAgent(u32 player, u32 agent) {
    if (g_partyAgentHook) g_partyAgentHook(player, agent);
}

// ---- preferences and files the server asks for ----

void ChCliMsgOnPreferences(u32 bytes, const u8* block) { PrLoadCharacter(bytes, block); }

// The numbers and flags are set before the notices, so a receiver that reads preferences finds the
// new values. The first notice carries the value itself in the pointer argument, the second the
// address of a local word that must not be kept.
void ChCliMsgOnCharacterPrefs(u32 agent, u32 value) {
    PrSetNumber(34, value);
    PrSetNumber(35, 20);
    for (u32 flag = 73; flag <= 77; flag++) PrSetFlag(flag, 1);
    FrPostNotice(0x10000061, (void*)(uintptr_t)value, nullptr);
    u32 n[1] = {agent};
    FrPostNotice(0x1000005E, n, nullptr);
}

void ChCliMsgOnPreloadFile(u32 fileId) {
    std::vector<u32>& v = ChCliGetCtx()->preloadFiles;
    // The list is kept ascending, so one search serves as duplicate test and insertion place: 5
    // against {3, 9} stops at 9 and goes in before it. A known file returns before the limit test
    // and is not queued again.
    auto it = std::lower_bound(v.begin(), v.end(), fileId);
    if (it != v.end() && *it == fileId) return;
    if (v.size() >= CHCLI_LISTED_LIMIT) return (void)CharMsgDrop(0x6A, "too many preload files");
    v.insert(it, fileId);
    DnApiQueueFiles(1, &fileId, 20);
}
