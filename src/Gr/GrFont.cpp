#include "Gr/GrFont.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/Dbg.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTextureSheet.h"
#include "Img/Img.h"

#define GRFONT "GrFont"

namespace {

typedef CIGrFont::Range Range;

// The shared sheets that text pages are copied into, while any font exists.
struct PageCache {
    Array<CIGrTextureSheet*> sheets;
};

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct Globals {
    List<CIGrFont> fonts;
    u32 fontCount = 0;
    PageCache* cache = nullptr;
    u32 calls = 0;
    u32 busyFrames = 0;
    u32 busyCount = 0;
    u32 frameTime = 0;
    Globals() { fonts.SetLinkOffset((i32)offsetof(CIGrFont, link)); }
};
#pragma GCC diagnostic pop

Globals& G() {
    static Globals* g = new Globals;
    return *g;
}

u32 FontMax(u32 a, u32 b) { return a > b ? a : b; }
u32 FontMin(u32 a, u32 b) { return a < b ? a : b; }

bool Matches(const Range* r, u32 code) { return r->first <= code && code < r->last; }
bool Letter(u32 c) { return (c >= 0x41 && c <= 0x5A) || (c >= 0x61 && c <= 0x7A) || (c >= 0xC0 && c <= 0x17F); }

void FreeRangeData(Range* r) {
    r->table.Clear();
    r->data.FreeStorage();
}

u32 RangeIndex(CIGrFont* f, Range* r) {
    for (u32 i = 0; i < f->ranges.count; i++)
        if (f->ranges.data[i] == r) return i;
    return 0;
}

// Parses the concatenated glyphs of a range for consecutive codes: 0 when a glyph is
// malformed or the glyphs run past the range's last code.
u32 ParseGlyphs(CIGrFont* f, Range* r) {
    r->table.Size((u32)(r->last - r->first) + 1);
    u32 index = RangeIndex(f, r);
    u32 code = r->first, offset = 0, size = r->data.count;
    while (offset < size) {
        FntGlyph g = {};
        u32 n = FntGlyphParse(r->data.data, size, offset, index, &g);
        if (!n || code >= r->last || code == 0) return 0;
        g.code = (u16)code;
        r->table.Insert(g);
        offset += n;
        code++;
    }
    return 1;
}

void LoadRange(CIGrFont* f, Range* r) {
    HFile file = FileOpen(r->name, FILE_OPEN_READ, nullptr);
    u32 ok = 0;
    if (file) {
        u32 size = 0;
        const void* data = FileLockData(file, &size);
        r->data.SetAlloc(size, size);
        if (size) memcpy(r->data.data, data, size);
        FileUnlockData(file, data);
        HandleClose(file);
        // Range files are downloaded content: malformed glyph data refuses the range.
        ok = ParseGlyphs(f, r);
    }
    if (!ok) {
        LogPrintf(2, "Failed to load font range 0x%x - 0x%x", r->first, r->last);
        FreeRangeData(r);
        r->state = GR_FONT_RANGE_MISSING;
        return;
    }
    r->state = GR_FONT_RANGE_LOADED;
    f->dirty = 1;
}

// Levels, threshold, profiles and spacing from the font's descriptor and glyphs.
void Prepare(CIGrFont* f) {
    f->dirty = 0;
    GrFontDesc& d = f->desc;
    u32 l0 = d.level0, l1 = d.level1, l2 = d.level2, l3 = d.level3;
    if (d.flags & 0xF) {
        if (d.flags & 0x2) l1 = 0;
        if (d.flags & 0x4) l2 = 255;
        if (d.flags & 0x8) l3 = 0;
        for (u32 i = 0; i < f->ranges.count; i++) {
            Range* r = f->ranges.data[i];
            FntHistogram h;
            if (!h.Build(r->data.data, r->data.count)) memset(h.counts, 0, sizeof h.counts);
            if (d.flags & 0x4) l2 = FontMin(l2, h.Peak(h.Percentile(1, 254, 50), 254));
            u32 m = l2 > 1 ? l2 - 1 : l2;
            u32 n = l2 < 255 ? l2 + 1 : l2;
            if (d.flags & 0x1) l0 = 0;
            if ((d.flags & 0x2) && m >= 1) l1 = FontMax(l1, h.Percentile(1, m, 90));
            if (d.flags & 0x8) l3 = FontMax(l3, h.Percentile(n, 255, 95));
        }
    }
    d.threshold = (l1 + l0) >> 1;
    l1 = FontMax(l0, l1);
    l3 = FontMax(l2, l3);
    d.level0 = (u8)l0;
    d.level1 = (u8)l1;
    d.level2 = (u8)l2;
    d.level3 = (u8)l3;
    u32 H = f->metrics.lineHeight;
    for (u32 i = 0; i < f->ranges.count; i++) {
        Range* r = f->ranges.data[i];
        for (u32 k = 0; k < r->table.glyphs.count; k++) {
            FntGlyph* g = &r->table.glyphs.data[k];
            if (g->code) FntProfileBuild(g, r->data.data, r->data.count, H, d.threshold, Letter(g->code));
        }
    }
    if (d.flags & 0x10) d.letterSpacing = (H + 23) / 24;
    if (d.flags & 0x20) d.spaceAdvance = (H + 3) >> 2;
}

// ---- horizontal layout ----

struct Pen {
    u32 pen;
    u32 band[4];
};

u32 Place(Pen& s, const FntProfile& p, u32 e, u32 previousHas) {
    if (!p.hasProfile && !previousHas) {
        s.pen = FontMax(s.pen, s.band[0]) + e;
        return s.pen;
    }
    u32 R = 0;
    for (u32 k = 0; k < 4; k++) {
        if (!p.width[k]) continue;
        u32 candidate = p.left[k] <= s.band[k] ? s.band[k] - p.left[k] : s.band[k];
        s.pen = FontMax(s.pen, candidate);
        R = FontMax(R, p.left[k] + p.width[k]);
    }
    s.pen += e;
    u32 third = R / 3;
    for (u32 k = 0; k < 4; k++)
        if (s.band[k] >= third) s.pen = FontMax(s.pen, s.band[k] - third);
    return s.pen;
}

u32 Advance(Pen& s, const FntProfile& p, u32 f) {
    s.pen += f;
    if (p.hasProfile) {
        u32 result = s.pen;
        for (u32 k = 0; k < 4; k++) {
            u32 r = p.width[k] ? p.left[k] + p.width[k] : 0;
            s.band[k] = FontMax(s.pen + r, s.band[k] + f);
            result = FontMax(result, s.band[k]);
        }
        return result;
    }
    u32 v = FontMax(s.pen + p.width[0], s.band[0] + f);
    for (u32 k = 0; k < 4; k++) s.band[k] = v;
    return v;
}

u32 PlaceSpace(Pen& s, u32 advance, u32* left) {
    for (u32 k = 0; k < 4; k++) s.pen = FontMax(s.pen, s.band[k]);
    *left = s.pen;
    s.pen += advance;
    for (u32 k = 0; k < 4; k++) s.band[k] = s.pen;
    return s.pen;
}

struct Item {
    u32 skipped;  // an accelerator underscore
    FntGlyph* glyph;
    Range* range;
    u32 x;      // the left edge
    u32 width;  // the text's width after the character
    u32 marked;  // follows an accelerator underscore
};

// Lays a line out character by character.
struct Layout {
    CIGrFont* f;
    const wchar* text;
    u32 n;
    u32 flags;
    u32 i = 0;
    Pen pen = {};
    u32 previousHas = 1;
    u32 afterMark = 0;

