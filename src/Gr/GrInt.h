// The core's internal id objects: reference-counted records with a small integer id per
// kind, which command records and core services carry, and the kind-checked casts from
// handles and ids. Failures here are reported under the source name "grint".
#pragma once
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Gr/Gr.h"

#define GR_ID_NONE 0xFFFFFFFFu

// An id object: {virtual table, reference count, id, kind}. The id is -1 and the kind 12
// while the object is not registered.
struct GrIdObject : HandleObject {
    u32 id = GR_ID_NONE;
    u32 kind = GR_KIND_COUNT;
};

// Reference counting of any handle object (handles hold references too).
void GrRef(HandleObject* object);
// Drops one reference; the object is destroyed with the last one.
void GrRelease(HandleObject* object);
// GrRelease unless null.
inline void GrReleaseSafe(HandleObject* object) {
    if (object) GrRelease(object);
}

// Gives the object the next id of the kind (a freed id first, the most recently freed
// first; id 0 is never given).
void GrIdRegister(GrIdObject* object, u32 kind);
// Ends the object's id: the devices that hold it are told (ReleaseResource), its slot is
// cleared, and the object's id and kind become -1 and 12.
void GrIdUnregister(GrIdObject* object);
// The object of an id of that kind; an id out of range, an empty slot (logged as
// "Dereferenced id object of type %u is null.") or an object of another kind is fatal.
GrIdObject* GrIdLookup(u32 kind, u32 id);
// Whether the id names a live object of the kind; never asserts.
u32 GrIdTest(u32 kind, u32 id);
// The table slot of an id (its object or null), or null for an id beyond the kind's table;
// never asserts. For reading ahead: the object is still taken with GrIdLookup.
void* const* GrIdSlot(u32 kind, u32 id);
// The largest id the kind's table has room for, plus one.
u32 GrIdTableSize(u32 kind);

// The object behind a handle of one of the id-object kinds, checked against the kind's
// access key and the kind itself (logged as "Unexpected type on id object.  Expected %u,
// got %u." before the assertion). A null handle is fatal.
GrIdObject* GrIdCast(Handle handle, u32 kind);

template <class T>
inline T* GrCast(Handle handle, u32 kind) {
    return static_cast<T*>(GrIdCast(handle, kind));
}
template <class T>
inline T* GrLookup(u32 kind, u32 id) {
    return static_cast<T*>(GrIdLookup(kind, id));
}

// Asserts that the calling thread's property context is interactive.
void GrCheckInteractive(const char* file, int line);
