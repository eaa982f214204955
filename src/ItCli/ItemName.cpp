// The item-name builder, the item-type table and the money text.
//
// A build decodes the item's modifier words group by group (a group ends at a word with bit
// 19) into lines of three description blocks and into the name's prefix and suffix. Every
// line is a coded string of text ids and parameters. The modifier words come from the game
// server: a word that names an attribute, profession, skill, kind or table entry outside its
// table writes nothing.
#include "ItCli/ItemName.h"

#include "Base/Rtl/EdError.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"

namespace {

// Turns an item's base name, flags and modifier words into coded strings for its name and
// description, and answers questions about item types and money. ItemNameBuild resets the builder,
// writes the header lines, decodes the words, writes the trailer lines and composes the name last,
// because the earlier steps decide its prefix, suffix and colour. The steps talk through the
// builder: they leave a main text and conditions waiting, and Flush moves them as one line into a
// block. The description lies in the builder's own storage, so the next build overwrites it.
const char kSrc[] = "ItemName";
const u32 NONE = CONST_TEXT_NONE;

// Bits of the builder's state, cleared by Reset at the start of each build. ItemNameBuild sets
// those that come from the request before any line is written; the later steps set the others, so
// a step sees only what earlier words have left.
enum : u32 {
    // Set by Flush once a line has used STYLE_AUTO. ComposeName then wraps a coloured name in 2367
    // instead of 2365 when no item flag picks another wrapper.
    ST_AUTO_USED = 0x1,
    // Set when word 0x24B supplies the prefix. The next damage line then takes the automatic style
    // instead of style 1, and the damage words clear the bit again.
    ST_PROFESSION_PREFIX = 0x2,
    ST_COLOURED = 0x4,
    ST_PLURAL = 0x8,
    // This bit and the next two record that an upgrade word of their kind has been met, even when
    // it wrote nothing, so a second word of the same kind adds no text.
    ST_WHOLE_UPGRADE = 0x10,
    ST_PREFIX_UPGRADE = 0x20,
    ST_SUFFIX_UPGRADE = 0x40,
    ST_NO_MODIFIERS = 0x80,
    ST_SECOND_VALUE = 0x100,
    ST_REQUIREMENT_STYLE = 0x200,
    // Belongs to the line being built: it says that a waiting condition is a requirement. Together
    // with ST_REQUIREMENT_STYLE it changes the condition's wrapper from 2366 to 2369, and Flush
    // clears it with the condition.
    ST_CONDITION_REQUIREMENT = 0x400,
    ST_FOOTER = 0x800,
    ST_HIDE_UPGRADES = 0x1000,
    ST_NAME_ORDER = 0x2000,
};

const u32 STYLE_AUTO = 2;
// Bit 19 closes a group, and the word that carries it is still part of that group. Bit 18 takes a
// word out of decoding, but its bit 19 counts all the same, because ItemNameBuild splits the
// groups without asking Skipped.
const u32 BIT_GROUP_END = 1u << 19, BIT_HIDDEN = 1u << 18;
// The values Reset stores before any word has named an attribute or profession. PROFESSION_NONE is
// also the upper limit of the profession lookups, so the start value itself yields no text.
const u32 ATTRIBUTE_NONE = 51, PROFESSION_NONE = 14;

// What an upgrade word tells the word after it.
enum UpgradeKind : u32 { KIND_NONE, KIND_WHOLE, KIND_PREFIX, KIND_SUFFIX };

// Line style -> the text that wraps a coloured line (2 resolves from the item flags).
const u32 kStyleText[9] = {2366, 2363, NONE, 2364, 2370, 2368, 2371, 65820, 71727};

struct TypeRow {
    u8 slot;
    u32 nameId;
    u32 groups;
};

// The table is filled by a constructor while the program starts. The order of such construction
// between source files is not fixed, so a static object elsewhere must not ask for item types in
// its own constructor.
struct TypeTable {
    TypeRow rows[ITEM_TYPE_COUNT];
    TypeTable() {
        // Every row first gets the empty value. Types 3, 14 and 23 are absent from the list below
        // and keep it: no slot, no name and no group.
        for (TypeRow& r : rows) r = {ITEM_SLOT_NONE, NONE, 0};
        struct Listed {
            u32 type;
            TypeRow row;
        };
        static const Listed kListed[] = {
            {0, {2, 37284, 0}},      {1, {0, NONE, 0x400}},   {2, {0, 37285, 0x1E9}},  {4, {5, 37287, 0x182}},
            {5, {0, 37288, 0x1E9}},  {6, {0, NONE, 0x400}},   {7, {2, 37289, 0x182}},  {8, {9, 37290, 0}},
            {9, {9, 37291, 0}},      {10, {9, 37292, 0}},     {11, {9, 37293, 0}},     {12, {1, 37294, 0x351}},
            {13, {6, 37295, 0x182}}, {15, {0, 37297, 0x1E9}}, {16, {4, 37308, 0x182}}, {17, {9, 37309, 0}},
            {18, {9, 37310, 0}},     {19, {3, 37311, 0x182}}, {20, {9, 37312, 0}},     {21, {9, 37313, 0}},
            {22, {0, 37314, 0x365}}, {24, {1, 37316, 0x351}}, {25, {2, NONE, 0x400}},  {26, {0, 37317, 0x1E5}},
            {27, {0, 37318, 0x1E9}}, {28, {0, 37319, 0x400}}, {29, {9, 37320, 0}},     {30, {9, 37322, 0}},
            {31, {9, 37379, 0}},     {32, {0, 37380, 0x1E9}}, {33, {9, NONE, 0}},      {34, {9, 37381, 0}},
            {35, {0, 37382, 0x1E9}}, {36, {0, 37383, 0x1E9}}, {37, {9, 37395, 0x400}}, {38, {9, 37384, 0x400}},
            {39, {9, 37403, 0x400}}, {40, {9, 37397, 0x400}}, {41, {9, 56061, 0x400}}, {42, {0, 57908, 0x400}},
            {43, {9, 69414, 0}},     {44, {7, 89031, 0x2}},   {45, {8, 89032, 0x2}},
        };
        // The type is used as an index without a check, so a type added to the list must be below
        // ITEM_TYPE_COUNT.
        for (const Listed& l : kListed) rows[l.type] = l.row;
    }
};
const TypeTable s_types;

// A type outside the table has no group bits, so each test made on the result fails for it.
u32 Groups(u32 type) { return type < ITEM_TYPE_COUNT ? s_types.rows[type].groups : 0; }

// Fixed lists and index tables of the modifier words.
const u32 kList135[] = {1, 3, 5};
const u32 kList123[] = {1, 2, 3};
const u32 kList1234[] = {1, 2, 3, 4};
const u32 kList80[] = {80, 60, 40, 20};
const u32 kAttributeTexts[] = {2094, 2096, 2100, 2102};
const u32 kRankWords[3] = {2394, 2395, 2396};
const u32 kTable263[] = {NONE, 2444};
const u32 kTable267[] = {2445};
// Index 7 holds NONE and writes nothing, just like an index past the end.
const u32 kTable25E[] = {2446, 2448, 2449, 2450, 2447, 74690, 74699, NONE, 84431, 84432};
const u32 kTable261[] = {69416, 69417, 69418, 69419, 69420};

// The attribute texts of the requirement's attribute groups 45-50.
struct AttributeGroup {
    const u32* texts;
    u32 count;
};
const u32 kGroup45[] = {2104, 2078, 2092, 2098, 2146};
const u32 kGroup46[] = {2078, 2080, 2082, 2084};
const u32 kGroup47[] = {2092, 2086, 2090, 2088};
const u32 kGroup48[] = {2098, 2094, 2096, 2100, 2102};
const u32 kGroup49[] = {2104, 2106, 2110, 2108};
const u32 kGroup50[] = {2144, 2148, 2150, 2146};
// Indexed by the attribute code minus 45, so the order must stay. Each count must match its array:
// code 48 reads entry 3, which has five texts.
const AttributeGroup kAttributeGroups[6] = {{kGroup45, 5}, {kGroup46, 4}, {kGroup47, 4},
                                            {kGroup48, 5}, {kGroup49, 4}, {kGroup50, 4}};

template <u32 N>
u32 TableAt(const u32 (&table)[N], u32 index) {
    // The size comes from the array's type, so a longer table needs no other change. Callers
    // compare with NONE alone, which covers both an index past the end and an entry that has no
    // text.
    return index < N ? table[index] : NONE;
}

// The target texts of condition ids 11, 20 and 0x271.
u32 TargetTextId(u32 code) {
    // Codes 0, 13, 17, 18 and 22 and those above 29 have no text. The callers then drop the whole
    // word, condition included.
    switch (code) {
    case 1: return 34036;
    case 2: return 931;
    case 3: return 956;
    case 4: return 948;
    case 5: return 946;
    case 6: return 950;
    case 7: return 936;
    case 8: return 940;
    case 9: return 32224;
    case 10: return 960;
    case 11: return 32222;
    case 12: return 952;
    case 14: return 911;
    case 15: return 944;
    case 16: return 942;
    case 19: return 923;
    case 20: return 938;
    case 21: return 958;
    case 23: return 32219;
    case 24: return 32220;
    case 25: return 954;
    case 26: return 38863;
    case 27: return 36382;
    case 28: return 18450;
    case 29: return 51773;
    default: return NONE;
    }
}

const CodedString* Str(u32 id) { return TextFromId(id); }

// Texts from the constant tables; null when the key lies outside its table.
const CodedString* AttributeName(u32 attribute) {
    return attribute < CONST_ATTRIB_COUNT ? Str(ConstAttribGetNameId(attribute)) : nullptr;
}
const CodedString* ProfessionText(u32 profession) {
    return profession < PROFESSION_NONE ? Str(ConstCharGetProfessionTextId(profession)) : nullptr;
}
const CodedString* KindName(u32 kind) { return kind < 12 ? Str(ConstCharGetKindNameId(kind)) : nullptr; }
const CodedString* TypeName(u32 code) { return code < 9 ? Str(ConstCharGetTypeNameId(code)) : nullptr; }
const ConstSkillRec* Skill(u32 skill) { return skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr; }
const CodedString* SkillName(u32 skill) {
    const ConstSkillRec* s = Skill(skill);
    return s ? Str(s->nameId) : nullptr;
}

// ---- the builder's steps ----

typedef ItemNameBuilder B;

bool Has(const TextArray& a) { return a.count != 0; }

// Item flag 0x10 without 0x10000000 locks the name: upgrade words still write their description
// lines, but no prefix or suffix is taken from them.
bool NameMayChange(const B* b) { return !((b->itemFlags & 0x10) && !(b->itemFlags & 0x10000000)); }

u32 AutoStyle(u32 itemFlags) {
    // The first matching flag decides, so 0x10 outranks the others: with 0x10000000 it gives style
    // 7 and wrapper 65820, alone it gives style 6 and 2371. No branch returns STYLE_AUTO, which
    // Flush relies on for its assertion.
    if (itemFlags & 0x10) return (itemFlags & 0x10000000) ? 7 : 6;
    if (itemFlags & 0x400000) return 4;
    if (itemFlags & 0x20000) return 5;
    return 3;
}

// Appends to the current line's main text and sets where the line goes.
template <class... A>
void Main(B* b, u32 block, u32 style, u32 id, A... params) {
    // A second call before the next Flush extends the same line, and its block and style replace
    // those of the first call. The closing 0 ends the parameter list, so it must stay last.
    TextAppendFormat(&b->main, id, params..., 0u);
    b->block = block;
    b->style = style;
}

// F(label, v): the label as string 1, the number as number 1.
void Labelled(B* b, u32 block, u32 style, u32 f, const CodedString* label, u32 v) {
    Main(b, block, style, f, (u32)TEXT_PARAM_CODED1, label, (u32)TEXT_PARAM_NUM1, v);
}
void Labelled(B* b, u32 block, u32 style, u32 f, u32 label, u32 v) { Labelled(b, block, style, f, Str(label), v); }
// F/G(label, s): F for s >= 0, G with -s otherwise.
void Signed(B* b, u32 block, u32 style, u32 f, u32 g, u32 label, i32 s) {
    if (s >= 0) Labelled(b, block, style, f, label, (u32)s);
    else Labelled(b, block, style, g, label, (u32)-s);
}

void Condition(B* b, const CodedString* c) {
    // Conditions gather apart from the main text, so a word may add one before or after its Main
    // call. Text 2475 stands between two of them.
    if (Has(b->condition)) TextAppendId(&b->condition, 2475);
    TextAppendString(&b->condition, c);
}
void ConditionId(B* b, u32 id) { Condition(b, Str(id)); }

void Flush(B* b) {
    // With no main text nothing is cleared either: conditions that are waiting stay and attach to
    // the next line that has text. A group may therefore hold only a condition for the group after
    // it.
    if (!Has(b->main)) return;
    TextArray* block = &b->blocks[b->block];
    // Text 2 separates the lines of a block, so it is left out before the first one.
    if (Has(*block)) TextAppendId(block, 2);
    u32 style = b->style;
    if (style == STYLE_AUTO) {
        style = AutoStyle(b->itemFlags);
        b->state |= ST_AUTO_USED;
    }
    // STYLE_AUTO has been resolved by now; its own entry in the table is NONE and would fail here,
    // as would a style above 8.
    ED_ASSERT(style <= 8 && kStyleText[style] != NONE, kSrc, __LINE__);
    if (b->state & ST_COLOURED)
        TextAppendString(block, TextFormat(kStyleText[style], (u32)TEXT_PARAM_CODED1, b->main.data, 0u));
    else TextAppendString(block, b->main.data);
    if (Has(b->condition)) {
        const CodedString* c = TextFormat(2472, (u32)TEXT_PARAM_CODED1, b->condition.data, 0u);
        if (b->state & ST_COLOURED) {
            u32 both = ST_REQUIREMENT_STYLE | ST_CONDITION_REQUIREMENT;
            c = TextFormat((b->state & both) == both ? 2369 : 2366, (u32)TEXT_PARAM_CODED1, c, 0u);
        }
        TextAppendString(block, c);
        b->state &= ~(u32)ST_CONDITION_REQUIREMENT;
        b->condition.count = 0;
    }
    // Only the counts return to 0, here and for the condition; the storage stays for the next
    // line.
    b->main.count = 0;
}

// A one-line step: the line written and flushed at once.
template <class... A>
void Line(B* b, u32 block, u32 style, u32 id, A... params) {
    Main(b, block, style, id, params...);
    Flush(b);
}

void AddRequirement(B* b) {
    // The attribute and level are those AddHeaderLines read from word 0x279. When the attribute
    // has no name, the caller's line simply stands without a requirement.
    const CodedString* name = AttributeName(b->requirementAttribute);
    if (!name) return;
    Condition(b, TextFormat(2473, (u32)TEXT_PARAM_CODED1, name, (u32)TEXT_PARAM_NUM1, b->requirementLevel, 0u));
    b->state |= ST_CONDITION_REQUIREMENT;
}

// The damage range of a weapon, without its condition.
void DamageMain(B* b, u32 low, u32 high) {
    // A valid profession adds its text as string 2 and uses 2441; otherwise 2440 shows the two
    // numbers alone. The profession comes from an earlier 0x24B word, so that word has to stand
    // before the damage word.
    if (const CodedString* p = ProfessionText(b->profession))
        Main(b, 0, (b->state & ST_PROFESSION_PREFIX) ? STYLE_AUTO : 1, 2441, (u32)TEXT_PARAM_CODED1, Str(2382),
             (u32)TEXT_PARAM_CODED1 + 1, p, (u32)TEXT_PARAM_NUM1, low, (u32)TEXT_PARAM_NUM1 + 1, high);
    else
        Main(b, 0, 1, 2440, (u32)TEXT_PARAM_CODED1, Str(2382), (u32)TEXT_PARAM_NUM1, low, (u32)TEXT_PARAM_NUM1 + 1,
             high);
}

void AddDamageLine(B* b, u32 low, u32 high, u32 attributeText) {
    // Each call writes a complete line, because one attribute group can ask for several damage
    // lines that differ only in the attribute of the condition.
    DamageMain(b, low, high);
    Condition(
        b, TextFormat(2473, (u32)TEXT_PARAM_CODED1, Str(attributeText), (u32)TEXT_PARAM_NUM1, b->requirementLevel, 0u));
    b->state |= ST_CONDITION_REQUIREMENT;
    Flush(b);
}

void SetSuffix(B* b, const CodedString* text) {
    // The first suffix wins: once one is set, or when the name is locked, later texts are ignored.
    if (NameMayChange(b) && !Has(b->suffix)) TextFormatTo(&b->suffix, 8, (u32)TEXT_PARAM_CODED1, text, 0u);
}

void AddSkillLine(B* b, u32 skill, u32 rank, UpgradeKind kind) {
    const ConstSkillRec* s = Skill(skill);
    if (!s) return;
    if (kind == KIND_SUFFIX) {
        const CodedString* x = Str(s->nameId);
        // Only ranks 1 to 3 have a word, at index rank - 1. With another rank the suffix is the
        // skill's name alone.
        if (rank >= 1 && rank <= 3)
            x = TextFormat(2443, (u32)TEXT_PARAM_CODED1, x, (u32)TEXT_PARAM_CODED1 + 1, Str(kRankWords[rank - 1]), 0u);
        SetSuffix(b, x);
    }
    if (s->flags & 0x10000) Condition(b, TextFormat(8, (u32)TEXT_PARAM_CODED1, Str(2481), 0u));
    else if (s->flags & 0x20000) Condition(b, TextFormat(8, (u32)TEXT_PARAM_CODED1, Str(2482), 0u));
    // Ranks the server could send beyond any skill's use are read as the last sensible one,
    // so the scaled value stays within the rounding's range.
    u32 r = rank == 0 ? 1 : rank > 64 ? 64 : rank;
    // Ranks 1, 2 and 3 give levels 0, 8 and 15, since the division drops the half; the highest
    // rank accepted, 64, gives 473.
    u32 level = ((r - 1) * 15 + 1) / 2;
    i64 low = (i32)s->values[0], high = (i32)s->values[1];
    // Worked out in 64 bits because the difference of two 32-bit values can overflow. With values
    // 10 and 40 at level 8 the spread is 30 * 8 / 15 = 16. A spread beyond two million writes no
    // line and never reaches ConstSkillScale.
    i64 spread = (high - low) * (i64)level / 15;
    if (spread > 2000000 || spread < -2000000) return;
    u32 v = ConstSkillScale(level, (i32)low, (i32)high);
    Line(b, 1, STYLE_AUTO, 8, (u32)TEXT_PARAM_CODED1, TextFormat(s->descId, (u32)TEXT_PARAM_NUM1, v, 0u));
}

// F(label, v) scaled by the item type: one line, or three with their conditions.
void AddScaledLines(B* b, u32 f, const CodedString* label, u32 v) {
    // The types named here get one line that waits for the end of the group. Any other type gets
    // three lines, each flushed at once so that it keeps its own condition. A v of 5 shows 15 on
    // type 7, 10 on type 19, and 15, 10 and 5 on an unlisted type.
    switch (b->type) {
    case 4:
    case 13:
    case 16: Labelled(b, 1, STYLE_AUTO, f, label, v); break;
    case 7: Labelled(b, 1, STYLE_AUTO, f, label, 3 * v); break;
    case 19: Labelled(b, 1, STYLE_AUTO, f, label, 2 * v); break;
    default: {
        const u32 factors[3] = {3, 2, 1};
        const u32 conditions[3] = {51815, 51816, 51817};
        for (u32 k = 0; k < 3; k++) {
            ConditionId(b, conditions[k]);
            Labelled(b, 1, STYLE_AUTO, f, label, factors[k] * v);
            Flush(b);
        }
    }
    }
}

// One line 2436(2372, v) per entry of a fixed list, each with the entry's condition.
template <u32 N, class C>
void AddListLines(B* b, const u32 (&entries)[N], u32 v, C condition) {
    // Each entry needs its own Flush, or the lines would run together. A condition that was
    // already waiting joins the first line only, because Flush empties the list.
    for (u32 n : entries) {
        Condition(b, condition(n));
        Labelled(b, 1, STYLE_AUTO, 2436, 2372, v);
        Flush(b);
    }
}

// Both top bits set, as in 0xC0000000, or bit 18 alone is enough to pass a word over.
bool Skipped(u32 word) { return (word >> 30) == 3 || (word & BIT_HIDDEN); }

// A later word of the whole list with that id (words the builder skips do not count).
const u32* LaterWord(const B* b, u32 index, u32 id) {
    // The search does not stop at the end of the group. Callers use it to let the last word of an
    // id win, or to learn that a companion word is still to come.
    for (u32 k = index + 1; k < b->wordCount; k++)
        if (!Skipped(b->words[k]) && ItemModifierId(b->words[k]) == id) return &b->words[k];
    return nullptr;
}

// Upgrade words (ids 7 and 0x253).
UpgradeKind ApplyUpgrade(B* b, u32 word) {
    // Bits 1 to 16 hold the upgrade's index; bit 17 marks a whole upgrade, and otherwise bit 0
    // tells suffix from prefix. Low bits 0xB mean index 5 as a suffix, low bits 0xA index 5 as a
    // prefix.
    u32 u = (word >> 1) & 0xFFFF;
    // An index past the table counts as an upgrade without text. Its kind is still reported, so
    // the word after it can supply the missing prefix or suffix.
    u32 t = u < 549 ? ConstItemGetValueA(u) : NONE;
    bool apply = t != NONE && NameMayChange(b);
    if (word & 0x20000) {
        if (!(b->state & ST_WHOLE_UPGRADE)) {
            // Type 8 gets no line here, because ComposeName builds the whole name from this text.
            // Other types show it as a description line and keep their base name.
            b->upgradeText = t;
            if (b->type != 8 && t != NONE) Line(b, 1, STYLE_AUTO, 56261, (u32)TEXT_PARAM_CODED1, Str(t));
        }
        b->state |= ST_WHOLE_UPGRADE;
        return KIND_WHOLE;
    }
    if (word & 1) {
        if (!(b->state & ST_SUFFIX_UPGRADE) && apply && !Has(b->suffix)) TextSetId(&b->suffix, t);
        b->state |= ST_SUFFIX_UPGRADE;
        return KIND_SUFFIX;
    }
    if (!(b->state & ST_PREFIX_UPGRADE) && apply && !Has(b->prefix)) TextSetId(&b->prefix, t);
    b->state |= ST_PREFIX_UPGRADE;
    return KIND_PREFIX;
}

// Ids 1-20: condition words (6 outside class 2 writes a line).
void DecodeCondition(B* b, u32 id, u32 word) {
    u32 mid = ItemModifierMid(word), lo = ItemModifierLow(word);
    switch (id) {
    case 1:
    case 14:
        if (const CodedString* a = AttributeName(mid)) {
            Condition(b, TextFormat(id == 1 ? 2473 : 2483, (u32)TEXT_PARAM_CODED1, a, (u32)TEXT_PARAM_NUM1, lo, 0u));
            b->state |= ST_CONDITION_REQUIREMENT;
        }
        break;
    case 3: ConditionId(b, 2477); break;
    case 4: ConditionId(b, 2480); break;
    case 5:
        // A value outside the professions still makes a condition, with text 3 in the profession's
        // place.
        Condition(b,
                  TextFormat(2476, (u32)TEXT_PARAM_CODED1, mid < PROFESSION_NONE ? ProfessionText(mid) : Str(3), 0u));
        break;
    case 6:
        // The same id serves two ends: in class 2 it limits the line of its group, in another
        // class it is a line of its own in the last block.
        if ((word >> 30) == 2) {
            Condition(b, TextFormat(2473, (u32)TEXT_PARAM_CODED1, Str(2390), (u32)TEXT_PARAM_NUM1, mid, 0u));
            b->state |= ST_CONDITION_REQUIREMENT;
        } else {
            Labelled(b, 2, 0, 2474, 2389, mid);
        }
        break;
    case 8:
        if (const CodedString* k = KindName(mid)) {
            Condition(b, TextFormat(2479, (u32)TEXT_PARAM_CODED1, k, 0u));
            // Kept for a 0x222 or 0x224 word that may name the suffix after this kind. Words 0x243
            // and 0x258 store into the same field, so the latest of them counts.
            b->storedNumber = mid;
        }
        break;
    case 9: ConditionId(b, 2484); break;
    case 10: ConditionId(b, 2496); break;
    case 11:
    case 20:
        if (u32 t = TargetTextId(mid); t != NONE) {
            Condition(b, TextFormat(id == 11 ? 52124 : 52125, (u32)TEXT_PARAM_CODED1, Str(t), 0u));
            b->state |= ST_CONDITION_REQUIREMENT;
        }
        break;
    case 12: ConditionId(b, 2489); break;
    case 13: ConditionId(b, 2495); break;
    case 15: Condition(b, TextFormat(27726, (u32)TEXT_PARAM_NUM1, mid, 0u)); break;
    case 16: Condition(b, TextFormat(31874, (u32)TEXT_PARAM_NUM1, mid, 0u)); break;
    case 17: ConditionId(b, 2490); break;
    case 18: ConditionId(b, 52062); break;
    case 19: ConditionId(b, 52064); break;
    default: break;  // 2 adds nothing
    }
}

// The condition 2439(2376, n).
void Condition2439(B* b, u32 n) {
    Condition(b, TextFormat(2439, (u32)TEXT_PARAM_CODED1, Str(2376), (u32)TEXT_PARAM_NUM1, n, 0u));
}
// The condition 2491(2386, n).
void Condition2491(B* b, u32 n) {
    Condition(b, TextFormat(2491, (u32)TEXT_PARAM_CODED1, Str(2386), (u32)TEXT_PARAM_NUM1, n, 0u));
}

// Reads a 10-bit field as two's complement: 5 stays 5, 1019 becomes -5 and 512 becomes -512.
i32 SignedMid(u32 mid) { return mid >= 512 ? (i32)mid - 1024 : (i32)mid; }

// One word of a group. kind is what the word before reported; *report what this one does.
void DecodeWord(B* b, u32 index, u32 groupStart, UpgradeKind kind, UpgradeKind* report, bool* skipNext) {
    u32 word = b->words[index];
    u32 id = ItemModifierId(word);
    u32 mid = ItemModifierMid(word), lo = ItemModifierLow(word), lng = ItemModifierLong(word);
    i32 smid = SignedMid(mid);
    const u32 A = STYLE_AUTO;
    if (id == 7 || id == 0x253) {
        // The word after a hidden upgrade is dropped with it, and no kind is reported.
        if (b->state & ST_HIDE_UPGRADES) *skipNext = true;
        else *report = ApplyUpgrade(b, word);
        return;
    }
    if (id >= 1 && id <= 20) {
        DecodeCondition(b, id, word);
        return;
    }
    switch (id) {
    case 0x201:
    case 0x202:
        ConditionId(b, id == 0x201 ? 2484 : 2485);
        Labelled(b, 1, A, 2430, 2372, lo);
        break;
    // The word holds what remains of a hundred: a mid of 85 shows 15.
    case 0x203: Labelled(b, 1, A, 2431, 2374, 100 - mid); break;
    case 0x204: Labelled(b, 1, A, 2431, 2375, 100 - mid); break;
    case 0x205: Labelled(b, 1, A, 2431, 2379, lo); break;
    case 0x206: Labelled(b, 1, A, 2431, 2380, lo); break;
    case 0x207:
        Condition2439(b, mid);
        Labelled(b, 1, A, 2430, 56143, lo);
        break;
    case 0x208:
    case 0x209:
    case 0x20A:
        ConditionId(b, id == 0x208 ? 2487 : id == 0x209 ? 2488 : 2490);
        Labelled(b, 1, A, 2430, 56143, lo);
        break;
    case 0x20B: Labelled(b, 1, A, 2430, 2383, lo); break;
    case 0x20C: Labelled(b, 1, A, 2430, 2385, lo); break;
    case 0x20D: Labelled(b, 1, A, 2430, 2386, lo); break;
    case 0x20E: Labelled(b, 1, A, 2430, 2387, lo); break;
    case 0x20F: Signed(b, 1, A, 2436, 2430, 2372, smid); break;
    case 0x210: Labelled(b, 1, A, 2436, 2372, lo); break;
    case 0x211:
        // The name is looked up before the condition is added. Otherwise a word that writes no
        // main text would leave its condition behind for the next line. Words 0x214, 0x21E, 0x221,
        // 0x239 and 0x242 keep the same order.
        if (const CodedString* p = ProfessionText(mid)) {
            Condition(b, TextFormat(2476, (u32)TEXT_PARAM_CODED1, p, 0u));
            Labelled(b, 1, A, 2436, 2372, lo);
        }
        break;
    case 0x212:
    case 0x213:
        ConditionId(b, 2477);
        Labelled(b, 1, A, 2436, 2372, lo);
        break;
    case 0x214:
        if (const CodedString* k = KindName(mid)) {
            Condition(b, TextFormat(2479, (u32)TEXT_PARAM_CODED1, k, 0u));
            Labelled(b, 1, A, 2436, 2372, lo);
        }
        break;
    case 0x215:
    case 0x216:
        ConditionId(b, 2480);
        Labelled(b, 1, A, 2436, 2372, lo);
        break;
    case 0x217:
    case 0x218:
    case 0x219:
    case 0x21C:
        ConditionId(b, id == 0x217 ? 2484 : id == 0x218 ? 2485 : id == 0x219 ? 2487 : 2488);
        Labelled(b, 1, A, 2436, 2372, lo);
        break;
    case 0x21A:
    case 0x21B:
        if (id == 0x21A) ConditionId(b, 2492);
        else Condition2491(b, mid);
        Labelled(b, 1, A, 2436, 2372, lo);
        break;
    case 0x21D: Labelled(b, 1, A, 2437, 2374, mid); break;
    case 0x21E:
    case 0x21F:
        if (const CodedString* a = AttributeName(mid)) {
            ConditionId(b, id == 0x21E ? 2482 : 2481);
            Labelled(b, 1, A, 2436, a, lo);
            // The attribute with its value names the item.
            if (kind == KIND_SUFFIX)
                SetSuffix(b, TextFormat(2436, (u32)TEXT_PARAM_CODED1, a, (u32)TEXT_PARAM_NUM1, lo, 0u));
        }
        break;
    case 0x220:
    case 0x221:
        if (id == 0x221 && !AttributeName(lo)) break;
        Condition2439(b, mid);
        if (id == 0x220) Main(b, 1, A, 2432, (u32)TEXT_PARAM_CODED1, Str(2375));
        else Main(b, 1, A, 2433, (u32)TEXT_PARAM_CODED1, Str(2375), (u32)TEXT_PARAM_CODED1 + 1, AttributeName(lo));
        break;
    case 0x222:
    case 0x224:
        if (id == 0x222) Signed(b, 1, A, 2436, 2430, 2382, smid);
        else Signed(b, 1, A, 2437, 2431, 2382, smid);
        // Names the suffix after the kind when three words stand in a row: id 8, the suffix
        // upgrade, then this word. The distance from groupStart keeps the look back inside the
        // group, and a suffix the upgrade itself supplied is kept.
        if (kind == KIND_SUFFIX && index - groupStart >= 2 && ItemModifierId(b->words[index - 2]) == 8 &&
            b->storedNumber < 12 && NameMayChange(b) && !Has(b->suffix))
            TextSetId(&b->suffix, ConstCharGetKindSuffixId(b->storedNumber));
        break;
    case 0x223: Labelled(b, 1, A, 2437, 2380, lo); break;
    case 0x225:
    case 0x226:
    case 0x229:
    case 0x22A:
        ConditionId(b, id == 0x225 ? 2478 : id == 0x226 ? 2487 : id == 0x229 ? 2488 : 2490);
        Labelled(b, 1, A, 2437, 2380, lo);
        break;
    case 0x227:
    case 0x228:
        if (id == 0x227) ConditionId(b, 2492);
        else Condition2491(b, mid);
        Labelled(b, 1, A, 2437, 2380, lo);
        break;
    case 0x22B: Main(b, 1, A, 2466, (u32)TEXT_PARAM_NUM1, lo); break;
    case 0x22C:
        // When the list holds several of these words, in whatever group, only the last writes a
        // line; 0x23C and 0x248 do the same.
        if (!LaterWord(b, index, 0x22C)) Signed(b, 0, 1, 2436, 2430, 2071, smid);
        break;
    case 0x22D: Labelled(b, 1, A, 2436, 2383, lo); break;
    case 0x22E: Signed(b, 1, A, 2436, 2430, 2072, smid); break;
    case 0x22F:
    case 0x232:
        ConditionId(b, id == 0x22F ? 2487 : 2488);
        Labelled(b, 1, A, 2436, 2383, lo);
        break;
    case 0x230:
    case 0x231:
        if (id == 0x230) ConditionId(b, 2492);
        else Condition2491(b, mid);
        Labelled(b, 1, A, 2436, 2383, lo);
        break;
    case 0x233: Signed(b, 1, A, 2436, 2430, 2069, smid); break;
    case 0x234: Labelled(b, 1, A, 2436, 2386, mid); break;
    case 0x235: Signed(b, 1, A, 2436, 2430, 2070, smid); break;
    case 0x236:
    case 0x237:
    case 0x238:
        ConditionId(b, id == 0x236 ? 2487 : id == 0x237 ? 2488 : 2490);
        Labelled(b, 1, A, 2436, 2386, mid);
        break;
    case 0x239:
        if (const CodedString* a = AttributeName(lo)) {
            Condition2439(b, mid);
            Main(b, 1, A, 2433, (u32)TEXT_PARAM_CODED1, Str(2392), (u32)TEXT_PARAM_CODED1 + 1, a);
        }
        break;
    case 0x23A:
        Condition2439(b, mid);
        if (lo == 1) Main(b, 0, 1, 2432, (u32)TEXT_PARAM_CODED1, Str(2392));
        else Main(b, 1, A, 2432, (u32)TEXT_PARAM_CODED1, Str(2392));
        break;
    case 0x23B:
        Condition2439(b, lo);
        Main(b, 1, A, 2465);
        break;
    case 0x23C:
        if (!LaterWord(b, index, 0x23C)) Labelled(b, 0, 1, 2438, 2372, mid);
        break;
    case 0x23D:
        // With a quality the range shrinks to one number, moving from lo at 0 to mid at 20: lo 8,
        // mid 16 and quality 10 give 8 + 10 * 8 / 20 = 12. The signed 64-bit step also allows a
        // mid below lo. Quality 0 shows both ends.
        if (b->quality) Labelled(b, 0, 1, 2438, 2372, (u32)((i64)lo + (i64)b->quality * ((i64)mid - (i64)lo) / 20));
        else
            Main(b, 0, 1, 2440, (u32)TEXT_PARAM_CODED1, Str(2372), (u32)TEXT_PARAM_NUM1, lo, (u32)TEXT_PARAM_NUM1 + 1,
                 mid);
        ConditionId(b, 51163);
        break;
    case 0x23E: Labelled(b, 1, A, 2437, 2373, lo); break;
    case 0x23F:
        Condition2439(b, mid);
        Labelled(b, 1, A, 2437, 2373, lo);
        break;
    case 0x241:
        if (const CodedString* a = AttributeName(mid)) {
            Condition(b, TextFormat(2497, (u32)TEXT_PARAM_NUM1, lo, 0u));
            Labelled(b, 1, A, 2436, a, 1);
            if (kind == KIND_SUFFIX && NameMayChange(b) && !Has(b->suffix))
                TextSetId(&b->suffix, ConstAttribGetNameId(mid));
        }
        break;
    case 0x242: {
        const CodedString* skill = SkillName(lng);
        // The attribute and the amount come from a 0x243 word, which writes nothing itself and so
        // has to stand before this one.
        const CodedString* a = AttributeName(b->storedAttribute);
        if (!skill || !a) break;
        Condition(b, TextFormat(2494, (u32)TEXT_PARAM_CODED1, skill, 0u));
        Labelled(b, 1, A, 2436, a, b->storedNumber);
        if (kind == KIND_SUFFIX) SetSuffix(b, skill);
        break;
    }
    case 0x243:
        b->storedNumber = lo;
        b->storedAttribute = mid;
        break;
    case 0x244: Main(b, 0, 1, 2464, (u32)TEXT_PARAM_NUM1, mid); break;
    case 0x245: Labelled(b, 1, 0, 2438, 2377, lng); break;
    case 0x246:
    case 0x247:
        if (const CodedString* skill = SkillName(lng)) {
            ConditionId(b, 2481);
            Main(b, 1, A, id == 0x246 ? 2468 : 2471, (u32)TEXT_PARAM_CODED1, skill);
        }
        break;
    case 0x248:
        if (!LaterWord(b, index, 0x248)) {
            DamageMain(b, lo, mid);
            b->state &= ~(u32)ST_PROFESSION_PREFIX;
        }
        break;
    case 0x249:
        // Only the part above a hundred is shown: 115 gives 15, and 100 or less gives no line.
        if (mid > 100) Labelled(b, 1, 1, 2437, 2380, mid - 100);
        break;
    case 0x24B:
        // Stored even when it is outside the professions; DamageMain then finds no text for it and
        // writes the plain range.
        b->profession = mid;
        // The profession supplies the prefix only directly after a prefix upgrade that had no text
        // of its own, since a filled prefix is kept.
        if (kind == KIND_PREFIX && mid < PROFESSION_NONE && NameMayChange(b) && !Has(b->prefix)) {
            TextSetId(&b->prefix, ConstCharGetProfessionPrefixId(mid));
            b->state |= ST_PROFESSION_PREFIX;
        }
        if (b->type == 8)
            if (const CodedString* p = ProfessionText(mid))
                Main(b, 1, A, 2443, (u32)TEXT_PARAM_CODED1, Str(2380), (u32)TEXT_PARAM_CODED1 + 1, p);
        break;
    case 0x24D:
        // Values 1 to 13 set the suffix, and only 1 also writes a line. ST_NAME_ORDER makes
        // ComposeName take the second text of each suffix pair, for example 2354 instead of 2353.
        if (mid != 0 && mid < 14) {
            const CodedString* t = Str(ConstItemGetTextId(mid));
            if (mid == 1) Main(b, 0, 1, 2442, (u32)TEXT_PARAM_CODED1, Str(2378), (u32)TEXT_PARAM_CODED1 + 1, t);
            SetSuffix(b, t);
            b->state |= ST_NAME_ORDER;
        }
        break;
    case 0x251: Labelled(b, 1, A, 2438, 2384, lo); break;
    case 0x252: Labelled(b, 1, A, 2438, 2388, mid); break;
    case 0x254: Labelled(b, 1, A, 2439, 2391, lo); break;
    case 0x258:
        // The skill and its rank can come in two words. If a 0x259 is still to come, the skill is
        // only stored and that word writes the line with rank lng + 1; without one, the line is
        // written here at rank 1.
        if (LaterWord(b, index, 0x259)) b->storedNumber = lng;
        else AddSkillLine(b, lng, 1, kind);
        break;
    case 0x259: AddSkillLine(b, b->storedNumber, lng + 1, kind); break;
    case 0x25A:
        Condition2439(b, lo);
        Main(b, 1, A, 2467);
        break;
    case 0x25B: {
        // The range is tested here because ItemTypeGetNameId asserts on a type outside the table,
        // and this one comes from the server.
        u32 t = mid < ITEM_TYPE_COUNT ? ItemTypeGetNameId(mid) : NONE;
        if (t == NONE) break;
        const CodedString* s = Str(t);
        if (b->type == 8 && (b->itemFlags & 0x4000000)) s = TextFormat(56363, (u32)TEXT_PARAM_CODED1, s, 0u);
        Main(b, 2, 0, 37404, (u32)TEXT_PARAM_CODED1, s);
        break;
    }
    case 0x25E:
        // Written only when the request asks for the footer.
        if (b->state & ST_FOOTER)
            if (u32 t = TableAt(kTable25E, mid); t != NONE) Main(b, 2, 0, t);
        break;
    case 0x25F: Main(b, 1, A, 2470); break;
    case 0x260: Main(b, 1, A, 2469); break;
    case 0x261:
        if (b->type == 5)
            if (u32 t = TableAt(kTable261, mid); t != NONE) Main(b, 2, 0, 69415, (u32)TEXT_PARAM_CODED1, Str(t));
        break;
    case 0x262: Main(b, 1, 1, 2505); break;
    case 0x263:
        if (u32 t = TableAt(kTable263, mid); t != NONE) Main(b, 2, 0, t);
        break;
    case 0x265: Signed(b, 1, A, 2436, 2430, 2071, smid); break;
    case 0x267:
        if (u32 t = TableAt(kTable267, lo); t != NONE) Main(b, 2, 1, t, (u32)TEXT_PARAM_NUM1, mid);
        break;
    case 0x26B: Signed(b, 1, A, 2436, 2430, 56143, smid); break;
    case 0x26C: AddScaledLines(b, 2436, Str(2383), lo); break;
    case 0x26D: AddScaledLines(b, 2436, Str(2386), mid); break;
    case 0x26E:
        AddListLines(b, kList135, mid, [](u32 n) { return TextFormat(27726, (u32)TEXT_PARAM_NUM1, n, 0u); });
        break;
    case 0x26F:
        AddListLines(b, kList123, mid, [](u32 n) { return TextFormat(31874, (u32)TEXT_PARAM_NUM1, n, 0u); });
        break;
    case 0x270:
        AddListLines(b, kAttributeTexts, mid, [lo](u32 t) {
            return TextFormat(2473, (u32)TEXT_PARAM_CODED1, Str(t), (u32)TEXT_PARAM_NUM1, lo, 0u);
        });
        break;
    case 0x271:
        // lo chooses the target named in the condition, and mid is the amount on all four lines,
        // whose conditions count from 1 to 4.
        if (u32 t = TargetTextId(lo); t != NONE)
            AddListLines(b, kList1234, mid, [t](u32 n) {
                return TextFormat(52126, (u32)TEXT_PARAM_CODED1, Str(t), (u32)TEXT_PARAM_NUM1, n, 0u);
            });
        break;
    case 0x272:
        AddListLines(b, kList135, mid, [](u32 n) { return TextFormat(52063, (u32)TEXT_PARAM_NUM1, n, 0u); });
        break;
    case 0x273:
        AddListLines(b, kList80, mid, [](u32 n) {
            return TextFormat(2491, (u32)TEXT_PARAM_CODED1, Str(2386), (u32)TEXT_PARAM_NUM1, n, 0u);
        });
        break;
    case 0x274:
        ConditionId(b, 53730);
        Labelled(b, 1, A, 2436, 2372, mid);
        break;
    case 0x275:
    case 0x286:
        if (const CodedString* p = ProfessionText(lo)) AddScaledLines(b, 53729, p, mid);
        break;
    case 0x277: {
        const CodedString* first = TypeName(lo);
        const CodedString* second = TypeName(mid);
        if (!first || !second) break;  // 9 on either side, or beyond the table
        ConditionId(b, 2482);
        Line(b, 1, A, 2471, (u32)TEXT_PARAM_CODED1, first);
        ConditionId(b, 2482);
        Line(b, 1, A, 2471, (u32)TEXT_PARAM_CODED1, second);
        break;
    }
    case 0x278:
        if (lng < 354) Main(b, 2, 0, ConstItemGetValueB(lng));
        break;
    case 0x27A: {
        u32 r = b->requirementAttribute;
        // Codes 45 to 50 stand for a group of attributes and write one damage line for each
        // member: code 46 uses entry 1 and writes four. Any other valid attribute writes a single
        // line.
        if (r >= 45 && r <= 50) {
            const AttributeGroup& g = kAttributeGroups[r - 45];
            for (u32 k = 0; k < g.count; k++) AddDamageLine(b, lo, mid, g.texts[k]);
        } else if (r < CONST_ATTRIB_COUNT) {
            AddDamageLine(b, lo, mid, ConstAttribGetNameId(r));
        }
        b->state &= ~(u32)ST_PROFESSION_PREFIX;
        break;
    }
    case 0x27B:
        Labelled(b, 0, 1, 2438, 2372, mid);
        AddRequirement(b);
        break;
    case 0x27C:
        // Only code 45 is spread over its group here, giving five lines with the same amount. Each
        // is flushed inside the loop so that the amounts do not run together on one line.
        if (b->requirementAttribute == 45) {
            const AttributeGroup& g = kAttributeGroups[0];
            for (u32 k = 0; k < g.count; k++) {
                Signed(b, 0, 1, 2436, 2430, 2071, smid);
                Condition(b, TextFormat(2473, (u32)TEXT_PARAM_CODED1, Str(g.texts[k]), (u32)TEXT_PARAM_NUM1,
                                        b->requirementLevel, 0u));
                Flush(b);
            }
        } else {
            Signed(b, 0, 1, 2436, 2430, 2071, smid);
            AddRequirement(b);
        }
        break;
    case 0x27D:
        Signed(b, 0, 1, 2436, 2430, 2069, smid);
        AddRequirement(b);
        break;
    // The low 16 bits are the skill and bits 16 and 17 the rank less one: low bits 0x2012C mean
    // skill 300 at rank 3.
    case 0x27E: AddSkillLine(b, word & 0xFFFF, ((word >> 16) & 3) + 1, kind); break;
    case 0x27F: Labelled(b, 1, A, 2430, 56143, mid); break;
    case 0x280:
    case 0x282: {
        u32 label = id == 0x280 ? 2375 : 2392;
        Condition2439(b, mid);
        // Without a named requirement attribute the line falls back to 56260, which takes the
        // label alone.
        if (const CodedString* a = AttributeName(b->requirementAttribute))
            Main(b, 1, A, 2433, (u32)TEXT_PARAM_CODED1, Str(label), (u32)TEXT_PARAM_CODED1 + 1, a);
        else Main(b, 1, A, 56260, (u32)TEXT_PARAM_CODED1, Str(label));
        break;
    }
    case 0x281:
        Signed(b, 1, A, 2436, 2430, 2372, smid);
        AddRequirement(b);
        break;
    case 0x283: {
        const CodedString* a = AttributeName(b->requirementAttribute);
        Condition2439(b, mid);
        Labelled(b, 1, A, 2436, a ? a : Str(56454), 1);
        break;
    }
    case 0x284: {
        // The attribute is borrowed from the next 0x21E word, even one in another group. With no
        // such word the general text 56454 stands in; if that word's attribute is outside the
        // table, nothing is written.
        const u32* later = LaterWord(b, index, 0x21E);
        const CodedString* a = later ? AttributeName(ItemModifierMid(*later)) : Str(56454);
        if (!a) break;
        ConditionId(b, 2481);
        Labelled(b, 1, A, 2436, a, lo);
        break;
    }
    case 0x285:
        if (mid != 9)
            if (const CodedString* t = TypeName(mid)) {
                ConditionId(b, 2481);
                Main(b, 1, A, 2471, (u32)TEXT_PARAM_CODED1, t);
            }
        break;
    case 0x289: {
        // Here the signed field is 18 bits wide, with bit 17 as the sign: 0x3FFFB becomes -5.
        i32 s = (lng & 0x20000) ? (i32)lng - 0x40000 : (i32)lng;
        Signed(b, 1, A, 2436, 2430, 2069, s);
        break;
    }
    default: break;  // the silent ids, and ids without handling
    }
}

void DecodeGroup(B* b, u32 start, u32 end) {
    // An upgrade's kind reaches only the next decoded word and is never carried into the next
    // group.
    UpgradeKind pending = KIND_NONE;
    bool skipNext = false;
    for (u32 i = start; i < end; i++) {
        // Tested before the rest, so a word that is passed over uses up neither the pending kind
        // nor the skip: both wait for the next word that counts.
        if (Skipped(b->words[i])) continue;
        if (skipNext) {
            skipNext = false;
            continue;
        }
        UpgradeKind kind = pending;
        pending = KIND_NONE;
        DecodeWord(b, i, start, kind, &pending, &skipNext);
    }
    // The words of a group share one line unless a word has flushed its own, so whatever is still
    // waiting is written here.
    Flush(b);
}

void AddHeaderLines(B* b, u32 requestFlags) {
    u32 f = b->itemFlags;
    // These lines are written before any modifier word is decoded, which puts them at the top of
    // their blocks.
    if (f & 0x800000) Line(b, 1, STYLE_AUTO, 2453);
    if ((f & 0x8000000) && !(f & 0x4000000)) Line(b, 2, STYLE_AUTO, 55327);
    if ((f & 0x2) && (f & 0x4000) && b->type != 0) Line(b, 2, 1, 70534);
    if (requestFlags & ITEM_NAME_TYPE_HEADER) {
        u32 t = NONE;
        switch (b->type) {
        case 0:
        case 17: t = 2461; break;
        case 8: t = 2454; break;
        case 11:
            if (!(f & (0x100 | 0x20000))) t = (f & 0x20) ? 2458 : 2457;
            break;
        case 21: t = 2460; break;
        default: break;
        }
        if (t != NONE) Line(b, 0, 1, t);
    }
    // Stops the decoding only. The scan below still runs, and the trailer lines are still written.
    if (b->type == 17) b->state |= ST_NO_MODIFIERS;
    if ((f & 0x200000) && b->type != 5) Line(b, 2, 0, b->type == 32 ? 2451 : 2452);
    // The requirement is gathered before decoding because the words that use it may stand ahead of
    // it in the list. The last 0x279 wins, and words that decoding would pass over are read too.
    for (u32 i = 0; i < b->wordCount; i++)
        if (ItemModifierId(b->words[i]) == 0x279) {
            b->requirementLevel = ItemModifierLow(b->words[i]);
            b->requirementAttribute = ItemModifierMid(b->words[i]);
        }
}

void AddTrailerLines(B* b, u32 requestFlags, u32 quantity, u32 value, u32 secondValue) {
    // Type 20 is left out because its value is a count, which ItemNameBuild hands to ComposeName,
    // and not a price.
    if ((requestFlags & ITEM_NAME_VALUE_LINE) && value && b->type != 3 && b->type != 20 && (b->itemFlags & 1)) {
        // The product is made in 64 bits and capped at the largest 32-bit number: 3 items of
        // 2,000,000,000 make 6,000,000,000 and are shown as 4,294,967,295.
        u64 total = (u64)quantity * value;
        const CodedString* money = ItemNameFormatMoney(total > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)total, 1);
        Line(b, 2, 0, 2442, (u32)TEXT_PARAM_CODED1, Str(2393), (u32)TEXT_PARAM_CODED1 + 1, money);
    }
    // ItemNameBuild sets this bit only for a second value other than 0, so no line shows an empty
    // sum. The same bit also appends text 71729 to the name.
    if (b->state & ST_SECOND_VALUE)
        Line(b, 2, 8, 2442, (u32)TEXT_PARAM_CODED1, Str(71728), (u32)TEXT_PARAM_CODED1 + 1,
             ItemNameFormatMoney(secondValue, 1));
    if (b->state & ST_FOOTER) {
        u32 t = NONE;
        switch (b->type) {
        case 0:
        case 17: t = 2462; break;
        case 8: t = 2455; break;
        case 10: t = 2456; break;
        case 14: t = 2459; break;
        case 31: t = 2463; break;
        case 33: t = 771; break;
        case 34: t = 770; break;
        default: break;
        }
        if (t != NONE) Line(b, 2, 0, t);
    }
}

