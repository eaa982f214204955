// The downloader's embedded pictures: DXT1 blocks packed by the compression codec. Their
// blocks are drawn once, on first use, from a few lines of arithmetic (a banner of diagonal
// bands with rounded, see-through corners, a shading band, a folder and a corner ornament)
// and packed as every stored picture is.
#include <string.h>

#include <vector>

#include "Base/Compress/Compress.h"
#include "Exe/OsSysInfo.h"
#include "Net/Dn/DnDlg.h"

const u32 DnStripeColors[4] = {DnRgb(115, 115, 115), DnRgb(115, 115, 115), DnRgb(125, 125, 125),
                               DnRgb(125, 125, 125)};

namespace {

u16 Rgb565(u32 r, u32 g, u32 b) { return (u16)((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3)); }

// One picture: blockOf(bx, by, out8) writes each block.
struct Packed {
    std::vector<u8> bytes;
    DnPictureDesc desc{};
};

template <class F>
Packed Pack(u32 width, u32 height, F blockOf) {
    std::vector<u8> blocks((size_t)width * height / 2);
    for (u32 by = 0; by < height / 4; by++) {
        for (u32 bx = 0; bx < width / 4; bx++) blockOf(bx, by, &blocks[((size_t)by * (width / 4) + bx) * 8]);
    }
    Packed p;
    p.bytes.resize(blocks.size());
    u32 packed = 0;
    CmpCompress(p.bytes.data(), &packed, blocks.data(), (u32)blocks.size(), nullptr, 0, 0);
    p.bytes.resize(packed);
    p.desc = {width, height, packed, p.bytes.data(), (u32)blocks.size()};
    return p;
}

void Block(u8* out, u16 c0, u16 c1, u32 indices) {
    out[0] = (u8)c0;
    out[1] = (u8)(c0 >> 8);
    out[2] = (u8)c1;
    out[3] = (u8)(c1 >> 8);
    memcpy(out + 4, &indices, 4);
}

// Opaque block shading from c0 to c1 along the diagonal (four-colour mode).
void Shade(u8* out, u16 a, u16 b) {
    if (a == b) b = (u16)(b ^ 1);
    u16 c0 = a > b ? a : b, c1 = a > b ? b : a;
    // Indices 0, 2, 3, 1 run from c0 to c1.
    static const u32 order[4] = {0, 2, 3, 1};
    u32 bits = 0;
    for (u32 t = 0; t < 16; t++) bits |= order[((t & 3) + (t >> 2)) * 4 / 7] << (2 * t);
    Block(out, c0, c1, bits);
}

// Block of one colour whose texels outside a round corner are see-through (three-colour
// mode: c0 <= c1, index 1 the colour, index 3 see-through).
void Corner(u8* out, u16 colour, u32 bx, u32 by, u32 wBlocks, u32 hBlocks, i32 r) {
    i32 w = (i32)wBlocks * 4, h = (i32)hBlocks * 4;
    u32 bits = 0;
    for (u32 t = 0; t < 16; t++) {
        i32 x = (i32)(bx * 4 + (t & 3)), y = (i32)(by * 4 + (t >> 2));
        i32 cx = x < r ? r : x >= w - r ? w - r - 1 : x;
        i32 cy = y < r ? r : y >= h - r ? h - r - 1 : y;
        bool outside = (x - cx) * (x - cx) + (y - cy) * (y - cy) > r * r;
        bits |= (outside ? 3u : 1u) << (2 * t);
    }
    Block(out, 0, colour, bits);
}

Packed MakeLogo(u32 width, u32 height) {
    return Pack(width, height, [&](u32 bx, u32 by, u8* out) {
        u32 wb = width / 4, hb = height / 4;
        bool edge = bx < 3 || by < 3 || bx + 3 >= wb || by + 3 >= hb;
        u32 band = (bx + by) / 6 % 2;
        u16 a = band ? Rgb565(40, 60, 110) : Rgb565(70, 90, 150);
        u16 b = band ? Rgb565(90, 120, 190) : Rgb565(150, 170, 220);
        if (edge) Corner(out, b, bx, by, wb, hb, 10);
        else Shade(out, a, b);
    });
}

}  // namespace

DnPictureDesc DnLogoPicture() {
    static const Packed normal = MakeLogo(460, 136);
    static const Packed taiwan = MakeLogo(512, 360);
    // Traditional Chinese systems show the taller banner.
    if (OsGetCodePageGroup() == 3 && OsGetDefaultLanguage() == 6) return taiwan.desc;
    return normal.desc;
}

DnPictureDesc DnBandPicture() {
    static const Packed p = Pack(512, 84, [](u32 bx, u32 by, u8* out) {
        u32 v = 255 - by * 4;
        Shade(out, Rgb565(v, v, v), Rgb565(v - 4, v - 4, v - 4));
    });
    return p.desc;
}

DnPictureDesc DnFolderIcon() {
    static const Packed p = Pack(16, 16, [](u32 bx, u32 by, u8* out) {
        if (by == 0 && bx >= 2) Block(out, 0, Rgb565(240, 200, 80), 0xFFFF5555u);  // tab, then air
        else Shade(out, Rgb565(250, 215, 100), Rgb565(200, 160, 50));
    });
    return p.desc;
}

DnPictureDesc DnCornerPicture() {
    static const Packed p = Pack(80, 64, [](u32 bx, u32 by, u8* out) {
        if (bx + by < 12) Block(out, 0, 0, 0xFFFFFFFFu);  // see-through
        else Shade(out, Rgb565(160, 160, 160), Rgb565(230, 230, 230));
    });
    return p.desc;
}

OsWindowRect DnCenterPicture(const OsWindowRect& box, const DnPictureDesc& picture, u32 windowWidth,
                             u32 windowHeight) {
    i32 pw = (i32)picture.width, ph = (i32)picture.height;
    i32 ww = (i32)windowWidth, wh = (i32)windowHeight;
    i32 left = box.left + (box.right - box.left) / 2 - pw / 2;
    i32 top = box.top + (box.bottom - box.top) / 2 - ph / 2;
    if (left + pw > ww) left = ww - pw;
    if (top + ph > wh) top = wh - ph;
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    i32 right = left + pw, bottom = top + ph;
    if (right > ww) right = ww;
    if (bottom > wh) bottom = wh;
    return OsWindowRect{left, top, right, bottom};
}
