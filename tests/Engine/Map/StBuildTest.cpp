// The sight build: props' models become blockers sorted into the 2-D tree, written once each
// with their shapes shared, and read back by the map's own reader to block lines where the
// props stand.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <map>
#include <set>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/St.h"
#include "Mdl/MdlBloat.h"

namespace {

using MapFile::Bytes;
using MapFile::PropRecord;
using MapFile::PropsSection;

const float kRect[4] = {-3072, -3072, 3072, 3072};
const u32 kGuid[4] = {1, 2, 3, 4};

// A model whose collision shape is one box of half sizes hx, hy, hz (kind 8).
void PutBoxModel(u32 id, float hx, float hy, float hz) {
    MapFile::Out o;
    o.U32(1).U32(1).U32(4).U32(6);
    const float planes[6][4] = {{1, 0, 0, -hx},  {-1, 0, 0, -hx}, {0, 1, 0, -hy},
                                {0, -1, 0, -hy}, {0, 0, 1, -hz},  {0, 0, -1, -hz}};
    for (const auto& p : planes) o.F32(p[0]).F32(p[1]).F32(p[2]).F32(p[3]);
    HRiff riff = RiffCreate(2);
    Array<u8>* a = RiffBeginChunk(riff, 4011);
    a->GrowCount((u32)o.b.size(), false);
    memcpy(a->data, o.b.data(), o.b.size());
    RiffEndChunk(riff, 4011);
    Array<u8> out;
    RiffWrite(riff, &out);
    HandleClose(riff);
    MapTest::Archive::Put(id, MDL_STREAM_COLLISION, Bytes(out.data, out.data + out.count));
}

std::u16string Names(const std::vector<u32>& ids) {
    std::u16string list;
    for (u32 id : ids) {
        wchar name[FILE_ID_NAME_CHARS + 1] = {};
        FileMakeIdName(id, name);
        list += name;
        list.push_back(0);
    }
    list.push_back(0);
    return list;
}

PropRecord At(float x, float y, u16 name = 0, float scale = 1, u8 flags = 0) {
    PropRecord r;
    r.name = name;
    r.position[0] = x;
    r.position[1] = y;
    r.scale = scale;
    r.flags = flags;
    return r;
}

struct Built {
    Bytes tree, blockers, shapes;
    // Per node offset: its split and blocker indices, and its children.
    struct Node {
        u32 lower, upper;
        float split;
        std::vector<u32> blockers;
    };
    std::map<u32, Node> nodes;
    void Read(u32 at) {
        ASSERT_LE(at + 16, tree.size());
        Node n;
        memcpy(&n.lower, &tree[at], 4);
        memcpy(&n.upper, &tree[at + 4], 4);
        memcpy(&n.split, &tree[at + 8], 4);
        u32 count;
        memcpy(&count, &tree[at + 12], 4);
        for (u32 i = 0; i < count; i++) {
            u32 b;
            memcpy(&b, &tree[at + 16 + 4 * i], 4);
            n.blockers.push_back(b);
        }
        nodes[at] = n;
        if (n.upper) Read(n.upper);
        if (n.lower) Read(n.lower);
    }
    // Every blocker index listed under the node, with repeats.
    void Under(u32 at, std::multiset<u32>* out) const {
        const Node& n = nodes.at(at);
        out->insert(n.blockers.begin(), n.blockers.end());
        if (n.upper) Under(n.upper, out);
        if (n.lower) Under(n.lower, out);
    }
    Bytes Section() const {
        MapFile::Out o;
        o.U32(0x53474854).U32(2);
        o.Tag(2, 0, (u32)tree.size()).Raw(tree);
        o.Tag(2, 1, (u32)blockers.size()).Raw(blockers);
        o.Tag(2, 2, (u32)shapes.size()).Raw(shapes);
        o.Tag(2, 255, 0);
        return o.b;
    }
};

class StBuildTest : public MapTest::Fixture {
protected:
    Built Build(const std::vector<PropRecord>& records, const std::u16string& names) {
        PropsSection s;
        s.props = records;
        Bytes bytes = s.Write();
        Props* props = PropsImport(kRect, (u32)bytes.size(), bytes.data(), names.c_str(), false);
        EXPECT_NE(nullptr, props);
        Array<u8> tree, blockers, shapes;
        StBuildBlockers(props, nullptr, kRect, &tree, &blockers, &shapes);
        if (props) PropsDestroy(props);
        Built b;
        b.tree.assign(tree.data, tree.data + tree.count);
        b.blockers.assign(blockers.data, blockers.data + blockers.count);
        b.shapes.assign(shapes.data, shapes.data + shapes.count);
        b.Read(0);
        return b;
    }
};

TEST_F(StBuildTest, NoBlockersWriteARootAlone) {
    // No props; and props that make none: one without collision data, one marked 0x80.
    PutBoxModel(0x100, 10, 10, 10);
    for (auto records : {std::vector<PropRecord>{}, std::vector<PropRecord>{At(0, 0, 1), At(50, 50, 0, 1, 0x80)}}) {
        Built b = Build(records, Names({0x100, 0x101}));
        EXPECT_EQ(16u, b.tree.size());
        EXPECT_EQ(0.0f, b.nodes[0].split) << "the middle of the map in x";
        EXPECT_TRUE(b.blockers.empty());
        EXPECT_TRUE(b.shapes.empty());
    }
}

TEST_F(StBuildTest, TheSixthSmallInstanceSplitsANodeAndAStraddlerIsWrittenOnce) {
    PutBoxModel(0x100, 10, 10, 10);
    std::vector<PropRecord> props;
    for (int i = 0; i < 5; i++) props.push_back(At(-1000, 1000.0f + 100 * i));
    props.push_back(At(0, 1500));               // straddles the root's split
    props.push_back(At(-1800, -1800, 0, 120));  // 2400 x 2400: over a quarter of a child
    Built b = Build(props, Names({0x100}));
    const Built::Node& root = b.nodes[0];
    EXPECT_TRUE(root.blockers.empty()) << "the root split and passed its instances down";
    ASSERT_TRUE(root.lower && root.upper);
    ASSERT_EQ(7u * 56, b.blockers.size()) << "one record per prop";
    std::multiset<u32> lower, upper;
    b.Under(root.lower, &lower);
    b.Under(root.upper, &upper);
    EXPECT_EQ(7u, std::set<u32>(lower.begin(), lower.end()).size()) << "all seven west of the split";
    EXPECT_EQ(1u, upper.size()) << "the straddler alone east of it";
    EXPECT_EQ(1u, lower.count(*upper.begin())) << "the same index on both sides";
    // The large one stays in the west child, which split for the small ones below it.
    const Built::Node& west = b.nodes[root.lower];
    ASSERT_EQ(1u, west.blockers.size());
    EXPECT_TRUE(west.lower || west.upper);
    // One shape for the one model: the part count, its offset, flags 8, six planes.
    ASSERT_EQ(4u + 4 + 8 + 6 * 16, b.shapes.size());
    u32 flags;
    memcpy(&flags, &b.shapes[8], 4);
    EXPECT_EQ(8u, flags);
}

TEST_F(StBuildTest, InstancesOfNoAreaAtOneSpotStopSplittingAtADepth) {
    // A box of no width or depth: its rectangle has no area, so it always fits a quarter.
    PutBoxModel(0x300, 0, 0, 10);
    std::vector<PropRecord> props(8, At(100, 100));
    Built b = Build(props, Names({0x300}));
    EXPECT_EQ(8u * 56, b.blockers.size());
    std::multiset<u32> all;
    b.Under(0, &all);
    EXPECT_EQ(8u, all.size());
    EXPECT_LT(b.nodes.size(), 100u);
}

TEST_F(StBuildTest, TheBuiltSectionBlocksLinesWherePropsStand) {
    // A long box (x +-10, y +-30) turned a quarter (forward +x) and doubled: 120 along x, 40
    // along y, at (500, 200); a small box with an id at (-800, 0).
    PutBoxModel(0x200, 10, 30, 10);
    PutBoxModel(0x201, 10, 10, 10);
    PropRecord turned = At(500, 200, 0, 2);
    turned.forward[0] = 1;
    turned.forward[1] = 0;
    Built b = Build({turned, At(-800, 0, 1)}, Names({0x200, 0x201}));
    Bytes section = b.Section();
    StSight* sight = StImport(kGuid, kRect, (u32)section.size(), section.data());
    ASSERT_NE(nullptr, sight);
    auto line = [&](float x0, float y0, float x1, float y1) {
        const float a[3] = {x0, y0, 0}, c[3] = {x1, y1, 0};
        float f = -1;
        StQueryLine(sight, a, c, 8, &f, 0);
        return f;
    };
    EXPECT_NEAR((440.0f - 0) / 1000, line(0, 200, 1000, 200), 1e-4f) << "entered at x = 500 - 60";
    EXPECT_NEAR((180.0f - 0) / 400, line(500, 0, 500, 400), 1e-4f) << "entered at y = 200 - 20";
    EXPECT_EQ(1.0f, line(0, 240, 1000, 240)) << "past its side";
    EXPECT_NEAR(190.0f / 400, line(-1000, 0, -600, 0), 1e-4f);
    StDestroy(sight);
}

}  // namespace
