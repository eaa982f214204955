// How a skill list sorts skills into groups: the eight groupings (key, order and name of a
// skill's group), and the list's groups of entries with their copies and selection.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Gm/Skill/GmSkill.h"
#include "Pr/Pr.h"

namespace {

// Works out which group a skill belongs to under each of eight groupings, and keeps one list's
// groups and entries in display order. GmCtlSkListGroupOf turns a skill into a key, a sort index
// and a name; Add takes such a result, finds or makes the group with that key and puts the skill
// into it. Groups stand by sort index and then title, entries by name. The selection is a group
// key plus an item number, copy * 65536 + skill, so it survives reordering. The preference
// functions translate between stored numbers and the ones used here.
const char kSrc[] = "GmCtlSkListGroup";

enum : u32 {
    NO_TITLE = 48,
    PREF_SORT = 17,
    PREF_VIEW = 18,
};

// {stored value, value used} of the list preferences (a stored value outside: the first).
const u32 kSortPairs[8][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 7}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
// The row order matters only for the fallback: a stored view that is not listed gives 2, not 0.
const u32 kViewPairs[3][2] = {{2, 2}, {0, 0}, {1, 1}};

// Maps a stored number to the one used here: a stored sort of 3 gives grouping 7, while a stored 4
// gives grouping 3.
template <size_t N>
u32 Used(const u32 (&pairs)[N][2], u32 stored) {
    for (const auto& p : pairs)
        if (p[0] == stored) return p[1];
    return pairs[0][1];
}
// The inverse of Used over the same table. A used value that is not listed gives the first row's
// stored value, so the setters below then write 0 for the grouping and 2 for the view.
template <size_t N>
u32 Stored(const u32 (&pairs)[N][2], u32 used) {
    for (const auto& p : pairs)
        if (p[1] == used) return p[0];
    return pairs[0][0];
}

u32 EnergyCost(const ConstSkillRec* s) { return (u32)ConstSkillGetScaleValue(s->energyCostIndex); }

}  // namespace

u32 GmCtlSkListPrefGrouping() { return Used(kSortPairs, PrGetNumber(PREF_SORT)); }
u32 GmCtlSkListPrefView() { return Used(kViewPairs, PrGetNumber(PREF_VIEW)); }
u32 GmCtlSkListGroupingStored(u32 grouping) { return Stored(kSortPairs, grouping); }
void GmCtlSkListPrefSetGrouping(u32 grouping) { PrSetNumber(PREF_SORT, Stored(kSortPairs, grouping)); }
void GmCtlSkListPrefSetView(u32 view) { PrSetNumber(PREF_VIEW, Stored(kViewPairs, view)); }

