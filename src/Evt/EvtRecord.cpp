// Game records, the event file format, the playback reader, sync markers and the replay.
#include "Evt/EvtRecord.h"

#include <stddef.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Product.h"
#include "Evt/EvtInternal.h"
#include "Host/Os/OsEndian.h"

// ---- kinds ----

namespace {

// Stores events compactly in memory and in files, and plays them back into a context.
// EvtGameRecordAppend packs events into blocks, EvtGameRecordWriteFile puts a header before them,
// and EvtGameRecordParse reads the same layout one record at a time. A player locks such a file
// and feeds its records to the context's replay queue, from which EvtDrainReplayQueue raises them.
// Sync markers hold the replay back until the running program has signalled the same id.
const u32 kV = EVT_VARIABLE_SIZE;
// Indexed by kind. Fixed sizes are not stored in a record, so writer and parser must agree on this
// table: changing an entry changes how existing files are read.
const u32 s_kindSize[EVT_KIND_COUNT] = {
    4, 4, 4, 12, kV, 4, 0, 16, 0, 0, 4, 4, 28, 8, 8, kV, 0, kV, 12, 12, kV,
    0, 12, kV, 4, 12, 12, 0, 24, 24, 0, 24, 24, 24, 8, kV, 0, 8, 0, 8, 4, 8,
};

}  // namespace

u32 EvtKindDataSize(u32 kind) {
    ED_ASSERT(kind < EVT_KIND_COUNT, "EvtRecord", __LINE__);
    return s_kindSize[kind];
}

// ---- the game record ----

void EvtGameRecordInit(EvtGameRecord* record) {
    record->blocks.Construct();
    record->blocks.SetLinkOffset(offsetof(EvtRecordBlock, link));
    record->total = 0;
    // In effect no limit, until a caller sets a smaller one.
    record->limit = 0xFFFFFFFFu;
}

void EvtGameRecordFree(EvtGameRecord* record) {
    while (record->blocks.HasNodes()) {
        EvtRecordBlock* block = record->blocks.First();
        record->blocks.Unlink(block);
        MemFree(block);
    }
    record->total = 0;
}

// Returns 0, with the record unchanged, when the event would go over the limit.
u32 EvtGameRecordAppend(EvtGameRecord* record, u32 kind, u32 size, const void* data, u32 live) {
    ED_ASSERT(kind < EVT_KIND_COUNT, "EvtRecord", __LINE__);
    u32 fixed = s_kindSize[kind];
    ED_ASSERT(fixed == EVT_VARIABLE_SIZE || size == fixed, "EvtRecord", __LINE__);
    ED_ASSERT(fixed != EVT_VARIABLE_SIZE || size <= 0xFFFF, "EvtRecord", __LINE__);
    // One byte for the kind, plus a 16-bit size for variable kinds: 12 bytes of data cost 13 when
    // the size is fixed and 15 when it is variable.
    u32 cost = size + 1 + (fixed == EVT_VARIABLE_SIZE ? 2 : 0);
    if ((u64)record->total + cost > record->limit) return 0;
    EvtRecordBlock* block = record->blocks.HasNodes() ? record->blocks.Last() : nullptr;
    // A record is never split. The tail of the old block stays unused, and only the used part is
    // written to a file.
    if (!block || block->capacity - block->used < cost) {
        u32 capacity = cost <= EVT_RECORD_BLOCK_BYTES ? EVT_RECORD_BLOCK_BYTES : (cost + 1023) & ~1023u;
        block = (EvtRecordBlock*)MemAlloc((u32)sizeof(EvtRecordBlock) + capacity, 0, "EvtRecord", __LINE__);
        ListLink::InitInNode(block, offsetof(EvtRecordBlock, link));
        block->used = 0;
        block->capacity = capacity;
        record->blocks.LinkLast(block);
    }
    u8* at = block->Data() + block->used;
    *at++ = (u8)(kind | (live ? 0x80 : 0));
    if (fixed == EVT_VARIABLE_SIZE) {
        OsStoreLe16(at, size);
        at += 2;
    }
    if (size) memcpy(at, data, size);
    block->used += cost;
    record->total += cost;
    return 1;
}

