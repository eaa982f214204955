// Cube textures: creation from a cube block, loading from DDS cube maps shared by name, the
// frame-end file pass and the face copy the back ends upload with.
#include "Gr/GrTextureCube.h"

#include <cstddef>

#include "Base/Rtl/Dbg.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Gr/GrDdi.h"
#include "Gr/GrImage.h"
#include "Gr/GrPerf.h"

// Turns six-face pixel blocks or named files into textures, with one shared data object per file
// name and mip choice. A load looks the name up; if nothing matches, it makes a texture and a file
// record and tries one load step at once. A record whose data is not ready stays in a queue, which
// the frame pass works through from the oldest entry. Creation and loading both end in SetData,
// which fills a texture once. A file that cannot be found or decoded gives a small fallback cube,
// so the caller still receives a handle.
#define GRCUBE "GrTexCube"

// The record owns its name and its open file. It holds no reference on texture; the texture's
// destructor deletes the record, so the pointer does not outlive its target. queued is 1 from
// creation until the file has been decoded, and tells whether the record is in loadQueue.
struct CIGrTextureCubeFile {
    wchar* name = nullptr;
    u32 mip = 1;
    u32 stamp = 0;
    CIGrTextureCubeData* texture = nullptr;
    HFile file = nullptr;
    u32 queued = 0;
    HashLinks node;
    ListLink queueLink;
};

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
struct CubeGlobals {
    Hash<CIGrTextureCubeFile> names;
    List<CIGrTextureCubeFile> loadQueue;
    CubeGlobals() {
        names.Init((i32)offsetof(CIGrTextureCubeFile, node), 8);
        loadQueue.SetLinkOffset((i32)offsetof(CIGrTextureCubeFile, queueLink));
    }
};
#pragma GCC diagnostic pop

// The globals are built at the first call, so the link offsets are set before anything can be
// added to the table or the queue.
CubeGlobals& Cubes() {
    static CubeGlobals g;
    return g;
}

u32 s_cubeLive = 0;
// Counts frame passes. Ages are taken as unsigned differences from it, so they stay right when it
// wraps.
u32 s_cubeStamp = 0;

// A power of two shares no bit with the number below it: 8 & 7 is 0, while 12 & 11 is 8. Zero
// needs its own test because it would pass the mask.
bool CubePowerOfTwo(u32 v) { return v && !(v & (v - 1)); }

// Halves once per level and stops at 1: 16 at level 3 gives 2, at level 6 gives 1. Shifting a u32
// by 32 or more is undefined, hence the test on level first.
u32 CubeLevelDim(u32 v, u32 level) { return level < 32 && v >> level ? v >> level : 1; }

// The fallback faces: every level of every face is the one 0xFF DXT1 block (a DXT1 level
// of 4 x 4 or less is one block).
void* FallbackCube(u32* levels) {
    ImgSize s = {4, 4};
    void* cube = ImgCubeAlloc(IMG_FORMAT_DXT1, &s, 0);
    for (u32 f = 0; f < 6; f++) {
        void* table[IMG_MAX_LEVELS];
        *levels = ImgChainLevels(ImgCubeFace(cube, f), table);
        for (u32 i = 0; i < *levels; i++) memcpy(table[i], g_grTexturePlaceholder, 8);
    }
    return cube;
}

// The size check of creation and of decoded files: null when valid, else the message.
const wchar* SizeProblem(const u32 size[2]) {
    // The sides are tested one by one, so 4 x 4 and 8 x 16 pass and 6 x 8 does not. Each message
    // has one %s, which ReportCubeFailure fills with the name.
    if (size[0] <= 3 || size[1] <= 3) return u"Cube texture '%s' dimensions too small";
    if (!CubePowerOfTwo(size[0]) || !CubePowerOfTwo(size[1])) return u"Cube texture '%s' dimensions not a power of two";
    return nullptr;
}

u32 CubeNameHash(const wchar* name, u32 mip) { return StrHashW(name) ^ mip; }

// Unlinks the record from the queue and the name table before its memory goes. After this a load
// of the same name starts afresh.
void DeleteCubeFile(CIGrTextureCubeFile* f) {
    if (f->queued) Cubes().loadQueue.Unlink(f);
    Cubes().names.Remove(f);
    HandleCloseSafe(f->file);
    MemFree(f->name);
    f->~CIGrTextureCubeFile();
    MemFree(f);
}

