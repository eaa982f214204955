// The edit box with an input method: compositions mirrored into its text, the candidate and
// reading windows it hosts, the commands it sends, and the caps-lock warning of passwords.
#include "Engine/Controls/CtlTestUtil.h"
#include "Evt/Evt.h"
#include "Exe/Ime.h"
#include "Exe/OsClipboard.h"
#include "Exe/OsInput.h"
#include "Fr/FrInt.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

// Drives an edit frame with the messages an input method layer sends it and checks what comes
// back: its text, its child frames, its notifications to the parent and the commands it issues.
// RecordCommand is installed as the control procedure and appends each command here as {command,
// a, b}. Tests clear the list just before the step they check, because earlier steps such as
// gaining the focus add commands too. The order of calls matters: an edit is created, given the
// focus and then a kind before a composition is sent, since one that arrives without a kind is
// ignored.
std::vector<std::vector<u32>> g_commands;
void RecordCommand(u32 command, u32 a, u32 b) { g_commands.push_back({command, a, b}); }

class CtlEditImeTest : public CtlFixture {
protected:
    // The control procedure in place before the test comes back from the setter and is kept, so
    // that TearDown can restore it.
    void SetUp() override {
        CtlFixture::SetUp();
        g_commands.clear();
        saved_ = CtlEditSetImeControl(RecordCommand);
    }
    // Restoring saved_ also undoes a procedure that a test installed over the recorder, as the
    // paste test does. The input reset keeps the Caps Lock keys queued by one test from reaching
    // the next.
    void TearDown() override {
        CtlEditSetImeControl(saved_);
        OsInputReset();
        CtlFixture::TearDown();
    }
    // Style 0x20000 makes the edit take part in input method handling; with style 0 it sends no
    // command on focus. The parent must exist before WatchNotes, which needs it to catch the
    // edit's notifications.
    HFrame Edit(u32 style = 0x20000) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        HFrame e = FrCreate(parent_, style, 4, CtlEditProc, 0, nullptr);
        FrSetRectAnchored(e, FrPoint{0, 0}, FrSize{200, 20});
        FrLayoutPass();
        return e;
    }
    static std::u16string Text(HFrame e) { return EditText(e); }
    static void Kind(HFrame e, u32 kind) {
        u32 w[2] = {0, kind};
        Send(e, 25, w);
    }
    // The text passes with its terminator counted, so "abXY" gives firstChars 5. Runs are a flat
    // list of triples cast to the field's pointer type; six numbers count as two runs. The words
    // not set here stay zero from the initializer.
    static void Compose(HFrame e, const std::u16string& text, u32 caret, u32 anchor, u32 composing,
                        std::vector<u32> runs = {}) {
        FrImeCompositionMsg m{};
        m.words[0] = caret, m.words[1] = anchor, m.words[3] = composing;
        m.first = text.c_str();
        m.firstChars = (u32)text.size() + 1;
        m.second = runs.empty() ? nullptr : (const wchar*)runs.data();
        m.secondWord = (u32)runs.size() / 3;
        Send(e, 29, &m);
    }
    // A candidate page: {layout, total, first number, selected, page start, page size, on page}.
    static void Candidates(HFrame e, u32 message, std::vector<u32> words, const std::vector<std::u16string>& strings) {
        // Static, so that the pointer placed in the message outlives this call; it stays good
        // until the next page is packed.
        static std::u16string packed;
        packed.clear();
        for (auto& s : strings) packed += s + u'\0';
        FrImeCandidateMsg m{};
        // The caller must supply seven words; the eighth is the packed size in bytes. Ten
        // one-letter strings with their terminators are 20 characters, so 40.
        for (u32 i = 0; i < 7; i++) m.words[i] = words[i];
        m.words[7] = (u32)packed.size() * 2;
        m.extra = (const u8*)packed.c_str();
        Send(e, message, &m);
    }
    CtlImeControlProc saved_ = nullptr;
    HFrame parent_ = 0;
};

