// The build-template code: a template as a bit string (fields least significant bit first,
// no alignment), padded to whole bytes and then to whole characters of the Base64 alphabet,
// each character carrying six bits least significant first.
#include <string.h>

#include "AcctCli/AcctTemplate.h"
#include "Base/Rtl/EdError.h"
#include "Const/Const.h"

namespace {

const char kSrc[] = "AcctTemplate";
// A character's position here is its six-bit value, so the order must match CharValue.
const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const u32 kTypeSkill = 14;
const u32 kTypeEquip = 15;
const u32 kTypeHeaderless = 1;  // a headerless code of this type holds an equipment body
const u32 kEquipWidth = 9;      // the bit lengths of 341 and 391

// The value of a code character, or -1 outside the alphabet.
int CharValue(u32 ch) {
    if (ch >= 'A' && ch <= 'Z') return (int)(ch - 'A');
    if (ch >= 'a' && ch <= 'z') return (int)(ch - 'a' + 26);
    if (ch >= '0' && ch <= '9') return (int)(ch - '0' + 52);
    if (ch == '+') return 62;
    if (ch == '/') return 63;
    return -1;
}

// Gives the bits needed to hold a value: 8 takes 4 and 341 takes 9. Zero gives 0, so the writers
// put in a least width themselves.
u32 BitLength(u32 v) {
    u32 n = 0;
    while (v) {
        n++;
        v >>= 1;
    }
    return n;
}

// Both fields are four bits wide, and the readers refuse a second one that is not 0. The first
// character carries the type in its low bits, so skill codes from here begin with O (14) and
// equipment codes with P (15).
void WriteHeader(BitWriter* w, u32 type) {
    w->Write(4, type);
    w->Write(4, 0);
}

void ToCode(const Array<u8>& bytes, Array<wchar>* out) {
    Array<char> code;
    code.InitGrow128();
    AcctTemplateBytesToCode(bytes, &code);
    out->Truncate(0);
    out->Reserve(code.count + 1, 0);
    for (u32 i = 0; i < code.count; i++) out->Add((wchar)code.data[i]);
    // The closing zero is an element of the array, so the count is one more than the number of
    // code characters.
    out->Add(0);
    code.FreeStorage();
}

// A reader over a wide code's characters up to the first one outside the alphabet.
void WideReader(const wchar* code, Array<u8>* bytes, BitReader* r) {
    Array<char> chars;
    chars.InitGrow128();
    // The range test comes first so that a wide character is not narrowed into a valid one. The
    // string's closing zero is outside the alphabet and ends the loop too.
    for (const wchar* p = code; *p < 0x80 && CharValue(*p) >= 0; p++) chars.Add((char)*p);
    AcctTemplateCodeReader(chars.data, chars.count, bytes, r);
    chars.FreeStorage();
}

// Reads the fields in the order AcctTemplateWriteSkill writes them and checks them on the way. The
// struct is filled even when the result is false, so callers must not use it then.
bool ReadSkillBody(BitReader* r, AcctSkillTemplate* t) {
    memset(t, 0, sizeof *t);
    bool valid = true;
    u32 p = r->Read(2);
    // The code states its own width: p of 0 gives 4 bits for both professions, 1 gives 6 and 3
    // gives 10.
    u32 width = 2 * p + 4;
    t->primary = r->Read(width);
    t->secondary = r->Read(width);
    t->attributeCount = r->Read(4);
    u32 attributeWidth = r->Read(4) + 4;
    if (t->primary < 1 || t->primary > ACCT_PROFESSION_MAX || t->secondary > ACCT_PROFESSION_MAX) valid = false;
    if (t->attributeCount >= ACCT_TEMPLATE_ATTRIBUTES) valid = false;
    // An excessive count has already made the code invalid, but the loop still runs, so the bound
    // keeps it inside the two arrays.
    u32 count = t->attributeCount < ACCT_TEMPLATE_ATTRIBUTES ? t->attributeCount : ACCT_TEMPLATE_ATTRIBUTES;
    for (u32 i = 0; i < count; i++) {
        u32 id = r->Read(attributeWidth);
        u32 points = r->Read(4);
        t->attributes[i] = id;
        t->points[i] = points;
        if (!valid) continue;  // the rest is read all the same
        // The range test has to come before the profession lookup, which takes the id as its key.
        if (id > ACCT_ATTRIBUTE_MAX || points > ACCT_ATTRIBUTE_POINTS_MAX) {
            valid = false;
            continue;
        }
        u32 profession = ConstAttribGetProfession(id);
        // An attribute must belong to one of the two professions, and a primary attribute is
        // accepted from the primary profession alone.
        if (profession == ACCT_PROFESSION_NONE_ATTRIBUTE || (profession != t->primary && profession != t->secondary))
            valid = false;
        else if (ConstAttribIsPrimary(id) && profession != t->primary) valid = false;
    }
    u32 skillWidth = r->Read(4) + 8;
    for (u32 i = 0; i < ACCT_TEMPLATE_SKILLS; i++) {
        u32 id = r->Read(skillWidth);
        t->skills[i] = id;
        // Id 0 is an empty slot and passes unchecked. Once the code is invalid the ids are still
        // stored, but not looked up.
        if (!id || !valid) continue;
        if (id >= ACCT_SKILL_COUNT) {
            valid = false;
            continue;
        }
        const ConstSkillRec* s = ConstSkillGet(id);
        // Skills of profession 0 fit any template; others must match the primary or the secondary.
        if (s->listed != 1 || (s->profession != 0 && s->profession != t->primary && s->profession != t->secondary))
            valid = false;
    }
    // A failure flagged by the reader during any of the reads above refuses the code, even if the
    // values looked right.
    return valid && !r->failed;
}

bool ReadEquipBody(BitReader* r, AcctEquipTemplate* t) {
    memset(t, 0, sizeof *t);
    bool valid = true;
    // Both widths come from the code and can be 0 to 15, so codes written with other widths than
    // kEquipWidth can be read too.
    u32 itemWidth = r->Read(4);
    u32 modifierWidth = r->Read(4);
    // Three bits allow up to 7 items and nothing limits the count further, so the items array must
    // have room for seven. In the same way two bits allow 3 modifiers for an item.
    t->itemCount = r->Read(3);
    for (u32 i = 0; i < t->itemCount; i++) {
        AcctEquipItem& it = t->items[i];
        it.slot = r->Read(3);
        it.item = r->Read(itemWidth);
        it.modifierCount = r->Read(2);
        it.dye = r->Read(4);
        // Dye 1 is refused although it lies within the range; the writer asserts the same rule.
        if (it.item > ACCT_PVP_ITEM_MAX || it.dye > ACCT_DYE_MAX || it.dye == 1) valid = false;
        for (u32 k = 0; k < it.modifierCount; k++) {
            it.modifiers[k] = r->Read(modifierWidth);
            if (it.modifiers[k] >= ACCT_PVP_UPGRADE_COUNT) valid = false;
        }
    }
    return valid && !r->failed;
}

}  // namespace

