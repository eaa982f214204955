// Cube textures: six faces of one size with a common mip chain, made from pixels or loaded
// from a DDS cube map and shared by file name. They use the 2D textures' handle objects, id
// kind and access key, and never change after creation.
#pragma once
#include "Gr/GrTexture.h"

struct CIGrTextureCubeFile;

struct CIGrTextureCubeData : CIGrTextureData {
    void* pixels = nullptr;  // an image-library cube block, or null
    CIGrTextureCubeFile* file = nullptr;

    explicit CIGrTextureCubeData(u32 flags);
    ~CIGrTextureCubeData() override;

    void Detach(CIGrTexture* handle) override;
    void DiscardPixels() override {}
    CIGrTextureData* Clone(u32 flags) override;
    void Finish() override {}
    void Describe(u32 size[2], u32* levelCount, u32* flagsOut) override;
    u32 GetFormat() override;
    u32 GetKind() override { return GR_TEXTURE_KIND_CUBE; }
    u32 IsReady() override { return loaded; }
    u32 PrepareForChange() override { return 0; }
    u32 Save(const wchar*) override { return 0; }

    // Sets the faces (asserts there are none); a refused take-over frees the caller's block.
    void SetData(void* faces, u32 format, const u32 size[2], u32 sourceLevels, u32 wantedLevels, u32 takeOver,
                 u32* rejected);
};

// faces: an image-library cube block of `levels` levels per face.
HGrTextureCube GrTextureCubeCreate(const void* faces, u32 format, const u32 size[2], u32 levels, u32 flags);
HGrTextureCube GrTextureCubeLoad(const wchar* name, u32 flags);
// The frame-end file pass of the cube textures.
void GrTextureCubeFramePass();

// Core services slot 33: one level of one face into a locked surface.
void DdiTextureCubeBlt(u32 textureId, u32 face, const DdiTextureBltDest* dest);
