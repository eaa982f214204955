// The Direct3D 8 runtime binding, the adapter table and the driver compatibility table. The
// chip, class and system tables are those of the Direct3D 9 binding; the driver rules and
// the capability bits are this runtime's own.
#include "Dx8/DxBind.h"

#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Dx9/Dx9Bind.h"
#include "Exe/OsWrap.h"

namespace {

const char kBindFile[] = "DxBind.cpp";

// ---- the driver table ----

constexpr u64 kAny = ~0ull;
constexpr u64 V(u32 a, u32 b, u32 c, u32 d) { return Dx9DriverVersion(a, b, c, d); }

const Dx9RuleRow kRules[] = {
    {3, 8, 0, 0, kAny, 0x4000},
    {3, 9, 0, 0, kAny, 0x4000},
    {6, 38, 0, 0, kAny, 0x20},
    {6, 0, 0, 0, V(6, 0, 0, 0), 0x2000},
    {6, 0, 0, V(4, 13, 1, 1240), V(4, 13, 1, 1241), 0x100},
    {6, 0, 0, V(5, 13, 1, 1240), V(5, 13, 1, 1241), 0x100},
    {6, 0, 0, 0, V(6, 13, 10, 4072), 0x400000},
    {6, 41, 0, 0, kAny, 0x100000},
    {6, 42, 0, 0, kAny, 0x100000},
    {6, 43, 0, 0, kAny, 0x100000},
    {6, 43, 0, 0, kAny, 0x400},
    {6, 41, 0, 0, kAny, 0x1},
    {6, 42, 0, 0, kAny, 0x1},
    {6, 43, 0, 0, kAny, 0x1},
    {6, 44, 0, 0, kAny, 0x1},
    {6, 0, 0, 0, kAny, 0x800000},
    {3, 13, 0, 0, kAny, 0x10},
    {3, 14, 0, 0, kAny, 0x10},
    {3, 15, 0, 0, kAny, 0x10},
    {6, 46, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, 46, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {6, 47, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, 47, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {6, 48, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x8},
    {6, 48, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x8},
    {4, 0, 0, 0, kAny, 0x80},
    {6, 0, 2, 0, kAny, 0x2},
    {6, 0, 3, 0, kAny, 0x2},
    {3, 13, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40},
    {3, 13, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40},
    {3, 10, 0, V(4, 14, 10, 6094), V(4, 14, 10, 6497), 0x40},
    {3, 10, 0, V(6, 14, 10, 6094), V(6, 14, 10, 6497), 0x40},
    {4, 27, 0, 0, kAny, 0x1000},
    {6, 39, 0, 0, kAny, 0x1000},
    {6, 40, 0, 0, kAny, 0x1000},
    {6, 0, 0, V(4, 14, 10, 5664), V(4, 14, 10, 5673), 0x200},
    {6, 0, 0, V(6, 14, 10, 5664), V(6, 14, 10, 5673), 0x200},
    {3, 16, 0, 0, kAny, 0x10000},
    {3, 17, 0, 0, kAny, 0x10000},
    {3, 18, 0, 0, kAny, 0x10000},
    {3, 19, 0, 0, kAny, 0x10000},
    {4, 30, 0, 0, kAny, 0x2000040},
    {4, 31, 0, 0, kAny, 0x2000040},
    {4, 32, 0, 0, kAny, 0x2000040},
    {4, 26, 0, 0, kAny, 0x4000000},
    {4, 27, 0, 0, kAny, 0x4000000},
    {4, 28, 0, 0, kAny, 0x4000000},
    {4, 29, 0, 0, kAny, 0x4000000},
    {4, 30, 0, 0, kAny, 0x8000000},
    {4, 31, 0, 0, kAny, 0x8000000},
    {4, 32, 0, 0, kAny, 0x8000000},
    {3, 0, 1, V(4, 14, 1, 512), kAny, 0x8800},
    {3, 0, 2, V(4, 14, 1, 512), kAny, 0x8800},
    {3, 0, 3, V(4, 14, 1, 512), kAny, 0x8800},
    {3, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 9138), 0x200000},
    {3, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6476), 0x200000},
    {6, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 6176), 0x200000},
    {6, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6177), 0x200000},
};
static_assert(sizeof kRules / sizeof kRules[0] == 58, "the driver table has 58 rows");

// ---- binding state ----

struct Binding {
    IDirect3D8* d3d = nullptr;
    bool loaded = false;  // stands for the module handle
    u32 users = 0;
    DxAdapter* adapters = nullptr;
    u32 adapterCount = 0;
    bool videoMemoryKnown = false;
    u32 videoMemory = 0;
};

Binding s_binding;