TEST_F(CtlEditImeTest, CompositionIsMirroredAndCandidatesNumbered) {
    HFrame e = Edit();
    Send(e, FR_MSG_FOCUS, (void*)1);
    EXPECT_EQ((std::vector<std::vector<u32>>{{1, 0, 0}}), g_commands);
    EXPECT_EQ(5u, EvtGetImeState().kind);
    Compose(e, u"abXY", 2, 4, 1);  // no kind yet: ignored
    EXPECT_EQ(u"", Text(e));
    Kind(e, 4);
    notes_.clear();
    // The caret is at 2 and the anchor at 4, so "XY" is the composed part. The same record was
    // ignored before the kind was set.
    Compose(e, u"abXY", 2, 4, 1, {2, 3, 1, 3, 4, 0});
    EXPECT_EQ(u"abXY", Text(e));
    EXPECT_EQ(std::vector<u32>{6}, Codes());

    std::vector<std::u16string> page;
    for (int i = 0; i < 10; i++) page.push_back(std::u16string(1, (char16_t)(u'a' + i)));
    Candidates(e, 24, {0, 12, 1, 0, 0, 10, 10}, page);
    HFrame cand = FrGetChild(e, 1);
    ASSERT_TRUE(cand);
    std::vector<i32> labels;
    for (u32 i = 0; i < 10; i++) {
        // Inside the candidate frame the entries start at child 2, because children 0 and 1 are
        // the next and previous buttons.
        HFrame entry = FrGetChild(cand, 2 + i);
        ASSERT_TRUE(entry);
        u8 pair[8];
        Send(entry, 72, nullptr, pair);
        i32 n;
        // Message 72 fills eight bytes, of which the first four are the entry's number. Copying
        // them out avoids reading the byte array through an integer pointer.
        memcpy(&n, pair, 4);
        labels.push_back(n);
    }
    // Numbering starts at the page's first number, 1, and the tenth entry shows 0, matching the
    // digit keys.
    EXPECT_EQ((std::vector<i32>{1, 2, 3, 4, 5, 6, 7, 8, 9, 0}), labels);
    Array<wchar> text;
    text.InitGrow128();
    CtlTextSelectableGetText(FrGetChild(cand, 2 + 3), &text);
    EXPECT_EQ(u"d", Str(text));
    EXPECT_EQ(1u, CtlSendMsg74Get0(FrGetChild(cand, 2)));  // the selected candidate is highlighted

    // A press on the fourth entry picks candidate 3 and closes the list.
    g_commands.clear();
    // The press yields two commands in order: 3 with the entry's index on the page, then 2 to
    // close. The frame itself is checked only after message 23.
    Mouse(FrGetChild(cand, 2 + 3), FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    EXPECT_EQ((std::vector<std::vector<u32>>{{3, 0, 3}, {2, 0, 0}}), g_commands);
    Send(e, 23);
    EXPECT_FALSE(FrGetChild(e, 1));
}

TEST_F(CtlEditImeTest, FocusLossCancelsCompositionAndNotifies) {
    HFrame e = Edit();
    HFrame other = FrCreate(parent_, 0x20000, 5, CtlEditProc, 0, nullptr);
    Send(e, FR_MSG_FOCUS, (void*)1);
    Kind(e, 3);
    Compose(e, u"zh", 0, 2, 1);
    // A selected index of -1 means that no candidate is selected.
    Candidates(e, 24, {1, 3, 1, -1u, 0, 3, 3}, {u"x", u"y", u"z"});
    u32 reading[4] = {1, 0, 0, 0};
    FrImeTextMsg rm{{reading[0], 1, 0, 4}, (const u8*)u"r\0"};
    Send(e, 27, &rm);
    ASSERT_TRUE(FrGetChild(e, 1) && FrGetChild(e, 2));
    g_commands.clear();
    notes_.clear();
    Send(e, FR_MSG_FOCUS, nullptr);
    EXPECT_FALSE(FrGetChild(e, 1));
    EXPECT_FALSE(FrGetChild(e, 2));
    // Order on losing the focus: 5 cancels the composition, 2 closes the candidates, 0 turns input
    // off.
    EXPECT_EQ((std::vector<std::vector<u32>>{{5, 0, 0}, {2, 0, 0}, {0, 0, 0}}), g_commands);
    std::vector<u32> codes = Codes();
    // Guards the two indexed reads below; further notifications after them are allowed.
    ASSERT_GE(codes.size(), 2u);
    EXPECT_EQ(6u, codes[0]);  // the cancelled composition, before the focus notification
    EXPECT_EQ(8u, codes[1]);
    EXPECT_EQ(0u, EvtGetImeState().kind);
    // Another edit gaining the focus turns input on again.
    g_commands.clear();
    Send(other, FR_MSG_FOCUS, (void*)1);
    EXPECT_EQ((std::vector<std::vector<u32>>{{1, 0, 0}}), g_commands);
}

TEST_F(CtlEditImeTest, PressWhileComposingCompletesAndKeepsTheCaret) {
    HFrame e = Edit();
    Send(e, FR_MSG_FOCUS, (void*)1);
    Kind(e, 4);
    Compose(e, u"kana", 4, 2, 1);
    g_commands.clear();
    Mouse(e, FR_MSG_MOUSE_DOWN, 0, 0, 5, 1, 1);
    EXPECT_EQ((std::vector<std::vector<u32>>{{6, 0, 0}}), g_commands);
    u32 words[3] = {1, 0, 1};
    // Caret 1, anchor 0. The recorder never answers command 6 with a finished composition, so the
    // edit still counts itself as composing and the character below asks for completion again.
    Send(e, 28, words);  // the selection record moves the caret
    g_commands.clear();
    u8 rec[12] = {'!', 0};
    Send(e, FR_MSG_CHAR, rec);  // typing completes first
    EXPECT_EQ((std::vector<std::vector<u32>>{{6, 0, 0}}), g_commands);
}

TEST_F(CtlEditImeTest, LengthLimitLeavesTheComposedCharactersOut) {
    HFrame e = Edit();
    Send(e, FR_MSG_FOCUS, (void*)1);
    // The maximum of 4 includes the terminator, leaving three characters. While composing, the
    // three between anchor 3 and caret 6 are not counted, so all six stay; once composing is 0
    // they count and the text is cut to "abc".
    CtlSendMsg74Param(e, 4);
    Kind(e, 4);
    Compose(e, u"abcXYZ", 6, 3, 1);
    EXPECT_EQ(u"abcXYZ", Text(e));
    Compose(e, u"abcXYZ", 6, 6, 0);  // no longer composing: cut to the maximum
    EXPECT_EQ(u"abc", Text(e));
}

TEST_F(CtlEditImeTest, OnlyImeEditsWithAKindTakeCompositions) {
    HFrame e = Edit(0);
    Send(e, FR_MSG_FOCUS, (void*)1);
    EXPECT_TRUE(g_commands.empty());
    HFrame ro = Edit();
    Send(ro, FR_MSG_FOCUS, (void*)1);
    Kind(ro, 4);
    // This edit has the style, the focus and a kind, so being read-only is what keeps the
    // composition out.
    CtlSendMsg75Param(ro, 1);
    Compose(ro, u"q", 1, 1, 1);
    EXPECT_EQ(u"", Text(ro));
}

// A skin that answers the caps-lock request.
u32 CapsSkin(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == 80) {
        ((CtlEditCapsTip*)out)->text = u"CAPS";
        return 0;
    }
    return FrDefProc(r, in, out);
}

