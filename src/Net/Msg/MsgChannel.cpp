// The channel registry and the validation of message formats.
#include "Net/Msg/MsgChannel.h"

#include <stddef.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Host/Os/OsLock.h"

namespace {

// Keeps the message formats of each protocol and side in shared, reference-counted channels.
// MsgChannelRegister finds or creates a channel and stores its formats in tables indexed by
// message id, after MsgFormatGetSize has checked their fields. Connections take a channel with
// MsgChannelAcquire, look formats up by id and give it back with MsgChannelRelease. The registry
// holds one reference of its own, dropped by MsgChannelUnregister or at exit, and the last
// reference dropped destroys the channel. One lock covers the list and the counts.
const char kSrc[] = "MsgChannel";

// The registry: one list of channels, created on the first registration, and its lock.
// The lock is usable from the start (static initialisation of a plain mutex); the flag
// says whether it may be taken, and is cleared once the lock is deleted at exit.
OsLock s_lock = OS_LOCK_STATIC_INIT;
bool s_lockReady = true;
List<MsgChannel>* s_channels = nullptr;

// Holds the registry lock for a scope. After exit has deleted the lock it does nothing, so a late
// release still works.
struct MsgRegistryGuard {
    MsgRegistryGuard() {
        if (s_lockReady) OsLockEnter(&s_lock);
    }
    ~MsgRegistryGuard() {
        if (s_lockReady) OsLockLeave(&s_lock);
    }
};

void MsgChannelDestroy(MsgChannel* channel) {
    // The channel may already be unlinked, and the list itself is gone if a connection releases
    // its channel after the exit cleanup.
    if (s_channels && s_channels->IsLinked(channel)) s_channels->Unlink(channel);
    channel->out.FreeStorage();
    channel->in.FreeStorage();
    // The object was built by placement new in MemAlloc memory, so it is destructed by hand and
    // then freed.
    channel->~MsgChannel();
    MemFree(channel);
}

}  // namespace

// Takes no lock itself; the callers hold it for as long as they rely on the result.
MsgChannel* MsgChannelFind(u32 protocolId, u32 side) {
    if (!s_channels || !s_channels->HasNodes()) return nullptr;
    for (MsgChannel* c = s_channels->First(); c; c = s_channels->Next(c)) {
        if (c->protocolId == protocolId && c->side == side) return c;
    }
    return nullptr;
}

MsgChannel* MsgChannelGet(u32 protocolId, u32 side) {
    if (!s_channels) {
        void* block = MemAlloc(sizeof(List<MsgChannel>), 0, kSrc, __LINE__);
        s_channels = new (block) List<MsgChannel>();
        // The list finds the links inside a channel by this offset, so it must be set before the
        // first channel is linked.
        s_channels->SetLinkOffset((i32)offsetof(MsgChannel, link));
    }
    MsgChannel* channel = MsgChannelFind(protocolId, side);
    if (channel) return channel;
    void* block = MemAlloc(sizeof(MsgChannel), MEM_FLAG_ZERO, kSrc, __LINE__);
    channel = new (block) MsgChannel();
    channel->destroy = MsgChannelDestroy;
    // This first reference belongs to the registry; a channel with one connection therefore counts
    // 2.
    channel->refCount = 1;
    ListLink::InitInNode(channel, offsetof(MsgChannel, link));
    channel->protocolId = protocolId;
    channel->side = side;
    channel->largestRecord = 0;
    channel->out.InitGrow32();
    channel->in.InitGrow32();
    s_channels->LinkLast(channel);
    return channel;
}

namespace {

// The per-field limit: what the client sends is held to 512 bytes a field, what a server
// sends to 4096, unless the protocol id has bit 7 set.
u32 MsgFieldLimit(u32 protocolId, bool clientSends) {
    if (clientSends && (protocolId & 0x80) == 0) return MSG_FIELD_LIMIT_CLIENT;
    return MSG_FIELD_LIMIT_SERVER;
}

}  // namespace

void MsgChannelAddOutFormats(MsgChannel* channel, const MsgOutFormat* out, u32 count) {
    if (count == 0) return;
    ED_ASSERT(out != nullptr, kSrc, __LINE__);
    u32 largest = 0;
    for (u32 i = 0; i < count; i++) {
        ED_ASSERT(out[i].count != 0 && out[i].codes != nullptr, kSrc, __LINE__);
        if (out[i].codes[0] > largest) largest = out[i].codes[0];
    }
    // The id 0xFFFFFFFF is ruled out because largest + 1 would wrap to 0.
    ED_ASSERT(largest < 0xFFFFFFFFu, kSrc, __LINE__);
    // The table is indexed directly by message id, so ids 3 and 10 need 11 slots. The unused ones
    // must keep a count of 0, which marks a slot as empty.
    channel->out.GrowCount(largest + 1, true);
    // Side 0 is the client's, so its outgoing formats get the client limit; for incoming formats
    // the test is the other way round.
    u32 limit = MsgFieldLimit(channel->protocolId, channel->side == 0);
    for (u32 i = 0; i < count; i++) {
        MsgOutFormat* slot = channel->out.At(out[i].codes[0]);
        // A filled slot means that the message id was registered twice.
        ED_ASSERT(slot->count == 0, kSrc, __LINE__);
        // The call also checks every field of the format, so it matters even though the size is
        // used only for the assertion.
        u32 size = MsgFormatGetSize(out[i].codes, out[i].count, limit);
        ED_ASSERT(size <= MSG_RECORD_MAX_BYTES, kSrc, __LINE__);
        *slot = out[i];
    }
}

