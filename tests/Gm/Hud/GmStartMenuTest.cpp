// The start menu: which entries its rules hide or grey, the list in the menu's order with the
// grey entries that cannot be chosen, where the list opens, a press dragged onto an entry,
// and entries and shortcuts dragged out and back.
#include <gtest/gtest.h>

#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/Hud/GmSocialFixture.h"
#include "MsCli/MsCliInt.h"

using namespace soctest;

namespace {

struct Note {
    u32 child, code, item;
    float x, y;
};
std::vector<Note> g_notes;

u32 ParentProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        Note note{n->childId, n->code, 17, 0, 0};
        if (n->in && (n->code == 9 || n->code == 10)) note.item = *(const u32*)n->in;
        if (n->in && n->code == 9 && n->childId == 110) memcpy(&note.x, (const u32*)n->in + 1, 8);
        if (n->in && n->code == 11) memcpy(&note.x, n->in, 8);
        g_notes.push_back(note);
    }
    if (r->frame && r->message == 40 && in) {
        const FrDragMsg* d = (const FrDragMsg*)in;
        if (d->accepted) *(i32*)d->accepted = d->value == 9 ? 9 : d->value == 10 ? 10 : 0;
        return 1;
    }
    return FrDefProc(r, in, out);
}

class GmStartMenu : public Social {
protected:
    void SetUp() override {
        Social::SetUp();
        g_notes.clear();
    }
    // The instance: map type, flags and group, instance type and the observing flag.
    void Place(u32 type, u32 mapFlags, u32 group, u32 instance, bool observing) {
        Map(300, type, mapFlags, group);
        In([&] {
            MsCliGetCtx()->mapId = 300;
            MsCliGetCtx()->instanceType = instance;
            if (observing) MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_OBSERVING;
            else MsCliGetCtx()->instanceFlags &= ~(u32)MSCLI_INSTANCE_FLAG_OBSERVING;
        });
    }
    std::string States() {
        std::string out;
        In([&] {
            for (u32 i = 0; i < 17; i++)
                out += !GmStartMenuIsItemVisible(i) ? '-' : GmStartMenuIsItemAllowed(i) ? 'o' : 'g';
        });
        return out;
    }
    // The start button in a parent that takes the menu's drags, at a place of the parent.
    void Button(float x, float y) {
        parent_ = Make(1, ParentProc, 0, nullptr, FrSize{1000, 800});
        In([&] {
            FrSetRectAnchored(parent_, FrPoint{0, 0}, FrSize{1000, 800});
            button_ = FrCreate(parent_, 32, 110, GmStartMenuButtonProc, 0, u"StartMenuBar");
            FrSetRectAnchored(button_, FrPoint{x, y}, FrSize{84, 21});
            FrLayoutPass();
        });
        ASSERT_NE(0u, button_);
    }
    HFrame List() { return ChildOf(button_, 0); }
    void Mouse(HFrame f, u32 message, float x, float y, u32 held = 0) {
        In([&] {
            FrMouseMsg m{0, 0, x, y, 1, held, 0};
            FrMsgSend(FrResolve(f), message, &m, nullptr);
        });
    }
    // The list's rows and separators (100 upward) in order.
    std::vector<u32> Order() {
        std::vector<u32> out;
        HFrame list = List();
        In([&] {
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                out.push_back(FrGetChildId(f) >= 100 ? 100 : FrGetChildId(f));
        });
        return out;
    }
    FrRect Rect(HFrame f) {
        FrRect r{};
        In([&] { FrGetFrameRect(&r, f); });
        return r;
    }
    // Where a frame stands in its parent (its frame rectangle's corner).
    FrPoint Pos(HFrame f) {
        FrPoint p{};
        In([&] { FrGetGeometry(f, &p, nullptr, nullptr, nullptr); });
        return p;
    }
    u32 Count(u32 code) {
        u32 n = 0;
        for (const Note& note : g_notes) n += note.code == code;
        return n;
    }
    HFrame parent_ = 0, button_ = 0;
};

