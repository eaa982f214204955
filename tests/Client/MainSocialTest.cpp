// The chat and social windows in the running program, on a display, against the test service
// whose townsperson talks: the announcement shows in the view's child 25; "hi" and Enter in
// the chat reach the service as "!hi" and come back in the chat's log (child 12); the start
// menu (child 110) opens the friends window (child 31); "/report" on the whisper tab opens
// the report window (child 74), whose Send reaches the service; talking to the townsperson
// (a click on it, then Y) opens the dialogue (child 43), whose option shows the flat buttons'
// face, and a click on its option answers it.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

const unsigned kGame = 2, kView = 6;

class MainSocial : public MainService {
protected:
    std::vector<unsigned> Path(std::vector<unsigned> ids) {
        ids.insert(ids.begin(), {kGame, kView});
        return ids;
    }
    std::vector<float> Rect(std::vector<unsigned> ids) { return FrameRect(Dump(), Path(ids)); }
    bool Shows(std::vector<unsigned> ids, int ms) {
        return HostTestWaitFor([&] { return Visible(FrameLine(Dump(), Path(ids))); }, ms);
    }
    // A click in the middle of a frame of the view.
    bool Click(std::vector<unsigned> ids) {
        std::vector<float> r;
        if (!HostTestWaitFor(
                [&] {
                    r = Rect(ids);
                    return r.size() == 4 && r[2] > 0 && r[3] > 0;
                },
                10000))
            return false;
        HostTestClick(d_, device_, (int)(r[0] + r[2] / 2), (int)(768 - (r[1] + r[3] / 2)));
        return true;
    }
    // Puts the keyboard in the chat's message box, opening the chat with its state button
    // when the box is hidden (a line sent while typing closes the chat again).
    bool TypeInChat() {
        if (!Shows({12, 1}, 0) && !Click({12, 0})) return false;
        return Shows({12, 1}, 10000) && Click({12, 1});
    }
};

