// The sound page against the sound engine over the DirectSound stand-in: hardware mixing
// offered only with more than 15 hardware 3-D channels, environmental effects only with
// hardware mixing, the speaker text, the volumes and reset, each checked against the engine
// and the preferences; the page drawn once and as high as its rows.
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Host/DSound/HostDSound.h"
#include "Snd/Snd.h"
#include "Ui/UiOptInt.h"
#include "Ui/UiOptPageRows.h"
#include "Ui/UiOptions.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

class UiOptSoundTest : public UiFixture {
protected:
    HFrame page_ = 0;
    bool sound_ = false;

    // The interface with the sound engine on a DirectSound device of `channels` hardware 3-D
    // voices and the speaker set-up `speakers`.
    void Start(u32 channels, u32 speakers, std::function<void()> before = nullptr, bool eax = false) {
        HostDs::Test::Config config;
        if (eax)
            config.propertySets = {HostDs::Guid::Parse("{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}"),
                                   HostDs::Guid::Parse("{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}")};
        config.hardware2d = 32;
        config.hardware3d = channels;
        config.speakerConfig = speakers;
        HostDs::Test::DriverEntry primary{HostDs::Guid::Parse("{11111111-2222-3333-4444-555555555555}"),
                                          "Stand-in Audio", "standin.sys", 0x00050001, 0x00020003, 2048, true,
                                          "Stand-in Inc."};
        config.drivers = {primary};
        config.defaultDevice = primary.guid;
        HostDs::Test::Reset(config);
        // The game's art of the page's check boxes, buttons and headers: the game's controls
        // draw nothing without it.
        ASSERT_EQ(1u, StartUi(true, [] {
                      PutBmp(134699, 128, 32, 0xE0E0E0);
                      PutBmp(134705, 32, 32, 0x20A040);
                      PutBmp(164469, 512, 32, 0x6080A0);
                  }));
        In([&] {
            SndSetOutputDevice(2);
            SndInit(1);
            sound_ = true;
            if (before) before();
            page_ = FrCreate(Root(), 0, 90, DlgOptSoundProc, 0, nullptr);
            FrSetRectAnchored(page_, FrPoint{50, 50}, FrSize{500, 640});
        });
        Frames(3);
    }
    void TearDown() override {
        if (ctx_)
            In([&] {
                if (page_ && FrIsValid(page_)) FrDestroy(page_);
                if (sound_) {
                    SndShutdown();
                    SndSetOutputDevice(0);
                    SndResetOptions();
                    SndSetMasterVolume(1.0f);
                }
            });
        UiFixture::TearDown();
    }
    HFrame C(u32 id) { return FrGetChild(page_, id); }
    bool Enabled(u32 id) {
        u32 v = 0;
        In([&] { v = FrIsEnabled(C(id)); });
        return v != 0;
    }
    bool Checked(u32 id) {
        u32 v = 0;
        In([&] { v = UiOptCheckGet(C(id)); });
        return v != 0;
    }
    void Click(u32 id) {
        In([&] { FrSendMsg(C(id), 70, nullptr, nullptr); });
    }
    u32 Flag(u32 id) {
        u32 v = 0;
        In([&] { v = PrGetFlag(id); });
        return v;
    }
    u32 Number(u32 id) {
        u32 v = 0;
        In([&] { v = PrGetNumber(id); });
        return v;
    }
};

TEST_F(UiOptSoundTest, FifteenChannelsOfferNoHardwareMixing) {
    Start(15, 4, [] { SndSetHardwareMixing(true); });
    EXPECT_FALSE(Enabled(20));
    EXPECT_FALSE(Checked(20));
    EXPECT_FALSE(Enabled(21));
}

TEST_F(UiOptSoundTest, HardwareMixingAndTheEffectsThatNeedIt) {
    Start(16, 6);
    EXPECT_TRUE(Enabled(20));
    EXPECT_FALSE(Checked(20));
    EXPECT_FALSE(Enabled(21));
    Click(20);
    EXPECT_TRUE(Checked(20));
    EXPECT_EQ(1u, Flag(PR_FLAG_SOUND_HARDWARE_3D));
    bool mixing = false;
    In([&] { mixing = SndGetHardwareMixing(); });
    EXPECT_TRUE(mixing);
    EXPECT_FALSE(Enabled(21));  // the stand-in offers no environmental effects
    // Effects left on from before: clearing hardware mixing clears and disables them too.
    In([&] {
        SndSetEnvironmentEffects(true);
        PrSetFlag(PR_FLAG_SOUND_EAX, 1);
        UiOptCheckSet(C(21), 1);
    });
    Click(20);
    EXPECT_FALSE(Checked(20));
    EXPECT_FALSE(Checked(21));
    EXPECT_FALSE(Enabled(21));
    bool effects = true;
    In([&] {
        mixing = SndGetHardwareMixing();
        effects = SndGetEnvironmentEffects();
    });
    EXPECT_FALSE(mixing);
    EXPECT_FALSE(effects);
    EXPECT_EQ(0u, Flag(PR_FLAG_SOUND_HARDWARE_3D));
    EXPECT_EQ(0u, Flag(PR_FLAG_SOUND_EAX));
}

