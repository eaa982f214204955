// Models a character wears or shows for a moment: links that stay until their particles have
// played out, effect models that wait for their files, the glow, and the costume overlays of
// every kind and variant with the composite slots they empty.
#include <unistd.h>

#include <utility>
#include <vector>

#include "Av/AvNpcFixture.h"
#include "Av/Cps.h"
#include "Support/TestLog.h"

namespace {

const u32 kRightHand = kAvRightHand, kLeftHand = kAvLeftHand, kBothHands = 0x1D0CF4FE;
const u32 kCloudFile = 0x7700;  // a cloud of particles living 1 s
const u32 kPlainFile = 0x7701;  // nothing that plays on
// Effect models: one for the right hand, one for both hands, one without an attach point.
const u32 kHandEffect = 0x7702, kBothEffect = 0x7703, kLooseEffect = 0x7704;

// While it lives, the archive streams of one file id are not ready: the file is still on its
// way from the file server. Arrive() lets them be ready, once the archive has really read them.
class HeldStream {
public:
    explicit HeldStream(u32 id) {
        saved_ = FileGetPlatform();
        held_ = *saved_;
        Real() = saved_->streamIsReady;
        Id() = id;
        Asked() = {};
        held_.streamIsReady = [](ExeFileSystem* fs, u32 file, u32 stream) -> u32 {
            if (file != Id()) return Real()(fs, file, stream);
            Asked() = {fs, stream};
            return 0;
        };
        FileSetPlatform(&held_);
    }
    ~HeldStream() { Arrive(); }
    void Arrive() {
        if (!saved_) return;
        const auto asked = Asked();
        for (int i = 0; i < 5000 && asked.first && !Real()(asked.first, Id(), asked.second); i++) usleep(1000);
        FileSetPlatform(saved_);
        saved_ = nullptr;
    }

private:
    static u32& Id() {
        static u32 id;
        return id;
    }
    static std::pair<ExeFileSystem*, u32>& Asked() {
        static std::pair<ExeFileSystem*, u32> asked;
        return asked;
    }
    static u32 (*&Real())(ExeFileSystem*, u32, u32) {
        static u32 (*f)(ExeFileSystem*, u32, u32) = nullptr;
        return f;
    }
    const FilePlatform* saved_;
    FilePlatform held_;
};

class AvCharLinks : public AvNpcs {
protected:
    void SetUp() override {
        AvNpcs::SetUp();
        PutStream(kCloudFile, MDL_STREAM_BLOATED, AvNpcModel(0, 1));
        PutStream(kPlainFile, MDL_STREAM_BLOATED, AvNpcModel());
        PutStream(kHandEffect, MDL_STREAM_BLOATED, AvNpcModel(kRightHand));
        PutStream(kBothEffect, MDL_STREAM_BLOATED, AvNpcModel(kBothHands));
        PutStream(kLooseEffect, MDL_STREAM_BLOATED, AvNpcModel());
    }
};

// A link whose particles still play stays on the character, marked as removing, until timed
// event 21 after their remaining life; removing it again meanwhile schedules nothing more, and
// a new link of the same kind and key may join it. A link with nothing left to play goes at
// once.
TEST_F(AvCharLinks, RemovedLinksWaitForTheirParticles) {
    AvChar* av = Npc(50);
    ASSERT_NE(nullptr, av);
    Ready(kCloudFile);
    Ready(kPlainFile);
    AvCharAddLink(av, 0, 0, kCloudFile, 0, 0);
    ASSERT_EQ(1u, av->links.size());
    EXPECT_EQ(1u, Children(av->model, kRightHand)) << "attached at the right hand";
    for (int i = 0; i < 4; i++) Frame(0.05f);  // the figure's draw lets the cloud emit

    const u32 triggers = AvTriggerCount();
    AvCharRemoveLink(av, 0, 0);
    ASSERT_EQ(1u, av->links.size()) << "kept while its particles play";
    EXPECT_EQ(1u, av->links[0]->removing);
    EXPECT_EQ(triggers + 1, AvTriggerCount());
    AvCharRemoveLink(av, 0, 0);
    EXPECT_EQ(triggers + 1, AvTriggerCount()) << "a second removal schedules nothing";
    EXPECT_EQ(1u, av->links.size());

    // Bit 0 of the options skips a standing link, not one on its way out.
    AvCharAddLink(av, 0, 0, kPlainFile, 0, 1);
    ASSERT_EQ(2u, av->links.size());
    AvCharAddLink(av, 0, 0, kPlainFile, 0, 1);
    EXPECT_EQ(2u, av->links.size());

    Frame(0.5f);
    EXPECT_EQ(2u, av->links.size()) << "the particles still play";
    EXPECT_EQ(2u, Children(av->model, kRightHand)) << "both hang at the hand";
    Frame(0.6f);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0, kPlainFile}}), Links(av)) << "event 21 took the removing one";
    EXPECT_EQ(triggers, AvTriggerCount());
    EXPECT_EQ(1u, Children(av->model, kRightHand));

    // Nothing left to play: the link goes at once.
    AvCharRemoveLink(av, 0, 0);
    EXPECT_TRUE(av->links.empty());
    EXPECT_EQ(triggers, AvTriggerCount());
    EXPECT_EQ(0u, Children(av->model, kRightHand));
}

