// Texture records of a Direct3D 9 device.
#include "Dx9/Dx9Tex.h"

#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Dx9/Dx9Buffer.h"
#include "Gr/GrDdi.h"
#include "Gr/GrId.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTextureCube.h"

namespace {

// Keeps one record per core texture id, holding its Direct3D texture, and creates records on first
// bind or residency mark. Records live in a table by id and in a list ordered from least to most
// recently touched. Touching a record charges its size to the frame, and DxTexBalanceMemory
// compares that charge with the budget to drop or restore mip levels. The DxTex functions work
// through the DxTexDevice interface; Dx9TexView implements it for a Dx9Device, and the Tex
// functions at the end forward to it. After a device loss, DxTexReleaseDefaultPool and
// DxTexRecreateAll empty and rebuild records.
const char kTexFile[] = "Dx9Tex.cpp";
const u32 kNoFormat = 23;  // no image format chosen

// Indexed by image format number. A d3d of 0 means there is no Direct3D format for it.
struct FormatEntry {
    u32 d3d;
    u32 alpha;
};
const FormatEntry kFormats[24] = {
    {D3DFMT_A8R8G8B8, 1},
    {D3DFMT_X8R8G8B8, 0},
    {D3DFMT_A4R4G4B4, 1},
    {D3DFMT_A1R5G5B5, 1},
    {D3DFMT_R8G8B8, 0},
    {D3DFMT_R5G6B5, 0},
    {D3DFMT_X1R5G5B5, 0},
    {D3DFMT_R32F, 0},
    {D3DFMT_A8L8, 1},
    {D3DFMT_A4L4, 1},
    {0, 0},
    {D3DFMT_L8, 0},
    {D3DFMT_A8, 1},
    {0, 0},
    {D3DFMT_V8U8, 0},
    {D3DFMT_DXT1, 1},
    {D3DFMT_DXT2, 1},
    {D3DFMT_DXT3, 1},
    {D3DFMT_DXT4, 1},
    {D3DFMT_DXT5, 1},
    {0, 1},
    {D3DFMT_DXT5, 0},
    {D3DFMT_DXT5, 0},
    {0, 0},
};

[[noreturn]] void TexFailed(HRESULT hr, int line) { Dx9CheckResult(hr, kTexFile, line); }

Dx9Textures* TexState(DxTexDevice* dev) {
    // The state is made on first use and zero-filled, which gives an empty table, an empty list,
    // full detail and no bound stages.
    if (!dev->state) dev->state = (Dx9Textures*)MemAlloc(sizeof(Dx9Textures), MEM_FLAG_ZERO, kTexFile, __LINE__);
    return dev->state;
}

void Grow(Dx9Textures* s, u32 slots) {
    if (slots <= s->tableSize) return;
    s->table = (Dx9TexRecord**)MemRealloc(s->table, slots * sizeof *s->table, 0, kTexFile, __LINE__);
    // The added slots are cleared by hand, because a null entry is what marks an id without a
    // record.
    for (u32 i = s->tableSize; i < slots; i++) s->table[i] = nullptr;
    s->tableSize = slots;
}

// A missing neighbour means the record is at an end of the list, so head or tail is patched
// instead. The record must be in the list.
void TexUnlink(Dx9Textures* s, Dx9TexRecord* r) {
    (r->prev ? r->prev->next : s->head) = r->next;
    (r->next ? r->next->prev : s->tail) = r->prev;
    r->prev = r->next = nullptr;
}

void Append(Dx9Textures* s, Dx9TexRecord* r) {
    r->prev = s->tail;
    r->next = nullptr;
    (s->tail ? s->tail->next : s->head) = r;
    s->tail = r;
}

void TexTouch(DxTexDevice* dev, Dx9TexRecord* r, const f32* priority) {
    Dx9Textures* s = TexState(dev);
    // Within one frame the lowest priority value wins and the size is charged once, however often
    // the texture is bound. The first touch in a new frame replaces the old priority.
    if (r->lastFrame == dev->Frame()) {
        if (priority && *priority < r->priority) r->priority = *priority;
    } else {
        r->lastFrame = dev->Frame();
        if (priority) r->priority = *priority;
        dev->AddFrameBytes(r->bytes);
    }
    // Moving the record to the tail keeps the list in order of last use.
    TexUnlink(s, r);
    Append(s, r);
}

template <class T>
void ReleaseRef(T*& p) {
    if (p) p->Release();
    p = nullptr;
}


void Upload(Dx9TexRecord* r) {
    if (r->kind == 0) {
        auto* t = (IDirect3DTexture9*)r->texture;
        for (u32 level = 0; level < r->levels; level++) {
            D3DLOCKED_RECT lr;
            // A level that cannot be locked is left unfilled and the others are still copied.
            if (FAILED(t->LockRect(level, &lr, nullptr, 0))) continue;
            DdiTextureBltDest d{lr.pBits, r->format, (u32)lr.Pitch, level};
            DdiTextureBlt(r->id, &d);
            t->UnlockRect(level);
        }
    } else {
        auto* t = (IDirect3DCubeTexture9*)r->texture;
        for (u32 face = 0; face < 6; face++)
            for (u32 level = 0; level < r->levels; level++) {
                D3DLOCKED_RECT lr;
                if (FAILED(t->LockRect((D3DCUBEMAP_FACES)face, level, &lr, nullptr, 0))) continue;
                DdiTextureBltDest d{lr.pBits, r->format, (u32)lr.Pitch, level};
                DdiTextureCubeBlt(r->id, face, &d);
                t->UnlockRect((D3DCUBEMAP_FACES)face, level);
            }
    }
    // Done after the last level, since the copies above read the core's pixels.
    if (r->flags & 0x20000) DdiTextureDiscardPixels(r->id);
}

HRESULT Create(DxTexDevice* dev, Dx9TexRecord* r, u32 width, u32 levels, u32 usage, u32 d3d, D3DPOOL pool) {
    if (r->kind == 0) {
        IDirect3DTexture9* t = nullptr;
        HRESULT hr = dev->CreateTexture(width, r->height, levels, usage, (D3DFORMAT)d3d, pool, &t);
        // t starts null, so a failed creation leaves the record with a null texture, which other
        // functions test for.
        r->texture = t;
        return hr;
    }
    IDirect3DCubeTexture9* t = nullptr;
    HRESULT hr = dev->CreateCubeTexture(width, levels, usage, (D3DFORMAT)d3d, pool, &t);
    r->texture = t;
    return hr;
}

void DestroyRecord(DxTexDevice* dev, Dx9TexRecord* r) {
    Dx9Textures* s = TexState(dev);
    if (r->id >= s->tableSize || s->table[r->id] != r) EdAssertFail("", kTexFile, __LINE__);
    s->table[r->id] = nullptr;
    // reducedCount counts records held coarser than the detail setting, so one that goes away must
    // leave the count too.
    if (r->lod > s->detail && s->reducedCount) s->reducedCount--;
    ReleaseRef(r->texture);
    ReleaseRef(r->staging);
    TexUnlink(s, r);
    MemFree(r);
}

u32 DetailLod(const Dx9Textures* s, const Dx9TexRecord* r) {
    // Returning early also keeps detail - 1 from wrapping below zero. At detail 2, a texture with
    // flag 0x8 gets level 1 and others level 2.
    if (s->detail == 0) return 0;
    return (r->flags & 0x8) ? s->detail - 1 : s->detail;
}

}  // namespace

