// The character preview on synthesized composite data: the figure drawn for real on the
// Direct3D 9 back end and read back as pixels, its idle animation's start phase, its fade,
// its heights and its references.
#include <gtest/gtest.h>

#include <math.h>

#include <set>
#include <vector>

#include "Act/UiChModel.h"
#include "Act/UiChSummary.h"
#include "Av/CpsInt.h"
#include "Av/CpsPlayerFixture.h"
#include "Base/Rtl/Random.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Dx9/Dx9TestUtil.h"
#include "Gr/GrDdi.h"
#include "Gr/GrId.h"
#include "Gr/GrImage.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Support/TestAssert.h"

namespace {

const f32 kFov = 1.5f;
const f32 kDistance = 4;
const u32 kIdle = 0x8985FC38, kWave = 0x7F6FAA22;

struct UiChModelTest : Dx9Fixture, CpsPlayerWorld {
    Archive* archive = nullptr;
    void SetUp() override {
        Dx9Fixture::SetUp();
        archive = new Archive("ui_ch_model.dat");
        SetUpWorld();
        // The skeleton carries three idle sequences of 2 s and a head link.
        TestAnim a;
        a.bones.resize(2);
        a.bones[1].flags = 1;
        a.seqs = {{kWave, 0, 100000}, {kIdle, 100000, 300000}, {kIdle, 300000, 500000}, {kIdle, 500000, 700000}};
        a.links = {TestLink{39456, {0, 0, 0.5f}, 0}};
        PutStream(kGeomSkeleton, MDL_STREAM_BLOATED, MakeModel(TestGeom(), a));
        Open();
        GrDeviceSetDefault(dev);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        // A view kFov wide at depth 100.
        GrTransPush(GR_STACK_PROJECTION);
        const f32 h = tanf(kFov / 2) * 100, v = h * H / W, view[4] = {-h, -v, h, v};
        GrTransPushProjection(GR_STACK_PROJECTION, view, 100);
    }
    void TearDown() override {
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        TearDownWorld();
        ModelTexturesShutdown();
        delete archive;
        Dx9Fixture::TearDown();
    }
    static u32 Word(u32 skin = 0) { return Appearance(1, 0, 0, 0) | ChCliPackCharField(7, skin); }
    UiChModel* Preview(u32 word) {
        UiChModel* m = UiChModel::Create();
        m->SetPlacement(Vec3{kDistance, 0, 0}, Vec3{0, 1, 0}, 3);
        m->SetAppearanceWord(word);
        CpsUpdate();
        return m;
    }
    std::vector<u32> Draw(UiChModel* m, f32 seconds = 0.1f) {
        Array<HGrModel> draw;
        m->Update(seconds, &draw);
        const u32 clear = 0xFF000000;
        GrDeviceClear(dev, 3, &clear);
        if (draw.count) {
            GrModelsSetTransformCurrent(draw.count, draw.data);
            GrDeviceRenderModels(dev, draw.count, draw.data, 0);
        }
        return Capture();
    }
};

bool Lit(u32 px) { return (px & 0xFFFFFF) > 0x101010; }

// The figure is the square of half-size 1 facing the camera, scaled by its height scale.
TEST_F(UiChModelTest, ThePreviewDrawsTheFigureItsAppearanceBuilds) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    UiChModel* m = Preview(Word());
    ASSERT_TRUE(m->HasAppearance());
    ASSERT_TRUE(ModelIsValid(m->Model()));
    std::vector<u32> px = Draw(m);
    f32 scale = m->GetScale();
    f32 unit = (f32)W / 2 / (kDistance * tanf(kFov / 2)) * scale;
    f32 cx = (f32)W / 2, cy = (f32)H / 2;
    u32 inside = 0, outside = 0;
    for (u32 y = 0; y < H; y++)
        for (u32 x = 0; x < W; x++) {
            f32 dx = fabsf((f32)x + 0.5f - cx), dy = fabsf((f32)y + 0.5f - cy);
            if (dx < unit - 1 && dy < unit - 1) {
                EXPECT_TRUE(Lit(px[y * W + x])) << x << "," << y << " " << std::hex << px[y * W + x];
                inside++;
            } else if (dx > unit + 1 || dy > unit + 1) {
                EXPECT_FALSE(Lit(px[y * W + x])) << x << "," << y << " " << std::hex << px[y * W + x];
                outside++;
            }
        }
    EXPECT_GT(inside, 100u);
    EXPECT_GT(outside, 500u);
    // Faded out, the preview draws nothing and hands out no handles.
    m->SetTargetOpacity(0);
    Array<HGrModel> none;
    m->Update(0.25f, &none);
    EXPECT_EQ(0u, none.count);
    px = Draw(m);
    for (u32 i = 0; i < W * H; i++) ASSERT_FALSE(Lit(px[i])) << i;
    m->Release();
}

