// The overlay kinds over the view's agents: name plates (lines, background, fade with the
// distance), speech bubbles (the text's cleaning and the bubble's lifetime), floating texts
// (rising, fading, stepping aside), the model floats' curves and size, floating numbers
// (glyphs, width, colour) and party markers.
#include <string>

#include "Gm/At/AtFixture.h"
#include "Text/Text.h"

using namespace attest;

namespace {

// These agent ids are added to a base for each overlay kind to form the frame's child id, so the
// guard's plate is 0x3000000 + 40. The fade test carries on from them with 42 and 43.
const u32 kGuard = 40, kWren = 41;

// The view is left closed here, so a case can add its characters before OpenView or, as with the
// curve tables, never open it.
class AtKinds : public AtView {
protected:
    void SetUp() override {
        AtView::SetUp();
        Start(0);
    }
    // A character standing `d` units from the camera's eye (on the flat ground, towards +x).
    void CharacterAt(u32 agent, u32 type, u32 allegiance, float d) {
        // The camera must already be placed, so OpenView has to come first. The distance d is the
        // slanted one from the eye, so the height difference is taken out to get the run along x:
        // with dz = 300 and d = 500, dx = 400. A d shorter than dz would put a negative number
        // under the root and give NaN.
        const Vec3 eye = Eye(), ground = Position(kOwn);
        const float dz = eye.z - ground.z;
        const float dx = std::sqrt(d * d - dz * dz);
        Character(agent, type, allegiance, eye.x + dx, eye.y);
    }
};

}  // namespace

TEST_F(AtKinds, APlateFadesWithTheDistanceUnlessThePlayerTurnedThatOff) {
    OpenView();
    struct Case {
        u32 agent;
        float distance, opacity;
    } cases[] = {{kGuard, 1000, 1.0f}, {kWren, 2000, 0.83125f}, {42, 3000, 0.55f}, {43, 4000, 0.55f}};
    std::vector<HFrame> plates;
    // Sized in full before the loop, because Make hands over the address of an element; growing
    // the vector on the way could move records that were already passed.
    std::vector<AtNameDesc> descs(4);
    for (size_t i = 0; i < 4; i++) {
        CharacterAt(cases[i].agent, kNpc, 3, cases[i].distance);
        descs[i] = AtNameDesc{cases[i].agent, 1, 1, Literal(u"Name"), (uintptr_t)-2, 0, 0, 0, nullptr, 0, 0};
        plates.push_back(Make(0x3000000 + cases[i].agent, 256, AtNameProc, &descs[i]));
    }
    for (size_t i = 0; i < 4; i++)
        EXPECT_NEAR(cases[i].opacity, Opacity(plates[i]), 0.002f) << cases[i].distance << " units";
    // Flag preference 60 keeps every plate opaque; clearing it fades them again at once.
    In([] {
        // The preference is stored before its notice goes out, so a handler that reads the flag
        // and one that reads the record both find the new value. The plate at 3000 units is the
        // one to watch: at 0.55 it differs plainly from 1, while the nearest plate is opaque
        // either way.
        PrSetFlag(60, 1);
        u32 rec[2] = {60, 1};
        FrPostNotice(0x1000013E, rec, nullptr);
    });
    EXPECT_FLOAT_EQ(1.0f, Opacity(plates[2]));
    // A plate that still recomputed its fade on each tick would drop back to 0.55 here.
    In([] {
        u32 seconds = 0;
        FrNoticeBroadcast(FR_NOTICE_TICK, &seconds, nullptr);
    });
    EXPECT_FLOAT_EQ(1.0f, Opacity(plates[2])) << "no longer registered for the tick";
    In([] {
        PrSetFlag(60, 0);
        u32 rec[2] = {60, 0};
        FrPostNotice(0x1000013E, rec, nullptr);
    });
    EXPECT_NEAR(0.55f, Opacity(plates[2]), 0.002f);
}