const CodedString* ComposeName(B* b, u32 count) {
    ED_ASSERT(b->baseName != nullptr, kSrc, __LINE__);
    const CodedString* name;
    // The upgrade's text replaces the base name altogether, so prefix, suffix, count and colour
    // are not applied.
    if (b->type == 8 && b->upgradeText != NONE) {
        name = TextFormat(56261, (u32)TEXT_PARAM_CODED1, Str(b->upgradeText), 0u);
    } else {
        const u32 S1 = TEXT_PARAM_CODED1, S2 = TEXT_PARAM_CODED1 + 1, S3 = TEXT_PARAM_CODED1 + 2, N1 = TEXT_PARAM_NUM1;
        bool p = Has(b->prefix), s = Has(b->suffix);
        bool order = (b->state & ST_NAME_ORDER) != 0;
        const CodedString* base = b->baseName;
        // ST_PLURAL picks the numbered texts even for a count of 1. Without it, counts of 0 and 1
        // both take the plain form.
        if (count > 1 || (b->state & ST_PLURAL)) {
            if (p && s)
                name = TextFormat(order ? 2360 : 2359, N1, count, S1, base, S2, b->prefix.data, S3, b->suffix.data, 0u);
            else if (p) name = TextFormat(2358, N1, count, S1, base, S2, b->prefix.data, 0u);
            else if (s) name = TextFormat(order ? 2362 : 2361, N1, count, S1, base, S2, b->suffix.data, 0u);
            else name = TextFormat(2357, N1, count, S1, base, 0u);
        } else {
            if (p && s) name = TextFormat(order ? 2354 : 2353, S1, base, S2, b->prefix.data, S3, b->suffix.data, 0u);
            else if (p) name = TextFormat(2352, S1, base, S2, b->prefix.data, 0u);
            else if (s) name = TextFormat(order ? 2356 : 2355, S1, base, S2, b->suffix.data, 0u);
            else name = base;
        }
        // Needs the finished lines: ST_AUTO_USED is known only after header, modifier and trailer
        // lines have been flushed.
        if (b->state & ST_COLOURED) {
            u32 f = b->itemFlags, w;
            if (f & 0x10) w = (f & 0x10000000) ? 65820 : 2371;
            else if (f & 0x20000) w = 2368;
            else if (f & 0x400000) w = 2370;
            else w = (b->state & ST_AUTO_USED) ? 2367 : 2365;
            name = TextFormat(w, S1, name, 0u);
        }
    }
    if (b->state & ST_SECOND_VALUE) name = TextConcat(name, Str(71729));
    return name;
}