// Logs the failure and gives the texture the fallback faces. The texture must have no pixels yet,
// since SetData asserts that. A name that stands for a file id is logged as the hex number, not as
// text.
void ReportCubeFailure(CIGrTextureCubeData* t, const wchar* message, const wchar* name) {
    wchar shown[260];
    u32 id = FileNameToId(name);
    if (id) StrPrintfW(shown, 260, u"%#08x", id);
    else StrCopyW(shown, name, 260);
    LogPrintfW(2, message, shown);
    t->valid = 0;
    const u32 size[2] = {4, 4};
    u32 rejected = 0;
    u32 levels = 0;
    void* cube = FallbackCube(&levels);
    // Passed without take-over, so SetData copies the faces and the block is freed here.
    t->SetData(cube, IMG_FORMAT_DXT1, size, levels, levels, 0, &rejected);
    ImgChainFree(cube);
    if (rejected) EdAssertFail("", GRCUBE, __LINE__);
}

// One load step: 0 when the file does not exist, else 1.
u32 CubeLoadStep(CIGrTextureCubeFile* f, u32 forced, u32* bytesRead) {
    if (!f->queued) return 1;
    if (!f->file) {
        f->file = FileOpen(f->name, FILE_OPEN_READ, nullptr);
        if (!f->file) {
            // A name with a file id is not treated as missing: the record stays queued and a later
            // pass tries to open it again.
            if (FileNameToId(f->name)) return 1;
            ReportCubeFailure(f->texture, u"Cube texture '%s' file not found", f->name);
            return 0;
        }
        Cubes().loadQueue.LinkLast(f);
    }
    // A forced step skips the readiness test and goes straight to locking the data.
    if (!forced && !FileIsDataReady(f->file)) return 1;
    u32 bytes = 0;
    const void* data = FileLockData(f->file, &bytes);
    if (bytesRead) *bytesRead += bytes;
    void* cube = nullptr;
    ImgFormat format;
    u32 size[2], levels;
    u32 ok = GrImageDecodeCube(bytes, data, &cube, &format, size, &levels);
    if ((ok != 0) != (cube != nullptr)) EdAssertFail("", GRCUBE, __LINE__);
    // The decoded cube is used after this unlock, so it must be a block of its own and not point
    // into the file data.
    FileUnlockData(f->file, data);
    HandleClose(f->file);
    f->file = nullptr;
    Cubes().loadQueue.Unlink(f);
    f->queued = 0;
    // size is looked at only when there is a cube, because a failed decode may leave it unset.
    const wchar* problem = !cube ? u"Cube texture '%s' format unrecognized" : SizeProblem(size);
    if (problem) {
        if (cube) ImgChainFree(cube);
        ReportCubeFailure(f->texture, problem, f->name);
    } else {
        u32 rejected = 0;
        // With take-over SetData either keeps the cube or frees it, so it must not be freed again
        // here.
        f->texture->SetData(cube, format, size, levels, levels, 1, &rejected);
        if (rejected) EdAssertFail("", GRCUBE, __LINE__);
    }
    return 1;
}

CIGrTextureCubeData* CubeOf(u32 id) {
    auto* d = GrLookup<CIGrTextureData>(GR_KIND_TEXTURE, id);
    // Cube and 2D textures share one id kind, so the id alone does not prove that the cast below
    // is right.
    if (d->GetKind() != GR_TEXTURE_KIND_CUBE) EdAssertFail("", GRCUBE, __LINE__);
    return static_cast<CIGrTextureCubeData*>(d);
}

// Uses up the caller's reference on h, leaving the object to the returned handle.
HGrTextureCube CubeWrap(CIGrTexture* h) {
    GrCheckInteractive(GRCUBE, __LINE__);
    HGrTextureCube handle = HandleCreate(h, "HGrTextureCube", GR_KEY_TEXTURE, nullptr, nullptr);
    GrRelease(h);
    return handle;
}

}  // namespace

CIGrTextureCubeData::CIGrTextureCubeData(u32 f) {
    flags = GrTextureNormaliseFlags(f);
    GrIdRegister(this, GR_KIND_TEXTURE);
    s_cubeLive++;
}

CIGrTextureCubeData::~CIGrTextureCubeData() {
    if (s_cubeLive == 0 || refcount != 0) EdAssertFail("", GRCUBE, __LINE__);
    s_cubeLive--;
    if (pixels) ImgChainFree(pixels);
    pixels = nullptr;
    if (file) DeleteCubeFile(file);
    file = nullptr;
    GrIdUnregister(this);
}

// Forgets a primary handle object that is going away, so a later load of the same name makes a new
// one. The release comes last because it may destroy this object.
void CIGrTextureCubeData::Detach(CIGrTexture* h) {
    if (primary == h) primary = nullptr;
    if (handleCount == 0) EdAssertFail("", GRCUBE, __LINE__);
    handleCount--;
    GrRelease(this);
}

