// The Direct3D 9 runtime binding, the adapter table and the compatibility tables.
#include "Dx9/Dx9Bind.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Exe/OsSysInfo.h"
#include "Exe/OsWrap.h"

namespace {

// Classifies display adapters and keeps the resulting table beside one Direct3D 9 object that is
// created on demand. Vendor and device ids select a chip family and class; these, the system code
// and the driver version select compat flags from a rule table, and the flags then correct the
// capabilities the driver reports. The object, the table and the user count live in s_binding,
// which the binding functions share. Functions that go through Load create object and table when
// needed, while the count and record queries only read what is there. The compatibility lookups
// need no runtime object.
const char kBindFile[] = "Dx9Bind.cpp";

// ---- compatibility tables ----

struct ChipRow {
    // Both ends of the device range are inclusive, so a row for a single device repeats its id.
    u16 vendor, first, last;
    // Class numbers are the keys of kRules and kClassValues too, so renumbering one here means
    // changing those tables with it.
    u8 family, cls;
};

// Rows of one class lie together; where ranges of a vendor overlap the first row wins.
const ChipRow kChips[] = {
    {0x121A, 0x0003, 0x0004, 1, 1}, {0x121A, 0x0005, 0x0005, 1, 2}, {0x121A, 0x0007, 0x0007, 1, 3},
    {0x121A, 0x0009, 0x0009, 1, 4},
    {0x3D3D, 0x0004, 0x0005, 2, 5}, {0x3D3D, 0x1004, 0x1004, 2, 5},
    {0x3D3D, 0x0007, 0x0007, 2, 6}, {0x3D3D, 0x0009, 0x0009, 2, 6}, {0x3D3D, 0x0100, 0x0100, 2, 6},
    {0x3D3D, 0x0301, 0x0301, 2, 6}, {0x3D3D, 0x3D04, 0x3D07, 2, 6},
    {0x3D3D, 0x000A, 0x000A, 2, 7},
    {0x1002, 0x4742, 0x4750, 3, 8}, {0x1002, 0x4C47, 0x4C54, 3, 8},
    {0x1002, 0x5041, 0x5058, 3, 9}, {0x1002, 0x5245, 0x534E, 3, 9}, {0x1002, 0x4C46, 0x4C46, 3, 9},
    {0x1002, 0x4335, 0x4337, 3, 10},
    {0x1002, 0x4337, 0x4337, 3, 11}, {0x1002, 0x4C59, 0x4C5A, 3, 11},
    {0x1002, 0x4C57, 0x4C57, 3, 12},
    {0x1002, 0x4237, 0x4237, 3, 13}, {0x1002, 0x4437, 0x4437, 3, 13}, {0x1002, 0x5159, 0x515A, 3, 13},
    {0x1002, 0xCAB3, 0xCAB3, 3, 13},
    {0x1002, 0x5144, 0x5144, 3, 14},
    {0x1002, 0x5157, 0x5157, 3, 15},
    {0x1002, 0x4242, 0x4242, 3, 16}, {0x1002, 0x5148, 0x5155, 3, 16},
    {0x1002, 0x4966, 0x496F, 3, 17}, {0x1002, 0x4C64, 0x4C64, 3, 17}, {0x1002, 0x4C66, 0x4C66, 3, 17},
    {0x1002, 0x4C67, 0x4C6F, 3, 17},
    {0x1002, 0x514D, 0x516D, 3, 18}, {0x1002, 0x5833, 0x5838, 3, 18}, {0x1002, 0x7834, 0x7834, 3, 18},
    {0x1002, 0x5960, 0x5964, 3, 19}, {0x1002, 0x5940, 0x5942, 3, 19}, {0x1002, 0x5D44, 0x5D44, 3, 19},
    {0x1002, 0x5C41, 0x5C41, 3, 19}, {0x1002, 0x5C43, 0x5C43, 3, 19}, {0x1002, 0x5C61, 0x5C63, 3, 19},
    {0x1002, 0x4150, 0x4152, 3, 20},
    {0x1002, 0x4E44, 0x4E45, 3, 21}, {0x1002, 0x4E64, 0x4E65, 3, 21}, {0x1002, 0x4E50, 0x4E50, 3, 21},
    {0x1002, 0x4148, 0x4148, 3, 22}, {0x1002, 0x4168, 0x4168, 3, 22}, {0x1002, 0x4E48, 0x4E49, 3, 22},
    {0x1002, 0x4E4A, 0x4E4B, 3, 22}, {0x1002, 0x4E68, 0x4E6B, 3, 22},
    {0x1002, 0x5B60, 0x5B60, 3, 23}, {0x1002, 0x5B70, 0x5B70, 3, 23}, {0x1002, 0x5B64, 0x5B64, 3, 23},
    {0x1002, 0x5B74, 0x5B74, 3, 23},
    {0x1002, 0x3E50, 0x3E50, 3, 24}, {0x1002, 0x3E70, 0x3E70, 3, 24}, {0x1002, 0x3E54, 0x3E54, 3, 24},
    {0x1002, 0x3E74, 0x3E74, 3, 24},
    {0x1002, 0x4A48, 0x4A4E, 3, 25}, {0x1002, 0x4A68, 0x4A6E, 3, 25}, {0x1002, 0x5548, 0x5554, 3, 25},
    {0x1002, 0x5568, 0x5568, 3, 25},
    {0x8086, 0x7800, 0x7800, 4, 26},
    {0x8086, 0x7120, 0x712A, 4, 27},
    {0x8086, 0x1132, 0x1132, 4, 28},
    {0x8086, 0x2562, 0x2562, 4, 29},
    {0x8086, 0x2582, 0x2582, 4, 30}, {0x8086, 0x2782, 0x2782, 4, 30}, {0x8086, 0x2592, 0x2592, 4, 30},
    {0x8086, 0x2792, 0x2792, 4, 30},
    {0x8086, 0x2772, 0x2772, 4, 31}, {0x8086, 0x2776, 0x2776, 4, 31}, {0x8086, 0x27A2, 0x27A2, 4, 31},
    {0x8086, 0x27A6, 0x27A6, 4, 31}, {0x8086, 0x2972, 0x2973, 4, 31},
    {0x8086, 0x29A2, 0x29A3, 4, 32}, {0x8086, 0x2A02, 0x2A03, 4, 32}, {0x8086, 0x2992, 0x2993, 4, 32},
    {0x102B, 0x1000, 0x1001, 5, 33},
    {0x102B, 0x0520, 0x0521, 5, 34},
    {0x102B, 0x0525, 0x0525, 5, 35},
    {0x102B, 0x1525, 0x1525, 5, 36},
    {0x102B, 0x1527, 0x1527, 5, 37}, {0x102B, 0x2527, 0x2527, 5, 37},
    {0x12D2, 0x0018, 0x0019, 6, 38},
    {0x10DE, 0x0020, 0x0020, 6, 39},
    {0x10DE, 0x0028, 0x002D, 6, 40}, {0x10DE, 0x00A0, 0x00A0, 6, 40}, {0x10DE, 0x002E, 0x002F, 6, 40},
    {0x10DE, 0x0100, 0x010F, 6, 41},
    {0x10DE, 0x0110, 0x011F, 6, 42}, {0x10DE, 0x0150, 0x015F, 6, 42}, {0x10DE, 0x0170, 0x0173, 6, 42},
    {0x10DE, 0x0180, 0x018F, 6, 42},
    {0x10DE, 0x0174, 0x017C, 6, 45},
    {0x10DE, 0x0200, 0x020F, 6, 43},
    {0x10DE, 0x0250, 0x025F, 6, 44}, {0x10DE, 0x0280, 0x028F, 6, 44},
    {0x10DE, 0x0300, 0x030F, 6, 46}, {0x10DE, 0x0310, 0x031F, 6, 46}, {0x10DE, 0x0330, 0x0338, 6, 46},
    {0x10DE, 0x0341, 0x0343, 6, 46},
    {0x10DE, 0x0321, 0x0324, 6, 47},
    {0x10DE, 0x031A, 0x031B, 6, 48}, {0x10DE, 0x0324, 0x032C, 6, 48},
    {0x10DE, 0x014F, 0x014F, 6, 49}, {0x10DE, 0x0221, 0x0221, 6, 49}, {0x10DE, 0x00F3, 0x00F3, 6, 49},
    {0x10DE, 0x0161, 0x0162, 6, 49}, {0x10DE, 0x0167, 0x0167, 6, 49}, {0x10DE, 0x0164, 0x0164, 6, 49},
    {0x10DE, 0x00F1, 0x00F2, 6, 50}, {0x10DE, 0x0140, 0x0148, 6, 50},
    {0x10DE, 0x0040, 0x004E, 6, 51}, {0x10DE, 0x00F0, 0x00F0, 6, 51}, {0x10DE, 0x00F9, 0x00F9, 6, 51},
    {0x10DE, 0x00C0, 0x00C1, 6, 51}, {0x10DE, 0x00C2, 0x00C2, 6, 51}, {0x10DE, 0x00C8, 0x00C8, 6, 51},
    {0x10DE, 0x00C9, 0x00C9, 6, 51},
    {0x10DE, 0x0091, 0x0092, 6, 52}, {0x10DE, 0x0099, 0x0099, 6, 52},
    {0x5333, 0x8A20, 0x8A21, 7, 53},
    {0x5333, 0x8A22, 0x8A23, 7, 54}, {0x5333, 0x8C10, 0x8C12, 7, 54},
    {0x5333, 0x9102, 0x9102, 7, 55},
    {0x1039, 0x6300, 0x6300, 8, 56},
    {0x1023, 0x9880, 0x9800, 9, 57},
};
static_assert(sizeof kChips / sizeof kChips[0] == 129, "the chip table has 129 rows");

// Keys hold the major version in the low byte and the minor in the next, so 5.1 is 0x0105 and gets
// code 5. The match is exact: 6.1 would be 0x0106, has no row and gets code 0, which satisfies
// only rules that leave the system open.
const u16 kOsTable[][2] = {{0x0004, 1}, {0x0A04, 2}, {0x5A04, 3}, {0x0005, 4}, {0x0105, 5}, {0x0006, 6}};

// Serves as an exclusive end that lies above every real driver version.
constexpr u64 kAny = ~(u64)0;
// Packs the four parts into 16 bits each, which makes plain integer comparison order versions part
// by part.
constexpr u64 V(u32 a, u32 b, u32 c, u32 d) { return Dx9DriverVersion(a, b, c, d); }

using RuleRow = Dx9RuleRow;

const RuleRow kRules[] = {
    {3, 8, 0, 0, kAny, 0x8000},
    {3, 9, 0, 0, kAny, 0x8000},
    {6, 38, 0, 0, kAny, 0x20},
    {6, 0, 0, 0, V(6, 0, 0, 0), 0x4000},
    {6, 0, 0, V(4, 13, 1, 1240), V(4, 13, 1, 1241), 0x100},
    {6, 0, 0, V(5, 13, 1, 1240), V(5, 13, 1, 1241), 0x100},
    {6, 0, 0, 0, V(6, 13, 10, 4072), 0x800000},
    {6, 41, 0, 0, kAny, 0x200000},
    {6, 42, 0, 0, kAny, 0x200000},
    {6, 43, 0, 0, kAny, 0x200000},
    {6, 43, 0, 0, kAny, 0x400},
    {6, 41, 0, 0, kAny, 0x1},
    {6, 42, 0, 0, kAny, 0x1},
    {6, 43, 0, 0, kAny, 0x1},
    {6, 44, 0, 0, kAny, 0x1},
    {6, 0, 0, 0, kAny, 0x1000000},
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
    {3, 16, 0, 0, kAny, 0x20000},
    {3, 17, 0, 0, kAny, 0x20000},
    {3, 18, 0, 0, kAny, 0x20000},
    {3, 19, 0, 0, kAny, 0x20000},
    {4, 30, 0, 0, kAny, 0x4000040},
    {4, 31, 0, 0, kAny, 0x4000040},
    {4, 32, 0, 0, kAny, 0x4000040},
    {4, 26, 0, 0, kAny, 0x8000000},
    {4, 27, 0, 0, kAny, 0x8000000},
    {4, 28, 0, 0, kAny, 0x8000000},
    {4, 29, 0, 0, kAny, 0x8000000},
    {4, 30, 0, 0, kAny, 0x10000000},
    {4, 31, 0, 0, kAny, 0x10000000},
    {4, 32, 0, 0, kAny, 0x10000000},
    {3, 0, 1, V(4, 14, 1, 512), kAny, 0x10800},
    {3, 0, 2, V(4, 14, 1, 512), kAny, 0x10800},
    {3, 0, 3, V(4, 14, 1, 512), kAny, 0x10800},
    {0, 0, 1, 0, kAny, 0x10800},
    {0, 0, 2, 0, kAny, 0x10800},
    {0, 0, 3, 0, kAny, 0x10800},
    {6, 0, 6, 0, kAny, 0x2000},
    {3, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 9138), 0x400000},
    {3, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6476), 0x400000},
    {6, 0, 0, V(4, 14, 10, 0), V(4, 14, 10, 6176), 0x400000},
    {6, 0, 0, V(6, 14, 10, 0), V(6, 14, 10, 6177), 0x400000},
};
static_assert(sizeof kRules / sizeof kRules[0] == 62, "the rule table has 62 rows");

