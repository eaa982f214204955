// Checks of the device window that both Direct3D back ends share: the custom cursor built
// from the cursor texture, the window style of each display mode, sticky keys and cursor
// clipping at activation, and the end of the last shown window.
#pragma once
#include <gtest/gtest.h>

#include <string.h>

#include <vector>

#include "Base/Rtl/Handle.h"
#include "Exe/Ime.h"
#include "Gr/GrDev.h"
#include "Gr/GrImage.h"
#include "Gr/GrTexture.h"
#include "Host/Window/HostSystem.h"
#include "Host/Window/HostWindow.h"
#include "Img/Img.h"

namespace dx9window {

// A 32 x 32 ARGB cursor picture: alpha runs 0..248 across each row (so that pixels right of
// column 16 are opaque enough to show); each colour channel is full or empty in its own
// pattern, so that 16-bit colour keeps it exactly.
inline std::vector<u32> CursorPicture() {
    std::vector<u32> px(32 * 32);
    for (u32 y = 0; y < 32; y++)
        for (u32 x = 0; x < 32; x++)
            px[y * 32 + x] =
                (x * 8) << 24 | (x & 1 ? 0xFF0000u : 0) | (y & 1 ? 0xFF00u : 0) | ((x + y) & 2 ? 0xFFu : 0);
    return px;
}

// Sets the cursor texture with hotspot (5, 7) and checks the cursor against the picture:
// pixels of alpha below 128 are transparent (mask bit set, colour 0), the rest keep their
// colour (through 16 bits when the back buffer has them). Then the mouse sets it again,
// and taking the texture away leaves no cursor.
inline void CheckCursor(HGrDevice dev, HostWindow* window, HostCursor* const* field, bool backBuffer32) {
    std::vector<u32> px = CursorPicture();
    const u32 size[2] = {32, 32};
    void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(block, table);
    memcpy(table[0], px.data(), px.size() * 4);
    HGrTexture t = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
    GrImageFree(block);
    ASSERT_NE(t, nullptr);
    const i32 hotspot[2] = {5, 7};
    GrDeviceSetCursor(dev, t, hotspot);
    GrDeviceFlush(dev);
    HostCursor* cursor = *field;
    ASSERT_NE(cursor, nullptr);
    EXPECT_EQ(HostCursorGetCurrent(), cursor);
    EXPECT_EQ(HostWindowGetCursor(window), cursor);
    const u32* colour;
    const u8* mask;
    i32 hx, hy;
    HostCursorGetImage(cursor, &colour, &mask, &hx, &hy);
    EXPECT_EQ(hx, 5);
    EXPECT_EQ(hy, 7);
    u32 wrong = 0;
    for (u32 i = 0; i < 32 * 32; i++) {
        bool clear = (px[i] >> 24) < 128;
        bool bit = (mask[i / 8] >> (7 - i % 8)) & 1;
        u32 want = backBuffer32 ? px[i] : px[i] | 0xFF000000u;  // 16 bits have no alpha
        if (bit != clear || colour[i] != (clear ? 0u : want)) {
            if (!wrong) ADD_FAILURE() << "pixel " << i << std::hex << ": " << colour[i] << " for " << want;
            wrong++;
        }
    }
    EXPECT_EQ(wrong, 0u);
    // The system's cursor came back; the next mouse move over the window brings the custom
    // one again.
    HostCursorSet(nullptr);
    HostWindowSend(window, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(HostCursorGetCurrent(), cursor);
    GrDeviceSetCursor(dev, nullptr, nullptr);
    GrDeviceFlush(dev);
    EXPECT_EQ(*field, nullptr);
    EXPECT_EQ(HostCursorGetCurrent(), nullptr);
    EXPECT_EQ(HostWindowGetCursor(window), nullptr);
    HostWindowSend(window, WM_MOUSEMOVE, 0, 0);
    EXPECT_EQ(HostCursorGetCurrent(), nullptr);
    HandleClose(t);
}

// Activation turns the sticky-keys hot key off (once: a second activation must not save the
// changed flags) and clips the cursor to the client area in full screen; deactivation
// restores the flags and frees the cursor. A deactivation with nothing saved changes nothing.
inline void CheckActivation(HostWindow* window, bool fullScreen) {
    const u32 user = HOST_SKF_DEFAULT | HOST_SKF_STICKYKEYSON;
    HostStickyKeysSet(user);
    HostWindowSend(window, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(HostStickyKeysGet(), user);
    for (u32 pass = 0; pass < 2; pass++) {
        HostWindowSend(window, WM_ACTIVATEAPP, 1, 0);
        EXPECT_EQ(HostStickyKeysGet(), user & ~HOST_SKF_HOTKEYACTIVE) << pass;
    }
    HostRect clip{}, client{};
    HostWindowGetRect(window, &client);
    EXPECT_EQ(HostCursorGetClip(&clip), fullScreen ? 1u : 0u);
    if (fullScreen) {
        EXPECT_EQ(clip.left, client.left);
        EXPECT_EQ(clip.top, client.top);
        EXPECT_EQ(clip.right, client.right);
        EXPECT_EQ(clip.bottom, client.bottom);
    }
    HostWindowSend(window, WM_ACTIVATEAPP, 0, 0);
    EXPECT_EQ(HostStickyKeysGet(), user);
    EXPECT_EQ(HostCursorGetClip(&clip), 0u);
    HostStickyKeysSet(HOST_SKF_DEFAULT);
}

// The style words of the modes: {mode, window state (setting 16), style without
// WS_VISIBLE, topmost}.
struct StyleCase {
    u32 mode, windowState, style, topmost;
};

// Switches the device to the case's mode and window state, applying the settings.
inline void SwitchTo(HGrDevice dev, const StyleCase& c) {
    GrDeviceSetSetting(dev, c.mode, GR_SETTING_WINDOW_STATE, c.windowState);
    GrDeviceSetMode(dev, c.mode, 1);
    EXPECT_EQ(GrDeviceApplySettings(dev), 1u) << c.mode;
}

inline void CheckStyle(HostWindow* window, const StyleCase& c) {
    u32 style = HostWindowGetStyle(window);
    EXPECT_EQ(style & ~WS_VISIBLE, c.style) << c.mode << " " << c.windowState;
    EXPECT_EQ(style & WS_VISIBLE, HostWindowIsVisible(window) ? WS_VISIBLE : 0u);
    EXPECT_EQ((HostWindowGetExStyle(window) & WS_EX_TOPMOST) != 0, c.topmost != 0) << c.mode;
}

// Destroying the last shown device window (as the user may) while it is active brings the
// process priority back to normal, tells the message loop to quit, detaches the input
// method, frees the cursor and gives the user's sticky keys back.
inline void CheckLastWindowGone(HostWindow* window) {
    EXPECT_NE(ImeGetComposition(), nullptr);
    HostStickyKeysSet(HOST_SKF_DEFAULT);
    HostWindowSend(window, WM_ACTIVATEAPP, 1, 0);
    EXPECT_EQ(HostStickyKeysGet(), HOST_SKF_DEFAULT & ~HOST_SKF_HOTKEYACTIVE);
    HostProcessSetPriority(HOST_PRIORITY_HIGH);
    HostRect r{0, 0, 10, 10};
    HostCursorClip(&r);
    HostWindowDestroy(window);
    EXPECT_EQ(HostProcessGetPriority(), (i32)HOST_PRIORITY_NORMAL);
    EXPECT_EQ(ImeGetComposition(), nullptr);
    EXPECT_EQ(HostCursorGetClip(&r), 0u);
    EXPECT_EQ(HostStickyKeysGet(), (u32)HOST_SKF_DEFAULT);
    HostMessage m{};
    bool quit = false;
    while (HostWindowGetMessage(&m, 0))
        if (m.message == WM_QUIT) quit = true;
    EXPECT_TRUE(quit);
}

}  // namespace dx9window
