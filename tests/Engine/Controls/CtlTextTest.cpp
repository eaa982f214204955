// The text control and the text button: decoding, raw texts, measuring, colours, tints and
// clicks.
#include "Engine/Controls/CtlTestUtil.h"
#include "Support/TestAssert.h"

using namespace ctltest;

namespace {

class CtlTextTest : public CtlFixture {
protected:
    // Each call makes a new parent and overwrites parent_, so a test with several texts keeps only
    // the last parent's handle.
    HFrame Text(u32 style = 0, const wchar* text = nullptr) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        return FrCreate(parent_, style, 1, CtlTextProc, (uintptr_t)text, nullptr);
    }
    // Reads the display text, which is empty while a coded text waits for its decoding.
    std::u16string Shown(HFrame f) {
        Array<wchar> a;
        CtlTextGetText(f, &a);
        return Str(a);
    }
    HFrame parent_ = 0;
};

TEST_F(CtlTextTest, CodedTextShowsOnlyOnceDecoded) {
    HFrame t = Text(0, u"\x0108\x0101");
    ASSERT_EQ(1u, g_draw.setTexts.size());
    EXPECT_EQ(u"\x0108\x0101", g_draw.setTexts[0].second);
    EXPECT_EQ(u"", Shown(t));
    Arrive(t, u"Hello");
    EXPECT_EQ(u"Hello", Shown(t));
    Array<wchar> source;
    // The coded source stays readable after decoding, because a later language notice has to
    // decode it again.
    CtlTextGetSourceText(t, &source);
    EXPECT_EQ(u"\x0108\x0101", Str(source));
    ASSERT_EQ(1u, notes_.size());
    // Code 6 tells the parent that the decoded text has arrived; its parameter is the tag of that
    // decoding, 0 here and 5 further down.
    EXPECT_EQ(6u, notes_[0].code);
    EXPECT_EQ(0u, notes_[0].in);
    // A display change decodes again with the notice's flag word as the tag.
    u32 notice[2] = {0, 5};
    Send(t, FR_NOTICE_LANGUAGE, notice);
    // The old text is dropped as soon as the notice comes, not when the new one arrives.
    EXPECT_EQ(u"", Shown(t));
    EXPECT_EQ(5u, g_draw.setTextSlots.back());
    Arrive(t, u"Hallo", 5);
    EXPECT_EQ(u"Hallo", Shown(t));
    EXPECT_EQ(5u, notes_.back().in);
    CtlTextSetText(t, u"\x0109");
    // New coded text also blanks the display at once, so the previous decoded text is never shown
    // for the new source.
    EXPECT_EQ(u"", Shown(t));
}

TEST_F(CtlTextTest, RawTextIsShownAtOnceAndNeverDecodedAgain) {
    HFrame t = Text();
    CtlTextSetRawText(t, u"raw");
    EXPECT_EQ(u"raw", Shown(t));
    u32 notice[2] = {0, 1};
    // Only growth after this point counts, whatever creation may have asked for.
    size_t before = g_draw.setTexts.size();
    Send(t, FR_NOTICE_LANGUAGE, notice);
    EXPECT_EQ(before, g_draw.setTexts.size());
    EXPECT_EQ(u"raw", Shown(t));
    // Raw text needs no decoding, so no code 6 is sent for it.
    EXPECT_TRUE(notes_.empty());
    g_draw.texts.clear();
    Draw(t, 200, 20, 0x40);
    ASSERT_EQ(1u, g_draw.texts.size());
    EXPECT_EQ(u"raw", g_draw.texts[0].text);
    // The draw mask 0x40 is bit 6, matching the layer the text is drawn on.
    EXPECT_EQ(6u, g_draw.texts[0].layer);
    EXPECT_ED_ASSERT(CtlTextSetRawText(t, nullptr), "CtlText", 537);
}

