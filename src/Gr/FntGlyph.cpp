#include "Gr/FntGlyph.h"

#include <string.h>

#include "Base/Rtl/EdError.h"

#define FNTGLYPH "FntGlyph"

const u8 g_fntLevels[16] = {0, 102, 121, 141, 151, 165, 175, 189, 198, 206, 214, 222, 231, 239, 247, 255};

// ---- the glyph reader ----

u32 FntRleReader::Nibble() {
    const u8* p = data + nibble / 2;
    if (p >= end) {
        bad = 1;
        return 0;
    }
    u32 v = (nibble & 1) ? (u32)(*p >> 4) : (u32)(*p & 0xF);
    nibble++;
    return v;
}

u32 FntRleReader::Number() {
    u32 c = Nibble();
    if (c < 8) return c;
    return (c & 7) | (Nibble() << 3);
}

// n + 1 pixels; while the added nibble is 15 another one follows.
u32 FntRleReader::RunLength() {
    u32 n = Nibble();
    u32 length = n + 1;
    while (n == 15 && !bad) {
        n = Nibble();
        length += n;
    }
    return length;
}

void FntRleReader::ReadRun() {
    if (mode == 1) {
        u32 i = Nibble();
        level = g_fntLevels[i];
        run = (i == 0 || i == 15) ? RunLength() : 1;
    } else {
        level = first ? g_fntLevels[mode] : 255 - level;
        run = RunLength();
    }
    first = 0;
    if (run > left || bad) {
        bad = 1;
        run = left;
    }
}

u32 FntRleReader::Open(const u8* glyph, const u8* dataEnd) {
    data = glyph;
    end = dataEnd;
    nibble = 0;
    bad = 0;
    first = 1;
    top = Number();
    width = Number() + 1;
    height = Number() + 1;
    mode = Nibble();
    if (mode != 0 && mode != 15 && mode != 1) bad = 1;
    left = bad ? 0 : width * height;
    run = 0;
    if (left) ReadRun();
    return !bad;
}

u32 FntRleReader::NextPixel() {
    if (!left) return 0;
    if (!run) ReadRun();
    if (!run) {
        left = 0;
        return 0;
    }
    run--;
    left--;
    return level;
}

void FntRleReader::NextRun(u32* runLevel, u32* length) {
    if (!run && left) ReadRun();
    *runLevel = level;
    *length = run;
    left -= run;
    run = 0;
}

void FntRleReader::Skip(u32 n) {
    while (n && left) {
        if (!run) ReadRun();
        if (!run) {
            left = 0;
            break;
        }
        u32 take = run < n ? run : n;
        run -= take;
        left -= take;
        if (n != 0xFFFFFFFF) n -= take;
    }
}

// ---- glyphs ----

u32 FntGlyphParse(const u8* data, u32 size, u32 offset, u32 range, FntGlyph* glyph) {
    if (offset >= size) return 0;
    FntRleReader r;
    r.Open(data + offset, data + size);
    r.Skip(0xFFFFFFFF);
    if (r.bad) return 0;
    glyph->offset = offset;
    glyph->range = range;
    return (u32)(r.End() - (data + offset));
}

void FntGlyphHeader(const FntGlyph* glyph, const u8* data, u32 size, u32* top, u32* width, u32* height) {
    FntRleReader r;
    r.Open(data + glyph->offset, data + size);
    *top = r.top;
    *width = r.width;
    *height = r.height;
}

i32 FntGlyphBlit(const FntGlyph* glyph, const u8* data, u32 size, u8* dest, u32 pitch, i32 x, u32 destWidth,
                 u32 rowStart, u32 rowEnd) {
    FntRleReader r;
    if (!r.Open(data + glyph->offset, data + size)) return -1;
    i64 c0 = x < 0 ? -(i64)x : 0;
    i64 c1 = (i64)destWidth - x;
    if (c1 > r.width) c1 = r.width;
    u64 r0 = r.top > rowStart ? r.top : rowStart;
    u64 r1 = (u64)r.top + r.height;
    if (r1 > rowEnd) r1 = rowEnd;
    if (c0 >= c1 || r0 >= r1) return -1;
    r.Skip((u32)((r0 - r.top) * r.width + c0));
    for (u64 row = r0; row < r1; row++) {
        u8* out = dest + (row - rowStart) * pitch;
        for (i64 col = c0; col < c1; col++) {
            u8 v = (u8)r.NextPixel();
            u8* d = out + x + col;
            if (v > *d) *d = v;
        }
        if (row + 1 < r1) r.Skip((u32)(r.width - c1 + c0));
    }
    return (i32)(x + c0);
}

