// Props as the map loads and bloats them: packed records decoded into placed props, the expanded
// chunk read with its ids, textures and path tables, the data refused, the collision build over
// the props' models, variants shared between props, and the fade of a prop in the way.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <functional>
#include <map>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/Props.h"
#include "Mdl/MdlBloat.h"
#include "Support/TestLog.h"

namespace {

using MapFile::Bytes;
using MapFile::PropRecord;
using MapFile::PropSource;
using MapFile::PropsSection;

const float kRect[4] = {-6144, -3072, 6144, 3072};

// A dependency list of packed names: each name and its terminator, then an empty name.
std::u16string Names(const std::vector<std::u16string>& names) {
    std::u16string list;
    for (const auto& n : names) {
        list += n;
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

Props* Import(const Bytes& b, const std::u16string& names, bool keep = false) {
    return PropsImport(kRect, (u32)b.size(), b.data(), names.c_str(), keep);
}

struct PropsPtr {
    Props* p;
    explicit PropsPtr(Props* props) : p(props) {}
    ~PropsPtr() {
        if (p) PropsDestroy(p);
    }
};

float F32At(const Bytes& b, size_t at) {
    float f;
    memcpy(&f, b.data() + at, 4);
    return f;
}

TEST(Props, PackedRecordsDecodeToOrientationAndScale) {
    const double step = 6.283185307179586 / 256;
    struct Case {
        u8 a, b, c, scale;
        Vec3 up, forward;
        float s;
    } cases[] = {
        {0, 0, 0, 128, {0, 0, -1}, {0, 1, 0}, 1.00390625f},
        {0, 0, 0, 0, {0, 0, -1}, {0, 1, 0}, 0.0078125f},
        {0, 0, 0, 255, {0, 0, -1}, {0, 1, 0}, 1.992218017578125f},
        // A quarter turn of a tips the up vector onto -y and the forward onto -z.
        {64, 0, 0, 128, {0, -1, 0}, {0, 0, -1}, 1.00390625f},
        // A quarter turn of c turns the forward vector onto +x.
        {0, 0, 64, 128, {0, 0, -1}, {1, 0, 0}, 1.00390625f},
        // b turns both about the vertical axis.
        {0, 64, 0, 128, {-1, 0, 0}, {0, 1, 0}, 1.00390625f},
        {0,
         32,
         64,
         128,
         {(float)-sin(32 * step), 0, (float)-cos(32 * step)},
         {(float)cos(32 * step), 0, (float)-sin(32 * step)},
         1.00390625f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "angles " << (int)c.a << "," << (int)c.b << "," << (int)c.c);
        PropSourceRecord s = {};
        s.name = 3;
        s.position = {100.5f, 200.25f, -7};
        s.angles[0] = c.a;
        s.angles[1] = c.b;
        s.angles[2] = c.c;
        s.scale = c.scale;
        s.flags = 0x21;
        s.outline = 4;
        PropFileRecord r = PropsDecodeSource(s);
        EXPECT_EQ(c.s, r.scale);
        EXPECT_NEAR(c.up.x, r.up.x, 1e-6f);
        EXPECT_NEAR(c.up.y, r.up.y, 1e-6f);
        EXPECT_NEAR(c.up.z, r.up.z, 1e-6f);
        EXPECT_NEAR(c.forward.x, r.forward.x, 1e-6f);
        EXPECT_NEAR(c.forward.y, r.forward.y, 1e-6f);
        EXPECT_NEAR(c.forward.z, r.forward.z, 1e-6f);
        EXPECT_EQ(3, r.name);
        EXPECT_EQ(100.5f, r.position.x);
        EXPECT_EQ(-7.0f, r.position.z);
        EXPECT_EQ(0x21, r.flags);
        EXPECT_EQ(4, r.outline);
        EXPECT_EQ(0.0f, r.radius);
    }
}

// Three props over two model names (one spelt in two cases), ids, a texture and path tables.
PropsSection ThreeProps() {
    PropsSection s;
    PropRecord tree;
    tree.name = 0;
    tree.position[0] = 100;
    tree.position[1] = 200;
    tree.outline = {{95.5f, 207.25f}, {110, 190}};
    PropRecord door;
    door.name = 1;
    door.position[0] = -500;
    door.flags = PROP_KEEP_FLAGS;
    PropRecord banner;
    banner.name = 2;
    banner.flags = PROP_ALWAYS;
    banner.scale = 2;
    s.props = {tree, door, banner};
    s.shapes = {{1, 2, 3, 0, 2, 0, 0}, {4, 5, 6, 1, 4, 1, 0}};
    s.owners = {0, 1};
    s.walls = {{1, 2}, {3, 4}};
    s.ids = {{7, 0}, {9, 1}};
    s.textures = {{2, 1}};
    return s;
}
const std::u16string kNames = Names({u"props\\tree.mdl", u"props\\door.mdl", u"PROPS\\TREE.MDL"});

TEST(Props, TheExpandedChunkPlacesPropsWithIdsOutlinesAndTextures) {
    for (u32 version : {17u, 18u}) {
        SCOPED_TRACE(version);
        PropsSection s = ThreeProps();
        s.version = version;
        PropsPtr props(Import(s.Write(), kNames));
        ASSERT_NE(nullptr, props.p);
        ASSERT_EQ(3u, PropsGetCount(props.p));
        EXPECT_EQ(0, PropsFindById(props.p, 7));
        EXPECT_EQ(1, PropsFindById(props.p, 9));
        EXPECT_EQ(-1, PropsFindById(props.p, 8));
        // An id marks its prop unless the prop keeps its flags.
        EXPECT_EQ((u32)PROP_HAS_ID, props.p->props[0]->flags);
        EXPECT_EQ((u32)PROP_KEEP_FLAGS, props.p->props[1]->flags);
        EXPECT_EQ(9u, props.p->props[1]->id);
        EXPECT_EQ(0xFFFFFFFFu, props.p->props[2]->id);
        // The outline points and the texture name.
        ASSERT_EQ(2u, props.p->props[0]->outlineCount);
        const Vec2& first = props.p->outlines[props.p->props[0]->outlineFirst];
        EXPECT_EQ(95.5f, first.x);
        EXPECT_EQ(207.25f, first.y);
        EXPECT_EQ(u"props\\door.mdl", props.p->props[2]->textureName);
        EXPECT_TRUE(props.p->props[0]->textureName.empty());
        // One model entry per name whatever its case; the always-listed prop stays out of the
        // partition.
        EXPECT_EQ(2u, props.p->entries.size());
        EXPECT_EQ(props.p->props[0]->entry, props.p->props[2]->entry);
        ASSERT_EQ(1u, props.p->always.size());
        EXPECT_EQ(props.p->props[2], props.p->always[0]);
        EXPECT_EQ(2.0f, props.p->props[2]->scale);
        // Without keep the path tables are passed over.
        EXPECT_TRUE(props.p->shapes.empty());
        EXPECT_TRUE(props.p->owners.empty());
        EXPECT_TRUE(props.p->wallLines.empty());
    }
}

TEST(Props, PathTablesAreKeptForTheBuildAndTagSixIsOptional) {
    PropsSection s = ThreeProps();
    PropsPtr kept(Import(s.Write(), kNames, true));
    ASSERT_NE(nullptr, kept.p);
    ASSERT_EQ(2u, kept.p->shapes.size());
    EXPECT_EQ(4.0f, kept.p->shapes[1].x);
    EXPECT_EQ(1u, kept.p->shapes[1].map);
    EXPECT_EQ(4u, kept.p->shapes[1].flags);
    EXPECT_EQ(1, kept.p->shapes[1].portal);
    EXPECT_EQ((std::vector<u16>{0, 1}), kept.p->owners);
    ASSERT_EQ(2u, kept.p->wallLines.size());
    EXPECT_EQ(3.0f, kept.p->wallLines[1].x);
    // No tag 6 reads as an empty one; a chunk with no props needs no names.
    for (bool tag : {false, true}) {
        PropsSection none = ThreeProps();
        none.textures.clear();
        none.textureTag = tag;
        PropsPtr props(Import(none.Write(), kNames));
        ASSERT_NE(nullptr, props.p);
        EXPECT_TRUE(props.p->props[2]->textureName.empty());
    }
    PropsPtr empty(Import(PropsSection().Write(), Names({})));
    ASSERT_NE(nullptr, empty.p);
    EXPECT_EQ(0u, PropsGetCount(empty.p));
}

TEST(Props, DamagedChunksAreRefusedWithALogLine) {
    using Edit = std::function<void(PropsSection*)>;
    using Poke = std::function<void(Bytes*)>;
    auto tag1 = [](const Bytes& b) { return 5 + 5 + (size_t)(b[6] | b[7] << 8) + 5; };
    struct Case {
        const char* what;
        Edit edit;
        Poke poke;
    } cases[] = {
        {"version 16", [](PropsSection* s) { s->version = 16; }, nullptr},
        {"version 19", [](PropsSection* s) { s->version = 19; }, nullptr},
        {"signature", nullptr, [](Bytes* b) { (*b)[0] ^= 1; }},
        {"name index beyond the names", [](PropsSection* s) { s->props[1].name = 3; }, nullptr},
        {"id of a prop beyond the props",
         [](PropsSection* s) {
             s->ids.push_back({5, 3});
         },
         nullptr},
        {"texture of a prop beyond the props",
         [](PropsSection* s) {
             s->textures.push_back({3, 0});
         },
         nullptr},
        // Tag 6 with one entry: its marker byte stands 7 bytes before tag 255's 5.
        {"tag 6 marker", nullptr, [](Bytes* b) { (*b)[b->size() - 5 - 7] = 1; }},
        {"scale", [](PropsSection* s) { s->props[0].scale = 0; }, nullptr},
        {"position", [](PropsSection* s) { s->props[0].position[1] = NAN; }, nullptr},
        {"tag 0 longer than its props", nullptr, [](Bytes* b) { (*b)[6] += 1; }},
        {"tag 1 counts more than it holds", nullptr, [&](Bytes* b) { (*b)[tag1(*b)] += 1; }},
        {"tag 2 out of place", nullptr, [&](Bytes* b) { (*b)[tag1(*b) - 5] = 2; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PropsSection s = ThreeProps();
        if (c.edit) c.edit(&s);
        Bytes b = s.Write();
        if (c.poke) c.poke(&b);
        TestLogCapture log;
        EXPECT_EQ(nullptr, Import(b, kNames, true));
        EXPECT_TRUE(log.Contains("Props: ")) << "logged";
    }
    // Every cut of a good chunk is refused.
    Bytes whole = ThreeProps().Write();
    for (size_t n = 0; n < whole.size(); n++) {
        Bytes cut(whole.begin(), whole.begin() + (long)n);
        EXPECT_EQ(nullptr, PropsImport(kRect, (u32)n, n ? cut.data() : whole.data(), kNames.c_str(), true)) << n;
    }
}

// The chunks a packed Props chunk bloats into.
std::map<u32, Bytes> Chunks(const Bytes& b) {
    std::map<u32, Bytes> out;
    size_t at = 5;
    while (at + 5 <= b.size()) {
        u32 tag = b[at];
        u32 n = b[at + 1] | b[at + 2] << 8 | b[at + 3] << 16 | (u32)b[at + 4] << 24;
        out[tag] = Bytes(b.begin() + (long)at + 5, b.begin() + (long)(at + 5 + n));
        at += 5 + n;
    }
    EXPECT_EQ(b.size(), at);
    return out;
}

Bytes Bloat(const Bytes& packed, const std::u16string& names) {
    Array<u8> out;
    EXPECT_TRUE(PropsBloat((u32)packed.size(), packed.data(), names.c_str(), nullptr, &out));
    return Bytes(out.data, out.data + out.count);
}

TEST(Props, BloatExpandsRecordsAndOutlinesAndReadsBack) {
    // No props: empty path tables and the ids carried over.
    Bytes none = Bloat(MapFile::PropsPacked({}, {{4, 0}}), Names({}));
    ASSERT_GE(none.size(), 5u);
    EXPECT_EQ(17, none[4]);
    auto chunks = Chunks(none);
    EXPECT_EQ((Bytes{0, 0}), chunks[0]);
    for (u32 tag : {1u, 2u, 3u}) EXPECT_EQ((Bytes{0, 0, 0, 0}), chunks[tag]) << tag;
    EXPECT_EQ((Bytes{1, 0, 4, 0, 0, 0}), chunks[4]);
    EXPECT_EQ(0u, chunks.count(6));
    EXPECT_TRUE(chunks.count(255));

    // A prop at (100.5, 200.25) with outline points, a texture, and a model with no collision
    // data (a loose file that is not there).
    PropSource tree;
    tree.position[0] = 100.5f;
    tree.position[1] = 200.25f;
    tree.position[2] = -12;
    tree.outline = {{-5, 7}, {20, -30}};
    tree.flags = PROP_NO_SIGHT;
    const std::u16string names = Names({u"props\\absent.mdl", u"tex\\bark.dds"});
    Bytes bloated = Bloat(MapFile::PropsPacked({tree, tree}, {{11, 1}}, {{0, 1}}), names);
    chunks = Chunks(bloated);
    const Bytes& records = chunks[0];
    ASSERT_EQ(2u + 2 * (48 + 16), records.size());
    EXPECT_EQ(100.5f, F32At(records, 2 + 2));
    EXPECT_EQ(-1.0f, F32At(records, 2 + 22)) << "up z";
    EXPECT_EQ(1.0f, F32At(records, 2 + 30)) << "forward y";
    EXPECT_EQ(1.00390625f, F32At(records, 2 + 38));
    EXPECT_EQ(0.0f, F32At(records, 2 + 42)) << "no collision radius";
    EXPECT_EQ(PROP_NO_SIGHT, records[2 + 46]);
    EXPECT_EQ(2, records[2 + 47]);
    EXPECT_EQ(95.5f, F32At(records, 2 + 48));
    EXPECT_EQ(207.25f, F32At(records, 2 + 52));
    EXPECT_EQ(120.5f, F32At(records, 2 + 56));
    EXPECT_EQ(170.25f, F32At(records, 2 + 60));
    // The outline points are the first path shape points, the last of each prop flagged 2.
    const Bytes& shapes = chunks[1];
    ASSERT_EQ(4u + 4 * 24, shapes.size());
    EXPECT_EQ(95.5f, F32At(shapes, 4));
    EXPECT_EQ(0, shapes[4 + 16]);
    EXPECT_EQ(2, shapes[4 + 24 + 16]);
    EXPECT_EQ(3u, Chunks(bloated).count(6) + 2) << "the texture tag is carried over";

    PropsPtr props(Import(bloated, names, true));
    ASSERT_NE(nullptr, props.p);
    ASSERT_EQ(2u, PropsGetCount(props.p));
    EXPECT_EQ(1, PropsFindById(props.p, 11));
    EXPECT_EQ(u"tex\\bark.dds", props.p->props[0]->textureName);
    EXPECT_EQ(4u, props.p->shapes.size());
    // Two bloats give the same bytes.
    EXPECT_EQ(bloated, Bloat(MapFile::PropsPacked({tree, tree}, {{11, 1}}, {{0, 1}}), names));
}

// A model's collision stream in the archive: obstacle points and the radius extent record.
struct ModelPoint {
    u8 map, flags, portal, target;
    float x, y, z;
};
void PutCollisionModel(u32 id, const std::vector<ModelPoint>& points, float radius) {
    HRiff riff = RiffCreate(2);
    MapFile::Out obstacles;
    obstacles.U32(2).U32((u32)points.size());
    for (const ModelPoint& p : points)
        obstacles.U8(p.map).U8(p.flags).U8(p.portal).U8(p.target).F32(p.x).F32(p.y).F32(p.z);
    MapFile::Out extents;
    extents.U32(1).U32(1).U32(0).F32(radius).F32(0).F32(0);
    for (auto [chunk, bytes] : {std::pair<u32, Bytes>{4004, obstacles.b}, {4007, extents.b}}) {
        Array<u8>* a = RiffBeginChunk(riff, chunk);
        a->GrowCount((u32)bytes.size(), false);
        memcpy(a->data, bytes.data(), bytes.size());
        RiffEndChunk(riff, chunk);
    }
    Array<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    MapTest::Archive::Put(id, MDL_STREAM_COLLISION, Bytes(out.data, out.data + out.count));
    // The model's own stream: the archive holds the model.
    MapTest::Archive::Put(id, 0, Bytes{1, 2, 3, 4});
}

std::u16string IdName(u32 id) {
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
    FileMakeIdName(id, name);
    return std::u16string(name);
}

// An expanded record as the bloat hands it to the collision build.
Bytes Record(u16 name, Vec3 at, Vec3 forward, float scale, u8 flags = 0) {
    MapFile::Out o;
    o.U16(name).F32(at.x).F32(at.y).F32(at.z).F32(0).F32(0).F32(-1);
    o.F32(forward.x).F32(forward.y).F32(forward.z).F32(scale).F32(0).U8(flags).U8(0);
    return o.b;
}

class PropsCollision : public MapTest::Fixture {};

TEST_F(PropsCollision, ModelPointsArePlacedNumberedAndOwned) {
    // A wall of three points in a line (the middle one merged away), a walkable plane (map 1)
    // with a portal back to the terrain, and the model's radius 30.
    PutCollisionModel(0x1234,
                      {{0, 0, 0, 0, 10, 0, -5},
                       {0, 0, 0, 0, 15, 0.5f, -5},
                       {0, 2, 0, 0, 20, 0, -5},
                       {1, 0, 1, 0, 0, 0, -10},
                       {1, 2, 0, 0, 0, 10, -10}},
                      30);
    const std::u16string names = Names({IdName(0x1234)});
    Bytes records = Record(0, {100, 200, 50}, {0, 1, 0}, 2);
    Bytes second = Record(0, {1000, 0, 0}, {1, 0, 0}, 1);
    records.insert(records.end(), second.begin(), second.end());
    std::vector<PropObstacle> shapes;
    std::vector<u16> owners;
    std::vector<Vec3> walls;
    ASSERT_TRUE(
        PropsCollisionBuild(2, (u32)records.size(), records.data(), names.c_str(), nullptr, &shapes, &owners, &walls));
    // Model point (10, 0, -5), forward (0, 1, 0), scale 2, at (100, 200, 50): (120, 200, 40).
    ASSERT_EQ(8u, shapes.size());
    EXPECT_EQ(120.0f, shapes[0].x);
    EXPECT_EQ(200.0f, shapes[0].y);
    EXPECT_EQ(40.0f, shapes[0].z);
    EXPECT_EQ(140.0f, shapes[1].x) << "the point on the line went";
    EXPECT_EQ(2u, shapes[1].flags);
    // Forward (1, 0, 0) turns the model a quarter: (10, 0) goes to (0, -10).
    EXPECT_EQ(1000.0f, shapes[2].x);
    EXPECT_EQ(-10.0f, shapes[2].y);
    // The planes come after every terrain point, numbered over the props with their portals.
    EXPECT_EQ(1u, shapes[4].map);
    EXPECT_EQ(4u, shapes[4].flags);
    EXPECT_EQ(1, shapes[4].portal);
    EXPECT_EQ(2u, shapes[6].map);
    EXPECT_EQ(2, shapes[6].portal);
    EXPECT_EQ((std::vector<u16>{0, 0, 1}), owners);
    // The radius times the scale goes into each record.
    EXPECT_EQ(60.0f, F32At(records, 42));
    EXPECT_EQ(30.0f, F32At(records, 48 + 42));
}

TEST_F(PropsCollision, AModelTheArchiveLacksFailsTheBuild) {
    const std::u16string names = Names({IdName(0x4321)});
    Bytes records = Record(0, {0, 0, 0}, {0, 1, 0}, 1);
    std::vector<PropObstacle> shapes;
    std::vector<u16> owners;
    std::vector<Vec3> walls;
    TestLogCapture log;
    EXPECT_FALSE(
        PropsCollisionBuild(1, (u32)records.size(), records.data(), names.c_str(), nullptr, &shapes, &owners, &walls));
    EXPECT_TRUE(log.Contains("Prop FileExists: 00004321"));
}

TEST(Props, VariantsAreSharedByValue) {
    PropsPtr props(Import(ThreeProps().Write(), kNames));
    ASSERT_NE(nullptr, props.p);
    const float red[5] = {1, 0, 0, 1, 0.5f}, blue[5] = {0, 0, 1, 1, 0.5f};
    // The same XOR key with other values is another variant.
    const float swapped[5] = {0, 1, 0, 1, 0.5f};
    PropsSetVariant(props.p, 0, red);
    PropsSetVariant(props.p, 1, red);
    EXPECT_EQ(2u, props.p->variants.size());
    EXPECT_EQ(props.p->props[0]->variant, props.p->props[1]->variant);
    PropsSetVariant(props.p, 1, blue);
    PropsSetVariant(props.p, 2, swapped);
    EXPECT_EQ(4u, props.p->variants.size());
    EXPECT_NE(props.p->props[1]->variant, props.p->props[2]->variant);
    PropsSetVariant(props.p, 2, red);
    EXPECT_EQ(4u, props.p->variants.size());
    EXPECT_EQ(1, props.p->props[2]->variant);
}

TEST(Props, APropInTheWayHoldsFadesWaitsAndReturns) {
    // Steps of 10 ms: when the opacity first leaves 1 and first reaches 0.2 while blocked, then
    // when it first rises and first reaches 1 again.
    const float e = 0.01f;
    float opacity = 1, hold = 1.5f;
    int down = -1, floor = -1;
    for (int i = 1; i <= 300 && floor < 0; i++) {
        bool changed = PropsStepFade(&opacity, &hold, true, e);
        if (changed && down < 0) down = i;
        if (opacity == 0.2f) floor = i;
    }
    EXPECT_NEAR(151, down, 1) << "held 1.5 s";
    EXPECT_NEAR(40, floor - down + 1, 1) << "0.4 s down to 0.2";
    int up = -1, full = -1;
    for (int i = 1; i <= 300 && full < 0; i++) {
        bool changed = PropsStepFade(&opacity, &hold, false, e);
        if (changed && up < 0) up = i;
        if (opacity == 1) full = i;
    }
    EXPECT_NEAR(51, up, 1) << "waits 0.5 s";
    EXPECT_NEAR(20, full - up + 1, 1) << "0.2 s back up";
    EXPECT_EQ(1.5f, hold) << "armed again";
    // Full and clear: nothing changes.
    EXPECT_FALSE(PropsStepFade(&opacity, &hold, false, e));
}

}  // namespace
