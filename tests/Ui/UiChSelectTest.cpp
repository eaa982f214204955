// The character select screen after a login: the account's characters in their slots, play
// through the session's select request into the world, and delete keeping the others' slots.
#include <algorithm>
#include <functional>
#include <map>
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
#include "Ui/UiCardSelect.h"
#include "Ui/UiChSelector.h"
#include "Av/CpsPlayerFixture.h"
#include "Gr/GrBuild.h"
#include "Host/Gfx/HostGfx.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Ui/UiInt.h"
#include "Ui/UiPregame.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"
#include "Support/TestLog.h"

using namespace uitest;

namespace {

std::string Le32(u32 v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; }

// The composite item every character wears, 0 none.
inline u32 g_wornItem = 0;

// A character's summary blob: a level 10 character of profession 1 in campaign 1 last seen on
// the map, wearing g_wornItem.
std::string SummaryOn(u32 map, u32 pvp = 0) {
    UiChSummary s;
    const u32 key[4] = {}, colours[1] = {0}, extras[1] = {0};
    s.Set(pvp, 1, map, 0, key, 0x00100000, 1, g_wornItem ? 1 : 0, &g_wornItem, colours, extras, 0, 10, 0);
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
        g_wornItem = 0;
    }
    void TearDown() override {
        ConstMissionTestSet(5, nullptr);
        UiFixture::TearDown();
    }

    // Logs in with the characters and opens the select screen as the login's end does; setup
    // runs on the game thread once logged in, before the screen opens.
    void Open(std::function<void()> setup = nullptr) {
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
        if (setup) In(setup);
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
    // In territory 2 the screen asks for purchase offers as it opens.
    ASSERT_TRUE(PumpUntilGot(auth_.get(), 53));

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
            // The icons: a rename is left; the current name is confirmed once typed.
            EXPECT_EQ(1u, FrGetUserData(FrGetChild(dialog, 9)));
            EXPECT_EQ(t.current[0] == u' ' ? 1u : 3u, FrGetUserData(FrGetChild(dialog, 11))) << (int)t.works;
        });
    }
    // Laid out as a column: the entries above the buttons, cancel left of rename, each icon left
    // of its text.
    Frames(2);
    In([] {
        HFrame dialog = FrGetChild(Screen(), 19);
        FrRect entry, rename, cancel, icon, text;
        FrGetFrameRect(&entry, FrGetChild(dialog, 5));
        FrGetFrameRect(&rename, FrGetChild(dialog, 1));
        FrGetFrameRect(&cancel, FrGetChild(dialog, 0));
        FrGetFrameRect(&icon, FrGetChild(dialog, 11));
        FrGetFrameRect(&text, FrGetChild(dialog, 12));
        EXPECT_LE(rename.y1, entry.y0 + 0.5f);
        EXPECT_LE(cancel.x1, rename.x0 + 0.5f);
        EXPECT_GT(rename.x1 - rename.x0, 99.0f);
        EXPECT_LE(icon.x1, text.x0 + 0.5f);
        EXPECT_GT(text.y1, entry.y1) << "the confirmation row stands above the new name";
    });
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