u32 TexD3dFormat(u32 imgFormat) { return imgFormat < 24 ? kFormats[imgFormat].d3d : 0; }
u32 TexFormatHasAlpha(u32 imgFormat) { return imgFormat < 24 ? kFormats[imgFormat].alpha : 0; }

u32 TexEstimateBytes(const Dx9TexRecord* r, u32 lod) {
    // A texture with a single level has nothing to skip, so lod does not shrink it.
    u32 shift = r->levels == 1 ? 0 : lod;
    u32 w = std::max(r->width >> shift, 1u), h = std::max(r->height >> shift, 1u);
    // Worked out in 64 bits, since 16384 x 16384 at 32 bits per pixel is 2^33 and would overflow.
    // A 256 x 256 texture of that depth at lod 1 is 128 * 128 * 4 = 65536 bytes, and the mip chain
    // adds a third to make 87381.
    u32 bytes = (u32)((u64)w * h * r->bitsPerPixel / 8);
    if (r->levels >= 2) bytes = (u32)((u64)bytes * 4 / 3);
    return bytes;
}

void DxTexQueryFormats(DxTexDevice* dev) {
    Dx9Textures* s = TexState(dev);
    u32 display = 0, depth = 0;
    dev->QueryInputs(&display, &depth);
    // Both capability bits are cleared first, so a query after a mode change does not keep stale
    // answers. The loop sets 0x80000 for any usable target format and 0x100000 for one with alpha.
    dev->Caps() &= ~0x180000u;
    s->texFormats = s->rtFormats = 0;
    s->budget = dev->VideoMemory();
    for (u32 f = 0; f < 23; f++) {
        u32 d = dev->D3dFormat(f);
        if (!d || dev->Excluded(f)) continue;
        HRESULT hr = dev->CheckFormat(display, 0, d);
        // "Not available" is an ordinary answer and leaves the bit clear; any other failure goes
        // to TexFailed.
        if (SUCCEEDED(hr)) s->texFormats |= 1u << f;
        else if (hr != D3DERR_NOTAVAILABLE) TexFailed(hr, __LINE__);
        if (dev->NoTargetFormats()) continue;
        hr = dev->CheckFormat(display, D3DUSAGE_RENDERTARGET, d);
        if (hr == D3DERR_NOTAVAILABLE) continue;
        if (FAILED(hr)) TexFailed(hr, __LINE__);
        // A target format counts only if it can be used with the current depth buffer format.
        hr = dev->CheckDepthMatch(display, d, depth);
        if (hr == D3DERR_NOTAVAILABLE) continue;
        if (FAILED(hr)) TexFailed(hr, __LINE__);
        s->rtFormats |= 1u << f;
        dev->Caps() |= 0x80000;
        if (kFormats[f].alpha) dev->Caps() |= 0x100000;
    }
}

