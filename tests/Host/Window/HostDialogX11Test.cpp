// Dialogs and other shown windows on an X11 display: their pictures reach the screen, and a
// click of the display's mouse reaches their buttons.
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Host/Window/HostDialog.h"
#include "Host/Window/HostWindowX11.h"
#include "Host/Window/HostX11TestUtil.h"

namespace {

// Shows dialogs and a plain window on a real X server and checks them through a display connection
// of the test's own. The DISABLED_ tests hold those checks, and the plain test after each one
// starts it by name on a server. HostDialogRun returns only with an answer, so it gets its own
// thread while the test thread finds the window, compares pixels and sends mouse events. The
// answer travels from QuestionProc through HostDialogEnd to HostDialogRun's result.
const u32 kYes = 7, kNo = 8;
const HostDialogItem kItems[] = {
    {100, HOST_CONTROL_STATIC, 8, 8, 140, 20, WS_CHILD | WS_VISIBLE},
    {kYes, HOST_CONTROL_BUTTON, 20, 40, 50, 14, WS_CHILD | WS_VISIBLE | BS_DEFPUSHBUTTON},
    {kNo, HOST_CONTROL_BUTTON, 80, 40, 50, 14, WS_CHILD | WS_VISIBLE},
};
// The 3 before kItems is its number of entries and must change with the array.
const HostDialogTemplate kTemplate = {
    0, WS_POPUP | WS_VISIBLE | WS_CAPTION | DS_CENTER, 0, 0, 160, 64, "Question", 8, "MS Sans Serif", 3, kItems};

// The items carry no texts, so they are set at WM_INITDIALOG. WM_COMMAND has the item's id in the
// low 16 bits of wParam, hence the mask, and that id becomes the dialog's answer.
intptr_t QuestionProc(HostWindow* dialog, u32 message, uintptr_t wParam, intptr_t) {
    if (message == WM_INITDIALOG) {
        HostDialogSetItemText(dialog, 100, "Keep going?");
        HostDialogSetItemText(dialog, kYes, "&Yes");
        HostDialogSetItemText(dialog, kNo, "&No");
        return 1;
    }
    if (message == WM_COMMAND && ((wParam & 0xFFFF) == kYes || (wParam & 0xFFFF) == kNo)) {
        HostDialogEnd(dialog, (intptr_t)(wParam & 0xFFFF));
        return 1;
    }
    return 0;
}

// Waits until the window's picture is on the screen whole.
bool PictureOnScreen(Display* d, HostWindow* w, Window id) {
    return HostTestWaitFor(
        [&] {
            u32 width = 0, height = 0;
            // Room for a full 1024x768 screen at three bytes a pixel. The picture is copied afresh
            // on each poll, so a repaint in between is compared with its newest state.
            std::vector<u8> picture(1024 * 768 * 3);
            if (!HostWindowCopyPicture(w, picture.data(), (u32)picture.size(), &width, &height) || !width) return false;
            return HostTestIsViewable(d, id) && HostTestScreenDiffers(d, id, picture.data(), width, height) == 0;
        },
        10000);
}

}  // namespace

