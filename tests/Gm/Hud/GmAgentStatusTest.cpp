// The agent status strip colours the name by the agent's state, shows health and energy as
// bars with their numbers and regeneration pips, and selects the agent (or the player) when
// clicked. The name label builds the profession-and-level text and holds still while it is
// suspended.
#include <math.h>
#include <string.h>

#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "ChCli/ChCliMsg.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Hud/GmHud.h"
#include "Support/TestLog.h"
#include "Ui/Ui.h"
#include "Ui/UiTestText.h"

using namespace gmtest;
using uitest::Describe;

namespace {

enum : u32 {
    FOE = 70,
    STYLE_HEALTH = 0x20000,
    STYLE_ENERGY = 0x10000,
    STYLE_NUMBERS = 0x80000,
    STYLE_HIGHLIGHT = 0x8000,
};

// What the label and the bars were told: the name colour (71) and each bar's requests.
std::vector<u32> g_colours;
struct BarRequest {
    HFrame bar;
    u32 message;
    uintptr_t value;
};
std::vector<BarRequest> g_bars;

u32 LabelSpy(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == 71 && in) g_colours.push_back(*(const u32*)in);
    return FrDefProc(r, in, out);
}

u32 BarSpy(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message >= 70 && r->message <= 87) g_bars.push_back({r->frame, r->message, (uintptr_t)in});
    return FrDefProc(r, in, out);
}

class GmStatus : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        g_colours.clear();
        g_bars.clear();
        Start(1);
        // The interface's own table (its meter draws the bars); the view's windows stay as they
        // were, for the tests after these.
        In([] { GmShellInstall(UiShellCalls()); });
        Character(FOE, kNpc, 3);
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (status_) FrDestroy(status_);
                GmShellInstall(nullptr);
            });
        GmAgents::TearDown();
    }
    HFrame Status(u32 style, u32 agent) {
        In([&] {
            if (status_) FrDestroy(status_);
            status_ = FrCreate(0, style, 108, GmAgentStatusProc, agent, nullptr);
            FrSetRectAnchored(status_, FrPoint{100, 100}, FrSize{200, 34});
            if (HFrame label = FrGetChild(status_, 2)) FrPushProc(label, LabelSpy, 0);
            for (u32 id : {3u, 4u})
                if (HFrame bar = FrGetChild(status_, id)) FrPushProc(bar, BarSpy, 0);
        });
        g_colours.clear();
        g_bars.clear();
        return status_;
    }
    // The last request of a kind to the bar of a child id.
    uintptr_t LastTo(u32 child, u32 message) {
        HFrame bar = 0;
        In([&] { bar = FrGetChild(status_, child); });
        for (size_t i = g_bars.size(); i-- > 0;)
            if (g_bars[i].bar == bar && g_bars[i].message == message) return g_bars[i].value;
        return 0xDEADBEEF;
    }
    void Refresh() {
        In([] {
            const float tick[2] = {0.016f, 0.016f};
            FrNoticeBroadcast(FR_NOTICE_TICK, (void*)tick, nullptr);
        });
    }
    void Click(u32 modifiers = 0) {
        In([&] {
            FrMouseMsg m{0, 0, 0, 0, 1, 1, modifiers};
            FrMsgSend(FrGetFrameRecord(status_), FR_MSG_MOUSE_DOWN, &m, nullptr);
        });
    }
    HFrame status_ = 0;
};

TEST_F(GmStatus, TheNameTakesTheColourOfTheAgentsState) {
    const u32 white = 0xFFFFFFFF, inactive = 0xFF808080, dead = 0xFFA0A0A0, target = 0xFF46EBFF;
    Status(STYLE_HIGHLIGHT, FOE);
    In([] { AvSelectSetTarget(FOE); });
    ASSERT_FALSE(g_colours.empty());
    EXPECT_EQ(target, g_colours.back()) << "the target, with the highlight style";
    SetDead(FOE, 1);
    In([] {
        u32 w[3] = {FOE, 0x10, 0x10};
        FrPostNotice(0x10000009, w, nullptr);
    });
    EXPECT_EQ(dead, g_colours.back()) << "dead before target";
    In([this] { FrSendMsg(status_, 71, nullptr, nullptr); });
    EXPECT_EQ(inactive, g_colours.back()) << "inactive before dead";
    In([this] { FrSendMsg(status_, 71, (void*)1, nullptr); });
    EXPECT_EQ(dead, g_colours.back());
    SetDead(FOE, 0);
    // Without the highlight style a target keeps the default colour.
    Status(0, FOE);
    In([this] { FrSendMsg(status_, 70, (void*)(uintptr_t)FOE, nullptr); });
    EXPECT_EQ(white, g_colours.back());
}

