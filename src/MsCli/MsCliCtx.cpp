// The mission client's context: its life in property slot 17, the instance state, the
// campaign masks and the queries the other subsystems call.
#include <stddef.h>
#include <string.h>

#include <new>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "CiCli/CiCli.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/Map.h"
#include "Fr/Fr.h"
#include "GuCli/GuCli.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCliInt.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "PyCli/PyCli.h"
#include "TrdCli/TrdCli.h"

namespace {

// Creates, resets and destroys the mission context and answers other subsystems' questions from
// it. Static initialisers register the slot's factory and the callbacks. MsCliReset is the shared
// way back to a state without an instance: creation, leaving and destruction all run it, and it
// keeps the home map, character id, email and campaign masks. MsCliInstanceBegin and
// MsCliInstanceLeave are paired through the IN_INSTANCE flag, so a repeated call of either does
// nothing more. Campaign masks are computed at the first query and kept until invalidated.
const char kSrc[] = "MsCli";

void* CreateSlot() { return MsCliCreate(); }
void DestroySlot(void* object) { MsCliDestroy((MsCliCtx*)object); }

// The character client's questions about the instance and its teams.
u32 TeamExists(u32 team) { return MsCliTeamExists(team) ? 1 : 0; }
// The table is handed over by address, so it needs static storage.
const ChCliMissionServices kCharacterServices = {
    MsCliGetInstanceType, MsCliGetMapId,       MsCliGetCampaignMask, MsCliGetPvpCampaignMask, MsCliGetPlayerAgentId,
    TeamExists,           MsCliTeamFindParty, MsCliTeamGetValue,    MsCliTeamGetGuild};

// The context factory of slot 17 and the formats of the game channel, both before start-up;
// the character client's answers about the instance.
struct MsCliStatic {
    MsCliStatic() {
        MsCliRegisterContext();
        MsCliMsgRegister();
        ChCliSetMissionServices(&kCharacterServices);
    }
} s_static;

// Before the first instance the map is MSCLI_MAP_NONE, which the table has no row for; that
// and any id past the table read as an empty row rather than stopping the program.
const ConstMissionRec* MapRow(u32 mapId) {
    // Static, so the returned pointer stays valid after the call; its values read as 0.
    static const ConstMissionRec kNoMap{};
    return mapId < CONST_MAP_COUNT ? ConstMissionGet(mapId) : &kNoMap;
}

// Campaign bits 1-5 and the feature bits that open them, for the account, PvP, extra and
// fourth masks: bits of feature word 1 and of feature word 2.
struct CampaignRow {
    u64 word1[4];
    u64 word2[4];
};
constexpr u64 Bit(u32 n) { return 1ull << n; }
// Row n-1 opens campaign bit n, and column m feeds masks[m]. If only bit 3 of word 1 is set,
// column 0 gets nothing from the first row but column 1 does, so masks[1] becomes 2 | 1 = 3.
const CampaignRow kCampaignRows[5] = {
    {{Bit(0), Bit(0) | Bit(3), Bit(20), Bit(40)}, {0, 0, 0, 0}},
    {{Bit(1), Bit(1) | Bit(4), Bit(21), Bit(41)}, {0, 0, 0, 0}},
    {{Bit(2), Bit(2) | Bit(5), Bit(22), Bit(42)}, {0, 0, 0, 0}},
    {{0, 0, 0, 0}, {Bit(17), Bit(17) | Bit(32), Bit(18), Bit(18)}},
    {{0, 0, 0, 0}, {Bit(33), Bit(33), 0, 0}},
};

// All four masks are filled in one go, which is why the getters can test a single mask for
// MSCLI_MASK_UNSET before they combine or return them.
void ComputeCampaignMasks(MsCliCtx* c) {
    u64 word1 = GcGetCampaignMask(1);
    u64 word2 = GcGetCampaignMask2(1);
    for (u32 m = 0; m < 4; m++) {
        u32 mask = 0;
        for (u32 n = 1; n <= 5; n++) {
            const CampaignRow& row = kCampaignRows[n - 1];
            if ((word1 & row.word1[m]) || (word2 & row.word2[m])) mask |= 1u << n;
        }
        // Bit 0 accompanies any open campaign: bits 1 and 3 give 10, stored as 11. With no
        // campaign the mask is 0, without bit 0.
        c->masks[m] = mask ? mask | 1 : 0;
    }
}

}  // namespace

