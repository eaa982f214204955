// The constant channel-width tables, the luminance weights and the start-up check of the
// tables against their formulas.
#include "Img/ImgInternal.h"

namespace {

// The tables are computed by the compiler from the replication and rounding rules; the
// start-up check compares them with the arithmetic forms the routines rely on.
constexpr u32 PrecExpand(u32 x, u32 from, u32 to) {
    u32 v = 0;
    int have = 0;
    while (have < (int)to) {
        int shift = (int)to - have - (int)from;
        v |= shift >= 0 ? x << shift : x >> -shift;
        have += (int)from;
    }
    return v & ((1u << to) - 1);
}
constexpr u32 PrecReduce(u32 x, u32 from, u32 to) {
    return ((x + 1) * ((1u << to) - 1) + (1u << (from - 1))) >> from;
}

constexpr ImgPrecTablesT BuildPrec() {
    ImgPrecTablesT t{};
    for (u32 x = 0; x < 16; x++) {
        t.w4to5[x] = (u8)PrecExpand(x, 4, 5);
        t.w4to6[x] = (u8)PrecExpand(x, 4, 6);
        t.w4to8[x] = (u8)PrecExpand(x, 4, 8);
        t.a4ToTop[x] = PrecExpand(x, 4, 8) << 24;
    }
    for (u32 x = 0; x < 32; x++) {
        t.w5to6[x] = (u8)PrecExpand(x, 5, 6);
        t.w5to8[x] = (u8)PrecExpand(x, 5, 8);
        t.w5to4[x] = (u8)PrecReduce(x, 5, 4);
    }
    for (u32 x = 0; x < 64; x++) {
        t.w6to8[x] = (u8)PrecExpand(x, 6, 8);
        t.w6to4[x] = (u8)PrecReduce(x, 6, 4);
        t.w6to5[x] = (u8)PrecReduce(x, 6, 5);
    }
    for (u32 x = 0; x < 256; x++) {
        t.q4[x] = (u8)PrecReduce(x, 8, 4);
        t.q5[x] = (u8)PrecReduce(x, 8, 5);
        t.q6[x] = (u8)PrecReduce(x, 8, 6);
    }
    return t;
}

void Check(bool ok, int line) {
    if (!ok) EdAssertFail("", "ImgPrec", line);
}

}  // namespace

constexpr ImgPrecTablesT ImgPrecTables = BuildPrec();

void ImgPrecCheckTables() {
    const ImgPrecTablesT& t = ImgPrecTables;
    bool ok = true;
    for (u32 x = 0; x < 16; x++) ok &= t.w4to5[x] == 2 * x + x / 8;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 16; x++) ok &= t.w4to6[x] == 4 * x + x / 4;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 16; x++) ok &= t.w4to8[x] == 17 * x;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 32; x++) ok &= t.w5to4[x] == (x - x / 16 + 1) >> 1;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 32; x++) ok &= t.w5to6[x] == 2 * x + x / 16;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 32; x++) ok &= t.w5to8[x] == 8 * x + x / 4;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 64; x++) ok &= t.w6to4[x] == (x - x / 16 + 2) >> 2;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 64; x++) ok &= t.w6to5[x] == (x - x / 32 + 1) >> 1;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 64; x++) ok &= t.w6to8[x] == 4 * x + x / 16;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 256; x++) ok &= t.q4[x] == (x - x / 16 + 8) >> 4;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 256; x++) ok &= t.q5[x] == (x - x / 32 + 4) >> 3;
    Check(ok, __LINE__);
    for (u32 x = 0; x < 256; x++) ok &= t.q6[x] == (x - x / 64 + 2) >> 2;
    Check(ok, __LINE__);
}

u32 ImgArgbToLuminance(u32 argb) {
    u32 r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return (14443 * r + 46649 * g + 4701 * b) >> 16;
}

u32 ImgArgbToAl88(u32 argb) { return (argb >> 24) << 8 | ImgArgbToLuminance(argb); }

u32 ImgArgbToAl44(u32 argb) {
    return (u32)ImgPrecTables.q4[argb >> 24] << 4 | ImgPrecTables.q4[ImgArgbToLuminance(argb)];
}

namespace {
struct PrecCheckAtStart {
    PrecCheckAtStart() { ImgPrecCheckTables(); }
} s_precCheck;
}  // namespace
