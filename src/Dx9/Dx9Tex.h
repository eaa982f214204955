// Texture records of a Direct3D 9 device: one per core texture drawn with, its format
// chosen from the core's candidates, uploaded level by level, bound to stages, counted
// against the video memory budget, and made again after a reset.
#pragma once
#include "Dx9/Dx9Dev.h"

enum : u32 { DX9_TEX_STAGES = 7 };

struct Dx9TexRecord {
    IDirect3DBaseTexture9* texture;
    IDirect3DTexture9* staging;
    Dx9Device* device;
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
};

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
