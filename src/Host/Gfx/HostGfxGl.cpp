// The process's OpenGL context: EGL on the X11 display when DISPLAY is set, else Mesa's
// surfaceless platform (no window system; every target is a framebuffer object). On a
// display, a finished frame is shown in the device window's X11 window.
#include "Host/Gfx/HostGfxInt.h"
#include "Host/Window/HostWindowX11.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <link.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

struct GlState {
    bool tried = false;
    bool ready = false;
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    EGLConfig config = nullptr;
    Display *x11 = nullptr;  // the window records' connection
    HostWindow *deviceWindow = nullptr;
    Window window = 0;  // the X11 window the surface was made for
    EGLSurface surface = EGL_NO_SURFACE;
    pid_t owner = 0;  // the process that opened the display
    bool bound = false;  // the context was made current
    pthread_t boundTo{};  // on this thread, last
};

GlState g;

EGLDisplay OpenDisplay() {
    auto getPlatformDisplay = (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay) return EGL_NO_DISPLAY;
    const char *display = getenv("DISPLAY");
    if (display && *display) {
        g.x11 = (Display *)HostX11Display();
        if (g.x11) {
            EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_X11_KHR, g.x11, nullptr);
            if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
            g.x11 = nullptr;
        }
    }
    EGLDisplay d = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (d != EGL_NO_DISPLAY && eglInitialize(d, nullptr, nullptr)) return d;
    return EGL_NO_DISPLAY;
}

bool MakeCurrent(EGLSurface surface) {
    if (!eglMakeCurrent(g.display, surface, surface, g.context)) return false;
    g.bound = true;
    g.boundTo = pthread_self();
    return true;
}

bool Init() {
    g.display = OpenDisplay();
    if (g.display == EGL_NO_DISPLAY) return false;
    if (!eglBindAPI(EGL_OPENGL_API)) return false;
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    g.x11 ? EGL_WINDOW_BIT : 0,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_NONE};
    EGLint n = 0;
    if (g.x11 && (!eglChooseConfig(g.display, configAttribs, &g.config, 1, &n) || n < 1)) return false;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                     EGL_NONE};
    g.context = eglCreateContext(g.display, g.x11 ? g.config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, contextAttribs);
    if (g.context == EGL_NO_CONTEXT) return false;
    return MakeCurrent(EGL_NO_SURFACE);
}

// The driver's own files (Mesa's drivers, whose code stays mapped once the display is
// terminated, see Shutdown).
bool IsDriver(const char *path) {
    size_t n = strlen(path);
    return (n > 7 && strcmp(path + n - 7, "_dri.so") == 0) || strstr(path, "/libgallium") != nullptr;
}

int CollectDriver(dl_phdr_info *info, size_t, void *out) {
    if (info->dlpi_name && IsDriver(info->dlpi_name)) ((std::vector<std::string> *)out)->push_back(info->dlpi_name);
    return 0;
}

// At exit the context and the display are given back, so that the driver ends its own
// threads (the rasteriser's, the shader compiler's) before the process does: the leak
// checker that runs after this stops every thread to scan its stack, and a driver thread
// still running there has made it die now and then. The driver itself stays loaded: what it
// keeps for the whole process (its caches) is found through its own variables by the leak
// checker, which could not look into an unloaded one. A forked copy of the process has none
// of the driver's threads and leaves the display alone; so does an exit on another thread
// than the one the context is current on, which cannot give the context back (destroyed
// with the display while current elsewhere, the driver would drop what it holds unfreed).
void Shutdown() {
    if (g.display == EGL_NO_DISPLAY || g.owner != getpid()) return;
    if (g.bound && !pthread_equal(g.boundTo, pthread_self())) return;
    g.ready = false;
    std::vector<std::string> drivers;
    dl_iterate_phdr(CollectDriver, &drivers);
    for (const std::string &path : drivers) dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    eglMakeCurrent(g.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (g.surface != EGL_NO_SURFACE) eglDestroySurface(g.display, g.surface);
    if (g.context != EGL_NO_CONTEXT) eglDestroyContext(g.display, g.context);
    eglTerminate(g.display);
    eglReleaseThread();
    g.surface = EGL_NO_SURFACE;
    g.context = EGL_NO_CONTEXT;
    g.display = EGL_NO_DISPLAY;
    g.deviceWindow = nullptr;
    g.window = 0;
}

}  // namespace

bool HostGfxGlReady() {
    if (!g.tried) {
        g.tried = true;
        g.ready = Init();
        if (g.display != EGL_NO_DISPLAY) {
            g.owner = getpid();
            atexit(Shutdown);
        }
        if (!g.ready) fprintf(stderr, "HostGfx: no OpenGL context (EGL error 0x%x)\n", eglGetError());
    }
    return g.ready;
}

bool HostGfxHasGl() { return HostGfxGlReady(); }

void HostGfxGlAttachWindow(void *window) {
    if (!HostGfxGlReady() || !g.x11 || !window) return;
    if (HostWindowX11Attach((HostWindow *)window)) g.deviceWindow = (HostWindow *)window;
}

namespace {

// The surface of the device window's X11 window, made again when that window changed.
bool WindowSurface() {
    Window id = g.deviceWindow ? HostWindowX11Id(g.deviceWindow) : 0;
    if (id != g.window) {
        if (g.surface != EGL_NO_SURFACE) {
            MakeCurrent(EGL_NO_SURFACE);
            eglDestroySurface(g.display, g.surface);
            g.surface = EGL_NO_SURFACE;
        }
        g.window = id;
        if (!id) {
            g.deviceWindow = nullptr;
            return false;
        }
        g.surface = eglCreateWindowSurface(g.display, g.config, (EGLNativeWindowType)id, nullptr);
        if (g.surface == EGL_NO_SURFACE)
            fprintf(stderr, "HostGfx: no window surface (EGL error 0x%x)\n", eglGetError());
    }
    return g.surface != EGL_NO_SURFACE;
}

}  // namespace

void HostGfxGlPresent(u32 fbo, u32 width, u32 height) {
    // Once the display's connection broke, nothing more goes to its window.
    if (!g.ready || !g.x11 || HostWindowDisplayLost() || width == 0 || height == 0 || !WindowSurface()) return;
    if (!MakeCurrent(g.surface)) return;
    EGLint w = 0, h = 0;
    eglQuerySurface(g.display, g.surface, EGL_WIDTH, &w);
    eglQuerySurface(g.display, g.surface, EGL_HEIGHT, &h);
    if (w > 0 && h > 0) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        // Targets are stored top row first; the window's first row is its bottom. The frame
        // is stretched over the client area, as the runtime does for a window.
        bool same = (u32)w == width && (u32)h == height;
        glBlitFramebuffer(0, 0, (GLint)width, (GLint)height, 0, h, w, 0, GL_COLOR_BUFFER_BIT,
                          same ? GL_NEAREST : GL_LINEAR);
        eglSwapBuffers(g.display, g.surface);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    HostGfxGlStateLost(HOST_GFX_LOST_FRAMEBUFFER);
}

bool HostGfxGlShowsFrames() { return g.ready && g.x11 && !HostWindowDisplayLost(); }
