// Core actions: what the player can do with another agent (attack, approach or talk, pick
// up, use, invite) and the orders that do it through the character client.
#include "Gm/GmCoreAction.h"

#include <unordered_map>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "ChCli/ChCli.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Controls/CtlDraw.h"
#include "Engine/Map/Map.h"
#include "Fr/Fr.h"
#include "Gm/Gm.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Works out which orders fit an agent, ranks them, and carries out the one picked from a
// drop-down. GmCoreActionDefault and GmCoreActionList apply the same tests of kind, death,
// allegiance and weapon, so the default action heads the list. The drop-down host keeps its
// subject in g_dropDowns and its child list keeps entries in g_lists, both keyed by frame from
// create to destroy. A notice with code 6 from the list runs GmCoreActionFill, which sends the
// entries back as messages; code 7 carries the picked entry through GmCoreActionPerform to
// GmCoreActionDo. Changing the subject only empties the list, which is filled again on the next
// code 6.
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
    // The inventory is checked before anything is asked of it, and each later test returns 0 as
    // soon as one condition fails.
    if (!ItCliHasPlayerInventory()) return 0;
    u32 item = ItCliGetEquippedItem(ItCliGetInventoryAgent(), 0, nullptr);
    if (!item || !ItCliItemExists(item)) return 0;
    u32 own = ChCliGetPlayerAgentId();
    // Anything held in the hands rules out an attack, even with a suitable weapon equipped.
    if (own && ChCliAgentGetHeldItem(own)) return 0;
    return ItCliGetItemData(item)->flags & kItemWeaponReady ? 1 : 0;
}

// A forced order is never queued; otherwise holding a key of command 148 queues it.
u32 Queued(u32 forced) { return !forced && GmIsCommand148Held() ? 1 : 0; }

}  // namespace

// Returns an action index from 0 to 5, or GM_CORE_ACTION_NONE for other kinds and allegiances. The
// agent must be valid. Death is tested before allegiance, so a dead foe yields 1 (approach) even
// with a weapon ready.
u32 GmCoreActionDefault(u32 agent) {
    if (!AvIsAgentValid(agent)) EdAssertFail("AvIsAgentValid(agent)", kSrc, ED_LINE(997));
    u32 kind = AvGetKind(agent);
    if (kind == AV_KIND_GADGET) return 5;
    if (kind == AV_KIND_ITEM) return 3;
    if (kind != AV_KIND_CHARACTER) return GM_CORE_ACTION_NONE;
    if (IsDead(agent)) return 1;
    switch (AvGetAllegiance(agent)) {
    case 2:
    // Without a ready weapon the default falls back to approaching, as GmCoreActionList leaves
    // attack out then too.
    case 3: return WeaponReady() ? 0 : 1;
    case 6: return 2;
    case 1:
    case 4:
    // These allegiances are talked to only in instance type 0 and with the dialogue flag;
    // elsewhere the default is to approach.
    case 5: return MsCliGetInstanceType() != 0 || !HasDialogue(agent) ? 1 : 2;
    default: return GM_CORE_ACTION_NONE;
    }
}

