// The controls over the framework's and the graphics core's own drawing calls: a text control
// and a button placed on a device of the core's recording back end really hand glyph models
// and a face quad to the device.
#include <algorithm>
#include <string>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrTestUtil.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDdi.h"
#include "Gr/GrDev.h"
#include "Gr/GrModel.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTrans.h"

namespace {

class CtlDrawDefaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        dev_ = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        GrDeviceSetDefault(dev_);
        FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
        old_ = calls;
        calls.attach = [](HGrDevice) {};
        calls.clientSize = []() { return EvtClientSize{1024, 768}; };
        calls.subscribe = [](u32, EvtHandler, i32) {};
        calls.unsubscribe = [](u32, EvtHandler) {};
        calls.adapterCaps = [](HGrDevice) { return 0x40u; };
        calls.isPlayback = []() { return 0u; };
        FrSetCycleCalls(calls);
        FrStartup(dev_);
    }
    void TearDown() override {
        FrShutdown();
        FrSetCycleCalls(old_);
        HandleClose(dev_);
        GrTransShutdown();
    }
    void Frame(u32 ms = 16) {
        EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
        FrOnTick(&tick, &ms);
        EvtDrawRecord record{};
        EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
        FrOnDraw(&draw, nullptr);
    }
    static HFrame Place(HFrame parent, FrProc proc, float x, float y, float w, float h, u32 style = 0) {
        HFrame f = FrCreate(parent, style, 1, proc, 0, nullptr);
        FrSetRectAnchored(f, FrPoint{x, y}, FrSize{w, h});
        return f;
    }
    static size_t Models(HFrame f, u32 layer) {
        const auto& layers = FrResolve(f)->content.layers;
        return layer < layers.size() ? layers[layer].size() : 0;
    }
    size_t Count(u32 op) const {
        size_t n = 0;
        for (const GrTestRecord& r : be_.All()) n += r.op() == op;
        return n;
    }
    size_t Draws() const {
        size_t n = 0;
        for (const GrTestRecord& r : be_.All())
            if (r.op() == DDI_OP_DRAW_GEOSET || r.op() == DDI_OP_DRAW_BATCH || r.op() == DDI_OP_DRAW_GROUP) n++;
        return n;
    }
    GrTestBackEnd be_{GR_BACKEND_DX9};
    HGrDevice dev_ = nullptr;
    FrCycleCalls old_{};
};

TEST_F(CtlDrawDefaultTest, TextAndButtonDrawThroughTheFrameworkOntoTheDevice) {
    HFrame text = Place(0, CtlTextProc, 10, 10, 300, 40);
    CtlTextSetRawText(text, u"Hello");
    be_.Clear();
    Frame();
    // The text is laid out in the built-in glyphs: at least one glyph model on the text layer.
    EXPECT_GE(Models(text, 6), 1u);
    const size_t textDraws = Draws();
    EXPECT_GE(textDraws, 1u);

    HFrame button = Place(0, CtlBtnProc, 10, 100, 120, 30);
    be_.Clear();
    Frame();
    size_t faces = 0;
    for (u32 l = 0; l < 10; l++) faces += Models(button, l);
    EXPECT_GE(faces, 1u) << "the button's face is a colour quad in one of its layers";
    EXPECT_GT(Draws(), textDraws) << "the face reaches the device besides the text";
}

HGrModel Quad() {
    const f32 rect[4] = {-1, -1, 1, 1};
    const u8 colour[4] = {255, 255, 255, 255};
    HGrMaterial material = GrBuildColorMaterialDefault(colour);
    HGrModel m = GrBuildQuadModel(rect, 0, 0, material);
    HandleClose(material);
    return m;
}

TEST_F(CtlDrawDefaultTest, TheModelViewRendersOnTheDefaultDevice) {
    // The model comes from the test; placing and rendering it are the view's own calls.
    Ctl3dModelCalls defaults = Ctl3dModelSetCalls(Ctl3dModelCalls{});
    Ctl3dModelCalls calls = defaults;
    calls.create = [](const wchar*) -> Handle { return Quad(); };
    calls.update = [](Handle, Array<HGrModel>* list, float) -> u32 {
        list->Add(Quad());
        return 0;
    };
    calls.play = [](Handle, u32, u32) {};
    Ctl3dModelSetCalls(calls);
    HFrame view = Place(0, Ctl3dModelProc, 10, 10, 200, 200, FR_STYLE_OWN_DRAW);
    const Ctl3dModelLight light{{255, 255, 255}, 1, {0, 0, -1}, {40, 40, 40}, 0.5f};
    Ctl3dModelSetLight(view, &light);
    Ctl3dModelSetModel(view, u"model");
    const GrVec3 eye{0, -5, 0};
    Ctl3dModelSetEye(view, &eye);
    be_.Clear();
    Frame();
    EXPECT_GE(Count(DDI_OP_CLEAR), 1u) << "the view clears its depth before it draws";
    EXPECT_GE(Draws(), 1u);
    FrDestroy(view);
    Ctl3dModelSetCalls(defaults);
}

