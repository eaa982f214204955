// ATEX and ATTX: the program's own texture files of DXT blocks, with run-coded uniform blocks,
// and the bloater that turns a downloaded top level into the full mip chain.
#include <algorithm>

#include "Base/Compress/Bits.h"
#include "Base/Rtl/Log.h"
#include "Img/ImgInternal.h"

namespace {

enum : u32 {
    ATEX_TRANSPARENT_BLOCKS = 0x01,
    ATEX_UNIFORM_ALPHA4 = 0x02,
    ATEX_UNIFORM_ALPHA8 = 0x04,
    ATEX_UNIFORM_COLOR = 0x08,
    ATEX_MIRRORED_BORDERS = 0x10,
};

const u32 kTagAtex = 0x58455441;  // "ATEX"
const u32 kTagAttx = 0x58545441;  // "ATTX"

u32 FourCC(const char* s) { return (u32)(u8)s[0] | (u32)(u8)s[1] << 8 | (u32)(u8)s[2] << 16 | (u32)(u8)s[3] << 24; }

ImgFormat FormatOf(u32 fourcc) {
    static const char* names[8] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};
    for (u32 i = 0; i < 8; i++)
        if (fourcc == FourCC(names[i])) return IMG_FORMAT_DXT1 + i;
    return IMG_FORMAT_NONE;
}

bool HasFirstHalf(ImgFormat f) { return f != IMG_FORMAT_DXT1; }
bool HasColorHalf(ImgFormat f) { return f != IMG_FORMAT_DXTA; }
u32 ColorOffset(ImgFormat f) { return f == IMG_FORMAT_DXT1 ? 0 : 8; }
bool Alpha4(ImgFormat f) { return f == IMG_FORMAT_DXT2 || f == IMG_FORMAT_DXT3; }
bool Alpha8(ImgFormat f) {
    return f == IMG_FORMAT_DXT4 || f == IMG_FORMAT_DXT5 || f == IMG_FORMAT_DXTA || f == IMG_FORMAT_DXTL;
}

struct Mask {
    u32* bits = nullptr;
    explicit Mask(u32 n) { bits = (u32*)MemAlloc((n + 31) / 32 * 4 + 4, MEM_FLAG_ZERO, "ImgAtex", __LINE__); }
    ~Mask() { MemFree(bits); }
    bool Get(u32 i) const { return (bits[i / 32] >> (i % 32)) & 1; }
    void Set(u32 i) { bits[i / 32] |= 1u << (i % 32); }
};

struct Level {
    ImgFormat format;
    u32 bw, bh, count, bytes;
    u8* blocks;
    u8* Block(u32 i) const { return blocks + (u64)i * bytes; }
};

bool IsBorder(u32 c, u32 r) {
    u32 cm = c % 32, rm = r % 32;
    return cm <= 1 || cm >= 30 || rm <= 1 || rm >= 30;
}

bool Mirrored(ImgFormat f, u32 w, u32 h) { return Alpha4(f) && w == 256 && h == 256; }

void MarkBorders(Mask& alpha, Mask& colour) {
    for (u32 r = 0; r < 64; r++)
        for (u32 c = 0; c < 64; c++)
            if (IsBorder(c, r)) {
                alpha.Set(r * 64 + c);
                colour.Set(r * 64 + c);
            }
}

void RebuildBorders(const Level& l) {
    for (u32 r = 0; r < 64; r++)
        for (u32 c = 0; c < 64; c++) {
            if (!IsBorder(c, r)) continue;
            bool col = c % 32 <= 1 || c % 32 >= 30, row = r % 32 <= 1 || r % 32 >= 30;
            u32 sc = col ? c ^ 3 : c, sr = row ? r ^ 3 : r;
            u8* d = l.Block(r * 64 + c);
            memcpy(d, l.Block(sr * 64 + sc), 16);
            ImgFlipMirrorBlock(d, 1, col, row);
        }
}

// ---- reading ----

struct Reader {
    CmpBitReader bits;
    u32 consumed = 0;
    u32 Read(u32 n) {
        consumed += n;
        return CmpBitRead(&bits, n);
    }
    u32 Run() {
        if (Read(1)) return 1;
        if (Read(1)) return 18;
        return 17 - Read(4);
    }
};

