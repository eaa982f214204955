// Picture files: TGA, PSD, PCX, DCX, BMP, DDS, raw and JPEG, read back by our readers and
// cross-read both ways with Pillow.
#include <gtest/gtest.h>

#include <algorithm>

#include "ImgTestUtil.h"

using namespace imgtest;

namespace {

// The shared signatures let one table row drive a whole format. A probe answers 1 for a file it
// accepts and 0 for one it refuses; its format, size and level count are then handed back to the
// decoder, and the same values size the buffers that the decoder writes into.
typedef u32 (*Probe)(const void*, u32, ImgFormat*, ImgSize*, u32*);
typedef u32 (*Decoder)(const void*, u32, ImgFormat, const ImgSize*, u32, void* const*, u32*);
typedef u32 (*Writer)(void* const*, const u32*, ImgFormat, const ImgSize*, u32, Array<u8>*);

// The DDS probe has a sixth output, the kind of texture, which the common signature has no place
// for. DdsProbeRules calls ImgDdsProbe directly to see it.
u32 DdsProbe(const void* d, u32 b, ImgFormat* f, ImgSize* s, u32* n) { return ImgDdsProbe(d, b, f, s, n, nullptr); }
// The DDS encoder takes no palette, so the argument is dropped here; a P_8 case paired with kDds
// would lose its colours without a word.
u32 DdsWrite(void* const* l, const u32*, ImgFormat f, const ImgSize* s, u32 n, Array<u8>* o) {
    return ImgDdsEncode(l, f, s, n, o);
}

struct Codec {
    const char* name;
    Probe probe;
    Decoder decode;
    Writer write;
};
const Codec kTga = {"tga", ImgTgaProbe, ImgTgaDecode, ImgTgaEncode};
const Codec kPsd = {"psd", ImgPsdProbe, ImgPsdDecode, ImgPsdEncode};
const Codec kPcx = {"pcx", ImgPcxProbe, ImgPcxDecode, ImgPcxEncode};
const Codec kDcx = {"dcx", ImgDcxProbe, ImgDcxDecode, ImgDcxEncode};
const Codec kBmp = {"bmp", ImgBmpProbe, ImgBmpDecode, ImgBmpWriteBmp};
// Differs from kBmp in the writer alone: both kinds of file go through the same probe and decoder.
// Failure messages print "bmp" for either.
const Codec kRle = {"bmp", ImgBmpProbe, ImgBmpDecode, ImgBmpWriteRle};
const Codec kDds = {"dds", DdsProbe, ImgDdsDecode, DdsWrite};

// A picture in a format: random pixels with long runs (so that packing pays) or pure noise.
void FillPicture(Chain& c, ImgFormat f, u32 w, u32 h, bool runs, u32 seed) {
    // The fixed seed gives the same bytes on each run, so a failure can be repeated.
    Rng rng(seed);
    ImgSize s = {w, h};
    for (u32 l = 0; l < c.count; l++) {
        u64 n = ImgLevelSize(f, &s, l);
        u8 v = 0;
        for (u64 i = 0; i < n; i++) {
            // With runs, a new byte is drawn about once in 16, so equal stretches average some 16
            // bytes. They are runs of bytes, not of pixels: in a 24-bit format a change can fall
            // inside a pixel. Without runs the test short-circuits and each byte is a fresh draw.
            if (!runs || rng.Next() % 16 == 0) v = (u8)rng.Next();
            c.At(l)[i] = v;
        }
    }
    // Alpha is forced to 255 because a file may keep three bytes an entry (a PSD's palette is 768
    // bytes), while ExpectReadsBack compares all four. A random alpha would fail there through no
    // fault of the reader.
    if (c.palette)
        for (u32 i = 0; i < 256; i++) c.palette[i] = 0xFF000000u | rng.Next();
}

std::vector<u8> Write(const Codec& codec, Chain& c, ImgFormat f, u32 w, u32 h, u32 levels = 1) {
    Array<u8> out;
    ImgSize s = {w, h};
    // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and do not compile
    // in a function that returns one. After a failed write the caller therefore still gets
    // whatever the array holds.
    EXPECT_EQ(1u, codec.write(c.levels, c.palette, f, &s, levels, &out)) << codec.name << " " << f;
    return std::vector<u8>(out.data, out.data + out.count);
}

// Reads a file back and compares every level and the palette.
void ExpectReadsBack(const Codec& codec, const std::vector<u8>& file, Chain& c, ImgFormat f, u32 w, u32 h,
                     u32 levels = 1) {
    ImgFormat rf;
    ImgSize rs;
    u32 rn;
    // A failing ASSERT leaves this function but not the test that called it, so the remaining
    // formats of a loop are still tried. The decode below relies on these checks: its buffers are
    // sized from the caller's w and h, while the decoder works from the file's own size.
    ASSERT_EQ(1u, codec.probe(file.data(), (u32)file.size(), &rf, &rs, &rn)) << codec.name << " " << f;
    ASSERT_EQ(f, rf) << codec.name;
    ASSERT_EQ(w, rs.width);
    ASSERT_EQ(h, rs.height);
    ASSERT_EQ(levels, rn);
    Chain back(f, w, h, 0, c.palette != nullptr);
    // The decoder's return value is not looked at; the byte comparison below decides.
    codec.decode(file.data(), (u32)file.size(), rf, &rs, rn, back.levels, back.palette);
    for (u32 l = 0; l < levels; l++)
        ASSERT_EQ(0, memcmp(back.At(l), c.At(l), (size_t)ImgLevelSize(f, &rs, l))) << codec.name << " " << f << " level " << l;
    if (c.palette) {
        // 1024 bytes are 256 entries of four bytes, alpha included.
        EXPECT_EQ(0, memcmp(back.palette, c.palette, 1024)) << codec.name;
    }
}

std::string Python(const std::string& program, const std::vector<std::string>& args) {
    bool ok = false;
    std::string out = RunPython(program, args, &ok);
    // A failed script is recorded with its output and the test goes on, so missing result files
    // show up as further failures after this one.
    EXPECT_TRUE(ok) << out;
    return out;
}

}  // namespace

