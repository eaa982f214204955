// The Direct3D 9 runtime as the graphics back ends use it, drawn for real on OpenGL through
// EGL: surfaceless on Mesa's software rasteriser when no display is present, otherwise
// presented into an X11 window. Every resource also keeps its bytes in memory, so locks,
// copies and read-back are exact. Adapters come from configurable profiles; a call log and
// failure injection serve the tests.
//
// Matrices are row-vector (v x M), 4 x 4 row-major. Colours are 0xAARRGGBB (blue, green,
// red, alpha in memory). Render targets are stored top row first, as the runtime reports
// them.
#pragma once
#include "Base/Rtl/Types.h"

#include <string>
#include <vector>

typedef i32 HRESULT;

#define D3D_OK 0
#define D3DERR_WRONGTEXTUREFORMAT ((HRESULT)0x88760818)
#define D3DERR_DRIVERINTERNALERROR ((HRESULT)0x88760827)
#define D3DERR_OUTOFVIDEOMEMORY ((HRESULT)0x8876017C)
#define D3DERR_DEVICELOST ((HRESULT)0x88760868)
#define D3DERR_DEVICENOTRESET ((HRESULT)0x88760869)
#define D3DERR_NOTAVAILABLE ((HRESULT)0x8876086A)
#define D3DERR_INVALIDCALL ((HRESULT)0x8876086C)
#define E_FAIL ((HRESULT)0x80004005)
#define E_OUTOFMEMORY ((HRESULT)0x8007000E)
#define FAILED(hr) ((HRESULT)(hr) < 0)
#define SUCCEEDED(hr) ((HRESULT)(hr) >= 0)

constexpr u32 HostGfxFourCc(char a, char b, char c, char d) {
    return (u32)(u8)a | (u32)(u8)b << 8 | (u32)(u8)c << 16 | (u32)(u8)d << 24;
}

enum D3DFORMAT : u32 {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_X4R4G4B4 = 30,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_A4L4 = 52,
    D3DFMT_V8U8 = 60,
    D3DFMT_D32 = 71,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_D16 = 80,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_R32F = 114,
    D3DFMT_DXT1 = HostGfxFourCc('D', 'X', 'T', '1'),
    D3DFMT_DXT2 = HostGfxFourCc('D', 'X', 'T', '2'),
    D3DFMT_DXT3 = HostGfxFourCc('D', 'X', 'T', '3'),
    D3DFMT_DXT4 = HostGfxFourCc('D', 'X', 'T', '4'),
    D3DFMT_DXT5 = HostGfxFourCc('D', 'X', 'T', '5'),
};

