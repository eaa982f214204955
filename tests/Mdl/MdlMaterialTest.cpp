// Model textures, effects and materials: effect ids and keys, the shared material cache and
// its ageing, effect stages and their limit, binary-material replacements, the material
// set, texture-name resolution, defaults and readiness.
#include <gtest/gtest.h>

#include <filesystem>

#include "Gr/GrDev.h"
#include "Gr/GrImage.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTexture.h"
#include "Img/ImgInternal.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlAmet.h"
#include "Mdl/MdlAmetBuild.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestDevice.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

const f32 kOrigin[3] = {0, 0, 0};
const u32 kEffectsId = 206255;

struct Model {
    wchar name[FILE_ID_NAME_CHARS];
    HModel h = nullptr;
    explicit Model(u32 id, const HGrTexture* textures = nullptr) {
        FileMakeIdName(id, name);
        h = ModelCreate(name, kOrigin, 0, textures);
    }
    ~Model() { HandleClose(h); }
    ModelInstance* m() const { return ModelFromHandle(h, "test", 0); }
};

// The stage count of a plain material.
u32 StageCount(HGrMaterial h) {
    auto* block = static_cast<GrPlainBlock*>(IGrMaterialFromHandle(h)->stageBlock);
    return block->ops.count;
}

struct MdlMaterialTest : ::testing::Test {
    Archive archive{"mdl_material.dat"};
    void SetUp() override {
        TestGeom g;
        g.geosets.push_back({});
        PutStream(0x500, MDL_STREAM_BLOATED, MakeModel(g, TestAnim()));
    }
    void TearDown() override {
        ModelLoadEffectData(0, nullptr);
        ModelFileCacheFlush();
    }
    static void LoadEffects(AmetDesc desc) {
        PutStream(kEffectsId, 0, desc.Build());
        ModelLoadEffectData(kEffectsId, nullptr);
        ASSERT_NE(nullptr, ModelEffectTableGet(0)->header);
    }
    // Effects for key 3: binary material 0x700 replaced by 0x701 with texture 0x702 and the
    // constant "mdlTestConstant" (1, 2, 3, 4).
    static AmetDesc BinaryEffects() {
        AmetDesc desc;
        desc.entries = {{3, 1, {}}};
        desc.nameIds = {0x700};
        desc.records = {{{0x701, {}, {{1, 0}}, {{0, 3, 0}}}}};
        desc.textureIds = {0x702};
        desc.constantNames = {"mdlTestConstant"};
        desc.constantValues = {{1, 2, 3, 4}};
        return desc;
    }
    // A geometry record of its own with one material of the given stages.
    static ModelGeometry* Geometry(u32 stages, u32 op, u32 sortOrder) {
        auto* g = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, u"mem.mdl");
        g->textureNames = {u"a.dds"};
        g->textureCache = {GrTextureLoad(u"a.dds", 0)};
        g->materials = {0, 0, stages, sortOrder, 0, 0, 0};
        for (u32 i = 0; i < stages; ++i) g->stages.push_back({0, 0, 0, 0, op, 0, 6});
        return g;
    }
};

TEST_F(MdlMaterialTest, EffectIdsKeepDescendingOrder) {
    LoadEffects(AmetDesc());
    Model a(0x500);
    ModelInstance* m = a.m();
    ASSERT_TRUE(m->flags & MDL_INST_BUILT);
    TestLogCapture log;
    ModelAddEffect(a.h, 5);
    ModelAddEffect(a.h, 9);
    ModelAddEffect(a.h, 2);
    EXPECT_EQ(0x00020509u, ModelEffectKey(m));
    EXPECT_TRUE(log.Has(1, "no effect found for 0x20509"));
    ModelRemoveEffect(a.h, 5);
    EXPECT_EQ(0x00000209u, ModelEffectKey(m));
    ModelAddEffect(a.h, 7);
    ModelAddEffect(a.h, 4);
    EXPECT_EQ(0x02040709u, ModelEffectKey(m));
    // A fifth id larger than the smallest drops the smallest.
    ModelAddEffect(a.h, 3);
    EXPECT_EQ(0x03040709u, ModelEffectKey(m));
    // Smaller than all four, already present, or absent on removal: nothing is rebuilt.
    ModelMaterials* before = m->mainMaterials;
    log.Clear();
    ModelAddEffect(a.h, 1);
    ModelAddEffect(a.h, 7);
    ModelRemoveEffect(a.h, 8);
    EXPECT_EQ(0x03040709u, ModelEffectKey(m));
    EXPECT_EQ(before, m->mainMaterials);
    EXPECT_EQ(0u, log.Count("no effect found"));
    // The effect that has no entry falls back to the error material.
    EXPECT_EQ(IGrMaterialFromHandle(ModelDefaultMaterial(MDL_DEFAULT_ERROR)),
              IGrMaterialFromHandle(m->mainMaterials->materials[0]));
}

