// Core actions: what the player can do with another agent (attack, approach or talk, pick
// up, use, invite) and the orders that do it through the character client.
#include "Gm/GmCoreAction.h"

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "ChCli/ChCli.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/Map.h"
#include "Fr/Fr.h"
#include "Gm/Gm.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"

namespace {

const char kSrc[] = "GmCoreAction";

enum : u32 {
    kNoticeInvite = 0x1000019F,  // core action 4: {agent}
    kItemWeaponReady = 0x2000000,
    kCharDialogue = 0x10,  // flag bit 4 of a character's type record
};

u32 IsCharacter(u32 agent) { return AvGetKind(agent) == AV_KIND_CHARACTER; }
u32 IsDead(u32 agent) { return AvGetStatusFlags(agent) & AV_CHAR_STATUS_DEAD ? 1 : 0; }

// A character the player can talk to: its type record carries the dialogue flag.
u32 HasDialogue(u32 agent) {
    const ChCliCharTypeRecord* r = ChCliAgentGetBaseCharRecord(agent);
    return r && (r->words[4] & kCharDialogue) ? 1 : 0;
}

// The weapon in the player's main hand is out: equipped, nothing else held, and of a kind that
// can attack.
u32 WeaponReady() {
    if (!ItCliHasPlayerInventory()) return 0;
    u32 item = ItCliGetEquippedItem(ItCliGetInventoryAgent(), 0, nullptr);
    if (!item || !ItCliItemExists(item)) return 0;
    u32 own = ChCliGetPlayerAgentId();
    if (own && ChCliAgentGetHeldItem(own)) return 0;
    return ItCliGetItemData(item)->flags & kItemWeaponReady ? 1 : 0;
}

u32 Queued(u32 forced) { return !forced && GmIsCommand148Held() ? 1 : 0; }

}  // namespace

u32 GmCoreActionDefault(u32 agent) {
    if (!AvIsAgentValid(agent)) EdAssertFail("AvIsAgentValid(agent)", kSrc, ED_LINE(997));
    u32 kind = AvGetKind(agent);
    if (kind == AV_KIND_GADGET) return 5;
    if (kind == AV_KIND_ITEM) return 3;
    if (kind != AV_KIND_CHARACTER) return GM_CORE_ACTION_NONE;
    if (IsDead(agent)) return 1;
    switch (AvGetAllegiance(agent)) {
    case 2:
    case 3: return WeaponReady() ? 0 : 1;
    case 6: return 2;
    case 1:
    case 4:
    case 5: return MsCliGetInstanceType() != 0 || !HasDialogue(agent) ? 1 : 2;
    default: return GM_CORE_ACTION_NONE;
    }
}

void GmCoreActionList(u32 agent, Array<u32>* out) {
    out->count = 0;
    out->Reserve(31, out->count);
    if (!AvIsAgentValid(agent) || MsCliIsObserving()) return;
    u32 own = ChCliGetPlayerAgentId();
    if (agent != own && !(own && AvIsAgentValid(own) && IsDead(own))) {
        u32 mask = 1u << 1;
        u32 kind = AvGetKind(agent);
        if (kind == AV_KIND_CHARACTER && !IsDead(agent)) {
            switch (AvGetAllegiance(agent)) {
            case 1:
            case 4:
            case 5:
                if (MsCliGetInstanceType() == 0 && HasDialogue(agent)) mask |= 1u << 2;
                break;
            case 2:
            case 3:
                if (WeaponReady()) mask |= 1u << 0;
                break;
            case 6: mask |= 1u << 2; break;
            default: break;
            }
        } else if (kind == AV_KIND_GADGET) {
            mask |= 1u << 5;
        } else if (kind == AV_KIND_ITEM) {
            mask |= 1u << 3;
        }
        if (AvGetPlayerNumber(agent) != 0 && AvGetAllegiance(agent) != 3) mask |= 1u << 4;
        u32 first = GmCoreActionDefault(agent);
        static const u32 kOrder[6] = {0, 3, 5, 1, 2, 4};
        while (mask) {
            u32 index = GM_CORE_ACTION_NONE;
            if (first < 6 && (mask & (1u << first))) {
                index = first;
            } else {
                for (u32 i : kOrder)
                    if (mask & (1u << i)) {
                        index = i;
                        break;
                    }
            }
            mask &= ~(1u << index);
            out->Add(GM_CORE_ACTION_FIRST_ID + index);
        }
    }
    out->Add(GM_CORE_ACTION_EXTRA);
}

void GmCoreActionDo(u32 index, u32 agent, u32 forced) {
    if (index > 5) EdAssertFail("index <= 5", kSrc, ED_LINE(933));
    if (!AvIsAgentValid(agent)) EdAssertFail("AvIsAgentValid(agent)", kSrc, ED_LINE(934));
    u32 q = Queued(forced);
    switch (index) {
    case 0:
        if (MsCliGetInstanceType() == 1) ChCliSend2C(agent, q);
        break;
    case 1:
        if (IsCharacter(agent) && !IsDead(agent)) {
            ChCliSend39(agent);
        } else {
            MapPoint p;
            AgGetPosition(&p, agent);
            GmWalkToPoint(&p);
        }
        if (q) ChCliSendAgentAction(3, agent);
        break;
    case 2: ChCliSend3F(agent, q); break;
    case 3: ChCliSend45(agent, q); break;
    case 4: FrPostNotice(kNoticeInvite, &agent, nullptr); break;
    case 5: ChCliSend57(agent, q); break;
    default: break;
    }
}

u32 GmIsCommand148Held() {
    if (MsCliIsObserving()) return 0;
    u32 index = 0, key = 0;
    while (FrKeyMapFind(148, &index, &key))
        if (FrIsKeyDown(key)) return 1;
    return 0;
}