enum D3DPOOL : u32 { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };
enum D3DRESOURCETYPE : u32 { D3DRTYPE_SURFACE = 1, D3DRTYPE_TEXTURE = 3, D3DRTYPE_CUBETEXTURE = 5 };
enum : u32 {
    D3DUSAGE_RENDERTARGET = 0x1,
    D3DUSAGE_DEPTHSTENCIL = 0x2,
    D3DUSAGE_WRITEONLY = 0x8,
    D3DUSAGE_DYNAMIC = 0x200,
};
enum : u32 {
    D3DLOCK_READONLY = 0x10,
    D3DLOCK_NOOVERWRITE = 0x1000,
    D3DLOCK_DISCARD = 0x2000,
    D3DLOCK_NO_DIRTY_UPDATE = 0x8000,
};
enum : u32 { D3DCLEAR_TARGET = 1, D3DCLEAR_ZBUFFER = 2, D3DCLEAR_STENCIL = 4 };
enum D3DDEVTYPE : u32 { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2, D3DDEVTYPE_SW = 3 };
enum : u32 {
    D3DCREATE_FPU_PRESERVE = 0x2,
    D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20,
    D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40,
    D3DCREATE_PUREDEVICE = 0x10,
};
enum D3DMULTISAMPLE_TYPE : u32 { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_NONMASKABLE = 1 };
enum : u32 { D3DSWAPEFFECT_DISCARD = 1 };
enum : u32 { D3DPRESENT_INTERVAL_DEFAULT = 0, D3DPRESENT_INTERVAL_ONE = 1, D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000 };
enum : u32 { D3DPRESENTFLAG_LOCKABLE_BACKBUFFER = 1 };
enum D3DTEXTUREFILTERTYPE : u32 { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2, D3DTEXF_ANISOTROPIC = 3 };
enum D3DBACKBUFFER_TYPE : u32 { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DCUBEMAP_FACES : u32 { D3DCUBEMAP_FACE_POSITIVE_X = 0 };

// Primitive types.
enum D3DPRIMITIVETYPE : u32 {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

// Render states (the values the back ends set).
enum D3DRENDERSTATETYPE : u32 {
    D3DRS_ZENABLE = 7,
    D3DRS_FILLMODE = 8,
    D3DRS_SHADEMODE = 9,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_DITHERENABLE = 26,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_FOGENABLE = 28,
    D3DRS_SPECULARENABLE = 29,
    D3DRS_FOGCOLOR = 34,
    D3DRS_FOGTABLEMODE = 35,
    D3DRS_FOGSTART = 36,
    D3DRS_FOGEND = 37,
    D3DRS_FOGDENSITY = 38,
    D3DRS_RANGEFOGENABLE = 48,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFAIL = 53,
    D3DRS_STENCILZFAIL = 54,
    D3DRS_STENCILPASS = 55,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    D3DRS_TEXTUREFACTOR = 60,
    D3DRS_WRAP0 = 128,
    D3DRS_CLIPPING = 136,
    D3DRS_LIGHTING = 137,
    D3DRS_AMBIENT = 139,
    D3DRS_FOGVERTEXMODE = 140,
    D3DRS_COLORVERTEX = 141,
    D3DRS_LOCALVIEWER = 142,
    D3DRS_NORMALIZENORMALS = 143,
    D3DRS_DIFFUSEMATERIALSOURCE = 145,
    D3DRS_SPECULARMATERIALSOURCE = 146,
    D3DRS_AMBIENTMATERIALSOURCE = 147,
    D3DRS_EMISSIVEMATERIALSOURCE = 148,
    D3DRS_VERTEXBLEND = 151,
    D3DRS_CLIPPLANEENABLE = 152,
    D3DRS_POINTSIZE = 154,
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SLOPESCALEDEPTHBIAS = 175,
    D3DRS_DEPTHBIAS = 195,
    D3DRS_COUNT = 256,
};

enum D3DTEXTURESTAGESTATETYPE : u32 {
    D3DTSS_COLOROP = 1,
    D3DTSS_COLORARG1 = 2,
    D3DTSS_COLORARG2 = 3,
    D3DTSS_ALPHAOP = 4,
    D3DTSS_ALPHAARG1 = 5,
    D3DTSS_ALPHAARG2 = 6,
    D3DTSS_BUMPENVMAT00 = 7,
    D3DTSS_BUMPENVMAT01 = 8,
    D3DTSS_BUMPENVMAT10 = 9,
    D3DTSS_BUMPENVMAT11 = 10,
    D3DTSS_TEXCOORDINDEX = 11,
    D3DTSS_BUMPENVLSCALE = 22,
    D3DTSS_BUMPENVLOFFSET = 23,
    D3DTSS_TEXTURETRANSFORMFLAGS = 24,
    D3DTSS_COLORARG0 = 26,
    D3DTSS_ALPHAARG0 = 27,
    D3DTSS_RESULTARG = 28,
    D3DTSS_CONSTANT = 32,
    D3DTSS_COUNT = 33,
};

enum D3DSAMPLERSTATETYPE : u32 {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_BORDERCOLOR = 4,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_MIPMAPLODBIAS = 8,
    D3DSAMP_MAXMIPLEVEL = 9,
    D3DSAMP_MAXANISOTROPY = 10,
    D3DSAMP_COUNT = 14,
};

// Texture stage operations and arguments.
enum : u32 {
    D3DTOP_DISABLE = 1,
    D3DTOP_SELECTARG1 = 2,
    D3DTOP_SELECTARG2 = 3,
    D3DTOP_MODULATE = 4,
    D3DTOP_MODULATE2X = 5,
    D3DTOP_MODULATE4X = 6,
    D3DTOP_ADD = 7,
    D3DTOP_ADDSIGNED = 8,
    D3DTOP_ADDSIGNED2X = 9,
    D3DTOP_SUBTRACT = 10,
    D3DTOP_ADDSMOOTH = 11,
    D3DTOP_BLENDDIFFUSEALPHA = 12,
    D3DTOP_BLENDTEXTUREALPHA = 13,
    D3DTOP_BLENDFACTORALPHA = 14,
    D3DTOP_BLENDTEXTUREALPHAPM = 15,
    D3DTOP_BLENDCURRENTALPHA = 16,
    D3DTOP_PREMODULATE = 17,
    D3DTOP_BUMPENVMAP = 22,
    D3DTOP_BUMPENVMAPLUMINANCE = 23,
    D3DTOP_DOTPRODUCT3 = 24,
    D3DTOP_MULTIPLYADD = 25,
    D3DTOP_LERP = 26,
};
enum : u32 {
    D3DTA_DIFFUSE = 0,
    D3DTA_CURRENT = 1,
    D3DTA_TEXTURE = 2,
    D3DTA_TFACTOR = 3,
    D3DTA_SPECULAR = 4,
    D3DTA_TEMP = 5,
    D3DTA_SELECTMASK = 0xF,
    D3DTA_COMPLEMENT = 0x10,
    D3DTA_ALPHAREPLICATE = 0x20,
};
enum : u32 {
    D3DTTFF_DISABLE = 0,
    D3DTTFF_COUNT2 = 2,
    D3DTTFF_COUNT3 = 3,
    D3DTTFF_PROJECTED = 256,
};
enum : u32 {
    D3DTSS_TCI_PASSTHRU = 0,
    D3DTSS_TCI_CAMERASPACENORMAL = 0x10000,
    D3DTSS_TCI_CAMERASPACEPOSITION = 0x20000,
    D3DTSS_TCI_CAMERASPACEREFLECTIONVECTOR = 0x30000,
};
enum : u32 { D3DTADDRESS_WRAP = 1, D3DTADDRESS_MIRROR = 2, D3DTADDRESS_CLAMP = 3, D3DTADDRESS_BORDER = 4 };
enum : u32 {
    D3DBLEND_ZERO = 1,
    D3DBLEND_ONE = 2,
    D3DBLEND_SRCCOLOR = 3,
    D3DBLEND_INVSRCCOLOR = 4,
    D3DBLEND_SRCALPHA = 5,
    D3DBLEND_INVSRCALPHA = 6,
    D3DBLEND_DESTALPHA = 7,
    D3DBLEND_INVDESTALPHA = 8,
    D3DBLEND_DESTCOLOR = 9,
    D3DBLEND_INVDESTCOLOR = 10,
    D3DBLEND_SRCALPHASAT = 11,
};
enum : u32 { D3DBLENDOP_ADD = 1, D3DBLENDOP_SUBTRACT = 2, D3DBLENDOP_REVSUBTRACT = 3, D3DBLENDOP_MIN = 4, D3DBLENDOP_MAX = 5 };
enum : u32 {
    D3DCMP_NEVER = 1,
    D3DCMP_LESS = 2,
    D3DCMP_EQUAL = 3,
    D3DCMP_LESSEQUAL = 4,
    D3DCMP_GREATER = 5,
    D3DCMP_NOTEQUAL = 6,
    D3DCMP_GREATEREQUAL = 7,
    D3DCMP_ALWAYS = 8,
};
enum : u32 { D3DCULL_NONE = 1, D3DCULL_CW = 2, D3DCULL_CCW = 3 };
enum : u32 { D3DFILL_POINT = 1, D3DFILL_WIREFRAME = 2, D3DFILL_SOLID = 3 };
enum : u32 { D3DSHADE_FLAT = 1, D3DSHADE_GOURAUD = 2 };
enum : u32 { D3DFOG_NONE = 0, D3DFOG_EXP = 1, D3DFOG_EXP2 = 2, D3DFOG_LINEAR = 3 };
enum : u32 { D3DMCS_MATERIAL = 0, D3DMCS_COLOR1 = 1, D3DMCS_COLOR2 = 2 };
enum : u32 {
    D3DSTENCILOP_KEEP = 1,
    D3DSTENCILOP_ZERO = 2,
    D3DSTENCILOP_REPLACE = 3,
    D3DSTENCILOP_INCRSAT = 4,
    D3DSTENCILOP_DECRSAT = 5,
    D3DSTENCILOP_INVERT = 6,
    D3DSTENCILOP_INCR = 7,
    D3DSTENCILOP_DECR = 8,
};

enum D3DTRANSFORMSTATETYPE : u32 {
    D3DTS_VIEW = 2,
    D3DTS_PROJECTION = 3,
    D3DTS_TEXTURE0 = 16,
    D3DTS_WORLD = 256,
};

// Flexible vertex format bits.
enum : u32 {
    D3DFVF_XYZ = 0x2,
    D3DFVF_XYZRHW = 0x4,
    D3DFVF_XYZB1 = 0x6,
    D3DFVF_XYZB5 = 0xE,
    D3DFVF_POSITION_MASK = 0xE,
    D3DFVF_NORMAL = 0x10,
    D3DFVF_PSIZE = 0x20,
    D3DFVF_DIFFUSE = 0x40,
    D3DFVF_SPECULAR = 0x80,
    D3DFVF_TEXCOUNT_MASK = 0xF00,
    D3DFVF_TEXCOUNT_SHIFT = 8,
    D3DFVF_LASTBETA_UBYTE4 = 0x1000,
};
// Texture coordinate size code of set i: bits 16 + 2i (0: two floats, 1: three, 2: four, 3: one).
constexpr u32 HostGfxTexCoordSize(u32 fvf, u32 set) {
    u32 code = fvf >> (16 + 2 * set) & 3;
    return code == 0 ? 2 : code == 1 ? 3 : code == 2 ? 4 : 1;
}

enum D3DLIGHTTYPE : u32 { D3DLIGHT_POINT = 1, D3DLIGHT_SPOT = 2, D3DLIGHT_DIRECTIONAL = 3 };

// Capability bits read by the back ends.
enum : u32 {
    D3DCAPS2_FULLSCREENGAMMA = 0x20000,
    D3DDEVCAPS_HWTRANSFORMANDLIGHT = 0x10000,
    D3DDEVCAPS_HWRASTERIZATION = 0x80000,
    D3DPTEXTURECAPS_POW2 = 0x2,
    D3DPTEXTURECAPS_CUBEMAP = 0x800,
    D3DPTEXTURECAPS_NONPOW2CONDITIONAL = 0x100,
    D3DPTFILTERCAPS_MINFANISOTROPIC = 0x400,
    D3DPTFILTERCAPS_MIPFPOINT = 0x10000,
    D3DPTFILTERCAPS_MIPFLINEAR = 0x20000,
};
constexpr u32 D3DVS_VERSION(u32 major, u32 minor) { return 0xFFFE0000u | major << 8 | minor; }
constexpr u32 D3DPS_VERSION(u32 major, u32 minor) { return 0xFFFF0000u | major << 8 | minor; }

struct D3DCOLORVALUE {
    float r, g, b, a;
};
struct D3DVECTOR {
    float x, y, z;
};
struct D3DMATRIX {
    float m[4][4];
};
struct D3DRECT {
    i32 x1, y1, x2, y2;
};
struct RECT {
    i32 left, top, right, bottom;
};
struct D3DVIEWPORT9 {
    u32 X, Y, Width, Height;
    float MinZ, MaxZ;
};
struct D3DMATERIAL9 {
    D3DCOLORVALUE Diffuse, Ambient, Shine, Emissive;
    float Power;
};
struct D3DLIGHT9 {
    u32 Type;
    D3DCOLORVALUE Diffuse, Shine, Ambient;
    D3DVECTOR Position, Direction;
    float Range, Falloff, Attenuation0, Attenuation1, Attenuation2, Theta, Phi;
};
struct D3DGAMMARAMP {
    u16 red[256], green[256], blue[256];
};
struct D3DDISPLAYMODE {
    u32 Width, Height, RefreshRate;
    D3DFORMAT Format;
};
struct D3DSURFACE_DESC {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    u32 Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    u32 MultiSampleQuality;
    u32 Width, Height;
};
struct D3DLOCKED_RECT {
    i32 Pitch;
    void *pBits;
};
struct D3DADAPTER_IDENTIFIER9 {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    u64 DriverVersion;  // a << 48 | b << 32 | c << 16 | d for version a.b.c.d
    u32 VendorId, DeviceId, SubSysId, Revision;
};
struct D3DPRESENT_PARAMETERS {
    u32 BackBufferWidth, BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    u32 BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    u32 MultiSampleQuality;
    u32 SwapEffect;
    void *hDeviceWindow;
    i32 Windowed;
    i32 EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    u32 Flags;
    u32 FullScreen_RefreshRateInHz;
    u32 PresentationInterval;
};
// The capability fields the back ends read.
struct D3DCAPS9 {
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
    u32 MaxActiveLights;
    u32 MaxUserClipPlanes;
    u32 MaxVertexBlendMatrices;
    u32 MaxPrimitiveCount;
    u32 MaxVertexIndex;
    u32 MaxStreams;
    u32 VertexShaderVersion;
    u32 MaxVertexShaderConst;
    u32 PixelShaderVersion;
};

// Vertex declarations (shader input layout).
struct D3DVERTEXELEMENT9 {
    u16 Stream;
    u16 Offset;
    u8 Type;
    u8 Method;
    u8 Usage;
    u8 UsageIndex;
};
enum : u8 {
    D3DDECLTYPE_FLOAT1 = 0,
    D3DDECLTYPE_FLOAT2 = 1,
    D3DDECLTYPE_FLOAT3 = 2,
    D3DDECLTYPE_FLOAT4 = 3,
    D3DDECLTYPE_D3DCOLOR = 4,
    D3DDECLTYPE_UBYTE4 = 5,
    D3DDECLTYPE_SHORT2 = 6,
    D3DDECLTYPE_SHORT4 = 7,
    D3DDECLTYPE_UBYTE4N = 8,
    D3DDECLTYPE_UNUSED = 17,
};
enum : u8 {
    D3DDECLUSAGE_POSITION = 0,
    D3DDECLUSAGE_BLENDWEIGHT = 1,
    D3DDECLUSAGE_BLENDINDICES = 2,
    D3DDECLUSAGE_NORMAL = 3,
    D3DDECLUSAGE_PSIZE = 4,
    D3DDECLUSAGE_TEXCOORD = 5,
    D3DDECLUSAGE_COLOR = 10,
};
#define D3DDECL_END() {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0}

// ---------------------------------------------------------------------------------------
// Objects. Reference counted: created with one reference, freed by the last Release.

class HostGfxDeviceImpl;

class IUnknownLike {
public:
    virtual ~IUnknownLike() = default;
    u32 AddRef() { return ++refs_; }
    u32 Release() {
        u32 left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    u32 Refs() const { return refs_; }

private:
    u32 refs_ = 1;
};

class IDirect3DSurface9;
struct D3DSURFACE_DESC8;

class IDirect3DResource9 : public IUnknownLike {
public:
    // Managed-pool priority and preloading (no effect on drawing).
    u32 SetPriority(u32 priority);
    void PreLoad();
    HostGfxDeviceImpl *dev = nullptr;
    u32 priority = 0;
};

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    ~IDirect3DBaseTexture9() override;
    u32 SetLOD(u32 lod);
    u32 GetLOD();
    u32 GetLevelCount();

