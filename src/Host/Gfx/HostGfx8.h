// The Direct3D 8 runtime as the Direct3D 8 back end uses it, drawn on the same OpenGL engine
// as the Direct3D 9 stand-in (HostGfx.h): a Direct3D 8 device wraps an engine device and
// translates the calls whose shape differs (present parameters, render targets with their
// depth surface, CopyRects, image surfaces, sampler settings among the texture-stage states,
// shader handles). Resources are the engine's own objects. Adapters come from the same
// profiles; the call log and failure injection are shared.
#pragma once
#include "Host/Gfx/HostGfx.h"

#include <map>
#include <vector>

// ---------------------------------------------------------------------------------------
// Types and constants that differ from or add to the Direct3D 9 ones.

enum : u32 {
    D3DCAPS2_CANRENDERWINDOWED = 0x80000,
    D3DVTXPCAPS_NO_VSDT_UBYTE4 = 0x80,
    D3DENUM_NO_WHQL_LEVEL = 2,
    D3D8_SDK_VERSION = 120,
};

// Render states of Direct3D 8 only.
enum : u32 {
    D3DRS_ZBIAS = 47,
    D3DRS_SOFTWAREVERTEXPROCESSING = 153,
};

// Texture-stage states of Direct3D 8 that Direct3D 9 moved to sampler states.
enum : u32 {
    D3DTSS_ADDRESSU = 13,
    D3DTSS_ADDRESSV = 14,
    D3DTSS_BORDERCOLOR = 15,
    D3DTSS_MAGFILTER = 16,
    D3DTSS_MINFILTER = 17,
    D3DTSS_MIPFILTER = 18,
    D3DTSS_MIPMAPLODBIAS = 19,
    D3DTSS_MAXMIPLEVEL = 20,
    D3DTSS_MAXANISOTROPY = 21,
    D3DTSS_ADDRESSW = 25,  // 22 and 23, the luminance terms, as on the Direct3D 9 device
    D3DTSS_COUNT8 = 29,
};

enum : u32 { D3DCURSOR_IMMEDIATE_UPDATE = 1 };
enum : u32 { D3DSGR_NO_CALIBRATION = 0 };
enum : u32 { D3DFMT_D16_LOCKABLE = 70 };

struct D3DSURFACE_DESC8 {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    u32 Usage;
    D3DPOOL Pool;
    u32 Size;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    u32 Width, Height;
};

struct D3DPRESENT_PARAMETERS8 {
    u32 BackBufferWidth, BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    u32 BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    u32 SwapEffect;
    void *hDeviceWindow;
    i32 Windowed;
    i32 EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    u32 Flags;
    u32 FullScreen_RefreshRateInHz;
    u32 FullScreen_PresentationInterval;
};

// The capability fields the Direct3D 8 back end reads.
struct D3DCAPS8 {
    D3DDEVTYPE DeviceType;
    u32 AdapterOrdinal;
    u32 Caps2;
    u32 DevCaps;
    u32 TextureCaps;
    u32 TextureFilterCaps;
    u32 CubeTextureFilterCaps;
    u32 MaxTextureWidth, MaxTextureHeight;
    u32 MaxAnisotropy;
    u32 MaxTextureBlendStages;
    u32 MaxSimultaneousTextures;
    u32 VertexProcessingCaps;
    u32 MaxActiveLights;
    u32 MaxUserClipPlanes;
    u32 MaxVertexBlendMatrices;
    u32 MaxVertexBlendMatrixIndex;
    u32 MaxPrimitiveCount;
    u32 MaxVertexIndex;
    u32 MaxStreams;
    u32 VertexShaderVersion;
    u32 MaxVertexShaderConst;
    u32 PixelShaderVersion;
    float MaxPixelShaderValue;
};

struct POINT {
    i32 x, y;
};

using D3DADAPTER_IDENTIFIER8 = D3DADAPTER_IDENTIFIER9;
using D3DVIEWPORT8 = D3DVIEWPORT9;
using D3DMATERIAL8 = D3DMATERIAL9;
using D3DLIGHT8 = D3DLIGHT9;

// Resources are the engine's objects; their calls behave as Direct3D 8 documents them for
// the uses of the back end (GetDesc / GetLevelDesc with a D3DSURFACE_DESC8 report Size).
using IDirect3DResource8 = IDirect3DResource9;
using IDirect3DBaseTexture8 = IDirect3DBaseTexture9;
using IDirect3DTexture8 = IDirect3DTexture9;
using IDirect3DCubeTexture8 = IDirect3DCubeTexture9;
using IDirect3DSurface8 = IDirect3DSurface9;
using IDirect3DVertexBuffer8 = IDirect3DVertexBuffer9;
using IDirect3DIndexBuffer8 = IDirect3DIndexBuffer9;

