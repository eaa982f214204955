// The Direct3D 8 runtime binding, the adapter table and the driver compatibility table. The
// binding's steps, the adapter table's build, the video-memory estimate and the chip, class
// and system tables are those of the Direct3D 9 binding; the driver rules and the capability
// bits are this runtime's own.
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

// Each row pairs a family, class, system code and driver version range with the flags it grants;
// kAny, the largest u64, leaves a range without an upper limit. The flags are acted on elsewhere,
// many of them in Caps, so a changed row changes the reported capabilities. Each row that grants
// 0x2000000 also grants 0x40 in the same value (0x2000040), because Caps stops with an assertion
// when it finds the first without the second.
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
// Adding or dropping a row breaks the build until this count is changed too, so a row lost in an
// edit cannot pass unnoticed.
static_assert(sizeof kRules / sizeof kRules[0] == 58, "the driver table has 58 rows");

// ---- binding state ----

Dx9Binding<IDirect3D8, DxAdapter> s_binding;

// Every device made was destroyed before the process ends.
struct ExitCheck {
    // s_exitCheck is defined after s_binding, so it is destroyed first and still finds the binding
    // whole. A user count of zero does not prove the runtime is unloaded, since DxGet can load it
    // without adding a user; hence the unload here.
    ~ExitCheck() {
        if (s_binding.users) EdAssertFail("", "DxEnum", __LINE__);
        Dx9BindUnload(s_binding);
    }
} s_exitCheck;

// Direct3D 8 works out the driver's WHQL level, which can be slow, unless this flag is given;
// Direct3D 9 turned the default round. The last two values equal the flags kRules gives family 4,
// classes 26 to 29 and 30 to 32.
const Dx9BindRules kBindRules = {D3DENUM_NO_WHQL_LEVEL, DxRuleFlags, 1, 0, 0x4000000, 0x8000000};

// Reads a->compat and a->ordinal, which must be filled in beforehand, and writes only caps and
// vsConstants. The order matters: reported abilities come first, then the forced ones, then the
// removals, and last the bits derived from what is left.
void Caps(const D3DCAPS8& c, DxAdapter* a) {
    u32 caps = 0x40;
    if (c.DevCaps & D3DDEVCAPS_HWRASTERIZATION) caps |= 0x80;
    if (c.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) caps |= 0x100;
    if ((c.Caps2 & D3DCAPS2_CANRENDERWINDOWED) && !(a->compat & 0x20000)) caps |= 0x2000000;
    if (c.Caps2 & D3DCAPS2_FULLSCREENGAMMA) caps |= 0x20;
    caps |= Dx9TextureCapBits(c.TextureCaps, c.TextureFilterCaps, c.CubeTextureFilterCaps, c.MaxAnisotropy,
                              a->compat & 0x10);
    if (c.PixelShaderVersion >= D3DPS_VERSION(1, 1)) caps |= 0x8000;
    if (c.VertexShaderVersion >= D3DVS_VERSION(1, 1)) caps |= 0x800000;
    // This device bit is a negative one: set means that UBYTE4 vertex data is not supported, so
    // the capability is granted when it is clear.
    if (!(c.VertexProcessingCaps & D3DVTXPCAPS_NO_VSDT_UBYTE4)) caps |= 0x1000000;
    // Grants 0x800000 and 0x100 whatever the device reported. It has to come before the tests
    // below, which may take 0x800000 away again.
    if (a->compat & 0x2000000) {
        if (!(a->compat & 0x40)) EdAssertFail("", "DxCompat", __LINE__);
        caps |= 0x800100;
    }
    // 0x800000 is kept only together with 0x8000. This runs before the driver flags remove either
    // bit, so flag 0x800 alone takes away 0x8000 and leaves 0x800000; the family 3 rows with
    // 0x8800 take away both.
    if ((caps & 0x800000) && !(caps & 0x8000)) caps &= ~0x800000u;
    if (a->compat & 0x800) caps &= ~0x8000u;
    if (a->compat & 0x8000) caps &= ~0x800000u;
    a->vsConstants = 0;
    // Looks at 0x800000 after all removals, so an adapter that lost it reports 0 constants and no
    // 0x400000.
    if (caps & 0x800000) {
        caps |= 0x400000;
        a->vsConstants = 128;
    }
    caps |= 0x200;
    // Full-screen support is asked for 2, 3, 4 and 8 samples, giving bits 0x400, 0x800, 0x1000 and
    // 0x2000; 4 samples is i = 2, so 0x400 << 2 = 0x1000. Flag 0x200 skips the queries and leaves
    // all four bits clear.
    if (!(a->compat & 0x200)) {
        static const u32 kSamples[4] = {2, 3, 4, 8};
        for (u32 i = 0; i < 4; i++)
            if (s_binding.d3d->CheckDeviceMultiSampleType(a->ordinal, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                                          (D3DMULTISAMPLE_TYPE)kSamples[i]) == D3D_OK)
                caps |= 0x400u << i;
    }
    a->caps = caps;
}

// The first function makes the runtime object, the second builds the adapter table through Caps.
// Caps calls s_binding.d3d, so the object must be in the binding before the second one runs.
bool Load() {
    return Dx9BindLoad(
        s_binding, [] { return Direct3DCreate8(D3D8_SDK_VERSION); },
        [] { Dx9BindBuildAdapters<D3DCAPS8>(s_binding, kBindRules, kBindFile, Caps); });
}

}  // namespace

u32 DxRuleFlags(u32 family, u32 cls, u32 osCode, u64 driverVersion) {
    return Dx9MatchRules(kRules, sizeof kRules / sizeof kRules[0], family, cls, osCode, driverVersion);
}

u32 DxAcquire() { return Dx9BindAcquire(s_binding, Load); }

void DxRelease() { Dx9BindRelease(s_binding, "DxBind"); }

IDirect3D8* DxGet() { return Load() ? s_binding.d3d : nullptr; }

void DxCheckResult(HRESULT hr, const char* file, u32 line) { Dx9CheckResult(hr, file, (int)line); }

// Does not load the runtime, unlike DxGet: the answer is 0 until something else has loaded it.
u32 DxGetAdapterCount() { return s_binding.d3d ? s_binding.adapterCount : 0; }

u32 DxGetAdapter(u32 index, DxAdapter* out) { return Dx9BindGetAdapter(s_binding, index, out); }

u32 DxEnumAdapter(const DdiEnumAdapter* rec) {
    return Dx9BindEnumAdapter(DxGet(), s_binding, kBindRules, rec, kBindFile);
}

// Direct3D 8 numbers all modes of an adapter in one list, while Direct3D 9 wants a format for the
// count and for each mode. The two functions passed here keep that difference out of the shared
// enumeration.
u32 DxEnumMode(const DdiEnumMode* rec) {
    IDirect3D8* d3d = DxGet();
    return Dx9BindEnumMode(
        d3d, s_binding, rec, [d3d](u32 ordinal) { return d3d->GetAdapterModeCount(ordinal); },
        [d3d](u32 ordinal, u32 mode, D3DDISPLAYMODE* m) { return d3d->EnumAdapterModes(ordinal, mode, m); }, kBindFile);
}

void DxBindResetForTests() { Dx9BindReset(s_binding); }

u32 DxBindRefCount() { return s_binding.users; }
