// Impostors without the device capability: nothing is enabled and the quad never stands in;
// the view sizes, the facing octants that share entries, and the fade steps.
#include <gtest/gtest.h>

#include <math.h>

#include <memory>
#include <string>
#include <vector>

#include "Gr/GrDev.h"
#include "Gr/GrModel.h"
#include "Gr/GrTestBackEnd.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestDevice.h"
#include "Mdl/MdlTestModel.h"

namespace {

struct Records {
    ModelGeometry* g;
    ModelAnimation* a;
    Records(const wchar* name, f32 radius, f32 top, f32 bottom) {
        g = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, name);
        a = (ModelAnimation*)ModelFileCacheInsert(MDL_KIND_ANIMATION, name);
        a->extents[0][0] = radius, a->extents[0][1] = top, a->extents[0][2] = bottom;
        a->impostorDistance = 3000;
    }
    ~Records() {
        ModelFileCacheRelease(g, 1);
        ModelFileCacheRelease(a, 1);
    }
};

const f32 kImpostorOrigin[3] = {0, 0, 0};
const i32 kFade = 150000;
const f32 kUp[3] = {0, 0, -1};

TEST(MdlImpostor, ViewSizesFromTheExtent) {
    struct Case {
        f32 r, t, b;
        u32 w, h;
    };
    const Case cases[] = {{50, 80, 0, 64, 64}, {100, 30, 0, 64, 32}, {10, 100, 0, 32, 64}, {36, 72, 0, 32, 32}};
    for (const Case& c : cases) {
        Records rec(u"size.mdl", c.r, c.t, c.b);
        const f32 forward[3] = {0, 1, 0};
        u32 id = ModelImpostorRegister(rec.g, rec.a, kImpostorOrigin, forward, kUp, 8, 0);
        u32 size[2];
        ModelImpostorViewSize(id, size);
        EXPECT_EQ(c.w, size[0]) << c.r << " " << c.t;
        EXPECT_EQ(c.h, size[1]) << c.r << " " << c.t;
        EXPECT_NE(nullptr, ModelImpostorGetQuad(id));
        EXPECT_EQ(1u, ModelImpostorUnregister(id));
    }
    EXPECT_EQ(0u, ModelImpostorUnregister(0));
}

TEST(MdlImpostor, ExtentsOutOfReasonGiveAPointQuad) {
    // Extents and the distance come from downloaded files; the graphics core refuses bounds
    // that are no numbers.
    for (f32 bad : {NAN, INFINITY, 1e30f}) {
        Records rec(u"bad.mdl", bad, 72, 0);
        const f32 forward[3] = {0, 1, 0};
        u32 id = ModelImpostorRegister(rec.g, rec.a, kImpostorOrigin, forward, kUp, 8, 0);
        EXPECT_NE(nullptr, ModelImpostorGetQuad(id));
        ModelImpostorUnregister(id);
    }
}

TEST(MdlImpostor, OctantsShareEntries) {
    Records rec(u"octant.mdl", 36, 72, 0);
    const f32 north[3] = {0, 1, 0}, south[3] = {0, -1, 0}, southish[3] = {0.3f, -1, 0};
    u32 a = ModelImpostorRegister(rec.g, rec.a, kImpostorOrigin, north, kUp, 8, 0);
    u32 b = ModelImpostorRegister(rec.g, rec.a, kImpostorOrigin, south, kUp, 8, 0);
    u32 large = ModelImpostorRegister(rec.g, rec.a, kImpostorOrigin, south, kUp, 8, 0x40);
    EXPECT_NE(ModelImpostorEntryOf(a), ModelImpostorEntryOf(b));
    EXPECT_NE(ModelImpostorEntryOf(b), ModelImpostorEntryOf(large));
    ModelImpostorPlace(a, kImpostorOrigin, southish, kUp);
    EXPECT_EQ(ModelImpostorEntryOf(a), ModelImpostorEntryOf(b));
    for (u32 id : {a, b, large}) ModelImpostorUnregister(id);
}

TEST(MdlImpostor, OffWithoutTheCapability) {
    ModelImpostorsInit();
    EXPECT_EQ(0u, ModelImpostorsEnabled());
    Records rec(u"fade.mdl", 36, 72, 0);
    const f32 forward[3] = {0, 1, 0};
    u32 id = ModelImpostorRegister(rec.g, rec.a, kImpostorOrigin, forward, kUp, 8, 0);
    EXPECT_EQ(-1, ModelImpostorGetFade(id));
    const f32 far[3] = {10000, 0, 0}, near[3] = {10, 0, 0};
    u32 used = 0;
    // No page has room: the model stays in full however far the viewer is.
    EXPECT_EQ(0u, ModelImpostorUpdate(id, far, 3000.0f * 3000.0f, 1000, 0, &used));
    EXPECT_EQ(1u, used);
    EXPECT_EQ(0, ModelImpostorGetFade(id));
    EXPECT_EQ(0u, ModelImpostorUpdate(id, near, 3000.0f * 3000.0f, 5000, 0x1, &used));
    u8 share = 0;
    EXPECT_EQ(0u, ModelImpostorSplitOpacity(id, &share, 200));
    EXPECT_EQ(200, share);
    ModelImpostorUnregister(id);
    ModelImpostorsShutdown();
}