// With a device that has environmental effects, they are offered once hardware mixing is on.
TEST_F(UiOptSoundTest, EffectsAreOfferedWithHardwareMixingOnly) {
    Start(16, 4, nullptr, true);
    EXPECT_FALSE(Enabled(21));
    Click(20);
    EXPECT_TRUE(Enabled(21));
    Click(21);
    EXPECT_EQ(1u, Flag(PR_FLAG_SOUND_EAX));
    bool effects = false;
    In([&] { effects = SndGetEnvironmentEffects(); });
    EXPECT_TRUE(effects);
    Click(20);
    EXPECT_FALSE(Enabled(21));
    EXPECT_FALSE(Checked(21));
    EXPECT_EQ(0u, Flag(PR_FLAG_SOUND_EAX));
}

TEST_F(UiOptSoundTest, SpeakerTextFollowsTheDevice) {
    struct Case {
        u32 speakers, text;
    } cases[] = {{6, 83474}, {3, 83472}, {4, 83471}};
    for (const Case& c : cases) {
        Start(16, c.speakers);
        Array<wchar> text;
        In([&] { CtlTextGetSourceText(C(19), &text); });
        ASSERT_TRUE(text.count);
        EXPECT_EQ("83470{10:" + std::to_string(c.text) + "}", Describe(text.data));
        In([&] {
            FrDestroy(page_);
            page_ = 0;
            SndShutdown();
            sound_ = false;
        });
        StopUi();
    }
}

TEST_F(UiOptSoundTest, VolumesApplyAndResetRestoresTheDefaults) {
    Start(16, 4);
    In([&] {
        // The music slider (child 4, category 3) moved to 35; the master (child 2) to 50.
        UiOptSliderSet(C(4), 35);
        FrNotifyParent(C(4), 7, (void*)(intptr_t)35, nullptr);
        UiOptSliderSet(C(2), 50);
        FrNotifyParent(C(2), 7, (void*)(intptr_t)50, nullptr);
        EXPECT_NEAR(0.35f, SndGetCategoryVolume(3), 0.001f);
        EXPECT_EQ(35u, PrGetNumber(PR_NUMBER_VOL_MUSIC));
        EXPECT_EQ(50u, PrGetNumber(PR_NUMBER_VOL_MASTER));
        // The quality level and the focus box.
        UiOptSliderSet(C(17), 4);
        FrNotifyParent(C(17), 7, (void*)(intptr_t)4, nullptr);
        EXPECT_EQ(4, SndGetQualityLevel());
        EXPECT_EQ(4u, PrGetNumber(PR_NUMBER_SOUND_QUALITY));
        EXPECT_TRUE(UiOptCheckGet(C(13)));  // the start left no sound while unfocused
        FrSendMsg(C(13), 70, nullptr, nullptr);
        EXPECT_TRUE(SndGetBackgroundSound());
        EXPECT_EQ(1u, PrGetFlag(PR_FLAG_SOUND_GLOBAL_FOCUS));
    });
    Click(22);
    EXPECT_EQ(100u, Number(PR_NUMBER_VOL_MASTER));
    for (u32 id : {PR_NUMBER_VOL_BACKGROUND, PR_NUMBER_VOL_DIALOG, PR_NUMBER_VOL_EFFECT, PR_NUMBER_VOL_MUSIC,
                   PR_NUMBER_VOL_UI})
        EXPECT_EQ(80u, Number(id)) << id;
    EXPECT_EQ(2u, Number(PR_NUMBER_SOUND_QUALITY));
    EXPECT_EQ(0u, Flag(PR_FLAG_SOUND_GLOBAL_FOCUS));
    EXPECT_EQ(0u, Flag(PR_FLAG_SOUND_OPTIMIZE_STEREO));
    In([&] {
        EXPECT_EQ(100, UiOptSliderGet(C(2)));
        EXPECT_EQ(80, UiOptSliderGet(C(4)));
        EXPECT_EQ(2, UiOptSliderGet(C(17)));
        EXPECT_TRUE(UiOptCheckGet(C(13)));  // sound stops while unfocused
        // Without the external music library there is no status icon.
        EXPECT_EQ(0u, FrGetChild(C(23), 0));
    });
}

// The page asks for the height its rows take (the options window's scrolling list gives it no
// other) and holds them within it when laid out at that height.
TEST_F(UiOptSoundTest, ThePageAsksForTheHeightOfItsRows) {
    Start(16, 4);
    FrSize wanted{0, 0};
    In([&] {
        FrGetLayoutSize(&wanted, page_, FrSize{500, 0});
        FrSetRectAnchored(page_, FrPoint{50, 50}, FrSize{500, wanted.h});
    });
    Frames(2);
    ASSERT_GT(wanted.h, 0.0f);
    In([&] { ExpectRowsFillThePage(page_, wanted.h, 23); });
}

TEST_F(UiOptSoundTest, ThePageIsDrawn) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    Frames(3);
    std::vector<u32> before = g_pixels;
    StopUi();
    Start(16, 4);
    Frames(3);
    ASSERT_EQ(before.size(), g_pixels.size());
    size_t changed = 0;
    for (size_t i = 0; i < before.size(); i++) changed += (before[i] & 0xFFFFFF) != (g_pixels[i] & 0xFFFFFF);
    EXPECT_GT(changed, 200u);
}

}  // namespace
