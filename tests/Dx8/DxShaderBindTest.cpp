// Binding the Direct3D 8 fixed-function vertex shaders on a device: finding and making
// entries, the light reduction when the runtime refuses a stream, and constant uploads.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Dx8/DxTestDevice.h"
#include "Dx8/DxShader.h"
#include "Gr/GrModel.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

// Runs the bind, upload, prepare, release and simple-state calls on a device whose runtime keeps a
// log of the calls it receives. A test brings the device to a known point, clears the log, makes
// the calls under test, and then counts or compares what was logged, so the clear has to come
// after the preparation. Refusals are queued in the runtime ahead of the bind that is to meet
// them.
class DxShaderBindTest : public DxRecordFixture {
protected:
    static DxShaderKeyInput Lit(u32 dirs, u32 points) {
        DxShaderKeyInput in;
        in.format = 0x12;  // position and normal
        in.lighting = true;
        in.dirLights = dirs;
        in.pointLights = points;
        return in;
    }
};

TEST_F(DxShaderBindTest, EntriesAreFoundByKeyAndSetOnlyWhenTheyChange) {
    HostGfxLogEnable(true);
    const DxShaderEntry* a = DxBindVertexShader(dev, Lit(1, 0), false);
    const DxShaderEntry* b = DxBindVertexShader(dev, Lit(2, 0), false);
    EXPECT_NE(a, b);
    HostGfxLogClear();
    EXPECT_EQ(DxBindVertexShader(dev, Lit(1, 0), false), a) << "the table holds it";
    EXPECT_EQ(DxBindVertexShader(dev, Lit(1, 0), false), a) << "the last entry";
    EXPECT_EQ(Count("CreateVertexShader"), 0u);
    // b was bound last, so the first repeat has to set a again; the second finds a already bound
    // and sets nothing.
    EXPECT_EQ(Count("SetVertexShader"), 1u);
    u32 handle = 0;
    dev->device->GetVertexShader(&handle);
    EXPECT_EQ(handle, a->handle);
    EXPECT_EQ(a->groups & DXSHAD_GROUP_WORLD_VIEW_PROJ, (u32)DXSHAD_GROUP_WORLD_VIEW_PROJ);
}

TEST_F(DxShaderBindTest, RefusedStreamsLoseLightsUntilTheRuntimeTakesThem) {
    HostGfxLogEnable(true);
    HostGfxLogClear();
    TestLogCapture log;
    // Three point lights, refused twice: made with one point light, silently.
    HostGfxInjectFailure("CreateVertexShader", D3DERR_INVALIDCALL, 2);
    const DxShaderEntry* e = DxBindVertexShader(dev, Lit(2, 3), false);
    // Two refusals and one success: the tries carry 3, 2 and 1 point lights, while the directional
    // lights stay at 2.
    EXPECT_EQ(Count("CreateVertexShader"), 3u);
    EXPECT_EQ(e->key.words[DXSHAD_KEY_POINT_LIGHTS], 3u) << "the key stays the one asked for";
    DxShaderKeyInput reduced = Lit(2, 1);
    DxShaderKey k = DxShaderKeyBuild(reduced);
    DxShadWriter w;
    w.caps = dev->adapter.caps;
    std::vector<u32> pairs;
    u32 groups = 0;
    DxShadGenerate(&w, k.words, false, &pairs, &groups);
    EXPECT_EQ(e->tokens, w.tokens);
    for (const TestLogLine& l : log.Lines()) EXPECT_NE(l.level, 2u) << l.text;
    // Asked again, the entry is found: no new attempt.
    HostGfxLogClear();
    // Works because the entry is filed under the requested counts; filed under the reduced ones,
    // this lookup would miss and create a shader again.
    EXPECT_EQ(DxBindVertexShader(dev, Lit(2, 3), false), e);
    EXPECT_EQ(Count("CreateVertexShader"), 0u);
    // Directional lights go down to one before the shader is given up on.
    HostGfxInjectFailure("CreateVertexShader", D3DERR_INVALIDCALL, 2);
    HostGfxLogClear();
    DxBindVertexShader(dev, Lit(3, 0), false);
    EXPECT_EQ(Count("CreateVertexShader"), 3u);
}

TEST_F(DxShaderBindTest, AShaderRefusedWithOneLightIsLoggedAndFatal) {
    TestLogCapture log;
    // One directional light leaves nothing to take away. Five refusals are queued so that a
    // further try would fail as well.
    HostGfxInjectFailure("CreateVertexShader", D3DERR_INVALIDCALL, 5);
    DxShaderKeyInput in = Lit(1, 0);
    in.materialFlags = 0x800;
    EXPECT_ED_ASSERT_IN(DxBindVertexShader(dev, in, false), "DxShader.cpp");
    EXPECT_TRUE(log.Has(2, "Error creating shader: 0x12 fvf, 1 dir lights, 0 point lights, haze mode: 2, dual light: "
                           "on, skinned: false"));
    // No stage records were given, so the seven pairs are filler: the stage number as texture
    // index and a zero transform.
    EXPECT_TRUE(log.Has(2, "[0x0 0x0] [0x1 0x0] [0x2 0x0] [0x3 0x0] [0x4 0x0] [0x5 0x0] [0x6 0x0] "));
}

