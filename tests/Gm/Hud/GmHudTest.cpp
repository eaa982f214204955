// The display's shared pieces: the effect floater follows its keyframe tracks and tells its
// parent once when it is over; the upkeep tip names the skill, the character that carries the
// buff (or text 704 for anything else) and its line of explanation.
#include <math.h>

#include "Engine/Controls/Ctl.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/Hud/GmHud.h"
#include "Gr/GrBuild.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrModel.h"
#include "Ui/UiTestText.h"

using namespace gmtest;
using uitest::Describe;

namespace {

// Drives the effect floater with hand-sent ticks and reads the three texts of the upkeep tip.
// Local starts the session and builds the parent frame and a model, Floater hangs a floater under
// that parent as child 9, and Tick moves its time on. What the floater tells its parent passes
// through ParentProc into this list, where Done counts it. The list outlives a single floater, so
// it is emptied in SetUp and again between the two passes of the first test.
std::vector<std::pair<u32, u32>> g_notified;  // child id, code

// Notes the child id and code of a notification, then hands the message on to the default proc, so
// the parent still behaves as a plain frame.
u32 ParentProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        g_notified.push_back({n->childId, n->code});
    }
    return FrDefProc(r, in, out);
}

class GmHud : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        g_notified.clear();
    }
    // The frames go before the model that the floaters were given, and both before the base class
    // ends the session. The upkeep test makes no parent, so parent_ is 0 there and this step is
    // skipped.
    void TearDown() override {
        if (ctx_ && parent_)
            In([this] {
                FrDestroy(parent_);
                HandleCloseSafe(model_);
            });
        GmAgents::TearDown();
    }
    // The model is a unit square of two triangles, 0-2-1 and 1-2-3, in plain white. The geoset and
    // material handles are closed once the model is built; model_ stays open until TearDown.
    void Local() {
        StartLocal();
        In([this] {
            parent_ = FrCreate(0, 0, 1, ParentProc, 0, nullptr);
            const u8 white[4] = {255, 255, 255, 255};
            HGrMaterial material = GrBuildColorMaterialDefault(white);
            const float quad[4][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}};
            const u16 indices[6] = {0, 2, 1, 1, 2, 3};
            HGrGeoset geoset = GrGeosetCreate(4, GR_FVF_POSITION, quad, 6, indices, 0);
            model_ = GrModelCreate(1, &geoset, &material, nullptr, nullptr);
            HandleClose(geoset);
            HandleClose(material);
        });
    }
    // The parameters travel as an address in the creation argument, so p has to live through the
    // call. The child id 9 is the one Done looks for.
    HFrame Floater(const GmEffectFloaterParam& p) {
        HFrame f = 0;
        In([&] { f = FrCreate(parent_, 0x1080, 9, GmEffectFloaterProc, (uintptr_t)&p, nullptr); });
        return f;
    }
    GmEffectFloaterState State(HFrame f) {
        GmEffectFloaterState s{};
        In([&] { EXPECT_EQ(1u, GmEffectFloaterGetState(f, &s)); });
        return s;
    }
    void Tick(float seconds) {
        In([&] {
            const float tick[2] = {seconds, seconds};
            FrNoticeBroadcast(FR_NOTICE_TICK, (void*)tick, nullptr);
        });
    }
    // Counts code 6 from child 9; any other notification is recorded but leaves the count alone.
    u32 Done() { return (u32)std::count(g_notified.begin(), g_notified.end(), std::pair<u32, u32>{9, 6}); }
    HFrame parent_ = 0;
    HGrModel model_ = nullptr;
};

// Scale runs from 0.25 to its peak at 0.2 s, then to 1 at 0.5 s. At 0.1 s, half of the first
// stretch, the cube root of 0.5 (0.7937) gives 0.25 + 0.7937 * 3.75 = 3.2264. At 0.35 s, half of
// the second, 0.5 cubed gives 4 - 0.125 * 3 = 3.625.
TEST_F(GmHud, TheMonitorsPopSwellsThenSettlesAndEndsOnce) {
    Local();
    const float rect[4] = {0, 0, 56, 56};
    for (u32 compact : {0u, 1u}) {
        GmEffectFloaterParam p;
        In([&] { GmEffectFloaterMonitorParam(model_, rect, compact, &p); });
        HFrame f = Floater(p);
        GmEffectFloaterState s = State(f);
        EXPECT_EQ(0.5f, s.duration);
        EXPECT_FLOAT_EQ(0.25f, s.scale);
        EXPECT_FLOAT_EQ(0.0f, s.opacity);
        Tick(0.1f);
        s = State(f);
        const float peak = compact ? 1.6f : 4.0f;
        EXPECT_NEAR(0.25f + cbrtf(0.5f) * (peak - 0.25f), s.scale, 1e-4f);
        if (!compact) EXPECT_NEAR(3.2264f, s.scale, 1e-4f);
        EXPECT_NEAR(cbrtf(0.5f), s.opacity, 1e-5f);
        EXPECT_FLOAT_EQ(0.5f, s.x);
        EXPECT_FLOAT_EQ(0.5f, s.y);
        Tick(0.25f);
        s = State(f);
        EXPECT_NEAR(peak + 0.125f * (1.0f - peak), s.scale, 1e-4f);
        if (!compact) EXPECT_NEAR(3.625f, s.scale, 1e-4f);
        EXPECT_EQ(0u, Done());
        // The ticks now add up to 0.75 s, yet the time stops at the duration of 0.5. The further
        // tick below would show up a second notification.
        Tick(0.4f);  // past the end
        s = State(f);
        EXPECT_EQ(0.5f, s.time);
        EXPECT_FLOAT_EQ(1.0f, s.opacity);
        EXPECT_FLOAT_EQ(1.0f, s.scale);
        Tick(0.1f);
        EXPECT_EQ(1u, Done()) << "told once";
        // The next pass makes another child 9 under the same parent, so both the old floater and
        // its recorded notification have to go first.
        In([&] { FrDestroy(f); });
        g_notified.clear();
    }
}

