// The character select screen after a login: the account's characters in their slots, play
// through the session's select request into the world, and delete keeping the others' slots.
#include <string>
#include <vector>

#include "Act/UiChModel.h"
#include "Act/UiChSummary.h"
#include "Const/Const.h"
#include "MsCli/MsCliInt.h"
#include "Engine/Controls/Ctl.h"
#include "Pr/Pr.h"
#include "Const/ConstChar.h"
#include "Ui/UiChInfo.h"
#include "Ui/UiChPurchase.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiChSelect.h"
#include "Ui/UiPregame.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

std::string Le32(u32 v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }

// A character's summary blob: a level 10 character last seen on the map.
std::string SummaryOn(u32 map, u32 pvp = 0) {
    UiChSummary s;
    const u32 key[4] = {};
    s.Set(pvp, 1, map, 0, key, 0x00100000, 1, 0, nullptr, nullptr, nullptr, 0, 10, 0);
    Array<u8> blob;
    s.Encode(&blob);
    return std::string((const char*)blob.data, blob.count);
}

struct Character {
    const char16_t* name;
    u32 status;
    u32 map;
    u32 pvp = 0;
};
inline std::vector<Character> g_characters;
// The account's first campaign mask as the login result carries it.
inline std::string g_campaigns;

// The login's answers with the account's characters, feature 1 (extra slots) of 2 and six
// renames allowed (feature 89) of which the account has used five; the
// select, delete, rename and purchase-offer requests answered as done.
void AnswerCharacters(Peer& p, const Message& m) {
    AnswerHello(p, m);
    if (m.id == 10 || m.id == 7 || m.id == 42 || m.id == 53 || m.id == 55) {
        p.Send(3, {m.v[0].n, 0});
        return;
    }
    if (m.id != 56) return;
    u32 serial = (u32)m.v[0].n;
    u8 tag = 1;
    for (const Character& c : g_characters)
        p.Send(7, {serial, V::Bytes(std::string(16, (char)tag++)), c.status, c.name, V::Bytes(SummaryOn(c.map, c.pvp))});
    p.Send(20, {serial, 3});
    p.Send(22, {serial, V::Bytes("prefs")});
    p.Send(17, {serial, 2, 77, V::Bytes(g_campaigns), V::Bytes(std::string(8, '\0')),
                V::Bytes(std::string(16, '\x22')), V::Bytes(std::string(16, '\x01')), 4,
                V::Bytes(Le32(0x00020001) + Le32(0x00060059)), 1, 5});
    p.Send(3, {serial, 0});
}

class UiChSelectTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        ConstMissionRec rec{};
        ConstMissionTestSet(5, &rec);
        g_characters = {{u"Cat", 107, 5}, {u"Amy", 0, 5}, {u"Bob", 0, 5, 1}};
        g_campaigns = std::string("\x01\0\0\0\0\0\0\x40", 8);
    }
    void TearDown() override {
        ConstMissionTestSet(5, nullptr);
        UiFixture::TearDown();
    }

    // Logs in with the characters and opens the select screen as the login's end does.
    void Open() {
        StoreLibrary();
        ASSERT_EQ(1u, StartUi());
        Script auth;
        auth.onMessage = AnswerCharacters;
        auth_->SetScript(auth);
        PortalTestScript account = {};
        account.accountCount = 1;
        SetPortalScript(account);
        g_notices.clear();
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO));
        In([] { GcLoginWithPortal(u"Player@Example.com", u"secret", u"Amy", u""); });
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGGED_IN));
        In([] { FrSendMsg(Pregame(), UI_PREGAME_LOGIN_DONE, nullptr, nullptr); });
        In([] { ASSERT_NE(0u, Screen()); });
    }
    static HFrame Pregame() { return FrGetChild(Game(), UI_GAME_PREGAME); }
    // Inside In only.
    static HFrame Screen() { return FrGetChild(Pregame(), UI_PREGAME_SELECTION); }
    UiChSelectState State() {
        UiChSelectState s{};
        In([&] { EXPECT_EQ(1u, UiChSelectGetState(Screen(), &s)); });
        return s;
    }
    // The pre-game screen's slots: the name of each, empty for an empty slot.
    std::vector<bool> Models() {
        std::vector<bool> v;
        In([&] {
            for (u32 i = 0; i < 8; i++) v.push_back(UiPregameGetModel(i) != nullptr);
        });
        return v;
    }
    void Press(u32 child) {
        In([&] { FrNotifyParent(FrGetChild(Screen(), child), 6, nullptr, nullptr); });
    }
    void Choose(const char16_t* name) {
        In([&] { FrSendMsg(Screen(), 72, (void*)name, nullptr); });
    }
    std::string SavedOrder() {
        std::string b;
        In([&] {
            for (const wchar* t = PrGetString(PR_STRING_SLOT_ORDER); t && *t; t++) {
                b += (char)(*t & 0xFF);
                if (*t >> 8) b += (char)(*t >> 8);
            }
        });
        return b;
    }
    bool Enabled(u32 child) {
        bool on = false;
        In([&] { on = FrIsEnabled(FrGetChild(Screen(), child)) != 0; });
        return on;
    }
};

}  // namespace

