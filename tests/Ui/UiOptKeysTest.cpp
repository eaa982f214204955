// The key-binding page and the time-out dialog: assigning, removing, defaults and undo over
// the key block, what the capture field takes, the status line, and the dialog's countdown.
#include <cstring>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Support/TestAssert.h"
#include "Text/ConstKey.h"
#include "Ui/UiOptions.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

std::vector<u32> g_told;

u32 OwnerProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY && ((const FrNotifyRecord*)in)->code >= 6)
        g_told.push_back(((const FrNotifyRecord*)in)->code);
    return FrDefProc(r, in, out);
}

class UiOptKeysTest : public UiFixture {
protected:
    HFrame page_ = 0;
    void SetUp() override {
        UiFixture::SetUp();
        g_told.clear();
        ASSERT_EQ(1u, StartUi());
    }
    void TearDown() override {
        In([&] {
            if (page_ && FrIsValid(page_)) FrDestroy(page_);
        });
        UiFixture::TearDown();
    }
    void Open() {
        In([&] {
            page_ = FrCreate(Root(), 0, 90, DlgKeyProc, 0, nullptr);
            FrSetRectAnchored(page_, FrPoint{100, 100}, FrSize{600, 500});
        });
        Frames(2);
    }
    HFrame C(u32 id) { return FrGetChild(page_, id); }
    // The action list (2) or the key list (5): its scrolling view's content.
    HFrame L(u32 id) { return CtlViewGetContent(C(id)); }
    bool Enabled(u32 id) {
        u32 e = 0;
        In([&] { e = FrIsEnabled(C(id)); });
        return e != 0;
    }
    void Press(u32 key) {
        In([&] {
            CtlKeyMsg m{key, 0, 0};
            FrMsgSend(FrGetFrameRecord(C(8)), FR_MSG_KEY_DOWN, &m, nullptr);
        });
        Frames(2);
    }
    void Click(u32 id) {
        In([&] { FrSendMsg(C(id), 70, nullptr, nullptr); });
    }
    void Choose(u32 action) {
        In([&] { FrSendMsg(L(2), 88, (void*)(uintptr_t)action, nullptr); });
    }
    std::vector<u32> Stored() {
        std::vector<u32> words(117);
        In([&] { PrGetBlock(117, words.data()); });
        return words;
    }
    std::string Status() {
        Array<wchar> text;
        In([&] { CtlTextGetSourceText(C(7), &text); });
        return text.count ? Describe(text.data) : "";
    }
    bool Listed(u32 key) {
        u32 found = 0;
        In([&] { found = CtlFrameListGetItem(L(5), key) != 0; });
        return found != 0;
    }
    // Stores bindings where every key is unbound but key 5 (action 130) and key 6 (131).
    void Bind() {
        In([&] {
            u32 words[117];
            for (u32 k = 0; k < 117; k++) words[k] = k;
            words[5] = 130, words[6] = 131;
            PrSetBlock(117, words);
        });
    }
};

TEST_F(UiOptKeysTest, AssignRemoveDefaultsAndUndoGoThroughTheKeyBlock) {
    const u32 key = 5, other = 6, otherAction = 131;
    Bind();
    Open();
    std::vector<u32> before = Stored();
    EXPECT_TRUE(Enabled(11));  // the bindings differ from the defaults
    EXPECT_FALSE(Enabled(12));
    EXPECT_FALSE(Enabled(9));   // nothing captured

    // The key bound to another action: the status names that action; assigning moves it.
    Choose(otherAction);
    EXPECT_TRUE(Listed(other));
    Press(key);
    EXPECT_EQ(DlgKeyGetTable()->captured, (i32)key);
    std::string status = Status();
    EXPECT_EQ(0u, status.rfind("164{10:", 0)) << status;
    EXPECT_NE("164{10:165}", status);
    EXPECT_TRUE(Enabled(9));
    Click(9);
    std::vector<u32> after = Stored();
    EXPECT_EQ(otherAction, after[key]);
    EXPECT_TRUE(Listed(key));
    EXPECT_FALSE(Enabled(9));
    EXPECT_TRUE(Enabled(11));
    EXPECT_TRUE(Enabled(12));
    EXPECT_EQ("1", Status());

    // Remove the key chosen in the list: it is unbound (bound to itself).
    In([&] { FrSendMsg(L(5), 88, (void*)(uintptr_t)key, nullptr); });
    EXPECT_TRUE(Enabled(10));
    Click(10);
    EXPECT_EQ(key, Stored()[key]);
    EXPECT_FALSE(Listed(key));
    Press(key);
    EXPECT_EQ("164{10:165}", Status());

    // Defaults, then undo: back to the moment the page opened.
    Click(11);
    EXPECT_EQ(0, memcmp(ConstKeyGetTable(), Stored().data(), 468));
    EXPECT_FALSE(Enabled(11));
    EXPECT_TRUE(Enabled(12));
    Click(12);
    EXPECT_EQ(before, Stored());
    EXPECT_TRUE(Enabled(11));
    EXPECT_FALSE(Enabled(12));
}