// One pass: value, then runs of (length, kind) over the blocks not marked in test.
template <class Special>
void ReadPass(Reader& r, u32 blocks, const Mask& test, bool oneBitKind, Special special) {
    u32 at = 0;
    while (at < blocks) {
        u32 length = r.Run();
        u32 kind = oneBitKind ? r.Read(1) : (r.Read(1) ? 1 + r.Read(1) : 0);
        for (u32 taken = 0; taken < length && at < blocks; at++) {
            if (test.Get(at)) continue;
            if (kind) special(at, kind);
            taken++;
        }
        while (at < blocks && test.Get(at)) at++;
    }
}

struct RawReader {
    const u8* at;
    const u8* end;
    u32 Word() {
        if (at >= end) return 0;
        u32 w = ImgRd32(at);
        at += 4;
        return w;
    }
};

bool ReadLevel(const u8* chunk, u32 chunkBytes, const Level& l, u32 w, u32 h) {
    const ImgFormat f = l.format;
    u32 flags = ImgRd32(chunk + 4);
    Mask alpha(l.count), colour(l.count);
    Reader r;
    CmpBitReaderInit(&r.bits, chunk + 8, chunkBytes - 8);
    bool mirrored = (flags & ATEX_MIRRORED_BORDERS) && Mirrored(f, w, h);
    if (mirrored) MarkBorders(alpha, colour);

    if ((flags & ATEX_TRANSPARENT_BLOCKS) && f == IMG_FORMAT_DXT1)
        ReadPass(r, l.count, colour, true, [&](u32 i, u32) {
            ImgWr32(l.Block(i), 0xFFFFFFFEu);
            ImgWr32(l.Block(i) + 4, 0xFFFFFFFFu);
            alpha.Set(i);
            colour.Set(i);
        });
    if ((flags & ATEX_UNIFORM_ALPHA4) && Alpha4(f)) {
        u32 value = r.Read(4);
        ReadPass(r, l.count, alpha, false, [&](u32 i, u32 kind) {
            u32 word = kind == 1 ? 0 : value * 0x11111111u;
            ImgWr32(l.Block(i), word);
            ImgWr32(l.Block(i) + 4, word);
            alpha.Set(i);
        });
    }
    if ((flags & ATEX_UNIFORM_ALPHA8) && Alpha8(f)) {
        u32 value = r.Read(8);
        ReadPass(r, l.count, alpha, false, [&](u32 i, u32 kind) {
            ImgWr32(l.Block(i), kind == 1 ? 0 : value * 257);
            ImgWr32(l.Block(i) + 4, 0);
            alpha.Set(i);
        });
    }
    if ((flags & ATEX_UNIFORM_COLOR) && HasColorHalf(f)) {
        u32 value = r.Read(24);
        u32 half[2];
        ImgDxtUniformColorBlock(half, 0xFF000000u + value, f == IMG_FORMAT_DXT1);
        ReadPass(r, l.count, colour, true, [&](u32 i, u32) {
            ImgWr32(l.Block(i) + ColorOffset(f), half[0]);
            ImgWr32(l.Block(i) + ColorOffset(f) + 4, half[1]);
            colour.Set(i);
        });
    }

    const u8* end = chunk + chunkBytes;
    const u8* start = chunk + 8 + (u64)(r.consumed + 31) / 32 * 4;
    RawReader raw = {start, start < end ? start + ((end - start) & ~(size_t)3) : start};
    if (HasFirstHalf(f))
        for (u32 i = 0; i < l.count; i++)
            if (!alpha.Get(i)) {
                ImgWr32(l.Block(i), raw.Word());
                ImgWr32(l.Block(i) + 4, raw.Word());
            }
    if (HasColorHalf(f)) {
        u32 off = ColorOffset(f);
        for (u32 i = 0; i < l.count; i++)
            if (!colour.Get(i)) ImgWr32(l.Block(i) + off, raw.Word());
        for (u32 i = 0; i < l.count; i++)
            if (!colour.Get(i)) ImgWr32(l.Block(i) + off + 4, raw.Word());
    }
    if (mirrored) RebuildBorders(l);
    return true;
}

