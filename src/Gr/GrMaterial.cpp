// Materials made from per-stage tables: interned texture sets, plain stage blocks with
// their derived block flags, and materials with their sort-order rules.
#include "Gr/GrMaterial.h"

#include <cstddef>
#include <string.h>

#include "Base/Rtl/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Gr/GrId.h"
#include "Gr/GrMaterialFile.h"
#include "Gr/GrTexture.h"

#define GRMAT "GrMaterial"

// Material data: the 'AMAT' bytes, shared by the materials made of them. Data from memory
// is interned by its bytes, file data is kept per file name.
struct GrMaterialData : HandleObject {
    // Empty until the file has been read, and still empty when the file was missing or failed its
    // check.
    Array<u8> bytes;
    struct GrMaterialSource* source = nullptr;  // the file it is read from, or null
    HashLinks node;

    ~GrMaterialData() override;
};

// A material file being read: kept by exact name for the rest of the run.
struct GrMaterialSource {
    wchar* name = nullptr;
    // Open from the first load step until the data has been copied.
    HFile file = nullptr;
    GrMaterialData* holder = nullptr;  // one reference
    // 1 while the source is in the load queue, which also means that its data is not complete yet.
    u32 queued = 0;
    HashLinks node;
    ListLink queueLink;
};

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// An intern table for a type with a member called node. The table takes no reference: an entry
// removes itself in its destructor, so lookups find living objects.
template <class T>
struct Interned {
    Hash<T> table;
    Interned() { table.Init((i32)offsetof(T, node), 8); }
};
#pragma GCC diagnostic pop