void MsCliRegisterContext() {
    PropSetCreator(PROP_SLOT_MISSIONS, CreateSlot);
    PropSetDestroyer(PROP_SLOT_MISSIONS, DestroySlot);
}

MsCliCtx* MsCliGetCtx() {
    MsCliCtx* c = (MsCliCtx*)PropGet(PROP_SLOT_MISSIONS);
    // Callers use the result without a null test, so the slot must be filled before any query that
    // fetches the context itself.
    ED_ASSERT(c != nullptr, kSrc, __LINE__);
    return c;
}

void MsCliPost(u32 code, const void* payload) { FrPostNotice(code, (void*)payload, nullptr); }

u32 MsCliMapType(u32 mapId) { return MapRow(mapId)->values[3]; }

// ---- lifecycle ----

MsCliCtx* MsCliCreate() {
    void* block = MemAlloc(sizeof(MsCliCtx), MEM_FLAG_ZERO, kSrc, __LINE__);
    // The block comes from MemAlloc, so the constructor is run in place; MsCliDestroy has to match
    // it with an explicit destructor call and MemFree.
    MsCliCtx* c = new (block) MsCliCtx();
    c->tournCurrent = c->tournBuilding = &c->tournTables[0];
    c->text.InitGrow128();
    // The offset tells the table where the links sit inside each record.
    c->feats.Init((i32)offsetof(MsCliFeatGroup, links), 8);
    c->observedHash.Init((i32)offsetof(MsCliObsRecord, links), 8);
    // Zero cannot mark a mask as not computed, because it is the valid result for an account with
    // no campaign.
    for (u32& m : c->masks) m = MSCLI_MASK_UNSET;
    // The home map and type are set here and not in MsCliReset, so they outlive each instance.
    c->homeMapId = MSCLI_MAP_NONE;
    c->homeInstanceType = MSCLI_INSTANCE_NONE;
    c->manKind = MSCLI_MANIFEST_KIND_IDLE;
    MsCliReset(c);
    return c;
}

void MsCliDestroy(MsCliCtx* c) {
    // A manifest whose downloads still run must not call back into a freed context; the
    // context's timers end with it.
    if (c->manKind != MSCLI_MANIFEST_KIND_IDLE) DnRemoveIdleCallback(MsCliManOnIdle);
    c->refreshArmed = 0;
    // Has to follow the manifest test above, since the reset sets manKind to idle and the callback
    // would then stay registered.
    MsCliReset(c);
    MsCliManRelease(c);
    c->~MsCliCtx();
    MemFree(c);
}

void MsCliReset(MsCliCtx* c) {
    MsCliClockFree(c);
    c->manMapId = MSCLI_MAP_NONE;
    c->mapId = MSCLI_MAP_NONE;
    c->serverTimeOffset = 0;
    c->characterName[0] = 0;
    c->manPhase = MSCLI_MANIFEST_PHASE_NONE;
    c->manKind = MSCLI_MANIFEST_KIND_IDLE;
    MsCliTravelStop(c);
    c->travelFlags = 0;
    c->district = -1;
    c->districtLanguage = 18;
    c->instanceType = MSCLI_INSTANCE_NONE;
    c->observeRequestTime = 0;
    // This also drops IN_INSTANCE, so the next MsCliInstanceBegin is accepted and a second leave
    // returns early.
    c->instanceFlags = 0;
    c->summaryWord = 0;
    c->text.FreeStorage();
    MsCliTournClear(c);
    MsCliFeatClear(c);
    MsnTeamClear(c);
    MsCliObserveClear(c);
    MsCliProgressClear(c);
}

namespace {

bool TournamentExists(u32 key) { return MsCliTournGet(key) != nullptr; }

// The party and guild clients below this one reach it through the calls it registers.
const bool s_callsRegistered = [] {
    // The party client has its own constant for this notice; the build stops if the two values
    // drift apart.
    static_assert((u32)PYCLI_NOTICE_MESSAGE_BOX == (u32)MSCLI_NOTICE_MESSAGE_BOX, "one message-box notice");
    PyCliSetMissionCalls({MsCliGetMapId, TournamentExists, MsCliTournGetEntryValue, MsCliTournUpdateNotice});
    GuCliSetCharacterNameCall(MsCliGetCharacterName);
    return true;
}();

}  // namespace