// Columns are class, first value and second value. A class may stand here only once, and one that
// is left out, such as 18, keeps the caller's defaults.
const u8 kClassValues[][3] = {
    {13, 1, 0}, {14, 1, 0}, {15, 1, 0}, {16, 1, 1}, {17, 1, 1}, {19, 1, 1}, {20, 1, 1}, {21, 1, 1}, {22, 1, 1},
    {23, 1, 1}, {24, 1, 1}, {25, 2, 2}, {26, 0, 0}, {27, 0, 0}, {28, 0, 0}, {29, 0, 0}, {30, 1, 1}, {31, 1, 1},
    {32, 1, 1}, {38, 0, 0}, {39, 0, 0}, {40, 0, 0}, {41, 0, 0}, {42, 0, 0}, {43, 1, 1}, {44, 1, 1}, {45, 0, 1},
    {46, 1, 1}, {47, 0, 1}, {48, 0, 1}, {49, 1, 1}, {50, 2, 2}, {51, 2, 2}, {52, 2, 2},
};
static_assert(sizeof kClassValues / sizeof kClassValues[0] == 34, "the class table has 34 rows");

// Both quality tables are static because adapter records, and the copies handed out of them, keep
// only a pointer to one.
const u32 kQualityNvidia[5] = {0, 0, 1, 2, 2};
const u32 kQualityOther[5] = {0, 0, 0, 1, 1};

