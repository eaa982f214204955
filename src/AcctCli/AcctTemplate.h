// Build-template codes: a skill template (two professions, attribute points and eight skills)
// or an equipment template (up to seven PvP items with modifiers and dye colours) as a short
// text code players exchange. The format is fixed: codes written by one client are read by
// every other.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitIo.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    ACCT_TEMPLATE_SKILL = 0,
    ACCT_TEMPLATE_EQUIP = 1,
    ACCT_TEMPLATE_NEITHER = 2,

    // Statuses (shared with the template store).
    ACCT_TEMPLATE_STATUS_INVALID = 0,  // not a valid template
    ACCT_TEMPLATE_STATUS_NAME = 1,     // not a valid name
    ACCT_TEMPLATE_STATUS_FILE = 2,     // the file could not be read, written or deleted
    ACCT_TEMPLATE_STATUS_DONE = 3,

    ACCT_TEMPLATE_ATTRIBUTES = 12,
    ACCT_TEMPLATE_SKILLS = 8,
    ACCT_TEMPLATE_ITEMS = 7,
    ACCT_TEMPLATE_MODIFIERS = 3,

    ACCT_PROFESSION_MAX = 10,
    ACCT_PROFESSION_NONE_ATTRIBUTE = 11,  // the profession of attributes without one
    ACCT_ATTRIBUTE_MAX = 50,
    ACCT_ATTRIBUTE_POINTS_MAX = 12,
    ACCT_SKILL_COUNT = 3422,
    ACCT_PVP_ITEM_MAX = 339,
    ACCT_PVP_UPGRADE_COUNT = 390,
    ACCT_DYE_MAX = 13,
};

struct AcctSkillTemplate {
    u32 primary;
    u32 secondary;
    u32 attributeCount;
    u32 attributes[ACCT_TEMPLATE_ATTRIBUTES];
    u32 points[ACCT_TEMPLATE_ATTRIBUTES];
    u32 skills[ACCT_TEMPLATE_SKILLS];
};

struct AcctEquipItem {
    u32 slot;
    u32 item;
    u32 modifierCount;
    u32 modifiers[ACCT_TEMPLATE_MODIFIERS];
    u32 dye;
};

struct AcctEquipTemplate {
    u32 itemCount;
    AcctEquipItem items[ACCT_TEMPLATE_ITEMS];
};

// Writes the code, terminated, into out (its count includes the terminator). Out-of-range
// values are the caller's broken invariant.
void AcctTemplateSkillToCode(const AcctSkillTemplate* t, Array<wchar>* out);
void AcctTemplateEquipToCode(const AcctEquipTemplate* t, Array<wchar>* out);
// 1 when the code holds a valid template (status 3), else 0 (status 0; the record must not
// be used then).
u32 AcctTemplateSkillFromCode(const wchar* code, AcctSkillTemplate* t, u32* status);
u32 AcctTemplateEquipFromCode(const wchar* code, AcctEquipTemplate* t, u32* status);
// A code of either kind from a bit reader: ACCT_TEMPLATE_SKILL, _EQUIP or _NEITHER.
u32 AcctTemplateReadAny(BitReader* r, AcctSkillTemplate* skill, AcctEquipTemplate* equip);
// The secondary profession is set and one of the attributes or skills belongs to it.
u32 AcctTemplateUsesSecondary(const AcctSkillTemplate* t);
// The same test; when it fails the secondary profession is set to 0. Returns the test.
u32 AcctTemplateDropUnusedSecondary(AcctSkillTemplate* t);

// The codec's bit strings: a template written as bits, and the characters of a code (up to
// the first one outside the alphabet) as bytes, returning the bit string's length: 6 bits a
// character, so the last byte may hold bits past the end.
void AcctTemplateWriteSkill(const AcctSkillTemplate* t, Array<u8>* bytes);
void AcctTemplateWriteEquip(const AcctEquipTemplate* t, Array<u8>* bytes);
void AcctTemplateBytesToCode(const Array<u8>& bytes, Array<char>* code);
u32 AcctTemplateCodeToBytes(const char* code, u32 chars, Array<u8>* bytes);
// The same into bytes, and a reader over the bit string's length: a field that runs past the
// code's last character fails the reader.
void AcctTemplateCodeReader(const char* code, u32 chars, Array<u8>* bytes, BitReader* r);
// The skill and equipment readers over a bit reader (1 valid, 0 not).
u32 AcctTemplateReadSkill(BitReader* r, AcctSkillTemplate* t);
u32 AcctTemplateReadEquip(BitReader* r, AcctEquipTemplate* t);
