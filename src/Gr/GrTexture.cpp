// 2D textures: handle objects and their shared data, file textures shared by name and read
// across frame ends, jobs that change pixels within the frame's work budget, copy on
// change, changed rectangles, and the services through which the back ends read textures.
#include "Gr/GrTexture.h"

#include <cstddef>
#include <string.h>

#include "Base/Rtl/Dbg.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Gr/GrDdi.h"
#include "Gr/GrId.h"
#include "Gr/GrImage.h"
#include "Gr/GrPerf.h"

#define GRTEX "GrTexture"

// One DXT1 block, 4 by 4 texels: ReportFailure stores it as the picture of a failed texture, and
// DdiTextureBlt draws it for a texture without pixels.
const u8 g_grTexturePlaceholder[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};

// A file source: the name a texture was loaded from, while it is read and afterwards for
// reloads.
struct CIGrTextureFile {
    wchar* name = nullptr;
    // Part of the key beside the name: 0 for a load with GR_TEXTURE_ONE_LEVEL, else 1. The same
    // name can therefore have two sources.
    u32 mip = 1;
    // The value of s_stamp at the last attempt; the file pass uses it to space out retries.
    u32 stamp = 0;
    // Holds no reference. The texture owns this record and deletes it in its destructor.
    CIGrTexture2dData* texture = nullptr;
    HFile file = nullptr;
    // This flag and inTable mirror membership in loadQueue and names. They have to change together
    // with the containers, because the removal helpers go by them.
    u32 queued = 0;
    u32 inTable = 0;
    HashLinks node;
    ListLink queueLink;
};

// A job can wait in the queues of two textures at once, with one link for each. The neighbours are
// stored as jobs, so a walk has to ask each job for its link in the queue being walked.
struct CIGrTextureJobLink {
    CIGrTexture2dData* texture;
    CIGrTextureJob* prev;
    CIGrTextureJob* next;
};

enum : u32 {
    JOB_ADJUST = 1,
    JOB_BLT = 3,
    JOB_COPY = 4,
    JOB_REMOVE_LEVEL = 7,
    JOB_UNPACK = 8,
};

struct CIGrTextureJob {
    CIGrTexture2dData* source;  // one reference, or null
    // The texture here is null when the job waits in the target's queue alone.
    CIGrTextureJobLink sourceLink;
    CIGrTextureJobLink targetLink;
    u32 kind;
    // The kind decides which member counts; a copy job uses none of them.
    union {
        f32 adjust[5];  // brightness, contrast, hue, saturation, value
        struct {
            u32 pos[2];
            u32 rect[4];
            u32 level;
            u32 flags;
        } blt;
        u32 reupload;
        u32 mode;
    } args;

    // Answers the source link for any texture that is not the target, so t must be one whose queue
    // holds this job.
    CIGrTextureJobLink* LinkFor(const CIGrTexture2dData* t) {
        return targetLink.texture == t ? &targetLink : &sourceLink;
    }
};

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct TextureGlobals {
    Hash<CIGrTextureFile> names;
    List<CIGrTextureFile> loadQueue;
    List<CIGrTexture2dData> jobTextures;
    List<CIGrTexture2dData> changedTextures;
    TextureGlobals() {
        names.Init((i32)offsetof(CIGrTextureFile, node), 8);
        loadQueue.SetLinkOffset((i32)offsetof(CIGrTextureFile, queueLink));
        jobTextures.SetLinkOffset((i32)offsetof(CIGrTexture2dData, jobLink));
        changedTextures.SetLinkOffset((i32)offsetof(CIGrTexture2dData, changedLink));
    }
};
#pragma GCC diagnostic pop

// Built at the first call, so the lists and their link offsets are ready however early a texture
// is made.
TextureGlobals& Textures() {
    static TextureGlobals g;
    return g;
}

u32 s_live = 0;
// Work units used since GrTextureResetWork. Once they reach s_budget, pixel changes are queued
// instead of done at once, unless they are forced or cost nothing.
u32 s_work = 0;
u32 s_budget = GR_TEXTURE_DEFAULT_BUDGET;
// Counts the private copies made by MakePrivate, for readers of IGrTextureCloneCounter.
u32 s_cloneCounter = 0;
u32 s_stamp = 0;

bool Spent() { return s_work >= s_budget; }

bool TexPowerOfTwo(u32 v) { return v && !(v & (v - 1)); }

// A shift by 32 or more is undefined for a u32, hence the test. A side of 64 is 8 at level 3 and
// stays 1 from level 6 on.
u32 LevelDim(u32 v, u32 level) { return level < 32 && v >> level ? v >> level : 1; }

// The name as logs show it: an archive file id as "%#08x", any other name as it stands.
void DisplayName(const wchar* name, wchar* out, u32 chars) {
    u32 id = FileNameToId(name);
    if (id) StrPrintfW(out, chars, u"%#08x", id);
    else StrCopyW(out, name, chars);
}

// The kind is checked before the static_cast, which would accept data of another kind without
// notice.
CIGrTexture2dData* As2d(CIGrTextureData* d) {
    if (d->GetKind() != GR_TEXTURE_KIND_2D) EdAssertFail("", GRTEX, __LINE__);
    return static_cast<CIGrTexture2dData*>(d);
}

// ---- file sources ----

u32 NameHash(const wchar* name, u32 mip) { return StrHashW(name) ^ mip; }

CIGrTextureFile* FindFile(const wchar* name, u32 mip) {
    return Textures().names.FindHashed(NameHash(name, mip), [&](const CIGrTextureFile* f) {
        return f->mip == mip && StrCmpIW(f->name, name) == 0;
    });
}

void QueueFile(CIGrTextureFile* f) {
    Textures().loadQueue.LinkLast(f);
    f->queued = 1;
}

// The flag makes a second call harmless, so DeleteFile can be used on a record in any state.
void UnqueueFile(CIGrTextureFile* f) {
    if (f->queued) Textures().loadQueue.Unlink(f);
    f->queued = 0;
}

void TableRemove(CIGrTextureFile* f) {
    if (f->inTable) Textures().names.Remove(f);
    f->inTable = 0;
}

// The list and table nodes lie inside the record, so both memberships end before its memory goes.
// The texture's file pointer is left alone: the caller clears it.
void DeleteFile(CIGrTextureFile* f) {
    UnqueueFile(f);
    TableRemove(f);
    HandleCloseSafe(f->file);
    MemFree(f->name);
    f->~CIGrTextureFile();
    MemFree(f);
}

// The texture keeps the placeholder image and is no longer valid; later changes are ignored.
void ReportFailure(CIGrTexture2dData* t, const wchar* format, const wchar* name) {
    wchar shown[260];
    DisplayName(name, shown, 260);
    LogPrintfW(2, format, shown);
    // Cleared before SetData, which may run waiting jobs: the pixel operations test it and leave
    // the placeholder alone.
    t->valid = 0;
    // SetData asserts that there are no pixels, so an earlier picture is freed first.
    if (t->pixels) {
        ImgChainFree(t->pixels);
        t->pixels = nullptr;
    }
    t->loaded = 0;
    void* table[1] = {(void*)g_grTexturePlaceholder};
    const u32 size[2] = {4, 4};
    t->SetData(nullptr, table, 1, IMG_FORMAT_DXT1, size, 1, 0, nullptr);
}