Dx9TexRecord* DxTexGetRecord(DxTexDevice* dev, u32 id) {
    Dx9Textures* s = TexState(dev);
    return id < s->tableSize ? s->table[id] : nullptr;
}

Dx9TexRecord* DxTexCreateRecord(DxTexDevice* dev, u32 id) {
    Dx9Textures* s = TexState(dev);
    Grow(s, id + 1);
    if (s->table[id]) EdAssertFail("", kTexFile, __LINE__);
    auto* r = (Dx9TexRecord*)MemAlloc(sizeof(Dx9TexRecord), MEM_FLAG_ZERO, kTexFile, __LINE__);
    r->device = dev;
    r->id = id;
    // Starts at infinity so that a bind in the same frame, which takes the minimum in TexTouch,
    // sets the real priority.
    r->priority = INFINITY;
    r->pool = D3DPOOL_MANAGED;
    r->format = kNoFormat;
    r->lastFrame = dev->Frame();
    r->kind = DdiTextureGetKind(id);
    if (r->kind == 1) EdAssertFail("", kTexFile, __LINE__);
    u32 size[2];
    DdiTextureDescribe(id, size, &r->levels, &r->flags);
    r->width = size[0];
    r->height = size[1];
    // Cube textures keep a mip chain only if the device has capability bit 1.
    if (r->kind == 2 && !(dev->Caps() & 1)) r->levels = 1;
    // The format: the first candidate the device can use.
    bool target = (r->flags & 0x10000) != 0, firstAlpha = false;
    for (u32 n = 0;; n++) {
        u32 f = kNoFormat, bits = 0;
        // Candidates come in order of n until the core has no more or gives a number outside the
        // table. The record then has no format and gets the small texture below.
        if (!DdiTextureGetFormat(id, n, &f, &bits) || f >= kNoFormat) {
            r->format = kNoFormat;
            r->bitsPerPixel = 0;
            break;
        }
        if (n == 0) firstAlpha = kFormats[f].alpha != 0;
        // Moves on to the next candidate for DXT1 textures with flag 0x80 on adapters that ask for
        // it.
        if (f == 15 && (r->flags & 0x80) && dev->SkipDxt1()) continue;
        if (target) {
            if (!dev->TargetFormatFits(dev->D3dFormat(f), firstAlpha)) continue;
            if (!(s->rtFormats >> f & 1)) continue;
        } else if (!(s->texFormats >> f & 1)) {
            continue;
        }
        r->format = f;
        r->bitsPerPixel = bits;
        break;
    }
    u32 d3d = dev->D3dFormat(r->format);
    if (!d3d) {
        // With no usable format a 4 x 4 texture is made instead, and the target flag is dropped so
        // that the record is not handled as a render target.
        r->flags &= ~0x10000u;
        u32 saveH = r->height;
        // Create takes the width as an argument but reads the height from the record, so the
        // height is changed for the call and then put back. The record goes on reporting the
        // core's size.
        r->height = 4;
        Create(dev, r, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_MANAGED);
        r->height = saveH;
    } else {
        u32 usage = target ? (u32)D3DUSAGE_RENDERTARGET : 0;
        r->pool = target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
        if (target) dev->BeforeTarget();
        HRESULT hr = Create(dev, r, r->width, r->levels, usage, d3d, (D3DPOOL)r->pool);
        // Only a render target gets a second try, after memory has been freed for it.
        if (FAILED(hr) && target && dev->MakeRoomForTarget()) hr = Create(dev, r, r->width, r->levels, usage, d3d, (D3DPOOL)r->pool);
        if (r->texture) {
            if (r->flags & 0x200) {
                r->texture->SetPriority(1);
                r->texture->PreLoad();
            }
            if (s->detail && r->pool == D3DPOOL_MANAGED && !(r->flags & 0x10) && (r->width > 4 || r->height > 4)) {
                // Limited to the last level, so a short mip chain is not asked for a level it
                // lacks.
                r->lod = std::min(DetailLod(s, r), r->levels - 1);
                r->texture->SetLOD(r->lod);
                if (r->lod > s->detail) s->reducedCount++;
            }
            // Render targets are filled by drawing, and textures in the default pool cannot be
            // locked without dynamic usage.
            if (!target) Upload(r);
        }
    }
    r->bytes = TexEstimateBytes(r, r->lod);
    // The record is stored even if its texture could not be made, so the id is not retried on each
    // bind. DxTexRecreateAll picks it up later.
    s->table[id] = r;
    Append(s, r);
    GrIdMark(dev->CoreId(), 11, id);
    return r;
}

