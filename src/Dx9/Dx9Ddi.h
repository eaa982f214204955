// The Direct3D 9 back end's entry point (back-end kind 3).
#pragma once
#include "Gr/GrDdi.h"

struct Dx9Device;

u32 Dx9DdiEntry(u32 deviceId, u32 byteCount, const DdiCommand* records);
// Installs the entry as the core's back end of kind 3.
void Dx9DdiRegister();
// The back end's record of a core device, null when none.
Dx9Device* Dx9DdiGetDevice(u32 deviceId);
// Number of slots of the device table (trailing empty slots are dropped).
u32 Dx9DdiTableSize();
// Whether a calling thread is bound.
u32 Dx9DdiThreadBound();

// ---- pieces shared with the Direct3D 8 entry ----

// A back end's device table (slots of device records by core device id) and its calling
// thread.
struct DdiDeviceTable {
    void** slots;
    u32 size, capacity;
    u32 thread;
};
// Binds the calling thread or asserts (in file) that it is the bound one, and makes room for
// the device id.
void Dx9DdiTableEnter(DdiDeviceTable* table, u32 deviceId, const char* file);
// Drops trailing empty slots; an empty table forgets its thread.
void Dx9DdiTableTrim(DdiDeviceTable* table);
// The record walk: each record goes to dispatch, which may widen the record's consumed size
// (a draw batch) and answers a result, or DX9_DDI_PREVIOUS to keep the previous record's.
// Results 2 and 3 become 0. The precision switch is made around the walk.
enum : u32 { DX9_DDI_PREVIOUS = ~0u };
typedef u32 (*DdiDispatchFn)(u32 deviceId, const DdiCommand* record, u32 bytesLeft, u32* consumed);
u32 Dx9DdiWalk(u32 deviceId, u32 byteCount, const DdiCommand* records, DdiDispatchFn dispatch, const char* file);
// GetDescription: the supported flag and the chip name.
u32 Dx9DdiDescribe(u32 supported, const wchar* chipName, const DdiGetDescription* record);
// ImeControl (commands above 6 assert in file).
u32 Dx9DdiImeControl(const DdiImeControl* record, const char* file);