Interned<GrTextureSet>& Sets() {
    static Interned<GrTextureSet> s;
    return s;
}
// Blocks of the different kinds share this table, so a match must test blockKind before casting.
Interned<GrStageBlock>& Blocks() {
    static Interned<GrStageBlock> s;
    return s;
}
// Code-made materials and file or data materials live apart.
Interned<CIGrMaterial>& Materials(u32 fromData) {
    static Interned<CIGrMaterial> s[2];
    return s[fromData ? 1 : 0];
}
Interned<GrMaterialProgram>& Programs() {
    static Interned<GrMaterialProgram> s;
    return s;
}
// Data given from memory. Holders of files are not entered here; they are found through their
// source's name.
Interned<GrMaterialData>& Holders() {
    static Interned<GrMaterialData> s;
    return s;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct Sources {
    Hash<GrMaterialSource> names;
    List<GrMaterialSource> loadQueue;
    Array<GrMaterialSource*> all;  // every source, for the rest of the run
    Sources() {
        names.Init((i32)offsetof(GrMaterialSource, node), 8);
        loadQueue.SetLinkOffset((i32)offsetof(GrMaterialSource, queueLink));
    }
};
#pragma GCC diagnostic pop

// Never destroyed: the sources live for the whole run.
Sources& Files() {
    static Sources* s = new Sources;
    return *s;
}

// ---- hashing of contents ----

struct Hasher {
    u32 h = 0x325D1EAE;
    // The running value enters each step, so the same pieces in another order give another hash.
    void Bytes(const void* data, u32 n) { h ^= HashBase::HashBytes(data, n) + 0x9E3779B9 + (h << 6) + (h >> 2); }
    template <class T>
    void Value(const T& v) {
        // Hashes the raw bytes: a pointer counts by its address, not by what it points to, which
        // suits contents that are interned themselves.
        Bytes(&v, sizeof v);
    }
};

template <class T>
bool SameArray(const Array<T>& a, const Array<T>& b) {
    // Empty arrays are equal without calling memcmp, whose pointers could be null then.
    return a.count == b.count && (a.count == 0 || memcmp(a.data, b.data, sizeof(T) * a.count) == 0);
}

// ---- texture sets ----

GrTextureSet* InternSet(u32 count, CIGrTexture* const* textures) {
    // Two sets are the same when they hold the same texture objects in the same order; a count of
    // 0 gives the empty set. The result carries no reference for the caller, so one must be taken
    // before anything else could release the set.
    Hasher h;
    for (u32 i = 0; i < count; i++) h.Value(textures[i]);
    GrTextureSet* found = Sets().table.FindHashed(h.h, [&](const GrTextureSet* s) {
        return s->textures.count == count && (!count || memcmp(s->textures.data, textures, sizeof(void*) * count) == 0);
    });
    if (found) return found;
    auto* s = new (MemAlloc(sizeof(GrTextureSet), 0, GRMAT, __LINE__)) GrTextureSet();
    HashLinks::Init(&s->node);
    for (u32 i = 0; i < count; i++) {
        if (!textures[i]) EdAssertFail("", GRMAT, __LINE__);
        GrRef(textures[i]);
        s->textures.Add(textures[i]);
        s->ids.Add(IGrTextureGetId(textures[i]));
        // The mask has 32 bits, so textures from index 32 on are not recorded. Cube textures at 0
        // and 2 give 0x5.
        if (i < 32 && textures[i]->data->GetKind() == GR_TEXTURE_KIND_CUBE) s->cubeMask |= 1u << i;
    }
    // Registration and the table entry come last, when the contents that the hash stands for are
    // complete.
    GrIdRegister(s, GR_KIND_TEXTURE_SET);
    Sets().table.Add(s, h.h);
    return s;
}

// ---- plain stage blocks ----

// The render-state word of the creation flags and the sort order.
u32 RenderState(u32 f, u32 sortOrder) {
    // The first matching flag decides: 0x80 before 0x200000 before neither. For example, flags
    // 0x21 give 0x4 | 0x2 | 0x80 = 0x86.
    u32 w = (f & 0x80) ? 0x10 : (f & 0x200000) ? 0x8 : 0x4;
    if (f & 0x1) w |= 0x2;
    if (f & 0x8) w |= 0x20;
    if (f & 0x10) w |= 0x40;
    if (f & 0x20) w |= 0x80;
    if (f & 0x40) w |= 0x100;
    // One of these four results at most; a flag further down the chain is ignored when an earlier
    // one is set.
    if (f & 0x100000) w |= 0x800000;
    else if (f & 0x200000) w |= 0x1000000;
    else if (f & 0x400000) w |= 0x2000000;
    else if (f & 0x10000) w |= 0x10000;
    if (f & 0x1000000) w |= 0x80000;
    if (f & 0x800000) w |= 0x20000;
    if (f & 0x400) w |= 0x800 | 0x20000000;
    if (f & 0x8000) w |= 0x8000 | 0x20000000;
    if (sortOrder == 1) w |= 0x2000;
    return w;
}

// Whether the stage flags of a block go together.
bool StageFlagsValid(u32 n, const u32* flags) {
    // The low three bits mark a stage with a source. Such a stage needs one of the bits in 0x78,
    // and a stage without a source may have none of them. Two rules reach across stages: 0x9 and
    // 0x100000 are each valid alone, but together they are refused, because 0x100000 in one stage
    // excludes 0x8 and 0x10 in the whole block.
    bool hasScroll = false, hasBlend = false;
    for (u32 i = 0; i < n; i++) {
        u32 f = flags[i];
        bool source = f & 0x7;
        if (!source && (f & (0x200000 | 0x78))) return false;
        if (source && !(f & 0x78)) return false;
        if ((f & 0x8) && (f & 0x20)) return false;
        if ((f & 0x10) && (f & 0x40)) return false;
        if ((f & 0x100000) && source) return false;
        if (f & 0x100000) hasScroll = true;
        if (f & (0x8 | 0x10)) hasBlend = true;
    }
    return !(hasScroll && hasBlend);
}

GrPlainBlock* InternPlainBlock(u32 n, const u32* ops, const u32* stageFlags, const i32* textureSlots,
                               const i32* transformSlots, u32 flags, u32 sortOrder) {
    // The candidate is built in full before the lookup, because the hash and the comparison work
    // on the normalised slots and flags, not on the arguments. At least one stage is required: the
    // first and the last op are read without a test.
    auto* b = new (MemAlloc(sizeof(GrPlainBlock), 0, GRMAT, __LINE__)) GrPlainBlock();
    HashLinks::Init(&b->node);
    b->blockKind = GR_BLOCK_KIND_PLAIN;
    for (u32 i = 0; i < n; i++) {
        u32 op = ops[i];
        u32 f = stageFlags ? stageFlags[i] : 0;
        // A stage's texture slot is the coordinate set it samples with (negative: generated);
        // without slots every stage reads the first set, the one every geometry has.
        i32 tex = textureSlots ? textureSlots[i] : 0;
        i32 xf = transformSlots ? transformSlots[i] : -1;
        // Stage flag 0x40000 only goes with ops 1, 2, 4, 5, 7 and 8.
        if (!(op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8)) f &= ~0x40000u;
        // Flag 0x1000000 follows from a negative slot, and 0x1000 survives only with one, whatever
        // the caller passed.
        if (tex < 0) f |= 0x1000000;
        else f &= ~0x1000u;
        // A transform slot without flag 0x800 has no effect; setting it to -1 lets blocks that
        // differ only there be shared.
        if (!(f & 0x800)) xf = -1;
        b->ops.Add(op);
        b->textureSlots.Add(tex);
        b->transformSlots.Add(xf);
        b->stageFlags.Add(f);
    }
    // The mask removes bits 0x20000 and 0x80000 that RenderState may have set. In a plain block
    // they are derived from the stage flags below.
    u32 w = RenderState(flags, sortOrder) & 0x3381B9FE;
    // Starting at -1 makes the counts below come out as 0 when no slot is used.
    i32 highestTexture = -1, highestTransform = -1;
    bool anyScroll = false, anyLacksKeep = false;
    for (u32 i = 0; i < n; i++) {
        u32 f = b->stageFlags.data[i];
        i32 tex = b->textureSlots.data[i];
        if (tex == -2 || tex == -3) w |= 0x100000;
        if (f & 0x100000) anyScroll = true;
        if (f & (0x20 | 0x40)) w |= 0x80000;
        if (!(f & 0x40000)) anyLacksKeep = true;
        if (f & 0x400000) w |= 0x40000000;
        if (tex > highestTexture) highestTexture = tex;
        if ((f & 0x800) && b->transformSlots.data[i] > highestTransform) highestTransform = b->transformSlots.data[i];
    }
    // Bits 0x40000 and 0x20000 exclude each other here: the blend flags of the stages count only
    // when no stage has 0x100000.
    if (anyScroll) w |= 0x40000;
    else
        for (u32 i = 0; i < n; i++)
            if (b->stageFlags.data[i] & (0x8 | 0x10)) w |= 0x20000;
    u32 first = b->ops.data[0], last = b->ops.data[n - 1];
    if (first != 0) w |= 0x8000000;
    // Ops 3, 3 without stage flags are translucent; ops 4, 1 are not, because of the last op. Flag
    // 0x40000 on each of the stages also makes the block opaque.
    bool translucent = first > 2 && last != 1 && last != 2 && anyLacksKeep;
    if (translucent) {
        w |= 0x4000000;
        bool sameAfter = true;
        for (u32 i = 1; i < n; i++)
            if (b->ops.data[i] != first) sameAfter = false;
        // Not mixed means that the ops are all 3 or all 13. Ops 3, 3 stay unmixed, while 3, 4 or a
        // lone 4 are mixed. MakeMaterial keeps some creation flags for mixed blocks only.
        if ((first != 3 && first != 13) || !sameAfter) w |= 0x400000;
    }
    b->blockFlags = w;
    // Highest slot plus one, not the number of slots in use: slots 0 and 2 need 3.
    b->texturesNeeded = (u32)(highestTexture + 1);
    b->transformsNeeded = (u32)(highestTransform + 1);

    Hasher h;
    h.Value(b->blockKind);
    h.Value(b->blockFlags);
    h.Bytes(b->ops.data, 4 * n);
    h.Bytes(b->textureSlots.data, 4 * n);
    h.Bytes(b->transformSlots.data, 4 * n);
    h.Bytes(b->stageFlags.data, 4 * n);
    GrStageBlock* found = Blocks().table.FindHashed(h.h, [&](const GrStageBlock* s) {
        if (s->blockKind != GR_BLOCK_KIND_PLAIN || s->blockFlags != b->blockFlags) return false;
        auto* p = static_cast<const GrPlainBlock*>(s);
        return SameArray(p->ops, b->ops) && SameArray(p->textureSlots, b->textureSlots) &&
               SameArray(p->transformSlots, b->transformSlots) && SameArray(p->stageFlags, b->stageFlags);
    });
    if (found) {
        // The candidate came from MemAlloc and placement new, so it is destroyed by hand and its
        // memory then returned.
        b->~GrPlainBlock();
        MemFree(b);
        return static_cast<GrPlainBlock*>(found);
    }
    GrIdRegister(b, GR_KIND_STAGE_BLOCK);
    Blocks().table.Add(b, h.h);
    return b;
}

// The flags of a stage block: 0x4000000 translucent, 0x400000 blended in more than one way.
enum : u32 {
    // MakeMaterial and the sort-order choice read these two from the finished block.
    BLOCK_TRANSLUCENT = 0x4000000,
    BLOCK_MIXED = 0x400000,
    // The block flag bits that identify a file block; the rest may be added later without changing
    // its hash.
    STATE_MASK = 0x3381B9FE,
    // Creation flags that file and data materials do not accept; passing one asserts.
    FILE_FLAGS_REFUSED = 0x718418,
};

// The pattern for the record that closes a pass. Users copy it and fill in w[1], and also w[3] or
// the program ids in w[7] and w[8] as their kind requires.
const GrStageRecord kPassEndRecord = {{0x7FFFFFFF, 0, GR_STAGE_PASS_END, 0, 0xFFFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF,
                                       0xFFFFFFFF, 0xFFFFFFFF}};

// A candidate block is kept unless an equal one exists, which is answered instead.
template <class B, class Eq>
B* KeepBlock(B* candidate, const Hasher& h, Eq equal) {
    // Mapped and programmed blocks have the same C++ type, so the kind has to be compared in
    // addition to the contents. It also protects the cast, since the table holds other types as
    // well.
    GrStageBlock* found = Blocks().table.FindHashed(h.h, [&](const GrStageBlock* s) {
        return s->blockKind == candidate->blockKind && equal(static_cast<const B*>(s));
    });
    if (found) {
        // The destructor also gives back the references the candidate took, such as those to its
        // programs or its material data. The caller must go on with the returned pointer, as its
        // own may be gone.
        candidate->~B();
        MemFree(candidate);
        return static_cast<B*>(found);
    }
    GrIdRegister(candidate, GR_KIND_STAGE_BLOCK);
    Blocks().table.Add(candidate, h.h);
    return candidate;
}

// A mapped or programmed block is equal to another of the same kind, flags and records.
GrRecordBlock* KeepRecordBlock(GrRecordBlock* b) {
    // Programs are not compared directly: their ids stand in the pass-end records, so blocks with
    // different programs differ in their records.
    Hasher h;
    h.Value(b->blockKind);
    h.Value(b->blockFlags);
    h.Bytes(b->records.data, sizeof(GrStageRecord) * b->records.count);
    h.Bytes(b->passCounts.data, 4 * b->passCounts.count);
    return KeepBlock(b, h, [&](const GrRecordBlock* o) {
        return o->blockFlags == b->blockFlags && SameArray(o->passCounts, b->passCounts) &&
               o->records.count == b->records.count &&
               memcmp(o->records.data, b->records.data, sizeof(GrStageRecord) * b->records.count) == 0;
    });
}

// The block is not yet in the table and has no id; KeepBlock does both. The node is initialised at
// once because the destructor unlinks it even when the block was never added.
template <class B>
B* NewBlock(u32 kind) {
    auto* b = new (MemAlloc(sizeof(B), 0, GRMAT, __LINE__)) B();
    HashLinks::Init(&b->node);
    b->blockKind = kind;
    return b;
}

// The words of the records of a pass that the builder leaves open: the combine word, the
// ops without a source stage and the texture and transform slots. slots/transforms are per
// source stage; dataWords (file stages) replaces the source index by the stage's data word.
void FinishRecords(u32 count, GrStageRecord* out, const i32* slots, const i32* transforms, const u32* dataWords) {
    // Word 4 names the source stage, or 0xFFFFFFFF for none. The last record is the pass end and
    // gets little more than its fixed words. Example: a first record with a source, flags 0x8 and
    // a second op that is not off gets 257 | 0x2 = 259 in w[0], and its second op becomes 0.
    for (u32 i = 0; i < count; i++) {
        u32* w = out[i].w;
        u32 source = w[4];
        bool has = source != 0xFFFFFFFF;
        if (i + 1 < count) {
            u32 f = w[3];
            bool first = i == 0;
            w[7] = w[8] = 0xFFFFFFFF;
            w[0] = 0;
            // Without a source, the flags 0x20 and 0x8 select what feeds the first op; with
            // neither the op is switched off.
            if (!has) {
                if (f & 0x20) w[0] = 16;
                else if (f & 0x8) w[0] = 4;
                else w[1] = GR_STAGE_OP_OFF;
            } else {
                // The larger values apply to the first record of the pass only; later records with
                // a source get 1 whatever their flags.
                w[0] = 1;
                if (first && (f & 0x20)) w[0] = 1025;
                else if (first && (f & (0x8 | 0x100000))) w[0] = 257;
                if (!(f & (0x20 | 0x8 | 0x100000))) w[1] = 0;
            }
            // The second op follows the same pattern with flags 0x40 and 0x10, but is left alone
            // when it is already off.
            if (w[2] != GR_STAGE_OP_OFF) {
                if (!has) {
                    if (f & 0x40) w[0] |= 0x20;
                    else if (f & 0x10) w[0] |= 0x8;
                    else w[2] = GR_STAGE_OP_OFF;
                } else {
                    w[0] |= 0x2;
                    if (first && (f & 0x40)) w[0] |= 0x800;
                    else if (first && (f & 0x10)) w[0] |= 0x200;
                    if (!(f & (0x40 | 0x10))) w[2] = 0;
                }
            }
        } else {
            w[0] = 0;
            w[8] = 0xFFFFFFFF;
        }
        if (!has) {
            w[5] = 0x7FFFFFFF;
            w[6] = 0xFFFFFFFF;
        } else {
            w[5] = (u32)slots[source];
            w[6] = (u32)transforms[source];
            // Replaced last: the slots above are looked up by the stage index, and the data word
            // is not such an index.
            if (dataWords) w[4] = dataWords[source];
        }
    }
}

// The sort order of a new material: 0 chooses one; orders that do not suit the block are
// replaced (logged).
u32 SortOrderFor(u32 flags, bool translucent, u32 order) {
    // The chosen order follows the first matching flag, giving 12, 13 or 14; otherwise translucent
    // materials get 11 and opaque ones 2.
    if (order == 0)
        return (flags & 0x100000) ? 12 : (flags & 0x200000) ? 13 : (flags & 0x400000) ? 14 : translucent ? 11 : 2;
    // Orders 1 to 3 are refused for translucent materials; 4 to 16 pass.
    if (translucent && order <= 3) {
        LogPrintf(2, "Sort order %u not valid for translucent material", order);
        return 11;
    }
    // An opaque material may have 1 to 3 or 12 to 14. An order of 7, for example, becomes 2.
    if (!translucent && !(order <= 3 || (order >= 12 && order <= 14))) {
        LogPrintf(2, "Sort order %u not valid for opaque material", order);
        return 2;
    }
    return order;
}

// ---- material data and files ----

void Unqueue(GrMaterialSource* src) {
    // The test makes a second call harmless: only a source that is in the list is unlinked.
    if (src->queued) Files().loadQueue.Unlink(src);
    src->queued = 0;
}

// One load step of a material file: 0 when the file does not exist, else 1.
u32 MaterialLoadStep(GrMaterialSource* src, u32 forced) {
    // The first call opens the file, later ones look whether its data has arrived. The result 1
    // covers waiting, finished and rejected data alike; callers look at queued to tell whether the
    // read is over.
    if (!src->queued) return 1;
    if (!src->file) {
        src->file = FileOpen(src->name, FILE_OPEN_READ, nullptr);
        if (!src->file) {
            // Must leave the queue here, or GrMaterialFrameStep would try the missing file again.
            Unqueue(src);
            // A file of the archive that is not there leaves the material without data.
            if (FileNameToId(src->name)) return 1;
            LogPrintfW(2, u"Material '%s' file not found", src->name);
            return 0;
        }
    }
    // A forced step skips this test and goes on to lock the data, so it does not return with the
    // read still open.
    if (!forced && !FileIsDataReady(src->file)) return 1;
    u32 size = 0;
    const void* data = FileLockData(src->file, &size);
    const char* reason = GrAmatCheck(data, size);
    // Rejected data is logged and the holder's bytes stay empty. The source still leaves the queue
    // below, so the file is not read again.
    if (reason) {
        wchar shown[260];
        u32 id = FileNameToId(src->name);
        if (id) StrPrintfW(shown, 260, u"%#08x", id);
        else StrCopyW(shown, src->name, 260);
        LogPrintf(2, "Failed to load material from '%S': %s", shown, reason);
    } else {
        // The array is sized first and its count set by hand, then filled. The copy must be made
        // before the data is unlocked and the file closed.
        src->holder->bytes.SetAlloc(size, 0);
        src->holder->bytes.count = size;
        memcpy(src->holder->bytes.data, data, size);
    }
    FileUnlockData(src->file, data);
    HandleClose(src->file);
    src->file = nullptr;
    Unqueue(src);
    return 1;
}

// A file read still under way is completed now.
void CompleteMaterialRead(GrMaterialData* d) {
    // A holder made from memory has no source and is complete from the start.
    if (d->source && d->source->queued) MaterialLoadStep(d->source, 1);
}

// The new holder has no reference and belongs to no table; whoever calls this must take a
// reference or enter it.
GrMaterialData* NewHolder() {
    auto* d = new (MemAlloc(sizeof(GrMaterialData), 0, GRMAT, __LINE__)) GrMaterialData();
    HashLinks::Init(&d->node);
    return d;
}

// Equal bytes give the same holder, so their materials can share blocks too. The result carries no
// reference; MakeDataMaterial takes one.
GrMaterialData* InternHolder(const void* data, u32 size) {
    u32 hash = HashBase::HashBytes(data, size);
    GrMaterialData* found = Holders().table.FindHashed(hash, [&](const GrMaterialData* d) {
        return d->bytes.count == size && memcmp(d->bytes.data, data, size) == 0;
    });
    if (found) return found;
    GrMaterialData* d = NewHolder();
    d->bytes.SetAlloc(size, 0);
    d->bytes.count = size;
    memcpy(d->bytes.data, data, size);
    Holders().table.Add(d, hash);
    return d;
}

// The header of the material data; 0 without a valid one.
u32 Header(GrMaterialData* d, GrAmatHeader* out) {
    // May have to finish the file read first, so asking for the header can take as long as the
    // load.
    CompleteMaterialRead(d);
    return GrAmatReadHeader(d->bytes.data, d->bytes.count, out);
}

// The creation flags a file block keeps.
u32 FileBlockFlags(u32 f) {
    // Flags 0x1, 0x20, 0x40 and 0x80 become the same bits as in RenderState: 0x21 gives 0x82. The
    // others, apart from 0x4000, are left out of the block; the material itself still receives
    // them.
    if (f & FILE_FLAGS_REFUSED) EdAssertFail("", GRMAT, __LINE__);
    u32 r = 0;
    if (f & 0x1) r |= 0x2;
    if (f & 0x20) r |= 0x80;
    if (f & 0x40) r |= 0x100;
    if (f & 0x80) r |= 0x10;
    if (f & 0x4000) r |= 0x1000;
    return r;
}

// The holder counts by its address, which is enough because equal data from memory shares one
// holder. Flags outside STATE_MASK are neither hashed nor compared, since Resolve adds them to an
// existing block.
GrFileBlock* InternFileBlock(u32 flags, GrMaterialData* holder, u32 transformCount, const u32* transforms) {
    GrFileBlock* b = NewBlock<GrFileBlock>(GR_BLOCK_KIND_FILE);
    b->blockFlags = flags;
    // The candidate's own reference. When an equal block is found, the destructor of the candidate
    // gives it back.
    GrRef(holder);
    b->holder = holder;
    for (u32 i = 0; i < transformCount; i++) b->transforms.Add(transforms[i]);
    Hasher h;
    h.Value(b->blockKind);
    h.Value(flags & STATE_MASK);
    h.Value(holder);
    h.Bytes(b->transforms.data, 4 * transformCount);
    return KeepBlock(b, h, [&](const GrFileBlock* o) {
        return (o->blockFlags & STATE_MASK) == (flags & STATE_MASK) && o->holder == holder &&
               SameArray(o->transforms, b->transforms);
    });
}

// ---- materials ----

u32 MaterialHash(GrTextureSet* set, GrStageBlock* block, u32 flags, u32 sortOrder) {
    Hasher h;
    h.Value(set);
    h.Value(block);
    h.Value(flags);
    // Left out for file blocks because Resolve replaces the sort order once the header is read.
    // The comparison in InternMaterial makes the same exception, and the two must stay in step.
    if (block->blockKind != GR_BLOCK_KIND_FILE) h.Value(sortOrder);
    return h.h;
}

CIGrMaterial* InternMaterial(GrTextureSet* set, GrStageBlock* block, u32 flags, u32 sortOrder, u32 fromData) {
    bool file = block->blockKind == GR_BLOCK_KIND_FILE;
    u32 hash = MaterialHash(set, block, flags, sortOrder);
    // The set and the block are interned, so comparing their pointers compares their contents.
    CIGrMaterial* found = Materials(fromData).table.FindHashed(hash, [&](const CIGrMaterial* m) {
        return m->textureSet == set && m->stageBlock == block && m->materialFlags == flags &&
               (file || m->sortOrder == sortOrder);
    });
    if (found) return found;
    auto* m = new (MemAlloc(sizeof(CIGrMaterial), 0, GRMAT, __LINE__)) CIGrMaterial();
    HashLinks::Init(&m->node);
    // The material's own references, released by its destructor. The material itself is returned
    // without one.
    GrRef(set);
    GrRef(block);
    m->textureSet = set;
    m->stageBlock = block;
    m->materialFlags = flags;
    m->sortOrder = sortOrder;
    m->fromData = fromData;
    // File and data materials start unresolved: their usability, sort order and final block are
    // settled by Resolve.
    if (fromData) {
        m->resolved = 0;
        m->stageBlockPending = 1;
    }
    Materials(fromData).table.Add(m, hash);
    return m;
}

// The material of a texture set and a block just interned, with a reference.
CIGrMaterial* MakeMaterial(GrTextureSet* set, GrStageBlock* block, u32 flags, u32 sortOrder, u32 fromData) {
    u32 materialFlags = flags;
    // These flags matter to mixed blocks only. Dropping them elsewhere lets materials that differ
    // just in them be shared.
    if (!(block->blockFlags & BLOCK_MIXED)) materialFlags &= ~(0x20000u | 0x40000u | 0x80000u);
    // A new set or block that no material takes ends here with its last reference.
    GrRef(set);
    GrRef(block);
    CIGrMaterial* m = InternMaterial(set, block, materialFlags, sortOrder, fromData);
    // Taken before the set and the block are released, so the caller ends up with one reference to
    // a living material.
    GrRef(m);
    GrRelease(set);
    GrRelease(block);
    return m;
}

HGrMaterial WrapMaterial(CIGrMaterial* m) {
    // The handle is made before the reference from MakeMaterial is dropped; the other way round,
    // the release could destroy a new material first.
    HGrMaterial h = HandleCreate(m, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
    GrRelease(m);
    return h;
}

// The handle objects of texture handles; 0 when one does not resolve. Null handles are
// kept as null when allowed.
u32 TextureObjects(u32 count, const HGrTexture* textures, bool nullAllowed, Array<CIGrTexture*>* out) {
    // Entry i of the output belongs to handle i. No references are taken, so the objects must go
    // into a set before their handles can be closed. On failure the output holds the entries
    // gathered so far.
    for (u32 i = 0; i < count; i++) {
        CIGrTexture* t = nullptr;
        if (textures[i] || !nullAllowed) {
            t = static_cast<CIGrTexture*>(HandleGetObject(textures[i], GR_KEY_TEXTURE));
            if (!t) return 0;
        }
        out->Add(t);
    }
    return 1;
}

// Reads the header of a file or data material and checks it against the material; a
// usable material takes its sort order and flags from it.
void Resolve(CIGrMaterial* m) {
    if (m->resolved) return;
    // Set before the checks, so a material that fails them is not examined and logged again.
    m->resolved = 1;
    m->stageBlockPending = 0;
    // InternMaterial clears resolved for fromData materials, and those are built on file blocks,
    // which makes the cast valid.
    auto* b = static_cast<GrFileBlock*>(m->stageBlock);
    GrMaterialData* d = b->holder;
    GrAmatHeader hd;
    // Covers missing files and rejected data as well, as both leave the holder empty.
    if (!Header(d, &hd)) {
        m->usable = 0;
        return;
    }
    wchar shown[260] = {};
    if (d->source) {
        u32 id = FileNameToId(d->source->name);
        if (id) StrPrintfW(shown, 260, u"%#08x", id);
        else StrCopyW(shown, d->source->name, 260);
    }
    GrTextureSet* set = m->textureSet;
    u32 given = set->textures.count;
    if (given != hd.expectedTextures) {
        LogReportAt(2, GRMAT, __LINE__, "Material expected %u textures but got %u.", hd.expectedTextures, given);
        // Too few textures make the material unusable; extra ones are only logged.
        if (given < hd.expectedTextures) m->usable = 0;
    }
    // A difference in the cube textures is logged and the material stays usable.
    if (hd.cubeMask != set->cubeMask) {
        if (d->source)
            LogReportAt(2, GRMAT, __LINE__, "Material '%S' texture types 0x%x don't match collage 0x%x!", shown,
                        hd.cubeMask, set->cubeMask);
        else
            LogReportAt(2, GRMAT, __LINE__, "Embedded material texture types 0x%x don't match collage 0x%x!",
                        hd.cubeMask, set->cubeMask);
    }
    u32 transforms = b->transforms.count;
    if (transforms != hd.transformRange) {
        if (d->source)
            LogReportAt(2, GRMAT, __LINE__, "Material %S expected %u texture transform indices but got %u.", shown,
                        hd.transformRange, transforms);
        else
            LogReportAt(2, GRMAT, __LINE__, "Embedded material expected %u texture transform indices but got %u.",
                        hd.transformRange, transforms);
        // The same rule as for textures: too few transforms are refused, too many are only
        // reported.
        if (transforms < hd.transformRange) m->usable = 0;
    }
    // A stage's data word is the texture it draws with, an index into the material's
    // textures (-1: none); the back ends bind it as it stands. Any other value leaves the
    // material unusable.
    GrAmatStages stages;
    if (m->usable && GrAmatReadStages(d->bytes.data, d->bytes.count, &stages)) {
        for (u32 i = 0; i < stages.data.count; i++) {
            u32 word = stages.data.data[i];
            // With 2 textures the words 0, 1 and 0xFFFFFFFF pass, while 2 makes the material
            // unusable. The first bad stage ends the search.
            if (word == 0xFFFFFFFF || word < given) continue;
            if (d->source)
                LogReportAt(2, GRMAT, __LINE__, "Material '%S' stage %u names texture %d of %u.", shown, i, (i32)word,
                            given);
            else
                LogReportAt(2, GRMAT, __LINE__, "Embedded material stage %u names texture %d of %u.", i, (i32)word,
                            given);
            m->usable = 0;
            break;
        }
    }
    // An unusable material keeps the block and sort order it was created with.
    if (!m->usable) return;
    m->sortOrder = hd.sortOrder;
    // The file's flags are the same for every block of this data; a block whose compared
    // flags change is replaced by an equal one.
    u32 flags = b->blockFlags | hd.flags;
    // Finds b itself when the header adds no bit within STATE_MASK; otherwise it finds or makes
    // another block on the same data.
    GrFileBlock* nb = InternFileBlock(flags, d, transforms, b->transforms.data);
    // An existing block may lack the header's flags outside STATE_MASK. The bits within the mask
    // are already equal, so its place in the table stays correct.
    nb->blockFlags |= flags;
    nb->texturesNeeded = hd.texturesNeeded;
    nb->transformsNeeded = hd.transformRange;
    if (nb != b) {
        // The block is part of the material's hash, so the material leaves the table before the
        // change and returns under its new hash. The new block gets its reference before the old
        // one is released, since that release may destroy the old block.
        Materials(1).table.Remove(m);
        GrRef(nb);
        m->stageBlock = nb;
        GrRelease(b);
        Materials(1).table.Add(m, MaterialHash(set, nb, m->materialFlags, m->sortOrder));
    }
}

// A file or data material on a texture set.
HGrMaterial MakeDataMaterial(GrMaterialData* holder, u32 textureCount, const HGrTexture* textures,
                             u32 transformCount, const u32* transforms, u32 flags) {
    Array<CIGrTexture*> objects;
    // Holds a new holder during the call. If a texture handle does not resolve, no block takes the
    // holder and the release at the end frees it.
    GrRef(holder);
    HGrMaterial h = nullptr;
    if (TextureObjects(textureCount, textures, false, &objects)) {
        GrTextureSet* set = InternSet(textureCount, objects.data);
        GrFileBlock* block = InternFileBlock(FileBlockFlags(flags), holder, transformCount, transforms);
        // The sort order of 2 lasts until Resolve takes the one from the header.
        h = WrapMaterial(MakeMaterial(set, block, flags, 2, 1));
    }
    GrRelease(holder);
    return h;
}

}  // namespace

GrTextureSet::~GrTextureSet() {
    // The set leaves the table before its textures are released, so a lookup cannot return one
    // that is being taken apart.
    HashLinks::Unlink(&node);
    GrIdUnregister(this);
    for (u32 i = 0; i < textures.count; i++) GrRelease(textures.data[i]);
    textures.FreeStorage();
    ids.FreeStorage();
}

GrPlainBlock::~GrPlainBlock() {
    HashLinks::Unlink(&node);
    GrIdUnregister(this);
    ops.FreeStorage();
    textureSlots.FreeStorage();
    transformSlots.FreeStorage();
    stageFlags.FreeStorage();
}

u32 GrPlainBlock::FillPass(u32 pass, u32* counts, GrStageRecord* out, u32* last) {
    // GrStageBuild settles how many records the pass has; FinishRecords then relies on that count.
    // Without data words, w[4] keeps the index of the stage.
    GrStageBuild(ops.count, ops.data, stageFlags.data, pass, counts, out, last);
    FinishRecords(counts[pass], out, textureSlots.data, transformSlots.data, nullptr);
    return 1;
}

GrRecordBlock::~GrRecordBlock() {
    HashLinks::Unlink(&node);
    GrIdUnregister(this);
    // Gives back the references that GrMaterialCreateProgrammed took for programs and fallbacks.
    for (u32 i = 0; i < programs.count; i++) GrReleaseSafe(programs.data[i]);
}

u32 GrRecordBlock::FillPass(u32 pass, u32* counts, GrStageRecord* out, u32* last) {
    // Returns 0 beyond the last pass, which makes GrMatGetPassRecords answer its default records.
    if (pass >= passCounts.count) return 0;
    // The passes lie one after another in records: with counts 3, 2 and 4, pass 2 starts at record
    // 5.
    u32 start = 0;
    for (u32 i = 0; i < pass; i++) start += passCounts.data[i];
    u32 n = passCounts.data[pass];
    // On entry counts[pass] is the room the caller has, on success the number of records written.
    // Too little room copies nothing.
    if (counts[pass] < n) return 0;
    memcpy(out, records.data + start, sizeof(GrStageRecord) * n);
    counts[pass] = n;
    *last = pass + 1 == passCounts.count;
    return 1;
}

GrFileBlock::~GrFileBlock() {
    HashLinks::Unlink(&node);
    GrIdUnregister(this);
    GrReleaseSafe(holder);
}

u32 GrFileBlock::ResidencyMask(u32 index) {
    GrAmatHeader hd;
    // An index above 3 is answered before the header is asked for, so it does not force a file
    // read. Without a usable header the mask has all bits set.
    if (index > 3 || !Header(holder, &hd)) return 0xFFFFFFFF;
    return hd.residency[index];
}

u32 GrFileBlock::FillPass(u32 pass, u32* counts, GrStageRecord* out, u32* last) {
    // The stages are decoded from the bytes on each call into a local copy, so the changes made to
    // the slots below do not touch the shared data.
    CompleteMaterialRead(holder);
    GrAmatStages st;
    if (!GrAmatReadStages(holder->bytes.data, holder->bytes.count, &st)) return 0;
    u32 n = st.ops.count;
    // Stage flags that do not go together cannot be arranged into passes.
    if (!StageFlagsValid(n, st.stageFlags.data)) return 0;
    // Each stage's transform slot names one of the caller's transform indices.
    for (u32 i = 0; i < n; i++) {
        i32 slot = st.transformSlots.data[i];
        u32 index = (u32)slot & 0xFF;
        // The low byte is the index: a slot of 0x102 picks transforms[2]. A slot of -1 or an index
        // past the caller's list becomes -1.
        st.transformSlots.data[i] = slot == -1 || index >= transforms.count ? -1 : (i32)transforms.data[index];
    }
    u32 line;
    if (!GrStageArrange(n, st.ops.data, st.stageFlags.data, pass, counts, out, last, &line)) {
        LogPrintf(2, "Material stages cannot be arranged into passes (check at line %u)", line);
        return 0;
    }
    // Here the data words replace the stage indices in w[4], as Resolve has checked them against
    // the textures of the material.
    FinishRecords(counts[pass], out, st.textureSlots.data, st.transformSlots.data, st.data.data);
    return 1;
}

GrMaterialProgram::~GrMaterialProgram() {
    HashLinks::Unlink(&node);
    GrIdUnregister(this);
    // These are the program's own string copies; nameView points at the same strings and must not
    // free them.
    for (u32 i = 0; i < names.count; i++) MemFree(names.data[i]);
}

GrMaterialData::~GrMaterialData() { HashLinks::Unlink(&node); }

CIGrMaterial::~CIGrMaterial() {
    HashLinks::Unlink(&node);
    GrReleaseSafe(textureSet);
    GrReleaseSafe(stageBlock);
}

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    auto* m = static_cast<CIGrMaterial*>(HandleGetObject(material, GR_KEY_MATERIAL));
    if (!m) EdAssertFail("", GRMAT, __LINE__);
    return m;
}