void GmCtlSkListGroupOf(u32 grouping, u32 skill, u32 agent, GmSkListGroupInfo* out) {
    const ConstSkillRec* s = ConstSkillGet(skill);
    *out = {};
    switch (grouping) {
    case 0:
        // Keys cannot collide: attributes take 0 to 50, skills with neither attribute nor title
        // 51, titles 52 and up. The sort index puts attribute groups first, titles next and the
        // rest last; within each kind the name decides.
        if (s->attribute <= 50) {
            *out = {s->attribute, 0, TextFromId(GmSkGetAttributeText(skill))};
        } else if (s->title != NO_TITLE) {
            const ConstTitleRec* t = ConstTitleGet(s->title);
            *out = {52u + s->title, 1, TextFromId(t ? t->textId : 3)};
        } else {
            *out = {51, 2, TextFromId(886)};
        }
        break;
    case 1:
        if (s->campaign > 5) EdAssertFail("campaign <= 5", kSrc, ED_LINE(63));
        *out = {s->campaign, s->campaign, TextFromId(s->campaign ? ConstChapterGetNameId(s->campaign) : 888)};
        break;
    case 2:
        // Energy is tested first, so a skill with both costs is grouped by energy. The high half
        // of the key keeps equal amounts of the two apart and orders the list: no cost, then
        // adrenaline, then energy.
        if (u32 energy = EnergyCost(s)) {
            *out = {0x20000 + energy, 0x20000 + energy, TextFormat(58916, 1u, energy, 0u)};
        } else if (s->adrenalineCost) {
            // One point shown stands for 25 stored, rounded up: 110 * 0.04 is 4.4 and gives 5.
            const u32 scaled = (u32)ceilf((float)s->adrenalineCost * 0.04f);
            *out = {0x10000 + scaled, 0x10000 + scaled, TextFormat(58915, 1u, scaled, 0u)};
        } else {
            *out = {0, 0, TextFromId(892)};
        }
        break;
    case 3: {
        // Skills with flag 0x4 get index 0 and so come first.
        const u32 lacks = (s->flags & 0x4) ? 0 : 1;
        *out = {lacks, lacks, TextFromId(lacks ? 59870 : 59869)};
        break;
    }
    case 4: {
        const u32 p = s->profession;
        u32 index;
        if (p == 0) index = 0;
        else if (agent == 0) index = 4;
        else if (p == ChCliAgentGetPrimaryProfession(agent)) index = 1;
        else if (p == ChCliAgentGetSecondaryProfession(agent)) index = 2;
        else index = 3;
        static const u32 kTexts[4] = {57818, 57820, 57822, 57819};
        const CodedString* name = index < 4
                                      ? TextFromId(kTexts[index])
                                      : TextFormat(57821, 10u, TextFromId(ConstCharProfessionNameIdOrNone(p)), 0u);
        *out = {p, index, name};
        break;
    }
    case 5: {
        // The time is its own sort index, so 0 comes first and the special value 0x7FFFFFFF
        // follows all smaller times.
        const u32 r = s->rechargeTime;
        const CodedString* name = r == 0            ? TextFromId(58917)
                                  : r == 0x7FFFFFFF ? TextFormat(58918, 1u, 0u, 0u)
                                                    : TextFormat(58919, 1u, r, 0u);
        *out = {r, r, name};
        break;
    }
    case 6: {
        // The key packs b into bits 0 to 7, the type into 8 to 15, d from 16 and c from 28. Type
        // 16 shares type 10's group: both give 0x40000A0B, from type 10, c 4, d 0 and b 11. The
        // sort index is 0 for all, so only names order these groups.
        u32 type = s->type == 16 ? 10 : s->type, b = 11, c = 4, d = 0;
        if (s->type == 6) d = (s->flags & 0x800000) ? 1 : 0;
        if (s->type == 14) c = s->comboState, d = s->attackFlags;
        if (s->type == 22) b = s->profession;
        *out = {((type + (c << 20) + d * 256) << 8) | b, 0, GmSkGetTypeTextPlain(skill)};
        break;
    }
    case 7: {
        const float q = GmSkGetQuarterTime(skill);
        // Rounded to whole thousandths so that equal times meet in one group: 0.75 gives key 750.
        const u32 key = (u32)lroundf(q * 1000.0f);
        *out = {key, key, q > 0 ? TextFormat(58921, 10u, GmSkFormatQuarters(q), 0u) : TextFromId(58920)};
        break;
    }
    default: EdAssertFail("grouping <= 7", kSrc, ED_LINE(111));
    }
}

// ---- the groups and entries of one list ----

u32 GmSkListModel::Compare(const Group& a, const Group& b) {
    if (a.sortIndex != b.sortIndex) return a.sortIndex > b.sortIndex;
    return StrCmpW(a.title.c_str(), b.title.c_str()) > 0;
}

GmSkListModel::Group* GmSkListModel::Find(u32 key) {
    for (Group& g : groups_)
        if (g.key == key) return &g;
    return nullptr;
}

void GmSkListModel::Place(size_t i) {
    // Forward past the following groups it must come after, else back past the preceding
    // ones that must come after it; ties keep their order.
    while (i + 1 < groups_.size() && Compare(groups_[i], groups_[i + 1])) std::swap(groups_[i], groups_[i + 1]), i++;
    while (i > 0 && Compare(groups_[i - 1], groups_[i])) std::swap(groups_[i - 1], groups_[i]), i--;
}

// Moves one entry whose name is new or changed; the other entries must already be in order, since
// just this one is compared with its neighbours.
void GmSkListModel::PlaceEntry(Group* g, size_t i) {
    auto after = [](const Entry& a, const Entry& b) { return StrCmpW(a.name.c_str(), b.name.c_str()) > 0; };
    auto& e = g->entries;
    while (i + 1 < e.size() && after(e[i], e[i + 1])) std::swap(e[i], e[i + 1]), i++;
    while (i > 0 && after(e[i - 1], e[i])) std::swap(e[i - 1], e[i]), i--;
}