// A rename keeps every character in its slot, at once and at the next rebuild, although the
// new name sorts elsewhere: the saved order is written again for the renamed list. A reply
// naming another new name than the one asked for is refused: the old name stays and the dialog
// may be used again; the right reply that follows is taken.
TEST_F(UiChSelectTest, RenamingKeepsEverySlot) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Open();
    ASSERT_EQ(std::string("\x01\x02\x03"), SavedOrder());
    Choose(u"Amy");
    Press(16);
    In([] {
        HFrame dialog = FrGetChild(Screen(), 19);
        ASSERT_NE(0u, dialog);
        HFrame current = FrGetChild(dialog, 4), next = FrGetChild(FrGetChild(dialog, 5), 1);
        CtlEditSetText(current, u"Amy");
        FrNotifyParent(current, 6, nullptr, nullptr);
        CtlEditSetText(next, u"Zoe Vale");
        FrNotifyParent(next, 6, nullptr, nullptr);
        FrNotifyParent(FrGetChild(dialog, 1), 6, nullptr, nullptr);
        FrNotifyParent(FrGetChild(dialog, 13), 11, nullptr, nullptr);
        ASSERT_FALSE(FrIsEnabled(dialog));
        // A reply for the same character with another new name, ahead of the server's own.
        struct {
            i32 result;
            wchar newName[GC_NAME_CHARS];
            wchar oldName[GC_NAME_CHARS];
        } wrong{};
        StrCopyW(wrong.newName, u"Mallory Vale", GC_NAME_CHARS);
        StrCopyW(wrong.oldName, u"Amy", GC_NAME_CHARS);
        UiPostedRecord posted{203, 0, sizeof wrong, (const u8*)&wrong};
        TestLogCapture log;
        FrNoticeBroadcast(FR_NOTICE_POSTED, &posted, nullptr);
        EXPECT_EQ(1u, log.Count("to 'Mallory Vale' refused"));
        ASSERT_EQ(dialog, FrGetChild(Screen(), 19)) << "still open";
        EXPECT_TRUE(FrIsEnabled(dialog));
        EXPECT_EQ(0u, FrGetChild(dialog, 2)) << "no longer waiting";
        EXPECT_EQ(5u, GcGetRenameCount());
    });
    EXPECT_EQ(std::u16string(u"Amy"), std::u16string(State().selected));
    EXPECT_EQ(std::string("\x01\x02\x03"), SavedOrder());
    ASSERT_TRUE(PumpUntil([&] {
        bool gone = false;
        In([&] { gone = FrGetChild(Screen(), 19) == 0; });
        return gone;
    }));
    EXPECT_EQ(std::u16string(u"Zoe Vale"), std::u16string(State().selected));
    EXPECT_EQ(0, State().selectedSlot);
    // Bob, Cat and Zoe Vale in name order keep slots 1, 2 and 0.
    EXPECT_EQ(std::string("\x02\x03\x01"), SavedOrder());
    In([] {
        UiPostedRecord created{36, 0, 4, (const u8*)"\0\0\0"};
        FrNoticeBroadcast(FR_NOTICE_POSTED, &created, nullptr);
    });
    for (auto [name, slot] : {std::pair{u"Zoe Vale", 0}, std::pair{u"Bob", 1}, std::pair{u"Cat", 2}}) {
        Choose(name);
        EXPECT_EQ(slot, State().selectedSlot) << (int)slot;
    }
}

