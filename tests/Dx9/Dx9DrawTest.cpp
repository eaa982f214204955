// Models submitted through the graphics core's render calls, drawn by the Direct3D 9 back
// end on the runtime stand-in and read back as pixels.
#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9Draw.h"
#include "Dx9/Dx9Shader.h"
#include "Dx9/Dx9TestUtil.h"
#include "Dx9/Dx9Tex.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

void Put32(std::vector<u8>& b, u32 v) {
    for (int i = 0; i < 4; i++) b.push_back((u8)(v >> (8 * i)));
}
constexpr u32 DrawTag(const char* t) {
    return (u32)(u8)t[0] | (u32)(u8)t[1] << 8 | (u32)(u8)t[2] << 16 | (u32)(u8)t[3] << 24;
}

void AddChunk(std::vector<u8>& a, const char* tag, const std::vector<u8>& payload) {
    a.insert(a.end(), tag, tag + 4);
    Put32(a, (u32)payload.size());
    a.insert(a.end(), payload.begin(), payload.end());
}

// Material data of one texture and one stage that shows a texture: the stage's data word
// names the texture it draws with.
std::vector<u8> OneStageMaterial(u32 dataWord) {
    std::vector<u8> a;
    Put32(a, 0x54414D41);  // "AMAT"
    Put32(a, 4);
    std::vector<u8> header = {1, 1, 0, 0, 0, 0, 0, 0};
    for (u32 r : {1u, 1u, 1u, 1u}) Put32(header, r);
    AddChunk(a, "GRMT", header);
    std::vector<u8> net;
    Put32(net, 1);
    for (u32 k = 0; k < 5; k++) Put32(net, 24 + 4 * k - (4 + 4 * k));
    for (u32 v : {0u, 0u, 0xFFFFFFFFu, 0x1u, dataWord}) Put32(net, v);
    AddChunk(a, "GRSN", net);
    return a;
}

// Material data: a header, a one-stage network and a 'DX9S' chunk with one technique of one
// pass whose pixel program writes `colour` (a ps_2_0 stream) under a generated vertex shader.
// With textureIndex not -1, the pass has one sampler reading that texture of the material;
// with vertexTokens, a vertex program of those tokens; with pixelTokens, that pixel program
// instead, with one constant of the name pixelConstant (when given) at pixelBinding; with
// coordSources, those texture-coordinate sources for the generated vertex shader.
std::vector<u8> ProgrammedMaterial(const f32 colour[4], const char* technique, u32 pixelVersion, u32 textureIndex = ~0u,
                                   std::vector<u32> vertexTokens = {}, std::vector<u32> renderStates = {},
                                   u32 vertexBinding = 0, std::vector<u32> pixelTokens = {},
                                   const char* pixelConstant = nullptr, u32 pixelBinding = 0,
                                   std::vector<u32> coordSources = {}) {
    // The chunk, in words; offsets count from their own field.
    u32 programCount = vertexTokens.empty() ? 1 : 2;
    std::vector<u32> w = {DrawTag("DX9S"), 0, textureIndex == ~0u ? 0u : 1u, 0, programCount, 0, 1, 0};
    auto point = [&](u32 field, u32 target) { w[field] = (u32)((i32)target * 4 - (i32)field * 4); };
    u32 samplers = (u32)w.size();
    w.push_back(0);
    point(3, samplers);
    if (textureIndex != ~0u) {
        u32 sampler = (u32)w.size();
        w.insert(w.end(), {textureIndex, 0, 0});
        point(samplers, sampler);
    }
    u32 programTable = (u32)w.size();
    w.resize(w.size() + programCount, 0);
    point(5, programTable);
    // A program record at table slot `slot`: its tokens and, with a name, one constant of that
    // name at the binding's registers.
    auto addProgram = [&](u32 slot, const std::vector<u32>& tokens, const char* constant, u32 binding) {
        u32 program = (u32)w.size();
        w.resize(w.size() + 7, 0);
        point(programTable + slot, program);
        u32 tokenAt = (u32)w.size();
        w.insert(w.end(), tokens.begin(), tokens.end());
        w[program + 2] = (u32)tokens.size();
        point(program + 3, tokenAt);
        if (constant) {
            w[program + 4] = 1;
            u32 bindingAt = (u32)w.size();
            w.push_back(binding);
            point(program + 5, bindingAt);
            u32 names = (u32)w.size();
            w.push_back(0);
            point(program + 6, names);
            u32 text = (u32)w.size();
            w.resize(w.size() + strlen(constant) / 4 + 1, 0);
            memcpy(&w[text], constant, strlen(constant) + 1);
            point(names, text);
        } else {
            point(program + 5, tokenAt);
            point(program + 6, tokenAt);
        }
        w[program + 1] = (u32)(w.size() - program) * 4 - 8;
    };
    // One constant, grWorldViewProj, when the vertex program has a binding.
    if (!vertexTokens.empty()) addProgram(1, vertexTokens, vertexBinding ? "grWorldViewProj" : nullptr, vertexBinding);
    std::vector<u32> tokens = pixelTokens;
    if (tokens.empty()) {
        // def c0, colour; mov oC0, c0
        tokens = {0xFFFF0200, 0x05000051, 0xA00F0000};
        for (int i = 0; i < 4; i++) {
            u32 v;
            memcpy(&v, &colour[i], 4);
            tokens.push_back(v);
        }
        tokens.insert(tokens.end(), {0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF});
    }
    addProgram(0, tokens, pixelConstant, pixelBinding);
    u32 techTable = (u32)w.size();
    w.push_back(0);
    point(7, techTable);
    u32 tech = (u32)w.size();
    w.resize(w.size() + 7, 0);
    point(techTable, tech);
    w[tech] = DrawTag("TECH");
    u32 name = (u32)w.size();
    w.resize(w.size() + 4, 0);
    memcpy(&w[name], technique, strlen(technique) + 1);
    point(tech + 2, name);
    w[tech + 4] = 1;
    u32 passTable = (u32)w.size();
    w.push_back(0);
    point(tech + 5, passTable);
    w[tech + 6] = pixelVersion | 0x101u << 16;
    u32 pass = (u32)w.size();
    w.resize(w.size() + 13, 0);
    point(passTable, pass);
    w[pass] = DrawTag("PASS");
    w[pass + 7] = 1;  // program 1: the vertex program when there is one, else none (generated)
    if (textureIndex != ~0u) {
        w[pass + 4] = 1;
        u32 list = (u32)w.size();
        w.push_back(0);
        point(pass + 5, list);
    }
    if (!renderStates.empty()) {
        w[pass + 2] = (u32)renderStates.size();
        u32 block = (u32)w.size();
        w.insert(w.end(), renderStates.begin(), renderStates.end());
        point(pass + 3, block);
    }
    if (!coordSources.empty()) {
        w[pass + 8] = (u32)coordSources.size();
        u32 sources = (u32)w.size();
        w.insert(w.end(), coordSources.begin(), coordSources.end());
        point(pass + 9, sources);
        u32 selectors = (u32)w.size();
        w.resize(w.size() + coordSources.size(), 0xFFFFFFFF);  // no texture transforms
        point(pass + 10, selectors);
    }
    w[1] = (u32)w.size() * 4 - 8;
    std::vector<u8> chunk(w.size() * 4);
    memcpy(chunk.data(), w.data(), chunk.size());

    std::vector<u8> a = OneStageMaterial(0);
    // The file's chunk header is the chunk's own tag and size.
    AddChunk(a, "DX9S", std::vector<u8>(chunk.begin() + 8, chunk.end()));
    return a;
}