TEST_F(GmHud, TracksHoldAtTheirKeysAndKindsOtherThanTheThreeHold) {
    Local();
    // Opacity holds 0.2 until the second key's time, then jumps; position moves linearly; the
    // single-key scale track is constant.
    const GmFloaterKey opacity[2] = {{5.0f, 3, 0.2f}, {1.0f, 0, 0.9f}};
    // The last key at 2 s sets the duration; the 5.0 in the first opacity key does not lengthen
    // it. After 0.5 s, a quarter of the way, x is 10 / 4 = 2.5 and y is -20 / 4 = -5.
    const GmFloaterVecKey position[2] = {{0, 0, 0, 0}, {2.0f, 1, 10, -20}};
    const GmFloaterKey scale[1] = {{0, 2, 1.5f}};
    // Each track is a pointer followed by its number of keys, so a count must change along with
    // its array.
    const GmEffectFloaterParam p{model_, {0, 0, 1, 1}, 1, 1, opacity, 2, position, 2, scale, 1};
    HFrame f = Floater(p);
    EXPECT_EQ(2.0f, State(f).duration);
    Tick(0.5f);
    GmEffectFloaterState s = State(f);
    EXPECT_FLOAT_EQ(0.2f, s.opacity);
    EXPECT_FLOAT_EQ(2.5f, s.x);
    EXPECT_FLOAT_EQ(-5.0f, s.y);
    EXPECT_FLOAT_EQ(1.5f, s.scale);
    Tick(0.5f);
    s = State(f);
    EXPECT_FLOAT_EQ(0.9f, s.opacity) << "at the key's own time: the key's value";
    EXPECT_FLOAT_EQ(5.0f, s.x);
}

class GmUpkeep : public GmHud {
protected:
    // Makes a fresh tip without a parent for each record, reads its children 0 to 2 in order and
    // destroys it, so one call leaves nothing for the next.
    std::vector<std::string> Lines(const GmUpkeepInfoRecord& r) {
        std::vector<std::string> out;
        In([&] {
            HFrame tip = FrCreate(0, 0, 30, GmUpkeepInfoProc, (uintptr_t)&r, nullptr);
            for (u32 i = 0; i < 3; i++) {
                Array<wchar> text;
                text.InitGrow128();
                CtlTextGetSourceText(FrGetChild(tip, i), &text);
                out.push_back(Describe(text.data));
                text.FreeStorage();
            }
            FrDestroy(tip);
        });
        return out;
    }
};

TEST_F(GmUpkeep, TheTipNamesTheSkillTheCarrierAndExplains) {
    Start(1);
    ConstSkillRec skill = {};
    skill.id = 450;
    skill.nameId = 7450;
    ConstSkillTestSet(450, &skill);
    std::string own;
    // The expected name is read from the client, so the test does not depend on what the fixture
    // calls the player.
    In([&] { own = Describe(ChCliAgentGetName(kOwn)); });
    EXPECT_EQ((std::vector<std::string>{"7450", own, "1114"}), Lines(GmUpkeepInfoRecord{1, 450, kOwn}));
    // A name that is plain text, not a coded string, is shown as it stands.
    Character(70, kNpc, 1);
    EXPECT_EQ((std::vector<std::string>{"7450", "8{7:'Ward'}", "1114"}), Lines(GmUpkeepInfoRecord{1, 450, 70}));
    // Anything that is no character (here: no agent at all) has no name: text 704.
    EXPECT_EQ((std::vector<std::string>{"7450", "704", "1114"}), Lines(GmUpkeepInfoRecord{1, 450, 999}));
    // A buff of a skill the game does not have names it as unknown.
    EXPECT_EQ((std::vector<std::string>{"3", "704", "1114"}), Lines(GmUpkeepInfoRecord{1, 4000, 0}));
    // Takes the test's skill out of the table again. The checks above are EXPECTs, so this line is
    // reached even when one of them fails.
    ConstSkillTestSet(450, nullptr);
}

}  // namespace
