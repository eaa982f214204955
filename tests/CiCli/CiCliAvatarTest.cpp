// The cinematic's character commands reach the real character avatars through the calls the
// cinematics client installs at start: a fade over time, its end restoring full opacity, the
// camera height from the avatar, and overlay sequences on the character's model.
#include <gtest/gtest.h>
#include <unistd.h>

#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Base/Rtl/Time.h"
#include "CiCli/CiCliTestUtil.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"

namespace {

u32 TypeWords(u32, u32 out[8]) {
    for (u32 i = 0; i < 8; i++) out[i] = 0;
    out[7] = 10;  // level
    return 1;
}

class CiCliAvatars : public agtest::Fixture {
protected:
    void SetUp() override {
        agtest::Fixture::SetUp();
        // The avatars' models read the engine clock of this thread's context.
        TimeEngineSet(1000, TimeSeconds2001ToFileTime(0));
        AvCharServices c = {};
        c.getCharTypeWords = TypeWords;
        AvCharSetServices(&c);
        AvApiInit();
        CiCliSetCharServices(nullptr);  // the avatar layer's calls
        agtest::Create a;
        a.id = 77;
        a.type = 0x20000005;
        a.x = 1000;
        a.y = 1200;
        SendCreate(a);
        AvCreateNpc(77, 0x20000005);
        ASSERT_NE(nullptr, AvGetCharacter(77));
    }
    void TearDown() override {
        AvApiShutdown();
        AvCharSetServices(nullptr);
        ModelPreloadClear();
        ModelFileCacheFlush();
        agtest::Fixture::TearDown();
    }
};

}  // namespace

TEST_F(CiCliAvatars, AFadeCommandFadesTheCharacterAndTheEndShowsItAgain) {
    citest::Script b;
    b.Head(37, 0, 0).U32(4).U8(25).U16(400);  // token 4 to 25% over 400 ms
    b.Head(27, 0, 0).U32(4);                  // the camera height from token 4's avatar
    b.Head(37, 0, 0).U32(9).U8(0).U16(0);     // token 9 is bound to no one
    CiCliScript* s = b.Create();
    ASSERT_NE(nullptr, s);
    CiCliScriptAddCharacter(s, 4, 77, u"Aldric");
    CiCliScriptFireTrigger(s, 0);
    CiCliScriptAdvance(s, 0.01f);
    AvChar* av = AvGetCharacter(77);
    EXPECT_FLOAT_EQ(1.0f, av->alpha) << "a fade over time starts from where it is";
    AvApiUpdate(0.2f);
    EXPECT_NEAR(0.625f, av->alpha, 1e-4);
    EXPECT_EQ(159u, av->desiredOpacity);
    AvApiUpdate(0.3f);
    EXPECT_FLOAT_EQ(0.25f, av->alpha) << "stops at the target";
    EXPECT_EQ(63u, av->desiredOpacity);
    EXPECT_FLOAT_EQ(AvGetHeight(77) - 80.0f, s->heightOffset);
    CiCliScriptDestroy(s);
    EXPECT_FLOAT_EQ(1.0f, av->alpha) << "shown in full again at once";
    EXPECT_EQ(255u, av->desiredOpacity);
}

TEST_F(CiCliAvatars, AnOpacityAboveFullFromTheServerShowsTheCharacterInFull) {
    AvFadeChar(77, 0.5f, 0);
    citest::Script b;
    b.Head(37, 0, 0).U32(4).U8(200).U16(0);  // 200% at once
    CiCliScript* s = b.Create();
    ASSERT_NE(nullptr, s);
    CiCliScriptAddCharacter(s, 4, 77, u"Aldric");
    CiCliScriptFireTrigger(s, 0);
    CiCliScriptAdvance(s, 0.01f);
    AvChar* av = AvGetCharacter(77);
    EXPECT_FLOAT_EQ(1.0f, av->alpha);
    EXPECT_EQ(255u, av->desiredOpacity);
    CiCliScriptDestroy(s);
}