TEST_F(CtlEditImeTest, CapsLockWarningFadesInAndOut) {
    HFrame e = Edit(0x1000000);
    FrPushProc(e, CapsSkin, 0);
    // A Windows key-down and key-up pair for the Caps Lock key, with scan code 0x3A. The high bits
    // of the second parameter mark the release. The assertion below makes sure the toggle took
    // before the focus is given.
    OsInputQueueMessage(nullptr, 0x0100, 0x14, 0x003A0001);  // Caps Lock on
    OsInputQueueMessage(nullptr, 0x0101, 0x14, 0xC03A0001);
    ASSERT_EQ(1u, OsKeyIsToggled(5));
    Send(e, FR_MSG_FOCUS, (void*)1);
    HFrame tip = FrGetChild(e, 3);
    ASSERT_TRUE(tip);
    FrameRecord* f = FrGetFrameRecord(tip);
    EXPECT_FLOAT_EQ(0.15f, f->content.fadeDuration);
    EXPECT_FLOAT_EQ(1.0f, f->content.fadeTo);
    u8 rec[12] = {'a', 0};
    Send(e, FR_MSG_CHAR, rec);  // typing hides it
    // The same frame record is read again: typing turns the fade toward 0 and does not take the
    // tip away at once.
    EXPECT_FLOAT_EQ(0.0f, f->content.fadeTo);
    EXPECT_FLOAT_EQ(0.15f, f->content.fadeDuration);
    // Not a password: no warning.
    HFrame plain = Edit(0);
    // The skin is pushed and Caps Lock is still on, so only the missing password style accounts
    // for the absent tip.
    FrPushProc(plain, CapsSkin, 0);
    Send(plain, FR_MSG_FOCUS, (void*)1);
    EXPECT_FALSE(FrGetChild(plain, 3));
}