TEST_F(GmStartMenu, TheRulesHideAndGreyEntries) {
    Begin();
    struct Case {
        u32 type, mapFlags, group, instance;
        bool observing;
        const char* states;  // entries 0-16: '-' hidden, 'g' grey, 'o' allowed
    };
    const Case cases[] = {
        {2, 0, 0, 0, false, "ooooooooooo-o-oog"},        // an outpost: 14 shown, 13 hidden
        {2, 0, 0, 1, false, "oooooooooog-oo-og"},        // explorable: 13 shown, 14 hidden
        {2, 0, 0, 0, true, "gggoooogoo-oo-ogg"},         // observing: 10 hidden, 11 shown
        {2, 0x80000, 0, 0, false, "ooooooooooo-o-gog"},  // 14 grey
        {4, 0, 0, 0, false, "ooooooooogo-o-oog"},        // map type 4: 9 grey
        {2, 0, 5, 1, false, "ggooooogoog-oo-og"},        // explorable group 5: 0, 1, 7 grey
    };
    for (const Case& c : cases) {
        Place(c.type, c.mapFlags, c.group, c.instance, c.observing);
        EXPECT_EQ(c.states, States()) << c.states;
    }
    In([] { EXPECT_EQ("78943", Describe(GmStartMenuGetItemText(2))); });
    u32 occurrence = 0;
    EXPECT_EQ(13u, GmStartMenuFindItemByCommand(191, &occurrence));
    EXPECT_EQ(14u, GmStartMenuFindItemByCommand(191, &occurrence));
    EXPECT_EQ(17u, GmStartMenuFindItemByCommand(191, &occurrence));
}

TEST_F(GmStartMenu, TheListFollowsTheMenusOrderAndAGreyChoiceLeavesItOpen) {
    Begin();
    Place(2, 0, 0, 0, true);  // observing: 0, 1, 2, 7 and 15 grey
    Button(20, 700);
    In([&] { GmStartMenuToggle(button_); });
    ASSERT_NE(0u, List());
    EXPECT_EQ((std::vector<u32>{3, 12, 6, 100, 16, 14, 5, 4, 100, 11, 9, 8, 100, 15, 2, 0, 7, 1}), Order());
    // Grey rows name their entry in grey.
    const u8 grey[4] = {160, 160, 160, 255}, bright[4] = {184, 234, 255, 255};
    u32 colour = 0;
    const HFrame list = List();
    In([&] { FrSendMsg(FrGetChild(FrGetChild(list, 15), 2), 71, nullptr, &colour); });
    EXPECT_EQ(GmSocialColourWord(grey), colour);
    In([&] { FrSendMsg(FrGetChild(FrGetChild(list, 4), 2), 71, nullptr, &colour); });
    EXPECT_EQ(GmSocialColourWord(bright), colour);
    // Choosing a grey row does nothing; an allowed one is reported and closes the list.
    In([&] { FrNotifyParent(FrGetChild(list, 15), 7, nullptr, nullptr); });
    EXPECT_EQ(0u, Count(10));
    ASSERT_NE(0u, List());
    In([&] { FrNotifyParent(FrGetChild(list, 4), 7, nullptr, nullptr); });
    ASSERT_EQ(1u, Count(10));
    EXPECT_EQ(4u, g_notes.back().item);
    EXPECT_EQ(0u, List());
}

TEST_F(GmStartMenu, AButtonInTheLowerRightOpensUpwardsRightAligned) {
    Begin();
    Place(2, 0, 0, 0, false);
    Button(900, 20);
    In([&] { GmStartMenuToggle(button_); });
    Layout();
    const FrRect list = Rect(List());
    const FrPoint at = Pos(List());
    EXPECT_FLOAT_EQ(21 - 15, at.y);                   // above the button, overlapping it by 15
    EXPECT_FLOAT_EQ(84 - (list.x1 - list.x0), at.x);  // right edges aligned
    EXPECT_GE(list.x1 - list.x0, 180.0f);
    FrRect insets{};
    const HFrame up = List();
    In([&] { FrGetInsets(&insets, up); });
    EXPECT_FLOAT_EQ(10, insets.x0);  // left and right exchanged
    // Upper left: downwards and left-aligned.
    In([&] { FrDestroy(parent_); });
    made_.clear();
    Button(20, 700);
    In([&] { GmStartMenuToggle(button_); });
    Layout();
    const FrRect down = Rect(List());
    const FrPoint from = Pos(List());
    EXPECT_FLOAT_EQ(15 - (down.y1 - down.y0), from.y);
    EXPECT_FLOAT_EQ(0, from.x);
}

