// The gadget client: the kind table the server fills, gadget agents with their avatars, long
// texts in pieces, and what a message about something that is no gadget does (nothing).
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvInt.h"
#include "ChCli/ChCliTestHarness.h"
#include "ChCli/GdCli.h"
#include "Support/TestLog.h"

using namespace chtest;

namespace {

class GdCli : public CharFixture {};

}  // namespace

TEST_F(GdCli, KindsGadgetsAndTheirAvatars) {
    StartLocal();  // no session: the messages go straight to their stubs
    StartAgents();
    Char(0x10A, {40, 1234, 0, 90, u"Lever"});
    Char(0x10A, {40, 1235, 0, 80, u""});  // an empty name keeps the earlier one
    Char(0x10A, {3, 7, 0, 100, u"Gate"});
    In([] {
        ASSERT_EQ(41u, GdCliGetKindCount());
        EXPECT_EQ(nullptr, GdCliGetKind(39)->name);
        EXPECT_EQ(0u, GdCliGetKind(39)->model);
        EXPECT_EQ(1235u, GdCliGetKind(40)->model);
        EXPECT_EQ(std::u16string(u"Lever"), Str(GdCliGetKind(40)->name));
    });
    CreateAgent(70, 40, AG_SLOT_GADGET);
    Char(0x10B, {40});  // gadget 70 keeps the flags it was made with
    CreateAgent(71, 40, AG_SLOT_GADGET);
    CreateAgent(72, 3, AG_SLOT_GADGET_NULL);
    In([] {
        ASSERT_NE(nullptr, AvGadgetGetState(70));
        EXPECT_EQ(40u, AvGadgetGetState(70)->kind);
        EXPECT_EQ(nullptr, AvGadgetGetState(71));  // its kind has no avatar now
        EXPECT_EQ(nullptr, AvGadgetGetState(72));
        EXPECT_EQ(std::u16string(u"Lever"), Str(GdCliGetGadgetName(70)));
        EXPECT_EQ(nullptr, GdCliGetGadgetName(72));
    });
    Char(0x116, {70, u"Old lever"});
    Char(0x116, {70, u""});
    Char(0x115, {70, 3});
    Char(0x118, {70, 0x21});
    Char(0x110, {70});
    Char(0x118, {71, 0x20});  // hidden: the state and the disabled bit only
    Char(0x118, {99, 1});     // no such agent: nothing
    In([] {
        EXPECT_EQ(std::u16string(u"Old lever"), Str(GdCliGetGadgetName(70)));
        const AvGadgetState* g = AvGadgetGetState(70);
        EXPECT_EQ(3u, g->team);
        EXPECT_EQ(0x21u, g->flags);
        EXPECT_EQ(1u, g->disabled);
        EXPECT_EQ(1u, g->launches);
        EXPECT_EQ(0x20u, GdCliGetGadgetFlags(70));  // the launch cleared bit 0
        EXPECT_EQ(0x20u, GdCliGetGadgetFlags(71));
    });
    AgentMessage(0x22, {70});
    In([] { EXPECT_EQ(nullptr, AvGadgetGetState(70)); });
}

// A kind whose model id no file can have keeps its name and flags; its gadgets get avatars
// without a model.
TEST_F(GdCli, AKindWhoseModelNamesNoFileMakesGadgetsWithoutOne) {
    StartLocal();
    StartAgents();
    // The avatars ask the gadget client for their kind, as the program has them do.
    AvServices saved = {};
    In([&] {
        saved = *AvGetServices();
        AvServices s = saved;
        s.getGadgetKind = [](u32 kind, u32 out[3]) -> u32 {
            const GdCliKindEntry* k = GdCliGetKind(kind);
            if (!k) return 0;
            out[0] = k->model, out[1] = k->flags, out[2] = k->scale;
            return 1;
        };
        AvSetServices(&s);
    });
    TestLogCapture log;
    Char(0x10A, {40, 0xFF000000, 0, 90, u"Lever"});
    CreateAgent(70, 40, AG_SLOT_GADGET);
    In([] {
        EXPECT_EQ(0u, GdCliGetKind(40)->model);
        EXPECT_EQ(std::u16string(u"Lever"), Str(GdCliGetKind(40)->name));
        ASSERT_NE(nullptr, AvGadgetGetState(70));
        EXPECT_EQ(40u, AvGadgetGetState(70)->kind);
    });
    EXPECT_EQ(1u, log.Count("is no file id"));
    AgentMessage(0x22, {70});
    In([&] { AvSetServices(&saved); });
}