// ---- bit strings and characters ----

void AcctTemplateBytesToCode(const Array<u8>& bytes, Array<char>* code) {
    u32 bits = bytes.count * 8;
    // Rounds up, so left-over bits get a character of their own: one byte has 8 bits and takes (8
    // + 5) / 6 = 2 characters.
    u32 chars = (bits + 5) / 6;
    code->Truncate(0);
    for (u32 i = 0; i < chars; i++) {
        u32 value = 0;
        for (u32 k = 0; k < 6; k++) {
            u32 bit = 6 * i + k;
            // Bits past the last byte count as 0. The single byte 0x0E gives 14 and then 0, which
            // is the code "OA".
            if (bit < bits && (bytes.data[bit / 8] >> (bit % 8)) & 1) value |= 1u << k;
        }
        code->Add(kAlphabet[value]);
    }
}

// Undoes AcctTemplateBytesToCode up to the first character outside the alphabet, so a line end
// after the code does no harm. The result counts six bits for each character used: "OA" returns 12
// bits in two bytes, and the last four are padding.
u32 AcctTemplateCodeToBytes(const char* code, u32 chars, Array<u8>* bytes) {
    bytes->Truncate(0);
    u32 bits = 0;
    for (u32 i = 0; i < chars; i++) {
        int value = CharValue((u8)code[i]);
        if (value < 0) break;
        for (u32 k = 0; k < 6; k++, bits++) {
            // A zero byte is added whenever a new one begins, so the line below needs to set only
            // the 1 bits.
            if (bits % 8 == 0) bytes->Add(0);
            if ((value >> k) & 1) bytes->data[bits / 8] |= (u8)(1u << (bits % 8));
        }
    }
    return bits;
}

