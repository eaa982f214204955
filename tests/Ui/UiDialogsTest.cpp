// The reconnect question with its three-second lock, and the network-wait box that shows
// only after three seconds: their children, the answers their owner hears, and what appears
// on the screen.
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/UiReconnect.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

std::vector<u32> g_told;  // notification codes the owner heard

u32 OwnerProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY) {
        u32 code = ((const FrNotifyRecord*)in)->code;
        if (code == 6 || code == 7) g_told.push_back(code);  // the answers
    }
    return FrDefProc(r, in, out);
}

// The dialog's place on the 1024 x 768 screen, and the room its decoration takes around it:
// 3 at the sides, 12 on its title's side and 5 on the other (in the rows as Differences counts
// them, 5 before the dialog's first row and 12 past its last).
const i32 kLeft = 312, kTop = 284, kWidth = 400, kHeight = 200;
const i32 kDecoLeft = kLeft - 3, kDecoTop = kTop - 5, kDecoWidth = kWidth + 6, kDecoHeight = kHeight + 17;

// The decoration's frame, the game buttons' faces (default, locked, plain), their marks and
// the close box: without them in the archive the game's controls draw nothing.
void PutDialogArt() {
    PutBmp(134710, 128, 128, 0x6080A0);
    PutBmp(134702, 32, 32, 0xC08020);
    PutBmp(134703, 32, 32, 0x808080);
    PutBmp(134705, 32, 32, 0x20A040);
    PutBmp(134699, 128, 32, 0xE0E0E0);
    PutBmp(134733, 64, 16, 0xC02020);
}

class UiDialogsTest : public UiFixture {
protected:
    HFrame owner_ = 0, dialog_ = 0;

    void SetUp() override {
        UiFixture::SetUp();
        g_told.clear();
        g_extraForms =
            u"[DlgReconnect]\nDefSize=400,200\nImgIcon=10,10,64,64,LT\nTxtMessage=90,10,300,90,LT\n"
            u"TxtTimer=150,110,100,30,LT\nBtnYes=60,150,120,30,LT\nBtnNo=220,150,120,30,LT\n";
    }
    // The owner over the whole screen (no root frame: nothing else moves on the screen).
    void Owner() {
        ASSERT_EQ(1u, StartUi(false, PutDialogArt));
        In([&] {
            owner_ = FrCreate(0, 0, 0, OwnerProc, 0, nullptr);
            FrSetRectAnchored(owner_, FrPoint{0, 0}, FrSize{1024, 768});
        });
        Frames(1);
    }
    void Reconnect(u32 countdown) {
        In([&] {
            const UiReconnectParam param{countdown, TextFromId(47343)};
            dialog_ = FrCreate(owner_, 32, 9, UiReconnectProc, (uintptr_t)&param, nullptr);
            FrSetRectAnchored(dialog_, FrPoint{(float)kLeft, (float)kTop}, FrSize{(float)kWidth, (float)kHeight});
        });
        Frames(1);
    }
    HFrame Part(u32 id) {
        HFrame f = 0;
        In([&] { f = FrGetChild(dialog_, id); });
        return f;
    }
    std::string TimerText() {
        std::string out;
        In([&] {
            Array<wchar> text;
            CtlTextGetSourceText(FrGetChild(dialog_, 2), &text);
            out = Describe(text.data);
        });
        return out;
    }
    bool YesEnabled() {
        u32 on = 0;
        In([&] { on = FrIsEnabled(FrGetChild(dialog_, 3)); });
        return on != 0;
    }
    void Press(u32 button) {
        In([&] { FrNotifyParent(FrGetChild(dialog_, button), FR_NOTIFY_FIRST_CONTROL, nullptr, nullptr); });
    }
    // Pixels that differ between two pictures, inside and outside a screen rectangle (y down).
    void Differences(const std::vector<u32>& a, const std::vector<u32>& b, i32 x0, i32 y0, i32 w, i32 h, u32* inside,
                     u32* outside) {
        *inside = *outside = 0;
        ASSERT_EQ((size_t)1024 * 768, a.size());
        ASSERT_EQ(a.size(), b.size());
        for (i32 y = 0; y < 768; y++)
            for (i32 x = 0; x < 1024; x++) {
                size_t i = (size_t)(767 - y) * 1024 + x;  // bottom row first
                if (((a[i] ^ b[i]) & 0xFFFFFF) == 0) continue;
                bool in = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
                ++*(in ? inside : outside);
            }
    }
};

