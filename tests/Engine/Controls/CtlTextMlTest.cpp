// The markup interpreter (tags, parameters, colours, exact error texts, images, floats) and
// the marked-up text control (links, link reports, filtering).
#include "Engine/Controls/CtlTestUtil.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

using namespace ctltest;

namespace {

// Checks the markup interpreter on its own and then the control built on it. The first half calls
// CtlTextMl::Markup with callbacks that stand in for layout and drawing: each run or image is
// copied into a Recorder, and the tests compare styles, areas and logged messages. The second half
// creates real control frames, delivers markup with Arrive and looks at the child frames and
// notifications that follow. Child frames are checked only after a layout pass, while links and
// filtering are reported as soon as the text arrives. This style is the starting point handed to
// every direct interpreter call.
const CtlTextMlStyle kBase{0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, 0xFFFFFFFFu, 0, 0};

// Holds copies of the style and area, because the callback gets only pointers to values that
// change as the interpreter moves on.
struct RunRec {
    std::u16string text;
    CtlTextMlStyle style;
    float area[4];
};
struct ImageRec {
    float pos[2], size[2];
};
struct Recorder {
    std::vector<RunRec> runs;
    std::vector<ImageRec> images;
};

// Lays a run out 10 units a character on one line and consumes it all.
void RecordRun(const CtlTextMlStyle* s, const float area[4], float pen[2], float rect[4], u32* count,
               const wchar* text, void* user) {
    // The count comes in as the characters offered and goes out as the characters used. Leaving it
    // alone takes the whole run; ShortRunBesideImages lowers it first.
    Recorder* r = (Recorder*)user;
    r->runs.push_back({std::u16string(text, *count), *s, {area[0], area[1], area[2], area[3]}});
    // The pen is an offset from the area's top left corner. For area {0, 0, 200, 100} and "ab" at
    // pen {0, 0}, the rectangle is {0, 84, 20, 100} and the pen ends at x = 20.
    rect[0] = area[0] + pen[0];
    rect[3] = area[3] + pen[1];
    rect[1] = rect[3] - 16;
    // The pen must move between setting the left and the right edge, since both are taken from it.
    pen[0] += 10.0f * (float)*count;
    rect[2] = area[0] + pen[0];
}

void RecordImage(const CtlTextMlStyle*, HGrMaterial, const float pos[2], const float size[2], const float*,
                 const float*, const float*, void* user) {
    ((Recorder*)user)->images.push_back({{pos[0], pos[1]}, {size[0], size[1]}});
}

struct FakeMlMaterial : HandleObject {};

class CtlTextMlTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        // The name that <font=$Big> looks up; it must go in after the base SetUp, which empties
        // the log that holds the styles.
        g_draw.styles[u"Big"] = 2;
        // The only image handed to the interpreter, so index 0 is valid and every higher one is
        // out of range.
        material_ = HandleCreate(new (MemAlloc(sizeof(FakeMlMaterial), 0, "test", 1)) FakeMlMaterial, "HGrMaterial", 0,
                                 nullptr, nullptr);
    }
    void TearDown() override {
        HandleClose(material_);
        CtlFixture::TearDown();
    }
    // Interprets the text in an area 200 wide and 100 high with lines of 16. Without the images
    // flag no image callback is passed, so the record holds text runs only.
    Recorder Run(const char16_t* text, bool images = false) {
        Recorder r;
        float area[4] = {0, 0, 200, 100};
        float bounds[4];
        CtlTextMl::Markup(&kBase, area, 16, bounds, text, &material_, 1, images ? RecordImage : nullptr, RecordRun, &r);
        return r;
    }
    HGrMaterial material_ = nullptr;
};

