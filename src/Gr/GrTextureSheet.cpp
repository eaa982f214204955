// Texture sheets and their rectangle allocator.
#include "Gr/GrTextureSheet.h"

#include <cstddef>

#include "Base/Rtl/Mem.h"
#include "Gr/GrPerf.h"

// Packs many images into one texture by splitting its area into a binary tree of rectangles. A
// region takes a leaf of the tree and a handle object over the sheet's shared texture data; when
// that handle object is destroyed, its hook gives the leaf back. The large texture is made when
// first needed, and its pixels when the first image is added. Regions may outlive their sheet, so
// the sheet's destructor cuts each one loose before the tree goes.
#define GRSHEET "GrTexSheet"

enum : u32 { SHEET_NODE_CHECK = 0xC4EE1C4E };

// node points into the allocator's pool and is good only while sheet is not null. The record
// itself is reused through the sheet's freeRegions.
struct CIGrTextureSheetRegion {
    ListLink link;
    CIGrRectangleSheet::Node* node;
    CIGrTextureSheet* sheet;  // null once the sheet is gone
};

// ---- the rectangle allocator ----

CIGrRectangleSheet::Node* CIGrRectangleSheet::NewNode(Node* parent, u32 x0, u32 y0, u32 x1, u32 y1) {
    auto* n = (Node*)nodes.Alloc(sizeof(Node), "CIGrRectangleSheet::Node");
    *n = {SHEET_NODE_CHECK, parent, nullptr, nullptr, 0, x0, y0, x1, y1};
    return n;
}

// Rectangles are half open: x1 and y1 lie one past the last pixel, so width is x1 - x0 and the
// root's area equals total.
void CIGrRectangleSheet::Init(u32 width, u32 height) {
    nodes.Construct();
    total = freeArea = width * height;
    root = NewNode(nullptr, 0, 0, width, height);
}

// Finds or cuts a leaf of exactly w x h. It splits nodes even when mark is 0, so such a caller
// must undo the splits through Free.
CIGrRectangleSheet::Node* CIGrRectangleSheet::Search(Node* n, u32 w, u32 h, u32 mark) {
    if (n->first) {
        // Tries the child of matching height first, so images of one height line up in the same
        // strip before a new strip is cut.
        Node* a = n->first->y1 - n->first->y0 == h ? n->first : n->second;
        Node* b = a == n->first ? n->second : n->first;
        Node* found = Search(a, w, h, mark);
        return found ? found : Search(b, w, h, mark);
    }
    u32 nw = n->x1 - n->x0, nh = n->y1 - n->y0;
    if (n->used || nw < w || nh < h) return nullptr;
    if (nw == w && nh == h) {
        if (mark) n->used = 1;
        return n;
    }
    bool isFirst = n->parent && n->parent->first == n;
    // Cuts off a column when the height already fits, or in a first child that is too wide;
    // otherwise a strip. In an empty 256 x 256 sheet a 64 x 32 request first cuts a 256 x 32
    // strip, then a 64 x 32 leaf from it, leaving 192 x 32 for the next image of that height. Two
    // cuts at most lead to an exact fit.
    if (h == nh || (isFirst && w != nw)) {
        n->first = NewNode(n, n->x0, n->y0, n->x0 + w, n->y1);
        n->second = NewNode(n, n->x0 + w, n->y0, n->x1, n->y1);
    } else {
        n->first = NewNode(n, n->x0, n->y0, n->x1, n->y0 + h);
        n->second = NewNode(n, n->x0, n->y0 + h, n->x1, n->y1);
    }
    return Search(n->first, w, h, mark);
}

CIGrRectangleSheet::Node* CIGrRectangleSheet::Alloc(u32 w, u32 h) {
    // A quick refusal only: enough free area may still be scattered over leaves that are each too
    // small, and then Search returns null.
    if (freeArea < w * h) return nullptr;
    Node* n = Search(root, w, h, 1);
    if (n) freeArea -= w * h;
    return n;
}

// Walks up from an unused leaf, turning each parent back into a leaf while both its children are
// free leaves. It frees n itself on the way, so callers must drop their node pointer.
void CIGrRectangleSheet::Merge(Node* n) {
    while (n->parent) {
        Node* p = n->parent;
        Node* sibling = p->first == n ? p->second : p->first;
        if (sibling->first || sibling->used) break;
        nodes.Free(p->first);
        nodes.Free(p->second);
        p->first = p->second = nullptr;
        n = p;
    }
}

