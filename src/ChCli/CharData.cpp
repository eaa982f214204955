// The packed character word, attribute costs, the experience curve and the level values.
#include "ChCli/CharData.h"

#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"

namespace {

const char kSrc[] = "CharData";

struct FieldRow {
    u32 field, shift, width;
};
// Each row sits at the index of its own field number, which Field() checks. Together the rows
// cover all 32 bits without overlap, from field 6 in bit 0 up to field 4 in bits 30 and 31.
const FieldRow kFields[CHARDATA_FIELDS] = {
    {0, 15, 5}, {1, 10, 5}, {2, 24, 6}, {3, 20, 4}, {4, 30, 2}, {5, 1, 4}, {6, 0, 1}, {7, 5, 5},
};

const u32 kCosts[CHARDATA_RANK_MAX + 1] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 16, 20, CHARDATA_COST_NONE};

const u32 kLevelValues[21] = {50,  60,  70,  80,  90,  100, 125, 150, 175, 200, 250,
                              300, 350, 400, 475, 550, 625, 700, 800, 900, 1000};

const FieldRow& Field(u32 field) {
    if (field >= CHARDATA_FIELDS || kFields[field].field != field) EdAssertFail("", kSrc, ED_LINE(30));
    return kFields[field];
}

// Works in 64 bits so that the final check in CharDataLevelFromXp cannot wrap at the top of u32.
// The two branches meet at level 22, where both give 182600.
u64 Xp64(u64 level) { return level <= 21 ? (300 * level + 1700) * level : 15000 * level - 147400; }

u32 Mask(u32 width) { return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1; }

}  // namespace

u32 CharDataPackField(u32 field, u32 value) {
    const FieldRow& f = Field(field);
    return (value & Mask(f.width)) << f.shift;
}

u32 CharDataUnpackField(u32 field, u32 word) {
    const FieldRow& f = Field(field);
    return (word >> f.shift) & Mask(f.width);
}

u32 CharDataAttribCost(u32 rank) {
    if (rank > CHARDATA_RANK_MAX) EdAssertFail("", kSrc, ED_LINE(49));
    return kCosts[rank];
}

u32 CharDataAttribRefund(u32 rank) {
    if (rank > CHARDATA_RANK_MAX) EdAssertFail("", kSrc, ED_LINE(54));
    // Mirrors the cost of the step below: from rank 8 it gives kCosts[7] = 9, the price of raising
    // from 7.
    return rank ? kCosts[rank - 1] : 0;
}

u32 CharDataXpForLevel(u32 level) {
    if (level <= 21) return (300 * level + 1700) * level;
    return 15000 * level - 147400;
}

u32 CharDataLevelFromXp(u32 xp) {
    u32 n;
    if (xp >= 182600) {
        n = (u32)(((u64)xp + 147400) / 15000);
    } else {
        // Solves 300n² + 1700n = xp for n, scaled by 600. At xp 1999 the root is about 599.74; if
        // that rounds to 600, n is 1, and the test against 2000 takes it back to 0.
        float root = (float)(sqrt(1200.0 * xp + 2890000.0) - 1700.0);
        n = MathRoundToUInt(root) / 600;
        if (xp < CharDataXpForLevel(n))
            n--;
        else if (xp >= CharDataXpForLevel(n + 1))
            n++;
    }
    if (!(Xp64(n) <= xp && xp < Xp64(n + 1))) EdAssertFail("", kSrc, ED_LINE(76));
    return n;
}

void CharDataLevelRange(u32 xp, u32* start, u32* end) {
    u32 n = CharDataLevelFromXp(xp);
    *start = CharDataXpForLevel(n);
    *end = CharDataXpForLevel(n + 1);
}

u32 CharDataLevelValue(u32 level) { return kLevelValues[level > 20 ? 20 : level]; }
