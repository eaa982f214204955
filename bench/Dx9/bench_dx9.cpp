// The Direct3D 9 back end on the Host graphics layer: a 1024 x 768 frame of 1,000 and of
// 10,000 textured quads (sixteen materials, each with its own texture) through the graphics
// core, the back end and the Host layer, beside the same draws made as plain OpenGL on the
// same context, sorted by texture as the core sorts by material: one texture bind per
// texture, one matrix and one indexed draw per quad. The ratio of the two frame times is the
// draw path's overhead; both frames must cover the same pixels. On a busy machine read the
// "pair ratio", the median over back-to-back pairs of frames.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "BenchHarness.h"
#include "Dx9/Dx9Bind.h"
#include "Dx9/Dx9Ddi.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Host/Gfx/HostGfx.h"
#include "Host/Gfx/HostGfxInt.h"
#include "Img/Img.h"

namespace {

const u32 kWidth = 1024, kHeight = 768, kTextures = 16, kTexSize = 32;
// Draws a frame: the short run's are fewer.
const u32 kFew = BenchSize(1000u, 100u), kMany = BenchSize(10000u, 400u);
const f32 kHalf = 0.1f;  // half the quad's side: about six pixels on screen
// Back-to-back pairs of frames (the back end's, then the plain one) after the timed runs.
const u32 kPairs = BenchSize(40u, 2u);

// A quad: position, texture coordinates.
const f32 kQuad[4][5] = {
    {0, -kHalf, -kHalf, 0, 1}, {0, -kHalf, kHalf, 0, 0}, {0, kHalf, -kHalf, 1, 1}, {0, kHalf, kHalf, 1, 0}};
const u16 kIndices[6] = {0, 1, 2, 2, 1, 3};

// Texture t: a checker of two colours of its own.
u32 Texel(u32 t, u32 x, u32 y) {
    u32 a = 0xFF000000 | (40 + t * 13) << 16 | (220 - t * 9) << 8 | (90 + t * 10);
    return ((x / 4 + y / 4) & 1) ? a : (a ^ 0x00FFFFFF) | 0xFF404040;
}

struct Scene {
    u32 draws;
    HGrDevice dev = nullptr;
    HGrGeoset geo = nullptr;
    HGrTexture textures[kTextures] = {};
    HGrMaterial materials[kTextures] = {};
    std::vector<HGrModel> models;
    std::vector<GrVec3> at;    // each quad's place
    std::vector<u32> texture;  // each quad's texture
    f32 view[16], projection[16];