TEST(ImgPicture, WritersAndReadersRoundTrip) {
    struct Case {
        const Codec* codec;
        ImgFormat f;
    } cases[] = {
        {&kTga, IMG_FORMAT_ARGB_8888}, {&kTga, IMG_FORMAT_ARGB_1555}, {&kTga, IMG_FORMAT_RGB_888},
        {&kTga, IMG_FORMAT_RGB_555},   {&kTga, IMG_FORMAT_L_8},       {&kTga, IMG_FORMAT_A_8},
        {&kTga, IMG_FORMAT_P_8},       {&kPsd, IMG_FORMAT_ARGB_8888}, {&kPsd, IMG_FORMAT_RGB_888},
        {&kPsd, IMG_FORMAT_L_8},       {&kPsd, IMG_FORMAT_P_8},       {&kPcx, IMG_FORMAT_RGB_888},
        {&kPcx, IMG_FORMAT_L_8},       {&kPcx, IMG_FORMAT_P_8},       {&kBmp, IMG_FORMAT_XRGB_8888},
        {&kBmp, IMG_FORMAT_RGB_565},   {&kBmp, IMG_FORMAT_RGB_888},   {&kBmp, IMG_FORMAT_RGB_555},
        {&kBmp, IMG_FORMAT_P_8},       {&kRle, IMG_FORMAT_P_8},       {&kDds, IMG_FORMAT_ARGB_8888},
        {&kDds, IMG_FORMAT_RGB_565},   {&kDds, IMG_FORMAT_AL_88},     {&kDds, IMG_FORMAT_A_8},
        {&kDds, IMG_FORMAT_L_8},       {&kDds, IMG_FORMAT_VU_88},     {&kDds, IMG_FORMAT_RGB_888},
    };
    for (const Case& c : cases)
        for (bool runs : {true, false}) {
            // Odd sizes bring in the row padding: 37 pixels of RGB 888 are 111 bytes, which a BMP
            // row fills up to 112, and 37 bytes of P_8 become 40.
            const u32 w = 37, h = 21;
            bool pal = c.f == IMG_FORMAT_P_8;
            Chain pic(c.f, w, h, 1, pal);
            // Adding the format to the seed gives the formats different pictures, and the palette
            // is filled from the same generator after the pixels.
            FillPicture(pic, c.f, w, h, runs, 7 + c.f);
            std::vector<u8> file = Write(*c.codec, pic, c.f, w, h);
            ExpectReadsBack(*c.codec, file, pic, c.f, w, h);
        }
    // DDS and DCX keep their mip levels.
    for (ImgFormat f : {IMG_FORMAT_DXT1, IMG_FORMAT_DXT5, IMG_FORMAT_DXTN, IMG_FORMAT_XRGB_8888}) {
        Chain pic(f, 64, 16);
        // Noise will do for the DXT formats as well, because the blocks are stored and compared as
        // bytes and not turned into colours.
        FillPicture(pic, f, 64, 16, false, 3);
        ExpectReadsBack(kDds, Write(kDds, pic, f, 64, 16, pic.count), pic, f, 64, 16, pic.count);
    }
    Chain pic(IMG_FORMAT_RGB_888, 32, 8);
    FillPicture(pic, IMG_FORMAT_RGB_888, 32, 8, true, 4);
    ExpectReadsBack(kDcx, Write(kDcx, pic, IMG_FORMAT_RGB_888, 32, 8, pic.count), pic, IMG_FORMAT_RGB_888, 32, 8,
                    pic.count);
    // Raw: the bare level-0 bytes.
    Array<u8> raw;
    ImgSize s = {32, 8};
    ASSERT_EQ(1u, ImgRawEncode(pic.levels, IMG_FORMAT_RGB_888, &s, 1, &raw));
    EXPECT_EQ(32u * 8 * 3, raw.count);
    EXPECT_EQ(0, memcmp(raw.data, pic.At(0), raw.count));
    // The chain does have a second level, so the refusal comes from the count: bare bytes have no
    // header that could tell where one level ends.
    EXPECT_EQ(0u, ImgRawEncode(pic.levels, IMG_FORMAT_RGB_888, &s, 2, &raw));
}

TEST(ImgPicture, WritersPackOnlyWhenItPays) {
    // The flat chain is not filled. The packed size expected below holds only while a new Chain
    // starts with the same value in all its bytes.
    Chain noisy(IMG_FORMAT_RGB_888, 16, 16, 1), flat(IMG_FORMAT_RGB_888, 16, 16, 1);
    FillPicture(noisy, IMG_FORMAT_RGB_888, 16, 16, false, 1);
    std::vector<u8> tga = Write(kTga, noisy, IMG_FORMAT_RGB_888, 16, 16);
    // Type 2 is plain true colour, type 10 its run-length form. Noise would grow when packed: 256
    // pixels need two raw packets, 768 + 2 bytes against 768.
    EXPECT_EQ(2, tga[2]);
    // An 18-byte header, 768 bytes of pixels and a 26-byte footer: 812 bytes.
    EXPECT_EQ(18u + 16 * 16 * 3 + 26, tga.size());
    // The text has 17 characters and the 18th byte is its closing zero, which the footer must hold
    // too.
    EXPECT_EQ(0, memcmp(&tga[tga.size() - 18], "TRUEVISION-XFILE.", 18));
    // The same writer now has to choose packing. A run packet is one count byte and one three-byte
    // pixel, so the picture shrinks from 768 bytes to 8.
    tga = Write(kTga, flat, IMG_FORMAT_RGB_888, 16, 16);
    EXPECT_EQ(10, tga[2]);
    // 256 equal pixels: two run packets of 128, across row ends.
    EXPECT_EQ(18u + 2 * 4 + 26, tga.size());
    Chain p8(IMG_FORMAT_P_8, 16, 16, 1, true);
    FillPicture(p8, IMG_FORMAT_P_8, 16, 16, false, 2);
    std::vector<u8> rle = Write(kRle, p8, IMG_FORMAT_P_8, 16, 16);
    // Offset 30 is the compression field: 0 for plain rows, 1 for RLE8. For noise even the RLE
    // writer has to fall back to plain rows.
    EXPECT_EQ(0u, ImgRd32(&rle[30]));
    memset(p8.At(0), 9, 256);
    rle = Write(kRle, p8, IMG_FORMAT_P_8, 16, 16);
    EXPECT_EQ(1u, ImgRd32(&rle[30]));
    // Offset 10 says where the pixels begin: 14 bytes of file header, 40 of info header and 256
    // palette entries of four bytes make 1078.
    EXPECT_EQ(1078u, ImgRd32(&rle[10]));
    EXPECT_EQ(rle.size(), ImgRd32(&rle[2]));
    ExpectReadsBack(kRle, rle, p8, IMG_FORMAT_P_8, 16, 16);
    // PSD: 40 bytes and the planes (808 with a palette).
    EXPECT_EQ(40u + 256 * 3, Write(kPsd, noisy, IMG_FORMAT_RGB_888, 16, 16).size());
    // By now p8 holds 256 equal bytes, so this size also shows that the PSD writer stores its
    // planes raw where packing would pay.
    EXPECT_EQ(808u + 256, Write(kPsd, p8, IMG_FORMAT_P_8, 16, 16).size());
}

