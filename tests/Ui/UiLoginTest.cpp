// The login screen: the account-name check, the territory choice and the realm suffixes as
// tables; the login control's fields; and the login dialog against the loopback
// authentication server through the portal test library: a login that hands over to the
// character selection, a name that never reaches the session, a refused login and its box.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/GmName.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Engine/Controls/Ctl.h"
#include "Exe/ExeLookup.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Net/Diag/Diag.h"
#include "Net/Gc/portal/GcTestPortal.h"
#include "Ui/Ui.h"
#include "Ui/UiAccount.h"
#include "Ui/UiError.h"
#include "Ui/UiGame.h"
#include "Ui/UiLogin.h"
#include "Ui/UiLoginInt.h"
#include "Ui/UiMotd.h"
#include "Ui/UiPregame.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

std::u16string Repeat(char16_t c, size_t n) { return std::u16string(n, c); }
std::string Narrow(const wchar* w) {
    std::string out;
    for (; w && *w; w++) out += *w < 0x80 ? (char)*w : '?';
    return out;
}

// The account state the server reports with a login (2 and 3: the address is not validated),
// and the account's type.
u32 g_accountState = 0;
u32 g_accountType = 4;

// The authentication server's answers to a login: a character, the account state and data,
// the login result (territory 2, agreement version 77) and the end of the request; and to the
// purchase-offer request the select screen sends when it opens: no offers.
void AnswerLogin(Peer& p, const Message& m) {
    AnswerHello(p, m);
    if (m.id == 53) {
        AnswerOffers(p, m);
        return;
    }
    if (m.id != 56) return;
    u32 serial = (u32)m.v[0].n;
    std::string characterId(16, '\x11');
    p.Send(7, {serial, V::Bytes(characterId), 9, u"Hero", V::Bytes("look")});
    p.Send(20, {serial, g_accountState});
    p.Send(22, {serial, V::Bytes("prefs")});
    p.Send(17, {serial, 2, 77, V::Bytes(std::string("\x01\0\0\0\0\0\0\x40", 8)), V::Bytes(std::string(8, '\0')),
                V::Bytes(std::string(16, '\x22')), V::Bytes(characterId), g_accountType, V::Bytes(std::string()), 1, 5});
    p.Send(3, {serial, 0});
}

// As AnswerLogin, with a matrix card challenge (cells 4, 4 and 80) before the end, and the
// answer to the card's code: accepted when it is "1234", else code 9.
void AnswerLoginWithCard(Peer& p, const Message& m) {
    if (m.id == 56) {
        AnswerHello(p, m);
        u32 serial = (u32)m.v[0].n;
        std::string cells = std::string("\x04\0\0\0\x04\0\0\0\x50\0\0\0", 12);
        p.Send(34, {serial, V::Bytes(cells)});
        AnswerLogin(p, m);
        return;
    }
    if (m.id == 50) {
        p.Send(3, {m.v[0].n, m.v[1].text == u"1234" ? 0u : 9u});
        return;
    }
    AnswerLogin(p, m);
}

PortalTestScript OneAccount() {
    PortalTestScript s = {};
    s.accountCount = 1;
    for (u32 i = 0; i < 16; i++) s.token[i] = (u8)(0xA0 + i), s.userId[i] = (u8)(0x50 + i);
    return s;
}

class UiLoginTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        g_accountState = 0;
        g_accountType = 4;
    }
    void TearDown() override {
        UiFixture::TearDown();
        UiEulaSetTableForTests(nullptr);
        UiChooseAccountSetNamesForTests(nullptr, 0);
        UiMotdSetSourceForTests(nullptr, 0);
    }

    HFrame LoginPage() { return FrGetChild(FrGetChild(Game(), UI_GAME_PREGAME), UI_PREGAME_LOGIN); }
    HFrame Dialog() { return FrGetChild(LoginPage(), UI_LOGIN_DIALOG); }
    HFrame Control() { return FrGetChild(FrGetChild(Dialog(), UI_LOGIN_DLG_CONTROL), 0); }
    HFrame Field(u32 id) { return FrGetChild(Control(), id); }

    // The interface on the login screen, the portal library loaded with one game account and
    // the authentication server answering logins.
    void StartLogin(std::function<void()> before = nullptr,
                    std::function<void(Peer&, const Message&)> answer = AnswerLogin) {
        StoreLibrary();
        ASSERT_EQ(1u, StartUi(true, before));
        Script auth;
        auth.onMessage = answer;
        auth_->SetScript(auth);
        SetPortalScript(OneAccount());
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO));
    }

    // Types the texts into the emptied fields, a character at a time as the keyboard does.
    void Type(const char16_t* account, const char16_t* password) {
        In([&] {
            for (auto [id, text] : {std::pair{UI_LOGIN_CTL_ACCOUNT, account}, std::pair{UI_LOGIN_CTL_PASSWORD, password}}) {
                HFrame edit = Field(id);
                CtlEditSetText(edit, u"");
                for (const char16_t* c = text; *c; c++) {
                    u16 ch = (u16)*c;
                    FrMsgSend(FrResolve(edit), FR_MSG_CHAR, &ch, nullptr);
                }
            }
        });
    }
    void PressLogin() {
        In([&] { FrNotifyParent(FrGetChild(Dialog(), UI_LOGIN_DLG_BUTTON), 6, nullptr, nullptr); });
    }
    u32 Kind() {
        u32 k = 0;
        In([&] { k = UiGetScreenKind(); });
        return k;
    }
    // The text of the box the dialog shows as child id, described.
    std::string BoxText(u32 id) {
        std::string out = "<none>";
        In([&] {
            HFrame box = FrGetChild(Dialog(), id);
            if (!box) return;
            HFrame view = FrGetChild(FrGetChild(box, 0), 1);
            if (!view) return;
            Array<wchar> shown;
            CtlTextMlGetSourceText(CtlViewGetContent(view), &shown);
            out = Describe(shown.data);
        });
        return out;
    }
};

// The dialog's network diagnostic link runs the diagnostic into "NetworkDiag.log" in the user
// data folder. Its hosts fail to resolve and its commands do nothing, so no network is used.
TEST_F(UiLoginTest, NetworkDiagnosticLink) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    ExeAddrHostMapSet("nowhere.test", nullptr, 0);
    const DiagHosts none = {"nowhere.test", {"nowhere.test", "nowhere.test", "nowhere.test", "nowhere.test"},
                            "nowhere.test"};
    const DiagCommands quick = {"true", "true", "true", "true"};
    DiagSetHosts(&none);
    DiagSetCommands(&quick);
    wchar report[260] = {};
    In([&] {
        InGetUserDataDir(report, 260);
        u32 n = StrLenW(report);
        if (n && report[n - 1] != u'\\' && report[n - 1] != u'/') StrCatW(report, u"\\", 260);
        StrCatW(report, DiagLogFileName(), 260);
        OsDeleteFileOk(report);
        EXPECT_FALSE(OsIsFile(report));
        FrNotifyParent(FrGetChild(Dialog(), UI_LOGIN_DLG_NETDIAG), 6, nullptr, nullptr);
        EXPECT_TRUE(OsIsFile(report)) << "the report is written";
    });
    DiagSetHosts(nullptr);
    DiagSetCommands(nullptr);
    ExeAddrHostMapClear();
}

// Account names: login accepts what an address check with flags 6 accepts; new addresses are
// checked with flags 0. At most 63 characters fit.
TEST(UiLoginNames, AccountChecks) {
    const std::u16string long63 = Repeat(u'a', 59) + u"@b.c", long64 = Repeat(u'a', 60) + u"@b.c";
    struct Case {
        std::u16string name;
        u32 flags;
        u32 want;
    } cases[] = {
        {u"player@example.com", 6, 0}, {u"a@b", 6, 0},     {u"a@b", 0, 27},    {u"no spaces@b.c", 6, 28},
        {long63, 6, 0},                {long64, 6, 30},    {u"", 6, 27},       {u"player@example.com", 0, 0},
    };
    for (const Case& c : cases) {
        wchar out[64];
        EXPECT_EQ(c.want, UiLoginCheckAccount(out, (const wchar*)c.name.c_str(), 64, c.flags))
            << c.name.size() << " characters, flags " << c.flags;
    }
}

// The territory list: text language 7 always gives 5; otherwise the server's territory when
// it is 5 or 6, else 7 (also before the server reported one).
TEST(UiLoginNames, TerritoryChoice) {
    const struct {
        u32 language;
        i32 server;
        i32 want;
    } cases[] = {{7, 6, 5}, {7, -1, 5}, {0, 5, 5}, {0, 6, 6}, {0, 1, 7}, {0, -1, 7}, {6, 0, 7}};
    for (const auto& c : cases)
        EXPECT_EQ(c.want, UiLoginListTerritory(c.language, c.server)) << c.language << " " << c.server;
}

// The realm suffix: by the chosen realm first, then by the text language, then by the
// server's territory; none once the account has an at sign.
TEST(UiLoginNames, RealmSuffix) {
    const struct {
        const char16_t* account;
        u32 mode, language;
        i32 server;
        const char16_t* want;
    } cases[] = {
        {u"hero", 2, 0, -1, u"@Nanling"}, {u"hero", 1, 1, -1, u"@Beiling"}, {u"hero", 3, 1, -1, u"@Hanbit"},
        {u"hero", 0, 6, -1, u"@Asagiri"}, {u"hero", 3, 8, 1, u"@Yushan"},   {u"hero", 0, 0, 3, u"@Asagiri"},
        {u"hero", 0, 0, 5, nullptr},      {u"he@ro", 2, 1, 1, nullptr},     {u"", 0, 0, 4, u"@Yushan"},
    };
    for (const auto& c : cases) {
        const wchar* got = UiLoginRealmSuffix((const wchar*)c.account, c.mode, c.language, c.server);
        if (!c.want) EXPECT_EQ(nullptr, got);
        else EXPECT_EQ(std::u16string(c.want), got ? std::u16string((const char16_t*)got) : u"<none>");
    }
}

// The control reports completeness, cuts the password to 100 characters while keeping its
// typed length, and its tab cycle skips a disabled security field.
TEST_F(UiLoginTest, ControlFields) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    HFrame button = 0;
    In([&] { button = FrGetChild(Dialog(), UI_LOGIN_DLG_BUTTON); });
    ASSERT_NE(0u, button);
    In([&] { EXPECT_FALSE(FrIsEnabled(button)) << "nothing typed"; });
    const std::u16string password = Repeat(u'p', 150);
    Type(u"player@example.com", (const char16_t*)password.c_str());
    In([&] {
        EXPECT_TRUE(FrIsEnabled(button));
        UiLoginCredentials c;
        FrSendMsg(Dialog(), 73, &c, nullptr);
        EXPECT_EQ(u"player@example.com", std::u16string((const char16_t*)c.account));
        EXPECT_EQ(Repeat(u'p', 100), std::u16string((const char16_t*)c.password));
        EXPECT_EQ(150u, c.passwordLength);
        // Clearing the password makes the control incomplete again.
        FrSendMsg(Dialog(), 72, nullptr, nullptr);
        EXPECT_FALSE(FrIsEnabled(button));
        // Tab from the password goes to the security field, or past it when it is disabled.
        HFrame account = Field(UI_LOGIN_CTL_ACCOUNT), pw = Field(UI_LOGIN_CTL_PASSWORD),
               security = Field(UI_LOGIN_CTL_SECURITY);
        FrNotifyParent(pw, 11, nullptr, nullptr);
        EXPECT_TRUE(FrHasFocus(security));
        FrEnable(security, 0);
        FrNotifyParent(pw, 11, nullptr, nullptr);
        EXPECT_TRUE(FrHasFocus(account));
        FrNotifyParent(account, 11, nullptr, nullptr);
        EXPECT_TRUE(FrHasFocus(pw));
        // Clearing everything leaves the focus on the account.
        FrSendMsg(Dialog(), 71, nullptr, nullptr);
        UiLoginCredentials empty;
        FrSendMsg(Dialog(), 73, &empty, nullptr);
        EXPECT_EQ(0, empty.account[0]);
        EXPECT_TRUE(FrHasFocus(account));
    });
    // The cut keeps whole characters: a surrogate pair across it goes altogether.
    const std::u16string pair = u"\U0001F600";
    const struct {
        std::u16string typed, kept;
    } cuts[] = {
        {Repeat(u'p', 99) + pair + u"q", Repeat(u'p', 99)},
        {Repeat(u'p', 98) + pair + u"q", Repeat(u'p', 98) + pair},
    };
    for (const auto& c : cuts) {
        Type(u"player@example.com", c.typed.c_str());
        In([&] {
            UiLoginCredentials got;
            FrSendMsg(Dialog(), 73, &got, nullptr);
            EXPECT_EQ(c.kept, std::u16string((const char16_t*)got.password));
            EXPECT_EQ(c.typed.size(), got.passwordLength);
        });
    }
}