TEST(HostDialogX11Child, DISABLED_ShowsAndAnswersTheDisplaysClick) {
    ASSERT_TRUE(HostWindowHasDisplay());
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    for (u32 want : {kYes, kNo}) {
        // Neither button's id, so an answer that was never set cannot pass for one.
        std::atomic<intptr_t> answer{-2};
        std::thread run([&] { answer = HostDialogRun(&kTemplate, nullptr, QuestionProc, 0); });
        HostWindow* w = nullptr;
        Window id = 0;
        // The condition also fills w and id, and holds only once the dialog has both a window and
        // an X11 id.
        ASSERT_TRUE(HostTestWaitFor([&] { return (w = HostDialogFind()) && (id = HostWindowX11Id(w)); }, 10000));
        // The dialog's thread names its window after making it: on a loaded machine the
        // name reaches the server a little later.
        EXPECT_TRUE(HostTestWaitFor([&] { return HostTestFindWindow(d, DefaultRootWindow(d), "Question") == id; }, 10000));
        EXPECT_TRUE(PictureOnScreen(d, w, id));
        // A press on one button and the release on another is no click.
        HostRect yes, no, r;
        ASSERT_TRUE(HostDialogGetItemRect(w, kYes, &yes));
        // Here "no" holds the wanted button, which in the first round is Yes.
        ASSERT_TRUE(HostDialogGetItemRect(w, want, &no));
        HostWindowGetRect(w, &r);
        XEvent press{};
        // Item rectangles share the window's coordinate space, while the event needs a position
        // within the window, so the window's origin is subtracted: a button at 220 in a window at
        // 200 gives 20, plus 2 to land inside it.
        press.xbutton = {
            ButtonPress, 0, True, d,       id,  DefaultRootWindow(d), 0, 0, yes.left - r.left + 2, yes.top - r.top + 2,
            0,           0, 0,    Button1, True};
        XSendEvent(d, id, False, ButtonPressMask, &press);
        XEvent release = press;
        release.xbutton.type = ButtonRelease;
        // The window's corner, off the pressed button. Were the press alone to count, the dialog
        // would answer Yes and the round that wants No would fail.
        release.xbutton.x = 1, release.xbutton.y = 1;
        // X reports the buttons as they were just before the event, so a release still shows
        // button 1 held.
        release.xbutton.state = Button1Mask;
        XSendEvent(d, id, False, ButtonReleaseMask, &release);
        XFlush(d);
        HostTestClick(d, id, (no.left + no.right) / 2 - r.left, (no.top + no.bottom) / 2 - r.top);
        // Waits for HostDialogRun to return; a click that the dialog missed would block here.
        run.join();
        EXPECT_EQ(answer.load(), (intptr_t)want);
        XSync(d, False);
        EXPECT_EQ(HostTestFindWindow(d, DefaultRootWindow(d), "Question"), 0u);  // gone with its dialog
    }
    XCloseDisplay(d);
    HostX11Close();
}

TEST(HostDialogX11, ShowsAndAnswersTheDisplaysClick) {
    HOST_RUN_ON_X_SERVER_SIZED("HostDialogX11Child.DISABLED_ShowsAndAnswersTheDisplaysClick", "1024x768x24");
}

TEST(HostDialogX11, WithoutDisplayTheDialogIsNoX11Window) {
    if (getenv("DISPLAY")) GTEST_SKIP() << "a display is set";
    EXPECT_FALSE(HostWindowHasDisplay());
    HostWindow* w = HostWindowCreate("Plain", "plain", WS_VISIBLE, 0, 0, 0, 10, 10, nullptr, 0);
    // The window is still created without a display; only its X11 id is 0.
    EXPECT_EQ(HostWindowX11Id(w), 0u);
    HostWindowDestroy(w);
}

// A window uncovered while its owner dispatches nothing shows its last picture again as soon
// as the display's events are read.
TEST(HostWindowPictureX11Child, DISABLED_UncoveredWindowShowsItsPictureAgain) {
    HostWindow* w = HostWindowCreate("Picture", "picture", WS_VISIBLE, 0, 30, 40, 64, 32, nullptr, 0);
    Window id = HostWindowX11Id(w);
    ASSERT_NE(id, 0u);
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    std::vector<u8> picture(64 * 32 * 3);
    // A row is 64 * 3 = 192 bytes, and i * 7 alone moves on by 1344 per row, 64 modulo 256, so
    // rows would repeat every four. Adding the row number makes that 65, and all 32 rows differ.
    for (size_t i = 0; i < picture.size(); i++) picture[i] = (u8)(i * 7 + i / 192);
    ASSERT_TRUE(HostTestWaitFor([&] { return HostTestIsViewable(d, id); }, 10000));
    HostWindowPresent(w, picture.data(), 64, 32);
    auto shown = [&] { return HostTestScreenDiffers(d, id, picture.data(), 64, 32) == 0; };
    EXPECT_TRUE(HostTestWaitFor(shown, 10000));
    // Unmapping and mapping again makes the server ask for a redraw; each XSync ensures that the
    // request was processed before going on.
    XUnmapWindow(d, id);
    XSync(d, False);
    XMapWindow(d, id);
    XSync(d, False);
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            // Only events are read here and HostWindowPresent is not called again, so the pixels
            // must come from the picture kept with the window.
            HostWindowX11Pump();
            return shown();
        },
        10000));
    XCloseDisplay(d);
    HostWindowDestroy(w);
    HostX11Close();
}

TEST(HostWindowPictureX11, UncoveredWindowShowsItsPictureAgain) {
    HOST_RUN_ON_X_SERVER("HostWindowPictureX11Child.DISABLED_UncoveredWindowShowsItsPictureAgain");
}