void DxTexBindStages(DxTexDevice* dev, u32 count, const u32* ids, f32 priority) {
    Dx9Textures* s = TexState(dev);
    if (count > DX9_TEX_STAGES) EdAssertFail("", kTexFile, __LINE__);
    while (s->stageCount < count) s->stages[s->stageCount++] = ~0u;
    for (u32 st = s->stageCount; st-- > 0;) {
        // Stages beyond count, or given ~0, are cleared if they hold something. New slots start at
        // ~0 and so cost no device call.
        if ((st >= count || ids[st] == ~0u) && s->stages[st] != ~0u) {
            if (HRESULT hr = dev->SetTexture(st, nullptr); FAILED(hr)) TexFailed(hr, __LINE__);
            s->stages[st] = ~0u;
        }
    }
    for (u32 st = count; st-- > 0;) {
        // An unchanged stage is skipped whole, so its record is not touched either. DxTexUnbindAll
        // forgets the stages and lets the next bind take the full path.
        if (ids[st] == s->stages[st] || ids[st] == ~0u) continue;
        // The table may be shorter than the id, so it grows before the lookup. Grow can move the
        // table, but not the records it points to.
        Grow(s, ids[st] + 1);
        Dx9TexRecord* r = s->table[ids[st]];
        if (!r) r = DxTexCreateRecord(dev, ids[st]);
        TexTouch(dev, r, &priority);
        if (r->texture) {
            if (HRESULT hr = dev->SetTexture(st, r->texture); FAILED(hr)) TexFailed(hr, __LINE__);
            s->binds++;
        }
        s->stages[st] = ids[st];
    }
}

void DxTexUnbindAll(DxTexDevice* dev) {
    Dx9Textures* s = TexState(dev);
    for (u32 st = 0; st < s->stageCount; st++)
        if (s->stages[st] != ~0u) {
            if (HRESULT hr = dev->SetTexture(st, nullptr); FAILED(hr)) TexFailed(hr, __LINE__);
        }
    // With the count at 0, the next DxTexBindStages refills the slots with ~0.
    s->stageCount = 0;
}

void DxTexMarkResident(DxTexDevice* dev, const DdiResidentTextures* rec) {
    Dx9Textures* s = TexState(dev);
    u32 n = rec->count;
    // The record's words must lie inside it.
    if ((u64)DDI_SIZE_RESIDENT_TEXTURES_BASE + 4ull * n > rec->h.size) EdAssertFail("", kTexFile, __LINE__);
    // Done before the loop so that each id below 32 * n can be looked up directly.
    Grow(s, 32 * n + 1);
    for (u32 w = 0; w < n; w++)
        for (u32 b = 32; b-- > 0;) {
            if (!(rec->bits[w] >> b & 1)) continue;
            // Bit 5 of word 2 is id 69.
            u32 id = 32 * w + b;
            Dx9TexRecord* r = s->table[id] ? s->table[id] : DxTexCreateRecord(dev, id);
            // A null priority counts the texture as used in this frame without changing how
            // readily it is reduced.
            TexTouch(dev, r, nullptr);
        }
}

void DxTexUpdateRect(DxTexDevice* dev, u32 id, u32 x0, u32 y0, u32 x1, u32 y1) {
    if (dev->Lost()) {
        // On a lost device the record is dropped, and the next use creates it again from the
        // core's pixels.
        DxTexRelease(dev, id);
        return;
    }
    Dx9TexRecord* r = DxTexGetRecord(dev, id);
    if (!r || !r->texture) return;
    if (r->kind != 0) EdAssertFail("", kTexFile, __LINE__);
    // A default-pool texture is updated through a system-memory copy, which can be locked. The
    // copy is kept for later updates.
    if (r->pool == D3DPOOL_DEFAULT && !r->staging) {
        if (FAILED(dev->CreateTexture(r->width, r->height, r->levels, 0, (D3DFORMAT)dev->D3dFormat(r->format),
                                      D3DPOOL_SYSTEMMEM, &r->staging)))
            return;
    }
    // The far edges are clamped to the texture, and a rectangle left empty ends the call.
    x1 = std::min(x1, r->width);
    y1 = std::min(y1, r->height);
    if (x0 >= x1 || y0 >= y1) return;
    auto* t = r->staging ? r->staging : (IDirect3DTexture9*)r->texture;
    std::vector<void*> bits(r->levels, nullptr);
    std::vector<u32> pitches(r->levels, 0);
    for (u32 level = 0; level < r->levels; level++) {
        D3DLOCKED_RECT lr{};
        // The whole level is locked, but without marking it dirty, so that just the rectangle
        // passed to AddDirtyRect is sent on.
        if (SUCCEEDED(t->LockRect(level, &lr, nullptr, D3DLOCK_NO_DIRTY_UPDATE))) {
            bits[level] = lr.pBits;
            pitches[level] = (u32)lr.Pitch;
        }
    }
    // The rectangle keeps its place: the device's copy mirrors the core's pixels.
    const u32 position[2] = {x0, y0}, size[2] = {r->width, r->height}, rect[4] = {x0, y0, x1, y1};
    // A level that failed to lock is passed as a null pointer with pitch 0.
    DdiTextureBltRect(id, bits.data(), r->format, position, size, pitches.data(), rect, r->levels);
    for (u32 level = 0; level < r->levels; level++)
        if (bits[level]) t->UnlockRect(level);
    RECT dirty{(i32)x0, (i32)y0, (i32)x1, (i32)y1};
    t->AddDirtyRect(&dirty);
    // Copies the dirty part of the system-memory texture into the default-pool one. Managed
    // textures need no such step, since the runtime updates them itself.
    if (r->staging) dev->UpdateTexture(r->staging, r->texture);
}