TEST_F(MdlMaterialTest, InstancesShareMaterialsAndKeyFlagsFollow) {
    AmetDesc desc;
    desc.entries = {{7, 1, {}}};
    LoadEffects(desc);
    Model a(0x500), b(0x500);
    EXPECT_EQ(a.m()->mainMaterials, b.m()->mainMaterials);
    EXPECT_EQ(2u, a.m()->mainMaterials->refs);
    HGrTexture slots[6] = {nullptr, nullptr, GrTextureLoad(u"slot.dds", 0)};
    Model c(0x500, slots);
    HandleClose(slots[2]);
    EXPECT_NE(a.m()->mainMaterials, c.m()->mainMaterials);
    ModelAddEffect(a.h, 7);
    EXPECT_TRUE(a.m()->flags & 0x1000);
    ModelMaterials* key7 = a.m()->mainMaterials;
    ModelRemoveEffect(a.h, 7);
    EXPECT_FALSE(a.m()->flags & 0x1000);
    EXPECT_EQ(b.m()->mainMaterials, a.m()->mainMaterials);
    // Unreferenced, the key-7 build waits in the cache and is found again.
    EXPECT_EQ(0u, key7->refs);
    ModelAddEffect(a.h, 7);
    EXPECT_EQ(key7, a.m()->mainMaterials);
    EXPECT_EQ(1u, key7->refs);
}

TEST_F(MdlMaterialTest, SlotTexturesRebuildTheMaterials) {
    Model a(0x500), b(0x500);
    ModelMaterials* shared = a.m()->mainMaterials;
    HGrTexture t = GrTextureLoad(u"slot2.dds", 0);
    ModelSetTexture(a.h, 2, t);
    ModelMaterials* own = a.m()->mainMaterials;
    EXPECT_NE(shared, own);
    EXPECT_EQ(a.m()->textureSlots[2], own->slots[2]);  // the instance's own handle
    EXPECT_EQ(1u, shared->refs);
    HGrTexture first = nullptr, second = nullptr;
    ModelGetTextures(a.h, 2, &first, &second);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(IGrTextureFromHandle(t)->data, IGrTextureFromHandle(first)->data);
    EXPECT_EQ(nullptr, second);
    HandleClose(first);
    HandleClose(t);
    // Clearing the slot leaves it empty and shares the materials again.
    ModelSetTexture(a.h, 2, nullptr);
    EXPECT_EQ(nullptr, a.m()->textureSlots[2]);
    EXPECT_EQ(shared, a.m()->mainMaterials);
    ModelGetTextures(a.h, 2, &first, &second);
    EXPECT_EQ(nullptr, first);
    EXPECT_TRUE(b.m()->flags & MDL_INST_BUILT);
}

