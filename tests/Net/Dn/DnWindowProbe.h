// Looking at the downloader's windows from another thread while their owner runs: the
// picture of the newest window, waits on what it shows, clicks and device messages.
#pragma once
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

#include "Exe/OsInput.h"
#include "Exe/OsWindow.h"
#include "Host/Window/HostWindow.h"

namespace dntest {

struct Picture {
    std::vector<uint8_t> bytes;  // blue, green, red, top-down
    uint32_t width = 0, height = 0;
    HostWindow* window = nullptr;
    // 0xRRGGBB, or 0xFF000000 outside.
    uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || (uint32_t)x >= width || (uint32_t)y >= height) return 0xFF000000u;
        const uint8_t* p = &bytes[((size_t)y * width + (size_t)x) * 3];
        return (uint32_t)p[2] << 16 | (uint32_t)p[1] << 8 | p[0];
    }
    int Red(int x, int y) const { return (int)(At(x, y) >> 16 & 0xFF); }
    int Green(int x, int y) const { return (int)(At(x, y) >> 8 & 0xFF); }
    int Blue(int x, int y) const { return (int)(At(x, y) & 0xFF); }
};

// The newest dialog window's picture (width 0 when there is none yet).
inline Picture Snap() {
    Picture p;
    p.window = OsWindowLast();
    if (!p.window) return p;
    p.bytes.resize(512 * 360 * 3);
    uint32_t w = 0, h = 0;
    if (!HostWindowCopyPicture(p.window, p.bytes.data(), (uint32_t)p.bytes.size(), &w, &h)) return Picture{};
    p.width = w;
    p.height = h;
    return p;
}

// Waits until the newest window shows what the test asks for; the picture, or one of width
// 0 when the time ran out.
inline Picture WaitPicture(const std::function<bool(const Picture&)>& pred, int ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        Picture p = Snap();
        if (p.width && pred(p)) return p;
        usleep(1000);
    }
    return Picture{};
}

inline void Click(HostWindow* w, int x, int y) {
    HostWindowPost(w, WM_LBUTTONDOWN, 1, (intptr_t)(y << 16 | x));
    HostWindowPost(w, WM_LBUTTONUP, 0, (intptr_t)(y << 16 | x));
}

// Waits for a condition that another thread makes true.
inline bool WaitTrue(const std::function<bool()>& pred, int ms = 20000) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
        if (pred()) return true;
        usleep(1000);
    }
    return false;
}

}  // namespace dntest
