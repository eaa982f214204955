// Textures: pixel data with a mip chain behind shared handle objects, named by the resident
// id (kind 11) that command records and the back ends use. Textures are made from pixels,
// empty, as render targets or from image files (shared by name, read across frame ends);
// changes run at once or as jobs spread over frames within a work budget, and a handle's
// data is copied before it changes while other handles share it.
#pragma once
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Gr/GrInt.h"
#include "Img/Img.h"

struct CIGrTexture;
struct CIGrTextureFile;
struct CIGrTextureJob;

// Texture flags.
enum : u32 {
    GR_TEXTURE_ADOPT = 0x1,         // creation only: the texture takes over the caller's block
    GR_TEXTURE_KEEP_PIXELS = 0x2,   // pixels stay after upload
    GR_TEXTURE_CURSOR = 0x4,        // 32 x 32
    GR_TEXTURE_EXTRA_DETAIL = 0x8,
    GR_TEXTURE_FULL_DETAIL = 0x10,
    GR_TEXTURE_ONE_LEVEL = 0x20,
    GR_TEXTURE_MODIFIABLE = 0x40,  // private per handle object, changes allowed
    GR_TEXTURE_NO_DXT1 = 0x80,
    GR_TEXTURE_EXACT_LEVELS = 0x100,
    GR_TEXTURE_PRELOAD = 0x200,
    GR_TEXTURE_RENDER_TARGET = 0x10000,
    GR_TEXTURE_DISCARDABLE = 0x20000,  // file-backed; pixels dropped after upload

    GR_TEXTURE_KIND_2D = 0,
    GR_TEXTURE_KIND_CUBE = 2,
    GR_TEXTURE_DEFAULT_BUDGET = 60,
};

// The data behind texture handle objects, shared by them (an id object of kind 11). The
// virtual operations are the data interface the 2D and cube textures implement.
struct CIGrTextureData : GrIdObject {
    u32 width = 0;
    u32 height = 0;
    u32 flags = 0;
    u32 format = IMG_FORMAT_NONE;
    u32 levels = 0;
    u32 handleCount = 0;
    CIGrTexture* primary = nullptr;
    u32 loaded = 0;
    u32 changedMark = 0;  // wholly changed since a back end last described it
    u32 valid = 1;        // 0 after a file could not be read

    // A handle object takes a reference; only modifiable data has more than one.
    void Attach(CIGrTexture* handle, u32 primary);
    virtual void Detach(CIGrTexture* handle) = 0;
    virtual void DiscardPixels() = 0;
    virtual CIGrTextureData* Clone(u32 flags) = 0;
    virtual void Finish() = 0;
    virtual void Describe(u32 size[2], u32* levelCount, u32* flagsOut) = 0;
    virtual u32 GetFlags() { return flags; }
    virtual u32 GetFormat() = 0;
    virtual u32 GetKind() = 0;
    virtual u32 IsReady() = 0;
    // 1 when the data may change in place (no other handle object shares it).
    virtual u32 PrepareForChange() = 0;
    virtual u32 Save(const wchar* name) = 0;

    // The whole texture changed: the devices holding it drop their copies (once per
    // describe cycle).
    void MarkWhollyChanged();
};

// Normalised texture flags: 0x1 cleared; 0x4 or 0x10000 imply 0x20, 0x20 implies 0x10, 0x40
// implies 0x2.
u32 GrTextureNormaliseFlags(u32 flags);

// The handle object behind HGrTexture and HGrTextureCube.
struct CIGrTexture : HandleObject {
    CIGrTextureData* data = nullptr;  // one reference
    void (*onDestroy)(CIGrTexture* handle, void* arg) = nullptr;
    void* onDestroyArg = nullptr;

    ~CIGrTexture() override;
};

// The 2D texture.
struct CIGrTexture2dData : CIGrTextureData {
    void* pixels = nullptr;  // an image-library chain of `levels` levels, or null
    u32 changed[4] = {};     // x0, y0, x1, y1 while on the changed-rectangle list
    CIGrTextureFile* file = nullptr;
    CIGrTextureJob* jobHead = nullptr;
    CIGrTextureJob* jobTail = nullptr;
    ListLink jobLink;      // on the list of textures with queued jobs
    ListLink changedLink;  // on the list of textures with a changed rectangle

    explicit CIGrTexture2dData(u32 flags);
    ~CIGrTexture2dData() override;

    void Detach(CIGrTexture* handle) override;
    void DiscardPixels() override;
    CIGrTextureData* Clone(u32 flags) override;
    void Finish() override;
    void Describe(u32 size[2], u32* levelCount, u32* flagsOut) override;
    u32 GetFormat() override;
    u32 GetKind() override { return GR_TEXTURE_KIND_2D; }
    u32 IsReady() override { return loaded && !jobHead; }
    u32 PrepareForChange() override;
    u32 Save(const wchar* name) override;