namespace {

// An 8 x 8 image of one colour, as an image-library chain of one level.
void* SolidChain(u32 argb) {
    const u32 size[2] = {8, 8};
    void* chain = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(chain, levels);
    for (u32 i = 0; i < 64; ++i) ((u32*)levels[0])[i] = argb;
    return chain;
}

// The image as a picture file; its client path.
std::u16string SolidPicture(const char* file, u32 argb) {
    const u32 size[2] = {8, 8};
    void* chain = SolidChain(argb);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(chain, levels);
    std::u16string name = TestClientPath(std::string(TestDataRoot()) + "/" + file);
    EXPECT_EQ(1u, GrImageSave(name.c_str(), levels, nullptr, IMG_FORMAT_ARGB_8888, size, 1));
    GrImageFree(chain);
    return name;
}

// Every pixel of level 0, once the texture's reads and changes have run.
std::vector<u32> Pixels(HGrTexture t) {
    auto* d = static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(t)->data);
    d->Finish();
    EXPECT_EQ((u32)IMG_FORMAT_ARGB_8888, d->format);
    void* levels[IMG_MAX_LEVELS];
    if (!d->pixels || !d->LevelTable(levels) || d->format != IMG_FORMAT_ARGB_8888) return {};
    return std::vector<u32>((u32*)levels[0], (u32*)levels[0] + d->width * d->height);
}

}  // namespace

// A caller paints over its instance's slot texture (as a dye does) and asks for the file's
// texture back: the pixels return, and neither the file's texture nor another instance's
// ever changed.
TEST_F(MdlMaterialTest, ResetTexturePutsTheFilesSlotTextureBack) {
    const u32 file = 0xFF2040A0, paint = 0xFFFF0000;
    TestGeom g;
    g.geosets.push_back({});
    g.stageArgument = 0x1;
    g.stageSlot = 1;  // slot 0
    g.textureNames = {SolidPicture("reset_slot.tga", file)};
    PutStream(0x510, MDL_STREAM_BLOATED, MakeModel(g, TestAnim()));
    Model a(0x510), b(0x510);
    ModelInstance* m = a.m();
    ASSERT_TRUE(ModelIsValid(a.h));
    HGrTexture base = m->geometry->slotCache[0];
    ASSERT_NE(nullptr, base);
    const std::vector<u32> filePixels(64, file), painted(64, paint);
    HGrTexture own = nullptr, second = nullptr;
    ModelGetTextures(a.h, 0, &own, &second);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ(filePixels, Pixels(own));
    // Nothing painted yet: nothing to put back.
    ModelResetTexture(a.h, 0);
    EXPECT_EQ(IGrTextureFromHandle(base)->data, IGrTextureFromHandle(own)->data);

    const u32 size[2] = {8, 8};
    void* red = SolidChain(paint);
    HGrTexture brush = GrTextureCreate(red, IMG_FORMAT_ARGB_8888, size, 1, 0);
    GrImageFree(red);
    const u32 origin[2] = {0, 0};
    GrTextureBlt(own, origin, brush, 0);
    EXPECT_EQ(painted, Pixels(own));
    EXPECT_EQ(filePixels, Pixels(base));
    EXPECT_EQ(filePixels, Pixels(b.m()->textureSlots[0]));
    ModelResetTexture(a.h, 0);
    EXPECT_EQ(filePixels, Pixels(own));
    EXPECT_EQ(filePixels, Pixels(m->textureSlots[0]));
    EXPECT_EQ(filePixels, Pixels(base));
    // A slot without a texture is left alone; a slot past 5 is the caller's fault.
    ModelResetTexture(a.h, 3);
    EXPECT_EQ(nullptr, m->textureSlots[3]);
    EXPECT_ED_ASSERT(ModelResetTexture(a.h, 6), "MdlApi", 1105);
    HandleClose(brush);
    HandleClose(own);
}

TEST_F(MdlMaterialTest, EffectStagesUpToSixteen) {
    AmetDesc desc;
    std::vector<AmetStageSpec> four(4, {1, 0, 0, 0, 0});
    desc.entries = {{7, 0, four}};
    desc.colours = {0xFFFFFFFF};
    LoadEffects(desc);
    struct Case {
        u32 stages, op, sortOrder, expected;
    };
    const Case cases[] = {
        {14, 4, 2, 16},
        {2, 4, 2, 6},
        {2, 4, 11, 2},  // sort order 11 takes no effect stages
        {2, 3, 2, 2},   // neither does a first operation 3
    };
    for (const Case& c : cases) {
        ModelGeometry* g = Geometry(c.stages, c.op, c.sortOrder);
        HGrTexture slots[6] = {};
        ModelMaterials* mm = nullptr;
        u32 flags = 0;
        ModelGeometryGetMaterials(g, 7, slots, 0, &mm, &flags);
        EXPECT_EQ(c.expected, StageCount(mm->materials[0])) << c.stages << " stages, op " << c.op;
        ModelGeometryReleaseMaterials(g, mm);
        ModelFileCacheRelease(g, 1);
    }
}