// A full fade takes 0.25 s either way and stops at its target; the model's opacity follows.
TEST_F(UiChModelTest, FadesTakeAQuarterOfASecond) {
    UiChModel* m = Preview(Word());
    struct Step {
        f32 target, seconds, want;
    } steps[] = {{0, 0.1f, 0.6f}, {0, 0.1f, 0.2f}, {0, 0.1f, 0}, {1, 0.125f, 0.5f}, {0.6f, 0.25f, 0.6f}, {1, 1, 1}};
    for (const Step& s : steps) {
        m->SetTargetOpacity(s.target);
        m->Update(s.seconds, nullptr);
        EXPECT_NEAR(s.want, m->CurrentOpacity(), 1e-5f) << s.target << " " << s.seconds;
    }
    m->Release();
}

// Previews made together start their idle sequences at different random points within the
// first 49 % of them; the sequence played is one of the idle row's.
TEST_F(UiChModelTest, EachPreviewStartsItsIdleAtARandomPhase) {
    RandomSeed(7, 11);
    std::vector<UiChModel*> models;
    std::set<f32> phases;
    for (u32 i = 0; i < 12; i++) {
        UiChModel* m = UiChModel::Create();
        m->RandomizePhase();
        m->SetAppearanceWord(Word());
        EXPECT_GE(m->CurrentSequence(), 1u);
        EXPECT_LE(m->CurrentSequence(), 3u);
        EXPECT_FLOAT_EQ(2.0f, m->SequenceDuration());
        m->Update(0.1f, nullptr);
        EXPECT_LE(m->AnimationTime(), 0.49f * 2.0f + 1e-5f);
        phases.insert(m->AnimationTime());
        m->Update(0.1f, nullptr);
        models.push_back(m);
    }
    EXPECT_GT(phases.size(), 6u);
    // An empty row plays the idle row's first id; a row of its own plays its own.
    UiChModel* m = models[0];
    m->SetAnimationRow(4, 0, nullptr);
    m->PlayAnimationRow(4, 0);
    EXPECT_GE(m->CurrentSequence(), 1u);
    m->PlayAnimationRow(3, 0);
    EXPECT_EQ(0u, m->CurrentSequence());
    EXPECT_FLOAT_EQ(1.0f, m->SequenceDuration());
    EXPECT_EQ(0.0f, m->AnimationTime());
    for (UiChModel* x : models) x->Release();
}

// A change the composite makes in place keeps the figure; one that needs a new composite
// builds a new figure that goes on at the same point of the animation.
TEST_F(UiChModelTest, NewAppearancesKeepTheAnimationGoing) {
    UiChModel* m = Preview(Word());
    m->Update(0.3f, nullptr);
    HModel first = m->Model();
    HComposite composite = m->Composite();
    m->SetAppearanceWord(Word(1));
    EXPECT_EQ(first, m->Model()) << "the skin colour changes in place";
    EXPECT_EQ(composite, m->Composite());
    m->SetAppearanceWord(Appearance(1, 0, 1, 0));
    EXPECT_NE(composite, m->Composite()) << "another sex needs a new composite";
    EXPECT_TRUE(m->Model());
    EXPECT_NEAR(0.3f, m->AnimationTime(), 1e-5f);
    EXPECT_EQ(Appearance(1, 0, 1, 0), m->Appearance());
    m->Release();
}

