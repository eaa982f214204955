// The JPEG writer: a baseline sequential encoder (8-bit, YCbCr without subsampling, the
// standard quantisation tables scaled to quality 95 and the standard Huffman tables).
#include <math.h>

#include "Img/ImgInternal.h"

namespace {

const u32 kQuality = 95;

const u8 kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                        41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                        30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const u8 kLumaQ[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
const u8 kChromaQ[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                         99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                         99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

const u8 kDcLumaBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const u8 kDcChromaBits[16] = {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};
const u8 kDcValues[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
const u8 kAcLumaBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const u8 kAcLumaValues[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};
const u8 kAcChromaBits[16] = {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77};
const u8 kAcChromaValues[162] = {
    0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
    0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
    0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
    0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
    0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
    0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
    0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
    0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
    0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

struct HuffTable {
    u16 code[256];
    u8 length[256];
    void Build(const u8* bits, const u8* values) {
        u32 code16 = 0, k = 0;
        for (u32 len = 1; len <= 16; len++) {
            for (u32 i = 0; i < bits[len - 1]; i++, k++) {
                code[values[k]] = (u16)code16++;
                length[values[k]] = (u8)len;
            }
            code16 <<= 1;
        }
    }
};

struct Writer {
    Array<u8>* out;
    u32 acc = 0, bits = 0;
    void Byte(u32 b) { out->Add((u8)b); }
    void Word(u32 w) {
        Byte(w >> 8);
        Byte(w);
    }
    void Bits(u32 value, u32 n) {
        for (u32 i = n; i-- > 0;) {
            acc = acc << 1 | ((value >> i) & 1);
            if (++bits == 8) {
                Byte(acc);
                if (acc == 0xFF) Byte(0);
                acc = bits = 0;
            }
        }
    }
    void Flush() {
        while (bits) Bits(1, 1);
    }
};

u32 Category(i32 v) {
    u32 a = (u32)(v < 0 ? -v : v), n = 0;
    while (a) {
        n++;
        a >>= 1;
    }
    return n;
}

void PutValue(Writer& w, i32 v, u32 n) { w.Bits((u32)(v < 0 ? v + (1 << n) - 1 : v), n); }

struct Encoder {
    float cosTable[8][8];
    u8 quant[2][64];  // natural order
    HuffTable dc[2], ac[2];

    Encoder() {
        const double pi = 3.14159265358979323846;
        for (u32 u = 0; u < 8; u++)
            for (u32 x = 0; x < 8; x++)
                cosTable[u][x] = (float)((u ? 0.5 : 0.5 / sqrt(2.0)) * cos((2 * x + 1) * u * pi / 16));
        u32 scale = kQuality < 50 ? 5000 / kQuality : 200 - 2 * kQuality;
        for (u32 i = 0; i < 64; i++) {
            u32 l = (kLumaQ[i] * scale + 50) / 100, c = (kChromaQ[i] * scale + 50) / 100;
            quant[0][i] = (u8)(l < 1 ? 1 : l > 255 ? 255 : l);
            quant[1][i] = (u8)(c < 1 ? 1 : c > 255 ? 255 : c);
        }
        dc[0].Build(kDcLumaBits, kDcValues);
        dc[1].Build(kDcChromaBits, kDcValues);
        ac[0].Build(kAcLumaBits, kAcLumaValues);
        ac[1].Build(kAcChromaBits, kAcChromaValues);
    }

    void Block(Writer& w, const float in[64], u32 table, i32* previousDc) const {
        float tmp[64];
        for (u32 y = 0; y < 8; y++)
            for (u32 u = 0; u < 8; u++) {
                float s = 0;
                for (u32 x = 0; x < 8; x++) s += cosTable[u][x] * in[8 * y + x];
                tmp[8 * y + u] = s;
            }
        i32 coef[64];
        for (u32 v = 0; v < 8; v++)
            for (u32 u = 0; u < 8; u++) {
                float s = 0;
                for (u32 y = 0; y < 8; y++) s += cosTable[v][y] * tmp[8 * y + u];
                coef[8 * v + u] = (i32)lrintf(s / quant[table][8 * v + u]);
            }
        i32 diff = coef[0] - *previousDc;
        *previousDc = coef[0];
        u32 n = Category(diff);
        w.Bits(dc[table].code[n], dc[table].length[n]);
        PutValue(w, diff, n);
        u32 run = 0;
        for (u32 k = 1; k < 64; k++) {
            i32 v = coef[kZigzag[k]];
            if (v == 0) {
                run++;
                continue;
            }
            while (run >= 16) {
                w.Bits(ac[table].code[0xF0], ac[table].length[0xF0]);
                run -= 16;
            }
            u32 size = Category(v), symbol = run << 4 | size;
            w.Bits(ac[table].code[symbol], ac[table].length[symbol]);
            PutValue(w, v, size);
            run = 0;
        }
        if (run) w.Bits(ac[table].code[0], ac[table].length[0]);
    }
};

void Segment(Writer& w, u32 marker, u32 length) {
    w.Word(marker);
    w.Word(length);
}

void HuffmanSegment(Writer& w, u32 id, const u8* bits, const u8* values) {
    u32 n = 0;
    for (u32 i = 0; i < 16; i++) n += bits[i];
    Segment(w, 0xFFC4, 2 + 1 + 16 + n);
    w.Byte(id);
    for (u32 i = 0; i < 16; i++) w.Byte(bits[i]);
    for (u32 i = 0; i < n; i++) w.Byte(values[i]);
}

}  // namespace

u32 ImgJpegEncode(void* const* levelTable, const u32* palette, ImgFormat format, const ImgSize* size, u32 levels,
                  Array<u8>* out) {
    if (format != IMG_FORMAT_XRGB_8888 || levels != 1) return 0;
    const u32 width = size->width, height = size->height;
    if (width == 0 || height == 0 || width > 65535 || height > 65535) return 0;
    static const Encoder encoder;
    Writer w = {out};
    w.Word(0xFFD8);
    Segment(w, 0xFFE0, 16);
    const u8 jfif[14] = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    for (u8 b : jfif) w.Byte(b);
    for (u32 t = 0; t < 2; t++) {
        Segment(w, 0xFFDB, 67);
        w.Byte(t);
        for (u32 k = 0; k < 64; k++) w.Byte(encoder.quant[t][kZigzag[k]]);
    }
    Segment(w, 0xFFC0, 17);
    w.Byte(8);
    w.Word(height);
    w.Word(width);
    w.Byte(3);
    for (u32 c = 0; c < 3; c++) {
        w.Byte(c + 1);
        w.Byte(0x11);
        w.Byte(c ? 1 : 0);
    }
    HuffmanSegment(w, 0x00, kDcLumaBits, kDcValues);
    HuffmanSegment(w, 0x10, kAcLumaBits, kAcLumaValues);
    HuffmanSegment(w, 0x01, kDcChromaBits, kDcValues);
    HuffmanSegment(w, 0x11, kAcChromaBits, kAcChromaValues);
    Segment(w, 0xFFDA, 12);
    w.Byte(3);
    for (u32 c = 0; c < 3; c++) {
        w.Byte(c + 1);
        w.Byte(c ? 0x11 : 0x00);
    }
    w.Byte(0);
    w.Byte(63);
    w.Byte(0);

    const u8* pixels = (const u8*)levelTable[0];
    i32 previous[3] = {0, 0, 0};
    for (u32 by = 0; by < height; by += 8)
        for (u32 bx = 0; bx < width; bx += 8) {
            float ycc[3][64];
            for (u32 y = 0; y < 8; y++)
                for (u32 x = 0; x < 8; x++) {
                    // Edge blocks repeat the last column and row.
                    u32 px = bx + x < width ? bx + x : width - 1, py = by + y < height ? by + y : height - 1;
                    const u8* p = pixels + ((u64)py * width + px) * 4;
                    float b = p[0], g = p[1], r = p[2];
                    ycc[0][8 * y + x] = 0.299f * r + 0.587f * g + 0.114f * b - 128;
                    ycc[1][8 * y + x] = -0.168736f * r - 0.331264f * g + 0.5f * b;
                    ycc[2][8 * y + x] = 0.5f * r - 0.418688f * g - 0.081312f * b;
                }
            for (u32 c = 0; c < 3; c++) encoder.Block(w, ycc[c], c ? 1 : 0, &previous[c]);
        }
    w.Flush();
    w.Word(0xFFD9);
    return 1;
}