    // Storage: every level (and face) in memory; a GL texture made from it on use.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    D3DPOOL pool = D3DPOOL_MANAGED;
    u32 usage = 0;
    u32 width = 0, height = 0, levels = 1, faces = 1;
    u32 lod = 0;
    std::vector<std::vector<u8>> bits;  // [face * levels + level]
    std::vector<u8> dirty;              // per level/face: memory newer than GL (0 or 1)
    bool gpuNewer = false;              // render target drawn on GL since the last read-back
    u32 glName = 0;
    u32 glFbo = 0;
    // Sampling parameters last given to the GL texture (valid when glParamsSet), and the
    // device and stage they were set for.
    u32 glParams[8] = {};
    bool glParamsSet = false;
    const void *glParamsBy = nullptr;
    u32 glParamsStage = 0;
};

class IDirect3DTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(u32 level, D3DSURFACE_DESC *desc);
    HRESULT GetLevelDesc(u32 level, D3DSURFACE_DESC8 *desc);  // Direct3D 8 (HostGfx8.cpp)
    HRESULT GetSurfaceLevel(u32 level, IDirect3DSurface9 **surface);
    HRESULT LockRect(u32 level, D3DLOCKED_RECT *locked, const RECT *rect, u32 flags);
    HRESULT UnlockRect(u32 level);
    HRESULT AddDirtyRect(const RECT *rect);
};

class IDirect3DCubeTexture9 : public IDirect3DBaseTexture9 {
public:
    HRESULT GetLevelDesc(u32 level, D3DSURFACE_DESC *desc);
    HRESULT LockRect(D3DCUBEMAP_FACES face, u32 level, D3DLOCKED_RECT *locked, const RECT *rect, u32 flags);
    HRESULT UnlockRect(D3DCUBEMAP_FACES face, u32 level);
};

// A surface: one level of a texture, the back buffer, a depth buffer, a render target or a
// plain system-memory surface.
class IDirect3DSurface9 : public IDirect3DResource9 {
public:
    ~IDirect3DSurface9() override;
    HRESULT GetDesc(D3DSURFACE_DESC *desc);
    HRESULT GetDesc(D3DSURFACE_DESC8 *desc);  // the Direct3D 8 description (HostGfx8.cpp)
    HRESULT LockRect(D3DLOCKED_RECT *locked, const RECT *rect, u32 flags);
    HRESULT UnlockRect();

