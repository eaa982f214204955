// What the server sends that the avatars cannot show as asked: an attack too short for its
// sequence, a character revived with health already shown, and a gadget launched whose model
// lacks the launch animation or its moment. Each is logged and the avatar goes on.
#include <math.h>

#include <string>
#include <vector>

#include "Av/AvCharAnim.h"
#include "Av/AvLogTexts.h"
#include "Av/AvNpcFixture.h"
#include "Support/TestLog.h"

namespace {

// The stance-0 sequence of an action.
u32 StanceZero(u32 action) {
    return AvSeqLetterId(AvCharAnimGetRow(action)->family[0], AvCharAnimLetterIndex('u'));
}

class AvServerData : public AvNpcs {
protected:
    void SetUp() override {
        AvNpcs::SetUp();
        LoadLogTexts();
    }
};

// An attack lasts the attack time times the attack speed, its hit at half of it, and its
// sequence is sped up so that the sequence's blow (event 1) meets the hit. One that would need
// more than 50 times the sequence's speed plays at natural speed with a log line. Factors
// without a finite value are logged and dropped: the attack keeps the factors before them.
TEST_F(AvServerData, AttacksTooShortForTheirSequencePlayAtNaturalSpeed) {
    // A stand of 1 s and an attack of 30 s with its blow at 15 s: speed 30 / duration.
    std::vector<TestSeq> seqs = {{StanceZero(2), 0, 100000}, {StanceZero(41), 0, 3000000, 0, 0, 0, 1}};
    std::sort(seqs.begin(), seqs.end(), [](const TestSeq& a, const TestSeq& b) { return a.id < b.id; });
    Figure(seqs, {{1500000, 1}});
    struct Case {
        float time, speed;
        float seqSpeed;  // of the attack
        bool logged;
    } cases[] = {
        {1.0f, 1.0f, 30.0f, false},
        {0.75f, 1.0f, 40.0f, false},
        {0.5f, 1.0f, 1.0f, true},  // 60 times
        {2.0f, 0.25f, 1.0f, true},
        {-1.0f, 1.0f, 1.0f, true},  // a negative duration
        {1e-30f, 1.0f, 1.0f, true},
        {NAN, 1.0f, 30.0f, false},  // dropped: the factors stay 1 and 1
        {1.0f, INFINITY, 30.0f, false},
    };
    TestLogCapture log;
    u32 agent = 60;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.time << " x " << c.speed);
        AvChar* av = Npc(agent);
        ASSERT_NE(nullptr, av);
        Frame(0.02f);
        AvSetCharAnimSpeed(agent, 1.0f, 1.0f);
        AvSetCharAnimSpeed(agent, c.time, c.speed);
        AvCharQueueAction(agent, 3, AvCharArgs());
        AvCharQueueAction(agent, 0, AvCharArgs());
        Frame(0.02f);
        ASSERT_EQ(41u, av->currentAction);
        EXPECT_EQ(StanceZero(41), av->seqId);
        EXPECT_FLOAT_EQ(c.seqSpeed, av->seqSpeed);
        if (c.logged) {
            EXPECT_TRUE(LoggedAfterTicks(log, "Npc" + std::to_string(agent) + ": Animation scale limit exceeded"));
        }
        agent++;
    }
    // The lines of the cases above have been decoded by now.
    agent = 60;
    for (const Case& c : cases) {
        const std::string line = "Npc" + std::to_string(agent++) + ": Animation scale limit exceeded";
        EXPECT_EQ(c.logged ? 1u : 0u, log.Count(line)) << line;
    }
    EXPECT_EQ(2u, log.Count("dropped"));
}

// A character that comes back to life with health shown logs it and is alive all the same;
// one that comes back with none logs nothing.
TEST_F(AvServerData, ARevivalWithHealthShownIsLoggedAndStillRevives) {
    TestLogCapture log;
    for (u32 agent : {80u, 81u}) {
        const bool health = agent == 81;
        AvChar* av = Npc(agent);
        ASSERT_NE(nullptr, av);
        AvSetCharStatus(agent, AV_CHAR_STATUS_DEAD);
        for (int i = 0; i < 20; i++) Frame(0.1f);
        ASSERT_EQ(AV_CHAR_STATUS_DEAD, av->shown.status);
        EXPECT_NE(0u, av->charFlags & (AV_CHAR_DEAD | AV_CHAR_DYING));
        if (health) AvSetCharBarValue(agent, 1, 0.5f);
        AvSetCharStatus(agent, 0);
        Frame(0.1f);
        EXPECT_EQ(0u, av->shown.status);
        EXPECT_EQ(0u, av->charFlags & (AV_CHAR_DEAD | AV_CHAR_DYING)) << "alive again";
        EXPECT_EQ(34u, av->currentAction) << "standing up";
    }
    EXPECT_TRUE(LoggedAfterTicks(log, "Npc81: Health non-zero on resurrect"));
    EXPECT_EQ(0u, log.Count("Npc80: Health non-zero on resurrect"));
}

