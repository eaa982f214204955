// The blend weight table and its start-up check.
#include "Img/ImgInternal.h"

namespace {

constexpr ImgAlphaTablesT Build() {
    ImgAlphaTablesT t{};
    for (u32 c = 0; c < 256; c++) {
        for (u32 k = 0; k < 8; k++) t.w[k][c] = (k * c + 8) / 15;
        for (u32 k = 8; k < 16; k++) t.w[k][c] = c - t.w[15 - k][c];
    }
    return t;
}

}  // namespace

constexpr ImgAlphaTablesT ImgAlphaTables = Build();

void ImgAlphaCheckTables() {
    for (u32 k = 0; k < 16; k++)
        for (u32 c = 0; c < 256; c++) {
            u32 want = k < 8 ? (k * c + 8) / 15 : c - ImgAlphaTables.w[15 - k][c];
            if (ImgAlphaTables.w[k][c] != want) EdAssertFail("", "ImgAlpha", __LINE__);
        }
    for (u32 a = 0; a < 16; a++)
        if (ImgPrecTables.a4ToTop[a] != a * 0x11000000u) EdAssertFail("", "ImgAlpha", __LINE__);
}

namespace {
struct AlphaCheckAtStart {
    AlphaCheckAtStart() { ImgAlphaCheckTables(); }
} s_alphaCheck;
}  // namespace