TEST_F(CtlTextTest, StyleBitsBecomeTextFlags) {
    struct Case {
        // The mapping is not a plain shift: 0x4000 and 0x8000 shifted right by 14 give 1 and 2,
        // but 0x10000 gives 8 and 0x20000 gives 4. Styles 0x1000 and 0x2000 must leave the layout
        // flags alone.
        u32 style;
        u32 flags;
    } cases[] = {{0, 0}, {0x4000, 1}, {0x8000, 2}, {0x20000, 4}, {0x10000, 8}, {0x80000, 0x10}, {0x1000 | 0x2000, 0}};
    for (const Case& c : cases) {
        HFrame t = Text(c.style);
        CtlTextSetRawText(t, u"x");
        g_draw.texts.clear();
        Draw(t, 100, 20);
        ASSERT_EQ(1u, g_draw.texts.size());
        EXPECT_EQ(c.flags, g_draw.texts[0].layoutFlags) << std::hex << c.style;
    }
}

TEST_F(CtlTextTest, SameColourOrEffectsTwiceClearsOnce) {
    HFrame t = Text();
    u32 red = 0xFFFF0000;
    FrSendMsg(t, 74, &red, nullptr);
    FrSendMsg(t, 74, &red, nullptr);
    CtlSendMsg75Param(t, 3);
    CtlSendMsg75Param(t, 3);
    // One entry comes from the first colour and one from the first effects value. Repeating either
    // must not clear the layer again; 0x40 is the text's layer bit.
    EXPECT_EQ((std::vector<u32>{0x40, 0x40}), g_draw.cleared[t]);
    EXPECT_EQ(red, CtlSendMsg71Get(t));
}

TEST_F(CtlTextTest, MeasureEmptyAndFilled) {
    HFrame line = Text(0x80000);
    FrSize s = Measure(line, 300, 300);
    EXPECT_EQ(0, s.w);
    // With style 0x80000 an empty text still takes one line's height, 16; without it the height is
    // 0.
    EXPECT_EQ(16, s.h);
    HFrame none = Text();
    EXPECT_EQ(0, Measure(none, 300, 300).h);
    CtlTextSetRawText(none, u"abcd");
    s = Measure(none, 300, 300);
    // Four characters at 10 each.
    EXPECT_EQ(40, s.w);
    EXPECT_EQ(16, s.h);
}

TEST_F(CtlTextTest, TintRecoloursKeptModelsWithoutDrawing) {
    HFrame t = Text(0x100000);
    CtlTextSetRawText(t, u"glyphs");
    Draw(t, 100, 20);
    Draw(t, 100, 20);
    EXPECT_EQ(2u, g_draw.modelsMade);
    u32 tint = 0x80FFFFFF;
    // Counted before the tint is sent, so an equal count afterwards shows that the tint caused no
    // new text drawing.
    size_t drawn = g_draw.texts.size();
    g_draw.modelColours.clear();
    CtlSendMsg73Param(t, (uintptr_t)&tint);
    EXPECT_EQ(drawn, g_draw.texts.size());
    // Needed because the loop below would pass without checking anything if no model had been
    // recoloured.
    ASSERT_FALSE(g_draw.modelColours.empty());
    for (auto& [model, colour] : g_draw.modelColours) EXPECT_EQ(tint, colour);
    Draw(t, 100, 20);
    HFrame plain = Text();
    // The tint applies to kept models, so a text without style 0x100000 asserts when it is sent
    // one.
    EXPECT_ED_ASSERT(CtlSendMsg73Param(plain, (uintptr_t)&tint), "CtlText", 474);
}

// ---- text buttons ----

class CtlTextBtnTest : public CtlFixture {
protected:
    // The raw text is set before notes_ is cleared, so tests see only the notifications they cause
    // themselves. As each button clears the list, Clicks() starts again from 0.
    HFrame Button(u32 style = 0) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        HFrame b = FrCreate(parent_, style, 2, CtlTextBtnProc, 0, nullptr);
        CtlTextBtnSetRawText(b, u"click me", 100);
        notes_.clear();
        return b;
    }
    // Counts code 6 only; the list also receives other codes, such as 7 for hovering and 8 for
    // arrived text.
    u32 Clicks() const {
        u32 n = 0;
        for (const Note& note : notes_) n += note.code == 6;
        return n;
    }
    HFrame parent_ = 0;
};