// ---- writing ----

u32 RunBits(u32 length) { return length == 1 ? 1 : length == 18 ? 2 : 6; }

void WriteRun(CmpBitWriter* w, u32 length) {
    if (length == 1) CmpBitWrite(w, 1, 1);
    else if (length == 18) CmpBitWrite(w, 1, 2);
    else CmpBitWrite(w, 17 - length, 6);
}

// The candidates of a pass with their kinds (0 plain, 1 and 2 special); returns 1 and writes
// the pass when it pays.
u32 OfferPass(CmpBitWriter* w, const Mask& test, u32 blocks, const u8* kinds, bool oneBitKind, u32 value,
              u32 valueBits) {
    u32 bits = valueBits, special = 0;
    auto kindBits = [&](u32 k) { return oneBitKind ? 1u : k ? 2u : 1u; };
    // First the cost, then the writing, over the same runs.
    for (int writing = 0; writing < 2; writing++) {
        if (writing) {
            if (!(bits < 64ull * special)) return 0;
            if (valueBits) CmpBitWrite(w, value, valueBits);
        }
        u32 runKind = 0, runLength = 0;
        auto flush = [&] {
            if (!runLength) return;
            if (writing) {
                WriteRun(w, runLength);
                if (oneBitKind) CmpBitWrite(w, runKind ? 1 : 0, 1);
                else if (runKind == 0) CmpBitWrite(w, 0, 1);
                else CmpBitWrite(w, runKind == 1 ? 2 : 3, 2);
            } else {
                bits += RunBits(runLength) + kindBits(runKind);
            }
            runLength = 0;
        };
        for (u32 i = 0; i < blocks; i++) {
            if (test.Get(i)) continue;
            if (runLength && (kinds[i] != runKind || runLength == 18)) flush();
            runKind = kinds[i];
            runLength++;
            if (!writing && kinds[i]) special++;
        }
        flush();
    }
    return 1;
}

// The value of an interpolated alpha half whose sixteen indices are all k.
u32 UniformAlpha8(const u8* b, u32* value) {
    u64 codes = ImgDxtAlphaCodes(b);
    u32 k = (u32)(codes & 7);
    if (codes != k * 0x249249249249ull) return 0;
    u32 a0 = b[0], a1 = b[1];
    if (k == 0) *value = a0;
    else if (k == 1) *value = a1;
    else if (a0 > a1) *value = ((8 - k) * a0 + (k - 1) * a1 + 3) / 7;
    else *value = k == 6 ? 0 : k == 7 ? 255 : ((6 - k) * a0 + (k - 1) * a1 + 2) / 5;
    return 1;
}

// The colour of a colour half whose indices are all one value; 0 when it has none that is opaque.
u32 UniformColor(const u8* c, u32* rgb) {
    u32 idx = ImgRd32(c + 4);
    if (idx != 0 && idx != 0x55555555u && idx != 0xAAAAAAAAu && idx != 0xFFFFFFFFu) return 0;
    u32 c0 = ImgRd16(c), c1 = ImgRd16(c + 2), pal[4];
    ImgDxtColorPalette(pal, c0, c1, true);
    u32 entry = pal[idx & 3];
    if ((entry >> 24) == 0) return 0;
    *rgb = entry & 0xFFFFFFu;
    return 1;
}

// The most frequent nonzero value; on a tie the one that reached that count first.
u32 MostFrequent(const u32* counts, const u32* values, u32 n) {
    u32 best = 0, bestCount = 0, seen[256] = {};
    for (u32 i = 0; i < n; i++) {
        u32 v = values[i];
        if (++seen[v] > bestCount) {
            bestCount = seen[v];
            best = v;
        }
    }
    (void)counts;
    return best;
}