// With a countdown: the timer shows 00:03, then 02 and 01 as whole seconds pass (not on a
// fraction), Yes is locked until three seconds have passed, and then the timer is gone. The
// dialog is drawn in its place and nowhere else. No answers during the lock; Yes after it.
TEST_F(UiDialogsTest, ReconnectLocksYesForThreeSeconds) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Owner();
    std::vector<u32> empty = g_pixels;
    Reconnect(1);
    ASSERT_NE(0u, Part(2));
    EXPECT_EQ("1130{7:'00',8:'03'}", TimerText());
    EXPECT_FALSE(YesEnabled());
    In([&] {
        Array<wchar> shown;
        CtlTextMlGetSourceText(CtlViewGetContent(FrGetChild(dialog_, 1)), &shown);
        EXPECT_EQ("47343", Describe(shown.data));
        EXPECT_TRUE(FrIsEnabled(FrGetChild(dialog_, 4)));
    });
    Frames(1);
    std::vector<u32> three = g_pixels;
    u32 inside = 0, outside = 0;
    Differences(empty, three, kDecoLeft, kDecoTop, kDecoWidth, kDecoHeight, &inside, &outside);
    EXPECT_GT(inside, 1000u) << "the dialog is drawn";
    EXPECT_EQ(0u, outside);

    Frames(1, 500);
    EXPECT_EQ("1130{7:'00',8:'03'}", TimerText()) << "a fraction of a second";
    Frames(1, 500);
    EXPECT_EQ("1130{7:'00',8:'02'}", TimerText());
    // No is answered during the lock; the dialog stays until its owner closes it.
    Press(4);
    EXPECT_EQ(std::vector<u32>{7}, g_told);
    Frames(1, 1000);
    EXPECT_EQ("1130{7:'00',8:'01'}", TimerText());
    EXPECT_FALSE(YesEnabled());
    Frames(1, 850);
    EXPECT_FALSE(YesEnabled()) << "2.9 s";
    Frames(1, 250);
    EXPECT_TRUE(YesEnabled());
    EXPECT_EQ(0u, Part(2));
    Frames(3, 1000);  // ticks after the lock change nothing
    EXPECT_EQ(0u, Part(2));
    EXPECT_TRUE(YesEnabled());
    Press(3);
    EXPECT_EQ((std::vector<u32>{7, 6}), g_told);
}

// Without a countdown there is no timer and Yes answers at once.
TEST_F(UiDialogsTest, ReconnectWithoutCountdownIsOpenAtOnce) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Owner();
    Reconnect(0);
    EXPECT_EQ(0u, Part(2));
    EXPECT_TRUE(YesEnabled());
    Press(3);
    EXPECT_EQ(std::vector<u32>{6}, g_told);
}

// The wait box is not seen for three seconds; then it shows with the waiting text. Its
// button tells the owner 7 and leaves the box open. A box closed within the three seconds
// never showed.
TEST_F(UiDialogsTest, NetworkWaitShowsAfterThreeSeconds) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    Owner();
    std::vector<u32> empty = g_pixels;
    HFrame wait = 0;
    In([&] { wait = FrCreate(owner_, 0, 13, DlgNetCancelProc, 0, nullptr); });
    Frames(1, 2900);
    In([&] {
        EXPECT_FALSE(FrIsShown(wait));
        Array<wchar> shown;
        CtlTextMlGetSourceText(CtlViewGetContent(FrGetChild(wait, 1)), &shown);
        EXPECT_EQ("342", Describe(shown.data));
    });
    EXPECT_EQ(empty, g_pixels);
    Frames(1, 200);
    Frames(1);
    In([&] { EXPECT_TRUE(FrIsShown(wait)); });
    u32 changed = 0;
    for (size_t i = 0; i < g_pixels.size(); i++) changed += ((g_pixels[i] ^ empty[i]) & 0xFFFFFF) != 0;
    EXPECT_GT(changed, 1000u);
    In([&] { FrNotifyParent(FrGetChild(wait, 2), FR_NOTIFY_FIRST_CONTROL, nullptr, nullptr); });
    EXPECT_EQ(std::vector<u32>{7}, g_told);
    In([&] {
        EXPECT_TRUE(FrIsShown(wait));
        FrDestroy(wait);
    });

    // Closed by its owner within the three seconds: never drawn, the focus untouched. (The
    // screen is not cleared without the root frame: the first box's pixels stay.)
    Frames(1);
    std::vector<u32> before = g_pixels;
    HFrame focus = 0;
    In([&] {
        focus = FrGetFocus();
        wait = FrCreate(owner_, 0, 13, DlgNetCancelProc, 0, nullptr);
    });
    Frames(1, 1000);
    In([&] {
        EXPECT_FALSE(FrIsShown(wait));
        FrDestroy(wait);
    });
    Frames(1, 3000);
    Frames(1);
    EXPECT_EQ(before, g_pixels);
    In([&] { EXPECT_EQ(focus, FrGetFocus()); });
}

}  // namespace
