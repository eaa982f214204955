// Cube textures: size checks, level generation, sharing by name, DDS cube files and their
// failures, and the face copy for the back ends.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Gr/GrDdi.h"
#include "Gr/GrImage.h"
#include "Gr/GrTextureCube.h"
#include "Img/ImgInternal.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

typedef std::vector<u32> Words;

std::string CubePath(const std::string& name) { return std::string(TestDataRoot()) + "/" + name; }
std::u16string CubeName(const std::string& name) { return TestClientPath(CubePath(name)); }
std::string CubeAscii(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// An ARGB 8888 cube block whose face f, level i is filled with 0xFF000000 | (f << 8) | i.
void* Cube(u32 w, u32 h, u32 levels) {
    ImgSize s = {w, h};
    void* cube = ImgCubeAlloc(IMG_FORMAT_ARGB_8888, &s, levels);
    for (u32 f = 0; f < 6; f++) {
        void* table[IMG_MAX_LEVELS];
        u32 n = ImgChainLevels(ImgCubeFace(cube, f), table);
        for (u32 i = 0; i < n; i++) {
            u32 count = (u32)(ImgLevelSize(IMG_FORMAT_ARGB_8888, &s, i) / 4);
            for (u32 k = 0; k < count; k++) ((u32*)table[i])[k] = 0xFF000000u | f << 8 | i;
        }
    }
    return cube;
}

// A DXT1 DDS file: a cube map unless `plain`, every block of face f filled with byte f.
std::string DdsCube(u32 w, u32 h, u32 levels, bool plain) {
    std::string d(128, '\0');
    auto put = [&](u32 at, u32 v) { memcpy(&d[at], &v, 4); };
    memcpy(&d[0], "DDS ", 4);
    put(4, 124);
    put(8, 0x1 | 0x2 | 0x4 | 0x1000 | 0x20000);
    put(12, h);
    put(16, w);
    put(28, levels);
    put(76, 32);
    put(80, 0x4);
    memcpy(&d[84], "DXT1", 4);
    put(108, 0x401008);
    put(112, plain ? 0 : 0x200 | 0xFC00);
    ImgSize s = {w, h};
    for (u32 f = 0; f < (plain ? 1u : 6u); f++)
        for (u32 i = 0; i < levels; i++) d.append((size_t)ImgLevelSize(IMG_FORMAT_DXT1, &s, i), (char)f);
    return d;
}

u32 CubeId(HGrTextureCube t) { return IGrTextureGetId(IGrTextureFromHandle(t)); }
CIGrTextureCubeData* Data(HGrTextureCube t) {
    return static_cast<CIGrTextureCubeData*>(IGrTextureFromHandle(t)->data);
}

}  // namespace

TEST(GrTextureCube, SizeChecksAtCreation) {
    const u32 good[][2] = {{256, 128}, {4, 4}};
    for (auto& size : good) {
        void* cube = Cube(size[0], size[1], 1);
        HGrTextureCube t = GrTextureCubeCreate(cube, IMG_FORMAT_ARGB_8888, size, 1, 0);
        EXPECT_EQ(size[0], Data(t)->width);
        EXPECT_EQ(2u, DdiTextureGetKind(CubeId(t)));
        HandleClose(t);
        ImgChainFree(cube);
    }
    const u32 bad[][2] = {{2, 2}, {96, 96}};
    void* cube = Cube(4, 4, 1);
    for (auto& size : bad)
        EXPECT_ED_ASSERT_IN(GrTextureCubeCreate(cube, IMG_FORMAT_ARGB_8888, size, 1, 0), "GrTexCube");
    const u32 four[2] = {4, 4};
    EXPECT_ED_ASSERT_IN(GrTextureCubeCreate(cube, IMG_FORMAT_ARGB_8888, four, 1, GR_TEXTURE_MODIFIABLE), "GrTexCube");
    EXPECT_ED_ASSERT_IN(GrTextureCubeCreate(cube, IMG_FORMAT_P_8, four, 1, 0), "GrTexCube");
    ImgChainFree(cube);
}

TEST(GrTextureCube, MissingLevelsAreGeneratedAndEveryFaceCopied) {
    void* cube = Cube(64, 64, 3);
    const u32 size[2] = {64, 64};
    HGrTextureCube t = GrTextureCubeCreate(cube, IMG_FORMAT_ARGB_8888, size, 3, 0);
    ImgChainFree(cube);
    u32 dims[2], levels, flags;
    DdiTextureDescribe(CubeId(t), dims, &levels, &flags);
    EXPECT_EQ((Words{64, 64, 7}), (Words{dims[0], dims[1], levels}));
    for (u32 face = 0; face < 6; face++) {
        std::vector<u32> px(16 * 16);
        DdiTextureBltDest d2 = {px.data(), IMG_FORMAT_ARGB_8888, 64, 2};
        DdiTextureCubeBlt(CubeId(t), face, &d2);  // level 2 was given
        EXPECT_EQ(0xFF000002u | face << 8, px[255]);
        u32 one;
        DdiTextureBltDest d6 = {&one, IMG_FORMAT_ARGB_8888, 4, 6};
        DdiTextureCubeBlt(CubeId(t), face, &d6);  // level 6 comes from level 2
        EXPECT_EQ(0xFF000002u | face << 8, one);
    }
    EXPECT_ED_ASSERT_IN(IGrTextureFromHandle(t)->data->Clone(0), "GrTexCube");
    EXPECT_EQ(0u, IGrTextureFromHandle(t)->data->PrepareForChange());
    HandleClose(t);
}

