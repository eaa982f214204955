// The overlays' tests: the game view over the loopback game server's agents with the overlay
// module hooked in, overlays made as the view makes them (child id, style, creation record),
// and the view's update step driven by hand.
#pragma once
#include <algorithm>
#include <cmath>
#include <string>

#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDraw.h"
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

// A fixed-metric text layout: every character 10 units wide and 16 high, in lines of the
// area's width, reporting bounds, the consumed count, the lines and the pen as asked; sizes
// then do not depend on fonts.
inline void MetricText(float size[2], HFrame, const wchar* text, u32 length, const float rect[4], u32, i32, u32,
                       FrTextOut* out) {
    if (length == 0xFFFFFFFFu) length = StrLenW(text);
    const float w = rect[2] - rect[0], cw = 10, lh = 16;
    float pen[2] = {0, 0};
    if (out && (out->flags & 8)) pen[0] = out->cursor[0], pen[1] = out->cursor[1];
    float bounds[4] = {0, 0, 0, 0};
    bool any = false;
    u32 i = 0;
    while (i < length) {
        u32 fit = w > 0 ? (u32)std::max(0.0f, (w - pen[0]) / cw) : length;
        if (fit == 0 && pen[0] == 0) fit = 1;
        u32 n = 0;
        while (i + n < length && n < fit && text[i + n] != '\n') n++;
        const float x0 = rect[0] + pen[0], y1 = rect[3] + pen[1];
        const float line[4] = {x0, y1 - lh, x0 + (float)n * cw, y1};
        if (n) {
            if (!any) {
                std::copy(line, line + 4, bounds);
            } else {
                bounds[0] = std::min(bounds[0], line[0]), bounds[1] = std::min(bounds[1], line[1]);
                bounds[2] = std::max(bounds[2], line[2]), bounds[3] = std::max(bounds[3], line[3]);
            }
            any = true;
            if (out && (out->flags & 4))
                out->lines->Add(FrTextLine{text + i, n, n, {line[0], line[1], line[2], line[3]}});
        }
        i += n;
        pen[0] += (float)n * cw;
        const bool newline = i < length && text[i] == '\n';
        if (newline) i++;
        if (i < length || newline) {
            pen[0] = 0;
            pen[1] -= lh;
        }
    }
    if (out && (out->flags & 8)) out->cursor[0] = pen[0], out->cursor[1] = pen[1];
    if (out && (out->flags & 1)) std::copy(bounds, bounds + 4, out->bounds);
    if (out && (out->flags & 2)) *out->consumed = length;
    size[0] = bounds[2] - bounds[0];
    size[1] = bounds[3] - bounds[1];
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