void MsCliInstanceBegin() {
    MsCliCtx* c = MsCliGetCtx();
    // A second connect reply of an instance (a server that moved the player on before the
    // first connection closed) begins nothing new.
    if (c->instanceFlags & MSCLI_INSTANCE_FLAG_IN_INSTANCE) {
        LogPrintf(2, "MsCli: instance begun twice");
        return;
    }
    // Set before the calls below, so a query made from inside them already reports being in an
    // instance.
    c->instanceFlags |= MSCLI_INSTANCE_FLAG_IN_INSTANCE;
    GuCliInstanceBegin();
    MsCliBuildSkillFileSet();
}

void MsCliInstanceLeave() {
    MsCliCtx* c = MsCliGetCtx();
    if (!(c->instanceFlags & MSCLI_INSTANCE_FLAG_IN_INSTANCE)) return;
    // Must come before MsCliReset, which wipes the manifest's phase, kind and map.
    MsCliManFinish();
    // The own context is reset first, so the clients reset below no longer see the old map or
    // instance if they ask.
    MsCliReset(c);
    AcctCliReset();
    CiCliReset();
    CommCliReset();
    PyCliReset();
    ChCliReset();
    ItCliReset();
    GuCliReset();
    TrdCliReset();
}

// ---- setters ----

void MsCliSetCharacterId(const u8 id[16]) { memcpy(MsCliGetCtx()->characterId, id, 16); }
const u8* MsCliGetCharacterId() { return MsCliGetCtx()->characterId; }

void MsCliSetCharacterName(const wchar* name) {
    StrCopyW(MsCliGetCtx()->characterName, name ? name : u"", MSCLI_CHARACTER_NAME_CHARS);
}
const wchar* MsCliGetCharacterName() { return MsCliGetCtx()->characterName; }

// Unlike the character name, this text is not cleared by MsCliReset and carries over between
// instances.
void MsCliSetAccountEmail(const wchar* text) { StrCopyW(MsCliGetCtx()->email, text ? text : u"", MSCLI_EMAIL_CHARS); }
const wchar* MsCliGetAccountEmail() { return MsCliGetCtx()->email; }

// ---- instance state ----

void MsCliSetInstanceFlags(MsCliCtx* c, u32 flags) {
    u32 set = 0;
    if (flags & 1) set |= MSCLI_INSTANCE_FLAG_SERVER1;
    if (flags & 2) set |= MSCLI_INSTANCE_FLAG_PRIVILEGED;
    if (flags & 4) set |= MSCLI_INSTANCE_FLAG_DEV;
    u32 kept = MSCLI_INSTANCE_FLAG_IN_INSTANCE | MSCLI_INSTANCE_FLAG_OBSERVING;
    // The two kept bits are the client's own state. The other three are replaced as a set: flags 5
    // sets SERVER1 and DEV and drops PRIVILEGED if it was on.
    c->instanceFlags = (c->instanceFlags & kept) | set;
    // A mismatch does not stop the entry: it is logged, the sync warnings are silenced and the
    // notice still goes out.
    if (!MapIsPathDataValid()) {
        LogPrintf(2,
                  "Client pathing data out of sync with server.  You may observe your character 'warping' "
                  "during movement.");
        AgSuppressSyncWarnings();
    }
    MsCliPost(MSCLI_NOTICE_INSTANCE_FLAGS, nullptr);
}

void MsCliEnterInstance(MsCliCtx* c, u32 agent, u32 mapId, u32 type, u32 district, u32 language, u32 observe) {
    c->playerAgent = agent;
    c->mapId = mapId;
    c->instanceType = type;
    // The cast turns 0xFFFFFFFF into -1, the value MsCliReset leaves.
    c->district = (i32)district;
    c->districtLanguage = language;
    // Observing leaves the home map and type at the last instance entered as a player. OBSERVING
    // is set but not cleared here; MsCliReset clears it.
    if (observe) {
        c->instanceFlags |= MSCLI_INSTANCE_FLAG_OBSERVING;
    } else {
        c->homeMapId = mapId;
        c->homeInstanceType = type;
    }
}

void MsCliSetServerClock(MsCliCtx* c, const u8 clock[8]) {
    u64 server;
    // Copied bytewise because the message field need not be aligned for a u64.
    memcpy(&server, clock, 8);
    // The difference may be negative: server 1000 against local 1500 stores -500, and
    // MsCliGetServerTime at local 1600 then returns 1100.
    c->serverTimeOffset = (i64)(server - TimeGetFileTime());
}