void MsgChannelAddInFormats(MsgChannel* channel, const MsgInFormat* in, u32 count) {
    if (count == 0) return;
    ED_ASSERT(in != nullptr, kSrc, __LINE__);
    u32 largest = 0;
    for (u32 i = 0; i < count; i++) {
        ED_ASSERT(in[i].count != 0 && in[i].codes != nullptr, kSrc, __LINE__);
        if (in[i].codes[0] > largest) largest = in[i].codes[0];
    }
    ED_ASSERT(largest < 0xFFFFFFFFu, kSrc, __LINE__);
    channel->in.GrowCount(largest + 1, true);
    u32 limit = MsgFieldLimit(channel->protocolId, channel->side != 0);
    for (u32 i = 0; i < count; i++) {
        MsgInFormat* slot = channel->in.At(in[i].codes[0]);
        ED_ASSERT(slot->count == 0, kSrc, __LINE__);
        ED_ASSERT(in[i].handler != nullptr, kSrc, __LINE__);
        u32 size = MsgFormatGetSize(in[i].codes, in[i].count, limit);
        ED_ASSERT(size <= MSG_RECORD_MAX_BYTES, kSrc, __LINE__);
        // Only incoming formats count here; MsgChannelAcquire reports this size to the connection.
        if (size > channel->largestRecord) channel->largestRecord = size;
        *slot = in[i];
    }
}

void MsgChannelRegister(u32 protocolId, u32 side, const MsgOutFormat* out, u32 outCount,
                        const MsgInFormat* in, u32 inCount) {
    MsgRegistryGuard guard;
    MsgChannel* channel = MsgChannelGet(protocolId, side);
    // Formats may be added only while no connection holds the channel.
    ED_ASSERT(channel->refCount == 1, kSrc, __LINE__);
    MsgChannelAddOutFormats(channel, out, outCount);
    MsgChannelAddInFormats(channel, in, inCount);
}

namespace {

// Drops one reference; the last one destroys the channel. The caller holds the lock.
void MsgChannelDropRef(MsgChannel* channel) {
    ED_ASSERT(channel->refCount != 0, kSrc, __LINE__);
    if (--channel->refCount == 0) channel->destroy(channel);
}

}  // namespace

void MsgChannelUnregister(u32 protocolId, u32 side) {
    MsgRegistryGuard guard;
    MsgChannel* channel = MsgChannelFind(protocolId, side);
    if (!channel) return;
    // Unlinking first means that no new connection can find the channel, while those holding a
    // reference keep it alive until they release it.
    s_channels->Unlink(channel);
    MsgChannelDropRef(channel);
}

MsgChannel* MsgChannelAcquire(u32 protocolId, u32 side, u32* largestRecord) {
    MsgRegistryGuard guard;
    MsgChannel* channel = MsgChannelFind(protocolId, side);
    if (!channel) {
        if (largestRecord) *largestRecord = 0;
        return nullptr;
    }
    // The reference is taken under the same lock as the search; otherwise an unregister in between
    // could destroy the channel.
    channel->refCount++;
    if (largestRecord) *largestRecord = channel->largestRecord;
    return channel;
}

void MsgChannelRelease(MsgChannel* channel) {
    ED_ASSERT(channel != nullptr, kSrc, __LINE__);
    MsgRegistryGuard guard;
    MsgChannelDropRef(channel);
}

// Reads without the lock: the caller's reference keeps the channel alive, and formats are added
// only while the registry's is the sole one. An id beyond the table or an empty slot gives null.
const MsgInFormat* MsgChannelGetInFormat(MsgChannel* channel, u32 messageId) {
    if (messageId >= channel->in.count) return nullptr;
    const MsgInFormat* format = channel->in.data + messageId;
    return format->count ? format : nullptr;
}

const MsgOutFormat* MsgChannelGetOutFormat(MsgChannel* channel, u32 messageId) {
    // Unlike an incoming id, an outgoing one without a format is an assertion failure, not a null
    // result.
    ED_ASSERT(messageId < channel->out.count, kSrc, __LINE__);
    const MsgOutFormat* format = channel->out.data + messageId;
    ED_ASSERT(format->count != 0, kSrc, __LINE__);
    return format;
}