    explicit Scene(u32 n) : draws(n) {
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
        GrMatrixTo4x4(view, GrTransGetTop(GR_STACK_CAMERA));
        GrMatrixTo4x4Projection(projection, GrTransGetTop(GR_STACK_PROJECTION));
        geo = GrGeosetCreate(4, 0x101, kQuad, 6, kIndices, 0);
        const u32 size[2] = {kTexSize, kTexSize};
        for (u32 t = 0; t < kTextures; t++) {
            void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
            void* levels[IMG_MAX_LEVELS];
            ImgChainLevels(block, levels);
            for (u32 y = 0; y < kTexSize; y++)
                for (u32 x = 0; x < kTexSize; x++) ((u32*)levels[0])[y * kTexSize + x] = Texel(t, x, y);
            textures[t] = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
            GrImageFree(block);
            const u32 op = 0;
            materials[t] = GrMaterialCreate(1, &textures[t], &op, nullptr, nullptr, nullptr, 0, 0);
        }
        // A grid over most of the view, 20 units ahead; neighbours have different textures.
        u32 cols = (u32)std::ceil(std::sqrt((double)n * 4 / 3)), rows = (n + cols - 1) / cols;
        for (u32 i = 0; i < n; i++) {
            const GrVec3 p = {20, ((f32)(i % cols) + 0.5f) * 26.0f / (f32)cols - 13,
                              ((f32)(i / cols) + 0.5f) * 19.0f / (f32)rows - 9.5f};
            at.push_back(p);
            texture.push_back(i * 7 % kTextures);
            u32 colour = 0xFFFFFFFF;
            HGrModel h = GrModelCreate(1, &geo, &materials[texture.back()], nullptr, &colour);
            GrTransPush(GR_STACK_WORLD);
            GrTransTranslate(GR_STACK_WORLD, &p);
            GrModelSetTransform(h, 0);
            GrTransPop(GR_STACK_WORLD, 1);
            GrModelSetTransformCurrent(h);
            models.push_back(h);
        }
    }
    ~Scene() {
        for (HGrModel h : models) HandleClose(h);
        for (u32 t = 0; t < kTextures; t++) {
            HandleClose(materials[t]);
            HandleClose(textures[t]);
        }
        HandleClose(geo);
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        HandleClose(dev);
        GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
        HostGfxResetForTests();
    }
    // A frame's draws are made on this thread, then rasterised on the driver's own threads,
    // which the frame waits for.
    void Submit() {
        u32 black = 0xFF000000;
        GrDeviceClear(dev, 3, &black);
        GrDeviceRenderModels(dev, draws, models.data(), 0);
        GrDeviceEndFrame(dev);
    }
    void Frame() {
        Submit();
        glFinish();
    }
};

// The frames timed are made through these (a profiler can count them alone).
__attribute__((noinline)) void TimedFrame(Scene& s) { s.Frame(); }
template <class F>
__attribute__((noinline)) void TimedPlainFrame(F& frame) {
    frame();
}

// Which pixels of the target a frame lit (rows top first, as both frames store them).
std::vector<bool> Coverage() {
    std::vector<u8> px((size_t)kWidth * kHeight * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    std::vector<bool> lit((size_t)kWidth * kHeight);
    for (size_t i = 0; i < lit.size(); i++) lit[i] = px[4 * i] | px[4 * i + 1] | px[4 * i + 2];
    return lit;
}

std::vector<bool> s_backEndCoverage[2];

void BM_BackEnd(benchmark::State& state) {
    Scene s((u32)state.range(0));
    if (!HostGfxHasGl()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    s.Frame();  // programs, textures and geometry reach the device
    for (auto _ : state) TimedFrame(s);
    // The target is still bound: keep what the frame lit for the plain draws' check.
    s_backEndCoverage[s.draws > kFew] = Coverage();
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
}

GLuint Shader(GLenum kind, const char* text) {
    GLuint s = glCreateShader(kind);
    glShaderSource(s, 1, &text, nullptr);
    glCompileShader(s);
    return s;
}

// The same quads as plain OpenGL on the back end's target.
void BM_PlainGl(benchmark::State& state) {
    Scene s((u32)state.range(0));
    if (!HostGfxHasGl()) {
        state.SkipWithError("no OpenGL");
        return;
    }
    s.Frame();  // binds the back end's target
    GLuint program = glCreateProgram();
    GLuint vs = Shader(GL_VERTEX_SHADER,
                       "#version 330 compatibility\n"
                       "uniform mat4 m;\nuniform vec2 fix;\n"
                       "layout(location = 0) in vec3 p;\nlayout(location = 1) in vec2 t;\nout vec2 uv;\n"
                       "void main() {\n  vec4 o = m * vec4(p, 1.0);\n"
                       "  gl_Position = vec4(o.x + o.w * fix.x, -o.y + o.w * fix.y, 2.0 * o.z - o.w, o.w);\n"
                       "  uv = t;\n}\n");
    GLuint fs = Shader(GL_FRAGMENT_SHADER,
                       "#version 330 compatibility\n"
                       "uniform sampler2D s;\nin vec2 uv;\nout vec4 colour;\n"
                       "void main() { colour = texture(s, uv); }\n");
    glAttachShader(program, vs);
    glAttachShader(program, fs);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    GLint matrix = glGetUniformLocation(program, "m");
    GLuint tex[kTextures], buffers[2];
    glGenTextures(kTextures, tex);
    std::vector<u32> texels(kTexSize * kTexSize);
    for (u32 t = 0; t < kTextures; t++) {
        for (u32 y = 0; y < kTexSize; y++)
            for (u32 x = 0; x < kTexSize; x++) texels[y * kTexSize + x] = Texel(t, x, y);
        glBindTexture(GL_TEXTURE_2D, tex[t]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kTexSize, kTexSize, 0, GL_BGRA, GL_UNSIGNED_BYTE, texels.data());
        // Sampled as the back end samples the material's texture: the device is given a full
        // chain of levels, filtered linearly within the nearest level.
        glGenerateMipmap(GL_TEXTURE_2D);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
    glGenBuffers(2, buffers);
    glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
    glBufferData(GL_ARRAY_BUFFER, sizeof kQuad, kQuad, GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof kIndices, kIndices, GL_STATIC_DRAW);
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "s"), 0);
    glUniform2f(glGetUniformLocation(program, "fix"), 1.0f / kWidth, 1.0f / kHeight);
    // The plain draws' state, set again after each frame of the back end.
    auto bindPlain = [&] {
        glUseProgram(program);
        for (GLuint a = 0; a < 16; a++) glDisableVertexAttribArray(a);
        glBindBuffer(GL_ARRAY_BUFFER, buffers[0]);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffers[1]);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 20, nullptr);
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 20, (const void*)12);
        glActiveTexture(GL_TEXTURE0);
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_SCISSOR_TEST);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_LEQUAL);
        glDepthMask(GL_TRUE);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glViewport(0, 0, kWidth, kHeight);
    };
    bindPlain();
    // The order of the draws: by texture, as the core sorts by material.
    std::vector<u32> order(s.draws);
    for (u32 i = 0; i < s.draws; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](u32 a, u32 b) { return s.texture[a] < s.texture[b]; });
    f32 viewProjection[16];
    auto mul = [](f32 out[16], const f32 a[16], const f32 b[16]) {
        for (u32 r = 0; r < 4; r++)
            for (u32 c = 0; c < 4; c++)
                out[r * 4 + c] =
                    a[r * 4] * b[c] + a[r * 4 + 1] * b[4 + c] + a[r * 4 + 2] * b[8 + c] + a[r * 4 + 3] * b[12 + c];
    };
    mul(viewProjection, s.view, s.projection);
    auto submit = [&] {
        glClearColor(0, 0, 0, 1);
        glClearDepth(1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        u32 bound = ~0u;
        for (u32 i : order) {
            if (s.texture[i] != bound) {
                bound = s.texture[i];
                glBindTexture(GL_TEXTURE_2D, tex[bound]);
            }
            // Row vectors: world x view x projection, given to GL as its transpose.
            const f32 world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, s.at[i].x, s.at[i].y, s.at[i].z, 1};
            f32 m[16];
            mul(m, world, viewProjection);
            glUniformMatrix4fv(matrix, 1, GL_FALSE, m);
            glDrawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, nullptr);
        }
    };
    auto frame = [&] {
        submit();
        glFinish();
    };
    frame();
    for (auto _ : state) TimedPlainFrame(frame);
    // The two ways back to back: the median ratio of a pair of frames holds still when other
    // work on the machine slows both, where the ratio of the runs above does not. Each frame
    // is also split into the time its draws took to make and the wait for their rasterising.
    std::vector<double> ratios, parts[4];
    auto millis = [](auto&& draw) {
        auto t0 = std::chrono::steady_clock::now();
        draw();
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    };
    for (u32 k = 0; k < kPairs; k++) {
        HostGfxGlStateLost();  // the plain draws changed the context behind the device's back
        double backEnd[2] = {millis([&] { s.Submit(); }), millis([] { glFinish(); })};
        bindPlain();
        double plain[2] = {millis(submit), millis([] { glFinish(); })};
        ratios.push_back((backEnd[0] + backEnd[1]) / (plain[0] + plain[1]));
        for (u32 j = 0; j < 2; j++) {
            parts[j].push_back(backEnd[j]);
            parts[2 + j].push_back(plain[j]);
        }
    }
    auto median = [](std::vector<double>& v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    // Both ways must have drawn the same quads.
    const std::vector<bool>& want = s_backEndCoverage[s.draws > kFew];
    std::vector<bool> lit = Coverage();
    size_t differ = 0, count = 0;
    for (size_t i = 0; i < lit.size(); i++) {
        count += lit[i];
        if (!want.empty()) differ += lit[i] != want[i];
    }
    if (glGetError() != GL_NO_ERROR || !linked) state.SkipWithError("the plain draws failed");
    else if (count < (size_t)s.draws * 16) state.SkipWithError("the plain draws did not reach the target");
    else if (differ * 100 > count) state.SkipWithError("the back end and the plain draws lit different pixels");
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    glDeleteTextures(kTextures, tex);
    glDeleteBuffers(2, buffers);
    for (GLuint a = 0; a < 2; a++) glDisableVertexAttribArray(a);
    state.counters["frames/s"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    state.counters["pair ratio"] = median(ratios);
    const char* partNames[4] = {"back end draws ms", "back end wait ms", "plain draws ms", "plain wait ms"};
    for (u32 j = 0; j < 4; j++) state.counters[partNames[j]] = median(parts[j]);
}

BENCHMARK(BM_BackEnd)->Arg(kFew)->Arg(kMany)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainGl)->Arg(kFew)->Arg(kMany)->Unit(benchmark::kMillisecond)->UseRealTime();

const bool s_ratios = [] {
    for (u32 n : {kFew, kMany}) {
        std::string draws = std::to_string(n);
        BenchRatio(("back end / plain OpenGL, " + draws + " draws").c_str(),
                   ("BM_BackEnd/" + draws + "/real_time").c_str(), ("BM_PlainGl/" + draws + "/real_time").c_str());
    }
    return true;
}();

}  // namespace