// ---- binding state ----

Dx9Binding<IDirect3D9, Dx9Adapter> s_binding;

// An override of the system version. The flag is separate from the word so that 0 can be set as a
// version as well.
struct VersionWord {
    bool set = false;
    u32 word = 0;
};
VersionWord s_version;

// Drops the upper 16 bits. This serves system version words and shader versions alike: a pixel
// shader version of 0xFFFF0104 becomes 0x0104 and can be compared as a plain number.
u32 LowVersion(u32 v) { return v & 0xFFFF; }

// In order: no identifier flags, the rule lookup of this runtime, 2 for both values of a class
// without a row, compat bit 0x1 for every adapter, and the two compat bits that fix the memory
// figure at 16 or 64 MB.
const Dx9BindRules kBindRules = {0, Dx9RuleFlags, 2, 0x1, 0x8000000, 0x10000000};

// Adds multisampling bits to caps, so caps must already hold its other bits, and compat and
// vendorId must be set. Compat bit 0x200 skips the probing altogether and leaves the record
// without such bits.
void Multisampling(IDirect3D9* d3d, Dx9Adapter* a) {
    if (a->compat & 0x200) return;
    // Sample counts and caps bits are parallel arrays: 2 samples set 0x400, 3 set 0x800, 4 set
    // 0x1000 and 8 set 0x2000. The zero passed with the format asks about full-screen use.
    static const u32 kSamples[4] = {2, 3, 4, 8};
    static const u32 kBits[4] = {0x400, 0x800, 0x1000, 0x2000};
    for (u32 i = 0; i < 4; i++)
        if (d3d->CheckDeviceMultiSampleType(a->ordinal, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0,
                                            (D3DMULTISAMPLE_TYPE)kSamples[i], nullptr) == D3D_OK)
            a->caps |= kBits[i];
    // 0x1C00 joins the bits for 2, 3 and 4 samples. If one of them works, the maskable types are
    // used; support for 8 samples alone does not stop the fallback below.
    if (a->caps & 0x1C00) return;
    // The fallback asks for the non-maskable type, where the driver returns a number of quality
    // levels in place of sample counts.
    u32 levels = 0;
    if (d3d->CheckDeviceMultiSampleType(a->ordinal, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DMULTISAMPLE_NONMASKABLE,
                                        &levels) != D3D_OK)
        return;
    a->nonMaskable = 1;
    a->caps |= 0x400;
    // Levels are translated into the same caps bits as sample counts. With this vendor, 2 levels
    // give 0x400, 0x800 and 0x1000 together; with another vendor a single level already gives
    // 0x400 and 0x1000, but never 0x800 from this branch.
    if (a->vendorId == 0x10DE) {
        if (levels >= 1) a->caps |= 0x800;
        if (levels >= 2) a->caps |= 0x1000;
        a->qualityTable = kQualityNvidia;
    } else {
        if (levels >= 1) a->caps |= 0x1000;
        a->qualityTable = kQualityOther;
    }
}