const f32 kFov = 1.5f;  // horizontal field of view

// A camera at the origin looking along +x with z up.
void PushCamera(f32 aspect) {
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_CAMERA);
    const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
    GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
    GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, kFov, 100, aspect);
}
void PopCamera() {
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

// The log lines of the calls made while `draw` runs that start with `prefix`.
template <class F>
std::vector<std::string> CallsDuring(const char* prefix, F draw) {
    HostGfxLogEnable(true);
    HostGfxLogClear();
    draw();
    std::vector<std::string> out;
    for (const std::string& line : HostGfxLog())
        if (line.rfind(prefix, 0) == 0) out.push_back(line);
    HostGfxLogEnable(false);
    return out;
}

// A quad of half-size 1 across the view, texture coordinates 0..1.
HGrGeoset NewQuad() {
    const f32 q[4][5] = {{0, -1, -1, 0, 1}, {0, -1, 1, 0, 0}, {0, 1, -1, 1, 1}, {0, 1, 1, 1, 0}};
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, 0x101, q, 6, idx, 0);
}

// A 32 x 32 device on an adapter of the given profile, and its end.
HGrDevice OpenOnProfile(const HostGfxAdapterProfile& p) {
    HostGfxResetForTests();
    Dx9BindResetForTests();
    Dx9SetVersionWordForTests(0x0106);
    Dx9DdiRegister();
    HostGfxSetAdapters({p});
    HGrDevice dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, 32);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, 32);
    EXPECT_EQ(GrDeviceApplySettings(dev), 1u);
    return dev;
}
void CloseOnProfile(HGrDevice dev) {
    HandleClose(dev);
    GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
    Dx9BindResetForTests();
    HostGfxResetForTests();
}

class Dx9DrawTest : public Dx9Fixture {
protected:
    std::vector<Handle> handles;
    HGrGeoset quad = nullptr;

    void SetUp() override {
        Dx9Fixture::SetUp();
        Open();
        GrDeviceSetDefault(dev);
        PushCamera((f32)W / (f32)H);
        quad = Keep(NewQuad());
    }
    void TearDown() override {
        for (size_t i = handles.size(); i-- > 0;) HandleClose(handles[i]);
        PopCamera();
        Dx9Fixture::TearDown();
    }
    Handle Keep(Handle h) {
        handles.push_back(h);
        return h;
    }
    // A 4 x 4 texture of one colour (0xAARRGGBB).
    HGrTexture Solid(u32 colour, u32 flags = 0) {
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(block, table);
        for (u32 i = 0; i < 16; i++) memcpy((u8*)table[0] + 4 * i, &colour, 4);
        HGrTexture t = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, flags);
        GrImageFree(block);
        return Keep(t);
    }
    HGrMaterial Material(HGrTexture t, u32 op = 0) {
        return Keep(GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, 0));
    }
    HGrModel ModelAt(f32 x, HGrMaterial m, u32 colour = 0xFFFFFFFF) {
        HGrModel h = Keep(GrModelCreate(1, &quad, &m, nullptr, &colour));
        GrTransPush(GR_STACK_WORLD);
        const GrVec3 t = {x, 0, 0};
        GrTransTranslate(GR_STACK_WORLD, &t);
        GrModelSetTransform(h, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetTransformCurrent(h);
        return h;
    }
    // Clears, draws the models and reads the frame back.
    std::vector<u32> Frame(std::vector<HGrModel> models, u32 clear = 0xFF000000) {
        GrDeviceClear(dev, 3, &clear);
        GrDeviceRenderModels(dev, (u32)models.size(), models.data(), 0);
        return Capture();
    }
    // Half the width in pixels that a half-size 1 covers at distance d.
    static f32 HalfExtent(f32 d) { return (f32)W / 2 / (d * tanf(kFov / 2)); }
    static bool Near(u32 a, u32 b, u32 tolerance = 3) {
        for (u32 s = 0; s < 32; s += 8) {
            i32 d = (i32)(a >> s & 255) - (i32)(b >> s & 255);
            if (d < -(i32)tolerance || d > (i32)tolerance) return false;
        }
        return true;
    }
};