TEST_F(CtlTextMlTest, TagsChangeTheStyleOfTheTextAfterThem) {
    // Each case checks the last run only, the text after all the tags. An expected colour of 0 is
    // the base style's own, so it means that no colour is in force. A six-digit # colour gains
    // full alpha, while 0x and decimal numbers are taken as they are: 16 stays 16.
    struct Case {
        const char16_t* markup;
        std::u16string last;
        u32 effects, colour;
    } cases[] = {
        {u"<B>x", u"x", 0x1, 0},
        {u"<u><s>x", u"x", 0x180, 0},
        {u"</b>x", u"x", 0, 0},
        {u"<b><c=#FF0000></b>y", u"y", 0, 0xFFFF0000},
        {u"<c=@Quest>a", u"a", 0, 0xFF00FF00},
        {u"<c=@quest>a", u"a", 0, 0xFF00FF00},
        {u"<c>a", u"a", 0, 0xFFFFFFFF},
        {u"<c=0x80112233>a</c>b", u"b", 0, 0},
        {u"<c=16>a", u"a", 0, 16},
    };
    for (const Case& c : cases) {
        Recorder r = Run(c.markup);
        ASSERT_FALSE(r.runs.empty()) << Str(c.markup).size();
        const RunRec& last = r.runs.back();
        EXPECT_EQ(c.last, last.text);
        // On failure this prints the code of the character after the opening bracket, which helps
        // to find the case.
        EXPECT_EQ(c.effects, last.style.textEffects) << (int)(c.markup[1]);
        EXPECT_EQ(c.colour, last.style.textColour) << (int)(c.markup[1]);
    }
}

TEST_F(CtlTextMlTest, QuoteShowsTagsAsText) {
    // The count covers the three characters of <b>, which come out as a run of their own. The tag
    // never takes effect, so x has no effects.
    Recorder r = Run(u"<quote=3><b>x");
    ASSERT_EQ(2u, r.runs.size());
    EXPECT_EQ(u"<b>", r.runs[0].text);
    EXPECT_EQ(u"x", r.runs[1].text);
    EXPECT_EQ(0u, r.runs[1].style.textEffects);
    // Without a count the quote lasts to the end of the text, and it all arrives as one run.
    r = Run(u"<quote>a<b>c");
    ASSERT_EQ(1u, r.runs.size());
    EXPECT_EQ(u"a<b>c", r.runs[0].text);
}

// Beside a floating image only four characters fit a line; below it, everything.
void ShortRunBesideImages(const CtlTextMlStyle* s, const float area[4], float pen[2], float rect[4], u32* count,
                          const wchar* text, void* user) {
    // A left edge above 0 means the run sits beside the floating image, where the callback takes
    // four characters and hands the rest back.
    if (area[0] > 0 && *count > 4) *count = 4;
    RecordRun(s, area, pen, rect, count, text, user);
}

TEST_F(CtlTextMlTest, AQuoteCountsTheCharactersUsedSoARunCutShortStaysText) {
    Recorder r;
    float area[4] = {0, 0, 200, 100};
    // The quote of 11 covers "abcd" (4) and "<a=9>xy" (7). The first run is offered more than the
    // 4 it uses; were the quote charged for all that was offered, it would be spent and the rest
    // would be read as a link. Passing null for the bounds is allowed.
    CtlTextMl::Markup(&kBase, area, 16, nullptr, u"<img=0 size=(30,20)><quote=11>abcd<a=9>xy</a>z", &material_, 1,
                      RecordImage, ShortRunBesideImages, &r);
    ASSERT_EQ(3u, r.runs.size());
    EXPECT_EQ(u"abcd", r.runs[0].text);
    EXPECT_FLOAT_EQ(30, r.runs[0].area[0]);  // beside the image
    EXPECT_EQ(u"<a=9>xy", r.runs[1].text);   // the rest of the quote, below it
    EXPECT_EQ(0u, r.runs[1].style.inLink);
    EXPECT_EQ(u"z", r.runs[2].text);  // the closing tag after the quote is a tag again
}