    enum Kind { Plain, TextureLevel, BackBuffer, DepthStencil, RenderTarget };
    Kind kind = Plain;
    D3DSURFACE_DESC desc{};
    std::vector<u8> own;                        // Plain, RenderTarget and BackBuffer bytes
    IDirect3DBaseTexture9 *texture = nullptr;  // TextureLevel: referenced
    u32 face = 0, level = 0;
    u32 glColor = 0, glDepth = 0, glFbo = 0;  // RenderTarget, BackBuffer, DepthStencil
    bool gpuNewer = false;
    std::vector<u8> &Bytes();
    u32 Pitch() const;
};

// Vertex and index buffers: bytes in memory, copied to OpenGL when drawn from.
class HostGfxBuffer : public IDirect3DResource9 {
public:
    explicit HostGfxBuffer(const char* name) : lockName(name) {}
    ~HostGfxBuffer() override;
    HRESULT Lock(u32 offset, u32 size, void **data, u32 flags);
    HRESULT Unlock();
    const char *lockName;  // as the call log and failure injection name Lock
    std::vector<u8> bytes;
    u32 usage = 0;
    D3DPOOL pool = D3DPOOL_DEFAULT;
    bool dirty = true;
    u32 dirtyFrom = 0, dirtyTo = 0;  // bytes written since the last upload (when dirty)
    u32 version = 1;                 // counts the locks: the bytes may have changed
    u32 glName = 0;
    u32 glBytes = 0;  // size of the GL buffer's storage
    void MarkDirty(u32 from, u32 to);
};

class IDirect3DVertexBuffer9 : public HostGfxBuffer {
public:
    IDirect3DVertexBuffer9() : HostGfxBuffer("VB.Lock") {}
    u32 fvf = 0;
};

class IDirect3DIndexBuffer9 : public HostGfxBuffer {
public:
    IDirect3DIndexBuffer9() : HostGfxBuffer("IB.Lock") {}
    D3DFORMAT format = D3DFMT_INDEX16;
    // Ranges of indices found inside the vertices a draw declared, for the bytes of one
    // version: a draw of the same range again need not read them again.
    struct CheckedRange {
        u32 start = 0, count = 0, minIndex = 0, vertices = 0, version = 0;
    };
    CheckedRange checked[16];
};

class IDirect3DVertexDeclaration9 : public IUnknownLike {
public:
    std::vector<D3DVERTEXELEMENT9> elements;
};

// Shaders keep their token streams; drawing with them uses their GLSL translation.
struct HostGfxShaderInfo;
class IDirect3DVertexShader9 : public IUnknownLike {
public:
    ~IDirect3DVertexShader9() override;
    std::vector<u32> tokens;
    HostGfxShaderInfo *info = nullptr;
    u32 serial = 0;
};
class IDirect3DPixelShader9 : public IUnknownLike {
public:
    ~IDirect3DPixelShader9() override;
    std::vector<u32> tokens;
    HostGfxShaderInfo *info = nullptr;
    u32 serial = 0;
};

class IDirect3DDevice9 : public IUnknownLike {
public:
    ~IDirect3DDevice9() override;
    HRESULT TestCooperativeLevel();
    HRESULT Reset(D3DPRESENT_PARAMETERS *params);
    HRESULT Present(const RECT *src, const RECT *dst, void *window, const void *dirty);
    HRESULT BeginScene();
    HRESULT EndScene();
    HRESULT Clear(u32 count, const D3DRECT *rects, u32 flags, u32 colour, float z, u32 stencil);
    HRESULT SetViewport(const D3DVIEWPORT9 *viewport);
    HRESULT GetViewport(D3DVIEWPORT9 *viewport);
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, u32 value);
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, u32 *value);
    HRESULT SetTextureStageState(u32 stage, D3DTEXTURESTAGESTATETYPE type, u32 value);
    HRESULT SetSamplerState(u32 sampler, D3DSAMPLERSTATETYPE type, u32 value);
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX *matrix);
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX *matrix);
    HRESULT SetMaterial(const D3DMATERIAL9 *material);
    HRESULT SetLight(u32 index, const D3DLIGHT9 *light);
    HRESULT LightEnable(u32 index, i32 enable);
    HRESULT SetClipPlane(u32 index, const float *plane);
    HRESULT SetTexture(u32 stage, IDirect3DBaseTexture9 *texture);
    HRESULT SetStreamSource(u32 stream, IDirect3DVertexBuffer9 *buffer, u32 offset, u32 stride);
    HRESULT SetIndices(IDirect3DIndexBuffer9 *buffer);
    HRESULT SetFVF(u32 fvf);
    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9 *elements, IDirect3DVertexDeclaration9 **decl);
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9 *decl);
    HRESULT CreateVertexShader(const u32 *tokens, IDirect3DVertexShader9 **shader);
    HRESULT CreatePixelShader(const u32 *tokens, IDirect3DPixelShader9 **shader);
    HRESULT SetVertexShader(IDirect3DVertexShader9 *shader);
    HRESULT SetPixelShader(IDirect3DPixelShader9 *shader);
    HRESULT SetVertexShaderConstantF(u32 start, const float *data, u32 count);
    HRESULT SetPixelShaderConstantF(u32 start, const float *data, u32 count);
    HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, u32 start, u32 count);
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, i32 baseVertex, u32 minIndex, u32 vertices, u32 startIndex, u32 count);
    HRESULT CreateTexture(u32 width, u32 height, u32 levels, u32 usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9 **texture, void *shared);
    HRESULT CreateCubeTexture(u32 edge, u32 levels, u32 usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9 **texture, void *shared);
    HRESULT CreateVertexBuffer(u32 length, u32 usage, u32 fvf, D3DPOOL pool, IDirect3DVertexBuffer9 **buffer, void *shared);
    HRESULT CreateIndexBuffer(u32 length, u32 usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9 **buffer,
                              void *shared);
    HRESULT CreateRenderTarget(u32 width, u32 height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms, u32 quality,
                               i32 lockable, IDirect3DSurface9 **surface, void *shared);
    HRESULT CreateDepthStencilSurface(u32 width, u32 height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                      u32 quality, i32 discard, IDirect3DSurface9 **surface, void *shared);
    HRESULT CreateOffscreenPlainSurface(u32 width, u32 height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9 **surface, void *shared);
    HRESULT GetBackBuffer(u32 swapChain, u32 index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9 **surface);
    HRESULT GetDepthStencilSurface(IDirect3DSurface9 **surface);
    HRESULT GetRenderTarget(u32 index, IDirect3DSurface9 **surface);
    HRESULT SetRenderTarget(u32 index, IDirect3DSurface9 *surface);
    HRESULT SetDepthStencilSurface(IDirect3DSurface9 *surface);
    HRESULT GetRenderTargetData(IDirect3DSurface9 *target, IDirect3DSurface9 *dest);
    HRESULT StretchRect(IDirect3DSurface9 *src, const RECT *srcRect, IDirect3DSurface9 *dst, const RECT *dstRect,
                        D3DTEXTUREFILTERTYPE filter);
    HRESULT UpdateTexture(IDirect3DBaseTexture9 *src, IDirect3DBaseTexture9 *dst);
    HRESULT GetDisplayMode(u32 swapChain, D3DDISPLAYMODE *mode);
    void SetGammaRamp(u32 swapChain, u32 flags, const D3DGAMMARAMP *ramp);
    void GetGammaRamp(u32 swapChain, D3DGAMMARAMP *ramp);
    HRESULT EvictManagedResources();
    HRESULT SetDialogBoxMode(i32 enable);
    u32 GetAvailableTextureMem();

    HostGfxDeviceImpl *impl = nullptr;
};

