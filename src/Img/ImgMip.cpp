// Mip generation: each level from the one above with a 2 x 2 (or 2 x 1) box filter in the
// level's own format, through a registry of per-format reducers.
#include "Img/ImgInternal.h"

namespace {

enum Rule { PLAIN, GRADED, ON_OFF };

// Reduces n samples of up to three colour channels and an alpha channel (c[i][3]); the
// channels are at their stored width.
void ReduceSamples(Rule rule, u32 n, const u32 (*c)[4], u32 colours, bool alpha, u32 out[4]) {
    u32 count = colours + (alpha ? 1 : 0);
    bool same = true;
    if (alpha)
        for (u32 i = 1; i < n; i++) same &= c[i][3] == c[0][3];
    if (rule == PLAIN || !alpha || same) {
        for (u32 ch = 0; ch < 4; ch++) {
            if (ch >= colours && ch != 3) continue;
            if (ch == 3 && !alpha) continue;
            u32 sum = 0;
            for (u32 i = 0; i < n; i++) sum += c[i][ch];
            out[ch] = (sum + n / 2) / n;
        }
        if (rule != PLAIN && alpha) out[3] = c[0][3];
        (void)count;
        return;
    }
    if (rule == GRADED) {
        u32 s = 0;
        for (u32 i = 0; i < n; i++) s += c[i][3];
        if (s == 0) EdAssertFail("", "ImgMip", __LINE__);
        for (u32 ch = 0; ch < colours; ch++) {
            u32 sum = 0;
            for (u32 i = 0; i < n; i++) sum += c[i][ch] * c[i][3];
            out[ch] = sum / s;
        }
        out[3] = s / n;
        return;
    }
    // On or off: the opaque samples decide.
    if (n == 2) {
        const u32* pick = c[0][3] ? c[0] : c[1];
        for (u32 ch = 0; ch < 4; ch++) out[ch] = pick[ch];
        return;
    }
    u32 k = 0, sums[3] = {0, 0, 0}, on = 0;
    for (u32 i = 0; i < n; i++)
        if (c[i][3]) {
            k++;
            on = c[i][3];
            for (u32 ch = 0; ch < colours; ch++) sums[ch] += c[i][ch];
        }
    for (u32 ch = 0; ch < colours; ch++) out[ch] = sums[ch] / k;
    out[3] = k >= 2 ? on : 0;
}

struct MipLayout {
    u32 bytes;
    u32 colours;
    u32 shift[3];
    u32 width[3];
    bool alpha;
    u32 alphaShift;
    u32 alphaWidth;
    Rule rule;
};

u32 Field(u32 v, u32 shift, u32 width) { return (v >> shift) & ((1u << width) - 1); }

u32 LoadPx(const u8* p, u32 bytes) {
    u32 v = 0;
    memcpy(&v, p, bytes);
    return v;
}

void ReducePixels(const MipLayout& l, u8* dst, const u8* const* src, u32 n) {
    u32 c[4][4] = {};
    for (u32 i = 0; i < n; i++) {
        u32 v = LoadPx(src[i], l.bytes);
        for (u32 ch = 0; ch < l.colours; ch++) c[i][ch] = Field(v, l.shift[ch], l.width[ch]);
        if (l.alpha) c[i][3] = Field(v, l.alphaShift, l.alphaWidth);
    }
    u32 out[4] = {};
    ReduceSamples(l.rule, n, c, l.colours, l.alpha, out);
    u32 v = 0;
    for (u32 ch = 0; ch < l.colours; ch++) v |= out[ch] << l.shift[ch];
    if (l.alpha) v |= out[3] << l.alphaShift;
    memcpy(dst, &v, l.bytes);
}

struct ImgMipReducer {
    u32 key;
    HashLinks node;
    explicit ImgMipReducer(u32 format);
    virtual ~ImgMipReducer();
    virtual void ReduceBoth(u8* dst, u32 dstPitch, const ImgSize* dstSize, const u8* src, u32 srcPitch) const = 0;
    virtual void ReduceWidth(u8* dst, u32 dstPitch, const ImgSize* dstSize, const u8* src, u32 srcPitch) const = 0;
    virtual void ReduceHeight(u8* dst, u32 dstPitch, const ImgSize* dstSize, const u8* src, u32 srcPitch) const = 0;
};

ImgRegistry<ImgMipReducer>& MipRegistry() {
    static ImgRegistry<ImgMipReducer> registry;
    return registry;
}

ImgMipReducer::ImgMipReducer(u32 format) : key(format) {
    HashLinks::Init(&node);
    MipRegistry().Add(this, format);
}

ImgMipReducer::~ImgMipReducer() { MipRegistry().Remove(this); }

// Formats that are not block-compressed.
struct PixelReducer : ImgMipReducer {
    MipLayout layout;
    PixelReducer(u32 format, MipLayout l) : ImgMipReducer(format), layout(l) {}

