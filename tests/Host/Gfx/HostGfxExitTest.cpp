// The process's OpenGL context at exit: the driver's threads end before the process does.
#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <thread>

#include "Host/Gfx/HostGfx.h"
#include "Support/TestProcess.h"

namespace {

int s_exitTasksBefore = 0;

int ExitTaskCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/task")) {
        while (dirent* e = readdir(d))
            if (e->d_name[0] != '.') n++;
        closedir(d);
    }
    return n;
}

// Registered before the device's own exit handler, so it runs after it: by then only the
// threads the process had before it drew are left.
void ExitTaskCheck() { _exit(ExitTaskCount() > s_exitTasksBefore ? 3 : 0); }

}  // namespace

TEST(HostGfxExitChild, DrawsAndExits) {
    if (!TestIsChild()) GTEST_SKIP();
    // A first thread of the process's own, so that a sanitizer's runtime starts its helper
    // thread (with the first thread started) before the count.
    std::thread([] {}).join();
    s_exitTasksBefore = ExitTaskCount();
    atexit(ExitTaskCheck);
    if (!HostGfxHasGl()) _exit(2);
    IDirect3D9* d3d = Direct3DCreate9(32);
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 48;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    IDirect3DDevice9* dev = nullptr;
    if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev) != D3D_OK)
        _exit(4);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1, 0);
    dev->Release();
    d3d->Release();
    exit(0);
}

// The driver starts threads of its own for the context (on a machine with more than one
// core); at exit the device gives the context and the display back, which ends them, so
// that nothing of the driver still runs while the leak checker or the C library's own exit
// work goes through the process.
TEST(HostGfxExit, TheDriversThreadsEndBeforeTheProcess) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL context";
    EXPECT_EQ(TestRunSelf("HostGfxExitChild.DrawsAndExits", false), 0);
}