// Commands 55 to 58 drive an overlay sequence of the character's model: 55 holds it still at
// its start, 57 moves it to a fraction of its length, 56 stops it, 58 plays it once to its
// end. The sequence's deformer set names bones 2 and 3, which follow it.
TEST_F(CiCliAvatars, OverlaySequenceCommandsDriveTheCharactersModel) {
    const u32 kFile = 0x7430, kTalk = 2;
    TestGeom g;
    g.geosets.push_back(TestGeoset());
    TestAnim a;
    a.seqs = {{1, 0, 100000}, {kTalk, 0, 100000}};
    a.bones.resize(3);
    a.boneRefs = {{0, kTalk, 0, 2, 3, 2}};
    PutStream(kFile, MDL_STREAM_BLOATED, MakeModel(g, a));
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kFile, name);
    MdlTestAwaitPreload(name);
    const f32 at[3] = {1000, 1200, 0};
    HModel model = ModelCreate(name, at, 0, nullptr);
    ASSERT_NE(nullptr, model);
    AvChar* av = AvGetCharacter(77);
    AvAgentSetModel(av, model);
    HandleClose(model);
    ModelInstance* m = ModelFromHandle(av->model, "test", 0);

    citest::Script b;
    b.Head(55, 0, 0).U32(4).U32(kTalk);
    b.Head(57, 0, 100).U32(4).U32(kTalk).U8(25);
    b.Head(57, 0, 200).U32(4).U32(kTalk).U8(250);  // past the end: at the end
    b.Head(56, 0, 300).U32(4).U32(kTalk);
    b.Head(58, 0, 400).U32(4).U32(kTalk);
    b.Head(55, 0, 500).U32(9).U32(kTalk);  // token 9 is bound to no one
    CiCliScript* s = b.Create();
    ASSERT_NE(nullptr, s);
    CiCliScriptAddCharacter(s, 4, 77, u"Aldric");
    CiCliScriptFireTrigger(s, 0);
    struct Step {
        const char* what;
        size_t plays;
        u32 flags;
        i32 time;
    } steps[] = {
        {"held at its start", 2, MDL_PLAY_ONCE | MDL_PLAY_FROZEN, 0},
        {"a quarter in", 2, MDL_PLAY_ONCE | MDL_PLAY_FROZEN, 25000},
        {"at its end", 2, MDL_PLAY_ONCE | MDL_PLAY_FROZEN, 100000},
        {"stopped", 0, 0, 0},
        {"playing once", 2, MDL_PLAY_ONCE, 0},
    };
    float step = 0.05f;  // halfway between the commands
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        CiCliScriptAdvance(s, step);
        step = 0.1f;
        ASSERT_EQ(st.plays, m->deformerPlays.size());
        for (const ModelDeformerPlay& d : m->deformerPlays) {
            EXPECT_EQ(st.flags, d.flags);
            EXPECT_EQ(st.time, d.time);
            EXPECT_EQ(1.0f, d.weight);
        }
        if (st.plays) {
            EXPECT_EQ(1u, m->deformerPlays[0].bone);
            EXPECT_EQ(2u, m->deformerPlays[1].bone);
        }
    }
    // Played once, it runs with the frames and ends by itself.
    ModelAdvancePlays(m, 40000);
    ASSERT_EQ(2u, m->deformerPlays.size());
    EXPECT_EQ(40000, m->deformerPlays[0].time);
    CiCliScriptAdvance(s, 0.1f);  // the unbound token's command reaches no one
    ModelAdvancePlays(m, 70000);
    ASSERT_EQ(2u, m->deformerPlays.size());
    EXPECT_EQ(100000, m->deformerPlays[0].time);
    ModelAdvancePlays(m, 1000);
    EXPECT_TRUE(m->deformerPlays.empty());
    CiCliScriptDestroy(s);
}
