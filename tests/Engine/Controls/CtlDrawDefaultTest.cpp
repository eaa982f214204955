// The controls over the framework's and the graphics core's own drawing calls: a text control
// and a button placed on a device of the core's recording back end really hand glyph models
// and a face quad to the device.
#include <algorithm>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrTestUtil.h"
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
    void Frame() {
        u32 ms = 16;
        EvtDispatchInfo tick{EVT_ORIGIN_LIVE, EVT_TICK, 4, nullptr, nullptr};
        FrOnTick(&tick, &ms);
        EvtDrawRecord record{};
        EvtDispatchInfo draw{EVT_ORIGIN_LIVE, EVT_DRAW, 0, nullptr, &record};
        FrOnDraw(&draw, nullptr);
    }
    static HFrame Place(HFrame parent, FrProc proc, float x, float y, float w, float h) {
        HFrame f = FrCreate(parent, 0, 1, proc, 0, nullptr);
        FrSetRectAnchored(f, FrPoint{x, y}, FrSize{w, h});
        return f;
    }
    static size_t Models(HFrame f, u32 layer) {
        const auto& layers = FrResolve(f)->content.layers;
        return layer < layers.size() ? layers[layer].size() : 0;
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

}  // namespace