// A good account and password log in through the session and hand over to the character
// selection; the remembered account is stored only while the remember flag is set.
TEST_F(UiLoginTest, LogsInAndHandsOver) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    for (u32 remember : {1u, 0u}) {
        StartLogin([&] {
            PrSetFlag(PR_FLAG_REMEMBER_ACCOUNT, remember);
            PrSetString(PR_STRING_EMAIL, u"old@example.com");
        });
        EXPECT_EQ((u32)UI_SCREEN_LOGIN, Kind());
        if (remember) {
            // The remembered account is preset; only the password is typed.
            In([&] {
                wchar account[64];
                CtlEditGetText(Field(UI_LOGIN_CTL_ACCOUNT), 64, account);
                EXPECT_EQ(u"old@example.com", std::u16string((const char16_t*)account));
            });
        }
        Type(u"player@example.com", u"secret");
        PressLogin();
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN)) << remember;
        EXPECT_EQ(0, Find(GC_NOTICE_LOGIN)->As<GcLoginResult>().result);
        ASSERT_TRUE(PumpUntil([&] { return Kind() == UI_SCREEN_CHARACTER_SELECT; })) << remember;
        // The purchase-offer request the select screen makes as it opens is answered, so that
        // it holds up no request behind it.
        In([] { GcCharacterSelectQuery(); });
        EXPECT_TRUE(PumpUntilNotice(193)) << remember;
        EXPECT_NE(std::string::npos, PortalCalls().find("Login(player@example.com,secret")) << PortalCalls();
        In([&] {
            EXPECT_EQ(0u, FrGetChild(Dialog(), UI_LOGIN_DLG_WAIT));
            std::u16string stored = (const char16_t*)PrGetString(PR_STRING_EMAIL);
            EXPECT_EQ(remember ? u"player@example.com" : u"", stored);
        });
        StopUi();
        g_notices.clear();
    }
}

// The fields start with the remembered account and security text while the remember flag is
// set (nothing otherwise); a non-empty start-up account (-email) or security text
// (-character) replaces them.
TEST_F(UiLoginTest, RememberedValuesAndStartUpParameters) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const struct {
        u32 remember;
        const char16_t* params;
        const char16_t *account, *security;
    } cases[] = {
        {1, u"", u"old@example.com", u"Aster"},
        {0, u"", u"", u""},
        {1, u"-email new@example.com", u"new@example.com", u"Aster"},
        {0, u"-character Borin", u"", u"Borin"},
        {1, u"-email new@example.com -character Borin", u"new@example.com", u"Borin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow((const wchar*)c.params) + (c.remember ? " remembered" : ""));
        ParamParseText((const wchar*)c.params);
        StartLogin([&] {
            PrSetFlag(PR_FLAG_REMEMBER_ACCOUNT, c.remember);
            PrSetString(PR_STRING_EMAIL, u"old@example.com");
            PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, u"Aster");
        });
        In([&] {
            for (auto [id, want] : {std::pair{UI_LOGIN_CTL_ACCOUNT, c.account}, std::pair{UI_LOGIN_CTL_SECURITY, c.security}}) {
                wchar text[64] = {};
                if (HFrame edit = Field(id)) CtlEditGetText(edit, 64, text);
                EXPECT_EQ(std::u16string(want), std::u16string((const char16_t*)text)) << id;
            }
        });
        StopUi();
        g_notices.clear();
    }
    ParamParseText(u"");
}

// The login result codes the dialog treats apart: 1 (cancelled) gives the dialog back with
// the password cleared and shows nothing; 3039 shows the error of code 247 beside the usable
// dialog; 8 ends the session and shows its error under which the dialog waits, as every other
// code does.
TEST_F(UiLoginTest, LoginResultCodes) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const struct {
        i32 code;
        u32 box;        // the child showing the error, 0 none
        i32 shownCode;  // the code whose error text is shown
        bool enabled, reset;
    } cases[] = {
        {1, 0, 0, true, false},
        {3039, UI_LOGIN_DLG_ERROR, 247, true, false},
        {8, UI_LOGIN_DLG_BOX, 8, false, true},
        {9, UI_LOGIN_DLG_BOX, 9, false, false},
    };
    StartLogin();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        Type(u"player@example.com", u"secret");
        g_notices.clear();
        std::string want = "<none>";
        In([&] {
            FrEnable(Dialog(), 0);
            GcLoginResult r{};
            r.result = c.code;
            UiPostedRecord p{GC_NOTICE_LOGIN, 0, (u32)sizeof r, (const u8*)&r};
            FrMsgSend(FrResolve(Dialog()), FR_NOTICE_POSTED, &p, nullptr);
            if (c.box) {
                UiErrorReply reply{};
                reply.result = (u32)c.shownCode;
                u64 code = 0;
                const CodedString* text = UiErrorText(14, &reply, &code);
                want = Describe(UiErrorAppendCode(code, text));
            }
        });
        Pump();
        EXPECT_EQ(c.reset, Find(GC_NOTICE_LOGGED_IN) != nullptr) << "the session was ended";
        for (u32 id : {(u32)UI_LOGIN_DLG_ERROR, (u32)UI_LOGIN_DLG_BOX})
            EXPECT_EQ(id == c.box ? want : std::string("<none>"), BoxText(id)) << id;
        In([&] {
            EXPECT_EQ(c.enabled, FrIsEnabled(Dialog()));
            wchar pw[8] = {};
            CtlEditGetText(Field(UI_LOGIN_CTL_PASSWORD), 8, pw);
            EXPECT_EQ(c.enabled, pw[0] == 0) << "the password is cleared when the dialog is given back";
            for (u32 id : {(u32)UI_LOGIN_DLG_ERROR, (u32)UI_LOGIN_DLG_BOX})
                if (HFrame box = FrGetChild(Dialog(), id)) FrDestroy(box);
            FrEnable(Dialog(), 1);
        });
        EXPECT_EQ((u32)UI_SCREEN_LOGIN, Kind());
    }
}

// A name that fails the check shows text 1276 with it and never reaches the session; closing
// the box gives the dialog back with the password cleared. The text marks the bad character.
TEST_F(UiLoginTest, BadNameIsNeverSent) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    StartLogin();
    Type(u"a..b@example.com", u"secret");
    PressLogin();
    Frames(3);
    EXPECT_EQ("1276{7:'a.#b@example.com'}", BoxText(UI_LOGIN_DLG_BOX));
    EXPECT_EQ(nullptr, Find(GC_NOTICE_LOGIN));
    EXPECT_EQ(std::string::npos, PortalCalls().find("Login(")) << PortalCalls();
    In([&] {
        EXPECT_FALSE(FrIsEnabled(Dialog()));
        HFrame box = FrGetChild(Dialog(), UI_LOGIN_DLG_BOX);
        ASSERT_NE(0u, box);
        FrNotifyParent(box, 6, nullptr, nullptr);
        EXPECT_EQ(0u, FrGetChild(Dialog(), UI_LOGIN_DLG_BOX));
        EXPECT_TRUE(FrIsEnabled(Dialog()));
        wchar pw[8];
        CtlEditGetText(Field(UI_LOGIN_CTL_PASSWORD), 8, pw);
        EXPECT_EQ(0, pw[0]);
    });
}

// A refused login shows the session's error text for the login and keeps the dialog disabled
// until the box is closed; the player stays on the login screen.
TEST_F(UiLoginTest, RefusedLoginShowsItsError) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    StartLogin();
    PortalTestScript refuse = OneAccount();
    refuse.loginStatus[0] = 3;
    SetPortalScript(refuse);
    Type(u"player@example.com", u"wrong");
    PressLogin();
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
    GcLoginResult r = Find(GC_NOTICE_LOGIN)->As<GcLoginResult>();
    ASSERT_NE(0, r.result);
    ASSERT_NE(1, r.result);
    Frames(3);
    std::string want;
    In([&] {
        UiErrorReply reply{};
        reply.result = (u32)r.result;
        reply.address = r.address;
        reply.territory = (u32)r.accountTerritory;
        u64 code = 0;
        const CodedString* text = UiErrorText(14, &reply, &code);
        want = Describe(UiErrorAppendCode(code, text));
    });
    EXPECT_EQ(want, BoxText(UI_LOGIN_DLG_BOX));
    EXPECT_EQ((u32)UI_SCREEN_LOGIN, Kind());
    In([&] {
        EXPECT_FALSE(FrIsEnabled(Dialog()));
        EXPECT_EQ(0u, FrGetChild(Dialog(), UI_LOGIN_DLG_WAIT));
    });
}

// A login that brings a matrix card challenge shows the card instead of handing over: the
// three cells numbered (a cell asked twice shows the later number), the keypad typing into
// the answer up to 31 digits. A wrong answer shows its error and, once closed, ends the
// session and returns to the login dialog; the right one hands over.
TEST_F(UiLoginTest, MatrixCardChallenge) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    StartLogin(nullptr, AnswerLoginWithCard);
    auto cellText = [&](HFrame card, u32 id) {
        Array<wchar> text;
        CtlTextGetSourceText(FrGetChild(UiMatrixCardCell(card, id / 10, id % 10), 0), &text);
        std::u16string terminated((const char16_t*)text.data, text.count);
        while (!terminated.empty() && terminated.back() == 0) terminated.pop_back();
        return terminated.empty() ? std::string() : Describe((const wchar*)terminated.c_str());
    };
    auto typeAndLogin = [&] {
        Type(u"player@example.com", u"secret");
        PressLogin();
        g_notices.clear();
        EXPECT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
        Frames(2);
    };
    typeAndLogin();
    HFrame matrix = 0;
    In([&] { matrix = FrGetChild(LoginPage(), UI_LOGIN_MATRIX); });
    ASSERT_NE(0u, matrix);
    EXPECT_EQ((u32)UI_SCREEN_LOGIN, Kind());
    In([&] {
        EXPECT_FALSE(FrIsShown(Dialog()));
        HFrame card = FrGetChild(matrix, UI_MATRIX_CARD);
        EXPECT_EQ("8{7:'A'}", cellText(card, 1));
        EXPECT_EQ("8{7:'9'}", cellText(card, 90));
        EXPECT_EQ("8{7:'2'}", cellText(card, 15)) << "cell 4 (row 1, column E) asked twice";
        EXPECT_EQ("8{7:'3'}", cellText(card, 99));
        EXPECT_EQ("", cellText(card, 0));
        // Digits from the keypad, at most 31 of them.
        HFrame pad = FrGetChild(matrix, UI_MATRIX_KEYPAD), answer = FrGetChild(matrix, UI_MATRIX_ANSWER);
        EXPECT_FALSE(FrIsEnabled(FrGetChild(matrix, UI_MATRIX_SUBMIT)));
        for (u32 i = 0; i < 40; i++) FrNotifyParent(FrGetChild(pad, i % 10), 6, nullptr, nullptr);
        wchar text[40];
        CtlEditGetText(answer, 40, text);
        EXPECT_EQ(31u, StrLenW(text));
        EXPECT_TRUE(FrIsEnabled(FrGetChild(matrix, UI_MATRIX_SUBMIT)));
        FrNotifyParent(FrGetChild(pad, 10), 6, nullptr, nullptr);
        CtlEditGetText(answer, 40, text);
        EXPECT_EQ(0, text[0]);
        CtlEditSetText(answer, u"99");
        FrNotifyParent(FrGetChild(matrix, UI_MATRIX_SUBMIT), 6, nullptr, nullptr);
        CtlEditGetText(answer, 40, text);
        EXPECT_EQ(0, text[0]) << "emptied after submit";
    });
    ASSERT_TRUE(PumpUntil([&] {
        HFrame box = 0;
        In([&] { box = FrGetChild(LoginPage(), UI_LOGIN_MATRIX_ERROR); });
        return box != 0;
    }));
    In([&] { FrNotifyParent(FrGetChild(LoginPage(), UI_LOGIN_MATRIX_ERROR), 6, nullptr, nullptr); });
    In([&] {
        EXPECT_EQ(0u, FrGetChild(LoginPage(), UI_LOGIN_MATRIX));
        EXPECT_TRUE(FrIsShown(Dialog()));
        EXPECT_TRUE(FrIsEnabled(Dialog()));
        EXPECT_FALSE(GcIsLoggedIn());
    });
    // Again, with the right answer.
    StopUi();
    g_notices.clear();
    StartLogin(nullptr, AnswerLoginWithCard);
    typeAndLogin();
    In([&] {
        matrix = FrGetChild(LoginPage(), UI_LOGIN_MATRIX);
        ASSERT_NE(0u, matrix);
        CtlEditSetText(FrGetChild(matrix, UI_MATRIX_ANSWER), u"1234");
        FrNotifyParent(FrGetChild(matrix, UI_MATRIX_SUBMIT), 6, nullptr, nullptr);
    });
    EXPECT_TRUE(PumpUntil([&] { return Kind() == UI_SCREEN_CHARACTER_SELECT; }));
}