void WriteLevel(Array<u8>* out, const Level& l, u32 w, u32 h, bool attxTop) {
    const ImgFormat f = l.format;
    u32 chunkStart = out->count;
    u8* chunk = out->data + chunkStart;
    u32 flags = 0;
    Mask alpha(l.count), colour(l.count);
    CmpBitWriter bw;
    CmpBitWriterInit(&bw, chunk + 8, l.count * l.bytes);
    if (attxTop && Mirrored(f, w, h)) {
        flags |= ATEX_MIRRORED_BORDERS;
        MarkBorders(alpha, colour);
    }
    u8* kinds = (u8*)MemAlloc(l.count + 1, MEM_FLAG_ZERO, "ImgAtex", __LINE__);
    u32* values = (u32*)MemAlloc(l.count * 4 + 4, 0, "ImgAtex", __LINE__);

    if (f == IMG_FORMAT_DXT1) {
        for (u32 i = 0; i < l.count; i++) {
            const u8* b = l.Block(i);
            kinds[i] = !colour.Get(i) && ImgRd32(b + 4) == 0xFFFFFFFFu && ImgRd16(b + 2) >= ImgRd16(b);
        }
        if (OfferPass(&bw, colour, l.count, kinds, true, 0, 0)) {
            flags |= ATEX_TRANSPARENT_BLOCKS;
            for (u32 i = 0; i < l.count; i++)
                if (!colour.Get(i) && kinds[i]) alpha.Set(i), colour.Set(i);
        }
    }
    if (Alpha4(f) || Alpha8(f)) {
        // Uniform first halves, their values, then the kinds against the pass's value.
        u32 n = 0;
        for (u32 i = 0; i < l.count; i++) {
            if (alpha.Get(i)) continue;
            const u8* b = l.Block(i);
            u32 v;
            bool uniform;
            if (Alpha4(f)) {
                u64 bits = (u64)ImgRd32(b + 4) << 32 | ImgRd32(b);
                v = (u32)(bits & 15);
                uniform = bits == v * 0x1111111111111111ull;
            } else {
                uniform = UniformAlpha8(b, &v) != 0;
            }
            kinds[i] = uniform ? (v == 0 ? 1 : 3) : 0;  // 3: uniform, value decided below
            values[i] = v;
            if (uniform && v) values[n++] = v;  // the nonzero uniform values in block order
        }
        u32 common = MostFrequent(nullptr, values, n);
        // Recompute per block (values[] was reused for the list).
        for (u32 i = 0; i < l.count; i++) {
            if (alpha.Get(i) || kinds[i] != 3) continue;
            const u8* b = l.Block(i);
            u32 v;
            if (Alpha4(f)) v = b[0] & 15;
            else UniformAlpha8(b, &v);
            kinds[i] = v == common ? 2 : 0;
        }
        u32 flag = Alpha4(f) ? ATEX_UNIFORM_ALPHA4 : ATEX_UNIFORM_ALPHA8;
        if (OfferPass(&bw, alpha, l.count, kinds, false, common, Alpha4(f) ? 4 : 8)) {
            flags |= flag;
            for (u32 i = 0; i < l.count; i++)
                if (!alpha.Get(i) && kinds[i]) alpha.Set(i);
        }
    }
    if (HasColorHalf(f)) {
        u32 off = ColorOffset(f), n = 0;
        for (u32 i = 0; i < l.count; i++) {
            u32 rgb;
            if (!colour.Get(i) && UniformColor(l.Block(i) + off, &rgb)) values[n++] = rgb;
        }
        std::sort(values, values + n);
        u32 winner = 0, bestRun = 0;
        for (u32 i = 0; i < n;) {
            u32 j = i;
            while (j < n && values[j] == values[i]) j++;
            if (j - i > bestRun) {
                bestRun = j - i;
                winner = values[i];
            }
            i = j;
        }
        for (u32 i = 0; i < l.count; i++) {
            u32 rgb;
            kinds[i] = !colour.Get(i) && n && UniformColor(l.Block(i) + off, &rgb) && rgb == winner;
        }
        // The stored colour is the one its own single-colour block decodes to.
        u32 stored = winner;
        for (u32 iter = 0; iter < 16; iter++) {
            u32 half[2], pal[4];
            ImgDxtUniformColorBlock(half, 0xFF000000u + stored, f == IMG_FORMAT_DXT1);
            ImgDxtColorPalette(pal, half[0] & 0xFFFF, half[0] >> 16, f == IMG_FORMAT_DXT1);
            u32 next = pal[half[1] & 3] & 0xFFFFFFu;
            if (next == stored) break;
            stored = next;
        }
        if (OfferPass(&bw, colour, l.count, kinds, true, stored, 24)) {
            flags |= ATEX_UNIFORM_COLOR;
            for (u32 i = 0; i < l.count; i++)
                if (!colour.Get(i) && kinds[i]) colour.Set(i);
        }
    }
    MemFree(values);
    MemFree(kinds);

    u32 streamBytes = (u32)CmpBitWriterFlush(&bw);
    u8* raw = chunk + 8 + streamBytes;
    if (HasFirstHalf(f))
        for (u32 i = 0; i < l.count; i++)
            if (!alpha.Get(i)) {
                memcpy(raw, l.Block(i), 8);
                raw += 8;
            }
    if (HasColorHalf(f)) {
        u32 off = ColorOffset(f);
        for (u32 i = 0; i < l.count; i++)
            if (!colour.Get(i)) {
                memcpy(raw, l.Block(i) + off, 4);
                raw += 4;
            }
        for (u32 i = 0; i < l.count; i++)
            if (!colour.Get(i)) {
                memcpy(raw, l.Block(i) + off + 4, 4);
                raw += 4;
            }
    }
    u32 size = (u32)(raw - chunk);
    ImgWr32(chunk, size);
    ImgWr32(chunk + 4, flags);
    out->count = chunkStart + size;
}