// Three characters and two extra slots: four slots, the characters by name and an empty one
// last; the order is saved; a free slot leaves creation open; the session's current
// character is selected. Another sort order rebuilds the slots in its order.
TEST_F(UiChSelectTest, ListsTheAccountsCharactersInTheirSlots) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Open();
    UiChSelectState s = State();
    EXPECT_EQ(3u, s.characters);
    EXPECT_EQ(4u, s.slotCount);
    EXPECT_EQ(std::u16string(u"Amy"), std::u16string(s.selected));
    EXPECT_EQ(0, s.selectedSlot);
    EXPECT_EQ((std::vector<bool>{true, true, true, false, false, false, false, false}), Models());
    EXPECT_EQ(std::string("\x01\x02\x03"), SavedOrder());
    EXPECT_TRUE(Enabled(10));  // CharCreate
    EXPECT_TRUE(Enabled(7));   // Play
    EXPECT_TRUE(Enabled(12));  // CharDelete

    // A purchase-offer reply brings the panel with its flags.
    In([] {
        const u32 reply[2] = {0, 0x800};
        UiPostedRecord posted{193, 0, sizeof reply, (const u8*)reply};
        FrNoticeBroadcast(FR_NOTICE_POSTED, &posted, nullptr);
        UiChPurchaseState p{};
        ASSERT_EQ(1u, UiChPurchaseGetState(FrGetChild(Screen(), 9), &p));
        EXPECT_EQ(0x800u, p.flags);
        EXPECT_EQ(369091u, p.file);
    });

    // The pane of the selected character answers from its summary.
    struct Asked {
        const char16_t* name;
        i32 campaign;
        u32 pvp, profession, usable;
    } asked[] = {{u"Amy", 1, 0, 1, 1}, {u"Bob", 0, 1, 1, 1}};
    for (const Asked& a : asked) {
        Choose(a.name);
        In([&] {
            HFrame info = FrGetChild(Screen(), 14);
            ASSERT_NE(0u, info);
            i32 campaign = 9;
            u32 pvp = 9, profession = 9, usable = 9;
            FrSendMsg(info, 70, nullptr, &campaign);
            FrSendMsg(info, 71, nullptr, &pvp);
            FrSendMsg(info, 72, nullptr, &profession);
            FrSendMsg(info, 74, nullptr, &usable);
            EXPECT_EQ(a.campaign, campaign);
            EXPECT_EQ(a.pvp, pvp);
            EXPECT_EQ(a.profession, profession);
            EXPECT_EQ(a.usable, usable);
        });
    }

    // The sort chooser's third order puts the player-versus-player Bob first, and is kept.
    Choose(u"Bob");
    EXPECT_EQ(1, State().selectedSlot);
    In([] { FrNotifyParent(FrGetChild(FrGetChild(Screen(), 23), 0), 6, (void*)(intptr_t)2, nullptr); });
    EXPECT_EQ(0, State().selectedSlot);
    In([] { EXPECT_EQ(2u, PrGetEnum(PR_ENUM_CHAR_SORT_ORDER)); });
    EXPECT_EQ((std::vector<bool>{true, true, true, false, false, false, false, false}), Models());
}