    // Sets the pixels (asserts there are none): from `block` when taking it over, else from
    // the level table (sourceLevels levels), or none. wantedLevels 0 or flag 0x100 clear
    // means the full chain (one level with 0x20). Marks the texture loaded and wholly
    // changed and runs its jobs.
    void SetData(void* block, void* const* sourceTable, u32 sourceLevels, u32 format, const u32 size[2],
                 u32 wantedLevels, u32 takeOver, u32* rejected);
    // A discardable file texture without pixels reads its file again.
    void Reload(u32 now);
    // Reloads when pixels are needed and the texture is discardable without them.
    void NeedPixels();
    // A rectangle of level 0 changed; merged and sent at the next flush.
    void AddChangedRect(u32 x0, u32 y0, u32 x1, u32 y1);
    // Allocates the levels of a texture without pixels, zeroed unless `cover` (the next
    // write fills every pixel); the whole texture counts as changed.
    void AllocatePixels(u32 cover);
    // The level table of the pixels.
    u32 LevelTable(void** out) const;
    // Runs the texture's queued jobs (forced: without a budget, completing reads).
    void RunQueue(u32 forced);
    // Completes the read of a file under way.
    void CompleteRead();
};

// The handle object of a texture handle (key 'grtx'); a handle that does not resolve is
// fatal.
CIGrTexture* IGrTextureFromHandle(HGrTexture texture);
// The current resident id of the texture's data.
u32 IGrTextureGetId(CIGrTexture* texture);
// A new handle object on the data (one reference).
CIGrTexture* IGrTextureNewHandleObject(CIGrTextureData* data, u32 primary);
// A handle to the handle object.
HGrTexture IGrTextureWrap(CIGrTexture* texture);
// Counts every copy on change; texture sets refresh their ids when it moved.
u32 IGrTextureCloneCounter();
// Whether the texture data is ready to draw (loaded, no queued job).
u32 IGrTextureIsReady(CIGrTexture* texture);

// 1 when a texture may have this size: both sides powers of two, at least 4 (creation
// asserts it; sizes read from files are checked with this first).
u32 GrTextureSizeIsValid(const u32 size[2]);
HGrTexture GrTextureCreate(const void* pixels, u32 format, const u32 size[2], u32 levels, u32 flags);
// The same without a handle: the handle object with one reference.
CIGrTexture* IGrTextureCreate(const void* pixels, u32 format, const u32 size[2], u32 levels, u32 flags);
HGrTexture GrTextureCreateBlank(u32 format, const u32 size[2], u32 levels, u32 flags);
HGrTexture GrTextureCreateTargetEx(const u32 size[2], u32 format, u32 preload);
HGrTexture GrTextureCreateTarget(const u32 size[2], u32 alpha);
void GrTextureResizeTarget(HGrTexture texture, const u32 size[2], u32 format);
HGrTexture GrTextureLoad(const wchar* name, u32 flags);
HGrTexture GrTextureCopyHandle(HGrTexture texture);
void GrTextureAdjustColor(HGrTexture texture, f32 brightness, f32 contrast, f32 hue, f32 saturation, f32 value);
// rect {x0, y0, x1, y1} of the source level; {0, 0, -1, -1} is the whole source.
void GrTextureBltRect(HGrTexture dest, const u32 pos[2], HGrTexture src, const u32 rect[4], u32 sourceLevel,
                      u32 flags);
void GrTextureBlt(HGrTexture dest, const u32 pos[2], HGrTexture src, u32 flags);
void GrTextureRemoveLevel(HGrTexture texture, u32 reupload);
void GrTextureUnpack(HGrTexture texture, u32 mode);
// The alpha (0-255) at texture coordinate uv {u, v} (each 0..1) of a DXT5 level; the level
// is held to the last one.
u32 GrTextureSampleAlpha(HGrTexture texture, const f32* uv, u32 level);
void GrTextureSetFrameBudget(u32 limited);

// Hooks of the device: at each flush the changed rectangles go to the devices that hold
// the textures; at frame end the work counter is reset, then the file and job passes run.
void GrTextureSendChangedRegions();
void GrTextureResetWork();
void GrTextureFramePasses();

// Core services 30-32 and 34-37.
void DdiTextureDiscardPixels(u32 textureId);
struct DdiTextureBltDest;
void DdiTextureBlt(u32 textureId, const DdiTextureBltDest* dest);
void DdiTextureBltRect(u32 textureId, void* const* bits, u32 format, const u32 position[2], const u32 size[2],
                       const u32* pitches, const u32 rect[4], u32 levelCount);
void DdiTextureDescribe(u32 textureId, u32 size[2], u32* levelCount, u32* flags);
u32 DdiTextureGetFormat(u32 textureId, u32 attempt, u32* format, u32* bitsPerPixel);
u32 DdiTextureGetKind(u32 textureId);
u32 DdiTextureExists(u32 textureId);

// The n-th format a back end may try for a texture of format f (23 past the last).
u32 GrTextureFormatCandidate(u32 f, u32 attempt);
// The 4 x 4 DXT1 block of a missing texture: eight 0xFF bytes.
extern const u8 g_grTexturePlaceholder[8];
