// Image lists: equal-sized cells packed into page textures, one material per page, cells
// handed out and taken back by number, and an optional second plane of pages combined
// through the page material's second stage.
#include <new>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Fr/FrInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "Img/Img.h"

#undef FR_FAIL  // defined by each file with its own name
// Packs equal-sized cells into page textures and turns a cell number into a page, a position and
// texture coordinates. A cell is allocated first, then filled by a blit that creates its page
// texture on first use, and then read back either as a page material with coordinates or as a
// texture of its own. Places follow from the cell number by arithmetic alone, so cell and page
// sizes must stay fixed for the life of a list. Page materials are cached and dropped when their
// page gains a texture in either plane.
#define FR_FAIL() EdAssertFail("", "FrImageList", __LINE__)

namespace {

const u32 kKey = HandleKey("frim");

struct FrImageList : HandleObject {
    u32 planes = 1;
    u32 format[2] = {0, 0}, op[2] = {0, 0}, stageFlags[2] = {0, 0};
    // Indexed by page within each plane. An entry stays null until a load or PageTexture fills it.
    std::vector<HGrTexture> pages[2];
    std::vector<HGrMaterial> materials;
    u32 cellW = 0, cellH = 0, pageW = 0, pageH = 0;
    // Numbers below this have been handed out at some time; those that are not in freeCells are in
    // use.
    u32 next = 0;
    std::vector<u32> freeCells;
    u32 materialFlags = 0, sortOrder = 0;

    ~FrImageList() override {
        for (auto& plane : pages)
            for (HGrTexture t : plane) HandleCloseSafe(t);
        for (HGrMaterial m : materials) HandleCloseSafe(m);
    }
};

FrImageList* Get(HFrameImageList list) {
    if (!list) FR_FAIL();
    auto* l = static_cast<FrImageList*>(HandleGetObject(list, kKey));
    if (!l) FR_FAIL();
    return l;
}

// Keeps a power of two and takes other sizes up to the next one, with a cap of 512. For 48 the top
// set bit is 5, which gives 64; 600 gives 1024, cut to 512. A cell larger than the cap fits no
// page, and Place fails for it.
u32 PageSize(u32 v) {
    if (v & (v - 1)) {
        u32 bit = 31;
        while (!(v >> bit)) bit--;
        v = 1u << (bit + 1);
    }
    return v > 512 ? 512 : v;
}

u32 RoundUp(u32 v) {
    u32 p = 1;
    while (p < v) p <<= 1;
    return p;
}

HFrameImageList New(u32 format, u32 op, u32 stageFlags, u32 cellW, u32 cellH, u32 pageW, u32 pageH) {
    auto* l = new (MemAlloc(sizeof(FrImageList), 0, __FILE__, __LINE__)) FrImageList();
    l->format[0] = format;
    l->op[0] = op;
    l->stageFlags[0] = stageFlags | 0x180;
    l->cellW = cellW;
    l->cellH = cellH;
    l->pageW = pageW;
    l->pageH = pageH;
    return HandleCreate(l, "HFrameImageList", kKey, nullptr, nullptr);
}

struct CellPlace {
    u32 page, x, y;
};

// Cells fill a page row by row, then go on to the next page. With 64 x 64 cells on a 256 x 128
// page there are 4 columns and 8 cells per page, so cell 13 is on page 1 with k = 5, at x = 64, y
// = 64.
CellPlace Place(const FrImageList* l, u32 cell) {
    u32 columns = l->pageW / l->cellW;
    u32 perPage = columns * (l->pageH / l->cellH);
    if (!perPage) FR_FAIL();
    u32 k = cell % perPage;
    CellPlace p{cell / perPage, (k % columns) * l->cellW, (k / columns) * l->cellH};
    if (p.x + l->cellW > l->pageW || p.y + l->cellH > l->pageH) FR_FAIL();
    return p;
}

// Fails for a number never handed out and for one already given back, which also catches a double
// free. The scan is linear in the number of free cells.
void CheckCell(const FrImageList* l, u32 cell) {
    if (cell >= l->next) FR_FAIL();
    for (u32 c : l->freeCells)
        if (c == cell) FR_FAIL();
}

HGrTexture PageTexture(FrImageList* l, u32 plane, u32 page) {
    auto& pages = l->pages[plane];
    if (pages.size() <= page) pages.resize(page + 1, nullptr);
    if (!pages[page]) {
        const u32 size[2] = {l->pageW, l->pageH};
        pages[page] = GrTextureCreateBlank(l->format[plane], size, 0, 0x70);
        // The cached material was built without this texture. Dropping it makes the next
        // FrImageListGetCellUv build one that includes the new page.
        if (page < l->materials.size() && l->materials[page]) {
            HandleClose(l->materials[page]);
            l->materials[page] = nullptr;
        }
    }
    return pages[page];
}

// Bit 1 of mode picks the plane, and callers pass bit 0 on to the blit: mode 3 writes plane 1 with
// a blit argument of 1. Plane 1 needs an earlier FrImageListAddPlane.
u32 WritePlane(const FrImageList* l, u32 mode) {
    u32 plane = (mode >> 1) & 1;
    if (plane >= l->planes) FR_FAIL();
    return plane;
}

}  // namespace

