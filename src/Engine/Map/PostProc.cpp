// The post-processing parameters, their smoothing and the pass decisions.
#include "Engine/Map/PostProc.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/PostProcPass.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

namespace {

// Turns requested effect settings into smoothed values, decides from them which full-screen passes
// a frame needs, and draws the scene through those passes. The setters write targets and marker
// bits into one shared state. PostProcUpdate steps that state and derives the outputs and the pass
// mask, which PostProcRender then reads, so an update belongs before each frame's render.
// PostProcInit has to run first, because no pass is supported until it has examined the device.
// The targets and pass models are made on the first render that needs them, remade when the window
// size changes and released by PostProcShutdown.
const char kPostProcFile[] = "PostProc";
// Weights and outputs at or below this count as nothing: 1/512 is just under half a step of an
// 8-bit colour channel.
const float kThreshold = 1.0f / 512;

// Which groups of parameters have been set since the blend was last idle. The first set of a group
// sees its bit clear and seeds the current values; later sets move only the targets.
enum : u32 { MARK_LEVEL = 1, MARK_DISTORTION = 2, MARK_FACTORS = 4, MARK_TINT = 8 };

// The default members are what the outputs rest at when no effect is blended in, and the Out
// members are the results of the last update. The state owns its texture, model and geoset
// handles. Target 3 has the window's size, targets 1 and 2 a quarter of it each way.
struct State {
    SmoothDamp blend, level, factors[2], tintFactors[2], tint[3], distortion[3];
    float defaultLevel = 0;
    float factorDefaults[2] = {0, 1};
    float tintFactorDefaults[2] = {0, 1};
    float defaultTint[3] = {1, 1, 1};
    u32 markers = 0;
    u32 alternate = 0;
    float phase = 0;
    float levelOut = 0, factorOut[2] = {0, 1}, tintFactorOut[2] = {0, 1}, tintOut[3] = {1, 1, 1};
    u32 needed = 0;
    // A mask over the pass bits, either zero or all ones; PostProcInit decides which.
    u32 supported = 0;
    u32 ready = 0;
    // Once set, SetUpTargets refuses at once, so a failing device is not asked again every frame;
    // only PostProcInit clears it.
    u32 targetsFailed = 0;
    HGrTexture targets[4] = {};
    // The window size the targets were made for, zero while there are none. InverseSize divides by
    // it.
    u32 size[2] = {};
    u32 checkedFrame = 0;  // the device frame whose targets were last checked
    HGrModel overlay = nullptr;
    HGrGeoset quad = nullptr;
    HGrModel passes[POSTPROC_SHADES] = {};  // one per shading, over the current targets
};

State& S() {
    static State s;
    return s;
}

// The bytes come in the order blue, green, red and leave as red, green, blue from 0 to 1: {0, 128,
// 255, 255} gives {1, 0.502, 0}. The fourth byte is ignored.
void Colour(const u8 c[4], float out[3]) {
    out[0] = c[2] / 255.0f;
    out[1] = c[1] / 255.0f;
    out[2] = c[0] / 255.0f;
}

// The pass models go together with the targets because their materials were built over these very
// textures. The quad and the overlay do not depend on the window size and stay.
void ReleaseTargets(State& s) {
    for (HGrModel& m : s.passes) {
        HandleCloseSafe(m);
        m = nullptr;
    }
    for (HGrTexture& t : s.targets) {
        HandleCloseSafe(t);
        t = nullptr;
    }
    s.size[0] = s.size[1] = 0;
}

// The unit quad the passes draw: (0, 0), (1, 0), (0, 1), (1, 1).
HGrGeoset Quad() {
    const f32 v[12] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    // The second triangle starts at vertex 2 so that both wind the same way round.
    const u16 ix[6] = {0, 1, 2, 2, 1, 3};
    return GrGeosetCreate(4, 1, v, 6, ix, 0);
}

// The distortion grid: kGrid x kGrid cells over the unit square, each vertex (x, y, 0) with
// texture coordinates (u, v) where it rests. With a = DistortAFT x, k its y and phase its z,
// a vertex at (u, v) from the centre (dx, dy) at distance d moves by
// (w1 dx / d + r2 w2 - r2 w3, w1 dy / d + r2 w2 + r2 w3) x e / 3, where w1 = a sin(k d + phase),
// w2 = a sin(k r2 (dx + dy) + phase), w3 = a sin(k r2 (dy - dx) + phase), r2 = sqrt 2, and e
// fades the move out over the outer tenth of the screen (0 below 0.001).
const u32 kGrid = 32;

HGrGeoset Grid(f32 a, f32 k, f32 phase) {
    struct V {
        f32 x, y, z, u, v;
    };
    // Static buffers keep some 34 KB off the stack, but every call overwrites them, so two calls
    // must not overlap. The 33 x 33 = 1089 vertices fit 16-bit indices.
    static V vertices[(kGrid + 1) * (kGrid + 1)];
    static u16 indices[kGrid * kGrid * 6];
    const f32 r2 = 1.41421356f;
    for (u32 j = 0; j <= kGrid; j++)
        for (u32 i = 0; i <= kGrid; i++) {
            f32 u = (f32)i / kGrid, v = (f32)j / kGrid, dx = u - 0.5f, dy = v - 0.5f;
            f32 d = sqrtf(dx * dx + dy * dy);
            f32 w1 = a * sinf(k * d + phase), w2 = a * sinf(k * r2 * (dx + dy) + phase),
                w3 = a * sinf(k * r2 * (dy - dx) + phase);
            // The middle vertex (i = j = 16) lies exactly on the centre, where d is 0; the test
            // avoids dividing zero by zero there.
            f32 ox = (d > 0 ? w1 * dx / d : 0) + r2 * w2 - r2 * w3, oy = (d > 0 ? w1 * dy / d : 0) + r2 * w2 + r2 * w3;
            // Each factor reaches 1 a tenth of the way in from its border: the column i = 1 has u
            // = 0.03125 and so eu = 0.3125. Border vertices get 0 and never move, which keeps the
            // whole screen covered.
            f32 eu = 10 * fminf(u, 1 - u), ev = 10 * fminf(v, 1 - v);
            f32 e = fminf(eu, 1) * fminf(ev, 1);
            if (e < 0.001f) e = 0;
            // Only the position moves; the texture coordinates stay at rest, so the picture is
            // dragged along with the vertices.
            vertices[j * (kGrid + 1) + i] = V{u + e * ox / 3, v + e * oy / 3, 0, u, v};
        }
    u32 n = 0;
    for (u32 j = 0; j < kGrid; j++)
        for (u32 i = 0; i < kGrid; i++) {
            // The four corners of a cell, a row being 33 vertices long: cell i = 0, j = 1 has p =
            // 33, q = 34, r = 66 and t = 67.
            u16 p = (u16)(j * (kGrid + 1) + i), q = (u16)(p + 1), r = (u16)(p + kGrid + 1), t = (u16)(r + 1);
            const u16 tri[6] = {p, q, r, r, q, t};
            memcpy(indices + n, tri, sizeof tri);
            n += 6;
        }
    return GrGeosetCreate((kGrid + 1) * (kGrid + 1), 0x101, vertices, n, indices, 0);
}

// Expects the new targets in place and the old models already closed, since it overwrites the
// passes entries without releasing them. The quad is made once and shared by later rebuilds.
void BuildPasses(State& s) {
    if (!s.quad) s.quad = Quad();
    HGrTexture* t = s.targets;
    for (u32 k = 0; k < POSTPROC_SHADES; k++) {
        // By default a pass reads the full-size scene first and the blurred quarter-size picture
        // second. The two blur shadings replace the first source, so that each reads the target
        // the other one writes.
        HGrTexture sources[2] = {t[3], t[1]};
        if (k == POSTPROC_SHADE_BLUR_A) sources[0] = t[1];
        if (k == POSTPROC_SHADE_BLUR_B) sources[0] = t[2];
        std::vector<u8> data = PostProcPassData(k);
        // Neither depth test nor depth writes: a pass covers its whole target.
        HGrMaterial m =
            GrMaterialCreateFromData(data.data(), (u32)data.size(), PostProcPassSources(k), sources, 0, nullptr, 0x180);
        if (k == POSTPROC_SHADE_DISTORT) {
            // A grid with no amplitude stands in at first; PostProcRender swaps in the current one
            // before each distorted draw.
            HGrGeoset grid = Grid(0, 0, 0);
            s.passes[k] = GrModelCreate(1, &grid, &m, nullptr, nullptr);
            HandleClose(grid);
        } else {
            s.passes[k] = GrModelCreate(1, &s.quad, &m, nullptr, nullptr);
        }
        HandleClose(m);
        // The model takes its transform from the world stack, so identity is pushed for the call
        // and popped again to leave the caller's matrix as it was.
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(s.passes[k], 0);
        GrTransPop(GR_STACK_WORLD, 1);
    }
}

// Constants are looked up by name and have to be set before the Pass that uses them, because Pass
// draws and flushes straight away.
void Constant(const char* name, f32 x, f32 y, f32 z, f32 w) {
    const f32 v[4] = {x, y, z, w};
    GrDeviceSetConstant(nullptr, GrMatConstGet(name), v);
}

// The inverse size of target 3 (full) or of the blur targets (a quarter each way).
void InverseSize(const State& s, const char* name, bool full, f32 w) {
    // The whole-number division matches how the quarter targets are sized: a width of 1366 gives
    // 341 and so 1/341. SetUpTargets turns down sides under 16, so the divisor is at least 4.
    f32 x = (f32)(full ? s.size[0] : s.size[0] / 4), y = (f32)(full ? s.size[1] : s.size[1] / 4);
    Constant(name, 1.0f / x, 1.0f / y, 0, w);
}

// One pass: its model drawn onto the destination (null: the back buffer) under an identity
// view, where the program places the quad on the screen.
void Pass(State& s, u32 shading, HGrTexture destination) {
    GrDeviceSetRenderTarget(nullptr, destination, 1);
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_CAMERA);
    GrModelSetTransformCurrent(s.passes[shading]);
    GrDeviceRenderModels(nullptr, 1, &s.passes[shading], 0);
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
    // Flushing here completes the draw while its target is still bound. The back buffer is then
    // bound again, leaving the target free to be the next pass's source.
    GrDeviceFlush(nullptr);
    if (destination) GrDeviceSetRenderTarget(nullptr, nullptr, 1);
}