// A link on its way out when the character takes another form leaves the figure it hangs on
// at its event 21, so the figure comes back without it when the form ends.
TEST_F(AvCharLinks, ALinkOnItsWayOutLeavesTheFigureThroughAMorph) {
    AvChar* av = Npc(52);
    ASSERT_NE(nullptr, av);
    Ready(kCloudFile);
    AvCharAddLink(av, 0, 0, kCloudFile, 0, 0);
    ASSERT_EQ(1u, Children(av->baseModel, kRightHand));
    for (int i = 0; i < 4; i++) Frame(0.05f);
    AvSetCharMorph(52, 0x20000002);  // the links are asked to go; the particles play on
    ASSERT_NE(nullptr, av->morphModel);
    ASSERT_EQ(1u, av->links.size());
    EXPECT_EQ(1u, av->links[0]->removing);
    for (int i = 0; i < 15; i++) Frame(0.1f);
    EXPECT_TRUE(av->links.empty()) << "event 21 came";
    EXPECT_EQ(0u, Children(av->baseModel, kRightHand)) << "and took the model off the figure it hung on";
    AvClearCharMorph(52);
    EXPECT_EQ(ModelFromHandle(av->baseModel, "test", 0), ModelFromHandle(av->model, "test", 0));
    EXPECT_EQ(0u, Children(av->model, kRightHand));
}