TEST_F(CtlEditImeTest, CandidatePagesButtonsAndScrollBar) {
    HFrame e = Edit();
    Send(e, FR_MSG_FOCUS, (void*)1);
    Kind(e, 2);
    // Row layout without a selection: page number and count, no buttons.
    Candidates(e, 24, {0, 12, 1, -1u, 0, 5, 5}, {u"a", u"b", u"c", u"d", u"e"});
    HFrame cand = FrGetChild(e, 1);
    ASSERT_TRUE(cand);
    Array<wchar> text;
    text.InitGrow128();
    CtlTextGetText(FrGetChild(cand, 14), &text);
    // Twelve candidates at five a page make three pages, and page start 0 is the first.
    EXPECT_EQ(u"1/3", Str(text));
    EXPECT_FALSE(FrIsShown(FrGetChild(cand, 0)));
    EXPECT_EQ(0u, CtlSendMsg73Get0(FrGetChild(cand, 2)));  // not selectable
    // Entry 5 lies beyond the page size of five, so it is hidden, not merely disabled.
    EXPECT_FALSE(FrIsShown(FrGetChild(cand, 2 + 5)));
    // With a selection on the last page: position and total, next disabled, previous enabled.
    Candidates(e, 22, {0, 12, 1, 10, 10, 5, 2}, {u"k", u"l"});
    CtlTextGetText(FrGetChild(cand, 14), &text);
    EXPECT_EQ(u"11/12", Str(text));
    EXPECT_TRUE(FrIsShown(FrGetChild(cand, 0)));
    EXPECT_FALSE(FrIsEnabled(FrGetChild(cand, 0)));
    EXPECT_TRUE(FrIsEnabled(FrGetChild(cand, 1)));
    EXPECT_FALSE(FrIsEnabled(FrGetChild(cand, 2 + 3)));  // shown but empty
    // Column layout: the scroll bar turns pages through command 4.
    Candidates(e, 22, {1, 30, 1, 0, 0, 10, 10}, {u"0", u"1", u"2", u"3", u"4", u"5", u"6", u"7", u"8", u"9"});
    HFrame bar = FrGetChild(cand, 13);
    ASSERT_TRUE(FrIsShown(bar));
    EXPECT_FALSE(FrIsShown(FrGetChild(cand, 14)));
    g_commands.clear();
    // The record is sent as if the bar, child 13, had raised code 8. The command and its last
    // value are checked; the middle one is left open.
    FrNotifyRecord n{bar, 13, 8, nullptr, nullptr};
    Send(cand, FR_MSG_NOTIFY, &n);
    ASSERT_EQ(1u, g_commands.size());
    EXPECT_EQ(4u, g_commands[0][0]);
    EXPECT_EQ(9u, g_commands[0][2]);
}

