// The overlays' tests: the game view over the loopback game server's agents with the overlay
// module hooked in, overlays made as the view makes them (child id, style, creation record),
// and the view's update step driven by hand.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDraw.h"
#include "Engine/Controls/CtlTestUtil.h"
#include "Fr/FrInt.h"
#include "Gm/At/AtInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTarget.h"
#include "Gr/GrTrans.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace attest {

using namespace gmtest;

// The record of the update notice: the smoothed and the raw elapsed seconds.
struct UpdateRecord {
    float smoothed, raw;
    void* draw;
};

constexpr float kScreenW = 1000, kScreenH = 800;

// The controls' fixed-metric text layout (every character 10 units wide and 16 high), so
// that sizes do not depend on fonts.
inline void MetricText(float size[2], HFrame, const wchar* text, u32 length, const float rect[4], u32, i32, u32,
                       FrTextOut* out) {
    ctltest::Layout(text, length, rect, out, size);
}

// Decodes at once what the tests show: the literal parameter of a coded string (the string
// files are not loaded here), delivered to the frame as its decoded text.
inline void LiteralText(HFrame frame, const wchar* coded, u32 slot) {
    std::u16string text;
    size_t at = 0;
    while (coded[at] && coded[at] != 0x107) at++;
    if (coded[at]) at++;
    while (coded[at] && coded[at] != 1) {
        if (coded[at] == '\\' && coded[at + 1]) at++;
        text.push_back(coded[at++]);
    }
    FrTextArrived arrived{slot, (const wchar*)text.c_str()};
    FrMsgSend(FrResolve(frame), FR_MSG_TEXT_ARRIVED, &arrived, nullptr);
}

class AtView : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        AtInstall();
        CtlDrawCalls c = CtlDraw();
        c.measureText = MetricText;
        c.setText = LiteralText;
        c.textLineHeight = [](HFrame) { return 16.0f; };
        saved_ = CtlSetDrawCalls(c);
    }
    void TearDown() override {
        if (view_) In([this] { FrDestroy(view_); });
        CtlSetDrawCalls(saved_);
        GmAgents::TearDown();
        // The transform snapshots the overlays' content took (no device frame ends here).
        GrTransShutdown();
    }
    // The game view over the own character, its camera placed behind it.
    void OpenView() {
        In([this] {
            FrSetScreenSize((u32)kScreenW, (u32)kScreenH);
            FrSize ext;
            FrGetScreenExtent(&ext);
            view_ = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr);
            ASSERT_NE(0u, view_);
            FrSetRectAnchored(view_, FrPoint{0, 0}, ext);
            FrLayoutPass();
            for (int i = 0; i < 3; i++) GmViewUpdateCamera(0.05f);
        });
    }
    // One update notice: the view's steps, the overlays' avoidance and the floats' motion.
    void Step(float seconds) {
        In([=] {
            UpdateRecord r{seconds, seconds, nullptr};
            FrNoticeBroadcast(FR_NOTICE_UPDATE, &r, nullptr);
            FrLayoutPass();
        });
    }
    // An overlay made as the view makes it: with the view's camera on the transform stacks.
    HFrame Make(u32 id, u32 style, FrProc proc, const void* record) {
        HFrame f = 0;
        In([&] {
            const u32 pushed = GmViewPushCamera();
            f = FrCreate(view_, style, id, proc, (uintptr_t)record, nullptr);
            if (f) FrSetZOrder(f, -7);
            if (pushed) GmViewPopCamera();
        });
        return f;
    }
    HFrame Child(u32 id) {
        return OnGame([&] { return FrGetChild(view_, id); });
    }
    AtState State(HFrame f) {
        AtState s{};
        In([&] { EXPECT_EQ(1u, AtGetState(f, &s)); });
        return s;
    }
    Vec3 Position(u32 agent) {
        Vec3 p{};
        In([&] { AvGetPosition(&p, agent); });
        return p;
    }
    Vec3 Eye() {
        Vec3 eye{}, target{};
        float fov = 0;
        In([&] { GmCamGetCamera(&eye, &target, &fov); });
        return eye;
    }
    float Opacity(HFrame f) {
        return OnGame([&] { return FrGetOpacity(f); });
    }
    bool Alive(HFrame f) {
        return OnGame([&] { return FrIsValid(f) != 0; });
    }
    // A coded text holding a literal (the client's own coded strings for user data).
    const wchar* Literal(const char16_t* text) {
        return OnGame([&] { return TextFormat(8, 7u, (const wchar*)text, 0u); });
    }
    HFrame view_ = 0;
    CtlDrawCalls saved_{};
};

}  // namespace attest