struct HostGfx8DrawState;

class IDirect3DDevice8 : public IUnknownLike {
public:
    ~IDirect3DDevice8() override;

    // ---- Runtime side (HostGfx8.cpp) ----
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS8 *params);
    HRESULT Present(const RECT *src, const RECT *dst, void *window, const void *dirty);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(u32 count, const D3DRECT *rects, u32 flags, u32 colour, float z, u32 stencil);
    HRESULT SetViewport(const D3DVIEWPORT8 *viewport);
    HRESULT GetViewport(D3DVIEWPORT8 *viewport);
    HRESULT SetRenderState(u32 state, u32 value);
    HRESULT GetRenderState(u32 state, u32 *value);
    // Stages 0-7; types 13-21 and 25 are the sampler settings of the stage.
    HRESULT SetTextureStageState(u32 stage, u32 type, u32 value);
    HRESULT GetTextureStageState(u32 stage, u32 type, u32 *value);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix);
    HRESULT SetMaterial(const D3DMATERIAL8 *material);
    HRESULT SetLight(u32 index, const D3DLIGHT8 *light);
    HRESULT LightEnable(u32 index, i32 enable);
    HRESULT SetClipPlane(u32 index, const float *plane);
    HRESULT GetClipPlane(u32 index, float *plane);
    HRESULT SetTexture(u32 stage, IDirect3DBaseTexture8 *texture);
    HRESULT CreateTexture(u32 width, u32 height, u32 levels, u32 usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture8 **texture);
    HRESULT CreateCubeTexture(u32 edge, u32 levels, u32 usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture8 **texture);
    HRESULT CreateVertexBuffer(u32 length, u32 usage, u32 fvf, D3DPOOL pool, IDirect3DVertexBuffer8 **buffer);
    HRESULT CreateIndexBuffer(u32 length, u32 usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer8 **buffer);
    // A lockable system-memory surface.
    HRESULT CreateImageSurface(u32 width, u32 height, D3DFORMAT format, IDirect3DSurface8 **surface);
    HRESULT CreateDepthStencilSurface(u32 width, u32 height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                      IDirect3DSurface8 **surface);
    HRESULT CreateRenderTarget(u32 width, u32 height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, i32 lockable,
                               IDirect3DSurface8 **surface);
    // Copies rectangles between surfaces of one format without stretching: all of the
    // source to (0, 0) when rects is null, else rects[i] to points[i] (or to the same place).
    HRESULT CopyRects(IDirect3DSurface8 *src, const RECT *rects, u32 count, IDirect3DSurface8 *dst,
                      const POINT *points);
    HRESULT UpdateTexture(IDirect3DBaseTexture8 *src, IDirect3DBaseTexture8 *dst);
    HRESULT GetBackBuffer(u32 index, D3DBACKBUFFER_TYPE type, IDirect3DSurface8 **surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface8 **surface);
    HRESULT GetRenderTarget(IDirect3DSurface8 **surface);
    // A null colour surface keeps the current one; a null depth surface draws without depth.
    HRESULT SetRenderTarget(IDirect3DSurface8 *colour, IDirect3DSurface8 *depth);
    HRESULT GetDisplayMode(D3DDISPLAYMODE *mode);
    HRESULT GetDeviceCaps(D3DCAPS8 *caps);
    void SetGammaRamp(u32 flags, const D3DGAMMARAMP *ramp);
    void GetGammaRamp(D3DGAMMARAMP *ramp);
    HRESULT SetCursorProperties(u32 hotspotX, u32 hotspotY, IDirect3DSurface8 *image);
    void SetCursorPosition(i32 x, i32 y, u32 flags);
    i32 ShowCursor(i32 show);
    HRESULT ResourceManagerDiscardBytes(u32 bytes);
    u32 GetAvailableTextureMem();

    // ---- Draw side (HostGfx8Draw.cpp; see the block at the end of this header) ----
    HRESULT SetStreamSource(u32 stream, IDirect3DVertexBuffer8 *buffer, u32 stride);
    HRESULT SetIndices(IDirect3DIndexBuffer8 *buffer, u32 baseVertex);
    // declaration: Direct3D 8 declarator tokens ending with 0xFFFFFFFF; function: the shader
    // token stream, null for a fixed-function declaration.
    HRESULT CreateVertexShader(const u32 *declaration, const u32 *function, u32 *handle, u32 usage);
    // A handle from CreateVertexShader, or a flexible vertex format code for fixed function.
    HRESULT SetVertexShader(u32 handle);
    HRESULT GetVertexShader(u32 *handle);
    HRESULT DeleteVertexShader(u32 handle);
    HRESULT SetVertexShaderConstant(u32 reg, const void *data, u32 count);
    HRESULT CreatePixelShader(const u32 *function, u32 *handle);
    HRESULT SetPixelShader(u32 handle);
    HRESULT GetPixelShader(u32 *handle);
    HRESULT DeletePixelShader(u32 handle);
    HRESULT SetPixelShaderConstant(u32 reg, const void *data, u32 count);
    HRESULT ValidateDevice(u32 *passes);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, u32 start, u32 count);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, u32 minIndex, u32 numVertices, u32 startIndex, u32 primCount);

    // The engine device this device draws with, and what Direct3D 8 keeps beyond it.
    IDirect3DDevice9 *engine = nullptr;
    u32 adapter = 0;
    u32 behaviour = 0;
    D3DPRESENT_PARAMETERS8 params{};
    IDirect3DSurface8 *cursor = nullptr;      // referenced
    u32 cursorHotspot[2] = {};
    i32 cursorShown = 0;
    i32 cursorPos[2] = {};
    HostGfx8DrawState *draw = nullptr;  // the draw side's state (HostGfx8Draw.cpp)
};

