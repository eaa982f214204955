// Items: kind names, dye colours and the item value tables. Apart from the kind names, this
// build's dye colours and its starter outfits (the default-item grid), the records are game
// content that this build does not carry: they are zero-filled.
#include "Const/ConstInternal.h"

namespace {

const char kConstItemSrc[] = "ConstItem";

const u32 s_itemTextIds[14] = {2156, 2157, 2158, 2159, 2160, 2161, 2162,
                               2163, 2164, 2165, 2166, 53231, 53649, 92318};
// This build's dye colours, the same on every material: colour 0 leaves a texture as it is;
// dyes 1-13 keep its brightness, contrast, saturation and value and turn its hue by 19/256 of
// a full turn per dye number, so that every dye shows apart.
struct DyeTable {
    ConstDyeRec records[14][50] = {};
    constexpr DyeTable() {
        for (u32 c = 0; c < 14; c++)
            for (u32 m = 0; m < 50; m++) records[c][m] = ConstDyeRec{{128, 64, (u8)(c * 19), 64, 128}};
    }
};
constexpr DyeTable s_dyeTable;
const ConstDyeRec (&s_dyeColors)[14][50] = s_dyeTable.records;
const u32 s_valuesA[549] = {};
const u32 s_itemValuesB[354] = {};
const ConstItemRec5 s_rec5[1498] = {};
ConstItemTypeRec s_types[41] = {};
ConstItemSubRec s_subTable[33] = {};
// Grid cells (a 1-5, b 0-10, c 0-5), each a value and its companion: the default items of a
// campaign, profession and slot, each a composite item id and the dye material of its colour.
// This build's composite data holds one starter outfit per profession 1-10, worn in every
// campaign: slots 0-3 of profession p are the composite items CONST_STARTER_ITEM_FIRST +
// 4 (p - 1) + slot (a chest, hands, legs and feet piece), each dyed on material 1; slots 4 and
// 5, and profession 0 (none), hold none.
struct Grid {
    u32 cells[5][11][6][2] = {};
    constexpr Grid() {
        for (u32 a = 0; a < 5; a++)
            for (u32 b = 1; b < 11; b++)
                for (u32 c = 0; c < CONST_STARTER_ITEM_SLOTS; c++) {
                    cells[a][b][c][0] = CONST_STARTER_ITEM_FIRST + (b - 1) * CONST_STARTER_ITEM_SLOTS + c;
                    cells[a][b][c][1] = 1;
                }
    }
};
constexpr Grid s_gridTable;
const u32 (&s_grid)[5][11][6][2] = s_gridTable.cells;
// The dye colours offered for clothing at character creation.
const u32 s_creationDyes[8] = {9, 2, 3, 4, 5, 6, 7, 8};

}  // namespace

u32 ConstItemGetTextId(u32 index) {
    CONST_CHECK(index < 14, kConstItemSrc);
    return s_itemTextIds[index];
}

const ConstDyeRec* ConstItemGetDyeColor(u32 colour, u32 material) {
    CONST_CHECK(colour < 14, kConstItemSrc);
    CONST_CHECK(material < 50, kConstItemSrc);
    return &s_dyeColors[colour][material];
}

u32 ConstItemGetValueA(u32 index) {
    CONST_CHECK(index < 549, kConstItemSrc);
    return s_valuesA[index];
}

u32 ConstItemGetValueB(u32 index) {
    CONST_CHECK(index < 354, kConstItemSrc);
    return s_itemValuesB[index];
}

const ConstItemRec5* ConstItemGetRec5(u32 index) {
    CONST_CHECK(index < 1498, kConstItemSrc);
    return &s_rec5[index];
}

const ConstItemTypeRec* ConstItemGetType(u32 type) {
    CONST_CHECK(type < 41, kConstItemSrc);
    return &s_types[type];
}

const ConstItemSubRec* ConstItemGetSubTable(u32 index) {
    CONST_CHECK(index < 33, kConstItemSrc);
    return &s_subTable[index];
}

u32 ConstItemGetGrid(u32 a, u32 b, u32 c, u32* companion) {
    CONST_CHECK(a >= 1 && a <= 5, kConstItemSrc);
    CONST_CHECK(b <= 10, kConstItemSrc);
    CONST_CHECK(c <= 5, kConstItemSrc);
    const u32* cell = s_grid[a - 1][b][c];
    if (companion) *companion = cell[1];
    return cell[0];
}

u32 ConstDyeCreationColor(u32 index) { return index < 8 ? s_creationDyes[index] : 0; }

void ConstItemTestSetSubTable(u32 index, const ConstItemSubRec* record) {
    CONST_CHECK(index < 33, kConstItemSrc);
    s_subTable[index] = record ? *record : ConstItemSubRec{};
}

void ConstItemTestSetType(u32 type, const ConstItemTypeRec* record) {
    CONST_CHECK(type < 41, kConstItemSrc);
    s_types[type] = record ? *record : ConstItemTypeRec{};
}