Level LevelAt(ImgFormat f, void* pixels, u32 w, u32 h) {
    Level l;
    l.format = f;
    l.bw = (w + 3) / 4;
    l.bh = (h + 3) / 4;
    l.count = l.bw * l.bh;
    l.bytes = ImgBlockBytes(f);
    l.blocks = (u8*)pixels;
    return l;
}

// Whether a level's chunk can describe all its blocks. Every block outside the mirrored
// borders is taken by a run of a uniform pass, at best 18 blocks for three bits, or stored
// as words: at most 48 blocks for each byte behind the chunk's head.
bool ChunkHoldsLevel(ImgFormat f, u32 w, u32 h, u32 flags, u32 chunkBytes) {
    u64 blocks = (u64)((w + 3) / 4) * ((h + 3) / 4);
    if ((flags & ATEX_MIRRORED_BORDERS) && Mirrored(f, w, h))
        for (u32 r = 0; r < 64; r++)
            for (u32 c = 0; c < 64; c++) blocks -= IsBorder(c, r) ? 1 : 0;
    return blocks <= 48ull * (chunkBytes - 8);
}

}  // namespace

u32 ImgAtexProbe(const void* data, u32 bytes, ImgFormat* format, ImgSize* size, u32* levels) {
    const u8* p = (const u8*)data;
    if (!p || bytes < 20) return 0;
    u32 tag = ImgRd32(p);
    if (tag != kTagAtex && tag != kTagAttx) return 0;
    ImgFormat f = FormatOf(ImgRd32(p + 4));
    if (f == IMG_FORMAT_NONE) return 0;
    u32 w = ImgRd16(p + 8), h = ImgRd16(p + 10);
    // A texture without pixels has no level to hold.
    if (w == 0 || h == 0) return 0;
    u32 n = 0;
    u64 at = 12;
    while (at < bytes && n < 32 && ((w >> n) || (h >> n))) {
        // A chunk head that does not fit is as malformed as a chunk that runs past the end.
        if (at + 8 > bytes) return 0;
        u32 chunk = ImgRd32(p + at);
        if (chunk < 9 || at + chunk > bytes || ImgRd32(p + at + 4) >= 32) return 0;
        if (n == 0 && !ChunkHoldsLevel(f, w, h, ImgRd32(p + at + 4), chunk)) return 0;
        n++;
        at += chunk;
    }
    if (n == 0) return 0;
    *format = f;
    *size = {w, h};
    *levels = n;
    return 1;
}

