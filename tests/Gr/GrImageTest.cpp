// The graphics core's image front end: decoding with palette expansion, writers by
// extension, chain conversions, and the stepwise ATEX bloat it hands the downloader.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Gr/GrImage.h"
#include "Gr/GrTestUtil.h"
#include "Img/ImgInternal.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

std::vector<u8> Bytes(const Array<u8>& a) { return std::vector<u8>(a.data, a.data + a.count); }

// A one-level picture file written by the front end.
std::vector<u8> Picture(const wchar* name, ImgFormat f, u32 w, u32 h, const u32* palette, u8 fill) {
    u32 size[2] = {w, h};
    void* block = GrImageAllocate(f, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(block, levels);
    ImgSize s = {w, h};
    memset(levels[0], fill, (size_t)ImgLevelSize(f, &s, 0));
    Array<u8> out;
    EXPECT_EQ(1u, GrImageEncode(&out, name, levels, palette, f, size, 1));
    GrImageFree(block);
    return Bytes(out);
}

// A one-level DXT5 ATEX file of a soft picture.
std::vector<u8> PackedTexture(u32 w, u32 h) {
    std::vector<u32> px(w * h);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) px[y * w + x] = 0x80000000u | (x * 4) << 16 | (y * 4) << 8 | ((x + y) * 2);
    u32 size[2] = {w, h};
    void* dxt = GrImageAllocate(IMG_FORMAT_DXT5, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(dxt, levels);
    void* src = px.data();
    GrImageBlt(levels, nullptr, IMG_FORMAT_DXT5, &src, nullptr, IMG_FORMAT_ARGB_8888, size, 1, 0);
    Array<u8> out;
    EXPECT_EQ(1u, GrImageEncode(&out, u"t.atex", levels, nullptr, IMG_FORMAT_DXT5, size, 1));
    GrImageFree(dxt);
    return Bytes(out);
}

}  // namespace

TEST(GrImage, PalettizedPicturesExpandUnlessThePaletteIsAsked) {
    u32 opaque[256], clear[256];
    for (u32 i = 0; i < 256; i++) {
        opaque[i] = 0xFF000000u | i * 0x010203u;
        clear[i] = opaque[i] & (i == 5 ? 0x00FFFFFFu : 0xFFFFFFFFu);
    }
    for (const u32* pal : {opaque, clear}) {
        std::vector<u8> file = Picture(u"p.tga", IMG_FORMAT_P_8, 8, 4, pal, 5);
        void* px = nullptr;
        u32* palette = nullptr;
        ImgFormat f;
        u32 size[2], levels;
        ASSERT_EQ(1u, GrImageDecode((u32)file.size(), file.data(), &px, nullptr, &f, size, &levels));
        EXPECT_EQ(pal == opaque ? IMG_FORMAT_RGB_888 : IMG_FORMAT_ARGB_8888, f);
        void* table[IMG_MAX_LEVELS];
        EXPECT_EQ(4u, ImgChainLevels(px, table));
        if (f == IMG_FORMAT_ARGB_8888) {
            EXPECT_EQ(pal[5], ImgRd32(table[0]));
        }
        else EXPECT_EQ(pal[5] & 0xFFFFFF, ImgRd32(table[0]) & 0xFFFFFF);
        GrImageFree(px);
        ASSERT_EQ(1u, GrImageDecode((u32)file.size(), file.data(), &px, &palette, &f, size, &levels));
        EXPECT_EQ(IMG_FORMAT_P_8, f);
        EXPECT_EQ(0, memcmp(palette, pal, 1024));
        GrImageFree(px);
    }
    // Only the format asked for.
    std::vector<u8> file = Picture(u"p.tga", IMG_FORMAT_P_8, 8, 4, opaque, 5);
    ImgFormat f;
    ASSERT_EQ(1u, GrImageDecode((u32)file.size(), file.data(), nullptr, nullptr, &f, nullptr, nullptr));
    EXPECT_EQ(IMG_FORMAT_RGB_888, f);
    EXPECT_EQ(0u, GrImageDecode(0, file.data(), nullptr, nullptr, &f, nullptr, nullptr));
    EXPECT_EQ(IMG_FORMAT_NONE, f);
}

