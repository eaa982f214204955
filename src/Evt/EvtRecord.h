// Game records (every event raised in a context, written to a file when the context ends)
// and the "rtve" event file format they are written in and replayed from.
#pragma once
#include "Base/Rtl/List.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    EVT_FILE_MAGIC = 0x65767472,  // "rtve"
    EVT_RECORD_LIMIT = 5242880,
    EVT_RECORD_BLOCK_BYTES = 8192,
};

struct EvtRecordBlock {
    ListLink link;
    u32 used;
    u32 capacity;
    u8* Data() { return (u8*)(this + 1); }
};

struct EvtGameRecord {
    List<EvtRecordBlock> blocks;
    u32 total;
    u32 limit;  // 0xFFFFFFFF until a file name is given
};

// The data size of a kind, or EVT_VARIABLE_SIZE (kind <= 41).
u32 EvtKindDataSize(u32 kind);

void EvtGameRecordInit(EvtGameRecord* record);
void EvtGameRecordFree(EvtGameRecord* record);
// 1 when appended, 0 when the record would pass its limit (nothing is appended).
u32 EvtGameRecordAppend(EvtGameRecord* record, u32 kind, u32 size, const void* data, u32 live);
// Writes the header and the records; failures leave a partial or no file.
void EvtGameRecordWriteFile(EvtGameRecord* record, const wchar* fileName);
// One record at the cursor -> its data (the cursor moves past it), or null when none is
// complete before end or the kind is invalid (logged).
const void* EvtGameRecordParse(const u8** cursor, const u8* end, u32* kind, u32* size, u32* live);
// 1 when the 8-byte header is ours with this program's build id; the file's id is stored.
u32 EvtGameRecordCheckHeader(const u8** cursor, const u8* end, u32* buildId);

// The playback file reader.
struct EvtContext;
struct EvtPlayer;
EvtPlayer* EvtPlayerCreate(const wchar* path);
// Opens, reads and checks the file: 0 (with the reason logged) when it cannot be replayed.
u32 EvtPlayerAttach(EvtPlayer* player, EvtContext* context);
// Hands the unread bytes to the context -> 1 while bytes were consumed.
u32 EvtPlayerFeed(EvtPlayer* player, u32 pendingBytes);
void EvtPlayerDelete(EvtPlayer* player);

// Feeds recorded events into the context's replay queue; size in: bytes, out: consumed.
u32 EvtContextFeed(EvtContext* context, const void* buffer, u32* size);
// One recorded frame: replays up to and including the next draw.
void EvtDrainReplayQueue(EvtContext* context);
// 0 when the replay must wait (or the context shut down), else 1.
u32 EvtReplayEvent(EvtContext* context, u32 kind, u32 size, const void* data, u32 live);
u32 EvtSyncIsSet(EvtContext* context, u32 id);