u32 ImgAtexDecode(const void* data, u32 bytes, ImgFormat format, const ImgSize* size, u32 levels,
                  void* const* levelTable, u32* palette) {
    if (palette) EdAssertFail("", "ImgAtex", __LINE__);
    const u8* p = (const u8*)data;
    u64 at = 12;
    u32 w = size->width, h = size->height;
    for (u32 n = 0; n < levels; n++) {
        if (at + 8 > bytes) return 0;
        u32 chunk = ImgRd32(p + at);
        if (chunk < 9 || at + chunk > bytes) return 0;
        ReadLevel(p + at, chunk, LevelAt(format, levelTable[n], w, h), w, h);
        at += chunk;
        w = w > 1 ? w >> 1 : 1;
        h = h > 1 ? h >> 1 : 1;
    }
    return 1;
}

u32 ImgAtexEncode(void* const* levelTable, ImgFormat format, const ImgSize* size, u32 levels, u32 tag,
                  Array<u8>* out) {
    if (format >= IMG_FORMAT_COUNT || !(ImgFmtGetFlags(format) & IMG_FMT_BLOCK)) return 0;
    if (size->width >= 65536 || size->height >= 65536 || levels == 0) return 0;
    u64 total = 12;
    for (u32 n = 0; n < levels; n++) total += 8 + ImgLevelSize(format, size, n);
    if (total > 0x7FFFFFFE - (u64)out->count) return 0;
    u32 start = out->count;
    out->Reserve(start + (u32)total, start);
    u8* head = out->data + start;
    ImgWr32(head, tag);
    static const char* names[8] = {"DXT1", "DXT2", "DXT3", "DXT4", "DXT5", "DXTA", "DXTL", "DXTN"};
    ImgWr32(head + 4, FourCC(names[format - IMG_FORMAT_DXT1]));
    ImgWr16(head + 8, size->width);
    ImgWr16(head + 10, size->height);
    out->count = start + 12;
    u32 w = size->width, h = size->height;
    for (u32 n = 0; n < levels; n++) {
        WriteLevel(out, LevelAt(format, levelTable[n], w, h), w, h, tag == kTagAttx && n == 0);
        w = w > 1 ? w >> 1 : 1;
        h = h > 1 ? h >> 1 : 1;
    }
    return 1;
}

u32 ImgAtexWriteAtex(void* const* levelTable, const u32*, ImgFormat format, const ImgSize* size, u32 levels,
                     Array<u8>* out) {
    return ImgAtexEncode(levelTable, format, size, levels, kTagAtex, out);
}

u32 ImgAtexWriteAttx(void* const* levelTable, const u32*, ImgFormat format, const ImgSize* size, u32 levels,
                     Array<u8>* out) {
    return ImgAtexEncode(levelTable, format, size, levels, kTagAttx, out);
}

// ---- bloating ----

namespace {
const ImgAtexFrontEnd* s_frontEnd;
}

void ImgAtexSetFrontEnd(const ImgAtexFrontEnd* frontEnd) { s_frontEnd = frontEnd; }

struct AtexBloatJob {
    void* decoded;   // the file's format, every level of the full chain
    void* argb;      // ARGB 8888 working chain (the decoded one when the file is ARGB 8888)
    ImgFormat format;
    ImgSize size;
    u32 decodedLevels;
    u32 fullLevels;
    u32 nextGenerate;
    u32 nextConvert;
    u32 stage;  // 0 decode, 1 convert, 2 generate, 3 convert back, 4 encode
};

