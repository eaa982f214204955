// The skill icon and its neighbours by their pixels: the picture inside the atlas cell of its
// frame shape, the dimmed look, the recharge clock's dark cover, the capture flash that lights
// the icon and goes, and the selection border outside a frame.
#include "ChCli/ChCliMsg.h"
#include "Gm/Skill/GmSkDrawFixture.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace skdrawtest {
namespace {

enum : u32 {
    SK = 430,
    PICTURE = 150030,
    ATLAS = 265556,
    DEFAULT = 265559,
    RED = 0xFF0000,
    BLUE = 0x0000FF,
    WHITE = 0xFFFFFF,
    GREEN = 0x00FF00,
};

// The frame atlas: cell 0 framed in white, cell 4 in green, each 6 pixels wide around a
// transparent middle.
u32 AtlasAt(u32 x, u32 y) {
    const u32 cx = x % 56, cy = y % 56, cell = (y / 56) * 4 + x / 56;
    if (x >= 224 || y >= 224) return 0;
    const bool border = cx < 6 || cy < 6 || cx >= 50 || cy >= 50;
    if (!border) return 0;
    return cell == 4 ? 0xFF00FF00u : 0xFFFFFFFFu;
}

class GmSkDraw : public SkDrawFixture {
protected:
    void SetUp() override {
        SkDrawFixture::SetUp();
        if (!started_) return;
        PutPicture(ATLAS, 256, 256, AtlasAt);
        PutPicture(DEFAULT, 64, 64, [](u32, u32) { return 0xFF0000FFu; });
        PutPicture(PICTURE, 64, 64, [](u32, u32) { return 0xFFFF0000u; });
        PutPicture(85012, 128, 128, [](u32, u32) { return 0xFFFFFFFFu; });
        Skill(SK, [](ConstSkillRec& r) { r.iconFileId = PICTURE, r.type = 8; });
    }
    HFrame Icon(u32 style, float x, float y, u32 skill = SK) {
        HFrame icon = 0;
        In([&] {
            icon = FrCreate(0, style, 1 + (u32)x, GmCtlSkImageProc, 0, nullptr);
            FrSendMsg(icon, 87, (void*)(uintptr_t)skill, nullptr);
        });
        return Place(icon, x, y, 64, 64);
    }
    void Send(HFrame frame, u32 request, const void* in) {
        In([&] { FrSendMsg(frame, request, (void*)in, nullptr); });
    }
};

TEST_F(GmSkDraw, ThePictureSitsInsideItsShapesAtlasCell) {
    Icon(0, 10, 10);       // shape 8: cell 0, white
    Icon(0x1000, 90, 10);  // type 8 in the compact style: shape 0, cell 4, green
    Icon(0, 170, 10, 0);   // no skill: the default picture
    HFrame dim = Icon(0, 10, 100);
    Send(dim, 76, (void*)1);
    Settle();
    EXPECT_TRUE(Near(RED, At(42, 42))) << std::hex << At(42, 42);
    EXPECT_TRUE(Near(WHITE, At(12, 42))) << std::hex << At(12, 42);
    EXPECT_TRUE(Near(RED, At(122, 42))) << std::hex << At(122, 42);
    EXPECT_TRUE(Near(GREEN, At(92, 42))) << std::hex << At(92, 42);
    EXPECT_TRUE(Near(BLUE, At(202, 42))) << std::hex << At(202, 42);
    // Dimmed: the grey tint lies over the picture.
    const u32 dimmed = At(42, 132);
    EXPECT_LT((int)(dimmed >> 16 & 0xFF), 200) << std::hex << dimmed;
    EXPECT_GT((int)(dimmed >> 8 & 0xFF), 20) << std::hex << dimmed;
}

TEST_F(GmSkDraw, APictureNotYetDownloadedShowsThePlaceholder) {
    Skill(SK + 1, [](ConstSkillRec& r) { r.iconFileId = 150031; });
    HFrame icon = Icon(0, 10, 10, SK + 1);
    Frame();
    In([&] { EXPECT_NE(0u, FrGetChild(icon, 7)); });
}

TEST_F(GmSkDraw, TheRechargeClockCoversWhatIsStillRecharging) {
    HFrame icon = Icon(0, 10, 10);
    Settle();
    const u32 before[2] = {At(26, 42), At(58, 42)};
    const float half[2] = {1.0f, 2.0f};
    Send(icon, 84, half);
    Frame();
    Frame();
    const u32 left = At(26, 42), right = At(58, 42);
    // Half of the sweep has passed: one side is still under the dark cover, the other open.
    const bool leftDark = (left >> 16 & 0xFF) < (before[0] >> 16 & 0xFF) - 40;
    const bool rightDark = (right >> 16 & 0xFF) < (before[1] >> 16 & 0xFF) - 40;
    EXPECT_NE(leftDark, rightDark) << std::hex << left << " " << right;
}

TEST_F(GmSkDraw, TheCaptureFlashLightsTheIconAndGoes) {
    HFrame icon = Icon(0, 10, 10, 0);  // blue
    Settle();
    const u32 plain = At(42, 42);
    ASSERT_TRUE(Near(BLUE, plain)) << std::hex << plain;
    Send(icon, 70, nullptr);
    for (u32 i = 0; i < 10; i++) Frame(0.05f);
    const u32 lit = At(42, 42);
    EXPECT_GT((int)(lit >> 16 & 0xFF) + (int)(lit >> 8 & 0xFF), 200) << std::hex << lit;
    for (u32 i = 0; i < 60; i++) Frame(0.05f);
    In([&] { EXPECT_EQ(0u, FrGetChild(icon, 2)); });
    Frame();
    EXPECT_TRUE(Near(BLUE, At(42, 42))) << std::hex << At(42, 42);
}

TEST_F(GmSkDraw, TheSelectionBorderLiesOutsideTheFrame) {
    PutPicture(122679, 16, 16, [](u32, u32) { return 0xFFFFFF00u; });  // hover art: yellow
    HFrame border = 0;
    In([&] { border = FrCreate(0, 0, 9, GmCtlSelectionProc, 0, nullptr); });
    Place(border, 40, 40, 60, 40);
    Settle();
    const u32 before = At(39, 60);
    Send(border, 70, (void*)1);
    Settle();
    EXPECT_TRUE(Near(0xFFFF00, At(39, 60))) << std::hex << At(39, 60);
    Send(border, 70, nullptr);
    Frame();
    EXPECT_EQ(before, At(39, 60));
}

}  // namespace

