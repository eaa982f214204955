// Id objects and the resident-id tables: ids per kind, releases sent to the devices that
// hold an id, the resident set and changed texture regions.
#include <gtest/gtest.h>

#include "Gr/GrDev.h"
#include "Gr/GrId.h"
#include "Gr/GrPerf.h"
#include "Gr/GrTestBackEnd.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

typedef std::vector<u32> Words;

struct TwoDevices : ::testing::Test {
    GrTestBackEnd be{GR_BACKEND_DX9};
    HGrDevice a = nullptr, b = nullptr, c = nullptr;
    u32 ida = 0, idb = 0, idc = 0;
    void SetUp() override {
        a = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        b = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        c = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        ida = GrDevFromHandle(a)->id;
        idb = GrDevFromHandle(b)->id;
        idc = GrDevFromHandle(c)->id;
        be.Clear();
    }
    void TearDown() override {
        HandleClose(c);
        HandleClose(b);
        HandleClose(a);
    }
    u32 Flush(HGrDevice d) { return GrDevFlush(GrDevFromHandle(d)); }
};

CIGrPerfGraph* Graph() {
    const wchar* names[1] = {u"s"};
    const u32 colours[1] = {0};
    return IGrPerfGraphCreate(u"t", 1, names, colours, nullptr, 0, nullptr);
}

TEST_F(TwoDevices, IdsStartAtOneAndTheLastFreedIsReusedFirst) {
    CIGrPerfGraph* g1 = Graph();
    CIGrPerfGraph* g2 = Graph();
    CIGrPerfGraph* g3 = Graph();
    u32 id1 = g1->id, id2 = g2->id, id3 = g3->id;
    EXPECT_GE(id1, 1u);
    EXPECT_EQ(id1 + 1, id2);
    GrRelease(g1);
    GrRelease(g2);
    CIGrPerfGraph* g4 = Graph();
    CIGrPerfGraph* g5 = Graph();
    EXPECT_EQ(id2, g4->id);
    EXPECT_EQ(id1, g5->id);
    GrRelease(g3);
    GrRelease(g4);
    GrRelease(g5);
    (void)id3;
}

TEST_F(TwoDevices, AnEndingIdIsReleasedOnEveryDeviceThatHoldsIt) {
    CIGrPerfGraph* g = Graph();
    u32 id = g->id;
    GrIdMark(ida, GR_KIND_PERF_GRAPH, id);
    GrIdMark(idc, GR_KIND_PERF_GRAPH, id);
    GrRelease(g);
    EXPECT_EQ(0u, GrIdIsMarked(ida, GR_KIND_PERF_GRAPH, id));
    for (HGrDevice d : {a, b, c}) Flush(d);
    auto rel = be.Ops(DDI_OP_RELEASE_RESOURCE);
    ASSERT_EQ(2u, rel.size());
    // Devices are visited from the highest id down; each gets its own record on buffer 0.
    EXPECT_EQ(ida, rel[0].deviceId);
    EXPECT_EQ(idc, rel[1].deviceId);
    for (auto& r : rel) {
        EXPECT_EQ((Words{16, 28, GR_KIND_PERF_GRAPH, id}), r.words);
        EXPECT_EQ(0u, r.buffer);
    }
    EXPECT_ED_ASSERT_IN(GrIdMark(ida, 12, 1), "GrId.cpp");
    EXPECT_ED_ASSERT_IN(GrIdRelease(12, 1), "GrId.cpp");
}

TEST_F(TwoDevices, AKindNoDeviceMarkedEndsWithoutTouchingAnyDevice) {
    // Kind 3 is never marked in this process before this point.
    GrIdRelease(GR_KIND_SNAPSHOT, 1);
    for (HGrDevice d : {a, b, c}) Flush(d);
    EXPECT_TRUE(be.calls.empty());
}

TEST_F(TwoDevices, ResidentSetsFollowTheMaskAndAreSentAtEveryFlush) {
    // Three ids with mask 0b101: the first and the third.
    const u32 three[3] = {5, 33, 40};
    GrIdSetResident(ida, 3, three, 0x5, 0);
    Flush(a);
    auto r = be.Ops(DDI_OP_RESIDENT_TEXTURES);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ((Words{20, 33, 2, 1u << 5, 1u << 8}), r[0].words);
    EXPECT_EQ(1u, r[0].buffer);
    // The set keeps its size: every later flush sends it, all zero.
    be.Clear();
    Flush(a);
    EXPECT_EQ((Words{20, 33, 2, 0, 0}), be.Ops(DDI_OP_RESIDENT_TEXTURES)[0].words);
    // Forty ids are all taken whatever the mask; -1 entries are skipped.
    u32 forty[40];
    for (u32 i = 0; i < 40; i++) forty[i] = i == 7 ? GR_ID_NONE : i;
    GrIdSetResident(idb, 40, forty, 0, 1.5f);
    be.Clear();
    Flush(b);
    EXPECT_EQ((Words{20, 33, 2, 0xFFFFFF7F, 0xFF}), be.Ops(DDI_OP_RESIDENT_TEXTURES)[0].words);
    EXPECT_ED_ASSERT_IN(GrIdSetResident(idb, 1, forty, 1, -1.0f), "GrId.cpp");
    // A device that never had a set sends none.
    be.Clear();
    Flush(c);
    EXPECT_TRUE(be.Ops(DDI_OP_RESIDENT_TEXTURES).empty());
}

TEST_F(TwoDevices, ChangedRegionsGoToTheDevicesHoldingTheTexture) {
    GrIdMark(idb, GR_KIND_TEXTURE, 9);
    const u32 region[4] = {1, 2, 30, 40};
    GrIdTextureRegionChanged(9, region);
    GrIdTextureRegionChanged(8, region);
    for (HGrDevice d : {a, b, c}) Flush(d);
    auto r = be.Ops(DDI_OP_TEXTURE_REGION_CHANGED);
    ASSERT_EQ(1u, r.size());
    EXPECT_EQ(idb, r[0].deviceId);
    EXPECT_EQ((Words{28, 34, 9, 1, 2, 30, 40}), r[0].words);
    EXPECT_EQ(1u, r[0].buffer);
    // An ended device's tables are emptied.
    GrIdFreeDevice(idb);
    EXPECT_EQ(0u, GrIdIsMarked(idb, GR_KIND_TEXTURE, 9));
}

TEST(GrIdCast, WrongKindsAreLoggedAndFatal) {
    TestLogCapture log;
    CIGrPerfGraph* g = Graph();
    Handle h = HandleCreate(g, "HGrPerfGraph", GR_KEY_PERF_GRAPH, nullptr, nullptr);
    GrRelease(g);
    EXPECT_EQ(g, GrIdCast(h, GR_KIND_PERF_GRAPH));
    // Kind 7's key but the id object says 7: asking for kind 1 fails on the key first.
    EXPECT_ED_ASSERT_IN(GrIdCast(h, GR_KIND_DEVICE), "Handle");
    // A record without a key check reaches the kind check.
    Handle loose = HandleCreate(g, "HGrPerfGraph", 0, nullptr, nullptr);
    EXPECT_ED_ASSERT_IN(GrIdCast(loose, GR_KIND_GEOSET), "grint");
    EXPECT_TRUE(log.Contains("Unexpected type on id object.  Expected 4, got 7."));
    EXPECT_ED_ASSERT_IN(GrIdCast(h, 12), "grint");
    EXPECT_ED_ASSERT_IN(GrIdLookup(GR_KIND_DEVICE, 100000), "grint");
    HandleClose(loose);
    HandleClose(h);
}

}  // namespace