void CIGrRectangleSheet::Free(Node* n) {
    if (n->check != SHEET_NODE_CHECK || n->first) EdAssertFail("", GRSHEET, __LINE__);
    // Only a marked leaf gives area back. CanFit passes an unmarked one, whose area was not taken
    // from freeArea, so just its splits are undone.
    if (n->used) {
        freeArea += (n->x1 - n->x0) * (n->y1 - n->y0);
        if (freeArea > total) EdAssertFail("", GRSHEET, __LINE__);
    }
    n->used = 0;
    Merge(n);
}

u32 CIGrRectangleSheet::CanFit(u32 w, u32 h) {
    if (freeArea < w * h) return 0;
    // From a quarter of the sheet upward the area test alone gives the answer: in a 256 x 256
    // sheet that starts at 16384 pixels, such as 128 x 128.
    if (w * h >= total / 4) return 1;
    Node* n = Search(root, w, h, 0);
    if (!n) return 0;
    Free(n);
    return 1;
}

void CIGrRectangleSheet::Destroy() {
    nodes.Destruct();
    root = nullptr;
}

// ---- sheets ----

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
const i32 kRegionLink = (i32)offsetof(CIGrTextureSheetRegion, link);
#pragma GCC diagnostic pop

CIGrTextureSheet* SheetOf(HGrTextureSheet h) {
    auto* s = static_cast<CIGrTextureSheet*>(HandleGetObject(h, GR_KEY_TEXTURE_SHEET));
    if (!s) EdAssertFail("", GRSHEET, __LINE__);
    return s;
}

CIGrTexture* SheetTexture(CIGrTextureSheet* s) {
    // The texture starts without pixels. It is made modifiable because images are added to it
    // later. The sheet keeps the one reference, so callers that hand the texture out must add
    // their own.
    if (!s->texture) {
        auto* d = new (MemAlloc(sizeof(CIGrTexture2dData), 0, GRSHEET, __LINE__))
            CIGrTexture2dData(s->textureFlags | GR_TEXTURE_MODIFIABLE);
        s->texture = IGrTextureNewHandleObject(d, 0);
        d->SetData(nullptr, nullptr, 0, s->format, s->size, 0, 0, nullptr);
    }
    return s->texture;
}

// Runs when a region's handle object is destroyed. With the sheet alive, the rectangle and the
// record go back to it; with the sheet gone, the record is the last thing left and is freed.
void FreeRegion(CIGrTexture*, void* arg) {
    auto* r = (CIGrTextureSheetRegion*)arg;
    ListLink::Unlink(&r->link);
    ListLink::Init(&r->link, (uintptr_t)kRegionLink);
    if (r->sheet) {
        r->sheet->allocator.Free(r->node);
        r->sheet->freeRegions.Add(r);
    } else {
        MemFree(r);
    }
}

CIGrTexture* NewRegion(CIGrTextureSheet* s, const u32 size[2], u32 rect[4]) {
    // Space is taken first, so a full sheet returns null with nothing to undo and rect untouched.
    CIGrRectangleSheet::Node* n = s->allocator.Alloc(size[0], size[1]);
    if (!n) return nullptr;
    rect[0] = n->x0;
    rect[1] = n->y0;
    rect[2] = n->x1;
    rect[3] = n->y1;
    CIGrTexture* sheetTexture = SheetTexture(s);
    CIGrTextureSheetRegion* r =
        s->freeRegions.count ? s->freeRegions.Pop()
                             : (CIGrTextureSheetRegion*)MemAlloc(sizeof(CIGrTextureSheetRegion), 0, GRSHEET, __LINE__);
    ListLink::Init(&r->link, (uintptr_t)kRegionLink);
    r->node = n;
    r->sheet = s;
    s->regions.LinkLast(r);
    // The new handle object shares the sheet texture's data; nothing but the rectangle sets one
    // region apart from another.
    CIGrTexture* h = IGrTextureNewHandleObject(sheetTexture->data, 0);
    h->onDestroy = FreeRegion;
    h->onDestroyArg = r;
    return h;
}

}  // namespace

CIGrTextureSheet::~CIGrTextureSheet() {
    GrReleaseSafe(texture);
    texture = nullptr;
    for (u32 i = 0; i < freeRegions.count; i++) MemFree(freeRegions.data[i]);
    freeRegions.FreeStorage();
    // Live regions keep their textures; their rectangles are forgotten.
    while (regions.HasNodes()) {
        // Clearing sheet must come before the allocator is destroyed: FreeRegion would otherwise
        // use a node whose pool is gone.
        CIGrTextureSheetRegion* r = regions.First();
        regions.Unlink(r);
        r->sheet = nullptr;
    }
    allocator.Destroy();
}