TEST(GrImage, PicturesTooLargeForTheHeapAreRefused) {
    // A packed TGA of a few bytes claiming 65535 x 65535 ARGB pixels: its reader already
    // knows that so few bytes cannot hold them.
    std::vector<u8> f(18, 0);
    f[2] = 10;
    ImgWr16(&f[12], 65535);
    ImgWr16(&f[14], 65535);
    f[16] = 32;
    f[17] = 8;
    f.push_back(0xFF);
    f.insert(f.end(), 4, 0);
    void* px = nullptr;
    ImgFormat fmt;
    u32 size[2], levels;
    EXPECT_EQ(0u, GrImageDecode((u32)f.size(), f.data(), &px, nullptr, &fmt, size, &levels));
    EXPECT_EQ(nullptr, px);
    // An ATEX texture of 2.5 MB can code 44000 x 44000 DXT5 pixels in uniform runs: a chain
    // of 2.6 GB, more than the heap gives a block.
    std::vector<u8> atex(12, 0);
    memcpy(atex.data(), "ATEXDXT5", 8);
    ImgWr16(&atex[8], 44000);
    ImgWr16(&atex[10], 44000);
    u32 chunk = 8 + 11000 * 11000 / 48 + 1;
    atex.resize(12 + chunk, 0);
    ImgWr32(&atex[12], chunk);
    TestLogCapture log;
    EXPECT_EQ(0u, GrImageDecode((u32)atex.size(), atex.data(), &px, nullptr, &fmt, size, &levels));
    EXPECT_EQ(nullptr, px);
    EXPECT_TRUE(log.Contains("too large"));
}

// Files of a few hundred bytes that declare pictures of hundreds of megabytes, one for each
// reader the probe chain tries: none of them makes the front end allocate for the size.
TEST(GrImage, TinyFilesDeclaringHugePicturesAllocateNothing) {
    std::vector<std::pair<const char*, std::vector<u8>>> files;
    std::vector<u8> tga(18, 0);  // run-length grey, 17476 x 8275, 118 packets
    tga[2] = 11;
    ImgWr16(&tga[12], 17476);
    ImgWr16(&tga[14], 8275);
    tga[16] = 8;
    for (int i = 0; i < 118; i++) tga.insert(tga.end(), {0xFF, 0x55});
    files.push_back({"tga", tga});
    std::vector<u8> psd(40, 0);  // raw RGBA, 16384 x 16384, no planes
    memcpy(psd.data(), "8BPS", 4);
    psd[5] = 1;
    psd[13] = 4;
    psd[16] = psd[20] = 0x40;  // 16384 high and wide
    psd[23] = 8;
    psd[25] = 3;
    files.push_back({"psd", psd});
    std::vector<u8> pcx(128 + 2048, 0x55);  // three planes of 65535 x 682, a byte a line
    memset(pcx.data(), 0, 128);
    pcx[0] = 10, pcx[1] = 5, pcx[2] = 1, pcx[3] = 8, pcx[65] = 3, pcx[68] = 1;
    ImgWr16(&pcx[8], 65534);
    ImgWr16(&pcx[10], 681);
    ImgWr16(&pcx[66], 65535);
    files.push_back({"pcx", pcx});
    std::vector<u8> bmp(56, 0);  // 24-bit plain, 16384 x 16384, no rows
    bmp[0] = 'B', bmp[1] = 'M';
    ImgWr32(&bmp[2], 56);
    ImgWr32(&bmp[10], 54);
    ImgWr32(&bmp[14], 40);
    ImgWr32(&bmp[18], 16384);
    ImgWr32(&bmp[22], 16384);
    ImgWr16(&bmp[26], 1);
    ImgWr16(&bmp[28], 24);
    files.push_back({"bmp", bmp});
    std::vector<u8> rle(1078, 0);  // RLE8, 16384 x 16384, ended at once
    memcpy(rle.data(), bmp.data(), 54);
    rle.insert(rle.end(), {0, 1});
    ImgWr32(&rle[2], (u32)rle.size());
    ImgWr32(&rle[10], 1078);
    ImgWr16(&rle[28], 8);
    ImgWr32(&rle[30], 1);
    ImgWr32(&rle[46], 256);
    files.push_back({"rle", rle});
    std::vector<u8> atex(12, 0);  // DXT5, 32768 x 32768, one small chunk
    memcpy(atex.data(), "ATEXDXT5", 8);
    ImgWr16(&atex[8], 32768);
    ImgWr16(&atex[10], 32768);
    atex.insert(atex.end(), {64, 0, 0, 0, 0, 0, 0, 0});
    atex.resize(12 + 64, 0);
    files.push_back({"atex", atex});
    for (const auto& file : files) {
        const std::vector<u8>& d = file.second;
        void* px = nullptr;
        ImgFormat fmt;
        u32 size[2], levels;
        u32 decoded = 1;
        ASSERT_TRUE(GrTestWithinHeapLimit(1u << 20, [&] {
            decoded = GrImageDecode((u32)d.size(), d.data(), &px, nullptr, &fmt, size, &levels);
        })) << file.first;
        EXPECT_EQ(0u, decoded) << file.first;
        EXPECT_EQ(0u, GrImageProbe((u32)d.size(), d.data(), size)) << file.first;
        if (px) GrImageFree(px);
    }
    // The downloader's expansion of a packed texture goes through the same readers.
    Array<u8> out;
    u32 expanded = 1;
    ASSERT_TRUE(GrTestWithinHeapLimit(
        1u << 20, [&] { expanded = GrImageExpandAtex((u32)atex.size(), atex.data(), &out, nullptr); }));
    EXPECT_EQ(0u, expanded);
}

