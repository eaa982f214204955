// The account name dialog: the names it offers (the session's characters and the account's
// own name, once, in order), the current name marked and not offered again, the exact retype
// the confirmation asks, the request's bytes, and the answers: a success closes the window, a
// refusal shows its text.
#include <gtest/gtest.h>

#include "Gm/Vn/VnFixture.h"
#include "Net/Gc/GcInternal.h"

namespace vntest {
namespace vnaccountnametest {
namespace {

// The message boxes the pages open: their texts.
std::vector<std::string> g_boxes;
// Stands in for the shell's message box: it notes the text and still creates a plain child frame
// under the id the page asked for, so a test can find the box with Child(page, kResult).
HFrame BoxRecorder(HFrame parent, u32 id, const CodedString* text, u32, u32) {
    g_boxes.push_back(Describe(text));
    return FrCreate(parent, 0, id, FrDefProc, 0, nullptr);
}

enum : u32 { kList = 1, kClose = 2, kSet = 3, kConfirm = 4, kResult = 5 };
// These ids are looked up under the confirmation frame, not the page, so they may repeat the
// values above.
enum : u32 { kConfirmEdit = 1, kConfirmOk = 2, kConfirmCancel = 3 };

class VnAccountName : public VnFixture {
protected:
    void SetUp() override {
        VnFixture::SetUp();
        // g_boxes is a global that outlives each test, so it is emptied here or one test's texts
        // would show up in the next.
        g_boxes.clear();
        InstallShell(CurrentShell(), [](GmShellCalls& c) { c.msgBoxCreate = BoxRecorder; });
        StartWithInventory();  // the own player's name is "Own"
        RecordChat();
    }
    // The session's characters (a deleted one counts down).
    void Characters(std::initializer_list<std::pair<const char16_t*, u32>> list) {
        In([&] {
            for (const auto& [name, countdown] : list)
                if (GcCharacterSummary* c = GcAddCharacter(name)) c->deletionCountdown = countdown;
        });
    }
    // The own character's name as the character service describes it.
    void Current(const char16_t* name) {
        ServerSend(0x31, {name, 0u, 0u, 0u, 0u, 0u, 0u});
        Sync();
    }
    // Keeps the window in window_ so a test can still ask whether it is valid after an answer, and
    // returns its page 0. Characters and Current are called before this, so the page is built from
    // their data.
    HFrame Open() {
        window_ = Window();
        Send(window_, VnOpenRecord{0, 0, 0, 0, 0, 0, nullptr, nullptr, 0, 0});
        return Page(window_, 0);
    }
    // The names of the list in order, "*" after the current one's.
    std::string Names(HFrame page) {
        std::string out;
        In([&] {
            HFrame list = VnListOf(page, kList);
            HFrame f = 0;
            u32 id = 0;
            // Mode 2 with id 0 finds the first entry, mode 0 with the last id finds the one after
            // it, and a zero frame ends the walk.
            for (CtlFrameListFindItem(list, 2, 0, &f, &id); f; CtlFrameListFindItem(list, 0, id, &f, &id)) {
                Array<wchar> a;
                a.InitGrow32();
                CtlTextGetText(FrGetChild(f, 1), &a);
                // Narrow stops only at a zero, so one is added when the text came without it. An
                // empty text skips Narrow altogether.
                if (a.count && a.data[a.count - 1] != 0) a.Add(0);
                out += (out.empty() ? "" : ", ") + (a.count ? Narrow(a.data) : std::string());
                // Child 1 of an entry holds its name; child 2 exists only on the current name's
                // entry, so its presence alone gives the "*".
                if (HFrame mark = FrGetChild(f, 2)) out += "*";
                a.FreeStorage();
            }
        });
        return out;
    }
    // Cuts each character to one byte, which suits the plain ASCII names used here.
    static std::string Narrow(const wchar* w) {
        std::string s;
        for (; *w; w++) s += (char)*w;
        return s;
    }
    // Selects the entry showing a name.
    void Select(HFrame page, const std::string& name) {
        In([&] {
            HFrame list = VnListOf(page, kList);
            HFrame f = 0;
            u32 id = 0;
            for (CtlFrameListFindItem(list, 2, 0, &f, &id); f; CtlFrameListFindItem(list, 0, id, &f, &id)) {
                Array<wchar> a;
                a.InitGrow32();
                CtlTextGetText(FrGetChild(f, 1), &a);
                if (a.count && a.data[a.count - 1] != 0) a.Add(0);
                const bool match = a.count && Narrow(a.data) == name;
                // Freed before the match is acted on, because the return below leaves the loop
                // early.
                a.FreeStorage();
                if (match) {
                    FrSendMsg(list, 88, (void*)(uintptr_t)id, nullptr);
                    return;
                }
            }
            ADD_FAILURE() << name << " not listed";
        });
    }
    // Gives only the 0x54 messages that arrived since the last call: seen_ moves past everything
    // received, other ids included, so no request is counted twice.
    std::vector<std::vector<V>> Requests54() {
        Sync();
        std::vector<std::vector<V>> out;
        const std::vector<Message> got = GameGot();
        for (size_t i = seen_; i < got.size(); i++)
            if (got[i].id == 0x54) out.push_back(got[i].v);
        seen_ = got.size();
        return out;
    }
    HFrame window_ = 0;
};

TEST_F(VnAccountName, TheCharactersAndTheOwnNameOnceInOrderTheCurrentOneMarked) {
    // Added out of alphabetical order, with "Own" doubling the player's own name and a countdown
    // of 3600 on one, so the expected list shows the sorting, the merging and the omission
    // together.
    Characters({{u"Zed Alpha", 0}, {u"Own", 0}, {u"Gone Away", 3600}, {u"Anna Bell", 0}});
    Current(u"Zed Alpha");
    HFrame page = Open();
    EXPECT_EQ("Anna Bell, Own, Zed Alpha*", Names(page)) << "the deleted character is left out";
    HFrame set = Child(page, kSet);
    EXPECT_TRUE(Enabled(set)) << "the first name is selected and differs from the current one";
    Select(page, "Zed Alpha");
    EXPECT_FALSE(Enabled(set)) << "the current name is not offered again";
    Select(page, "Own");
    EXPECT_TRUE(Enabled(set));
}

TEST_F(VnAccountName, TheOwnNameIsAddedWhenNoCharacterBearsIt) {
    Characters({{u"Mira", 0}});
    HFrame page = Open();
    EXPECT_EQ("Mira, Own", Names(page)) << "no current name: none marked";
    EXPECT_TRUE(Enabled(Child(page, kSet)));
}

TEST_F(VnAccountName, OnlyAnExactRetypeSendsTheName) {
    Characters({{u"Anna Bell", 0}});
    Current(u"Own");
    HFrame page = Open();
    Select(page, "Anna Bell");
    HFrame set = Child(page, kSet);
    Press(set);
    HFrame confirm = Child(page, kConfirm);
    ASSERT_NE(0u, confirm);
    EXPECT_FALSE(Enabled(set)) << "while the confirmation is open";
    HFrame ok = Child(confirm, kConfirmOk), edit = Child(confirm, kConfirmEdit);
    EXPECT_FALSE(Enabled(ok));
    // Four near misses: a wrong last letter, wrong case, one letter short and a trailing space.
    for (const char16_t* typed : {u"Anna Belt", u"anna bell", u"Anna Bel", u"Anna Bell "}) {
        Type(edit, typed);
        EXPECT_FALSE(Enabled(ok)) << (const char*)Narrow((const wchar*)typed).c_str();
    }
    // Cancelled: nothing is sent and the button comes back.
    Press(Child(confirm, kConfirmCancel));
    EXPECT_EQ(0u, Child(page, kConfirm));
    EXPECT_TRUE(Enabled(set));
    EXPECT_TRUE(Requests54().empty());

    Press(set);
    // Cancelling removed the first confirmation, so the new frame and its children must be looked
    // up again.
    confirm = Child(page, kConfirm);
    Type(Child(confirm, kConfirmEdit), u"Anna Bell");
    ok = Child(confirm, kConfirmOk);
    ASSERT_TRUE(Enabled(ok));
    Press(ok);
    EXPECT_EQ(0u, Child(page, kConfirm));
    const auto sent = Requests54();
    // Asserted rather than expected, since the lines below index into the result.
    ASSERT_EQ(1u, sent.size());
    ASSERT_EQ(2u, sent[0].size());
    EXPECT_EQ(0u, sent[0][0].n);
    EXPECT_EQ(u"Anna Bell", sent[0][1].text);
    EXPECT_FALSE(Enabled(set)) << "while the request is pending";
}

TEST_F(VnAccountName, ASuccessClosesTheWindowARefusalShowsItsText) {
    Characters({{u"Anna Bell", 0}, {u"Bo", 0}});
    HFrame page = Open();
    // Runs one whole request, from selection to confirmation. The ASSERT needs a lambda returning
    // void and leaves only the lambda when it fails, not the test.
    auto request = [&](const std::string& name) {
        Select(page, name);
        Press(Child(page, kSet));
        HFrame confirm = Child(page, kConfirm);
        Type(Child(confirm, kConfirmEdit), std::u16string(name.begin(), name.end()));
        Press(Child(confirm, kConfirmOk));
        ASSERT_EQ(1u, Requests54().size());
    };
    request("Bo");
    // The first value is the page, the second the refusal's code; code 2 gives text 58770.
    Post(VN_NOTICE_RESULT, {0, 2});
    HFrame box = Child(page, kResult);
    ASSERT_NE(0u, box);
    EXPECT_EQ(std::vector<std::string>{"58770"}, g_boxes) << "refusal 2 of the account name";
    EXPECT_TRUE(Valid(window_));
    EXPECT_TRUE(g_chat.empty());

    // Sending again from the same page also shows that the refusal ended the pending state.
    request("Anna Bell");
    // Page 1's success arrives while page 0 still waits, and must not close the window.
    Post(VN_NOTICE_DONE, {1});
    EXPECT_TRUE(Valid(window_)) << "another page's";
    Post(VN_NOTICE_DONE, {0});
    ASSERT_EQ(1u, g_chat.size());
    EXPECT_EQ(10u, g_chat[0].first);
    EXPECT_EQ("58769{7:'Anna Bell'}", g_chat[0].second);
    EXPECT_FALSE(Valid(window_)) << "the window closed";
}

}  // namespace
}  // namespace vnaccountnametest
}  // namespace vntest
