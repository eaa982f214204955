// The attribute table: every described agent's attribute ranks, values and costs, its free
// points, and the player's own changes, applied at once and withdrawn one by one as the
// server confirms them; the server's values are always combined with the changes still
// pending. The profession table that decides which attributes an agent has, and the agents'
// morale, live here too.
#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharData.h"
#include "ChCli/CharMsg.h"
#include "ChCli/CharMsgInt.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Fr/Fr.h"

namespace {

const char kSrc[] = "ChCliAttrib";

enum : u32 {
    NOTICE_PROFESSIONS = 0x1000004E,
    NOTICE_SECONDARY_BITS = 0x1000004D,
    // The answer for an agent without a profession entry. It matches no real profession, so
    // refreshing such an agent adds no attributes.
    PROFESSION_NONE = 11,
};

void PostPair(u32 code, u32 a, u32 b) {
    u32 n[2] = {a, b};
    FrPostNotice(code, n, nullptr);
}

void PostEntry(u32 agent, const ChCliAttribEntry* e) {
    struct {
        u32 agent;
        const ChCliAttribEntry* entry;
    } n{agent, e};
    FrPostNotice(CHCLI_NOTICE_ATTRIBUTE, &n, nullptr);
}

// For callers that must have a record: its absence stops on an assertion, so check with
// ChCliAttribFind first, as the professions handler does.
ChCliAttribRecord* Need(u32 agent) {
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    if (!r) EdAssertFail("", kSrc, ED_LINE(40));
    return r;
}

// The record a player's request works on: it comes with its own message and goes with the
// agent's reset, so a window may ask before it came or after it went; nothing is sent then.
ChCliAttribRecord* Held(u32 agent, const char* request) {
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    if (!r) LogPrintf(2, "%s: agent %u has no attribute record; %s not sent", kSrc, agent, request);
    return r;
}

// Takes the change by pointer because it cuts the deltas to what can really be applied, and a
// later withdrawal must take back the same amount. With 3 points and a delta of -5, the change is
// rewritten to -3 and the points end at 0.
void ApplyChange(ChCliAttribRecord* r, ChCliAttribChange* ch) {
    ChCliAttribEntry& e = r->entries[ch->attribute];
    if (ch->rankDelta < 0 && e.rank + ch->rankDelta < 0) ch->rankDelta = -e.rank;
    if (ch->pointsDelta < 0 && r->points + ch->pointsDelta < 0) ch->pointsDelta = -r->points;
    e.rank += ch->rankDelta;
    // The value moves by the same step as the rank, which preserves any bonus: rank 9 with value
    // 11 becomes 10 with 12.
    e.value += ch->rankDelta;
    r->points += ch->pointsDelta;
    if (e.rank < 0 || r->points < 0) EdAssertFail("", kSrc, ED_LINE(51));
    PostPair(CHCLI_NOTICE_ATTRIBUTES, r->agent, (u32)r->points);
}

void WithdrawChange(ChCliAttribRecord* r, const ChCliAttribChange& ch) {
    ChCliAttribEntry& e = r->entries[ch.attribute];
    // Undoes ApplyChange with the deltas it stored. The floor of 0 matters because server values
    // may have replaced the numbers since the change was applied.
    e.rank = std::max(0, e.rank - ch.rankDelta);
    e.value = std::max(0, e.value - ch.rankDelta);
    r->points = std::max(0, r->points - ch.pointsDelta);
    PostPair(CHCLI_NOTICE_ATTRIBUTES, r->agent, (u32)r->points);
}

u32 NewChangeId(ChCliAttribRecord* r) {
    // Freed ids are used again before new ones are made. An id is freed when its change leaves the
    // pending list, so no two pending changes share one.
    if (!r->freeIds.empty()) {
        u32 id = r->freeIds.back();
        r->freeIds.pop_back();
        return id;
    }
    return r->nextId++;
}

void RecomputeCosts(ChCliAttribRecord* r, ChCliAttribEntry* e) {
    // The rank is clamped to the range of the cost tables before it is looked up.
    u32 rank = e->rank < 0 ? 0 : e->rank > (i32)CHARDATA_RANK_MAX ? CHARDATA_RANK_MAX : (u32)e->rank;
    e->lowerRefund = CharDataAttribRefund(rank);
    e->raiseCost = CharDataAttribCost(rank);
    u32 p = ConstAttribGetProfession(e->attribute);
    // Raising needs a profession the agent has, and a primary-only attribute needs it to be the
    // agent's primary one. Otherwise the cost becomes CHARDATA_COST_NONE, which ChCliAttribRaise
    // refuses; lowering stays possible.
    bool keep = p && ChCliProfessionHas(r->agent, p) &&
                (p == ChCliProfessionGetPrimary(r->agent) || !ConstAttribIsPrimary(e->attribute));
    if (!keep) e->raiseCost = CHARDATA_COST_NONE;
}

// Sets one entry from the server's values, with the changes still pending on it.
void SetEntry(ChCliAttribRecord* r, u32 attribute, i32 rank, i32 value) {
    ChCliAttribEntry& e = r->entries[attribute];
    e.attribute = attribute;
    e.rank = rank;
    e.value = value;
    // The server's numbers do not include unconfirmed changes, so these are added again. A rank of
    // 8 with value 10 and two pending raises shows as 10 and 12. A lowering that would pass 0 is
    // cut, as in ApplyChange. Points are not touched here.
    for (ChCliAttribChange& ch : r->pending) {
        if (ch.attribute != attribute) continue;
        if (ch.rankDelta < 0 && e.rank + ch.rankDelta < 0) ch.rankDelta = -e.rank;
        e.rank += ch.rankDelta;
        e.value += ch.rankDelta;
    }
    RecomputeCosts(r, &e);
}

bool InList(const ChCliAttribRecord* r, u32 attribute) {
    return std::binary_search(r->list.begin(), r->list.end(), attribute);
}

void AddToList(ChCliAttribRecord* r, u32 attribute) {
    // Keeps the list sorted and free of duplicates, which the binary search in InList depends on.
    auto it = std::lower_bound(r->list.begin(), r->list.end(), attribute);
    if (it == r->list.end() || *it != attribute) r->list.insert(it, attribute);
}

std::vector<ChCliProfession>::iterator FindProfession(ChCliContext* c, u32 agent) {
    // Gives the agent's entry or the place where it would go, so callers must check for the end
    // and for a different agent. ChCliProfessionSet uses the same result to insert.
    return std::lower_bound(c->professions.begin(), c->professions.end(), agent,
                            [](const ChCliProfession& p, u32 a) { return p.agent < a; });
}

const ChCliProfession* Profession(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    auto it = FindProfession(c, agent);
    // Points into the vector; adding or removing a profession entry can invalidate it.
    return it != c->professions.end() && it->agent == agent ? &*it : nullptr;
}

// Server values for attribute ids and ranks: ids 0-50, ranks 0-12 (values may carry bonuses).
bool ValidAttribute(u32 code, u32 attribute, u32 rank) {
    if (attribute >= CHCLI_ATTRIB_SLOTS) {
        CharMsgDrop(code, "attribute id beyond 50");
        return false;
    }
    if (rank > CHARDATA_RANK_MAX) {
        CharMsgDrop(code, "attribute rank beyond 12");
        return false;
    }
    return true;
}

}  // namespace