// Two effect keys that share one entry (as a tool may write them) append the same stage to a
// model's material: the code the core takes for stored operation 1, whichever key is built
// first.
TEST_F(MdlMaterialTest, EffectKeysSharingAnEntryAppendTheSameStage) {
    AmetDesc desc;
    desc.entries = {{5, 0, {{1, 0, 0, 0, 0}}}, {7, 0, {{6, 0, 0, 0, 0}}}};
    desc.colours = {0xFFFFFFFF};
    std::vector<u8> data = desc.Build();
    // Key 7's element of the entry table leads to key 5's entry.
    auto at = [&](u32 field) {
        u32 v;
        memcpy(&v, data.data() + field, 4);
        return field + v;
    };
    u32 table = at(28), shared = at(table) - (table + 4);
    memcpy(data.data() + table + 4, &shared, 4);
    PutStream(kEffectsId, 0, data);
    ModelLoadEffectData(kEffectsId, nullptr);
    ASSERT_NE(nullptr, ModelEffectTableGet(0)->header);
    for (u32 key : {7u, 5u}) {
        ModelGeometry* g = Geometry(1, 4, 2);
        HGrTexture slots[6] = {};
        ModelMaterials* mm = nullptr;
        u32 flags = 0;
        ModelGeometryGetMaterials(g, key, slots, 0, &mm, &flags);
        auto* block = static_cast<GrPlainBlock*>(IGrMaterialFromHandle(mm->materials[0])->stageBlock);
        ASSERT_EQ(2u, block->ops.count) << key;
        EXPECT_EQ(3u, block->ops.data[1]) << key;
        ModelGeometryReleaseMaterials(g, mm);
        ModelFileCacheRelease(g, 1);
    }
}

TEST_F(MdlMaterialTest, StagesTheCoreRefusesGiveTheErrorMaterial) {
    // A blend bit without a source, from a downloaded file: the core would end the process.
    ModelGeometry* g = Geometry(1, 4, 2);
    g->stages[0].argument = 0x200000;
    HGrTexture slots[6] = {};
    ModelMaterials* mm = nullptr;
    u32 flags = 0;
    TestLogCapture log;
    ModelGeometryGetMaterials(g, 0, slots, 0, &mm, &flags);
    EXPECT_EQ(IGrMaterialFromHandle(ModelDefaultMaterial(MDL_DEFAULT_ERROR)), IGrMaterialFromHandle(mm->materials[0]));
    EXPECT_TRUE(log.Has(2, "Model: a material of 'mem.mdl' cannot be built"));
    ModelGeometryReleaseMaterials(g, mm);
    ModelFileCacheRelease(g, 1);
}

TEST_F(MdlMaterialTest, UnusedMaterialsAgeTenSeconds) {
    ModelGeometry* g = Geometry(1, 4, 2);
    HGrTexture slots[6] = {};
    ModelMaterials* mm = nullptr;
    u32 flags = 0;
    ModelGeometryGetMaterials(g, 0, slots, 0, &mm, &flags);
    ModelGeometryReleaseMaterials(g, mm);
    ModelMaterialsAge(999999);
    ASSERT_EQ(1u, g->materialSets.size());
    ModelMaterialsAge(1);
    EXPECT_TRUE(g->materialSets.empty());
    // The material set switch flushes what nobody holds, and only on a change.
    mm = nullptr;
    ModelGeometryGetMaterials(g, 0, slots, 0, &mm, &flags);
    ModelGeometryReleaseMaterials(g, mm);
    ModelSetMaterialSet(0);
    EXPECT_EQ(1u, g->materialSets.size());
    ModelSetMaterialSet(1);
    EXPECT_TRUE(g->materialSets.empty());
    ModelSetMaterialSet(0);
    ModelFileCacheRelease(g, 1);
}