// The adapter's capability flags and vertex-shader figures, then its multisampling.
void Caps(const D3DCAPS9& c, Dx9Adapter* a) {
    // Runs once the record has its identity and compat flags, because several of the steps below
    // depend on compat.
    a->vertexShaderVersion = c.VertexShaderVersion;
    // These three bits are set for every adapter, whatever the device reports.
    u32 caps = 0x2000000 | 0x40 | 0x80;
    if (c.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) caps |= 0x100;
    if (c.Caps2 & D3DCAPS2_FULLSCREENGAMMA) caps |= 0x20;
    caps |= Dx9TextureCapBits(c.TextureCaps, c.TextureFilterCaps, c.CubeTextureFilterCaps, c.MaxAnisotropy,
                              a->compat & 0x10);
    // Shader bits are cumulative: pixel shader 2.0 sets 0x8000, 0x10000 and 0x20000.
    u32 ps = LowVersion(c.PixelShaderVersion), vs = LowVersion(c.VertexShaderVersion);
    if (ps >= 0x101) caps |= 0x8000;
    if (ps >= 0x104) caps |= 0x10000;
    if (ps >= 0x200) caps |= 0x20000;
    if (vs >= 0x101) caps |= 0x800000;
    // Compat bit 0x4000000 claims transform and vertex shaders whatever the device reports, and
    // fixes the recorded vertex shader version at 1.1.
    if (a->compat & 0x4000000) {
        caps |= 0x100 | 0x800000;
        a->vertexShaderVersion = D3DVS_VERSION(1, 1);
    }
    // Vertex shaders count only together with pixel shaders, and this applies to the forced bit
    // from above too. The test must precede the next line: when compat 0x800 hides pixel shaders
    // that the device does have, the vertex shader bit survives unless compat 0x10000 removes it
    // as well.
    if (!(caps & 0x8000)) caps &= ~0x800000u;
    if (a->compat & 0x800) caps &= ~0x8000u;
    if (a->compat & 0x10000) caps &= ~0x800000u;
    if (caps & 0x800000) {
        u32 n = c.MaxVertexShaderConst;
        // Clamps the budget to 96 through 256, so a device reporting 0 constants gets 96 and one
        // reporting 1024 gets 256. Without the vertex shader bit the field keeps the 0 of the
        // cleared record.
        a->vsConstants = n < 96 ? 96 : n > 256 ? 256 : n;
        a->vsConstantsReserved = 128;
        caps |= 0x400000;
    }
    // Must come before the multisampling step, which ORs its bits into the record and would
    // otherwise be overwritten.
    a->caps = caps;
    Multisampling(s_binding.d3d, a);
}