CIGrTextureData* CIGrTextureCubeData::Clone(u32) {
    EdAssertFail("", GRCUBE, __LINE__);
}

void CIGrTextureCubeData::Describe(u32 size[2], u32* levelCount, u32* flagsOut) {
    // Finishes a load whose file is already open, so that the real size is reported. With no
    // pixels, and unless it is a render target, the texture describes itself as 4 x 4 with one
    // level, matching the placeholder that DdiTextureCubeBlt uploads.
    if (!loaded && file && file->file) CubeLoadStep(file, 1, nullptr);
    changedMark = 0;
    if (!pixels && !(flags & GR_TEXTURE_RENDER_TARGET)) {
        size[0] = size[1] = 4;
        *levelCount = 1;
    } else {
        size[0] = width;
        size[1] = height;
        *levelCount = levels;
    }
    *flagsOut = flags;
}

u32 CIGrTextureCubeData::GetFormat() {
    return pixels || (flags & GR_TEXTURE_RENDER_TARGET) ? format : (u32)IMG_FORMAT_DXT1;
}

void CIGrTextureCubeData::SetData(void* faces, u32 f, const u32 size[2], u32 sourceLevels, u32 wanted,
                                  u32 takeOver, u32* rejected) {
    if (pixels) EdAssertFail("", GRCUBE, __LINE__);
    ImgSize s = {size[0], size[1]};
    bool adopted = faces && takeOver && ImgCubeValidate(faces, f, &s, 0);
    *rejected = takeOver && !adopted;
    // The caller's level count holds only if it is not zero and GR_TEXTURE_EXACT_LEVELS is set.
    // Otherwise the texture gets one level or the full chain, such as 5 levels for 16 x 16.
    if (wanted == 0 || !(flags & GR_TEXTURE_EXACT_LEVELS))
        wanted = (flags & GR_TEXTURE_ONE_LEVEL) ? 1 : ImgLevelCount(&s);
    format = f;
    width = size[0];
    height = size[1];
    levels = wanted;
    u32 have = sourceLevels < wanted ? sourceLevels : wanted;
    if (adopted) {
        pixels = faces;
    } else if (!faces || (flags & GR_TEXTURE_RENDER_TARGET)) {
        pixels = nullptr;
    } else {
        pixels = ImgCubeAlloc(f, &s, wanted);
        for (u32 face = 0; face < 6; face++) {
            void* dst[IMG_MAX_LEVELS];
            void* src[IMG_MAX_LEVELS];
            ImgChainLevels(ImgCubeFace(pixels, face), dst);
            u32 n = ImgChainLevels(ImgCubeFace((void*)faces, face), src);
            // Copies no more levels than the source block really has, even if the caller named a
            // higher count.
            u32 k = have < n ? have : n;
            if (k) GrImageBlt(dst, nullptr, f, src, nullptr, f, size, k, 0);
        }
    }
    if (takeOver && !adopted && faces) ImgChainFree(faces);
    // Fills in the levels the source lacked: with 2 given and 5 wanted, levels 2 to 4 are made
    // from those before them.
    if (pixels && have > 0 && have < wanted) {
        for (u32 face = 0; face < 6; face++) {
            void* table[IMG_MAX_LEVELS];
            ImgChainLevels(ImgCubeFace(pixels, face), table);
            ImgMipGenerate(table, f, &s, nullptr, have, wanted);
        }
    }
    loaded = 1;
    MarkWhollyChanged();
}

HGrTextureCube GrTextureCubeCreate(const void* faces, u32 format, const u32 size[2], u32 levels, u32 flags) {
    if (!faces || format > 22 || (ImgFmtGetFlags(format) & IMG_FMT_PALETTE) || !size || SizeProblem(size) ||
        !levels || (flags & GR_TEXTURE_MODIFIABLE))
        EdAssertFail("", GRCUBE, __LINE__);
    auto* d = new (MemAlloc(sizeof(CIGrTextureCubeData), 0, GRCUBE, __LINE__)) CIGrTextureCubeData(flags);
    CIGrTexture* h = IGrTextureNewHandleObject(d, 1);
    u32 rejected = 0;
    // With GR_TEXTURE_ADOPT the caller loses the block in either case: it is kept, or copied and
    // freed. That is why a rejection only prints a debug message.
    d->SetData((void*)faces, format, size, levels, levels, flags & GR_TEXTURE_ADOPT, &rejected);
    if (rejected)
        DbgPrintEmpty("GrTextureCubeCreate(): Transfer of cube texture ownership rejected (%ux%u, %u levels)", size[0],
                      size[1], levels);
    return CubeWrap(h);
}

