// Texture records of a Direct3D 9 device: one per core texture drawn with, its format
// chosen from the core's candidates, uploaded level by level, bound to stages, counted
// against the video memory budget, and made again after a reset.
#pragma once
#include "Dx9/Dx9Dev.h"

enum : u32 { DX9_TEX_STAGES = 7 };

class DxTexDevice;

struct Dx9TexRecord {
    IDirect3DBaseTexture9* texture;
    IDirect3DTexture9* staging;
    DxTexDevice* device;
    f32 priority;
    u32 pool;
    u32 width, height;
    u32 flags;
    u32 format;
    u32 bitsPerPixel;
    u32 lastFrame;
    u32 levels;
    u32 lod;
    u32 id;
    u32 kind;
    u32 bytes;
    Dx9TexRecord *prev, *next;  // the device's use list, least recently used first
};

struct Dx9Textures {
    Dx9TexRecord** table;
    u32 tableSize;
    Dx9TexRecord *head, *tail;
    u32 texFormats, rtFormats;
    u32 stages[DX9_TEX_STAGES];
    u32 stageCount;
    u32 detail;
    u32 reducedCount;
    u32 lastReduceFrame;
    u32 budget;
    u32 binds;  // stage binds made (counters)
    DxTexDevice* view;  // the Direct3D 9 device's view that owns this state
};

// What the texture code needs of a back end's device: its calls, its rules for formats and
// render targets, and its counters. Each back end gives one; the texture state hangs from it.
class DxTexDevice {
public:
    virtual ~DxTexDevice() = default;
    virtual HRESULT CreateTexture(u32 width, u32 height, u32 levels, u32 usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** texture) = 0;
    virtual HRESULT CreateCubeTexture(u32 edge, u32 levels, u32 usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** texture) = 0;
    virtual HRESULT SetTexture(u32 stage, IDirect3DBaseTexture9* texture) = 0;
    virtual HRESULT UpdateTexture(IDirect3DBaseTexture9* src, IDirect3DBaseTexture9* dst) = 0;
    // Copies a render target's level 0 into a system-memory surface of its size.
    virtual HRESULT ReadBack(IDirect3DSurface9* target, IDirect3DSurface9* dest) = 0;
    // The display format and the depth-stencil format the format query checks against.
    virtual void QueryInputs(u32* displayFormat, u32* depthFormat) = 0;
    virtual HRESULT CheckFormat(u32 displayFormat, u32 usage, u32 format) = 0;
    virtual HRESULT CheckDepthMatch(u32 displayFormat, u32 format, u32 depthFormat) = 0;
    // The runtime format of an image format (0 none).
    virtual u32 D3dFormat(u32 imgFormat) = 0;
    // Formats the query leaves out on this adapter.
    virtual bool Excluded(u32 imgFormat) = 0;
    virtual bool NoTargetFormats() = 0;
    // DXT1 is skipped for textures with flag 0x80.
    virtual bool SkipDxt1() = 0;
    // Whether a candidate's runtime format may be a render target's (firstHasAlpha: the first
    // candidate has alpha).
    virtual bool TargetFormatFits(u32 d3dFormat, bool firstHasAlpha) = 0;
    // Before a render target is made, and after its creation failed (true: try once more).
    virtual void BeforeTarget() = 0;
    virtual bool MakeRoomForTarget() = 0;
    // Remaking after a reset: high-priority textures before larger ones.
    virtual bool PriorityBeforeSize() = 0;
    virtual u32& Caps() = 0;
    virtual u32 VideoMemory() = 0;
    virtual u32 CoreId() = 0;
    virtual u32 Frame() = 0;
    virtual u32 FrameBytes() = 0;
    virtual void AddFrameBytes(u32 bytes) = 0;
    virtual bool Lost() = 0;
    virtual u32 RenderTarget() = 0;
    virtual void Restart() = 0;
    Dx9Textures* state = nullptr;
};

// The texture code on any back end's device.
u32 TexFormatHasAlpha(u32 imgFormat);
void DxTexQueryFormats(DxTexDevice* dev);
Dx9TexRecord* DxTexCreateRecord(DxTexDevice* dev, u32 id);
Dx9TexRecord* DxTexGetRecord(DxTexDevice* dev, u32 id);
void DxTexBindStages(DxTexDevice* dev, u32 count, const u32* ids, f32 priority);
void DxTexUnbindAll(DxTexDevice* dev);
void DxTexMarkResident(DxTexDevice* dev, const DdiResidentTextures* record);
void DxTexUpdateRect(DxTexDevice* dev, u32 id, u32 x0, u32 y0, u32 x1, u32 y1);
void DxTexRelease(DxTexDevice* dev, u32 id);
u32 DxTexGetSurface(DxTexDevice* dev, u32 id, u32 readBack, u32 renderTargetOnly, u32* format, u32 size[2],
                    IDirect3DSurface9** surface);
u32 DxTexGetSize(DxTexDevice* dev, u32 id, u32 size[2]);
void DxTexSetDetail(DxTexDevice* dev, u32 detail);
void DxTexBalanceMemory(DxTexDevice* dev, u32 surfaceBytes);
void DxTexReleaseDefaultPool(DxTexDevice* dev);
// Every record freed, and the state.
void DxTexDestroyAll(DxTexDevice* dev);
void DxTexRecreateAll(DxTexDevice* dev);

// The Direct3D format of an image format, 0 when none.
u32 TexD3dFormat(u32 imgFormat);
// Estimated video memory of a record at a level of detail.
u32 TexEstimateBytes(const Dx9TexRecord* r, u32 lod);

void TexQueryFormats(Dx9Device* dev);
Dx9TexRecord* TexCreateRecord(Dx9Device* dev, u32 id);
Dx9TexRecord* TexGetRecord(Dx9Device* dev, u32 id);
void TexBindStages(Dx9Device* dev, u32 count, const u32* ids, f32 priority);
void TexUnbindAll(Dx9Device* dev);
void TexMarkResident(Dx9Device* dev, const DdiResidentTextures* record);
void TexUpdateRect(Dx9Device* dev, u32 id, u32 x0, u32 y0, u32 x1, u32 y1);
void TexRelease(Dx9Device* dev, u32 id);
u32 TexGetSurface(Dx9Device* dev, u32 id, u32 readBack, u32 renderTargetOnly, u32* format, u32 size[2],
                  IDirect3DSurface9** surface);
u32 TexGetSize(Dx9Device* dev, u32 id, u32 size[2]);
u32 TexSetLod(Dx9TexRecord* r, u32 lod);
void TexSetDetail(Dx9Device* dev, u32 detail);
void TexBalanceMemory(Dx9Device* dev, u32 surfaceBytes);
void TexReleaseDefaultPool(Dx9Device* dev);
void TexDestroyAll(Dx9Device* dev);
void TexRecreateAll(Dx9Device* dev);