// The card dialog is laid out and sized for its parts: where the form puts it (centred on the
// screen here) with the title at the top, the 256-unit card below it on the left with its ten
// rows of ten cells, and beside the card, from the bottom up, cancel, submit, the keypad, the
// answer and the hint, none over another. The keypad's 32-unit keys lie in three columns within
// it, the clear key two columns wide; each layout pass deals the digits new places of the same
// grid. On the screen the row and column names stand on red, the requested cells on green and
// the other cells on neither.
TEST_F(UiLoginTest, MatrixCardLaysOutTheCardAndTheKeypad) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    g_extraForms = u"[ActFrLogin]\nDefSize=1024,768\nMatrixCard=512,384,0,0,C\n";
    StartLogin(nullptr, AnswerLoginWithCard);
    Type(u"player@example.com", u"secret");
    PressLogin();
    g_notices.clear();
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
    Frames(3);
    auto rect = [](HFrame f) {
        FrRect r{};
        FrGetFrameRect(&r, f);
        return r;
    };
    auto inside = [](const FrRect& in, const FrRect& out) {
        return in.x0 >= out.x0 - 0.5f && in.y0 >= out.y0 - 0.5f && in.x1 <= out.x1 + 0.5f && in.y1 <= out.y1 + 0.5f;
    };
    auto apart = [](const FrRect& a, const FrRect& b) {
        return a.x1 <= b.x0 + 0.5f || b.x1 <= a.x0 + 0.5f || a.y1 <= b.y0 + 0.5f || b.y1 <= a.y0 + 0.5f;
    };
    // The digit keys' places, by digit.
    auto keys = [&](HFrame pad) {
        std::vector<std::pair<float, float>> at;
        for (u32 d = 0; d < 10; d++) at.push_back({rect(FrGetChild(pad, d)).x0, rect(FrGetChild(pad, d)).y0});
        return at;
    };
    FrRect card{}, requested{}, label{}, plain{};
    std::vector<std::pair<float, float>> first;
    In([&] {
        HFrame matrix = FrGetChild(LoginPage(), UI_LOGIN_MATRIX);
        ASSERT_NE(0u, matrix);
        FrRect dialog = rect(matrix), client{};
        FrGetClientRect(&client, matrix);
        EXPECT_NEAR(512, (dialog.x0 + dialog.x1) / 2, 1) << "centred where the form puts it";
        EXPECT_NEAR(384, (dialog.y0 + dialog.y1) / 2, 1);
        card = rect(FrGetChild(matrix, UI_MATRIX_CARD));
        EXPECT_NEAR(256, card.x1 - card.x0, 0.5f);
        EXPECT_NEAR(256, card.y1 - card.y0, 0.5f);
        const FrRect title = rect(FrGetChild(matrix, 0)), pad = rect(FrGetChild(matrix, UI_MATRIX_KEYPAD));
        EXPECT_LE(card.y1, title.y0 + 0.5f) << "the card below the title";
        EXPECT_NEAR(title.x0, card.x0, 0.5f);
        const u32 column[] = {UI_MATRIX_CANCEL, UI_MATRIX_SUBMIT, UI_MATRIX_KEYPAD, UI_MATRIX_ANSWER, 4};
        std::vector<FrRect> parts = {title, card};
        for (u32 k = 0; k < 5; k++) {
            const FrRect r = rect(FrGetChild(matrix, column[k]));
            if (column[k] != 4) {  // the hint's text (like the title's) is not in this archive
                EXPECT_GT(r.x1 - r.x0, 1) << column[k];
                EXPECT_GT(r.y1 - r.y0, 1) << column[k];
            }
            EXPECT_GE(r.x0, card.x1) << column[k] << " right of the card";
            if (k) EXPECT_LE(rect(FrGetChild(matrix, column[k - 1])).y1, r.y0 + 0.5f) << column[k] << " above";
            parts.push_back(r);
        }
        for (size_t i = 0; i < parts.size(); i++) {
            EXPECT_TRUE(inside(parts[i], client)) << "part " << i << " inside the dialog";
            for (size_t j = i + 1; j < parts.size(); j++) EXPECT_TRUE(apart(parts[i], parts[j])) << i << " and " << j;
        }
        // The cells: ten to a row, row 0 at the top.
        HFrame cardFrame = FrGetChild(matrix, UI_MATRIX_CARD);
        for (u32 row = 0; row < 10; row++)
            for (u32 col = 0; col < 10; col++) {
                const FrRect c = rect(UiMatrixCardCell(cardFrame, row, col));
                EXPECT_NEAR(card.x0 + 25.6f * (float)col, c.x0, 0.5f) << row << "," << col;
                EXPECT_NEAR(card.y1 - 25.6f * (float)(row + 1), c.y0, 0.5f) << row << "," << col;
                EXPECT_NEAR(25.6f, c.x1 - c.x0, 0.5f);
            }
        requested = rect(UiMatrixCardCell(cardFrame, 1, 5));  // cell 4: row 1, column E
        label = rect(UiMatrixCardCell(cardFrame, 0, 3));
        plain = rect(UiMatrixCardCell(cardFrame, 5, 5));
        // The keys: inside the keypad, on a grid of three columns and four rows, apart from
        // each other; the clear key right of the tenth place.
        HFrame keypad = FrGetChild(matrix, UI_MATRIX_KEYPAD);
        std::vector<FrRect> all;
        std::set<float> xs, ys;
        for (u32 d = 0; d <= 10; d++) {
            const FrRect k = rect(FrGetChild(keypad, d));
            EXPECT_TRUE(inside(k, pad)) << "key " << d;
            EXPECT_NEAR(32, k.y1 - k.y0, 0.5f);
            if (d < 10) EXPECT_NEAR(32, k.x1 - k.x0, 0.5f);
            for (const FrRect& other : all) EXPECT_TRUE(apart(k, other)) << "key " << d;
            all.push_back(k);
            xs.insert(std::round(k.x0));
            ys.insert(std::round(k.y0));
        }
        EXPECT_EQ(3u, xs.size());
        EXPECT_EQ(4u, ys.size());
        first = keys(keypad);
    });
    // Another pass deals the digits new places.
    bool moved = false;
    for (int pass = 0; pass < 10 && !moved; pass++) {
        In([&] { FrInvalidateLayout(FrGetChild(FrGetChild(LoginPage(), UI_LOGIN_MATRIX), UI_MATRIX_KEYPAD)); });
        Frames(1);
        In([&] {
            std::vector<std::pair<float, float>> now =
                keys(FrGetChild(FrGetChild(LoginPage(), UI_LOGIN_MATRIX), UI_MATRIX_KEYPAD));
            std::vector<std::pair<float, float>> a = now, b = first;
            std::sort(a.begin(), a.end());
            std::sort(b.begin(), b.end());
            EXPECT_EQ(b, a) << "the same places";
            moved = now != first;
        });
    }
    EXPECT_TRUE(moved);
    // The pixels a little inside each cell's lower-left corner.
    Frames(2);
    auto at = [](const FrRect& r) { return Pixel((u32)(r.x0 + 5), 767 - (u32)(r.y0 + 5)); };
    auto red = [](u32 c) { return (c >> 16 & 0xFF) > (c >> 8 & 0xFF) + 60 && (c >> 16 & 0xFF) > (c & 0xFF) + 60; };
    auto green = [](u32 c) { return (c >> 8 & 0xFF) > (c >> 16 & 0xFF) + 60 && (c >> 8 & 0xFF) > (c & 0xFF) + 60; };
    EXPECT_TRUE(green(at(requested))) << std::hex << at(requested);
    EXPECT_TRUE(red(at(label))) << std::hex << at(label);
    EXPECT_FALSE(red(at(plain)) || green(at(plain))) << std::hex << at(plain);
}

// Keypad slots are a shuffle of 0-9, drawn anew each time.
TEST(UiLoginNames, KeypadSlots) {
    bool moved = false;
    u32 first[10];
    UiMatrixKeypadSlots(first);
    for (int pass = 0; pass < 20; pass++) {
        u32 slots[10];
        UiMatrixKeypadSlots(slots);
        u32 seen = 0;
        for (u32 s : slots) seen |= 1u << s;
        EXPECT_EQ(0x3FFu, seen);
        moved |= memcmp(slots, first, sizeof slots) != 0;
    }
    EXPECT_TRUE(moved);
}


// The agreement shows only when the account's territory is known, the table has a version and
// the account accepted another one; languages beyond the table read the language-0 text.
// Game-account names compare over the shorter length only.
TEST(UiLoginNames, ChainRules) {
    const struct {
        i32 territory;
        u32 table, accepted;
        bool want;
    } eula[] = {{-1, 5, 4, false}, {0, 0, 4, false}, {2, 5, 5, false}, {2, 5, 4, true}, {6, 1, 0, true}};
    for (const auto& c : eula)
        EXPECT_EQ(c.want, UiLoginEulaNeeded(c.territory, c.table, c.accepted)) << c.territory << " " << c.table;
    ConstEulaRec row{3, 9, {}};
    for (u32 i = 0; i < CONST_EULA_LANGUAGES; i++) row.files[i] = i == 0 ? u"zero" : u"other";
    for (u32 language : {0u, 10u, 11u, 17u})
        EXPECT_EQ(std::u16string(language == 0 || language >= 11 ? u"zero" : u"other"),
                  (const char16_t*)UiEulaFile(&row, language))
            << language;
    const struct {
        const char16_t *a, *b;
        int sign;
    } names[] = {{u"alpha", u"alphabet", 0}, {u"abd", u"abc", 1}, {u"Zed", u"abc", -1}, {u"", u"x", 0}};
    for (const auto& c : names) {
        i32 got = UiChooseAccountCompare((const wchar*)c.a, (const wchar*)c.b);
        EXPECT_EQ(c.sign, got > 0 ? 1 : got < 0 ? -1 : 0) << Describe((const wchar*)c.a);
    }
}

// Fixtures of the chain: the agreement table with territory 2 at version 78 (the server's
// login says the account accepted 77), and what the server received.
ConstEulaRec g_eulaRows[CONST_EULA_PAGES] = {{0, 0, {}}, {1, 0, {}}, {2, 78, {}}, {3, 0, {}},
                                             {4, 0, {}}, {5, 0, {}}, {6, 0, {}}};
// {message id, first value}, written by the server's thread.
std::mutex g_receivedLock;
std::vector<std::pair<u32, u64>> g_received;
bool Received(u32 id, u64 value) {
    std::lock_guard<std::mutex> lock(g_receivedLock);
    for (auto [i, v] : g_received)
        if (i == id && v == value) return true;
    return false;
}
bool ReceivedId(u32 id) {
    std::lock_guard<std::mutex> lock(g_receivedLock);
    for (auto [i, v] : g_received)
        if (i == id) return true;
    return false;
}

std::atomic<u32> g_resends{0};

void AnswerAndRecord(Peer& p, const Message& m) {
    {
        std::lock_guard<std::mutex> lock(g_receivedLock);
        g_received.push_back({m.id, m.v.empty() ? 0 : m.v[0].n});
    }
    if (m.id == 5) {
        // The e-mail change: accepted.
        p.Send(3, {m.v[0].n, 0});
        return;
    }
    if (m.id == 23) {
        // The validation mail: the first request of a login fails with code 9.
        p.Send(3, {m.v[0].n, g_resends++ == 0 ? 9u : 0u});
        return;
    }
    AnswerLogin(p, m);
}

class UiLoginChainTest : public UiLoginTest {
public:
    HFrame Page(u32 id) {
        HFrame f = 0;
        In([&] { f = FrGetChild(LoginPage(), id); });
        return f;
    }
    // Logs in as an account whose address is not validated; the validation dialog opens.
    void LoginUnvalidated() {
        g_accountState = 3;
        g_resends = 0;
        {
            std::lock_guard<std::mutex> lock(g_receivedLock);
            g_received.clear();
        }
        UiEulaSetTableForTests(g_eulaRows);
        StartLogin(nullptr, AnswerAndRecord);
        Type(u"player@example.com", u"secret");
        PressLogin();
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_LOGIN));
        Frames(2);
        ASSERT_NE(0u, Page(UI_LOGIN_VALIDATION));
    }
    // The login dialog is back and usable and the session was ended.
    void ExpectBackAtLogin(const char* why) {
        In([&] {
            EXPECT_TRUE(FrIsShown(Dialog())) << why;
            EXPECT_TRUE(FrIsEnabled(Dialog())) << why;
            EXPECT_FALSE(GcIsLoggedIn()) << why;
        });
        EXPECT_EQ((u32)UI_SCREEN_LOGIN, Kind()) << why;
    }
    std::string TextOf(HFrame text, bool marked = false) {
        std::string out;
        In([&] {
            Array<wchar> shown;
            if (marked) CtlTextMlGetSourceText(text, &shown);
            else CtlTextGetSourceText(text, &shown);
            out = shown.count ? Describe(shown.data) : "";
        });
        return out;
    }
    void Link(HFrame text) {
        In([&] { FrNotifyParent(text, 7, (void*)(uintptr_t)1, nullptr); });
    }
    void Press(HFrame button) {
        In([&] { FrNotifyParent(button, 6, nullptr, nullptr); });
    }
};

