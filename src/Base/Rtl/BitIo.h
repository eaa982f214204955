// Bit streams, least-significant bit first: the first value written occupies the lowest
// bits of the first byte.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// Reads values of 0 to 32 bits from a memory block, or from its first bits only. Reading past
// the end never touches memory beyond it: the missing bits read as zeros and the failed flag
// is set.
struct BitReader {
    u32 failed;
    u32 bitsHeld;
    u64 buffer;
    const u8* cursor;
    const u8* start;
    const u8* end;
    u64 bitsLeft;  // held bits included

    void Clear();
    void Init(const void* data, u32 bytes);
    // The first `bits` bits of the block: the bits after them in its last byte count as past
    // the end.
    void InitBits(const void* data, u32 bits);
    void InitFromArray(const Array<u8>& bytes);
    u32 Read(u32 n);
    u32 AtEnd() const;
    u32 BytesUsed() const;  // bytes taken into the bit buffer so far
};

// Appends values of 0 to 32 bits to a byte Array.
struct BitWriter {
    u32 bitsHeld;
    u32 reserved;  // kept at 0
    u64 buffer;
    Array<u8>* target;

    void Clear();
    void Init(Array<u8>* bytes);
    void Write(u32 n, u32 value);
    void Flush();  // writes the last partial byte
};