// Collects the possible actions as bits of a mask, one per index, then turns them into entry ids.
// An invalid agent or an observing player gives an empty list. The player's own agent, or any
// agent while the player is dead, gives just the extra entry.
void GmCoreActionList(u32 agent, Array<u32>* out) {
    out->count = 0;
    out->Reserve(31, out->count);
    if (!AvIsAgentValid(agent) || MsCliIsObserving()) return;
    u32 own = ChCliGetPlayerAgentId();
    if (agent != own && !(own && AvIsAgentValid(own) && IsDead(own))) {
        // Approaching is possible for any other agent, so the mask is never empty here.
        u32 mask = 1u << 1;
        u32 kind = AvGetKind(agent);
        // A dead character matches no branch, which leaves it with approach and perhaps invite.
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
        // The default goes first and the rest follow kOrder. With attack, approach and invite set
        // (mask 0x13) and default 0, the output is 0, 1, 4. Every bit set above must appear in
        // kOrder, otherwise index would stay GM_CORE_ACTION_NONE and the shift below would be
        // invalid.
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

// Carries out one action by index, not by entry id, on an agent that must be valid. The queue
// state is read once up front, so one order uses one answer throughout. Invite ignores it, being
// only a notice.
void GmCoreActionDo(u32 index, u32 agent, u32 forced) {
    if (index > 5) EdAssertFail("index <= 5", kSrc, ED_LINE(933));
    if (!AvIsAgentValid(agent)) EdAssertFail("AvIsAgentValid(agent)", kSrc, ED_LINE(934));
    u32 q = Queued(forced);
    switch (index) {
    case 0:
        // The attack order goes out only in instance type 1, while the selection below changes in
        // any type.
        if (MsCliGetInstanceType() == 1) ChCliSend2C(agent, q);
        // Attacking the pending target (the automatic secondary) makes it the selected one.
        if (agent == AvSelectGetSecondaryTarget()) AvSelectSetTarget(agent);
        break;
    case 1:
        // A living character is approached through its own order; a corpse, item or gadget is
        // walked to at its position as it stands now.
        if (IsCharacter(agent) && !IsDead(agent)) {
            ChCliSend39(agent);
        } else {
            MapPoint p;
            AgGetPosition(&p, agent);
            GmWalkToPoint(&p);
        }
        // The approach calls take no queue argument, so a queued approach is followed by a
        // separate agent action.
        if (q) ChCliSendAgentAction(3, agent);
        break;
    case 2: ChCliSend3F(agent, q); break;
    case 3: ChCliSend45(agent, q); break;
    case 4: FrPostNotice(kNoticeInvite, &agent, nullptr); break;
    case 5: ChCliSend57(agent, q); break;
    default: break;
    }
}

// One held key is enough when several are bound to the command. The index is kept between lookups
// so that the search moves on to the next binding; while observing the answer is 0.
u32 GmIsCommand148Held() {
    if (MsCliIsObserving()) return 0;
    u32 index = 0, key = 0;
    while (FrKeyMapFind(148, &index, &key))
        if (FrIsKeyDown(key)) return 1;
    return 0;
}

// ---- the actions drop-down ----

namespace {

enum : u32 {
    // Counts the terminator, so a name has at most 19 characters.
    kNameChars = 20,
    // Lies just above 30, the largest entry GmCoreActionPerform accepts, so it cannot be taken for
    // an action.
    kEmptyId = 31,
    kEmptyText = 38889,
    kExtraText = 38888,
};

// What a drop-down is about: one of an agent, a name and two other subjects.
struct DropDown {
    u32 agent = 0;
    wchar name[kNameChars] = {};
    uintptr_t subjects[2] = {};
};
std::unordered_map<HFrame, DropDown> g_dropDowns;
// Each array is owned by this map: allocated on the list's create message and deleted on its
// destroy message.
std::unordered_map<HFrame, Array<GmCoreActionItem>*> g_lists;

u32 EntryText(u32 entry, u32 agent) {
    static const u32 kTexts[6] = {38887, 38890, 38892, 38893, 38894, 38895};
    if (entry == GM_CORE_ACTION_EXTRA) return kExtraText;
    if (entry < GM_CORE_ACTION_FIRST_ID || entry > GM_CORE_ACTION_FIRST_ID + 5)
        EdAssertFail("entry in the table", kSrc, ED_LINE(620));
    // Mirrors the split in GmCoreActionDo: approaching a living character reads 38890 from the
    // table, walking to anything else reads 38891.
    if (entry == GM_CORE_ACTION_FIRST_ID + 1 && !(IsCharacter(agent) && !IsDead(agent))) return 38891;
    return kTexts[entry - GM_CORE_ACTION_FIRST_ID];
}

void Refresh(HFrame host) {
    if (HFrame list = FrGetChild(host, 0)) FrSendMsg(list, 74, nullptr, nullptr);
}

bool SameName(const wchar* a, const wchar* b) {
    u32 i = 0;
    // Stops at the first difference or at the end of a, so "ab" against "abc" compares the
    // terminator with "c" and fails.
    for (; a[i] && a[i] == b[i]; i++) {}
    return a[i] == b[i];
}

}  // namespace

u32 GmCoreActionProc(const FrMsgRecord* record, void* in, void* out) {
    const HFrame host = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE:
        g_dropDowns[host] = DropDown{};
        FrCreate(host, 0, 0, GmCoreActionListProc, 0, nullptr);
        break;
    case FR_MSG_DESTROY: g_dropDowns.erase(host); break;
    case FR_MSG_PAINT: {
        // The host's look asks for its parts by kind: 1 dark, 2 grey, 3 white, 4 blue and 5
        // green, the last three half see-through; other kinds paint nothing.
        static const u8 kColours[5][4] = {
            {64, 64, 64, 255}, {128, 128, 128, 255}, {255, 255, 255, 128}, {255, 128, 128, 128}, {128, 255, 128, 128}};
        const FrBackgroundRecord* paint = (const FrBackgroundRecord*)in;
        if (!paint || paint->part < 1 || paint->part > 5) return 0;
        const u8* c = kColours[paint->part - 1];
        // The first byte lands in the lowest bits: part 4 packs to 0x808080FF.
        const u32 colour = (u32)c[0] | (u32)c[1] << 8 | (u32)c[2] << 16 | (u32)c[3] << 24;
        HGrMaterial material = CtlDraw().buildColorMaterial(colour, 0x3E0);
        static const float kExtent[2] = {1, 1}, kOrigin[2] = {0, 0};
        FrAddMaterialQuad(host, paint->rect, material, kExtent, kOrigin, paint->layer, paint->model);
        HandleCloseSafe(material);
        return 0;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Only the list, child 0, is heard here; other notices go to the default handler.
        if (!n || n->childId != 0) break;
        if (n->code == 6) {
            GmCoreActionFill(n->frame);
            return 1;
        }
        if (n->code == 7 && n->in) {
            GmCoreActionPerform(host, *(const u32*)n->in);
            return 1;
        }
        break;
    }
    case 70: {
        // Messages 70 to 73 each set one kind of subject. An unchanged value returns early and
        // keeps the entries; a new one resets the whole record first, so no earlier subject
        // survives beside it.
        DropDown& d = g_dropDowns[host];
        const u32 agent = (u32)(uintptr_t)in;
        if (agent == d.agent) return 1;
        // Zero is accepted and clears the agent.
        if (agent && !AvIsAgentValid(agent)) EdAssertFail("AvIsAgentValid(agent)", kSrc, ED_LINE(760));
        d = DropDown{};
        d.agent = agent;
        Refresh(host);
        return 1;
    }
    case 71: {
        DropDown& d = g_dropDowns[host];
        const wchar* text = in ? (const wchar*)in : u"";
        if (SameName(text, d.name)) return 1;
        u32 length = 0;
        while (text[length]) length++;
        if (length >= kNameChars) EdAssertFail("length < 20", kSrc, ED_LINE(791));
        d = DropDown{};
        // Runs through length itself to copy the terminator, which the check above leaves room
        // for.
        for (u32 i = 0; i <= length; i++) d.name[i] = text[i];
        Refresh(host);
        return 1;
    }
    case 72:
    case 73: {
        DropDown& d = g_dropDowns[host];
        const u32 which = record->message - 72;
        const uintptr_t value = (uintptr_t)in;
        if (value == d.subjects[which]) return 1;
        d = DropDown{};
        d.subjects[which] = value;
        Refresh(host);
        return 1;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Stores what GmCoreActionFill sends. Here 70 adds an action and 71 the empty-list entry, unlike
// the host's messages of the same numbers. Messages 70, 71 and 74 need the array made on create.
u32 GmCoreActionListProc(const FrMsgRecord* record, void* in, void* out) {
    const HFrame list = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        auto* items = new Array<GmCoreActionItem>;
        items->Construct();
        g_lists[list] = items;
        break;
    }
    case FR_MSG_DESTROY: {
        auto it = g_lists.find(list);
        if (it != g_lists.end()) {
            delete it->second;
            g_lists.erase(it);
        }
        break;
    }
    case 70:
    case 71:
        if (in) g_lists[list]->Add(*(const GmCoreActionItem*)in);
        return 1;
    case 74:  // the subject changed: the entries are built again when the list opens
        g_lists[list]->count = 0;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

const Array<GmCoreActionItem>* GmCoreActionListItems(HFrame list) {
    auto it = g_lists.find(list);
    return it == g_lists.end() ? nullptr : it->second;
}

void GmCoreActionFill(HFrame list) {
    auto it = g_dropDowns.find(FrGetParent(list));
    const u32 agent = it == g_dropDowns.end() ? 0 : it->second.agent;
    // Emptied first, so filling twice does not double the entries.
    if (auto lt = g_lists.find(list); lt != g_lists.end()) lt->second->count = 0;
    Array<u32> entries;
    entries.Construct();
    GmCoreActionList(agent, &entries);
    if (!entries.count) {
        GmCoreActionItem empty{kEmptyId, 0, 0, 0, TextFromId(kEmptyText)};
        FrSendMsg(list, 71, &empty, nullptr);
        return;
    }
    for (u32 i = 0; i < entries.count; i++) {
        GmCoreActionItem item{entries.data[i], 0, 0, 0, TextFromId(EntryText(entries.data[i], agent))};
        FrSendMsg(list, 70, &item, nullptr);
    }
}

// Takes an entry id and acts on the host's current agent, which may have changed or gone since the
// list was filled, hence the new validity check. Ids in the action range become indices by
// subtracting GM_CORE_ACTION_FIRST_ID and run unforced.
void GmCoreActionPerform(HFrame host, u32 entry) {
    auto it = g_dropDowns.find(host);
    const u32 agent = it == g_dropDowns.end() ? 0 : it->second.agent;
    if (entry > 30) EdAssertFail("entry <= 30", kSrc, ED_LINE(382));
    if (entry >= GM_CORE_ACTION_FIRST_ID && entry <= GM_CORE_ACTION_FIRST_ID + 5) {
        if (!AvIsAgentValid(agent)) EdAssertFail("AvIsAgentValid(agent)", kSrc, ED_LINE(385));
        GmCoreActionDo(entry - GM_CORE_ACTION_FIRST_ID, agent, 0);
        return;
    }
    if (entry != GM_CORE_ACTION_EXTRA) EdAssertFail("a listed entry", kSrc, ED_LINE(395));
    // The extra entry sends agent action 0 for a dead character and 10 for everything else.
    ChCliSendAgentAction(IsCharacter(agent) && IsDead(agent) ? 0 : 10, agent);
}
