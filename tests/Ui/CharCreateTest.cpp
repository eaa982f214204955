// The character creation screen: which pages each step shows (created once, hidden after),
// the navigation, the create request as the game server receives it, the server's refusal
// and acceptance, the play request's result, a created record that does not hold, and the
// preview's profession following the server.
#include "Base/Rtl/Str.h"
#include "ChCli/ChCliMsg.h"
#include "Engine/Controls/Ctl.h"
#include "MsCli/MsCliInt.h"
#include "Net/Gc/GcInternal.h"
#include "Pr/Pr.h"
#include "Support/TestLog.h"
#include "Ui/CrFixture.h"
#include "Ui/UiLoginInt.h"

using namespace crtest;

namespace {

class CharCreateTest : public CrFixture {
protected:
    void Start(u32 pvp = 0) {
        StartGame();
        CreateScreen(pvp);
        Run(2);
    }
    u32 State() {
        u32 s = 0;
        In([&] { s = CrContextGetState(context_); });
        return s;
    }
    void GoTo(u32 state) {
        In([&] { CrContextSetState(context_, state); });
    }
    std::vector<u32> ShownRows() {
        std::vector<u32> rows;
        for (u32 row = 0; row < CR_PAGES; row++)
            if (Shown(row)) rows.push_back(row);
        return rows;
    }
    std::u16string Coded(u32 id) {
        std::u16string s;
        In([&] { s = TextFromId(id); });
        return s;
    }
    // Types into the name page's entry.
    void Type(const char16_t* name) {
        In([&] {
            HFrame edit = FrGetChild(FrGetChild(FrGetChild(screen_, CR_PAGE_NAME), 1), 1);
            ASSERT_NE(0u, edit);
            CtlEditSetText(edit, name);
            FrNotifyParent(edit, 6, nullptr, nullptr);
        });
    }
    bool Enabled(u32 row) {
        bool on = false;
        In([&] { on = FrIsEnabled(FrGetChild(screen_, row)) != 0; });
        return on;
    }
    // The create requests the server got: {name, appearance word, second word}.
    struct Create {
        std::u16string name;
        u32 word, zero;
    };
    std::vector<Create> Creates() {
        std::vector<Create> out;
        for (const Message& m : Got(0x91)) {
            std::string b = m.v.at(1).bytes;
            b.resize(8, 0);
            u32 w[2];
            memcpy(w, b.data(), 8);
            out.push_back({m.v.at(0).text, w[0], w[1]});
        }
        return out;
    }
    void Created(const char16_t* name, u32 bytes = 3, u32 mapId = 148) {
        In([&] {
            static const u8 data[80] = {1, 2, 3};
            MsCliCharacterNotice n{{0x11, 0x22, 0x33, 0x44}, name, mapId, bytes, data};
            FrPostNotice(0x10000093, &n, nullptr);
        });
    }
    void PlayResult(i32 result) {
        In([&] {
            UiPostedRecord p{35, 0, 4, (const u8*)&result};
            FrNoticeBroadcast(FR_NOTICE_POSTED, &p, nullptr);
        });
    }
    u32 Query(u32 code) {
        u32 answer = 0;
        In([&] { FrPostNotice(code, nullptr, &answer); });
        return answer;
    }
    // The own character: player 5 on agent 60.
    void OwnAgent() {
        ServerSend(0x59, {5u, 60u, 0u, 2u, 0u, 0u, u"Own"});
        const u32 block[8] = {};
        In([&] {
            MsCliGetCtx()->playerAgent = 5;
            ChCliMsgOnPlayerJoin(5, 60, block, u"Own");
        });
    }
};

}  // namespace

