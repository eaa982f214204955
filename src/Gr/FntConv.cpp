// Colour tables (coverage and shadow level to packed pixel) and the effect converters.
#include <new>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Gr/FntGlyph.h"

#define FNTCONV "FntConv"

namespace {

struct ColorTable {
    u32 bytesPerPixel;
    u8 colour[4];
    u8 levels[4];
    u32 table[FNT_TABLE_ROWS * 256];
    u32 age;
};

u32 PackIdentity(u32 argb) { return argb; }
FntPackFn s_pack = PackIdentity;

// Never destroyed: tables are freed by ageing.
Array<ColorTable*>& Tables() {
    static Array<ColorTable*>* t = new Array<ColorTable*>;
    return *t;
}

void Build(ColorTable* t) {
    u32 c[4] = {t->colour[0], t->colour[1], t->colour[2], t->colour[3]};
    i32 l0 = t->levels[0], l1 = t->levels[1], l2 = t->levels[2], l3 = t->levels[3];
    u32 a[256];
    for (i32 i = 0; i < 256; i++) {
        if (i <= l0) a[i] = 0;
        else if (i < l1) a[i] = (u32)(i - l0) * c[3] / (u32)(l1 - l0);
        else a[i] = c[3];
    }
    i32 d[3], h[3];
    for (u32 k = 0; k < 3; k++) {
        d[k] = l2 ? (l1 < l2 ? l1 : l2) * (i32)c[k] / l2 : (i32)c[k];
        u32 o1 = c[(k + 1) % 3], o2 = c[(k + 2) % 3];
        i32 light = (i32)(5 * c[k] + (o1 > o2 ? o1 : o2)) / 3;
        h[k] = light > 255 ? 255 : light;
    }
    u32 ramp[256][3];
    for (i32 n = 0; n < 256; n++)
        for (u32 k = 0; k < 3; k++) {
            i32 v;
            if (n > l2) v = n >= l3 ? h[k] : (i32)c[k] + (h[k] - (i32)c[k]) * (n - l2) / (l3 - l2);
            else if (n > l1) v = d[k] + ((i32)c[k] - d[k]) * (n - l1) / (l2 - l1);
            else v = d[k];
            ramp[n][k] = (u32)v & 0xFF;
        }
    for (u32 n = 0; n < 256; n++)
        t->table[n] = s_pack(a[n] << 24 | ramp[n][2] << 16 | ramp[n][1] << 8 | ramp[n][0]);
    // Rows 1..16: the text over a black shadow of level s.
    for (u32 s = 0; s < 16; s++) {
        u32 b = a[16 * s];
        for (u32 n = 0; n < 256; n++) {
            u32 i = (255 - b) * (255 - a[n]) / 255;
            u32 g = 255 - i;
            u32 col[3];
            for (u32 k = 0; k < 3; k++) col[k] = i == 255 ? ramp[n][k] : ramp[n][k] * a[n] / g;
            t->table[256 * (s + 1) + n] = s_pack(g << 24 | col[2] << 16 | col[1] << 8 | col[0]);
        }
    }
    if (memcmp(t->table, t->table + 256, 256 * 4) != 0) EdAssertFail("", FNTCONV, __LINE__);
}

// ---- converters ----

struct Block {
    const u8* src;
    u32 w, h;
    u8 At(i64 x, i64 y) const { return x < 0 || y < 0 || x >= w || y >= h ? 0 : src[y * w + x]; }
};

typedef u32 (*IndexFn)(const Block& b, u32 x, u32 y);

u32 Plain(const Block& b, u32 x, u32 y) { return b.At(x, y); }
u32 Bold(const Block& b, u32 x, u32 y) {
    u32 v = b.At(x, y), l = x ? b.At(x - 1, y) : 0;
    return l && l > v ? l : v;
}
u32 Invert(const Block& b, u32 x, u32 y) { return 255 - b.At(x, y); }
u32 Sum(const Block& b, u32 x, u32 y, i32 r) {
    u32 s = 0;
    for (i32 dy = -r; dy <= r; dy++)
        for (i32 dx = -r; dx <= r; dx++) s += b.At((i64)x + dx, (i64)y + dy);
    return s;
}
u32 Around(const Block& b, u32 x, u32 y) {
    u32 v = b.At(x, y), s = Sum(b, x, y, 1);
    if (s >= 512) return 16 * 256 + v;
    if (s > 1) return (s / 32 + 1) * 256 + v;
    return v;
}
u32 Shifted(u32 shadow, u32 v) { return shadow ? (shadow / 16 + 1) * 256 + v : v; }
u32 DownRight(const Block& b, u32 x, u32 y) { return Shifted(b.At((i64)x - 1, (i64)y - 1), b.At(x, y)); }
u32 UpLeft(const Block& b, u32 x, u32 y) { return Shifted(b.At((i64)x + 1, (i64)y + 1), b.At(x, y)); }
u32 Wide(const Block& b, u32 x, u32 y) {
    u32 v = b.At(x, y), s = Sum(b, x, y, 2);
    if (s / 12 >= 256) return 16 * 256 + v;
    if (s >= 12) return (s / 192 + 1) * 256 + v;
    return v;
}

struct Converter {
    u32 bytesPerPixel;
    u32 effects;
    IndexFn index;
};

const Converter kConverters[] = {
    {1, 0, Plain},   {2, 0, Plain},    {4, 0, Plain},   {2, 0x01, Bold},   {1, 0x04, Invert},
    {2, 0x04, Invert}, {4, 0x04, Invert}, {2, 0x08, Around}, {1, 0x10, DownRight}, {2, 0x10, DownRight},
    {4, 0x10, DownRight}, {2, 0x20, UpLeft}, {2, 0x40, Wide},
};

const Converter* FindConverter(u32 bytesPerPixel, u32 effects) {
    for (const Converter& c : kConverters)
        if (c.bytesPerPixel == bytesPerPixel && c.effects == effects) return &c;
    return nullptr;
}

void Convert(const Converter* c, u8* dest, u32 pitch, const Block& b, const u32* table) {
    for (u32 y = 0; y < b.h; y++) {
        u8* row = dest + (u64)y * pitch * c->bytesPerPixel;
        for (u32 x = 0; x < b.w; x++) {
            u32 v = table[c->index(b, x, y)];
            memcpy(row + x * c->bytesPerPixel, &v, c->bytesPerPixel);  // the low bytes (little-endian)
        }
    }
}

}  // namespace