HFrameImageList FrImageListCreate(u32 format, u32 op, u32 stageFlags, const u32 cellSize[2], u32) {
    if (!cellSize || !cellSize[0] || !cellSize[1]) FR_FAIL();
    return New(format, op, stageFlags, cellSize[0], cellSize[1], PageSize(cellSize[0]), PageSize(cellSize[1]));
}

HFrameImageList FrImageListLoad(u32 format, u32 op, u32 stageFlags, const u32 cellSize[2], const u32 textureSize[2],
                                const wchar* name, u32 cellCount) {
    if (!name || !cellSize || !textureSize || !cellSize[0] || !cellSize[1]) FR_FAIL();
    if (textureSize[0] < cellSize[0] || textureSize[1] < cellSize[1]) FR_FAIL();
    HFrameImageList h = New(format, op, stageFlags, cellSize[0], cellSize[1], textureSize[0], textureSize[1]);
    FrImageList* l = Get(h);
    // The image's cells count as handed out from the start, so allocation goes on at cellCount,
    // and cells beyond this texture land on new blank pages.
    l->next = cellCount;
    l->pages[0].push_back(GrTextureLoad(name, 0x70));
    return h;
}

// The new plane has no pages yet. A page's cached material keeps its single stage until the first
// write to plane 1 of that page drops it.
void FrImageListAddPlane(HFrameImageList list, u32 format, u32 op, u32 stageFlags) {
    FrImageList* l = Get(list);
    if (l->planes >= 2) FR_FAIL();
    l->format[1] = format;
    l->op[1] = op;
    l->stageFlags[1] = stageFlags | 0x180;
    l->planes = 2;
}

// Takes effect for materials built from now on; a cached page material keeps the flags and order
// it was built with.
void FrImageListSetMaterialFlags(HFrameImageList list, u32 flags, u32 sortOrder) {
    FrImageList* l = Get(list);
    l->materialFlags = flags;
    l->sortOrder = sortOrder;
}

void FrImageListGetCellSize(float out[2], HFrameImageList list) {
    FrImageList* l = Get(list);
    out[0] = (float)l->cellW;
    out[1] = (float)l->cellH;
}

u32 FrImageListAllocCell(HFrameImageList list) {
    FrImageList* l = Get(list);
    // The cell freed last is reused first. Its old pixels are still there, so the new owner has to
    // write the whole cell.
    if (!l->freeCells.empty()) {
        u32 c = l->freeCells.back();
        l->freeCells.pop_back();
        return c;
    }
    return l->next++;
}

void FrImageListFreeCell(HFrameImageList list, u32 cell) {
    FrImageList* l = Get(list);
    CheckCell(l, cell);
    l->freeCells.push_back(cell);
}

void FrImageListSetCell(HFrameImageList list, u32 cell, HGrTexture source, const u32 sourcePos[2], u32 value,
                        u32 mode) {
    FrImageList* l = Get(list);
    CheckCell(l, cell);
    CellPlace p = Place(l, cell);
    HGrTexture page = PageTexture(l, WritePlane(l, mode), p.page);
    const u32 dst[2] = {p.x, p.y};
    const u32 rect[4] = {sourcePos[0], sourcePos[1], sourcePos[0] + l->cellW, sourcePos[1] + l->cellH};
    GrTextureBltRect(page, dst, source, rect, value, mode & 1);
}

void FrImageListBlitToCell(HFrameImageList list, u32 cell, const u32 offset[2], HGrTexture source,
                           const u32 sourceRect[4], u32 value, u32 mode) {
    FrImageList* l = Get(list);
    CheckCell(l, cell);
    CellPlace p = Place(l, cell);
    HGrTexture page = PageTexture(l, WritePlane(l, mode), p.page);
    const u32 dst[2] = {p.x + offset[0], p.y + offset[1]};
    GrTextureBltRect(page, dst, source, sourceRect, value, mode & 1);
}

