// The edit box's text model: filters and case, the maximum length, the key table, the
// clipboard, focus, words and the hint.
#include "Engine/Controls/CtlTestUtil.h"
#include "Exe/OsClipboard.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Checks the edit's text by acting on it as a user or owner would, through typed characters, keys,
// the clipboard and numbered control messages, and then reading the text back. The caret is not
// read directly: tests type a character and see where it lands, or use Caret, which does this and
// removes the mark again. Notifications reach notes_ through the parent that Edit creates, so
// Count and Codes speak of what the parent was told. Most steps depend on the caret and selection
// left by the one before.
class CtlEditTest : public CtlFixture {
protected:
    HFrame Edit(u32 style = 0) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        HFrame e = FrCreate(parent_, style, 4, CtlEditProc, 0, nullptr);
        FrSetRectAnchored(e, FrPoint{0, 0}, FrSize{200, 20});
        FrLayoutPass();
        return e;
    }
    static void Type(HFrame e, const char16_t* chars) { EditType(e, chars); }
    static std::u16string Text(HFrame e) { return EditText(e); }
    // The caret, found by typing a marker and taking it out again.
    static u32 Caret(HFrame e) {
        std::u16string before = Text(e);
        Type(e, u"|");
        std::u16string after = Text(e);
        Key(e, FR_MSG_KEY_DOWN, 18);
        for (u32 i = 0; i < after.size(); i++)
            if (after[i] == u'|' && (i >= before.size() || before[i] != u'|')) return i;
        return 0xFFFFFFFF;
    }
    u32 Count(u32 code) const {
        u32 n = 0;
        for (const Note& note : notes_) n += note.code == code;
        return n;
    }
    HFrame parent_ = 0;
};

TEST_F(CtlEditTest, FiltersAndCaseFollowTheStyle) {
    // Each row isolates a style or a pair. Both case styles together capitalize each word, and
    // letters with digits admits either. Adding 0x100000 to the letter filter lets single spaces
    // stand between words but drops leading ones.
    struct Case {
        u32 style;
        const char16_t* typed;
        std::u16string want;
    } cases[] = {
        {0, u"a\tb", u"a b"},
        {0x4000, u"AbC", u"abc"},
        {0x8000, u"AbC", u"ABC"},
        {0x4000 | 0x8000, u"hEL wO", u"Hel Wo"},
        {0x2000, u"a1b!", u"ab"},
        {0x800000, u"a1b2", u"12"},
        {0x2000 | 0x800000, u"a1 !", u"a1"},
        {0x100000 | 0x2000, u"  ab  c", u"ab c"},
        {0x400000, u"a b", u"ab"},
    };
    for (const Case& c : cases) {
        HFrame e = Edit(c.style);
        Type(e, c.typed);
        EXPECT_EQ(c.want, Text(e)) << std::hex << c.style;
    }
    HFrame spaced = Edit(0x100000 | 0x2000);
    // Setting the text goes through the same filter: the trailing space counts neither in the
    // length nor in the text read back.
    CtlEditSetText(spaced, u"ab ");
    EXPECT_EQ(2u, CtlSendMsg72Get0(spaced));
    EXPECT_EQ(u"ab", Text(spaced));
}

TEST_F(CtlEditTest, MaximumLengthCountsTheTerminator) {
    HFrame e = Edit();
    CtlSendMsg74Param(e, 10);
    // Twelve characters are typed and nine stay, since the maximum of 10 includes the terminator.
    Type(e, u"abcdefghijkl");
    EXPECT_EQ(u"abcdefghi", Text(e));
    HFrame pasted = Edit();
    CtlSendMsg74Param(pasted, 10);
    ClipboardSetText(u"01234567890123456789");
    Key(pasted, FR_MSG_KEY_DOWN, 86, 2);
    EXPECT_EQ(u"012345678", Text(pasted));
    // Lowering the maximum cuts the text and clamps the caret.
    CtlSendMsg74Param(pasted, 4);
    EXPECT_EQ(u"012", Text(pasted));
    // Raised again so that the bar has room. The characters cut before do not return, and the bar
    // at index 3 shows that the caret came down from 9.
    CtlSendMsg74Param(pasted, 10);
    Type(pasted, u"|");
    EXPECT_EQ(u"012|", Text(pasted));
}

TEST_F(CtlEditTest, KeysEditMoveAndNotify) {
    HFrame e = Edit();
    Key(e, FR_MSG_KEY_DOWN, 18);  // Backspace at 0: nothing deleted, still a change
    EXPECT_EQ(1u, Count(6));
    Type(e, u"one two  three");
    // The words start at 0, 4 and 9, the last behind two spaces. Caret leaves the position as it
    // was, so each jump continues from the one before.
    Key(e, FR_MSG_KEY_DOWN, 29, 2);  // Ctrl+Left: start of "three"
    EXPECT_EQ(9u, Caret(e));
    Key(e, FR_MSG_KEY_DOWN, 29, 2);
    EXPECT_EQ(4u, Caret(e));
    Key(e, FR_MSG_KEY_DOWN, 30, 2);  // Ctrl+Right: past the word and its white space
    EXPECT_EQ(9u, Caret(e));
    Key(e, FR_MSG_KEY_DOWN, 24);
    Key(e, FR_MSG_KEY_DOWN, 19);
    EXPECT_EQ(u"ne two  three", Text(e));
    Key(e, FR_MSG_KEY_DOWN, 65, 2);  // select all, then typing replaces it
    Type(e, u"x");
    EXPECT_EQ(u"x", Text(e));
    notes_.clear();
    // In a single-line edit these keys only notify, and the text stays "x".
    for (u32 key : {20u, 105u, 9u, 22u}) Key(e, FR_MSG_KEY_DOWN, key);
    EXPECT_EQ((std::vector<u32>{9, 9, 10, 11}), Codes());
    Key(e, FR_MSG_KEY_DOWN, 18, 1);  // Alt: ignored
    EXPECT_EQ(u"x", Text(e));
    CtlSendMsg75Param(e, 1);
    Type(e, u"y");
    Key(e, FR_MSG_KEY_DOWN, 18);
    EXPECT_EQ(u"x", Text(e));
    EXPECT_EQ(1u, CtlSendMsg70Get0(e));
}

