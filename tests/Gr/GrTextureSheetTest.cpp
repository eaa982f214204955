// Texture sheets: the rectangle allocator's splits, merges and fit test, region textures
// that give their rectangles back, images copied into a sheet.
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "Gr/GrDdi.h"
#include "Gr/GrImage.h"
#include "Gr/GrTextureSheet.h"

namespace {

typedef std::vector<u32> Words;

Words Rect(const u32 r[4]) { return Words(r, r + 4); }
Words Rect(const CIGrRectangleSheet::Node* n) { return {n->x0, n->y0, n->x1, n->y1}; }

struct Sheet {
    CIGrRectangleSheet s;
    Sheet(u32 w, u32 h) { s.Init(w, h); }
    ~Sheet() { s.Destroy(); }
};

}  // namespace

TEST(GrTextureSheet, RegionsOfFullHeightSitSideBySide) {
    Sheet sh(256, 256);
    CIGrRectangleSheet::Node* a = sh.s.Alloc(64, 256);
    CIGrRectangleSheet::Node* b = sh.s.Alloc(64, 256);
    ASSERT_TRUE(a && b);
    EXPECT_EQ((Words{0, 0, 64, 256}), Rect(a));
    EXPECT_EQ((Words{64, 0, 128, 256}), Rect(b));
    // The free leaf left over is 128 x 256: a request of exactly that takes it unsplit.
    CIGrRectangleSheet::Node* rest = sh.s.Alloc(128, 256);
    ASSERT_NE(nullptr, rest);
    EXPECT_EQ((Words{128, 0, 256, 256}), Rect(rest));
    EXPECT_EQ(nullptr, rest->first);
    EXPECT_EQ(0u, sh.s.freeArea);
    EXPECT_EQ(nullptr, sh.s.Alloc(4, 4));
}

TEST(GrTextureSheet, SplitsFollowTheRequestedShape) {
    Sheet sh(256, 256);
    // Not the root's height: a horizontal band first, then the region at its left.
    CIGrRectangleSheet::Node* a = sh.s.Alloc(32, 16);
    EXPECT_EQ((Words{0, 0, 32, 16}), Rect(a));
    EXPECT_EQ((Words{0, 0, 256, 16}), Rect(sh.s.root->first));
    // A region of the band's height goes beside it in the band.
    CIGrRectangleSheet::Node* b = sh.s.Alloc(16, 16);
    EXPECT_EQ((Words{32, 0, 48, 16}), Rect(b));
    // Another height tries the lower part first, and a band of that height starts there.
    CIGrRectangleSheet::Node* c = sh.s.Alloc(16, 8);
    EXPECT_EQ((Words{0, 16, 16, 24}), Rect(c));
}

TEST(GrTextureSheet, FreeingBothHalvesMergesThemBack) {
    Sheet sh(128, 128);
    CIGrRectangleSheet::Node* a = sh.s.Alloc(64, 32);
    CIGrRectangleSheet::Node* b = sh.s.Alloc(64, 32);
    CIGrRectangleSheet::Node* c = sh.s.Alloc(128, 96);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(nullptr, sh.s.Alloc(128, 128));
    sh.s.Free(c);
    sh.s.Free(a);
    EXPECT_NE(nullptr, sh.s.root->first);
    sh.s.Free(b);
    EXPECT_EQ(nullptr, sh.s.root->first);
    EXPECT_EQ(128u * 128u, sh.s.freeArea);
    EXPECT_NE(nullptr, sh.s.Alloc(128, 128));
}

TEST(GrTextureSheet, FitTest) {
    Sheet sh(128, 128);
    // Four 64 x 64 quarters, two of them taken crosswise: no free 64 x 64 leaf is merged...
    CIGrRectangleSheet::Node* q[4];
    for (auto& n : q) n = sh.s.Alloc(64, 64);
    sh.s.Free(q[0]);
    sh.s.Free(q[3]);
    // ...yet a quarter of the sheet counts as fitting while the free area suffices.
    EXPECT_EQ(1u, sh.s.CanFit(128, 64));
    EXPECT_EQ(nullptr, sh.s.Alloc(128, 64));
    // Smaller requests are tried without changing the tree.
    EXPECT_EQ(1u, sh.s.CanFit(32, 32));
    EXPECT_EQ(2u * 64u * 64u, sh.s.freeArea);
    EXPECT_EQ(nullptr, q[0]->first);
    EXPECT_EQ(0u, sh.s.CanFit(128, 128));
}