// The account's block binds key 5 to 400 and key 7 to 120, which name nothing, and key 6 to
// action 131: pressed in the capture field, keys 5 and 7 show as unbound and key 6 names its
// action. A binding in the page's own table that names nothing shows as unbound too.
TEST_F(UiOptKeysTest, BindingsThatNameNothingShowAsUnbound) {
    In([] {
        const unsigned char block[] = {8, 0, 'K', 14, 0, 3, 0, 5, 0, 0x90, 0x01, 6, 0, 131, 0, 7, 0, 120, 0};
        PrLoadAccount(sizeof block, block);
    });
    EXPECT_EQ(5u, Stored()[5]);
    EXPECT_EQ(131u, Stored()[6]);
    EXPECT_EQ(7u, Stored()[7]);
    Open();
    Press(5);
    EXPECT_EQ("164{10:165}", Status());
    Press(6);
    EXPECT_EQ(0u, Status().rfind("164{10:", 0));
    EXPECT_NE("164{10:165}", Status());
    Press(7);
    EXPECT_EQ("164{10:165}", Status());
    const_cast<DlgKeyTable*>(DlgKeyGetTable())->bindings[8] = 400;
    Press(8);
    EXPECT_EQ("164{10:165}", Status());
}

TEST_F(UiOptKeysTest, CaptureFieldTakesKeysButNotTyping) {
    Open();
    Choose(128);
    // Items of the action list whose names arrive (code 9, passed on by the list): another
    // item's name leaves the choice alone, the chosen one's keeps it.
    for (u32 action : {200u, 128u})
        In([&] {
            HFrame item = CtlFrameListGetItem(L(2), action);
            FrNotifyParent(item, 9, nullptr, nullptr);
            u32 sel[2] = {0, 0};
            FrSendMsg(L(2), 87, nullptr, sel);
            EXPECT_EQ(128u, sel[1]) << "the name of " << action << " arrived";
        });
    // Key 116 is never captured, so it can never be assigned.
    Press(116);
    EXPECT_EQ(-1, DlgKeyGetTable()->captured);
    EXPECT_FALSE(Enabled(9));
    // Typed characters never reach the field.
    In([&] {
        u32 ch = 'x';
        EXPECT_EQ(1u, FrMsgSend(FrGetFrameRecord(C(8)), FR_MSG_CHAR, &ch, nullptr));
    });
    // Key 18 is taken by an empty field, and empties a field that shows a key.
    Press(18);
    EXPECT_EQ(18, DlgKeyGetTable()->captured);
    Press(5);
    EXPECT_EQ(5, DlgKeyGetTable()->captured);
    Press(18);
    EXPECT_EQ(-1, DlgKeyGetTable()->captured);
    EXPECT_FALSE(Enabled(9));
}

TEST_F(UiOptKeysTest, ThePageCountsItsOpening) {
    EXPECT_EQ(0u, DlgKeyGetTable()->openCount);
    Open();
    EXPECT_EQ(1u, DlgKeyGetTable()->openCount);
    In([&] { FrDestroy(page_); });
    EXPECT_EQ(0u, DlgKeyGetTable()->openCount);
}