void FntSetPack(FntPackFn pack) { s_pack = pack ? pack : PackIdentity; }

const u32* FntColorTableGet(u32 bytesPerPixel, const u8 colour[4], const u8 levels01[2], const u8 levels23[2]) {
    Array<ColorTable*>& tables = Tables();
    u8 levels[4] = {levels01[0], levels01[1], levels23[0], levels23[1]};
    for (u32 i = 0; i < tables.count; i++) {
        ColorTable* t = tables.data[i];
        if (t->bytesPerPixel == bytesPerPixel && memcmp(t->colour, colour, 4) == 0 && memcmp(t->levels, levels, 4) == 0) {
            t->age = 0;
            return t->table;
        }
    }
    auto* t = new (MemAlloc(sizeof(ColorTable), 0, FNTCONV, __LINE__)) ColorTable();
    t->bytesPerPixel = bytesPerPixel;
    memcpy(t->colour, colour, 4);
    memcpy(t->levels, levels, 4);
    t->age = 0;
    Build(t);
    tables.Add(t);
    return t->table;
}

void FntColorTablesAge(u32 freeAll) {
    Array<ColorTable*>& tables = Tables();
    for (u32 i = tables.count; i-- > 0;) {
        ColorTable* t = tables.data[i];
        if (freeAll || ++t->age > 6000) {
            MemFree(t);
            tables.RemoveAt(i);
        }
    }
}

u32 FntColorTableCount() { return Tables().count; }

void FontConvert(void* const destLevels[], const u32 destPos[2], u32 destWidth, const u8* const srcLevels[],
                 const u32 srcSize[2], u32 levelCount, u32 effects, const u32* table, u32 bytesPerPixel) {
    if (destWidth < srcSize[0]) EdAssertFail("", FNTCONV, __LINE__);
    effects &= 0x7D;
    const Converter* c = FindConverter(bytesPerPixel, effects);
    if (!c) {
        LogPrintf(2, "FontConvert(): No converter available for effects 0x%x", effects);
        c = FindConverter(bytesPerPixel, 0);
        if (!c) EdAssertFail("", FNTCONV, __LINE__);
    }
    for (u32 i = 0; i < levelCount; i++) {
        u32 pitch = destWidth >> i ? destWidth >> i : 1;
        u32 x = destPos[0] >> i, y = destPos[1] >> i;
        Block b = {srcLevels[i], srcSize[0] >> i ? srcSize[0] >> i : 1, srcSize[1] >> i ? srcSize[1] >> i : 1};
        Convert(c, (u8*)destLevels[i] + (u64)bytesPerPixel * ((u64)y * pitch + x), pitch, b, table);
    }
}
