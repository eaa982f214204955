// Growable arrays of plain records, and bit arrays kept in arrays of 32-bit words.
//
// Elements are moved as raw bytes: no constructor or destructor of an element ever runs,
// so only plain records belong in an Array (an Array of Arrays or of List heads is fine
// as long as its owner sets up and tears down the inner headers itself).
// Every element access is bounds-checked; a violation fails the assertion "Array" with
// the line a crash report quotes.
#pragma once
#include <cstring>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"

// Largest block the heap hands out; a larger request is exhausted memory.
#define ARRAY_MAX_BYTES 0x7FFFFFFEull

// Default growth step of a constructed Array.
#define ARRAY_DEFAULT_GROW_STEP 64u

// The growth rule: the new capacity for n needed elements when the capacity is c (only
// called with n > c). *s is the growth step, doubled once the array reaches sixteen
// steps. An Array whose header was zero-filled in place of being constructed carries a
// step of 0: it grows with the default step instead of failing to grow at all.
inline u32 ArrayGrowSize(u32 n, u32 c, u32* s) {
    if (*s == 0) *s = ARRAY_DEFAULT_GROW_STEP;
    if (c == 0) return n;
    u64 step = *s;
    u64 need = n;
    u64 twice = 2ull * c;
    if (need >= (twice > step ? twice : step)) return n;
    if (need < step) return (u32)(need > twice ? need : twice);
    if (need < c + step) {
        if (need >= 16 * step && step < 0x80000000ull) {
            step *= 2;
            *s = (u32)step;
        }
        u64 r = c + step;
        return r > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)r;
    }
    u64 r = (need + step - 1) / step * step;
    return r > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)r;
}

// Resizes a block for an Array. 0 bytes: null, and the old block is left alone. With an
// old block the heap is first asked to resize it in place; when that fails (or there is
// no old block) a new block is returned and the old one is left to the caller, who
// copies what it needs and frees it.
inline void* ArrayRealloc(void* old, u32 bytes) {
    if (bytes == 0) return nullptr;
    if (old) {
        void* same = MemRealloc(old, bytes, MEM_FLAG_INPLACE, "Array", ED_LINE(88));
        if (same) return same;
    }
    return MemAlloc(bytes, 0, "Array", ED_LINE(88));
}

// Block size for k elements of e bytes; a size the heap cannot serve is fatal.
inline u32 ArrayBytes(u32 k, u32 e) {
    u64 bytes = (u64)k * e;
    if (bytes > ARRAY_MAX_BYTES) ExeHeapOutOfMemory("Array", ED_LINE(88));
    return (u32)bytes;
}

template <class T>
struct Array {
    T* data = nullptr;
    u32 capacity = 0;
    u32 count = 0;
    u32 growStep = ARRAY_DEFAULT_GROW_STEP;

    Array() = default;
    ~Array() { MemFree(data); }
    // A header owns its block: copies go through CopyFrom.
    Array(const Array&) = delete;
    Array& operator=(const Array&) = delete;

    // ---- construction of a fresh header (the previous contents are not freed) ----
    void Construct() { InitWithStep(ARRAY_DEFAULT_GROW_STEP); }
    void InitGrow16() { InitWithStep(16); }
    void InitGrow21() { InitWithStep(21); }
    void InitGrow32() { InitWithStep(32); }
    void InitGrow128() { InitWithStep(128); }
    static void InitManyGrow64(Array* arrays, u32 n) {
        for (u32 i = 0; i < n; i++) arrays[i].Construct();
    }
    // For arrays only ever sized exactly: data, capacity and count zeroed.
    void InitEmpty() {
        data = nullptr;
        capacity = 0;
        count = 0;
    }
    // Exactly n elements (capacity = count = n, contents not cleared).
    void ConstructSized(u32 n) {
        data = n ? (T*)MemAlloc(ArrayBytes(n, sizeof(T)), 0, "Array", ED_LINE(507)) : nullptr;
        capacity = n;
        count = n;
        growStep = ARRAY_DEFAULT_GROW_STEP;
    }

    // ---- raw copies ----
    // Copies n elements between ranges that must not overlap; returns the bytes copied.
    static u32 CopyItems(T* dst, const T* src, u32 n) {
        u32 bytes = ArrayBytes(n, sizeof(T));
        if (bytes && RangesOverlap(dst, src, bytes)) EdAssertFail("", "Array", ED_LINE(369));
        if (bytes) memmove((void*)dst, (const void*)src, bytes);  // ranges checked above
        return bytes;
    }
    // Element-wise copy of n records; the ranges must not overlap.
    static void CopyConstructMany(T* dst, const T* src, u32 n) {
        u32 bytes = ArrayBytes(n, sizeof(T));
        if (bytes && RangesOverlap(dst, src, bytes)) EdAssertFail("", "Array", ED_LINE(425));
        for (u32 i = 0; i < n; i++) memcpy((void*)(dst + i), (const void*)(src + i), sizeof(T));
    }