TEST_F(CtlTextMlTest, LinksFontsAndIndents) {
    Recorder r = Run(u"<a=5 color=#6CC16D>x</a>y<a>z");
    ASSERT_EQ(3u, r.runs.size());
    EXPECT_EQ(1u, r.runs[0].style.inLink);
    EXPECT_EQ(5u, r.runs[0].style.linkId);
    EXPECT_EQ(0xFF6CC16Du, r.runs[0].style.linkColour);
    // Without a hover colour, each channel of the link colour is raised by 30: 6C becomes 8A, C1
    // becomes DF and 6D becomes 8B.
    EXPECT_EQ(0xFF8ADF8Bu, r.runs[0].style.linkHover);
    EXPECT_EQ(0u, r.runs[1].style.inLink);
    // A link without a number carries 0xFFFFFFFF as its id.
    EXPECT_EQ(0xFFFFFFFFu, r.runs[2].style.linkId);
    r = Run(u"<a color=#F0F0F0 hoverColor=#010203>x");
    EXPECT_EQ(0xFF010203u, r.runs[0].style.linkHover);
    r = Run(u"<a color=#F0F0F0>x");
    // F0 plus 30 would be 10E, so each channel is held at FF and does not carry into the next.
    EXPECT_EQ(0xFFFFFFFFu, r.runs[0].style.linkHover);  // raised channels stop at 255
    r = Run(u"<font=$Big>x<indent>y");
    EXPECT_EQ(2u, r.runs[0].style.textStyle);
    EXPECT_FLOAT_EQ(0, r.runs[0].area[0]);
    EXPECT_FLOAT_EQ(48, r.runs[1].area[0]);  // one indent step is three line heights
}

TEST_F(CtlTextMlTest, LineBreaksLowerTheArea) {
    Recorder r = Run(u"a<br>b<p>c<brx>d");
    ASSERT_EQ(4u, r.runs.size());
    EXPECT_FLOAT_EQ(100, r.runs[0].area[3]);
    // With lines of 16, <br> drops the top by one line (100 to 84), <p> by two (84 to 52) and
    // <brx> by one and a half (52 to 28).
    EXPECT_FLOAT_EQ(84, r.runs[1].area[3]);
    EXPECT_FLOAT_EQ(52, r.runs[2].area[3]);
    EXPECT_FLOAT_EQ(28, r.runs[3].area[3]);
}