TEST_F(Dx9DrawTest, TexturedModelDrawsItsPixelsWhereTheCameraSeesIt) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 colour = 0xFF3070B0, clear = 0xFF000000;
    const f32 d = 4;
    HGrModel m = ModelAt(d, Material(Solid(colour)));
    std::vector<u32> px = Frame({m}, clear);
    f32 half = HalfExtent(d);
    u32 inside = 0, outside = 0;
    for (u32 y = 0; y < H; y++)
        for (u32 x = 0; x < W; x++) {
            f32 dx = fabsf((f32)x + 0.5f - (f32)W / 2), dy = fabsf((f32)y + 0.5f - (f32)H / 2);
            u32 p = px[y * W + x];
            if (dx < half - 1 && dy < half - 1) {
                EXPECT_TRUE(Near(p, colour)) << x << "," << y << " " << std::hex << p;
                inside++;
            } else if (dx > half + 1 || dy > half + 1) {
                EXPECT_TRUE(Near(p, clear)) << x << "," << y << " " << std::hex << p;
                outside++;
            }
        }
    EXPECT_GT(inside, 100u);
    EXPECT_GT(outside, 1000u);
}

TEST_F(Dx9DrawTest, NearerModelHidesFartherOneWhateverTheOrder) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 red = 0xFFE01010, green = 0xFF10E010;
    HGrModel nearM = ModelAt(4, Material(Solid(red))), farM = ModelAt(3.5f * 2, Material(Solid(green)));
    for (auto order : {std::vector<HGrModel>{nearM, farM}, std::vector<HGrModel>{farM, nearM}}) {
        std::vector<u32> px = Frame(order);
        EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], red)) << std::hex << px[(H / 2) * W + W / 2];
    }
    // Alone, the farther one shows in the centre.
    std::vector<u32> px = Frame({farM});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], green)) << std::hex << px[(H / 2) * W + W / 2];
}

TEST_F(Dx9DrawTest, TranslucentModelBlendsOverTheClearColour) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 glass = 0x80FF2000, clear = 0xFF0000FF;
    HGrModel m = ModelAt(4, Material(Solid(glass), 7));
    std::vector<u32> px = Frame({m}, clear);
    // Source alpha over the destination: c = s * a + d * (1 - a).
    f32 a = 128.0f / 255.0f;
    auto mix = [&](u32 shift) {
        return (u32)lrintf((f32)(glass >> shift & 255) * a + (f32)(clear >> shift & 255) * (1 - a));
    };
    u32 want = 0xFF000000 | mix(16) << 16 | mix(8) << 8 | mix(0);
    u32 got = px[(H / 2) * W + W / 2] | 0xFF000000;
    EXPECT_TRUE(Near(got, want)) << std::hex << got << " want " << want;
}

TEST_F(Dx9DrawTest, RepeatedFrameSetsNoStateTwiceAndUsesAGeneratedShader) {
    HGrModel m = ModelAt(4, Material(Solid(0xFF808080)));
    HostGfxLogEnable(true);
    Frame({m});
    bool created = false;
    for (const std::string& line : HostGfxLog())
        if (line.rfind("CreateVertexShader", 0) == 0) created = true;
    EXPECT_TRUE(created);
    HostGfxLogClear();
    Frame({m});
    u32 draws = 0;
    for (const std::string& line : HostGfxLog()) {
        if (line.rfind("DrawIndexedPrimitive", 0) == 0) draws++;
        EXPECT_NE(line.rfind("SetRenderState", 0), 0u) << line;
        EXPECT_NE(line.rfind("SetSamplerState", 0), 0u) << line;
        EXPECT_NE(line.rfind("SetTextureStageState", 0), 0u) << line;
        EXPECT_NE(line.rfind("CreateVertexShader", 0), 0u) << line;
        EXPECT_NE(line.rfind("CreateTexture", 0), 0u) << line;
    }
    EXPECT_EQ(draws, 1u);
}

TEST_F(Dx9DrawTest, TextureTargetIsClearedCapturedAndDrawnWith) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 size[2] = {16, 16};
    HGrTexture target = Keep(GrTextureCreateTarget(size, 0));
    GrDeviceSetRenderTarget(dev, target, 1);
    const u32 red = 0xFFD02010;
    GrDeviceClear(dev, 3, &red);
    std::vector<u32> px = Capture();
    ASSERT_EQ(Back()->renderTarget, IGrTextureGetId(IGrTextureFromHandle(target)));
    EXPECT_TRUE(Near(px[0], red)) << std::hex << px[0];
    GrDeviceSetRenderTarget(dev, nullptr, 1);
    // The target's pixels are the model's texture.
    HGrModel m = ModelAt(4, Material(target));
    px = Frame({m});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], red)) << std::hex << px[(H / 2) * W + W / 2];
    // The back buffer copied into a texture of its size.
    const u32 full[2] = {W, H};
    HGrTexture copy = Keep(GrTextureCreateTarget(full, 0));
    EXPECT_EQ(GrDeviceCopyToTexture(dev, copy), 1u);
    EXPECT_EQ(GrDeviceCopyToTexture(dev, target), 0u);  // sizes differ
}

TEST_F(Dx9DrawTest, PrecompiledTechniqueDrawsItsPixelProgramsColour) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const f32 colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<u8> data = ProgrammedMaterial(colour, "high", 0x200);
    HGrTexture t = Solid(0xFF00FF00);  // what the texture-stage path would show
    HGrMaterial mat = Keep(GrMaterialCreateFromData(data.data(), (u32)data.size(), 1, &t, 0, nullptr, 0));
    ASSERT_NE(mat, nullptr);
    HGrModel m = ModelAt(4, mat);
    std::vector<u32> px = Frame({m});
    u32 want = 0xFF000000;
    for (u32 c = 0; c < 3; c++) want |= (u32)lrintf(colour[c] * 255) << (16 - 8 * c);
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], want)) << std::hex << px[(H / 2) * W + W / 2] << " want " << want;
    EXPECT_TRUE(Near(px[0], 0xFF000000)) << std::hex << px[0];
}

