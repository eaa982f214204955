// What every skill window says about a skill: its rank for an agent, whether the current map
// allows it, its type line, its description at a rank or over the rank range, and times in
// quarters; and the use of a skill bar slot on the fitting target.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstSealedDeck.h"
#include "Gm/GmCoreAction.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"

namespace {

const char kSrc[] = "GmSkHelpers";

// The two NONE values for attribute and title are marks in the skill records, not text ids.
// TEXT_NONE doubles as a signal: GmSkBuildDescription compares against it to drop the type line.
enum : u32 {
    ATTRIBUTE_NONE = 51,
    TITLE_NONE = 48,
    PREF_CONCISE = 50,
    PREF_SEALED_SEED = 34,
    TEXT_NONE = 1,
    TEXT_UNKNOWN = 3,
    TEXT_NUMBER = 4,
    TEXT_LITERAL = 8,
    TEXT_RANGE = 859,
};

// Expects an id from the skill table, which is why GmSkUseBarSlot compares with GM_SKILL_MAX
// before it calls this.
const ConstSkillRec* Skill(u32 skill) { return ConstSkillGet(skill); }

// ---- the type line ----

// A cell of the type table: {without 0x4, with 0x4}; 0 where the table holds nothing.
struct Pair {
    u32 plain, elite;
};
struct TypeRow {
    u32 type;
    Pair none;   // neither 0x2 nor 0x8
    Pair eight;  // 0x8
    Pair two;    // 0x2
};
// A row whose elite id is 0 holds one id and takes no qualifiers.
const TypeRow kTypes[] = {
    {1, {34036, 0}, {}, {}},
    {2, {931, 0}, {}, {}},
    {3, {956, 957}, {}, {}},
    {4, {948, 949}, {64890, 71977}, {64891, 64889}},
    {5, {946, 947}, {64887, 71976}, {64888, 64886}},
    {7, {936, 937}, {82819, 82818}, {64885, 64884}},
    {8, {940, 941}, {}, {}},
    {9, {32224, 32225}, {}, {}},
    {10, {960, 961}, {71979, 71978}, {64895, 64894}},
    {11, {32222, 32223}, {}, {}},
    {12, {952, 953}, {}, {}},
    {13, {52243, 0}, {}, {}},
    {15, {944, 945}, {}, {}},
    {16, {942, 943}, {}, {}},
    {19, {923, 924}, {}, {}},
    {20, {938, 939}, {}, {}},
    {21, {958, 959}, {}, {}},
    {23, {32219, 0}, {}, {}},
    {24, {32220, 32221}, {}, {}},
    {25, {954, 955}, {}, {}},
    {26, {38863, 39729}, {}, {}},
    {27, {36382, 36383}, {}, {}},
    {28, {18450, 18451}, {}, {}},
    {29, {51773, 0}, {}, {}},
};

// Bit 0x4 chooses within the pair: {946, 947} gives 947 with it and 946 without. A 0 cell means
// the table has no text for this mix of flags, and the assertion reports it.
u32 Pick(Pair p, u32 q) {
    u32 id = (q & 0x4) ? p.elite : p.plain;
    if (!id) EdAssertFail("a type text for the skill's flags", kSrc, ED_LINE(78));
    return id;
}

// q is the skill's flags after GmSkGetTypeTextId has cleared the qualifiers not to be shown.
// Qualifiers must therefore be read from q; reading s->flags for them would bring the cleared ones
// back.
u32 TypeTableText(u32 skill, const ConstSkillRec* s, u32 q) {
    if (s->type == 6) {
        // 0x2 is ignored here; 0x8 never occurs.
        if (q & 0x8) EdAssertFail("!(flags & 8)", kSrc, ED_LINE(85));
        return (s->flags & 0x800000) ? Pick(Pair{92313, 92312}, q) : Pick(Pair{950, 951}, q);
    }
    for (const TypeRow& row : kTypes) {
        if (row.type != s->type) continue;
        if (!row.none.elite) {
            // Such a row is returned without Pick, so a set 0x4 would go unnoticed if it were not
            // tested here.
            if (q & 0xE) EdAssertFail("a single-text type without qualifiers", kSrc, ED_LINE(91));
            return row.none.plain;
        }
        // The table has a column for 0x2 and one for 0x8 but none for both together.
        if ((q & 0xA) == 0xA) EdAssertFail("!(flags & 2 && flags & 8)", kSrc, ED_LINE(94));
        if (q & 0x8) return Pick(row.eight, q);
        if (q & 0x2) return Pick(row.two, q);
        return Pick(row.none, q);
    }
    LogPrintf(2, "There is no string to describe skill %u's type.", skill);
    return TEXT_UNKNOWN;
}

// A nonzero combo state decides first and does not fall through to the mask switch. Combo 1 with
// mask 16 is therefore logged as unknown, although mask 16 alone has a text.
u32 AttackText(u32 skill, const ConstSkillRec* s, u32 q) {
    const u32 mask = s->attackFlags, combo = s->comboState;
    // Reports a 0x2 or 0x8 qualifier the chosen text cannot express. With allowed 0x8, a q of 0xC
    // passes and a q of 0x2 is reported; 0x4 is left to Pick.
    auto expect = [&](u32 allowed) {
        if (q & 0xA & ~allowed) EdAssertFail("no qualifier on this attack text", kSrc, ED_LINE(106));
    };
    if (combo) {
        if (combo <= 3 && mask == 8) {
            expect(0);
            // Indexed by combo - 1, which the test for 1 to 3 keeps in range: combo 2 with 0x4 set
            // gives 930.
            static const Pair kCombo[3] = {{927, 928}, {929, 930}, {925, 926}};
            return Pick(kCombo[combo - 1], q);
        }
        if (combo <= 3 && mask == 185) {
            expect(0);
            return Pick(Pair{919, 920}, q);
        }
        LogPrintf(2,
                  "There is no string to describe an attack skill that provides combo state %u and has "
                  "attackCompat flags of 0x%04x. (skill %u)",
                  combo, mask, skill);
        return TEXT_UNKNOWN;
    }
    switch (mask) {
    case 1: expect(0); return Pick(Pair{913, 914}, q);
    case 2: expect(0x8); return (q & 0x8) ? Pick(Pair{64883, 71973}, q) : Pick(Pair{915, 916}, q);
    case 16: expect(0); return Pick(Pair{917, 918}, q);
    case 32: expect(0); return Pick(Pair{36630, 36631}, q);
    case 64: expect(0x2); return (q & 0x2) ? Pick(Pair{71975, 71974}, q) : Pick(Pair{36632, 36633}, q);
    case 70: expect(0); return Pick(Pair{40705, 40706}, q);
    case 128: expect(0); return Pick(Pair{921, 922}, q);
    case 185: expect(0); return Pick(Pair{919, 920}, q);
    case 255: expect(0); return Pick(Pair{911, 912}, q);
    default: break;
    }
    LogPrintf(2, "There is no string to describe an attack skill with attackCompat flags of 0x%04x. (skill %u)", mask,
              skill);
    return TEXT_UNKNOWN;
}

// The title is tested before the profession, so a skill with title 40 takes its text from there
// whatever its profession.
u32 GlobalText(u32 skill, const ConstSkillRec* s, u32 q) {
    if (q & 0xA) EdAssertFail("no qualifier on a global skill", kSrc, ED_LINE(139));
    if (s->title == 40) return Pick(Pair{73526, 73527}, q);
    if (s->profession == 2) return Pick(Pair{932, 933}, q);
    if (s->profession == 8) return Pick(Pair{934, 935}, q);
    LogPrintf(2,
              "There is no string to describe a global skill that is associated with profession %u and title %u. "
              "(skill %u)",
              s->profession, s->title, skill);
    return TEXT_UNKNOWN;
}

// ---- descriptions ----

const CodedString* Literal(const wchar* text) { return TextFormat(TEXT_LITERAL, 7u, text, 0u); }

// A value pair at the two ranks: one number, or the range; green when it grows with rank.
const CodedString* ValueText(const u32 pair[2], u32 low, u32 high) {
    // With equal ranks both results are equal, so GmSkGetDescriptionAtRank shows one number where
    // GmSkGetDescriptionRange may show two.
    const u32 a = ConstSkillScale(low, (i32)pair[0], (i32)pair[1]);
    const u32 b = ConstSkillScale(high, (i32)pair[0], (i32)pair[1]);
    const CodedString* text = a == b ? TextFormat(TEXT_NUMBER, 1u, a, 0u) : TextFormat(TEXT_RANGE, 1u, a, 2u, b, 0u);
    // Compares the raw pair, not the scaled results. A value that varies with rank thus keeps its
    // colour even when only one rank is shown or both ends come out equal.
    if (pair[0] == pair[1]) return text;
    return TextConcat(TextConcat(Literal(u"<c=#8fff8f>"), text), Literal(u"</c>"));
}

// A title takes precedence over an attribute. Without a title, a skill that has no attribute or is
// of type 8 gets the empty source text.
const CodedString* RankSource(const ConstSkillRec* s) {
    if (s->title == TITLE_NONE) {
        if (s->attribute == ATTRIBUTE_NONE || s->type == 8) return TextFromId(TEXT_NONE);
        return TextFormat(878, 10u, TextFromId(ConstAttribGetNameId(s->attribute)), 0u);
    }
    return TextFormat(97702, 10u, TextFromId(ConstTitleGet(s->title)->textId), 0u);
}

u32 Concise() { return PrGetFlag(PREF_CONCISE); }

// The current map's record; null outside a map (the skill windows also show in the
// character screens).
const ConstMissionRec* CurrentMap() {
    const u32 map = MsCliGetMapId();
    return map < CONST_MAP_COUNT ? ConstMissionGet(map) : nullptr;
}

// ---- the target of a bar skill ----

u32 Fits(u32 kind, u32 agent) { return agent && ChCliIsValidTarget(kind, agent); }

}  // namespace