const CodedString* JoinDescription(B* b) {
    // Blocks 1 and 2 are appended to block 0 in place, so this may run only once in a build; a
    // second call would add them again.
    TextArray* d = &b->blocks[0];
    for (u32 k = 1; k < 3; k++)
        if (Has(b->blocks[k])) {
            if (Has(*d)) TextAppendId(d, 2);
            TextAppendString(d, b->blocks[k].data);
        }
    // Null when no line was written. Otherwise the pointer leads into the builder and must be used
    // or copied before the next build or the release of the builder.
    return Has(*d) ? d->data : nullptr;
}

void Reset(B* b, const CodedString* baseName, u32 type, u32 quality, u32 itemFlags, u32 count, const u32* words) {
    b->baseName = baseName;
    b->type = type;
    b->quality = quality;
    b->itemFlags = itemFlags;
    // The words are not copied, so the caller's array has to last until the build ends.
    b->words = words;
    // A null list counts as empty whatever count came with it, so the loops over the words need no
    // test of their own.
    b->wordCount = words ? count : 0;
    b->requirementAttribute = ATTRIBUTE_NONE;
    b->requirementLevel = 0;
    b->profession = PROFESSION_NONE;
    b->upgradeText = NONE;
    b->storedNumber = 0;
    b->storedAttribute = 0;
    b->state = 0;
    b->block = 2;
    b->style = 1;
    b->main.count = 0;
    b->condition.count = 0;
    for (TextArray& a : b->blocks) a.count = 0;
    b->prefix.count = 0;
    b->suffix.count = 0;
}

}  // namespace