TEST_F(CtlTextBtnTest, PressAndReleaseOverTheButtonClicksOnce) {
    HFrame b = Button();
    Mouse(b, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    EXPECT_EQ(0u, Clicks());
    // Message 70 clicks the button from code, but has no effect while the mouse holds it down.
    CtlSendMsg70(b);  // held: ignored
    EXPECT_EQ(0u, Clicks());
    Mouse(b, FR_MSG_MOUSE_UP, 0, 1, 1, 1, 0);
    EXPECT_EQ(1u, Clicks());
    // Leaving before the release: no click.
    Mouse(b, FR_MSG_MOUSE_DOWN, 0, 1, 1, 1, 1);
    // The press began on the button, but moving off it before the release cancels the click, so
    // the total stays at 1.
    Mouse(b, FR_MSG_MOUSE_MOVE, 5, 50, 1, 0, 1);
    Mouse(b, FR_MSG_MOUSE_UP, 0, 50, 1, 0, 0);
    EXPECT_EQ(1u, Clicks());
    CtlSendMsg70(b);
    EXPECT_EQ(2u, Clicks());
}

TEST_F(CtlTextBtnTest, KeysClickOnReleaseOrOnPressWithStyle) {
    HFrame b = Button();
    Key(b, FR_MSG_KEY_DOWN, 20);
    EXPECT_EQ(0u, Clicks());
    Key(b, FR_MSG_KEY_UP, 20);
    EXPECT_EQ(1u, Clicks());
    // A key release without a press before it must not click.
    Key(b, FR_MSG_KEY_UP, 20);
    EXPECT_EQ(1u, Clicks());
    HFrame early = Button(0x2000);
    Key(early, FR_MSG_KEY_DOWN, 105);
    // Creating this button cleared the notes, so the 1 is its own click, made on the press. The
    // release that follows adds none.
    EXPECT_EQ(1u, Clicks());
    Key(early, FR_MSG_KEY_UP, 105);
    Key(early, FR_MSG_KEY_DOWN, 30);  // not a click key
    EXPECT_EQ(1u, Clicks());
}

TEST_F(CtlTextBtnTest, TextLengthAndCopies) {
    HFrame b = Button();
    EXPECT_EQ(8u, CtlSendMsg74Get0(b));
    wchar buf[6];
    CtlTextBtnGetText(b, buf, 6);
    // Six places hold five characters and the terminator.
    EXPECT_EQ(u"click", Str(buf));
    CtlTextBtnSetRawText(b, u"abcdef", 3);
    // The last argument limits the raw text's length: three of the six characters are kept.
    EXPECT_EQ(3u, CtlSendMsg74Get0(b));
    CtlTextBtnSetText(b, u"\x0105");
    // As with the text control, coded text has length 0 until its decoding arrives.
    EXPECT_EQ(0u, CtlSendMsg74Get0(b));
    Arrive(b, u"decoded", 0);
    EXPECT_EQ(7u, CtlSendMsg74Get0(b));
    // A button reports arrived text with 8, since 6 is its click.
    EXPECT_EQ(8u, notes_.back().code);
}

TEST_F(CtlTextBtnTest, HoverColourAndKeptModelsTinted) {
    HFrame b = Button(0x4000);
    u32 tint = 0xFF123456;
    FrSendMsg(b, 78, &tint, nullptr);
    Draw(b, 100, 20);
    Draw(b, 100, 20);
    // The tint is not the draw colour: the text is drawn in this colour and the tint goes to the
    // kept models.
    EXPECT_EQ(0xFF64BEEBu, g_draw.texts.back().colour);
    EXPECT_EQ(2u, g_draw.modelsMade);
    for (auto& [model, colour] : g_draw.modelColours) EXPECT_EQ(tint, colour);
    Send(b, FR_MSG_MOUSE_OVER, (void*)1);
    EXPECT_EQ(7u, notes_.back().code);
    EXPECT_EQ(1u, notes_.back().in);
}

}  // namespace