TEST(GrTextureSheet, RegionTexturesGiveTheirRectangleBack) {
    const u32 size[2] = {64, 64};
    HGrTextureSheet sheet = GrTextureSheetCreate(size);
    u32 rect[4];
    const u32 half[2] = {64, 32};
    HGrTexture a = GrTextureSheetCreateTexture(sheet, half, rect);
    EXPECT_EQ((Words{0, 0, 64, 32}), Rect(rect));
    HGrTexture b = GrTextureSheetCreateTexture(sheet, half, rect);
    EXPECT_EQ((Words{0, 32, 64, 64}), Rect(rect));
    EXPECT_EQ(1u, GrTextureSheetIsFull(sheet));
    EXPECT_EQ(nullptr, GrTextureSheetCreateTexture(sheet, half, rect));
    // Every region texture is the sheet's texture.
    HGrTexture whole = GrTextureSheetGetTexture(sheet);
    EXPECT_EQ(IGrTextureFromHandle(a)->data, IGrTextureFromHandle(whole)->data);
    EXPECT_EQ(IGrTextureFromHandle(b)->data, IGrTextureFromHandle(whole)->data);
    u32 dims[2], levels, flags;
    DdiTextureDescribe(IGrTextureGetId(IGrTextureFromHandle(whole)), dims, &levels, &flags);
    EXPECT_EQ((Words{64, 64, 1, 0x10172}), (Words{dims[0], dims[1], levels, flags}));
    HandleClose(a);
    EXPECT_EQ(0u, GrTextureSheetIsFull(sheet));
    EXPECT_EQ(1u, GrTextureSheetCanFit(sheet, half));
    // A sheet that goes first leaves its region textures working.
    HandleClose(sheet);
    EXPECT_EQ(64u, IGrTextureFromHandle(b)->data->width);
    HandleClose(b);
    HandleClose(whole);
}

TEST(GrTextureSheet, ImagesAreCopiedIntoTheirRegions) {
    const u32 size[2] = {32, 32};
    CIGrTextureSheet* sheet = IGrTextureSheetCreate(size, IMG_FORMAT_ARGB_4444, GR_TEXTURE_ONE_LEVEL);
    const u32 imageSize[2] = {16, 8};
    void* image = GrImageAllocate(IMG_FORMAT_ARGB_4444, imageSize, 1, nullptr);
    void* table[IMG_MAX_LEVELS];
    ImgChainLevels(image, table);
    for (u32 i = 0; i < 16 * 8; i++) ((u16*)table[0])[i] = 0xF00F;
    u32 rect[4];
    const u32 first[2] = {16, 8}, second[2] = {16, 4};
    CIGrTexture* a = IGrTextureSheetAddImage(sheet, first, table, IMG_FORMAT_ARGB_4444, imageSize, 1, rect);
    EXPECT_EQ((Words{0, 0, 16, 8}), Rect(rect));
    CIGrTexture* b = IGrTextureSheetAddImage(sheet, second, table, IMG_FORMAT_ARGB_4444, imageSize, 1, rect);
    EXPECT_EQ((Words{0, 8, 16, 12}), Rect(rect));
    auto* t = static_cast<CIGrTexture2dData*>(a->data);
    void* sheetLevels[IMG_MAX_LEVELS];
    t->LevelTable(sheetLevels);
    const u16* px = (const u16*)sheetLevels[0];
    EXPECT_EQ(0xF00F, px[7 * 32 + 15]);
    EXPECT_EQ(0xF00F, px[11 * 32 + 15]);
    EXPECT_EQ(0, px[4 * 32 + 16]);  // the rest of the sheet is cleared
    EXPECT_EQ(0, px[12 * 32 + 0]);
    GrImageFree(image);
    GrRelease(a);
    GrRelease(b);
    IGrTextureSheetRelease(sheet);
}
