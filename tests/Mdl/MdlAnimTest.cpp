// Bone evaluation against an independent numpy reference, and the events a play fires.
#include <gtest/gtest.h>

#include <math.h>

#include <sstream>

#include "Gr/GrModel.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestPython.h"

namespace {

const f32 kAnimOrigin[3] = {0, 0, 0};

// Bones as the file stores them, evaluated in float64 at one time: key search with clamping,
// linear vectors, normalised linear quaternions on the short arc; each bone's matrix is its
// parent's (or the placement's) times [R | pivot + t] times S times T(-pivot).
const char* kReference = R"PY(
import json, sys
import numpy as np
d = json.loads(sys.argv[1])
t = d["time"]
def sample(keys, width, default):
    if not keys:
        return None
    times = np.array([k[0] for k in keys], dtype=np.float64)
    vals = np.array([k[1] for k in keys], dtype=np.float64)
    if len(keys) == 1:
        return vals[0]
    if t <= times[0]:
        s, f = 0, 0.0
    elif t >= times[-1]:
        s, f = len(keys) - 2, 1.0
    else:
        s = int(np.searchsorted(times, t, side="right")) - 1
        f = (t - times[s]) / (times[s + 1] - times[s])
    a, b = vals[s], vals[s + 1]
    if width == 4:
        if np.dot(a, b) < 0:
            b = -b
        q = (1 - f) * a + f * b
        return q / np.linalg.norm(q)
    return a + f * (b - a)
def rows(q, tr):
    x, y, z, w = q
    m = np.eye(4)
    m[0, :3] = [1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w)]
    m[1, :3] = [2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w)]
    m[2, :3] = [2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y)]
    m[:3, 3] = tr
    return m
def translate(v):
    m = np.eye(4)
    m[:3, 3] = v
    return m
world = translate(d["position"])
stack = [world]
out = []
for b in d["bones"]:
    for _ in range(b["climb"]):
        stack.pop()
    top = stack[-1].copy()
    pivot = np.array(b["pivot"], dtype=np.float64)
    tr = sample(b["t"], 3, None)
    q = sample(b["r"], 4, None)
    sc = sample(b["s"], 3, None)
    t3 = pivot + (tr if tr is not None else 0)
    top = top @ (rows(q, t3) if q is not None else translate(t3))
    if sc is not None:
        top = top @ np.diag([sc[0], sc[1], sc[2], 1.0])
    top = top @ translate(-pivot)
    stack.append(top)
    out.append(top[:3, :].flatten())
print(" ".join("%.9g" % v for m in out for v in m))
)PY";

// The default precision of six digits is enough for the small whole numbers used as vector keys
// here.
std::string KeysJson(const std::vector<std::pair<i32, std::array<f32, 3>>>& k) {
    std::ostringstream s;
    s << "[";
    for (size_t i = 0; i < k.size(); ++i)
        s << (i ? "," : "") << "[" << k[i].first << ",[" << k[i].second[0] << "," << k[i].second[1] << ","
          << k[i].second[2] << "]]";
    s << "]";
    return s.str();
}

// Nine significant digits bring an f32 back exactly; components such as 0.70710678 would lose
// digits at the default precision.
std::string KeysJson(const std::vector<std::pair<i32, std::array<f32, 4>>>& k) {
    std::ostringstream s;
    s.precision(9);
    s << "[";
    for (size_t i = 0; i < k.size(); ++i)
        s << (i ? "," : "") << "[" << k[i].first << ",[" << k[i].second[0] << "," << k[i].second[1] << ","
          << k[i].second[2] << "," << k[i].second[3] << "]]";
    s << "]";
    return s.str();
}

// TearDown runs before the fixture's members are destroyed, so the file cache is flushed while the
// archive still exists.
struct MdlAnimTest : ::testing::Test {
    Archive archive{"mdl_anim.dat"};
    void TearDown() override { ModelFileCacheFlush(); }
};