TEST_F(CtlEditImeTest, ReadingColumnOfOneIsAsTallAsFour) {
    HFrame e = Edit();
    Send(e, FR_MSG_FOCUS, (void*)1);
    Kind(e, 2);
    FrImeTextMsg rm{{0, 1, 0, 6}, (const u8*)u"ab\0"};
    Send(e, 27, &rm);
    HFrame reading = FrGetChild(e, 2);
    ASSERT_TRUE(reading);
    FrSize size = Measure(reading, 300, 300);
    EXPECT_FLOAT_EQ(20, size.w);
    // Two characters of 10 give the width. The height is that of four lines of 16 plus 6, though
    // the column holds one string.
    EXPECT_FLOAT_EQ(16 * 4 + 6, size.h);
    FrImeTextMsg row{{1, 2, 0, 8}, (const u8*)u"ab\0c\0"};
    Send(e, 27, &row);
    size = Measure(reading, 300, 300);
    // In a row the three characters take 30 and the remaining 3 are extra; the height falls to a
    // single line.
    EXPECT_FLOAT_EQ(33, size.w);
    EXPECT_FLOAT_EQ(16, size.h);
    Send(e, 26);
    EXPECT_FALSE(FrGetChild(e, 2));
}

// The input-method layer's copy of the edit's text and selection.
std::u16string ImeText() { return Str(ImeGetText()); }
u32 ImeCursor() { return ImeGetComposition()->cursor; }

TEST_F(CtlEditImeTest, TheInputMethodHearsOfEveryCaretMoveAndEveryEdit) {
    // The input method layer is set up before the edit exists, so its copy can follow from the
    // first focus on.
    ImeInit();
    HFrame e = Edit();
    Send(e, FR_MSG_FOCUS, (void*)1);
    CtlEditSetText(e, u"hello world");
    EXPECT_EQ(u"hello world", ImeText());
    EXPECT_EQ(11u, ImeCursor());
    CtlSendMsg77Pair(e, 2, 2);
    EXPECT_EQ(2u, ImeCursor());
    FrMouseMsg twice{0, 1, 50, 5, 1, 1, 0};
    Send(e, FR_MSG_MOUSE_DOWN, &twice);  // a double press selects "hello "
    EXPECT_EQ(6u, ImeCursor());
    // The pair is caret then anchor, so this selects "hello" with the caret at its end. Cutting it
    // leaves the cursor at 0, and pasting moves it back to 5.
    CtlSendMsg77Pair(e, 5, 0);
    EXPECT_EQ(5u, ImeCursor());
    Key(e, FR_MSG_KEY_DOWN, 88, 2);  // Ctrl+X
    EXPECT_EQ(u" world", ImeText());
    EXPECT_EQ(0u, ImeCursor());
    Key(e, FR_MSG_KEY_DOWN, 86, 2);  // Ctrl+V
    EXPECT_EQ(u"hello world", ImeText());
    EXPECT_EQ(5u, ImeCursor());
}

