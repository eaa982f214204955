// Player composites built from synthesized composite data and part files: the search for a
// complete set of assets, the height scale, the part list rebuilt once per update, items and
// costumes, and the composite description.
#include <gtest/gtest.h>

#include <map>

#include "Av/CpsInt.h"
#include "Av/CpsPlayerFixture.h"
#include "Gr/GrBuild.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

typedef std::vector<u32> Words;

TEST(CpsPlayerHeight, ScalesByProfessionHeightAndSex) {
    struct Case {
        u32 profession;
        i32 height;
        u32 sex;
        f32 scale;
    } cases[] = {
        {10, 7, 1, 1.02f}, {10, -8, 0, 0.92f}, {1, 0, 0, 0.97f + 8 * 0.16f / 15}, {3, -8, 1, 0.81f}, {0, 7, 0, 1.08f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.scale, CpsPlayerHeightScale(c.profession, c.height, c.sex), 1e-5f)
            << c.profession << " " << c.height << " " << c.sex;
    EXPECT_ED_ASSERT_IN(CpsPlayerHeightScale(11, 0, 0), "CpsPlayer");
}

TEST_F(CpsPlayerFixture, ThePartListIsRebuiltOncePerUpdate) {
    f32 scale = 0;
    HModel model = nullptr;
    HComposite c = Create(Appearance(1, 0, 0, 0), &model, &scale);
    EXPECT_NEAR(0.97f + 8 * 0.16f / 15, scale, 1e-5f);
    EXPECT_EQ(0u, Vertices(model)) << "nothing is built before the update";
    CpsUpdate();
    EXPECT_EQ(BaseVertices(), Vertices(model)) << "face, hair and the four body parts";
    ModelGeometry* built = Geometry(model);
    CpsUpdate();
    EXPECT_EQ(built, Geometry(model)) << "nothing changed: no rebuild";

    // An item of component 3 replaces the body part; one that adds to the base keeps it.
    Equip(c, 3, kItemTorso, 0);
    CpsUpdate();
    EXPECT_EQ(BaseVertices() - 5 + 9, Vertices(model));
    EXPECT_TRUE(HasPart(model, kGeomItem));
    EXPECT_FALSE(HasPart(model, kGeomBody[0]));
    Equip(c, 3, kItemCape, 0);
    CpsUpdate();
    EXPECT_EQ(BaseVertices() + 10, Vertices(model));
    EXPECT_TRUE(HasPart(model, kGeomBody[0]));
    // The same item again with a new colour paints its textures again but keeps the geometry.
    built = Geometry(model);
    Equip(c, 3, kItemCape, 5);
    CpsUpdate();
    EXPECT_EQ(built, Geometry(model));
    CpsSetSlotItem(c, 3, 0, 0);
    CpsUpdate();
    EXPECT_EQ(BaseVertices(), Vertices(model));
    EXPECT_EQ(0u, CpsGetItemClassFlags(c, 3));
    HandleClose(model);
    HandleClose(c);
}

// Wearing 2801 in slot 7 hides the face, component 1 and the hair; taking it off shows them
// again unless a listed head item in slot 8 keeps the face hidden.
TEST_F(CpsPlayerFixture, CostumesHideTheHead) {
    HModel model = nullptr;
    HComposite c = Create(Appearance(1, 0, 0, 0), &model, nullptr);
    CpsUpdate();
    Equip(c, 7, kCostumeBody, 0);
    CpsUpdate();
    EXPECT_EQ(BaseVertices() - 3 - 4, Vertices(model));
    EXPECT_FALSE(HasPart(model, kGeomFace));
    EXPECT_FALSE(HasPart(model, kGeomHair));
    Equip(c, 8, kCostumeHead, 0);
    CpsSetSlotItem(c, 7, 0, 0);
    CpsUpdate();
    EXPECT_EQ(BaseVertices() - 3, Vertices(model)) << "the hair is back, the face stays hidden";
    EXPECT_FALSE(HasPart(model, kGeomFace));
    CpsSetSlotItem(c, 8, 0, 0);
    CpsUpdate();
    EXPECT_EQ(BaseVertices(), Vertices(model));
    HandleClose(model);
    HandleClose(c);
}

TEST_F(CpsPlayerFixture, RefusedItemsChangeNothing) {
    HModel model = nullptr;
    HComposite c = Create(Appearance(1, 0, 0, 0), &model, nullptr);
    CpsUpdate();
    ModelGeometry* built = Geometry(model);
    struct Case {
        u32 id;
        const char* line;
    } cases[] = {
        {kItemNoComponent, "CICompositePlayer::SetItem(): Undefined component for composite item"},
        {kItemOtherProfession, "is not compatible with character profession 1"},
        {kItemDev, "marked with DEV flag used in LIVE build"},
        {60000, "Composite item 60000 is not in the composite data"},
    };
    for (const Case& k : cases) {
        TestLogCapture log;
        CpsSetItem(c, k.id, 0, 0);
        CpsUpdate();
        EXPECT_TRUE(log.Contains(k.line)) << k.id;
        EXPECT_EQ(built, Geometry(model)) << k.id;
    }
    HandleClose(model);
    HandleClose(c);
}

TEST_F(CpsPlayerFixture, AssetsMissingForTheRaceAreSubstituted) {
    TestLogCapture log;
    HModel model = nullptr;
    // Race 2 has no lists in this data; the search steps on to race 0.
    HComposite c = Create(Appearance(1, 2, 0, 0), &model, nullptr);
    EXPECT_TRUE(log.Has(1, "Composite: Missing skeleton [race 2, sex 0, profession 1]"));
    EXPECT_TRUE(log.Has(1, "Composite: Substituting [race 0, sex 0, profession 1]"));
    EXPECT_EQ(1u, log.Count("Missing skeleton")) << "reasons are logged for the first test only";
    CpsUpdate();
    EXPECT_EQ(BaseVertices(), Vertices(model));
    HandleClose(model);
    HandleClose(c);
    // With no complete set anywhere the appearance gets no figure, and a log line says so.
    CpsDataClear();
    model = reinterpret_cast<HModel>(1);
    f32 scale = 0;
    EXPECT_EQ(nullptr, CpsCreatePlayer(0, 0, Appearance(1, 0, 0, 0), kOrigin, &model, &scale));
    EXPECT_EQ(nullptr, model);
    EXPECT_EQ(1.0f, scale);
    char line[96];
    snprintf(line, sizeof line, "Composite: no complete composite assets for appearance 0x%x: no figure is built",
             Appearance(1, 0, 0, 0));
    EXPECT_TRUE(log.Has(2, line));
}

TEST_F(CpsPlayerFixture, TheDescriptionListsCompositeItemsInSlotOrder) {
    CpsCompositeDesc d;
    memset(&d, 0xAB, sizeof d);
    EXPECT_EQ(0u, CpsGetCompositeData(nullptr, &d));
    EXPECT_EQ(Words(17, 0), Words((u32*)&d, (u32*)&d + 17));

    HComposite c = Create(Appearance(1, 0, 0, 5), nullptr, nullptr);
    Equip(c, 3, kItemTorso, 0);
    Equip(c, 4, kItemGloves, 9);
    CpsSetDefaultComposite(c);
    HandleClose(c);  // the default keeps it
    ASSERT_EQ(1u, CpsGetCompositeData(nullptr, &d));
    EXPECT_EQ(Appearance(1, 0, 0, 5), d.appearance);
    EXPECT_EQ(2u, d.count);
    EXPECT_EQ((Words{kItemGloves, kItemTorso, 0, 0, 0}), Words(d.ids, d.ids + 5));
    EXPECT_EQ((Words{9, kItemColour, 0, 0, 0}), Words(d.colours, d.colours + 5));
    // A custom colour with dye index 0 reads as 43; the item's own colour as 0.
    EXPECT_EQ((Words{43, 0, 0, 0, 0}), Words(d.dyes, d.dyes + 5));
    // An appearance change of the profession needs a new composite; of the height it does not.
    f32 scale = 0;
    EXPECT_EQ(0u, CpsSetAppearance(nullptr, Appearance(2, 0, 0, 5), &scale));
    EXPECT_EQ(1u, CpsSetAppearance(nullptr, Appearance(1, 0, 0, 5) | 7u << 1, &scale));
    EXPECT_NEAR(1.13f, scale, 1e-5f);
    CpsShutdown();
    EXPECT_EQ(0u, CpsGetCompositeData(nullptr, &d));
    EXPECT_EQ(0u, CpsBaseCount()) << "the default's reference was the last";
}

// Interface pictures and geometry of composite items: the geometry follows the default
// composite's sex; an id that is no item has none and gives a white picture.
TEST_F(CpsPlayerFixture, ItemGeometryFollowsTheDefaultComposite) {
    EXPECT_EQ(kGeomTorso0, CpsGetDefaultGeometry(kItemSexed));
    HComposite c = Create(Appearance(1, 0, 1, 0), nullptr, nullptr);
    CpsSetDefaultComposite(c);
    HandleClose(c);
    EXPECT_EQ(kGeomTorso1, CpsGetDefaultGeometry(kItemSexed));
    EXPECT_EQ(kGeomItem, CpsGetDefaultGeometry(kItemTorso));
    TestLogCapture log;
    EXPECT_EQ(0u, CpsGetDefaultGeometry(3));
    EXPECT_TRUE(log.Has(2, "CICompositePlayer::GetCompositeGeometry(): Composite id 3 is not an item."));
    HGrTexture white = CpsLoadUiTextureEx(3, 4);
    EXPECT_TRUE(log.Has(2, "LoadUiTexture(): Composite 3 does not have geometry."));
    const CIGrTextureData* d = IGrTextureFromHandle(white)->data;
    EXPECT_EQ((Words{4, 4}), (Words{d->width, d->height}));
    HandleClose(white);
}

// Which textures of a component take its dyes: both for a body part, for an item only those
// with a mask (texture 1 also with data bit 11); sex 1 reads the second variant's words.
TEST_F(CpsPlayerFixture, ComponentsDyeWhatTheirRecordsAllow) {
    struct Case {
        const char* what;
        u32 word;
        std::map<u32, u32> files;
        u32 sex, flags;
    } cases[] = {
        {"body part", CpsTestWord(3, 1), {{1, kGeomFace}}, 0, CPS_COMP_DYE0 | CPS_COMP_DYE1},
        {"item, no masks", CpsTestWord(15, 1), {{1, kGeomItem}}, 0, 0},
        {"item, mask 0", CpsTestWord(15, 1), {{3, 0x7700}}, 0, CPS_COMP_DYE0},
        {"item, mask 1 of sex 1", CpsTestWord(15, 1), {{10, 0x7700}}, 1, CPS_COMP_DYE1},
        {"item, mask 1 of sex 1 read as sex 0", CpsTestWord(15, 1), {{10, 0x7700}}, 0, 0},
        {"item, bit 11", CpsTestWord(15, 1, CPS_DATA_DYE_TEXTURE1), {}, 0, CPS_COMP_DYE1},
        {"item adding to the base", CpsTestWord(15, 1, CPS_DATA_ADDS_TO_BASE), {}, 0, CPS_COMP_ADDS},
    };
    for (const Case& c : cases) {
        CpsTestData d = data;
        u32 id = d.Add(c.word, c.files);
        std::vector<u8> b = d.Bytes();
        ASSERT_EQ(1u, CpsDataParse(b.data(), (u32)b.size()));
        CICompositeComponent comp;
        CpsComponentSet(&comp, id, c.sex, 0);
        EXPECT_EQ(c.flags, comp.flags & (CPS_COMP_DYE0 | CPS_COMP_DYE1 | CPS_COMP_ADDS)) << c.what;
        CpsComponentClear(&comp);
    }
    CpsCacheEmpty();
}

// The figure's cube map is the map's cube map 1; on a map without one, the default cube-map
// file stands in.
TEST_F(CpsPlayerFixture, TheCubeMapComesFromTheMapOrTheDefaultFile) {
    static HGrTextureCube s_mapCube;
    const u8 colour[4] = {10, 20, 30, 255};
    s_mapCube = GrBuildColorTextureCube(colour, 0);
    for (bool mapHasOne : {false, true}) {
        CpsServices s = *CpsGetServices();
        s.getCubeMap = [](u32 id) -> HGrTextureCube { return id == 1 && s_mapCube ? HandleDuplicate(s_mapCube) : nullptr; };
        if (!mapHasOne) s.getCubeMap = [](u32) -> HGrTextureCube { return nullptr; };
        CpsSetServices(&s);
        HModel model = nullptr;
        HComposite c = Create(Appearance(1, 0, 0, 0), &model, nullptr);
        HGrTexture slot = ModelFromHandle(model, "test", 0)->textureSlots[4];
        ASSERT_NE(nullptr, slot) << mapHasOne;
        if (mapHasOne)
            EXPECT_EQ(s_mapCube->object, slot->object);
        else
            EXPECT_NE(s_mapCube->object, slot->object);
        HandleClose(model);
        HandleClose(c);
    }
    HandleClose(s_mapCube);
}

}  // namespace