void DxTexRelease(DxTexDevice* dev, u32 id) {
    Dx9TexRecord* r = DxTexGetRecord(dev, id);
    if (!r) return;
    // Releasing the current render target is a caller error.
    if (dev->RenderTarget() == id) EdAssertFail("", kTexFile, __LINE__);
    Dx9Textures* s = TexState(dev);
    for (u32 st = 0; st < s->stageCount; st++)
        if (s->stages[st] == id) {
            // The stages are cleared before the record goes. Otherwise a new record under the same
            // id would look already bound, and DxTexBindStages would skip it.
            dev->SetTexture(st, nullptr);
            s->stages[st] = ~0u;
        }
    DestroyRecord(dev, r);
}

u32 DxTexGetSurface(DxTexDevice* dev, u32 id, u32 readBack, u32 renderTargetOnly, u32* format, u32 size[2],
                  IDirect3DSurface9** surface) {
    *surface = nullptr;
    Dx9TexRecord* r = DxTexGetRecord(dev, id);
    if (!r) r = DxTexCreateRecord(dev, id);
    *format = r->format;
    // Format and size are filled in before the checks below, so the caller has them even when an
    // error is returned.
    size[0] = r->width;
    size[1] = r->height;
    if (r->kind != 0) EdAssertFail("", kTexFile, __LINE__);
    // Read after the record exists, because DxTexCreateRecord drops this flag when no target
    // format fits.
    bool target = (r->flags & 0x10000) != 0;
    if (renderTargetOnly && !target) return DDI_ERR_UNSUPPORTED;
    if (!r->texture) return DDI_ERR_VIDEO_MEMORY;
    IDirect3DSurface9* level0 = nullptr;
    if (HRESULT hr = ((IDirect3DTexture9*)r->texture)->GetSurfaceLevel(0, &level0); FAILED(hr)) TexFailed(hr, __LINE__);
    // The surface comes with its own reference, which the caller must release. For an ordinary
    // texture, readBack makes no difference.
    if (!readBack || !target) {
        *surface = level0;
        return DDI_OK;
    }
    // A render target cannot be locked, so its pixels are fetched into a system-memory texture
    // made on first need.
    if (!r->staging && FAILED(dev->CreateTexture(r->width, r->height, 1, 0, (D3DFORMAT)dev->D3dFormat(r->format),
                                                 D3DPOOL_SYSTEMMEM, &r->staging))) {
        level0->Release();
        return DDI_ERR_VIDEO_MEMORY;
    }
    IDirect3DSurface9* dest = nullptr;
    if (HRESULT hr = r->staging->GetSurfaceLevel(0, &dest); FAILED(hr)) TexFailed(hr, __LINE__);
    HRESULT hr = dev->ReadBack(level0, dest);
    // The target's surface is finished with whether or not the read succeeded.
    level0->Release();
    if (SUCCEEDED(hr)) {
        *surface = dest;
        return DDI_OK;
    }
    dest->Release();
    if (hr == D3DERR_DRIVERINTERNALERROR) {
        // Asks for a device restart and reports the failure; the restart itself does not happen in
        // this call.
        dev->Restart();
        return DDI_ERR_RENDER_TARGET;
    }
    if (hr == D3DERR_DEVICELOST) return DDI_ERR_DEVICE_LOST;
    if (hr == D3DERR_NOTAVAILABLE) return DDI_ERR_UNSUPPORTED;
    TexFailed(hr, __LINE__);
}

