// Skills: records, the attribute-rank scale, bar conflicts and the sorted indexes.
#include <algorithm>

#include "Base/Rtl/Math.h"
#include "Const/ConstInternal.h"

namespace {

const char kConstSkillSrc[] = "ConstSkill";

}  // namespace

// The skill records. Beyond their ids the records are game content that this build does
// not carry: every other field is 0 (and no title, no linked skill), except that skills 1-8
// are plain spells (type 5) that need no target, so that a bar of them can be used.

namespace {

ConstSkillRec ContentRow(u32 id) {
    ConstSkillRec r{};
    r.id = id;
    if (id >= 1 && id <= 8) r.type = 5;
    return r;
}

struct SkillTable {
    ConstSkillRec recs[CONST_SKILL_COUNT];
    SkillTable() : recs() {
        for (u32 i = 0; i < CONST_SKILL_COUNT; ++i) recs[i] = ContentRow(i);
    }
};

SkillTable s_skills;

// The records sorted by attribute and by profession, sorted again when a test replaces one.
struct SkillIndexes {
    const ConstSkillRec* byAttribute[CONST_SKILL_COUNT];
    const ConstSkillRec* byProfession[CONST_SKILL_COUNT];
    SkillIndexes() {
        for (u32 i = 0; i < CONST_SKILL_COUNT; ++i) byAttribute[i] = byProfession[i] = &s_skills.recs[i];
        Sort();
    }
    // Within an attribute or a profession the records keep their id order.
    void Sort() {
        std::sort(byAttribute, byAttribute + CONST_SKILL_COUNT, [](const ConstSkillRec* a, const ConstSkillRec* b) {
            return a->attribute != b->attribute ? a->attribute < b->attribute : a->id < b->id;
        });
        std::sort(byProfession, byProfession + CONST_SKILL_COUNT, [](const ConstSkillRec* a, const ConstSkillRec* b) {
            return a->profession != b->profession ? a->profession < b->profession : a->id < b->id;
        });
    }
};

SkillIndexes s_skillIndexes;

const i32 s_scaleValues[19] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 15, 25, 40, 60, 90, 135, 200, -1};

}  // namespace

const ConstSkillRec* ConstSkillGet(u32 skill) {
    CONST_CHECK(skill < CONST_SKILL_COUNT, kConstSkillSrc);
    return &s_skills.recs[skill];
}

void ConstSkillTestSet(u32 skill, const ConstSkillRec* record) {
    CONST_CHECK(skill < CONST_SKILL_COUNT, kConstSkillSrc);
    if (record) {
        s_skills.recs[skill] = *record;
    } else {
        s_skills.recs[skill] = ContentRow(skill);
    }
    s_skillIndexes.Sort();
}

i32 ConstSkillGetScaleValue(u32 index) {
    CONST_CHECK(index < 19, kConstSkillSrc);
    return s_scaleValues[index];
}

bool ConstSkillIsTypeGroup(u32 type) { return type == 3 || type == 15 || type == 16 || type == 20; }

u32 ConstSkillScale(u32 rank, i32 low, i32 high) {
    const float ratio = 1.0f / 15.0f;
    float scaled = (float)(high - low) * (float)rank * ratio;
    i32 value = low + MathRoundToInt(scaled);
    return value < 0 ? 0u : (u32)value;
}

u32 ConstSkillBarConflictsIn(const ConstSkillRec* table, u32 count, u32 skill, const u32* bar,
                             u32 slot) {
    CONST_CHECK(skill < count, kConstSkillSrc);
    CONST_CHECK(bar != nullptr, kConstSkillSrc);
    const ConstSkillRec& s = table[skill];
    u32 mask = 0;
    u32 limited = 0;
    for (u32 i = 8; i-- > 0;) {
        u32 id = bar[i];
        CONST_CHECK(id < count || id == CONST_SKILL_NONE, kConstSkillSrc);
        if (id == CONST_SKILL_NONE) continue;
        const ConstSkillRec& t = table[id];
        bool conflict = false;
        if (id == skill && !(s.flags & SKILL_FLAG_TWICE)) conflict = true;
        if ((s.flags & SKILL_FLAG_ELITE) && (t.flags & SKILL_FLAG_ELITE) && i != slot) conflict = true;
        if ((s.flags & SKILL_FLAG_LIMITED) && (t.flags & SKILL_FLAG_LIMITED) && i != slot) {
            if (++limited >= 3) conflict = true;
        }
        if ((s.category == 5 && t.category == 6) || (s.category == 6 && t.category == 5)) conflict = true;
        if (conflict) mask |= 1u << i;
    }
    return mask;
}

u32 ConstSkillBarConflicts(u32 skill, const u32* bar, u32 slot) {
    return ConstSkillBarConflictsIn(s_skills.recs, CONST_SKILL_COUNT, skill, bar, slot);
}

const ConstSkillRec* const* ConstSkillIndexByAttribute() { return s_skillIndexes.byAttribute; }
const ConstSkillRec* const* ConstSkillIndexByProfession() { return s_skillIndexes.byProfession; }