namespace {

// The skill bar's eight slots by their pixels: each slot shows its skill's picture, in a row
// for a wide bar and in a column for a tall one.
TEST_F(GmSkDraw, TheBarShowsEachSlotsPictureInItsCell) {
    static const u32 kColours[8] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u,
                                    0xFFFF00FFu, 0xFF00FFFFu, 0xFFFF8000u, 0xFF8000FFu};
    u32 skills[8], copies[8] = {};
    for (u32 i = 0; i < 8; i++) {
        const u32 colour = kColours[i];
        PutPicture(150040 + i, 64, 64, [colour](u32, u32) { return colour; });
        skills[i] = SK + 10 + i;
        Skill(skills[i], [i](ConstSkillRec& r) { r.iconFileId = 150040 + i; });
    }
    HFrame bar = 0;
    In([&] {
        ChCliMsgOnSkillbar(60, 8, skills, copies, 1);
        bar = FrCreate(0, 0xC000, 101, GmSkBarProc, 0, nullptr);
        FrSendMsg(bar, 71, (void*)(uintptr_t)60, nullptr);
    });
    for (const bool wide : {true, false}) {
        Place(bar, 100, 100, wide ? 400 : 50, wide ? 50 : 400);
        Settle();
        for (u32 i = 0; i < 8; i++) {
            const u32 x = 125 + (wide ? 50 * i : 0), y = 125 + (wide ? 0 : 50 * i);
            EXPECT_TRUE(Near(kColours[i] & 0xFFFFFF, At(x, y), 12))
                << (wide ? "row" : "column") << " slot " << i << ": " << std::hex << At(x, y);
        }
    }
    In([&] { FrDestroy(bar); });
}

}  // namespace