void IGrMaterialGetDrawState(CIGrMaterial* m, u32* stageBlockId, u32* blockFlags, u32* textureSetId,
                             u32* materialFlags, u32* sortOrder) {
    // Must come first: it can replace the stage block and the sort order read below, and finishes
    // a file read if one is still open.
    Resolve(m);
    *stageBlockId = m->stageBlock->id;
    *blockFlags = m->stageBlock->blockFlags;
    *textureSetId = m->textureSet->id;
    *materialFlags = m->materialFlags;
    *sortOrder = m->sortOrder;
}

u32 IGrMaterialGetTexturesNeeded(CIGrMaterial* m) {
    // The count of a file block is filled in by Resolve, so reading it earlier would give the
    // value from before the header was known.
    Resolve(m);
    return m->stageBlock->texturesNeeded;
}
u32 IGrMaterialGetTransformsNeeded(CIGrMaterial* m) {
    Resolve(m);
    return m->stageBlock->transformsNeeded;
}
u32 IGrMaterialIsUsable(CIGrMaterial* m) {
    Resolve(m);
    return m->usable;
}

void IGrMaterialMarkResident(CIGrMaterial* m, u32 deviceId, u32 setting, f32 weight) {
    GrTextureSet* s = m->textureSet;
    // The ids are read from the textures again instead of trusting the copy made when the set was
    // created; GrMatGetTextureIds does the same.
    for (u32 i = 0; i < s->textures.count; i++) s->ids.data[i] = IGrTextureGetId(s->textures.data[i]);
    // The setting selects which residency mask the block answers with.
    GrIdSetResident(deviceId, s->ids.count, s->ids.data, m->stageBlock->ResidencyMask(setting), weight);
}

