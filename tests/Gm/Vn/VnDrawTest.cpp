// The vendor window's pictures by their pixels, drawn through the Direct3D 9 back end over the
// runtime stand-in: the bag selector's buttons show their group's icon in the button's state,
// and the hover overlay over the button under the pointer; the rows' pictures stay in their
// rows.
#include <gtest/gtest.h>

#include "Gm/GmDrawnFixture.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Gm/Vn/VnFixture.h"

namespace vntest {
namespace {

using gmtest::kDrawnH;
using gmtest::kDrawnW;
using gmtest::NearColour;
using sktest::PutPicture;

// The icon sheet's cells (32 units, eight to a row): a colour of their own each.
u32 SheetColour(u32 cell) { return 0xFF000000u | (30u + 10u * cell) << 16 | 0x0080FFu; }

class VnDraw : public gmtest::GmDrawn<VnFixture> {
protected:
    u32 PixelOf(HFrame f) {
        FrRect r{};
        In([&] { FrGetFrameRect(&r, f); });
        EXPECT_NEAR(32.0f, r.x1 - r.x0, 0.5f);
        return At((u32)((r.x0 + r.x1) / 2), kDrawnH - (u32)((r.y0 + r.y1) / 2));
    }
    void MoveTo(float x, float y) {
        In([&] {
            FrMouseEvent e{5, 0, x / kDrawnW, 1 - y / kDrawnH, 0, 0};
            EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof e, nullptr, nullptr};
            FrOnMouseMove(&info, &e);
        });
    }
};

// The equipped-items button checked (its row 4, state 2), the bags that are not there disabled
// (state 1) in their rows (bags 0 and 4 share the first); the pointer over a button lays the
// overlay over its icon.
TEST_F(VnDraw, TheBagButtonsShowTheirIconsInTheirStates) {
    PutPicture(116977, 256, 128, [](u32 x, u32 y) { return SheetColour((y / 32) * 8 + x / 32); });
    PutPicture(116978, 32, 32, [](u32, u32) { return 0xFF606060u; });
    HFrame select = 0;
    In([&] { select = FrCreate(0, VN_BAGS_EQUIPPED_SHOWN, 4, VnBagSelectProc, 0, nullptr); });
    Place(select, 100, 100, 6 * 34, 32);
    Drawn();
    const struct { u32 group, cell; } kButtons[6] = {{VN_GROUP_EQUIPPED, 18}, {0, 1}, {1, 5}, {2, 9}, {3, 13}, {4, 1}};
    HFrame buttons[6] = {};
    for (u32 i = 0; i < 6; i++) {
        In([&] { buttons[i] = FrGetChild(select, kButtons[i].group); });
        ASSERT_NE(0u, buttons[i]);
        const u32 got = PixelOf(buttons[i]);
        EXPECT_TRUE(NearColour(SheetColour(kButtons[i].cell) & 0xFFFFFF, got, 8))
            << "group " << kButtons[i].group << ": " << std::hex << got;
    }
    const u32 plain = PixelOf(buttons[0]);
    FrRect r{};
    In([&] { FrGetFrameRect(&r, buttons[0]); });
    MoveTo((r.x0 + r.x1) / 2, kDrawnH - (r.y0 + r.y1) / 2);
    Drawn();
    In([&] { ASSERT_NE(0u, FrIsMouseOver(buttons[0])); });
    EXPECT_NE(plain, PixelOf(buttons[0])) << "the overlay over the icon";
    EXPECT_TRUE(NearColour(SheetColour(1) & 0xFFFFFF, PixelOf(buttons[1]), 8)) << "the others as they were";
    MoveTo(900, 700);
    Drawn();
    EXPECT_EQ(plain, PixelOf(buttons[0])) << "the pointer gone, the overlay too";
    In([&] { FrDestroy(select); });
}

// The cape designer's emblems, each drawn in the cell of its number of the emblems' image list:
// the frame sheet's back (its cell 2) under the emblem (none in the tests' tables: drawn empty),
// the frame (cell 0: a white border, clear within) on the second plane.
TEST_F(VnDraw, TheCapeDesignersEmblemsAreDrawnInTheirCells) {
    const u32 back = 0xFF20C040;
    PutPicture(61201, 256, 64, [&](u32 x, u32 y) {
        const u32 cx = x % 64;
        if (x / 64 == 2) return back;
        return cx < 4 || cx >= 60 || y < 4 || y >= 60 ? 0xFFFFFFFFu : 0u;
    });
    HFrame picker = 0;
    In([&] { picker = FrCreate(0, 0, 3, VnGuildTabardEmblemProc, 0, nullptr); });
    Place(picker, 100, 100, 400, 160);
    Settle();
    Drawn();
    HFrame list = OnGame([&] { return CtlViewGetContent(FrGetChild(picker, 0)); });
    for (u32 e : {0u, 1u, 5u}) {
        HFrame entry = OnGame([&] { return FrGetChild(list, e); });
        ASSERT_NE(0u, entry);
        FrRect r{};
        In([&] { FrGetFrameRect(&r, entry); });
        const u32 y = kDrawnH - (u32)((r.y0 + r.y1) / 2);
        const u32 middle = At((u32)((r.x0 + r.x1) / 2), y), border = At((u32)r.x0 + 1, y);
        EXPECT_TRUE(NearColour(back & 0xFFFFFF, middle, 8)) << "emblem " << e << ": " << std::hex << middle;
        EXPECT_TRUE(NearColour(0xFFFFFF, border, 8)) << "emblem " << e << "'s frame: " << std::hex << border;
    }
    In([&] { FrDestroy(picker); });
}

// Rows where no form lays them out, one under another with a gap of 4 between them: each row's
// item picture fills the row's height inside the selection's border and stays inside its row,
// so that none reaches into the gap (in a list: into the row or header above); its texts and
// price stand inside the row, clear of each other.
TEST_F(VnDraw, AnEntryWithoutItsFormKeepsItsPictureAndTextsInsideItsRow) {
    const u32 picture = 0xFFC03020;
    for (u32 sheet : {108152u, 108154u}) PutPicture(sheet, 128, 128, [&](u32, u32) { return picture; });
    // The entries and their text children, given words as a page's texts would (the tests'
    // string files have none of them).
    const struct {
        FrProc proc;
        const char* page;
        std::vector<u32> texts;
    } kEntries[] = {{VnSellItemProc, "sell", {5}},
                    {VnBuyItemProc, "buy", {}},
                    {VnTradeSellItemProc, "trade sell", {5, 6, 7}},
                    {VnTradeBuyItemProc, "trade buy", {5, 6}},
                    {VnCustomizeItemProc, "customize", {}},
                    {VnCraftItemProc, "craft", {}}};
    const float x = 100, top = 100, w = 400, h = 44, step = h + 4;
    std::vector<HFrame> rows;
    In([&] {
        for (u32 i = 0; i < std::size(kEntries); i++) {
            rows.push_back(FrCreate(0, 0, 10 + i, kEntries[i].proc, 0, nullptr));
            for (u32 id : kEntries[i].texts)
                if (HFrame t = FrGetChild(rows.back(), id)) {
                    CtlTextSetText(t, u"Words");
                    FrShow(t, 1);
                }
        }
    });
    for (u32 i = 0; i < rows.size(); i++) Place(rows[i], x, top + step * (float)i, w, h);
    Settle();
    Drawn();
    for (u32 i = 0; i < rows.size(); i++) {
        SCOPED_TRACE(kEntries[i].page);
        const u32 rowTop = (u32)(top + step * (float)i);
        // The picture shows in its row, and nowhere on the gap's lines above and below it.
        bool shown = false;
        for (u32 y = rowTop; y < rowTop + (u32)h && !shown; y++)
            shown = NearColour(picture & 0xFFFFFF, At((u32)x + 16, y), 12);
        EXPECT_TRUE(shown) << "the picture in its row";
        for (u32 y : {rowTop + 3, rowTop + (u32)h - 4})
            EXPECT_TRUE(NearColour(picture & 0xFFFFFF, At((u32)x + 16, y), 12))
                << "the picture fills its row: none at " << y - rowTop << " of " << h;
        for (u32 y : {rowTop - 3, rowTop - 2, rowTop - 1, rowTop + (u32)h, rowTop + (u32)h + 1})
            for (u32 px = (u32)x; px < (u32)x + 40; px++)
                ASSERT_FALSE(NearColour(picture & 0xFFFFFF, At(px, y), 12))
                    << "the picture outside its row at " << px << ", " << y;
        // The shown children inside the row and clear of each other: the picture (0), the name
        // (3), the price (4) and what follows it (labels, counts, the crafter's formula and
        // points).
        FrRect row{};
        std::vector<std::pair<u32, FrRect>> parts;
        In([&] {
            FrGetFrameRect(&row, rows[i]);
            for (u32 id : {0u, 3u, 4u, 5u, 6u, 7u})
                if (HFrame c = FrGetChild(rows[i], id); c && FrIsShown(c)) {
                    FrRect r{};
                    FrGetFrameRect(&r, c);
                    if (r.x1 > r.x0 && r.y1 > r.y0) parts.push_back({id, r});
                }
            // Each text the row shows has a place of its own (a text left where it was created
            // stands over the picture with the size its words measure).
            for (u32 id : kEntries[i].texts) {
                FrRect r{};
                if (HFrame t = FrGetChild(rows[i], id); t && FrIsShown(t)) FrGetFrameRect(&r, t);
                else continue;
                EXPECT_TRUE(r.x1 > r.x0 && r.y1 > r.y0) << "text " << id << " has no place";
            }
        });
        for (size_t a = 0; a < parts.size(); a++) {
            const FrRect& r = parts[a].second;
            EXPECT_TRUE(r.x0 >= row.x0 && r.x1 <= row.x1 && r.y0 >= row.y0 && r.y1 <= row.y1)
                << "child " << parts[a].first;
            for (size_t b = a + 1; b < parts.size(); b++) {
                const FrRect& q = parts[b].second;
                EXPECT_FALSE(r.x0 < q.x1 && q.x0 < r.x1 && r.y0 < q.y1 && q.y0 < r.y1)
                    << "child " << parts[a].first << " over child " << parts[b].first;
            }
        }
    }
    In([&] {
        for (HFrame f : rows) FrDestroy(f);
    });
}

}  // namespace
}  // namespace vntest
