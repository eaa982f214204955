// Costumes: two tables of cells and their searches. The cells are game content that this
// build does not carry: they are zero.
#include "Const/ConstInternal.h"

namespace {

// Keeps two tables, each pairing a value per row with a grid of cells, and serves direct reads and
// searches by cell. Rows count from 1 outside the arrays, so a search can answer 0 for no match
// and any other answer can go straight to the getters, which assert on row 0.
const char kConstCostumeSrc[] = "ConstCostume";

}  // namespace

enum : u32 { COSTUMES = 23, COSTUME_PARTS = 4, COSTUME_COLUMNS = 11, COSTUME_ROWS_B = 59 };

namespace {

// Not const: tests give the rows they need.
u32 s_costumeValues[COSTUMES] = {};
u32 s_costumeCells[COSTUMES][COSTUME_PARTS][COSTUME_COLUMNS] = {};
u32 s_costumeValuesB[COSTUME_ROWS_B] = {};
u32 s_costumeCellsB[COSTUME_ROWS_B][COSTUME_COLUMNS] = {};

}  // namespace

// The lowest row wins when keys repeat. Key 0 matches a cell that was never filled, so over an
// all-zero table it answers row 1.
u32 ConstCostumeFindIn(const u32* cells, u32 rows, u32 rowStride, u32 key, u32 column) {
    CONST_CHECK(column < COSTUME_COLUMNS, kConstCostumeSrc);
    for (u32 r = 0; r < rows; ++r) {
        if (cells[r * rowStride + column] == key) return r + 1;
    }
    return 0;
}

u32 ConstCostumeGetValue(u32 costume) {
    CONST_CHECK(costume >= 1 && costume <= COSTUMES, kConstCostumeSrc);
    return s_costumeValues[costume - 1];
}

u32 ConstCostumeGetCell(u32 costume, u32 part, u32 column) {
    CONST_CHECK(costume >= 1 && costume <= COSTUMES, kConstCostumeSrc);
    CONST_CHECK(part < COSTUME_PARTS && column < COSTUME_COLUMNS, kConstCostumeSrc);
    return s_costumeCells[costume - 1][part][column];
}

// The stride of 44 cells (4 parts of 11 columns) steps over whole costumes, so only part 0 is
// searched: costume 3, column 2 is cell 2 x 44 + 2 = 90.
u32 ConstCostumeFindA(u32 key, u32 column) {
    return ConstCostumeFindIn(&s_costumeCells[0][0][0], COSTUMES, COSTUME_PARTS * COSTUME_COLUMNS, key, column);
}

u32 ConstCostumeGetValueB(u32 row) {
    CONST_CHECK(row >= 1 && row <= COSTUME_ROWS_B, kConstCostumeSrc);
    return s_costumeValuesB[row - 1];
}

u32 ConstCostumeGetCellB(u32 row, u32 column) {
    CONST_CHECK(row >= 1 && row <= COSTUME_ROWS_B, kConstCostumeSrc);
    CONST_CHECK(column < COSTUME_COLUMNS, kConstCostumeSrc);
    return s_costumeCellsB[row - 1][column];
}

u32 ConstCostumeFind(u32 key, u32 column) {
    return ConstCostumeFindIn(&s_costumeCellsB[0][0], COSTUME_ROWS_B, COSTUME_COLUMNS, key, column);
}

// Writes the key to column 0 alone (of part 0 in the first table), so only a search of that column
// finds it.
void ConstCostumeTestSet(u32 table, u32 row, u32 key, u32 value) {
    if (table == 0) {
        CONST_CHECK(row >= 1 && row <= COSTUMES, kConstCostumeSrc);
        s_costumeCells[row - 1][0][0] = key;
        s_costumeValues[row - 1] = value;
    } else {
        CONST_CHECK(row >= 1 && row <= COSTUME_ROWS_B, kConstCostumeSrc);
        s_costumeCellsB[row - 1][0] = key;
        s_costumeValuesB[row - 1] = value;
    }
}