TEST_F(DxShaderBindTest, ConstantsGoUpInRunsFromTheMirrorAndThePartEntries) {
    HostGfxLogEnable(true);
    DxShaderEntry e;
    // c0-c16 from engine ids (a run longer than 15 splits), then a material constant at c20.
    for (u32 r = 0; r < 17; r++) e.pairs.insert(e.pairs.end(), {r, r});
    e.pairs.insert(e.pairs.end(), {DXSHAD_MATERIAL_BASE + 3, 20});
    for (u32 r = 0; r < 17; r++) dev->shader.constants[r][0] = (float)r + 1;
    // The wanted id 3 sits at position 1, so the upload has to search by id and not use it as a
    // position.
    GrPartConstant part[2] = {{1, {0, 0, 0, 0}}, {3, {0, 0, 0, 0}}};
    const float value[4] = {5, 6, 7, 8};
    memcpy(part[1].value, value, 16);
    HostGfxLogClear();
    DxUploadVertexConstants(dev, &e, part, 2);
    // Seventeen registers in a row make 15 + 2. c17 to c19 are not asked for, so c20 goes up on
    // its own.
    std::vector<std::string> want = {"SetVertexShaderConstant(0, 15)", "SetVertexShaderConstant(15, 2)",
                                     "SetVertexShaderConstant(20, 1)"};
    std::vector<std::string> got;
    for (const std::string& l : HostGfxLog())
        if (l.rfind("SetVertexShaderConstant", 0) == 0) got.push_back(l);
    EXPECT_EQ(got, want);
    // A register beyond the mirror is a broken invariant.
    e.pairs = {0, 96};
    // The mirror's last register is 95, so 96 is the first one outside it.
    EXPECT_ED_ASSERT_IN(DxUploadVertexConstants(dev, &e, nullptr, 0), "DxShader.cpp");
}

TEST_F(DxShaderBindTest, PrepareShaderAnswersAndReleasesIgnoreUnknownIds) {
    dev->lost = 1;
    EXPECT_EQ(DxPrepareShader(dev, 5), (u32)DDI_ERR_DEVICE_LOST);
    dev->lost = 0;
    // The pointer has to be put back: the fixture's teardown releases the runtime device through
    // it and skips that when it is null.
    IDirect3DDevice8* d = dev->device;
    dev->device = nullptr;
    EXPECT_EQ(DxPrepareShader(dev, 5), (u32)DDI_ERR_NO_DEVICE);
    dev->device = d;
    // Ids beyond the tables are ignored; a stage record is emptied.
    for (u32 kind : {8u, 9u, 10u}) DxShaderReleaseResource(dev, kind, 1000);
    DxStageRecord* r = DxStageRecordOf(dev, 3);
    r->passCount = 1;
    r->recordCounts[0] = 2;
    r->dataStart[0] = 1;
    r->data = {0, 1, 2, 3};
    DxShaderReleaseResource(dev, 8, 3);
    // r was taken before the release and is still read here: the record is emptied in place, not
    // removed.
    EXPECT_EQ(r->passCount, 0u);
    EXPECT_EQ(r->dataStart[0], 0u);
    EXPECT_TRUE(r->data.empty());
}

TEST_F(DxShaderBindTest, SimpleStateBlendsStageZeroAndDropsThePixelShader) {
    DxSetSimpleState(dev);
    struct Want {
        bool stage;
        u32 state, value;
    };
    // In Direct3D 8 numbers: stage 0 multiplies texture by diffuse, and blending is on with source
    // alpha and inverse source alpha.
    const Want want[] = {{true, 1, 4}, {true, 2, 2}, {true, 3, 0}, {true, 4, 4}, {true, 5, 2},
                         {false, 19, 5}, {false, 20, 6}, {false, 27, 1}};
    for (const Want& w : want) {
        // A start value that no row expects, so a getter that writes nothing cannot pass.
        u32 v = ~0u;
        if (w.stage) dev->device->GetTextureStageState(0, w.state, &v);
        else dev->device->GetRenderState(w.state, &v);
        EXPECT_EQ(v, w.value) << (w.stage ? "stage state " : "render state ") << w.state;
    }
    u32 ps = 1;
    dev->device->GetPixelShader(&ps);
    EXPECT_EQ(ps, 0u);
    // Again: nothing to set.
    HostGfxLogEnable(true);
    HostGfxLogClear();
    DxSetSimpleState(dev);
    EXPECT_TRUE(HostGfxLog().empty());
}

}  // namespace
