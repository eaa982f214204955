// The cinematic's character commands reach the real character avatars through the calls the
// cinematics client installs at start: a fade over time, its end restoring full opacity, and
// the camera height from the avatar.
#include <gtest/gtest.h>

#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Base/Rtl/Time.h"
#include "CiCli/CiCliTestUtil.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Mdl/MdlInt.h"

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