// An account whose address is not validated meets the validation dialog first (naming the
// address, the login dialog hidden); going on passes through the agreement, whose acceptance
// sends the table's version, and then hands over to the character selection.
TEST_F(UiLoginChainTest, ValidationThenAgreementThenHandOver) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    LoginUnvalidated();
    HFrame validation = Page(UI_LOGIN_VALIDATION);
    EXPECT_EQ("334{7:'player@example.com'}", TextOf(FrGetChild(validation, 0)));
    In([&] {
        EXPECT_FALSE(FrIsShown(Dialog()));
        EXPECT_EQ(0u, FrGetChild(LoginPage(), UI_LOGIN_EULA));
    });
    Link(FrGetChild(validation, UI_VALIDATION_CONTINUE));
    HFrame eula = Page(UI_LOGIN_EULA);
    ASSERT_NE(0u, eula);
    EXPECT_EQ(0u, Page(UI_LOGIN_VALIDATION));
    Press(FrGetChild(eula, UI_EULA_ACCEPT));
    ASSERT_TRUE(PumpUntil([&] { return Kind() == UI_SCREEN_CHARACTER_SELECT; }));
    EXPECT_TRUE(PumpUntil([&] { return Received(38, 78); })) << "the agreement version goes to the server";
}

// Every way out of the chain ends the session and returns to the login dialog: cancelling the
// validation, declining the agreement, cancelling the change of address.
TEST_F(UiLoginChainTest, EveryCancelEndsTheSession) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const struct {
        const char* name;
        std::function<void(UiLoginChainTest*)> leave;
        u32 gone;
    } cases[] = {
        {"validation cancelled",
         [](UiLoginChainTest* t) { t->Press(FrGetChild(t->Page(UI_LOGIN_VALIDATION), UI_VALIDATION_CANCEL)); },
         UI_LOGIN_VALIDATION},
        {"agreement declined",
         [](UiLoginChainTest* t) {
             t->Link(FrGetChild(t->Page(UI_LOGIN_VALIDATION), UI_VALIDATION_CONTINUE));
             t->Press(FrGetChild(t->Page(UI_LOGIN_EULA), UI_EULA_DECLINE));
         },
         UI_LOGIN_EULA},
        {"address change cancelled",
         [](UiLoginChainTest* t) {
             t->Link(FrGetChild(t->Page(UI_LOGIN_VALIDATION), UI_VALIDATION_CHANGE));
             t->Press(FrGetChild(t->Page(UI_LOGIN_RENAME), UI_EMAIL_CANCEL));
         },
         UI_LOGIN_RENAME},
    };
    for (const auto& c : cases) {
        LoginUnvalidated();
        c.leave(this);
        Frames(2);
        EXPECT_EQ(0u, Page(c.gone)) << c.name;
        ExpectBackAtLogin(c.name);
        StopUi();
        g_notices.clear();
    }
}

// The change of address from the validation dialog (its first link): the new address is
// checked (not an address, the current one, a confirmation that differs) before anything is
// sent; an accepted change ends the session and names both addresses over the login dialog.
TEST_F(UiLoginChainTest, ChangeOfAddress) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    LoginUnvalidated();
    Link(FrGetChild(Page(UI_LOGIN_VALIDATION), UI_VALIDATION_CHANGE));
    HFrame rename = Page(UI_LOGIN_RENAME);
    ASSERT_NE(0u, rename) << "the first link opens the change of address";
    auto fill = [&](const char16_t* address, const char16_t* again) {
        In([&] {
            CtlEditSetText(FrGetChild(rename, UI_EMAIL_NEW), (const wchar*)address);
            CtlEditSetText(FrGetChild(rename, UI_EMAIL_AGAIN), (const wchar*)again);
            CtlEditSetText(FrGetChild(rename, UI_EMAIL_PASSWORD), u"secret");
            FrNotifyParent(FrGetChild(rename, UI_EMAIL_SUBMIT), 6, nullptr, nullptr);
        });
    };
    const struct {
        const char16_t *address, *again;
        std::string box;
    } refused[] = {
        {u"a@b", u"a@b", "1276{7:'a@b'}"},
        {u"player@example.com", u"player@example.com", "317"},
        {u"new@example.com", u"new@example.org", "316"},
    };
    for (const auto& c : refused) {
        fill(c.address, c.again);
        std::string box = "<none>";
        In([&] {
            HFrame b = FrGetChild(rename, UI_EMAIL_BOX);
            HFrame view = b ? FrGetChild(FrGetChild(b, 0), 1) : 0;
            if (!view) return;
            Array<wchar> shown;
            CtlTextMlGetSourceText(CtlViewGetContent(view), &shown);
            box = Describe(shown.data);
            // Closing the box clears the password.
            FrNotifyParent(b, 6, nullptr, nullptr);
            wchar pw[8];
            CtlEditGetText(FrGetChild(rename, UI_EMAIL_PASSWORD), 8, pw);
            EXPECT_EQ(0, pw[0]);
        });
        EXPECT_EQ(c.box, box) << Describe((const wchar*)c.address);
    }
    Frames(3);
    EXPECT_FALSE(ReceivedId(5)) << "nothing sent for a refused address";
    fill(u"new@example.com", u"new@example.com");
    ASSERT_TRUE(PumpUntil([&] { return Page(UI_LOGIN_RENAMED_BOX) != 0; }));
    EXPECT_EQ(0u, Page(UI_LOGIN_RENAME));
    ExpectBackAtLogin("after the change");
}

// The validation mail sent again: a failure shows its error box, which offers to try again;
// once sent, a notice over the login dialog, whose closing goes on with the chain (here
// straight to the hand-over, the agreement table being empty).
TEST_F(UiLoginChainTest, ValidationMailSentAgain) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    LoginUnvalidated();
    UiEulaSetTableForTests(nullptr);
    HFrame validation = Page(UI_LOGIN_VALIDATION);
    Link(FrGetChild(validation, UI_VALIDATION_RESEND));
    ASSERT_TRUE(PumpUntil([&] {
        HFrame box = 0;
        In([&] { box = FrGetChild(validation, UI_VALIDATION_ERROR); });
        return box != 0;
    }));
    In([&] {
        EXPECT_FALSE(FrIsEnabled(validation));
        EXPECT_EQ(0u, FrGetChild(validation, UI_VALIDATION_WAIT));
        FrNotifyParent(FrGetChild(validation, UI_VALIDATION_ERROR), 7, nullptr, nullptr);
    });
    ASSERT_TRUE(PumpUntil([&] { return Page(UI_LOGIN_NOTICE) != 0; }));
    EXPECT_EQ(0u, Page(UI_LOGIN_VALIDATION));
    Press(Page(UI_LOGIN_NOTICE));
    EXPECT_TRUE(PumpUntil([&] { return Kind() == UI_SCREEN_CHARACTER_SELECT; }));
}

// The login library asks for the computer's authorisation: the dialog opens with the text of
// the reason, submits the typed code to the library and, cancelled, cancels the login, which
// returns the login dialog to editing.
TEST_F(UiLoginChainTest, DeviceAuthorisation) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    StartLogin();
    PortalTestScript second = OneAccount();
    second.secondStep = 4;
    SetPortalScript(second);
    Type(u"player@example.com", u"secret");
    PressLogin();
    ASSERT_TRUE(PumpUntil([&] { return Page(UI_LOGIN_DEVICE) != 0; }));
    HFrame device = Page(UI_LOGIN_DEVICE);
    EXPECT_EQ("99707", TextOf(FrGetChild(device, UI_DEVICE_INTRO), true));
    In([&] { CtlEditSetText(FrGetChild(device, UI_DEVICE_CODE), u"1234"); });
    Press(FrGetChild(device, UI_DEVICE_SUBMIT));
    EXPECT_NE(std::string::npos, PortalCalls().find("SecondaryAuth")) << PortalCalls();
    In([&] { EXPECT_FALSE(FrIsEnabled(FrGetChild(device, UI_DEVICE_SUBMIT))); });
    Press(FrGetChild(device, UI_DEVICE_CANCEL));
    EXPECT_EQ(0u, Page(UI_LOGIN_DEVICE));
    EXPECT_NE(std::string::npos, PortalCalls().find("CancelLogin(1)")) << PortalCalls();
    ASSERT_TRUE(PumpUntil([&] {
        bool editing = false;
        In([&] { editing = FrIsEnabled(Dialog()) && !FrGetChild(Dialog(), UI_LOGIN_DLG_WAIT); });
        return editing;
    }));
}

// Choosing a game account: the names sorted, the first selected; choosing passes the name to
// the library and returns to the login dialog; a double press chooses at once.
TEST_F(UiLoginChainTest, ChooseGameAccount) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const wchar* names[] = {u"zeta", u"beta", u"alpha"};
    UiChooseAccountSetNamesForTests(names, 3);
    StartLogin();
    In([&] { FrNotifyParent(Dialog(), 9, nullptr, nullptr); });
    HFrame choose = Page(UI_LOGIN_CHOOSE);
    ASSERT_NE(0u, choose);
    std::vector<std::string> order;
    In([&] {
        EXPECT_FALSE(FrIsShown(Dialog()));
        HFrame list = CtlViewGetContent(FrGetChild(choose, UI_CHOOSE_LIST));
        for (HFrame row = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); row;
             row = FrGetRelative(list, FR_REL_NEXT_CREATED, row)) {
            wchar name[65];
            FrSendMsg(row, 72, name, nullptr);
            order.push_back(Narrow(name));
        }
        u32 sel[2] = {};
        FrSendMsg(list, 87, nullptr, sel);
        ASSERT_EQ(1u, sel[0]);
        wchar selected[65];
        FrSendMsg(FrGetChild(list, sel[1]), 72, selected, nullptr);
        EXPECT_EQ("alpha", Narrow(selected));
        EXPECT_TRUE(FrIsEnabled(FrGetChild(choose, UI_CHOOSE_OK)));
    });
    EXPECT_EQ((std::vector<std::string>{"alpha", "beta", "zeta"}), order);
    Press(FrGetChild(choose, UI_CHOOSE_OK));
    EXPECT_EQ(0u, Page(UI_LOGIN_CHOOSE));
    EXPECT_NE(std::string::npos, PortalCalls().find("RequestGameToken(dm1,alpha)")) << PortalCalls();
    In([&] { EXPECT_TRUE(FrIsShown(Dialog())); });
    // Again: a double press on the last row chooses it at once.
    In([&] { FrNotifyParent(Dialog(), 9, nullptr, nullptr); });
    choose = Page(UI_LOGIN_CHOOSE);
    ASSERT_NE(0u, choose);
    In([&] {
        HFrame list = CtlViewGetContent(FrGetChild(choose, UI_CHOOSE_LIST));
        HFrame last = FrGetRelative(list, FR_REL_LAST_CREATED, 0);
        FrNotifyParent(last, 7, nullptr, nullptr);
        FrNotifyParent(last, 8, nullptr, nullptr);
    });
    EXPECT_EQ(0u, Page(UI_LOGIN_CHOOSE));
    EXPECT_NE(std::string::npos, PortalCalls().find("RequestGameToken(dm1,zeta)")) << PortalCalls();
}

// The rating notice: only for territory 1, built once per change of territory.
TEST_F(UiLoginChainTest, RatingNotice) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    StartLogin();
    auto post = [&](i32 territory) {
        In([&] {
            UiPostedRecord p{GC_NOTICE_HELLO, 0, 4, (const u8*)&territory};
            FrMsgSend(FrResolve(LoginPage()), FR_NOTICE_POSTED, &p, nullptr);
        });
    };
    EXPECT_EQ(0u, Page(UI_LOGIN_RATING)) << "territory 7";
    post(1);
    HFrame notice = Page(UI_LOGIN_RATING);
    ASSERT_NE(0u, notice);
    EXPECT_NE(0u, Page(UI_LOGIN_RATING_REASON));
    EXPECT_EQ("73187", TextOf(Page(UI_LOGIN_RATING_TEXT)));
    post(1);
    EXPECT_EQ(notice, Page(UI_LOGIN_RATING)) << "not rebuilt without a change";
    post(2);
    EXPECT_EQ(0u, Page(UI_LOGIN_RATING));
    EXPECT_EQ(0u, Page(UI_LOGIN_RATING_TEXT));
}