const u32 kLaunch = 0x6EBF21C4, kIdle = 0x36F05E31;

// Gadget kinds 1-4 have models (file 0x7800 + kind); kind 5 is one the gadget client does not
// know.
u32 GadgetKind(u32 kind, u32 out[3]) {
    if (kind < 1 || kind > 4) return 0;
    out[0] = 0x7800 + kind;
    out[1] = 0x2;
    out[2] = 100;
    return 1;
}

class AvGadgetLaunches : public AvServerData {
protected:
    void SetUp() override {
        AvServerData::SetUp();
        AvApiShutdown();
        AvServices s = {};
        s.getGadgetKind = GadgetKind;
        AvSetServices(&s);
        AvApiInit();
        const Vec3 eye = {1000, 1000, -500}, target = {1100, 1000, -500};
        AvSetCamera(&eye, &target);
    }
    static void Gadget(u32 kind, const std::vector<TestSeq>& seqs, const std::vector<std::pair<i32, u8>>& markers) {
        TestGeom g;
        g.geosets.push_back(TestGeoset());
        TestAnim a;
        a.seqs = seqs;
        a.markers = markers;
        PutStream(0x7800 + kind, MDL_STREAM_BLOATED, MakeModel(g, a));
    }
};

// A launch happens at the launch animation's execute moment (its event 1). A model without the
// launch animation plays its first sequence and takes that one's moment; one without the moment
// launches at once. Each lack is logged, and the launch still happens.
TEST_F(AvGadgetLaunches, LaunchesWaitForTheirMomentAndLogWhatTheModelLacks) {
    // Kind 1: the launch with its moment at 0.3 s; 2: the launch without a moment; 3: only an
    // idle with event 1 at 0.2 s; 4: only an idle without.
    Gadget(1, {{kIdle, 0, 100000}, {kLaunch, 0, 100000, 0, 0, 0, 1}}, {{30000, 1}});
    Gadget(2, {{kIdle, 0, 100000}, {kLaunch, 0, 100000}}, {});
    Gadget(3, {{kIdle, 0, 100000, 0, 0, 0, 2}}, {{5000, 7}, {20000, 1}});
    Gadget(4, {{kIdle, 0, 100000}}, {});
    struct Case {
        u32 kind;
        float at;  // seconds to the launch
        bool lacksAnimation, lacksMoment;
    } cases[] = {
        {1, 0.3f, false, false}, {2, 0, false, true}, {3, 0.2f, true, false}, {4, 0, true, true}, {5, 0, true, true},
    };
    u32 agent = 200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        agtest::Create a;
        a.id = agent;
        a.x = 1100;
        a.y = 1000;
        SendCreate(a);
        AvCreateGadget(agent, c.kind);
        ASSERT_NE(nullptr, AvGadgetGetState(agent));
        const u32 triggers = AvTriggerCount();
        TestLogCapture log;
        AvGadgetLaunch(agent);
        EXPECT_EQ(c.lacksAnimation ? 1u : 0u, log.Count("Gadget lacks launch animation"));
        EXPECT_EQ(c.lacksMoment ? 1u : 0u, log.Count("Gadget launch animation lacks execute trigger"));
        EXPECT_EQ(1u, AvGadgetGetState(agent)->launches);
        ASSERT_EQ(triggers + 1, AvTriggerCount()) << "the launch moment waits";
        if (c.at > 0) {
            AvApiUpdate(c.at - 0.05f);
            EXPECT_EQ(triggers + 1, AvTriggerCount()) << "not yet";
        }
        AvApiUpdate(0.1f);
        EXPECT_EQ(triggers, AvTriggerCount()) << "launched";
        AvDestroyGadget(agent++);
    }
}

}  // namespace