// The expansion of a downloaded texture works in ARGB 8888, eight times a DXT1 chain: a
// texture whose own chain fits but whose working chain would not is refused before it is
// decoded (it once failed the heap's assertion).
TEST(GrImage, ExpansionRefusesWhatItsWorkingChainCannotHold) {
    std::vector<u8> atex(12, 0);
    memcpy(atex.data(), "ATEXDXT1", 8);
    ImgWr16(&atex[8], 20480);
    ImgWr16(&atex[10], 20480);
    u32 chunk = 8 + 5120 * 5120 / 48 + 1;
    atex.resize(12 + chunk, 0);
    ImgWr32(&atex[12], chunk);
    u32 size[2];
    ASSERT_EQ(1u, GrImageProbe((u32)atex.size(), atex.data(), size)) << "a texture the front end reads";
    TestLogCapture log;
    Array<u8> out;
    u32 expanded = 1;
    ASSERT_TRUE(GrTestWithinHeapLimit(
        1u << 20, [&] { expanded = GrImageExpandAtex((u32)atex.size(), atex.data(), &out, nullptr); }));
    EXPECT_EQ(0u, expanded);
    EXPECT_TRUE(log.Contains("DnBloat: load failed"));
}

TEST(GrImage, WritersByExtension) {
    u32 size[2] = {8, 8};
    void* block = GrImageAllocate(IMG_FORMAT_XRGB_8888, size, 0, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(block, levels);
    memset(levels[0], 0x40, 256);
    Array<u8> out;
    out.Add(1);
    EXPECT_EQ(1u, GrImageEncode(&out, u"C:\\shots\\dm001.JPG", levels, nullptr, IMG_FORMAT_XRGB_8888, size, 1));
    EXPECT_EQ(65536u, out.growStep);
    EXPECT_EQ(0xFF, out.data[0]);
    EXPECT_EQ(0xD8, out.data[1]);
    // The level count is the full chain unless limited: DDS keeps all four levels.
    EXPECT_EQ(1u, GrImageEncode(&out, u"a.b\\tex.dds", levels, nullptr, IMG_FORMAT_XRGB_8888, size, 0));
    EXPECT_EQ(4u, ImgRd32(out.data + 28));
    EXPECT_EQ(0u, GrImageEncode(&out, u"picture.png", levels, nullptr, IMG_FORMAT_XRGB_8888, size, 0));
    EXPECT_EQ(0u, GrImageEncode(&out, u"dir.tga\\noextension", levels, nullptr, IMG_FORMAT_XRGB_8888, size, 0));
    EXPECT_EQ(0u, GrImageEncode(&out, u"x.jpg", levels, nullptr, IMG_FORMAT_XRGB_8888, size, 0));
    GrImageFree(block);

    // Loading from a file on disk.
    std::vector<u8> bmp = Picture(u"x.bmp", IMG_FORMAT_RGB_555, 5, 3, nullptr, 0x21);
    std::string path = std::string(TestDataRoot()) + "/x.bmp";
    TestWriteFile(path, std::string(bmp.begin(), bmp.end()));
    void* px = nullptr;
    ImgFormat f;
    u32 s[2], n;
    ASSERT_EQ(1u, GrImageLoadFile(TestClientPath(path).c_str(), &px, nullptr, &f, s, &n));
    EXPECT_EQ(IMG_FORMAT_RGB_555, f);
    EXPECT_EQ(5u, s[0]);
    GrImageFree(px);
    EXPECT_EQ(0u, GrImageLoadFile(TestClientPath(path + ".missing").c_str(), &px, nullptr, &f, s, &n));
}

TEST(GrImage, BltHonoursTheLevelLimit) {
    u32 size[2] = {4, 4};
    void* a = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 0, nullptr);
    void* b = GrImageAllocate(IMG_FORMAT_RGB_565, size, 0, nullptr);
    void* la[IMG_MAX_LEVELS];
    void* lb[IMG_MAX_LEVELS];
    ImgChainLevels(a, la);
    ImgChainLevels(b, lb);
    for (u32 l = 0; l < 3; l++) memset(la[l], 0xFF, 64 >> (2 * l));
    for (u32 l = 0; l < 3; l++) memset(lb[l], 0, 32 >> (2 * l));
    GrImageBlt(lb, nullptr, IMG_FORMAT_RGB_565, la, nullptr, IMG_FORMAT_ARGB_8888, size, 1, 0);
    EXPECT_EQ(0xFFFFu, ImgRd16(lb[0]));
    EXPECT_EQ(0u, ImgRd16(lb[1]));
    GrImageBlt(lb, nullptr, IMG_FORMAT_RGB_565, la, nullptr, IMG_FORMAT_ARGB_8888, size, 0, 0);
    EXPECT_EQ(0xFFFFu, ImgRd16(lb[2]));
    GrImageFree(a);
    GrImageFree(b);
    // A full chain of thirteen levels converts whole, in parts of the twelve a chain blit takes.
    u32 wide[2] = {4096, 1};
    a = GrImageAllocate(IMG_FORMAT_ARGB_8888, wide, 0, nullptr);
    b = GrImageAllocate(IMG_FORMAT_RGB_565, wide, 0, nullptr);
    ASSERT_EQ(13u, ImgChainLevels(a, la));
    ImgChainLevels(b, lb);
    ImgWr32(la[12], 0xFFFFFFFF);
    ImgWr16(lb[12], 0);
    GrImageBlt(lb, nullptr, IMG_FORMAT_RGB_565, la, nullptr, IMG_FORMAT_ARGB_8888, wide, 0, 0);
    EXPECT_EQ(0xFFFFu, ImgRd16(lb[12]));
    GrImageFree(a);
    GrImageFree(b);
}