TEST_F(CtlTextMlTest, MistakesLogTheirExactTextsAndGoOn) {
    TestLogCapture log;
    // The quoted context starts where reading failed, not always at the tag: <bold> is read as the
    // tag b followed by a parameter "old", so its context is "old>".
    struct Case {
        const char16_t* markup;
        std::string text;
    } cases[] = {
        {u"<zzz x>a", "CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"<zzz x>\"."},
        {u"<bold>a", "CtlTextMl::ConvertParamSeries() ERROR: Invalid parameter name detected. Context: \"old>\"."},
        {u"<c=@Nope>a",
         "CtlTextMl::ConvertParamSeries() ERROR: Invalid unsigned integer detected. Context: \"=@Nope>\"."},
        {u"<a color=@Nope>a", "CtlTextMl::ConvertParamSeries() ERROR: Invalid color detected. Context: \"color=@Nope>\"."},
        {u"<b=1 =2>a",
         "CtlTextMl::ConvertParamSeries() WARNING: Redundant tag parameter found and ignored. Full Context: \"=1 =2>\"."},
        {u"<img halign=up>a",
         "CtlTextMl::ConvertParamSeries() ERROR: Unknown alignment name detected. Context: \"halign=up>\"."},
        {u"<c=#12X456>a",
         "CtlTextMl::ConvertParamUnsigned() ERROR: A non-hex character was found in some text that should be a set of "
         "six hex digits. Both upper and lower case letters are accepted. Example of a correct number: \"#32F00d\". "
         "Context: \"#12X456>\"."},
        {u"<c=12,5>a",
         "CtlTextMl::ConvertParamUnsigned() WARNING: An unexpected digit separator was found inside of text for an "
         "unsigned integer. If this is because of a numerical substitution being made during text decoding, please "
         "use \"[nosep]\" to remove these digit serperators. Context: \"12,5>\"."},
        {u"<img size=32,32>a",
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: Coordinates must begin with a left parenthesis. Example: "
         "\"(200, 100)\" Context: \"32,32>\"."},
        {u"<img size=(1,2,3)>a",
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but the coordinate's end was "
         "not found after 2 dimensions were parsed out. Context: \"(1,2,3)>\"."},
        {u"<img size=(1)>a",
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: 2 dimensions were expected, but only 1 dimension(s) could be "
         "parsed out. Context: \"(1)>\"."},
        {u"<img size=(1 2)>a",
         "CtlTextMl::ConvertParamCoordinateFloat() ERROR: A dimension delimeter was expected, but could not be found. "
         "Context: \"2)>\"."},
    };
    for (const Case& c : cases) {
        // Clearing between cases keeps a message from an earlier case from satisfying a later one.
        log.Clear();
        Recorder r = Run(c.markup);
        EXPECT_TRUE(log.Has(2, c.text)) << c.text;
        ASSERT_FALSE(r.runs.empty()) << c.text;
        // The text after a faulty tag must still be shown, so a mistake costs at most its own tag.
        EXPECT_EQ(u"a", r.runs.back().text) << c.text;
    }
    log.Clear();
    Run(u"<c=@Nope>a");
    // A bad colour name is reported once, not once for each way of reading the value.
    EXPECT_EQ(1u, log.Count("ERROR"));
}

TEST_F(CtlTextMlTest, ImagesNeedAnImageAndASize) {
    TestLogCapture log;
    // The image callback has to be passed in these cases. The tag has neither an index nor a file
    // id, so exactly one message is logged and no image is placed.
    Recorder r = Run(u"<img size=(3,3)>", true);
    EXPECT_TRUE(r.images.empty());
    EXPECT_EQ(1u, log.Lines().size());
    EXPECT_TRUE(log.Has(2, "CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must "
                           "be specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"<img size=(3,3)>\"."));
    log.Clear();
    r = Run(u"<img=0>", true);
    EXPECT_TRUE(r.images.empty());
    EXPECT_EQ(1u, log.Lines().size());
    EXPECT_TRUE(log.Contains("The placement size of an image tag must be specified"));
    log.Clear();
    // Only one image was given, so the highest valid index is 0 and 3 is refused.
    Run(u"<img=3 size=(1,1)>", true);
    EXPECT_TRUE(log.Has(2, "CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is 3, but only 1 image "
                           "filenames have been specified (max image index = 0). Context: \"<img=3 size=(1,1)>\"."));
    log.Clear();
    // One zero dimension is enough to refuse the size, even though the height of 5 is fine.
    Run(u"<img=0 size=(0,5)>", true);
    EXPECT_TRUE(log.Contains("All size parameters must have dimensions greater than zero"));
    log.Clear();
    Run(u"<img=0 size=(4,4) viewSize=(2,2)>", true);
    EXPECT_TRUE(log.Contains("It does not make sense to specify a view size without also specifying the artwork size"));
    // Messages with one number, and with a context longer than a message may be.
    log.Clear();
    Run(u"<img fileId=4278321153 size=(1,1)>", true);
    EXPECT_TRUE(log.Has(2,
                        "CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 4278321153 does not "
                        "exist in this client's archive. Context: \"<img fileId=4278321153 size=(1,1)>\"."));
    log.Clear();
    // The padding makes the context alone longer than a message may be.
    std::u16string longTag = u"<img fileId=4278321153 size=(1,1)" + std::u16string(2000, u' ') + u">";
    Run(longTag.c_str(), true);
    std::vector<TestLogLine> lines = log.Lines();
    ASSERT_EQ(1u, lines.size());
    // The message is cut at 1023 characters. Its start survives, so the error and the beginning of
    // the tag can still be read.
    EXPECT_EQ(1023u, lines[0].text.size());
    EXPECT_EQ(0u, lines[0].text.find(
                      "CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID 4278321153 "
                      "does not exist in this client's archive. Context: \"<img fileId=4278321153 size=(1,1)  "));
}