TEST(MdlImpostor, FadesOverOneAndAHalfSeconds) {
    // A device that reports the capability of impostor pages.
    GrTestBackEnd backEnd(GR_BACKEND_DX9);
    HGrDevice device = MdlTestDevice(0x100000);
    ASSERT_NE(nullptr, device);
    ModelImpostorsInit();
    ASSERT_EQ(1u, ModelImpostorsEnabled());
    {
        Records rec(u"fade2.mdl", 36, 72, 0);
        const f32 forward[3] = {0, 1, 0};
        u32 id = ModelImpostorRegister(rec.g, rec.a, kImpostorOrigin, forward, kUp, 8, 0);
        const f32 far[3] = {10000, 0, 0};
        const f32 d2 = 3000.0f * 3000.0f;
        u32 used = 0;
        ModelImpostorUpdate(id, far, d2, 1000, 0, &used);
        EXPECT_EQ(kFade, ModelImpostorGetFade(id));  // far at the first step: faded in at once
        const f32 near[3] = {10, 0, 0};
        ModelImpostorUpdate(id, near, d2, 51000, 0, &used);
        EXPECT_EQ(100000, ModelImpostorGetFade(id));
        ModelImpostorUpdate(id, near, d2, 200000, 0, &used);
        EXPECT_EQ(0, ModelImpostorGetFade(id));
        // Moving away: the fade climbs by the elapsed units, the model's share falls to 0.
        ModelImpostorUpdate(id, far, d2, 260000, 0, &used);
        EXPECT_EQ(60000, ModelImpostorGetFade(id));
        u8 share = 0;
        EXPECT_EQ(0u, ModelImpostorSplitOpacity(id, &share, 255));
        EXPECT_EQ(255 - 102, share);
        ModelImpostorUpdate(id, far, d2, 260000 + 60000, 0x2, &used);  // flag 2: no change
        EXPECT_EQ(60000, ModelImpostorGetFade(id));
        ModelImpostorUpdate(id, far, d2, 500000, 0, &used);
        EXPECT_EQ(kFade, ModelImpostorGetFade(id));
        EXPECT_EQ(1u, ModelImpostorSplitOpacity(id, &share, 255));
        EXPECT_EQ(0, share);
        ModelImpostorUnregister(id);
    }
    ModelImpostorsShutdown();
    ModelFileCacheFlush();
    HandleClose(device);
}

}  // namespace

namespace {

// Full pages: the views used this frame are ranked; unused views past the number of regions
// give theirs up, and used views without one take the regions of the worst-ranked holders.
TEST(MdlImpostor, FullPagesRedistributeByUse) {
    GrTestBackEnd backEnd(GR_BACKEND_DX9);
    HGrDevice device = MdlTestDevice(0x100000);
    ASSERT_NE(nullptr, device);
    ModelImpostorsInit();
    {
        // 30 files of 8 views of 64 x 64; 14 pages hold 224 of the 240.
        std::vector<std::unique_ptr<Records>> files;
        std::vector<u32> ids;
        const f32 forward[3] = {0, 1, 0};
        for (u32 i = 0; i < 30; ++i) {
            std::u16string name = u"r" + std::u16string(1, (char16_t)(u'A' + i)) + u".mdl";
            files.push_back(std::make_unique<Records>(name.c_str(), 50, 80, 0));
            ids.push_back(ModelImpostorRegister(files.back()->g, files.back()->a, kImpostorOrigin, forward, kUp, 8, 0));
        }
        // Clocks after the model clock, as the frames that pass it give them.
        const i64 t0 = ModelGetClock();
        auto update = [&](u32 first, u32 end, i64 since) {
            i64 clock = t0 + since;
            u32 ready = 0;
            for (u32 i = first; i < end; ++i)
                for (u32 k = 0; k < 8; ++k) {
                    f32 angle = (f32)k * 0.785398f + 0.39f;
                    const f32 viewer[3] = {-10000 * cosf(angle), -10000 * sinf(angle), 0};
                    u32 used = 0;
                    ready += ModelImpostorUpdate(ids[i], viewer, 100, clock, 0, &used);
                }
            return ready;
        };
        EXPECT_EQ(224u, update(0, 30, 1000));
        EXPECT_EQ(224u, ModelImpostorRegionCount());
        // Files 28 and 29, without regions, are the only ones used now: the 16 worst-ranked
        // holders give theirs up, the others keep them.
        EXPECT_EQ(0u, update(28, 30, 100000));
        ModelImpostorsFrame(t0 + 100000);
        EXPECT_EQ(208u, ModelImpostorRegionCount());
        EXPECT_EQ(16u, update(28, 30, 160000));
        EXPECT_EQ(224u, ModelImpostorRegionCount());
        // Everything used, files 26 and 27 (now without regions) twice: they take the
        // regions of the worst-ranked holders, files 28 and 29.
        update(0, 30, 220000);
        update(26, 28, 220000);
        ModelImpostorsFrame(t0 + 220000);
        EXPECT_EQ(224u, ModelImpostorRegionCount());
        EXPECT_EQ(16u, update(26, 28, 230000));
        EXPECT_EQ(0u, update(28, 30, 230000));
        for (u32 id : ids) ModelImpostorUnregister(id);
    }
    ModelImpostorsShutdown();
    ModelFileCacheFlush();
    HandleClose(device);
}

}  // namespace