TEST_F(CtlEditTest, ClipboardCopyCutAndPassword) {
    HFrame e = Edit();
    CtlEditSetText(e, u"hello world");
    u32 sel[2] = {5, 0};
    // Caret 5 and anchor 0 select "hello" backwards from the caret.
    CtlSendMsg77Pair(e, sel[0], sel[1]);
    Key(e, FR_MSG_KEY_DOWN, 88, 2);
    EXPECT_EQ(u" world", Text(e));
    Array<wchar> clip;
    ClipboardGetText(100, &clip);
    EXPECT_EQ(u"hello", Str(clip));
    HFrame secret = Edit(0x1000000);
    CtlEditSetText(secret, u"pw");
    CtlSendMsg77Pair(secret, 2, 0);
    Key(secret, FR_MSG_KEY_DOWN, 67, 2);
    Key(secret, FR_MSG_KEY_DOWN, 88, 2);
    // Emptied first, so that the second read shows what the clipboard holds now. It is still
    // "hello", so the password edit neither copied nor cut.
    clip.Truncate(0);
    ClipboardGetText(100, &clip);
    EXPECT_EQ(u"hello", Str(clip));
    EXPECT_EQ(u"pw", Text(secret));
    HFrame noPaste = Edit(0x10000);
    // The clipboard still holds "hello", so the empty text comes from the style refusing the
    // paste.
    Key(noPaste, FR_MSG_KEY_DOWN, 86, 2);
    EXPECT_EQ(u"", Text(noPaste));
}

TEST_F(CtlEditTest, SettingTheTextPutsTheCaretAtTheEndOfALineOrTheStartOfABox) {
    struct Case {
        u32 style;
        std::u16string want;
    } cases[] = {{0, u"abcX"}, {0x80000, u"Xabc"}};
    for (const Case& c : cases) {
        HFrame e = Edit(c.style);
        // The old text is as long as the new one and leaves the caret at 3, so the "X" in front
        // shows that the box moved it to the start.
        Type(e, u"old");
        CtlEditSetText(e, u"abc");
        Type(e, u"X");
        EXPECT_EQ(c.want, Text(e)) << std::hex << c.style;
    }
}

TEST_F(CtlEditTest, FocusSelectsAllAndCollapsesUnlessKept) {
    HFrame e = Edit();
    CtlEditSetText(e, u"abc");
    CtlSendMsg77Pair(e, 1, 1);
    Send(e, FR_MSG_FOCUS, (void*)1);
    Type(e, u"z");
    EXPECT_EQ(u"z", Text(e));
    Send(e, FR_MSG_FOCUS, nullptr);
    // Focus gained, one change, focus lost; setting the text and the caret beforehand added
    // nothing to the list.
    EXPECT_EQ((std::vector<u32>{7, 6, 8}), Codes());
    HFrame kept = Edit(0x2000000);
    CtlEditSetText(kept, u"abc");
    // With the style that keeps the selection, the caret stays at 1 through the focus and "z" goes
    // in after "a".
    CtlSendMsg77Pair(kept, 1, 1);
    Send(kept, FR_MSG_FOCUS, (void*)1);
    Type(kept, u"z");
    EXPECT_EQ(u"azbc", Text(kept));
}

TEST_F(CtlEditTest, DoublePressSelectsTheWordWithItsSpace) {
    HFrame e = Edit();
    CtlEditSetText(e, u"one two three");
    // The caret lies within "two". The press selects 4 to 8, the word and the space behind it, so
    // one typed character replaces both.
    CtlSendMsg77Pair(e, 5, 5);
    FrMouseMsg m{0, 1, 50, 5, 1, 1, 0};
    Send(e, FR_MSG_MOUSE_DOWN, &m);
    Type(e, u"X");
    EXPECT_EQ(u"one Xthree", Text(e));
}

TEST_F(CtlEditTest, HintShowsWhileEmptyAndIsCopied) {
    HFrame e = Edit();
    // The hint is given as a coded string whose text is delivered later by Arrive; until then only
    // the request for it can be checked.
    CtlSendMsg76Param(e, (uintptr_t)u"\x0120");
    ASSERT_FALSE(g_draw.setTexts.empty());
    Arrive(e, u"Type a name");
    FrSize s = Measure(e, 500, 100);
    // Eleven characters of 10 units: the empty edit measures itself by its hint.
    EXPECT_EQ(110, s.w);
    FrMouseMsg m{0, 0, 150, 5, 1, 1, 0};
    Send(e, FR_MSG_MOUSE_DOWN, &m);
    Key(e, FR_MSG_KEY_DOWN, 67, 2);
    Array<wchar> clip;
    ClipboardGetText(100, &clip);
    EXPECT_EQ(u"Type a name", Str(clip));
    Type(e, u"ab");
    EXPECT_EQ(20, Measure(e, 500, 100).w);
    CtlSendMsg76Param(e, 0);
    CtlEditSetText(e, u"");
    // With neither text nor hint the edit still asks for a width of 16.
    EXPECT_EQ(16, Measure(e, 500, 100).w);
}

}  // namespace