class IDirect3D9 : public IUnknownLike {
public:
    u32 GetAdapterCount();
    HRESULT GetAdapterIdentifier(u32 adapter, u32 flags, D3DADAPTER_IDENTIFIER9 *id);
    HRESULT GetDeviceCaps(u32 adapter, D3DDEVTYPE type, D3DCAPS9 *caps);
    u32 GetAdapterModeCount(u32 adapter, D3DFORMAT format);
    HRESULT EnumAdapterModes(u32 adapter, D3DFORMAT format, u32 mode, D3DDISPLAYMODE *out);
    HRESULT GetAdapterDisplayMode(u32 adapter, D3DDISPLAYMODE *mode);
    HRESULT CheckDeviceFormat(u32 adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, u32 usage,
                              D3DRESOURCETYPE rtype, D3DFORMAT format);
    HRESULT CheckDepthStencilMatch(u32 adapter, D3DDEVTYPE type, D3DFORMAT displayFormat, D3DFORMAT rtFormat,
                                   D3DFORMAT depthFormat);
    HRESULT CheckDeviceMultiSampleType(u32 adapter, D3DDEVTYPE type, D3DFORMAT format, i32 windowed,
                                       D3DMULTISAMPLE_TYPE ms, u32 *qualityLevels);
    HRESULT CreateDevice(u32 adapter, D3DDEVTYPE type, void *window, u32 behaviour, D3DPRESENT_PARAMETERS *params,
                         IDirect3DDevice9 **device);
};

