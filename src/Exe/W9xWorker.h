// The worker pool behind the I/O function table: two "W9xWorker" threads that run queued
// requests in submission order and, in turns, the worker timer procedures.
#pragma once
#include "Base/Rtl/Types.h"
#include "Host/Os/OsLock.h"

struct ExeIoTable;

// Base of every object whose requests run on the pool; reference counted (1 at
// construction, one more per queued request).
struct W9xIoObject {
    u32 refs = 1;
    // Called with bit 0 set when the last reference is dropped: frees the object.
    virtual void Destroy(u32 flags) = 0;
    // Runs a request on a worker; entered with the pool lock held and must leave it.
    virtual u32 Run(void* request, OsLock* poolLock, u32 requestId) = 0;
    // Called without the pool lock after Run.
    virtual void Complete(void* request) = 0;

protected:
    // The count must be 0 when an object goes.
    ~W9xIoObject();
};

// Queues a request; returns its id (1 to 0xFFFFFFFF, never 0).
u32 W9xSubmit(W9xIoObject* object, void* request);
// Drops one reference under the pool lock; the last one destroys the object.
void W9xRelease(W9xIoObject* object);

void W9xStartWorkers();
void W9xStopWorkers(u32 timeoutMs);
u32 W9xIoWait(u32 requestId, u32 ms);

// Fills the pool's slots (0-7, 14, 15) and the file slots (8-13, 16, 17).
void W9xFileFillTable(ExeIoTable* table);

// Opens a POSIX path for reading or for reading and writing, with a Windows creation
// disposition (1 create new, 2 create always, 3 open existing, 4 open always, 5 truncate
// existing) and share mode (exclusive: no other open of the file; else shared with every
// open but an exclusive one). Files it creates are the user's alone (0600). The descriptor,
// or -1 with the thread's last error set (32 for a share conflict).
int W9xFileOpenShared(const char* path, int write, u32 disposition, int exclusive);

// Test hook: the write call of the file back end (null restores pwrite).
#include <sys/types.h>
void W9xFileSetWriteProc(ssize_t (*proc)(int fd, const void* data, size_t bytes, off_t offset));

// Test hook: the next request id is counter + 1.
void W9xSetRequestCounter(u32 value);