TEST_F(Dx9DrawTest, UnusableOrDamagedChunkFallsBackToTextureStages) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const f32 colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<u8> beyond = ProgrammedMaterial(colour, "high", 0x300);  // pixel 3.0: not on this adapter
    std::vector<u8> damaged = ProgrammedMaterial(colour, "high", 0x200);
    size_t at = std::string(damaged.begin(), damaged.end()).find("DX9S");
    ASSERT_NE(at, std::string::npos);
    const u32 far = 0x7FFFFFF0;  // the technique table's offset points past the end
    memcpy(&damaged[at + 28], &far, 4);
    // A pixel program whose stream never reaches its end token: the runtime, which reads a
    // stream up to that token, would read past the program.
    std::vector<u8> unterminated = ProgrammedMaterial(colour, "high", 0x200);
    const u32 endToken = 0x0000FFFF, other = 0x0000FFFD;
    auto end = std::search(unterminated.begin() + (long)at, unterminated.end(), (const u8*)&endToken,
                           (const u8*)&endToken + 4);
    ASSERT_NE(end, unterminated.end());
    memcpy(&*end, &other, 4);
    // Programs of the wrong kind: a vertex program that is a pixel program, and a pixel
    // program that is a vertex program.
    std::vector<u8> pixelAsVertex = ProgrammedMaterial(colour, "high", 0x200, ~0u, {0xFFFF0200, 0x0000FFFF});
    std::vector<u8> vertexAsPixel = ProgrammedMaterial(colour, "high", 0x200, ~0u, {}, {}, 0, {0xFFFE0101, 0x0000FFFF});
    const struct {
        const char* name;
        const std::vector<u8>* data;
    } cases[] = {{"beyond", &beyond},
                 {"damaged", &damaged},
                 {"unterminated", &unterminated},
                 {"pixel program as vertex program", &pixelAsVertex},
                 {"vertex program as pixel program", &vertexAsPixel}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<u8>* data = c.data;
        HGrTexture t = Solid(0xFF00FF00);
        HGrMaterial mat = Keep(GrMaterialCreateFromData(data->data(), (u32)data->size(), 1, &t, 0, nullptr, 0));
        HGrModel m = ModelAt(4, mat);
        std::vector<u32> px = Frame({m});
        EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], 0xFF00FF00)) << std::hex << px[(H / 2) * W + W / 2];
    }
}

// Two downloaded pixel programs whose bytes run alike: one reads a material constant bound
// by name, the other is the same tokens followed by words equal to that binding and name
// (after its end token), with no constant. Each keeps its own shader and bindings: the
// second, drawn after the first, shows its constant's colour.
TEST_F(Dx9DrawTest, ProgramsAlikeOnlyInTheirBytesKeepTheirOwnConstants) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const u32 tint = GrMatConstRegister("TintRGB", 1);
    const f32 green[4] = {0, 1, 0, 1};
    GrDeviceSetConstant(dev, tint, green);
    const std::vector<u32> movC0 = {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};  // oC0 = c0
    const u32 binding = 0u | 1u << 16;                                                            // c0, one register
    u32 name[2] = {};
    memcpy(name, "TintRGB", 8);
    std::vector<u32> alike = movC0;
    alike.insert(alike.end(), {binding, name[0], name[1]});
    const f32 unused[4] = {0, 0, 0, 0};
    HGrTexture t = Solid(0xFF0000FF);
    std::vector<u8> first = ProgrammedMaterial(unused, "high", 0x200, ~0u, {}, {}, 0, alike);
    std::vector<u8> second = ProgrammedMaterial(unused, "high", 0x200, ~0u, {}, {}, 0, movC0, "TintRGB", binding);
    HGrModel a = ModelAt(4, Keep(GrMaterialCreateFromData(first.data(), (u32)first.size(), 1, &t, 0, nullptr, 0)));
    HGrModel b = ModelAt(4, Keep(GrMaterialCreateFromData(second.data(), (u32)second.size(), 1, &t, 0, nullptr, 0)));
    Frame({a});
    std::vector<u32> px = Frame({b});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], 0xFF00FF00)) << std::hex << px[(H / 2) * W + W / 2];
}

// A material file whose stage names a texture the material was not given is refused when the
// file is read: its model draws nothing and the log names the file, where the same file naming
// its one texture draws that texture.
TEST_F(Dx9DrawTest, MaterialFileStageNamingATextureItLacksDrawsNothing) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    HGrTexture t = Solid(0xFF00FF00);
    const struct {
        u32 word, centre;
    } cases[] = {{0, 0xFF00FF00}, {1, 0xFF000000}, {7, 0xFF000000}, {0xFFFFFFFE, 0xFF000000}, {0x80000000, 0xFF000000}};
    for (const auto& c : cases) {
        std::string path = std::string(TestDataRoot()) + "/stage" + std::to_string(c.word) + ".amat";
        std::vector<u8> data = OneStageMaterial(c.word);
        TestWriteFile(path, std::string(data.begin(), data.end()));
        std::u16string name = TestClientPath(path);
        TestLogCapture log;
        HGrMaterial mat = Keep(GrMaterialLoad(name.c_str(), 1, &t, 0, nullptr, 0));
        std::vector<u32> px = Frame({ModelAt(4, mat)});
        EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], c.centre)) << c.word << " " << std::hex << px[(H / 2) * W + W / 2];
        EXPECT_EQ(c.centre == 0xFF000000, log.Contains("' stage 0 names texture ")) << c.word;
    }
}