// Three bones cover the cases: a root with translation and rotation, a child with rotation and
// scale, and a sibling that goes back up the hierarchy. Non-zero pivots and a placement away from
// the origin make a wrong order of the matrix factors show.
TEST_F(MdlAnimTest, BonesMatchTheNumpyReference) {
    TestAnim a;
    a.seqs = {{1, 0, 200000}};
    TestBoneKeys root;
    root.pivot[0] = 1, root.pivot[1] = 2, root.pivot[2] = 3;
    root.translation = {{0, {0, 0, 0}}, {100000, {10, -4, 2}}, {150000, {12, 0, 0}}};
    root.rotation = {{0, {0, 0, 0, 1}}, {100000, {0, 0, 0.70710678f, 0.70710678f}}};
    TestBoneKeys child;
    child.pivot[2] = 5;
    // The second key is the first one negated, which is the same rotation. Their dot product is
    // -1, so the blend must flip one of them; a plain blend would shrink towards zero halfway.
    child.rotation = {{20000, {0.5f, 0.5f, 0.5f, 0.5f}}, {90000, {-0.5f, -0.5f, -0.5f, -0.5f}},
                      {130000, {0, 0.6f, 0, 0.8f}}};
    child.scale = {{0, {1, 1, 1}}, {200000, {2, 3, 4}}};
    TestBoneKeys sibling;  // one level up: the root's second child
    // The low byte of the flags says how many matrices to pop before the bone is placed. One pop
    // drops the child's, so the root's is on top again.
    sibling.flags = 1;
    sibling.pivot[0] = -2;
    // A single key holds at every time.
    sibling.translation = {{0, {0, 0, 7}}};
    a.bones = {root, child, sibling};
    TestGeom g;
    TestGeoset gs;
    gs.groups = {3};
    // The palette names the three bones, and the draw model is expected to have a transform for
    // each of them.
    gs.palette = {0, 1, 2};
    g.geosets.push_back(gs);
    PutStream(1, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(1, name);
    const f32 position[3] = {10, 20, 30};
    HModel model = ModelCreate(name, position, 0, nullptr);
    ASSERT_TRUE(ModelIsValid(model));
    Array<HGrModel> draw;
    // The steps add up: the bones are compared at about 37000 and then 70000 units, both between
    // the child's two opposite quaternions.
    for (f32 step : {0.37f, 0.33f}) {
        ModelUpdate(model, &draw, step, 0);
        ModelInstance* m = ModelFromHandle(model, "t", 0);
        std::ostringstream json;
        json.precision(9);
        // The time is read back from the play instead of computed from the step, so the reference
        // uses the very time the model was evaluated at, rounding included.
        json << "{\"time\":" << m->primary.time << ",\"position\":[10,20,30],\"bones\":[";
        for (size_t i = 0; i < a.bones.size(); ++i) {
            const TestBoneKeys& b = a.bones[i];
            json << (i ? "," : "") << "{\"climb\":" << (b.flags & 0xFF) << ",\"pivot\":[" << b.pivot[0] << ","
                 << b.pivot[1] << "," << b.pivot[2] << "],\"t\":" << KeysJson(b.translation)
                 << ",\"r\":" << KeysJson(b.rotation) << ",\"s\":" << KeysJson(b.scale) << "}";
        }
        json << "]}";
        bool ok = false;
        std::string out = dmtest::RunPython(kReference, {json.str()}, &ok);
        ASSERT_TRUE(ok) << out;
        std::istringstream values(out);
        CIGrModel* gm = IGrModelFromHandle(ModelGetGrModel(model));
        ASSERT_EQ(3u, gm->transforms.sourceMap.count);
        for (u32 bone = 0; bone < 3; ++bone) {
            // The slots need not be in bone order; sourceMap gives the slot of a bone.
            const GrMatrix* slot = gm->transforms.slots.At(*gm->transforms.sourceMap.At(bone));
            for (u32 r = 0; r < 3; ++r)
                for (u32 c = 0; c < 4; ++c) {
                    // The reference prints the 3x4 matrices row by row in bone order, so these
                    // loops must read in the same order.
                    double expected = 0;
                    values >> expected;
                    // The tolerance grows with the value: 2e-4 near 0, about 0.006 at 30.
                    EXPECT_NEAR(expected, slot->m[r][c], 2e-4 * (1 + fabs(expected)))
                        << "time " << m->primary.time << " bone " << bone << " [" << r << "][" << c << "]";
                }
        }
    }
    HandleClose(model);
}

TEST_F(MdlAnimTest, EventsFireInTheHalfOpenSpan) {
    TestAnim a;
    a.seqs = {{1, 100000, 200000}};
    // Event times count from the start of the sequence, so 50000 fires at 100000 + 50000 = 150000.
    a.sounds = {{0, 0, 0}, {0, 50000, 0}};
    TestGeom g;
    g.geosets.push_back({});
    PutStream(2, MDL_STREAM_BLOATED, MakeModel(g, a, {u"hit.wav"}));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(2, name);
    HModel model = ModelCreateAt(name, kAnimOrigin);
    ModelInstance* m = ModelFromHandle(model, "t", 0);
    // A copy of the play is advanced and the model's own stays put. The sounds still gather on m
    // and are not cleared between steps, so the counts below are running totals.
    ModelPlay play = m->primary;
    EXPECT_EQ(100000, play.time);
    // [100000, 140000) holds the event at the start only; [140000, 150000) holds none.
    ModelAdvancePlay(m, &play, 40000);
    EXPECT_EQ(1u, m->eventSounds.size());
    ModelAdvancePlay(m, &play, 10000);
    EXPECT_EQ(1u, m->eventSounds.size());
    // The play stands at exactly 150000, which the previous span left out as its end. One more
    // unit takes in [150000, 150001) and with it the second event.
    ModelAdvancePlay(m, &play, 1);
    EXPECT_EQ(2u, m->eventSounds.size());
    // Through the loop point: [150001, 200000) and then [100000, 120001) from the start.
    ModelAdvancePlay(m, &play, 70000);
    EXPECT_EQ(120001, play.time);
    EXPECT_EQ(3u, m->eventSounds.size());
    HandleClose(model);
}

TEST_F(MdlAnimTest, TextureTransformsAndPartColoursFollowThePlay) {
    TestAnim a;
    a.texAnims = {{0, {{0, {0, 0, 0}}, {100000, {1, 2, 0}}}}};
    // The 7 is the number that materialValue below uses to pick this track.
    a.colours = {{7, {{0, {255, 0, 0, 255}}, {100000, {0, 0, 255, 255}}}}};
    TestGeom g;
    g.geosets.push_back({});
    g.materialFlags = 0x10;  // the colour follows the play
    g.materialValue = 7;
    PutStream(3, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(3, name);
    HModel model = ModelCreateAt(name, kAnimOrigin);
    Array<HGrModel> draw;
    ModelUpdate(model, &draw, 0.5f, 0);
    CIGrModel* gm = IGrModelFromHandle(ModelGetGrModel(model));
    ASSERT_GE(gm->texTransforms.count, 1u);
    const GrMatrix& t = gm->texTransforms.data[0];
    // Half a second is halfway between the keys, a translation of (0.5, 1). The matrix holds each
    // component less 0.5, hence 0 and 0.5.
    EXPECT_NEAR(0.0f, t.m[0][3], 1e-5);
    EXPECT_NEAR(0.5f, t.m[1][3], 1e-5);
    // Red and blue are both 127.5 halfway and are cut to 0x7F. Alpha is the top byte, then red,
    // green and blue.
    EXPECT_EQ(0xFF7F007Fu, gm->parts.data[0].colour);
    HandleClose(model);
}

// A downloaded colour track without keys leaves its part the model's own colour (parameter
// record 3: 0.4, 0.4, 0.5).
TEST_F(MdlAnimTest, AColourTrackWithoutKeysLeavesThePartColour) {
    TestAnim a;
    // The track exists and the material refers to it, but it has no keys to sample.
    a.colours = {{7, {}}};
    TestGeom g;
    g.geosets.push_back({});
    g.materialValue = 7;
    PutStream(7, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(7, name);
    HModel model = ModelCreateAt(name, kAnimOrigin);
    ASSERT_TRUE(ModelIsValid(model));
    Array<HGrModel> draw;
    ModelUpdate(model, &draw, 0.5f, 0);
    // The colour must also survive a second update.
    ModelUpdate(model, &draw, 0.5f, 0);
    // 0.4 * 255 = 102 = 0x66, and 0.5 * 255 = 127.5 is cut to 0x7F.
    EXPECT_EQ(0xFF66667Fu, IGrModelFromHandle(ModelGetGrModel(model))->parts.data[0].colour);
    HandleClose(model);
}

// Tracks on the model clock (texture scrolling, part colours) keep moving after 2^31 units,
// 5.96 hours of play.
TEST_F(MdlAnimTest, ClockDrivenTracksKeepMovingAfterSixHours) {
    TestAnim a;
    a.texAnims = {{0x8000000, {{0, {0, 0, 0}}, {100000, {1, 2, 0}}}}};
    a.colours = {{7, {{0, {255, 0, 0, 255}}, {100000, {0, 0, 255, 255}}}}};
    TestGeom g;
    g.geosets.push_back({});
    g.materialValue = 7;  // the colour track, on the model clock
    PutStream(6, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(6, name);
    HModel model = ModelCreateAt(name, kAnimOrigin);
    CIGrModel* gm = IGrModelFromHandle(ModelGetGrModel(model));
    // Held in 64 bits, as 2^31 does not fit an i32.
    const i64 limit = 0x80000000ll;
    // The clock belongs to no single model, so tests run earlier may have moved it; the jump
    // covers just what remains up to one second before the limit. It is given in f32 seconds,
    // where neighbouring values near 21474 lie almost 200 units apart, so the landing is
    // approximate and is checked next.
    if (ModelGetClock() < limit - 100000) ModelAdvanceClock((f32)(limit - 100000 - ModelGetClock()) * 0.00001f);
    ASSERT_LT(ModelGetClock(), limit);
    Array<HGrModel> draw;
    // Twelve quarter seconds make 300000 units, so the run starts below the limit and ends well
    // beyond it.
    for (int step = 0; step < 12; ++step) {
        ModelAdvanceClock(0.25f);
        // With a step of 0 the play stands still, and any movement comes from the clock.
        ModelUpdate(model, &draw, 0, 0);
        i64 clock = ModelGetClock();
        // Both tracks repeat every 100000 units. Clock 2147508648 leaves 8648, so f is 0.08648 and
        // the first translation is expected at -0.41352.
        f32 f = (f32)(clock % 100000) * 0.00001f;
        ASSERT_GE(gm->texTransforms.count, 1u);
        EXPECT_NEAR(f - 0.5f, gm->texTransforms.data[0].m[0][3], 1e-3) << clock;
        EXPECT_NEAR(2 * f - 0.5f, gm->texTransforms.data[0].m[1][3], 1e-3) << clock;
        u32 colour = gm->parts.data[0].colour;
        // Cutting to a byte loses up to 1; the extra 0.01 allows for float error.
        EXPECT_NEAR(255 * (1 - f), (f32)((colour >> 16) & 0xFF), 1.01f) << clock;
        EXPECT_NEAR(255 * f, (f32)(colour & 0xFF), 1.01f) << clock;
    }
    EXPECT_GT(ModelGetClock(), limit);
    HandleClose(model);
}

TEST_F(MdlAnimTest, LinkPositionsFollowTheirBone) {
    TestAnim a;
    TestBoneKeys bone;
    // The count sits in the second byte; the low byte stays 0, so the bone pops nothing.
    bone.flags = 2 << 8;  // two link locations hang on this bone
    bone.translation = {{0, {0, 0, 0}}, {100000, {0, 0, 100}}};
    a.bones = {bone};
    // The first link is the one the camera point below is placed by, the second the one looked up
    // as 0x20.
    a.links = {{0x64B0B3FA, {1, 0, 0}}, {0x20, {0, 2, 0}}};
    a.extents = {{0, 10, 72, 0}, {1, 5, 5, 5}, {2, 33, 0, 0}};
    TestGeom g;
    g.geosets.push_back({});
    PutStream(5, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(5, name);
    const f32 position[3] = {100, 0, 0};
    HModel model = ModelCreateAt(name, position);
    Array<GrVec3> points;
    ModelGetLinkPositions(model, 0x20, &points, nullptr);
    ASSERT_EQ(1u, points.count);
    EXPECT_FLOAT_EQ(100, points.data[0].x);  // before any evaluation: the model's position
    Array<HGrModel> draw;
    ModelUpdate(model, &draw, 0.5f, 0);
    // Emptied so that the count checked below comes from this call alone.
    points.count = 0;
    ModelGetLinkPositions(model, 0x20, &points, nullptr);
    ASSERT_EQ(1u, points.count);
    // At 50000 units the bone has moved 50 along z. Added to the model's x of 100 and the link's
    // own y of 2, that gives (100, 2, 50).
    EXPECT_NEAR(100, points.data[0].x, 1e-4);
    EXPECT_NEAR(2, points.data[0].y, 1e-4);
    EXPECT_NEAR(50, points.data[0].z, 1e-3);
    f32 camera[3], value = 0;
    ASSERT_TRUE(ModelGetCameraPoint(model, 2, camera, &value));
    // The model's x of 100 plus the 1 of the first link.
    EXPECT_NEAR(101, camera[0], 1e-4);
    EXPECT_FLOAT_EQ(33, value);
    // An extent numbered 1 exists in the model as well, yet no camera point is given for it.
    EXPECT_FALSE(ModelGetCameraPoint(model, 1, camera, &value));
    HandleClose(model);
}

// A track is a list of times at which visibility flips, starting hidden: the key at index 0 leaves
// the link hidden and the one at index 1 shows it.
TEST_F(MdlAnimTest, VisibilityTracksShowFromTheirOddKey) {
    TestAnim a;
    a.links = {{0x10, {0, 0, 0}}};
    a.visibility = {{10000, 30000}};
    TestGeom g;
    g.geosets.push_back({});
    g.visLists = {{{3, 0}}};
    PutStream(4, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(4, name);
    HModel model = ModelCreateAt(name, kAnimOrigin);
    ModelInstance* m = ModelFromHandle(model, "t", 0);
    // 29999 and 30000 lie on either side of the second key, which itself already counts as shown.
    // 29999 comes last, after shown times, so the state has to follow from the time and not from
    // the previous update.
    struct {
        i32 time;
        u32 shown;
    } cases[] = {{5000, 0}, {20000, 0}, {30000, 1}, {90000, 1}, {29999, 0}};
    for (auto& c : cases) {
        // The time is set directly, without advancing the play, so no events or bone evaluation
        // are involved.
        m->primary.time = c.time;
        ModelUpdateVisibility(m);
        EXPECT_EQ(c.shown, m->linkStates[0].shown) << c.time;
    }
    HandleClose(model);
}

}  // namespace
