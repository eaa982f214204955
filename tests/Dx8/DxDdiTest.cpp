// The Direct3D 8 entry: records it refuses, the draw-batch walk while the render target
// failed or the device is lost, resource releases by kind, the calling thread and the
// back-end choice of the core.
#include <gtest/gtest.h>

#include <string.h>

#include <thread>
#include <vector>

#include "Dx8/DxDevTestUtil.h"
#include "Dx9/Dx9Ddi.h"
#include "Support/TestAssert.h"

namespace {

using DxDdiTest = DxFixture;

// A stream of records laid end to end.
struct Stream {
    std::vector<u32> words;
    template <class R>
    void Add(const R& record) {
        static_assert(sizeof(R) % 4 == 0);
        const u32* w = (const u32*)&record;
        words.insert(words.end(), w, w + sizeof(R) / 4);
    }
    u32 Bytes() const { return (u32)words.size() * 4; }
    const DdiCommand* Records() const { return (const DdiCommand*)words.data(); }
};

DdiEnumMode BadMode(u32* out) {
    DdiEnumMode rec{};
    rec.h = {sizeof rec, DDI_OP_ENUM_MODE};
    rec.mode = 999;  // answers 6
    rec.width = rec.height = rec.bitsPerPixel = rec.refreshRate = out;
    return rec;
}

TEST_F(DxDdiTest, UnknownAndLooseRecordsAreFatal) {
    Open();
    u32 id = GrDevFromHandle(dev)->id;
    for (u32 op : {19u, 25u, 31u, 35u, 200u}) {
        DdiCommand rec{sizeof(DdiCommand), op};
        EXPECT_ED_ASSERT_IN(DxDdiEntry(id, rec.size, &rec), "DxDdi.cpp");
    }
    for (u32 op : {22u, 23u, 24u}) {
        DdiCommand rec{sizeof(DdiCommand), op};
        ED_EXPECT_ASSERT_WITH(DxDdiEntry(id, rec.size, &rec), "DxDdi.cpp",
                              EXPECT_EQ(a_.expression, "Encountered draw command outside of draw batch"));
    }
}

TEST_F(DxDdiTest, ReleaseResourceByKind) {
    Open();
    for (u32 kind : {4u, 5u, 7u, 8u, 9u, 10u, 11u}) {
        DdiReleaseResource rec{{sizeof rec, DDI_OP_RELEASE_RESOURCE}, kind, 1};
        EXPECT_EQ(Send(&rec.h), DDI_OK) << kind;
    }
    // Models (kind 6) are never released through a back end; nor are kinds outside 4..11.
    for (u32 kind : {6u, 3u, 12u}) {
        DdiReleaseResource rec{{sizeof rec, DDI_OP_RELEASE_RESOURCE}, kind, 1};
        EXPECT_ED_ASSERT_IN(Send(&rec.h), "DxDdi.cpp");
    }
}

TEST_F(DxDdiTest, DrawBatchSkippedWhileTheRenderTargetFailed) {
    Open();
    DxDevice* d = Back();
    u32 id = GrDevFromHandle(dev)->id;
    u32 sink = 0;
    Stream s;
    s.Add(BadMode(&sink));
    DdiDrawBatch batch{{sizeof batch, DDI_OP_DRAW_BATCH}, 0, sizeof batch};
    s.Add(batch);
    // Skipped: the stream answers what the record before it answered.
    d->rtFailed = 1;
    EXPECT_EQ(DxDdiEntry(id, s.Bytes(), s.Records()), (u32)DDI_ERR_MODE_RANGE);
    // Lost without a failed target: the batch still goes to draw execution.
    d->rtFailed = 0;
    d->lost = 1;
    EXPECT_EQ(DxDdiEntry(id, s.Bytes(), s.Records()), DDI_OK);
    d->lost = 0;
    // A batch claiming more bytes than the stream holds.
    Stream longer;
    DdiDrawBatch big{{sizeof big, DDI_OP_DRAW_BATCH}, 0, sizeof big + 4};
    longer.Add(big);
    EXPECT_ED_ASSERT_IN(DxDdiEntry(id, longer.Bytes(), longer.Records()), "DxDdi.cpp");
}

TEST_F(DxDdiTest, RecordsSkippedWhileLostKeepThePreviousResult) {
    Open();
    DxDevice* d = Back();
    u32 id = GrDevFromHandle(dev)->id;
    u32 sink = 0;
    Stream s;
    s.Add(BadMode(&sink));
    DdiTextureRegionChanged region{{sizeof region, DDI_OP_TEXTURE_REGION_CHANGED}, 1, 0, 0, 4, 4};
    s.Add(region);
    d->lost = 1;
    EXPECT_EQ(DxDdiEntry(id, s.Bytes(), s.Records()), (u32)DDI_ERR_MODE_RANGE);
    d->lost = 0;
    EXPECT_EQ(DxDdiEntry(id, s.Bytes(), s.Records()), DDI_OK);
    // Resident textures and overlay records answer 0 whatever the device's state.
    d->lost = 1;
    Stream t;
    t.Add(BadMode(&sink));
    DdiResidentTextures resident{{DDI_SIZE_RESIDENT_TEXTURES_BASE + 4, DDI_OP_RESIDENT_TEXTURES}, 1, {0x6}};
    t.Add(resident);
    EXPECT_EQ(DxDdiEntry(id, t.Bytes(), t.Records()), DDI_OK);
    d->lost = 0;
    DdiShowPerfHud show{{sizeof show, DDI_OP_SHOW_PERF_HUD}, 1};
    EXPECT_EQ(Send(&show.h), DDI_OK);
    EXPECT_NE(d->overlay, nullptr);
}

TEST_F(DxDdiTest, TheCallingThreadIsBoundWhileADeviceExists) {
    // Enumeration with no device leaves the table empty and the thread unbound.
    u32 flags = 0;
    DdiEnumAdapter ea{};
    ea.h = {sizeof ea, DDI_OP_ENUM_ADAPTER};
    ea.flags = &flags;
    EXPECT_EQ(DxDdiEntry(0, sizeof ea, &ea.h), DDI_OK);
    EXPECT_EQ(DxDdiTableSize(), 0u);
    EXPECT_EQ(DxDdiThreadBound(), 0u);

    Open();
    EXPECT_EQ(DxDdiThreadBound(), 1u);
    u32 id = GrDevFromHandle(dev)->id;
    std::thread other([&] {
        DdiPresent present{{sizeof present, DDI_OP_PRESENT}, 1};
        EXPECT_ED_ASSERT_IN(DxDdiEntry(id, sizeof present, &present.h), "DxDdi.cpp");
    });
    other.join();
    HandleClose(dev);
    dev = nullptr;
    EXPECT_EQ(DxDdiTableSize(), 0u);
    EXPECT_EQ(DxDdiThreadBound(), 0u);
}

TEST_F(DxDdiTest, DescriptionAndWindow) {
    // An NVIDIA driver of 6.14.10.6000 is reported as not supported.
    HostGfxSetAdapters({Chip(0x10DE, 0x0040, Dx9DriverVersion(6, 14, 10, 6000))});
    Open();
    u32 supported = 7;
    wchar name[4];
    DdiGetDescription desc{};
    desc.h = {sizeof desc, DDI_OP_GET_DESCRIPTION};
    desc.supported = &supported;
    desc.nameChars = 4;
    desc.name = name;
    EXPECT_EQ(Send(&desc.h), DDI_OK);
    EXPECT_EQ(supported, 0u);
    EXPECT_EQ(std::u16string((const char16_t*)name), u"nvi");
    void* window = nullptr;
    DdiGetWindow get{{sizeof get, DDI_OP_GET_WINDOW}, &window};
    EXPECT_EQ(Send(&get.h), DDI_OK);
    EXPECT_EQ(window, (void*)Back()->window);
}

TEST_F(DxDdiTest, TheCoreChoosesThisBackEndWithoutVertexShaders) {
    // Adapter 0 without vertex shaders: the Direct3D 9 back end declines, this one serves.
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.caps.VertexShaderVersion = 0;
    HostGfxSetAdapters({p});
    Dx9DdiRegister();
    EXPECT_EQ(GrDevChooseBackEnd(), (u32)GR_BACKEND_DX8);
    GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
    Dx9BindResetForTests();
    Dx9SetVersionWordForTests(0x0106);
}

}  // namespace
