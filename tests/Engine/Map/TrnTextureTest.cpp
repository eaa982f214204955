// Terrain texture files: the in-place bloat (its trailer, the mosaic that Pillow reads as a
// 128 x 128 DXT3 DDS, the average colour), a second load that does not bloat again, a file
// handed over for reading only, and files that are no texture.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/TrnTex.h"
#include "Host/Os/OsEndian.h"
#include "Support/TestLog.h"
#include "Support/TestPython.h"

namespace {

using MapFile::Bytes;

// A DDS file of one 256 x 256 DXT3 level: colour c565 with alpha 15 on the left half of every
// block row and the other colour on the right.
Bytes Dds(u32 a565, u32 b565, u32 side = 256, u32 fourcc = 0x33545844) {
    MapFile::Out o;
    o.U32(0x20534444).U32(124).U32(0x1 | 0x2 | 0x4 | 0x1000 | 0x80000).U32(side).U32(side).U32(side * side).U32(0);
    o.U32(1);
    for (int i = 0; i < 11; i++) o.U32(0);
    o.U32(32).U32(0x4).U32(fourcc).U32(0).U32(0).U32(0).U32(0).U32(0);
    o.U32(0x1000).U32(0).U32(0).U32(0).U32(0);
    for (u32 by = 0; by < side / 4; by++)
        for (u32 bx = 0; bx < side / 4; bx++) {
            for (int i = 0; i < 8; i++) o.U8(0xFF);
            u32 c = bx < side / 8 ? a565 : b565;
            o.U16(c).U16(c).U32(0);
        }
    return o.b;
}

class TrnTextureTest : public MapTest::Fixture {};

TEST_F(TrnTextureTest, BloatedInPlaceOnce) {
    const u32 id = 0x5100;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(id, name);
    Bytes file = Dds(0xF800, 0xF800);  // a single red
    MapTest::Archive::Put(id, 0, file);
    TestLogCapture log;
    u32 error = 0;
    HFile f = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, f);
    TrnTexture* t = TrnTextureCreate(name, f);
    HandleClose(f);
    EXPECT_TRUE(log.Contains("Bloating terrain texture: '0x005100'"));
    EXPECT_EQ(0xF800, t->average) << "one colour averages to itself";
    TrnTextureDestroy(t);
    // The file on disk now ends with the trailer {n, 0, "XTTA"}; its chunk file holds the
    // mosaic as a DDS that Pillow reads, and the average colour.
    Bytes bloated = MapTest::Archive::Get(id, 0);
    ASSERT_TRUE(TrnTextureIsBloated(bloated.data(), (u32)bloated.size()));
    u32 n = OsLoadLe32(bloated.data() + bloated.size() - 12);
    ASSERT_LT(n, bloated.size());
    Bytes riff(bloated.begin() + n, bloated.end() - 12);
    EXPECT_EQ(7, riff[4]) << "a chunk file of kind 7";
    std::map<u32, Bytes> chunks = MapFile::ReadRiff(riff);
    ASSERT_EQ(2u, chunks[2].size());
    EXPECT_EQ(0xF800u, (u32)(chunks[2][0] | chunks[2][1] << 8));
    std::string dds = dmtest::ScratchPath("trn_mosaic.dds");
    dmtest::WriteBytes(dds, chunks[1].data(), chunks[1].size());
    bool ok = false;
    std::string got = dmtest::RunPython(
        "import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\nprint(im.format, im.size[0], im.size[1], "
        "im.convert('RGBA').getpixel((40, 70)))\n",
        {dds}, &ok);
    ASSERT_TRUE(ok) << got;
    EXPECT_EQ("DDS 128 128 (255, 0, 0, 255)", got.substr(0, got.find('\n'))) << got;

    // A second load reads the bloated file: no bloat.
    log.Clear();
    f = FileOpen(name, FILE_OPEN_READ, &error);
    t = TrnTextureCreate(name, f);
    HandleClose(f);
    EXPECT_FALSE(log.Contains("Bloating"));
    EXPECT_EQ(0xF800, t->average);
    TrnTextureDestroy(t);

    // A file handed over for reading only: the bloat is loaded from memory, once, and goes back
    // over the file through a handle of its own.
    const u32 other = 0x5101;
    FileMakeIdName(other, name);
    MapTest::Archive::Put(other, 0, Dds(0x001F, 0x07E0));
    f = FileOpen(name, FILE_OPEN_READ, &error);
    log.Clear();
    t = TrnTextureCreate(name, f);
    HandleClose(f);
    EXPECT_EQ(1u, log.Count("Bloating terrain texture")) << "once";
    EXPECT_FALSE(log.Contains("failed to load"));
    EXPECT_NE(0xFFFFu, t->average);
    TrnTextureDestroy(t);
    Bytes after = MapTest::Archive::Get(other, 0);
    EXPECT_TRUE(TrnTextureIsBloated(after.data(), (u32)after.size()));
}

TEST_F(TrnTextureTest, FilesThatAreNoTextureAreSolidWhite) {
    TestLogCapture log;
    struct Row {
        const char* what;
        Bytes file;
    } rows[] = {
        {"one byte", {0}},
        {"eight bytes", {0, 0, 0, 0, 0x58, 0x54, 0x54, 0x41}},
        {"a DXT1 image", Dds(0xF800, 0xF800, 256, 0x31545844)},
        {"128 x 128", Dds(0xF800, 0xF800, 128)},
        {"a trailer over nothing", {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0x58, 0x54, 0x54, 0x41}},
    };
    u32 id = 0x5200;
    for (const Row& r : rows) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(++id, name);
        MapTest::Archive::Put(id, 0, r.file);
        u32 error = 0;
        HFile f = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_WRITE, &error);
        log.Clear();
        TrnTexture* t = TrnTextureCreate(name, f);
        if (f) HandleClose(f);
        EXPECT_EQ(0xFFFFu, t->average) << r.what;
        EXPECT_TRUE(log.Contains("failed to load.Solid texture substituted.")) << r.what;
        TrnTextureDestroy(t);
        EXPECT_EQ(r.file, MapTest::Archive::Get(id, 0)) << r.what << ": the file is left as it was";
    }
    Array<u8> out;
    Bytes tiny = {1, 2, 3};
    EXPECT_FALSE(TrnBloatTexture(tiny.data(), (u32)tiny.size(), &out));
}

}  // namespace