void EvtGameRecordWriteFile(EvtGameRecord* record, const wchar* fileName) {
    ED_ASSERT(fileName, "EvtRecord", __LINE__);
    // The header and every block, written as the file's whole content.
    u32 bytes = 8 + record->total;
    u8* content = (u8*)MemAlloc(bytes, 0, "EvtRecord", __LINE__);
    OsStoreLe32(content, EVT_FILE_MAGIC);
    OsStoreLe32(content + 4, ProductBuildId());
    u32 at = 8;
    for (EvtRecordBlock* b = record->blocks.HasNodes() ? record->blocks.First() : nullptr; b;
         b = record->blocks.Next(b)) {
        memcpy(content + at, b->Data(), b->used);
        at += b->used;
    }
    // If the file cannot be opened, nothing is written and the caller is not told.
    if (HFile file = FileOpen(fileName, FILE_OPEN_WRITE, nullptr)) {
        FileWrite(file, content, at);
        HandleClose(file);
    }
    MemFree(content);
}

// Returns null at the end, for an unknown kind and for a cut-off record, and then leaves the
// cursor where it was. The data points into the buffer without alignment. A record without data
// still returns a non-null pointer, so callers must test the pointer and not the size.
const void* EvtGameRecordParse(const u8** cursor, const u8* end, u32* kind, u32* size, u32* live) {
    const u8* p = *cursor;
    if (p >= end) return nullptr;
    u32 k = p[0] & 0x7F;
    if (k >= EVT_KIND_COUNT) {
        LogPrintfW(2, u"Event log file invalid");
        return nullptr;
    }
    u32 sz = s_kindSize[k];
    const u8* data = p + 1;
    if (sz == EVT_VARIABLE_SIZE) {
        // The size field may itself be cut off, so its presence is checked before it is read.
        if (end - p < 3) return nullptr;
        sz = OsLoadLe16(p + 1);
        data = p + 3;
    }
    if ((size_t)(end - data) < sz) return nullptr;
    *cursor = data + sz;
    *kind = k;
    *size = sz;
    *live = (p[0] & 0x80) ? 1 : 0;
    return data;
}

// The cursor moves past the header even when the magic or the build id does not match. It stays
// put only when fewer than 8 bytes are there, which EvtPlayerAttach uses to tell the cases apart.
u32 EvtGameRecordCheckHeader(const u8** cursor, const u8* end, u32* buildId) {
    const u8* p = *cursor;
    if (end - p < 8) return 0;
    *cursor = p + 8;
    if (OsLoadLe32(p) != EVT_FILE_MAGIC) return 0;
    *buildId = OsLoadLe32(p + 4);
    return *buildId == ProductBuildId() ? 1 : 0;
}

// ---- the playback reader ----

struct EvtPlayer {
    wchar path[EVT_NAME_CHARS];
    EvtContext* context;
    HFile file;
    // read and end point into this, so it stays locked until EvtPlayerDelete.
    const u8* content;  // the file's whole content, locked
    const u8* read;
    const u8* end;
};

EvtPlayer* EvtPlayerCreate(const wchar* path) {
    // Zeroed memory leaves the context, file and content null, which EvtPlayerAttach asserts on
    // and EvtPlayerDelete tests.
    EvtPlayer* player = (EvtPlayer*)MemAlloc(sizeof(EvtPlayer), MEM_FLAG_ZERO, "EvtRecord", __LINE__);
    u32 i = 0;
    // A longer path is cut to EVT_NAME_CHARS - 1 characters, which leaves room for the terminator.
    for (; i < EVT_NAME_CHARS - 1 && path[i]; i++) player->path[i] = path[i];
    player->path[i] = 0;
    return player;
}

// On failure, the file and its content stay with the player, and EvtPlayerDelete releases them.
u32 EvtPlayerAttach(EvtPlayer* player, EvtContext* context) {
    ED_ASSERT(!player->context, "EvtRecord", __LINE__);
    player->context = context;
    player->file = player->path[0] ? FileOpen(player->path, FILE_OPEN_READ, nullptr) : nullptr;
    if (!player->file) {
        LogPrintf(2, "Failed to open playback file '%S'", player->path);
        return 0;
    }
    u32 size = 0;
    player->content = (const u8*)FileLockData(player->file, &size);
    player->read = player->content;
    player->end = player->content + size;
    u32 build = 0;
    const u8* cursor = player->read;
    if (!EvtGameRecordCheckHeader(&cursor, player->end, &build)) {
        // An unmoved cursor means a file too short for a header. Testing that first keeps the load
        // from reading past its end.
        if (cursor == player->read || OsLoadLe32(player->read) != EVT_FILE_MAGIC)
            LogPrintf(2, "Invalid playback file '%S'", player->path);
        else
            LogPrintf(2, "Incorrect build id for playback file '%S': found %u, expected %u", player->path, build,
                      ProductBuildId());
        return 0;
    }
    player->read = cursor;
    return 1;
}