// Chunks follow each other in material data at any size: a precompiled shader chunk behind
// a chunk of 1, 2 or 3 bytes does not start on a word, and draws as it does on one.
TEST_F(Dx9DrawTest, ShaderChunkAnywhereInItsMaterialDataDraws) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const f32 colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    u32 want = 0xFF000000;
    for (u32 c = 0; c < 3; c++) want |= (u32)lrintf(colour[c] * 255) << (16 - 8 * c);
    HGrTexture t = Solid(0xFF00FF00);  // what the texture stages would show
    for (u32 extra = 0; extra < 4; extra++) {
        SCOPED_TRACE(extra);
        std::vector<u8> data = ProgrammedMaterial(colour, "high", 0x200);
        size_t at = std::string(data.begin(), data.end()).find("DX9S");
        ASSERT_NE(at, std::string::npos);
        std::vector<u8> before;
        AddChunk(before, "XTRA", std::vector<u8>(extra, 0x5A));
        data.insert(data.begin() + (long)at, before.begin(), before.end());
        TestLogCapture log;
        HGrMaterial mat = Keep(GrMaterialCreateFromData(data.data(), (u32)data.size(), 1, &t, 0, nullptr, 0));
        std::vector<u32> px = Frame({ModelAt(4, mat)});
        EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], want)) << std::hex << px[(H / 2) * W + W / 2];
        EXPECT_FALSE(log.Contains("Invalid shader data"));
    }
}

TEST_F(Dx9DrawTest, DownloadedIndicesAndProgramsTheDeviceCannotUseDrawNothingHarmful) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const f32 colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    u32 want = 0xFF000000;
    for (u32 c = 0; c < 3; c++) want |= (u32)lrintf(colour[c] * 255) << (16 - 8 * c);
    // A sampler reading texture 5 of a one-texture material: drawn without that texture.
    std::vector<u8> data = ProgrammedMaterial(colour, "high", 0x200, 5);
    HGrTexture t = Solid(0xFF00FF00);
    HGrMaterial mat = Keep(GrMaterialCreateFromData(data.data(), (u32)data.size(), 1, &t, 0, nullptr, 0));
    std::vector<u32> px = Frame({ModelAt(4, mat)});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], want)) << std::hex << px[(H / 2) * W + W / 2];
    // A render-state block naming a state without a default, and one with extra words: the
    // first makes the chunk unusable (texture stages draw), the second is drawn.
    data = ProgrammedMaterial(colour, "high", 0x200, ~0u, {}, {1u << 7, 0, 0});
    mat = Keep(GrMaterialCreateFromData(data.data(), (u32)data.size(), 1, &t, 0, nullptr, 0));
    px = Frame({ModelAt(4, mat)});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], 0xFF00FF00)) << std::hex << px[(H / 2) * W + W / 2];
    data = ProgrammedMaterial(colour, "high", 0x200, ~0u, {}, {1u << 22, 0, 1, 99, 99});
    mat = Keep(GrMaterialCreateFromData(data.data(), (u32)data.size(), 1, &t, 0, nullptr, 0));
    px = Frame({ModelAt(4, mat)});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], want)) << std::hex << px[(H / 2) * W + W / 2];
    // A vertex program binding registers the device does not have: drawn, those left out.
    const std::vector<u32> passThrough = {0xFFFE0101, 0x0000001F, 0x80000000, 0x900F0000,
                                          0x00000001, 0xC00F0000, 0x90E40000, 0x0000FFFF};
    data = ProgrammedMaterial(colour, "high", 0x200, ~0u, passThrough, {}, 300u | 4u << 16);
    mat = Keep(GrMaterialCreateFromData(data.data(), (u32)data.size(), 1, &t, 0, nullptr, 0));
    px = Frame({ModelAt(4, mat)});
    // A vertex program the runtime refuses (an unknown opcode): nothing is drawn.
    data = ProgrammedMaterial(colour, "high", 0x200, ~0u, {0xFFFE0101, 0x0000FFF0, 0x0000FFFF});
    mat = Keep(GrMaterialCreateFromData(data.data(), (u32)data.size(), 1, &t, 0, nullptr, 0));
    px = Frame({ModelAt(4, mat)});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], 0xFF000000)) << std::hex << px[(H / 2) * W + W / 2];
    // Coordinate sources that ask the generated vertex shader for more colour outputs than a
    // vertex shader has: the runtime refuses every shader made for them, and nothing is drawn.
    const std::vector<u32> threeColours = {0x20000, 0x20000, 0x20000};
    data = ProgrammedMaterial(colour, "high", 0x200, ~0u, {}, {}, 0, {}, nullptr, 0, threeColours);
    mat = Keep(GrMaterialCreateFromData(data.data(), (u32)data.size(), 1, &t, 0, nullptr, 0));
    px = Frame({ModelAt(4, mat)});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], 0xFF000000)) << std::hex << px[(H / 2) * W + W / 2];
    // Two colour outputs are drawn.
    data = ProgrammedMaterial(colour, "high", 0x200, ~0u, {}, {}, 0, {}, nullptr, 0, {0x20000, 0x20000});
    mat = Keep(GrMaterialCreateFromData(data.data(), (u32)data.size(), 1, &t, 0, nullptr, 0));
    px = Frame({ModelAt(4, mat)});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], want)) << std::hex << px[(H / 2) * W + W / 2];
}