// Play: a character whose status asks for a new name must be renamed first (nothing is sent
// to play it); a playable one goes through the select request and on into the world with its
// summary's map.
TEST_F(UiChSelectTest, PlaySendsTheSelectRequestAndEntersTheWorld) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Open();
    Choose(u"Cat");
    Press(7);
    Frames(5);
    EXPECT_EQ(0u, Count(auth_.get(), 10));
    // Its status asks for a new name: the rename dialog, whose button waits for a valid name
    // other than the old one.
    struct Typed {
        const char16_t* text;
        bool works;
    } typed[] = {{u"Cat", false}, {u"Cato Vale", true}};
    for (const Typed& t : typed) {
        In([&] {
            HFrame dialog = FrGetChild(Screen(), 20);
            ASSERT_NE(0u, dialog);
            HFrame edit = FrGetChild(FrGetChild(dialog, 4), 1);
            CtlEditSetText(edit, t.text);
            FrNotifyParent(edit, 6, nullptr, nullptr);
            EXPECT_EQ(t.works, FrIsEnabled(FrGetChild(dialog, 1)) != 0);
        });
    }
    In([] { FrNotifyParent(FrGetChild(FrGetChild(Screen(), 20), 1), 6, nullptr, nullptr); });
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 42));
    EXPECT_EQ(std::u16string(u"Cat"), Got(auth_.get(), 42).v[1].text);
    EXPECT_EQ(std::u16string(u"Cato Vale"), Got(auth_.get(), 42).v[2].text);
    ASSERT_TRUE(PumpUntil([&] {
        bool gone = false;
        In([&] { gone = FrGetChild(Screen(), 20) == 0; });
        return gone;
    }));
    EXPECT_EQ(std::u16string(u"Cato Vale"), std::u16string(State().selected));
    In([] { EXPECT_TRUE(FrIsEnabled(Screen())); });

    Choose(u"Bob");
    EXPECT_EQ(1, State().selectedSlot);
    Press(7);
    In([] { EXPECT_FALSE(FrIsEnabled(Screen())); });
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 10));
    EXPECT_EQ(std::u16string(u"Bob"), Got(auth_.get(), 10).v[1].text);
    ASSERT_TRUE(PumpUntil([&] {
        bool there = false;
        In([&] { there = FrGetChild(Game(), UI_GAME_TRAVEL_WAIT) != 0; });
        return there;
    }));
    In([] {
        EXPECT_EQ(std::u16string(u"Bob"), std::u16string(MsCliGetCharacterName()));
        EXPECT_EQ(5u, MsCliGetCtx()->request.mapId);
    });
}

// Deleting asks for the name first. Deleting the middle character of three leaves its slot empty and the others where they
// were; the saved order says so, and the session's character is selected again.
TEST_F(UiChSelectTest, DeleteKeepsTheOthersPositions) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Open();
    Choose(u"Bob");
    Press(12);
    // The dialog's delete button works only once the name is typed (as names are normalised).
    struct Typed {
        const char16_t* text;
        bool works;
    } typed[] = {{u"Bo", false}, {u"Amy", false}, {u"  bOB ", true}, {u"Bob", true}};
    for (const Typed& t : typed) {
        SCOPED_TRACE(std::string(t.text, t.text + std::char_traits<char16_t>::length(t.text)));
        In([&] {
            HFrame dialog = FrGetChild(Screen(), 15);
            ASSERT_NE(0u, dialog);
            HFrame edit = FrGetChild(dialog, 1);
            CtlEditSetText(edit, t.text);
            FrNotifyParent(edit, 6, nullptr, nullptr);
            EXPECT_EQ(t.works, FrIsEnabled(FrGetChild(dialog, 2)) != 0);
        });
    }
    EXPECT_EQ(0u, Count(auth_.get(), 7));
    In([] { FrNotifyParent(FrGetChild(FrGetChild(Screen(), 15), 2), 6, nullptr, nullptr); });
    In([] { EXPECT_EQ(0u, FrGetChild(Screen(), 15)); });
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 7));
    EXPECT_EQ(std::u16string(u"Bob"), Got(auth_.get(), 7).v[1].text);
    ASSERT_TRUE(PumpUntil([&] { return State().characters == 2; }));
    UiChSelectState s = State();
    EXPECT_EQ(std::u16string(u"Amy"), std::u16string(s.selected));  // the session's character again
    EXPECT_EQ((std::vector<bool>{true, false, true, false, false, false, false, false}), Models());
    EXPECT_EQ(std::string("\x01\x03"), SavedOrder());
    EXPECT_TRUE(Enabled(6));
}