TEST_F(GmStatus, NumbersPipsAndTheReducedBarComeFromThePool) {
    In([] {
        AvSetCharBarMax(kOwn, 1, 480);
        AvSetCharBarRate(kOwn, 1, -0.0125f);
        AvSetCharBarMax(kOwn, 0, 30);
        AvSetCharBarRate(kOwn, 0, 0.011f);
        AvApiUpdate(0.001f);  // the avatar takes them with its queued actions
        AvSetCharBarValue(kOwn, 1, 0.5f);
        AvSetCharBarValue(kOwn, 0, 1.0f);
    });
    Status(STYLE_NUMBERS | STYLE_HEALTH | STYLE_ENERGY, kOwn);
    Refresh();
    EXPECT_EQ(Describe(TextFormat(4, 1u, 240u, 0u)), Describe((const wchar*)LastTo(3, 76)));
    EXPECT_EQ((uintptr_t)(u32)-3, LastTo(3, 82)) << "480 x -0.0125 / 2";
    EXPECT_EQ(1u, LastTo(4, 82)) << "30 x 0.011 / 0.33";
    EXPECT_EQ(1024u, LastTo(3, 72));
    EXPECT_EQ(2048u, LastTo(3, 81));
    // Under one point left still reads 1.
    In([] { AvSetCharBarValue(kOwn, 1, 0.001f); });
    Refresh();
    EXPECT_EQ(Describe(TextFormat(4, 1u, 1u, 0u)), Describe((const wchar*)LastTo(3, 76)));
    // Status bit 0x20 draws the bar and its cap at 80 %.
    In([] {
        AvSetCharBarValue(kOwn, 1, 0.5f);
        AvSetCharStatus(kOwn, 0x20);
        AvApiUpdate(0.001f);
    });
    Refresh();
    EXPECT_EQ(819u, LastTo(3, 72));
    EXPECT_EQ(1638u, LastTo(3, 81));
    // A dead agent reads 0.
    In([] { AvSetCharStatus(kOwn, 0); });
    SetDead(kOwn, 1);
    Refresh();
    EXPECT_EQ(Describe(TextFormat(4, 1u, 0u, 0u)), Describe((const wchar*)LastTo(3, 76)));
    EXPECT_EQ(0u, LastTo(3, 72));
}

TEST_F(GmStatus, AClickSelectsThePlayerOrTheAgent) {
    Watch(0x100000B0, 2);
    Watch(0x100000B1, 2);
    Status(0, FOE);
    Click();
    ASSERT_NE(nullptr, Last(0x100000B0));
    EXPECT_EQ(6u, Last(0x100000B0)->Word(0));
    EXPECT_EQ((u32)FOE, Last(0x100000B0)->Word(1));
    In([this] { FrSendMsg(status_, 72, (void*)(uintptr_t)7, nullptr); });
    Click(1);
    ASSERT_NE(nullptr, Last(0x100000B1));
    EXPECT_EQ(3u, Last(0x100000B1)->Word(0));
    EXPECT_EQ(7u, Last(0x100000B1)->Word(1));
}

TEST_F(GmStatus, TheDotsHideAnUnknownMark) {
    Status(0, FOE);
    HFrame mark = 0;
    In([&] { mark = FrGetChild(FrGetChild(status_, 5), 0); });
    In([] {
        u32 w[2] = {FOE, 2};
        FrPostNotice(0x1000000A, w, nullptr);
    });
    In([&] { EXPECT_NE(0u, FrIsShown(mark)); });
    In([] {
        u32 w[2] = {FOE, 9};
        FrPostNotice(0x1000000A, w, nullptr);
    });
    In([&] { EXPECT_NE(0u, FrIsShown(mark)) << "an unknown mark is skipped"; });
    In([] {
        u32 w[2] = {kOwn, 1};
        FrPostNotice(0x1000000A, w, nullptr);
    });
    In([&] { EXPECT_EQ(0u, FrIsShown(mark)) << "another agent's mark hides it"; });
}

TEST_F(GmStatus, TheProfessionTextNamesWhatIsKnown) {
    std::string abbrev;
    In([&] { abbrev = Describe(TextFromId(ConstCharProfessionAbbrevId(1))); });
    const struct {
        u32 primary, secondary;
        i32 level;
        std::string want;
    } cases[] = {
        {1, 0, 20, "825{10:" + abbrev + ",1:20}"},
        {1, 0, -1, "825{10:" + abbrev + "}"},
        {0, 0, 5, "705{1:5}"},
        {0, 0, -1, "1"},
    };
    for (const auto& c : cases) {
        std::string got;
        In([&] { got = Describe(GmProfessionText(c.primary, c.secondary, c.level)); });
        EXPECT_EQ(c.want, got) << c.primary << "/" << c.secondary << "/" << c.level;
    }
    std::string both;
    In([&] { both = Describe(GmProfessionText(1, 2, 7)); });
    EXPECT_EQ(0u, both.rfind("826{", 0)) << both;
}

