// Message boxes: the box a user sees (its title, wrapped text, buttons and picture) and the
// answers of its buttons, keys and close command; on a display, a real window that waits.
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Host/Window/HostDialog.h"
#include "Host/Window/HostWindowX11.h"
#include "Host/Window/HostX11TestUtil.h"

namespace {

const u32 kTextId = 0xFFFF;
const u32 kOkCancel = 1, kAbortRetryIgnore = 2, kYesNoCancel = 3, kYesNo = 4, kRetryCancel = 5;
const u32 kDefault2 = 0x100, kIconError = 0x10, kIconQuestion = 0x20, kIconWarning = 0x30, kIconInformation = 0x40;
const u32 kIconId = 0xFFFE;
const u32 kAbort = 3, kRetry = 4, kIgnore = 5, kBoxYes = 6, kBoxNo = 7;
const u32 kVkReturn = 0x0D, kVkEscape = 0x1B, kVkSpace = 0x20;

// The box once it is set up: its first paint follows the setting of its texts.
HostWindow* WaitForBox() {
    HostWindow* w = nullptr;
    HostTestWaitFor(
        [&] {
            u32 width = 0;
            return (w = HostDialogFind()) != nullptr && HostWindowGetPicture(w, &width, nullptr) && width;
        },
        10000);
    return w;
}

std::string ItemText(HostWindow* w, u32 id) {
    char text[4096];
    HostDialogGetItemText(w, id, text, sizeof text);
    return text;
}

// How many pixels of the box's picture differ from its top-left pixel (the face colour).
long InkedPixels(HostWindow* w) {
    std::vector<u8> picture(1024 * 768 * 3);
    u32 width = 0, height = 0;
    if (!HostWindowCopyPicture(w, picture.data(), (u32)picture.size(), &width, &height)) return -1;
    long inked = 0;
    for (size_t i = 0; i < (size_t)width * height * 3; i += 3)
        if (memcmp(&picture[i], &picture[0], 3) != 0) inked++;
    return inked;
}

}  // namespace

// Each kind of box shows its buttons and its icon's mark left of the text, and the user's
// actions answer as the kind says; an action a kind does not take (Escape without Cancel)
// leaves the box waiting.
TEST(HostMessageBox, ButtonsKeysAndCloseAnswerByTheBoxKind) {
    enum Action { CLICK, KEY, CLOSE };
    struct Step {
        Action action;
        u32 value;  // the button or the key
    };
    const struct Case {
        u32 flags;
        std::vector<const char*> buttons;  // the labels shown
        const char* icon;                  // the icon's mark, "" none
        std::vector<Step> steps;
        u32 answer;
    } cases[] = {
        {0, {"OK"}, "", {{KEY, kVkReturn}}, IDOK},
        {kIconError, {"OK"}, "X", {{KEY, kVkEscape}}, IDOK},
        {kIconInformation, {"OK"}, "i", {{CLOSE, 0}}, IDOK},
        {kOkCancel | kIconWarning, {"OK", "Cancel"}, "!", {{KEY, kVkEscape}}, IDCANCEL},
        {kOkCancel, {"OK", "Cancel"}, "", {{CLOSE, 0}}, IDCANCEL},
        {kOkCancel, {"OK", "Cancel"}, "", {{KEY, kVkSpace}}, IDOK},
        {kOkCancel | kDefault2, {"OK", "Cancel"}, "", {{KEY, kVkReturn}}, IDCANCEL},
        {kAbortRetryIgnore,
         {"Abort", "Retry", "Ignore"},
         "",
         {{KEY, kVkEscape}, {CLOSE, 0}, {CLICK, kIgnore}},
         kIgnore},
        {kYesNoCancel | kDefault2 | kIconQuestion, {"Yes", "No", "Cancel"}, "?", {{KEY, kVkReturn}}, kBoxNo},
        {kYesNoCancel, {"Yes", "No", "Cancel"}, "", {{CLOSE, 0}}, IDCANCEL},
        {kYesNo | kDefault2, {"Yes", "No"}, "", {{KEY, kVkEscape}, {CLOSE, 0}, {CLICK, IDOK}, {CLICK, kBoxYes}}, kBoxYes},
        {kRetryCancel, {"Retry", "Cancel"}, "", {{CLICK, kRetry}}, kRetry},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        std::atomic<u32> answer{0};
        std::thread run([&] { answer = HostMessageBoxRun(nullptr, "Proceed?", "Box title", c.flags); });
        HostWindow* w = WaitForBox();
        ASSERT_NE(w, nullptr);
        char title[64];
        HostWindowGetTitle(w, title, sizeof title);
        EXPECT_STREQ(title, "Box title");
        EXPECT_EQ(ItemText(w, kTextId), "Proceed?");
        std::vector<std::string> got, want(c.buttons.begin(), c.buttons.end());
        for (u32 id : {(u32)IDOK, (u32)IDCANCEL, kAbort, kRetry, kIgnore, kBoxYes, kBoxNo}) {
            char label[32];
            if (HostDialogGetItemText(w, id, label, sizeof label)) got.push_back(label);
        }
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want);
        EXPECT_EQ(ItemText(w, kIconId), c.icon);
        HostRect mark, text;
        ASSERT_TRUE(HostDialogGetItemRect(w, kTextId, &text));
        if (*c.icon) {
            ASSERT_TRUE(HostDialogGetItemRect(w, kIconId, &mark));
            EXPECT_LE(mark.right, text.left);
        }
        for (const Step& s : c.steps) {
            EXPECT_EQ(answer.load(), 0u) << "answered before the last step";
            if (s.action == CLICK) HostDialogClick(w, s.value);
            else if (s.action == KEY) HostWindowPost(w, WM_KEYDOWN, s.value, 0);
            else HostDialogClose(w);
            // Let the box handle the step before the next one.
            HostTestWaitFor([&] { return answer.load() != 0; }, 100);
        }
        run.join();
        EXPECT_EQ(answer.load(), c.answer);
        EXPECT_EQ(HostDialogFind(), nullptr);
    }
}