// What keeps a read picture from being a texture (null: nothing).
const wchar* DimsProblem(u32 recognised, const u32 size[2]) {
    if (!recognised) return u"Texture '%s' format unrecognized";
    if (size[0] < 4 || size[1] < 4) return u"Texture '%s' dimensions too small";
    if (!TexPowerOfTwo(size[0]) || !TexPowerOfTwo(size[1])) return u"Texture '%s' dimensions not a power of two";
    return nullptr;
}

// One load step: 0 when the file does not exist, else 1.
u32 LoadStep(CIGrTextureFile* f, u32 forced, u32* bytesRead) {
    // Nothing left to read counts as success.
    if (!f->queued) return 1;
    CIGrTexture2dData* t = f->texture;
    if (!f->file) {
        f->file = FileOpen(f->name, FILE_OPEN_READ, nullptr);
        if (!f->file) {
            // An archive file that is not there yet is asked for again later.
            if (FileNameToId(f->name)) return 1;
            UnqueueFile(f);
            ReportFailure(t, u"Texture '%s' file not found", f->name);
            return 0;
        }
        // Once open, the file goes to the back of the queue, so that others get their turn while
        // its data arrives.
        Textures().loadQueue.LinkLast(f);
    }
    // An unforced step leaves the file open and queued, and a later step picks it up here. A
    // forced one goes on to lock the data without asking whether it is ready.
    if (!forced && !FileIsDataReady(f->file)) return 1;
    u32 bytes = 0;
    const void* data = FileLockData(f->file, &bytes);
    if (bytesRead) *bytesRead += bytes;
    void* block = nullptr;
    ImgFormat format;
    u32 size[2], levels;
    // The size the file declares is checked before anything is decoded or allocated for it.
    u32 ok = GrImageProbe(bytes, data, size);
    const wchar* problem = DimsProblem(ok, size);
    if (!problem) {
        ok = GrImageDecode(bytes, data, &block, nullptr, &format, size, &levels);
        // The decoder writes the size anew, so the same limits are applied to what it actually
        // produced.
        problem = DimsProblem(ok, size);
    }
    FileUnlockData(f->file, data);
    HandleClose(f->file);
    f->file = nullptr;
    // The read must be over before SetData runs the queue: CompleteRead goes by the queued flag
    // and would otherwise start a second step on this file.
    UnqueueFile(f);
    // The new data runs the texture's queue, and a waiting job may hold the texture's last
    // reference: the texture (and with it the file record) outlives this read.
    GrRef(t);
    if (problem) {
        if (block) ImgChainFree(block);
        ReportFailure(t, problem, f->name);
    } else {
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(block, table);
        // The block is handed over for good: SetData keeps it as the pixels or frees it, so it
        // isn't freed here.
        t->SetData(block, table, levels, format, size, levels, 1, nullptr);
    }
    // A source taken out of the name table for a change ends with its read.
    if (!f->inTable && t->file == f) {
        t->file = nullptr;
        DeleteFile(f);
    }
    GrRelease(t);
    return 1;
}

// ---- jobs ----

void JobAppend(CIGrTexture2dData* t, CIGrTextureJob* j) {
    // Neighbouring jobs may stand in this queue through different links, one as target and the
    // next as source, so LinkFor is asked for each of them.
    CIGrTextureJobLink* l = j->LinkFor(t);
    l->prev = t->jobTail;
    l->next = nullptr;
    if (t->jobTail) t->jobTail->LinkFor(t)->next = j;
    else t->jobHead = j;
    t->jobTail = j;
    // Relinks the texture at the end of the list even when it was already there, which keeps it in
    // reach of the job pass.
    Textures().jobTextures.LinkLast(t);
}

// Leaves the jobTextures list alone; RunQueue and Detach take the texture out of it once its queue
// is empty.
void JobUnlink(CIGrTexture2dData* t, CIGrTextureJob* j) {
    CIGrTextureJobLink* l = j->LinkFor(t);
    if (l->prev) l->prev->LinkFor(t)->next = l->next;
    else t->jobHead = l->next;
    if (l->next) l->next->LinkFor(t)->prev = l->prev;
    else t->jobTail = l->prev;
    l->prev = l->next = nullptr;
}

void JobDetach(CIGrTextureJob* j) {
    JobUnlink(j->targetLink.texture, j);
    if (j->sourceLink.texture) JobUnlink(j->sourceLink.texture, j);
}

void JobRelease(CIGrTextureJob* j) {
    // May destroy the source texture if this was its last reference, so the job must already be
    // out of both queues.
    if (j->source) GrRelease(j->source);
    MemFree(j);
}

// Takes the job out of both queues and frees it.
void JobFree(CIGrTextureJob* j) {
    JobDetach(j);
    JobRelease(j);
}

CIGrTextureJob* JobNew(CIGrTexture2dData* target, CIGrTexture2dData* source, u32 kind) {
    auto* j = (CIGrTextureJob*)MemAlloc(sizeof(CIGrTextureJob), MEM_FLAG_ZERO, GRTEX, __LINE__);
    j->kind = kind;
    j->targetLink.texture = target;
    // A blit of a texture onto itself waits in one queue only.
    if (source && source != target) j->sourceLink.texture = source;
    j->source = source;
    // Keeps the source alive until the job has run. The target gets no reference: if it dies
    // first, its destructor frees the jobs still waiting.
    if (source) GrRef(source);
    return j;
}

void JobQueue(CIGrTextureJob* j) {
    JobAppend(j->targetLink.texture, j);
    if (j->sourceLink.texture) JobAppend(j->sourceLink.texture, j);
}

// Null for a job with a single queue, such as an adjustment or a blit of a texture onto itself.
CIGrTexture2dData* Other(CIGrTextureJob* j, CIGrTexture2dData* t) {
    if (j->targetLink.texture == t) return j->sourceLink.texture;
    return j->targetLink.texture;
}

// A job runs when it is at the head of each queue it stands in and the textures are loaded. The
// target of a copy is exempt, since only the copy itself loads it; the general test would hold it
// back forever.
bool Executable(CIGrTextureJob* j, CIGrTexture2dData* t) {
    if (j->kind == JOB_COPY && j->targetLink.texture == t) return true;
    return t->jobHead == j && t->loaded;
}

// ---- pixel operations ----

void CopyFrom(CIGrTexture2dData* d, CIGrTexture2dData* s) {
    // Brings back pixels that were discarded. If there still are none, the copy gets only the size
    // and format.
    s->NeedPixels();
    void* table[IMG_MAX_LEVELS];
    u32 n = s->pixels ? s->LevelTable(table) : 0;
    const u32 size[2] = {s->width, s->height};
    d->SetData(nullptr, s->pixels ? table : nullptr, n, s->format, size, 0, 0, nullptr);
}

void ProcessAdjust(CIGrTexture2dData* t, const f32* a) {
    // Charged even when the texture turns out to have nothing to change.
    s_work += 1;
    if (!t->valid || !t->pixels) return;
    ImgColorMatrix m;
    m.SetIdentity();
    // Brightness 0 with contrast 1, and hue 0 with saturation 1 and value 1, mean no change, so
    // those steps are left out of the matrix.
    if (a[0] != 0 || a[1] != 1) m.BrightnessContrast(a[0], a[1]);
    if (a[2] != 0 || a[3] != 1 || a[4] != 1) m.HueSaturation(a[2], a[3], a[4]);
    void* table[IMG_MAX_LEVELS];
    t->LevelTable(table);
    ImgSize s = {t->width, t->height};
    ImgAdjustLevels(table, t->format, &s, t->levels, &m);
    t->AddChangedRect(0, 0, t->width, t->height);
}

