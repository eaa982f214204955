// Inside the graphics runtime stand-in: the device record, the OpenGL context and helpers
// shared by its files.
#pragma once
#include "Host/Gfx/HostGfx.h"

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <map>
#include <unordered_set>
#include <utility>

// The profile of an adapter, null beyond the table.
const HostGfxAdapterProfile *HostGfxAdapterProfileAt(u32 adapter);

// Call log and failure injection. Every call of the runtime asks both, so whether either is
// in use is a word of its own, read without a call.
extern std::atomic<bool> gHostGfxLogOn, gHostGfxInjecting;
inline bool HostGfxLogOn() { return gHostGfxLogOn.load(std::memory_order_relaxed); }
void HostGfxLogWrite(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
#define HostGfxLogf(...) (HostGfxLogOn() ? HostGfxLogWrite(__VA_ARGS__) : (void)0)
// The failure injected into this call of a method, or D3D_OK.
HRESULT HostGfxInjectedFailure(const char *method);
inline HRESULT HostGfxInjected(const char *method) {
    return gHostGfxInjecting.load(std::memory_order_relaxed) ? HostGfxInjectedFailure(method) : D3D_OK;
}

// OpenGL state a device set may have been changed behind its back: by other code on the
// context or another device (all of it), by binding another framebuffer, by binding or
// deleting a texture (the units' bindings), by deleting a buffer (the buffer bindings and the
// vertex arrays that pointed into it). Devices set what was lost again on their next draw.
enum HostGfxGlLoss : u32 {
    HOST_GFX_LOST_ALL,
    HOST_GFX_LOST_FRAMEBUFFER,
    HOST_GFX_LOST_TEXTURES,
    HOST_GFX_LOST_BUFFERS,
    HOST_GFX_LOSSES
};
void HostGfxGlStateLost(HostGfxGlLoss what = HOST_GFX_LOST_ALL);
u32 HostGfxGlStateEpoch(HostGfxGlLoss what);

// The process's OpenGL context (made on first use; false when EGL offers none).
bool HostGfxGlReady();
// On a display, makes the device window (a HostWindow*) a real X11 window too, where
// HostGfxGlPresent shows each finished frame.
void HostGfxGlAttachWindow(void *window);
// Show a finished frame in the device window's X11 window, when there is one.
void HostGfxGlPresent(u32 fbo, u32 width, u32 height);
// Whether frames can be shown (the context is on a display).
bool HostGfxGlShowsFrames();

// Bytes per pixel (0 for block-compressed formats), the pitch of a row and the bytes of a
// level.
u32 HostGfxBytesPerPixel(D3DFORMAT format);
bool HostGfxIsBlock(D3DFORMAT format);
u32 HostGfxPitch(D3DFORMAT format, u32 width);
u32 HostGfxLevelBytes(D3DFORMAT format, u32 width, u32 height);
bool HostGfxIsDepth(D3DFORMAT format);
// Pixel conversion between a format and 32-bit 0xAARRGGBB.
u32 HostGfxReadPixel(D3DFORMAT format, const u8 *p);
void HostGfxWritePixel(D3DFORMAT format, u8 *p, u32 argb);

// The inputs a group of context state is set from, compared with those it was last set from.
struct HostGfxStateKey {
    u8 bytes[2048];
    size_t n = 0;
    template <class T>
    void Add(const T &v) {
        static_assert(sizeof(T) <= sizeof bytes);
        if (n + sizeof v > sizeof bytes) return;
        memcpy(bytes + n, &v, sizeof v);
        n += sizeof v;
    }
    template <size_t N>
    void AddRs(const u32* rs, const u32 (&which)[N]) {
        for (u32 r : which) Add(rs[r]);
    }
};

struct HostGfxLightSlot {
    D3DLIGHT9 light{};
    bool set = false;
    bool enabled = false;
};

class HostGfxDeviceImpl {
public:
    IDirect3DDevice9 *face = nullptr;
    u32 adapter = 0;
    u32 behaviour = 0;
    D3DPRESENT_PARAMETERS params{};
    bool lost = false;
    bool inScene = false;
    u32 presents = 0;

    u32 rs[D3DRS_COUNT] = {};
    u32 tss[8][D3DTSS_COUNT] = {};
    u32 samp[8][D3DSAMP_COUNT] = {};
    D3DMATRIX view{}, proj{}, world{}, tex[8]{};
    D3DMATERIAL9 material{};
    std::vector<HostGfxLightSlot> lights;
    float clipPlanes[6][4] = {};
    IDirect3DBaseTexture9 *textures[8] = {};
    IDirect3DVertexBuffer9 *stream = nullptr;
    u32 streamOffset = 0, streamStride = 0;
    IDirect3DIndexBuffer9 *indices = nullptr;
    u32 fvf = 0;
    IDirect3DVertexDeclaration9 *decl = nullptr;
    IDirect3DVertexShader9 *vs = nullptr;
    IDirect3DPixelShader9 *ps = nullptr;
    bool stagesShaded = false;  // the stages were last applied for a pixel shader
    std::vector<float> vsConst, psConst;
    D3DVIEWPORT9 viewport{};
    D3DGAMMARAMP gamma{};

    IDirect3DSurface9 *backBuffer = nullptr;  // device's own reference
    IDirect3DSurface9 *autoDepth = nullptr;   // device's own reference, may be null
    IDirect3DSurface9 *target = nullptr;      // referenced
    IDirect3DSurface9 *depth = nullptr;       // referenced, may be null
    u32 fbo = 0;
    bool fboDirty = true;
    u32 whiteTexture = 0;
    u32 streamVbo = 0;

    std::unordered_set<IDirect3DResource9 *> resources;

    // Linked programs by (vertex shader serial, pixel shader serial), 0 for none.
    struct Program {
        u32 name = 0;
        bool failed = false;
        i32 c = -1, fix = -1, pc = -1, fogColor = -1, fogOn = -1;
        i32 samplers[16];
        bool cRun = false, pcRun = false;  // array elements at consecutive locations
        u32 cSize = 0, pcSize = 0;
        u64 cAt = 0, pcAt = 0;             // constant writes already uploaded (stamps)
        u32 fixSent[2] = {0, 0};           // the viewport size hgFix holds
        u32 fogSent[2] = {};               // whether fog is on, and its colour
        bool fogKnown = false;
        i32 factor = -1;                   // the texture factor of generated stage shaders
        i32 bump[8], bumpLuminance[8];     // their bump-environment matrices and luminance terms
        u32 factorSent = 0;
        bool factorKnown = false;
    };
    std::map<std::pair<u32, u32>, Program> programs;
    std::pair<u32, u32> lastProgramKey{~0u, ~0u};
    Program* lastProgram = nullptr;
    u32 attribsEnabled = 0;
    Program *UseProgram(u32 stageShaderId);
    // Fragment shaders generated for texture stage configurations (drawn with a vertex shader
    // and no pixel shader): their texts by id - 1, the ids by configuration. The id for the
    // stage states now is picked again when they change; 0 when none can be made.
    std::map<std::vector<u32>, u32> stageShaderIds;
    std::vector<std::string> stageShaders;
    u32 stageShader = 0;
    // Whether a stage of the cascade offsets the next one's lookup: the fixed function then
    // draws its stages with the generated shader too.
    bool stageShaderBumps = false;
    u32 stageShaderFor = ~0u;  // the vertex stage it was picked for: shader, fixed, screen positions
    bool stageShaderKnown = false;
    void PickStageShader();

    // Constant writes, stamped and logged so that each program uploads only the registers
    // written since its last upload (all of them when those writes have left the log).
    struct ConstWrite {
        u32 start, count;
        u64 stamp;
    };
    struct ConstLog {
        static constexpr u32 kSize = 64;
        ConstWrite writes[kSize];
        u32 total = 0;
    };
    u64 constStamp = 0;
    ConstLog vsLog, psLog;
    void StampConstants(ConstLog& log, u32 start, u32 count);

    // What this device last set on the context, to skip setting it again: the inputs of
    // each group of state (see ApplyFixedStates), the program, the framebuffer.
    enum { kGroupView, kGroupMerge, kGroupLights, kGroupModelView, kGroupFog, kGroupInputs, kGroupStage0, kGroups = kGroupStage0 + 8 };
    static constexpr u32 Group(u32 g) { return 1u << g; }
    static constexpr u32 kAllGroups = (1u << kGroups) - 1, kStageGroups = 0xFFu << kGroupStage0;
    std::vector<u8> stateKeys[kGroups];
    // Groups whose inputs were set through the device's calls since they were last applied:
    // only these are compared with what they were set from.
    u32 dirty = kAllGroups;
    void Dirty(u32 groups) { dirty |= groups; }
    // The groups that read a render state.
    static u32 RenderStateGroups(u32 state);
    bool lastPretransformed = false;
    bool stateValid = false;
    u32 stateEpoch[HOST_GFX_LOSSES] = {};
    u32 programBound = ~0u;
    bool fboBound = false, fboComplete = false;
    void CheckStateValid();
    void NoteStateCurrent();
    bool StateChanged(u32 group, const HostGfxStateKey &k);
    // The group is set again on the next draw, whatever it was set from.
    void Forget(u32 group) {
        stateKeys[group].clear();
        dirty |= Group(group);
    }
    u32 arrayBound = ~0u, elementBound = ~0u, inputsArray = ~0u;
    void SyncBuffer(u32 glTarget, HostGfxBuffer *b);
    bool TextureStale(const IDirect3DBaseTexture9 *t) const;
    void BindShaderInputs(const std::vector<D3DVERTEXELEMENT9> &elements, u32 base, u32 stride);
    // The declaration an FVF code stands for, kept for the code last drawn with.
    std::vector<D3DVERTEXELEMENT9> fvfElements;
    u32 fvfElementsOf = ~0u;

    HostGfxDeviceImpl();
    ~HostGfxDeviceImpl();
    HRESULT MakeSwapChain();
    void DropSwapChain();
    void ResetStates();
    bool BindTargets();
    u32 TargetWidth() const;
    u32 TargetHeight() const;
    void MarkTargetDrawn();
    HRESULT Draw(D3DPRIMITIVETYPE type, u32 firstVertex, u32 vertexCount, const void *indices, u32 indexSize,
                 u32 indexCount, i32 baseVertex);
    void ApplyFixedStates(bool pretransformed);
    void ApplyMergeStates();
    void ApplyLights(bool pretransformed);
    void ApplyFog(bool pretransformed);
    void ApplyStages(bool pretransformed);
    void BindTexture(u32 stage, IDirect3DBaseTexture9 *t);
    void Upload(IDirect3DBaseTexture9 *t);
    void ReadBack(IDirect3DSurface9 *s);
    void FlushTexture(IDirect3DBaseTexture9 *t);
    u32 DefaultPoolCount() const;
};

// OpenGL names of surfaces and textures (made on demand; 0 without GL).
u32 HostGfxSurfaceFbo(IDirect3DSurface9 *s);