namespace {

// A part of the test figure facing the portrait camera: a square of half-size 1 in the x-z
// plane, skinned to bone 1 in the format the composites combine.
std::vector<u8> FacingPart(u32 geometry, u32 n) {
    TestGeom g;
    TestGeoset gs;
    gs.fvf = 0x7;
    gs.vertices = n;
    gs.groups = {1};
    gs.palette = {1};
    gs.indices.clear();
    for (u32 k = 1; k + 1 < n; k++)
        for (u16 i : {(u16)0, (u16)k, (u16)(k + 1), (u16)0, (u16)(k + 1), (u16)k}) gs.indices.push_back(i);
    const f32 corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (u32 v = 0; v < n; ++v) {
        const f32* c = corners[v < 4 ? v : 3];
        const f32 p[3] = {c[0], -PartMarker(geometry), c[1]}, nrm[3] = {0, 1, 0};
        for (f32 x : p) gs.raw.push_back(*(const u32*)&x);
        gs.raw.push_back(0);
        for (f32 x : nrm) gs.raw.push_back(*(const u32*)&x);
    }
    g.geosets.push_back(gs);
    return MakeModel(g, TestAnim());
}

const u32 kBackdropBlue = 0xFF2040C0, kCardRed = 0xFFC02020, kPaneGreen = 0xFF20A040;

// The composite data of the test figures, with parts facing the portrait camera, a blue
// backdrop for the characters' region and a red plain card.
struct PreviewWorld : CpsPlayerWorld {
    void SetUp() {
        SetUpWorld();
        // The skeleton carries the head link the portraits aim at.
        TestAnim a;
        a.bones.resize(2);
        a.bones[1].flags = 1;
        a.links = {TestLink{39456, {0, 0, 0}, 0}};
        PutStream(kGeomSkeleton, MDL_STREAM_BLOATED, MakeModel(TestGeom(), a));
        for (u32 g : {kGeomFace, kGeomHair, kGeomItem, kGeomCape, kGeomGloves, kGeomBody[0], kGeomBody[1], kGeomBody[2],
                      kGeomBody[3]})
            PutStream(g, MDL_STREAM_BLOATED, FacingPart(g, PartVertices(g)));
        auto picture = [](u32 id, u32 colour) {
            std::vector<u8> dds = CpsTestDds(8, 8, [colour](u32, u32) { return colour; });
            PutStream(id, 0, dds);
        };
        picture(UiChSelectorBackdropFile(0), kBackdropBlue);
        picture(164398, kCardRed);
        picture(296984, kPaneGreen);
    }
};

// The pixel's kind on the strip: 1 backdrop blue (a portrait), 2 card red (a plain card), 0
// neither.
int StripKind(u32 px) { return Near(px, kBackdropBlue & 0xFFFFFF, 24) ? 1 : Near(px, kCardRed & 0xFFFFFF, 24) ? 2 : 0; }

// The cards along the strip (the lower 320 rows of the 1024 x 768 screen), left to right: the
// columns holding backdrop blue or card red, grouped where they touch.
struct StripCard {
    u32 x0, x1, y0, y1;
    bool portrait;
};
std::vector<StripCard> StripCards() {
    std::vector<StripCard> cards;
    for (u32 x = 0; x < 1024; x++) {
        u32 k = 0, y0 = 768, y1 = 0;
        for (u32 y = 448; y < 768; y++)
            if (u32 c = StripKind(Pixel(x, y))) k = c, y0 = std::min(y0, y), y1 = std::max(y1, y);
        if (!k) continue;
        if (!cards.empty() && cards.back().x1 + 1 >= x && cards.back().portrait == (k == 1)) {
            StripCard& c = cards.back();
            c.x1 = x, c.y0 = std::min(c.y0, y0), c.y1 = std::max(c.y1, y1);
        } else {
            cards.push_back(StripCard{x, x, y0, y1, k == 1});
        }
    }
    return cards;
}

}  // namespace

// After the login the strip holds a card per slot and renders each character's preview into
// its portrait targets: the figure stands in the middle of the portrait over its region's
// backdrop.
TEST_F(UiChSelectTest, TheStripShowsPortraitsOfTheServersCharacters) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    PreviewWorld world;
    g_extraForms = u"[UiCharSelect]\nDefSize=1024,768\nSelector=0,448,1024,320,LRB\nInfo=700,100,300,200,RT\n";
    Open([&] { world.SetUp(); });
    Frames(90);
    UiChSelectorState st{};
    In([&] {
        HFrame strip = FrGetChild(Screen(), 21);
        ASSERT_NE(0u, strip);
        ASSERT_EQ(1u, UiChSelectorGetState(strip, &st));
    });
    EXPECT_EQ(4u, st.slots);
    EXPECT_EQ(3u, st.characters);
    for (u32 i = 0; i < 3; i++) {
        In([&] {
            UiChModel* m = UiPregameGetModel(i);
            ASSERT_NE(nullptr, m);
            EXPECT_TRUE(m->HasAppearance()) << i;
        });
    }
    ASSERT_EQ(1u, st.portraits) << "the device renders into textures";
    EXPECT_GE(st.rendered, 3u);
    std::vector<StripCard> cards = StripCards();
    ASSERT_EQ(4u, cards.size());
    for (u32 i = 0; i < 4; i++) {
        const StripCard& c = cards[i];
        EXPECT_EQ(i < 3, c.portrait) << i;
        EXPECT_GT(c.x1 - c.x0, 60u) << i;
        if (!c.portrait) continue;
        // The figure (lit white) stands in the middle of its portrait, the backdrop around it.
        u32 cx = (c.x0 + c.x1) / 2, cy = (c.y0 + c.y1) / 2, w = c.x1 - c.x0;
        EXPECT_TRUE(Near(Pixel(cx, cy), 0xFFFFFF, 40)) << i << " " << std::hex << Pixel(cx, cy);
        EXPECT_EQ(1, StripKind(Pixel(cx - w / 4, cy))) << i;
        EXPECT_EQ(1, StripKind(Pixel(cx + w / 4, cy))) << i;
        EXPECT_EQ(1, StripKind(Pixel(cx, cy - w / 4))) << i;
    }
    // The information pane stands on its backing picture, which reaches 36 units below it; its
    // texts run down from the name.
    u32 x0 = 1024, x1 = 0, y0 = 768, y1 = 0;
    for (u32 y = 0; y < 448; y++)
        for (u32 x = 0; x < 1024; x++)
            if (Near(Pixel(x, y), kPaneGreen & 0xFFFFFF, 24))
                x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    ASSERT_LT(x0, x1) << "no backing";
    EXPECT_NEAR(300.0f, (float)(x1 - x0 + 1), 2.0f);
    EXPECT_NEAR(236.0f, (float)(y1 - y0 + 1), 2.0f);
    In([&] {
        HFrame info = FrGetChild(Screen(), 14);
        FrRect name, level;
        FrGetFrameRect(&name, FrGetChild(info, 3));
        FrGetFrameRect(&level, FrGetChild(info, 1));
        EXPECT_GT(name.y0, level.y1 - 0.5f) << "the name heads the column";
        EXPECT_NEAR(name.x0, level.x0, 0.5f);
    });
    In([&] { world.TearDownWorld(); });
}