ChCliAttribRecord* ChCliAttribFind(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    // The list holds pointers sorted by agent, so a record stays at its address when others are
    // added or removed.
    auto it = std::lower_bound(c->attributes.begin(), c->attributes.end(), agent,
                               [](const ChCliAttribRecord* r, u32 a) { return r->agent < a; });
    return it != c->attributes.end() && (*it)->agent == agent ? *it : nullptr;
}

void ChCliAttribRemove(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    for (auto it = c->attributes.begin(); it != c->attributes.end(); ++it)
        if ((*it)->agent == agent) {
            ChCliAttribRecord* r = *it;
            // Taken out of the list first, so a window that asks during the notices finds no
            // record. The record itself must live until the loop over its attributes is done.
            c->attributes.erase(it);
            // The windows that show the agent's attributes learn that each has left it and
            // that it has no points, as for any other change; the record is gone by then.
            for (u32 attribute : r->list) PostPair(CHCLI_NOTICE_ATTRIBUTE_LEFT, agent, attribute);
            delete r;
            PostPair(CHCLI_NOTICE_ATTRIBUTES, agent, 0);
            return;
        }
}

u32 ChCliHasAttributes(u32 agent) { return ChCliAttribFind(agent) ? 1 : 0; }

// Brings the listed attributes in line with the agent's professions and campaigns: a first pass
// drops those that no longer belong, a second adds the missing ones. The agent must have a record.
void ChCliAttribRefresh(u32 agent) {
    ChCliAttribRecord* r = Need(agent);
    u32 primary = ChCliProfessionGetPrimary(agent), secondary = ChCliProfessionGetSecondary(agent);
    // The player's own character has the attributes of the campaigns its account opens (the
    // PvP mask for a PvP character); any other agent has them all.
    u32 mask = 0xFFFFFFFF;
    if (agent && agent == ChCliGetPlayerAgentId()) {
        const ChCliProfession* prof = Profession(agent);
        mask = prof && (prof->flags & 1) ? ChCliPvpCampaignMask() : ChCliCampaignMask();
    }
    auto campaignOpen = [&](u32 profession) {
        // The range test comes first so that the campaign table is not asked about a profession
        // beyond its end. The shift is done before the mask: campaign 2 is open when bit 2 is set.
        return profession <= CHAR_PROFESSIONS && (mask >> ConstCharProfessionCampaign(profession) & 1);
    };
    auto outOfPlace = [&](u32 attribute) {
        u32 p = ConstAttribGetProfession(attribute);
        return !p || !ChCliProfessionHas(agent, p) || (p != primary && ConstAttribIsPrimary(attribute)) ||
               !campaignOpen(p);
    };
    // Runs backwards so that an erase does not shift entries still to be visited.
    for (size_t i = r->list.size(); i-- > 0;) {
        u32 a = r->list[i];
        // An attribute that no longer belongs stays listed while it has a rank or a value, so
        // points spent on it remain visible and can be lowered.
        if (!outOfPlace(a) || r->entries[a].rank || r->entries[a].value) continue;
        r->list.erase(r->list.begin() + i);
        PostPair(CHCLI_NOTICE_ATTRIBUTE_LEFT, agent, a);
    }
    auto addOf = [&](u32 profession, bool skipPrimaryOnly) {
        if (!profession || profession == PROFESSION_NONE || !campaignOpen(profession)) return;
        u32 cursor = 0;
        // The cursor carries the search from one call to the next; an id at or beyond the slot
        // count ends it.
        for (u32 a; (a = ConstAttribNextOfProfession(profession, &cursor)) < CHCLI_ATTRIB_SLOTS;) {
            if (InList(r, a) || (skipPrimaryOnly && ConstAttribIsPrimary(a))) continue;
            AddToList(r, a);
            // Starts from zeros, but SetEntry still adds changes pending on the attribute and
            // works out its costs.
            SetEntry(r, a, 0, 0);
            PostEntry(agent, &r->entries[a]);
        }
    };
    addOf(primary, false);
    // A second profession equal to the first would add nothing. For a different one, the
    // primary-only attributes are left out.
    if (secondary != primary) addOf(secondary, true);
}