// Each step shows the pages of the table (cancel only in the first, create only in the last)
// and hides the others without destroying them; next in the last step and previous in the
// first change nothing; the title follows the step.
TEST_F(CharCreateTest, EachStepShowsItsPages) {
    Start();
    const std::vector<u32> want[CR_STATES] = {
        {3, 9, 10, 12, 14},     // chapter
        {7, 9, 12, 13, 14},     // profession
        {8, 9, 12, 13, 14},     // sex
        {0, 4, 9, 12, 13, 14},  // appearance
        {1, 4, 5, 9, 12, 13, 14}, {2, 4, 6, 9, 11, 13, 14},
    };
    const u32 titles[CR_STATES] = {362, 364, 366, 360, 361, 365};
    EXPECT_NE(0u, Page(CR_PAGE_DOLL)) << "the doll exists from the start";
    std::vector<HFrame> first(CR_PAGES, 0);
    for (u32 state = 0; state < CR_STATES; state++) {
        SCOPED_TRACE(state);
        EXPECT_EQ(state, State());
        EXPECT_EQ(want[state], ShownRows());
        EXPECT_EQ(Coded(titles[state]), SourceText(Page(CR_PAGE_TITLE)));
        for (u32 row = 0; row < CR_PAGES; row++)
            if (!first[row]) first[row] = Page(row);
        Notify(CR_PAGE_NEXT, 6);
    }
    EXPECT_EQ(5u, State()) << "next in the last step";
    for (u32 state = 5; state > 0; state--) Notify(CR_PAGE_PREV, 6);
    EXPECT_EQ(0u, State());
    Notify(CR_PAGE_PREV, 6);
    EXPECT_EQ(0u, State()) << "previous in the first step";
    for (u32 row = 0; row < CR_PAGES; row++) EXPECT_EQ(first[row], Page(row)) << row;
    // A confirmed chapter, profession or sex advances like next.
    Notify(CR_PAGE_CHAPTER, 6);
    Notify(CR_PAGE_PROFESSION, 6);
    Notify(CR_PAGE_SEX, 6);
    EXPECT_EQ(3u, State());
    // Cancel: code 7, and the shell's query answers that creation was left.
    GoTo(0);
    EXPECT_EQ(0u, Query(0x10000166));
    Notify(CR_PAGE_CANCEL, 6);
    ASSERT_EQ(1u, g_told.size());
    EXPECT_EQ(7u, g_told[0].code);
    EXPECT_EQ(1u, Query(0x10000166));
}

// The create button stays off until a valid name is typed and nothing is in flight; pressing
// it sends 0x91 with the typed name, the appearance word and 0; the saved order waits for the
// server's answer.
TEST_F(CharCreateTest, CreateSendsTheTypedNameAndTheWord) {
    Start();
    GoTo(CR_STATE_NAME);
    Run(2);
    In([&] { context_->busy = 0; });
    EXPECT_FALSE(Enabled(CR_PAGE_CREATE)) << "no name typed yet";
    Type(u"Mira Vale");
    EXPECT_TRUE(Enabled(CR_PAGE_CREATE));
    Type(u"x");
    EXPECT_FALSE(Enabled(CR_PAGE_CREATE)) << "too short a name";
    Type(u"Mira Vale");
    u32 word = 0;
    In([&] {
        PrSetString(PR_STRING_SLOT_ORDER, u"");
        word = CrContextGetAppearance(context_);
    });
    g_pregame.slot = 4;
    Notify(CR_PAGE_CREATE, 6);
    auto creates = Creates();
    ASSERT_EQ(1u, creates.size());
    EXPECT_EQ(u"Mira Vale", creates[0].name);
    EXPECT_EQ(word, creates[0].word);
    EXPECT_EQ(0u, creates[0].zero);
    In([] { EXPECT_EQ(0u, (u32)PrGetString(PR_STRING_SLOT_ORDER)[0]); });
    EXPECT_FALSE(Enabled(CR_PAGE_NAME)) << "pages wait for the answer";
}

// The account's characters keep their slots through a refused name: the new character's slot
// goes into the saved order (by its name among the listed ones) only when the server confirms
// the creation, and a refusal or a creation that was never asked for leaves the order alone.
TEST_F(CharCreateTest, TheSlotOrderChangesOnlyWhenTheServerConfirms) {
    TestLogCapture log;
    Start();
    GoTo(CR_STATE_NAME);
    Run(2);
    In([&] { context_->busy = 0; });
    // Ann in slot 2 and Cy in slot 0; the new character is made from slot 1.
    auto saved = [&] {
        std::string bytes;
        In([&] {
            for (const wchar* t = PrGetString(PR_STRING_SLOT_ORDER); t && *t; t++) {
                bytes += (char)(*t & 0xFF);
                if (*t >> 8) bytes += (char)(*t >> 8);
            }
        });
        return bytes;
    };
    In([] {
        for (const char16_t* name : {u"Ann", u"Cy"}) {
            GcCharacterSummary c;
            memset(&c, 0, sizeof c);
            StrCopyW(c.name, name, GC_NAME_CHARS);
            g_gc.characters.Add(c);
        }
        PrSetString(PR_STRING_SLOT_ORDER, u"\x0103");
    });
    g_pregame.slot = 1;
    auto refuse = [&] {
        In([] {
            const u32 code = 25;
            FrPostNotice(0x10000094, (void*)&code, nullptr);
        });
    };
    Type(u"Bo");
    Notify(CR_PAGE_CREATE, 6);
    EXPECT_EQ("\x03\x01", saved()) << "nothing changes while the request waits";
    refuse();
    EXPECT_EQ("\x03\x01", saved()) << "a refused name";
    Notify(CR_CHILD_REFUSED, 7);
    refuse();
    EXPECT_EQ("\x03\x01", saved()) << "the same request refused again";
    Notify(CR_CHILD_REFUSED, 6);
    Type(u"Dee");
    Notify(CR_PAGE_CREATE, 6);
    EXPECT_EQ("\x03\x01", saved());
    Created(u"Dee");
    EXPECT_EQ("\x03\x01\x02", saved()) << "Dee sorts after Ann and Cy and takes slot 1";
    // A refusal or a second creation that nobody asked for changes nothing and is logged.
    refuse();
    Created(u"Abe");
    EXPECT_EQ("\x03\x01\x02", saved());
    EXPECT_TRUE(log.Contains("CharCreate: a refusal without a create request dropped"));
    EXPECT_TRUE(log.Contains("CharCreate: a character created without a create request; the slot order is kept"));
    In([] { g_gc.characters.Truncate(0); });
}

