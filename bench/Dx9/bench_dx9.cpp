// The Direct3D 9 back end on the Host graphics layer: a 1024 x 768 frame of 10,000 draws of
// a small mesh through the graphics core, the back end and the Host layer, beside the same
// draws made directly on OpenGL in the same binary (the overhead ratio is their quotient).
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <benchmark/benchmark.h>

#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9Bind.h"
#include "Dx9/Dx9Ddi.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Img/Img.h"

namespace {

const u32 kDraws = 10000, kWidth = 1024, kHeight = 768;

struct Scene {
    HGrDevice dev = nullptr;
    HGrGeoset geo = nullptr;
    HGrTexture tex = nullptr;
    HGrMaterial mat = nullptr;
    std::vector<HGrModel> models;

    Scene() {
        HostGfxResetForTests();
        Dx9SetVersionWordForTests(0x0106);
        Dx9DdiRegister();
        dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, kWidth);
        GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, kHeight);
        GrDeviceApplySettings(dev);
        GrDeviceSetDefault(dev);
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, 1.5f, 1000, (f32)kWidth / kHeight);
        // A small quad: a few pixels on screen.
        const f32 q[4][5] = {
            {0, -0.1f, -0.1f, 0, 1}, {0, -0.1f, 0.1f, 0, 0}, {0, 0.1f, -0.1f, 1, 1}, {0, 0.1f, 0.1f, 1, 0}};
        const u16 idx[6] = {0, 1, 2, 2, 1, 3};
        geo = GrGeosetCreate(4, 0x101, q, 6, idx, 0);
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        tex = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
        GrImageFree(block);
        const u32 op = 0;
        mat = GrMaterialCreate(1, &tex, &op, nullptr, nullptr, nullptr, 0, 0);
        for (u32 i = 0; i < kDraws; i++) {
            u32 colour = 0xFFFFFFFF;
            HGrModel h = GrModelCreate(1, &geo, &mat, nullptr, &colour);
            GrTransPush(GR_STACK_WORLD);
            const GrVec3 at = {20, (f32)(i % 100) * 0.25f - 12.5f, (f32)(i / 100) * 0.18f - 9};
            GrTransTranslate(GR_STACK_WORLD, &at);
            GrModelSetTransform(h, 0);
            GrTransPop(GR_STACK_WORLD, 1);
            GrModelSetTransformCurrent(h);
            models.push_back(h);
        }
    }
    ~Scene() {
        for (HGrModel h : models) HandleClose(h);
        HandleClose(mat);
        HandleClose(tex);
        HandleClose(geo);
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        HandleClose(dev);
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        HostGfxResetForTests();
    }
};

void BM_BackEnd10kDraws(benchmark::State& state) {
    Scene s;
    if (!HostGfxHasGl()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    u32 black = 0xFF000000;
    for (auto _ : state) {
        GrDeviceClear(s.dev, 3, &black);
        GrDeviceRenderModels(s.dev, kDraws, s.models.data(), 0);
        GrDeviceEndFrame(s.dev);
        glFinish();
    }
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BackEnd10kDraws)->Unit(benchmark::kMillisecond);

// The same quads drawn straight on the context: one draw call each with its own matrix.
void BM_DirectGl10kDraws(benchmark::State& state) {
    Scene s;  // makes the context current
    if (!HostGfxHasGl()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    const f32 q[4][3] = {{-0.1f, -0.1f, 0}, {0.1f, -0.1f, 0}, {-0.1f, 0.1f, 0}, {0.1f, 0.1f, 0}};
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    // One frame through the back end binds its target; then plain fixed function on it.
    u32 black = 0xFF000000;
    GrDeviceClear(s.dev, 3, &black);
    GrDeviceRenderModels(s.dev, 1, s.models.data(), 0);
    GrDeviceFlush(s.dev);
    glUseProgram(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    for (GLuint a = 0; a < 16; a++) glDisableVertexAttribArray(a);
    for (GLenum u = 0; u < 8; u++) {
        glActiveTexture(GL_TEXTURE0 + u);
        glDisable(GL_TEXTURE_2D);
    }
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_FOG);
    glDisable(GL_LIGHTING);
    glDisable(GL_CULL_FACE);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glColor4f(1, 1, 1, 1);
    glViewport(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glFrustum(-0.93, 0.93, -0.7, 0.7, 1, 1000);
        glMatrixMode(GL_MODELVIEW);
        glEnableClientState(GL_VERTEX_ARRAY);
        glVertexPointer(3, GL_FLOAT, 0, q);
        for (u32 i = 0; i < kDraws; i++) {
            glLoadIdentity();
            glTranslatef((f32)(i % 100) * 0.25f - 12.5f, (f32)(i / 100) * 0.18f - 9, -20);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, idx);
        }
        glFinish();
    }
    // The quads must have reached the target: the centre pixel is lit.
    u8 centre[4] = {};
    glReadPixels(kWidth / 2, kHeight / 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, centre);
    if (glGetError() != GL_NO_ERROR || centre[0] == 0) state.SkipWithError("direct draws did not reach the target");
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DirectGl10kDraws)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