TEST_F(MdlMaterialTest, MaterialSetOneMovesTheBlendArgument) {
    ModelCreateDefaults();
    HGrTexture t = ModelDefaultTexture(MDL_TEX_WHITE);
    const u32 op = 4, arg = 0x22;
    const i32 data = 0;
    for (u32 set : {0u, 1u}) {
        ModelSetMaterialSet(set);
        HGrMaterial h = ModelCreateMaterial(1, &t, &op, &arg, &data, nullptr, 0, 0);
        CIGrMaterial* mat = IGrMaterialFromHandle(h);
        auto* block = static_cast<GrPlainBlock*>(mat->stageBlock);
        EXPECT_EQ(set ? 0x24u : 0x22u, block->stageFlags.data[0] & 0xFF) << set;
        EXPECT_EQ(set ? 0x2000u : 0u, mat->materialFlags & 0x2000) << set;
        HandleClose(h);
    }
    ModelSetMaterialSet(0);
}

TEST_F(MdlMaterialTest, BinaryMaterialsTakeTheirReplacement) {
    LoadEffects(BinaryEffects());
    auto* g = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, u"bin.mdl");
    wchar own[FILE_ID_NAME_CHARS], other[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x700, own);
    FileMakeIdName(0x703, other);
    g->materialFiles = {own, other};
    g->binaryMaterials = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0, 0};
    HGrTexture slots[6] = {};
    ModelMaterials* mm = nullptr;
    u32 flags = 0;
    TestLogCapture log;
    ModelGeometryGetMaterials(g, 3, slots, 0, &mm, &flags);
    EXPECT_EQ(0x1000u, flags);
    ASSERT_EQ(2u, mm->materials.size());
    EXPECT_NE(nullptr, mm->effectRecords[0]);
    EXPECT_EQ(nullptr, mm->effectRecords[1]);
    EXPECT_TRUE(log.Has(1, "binary material 0x703 lacks effect entry for for 0x3"));
    EXPECT_EQ(IGrMaterialFromHandle(ModelDefaultMaterial(MDL_DEFAULT_ERROR)), IGrMaterialFromHandle(mm->materials[1]));
    ModelGeometryReleaseMaterials(g, mm);
    ModelFileCacheRelease(g, 1);
}

// An effect's constant lands on the part under the constant's id, once however often the
// constants are handed over.
TEST_F(MdlMaterialTest, EffectConstantsAreKeyedByTheirId) {
    LoadEffects(BinaryEffects());
    auto* g = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, u"keyed.mdl");
    wchar own[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x700, own);
    g->materialFiles = {own};
    g->binaryMaterials = {0, 1, 0, 0, 0, 0, 0, 0, 0};
    HGrTexture slots[6] = {};
    ModelMaterials* mm = nullptr;
    u32 flags = 0;
    ModelGeometryGetMaterials(g, 3, slots, 0, &mm, &flags);
    ASSERT_NE(nullptr, mm->effectRecords[0]);
    Model a(0x500);
    ModelInstance* m = a.m();
    ModelMaterials* kept = m->mainMaterials;
    m->mainMaterials = mm;  // the geoset's material 0 is now the binary material
    ModelSetConstants(m);
    ModelSetConstants(m);
    m->mainMaterials = kept;
    const GrModelPart& part = IGrModelFromHandle(m->grModel)->parts.data[0];
    ASSERT_EQ(1u, part.constants.count);
    EXPECT_EQ((uintptr_t)GrMatConstGet("mdlTestConstant"), part.constants.data[0].key);
    EXPECT_EQ(4u, part.constants.data[0].value[3]);
    ModelGeometryReleaseMaterials(g, mm);
    ModelFileCacheRelease(g, 1);
}