namespace {

void FreeJob(AtexBloatJob* job) {
    if (job->argb && job->argb != job->decoded) s_frontEnd->free(job->argb);
    if (job->decoded) s_frontEnd->free(job->decoded);
    MemFree(job);
}

ImgSize LevelSize(const ImgSize& s, u32 n) {
    return {s.width >> n ? s.width >> n : 1, s.height >> n ? s.height >> n : 1};
}

// One unit of work; returns 1 while work remains, else 2 + the final result.
u32 Step(AtexBloatJob* job, u32 bytes, const void* data, Array<u8>* out) {
    const ImgAtexFrontEnd* fe = s_frontEnd;
    switch (job->stage) {
    case 0: {
        // The levels are made in a working chain of ARGB 8888 of the full size: a size whose
        // chain the heap cannot hold is refused before anything is decoded.
        ImgFormat f;
        ImgSize s;
        u32 n;
        if (ImgAtexProbe(data, bytes, &f, &s, &n) &&
            ImgChainBytes(IMG_FORMAT_ARGB_8888, &s, 0, 0) > IMG_MAX_CHAIN_BYTES) {
            LogPrintf(2, "DnBloat: load failed");
            return 2;
        }
        u32* palette = nullptr;
        if (!fe || !fe->decode(bytes, data, &job->decoded, &palette, &job->format, &job->size, &job->decodedLevels) ||
            !job->decoded) {
            LogPrintf(2, "DnBloat: load failed");
            return 2;
        }
        job->fullLevels = fe->levelCount(&job->size);
        if (job->decodedLevels > job->fullLevels) job->decodedLevels = job->fullLevels;
        job->nextGenerate = job->nextConvert = job->decodedLevels;
        if (job->format == IMG_FORMAT_ARGB_8888) {
            job->argb = job->decoded;
            job->stage = 2;
        } else {
            job->stage = 1;
        }
        return 1;
    }
    case 1: {
        job->argb = fe->allocate(IMG_FORMAT_ARGB_8888, &job->size, 0, nullptr);
        void* dst[IMG_MAX_LEVELS];
        void* src[IMG_MAX_LEVELS];
        ImgChainLevels(job->argb, dst);
        ImgChainLevels(job->decoded, src);
        fe->blt(dst, nullptr, IMG_FORMAT_ARGB_8888, src, nullptr, job->format, &job->size, job->decodedLevels, 0);
        job->stage = 2;
        return 1;
    }
    case 2:
        if (job->nextGenerate < job->fullLevels) {
            void* levels[IMG_MAX_LEVELS];
            ImgChainLevels(job->argb, levels);
            u32 n = job->nextGenerate++;
            ImgSize dst = LevelSize(job->size, n), src = LevelSize(job->size, n - 1);
            fe->resample(levels[n], IMG_FORMAT_ARGB_8888, &dst, levels[n - 1], IMG_FORMAT_ARGB_8888, &src, 1.0f);
            return 1;
        }
        job->stage = job->argb == job->decoded ? 4 : 3;
        return Step(job, bytes, data, out);
    case 3:
        if (job->nextConvert < job->fullLevels) {
            void* dst[IMG_MAX_LEVELS];
            void* src[IMG_MAX_LEVELS];
            ImgChainLevels(job->decoded, dst);
            ImgChainLevels(job->argb, src);
            u32 n = job->nextConvert++;
            ImgSize size = LevelSize(job->size, n);
            fe->blt(dst + n, nullptr, job->format, src + n, nullptr, IMG_FORMAT_ARGB_8888, &size, 1, 0);
            return 1;
        }
        job->stage = 4;
        return Step(job, bytes, data, out);
    default: {
        void* levels[IMG_MAX_LEVELS];
        ImgChainLevels(job->decoded, levels);
        if (!fe->encode(out, u"bloat.atex", levels, nullptr, job->format, &job->size, 0)) {
            LogPrintf(2, "DnBloat: save failed");
            return 2;
        }
        return 3;
    }
    }
}

}  // namespace

u32 ImgAtexBloat(u32 bytes, const void* data, Array<u8>* out, AtexBloatJob** jobPointer) {
    AtexBloatJob* job = jobPointer ? *jobPointer : nullptr;
    if (!job) job = (AtexBloatJob*)MemAlloc(sizeof(AtexBloatJob), MEM_FLAG_ZERO, "ImgAtex", __LINE__);
    for (;;) {
        u32 r = Step(job, bytes, data, out);
        if (r >= 2) {
            FreeJob(job);
            if (jobPointer) *jobPointer = nullptr;
            return r - 2;
        }
        if (jobPointer) {
            *jobPointer = job;
            return 1;
        }
    }
}