// The view draws its model in every frame the framework draws, each time advanced by that
// frame's time, however long the model has been loaded. Ticks of a millisecond from the start
// leave whole frames undrawn while the tick smoothing pays back its starting average of 30 ms
// (eight frames drawn, then a gap): no frame, not the view, stops drawing there.
TEST_F(CtlDrawDefaultTest, TheModelViewDrawsInEveryDrawnFrame) {
    static u32 s_renders, s_presented;
    static float s_seconds;
    Ctl3dModelCalls defaults = Ctl3dModelSetCalls(Ctl3dModelCalls{});
    Ctl3dModelCalls calls = defaults;
    calls.create = [](const wchar*) -> Handle { return Quad(); };
    calls.update = [](Handle, Array<HGrModel>* list, float seconds) -> u32 {
        s_seconds += seconds;
        list->Add(Quad());
        return 0;
    };
    calls.render = [](const Ctl3dModelScene*) { s_renders++; };
    Ctl3dModelSetCalls(calls);
    FrCycleCalls cycle = FrSetCycleCalls(FrCycleCalls{});
    FrCycleCalls counting = cycle;
    counting.endFrame = [](HGrDevice d) {
        s_presented++;
        GrDeviceEndFrame(d);
    };
    FrSetCycleCalls(counting);
    HFrame view = Place(0, Ctl3dModelProc, 10, 10, 200, 200, FR_STYLE_OWN_DRAW);
    const Ctl3dModelLight light{{255, 255, 255}, 1, {0, 0, -1}, {40, 40, 40}, 0.5f};
    Ctl3dModelSetLight(view, &light);
    Ctl3dModelSetModel(view, u"model");
    s_renders = s_presented = 0, s_seconds = 0;
    for (u32 i = 0; i < 60; i++) Frame(16);
    EXPECT_EQ(60u, s_presented);
    EXPECT_EQ(60u, s_renders) << "a draw in each frame";
    EXPECT_NEAR(0.96f, s_seconds, 0.002f) << "the model's clock follows the ticks";
    FrDestroy(view);

    // A framework started afresh, ticking 1 ms from the first frame.
    FrShutdown();
    FrStartup(dev_);
    view = Place(0, Ctl3dModelProc, 10, 10, 200, 200, FR_STYLE_OWN_DRAW);
    Ctl3dModelSetLight(view, &light);
    Ctl3dModelSetModel(view, u"model");
    s_renders = s_presented = 0;
    std::string drawn;
    for (u32 i = 0; i < 60; i++) {
        const u32 before = s_renders;
        Frame(1);
        drawn += s_renders != before ? 'D' : '.';
    }
    EXPECT_EQ(s_presented, s_renders) << drawn;
    EXPECT_EQ(0u, drawn.find("DDDDDDDD.")) << drawn;
    EXPECT_EQ(std::string(60 - drawn.rfind('.') - 1, 'D'), drawn.substr(drawn.rfind('.') + 1)) << drawn;
    EXPECT_GT(drawn.size() - drawn.rfind('.') - 1, 20u) << "drawn again once the time is paid back: " << drawn;
    FrDestroy(view);
    FrSetCycleCalls(cycle);
    Ctl3dModelSetCalls(defaults);
}

TEST_F(CtlDrawDefaultTest, TransformRowsReachTheModelAsGiven) {
    HGrModel m = Quad();
    const float rows[3][4] = {{0, -1, 0, 5}, {1, 0, 0, 6}, {0, 0, 1, 7}};
    CtlDraw().modelSetTransform(m, rows);
    CtlDraw().modelSetTexTransform(m, 1, rows);
    CIGrModel* obj = IGrModelFromHandle(m);
    const GrMatrix& placed = obj->transforms.slots.data[obj->transforms.sourceMap.data[0]];
    ASSERT_GE(obj->texTransforms.count, 2u);
    const GrMatrix& tex = obj->texTransforms.data[1];
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 4; c++) {
            EXPECT_EQ(rows[r][c], placed.m[r][c]) << r << "," << c;
            EXPECT_EQ(rows[r][c], tex.m[r][c]) << r << "," << c;
        }
    HandleClose(m);
}

}  // namespace