// An effect model whose file is still on its way waits, and is shown on the first frame after
// the file arrives: at its hand, at both hands, or as a ghost following the character when it
// names no attach point. A character that goes first takes its waiting effects with it.
TEST_F(AvCharLinks, EffectsWaitingForTheirFilesShowOnTheFrameTheyArrive) {
    AvChar* av = Npc(51);
    ASSERT_NE(nullptr, av);
    struct Case {
        u32 file;
        u32 right, left, ghosts;
    } cases[] = {
        {kHandEffect, 1, 0, 0},
        {kBothEffect, 1, 1, 0},
        {kLooseEffect, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const u32 ghosts = Ghosts();
        const u32 right = Children(av->model, kRightHand), left = Children(av->model, kLeftHand);
        HeldStream held(c.file);
        AvCharAttachEffectById(av, c.file, 0);
        EXPECT_EQ(1u, AvCharPendingAttachmentCount());
        for (int i = 0; i < 5; i++) Frame(0.02f);
        EXPECT_EQ(1u, AvCharPendingAttachmentCount()) << "still waiting";
        EXPECT_EQ(ghosts, Ghosts());
        EXPECT_EQ(right, Children(av->model, kRightHand));
        EXPECT_EQ(left, Children(av->model, kLeftHand));

        held.Arrive();
        Frame(0.02f);
        EXPECT_EQ(0u, AvCharPendingAttachmentCount());
        EXPECT_EQ(right + c.right, Children(av->model, kRightHand));
        EXPECT_EQ(left + c.left, Children(av->model, kLeftHand));
        EXPECT_EQ(ghosts + c.ghosts, Ghosts());
    }
    // A file ready at once shows at once; id 0 is nothing.
    AvCharAttachEffectById(av, kLooseEffect, 0);
    AvCharAttachEffectById(av, 0, 0);
    EXPECT_EQ(0u, AvCharPendingAttachmentCount());

    const u32 kLate = 0x7705;
    PutStream(kLate, MDL_STREAM_BLOATED, AvNpcModel());
    {
        HeldStream held(kLate);
        AvCharAttachEffectById(av, kLate, 0);
        EXPECT_EQ(1u, AvCharPendingAttachmentCount());
        AvDestroyCharacter(51);
        EXPECT_EQ(0u, AvCharPendingAttachmentCount());
    }
    Frame(0.02f);
}

// A glow switches the tint effect on and sets the glow row's colour, full alpha, which the
// colours then keep; a glow past the table is logged and changes nothing, so a team colour
// still tints the character afterwards.
TEST_F(AvCharLinks, GlowsTintWithTheirRowsColour) {
    for (u32 glow : {0u, 4u, 10u}) {
        SCOPED_TRACE(glow);
        AvChar* av = Npc(70 + glow);
        ASSERT_NE(nullptr, av);
        Frame(0.02f);
        AvSetCharGlow(av->agent, glow);
        EXPECT_EQ(AV_CHAR_TINT | AV_CHAR_GLOW, av->charFlags & (AV_CHAR_TINT | AV_CHAR_GLOW));
        const ModelInstance* m = ModelFromHandle(av->model, "test", 0);
        EXPECT_EQ(10u, m->effectIds[0]);
        const ConstGlowRec* row = ConstGlowGet(glow);
        for (u32 i = 0; i < 3; i++) EXPECT_FLOAT_EQ(row->rgb[i] / 255.0f, m->materialParams[0][i]) << i;
        EXPECT_FLOAT_EQ(1.0f, m->materialParams[0][3]);
        // Colours switched off and on again keep the glow.
        AvSetCharShowColors(av->agent, 0);
        AvSetCharShowColors(av->agent, 1);
        EXPECT_EQ(10u, m->effectIds[0]);
        EXPECT_FLOAT_EQ(1.0f, m->materialParams[0][3]);
    }

    AvChar* av = Npc(90);
    ASSERT_NE(nullptr, av);
    Frame(0.02f);
    TestLogCapture log;
    AvSetCharGlow(90, 11);
    EXPECT_EQ(1u, log.Count("glow 11 out of range"));
    EXPECT_EQ(0u, av->charFlags & (AV_CHAR_TINT | AV_CHAR_GLOW));
    AvSetCharTeamColor(90, 2);
    const ModelInstance* m = ModelFromHandle(av->model, "test", 0);
    EXPECT_EQ(10u, m->effectIds[0]) << "the team colour tints";
    AvSetCharTeamColor(90, 0);
    EXPECT_EQ(0u, m->effectIds[0]) << "and goes with it";
}

// Every costume kind and variant: the overlay links it puts on in place of the weapons, the
// composite slots those links empty, and the stance.
TEST_F(AvCharLinks, CostumesOfEveryKindAndVariant) {
    struct Case {
        const char* what;
        u32 mainType, offType;  // 46: no item
        u32 kind, variant;
        std::vector<std::pair<u32, u32>> links;
        u32 stance;
        bool slot0, slot1;  // the items stay in their composite slots
    };
    const Case cases[] = {
        {"kind 1", 2, 46, 1, 0, {{9, 369360}}, 11, false, true},
        {"kind 1, variant 1", 2, 46, 1, 1, {{9, 369360}, {8, 175885}}, 11, false, false},
        {"kind 2 with a shield", 2, 24, 2, 0, {{9, 369359}, {10, 369356}}, 1, false, false},
        {"kind 2, variant 1", 2, 24, 2, 1, {{9, 369359}, {8, 175885}}, 1, false, false},
        {"kind 3 with a sword", 2, 46, 3, 0, {{9, 14392}}, 1, false, true},
        {"kind 3 with an axe", 27, 46, 3, 0, {{9, 14392}}, 1, false, true},
        {"kind 3 with a staff", 15, 46, 3, 0, {}, 3, true, true},
        {"kind 3, variant 2 with a sword", 2, 46, 3, 2, {{9, 14392}, {8, 230701}}, 9, false, false},
        {"kind 4", 5, 46, 4, 0, {{9, 14392}, {8, 158394}}, 9, false, false},
        {"kind 5", 27, 46, 5, 0, {{9, 14392}}, 2, false, true},
        {"kind 5 without items", 46, 46, 5, 0, {{9, 14392}}, 2, false, true},
        {"kind 5, variant 2 with a sword", 2, 46, 5, 2, {{9, 14392}, {8, 230701}}, 9, false, false},
        {"kind 5, variant 2 with an axe", 27, 46, 5, 2, {{9, 14392}}, 2, false, true},
        {"kind 6", 2, 24, 6, 0, {}, 1, true, true},
        {"kind 6, variant 1", 2, 24, 6, 1, {{8, 175885}}, 1, true, false},
        {"kind 1 without items", 46, 46, 1, 0, {}, 0, true, true},
        {"kind 1 with a type-6 weapon", 6, 46, 1, 0, {}, 6, true, true},
    };
    u32 agent = 100;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AvChar* av = Npc(agent++);
        ASSERT_NE(nullptr, av);
        const u32 mainItem = c.mainType == 46 ? 0 : 1000 + c.mainType, offItem = c.offType == 46 ? 0 : 1000 + c.offType;
        AvCharEquip(av, 0, mainItem);
        AvCharEquip(av, 1, offItem);
        AvSetCharStatus(av->agent, c.kind << 16 | c.variant << 24);
        Frame(0.02f);
        EXPECT_EQ(c.kind << 16 | c.variant << 24, av->shown.status);
        EXPECT_EQ(c.links, Links(av));
        EXPECT_EQ(c.stance, av->stance);
        EXPECT_EQ(c.slot0 ? mainItem : 0, CpsGetSlotItem(av->baseComposite, 0));
        EXPECT_EQ(c.slot1 ? offItem : 0, CpsGetSlotItem(av->baseComposite, 1));

        // Without the costume the weapons come back.
        AvSetCharStatus(av->agent, 0);
        Frame(0.02f);
        EXPECT_TRUE(av->links.empty());
        EXPECT_EQ(mainItem, CpsGetSlotItem(av->baseComposite, 0));
        EXPECT_EQ(offItem, CpsGetSlotItem(av->baseComposite, 1));
        AvDestroyCharacter(av->agent);
    }
}

}  // namespace