TEST_F(GdCli, LongTextsAndBadMessages) {
    StartGame();
    Sync();
    Watch(GDCLI_NOTICE_LONG_TEXT);
    std::vector<std::u16string> texts;
    std::vector<uintptr_t> words;
    g_noticeHook = [&](u32 code, void* in) {
        // The notice shares its code with the character client's NPC alert, and the game view
        // reads both alike: pointer-sized words, then the text.
        struct N {
            uintptr_t zero, value;
            const wchar* text;
        };
        const N* n = (const N*)in;
        if (code != GDCLI_NOTICE_LONG_TEXT) return;
        texts.push_back(n->text ? Str(n->text) : u"<null>");
        words.push_back(n->zero);
        words.push_back(n->value);
    };
    ServerSend(0x10E, {u"ab"});
    ServerSend(0x10E, {u"cd"});
    ServerSend(0x10F, {7});
    ServerSend(0x10F, {0xFFFFFFFFu});
    EXPECT_EQ((std::vector<std::u16string>{u"abcd", u"<null>"}), texts);
    EXPECT_EQ((std::vector<uintptr_t>{0, 7, 0, 0xFFFFFFFFu}), words);
    TestLogCapture log;
    ServerSend(0x111, {1, 26, 3});        // no animation 26
    ServerSend(0x10A, {100000, 1, 0, 0, u""});  // a kind far beyond the table's limit
    EXPECT_EQ(2u, log.Count("dropped"));
    In([] { EXPECT_EQ(0u, GdCliGetKindCount()); });
}

TEST_F(GdCli, TeamKeysTheMissionClientDoesNotHoldAreDropped) {
    StartLocal();
    StartAgents();
    Char(0x10A, {40, 1234, 0, 90, u"Banner"});
    CreateAgent(70, 40, AG_SLOT_GADGET);
    TestLogCapture log;
    Char(0x117, {70, 0x7465616D});
    In([] {
        ASSERT_NE(nullptr, AvGadgetGetState(70));
        EXPECT_EQ(0u, AvGadgetGetState(70)->team);
        // The prop layer's paint call with such a key leaves the texture alone.
        GdCliPropTextureCallback(0, 0x7465616D, 1);
    });
    EXPECT_EQ(1u, log.Count("a team the mission client does not hold"));
    EXPECT_EQ(1u, log.Count("prop texture of unknown team"));
}

// A gadget named into a team by its key takes that team's value, as the props take it, and
// not the key; a key the mission client does not hold changes nothing.
TEST_F(GdCli, AGadgetTakesTheValueOfTheTeamItsKeyNames) {
    StartLocal();
    StartAgents();
    In([] {
        AvServices s = *AvGetServices();
        s.teamByKey = GdCliTeamByKey;  // as the program hands it to the avatars
        AvSetServices(&s);
    });
    Map(70, 5);
    Deliver(0x19B, Entry(1, 70, MSCLI_INSTANCE_BATTLE, 1, 0, 0));
    Deliver(0x1AF, {3, 9, 0, 1, 4, u"Third"});   // team 9: value 1
    Deliver(0x1AF, {5, 12, 0, 6, 2, u"Fifth"});  // team 12: value 6
    Char(0x10A, {40, 1234, 0, 90, u"Banner"});
    CreateAgent(70, 40, AG_SLOT_GADGET);
    auto team = [this] {
        u32 t = 0;
        In([&] { t = AvGadgetGetState(70)->team; });
        return t;
    };
    ASSERT_EQ(0u, team());
    Char(0x117, {70, 9});
    EXPECT_EQ(1u, team());
    Char(0x117, {70, 12});
    EXPECT_EQ(6u, team());
    TestLogCapture log;
    Char(0x117, {70, 77});
    EXPECT_EQ(6u, team());
    EXPECT_EQ(1u, log.Count("a team the mission client does not hold"));
    In([] {
        AvServices s = *AvGetServices();
        s.teamByKey = nullptr;
        AvSetServices(&s);
    });
}

// Projectiles the server gives a gadget reach its avatar (one it cannot fly is logged there);
// a gadget's hit waits with the placeholder avatar for the shot to land.
TEST_F(GdCli, ProjectilesOfGadgets) {
    StartLocal();
    StartAgents();
    Char(0x10A, {40, 1234, 0, 90, u"Lever"});
    CreateAgent(70, 40, AG_SLOT_GADGET);
    CreateAgent(72, 3, AG_SLOT_GADGET_NULL);
    TestLogCapture log;
    Char(0xA5, {70, agtest::P(10, 20), 0, Bits(1.5f), 7, 9, 0});
    Char(0xA5, {70, agtest::P(10, 20), 0, Bits(-1.0f), 7, 9, 0});  // no flight time
    Char(0xA5, {72, agtest::P(10, 20), 0, Bits(-1.0f), 7, 9, 0});  // no avatar kind: nothing
    static u32 s_triggers;
    In([] { s_triggers = AvTriggerCount(); });
    Char(0xA8, {70, 4, 5});
    Char(0xA8, {72, 6, 7});  // no gadget avatar: nothing
    In([] { EXPECT_EQ(s_triggers + 1, AvTriggerCount()) << "the gadget's landing moment that shows the hit"; });
    EXPECT_EQ(1u, log.Count("projectile of effect 7"));
    EXPECT_TRUE(log.Contains("Gadget 70"));
}
