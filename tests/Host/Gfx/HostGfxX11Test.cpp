// On an X server, a presented frame is what the screen shows in the device window.
#include <time.h>

#include "Host/Gfx/HostGfxTestUtil.h"
#include "Host/Window/HostWindowX11.h"
#include "Host/Window/HostX11TestUtil.h"

TEST(HostGfxX11Child, DISABLED_PresentShowsTheFrame) {
    const i32 left = 16, top = 24;
    const u32 W = 64, H = 48;
    HostWindow* window = HostWindowCreate("X11Test", "frame", WS_VISIBLE, 0, left, top, W, H, nullptr, 0);
    ASSERT_TRUE(HostGfxHasGl());
    IDirect3D9* d3d = Direct3DCreate9(32);
    ASSERT_NE(d3d, nullptr);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = W;
    p.BackBufferHeight = H;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = window;
    p.Windowed = 1;
    IDirect3DDevice9* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
    Display* d = (Display*)HostX11Display();
    ASSERT_NE(d, nullptr);
    ASSERT_NE(HostWindowX11Id(window), 0u);

    // A clear colour and an orange band across the top half (a flipped frame shows it below).
    const u32 clear = 0x204080, band = 0xFF8000;
    dev->BeginScene();
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u | clear, 1, 0);
    const u32 c = 0xFF000000u | band;
    const HostGfxTestVertex v[4] = {{7.5f, 3.5f, 0.5f, 1, c, 0, 0},
                                    {55.5f, 3.5f, 0.5f, 1, c, 1, 0},
                                    {7.5f, 15.5f, 0.5f, 1, c, 0, 1},
                                    {55.5f, 15.5f, 0.5f, 1, c, 1, 1}};
    HostGfxDrawVertices(dev, v, 4, sizeof v[0], kHostGfxTestFvf, D3DPT_TRIANGLESTRIP, 2);
    dev->EndScene();
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

    struct Probe {
        i32 x, y;
        u32 want;
    } probes[] = {{2, 2, clear}, {32, 10, band}, {9, 5, band}, {32, 40, clear}, {62, 46, clear}, {55, 15, band}};
    bool shown = false;
    for (int attempt = 0; attempt < 100 && !shown; attempt++) {
        XSync(d, False);
        shown = true;
        for (const Probe& q : probes)
            shown = shown && HostGfxNear(HostTestScreenPixel(d, left + q.x, top + q.y), q.want);
        if (!shown) {
            timespec ts = {0, 20 * 1000 * 1000};
            nanosleep(&ts, nullptr);
        }
    }
    for (const Probe& q : probes)
        EXPECT_TRUE(HostGfxNear(HostTestScreenPixel(d, left + q.x, top + q.y), q.want)) << q.x << "," << q.y;
    // Outside the window the screen stays black.
    EXPECT_EQ(HostTestScreenPixel(d, left - 2, top + 10), 0u);

    // A destroyed device window takes its surface with it: presenting shows nothing, and fails nothing.
    HostWindowDestroy(window);
    EXPECT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
}

TEST(HostGfxX11, PresentShowsTheFrame) { HOST_RUN_ON_X_SERVER("HostGfxX11Child.DISABLED_PresentShowsTheFrame"); }