// Takes texture objects instead of handles and returns the material with one reference for the
// caller, which WrapMaterial passes on to a handle.
CIGrMaterial* IGrMaterialCreate(u32 count, CIGrTexture* const* textures, const u32* ops, const u32* stageFlags,
                                const i32* textureSlots, const i32* transformSlots, u32 flags, u32 sortOrder) {
    if (!count || !textures || !ops || sortOrder > 16) EdAssertFail("", GRMAT, __LINE__);
    // At the highest stage above 0 whose op is 0 every stage before it is dropped.
    u32 start = 0;
    // Runs from the last stage down to stage 1. Ops 4, 3, 0, 5 stop at index 2 and leave the
    // stages 0, 5.
    for (u32 i = count; i-- > 1;) {
        if (ops[i] >= 16) EdAssertFail("", GRMAT, __LINE__);
        if (ops[i] == 0) {
            start = i;
            break;
        }
    }
    // Covers stage 0, which the loop does not visit. Ops of dropped stages are not checked.
    if (ops[start] >= 16) EdAssertFail("", GRMAT, __LINE__);
    u32 n = count - start;
    // The arrays move forward together, so that index 0 means the first kept stage in each of
    // them.
    textures += start;
    ops += start;
    if (stageFlags) {
        stageFlags += start;
        if (!StageFlagsValid(n, stageFlags)) EdAssertFail("", GRMAT, __LINE__);
    }
    if (textureSlots) textureSlots += start;
    if (transformSlots) transformSlots += start;
    GrTextureSet* set = InternSet(n, textures);
    GrPlainBlock* block = InternPlainBlock(n, ops, stageFlags, textureSlots, transformSlots, flags, sortOrder);
    // The block comes first because its translucent bit decides which orders are allowed.
    u32 order = SortOrderFor(flags, block->blockFlags & BLOCK_TRANSLUCENT, sortOrder);
    return MakeMaterial(set, block, flags, order, 0);
}