void ChCliAttribRaise(u32 agent, u32 attribute) {
    ChCliAttribRecord* r = Held(agent, "the raise");
    if (!r) return;
    if (attribute >= CHCLI_ATTRIB_SLOTS) EdAssertFail("", kSrc, ED_LINE(163));
    ChCliAttribEntry& e = r->entries[attribute];
    // A raise with no price, not allowed or too dear ends here quietly, with nothing changed and
    // nothing sent.
    if (e.raiseCost == 0 || e.raiseCost == CHARDATA_COST_NONE || e.raiseCost > (u32)r->points) return;
    // The change is applied at once, ahead of the server's answer. With 10 points and a cost of 4,
    // the rank goes up by 1 and 6 points are left.
    ChCliAttribChange ch{NewChangeId(r), attribute, 1, -(i32)e.raiseCost};
    r->pending.push_back(ch);
    // Works on the element in the list, not on the local copy, so that any cut delta is the one
    // later withdrawn.
    ApplyChange(r, &r->pending.back());
    // Has to follow the change, since the costs depend on the new rank, and precede the notice,
    // whose receivers read them from the entry.
    RecomputeCosts(r, &e);
    PostEntry(agent, &e);
    CharMsgSend0F(agent, ch.id, attribute);
}

void ChCliAttribLower(u32 agent, u32 attribute) {
    ChCliAttribRecord* r = Held(agent, "the lowering");
    if (!r) return;
    if (attribute >= CHCLI_ATTRIB_SLOTS) EdAssertFail("", kSrc, ED_LINE(176));
    ChCliAttribEntry& e = r->entries[attribute];
    if (e.rank == 0) return;
    // The mirror of a raise: the points get back what the current rank's last step is worth, as
    // computed by RecomputeCosts.
    ChCliAttribChange ch{NewChangeId(r), attribute, -1, (i32)e.lowerRefund};
    r->pending.push_back(ch);
    ApplyChange(r, &r->pending.back());
    RecomputeCosts(r, &e);
    PostEntry(agent, &e);
    CharMsgSend0E(agent, ch.id, attribute);
}