// A device that cannot render into textures gets no portrait targets: every card of the strip,
// the characters' too, shows the plain card picture.
TEST_F(UiChSelectTest, WithoutRenderTargetsTheStripShowsPlainCards) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    HostGfxAdapterProfile profile = HostGfxDefaultProfile();
    profile.renderTargetFormats.clear();
    HostGfxSetAdapters({profile});
    PreviewWorld world;
    g_extraForms = u"[UiCharSelect]\nDefSize=1024,768\nSelector=0,448,1024,320,LRB\nInfo=700,100,300,200,RT\n";
    Open([&] { world.SetUp(); });
    Frames(90);
    UiChSelectorState st{};
    In([&] {
        ASSERT_EQ(0u, GrDeviceGetSetting(nullptr, UI_SETTING_CAPS) & 0x80000u) << "no render targets";
        ASSERT_EQ(1u, UiChSelectorGetState(FrGetChild(Screen(), 21), &st));
    });
    EXPECT_EQ(4u, st.slots);
    EXPECT_EQ(3u, st.characters);
    EXPECT_EQ(0u, st.portraits);
    EXPECT_EQ(0u, st.rendered);
    std::vector<StripCard> cards = StripCards();
    ASSERT_EQ(4u, cards.size());
    for (u32 i = 0; i < 4; i++) {
        EXPECT_FALSE(cards[i].portrait) << i;
        EXPECT_GT(cards[i].x1 - cards[i].x0, 60u) << i;
    }
    In([&] { world.TearDownWorld(); });
}

// Characters whose items are still downloading stand on the stage in their profession's starter
// outfit: four pieces in place of the four body parts.
TEST_F(UiChSelectTest, CharactersWaitingForTheirItemsWearTheStarterOutfit) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    PreviewWorld world;
    const u32 kNotStored = 0x7250;
    g_wornItem = CONST_STARTER_ITEM_FIRST + 40;
    Open([&] {
        world.SetUp();
        const u32 cls[4] = {15, 16, 18, 14}, geometry[4] = {kGeomItem, kGeomCape, kGeomGloves, kGeomItem};
        world.data.records.resize(CONST_STARTER_ITEM_FIRST);
        for (u32 s = 0; s < 4; s++) world.data.Add(CpsTestWord(cls[s], 1), {{1, geometry[s]}, {6, geometry[s]}});
        world.data.records.resize(g_wornItem);
        world.data.Add(CpsTestWord(15, 1), {{1, kNotStored}, {6, kNotStored}});
        world.Load();
    });
    Frames(10);
    In([&] {
        CpsUpdate();
        for (u32 i = 0; i < 3; i++) {
            UiChModel* m = UiPregameGetModel(i);
            ASSERT_NE(nullptr, m);
            ASSERT_TRUE(m->HasAppearance()) << i;
            EXPECT_EQ(0u, m->ItemCount()) << i << ": its own item waits";
            // Face and hair (3 + 4 vertices) and the outfit's pieces (9 + 10 + 11 + 9) instead
            // of the body parts (5 + 6 + 7 + 8).
            EXPECT_EQ(3u + 4u + 9u + 10u + 11u + 9u, CpsPlayerWorld::Vertices(m->Model())) << i;
        }
        world.TearDownWorld();
    });
}