TEST(ImgPicture, TgaOrientationAndPackets) {
    // 2 x 2 grey, packed: a run of 3 crossing a row end, then one raw pixel.
    std::vector<u8> f(18, 0);
    // Type 11 is packed grey. The fields patched below are the width at 12, the height at 14 and
    // the bits per pixel at 16.
    f[2] = 11;
    ImgWr16(&f[12], 2);
    ImgWr16(&f[14], 2);
    f[16] = 8;
    // The high bit of a packet byte marks a run and the low seven bits hold the count less one:
    // 0x82 is three pixels of 7, and 0x00 is one raw pixel, the 9.
    const u8 packets[] = {0x82, 7, 0x00, 9};
    f.insert(f.end(), packets, packets + 4);
    ImgFormat fmt;
    ImgSize s;
    u32 n;
    // In file order the rows are 7 7 and 7 9. Bit 0x20 of the descriptor means the top row comes
    // first and bit 0x10 that rows run from right to left. With 0x00 the second file row is the
    // top one, giving 7 9 7 7; with 0x10 that row is mirrored as well, giving 9 7 7 7.
    struct Case {
        u8 desc;
        u8 want[4];
    } cases[] = {{0x00, {7, 9, 7, 7}}, {0x20, {7, 7, 7, 9}}, {0x10, {9, 7, 7, 7}}, {0x30, {7, 7, 9, 7}}};
    for (const Case& c : cases) {
        f[17] = c.desc;
        ASSERT_EQ(1u, ImgTgaProbe(f.data(), (u32)f.size(), &fmt, &s, &n));
        EXPECT_EQ(IMG_FORMAT_L_8, fmt);
        u8 px[4];
        void* level = px;
        ImgTgaDecode(f.data(), (u32)f.size(), fmt, &s, 1, &level, nullptr);
        EXPECT_EQ(0, memcmp(px, c.want, 4)) << (int)c.desc;
    }
    // Refusals: alpha bits above the depth, a map that reaches past 256 entries.
    f[17] = 9;
    EXPECT_EQ(0u, ImgTgaProbe(f.data(), (u32)f.size(), &fmt, &s, &n));
    f[17] = 0;
    f[1] = 1;
    // First entry 200 and 57 entries make 200 to 256, one past the last index a byte can hold.
    ImgWr16(&f[3], 200);
    ImgWr16(&f[5], 57);
    f[7] = 24;
    EXPECT_EQ(0u, ImgTgaProbe(f.data(), (u32)f.size(), &fmt, &s, &n));
}

TEST(ImgPicture, PcxRunsStopAtTheLineEnd) {
    Chain pic(IMG_FORMAT_L_8, 3, 2, 1);
    // This file is written for its 128-byte header and its last 769 bytes, a marker byte and 256
    // palette entries of three bytes; the pixel data between them is replaced.
    std::vector<u8> f = Write(kPcx, pic, IMG_FORMAT_L_8, 3, 2);
    // Replace the pixel data: a run of 5 that crosses the line end, then a literal row.
    std::vector<u8> g(f.begin(), f.begin() + 128);
    // A byte with its top two bits set is a count in the low six: 0xC5 repeats the 4 five times.
    // The line takes three and the other two are dropped, so the second row starts at the 1 and
    // not with leftover 4s.
    const u8 data[] = {0xC5, 4, 1, 2, 3};
    g.insert(g.end(), data, data + 5);
    g.insert(g.end(), f.end() - 769, f.end());
    ImgFormat fmt;
    ImgSize s;
    u32 n;
    ASSERT_EQ(1u, ImgPcxProbe(g.data(), (u32)g.size(), &fmt, &s, &n));
    u8 px[6];
    void* level = px;
    ImgPcxDecode(g.data(), (u32)g.size(), fmt, &s, 1, &level, nullptr);
    const u8 want[6] = {4, 4, 4, 1, 2, 3};
    EXPECT_EQ(0, memcmp(px, want, 6));
    // A DCX whose second page is not half the first is refused.
    Chain a(IMG_FORMAT_L_8, 8, 8, 1), b(IMG_FORMAT_L_8, 8, 8, 1);
    std::vector<u8> p0 = Write(kPcx, a, IMG_FORMAT_L_8, 8, 8), p1 = Write(kPcx, b, IMG_FORMAT_L_8, 8, 8);
    std::vector<u8> dcx(12, 0);
    ImgWr32(&dcx[0], 987654321);
    ImgWr32(&dcx[4], 16);
    // The growth adds four zero bytes, which end the list of page offsets. The head is thus the
    // magic number, two offsets and the zero, and the first page starts at 16.
    dcx.resize(16);
    ImgWr32(&dcx[8], (u32)(16 + p0.size()));
    dcx.insert(dcx.end(), p0.begin(), p0.end());
    dcx.insert(dcx.end(), p1.begin(), p1.end());
    EXPECT_EQ(0u, ImgDcxProbe(dcx.data(), (u32)dcx.size(), &fmt, &s, &n));
}