    // dx, dy: how many source pixels along each axis make one destination pixel.
    void Run(u8* dst, u32 dstPitch, const ImgSize* dstSize, const u8* src, u32 srcPitch, u32 dx, u32 dy) const {
        const u32 b = layout.bytes;
        if (!dstPitch) dstPitch = dstSize->width * b;
        if (!srcPitch) srcPitch = dstSize->width * dx * b;
        for (u32 y = 0; y < dstSize->height; y++) {
            u8* d = dst + (u64)y * dstPitch;
            const u8* s = src + (u64)y * dy * srcPitch;
            for (u32 x = 0; x < dstSize->width; x++, d += b, s += dx * b) {
                const u8* samples[4];
                u32 n = 0;
                samples[n++] = s;
                if (dx == 2) samples[n++] = s + b;
                if (dy == 2) {
                    samples[n++] = s + srcPitch;
                    if (dx == 2) samples[n++] = s + srcPitch + b;
                }
                ReducePixels(layout, d, samples, n);
            }
        }
    }
    void ReduceBoth(u8* d, u32 dp, const ImgSize* ds, const u8* s, u32 sp) const override { Run(d, dp, ds, s, sp, 2, 2); }
    void ReduceWidth(u8* d, u32 dp, const ImgSize* ds, const u8* s, u32 sp) const override { Run(d, dp, ds, s, sp, 2, 1); }
    void ReduceHeight(u8* d, u32 dp, const ImgSize* ds, const u8* s, u32 sp) const override { Run(d, dp, ds, s, sp, 1, 2); }
};

// Block formats: decode the covering source blocks, reduce their texels, encode.
struct BlockReducer : ImgMipReducer {
    ImgFormat format;
    Rule rule;
    u32 type, kind;
    BlockReducer(ImgFormat f, Rule r, u32 t, u32 k) : ImgMipReducer(f), format(f), rule(r), type(t), kind(k) {}

    void Decode(const u8* block, u32 texels[16]) const {
        switch (format) {
        case IMG_FORMAT_DXT1: ImgDxtDecodeBlock(texels, block, 1, 0); return;
        case IMG_FORMAT_DXT2:
        case IMG_FORMAT_DXT3: ImgDxtDecodeBlock(texels, block, 2, 0); break;
        case IMG_FORMAT_DXTA: ImgDxtDecodeBlock(texels, block, 3, 3); return;
        default: ImgDxtDecodeBlock(texels, block, 3, 0); break;
        }
        if (format == IMG_FORMAT_DXT2 || format == IMG_FORMAT_DXT4)
            for (u32 t = 0; t < 16; t++) {
                // Un-premultiplied with truncation.
                u32 c = texels[t], a = c >> 24;
                if (!a) continue;
                u32 o = a << 24;
                for (u32 s = 0; s < 24; s += 8) {
                    u32 v = ((c >> s) & 0xFF) * 255 / a;
                    o |= (v > 255 ? 255 : v) << s;
                }
                texels[t] = o;
            }
    }