TEST_F(AtKinds, APlatesLinesBackgroundAndMarkFollowItsRecord) {
    Character(kGuard, kNpc, 3);
    OpenView();
    AtNameDesc d{kGuard, 1, 0, Literal(u"Guard"), (uintptr_t)-2, 0, 0, 0, Literal(u"Of the gate"), 0, 0};
    HFrame plate = Make(0x3000000 + kGuard, 256, AtNameProc, &d);
    // The step comes before the measuring because the heights below depend on the texts having
    // arrived.
    Step(0.01f);
    AtState s = State(plate);
    // The interactive flag is in the mask though not in the expected value, so the comparison also
    // proves that it is clear.
    EXPECT_EQ((u32)(AT_BACKGROUND | AT_DARK_BACKGROUND),
              s.flags & (AT_BACKGROUND | AT_DARK_BACKGROUND | AT_INTERACTIVE));
    FrSize with{}, name{}, desc{};
    In([&] {
        FrGetLayoutSize(&with, plate, FrSize{0, 0});
        FrGetLayoutSize(&name, FrGetChild(plate, 0), FrSize{400, 100000});
        FrGetLayoutSize(&desc, FrGetChild(plate, 1), FrSize{400, 100000});
    });
    // With an empty second line the sum below would hold without showing that the description
    // counts towards the height.
    ASSERT_GT(desc.h, 0);
    EXPECT_FLOAT_EQ(name.h + desc.h + 5 + 1, with.h);
    // An update without a description hides the second line and drops the gap; z-order -3
    // gives the lighter background; the interactive word makes it answer the mouse.
    AtNameDesc u{kGuard, 1, 1, Literal(u"Guard"), (uintptr_t)-3, 0, 0, 0, (const wchar*)u"", 0, 0};
    In([&] { FrSendMsg(plate, 0x1000001C, &u, nullptr); });
    s = State(plate);
    EXPECT_EQ((u32)(AT_BACKGROUND | AT_INTERACTIVE), s.flags & (AT_BACKGROUND | AT_DARK_BACKGROUND | AT_INTERACTIVE));
    FrSize without{};
    In([&] {
        EXPECT_FALSE(FrIsShown(FrGetChild(plate, 1)));
        FrGetLayoutSize(&without, plate, FrSize{0, 0});
    });
    // The name's height from before the update still applies, since the update carries the same
    // name.
    EXPECT_FLOAT_EQ(name.h + 1, without.h);
    // The status mark follows bit 31 of the agent's status.
    u32 status[3] = {kGuard, 0x80000000u, 0x80000000u};
    In([&] { FrSendMsg(plate, 0x10000009, status, nullptr); });
    EXPECT_NE(0u, State(plate).flags & AT_MARK);
    // Only the second word changes between the two messages; the third stays at 0x80000000, so the
    // mark must follow the second.
    status[1] = 0;
    In([&] { FrSendMsg(plate, 0x10000009, status, nullptr); });
    EXPECT_EQ(0u, State(plate).flags & AT_MARK);
}

// At 10 units a character, 200 characters need 2000 units, which is just what the caller offers.
// Only the plate's own limit can therefore make it narrower. The lower bound of 300 shows that the
// line is broken near the limit and has not collapsed.
TEST_F(AtKinds, ThePlatesNameLineIsMeasuredWithAtMost400Units) {
    Character(kGuard, kNpc, 3);
    OpenView();
    std::u16string longName(200, u'W');
    AtNameDesc d{kGuard, 0, 0, Literal(longName.c_str()), (uintptr_t)-3, 0, 0, 0, nullptr, 0, 0};
    HFrame plate = Make(0x3000000 + kGuard, 256, AtNameProc, &d);
    Step(0.01f);
    FrSize s{};
    In([&] { FrGetLayoutSize(&s, plate, FrSize{2000, 2000}); });
    EXPECT_LE(s.w, 402.0f);
    EXPECT_GT(s.w, 300.0f);
}

namespace {

// The filter works in place on a zero-terminated buffer, so a copy is passed. The result is read
// back up to the first zero, which drops what a shortened text leaves behind it.
std::u16string Filtered(const char16_t* in, u32 truncate) {
    std::u16string s(in);
    s.push_back(0);
    AtMonologFilter((wchar*)s.data(), 0, truncate);
    return std::u16string(s.c_str());
}

}  // namespace