    Layout(CIGrFont* font, const wchar* t, u32 count, u32 fl) : f(font), text(t), n(count), flags(fl) {}

    bool Next(Item* it) {
        if (i >= n) return false;
        u32 c = text[i++];
        it->marked = afterMark;
        it->skipped = 0;
        it->glyph = nullptr;
        it->range = nullptr;
        if ((flags & GR_FONT_ACCELERATORS) && c == '_' && !afterMark) {
            afterMark = 1;
            it->skipped = 1;
            return true;
        }
        afterMark = 0;
        FntGlyph* g = IGrFontFindGlyph(f, c, &it->range);
        if (f->dirty) Prepare(f);
        const GrFontDesc& d = f->desc;
        u32 bold = flags & GR_FONT_BOLD ? 1 : 0;
        u32 S = d.letterSpacing + bold;
        if (g) {
            u32 p = g->profile.hasProfile;
            it->x = Place(pen, g->profile, p && !previousHas ? S : 0, previousHas);
            it->width = Advance(pen, g->profile, p ? S : bold);
            previousHas = p;
            it->glyph = g;
        } else {
            it->width = PlaceSpace(pen, d.spaceAdvance, &it->x);
            previousHas = 1;
        }
        return true;
    }
};

u32 TextLength(const wchar* text, u32 length) {
    u32 n = 0;
    while (n < length && text[n]) n++;
    return n;
}

// Lays the text out up to the limit: the characters that fit and their width in pixels.
void Measure(CIGrFont* f, const wchar* text, u32 n, u32 limit, u32 flags, u32* count, u32* width) {
    if (f->dirty) Prepare(f);
    Layout layout(f, text, n, flags);
    Item it;
    *count = 0;
    *width = 0;
    while (layout.Next(&it)) {
        if (!it.skipped) {
            if (it.width > limit) break;
            *width = it.width;
        }
        (*count)++;
    }
}

// ---- the text page cache ----

void CacheAddRef() {
    Globals& g = G();
    if (!g.cache) {
        g.cache = new (MemAlloc(sizeof(PageCache), 0, GRFONT, __LINE__)) PageCache();
        g.cache->sheets.growStep = 64;
    }
    g.fontCount++;
}

void CacheRelease() {
    Globals& g = G();
    if (--g.fontCount) return;
    for (u32 i = 0; i < g.cache->sheets.count; i++) IGrTextureSheetRelease(g.cache->sheets.data[i]);
    g.cache->~PageCache();
    MemFree(g.cache);
    g.cache = nullptr;
}

CIGrTexture* CacheAdd(const u32 region[2], void* pixels, const u32 pageSize[2], u32 rect[4]) {
    PageCache* c = G().cache;
    void* const levels[1] = {pixels};
    for (u32 i = 0; i < c->sheets.count; i++) {
        CIGrTexture* t = IGrTextureSheetAddImage(c->sheets.data[i], region, levels, IMG_FORMAT_ARGB_4444, pageSize, 1,
                                                 rect);
        if (t) return t;
    }
    const u32 size[2] = {256, 256};
    CIGrTextureSheet* s = IGrTextureSheetCreate(size, IMG_FORMAT_ARGB_4444, GR_TEXTURE_ONE_LEVEL);
    c->sheets.Add(s);
    return IGrTextureSheetAddImage(s, region, levels, IMG_FORMAT_ARGB_4444, pageSize, 1, rect);
}

u32 Pack4444(u32 argb) { return ImgFmtConvertPixel(IMG_FORMAT_ARGB_4444, IMG_FORMAT_ARGB_8888, argb); }

HGrFont WrapFont(CIGrFont* f) {
    GrCheckInteractive(GRFONT, __LINE__);
    HGrFont h = HandleCreate(f, "HGrFont", GR_KEY_FONT, nullptr, nullptr);
    return h;
}

CIGrFont* NewFont(u32 autoLevels, const GrFontMetrics* metrics) {
    auto* f = new (MemAlloc(sizeof(CIGrFont), 0, GRFONT, __LINE__)) CIGrFont();
    ListLink::Init(&f->link, 0);
    f->ranges.growStep = 4;
    f->metrics = *metrics;
    if (autoLevels) {
        f->desc = {0xFFFFFFFF, 0, 0, 0, 0, 0, 0, 0};
    } else {
        f->desc = {0x30, 0x00, 0xFF, 0xFF, 0xFF, 0, 0, 0};
    }
    G().fonts.LinkLast(f);
    CacheAddRef();
    return f;
}

Range* NewRange(u32 state, const wchar* name, u32 first, u32 last) {
    auto* r = new (MemAlloc(sizeof(Range), 0, GRFONT, __LINE__)) Range();
    r->state = state;
    r->name = name ? StrDupW(name) : nullptr;
    r->first = (u16)first;
    r->last = (u16)last;
    r->lastUse = G().frameTime;
    return r;
}

}  // namespace

