// The model preload cache: names it ignores, instances that keep model files cached, and the
// limit of 32 finished entries dropped in load order.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Mdl/Mdl.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"

namespace {

struct Name {
    wchar name[FILE_ID_NAME_CHARS];
    explicit Name(u32 id) { FileMakeIdName(id, name); }
};

struct MdlPreload : ::testing::Test {
    Archive archive{"mdl_preload.dat"};
    void TearDown() override {
        ModelPreloadClear();
        ModelFileCacheFlush();
    }
    static bool Cached(u32 id) {
        ModelFileCacheFlush();  // what nobody holds goes
        return ModelFileIsCached(MDL_KIND_GEOMETRY, Name(id).name) != 0;
    }
};

TEST_F(MdlPreload, KeepsThirtyTwoInLoadOrder) {
    TestGeom g;
    g.geosets.push_back({});
    std::vector<u8> model = MakeModel(g, TestAnim());
    for (u32 id = 0x800; id < 0x800 + 34; ++id) PutStream(id, MDL_STREAM_BLOATED, model);
    // Paths and ids without a bloated stream are not recorded.
    EXPECT_EQ(1u, ModelPreload(u"/no/such/model.mdl"));
    EXPECT_EQ(1u, ModelPreload(Name(0x900).name));
    EXPECT_FALSE(Cached(0x900));
    for (u32 id = 0x800; id < 0x800 + 33; ++id) ModelPreload(Name(id).name);
    // The archive reads in the background; asking again in the same order keeps the order.
    for (int tries = 0; tries < 5000; ++tries) {
        bool all = true;
        for (u32 id = 0x800; id < 0x800 + 33; ++id) all = ModelPreload(Name(id).name) && all;
        if (all) break;
        usleep(1000);
    }
    for (u32 id = 0x800; id < 0x800 + 33; ++id) ASSERT_TRUE(Cached(id)) << id;
    // Asking again moves the oldest to the end of the load order.
    EXPECT_EQ(1u, ModelPreload(Name(0x800).name));
    ModelPreloadStep();
    EXPECT_TRUE(Cached(0x800));
    EXPECT_FALSE(Cached(0x801));
    EXPECT_TRUE(Cached(0x802));
    EXPECT_TRUE(Cached(0x800 + 32));
    // One more entry (finished or still pending) drops the next oldest finished one.
    ModelPreload(Name(0x800 + 33).name);
    ModelPreloadStep();
    EXPECT_FALSE(Cached(0x802));
    ModelPreloadClear();
    EXPECT_FALSE(Cached(0x800));
}

}  // namespace