    void ReduceTexels(const u32* const* in, u32 n, u32* out) const {
        u32 c[4][4];
        for (u32 i = 0; i < n; i++) {
            u32 v = *in[i];
            c[i][0] = v & 0xFF;
            c[i][1] = (v >> 8) & 0xFF;
            c[i][2] = (v >> 16) & 0xFF;
            c[i][3] = v >> 24;
        }
        u32 r[4] = {};
        if (rule == ON_OFF)
            for (u32 i = 0; i < n; i++) c[i][3] = c[i][3] ? 255 : 0;
        ReduceSamples(rule, n, c, 3, true, r);
        *out = r[3] << 24 | r[2] << 16 | r[1] << 8 | r[0];
    }

    // gx, gy: source blocks per destination block along each axis (2 or 1).
    void Run(u8* dst, u32 dstPitch, const ImgSize* ds, const u8* src, u32 srcPitch, u32 gx, u32 gy) const {
        const u32 bytes = ImgBlockBytes(format);
        const u32 sw = gx == 2 ? ds->width * 2 : ds->width;
        if (!dstPitch) dstPitch = (ds->width + 3) / 4 * bytes;
        if (!srcPitch) srcPitch = (sw + 3) / 4 * bytes;
        for (u32 y = 0; y < ds->height; y += 4) {
            u8* d = dst + (u64)(y / 4) * dstPitch;
            for (u32 x = 0; x < ds->width; x += 4, d += bytes) {
                u32 buffer[16] = {}, texels[16] = {};
                for (u32 by = 0; by < gy; by++)
                    for (u32 bx = 0; bx < gx; bx++) {
                        if (y + 2 * by < ds->height && x + 2 * bx < ds->width) {
                            u32 sbx = (x / 4) * gx + bx, sby = (y / 4) * gy + by;
                            Decode(src + (u64)sby * srcPitch + (u64)sbx * bytes, texels);
                        }
                        // The block's texels reduce into its part of the destination block.
                        u32 qw = gx == 2 ? 2 : 4, qh = gy == 2 ? 2 : 4;
                        for (u32 j = 0; j < qh; j++)
                            for (u32 i = 0; i < qw; i++) {
                                const u32* in[4];
                                u32 n = 0, sx = gx == 2 ? 2 * i : i, sy = gy == 2 ? 2 * j : j;
                                in[n++] = &texels[4 * sy + sx];
                                if (gx == 2) in[n++] = &texels[4 * sy + sx + 1];
                                if (gy == 2) {
                                    in[n++] = &texels[4 * (sy + 1) + sx];
                                    if (gx == 2) in[n++] = &texels[4 * (sy + 1) + sx + 1];
                                }
                                ReduceTexels(in, n, &buffer[4 * (by * qh + j) + bx * qw + i]);
                            }
                    }
                u32 out[4], words;
                ImgDxtEncodeBlock(out, &words, buffer, type, kind);
                memcpy(d, out, words * 4);
            }
        }
    }
    void ReduceBoth(u8* d, u32 dp, const ImgSize* ds, const u8* s, u32 sp) const override { Run(d, dp, ds, s, sp, 2, 2); }
    void ReduceWidth(u8* d, u32 dp, const ImgSize* ds, const u8* s, u32 sp) const override { Run(d, dp, ds, s, sp, 2, 1); }
    void ReduceHeight(u8* d, u32 dp, const ImgSize* ds, const u8* s, u32 sp) const override { Run(d, dp, ds, s, sp, 1, 2); }
};

const MipLayout kArgb = {4, 3, {0, 8, 16}, {8, 8, 8}, true, 24, 8, GRADED};
PixelReducer s_argb8888(IMG_FORMAT_ARGB_8888, kArgb);
PixelReducer s_xrgb8888(IMG_FORMAT_XRGB_8888, kArgb);
PixelReducer s_argb4444(IMG_FORMAT_ARGB_4444, {2, 3, {0, 4, 8}, {4, 4, 4}, true, 12, 4, GRADED});
PixelReducer s_argb1555(IMG_FORMAT_ARGB_1555, {2, 3, {0, 5, 10}, {5, 5, 5}, true, 15, 1, ON_OFF});
PixelReducer s_rgb888(IMG_FORMAT_RGB_888, {3, 3, {0, 8, 16}, {8, 8, 8}, false, 0, 0, PLAIN});
PixelReducer s_rgb565(IMG_FORMAT_RGB_565, {2, 3, {0, 5, 11}, {5, 6, 5}, false, 0, 0, PLAIN});
PixelReducer s_rgb555(IMG_FORMAT_RGB_555, {2, 3, {0, 5, 10}, {5, 5, 5}, false, 0, 0, PLAIN});
PixelReducer s_al88(IMG_FORMAT_AL_88, {2, 1, {0, 0, 0}, {8, 0, 0}, true, 8, 8, GRADED});
PixelReducer s_al44(IMG_FORMAT_AL_44, {1, 1, {0, 0, 0}, {4, 0, 0}, true, 4, 4, GRADED});
const MipLayout kByte = {1, 1, {0, 0, 0}, {8, 0, 0}, false, 0, 0, PLAIN};
PixelReducer s_al8(IMG_FORMAT_AL_8, kByte);
PixelReducer s_l8(IMG_FORMAT_L_8, kByte);
PixelReducer s_a8(IMG_FORMAT_A_8, kByte);
BlockReducer s_dxt1(IMG_FORMAT_DXT1, ON_OFF, 1, 0);
BlockReducer s_dxt2(IMG_FORMAT_DXT2, GRADED, 2, 1);
BlockReducer s_dxt3(IMG_FORMAT_DXT3, GRADED, 2, 0);
BlockReducer s_dxt4(IMG_FORMAT_DXT4, GRADED, 3, 1);
BlockReducer s_dxt5(IMG_FORMAT_DXT5, GRADED, 3, 0);
BlockReducer s_dxta(IMG_FORMAT_DXTA, PLAIN, 3, 3);
BlockReducer s_dxtl(IMG_FORMAT_DXTL, PLAIN, 3, 0);

}  // namespace