u32 EvtPlayerFeed(EvtPlayer* player, u32 pendingBytes) {
    (void)pendingBytes;
    ED_ASSERT(player->context, "EvtRecord", __LINE__);
    // Offers all that is left in one call. On return, size holds the bytes actually consumed.
    u32 size = (u32)(player->end - player->read);
    if (!size) return 0;
    EvtContextFeed(player->context, player->read, &size);
    player->read += size;
    // 0 when nothing was consumed, so a caller that loops on the result also stops at a record
    // that cannot be parsed.
    return size ? 1 : 0;
}

void EvtPlayerDelete(EvtPlayer* player) {
    if (!player) return;
    // The data is unlocked while its file is still open.
    if (player->content) FileUnlockData(player->file, player->content);
    HandleCloseSafe(player->file);
    MemFree(player);
}

// ---- sync markers and the replay ----

u32 EvtContextFeed(EvtContext* context, const void* buffer, u32* size) {
    ED_ASSERT(context, "EvtRecord", __LINE__);
    ED_ASSERT(buffer, "EvtRecord", __LINE__);
    ED_ASSERT(size, "EvtRecord", __LINE__);
    // On a refusal, size still tells how much was taken before it, but the context is not woken.
    if (!EvtQueueFeed(&context->replay, buffer, size)) return 0;
    EvtContextWake(context);
    return 1;
}

u32 EvtSyncIsSet(EvtContext* context, u32 id) {
    OsLockEnter(&context->syncLock);
    u32 word = id / 32;
    // An id beyond the grown words has not been signalled yet, so it reads as unset.
    u32 set = word < context->syncBits.count ? (context->syncBits.data[word] >> (id % 32)) & 1 : 0;
    OsLockLeave(&context->syncLock);
    return set;
}

void EvtSyncSignal(EvtContext* context, u32 id) {
    ED_ASSERT(context, "EvtRecord", __LINE__);
    // Outside playback, the signal becomes an entry in the live queue, so it keeps its place among
    // the other events.
    if (!(context->flags & EVT_FLAG_PLAYBACK)) {
        EvtQueuePutMarked(&context->live, EVT_SYNC, 4, &id);
        return;
    }
    OsLockEnter(&context->syncLock);
    context->syncBits.GrowCount(id / 32 + 1, true);
    context->syncBits.data[id / 32] |= 1u << (id % 32);
    // Read under the same lock that guards the bits, so a replay which has just begun to wait for
    // this id is not missed.
    u32 waiting = context->awaitedSync == id;
    OsLockLeave(&context->syncLock);
    if (waiting) EvtContextWake(context);
}

// Returns 0 when the event cannot be raised yet and must stay in the queue. The first three cases
// count as handled without being raised.
u32 EvtReplayEvent(EvtContext* context, u32 kind, u32 size, const void* data, u32 live) {
    switch (kind) {
        case EVT_SHUTDOWN:
        case EVT_ATTACH:
        case 38:
            return 1;
        case EVT_DRAW:
            // Live events come first, so what was posted before the frame reaches the context
            // before it is drawn.
            EvtDrainLiveQueue(context);
            // The live events may have shut the context down, in which case the frame is not
            // raised.
            if (context->runFlags & EVT_FLAG_SHUT_DOWN) return 0;
            EvtRaise(context, kind, size, data, 1, live);
            return 1;
        case EVT_SYNC: {
            u32 id;
            memcpy(&id, data, 4);
            OsLockEnter(&context->syncLock);
            // Announced before the bit is tested. A signal that comes in between either shows up
            // in the test or finds its id awaited and wakes the context; the other order could
            // lose the wake.
            context->awaitedSync = id;
            OsLockLeave(&context->syncLock);
            if (!EvtSyncIsSet(context, id)) return 0;
            OsLockEnter(&context->syncLock);
            context->awaitedSync = 0;
            OsLockLeave(&context->syncLock);
            EvtRaise(context, kind, size, data, 1, live);
            return 1;
        }
        default:
            EvtRaise(context, kind, size, data, 1, live);
            return 1;
    }
}

void EvtDrainReplayQueue(EvtContext* context) {
    EvtQueueReader reader;
    EvtQueueTake(&context->replay, &reader);
    u32 kind, size, live;
    while (const void* data = EvtQueueReaderNext(&reader, &kind, &size, &live)) {
        if (!EvtReplayEvent(context, kind, size, data, live)) {
            // The refused entry goes back unread, so the next drain starts with it again.
            EvtQueueReaderUnget(&reader, kind, size, live);
            break;
        }
        // Stops after one frame per call. The entries behind it return to the queue when the
        // reader ends.
        if (kind == EVT_DRAW) break;
    }
    EvtQueueReaderEnd(&reader);
}