TEST_F(CtlTextMlTest, TextFlowsBesideAFloatingImageThenReturns) {
    Recorder r = Run(u"<img=0 size=(30,20)>ab<br>cd<br>ef<br>gh", true);
    ASSERT_EQ(1u, r.images.size());
    EXPECT_FLOAT_EQ(0, r.images[0].pos[0]);
    // The position is the image's lower left corner: the top at 100 less the height of 20 gives
    // 80.
    EXPECT_FLOAT_EQ(80, r.images[0].pos[1]);
    ASSERT_EQ(4u, r.runs.size());
    EXPECT_FLOAT_EQ(30, r.runs[0].area[0]);  // beside the image
    EXPECT_FLOAT_EQ(0, r.runs.back().area[0]);  // below it, full width again
    r = Run(u"<img=0 size=(30,20) halign=right consumeV=1>ab", true);
    // Aligned right, the image starts at 200 - 30 = 170. With consumeV=1 the text does not flow
    // beside it but starts at the left edge under it, with its top at 80.
    EXPECT_FLOAT_EQ(170, r.images[0].pos[0]);
    EXPECT_FLOAT_EQ(0, r.runs[0].area[0]);
    EXPECT_FLOAT_EQ(80, r.runs[0].area[3]);
}

TEST_F(CtlTextMlTest, HostileMarkupIsDroppedNotFatal) {
    std::u16string deep;
    // Ten thousand tags, none of them closed. The indents alone would add up to 5000 * 48 = 240000
    // in an area 200 wide, yet the x must still come out as the last run.
    for (int i = 0; i < 5000; i++) deep += u"<b><indent>";
    deep += u"x";
    Recorder r = Run(deep.c_str());
    ASSERT_FALSE(r.runs.empty());
    EXPECT_EQ(u"x", r.runs.back().text);
    TestLogCapture log;
    r = Run(u"<c=99999999999999999999>a<img=4294967295 size=(99999999999,1)><c=#>b<a color=\"x");
    // A number too large for 32 bits ends as the highest value rather than wrapping round. For the
    // rest of this markup, including the tag that never closes, it is enough that the call
    // returns.
    EXPECT_EQ(0xFFFFFFFFu, r.runs[0].style.textColour);
    // A coordinate cut short by the tag's end leaves the end to the tag.
    r = Run(u"<img=0 size=(30,20>ab", true);
    // The size is accepted without its closing parenthesis, and the bracket still ends the tag, so
    // "ab" is text and not part of the coordinate.
    ASSERT_EQ(1u, r.images.size());
    ASSERT_EQ(1u, r.runs.size());
    EXPECT_EQ(u"ab", r.runs[0].text);
    // A file id no archive name can carry is reported as missing, not looked up.
    log.Clear();
    Run(u"<img fileId=4278321153 size=(1,1)>", true);
    EXPECT_TRUE(log.Contains("The image file specified using file ID 4278321153 does not exist"));
    u32 value = 0;
    const wchar* p = u"@\"Item Rare\"";
    // A quoted name with a space is not accepted as a colour and gives 0, while the same name
    // written as one word is found.
    EXPECT_EQ(0u, CtlTextMl::ConvertParamUnsigned(&p, 0, &value));
    // The function takes the pointer's address and may move it, so it is set again before the
    // second call.
    p = u"@ItemRare";
    EXPECT_EQ(1u, CtlTextMl::ConvertParamUnsigned(&p, 0, &value));
    EXPECT_EQ(0xFFFFD24Fu, value);
}

// ---- the control ----