TEST_F(CtlEditImeTest, DraggingDuringACompositionLeavesItsCaretAndHighlight) {
    HFrame e = Edit();
    Send(e, FR_MSG_FOCUS, (void*)1);
    Kind(e, 4);
    Compose(e, u"abXY", 4, 2, 1);
    // Returns the selection rectangles flattened to four floats each, so a size of 4 means exactly
    // one. The height of 12 is the frame's 20 less the insets of 4.
    auto highlight = [&] {
        g_draw.parts.clear();
        Draw(e, 200, 12);
        std::vector<float> out;
        for (const DrawLog::Part& p : g_draw.parts)
            if (p.part == 13) out.insert(out.end(), p.rect, p.rect + 4);
        return out;
    };
    std::vector<float> before = highlight();
    ASSERT_EQ(4u, before.size());
    Mouse(e, FR_MSG_MOUSE_MOVE, 0, 2, 5, 1, 1);  // the left button held, far from the press
    EXPECT_EQ(before, highlight());
    Compose(e, u"abXY", 4, 4, 0);  // the composition ends
    // With an inset of 4 and characters 10 wide, x 42 falls at the end of the four characters and
    // x 2 before the first. The highlight grows from 20..40 to 0..40: the left edge moves and the
    // right one stays.
    Mouse(e, FR_MSG_MOUSE_DOWN, 0, 42, 5, 1, 1);
    Mouse(e, FR_MSG_MOUSE_MOVE, 0, 2, 5, 1, 1);  // now a drag selects the whole text
    std::vector<float> after = highlight();
    ASSERT_EQ(4u, after.size());
    EXPECT_LT(after[0], before[0]);
    EXPECT_EQ(before[2], after[2]);
}

// The input method commits the composition as soon as the edit asks it to.
HFrame g_committing = 0;
// Answers command 6 from inside the edit's own call, so the composition is over when that call
// returns. The composing word stays zero from the initializer, and caret and anchor both sit at 4,
// behind "XY".
void CommitAtOnce(u32 command, u32 a, u32 b) {
    RecordCommand(command, a, b);
    if (command != 6 || !g_committing) return;
    std::u16string text = u"abXYcd";
    FrImeCompositionMsg m{};
    m.words[0] = m.words[1] = 4;
    m.first = text.c_str();
    m.firstChars = (u32)text.size() + 1;
    FrMsgSend(FrResolve(g_committing), 29, &m, nullptr);
}

TEST_F(CtlEditImeTest, PasteMeasuresTheRoomAfterTheCompositionIsCompleted) {
    HFrame e = Edit();
    g_committing = e;
    CtlEditSetImeControl(CommitAtOnce);
    Send(e, FR_MSG_FOCUS, (void*)1);
    Kind(e, 4);
    // Counted during the composition, the text would be four characters and all of "123" would
    // fit. Completed first, it is six, and one place remains.
    CtlSendMsg74Param(e, 8);  // seven characters
    Compose(e, u"abXYcd", 4, 2, 1);
    ClipboardSetText(u"123");
    g_commands.clear();
    Key(e, FR_MSG_KEY_DOWN, 86, 2);
    // Cleared before the checks, so that no later command 6 is answered through this frame's
    // handle.
    g_committing = 0;
    EXPECT_EQ(6u, g_commands.at(0).at(0));
    // One character of room once "XY" counts: the text after the caret stays.
    EXPECT_EQ(u"abXY1cd", Text(e));
}

// The input method's selection and composition records may name places beyond the edit's
// text: caret and anchor stay inside it.
TEST_F(CtlEditImeTest, SelectionBeyondTheTextIsHeldInside) {
    HFrame e = Edit();
    Send(e, FR_MSG_FOCUS, (void*)1);
    Kind(e, 4);
    CtlEditSetText(e, u"ab");
    // Places past the end are drawn back to it, so the typed character lands behind "ab".
    u32 words[3] = {99, 99, 99};
    Send(e, 28, words);
    u8 rec[12] = {'x', 0};
    Send(e, FR_MSG_CHAR, rec);
    EXPECT_EQ(u"abx", Text(e));
    // A composition record replaces the whole text, so "abx" becomes "cd" and not "abxcd".
    Compose(e, u"cd", 50, 70, 1);
    EXPECT_EQ(u"cd", Text(e));
    Compose(e, u"cd", 2, 2, 0);
    Send(e, FR_MSG_CHAR, rec);
    EXPECT_EQ(u"cdx", Text(e));
}

}  // namespace
