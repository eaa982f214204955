// Model debug display: colours by part count, mip-level tinted textures and the extent
// debug model.
#include <gtest/gtest.h>

#include <string.h>

#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

TEST(MdlDebug, PartCountColours) {
    const std::pair<u32, u32> cases[] = {{0, 0xFFFFFFFF}, {1, 0xFFCCFFCC}, {5, 0xFF00FF00}, {6, 0xFF33FF00},
                                         {10, 0xFFFFFF00}, {11, 0xFFFFCC00}, {14, 0xFFFF3300}, {15, 0xFFFF0000},
                                         {20, 0xFFFF0000}};
    for (auto& c : cases) EXPECT_EQ(c.second, ModelPartCountColour(c.first)) << c.first;
}

// A DXT1 picture on disk whose blocks alternate between four- and three-colour mode.
std::u16string SaveDxt1(const char* file, u32 w, u32 h) {
    const u32 size[2] = {w, h};
    void* chain = GrImageAllocate(IMG_FORMAT_DXT1, size, 0, nullptr);
    void* levels[IMG_MAX_LEVELS];
    u32 n = ImgChainLevels(chain, levels);
    u32 lw = w, lh = h;
    for (u32 l = 0; l < n; ++l) {
        u32 blocks = ((lw + 3) / 4) * ((lh + 3) / 4);
        for (u32 b = 0; b < blocks; ++b) {
            const u16 words[4] = {(u16)(b & 1 ? 0x0010 : 0x1234), (u16)(b & 1 ? 0x1234 : 0x0010), 0, 0};
            memcpy((u8*)levels[l] + 8ull * b, words, 8);
        }
        lw = lw > 1 ? lw / 2 : 1, lh = lh > 1 ? lh / 2 : 1;
    }
    std::string posix = std::string(TestDataRoot()) + "/" + file;
    std::u16string name = TestClientPath(posix);
    EXPECT_EQ(1u, GrImageSave(name.c_str(), levels, nullptr, IMG_FORMAT_DXT1, size, 0));
    GrImageFree(chain);
    return name;
}

TEST(MdlDebug, MipLevelTints) {
    std::u16string good = SaveDxt1("tint_good.dds", 256, 128), odd = SaveDxt1("tint_odd.dds", 100, 64);
    auto* g = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, u"tint.mdl");
    g->textureNames = {good, odd};
    TestLogCapture log;
    ModelGeometryBuildTints(g);
    ASSERT_EQ(2u, g->tintCache.size());
    auto* d = (CIGrTexture2dData*)IGrTextureFromHandle(g->tintCache[0])->data;
    ASSERT_EQ(8u, d->levels);  // 256 x 128 down to 2 x 1
    void* levels[IMG_MAX_LEVELS];
    ASSERT_EQ(8u, d->LevelTable(levels));
    auto words = [&](u32 level, u32 block) {
        u16 w[2];
        memcpy(w, (u8*)levels[level] + 8 * block, 4);
        return std::make_pair(w[0], w[1]);
    };
    EXPECT_EQ(std::make_pair((u16)0x1234, (u16)0x0010), words(0, 0));
    EXPECT_EQ(std::make_pair((u16)0xF800, (u16)0xF000), words(1, 0));
    EXPECT_EQ(std::make_pair((u16)0xF000, (u16)0xF800), words(1, 1));  // three-colour mode kept
    EXPECT_EQ(std::make_pair((u16)0x07E0, (u16)0x07D0), words(2, 0));
    for (u32 l = 3; l < 8; ++l) EXPECT_EQ(std::make_pair((u16)0x001F, (u16)0x001E), words(l, 0)) << l;
    EXPECT_EQ(1u, log.Count("MdlTex: Invalid texture dimensions for '"));
    EXPECT_EQ(IGrTextureFromHandle(ModelDefaultTexture(MDL_TEX_WHITE))->data, IGrTextureFromHandle(g->tintCache[1])->data);
    ModelFileCacheRelease(g, 1);
    ModelFileCacheFlush();
}

TEST(MdlDebug, ShadingAndExtentModels) {
    Archive archive("mdl_debug.dat");
    TestGeom geom;
    geom.geosets.push_back({});
    geom.geosets.push_back({});
    PutStream(0xA00, MDL_STREAM_BLOATED, MakeModel(geom, TestAnim()));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(0xA00, name);
    const f32 origin[3] = {0, 0, 0};
    HModel h = ModelCreate(name, origin, 0, nullptr);
    ModelInstance* m = ModelFromHandle(h, "test", 0);
    ModelSetDebugShading(h, 2);
    EXPECT_EQ(2u, m->debugShading);
    EXPECT_TRUE(m->flags & 0x1000);
    EXPECT_EQ(IGrMaterialFromHandle(ModelDefaultMaterial(MDL_DEFAULT_FLAT)), IGrMaterialFromHandle(m->mainMaterials->materials[0]));
    ModelSetDebugShading(h, 0);
    EXPECT_NE(IGrMaterialFromHandle(ModelDefaultMaterial(MDL_DEFAULT_FLAT)), IGrMaterialFromHandle(m->mainMaterials->materials[0]));
    ModelSetDebugMaterial(h, 7);
    ASSERT_NE(nullptr, m->debugModel);
    Array<HGrModel> draw;
    ModelUpdate(h, &draw, 0.01f, 0);
    bool drawn = false;
    for (u32 i = 0; i < draw.count; ++i) drawn = drawn || draw.data[i] == m->debugModel;
    EXPECT_TRUE(drawn);
    ModelSetDebugMaterial(h, 9);  // no lights: no model
    EXPECT_EQ(nullptr, m->debugModel);
    ModelSetDebugMaterial(h, 0);
    HandleClose(h);
    ModelFileCacheFlush();
}

}  // namespace