// The link pass gives up at the first link with nothing before or after its ';', so the good link
// behind it keeps its data too. The tag pass likewise ends at the first tag other than <p>.
// Truncation allows 31 characters: a text of 32 keeps 28 and gains three dots, which makes 31
// again.
TEST_F(AtKinds, ABubblesTextLosesLinkDataAndParagraphTags) {
    struct Case {
        const char16_t* in;
        u32 truncate;
        const char16_t* out;
    } cases[] = {
        {u"[a;b] and [c;d]", 0, u"[a] and [c]"},
        {u"[;x] and [c;d]", 0, u"[;x] and [c;d]"},
        {u"[a;] and [c;d]", 0, u"[a;] and [c;d]"},
        {u"[ab] and [c;d]", 0, u"[ab] and [c]"},  // the first '[' finds the ';' of the second link
        {u"[abc and c;d", 0, u"[abc and c;d"},
        {u"[a;b] [no link", 0, u"[a] [no link"},
        {u"x<p>y<b>z<p>w", 0, u"xy<b>z<p>w"},
        {u"<p><p>two", 0, u"two"},
        {u"0123456789012345678901234567890", 1, u"0123456789012345678901234567890"},
        {u"01234567890123456789012345678901", 1, u"0123456789012345678901234567..."},
        {u"01234567890123456789012345678901", 0, u"01234567890123456789012345678901"},
        {u"", 1, u""},
    };
    for (const Case& c : cases) {
        std::u16string got;
        In([&] { got = Filtered(c.in, c.truncate); });
        EXPECT_EQ(std::u16string(c.out), got) << std::string(c.in, c.in + std::char_traits<char16_t>::length(c.in));
    }
}

TEST_F(AtKinds, ABubbleStaysForItsReadingTimeOrItsOwnLifetimeThenFades) {
    OpenView();
    auto bubble = [&](u32 agent, const char16_t* text, u32 ms) {
        // The records are static because the frame is given their address, and they must outlive
        // this call. The index allows only kOwn and kOwn + 1, one slot for each bubble, so the
        // second does not overwrite the first.
        static AtMonologDesc d[2];
        d[agent - kOwn] = AtMonologDesc{agent, Literal(text), ms, 0};
        return Make(0x2000000 + agent, 0, AtMonologProc, &d[agent - kOwn]);
    };
    // 20 characters: 1 + 0.075 x 20 = 2.5 s; a given 1000 ms whatever the text.
    HFrame reading = bubble(kOwn, u"twenty characters!!!", 0);
    HFrame given = bubble(kOwn + 1, u"twenty characters!!!", 1000);
    for (int i = 0; i < 3; i++) Step(0.01f);
    // A fade ends on one content update; its frame goes on the next.
    auto content = [&](float seconds) {
        In([=] {
            FrContentUpdate(seconds);
            // Zero seconds lets a finished frame go without adding fade time to the other bubble.
            FrContentUpdate(0);
        });
    };
    // Two clocks are at work: the timers decide when a fade begins, and content updates carry it
    // forward. The timers stand at 1.05 s here, then at 2.45 s, just short of the 2.5 s reading
    // time, and at 2.55 s, just past it. The fade lasts one second, so 0.5 s leaves the bubble
    // half way and a further 0.6 s ends it.
    In([] { FrTimersAdvance(1.05f); });
    content(1.05f);
    EXPECT_FALSE(Alive(given)) << "faded out over one second after its 1000 ms";
    EXPECT_TRUE(Alive(reading));
    In([] { FrTimersAdvance(1.40f); });
    content(0.5f);
    EXPECT_TRUE(Alive(reading)) << "2.45 s in";
    EXPECT_FLOAT_EQ(1.0f, Opacity(reading));
    In([] { FrTimersAdvance(0.1f); });
    content(0.5f);
    ASSERT_TRUE(Alive(reading));
    EXPECT_LT(Opacity(reading), 1.0f) << "fading after 2.5 s";
    content(0.6f);
    EXPECT_FALSE(Alive(reading));
}