// Each target in turn as the render target: one the device can no longer draw into fails
// its flush. The back buffer is bound again after.
bool CheckTargets(State& s) {
    bool ok = true;
    for (u32 n : {3u, 1u, 2u}) {
        if (!s.targets[n]) continue;
        // Flushing earlier work first keeps a failure of its own from being blamed on the target
        // about to be bound.
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, s.targets[n], 1);
        if (!GrDeviceFlush(nullptr)) {  // the flush reports the failed bind
            ok = false;
            break;
        }
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    GrDeviceFlush(nullptr);
    return ok;
}

// The targets at the window's size, checked once per device frame; a set that cannot be
// made or drawn into is given up for good.
bool SetUpTargets(State& s) {
    if (s.targetsFailed) return false;
    u32 w = GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH), h = GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT);
    u32 frame = GrDeviceGetFrameNumber(nullptr);
    if (w == s.size[0] && h == s.size[1] && s.targets[3]) {
        if (frame == s.checkedFrame) return true;
        if (CheckTargets(s)) {
            s.checkedFrame = frame;
            return true;
        }
    }
    // Reached on first use, after a change of size, or when existing targets failed their check.
    // In the last case one rebuild is tried before giving up.
    ReleaseTargets(s);
    if (w < 16 || h < 16) {
        s.targetsFailed = 1;
        return false;
    }
    const u32 full[2] = {w, h}, quarter[2] = {w / 4, h / 4};
    s.targets[3] = GrTextureCreateTarget(full, 1);
    s.targets[1] = GrTextureCreateTarget(quarter, 1);
    s.targets[2] = GrTextureCreateTarget(quarter, 1);
    if (!s.targets[1] || !s.targets[2] || !s.targets[3] || !CheckTargets(s)) {
        ReleaseTargets(s);
        s.targetsFailed = 1;
        return false;
    }
    s.checkedFrame = frame;
    // The size is recorded only once the new set has passed its check, so a failed set never looks
    // current.
    s.size[0] = w;
    s.size[1] = h;
    BuildPasses(s);
    return true;
}

}  // namespace

