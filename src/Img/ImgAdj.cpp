// Colour adjustment: an affine colour transform applied in place to every level, in the
// level's own format (block formats transform their endpoint colours).
#include <math.h>

#include "Img/ImgInternal.h"

namespace {

const ImgPrecTablesT& P = ImgPrecTables;

struct Fixed {
    i32 f[12];
};

// One channel of the transform: 8-bit blue, green, red in, 8-bit out.
inline u32 AdjRow(const Fixed& m, u32 i, u32 b, u32 g, u32 r) {
    // Each term is below 2^39 in magnitude, so the sum of four cannot wrap in 64 bits: large
    // gains and constants clamp instead of turning bright channels dark.
    i64 v = (i64)m.f[4 * i + 3] + (i64)m.f[4 * i] * b + (i64)m.f[4 * i + 1] * g + (i64)m.f[4 * i + 2] * r;
    if (v < 0) v = 0;
    if (v > 0xFFFFFF) v = 0xFFFFFF;
    return (u32)v >> 16;
}

// ARGB in, ARGB out (alpha byte kept).
inline u32 Transform(const Fixed& m, u32 c) {
    u32 b = c & 0xFF, g = (c >> 8) & 0xFF, r = (c >> 16) & 0xFF;
    return (c & 0xFF000000u) | AdjRow(m, 2, b, g, r) << 16 | AdjRow(m, 1, b, g, r) << 8 | AdjRow(m, 0, b, g, r);
}

inline u32 Grey(const Fixed& m, u32 l) { return ImgArgbToLuminance(Transform(m, l * 0x010101u)); }

inline u32 From565(u32 v) {
    return (u32)P.w5to8[v >> 11] << 16 | (u32)P.w6to8[(v >> 5) & 63] << 8 | P.w5to8[v & 31];
}
inline u32 To565(u32 c) {
    return (u32)P.q5[(c >> 16) & 0xFF] << 11 | (u32)P.q6[(c >> 8) & 0xFF] << 5 | P.q5[c & 0xFF];
}

struct ImgAdjuster {
    u32 key;
    HashLinks node;
    explicit ImgAdjuster(u32 format);
    virtual ~ImgAdjuster();
    virtual void Adjust(u8* pixels, const ImgSize* size, const Fixed& m) const = 0;
};

ImgRegistry<ImgAdjuster>& AdjRegistry() {
    static ImgRegistry<ImgAdjuster> registry;
    return registry;
}

ImgAdjuster::ImgAdjuster(u32 format) : key(format) {
    HashLinks::Init(&node);
    AdjRegistry().Add(this, format);
}

ImgAdjuster::~ImgAdjuster() { AdjRegistry().Remove(this); }

// Non-block formats: one function of the pixel per format.
typedef void (*PixelProc)(u8* p, const Fixed& m);
struct PixelAdjuster : ImgAdjuster {
    u32 bytes;
    PixelProc proc;
    PixelAdjuster(u32 format, u32 b, PixelProc f) : ImgAdjuster(format), bytes(b), proc(f) {}
    void Adjust(u8* p, const ImgSize* size, const Fixed& m) const override {
        u64 n = (u64)size->width * size->height;
        for (u64 i = 0; i < n; i++, p += bytes) proc(p, m);
    }
};

void Adj8888(u8* p, const Fixed& m) { ImgWr32(p, Transform(m, ImgRd32(p))); }
void Adj4444(u8* p, const Fixed& m) {
    u32 v = ImgRd16(p);
    u32 c = Transform(m, ((v >> 8) & 15) * 17u << 16 | ((v >> 4) & 15) * 17u << 8 | (v & 15) * 17u);
    ImgWr16(p, (v & 0xF000) | (u32)P.q4[(c >> 16) & 0xFF] << 8 | (u32)P.q4[(c >> 8) & 0xFF] << 4 | P.q4[c & 0xFF]);
}
void Adj1555(u8* p, const Fixed& m) {
    u32 v = ImgRd16(p);
    u32 c = Transform(m, (u32)P.w5to8[(v >> 10) & 31] << 16 | (u32)P.w5to8[(v >> 5) & 31] << 8 | P.w5to8[v & 31]);
    ImgWr16(p, (v & 0x8000) | (u32)P.q5[(c >> 16) & 0xFF] << 10 | (u32)P.q5[(c >> 8) & 0xFF] << 5 | P.q5[c & 0xFF]);
}
void Adj888(u8* p, const Fixed& m) {
    u32 c = Transform(m, (u32)p[2] << 16 | (u32)p[1] << 8 | p[0]);
    p[0] = (u8)c;
    p[1] = (u8)(c >> 8);
    p[2] = (u8)(c >> 16);
}
void Adj565(u8* p, const Fixed& m) { ImgWr16(p, To565(Transform(m, From565(ImgRd16(p))))); }
void Adj555(u8* p, const Fixed& m) {
    u32 v = ImgRd16(p);
    u32 c = Transform(m, (u32)P.w5to8[(v >> 10) & 31] << 16 | (u32)P.w5to8[(v >> 5) & 31] << 8 | P.w5to8[v & 31]);
    ImgWr16(p, (u32)P.q5[(c >> 16) & 0xFF] << 10 | (u32)P.q5[(c >> 8) & 0xFF] << 5 | P.q5[c & 0xFF]);
}
void AdjAl88(u8* p, const Fixed& m) { p[0] = (u8)Grey(m, p[0]); }
void AdjAl44(u8* p, const Fixed& m) { p[0] = (u8)((p[0] & 0xF0) | P.q4[Grey(m, (p[0] & 15) * 17u)]); }
void AdjByte(u8* p, const Fixed& m) { p[0] = (u8)Grey(m, p[0]); }

// Colour halves: endpoints transformed, the block's mode and transparency kept.
struct ColorHalfAdjuster : ImgAdjuster {
    u32 blockBytes, offset;
    bool dxt1;
    ColorHalfAdjuster(u32 format, u32 bytes, u32 off, bool isDxt1)
        : ImgAdjuster(format), blockBytes(bytes), offset(off), dxt1(isDxt1) {}
    void Adjust(u8* p, const ImgSize* size, const Fixed& m) const override {
        u64 n = (u64)((size->width + 3) / 4) * ((size->height + 3) / 4);
        for (u64 i = 0; i < n; i++, p += blockBytes) {
            u8* c = p + offset;
            u32 c0 = ImgRd16(c), c1 = ImgRd16(c + 2), idx = ImgRd32(c + 4);
            u32 pw = To565(Transform(m, From565(c0))), qw = To565(Transform(m, From565(c1)));
            bool three = dxt1 && !(c1 < c0);
            bool swap = dxt1 ? (pw < qw) != three : pw < qw;
            if (swap) {
                u32 t = pw;
                pw = qw;
                qw = t;
            }
            ImgWr32(c, pw | qw << 16);
            if (pw == qw && !three) idx = 0;
            else if (swap) idx = three ? idx ^ ((~idx >> 1) & 0x55555555u) : idx ^ 0x55555555u;
            ImgWr32(c + 4, idx);
        }
    }
};

struct DxtlAdjuster : ImgAdjuster {
    DxtlAdjuster() : ImgAdjuster(IMG_FORMAT_DXTL) {}
    void Adjust(u8* p, const ImgSize* size, const Fixed& m) const override {
        u64 n = (u64)((size->width + 3) / 4) * ((size->height + 3) / 4);
        for (u64 i = 0; i < n; i++, p += 16) {
            u32 texels[16], out[4], words;
            ImgDxtDecodeBlock(texels, p, 3, 2);
            for (u32 t = 0; t < 16; t++) texels[t] = Transform(m, texels[t]);
            ImgDxtEncodeBlock(out, &words, texels, 3, 2);
            memcpy(p, out, words * 4);
        }
    }
};

PixelAdjuster s_adjArgb8888(IMG_FORMAT_ARGB_8888, 4, Adj8888);
PixelAdjuster s_adjXrgb8888(IMG_FORMAT_XRGB_8888, 4, Adj8888);
PixelAdjuster s_adjArgb4444(IMG_FORMAT_ARGB_4444, 2, Adj4444);
PixelAdjuster s_adjArgb1555(IMG_FORMAT_ARGB_1555, 2, Adj1555);
PixelAdjuster s_adjRgb888(IMG_FORMAT_RGB_888, 3, Adj888);
PixelAdjuster s_adjRgb565(IMG_FORMAT_RGB_565, 2, Adj565);
PixelAdjuster s_adjRgb555(IMG_FORMAT_RGB_555, 2, Adj555);
PixelAdjuster s_adjAl88(IMG_FORMAT_AL_88, 2, AdjAl88);
PixelAdjuster s_adjAl44(IMG_FORMAT_AL_44, 1, AdjAl44);
PixelAdjuster s_adjAl8(IMG_FORMAT_AL_8, 1, AdjByte);
PixelAdjuster s_adjL8(IMG_FORMAT_L_8, 1, AdjByte);
ColorHalfAdjuster s_adjDxt1(IMG_FORMAT_DXT1, 8, 0, true);
ColorHalfAdjuster s_adjDxt2(IMG_FORMAT_DXT2, 16, 8, false);
ColorHalfAdjuster s_adjDxt3(IMG_FORMAT_DXT3, 16, 8, false);
ColorHalfAdjuster s_adjDxt4(IMG_FORMAT_DXT4, 16, 8, false);
ColorHalfAdjuster s_adjDxt5(IMG_FORMAT_DXT5, 16, 8, false);
DxtlAdjuster s_adjDxtl;

float FromBits(u32 bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

u32 ImgAdjRegistryCount() { return AdjRegistry().count; }

void ImgColorMatrix::SetIdentity() {
    for (u32 i = 0; i < 12; i++) m[i] = 0;
    m[0] = m[5] = m[10] = 1;
}

void ImgColorMatrix::Concat(const ImgColorMatrix& o) {
    float r[12];
    for (u32 i = 0; i < 3; i++) {
        for (u32 j = 0; j < 4; j++) {
            float s = 0;
            for (u32 k = 0; k < 3; k++) s += o.m[4 * i + k] * m[4 * k + j];
            r[4 * i + j] = j == 3 ? s + o.m[4 * i + 3] : s;
        }
    }
    memcpy(m, r, sizeof r);
}

void ImgColorMatrix::BrightnessContrast(float brightness, float contrast) {
    BrightnessContrastRgb(brightness, brightness, brightness, contrast);
}

void ImgColorMatrix::BrightnessContrastRgb(float blue, float green, float red, float contrast) {
    ImgColorMatrix o;
    const float b[3] = {blue, green, red};
    for (u32 i = 0; i < 3; i++)
        for (u32 j = 0; j < 4; j++) o.m[4 * i + j] = j == i ? contrast : j == 3 ? (2 * b[i] + 1 - contrast) * 128 : 0;
    Concat(o);
}

void ImgColorMatrix::Scale(float blue, float green, float red) {
    ImgColorMatrix o;
    for (u32 i = 0; i < 12; i++) o.m[i] = 0;
    o.m[0] = blue;
    o.m[5] = green;
    o.m[10] = red;
    Concat(o);
}

void ImgColorMatrix::HueSaturation(float angle, float saturation, float value) {
    static const ImgColorMatrix basis = [] {
        const float a = FromBits(0x3F3504F7), b = FromBits(0xBED105E2), c = FromBits(0x3F5105F3),
                    d = FromBits(0x3F13CD36);
        return ImgColorMatrix{{a, 0, -a, 0, b, c, b, 0, d, d, d, 0}};
    }();
    static const ImgColorMatrix transposed = [] {
        ImgColorMatrix t;
        for (u32 i = 0; i < 3; i++) {
            for (u32 j = 0; j < 3; j++) t.m[4 * i + j] = basis.m[4 * j + i];
            t.m[4 * i + 3] = 0;
        }
        return t;
    }();
    float cs = cosf(angle) * saturation, sn = sinf(angle) * saturation;
    ImgColorMatrix rotation = {{cs, sn, 0, 0, -sn, cs, 0, 0, 0, 0, value, 0}};
    Concat(basis);
    Concat(rotation);
    Concat(transposed);
}

void ImgAdjustLevels(void* const* levels, ImgFormat format, const ImgSize* size, u32 levelCount,
                     const ImgColorMatrix* matrix) {
    if (format >= IMG_FORMAT_COUNT) EdAssertFail("", "ImgAdj", __LINE__);
    u32 flags = ImgFmtGetFlags(format);
    if (!(flags & (IMG_FMT_COLOR | IMG_FMT_GREY))) EdAssertFail("", "ImgAdj", __LINE__);
    if (flags & IMG_FMT_PALETTE) EdAssertFail("", "ImgAdj", __LINE__);
    if (levelCount == 0 || !matrix) EdAssertFail("", "ImgAdj", __LINE__);
    const ImgAdjuster* adjuster = AdjRegistry().Find(format, [&](const ImgAdjuster* a) { return a->key == format; });
    if (!adjuster) EdAssertFail("", "ImgAdj", __LINE__);
    Fixed fixed;
    for (u32 i = 0; i < 12; i++) {
        float v = matrix->m[i] * 65536.0f;
        // Truncated toward zero; values beyond 32 bits saturate.
        fixed.f[i] = !(v == v) ? 0 : v >= 2147483647.0f ? 0x7FFFFFFF : v <= -2147483648.0f ? (i32)0x80000000 : (i32)v;
    }
    ImgSize s = *size;
    for (u32 i = 0; i < levelCount; i++) {
        adjuster->Adjust((u8*)levels[i], &s, fixed);
        s.width = s.width > 1 ? s.width >> 1 : 1;
        s.height = s.height > 1 ? s.height >> 1 : 1;
    }
}