// Long lines wrap at a blank (inside a word only when it is longer than a line), the text's
// own line ends are kept, an '&' shows as itself, and the box is wide and tall enough for
// the lines and drawn with them.
TEST(HostMessageBox, TextIsWrappedToLinesThatTheBoxHolds) {
    std::string words;
    for (int i = 0; i < 15; i++) words += "word ";
    const std::string longWord(70, 'x');
    const struct {
        std::string text, shown;
        u32 longest;  // characters of the longest line
    } cases[] = {
        {"Short.", "Short.", 6},
        {"C:\\Games & Tools", "C:\\Games && Tools", 16},
        {"line one\r\nline two\nthree", "line one\nline two\nthree", 8},
        {"para\n\nnext", "para\n\nnext", 4},
        {words, "word word word word word word word word word word word word\nword word word ", 59},
        {longWord + " end", std::string(60, 'x') + "\n" + std::string(10, 'x') + " end", 60},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::atomic<u32> answer{0};
        std::thread run([&] { answer = HostMessageBoxRun(nullptr, c.text.c_str(), nullptr, 0); });
        HostWindow* w = WaitForBox();
        ASSERT_NE(w, nullptr);
        char title[64];
        HostWindowGetTitle(w, title, sizeof title);
        EXPECT_STREQ(title, "Error");  // no caption
        EXPECT_EQ(ItemText(w, kTextId), c.shown);
        u32 lines = 1;
        for (char ch : c.shown) lines += ch == '\n';
        HostRect text, ok, box;
        ASSERT_TRUE(HostDialogGetItemRect(w, kTextId, &text));
        ASSERT_TRUE(HostDialogGetItemRect(w, IDOK, &ok));
        HostWindowGetRect(w, &box);
        HostFont font = HostFontMake(-11, 400, 0);
        EXPECT_GE(text.right - text.left, (i32)(c.longest * HostFontAdvance(&font)));
        EXPECT_GE(text.bottom - text.top, (i32)(lines * 12));
        EXPECT_GE(ok.top, text.bottom);  // the button below the text, inside the box
        EXPECT_LE(ok.bottom, box.bottom);
        EXPECT_GE(text.left, box.left);
        EXPECT_LE(text.right, box.right);
        EXPECT_TRUE(HostTestWaitFor([&] { return InkedPixels(w) > 100; }, 10000));
        HostWindowPost(w, WM_KEYDOWN, kVkReturn, 0);
        run.join();
        EXPECT_EQ(answer.load(), (u32)IDOK);
    }
}

// Without a display a box does not wait: it is recorded and answers its default button.
TEST(HostMessageBox, WithoutDisplayTheDefaultButtonAnswersAtOnce) {
    if (getenv("DISPLAY")) GTEST_SKIP() << "a display is set";
    HostMessageBoxReset();
    EXPECT_EQ(HostMessageBox(nullptr, "t", "c", 0), (u32)IDOK);
    EXPECT_EQ(HostMessageBox(nullptr, "t", "c", kYesNo | kDefault2), kBoxNo);
    EXPECT_EQ(HostMessageBox(nullptr, "t", "c", kRetryCancel), kRetry);
    EXPECT_EQ(HostMessageBoxCount(), 3u);
    EXPECT_EQ(HostDialogFind(), nullptr);
    HostMessageBoxReset();
}

