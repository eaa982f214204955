// The archive engine: MFT, directory, space allocator, commit and repair.
#include "Exe/ExeArchive.h"

#include <new>
#include <string.h>

#include "Base/Rtl/BTree.h"
#include "Base/Rtl/Crc.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Host/Os/OsEndian.h"

namespace {

// NONE ends the bucket, record and spare-node lists and tells AddId that no slot was given. MFT
// chains use another end mark: a next of 0, which can't be a chain member because entry 0 of the
// table holds the table's own head.
const u32 NONE = 0xFFFFFFFFu;
const u32 MIB = 1u << 20;

// In-memory form of a table entry. The fields of PutRec and GetRec fill 8 + 4 + 2 + 1 + 1 + 4 + 4
// = 24 bytes on disk. A size of 0 means the record owns no blocks, and FreeRecord zeroes the whole
// record.
struct MftRec {
    u64 offset;
    u32 size;
    u16 trailer;
    u8 flags;
    u8 stream;
    u32 next;
    u32 crc;
};

// The position in the array is the position on disk. An id of 0 marks a free slot, so 0 can't be
// used as a file id.
struct DirSlot {
    u32 id;
    u32 record;
};

// A node is on one bucket list and, if its record lies inside the names table, on that record's
// list as well. An id of 0 marks a spare node, whose nextInBucket then links the spare list.
struct DirNode {
    u32 id;
    u32 slot;
    u32 record;
    u32 nextInBucket;  // or the next spare node
    u32 nextForRecord;
};

struct RecNames {
    u32 first;  // first node naming the record
    u32 count;
};

struct Extent {
    u64 offset;
    u64 size;
};

// Size decides first, so the nearest item not below a key is the tightest fit. The offset breaks
// ties: without it two free extents of equal size would count as the same item and one couldn't be
// told from the other.
int CompareBySize(const void* a, const void* b, uintptr_t) {
    const Extent* x = (const Extent*)a;
    const Extent* y = (const Extent*)b;
    if (x->size != y->size) return x->size < y->size ? -1 : 1;
    if (x->offset != y->offset) return x->offset < y->offset ? -1 : 1;
    return 0;
}

int CompareByOffset(const void* a, const void* b, uintptr_t) {
    const Extent* x = (const Extent*)a;
    const Extent* y = (const Extent*)b;
    if (x->offset != y->offset) return x->offset < y->offset ? -1 : 1;
    if (x->size != y->size) return x->size < y->size ? -1 : 1;
    return 0;
}

// Searches that never match: they remember the nearest item on the way down.
struct Nearest {
    BTreeCompare order;
    const Extent* best;
};
// The smallest item not below the key.
int CeilingProbe(const void* key, const void* item, uintptr_t user) {
    // The probe returns -1 or 1 and not 0, so an exact match doesn't end the search early. Each
    // accepted item turns the search towards smaller ones. With sizes 512, 1024 and 4096 and a key
    // of 1024, the 1024 item ends up as best.
    Nearest* n = (Nearest*)user;
    if (n->order(key, item, 0) <= 0) {
        if (!n->best || n->order(item, n->best, 0) < 0) n->best = (const Extent*)item;
        return -1;
    }
    return 1;
}
// The largest item below the key.
int FloorProbe(const void* key, const void* item, uintptr_t user) {
    Nearest* n = (Nearest*)user;
    if (n->order(item, key, 0) < 0) {
        if (!n->best || n->order(item, n->best, 0) > 0) n->best = (const Extent*)item;
        return 1;
    }
    return -1;
}

// Bytes are stored at fixed little-endian positions instead of copying the struct, so padding and
// the host's byte order don't reach the disk. GetRec must mirror any change made here.
void PutRec(u8* p, const MftRec& r) {
    OsStoreLe64(p, r.offset);
    OsStoreLe32(p + 8, r.size);
    OsStoreLe16(p + 12, r.trailer);
    p[14] = r.flags;
    p[15] = r.stream;
    OsStoreLe32(p + 16, r.next);
    OsStoreLe32(p + 20, r.crc);
}
MftRec GetRec(const u8* p) {
    MftRec r;
    r.offset = OsLoadLe64(p);
    r.size = OsLoadLe32(p + 8);
    r.trailer = (u16)OsLoadLe16(p + 12);
    r.flags = p[14];
    r.stream = p[15];
    r.next = OsLoadLe32(p + 16);
    r.crc = OsLoadLe32(p + 20);
    return r;
}

// A write in flight: its offset, the window it was asked for in, and how many writes of
// that offset are in flight (more than one only for the header's second half).
struct InFlight {
    u64 offset;
    u32 window;
    u32 count;
};

// Only the offset is compared. That lets WriteDone look an item up with window and count set to 0,
// and lets Write and WriteDone change the count in place without disturbing the tree's order.
int CompareInFlight(const void* a, const void* b, uintptr_t) {
    u64 x = ((const InFlight*)a)->offset;
    u64 y = ((const InFlight*)b)->offset;
    return x < y ? -1 : x > y ? 1 : 0;
}

// Bytes 16 to 31 hold the MFT's offset, its size and the flags. The header's crc covers bytes 0 to
// 11 only, so this half can be rewritten alone without touching the first.
const u64 HEADER_HALF_OFFSET = 16;

struct Header {
    u32 magic;
    u32 headerBytes;
    u32 blockSize;
    u32 crc;
    u64 mftOffset;
    u32 mftBytes;
    u32 flags;
};

}  // namespace

struct ExeArchive {
    Header header;
    u32 generation;
    Array<MftRec> mft;
    Array<u32> freeRecords;
    Array<DirSlot> dir;
    Array<u32> freeSlots;
    Array<DirNode> nodes;
    Array<u32> buckets;
    u32 spareNode;
    u32 nodesInUse;
    Array<RecNames> names;
    // Space.
    u64 blockSize;
    // First byte after the space the allocator manages. Allocate moves it up when no free extent
    // fits, MakeFree moves it down when the last extent is released, and blocks beyond it are in
    // neither tree.
    u64 endMark;
    BTree bySize;
    BTree byOffset;
    // Freed extents pass through two lists before reuse: pending holds those that no running
    // commit will release, releasing holds those the running commit hands to MakeFree once it has
    // finished.
    Array<Extent> pending;
    Array<Extent> releasing;
    // Owner.
    ExeArchiveCallbacks cb;
    uintptr_t user;
    // Set when a change is not yet covered by a commit. Commit clears it at its start, so a change
    // made while that commit runs sets it again and FinishCommit can tell that another commit is
    // needed.
    u32 dirty;
    // 0 means no commit runs. 1 waits for the data, directory and MFT writes and the first flush.
    // 2 waits for the header write, the second flush and the marker.
    u32 phase;
    u32 autoFlush;
    u32 failed;
    u64 fileLength;
    // Requests asked of the owner and not yet reported. Writes are known by their offset:
    // two writes in flight never share one, except the header's second half.
    BTree inFlight;          // InFlight items by offset
    u32 writesOutstanding;   // all writes in flight
    u32 commitWrites;        // those asked for before the running commit's first flush
    u32 headerWrites;        // those of the header's second half
    u32 window;              // counts the running commits' first flushes
    u32 flushesOutstanding;
    u32 markersOutstanding;
    u32 flushDone;           // the flush of the current phase reported success
    u32 markerDone;          // the marker of phase 2 reported
};

// ---------------------------------------------------------------------------------------
// Space