void ItemNameBuilderInit(ItemNameBuilder* b) {
    // Room kept between builds: a build allocates only when a text outgrows an earlier one.
    b->condition.Reserve(32, 0);
    for (TextArray& a : b->blocks) a.Reserve(32, 0);
    b->main.Reserve(16, 0);
    b->prefix.Reserve(16, 0);
    b->suffix.Reserve(16, 0);
    // The builder starts without a base name; each build has to bring one, as ComposeName asserts.
    Reset(b, nullptr, ITEM_TYPE_NONE, 0, 0, 0, nullptr);
}

void ItemNameBuilderFree(ItemNameBuilder* b) {
    b->main.FreeStorage();
    b->condition.FreeStorage();
    for (TextArray& a : b->blocks) a.FreeStorage();
    b->prefix.FreeStorage();
    b->suffix.FreeStorage();
}

const CodedString* ItemNameBuild(ItemNameBuilder* b, const CodedString* baseName, u32 quantity, u32 type, u32 quality,
                                 u32 requestFlags, u32 itemFlags, u32 value, u32 secondValue, u32 modifierCount,
                                 const u32* modifiers, const CodedString** outName, const CodedString** outSingular,
                                 const CodedString** outDescription) {
    // baseName must not be null, while the three out pointers may be. The returned name is the
    // same as *outName, and it can be baseName itself when there is no count, prefix, suffix,
    // colour or second value to add.
    Reset(b, baseName, type, quality, itemFlags, modifierCount, modifiers);
    if (requestFlags & ITEM_NAME_COLOURED) b->state |= ST_COLOURED;
    if ((requestFlags & ITEM_NAME_SECOND_VALUE) && secondValue) b->state |= ST_SECOND_VALUE;
    if (requestFlags & ITEM_NAME_FOOTER) b->state |= ST_FOOTER;
    if (requestFlags & ITEM_NAME_HIDE_UPGRADES) b->state |= ST_HIDE_UPGRADES;
    if (requestFlags & ITEM_NAME_REQUIREMENT_STYLE) b->state |= ST_REQUIREMENT_STYLE;
    if (requestFlags & ITEM_NAME_PLURAL) b->state |= ST_PLURAL;
    AddHeaderLines(b, requestFlags);
    if (!(b->state & ST_NO_MODIFIERS)) {
        u32 start = 0;
        // A group runs up to and including its closing word, and words after the last one form a
        // final group. Five words with bit 19 on the second and fourth are decoded as 0-1, 2-3 and
        // 4.
        for (u32 i = 0; i < b->wordCount; i++)
            if (b->words[i] & BIT_GROUP_END) {
                DecodeGroup(b, start, i + 1);
                start = i + 1;
            }
        if (start < b->wordCount) DecodeGroup(b, start, b->wordCount);
    }
    AddTrailerLines(b, requestFlags, quantity, value, secondValue);
    // An item of type 20 carries its amount in value, so that number takes the place of the
    // quantity in the name.
    const CodedString* name = ComposeName(b, type == 20 ? value : quantity);
    if (outName) *outName = name;
    // Composed again with a count of 1 from the same prefix and suffix, which ComposeName leaves
    // untouched.
    if (outSingular) *outSingular = ComposeName(b, 1);
    const CodedString* description = JoinDescription(b);
    if (outDescription) *outDescription = description;
    return name;
}