// Returns 1 only when the list was empty, in which case the new entry becomes the selection. The
// expanded argument counts only if the group has to be made; an existing group keeps its state.
u32 GmSkListModel::Add(GmCtlSkListEntryData data, const GmSkListGroupInfo& info, u32 expanded) {
    if (data.skill == 0 || data.skill >= 65536) EdAssertFail("skill", kSrc, ED_LINE(142));
    const bool wasEmpty = groups_.empty();
    Group* g = Find(info.key);
    if (!g) {
        groups_.push_back(Group{info.key, info.sortIndex, info.name ? info.name : u"", {}, expanded});
        Place(groups_.size() - 1);
        // push_back can move the whole array and Place shifts the group, so the old position is no
        // guide and the key is looked up again.
        g = Find(info.key);
    }
    // Takes the lowest copy number free in this group. Skill and copy must both stay below 65536
    // for the item number to be unique: copy 2 of skill 300 is 131372.
    u32 copy = 0;
    while (CopyIndexUsed(*g, data.skill, copy)) copy++;
    if (copy >= 65536) EdAssertFail("copy < 65536", kSrc, ED_LINE(151));
    g->entries.push_back(Entry{data.skill, copy, data.flags, {}});
    PlaceEntry(g, g->entries.size() - 1);
    if (wasEmpty) {
        selectedKey_ = info.key;
        selectedItem_ = copy * 65536 + data.skill;
        return 1;
    }
    return 0;
}

u32 GmSkListModel::CopyIndexUsed(const Group& g, u32 skill, u32 copy) {
    for (const Entry& e : g.entries)
        if (e.skill == skill && e.copy == copy) return 1;
    return 0;
}

// Takes out the copy with the highest number. As Add fills the lowest free one, a skill's copies
// stay numbered from 0 without gaps, which Select relies on. Returns 1 if the selected entry went.
u32 GmSkListModel::Remove(u32 key, u32 skill) {
    Group* g = Find(key);
    if (!g) return 0;
    i32 top = -1;
    for (size_t i = 0; i < g->entries.size(); i++)
        if (g->entries[i].skill == skill && (top < 0 || g->entries[i].copy > g->entries[(size_t)top].copy))
            top = (i32)i;
    if (top < 0) return 0;  // a skill the group does not hold: nothing changes
    // Worked out before the erase, after which index top means another entry or none.
    const u32 item = g->entries[(size_t)top].copy * 65536 + skill;
    g->entries.erase(g->entries.begin() + top);
    u32 cleared = 0;
    if (selectedKey_ == key && selectedItem_ == item) selectedItem_ = 0, cleared = 1;
    if (g->entries.empty()) {
        groups_.erase(groups_.begin() + (g - groups_.data()));
        // The key is dropped only with its group; while other entries remain, it stays and only
        // the item is cleared.
        if (selectedKey_ == key) selectedKey_ = GM_SK_LIST_NO_KEY, selectedItem_ = 0;
    }
    return cleared;
}

void GmSkListModel::Clear() {
    groups_.clear();
    selectedKey_ = GM_SK_LIST_NO_KEY;
    selectedItem_ = 0;
}

u32 GmSkListModel::Count(u32 skill) const {
    u32 n = 0;
    for (const Group& g : groups_)
        for (const Entry& e : g.entries) n += e.skill == skill;
    return n;
}

GmCtlSkListEntryData GmSkListModel::Selected() const {
    for (const Group& g : groups_)
        if (g.key == selectedKey_)
            for (const Entry& e : g.entries)
                if (e.copy * 65536 + e.skill == selectedItem_) return {e.skill, e.flags};
    // Skill 0 means no selection. Add refuses skill 0, so a cleared item number of 0 matches no
    // entry.
    return {0, 0};
}

// Selects copy 0 in the first group that holds the skill, where the item number equals the skill.
// If none is found, the old selection stays.
u32 GmSkListModel::Select(u32 skill) {
    for (const Group& g : groups_)
        for (const Entry& e : g.entries)
            if (e.skill == skill && e.copy == 0) {
                selectedKey_ = g.key;
                selectedItem_ = skill;
                return 1;
            }
    return 0;
}

u32 GmSkListModel::SelectItem(u32 key, u32 item) {
    for (const Group& g : groups_)
        if (g.key == key)
            for (const Entry& e : g.entries)
                if (e.copy * 65536 + e.skill == item) {
                    selectedKey_ = key;
                    selectedItem_ = item;
                    return 1;
                }
    return 0;
}

void GmSkListModel::SetName(u32 skill, u32 copy, const wchar* name) {
    for (Group& g : groups_)
        for (size_t i = 0; i < g.entries.size(); i++)
            if (g.entries[i].skill == skill && g.entries[i].copy == copy) {
                g.entries[i].name = name ? name : u"";
                PlaceEntry(&g, i);
                // PlaceEntry has just reordered the entries being walked, so the search ends here.
                return;
            }
}

// Appends in display order and does not empty the vector first.
void GmSkListModel::Entries(std::vector<GmCtlSkListEntryData>* out) const {
    for (const Group& g : groups_)
        for (const Entry& e : g.entries) out->push_back({e.skill, e.flags});
}

// The pointer is good only until the groups are next added to, removed from or cleared.
GmSkListModel::Group* GmSkListModel::GroupOf(u32 key) { return Find(key); }