TEST(GrImage, BloatDoesOneUnitPerCall) {
    std::vector<u8> packed = PackedTexture(64, 64);
    Array<u8> whole, stepwise;
    ASSERT_EQ(1u, GrImageExpandAtex((u32)packed.size(), packed.data(), &whole, nullptr));
    AtexBloatJob* job = nullptr;
    u32 calls = 0, r;
    do {
        r = GrImageExpandAtex((u32)packed.size(), packed.data(), &stepwise, &job);
        calls++;
        if (job) {
            EXPECT_EQ(1u, r);
        }
    } while (job && calls < 100);
    EXPECT_EQ(1u, r);
    // Decode, convert, six levels made, six converted back, encode.
    EXPECT_EQ(15u, calls);
    EXPECT_EQ(Bytes(whole), Bytes(stepwise));
    ImgFormat f;
    ImgSize s;
    u32 n;
    ASSERT_EQ(1u, ImgAtexProbe(whole.data, whole.count, &f, &s, &n));
    EXPECT_EQ(7u, n);
    // Level 0 is kept as it was.
    EXPECT_EQ(0, memcmp(whole.data + 12, packed.data() + 12, ImgRd32(packed.data() + 12)));

    // Only ATEX files are bloated; a broken one fails with its log line.
    std::vector<u8> dds(packed);
    memcpy(dds.data(), "ATTX", 4);
    EXPECT_EQ(0u, GrImageExpandAtex((u32)dds.size(), dds.data(), &whole, nullptr));
    TestLogCapture log;
    std::vector<u8> broken(packed.begin(), packed.begin() + 20);
    ImgWr32(&broken[12], 4);
    EXPECT_EQ(0u, GrImageExpandAtex((u32)broken.size(), broken.data(), &whole, &job));
    EXPECT_EQ(nullptr, job);
    EXPECT_TRUE(log.Has(2, "DnBloat: load failed"));
}