// The height range is the measured height scaled to the shortest and the tallest body; without
// a figure, or before its first update, it is (0, 0).
TEST_F(UiChModelTest, TheHeightRangeSpansTheBodyHeights) {
    UiChModel* empty = UiChModel::Create();
    f32 range[2] = {1, 1}, height = 1;
    empty->GetHeightRange(range, &height);
    EXPECT_EQ(0.0f, range[0]);
    EXPECT_EQ(0.0f, range[1]);
    EXPECT_EQ(0.0f, height);
    EXPECT_EQ(1.0f, empty->GetScale());
    empty->Release();

    UiChModel* m = Preview(Word());
    m->GetHeightRange(range, &height);
    EXPECT_EQ(0.0f, range[1]) << "not updated yet";
    m->Update(0.1f, nullptr);
    m->GetHeightRange(range, &height);
    f32 scale = m->GetScale();
    // The measure is the parts' bounding spheres' vertical extent: more than the square.
    EXPECT_GT(height, 2 * scale);
    EXPECT_NEAR(height / scale * CpsPlayerHeightScale(1, -8, 0), range[0], 1e-3f);
    EXPECT_NEAR(height / scale * CpsPlayerHeightScale(1, 7, 0), range[1], 1e-3f);
    EXPECT_LT(range[0], range[1]);
    f32 heights[3];
    m->GetHeights(heights);
    EXPECT_EQ(range[0], heights[0]);
    EXPECT_EQ(height, heights[2]);
    EXPECT_EQ(Word(), m->Appearance()) << "the stored appearance is applied again";
    Vec3 head{}, forward{};
    EXPECT_EQ(1u, m->GetLink(39456, &head, &forward));
    EXPECT_EQ(0u, m->GetLink(1234, &head, &forward));
    m->Release();
}

// References: the last one destroys the preview; the default composite it made goes with it.
TEST_F(UiChModelTest, TheLastReferenceTakesTheDefaultCompositeAlong) {
    UiChModel* m = Preview(Word());
    m->AddRef();
    m->MakeDefault();
    CpsCompositeDesc desc;
    EXPECT_EQ(1u, CpsGetCompositeData(0, &desc));
    EXPECT_EQ(Word(), desc.appearance);
    m->Release();
    EXPECT_EQ(1u, m->RefCount());
    m->SetAppearanceWord(Appearance(1, 0, 1, 0));
    EXPECT_EQ(1u, CpsGetCompositeData(0, &desc)) << "a rebuilt figure stays the default";
    EXPECT_EQ(Appearance(1, 0, 1, 0), desc.appearance);
    m->Release();
    EXPECT_EQ(0u, CpsGetCompositeData(0, &desc));
}

// A client without composite data shows an empty preview: nothing is built and nothing drawn.
TEST_F(UiChModelTest, WithoutCompositeDataThePreviewStaysEmpty) {
    CpsDataClear();
    UiChModel* m = UiChModel::Create();
    m->SetAppearanceWord(Word());
    EXPECT_FALSE(m->HasAppearance());
    EXPECT_EQ(Word(), m->Appearance());
    Array<HGrModel> list;
    m->Update(0.1f, &list);
    EXPECT_EQ(0u, list.count);
    f32 range[2] = {1, 1};
    m->GetHeightRange(range, nullptr);
    EXPECT_EQ(0.0f, range[1]);
    m->Release();
}

// Starter outfit pieces of profession 1 (chest, hands, legs, feet), each of its own geometry,
// and a head piece of another component that a starter look takes off.
const u32 kGeomStarter[4] = {kGeomItem, kGeomCape, kGeomGloves, 0x720A};
const u32 kGeomHead = 0x720B;
const u32 kHeadItem = CONST_STARTER_ITEM_FIRST + 4;

struct UiChModelStarterTest : UiChModelTest {
    void SetUp() override {
        UiChModelTest::SetUp();
        for (u32 g : {kGeomStarter[3], kGeomHead}) PutStream(g, MDL_STREAM_BLOATED, CpsPartFile(g, PartVertices(g), -1, 1, -1, 1));
        const u32 cls[4] = {15, 16, 18, 14};
        data.records.resize(CONST_STARTER_ITEM_FIRST);
        for (u32 s = 0; s < 4; s++) data.Add(CpsTestWord(cls[s], 1), {{1, kGeomStarter[s]}, {6, kGeomStarter[s]}});
        ASSERT_EQ(kHeadItem, data.Add(CpsTestWord(19, 1), {{1, kGeomHead}, {6, kGeomHead}}));
        Load();
    }
    static bool Wears(UiChModel* m, u32 geometry) {
        CpsUpdate();
        return HasPart(m->Model(), geometry);
    }
};