HGrTextureCube GrTextureCubeLoad(const wchar* name, u32 flags) {
    if (!name || (flags & (GR_TEXTURE_CURSOR | GR_TEXTURE_ADOPT | GR_TEXTURE_MODIFIABLE)))
        EdAssertFail("", GRCUBE, __LINE__);
    u32 mip = !(flags & GR_TEXTURE_ONE_LEVEL);
    u32 hash = CubeNameHash(name, mip);
    // The mip choice is part of the match, so a one-level request and a full-chain request for the
    // same name get separate textures.
    CIGrTextureCubeFile* f = Cubes().names.FindHashed(hash, [&](const CIGrTextureCubeFile* e) {
        return e->mip == mip && StrCmpIW(e->name, name) == 0;
    });
    CIGrTextureCubeData* d;
    bool fresh = false;
    if (f) {
        d = f->texture;
        d->flags |= GrTextureNormaliseFlags(flags);
    } else {
        d = new (MemAlloc(sizeof(CIGrTextureCubeData), 0, GRCUBE, __LINE__)) CIGrTextureCubeData(flags);
        f = new (MemAlloc(sizeof(CIGrTextureCubeFile), 0, GRCUBE, __LINE__)) CIGrTextureCubeFile();
        HashLinks::Init(&f->node);
        ListLink::Init(&f->queueLink, 0);
        f->name = StrDupW(name);
        f->mip = mip;
        f->stamp = s_cubeStamp;
        f->texture = d;
        Cubes().names.Add(f, hash);
        Cubes().loadQueue.LinkLast(f);
        f->queued = 1;
        fresh = true;
    }
    CIGrTexture* h = d->primary;
    // The added reference balances the one CubeWrap releases.
    if (h) GrRef(h);
    else h = IGrTextureNewHandleObject(d, 1);
    if (fresh) {
        // On 0 the texture already has its fallback faces. Its file stays null, so the destructor
        // will not delete the record a second time, and the next load of the name tries the file
        // again.
        if (CubeLoadStep(f, 0, nullptr)) d->file = f;
        else DeleteCubeFile(f);
    }
    return CubeWrap(h);
}

void GrTextureCubeFramePass() {
    s_cubeStamp++;
    u32 bytes = 0;
    List<CIGrTextureCubeFile>& queue = Cubes().loadQueue;
    while (queue.HasNodes()) {
        CIGrTextureCubeFile* f = queue.First();
        // New and retried records join at the tail with the current stamp, so the first one that
        // is too young ends the pass. A record stamped 5 is tried again at 15. Restamping also
        // keeps the loop from meeting the same record twice.
        if (s_cubeStamp - f->stamp < 10) break;
        f->stamp = s_cubeStamp;
        queue.LinkLast(f);
        // A 0 cannot come up here: a name without an id whose file did not open lost its record
        // during the load.
        if (!CubeLoadStep(f, 0, &bytes)) EdAssertFail("", GRCUBE, __LINE__);
        // The limit is tested after each file, so one large file may go past it, but no further
        // one is started in this pass.
        if (bytes > 65535) break;
    }
}

void DdiTextureCubeBlt(u32 textureId, u32 face, const DdiTextureBltDest* dest) {
    CIGrTextureCubeData* t = CubeOf(textureId);
    if ((t->flags & GR_TEXTURE_RENDER_TARGET) || face >= 6) EdAssertFail("", GRCUBE, __LINE__);
    void* src = nullptr;
    u32 format = IMG_FORMAT_DXT1;
    ImgSize size;
    if (t->pixels) {
        if (dest->level >= t->levels) EdAssertFail("", GRCUBE, __LINE__);
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(ImgCubeFace(t->pixels, face), table);
        src = table[dest->level];
        format = t->format;
        size = {CubeLevelDim(t->width, dest->level), CubeLevelDim(t->height, dest->level)};
    } else {
        u32 side = CubeLevelDim(4, dest->level);
        size = {side, side};
    }
    if (!src) {
        src = (void*)g_grTexturePlaceholder;
        format = IMG_FORMAT_DXT1;
        // The placeholder is a single 4 x 4 block, so no more than that may be read from it.
        if (size.width > 4) size.width = 4;
        if (size.height > 4) size.height = 4;
    }
    void* dst = dest->bits;
    u32 pitch = dest->pitch;
    u32 steps = 0;
    ImgBltChain(&dst, nullptr, dest->format, &pitch, &src, nullptr, format, nullptr, &size, 1, 0, &steps);
    if (steps > 1) GrPerfReportSlowBlit(GRCUBE, __LINE__, u"DdiTextureCubeBlt()", dest->format, format, 0);
}