void ProcessUnpack(CIGrTexture2dData* t, u32 mode) {
    s_work += 1;
    if (!t->valid || !t->pixels) return;
    void* table[IMG_MAX_LEVELS];
    t->LevelTable(table);
    ImgSize s = {t->width, t->height};
    ImgUnpackLevels(table, t->format, &s, t->levels, mode);
    t->AddChangedRect(0, 0, t->width, t->height);
}

void ProcessRemoveLevel(CIGrTexture2dData* t, u32 reupload) {
    if (!t->valid || !t->pixels) return;
    ImgSize unit;
    ImgFmtGetBlockSize(&unit, t->format);
    // A side as long as one block of the format can't be halved: for DXT1 that is 4 texels.
    if (t->levels <= 1 || t->width == unit.width || t->height == unit.height) {
        LogPrintf(2, "ProcessRemoveLevel(): Attempted to remove last level");
        return;
    }
    ImgSize half = {LevelDim(t->width, 1), LevelDim(t->height, 1)};
    // The old top level goes and the next becomes level 0: 64 by 32 with 7 levels turns into 32 by
    // 16 with 6.
    t->pixels = ImgChainResize(t->pixels, t->format, &half, t->levels - 1);
    t->width = half.width;
    t->height = half.height;
    t->levels--;
    // Without reupload the new size is kept here and no change is announced.
    if (reupload) t->MarkWhollyChanged();
}

void ProcessBlt(CIGrTexture2dData* d, CIGrTexture2dData* s, const u32 pos[2], const u32 rect[4], u32 level,
                u32 flags) {
    // Only blending counts against the budget: 10 units for a source with a side over 64, else 1.
    // Plain copies are free.
    s_work += (flags & IMG_BLT_BLEND) ? (s->width > 64 || s->height > 64 ? 10 : 1) : 0;
    if (!d->valid) return;
    if (!d->loaded) EdAssertFail("", GRTEX, __LINE__);
    if (!(d->flags & GR_TEXTURE_MODIFIABLE) || (d->flags & GR_TEXTURE_RENDER_TARGET))
        EdAssertFail("", GRTEX, __LINE__);
    s->NeedPixels();
    if (!s->loaded) EdAssertFail("", GRTEX, __LINE__);
    if (!s->valid) return;
    if (!s->pixels) EdAssertFail("", GRTEX, __LINE__);
    if (!d->pixels) {
        // True when the copy will overwrite the whole destination, so that AllocatePixels needn't
        // clear the new memory first.
        bool cover = pos[0] == 0 && pos[1] == 0 && level == 0 && rect[0] == 0 && rect[1] == 0 &&
                     rect[2] >= d->width && rect[3] >= d->height && s->width >= d->width && s->height >= d->height;
        d->AllocatePixels(cover);
    }
    if (d->levels == 0 || level >= s->levels) {
        LogPrintf(2, "ProcessBlt(): Level offset beyond available level data");
        return;
    }
    u32 sw = LevelDim(s->width, level), sh = LevelDim(s->height, level);
    // Position and rectangle are clamped to the destination and to the chosen source level before
    // any subtraction, so nothing wraps. Copying a source 32 wide to x = 48 of a destination 64
    // wide starts with w = 32 and ends with 64 - 48 = 16.
    u32 px = pos[0] < d->width ? pos[0] : d->width;
    u32 py = pos[1] < d->height ? pos[1] : d->height;
    u32 x0 = rect[0] < sw ? rect[0] : sw, y0 = rect[1] < sh ? rect[1] : sh;
    u32 x1 = rect[2] < sw ? rect[2] : sw, y1 = rect[3] < sh ? rect[3] : sh;
    u32 w = x1 > x0 ? x1 - x0 : 0, h = y1 > y0 ? y1 - y0 : 0;
    if (w > d->width - px) w = d->width - px;
    if (h > d->height - py) h = d->height - py;
    if (w == 0 || h == 0) {
        LogPrintf(2, "ProcessBlt(): Rectangle entirely outside bounds");
        return;
    }
    // The levels both chains can pair up: a source of 7 levels read from level 2 offers 5, and a
    // destination of 4 takes 4. Smaller destination levels beyond n are generated afterwards.
    u32 n = s->levels - level < d->levels ? s->levels - level : d->levels;
    if (n == 1 && d->levels > 1) DbgPrintEmpty("ProcessBlt(): Mip level generation required");
    void* dt[IMG_MAX_LEVELS];
    void* st[IMG_MAX_LEVELS];
    d->LevelTable(dt);
    s->LevelTable(st);
    ImgSize dsize = {d->width, d->height};
    u32 steps = 0;
    // Equal sizes copied in full can go level by level as whole images. Everything else needs the
    // rectangle path, with a pitch for each level on both sides.
    if (sw == d->width && sh == d->height && x0 == 0 && y0 == 0 && w == sw && h == sh) {
        // At most twelve levels go into one call, each call starting from the size of its own
        // first level.
        for (u32 first = 0; first < n; first += 12) {
            u32 k = n - first < 12 ? n - first : 12;
            ImgSize ls = {LevelDim(d->width, first), LevelDim(d->height, first)};
            ImgBltChain(dt + first, nullptr, d->format, nullptr, st + level + first, nullptr, s->format, nullptr, &ls,
                        k, flags, &steps);
        }
        if (n < d->levels) ImgMipGenerate(dt, d->format, &dsize, nullptr, n, d->levels);
    } else {
        u32 dp[IMG_MAX_LEVELS], sp[IMG_MAX_LEVELS];
        ImgBltChainPitches(d->format, d->width, n, dp);
        ImgBltChainPitches(s->format, sw, n, sp);
        ImgPoint p = {px, py};
        ImgSize ssize = {sw, sh};
        ImgRect r = {x0, y0, x0 + w, y0 + h};
        ImgBltRect(dt, nullptr, d->format, &p, &dsize, dp, st + level, nullptr, s->format, &r, &ssize, sp, n, flags,
                   &steps);
        if (n < d->levels) ImgMipGenerate(dt, d->format, &dsize, nullptr, n, d->levels);
    }
    if (steps > 1) GrPerfReportSlowBlit(GRTEX, __LINE__, u"ProcessBlt()", d->format, s->format, flags);
    // The rectangle is reported only for a copy from source level 0; otherwise the whole texture
    // counts as changed.
    if (level != 0) d->AddChangedRect(0, 0, d->width, d->height);
    else d->AddChangedRect(px, py, px + w, py + h);
}

void Execute(CIGrTextureJob* j) {
    CIGrTexture2dData* t = j->targetLink.texture;
    switch (j->kind) {
    case JOB_ADJUST: ProcessAdjust(t, j->args.adjust); break;
    case JOB_BLT: ProcessBlt(t, j->source, j->args.blt.pos, j->args.blt.rect, j->args.blt.level, j->args.blt.flags); break;
    case JOB_COPY: CopyFrom(t, j->source); break;
    case JOB_REMOVE_LEVEL: ProcessRemoveLevel(t, j->args.reupload); break;
    case JOB_UNPACK: ProcessUnpack(t, j->args.mode); break;
    default: EdAssertFail("", GRTEX, __LINE__);
    }
}

// ---- handle objects ----

CIGrTexture* HandleObjectOf(HGrTexture h) { return IGrTextureFromHandle(h); }

