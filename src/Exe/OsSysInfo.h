// System information: the processor identification, the processor count, the system
// version and the computer's name.
#pragma once
#include "Base/Rtl/Types.h"

// The processor vendor text (12 characters, not terminated) and signature (family, model
// and stepping bits: CPUID leaf 1 EAX AND 0xFFF); zeros without CPUID.
void OsGetCpuId(char vendor[12], u32* signature);
// The number of processors the process may run on (at least 1).
u32 OsGetProcessorCount();
// The system's major and minor version.
void OsGetVersion(u32* major, u32* minor);
// The computer's name (at most 16 bytes of ANSI text, converted); empty on failure.
void OsGetComputerName(u32 chars, wchar* out);