// A refusal re-enables the pages and shows the code's text as child 17, quoting the name for
// codes 25, 29 and 31; its answer 7 sends the request again with the name read when create was
// pressed, answer 6 only enables the pages.
TEST_F(CharCreateTest, ARefusalQuotesTheNameAndCanResend) {
    TestLogCapture log;
    Start();
    GoTo(CR_STATE_NAME);
    Run(2);
    In([&] { context_->busy = 0; });
    Type(u"Taken Name");
    Notify(CR_PAGE_CREATE, 6);
    In([] {
        const u32 code = 25;
        FrPostNotice(0x10000094, (void*)&code, nullptr);
    });
    HFrame dialog = Page(CR_CHILD_REFUSED);
    ASSERT_NE(0u, dialog);
    EXPECT_TRUE(Enabled(CR_PAGE_NAME));
    bool found = false;
    In([&] {
        std::function<void(HFrame)> walk = [&](HFrame parent) {
            for (HFrame f = FrGetRelative(parent, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(parent, FR_REL_NEXT_CREATED, f)) {
                if (FrHasProc(f, CtlTextProc) || FrHasProc(f, CtlTextMlProc)) {
                    Array<wchar> text;
                    if (FrHasProc(f, CtlTextMlProc)) CtlTextMlGetSourceText(f, &text);
                    else CtlTextGetSourceText(f, &text);
                    if (text.count && std::u16string(text.data).find(u"Taken Name") != std::u16string::npos)
                        found = true;
                }
                walk(f);
            }
        };
        walk(dialog);
    });
    EXPECT_TRUE(found) << "the dialog's text names the character";
    Type(u"Another Name");
    Notify(CR_CHILD_REFUSED, 7);
    auto creates = Creates();
    ASSERT_EQ(2u, creates.size());
    EXPECT_EQ(u"Taken Name", creates[1].name) << "resent as first pressed";
    Notify(CR_CHILD_REFUSED, 6);
    EXPECT_TRUE(Enabled(CR_PAGE_NAME));
}

// An accepted creation stores the name as the last one played, freezes the preview, shows the
// wait and starts the play request; the play result decides: 0 plays the new character (code
// 8 with its record), 1 ends quietly (code 6), anything else shows child 18 whose answer ends
// with code 6.
TEST_F(CharCreateTest, TheAcceptedCharacterIsPlayed) {
    struct Case {
        i32 result;
        std::vector<u32> codes;
        bool dialog;
    } cases[] = {{0, {8}, false}, {1, {6}, false}, {44, {}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        if (!ctx_) Start();
        else {
            In([&] { FrDestroy(host_); });
            CreateScreen();
        }
        g_told.clear();
        Created(u"Mira Vale");
        In([&] {
            EXPECT_EQ(u"Mira Vale", std::u16string(PrGetString(PR_STRING_SECURITY_CHARACTER_NAME)));
            EXPECT_EQ(1u, context_->frozen);
        });
        EXPECT_NE(0u, Page(CR_CHILD_WAIT));
        EXPECT_EQ(1u, Query(0x10000167));
        PlayResult(c.result);
        EXPECT_EQ(0u, Query(0x10000167));
        EXPECT_EQ(0u, Page(CR_CHILD_WAIT));
        std::vector<u32> codes;
        for (auto& t : g_told) codes.push_back(t.code);
        EXPECT_EQ(c.codes, codes);
        EXPECT_EQ(c.dialog, Page(CR_CHILD_PLAY_FAILED) != 0);
        if (c.result == 0) {
            EXPECT_EQ(u"Mira Vale", g_told[0].name);
            EXPECT_EQ(148u, g_told[0].mapId);
            EXPECT_EQ(3u, g_told[0].bytes);
        }
        if (c.dialog) {
            Notify(CR_CHILD_PLAY_FAILED, 6);
            ASSERT_EQ(1u, g_told.size());
            EXPECT_EQ(6u, g_told[0].code);
        }
    }
}

// A created record of more than 64 data bytes, or whose name does not end within 20
// characters, is refused with a log line and ends like a failed play; nothing is played.
TEST_F(CharCreateTest, ABadCreatedRecordEndsLikeAFailedPlay) {
    Start();
    const char16_t longName[] = u"Abcdefghijklmnopqrstuvwxyz";
    struct Case {
        const char16_t* name;
        u32 bytes;
    } cases[] = {{u"Mira", 65}, {longName, 3}};
    for (const Case& c : cases) {
        In([&] { FrDestroy(host_); });
        CreateScreen();
        g_told.clear();
        TestLogCapture log;
        Created(c.name, c.bytes);
        EXPECT_TRUE(log.Contains("CharCreate")) << c.bytes;
        EXPECT_NE(0u, Page(CR_CHILD_PLAY_FAILED));
        EXPECT_EQ(0u, Query(0x10000167)) << "no play request";
        In([&] { EXPECT_EQ(0u, context_->frozen); });
        Notify(CR_CHILD_PLAY_FAILED, 7);
        ASSERT_EQ(1u, g_told.size());
        EXPECT_EQ(6u, g_told[0].code);
    }
}

// The preview's profession follows the server's notice for the own agent only; professions
// outside 1-10 are ignored with a log line.
TEST_F(CharCreateTest, TheProfessionFollowsTheServer) {
    Start();
    OwnAgent();
    auto post = [&](u32 agent, u32 primary) {
        In([&] {
            const u32 words[3] = {agent, primary, 0};
            FrPostNotice(0x1000004E, (void*)words, nullptr);
        });
    };
    auto profession = [&] {
        u32 p = 0;
        In([&] { p = CrContextGetProfession(context_); });
        return p;
    };
    post(61, 4);
    EXPECT_EQ(1u, profession()) << "another agent";
    post(60, 4);
    EXPECT_EQ(4u, profession());
    TestLogCapture log;
    post(60, 11);
    EXPECT_EQ(4u, profession());
    EXPECT_TRUE(log.Contains("profession 11"));
}

// The server's answer to a preview request ends the wait whatever profession it names: after
// an answer of a profession past 10 (or 0) the choice stays, a valid name enables Create, and a
// profession picked afterwards is asked of the server.
TEST_F(CharCreateTest, AnyProfessionAnswerEndsTheWait) {
    Start();
    OwnAgent();
    auto previews = [&] { return Got(0x66).size(); };
    auto profession = [&] {
        u32 p = 0;
        In([&] { p = CrContextGetProfession(context_); });
        return p;
    };
    ASSERT_EQ(1u, previews()) << "the chapter's profession";
    ServerSend(0xB8, {60u, 1u, 0u, 0u});
    GoTo(CR_STATE_NAME);
    Run(2);
    Type(u"Mira Vale");
    EXPECT_TRUE(Enabled(CR_PAGE_CREATE));
    u32 held = 1;
    for (u32 bad : {12u, 0u}) {
        SCOPED_TRACE(bad);
        Advance(100);
        In([&] { CrContextRequestProfession(context_, 3); });
        Run(2);
        const size_t asked = previews();
        EXPECT_FALSE(Enabled(CR_PAGE_CREATE)) << "a request in flight";
        TestLogCapture log;
        ServerSend(0xB8, {60u, bad, 0u, 0u});
        Run(2);
        EXPECT_TRUE(log.Contains("profession " + std::to_string(bad)));
        EXPECT_EQ(held, profession()) << "the choice stays as it was";
        EXPECT_TRUE(Enabled(CR_PAGE_CREATE)) << "the answer ended the wait";
        // The next pick is asked of the server, and its answer is taken.
        Advance(100);
        In([&] { CrContextRequestProfession(context_, 4 + held % 2); });
        Run(2);
        EXPECT_EQ(asked + 1, previews());
        held = 4 + held % 2;
        ServerSend(0xB8, {60u, held, 0u, 0u});
        Run(2);
        EXPECT_EQ(held, profession());
    }
}