TEST_F(AtKinds, AFastFloatRisesAndEndsOnItsThirteenthUpdate) {
    OpenView();
    // The last field picks the speed: 1 is the fast float, 0 the slow one below.
    AtFloatDesc d{kOwn, 0, Literal(u"+5"), 0xFF00FF00u, 0, 1};
    HFrame f = Make(0x1000000 + kOwn, 0, AtFloatProc, &d);
    EXPECT_FALSE(OnGame([&] { return FrIsShown(f) != 0; })) << "made hidden";
    Step(0.1f);
    EXPECT_TRUE(OnGame([&] { return FrIsShown(f) != 0; })) << "shown by its update over the agent on screen";
    for (int i = 1; i < 12; i++) Step(0.1f);
    EXPECT_TRUE(Alive(f)) << "offset 33 after 12 updates: 33 + 15 = 48 is within 50";
    // The sum of 48 leaves 2 units of room, and an update of 0.1 s moves the float further than
    // that, so this one takes it past 50.
    Step(0.1f);
    EXPECT_FALSE(Alive(f));
    // A slow float travels at 25 units a second: 2 s.
    AtFloatDesc slow{kOwn, 0, Literal(u"+5"), 0xFF00FF00u, 0, 0};
    HFrame g = Make(0x1000000 + kOwn, 0, AtFloatProc, &slow);
    // Twenty updates of 0.1 s make up the whole 2 s; the float is still there at that point and
    // goes on the twenty-first.
    for (int i = 0; i < 20; i++) Step(0.1f);
    EXPECT_TRUE(Alive(g));
    Step(0.1f);
    EXPECT_FALSE(Alive(g));
}

TEST_F(AtKinds, FloatsOverOneAgentStepToAlternateSides) {
    OpenView();
    Step(0.01f);
    AtFloatDesc d{kOwn, 0, Literal(u"12345"), 0xFFFFFFFFu, 0, 1};
    // All three share one child id, so they can be told apart only by the handles returned here.
    // No step runs before their states are read, which means that the sideways offsets are already
    // settled when each float is made.
    HFrame first = Make(0x1000000 + kOwn, 0, AtFloatProc, &d);
    HFrame second = Make(0x1000000 + kOwn, 0, AtFloatProc, &d);
    HFrame third = Make(0x1000000 + kOwn, 0, AtFloatProc, &d);
    const AtState a = State(first), b = State(second), c = State(third);
    ASSERT_NE(a.box[2], a.box[0]) << "the agent is on screen";
    EXPECT_FLOAT_EQ(0, a.offset[0]);
    EXPECT_NE(0, b.offset[0]);
    EXPECT_NE(0, c.offset[0]);
    // A negative product means that the two offsets have opposite signs, whichever side is taken
    // first.
    EXPECT_LT(b.offset[0] * c.offset[0], 0) << "the second and the third go to opposite sides";
    const float width = a.box[2] - a.box[0];
    // The three texts are equal, so one width serves for all. A box 50 units wide would give an
    // offset of 54.
    EXPECT_NEAR(width + 4, std::fabs(b.offset[0]), 0.01f) << "moved off the first, then the gap of 4";
}

// One call fills size, opacity and rise together, and the which column picks the value to compare.
// In set 2 at 0.109 s the size is about half way between its keys: 0.432134 + 0.325267 x 0.4984 =
// 0.5943.
TEST_F(AtKinds, TheModelCurvesHoldBeforeTheFirstAndAfterTheLastKey) {
    struct Case {
        u32 set;
        float time;
        u32 which;  // 0 size, 1 opacity, 2 rise
        float value;
        const char* what;
    } cases[] = {
        {0, -1, 1, 0.001f, "before the first key: the first value"},
        {0, 0, 1, 0.001f, "a number starts almost transparent"},
        {0, 5, 1, 0, "after the last key: the last value"},
        {0, 0.7f, 0, 0.757401f, "one key: always its value"},
        {2, 3, 2, 22.102146f, "one key"},
        {2, 0.109f, 0, 0.432134f + (0.757401f - 0.432134f) * (0.109f / 0.218691f), "linear between keys"},
        {1, 1.12f, 1, 1, "on a key"},
        {0, 0.625f, 2, 42.102146f + (150 - 42.102146f) * 0.5f, "linear rise"},
        {1, 0.15f, 0, 1.125559f, "set 1 size at 0.15"},
    };
    for (const Case& c : cases) {
        float v[3];
        AtModelCurves(c.set, c.time, v);
        EXPECT_NEAR(c.value, v[c.which], 1e-4f) << c.what;
    }
}

