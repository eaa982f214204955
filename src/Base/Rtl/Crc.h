// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), chainable across calls.
#pragma once
#include "Base/Rtl/Types.h"

// Continues crc over the bytes: CrcUpdate(CrcUpdate(0, a), b) is the CRC of a then b, and a
// first call with 0 gives the standard CRC-32. Null data is accepted with 0 bytes.
u32 CrcUpdate(u32 crc, const void* data, u32 bytes);
