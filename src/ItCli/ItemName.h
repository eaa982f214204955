// Item names and descriptions: what the item client knows of an item (its base name,
// quantity, type, quality, item flags, values and modifier words) turned into three coded
// strings: the name, the name in the singular and the description lines of the item tip.
// Also the item-type table (equipment slot, type name and group bits of each type) and the
// money text of prices.
#pragma once
#include "Base/Rtl/Types.h"
#include "Text/Text.h"

enum : u32 {
    ITEM_TYPE_COUNT = 46,  // types 0-45; 46 means none
    ITEM_TYPE_NONE = 46,
    ITEM_SLOT_NONE = 9,

    // Request flags of ItemNameBuild.
    ITEM_NAME_COLOURED = 0x1,
    ITEM_NAME_SECOND_VALUE = 0x8,  // with a non-zero second value
    ITEM_NAME_FOOTER = 0x20,       // the per-type footer and modifier 0x25E
    ITEM_NAME_TYPE_HEADER = 0x40,
    ITEM_NAME_VALUE_LINE = 0x80,
    ITEM_NAME_HIDE_UPGRADES = 0x100,
    ITEM_NAME_REQUIREMENT_STYLE = 0x200,
    ITEM_NAME_PLURAL = 0x400,
    ITEM_NAME_FULL_TIP = 0xFF,

    // The word that ends a modifier list.
    ITEM_MODIFIER_END = 0xC0000000,
};

// The fields of an item modifier word.
inline u32 ItemModifierId(u32 word) { return (word >> 20) & 0x3FF; }
inline u32 ItemModifierMid(u32 word) { return (word >> 8) & 0x3FF; }
inline u32 ItemModifierLong(u32 word) { return word & 0x3FFFF; }
inline u32 ItemModifierLow(u32 word) { return word & 0xFF; }

// One builder per item client context, reused by every build; one build must end before the
// next starts on it.
struct ItemNameBuilder {
    // The current build's inputs.
    const CodedString* baseName;
    u32 type;
    u32 quality;
    u32 itemFlags;
    const u32* words;
    u32 wordCount;
    // What earlier words of the build left for later ones.
    u32 storedNumber;
    u32 storedAttribute;
    u32 requirementAttribute;  // 51 none
    u32 requirementLevel;
    u32 profession;   // 14 none
    u32 upgradeText;  // 100298 none
    u32 state;
    // The current line.
    TextArray main;
    TextArray condition;
    u32 block;
    u32 style;
    // The outputs.
    TextArray blocks[3];
    TextArray prefix;
    TextArray suffix;
};

void ItemNameBuilderInit(ItemNameBuilder* builder);
void ItemNameBuilderFree(ItemNameBuilder* builder);

// Builds the texts of an item; each output may be null. The results point into the
// builder's storage, the base name or the thread's rotating text buffers and stay valid
// until the next build (or the next recycling of the rotating buffers). The description is
// null when the item has no line. Returns the name.
const CodedString* ItemNameBuild(ItemNameBuilder* builder, const CodedString* baseName, u32 quantity, u32 type,
                                 u32 quality, u32 requestFlags, u32 itemFlags, u32 value, u32 secondValue,
                                 u32 modifierCount, const u32* modifiers, const CodedString** outName,
                                 const CodedString** outSingular, const CodedString** outDescription);

// Prices: amount / 1000 platinum and amount mod 1000 gold; the flag picks the wording of
// the form that shows both.
const CodedString* ItemNameFormatMoney(u32 amount, u32 flag);

// ---- the item-type table ----
// 1 << the type's equipment slot; 0 when the type has none or is 46 or more.
u32 ItemTypeGetSlotMask(u32 type);
// The type's equipment slot 0-8; 9 for none and for a type of 46 or more.
u32 ItemTypeGetSlot(u32 type);
// The type's name text id (100298 none); the type must be below 46.
u32 ItemTypeGetNameId(u32 type);
// Whether an item of the type belongs to the group the code names: the code is the type
// itself, or one of the group codes 0 and 37-41 whose membership bit the type carries.
bool ItemTypeInGroup(u32 code, u32 type);
// Whether an upgrade (by its item flags) fits an item of the type with its item flags.
bool ItemTypeUpgradeFits(u32 upgradeFlags, u32 type, u32 itemFlags, bool strict);
