// The shadow bitmaps of the terrain chunks (272 x 272 one-bit pixels, compressed row by row
// with a byte run-length code) and the DXT5 light blocks made from the light values.
#include "Engine/Map/TrnCodec.h"

namespace {

// A byte of 0 to 254 is a run after which the colour flips. 255 stands for 254 pixels with the
// colour kept, so a run can go on past one byte.
enum : u32 { kMaxRun = 254, kLongRun = 255 };

// 0x70000 / i: the block encoder's division by the value range as a multiplication.
struct RecipTable {
    u32 v[256];
};
constexpr RecipTable MakeRecip() {
    RecipTable t{};
    // 0x70000 is 7 in 16.16 fixed point, so a value's distance from the minimum times v[range]
    // lands on 0..7. Entry 0 stays 0, which covers a block whose values are all equal.
    for (u32 i = 1; i < 256; i++) t.v[i] = 0x70000 / i;
    return t;
}
RecipTable s_recip = MakeRecip();

bool BitAt(const u8* row, u32 x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; }

// Sets or clears bits [x, x + n) of a row.
void FillBits(u8* row, u32 x, u32 n, bool value) {
    for (; n && (x & 7); x++, n--)
        if (value) row[x >> 3] |= (u8)(0x80 >> (x & 7));
        else row[x >> 3] &= (u8) ~(0x80 >> (x & 7));
    // x is a multiple of 8 here unless n already ran out, so whole bytes can be stored without
    // touching neighbouring pixels.
    for (; n >= 8; x += 8, n -= 8) row[x >> 3] = value ? 0xFF : 0;
    for (; n; x++, n--)
        if (value) row[x >> 3] |= (u8)(0x80 >> (x & 7));
        else row[x >> 3] &= (u8) ~(0x80 >> (x & 7));
}

struct Writer {
    u8* at;
    u8* end;
    u32 size = 0;
    void Put(u32 byte) {
        if (at < end) {
            *at++ = (u8)byte;
            size++;
        }
    }
    // A run of n >= 1: 255 for every 254 beyond the first 1..254, then the rest.
    void Run(u32 n) {
        // Subtracting 1 first keeps the last byte in 1..254: a run of 272 gives 255, 18, and a run
        // of 508 gives 255, 254 rather than a trailing 0.
        for (u32 k = (n - 1) / kMaxRun; k; k--) {
            Put(kLongRun);
            n -= kMaxRun;
        }
        Put(n);
    }
};

}  // namespace

bool TrnShadowEncode(const u8* bitmap, u32 rowBits, u32 stride, u32 rows, u8* out, u8* outEnd, u32* size) {
    Writer w{out, outEnd};
    for (u32 y = 0; y < rows && rowBits; y++) {
        const u8* row = bitmap + (u64)y * stride;
        bool a = BitAt(row, 0);
        // The decoder starts each row with clear pixels, so a row that begins with a set pixel
        // needs an empty run first to flip the colour.
        if (a) w.Put(0);
        u32 run = 1;
        for (u32 x = 1; x < rowBits; x++) {
            bool b = BitAt(row, x);
            if (b == a) {
                run++;
            } else {
                w.Run(run);
                run = 1;
                a = b;
            }
        }
        w.Run(run);
    }
    *size = w.size;
    return true;
}

bool TrnShadowDecode(const u8* data, u32 size, u8* bitmap, u32 rowBits, u32 stride, u32 rows) {
    const u8* p = data;
    const u8* end = data + size;
    for (u32 y = 0; y < rows; y++) {
        u8* row = bitmap + (u64)y * stride;
        bool value = false;
        u32 total = 0;
        while (total < rowBits) {
            if (p == end) return false;
            u32 b = *p++;
            u32 n = b == kLongRun ? kMaxRun : b;
            // The run is checked against the rest of the row before FillBits writes, so bad data
            // cannot write past the row's last pixel.
            if (n > rowBits - total) return false;
            FillBits(row, total, n, value);
            total += n;
            // A long run is continued by the next byte: 255, 18 fills 272 pixels of one colour,
            // and the flip comes after the 18.
            if (b != kLongRun) value = !value;
        }
    }
    return true;
}

void TrnShadowTablesInit() { s_recip = MakeRecip(); }

void TrnLightBlockEncode(const u8* src, u32 stride, u32 colour, u8 block[16], u8* half, u32 halfStride) {
    for (u32 qy = 0; qy < 2; qy++)
        for (u32 qx = 0; qx < 2; qx++) {
            const u8* q = src + 2 * qy * stride + 2 * qx;
            half[qy * halfStride + qx] = (u8)((q[0] + q[1] + q[stride] + q[stride + 1]) / 4);
        }
    u32 hi = 0, lo = 255;
    for (u32 r = 0; r < 4; r++)
        for (u32 c = 0; c < 4; c++) {
            u32 v = src[r * stride + c];
            if (v > hi) hi = v;
            if (v < lo) lo = v;
        }
    // Steps 0 and 7 are the two stored end values, which DXT5 numbers 0 and 1; the steps between
    // them are numbered 2 to 7.
    static const u8 kMap[8] = {0, 2, 3, 4, 5, 6, 7, 1};
    i32 m = (i32)s_recip.v[hi - lo];
    // 0x8000 rounds to the nearest step. With values from 100 to 170, m is 6553, so 130 becomes
    // step 3 (index 4) and 170 becomes step 7 (index 1).
    i32 bias = 0x8000 - (i32)lo * m;
    u64 indices = 0;
    for (u32 i = 0; i < 16; i++) {
        i32 v = src[(i / 4) * stride + i % 4];
        u32 p = (u32)((v * m + bias) >> 16);
        indices |= (u64)kMap[p & 7] << (3 * i);
    }
    // The inverted minimum comes first, so the first end value is the larger one and selects
    // DXT5's eight-value mode. In a flat block both are equal and each index is 0.
    block[0] = (u8)(255 - lo);
    block[1] = (u8)(255 - hi);
    for (u32 i = 0; i < 6; i++) block[2 + i] = (u8)(indices >> (8 * i));
    for (u32 i = 0; i < 4; i++) block[8 + i] = (u8)(colour >> (8 * i));
    // Zero colour indices make all 16 pixels take the first of the two colours packed in colour.
    for (u32 i = 12; i < 16; i++) block[i] = 0;
}
