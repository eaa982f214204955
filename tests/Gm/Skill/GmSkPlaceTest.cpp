// The skill place dialog as the game server sees it: Equip answers the chosen slot, every
// other way of closing declines with -1, choosing a slot twice changes nothing, and an offer
// beyond the skill table is declined at once.
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/Skill/GmSkFixture.h"
#include "Ui/Ui.h"

using namespace sktest;

// Its program compiles this file with others: its names stay in a namespace of its own.
namespace skplacetest {
namespace {

enum : u32 { SK = 400 };

class GmSkPlace : public SkFixture {
protected:
    void SetUp() override {
        SkFixture::SetUp();
        Start(0);
        In([] { gmtest::RegisterDisplayWindows(); });
        Skill(SK, [](ConstSkillRec& r) { r.nameId = 7000; });
        Bar({SK, 0, 0, 0, 0, 0, 0, 0});
        Orders();
    }
    HFrame Open(u32 skill, u32 owned = 1) {
        GmSkPlaceOffer offer{kOwn, skill, owned};
        HFrame d = 0;
        In([&] { d = FrCreate(0, 0x20, 62, GmSkPlaceProc, (uintptr_t)&offer, u"DlgSkillPlace"); });
        return d;
    }
    void Notify(HFrame d, u32 child, u32 code) {
        // The slots report a press (5) and the buttons a click (6) to the dialog.
        In([&] { FrMsgNotify(FrGetFrameRecord(FrGetChild(d, child)), code, nullptr, nullptr); });
    }
    i32 Chosen(HFrame d) {
        i32 slot = -9;
        In([&] { FrSendMsg(d, GM_SK_PLACE_QUERY_SLOT, nullptr, &slot); });
        return slot;
    }
    bool Alive(HFrame d) {
        bool alive = false;
        In([&] { alive = FrIsValid(d); });
        return alive;
    }
    // The place replies the server received since the last look.
    std::vector<std::string> Replies() {
        std::vector<std::string> out;
        for (auto& m : Orders())
            if (m.first == 0x42) out.push_back(m.second);
        return out;
    }
};

TEST_F(GmSkPlace, EquipAnswersTheChosenSlotOnly) {
    HFrame d = Open(SK);
    bool enabled = true;
    In([&] { enabled = FrIsEnabled(FrGetChild(d, 5)); });
    EXPECT_FALSE(enabled) << "Equip waits for a slot";
    Notify(d, 9 + 2, 5);
    EXPECT_EQ(2, Chosen(d));
    Notify(d, 9 + 2, 5);
    EXPECT_EQ(2, Chosen(d)) << "the same slot twice";
    Notify(d, 9 + 5, 5);
    EXPECT_EQ(5, Chosen(d));
    In([&] { enabled = FrIsEnabled(FrGetChild(d, 5)); });
    EXPECT_TRUE(enabled);
    Notify(d, 5, 6);
    EXPECT_FALSE(Alive(d));
    EXPECT_EQ((std::vector<std::string>{Le32(5)}), Replies());
}

TEST_F(GmSkPlace, ASlotsTipShowsItsSkill) {
    HFrame d = Open(SK);
    // Slot 0 holds the skill and has its tooltip; the empty slot 1 has none.
    In([&] {
        EXPECT_TRUE(FrHasTip(FrGetChild(d, 9)));
        EXPECT_FALSE(FrHasTip(FrGetChild(d, 10)));
    });
    // The chosen slot shows the offered skill just above it.
    Notify(d, 9 + 3, 5);
    In([&] { EXPECT_TRUE(FrIsShown(FrGetChild(d, 8))); });
    Notify(d, 5, 6);
    EXPECT_EQ((std::vector<std::string>{Le32(3)}), Replies());
}

TEST_F(GmSkPlace, EveryOtherCloseDeclines) {
    HFrame d = Open(SK, 0);
    Notify(d, 9 + 1, 5);
    Notify(d, 6, 6);  // Cancel
    EXPECT_FALSE(Alive(d));
    HFrame e = Open(SK);
    In([&] { FrDestroyRequest(e); });  // the window frame's close
    EXPECT_EQ((std::vector<std::string>{Le32(0xFFFFFFFF), Le32(0xFFFFFFFF)}), Replies());
    // Destroyed without a close (a second offer replaces the dialog, the view goes): the
    // server already holds the next offer, which a decline would hit; nothing is sent.
    HFrame f = Open(SK);
    In([&] { FrDestroy(f); });
    EXPECT_TRUE(Replies().empty());
}

TEST_F(GmSkPlace, AnOfferBeyondTheSkillTableIsDeclined) {
    HFrame d = Open(3500);
    u32 shown = 1, children = 1;
    In([&] { shown = FrIsShown(d), children = FrGetChild(d, 5) != 0; });
    EXPECT_EQ(0u, shown);
    EXPECT_EQ(0u, children);
    In([&] { FrDestroyRequest(d); });
    EXPECT_FALSE(Alive(d));
    EXPECT_EQ((std::vector<std::string>{Le32(0xFFFFFFFF)}), Replies()) << "declined once";
}

// A bar slot holding a skill the table does not know (the server's bar record keeps it) shows
// as an empty slot; the dialog still answers.
TEST_F(GmSkPlace, ABarSkillBeyondTheTableShowsAnEmptySlot) {
    Bar({SK, 3500, 0, 0, 0, 0, 0, 0});
    TestLogCapture log;
    HFrame d = Open(SK);
    ASSERT_TRUE(Alive(d));
    In([&] { EXPECT_FALSE(FrHasTip(FrGetChild(d, 10))); });
    EXPECT_TRUE(log.Contains("unknown skill 3500"));
    Notify(d, 9 + 1, 5);
    Notify(d, 5, 6);
    EXPECT_EQ((std::vector<std::string>{Le32(1)}), Replies());
}

}  // namespace

namespace {

// The dialog lays itself out (no form places its parts): the slots in a row, the chosen slot's
// preview 2 units above it at the slot's size, Equip and Cancel at the bottom right with Cancel
// rightmost, and no other part over either button.
TEST_F(GmSkPlace, TheDialogPlacesThePreviewAboveTheChosenSlotAndTheButtonsBelow) {
    FrSize screen{};
    In([&] {
        FrGetScreenExtent(&screen);
        FrSetScreenSize(1024, 768);
    });
    HFrame d = Open(SK);
    In([&] {
        FrSetRectAnchored(d, FrPoint{100, 100}, FrSize{380, 366});
        FrLayoutPass();
    });
    Notify(d, 9 + 3, 5);
    In([&] {
        FrLayoutPass();
        FrRect dialog{}, slot{}, next{}, preview{}, equip{}, cancel{};
        FrGetFrameRect(&dialog, d);
        FrGetFrameRect(&slot, FrGetChild(d, 12));
        FrGetFrameRect(&next, FrGetChild(d, 13));
        FrGetFrameRect(&preview, FrGetChild(d, 8));
        FrGetFrameRect(&equip, FrGetChild(d, 5));
        FrGetFrameRect(&cancel, FrGetChild(d, 6));
        EXPECT_FLOAT_EQ(slot.y0, next.y0);
        EXPECT_GT(next.x0, slot.x1 - 0.5f);
        EXPECT_FLOAT_EQ(slot.x0, preview.x0);
        EXPECT_FLOAT_EQ(slot.x1, preview.x1);
        EXPECT_FLOAT_EQ(slot.y1 + 2, preview.y0);
        EXPECT_FLOAT_EQ(slot.y1 - slot.y0, preview.y1 - preview.y0);
        EXPECT_LE(equip.x1, cancel.x0);
        EXPECT_GT(cancel.x1, dialog.x1 - 16);
        EXPECT_LT(cancel.y0, dialog.y0 + 16);
        for (u32 c = 0; c < 17; c++) {
            if (c == 5 || c == 6) continue;
            HFrame f = FrGetChild(d, c);
            if (!f || !FrIsShown(f)) continue;
            FrRect r{};
            FrGetFrameRect(&r, f);
            for (const FrRect& b : {equip, cancel})
                EXPECT_FALSE(r.x0 < b.x1 && b.x0 < r.x1 && r.y0 < b.y1 && b.y0 < r.y1) << "child " << c;
        }
        FrDestroy(d);
        FrSetScreenSize((u32)screen.w, (u32)screen.h);
    });
}

}  // namespace
}  // namespace skplacetest