// Before a change through a handle object: when other handle objects share its data, the
// handle object moves to a private copy.
CIGrTexture2dData* MakePrivate(CIGrTexture* h) {
    CIGrTextureData* d = h->data;
    As2d(d);
    // Answers 0 when the data has more than one handle object. The others keep the old data and
    // only h moves on.
    if (!d->PrepareForChange()) {
        CIGrTextureData* copy = d->Clone(d->GetFlags());
        // Detach gives up the handle object's reference, so this one keeps d alive until the
        // switch is complete. In between h->data is null, so h never points at data it has left.
        GrRef(d);
        d->Detach(h);
        h->data = nullptr;
        copy->Attach(h, 0);
        h->data = copy;
        GrRelease(d);
        s_cloneCounter++;
    }
    CIGrTexture2dData* t = As2d(h->data);
    if (!(t->flags & GR_TEXTURE_MODIFIABLE)) EdAssertFail("", GRTEX, __LINE__);
    return t;
}

bool ValidDims(const u32 size[2]) {
    return size && size[0] >= 4 && size[1] >= 4 && TexPowerOfTwo(size[0]) && TexPowerOfTwo(size[1]);
}

CIGrTexture* CreateObject(const void* pixels, u32 format, const u32 size[2], u32 levels, u32 flags,
                          const char* rejectTrace) {
    if (!pixels || format > 22 || (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) || !ValidDims(size) || !levels)
        EdAssertFail("", GRTEX, __LINE__);
    auto* d = new (MemAlloc(sizeof(CIGrTexture2dData), 0, GRTEX, __LINE__)) CIGrTexture2dData(flags);
    CIGrTexture* h = IGrTextureNewHandleObject(d, !(d->flags & GR_TEXTURE_MODIFIABLE));
    u32 rejected = 0;
    void* table[IMG_MAX_LEVELS];
    u32 n = ImgChainLevels((void*)pixels, table);
    // The caller may name more levels than the chain holds; only those present in both are used as
    // the source.
    u32 s = levels < n ? levels : n;
    // With GR_TEXTURE_ADOPT the block belongs to the texture from here on. Even when adoption is
    // rejected SetData frees it after copying, so the caller must not touch it again.
    d->SetData((flags & GR_TEXTURE_ADOPT) ? (void*)pixels : nullptr, table, s, format, size, levels,
               flags & GR_TEXTURE_ADOPT, &rejected);
    if (rejected) DbgPrintEmpty(rejectTrace, size[0], size[1], levels);
    return h;
}

CIGrTexture* CreateEmpty(u32 flags, u32 format, const u32 size[2], u32 levels) {
    auto* d = new (MemAlloc(sizeof(CIGrTexture2dData), 0, GRTEX, __LINE__)) CIGrTexture2dData(flags);
    CIGrTexture* h = IGrTextureNewHandleObject(d, 0);
    // Without a source table no pixels are allocated, yet the texture counts as loaded. The first
    // blit into it allocates them.
    d->SetData(nullptr, nullptr, 0, format, size, levels, 0, nullptr);
    return h;
}

HGrTexture Wrap(CIGrTexture* h) {
    GrCheckInteractive(GRTEX, __LINE__);
    HGrTexture handle = HandleCreate(h, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
    // Gives up the creator's reference, so that the handle alone keeps the object.
    GrRelease(h);
    return handle;
}

}  // namespace

// ---- flags ----

u32 GrTextureNormaliseFlags(u32 f) {
    // Adoption concerns a single create call and isn't a lasting property of the texture.
    f &= ~GR_TEXTURE_ADOPT;
    // The order of these tests matters: a cursor or render target gains one level here, and the
    // next test then adds full detail because of it.
    if (f & (GR_TEXTURE_CURSOR | GR_TEXTURE_RENDER_TARGET)) f |= GR_TEXTURE_ONE_LEVEL;
    if (f & GR_TEXTURE_ONE_LEVEL) f |= GR_TEXTURE_FULL_DETAIL;
    if (f & GR_TEXTURE_MODIFIABLE) f |= GR_TEXTURE_KEEP_PIXELS;
    return f;
}

void CIGrTextureData::MarkWhollyChanged() {
    // The mark stays set until Describe clears it, so a run of changes releases the id just once.
    if (changedMark) return;
    changedMark = 1;
    if (GetKind() == GR_TEXTURE_KIND_2D) {
        auto* t = static_cast<CIGrTexture2dData*>(this);
        // A pending rectangle is dropped, since the whole texture now counts as changed.
        if (Textures().changedTextures.IsLinked(t)) Textures().changedTextures.Unlink(t);
    }
    if (id != GR_ID_NONE) GrIdRelease(GR_KIND_TEXTURE, id);
}

// ---- handle objects ----

CIGrTexture::~CIGrTexture() {
    // The callback comes first, while the object still has its data.
    if (onDestroy) onDestroy(this, onDestroyArg);
    if (data) {
        CIGrTextureData* d = data;
        data = nullptr;
        d->Detach(this);
    }
    if (refcount != 0) EdAssertFail("", GRTEX, __LINE__);
}

CIGrTexture* IGrTextureFromHandle(HGrTexture texture) {
    auto* t = static_cast<CIGrTexture*>(HandleGetObject(texture, GR_KEY_TEXTURE));
    if (!t) EdAssertFail("", GRTEX, __LINE__);
    return t;
}

u32 IGrTextureGetId(CIGrTexture* texture) { return texture->data ? texture->data->id : GR_ID_NONE; }

CIGrTexture* IGrTextureNewHandleObject(CIGrTextureData* data, u32 primary) {
    auto* h = new (MemAlloc(sizeof(CIGrTexture), 0, GRTEX, __LINE__)) CIGrTexture();
    // The caller receives the object with one reference of its own, to be released by Wrap or by
    // hand.
    GrRef(h);
    data->Attach(h, primary);
    h->data = data;
    return h;
}

// Unlike Wrap, this leaves the caller's own reference in place.
HGrTexture IGrTextureWrap(CIGrTexture* texture) {
    return HandleCreate(texture, "HGrTexture", GR_KEY_TEXTURE, nullptr, nullptr);
}

u32 IGrTextureCloneCounter() { return s_cloneCounter; }

u32 IGrTextureIsReady(CIGrTexture* texture) { return texture->data && texture->data->IsReady(); }

// ---- the 2D data ----

CIGrTexture2dData::CIGrTexture2dData(u32 f) {
    flags = GrTextureNormaliseFlags(f);
    ListLink::Init(&jobLink, 0);
    ListLink::Init(&changedLink, 0);
    GrIdRegister(this, GR_KIND_TEXTURE);
    s_live++;
}

CIGrTexture2dData::~CIGrTexture2dData() {
    if (s_live == 0) EdAssertFail("", GRTEX, __LINE__);
    s_live--;
    // Only jobs into this texture can be left: a job from it holds a reference on it.
    while (jobHead) JobFree(jobHead);
    if (Textures().jobTextures.IsLinked(this)) Textures().jobTextures.Unlink(this);
    if (Textures().changedTextures.IsLinked(this)) Textures().changedTextures.Unlink(this);
    if (pixels) ImgChainFree(pixels);
    pixels = nullptr;
    // The file record ends with its texture, and an unfinished read with it.
    if (file) DeleteFile(file);
    file = nullptr;
    GrIdUnregister(this);
}

