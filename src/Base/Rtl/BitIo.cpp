// Bit streams.
#include "Base/Rtl/BitIo.h"

#include "Base/Rtl/EdError.h"

void BitReader::Clear() {
    failed = 0;
    bitsHeld = 0;
    buffer = 0;
    cursor = nullptr;
    start = nullptr;
    end = nullptr;
    bitsLeft = 0;
}

void BitReader::Init(const void* data, u32 bytes) {
    failed = 0;
    bitsHeld = 0;
    buffer = 0;
    start = cursor = (const u8*)data;
    end = start + bytes;
    bitsLeft = (u64)bytes * 8;
}

void BitReader::InitBits(const void* data, u32 bits) {
    Init(data, (bits + 7) / 8);
    bitsLeft = bits;
}

void BitReader::InitFromArray(const Array<u8>& bytes) { Init(bytes.data, bytes.count); }

u32 BitReader::AtEnd() const { return bitsLeft == 0; }

u32 BitReader::BytesUsed() const { return (u32)(cursor - start); }

u32 BitReader::Read(u32 n) {
    ED_ASSERT(n <= 32, "BitIo", ED_LINE(40));
    u32 take = n;
    if (n > bitsLeft) {
        // The bits past the end read as zeros.
        failed = 1;
        take = (u32)bitsLeft;
    }
    bitsLeft -= take;
    while (bitsHeld < take) {
        buffer |= (u64)*cursor++ << bitsHeld;
        bitsHeld += 8;
    }
    u32 value = (u32)(buffer & ((1ull << take) - 1));
    buffer >>= take;
    bitsHeld -= take;
    if (bitsLeft == 0) {
        // Nothing more to read: what the last byte holds past the end is dropped.
        buffer = 0;
        bitsHeld = 0;
        cursor = end;
    }
    return value;
}

void BitWriter::Clear() {
    bitsHeld = 0;
    reserved = 0;
    buffer = 0;
    target = nullptr;
}

void BitWriter::Init(Array<u8>* bytes) {
    bitsHeld = 0;
    reserved = 0;
    buffer = 0;
    target = bytes;
}

void BitWriter::Write(u32 n, u32 value) {
    ED_ASSERT(n <= 32, "BitIo", ED_LINE(70));
    ED_ASSERT(n == 32 || (value >> n) == 0, "BitIo", ED_LINE(71));
    ED_ASSERT(target, "BitIo", ED_LINE(72));
    ED_ASSERT(bitsHeld + n <= 64, "BitIo", ED_LINE(73));
    buffer |= (u64)value << bitsHeld;
    bitsHeld += n;
    while (bitsHeld >= 8) {
        target->Add((u8)buffer);
        buffer >>= 8;
        bitsHeld -= 8;
    }
}

void BitWriter::Flush() {
    ED_ASSERT(target, "BitIo", ED_LINE(90));
    ED_ASSERT(bitsHeld < 8, "BitIo", ED_LINE(91));
    if (bitsHeld) target->Add((u8)buffer);
    buffer = 0;
    bitsHeld = 0;
}