u32 MsCliGetMapId() { return MsCliGetCtx()->mapId; }
u32 MsCliGetHomeMapId() { return MsCliGetCtx()->homeMapId; }
u32 MsCliGetInstanceType() { return MsCliGetCtx()->instanceType; }
i32 MsCliGetDistrictNumber() { return MsCliGetCtx()->district; }
u32 MsCliGetDistrictLanguage() { return MsCliGetCtx()->districtLanguage; }
u32 MsCliGetPlayerAgentId() { return MsCliGetCtx()->playerAgent; }
// Until a server clock has been stored the offset is 0 and this is the local time.
u64 MsCliGetServerTime() { return TimeGetFileTime() + (u64)MsCliGetCtx()->serverTimeOffset; }
u32 MsCliGetMapFlags() { return MapRow(MsCliGetMapId())->values[4]; }
u32 MsCliGetMapType() { return MapRow(MsCliGetMapId())->values[3]; }
u32 MsCliGetMapCampaign() { return MapRow(MsCliGetMapId())->values[1]; }
bool MsCliIsMapGroup5() { return MapRow(MsCliGetMapId())->values[0] == 5; }
bool MsCliIsInInstance() { return (MsCliGetCtx()->instanceFlags & MSCLI_INSTANCE_FLAG_IN_INSTANCE) != 0; }
bool MsCliIsPrivilegedMode() { return (MsCliGetCtx()->instanceFlags & MSCLI_INSTANCE_FLAG_PRIVILEGED) != 0; }
bool MsCliIsDevMode() { return (MsCliGetCtx()->instanceFlags & MSCLI_INSTANCE_FLAG_DEV) != 0; }
bool MsCliIsObserving() { return (MsCliGetCtx()->instanceFlags & MSCLI_INSTANCE_FLAG_OBSERVING) != 0; }
bool MsCliIsAltEntry() { return (MsCliGetCtx()->travelFlags & MSCLI_TRAVEL_ALT_ENTRY) != 0; }
u32 MsCliGetSummaryWord() { return MsCliGetCtx()->summaryWord; }

bool MsCliIsSeparateTerritory() {
    i32 territory = GcGetAccountTerritory();
    return territory == 5 || territory == 6;
}

bool MsCliChatMapRule() {
    MsCliCtx* c = MsCliGetCtx();
    const ConstMissionRec* row = MapRow(c->mapId);
    u32 type = row->values[3];
    // Map type 4 or territory -2 is enough alone, whatever the instance type. Otherwise it takes a
    // battle instance together with either the map flag 0x40000 or map type 6.
    if (type == 4 || GcGetTerritory() == -2) return true;
    return c->instanceType == MSCLI_INSTANCE_BATTLE && ((row->values[4] & 0x40000) || type == 6);
}

// ---- campaign masks ----

u32 MsCliGetCampaignMask() {
    MsCliCtx* c = MsCliGetCtx();
    if (c->masks[MSCLI_MASK_ACCOUNT] == MSCLI_MASK_UNSET) ComputeCampaignMasks(c);
    // Adds the extra mask to the account's; MsCliGetAccountCampaignMask returns the account's
    // alone.
    return c->masks[MSCLI_MASK_ACCOUNT] | c->masks[MSCLI_MASK_EXTRA];
}

u32 MsCliGetAccountCampaignMask() {
    MsCliCtx* c = MsCliGetCtx();
    if (c->masks[MSCLI_MASK_ACCOUNT] == MSCLI_MASK_UNSET) ComputeCampaignMasks(c);
    return c->masks[MSCLI_MASK_ACCOUNT];
}

u32 MsCliGetPvpCampaignMask() {
    MsCliCtx* c = MsCliGetCtx();
    if (c->masks[MSCLI_MASK_PVP] == MSCLI_MASK_UNSET) ComputeCampaignMasks(c);
    return c->masks[MSCLI_MASK_PVP];
}

void MsCliInvalidateCampaignMasks() {
    // The masks are not refreshed by themselves, so a change of the feature words shows only after
    // this call, at the next query.
    for (u32& m : MsCliGetCtx()->masks) m = MSCLI_MASK_UNSET;
}