// The news panel beside the login dialog: the file's sections that match the player (a bad
// token drops only its own section, the chat filter is never an item), then the seasonal item
// of the day and the two rotations; only the first item starts expanded, and a header press
// toggles its body. The panel fades in once it has items.
TEST_F(UiLoginChainTest, NewsPanel) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const std::string path = testing::TempDir() + "motd_panel.ini";
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        fputs("[News]\nexact=LangEnglish\nheader=Hello\ntext=Body\n"
              "[German]\nexact=LangGerman LocEurope\nheader=Hallo\n"
              "[Bad]\nexact=LangEnglish Bogus\nheader=Never\n"
              "[chatfilter]\nheader=Filter\n"
              "[Second]\npartial=LangGerman langenglish\nheader=Two\ntext=More\n",
              f);
        fclose(f);
    }
    std::u16string wide(path.begin(), path.end());
    // New Year's noon (the winter item of 1 January) in 2024, and in 2001, before the rotations'
    // first week: their week count wraps around there as the clock's does.
    const struct {
        i64 now;
        const char* rotationA;
        const char* rotationB;
    } clocks[] = {{1704110400, "100083", "100065"}, {978350400, "100081", "100057"}};
    for (const auto& c : clocks) {
        SCOPED_TRACE(c.now);
        UiMotdSetSourceForTests((const wchar*)wide.c_str(), c.now);
        StartLogin();
        Frames(20);
        HFrame panel = Page(UI_LOGIN_MOTD);
        ASSERT_NE(0u, panel);
        // The items come as the file is read; under load that can take more than a few frames.
        ASSERT_TRUE(PumpUntil([&] {
            u32 items = 0;
            In([&] {
                HFrame list = CtlViewGetContent(FrGetChild(panel, UI_MOTD_LIST));
                for (HFrame item = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); item;
                     item = FrGetRelative(list, FR_REL_NEXT_CREATED, item))
                    items++;
            });
            return items >= 5;
        })) << "the news items";
        const std::vector<std::string> want = {"8{7:'Hello'}", "8{7:'Two'}", "99859", c.rotationA, c.rotationB};
        std::vector<std::string> headers;
        std::vector<bool> open;
        HFrame first = 0;
        In([&] {
            HFrame list = CtlViewGetContent(FrGetChild(panel, UI_MOTD_LIST));
            for (HFrame item = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); item;
                 item = FrGetRelative(list, FR_REL_NEXT_CREATED, item)) {
                if (!first) first = item;
                Array<wchar> text;
                CtlTextMlGetSourceText(FrGetChild(item, UI_MOTD_ITEM_HEADER), &text);
                headers.push_back(text.count ? Describe(text.data) : "");
                open.push_back(FrIsShown(FrGetChild(item, UI_MOTD_ITEM_BODY)));
            }
        });
        EXPECT_EQ(want, headers);
        EXPECT_EQ((std::vector<bool>{true, false, false, false, false}), open);
        // In a panel too low for every item the list keeps to the room under the heading (the
        // heading on the top line), and scrolls there.
        In([&] { FrSetRectAnchored(panel, FrPoint{0, 0}, FrSize{380, 120}); });
        Frames(5);
        In([&] {
            FrRect box{}, heading{}, list{};
            FrGetFrameRect(&box, panel);
            FrGetFrameRect(&heading, FrGetChild(panel, UI_MOTD_TITLE));
            FrGetFrameRect(&list, FrGetChild(panel, UI_MOTD_LIST));
            EXPECT_FLOAT_EQ(box.y1 - 16, heading.y1) << "the heading on the top line";
            EXPECT_GT(heading.y1 - heading.y0, 0.0f);
            EXPECT_LE(list.y1, heading.y0) << "the list under the heading";
            EXPECT_FLOAT_EQ(box.y0 + 16, list.y0);
            EXPECT_FLOAT_EQ(box.x1 - box.x0 - 32, list.x1 - list.x0);
            HFrame content = CtlViewGetContent(FrGetChild(panel, UI_MOTD_LIST));
            FrRect items{};
            FrGetFrameRect(&items, content);
            EXPECT_GT(items.y1 - items.y0, list.y1 - list.y0) << "more items than room: the view scrolls";
        });
        ASSERT_TRUE(PumpUntil([&] {
            float opacity = 0;
            In([&] { opacity = FrGetOpacity(panel); });
            return opacity > 0.99f;
        })) << "faded in";
        In([&] {
            FrNotifyParent(FrGetChild(first, UI_MOTD_ITEM_HEADER), 7, nullptr, nullptr);
            EXPECT_FALSE(FrIsShown(FrGetChild(first, UI_MOTD_ITEM_BODY)));
            // Another dialog hides the panel with the login dialog.
            FrNotifyParent(Dialog(), 9, nullptr, nullptr);
            EXPECT_FALSE(FrIsShown(panel));
        });
        StopUi();
    }
    remove(path.c_str());
}


// What the holder of a re-authentication told its parent.
std::vector<u32> g_holderCodes;
u32 HolderParentProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_NOTIFY && ((const FrNotifyRecord*)in)->code >= 6)
        g_holderCodes.push_back(((const FrNotifyRecord*)in)->code);
    return FrDefProc(record, in, out);
}

// Re-authentication (the error display's answer to code 14): the account in use is fixed, the
// remembered security text editable; a good password logs in again and the holder reports a
// retry (7); a refused one shows the login error and, once closed, gives the dialog back.
TEST_F(UiLoginChainTest, ReAuthentication) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    for (u16 status : {0, 3}) {
        g_holderCodes.clear();
        StartLogin([] { PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, u"Sec"); });
        Type(u"player@example.com", u"secret");
        PressLogin();
        ASSERT_TRUE(PumpUntil([&] { return Kind() == UI_SCREEN_CHARACTER_SELECT; }));
        PortalTestScript script = OneAccount();
        script.loginStatus[0] = status;
        SetPortalScript(script);
        HFrame parent = 0, auth = 0;
        In([&] {
            parent = FrCreate(FrGetChild(Game(), UI_GAME_PREGAME), 0, 77, HolderParentProc, 0, nullptr);
            ASSERT_TRUE(FrIsVisible(parent));
            HFrame holder = UiErrorShowCode(parent, 1, 14);
            auth = FrGetChild(holder, 0);
            ASSERT_NE(0u, auth);
            HFrame control = FrGetChild(FrGetChild(auth, UI_AUTH_CONTROL), 0);
            HFrame account = FrGetChild(control, UI_LOGIN_CTL_ACCOUNT), security = FrGetChild(control, UI_LOGIN_CTL_SECURITY);
            wchar text[64];
            CtlEditGetText(account, 64, text);
            EXPECT_EQ("player@example.com", Narrow(text));
            EXPECT_FALSE(FrIsEnabled(account));
            CtlEditGetText(security, 64, text);
            EXPECT_EQ("Sec", Narrow(text));
            EXPECT_TRUE(FrIsEnabled(security));
            EXPECT_EQ(0u, FrGetChild(control, UI_LOGIN_CTL_REMEMBER));
            EXPECT_FALSE(FrIsEnabled(FrGetChild(auth, UI_AUTH_LOGIN))) << "no password yet";
            HFrame pw = FrGetChild(control, UI_LOGIN_CTL_PASSWORD);
            for (char16_t c : std::u16string(u"again")) {
                u16 ch = (u16)c;
                FrMsgSend(FrResolve(pw), FR_MSG_CHAR, &ch, nullptr);
            }
            EXPECT_TRUE(FrIsEnabled(FrGetChild(auth, UI_AUTH_LOGIN)));
            FrNotifyParent(FrGetChild(auth, UI_AUTH_LOGIN), 6, nullptr, nullptr);
        });
        if (status == 0) {
            ASSERT_TRUE(PumpUntil([&] { return !g_holderCodes.empty(); }));
            EXPECT_EQ(std::vector<u32>{7}, g_holderCodes);
            In([&] { EXPECT_EQ(0u, FrGetChild(parent, 1)) << "the holder is gone"; });
        } else {
            ASSERT_TRUE(PumpUntil([&] {
                HFrame box = 0;
                In([&] { box = FrIsValid(auth) ? FrGetChild(auth, UI_AUTH_ERROR) : 0; });
                return box != 0;
            }));
            In([&] {
                EXPECT_FALSE(FrIsEnabled(auth));
                FrNotifyParent(FrGetChild(auth, UI_AUTH_ERROR), 6, nullptr, nullptr);
                EXPECT_TRUE(FrIsEnabled(auth));
                HFrame control = FrGetChild(FrGetChild(auth, UI_AUTH_CONTROL), 0);
                EXPECT_TRUE(FrIsEnabled(FrGetChild(control, UI_LOGIN_CTL_PASSWORD)));
            });
            EXPECT_TRUE(g_holderCodes.empty());
        }
        EXPECT_NE(std::string::npos, PortalCalls().find("Login(player@example.com,again")) << PortalCalls();
        StopUi();
        g_notices.clear();
    }
}


// The creation pages' rules: the address (flags 0: "a@b" is not one) and its exact repeat, a
// password of at least seven characters and its exact repeat; a complete postal address;
// the country order.
TEST(UiLoginNames, CreationRules) {
    const struct {
        const char16_t *email, *again, *password, *passwordAgain;
        bool met[4];
    } rules[] = {
        {u"new@example.com", u"new@example.com", u"1234567", u"1234567", {true, true, true, true}},
        {u"new@example.com", u"New@example.com", u"123456", u"123456", {true, false, false, false}},
        {u"a@b", u"a@b", u"abcdefg", u"abcdefG", {false, false, true, false}},
        {u"", u"", u"", u"", {false, false, false, false}},
    };
    for (const auto& c : rules) {
        bool met[4];
        UiActEmailRules((const wchar*)c.email, (const wchar*)c.again, (const wchar*)c.password,
                        (const wchar*)c.passwordAgain, met);
        for (int i = 0; i < 4; i++) EXPECT_EQ(c.met[i], met[i]) << Narrow((const wchar*)c.email) << " rule " << i;
    }
    auto address = [](const char16_t* line1, const char16_t* line2, const char16_t* city) {
        UiActAddress a{};
        StrCopyW(a.firstName, u"Ann", 28);
        StrCopyW(a.lastName, u"Lee", 28);
        StrCopyW(a.address1, (const wchar*)line1, 32);
        StrCopyW(a.address2, (const wchar*)line2, 32);
        StrCopyW(a.city, (const wchar*)city, 28);
        StrCopyW(a.postal, u"12345", 12);
        return a;
    };
    EXPECT_TRUE(UiActAddressComplete(address(u"1 Road", u"", u"Town"), u"GB"));
    EXPECT_TRUE(UiActAddressComplete(address(u"", u"2 Lane", u"Town"), u"GB")) << "the second line alone";
    EXPECT_FALSE(UiActAddressComplete(address(u"", u"", u"Town"), u"GB"));
    EXPECT_FALSE(UiActAddressComplete(address(u"1 Road", u"", u""), u"GB"));
    EXPECT_FALSE(UiActAddressComplete(address(u"1 Road", u"", u"Town"), u"__")) << "no country chosen";
    std::vector<std::pair<std::u16string, std::u16string>> countries = {
        {u"DE", u"Germany"}, {u"AT", u"austria"}, {u"US", u"United States"}, {u"BE", u"Belgium"},
        {u"__", u"Choose"},  {u"CA", u"Canada"},  {u"ZA", u"South Africa"},
    };
    std::stable_sort(countries.begin(), countries.end(), [](const auto& a, const auto& b) {
        return UiActCountryAfter((const wchar*)b.first.c_str(), (const wchar*)b.second.c_str(),
                                 (const wchar*)a.first.c_str(), (const wchar*)a.second.c_str());
    });
    std::string order;
    for (const auto& c : countries) order += Narrow((const wchar*)c.first.c_str()) + " ";
    EXPECT_EQ("__ CA DE US AT BE ZA ", order);
}