TEST_F(MdlMaterialTest, TextureNamesAndDefaults) {
    ModelCreateDefaults();
    wchar buffer[260];
    const wchar* name = u"Tex\\Grass.DDS";
    wchar id[FILE_ID_NAME_CHARS];
    FileMakeIdName(0x900, id);
    ModelResolveTexturePath(&name, id, buffer, 260);
    EXPECT_EQ(std::u16string(u"Tex\\Grass.DDS"), name);
    ModelResolveTexturePath(&name, u"/Models/Tree.mdl", buffer, 260);
    std::u16string resolved(name);
    EXPECT_NE(std::u16string::npos, resolved.find(u"Models\\Tex\\Grass.DDS"))
        << std::string(resolved.begin(), resolved.end());
    // A texture index past the names is the missing texture, not a failure.
    auto* g = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, u"names.mdl");
    HGrTexture slots[6] = {};
    EXPECT_EQ(ModelDefaultTexture(MDL_TEX_MISSING), ModelStageTexture(127, 6, g, slots));
    ModelFileCacheRelease(g, 1);
    HGrTexture white = ModelCreateWhiteTexture(0);
    CIGrTextureData* d = IGrTextureFromHandle(white)->data;
    EXPECT_EQ((u32)IMG_FORMAT_DXT1, d->format);
    EXPECT_EQ(4u, d->width);
    EXPECT_EQ(3u, d->levels);
    HandleClose(white);
}

// A model on disk finds the textures beside it by their names as written, letter case and
// all, as this file system compares them.
TEST_F(MdlMaterialTest, TexturesBesideAModelOnDiskKeepTheirCase) {
    std::string dir = std::string(TestDataRoot()) + "/Art/Props";
    std::filesystem::create_directories(dir + "/Skins");
    const u32 colours[2] = {0xFF336699, 0xFF996633};
    SolidPicture("Art/Props/Barrel.tga", colours[0]);
    SolidPicture("Art/Props/Skins/Lid.TGA", colours[1]);
    TestGeom g;
    g.geosets.resize(2);
    g.geosets[1].material = 1;
    g.materials = 2;
    g.stageArgument = 0x1;
    g.stageTextures = {0, 1};
    g.textureNames = {u"Barrel.tga", u"Skins\\Lid.TGA"};
    std::vector<u8> image = MakeModel(g, TestAnim());
    TestWriteFile(dir + "/Barrel.mdl", std::string(image.begin(), image.end()));
    std::u16string path = TestClientPath(dir + "/Barrel.mdl");
    HModel h = ModelCreate(path.c_str(), kOrigin, 0, nullptr);
    ModelInstance* m = ModelFromHandle(h, "test", 0);
    ASSERT_TRUE(ModelIsValid(h));
    ASSERT_EQ(2u, m->geometry->textureCache.size());
    for (u32 k = 0; k < 2; ++k) {
        ASSERT_NE(nullptr, m->geometry->textureCache[k]);
        EXPECT_EQ(std::vector<u32>(64, colours[k]), Pixels(m->geometry->textureCache[k])) << k;
        EXPECT_EQ(1u, IGrTextureFromHandle(m->geometry->textureCache[k])->data->valid) << k;
    }
    HandleClose(h);
}

TEST_F(MdlMaterialTest, IgnoringTextureLoadingReportsReady) {
    Model a(0x500);
    ModelIgnoreTextureLoading(true);
    ModelIgnoreTextureLoading(true);
    ModelIgnoreTextureLoading(false);
    EXPECT_EQ(1u, ModelTexturesReady(a.m()));
    ModelIgnoreTextureLoading(false);
    // The effects data file that is missing leaves the table empty and says so.
    TestLogCapture log;
    ModelLoadEffectData(0x12345, nullptr);
    EXPECT_EQ(nullptr, ModelEffectTableGet(0)->header);
    EXPECT_TRUE(log.Has(2, "ModelEffectsInitialize() failed on file '0x012345'"));
}

}  // namespace