// ---------------------------------------------------------------------------------------
// Process-wide runtime and its test controls.

// An adapter as the runtime reports it.
struct HostGfxAdapterProfile {
    D3DADAPTER_IDENTIFIER9 identifier{};
    D3DCAPS9 caps{};
    std::vector<D3DDISPLAYMODE> modes;  // listed in X8R8G8B8
    D3DDISPLAYMODE desktop{1024, 768, 60, D3DFMT_X8R8G8B8};
    u64 videoMemory = 128u << 20;
    std::vector<D3DFORMAT> textureFormats;
    std::vector<D3DFORMAT> renderTargetFormats;
    std::vector<D3DFORMAT> depthFormats;
    u32 multiSampleMask = 0;     // bit n: n samples offered (maskable)
    u32 nonMaskableLevels = 0;   // quality levels of the non-maskable type, 0 none
    bool dxDiagAnswers = true;       // the diagnostic provider reports the display memory
    bool directDrawAnswers = true;   // DirectDraw reports the local video memory
    // What the Direct3D 8 runtime reports beyond the shared capabilities: its Caps2 bits
    // (0x80000 renders in a window) and VertexProcessingCaps (0x80 no UBYTE4 elements).
    u32 d3d8Caps2 = 0x80000;
    u32 d3d8VertexProcessingCaps = 0;
};