// A character still waiting for its items wears its profession's starter outfit in place of
// whatever it wore; a colour that creation offers is kept, any other becomes one of the offered
// colours, chosen at random.
TEST_F(UiChModelStarterTest, TheStarterOutfitReplacesTheItemsInACreationColour) {
    UiChModel* m = Preview(Word());
    m->SetItem(kHeadItem, 0, 0);
    ASSERT_TRUE(Wears(m, kGeomHead));
    m->SetStarterItems(2, 5);
    for (u32 g : kGeomStarter) EXPECT_TRUE(Wears(m, g)) << std::hex << g;
    EXPECT_FALSE(Wears(m, kGeomHead)) << "the starter look takes the other items off";
    EXPECT_EQ(2u, m->CampaignLook());
    EXPECT_EQ(5u, m->StarterColour());

    const std::set<u32> offered = {9, 2, 3, 4, 5, 6, 7, 8};
    for (u32 colour : {9u, 8u}) {
        m->SetStarterItems(1, colour);
        EXPECT_EQ(colour, m->StarterColour()) << "an offered colour is kept";
    }
    std::set<u32> chosen;
    RandomSeed(0x2468ACE1, 0x13579BDF);
    for (u32 colour : {0u, 1u, 10u, 13u, 57400u})
        for (u32 i = 0; i < 6; i++) {
            m->SetStarterItems(1, colour);
            EXPECT_TRUE(offered.count(m->StarterColour())) << colour << " gave " << m->StarterColour();
            chosen.insert(m->StarterColour());
        }
    EXPECT_GT(chosen.size(), 2u) << "chosen at random";
    for (u32 g : kGeomStarter) EXPECT_TRUE(Wears(m, g)) << std::hex << g;
    m->Release();
}

// The top level of a texture read back as ARGB 8888.
std::vector<u32> TexturePixels(HGrTexture t) {
    CIGrTexture* texture = IGrTextureFromHandle(t);
    const u32 size[2] = {texture->data->width, texture->data->height};
    std::vector<u32> out(size[0] * size[1]);
    DdiTextureBltDest dest = {out.data(), IMG_FORMAT_ARGB_8888, size[0] * 4, 0};
    DdiTextureBlt(IGrTextureGetId(texture), &dest);
    return out;
}

// A colour of the picture dyed as an item of the colour and material is.
u32 Dyed(u32 picture, u32 colour, u32 material) {
    ConstColorTransform t;
    ConstItemColorGet(colour, ITEM_COLOR_FLAG_DYED, material, &t);
    const u32 size[2] = {4, 4};
    void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(block, levels);
    for (u32 i = 0; i < 16; i++) ((u32*)levels[0])[i] = picture;
    HGrTexture probe = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, GR_TEXTURE_MODIFIABLE);
    GrImageFree(block);
    CICompositeDye* dye = CpsDyeFromValues(t.t);
    dye->Apply(probe);
    delete dye;
    u32 out = TexturePixels(probe)[0];
    HandleClose(probe);
    return out;
}

// Channels within a few steps of each other.
bool Near(u32 a, u32 b) {
    for (u32 shift = 0; shift < 24; shift += 8) {
        i32 d = (i32)((a >> shift) & 0xFF) - (i32)((b >> shift) & 0xFF);
        if (d > 6 || d < -6) return false;
    }
    return true;
}

