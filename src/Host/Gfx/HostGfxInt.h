// Inside the graphics runtime stand-in: the device record, the OpenGL context and helpers
// shared by its files.
#pragma once
#include "Host/Gfx/HostGfx.h"

#include <cstdarg>
#include <map>
#include <unordered_set>
#include <utility>

// Call log and failure injection.
void HostGfxLogf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
bool HostGfxLogOn();
HRESULT HostGfxInjected(const char *method);

// The process's OpenGL context (made on first use; false when EGL offers none).
bool HostGfxGlReady();
// On a display, makes the device window (a HostWindow*) a real X11 window too, where
// HostGfxGlPresent shows each finished frame.
void HostGfxGlAttachWindow(void *window);
// Show a finished frame in the device window's X11 window, when there is one.
void HostGfxGlPresent(u32 fbo, u32 width, u32 height);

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
    };
    std::map<std::pair<u32, u32>, Program> programs;
    u32 attribsEnabled = 0;
    Program *UseProgram();
    void BindShaderInputs(const std::vector<D3DVERTEXELEMENT9> &elements, u32 base, u32 stride);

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
    void BindTexture(u32 stage, IDirect3DBaseTexture9 *t);
    void Upload(IDirect3DBaseTexture9 *t);
    void ReadBack(IDirect3DSurface9 *s);
    void FlushTexture(IDirect3DBaseTexture9 *t);
    u32 DefaultPoolCount() const;
};

// OpenGL names of surfaces and textures (made on demand; 0 without GL).
u32 HostGfxSurfaceFbo(IDirect3DSurface9 *s);