// The server's agent records name professions the client does not know (0xA7 carries bytes):
// the label shows no short form for them, and the strip that follows the agent stays up.
TEST_F(GmStatus, AnUnknownProfessionHasNoShortForm) {
    std::string abbrev;
    In([&] { abbrev = Describe(TextFromId(ConstCharProfessionAbbrevId(2))); });
    const struct {
        u32 primary, secondary;
        std::string want;
    } cases[] = {
        {12, 0, "705{1:"},  // the level alone
        {255, 255, "705{1:"},
        {2, 12, "825{10:" + abbrev + ",1:"},
        {11, 2, "826{"},  // the known second one stays, the first reads as none
    };
    for (const auto& c : cases) {
        TestLogCapture log;
        ServerSend(0xA7, {FOE, c.primary, c.secondary});
        Status(0, FOE);
        std::string shown;
        In([&] {
            Array<wchar> text;
            text.InitGrow128();
            CtlTextMlGetSourceText(FrGetChild(FrGetChild(status_, 2), 1), &text);
            shown = text.count ? Describe(text.data) : "";
            text.FreeStorage();
        });
        EXPECT_EQ(0u, shown.rfind(c.want, 0)) << c.primary << "/" << c.secondary << ": " << shown;
        EXPECT_TRUE(log.Contains("unknown profession")) << c.primary << "/" << c.secondary;
    }
}

// A strip laid out narrower than its name label's profession text (a squeezed window, a
// small screen) clips the name instead of ending the program.
TEST_F(GmStatus, ANarrowStripClipsItsNameLabel) {
    ServerSend(0xA7, {FOE, 1, 2});
    Status(0, FOE);
    for (float w : {200.0f, 12.0f, 3.0f, 0.0f}) {
        FrSize label{-1, -1};
        In([&] {
            FrSetRectAnchored(status_, FrPoint{100, 100}, FrSize{w, 22});
            FrLayoutPass();
            FrGetLayoutSize(&label, FrGetChild(status_, 2), FrSize{w, 22});
        });
        EXPECT_GE(label.w, 0.0f) << w;
    }
}

// The energy's cap (0x9E) arrives as the bits of a float: one beyond the bar (2^21 and more
// wrap to 0 out of 2048), infinite or no number is dropped where it arrives; a cap that
// reaches the avatars all the same is drawn within the bar.
TEST_F(GmStatus, TheEnergyCapStaysWithinTheBar) {
    In([] {
        AvSetCharBarMax(kOwn, 0, 30);
        AvApiUpdate(0.001f);
        AvSetCharBarValue(kOwn, 0, 0.5f);
    });
    Status(0x92000, kOwn);
    auto bits = [](float f) {
        u32 b;
        memcpy(&b, &f, 4);
        return b;
    };
    ServerSend(0x9E, {kOwn, bits(0.75f), 0});
    In([] { AvApiUpdate(0.001f); });
    Refresh();
    EXPECT_EQ(1024u, LastTo(4, 72));
    EXPECT_EQ(1536u, LastTo(4, 81));
    for (float cap : {2097152.0f, INFINITY, NAN, 1.5f}) {
        TestLogCapture log;
        ServerSend(0x9E, {kOwn, bits(cap), 0});
        In([] { AvApiUpdate(0.001f); });
        Refresh();
        EXPECT_TRUE(log.Contains("agent pair dropped")) << cap;
        EXPECT_EQ(1024u, LastTo(4, 72)) << cap;
        EXPECT_EQ(1536u, LastTo(4, 81)) << cap << ": the cap before stays";
    }
    // Straight into the avatars: the strip clamps.
    for (float cap : {2097152.0f, INFINITY, NAN}) {
        In([&] {
            AvSetCharBarTarget(kOwn, 0, cap, 0);
            AvApiUpdate(0.001f);
        });
        Refresh();
        const uintptr_t second = LastTo(4, 81), value = LastTo(4, 72);
        EXPECT_LE(value, second) << cap;
        EXPECT_LE(second, 2048u) << cap;
    }
}

TEST_F(GmStatus, ASuspendedLabelKeepsItsName) {
    HFrame label = 0;
    In([&] {
        label = FrCreate(0, 0, 3, GmAgentNameLabelProc, 0, nullptr);
        FrSendMsg(label, 74, (void*)(uintptr_t)7, nullptr);
    });
    auto name = [&] {
        Array<wchar> text;
        text.InitGrow128();
        std::string s;
        In([&] {
            CtlTextMlGetSourceText(FrGetChild(label, 0), &text);
            s = text.count ? Describe(text.data) : "";
        });
        text.FreeStorage();
        return s;
    };
    EXPECT_NE(std::string::npos, name().find("Wren"));
    In([&] { FrSendMsg(label, 72, nullptr, nullptr); });
    const u32 block[8] = {};
    In([&] {
        ChCliMsgOnPlayerJoin(7, 41, block, u"Finch");
        u32 agent[1] = {41};
        FrPostNotice(0x1000001E, agent, nullptr);
    });
    EXPECT_NE(std::string::npos, name().find("Wren")) << "suspended";
    In([&] { FrSendMsg(label, 72, (void*)1, nullptr); });
    EXPECT_NE(std::string::npos, name().find("Finch")) << "resumed";
    In([&] { FrDestroy(label); });
}

}  // namespace