// A 48 x 16 chain has seven levels, but an ATEX file counts levels only while a dimension is
// left: the seventh chunk is ignored and a bloat remakes that level.
TEST(GrImage, ChainOfFortyEightReadsBackWithOneLevelLess) {
    u32 size[2] = {48, 16};
    EXPECT_EQ(7u, GrImageLevelCount(size));
    void* block = GrImageAllocate(IMG_FORMAT_DXT1, size, 0, nullptr);
    void* levels[IMG_MAX_LEVELS];
    EXPECT_EQ(7u, ImgChainLevels(block, levels));
    ImgSize s = {48, 16};
    for (u32 l = 0; l < 7; l++) memset(levels[l], 0x3C + l, (size_t)ImgLevelSize(IMG_FORMAT_DXT1, &s, l));
    Array<u8> out;
    ASSERT_EQ(1u, GrImageEncode(&out, u"t.atex", levels, nullptr, IMG_FORMAT_DXT1, size, 0));
    ImgFormat f;
    ImgSize ps;
    u32 n;
    ASSERT_EQ(1u, ImgAtexProbe(out.data, out.count, &f, &ps, &n));
    EXPECT_EQ(6u, n);
    void* px = nullptr;
    u32 ds[2], dn;
    ASSERT_EQ(1u, GrImageDecode(out.count, out.data, &px, nullptr, &f, ds, &dn));
    EXPECT_EQ(6u, dn);
    GrImageFree(px);
    // A bloat of the top level writes all seven, which read back as six.
    Array<u8> one, full;
    ASSERT_EQ(1u, GrImageEncode(&one, u"t.atex", levels, nullptr, IMG_FORMAT_DXT1, size, 1));
    ASSERT_EQ(1u, GrImageExpandAtex(one.count, one.data, &full, nullptr));
    GrImageFree(block);
    ASSERT_EQ(1u, ImgAtexProbe(full.data, full.count, &f, &ps, &n));
    EXPECT_EQ(6u, n);
}