namespace {

// A death takes every overlay off with the other links, and nothing is put on a dead
// character; revived, it wears again what its status says: its costume or its weapon overlay.
// A non-player character has dropped its weapons; a kind-5 costume needs none.
TEST_F(AvCharLinks, DeathAndRevivalPutTheOverlaysBackOn) {
    struct Case {
        const char* what;
        bool player;
        u32 mainType;
        u32 status;
        std::vector<std::pair<u32, u32>> links;
    } cases[] = {
        {"a player's costume", true, 2, 1u << 16, {{9, 369360}}},
        {"a player's weapon overlay", true, 5, AV_CHAR_STATUS_WEAPON_OVERLAY, {{8, 153624}}},
        {"a non-player character's costume of kind 5", false, 2, 5u << 16, {{9, 14392}}},
    };
    u32 agent = 300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AvChar* av = nullptr;
        if (c.player) {
            agtest::Create a;
            a.id = agent;
            a.type = 0x30000007;
            a.x = 1100;
            a.y = 1000;
            SendCreate(a);
            AvCreatePlayer(agent, 0x30000007, 7);
            av = AvGetCharacter(agent);
        } else {
            av = Npc(agent);
        }
        ASSERT_NE(nullptr, av);
        AvCharEquip(av, 0, 1000 + c.mainType);
        AvSetCharStatus(agent, c.status);
        Frame(0.02f);
        ASSERT_EQ(c.links, Links(av));

        AvSetCharStatus(agent, c.status | AV_CHAR_STATUS_DEAD);
        Frame(0.02f);
        EXPECT_TRUE(av->links.empty()) << "dead";
        for (int i = 0; i < 20; i++) Frame(0.1f);
        AvSetCharStatus(agent, c.status);
        Frame(0.02f);
        EXPECT_EQ(0u, av->charFlags & (AV_CHAR_DEAD | AV_CHAR_DYING));
        EXPECT_EQ(c.links, Links(av)) << "revived";
        AvDestroyCharacter(agent++);
    }
}

}  // namespace
