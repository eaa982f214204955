// Attributes and the walk over the attributes of one profession. The records are game
// content that this build does not carry: they are numbered and of profession 0.
#include <algorithm>

#include "Const/ConstInternal.h"

namespace {

const char kConstAttribSrc[] = "ConstAttrib";

// recs is indexed by attribute number; byProfession points into it in profession order for the
// walk. A copied table would still point at the original's records.
struct AttribTable {
    ConstAttribRec recs[CONST_ATTRIB_COUNT];
    const ConstAttribRec* byProfession[CONST_ATTRIB_COUNT];
    AttribTable() : recs() {
        for (u32 i = 0; i < CONST_ATTRIB_COUNT; ++i) recs[i].attribute = i;
        Index();
    }
    // Must run after a record's profession changes, since the walk relies on the order. std::sort
    // is not stable, so attributes of one profession come in no fixed order.
    void Index() {
        for (u32 i = 0; i < CONST_ATTRIB_COUNT; ++i) byProfession[i] = &recs[i];
        std::sort(byProfession, byProfession + CONST_ATTRIB_COUNT,
                  [](const ConstAttribRec* a, const ConstAttribRec* b) { return a->profession < b->profession; });
    }
};

AttribTable s_attribs;

const ConstAttribRec& Get(u32 attribute) {
    CONST_CHECK(attribute < CONST_ATTRIB_COUNT, kConstAttribSrc);
    return s_attribs.recs[attribute];
}

}  // namespace

u32 ConstAttribGetProfession(u32 attribute) { return Get(attribute).profession; }
u32 ConstAttribGetNameId(u32 attribute) { return Get(attribute).nameId; }
u32 ConstAttribGetDescId(u32 attribute) { return Get(attribute).descId; }
u32 ConstAttribGetField4(u32 attribute) { return Get(attribute).field4; }
u32 ConstAttribIsPrimary(u32 attribute) { return Get(attribute).field4 != 0; }

void ConstAttribTestSet(u32 attribute, const ConstAttribRec* record) {
    CONST_CHECK(attribute < CONST_ATTRIB_COUNT, kConstAttribSrc);
    if (record) {
        // The record's own attribute member is copied too, and it is what the walk reports.
        s_attribs.recs[attribute] = *record;
    } else {
        s_attribs.recs[attribute] = ConstAttribRec{};
        s_attribs.recs[attribute].attribute = attribute;
    }
    s_attribs.Index();
}

// The cursor must start at 0, which triggers a binary search for the first record not below the
// profession. From then on it holds the next position to read, so callers pass it back untouched.
const ConstAttribRec* ConstAttribNextIn(const ConstAttribRec* const* sorted, u32 count, u32 profession, u32* cursor) {
    if (*cursor == 0) {
        u32 lo = 0, hi = count;
        while (lo < hi) {
            u32 mid = (lo + hi) / 2;
            if (sorted[mid]->profession < profession) lo = mid + 1;
            else hi = mid;
        }
        *cursor = lo;
    }
    // Equal professions lie side by side, so the first different one ends the walk.
    if (*cursor >= count || sorted[*cursor]->profession != profession) return nullptr;
    return sorted[(*cursor)++];
}

// Returns CONST_ATTRIB_COUNT, one past the last valid number, when the walk ends.
u32 ConstAttribNextOfProfession(u32 profession, u32* cursor) {
    const ConstAttribRec* rec = ConstAttribNextIn(s_attribs.byProfession, CONST_ATTRIB_COUNT, profession, cursor);
    return rec ? rec->attribute : (u32)CONST_ATTRIB_COUNT;
}
