// The page that asks for a roleplaying or a PvP character: which card is darkened (by its
// pixels), which is current, what Next reports, the restriction notes, and the keys that skip
// a darkened card.
#include <vector>

#include "MsCli/MsCliInt.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiPregame.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

const u32 kRoleplayPicture = 164471, kPvpPicture = 164473;

struct Told {
    u32 code, index;
};
std::vector<Told> g_told;

u32 OwnerProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code == 6) g_told.push_back({6, 0});
        else if (n->code == 7) g_told.push_back({7, n->in ? *(const u32*)n->in : 0xDEADu});
    }
    return FrDefProc(r, in, out);
}

class UiPvpChoiceTest : public UiFixture {
protected:
    HFrame owner_ = 0, page_ = 0;

    void SetUp() override {
        UiFixture::SetUp();
        g_told.clear();
        g_extraForms =
            u"[CharCreate-PvpPvm]\nDefSize=1024,768\nTitle=312,20,400,40,LT\nBack=20,708,120,40,LB\n"
            u"Next=884,708,120,40,RB\nTxtPvmRestrict=100,600,300,40,LB\nTxtPvpRestrict=624,600,300,40,RB\n";
        // The pictures: orange for roleplaying, blue for PvP.
        // The root frame clears the screen each frame; the page stands over the pre-game screen.
        ASSERT_EQ(1u, StartUi(true, [] {
                      PutBmp(kRoleplayPicture, 64, 64, 0xF08020);
                      PutBmp(kPvpPicture, 64, 64, 0x2080F0);
                  }));
    }
    // The page over the whole screen for an account with these campaign masks; the cards'
    // entry is over when this returns.
    void Make(u32 roleplay, u32 pvp) {
        In([&] {
            if (owner_) FrDestroy(owner_);
            MsCliCtx* c = MsCliGetCtx();
            c->masks[MSCLI_MASK_ACCOUNT] = roleplay;
            c->masks[MSCLI_MASK_EXTRA] = 0;
            c->masks[MSCLI_MASK_PVP] = pvp;
            owner_ = FrCreate(Root(), 0, 60, OwnerProc, 0, nullptr);
            FrSetRectAnchored(owner_, FrPoint{0, 0}, FrSize{1024, 768});
            page_ = FrCreate(owner_, 0x80, 2, UiPvpChoiceProc, 0, nullptr);
            FrSetRectAnchored(page_, FrPoint{0, 0}, FrSize{1024, 768});
        });
        Frames(30, 50);
        g_told.clear();
    }
    i32 Current() {
        UiCardSelectState s{};
        In([&] { UiCardSelectGetState(FrGetChild(page_, 2), &s); });
        return s.current;
    }
    // Pixels of a strong orange and of a strong blue.
    void Colours(u32* orange, u32* blue) {
        *orange = *blue = 0;
        for (u32 p : g_pixels) {
            i32 r = p >> 16 & 0xFF, g = p >> 8 & 0xFF, b = p & 0xFF;
            *orange += r > g + 60 && r > b + 100;
            *blue += b > r + 100 && b > g + 60;
        }
    }
    void Point(u32 card, u32 pointed) {
        In([&] {
            UiCardSelectNotice n{pointed, card};
            FrNotifyParent(FrGetChild(page_, 2), 6, &n, nullptr);
        });
    }
    HFrame Note(u32 id) {
        HFrame f = 0;
        In([&] { f = FrGetChild(page_, id); });
        return f;
    }
};

// Each kind without a campaign is darkened (its colour is gone from the screen) and cannot
// be current; Next reports the current card, -1 when neither may be chosen.
TEST_F(UiPvpChoiceTest, DarkenedCardsCurrentCardAndNext) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    struct Case {
        u32 roleplay, pvp;
        bool orange, blue;
        i32 current;
    } cases[] = {
        {1, 1, true, true, 0},
        {0, 4, false, true, 1},
        {2, 0, true, false, 0},
        {0, 0, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "masks " << c.roleplay << ", " << c.pvp);
        Make(c.roleplay, c.pvp);
        u32 orange = 0, blue = 0;
        Colours(&orange, &blue);
        EXPECT_EQ(c.orange, orange > 500) << orange;
        EXPECT_EQ(c.blue, blue > 500) << blue;
        EXPECT_EQ(c.current, Current());
        In([&] { FrNotifyParent(FrGetChild(page_, 4), FR_NOTIFY_FIRST_CONTROL, nullptr, nullptr); });
        ASSERT_EQ(1u, g_told.size());
        EXPECT_EQ(7u, g_told[0].code);
        EXPECT_EQ((u32)c.current, g_told[0].index);
    }
}

// Only PvP open: pointing at the roleplaying card fades its note in (made once, kept after
// the pointer leaves); the PvP card never has a note; the keys do not choose the darkened
// card; a confirmed card is chosen; Back disables the page and tells the owner 6.
TEST_F(UiPvpChoiceTest, NotesKeysAndBack) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Make(0, 1);
    EXPECT_EQ(0u, Note(5));
    Point(1, 1);
    EXPECT_EQ(0u, Note(6));
    Point(0, 1);
    HFrame note = Note(5);
    ASSERT_NE(0u, note);
    Frames(12, 50);
    In([&] { EXPECT_TRUE(FrIsVisible(note)); });
    Point(0, 0);
    Frames(12, 50);
    EXPECT_EQ(note, Note(5));
    Point(0, 1);
    EXPECT_EQ(note, Note(5)) << "made once";
    EXPECT_EQ(0u, Note(6));

    for (u32 key : {30u, 28u, 31u}) {
        In([&] {
            FrKeyDown(key, 0, 0);
            FrKeyUp(key, 0, 0);
        });
        EXPECT_EQ(1, Current()) << key;
    }
    EXPECT_TRUE(g_told.empty());
    In([&] {
        UiCardSelectNotice n{1, 1};
        FrNotifyParent(FrGetChild(page_, 2), 7, &n, nullptr);
    });
    ASSERT_EQ(1u, g_told.size());
    EXPECT_EQ(1u, g_told[0].index);

    In([&] {
        FrNotifyParent(FrGetChild(page_, 3), FR_NOTIFY_FIRST_CONTROL, nullptr, nullptr);
        EXPECT_FALSE(FrIsEnabled(page_));
    });
    ASSERT_EQ(2u, g_told.size());
    EXPECT_EQ(6u, g_told[1].code);
}

}  // namespace