// Every device made was destroyed before the process ends.
struct ExitCheck {
    ~ExitCheck() {
        if (s_binding.users) EdAssertFail("", "DxEnum", __LINE__);
        free(s_binding.adapters);
        s_binding.adapters = nullptr;
        if (s_binding.d3d) s_binding.d3d->Release();
        s_binding.d3d = nullptr;
    }
} s_exitCheck;

// The diagnostic provider's display memory (its leading number, base from its prefix, in
// MB), else DirectDraw's local video memory, else 0. Four gigabytes and more do not fit the
// 32-bit figure: they count as 4095 MB.
u32 AskVideoMemory() {
    char text[64];
    u32 mb = 0;
    if (HostGfxDxDiagDisplayMemory(text, sizeof text)) mb = StrToUIntA(text, nullptr, 0);
    if (mb) return (mb < 4096 ? mb : 4095) << 20;
    u32 bytes = 0;
    return HostGfxDirectDrawVideoMemory(&bytes) ? bytes : 0;
}

// Made at the first adapter, from its compatibility flags, and reused for every later one.
u32 VideoMemory(u32 compat) {
    if (!s_binding.videoMemoryKnown) {
        s_binding.videoMemoryKnown = true;
        s_binding.videoMemory = compat & 0x4000000 ? 16u << 20 : compat & 0x8000000 ? 64u << 20 : AskVideoMemory();
    }
    return s_binding.videoMemory;
}

void Compatibility(IDirect3D8* d3d, DxAdapter* a) {
    a->classValueA = a->classValueB = 1;
    D3DADAPTER_IDENTIFIER8 id;
    HRESULT hr = d3d->GetAdapterIdentifier(a->ordinal, D3DENUM_NO_WHQL_LEVEL, &id);
    if (FAILED(hr)) DxCheckResult(hr, kBindFile, __LINE__);
    a->vendorId = id.VendorId;
    a->deviceId = id.DeviceId;
    Dx9Chip chip = Dx9ChipLookup(id.VendorId, id.DeviceId);
    a->compat = DxRuleFlags(chip.family, chip.cls, Dx9OsCode(Dx9GetVersionWord()), id.DriverVersion);
    Dx9ClassValues(chip.cls, &a->classValueA, &a->classValueB);
    if (const char* name = Dx9FamilyName(chip.family))
        for (u32 i = 0; name[i] && i < DX_CHIP_NAME_CHARS; i++) a->chipName[i] = (wchar)name[i];
}

u32 Caps(IDirect3D8* d3d, const D3DCAPS8& c, DxAdapter* a) {
    u32 caps = 0x40;
    if (c.DevCaps & D3DDEVCAPS_HWRASTERIZATION) caps |= 0x80;
    if (c.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) caps |= 0x100;
    if ((c.Caps2 & D3DCAPS2_CANRENDERWINDOWED) && !(a->compat & 0x20000)) caps |= 0x2000000;
    if (c.Caps2 & D3DCAPS2_FULLSCREENGAMMA) caps |= 0x20;
    caps |= Dx9TextureCapBits(c.TextureCaps, c.TextureFilterCaps, c.CubeTextureFilterCaps, c.MaxAnisotropy,
                              a->compat & 0x10);
    if (c.PixelShaderVersion >= D3DPS_VERSION(1, 1)) caps |= 0x8000;
    if (c.VertexShaderVersion >= D3DVS_VERSION(1, 1)) caps |= 0x800000;
    if (!(c.VertexProcessingCaps & D3DVTXPCAPS_NO_VSDT_UBYTE4)) caps |= 0x1000000;
    if (a->compat & 0x2000000) {
        if (!(a->compat & 0x40)) EdAssertFail("", "DxCompat", __LINE__);
        caps |= 0x800100;
    }
    if ((caps & 0x800000) && !(caps & 0x8000)) caps &= ~0x800000u;
    if (a->compat & 0x800) caps &= ~0x8000u;
    if (a->compat & 0x8000) caps &= ~0x800000u;
    a->vsConstants = 0;
    if (caps & 0x800000) {
        caps |= 0x400000;
        a->vsConstants = 128;
    }
    caps |= 0x200;
    if (!(a->compat & 0x200)) {
        static const u32 kSamples[4] = {2, 3, 4, 8};
        for (u32 i = 0; i < 4; i++)
            if (d3d->CheckDeviceMultiSampleType(a->ordinal, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                                (D3DMULTISAMPLE_TYPE)kSamples[i]) == D3D_OK)
                caps |= 0x400u << i;
    }
    return caps;
}