TEST(ImgPicture, BmpProbeRules) {
    Chain pic(IMG_FORMAT_RGB_888, 4, 4, 1);
    std::vector<u8> f = Write(kBmp, pic, IMG_FORMAT_RGB_888, 4, 4);
    ImgFormat fmt;
    ImgSize s;
    u32 n;
    // The probes write into the fmt, s and n captured by reference, so a value is checked right
    // after the accepted probe that set it.
    auto probe = [&](const std::vector<u8>& b) { return ImgBmpProbe(b.data(), (u32)b.size(), &fmt, &s, &n); };
    ASSERT_EQ(1u, probe(f));
    std::vector<u8> bad = f;
    ImgWr32(&bad[30], 1);  // RLE8 with 24 bits
    EXPECT_EQ(0u, probe(bad));
    bad = f;
    bad.push_back(0);  // the file size field must equal the byte count
    EXPECT_EQ(0u, probe(bad));
    // 32-bit plain reads as RGB 888.
    std::vector<u8> b32(56 + 64, 0);
    memcpy(b32.data(), f.data(), 54);
    ImgWr32(&b32[2], (u32)b32.size());
    ImgWr32(&b32[10], 56);
    ImgWr16(&b32[28], 32);
    // The copied image size belongs to the 24-bit rows; zero is allowed for plain rows.
    ImgWr32(&b32[34], 0);
    // Pixel i gets the value i in its blue byte. Three rows of four come before the last file row,
    // so the top left pixel of the picture must have blue 12.
    for (u32 i = 0; i < 16; i++) b32[56 + 4 * i] = (u8)i;
    ASSERT_EQ(1u, probe(b32));
    EXPECT_EQ(IMG_FORMAT_RGB_888, fmt);
    u8 px[48];
    void* level = px;
    ImgBmpDecode(b32.data(), (u32)b32.size(), fmt, &s, 1, &level, nullptr);
    EXPECT_EQ(12, px[0]);  // the first file row is the last picture row
    // Bit fields of XRGB 8888: refused at 24 bits, read at 32.
    std::vector<u8> bf(68 + 64, 0);
    memcpy(bf.data(), f.data(), 54);
    ImgWr32(&bf[2], (u32)bf.size());
    ImgWr32(&bf[10], 68);
    // Compression 3 announces the masks written at 54, 58 and 62.
    ImgWr32(&bf[30], 3);
    ImgWr32(&bf[34], 0);
    ImgWr32(&bf[54], 0xFF0000);
    ImgWr32(&bf[58], 0xFF00);
    ImgWr32(&bf[62], 0xFF);
    ImgWr16(&bf[28], 24);
    EXPECT_EQ(0u, probe(bf));
    ImgWr16(&bf[28], 32);
    ASSERT_EQ(1u, probe(bf));
    EXPECT_EQ(IMG_FORMAT_XRGB_8888, fmt);
}

TEST(ImgPicture, BmpRle8Runs) {
    Chain pic(IMG_FORMAT_P_8, 6, 3, 1, true);
    std::vector<u8> f = Write(kBmp, pic, IMG_FORMAT_P_8, 6, 3);
    // The headers and palette end at 1078; the two bytes kept after them are filler, skipped
    // because the offset field below says 1080.
    std::vector<u8> g(f.begin(), f.begin() + 1080);
    // Row 0 (bottom): run of 3, then end of line; row 1: literal 4 then a run that overflows;
    // row 2 is cut short by the end of the data.
    const u8 data[] = {3, 5, 0, 0, 0, 4, 1, 2, 3, 4, 9, 8, 0, 0};
    g.insert(g.end(), data, data + sizeof data);
    ImgWr32(&g[2], (u32)g.size());
    ImgWr32(&g[10], 1080);
    ImgWr32(&g[30], 1);
    ImgWr32(&g[34], sizeof data);
    ImgFormat fmt;
    ImgSize s;
    u32 n;
    ASSERT_EQ(1u, ImgBmpProbe(g.data(), (u32)g.size(), &fmt, &s, &n));
    // Left unset on purpose of the comparison: the 255s expected below for pixels that no code
    // reaches have to be written by the decoder.
    u8 px[18];
    void* level = px;
    ImgBmpDecode(g.data(), (u32)g.size(), fmt, &s, 1, &level, nullptr);
    // Top row first, so the file's rows appear in reverse: the row without data, then 1 2 3 4 8 8,
    // then the short run of 5 filled up with 255.
    const u8 want[18] = {255, 255, 255, 255, 255, 255, 1, 2, 3, 4, 8, 8, 5, 5, 5, 255, 255, 255};
    EXPECT_EQ(0, memcmp(px, want, 18));
}

TEST(ImgPicture, DdsProbeRules) {
    Chain pic(IMG_FORMAT_XRGB_8888, 16, 16);
    std::vector<u8> f = Write(kDds, pic, IMG_FORMAT_XRGB_8888, 16, 16, pic.count);
    ImgFormat fmt;
    ImgSize s;
    u32 n, kind;
    auto probe = [&](const std::vector<u8>& b) { return ImgDdsProbe(b.data(), (u32)b.size(), &fmt, &s, &n, &kind); };
    ASSERT_EQ(1u, probe(f));
    // 16, 8, 4, 2 and 1 pixels wide: five levels.
    EXPECT_EQ(5u, n);
    // The flags for caps, height, width, pitch and pixel format (0x1, 0x2, 0x4, 0x8, 0x1000)
    // together with the mip-count flag 0x20000.
    EXPECT_EQ(0x2100Fu, ImgRd32(&f[8]));
    // A mip count promising more than the data holds: the whole levels that fit.
    std::vector<u8> cut(f.begin(), f.end() - 4);
    ASSERT_EQ(1u, probe(cut));
    EXPECT_EQ(4u, n);
    // Header size 120: data at 124.
    std::vector<u8> h120 = f;
    ImgWr32(&h120[4], 120);
    ASSERT_EQ(1u, probe(h120));
    // Masks of XRGB 8888 at 24 bits are RGB 888 pixels.
    std::vector<u8> b24 = f;
    // Offset 88 is the bit count of the pixel format; the masks after it stay as written.
    ImgWr32(&b24[88], 24);
    ASSERT_EQ(1u, probe(b24));
    EXPECT_EQ(IMG_FORMAT_RGB_888, fmt);
    // Cubes need all six faces; a volume is read as its first slice.
    std::vector<u8> cube = f;
    // Offset 112 holds the second caps word. 0x200 marks a cube and 0xFC00 is its six face bits;
    // 0x7C00 has five of them, without 0x8000.
    ImgWr32(&cube[112], 0x200 | 0x7C00);
    EXPECT_EQ(0u, probe(cube));
    ImgWr32(&cube[112], 0x200 | 0xFC00);
    ASSERT_EQ(1u, probe(cube));
    EXPECT_EQ(2u, kind);
    ImgWr32(&cube[112], 0x200000);
    ASSERT_EQ(1u, probe(cube));
    EXPECT_EQ(1u, kind);
    // One level: neither the mip-count flag nor the mip caps.
    std::vector<u8> one = Write(kDds, pic, IMG_FORMAT_XRGB_8888, 16, 16, 1);
    EXPECT_EQ(0u, ImgRd32(&one[8]) & 0x20000);
    // 0x1000 marks a plain texture; the mip caps would add 0x400000 and 0x8.
    EXPECT_EQ(0x1000u, ImgRd32(&one[108]));
}