// Two sources for one number: the agent's effective attribute rank when the skill has no title,
// otherwise a rank worked out from the player's title points. Anything lacking on the title path
// (title, track or maximum) gives 0.
u32 GmSkGetAttributeRank(u32 skill, u32 agent) {
    if (!skill || !agent) EdAssertFail("skill && agent", kSrc, ED_LINE(186));
    const ConstSkillRec* s = Skill(skill);
    if (s->title == TITLE_NONE) {
        if (s->attribute == ATTRIBUTE_NONE) return 0;
        const i32 value = ChCliGetAttribute(agent, s->attribute).effectiveRank;
        return value < 0 ? 0 : (u32)value;
    }
    // Title progress is kept for the player's own character only: heroes and others rank 0.
    if (ChCliHeroFindByAgent(agent) || agent != ChCliGetPlayerAgentId()) return 0;
    u32 cursor = 0, index;
    // The loop ends either on the skill's title or on 0xFFFFFFFF at the end of the list, and the
    // test after it tells the two apart.
    while ((index = ChCliTitleEnum(&cursor)) != 0xFFFFFFFF && index != s->title) {
    }
    if (index != s->title) return 0;
    const u32* title = ChCliGetTitle(index);
    u32 points = 0, flags = 0;
    if (!title || !ChCliGetTitleTrack(title[2], &points, &flags)) return 0;
    if (flags & 1) {
        LogPrintf(2, "GmSkHelpers: title track %u of skill %u counts in tenths; rank 0", title[2], skill);
        return 0;
    }
    const u32 maximum = title[6];
    if (!maximum) return 0;
    // Rank 15 is reached at half the maximum: with a maximum of 25000, 5000 points give 6 and
    // 12500 give 15, where the cap holds. The product is 64 bits wide because 32 would overflow
    // above 143165576 points.
    const u64 rank = (u64)points * 30 / maximum;
    return rank > 15 ? 15 : (u32)rank;
}