TEST(GrImage, RectanglesAreAlignedToTheDestinationsBlocks) {
    u32 size[2] = {8, 8};
    void* dxt = GrImageAllocate(IMG_FORMAT_DXT5, size, 1, nullptr);
    void* argb = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 0, nullptr);
    void* dl[IMG_MAX_LEVELS];
    void* al[IMG_MAX_LEVELS];
    ImgChainLevels(dxt, dl);
    ImgChainLevels(argb, al);
    const u32 at[2] = {0, 0}, small[4] = {0, 0, 2, 2}, block[4] = {4, 4, 8, 8};
    EXPECT_ED_ASSERT_IN(
        GrImageBltRect(dl, nullptr, IMG_FORMAT_DXT5, at, size, al, nullptr, IMG_FORMAT_ARGB_8888, small, size, 1, 0),
        "GrImage");
    // An ARGB destination takes any rectangle; each level gets its scaled part. Every source
    // level is filled: texel i of level l is 0xFF000000 | l << 16 | i.
    for (u32 l = 0; l < 4; l++) {
        const u32 side = 8 >> l;
        for (u32 i = 0; i < side * side; i++) ((u32*)al[l])[i] = 0xFF000000u | l << 16 | i;
    }
    void* dest = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 0, nullptr);
    void* el[IMG_MAX_LEVELS];
    u32 n = ImgChainLevels(dest, el);
    ImgSize s = {8, 8};
    for (u32 i = 0; i < n; i++) memset(el[i], 0, (size_t)ImgLevelSize(IMG_FORMAT_ARGB_8888, &s, i));
    const u32 to[2] = {2, 0};
    GrImageBltRect(el, nullptr, IMG_FORMAT_ARGB_8888, to, size, al, nullptr, IMG_FORMAT_ARGB_8888, block, size, 0, 0);
    EXPECT_EQ(0u, ((u32*)el[0])[1]);
    EXPECT_EQ(0xFF000000u | (4 * 8 + 4), ((u32*)el[0])[2]);
    EXPECT_EQ(0xFF000000u | (7 * 8 + 7), ((u32*)el[0])[3 * 8 + 5]);
    // Level 1 carries the rectangle's half: source texels (2, 2)..(3, 3) of that level at
    // (1, 0)..(2, 1); the texels beside it stay clear.
    EXPECT_EQ(0u, ((u32*)el[1])[0]);
    EXPECT_EQ(0xFF010000u | (2 * 4 + 2), ((u32*)el[1])[1]);
    EXPECT_EQ(0xFF010000u | (3 * 4 + 3), ((u32*)el[1])[4 + 2]);
    EXPECT_EQ(0u, ((u32*)el[1])[3]);
    GrImageFree(dest);
    GrImageFree(argb);
    GrImageFree(dxt);
}

TEST(GrImage, MipsAreScaledThroughArgbAndConvertedBack) {
    u32 size[2] = {8, 8};
    for (ImgFormat f : {IMG_FORMAT_ARGB_8888, IMG_FORMAT_RGB_565}) {
        void* block = GrImageAllocate(f, size, 0, nullptr);
        void* table[IMG_MAX_LEVELS];
        u32 n = ImgChainLevels(block, table);
        ASSERT_EQ(4u, n);
        ImgSize s = {8, 8};
        for (u32 i = 0; i < n; i++) memset(table[i], i ? 0 : 0xFF, (size_t)ImgLevelSize(f, &s, i));
        // Levels 1 and 2 only: level 3 stays as it was.
        GrImageMipArgs a = {f, size, 1, 3, 1.0f};
        GrImageGenerateMips(table, nullptr, &a);
        EXPECT_EQ(0xFF, ((u8*)table[1])[0]) << f;
        EXPECT_EQ(0xFF, ((u8*)table[2])[1]) << f;
        EXPECT_EQ(0, ((u8*)table[3])[0]) << f;
        GrImageMipArgs none = {f, size, 4, 0, 1.0f};
        GrImageGenerateMips(table, nullptr, &none);  // first level beyond the chain: nothing
        EXPECT_EQ(0, ((u8*)table[3])[0]) << f;
        GrImageFree(block);
    }
}