void BuildAdapters(IDirect3D8* d3d) {
    free(s_binding.adapters);
    s_binding.adapters = nullptr;
    s_binding.adapterCount = 0;
    u32 count = d3d->GetAdapterCount();
    s_binding.adapters = (DxAdapter*)calloc(count ? count : 1, sizeof(DxAdapter));
    for (u32 ordinal = 0; ordinal < count; ordinal++) {
        D3DCAPS8 c;
        if (d3d->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &c) != D3D_OK) continue;
        if (!(c.DevCaps & D3DDEVCAPS_HWRASTERIZATION)) continue;
        DxAdapter* a = &s_binding.adapters[s_binding.adapterCount++];
        memset(a, 0, sizeof *a);
        a->ordinal = ordinal;
        a->deviceType = D3DDEVTYPE_HAL;
        a->clipPlanes = c.MaxUserClipPlanes;
        a->pixelShaderVersion = c.PixelShaderVersion;
        a->textureStages = c.MaxTextureBlendStages < c.MaxSimultaneousTextures ? c.MaxTextureBlendStages
                                                                               : c.MaxSimultaneousTextures;
        Compatibility(d3d, a);
        if (a->clipPlanes == 0) a->compat |= 0x1;
        a->videoMemory = VideoMemory(a->compat);
        a->caps = Caps(d3d, c, a);
    }
    if (s_binding.adapterCount) s_binding.adapters = (DxAdapter*)realloc(s_binding.adapters, s_binding.adapterCount * sizeof(DxAdapter));
}

bool Load() {
    if (s_binding.d3d) return true;
    s_binding.loaded = true;
    s_binding.d3d = Direct3DCreate8(D3D8_SDK_VERSION);
    if (!s_binding.d3d) {
        s_binding.loaded = false;
        return false;
    }
    BuildAdapters(s_binding.d3d);
    return true;
}

void Unload() {
    free(s_binding.adapters);
    s_binding.adapters = nullptr;
    s_binding.adapterCount = 0;
    if (s_binding.d3d) s_binding.d3d->Release();
    s_binding.d3d = nullptr;
    s_binding.loaded = false;
}

}  // namespace

u32 DxRuleFlags(u32 family, u32 cls, u32 osCode, u64 driverVersion) {
    return Dx9MatchRules(kRules, sizeof kRules / sizeof kRules[0], family, cls, osCode, driverVersion);
}

u32 DxAcquire() {
    s_binding.users++;
    return Load() ? 1 : 0;
}

void DxRelease() {
    if (s_binding.users == 0) EdAssertFail("", "DxBind", __LINE__);
    if (--s_binding.users == 0) Unload();
}

IDirect3D8* DxGet() { return Load() ? s_binding.d3d : nullptr; }

void DxCheckResult(HRESULT hr, const char* file, u32 line) { Dx9CheckResult(hr, file, (int)line); }

u32 DxGetAdapterCount() { return s_binding.d3d ? s_binding.adapterCount : 0; }

u32 DxGetAdapter(u32 index, DxAdapter* out) {
    if (!s_binding.d3d || index >= s_binding.adapterCount) return 0;
    *out = s_binding.adapters[index];
    return 1;
}

u32 DxEnumAdapter(const DdiEnumAdapter* rec) {
    IDirect3D8* d3d = DxGet();
    if (!d3d) return DDI_ERR_NO_RUNTIME;
    if (rec->adapter >= s_binding.adapterCount) return DDI_ERR_NO_DEVICE;
    const DxAdapter& a = s_binding.adapters[rec->adapter];
    D3DADAPTER_IDENTIFIER8 id;
    HRESULT hr = d3d->GetAdapterIdentifier(a.ordinal, D3DENUM_NO_WHQL_LEVEL, &id);
    if (FAILED(hr)) DxCheckResult(hr, kBindFile, __LINE__);
    if (rec->name && rec->nameChars) OsStrToWide(rec->name, id.Description, rec->nameChars);
    if (rec->flags) *rec->flags = a.caps;
    if (rec->videoMemory) *rec->videoMemory = a.videoMemory;
    return DDI_OK;
}

u32 DxEnumMode(const DdiEnumMode* rec) {
    IDirect3D8* d3d = DxGet();
    if (!d3d) return DDI_ERR_NO_RUNTIME;
    if (rec->adapter >= s_binding.adapterCount) return DDI_ERR_NO_DEVICE;
    const DxAdapter& a = s_binding.adapters[rec->adapter];
    if (rec->mode >= d3d->GetAdapterModeCount(a.ordinal)) return DDI_ERR_MODE_RANGE;
    D3DDISPLAYMODE m;
    HRESULT hr = d3d->EnumAdapterModes(a.ordinal, rec->mode, &m);
    if (FAILED(hr)) DxCheckResult(hr, kBindFile, __LINE__);
    *rec->width = m.Width;
    *rec->height = m.Height;
    *rec->bitsPerPixel = Dx9ModeBits(m.Format);
    *rec->refreshRate = m.RefreshRate;
    return DDI_OK;
}

void DxBindResetForTests() {
    Unload();
    s_binding.users = 0;
    s_binding.videoMemoryKnown = false;
    s_binding.videoMemory = 0;
}

u32 DxBindRefCount() { return s_binding.users; }