void CIGrTextureData::Attach(CIGrTexture* h, u32 isPrimary) {
    // Data that isn't modifiable has one handle object at most. Its users share that object by
    // reference instead, as GrTextureCopyHandle does.
    if (!(flags & GR_TEXTURE_MODIFIABLE) && handleCount) EdAssertFail("", GRTEX, __LINE__);
    // Each attached handle object holds one reference on the data, which Detach gives back.
    GrRef(this);
    handleCount++;
    if (isPrimary) {
        if (primary) EdAssertFail("", GRTEX, __LINE__);
        primary = h;
    }
}

void CIGrTexture2dData::Detach(CIGrTexture* h) {
    if (primary == h) primary = nullptr;
    if (handleCount == 0) EdAssertFail("", GRTEX, __LINE__);
    if (--handleCount == 0) {
        // Jobs at the end of the queue that only this texture (or another texture nobody
        // holds any more) would see are dropped.
        while (jobTail) {
            CIGrTextureJob* j = jobTail;
            CIGrTexture2dData* target = j->targetLink.texture;
            // The walk goes back from the tail and stops at the first job that a texture still in
            // use waits for. Older jobs stay too, since that job may depend on their result.
            if (target != this && !(target->handleCount == 0 && target->jobTail == j)) break;
            JobFree(j);
        }
        if (!jobHead && Textures().jobTextures.IsLinked(this)) Textures().jobTextures.Unlink(this);
    }
    // May destroy this texture, so nothing follows it.
    GrRelease(this);
}

void CIGrTexture2dData::DiscardPixels() {
    // Pixels may go only when a file can supply them again, no job waits for them and nobody was
    // promised that they stay.
    if (jobHead || !(flags & GR_TEXTURE_DISCARDABLE) || (flags & (GR_TEXTURE_KEEP_PIXELS | GR_TEXTURE_MODIFIABLE)) ||
        !file)
        EdAssertFail("", GRTEX, __LINE__);
    if (pixels) ImgChainFree(pixels);
    pixels = nullptr;
}

CIGrTextureData* CIGrTexture2dData::Clone(u32 cloneFlags) {
    if (flags & GR_TEXTURE_DISCARDABLE) EdAssertFail("", GRTEX, __LINE__);
    auto* c = new (MemAlloc(sizeof(CIGrTexture2dData), 0, GRTEX, __LINE__)) CIGrTexture2dData(cloneFlags);
    c->valid = valid;
    if (IsReady()) {
        // The pixels are copied at once, whatever is left of the budget.
        CopyFrom(c, this);
    } else {
        // The copy waits until this texture is ready; the new data stays unloaded till then.
        c->width = width;
        c->height = height;
        c->format = format;
        JobQueue(JobNew(c, this, JOB_COPY));
    }
    return c;
}

void CIGrTexture2dData::CompleteRead() {
    if (file && file->queued) LoadStep(file, 1, nullptr);
}

void CIGrTexture2dData::Finish() {
    // Completing the read or running the queue may drop the last other reference. The read comes
    // first, because jobs other than the copy into this texture wait until it is loaded.
    GrRef(this);
    CompleteRead();
    RunQueue(1);
    GrRelease(this);
}

// Rereads discarded pixels and blocks until they are there. A texture that never had pixels, such
// as a render target, is left as it is.
void CIGrTexture2dData::NeedPixels() {
    if (!pixels && valid && file && (flags & GR_TEXTURE_DISCARDABLE)) Reload(1);
}

void CIGrTexture2dData::Reload(u32 now) {
    // Holds back queued jobs until the new data has arrived.
    loaded = 0;
    if (!file->queued) QueueFile(file);
    if (now) {
        DbgPrintEmpty("CIGrTexture2dData::Reload() Forcing reload of texture data from file '%S'", file->name);
        LoadStep(file, 1, nullptr);
    }
}

void CIGrTexture2dData::Describe(u32 size[2], u32* levelCount, u32* flagsOut) {
    if (!IsReady()) Finish();
    // Arms change reporting again: while the mark is set, MarkWhollyChanged and AddChangedRect
    // return at once.
    changedMark = 0;
    NeedPixels();
    if (!pixels && !(flags & GR_TEXTURE_RENDER_TARGET)) {
        // Matches the placeholder that DdiTextureBlt supplies for a texture without pixels.
        size[0] = size[1] = 4;
        *levelCount = 1;
    } else {
        size[0] = width;
        size[1] = height;
        *levelCount = levels;
    }
    *flagsOut = flags;
}

u32 CIGrTexture2dData::GetFormat() {
    if (!pixels && !(flags & GR_TEXTURE_RENDER_TARGET)) {
        if (!IsReady()) Finish();
        NeedPixels();
        // Asked again because finishing the read or reloading may have supplied pixels. If not,
        // the answer is the placeholder's format.
        if (!pixels && !(flags & GR_TEXTURE_RENDER_TARGET)) return IMG_FORMAT_DXT1;
    }
    return format;
}

u32 CIGrTexture2dData::PrepareForChange() {
    // Shared data must not change under the other handle objects, so the caller has to make a
    // copy.
    if (handleCount > 1) return 0;
    // Cuts the tie to the file name, so that a later load of that name reads the file instead of
    // sharing the changed pixels.
    if (file) {
        if (!file->queued) {
            DeleteFile(file);
            file = nullptr;
        } else {
            // The read under way completes first; the source ends with it.
            TableRemove(file);
        }
    }
    return 1;
}

u32 CIGrTexture2dData::Save(const wchar* name) {
    if (!pixels) EdAssertFail("", GRTEX, __LINE__);
    void* table[IMG_MAX_LEVELS];
    LevelTable(table);
    const u32 size[2] = {width, height};
    return GrImageSave(name, table, nullptr, format, size, levels);
}

u32 CIGrTexture2dData::LevelTable(void** out) const { return pixels ? ImgChainLevels(pixels, out) : 0; }

void CIGrTexture2dData::SetData(void* block, void* const* sourceTable, u32 sourceLevels, u32 f, const u32 size[2],
                                u32 wanted, u32 takeOver, u32* rejected) {
    if (pixels) EdAssertFail("", GRTEX, __LINE__);
    if (rejected) *rejected = 0;
    if ((flags & GR_TEXTURE_CURSOR) && (size[0] != 32 || size[1] != 32)) {
        LogPrintf(2, "Cursor dimensions must be %ux%u", 32u, 32u);
        if (takeOver && block) ImgChainFree(block);
        return;
    }
    ImgSize s = {size[0], size[1]};
    u32 full = ImgLevelCount(&s);
    // A requested count matters only with GR_TEXTURE_EXACT_LEVELS. Otherwise it is one level or
    // the full chain, which is 7 levels for 64 by 16.
    if (wanted == 0 || !(flags & GR_TEXTURE_EXACT_LEVELS)) wanted = (flags & GR_TEXTURE_ONE_LEVEL) ? 1 : full;
    if (wanted > full) wanted = full;
    // Only a block of exactly the chain the texture keeps is taken over.
    bool adopted = takeOver && block && wanted == full && ImgChainValidate(block, f, &s, 0, 0);
    // Tells the creator that the pixels were copied instead of adopted; it is not a failure.
    if (rejected) *rejected = takeOver && !adopted;
    format = f;
    width = size[0];
    height = size[1];
    levels = wanted;
    u32 have = sourceLevels < wanted ? sourceLevels : wanted;
    if (adopted) {
        pixels = block;
    } else if (!sourceTable || (flags & GR_TEXTURE_RENDER_TARGET)) {
        // A render target keeps no pixels here even when a source is given.
        pixels = nullptr;
    } else {
        pixels = ImgChainAlloc(f, &s, wanted, nullptr);
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(pixels, table);
        if (have) GrImageBlt(table, nullptr, f, sourceTable, nullptr, f, size, have, 0);
    }
    // Freed only now, because sourceTable may point into this block and the copy above reads from
    // it.
    if (takeOver && !adopted && block) ImgChainFree(block);
    // Fills in the levels the source lacks: 2 supplied out of 7 leaves 5 to generate. At least one
    // level is needed to start from.
    if (pixels && have < wanted) {
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(pixels, table);
        if (have == 0) EdAssertFail("", GRTEX, __LINE__);
        ImgMipGenerate(table, f, &s, nullptr, have, wanted);
    }
    // Has to precede RunQueue, which passes over jobs on a texture that isn't loaded.
    loaded = 1;
    MarkWhollyChanged();
    RunQueue(0);
}