HGrMaterial GrMaterialCreate(u32 count, const HGrTexture* textures, const u32* ops, const u32* stageFlags,
                             const i32* textureSlots, const i32* transformSlots, u32 flags, u32 sortOrder) {
    if (!count || !textures || !ops || sortOrder > 16) EdAssertFail("", GRMAT, __LINE__);
    Array<CIGrTexture*> objects;
    // Returns null when a texture handle does not resolve; wrong arguments assert instead.
    if (!TextureObjects(count, textures, false, &objects)) return nullptr;
    return WrapMaterial(IGrMaterialCreate(count, objects.data, ops, stageFlags, textureSlots, transformSlots, flags,
                                  sortOrder));
}

// The pass arrays have one entry per pass. The stage arrays run through the stages of the passes
// in sequence, so index s keeps counting from one pass to the next.
HGrMaterial GrMaterialCreateMapped(u32 passCount, const u32* passKinds, const u32* stagesPerPass, u32 textureCount,
                                   const u32* combineWords, const HGrTexture* textures, const u32* firstArgs,
                                   const u32* secondArgs, const u32* stageFlags, const i32* data,
                                   const i32* transforms, u32 flags, u32 sortOrder) {
    if (!passCount || !passKinds || !stagesPerPass || !combineWords || (textureCount && !textures) || !firstArgs ||
        !secondArgs || sortOrder > 16)
        EdAssertFail("", GRMAT, __LINE__);
    // Arguments above 23 and texture slots other than exactly 0 .. highest are refused.
    u32 stages = 0, usedSlots = 0;
    i32 highestSlot = -1;
    // The stage arrays must have at least this many entries.
    for (u32 j = 0; j < passCount; j++) stages += stagesPerPass[j];
    for (u32 s = 0; s < stages; s++) {
        i32 slot = data ? data[s] : 0;
        // A slot of 32 or more is refused before it is used as a shift count.
        if (firstArgs[s] > 23 || secondArgs[s] > 23 || slot >= 32) EdAssertFail("", GRMAT, __LINE__);
        if (slot >= 0) {
            usedSlots |= 1u << slot;
            if (slot > highestSlot) highestSlot = slot;
        }
    }
    // Slots 0 and 2 give 5, but a highest slot of 2 demands 7, so the gap is refused. The 64-bit
    // shift lets a highest slot of 31 work too.
    if (highestSlot >= 0 && usedSlots != (u32)((2ull << highestSlot) - 1)) EdAssertFail("", GRMAT, __LINE__);
    // Missing textures are left out; the stages' texture indices count the present ones.
    Array<CIGrTexture*> objects;
    if (!TextureObjects(textureCount, textures, true, &objects)) return nullptr;
    Array<CIGrTexture*> present;
    Array<i32> renumbered;
    for (u32 i = 0; i < textureCount; i++) {
        // Textures A, null, B give 0, -1, 1: the index in the set, which holds the present ones
        // only.
        renumbered.Add(objects.data[i] ? (i32)present.count : -1);
        if (objects.data[i]) present.Add(objects.data[i]);
    }
    auto* b = NewBlock<GrRecordBlock>(GR_BLOCK_KIND_MAPPED);
    // As in a plain block, the mask removes 0x20000 and 0x80000; here the combine words decide
    // about them.
    u32 w = RenderState(flags, sortOrder) & STATE_MASK;
    u32 s = 0;
    i32 highestTransform = -1;
    bool passKind0 = false, translucent = false, walking = true, sameKinds = true;
    for (u32 j = 0; j < passCount; j++) {
        u32 n = stagesPerPass[j], collected = 0;
        bool keepsLast = false;
        for (u32 k = 0; k < n; k++, s++) {
            u32 a1 = firstArgs[s], a2 = secondArgs[s];
            u32 own = stageFlags ? stageFlags[s] : 0;
            // Flags 0x80000 and 0x400000 carry over from a stage to the later ones of its pass and
            // end up in the pass-end record.
            u32 f = own | collected;
            collected |= own & (0x80000 | 0x400000);
            i32 slot = data ? data[s] : 0;
            // Without a list a stage with flag 0x800 uses transform 0; without the flag it uses
            // none.
            i32 xf = (f & 0x800) ? (transforms ? transforms[s] : 0) : -1;
            if (slot < 0) f |= 0x1000000;
            else f &= ~0x1000u;
            // An argument of 23 in either place marks both the stage and the whole block.
            if (a1 == 23 || a2 == 23) {
                f |= 0x800000;
                w |= 0x4000;
            }
            u32 c = combineWords[s];
            // The texture goes by the stage's position: stage s takes texture s, and stages past
            // the texture count get -1.
            GrStageRecord r = {{c, a1, a2, f, (u32)(s < textureCount ? renumbered.data[s] : -1), (u32)slot, (u32)xf,
                                0xFFFFFFFF, 0xFFFFFFFF}};
            b->records.Add(r);
            if (slot == -2 || slot == -3) w |= 0x100000;
            // These are the combine bits that FinishRecords sets for flags 0x8, 0x10 and 0x100000;
            // the next test covers those for 0x20 and 0x40.
            if (c & 0x30C) w |= 0x20000;
            if (c & 0xC30) w |= 0x80000;
            if (f & 0x400000) w |= 0x40000000;
            if (xf > highestTransform) highestTransform = xf;
            // The last stage of the pass whose second argument is not off decides.
            if (a2 != GR_STAGE_OP_OFF) keepsLast = f & 0x40000;
        }
        u32 kind = passKinds[j];
        static const u8 kStored[6] = {1, 2, 4, 5, 7, 8};
        GrStageRecord end = kPassEndRecord;
        // Kinds 17 to 22 are stored as 1, 2, 4, 5, 7 and 8, so 19 becomes 4. Other kinds are
        // stored unchanged.
        end.w[1] = kind >= 17 && kind <= 22 ? kStored[kind - 17] : kind;
        end.w[3] = collected;
        b->records.Add(end);
        // The extra record is the pass end.
        b->passCounts.Add(n + 1);
        if (kind == 0) passKind0 = true;
        // A pass of kind 0 makes the block opaque and ends the walk: kinds 3, 0, 4 are opaque,
        // since the 0 cancels the 3 and the 4 is no longer looked at.
        if (walking) {
            if (kind == 0) {
                translucent = false;
                walking = false;
            } else if (!(kind == 1 || kind == 2 || (kind >= 16 && kind <= 18)) && !keepsLast) {
                translucent = true;
            }
        }
        // Stays true when the passes are all of kind 3 or all of kind 13, the same rule as for the
        // ops of a plain block.
        if ((kind != 3 && kind != 13) || kind != passKinds[0]) sameKinds = false;
    }
    if (!passKind0) w |= 0x8000000;
    if (translucent) {
        w |= BLOCK_TRANSLUCENT;
        if (!sameKinds) w |= BLOCK_MIXED;
    }
    b->blockFlags = w;
    b->texturesNeeded = (u32)(highestSlot + 1);
    b->transformsNeeded = (u32)(highestTransform + 1);
    // From here on b may have been destroyed in favour of an equal block, so only the returned one
    // is used.
    GrRecordBlock* block = KeepRecordBlock(b);
    GrTextureSet* set = InternSet(present.count, present.data);
    u32 order = SortOrderFor(flags, block->blockFlags & BLOCK_TRANSLUCENT, sortOrder);
    return WrapMaterial(MakeMaterial(set, block, flags, order, 0));
}