// The reader is set on the array's own data and on the exact bit count, not on whole bytes. The
// caller must keep the array unchanged until it has finished reading.
void AcctTemplateCodeReader(const char* code, u32 chars, Array<u8>* bytes, BitReader* r) {
    u32 bits = AcctTemplateCodeToBytes(code, chars, bytes);
    r->Clear();
    r->InitBits(bytes->data, bits);
}

// ---- writers ----

void AcctTemplateWriteSkill(const AcctSkillTemplate* t, Array<u8>* bytes) {
    ED_ASSERT(t != nullptr, kSrc, __LINE__);
    ED_ASSERT(t->primary <= ACCT_PROFESSION_MAX && t->secondary <= ACCT_PROFESSION_MAX, kSrc, __LINE__);
    ED_ASSERT(t->attributeCount < ACCT_TEMPLATE_ATTRIBUTES, kSrc, __LINE__);
    BitWriter w;
    w.Clear();
    w.Init(bytes);
    WriteHeader(&w, kTypeSkill);
    // Both professions share one width, so the larger one decides it.
    u32 m = t->primary > t->secondary ? t->primary : t->secondary;
    u32 length = BitLength(m ? m : 1);
    // Picks the smallest p whose width of 2p + 4 holds the value: 4 bits or fewer give 0, 5 or 6
    // bits give 1 (width 6), 7 or 8 give 2 (width 8).
    u32 p = length <= 4 ? 0 : (length - 3) / 2;
    w.Write(2, p);
    w.Write(2 * p + 4, t->primary);
    w.Write(2 * p + 4, t->secondary);
    w.Write(4, t->attributeCount);
    u32 largest = 0;
    for (u32 i = 0; i < t->attributeCount; i++) {
        ED_ASSERT(t->attributes[i] <= ACCT_ATTRIBUTE_MAX, kSrc, __LINE__);
        ED_ASSERT(t->points[i] <= ACCT_ATTRIBUTE_POINTS_MAX, kSrc, __LINE__);
        if (t->attributes[i] > largest) largest = t->attributes[i];
    }
    u32 a = BitLength(t->attributeCount ? largest : 1);
    if (a == 0) a = 1;  // only attribute 0 still takes a width of its own
    // The code stores the width less 4, which the reader adds back. A largest attribute of 44
    // takes 6 bits, so 2 is written and the ids follow in 6 bits each.
    a = a <= 4 ? 0 : a - 4;
    w.Write(4, a);
    for (u32 i = 0; i < t->attributeCount; i++) {
        w.Write(a + 4, t->attributes[i]);
        w.Write(4, t->points[i]);
    }
    u32 skillMax = 0;
    for (u32 skill : t->skills) {
        ED_ASSERT(skill < ACCT_SKILL_COUNT, kSrc, __LINE__);
        if (skill > skillMax) skillMax = skill;
    }
    u32 s = BitLength(skillMax ? skillMax : 1);
    // Stored less 8 in the same manner: a largest skill id of 1000 takes 10 bits and writes 2. A
    // template with no skills uses 8 bits per slot.
    s = s <= 8 ? 0 : s - 8;
    w.Write(4, s);
    // Empty slots are written as 0, because the code has no skill count and the position tells the
    // slot.
    for (u32 skill : t->skills) w.Write(s + 8, skill);
    // The last field can end inside a byte, so the flush must follow the last write and come
    // before the bytes are used.
    w.Flush();
}