u32 DxTexGetSize(DxTexDevice* dev, u32 id, u32 size[2]) {
    // Does not create a record. An unknown id gives size 0 x 0 and a result of 0.
    Dx9TexRecord* r = DxTexGetRecord(dev, id);
    size[0] = r ? r->width : 0;
    size[1] = r ? r->height : 0;
    return r != nullptr;
}

// Changes the finest level in use and returns 1 if it did. It refuses textures with flag 0x10,
// outside the managed pool, at most 4 x 4, or already at lod.
u32 TexSetLod(Dx9TexRecord* r, u32 lod) {
    if (!r->texture || (r->flags & 0x10) || r->pool != D3DPOOL_MANAGED || (r->width <= 4 && r->height <= 4) ||
        r->lod == lod)
        return 0;
    Dx9Textures* s = TexState(r->device);
    u32 old = r->lod;
    r->lod = std::min(lod, r->levels - 1);
    r->texture->SetLOD(r->lod);
    if (old > s->detail) {
        // The count may already be 0 here. DxTexSetDetail clears it first, so going from detail 3
        // to 1 moves a level 3 texture to 1 with nothing left to subtract.
        if (r->lod == s->detail && s->reducedCount) s->reducedCount--;
    } else if (r->lod > s->detail) {
        s->reducedCount++;
    }
    r->bytes = TexEstimateBytes(r, r->lod);
    return 1;
}

void DxTexSetDetail(DxTexDevice* dev, u32 detail) {
    Dx9Textures* s = TexState(dev);
    if (detail == s->detail) return;
    s->detail = detail;
    s->reducedCount = 0;
    // The new setting is kept, and records created later take it from DetailLod.
    if (dev->Lost()) return;
    for (Dx9TexRecord* r = s->head; r; r = r->next) TexSetLod(r, DetailLod(s, r));
}

void DxTexBalanceMemory(DxTexDevice* dev, u32 surfaceBytes) {
    Dx9Textures* s = TexState(dev);
    // Static so that its storage is reused from call to call; the contents are cleared each time.
    static std::vector<Dx9TexRecord*> candidates;
    // With no known budget, or with surfaces taking seven eighths of it or more, mip changes would
    // not help and nothing is done.
    if (s->budget == 0 || (u64)surfaceBytes * 8 >= (u64)s->budget * 7) return;
    i64 total = (i64)dev->FrameBytes() + surfaceBytes;
    u32 frame = dev->Frame();
    candidates.clear();
    auto eligible = [&](Dx9TexRecord* r) {
        // Only textures used in this frame are part of the total, so changing others would not
        // move it.
        return r->lastFrame == frame && !(r->flags & 0x30) && r->pool == D3DPOOL_MANAGED && r->texture;
    };
    if (total > (i64)s->budget) {
        s->lastReduceFrame = frame;
        for (Dx9TexRecord* r = s->head; r; r = r->next)
            if (eligible(r) && r->lod + 1 != r->levels) candidates.push_back(r);
        // Finest textures first, then those with the highest priority value, which are the first
        // to be given up. Ties keep list order, least recently used first.
        std::stable_sort(candidates.begin(), candidates.end(), [](Dx9TexRecord* a, Dx9TexRecord* b) {
            return a->lod != b->lod ? a->lod < b->lod : a->priority > b->priority;
        });
        u32 done = 0;
        for (Dx9TexRecord* r : candidates) {
            // At most four textures are reduced per call, which spreads the work over several
            // frames. Taking a 256 x 256 texture at 32 bits from level 0 to 1 saves 349525 - 87381
            // = 262144 bytes.
            if (total <= (i64)s->budget || done == 4) break;
            u32 before = r->bytes;
            if (TexSetLod(r, r->lod + 1)) {
                total += (i64)r->bytes - before;
                done++;
            }
        }
        return;
    }
    const i64 margin = (i64)s->budget - 0x100000;
    // Restoring waits for more than 600 frames since the last time over budget and for 1 MiB of
    // headroom, so textures do not swing back and forth between levels.
    if (!s->reducedCount || frame - s->lastReduceFrame <= 600 || total >= margin) return;
    for (Dx9TexRecord* r = s->head; r; r = r->next)
        if (eligible(r) && r->lod > s->detail) candidates.push_back(r);
    std::stable_sort(candidates.begin(), candidates.end(), [](Dx9TexRecord* a, Dx9TexRecord* b) {
        return a->lod != b->lod ? a->lod > b->lod : a->priority < b->priority;
    });
    for (Dx9TexRecord* r : candidates) {
        // Restores the first texture whose larger size still fits, coarsest and lowest priority
        // value first, and then stops for this call. Candidates have lod above detail, so lod - 1
        // cannot wrap.
        if (total - r->bytes + TexEstimateBytes(r, r->lod - 1) < margin && TexSetLod(r, r->lod - 1)) break;
    }
}