u32 MsgFormatGetSize(const u32* codes, u32 count, u32 limit) {
    ED_ASSERT(codes != nullptr && count != 0, kSrc, __LINE__);
    // The first code is the message id, which takes 4 bytes; a format with nothing else is just
    // that.
    if (count == 1) return 4;
    // The sums are kept in 64 bits so that they cannot wrap before the final clamp.
    u64 size = 4;
    u64 pending = 0;         // bytes of a type-11 count waiting for its blob
    bool pendingSet = false;
    bool repeat = false;
    u64 repeatStart = 0;
    u32 repeatMax = 0;
    u32 groupFields = 0;
    for (u32 i = 1; i < count; i++) {
        u32 code = codes[i];
        u32 type = MsgFieldType(code);
        u32 shift = MsgFieldShift(code);
        u64 n = MsgFieldN(code);
        bool blob = type == MSG_TYPE_VARBLOB || type == MSG_TYPE_VARBLOB_ALT;
        // A count must be followed at once by its blob.
        ED_ASSERT(!pendingSet || blob, kSrc, __LINE__);
        switch (type) {
        case MSG_TYPE_U32:
        case MSG_TYPE_U32_ALT:
            size += 4;
            break;
        case MSG_TYPE_U32X2:
            size += 8;
            break;
        case MSG_TYPE_U32X3:
            size += 12;
            break;
        case MSG_TYPE_UINT:
        case MSG_TYPE_UINT_ALT:
            // An integer of 1 to 4 bytes takes a full 4 bytes in the record.
            ED_ASSERT(n >= 1 && n <= limit && n <= 4, kSrc, __LINE__);
            size += 4;
            break;
        case MSG_TYPE_BLOB:
        case MSG_TYPE_BLOB_ALT:
            ED_ASSERT(n >= 1 && n <= limit, kSrc, __LINE__);
            size += n;
            break;
        case MSG_TYPE_VARBLOB:
        case MSG_TYPE_VARBLOB_ALT:
            // The blob's size comes from the count just before it, not from its own code.
            ED_ASSERT(pendingSet && pending >= 1 && pending <= limit, kSrc, __LINE__);
            size += pending;
            pending = 0;
            pendingSet = false;
            break;
        case MSG_TYPE_STRING:
            // n counts 16-bit characters, so a limit of 512 bytes allows 256 of them.
            ED_ASSERT(n >= 1 && n <= limit / 2 && (n & 1) == 0 && shift == 1, kSrc, __LINE__);
            size += 2 * n;
            break;
        case MSG_TYPE_COUNT: {
            // The count's n is scaled by its shift: n = 8 with shift 2 gives 32 bytes, so the
            // count and its blob add 4 + 32 = 36.
            u64 bytes = n << shift;
            ED_ASSERT(bytes >= 1 && bytes <= limit, kSrc, __LINE__);
            size += 4;
            pending = bytes;
            pendingSet = true;
            break;
        }
        case MSG_TYPE_REPEAT:
            // Only one repeat is allowed, and all fields after it form its group, up to the end of
            // the format.
            ED_ASSERT(!repeat && n >= 1 && n <= MSG_REPEAT_MAX, kSrc, __LINE__);
            size += 4;
            repeat = true;
            repeatStart = size;
            repeatMax = (u32)n;
            break;
        default:
            EdAssertFail("bad field type", kSrc, __LINE__);
        }
        if (repeat && type != MSG_TYPE_REPEAT) groupFields++;
    }
    // A count as the last field would have no blob to describe.
    ED_ASSERT(!pendingSet, kSrc, __LINE__);
    if (repeat) {
        ED_ASSERT(groupFields != 0, kSrc, __LINE__);
        // The loop has already added the group once. A message with a repeat of at most 10 and two
        // 4-byte fields has repeatStart 8 and size 16, and ends at 16 + 8 * 10 = 96.
        size += (size - repeatStart) * repeatMax;
    }
    // A size too large for 32 bits becomes the largest value instead of wrapping to a small one.
    return size > 0xFFFFFFFFull ? 0xFFFFFFFFu : (u32)size;
}

// At exit: every channel leaves the registry and loses the registry's reference; channels
// still held by connections live until those release them.

namespace {
struct MsgRegistryExit {
    ~MsgRegistryExit() {
        if (s_lockReady) OsLockEnter(&s_lock);
        if (s_channels) {
            while (s_channels->HasNodes()) {
                MsgChannel* channel = s_channels->First();
                // Unlinked before the reference is dropped, since the drop may free the channel.
                s_channels->Unlink(channel);
                MsgChannelDropRef(channel);
            }
            s_channels->~List<MsgChannel>();
            MemFree(s_channels);
            // Null tells MsgChannelDestroy that there is no list left when a connection releases
            // its channel later.
            s_channels = nullptr;
        }
        if (s_lockReady) {
            OsLockLeave(&s_lock);
            // The lock is left and the flag cleared before the lock is deleted, so that later
            // guards do not touch it.
            s_lockReady = false;
            OsLockDelete(&s_lock);
        }
    }
} s_registryExit;
}  // namespace