void ChCliAttribSendSet(u32 agent, u32 count, const u32* first, const u32* second) {
    // Nothing is applied locally and no change becomes pending; the request is just sent on.
    if (!Held(agent, "the attribute set")) return;
    CharMsgSend10(agent, count, first, second);
}

// ---- queries ----

ChCliAttribute ChCliGetAttribute(u32 agent, u32 attribute) {
    if (attribute >= CHCLI_ATTRIBUTES) EdAssertFail("attribute <= 50", kSrc, ED_LINE(195));
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    if (!r) return ChCliAttribute{attribute, 0, 0, 0, 0};
    const ChCliAttribEntry& e = r->entries[attribute];
    return ChCliAttribute{attribute, (u32)e.rank, e.value, e.lowerRefund, e.raiseCost};
}

u32 ChCliGetAttributePoints(u32 agent) {
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    return r ? (u32)r->points : 0;
}

u32 ChCliGetAttributePoints2(u32 agent) {
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    return r ? r->extra : 0;
}

// Start with an index of 0 and call until null; each call moves the index on by one. An attribute
// added or dropped in between shifts the list under it.
const ChCliAttribute* ChCliAttribNextOwn(u32 agent, u32* index) {
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    if (!r || *index >= r->list.size()) return nullptr;
    // The entry is handed out through a cast, so both types must keep the same fields in the same
    // order. This check catches just a difference in size.
    static_assert(sizeof(ChCliAttribute) == sizeof(ChCliAttribEntry), "one layout");
    return (const ChCliAttribute*)&r->entries[r->list[(*index)++]];
}

// ---- message handlers ----

void ChCliMsgOnAttributeCreate(u32 agent, u32 points, u32 extra) {
    ChCliContext* c = ChCliGetCtx();
    if (ChCliAttribFind(agent)) return (void)CharMsgDrop(0x38, "the agent has attributes already");
    ChCliAttribRecord* r = new ChCliAttribRecord{};
    r->agent = agent;
    r->points = (i32)points;
    r->extra = extra;
    auto it = std::lower_bound(c->attributes.begin(), c->attributes.end(), agent,
                               [](const ChCliAttribRecord* x, u32 a) { return x->agent < a; });
    c->attributes.insert(it, r);
    // The windows waiting for the agent's attributes (a template to load, the point counts)
    // learn that they have come.
    PostPair(CHCLI_NOTICE_ATTRIBUTES, agent, points);
}

void ChCliMsgOnAttributeCommit(u32 agent, u32 changeId) {
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    if (!r) return;
    // Changes are confirmed strictly in the order they were made, so an id that is not at the
    // front is dropped.
    if (r->pending.empty() || r->pending.front().id != changeId)
        return (void)CharMsgDrop(0x37, "not the oldest pending attribute change");
    ChCliAttribChange ch = r->pending.front();
    // The confirmed step is taken out because the server's own values will carry it. With a server
    // rank of 5 and two raises the rank shows 7; this makes it 6, and a server rank of 6 plus the
    // remaining raise shows 7 again.
    WithdrawChange(r, ch);
    r->pending.erase(r->pending.begin());
    r->freeIds.push_back(ch.id);
}

void ChCliMsgOnAttributeSetByte1(u32 agent, u32 points) {
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    if (!r) return (void)CharMsgDrop(0x39, "no attribute record");
    i32 sum = (i32)points;
    // Pending costs are taken off the server's total again: 10 points with changes of -4 and -5
    // show as 1. If the server says 3 and the first change is -4, it is cut to -3, so that no more
    // than was taken is given back later.
    for (ChCliAttribChange& ch : r->pending) {
        if (ch.pointsDelta < 0 && sum + ch.pointsDelta < 0) ch.pointsDelta = -sum;
        sum += ch.pointsDelta;
    }
    r->points = sum;
    PostPair(CHCLI_NOTICE_ATTRIBUTES, agent, (u32)sum);
}

void ChCliMsgOnAttributeSetByte2(u32 agent, u32 value) {
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    if (!r) return (void)CharMsgDrop(0x3A, "no attribute record");
    r->extra = value;
    PostPair(CHCLI_NOTICE_ATTRIBUTE_EXTRA, agent, value);
}

