// Surface formats: sizes and pixel conversion to and from 0xAARRGGBB.
#include "Host/Gfx/HostGfxInt.h"

#include <string.h>

// Works out how many bytes a surface level takes and converts one pixel at a time between its
// stored form and 0xAARRGGBB. Level size builds on pitch, which builds on the block test and the
// bytes per pixel. Block and depth formats have sizes here but no pixel conversion: reading one
// gives 0 and writing one leaves the memory untouched. No state is kept between calls.
bool HostGfxIsBlock(D3DFORMAT f) {
    return f == D3DFMT_DXT1 || f == D3DFMT_DXT2 || f == D3DFMT_DXT3 || f == D3DFMT_DXT4 || f == D3DFMT_DXT5;
}

bool HostGfxIsDepth(D3DFORMAT f) {
    return f == D3DFMT_D16 || f == D3DFMT_D24S8 || f == D3DFMT_D24X8 || f == D3DFMT_D32;
}

// Block formats fall to the default and give 0, so HostGfxPitch has to test for them first.
u32 HostGfxBytesPerPixel(D3DFORMAT f) {
    switch (f) {
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_R32F:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_D32: return 4;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_D16: return 2;
    case D3DFMT_A8:
    case D3DFMT_L8:
    case D3DFMT_A4L4: return 1;
    default: return 0;
    }
}

u32 HostGfxPitch(D3DFORMAT f, u32 width) {
    // The pitch covers one row of 4x4 blocks, and a partial block counts as whole: width 5 is 2
    // blocks, 16 bytes in DXT1 and 32 in the others.
    if (HostGfxIsBlock(f)) return ((width + 3) / 4) * (f == D3DFMT_DXT1 ? 8 : 16);
    return width * HostGfxBytesPerPixel(f);
}

u32 HostGfxLevelBytes(D3DFORMAT f, u32 width, u32 height) {
    if (HostGfxIsBlock(f)) return HostGfxPitch(f, width) * ((height + 3) / 4);
    return HostGfxPitch(f, width) * height;
}

namespace {

u32 Expand(u32 v, u32 bits) {
    // Replicate the high bits so that full scale maps to 255.
    u32 x = v << (8 - bits);
    // For 5 bits, 31 becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
    return x | x >> bits;
}

// Going byte by byte fixes the low byte first and needs no alignment of p.
u32 Load16(const u8 *p) { return (u32)p[0] | (u32)p[1] << 8; }
void Store16(u8 *p, u32 v) {
    p[0] = (u8)v;
    p[1] = (u8)(v >> 8);
}

}  // namespace

u32 HostGfxReadPixel(D3DFORMAT f, const u8 *p) {
    switch (f) {
    case D3DFMT_A8R8G8B8: return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
    case D3DFMT_X8R8G8B8: return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | 0xFF000000u;
    case D3DFMT_R8G8B8: return (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | 0xFF000000u;
    case D3DFMT_R5G6B5: {
        u32 v = Load16(p);
        return 0xFF000000u | Expand(v >> 11 & 31, 5) << 16 | Expand(v >> 5 & 63, 6) << 8 | Expand(v & 31, 5);
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        u32 v = Load16(p);
        u32 a = f == D3DFMT_X1R5G5B5 || (v & 0x8000) ? 0xFFu : 0u;
        return a << 24 | Expand(v >> 10 & 31, 5) << 16 | Expand(v >> 5 & 31, 5) << 8 | Expand(v & 31, 5);
    }
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4: {
        u32 v = Load16(p);
        // Multiplying by 17 repeats the four bits in both halves of the byte: 15 gives 255, 8
        // gives 136.
        u32 a = f == D3DFMT_X4R4G4B4 ? 0xFFu : (v >> 12) * 17;
        return a << 24 | (v >> 8 & 15) * 17 << 16 | (v >> 4 & 15) * 17 << 8 | (v & 15) * 17;
    }
    case D3DFMT_A8: return (u32)p[0] << 24;
    case D3DFMT_L8: return 0xFF000000u | (u32)p[0] * 0x010101u;
    case D3DFMT_A8L8: return (u32)p[1] << 24 | (u32)p[0] * 0x010101u;
    case D3DFMT_A4L4: return (u32)(p[0] >> 4) * 17 << 24 | (u32)(p[0] & 15) * 17 * 0x010101u;
    // The signed bytes are shifted by 128, so -128, 0 and 127 become 0, 128 and 255; the first
    // goes to red, the second to green.
    case D3DFMT_V8U8: return 0xFF000000u | (u32)(u8)(p[1] + 128) << 8 | (u32)(u8)(p[0] + 128) << 16;
    case D3DFMT_R32F: {
        float v;
        memcpy(&v, p, 4);
        // Values are clamped to 0..1, then rounded to nearest: 0.5 gives 128.
        u32 r = v <= 0 ? 0 : v >= 1 ? 255 : (u32)(v * 255 + 0.5f);
        return 0xFF000000u | r << 16;
    }
    default: return 0;
    }
}

void HostGfxWritePixel(D3DFORMAT f, u8 *p, u32 c) {
    u32 a = c >> 24, r = c >> 16 & 255, gr = c >> 8 & 255, b = c & 255;
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        p[0] = (u8)b;
        p[1] = (u8)gr;
        p[2] = (u8)r;
        p[3] = (u8)(f == D3DFMT_X8R8G8B8 ? 0xFF : a);
        break;
    case D3DFMT_R8G8B8:
        p[0] = (u8)b;
        p[1] = (u8)gr;
        p[2] = (u8)r;
        break;
    // Low bits are dropped, not rounded, so a colour expanded by HostGfxReadPixel packs back to
    // the same bits.
    case D3DFMT_R5G6B5: Store16(p, (r >> 3) << 11 | (gr >> 2) << 5 | b >> 3); break;
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
        // The single alpha bit is set from 128 upwards.
        Store16(p, (f == D3DFMT_X1R5G5B5 || a >= 128 ? 0x8000u : 0u) | (r >> 3) << 10 | (gr >> 3) << 5 | b >> 3);
        break;
    case D3DFMT_A4R4G4B4:
    case D3DFMT_X4R4G4B4:
        Store16(p, (f == D3DFMT_X4R4G4B4 ? 15u : a >> 4) << 12 | (r >> 4) << 8 | (gr >> 4) << 4 | b >> 4);
        break;
    case D3DFMT_A8: p[0] = (u8)a; break;
    // Luminance is taken from red alone; green and blue are ignored.
    case D3DFMT_L8: p[0] = (u8)r; break;
    case D3DFMT_A8L8:
        p[0] = (u8)r;
        p[1] = (u8)a;
        break;
    case D3DFMT_A4L4: p[0] = (u8)((a >> 4) << 4 | r >> 4); break;
    case D3DFMT_V8U8:
        // Undoes the shift made on reading, wrapping within the byte: 0 is stored as 0x80, which
        // is -128.
        p[0] = (u8)(r - 128);
        p[1] = (u8)(gr - 128);
        break;
    case D3DFMT_R32F: {
        float v = (float)r / 255.0f;
        memcpy(p, &v, 4);
        break;
    }
    default: break;
    }
}