// The default adapter: shader model 2 hardware that the software rasteriser can draw.
HostGfxAdapterProfile HostGfxDefaultProfile();

// Direct3DCreate9: null when the runtime is switched off.
IDirect3D9 *Direct3DCreate9(u32 sdkVersion);

void HostGfxSetAdapters(const std::vector<HostGfxAdapterProfile> &adapters);
void HostGfxSetAvailable(bool available);
// Forget adapters, injections, the log and switches (tests).
void HostGfxResetForTests();

// Call log: one line per runtime call ("SetRenderState(27, 1)"), when switched on.
void HostGfxLogEnable(bool on);
const std::vector<std::string> &HostGfxLog();
void HostGfxLogClear();

// Failure injection: the next `count` calls of the named method fail with `hr`
// (after `skip` successful calls).
void HostGfxInjectFailure(const char *method, HRESULT hr, u32 count = 1, u32 skip = 0);
// The device is lost: Present and TestCooperativeLevel report loss until Reset succeeds.
void HostGfxInjectDeviceLost(IDirect3DDevice9 *device);

// The display memory of the first display device as the diagnostic provider words it
// ("128 MB"); false when the provider cannot be asked.
bool HostGfxDxDiagDisplayMemory(char *text, u32 size);
// DirectDraw's total local video memory in bytes; false when DirectDraw is missing.
bool HostGfxDirectDrawVideoMemory(u32 *bytes);

// Whether drawing reaches OpenGL (false when no EGL context could be made).
bool HostGfxHasGl();