namespace {

// A skill list's selectors by their pixels: the grouping selector's button shows the current
// grouping's icon from the value icons, in its pressed look while its menu is open.
TEST_F(GmSkDraw, TheGroupingSelectorShowsItsValuesIcon) {
    // The background's three cells grey; the value icons: cell 18 red, 19 blue, any other
    // green (24-unit cells, ten to a row).
    PutPicture(293022, 64, 64, [](u32, u32) { return 0xFF808080u; });
    PutPicture(277156, 256, 128, [](u32 x, u32 y) {
        const u32 cell = (y / 24) * 10 + x / 24;
        return cell == 18 ? 0xFFFF0000u : cell == 19 ? 0xFF0000FFu : 0xFF00FF00u;
    });
    PutPicture(152636, 32, 32, [](u32, u32) { return 0x00000000u; });
    HFrame list = 0;
    In([&] {
        GmCtlSkListPrefSetGrouping(0);
        list = FrCreate(0, 0x1000, 12, GmCtlSkListProc, 0, nullptr);
    });
    Place(list, 100, 100, 300, 300);
    Settle();
    HFrame face = 0;
    FrRect r{};
    In([&] {
        FrSendMsg(FrGetChild(FrGetChild(list, 2), 0), 73, nullptr, &face);
        FrGetFrameRect(&r, face);
    });
    ASSERT_NE(0u, face);
    EXPECT_NEAR(23.0f, r.x1 - r.x0, 0.5f);
    const u32 x = (u32)((r.x0 + r.x1) / 2), y = kH - (u32)((r.y0 + r.y1) / 2);
    EXPECT_TRUE(Near(0xFF0000, At(x, y), 12)) << "grouping 0: icon 5, its first cell: " << std::hex << At(x, y);
    Send(face, 72, (void*)1);
    Settle();
    EXPECT_TRUE(Near(0x0000FF, At(x, y), 12)) << "pressed: the pair's second cell: " << std::hex << At(x, y);
    In([&] { FrDestroy(list); });
}

}  // namespace

namespace {

// The deck builder's view toggle by its pixels: its picture's cell (plain, then checked) drawn
// 5 units above its bottom edge, reaching above the 12 units of the frame.
TEST_F(GmSkDraw, TheViewToggleDrawsItsCellForItsState) {
    static const u32 kCells[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFF00u};
    PutPicture(277152, 64, 64, [](u32, u32 y) { return kCells[y / 16]; });
    HFrame toggle = 0;
    In([&] { toggle = FrCreate(0, 0x18000, 13, GmDeckBuilderToggleProc, 0, nullptr); });
    Place(toggle, 100, 400, 64, 12);
    Settle();
    // Rows 391-406 from the top hold the cell; row 395 lies above the frame.
    EXPECT_TRUE(Near(0xFF0000, At(132, 395), 12)) << std::hex << At(132, 395);
    EXPECT_TRUE(Near(0xFF0000, At(132, 405), 12)) << std::hex << At(132, 405);
    EXPECT_EQ(kClear & 0xFFFFFF, At(132, 409)) << "nothing in the frame's lowest 5 units";
    Send(toggle, 71, (void*)1);
    Settle();
    EXPECT_TRUE(Near(0x0000FF, At(132, 395), 12)) << "checked: " << std::hex << At(132, 395);
    In([&] { FrDestroy(toggle); });
}

}  // namespace