// The runtime object is stored in s_binding before the second function runs, so building the table
// and probing multisampling can both use it. Once bound, further calls return true without
// rebuilding anything.
bool Load() {
    return Dx9BindLoad(
        s_binding, [] { return Direct3DCreate9(32); },
        [] { Dx9BindBuildAdapters<D3DCAPS9>(s_binding, kBindRules, kBindFile, Caps); });
}

}  // namespace

// ---- tables ----

Dx9Chip Dx9ChipLookup(u32 vendorId, u32 deviceId) {
    // The family is taken from any row of the vendor, the class only from a row whose range holds
    // the device. An unlisted device of vendor 0x8086 thus yields family 4 and class 0, and still
    // receives the rules written for the whole family. An unknown vendor yields 0 for both.
    Dx9Chip chip{0, 0};
    for (const ChipRow& r : kChips) {
        if (r.vendor != vendorId) continue;
        chip.family = r.family;
        if (deviceId >= r.first && deviceId <= r.last) {
            chip.cls = r.cls;
            return chip;
        }
    }
    return chip;
}

u32 Dx9OsCode(u32 versionWord) {
    // Only the low 16 bits take part, so whatever the word carries above major and minor cannot
    // spoil the match.
    for (const auto& row : kOsTable)
        if (row[0] == LowVersion(versionWord)) return row[1];
    return 0;
}

