// What the file cache's parts offer each other: the cache itself (FcApi), the file-server
// client (FcSrv), the archive store (FcArchive) and the dependency table (FcDep).
// Lock order: the file-cache lock first; the file-server client's, the archive store's and
// the dependency table's inside it, the dependency table's innermost. The file-server client
// and the archive store release their own lock before they call the file cache.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Host/Os/OsEndian.h"
#include "Net/Fc/Fc.h"

struct ExeFileSystem;
struct PropContext;

// A (file id, base id) pair, two words in that order.
struct FcPair {
    u32 fileId;
    u32 baseId;
};
// A file asked of the server and the older version it may be sent against (0 = none).
struct FcRequestPair {
    u32 fileId;
    u32 referenceId;
};

// ---- the file cache (FcApi.cpp) ----
// A server became current (info file id nonzero) or the current one was lost (all 0).
void FcSetServer(u32 infoFileId, u32 tableFileId, u32 value);
// 1 when the file was expected and handed to the archive store; the data block (MemAlloc)
// belongs to the cache from here on in both cases.
u32 FcFileArrived(u32 fileId, u32 checksum, u32 unpackedBytes, u32 packedBytes, u8* data);
void FcCancelReply(u32 fileId);
void FcMarkCorrupt(u32 fileId, u32 baseId);
// 0 or the table's parse error.
u32 FcLoadDependTable(u32 version, u32 bytes, const void* data);
// A table that failed to load: logged, deleted from the archive and fetched again.
void FcDependTableCorrupt(u32 fileId, u32 baseId, u32 error);
// Dispatch, then the completion check when asked.
void FcPump(u32 completionCheck);
// The cache's own property context (timers run with it); null before the start.
PropContext* FcGetPropContext();

// ---- the file-server client (FcSrv.cpp) ----
void FcSrvStart(u32 hostNameFlag);
void FcSrvShutdown();
u32 FcSrvStatus();
void FcSrvSendRequest(u32 count, const FcRequestPair* pairs);
void FcSrvSendCancel();
void FcSrvDropCurrent();
void FcSrvSetOutstanding(u32 flag);
void FcSrvSetMode(u32 mode);
void FcSrvGetTransfer(u32* received, u32* total, u32* receivedSinceStart);
u32 FcSrvGetPort();
// Test hook (the fuzz target): a current server without a socket receives the bytes in
// pieces of the given size; 0 when it would have been dropped.
u32 FcSrvTestReceive(const u8* data, u32 bytes, u32 piece);

// ---- the archive store (FcArchive.cpp) ----
struct FcLookupResult {
    u32 complete;
    u32 referenceId;
    u32 received;  // the data is held or set aside
    u32 held;      // the store keeps an entry for the file: it is not complete before the entry goes
};
void FcArchiveStart(ExeFileSystem* archive);
void FcArchiveShutdown();
void FcArchiveLookup(u32 priority, u32 fileId, u32 baseId, FcLookupResult* out);
// Whether the archive holds the file complete (no lookup side effects).
u32 FcArchiveIsComplete(u32 fileId, u32 baseId);
// Appends the file ids whose entries left the store since the last call and forgets them.
void FcArchiveTakeReleased(Array<u32>* ids);
void FcArchiveStore(u32 fileId, u32 referenceId, u32 checksum, u32 unpackedBytes, u32 packedBytes, u8* data);
u32 FcArchiveRunGameThread();
void FcArchiveResetPriorities();
void FcArchiveSetMode(u32 threshold, u32 hold);
void FcArchiveReconcile();
ExeFileSystem* FcArchiveGet();
// The checksum of a delivered file: CRC over the unpacked bytes, continued over the file id.
u32 FcArchiveChecksum(u32 fileId, const void* data, u32 bytes);

// ---- the dependency table (FcDep.cpp) ----
enum : u32 {
    FC_DEP_ERR_SHORT = 1,         // null, shorter than 4 bytes, or a record's ids pass the end
    FC_DEP_ERR_HEADER = 2,        // the header word is not 0
    FC_DEP_ERR_FILE_ID = 3,       // a record's file id is 0
    FC_DEP_ERR_BASE_ID = 4,       // a record's base id is 0
    FC_DEP_ERR_UNTERMINATED = 5,  // a dependency list has no ending 0
    FC_DEP_ERR_DUPLICATE = 6,     // a base id appears twice
    FC_DEP_ERR_UNKNOWN_BASE = 7,  // a dependency names a base that has no record
};
struct FcDepExpandState;
u32 FcDepParse(u32 bytes, const void* data);
void FcDepListAll(Array<FcPair>* pairs);
// Replaces the pairs by the expanded, ordered set; creates the state on first use.
void FcDepExpand(Array<FcPair>* pairs, FcDepExpandState** state, u32 noExpansion);
void FcDepFreeExpandState(FcDepExpandState* state);
// A table image as pairs sorted by base id and ended by (0xFFFFFFFF, 0xFFFFFFFF); 0 or the
// parse error (the pairs are then left empty).
u32 FcDepParsePairs(u32 bytes, const void* data, Array<FcPair>* pairs);
void FcDepClear();