const CodedString* ItemNameFormatMoney(u32 amount, u32 flag) {
    // A thousand gold make one platinum, and a part that is zero is left out: 12345 gives 12 and
    // 345, 3000 gives 3 platinum alone, and 0 gives 0 gold. The flag matters only when both parts
    // are shown.
    u32 platinum = amount / 1000, gold = amount % 1000;
    if (!platinum) return TextFormat(2498, (u32)TEXT_PARAM_NUM1, gold, 0u);
    if (!gold) return TextFormat(2499, (u32)TEXT_PARAM_NUM1, platinum, 0u);
    return TextFormat(flag ? 2500 : 2501, (u32)TEXT_PARAM_NUM1, platinum, (u32)TEXT_PARAM_NUM1 + 1, gold, 0u);
}

u32 ItemTypeGetSlotMask(u32 type) {
    u32 slot = ItemTypeGetSlot(type);
    // Type 0 has slot 2 and gives mask 4. The test for no slot comes first because that value is a
    // marker and not a bit position.
    return slot == ITEM_SLOT_NONE ? 0 : 1u << slot;
}

// Accepts a type outside the table and answers that it has no slot, unlike ItemTypeGetNameId,
// which asserts.
u32 ItemTypeGetSlot(u32 type) { return type < ITEM_TYPE_COUNT ? (u32)s_types.rows[type].slot : (u32)ITEM_SLOT_NONE; }

