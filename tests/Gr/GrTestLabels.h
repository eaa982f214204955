// Interface text on a real back end, checked by its pixels: labels of the built-in font laid
// out and drawn as the frames draw them (text models under an orthographic view in pixels),
// then one label changed between frames while the others stay. The labels share the font's
// page sheets, so a changed label's pixels reach the device as a region of a texture the
// device already holds.
#pragma once
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Gr/GrDev.h"
#include "Gr/GrFont.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

namespace grlabels {

constexpr u32 kW = 160, kH = 112;  // the device's window
constexpr u32 kLine = 21;          // the built-in font's line height

// Applies the window size and makes the device; false when it cannot be made.
inline bool Open(HGrDevice dev) {
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, kW);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, kH);
    return GrDeviceApplySettings(dev) == 1;
}

// A white label whose line starts at (x, y), y counted upwards from the window's bottom.
inline HGrModel Label(HGrFont font, const std::u16string& text, f32 x, f32 y) {
    const f32 origin[3] = {x, y, 0.5f}, clip[4] = {0, 0, (f32)kW, (f32)kH};
    const u8 white[4] = {255, 255, 255, 255};
    return GrFontBuildModel(font, text.c_str(), (u32)text.size(), (f32)kLine, origin, clip, white, 0);
}

// Clears to black, draws the labels in window pixels and reads the frame back (top row first).
inline std::vector<u32> Frame(HGrDevice dev, const std::vector<HGrModel>& labels) {
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_CAMERA);
    const f32 window[4] = {0, 0, (f32)kW, (f32)kH};
    GrTransPushOrtho(GR_STACK_PROJECTION, window, 1);
    for (HGrModel m : labels) GrModelSetTransformCurrent(m);  // the view the labels are seen in
    const u32 black = 0xFF000000;
    GrDeviceClear(dev, 3, &black);
    GrDeviceRenderModels(dev, (u32)labels.size(), labels.data(), 0);
    std::vector<u32> px(kW * kH, 0x12345678);
    const u32 size[2] = {kW, kH};
    GrDeviceCaptureScreen(dev, IMG_FORMAT_ARGB_8888, size, px.data());
    GrDeviceEndFrame(dev);
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_CAMERA, 1);
    return px;
}

// The rows of the frame around the line of a label at height y (a few rows of margin).
inline std::vector<u32> Band(const std::vector<u32>& px, f32 y) {
    u32 top = kH - (u32)y - kLine - 4, bottom = kH - (u32)y + 4;
    return std::vector<u32>(px.begin() + top * kW, px.begin() + bottom * kW);
}

// Pixels where text shows (any channel above half).
inline u32 Lit(const std::vector<u32>& band) {
    u32 n = 0;
    for (u32 c : band) n += (c >> 16 & 255) > 128 || (c >> 8 & 255) > 128 || (c & 255) > 128;
    return n;
}

// Whether two bands show the same pixels (each channel within a step or two).
inline ::testing::AssertionResult Same(const std::vector<u32>& got, const std::vector<u32>& want) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "band sizes differ";
    u32 differ = 0, first = 0;
    for (size_t i = 0; i < got.size(); i++) {
        bool near = true;
        for (u32 s = 0; s < 24; s += 8) {
            i32 d = (i32)(got[i] >> s & 255) - (i32)(want[i] >> s & 255);
            near = near && d >= -2 && d <= 2;
        }
        if (!near && !differ++) first = (u32)i;
    }
    if (!differ) return ::testing::AssertionSuccess();
    char where[96];
    snprintf(where, sizeof where, "the first at column %u (%08X for %08X)", first % kW, got[first], want[first]);
    return ::testing::AssertionFailure() << differ << " pixels differ, " << where;
}

// Three labels drawn; the middle one's text then changes ("OK" becomes "Cancel", as a button
// relabelled or an edit box typed into). The other two keep every pixel, and the changed one
// shows exactly what the untouched "Cancel" label shows.
inline void ExpectChangedLabelLeavesTheOthers(HGrDevice dev) {
    ASSERT_TRUE(Open(dev));
    HGrFont font = GrFontCreateBuiltin();
    const f32 x = 4, yA = 8, yB = 44, yC = 80;
    HGrModel a = Label(font, u"Hello there", x, yA);
    HGrModel b = Label(font, u"OK", x, yB);
    HGrModel c = Label(font, u"Cancel", x, yC);
    std::vector<u32> before = Frame(dev, {a, b, c});
    EXPECT_GT(Lit(Band(before, yA)), 60u);
    EXPECT_GT(Lit(Band(before, yB)), 15u);
    EXPECT_GT(Lit(Band(before, yC)), 40u);
    EXPECT_FALSE(Same(Band(before, yB), Band(before, yC))) << "the labels differ to begin with";

    HandleClose(b);
    b = Label(font, u"Cancel", x, yB);
    std::vector<u32> after = Frame(dev, {a, b, c});
    EXPECT_TRUE(Same(Band(after, yA), Band(before, yA))) << "\"Hello there\" kept its pixels";
    EXPECT_TRUE(Same(Band(after, yC), Band(before, yC))) << "\"Cancel\" kept its pixels";
    EXPECT_TRUE(Same(Band(after, yB), Band(before, yC))) << "the changed label reads \"Cancel\"";

    // Once more, the other way round, on a label the device has drawn changed before.
    HandleClose(b);
    b = Label(font, u"OK", x, yB);
    std::vector<u32> again = Frame(dev, {a, b, c});
    EXPECT_TRUE(Same(Band(again, yA), Band(before, yA)));
    EXPECT_TRUE(Same(Band(again, yB), Band(before, yB))) << "the label reads \"OK\" again";
    EXPECT_TRUE(Same(Band(again, yC), Band(before, yC)));
    HandleClose(a);
    HandleClose(b);
    HandleClose(c);
    HandleClose(font);
}

}  // namespace grlabels