void SmoothDampStep(SmoothDamp* s, float dt) {
    float w = 2 / s->time;
    float x = w * dt;
    float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    float change = s->current - s->target;
    float temp = (s->velocity + w * change) * dt;
    s->velocity = (s->velocity - w * temp) * k;
    s->current = s->target + (change + temp) * k;
}

void PostProcInit() {
    State& s = S();
    s.supported = 0;
    s.targetsFailed = 0;
    if (GrDeviceHasDefault()) {
        u32 caps = GrDeviceGetSetting(nullptr, 19), memory = GrDeviceGetSetting(nullptr, 25);
        // Support is all or nothing: every test must hold, and the mask then lets through whatever
        // passes are asked for. Without a default device it stays zero and PostProcRender takes
        // its plain route.
        if ((caps & 0x80000) && (caps & 0x4000) && !(caps & 0x200) && memory >= 0x2000000u) s.supported = 0xFFFFFFFFu;
    }
    s.ready = 1;
}

// The models over the targets are closed before the quad they draw. PostProcInit has to be called
// again before passes can run.
void PostProcShutdown() {
    State& s = S();
    ReleaseTargets(s);
    HandleCloseSafe(s.overlay);
    s.overlay = nullptr;
    HandleCloseSafe(s.quad);
    s.quad = nullptr;
    PostProcReset();
    s.supported = 0;
    s.ready = 0;
}