u32 Dx9RuleFlags(u32 family, u32 cls, u32 osCode, u64 driverVersion) {
    return Dx9MatchRules(kRules, sizeof kRules / sizeof kRules[0], family, cls, osCode, driverVersion);
}

u32 Dx9MatchRules(const Dx9RuleRow* rows, u32 count, u32 family, u32 cls, u32 osCode, u64 driverVersion) {
    // Flags of all matching rows are joined. For family 6, class 46, system code 5 and driver
    // 6.14.10.5670, four rows of kRules match with 0x1000000, 0x8, 0x200 and 0x400000, which gives
    // 0x1400208.
    u32 flags = 0;
    for (u32 i = 0; i < count; i++) {
        const Dx9RuleRow& r = rows[i];
        // A zero on the caller's side is no wildcard: an unknown class fails every row that names
        // a class.
        if (r.family && r.family != family) continue;
        if (r.cls && r.cls != cls) continue;
        if (r.os && r.os != osCode) continue;
        if (driverVersion < r.first || driverVersion >= r.end) continue;
        flags |= r.flags;
    }
    return flags;
}

u32 Dx9TextureCapBits(u32 textureCaps, u32 filterCaps, u32 cubeFilterCaps, u32 maxAnisotropy, bool noAnisotropy) {
    u32 caps = 0;
    if ((filterCaps & D3DPTFILTERCAPS_MINFANISOTROPIC) && !noAnisotropy) {
        // Each step includes the lower ones, so a maximum of 8 gives 0x6 and 16 gives 0xE. A
        // maximum below 4 sets nothing.
        if (maxAnisotropy >= 4) caps |= 0x2;
        if (maxAnisotropy >= 8) caps |= 0x4;
        if (maxAnisotropy >= 16) caps |= 0x8;
    }
    if (filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) caps |= 0x10;
    if (cubeFilterCaps & D3DPTFILTERCAPS_MIPFPOINT) caps |= 0x1;
    // A device without the power-of-two restriction qualifies, and so does one that lifts the
    // restriction under conditions.
    if ((textureCaps & D3DPTEXTURECAPS_NONPOW2CONDITIONAL) || !(textureCaps & D3DPTEXTURECAPS_POW2)) caps |= 0x4000;
    return caps;
}

u32 Dx9ModeBits(u32 format) {
    return format == D3DFMT_R8G8B8 || format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8 ? 24 : 16;
}

void Dx9ClassValues(u32 cls, u32* a, u32* bv) {
    // Without a matching row both outputs stay as they were, so the caller has to fill in its
    // defaults first, as Dx9BindIdentify does.
    for (const auto& row : kClassValues)
        if (row[0] == cls) {
            *a = row[1];
            *bv = row[2];
        }
}

const char* Dx9FamilyName(u32 family) {
    switch (family) {
    case 2: return "3dlabs";
    case 3: return "ati";
    case 4: return "intel";
    case 5: return "matrox";
    case 6: return "nvidia";
    case 8: return "sis";
    // Families 1, 7 and 9 occur in the chip table but have no name. For them, as for an unknown
    // family, the chip name of the record stays empty.
    default: return nullptr;
    }
}