namespace {

// The place dialog's slot icon by its pixels: under the mouse its picture reaches a tenth of its
// size beyond each side (5 units for a 50-unit icon), and shrinks back when the mouse leaves.
TEST_F(GmSkDraw, TheSlotIconGrowsATenthOnEachSideUnderTheMouse) {
    HFrame icon = 0;
    In([&] {
        icon = FrCreate(0, 0, 21, GmSkTomeSlotIconProc, 0, nullptr);
        FrSendMsg(icon, 87, (void*)(uintptr_t)SK, nullptr);
    });
    Place(icon, 100, 100, 50, 50);
    auto moveTo = [&](float x, float y) {
        In([&] {
            FrMouseEvent e{5, 0, x / kW, 1 - y / kH, 0, 0};
            EvtDispatchInfo info{EVT_ORIGIN_LIVE, EVT_MOUSE_MOVE, sizeof e, nullptr, nullptr};
            FrOnMouseMove(&info, &e);
        });
    };
    moveTo(600, 600);
    Settle();
    const u32 clear = kClear & 0xFFFFFF;
    // Resting: the white frame of the atlas cell is the icon's edge, nothing outside.
    EXPECT_TRUE(Near(WHITE, At(101, 125))) << std::hex << At(101, 125);
    for (auto [x, y] : {std::pair{97u, 125u}, {152u, 125u}, {125u, 97u}, {125u, 152u}})
        EXPECT_EQ(clear, At(x, y)) << x << "," << y << " " << std::hex << At(x, y);
    moveTo(125, 125);
    Frame();
    Frame();
    In([&] { EXPECT_NE(0u, FrIsMouseOver(icon)); });
    for (auto [x, y] : {std::pair{97u, 125u}, {152u, 125u}, {125u, 97u}, {125u, 152u}})
        EXPECT_TRUE(Near(WHITE, At(x, y))) << x << "," << y << " " << std::hex << At(x, y);
    EXPECT_EQ(clear, At(93, 125)) << "no further than 5 units: " << std::hex << At(93, 125);
    EXPECT_EQ(clear, At(156, 125)) << std::hex << At(156, 125);
    EXPECT_TRUE(Near(RED, At(125, 125))) << std::hex << At(125, 125);
    moveTo(600, 600);
    Frame();
    Frame();
    In([&] { EXPECT_EQ(0u, FrIsMouseOver(icon)); });
    EXPECT_EQ(clear, At(97, 125)) << std::hex << At(97, 125);
    In([&] { FrDestroy(icon); });
}

}  // namespace

namespace {

// A skill list whose rows outgrow it shows the game's scroll bar along its right edge, its
// handle at the top while the list shows its first rows; a list that fits shows none.
TEST_F(GmSkDraw, RowsOutgrowingTheListShowTheScrollBar) {
    PutPicture(134725, 16, 16, [](u32, u32) { return 0xFFFF0000u; });  // the bar's track: red
    PutPicture(134727, 16, 16, [](u32, u32) { return 0xFF0000FFu; });  // its handle: blue
    for (u32 i = 1; i <= 12; i++) Skill(SK + i, [i](ConstSkillRec& r) { r.nameId = 7000 + i, r.attribute = 1; });
    auto list = [&](u32 rows, float x) {
        HFrame l = 0;
        In([&] {
            GmCtlSkListPrefSetGrouping(0);
            GmCtlSkListPrefSetView(2);
            l = FrCreate(0, 0x1000, 30 + (u32)x, GmCtlSkListProc, 0, nullptr);
            for (u32 i = 1; i <= rows; i++) {
                GmCtlSkListEntryData d{SK + i, 0};
                FrSendMsg(l, 71, &d, nullptr);
            }
        });
        return Place(l, x, 100, 300, 200);
    };
    HFrame tall = list(12, 100), short_ = list(3, 500);
    Settle();
    // The bar lies along the right edge inside the panel's border (x 368-384), below the
    // selectors' row; its arrows take its ends.
    EXPECT_TRUE(Near(BLUE, At(376, 170), 12)) << "the handle at the top: " << std::hex << At(376, 170);
    EXPECT_TRUE(Near(RED, At(376, 260), 12)) << "the track below it: " << std::hex << At(376, 260);
    for (u32 y : {170u, 260u}) {
        const u32 c = At(776, y);
        EXPECT_FALSE(Near(BLUE, c, 40) || Near(RED, c, 40)) << "no bar on a list that fits: " << std::hex << c;
    }
    In([&] {
        FrDestroy(tall);
        FrDestroy(short_);
        GmCtlSkListPrefSetView(0);
    });
}

}  // namespace
}  // namespace skdrawtest