void FntGlyphTable::Size(u32 n) {
    u32 m = 1;
    while (m < n && m < 0x10000) m <<= 1;
    mask = m - 1;
    glyphs.FreeStorage();
}

void FntGlyphTable::Insert(const FntGlyph& glyph) {
    if (glyph.code == 0) EdAssertFail("", FNTGLYPH, __LINE__);
    if (glyphs.count == 0) glyphs.GrowCount(mask + 1, true);
    u32 home = glyph.code & mask;
    FntGlyph g = glyph;
    g.next = 0;
    if (glyphs.data[home].code) {
        // The glyph in the home slot moves to a new slot at the end, chained after it.
        FntGlyph moved = glyphs.data[home];
        g.next = glyphs.count;
        glyphs.Add(moved);
    }
    glyphs.data[home] = g;
}

FntGlyph* FntGlyphTable::Find(u32 code) {
    if (code == 0 || glyphs.count == 0) return nullptr;
    u32 i = code & mask;
    for (;;) {
        FntGlyph* g = &glyphs.data[i];
        if (g->code == code) return g;
        if (!g->next) return nullptr;
        i = g->next;
    }
}

// ---- histograms and profiles ----

u32 FntHistogram::Build(const u8* data, u32 size) {
    memset(counts, 0, sizeof counts);
    u32 offset = 0;
    while (offset < size) {
        FntRleReader r;
        r.Open(data + offset, data + size);
        while (r.left && !r.bad) {
            u32 level, length;
            r.NextRun(&level, &length);
            if (!length) break;
            counts[level] += length;
        }
        if (r.bad) return 0;
        offset = (u32)(r.End() - data);
    }
    return 1;
}

u32 FntHistogram::Percentile(u32 from, u32 to, u32 percent) const {
    if (from > to || to > 255) EdAssertFail("", FNTGLYPH, __LINE__);
    u32 total = 0;
    for (u32 i = from; i <= to; i++) total += counts[i];
    if (!total) return from;
    u32 target = total < 42949672 ? percent * total / 100 : percent * (total / 100);
    for (u32 i = from; i <= to; i++) {
        if (target < counts[i]) return i;
        target -= counts[i];
    }
    return to;
}

u32 FntHistogram::Peak(u32 from, u32 to) const {
    if (from > to || to > 255) EdAssertFail("", FNTGLYPH, __LINE__);
    u32 best = from;
    for (u32 i = from; i <= to; i++)
        if (counts[i] > counts[best]) best = i;
    return best;
}

void FntProfileBuild(FntGlyph* glyph, const u8* data, u32 size, u32 lineHeight, u32 threshold, u32 letter) {
    FntProfile& p = glyph->profile;
    FntRleReader r;
    r.Open(data + glyph->offset, data + size);
    if (!letter) {
        for (u32 k = 0; k < 4; k++) {
            p.left[k] = 0;
            p.width[k] = r.width;
        }
        p.hasProfile = 0;
        return;
    }
    u32 right[4] = {};
    for (u32 k = 0; k < 4; k++) p.left[k] = 0xFFFFFFFF;
    for (u32 i = 0; i < r.height; i++) {
        u64 k = lineHeight ? ((u64)r.top + i) * 4 / lineHeight : 3;
        if (k > 3) k = 3;
        for (u32 j = 0; j < r.width; j++) {
            if (r.NextPixel() < threshold) continue;
            if (j < p.left[k]) p.left[k] = j;
            if (j > right[k]) right[k] = j;
        }
    }
    for (u32 k = 0; k < 4; k++) p.width[k] = p.left[k] == 0xFFFFFFFF || right[k] < p.left[k] ? 0 : right[k] - p.left[k] + 1;
    p.hasProfile = 1;
}