TEST(ImgPicture, PillowReadsOurFiles) {
    std::vector<u32> px = Smooth(40, 24);
    Chain argb(IMG_FORMAT_ARGB_8888, 40, 24, 1), rgb(IMG_FORMAT_RGB_888, 40, 24, 1), p8(IMG_FORMAT_P_8, 40, 24, 1, true);
    for (u32 i = 0; i < px.size(); i++) {
        // The alpha changes from pixel to pixel, so a file that lost it or put it in the wrong
        // byte would fail.
        argb.Argb()[i] = (px[i] & 0xFFFFFF) | (i & 0xFF) << 24;
        // The three low bytes of a 0xAARRGGBB value in little-endian memory are blue, green and
        // red, the byte order of RGB 888 here.
        memcpy(rgb.At(0) + 3 * i, &px[i], 3);
        p8.At(0)[i] = (u8)(px[i] >> 8);
    }
    // Red rises while blue falls and their sum is odd, so the two differ in every entry and
    // swapped channels cannot go unseen.
    for (u32 i = 0; i < 256; i++) p8.palette[i] = 0xFF000000u | i << 16 | (255 - i);
    struct Out {
        const char* name;
        const Codec* codec;
        Chain* c;
        ImgFormat f;
    } outs[] = {{"a.tga", &kTga, &argb, IMG_FORMAT_ARGB_8888}, {"b.tga", &kTga, &rgb, IMG_FORMAT_RGB_888},
                {"c.tga", &kTga, &p8, IMG_FORMAT_P_8},         {"d.bmp", &kBmp, &rgb, IMG_FORMAT_RGB_888},
                {"e.bmp", &kRle, &p8, IMG_FORMAT_P_8},         {"f.pcx", &kPcx, &rgb, IMG_FORMAT_RGB_888},
                {"g.pcx", &kPcx, &p8, IMG_FORMAT_P_8},         {"h.psd", &kPsd, &rgb, IMG_FORMAT_RGB_888}};
    // Arguments go in pairs, the picture and then the file for Pillow's pixels; the result for
    // outs[k] is therefore args[2 * k + 1].
    std::vector<std::string> args;
    for (const Out& o : outs) {
        std::vector<u8> f = Write(*o.codec, *o.c, o.f, 40, 24);
        WriteBytes(ScratchPath(o.name), f.data(), f.size());
        args.push_back(ScratchPath(o.name));
        args.push_back(ScratchPath(std::string(o.name) + ".rgba"));
    }
    // Pillow's RGBA is written out as B, G, R, A, so that a little-endian read gives 0xAARRGGBB as
    // in our chains. Pictures without alpha come out opaque.
    Python("import sys\nfrom PIL import Image\n"
           "a = sys.argv[1:]\n"
           "for i in range(0, len(a), 2):\n"
           "    im = Image.open(a[i]).convert('RGBA')\n"
           "    r, g, b, al = im.split()\n"
           "    open(a[i + 1], 'wb').write(Image.merge('RGBA', (b, g, r, al)).tobytes())\n",
           args);
    for (u32 k = 0; k < sizeof outs / sizeof outs[0]; k++) {
        std::vector<u8> got = ReadBytes(args[2 * k + 1]);
        ASSERT_EQ(40u * 24 * 4, got.size()) << outs[k].name;
        for (u32 i = 0; i < 40 * 24; i++) {
            // Only the ARGB file is held to its own alpha; the indexed ones are looked up in the
            // palette, and the RGB ones are expected to be opaque.
            u32 want = outs[k].f == IMG_FORMAT_ARGB_8888 ? argb.Argb()[i]
                       : outs[k].f == IMG_FORMAT_P_8     ? p8.palette[p8.At(0)[i]]
                                                         : 0xFF000000u | (px[i] & 0xFFFFFF);
            ASSERT_EQ(want, ImgRd32(&got[4 * i])) << outs[k].name << " pixel " << i;
        }
    }
}