CIGrFont::~CIGrFont() {
    for (u32 i = 0; i < ranges.count; i++) {
        Range* r = ranges.data[i];
        FreeRangeData(r);
        MemFree(r->name);
        r->~Range();
        MemFree(r);
    }
    ranges.FreeStorage();
    ListLink::Unlink(&link);
    FntColorTablesAge(1);
    CacheRelease();
}

CIGrFont* IGrFontFromHandle(HGrFont font) {
    auto* f = static_cast<CIGrFont*>(HandleGetObject(font, GR_KEY_FONT));
    if (!f) EdAssertFail("", GRFONT, __LINE__);
    return f;
}

FntGlyph* IGrFontFindGlyph(CIGrFont* f, u32 code, Range** out) {
    *out = nullptr;
    if (code == 0x20) return nullptr;
    Range* r = nullptr;
    if (f->recent && Matches(f->recent, code)) {
        r = f->recent;
    } else if (f->previous && Matches(f->previous, code)) {
        r = f->previous;
        f->previous = f->recent;
        f->recent = r;
    } else {
        for (u32 i = 0; i < f->ranges.count; i++) {
            if (!Matches(f->ranges.data[i], code)) continue;
            r = f->ranges.data[i];
            f->previous = f->recent;
            f->recent = r;
            break;
        }
    }
    if (!r) return nullptr;
    if (r->state == GR_FONT_RANGE_ADDED || r->state == GR_FONT_RANGE_UNLOADED) LoadRange(f, r);
    r->lastUse = G().frameTime;
    if (r->state == GR_FONT_RANGE_MISSING) return nullptr;
    *out = r;
    return r->table.Find(code);
}