// With haze on, the fog colour follows each pass, and a precompiled pass sets its own cull
// mode after its render-state block: each is set when it changes and never put back to its
// default between passes, so drawing the same materials again sets neither.
TEST_F(Dx9DrawTest, FogColourAndCullModeAreSetOnlyWhenTheyChange) {
    const u32 haze = 0xFF2060E0;
    GrDeviceSetHaze(dev, &haze, 2, 6);
    HGrModel stages = ModelAt(4, Material(Solid(0xFF00FF00)));  // translated texture stages
    const f32 colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::vector<u8> data = ProgrammedMaterial(colour, "high", 0x200);  // a precompiled pass, no culling
    HGrTexture t = Solid(0xFF0000FF);
    HGrModel chunk = ModelAt(6, Keep(GrMaterialCreateFromData(data.data(), (u32)data.size(), 1, &t, 0, nullptr, 0)));
    auto count = [](const std::vector<std::string>& calls, const char* line) {
        return std::count(calls.begin(), calls.end(), std::string(line));
    };
    auto draw = [&](std::vector<HGrModel> models) { return CallsDuring("SetRenderState(", [&] { Frame(models); }); };
    // Both kinds of pass take the haze as fog colour: set once, and not again.
    std::vector<std::string> first = draw({stages, chunk});
    EXPECT_EQ(count(first, "SetRenderState(34, 0xff2060e0)"), 1);
    EXPECT_EQ(count(first, "SetRenderState(34, 0x0)"), 0);
    for (const std::string& line : draw({stages, chunk})) EXPECT_NE(line.rfind("SetRenderState(34, ", 0), 0u) << line;
    // The precompiled pass culls nothing: set once (texture stages cull counter-clockwise).
    EXPECT_EQ(count(draw({chunk}), "SetRenderState(22, 0x1)"), 1);
    for (u32 frame = 0; frame < 2; frame++)
        for (const std::string& line : draw({chunk})) {
            EXPECT_NE(line.rfind("SetRenderState(22, ", 0), 0u) << line;
            EXPECT_NE(line.rfind("SetRenderState(34, ", 0), 0u) << line;
        }
    // A new haze colour is set once.
    const u32 grey = 0xFF808080;
    GrDeviceSetHaze(dev, &grey, 2, 6);
    EXPECT_EQ(count(draw({stages, chunk}), "SetRenderState(34, 0xff808080)"), 1);
}

TEST_F(Dx9DrawTest, ChangedTexturePixelsReachTheDrawnImage) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    HGrTexture tex = Solid(0xFFC02020, GR_TEXTURE_MODIFIABLE);
    HGrModel m = ModelAt(4, Material(tex));
    std::vector<u32> px = Frame({m});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], 0xFFC02020)) << std::hex << px[(H / 2) * W + W / 2];
    const u32 at[2] = {0, 0};
    GrTextureBlt(tex, at, Solid(0xFF20C020), 0);
    px = Frame({m});
    EXPECT_TRUE(Near(px[(H / 2) * W + W / 2], 0xFF20C020)) << std::hex << px[(H / 2) * W + W / 2];
}

TEST_F(Dx9DrawTest, TextureRecordsFormatsDetailAndRelease) {
    Dx9Device* d = Back();
    // 64 x 64 with every level, and 4 x 4.
    const u32 size[2] = {64, 64};
    void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 7, nullptr);
    HGrTexture big = Keep(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 7, 0));
    GrImageFree(block);
    HGrTexture small = Solid(0xFF000000);
    u32 bigId = IGrTextureGetId(IGrTextureFromHandle(big)), smallId = IGrTextureGetId(IGrTextureFromHandle(small));
    Dx9TexRecord* r = TexCreateRecord(d, bigId);
    EXPECT_EQ(r->format, (u32)IMG_FORMAT_ARGB_8888);
    EXPECT_EQ(r->levels, 7u);
    EXPECT_EQ(r->bytes, 64u * 64 * 4 * 4 / 3);
    Dx9TexRecord* s4 = TexCreateRecord(d, smallId);
    TexSetDetail(d, 2);
    EXPECT_EQ(r->lod, 2u);
    EXPECT_EQ(r->bytes, 16u * 16 * 4 * 4 / 3);
    EXPECT_EQ(r->texture->GetLOD(), 2u);
    EXPECT_EQ(s4->lod, 0u);  // 4 x 4 keeps every level
    TexSetDetail(d, 0);
    EXPECT_EQ(r->lod, 0u);
    // Binding the same id twice touches it once.
    u32 before = d->frameBytes;
    const u32 ids[1] = {bigId};
    TexBindStages(d, 1, ids, 0.5f);
    TexBindStages(d, 1, ids, 0.25f);
    EXPECT_EQ(r->priority, 0.5f);
    EXPECT_EQ(d->frameBytes, before);  // made this frame: not counted again
    TexUnbindAll(d);
    // Closing the texture releases the record on the device.
    HandleClose(small);
    handles.erase(std::find(handles.begin(), handles.end(), (Handle)small));
    GrDeviceFlush(dev);
    EXPECT_EQ(TexGetRecord(d, smallId), nullptr);
}

TEST_F(Dx9DrawTest, ResetRemakesTargetTexturesAndKeepsManagedOnes) {
    const u32 size[2] = {16, 16};
    HGrTexture target = Keep(GrTextureCreateTarget(size, 0));
    HGrTexture plain = Solid(0xFF102030);
    GrDeviceSetRenderTarget(dev, target, 1);
    u32 red = 0xFFFF0000;
    GrDeviceClear(dev, 3, &red);
    GrDeviceSetRenderTarget(dev, nullptr, 1);
    GrDeviceFlush(dev);
    u32 targetId = IGrTextureGetId(IGrTextureFromHandle(target)),
        plainId = IGrTextureGetId(IGrTextureFromHandle(plain));
    TexCreateRecord(Back(), plainId);
    Dx9TexRecord* managed = TexGetRecord(Back(), plainId);
    ASSERT_NE(TexGetRecord(Back(), targetId), nullptr);
    EXPECT_EQ(TexGetRecord(Back(), targetId)->pool, (u32)D3DPOOL_DEFAULT);
    HostGfxInjectFailure("Present", D3DERR_DEVICELOST);
    GrDeviceEndFrame(dev);
    ASSERT_EQ(Back()->lost, 1u);
    u32 black = 0;
    GrDeviceClear(dev, 1, &black);  // the next scene resets the device
    GrDeviceFlush(dev);
    ASSERT_EQ(Back()->lost, 0u);
    Dx9TexRecord* again = TexGetRecord(Back(), targetId);
    ASSERT_NE(again, nullptr);
    EXPECT_NE(again->texture, nullptr);
    EXPECT_EQ(TexGetRecord(Back(), plainId), managed);  // managed textures survive
    EXPECT_NE(managed->texture, nullptr);
}

