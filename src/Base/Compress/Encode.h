// The dictionary coder behind CmpCompress, without the stored rule.
#pragma once
#include "Base/Rtl/Types.h"

enum : u64 {
    CMP_ENCODE_GAVE_UP = ~0ull,
};

// Codes src into dst (room bytes, rounded down to whole words; words beyond it are dropped
// but counted) and returns the coded length. A non-null reference of non-zero length selects
// the reference mode. Coding stops early, with CMP_ENCODE_GAVE_UP, once the output reaches
// giveUp bytes.
u64 CmpEncode(void* dst, u32 room, const void* src, u32 srcBytes, const void* reference,
              u32 referenceBytes, u64 giveUp);