// The key block round-trips through the preferences' account block: every word back.
TEST_F(UiOptKeysTest, KeyBlockRoundTripsThroughTheAccountBlock) {
    In([&] {
        u32 words[117];
        PrGetBlock(117, words);
        for (u32 k = 0; k < 117; k++) words[k] = k % 3 ? 128 + (k * 7) % 170 : k;
        PrSetBlock(117, words);
        Array<u8> block;
        PrBlockBuild(PR_SCOPE_ACCOUNT, &block);
        u32 reset[117];
        for (u32 k = 0; k < 117; k++) reset[k] = k;
        PrSetBlock(117, reset);
        PrBlockLoad(PR_SCOPE_ACCOUNT, block.count, block.data);
        u32 back[117];
        PrGetBlock(117, back);
        EXPECT_EQ(0, memcmp(words, back, sizeof words));
    });
}

// The header holds its words (the banner's style with its insets) and the columns start below
// it, at a page's usual size and at a small one.
TEST_F(UiOptKeysTest, TheHeaderHoldsItsWordsAboveTheColumns) {
    Open();
    In([&] { CtlTextSetRawText(C(0), u"Key Bindings"); });
    for (const FrSize size : {FrSize{640, 500}, FrSize{360, 420}}) {
        In([&] { FrSetRectAnchored(page_, FrPoint{100, 100}, size); });
        Frames(2);
        FrRect header{}, label{}, name{};
        FrSize need{};
        In([&] {
            FrGetFrameRect(&header, C(0));
            FrGetFrameRect(&label, C(1));
            FrGetFrameRect(&name, C(3));
            FrGetLayoutSize(&need, C(0), FrSize{header.x1 - header.x0, 0});
        });
        EXPECT_GT(need.h, 0.0f);
        EXPECT_GE(header.y1 - header.y0 + 0.5f, need.h) << "the header cuts its words at " << size.w << "x" << size.h;
        EXPECT_LE(label.y1, header.y0 + 0.5f) << "the action list's label under the header";
        EXPECT_LE(name.y1, header.y0 + 0.5f) << "the action's name under the header";
    }
}

TEST_F(UiOptKeysTest, ThePageIsDrawn) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Frames(3);
    std::vector<u32> before = g_pixels;
    Open();
    Frames(3);
    ASSERT_EQ(before.size(), g_pixels.size());
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); i++) changed += (before[i] & 0xFFFFFF) != (g_pixels[i] & 0xFFFFFF);
    EXPECT_GT(changed, 200u);
}

class UiTimeoutTest : public UiFixture {
protected:
    void SetUp() override {
        UiFixture::SetUp();
        g_told.clear();
        ASSERT_EQ(1u, StartUi());
    }
    std::string Text(HFrame dlg) {
        Array<wchar> text;
        In([&] {
            HFrame view = FrGetChild(dlg, 1);
            if (view) CtlTextMlGetSourceText(CtlViewGetContent(view), &text);
        });
        return text.count ? Describe(text.data) : "";
    }
};

TEST_F(UiTimeoutTest, CountsDownOncePerSecondAndRevertsAtZero) {
    HFrame owner = 0, dlg = 0;
    In([&] {
        owner = FrCreate(Root(), 0, 92, OwnerProc, 0, nullptr);
        dlg = FrCreate(owner, 32, 8, DlgTimeoutProc, (uintptr_t)TextFromId(1373), nullptr);
        DlgTimeoutStart(dlg, 15);
    });
    Frames(1);
    EXPECT_EQ("1416{10:1373,1:15}", Text(dlg));
    Advance(1000);
    Frames(1);
    EXPECT_EQ("1416{10:1373,1:14}", Text(dlg));
    for (u32 s = 0; s < 14 && g_told.empty(); s++) {
        Advance(1000);
        Frames(1);
    }
    EXPECT_EQ(std::vector<u32>{9}, g_told);
    u32 valid = 1;
    In([&] { valid = FrIsValid(dlg); });
    EXPECT_EQ(0u, valid);
    // A button answers at once: 6 keeps (11), 4 reverts (9).
    g_told.clear();
    In([&] {
        dlg = FrCreate(owner, 32, 8, DlgTimeoutProc, (uintptr_t)TextFromId(1373), nullptr);
        DlgTimeoutStart(dlg, 15);
        FrSendMsg(FrGetChild(dlg, 6), 70, nullptr, nullptr);
    });
    EXPECT_EQ(std::vector<u32>{11}, g_told);
    In([&] { FrDestroy(owner); });
}

}  // namespace