u32 IGrFontSheetCount() { return G().cache ? G().cache->sheets.count : 0; }

HGrFont GrFontCreate(u32 autoLevels, const GrFontMetrics* metrics) {
    if (!metrics) EdAssertFail("", GRFONT, __LINE__);
    return WrapFont(NewFont(autoLevels, metrics));
}

HGrFont GrFontCreateBuiltin() {
    const GrFontMetrics metrics = {18, 21};
    CIGrFont* f = NewFont(0, &metrics);
    Range* r = NewRange(GR_FONT_RANGE_BUILTIN, nullptr, FNT_BUILTIN_FIRST, 0xFFFF);
    r->data.SetAlloc(FNT_BUILTIN_BYTES, FNT_BUILTIN_BYTES);
    memcpy(r->data.data, g_fntBuiltinFont, FNT_BUILTIN_BYTES);
    f->ranges.Add(r);
    r->table.Size(2048);
    u32 code = FNT_BUILTIN_FIRST, offset = 0;
    while (offset < FNT_BUILTIN_BYTES) {
        FntGlyph g = {};
        u32 n = FntGlyphParse(r->data.data, FNT_BUILTIN_BYTES, offset, 0, &g);
        if (!n) EdAssertFail("", GRFONT, __LINE__);
        g.code = (u16)code++;
        r->table.Insert(g);
        offset += n;
    }
    r->last = (u16)code;
    f->dirty = 1;
    return WrapFont(f);
}

void GrFontAddRange(HGrFont font, u32 first, u32 last, const wchar* source) {
    CIGrFont* f = IGrFontFromHandle(font);
    if (!source) EdAssertFail("", GRFONT, __LINE__);
    Range* r = NewRange(GR_FONT_RANGE_ADDED, source, first, last);
    r->table.Size(last - first + 1);
    f->ranges.Add(r);
    f->recent = f->previous = nullptr;
}

void GrFontGetMetrics(GrFontMetrics* out, HGrFont font) { *out = IGrFontFromHandle(font)->metrics; }

void GrFontMeasureText(HGrFont font, const wchar* text, u32 length, f32 maxWidth, f32 size, u32 flags, u32* count,
                       f32* width) {
    CIGrFont* f = IGrFontFromHandle(font);
    if (!text || !(size > 0) || (!count && !width)) EdAssertFail("", GRFONT, __LINE__);
    u32 H = f->metrics.lineHeight;
    double limit = floor(((double)H * maxWidth + 0.5 * size) / size);
    u32 lim = limit >= 4294967296.0 ? 0xFFFFFFFF : limit < 0 ? 0 : (u32)limit;
    u32 n = 0, pixels = 0;
    Measure(f, text, TextLength(text, length), lim, flags, &n, &pixels);
    if (count) *count = n;
    if (width) *width = (f32)pixels * size / (f32)H;
}

