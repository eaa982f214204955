// The Direct3D 9 runtime binding: loading and reference counting, the adapter table with
// each adapter's capability and driver-compatibility flags, the EnumAdapter and EnumMode
// answers and the check of calls that must not fail.
#pragma once
#include "Base/Rtl/Types.h"
#include "Gr/GrDdi.h"
#include "Host/Gfx/HostGfx.h"

enum : u32 { DX9_CHIP_NAME_CHARS = 32 };

struct Dx9Adapter {
    u32 ordinal;
    u32 compat;
    u32 deviceType;
    u32 caps;
    u32 deviceId;
    u32 vendorId;
    u32 clipPlanes;
    u32 vsConstants;
    u32 vsConstantsReserved;
    u32 nonMaskable;
    const u32* qualityTable;  // five quality levels by anti-aliasing level, null when none
    u32 classValueA;
    u32 classValueB;
    u32 pixelShaderVersion;
    u32 textureStages;
    wchar chipName[DX9_CHIP_NAME_CHARS + 1];
    u32 vertexShaderVersion;
    u32 videoMemory;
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