void CIGrTexture2dData::AllocatePixels(u32 cover) {
    ImgSize s = {width, height};
    pixels = ImgChainAlloc(format, &s, levels, nullptr);
    if (!cover) {
        void* table[IMG_MAX_LEVELS];
        u32 n = ImgChainLevels(pixels, table);
        // Clears every level, so that the parts a partial copy doesn't reach hold zeros instead of
        // stray memory.
        for (u32 i = 0; i < n; i++) memset(table[i], 0, (size_t)ImgLevelSize(format, &s, i));
    }
    MarkWhollyChanged();
}

void CIGrTexture2dData::AddChangedRect(u32 x0, u32 y0, u32 x1, u32 y1) {
    // The whole texture is already reported as changed, so a rectangle would add nothing.
    if (changedMark) return;
    // Being in the list means that a rectangle is pending, and the new one is merged into it:
    // (0,0)-(8,8) and (16,4)-(32,12) become (0,0)-(32,12), including the gap between them.
    if (Textures().changedTextures.IsLinked(this)) {
        if (x0 < changed[0]) changed[0] = x0;
        if (y0 < changed[1]) changed[1] = y0;
        if (x1 > changed[2]) changed[2] = x1;
        if (y1 > changed[3]) changed[3] = y1;
    } else {
        changed[0] = x0;
        changed[1] = y0;
        changed[2] = x1;
        changed[3] = y1;
        Textures().changedTextures.LinkLast(this);
    }
}

// Runs jobs from the head, in the order they were queued, until one can't run. Unforced, it also
// stops once the budget is spent. A job shared with another texture runs from whichever queue gets
// to it when both are ready.
void CIGrTexture2dData::RunQueue(u32 forced) {
    if (!jobHead || !Executable(jobHead, this)) return;
    if (!forced && Spent()) return;
    GrRef(this);
    CIGrTexture2dData* brought = nullptr;  // the other texture just brought up to the job
    while (jobHead) {
        if (!forced && Spent()) break;
        CIGrTextureJob* j = jobHead;
        if (!Executable(j, this)) break;
        CIGrTexture2dData* u = Other(j, this);
        if (u && !Executable(j, u)) {
            // Unforced, the job simply waits: the other texture runs it when its own queue gets
            // that far. Forced, a second miss on the same texture ends the loop instead of
            // repeating it.
            if (!forced || u == brought) break;
            // Forced, the other texture is brought up to the job: its read is completed and
            // the work queued on it before the job runs (older jobs only, so this ends). Either
            // may run and free this very job, so the queue is looked at again (once for each
            // texture).
            brought = u;
            GrRef(u);
            u->CompleteRead();
            u->RunQueue(1);
            GrRelease(u);
            continue;
        }
        brought = nullptr;
        // JobRelease may give up the last reference to the source, and u is still needed below.
        if (u) GrRef(u);
        // Out of the queues first: a copy sets data, which runs the queue again.
        JobDetach(j);
        Execute(j);
        JobRelease(j);
        if (u) {
            // With this job gone, the next one in the other queue may have become runnable.
            u->RunQueue(forced);
            GrRelease(u);
        }
    }
    if (!jobHead && Textures().jobTextures.IsLinked(this)) Textures().jobTextures.Unlink(this);
    GrRelease(this);
}

// ---- public calls ----

u32 GrTextureSizeIsValid(const u32 size[2]) { return ValidDims(size) ? 1 : 0; }

HGrTexture GrTextureCreate(const void* pixels, u32 format, const u32 size[2], u32 levels, u32 flags) {
    return Wrap(CreateObject(pixels, format, size, levels, flags,
                             "GrTextureCreate(): Transfer of texture ownership rejected (%ux%u, %u levels)"));
}

CIGrTexture* IGrTextureCreate(const void* pixels, u32 format, const u32 size[2], u32 levels, u32 flags) {
    return CreateObject(pixels, format, size, levels, flags,
                        "IGrTextureCreate(): Transfer of texture ownership rejected (%ux%u, %u levels)");
}

HGrTexture GrTextureCreateBlank(u32 format, const u32 size[2], u32 levels, u32 flags) {
    // A level count is accepted only together with GR_TEXTURE_EXACT_LEVELS; without the flag it
    // must be 0.
    if (format > 22 || (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) || !ValidDims(size) ||
        (levels && !(flags & GR_TEXTURE_EXACT_LEVELS)))
        EdAssertFail("", GRTEX, __LINE__);
    return Wrap(CreateEmpty(flags | GR_TEXTURE_MODIFIABLE, format, size, levels));
}

HGrTexture GrTextureCreateTargetEx(const u32 size[2], u32 format, u32 preload) {
    return Wrap(CreateEmpty(preload ? 0x10310 : 0x10110, format, size, 1));
}

HGrTexture GrTextureCreateTarget(const u32 size[2], u32 alpha) {
    return GrTextureCreateTargetEx(size, alpha ? IMG_FORMAT_ARGB_8888 : IMG_FORMAT_XRGB_8888, 0);
}

void GrTextureResizeTarget(HGrTexture texture, const u32 size[2], u32 format) {
    CIGrTexture2dData* t = As2d(HandleObjectOf(texture)->data);
    if (!(t->flags & GR_TEXTURE_RENDER_TARGET)) EdAssertFail("", GRTEX, __LINE__);
    // Only the description changes, as a render target holds no pixels here. The id is released
    // directly, even if changedMark is already set.
    t->width = size[0];
    t->height = size[1];
    t->format = format;
    GrIdRelease(GR_KIND_TEXTURE, t->id);
}