TEST(GrImage, CubeMapsDecodeOnlyFromDdsCubes) {
    // A DXT1 cube map of 4 x 4, one level, face f filled with byte f.
    std::vector<u8> d(128, 0);
    auto put = [&](u32 at, u32 v) { memcpy(&d[at], &v, 4); };
    memcpy(&d[0], "DDS ", 4);
    put(4, 124);
    put(8, 0x1007);
    put(12, 4);
    put(16, 4);
    put(76, 32);
    put(80, 4);
    memcpy(&d[84], "DXT1", 4);
    put(112, 0xFE00);
    for (u32 f = 0; f < 6; f++) d.insert(d.end(), 8, (u8)f);
    void* cube;
    ImgFormat format;
    u32 size[2], levels;
    ASSERT_EQ(1u, GrImageDecodeCube((u32)d.size(), d.data(), &cube, &format, size, &levels));
    EXPECT_EQ(IMG_FORMAT_DXT1, format);
    EXPECT_EQ(1u, levels);
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(ImgCubeFace(cube, 4), table);
    EXPECT_EQ(4, ((u8*)table[0])[7]);
    GrImageFree(cube);
    put(112, 0);  // a plain DDS
    EXPECT_EQ(0u, GrImageDecodeCube((u32)d.size(), d.data(), &cube, &format, size, &levels));
    EXPECT_EQ((std::vector<u32>{IMG_FORMAT_NONE, 0, 0, 0}), (std::vector<u32>{format, size[0], size[1], levels}));
    EXPECT_EQ(nullptr, cube);
}

TEST(GrImage, SaveWritesTheEncodedFile) {
    u32 size[2] = {4, 4};
    void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(block, levels);
    memset(levels[0], 0x7F, 64);
    std::string path = std::string(TestDataRoot()) + "/saved.tga";
    ASSERT_EQ(1u, GrImageSave(TestClientPath(path).c_str(), levels, nullptr, IMG_FORMAT_ARGB_8888, size, 1));
    // Read back through the file layer, which sees its own writes still under way.
    HFile file = FileOpen(TestClientPath(path).c_str(), FILE_OPEN_READ, nullptr);
    ASSERT_NE(nullptr, file);
    u32 count = 0;
    const void* data = FileLockData(file, &count);
    std::string bytes((const char*)data, count);
    FileUnlockData(file, data);
    HandleClose(file);
    void* px = nullptr;
    ImgFormat f;
    u32 s[2], n;
    ASSERT_EQ(1u, GrImageDecode((u32)bytes.size(), bytes.data(), &px, nullptr, &f, s, &n));
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(px, table);
    EXPECT_EQ(0x7F7F7F7Fu, ((u32*)table[0])[15]);
    GrImageFree(px);
    EXPECT_EQ(0u, GrImageSave(u"noextension", levels, nullptr, IMG_FORMAT_ARGB_8888, size, 1));
    GrImageFree(block);
}

// A save answers once the file is on the disk: whole, or (cut short by the disk) not at all,
// the part that was written removed.
TEST(GrImage, SaveAnswersWhenTheFileIsOnTheDisk) {
    u32 size[2] = {64, 64};
    void* block = GrImageAllocate(IMG_FORMAT_RGB_888, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(block, levels);
    memset(levels[0], 0x40, 64 * 64 * 3);
    const std::string posix = std::string(TestDataRoot()) + "/on-disk.bmp";
    const std::u16string path = TestClientPath(posix);
    {
        TestCutWrites cut("/on-disk.bmp", 4096);
        EXPECT_EQ(0u, GrImageSave(path.c_str(), levels, nullptr, IMG_FORMAT_RGB_888, size, 1));
        EXPECT_EQ("<missing>", TestReadFile(posix));
    }
    ASSERT_EQ(1u, GrImageSave(path.c_str(), levels, nullptr, IMG_FORMAT_RGB_888, size, 1));
    const std::string bmp = TestReadFile(posix);
    ASSERT_GT(bmp.size(), 64u * 64 * 3);
    const u32 stated = (u8)bmp[2] | (u8)bmp[3] << 8 | (u8)bmp[4] << 16 | (u32)(u8)bmp[5] << 24;
    EXPECT_EQ(stated, bmp.size()) << "whole at once";
    EXPECT_EQ('\x40', bmp.back());
    TestWaitFilesClosed();
    unlink(posix.c_str());
    GrImageFree(block);
}