// Here a pass is a program with its textures. Textures, stage flags, data and transforms are
// counted through across the passes; programs, fallbacks and passValues have one entry per pass.
HGrMaterial GrMaterialCreateProgrammed(u32 passCount, const HGrMaterialProgram* programs,
                                       const HGrMaterialProgram* fallbacks, const u32* texturesPerPass,
                                       const HGrTexture* textures, const u32* stageFlags, const i32* data,
                                       const i32* transforms, const u32* passValues, u32 flags, u32 sortOrder) {
    if (!passCount || !programs || !texturesPerPass || !passValues || sortOrder > 16)
        EdAssertFail("", GRMAT, __LINE__);
    u32 total = 0;
    for (u32 i = 0; i < passCount; i++) total += texturesPerPass[i];
    if (total && !textures) EdAssertFail("", GRMAT, __LINE__);
    Array<CIGrTexture*> objects;
    // Null handles are not accepted, so the running index t matches the position in the texture
    // set.
    if (!TextureObjects(total, textures, false, &objects)) return nullptr;
    auto* b = NewBlock<GrRecordBlock>(GR_BLOCK_KIND_PROGRAMMED);
    i32 highestTransform = -1;
    u32 t = 0;
    bool mixed = false;
    for (u32 i = 0; i < passCount; i++) {
        for (u32 k = 0; k < texturesPerPass[i]; k++, t++) {
            u32 f = stageFlags ? stageFlags[t] : 0;
            i32 d = data ? data[t] : 0;
            i32 xf = (f & 0x800) ? (transforms ? transforms[t] : 0) : -1;
            if (d < 0) f |= 0x1000000;
            if (xf > highestTransform) highestTransform = xf;
            GrStageRecord r = {{3, 0, GR_STAGE_OP_OFF, f, t, (u32)d, (u32)xf, 0xFFFFFFFF, 0xFFFFFFFF}};
            b->records.Add(r);
        }
        if (passValues[i] > 23) EdAssertFail("", GRMAT, __LINE__);
        auto* p = static_cast<GrMaterialProgram*>(HandleGetObject(programs[i], GR_KEY_MATERIAL_PROGRAM));
        auto* fb = fallbacks && fallbacks[i]
                       ? static_cast<GrMaterialProgram*>(HandleGetObject(fallbacks[i], GR_KEY_MATERIAL_PROGRAM))
                       : nullptr;
        if (!p || (fallbacks && fallbacks[i] && !fb)) {
            // Programs of earlier passes have already been referenced; the destructor releases
            // them.
            b->~GrRecordBlock();
            MemFree(b);
            return nullptr;
        }
        // The pass-end record stores ids only, so the block needs its own references to keep the
        // programs alive.
        GrRef(p);
        b->programs.Add(p);
        if (fb) {
            GrRef(fb);
            b->programs.Add(fb);
        }
        GrStageRecord end = kPassEndRecord;
        end.w[1] = passValues[i];
        // The ids make blocks with other programs compare unequal in KeepRecordBlock.
        end.w[7] = p->id;
        end.w[8] = fb ? fb->id : 0xFFFFFFFF;
        b->records.Add(end);
        b->passCounts.Add(texturesPerPass[i] + 1);
        if (passValues[i] != 3 && passValues[i] != 13) mixed = true;
    }
    u32 w = (RenderState(flags, sortOrder) & 0x2381B9FE) | 0x10000000;
    // Set as soon as a list is given, even if its entries are null.
    if (fallbacks) w |= 0x20000000;
    // The value of the first pass alone decides about translucency; the later passes can only make
    // the block mixed.
    if (passValues[0] > 2) {
        w |= BLOCK_TRANSLUCENT;
        if (mixed) w |= BLOCK_MIXED;
    }
    b->blockFlags = w;
    b->texturesNeeded = total;
    b->transformsNeeded = (u32)(highestTransform + 1);
    GrRecordBlock* block = KeepRecordBlock(b);
    GrTextureSet* set = InternSet(total, objects.data);
    u32 order = SortOrderFor(flags, block->blockFlags & BLOCK_TRANSLUCENT, sortOrder);
    return WrapMaterial(MakeMaterial(set, block, flags, order, 0));
}