TEST(ImgPicture, WeReadPillowsFiles) {
    std::string base = ScratchPath("pil");
    // Pillow writes eight files and then reads them back itself. Its reading is the expected
    // result, so what the reduction to 64 colours loses does not count against our readers.
    Python("import sys\nfrom PIL import Image\n"
           "b = sys.argv[1]\n"
           "im = Image.new('RGBA', (34, 17))\n"
           "im.putdata([((x * 7) % 256, (y * 13) % 256, (x * y) % 256, (x + y) * 5 % 256) for y in range(17) for x in range(34)])\n"
           "im.save(b + '1.tga')\n"
           "im.convert('RGB').save(b + '2.tga', compression='tga_rle')\n"
           "im.convert('RGB').save(b + '3.bmp')\n"
           "im.convert('RGB').save(b + '4.pcx')\n"
           "im.convert('L').save(b + '5.tga')\n"
           "im.convert('RGB').quantize(64).save(b + '6.bmp')\n"
           "im.convert('RGB').quantize(64).save(b + '7.pcx')\n"
           "im.convert('RGB').quantize(64).save(b + '8.tga')\n"
           "for n in range(1, 9):\n"
           "    f = b + str(n) + ('.tga' if n in (1, 2, 5, 8) else '.bmp' if n in (3, 6) else '.pcx')\n"
           "    r, g, bl, a = Image.open(f).convert('RGBA').split()\n"
           "    open(b + str(n) + '.rgba', 'wb').write(Image.merge('RGBA', (bl, g, r, a)).tobytes())\n",
           {base});
    const char* files[] = {"1.tga", "2.tga", "3.bmp", "4.pcx", "5.tga", "6.bmp", "7.pcx", "8.tga"};
    for (u32 k = 0; k < 8; k++) {
        std::vector<u8> file = ReadBytes(base + files[k]);
        std::vector<u8> want = ReadBytes(base + std::to_string(k + 1) + ".rgba");
        ImgFormat f;
        ImgSize s;
        u32 n;
        // The TGA probe runs on all the files, and for BMP and PCX its answer is replaced below.
        // The third character of a name, the first of its extension, picks the reader: 'b' in
        // "3.bmp", 'p' in "4.pcx".
        u32 ok = ImgTgaProbe(file.data(), (u32)file.size(), &f, &s, &n);
        Decoder decode = ImgTgaDecode;
        if (files[k][2] == 'b') ok = ImgBmpProbe(file.data(), (u32)file.size(), &f, &s, &n), decode = ImgBmpDecode;
        if (files[k][2] == 'p') ok = ImgPcxProbe(file.data(), (u32)file.size(), &f, &s, &n), decode = ImgPcxDecode;
        ASSERT_EQ(1u, ok) << files[k];
        ASSERT_EQ(34u, s.width);
        Chain pic(f, 34, 17, 1, f == IMG_FORMAT_P_8);
        decode(file.data(), (u32)file.size(), f, &s, 1, pic.levels, pic.palette);
        Chain argb(IMG_FORMAT_ARGB_8888, 34, 17, 1);
        // Everything is converted to ARGB first, so grey, indexed and 24-bit pictures can be
        // compared with the same kind of dump.
        ImgBltChain(argb.levels, nullptr, IMG_FORMAT_ARGB_8888, nullptr, pic.levels, pic.palette, f, nullptr, &s, 1, 0,
                    nullptr);
        ASSERT_EQ(want.size(), 34u * 17 * 4);
        EXPECT_EQ(0, memcmp(argb.At(0), want.data(), want.size())) << files[k];
    }
}

TEST(ImgPicture, JpegIsReadableAndClose) {
    const u32 w = 200, h = 120;
    std::vector<u32> px = Smooth(w, h);
    void* level = px.data();
    ImgSize s = {w, h};
    Array<u8> out;
    EXPECT_EQ(0u, ImgJpegEncode(&level, nullptr, IMG_FORMAT_ARGB_8888, &s, 1, &out));
    // There is one level pointer, so the count of 2 must be refused before a second one is read.
    EXPECT_EQ(0u, ImgJpegEncode(&level, nullptr, IMG_FORMAT_XRGB_8888, &s, 2, &out));
    ASSERT_EQ(1u, ImgJpegEncode(&level, nullptr, IMG_FORMAT_XRGB_8888, &s, 1, &out));
    std::string jpg = ScratchPath("smooth.jpg"), rgba = ScratchPath("smooth.rgba"), ppm = ScratchPath("smooth.ppm");
    WriteBytes(jpg, out.data, out.count);
    Python("import sys\nfrom PIL import Image\n"
           "im = Image.open(sys.argv[1])\n"
           "assert im.format == 'JPEG' and im.size == (200, 120), im.size\n"
           "r, g, b, a = im.convert('RGBA').split()\n"
           "open(sys.argv[2], 'wb').write(Image.merge('RGBA', (b, g, r, a)).tobytes())\n",
           {jpg, rgba});
    std::vector<u8> back = ReadBytes(rgba);
    ASSERT_EQ((size_t)w * h * 4, back.size());
    double psnr = Psnr(px.data(), (const u32*)back.data(), px.size());
    RecordProperty("jpeg_psnr", std::to_string(psnr));
    // JPEG is lossy, so the picture is held to a signal-to-noise ratio in decibels and not to
    // equal bytes.
    EXPECT_GE(psnr, 35.0);
    // The system's decoder reads it too.
    std::string cmd = "djpeg -ppm -outfile '" + ppm + "' '" + jpg + "' 2>&1";
    EXPECT_EQ(0, system(cmd.c_str()));
    // The head of the PPM is "P6", "200 120" and "255", each with a line end: 3 + 8 + 4 = 15
    // bytes.
    EXPECT_EQ(15u + (size_t)w * h * 3, ReadBytes(ppm).size());
}

// Sizes and counts from the file that the front end would turn into a chain are checked
// before any is allocated.
TEST(ImgPicture, ProbesRefuseWhatNoChainCanHold) {
    Chain pic(IMG_FORMAT_RGB_888, 4, 4, 1);
    std::vector<u8> tga = Write(kTga, pic, IMG_FORMAT_RGB_888, 4, 4), psd = Write(kPsd, pic, IMG_FORMAT_RGB_888, 4, 4),
                    bmp = Write(kBmp, pic, IMG_FORMAT_RGB_888, 4, 4), dds = Write(kDds, pic, IMG_FORMAT_RGB_888, 4, 4);
    struct Case {
        const Codec* codec;
        std::vector<u8>* file;
        u32 offset, bytes, value;
    } cases[] = {
        {&kTga, &tga, 12, 2, 0},           // no width
        {&kTga, &tga, 2, 1, 33},           // a type with bits above the packing bit
        {&kPsd, &psd, 14, 4, 0},           // no height
        {&kPsd, &psd, 12, 2, 0},           // no channel
        {&kBmp, &bmp, 18, 4, 0},           // no width
        {&kBmp, &bmp, 22, 4, 0xFFFFFFFC},  // rows top-down
        {&kDds, &dds, 16, 4, 0},           // no width
    };
    ImgFormat f;
    ImgSize s;
    u32 n;
    for (const Case& c : cases) {
        // The file must be accepted before it is patched, so that the refusal below can be put
        // down to the one changed field.
        ASSERT_EQ(1u, c.codec->probe(c.file->data(), (u32)c.file->size(), &f, &s, &n)) << c.codec->name;
        std::vector<u8> bad = *c.file;
        if (c.bytes == 1) bad[c.offset] = (u8)c.value;
        else if (c.bytes == 2) ImgWr16(&bad[c.offset], c.value);
        else ImgWr32(&bad[c.offset], c.value);
        EXPECT_EQ(0u, c.codec->probe(bad.data(), (u32)bad.size(), &f, &s, &n)) << c.codec->name << " @" << c.offset;
    }
    // A DCX of more 1 x 1 pages than a 1 x 1 chain has levels reads as one level.
    Chain one(IMG_FORMAT_L_8, 1, 1, 1);
    // The same pixel serves as three pages, since a 1 x 1 chain has just the one level to point
    // to.
    void* levels[3] = {one.levels[0], one.levels[0], one.levels[0]};
    Array<u8> out;
    ImgSize unit = {1, 1};
    ASSERT_EQ(1u, ImgDcxEncode(levels, nullptr, IMG_FORMAT_L_8, &unit, 3, &out));
    ASSERT_EQ(1u, ImgDcxProbe(out.data, out.count, &f, &s, &n));
    EXPECT_EQ(1u, n);
}

