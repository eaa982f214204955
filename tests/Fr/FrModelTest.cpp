// Frame models and image lists: texture coordinates of regions, nine-slices and cells, the
// checks on their arguments, named textures loaded once, and cell numbering.
#include <cmath>

#include "Fr/FrDrawTest.h"
#include "Gr/GrBuild.h"

using namespace frtest;

namespace {

// Two spellings of one name that differ in case alone, used to show that both lead to a single
// texture.
const wchar kName[] = {'U', 'i', 'A', 'r', 't', 0};
const wchar kNameLower[] = {'u', 'i', 'a', 'r', 't', 0};

class FrModelTest : public FrDrawFixture {
protected:
    void SetUp() override {
        FrDrawFixture::SetUp();
        // Named textures outlive the frames that use them, so they are released before and after
        // each test; otherwise the count checked below could include those of another test.
        FrReleaseTextures();
        frame_ = Place(root_, 0, 0, 300, 200, 0);
    }
    void TearDown() override {
        FrDrawFixture::TearDown();
        FrReleaseTextures();
    }
    // Runs the adding inside the frame's drawing of layer 6.
    void Draw(std::function<void(HFrame)> add) {
        g_onDraw = [add](HFrame f, const FrDrawRecord* rec) {
            // Bit 6 of the mask is 0x40. Models are added only while that layer is being drawn.
            if (rec->layers & 0x40) add(f);
        };
        // Clearing the layer makes the next pass ask for it again; without this the hook might not
        // be called for it.
        FrClearLayers(frame_, 0x40);
        Pass();
        // The function may hold references to the caller's locals, so it must not stay installed
        // after this call.
        g_onDraw = nullptr;
    }
    HGrModel Only() {
        // The count is an expectation and does not end the test, so the empty case is handled on
        // the next line instead of indexing into nothing.
        EXPECT_EQ(1u, Layer(frame_, 6).size());
        return Layer(frame_, 6).empty() ? nullptr : Layer(frame_, 6)[0];
    }
    HFrame frame_ = 0;
};

TEST_F(FrModelTest, TextureRegionsSampleFromTexelCentreToTexelCentre) {
    Draw([](HFrame f) {
        const float rect[4] = {10, 20, 138, 84};
        const u32 size[2] = {256, 128}, origin[2] = {0, 0}, extent[2] = {256, 128};
        FrAddTexture(f, rect, kName, size, origin, extent, 1, 0, 6, nullptr);
    });
    std::vector<float> v = Vertices(Only());
    // Four vertices of five floats each: x, y, z, u, v. Vertex 3 therefore starts at v[15].
    ASSERT_EQ(20u, v.size());
    // vertex 0 lower-left, 3 upper-right: image row 0 at the top of the quad
    EXPECT_FLOAT_EQ(10, v[0]);
    EXPECT_FLOAT_EQ(20, v[1]);
    // Half a texel in from the edge: 0.5 / 256 is the centre of the first column, so linear
    // filtering at the quad's border does not blend in texels from outside the region.
    EXPECT_FLOAT_EQ(0.5f / 256, v[3]);
    // The lower edge has the larger v, because v runs down the image while y runs up the screen.
    EXPECT_FLOAT_EQ(1 - 0.5f / 128, v[4]);
    EXPECT_FLOAT_EQ(138, v[15]);
    EXPECT_FLOAT_EQ(84, v[16]);
    EXPECT_FLOAT_EQ(1 - 0.5f / 256, v[18]);
    EXPECT_FLOAT_EQ(0.5f / 128, v[19]);
    EXPECT_EQ(HandleKey("frme"), Obj(Only())->tag);
    EXPECT_EQ(6u, Obj(Only())->layer);
}

TEST_F(FrModelTest, TextureArgumentsAreCheckedAndNamesLoadOnce) {
    Draw([](HFrame f) {
        const float rect[4] = {0, 0, 64, 64}, empty[4] = {10, 10, 10, 50};
        const u32 origin[2] = {0, 0}, extent[2] = {64, 64};
        // tall is higher than it is wide, odd has a width that is no power of two; both are
        // refused, whereas 256 by 128 was accepted above.
        const u32 tall[2] = {128, 256}, odd[2] = {100, 64}, ok[2] = {64, 64};
        EXPECT_ED_ASSERT_IN(FrAddTexture(f, rect, kName, tall, origin, extent, 1, 0, 6, nullptr), "FrModel");
        EXPECT_ED_ASSERT_IN(FrAddTexture(f, rect, kName, odd, origin, extent, 1, 0, 6, nullptr), "FrModel");
        EXPECT_ED_ASSERT_IN(FrAddTexture(f, rect, nullptr, ok, origin, extent, 1, 0, 6, nullptr), "FrModel");
        // A value that is not null beforehand, so the check after the call shows that an empty
        // rectangle writes null to out and does not just leave it.
        HGrModel out = (HGrModel)1;
        FrAddTexture(f, empty, kName, ok, origin, extent, 1, 0, 6, &out);
        EXPECT_EQ(nullptr, out);
        FrAddTexture(f, rect, kName, ok, origin, extent, 1, 0, 6, nullptr);
        FrAddTexture(f, rect, kNameLower, ok, origin, extent, 1, 0, 6, &out);
        ASSERT_NE(nullptr, out);
        // The handle in out belongs to the caller. Closing it does not remove the model, which is
        // still counted on the layer below.
        HandleClose(out);
    });
    // The three refused calls and the empty rectangle added nothing; the two good calls did.
    EXPECT_EQ(2u, Layer(frame_, 6).size());
    EXPECT_EQ(1u, FrNamedTextureCount());
}

TEST_F(FrModelTest, NineSlicesKeepTheirCornersOrMeetInTheMiddle) {
    // With a width of 64, hx is 0.0078125, half a texel.
    const float W = 64, hx = 0.5f / W;
    Draw([](HFrame f) {
        const float rect[4] = {0, 0, 100, 100}, narrow[4] = {0, 0, 20, 100};
        const float insets[4] = {16, 16, 16, 16};
        const u32 size[2] = {64, 64};
        FrAddNineSlice(f, rect, insets, kName, size, 1, 0, 6, nullptr);
        FrAddNineSlice(f, narrow, insets, kName, size, 1, 0, 6, nullptr);
    });
    ASSERT_EQ(2u, Layer(frame_, 6).size());
    std::vector<float> wide = Vertices(Layer(frame_, 6)[0]);
    // A grid of 4 by 4 vertices, row by row from the bottom, with five floats each.
    ASSERT_EQ(16u * 5, wide.size());
    EXPECT_FLOAT_EQ(16, wide[1 * 5]);
    EXPECT_FLOAT_EQ(84, wide[2 * 5]);
    // The inset is a fraction of the range between the outer texel centres: 0.0078125 + 0.984375 *
    // 0.25 = 0.25390625, and for the right column 0.74609375.
    EXPECT_FLOAT_EQ(hx + (1 - 2 * hx) * 16 / W, wide[1 * 5 + 3]);
    EXPECT_FLOAT_EQ(hx + (1 - 2 * hx) * (1 - 16 / W), wide[2 * 5 + 3]);
    EXPECT_FLOAT_EQ(16, wide[4 * 5 + 1]);  // row 1: y0 + bottom inset
    // Nine cells of two triangles each: 9 * 6 = 54.
    EXPECT_EQ(54u, Obj(Layer(frame_, 6)[0])->parts.data[0].geoset->indices.count);
    std::vector<float> narrow = Vertices(Layer(frame_, 6)[1]);
    // Two insets of 16 do not fit into a width of 20, so each is cut to 10 and the inner columns
    // fall together at x = 10.
    EXPECT_FLOAT_EQ(10, narrow[1 * 5]);
    EXPECT_FLOAT_EQ(10, narrow[2 * 5]);
    // The shortened corners show just the part of the image they have room for, 10 of 64 texels,
    // here without the half-texel shift of the wide case.
    EXPECT_FLOAT_EQ(10 / W, narrow[1 * 5 + 3]);
    EXPECT_FLOAT_EQ(1 - 10 / W, narrow[2 * 5 + 3]);
}

TEST_F(FrModelTest, OutlinesRepeatTheirPatternEveryThirtyTwoUnits) {
    Draw([](HFrame f) {
        const float rect[4] = {0, 0, 64, 16};
        FrAddOutline(f, rect, 0xFFFF0000u, 0xFCFCFCFCu, 6, nullptr);
    });
    HGrModel m = Only();
    std::vector<float> v = Vertices(m);
    // Eight vertices and not four: a corner belongs to two edges, and each edge needs a pattern
    // coordinate of its own there.
    ASSERT_EQ(8u * 5, v.size());
    EXPECT_FLOAT_EQ(2.0f, v[1 * 5 + 3]);   // the bottom edge: 64 units, two repeats
    EXPECT_FLOAT_EQ(0.5f, v[5 * 5 + 3]);   // the left edge: 16 units, half a repeat
    EXPECT_EQ(12u, Obj(m)->parts.data[0].geoset->indices.count);
}

// ---- image lists ----

TEST_F(FrModelTest, CreatedListsPagesAreTheCellSizeRoundedUpToAPowerOfTwo) {
    // Cell width and height, then the page size expected. Each side is rounded by itself, so 20 by
    // 40 gives 32 by 64, and 512 is already a power of two and stays.
    const std::array<u32, 4> cases[] = {{24, 24, 32, 32}, {20, 40, 32, 64}, {100, 300, 128, 512}, {512, 512, 512, 512}};
    for (const auto& c : cases) {
        const u32 cell[2] = {c[0], c[1]};
        HFrameImageList l = FrImageListCreate(IMG_FORMAT_ARGB_8888, 1, 0, cell, 4);
        u32 n = FrImageListAllocCell(l);
        float extent[2], origin[2];
        HGrMaterial m = FrImageListGetCellUv(l, n, extent, origin);
        // The coordinates are filled in even though there is no material to go with them.
        EXPECT_EQ(nullptr, m) << "no page written yet";
        // One texel less than the cell, as the sampled range runs from the first texel's centre to
        // the last one's: 23 / 32 for a cell of 24.
        EXPECT_FLOAT_EQ((float)(c[0] - 1) / (float)c[2], extent[0]) << c[0];
        EXPECT_FLOAT_EQ((float)(c[1] - 1) / (float)c[3], extent[1]) << c[1];
        HandleClose(l);
    }
}

TEST_F(FrModelTest, CellsOfALoadedTextureAndTheirCoordinates) {
    // A page holds 256 / 32 = 8 columns and 64 / 32 = 2 rows, so 16 cells. Cell 9 is column 1 of
    // row 1, at pixel 32, 32, and cell 16 is the first of page 1.
    const u32 cell[2] = {32, 32}, tex[2] = {256, 64};
    HFrameImageList l = FrImageListLoad(IMG_FORMAT_ARGB_8888, 1, 0, cell, tex, kName, 20);
    float extent[2], origin[2];
    HGrMaterial m = FrImageListGetCellUv(l, 9, extent, origin);
    ASSERT_NE(nullptr, m);
    EXPECT_FLOAT_EQ(32.5f / 256, origin[0]);
    EXPECT_FLOAT_EQ(32.5f / 64, origin[1]);
    EXPECT_FLOAT_EQ(31.0f / 256, extent[0]);
    HandleClose(m);
    EXPECT_EQ(nullptr, FrImageListGetCellUv(l, 16, extent, origin)) << "page 1 is not made yet";
    // Column 0 again: coordinates are counted within the cell's own page, not across pages.
    EXPECT_FLOAT_EQ(0.5f / 256, origin[0]);
    std::vector<u32> pixels(64 * 64, 0xFF00FF00u);
    HGrTexture src = FrPixelTexture(pixels.data(), 64, 64, 0);
    const u32 at[2] = {0, 0};
    // Writing a cell is what creates its page; the same query that gave null above now gives a
    // material.
    FrImageListSetCell(l, 16, src, at, 0, 0);
    m = FrImageListGetCellUv(l, 16, extent, origin);
    EXPECT_NE(nullptr, m);
    HandleCloseSafe(m);
    HandleClose(src);
    // The list was loaded with 20 cells, so 19 is the last valid number although page 1 has room
    // for more.
    EXPECT_ED_ASSERT_IN(FrImageListGetCellUv(l, 20, extent, origin), "FrImageList");
    EXPECT_ED_ASSERT_IN(FrImageListGetCellUv(l, 9, nullptr, origin), "FrImageList");
    // A cell wider than the texture it is cut from is refused at loading.
    const u32 big[2] = {300, 32};
    EXPECT_ED_ASSERT_IN(FrImageListLoad(IMG_FORMAT_ARGB_8888, 1, 0, big, tex, kName, 1), "FrImageList");
    HandleClose(l);
}

TEST_F(FrModelTest, FreedCellsComeBackLastFirst) {
    const u32 cell[2] = {16, 16};
    // The list starts with no cells; each allocation below adds the next number.
    HFrameImageList l = FrImageListCreate(IMG_FORMAT_ARGB_8888, 1, 0, cell, 0);
    for (u32 i = 0; i < 6; i++) EXPECT_EQ(i, FrImageListAllocCell(l));
    FrImageListFreeCell(l, 3);
    FrImageListFreeCell(l, 5);
    // Cell 5 is already free, and 6 was not handed out yet; freeing either is an error.
    EXPECT_ED_ASSERT_IN(FrImageListFreeCell(l, 5), "FrImageList");
    EXPECT_ED_ASSERT_IN(FrImageListFreeCell(l, 6), "FrImageList");
    // Freed cells form a stack: 5 was freed last and comes back first, then 3. Once the stack is
    // empty, numbering goes on at 6.
    EXPECT_EQ(5u, FrImageListAllocCell(l));
    EXPECT_EQ(3u, FrImageListAllocCell(l));
    EXPECT_EQ(6u, FrImageListAllocCell(l));
    HandleClose(l);
}

TEST_F(FrModelTest, ASecondPlaneRebuildsThePageMaterial) {
    const u32 cell[2] = {32, 32}, tex[2] = {64, 64};
    HFrameImageList l = FrImageListLoad(IMG_FORMAT_ARGB_8888, 1, 0, cell, tex, kName, 4);
    float extent[2], origin[2];
    HGrMaterial first = FrImageListGetCellUv(l, 1, extent, origin);
    // Cell 1 is the second column of the first row: 32.5 / 64 = 0.5078125 and 0.5 / 64 =
    // 0.0078125.
    EXPECT_FLOAT_EQ(0.5078125f, origin[0]);
    EXPECT_FLOAT_EQ(0.0078125f, origin[1]);
    EXPECT_FLOAT_EQ(31.0f / 64, extent[0]);
    HGrMaterial again = FrImageListGetCellUv(l, 1, extent, origin);
    // Each query returns a handle of its own, so the objects behind the handles are compared, not
    // the handles.
    EXPECT_EQ(HandleGetObject(first, GR_KEY_MATERIAL), HandleGetObject(again, GR_KEY_MATERIAL));
    FrImageListAddPlane(l, IMG_FORMAT_ARGB_8888, 2, 0);
    // A plane number can be added once only.
    EXPECT_ED_ASSERT_IN(FrImageListAddPlane(l, IMG_FORMAT_ARGB_8888, 2, 0), "FrImageList");
    std::vector<u32> pixels(32 * 32, 0xFFFFFFFFu);
    HGrTexture src = FrPixelTexture(pixels.data(), 32, 32, 0);
    const u32 at[2] = {0, 0};
    // The last argument chooses the plane; this one writes into the plane just added.
    FrImageListSetCell(l, 1, src, at, 0, 2);
    HGrMaterial both = FrImageListGetCellUv(l, 1, extent, origin);
    // first is still open here, so the old object is alive and the new one cannot have taken its
    // address.
    EXPECT_NE(HandleGetObject(first, GR_KEY_MATERIAL), HandleGetObject(both, GR_KEY_MATERIAL));
    // A cell drawn as a quad takes the list's coordinates.
    Draw([&](HFrame f) {
        const float rect[4] = {0, 0, 32, 32};
        FrAddImageListQuad(f, rect, l, 1, 6, nullptr);
    });
    std::vector<float> v = Vertices(Only());
    EXPECT_FLOAT_EQ(0.5078125f, v[3]);
    // The lower-left vertex shows the cell's bottom row, so v is the origin plus the whole extent,
    // 0.5 in all.
    EXPECT_FLOAT_EQ(0.0078125f + 31.0f / 64, v[4]);
    for (Handle h : {first, again, both}) HandleClose(h);
    HandleClose(l);
    // A cell on its own texture: both planes written into a created list.
    const u32 small[2] = {20, 20};
    // A cell of 20 gets a page of 32, so the extent checked below is 19 / 32.
    HFrameImageList c = FrImageListCreate(IMG_FORMAT_ARGB_8888, 1, 0, small, 1);
    FrImageListAddPlane(c, IMG_FORMAT_ARGB_8888, 2, 0);
    u32 n = FrImageListAllocCell(c);
    FrImageListSetCell(c, n, src, at, 0, 0);
    FrImageListSetCell(c, n, src, at, 0, 2);
    // Gives the cell as a plain texture instead of a material; this handle too is the caller's to
    // close.
    HGrTexture alone = FrImageListGetCellTexture(c, n, extent, origin);
    EXPECT_NE(nullptr, alone);
    EXPECT_FLOAT_EQ(19.0f / 32, extent[0]);
    EXPECT_FLOAT_EQ(0.5f / 32, origin[0]);
    HandleClose(alone);
    HandleClose(src);
    HandleClose(c);
}

// The first bytes of level 0 of the model's texture.
std::vector<u8> SolidBlock(HGrModel m, size_t n) {
    CIGrMaterial* mat = IGrModelFromHandle(m)->parts.data[0].material;
    auto* data = (CIGrTexture2dData*)mat->textureSet->textures.data[0]->data;
    // Starts as null pointers, so a level that is not filled in yields an empty vector and a
    // failed comparison, not a read through a stray pointer.
    void* levels[IMG_MAX_LEVELS] = {};
    data->LevelTable(levels);
    const u8* p = (const u8*)levels[0];
    return p ? std::vector<u8>(p, p + n) : std::vector<u8>{};
}

std::vector<u8> ExpectedBlock(u8 grey, u8 alpha) {
    const u8 colour[4] = {grey, grey, grey, alpha};
    u8 block[16] = {};
    // A DXT1 block takes 8 bytes and the block formats with separate alpha 16. The returned length
    // also tells the caller how many bytes to read from the model.
    size_t n = GrBuildColorBlock(colour, block) == IMG_FORMAT_DXT1 ? 8 : 16;
    return std::vector<u8>(block, block + n);
}

TEST_F(FrModelTest, SolidBaseProcedurePaintsEachLayerInItsStockColour) {
    // Made before the hook is set, so its class keeps its usual base; it is the frame that must
    // stay unpainted.
    HFrame f = Place(root_, 10, 20, 100, 50, 0);
    // A class on the stock base procedure: its frames' backgrounds come from the base.
    g_hook = [](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        // Names the solid procedure as base for the frame created while this hook is installed,
        // and writes no other field.
        if (r->message == FR_MSG_CLASS_QUERY) *((FrClassInfo*)in)->base = FrSolidProc;
        return -1;
    };
    HFrame solid = Place(root_, 10, 20, 100, 50, 0);
    g_hook = nullptr;
    ASSERT_TRUE(FrHasProc(solid, FrSolidProc));
    EXPECT_FALSE(FrHasProc(f, FrSolidProc));
    struct Case {
        u32 layer;
        u8 grey, alpha;
    };
    // Layer, grey level and alpha: 1 to 3 are opaque, 8 and 9 are black at alpha 32.
    const Case cases[] = {{1, 32, 255}, {2, 128, 255}, {3, 255, 255}, {8, 0, 32}, {9, 0, 32}};
    std::vector<HGrModel> handed;
    g_onDraw = [&](HFrame frame, const FrDrawRecord* rec) {
        // Passes over the other frames and over requests for single layers, so the cases are sent
        // from the full drawing of this frame.
        if (frame != solid || rec->layers != 0xFFFFFFFFu) return;
        for (const Case& c : cases) {
            const float rect[4] = {5, 6, 25, 16};
            HGrModel out = nullptr;
            FrSendDrawText(frame, 1, 0, rect, c.layer, &out);
            handed.push_back(out);
        }
        const float rect[4] = {0, 0, 1, 1};
        // Layer 10 has no stock colour and is refused.
        EXPECT_ED_ASSERT_IN(FrSendDrawText(frame, 1, 0, rect, 10, nullptr), "FrModel");
    };
    Pass();
    g_onDraw = nullptr;
    EXPECT_TRUE(Layer(f, 0).empty()) << "the framework paints nothing by itself";
    // Layer 0: the frame's own rectangle, opaque black, texture coordinates 0 to 1.
    ASSERT_EQ(1u, Layer(solid, 0).size());
    HGrModel back = Layer(solid, 0)[0];
    std::vector<u8> black = ExpectedBlock(0, 255);
    EXPECT_EQ(black, SolidBlock(back, black.size()));
    std::vector<float> v = Vertices(back);
    ASSERT_EQ(20u, v.size());
    // Start values beyond those expected in the quad, so the first vertex replaces them all.
    // Taking the smallest and largest makes the check independent of the vertex order.
    float lo[2] = {1e9f, 1e9f}, hi[2] = {-1e9f, -1e9f}, uvLo[2] = {1e9f, 1e9f}, uvHi[2] = {-1e9f, -1e9f};
    for (size_t i = 0; i < v.size(); i += 5)
        for (int k = 0; k < 2; k++) {
            lo[k] = std::min(lo[k], v[i + k]);
            hi[k] = std::max(hi[k], v[i + k]);
            uvLo[k] = std::min(uvLo[k], v[i + 3 + k]);
            uvHi[k] = std::max(uvHi[k], v[i + 3 + k]);
        }
    EXPECT_FLOAT_EQ(100, hi[0] - lo[0]);
    EXPECT_FLOAT_EQ(50, hi[1] - lo[1]);
    EXPECT_FLOAT_EQ(0, uvLo[0] + uvLo[1]);
    // u and v both reach 1, hence the sum of 2. There is no half-texel inset here, and with a
    // single colour none is needed.
    EXPECT_FLOAT_EQ(2, uvHi[0] + uvHi[1]);
    // Other layers: the caller gets the model, which is also on the layer.
    ASSERT_EQ(std::size(cases), handed.size());
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        ASSERT_EQ(1u, Layer(solid, c.layer).size()) << c.layer;
        // Two handles to one object: the model handed to the caller is not a copy of the one being
        // drawn.
        EXPECT_EQ(Obj(handed[i]), Obj(Layer(solid, c.layer)[0])) << c.layer;
        std::vector<u8> want = ExpectedBlock(c.grey, c.alpha);
        EXPECT_EQ(want, SolidBlock(handed[i], want.size())) << c.layer;
        // Each model handed out by the draw call came with a handle that the caller has to close.
        HandleClose(handed[i]);
    }
    // Any other message goes on to the default procedure.
    EXPECT_EQ(0u, FrSendMsg(solid, FR_MSG_FIRST_REQUEST, nullptr, nullptr));
}

}  // namespace