TEST_F(GmStartMenu, APressDraggedThreeUnitsChoosesNothingAndOntoAnEntryChoosesIt) {
    Begin();
    Place(2, 0, 0, 0, false);
    Button(20, 700);
    Mouse(button_, FR_MSG_MOUSE_DOWN, 10, 10);
    ASSERT_NE(0u, List());
    Mouse(button_, FR_MSG_MOUSE_MOVE, 13, 10, 1);
    Mouse(button_, FR_MSG_MOUSE_UP, 13, 10);
    EXPECT_EQ(0u, Count(10));
    ASSERT_NE(0u, List());
    // Press again (it closes), press once more, and drag onto the row of entry 4.
    Mouse(button_, FR_MSG_MOUSE_DOWN, 10, 10);
    EXPECT_EQ(0u, List());
    Mouse(button_, FR_MSG_MOUSE_DOWN, 10, 10);
    Layout();
    HFrame row = ChildOf(List(), 4);
    FrPoint onRow{};
    In([&] { FrMapPoint(&onRow, row, FrPoint{40, 12}, button_); });
    Mouse(button_, FR_MSG_MOUSE_MOVE, onRow.x, onRow.y, 1);
    u32 hovered = 99;
    const HFrame list = List();
    In([&] { FrSendMsg(list, 72, nullptr, &hovered); });
    EXPECT_EQ(4u, hovered);
    Mouse(button_, FR_MSG_MOUSE_UP, onRow.x, onRow.y);
    ASSERT_EQ(1u, Count(10));
    EXPECT_EQ(4u, g_notes.back().item);
}

TEST_F(GmStartMenu, ARowDroppedOnTheViewIsReportedAtTheImagesCorner) {
    Begin();
    Place(2, 0, 0, 0, false);
    Button(20, 700);
    In([&] { GmStartMenuToggle(button_); });
    Layout();
    HFrame row = ChildOf(List(), 5);
    FrPoint want{};
    In([&] { FrMapPoint(&want, row, FrPoint{50 - 12, 40 + 12}, parent_); });
    Mouse(row, FR_MSG_MOUSE_DOWN, 5, 5);
    // The drag ends where the parent took it (answer 9).
    In([&] {
        FrDragMsg d{50, 40, 9, nullptr, 9, 0, 0};
        FrMsgSend(FrResolve(row), 37, &d, nullptr);
    });
    ASSERT_EQ(1u, Count(9));
    const Note n = g_notes.back();
    EXPECT_EQ(110u, n.child);
    EXPECT_EQ(5u, n.item);
    EXPECT_FLOAT_EQ(want.x, n.x);
    EXPECT_FLOAT_EQ(want.y, n.y);
    EXPECT_EQ(0u, List());
}