u32 PostProcIsReady() { return S().ready; }

// Sets neutral defaults and drops the blend weight. Clearing the markers makes the next setters
// seed their values afresh. The Out members keep their old values until the next PostProcUpdate.
void PostProcReset() {
    State& s = S();
    s.alternate = 0;
    s.markers = 0;
    s.factorDefaults[0] = s.tintFactorDefaults[0] = 0;
    s.factorDefaults[1] = s.tintFactorDefaults[1] = 1;
    s.blend.target = s.blend.current = 0;
    s.defaultLevel = 0;
    s.defaultTint[0] = s.defaultTint[1] = s.defaultTint[2] = 1;
}

void PostProcSetDefaults(u32 alternate, float level) {
    S().alternate = alternate;
    S().defaultLevel = level;
}

// These apply even with no effect running: a first factor above the threshold, or a second below
// 0.98, asks for the tint pass on its own.
void PostProcSetTintDefaults(const u8 colour[4], float f1, float f2) {
    State& s = S();
    s.tintFactorDefaults[0] = f1;
    s.tintFactorDefaults[1] = f2;
    Colour(colour, s.defaultTint);
}

// Only the weight is started here. Parameters set beforehand lose their markers if an update runs
// while the weight is still idle, so set them and begin without an update between.
void PostProcBegin(float time) {
    S().blend.target = 1;
    S().blend.time = time;
}

void PostProcEnd(float time) {
    State& s = S();
    // The markers are left alone, so the effect fades out from its own values until PostProcUpdate
    // finds the weight idle.
    s.blend.target = 0;
    // Ending at once also stops the weight: with its speed kept, the next step would carry it
    // back above the idle threshold.
    if (time == 0)
        s.blend.current = s.blend.velocity = 0;
    else
        s.blend.time = time;
}

void PostProcSetLevel(float level) {
    State& s = S();
    s.level.target = level;
    // The first level starts from the default and travels to its target, on top of the weight's
    // own fade.
    if (!(s.markers & MARK_LEVEL)) s.level.current = s.defaultLevel;
    s.markers |= MARK_LEVEL;
}

void PostProcSetFactors(float first, float second) {
    State& s = S();
    s.factors[0].target = first;
    s.factors[1].target = second;
    // On first use the factors start at their targets, so only the blend weight brings them in;
    // later calls glide from the current values.
    if (!(s.markers & MARK_FACTORS)) {
        s.factors[0].current = first;
        s.factors[1].current = second;
    }
    s.markers |= MARK_FACTORS;
}

void PostProcSetTint(const u8 colour[4], float f1, float f2) {
    State& s = S();
    float c[3];
    Colour(colour, c);
    s.tintFactors[0].target = f1;
    s.tintFactors[1].target = f2;
    for (int i = 0; i < 3; i++) s.tint[i].target = c[i];
    if (!(s.markers & MARK_TINT)) {
        s.tintFactors[0].current = f1;
        s.tintFactors[1].current = f2;
        for (int i = 0; i < 3; i++) s.tint[i].current = c[i];
    }
    s.markers |= MARK_TINT;
}