HGrModel GrFontBuildModel(HGrFont font, const wchar* text, u32 length, f32 size, const f32 origin[3],
                          const f32 clip[4], const u8 colour[4], u32 flags) {
    CIGrFont* f = IGrFontFromHandle(font);
    if (!text || !(size > 0)) EdAssertFail("", GRFONT, __LINE__);
    G().calls++;
    u32 n = TextLength(text, length);
    u32 H = f->metrics.lineHeight;
    u32 count, textW;
    Measure(f, text, n, 0xFFFFFFFF, flags, &count, &textW);
    const u32 textSize[2] = {textW, H};
    FntBandLayout band;
    band.Init(size, origin, clip, textSize);
    u32 pages, full[2], last[2], fullLevels, lastLevels;
    band.Pages(&pages, full, last, &fullLevels, &lastLevels);
    Array<Array<u8>> images;
    images.GrowCount(pages, true);
    for (u32 p = 0; p < pages; p++) {
        const u32* s = p + 1 == pages ? last : full;
        images.data[p].SetAlloc(s[0] * s[1] * 2, s[0] * s[1] * 2);
        memset(images.data[p].data, 0, (size_t)s[0] * s[1] * 2);
    }
    FntSetPack(Pack4444);
    const GrFontDesc& d = f->desc;
    const u8 l01[2] = {d.level0, d.level1}, l23[2] = {d.level2, d.level3};
    const u32* table = FntColorTableGet(2, colour, l01, l23);

    // Strips: the layout runs again for each, glyphs straddling two strips go into both.
    u32 strips = 0, minRow = 256, maxRow = 0;
    for (;; strips++) {
        u32 ssize[2];
        i32 win[4], lastColumn;
        if (!band.Strip(strips, ssize, win, &lastColumn)) break;
        u8* cov = band.Clear(ssize);
        i32 sx0 = win[0], sx1 = win[2];
        u32 y0 = (u32)win[1], y1 = (u32)win[3];
        u32 rows = FontMin(H, y1);
        u32 visible = FontMin(ssize[0], (u32)(sx1 - sx0));
        i32 underStart = -1;
        u32 underWidth = 0;
        Layout layout(f, text, n, flags);
        Item it;
        while (layout.Next(&it)) {
            if (it.skipped) continue;
            i64 x = it.x;
            if (it.glyph && (i64)f->metrics.cellWidth + x > sx0 && x < sx1) {
                i32 first = FntGlyphBlit(it.glyph, it.range->data.data, it.range->data.count, cov, ssize[0],
                                         (i32)(x - sx0), visible, y0, FontMin(y1, y0 + ssize[1]));
                if (it.marked && underStart < 0 && first >= 0) {
                    u32 top, w, h;
                    FntGlyphHeader(it.glyph, it.range->data.data, it.range->data.count, &top, &w, &h);
                    underStart = first;
                    underWidth = w;
                }
            }
            if (x >= sx1) break;
        }
        i64 u = (i64)rows - 1 - y0;
        if (underStart >= 0 && !(flags & GR_FONT_UNDERLINE) && rows > 0 && u >= 0 && (u32)underStart < visible)
            memset(cov + u * ssize[0] + underStart, 255, FontMin(underWidth, visible - (u32)underStart));
        if ((flags & GR_FONT_UNDERLINE) && rows > 0 && u >= 0) memset(cov + u * ssize[0], 255, visible);
        if ((flags & GR_FONT_STRIKE) && rows >= y0) memset(cov + (rows - y0) / 2 * ssize[0], 255, visible);
        minRow = FontMin(minRow, y0);
        maxRow = FontMax(maxRow, rows);
        u32 page, pos[2];
        band.StripPlace(strips, &page, pos);
        if (page >= pages) break;
        const u32* ps = page + 1 == pages ? last : full;
        if (ps[0] >= ssize[0] && pos[1] + ssize[1] <= ps[1]) {
            void* dest[1] = {images.data[page].data};
            const u8* src[1] = {cov};
            FontConvert(dest, pos, ps[0], src, ssize, 1, flags, table, 2);
        }
    }

    // Pages into the sheets; the quads' texture coordinates into sheet space.
    Array<CIGrTexture*> textures;
    Array<u32> rects;
    for (u32 p = 0; p < pages; p++) {
        const u32* ps = p + 1 == pages ? last : full;
        u32 region[2] = {ps[0], ps[1]};
        if (strips <= 1) {
            u32 h = maxRow >= minRow ? ((maxRow - minRow + 4) & ~3u) : 4;
            region[1] = FontMin(FontMax(h, 4), ps[1]);
        }
        u32 rect[4] = {};
        CIGrTexture* t = CacheAdd(region, images.data[p].data, ps, rect);
        if (!t) EdAssertFail("", GRFONT, __LINE__);
        textures.Add(t);
        for (u32 k = 0; k < 4; k++) rects.Add(rect[k]);
    }
    Array<f32> vertices;
    Array<u16> indices;
    Array<u32> starts;
    FntBuildTextGeometry(origin, clip, size, H, band, strips, &vertices, &indices, &starts);
    const f32 half = 1.0f / 512;
    for (u32 p = 0; p < pages; p++) {
        const u32* ps = p + 1 == pages ? last : full;
        for (u32 v = starts.data[p]; v < starts.data[p + 1]; v++) {
            f32* uv = vertices.data + 5 * v + 3;
            f32 du = (v & 1) ? -half : half;  // left vertices are 0 and 2 of a quad
            uv[0] = (uv[0] * ps[0] + rects.data[4 * p]) / 256 + du;
            uv[1] = (uv[1] * ps[1] + rects.data[4 * p + 1]) / 256 + half;
        }
    }

    // One part per page: its region's texture, its quads.
    Array<HandleObject*> geosets;
    Array<CIGrMaterial*> materials;
    const u32 op = 7, stageFlags = 0x19A;
    for (u32 p = 0; p < pages; p++) {
        u32 v0 = starts.data[p], v1 = starts.data[p + 1];
        GrGeoset* g = IGrGeosetCreate(v1 - v0, GR_FVF_POSITION | GR_FVF_TEX0, vertices.data + 5 * v0,
                                      (v1 - v0) / 4 * 6, indices.data + v0 / 4 * 6, 1, nullptr, 0, nullptr, 0);
        GrRef(g);
        geosets.Add(g);
        materials.Add(IGrMaterialCreate(1, &textures.data[p], &op, &stageFlags, nullptr, nullptr, 0x3E0, 0));
    }
    for (u32 p = 0; p < pages; p++) images.data[p].FreeStorage();
    CIGrModel* m = IGrModelCreate(pages, geosets.data, materials.data, nullptr, nullptr);
    IGrModelSetLayer(m, 6);
    IGrModelResetTransform(m, 0);
    for (u32 i = 0; i < n; i++) m->text.Add(text[i]);
    m->text.Add(0);
    for (u32 p = 0; p < pages; p++) {
        GrRelease(geosets.data[p]);
        GrRelease(materials.data[p]);
        GrRelease(textures.data[p]);
    }
    GrCheckInteractive(GRFONT, __LINE__);
    HGrModel h = IGrModelWrap(m);
    GrRelease(m);
    return h;
}