void DxTexReleaseDefaultPool(DxTexDevice* dev) {
    if (!dev->state) return;
    for (Dx9TexRecord* r = dev->state->head; r; r = r->next)
        if (r->pool == D3DPOOL_DEFAULT) {
            // Default-pool resources must be gone before a device reset. The record stays in place
            // with a null texture, which is how DxTexRecreateAll finds it.
            ReleaseRef(r->texture);
            ReleaseRef(r->staging);
        }
}

void DxTexDestroyAll(DxTexDevice* dev) {
    Dx9Textures* s = dev->state;
    if (!s) return;
    while (s->head) DestroyRecord(dev, s->head);
    MemFree(s->table);
    MemFree(s);
    dev->state = nullptr;
}

void DxTexRecreateAll(DxTexDevice* dev) {
    // Formats are asked for again first, as the display mode or depth buffer may have changed and
    // creation relies on the masks.
    DxTexQueryFormats(dev);
    Dx9Textures* s = TexState(dev);
    // Gathered beforehand because destroying and creating records rearranges the list being
    // walked.
    std::vector<Dx9TexRecord*> missing;
    for (Dx9TexRecord* r = s->head; r; r = r->next)
        if (!r->texture) missing.push_back(r);
    bool priorityFirst = dev->PriorityBeforeSize();
    std::stable_sort(missing.begin(), missing.end(), [priorityFirst](Dx9TexRecord* a, Dx9TexRecord* b) {
        u32 ta = a->flags >> 16 & 1, tb = b->flags >> 16 & 1;
        // Render targets come first, as they need default-pool memory, then textures with flag
        // 0x200 if the device wants that, then the largest.
        if (ta != tb) return ta > tb;
        u32 pa = priorityFirst ? a->flags >> 9 & 1 : 0, pb = priorityFirst ? b->flags >> 9 & 1 : 0;
        if (pa != pb) return pa > pb;
        return a->bytes > b->bytes;
    });
    for (Dx9TexRecord* r : missing) {
        // Saved because DestroyRecord frees r.
        u32 id = r->id;
        DestroyRecord(dev, r);
        DxTexCreateRecord(dev, id);
    }
}

// ---- the Direct3D 9 device's view ----

namespace {

// unused
bool Is16Bit(u32 d3d) {
    return d3d == D3DFMT_R5G6B5 || d3d == D3DFMT_X1R5G5B5 || d3d == D3DFMT_A1R5G5B5 || d3d == D3DFMT_A4R4G4B4 ||
           d3d == D3DFMT_X4R4G4B4;
}

// Passes the texture code's requests to a Dx9Device and reads adapter quirks from its compat bits.
// It keeps a plain pointer and does not own the device.
class Dx9TexView : public DxTexDevice {
public:
    explicit Dx9TexView(Dx9Device* device) : d(device) {}
    HRESULT CreateTexture(u32 w, u32 h, u32 levels, u32 usage, D3DFORMAT f, D3DPOOL pool,
                          IDirect3DTexture9** t) override {
        return d->device->CreateTexture(w, h, levels, usage, f, pool, t, nullptr);
    }
    HRESULT CreateCubeTexture(u32 edge, u32 levels, u32 usage, D3DFORMAT f, D3DPOOL pool,
                              IDirect3DCubeTexture9** t) override {
        return d->device->CreateCubeTexture(edge, levels, usage, f, pool, t, nullptr);
    }
    HRESULT SetTexture(u32 stage, IDirect3DBaseTexture9* t) override { return d->device->SetTexture(stage, t); }
    HRESULT UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) override {
        return d->device->UpdateTexture(src, dst);
    }
    HRESULT ReadBack(IDirect3DSurface9* target, IDirect3DSurface9* dest) override {
        return d->device->GetRenderTargetData(target, dest);
    }
    void QueryInputs(u32* display, u32* depth) override {
        IDirect3DSurface9* surface = nullptr;
        // Zeroed so that a device without a depth surface reports format 0.
        D3DSURFACE_DESC dd{};
        if (SUCCEEDED(d->device->GetDepthStencilSurface(&surface)) && surface) {
            surface->GetDesc(&dd);
            // GetDepthStencilSurface adds a reference, which must be given back.
            surface->Release();
        }
        D3DDISPLAYMODE mode{};
        if (HRESULT hr = d->device->GetDisplayMode(0, &mode); FAILED(hr)) TexFailed(hr, __LINE__);
        *display = mode.Format;
        *depth = dd.Format;
    }
    HRESULT CheckFormat(u32 display, u32 usage, u32 format) override {
        return Dx9Get()->CheckDeviceFormat(d->adapter.ordinal, D3DDEVTYPE_HAL, (D3DFORMAT)display, usage,
                                           D3DRTYPE_TEXTURE, (D3DFORMAT)format);
    }
    HRESULT CheckDepthMatch(u32 display, u32 format, u32 depth) override {
        return Dx9Get()->CheckDepthStencilMatch(d->adapter.ordinal, D3DDEVTYPE_HAL, (D3DFORMAT)display,
                                                (D3DFORMAT)format, (D3DFORMAT)depth);
    }
    u32 D3dFormat(u32 f) override { return TexD3dFormat(f); }
    bool Excluded(u32 f) override { return (d->adapter.compat & 0x8000) && (f == 0 || f == 1 || f == 4); }
    bool NoTargetFormats() override { return (d->adapter.compat & 0x1000) != 0; }
    bool SkipDxt1() override { return (d->adapter.compat & 0x200000) != 0; }
    bool TargetFormatFits(u32 d3d, bool) override {
        // With compat bit 4 set, a 16-bit target is refused unless the back buffer is 16-bit too.
        return !((d->adapter.compat & 4) && Is16Bit(d3d) && !Is16Bit(d->backBufferDesc.Format));
    }
    void BeforeTarget() override {}
    bool MakeRoomForTarget() override {
        d->device->EvictManagedResources();
        // Buffers are left alone while a batch is active. The result is true in either case, so
        // DxTexCreateRecord makes its second attempt.
        if (!d->batchActive) BufDestroyAll(d);
        return true;
    }
    bool PriorityBeforeSize() override { return true; }
    u32& Caps() override { return d->adapter.caps; }
    u32 VideoMemory() override { return d->adapter.videoMemory; }
    u32 CoreId() override { return d->coreId; }
    u32 Frame() override { return d->presentCount; }
    u32 FrameBytes() override { return d->frameBytes; }
    void AddFrameBytes(u32 bytes) override { d->frameBytes += bytes; }
    bool Lost() override { return d->lost != 0; }
    u32 RenderTarget() override { return d->renderTarget; }
    void Restart() override { d->restart = 1; }

private:
    Dx9Device* d;
};

