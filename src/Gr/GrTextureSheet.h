// Texture sheets: many small images packed into one large texture. A caller asks for a
// region, gets its rectangle and a texture handle of the whole sheet; the region goes back
// to the sheet when the last handle of that region's texture goes.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Pool.h"
#include "Gr/GrTexture.h"

// The rectangle allocator: a binary tree of splits over the sheet.
struct CIGrRectangleSheet {
    struct Node {
        u32 check;  // 0xC4EE1C4E
        Node* parent;
        Node* first;
        Node* second;
        u32 used;
        u32 x0, y0, x1, y1;
    };

    u32 total = 0;
    u32 freeArea = 0;
    Node* root = nullptr;
    Pool nodes;

    void Init(u32 width, u32 height);
    // The leaf of exactly w x h, marked used, or null.
    Node* Alloc(u32 w, u32 h);
    // Gives a leaf back and merges free siblings.
    void Free(Node* node);
    u32 CanFit(u32 w, u32 h);
    void Destroy();

private:
    Node* NewNode(Node* parent, u32 x0, u32 y0, u32 x1, u32 y1);
    Node* Search(Node* node, u32 w, u32 h, u32 mark);
    void Merge(Node* node);
};

struct CIGrTextureSheetRegion;

struct CIGrTextureSheet : HandleObject {
    List<CIGrTextureSheetRegion> regions;
    u32 textureFlags = 0;
    u32 format = 0;
    u32 size[2] = {};
    CIGrRectangleSheet allocator;
    Array<CIGrTextureSheetRegion*> freeRegions;
    CIGrTexture* texture = nullptr;  // one reference, made at first need

    ~CIGrTextureSheet() override;
};

HGrTextureSheet GrTextureSheetCreate(const u32 size[2]);
HGrTexture GrTextureSheetCreateTexture(HGrTextureSheet sheet, const u32 size[2], u32 rect[4]);
HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet);
u32 GrTextureSheetCanFit(HGrTextureSheet sheet, const u32 size[2]);
u32 GrTextureSheetIsFull(HGrTextureSheet sheet);

// ---- inside the core ----
// A sheet object with one reference (fonts).
CIGrTextureSheet* IGrTextureSheetCreate(const u32 size[2], u32 format, u32 flags);
void IGrTextureSheetRelease(CIGrTextureSheet* sheet);
// A region of `size` holding the image (level table of `levels` levels of imageSize): the
// region's handle object with one reference, or null when no region fits.
CIGrTexture* IGrTextureSheetAddImage(CIGrTextureSheet* sheet, const u32 size[2], void* const* pixels, u32 format,
                                     const u32 imageSize[2], u32 levels, u32 rect[4]);