TEST_F(MainSocial, OnADisplayTheChatTheMenuTheReportAndTheDialogueReachTheService) {
    RestartService("service-talks", {"--townsperson", "talks"});
    if (HasFatalFailure() || !OnDisplay("social")) return;
    LogInToSelection(d_, device_, root_, "social");
    if (HasFatalFailure()) return;
    // The play button, pressed again while the busy machine has not yet taken the press.
    auto entered = [&] { return service_.Output().find("service: game: instance entry") != std::string::npos; };
    for (int i = 0; i < 6 && !(i && HostTestWaitFor(entered, 10000)); i++) HostTestClick(d_, device_, 934, 728);
    ASSERT_TRUE(service_.WaitFor("game: announcement sent", 120000)) << service_.Output();
    // The first frames of the town compile their shaders on the software rasteriser: a busy
    // machine takes minutes.
    ASSERT_TRUE(HostTestWaitFor([&] { return Dump().rfind("screen 8\n", 0) == 0; }, 240000))
        << Dump() << TestReadFile(root_ + "/Logs/Duskmere.log") << TestReadFile(root_ + ".out")
        << TestReadFile(root_ + "/Documents/Duskmere/Quillfen.log");

    // The announcement (child 25) shows the service's text.
    EXPECT_TRUE(Shows({25}, 10000)) << Dump();
    EXPECT_NE(std::string::npos, Dump().find("Welcome to the town")) << Dump();
    Screenshot(d_, device_, "social-2-announcement");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "social-2-announcement";

    // The chat: "hi" and Enter in its message box.
    ASSERT_TRUE(TypeInChat()) << Dump();
    TypeKeys(d_, device_, "hi\n");
    ASSERT_TRUE(service_.WaitFor("game: chat 0x6A \"!hi\"", 10000)) << service_.Output() << Dump();
    // The line comes back into the log (child 12's child 4), which shows it.
    const std::string chatLog = "\"hi\"";
    EXPECT_TRUE(HostTestWaitFor([&] { return Dump().find(chatLog) != std::string::npos; }, 10000)) << Dump();
    Screenshot(d_, device_, "social-3-chat");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "social-3-chat";

    // The start menu: its button opens its list; its friends entry (row 4) opens the friends
    // window.
    ASSERT_TRUE(Click({110})) << Dump();
    ASSERT_TRUE(Shows({110, 0, 4}, 10000)) << Dump();
    Screenshot(d_, device_, "social-4-start-menu");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "social-4-start-menu";
    ASSERT_TRUE(Click({110, 0, 4})) << Dump();
    EXPECT_TRUE(Shows({31}, 10000)) << Dump();
    Screenshot(d_, device_, "social-5-friends");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "social-5-friends";

    // "/report" on the whisper tab: its tab (the tab control's last button, page 5) shows the
    // name box and puts the keyboard there; Tab moves on to the message.
    ASSERT_TRUE(TypeInChat()) << Dump();
    ASSERT_TRUE(Click({12, 5, 0xFFFFFFFA})) << Dump();
    ASSERT_TRUE(Shows({12, 2}, 10000)) << "the name box\n" << Dump();
    TypeKeys(d_, device_, "Anna\t/report\n");
    ASSERT_TRUE(Shows({74}, 10000)) << Dump() << service_.Output();
    Screenshot(d_, device_, "social-6-report");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "social-6-report";
    ASSERT_TRUE(Click({74, 7})) << Dump();
    // The reason the window starts from: the stored one, none yet (0).
    EXPECT_TRUE(service_.WaitFor("game: report 0xC7 (Anna, reason 0)", 10000)) << service_.Output();

    // Talking to the townsperson: a click below the words over its head selects it (the
    // target frame shows its close button), and Y talks to it.
    const unsigned words = 0x2000000 + 2000;
    ASSERT_TRUE(Shows({words}, 10000)) << Dump();
    const std::vector<float> bubble = Rect({words});
    ASSERT_EQ(4u, bubble.size()) << Dump();
    const int cx = (int)(bubble[0] + bubble[2] / 2), top = (int)(768 - bubble[1]);
    bool targeted = false;
    for (int dy = 20; dy <= 240 && !targeted; dy += 20) {
        HostTestClick(d_, device_, cx, top + dy);
        targeted = Shows({111, 2}, 2000);
    }
    ASSERT_TRUE(targeted) << "the target frame's close button\n" << Dump();
    PressKey(d_, device_, XK_y);
    ASSERT_TRUE(service_.WaitFor("game: talk request 0x39 (agent 2000)", 10000))
        << service_.Output() << Dump() << TestReadFile(root_ + "/Logs/Duskmere.log");
    ASSERT_TRUE(Shows({43}, 10000)) << Dump();
    std::vector<unsigned> picture = Screenshot(d_, device_, "social-7-dialogue");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "social-7-dialogue";
    // The target frame's close button and the dialogue's close box (in its window's top right
    // corner) each show the close box's cross on their face.
    {
        const unsigned cross = dmservice::kCloseCrossColour & 0xFFFFFF;
        auto crossIn = [&](const std::vector<float>& r) {
            long n = 0;
            for (int y = std::max(0, 768 - (int)(r[1] + r[3])); y < std::min(768, 768 - (int)r[1]); y++)
                for (int x = std::max(0, (int)r[0]); x < std::min(1024, (int)(r[0] + r[2])); x++)
                    n += (picture[(size_t)y * 1024 + (size_t)x] & 0xFFFFFF) == cross;
            return n;
        };
        const std::vector<float> close = Rect({111, 2}), dialogue = Rect({43});
        // The cross is a picture that comes in on its own, after the frames: the picture is
        // taken again until both crosses show, or the wait ends.
        if (close.size() == 4 && dialogue.size() == 4)
            HostTestWaitFor(
                [&] {
                    picture = Screenshot(d_, device_, "social-7-dialogue");
                    return picture.size() == 1024u * 768u && crossIn(close) >= 8 &&
                           crossIn({dialogue[0] + dialogue[2] - 40, dialogue[1] + dialogue[3] - 40, 40, 40}) >= 8;
                },
                20000);
        ASSERT_TRUE(close.size() == 4 && dialogue.size() == 4 && picture.size() == 1024u * 768u) << Dump();
        EXPECT_GE(crossIn(close), 8) << "the target's close button";
        // The button stands clear of the display's panels at the right edge: the mission
        // status (the view's child 85), the compass (13), the mission progress (84) and the
        // damage monitor (14).
        for (unsigned panel : {85u, 13u, 84u, 14u}) {
            const std::vector<float> r = Rect({panel});
            if (r.size() != 4 || !Visible(FrameLine(Dump(), Path({panel})))) continue;
            const bool apart = close[0] + close[2] <= r[0] || r[0] + r[2] <= close[0] || close[1] + close[3] <= r[1] ||
                               r[1] + r[3] <= close[1];
            EXPECT_TRUE(apart) << "the target's close button over the view's child " << panel;
        }
        EXPECT_GE(crossIn({dialogue[0] + dialogue[2] - 40, dialogue[1] + dialogue[3] - 40, 40, 40}), 8)
            << "the dialogue's close box";
    }
    // The option (the body's child 1, inside the view's scrolled content) answers.
    std::vector<float> option;
    const std::string dump = Dump();
    for (unsigned clip : {0u, 1u, 2u, 3u})
        for (unsigned content : {0u, 1u, 2u}) {
            if (option.size() == 4) break;
            option = FrameRect(dump, Path({43, 2, clip, content, 1}));
            if (option.size() == 4 && (option[2] <= 0 || option[3] <= 0)) option.clear();
        }
    ASSERT_EQ(4u, option.size()) << dump;
    // The option lies on the flat buttons' face (the pointer is not over it).
    const unsigned face = 0x3A4458;
    auto faceIn = [&](const std::vector<unsigned>& p) {
        long n = 0;
        const int x0 = (int)option[0], y0 = 768 - (int)(option[1] + option[3]);
        for (int y = std::max(0, y0); y < std::min(768, y0 + (int)option[3]); y++)
            for (int x = std::max(0, x0); x < std::min(1024, x0 + (int)option[2]); x++)
                n += (p[(size_t)y * 1024 + (size_t)x] & 0xFFFFFF) == face;
        return n;
    };
    std::vector<unsigned> shot;
    HostTestWaitFor(
        [&] {
            shot = Screenshot(d_, device_, "social-7-option");
            return faceIn(shot) > (long)(option[2] * option[3] / 4);
        },
        15000);
    EXPECT_GT(faceIn(shot), (long)(option[2] * option[3] / 4)) << "the option's face";
    // Its words (the option's child 0) stand at their own height in the middle of the option,
    // not at the top of a text box as tall as the option.
    std::vector<float> label;
    for (unsigned clip : {0u, 1u, 2u, 3u})
        for (unsigned content : {0u, 1u, 2u})
            if (label.size() != 4) label = FrameRect(dump, Path({43, 2, clip, content, 1, 0}));
    ASSERT_EQ(4u, label.size()) << dump;
    EXPECT_GT(label[3], 0) << dump;
    EXPECT_LT(label[3], option[3] / 2) << "the option's words fill its height\n" << dump;
    EXPECT_NEAR(label[1] + label[3] / 2, option[1] + option[3] / 2, 1.5f) << "the option's words off its middle\n"
                                                                          << dump;
    HostTestClick(d_, device_, (int)(option[0] + option[2] / 2), (int)(768 - (option[1] + option[3] / 2)));
    EXPECT_TRUE(service_.WaitFor("game: dialogue answer 0x41 (value 7)", 10000)) << service_.Output();

    QuitOnDisplay();
}

}  // namespace