namespace {

// PSD numbers have their high byte first: 257 in four bytes is 0, 0, 1, 1. The bytes must already
// exist, as nothing is appended.
void PutBe(std::vector<u8>& f, size_t at, u32 bytes, u32 v) {
    for (u32 i = 0; i < bytes; i++) f[at + i] = (u8)(v >> (8 * (bytes - 1 - i)));
}

// A PSD head of the given size and channels, grey (mode 1) for one channel, RGB otherwise,
// with empty sections and the compression word.
std::vector<u8> PsdHead(u32 w, u32 h, u32 channels, u32 compression) {
    // 26 bytes of header, three section lengths of four bytes left at zero, and the two-byte
    // compression word at 38.
    std::vector<u8> f(40, 0);
    memcpy(f.data(), "8BPS", 4);
    PutBe(f, 4, 2, 1);
    PutBe(f, 12, 2, channels);
    PutBe(f, 14, 4, h);
    PutBe(f, 18, 4, w);
    PutBe(f, 22, 2, 8);
    PutBe(f, 24, 2, channels == 1 ? 1 : 3);
    PutBe(f, 38, 2, compression);
    return f;
}

}  // namespace

// A file cannot declare more pixels than its bytes can code: a few hundred bytes never ask
// the front end for a chain of gigabytes. Each reader's bound is exact enough that the
// densest legal coding of the size passes and one pixel more does not.
TEST(ImgPicture, SizesMustFitWhatTheBytesCanHold) {
    ImgFormat f;
    ImgSize s;
    u32 n;
    struct Case {
        const char* what;
        const Codec* codec;
        std::vector<u8> file;
        bool accepted;
    };
    // A case keeps its own copy of the file, so a buffer can be patched for the next case once it
    // has been pushed.
    std::vector<Case> cases;

    // TGA run-length data: one header byte and one pixel code at most 128 pixels.
    Chain flat(IMG_FORMAT_L_8, 256, 128, 1);
    memset(flat.At(0), 7, 256 * 128);
    std::vector<u8> tga = Write(kTga, flat, IMG_FORMAT_L_8, 256, 128);
    ASSERT_EQ(11, tga[2]);
    cases.push_back({"tga: 256 packets for 256 x 128", &kTga, tga, true});
    // 256 x 129 is 33024 pixels, 258 packets where the file has 256. The 26 footer bytes must not
    // count as pixel data, or they would seem to have room for the missing two.
    ImgWr16(&tga[14], 129);
    cases.push_back({"tga: the same packets for 256 x 129", &kTga, tga, false});
    std::vector<u8> tiny(18, 0);
    tiny[2] = 11;
    ImgWr16(&tiny[12], 17476);
    ImgWr16(&tiny[14], 8275);
    tiny[16] = 8;
    // 118 packets code at most 15104 pixels, against more than 144 million declared.
    for (int i = 0; i < 118; i++) tiny.insert(tiny.end(), {0xFF, 0x55});
    cases.push_back({"tga: 254 bytes for 17476 x 8275", &kTga, tiny, false});

    // PSD: raw planes byte for byte; PackBits rows at most 128 bytes for two.
    Chain rgb(IMG_FORMAT_RGB_888, 16, 8, 1);
    std::vector<u8> psd = Write(kPsd, rgb, IMG_FORMAT_RGB_888, 16, 8);
    cases.push_back({"psd: raw planes", &kPsd, psd, true});
    psd.pop_back();
    cases.push_back({"psd: raw planes a byte short", &kPsd, psd, false});
    cases.push_back({"psd: 40 bytes for 16384 x 16384", &kPsd, PsdHead(16384, 16384, 4, 0), false});
    std::vector<u8> packed = PsdHead(256, 2, 1, 1);
    for (int row = 0; row < 2; row++) packed.insert(packed.end(), {0, 4});
    // A PackBits byte of 0x81 is -127 and repeats the next byte 128 times, so a row of 256 takes
    // four bytes, the count stored for it at 40 and 42.
    for (int row = 0; row < 2; row++) packed.insert(packed.end(), {0x81, 7, 0x81, 7});
    cases.push_back({"psd: two runs of 128 a row", &kPsd, packed, true});
    std::vector<u8> wider = packed;
    // Four bytes are two runs, 256 pixels at most; the 257th would need a third code.
    PutBe(wider, 18, 4, 257);
    cases.push_back({"psd: two runs for 257 pixels a row", &kPsd, wider, false});
    std::vector<u8> past = packed;
    // The second row now claims five bytes: with the first row's four that is nine, and eight
    // follow the counts.
    PutBe(past, 42, 2, 5);
    cases.push_back({"psd: a row count past the data", &kPsd, past, false});
    std::vector<u8> zip = packed;
    PutBe(zip, 38, 2, 2);
    cases.push_back({"psd: a compression the reader does not know", &kPsd, zip, false});
    std::vector<u8> section = psd;
    PutBe(section, 30, 4, 0x10000);
    cases.push_back({"psd: a section past the data", &kPsd, section, false});

    // PCX: a count byte repeats at most 63 times within its plane line.
    Chain wide(IMG_FORMAT_RGB_888, 63, 2, 1);
    std::vector<u8> pcx = Write(kPcx, wide, IMG_FORMAT_RGB_888, 63, 2);
    // Three planes of two lines, each line one count byte and one value. The size check makes sure
    // that the lines really are single runs.
    ASSERT_EQ(128u + 3 * 2 * 2, pcx.size());
    cases.push_back({"pcx: one run a line", &kPcx, pcx, true});
    // The header stores the last column and not the width, so 63 here means 64 pixels; the bytes
    // per line at 66 are changed along with it.
    ImgWr16(&pcx[8], 63);
    ImgWr16(&pcx[66], 64);
    cases.push_back({"pcx: one run for a line of 64", &kPcx, pcx, false});
    // This last patched state is also the page that the DCX case below wraps.
    ImgWr16(&pcx[8], 65534);
    ImgWr16(&pcx[66], 65535);
    cases.push_back({"pcx: one run for a line of 65535", &kPcx, pcx, false});

    // BMP: plain rows must be in the file; RLE8 codes at most 255 pixels for two bytes.
    Chain bgr(IMG_FORMAT_RGB_888, 3, 4, 1);
    std::vector<u8> bmp = Write(kBmp, bgr, IMG_FORMAT_RGB_888, 3, 4);
    ImgWr32(&bmp[34], 0);
    cases.push_back({"bmp: plain rows, no image size", &kBmp, bmp, true});
    // A row is 9 pixel bytes and 3 of padding, so this takes off the padding alone, and one byte
    // more reaches a pixel.
    std::vector<u8> cut(bmp.begin(), bmp.end() - 3);
    ImgWr32(&cut[2], (u32)cut.size());
    cases.push_back({"bmp: the last row's padding missing", &kBmp, cut, true});
    cut.pop_back();
    // The size field has to follow the cut, otherwise the file would be refused for its length and
    // not for the missing pixel.
    ImgWr32(&cut[2], (u32)cut.size());
    cases.push_back({"bmp: a pixel byte missing", &kBmp, cut, false});
    std::vector<u8> huge = bmp;
    huge.resize(54);
    ImgWr32(&huge[2], 54);
    ImgWr32(&huge[10], 54);
    ImgWr32(&huge[18], 16384);
    ImgWr32(&huge[22], 16384);
    cases.push_back({"bmp: 54 bytes for 16384 x 16384", &kBmp, huge, false});
    Chain p8(IMG_FORMAT_P_8, 255, 2, 1, true);
    // The plain writer supplies the headers and palette; the pixel rows are cut off at 1078 and
    // replaced by two runs of 255, with an end of line between them and an end of bitmap after.
    std::vector<u8> rle = Write(kBmp, p8, IMG_FORMAT_P_8, 255, 2);
    rle.resize(1078);
    rle.insert(rle.end(), {255, 5, 0, 0, 255, 5, 0, 1});
    ImgWr32(&rle[2], (u32)rle.size());
    ImgWr32(&rle[10], 1078);
    ImgWr32(&rle[30], 1);
    ImgWr32(&rle[34], 8);
    cases.push_back({"bmp: RLE8 runs of 255", &kBmp, rle, true});
    std::vector<u8> sparse = rle;
    // Eight bytes are four codes, at most 1020 pixels, against 268435456 declared.
    ImgWr32(&sparse[18], 16384);
    ImgWr32(&sparse[22], 16384);
    cases.push_back({"bmp: RLE8 of 8 bytes for 16384 x 16384", &kBmp, sparse, false});

    // DCX: each page is a PCX held to the same bound.
    std::vector<u8> dcx(12 + pcx.size(), 0);
    // The smallest head: the magic number, one page offset and the zero that ends the list.
    ImgWr32(&dcx[0], 987654321);
    ImgWr32(&dcx[4], 12);
    std::copy(pcx.begin(), pcx.end(), dcx.begin() + 12);
    cases.push_back({"dcx: a page of one run for a line of 65535", &kDcx, dcx, false});

    for (const Case& c : cases) {
        EXPECT_EQ(c.accepted ? 1u : 0u, c.codec->probe(c.file.data(), (u32)c.file.size(), &f, &s, &n)) << c.what;
        // After a refusal f, s and n are not used. The accepted files are decoded as well, so the
        // readers run on the densest data they let through; the pixels are not compared in this
        // loop.
        if (!c.accepted) continue;
        Chain back(f, s.width, s.height, 1, f == IMG_FORMAT_P_8);
        c.codec->decode(c.file.data(), (u32)c.file.size(), f, &s, n, back.levels, back.palette);
    }
    // The packed PSD is decoded once more to check its pixels: both rows must be 7 throughout.
    Chain back(IMG_FORMAT_L_8, 256, 2, 1);
    ASSERT_EQ(1u, ImgPsdProbe(packed.data(), (u32)packed.size(), &f, &s, &n));
    ImgPsdDecode(packed.data(), (u32)packed.size(), f, &s, n, back.levels, nullptr);
    for (u32 i = 0; i < 512; i++) ASSERT_EQ(7, back.At(0)[i]) << i;

    // ATEX: a pass codes at best 18 blocks in three bits, 48 blocks a byte of the chunk.
    std::vector<u8> atex(12, 0);
    memcpy(atex.data(), "ATEXDXT1", 8);
    atex.insert(atex.end(), {9, 0, 0, 0, 0, 0, 0, 0, 0});
    // 18 blocks in three bits are six a bit and 48 a byte. A width of 192 and a height of 4 are
    // exactly 48 blocks, and four pixels more need a 49th.
    ImgWr16(&atex[8], 4 * 48);
    ImgWr16(&atex[10], 4);
    EXPECT_EQ(1u, ImgAtexProbe(atex.data(), (u32)atex.size(), &f, &s, &n)) << "48 blocks in one byte";
    ImgWr16(&atex[8], 4 * 49);
    EXPECT_EQ(0u, ImgAtexProbe(atex.data(), (u32)atex.size(), &f, &s, &n)) << "49 blocks in one byte";
    // 8192 x 8192 blocks, over 67 million, against the same 48.
    ImgWr16(&atex[8], 32768);
    ImgWr16(&atex[10], 32768);
    EXPECT_EQ(0u, ImgAtexProbe(atex.data(), (u32)atex.size(), &f, &s, &n)) << "21 bytes for 32768 x 32768";
}