namespace {

void SendKey(Display* d, Window id, KeySym key) {
    XEvent e{};
    e.xkey.type = KeyPress;
    e.xkey.display = d;
    e.xkey.window = id;
    e.xkey.root = DefaultRootWindow(d);
    e.xkey.keycode = XKeysymToKeycode(d, key);
    e.xkey.same_screen = True;
    XSendEvent(d, id, False, KeyPressMask, &e);
    XFlush(d);
}

// The owner's keyboard and mouse messages taken from the calling thread's queue.
u32 OwnerInput() {
    u32 input = 0;
    HostMessage m;
    while (HostWindowGetMessage(&m, 0))
        if (m.message == WM_KEYDOWN || m.message == WM_LBUTTONDOWN || m.message == WM_LBUTTONUP) input++;
    return input;
}

}  // namespace

// On a display the box is a window with the caption as its title and its text drawn, kept
// above its owner, and it waits until the user answers with a key, the window manager's
// close request or a click; the owner takes no input meanwhile.
TEST(HostMessageBoxX11Child, DISABLED_ShowsAWindowAndWaitsForTheUser) {
    ASSERT_TRUE(HostWindowHasDisplay());
    Display* d = XOpenDisplay(nullptr);
    ASSERT_NE(d, nullptr);
    HostWindow* owner = HostWindowCreate("Owner", "owner", WS_VISIBLE, 0, 20, 20, 200, 100, nullptr, 0);
    Window ownerId = HostWindowX11Id(owner);
    ASSERT_NE(ownerId, 0u);
    enum Action { KEY, CLOSE, CLICK };
    const struct {
        u32 flags;
        Action action;
        u32 answer;
    } cases[] = {
        {kIconError, KEY, IDOK},
        {kOkCancel, CLOSE, IDCANCEL},
        {kYesNo, CLICK, kBoxNo},
    };
    HostMessageBoxReset();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        std::atomic<u32> answer{0};
        std::atomic<bool> done{false};
        std::thread run([&] {
            answer = HostMessageBox(owner, "Administrator rights are needed to install Duskmere.", "Duskmere", c.flags);
            done = true;
        });
        Window id = 0;
        ASSERT_TRUE(
            HostTestWaitFor([&] { return (id = HostTestFindWindow(d, DefaultRootWindow(d), "Duskmere")); }, 10000));
        ASSERT_TRUE(HostTestWaitFor([&] { return HostTestIsViewable(d, id); }, 10000));
        // The box's pixels on the screen: its face and the darker text and button frames.
        XWindowAttributes a;
        ASSERT_TRUE(XGetWindowAttributes(d, id, &a));
        EXPECT_TRUE(HostTestWaitFor(
            [&] {
                XImage* image = XGetImage(d, id, 0, 0, (unsigned)a.width, (unsigned)a.height, AllPlanes, ZPixmap);
                if (!image) return false;
                unsigned long face = XGetPixel(image, 0, 0);
                long dark = 0;
                for (int y = 0; y < a.height; y++)
                    for (int x = 0; x < a.width; x++) {
                        unsigned long p = XGetPixel(image, x, y);
                        if (p != face && (p & 0xFF) < 0x80) dark++;
                    }
                XDestroyImage(image);
                return (face & 0xFFFFFF) != 0 && dark > 100;
            },
            10000));
        Window transientFor = 0;
        EXPECT_TRUE(XGetTransientForHint(d, id, &transientFor));
        EXPECT_EQ(transientFor, ownerId);
        // Input for the owner, read by the box's loop before the answer below.
        SendKey(d, ownerId, XK_a);
        HostTestClick(d, ownerId, 10, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(done.load()) << "answered without the user";
        if (c.action == KEY) {
            SendKey(d, id, XK_Return);
        } else if (c.action == CLOSE) {
            HostTestAskToClose(d, id);
        } else {
            HostWindow* w = HostDialogFind();
            ASSERT_NE(w, nullptr);
            HostRect no, r;
            ASSERT_TRUE(HostDialogGetItemRect(w, kBoxNo, &no));
            HostWindowGetRect(w, &r);
            HostTestClick(d, id, (no.left + no.right) / 2 - r.left, (no.top + no.bottom) / 2 - r.top);
        }
        run.join();
        EXPECT_EQ(answer.load(), c.answer);
        XSync(d, False);
        EXPECT_EQ(HostTestFindWindow(d, DefaultRootWindow(d), "Duskmere"), 0u);  // gone with its answer
        EXPECT_EQ(OwnerInput(), 0u);
    }
    EXPECT_EQ(HostMessageBoxCount(), 3u);  // still recorded
    // Without its box the owner takes input again.
    SendKey(d, ownerId, XK_a);
    HostTestClick(d, ownerId, 10, 10);
    XSync(d, False);
    u32 input = 0;
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            HostWindowX11Pump();
            return (input += OwnerInput()) == 3;
        },
        10000));
    HostWindowDestroy(owner);
    XCloseDisplay(d);
    HostX11Close();
}

TEST(HostMessageBoxX11, ShowsAWindowAndWaitsForTheUser) {
    HOST_RUN_ON_X_SERVER_SIZED("HostMessageBoxX11Child.DISABLED_ShowsAWindowAndWaitsForTheUser", "1024x768x24");
}
