// The handle table: objects handed from one module to another travel as handles, each the
// address of a HandleRecord that names the object, its type and a 32-bit access key.
// Every use states the key it expects; a record with key 0 accepts any key. Objects behind
// handles are reference-counted: each handle holds one reference, and the object destroys
// itself when the last one goes. Misuse fails the assertion "Handle".
#pragma once
#include <atomic>

#include "Base/Rtl/Types.h"

// A four-character access key: 'abcd' with 'a' in the most significant byte.
constexpr u32 HandleKey(const char (&k)[5]) {
    return ((u32)(u8)k[0] << 24) | ((u32)(u8)k[1] << 16) | ((u32)(u8)k[2] << 8) | (u32)(u8)k[3];
}

// The base of every object that handles refer to.
struct HandleObject {
    std::atomic<u32> refcount{0};

    HandleObject() = default;
    virtual ~HandleObject() = default;
    // Destroys the object when its last handle closes; flag bit 0 also frees its memory.
    // The default runs the destructor and gives the memory back with MemFree, for objects
    // constructed in place in a MemAlloc block; other objects override it.
    virtual void DeletingDestroy(u32 flags);
    // The base part of destruction: the object must hold no reference any more.
    void Destruct();

    HandleObject(const HandleObject&) = delete;
    HandleObject& operator=(const HandleObject&) = delete;
};

struct HandleRecord;
typedef HandleRecord* Handle;
typedef void (*HandleCloseFn)(HandleRecord* record);
typedef void (*HandleDupFn)(HandleRecord* oldRecord, HandleRecord* newRecord);

struct HandleRecord {
    HandleObject* object;  // 0 while the record is free
    union {
        const char* typeName;   // live record: a static type name such as "HFile"
        HandleRecord* nextFree;  // free record: the next one on its free list
    };
    u32 accessKey;            // 0 = unchecked; 0xFFFFFFFF on a free record
    HandleCloseFn close;      // called with the record when the handle closes, or null
    HandleDupFn duplicate;    // called with (old, new) after a duplicate, or null
};

// A new handle to an object (one more reference).
Handle HandleCreate(HandleObject* object, const char* typeName, u32 accessKey, HandleCloseFn close,
                    HandleDupFn duplicate);
// The object behind a handle checked against the expected key; null for a null handle.
HandleObject* HandleGetObject(Handle handle, u32 accessKey);
// The object behind a live handle that carries exactly this key, else null; never asserts.
// For reading ahead only: the object is still taken with HandleGetObject when it is used.
inline HandleObject* HandlePeekObject(Handle handle, u32 accessKey) {
    return handle && handle->accessKey == accessKey ? handle->object : nullptr;
}
// A second handle to the same object, with the same type name, key and callbacks.
Handle HandleDuplicate(Handle handle);
// Drops the handle's reference and gives its record back to the table.
void HandleClose(Handle handle);
// HandleClose unless the handle is null.
void HandleCloseSafe(Handle handle);

// Number of record blocks and of live records (for reports and tests).
void HandleTableGetCounts(u32* blocks, u32* live);
