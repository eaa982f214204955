// The Direct3D 8 runtime binding: loading and user counting, the adapter table with each
// adapter's capability and driver-compatibility flags, the EnumAdapter and EnumMode answers
// and the check of calls that must not fail.
#pragma once
#include "Base/Rtl/Types.h"
#include "Dx9/Dx9Bind.h"
#include "Gr/GrDdi.h"
#include "Host/Gfx/HostGfx8.h"

// The Direct3D 8 adapter record: its vertex-shader constant budget is 128 with vertex shaders.
using DxAdapter = Dx9AdapterRecord;

// 1 when the runtime is available (loading it when needed); counts a user either way.
u32 DxAcquire();
// Drops a user; the last one unloads the runtime.
void DxRelease();
// The runtime object, loaded on demand without a user; null when it cannot be loaded.
IDirect3D8* DxGet();
// 0 when the index is beyond the adapter table, else 1 with the record copied.
u32 DxGetAdapter(u32 index, DxAdapter* out);
u32 DxGetAdapterCount();

// The fatal assertion of a failed Direct3D 8 call that must not fail.
[[noreturn]] void DxCheckResult(HRESULT hr, const char* file, u32 line);
#define DX_CHECK(expr)                                                      \
    do {                                                                    \
        HRESULT dxHr_ = (expr);                                             \
        if (FAILED(dxHr_)) DxCheckResult(dxHr_, __FILE_NAME__, __LINE__);   \
    } while (0)

// The EnumAdapter and EnumMode records.
u32 DxEnumAdapter(const DdiEnumAdapter* record);
u32 DxEnumMode(const DdiEnumMode* record);

// The driver table's flags for a chip family, class, system code and driver version.
u32 DxRuleFlags(u32 family, u32 cls, u32 osCode, u64 driverVersion);

// Tests: unload and forget the video-memory figure and the user count.
void DxBindResetForTests();
u32 DxBindRefCount();