HGrTexture GrTextureLoad(const wchar* name, u32 flags) {
    if (!name || (flags & GR_TEXTURE_ADOPT)) EdAssertFail("", GRTEX, __LINE__);
    u32 mip = !(flags & GR_TEXTURE_ONE_LEVEL);
    CIGrTextureFile* f = FindFile(name, mip);
    CIGrTexture2dData* d;
    bool fresh = false;
    if (f) {
        d = f->texture;
        u32 added = GrTextureNormaliseFlags(flags);
        // The data was loaded as discardable, but the new user needs its pixels to stay. If they
        // are gone already they are queued for reading again, and the flag goes so that they can't
        // be discarded any more.
        if ((d->flags & GR_TEXTURE_DISCARDABLE) && (added & (GR_TEXTURE_KEEP_PIXELS | GR_TEXTURE_MODIFIABLE))) {
            if (d->valid && !d->pixels) d->Reload(0);
            d->flags &= ~GR_TEXTURE_DISCARDABLE;
        }
        // Flags are only added, so earlier users keep what they asked for.
        d->flags |= added;
    } else {
        d = new (MemAlloc(sizeof(CIGrTexture2dData), 0, GRTEX, __LINE__)) CIGrTexture2dData(flags);
        f = new (MemAlloc(sizeof(CIGrTextureFile), 0, GRTEX, __LINE__)) CIGrTextureFile();
        HashLinks::Init(&f->node);
        ListLink::Init(&f->queueLink, 0);
        f->name = StrDupW(name);
        f->mip = mip;
        // Starts the waiting time now, so the frame pass won't retry a source that was tried just
        // below.
        f->stamp = s_stamp;
        f->texture = d;
        Textures().names.Add(f, NameHash(name, mip));
        f->inTable = 1;
        QueueFile(f);
        fresh = true;
    }
    CIGrTexture* h;
    // A modifiable load gets a handle object of its own, so that changes through it can be told
    // apart. Other loads share the primary one.
    if ((flags & GR_TEXTURE_MODIFIABLE) || !d->primary) {
        h = IGrTextureNewHandleObject(d, !(flags & GR_TEXTURE_MODIFIABLE));
    } else {
        h = d->primary;
        GrRef(h);
    }
    if (fresh) {
        GrRef(d);
        // The record is tied to the texture only after a step that didn't fail. Until then d->file
        // is null, so a missing file is cleaned up here and the texture keeps the placeholder.
        if (LoadStep(f, 0, nullptr)) d->file = f;
        else DeleteFile(f);
        GrRelease(d);
    }
    return Wrap(h);
}

HGrTexture GrTextureCopyHandle(HGrTexture texture) {
    CIGrTexture* h = HandleObjectOf(texture);
    CIGrTexture* copy;
    if (h->data->GetFlags() & GR_TEXTURE_MODIFIABLE) {
        // Both handle objects share the data until one of them is changed; MakePrivate then
        // separates them.
        copy = IGrTextureNewHandleObject(h->data, 0);
    } else {
        copy = h;
        GrRef(copy);
    }
    return Wrap(copy);
}

void GrTextureAdjustColor(HGrTexture texture, f32 brightness, f32 contrast, f32 hue, f32 saturation, f32 value) {
    CIGrTexture2dData* t = MakePrivate(HandleObjectOf(texture));
    const f32 a[5] = {brightness, contrast, hue, saturation, value};
    // Done at once when the texture is ready and the budget allows; otherwise the values are
    // stored in a job and applied in queue order.
    if (t->IsReady() && !Spent()) {
        ProcessAdjust(t, a);
        return;
    }
    CIGrTextureJob* j = JobNew(t, nullptr, JOB_ADJUST);
    memcpy(j->args.adjust, a, sizeof a);
    JobQueue(j);
}

void GrTextureBltRect(HGrTexture dest, const u32 pos[2], HGrTexture src, const u32 rect[4], u32 sourceLevel,
                      u32 flags) {
    if (!dest || !src) EdAssertFail("", GRTEX, __LINE__);
    CIGrTexture* sh = HandleObjectOf(src);
    CIGrTexture2dData* s = As2d(sh->data);
    // Taken before MakePrivate: when dest and src are the same handle, that call may move the
    // handle to a copy and give up the old data, which is still the source here.
    GrRef(s);
    CIGrTexture2dData* d = MakePrivate(HandleObjectOf(dest));
    if (d->IsReady() && s->IsReady() && !Spent()) {
        ProcessBlt(d, s, pos, rect, sourceLevel, flags);
    } else {
        CIGrTextureJob* j = JobNew(d, s, JOB_BLT);
        memcpy(j->args.blt.pos, pos, sizeof j->args.blt.pos);
        memcpy(j->args.blt.rect, rect, sizeof j->args.blt.rect);
        j->args.blt.level = sourceLevel;
        j->args.blt.flags = flags;
        JobQueue(j);
    }
    GrRelease(s);
}

void GrTextureBlt(HGrTexture dest, const u32 pos[2], HGrTexture src, u32 flags) {
    // The largest possible rectangle; ProcessBlt cuts it down to the source's size.
    const u32 all[4] = {0, 0, 0xFFFFFFFF, 0xFFFFFFFF};
    GrTextureBltRect(dest, pos, src, all, 0, flags);
}

void GrTextureRemoveLevel(HGrTexture texture, u32 reupload) {
    CIGrTexture2dData* t = MakePrivate(HandleObjectOf(texture));
    // The budget isn't asked, since removing a level isn't charged to it.
    if (t->IsReady()) {
        ProcessRemoveLevel(t, reupload);
        return;
    }
    CIGrTextureJob* j = JobNew(t, nullptr, JOB_REMOVE_LEVEL);
    j->args.reupload = reupload;
    JobQueue(j);
}

void GrTextureUnpack(HGrTexture texture, u32 mode) {
    CIGrTexture2dData* t = MakePrivate(HandleObjectOf(texture));
    mode = mode ? 1 : 0;
    if (t->IsReady() && !Spent()) {
        ProcessUnpack(t, mode);
        return;
    }
    CIGrTextureJob* j = JobNew(t, nullptr, JOB_UNPACK);
    j->args.mode = mode;
    JobQueue(j);
}

u32 GrTextureSampleAlpha(HGrTexture texture, const f32* uv, u32 level) {
    CIGrTexture2dData* t = As2d(HandleObjectOf(texture)->data);
    t->NeedPixels();
    if (!t->IsReady()) {
        DbgPrintEmpty("GrTextureSampleAlpha blocking on texture data.");
        t->Finish();
    }
    // A texture without pixels, or one whose file could not be read, shows the placeholder,
    // whose texels are all transparent.
    if (!t->pixels || !t->valid) return 0;
    // A level beyond the chain falls back to the smallest one: level 9 of 7 reads level 6.
    if (level >= t->levels) level = t->levels - 1;
    void* table[IMG_MAX_LEVELS];
    t->LevelTable(table);
    ImgSize s = {LevelDim(t->width, level), LevelDim(t->height, level)};
    return ImgSampleAlpha(table[level], t->format, &s, uv);
}

// Without the limit the budget is the largest u32, so in practice changes are done at once on
// ready textures.
void GrTextureSetFrameBudget(u32 limited) { s_budget = limited ? GR_TEXTURE_DEFAULT_BUDGET : 0xFFFFFFFF; }

// ---- frame hooks ----

void GrTextureSendChangedRegions() {
    List<CIGrTexture2dData>& list = Textures().changedTextures;
    while (list.HasNodes()) {
        CIGrTexture2dData* t = list.First();
        // Unlinked before it is reported, so the next change starts a new rectangle instead of
        // growing this one.
        list.Unlink(t);
        GrIdTextureRegionChanged(t->id, t->changed);
    }
}

void GrTextureResetWork() { s_work = 0; }