u32 ImgMipRegistryCount() { return MipRegistry().count; }

void ImgMipGenerate(void* const* levels, ImgFormat format, const ImgSize* size, const u32* pitches, u32 first,
                    u32 end) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgMip", __LINE__);
    if (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) EdAssertFail("", "ImgMip", __LINE__);
    if (first == 0) EdAssertFail("", "ImgMip", __LINE__);
    if (end < first) EdAssertFail("", "ImgMip", __LINE__);
    const ImgMipReducer* reducer = MipRegistry().Find(format, [&](const ImgMipReducer* r) { return r->key == format; });
    if (!reducer) EdAssertFail("", "ImgMip", __LINE__);

    u32 shift = first - 1;
    u32 w = shift >= 32 ? 0 : size->width >> shift, h = shift >= 32 ? 0 : size->height >> shift;
    if (!w) w = 1;
    if (!h) h = 1;
    u32 srcPitch = pitches ? pitches[first - 1] : 0;
    for (u32 i = first; i < end; i++) {
        if ((w & 1) && w != 1) EdAssertFail("", "ImgMip", __LINE__);
        if ((h & 1) && h != 1) EdAssertFail("", "ImgMip", __LINE__);
        ImgSize dst = {w > 1 ? w / 2 : 1, h > 1 ? h / 2 : 1};
        u32 dstPitch = pitches ? pitches[i] : 0;
        u8* d = (u8*)levels[i];
        const u8* s = (const u8*)levels[i - 1];
        if (w > 1) {
            if (h > 1) reducer->ReduceBoth(d, dstPitch, &dst, s, srcPitch);
            else reducer->ReduceWidth(d, dstPitch, &dst, s, srcPitch);
        } else {
            if (h == 1) EdAssertFail("", "ImgMip", __LINE__);
            reducer->ReduceHeight(d, dstPitch, &dst, s, srcPitch);
        }
        w = dst.width;
        h = dst.height;
        srcPitch = dstPitch;
    }
}