// A text scale of 2 halves 1.5 to 0.75, while 0.5 counts as 1 and enlarges nothing. The third
// argument is a squared distance, with -1 for none: at 0 the size gains a tenth (1.65), and at 6e6
// it is halved (0.75). The result never falls below 0.5 in these cases: 0.75 halved would be
// 0.375, but 0.5 is expected.
TEST_F(AtKinds, AModelFloatsSizeFollowsTheTextScaleThePreferenceAndTheDistance) {
    struct Case {
        float font;
        u32 percent;
        float d2;
        float scale;
    } cases[] = {
        {2, 100, -1, 0.75f}, {1, 100, -1, 1.5f},    {0.5f, 100, -1, 1.5f}, {1, 0, -1, 0.7f},
        {1, 100, 0, 1.65f},  {1, 100, 6e6f, 0.75f}, {2, 100, 6e6f, 0.5f},  {2, 0, 1e8f, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(c.scale, AtModelFloatScale(c.font, c.percent, c.d2), 1e-5f)
            << c.font << " " << c.percent << " " << c.d2;
}

// Glyphs 0 to 9 are the digits, 10 is the minus and 11 the plus; zero alone has no sign. Longer
// numbers lose their leading digits but keep inner zeros, so 100000 shows five of them. The lowest
// i32 has no positive counterpart, so a plain negation would overflow on it.
TEST_F(AtKinds, ANumbersGlyphsAreItsSignAndItsLowestFiveDigits) {
    struct Case {
        i32 value;
        std::vector<u32> glyphs;
    } cases[] = {
        {0, {0}},
        {7, {11, 7}},
        {-7, {10, 7}},
        {10, {11, 1, 0}},
        {-12345, {10, 1, 2, 3, 4, 5}},
        {99999, {11, 9, 9, 9, 9, 9}},
        {123456, {11, 2, 3, 4, 5, 6}},
        {100000, {11, 0, 0, 0, 0, 0}},
        {-2147483647 - 1, {10, 8, 3, 6, 4, 8}},
        {2147483647, {11, 8, 3, 6, 4, 7}},
    };
    for (const Case& c : cases) {
        // Six slots are enough for the longest result, a sign and five digits.
        u32 g[6] = {};
        const u32 n = AtNumberGlyphs(c.value, g);
        EXPECT_EQ(c.glyphs, std::vector<u32>(g, g + n)) << c.value;
    }
}

// Each glyph is 16 wide and the digits are centred on 0, while the right end of the span reaches
// 16 further. For -120, four glyphs give a width of 64 and a span from -32 to 32 + 16 = 48.
TEST_F(AtKinds, ANumbersQuadsWidthCurvesAndColours) {
    Character(kGuard, kNpc, 3);
    Character(kWren, 0x30000007, 1);
    OpenView();
    struct Case {
        u32 kind;
        i32 value;
        u32 source;
        float width, left, right;
        u32 set, material;
        const char* what;
    } cases[] = {
        {0, 0, 0, 16, -8, 24, 1, 3, "zero: one glyph, set 1, loss without a source"},
        {0, 7, kGuard, 32, -16, 32, 0, 0, "a gain whatever the source"},
        {0, -5, 0, 32, -16, 32, 1, 3, "a loss without a source"},
        {0, -5, kGuard, 32, -16, 32, 1, 3, "a loss from an enemy"},
        {0, -5, kWren, 32, -16, 32, 1, 4, "a loss from another side"},
        {2, 5, 0, 32, -16, 32, 0, 1, "kind two"},
        {3, -120, 0, 64, -32, 48, 1, 2, "another kind"},
        {0, -12345, 0, 96, -48, 64, 1, 3, "six glyphs"},
    };
    for (const Case& c : cases) {
        // The value goes through u32 first so that a negative number is not sign-extended into a
        // 64-bit field: -5 travels as 0xFFFFFFFB.
        AtModelNumberDesc d{kOwn, c.kind, nullptr, 0, 0, 0, 0, 0, c.source, (uintptr_t)(u32)c.value};
        HFrame f = Make(0x1000000 + kOwn, 0, AtModelNumberProc, &d);
        const AtState s = State(f);
        EXPECT_FLOAT_EQ(c.width, s.width) << c.what;
        EXPECT_FLOAT_EQ(52, s.height) << c.what;
        EXPECT_FLOAT_EQ(c.left, s.span[0]) << c.what;
        EXPECT_FLOAT_EQ(c.right, s.span[1]) << c.what;
        EXPECT_EQ(c.set, s.curveSet) << c.what;
        EXPECT_EQ(c.material, s.material) << c.what;
        // Each float is removed before the next case, so that none is made beside another over the
        // same agent.
        In([&] { FrDestroy(f); });
    }
}

TEST_F(AtKinds, ANumberAppearsAtOnceAndEndsAfterItsCurves) {
    OpenView();
    AtModelNumberDesc d{kOwn, 0, nullptr, 0, 0, 0, 0, 0, 0, 25};
    HFrame f = Make(0x1000000 + kOwn, 0, AtModelNumberProc, &d);
    // A tiny step keeps the time close to the first key, where the opacity is about 0.001. Ending
    // a float as soon as its opacity is 0 is therefore harmless at the start.
    Step(0.0001f);
    ASSERT_TRUE(Alive(f)) << "opacity 0.001 at the start is not 0";
    EXPECT_TRUE(OnGame([&] { return FrIsShown(f) != 0; })) << "over the agent on screen";
    EXPECT_GT(Opacity(f), 0.0f);
    EXPECT_LT(Opacity(f), 0.01f);
    for (int i = 0; i < 12; i++) Step(0.1f);
    EXPECT_TRUE(Alive(f)) << "1.2 s";
    Step(0.1f);
    EXPECT_FALSE(Alive(f));
}

TEST_F(AtKinds, ACaptionHangsBelowTheDigitsWithoutAnIconQuad) {
    OpenView();
    AtModelNumberDesc caption{kOwn, 0, Literal(u"Strike"), 0, 0, 0, 12, 2, 0, (uintptr_t)(u32)-30};
    HFrame with = Make(0x1000000 + kOwn, 0, AtModelNumberProc, &caption);
    HFrame text = OnGame([&] { return FrGetChild(with, 2); });
    ASSERT_NE(0u, text);
    FrPlacement p{};
    In([&] { FrGetPlacement(text, &p); });
    EXPECT_FLOAT_EQ(-20, p.y1);
    EXPECT_GT(State(with).height, 52);
    // Without an icon neither the caption nor the icon.
    AtModelNumberDesc none{kOwn, 0, Literal(u"Strike"), 0, 0, 0, 0, 2, 0, 30};
    HFrame without = Make(0x1000000 + kOwn, 0, AtModelNumberProc, &none);
    EXPECT_EQ(0u, OnGame([&] { return FrGetChild(without, 2); }));
    EXPECT_FLOAT_EQ(48, State(without).width);
}

namespace {

u32 MemberProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }

}  // namespace

TEST_F(AtKinds, AMarkerShowsTheMemberForOneAndTheIconAndCountForMore) {
    // Set before any marker is made, because a marker for one member creates its child 5 with this
    // procedure.
    In([] { AtSetPartyMemberProc(MemberProc); });
    Character(kWren, 0x30000007, 1);
    OpenView();
    AtPartyDesc one{7, 1, 0xFFFFFFFFu};
    HFrame alone = Make(0x4000000 + kWren, 256, AtPartyProc, &one);
    In([&] {
        EXPECT_NE(0u, FrGetChild(alone, 5));
        EXPECT_EQ(0u, FrGetChild(alone, 6));
        EXPECT_EQ(0u, FrGetChild(alone, 4));
    });
    AtPartyDesc three{7, 3, 0xFFFFFF00u};
    // The first marker goes before the second is made, as both use the same child id.
    In([&] { FrDestroy(alone); });
    HFrame group = Make(0x4000000 + kWren, 256, AtPartyProc, &three);
    In([&] {
        EXPECT_EQ(0u, FrGetChild(group, 5));
        EXPECT_NE(0u, FrGetChild(group, 6));
        // A failed ASSERT inside the lambda leaves only the lambda, so the reset at the end of the
        // test still runs.
        ASSERT_NE(0u, FrGetChild(group, 4));
        Array<wchar> count;
        count.Construct();
        CtlTextGetSourceText(FrGetChild(group, 4), &count);
        ASSERT_GT(count.count, 0u);
        // The comparison is between coded texts, before any decoding; the 3 is the member count
        // from the record.
        EXPECT_EQ(std::u16string((const char16_t*)TextFormat(4, 1u, 3u, 0u)),
                  std::u16string((const char16_t*)count.data));
    });
    const AtState s = State(group);
    EXPECT_EQ(kWren, s.agent);
    // The hidden flag is masked out because it depends on where the agent falls in the view; all
    // other flags must match exactly.
    EXPECT_EQ((u32)(AT_BACKGROUND | AT_INTERACTIVE | AT_ABOVE_HEAD), s.flags & ~(u32)AT_HIDDEN);
    // The procedure is set outside any frame, so it is cleared here to keep it from reaching later
    // tests.
    In([] { AtSetPartyMemberProc(nullptr); });
}