// The order decides: map bans come first, then the two sealed deck cases, and the campaign only if
// none of them has answered. An empty slot (skill 0) is allowed everywhere.
u32 GmSkIsAllowedOnMap(u32 skill) {
    if (!skill) return 1;
    const ConstSkillRec* s = Skill(skill);
    const u32 map = MsCliGetMapId();
    const ConstMissionRec* m = CurrentMap();
    // Outside a map the defaults 0, 0 and 20 are chosen so that neither of the two bans below can
    // apply.
    const u32 mapType = m ? m->values[3] : 0, mapFlags = m ? m->values[4] : 0, mapLimit = m ? m->values[13] : 20;
    if ((s->flags & (0x80000 | 0x2000000)) && (mapFlags & 0x40000)) return 0;
    if ((s->flags & 0x4) && mapType == 1 && mapLimit != 20) return 0;
    if (ConstSealedDeckIsMapB(map)) return 1;
    const u32 seed = PrGetNumber(PREF_SEALED_SEED);
    // Needs a nonzero seed as well as such a map; with seed 0 the skill is judged by its campaign
    // like on other maps.
    if (ConstSealedDeckIsMap(map) && seed) {
        u32 tested = skill;
        // A skill with flag 0x400000 is looked up in the deck under its linked skill, while its
        // profession and elite bit still come from its own record.
        if (s->linkedSkill != CONST_SKILL_NONE && (s->flags & 0x400000)) tested = s->linkedSkill;
        const u32 elite = (s->flags & 0x4) ? 1 : 0;
        if (elite && s->profession != ChCliAgentGetPrimaryProfession(ChCliGetPlayerAgentId())) return 0;
        // The deck is asked twice, for the skill's own profession and for profession 0, and either
        // hit is enough.
        return SealedDeckContains(tested, seed, s->profession, elite) || SealedDeckContains(tested, seed, 0, elite);
    }
    // Campaign 0 needs no unlocking, so the mask is not consulted for it.
    if (!s->campaign) return 1;
    const u32 mask =
        (MsCliIsAltEntry() || ChCliGetPlayerFlagBit11()) ? MsCliGetPvpCampaignMask() : MsCliGetCampaignMask();
    return (mask >> (s->campaign % 32)) & 1;
}

