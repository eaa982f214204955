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
}

void BitReader::Init(const void* data, u32 bytes) {
    failed = 0;
    bitsHeld = 0;
    buffer = 0;
    start = cursor = (const u8*)data;
    end = start + bytes;
}

void BitReader::InitFromArray(const Array<u8>& bytes) { Init(bytes.data, bytes.count); }

u32 BitReader::AtEnd() const { return bitsHeld == 0 && cursor == end; }

u32 BitReader::BytesUsed() const { return (u32)(cursor - start); }

u32 BitReader::Read(u32 n) {
    ED_ASSERT(n <= 32, "BitIo", ED_LINE(40));
    if (AtEnd()) {
        if (n) failed = 1;
        return 0;
    }
    while (bitsHeld < n) {
        if (cursor == end) {
            // The bits above those held are zero: the missing bits read as zeros.
            failed = 1;
            bitsHeld = n;
            break;
        }
        buffer |= (u64)*cursor++ << bitsHeld;
        bitsHeld += 8;
    }
    u32 value = (u32)(buffer & ((1ull << n) - 1));
    buffer >>= n;
    bitsHeld -= n;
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