u32 FrImageListCopyCell(HFrameImageList list, u32 cell, HFrameImageList sourceList, u32 sourceCell, u32 mode) {
    FrImageList* l = Get(list);
    if (!sourceList) FR_FAIL();
    FrImageList* s = Get(sourceList);
    if (s->cellW != l->cellW || s->cellH != l->cellH) FR_FAIL();
    CheckCell(l, cell);
    CheckCell(s, sourceCell);
    CellPlace sp = Place(s, sourceCell);
    // The source is read from plane 0 whatever mode says. A source page that was never written is
    // created blank here, so the copy still has a texture to read.
    HGrTexture src = PageTexture(s, 0, sp.page);
    CellPlace p = Place(l, cell);
    HGrTexture page = PageTexture(l, WritePlane(l, mode), p.page);
    const u32 dst[2] = {p.x, p.y};
    const u32 rect[4] = {sp.x, sp.y, sp.x + s->cellW, sp.y + s->cellH};
    GrTextureBltRect(page, dst, src, rect, 0, mode & 1);
    return 0;
}

HGrMaterial FrImageListGetCellUv(HFrameImageList list, u32 cell, float extent[2], float origin[2]) {
    FrImageList* l = Get(list);
    if (!extent || !origin) FR_FAIL();
    CheckCell(l, cell);
    CellPlace p = Place(l, cell);
    // Coordinates are inset by half a texel on each side, so they run between the centres of the
    // cell's outer texels and filtering does not draw in neighbouring cells. For a 64 wide cell at
    // x = 64 on a 256 page, the origin is 0.25 + 0.00195 and the extent 0.25 - 0.0039.
    float PW = (float)l->pageW, PH = (float)l->pageH, hx = 0.5f / PW, hy = 0.5f / PH;
    extent[0] = (float)l->cellW / PW - 2 * hx;
    extent[1] = (float)l->cellH / PH - 2 * hy;
    origin[0] = (float)p.x / PW + hx;
    origin[1] = (float)p.y / PH + hy;
    if (l->materials.size() <= p.page) l->materials.resize(p.page + 1, nullptr);
    if (!l->materials[p.page]) {
        HGrTexture textures[2];
        u32 ops[2], flags[2], n = 0;
        for (u32 plane = 0; plane < l->planes; plane++) {
            // Stages are packed: if only plane 1 has this page, it becomes the first stage with
            // its own op and flags.
            if (p.page >= l->pages[plane].size() || !l->pages[plane][p.page]) continue;
            textures[n] = l->pages[plane][p.page];
            ops[n] = l->op[plane];
            flags[n] = l->stageFlags[plane];
            n++;
        }
        // Nothing was written to this page in either plane. The coordinates are already filled in,
        // but there is no material to draw with.
        if (!n) return nullptr;
        l->materials[p.page] =
            GrMaterialCreate(n, textures, ops, flags, nullptr, nullptr, l->materialFlags | 0x3E0, l->sortOrder);
    }
    // The list keeps its cached handle; the caller gets a separate one to close.
    return HandleDuplicate(l->materials[p.page]);
}

HGrTexture FrImageListGetCellTexture(HFrameImageList list, u32 cell, float extent[2], float halfTexel[2]) {
    FrImageList* l = Get(list);
    if (!extent || !halfTexel) FR_FAIL();
    CheckCell(l, cell);
    CellPlace p = Place(l, cell);
    // The texture is rounded up to powers of two without the cap of PageSize. A 48 wide cell gives
    // 64, with a half texel of 0.5 / 64 and an extent of 47 / 64, which spans the first to the
    // last texel centre.
    u32 TW = RoundUp(l->cellW), TH = RoundUp(l->cellH);
    extent[0] = (float)(l->cellW - 1) / (float)TW;
    extent[1] = (float)(l->cellH - 1) / (float)TH;
    halfTexel[0] = 0.5f / (float)TW;
    halfTexel[1] = 0.5f / (float)TH;
    const u32 size[2] = {TW, TH};
    HGrTexture result = GrTextureCreateBlank(IMG_FORMAT_ARGB_8888, size, 0, 0x70);
    HGrTexture scratch = GrTextureCreateBlank(IMG_FORMAT_ARGB_8888, size, 0, 0x70);
    const u32 zero[2] = {0, 0};
    const u32 rect[4] = {p.x, p.y, p.x + l->cellW, p.y + l->cellH};
    for (u32 plane = 0; plane < l->planes; plane++) {
        if (p.page >= l->pages[plane].size() || !l->pages[plane][p.page]) continue;
        // The plane's cell is first cut out into the scratch texture, then combined onto the
        // result with the plane number as the last argument. The scratch needs no clearing between
        // planes because each copy covers the same rectangle.
        GrTextureBltRect(scratch, zero, l->pages[plane][p.page], rect, 0, 0);
        GrTextureBlt(result, zero, scratch, plane);
    }
    HandleClose(scratch);
    return result;
}