TEST_F(GmStartMenu, AShortcutStartsItsDragAtEightUnitsAndReportsWhereItWent) {
    Begin();
    Place(2, 0, 0, 0, false);
    parent_ = Make(1, ParentProc, 0, nullptr, FrSize{1000, 800});
    HFrame icon = 0;
    In([&] {
        icon = GmStartMenuCreateIcon(4, parent_, 114 + 4);
        FrSetRectAnchored(icon, FrPoint{300, 300}, FrSize{24, 24});
        FrLayoutPass();
    });
    ASSERT_NE(0u, icon);
    EXPECT_TRUE(OnGame([&] { return FrHasTip(icon) != 0; }));
    // The icon shows its pressed cell (group 8: cells 32-35) until the drag begins.
    auto cell = [&] {
        u32 c = 0;
        In([&] { FrSendMsg(icon, 83, nullptr, &c); });
        return c;
    };
    Mouse(icon, FR_MSG_MOUSE_DOWN, 5, 5);
    EXPECT_EQ(34u, cell());
    Mouse(icon, FR_MSG_MOUSE_MOVE, 12, 5, 1);  // 7 units
    EXPECT_EQ(34u, cell());
    Mouse(icon, FR_MSG_MOUSE_MOVE, 13, 5, 1);  // 8 units
    EXPECT_EQ(0u, cell() & 2);
    In([] { FrDragCancel(); });
    g_notes.clear();
    for (u32 answer : {10u, 9u, 0u}) {
        In([&] {
            FrDragMsg d{30, 20, 10, nullptr, answer, 0, 0};
            FrMsgSend(FrResolve(icon), 37, &d, nullptr);
        });
    }
    ASSERT_EQ(2u, g_notes.size());
    EXPECT_EQ(11u, g_notes[0].code);
    FrPoint want{};
    In([&] { FrMapPoint(&want, icon, FrPoint{30 - 12, 20 + 12}, parent_); });
    EXPECT_FLOAT_EQ(want.x, g_notes[0].x);
    EXPECT_EQ(9u, g_notes[1].code);
    // Row icons have no tooltip.
    In([&] { GmStartMenuToggle(FrCreate(parent_, 32, 110, GmStartMenuButtonProc, 0, nullptr)); });
    HFrame rowIcon = OnGame([&] { return FrGetChild(FrGetChild(FrGetChild(FrGetChild(parent_, 110), 0), 4), 0); });
    ASSERT_NE(0u, rowIcon);
    EXPECT_FALSE(OnGame([&] { return FrHasTip(rowIcon) != 0; }));
}

}  // namespace

namespace {

struct Caption {
    float rect[4];
    u32 colour, layer;
};
std::vector<Caption> g_captions;

void CaptionWidth30(float size[2], HFrame, const wchar*, u32, const float*, u32, i32, u32, FrTextOut*) {
    size[0] = 30, size[1] = 14;
}
void RecordCaption(HFrame, const wchar*, u32, const float rect[4], u32, i32, u32, u32 colour, FrTextOut*,
                   Array<HGrModel>*, u32 layer) {
    g_captions.push_back({{rect[0], rect[1], rect[2], rect[3]}, colour, layer});
}

}  // namespace

// The caption is light grey on layer 6, 9 units clear of the end away from the screen's edge
// and min(84 - 9 - 30, 22) = 22 clear of the other; a button in the right half mirrors it.
TEST_F(GmStartMenu, TheCaptionKeepsClearOfTheButtonsEnds) {
    Begin();
    Place(2, 0, 0, 0, false);
    CtlDrawCalls c = CtlDraw();
    c.measureText = CaptionWidth30;
    c.addText = RecordCaption;
    const CtlDrawCalls before = CtlSetDrawCalls(c);
    const auto caption = [&](float x) {
        Button(x, 700);
        Layout();
        g_captions.clear();
        In([&] {
            FrTextRecord rec{u"Menu", 0xFFFFFFFFu, {0, 0, 84, 21}, 5, 0, 0, nullptr, nullptr};
            FrSendMsg(button_, 79, &rec, nullptr);
            FrDestroy(parent_);
        });
        made_.clear();
        return g_captions;
    };
    const std::vector<Caption> left = caption(20), right = caption(900);
    CtlSetDrawCalls(before);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(0xFFF0F0F0u, left[0].colour);
    EXPECT_EQ(6u, left[0].layer);
    EXPECT_EQ((std::vector<float>{22, 0, 75, 21}),
              (std::vector<float>{left[0].rect[0], left[0].rect[1], left[0].rect[2], left[0].rect[3]}));
    ASSERT_EQ(1u, right.size());
    EXPECT_EQ((std::vector<float>{9, 0, 62, 21}),
              (std::vector<float>{right[0].rect[0], right[0].rect[1], right[0].rect[2], right[0].rect[3]}));
}