// The faded variant blends by the instance's opacity: layers that fit one pass become one
// translucent mapped pass, its kind the alpha blend; layers that do not keep the plain build.
TEST_F(MdlMaterialTest, FadedMaterialsBlendInOnePass) {
    const u32 kTranslucent = 0x4000000;
    struct Case {
        std::vector<u32> ops, args;
        u32 sortOrder;
        i32 secondData;  // the second stage's texture coordinate set
        bool mapped;
        u32 kind, sort, stages;
    };
    const Case cases[] = {
        {{0}, {0}, 2, 0, true, 7, 11, 1},
        {{0, 13, 14}, {0x20, 0, 0}, 2, 0, true, 7, 11, 3},
        {{8}, {0}, 2, 0, true, 8, 15, 1},
        {{0}, {0}, 11, 0, true, 7, 15, 1},
        {{1, 13}, {0, 0}, 2, 1, true, 7, 15, 2},
        {{0, 5}, {0, 0x22}, 2, 0, true, 7, 11, 2},  // the two-layer blend
        {{0, 13, 13, 13, 13}, {0, 0, 0, 0, 0}, 2, 0, false, 0, 2, 5},
        {{0, 13}, {0, 0}, 2, 2, false, 0, 2, 2},  // a gap in the coordinate sets: not one pass
        {{3, 3}, {0, 0}, 2, 0, false, 0, 11, 2},  // the all-3 rewrite
    };
    for (const Case& c : cases) {
        ModelGeometry* g = Geometry((u32)c.ops.size(), 0, c.sortOrder);
        for (u32 i = 0; i < c.ops.size(); ++i) g->stages[i].operation = c.ops[i], g->stages[i].argument = c.args[i];
        if (c.ops.size() > 1) g->stages[1].data = (u32)c.secondData;
        HGrTexture slots[6] = {};
        ModelMaterials *main = nullptr, *faded = nullptr;
        u32 flags = 0;
        ModelGeometryGetMaterials(g, 0, slots, 0, &main, &flags);
        EXPECT_EQ(0x20000000u, ModelGeometryGetMaterials(g, MDL_KEY_FADED, slots, 0, &faded, &flags));
        CIGrMaterial* m = IGrMaterialFromHandle(faded->materials[0]);
        u32 block, blockFlags, set, materialFlags, sort;
        IGrMaterialGetDrawState(m, &block, &blockFlags, &set, &materialFlags, &sort);
        SCOPED_TRACE(testing::Message() << c.ops.size() << " stages, first op " << c.ops[0]);
        EXPECT_EQ(c.sort, sort);
        if (c.mapped) {
            EXPECT_NE(IGrMaterialFromHandle(main->materials[0]), m);
            ASSERT_EQ((u32)GR_BLOCK_KIND_MAPPED, m->stageBlock->blockKind);
            EXPECT_TRUE(blockFlags & kTranslucent);
            GrStageRecord records[8];
            u32 counts[1] = {8}, last = 0, pf = 0;
            ASSERT_EQ(1u, GrMatGetPassRecords(block, 0, counts, records, &pf, &last));
            ASSERT_EQ(c.stages + 1, counts[0]);
            EXPECT_EQ(1u, last);
            EXPECT_EQ(c.kind, records[c.stages].w[1]);
            // The first layer's alpha is its texture's times the part colour's (the texture
            // factor, block flag 0x20000).
            EXPECT_EQ(0x202u, records[0].w[0] & 0xA02);
            EXPECT_TRUE(blockFlags & 0x20000);
            EXPECT_EQ(13u, records[0].w[2]);
        } else {
            EXPECT_EQ((u32)GR_BLOCK_KIND_PLAIN, m->stageBlock->blockKind);
            EXPECT_EQ(c.stages, StageCount(faded->materials[0]));
        }
        ModelGeometryReleaseMaterials(g, main);
        ModelGeometryReleaseMaterials(g, faded);
        ModelFileCacheRelease(g, 1);
    }
}

