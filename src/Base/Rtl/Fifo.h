// A growable ring buffer of pointers. Items occupy count slots from the read position
// onward, wrapping from the buffer end to the buffer start. Popping an empty FIFO fails
// the assertion "Fifo".
#pragma once
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"

template <class T>
struct Fifo {
    u32 count = 0;
    u32 capacity = 0;
    u32 growStep = 0;  // 0 means the default step of 64
    T** start = nullptr;
    T** write = nullptr;
    T** read = nullptr;
    T** end = nullptr;

    Fifo() = default;
    ~Fifo() { MemFree(start); }
    Fifo(const Fifo&) = delete;
    Fifo& operator=(const Fifo&) = delete;

    void Push(T* item) {
        Reserve(count + 1, count);
        *write = item;
        if (++write == end) write = start;
        count++;
    }
    T* Pop() {
        if (count == 0) EdAssertFail("", "Fifo", ED_LINE(249));
        T* item = *read;
        if (++read == end) read = start;
        count--;
        return item;
    }
    // Grows the buffer to hold at least k items; a count m below the current one drops
    // the oldest items (from the read side) down to m. Returns the count.
    u32 Reserve(u32 k, u32 m) {
        if (k > capacity) Grow(k);
        if (m < count) {
            u32 drop = count - m;
            u32 toEnd = (u32)(end - read);
            read = drop < toEnd ? read + drop : start + (drop - toEnd);
            count = m;
        }
        return count;
    }

private:
    void Grow(u32 k) {
        u32 step = growStep ? growStep : ARRAY_DEFAULT_GROW_STEP;
        u32 newCap = ArrayGrowSize(k, capacity, &step);
        if (growStep) growStep = step;
        u32 bytes = ArrayBytes(newCap, sizeof(T*));
        if (start && MemRealloc(start, bytes, MEM_FLAG_INPLACE, "Fifo", ED_LINE(314))) {
            T** oldEnd = end;
            end = start + newCap;
            if (count == 0) {
                // Nothing queued: both positions restart at the buffer start.
                read = start;
                write = start;
            } else if (read >= write) {
                // The items wrap: the run up to the old end moves to the new end.
                size_t tail = (size_t)(oldEnd - read);
                T** newRead = end - tail;
                memmove((void*)newRead, (const void*)read, tail * sizeof(T*));
                read = newRead;
            }
            capacity = newCap;
            return;
        }
        T** block = (T**)MemAlloc(bytes, 0, "Fifo", ED_LINE(335));
        if (count) {
            u32 first = (u32)(end - read);
            if (first > count) first = count;
            memcpy((void*)block, (const void*)read, (size_t)first * sizeof(T*));
            memcpy((void*)(block + first), (const void*)start, (size_t)(count - first) * sizeof(T*));
        }
        MemFree(start);
        start = block;
        read = block;
        write = block + count;
        end = block + newCap;
        capacity = newCap;
    }
};