namespace {

// The mask only works while blockSize is a power of two, which ParseHeader checks. With 512-byte
// blocks, 1 becomes 512, 512 stays 512 and 513 becomes 1024; 0 stays 0.
u64 RoundUp(ExeArchive* a, u64 bytes) { return (bytes + a->blockSize - 1) & ~(a->blockSize - 1); }

// Both trees must hold the same extents at all times: bySize answers Allocate, byOffset finds the
// neighbours in MakeFree.
void TreeInsert(ExeArchive* a, const Extent& e) {
    a->bySize.Insert(&e);
    a->byOffset.Insert(&e);
}
void TreeRemove(ExeArchive* a, const Extent& e) {
    Extent copy = e;  // the item may be the tree's own copy
    a->bySize.Remove(&copy);
    a->byOffset.Remove(&copy);
}

// Best fit, cut from the front of the extent. With 512-byte blocks a request for 600 bytes needs
// 1024; if the tightest extent is {4096, 1536}, the result is 4096 and {5120, 512} goes back into
// the trees.
u64 Allocate(ExeArchive* a, u64 bytes) {
    ED_ASSERT(bytes > 0, "ExeArchive", __LINE__);
    u64 need = RoundUp(a, bytes);
    // Offset 0 sorts the key at or before every extent of the same size, so an exact fit qualifies
    // and, among equals, the one with the lowest offset wins.
    Extent key = {0, need};
    Nearest n = {CompareBySize, nullptr};
    a->bySize.FindValue(&key, CeilingProbe, (uintptr_t)&n);
    if (!n.best) {
        u64 at = a->endMark;
        a->endMark += need;
        return at;
    }
    // best points at the item inside the tree, so it is copied before the removal takes that item
    // away.
    Extent found = *n.best;
    TreeRemove(a, found);
    if (found.size > need) TreeInsert(a, Extent{found.offset + need, found.size - need});
    return found.offset;
}

// Only queues the extent. The last completed commit on disk may still refer to these blocks, so
// reusing them now could overwrite what a reopened archive needs. They reach MakeFree after a
// commit that no longer uses them has finished.
void FreeSpace(ExeArchive* a, u64 offset, u64 bytes) {
    if (!bytes) return;
    a->pending.Add(Extent{offset, RoundUp(a, bytes)});
}

// Puts a released extent back and joins it with free neighbours. With e = {2048, 512}, {1024,
// 1024} before it and {2560, 512} after it, both neighbours leave the trees and {1024, 2048} is
// inserted, provided the end mark lies beyond.
void MakeFree(ExeArchive* a, Extent e) {
    u64 end = e.offset + e.size;
    if (end < a->endMark) {
        Nearest before = {CompareByOffset, nullptr};
        // Size 0 sorts before any real extent at the same offset. The floor search thus finds one
        // that starts earlier, and the ceiling search finds one at or after this offset. The
        // asserts below then catch an extent that is released twice or overlaps a free one.
        Extent key = {e.offset, 0};
        a->byOffset.FindValue(&key, FloorProbe, (uintptr_t)&before);
        Nearest after = {CompareByOffset, nullptr};
        a->byOffset.FindValue(&key, CeilingProbe, (uintptr_t)&after);
        Extent merged = e;
        if (before.best) {
            Extent b = *before.best;
            ED_ASSERT(b.offset + b.size <= e.offset, "ExeArchive", __LINE__);
            if (b.offset + b.size == e.offset) {
                TreeRemove(a, b);
                merged.offset = b.offset;
                merged.size += b.size;
            }
        }
        if (after.best) {
            Extent f = *after.best;
            ED_ASSERT(f.offset >= end, "ExeArchive", __LINE__);
            if (f.offset == end) {
                TreeRemove(a, f);
                merged.size += f.size;
            }
        }
        TreeInsert(a, merged);
        return;
    }
    ED_ASSERT(end == a->endMark, "ExeArchive", __LINE__);
    // Space at the end is given up by lowering the mark instead of being kept as a free extent.
    a->endMark = e.offset;
    BTreeIter it;
    it.Construct();
    Extent* top = (Extent*)it.First(&a->byOffset);
    Extent last = top ? *top : Extent{0, 0};
    it.Release();
    // A free extent that ends at the lowered mark is given up too. With a mark of 4096, releasing
    // {3072, 1024} lowers it to 3072, and a free {2048, 1024} found here lowers it to 2048.
    if (top && last.offset + last.size == a->endMark) {
        TreeRemove(a, last);
        a->endMark = last.offset;
    }
}

// ---------------------------------------------------------------------------------------
// Directory: slots, the id hash and the names of each record

void HashRebuild(ExeArchive* a, u32 bucketCount) {
    a->buckets.Truncate(0);
    a->buckets.GrowCount(bucketCount, false);
    for (u32 i = 0; i < bucketCount; i++) a->buckets.data[i] = NONE;
    for (u32 i = 0; i < a->nodes.count; i++) {
        DirNode* n = &a->nodes.data[i];
        // Spare nodes must be skipped: their nextInBucket carries the spare list, and linking them
        // here would break it.
        if (!n->id) continue;
        u32 b = n->id & (bucketCount - 1);
        n->nextInBucket = a->buckets.data[b];
        a->buckets.data[b] = i;
    }
}

u32 FindNode(ExeArchive* a, u32 id) {
    // Before the first AddId there are no buckets, and the mask below would be computed from a
    // count of 0.
    if (!id || !a->buckets.count) return NONE;
    for (u32 i = a->buckets.data[id & (a->buckets.count - 1)]; i != NONE; i = a->nodes.data[i].nextInBucket)
        if (a->nodes.data[i].id == id) return i;
    return NONE;
}

// Keeps one names entry for each MFT record, so that a record number can index both arrays.
void GrowNames(ExeArchive* a) {
    if (a->names.count < a->mft.count) a->names.GrowCount(a->mft.count, true);
}

// Enters an id naming a record; the slot is taken from the free slots or appended.
void AddId(ExeArchive* a, u32 id, u32 record, u32 slot) {
    // Nodes grow in steps of 512, and the hash is resized at the same moment. The new nodes are
    // pushed from the highest index down, so the lowest is handed out first.
    if (a->spareNode == NONE) {
        u32 old = a->nodes.count;
        u32 total = (old + 1 + 511) / 512 * 512;
        a->nodes.GrowCount(total, true);
        for (u32 i = total; i-- > old;) {
            a->nodes.data[i].nextInBucket = a->spareNode;
            a->spareNode = i;
        }
        // The bucket count becomes the largest power of two not above this number, but at least
        // 16. For the first id it is 0 + 1 + 512 = 513, giving 512 buckets; with 512 nodes in use
        // it is 1025, giving 1024.
        u32 entries = a->nodesInUse + 1 + 512;
        u32 count = 16;
        while (count * 2 <= entries) count *= 2;
        HashRebuild(a, count);
    }
    u32 i = a->spareNode;
    // Taken only after the growth above, because GrowCount can move the array and leave an earlier
    // pointer dangling.
    DirNode* n = &a->nodes.data[i];
    a->spareNode = n->nextInBucket;
    a->nodesInUse++;
    if (slot == NONE) {
        if (a->freeSlots.count) {
            slot = a->freeSlots.Pop();
        } else {
            slot = a->dir.count;
            a->dir.GrowCount(slot + 1, true);
        }
    }
    a->dir.data[slot] = DirSlot{id, record};
    n->id = id;
    n->slot = slot;
    n->record = record;
    u32 b = id & (a->buckets.count - 1);
    n->nextInBucket = a->buckets.data[b];
    a->buckets.data[b] = i;
    GrowNames(a);
    // While a directory is being loaded an id can name a record beyond the MFT. Such a node goes
    // into the hash but on no record list, and LoadDirectory removes it afterwards. RemoveId makes
    // the same range check so that it doesn't search a list the node was never on.
    if (record < a->names.count) {
        RecNames* rn = &a->names.data[record];
        n->nextForRecord = rn->count ? rn->first : NONE;
        rn->first = i;
        rn->count++;
    } else {
        n->nextForRecord = NONE;
    }
}

// Takes an id out of the directory; returns the record it named and how many ids still
// name that record.
u32 RemoveId(ExeArchive* a, u32 nodeIndex, u32* namesLeft) {
    // Copied because the node is cleared below while its links and record are still needed. The
    // caller must pass a live node: the two searches run until they meet it.
    DirNode n = a->nodes.data[nodeIndex];
    // Walking a pointer to the link, not the index itself, lets the first node of a list be
    // unlinked in the same way as a later one.
    u32* link = &a->buckets.data[n.id & (a->buckets.count - 1)];
    while (*link != nodeIndex) link = &a->nodes.data[*link].nextInBucket;
    *link = n.nextInBucket;
    *namesLeft = 0;
    if (n.record < a->names.count) {
        RecNames* rn = &a->names.data[n.record];
        u32* r = &rn->first;
        while (*r != nodeIndex) r = &a->nodes.data[*r].nextForRecord;
        *r = n.nextForRecord;
        rn->count--;
        *namesLeft = rn->count;
    }
    a->dir.data[n.slot] = DirSlot{0, 0};
    // Only a live last slot shortens the array, so the numbers in freeSlots stay below dir.count.
    // With slots 0 to 2, freeing 1 and then 2 leaves a count of 2 and slot 1 still on the free
    // list.
    if (n.slot + 1 == a->dir.count)
        a->dir.Truncate(n.slot);
    else
        a->freeSlots.Add(n.slot);
    // Clearing sets the id to 0, the sign of a spare node. It must come before the link to the
    // spare list is stored, or it would wipe that link.
    memset(&a->nodes.data[nodeIndex], 0, sizeof(DirNode));
    a->nodes.data[nodeIndex].nextInBucket = a->spareNode;
    a->spareNode = nodeIndex;
    a->nodesInUse--;
    return n.record;
}

// ---------------------------------------------------------------------------------------
// MFT records and chains

u32 AllocRecord(ExeArchive* a) {
    // A reused record may still hold old contents if it came from a loaded table, so the callers
    // assign every field.
    if (a->freeRecords.count) return a->freeRecords.Pop();
    u32 r = a->mft.count;
    // This can move the table. A pointer to an MftRec taken before AllocRecord must not be used
    // after it.
    a->mft.GrowCount(r + 1, true);
    GrowNames(a);
    return r;
}

// Frees the entry only; its blocks must already have gone through FreeSpace, because the offset
// and size are wiped here. As with directory slots, a last record shortens the table and any other
// joins the free list.
void FreeRecord(ExeArchive* a, u32 r) {
    ED_ASSERT(r >= MFT_FIXED_RECORDS, "ExeArchive", __LINE__);
    memset(&a->mft.data[r], 0, sizeof(MftRec));
    if (r + 1 == a->mft.count) {
        a->mft.Truncate(r);
        if (a->names.count > r) a->names.Truncate(r);
    } else {
        a->freeRecords.Add(r);
    }
}

void FreeChain(ExeArchive* a, u32 head) {
    u32 r = head;
    u32 steps = 0;
    while (r) {
        ED_ASSERT(r >= MFT_FIXED_RECORDS && r < a->mft.count && steps++ < a->mft.count, "ExeArchive", __LINE__);
        // The copy is needed because FreeRecord zeroes the entry, or cuts it off the table, before
        // next is read.
        MftRec rec = a->mft.data[r];
        FreeSpace(a, rec.offset, rec.size);
        FreeRecord(a, r);
        r = rec.next;
    }
}

// Removes the id; frees the chain when no other id names it.
void DropId(ExeArchive* a, u32 nodeIndex) {
    u32 left;
    u32 record = RemoveId(a, nodeIndex, &left);
    // The range and head checks let an id with a bad record number be dropped from the directory
    // without freeing anything in the MFT.
    if (!left && record >= MFT_FIXED_RECORDS && record < a->mft.count &&
        (a->mft.data[record].flags & MFT_FLAG_CHAIN_HEAD))
        FreeChain(a, record);
}

// Returns 0 when the stream is absent. The step limit ends the walk even if the links formed a
// loop.
u32 FindInChain(ExeArchive* a, u32 head, u32 stream) {
    for (u32 r = head, steps = 0; r && r < a->mft.count && steps <= a->mft.count; r = a->mft.data[r].next, steps++)
        if (a->mft.data[r].stream == stream) return r;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Writing metadata and the commit

void Write(ExeArchive* a, const void* data, u64 offset, u32 bytes) {
    InFlight key = {offset, a->window, 1};
    InFlight* f = (InFlight*)a->inFlight.FindValue(&key, CompareInFlight, 0);
    if (f) {
        // Only the header's second half is written again before its last write reported,
        // and never across a commit's first flush.
        ED_ASSERT(offset == HEADER_HALF_OFFSET && f->window == a->window, "ExeArchive", __LINE__);
        f->count++;
    } else {
        a->inFlight.Insert(&key);
    }
    // The counters and the tree item are in place before the owner is called. The data is only
    // guaranteed to exist during that call: Commit frees its buffer right after it and
    // WriteHeaderHalf passes an array on its stack.
    a->writesOutstanding++;
    if (offset == HEADER_HALF_OFFSET) a->headerWrites++;
    a->cb.write(a->user, data, offset, bytes);
}

void Flush(ExeArchive* a) {
    a->flushesOutstanding++;
    // Cleared for each new flush, so the success of the first phase's flush can't be taken for
    // that of the second.
    a->flushDone = 0;
    a->cb.flush(a->user);
}

void SerializeHeader(const Header& h, u8* out) {
    OsStoreLe32(out, h.magic);
    OsStoreLe32(out + 4, h.headerBytes);
    OsStoreLe32(out + 8, h.blockSize);
    OsStoreLe32(out + 12, h.crc);
    OsStoreLe64(out + 16, h.mftOffset);
    OsStoreLe32(out + 24, h.mftBytes);
    OsStoreLe32(out + 28, h.flags);
}

void WriteHeaderHalf(ExeArchive* a) {
    if (a->failed || !a->cb.write) return;
    u8 bytes[32];
    SerializeHeader(a->header, bytes);
    Write(a, bytes + 16, 16, 16);
}

// The first change after a quiet period writes the changed flag to the header before the change
// itself is written. While a commit runs the flag is already set, because FinishCommit clears it
// only when nothing is dirty, so no write is needed then.
void MarkDirty(ExeArchive* a) {
    if (a->dirty) return;
    a->dirty = 1;
    if (a->phase == 0) {
        a->header.flags |= ARCHIVE_FLAG_CHANGED;
        WriteHeaderHalf(a);
    }
}

// A write or flush failed: the file keeps its last completed commit. The commit running
// stops, the blocks it would release stay taken, and every later change is refused.
void Fail(ExeArchive* a, u32 error) {
    if (!a->failed) LogPrintf(1, "Archive write failed (%u); changes are no longer committed", error);
    a->failed = 1;
    // With phase 0 the completions still on their way are counted down but start no further step,
    // since PublishHeader and FinishCommit both test the phase.
    a->phase = 0;
}

void Commit(ExeArchive* a) {
    // One commit runs at a time. A change that arrives during one stays dirty until FinishCommit
    // or ExeArchiveSetAutoFlush calls this again.
    if (!a->dirty || a->phase || !(a->header.flags & ARCHIVE_FLAG_CHANGED) || a->failed || !a->cb.write) return;
    a->dirty = 0;
    // Only extents freed before this point are released when this commit finishes. Those freed
    // from here on, the old directory and the old MFT among them, go to pending and wait for the
    // next commit.
    for (u32 i = 0; i < a->pending.count; i++) a->releasing.Add(a->pending.data[i]);
    a->pending.Truncate(0);

    // The directory.
    MftRec* d = &a->mft.data[MFT_RECORD_DIRECTORY];
    FreeSpace(a, d->offset, d->size);
    u64 dirBytes = (u64)a->dir.count * DIR_ENTRY_BYTES;
    ED_ASSERT(dirBytes < 0x100000000ull, "ExeArchive", __LINE__);
    if (dirBytes) {
        u8* buf = (u8*)MemAlloc((u32)dirBytes, 0, "ExeArchive", __LINE__);
        for (u32 i = 0; i < a->dir.count; i++) {
            OsStoreLe32(buf + 8 * i, a->dir.data[i].id);
            OsStoreLe32(buf + 8 * i + 4, a->dir.data[i].record);
        }
        u64 at = Allocate(a, dirBytes);
        d = &a->mft.data[MFT_RECORD_DIRECTORY];
        d->offset = at;
        d->size = (u32)dirBytes;
        d->crc = CrcUpdate(0, buf, (u32)dirBytes);
        Write(a, buf, at, (u32)dirBytes);
        MemFree(buf);
    } else {
        d->offset = 0;
        d->size = 0;
        d->crc = 0;
    }

    // The MFT.
    MftRec* m = &a->mft.data[MFT_RECORD_MFT];
    FreeSpace(a, m->offset, m->size);
    // The generation lets Scan tell the newest table from older copies left in the file. It skips
    // 0 when it wraps: 0xFFFFFFFF is followed by 1.
    a->generation = a->generation == 0xFFFFFFFFu ? 1 : a->generation + 1;
    u32 n = a->mft.count;
    u64 mftBytes = (u64)n * MFT_ENTRY_BYTES;
    ED_ASSERT(mftBytes < 0x100000000ull, "ExeArchive", __LINE__);
    // The table's size depends only on the record count, and nothing after this point adds
    // records, so the space can be reserved before the contents are ready.
    u64 at = Allocate(a, mftBytes);
    m = &a->mft.data[MFT_RECORD_MFT];
    m->offset = at;
    m->size = (u32)mftBytes;
    u8* buf = (u8*)MemAlloc((u32)mftBytes, MEM_FLAG_ZERO, "ExeArchive", __LINE__);
    // Entry 0 is not a record but the head of the table: magic, generation, a zero and the number
    // of entries. LoadMft and Scan recognise a table by it.
    OsStoreLe32(buf, MFT_MAGIC);
    OsStoreLe32(buf + 4, a->generation);
    OsStoreLe32(buf + 8, 0);
    OsStoreLe32(buf + 12, n);
    for (u32 i = 1; i < n; i++)
        if (i != MFT_RECORD_MFT) PutRec(buf + MFT_ENTRY_BYTES * i, a->mft.data[i]);
    // The table's own record, entry 3, holds this crc and so can't be part of it. The sum covers
    // entries 0 to 2 and then 4 to the end; with 20 entries that is 3 + 16 = 19 of them. LoadMft
    // must leave out the same entry.
    u32 crc = CrcUpdate(0, buf, 3 * MFT_ENTRY_BYTES);
    crc = CrcUpdate(crc, buf + 4 * MFT_ENTRY_BYTES, (u32)mftBytes - 4 * MFT_ENTRY_BYTES);
    m->crc = crc;
    PutRec(buf + MFT_ENTRY_BYTES * MFT_RECORD_MFT, *m);
    Write(a, buf, at, (u32)mftBytes);
    MemFree(buf);
    // Changed in memory only. The header on disk keeps naming the previous table until
    // PublishHeader writes it, and no other path writes this half while the phase is 1.
    a->header.mftOffset = at;
    a->header.mftBytes = (u32)mftBytes;

    // The commit covers every write asked for so far; later ones belong to later commits.
    a->commitWrites = a->writesOutstanding;
    // Writes carry the window they were asked for in. If this commit's writes were tagged 4, the
    // window is now 5, so a write asked for during the commit is tagged 5 and WriteDone doesn't
    // count it against commitWrites.
    a->window++;
    a->phase = 1;
    Flush(a);
}

void ChangeDone(ExeArchive* a) {
    if (a->phase == 0 && a->autoFlush) Commit(a);
}

// Step 5: the first flush succeeded and every write the commit covers reported success.
void PublishHeader(ExeArchive* a) {
    // Called after both write and flush completions, so whichever arrives last gets past these
    // tests. The header must not name the new table until that table and everything it refers to
    // have been written and flushed.
    if (a->phase != 1 || !a->flushDone || a->commitWrites || a->failed) return;
    WriteHeaderHalf(a);
    a->phase = 2;
    a->markerDone = 0;
    Flush(a);
    a->markersOutstanding++;
    a->cb.marker(a->user);
}

// Step 6: the header write, the second flush and the marker all reported success. Their
// notifications come in any order; the blocks the commit releases are reused only now.
void FinishCommit(ExeArchive* a) {
    if (a->phase != 2 || !a->flushDone || !a->markerDone || a->headerWrites || a->failed) return;
    // The header on disk now names the new table, so nothing in the last completed commit uses
    // these blocks any more. Doing this earlier would let Allocate hand them out while the old
    // table was still the valid one.
    for (u32 i = 0; i < a->releasing.count; i++) MakeFree(a, a->releasing.data[i]);
    a->releasing.Truncate(0);
    a->phase = 0;
    // If nothing changed meanwhile, the archive is marked unchanged. Otherwise the flag stays set,
    // and the next commit starts at once or, with autoFlush off, when ExeArchiveSetAutoFlush is
    // called.
    if (!a->dirty) {
        a->header.flags &= ~(u32)ARCHIVE_FLAG_CHANGED;
        WriteHeaderHalf(a);
    } else if (a->autoFlush) {
        Commit(a);
    }
}

void WriteDone(ExeArchive* a, u64 offset) {
    InFlight key = {offset, 0, 0};
    InFlight* f = (InFlight*)a->inFlight.FindValue(&key, CompareInFlight, 0);
    ED_ASSERT(f && a->writesOutstanding, "ExeArchive", __LINE__);  // a write this engine asked for
    // Windows up to the one the running commit closed belong to it (earlier commits have
    // seen all of theirs report).
    if (a->phase == 1 && f->window != a->window) {
        ED_ASSERT(a->commitWrites, "ExeArchive", __LINE__);
        a->commitWrites--;
    }
    // Counted for writes of any window, since ExeArchiveClose requires every request to have
    // reported, not just those of a commit.
    a->writesOutstanding--;
    if (offset == HEADER_HALF_OFFSET) a->headerWrites--;
    if (--f->count == 0) a->inFlight.Remove(&key);
}

}  // namespace

void ExeArchiveOnIoComplete(ExeArchive* a, u32 kind, u32 error, u64 offset) {
    switch (kind) {
    case ARCHIVE_IO_WRITE:
        // The write is counted off before the error is looked at, so a failed write also leaves
        // the in-flight list. Fail then sets the phase to 0, and the two calls after it do
        // nothing.
        WriteDone(a, offset);
        if (error) Fail(a, error);
        PublishHeader(a);
        FinishCommit(a);
        break;
    case ARCHIVE_IO_FLUSH:
        ED_ASSERT(a->flushesOutstanding, "ExeArchive", __LINE__);
        a->flushesOutstanding--;
        if (error) {
            Fail(a, error);
            break;
        }
        // One flush is in flight at a time while a commit runs: the one of its phase.
        if (a->phase) a->flushDone = 1;
        PublishHeader(a);
        // When PublishHeader has just started phase 2, its own Flush has cleared flushDone, so
        // this call returns at once and the first flush isn't counted twice.
        FinishCommit(a);
        break;
    case ARCHIVE_IO_MARKER:
        ED_ASSERT(a->markersOutstanding, "ExeArchive", __LINE__);
        a->markersOutstanding--;
        if (a->phase == 2) a->markerDone = 1;
        FinishCommit(a);
        break;
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------
// Loading

namespace {

// Lets LoadMft start from nothing on each attempt, as Scan may try many tables in a row. The
// header and blockSize are kept, because the loading code depends on them.
void ResetTables(ExeArchive* a) {
    a->mft.Truncate(0);
    a->freeRecords.Truncate(0);
    a->dir.Truncate(0);
    a->freeSlots.Truncate(0);
    a->nodes.Truncate(0);
    a->buckets.Truncate(0);
    a->names.Truncate(0);
    a->spareNode = NONE;
    a->nodesInUse = 0;
    a->bySize.Clear();
    a->byOffset.Clear();
    a->pending.Truncate(0);
    a->releasing.Truncate(0);
    a->endMark = 0;
    a->generation = 0;
}

bool IsFixedShape(const MftRec& r) { return r.flags == 3 && r.trailer == 0 && r.stream == 0 && r.next == 0; }

}  // namespace

struct SortExtent {
    u64 offset;
    u64 end;  // rounded to whole blocks
};

namespace {

void SortExtents(SortExtent* e, u32 n) {
    // Heap sort: no recursion, no extra memory.
    auto less = [](const SortExtent& x, const SortExtent& y) { return x.offset < y.offset; };
    // Moves an item down until neither child has a greater offset. The greatest item ends up at
    // index 0, from where the loop below swaps it behind the shrinking heap, leaving the array in
    // ascending order.
    auto sift = [&](u32 i, u32 count) {
        for (;;) {
            u32 c = 2 * i + 1;
            if (c >= count) break;
            if (c + 1 < count && less(e[c], e[c + 1])) c++;
            if (!less(e[i], e[c])) break;
            SortExtent t = e[i];
            e[i] = e[c];
            e[c] = t;
            i = c;
        }
    };
    for (u32 i = n / 2; i-- > 0;) sift(i, n);
    for (u32 k = n; k > 1; k--) {
        SortExtent t = e[0];
        e[0] = e[k - 1];
        e[k - 1] = t;
        sift(0, k - 1);
    }
}

// Loads and checks the MFT at the location; builds the free-record list and the allocator.
bool LoadMft(ExeArchive* a, u64 offset, u64 bytes) {
    ResetTables(a);
    if (bytes == 0 || bytes % MFT_ENTRY_BYTES || bytes / MFT_ENTRY_BYTES < MFT_FIXED_RECORDS) return false;
    // The length test subtracts instead of adding, so a huge offset can't overflow and slip
    // through. It is only valid because the offset has already been checked against fileLength.
    if (bytes >= 0x100000000ull || offset > a->fileLength || bytes > a->fileLength - offset) return false;
    u32 n = (u32)(bytes / MFT_ENTRY_BYTES);
    // Only the fixed records are read at first. A block that merely resembles a table is then
    // turned down before memory for the whole claimed size is taken.
    u8 head[MFT_FIXED_RECORDS * MFT_ENTRY_BYTES];
    a->cb.readNow(a->user, head, offset, sizeof(head));
    if (OsLoadLe32(head) != MFT_MAGIC || OsLoadLe32(head + 8) != 0 || OsLoadLe32(head + 12) != n) return false;
    MftRec r1 = GetRec(head + MFT_ENTRY_BYTES * MFT_RECORD_HEADER);
    MftRec r2 = GetRec(head + MFT_ENTRY_BYTES * MFT_RECORD_DIRECTORY);
    MftRec r3 = GetRec(head + MFT_ENTRY_BYTES * MFT_RECORD_MFT);
    if (!IsFixedShape(r1) || !IsFixedShape(r2) || !IsFixedShape(r3)) return false;
    if (r1.offset != 0 || r1.size != ARCHIVE_HEADER_BYTES || r1.crc != 0) return false;
    // The table must describe the very place and size it was read from, so a copy of a table lying
    // elsewhere in the file is rejected.
    if (r3.offset != offset || r3.size != bytes) return false;

    u8* all = (u8*)MemAlloc((u32)bytes, 0, "ExeArchive", __LINE__);
    memcpy(all, head, sizeof(head));
    if (n > MFT_FIXED_RECORDS)
        a->cb.readNow(a->user, all + sizeof(head), offset + sizeof(head), (u32)bytes - (u32)sizeof(head));
    u32 crc = CrcUpdate(0, all, 3 * MFT_ENTRY_BYTES);
    crc = CrcUpdate(crc, all + 4 * MFT_ENTRY_BYTES, (u32)bytes - 4 * MFT_ENTRY_BYTES);
    bool ok = crc == r3.crc;
    if (ok) {
        a->mft.GrowCount(n, true);
        for (u32 i = 1; i < n; i++) a->mft.data[i] = GetRec(all + MFT_ENTRY_BYTES * i);
        a->generation = OsLoadLe32(all + 4);
    }
    MemFree(all);
    if (!ok) return false;

    // Alignment and bounds of every extent.
    u32 extents = 0;
    for (u32 i = 1; i < n; i++) {
        const MftRec& r = a->mft.data[i];
        if (!r.size) continue;
        if (r.offset & (a->blockSize - 1)) return false;
        if (r.offset > a->fileLength || r.size > a->fileLength - r.offset) return false;
        if (r.trailer > r.size) return false;
        extents++;
    }
    // Chains: only stream records, no loops, every member in use and no member shared.
    u8* state = (u8*)MemAlloc(n, MEM_FLAG_ZERO, "ExeArchive", __LINE__);  // 0 new, 1 on the path, 2 checked
    u32* inDegree = (u32*)MemAlloc(n * 4, MEM_FLAG_ZERO, "ExeArchive", __LINE__);
    // Each stream record may follow at most one other and must be in use without being a head. Two
    // chains can therefore not share a member, and freeing one can't take blocks from another.
    for (u32 i = MFT_FIXED_RECORDS; i < n && ok; i++) {
        const MftRec& r = a->mft.data[i];
        if (!(r.flags & MFT_FLAG_IN_USE)) continue;
        if (r.next) {
            if (r.next < MFT_FIXED_RECORDS || r.next >= n) ok = false;
            else if (++inDegree[r.next] > 1) ok = false;
            else if ((a->mft.data[r.next].flags & 3) != MFT_FLAG_IN_USE) ok = false;
        }
    }
    for (u32 i = MFT_FIXED_RECORDS; i < n && ok; i++) {
        if (!(a->mft.data[i].flags & MFT_FLAG_IN_USE) || state[i]) continue;
        u32 r = i;
        // For 20 -> 21 -> 20 the walk marks 20 and 21 and comes back to 20 in state 1, which is a
        // loop. Reaching a record in state 2 is fine: its remainder was walked earlier.
        while (r && state[r] == 0) {
            state[r] = 1;
            r = a->mft.data[r].next;
        }
        if (r && state[r] == 1) ok = false;  // came back to the path: a loop
        for (u32 k = i; k && state[k] == 1; k = a->mft.data[k].next) state[k] = 2;
    }
    MemFree(inDegree);
    MemFree(state);
    if (!ok) return false;

    // Extents do not overlap; the gaps become free space.
    SortExtent* e = (SortExtent*)MemAlloc((extents ? extents : 1) * (u32)sizeof(SortExtent), 0, "ExeArchive", __LINE__);
    u32 k = 0;
    for (u32 i = 1; i < n; i++) {
        const MftRec& r = a->mft.data[i];
        if (r.size) e[k++] = SortExtent{r.offset, r.offset + RoundUp(a, r.size)};
    }
    SortExtents(e, k);
    // Walks the extents in order of offset. With 512-byte blocks and extents ending at 512 and
    // starting at 1024, the gap {512, 512} becomes free. An extent that starts before the previous
    // one's rounded end shares a block with it, and the table is rejected.
    u64 end = 0;
    for (u32 i = 0; i < k && ok; i++) {
        if (e[i].offset < end) ok = false;
        else if (e[i].offset > end) TreeInsert(a, Extent{end, e[i].offset - end});
        if (e[i].end > end) end = e[i].end;
    }
    MemFree(e);
    if (!ok) {
        a->bySize.Clear();
        a->byOffset.Clear();
        return false;
    }
    // Taken from the last extent and not from the file's length, so bytes after it are free for
    // growth.
    a->endMark = end;
    for (u32 i = MFT_FIXED_RECORDS; i < n; i++)
        if (!(a->mft.data[i].flags & MFT_FLAG_IN_USE)) a->freeRecords.Add(i);
    a->names.GrowCount(n, true);
    return true;
}

// Loads and checks the directory, then reconciles it with the MFT.
bool LoadDirectory(ExeArchive* a) {
    u32 n = a->mft.count;
    bool used = false;
    // A table with no stream record in use has nothing to name, so its directory isn't read and an
    // empty one is accepted.
    for (u32 i = MFT_FIXED_RECORDS; i < n && !used; i++) used = (a->mft.data[i].flags & MFT_FLAG_IN_USE) != 0;
    if (used) {
        const MftRec d = a->mft.data[MFT_RECORD_DIRECTORY];
        if (!d.size || d.size % DIR_ENTRY_BYTES || d.trailer) return false;
        u8* buf = (u8*)MemAlloc(d.size, 0, "ExeArchive", __LINE__);
        a->cb.readNow(a->user, buf, d.offset, d.size);
        bool ok = CrcUpdate(0, buf, d.size) == d.crc;
        u32 slots = d.size / DIR_ENTRY_BYTES;
        if (ok) {
            a->dir.GrowCount(slots, true);
            for (u32 i = 0; i < slots && ok; i++) {
                u32 id = OsLoadLe32(buf + 8 * i);
                u32 record = OsLoadLe32(buf + 8 * i + 4);
                if (!id) {
                    a->freeSlots.Add(i);
                    continue;
                }
                // Two slots with the same id would make lookups depend on hash order, so the whole
                // table is rejected rather than one of them chosen.
                if (FindNode(a, id) != NONE) {
                    ok = false;
                    break;
                }
                // The slot is passed in because entries keep their position on disk, and dir
                // already has room for all of them.
                AddId(a, id, record, i);
            }
        }
        MemFree(buf);
        if (!ok) return false;
    }
    // Ids naming a record that heads no chain.
    for (u32 i = 0; i < a->nodes.count; i++) {
        // RemoveId clears a node in place and moves no other, so removing during this walk skips
        // nothing.
        DirNode* node = &a->nodes.data[i];
        if (!node->id) continue;
        u32 r = node->record;
        if (r >= MFT_FIXED_RECORDS && r < n && (a->mft.data[r].flags & 3) == 3) continue;
        LogPrintf(2, "Entry %u exists in directory but not mft", r);
        u32 left;
        RemoveId(a, i, &left);
    }
    // Chains that no id names.
    for (u32 r = MFT_FIXED_RECORDS; r < a->mft.count; r++) {
        // Freeing a chain can shorten both arrays, which is why their counts are read again on
        // every turn. The freed blocks go to pending and become usable only after a later commit.
        if ((a->mft.data[r].flags & 3) != 3 || (r < a->names.count && a->names.data[r].count)) continue;
        LogPrintf(2, "Entry %u exists in mft but not directory", r);
        FreeChain(a, r);
    }
    // Stream records that no chain reaches hold nothing anyone can name.
    u32 count = a->mft.count;
    u8* reached = (u8*)MemAlloc(count, MEM_FLAG_ZERO, "ExeArchive", __LINE__);
    for (u32 r = MFT_FIXED_RECORDS; r < count; r++)
        if ((a->mft.data[r].flags & 3) == 3)
            for (u32 k = r; k && k < count && !reached[k]; k = a->mft.data[k].next) reached[k] = 1;
    // Goes from the top down so that unused records at the end can be cut off one after another.
    // The marks keep their original size while the table shrinks, hence the second range test
    // inside.
    for (u32 r = count; r-- > MFT_FIXED_RECORDS;) {
        if (r >= a->mft.count || !(a->mft.data[r].flags & MFT_FLAG_IN_USE) || reached[r]) continue;
        LogPrintf(2, "Entry %u exists in mft but not directory", r);
        MftRec rec = a->mft.data[r];
        FreeSpace(a, rec.offset, rec.size);
        // Keep the free-record list consistent with FreeRecord's rule.
        for (u32 j = 0; j < a->freeRecords.count; j++) ED_ASSERT(a->freeRecords.data[j] != r, "ExeArchive", __LINE__);
        FreeRecord(a, r);
    }
    MemFree(reached);
    return true;
}

bool LoadTable(ExeArchive* a, u64 offset, u64 bytes) { return LoadMft(a, offset, bytes) && LoadDirectory(a); }

// The fields are filled in even when the header is rejected; ExeArchiveOpen uses that to try the
// block size of a damaged header.
bool ParseHeader(const u8* h, Header* out) {
    out->magic = OsLoadLe32(h);
    out->headerBytes = OsLoadLe32(h + 4);
    out->blockSize = OsLoadLe32(h + 8);
    out->crc = OsLoadLe32(h + 12);
    out->mftOffset = OsLoadLe64(h + 16);
    out->mftBytes = OsLoadLe32(h + 24);
    out->flags = OsLoadLe32(h + 28);
    u32 b = out->blockSize;
    return out->magic == ARCHIVE_MAGIC && out->headerBytes >= ARCHIVE_HEADER_BYTES && b && b <= 65536 &&
           !(b & (b - 1)) && CrcUpdate(0, h, 12) == out->crc;
}

// Compares by signed distance, so the order survives the wrap. 1 against 0xFFFFFFFF gives 2 and is
// newer; 5 against 7 gives -2 and is not.
bool IsNewer(u32 g1, u32 g2) { return (i32)(g1 - g2) > 0; }

// Looks for the newest MFT that loads, at every block boundary of the file.
bool Scan(ExeArchive* a, u8* piece, u32 steps, u32 total, ExeArchiveProgress progress) {
    bool found = false;
    u64 bestOffset = 0, bestBytes = 0;
    u32 bestGeneration = 0;
    bool lastWasBest = false;
    for (u32 s = 0; s < steps; s++) {
        if (progress) progress(s, total);
        u64 start = (u64)s * MIB;
        // The last piece may be shorter than the rest. The block size is a power of two of at most
        // 65536 and so divides 1 MiB, which puts every piece on a block boundary.
        u64 len = a->fileLength - start < MIB ? a->fileLength - start : MIB;
        a->cb.readNow(a->user, piece, start, (u32)len);
        for (u64 p = 0; p + MFT_ENTRY_BYTES <= len; p += a->blockSize) {
            if (OsLoadLe32(piece + p) != MFT_MAGIC || OsLoadLe32(piece + p + 8) != 0) continue;
            u32 count = OsLoadLe32(piece + p + 12);
            if (count <= 15) continue;
            u64 bytes = (u64)count * MFT_ENTRY_BYTES;
            // Each attempt replaces all the loaded tables, whether it succeeds or not. Only the
            // place, size and generation of the best one are remembered. LoadTable reads from the
            // file itself, so a table may extend past this piece.
            bool ok = LoadTable(a, start + p, bytes);
            lastWasBest = false;
            if (ok && (!found || IsNewer(a->generation, bestGeneration))) {
                found = true;
                bestOffset = start + p;
                bestBytes = bytes;
                bestGeneration = a->generation;
                lastWasBest = true;
            }
        }
    }
    if (!found) return false;
    // If another candidate was tried after the best one, its contents or an empty state are in
    // memory now, so the best table is loaded once more.
    if (!lastWasBest && !LoadTable(a, bestOffset, bestBytes)) return false;
    a->header.mftOffset = bestOffset;
    a->header.mftBytes = (u32)bestBytes;
    return true;
}

// Checks the stored bytes of every stream; chains with a bad stream are dropped.
void CheckStreams(ExeArchive* a, u8* piece, u32 scanSteps, u32 checkSteps, u32 total,
                  ExeArchiveProgress progress) {
    u32 n = a->mft.count;
    // The heads are worked out beforehand because dropping a chain clears its records, after which
    // a member could no longer be traced to its head.
    u32* headOf = (u32*)MemAlloc(n * 4, MEM_FLAG_ZERO, "ExeArchive", __LINE__);
    for (u32 r = MFT_FIXED_RECORDS; r < n; r++)
        if ((a->mft.data[r].flags & 3) == 3)
            for (u32 k = r; k && k < n && !headOf[k]; k = a->mft.data[k].next) headOf[k] = r;
    u32 done = 0;
    for (u32 r = MFT_FIXED_RECORDS; r < n; r++) {
        // Spreads the steps evenly over the records, at most one step for each. With 200 records
        // and 10 steps, the step with done at 1 is due when r reaches 20, as both sides are then
        // 6553.
        if (progress && done < checkSteps && (u64)r * 65536 / n >= (u64)done * 65536 / checkSteps) {
            progress(scanSteps + done, total);
            done++;
        }
        // Dropping chains can shorten the table during the loop. Members of a dropped chain that
        // remain in the table have zeroed flags and are passed over below.
        if (r >= a->mft.count) continue;
        MftRec rec = a->mft.data[r];
        if (!(rec.flags & MFT_FLAG_IN_USE)) continue;
        u32 crc = 0;
        if (rec.size && rec.offset <= a->fileLength && rec.size <= a->fileLength - rec.offset) {
            for (u32 at = 0; at < rec.size;) {
                u32 len = rec.size - at < MIB ? rec.size - at : MIB;
                a->cb.readNow(a->user, piece, rec.offset + at, len);
                crc = CrcUpdate(crc, piece, len);
                at += len;
            }
        }
        if (crc == rec.crc) continue;
        u32 head = headOf[r];
        if (!head) continue;
        // Remove every id naming the chain; the last removal frees it.
        while (head < a->names.count && a->names.data[head].count) DropId(a, a->names.data[head].first);
        // Needed for a chain that had no names. After the loop above has dropped the last name,
        // the chain is already gone and this test fails.
        if (a->mft.count > head && (a->mft.data[head].flags & 3) == 3) FreeChain(a, head);
    }
    MemFree(headOf);
    if (progress) progress(total, total);
}

void Create(ExeArchive* a) {
    ResetTables(a);
    a->blockSize = ARCHIVE_BLOCK_SIZE;
    a->mft.GrowCount(MFT_FIXED_RECORDS, true);
    a->names.GrowCount(MFT_FIXED_RECORDS, true);
    for (u32 i = MFT_RECORD_HEADER; i <= MFT_RECORD_MFT; i++) a->mft.data[i].flags = 3;
    // The allocator is empty, so the first allocation starts at 0, where the header has to be. It
    // must come before any other, or the header would be laid over someone's blocks.
    u64 at = Allocate(a, ARCHIVE_HEADER_BYTES);
    ED_ASSERT(at == 0, "ExeArchive", __LINE__);
    a->mft.data[MFT_RECORD_HEADER].size = ARCHIVE_HEADER_BYTES;
    Header& h = a->header;
    h.magic = ARCHIVE_MAGIC;
    h.headerBytes = ARCHIVE_HEADER_BYTES;
    h.blockSize = ARCHIVE_BLOCK_SIZE;
    u8 bytes[32];
    SerializeHeader(h, bytes);
    // The crc is taken over the serialized first 12 bytes, so the header is serialized once to
    // compute it and again to include it.
    h.crc = CrcUpdate(0, bytes, 12);
    h.mftOffset = 0;
    h.mftBytes = 0;
    // Commit refuses to run without this flag. Writing it here is also why ExeArchiveOpen sets
    // dirty by hand: MarkDirty would write the same half again.
    h.flags = ARCHIVE_FLAG_CHANGED;
    SerializeHeader(h, bytes);
    a->cb.writeNow(a->user, bytes, 0, sizeof(bytes));
}

// Writes a fresh header (bytes 0-31) for a table found by the scan.
void RewriteHeader(ExeArchive* a) {
    Header& h = a->header;
    h.magic = ARCHIVE_MAGIC;
    h.headerBytes = ARCHIVE_HEADER_BYTES;
    h.blockSize = (u32)a->blockSize;
    u8 bytes[32];
    SerializeHeader(h, bytes);
    h.crc = CrcUpdate(0, bytes, 12);
    SerializeHeader(h, bytes);
    a->cb.writeNow(a->user, bytes, 0, sizeof(bytes));
}

// Undoes the placement new in ExeArchiveOpen, which takes its memory from MemAlloc: the destructor
// is called by hand and the memory returned with MemFree.
void ArchiveDestroy(ExeArchive* a) {
    a->bySize.Destruct();
    a->byOffset.Destruct();
    a->inFlight.Destruct();
    a->~ExeArchive();
    MemFree(a);
}

}  // namespace

// Returns 0 only when nothing could be loaded and the archive isn't writable. With create set and
// the callbacks present, a file without a usable table gets a new empty archive in its place.
u32 ExeArchiveOpen(u32 create, const ExeArchiveCallbacks* callbacks, u64 fileLength, ExeArchiveProgress progress,
                   uintptr_t user, ExeArchive** archive) {
    ED_ASSERT(callbacks && callbacks->readNow && archive, "ExeArchive", __LINE__);
    *archive = nullptr;
    ExeArchive* a = new (MemAlloc(sizeof(ExeArchive), MEM_FLAG_ZERO, "ExeArchive", __LINE__)) ExeArchive();
    a->cb = *callbacks;
    a->user = user;
    a->fileLength = fileLength;
    a->autoFlush = 1;
    a->spareNode = NONE;
    a->mft.growStep = 10;
    a->freeRecords.growStep = 64;
    a->dir.growStep = 32;
    a->freeSlots.growStep = 64;
    a->names.growStep = 32;
    a->bySize.Construct(CompareBySize, sizeof(Extent));
    a->byOffset.Construct(CompareByOffset, sizeof(Extent));
    a->inFlight.Construct(CompareInFlight, sizeof(InFlight));
    bool writable = create && a->cb.write && a->cb.flush && a->cb.marker && a->cb.writeNow;

    bool ok = false;
    bool headerOk = false;
    if (fileLength >= ARCHIVE_HEADER_BYTES) {
        u8 h[32];
        a->cb.readNow(a->user, h, 0, sizeof(h));
        headerOk = ParseHeader(h, &a->header);
        if (!headerOk && writable) {
            // A damaged header: look for the table before anything is recreated over it.
            u32 b = a->header.blockSize;
            // The first half may be damaged elsewhere, so its block size is kept if it is
            // plausible. Scan steps by this value, and a wrong one could make it miss the table.
            a->blockSize = (b && b <= 65536 && !(b & (b - 1))) ? b : ARCHIVE_BLOCK_SIZE;
            a->header.mftOffset = 0;
            a->header.mftBytes = 0;
            a->header.flags = ARCHIVE_FLAG_REPAIR;
        }
    }
    if (headerOk || (writable && fileLength >= ARCHIVE_HEADER_BYTES)) {
        if (headerOk) a->blockSize = a->header.blockSize;
        Header& h = a->header;
        // The repair flag, or a table lying beyond the file, asks for a check of every stream even
        // if the table loads. The flag is cleared in memory next, so a completed check isn't
        // repeated at each open.
        bool verify = (h.flags & ARCHIVE_FLAG_REPAIR) || h.mftOffset > fileLength || h.mftBytes > fileLength - h.mftOffset;
        h.flags &= ~(u32)(ARCHIVE_FLAG_CHANGED | ARCHIVE_FLAG_REPAIR);
        bool loaded = h.mftBytes && LoadTable(a, h.mftOffset, h.mftBytes);
        if (loaded && !verify) {
            ok = true;
        } else {
            LogPrintf(1, "Repairing corrupt archive");
            // Nothing read is longer than the file: a small file needs no 1 MiB buffer.
            u32 pieceBytes = fileLength < MIB ? (u32)fileLength + 1 : MIB;
            u8* piece = (u8*)MemAlloc(pieceBytes, 0, "ExeArchive", __LINE__);
            u32 mib = (u32)((fileLength + MIB - 1) / MIB);
            // A table that loaded needs no search, only the check. A damaged 3 MiB file gives 3 +
            // 10 = 13 progress steps, and one of 25 MiB gives 25 + 25 = 50.
            u32 scanSteps = loaded ? 0 : mib;
            u32 checkSteps = mib < 10 ? 10 : mib;
            u32 total = scanSteps + checkSteps;
            ok = loaded || Scan(a, piece, scanSteps, total, progress);
            if (ok) {
                CheckStreams(a, piece, scanSteps, checkSteps, total, progress);
                // A bad header gets this far only when the archive is writable, so writeNow is
                // present here.
                if (!headerOk) RewriteHeader(a);
                if (writable) {
                    // Chains dropped by the check are gone in memory only, so a commit is started
                    // to put the repaired tables on disk.
                    MarkDirty(a);
                    Commit(a);
                }
            }
            MemFree(piece);
        }
    }
    if (!ok) {
        if (!writable) {
            ArchiveDestroy(a);
            return 0;
        }
        Create(a);
        a->dirty = 1;
        Commit(a);
    }
    *archive = a;
    return 1;
}

void ExeArchiveClose(ExeArchive* a, u64* endMark) {
    // A completion reported after the engine is gone would reach freed memory: the owner
    // waits for (or completes) every request first.
    ED_ASSERT(!a->writesOutstanding && !a->flushesOutstanding && !a->markersOutstanding, "ExeArchive", __LINE__);
    // Closing starts no commit. Changes still waiting, for instance with autoFlush off, are not in
    // the file's tables.
    if (endMark) *endMark = a->endMark;
    ArchiveDestroy(a);
}

// ---------------------------------------------------------------------------------------
// Streams and files

u32 ExeArchiveGetStreamInfo(ExeArchive* a, u32 fileId, u32 stream, u32* record, u32* size, u32* trailerBytes) {
    u32 node = FindNode(a, fileId);
    u32 r = node == NONE ? 0 : FindInChain(a, a->nodes.data[node].record, stream);
    if (!r) return 0;
    if (record) *record = r;
    if (size) *size = a->mft.data[r].size;
    if (trailerBytes) *trailerBytes = a->mft.data[r].trailer;
    return 1;
}

u32 ExeArchiveFindStream(ExeArchive* a, u32 fileId, u32 stream, u32* record) {
    return ExeArchiveGetStreamInfo(a, fileId, stream, record, nullptr, nullptr);
}

void ExeArchiveReadStream(ExeArchive* a, u32 record, void* buffer, u32* crc) {
    ED_ASSERT(record >= MFT_FIXED_RECORDS && record < a->mft.count, "ExeArchive", __LINE__);
    const MftRec& r = a->mft.data[record];
    ED_ASSERT(r.flags & MFT_FLAG_IN_USE, "ExeArchive", __LINE__);
    // This is the crc stored when the stream was written. Nothing is compared here, as the data
    // has only been asked for; the caller can check it once the read is complete.
    if (crc) *crc = r.crc;
    // For an empty stream no read is asked for, so the owner has no request to report on.
    if (r.size) a->cb.read(a->user, buffer, r.offset, r.size);
}

namespace {

// Must be asked before MarkDirty and before any table is touched, so that a refused change leaves
// the archive exactly as it was.
bool Refuse(ExeArchive* a) {
    if (!a->cb.write) {
        LogPrintf(2, "Archive is read-only: change refused");
        return true;
    }
    if (a->failed) {
        LogPrintf(1, "Archive write failed earlier: change refused");
        return true;
    }
    return false;
}

}  // namespace

// A stream is never overwritten in place: the new bytes get their own blocks and the old ones go
// to pending. Until the next commit is published, the table on disk still describes the old
// contents. Returns the record, or 0 if refused.
u32 ExeArchiveWriteStream(ExeArchive* a, u32 fileId, u32 stream, u32* record, const void* data, u32 bytes,
                          u32 trailerBytes) {
    ED_ASSERT(fileId != 0 && stream < 256, "ExeArchive", __LINE__);
    ED_ASSERT(trailerBytes <= bytes && trailerBytes <= 0xFFFF && (data || !bytes), "ExeArchive", __LINE__);
    if (Refuse(a)) return 0;
    MarkDirty(a);
    u32 node = FindNode(a, fileId);
    u32 r;
    if (node == NONE) {
        r = AllocRecord(a);
        a->mft.data[r] = MftRec{0, 0, 0, 3, (u8)stream, 0, 0};
        AddId(a, fileId, r, NONE);
    } else {
        u32 head = a->nodes.data[node].record;
        r = FindInChain(a, head, stream);
        if (!r) {
            r = AllocRecord(a);
            MftRec* h = &a->mft.data[head];
            // The new record goes in right behind the head, so the head and thus the directory
            // stay as they are. Adding 30 to the chain 20 -> 25 gives 20 -> 30 -> 25.
            a->mft.data[r] = MftRec{0, 0, 0, MFT_FLAG_IN_USE, (u8)stream, h->next, 0};
            a->mft.data[head].next = r;
        }
    }
    MftRec* rec = &a->mft.data[r];
    FreeSpace(a, rec->offset, rec->size);
    u64 at = bytes ? Allocate(a, bytes) : 0;
    rec = &a->mft.data[r];
    rec->offset = at;
    rec->size = bytes;
    rec->trailer = (u16)trailerBytes;
    rec->crc = CrcUpdate(0, data, bytes);
    if (record) *record = r;
    // Must come before ChangeDone: a commit covers the writes asked for up to its start, and the
    // table it writes already refers to these bytes.
    if (bytes) Write(a, data, at, bytes);
    ChangeDone(a);
    return r;
}

u32 ExeArchiveDeleteFile(ExeArchive* a, u32 fileId) {
    u32 node = FindNode(a, fileId);
    if (node == NONE) return 0;
    if (Refuse(a)) return 0;
    MarkDirty(a);
    // Other ids linked to the same chain keep it alive; its blocks are given up only with the last
    // name.
    DropId(a, node);
    ChangeDone(a);
    return 1;
}

u32 ExeArchiveLinkFile(ExeArchive* a, u32 newId, u32 existingId) {
    ED_ASSERT(newId != 0, "ExeArchive", __LINE__);
    u32 existing = FindNode(a, existingId);
    if (existing == NONE) return 0;
    if (newId == existingId) return 1;
    u32 head = a->nodes.data[existing].record;
    u32 current = FindNode(a, newId);
    // Already linked to the same chain. Returning here avoids a pointless commit.
    if (current != NONE && a->nodes.data[current].record == head) return 1;
    if (Refuse(a)) return 0;
    MarkDirty(a);
    // The new id is taken off its former chain, which is freed if nothing else names it. That
    // can't be the chain of existingId, since the test above has shown the two records to differ.
    if (current != NONE) DropId(a, current);
    AddId(a, newId, head, NONE);
    ChangeDone(a);
    return 1;
}

u32 ExeArchiveGetIdRange(ExeArchive* a, u32 fileId, u32* lowest, u32* highest) {
    u32 node = FindNode(a, fileId);
    if (node == NONE) return 0;
    u32 lo = fileId, hi = fileId;
    u32 record = a->nodes.data[node].record;
    // A record outside the names table has no list to walk, and the range is then just the id
    // itself.
    if (record < a->names.count)
        for (u32 i = a->names.data[record].first, k = a->names.data[record].count; k; k--, i = a->nodes.data[i].nextForRecord) {
            u32 id = a->nodes.data[i].id;
            if (id < lo) lo = id;
            if (id > hi) hi = id;
        }
    if (lowest) *lowest = lo;
    if (highest) *highest = hi;
    return 1;
}

void ExeArchiveListEntries(ExeArchive* a, Array<ExeArchiveListing>* out) {
    u8* listed = (u8*)MemAlloc(a->mft.count ? a->mft.count : 1, MEM_FLAG_ZERO, "ExeArchive", __LINE__);
    for (u32 b = 0; b < a->buckets.count; b++) {
        for (u32 i = a->buckets.data[b]; i != NONE; i = a->nodes.data[i].nextInBucket) {
            u32 head = a->nodes.data[i].record;
            // Several ids can lead to the same head, so the marks make sure a chain is listed
            // once. The chains come in bucket order, not sorted by id.
            if (head >= a->mft.count || listed[head]) continue;
            listed[head] = 1;
            u32 lo = 0, hi = 0;
            ExeArchiveGetIdRange(a, a->nodes.data[i].id, &lo, &hi);
            for (u32 r = head, steps = 0; r && r < a->mft.count && steps <= a->mft.count; r = a->mft.data[r].next, steps++) {
                const MftRec& rec = a->mft.data[r];
                ExeArchiveListing l = {rec.offset, rec.size + rec.trailer, rec.stream, 0, 0, lo, hi};
                out->Add(l);
            }
        }
    }
    MemFree(listed);
}

void ExeArchiveSetAutoFlush(ExeArchive* a, u32 on) {
    a->autoFlush = on;
    // Commits waiting changes whatever the new value is, so calling this with 0 also writes out
    // what has gathered so far.
    if (a->dirty && a->phase == 0) Commit(a);
}

void ExeArchiveRequestRepair(ExeArchive* a) {
    a->header.flags |= ARCHIVE_FLAG_REPAIR;
    // During a commit the flag is only set in memory, since writing this half early would publish
    // the new table's place too soon. The header writes of the commit carry it along.
    if (a->phase == 0) WriteHeaderHalf(a);
}

void ExeArchiveGetState(ExeArchive* a, ExeArchiveState* s) {
    s->dirty = a->dirty;
    s->phase = a->phase;
    s->failed = a->failed;
    // ExeArchiveClose asserts that this sum is 0, so an owner can poll it before closing.
    s->outstanding = a->writesOutstanding + a->flushesOutstanding + a->markersOutstanding;
    s->generation = a->generation;
    s->records = a->mft.count;
    s->blockSize = (u32)a->blockSize;
    s->endMark = a->endMark;
    s->mftOffset = a->header.mftOffset;
    s->mftBytes = a->header.mftBytes;
    s->headerFlags = a->header.flags;
}