TEST(GrTextureCube, FilesAreSharedByNameAndMipFlag) {
    TestWriteFile(CubePath("sky.dds"), DdsCube(8, 8, 4, false));
    std::u16string name = CubeName("sky.dds");
    std::u16string upper = name;
    for (auto& c : upper)
        if (c >= u'a' && c <= u'z') c -= 32;
    TestWriteFile(CubePath("SKY.DDS"), DdsCube(8, 8, 4, false));
    HGrTextureCube a = GrTextureCubeLoad(name.c_str(), 0);
    HGrTextureCube b = GrTextureCubeLoad(name.c_str(), 0);
    HGrTextureCube one = GrTextureCubeLoad(name.c_str(), GR_TEXTURE_ONE_LEVEL);
    HGrTextureCube other = GrTextureCubeLoad(upper.c_str(), 0);
    EXPECT_EQ(IGrTextureFromHandle(a), IGrTextureFromHandle(b));
    EXPECT_NE(Data(a), Data(one));
    EXPECT_NE(Data(a), Data(other));
    u32 dims[2], levels, flags;
    DdiTextureDescribe(CubeId(a), dims, &levels, &flags);  // completes the read
    EXPECT_EQ((Words{8, 8, 4}), (Words{dims[0], dims[1], levels}));
    DdiTextureDescribe(CubeId(one), dims, &levels, &flags);
    EXPECT_EQ(1u, levels);
    u8 block[8];
    DdiTextureBltDest d = {block, IMG_FORMAT_DXT1, 8, 1};
    DdiTextureCubeBlt(CubeId(a), 5, &d);
    EXPECT_EQ(std::string(8, '\5'), std::string((char*)block, 8));
    for (HGrTextureCube h : {a, b, one, other}) HandleClose(h);
}

TEST(GrTextureCube, FileFailuresGiveTheFallbackCube) {
    TestWriteFile(CubePath("flat.dds"), DdsCube(8, 8, 1, true));
    TestWriteFile(CubePath("wide.dds"), DdsCube(96, 96, 1, false));
    TestWriteFile(CubePath("small.dds"), DdsCube(2, 2, 1, false));
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"nothing.dds", "file not found"},
        {"flat.dds", "format unrecognized"},
        {"wide.dds", "dimensions not a power of two"},
        {"small.dds", "dimensions too small"},
    };
    for (const Case& c : cases) {
        TestLogCapture log;
        std::u16string name = CubeName(c.file);
        HGrTextureCube t = GrTextureCubeLoad(name.c_str(), 0);
        u32 dims[2], levels, flags;
        DdiTextureDescribe(CubeId(t), dims, &levels, &flags);
        EXPECT_TRUE(log.Has(2, "Cube texture '" + CubeAscii(name) + "' " + c.message)) << c.file;
        EXPECT_EQ(0u, Data(t)->valid);
        EXPECT_EQ((Words{4, 4}), (Words{dims[0], dims[1]}));
        // Level 0 is the 0xFF block; level 1 the same block as a 2 x 2 area.
        u8 block[8] = {};
        DdiTextureBltDest d0 = {block, IMG_FORMAT_DXT1, 8, 0};
        DdiTextureCubeBlt(CubeId(t), 3, &d0);
        EXPECT_EQ(0, memcmp(block, g_grTexturePlaceholder, 8)) << c.file;
        u32 px[4] = {};
        DdiTextureBltDest d1 = {px, IMG_FORMAT_ARGB_8888, 8, 1};
        DdiTextureCubeBlt(CubeId(t), 0, &d1);
        EXPECT_EQ((Words{0xFFFFFF, 0xFFFFFF, 0xFFFFFF, 0xFFFFFF}), Words(px, px + 4)) << c.file;
        DdiTextureBltDest d1dxt = {block, IMG_FORMAT_DXT1, 8, 1};
        memset(block, 0, 8);
        DdiTextureCubeBlt(CubeId(t), 0, &d1dxt);
        EXPECT_EQ(0, memcmp(block, g_grTexturePlaceholder, 8)) << c.file;
        HandleClose(t);
    }
}

TEST(GrTextureCube, ArchiveFilesWaitForTheirData) {
    wchar name[8];
    FileMakeIdName(0x4242, name);
    TestLogCapture log;
    HGrTextureCube t = GrTextureCubeLoad(name, 0);
    for (int i = 0; i < 30; i++) GrTextureCubeFramePass();
    u32 dims[2], levels, flags, format, bits;
    DdiTextureDescribe(CubeId(t), dims, &levels, &flags);
    DdiTextureGetFormat(CubeId(t), 0, &format, &bits);
    EXPECT_EQ((Words{4, 4, 1, IMG_FORMAT_DXT1}), (Words{dims[0], dims[1], levels, format}));
    EXPECT_EQ(1u, Data(t)->valid);
    EXPECT_TRUE(log.Lines().empty());
    HandleClose(t);
}