void GrFontEndFrame() {
    Globals& g = G();
    IGrPerfAdd(3, IGrFontSheetCount());
    u32 c = g.calls;
    if (c > 50) {
        if (g.busyFrames == 0) c = 0;
        g.busyFrames++;
    } else if (g.busyFrames) {
        g.busyFrames--;
    }
    g.calls = 0;
    g.busyCount += c;
    u32 now = TimeGetMs();
    if (g.busyCount >= 800) {
        DbgPrintEmpty("GrFontBuildModel(): Extremely frequent calls. %u pages allocated.", IGrFontSheetCount());
        g.busyCount = 0;
    } else if (g.frameTime && now - g.frameTime > 100) {
        g.busyCount = 0;
    } else if (g.busyCount) {
        g.busyCount--;
    }
    g.frameTime = now;
}

void GrFontPurgeRanges() {
    Globals& g = G();
    List<CIGrFont>& fonts = g.fonts;
    if (!fonts.HasNodes()) return;
    for (CIGrFont* f = fonts.First(); f; f = fonts.Next(f)) {
        for (u32 i = 0; i < f->ranges.count; i++) {
            Range* r = f->ranges.data[i];
            if (r->state != GR_FONT_RANGE_LOADED || g.frameTime - r->lastUse <= 300000) continue;
            FreeRangeData(r);
            r->state = GR_FONT_RANGE_UNLOADED;
        }
    }
}