// Account creation from the login screen's link: Next waits for the create choice and for a
// complete address, Create for all four rules; the account is created and the address stored
// with it, and closing the confirmation returns to the login screen.
TEST_F(UiLoginChainTest, CreatesAnAccount) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    {
        std::lock_guard<std::mutex> lock(g_receivedLock);
        g_received.clear();
    }
    StartLogin(nullptr, [](Peer& p, const Message& m) {
        {
            std::lock_guard<std::mutex> lock(g_receivedLock);
            g_received.push_back({m.id, m.v.empty() ? 0 : m.v[0].n});
        }
        if (m.id == 3 || m.id == 40) p.Send(3, {m.v[0].n, 0});
        else AnswerHello(p, m);
    });
    In([&] { FrNotifyParent(FrGetChild(Dialog(), UI_LOGIN_DLG_CREATE), 6, nullptr, nullptr); });
    HFrame screen = 0;
    In([&] { screen = FrGetChild(Game(), UI_GAME_ACCOUNT_CREATE); });
    ASSERT_NE(0u, screen);
    auto enabled = [&](u32 id) {
        bool on = false;
        In([&] { on = FrIsEnabled(FrGetChild(screen, id)) && FrIsShown(FrGetChild(screen, id)); });
        return on;
    };
    auto page = [&] {
        i32 p = -1;
        In([&] { p = UiActCreatePage(screen); });
        return p;
    };
    auto type = [&](HFrame edit, const char16_t* text) {
        In([&] {
            CtlEditSetText(edit, u"");
            for (const char16_t* c = text; *c; c++) {
                u16 ch = (u16)*c;
                FrMsgSend(FrResolve(edit), FR_MSG_CHAR, &ch, nullptr);
            }
        });
    };
    auto press = [&](u32 id) { In([&] { FrNotifyParent(FrGetChild(screen, id), 6, nullptr, nullptr); }); };
    EXPECT_FALSE(enabled(UI_ACT_NEXT)) << "no choice made yet";
    In([&] { FrNotifyParent(FrGetChild(FrGetChild(screen, UI_ACT_START), UI_ACT_START_CREATE), 6, nullptr, nullptr); });
    EXPECT_TRUE(enabled(UI_ACT_NEXT));
    press(UI_ACT_NEXT);
    ASSERT_EQ((i32)UI_ACT_PAGE_ADDRESS, page());
    EXPECT_FALSE(enabled(UI_ACT_NEXT)) << "the address is empty";
    HFrame addr = 0;
    In([&] { addr = FrGetChild(screen, UI_ACT_ADDRESS); });
    const std::pair<u32, const char16_t*> fields[] = {{UI_ACT_FIRST_NAME, u"Ann"}, {UI_ACT_LAST_NAME, u"Lee"},
                                                      {UI_ACT_ADDRESS2, u"2 Lane"}, {UI_ACT_CITY, u"Town"},
                                                      {UI_ACT_POSTAL, u"12345"}};
    for (auto [id, text] : fields) type(FrGetChild(addr, id), text);
    EXPECT_FALSE(enabled(UI_ACT_NEXT)) << "no country yet";
    In([&] {
        HFrame list = FrGetChild(addr, UI_ACT_COUNTRY);
        const intptr_t country = CtlDropListGetItemValue(list, 0) != 0 ? 0 : 1;  // any but "no country"
        FrSendMsg(list, 81, (void*)country, nullptr);
        FrNotifyParent(list, 6, (void*)country, nullptr);
    });
    EXPECT_TRUE(enabled(UI_ACT_NEXT));
    // Emptying a field takes Next away again at once.
    type(FrGetChild(addr, UI_ACT_CITY), u"");
    In([&] { FrNotifyParent(FrGetChild(addr, UI_ACT_CITY), 6, nullptr, nullptr); });
    EXPECT_FALSE(enabled(UI_ACT_NEXT));
    type(FrGetChild(addr, UI_ACT_CITY), u"Town");
    press(UI_ACT_NEXT);
    ASSERT_EQ((i32)UI_ACT_PAGE_EMAIL, page());
    EXPECT_FALSE(enabled(UI_ACT_CREATE));
    HFrame email = 0;
    In([&] { email = FrGetChild(screen, UI_ACT_EMAIL); });
    type(FrGetChild(email, UI_ACT_EMAIL_EDIT), u"new@example.com");
    type(FrGetChild(email, UI_ACT_EMAIL_VERIFY), u"new@example.com");
    type(FrGetChild(email, UI_ACT_PASSWORD), u"secret1");
    EXPECT_FALSE(enabled(UI_ACT_CREATE));
    type(FrGetChild(email, UI_ACT_PASSWORD_VERIFY), u"secret1");
    EXPECT_TRUE(enabled(UI_ACT_CREATE));
    press(UI_ACT_CREATE);
    ASSERT_TRUE(PumpUntil([&] {
        HFrame box = 0;
        In([&] { box = FrGetChild(screen, UI_ACT_DONE); });
        return box != 0;
    }));
    EXPECT_TRUE(PumpUntil([&] { return ReceivedId(40); })) << "the address is stored";
    EXPECT_TRUE(ReceivedId(3));
    press(UI_ACT_DONE);
    EXPECT_TRUE(PumpUntil([&] {
        HFrame login = 0;
        In([&] { login = LoginPage(); });
        return login != 0 && Kind() == UI_SCREEN_LOGIN;
    }));
}


// The address and e-mail pages are tab groups: Tab walks their fields in order and wraps from
// the last field to the first inside the page, Shift+Tab the other way.
TEST_F(UiLoginChainTest, AccountPagesTabOrder) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    StartLogin();
    HFrame screen = 0;
    In([&] {
        FrNotifyParent(FrGetChild(Dialog(), UI_LOGIN_DLG_CREATE), 6, nullptr, nullptr);
        screen = FrGetChild(Game(), UI_GAME_ACCOUNT_CREATE);
        FrNotifyParent(FrGetChild(FrGetChild(screen, UI_ACT_START), UI_ACT_START_CREATE), 6, nullptr, nullptr);
        FrNotifyParent(FrGetChild(screen, UI_ACT_NEXT), 6, nullptr, nullptr);
    });
    ASSERT_NE(0u, screen);
    // Presses Tab (with Shift when back) in the focused field and names the child then focused.
    auto tab = [&](HFrame page, bool back) {
        u32 id = 999;
        In([&] {
            CtlKeyMsg key = {22, 0, back ? 4u : 0u};
            FrMsgSend(FrResolve(FrGetFocus()), FR_MSG_KEY_DOWN, &key, nullptr);
            for (HFrame c = FrGetRelative(page, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(page, FR_REL_NEXT_CREATED, c))
                if (FrHasFocus(c)) id = FrGetChildId(c);
        });
        return id;
    };
    struct Walk {
        u32 pageId;
        std::vector<u32> order;
    };
    const Walk walks[] = {
        {UI_ACT_ADDRESS,
         {UI_ACT_FIRST_NAME, UI_ACT_LAST_NAME, UI_ACT_ADDRESS1, UI_ACT_ADDRESS2, UI_ACT_CITY, UI_ACT_POSTAL, UI_ACT_COUNTRY}},
        {UI_ACT_EMAIL, {UI_ACT_EMAIL_EDIT, UI_ACT_EMAIL_VERIFY, UI_ACT_PASSWORD, UI_ACT_PASSWORD_VERIFY}},
    };
    for (const Walk& w : walks) {
        HFrame page = 0;
        In([&] {
            page = FrGetChild(screen, w.pageId);
            FrSetFocus(FrGetChild(page, w.order.front()));
        });
        ASSERT_NE(0u, page) << w.pageId;
        std::vector<u32> forward = {w.order.front()};
        while (forward.size() < w.order.size() + 3) {
            const u32 id = tab(page, false);
            forward.push_back(id);
            if (id == w.order.front() || id == 999) break;
        }
        std::vector<u32> expected = w.order;
        expected.push_back(w.order.front());
        EXPECT_EQ(expected, forward) << "page " << w.pageId;
        EXPECT_EQ(expected[expected.size() - 2], tab(page, true)) << "Shift+Tab wraps back, page " << w.pageId;
        if (w.pageId == UI_ACT_ADDRESS) {
            // On to the e-mail page: the page machine shows it once the address is complete.
            const std::pair<u32, const char16_t*> fields[] = {{UI_ACT_FIRST_NAME, u"Ann"}, {UI_ACT_LAST_NAME, u"Lee"},
                                                              {UI_ACT_ADDRESS1, u"1 Lane"}, {UI_ACT_CITY, u"Town"},
                                                              {UI_ACT_POSTAL, u"12345"}};
            In([&] {
                for (auto [id, text] : fields) {
                    HFrame edit = FrGetChild(page, id);
                    for (const char16_t* c = text; *c; c++) {
                        u16 ch = (u16)*c;
                        FrMsgSend(FrResolve(edit), FR_MSG_CHAR, &ch, nullptr);
                    }
                }
                HFrame list = FrGetChild(page, UI_ACT_COUNTRY);
                const intptr_t country = CtlDropListGetItemValue(list, 0) != 0 ? 0 : 1;
                FrSendMsg(list, 81, (void*)country, nullptr);
                FrNotifyParent(list, 6, (void*)country, nullptr);
                FrNotifyParent(FrGetChild(screen, UI_ACT_NEXT), 6, nullptr, nullptr);
            });
        }
    }
}

// The concise skill text offer (the shell's child 7 after a login): it shows the example
// skill's concise and full descriptions; either choice stores the form (flag 50) and clears
// the offer (flag 37), so it is shown once; the dialog is at least 400 units wide.
TEST_F(UiLoginChainTest, ConciseTextOffer) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ConstSkillRec skill = {};
    skill.id = 345, skill.nameId = 701, skill.descId = 702, skill.descConciseId = 703;
    ConstSkillTestSet(345, &skill);
    ASSERT_EQ(1u, StartUi());
    for (u32 button : {(u32)UI_CONCISE_USE, (u32)UI_CONCISE_KEEP}) {
        In([&] {
            PrSetFlag(PR_FLAG_CONCISE_SKILL_OFFER, 1);
            PrSetFlag(50, button == UI_CONCISE_USE ? 0 : 1);
            HFrame offer = FrCreate(Game(), 0, UI_GAME_CONCISE, UiActConciseOfferProc, 0, nullptr);
            // The example skill's two descriptions: the concise one above the concise button,
            // the full one above the other.
            for (auto [id, want] : {std::pair{3u, "81868{10:701,11:703}"}, std::pair{4u, "81869{10:701,11:702}"}}) {
                Array<wchar> text;
                CtlTextMlGetSourceText(FrGetChild(offer, id), &text);
                EXPECT_EQ(want, text.count ? Describe(text.data) : "") << id;
            }
            FrSize size{0, 0};
            FrGetLayoutSize(&size, offer, FrSize{10, 10});
            EXPECT_GE(size.w, 400.0f);
            FrNotifyParent(FrGetChild(offer, button), 6, nullptr, nullptr);
            EXPECT_EQ(0u, FrGetChild(Game(), UI_GAME_CONCISE));
            EXPECT_EQ(button == UI_CONCISE_USE ? 1u : 0u, PrGetFlag(50));
            EXPECT_EQ(0u, PrGetFlag(PR_FLAG_CONCISE_SKILL_OFFER));
        });
    }
    ConstSkillTestSet(345, nullptr);
}


// The play-time texts: hours and minutes, and the weekday of an hour count (1970-01-01 was a
// Thursday).
TEST(UiLoginNames, PlayTimeTexts) {
    wchar text[16];
    UiActFormatMinutes(125, text, 16);
    EXPECT_EQ("2:05", Narrow(text));
    UiActFormatMinutes(0, text, 16);
    EXPECT_EQ("0:00", Narrow(text));
    const struct {
        u32 hours, day;
    } days[] = {{0, 4}, {23, 4}, {24, 5}, {72, 0}, {24 * 7 * 1000 + 48, 6}};
    for (const auto& c : days) EXPECT_EQ(c.day, UiActWeekdayOfHours(c.hours)) << c.hours;
}

// Web addresses the interface asked to open.
std::vector<std::string> g_urls;
u32 UrlWatchProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == UI_NOTICE_OPEN_URL && in) g_urls.push_back(*(const char* const*)in);
    return FrDefProc(record, in, out);
}