void AcctTemplateWriteEquip(const AcctEquipTemplate* t, Array<u8>* bytes) {
    ED_ASSERT(t != nullptr, kSrc, __LINE__);
    ED_ASSERT(t->itemCount <= ACCT_TEMPLATE_ITEMS, kSrc, __LINE__);
    BitWriter w;
    w.Clear();
    w.Init(bytes);
    WriteHeader(&w, kTypeEquip);
    // The first width is for items, the second for modifiers. Two items with one modifier each
    // take 19 + 2 * 27 = 73 bits, which makes 10 bytes and 14 characters.
    w.Write(4, kEquipWidth);
    w.Write(4, kEquipWidth);
    w.Write(3, t->itemCount);
    for (u32 i = 0; i < t->itemCount; i++) {
        const AcctEquipItem& it = t->items[i];
        // The checks mirror those of ReadEquipBody, so that a written code can be read back. The
        // slot must also fit its three bits.
        ED_ASSERT(it.slot <= 7 && it.item <= ACCT_PVP_ITEM_MAX, kSrc, __LINE__);
        ED_ASSERT(it.modifierCount <= ACCT_TEMPLATE_MODIFIERS, kSrc, __LINE__);
        ED_ASSERT(it.dye <= ACCT_DYE_MAX && it.dye != 1, kSrc, __LINE__);
        w.Write(3, it.slot);
        w.Write(kEquipWidth, it.item);
        w.Write(2, it.modifierCount);
        w.Write(4, it.dye);
        for (u32 k = 0; k < it.modifierCount; k++) {
            ED_ASSERT(it.modifiers[k] < ACCT_PVP_UPGRADE_COUNT, kSrc, __LINE__);
            w.Write(kEquipWidth, it.modifiers[k]);
        }
    }
    w.Flush();
}

// Replaces whatever the output array held with the code and a closing zero.
void AcctTemplateSkillToCode(const AcctSkillTemplate* t, Array<wchar>* out) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    Array<u8> bytes;
    bytes.growStep = 256;
    AcctTemplateWriteSkill(t, &bytes);
    ToCode(bytes, out);
    bytes.FreeStorage();
}

void AcctTemplateEquipToCode(const AcctEquipTemplate* t, Array<wchar>* out) {
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    Array<u8> bytes;
    bytes.growStep = 256;
    AcctTemplateWriteEquip(t, &bytes);
    ToCode(bytes, out);
    bytes.FreeStorage();
}

// ---- readers ----

u32 AcctTemplateReadSkill(BitReader* r, AcctSkillTemplate* t) {
    u32 type = r->Read(4);
    if (type == kTypeEquip) return 0;
    // The second four bits are read only after type 14. A type other than 14 or 15 counts as a
    // headerless code, whose body starts right after the first four bits.
    if (type == kTypeSkill && r->Read(4) != 0) return 0;
    return ReadSkillBody(r, t) ? 1 : 0;
}

u32 AcctTemplateReadEquip(BitReader* r, AcctEquipTemplate* t) {
    u32 type = r->Read(4);
    if (type == kTypeSkill) return 0;
    // The same rule with the types swapped: a skill header is refused, and a headerless code is
    // read as equipment because the caller asked for that.
    if (type == kTypeEquip && r->Read(4) != 0) return 0;
    return ReadEquipBody(r, t) ? 1 : 0;
}