void ChCliMsgOnAttributeValues(u32 agent, u32 n, const u32* ids, const u32* ranks, const u32* values) {
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    if (!r) return (void)CharMsgDrop(0x3B, "no attribute record");
    // All entries are checked before anything is changed, so one bad attribute leaves the record
    // as it was.
    for (u32 i = 0; i < n; i++)
        if (!ValidAttribute(0x3B, ids[i], ranks[i])) return;
    // This message replaces the whole set, so pending changes are given up: their ids become free
    // and their points are returned. The entries they touched are cleared just below.
    for (const ChCliAttribChange& ch : r->pending) {
        r->freeIds.push_back(ch.id);
        WithdrawChange(r, ch);
    }
    r->pending.clear();
    for (ChCliAttribEntry& e : r->entries) e = ChCliAttribEntry{};
    r->list.clear();
    for (u32 i = 0; i < n; i++) {
        AddToList(r, ids[i]);
        SetEntry(r, ids[i], (i32)ranks[i], (i32)values[i]);
        PostEntry(agent, &r->entries[ids[i]]);
    }
    // Adds, at zero, the attributes the message did not mention but the professions give, and
    // drops those that do not belong and have neither rank nor value.
    ChCliAttribRefresh(agent);
}

void ChCliMsgOnAttributeSetBytes(u32 agent, u32 attribute, u32 rank, u32 value) {
    ChCliAttribRecord* r = ChCliAttribFind(agent);
    if (!r) return (void)CharMsgDrop(0x3C, "no attribute record");
    if (!ValidAttribute(0x3C, attribute, rank)) return;
    // Unlike the full set above, pending changes survive here, and SetEntry puts them on top of
    // the new values.
    AddToList(r, attribute);
    SetEntry(r, attribute, (i32)rank, (i32)value);
    PostEntry(agent, &r->entries[attribute]);
    ChCliAttribRefresh(agent);
}

// ---- morale ----

void ChCliMsgOnMorale(u32 agent, u32 value) {
    ChCliContext* c = ChCliGetCtx();
    // The limit holds back new agents only; one already in the table can still be updated when it
    // is full.
    if (!c->morale.count(agent) && c->morale.size() >= CHCLI_MORALE_LIMIT)
        return (void)CharMsgDrop(0x9D, "morale table full");
    // The word is read as signed, so 0xFFFFFFF1 is stored as -15.
    c->morale[agent] = (i32)value;
    PostPair(0x10000047, agent, value);
}

i32 ChCliMoraleGet(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    auto it = c->morale.find(agent);
    return it == c->morale.end() ? 0 : it->second;
}

// ---- professions ----

u32 ChCliProfessionGetPrimary(u32 agent) {
    const ChCliProfession* p = Profession(agent);
    return p ? p->primary : PROFESSION_NONE;
}

u32 ChCliProfessionGetSecondary(u32 agent) {
    const ChCliProfession* p = Profession(agent);
    return p ? p->secondary : PROFESSION_NONE;
}

u32 ChCliProfessionHas(u32 agent, u32 profession) {
    const ChCliProfession* p = Profession(agent);
    return p && (p->primary == profession || p->secondary == profession);
}

void ChCliProfessionSet(u32 agent, u32 primary, u32 secondary, u32 flags) {
    ChCliContext* c = ChCliGetCtx();
    auto it = FindProfession(c, agent);
    // A new entry goes in at its sorted place. An existing one is overwritten but keeps its
    // secondary bits, which have their own message.
    if (it == c->professions.end() || it->agent != agent) it = c->professions.insert(it, ChCliProfession{agent});
    it->primary = primary;
    it->secondary = secondary;
    it->flags = flags;
    u32 n[3] = {agent, primary, secondary};
    FrPostNotice(NOTICE_PROFESSIONS, n, nullptr);
}

void ChCliProfessionRemoveAgent(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    auto it = FindProfession(c, agent);
    if (it != c->professions.end() && it->agent == agent) c->professions.erase(it);
}

void ChCliMsgOnProfessions(u32 agent, u32 primary, u32 secondary, u32 flag) {
    // Any nonzero flag becomes bit 0, which ChCliAttribRefresh tests to choose the PvP campaign
    // mask. The professions must be stored first, as the refresh reads them back.
    ChCliProfessionSet(agent, primary, secondary, flag ? 1 : 0);
    if (ChCliAttribFind(agent)) ChCliAttribRefresh(agent);
}

void ChCliMsgOnProfessionSecondaryBits(u32 agent, u32 bits) {
    ChCliContext* c = ChCliGetCtx();
    auto it = FindProfession(c, agent);
    // The bits can be set only after the agent's professions have arrived; without an entry they
    // are logged and dropped, and none is created.
    if (it == c->professions.end() || it->agent != agent) {
        LogPrintf(2, "OnProfessionSecondaryBits (agent %d, secondaryBits %d): Agent not found in sort array", agent,
                  bits);
        return;
    }
    it->secondaryBits = bits;
    PostPair(NOTICE_SECONDARY_BITS, agent, bits);
}
