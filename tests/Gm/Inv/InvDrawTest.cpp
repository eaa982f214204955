// The inventory's pictures by their pixels, drawn through the Direct3D 9 back end over the
// runtime stand-in with the interface's controls: the equipment pane's visibility selectors
// (the face shows the part's state icon, lit while the menu is open, and each entry of the
// open menu its state's icon), and the salvage dialog (the materials' picture beside the
// result, the materials entry's picture, and the selected entry's mark and border).
#include <gtest/gtest.h>

#include <map>

#include "ChCli/ChCliInt.h"
#include "Gm/GmDrawnFixture.h"
#include "Gm/Inv/InvFixture.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/UiIcon.h"

namespace invtest {
namespace invdrawtest {
namespace {

using gmtest::kDrawnH;
using gmtest::NearColour;
using sktest::PutPicture;

// A colour per cell of a sheet: its index in the red channel, full green and blue.
u32 CellColour(u32 cell) { return 0xFF000000u | (40u + 20u * cell) << 16 | 0x00A0C0u; }
u32 Rgb(u32 argb) { return argb & 0xFFFFFFu; }

class InvDraw : public gmtest::GmDrawn<InvFixture> {
protected:
    void SetUp() override {
        gmtest::GmDrawn<InvFixture>::SetUp();
        if (IsSkipped()) return;
        In([] {
            InstallShell(NoShell(), [](GmShellCalls& c) {
                c.playSound = RecordSound;
                c.button = UiCtlBtnProc;
                c.dropMenu = UiCtlDropMenuProc;
                c.toggle = UiCtlToggleProc;
                c.highlightBorder = UiArtAddHighlightBorder;
            });
        });
    }
    // The screen point (from the top left) at the middle of a frame, and its pixel.
    std::pair<u32, u32> Middle(HFrame f) {
        FrRect r{};
        In([&] { FrGetFrameRect(&r, f); });
        EXPECT_GT(r.x1 - r.x0, 1.0f);
        return {(u32)((r.x0 + r.x1) / 2), kDrawnH - (u32)((r.y0 + r.y1) / 2)};
    }
    u32 PixelOf(HFrame f) {
        const auto [x, y] = Middle(f);
        return At(x, y);
    }
    HFrame Kid(HFrame f, u32 id) {
        HFrame c = 0;
        In([&] { c = FrGetChild(f, id); });
        return c;
    }
};

// The helm's selector: its face shows the state of the mode word, its open menu the four
// states' icons in the table's order, and a new mode word shows on the face.
TEST_F(InvDraw, TheVisibilitySelectorsShowTheirStatesIcons) {
    // The state icons: 24-unit cells, five to a row; the face's frames and the glow clear.
    PutPicture(157730, 128, 64, [](u32 x, u32 y) { return CellColour((y / 24) * 5 + x / 24); });
    PutPicture(157732, 64, 32, [](u32, u32) { return 0x00000000u; });
    PutPicture(152636, 32, 32, [](u32, u32) { return 0x00000000u; });
    In([] { ChCliGetCtx()->mode = 0; });
    HFrame pane = 0;
    In([&] { pane = FrCreate(0, 0, 7, InvEquipmentProc, 0, u"Inventory-Equipment"); });
    Place(pane, 100, 100, 260, 300);
    Drawn();
    HFrame helm = Kid(pane, 18), menu = Kid(helm, 0), face = Kid(menu, 0);
    ASSERT_NE(0u, face);
    // Mode 0: the helm is hidden (state 3), whose icon is the fourth: cells 6 plain, 7 lit.
    EXPECT_TRUE(NearColour(Rgb(CellColour(6)), PixelOf(face), 8)) << std::hex << PixelOf(face);

    In([&] {
        const FrMouseMsg press{0, 0, 5, 5, 1, 1, 0};
        FrMsgSend(FrResolve(face), FR_MSG_MOUSE_DOWN, (void*)&press, nullptr);
    });
    Drawn();
    HFrame list = Kid(menu, 1);
    ASSERT_NE(0u, list) << "the menu opens";
    EXPECT_TRUE(NearColour(Rgb(CellColour(7)), PixelOf(face), 8)) << "open: lit " << std::hex << PixelOf(face);
    // The entries in order: states 0, 2, 4 and 3, icons 0-3, plain.
    const u32 cells[4] = {0, 2, 4, 6};
    for (u32 e = 0; e < 4; e++) {
        HFrame icon = Kid(Kid(list, e), 0);
        ASSERT_NE(0u, icon) << "entry " << e;
        EXPECT_TRUE(NearColour(Rgb(CellColour(cells[e])), PixelOf(icon), 8))
            << "entry " << e << ": " << std::hex << PixelOf(icon);
    }
    In([&] {
        const FrMouseMsg press{0, 0, 5, 5, 1, 1, 0};
        FrMsgSend(FrResolve(face), FR_MSG_MOUSE_DOWN, (void*)&press, nullptr);
    });
    // The helm shown only in combat (mode bit 8: state 4, the third icon).
    In([] {
        ChCliGetCtx()->mode = 8;
        const u32 change[2] = {8, 8};
        FrPostNotice(0x1000006B, (void*)change, nullptr);
    });
    Drawn();
    EXPECT_TRUE(NearColour(Rgb(CellColour(4)), PixelOf(face), 8)) << std::hex << PixelOf(face);
    In([&] { FrDestroy(pane); });
}

// The salvage dialog's pictures: the materials' picture beside the result text, the materials
// entry's picture (its left half drawn, its right half clear), and, once the entry is
// selected, the mark behind the picture and the selection border around the entry.
TEST_F(InvDraw, TheSalvagePicturesAndTheSelectedEntrysLook) {
    const u32 dialogColour = 0xFFE0A020u, pictureColour = 0xFF30C030u, markColour = 0xFFC03090u,
              borderColour = 0xFF2060F0u;
    PutPicture(144535, 256, 64, [&](u32 x, u32) { return x < 64 ? dialogColour : 0xFF000000u; });
    PutPicture(175137, 256, 256, [&](u32 x, u32 y) {
        if (x >= 192 && y < 64) return x < 224 ? pictureColour : 0x00000000u;
        return 0xFF000000u;
    });
    for (u32 file : {157726u, 157728u})
        PutPicture(file, 256, 256,
                   [&](u32 x, u32 y) { return x >= 52 && x < 104 && y >= 192 ? markColour : 0xFF000000u; });
    PutPicture(122681, 16, 16,
               [&](u32 x, u32 y) { return x < 5 || x >= 11 || y < 5 || y >= 11 ? borderColour : 0x00000000u; });
    // A dialog whose items are not known: the materials' result shows with its picture.
    const SalvageOpenRecord unknown = {910, {0, 0, 0}, 910, 911};
    HFrame dialog = Make(0x30, 41, InvSalvageProc, &unknown);
    Place(dialog, 100, 100, 340, 260);
    // The materials entry by itself.
    HFrame entry = 0;
    In([&] { entry = FrCreate(0, 0, 3, InvSalvageChoiceProc, 0, nullptr); });
    Place(entry, 500, 100, 240, 80);
    Drawn();
    HFrame image = Kid(dialog, 6);
    ASSERT_NE(0u, image);
    EXPECT_TRUE(NearColour(Rgb(dialogColour), PixelOf(image), 8)) << std::hex << PixelOf(image);

    HFrame picture = Kid(entry, 0);
    ASSERT_NE(0u, picture);
    FrRect r{};
    In([&] { FrGetFrameRect(&r, picture); });
    EXPECT_NEAR(39.0f, r.x1 - r.x0, 0.5f);
    EXPECT_NEAR(48.0f, r.y1 - r.y0, 0.5f);
    const u32 y = kDrawnH - (u32)((r.y0 + r.y1) / 2), left = (u32)r.x0 + 8, right = (u32)r.x1 - 8;
    const u32 edge = 500 + 240 - 1, clear = Rgb(gmtest::kDrawnClear);
    EXPECT_TRUE(NearColour(Rgb(pictureColour), At(left, y), 8)) << std::hex << At(left, y);
    EXPECT_EQ(clear, At(right, y)) << "not selected: no mark " << std::hex << At(right, y);
    EXPECT_EQ(clear, At(edge, 140)) << "not selected: no border " << std::hex << At(edge, 140);
    In([&] { FrSendMsg(entry, 71, nullptr, nullptr); });
    Drawn();
    EXPECT_TRUE(NearColour(Rgb(markColour), At(right, y), 8)) << "the mark: " << std::hex << At(right, y);
    EXPECT_TRUE(NearColour(Rgb(pictureColour), At(left, y), 8)) << "the picture over it " << std::hex << At(left, y);
    EXPECT_TRUE(NearColour(Rgb(borderColour), At(edge, 140), 8)) << "the border: " << std::hex << At(edge, 140);
    In([&] { FrSendMsg(entry, 70, nullptr, nullptr); });
    Drawn();

    EXPECT_EQ(clear, At(right, y)) << "deselected " << std::hex << At(right, y);
    In([&] { FrDestroy(entry); });
}

// The icons the item pictures asked the shell for, by item.
std::map<u32, u32> g_iconsAsked;

// A salvage entry takes its item's icon anew when the icon cache rebuilt it; the entry of
// another item keeps its picture.
TEST_F(InvDraw, ASalvageEntryTakesTheRebuiltIconOfItsItem) {
    g_iconsAsked.clear();
    In([] {
        InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) {
            c.itemIcon = [](u32 source, u32 item, u32) -> HGrTexture {
                if (source == 0) g_iconsAsked[item]++;
                return nullptr;
            };
        });
    });
    HFrame entries[2] = {};
    In([&] {
        entries[0] = FrCreate(0, 0x200, 0, InvSalvageChoiceProc, 920, nullptr);
        entries[1] = FrCreate(0, 0x200, 1, InvSalvageChoiceProc, 921, nullptr);
    });
    Place(entries[0], 100, 100, 240, 80);
    Place(entries[1], 100, 200, 240, 80);
    Drawn();
    ASSERT_NE(0u, g_iconsAsked[920]);
    ASSERT_NE(0u, g_iconsAsked[921]);
    const std::map<u32, u32> before = g_iconsAsked;
    In([] { UiIconItemChanged(920); });
    Drawn();
    EXPECT_GT(g_iconsAsked[920], before.at(920)) << "the rebuilt icon is taken";
    EXPECT_EQ(before.at(921), g_iconsAsked[921]);
    In([&] {
        for (HFrame f : entries) FrDestroy(f);
    });
}

}  // namespace
}  // namespace invdrawtest
}  // namespace invtest