// Finds the kind from the code itself, where the two readers above rely on the caller's choice. At
// most one of the structs is written, and its content counts only when its kind is returned.
u32 AcctTemplateReadAny(BitReader* r, AcctSkillTemplate* skill, AcctEquipTemplate* equip) {
    ED_ASSERT(r && skill && equip, kSrc, __LINE__);
    u32 type = r->Read(4);
    if (type == kTypeSkill || type == kTypeEquip) {
        if (r->Read(4) != 0) return ACCT_TEMPLATE_NEITHER;
        if (type == kTypeSkill) return ReadSkillBody(r, skill) ? ACCT_TEMPLATE_SKILL : ACCT_TEMPLATE_NEITHER;
        return ReadEquipBody(r, equip) ? ACCT_TEMPLATE_EQUIP : ACCT_TEMPLATE_NEITHER;
    }
    if (type == kTypeHeaderless) return ReadEquipBody(r, equip) ? ACCT_TEMPLATE_EQUIP : ACCT_TEMPLATE_NEITHER;
    return ReadSkillBody(r, skill) ? ACCT_TEMPLATE_SKILL : ACCT_TEMPLATE_NEITHER;
}

u32 AcctTemplateSkillFromCode(const wchar* code, AcctSkillTemplate* t, u32* status) {
    ED_ASSERT(code && t, kSrc, __LINE__);
    Array<u8> bytes;
    bytes.growStep = 256;
    BitReader r;
    WideReader(code, &bytes, &r);
    // A refused code can leave partly read values in the template, so callers go by the result or
    // the status.
    u32 ok = AcctTemplateReadSkill(&r, t);
    bytes.FreeStorage();
    if (status) *status = ok ? ACCT_TEMPLATE_STATUS_DONE : ACCT_TEMPLATE_STATUS_INVALID;
    return ok;
}

u32 AcctTemplateEquipFromCode(const wchar* code, AcctEquipTemplate* t, u32* status) {
    ED_ASSERT(code && t, kSrc, __LINE__);
    Array<u8> bytes;
    bytes.growStep = 256;
    BitReader r;
    WideReader(code, &bytes, &r);
    u32 ok = AcctTemplateReadEquip(&r, t);
    bytes.FreeStorage();
    if (status) *status = ok ? ACCT_TEMPLATE_STATUS_DONE : ACCT_TEMPLATE_STATUS_INVALID;
    return ok;
}

// ---- the secondary profession ----

u32 AcctTemplateUsesSecondary(const AcctSkillTemplate* t) {
    ED_ASSERT(t != nullptr, kSrc, __LINE__);
    if (t->secondary == 0) return 0;
    // The template may come from elsewhere than a reader, so the count is bounded again, and ids
    // out of range are skipped before the lookups.
    u32 count = t->attributeCount < ACCT_TEMPLATE_ATTRIBUTES ? t->attributeCount : ACCT_TEMPLATE_ATTRIBUTES;
    // Tests before it decrements, so the unsigned index runs from count - 1 down to 0 and a count
    // of 0 skips the loop.
    for (u32 i = count; i-- > 0;) {
        if (t->attributes[i] > ACCT_ATTRIBUTE_MAX) continue;
        if (ConstAttribGetProfession(t->attributes[i]) == t->secondary) return 1;
    }
    for (u32 i = ACCT_TEMPLATE_SKILLS; i-- > 0;) {
        if (t->skills[i] >= ACCT_SKILL_COUNT) continue;
        if (ConstSkillGet(t->skills[i])->profession == t->secondary) return 1;
    }
    return 0;
}

// Clears a secondary profession that no attribute or skill belongs to. It returns 1 if the
// secondary was kept, and 0 if it was cleared or was 0 already.
u32 AcctTemplateDropUnusedSecondary(AcctSkillTemplate* t) {
    u32 uses = AcctTemplateUsesSecondary(t);
    if (!uses) t->secondary = 0;
    return uses;
}
