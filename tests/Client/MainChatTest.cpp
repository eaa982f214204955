// The chat by keys in the running program, on a display, against the plain test service (no
// content switch): Enter puts the keyboard in the chat's message box, "hello town" and Enter
// reach the service as "!hello town", and the line comes back into the chat's log, as a chat
// server sends a line to its sender too. The chat's tabs lie on their face while the keyboard
// is elsewhere. The line said, the chat leaves its typing: its box and tabs go, and its state
// button shows the closed chat's picture, a speech bubble, which a click opens again; opened so,
// the chat keeps its box and tabs after the next line.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainChat : public MainService {
protected:
    // Whether a frame under the game view (the root's child 2, its child 6) shows within ms.
    bool Shows(std::vector<unsigned> ids, int ms) {
        ids.insert(ids.begin(), {2u, 6u});
        return HostTestWaitFor([&] { return Visible(FrameLine(Dump(), ids)); }, ms);
    }
};

TEST_F(MainChat, OnADisplayEnterTypesALineThatReachesTheServiceAndComesBack) {
    if (!InTown("chat", "game: map loaded, in game")) return;
    // The town is up once the chat (child 12) shows, the loading screen (the game screen's child
    // 0) has faded and left, and the picture rests.
    ASSERT_TRUE(Shows({12}, 30000)) << Dump();
    ASSERT_TRUE(HostTestWaitFor([&] { return FrameLine(Dump(), {2, 0}).empty(); }, 30000)) << Dump();

    // Each tab (the tab control's child ~page) shows the chat's tab face, whose rim the service
    // serves opaque in this colour, with no frame focused.
    const std::string dump = Dump();
    const auto rimOn = [](const std::vector<unsigned>& pixels, const std::vector<float>& tab) {
        long rim = 0;
        const int x0 = (int)tab[0], y0 = 768 - (int)(tab[1] + tab[3]);
        for (int y = std::max(0, y0); y < std::min(768, y0 + (int)tab[3]); y++)
            for (int x = std::max(0, x0); x < std::min(1024, x0 + (int)tab[2]); x++)
                rim += pixels[(size_t)y * 1024 + (size_t)x] == 0x6A7494u;
        return rim;
    };
    // The chat's frames and the face's picture come in on their own: the settled picture is
    // taken again until every tab shows the rim, or the wait ends.
    std::vector<unsigned> town;
    HostTestWaitFor(
        [&] {
            town = Settled(d_, device_, "chat-2-town");
            if (town.size() != 1024u * 768u) return false;
            for (unsigned page = 0; page < 6; page++) {
                std::vector<float> tab;
                if (!ViewRect(dump, {12, 5, ~page}, &tab) || rimOn(town, tab) <= (long)(tab[2] + tab[3])) return false;
            }
            return true;
        },
        20000);
    ASSERT_EQ(1024u * 768u, town.size());
    for (unsigned page = 0; page < 6; page++) {
        std::vector<float> tab;
        ASSERT_TRUE(ViewRect(dump, {12, 5, ~page}, &tab)) << page << "\n" << dump;
        EXPECT_GT(rimOn(town, tab), (long)(tab[2] + tab[3])) << "the face's rim on tab " << page;
    }

    // Enter: the chat's message box (child 12's child 1) shows and takes the keys.
    PressKey(d_, device_, XK_Return);
    ASSERT_TRUE(Shows({12, 1}, 10000)) << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TypeKeys(d_, device_, "hello town\n");
    ASSERT_TRUE(service_.WaitFor("game: chat 0x6A \"!hello town\"", 20000))
        << service_.Output() << TestReadFile(root_ + "/Logs/Duskmere.log");
    // The line comes back into the chat's log.
    EXPECT_TRUE(HostTestWaitFor([&] { return Dump().find("hello town\"") != std::string::npos; }, 10000)) << Dump();
    Screenshot(d_, device_, "chat-3-echo");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "chat-3-echo";

    // The typing left, the box (child 1) and the tabs (child 5) go; the state button (child 0)
    // shows the closed chat's bubble, filled in the sign's colour on its face.
    const auto shown = [&](unsigned child) { return Visible(FrameLine(Dump(), {2, 6, 12, child})); };
    EXPECT_TRUE(HostTestWaitFor([&] { return !shown(1) && !shown(5); }, 10000)) << Dump();
    std::vector<float> state;
    ASSERT_TRUE(ViewRect(Dump(), {12, 0}, &state)) << Dump();
    ASSERT_TRUE(shown(0)) << Dump();
    long sign = 0, face = 0;
    // The closed chat's bubble is a picture of its own, which comes in after the button's
    // frame: the picture is taken again until the bubble and the face show, or the wait ends.
    HostTestWaitFor(
        [&] {
            const std::vector<unsigned> closed = Screenshot(d_, device_, "chat-4-closed");
            sign = face = 0;
            for (int y = (int)(768 - state[1] - state[3]); y < (int)(768 - state[1]); y++)
                for (int x = (int)state[0]; x < (int)(state[0] + state[2]); x++) {
                    if (closed.size() != 1024u * 768u || x < 0 || y < 0 || x >= 1024 || y >= 768) continue;
                    const unsigned c = closed[(size_t)y * 1024 + (size_t)x];
                    auto near = [&](uint32_t colour) {
                        for (int shift : {0, 8, 16})
                            if (std::abs((int)(c >> shift & 0xFF) - (int)(colour >> shift & 0xFF)) > 12) return false;
                        return true;
                    };
                    sign += near(dmservice::kChatStateSignColour);
                    face += near(dmservice::kChatStateFaceColour);
                }
            return sign > (long)(state[2] * state[3] / 8) && face > (long)(state[2] * state[3] / 8);
        },
        20000);
    EXPECT_GT(sign, (long)(state[2] * state[3] / 8)) << "the closed chat's bubble on its state button";
    EXPECT_GT(face, (long)(state[2] * state[3] / 8)) << "the state button's face";

    // A click on the state button opens the chat: its box and tabs show, and stay after the next
    // line (Enter puts the keyboard in the box).
    ClickRect(d_, device_, state);
    ASSERT_TRUE(HostTestWaitFor([&] { return shown(1) && shown(5); }, 10000)) << Dump();
    PressKey(d_, device_, XK_Return);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    TypeKeys(d_, device_, "once more\n");
    ASSERT_TRUE(service_.WaitFor("game: chat 0x6A \"!once more\"", 20000)) << service_.Output();
    EXPECT_TRUE(HostTestWaitFor([&] { return Dump().find("once more\"") != std::string::npos; }, 10000)) << Dump();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    EXPECT_TRUE(shown(1) && shown(5)) << "the opened chat keeps its box and tabs\n" << Dump();
    Screenshot(d_, device_, "chat-5-open");

    QuitOnDisplay();
}

}  // namespace