// The starter chest piece is drawn in the creation colour it was given: its picture, dyed on
// the chest's material, lands in the chest's place of the composite texture, and the figure
// shows it there; another colour shows another colour.
TEST_F(UiChModelStarterTest, TheFigureShowsTheStarterOutfitsColour) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    GrTextureSetFrameBudget(0);  // every blit lands before the figure is drawn
    const u32 kTextured = 0x7400, kPicture = 0x7241, kMask = 0x7242, kPictureColour = 0xFF6080A0;
    // The chest (component 3) owns the 128 x 128 cell at x 384 of the skin area, whose middle
    // its part (in front of the others) maps; its picture is dyed wherever its mask is opaque.
    const f32 cell[4] = {0.78f, 0.03f, 0.97f, 0.47f};
    PutStream(kTextured, MDL_STREAM_BLOATED, CpsPartFile(kTextured, 4, -1, 1, -1, 1, cell));
    PutStream(kPicture, 0, CpsTestDds(128, 128, [](u32, u32) { return kPictureColour; }));
    PutStream(kMask, 0, CpsTestDds(128, 128, [](u32, u32) { return 0xFFFFFFFFu; }));
    data.records[CONST_STARTER_ITEM_FIRST].files = {{1, kTextured}, {4, kPicture}, {5, kMask}};
    Load();
    u32 material = 0;
    ASSERT_EQ(CONST_STARTER_ITEM_FIRST, ConstItemGetGrid(1, 1, 0, &material));
    UiChModel* m = Preview(Word());
    std::vector<u32> shown;
    for (u32 colour : {4u, 7u}) {
        m->SetStarterItems(1, colour);
        ASSERT_EQ(colour, m->StarterColour());
        const u32 want = Dyed(kPictureColour, colour, material);
        EXPECT_FALSE(Near(kPictureColour, want)) << "the dye changes the picture";
        u32 centre = 0;
        for (int i = 0; i < 50 && !Near(want, centre); i++) {
            GrTextureResetWork();
            GrTextureFramePasses();
            CpsUpdate();
            centre = Draw(m)[(H / 2) * W + W / 2];
        }
        EXPECT_TRUE(Near(want, centre)) << colour << std::hex << ": want " << want << " drawn " << centre;
        shown.push_back(centre);
    }
    EXPECT_FALSE(Near(shown[0], shown[1])) << "each colour shows apart";
    m->Release();
    GrTextureSetFrameBudget(1);
}

// Campaigns and professions come from the servers' summaries: one without starter items, and a
// preview without a figure (its summary names no race the composites build), wear nothing and
// keep going.
TEST_F(UiChModelStarterTest, LooksWithoutStarterItemsLeaveTheFigureBare) {
    EdAssertCatcher asserts;
    UiChModel* m = Preview(Word());
    for (u32 campaign : {0u, 6u, 255u}) {
        m->SetItem(kHeadItem, 0, 0);
        m->SetStarterItems(campaign, 9);
        for (u32 g : kGeomStarter) EXPECT_FALSE(Wears(m, g)) << campaign;
        EXPECT_FALSE(Wears(m, kGeomHead)) << campaign;
    }
    m->Release();

    UiChModel* bare = UiChModel::Create();
    bare->SetStarterItems(3, 9);
    EXPECT_FALSE(bare->HasAppearance());
    EXPECT_EQ(3u, bare->CampaignLook());
    bare->Release();
}

// Equipping goes through the interface's registered call with the slots held so far, without
// dye words and without flags; before the call is registered the item is only recorded.
TEST_F(UiChModelTest, EquippedItemsReachTheInterfacesEquipCall) {
    struct Call {
        HComposite composite;
        HModel model;
        std::vector<u32> items;
        bool dyes;
        u32 slot, flags;
    };
    static std::vector<Call> calls;
    calls.clear();
    UiChModel* m = Preview(Word());
    m->EquipItem(77, 4);
    EXPECT_EQ(77u, m->Equipped(4));
    UiChModelSetEquipCall([](HComposite c, HModel model, const u32* items, const u32* dyes, u32 slot, u32 flags) {
        calls.push_back({c, model, std::vector<u32>(items, items + UI_CH_MODEL_SLOTS), dyes != nullptr, slot, flags});
    });
    m->EquipItem(31, 0);
    m->EquipItem(32, 1);
    UiChModelSetEquipCall(nullptr);
    ASSERT_EQ(2u, calls.size());
    const std::vector<u32> both = {31, 32, 0, 0, 77, 0, 0, 0, 0};
    EXPECT_EQ(both, calls[1].items);
    for (u32 i = 0; i < 2; i++) {
        EXPECT_EQ(m->Composite(), calls[i].composite);
        EXPECT_EQ(m->Model(), calls[i].model);
        EXPECT_FALSE(calls[i].dyes);
        EXPECT_EQ(i, calls[i].slot);
        EXPECT_EQ(0u, calls[i].flags);
    }
    m->Release();
}

}  // namespace