    // ---- capacity and count ----
    // Sets the capacity to k and the count to m. The count never exceeds the capacity:
    // elements beyond a smaller capacity are dropped, and an m above k is held to k.
    // A capacity of 0 frees the block.
    u32 SetAlloc(u32 k, u32 m) {
        if (m < count) count = m;
        if (k != capacity) {
            if (k == 0) {
                MemFree(data);
                data = nullptr;
                count = 0;
            } else {
                if (count > k) count = k;
                T* block = (T*)ArrayRealloc(data, ArrayBytes(k, sizeof(T)));
                if (block != data) {
                    if (data) {
                        CopyItems(block, data, count);
                        MemFree(data);
                    }
                    data = block;
                }
            }
            capacity = k;
        }
        if (m > count) count = m <= capacity ? m : capacity;
        return m;
    }
    // As SetAlloc, with the capacity grown by the growth rule when k exceeds it.
    u32 Reserve(u32 k, u32 m) {
        u32 cap = capacity;
        if (k > cap) cap = ArrayGrowSize(k, cap, &growStep);
        SetAlloc(cap, m);
        return cap;
    }
    // Appends a copy of the element; returns the new count.
    u32 Add(const T& element) {
        if (count < capacity) {
            memcpy((void*)(data + count), (const void*)&element, sizeof(T));
            return ++count;
        }
        // The element may live in this array's own block, which Reserve can move.
        alignas(T) unsigned char copy[sizeof(T)];
        memcpy(copy, (const void*)&element, sizeof(T));
        Reserve(count + 1, count);
        memcpy((void*)(data + count), copy, sizeof(T));
        return ++count;
    }
    // Raises the count to m (growth rule), zero-filling the new elements when asked.
    // Returns 0 when m is not above the count, else m.
    u32 GrowCount(u32 m, bool zeroFill) {
        if (m <= count) return 0;
        Reserve(m, count);
        if (zeroFill) memset((void*)(data + count), 0, (size_t)(m - count) * sizeof(T));
        count = m;
        return m;
    }
    void GrowAndSetCount(u32 k, u32 m) { Reserve(k, m); }
    u32 SetCapacity(u32 k, u32 m) { return SetAlloc(k, m); }

    // ---- element access ----
    T* At(u32 index) {
        if (index >= count) EdAssertFail("", "Array", ED_LINE(569));
        return data + index;
    }
    const T* AtConst(u32 index) const {
        if (index >= count) EdAssertFail("", "Array", ED_LINE(576));
        return data + index;
    }
    T* Last() {
        if (count == 0) EdAssertFail("", "Array", ED_LINE(733));
        return data + count - 1;
    }
    T Pop() {
        if (count == 0) EdAssertFail("", "Array", ED_LINE(1001));
        count--;
        T item;
        memcpy((void*)&item, (const void*)(data + count), sizeof(T));
        return item;
    }
    // Lowers the count; the block is kept.
    void Truncate(u32 m) {
        if (m > count) EdAssertFail("", "Array", ED_LINE(1036));
        count = m;
    }
    // Removes an element keeping the order of the rest; returns the new count.
    u32 RemoveAt(u32 index) {
        if (index >= count) EdAssertFail("", "Array", ED_LINE(914));
        memmove((void*)(data + index), (const void*)(data + index + 1),
                (size_t)(count - index - 1) * sizeof(T));
        return --count;
    }
    // Removes an element by moving the last one into its place.
    void RemoveAtUnordered(u32 index) {
        if (index >= count) EdAssertFail("", "Array", ED_LINE(923));
        count--;
        if (index != count) memcpy((void*)(data + index), (const void*)(data + count), sizeof(T));
    }
    // Moves n elements from src to dst inside the used part (ranges may overlap).
    void MoveRange(u32 dst, u32 src, u32 n) {
        if ((u64)dst + n > count) EdAssertFail("", "Array", ED_LINE(958));
        if ((u64)src + n > count) EdAssertFail("", "Array", ED_LINE(959));
        memmove((void*)(data + dst), (const void*)(data + src), (size_t)n * sizeof(T));
    }