u32 ItemTypeGetNameId(u32 type) {
    // Callers with a type from outside must check the range first. The result can still be NONE,
    // as it is for types 1, 6, 25 and 33.
    ED_ASSERT(type < ITEM_TYPE_COUNT, kSrc, __LINE__);
    return s_types.rows[type].nameId;
}

bool ItemTypeInGroup(u32 code, u32 type) {
    // A code always matches itself; apart from that only six codes stand for groups. Type 2 has
    // groups 0x1E9, with bits 0, 3 and 5 among them, so it belongs to codes 40, 38 and 37 but not
    // to 0.
    if (code == type) return true;
    u32 bit;
    switch (code) {
    case 40: bit = 0; break;
    case 0: bit = 1; break;
    case 41: bit = 2; break;
    case 38: bit = 3; break;
    case 39: bit = 4; break;
    case 37: bit = 5; break;
    default: return false;
    }
    return (Groups(type) >> bit) & 1;
}

bool ItemTypeUpgradeFits(u32 upgradeFlags, u32 type, u32 itemFlags, bool strict) {
    // Exactly one of these three class bits must be set, since the switch compares the whole
    // masked value. Each class then asks for its own group bit: 6, 7 or 8.
    u32 classes = upgradeFlags & (0x10000 | 0x100000 | 0x4000000);
    u32 groups = Groups(type);
    switch (classes) {
    case 0x4000000:
        // This class fits only an item that carries flag 0x8000000, whatever its type.
        if (!(itemFlags & 0x8000000)) return false;
        return (groups >> 6) & 1;
    case 0x10000:
        // Strict also refuses an item with flags 0x40 and 0x2 but without 0x400: 0x42 fails, while
        // 0x442 passes. Type 12, with groups 0x351, lacks bit 7 and never takes this class.
        if ((itemFlags & 0x4000) || (strict && (itemFlags & 0x442) == 0x42)) return false;
        return (groups >> 7) & 1;
    case 0x100000:
        // Strict matters here only for types with group bit 9, such as 12, 22 and 24, which then
        // need item flag 0x400.
        if ((itemFlags & 0x8000) || (strict && (groups & 0x200) && !(itemFlags & 0x400))) return false;
        return (groups >> 8) & 1;
    default: return false;  // none, or more than one class
    }
}