HGrMaterial GrMaterialCreateFromData(const void* data, u32 size, u32 textureCount, const HGrTexture* textures,
                                     u32 transformCount, const u32* transforms, u32 flags) {
    if (!data || !size || (textureCount && !textures) || (transformCount && !transforms) ||
        (flags & FILE_FLAGS_REFUSED))
        EdAssertFail("", GRMAT, __LINE__);
    HGrMaterial h = MakeDataMaterial(InternHolder(data, size), textureCount, textures, transformCount, transforms,
                                     flags);
    // The bytes are already there, so the header can be checked at once. GrMaterialLoad leaves
    // this to the first question about the material.
    if (h) Resolve(IGrMaterialFromHandle(h));
    return h;
}

HGrMaterial GrMaterialLoad(const wchar* name, u32 textureCount, const HGrTexture* textures, u32 transformCount,
                           const u32* transforms, u32 flags) {
    if (!name || (textureCount && !textures) || (transformCount && !transforms) || (flags & FILE_FLAGS_REFUSED))
        EdAssertFail("", GRMAT, __LINE__);
    Sources& files = Files();
    u32 hash = StrHashW(name);
    // Names are compared exactly, so two spellings of one file are read separately.
    GrMaterialSource* src =
        files.names.FindHashed(hash, [&](const GrMaterialSource* f) { return StrCmpW(f->name, name) == 0; });
    GrMaterialData* holder;
    if (src) {
        // Later loads share the data of the first, whether its read has finished or not.
        holder = src->holder;
    } else {
        holder = NewHolder();
        src = new (MemAlloc(sizeof(GrMaterialSource), 0, GRMAT, __LINE__)) GrMaterialSource();
        HashLinks::Init(&src->node);
        ListLink::Init(&src->queueLink, 0);
        src->name = StrDupW(name);
        src->holder = holder;
        // This reference keeps the data for the rest of the run, even when no material uses it any
        // more.
        GrRef(holder);
        holder->source = src;
        files.loadQueue.LinkLast(src);
        // Must be set before the load step, which does nothing for a source that is not queued.
        src->queued = 1;
        if (MaterialLoadStep(src, 0)) {
            files.names.Add(src, hash);
            files.all.Add(src);
        } else {
            // A missing file is looked for again at the next load of the name.
            holder->source = nullptr;
            // The load step has already taken the source off the queue, and it was not yet entered
            // under its name, so nothing refers to it now.
            MemFree(src->name);
            src->~GrMaterialSource();
            MemFree(src);
            // The caller still gets a material. Its data is empty, so Resolve will mark it as not
            // usable.
            HGrMaterial h = MakeDataMaterial(holder, textureCount, textures, transformCount, transforms, flags);
            GrRelease(holder);  // the source's reference
            return h;
        }
    }
    return MakeDataMaterial(holder, textureCount, textures, transformCount, transforms, flags);
}