class IDirect3D8 : public IUnknownLike {
public:
    ~IDirect3D8() override;
    u32 GetAdapterCount();
    HRESULT GetAdapterIdentifier(u32 adapter, u32 flags, D3DADAPTER_IDENTIFIER8 *id);
    HRESULT GetDeviceCaps(u32 adapter, D3DDEVTYPE type, D3DCAPS8 *caps);
    // Modes of every format the adapter shows (X8R8G8B8, then R5G6B5).
    u32 GetAdapterModeCount(u32 adapter);
    HRESULT EnumAdapterModes(u32 adapter, u32 mode, D3DDISPLAYMODE *out);
    HRESULT GetAdapterDisplayMode(u32 adapter, D3DDISPLAYMODE *mode);
    HRESULT CheckDeviceFormat(u32 adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, u32 usage,
                              D3DRESOURCETYPE rtype, D3DFORMAT format);
    HRESULT CheckDepthStencilMatch(u32 adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT rtFormat,
                                   D3DFORMAT depthFormat);
    HRESULT CheckDeviceMultiSampleType(u32 adapter, D3DDEVTYPE type, D3DFORMAT format, i32 windowed,
                                       D3DMULTISAMPLE_TYPE ms);
    HRESULT CreateDevice(u32 adapter, D3DDEVTYPE type, void *window, u32 behaviour, D3DPRESENT_PARAMETERS8 *params,
                         IDirect3DDevice8 **device);

    IDirect3D9 *engine = nullptr;
};

// Direct3DCreate8: null when the Direct3D 8 runtime is switched off or the SDK version is
// not 120.
IDirect3D8 *Direct3DCreate8(u32 sdkVersion);

// Test controls (adapters, the call log and failure injection are those of HostGfx.h).
void HostGfx8SetAvailable(bool available);
// Also resets the Direct3D 9 stand-in's controls.
void HostGfx8ResetForTests();
// The device is lost: Present and TestCooperativeLevel report loss until Reset succeeds.
void HostGfx8InjectDeviceLost(IDirect3DDevice8 *device);

// ---- Draw side (HostGfx8Draw.cpp) ----
// What the draw side keeps per device; made with the device, told of a Reset, freed with
// the device.
struct HostGfx8VertexShader {
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    IDirect3DVertexShader9 *shader = nullptr;  // null: fixed function with a declaration
    std::vector<float> constants;              // {register, 4 floats} from the declaration
    u32 stride = 0;
};
struct HostGfx8DrawState {
    IDirect3DVertexBuffer8 *stream = nullptr;  // referenced
    u32 stride = 0;
    IDirect3DIndexBuffer8 *indices = nullptr;  // referenced
    u32 baseVertex = 0;
    u32 vertexShader = 0;  // handle or vertex format code
    u32 pixelShader = 0;
    // Shader handles are odd (vertex format codes never have bit 0 set).
    std::map<u32, HostGfx8VertexShader> vertexShaders;
    std::map<u32, IDirect3DPixelShader9 *> pixelShaders;
    u32 nextHandle = 1;
};
// Texture stages the adapter blends in one pass (ValidateDevice asks for more passes beyond).
u32 HostGfx8StageLimit(IDirect3DDevice8 *device);
HostGfx8DrawState *HostGfx8DrawCreate(IDirect3DDevice8 *device);
void HostGfx8DrawReset(IDirect3DDevice8 *device);
void HostGfx8DrawDestroy(IDirect3DDevice8 *device);