CIGrTextureSheet* IGrTextureSheetCreate(const u32 size[2], u32 format, u32 flags) {
    auto* s = new (MemAlloc(sizeof(CIGrTextureSheet), 0, GRSHEET, __LINE__)) CIGrTextureSheet();
    // The list must know the link's offset before the first region is linked.
    s->regions.SetLinkOffset(kRegionLink);
    s->freeRegions.growStep = 64;
    s->textureFlags = flags;
    s->format = format;
    s->size[0] = size[0];
    s->size[1] = size[1];
    s->allocator.Init(size[0], size[1]);
    GrRef(s);
    return s;
}

void IGrTextureSheetRelease(CIGrTextureSheet* sheet) { GrRelease(sheet); }

HGrTextureSheet GrTextureSheetCreate(const u32 size[2]) {
    CIGrTextureSheet* s = IGrTextureSheetCreate(size, IMG_FORMAT_ARGB_8888, 0x10110);
    GrCheckInteractive(GRSHEET, __LINE__);
    HGrTextureSheet h = HandleCreate(s, "HGrTextureSheet", GR_KEY_TEXTURE_SHEET, nullptr, nullptr);
    GrRelease(s);
    return h;
}

HGrTexture GrTextureSheetCreateTexture(HGrTextureSheet sheet, const u32 size[2], u32 rect[4]) {
    CIGrTexture* h = NewRegion(SheetOf(sheet), size, rect);
    if (!h) return nullptr;
    GrCheckInteractive(GRSHEET, __LINE__);
    HGrTexture t = IGrTextureWrap(h);
    GrRelease(h);
    return t;
}

CIGrTexture* IGrTextureSheetAddImage(CIGrTextureSheet* s, const u32 size[2], void* const* pixels, u32 format,
                                     const u32 imageSize[2], u32 levels, u32 rect[4]) {
    // The image may be larger than the region; only its top left part of the region's size is
    // copied. The source pitches therefore come from imageSize and not from size.
    if (imageSize[0] < size[0] || imageSize[1] < size[1]) EdAssertFail("", GRSHEET, __LINE__);
    if ((s->textureFlags & GR_TEXTURE_ONE_LEVEL) && levels != 1) EdAssertFail("", GRSHEET, __LINE__);
    CIGrTexture* h = NewRegion(s, size, rect);
    if (!h) return nullptr;
    auto* t = static_cast<CIGrTexture2dData*>(h->data);
    if (t->flags & GR_TEXTURE_RENDER_TARGET) EdAssertFail("", GRSHEET, __LINE__);
    if (!t->pixels) t->AllocatePixels(0);
    void* table[IMG_MAX_LEVELS];
    t->LevelTable(table);
    // Copies only the levels that both the image and the sheet have.
    u32 n = levels < t->levels ? levels : t->levels;
    u32 dp[IMG_MAX_LEVELS], sp[IMG_MAX_LEVELS];
    ImgBltChainPitches(t->format, t->width, n, dp);
    ImgBltChainPitches(format, imageSize[0], n, sp);
    ImgPoint p = {rect[0], rect[1]};
    ImgSize ds = {t->width, t->height}, ss = {imageSize[0], imageSize[1]};
    ImgRect r = {0, 0, size[0], size[1]};
    u32 steps = 0;
    ImgBltRect(table, nullptr, t->format, &p, &ds, dp, pixels, nullptr, format, &r, &ss, sp, n, 0, &steps);
    if (steps > 1) GrPerfReportSlowBlit(GRSHEET, __LINE__, u"ProcessBlt()", t->format, format, 0);
    // Marks just this rectangle as changed, as the rest of the sheet keeps its pixels.
    t->AddChangedRect(rect[0], rect[1], rect[2], rect[3]);
    return h;
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CIGrTexture* t = SheetTexture(SheetOf(sheet));
    // SheetTexture lends the sheet's own reference; this one is for the release below.
    GrRef(t);
    GrCheckInteractive(GRSHEET, __LINE__);
    HGrTexture h = IGrTextureWrap(t);
    GrRelease(t);
    return h;
}

u32 GrTextureSheetCanFit(HGrTextureSheet sheet, const u32 size[2]) {
    return SheetOf(sheet)->allocator.CanFit(size[0], size[1]);
}

// Full means no free pixel at all. A sheet with a few scattered free leaves is not full, though an
// image may still find no room.
u32 GrTextureSheetIsFull(HGrTextureSheet sheet) { return SheetOf(sheet)->allocator.freeArea == 0; }