void PostProcSetDistortion(float x, float y, float z) {
    State& s = S();
    s.distortion[0].target = x;
    s.distortion[1].target = y;
    s.distortion[2].target = z;
    if (!(s.markers & MARK_DISTORTION)) {
        // The amplitude starts at zero so that the waves grow out of a still picture, while the
        // other two values apply at once.
        s.distortion[0].current = 0;
        s.distortion[1].current = y;
        s.distortion[2].current = z;
        s.phase = 0;
    }
    s.markers |= MARK_DISTORTION;
}

void PostProcUpdate(float dt) {
    State& s = S();
    s.needed = 0;
    SmoothDampStep(&s.blend, dt);
    // The target is tested as well, because an effect that has just begun still has a weight near
    // zero and must not be taken for idle.
    if (s.blend.current <= kThreshold && s.blend.target <= 0) {
        s.markers = 0;
        s.levelOut = s.defaultLevel;
        memcpy(s.factorOut, s.factorDefaults, sizeof s.factorOut);
        memcpy(s.tintFactorOut, s.tintFactorDefaults, sizeof s.tintFactorOut);
        memcpy(s.tintOut, s.defaultTint, sizeof s.tintOut);
    } else {
        SmoothDampStep(&s.blend, dt);
        float b = s.blend.current;
        if (s.markers & MARK_DISTORTION) {
            for (SmoothDamp& d : s.distortion) SmoothDampStep(&d, dt);
            // The phase adds up speed times elapsed time, so a change of speed bends the motion
            // without making it jump.
            s.phase += dt * s.distortion[2].current;
        }
        if (s.markers & MARK_LEVEL) {
            SmoothDampStep(&s.level, dt);
            // The weight moves the output from the default to the smoothed value: default 0.2,
            // current 1 and weight 0.25 give 0.4. The factors below are blended the same way.
            s.levelOut = s.defaultLevel + (s.level.current - s.defaultLevel) * b;
        } else {
            s.levelOut = s.defaultLevel;
        }
        if (s.markers & MARK_FACTORS) {
            for (int i = 0; i < 2; i++) {
                SmoothDampStep(&s.factors[i], dt);
                s.factorOut[i] = s.factorDefaults[i] + (s.factors[i].current - s.factorDefaults[i]) * b;
            }
        } else {
            memcpy(s.factorOut, s.factorDefaults, sizeof s.factorOut);
        }
        if (s.markers & MARK_TINT) {
            for (int i = 0; i < 2; i++) {
                SmoothDampStep(&s.tintFactors[i], dt);
                s.tintFactorOut[i] = s.tintFactorDefaults[i] + (s.tintFactors[i].current - s.tintFactorDefaults[i]) * b;
            }
            for (int i = 0; i < 3; i++) {
                SmoothDampStep(&s.tint[i], dt);
                s.tintOut[i] = s.tintOut[i] + (s.tint[i].current - s.tintOut[i]) * b;
            }
        } else {
            memcpy(s.tintFactorOut, s.tintFactorDefaults, sizeof s.tintFactorOut);
            memcpy(s.tintOut, s.defaultTint, sizeof s.tintOut);
        }
    }
    if (s.levelOut > kThreshold) s.needed |= POSTPROC_PASS_BLOOM;
    if (s.factorOut[0] > kThreshold) s.needed |= POSTPROC_PASS_MOTION;
    // The second tint factor rests at 1 and acts by falling, hence a test from above. Distortion
    // adds no bit of its own: it is drawn only when bloom or tint runs.
    if (s.tintFactorOut[0] > kThreshold || s.tintFactorOut[1] < 0.98f) s.needed |= POSTPROC_PASS_TINT;
}

void PostProcGetOutputs(PostProcOutputs* out) {
    const State& s = S();
    out->blend = s.blend.current;
    out->level = s.levelOut;
    memcpy(out->factors, s.factorOut, sizeof out->factors);
    memcpy(out->tintFactors, s.tintFactorOut, sizeof out->tintFactors);
    memcpy(out->tint, s.tintOut, sizeof out->tint);
    out->phase = s.phase;
    // This is what the values ask for, before PostProcRender masks it by what the device supports.
    out->passes = s.needed;
}

// The handle still belongs to the state and is closed when the targets are remade, so fetch it
// anew rather than keep it. It is null while no targets exist.
HGrTexture PostProcGetTarget(u32 n) { return n < 4 ? S().targets[n] : nullptr; }