// The account edit screen after a login (account type 4, campaign bits 0 and 62): asked for
// from the character selection it offers the changes of its kind, Next waits for a choice and
// opens the account web site, staying where it was; opened after the login (style 0x4000) it
// shows the content: the campaign of bit 0, no extras, and the play time the server reports
// for the limited campaign of bit 62.
TEST_F(UiLoginChainTest, AccountEdit) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    StartLogin(nullptr, [](Peer& p, const Message& m) {
        if (m.id == 21) {
            const u16 entries[4] = {48, 1, 72, 2};  // {hours, flags}
            p.Send(14, {m.v[0].n, 90, V::Bytes(std::string((const char*)entries, sizeof entries))});
            return;
        }
        AnswerLogin(p, m);
    });
    Type(u"player@example.com", u"secret");
    PressLogin();
    ASSERT_TRUE(PumpUntil([&] { return Kind() == UI_SCREEN_CHARACTER_SELECT; }));
    g_urls.clear();
    HFrame screen = 0;
    In([&] {
        HFrame watch = FrCreate(FrGetChild(Game(), UI_GAME_PREGAME), 0, 78, UrlWatchProc, 0, nullptr);
        FrRegisterNotice(watch, UI_NOTICE_OPEN_URL);
        screen = FrCreate(Game(), 0, UI_GAME_ACCOUNT_EDIT, UiActEditProc, 0, nullptr);
        EXPECT_EQ(19, UiActEditState(screen));
        HFrame name = FrGetChild(screen, UI_EDIT_NAME);
        EXPECT_FALSE(name && FrIsShown(name)) << "no name change for this kind";
        EXPECT_FALSE(FrIsEnabled(FrGetChild(screen, UI_EDIT_NEXT))) << "no choice yet";
        FrNotifyParent(FrGetChild(screen, UI_EDIT_PASSWORD), 6, nullptr, nullptr);
        EXPECT_TRUE(FrIsEnabled(FrGetChild(screen, UI_EDIT_NEXT)));
        for (int i = 0; i < 2; i++) FrNotifyParent(FrGetChild(screen, UI_EDIT_NEXT), 6, nullptr, nullptr);
        EXPECT_EQ(19, UiActEditState(screen)) << "the screen stays";
    });
    ASSERT_TRUE(PumpUntil([&] { return g_urls.size() == 2; }));
    char site[256];
    UrlBuildId(17, sizeof site, site);
    EXPECT_EQ(site, g_urls[0]);
    auto entries = [&](HFrame content, u32 id) {
        std::vector<std::string> out;
        In([&] {
            HFrame list = CtlViewGetContent(FrGetChild(content, id));
            for (HFrame c = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(list, FR_REL_NEXT_CREATED, c)) {
                Array<wchar> text;
                CtlTextMlGetSourceText(c, &text);
                out.push_back(text.count ? Describe(text.data) : "");
            }
        });
        return out;
    };
    HFrame content = 0;
    In([&] {
        FrDestroy(screen);
        screen = FrCreate(Game(), 0x4000, UI_GAME_ACCOUNT_EDIT, UiActEditProc, 0, nullptr);
        EXPECT_EQ(23, UiActEditState(screen));
        HFrame next = FrGetChild(screen, UI_EDIT_NEXT);
        EXPECT_FALSE(next && FrIsShown(next));
        content = FrGetChild(screen, UI_EDIT_CONTENT);
    });
    ASSERT_NE(0u, content);
    EXPECT_EQ(std::vector<std::string>{"124"}, entries(content, UI_CONTENT_MINOR));
    ASSERT_TRUE(PumpUntil([&] { return entries(content, UI_CONTENT_MAJOR).size() == 4; }))
        << ::testing::PrintToString(entries(content, UI_CONTENT_MAJOR));
    const std::vector<std::string> major = entries(content, UI_CONTENT_MAJOR);
    EXPECT_EQ(0u, major[0].rfind("91{10:", 0)) << major[0];
    EXPECT_EQ("87{10:8{7:'1:30'}}", major[1]);
    EXPECT_EQ(0u, major[2].rfind("89{1:1,10:", 0)) << major[2];
    EXPECT_EQ(0u, major[3].rfind("88{1:2,10:", 0)) << major[3];
}


// The dialog's support link is the web link control's row 13: it opens the help center, link 17.
TEST_F(UiLoginChainTest, SupportLink) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    g_urls.clear();
    In([&] {
        HFrame watch = FrCreate(FrGetChild(Game(), UI_GAME_PREGAME), 0, 78, UrlWatchProc, 0, nullptr);
        FrRegisterNotice(watch, UI_NOTICE_OPEN_URL);
        FrNotifyParent(FrGetChild(Dialog(), UI_LOGIN_DLG_SUPPORT), 6, nullptr, nullptr);
    });
    ASSERT_TRUE(PumpUntil([&] { return g_urls.size() == 1; }));
    char site[256];
    UrlBuildId(17, sizeof site, site);
    EXPECT_EQ(site, g_urls[0]);
}

// The edit screen by account type: the state it opens in, its title, which rows show (a
// letter each: Cancel, Next, Name, Password, Address, explanation, Content) and, on the type
// choice, that Next waits for a choice and then opens the account site. After a login without
// territory or content (style 0x4000) every type opens on the content with only Cancel.
struct EditCase {
    u32 type;
    i32 state;
    u32 title;
    const char* shown;
};
class UiAccountEditTypes : public UiLoginChainTest, public ::testing::WithParamInterface<EditCase> {};

TEST_P(UiAccountEditTypes, StatesByAccountType) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const EditCase c = GetParam();
    g_accountType = c.type;
    StartLogin();
    Type(u"player@example.com", u"secret");
    PressLogin();
    ASSERT_TRUE(PumpUntil([&] { return Kind() == UI_SCREEN_CHARACTER_SELECT; }));
    g_urls.clear();
    const std::pair<char, u32> rows[] = {{'C', UI_EDIT_CANCEL}, {'N', UI_EDIT_NEXT},  {'n', UI_EDIT_NAME},
                                         {'p', UI_EDIT_PASSWORD}, {'a', UI_EDIT_ADDRESS}, {'e', 17},
                                         {'c', UI_EDIT_CONTENT}};
    auto shown = [&](HFrame screen) {
        std::string out;
        for (auto [letter, id] : rows) {
            HFrame f = FrGetChild(screen, id);
            if (f && FrIsShown(f)) out += letter;
        }
        return out;
    };
    HFrame screen = 0, title = 0;
    bool nextBefore = true, nextAfter = false;
    In([&] {
        HFrame watch = FrCreate(FrGetChild(Game(), UI_GAME_PREGAME), 0, 78, UrlWatchProc, 0, nullptr);
        FrRegisterNotice(watch, UI_NOTICE_OPEN_URL);
        screen = FrCreate(Game(), 0, UI_GAME_ACCOUNT_EDIT, UiActEditProc, 0, nullptr);
        EXPECT_EQ(c.state, UiActEditState(screen));
        EXPECT_EQ(c.shown, shown(screen));
        title = FrGetChild(screen, UI_EDIT_TITLE);
        HFrame next = FrGetChild(screen, UI_EDIT_NEXT);
        if (next && FrIsShown(next)) {
            nextBefore = FrIsEnabled(next);
            FrNotifyParent(FrGetChild(screen, UI_EDIT_ADDRESS), 6, nullptr, nullptr);
            nextAfter = FrIsEnabled(next);
            FrNotifyParent(next, 6, nullptr, nullptr);
            EXPECT_EQ(c.state, UiActEditState(screen)) << "the screen stays";
        }
    });
    EXPECT_EQ(std::to_string(c.title), TextOf(title));
    if (std::strchr(c.shown, 'N')) {
        EXPECT_FALSE(nextBefore) << "no choice yet";
        EXPECT_TRUE(nextAfter);
        ASSERT_TRUE(PumpUntil([&] { return g_urls.size() == 1; }));
        char site[256];
        UrlBuildId(17, sizeof site, site);
        EXPECT_EQ(site, g_urls[0]);
    } else {
        Frames(2);
        EXPECT_TRUE(g_urls.empty());
    }
    In([&] {
        FrDestroy(screen);
        screen = FrCreate(Game(), 0x4000, UI_GAME_ACCOUNT_EDIT, UiActEditProc, 0, nullptr);
        EXPECT_EQ(23, UiActEditState(screen));
        EXPECT_EQ("Cc", shown(screen));
        title = FrGetChild(screen, UI_EDIT_TITLE);
    });
    EXPECT_EQ("154", TextOf(title));
}

INSTANTIATE_TEST_SUITE_P(Types, UiAccountEditTypes,
                         ::testing::Values(EditCase{1, 15, 149, "CNnpae"}, EditCase{4, 19, 150, "CNpae"},
                                           EditCase{13, 19, 150, "CNpae"}, EditCase{8, 21, 153, "CNpae"},
                                           EditCase{9, 18, 151, "CNpae"}, EditCase{10, 16, 47370, "Cc"},
                                           EditCase{12, 16, 47370, "Cc"}),
                         [](const ::testing::TestParamInfo<EditCase>& i) { return "Type" + std::to_string(i.param.type); });

// The agreement text: read from the territory's file for the text language, one list item
// per wrapped line; a narrower dialog wraps it into more lines.
TEST_F(UiLoginChainTest, AgreementText) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const std::string path = testing::TempDir() + "agreement.txt";
    {
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(nullptr, f);
        for (int i = 0; i < 3; i++)
            fputs("The player agrees to play fair and to keep the account to himself at all times.\r\n", f);
        fclose(f);
    }
    std::u16string wide(path.begin(), path.end());
    static ConstEulaRec rows[CONST_EULA_PAGES];
    for (u32 t = 0; t < CONST_EULA_PAGES; t++) {
        rows[t] = ConstEulaRec{t, t == 2 ? 78u : 0u, {}};
        for (u32 l = 0; l < CONST_EULA_LANGUAGES; l++) rows[t].files[l] = t == 2 ? (const wchar*)wide.c_str() : nullptr;
    }
    UiEulaSetTableForTests(rows);
    StartLogin();
    auto lines = [&](float width) {
        u32 n = 0;
        In([&] { FrSetRectAnchored(FrGetChild(LoginPage(), UI_LOGIN_EULA), FrPoint{0, 0}, FrSize{width, 300}); });
        Frames(3);
        In([&] {
            HFrame eula = FrGetChild(LoginPage(), UI_LOGIN_EULA);
            HFrame list = CtlViewGetContent(FrGetChild(eula, UI_EULA_TEXT));
            for (HFrame c = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(list, FR_REL_NEXT_CREATED, c)) n++;
        });
        return n;
    };
    In([&] {
        static i32 territory = 2;
        FrCreate(LoginPage(), 0, UI_LOGIN_EULA, UiEulaDlgProc, (uintptr_t)&territory, u"Eula");
    });
    Frames(3);
    const u32 wideLines = lines(900), narrowLines = lines(200);
    EXPECT_GE(wideLines, 3u);
    EXPECT_GT(narrowLines, wideLines);
    In([&] {
        HFrame eula = FrGetChild(LoginPage(), UI_LOGIN_EULA);
        EXPECT_TRUE(FrIsEnabled(FrGetChild(eula, UI_EULA_ACCEPT)));
        FrDestroy(eula);
    });
    remove(path.c_str());
}

}  // namespace

// The banner along the bottom of the login screen and of the account creation screen: its
// picture fills the bar's 64 rows across the screen and nothing above them.
TEST_F(UiLoginChainTest, BottomBarBanner) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    g_extraForms = u"[ActFrLogin]\nDefSize=1024,768\nBottomBar=0,704,1024,64,LB\n"
                   u"[ActCreate-Base]\nDefSize=1024,768\nBottomBar=0,704,1024,64,LB\n";
    StartLogin([] { PutBmp(164426, 256, 64, 0xFF00FF); });
    auto count = [](u32 top, u32 bottom) {
        u32 n = 0;
        for (u32 y = top; y < bottom; y++)
            for (u32 x = 0; x < g_width; x++) n += Near(Pixel(x, y), 0xFF00FF, 8);
        return n;
    };
    for (const char* screen : {"login", "account creation"}) {
        SCOPED_TRACE(screen);
        if (std::string(screen) != "login") {
            In([&] { FrNotifyParent(FrGetChild(Dialog(), UI_LOGIN_DLG_CREATE), 6, nullptr, nullptr); });
        }
        Frames(3);
        ASSERT_EQ(768u, g_height);
        EXPECT_GT(count(g_height - 64, g_height), g_width * 64 / 2);
        EXPECT_EQ(0u, count(0, g_height - 66));
    }
    DropBmps({164426});
}

// The login dialog's four links (create, forgotten password, network diagnostic, support)
// each wear the 16 x 16 marker at the left of their own rectangle, level with the text's
// first line, and their text (their client area) starts right of it.
TEST_F(UiLoginChainTest, LinkMarkers) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    g_extraForms = u"[ActFrLogin]\nDefSize=1024,768\nLogin=312,150,400,400,LT\n"
                   u"[ActDlgLogin]\nDefSize=400,400\nBtnCreate=0,10,240,24,LT\nBtnForgot=0,50,240,24,LT\n"
                   u"BtnNetDiag=0,90,240,24,LT\nUrlSupport=0,130,240,24,LT\nLogin=0,250,400,150,LT\n"
                   u"BtnLogin=260,10,120,30,LT\nTxtTerritory=260,50,120,20,LT\nDrpTerritory=260,80,120,20,LT\n";
    StartLogin([] { PutBmp(192402, 16, 16, 0xFF00FF); });
    Frames(3);
    ASSERT_EQ(768u, g_height);
    std::vector<FrRect> rects;
    In([&] {
        for (u32 id : {UI_LOGIN_DLG_CREATE, UI_LOGIN_DLG_FORGOT, UI_LOGIN_DLG_NETDIAG, UI_LOGIN_DLG_SUPPORT}) {
            HFrame link = FrGetChild(Dialog(), id);
            ASSERT_NE(0u, link) << id;
            FrRect r, client;
            FrGetFrameRect(&r, link);
            FrGetClientRect(&client, link);
            EXPECT_EQ(r.x0 + 16, client.x0) << id;
            rects.push_back(r);
        }
    });
    ASSERT_EQ(4u, rects.size());
    // The marker is added to what lies under it: red and blue saturate, green stays low (the
    // links' text is green-blue).
    auto marker = [](u32 x, u32 y) {
        const u32 p = Pixel(x, y);
        return (p >> 16) >= 0xF0 && (p & 0xFF) >= 0xF0 && ((p >> 8) & 0xFF) < 0x40;
    };
    u32 outside = 0;
    std::vector<u32> inside(4, 0);
    for (u32 y = 0; y < g_height; y++)
        for (u32 x = 0; x < g_width; x++) {
            if (!marker(x, y)) continue;
            bool found = false;
            for (size_t i = 0; i < rects.size(); i++) {
                const FrRect& r = rects[i];
                const float top = (float)g_height - r.y1;  // pixel rows count from the top
                if (x >= r.x0 && x < r.x0 + 16 && y >= top && y < top + 32) inside[i]++, found = true;
            }
            outside += !found;
        }
    for (size_t i = 0; i < 4; i++) EXPECT_EQ(256u, inside[i]) << "link " << i;
    EXPECT_EQ(0u, outside);
    DropBmps({192402});
}