    // ---- whole blocks ----
    // Adopts a heap block holding n elements; the old block is freed.
    void Attach(T* block, u32 n) {
        if (block != data) MemFree(data);
        data = block;
        capacity = block ? MemSize(block) / (u32)sizeof(T) : 0;
        if (capacity < n) EdAssertFail("", "Array", ED_LINE(624));
        count = n;
    }
    // Resizes a raw heap block; 0 bytes frees it and stores null.
    static void* ResizeRaw(void** pointer, u32 bytes) {
        if (bytes == 0) {
            MemFree(*pointer);
            *pointer = nullptr;
            return nullptr;
        }
        *pointer = MemRealloc(*pointer, bytes, 0, "Array", ED_LINE(292));
        return *pointer;
    }
    // Makes this an exact copy of the source: capacity = count = the source's count.
    Array* CopyFrom(const Array& src) {
        if (&src == this) return this;
        MemFree(data);
        data = src.count ? (T*)MemAlloc(ArrayBytes(src.count, sizeof(T)), 0, "Array", ED_LINE(531)) : nullptr;
        capacity = src.count;
        count = src.count;
        growStep = src.growStep;
        if (count) CopyItems(data, src.data, count);
        return this;
    }
    void FreeStorage() {
        MemFree(data);
        data = nullptr;
        capacity = 0;
        count = 0;
    }
    // Frees the block and zeroes the header; flag bit 0 also frees the header itself,
    // which must then come from MemAlloc.
    void DeletingDestroy(u32 flags) {
        FreeStorage();
        growStep = 0;
        if (flags & 1) MemFree(this);
    }

private:
    void InitWithStep(u32 step) {
        data = nullptr;
        capacity = 0;
        count = 0;
        growStep = step;
    }
    static bool RangesOverlap(const T* a, const T* b, u32 bytes) {
        const unsigned char* pa = (const unsigned char*)a;
        const unsigned char* pb = (const unsigned char*)b;
        return pa < pb + bytes && pb < pa + bytes;
    }
};

// A bit array: bit i is bit (i mod 32) of word i / 32. Trailing zero words are dropped
// after every operation that can clear the top, so the word count is the extent in use.
struct BitArray : Array<u32> {
    // Sets the bits from raw bytes (byte j holds bits 8j .. 8j + 7).
    void SetFrom(const void* bytes, u32 n) {
        u32 words = (u32)(((u64)n + 3) / 4);
        if (words > count) GrowCount(words, true);
        if ((u64)count * 4 < n) EdAssertFail("", "Array", ED_LINE(132));
        if (n) memcpy(data, bytes, n);
        DropZeroWords();
    }
    // ORs another bit array into this one.
    void Or(const BitArray& other) {
        if (other.count > count) GrowCount(other.count, true);
        for (u32 i = other.count; i-- > 0;) data[i] |= other.data[i];
        DropZeroWords();
    }
    // Index of the lowest set bit of (word[w] AND mask), then of the following whole
    // words; -1 when none.
    i32 FindSet(u32 w, u32 mask) const { return Find(w, mask, 0); }
    // The same over the complemented words.
    i32 FindClear(u32 w, u32 mask) const { return Find(w, mask, 0xFFFFFFFFu); }
    // Writes the n-bit value v (n = 1..32) at bit position p.
    void SetField(u32 p, u32 n, u32 v) {
        if (n != 32 && (n == 0 || n > 32 || v >= (1u << n))) EdAssertFail("", "Array", ED_LINE(198));
        u64 lastBit = (u64)p + n - 1;
        u32 lastWord = (u32)(lastBit / 32);
        if (lastWord >= count) GrowCount(lastWord + 1, true);
        u32 word = p / 32;
        u32 shift = p % 32;
        u32 low = 32 - shift < n ? 32 - shift : n;  // bits that fit in the first word
        WritePiece(word, shift, low, v);
        if (low < n) WritePiece(word + 1, 0, n - low, v >> low);
        if (lastWord + 1 == count) DropZeroWords();
    }

private:
    void DropZeroWords() {
        while (count && data[count - 1] == 0) count--;
    }
    void WritePiece(u32 word, u32 shift, u32 width, u32 v) {
        if (width > 32) EdAssertFail("", "RtlMath", ED_LINE(156));
        u32 mask = width == 32 ? 0xFFFFFFFFu : ((1u << width) - 1);
        data[word] = (data[word] & ~(mask << shift)) | ((v & mask) << shift);
    }
    i32 Find(u32 w, u32 mask, u32 flip) const {
        for (u32 i = w; i < count; i++) {
            u32 bits = data[i] ^ flip;
            if (i == w) bits &= mask;
            if (bits) return (i32)(i * 32 + (u32)__builtin_ctz(bits));
        }
        return -1;
    }
};