TEST_F(Dx9DrawTest, OverBudgetFramesLowerTheFarthestTexturesFirst) {
    Dx9Device* d = Back();
    std::vector<Dx9TexRecord*> recs;
    for (u32 i = 0; i < 5; i++) {
        const u32 size[2] = {64, 64};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 7, nullptr);
        HGrTexture t = Keep(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 7, 0));
        GrImageFree(block);
        Dx9TexRecord* r = TexCreateRecord(d, IGrTextureGetId(IGrTextureFromHandle(t)));
        r->priority = 0.1f * (f32)(i + 1);  // the last one is the farthest
        recs.push_back(r);
    }
    const u32 full = recs[0]->bytes, reduced = 32 * 32 * 4 * 4 / 3;
    ASSERT_EQ(full, 64u * 64 * 4 * 4 / 3);
    // One level less on the farthest texture brings the frame within the budget.
    d->textures->budget = 5 * full - (full - reduced) / 2;
    d->frameBytes = 5 * full;
    TexBalanceMemory(d, 0);
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(recs[i]->lod, i == 4 ? 1u : 0u) << i;
    EXPECT_EQ(recs[4]->bytes, reduced);
    // A frame far beyond the budget lowers at most four textures.
    d->textures->budget = full;
    d->frameBytes = 5 * full;
    TexBalanceMemory(d, 0);
    u32 lowered = 0;
    for (Dx9TexRecord* r : recs) lowered += r->lod > 0;
    EXPECT_EQ(lowered, 5u);  // the four at full detail, one step each; the lowered one waits
    EXPECT_EQ(recs[4]->lod, 1u);
}

// Draws of one run with vertex formats A, B, A, C, D, B are drawn A, A, B, B, C, D: the
// first three formats take a lane each, the fourth and later share the last lane.
TEST_F(Dx9DrawTest, DrawsOfARunAreGroupedByVertexFormat) {
    const u32 formats[4] = {0x101, 0x105, 0x109, 0x10D};  // position, + normal, + colour, + both
    std::vector<HGrGeoset> geo;
    for (u32 f : formats) {
        u32 stride = 12 + (f & 4 ? 12 : 0) + (f & 8 ? 4 : 0) + 8;
        std::vector<u8> v(4 * stride, 0);
        const u16 idx[6] = {0, 1, 2, 2, 1, 3};
        geo.push_back(Keep(GrGeosetCreate(4, f, v.data(), 6, idx, 0)));
    }
    HGrMaterial mat = Material(Solid(0xFFFFFFFF));
    const u32 order[6] = {0, 1, 0, 2, 3, 1};
    std::vector<u8> batch(16 + 16 + 16 + 6 * sizeof(DdiDraw), 0);
    u32 at = 48;
    for (u32 k = 0; k < 6; k++) {
        u32 colour = 0xFFFFFFFF;
        HGrModel h = Keep(GrModelCreate(1, &geo[order[k]], &mat, nullptr, &colour));
        GrModelSetTransformCurrent(h);
        CIGrModel* cm = IGrModelFromHandle(h);
        const GrModelPart& p = cm->parts.data[0];
        if (k == 0) {
            const DdiDrawBatch b{{16, DDI_OP_DRAW_BATCH}, 0, (u32)batch.size()};
            const DdiBatchState st{{16, DDI_OP_BATCH_STATE}, p.stageBlockId, p.blockFlags};
            const DdiDrawGroup g{{16, DDI_OP_DRAW_GROUP}, p.textureSetId, 0.5f};
            memcpy(&batch[0], &b, 16);
            memcpy(&batch[16], &st, 16);
            memcpy(&batch[32], &g, 16);
        }
        DdiDraw d{};
        d.h = {DDI_SIZE_DRAW, DDI_OP_DRAW_GEOSET};
        d.modelId = cm->id;
        d.geometryId = p.geosetId;
        d.vertexDataId = p.vertexDataId;
        d.snapshotId = cm->snapshot->id;
        d.materialFlags = p.materialFlags;
        d.colour = colour;
        d.run = 1;
        memcpy(&batch[at], &d, sizeof d);
        at += DDI_SIZE_DRAW;
    }
    GrDeviceFlush(dev);
    HostGfxLogEnable(true);
    HostGfxLogClear();
    ASSERT_EQ(Dx9DdiEntry(GrDevFromHandle(dev)->id, (u32)batch.size(), (const DdiCommand*)batch.data()), DDI_OK);
    // Each geoset has its own place in the buffers: name the draws by their stream (its
    // stride) and base vertex.
    std::vector<std::string> bases;
    std::string seq, stream;
    for (const std::string& line : HostGfxLog()) {
        if (line.rfind("SetStreamSource(0, buffer", 0) == 0) stream = line;
        if (line.rfind("DrawIndexedPrimitive", 0) != 0) continue;
        std::string base = stream + line.substr(0, line.find(',', line.find(',') + 1));
        size_t i = std::find(bases.begin(), bases.end(), base) - bases.begin();
        if (i == bases.size()) bases.push_back(base);
        seq += (char)('A' + i);
    }
    EXPECT_EQ(seq, "AABBCD");
    Dx9DevSceneEnd(Back());
}