// Programmed materials without the glow program are layered: two layers in one pass, a pass
// for each of the third and fourth; one layer keeps the plain build; an unknown program kind
// gives the error material.
TEST_F(MdlMaterialTest, ProgrammedMaterialsAreLayered) {
    struct Case {
        u32 stages, program;
        u32 passes;  // 0: the plain build
    };
    const Case cases[] = {{1, 1, 0}, {2, 1, 1}, {3, 2, 2}, {4, 1, 3}, {6, 1, 3}};
    for (const Case& c : cases) {
        ModelGeometry* g = Geometry(c.stages, 13, 2);
        g->stages[0].operation = 0;
        g->materials[6] = c.program;
        HGrTexture slots[6] = {};
        ModelMaterials* mm = nullptr;
        u32 flags = 0;
        ModelGeometryGetMaterials(g, 0, slots, 0, &mm, &flags);
        CIGrMaterial* m = IGrMaterialFromHandle(mm->materials[0]);
        SCOPED_TRACE(testing::Message() << c.stages << " stages");
        if (!c.passes) {
            EXPECT_EQ((u32)GR_BLOCK_KIND_PLAIN, m->stageBlock->blockKind);
        } else {
            ASSERT_EQ((u32)GR_BLOCK_KIND_MAPPED, m->stageBlock->blockKind);
            EXPECT_EQ(c.passes, static_cast<GrRecordBlock*>(m->stageBlock)->passCounts.count);
        }
        ModelGeometryReleaseMaterials(g, mm);
        ModelFileCacheRelease(g, 1);
    }
    ModelGeometry* g = Geometry(2, 13, 2);
    g->materials[6] = 3;
    HGrTexture slots[6] = {};
    ModelMaterials* mm = nullptr;
    u32 flags = 0;
    ModelGeometryGetMaterials(g, 0, slots, 0, &mm, &flags);
    EXPECT_EQ(IGrMaterialFromHandle(ModelDefaultMaterial(MDL_DEFAULT_ERROR)), IGrMaterialFromHandle(mm->materials[0]));
    ModelGeometryReleaseMaterials(g, mm);
    ModelFileCacheRelease(g, 1);
}

// On a device with programs and the glow program, two layers are one pass of the glow
// program: its constant 0 for sort order 2 unfaded, 7 otherwise; other layer counts stay
// layered.
TEST_F(MdlMaterialTest, GlowProgramForTwoLayers) {
    GrTestBackEnd backEnd(GR_BACKEND_DX9);
    HGrDevice device = MdlTestDevice(0x8000 | 0x200);
    ASSERT_NE(nullptr, device);
    struct Case {
        u32 stages, key;
        u32 blockKind, passValue;
    };
    const Case cases[] = {{2, 0, GR_BLOCK_KIND_PROGRAMMED, 0},
                          {2, MDL_KEY_FADED, GR_BLOCK_KIND_PROGRAMMED, 7},
                          {3, 0, GR_BLOCK_KIND_MAPPED, 0}};
    for (const Case& c : cases) {
        ModelGeometry* g = Geometry(c.stages, 13, 2);
        g->stages[0].operation = 0;
        g->materials[6] = 1;
        HGrTexture slots[6] = {};
        ModelMaterials* mm = nullptr;
        u32 flags = 0;
        ModelGeometryGetMaterials(g, c.key, slots, 0, &mm, &flags);
        ASSERT_NE(nullptr, ModelGlowProgram());
        CIGrMaterial* m = IGrMaterialFromHandle(mm->materials[0]);
        SCOPED_TRACE(testing::Message() << c.stages << " stages, key " << c.key);
        ASSERT_EQ(c.blockKind, m->stageBlock->blockKind);
        if (c.blockKind == GR_BLOCK_KIND_PROGRAMMED) {
            auto* block = static_cast<GrRecordBlock*>(m->stageBlock);
            ASSERT_EQ(1u, block->passCounts.count);
            EXPECT_EQ(c.passValue, block->records.data[block->records.count - 1].w[1]);
            EXPECT_EQ(0x1800000u, m->materialFlags & 0x1800000);
        }
        ModelGeometryReleaseMaterials(g, mm);
        ModelFileCacheRelease(g, 1);
    }
    ModelFileCacheFlush();
    HandleClose(device);
}