// The strip finds slots by name: selecting an unknown name changes nothing, none clears the
// selection; a renamed character is found by its new name; a deleted one leaves a plain card
// in its place. A chosen card selects its character on the screen.
TEST_F(UiChSelectTest, TheStripFindsItsSlotsByName) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Open();
    auto selected = [&] {
        i32 index = -2;
        In([&] { FrSendMsg(FrGetChild(Screen(), 21), 73, nullptr, &index); });
        return index;
    };
    auto send = [&](u32 message, const void* in) {
        In([&] { FrSendMsg(FrGetChild(Screen(), 21), message, (void*)in, nullptr); });
    };
    // Name order: Amy, Bob, Cat, then the empty slot; Amy, the session's character, is selected.
    EXPECT_EQ(0, selected());
    send(72, u"Bob");
    EXPECT_EQ(1, selected());
    send(72, u"Zed");
    EXPECT_EQ(1, selected()) << "an unknown name leaves the selection";
    send(72, nullptr);
    EXPECT_EQ(-1, selected());
    // A card chosen in the list selects its character on the screen.
    In([&] {
        UiCardSelectNotice n{0, 2};
        FrNotifyParent(FrGetChild(FrGetChild(Screen(), 21), 0), 7, &n, nullptr);
    });
    EXPECT_EQ(std::u16string(u"Cat"), std::u16string(State().selected));
    EXPECT_EQ(2, State().selectedSlot);
    char16_t names[40] = u"Bob";
    std::u16string(u"Bobby").copy(names + 20, 5);
    send(75, names);
    send(72, u"Bobby");
    EXPECT_EQ(1, selected());
    send(72, nullptr);
    send(72, u"Bob");
    EXPECT_EQ(-1, selected()) << "the old name is gone";
    send(74, u"Cat");
    UiChSelectorState st{};
    In([&] { ASSERT_EQ(1u, UiChSelectorGetState(FrGetChild(Screen(), 21), &st)); });
    EXPECT_EQ(4u, st.slots);
    EXPECT_EQ(2u, st.characters);
    send(72, u"Cat");
    EXPECT_EQ(-1, selected());
}

// A card's backdrop follows the region of the character's last map; a map beyond the table,
// an unknown region or a summary that does not decode gets region 7's.
TEST(UiChSelectorRegions, BackdropsFollowTheLastMapsRegion) {
    ConstMissionRec rec{};
    rec.values[2] = 12;
    ConstMissionTestSet(5, &rec);
    ConstMissionRec odd{};
    odd.values[2] = 27;
    ConstMissionTestSet(6, &odd);
    struct Case {
        const char* what;
        std::string blob;
        u32 kind;
    } cases[] = {
        {"map 5", SummaryOn(5), 12},
        {"map of an unknown region", SummaryOn(6), 7},
        {"map beyond the table", SummaryOn(900), 7},
        {"summary that does not decode", std::string(36, '\x06'), 7},
    };
    for (const Case& c : cases) {
        GcCharacterSummary s{};
        s.appearanceBytes = (u32)c.blob.size();
        memcpy(s.appearance, c.blob.data(), c.blob.size());
        EXPECT_EQ(c.kind, UiChSelectorRegionKind(&s)) << c.what;
    }
    ConstMissionTestSet(5, nullptr);
    ConstMissionTestSet(6, nullptr);
    EXPECT_EQ(164404u, UiChSelectorBackdropFile(7));
    EXPECT_EQ(256676u, UiChSelectorBackdropFile(12));
    EXPECT_EQ(164400u, UiChSelectorBackdropFile(26));
    EXPECT_EQ(164400u, UiChSelectorBackdropFile(40));
}