// Draws the scene list, runs the passes that remain after the device checks, and puts the second
// list on top. The result is that of the last scene or second-list flush, not of the passes
// between.
u32 PostProcRender(Array<HGrModel>* list, Array<HGrModel>* second, u32 clearColour, const u32* colour) {
    if (!list) EdAssertFail("list", kPostProcFile, __LINE__);
    State& s = S();
    u32 passes = s.needed | (second && second->count ? (u32)POSTPROC_PASS_SECOND : 0u);
    passes &= s.supported;
    u32 debug = GrDeviceGetDebugMode(nullptr);
    bool debugFlag = debug != 0 && debug != 1;
    // SetUpTargets comes last in the condition, so no textures are made when no pass is wanted or
    // another test has already ruled the passes out.
    if (GrDeviceGetSetting(nullptr, GR_SETTING_SHADER_LEVEL) == 0 || debugFlag || (passes && !SetUpTargets(s)))
        passes = 0;
    u32 clear = clearColour ? 3 : 2;
    const u32 black = 0;
    if (!passes) {
        // Without passes, a positive level is shown by one grey quad over the scene in place of
        // the bloom.
        if (s.levelOut > 0 && !debugFlag) {
            if (!s.overlay) {
                const u8 white[4] = {255, 255, 255, 255};
                HGrTexture t = GrBuildColorTexture(white);
                const u32 op = 14, arg = 26;
                HGrMaterial m = GrMaterialCreate(1, &t, &op, &arg, nullptr, nullptr, 0x3E0, 15);
                const f32 r[4] = {-1, -1, 1, 1};
                // Halfway into the depth range: a quad on the near plane itself is clipped away
                // by the device, and the overlay tests no depth anyway.
                s.overlay = GrBuildQuadModel(r, 0, 0.5f, m);
                HandleClose(m);
                HandleClose(t);
                GrTransPush(GR_STACK_WORLD);
                GrTransIdentity(GR_STACK_WORLD);
                GrModelSetTransform(s.overlay, 0);
                GrTransPop(GR_STACK_WORLD, 1);
            }
            // The screen quad under an identity view: the projection maps it onto the screen.
            GrTransPush(GR_STACK_PROJECTION);
            GrTransPush(GR_STACK_CAMERA);
            GrTransIdentity(GR_STACK_PROJECTION);
            GrTransIdentity(GR_STACK_CAMERA);
            // The model picks up the stacks as they stand at this call, so the identity view may
            // be popped before the model is drawn.
            GrModelSetTransformCurrent(s.overlay);
            GrTransPop(GR_STACK_CAMERA, 1);
            GrTransPop(GR_STACK_PROJECTION, 1);
            float k = s.alternate ? 0.125f : 0.25f;
            // 128 is the grey for level 0. Level 1 gives 63.75 + 128, floored to 191, or 159 with
            // the alternate factor; the cap at 255 takes over just below level 2.
            float c = floorf(k * s.levelOut * 255 + 128);
            u32 b = (u32)(c > 255 ? 255 : c);
            const u32 overlay = b << 24 | b << 16 | b << 8 | b;
            GrModelSetColor(s.overlay, &overlay);
            // Added last, to be drawn over the scene. It remains in the caller's list after the
            // return.
            list->Add(s.overlay);
        }
        GrDeviceClear(nullptr, clear, colour ? colour : &black);
        GrDeviceRenderModels(nullptr, list->count, list->data, 0);
        return GrDeviceFlush(nullptr);
    }
    HGrTexture* t = s.targets;
    u32 result;
    if (GrDeviceGetSetting(nullptr, GR_SETTING_ANTIALIAS) || (passes & POSTPROC_PASS_MOTION)) {
        // The scene goes to the (antialiased) back buffer, the motion blur laying the previous
        // frame over it, and is copied into target 3, the source of the passes.
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        GrDeviceClear(nullptr, clear, colour ? colour : &black);
        GrDeviceRenderModels(nullptr, list->count, list->data, 0);
        result = GrDeviceFlush(nullptr);
        if (passes & POSTPROC_PASS_MOTION) {
            const f32 f1 = s.factorOut[0], f2 = s.factorOut[1];
            InverseSize(s, "ScreenDimsInv", true, 0);
            // With f2 = 1 the first two values are 0 and 1; with 0.8 they are -0.1 and 1.2. Half
            // the second plus the first is 0.5 for any f2.
            Constant("MotionBlur", (f2 - 1) / 2, 2 - f2, 0, f1);
            Pass(s, POSTPROC_SHADE_MOTION, nullptr);
        }
        // The copy must follow the motion pass: until now target 3 still held the previous frame,
        // which that pass reads.
        GrDeviceCopyToTexture(nullptr, t[3]);
    } else {
        // Otherwise the scene is drawn straight into target 3.
        GrDeviceSetRenderTarget(nullptr, t[3], 1);
        GrDeviceClear(nullptr, clear, colour ? colour : &black);
        GrDeviceRenderModels(nullptr, list->count, list->data, 0);
        result = GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    }
    if (passes & (POSTPROC_PASS_BLOOM | POSTPROC_PASS_TINT)) {
        InverseSize(s, "ScreenDimsInv", true, 0);
        Pass(s, POSTPROC_SHADE_DOWNSAMPLE, t[1]);
        // Each round goes from target 1 to 2 and back, so the result ends in target 1, where the
        // composite materials look for it.
        for (int i = 0; i < 2; i++) {
            InverseSize(s, "BlurParams", false, 1);
            Pass(s, POSTPROC_SHADE_BLUR_A, t[2]);
            InverseSize(s, "BlurParams", false, 1);
            Pass(s, POSTPROC_SHADE_BLUR_B, t[1]);
        }
        InverseSize(s, "ScreenDimsInv", true, 0);
        // Maps 0 to 1 onto 0.008 to 0.988, so 0.5 becomes 0.498. The local S hides the state
        // accessor for the rest of this block.
        const f32 L = s.levelOut * 0.98f + 0.008f, S = s.tintFactorOut[1] * 0.98f + 0.008f;
        const f32 f1 = s.tintFactorOut[0];
        Constant("BloomAmount", L, L, L, L);
        // The distortion composite is the tint composite on the moving grid.
        bool distortion = s.markers & MARK_DISTORTION;
        u32 shading;
        if (distortion || (passes & POSTPROC_PASS_TINT)) {
            if (!distortion && s.alternate) EdAssertFail("no tint with the alternate bloom", kPostProcFile, __LINE__);
            Constant("PostProcSaturation", S, S, S, S);
            Constant("PostProcTintColor", s.tintOut[0], s.tintOut[1], s.tintOut[2], f1);
            Constant("PostProcTintColorComp", 1 - s.tintOut[0], 1 - s.tintOut[1], 1 - s.tintOut[2], f1);
            // Distortion wins over the other shadings. With a first factor of 0 the tint pass was
            // asked for by the second factor alone, and the saturation shading is enough.
            shading = distortion ? POSTPROC_SHADE_DISTORT : f1 > 0 ? POSTPROC_SHADE_TINT : POSTPROC_SHADE_SATURATION;
            if (distortion) {
                // The amplitude is weighted here because PostProcUpdate only smooths it, so the
                // waves fade with the effect. The second value counts in units of pi: 2 gives k =
                // 6.283.
                const f32 a = s.blend.current * s.distortion[0].current, k = 3.14159265f * s.distortion[1].current;
                Constant("DistortAFT", a, k, s.phase, 0);
                HGrGeoset grid = Grid(a, k, s.phase);
                GrModelSetPartGeoset(s.passes[POSTPROC_SHADE_DISTORT], 0, grid);
                HandleClose(grid);
            }
        } else {
            shading = s.alternate ? POSTPROC_SHADE_BLOOM_ALT : POSTPROC_SHADE_BLOOM;
        }
        Pass(s, shading, nullptr);
    } else if (passes & POSTPROC_PASS_SECOND) {
        // With only a second list to serve, the scene is copied from target 3 to the back buffer,
        // so that the list has it underneath.
        InverseSize(s, "ScreenDimsInv", true, 0);
        Pass(s, POSTPROC_SHADE_COPY, nullptr);
    }
    GrDeviceSetRenderTarget(nullptr, nullptr, 1);
    // Drawn after every pass, straight onto the back buffer, so bloom, tint and distortion leave
    // these models untouched.
    if (second && second->count) {
        GrDeviceRenderModels(nullptr, second->count, second->data, 2);
        result = GrDeviceFlush(nullptr);
    }
    return result;
}
