// The file cache: makes sure that requested content files are present and current in the
// data archive. A caller names content by base id; the cache resolves each base through the
// dependency table to its current file id and to the files it needs, asks the archive which
// of them are missing, fetches those from a file server, verifies, unpacks and stores them,
// and tells the caller when the whole request is satisfied. The download layer (Net/Dn) is
// its only caller. Every operation takes the file-cache lock itself.
#pragma once
#include "Base/Rtl/Types.h"

struct ExeFileSystem;

// Well-known base ids.
enum : u32 {
    FC_BASE_DEPEND_TABLE_OLD = 0x1000,
    FC_BASE_DEPEND_TABLE = 0x1001,
    FC_BASE_INFO_FILE = 0x1006,
    FC_BASE_FIRST_CONTENT = 0x2000,  // below: system files the reconciliation leaves alone
    FC_ID_MARK = 0x80000000u,        // bit 31: an older version kept as a delta reference
};

// Status values of the status operations.
enum : u32 {
    FC_STATUS_LOOKING_UP = 0,
    FC_STATUS_CONNECTING = 1,
    FC_STATUS_CONNECTED = 2,
    FC_STATUS_DONE = 3,
    FC_STATUS_NO_SERVER = 4,
};

// FcRequestFiles flags.
enum : u32 {
    FC_REQUEST_PRIORITY_MASK = 0x3,  // 0-2, higher first
    FC_REQUEST_POST = 0x10,          // post the id (code 0, channel 0) when complete
    FC_REQUEST_NO_EXPANSION = 0x20,  // only the named bases, not what they depend on
    FC_REQUEST_ALL = 0x40,           // every file of the dependency table (ids ignored)
};

// FcSetMode bits.
enum : u32 {
    FC_MODE_THRESHOLD_MASK = 0x3,    // the archive store's priority threshold
    FC_MODE_HOLD = 0x40000000u,      // hold back files that must be handled on the game thread
    FC_MODE_SLOW = 0x80000000u,      // the file server's slow transfer mode
};

// Eight words, in this order.
struct FcStats {
    u32 transferReceived;  // bytes of the file now being transferred (0 when none)
    u32 transferTotal;
    u32 filesFinished;
    u32 filesFinishedWithoutDownload;
    u32 filesReleased;
    u32 filesCreated;
    u32 bytesReceived;  // since start
    u32 busy;           // a request has unresolved ids, or the info file id is unknown
};

// Start (once, by the downloader's start, on the game thread) and end.
void FcStart(ExeFileSystem* archive, u32 hostNameFlag);
void FcShutdown();

// Returns the new request id (unique within the caller's property context).
u32 FcRequestFiles(const u32* ids, u32 count, u32 flags);
void FcCancelRequest(u32 id);
// Id 0: FC_STATUS_DONE when no request exists at all. Another id: FC_STATUS_DONE when the
// caller has no such request. Otherwise the file-server status.
u32 FcGetRequestStatus(u32 id);
// Asks for the info file the file server announced (it must be known).
u32 FcRequestInfoFile();
u32 FcGetInfoFile(u32* fileId);
u32 FcGetStats(FcStats* stats);
void FcSetMode(u32 mode);
// One pass over the files that must be handled on the game thread, then a pump.
u32 FcRunGameThread();
u32 FcGetServerPort();

// ---- the bloat step, registered by the download layer ----
// kind(bytes, data) -> 0-7; flags(bytes, data) -> bit 0 game thread, bit 1 held back;
// bloat(file id, bytes, data, &failed, &output, state or null); failed is 0, FC_BLOAT_FAILED,
// or FC_BLOAT_WAITS when the file names another that is not in the archive yet.
enum : u32 { FC_BLOAT_FAILED = 1, FC_BLOAT_WAITS = 2 };
template <class T>
struct Array;
struct FcBloatServices {
    u32 (*kind)(u32 bytes, const void* data);
    u32 (*flags)(u32 bytes, const void* data);
    void (*bloat)(u32 fileId, u32 bytes, const void* data, u32* failed, Array<u8>* output, void** state);
};
// Null (the default) stores every file as it arrives.
void FcSetBloatServices(const FcBloatServices* services);