DxTexDevice* TexView(Dx9Device* dev) {
    if (!dev->textures) {
        auto* v = new Dx9TexView(dev);
        // View and state point at each other: the DxTex functions reach the state through the
        // view, and later calls find the view again through dev->textures.
        v->state = TexState(v);
        v->state->view = v;
        dev->textures = v->state;
    }
    return dev->textures->view;
}

}  // namespace

void TexQueryFormats(Dx9Device* dev) { DxTexQueryFormats(TexView(dev)); }
Dx9TexRecord* TexCreateRecord(Dx9Device* dev, u32 id) { return DxTexCreateRecord(TexView(dev), id); }
Dx9TexRecord* TexGetRecord(Dx9Device* dev, u32 id) { return DxTexGetRecord(TexView(dev), id); }
void TexBindStages(Dx9Device* dev, u32 count, const u32* ids, f32 priority) {
    DxTexBindStages(TexView(dev), count, ids, priority);
}
void TexUnbindAll(Dx9Device* dev) { DxTexUnbindAll(TexView(dev)); }
void TexMarkResident(Dx9Device* dev, const DdiResidentTextures* record) { DxTexMarkResident(TexView(dev), record); }
void TexUpdateRect(Dx9Device* dev, u32 id, u32 x0, u32 y0, u32 x1, u32 y1) {
    DxTexUpdateRect(TexView(dev), id, x0, y0, x1, y1);
}
void TexRelease(Dx9Device* dev, u32 id) { DxTexRelease(TexView(dev), id); }
u32 TexGetSurface(Dx9Device* dev, u32 id, u32 readBack, u32 renderTargetOnly, u32* format, u32 size[2],
                  IDirect3DSurface9** surface) {
    return DxTexGetSurface(TexView(dev), id, readBack, renderTargetOnly, format, size, surface);
}
u32 TexGetSize(Dx9Device* dev, u32 id, u32 size[2]) { return DxTexGetSize(TexView(dev), id, size); }
void TexSetDetail(Dx9Device* dev, u32 detail) { DxTexSetDetail(TexView(dev), detail); }
void TexBalanceMemory(Dx9Device* dev, u32 surfaceBytes) { DxTexBalanceMemory(TexView(dev), surfaceBytes); }
void TexReleaseDefaultPool(Dx9Device* dev) {
    // Tested first so that a device that has used no textures does not get a state just to be
    // emptied.
    if (dev->textures) DxTexReleaseDefaultPool(TexView(dev));
}
void TexDestroyAll(Dx9Device* dev) {
    if (!dev->textures) return;
    DxTexDevice* v = TexView(dev);
    DxTexDestroyAll(v);
    // The view goes after DxTexDestroyAll, which still works through it. dev->textures is then
    // cleared, because the state it pointed to has been freed, and a later call builds a new pair.
    delete v;
    dev->textures = nullptr;
}
void TexRecreateAll(Dx9Device* dev) { DxTexRecreateAll(TexView(dev)); }