void GrTextureFramePasses() {
    // File pass: each source is tried at most every ten frames, and the pass stops once it
    // has read more than 64 KiB.
    s_stamp++;
    u32 bytes = 0;
    List<CIGrTextureFile>& queue = Textures().loadQueue;
    while (queue.HasNodes()) {
        CIGrTextureFile* f = queue.First();
        // With s_stamp at 25, a source last tried at 15 is due and one tried at 16 is not. The
        // first that isn't due ends the pass.
        if (s_stamp - f->stamp < 10) break;
        // Moved and stamped before the step, because LoadStep may unlink the record or delete it.
        queue.LinkLast(f);
        f->stamp = s_stamp;
        CIGrTexture2dData* t = f->texture;
        // Holds the texture, and through it the file record, while the step runs jobs that may
        // drop other references.
        GrRef(t);
        LoadStep(f, 0, &bytes);
        GrRelease(t);
        if (bytes > 65535) break;
    }
    // Job pass.
    List<CIGrTexture2dData>& jobs = Textures().jobTextures;
    // A texture still waiting after its run is moved here, so the loop doesn't meet the same
    // blocked one again. The parked ones return to the list in their order for the next frame.
    List<CIGrTexture2dData> parked;
    // The same link carries a texture in either list, so linking it into one takes it out of the
    // other.
    parked.SetLinkOffset(jobs.linkOffset);
    while (jobs.HasNodes() && !Spent()) {
        CIGrTexture2dData* t = jobs.First();
        GrRef(t);
        t->RunQueue(0);
        if (jobs.HasNodes() && jobs.First() == t) parked.LinkLast(t);
        GrRelease(t);
    }
    while (parked.HasNodes()) jobs.LinkLast(parked.First());
}

// ---- services ----

namespace {

CIGrTextureData* DataOf(u32 id) { return GrLookup<CIGrTextureData>(GR_KIND_TEXTURE, id); }

}  // namespace

void DdiTextureDiscardPixels(u32 textureId) { DataOf(textureId)->DiscardPixels(); }

void DdiTextureBlt(u32 textureId, const DdiTextureBltDest* dest) {
    CIGrTexture2dData* t = As2d(DataOf(textureId));
    // Blocks until the read and the queued jobs are done, so that the caller gets the final
    // picture.
    if (!t->IsReady()) t->Finish();
    t->NeedPixels();
    void* src;
    u32 format;
    ImgSize size;
    if (t->pixels) {
        if (dest->level >= t->levels) EdAssertFail("", GRTEX, __LINE__);
        void* table[IMG_MAX_LEVELS];
        t->LevelTable(table);
        src = table[dest->level];
        format = t->format;
        size = {LevelDim(t->width, dest->level), LevelDim(t->height, dest->level)};
    } else {
        src = (void*)g_grTexturePlaceholder;
        format = IMG_FORMAT_DXT1;
        // The placeholder's levels measure 4, 2 and 1, and the same block serves for all of them.
        u32 side = LevelDim(4, dest->level);
        size = {side, side};
    }
    void* dst = dest->bits;
    u32 pitch = dest->pitch;
    u32 steps = 0;
    // A single level passed as a chain of one, hence the addresses of the pointers and of the
    // pitch.
    ImgBltChain(&dst, nullptr, dest->format, &pitch, &src, nullptr, format, nullptr, &size, 1, 0, &steps);
    if (steps > 1) GrPerfReportSlowBlit(GRTEX, __LINE__, u"DdiTextureBlt()", dest->format, format, 0);
}

void DdiTextureBltRect(u32 textureId, void* const* bits, u32 format, const u32 position[2], const u32 size[2],
                       const u32* pitches, const u32 rect[4], u32 levelCount) {
    // Unlike DdiTextureBlt, this doesn't finish a pending read or fall back to the placeholder:
    // without a live id or pixels it leaves the destination alone.
    if (!GrIdTest(GR_KIND_TEXTURE, textureId)) return;
    CIGrTexture2dData* t = As2d(DataOf(textureId));
    if (!t->pixels || !levelCount) return;
    void* table[IMG_MAX_LEVELS];
    t->LevelTable(table);
    ImgPoint p = {position[0], position[1]};
    ImgSize ds = {size[0], size[1]}, ss = {t->width, t->height};
    ImgRect r = {rect[0], rect[1], rect[2], rect[3]};
    u32 n = levelCount < t->levels ? levelCount : t->levels;
    u32 sp[IMG_MAX_LEVELS];
    ImgBltChainPitches(t->format, t->width, n, sp);
    u32 steps = 0;
    ImgBltRect(bits, nullptr, format, &p, &ds, pitches, table, nullptr, t->format, &r, &ss, sp, n, 0, &steps);
    if (steps > 1) GrPerfReportSlowBlit(GRTEX, __LINE__, u"DdiTextureBlt()", format, t->format, 0);
}

void DdiTextureDescribe(u32 textureId, u32 size[2], u32* levelCount, u32* flags) {
    DataOf(textureId)->Describe(size, levelCount, flags);
}

// Attempt 0 is the format itself, and higher attempts walk a list of substitutes until
// IMG_FORMAT_NONE ends it. For IMG_FORMAT_RGB_888, attempt 1 gives IMG_FORMAT_ARGB_8888.
u32 GrTextureFormatCandidate(u32 f, u32 n) {
    if (n == 0) return f;
    if (f == IMG_FORMAT_VU_88) return IMG_FORMAT_NONE;
    u32 list[16];
    u32 count = 0;
    bool luminance = f == IMG_FORMAT_AL_88 || f == IMG_FORMAT_AL_44 || f == IMG_FORMAT_AL_8 || f == IMG_FORMAT_L_8;
    // The nearest relative of the format comes first, ahead of the general substitutes below.
    if (luminance) list[count++] = IMG_FORMAT_AL_88;
    else if (f == IMG_FORMAT_RGB_888) list[count++] = IMG_FORMAT_ARGB_8888;
    else if (f == IMG_FORMAT_RGB_555) list[count++] = IMG_FORMAT_ARGB_1555;
    else if (f == IMG_FORMAT_DXTA) list[count++] = IMG_FORMAT_DXT5;
    else if (f == IMG_FORMAT_DXT1) list[count++] = IMG_FORMAT_DXT3;
    u32 fl = ImgFmtGetFlags(f);
    bool alpha = fl & IMG_FMT_ALPHA, multiAlpha = fl & IMG_FMT_ALPHA_FULL;
    auto add = [&](u32 c) {
        // The format itself was attempt 0, so it isn't offered a second time.
        if (c != f) list[count++] = c;
    };
    if (!alpha) {
        add(IMG_FORMAT_RGB_565);
        add(IMG_FORMAT_RGB_555);
    }
    // IMG_FORMAT_RGB_555 is left out because its list already starts with IMG_FORMAT_ARGB_1555;
    // the test for IMG_FORMAT_RGB_888 below avoids a repeat in the same way.
    if (!multiAlpha && f != IMG_FORMAT_RGB_555) add(IMG_FORMAT_ARGB_1555);
    add(IMG_FORMAT_ARGB_4444);
    if (f != IMG_FORMAT_RGB_888) {
        if (!alpha) {
            add(IMG_FORMAT_RGB_888);
            add(IMG_FORMAT_XRGB_8888);
        }
        add(IMG_FORMAT_ARGB_8888);
    }
    return n - 1 < count ? list[n - 1] : IMG_FORMAT_NONE;
}

// Meant to be called with attempt 0, 1, 2 and so on until a format suits the caller. An answer of
// 0 means that the candidates have run out.
u32 DdiTextureGetFormat(u32 textureId, u32 attempt, u32* format, u32* bitsPerPixel) {
    u32 f = GrTextureFormatCandidate(DataOf(textureId)->GetFormat(), attempt);
    *format = f;
    if (f == IMG_FORMAT_NONE) {
        *bitsPerPixel = 0;
        return 0;
    }
    *bitsPerPixel = ImgFmtGetBits(f);
    return 1;
}

u32 DdiTextureGetKind(u32 textureId) { return DataOf(textureId)->GetKind(); }

u32 DdiTextureExists(u32 textureId) { return GrIdTest(GR_KIND_TEXTURE, textureId); }