u32 Dx9GetVersionWord() {
    // An override wins over the system for as long as it is set. It influences only tables built
    // afterwards, since compat flags are computed while loading.
    if (s_version.set) return s_version.word;
    u32 major = 0, minor = 0;
    OsGetVersion(&major, &minor);
    return (major & 0xFF) | (minor & 0xFF) << 8;
}

void Dx9SetVersionWordForTests(u32 word) {
    s_version.set = true;
    s_version.word = word;
}

// ---- binding ----

u32 Dx9AskVideoMemory() {
    char text[64];
    u32 mb = 0;
    // Failure of the provider and text that parses to 0 are treated alike: both fall through to
    // the DirectDraw figure.
    if (HostGfxDxDiagDisplayMemory(text, sizeof text)) mb = StrToUIntA(text, nullptr, 0);
    // The limit is needed because 4096 shifted left by 20 is 2 to the power of 32, which would
    // wrap to 0. The largest answer is therefore 0xFFF00000 bytes.
    if (mb) return (mb < 4096 ? mb : 4095) << 20;
    u32 bytes = 0;
    return HostGfxDirectDrawVideoMemory(&bytes) ? bytes : 0;
}

void Dx9AnswerEnumAdapter(const DdiEnumAdapter* rec, const char* description, u32 caps, u32 videoMemory) {
    // The buffer size travels with the pointer, so a name buffer of zero characters is skipped
    // just like a null one.
    if (rec->name && rec->nameChars) OsStrToWide(rec->name, description, rec->nameChars);
    if (rec->flags) *rec->flags = caps;
    if (rec->videoMemory) *rec->videoMemory = videoMemory;
}

// The user is counted before loading is tried, so a caller that gets 0 still owes a matching
// Dx9Release.
u32 Dx9Acquire() { return Dx9BindAcquire(s_binding, Load); }

// The last release frees the adapter table and the runtime object, which ends the validity of
// pointers obtained from Dx9Get. The video memory estimate survives.
void Dx9Release() { Dx9BindRelease(s_binding, kBindFile); }

// No reference is added to the returned object. If it is loaded here while there are no users, it
// stays bound until a later acquire and release pair, or a reset, takes it down.
IDirect3D9* Dx9Get() { return Load() ? s_binding.d3d : nullptr; }

void Dx9CheckResult(HRESULT hr, const char* file, int line) {
    char text[64];
    // The result is shown in hexadecimal, the usual notation for HRESULT codes; with at most eight
    // digits the text fits the buffer.
    snprintf(text, sizeof text, "!FAILED(result), result = 0x%x", (u32)hr);
    EdAssertFail(text, file, line);
}

// Does not load the runtime, so it answers 0 until some other call has bound it.
u32 Dx9GetAdapterCount() { return s_binding.d3d ? s_binding.adapterCount : 0; }

// Copies the record out, so the copy outlives an unload. Like the count, it never triggers
// loading.
u32 Dx9GetAdapter(u32 index, Dx9Adapter* out) { return Dx9BindGetAdapter(s_binding, index, out); }

u32 Dx9EnumAdapter(const DdiEnumAdapter* rec) {
    // The binding goes in by reference, so the table that Dx9Get may just have built is the one
    // searched.
    return Dx9BindEnumAdapter(Dx9Get(), s_binding, kBindRules, rec, kBindFile);
}

u32 Dx9EnumMode(const DdiEnumMode* rec) {
    IDirect3D9* d3d = Dx9Get();
    // Counting and enumeration must name the same display format, because a mode index has meaning
    // only within one format's list. Both functions run only after the shared code has rejected a
    // null runtime, so they can use the pointer without a check.
    return Dx9BindEnumMode(
        d3d, s_binding, rec, [d3d](u32 ordinal) { return d3d->GetAdapterModeCount(ordinal, D3DFMT_X8R8G8B8); },
        [d3d](u32 ordinal, u32 mode, D3DDISPLAYMODE* m) {
            return d3d->EnumAdapterModes(ordinal, D3DFMT_X8R8G8B8, mode, m);
        },
        kBindFile);
}

void Dx9BindResetForTests() {
    // Drops the version override as well, so the next load sees the real system again.
    Dx9BindReset(s_binding);
    s_version.set = false;
}

u32 Dx9BindRefCount() { return s_binding.users; }