// Tries the targets in a fixed order: the selected agent, the player, then the secondary target.
// When none fits, the request still goes out with the selected agent, or with 0 if there is none.
u32 GmSkUseBarSlot(u32 agent, u32 slot) {
    if (!agent || agent != ChCliGetPlayerAgentId())
        EdAssertFail("agent == ChCliGetPlayerAgentId()", kSrc, ED_LINE(234));
    if (slot > 7) EdAssertFail("slot < 8", kSrc, ED_LINE(235));
    u32 skill = 0, copy = 0;
    ChCliGetSkillbarSlot(agent, slot, &skill, &copy);
    if (!skill) return 0;
    if (skill > GM_SKILL_MAX) {
        LogPrintf(2, "GmSkHelpers: the skill bar holds unknown skill %u; not used", skill);
        return 0;
    }
    const u32 held = GmIsCommand148Held();
    const u32 kind = Skill(skill)->targetKind;
    // Target kind 0 takes no target, so the selection is neither read nor changed.
    if (!kind) return ChCliUseSkill(agent, slot, 0, held);
    u32 selected = AvSelectGetTarget();
    // A selected agent that is no longer valid is treated as no selection, which also keeps it out
    // of the last call below.
    if (selected && !AvIsAgentValid(selected)) selected = 0;
    if (Fits(kind, selected)) return ChCliUseSkill(agent, slot, selected, held);
    if (Fits(kind, agent)) return ChCliUseSkill(agent, slot, agent, held);
    const u32 secondary = AvSelectGetSecondaryTarget();
    if (secondary && AvIsAgentValid(secondary) && Fits(kind, secondary)) {
        const u32 result = ChCliUseSkill(agent, slot, secondary, held);
        // The selection moves to the secondary target only on this path and after the use, whose
        // result is kept for the caller.
        AvSelectSetTarget(secondary);
        return result;
    }
    return ChCliUseSkill(agent, slot, selected, held);
}

float GmSkGetQuarterTime(u32 skill) { return Skill(skill)->quarterTime; }