class CtlTextMlControlTest : public CtlFixture {
protected:
    // Builds the control under a watched parent and takes it through a layout pass, which creates
    // its child frames. The default width of 100 holds ten characters a line. The watcher goes in
    // before the control exists, so notifications sent during creation or on arrival of the text
    // are recorded too.
    HFrame Control(u32 style, const char16_t* text, float width = 100) {
        parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
        WatchNotes();
        HFrame f = FrCreate(parent_, style, 3, CtlTextMlProc, 0, nullptr);
        CtlTextMlSetText(f, u"\x0110");
        // The markup under test comes in here as arrived text, not through the call above.
        Arrive(f, text, 4);
        FrSetRectAnchored(f, FrPoint{0, 0}, FrSize{width, 200});
        FrLayoutPass();
        return f;
    }
    // Collects the link pieces, the children with id 2, in the order they were created. Other
    // children, such as images, have other ids.
    std::vector<HFrame> Pieces(HFrame f) {
        std::vector<HFrame> out;
        for (HFrame c = FrGetRelative(f, FR_REL_FIRST_CREATED, 0); c; c = FrGetRelative(f, FR_REL_NEXT_CREATED, c))
            if (FrGetChildId(c) == 2) out.push_back(c);
        return out;
    }
    HFrame parent_ = 0;
};

TEST_F(CtlTextMlControlTest, LinkOverTwoLinesGetsTwoPiecesAndJoinedText) {
    HFrame f = Control(0, u"see <a=7>the long link</a> now");
    // Ten characters fit a line and "see " takes four, so the link of 13 characters breaks into 6
    // and 7. Each part becomes a child of its own.
    std::vector<HFrame> pieces = Pieces(f);
    ASSERT_EQ(2u, pieces.size());
    // Both pieces carry the link's id as user data, so a click on either leads to the same link.
    for (HFrame p : pieces) EXPECT_EQ(7u, FrGetUserData(p));
    wchar buf[64];
    CtlTextMlGetLinkText(f, 7, buf, 64);
    EXPECT_EQ(u"the long link", Str(buf));
    // Drops whatever was reported while the control was set up, leaving only the click's
    // notification to count.
    notes_.clear();
    CtlSendMsg70(pieces[1]);
    ASSERT_EQ(1u, notes_.size());
    // The two sevens are unrelated: one is the notification code for a click, the other is the id
    // from <a=7>.
    EXPECT_EQ(7u, notes_[0].code);
    EXPECT_EQ(7u, notes_[0].in);
    // Another arrange replaces every child.
    FrInvalidateLayout(f);
    FrLayoutPass();
    EXPECT_EQ(2u, Pieces(f).size());
    // Handles of the old pieces are dead after an arrange, so they must be fetched again each
    // time.
    EXPECT_FALSE(FrIsValid(pieces[0]));
}

struct FakeControlMaterial : HandleObject {};

TEST_F(CtlTextMlControlTest, QuotedTextBesideAnImageNeverBecomesALink) {
    // Starts from the recording table and changes two entries. Nothing needs to be put back here,
    // because TearDown restores the table saved before the test.
    CtlDrawCalls calls = CtlDraw();
    // The shared entry returns no material, and this test needs the image to load. Each call makes
    // a new handle.
    calls.loadMaterial = [](const wchar*, u32, u32, u32, u32) -> HGrMaterial {
        return HandleCreate(new (MemAlloc(sizeof(FakeControlMaterial), 0, "test", 1)) FakeControlMaterial,
                            "HGrMaterial", 0, nullptr, nullptr);
    };
    // Beside the image only four characters fit a line.
    calls.measureText = [](float size[2], HFrame, const wchar* t, u32 n, const float* rect, u32, i32, u32,
                           FrTextOut* out) {
        // Cut only when the caller asks how much was used (flag 2), because Layout then reports
        // the shortened 4 and the control knows that text is left over.
        if (out && (out->flags & 2) && rect[0] > 0 && n > 4) n = 4;
        Layout(t, n, rect, out, size);
    };
    CtlSetDrawCalls(calls);
    parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
    HFrame f = FrCreate(parent_, 0, 3, CtlTextMlProc, 0, nullptr);
    const wchar* names[1] = {u"picture.tex"};
    CtlTextMlSetImagesMsg msg{u"\x0110", 1, names};
    FrSendMsg(f, 82, &msg, nullptr);
    Arrive(f, u"<img=0 size=(30,20)><quote=11>abcd<a=9>xy", 4);
    FrSetRectAnchored(f, FrPoint{0, 0}, FrSize{200, 200});
    FrLayoutPass();
    EXPECT_TRUE(FrGetChild(f, 0));  // the image
    // All 11 characters after the quote tag are plain text, so the <a=9> that starts the second
    // run must not make a link piece.
    EXPECT_TRUE(Pieces(f).empty());
}

