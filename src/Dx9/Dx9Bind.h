// The Direct3D 9 runtime binding: loading and reference counting, the adapter table with
// each adapter's capability and driver-compatibility flags, the EnumAdapter and EnumMode
// answers and the check of calls that must not fail.
#pragma once
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Types.h"
#include "Gr/GrDdi.h"
#include "Host/Gfx/HostGfx.h"

enum : u32 { DX9_CHIP_NAME_CHARS = 32 };

// What the adapter tables of both runtimes record of an adapter.
struct Dx9AdapterRecord {
    u32 ordinal;
    u32 compat;
    u32 deviceType;
    u32 caps;
    u32 deviceId;
    u32 vendorId;
    u32 clipPlanes;
    u32 vsConstants;  // the vertex-shader constant budget, 0 without vertex shaders
    u32 classValueA;
    u32 classValueB;
    u32 pixelShaderVersion;
    u32 textureStages;
    wchar chipName[DX9_CHIP_NAME_CHARS + 1];
    u32 videoMemory;
};

// The Direct3D 9 adapter record adds the reserved constants, the non-maskable multisampling
// and the vertex shader version.
struct Dx9Adapter : Dx9AdapterRecord {
    u32 vsConstantsReserved;
    u32 nonMaskable;
    const u32* qualityTable;  // five quality levels by anti-aliasing level, null when none
    u32 vertexShaderVersion;
};

// 1 when the runtime is available (loading it when needed); counts a reference either way.
u32 Dx9Acquire();
void Dx9Release();
// The runtime object, loaded on demand without a reference; null when it cannot be loaded.
IDirect3D9* Dx9Get();
// The fatal assertion of a failed call that must not fail.
[[noreturn]] void Dx9CheckResult(HRESULT hr, const char* file, int line);
#define DX9_CHECK(expr)                                                 \
    do {                                                                \
        HRESULT dx9Hr_ = (expr);                                        \
        if (FAILED(dx9Hr_)) Dx9CheckResult(dx9Hr_, __FILE_NAME__, __LINE__); \
    } while (0)
u32 Dx9GetAdapter(u32 index, Dx9Adapter* out);
u32 Dx9GetAdapterCount();

// The EnumAdapter and EnumMode records.
u32 Dx9EnumAdapter(const DdiEnumAdapter* record);
u32 Dx9EnumMode(const DdiEnumMode* record);

// Compatibility tables: the chip family and class of a device, the code of an operating
// system's version word and the flags of the rules that match.
struct Dx9Chip {
    u32 family;
    u32 cls;
};
Dx9Chip Dx9ChipLookup(u32 vendorId, u32 deviceId);
u32 Dx9OsCode(u32 versionWord);
u32 Dx9RuleFlags(u32 family, u32 cls, u32 osCode, u64 driverVersion);
void Dx9ClassValues(u32 cls, u32* a, u32* b);
const char* Dx9FamilyName(u32 family);
// A row of a driver table: family, class and system code (0 matches any) and the driver
// versions first <= version < end; and the flags of every row that matches.
struct Dx9RuleRow {
    u8 family, cls, os;
    u64 first, end;
    u32 flags;
};
u32 Dx9MatchRules(const Dx9RuleRow* rows, u32 count, u32 family, u32 cls, u32 osCode, u64 driverVersion);
// Capability bits both runtimes derive alike: cube mip filtering 0x1, anisotropy 0x2/0x4/0x8
// (unless noAnisotropy), linear mip filtering 0x10, textures of any size 0x4000.
u32 Dx9TextureCapBits(u32 textureCaps, u32 filterCaps, u32 cubeFilterCaps, u32 maxAnisotropy, bool noAnisotropy);
// Bits per pixel that EnumMode reports for a display format: 24 for the 32-bit ones, else 16.
u32 Dx9ModeBits(u32 format);
constexpr u64 Dx9DriverVersion(u32 a, u32 b, u32 c, u32 d) {
    return (u64)a << 48 | (u64)b << 32 | (u64)c << 16 | d;
}

// The operating-system version word (low byte major, next byte minor; negative on
// Windows 9x). Tests set it; otherwise it comes from the system.
u32 Dx9GetVersionWord();
void Dx9SetVersionWordForTests(u32 word);
// Tests: unload and forget the video-memory figure and the reference count.
void Dx9BindResetForTests();
u32 Dx9BindRefCount();

// ---- pieces shared with the Direct3D 8 binding ----