u32 GmSkGetAttributeText(u32 skill) {
    const ConstSkillRec* s = Skill(skill);
    return s->attribute == ATTRIBUTE_NONE ? TEXT_NONE : ConstAttribGetNameId(s->attribute);
}

const CodedString* GmSkGetTypeTextPlain(u32 skill) { return TextFromId(GmSkGetTypeTextId(skill, 1)); }

// Two filters shape q before the type picks a table. For flags 0x6, plain leaves 0, the concise
// preference off leaves 0x4, and with it on both bits remain. So 0x4 still shows in full
// descriptions, while 0x2 and 0x8 show only in concise ones.
u32 GmSkGetTypeTextId(u32 skill, u32 plain) {
    const ConstSkillRec* s = Skill(skill);
    if (s->type == 17 || s->type == 18) return TEXT_NONE;
    // CurrentMap can be null, so it is tested before its values are read.
    if (s->type == 29 && CurrentMap() && CurrentMap()->values[0] == 5) return TEXT_NONE;
    u32 q = s->flags;
    if (plain) q &= ~0xEu;
    if (!Concise()) q &= ~0xAu;
    if (s->type == 14) return AttackText(skill, s, q);
    if (s->type == 22) return GlobalText(skill, s, q);
    return TypeTableText(skill, s, q);
}

const CodedString* GmSkGetDescriptionAtRank(u32 skill, u32 rank) {
    return GmSkBuildDescription(skill, rank, rank, Concise());
}

// The upper end is 12 for attribute skills and 15 for title skills, the latter matching the cap in
// GmSkGetAttributeRank.
const CodedString* GmSkGetDescriptionRange(u32 skill) {
    return GmSkBuildDescription(skill, 0, Skill(skill)->title == TITLE_NONE ? 12 : 15, Concise());
}

// concise chooses only between the two description texts. The type line follows the stored
// preference, because GmSkGetTypeTextId reads that itself.
const CodedString* GmSkBuildDescription(u32 skill, u32 low, u32 high, u32 concise) {
    const ConstSkillRec* s = Skill(skill);
    const CodedString* a = ValueText(s->valueA, low, high);
    const CodedString* b = ValueText(s->valueB, low, high);
    const CodedString* c = ValueText(s->valueC, low, high);
    const CodedString* source = RankSource(s);
    const CodedString* body = TextFormat(concise ? s->descConciseId : s->descId, 10u, a, 11u, b, 12u, c, 0u);
    const u32 type = GmSkGetTypeTextId(skill, 0);
    // Without a type line the parameters move up: body and source are 10 and 11 in text 877, but
    // 11 and 12 in text 876, where 10 is the type.
    if (type == TEXT_NONE) return TextFormat(877, 10u, body, 11u, source, 0u);
    return TextFormat(876, 10u, TextFromId(type), 11u, body, 12u, source, 0u);
}

// Rounds to whole quarters and splits them: 2.5 becomes 10 quarters, whole 2 and rest 2, shown as
// 2 followed by the half sign. Exactly 0 gives the empty text.
const CodedString* GmSkFormatQuarters(float value) {
    // Written as a negated comparison so that a NaN is caught as well as a negative value.
    if (!(value >= 0)) EdAssertFail("value >= 0", kSrc, ED_LINE(300));
    i32 quarters = MathRoundToInt(value * 4);
    // A small positive time must not vanish: 0.1 rounds to 0 quarters and is raised to one, shown
    // as a quarter.
    if (value > 0 && quarters == 0) quarters = 1;
    const u32 whole = (u32)quarters / 4, rest = (u32)quarters % 4;
    static const wchar* const kRest[4] = {nullptr, u"\u00BC", u"\u00BD", u"\u00BE"};
    // The first entry of kRest is null, so rest is tested before each use of the table.
    if (!whole) return rest ? Literal(kRest[rest]) : TextFromId(TEXT_NONE);
    const CodedString* number = TextFormat(TEXT_NUMBER, 1u, whole, 0u);
    return rest ? TextConcat(number, Literal(kRest[rest])) : number;
}