TEST_F(CtlTextMlControlTest, LinksShownElsewhereAreReportedAndTakeNoRoom) {
    std::vector<std::pair<u32, std::u16string>> links;
    frtest::g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message == FR_MSG_NOTIFY && ((FrNotifyRecord*)in)->code == 6) {
            auto* list = (const CtlTextMlLinkList*)((FrNotifyRecord*)in)->in;
            // The ids and texts are copied inside the hook, as the list is reached only through
            // the notification's pointer.
            for (u32 i = 0; i < list->count; i++) links.push_back({list->first[i].id, Str(list->first[i].text)});
        }
        return -1;
    };
    parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
    // Style 0x4000 makes the control report its links to the parent and leave them out of its own
    // text.
    HFrame f = FrCreate(parent_, 0x4000, 3, CtlTextMlProc, 0, nullptr);
    Arrive(f, u"a<a=1>one</a>b<a=2>two");
    // Checked before any size or layout is set: the links are reported as soon as the text
    // arrives.
    EXPECT_EQ((std::vector<std::pair<u32, std::u16string>>{{1, u"one"}, {2, u"two"}}), links);
    FrSetRectAnchored(f, FrPoint{0, 0}, FrSize{100, 100});
    FrLayoutPass();
    EXPECT_TRUE(Pieces(f).empty());
    FrSize s = Measure(f, 100, 100);
    // Two characters of 10 each; "one" and "two" would have added 60 more.
    EXPECT_FLOAT_EQ(20, s.w);  // "a" and "b" only
}

TEST_F(CtlTextMlControlTest, DecodedTextIsFilteredAndReported) {
    parent_ = FrCreate(0, 0, 0, frtest::ProcP, 0, nullptr);
    std::vector<u32> codes;
    frtest::g_hook = [&](const char*, const FrMsgRecord* r, void* in, void*) -> i64 {
        if (r->message != FR_MSG_NOTIFY) return -1;
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code < 6) return -1;
        codes.push_back(n->code);
        if (n->code == 8) {
            // The output of notification 8 is the control's own text to edit in place, and the
            // hook masks its first three characters. The count check keeps it inside a shorter
            // text.
            Array<wchar>* text = (Array<wchar>*)n->out;
            for (u32 i = 0; i < 3 && i < text->count; i++) text->data[i] = '*';
        }
        return -1;
    };
    HFrame f = FrCreate(parent_, 0, 3, CtlTextMlProc, 0, nullptr);
    // Has to come before the text arrives, since the filtering happens on arrival.
    CtlSendMsg78Param(f, 1);
    Arrive(f, u"bad words", 9);
    Array<wchar> shown;
    CtlTextMlGetText(f, &shown);
    EXPECT_EQ(u"*** words", Str(shown));
    // The filter is asked first and the text is reported second, so by the time code 9 is sent the
    // masking is done.
    EXPECT_EQ((std::vector<u32>{8, 9}), codes);
}

}  // namespace