// The account pages' art: the start page's banner; the address and e-mail pages darken their
// picture (the second and the first) to black over their upper 380 units, 8 short of the
// right edge; the content page shows the second picture as it is, the account edit screen's
// explanation the first one darkened. Each page's picture is its own copy, so darkening one
// page's leaves the others' alone.
TEST_F(UiLoginChainTest, AccountPagesArt) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    g_extraForms = u"[ActCreate-Base]\nDefSize=1024,768\nLogin=100,100,600,500,LT\nAddress=100,100,600,500,LT\n"
                   u"Email=100,100,600,500,LT\n"
                   u"[ActCreate-CreateLogin]\nDefSize=600,500\nImgBanner=40,420,512,64,LT\n"
                   u"[ActEdit-TypeDefault]\nDefSize=1024,768\nTypeExplainText=100,100,600,500,LT\n";
    StartLogin([] {
        PutBmp(226037, 512, 64, 0xFF00FF);
        PutBmp(226038, 64, 64, 0x00FF00);
        PutBmp(226039, 64, 64, 0x0000FF);
    });
    In([&] { FrNotifyParent(FrGetChild(Dialog(), UI_LOGIN_DLG_CREATE), 6, nullptr, nullptr); });
    HFrame screen = 0;
    In([&] { screen = FrGetChild(Game(), UI_GAME_ACCOUNT_CREATE); });
    ASSERT_NE(0u, screen);
    // The share of the pixels of the rectangle (framework units, y up) near the colour.
    auto share = [](const FrRect& r, u32 rgb) {
        u32 n = 0, all = 0;
        for (u32 y = g_height - (u32)r.y1; y < g_height - (u32)r.y0; y++)
            for (u32 x = (u32)r.x0; x < (u32)r.x1; x++) all++, n += Near(Pixel(x, y), rgb, 8);
        return all ? (double)n / all : 0.0;
    };
    auto rectOf = [&](HFrame f) {
        FrRect r{};
        In([&] { FrGetFrameRect(&r, f); });
        return r;
    };
    Frames(3);
    HFrame banner = 0;
    In([&] { banner = FrGetChild(FrGetChild(screen, UI_ACT_START), 4); });
    const FrRect b = rectOf(banner);
    EXPECT_EQ(512.0f, b.x1 - b.x0);
    EXPECT_GT(share(b, 0xFF00FF), 0.9);
    for (u32 id : {(u32)UI_ACT_ADDRESS, (u32)UI_ACT_EMAIL}) {
        SCOPED_TRACE(id);
        In([&] {
            if (id == UI_ACT_ADDRESS)
                FrNotifyParent(FrGetChild(FrGetChild(screen, UI_ACT_START), UI_ACT_START_CREATE), 6, nullptr, nullptr);
            else
                FrNotifyParent(FrGetChild(screen, UI_ACT_ADDRESS), 6, nullptr, nullptr);  // the address is valid
            FrNotifyParent(FrGetChild(screen, UI_ACT_NEXT), 6, nullptr, nullptr);
        });
        ASSERT_EQ(id == UI_ACT_ADDRESS ? (i32)UI_ACT_PAGE_ADDRESS : (i32)UI_ACT_PAGE_EMAIL, [&] {
            i32 p = -1;
            In([&] { p = UiActCreatePage(screen); });
            return p;
        }());
        Frames(3);
        HFrame page = 0;
        In([&] { page = FrGetChild(screen, id); });
        const FrRect r = rectOf(page);
        ASSERT_GT(r.y1 - r.y0, 400.0f);
        EXPECT_GT(share(FrRect{r.x0 + 4, r.y1 - 376, r.x1 - 12, r.y1 - 4}, 0x000000), 0.5);
        EXPECT_LT(share(FrRect{r.x1 - 7, r.y1 - 376, r.x1, r.y1 - 4}, 0x000000), 0.05) << "8 short of the right edge";
        EXPECT_LT(share(FrRect{r.x0 + 4, r.y0 + 4, r.x1 - 12, r.y1 - 384}, 0x000000), 0.05) << "below the band";
        EXPECT_EQ(0.0, share(r, 0x00FF00));
        EXPECT_EQ(0.0, share(r, 0x0000FF));
    }
    HFrame content = 0;
    In([&] {
        FrDestroy(screen);
        content = FrCreate(Game(), 0, 90, UiActContentProc, 0, nullptr);
        FrSetRectAnchored(content, FrPoint{100, 100}, FrSize{600, 500});
    });
    Frames(3);
    const FrRect c = rectOf(content);
    ASSERT_GT(c.y1 - c.y0, 400.0f);
    EXPECT_GT(share(FrRect{c.x0 + 4, c.y1 - 376, c.x1 - 12, c.y1 - 4}, 0x0000FF), 0.5);
    EXPECT_LT(share(FrRect{c.x0 + 4, c.y0 + 4, c.x1 - 12, c.y1 - 384}, 0x0000FF), 0.05);
    In([&] { FrDestroy(content); });
    // The account edit screen's explanation of the changes: the first picture darkened
    // (variant 8) over its upper band.
    HFrame edit = 0, explain = 0;
    In([&] {
        edit = FrCreate(Game(), 0, UI_GAME_ACCOUNT_EDIT, UiActEditProc, 0, nullptr);
        explain = FrGetChild(edit, 17);
    });
    ASSERT_NE(0u, explain);
    Frames(3);
    const FrRect e = rectOf(explain);
    ASSERT_GT(e.y1 - e.y0, 400.0f);
    EXPECT_GT(share(FrRect{e.x0 + 4, e.y1 - 376, e.x1 - 12, e.y1 - 4}, 0x000000), 0.5);
    EXPECT_LT(share(FrRect{e.x0 + 4, e.y0 + 4, e.x1 - 12, e.y1 - 384}, 0x000000), 0.05);
    In([&] { FrDestroy(edit); });
    DropBmps({226037, 226038, 226039});
}

// With no territory from the server the user's locale decides it: a Korean locale is
// territory 1 and brings the rating notice, any other locale territory 0.
TEST_F(UiLoginChainTest, LocaleTerritory) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const char* saved = getenv("LC_ALL");
    const std::string old = saved ? saved : "";
    for (auto [locale, notice] : {std::pair{"ko_KR.UTF-8", true}, std::pair{"de_DE.UTF-8", false}}) {
        SCOPED_TRACE(locale);
        setenv("LC_ALL", locale, 1);
        StartLogin();
        In([&] {
            const i32 none = -1;
            UiPostedRecord p{GC_NOTICE_HELLO, 0, 4, (const u8*)&none};
            FrMsgSend(FrResolve(LoginPage()), FR_NOTICE_POSTED, &p, nullptr);
        });
        EXPECT_EQ(notice, Page(UI_LOGIN_RATING) != 0);
        StopUi();
    }
    if (saved) setenv("LC_ALL", old.c_str(), 1);
    else unsetenv("LC_ALL");
}

// A portal login that owns several game accounts offers the choice: a cancel gives the login
// dialog back; a choice continues the same login to the hand-over, and the chosen account is
// then the one in play, which a later choice does not offer again.
TEST_F(UiLoginChainTest, SeveralGameAccounts) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const wchar* names[] = {u"Game Account One", u"Game Account Two", u"Game Account Three"};
    UiChooseAccountSetNamesForTests(names, 3);
    StartLogin();
    PortalTestScript script = OneAccount();
    script.accountCount = 3;
    SetPortalScript(script);
    auto rowNamed = [](HFrame dialog, const char* name) {
        HFrame list = CtlViewGetContent(FrGetChild(dialog, UI_CHOOSE_LIST));
        for (HFrame row = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); row;
             row = FrGetRelative(list, FR_REL_NEXT_CREATED, row)) {
            wchar text[65];
            FrSendMsg(row, 72, text, nullptr);
            if (Narrow(text) == name) return row;
        }
        return (HFrame)0;
    };
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "chosen");
        Type(u"player@example.com", u"secret");
        PressLogin();
        ASSERT_TRUE(PumpUntil([&] { return Page(UI_LOGIN_CHOOSE) != 0; }));
        HFrame choose = Page(UI_LOGIN_CHOOSE);
        In([&] {
            EXPECT_FALSE(FrIsShown(Dialog()));
            EXPECT_EQ(nullptr, ChCliGetCurrentAccountName());
        });
        if (cancel) {
            Press(FrGetChild(choose, UI_CHOOSE_CANCEL));
            In([&] {
                EXPECT_TRUE(FrIsShown(Dialog()));
                EXPECT_TRUE(FrIsEnabled(Dialog()));
                EXPECT_EQ(0u, FrGetChild(Dialog(), UI_LOGIN_DLG_WAIT));
            });
            continue;
        }
        In([&] { FrNotifyParent(rowNamed(choose, "Game Account Two"), 7, nullptr, nullptr); });
        Press(FrGetChild(choose, UI_CHOOSE_OK));
        ASSERT_TRUE(PumpUntil([&] { return Kind() == UI_SCREEN_CHARACTER_SELECT; }));
        EXPECT_NE(std::string::npos, PortalCalls().find("RequestGameToken(dm1,Game Account Two)")) << PortalCalls();
    }
    In([&] {
        ASSERT_NE(nullptr, ChCliGetCurrentAccountName());
        EXPECT_EQ("Game Account Two", Narrow(ChCliGetCurrentAccountName()));
        HFrame dialog = FrCreate(Game(), 0, 90, UiChooseAccountDlgProc, 0, nullptr);
        HFrame ok = FrGetChild(dialog, UI_CHOOSE_OK);
        EXPECT_TRUE(FrIsEnabled(ok)) << "Game Account One first";
        FrNotifyParent(rowNamed(dialog, "Game Account Two"), 7, nullptr, nullptr);
        EXPECT_FALSE(FrIsEnabled(ok)) << "the account in play";
        FrNotifyParent(rowNamed(dialog, "Game Account Three"), 7, nullptr, nullptr);
        EXPECT_TRUE(FrIsEnabled(ok));
        FrDestroy(dialog);
    });
}

// The choice offered after a portal login with several game accounts lists the names the
// library reported for that login, sorted, with the first one selected and choosable.
TEST_F(UiLoginChainTest, GameAccountsFromThePortal) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    StartLogin();
    PortalTestScript script = OneAccount();
    script.accountCount = 3;
    SetPortalScript(script);
    Type(u"player@example.com", u"secret");
    PressLogin();
    ASSERT_TRUE(PumpUntil([&] { return Page(UI_LOGIN_CHOOSE) != 0; }));
    HFrame choose = Page(UI_LOGIN_CHOOSE);
    std::vector<std::string> rows;
    In([&] {
        HFrame list = CtlViewGetContent(FrGetChild(choose, UI_CHOOSE_LIST));
        for (HFrame row = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); row;
             row = FrGetRelative(list, FR_REL_NEXT_CREATED, row)) {
            wchar name[65];
            FrSendMsg(row, 72, name, nullptr);
            rows.push_back(Narrow(name));
        }
        EXPECT_TRUE(FrIsEnabled(FrGetChild(choose, UI_CHOOSE_OK)));
    });
    EXPECT_EQ((std::vector<std::string>{"Game Account One", "Game Account Three", "Game Account Two"}), rows);
    Press(FrGetChild(choose, UI_CHOOSE_OK));
    ASSERT_TRUE(PumpUntil([&] { return Kind() == UI_SCREEN_CHARACTER_SELECT; }));
    EXPECT_NE(std::string::npos, PortalCalls().find("RequestGameToken(dm1,Game Account One)")) << PortalCalls();
}