// Anisotropic minification: a stage with flag 0x2000 (or any stage at program quality 1)
// gets it at the most taps the adapter offers; without the adapter's anisotropic filter, with
// fewer than four taps, or without the flag, the stage filters linearly.
TEST(Dx9StageFilterTest, AnisotropyFollowsTheStageFlagAndTheAdapter) {
    const u32 none = ~0u;
    const struct Case {
        u32 taps;
        bool filter;  // the adapter's anisotropic minification
        u32 stageFlags, quality;
        u32 minFilter, maxAnisotropy;
    } cases[] = {
        {16, true, 0x2000, 0, 3, 16},  {8, true, 0x2000, 0, 3, 8},      {4, true, 0x2000, 0, 3, 4},
        {2, true, 0x2000, 0, 2, none}, {16, false, 0x2000, 0, 2, none}, {16, true, 0, 0, 2, none},
        {8, true, 0, 1, 3, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.taps << " taps, filter " << c.filter << ", flags " << c.stageFlags
                                        << ", quality " << c.quality);
        HostGfxAdapterProfile p = HostGfxDefaultProfile();
        p.caps.MaxAnisotropy = c.taps;
        if (!c.filter) p.caps.TextureFilterCaps &= ~(u32)D3DPTFILTERCAPS_MINFANISOTROPIC;
        HGrDevice dev = OpenOnProfile(p);
        if (c.quality) {
            GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_PROGRAM_QUALITY, c.quality);
            ASSERT_EQ(GrDeviceApplySettings(dev), 1u);
        }
        GrDeviceSetDefault(dev);
        PushCamera(1);
        HGrGeoset quad = NewQuad();
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        HGrTexture tex = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
        GrImageFree(block);
        const u32 op = 0;
        HGrMaterial mat = GrMaterialCreate(1, &tex, &op, &c.stageFlags, nullptr, nullptr, 0, 0);
        u32 colour = 0xFFFFFFFF;
        HGrModel model = GrModelCreate(1, &quad, &mat, nullptr, &colour);
        GrTransPush(GR_STACK_WORLD);
        const GrVec3 at = {4, 0, 0};
        GrTransTranslate(GR_STACK_WORLD, &at);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetTransformCurrent(model);
        std::vector<std::string> calls = CallsDuring("SetSamplerState(0, ", [&] {
            GrDeviceRenderModels(dev, 1, &model, 0);
            GrDeviceFlush(dev);
        });
        u32 minFilter = 1, maxAnisotropy = none;  // the defaults: point, and never set
        for (const std::string& line : calls) {
            u32 state, value;
            if (sscanf(line.c_str(), "SetSamplerState(0, %u, 0x%x)", &state, &value) != 2) continue;
            if (state == D3DSAMP_MINFILTER) minFilter = value;
            if (state == D3DSAMP_MAXANISOTROPY) maxAnisotropy = value;
        }
        EXPECT_EQ(minFilter, c.minFilter);
        EXPECT_EQ(maxAnisotropy, c.maxAnisotropy);
        HandleClose(model);
        HandleClose(mat);
        HandleClose(tex);
        HandleClose(quad);
        PopCamera();
        CloseOnProfile(dev);
    }
}

// Three draws of a material that needs more stages than the adapter has: pass 0 of all
// three, then the next pass of all three, with the depth function of later passes.
TEST(Dx9PassOrderTest, PassesAreDrawnPassMajorWithinARun) {
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.caps.MaxTextureBlendStages = 2;
    p.caps.MaxSimultaneousTextures = 2;
    HGrDevice dev = OpenOnProfile(p);
    GrDeviceSetDefault(dev);
    PushCamera(1);
    HGrGeoset quad = NewQuad();
    std::vector<HGrTexture> tex;
    for (u32 i = 0; i < 3; i++) {
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        tex.push_back(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0));
        GrImageFree(block);
    }
    const u32 ops[3] = {0, 13, 13};
    HGrMaterial mat = GrMaterialCreate(3, tex.data(), ops, nullptr, nullptr, nullptr, 0, 0);
    std::vector<HGrModel> models;
    for (u32 i = 0; i < 3; i++) {
        u32 colour = 0xFFFFFFFF;
        HGrModel h = GrModelCreate(1, &quad, &mat, nullptr, &colour);
        GrTransPush(GR_STACK_WORLD);
        const GrVec3 at = {4.0f + (f32)i, 0, 0};
        GrTransTranslate(GR_STACK_WORLD, &at);
        GrModelSetTransform(h, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetTransformCurrent(h);
        models.push_back(h);
    }
    HostGfxLogEnable(true);
    HostGfxLogClear();
    GrDeviceRenderModels(dev, 3, models.data(), 0);
    GrDeviceFlush(dev);
    std::string seq;
    for (const std::string& line : HostGfxLog()) {
        if (line.rfind("DrawIndexedPrimitive", 0) == 0) seq += "d";
        if (line.rfind("SetRenderState(23, ", 0) == 0) seq += line == "SetRenderState(23, 0x3)" ? "=" : "<";
    }
    EXPECT_EQ(seq, "<ddd=ddd");
    for (HGrModel h : models) HandleClose(h);
    HandleClose(mat);
    for (HGrTexture t : tex) HandleClose(t);
    HandleClose(quad);
    PopCamera();
    CloseOnProfile(dev);
}

TEST(Dx9TexPlaceholderTest, NoUsableFormatGivesAFourByFourPlaceholder) {
    HostGfxAdapterProfile p = HostGfxDefaultProfile();
    p.textureFormats = {};
    p.renderTargetFormats = {};
    HGrDevice dev = OpenOnProfile(p);
    Dx9Device* d = Dx9DdiGetDevice(GrDevFromHandle(dev)->id);
    const u32 size[2] = {16, 16};
    HGrTexture target = GrTextureCreateTarget(size, 0);
    Dx9TexRecord* r = TexCreateRecord(d, IGrTextureGetId(IGrTextureFromHandle(target)));
    ASSERT_NE(r->texture, nullptr);
    EXPECT_EQ(r->texture->format, D3DFMT_A4R4G4B4);
    EXPECT_EQ(r->texture->width, 4u);
    EXPECT_EQ(r->texture->height, 4u);
    EXPECT_EQ(r->flags & 0x10000, 0u);  // no longer a render target
    EXPECT_EQ(r->format, 23u);
    HandleClose(target);
    CloseOnProfile(dev);
}

}  // namespace