// A runtime binding: the runtime object, whether its module is loaded, the users, the adapter
// table and the video-memory estimate (made once per process, kept through later loads).
template <class Runtime, class Adapter>
struct Dx9Binding {
    Runtime* d3d = nullptr;
    bool loaded = false;  // stands for the module handle
    u32 users = 0;
    Adapter* adapters = nullptr;
    u32 adapterCount = 0;
    bool videoMemoryKnown = false;
    u32 videoMemory = 0;
};

// What sets the two runtimes' adapter tables apart.
struct Dx9BindRules {
    u32 identifierFlags;  // of GetAdapterIdentifier
    u32 (*ruleFlags)(u32 family, u32 cls, u32 osCode, u64 driverVersion);
    u32 classValue;          // classValueA and classValueB of a class without a row
    u32 compatAlways;        // compat bits of every adapter
    u32 memory16, memory64;  // compat bits that take the video memory as 16 or 64 MB
};

// The video memory the system reports: the diagnostic provider's display memory (its leading
// number in MB, the base taken from its prefix; 4096 MB and more, which do not fit the 32-bit
// figure, count as 4095 MB), else DirectDraw's local video memory, else 0.
u32 Dx9AskVideoMemory();
// Writes an EnumAdapter record's answers: the description (8-bit) as wide text, the caps and
// the video memory, each where the record asks for it.
void Dx9AnswerEnumAdapter(const DdiEnumAdapter* rec, const char* description, u32 caps, u32 videoMemory);

// The estimate, made at the first adapter from its compatibility flags and reused for every
// later one.
template <class Binding>
u32 Dx9BindVideoMemory(Binding& b, const Dx9BindRules& rules, u32 compat) {
    if (!b.videoMemoryKnown) {
        b.videoMemoryKnown = true;
        b.videoMemory = compat & rules.memory16 ? 16u << 20 : compat & rules.memory64 ? 64u << 20 : Dx9AskVideoMemory();
    }
    return b.videoMemory;
}

// An adapter's identity and compatibility: vendor and device, the compat flags of the driver
// rules for its chip, system and driver version, the class values and the chip family's name.
// A failed identifier read is fatal in file.
template <class Runtime, class Adapter>
void Dx9BindIdentify(Runtime* d3d, Adapter* a, const Dx9BindRules& rules, const char* file) {
    a->classValueA = a->classValueB = rules.classValue;
    D3DADAPTER_IDENTIFIER9 id;
    HRESULT hr = d3d->GetAdapterIdentifier(a->ordinal, rules.identifierFlags, &id);
    if (FAILED(hr)) Dx9CheckResult(hr, file, __LINE__);
    a->vendorId = id.VendorId;
    a->deviceId = id.DeviceId;
    Dx9Chip chip = Dx9ChipLookup(id.VendorId, id.DeviceId);
    u32 os = Dx9OsCode(Dx9GetVersionWord());
    a->compat = rules.ruleFlags(chip.family, chip.cls, os, id.DriverVersion) | rules.compatAlways;
    Dx9ClassValues(chip.cls, &a->classValueA, &a->classValueB);
    const u32 chars = sizeof a->chipName / sizeof a->chipName[0] - 1;
    if (const char* name = Dx9FamilyName(chip.family))
        for (u32 i = 0; name[i] && i < chars; i++) a->chipName[i] = (wchar)name[i];
}

// The adapter table, built at every load: a zeroed record for each adapter whose HAL device
// rasterises in hardware, with its ordinal, device type, clip planes, pixel shader version,
// texture stages, identity, compatibility (0x1 too without clip planes) and video memory;
// then caps(device caps, record) adds the runtime's own capability flags.
template <class Caps, class Runtime, class Adapter, class CapsFill>
void Dx9BindBuildAdapters(Dx9Binding<Runtime, Adapter>& b, const Dx9BindRules& rules, const char* file, CapsFill caps) {
    free(b.adapters);
    b.adapters = nullptr;
    b.adapterCount = 0;
    u32 count = b.d3d->GetAdapterCount();
    b.adapters = (Adapter*)calloc(count ? count : 1, sizeof(Adapter));
    for (u32 ordinal = 0; ordinal < count; ordinal++) {
        Caps c;
        if (b.d3d->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &c) != D3D_OK) continue;
        if (!(c.DevCaps & D3DDEVCAPS_HWRASTERIZATION)) continue;
        Adapter* a = &b.adapters[b.adapterCount++];
        memset((void*)a, 0, sizeof *a);
        a->ordinal = ordinal;
        a->deviceType = D3DDEVTYPE_HAL;
        a->clipPlanes = c.MaxUserClipPlanes;
        a->pixelShaderVersion = c.PixelShaderVersion;
        a->textureStages =
            c.MaxTextureBlendStages < c.MaxSimultaneousTextures ? c.MaxTextureBlendStages : c.MaxSimultaneousTextures;
        Dx9BindIdentify(b.d3d, a, rules, file);
        if (a->clipPlanes == 0) a->compat |= 0x1;
        a->videoMemory = Dx9BindVideoMemory(b, rules, a->compat);
        caps(c, a);
    }
    if (b.adapterCount) b.adapters = (Adapter*)realloc((void*)b.adapters, b.adapterCount * sizeof(Adapter));
}