// The professions text: no profession reads text 3; a primary alone (second 0 or out of range)
// its name; a pair both names, joined by text 767.
TEST(UiChProfessionText, PrimaryAloneOrThePair) {
    const std::string warrior = Describe(TextFromId(ConstCharProfessionNameId(1)));
    const std::string monk = Describe(TextFromId(ConstCharProfessionNameId(3)));
    struct Case {
        u32 primary, second;
        std::string want;
    } cases[] = {
        {0, 0, "3"},
        {12, 0, "3"},
        {1, 0, warrior},
        {1, 11, warrior},
        {1, 3, "767{10:" + warrior + ",11:" + monk + "}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.want, Describe(UiChProfessionText(c.primary, c.second, 0))) << c.primary << " " << c.second;
}

// An account without characters goes straight to the creation of slot 0 when it has a
// campaign to play; without one it stays, with the account restriction and no way to create
// or play.
TEST_F(UiChSelectTest, NoCharactersAndACampaignLeadToCreation) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    g_characters.clear();
    Open();
    In([] { EXPECT_NE(0u, FrGetChild(Pregame(), UI_PREGAME_CARDS)); });
}

TEST_F(UiChSelectTest, NoCampaignKeepsTheScreenWithTheRestriction) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    g_characters.clear();
    g_campaigns = std::string(8, '\0');
    Open();
    In([] {
        EXPECT_EQ(0u, FrGetChild(Pregame(), UI_PREGAME_CARDS));
        EXPECT_NE(0u, FrGetChild(Screen(), 1));               // TxtAcctRestrict
        EXPECT_FALSE(FrIsEnabled(FrGetChild(Screen(), 11)));  // CharCreateNoChar
        EXPECT_FALSE(FrIsEnabled(FrGetChild(Screen(), 8)));   // PlayNoChar
    });
    EXPECT_EQ(1u, State().flags & 1);
}

// Deleting the last character leads to the creation of slot 0.
TEST_F(UiChSelectTest, DeletingTheLastCharacterLeadsToCreation) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    g_characters = {{u"Amy", 0, 5}};
    Open();
    In([] { EXPECT_EQ(0u, FrGetChild(Pregame(), UI_PREGAME_CARDS)); });
    Choose(u"Amy");
    Press(12);
    In([] {
        HFrame dialog = FrGetChild(Screen(), 15);
        ASSERT_NE(0u, dialog);
        CtlEditSetText(FrGetChild(dialog, 1), u"Amy");
        FrNotifyParent(FrGetChild(dialog, 1), 6, nullptr, nullptr);
        FrNotifyParent(FrGetChild(dialog, 2), 6, nullptr, nullptr);
    });
    ASSERT_TRUE(PumpUntil([&] {
        bool cards = false;
        In([&] { cards = FrGetChild(Pregame(), UI_PREGAME_CARDS) != 0; });
        return cards;
    }));
}

// A paid rename: the current name must be typed and a valid new one given; a question
// confirms it; the rename goes to the session and uses up the last rename allowed.
TEST_F(UiChSelectTest, PaidRenameAsksForTheCurrentNameAndUsesTheAllowance) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Open();
    Choose(u"Amy");
    EXPECT_TRUE(Enabled(16));
    Press(16);
    struct Typed {
        const char16_t* current;
        const char16_t* next;
        bool works;
    } typed[] = {{u"Bob", u"Amy Vale", false}, {u" amy", u"Amy", false}, {u" amy", u"Amy Vale", true}};
    for (const Typed& t : typed) {
        In([&] {
            HFrame dialog = FrGetChild(Screen(), 19);
            ASSERT_NE(0u, dialog);
            HFrame current = FrGetChild(dialog, 4), next = FrGetChild(FrGetChild(dialog, 5), 1);
            CtlEditSetText(current, t.current);
            FrNotifyParent(current, 6, nullptr, nullptr);
            CtlEditSetText(next, t.next);
            FrNotifyParent(next, 6, nullptr, nullptr);
            EXPECT_EQ(t.works, FrIsEnabled(FrGetChild(dialog, 1)) != 0);
        });
    }
    In([] {
        HFrame dialog = FrGetChild(Screen(), 19);
        FrNotifyParent(FrGetChild(dialog, 1), 6, nullptr, nullptr);
        HFrame question = FrGetChild(dialog, 13);
        ASSERT_NE(0u, question);
        FrNotifyParent(question, 11, nullptr, nullptr);
    });
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 55));
    EXPECT_EQ(std::u16string(u"Amy"), Got(auth_.get(), 55).v[1].text);
    EXPECT_EQ(std::u16string(u"Amy Vale"), Got(auth_.get(), 55).v[2].text);
    ASSERT_TRUE(PumpUntil([&] {
        bool gone = false;
        In([&] { gone = FrGetChild(Screen(), 19) == 0; });
        return gone;
    }));
    EXPECT_EQ(std::u16string(u"Amy Vale"), std::u16string(State().selected));
    In([] { EXPECT_EQ(6u, GcGetRenameCount()); });
}