namespace {

// A model leaning sideways is drawn far away as its impostor quad, turned the way a bone with
// the same rotation turns: the quad's placement is the view's upright basis times the turn
// blended for the viewer's direction.
TEST(MdlImpostor, TheQuadLeansWithTheModel) {
    GrTestBackEnd backEnd(GR_BACKEND_DX9);
    HGrDevice device = MdlTestDevice(0x100000);
    ASSERT_NE(nullptr, device);
    ModelImpostorsInit();
    ModelIgnoreTextureLoading(true);
    {
        Archive archive("mdl_impostor.dat");
        TestAnim a;
        a.flags = 0x2;  // impostors allowed
        a.impostor = 3000;
        TestGeom g;
        g.geosets.resize(2);
        PutStream(0x40, MDL_STREAM_BLOATED, MakeModel(g, a));
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(0x40, name);
        HModel model = ModelCreate(name, kImpostorOrigin, 0, nullptr);
        ModelInstance* m = ModelFromHandle(model, "test", 0);
        ASSERT_TRUE(m->flags & MDL_INST_USE_IMPOSTOR);
        const f32 forward[3] = {0, 1, 0}, up[3] = {0.5f, 0, -0.8660254f};
        ModelSetPosition(model, kImpostorOrigin, forward, up);
        const f32 camera[3] = {0, -10000, 0};
        ModelViewChanged(camera, forward);
        ModelAdvanceClock(0.01f);
        Array<HGrModel> draw;
        ModelUpdate(model, &draw, 0.01f, 0);
        HGrModel quad = ModelImpostorGetQuad(m->impostor);
        ASSERT_EQ(1u, draw.count);
        ASSERT_EQ(quad, draw.data[0]);

        // The turn: e = up.x forward.y - up.y forward.x = 0.5, squared with its sign; with up
        // below the horizon turn A is the pair (e, -1) and turn B (0, -1), as (y, w) of a
        // quaternion. The viewer looks along +y (weight 1, turn A's y negated).
        f32 p = 0.25f, l = sqrtf(p * p + 1);
        const f32 y = -p / l, w = -1 / l;
        const f32 turn[3][3] = {{1 - 2 * y * y, 0, -2 * y * w}, {0, 1, 0}, {2 * y * w, 0, 1 - 2 * y * y}};
        // The upright basis of a camera looking along +y: R = (-1, 0).
        const f32 upright[3][3] = {{-1, 0, 0}, {0, -1, 0}, {0, 0, 1}};
        CIGrModel* q = IGrModelFromHandle(quad);
        const GrMatrix& t = q->transforms.slots.data[q->transforms.sourceMap.data[0]];
        for (u32 r = 0; r < 3; ++r)
            for (u32 c = 0; c < 3; ++c) {
                f32 want = 0;
                for (u32 k = 0; k < 3; ++k) want += upright[r][k] * turn[k][c];
                EXPECT_NEAR(want, t.m[r][c], 1e-4) << r << "," << c;
            }
        EXPECT_NEAR(0.4706f, t.m[0][2], 1e-4);  // the top leans towards +x with the model
        HandleClose(model);
    }
    ModelIgnoreTextureLoading(false);
    ModelImpostorsShutdown();
    ModelFileCacheFlush();
    HandleClose(device);
}

}  // namespace