HGrMaterialProgram GrMaterialProgramCreate(u32 kind, u32 size, const void* data, u32 nameCount, const char** names) {
    if (!size || !data || (nameCount && !names)) EdAssertFail("", GRMAT, __LINE__);
    Hasher h;
    h.Value(kind);
    h.Bytes(data, size);
    // The names are not part of the comparison: an existing program with equal kind and bytes is
    // returned with the names it was created with.
    GrMaterialProgram* p = Programs().table.FindHashed(h.h, [&](const GrMaterialProgram* o) {
        return o->programKind == kind && o->data.count == size && memcmp(o->data.data, data, size) == 0;
    });
    if (!p) {
        p = new (MemAlloc(sizeof(GrMaterialProgram), 0, GRMAT, __LINE__)) GrMaterialProgram();
        HashLinks::Init(&p->node);
        p->programKind = kind;
        p->data.SetAlloc(size, 0);
        p->data.count = size;
        memcpy(p->data.data, data, size);
        for (u32 i = 0; i < nameCount; i++) {
            p->names.Add(StrDupA(names[i]));
            // A second array over the same strings, in the pointer type that ProgramData hands
            // out.
            p->nameView.Add(p->names.data[i]);
        }
        // The two kinds have separate id ranges, which is why there are two functions to read
        // program data.
        GrIdRegister(p, kind ? GR_KIND_PROGRAM_ALT : GR_KIND_PROGRAM);
        Programs().table.Add(p, h.h);
    }
    return HandleCreate(p, "HGrMaterialProgram", GR_KEY_MATERIAL_PROGRAM, nullptr, nullptr);
}

u32 GrMaterialIsReady(HGrMaterial material) {
    CIGrMaterial* m = IGrMaterialFromHandle(material);
    bool pending = false;
    if (m->stageBlock->blockKind == GR_BLOCK_KIND_FILE) {
        // Read directly instead of through Resolve, which would wait for the file and defeat a
        // readiness question.
        GrMaterialSource* src = static_cast<GrFileBlock*>(m->stageBlock)->holder->source;
        pending = src && src->queued;
    }
    if (!pending) Resolve(m);
    if (!m->usable) return 0;
    // Without bit 0x2, which comes from creation flag 0x1, the material counts as ready even while
    // its file or textures are still loading.
    if (!(m->stageBlock->blockFlags & 0x2)) return 1;
    if (pending) return 0;
    GrTextureSet* s = m->textureSet;
    // Remembered once true, so the textures of the set are not asked again.
    if (!s->allReady) {
        u32 ready = 1;
        // There is no early end: each texture is asked even after one was not ready.
        for (u32 i = 0; i < s->textures.count; i++)
            if (!IGrTextureIsReady(s->textures.data[i])) ready = 0;
        s->allReady = ready;
    }
    return s->allReady;
}

void GrMaterialFrameStep() {
    // Each queued source once: one still waiting goes back to the end of the queue.
    Sources& files = Files();
    u32 n = 0;
    // The number is fixed before the loop, since finished sources leave the queue and waiting ones
    // return to its end.
    for (u32 i = 0; i < files.all.count; i++) n += files.all.data[i]->queued;
    for (u32 i = 0; i < n && files.loadQueue.HasNodes(); i++) {
        GrMaterialSource* f = files.loadQueue.First();
        // Moved to the end before the step, because the step may take the source out of the queue
        // altogether.
        files.loadQueue.LinkLast(f);
        MaterialLoadStep(f, 0);
    }
}

void GrMatGetTextureIds(u32 textureSetId, u32* count, const u32** ids) {
    auto* s = GrLookup<GrTextureSet>(GR_KIND_TEXTURE_SET, textureSetId);
    // The returned pointer is the set's own array, refreshed here; it is valid while the set lives
    // and can change with the next call.
    for (u32 i = 0; i < s->textures.count; i++) s->ids.data[i] = IGrTextureGetId(s->textures.data[i]);
    *count = s->ids.count;
    *ids = s->ids.data;
}

// counts[pass] must hold the room in out on entry and holds the number of records on return.
u32 GrMatGetPassRecords(u32 stageBlockId, u32 pass, u32* counts, GrStageRecord* out, u32* blockFlags,
                        u32* lastPass) {
    auto* b = GrLookup<GrStageBlock>(GR_KIND_STAGE_BLOCK, stageBlockId);
    *blockFlags = b->blockFlags;
    *lastPass = 0;
    if (b->FillPass(pass, counts, out, lastPass)) return 1;
    // When the block cannot fill the pass, the caller still gets a complete last pass, made of a
    // switched-off stage and a pass end. The room must therefore be at least two records.
    counts[pass] = 2;
    out[0] = {{GR_STAGE_OP_OFF, 0, GR_STAGE_OP_OFF, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
    out[1] = {{0, 0, GR_STAGE_PASS_END, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}};
    *lastPass = 1;
    return 0;
}

const void* GrMatGetStageChunk(u32 stageBlockId, u32 tag, u32* blockFlags, u32* transformCount,
                               const u32** transforms) {
    auto* b = GrLookup<GrStageBlock>(GR_KIND_STAGE_BLOCK, stageBlockId);
    // Other block kinds hold no material data to search.
    if (b->blockKind != GR_BLOCK_KIND_FILE) EdAssertFail("", GRMAT, __LINE__);
    auto* fb = static_cast<GrFileBlock*>(b);
    CompleteMaterialRead(fb->holder);
    *blockFlags = fb->blockFlags;
    *transformCount = fb->transforms.count;
    *transforms = fb->transforms.data;
    u32 size;
    const u8* payload = GrAmatFindChunk(fb->holder->bytes.data, fb->holder->bytes.count, tag, &size);
    // The search answers the payload; the result points 8 bytes before it. The pointer leads into
    // the shared bytes and lives as long as the material data.
    return payload ? payload - 8 : nullptr;
}

namespace {
// The results point into the program, so the caller must not free them or use them after the
// program is gone.
void ProgramData(u32 kind, u32 id, u32* size, const void** data, u32* nameCount, const char* const** names) {
    auto* p = GrLookup<GrMaterialProgram>(kind, id);
    *size = p->data.count;
    *data = p->data.data;
    *nameCount = p->nameView.count;
    *names = p->nameView.data;
}
}  // namespace

void GrMatProgramGetData(u32 programId, u32* size, const void** data, u32* nameCount, const char* const** names) {
    ProgramData(GR_KIND_PROGRAM, programId, size, data, nameCount, names);
}

void GrMatProgramGetDataAlt(u32 programId, u32* size, const void** data, u32* nameCount,
                            const char* const** names) {
    ProgramData(GR_KIND_PROGRAM_ALT, programId, size, data, nameCount, names);
}

u32 GrMatHasProgram(u32 stageBlockId) { return GrLookup<GrStageBlock>(GR_KIND_STAGE_BLOCK, stageBlockId)->FromData(); }