template <class Runtime, class Adapter>
void Dx9BindUnload(Dx9Binding<Runtime, Adapter>& b) {
    free(b.adapters);
    b.adapters = nullptr;
    b.adapterCount = 0;
    if (b.d3d) b.d3d->Release();
    b.d3d = nullptr;
    b.loaded = false;
}

// Binds the runtime when it is not bound: create() makes the runtime object (null: no
// runtime, the binding stays unbound), build() the adapter table.
template <class Runtime, class Adapter, class Create, class Build>
bool Dx9BindLoad(Dx9Binding<Runtime, Adapter>& b, Create create, Build build) {
    if (b.d3d) return true;
    b.loaded = true;
    b.d3d = create();
    if (!b.d3d) {
        b.loaded = false;
        return false;
    }
    build();
    return true;
}

// A user more, the runtime bound by load(): 1 when it is available.
template <class Binding, class Load>
u32 Dx9BindAcquire(Binding& b, Load load) {
    b.users++;
    return load() ? 1 : 0;
}
// A user less; the last one unbinds. A release without a user is fatal in src.
template <class Binding>
void Dx9BindRelease(Binding& b, const char* src) {
    if (b.users == 0) EdAssertFail("", src, __LINE__);
    if (--b.users == 0) Dx9BindUnload(b);
}

template <class Runtime, class Adapter>
u32 Dx9BindGetAdapter(const Dx9Binding<Runtime, Adapter>& b, u32 index, Adapter* out) {
    if (!b.d3d || index >= b.adapterCount) return 0;
    *out = b.adapters[index];
    return 1;
}

// The EnumAdapter record on the runtime d3d (null: none): 5 without a runtime, 4 for an index
// beyond the table, else the adapter's answers (a failed identifier read is fatal in file).
template <class Runtime, class Adapter>
u32 Dx9BindEnumAdapter(Runtime* d3d, const Dx9Binding<Runtime, Adapter>& b, const Dx9BindRules& rules,
                       const DdiEnumAdapter* rec, const char* file) {
    if (!d3d) return DDI_ERR_NO_RUNTIME;
    if (rec->adapter >= b.adapterCount) return DDI_ERR_NO_DEVICE;
    const Adapter& a = b.adapters[rec->adapter];
    D3DADAPTER_IDENTIFIER9 id;
    HRESULT hr = d3d->GetAdapterIdentifier(a.ordinal, rules.identifierFlags, &id);
    if (FAILED(hr)) Dx9CheckResult(hr, file, __LINE__);
    Dx9AnswerEnumAdapter(rec, id.Description, a.caps, a.videoMemory);
    return DDI_OK;
}

// The EnumMode record: 5 without a runtime, 4 for an adapter beyond the table, 6 for a mode
// index not below modeCount(ordinal); else the mode from enumerate(ordinal, mode, &display
// mode), a failure of which is fatal in file.
template <class Runtime, class Adapter, class ModeCount, class Enumerate>
u32 Dx9BindEnumMode(Runtime* d3d, const Dx9Binding<Runtime, Adapter>& b, const DdiEnumMode* rec, ModeCount modeCount,
                    Enumerate enumerate, const char* file) {
    if (!d3d) return DDI_ERR_NO_RUNTIME;
    if (rec->adapter >= b.adapterCount) return DDI_ERR_NO_DEVICE;
    u32 ordinal = b.adapters[rec->adapter].ordinal;
    if (rec->mode >= modeCount(ordinal)) return DDI_ERR_MODE_RANGE;
    D3DDISPLAYMODE m;
    HRESULT hr = enumerate(ordinal, rec->mode, &m);
    if (FAILED(hr)) Dx9CheckResult(hr, file, __LINE__);
    *rec->width = m.Width;
    *rec->height = m.Height;
    *rec->bitsPerPixel = Dx9ModeBits(m.Format);
    *rec->refreshRate = m.RefreshRate;
    return DDI_OK;
}

// Tests: unbound, no user, no estimate.
template <class Binding>
void Dx9BindReset(Binding& b) {
    Dx9BindUnload(b);
    b.users = 0;
    b.videoMemoryKnown = false;
    b.videoMemory = 0;
}
