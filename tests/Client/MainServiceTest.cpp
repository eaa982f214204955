// The unmodified program against the project's test service, both as processes, the way the
// build script's first run starts them: the client finds the file servers through the hosts
// file and takes the service's key from the parameter file that the environment names. With
// `-image` the whole content comes into a fresh archive and the program ends by design; a
// plain start fetches its start-up files (the portal login library among them), agrees its
// key with the authentication server and gets the hello and the data-file answer. On a
// display the program then shows the pre-game screen with its login page and its login
// dialog, where the road stops; the login itself runs against the same service in the
// service's own tests (ServiceSession).
#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "Base/Compress/Compress.h"
#include "Client/MainFlatColour.h"
#include "Client/MainLoopback.h"
#include "Client/MainOnDisplay.h"
#include "Client/MainProgramRun.h"
#include "Client/MainServiceFixture.h"
#include "Exe/ArchiveReader.h"
#include "Service/Service.h"
#include "Service/ServiceProcess.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

// The data of a stream as the archive stores it: as it is, or compressed with a trailer that
// gives the data's size.
bool StreamData(const archive_reader::Stream& s, std::string* out) {
    if (s.trailer == 0) {
        *out = s.stored;
        return true;
    }
    if (s.trailer != 8 || s.stored.size() < 8) return false;
    size_t at = s.stored.size() - 8;
    const uint8_t* t = (const uint8_t*)s.stored.data() + at;
    if (t[0] != 8 || t[1] != 0 || t[2] != 0x01 || t[3] != 0x80) return false;
    uint32_t size = t[4] | t[5] << 8 | t[6] << 16 | (uint32_t)t[7] << 24;
    out->assign(size, '\0');
    return size >= at && CmpDecompress(out->data(), size, s.stored.data(), (u32)at, nullptr, 0) == 1;
}

// The colours of the service's pre-game stage and figure, however the device lights them:
// the sky's violet, the floor's green, the columns' dark stone and the figure's crimson.
bool StageSky(unsigned c) {
    unsigned r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return b > g + 30 && r > g && r + 30 < b;
}
bool StageFloor(unsigned c) {
    unsigned r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return g > r + 24 && g > b + 24;
}
bool StageColumn(unsigned c) {
    unsigned r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    // A warm grey: red a little over green over blue, not the haze's red-brown.
    return r > 0x20 && r >= g && g > b && r < b + 0x40 && r >= b + 6 && (r - g) * 5 < (r - b) * 3;
}
bool FigureCrimson(unsigned c) {
    unsigned r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return r > 0x60 && r > 2 * g && r > 2 * b;
}
// The figure's crimson body or its face's skin, in any of the skin colours (a light, warm tone:
// red over green over blue, not as far apart as the crimson's).
bool FigureOrFace(unsigned c) {
    unsigned r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
    return FigureCrimson(c) || (r >= 0x78 && r >= g && g >= b && r >= b + 15 && r <= b + 0x5A);
}

}  // namespace

// With -image every file of the service's dependency table comes into a fresh archive, each
// byte for byte as the service wrote it (the town's ground textures in their bloated form),
// and the program ends by design.
TEST_F(MainService, TheWholeContentComesIntoAFreshArchive) {
    std::string root = FreshRoot("image");
    EXPECT_EQ(0, RunToEnd(root, {"-image"}, 300)) << TestReadFile(root + ".out");
    EXPECT_EQ(std::string::npos, TestReadFile(root + ".out").find("LeakSanitizer"));

    archive_reader::Archive archive;
    std::string why;
    ASSERT_TRUE(archive_reader::Read(TestReadFile(root + "/Dm.dat"), &archive, &why)) << why;
    std::vector<dmservice::ContentFile> content = dmservice::MakeContent(DM_SERVICE_PORTAL_LIBRARY);
    ASSERT_EQ(dmservice::kPortalFileId, content.back().fileId);
    std::string out = service_.Output();
    for (const dmservice::ContentFile& c : content) {
        auto file = archive.files.find(c.baseId);
        ASSERT_NE(archive.files.end(), file) << c.baseId;
        auto stream = file->second.find(0);
        ASSERT_NE(file->second.end(), stream) << c.baseId;
        std::string data;
        ASSERT_TRUE(StreamData(stream->second, &data)) << c.baseId;
        // The town is bloated as it arrives, and with it its ground textures, in place.
        if (c.baseId == dmservice::kGrassFileId || c.baseId == dmservice::kRockFileId)
            EXPECT_EQ("ATTX", data.substr(0, 4)) << c.baseId;
        else EXPECT_EQ(c.bytes, data) << c.baseId;
        EXPECT_NE(std::string::npos, out.find("service: files " + files_ + ": sent " + std::to_string(c.fileId) + " (" +
                                              std::to_string(c.bytes.size()) + " bytes)\n"))
            << c.fileId;
    }
}

// A plain start from a fresh archive: the start-up files come in (with them the portal login
// library, which the session loads at once), the key agreed over the service's parameter
// block carries the opening messages, and the service answers with its hello and the
// data-file answer. With the built-in block instead, the service cannot read the client.
TEST_F(MainService, AFreshStartLoadsThePortalAndAgreesTheKeyWithTheService) {
    std::string root = FreshRoot("start");
    pid_t pid = Start(root, {"-email", "player@duskmere.test", "-password", "duskmere"});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    EXPECT_TRUE(service_.WaitFor("auth: data file check", 120000)) << service_.Output();
    EXPECT_TRUE(LogHas(root, "Portal initialized = 1\n", 60000)) << TestReadFile(root + "/Logs/Duskmere.log");
    std::string out = service_.Output();
    // The start-up files: the portal library, the composite data the avatars are built from,
    // the default cube map and the player figure's part files with the picture they need,
    // which the select screen's previews need before any map names a file, the pre-game
    // stage's floor, pedestal and sky, and the ground marker's model.
    for (uint32_t id :
         {dmservice::kPortalFileId, 13290u, 13296u, 13320u, 13326u, 13327u, 301007u, 164377u, 301069u, 9097u})
        EXPECT_NE(std::string::npos, out.find("service: files " + files_ + ": sent " + std::to_string(id) + " ("))
            << id << "\n"
            << out;
    // The auth server's own lines in order; the file server's lines may come between them.
    size_t agreed = out.find("service: auth: key agreed\n");
    EXPECT_NE(std::string::npos, agreed) << out;
    EXPECT_NE(std::string::npos, out.find("service: auth: hello (build 36853)\n", agreed)) << out;
    std::string log = TestReadFile(root + "/Logs/Duskmere.log");
    EXPECT_NE(std::string::npos, log.find("] Server parameters from ")) << log;
    EXPECT_NE(std::string::npos, log.find("] Host names from ")) << log;
    // Nothing on the road so far is a warning.
    EXPECT_EQ(std::string::npos, TestReadFile(root + ".out").find("Unable To Connect"));
    kill(pid, SIGTERM);
    MainTestWait(pid, 60);
    EXPECT_TRUE(service_.WaitFor("auth: closed", 30000)) << service_.Output();

    // The built-in parameter block is not the service's: its key agreement gives the service
    // bytes it cannot read, and no hello comes back.
    std::string before = service_.Output();
    pid_t other = Start(root, {}, false);
    ASSERT_GT(other, 0);
    MainTestReaper otherReaper{other};
    EXPECT_TRUE(service_.WaitFor("auth: bytes that are no message (the client's key differs)", 120000))
        << service_.Output();
    EXPECT_EQ(std::string::npos, service_.Output().find("auth: hello", before.size()));
    kill(other, SIGTERM);
    MainTestWait(other, 60);
}

// The program against the service on a display of the test's own, as the build script's first
// run starts it: after its start-up files (the form file among them) it agrees its key with
// the authentication server, opens its device window and shows the pre-game screen with its
// login page. The frame tree is the one the program keeps in Logs/Frames.txt under its data
// root when DUSKMERE_TEST_FRAMES is set: the root frame over the screen with its caption
// buttons (hidden in a window) and the "Game" frame, under it the pre-game screen with the
// login page and the download status where the service's form file places them. Behind the
// login page the picture shows the pre-game stage that the service serves.
TEST_F(MainService, OnADisplayTheProgramShowsThePregameScreen) {
    if (!OnDisplay("display", {"DUSKMERE_TEST_FRAMES=1"})) return;

    // Screen kind 1 is the login page; each line is a frame: its child id, its place (from
    // the bottom left) and size, and whether it is hidden.
    const std::string tree =
        "screen 1\n"
        "0 0,0 1024x768\n"
        "  3 1000,744 24x24 hidden\n"
        "  4 976,744 24x24 hidden\n"
        "  5 952,744 24x24 hidden\n"
        "  2 0,0 1024x768\n"
        "    5 0,0 1024x768\n"
        "      0 0,0 1024x768\n"
        "      3 1008,0 16x16\n";
    // The login page's own parts (its dialog, buttons and fields, which the service's form file
    // does not place) are left out of the comparison; its login dialog (child 11) must be there.
    auto upToLoginPage = [](const std::string& text) {
        std::string out, line;
        bool dialog = false;
        for (size_t at = 0; at < text.size();) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            line = text.substr(at, end - at);
            at = end + 1;
            if (line.compare(0, 8, "        ") == 0) {
                dialog |= line.compare(0, 11, "        11 ") == 0;
                continue;
            }
            out += line + "\n";
        }
        return dialog ? out : std::string("no login dialog\n") + out;
    };
    EXPECT_TRUE(HostTestWaitFor([&] { return upToLoginPage(TestReadFile(frames_)) == tree; }, 60000))
        << TestReadFile(frames_) << TestReadFile(root_ + ".out");
    EXPECT_TRUE(service_.WaitFor("auth: hello (build 36853)", 30000)) << service_.Output();

    // The window's pixels: the login dialog's box in the middle (400 units square from
    // (312, 184)), the news panel below it on the left where the form puts it, once the news
    // has come with the authentication server's hello and the panel has faded in, and the
    // login page's other parts (the options and hide-interface buttons), small in the bottom
    // left corner; around them the stage and
    // nothing else: the sky across the top, the floor across the bottom and the columns, no
    // stray pixel and no gap of bare haze.
    // The news panel's fill is translucent: it tints the stage under it, whose pixels there are
    // then no plain stage colour.
    const unsigned box = 0x2A3346;
    const int* news = dmservice::kNewsPanel;
    auto InCorner = [](int x, int y) { return x < 160 && y >= 768 - 160; };
    auto InDialog = [](int x, int y) { return x >= 300 && x < 724 && y >= 160 && y < 600; };
    auto InNews = [&](int x, int y) {
        return x >= news[0] && x < news[0] + news[2] && y >= news[1] && y < news[1] + news[3];
    };
    std::vector<unsigned> picture;
    long boxed = 0, newsFilled = 0, sky = 0, floor = 0, outside = 0;
    int left = 1024, right = -1, top = 768, bottom = -1;  // where the stray pixels are
    bool drawn = HostTestWaitFor(
        [&] {
            picture = Screenshot(d_, device_, "pregame-login");
            if (picture.size() != 1024u * 768u) return false;
            boxed = newsFilled = sky = floor = outside = 0;
            left = 1024, right = -1, top = 768, bottom = -1;
            for (int y = 0; y < 768; y++)
                for (int x = 0; x < 1024; x++) {
                    unsigned p = picture[(size_t)y * 1024 + (size_t)x];
                    if (InDialog(x, y)) {
                        boxed += p == box;
                    } else if (InNews(x, y)) {
                        newsFilled += !StageSky(p) && !StageFloor(p) && !StageColumn(p);
                    } else if (!InCorner(x, y)) {
                        sky += y < 160 && StageSky(p);
                        floor += y >= 700 && StageFloor(p);
                        if (!StageSky(p) && !StageFloor(p) && !StageColumn(p)) {
                            outside++;
                            left = std::min(left, x), right = std::max(right, x);
                            top = std::min(top, y), bottom = std::max(bottom, y);
                        }
                    }
                }
            return boxed > 400L * 400 / 3 && newsFilled > (long)news[2] * news[3] / 3 && sky > 1024L * 160 / 2 &&
                   floor > (1024L - 128) * 68 / 2;
        },
        30000);
    EXPECT_TRUE(drawn) << boxed << " of the dialog's box, " << newsFilled << " of the news panel, " << sky
                       << " of the sky, " << floor << " of the floor";
    EXPECT_EQ(0, outside) << left << "," << top << " - " << right << "," << bottom;

    // The dump's last line names the pixel of the latest pointer move the program took, which
    // the tests' clicks wait for.
    const std::pair<int, int> mark = MarkInput({20, 700});
    EXPECT_TRUE(HostTestWaitFor([&] { return InputTaken(mark); }, 20000)) << Dump();
    EXPECT_NE(std::string::npos, Dump().find("\npointer " + std::to_string(mark.first) + "," + std::to_string(mark.second) + "\n"));

    QuitOnDisplay();
}

// The real login dialog on a display, driven by keys: the account, a tab, the password and
// Enter. A wrong password is refused: the dialog shows the login's error box and the log names
// the refusal's code, while the screen stays the login page; the right one logs in and the
// program goes on to the character selection.
TEST_F(MainService, OnADisplayTheLoginDialogLogsInByKeys) {
    // Both programs on one display, one after the other.
    for (bool right : {false, true}) {
        if (!OnDisplay(right ? "login" : "refused", {"DUSKMERE_TEST_FRAMES=1"})) return;
        // The login dialog (child 11 of the login page) is up and the session has its hello.
        AwaitLoginDialog();
        if (HasFatalFailure()) return;
        std::map<unsigned, long> before;
        ASSERT_TRUE(HostTestWaitFor(
            [&] {
                before = MainTestWindowColours(d_, device_, 1024, 768);
                return !before.empty();
            },
            10000));
        // The picture changes once the answer is on the screen.
        auto pictureChanged = [&] {
            return HostTestWaitFor([&] { return MainTestWindowColours(d_, device_, 1024, 768) != before; }, 30000);
        };
        TypeKeys(d_, device_, std::string("player@duskmere.test\t") + (right ? "duskmere" : "not the password") + "\n");
        if (right) {
            EXPECT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).rfind("screen 2\n", 0) == 0; }, 60000))
                << TestReadFile(frames_) << TestReadFile(root_ + ".out");
            EXPECT_TRUE(LogHas(root_, "OnAccountLogin err=0", 10000));
            EXPECT_TRUE(pictureChanged()) << "the character selection is drawn";
        } else {
            const std::string refused = "OnAccountLogin err=" + std::to_string(dmservice::kResultLoginRefused);
            EXPECT_TRUE(LogHas(root_, refused, 60000)) << TestReadFile(root_ + "/Logs/Duskmere.log");
            // The error box is the login dialog's child 12, one level below it.
            auto boxShown = [&] {
                const std::string tree = TestReadFile(frames_);
                size_t dialog = tree.find("\n        11 ");
                return tree.rfind("screen 1\n", 0) == 0 && dialog != std::string::npos &&
                       tree.find("\n          12 ", dialog) != std::string::npos;
            };
            EXPECT_TRUE(HostTestWaitFor(boxShown, 30000)) << TestReadFile(frames_);
            EXPECT_TRUE(pictureChanged()) << "the error box is drawn";
        }
        QuitOnDisplay();
    }
}

// An account with a matrix card on a display: after the login by keys the card dialog stands
// in the middle of the screen, sized for its parts: the 256-unit card of ten rows of ten cells
// on the left, the keypad beside it, its keys within it. The three cells the service asks for
// stand on green, the row and column names on red. Clicks on the shuffled keypad, wherever
// its keys are, type the answer (a stray digit first, taken back with the clear key), and
// submit takes the account on to the character selection.
TEST_F(MainService, OnADisplayAMatrixCardIsAnsweredOnItsKeypad) {
    if (!OnDisplay("card", {"DUSKMERE_TEST_FRAMES=1"})) return;
    AwaitLoginDialog();
    if (HasFatalFailure()) return;
    TypeKeys(d_, device_, "card@duskmere.test\tduskmere\n");
    ASSERT_TRUE(service_.WaitFor("auth: matrix card challenge", 60000)) << service_.Output();

    // The card dialog is the login page's child 12; the card its child 5, the keypad its child
    // 6, submit its child 2. Its parts settle once their texts are in.
    const std::vector<unsigned> dialogPath = {2, 5, 0, 12};
    auto part = [&](const std::string& tree, std::vector<unsigned> ids) {
        std::vector<unsigned> path = dialogPath;
        path.insert(path.end(), ids.begin(), ids.end());
        return FrameRect(tree, path);
    };
    std::string tree;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::string now = TestReadFile(frames_);
            bool same = now == tree;
            tree = now;
            return same && part(tree, {6, 10}).size() == 4;
        },
        30000))
        << TestReadFile(frames_);
    const std::vector<float> dialog = part(tree, {}), card = part(tree, {5}), pad = part(tree, {6});
    ASSERT_EQ(4u, dialog.size());
    ASSERT_EQ(4u, card.size());
    ASSERT_EQ(4u, pad.size());
    EXPECT_NEAR(512, dialog[0] + dialog[2] / 2, 1) << "centred";
    EXPECT_NEAR(384, dialog[1] + dialog[3] / 2, 1);
    EXPECT_EQ((std::vector<float>{256, 256}), (std::vector<float>{card[2], card[3]}));
    auto within = [](const std::vector<float>& in, const std::vector<float>& out) {
        return in.size() == 4 && in[0] >= out[0] && in[1] >= out[1] && in[0] + in[2] <= out[0] + out[2] + 0.5f &&
               in[1] + in[3] <= out[1] + out[3] + 0.5f;
    };
    EXPECT_TRUE(within(card, dialog));
    EXPECT_TRUE(within(pad, dialog));
    EXPECT_GE(pad[0], card[0] + card[2]) << "the keypad beside the card";
    for (unsigned key = 0; key <= 10; key++) EXPECT_TRUE(within(part(tree, {6, key}), pad)) << "key " << key;
    const std::vector<float> first = part(tree, {5, 0, 0}), requested = part(tree, {5, 0, 15});
    ASSERT_EQ(4u, first.size());
    EXPECT_NEAR(card[1] + card[3], first[1] + first[3], 0.5f) << "row 0 at the top";
    EXPECT_NEAR(card[0] + card[2] * 0.5f, requested[0], 0.5f) << "column E of row 1";

    // The picture: the challenge's cells on green, the names on red, a plain cell on neither.
    auto greenish = [](unsigned c) {
        return (c >> 8 & 0xFF) > (c >> 16 & 0xFF) + 60 && (c >> 8 & 0xFF) > (c & 0xFF) + 60;
    };
    auto reddish = [](unsigned c) {
        return (c >> 16 & 0xFF) > (c >> 8 & 0xFF) + 60 && (c >> 16 & 0xFF) > (c & 0xFF) + 60;
    };
    struct Cell {
        unsigned row, column;
        int kind;  // 1 requested, 2 a name, 0 plain
    } cells[] = {{1, 5, 1}, {5, 1, 1}, {9, 9, 1}, {0, 3, 2}, {7, 0, 2}, {5, 5, 0}, {2, 8, 0}};
    std::vector<unsigned> shot;
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            shot = Screenshot(d_, device_, "card-1-challenge");
            if (shot.size() != 1024u * 768u) return false;
            for (const Cell& c : cells) {
                const std::vector<float> r = part(tree, {5, 0, c.row * 10 + c.column});
                if (r.size() != 4) return false;
                unsigned p = shot[(size_t)(767 - (int)(r[1] + 5)) * 1024 + (size_t)(r[0] + 5)];
                if (greenish(p) != (c.kind == 1) || reddish(p) != (c.kind == 2)) return false;
            }
            return true;
        },
        20000))
        << "the cells' colours";

    // Clicks at the middle of a part, as the frame tree has it when it is clicked.
    auto click = [&](std::vector<unsigned> ids) {
        const std::vector<float> r = part(TestReadFile(frames_), ids);
        ASSERT_EQ(4u, r.size());
        HostTestClick(d_, device_, (int)(r[0] + r[2] / 2), (int)(768 - r[1] - r[3] / 2));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    const std::string answer = dmservice::CardAnswer(dmservice::DefaultAccounts().at(1));
    click({6, (unsigned)(answer[0] == '0' ? 1 : 0)});
    click({6, 10});
    for (char digit : answer) click({6, (unsigned)(digit - '0')});
    click({2});
    EXPECT_TRUE(service_.WaitFor("auth: matrix card answered", 30000)) << service_.Output();
    EXPECT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).rfind("screen 2\n", 0) == 0; }, 60000))
        << TestReadFile(frames_) << TestReadFile(root_ + ".out");

    QuitOnDisplay();
}

// The road a player takes into the world on a display: the login by keys through the portal
// library, the character selection with the account's characters, play (the service's form
// file puts the button at the bottom right), the loading screen while the town loads, then the
// game screen once the service has announced the player's agent and the townsperson, whose
// records it sent first, with the player's own character in front of the camera; a click on
// the ground and then the forward key held down each send movement requests, which the service
// journals, and the world's picture changes where the character walked; closing the window
// ends the program with status 0, no leak report and an archive that reads back. Screenshots
// at login, select and twice in the world stay in the build's screenshot folder.
TEST_F(MainService, OnADisplayTheRoadGoesIntoTheWorld) {
    if (!OnDisplay("road", {"DUSKMERE_TEST_FRAMES=1"})) return;
    AwaitLoginDialog();
    if (HasFatalFailure()) return;
    EXPECT_TRUE(HostTestWaitFor([&] { return NotBlank(Screenshot(d_, device_, "road-1-login")); }, 30000));
    // The login dialog's box stands where the form places it (400 units square from (312, 184)),
    // its account and password fields across it.
    auto share = [](const std::vector<unsigned>& p, int x0, int y0, int x1, int y1, auto what) {
        long n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += what(p[(size_t)y * 1024 + (size_t)x]);
        return (double)n / ((double)(x1 - x0) * (y1 - y0));
    };
    auto boxFill = [](unsigned c) { return c == 0x2A3346u; };
    auto fieldFill = [](unsigned c) { return c == 0x10141Cu; };
    std::vector<unsigned> login;
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            login = Screenshot(d_, device_, "road-1-login");
            return share(login, 332, 204, 692, 564, boxFill) > 0.3;
        },
        30000))
        << TestReadFile(root_ + "/Logs/Duskmere.log");
    EXPECT_LT(share(login, 0, 0, 300, 768, boxFill), 0.01) << "nothing of the box left of it";
    EXPECT_GT(share(login, 360, 241, 700, 255, fieldFill), 0.8) << "the account field";
    EXPECT_GT(share(login, 360, 317, 700, 331, fieldFill), 0.8) << "the password field";
    TypeKeys(d_, device_, "player@duskmere.test\tduskmere\n");
    ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).rfind("screen 2\n", 0) == 0; }, 60000))
        << TestReadFile(frames_) << TestReadFile(root_ + ".out");
    EXPECT_TRUE(LogHas(root_, "Portal login success", 0));
    // The strip along the bottom holds a portrait for each of the account's two characters:
    // two separate runs of columns showing the portraits' blue backdrop above the figure.
    auto backdrop = [](unsigned c) {
        int r = (int)(c >> 16 & 0xFF), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
        return std::abs(r - 0x20) < 24 && std::abs(g - 0x40) < 24 && std::abs(b - 0xC0) < 24;
    };
    auto portraits = [&](const std::vector<unsigned>& picture) {
        std::vector<std::pair<int, int>> found;
        for (int x = 0; x < 1024 && picture.size() == 1024u * 768u; x++) {
            int n = 0;
            for (int y = 448; y < 700; y++) n += backdrop(picture[(size_t)y * 1024 + (size_t)x]);
            if (n >= 4 && (found.empty() || found.back().second != x)) found.push_back({x, x});
            if (n >= 4) found.back().second = x + 1;
        }
        return found;
    };
    // The select screen, once its camera has come to rest and the portraits are drawn (a
    // starved program may rest a moment before them).
    std::vector<unsigned> select;
    std::vector<std::pair<int, int>> runs;
    HostTestWaitFor(
        [&] {
            select = Settled(d_, device_, "road-2-select");
            runs = portraits(select);
            return runs.size() == 2;
        },
        60000);
    EXPECT_TRUE(NotBlank(select));
    EXPECT_EQ(2u, runs.size()) << "a portrait for each character";
    // Each portrait's card (the opaque square its backdrop fills) shows the figure's head and
    // shoulders: the figure's face and body, framed by the backdrop above and beside it.
    for (const auto& run : runs) {
        int top = 768, bottom = 0;
        for (int y = 448; y < 700; y++)
            for (int x = run.first; x < run.second; x++)
                if (backdrop(select[(size_t)y * 1024 + (size_t)x]))
                    top = std::min(top, y), bottom = std::max(bottom, y + 1);
        ASSERT_LT(top, bottom);
        EXPECT_GT(share(select, run.first, top, run.second, bottom, FigureOrFace), 0.2)
            << "the figure in the portrait at x " << run.first << "-" << run.second;
        EXPECT_GT(share(select, run.first, top, run.second, bottom, backdrop), 0.1)
            << "the backdrop around it at x " << run.first << "-" << run.second;
    }
    // Behind the pages the stage: its floor across the bottom of the picture, the sky above,
    // and the selected character standing at the stage spot in the middle, above the strip.
    EXPECT_GT(share(select, 0, 600, 1024, 768, StageFloor), 0.25) << "the stage floor";
    EXPECT_GT(share(select, 0, 0, 1024, 300, StageSky), 0.5) << "the sky";
    EXPECT_GT(share(select, 462, 400, 562, 448, FigureCrimson), 0.5) << "the character at the stage spot";
    EXPECT_LT(share(select, 0, 300, 300, 448, FigureCrimson), 0.01) << "nothing of the figure far left of the spot";
    EXPECT_LT(share(select, 724, 300, 1024, 448, FigureCrimson), 0.01) << "nothing of the figure far right of the spot";
    // Play, at the middle of its button.
    HostTestClick(d_, device_, 934, 728);
    EXPECT_TRUE(service_.WaitFor("auth: play (map 1)", 30000)) << service_.Output();
    // The town's manifest brings the map file, and the map loads from it.
    EXPECT_TRUE(service_.WaitFor("game: the manifest is downloaded", 60000)) << service_.Output();
    EXPECT_TRUE(service_.WaitFor("game: map loaded, in game", 60000)) << service_.Output();
    EXPECT_FALSE(LogHas(root_, "Creating default map", 0)) << TestReadFile(root_ + "/Logs/Duskmere.log");
    EXPECT_TRUE(service_.WaitFor("game: agents announced (player 1001, townsperson 2000)", 10000)) << service_.Output();
    ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).rfind("screen 8\n", 0) == 0; }, 60000))
        << TestReadFile(frames_) << TestReadFile(root_ + "/Logs/Duskmere.log");
    std::vector<unsigned> before;

    // The game view's own windows that the town shows stand over the world: the compass on
    // the right, the skill bar along the bottom (its backdrop reaching 16 units past it), the
    // chat and the start menu's button at the lower left, at the upper left the unlock blurb
    // of the maps the town unlocks, above the skill bar the notify text of the quest the town
    // gives (the first item of each queue), the player's energy, health and experience bars under the skill
    // bar, the district picker at the upper right and the trade button while it shows. Their
    // rectangles from the frame dump, widened by the backdrop's margin, are left out of every count of the
    // world below; the world's checks hold for the rest.
    std::string hudTree;
    std::vector<bool> hud((size_t)1024 * 768, false);
    auto addHud = [&](const std::string& tree) {
        const std::vector<unsigned> hudFrames[] = {{2, 6, 13},    {2, 6, 101},   {2, 6, 12},  {2, 6, 110},
                                                   {2, 6, 97, 0}, {2, 6, 96, 0}, {2, 6, 108}, {2, 6, 109},
                                                   {2, 6, 79},    {2, 6, 76},    {2, 6, 112}};
        for (const std::vector<unsigned>& ids : hudFrames) {
            const std::vector<float> r = FrameRect(tree, ids);
            if (r.size() != 4 || FrameLine(tree, ids).find(" hidden") != std::string::npos) continue;
            for (int y = std::max(0, (int)(768 - r[1] - r[3]) - 16); y < std::min(768, (int)(768 - r[1]) + 16); y++)
                for (int x = std::max(0, (int)r[0] - 16); x < std::min(1024, (int)(r[0] + r[2]) + 16); x++)
                    hud[(size_t)y * 1024 + (size_t)x] = true;
        }
    };

    // The world: the town under its sky. The sky's picture across the top: blue with white
    // clouds (a dome without its picture would be one even colour); below the horizon
    // the grass west (left) of the street and the paving under and ahead of the character, each
    // in its texture (the grass's light and dark patches, the stones and their dark joints,
    // where a plain surface would be even); the house ahead on the right, its ochre plaster
    // between the timbers, and a second one far beyond it; the pond on the left, and the lilac
    // flowers that cover the grass before it.
    auto at = [](const std::vector<unsigned>& p, int x, int y) { return p[(size_t)y * 1024 + (size_t)x]; };
    auto rgb = [](unsigned c, int k) { return (int)(c >> (16 - 8 * k) & 0xFF); };
    auto blueSky = [&](unsigned c) { return rgb(c, 2) > rgb(c, 0) + 40; };
    auto cloud = [&](unsigned c) {
        return std::min({rgb(c, 0), rgb(c, 1), rgb(c, 2)}) >= 190 && rgb(c, 2) >= rgb(c, 0);
    };
    auto sky = [&](unsigned c) { return blueSky(c) || cloud(c); };
    auto grass = [&](unsigned c) { return rgb(c, 1) > rgb(c, 0) + 25 && rgb(c, 1) > rgb(c, 2) + 40; };
    auto paving = [&](unsigned c) {
        return rgb(c, 0) >= rgb(c, 1) && rgb(c, 1) >= rgb(c, 2) && rgb(c, 0) - rgb(c, 2) < 45 && rgb(c, 0) > 50;
    };
    auto plaster = [&](unsigned c) {
        return rgb(c, 0) > 150 && rgb(c, 1) > 110 && rgb(c, 0) > rgb(c, 1) && rgb(c, 2) * 4 < rgb(c, 1) * 3;
    };
    auto water = [&](unsigned c) { return rgb(c, 2) > rgb(c, 0) + 50 && rgb(c, 2) > rgb(c, 1) + 15; };
    // The blossoms' lilac (their yellow hearts are a texel or two).
    auto flowers = [&](unsigned c) {
        return rgb(c, 2) > rgb(c, 1) + 30 && rgb(c, 0) > rgb(c, 1) + 20 && rgb(c, 2) > 120;
    };
    // The world's pixels of a region that show `what`, and how many world pixels it has.
    auto count = [&](const std::vector<unsigned>& p, int x0, int y0, int x1, int y1, auto what) {
        long n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += !hud[(size_t)y * 1024 + (size_t)x] && what(at(p, x, y));
        return n;
    };
    auto world = [&](int x0, int y0, int x1, int y1) {
        return count(before, x0, y0, x1, y1, [](unsigned) { return true; });
    };
    // How much the brightness of a region's world pixels that show `what` spreads (its standard
    // deviation): a textured surface's light and dark parts, where a plain one is even.
    auto spread = [&](const std::vector<unsigned>& p, int x0, int y0, int x1, int y1, auto what) {
        double n = 0, sum = 0, squares = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) {
                const unsigned c = at(p, x, y);
                if (hud[(size_t)y * 1024 + (size_t)x] || !what(c)) continue;
                const double l = (3 * rgb(c, 0) + 6 * rgb(c, 1) + rgb(c, 2)) / 10.0;
                n++, sum += l, squares += l * l;
            }
        return n ? std::sqrt(squares / n - (sum / n) * (sum / n)) : 0.0;
    };
    // The first frames of the town may still be coming in (its textures, the windows that open
    // over it): the picture is taken again, with the windows where they are then, until the
    // sky shows across the top and the skill bar's slots their empty slot's picture, as they
    // do once the town stands (each picture comes in on its own: either may be first).
    auto skyBand = [&] { return count(before, 0, 0, 1024, 150, sky) > world(0, 0, 1024, 150) * 99 / 100; };
    // How many pixels of the skill bar (its frame's rectangle `bar`) show the empty slot's picture.
    auto slotPicture = [&](const std::vector<float>& bar) {
        return MainColourCount(before, bar, dmservice::kSkillDefaultIconColour & 0xFFFFFF);
    };
    auto slotsDrawn = [&] {
        const std::vector<float> bar = FrameRect(hudTree, {2, 6, 101});
        return bar.size() == 4 && slotPicture(bar) > (long)(bar[2] * bar[3]) / 2;
    };
    const bool settled = HostTestWaitFor(
        [&] {
            hudTree = TestReadFile(frames_);
            std::fill(hud.begin(), hud.end(), false);
            addHud(hudTree);
            before = Screenshot(d_, device_, "road-3-world");
            return before.size() == 1024u * 768u && skyBand() && slotsDrawn();
        },
        30000);
    ASSERT_EQ(1024u * 768u, before.size());
    EXPECT_TRUE(settled) << "the town under its sky, the skill bar's slots drawn";
    const std::vector<float> barRect = FrameRect(hudTree, {2, 6, 101});
    ASSERT_EQ(4u, barRect.size()) << hudTree;
    const long band = world(0, 0, 1024, 150);
    // The compass at the right edge (136 wide) shows its own ground and dots: left out below.
    const int compassLeft = 1024 - 150;
    EXPECT_GT(count(before, 0, 0, 1024, 150, sky), band * 99 / 100) << "the sky across the top";
    // The picture's clouds: broad white patches over part of the blue, which they set off.
    auto clouds = [&](const std::vector<unsigned>& p, const char* shot) {
        const long white = count(p, 0, 0, 1024, 150, cloud);
        EXPECT_GT(white, band / 10) << "clouds in " << shot;
        EXPECT_LT(white, band * 2 / 3) << "blue between the clouds in " << shot;
        EXPECT_GT(spread(p, 0, 0, 1024, 150, sky), 15.0) << "the clouds against the blue in " << shot;
    };
    clouds(before, "the first world shot");
    EXPECT_EQ(0, count(before, 420, 450, compassLeft, 768, sky)) << "no sky below the horizon";
    EXPECT_GT(count(before, 130, 175, 380, 260, grass), world(130, 175, 380, 260) * 9 / 10) << "grass on the west";
    EXPECT_GT(spread(before, 130, 175, 380, 260, grass), 3.5) << "the grass's patches";
    EXPECT_EQ(0, count(before, 420, 170, compassLeft, 768, grass)) << "no grass east of the street";
    EXPECT_GT(count(before, 0, 600, 1024, 768, paving), world(0, 600, 1024, 768) * 9 / 10)
        << "paving under the character";
    EXPECT_GT(count(before, 560, 380, 880, 560, paving), world(560, 380, 880, 560) * 9 / 10) << "paving ahead";
    EXPECT_GT(spread(before, 560, 380, 880, 560, paving), 15.0) << "the paving's stones and joints";
    EXPECT_GT(count(before, 830, 200, 960, 310, plaster), world(830, 200, 960, 310) / 3) << "the house on the right";
    // A prop far away shows as well as a near one: the second house, about 1800 units ahead.
    EXPECT_GT(count(before, 600, 170, 720, 270, plaster), world(600, 170, 720, 270) / 8) << "the far house ahead";
    EXPECT_GT(count(before, 0, 270, 260, 310, water), world(0, 270, 260, 310) / 10) << "the pond on the left";
    EXPECT_LT(count(before, 300, 170, compassLeft, 768, water), 200) << "no water right of the pond";
    EXPECT_GT(count(before, 0, 280, 280, 440, flowers), world(0, 280, 280, 440) / 8) << "the flowers on the grass";
    EXPECT_LT(count(before, 420, 170, compassLeft, 768, flowers), 50) << "no flowers on the paving";
    // The ground reaches up to the sky: no unpainted (black) band between them.
    auto dark = [](unsigned c) { return std::max({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}) < 32; };
    EXPECT_EQ(0, count(before, 0, 150, 1024, 450, dark)) << "a black band between sky and ground";
    // The skill bar, the chat and the start menu's button leave more than half of it.
    EXPECT_GT(world(0, 600, 1024, 768), 1024L * 168 / 2) << "the bottom band is mostly world";
    EXPECT_EQ(std::string::npos, TestReadFile(root_ + "/Logs/Duskmere.log").find("ChCli: ")) << "no record was missing";
    // Nothing stands over the character's head: the town's record names no text, so no banner
    // (the view's child 0) shows a name.
    EXPECT_EQ("", FrameLine(hudTree, {2, 6, 0, 0})) << hudTree;
    // The skill bar's eight empty slots show the empty slot's picture inside their frames,
    // not an opaque black strip.
    {
        const int x0 = (int)barRect[0], y0 = (int)(768 - barRect[1] - barRect[3]);
        long black = 0;
        for (int y = y0; y < y0 + (int)barRect[3]; y++)
            for (int x = x0; x < x0 + (int)barRect[2]; x++) black += dark(at(before, x, y));
        EXPECT_GT(slotPicture(barRect), (long)(barRect[2] * barRect[3]) / 2) << "the empty slots' picture";
        EXPECT_EQ(0, black) << "no black in the skill bar";
    }
    // The player's own character stands in front of the camera that follows it: its crimson
    // figure in the middle of the picture, its feet on the ground below the middle, and
    // nothing of it anywhere else.
    auto ownCharacter = [&](const std::vector<unsigned>& p, const char* shot) {
        EXPECT_GT(share(p, 462, 360, 562, 540, FigureCrimson), 0.15) << "the own character in " << shot;
        EXPECT_EQ(count(p, 0, 0, 1024, 768, FigureCrimson), count(p, 462, 360, 562, 540, FigureCrimson))
            << "nothing of the figure elsewhere in " << shot;
    };
    ownCharacter(before, "the first world shot");

    // A click on the ground ahead of the character walks it there: the ground moves under the
    // camera that follows it, under the same sky.
    HostTestClick(d_, device_, 512, 300);
    EXPECT_TRUE(HostTestWaitFor(
        [&] { return service_.Output().find("service: game: move request") != std::string::npos; }, 10000))
        << service_.Output() << TestReadFile(root_ + "/Logs/Duskmere.log");
    // The walk shows as the ground passing under the view: the picture is taken again until it
    // does (a loaded machine draws the walk's first frames late).
    std::vector<unsigned> walked;
    long groundChanged = 0;
    HostTestWaitFor(
        [&] {
            walked = Screenshot(d_, device_, "road-4-world-walked");
            if (walked.size() != before.size()) return false;
            groundChanged = 0;
            for (int y = 450; y < 768; y++)
                for (int x = 0; x < 1024; x++)
                    groundChanged += !hud[(size_t)y * 1024 + (size_t)x] && at(before, x, y) != at(walked, x, y);
            return groundChanged > world(0, 450, 1024, 768) / 4;
        },
        30000);
    ASSERT_EQ(before.size(), walked.size());
    EXPECT_GT(groundChanged, world(0, 450, 1024, 768) / 4) << "the ground moved";
    ownCharacter(walked, "the shot after the walk");
    // The unlock blurb grows once its map's picture has loaded (its icon and lines beside the
    // first line): its rectangle now is left out too.
    addHud(TestReadFile(frames_));
    EXPECT_GT(count(walked, 0, 0, 1024, 150, sky), world(0, 0, 1024, 150) * 99 / 100) << "the sky across the top";
    clouds(walked, "the shot after the walk");
    // A map's name banner (the view's child 0, from 3 s after the entry) would show its two
    // lines in the middle of the picture: their letters are no unpainted band.
    std::vector<unsigned> noBanner = walked;
    for (unsigned line : {0u, 1u}) {
        const std::vector<float> r = FrameRect(TestReadFile(frames_), {2, 6, 0, line});
        if (r.size() != 4) continue;
        for (int y = std::max(0, (int)(768 - r[1] - r[3]) - 2); y < std::min(768, (int)(768 - r[1]) + 2); y++)
            for (int x = std::max(0, (int)r[0] - 2); x < std::min(1024, (int)(r[0] + r[2]) + 2); x++)
                noBanner[(size_t)y * 1024 + (size_t)x] = 0xFFFFFF;
    }
    EXPECT_EQ(0, count(noBanner, 0, 150, 1024, 450, dark)) << "a black band between sky and ground";
    EXPECT_EQ(std::string::npos, TestReadFile(root_ + "/Logs/Duskmere.log").find("file '0x002389' could not"))
        << "the ground marker's model is served";
    // The walk keeps to the paving, away from the pond: the character walks without a splash
    // or ring in water (files 43043 and 42631, which the content does not have).
    for (const char* splash : {"'0x00a823'", "'0x00a687'"})
        EXPECT_EQ(std::string::npos, TestReadFile(root_ + "/Logs/Duskmere.log").find(splash)) << splash;

    // The forward key held down walks the character on: the client asks the server to move it.
    size_t heard = service_.Output().size();
    SendKey(d_, device_, XK_w, KeyPress);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    SendKey(d_, device_, XK_w, KeyRelease);
    EXPECT_TRUE(HostTestWaitFor(
        [&] { return service_.Output().find("service: game: move request", heard) != std::string::npos; }, 10000))
        << service_.Output().substr(heard);

    // The game menu's key asks whether to quit or to go back to the character selection; the
    // middle answer leaves the world for the select screen, the account still logged in.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    PressKey(d_, device_, XK_F10);
    std::vector<float> back;
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            return (back = FrameRect(TestReadFile(frames_), {1, 4})).size() == 4;
        },
        10000))
        << TestReadFile(frames_);
    if (back.size() == 4) {
        EXPECT_TRUE(NotBlank(Screenshot(d_, device_, "road-5-game-menu")));
        HostTestClick(d_, device_, (int)(back[0] + back[2] / 2), (int)(768 - back[1] - back[3] / 2));
        EXPECT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).rfind("screen 2\n", 0) == 0; }, 60000))
            << TestReadFile(frames_) << TestReadFile(root_ + "/Logs/Duskmere.log");
        // The same select screen as before play, once its camera has come to rest: its
        // picture differs in few pixels.
        std::vector<unsigned> again;
        long differ = 0;
        HostTestWaitFor(
            [&] {
                again = Settled(d_, device_, "road-6-select-again");
                differ = 0;
                for (size_t i = 0; i < again.size() && i < select.size(); i++) differ += again[i] != select[i];
                return again.size() == select.size() && differ < (long)again.size() / 20;
            },
            60000);
        ASSERT_EQ(select.size(), again.size());
        EXPECT_LT(differ, (long)again.size() / 20);
    }

    QuitOnDisplay();
    archive_reader::Archive archive;
    std::string why;
    EXPECT_TRUE(archive_reader::Read(TestReadFile(root_ + "/Dm.dat"), &archive, &why)) << why;
    auto town = archive.files.find(dmservice::kMapFileId);
    ASSERT_NE(archive.files.end(), town);
    // The town was bloated once as it came in (stream 1 beside the packed map), so that its
    // first load found it.
    EXPECT_NE(town->second.end(), town->second.find(1));
    const std::string log = TestReadFile(root_ + "/Logs/Duskmere.log");
    EXPECT_EQ(std::string::npos, log.find("Attempting to re-bloat")) << log;
    EXPECT_EQ(std::string::npos, log.find("failed to bloat")) << log;
    // Nothing the start-up, the screens or the town ask for is missing or refused.
    for (const char* missing :
         {"ModelEffectsInitialize() failed", "Failed to load category init file", "Failed to load eax init file",
          "' not found", "Failed to load message of the day file", "missing ui texture"})
        EXPECT_EQ(std::string::npos, log.find(missing)) << missing << "\n" << log;
}

// The same road without a display, on the surfaceless device: the start record's account,
// password and character name log in at once through the portal library, and the program
// shows the character selection with the account's characters, their previews built from
// the figure's part files of the start-up list, on the stage whose models come with it too.
// Nothing past it is taken here: without a
// display no input reaches the program (a recorded event file replays without a game
// connection), so play, the walk and the quit question are the display test's.
TEST_F(MainService, WithoutADisplayTheCommandLineLogsInToTheCharacterSelection) {
    std::string root = FreshRoot("headless");
    std::string frames = root + "/Logs/Frames.txt";
    pid_t pid =
        Start(root, {"-email", "player@duskmere.test", "-password", "duskmere", "-character", "Ayla Dawnstrider"}, true,
              "", {"DUSKMERE_TEST_FRAMES=1"});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    EXPECT_TRUE(service_.WaitFor("auth: login player@duskmere.test (2 characters)", 120000)) << service_.Output();
    EXPECT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames).rfind("screen 2\n", 0) == 0; }, 60000))
        << TestReadFile(frames) << TestReadFile(root + "/Logs/Duskmere.log");
    EXPECT_TRUE(LogHas(root, "Portal login success", 10000));
    EXPECT_TRUE(LogHas(root, "OnAccountLogin err=0", 10000));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::string log = TestReadFile(root + "/Logs/Duskmere.log");
    // No figure part (13320, 13326) and no model of the stage (the floor 301007, the
    // surroundings 300852 and 300851, the pedestal 164377, the sky 301069, the highlight
    // 301072, the surface 229360, the extras 301016 and 301026) is missing.
    for (const char* served : {"'0x003408'", "'0x00340e'", "'0x0497cf'", "'0x049734'", "'0x049733'", "'0x028219'",
                               "'0x04980d'", "'0x049810'", "'0x037ff0'", "'0x0497d8'", "'0x0497e2'"})
        EXPECT_EQ(std::string::npos, log.find(served)) << served << "\n" << log;
    kill(pid, SIGTERM);
    MainTestWait(pid, 60);
}

// Told by its command line, the service enters the player into an explorable area with skills
// 1-8 on the bar, the account's preferences binding the number keys to the bar and switching
// the double tap on. The first slot's key uses its skill, which needs no target; forward
// pressed twice and let go runs on: the walk orders keep coming.
TEST_F(MainService, OnADisplayTheBarsKeysUseSkillsAndADoubleTapRunsOn) {
    RestartService("explorable", {"--play", "explorable"});
    if (HasFatalFailure() || !OnDisplay("bar", {"DUSKMERE_TEST_FRAMES=1"})) return;
    PlayByKeys("bar", "game: map loaded, in game");
    if (HasFatalFailure()) return;
    ASSERT_TRUE(service_.WaitFor("game: skill bar sent (skills 1-7, skill 1 twice)", 10000)) << service_.Output();
    std::this_thread::sleep_for(std::chrono::seconds(2));

    PressKey(d_, device_, XK_1);
    EXPECT_TRUE(service_.WaitFor("game: use request 0x4C (skill 1, target 0)", 10000))
        << service_.Output() << TestReadFile(root_ + "/Logs/Duskmere.log");

    // Forward twice within a fifth of a second, then nothing held: the character runs on. The
    // presses carry the times the X server would give them, 50 ms apart; however late a busy
    // machine lets the program read them, it measures the time between them by those.
    auto moves = [&] {
        const std::string out = service_.Output();
        size_t n = 0;
        for (size_t at = out.find("game: move request 0x43"); at != std::string::npos;
             at = out.find("game: move request 0x43", at + 1))
            n++;
        return n;
    };
    const size_t before = moves();
    const Time at = ServerTime(d_);
    SendKey(d_, device_, XK_w, KeyPress, at);
    SendKey(d_, device_, XK_w, KeyRelease, at + 10);
    SendKey(d_, device_, XK_w, KeyPress, at + 50);
    SendKey(d_, device_, XK_w, KeyRelease, at + 60);
    ASSERT_TRUE(HostTestWaitFor([&] { return moves() > before; }, 10000)) << service_.Output();
    const size_t first = moves();
    EXPECT_TRUE(HostTestWaitFor([&] { return moves() >= first + 2; }, 15000))
        << "the walk orders keep coming with no key held\n"
        << service_.Output();

    QuitOnDisplay();
}

// In the town with the performance monitor on, the service's townsperson hits the player once
// a second and says something with each hit: the game view shows no banner (child 0) for a
// town whose record names no text, the number each hit floats up over the player's agent
// (child 0x1000000 + 1001), the words
// in a bubble over the townsperson (child 0x2000000 + 2000, its text in child 3), and the
// monitor's line with the server's load; the townsperson shows its name plate
// (child 0x3000000 + 2000) once a click targets it, which shows the target frame (child 111).
// The picture shows the numbers' digits (the service draws their glyphs in magenta) above the
// character's head, and the townsperson below its bubble as a person: the figure in the
// townsfolk's yellow, taller than wide, its face above its clothes, nothing white there.
TEST_F(MainService, OnADisplayTheTownspersonHitsThePlayerAndSpeaks) {
    RestartService("service-attacks", {"--townsperson", "attacks"});
    if (HasFatalFailure() || !OnDisplay("attacks", {"DUSKMERE_TEST_FRAMES=texts"}, {"-windowed", "-perf"})) return;
    ASSERT_TRUE(
        HostTestWaitFor([&] { return TestReadFile(frames_).find("\n        11 ") != std::string::npos; }, 60000))
        << TestReadFile(frames_);
    EXPECT_EQ("", MainAwaitWords(frames_)) << "the login screen";
    TypeKeys(d_, device_, "player@duskmere.test\tduskmere\n");
    ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).rfind("screen 2\n", 0) == 0; }, 60000))
        << TestReadFile(frames_) << TestReadFile(root_ + ".out");
    Settled(d_, device_, "attacks-1-select");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "the select screen";
    HostTestClick(d_, device_, 934, 728);
    EXPECT_EQ("", MainUnresolvedOnScreen(frames_, 7, 8, 120000)) << "the loading screen";
    ASSERT_TRUE(service_.WaitFor("game: agents announced (player 1001, townsperson 2000)", 120000))
        << service_.Output();
    ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).rfind("screen 8\n", 0) == 0; }, 60000))
        << TestReadFile(frames_) << TestReadFile(root_ + "/Logs/Duskmere.log");
    EXPECT_TRUE(service_.WaitFor("game: the townsperson attacks the player 1001", 10000)) << service_.Output();
    EXPECT_EQ("", MainAwaitWords(frames_)) << "the game screen";

    const unsigned kGame = 2, kView = 6;
    auto line = [&](std::vector<unsigned> ids) {
        ids.insert(ids.begin(), {kGame, kView});
        return FrameLine(TestReadFile(frames_), ids);
    };
    auto shows = [&](std::vector<unsigned> ids, const std::string& text, int ms) {
        return HostTestWaitFor(
            [&] {
                const std::string l = line(ids);
                return !l.empty() && l.find(" hidden") == std::string::npos && l.find(text) != std::string::npos;
            },
            ms);
    };
    // No name banner: the town's record names no text, and no other string stands in for it.
    EXPECT_EQ("", line({0, 0})) << TestReadFile(frames_);
    EXPECT_EQ("", line({0, 1})) << TestReadFile(frames_);
    // A number over the player's agent, a bubble with the townsperson's words over it (the
    // hits come a second apart; a starved program takes longer to the first).
    EXPECT_TRUE(shows({0x1000000 + 1001}, "", 30000))
        << TestReadFile(frames_) << TestReadFile(root_ + "/Logs/Duskmere.log");
    // The bubble draws its text itself: its text control stays hidden.
    EXPECT_TRUE(shows({0x2000000 + 2000}, "", 30000)) << TestReadFile(frames_);
    EXPECT_NE(std::string::npos, line({0x2000000 + 2000, 3}).find("\"Well met\"")) << TestReadFile(frames_);
    // The monitor's line ends with the server's load.
    EXPECT_TRUE(shows({7}, " SrvCpu", 10000)) << TestReadFile(frames_);

    // The digits stand above the character's head (the character fills the middle of the
    // picture from y 360 down): magenta pixels above it, none in the lower half.
    auto magenta = [](unsigned c) {
        unsigned r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
        return r > 150 && b > 150 && g < 80;
    };
    auto count = [&](const std::vector<unsigned>& p, int x0, int y0, int x1, int y1) {
        long n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) n += magenta(p[(size_t)y * 1024 + (size_t)x]);
        return n;
    };
    std::vector<unsigned> shot;
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            shot = Screenshot(d_, device_, "attacks-2-hit");
            return shot.size() == 1024u * 768u && count(shot, 312, 0, 712, 400) > 20;
        },
        15000))
        << TestReadFile(frames_) << TestReadFile(root_ + "/Logs/Duskmere.log");
    // Below the head in the player's column (the windows at the view's sides, such as an unlock
    // announcement with its picture, are not the digits).
    if (shot.size() == 1024u * 768u) EXPECT_EQ(0, count(shot, 312, 500, 712, 768)) << "no digits below the head";

    const std::vector<float> bubble = FrameRect(TestReadFile(frames_), {kGame, kView, 0x2000000 + 2000});
    ASSERT_EQ(4u, bubble.size()) << TestReadFile(frames_);
    const int cx = (int)(bubble[0] + bubble[2] / 2), top = (int)(768 - bubble[1]);
    // Below the bubble (120 units either side, 240 down) the townsperson: the townsfolk's yellow
    // (lit, so measured by its hue: red a little over green, both far over blue, unlike the
    // players' crimson and the skin) in a shape at least twice as tall as wide, the figure's skin
    // above its top (the face), and no white (the placeholder model a person is not).
    if (shot.size() == 1024u * 768u) {
        long yellow = 0, skin = 0, white = 0;
        int x0 = 1024, x1 = -1, y0 = 768, y1 = -1;
        for (int y = std::max(0, top); y < std::min(768, top + 240); y++)
            for (int x = std::max(0, cx - 120); x < std::min(1024, cx + 120); x++) {
                const unsigned c = shot[(size_t)y * 1024 + (size_t)x];
                const int r = (int)(c >> 16 & 0xFF), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
                if (r > 150 && g > 110 && r > g + 15 && g > b + 70) {
                    yellow++;
                    x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
                }
                white += r >= 235 && g >= 235 && b >= 235;
            }
        for (int y = std::max(0, y0 - 30); y < y0; y++)
            for (int x = std::max(0, x0); x <= std::min(1023, x1); x++) {
                const unsigned c = shot[(size_t)y * 1024 + (size_t)x];
                const int r = (int)(c >> 16 & 0xFF), g = (int)(c >> 8 & 0xFF), b = (int)(c & 0xFF);
                skin += r > 180 && g > 130 && b > 90 && r > b + 40;
            }
        EXPECT_GT(yellow, 60) << "the townsfolk's yellow below the bubble";
        EXPECT_GE(y1 - y0 + 1, 2 * (x1 - x0 + 1)) << "a figure taller than wide: " << x0 << "-" << x1 << " x " << y0
                                                   << "-" << y1;
        EXPECT_GT(skin, 4) << "a face above the clothes";
        EXPECT_LT(white, 20) << "white below the bubble";
    }

    // A click on the townsperson (below its bubble) targets it: the target frame shows its
    // close button and the townsperson's name plate comes up.
    bool targeted = false;
    for (int dy = 20; dy <= 240 && !targeted; dy += 20) {
        HostTestClick(d_, device_, cx, top + dy);
        targeted = shows({111, 2}, "", 1000);
    }
    EXPECT_TRUE(targeted) << "the target frame's close button\n" << TestReadFile(frames_);
    EXPECT_TRUE(shows({0x3000000 + 2000}, "", 5000)) << "the target's plate\n" << TestReadFile(frames_);
    Screenshot(d_, device_, "attacks-3-target");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "the target frame";

    QuitOnDisplay();
}

// How a session waits, hands over, ends and mends itself, in a suite of its own: the
// program's suites share test processes eight at a time, and these runs would lengthen the
// longest of them.
class MainServiceSession : public MainService {};

namespace {

// The ids from the root frame down to the first frame of the dump with that child id whose
// parent has the given id; empty when there is none.
std::vector<unsigned> PathTo(const std::string& dump, unsigned parent, unsigned id) {
    std::istringstream lines(dump);
    std::string line;
    std::vector<unsigned> stack;
    while (std::getline(lines, line)) {
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || indent % 2 || line.compare(0, 6, "screen") == 0) continue;
        unsigned child = 0;
        if (sscanf(line.c_str() + indent, "%u", &child) != 1) continue;
        stack.resize(indent / 2);
        if (!stack.empty() && child == id && stack.back() == parent) {
            std::vector<unsigned> path(stack.begin() + 1, stack.end());
            path.push_back(child);
            return path;
        }
        stack.push_back(child);
    }
    return {};
}

// The child ids directly under the frame at the end of a path (from the root's children).
std::vector<unsigned> ChildrenOf(const std::string& dump, const std::vector<unsigned>& path) {
    std::istringstream lines(dump);
    std::string line;
    std::vector<unsigned> stack, out;
    while (std::getline(lines, line)) {
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos || indent % 2 || line.compare(0, 6, "screen") == 0) continue;
        unsigned child = 0;
        if (sscanf(line.c_str() + indent, "%u", &child) != 1) continue;
        stack.resize(indent / 2);
        if (stack.size() == path.size() + 1 && std::equal(path.begin(), path.end(), stack.begin() + 1))
            out.push_back(child);
        stack.push_back(child);
    }
    return out;
}

}  // namespace

// In the explorable area the fighting display stands: the bar's eight slots show their skills
// with the keys bound to them; a click on the first slot uses its skill, whose two seconds of
// activation fill the warm-up bar while the slot's clock counts its recharge; the effects show
// the buff and the lowered morale, the damage monitor the skill the townsperson hit back with,
// and the help guide, opened by its key, lists that skill among the recent ones and draws the
// words of its basic topics. The frame dump names the texts: the topics' words are read from it.
TEST_F(MainService, OnADisplayTheFightingDisplayFollowsTheBarTheEffectsAndTheHits) {
    RestartService("fighting", {"--play", "explorable"});
    if (HasFatalFailure() || !OnDisplay("fighting", {"DUSKMERE_TEST_FRAMES=texts"})) return;
    PlayByKeys("fight", "game: buff (skill 3) and morale (90) sent");
    if (HasFatalFailure()) return;

    // The bar: eight slots, each with its icon, and each icon with the label of its number key.
    std::vector<unsigned> bar;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            const std::string tree = TestReadFile(frames_);
            bar = PathTo(tree, 6, 101);
            if (bar.empty() || ChildrenOf(tree, bar).size() != 8) return false;
            for (unsigned slot = 0; slot < 8; slot++) {
                std::vector<unsigned> icon = bar;
                icon.insert(icon.end(), {slot, 2});
                const std::vector<unsigned> parts = ChildrenOf(tree, icon);
                if (std::find(parts.begin(), parts.end(), 6u) == parts.end()) return false;
            }
            return true;
        },
        30000))
        << TestReadFile(frames_);
    std::vector<unsigned> view(bar.begin(), bar.end() - 1);
    auto has = [&](std::vector<unsigned> under, unsigned id) {
        std::vector<unsigned> path = view;
        path.insert(path.end(), under.begin(), under.end());
        const std::vector<unsigned> ids = ChildrenOf(TestReadFile(frames_), path);
        return std::find(ids.begin(), ids.end(), id) != ids.end();
    };
    // The effects show the morale (child 3) and the buff of skill 3 (child 4 + 3).
    EXPECT_TRUE(HostTestWaitFor([&] { return has({75}, 3) && has({75}, 7); }, 10000)) << TestReadFile(frames_);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<unsigned> barShot = Settled(d_, device_, "fight-3-bar");
    // Each slot's icon and the buff's icon show a picture inside their frames: none is an
    // opaque black square (the pictures come with the start-up files).
    {
        const std::string tree = TestReadFile(frames_);
        std::vector<std::vector<unsigned>> icons;
        for (unsigned slot = 0; slot < 8; slot++) {
            icons.push_back(bar);
            icons.back().insert(icons.back().end(), {slot, 2});
        }
        icons.push_back(view);
        icons.back().insert(icons.back().end(), {75, 7});
        for (const std::vector<unsigned>& icon : icons) {
            const std::vector<float> r = FrameRect(tree, icon);
            ASSERT_EQ(4u, r.size()) << tree;
            long black = 0;
            for (int y = (int)(768 - r[1] - r[3]); y < (int)(768 - r[1]); y++)
                for (int x = (int)r[0]; x < (int)(r[0] + r[2]); x++) {
                    const unsigned c = barShot[(size_t)y * 1024 + (size_t)x];
                    black += std::max({c >> 16 & 0xFF, c >> 8 & 0xFF, c & 0xFF}) < 32;
                }
            EXPECT_LT(black, (long)(r[2] * r[3]) / 20) << "black in the icon at " << r[0] << "," << r[1];
        }
    }

    // A click on the first slot uses skill 1.
    std::vector<unsigned> slot0 = bar;
    slot0.push_back(0);
    const std::vector<float> r = FrameRect(TestReadFile(frames_), slot0);
    ASSERT_EQ(4u, r.size()) << TestReadFile(frames_);
    HostTestClick(d_, device_, (int)(r[0] + r[2] / 2), (int)(768 - r[1] - r[3] / 2));
    EXPECT_TRUE(service_.WaitFor("game: use request 0x4C (skill 1, target 0)", 10000)) << service_.Output();
    ASSERT_TRUE(service_.WaitFor("game: skill 1 activated for 2 s; the townsperson hits back with skill 8", 10000))
        << service_.Output();
    // The warm-up bar of the two-second activation and the slot's recharge clock.
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            return has({104}, 0x1000001) && has({101, 0, 2}, 12);
        },
        10000))
        << TestReadFile(frames_);
    EXPECT_TRUE(NotBlank(Screenshot(d_, device_, "fight-4-activation")));
    // The damage monitor's entry for the skill that hit.
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            return has({14}, 0) && !ChildrenOf(TestReadFile(frames_),
                                               [&] {
                                                   std::vector<unsigned> p = view;
                                                   p.insert(p.end(), {14, 0});
                                                   return p;
                                               }())
                                        .empty();
        },
        10000))
        << TestReadFile(frames_) << TestReadFile(root_ + "/Logs/Duskmere.log");

    // H opens the help guide (window-table row 16, child 34): its third group of topics, the
    // recent skills, lists the skill that hit.
    PressKey(d_, device_, XK_h);
    auto recentSkills = [&] {
        const std::string tree = TestReadFile(frames_);
        const std::vector<unsigned> guide = PathTo(tree, 6, 34);
        if (guide.empty()) return (size_t)0;
        // The guide's scrolling view (child 3) holds the content inside its clip (0, 0); the
        // content's second list (1) the groups, the third group (item 2) the recent skills,
        // whose list (child 1) holds the entries.
        std::vector<unsigned> entries = guide;
        entries.insert(entries.end(), {3, 0, 0, 1, 2, 1});
        return ChildrenOf(tree, entries).size();
    };
    EXPECT_TRUE(HostTestWaitFor([&] { return recentSkills() == 1; }, 10000)) << TestReadFile(frames_);
    // Each basic topic (the content's first list, its group's entries) draws its words, also
    // those whose string file comes in after the guide was first drawn.
    const std::vector<std::string> topics = {"Getting Started", "Controls", "Skills", "Quests", "Trading"};
    auto topicLines = [&] {
        const std::string tree = TestReadFile(frames_);
        std::vector<unsigned> entries = PathTo(tree, 6, 34);
        entries.insert(entries.end(), {3, 0, 0, 0, 0, 1});
        std::string out;
        for (unsigned k = 0; k < topics.size(); k++) {
            std::vector<unsigned> label = entries;
            label.insert(label.end(), {k, 0});
            out += FrameLine(tree, label) + "\n";
        }
        return out;
    };
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            const std::string lines = topicLines();
            return std::all_of(topics.begin(), topics.end(), [&](const std::string& t) {
                return lines.find(" drawn \"" + t + "\"") != std::string::npos;
            });
        },
        10000))
        << topicLines();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_TRUE(NotBlank(Screenshot(d_, device_, "fight-5-help-guide")));

    QuitOnDisplay();
}

// Without a display the program waits at its login screen, which nobody sees: it says so once
// on standard error, with how to give it a display. A second copy started on the same data
// root hands over to the running one and ends with status 0, saying so on standard error and
// in the log. A stop request (SIGTERM, as a service manager or the build script sends it)
// ends the running copy as a quit does: status 0, the reason in the log, the archive closed
// whole and no sanitizer report.
TEST_F(MainServiceSession, WithoutADisplayTheProgramWaitsHandsOverAndStopsOnRequest) {
    std::string root = FreshRoot("stop");
    std::string frames = root + "/Logs/Frames.txt";
    pid_t pid = Start(root, {}, true, "", {"DUSKMERE_TEST_FRAMES=1"});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames).rfind("screen 1\n", 0) == 0; }, 120000))
        << TestReadFile(frames) << TestReadFile(root + ".out");
    const std::string waits =
        "Duskmere: without a display nobody sees the game: it waits at its login screen (to show it, set DISPLAY to "
        "an X display, or start the program under xvfb-run)\n";
    std::string out = TestReadFile(root + ".out");
    size_t at = out.find(waits);
    EXPECT_NE(std::string::npos, at) << out;
    EXPECT_EQ(std::string::npos, out.find(waits, at + 1)) << "said once";

    std::string secondOut = root + ".second.out";
    pid_t second = MainTestSpawn({"-nosound", "-authsrv", auth_}, root, "", secondOut,
                                 {"DUSKMERE_HOSTS=" + service_.Hosts(), "DUSKMERE_SERVER_KEY=" + service_.Key()});
    ASSERT_GT(second, 0);
    MainTestReaper secondReaper{second};
    EXPECT_EQ(0, MainTestWait(second, 120)) << TestReadFile(secondOut);
    const std::string handOver = "another copy of the program runs on this data root: it takes over, and this one ends";
    EXPECT_EQ("Duskmere: " + handOver + "\n", TestReadFile(secondOut));
    EXPECT_TRUE(LogHas(root, "] " + handOver + "\n", 1000));

    kill(pid, SIGTERM);
    EXPECT_EQ(0, MainTestWait(pid, 120)) << TestReadFile(root + ".out");
    EXPECT_TRUE(LogHas(root, "] Quitting: the system asked the program to stop (signal 15, SIGTERM)\n", 1000));
    out = TestReadFile(root + ".out");
    for (const char* report : {"LeakSanitizer", "AddressSanitizer", "runtime error", "fatal error", "exit status"})
        EXPECT_EQ(std::string::npos, out.find(report)) << report << "\n" << out;
    archive_reader::Archive archive;
    std::string why;
    EXPECT_TRUE(archive_reader::Read(TestReadFile(root + "/Dm.dat"), &archive, &why)) << why;
    EXPECT_EQ(0u, archive.flags) << "closed whole";
}

// A stop request while the start waits for the player's answer to the question about the
// video card (asked of a software renderer) ends the program at once, as asked: the question
// closes, the status is 0 and nothing reports a failed start.
TEST_F(MainServiceSession, OnADisplayAStopEndsTheProgramWhileItsQuestionWaits) {
    HostTestXServer server;
    if (!server.Start("1024x768x24")) GTEST_SKIP() << "no X server (Xvfb) can be started";
    Display* d = XOpenDisplay(server.Display().c_str());
    ASSERT_NE(nullptr, d);
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    std::string root = FreshRoot("stop-question");
    pid_t pid = Start(root, {"-windowed"}, true, server.Display());
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    auto questionShown = [&] {
        for (auto& [id, a] : MainTestShownWindows(d, "Duskmere"))
            if (a.width == 600 && a.height == 200) return true;
        return false;
    };
    ASSERT_TRUE(HostTestWaitFor(questionShown, 120000)) << TestReadFile(root + ".out");

    kill(pid, SIGTERM);
    EXPECT_EQ(0, MainTestWait(pid, 60)) << TestReadFile(root + ".out");
    EXPECT_TRUE(LogHas(root, "] Quitting: the system asked the program to stop (signal 15, SIGTERM)\n", 1000));
    std::string out = TestReadFile(root + ".out");
    for (const char* report : {"LeakSanitizer", "AddressSanitizer", "runtime error", "exit status"})
        EXPECT_EQ(std::string::npos, out.find(report)) << report << "\n" << out;
    XCloseDisplay(d);
}

// A content file that the archive finds corrupt is fetched again in the same session: with
// every string file of the archive damaged on the disk, the login screen still shows its
// words once the fresh copies have come from the file server.
TEST_F(MainServiceSession, AContentFileFoundCorruptIsFetchedAgainInTheSameSession) {
    std::string root = FreshRoot("corrupt");
    ASSERT_EQ(0, RunToEnd(root, {"-image"}, 300)) << TestReadFile(root + ".out");
    std::string image = TestReadFile(root + "/Dm.dat");
    archive_reader::Archive archive;
    std::string why;
    ASSERT_TRUE(archive_reader::Read(image, &archive, &why)) << why;
    for (uint32_t file = 0; file < dmservice::kStringFiles; file++) {
        auto f = archive.files.find(dmservice::StringFileId(file));
        ASSERT_NE(archive.files.end(), f) << file;
        const std::string& stored = f->second.at(0).stored;
        size_t place = image.find(stored);
        ASSERT_NE(std::string::npos, place) << file;
        image[place + stored.size() / 2] ^= 0x20;
    }
    TestWriteFile(root + "/Dm.dat", image);
    std::string before = service_.Output();

    std::string frames = root + "/Logs/Frames.txt";
    pid_t pid = Start(root, {}, true, "", {"DUSKMERE_TEST_FRAMES=texts"});
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            std::string tree = TestReadFile(frames);
            return tree.rfind("screen 1\n", 0) == 0 && tree.find(" \"Account Name\"") != std::string::npos;
        },
        120000))
        << TestReadFile(frames) << TestReadFile(root + ".out");
    EXPECT_NE(std::string::npos, TestReadFile(root + ".out").find("Duskmere: File 0x33ae stream 0x0 is corrupt\n"))
        << TestReadFile(root + ".out");
    EXPECT_NE(std::string::npos, service_.Output().find("service: files " + files_ + ": sent " +
                                                            std::to_string(dmservice::StringFileId(0)) + " (",
                                                        before.size()))
        << service_.Output().substr(before.size());
    kill(pid, SIGTERM);
    EXPECT_EQ(0, MainTestWait(pid, 120));
}

// Character creation runs in a suite of its own: it is the longest of the program's runs, and
// with it the display suite outlasted the test time on a busy machine.
class MainServiceCreation : public MainService {};

// Character creation on a display, against a service that gives the account a free slot: the
// select screen's create button leads through the card page to the creation screen, whose game
// connection the play request of kind 11 opens; the service dresses the preview for the
// profession the screen asks for (0x66) and re-dyes a piece (0x8A) when a swatch is clicked;
// the six steps are walked with the screen's next button; a name the account already has is
// refused with a text that quotes it; a new one is created with an appearance word of the
// chosen chapter and profession (0x91), played into the town, and listed at the next login.
TEST_F(MainServiceCreation, OnADisplayANewCharacterIsCreatedAndPlayed) {
    RestartService("service-slot", {"--free-slot", "yes"});
    // The command line logs in (the login dialog's own keys are another test's).
    const std::vector<std::string> login = {"-windowed", "-email",     "player@duskmere.test", "-password",
                                            "duskmere",  "-character", "Ayla Dawnstrider"};
    if (HasFatalFailure() || !OnDisplay("create", {"DUSKMERE_TEST_FRAMES=texts"}, login)) return;
    ASSERT_TRUE(service_.WaitFor("auth: login player@duskmere.test (2 characters)", 120000)) << service_.Output();
    ASSERT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).rfind("screen 2\n", 0) == 0; }, 60000))
        << service_.Output() << TestReadFile(root_ + "/Logs/Duskmere.log");
    // Clicks the middle of a frame found by its child ids under the root frame, once it is shown.
    auto click = [&](std::vector<unsigned> ids, const char* what) {
        std::vector<float> r;
        EXPECT_TRUE(HostTestWaitFor(
            [&] { return (r = FrameRect(TestReadFile(frames_), ids)).size() == 4 && r[2] > 0 && r[3] > 0; }, 30000))
            << what << "\n"
            << TestReadFile(frames_);
        if (r.size() != 4) return false;
        HostTestClick(d_, device_, (int)(r[0] + r[2] / 2), (int)(768 - r[1] - r[3] / 2));
        return true;
    };
    auto screen = [&](const char* kind) {
        return HostTestWaitFor(
            [&] { return TestReadFile(frames_).rfind(std::string("screen ") + kind + "\n", 0) == 0; }, 60000);
    };
    // The select screen's create button (child 10 of the selection, page 1 of the pre-game
    // screen 5 under "Game" 2), then the card page's next button (child 4 of page 2).
    Settled(d_, device_, "create-1-select");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "the select screen";
    ASSERT_TRUE(click({2, 5, 1, 10}, "the create button"));
    ASSERT_TRUE(screen("3")) << TestReadFile(frames_);
    EXPECT_EQ("", MainAwaitWords(frames_)) << "the card page";
    ASSERT_TRUE(click({2, 5, 2, 4}, "the card page's next button"));
    ASSERT_TRUE(service_.WaitFor("auth: play for character creation", 30000)) << service_.Output();
    ASSERT_TRUE(service_.WaitFor("game: character creation opened", 30000)) << service_.Output();
    ASSERT_TRUE(service_.WaitFor("game: creation screen up", 30000))
        << service_.Output() << TestReadFile(root_ + ".out") << TestReadFile(root_ + "/Logs/Duskmere.log");
    // The chapter page chose its chapter and asked for profession 1's preview, which the
    // service dressed.
    ASSERT_TRUE(HostTestWaitFor(
        [&] { return service_.Output().find("service: game: preview 0x66 chapter ") != std::string::npos; }, 30000))
        << service_.Output();
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return FrameRect(TestReadFile(frames_), {2, 3, 12}).size() == 4;
        },
        60000))
        << TestReadFile(frames_) << TestReadFile(root_ + "/Logs/Duskmere.log");
    Settled(d_, device_, "create-2-chapter");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "create-2-chapter";
    // Next through profession, sex and appearance to the body step.
    for (const std::string shot : {"create-3-profession", "create-4-sex", "create-5-appearance", "create-6-body"}) {
        ASSERT_TRUE(click({2, 3, 12}, "next"));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        // The sex step's two cards (page 8's card scene) carry their captions, which the dump
        // lists as the scene's words.
        if (shot == "create-4-sex") {
            std::vector<std::string> captions;
            EXPECT_TRUE(HostTestWaitFor(
                [&] {
                    const MainFrameTree tree(TestReadFile(frames_));
                    const auto cards = tree.frames.find("0/2/3/8/0");
                    captions = cards == tree.frames.end() || !cards->second.shown ? std::vector<std::string>{}
                                                                                  : cards->second.quoted;
                    return captions == std::vector<std::string>{"Male", "Female"};
                },
                20000))
                << ::testing::PrintToString(captions) << "\n"
                << TestReadFile(frames_);
        }
        Screenshot(d_, device_, shot);
        EXPECT_EQ("", MainAwaitWords(frames_)) << shot;
    }
    // A swatch of the torso's row (group 1 of the colours page 5): the third colour, 3.
    std::vector<float> swatches;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            return (swatches = FrameRect(TestReadFile(frames_), {2, 3, 5, 1, 2})).size() == 4 && swatches[2] > 0;
        },
        30000))
        << TestReadFile(frames_);
    HostTestClick(d_, device_, (int)(swatches[0] + 2 * 28 + 12), (int)(768 - swatches[1] - 12));
    EXPECT_TRUE(service_.WaitFor("game: dye 0x8A slot 2 colour 3", 30000)) << service_.Output();
    ASSERT_TRUE(click({2, 3, 12}, "next to the name"));
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    EXPECT_EQ("", MainAwaitWords(frames_)) << "the name step";
    // A name the account has: refused, the refusal's text quoting it.
    TypeKeys(d_, device_, "Ayla Dawnstrider");
    ASSERT_TRUE(click({2, 3, 11}, "create"));
    ASSERT_TRUE(service_.WaitFor("game: name \"Ayla Dawnstrider\" refused", 30000)) << service_.Output();
    EXPECT_TRUE(HostTestWaitFor(
        [&] {
            const std::string tree = TestReadFile(frames_);
            return tree.find("The name Ayla Dawnstrider is already taken.") != std::string::npos;
        },
        30000))
        << TestReadFile(frames_);
    Screenshot(d_, device_, "create-7-name-taken");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "create-7-name-taken";
    PressKey(d_, device_, XK_Return);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // A new name, typed over the old one.
    for (int i = 0; i < 20; i++) PressKey(d_, device_, XK_BackSpace);
    TypeKeys(d_, device_, "Mira Vale");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(click({2, 3, 11}, "create again"));
    const std::string loading = MainUnresolvedOnScreen(frames_, 7, 8, 120000);
    ASSERT_TRUE(service_.WaitFor("game: character \"Mira Vale\" created", 30000)) << service_.Output();
    // The create request carried the name and an appearance word of the chapter's campaign
    // and of the profession the preview was last dressed in.
    std::string journal = service_.Output();
    const std::string createLine = "create 0x91 \"Mira Vale\" appearance ";
    size_t create = journal.rfind(createLine);
    ASSERT_NE(std::string::npos, create) << journal;
    unsigned word = (unsigned)std::stoul(journal.substr(create + createLine.size(), 8), nullptr, 16);
    size_t preview = journal.rfind("preview 0x66 chapter ", create);
    ASSERT_NE(std::string::npos, preview);
    unsigned chapter = 0, profession = 0;
    ASSERT_EQ(2, sscanf(journal.c_str() + preview, "preview 0x66 chapter %u profession %u", &chapter, &profession));
    EXPECT_EQ(profession, word >> 20 & 15) << std::hex << word;
    EXPECT_EQ(chapter - 1, word >> 30) << std::hex << word;
    // Played into the town.
    EXPECT_TRUE(service_.WaitFor("auth: character Mira Vale", 30000)) << service_.Output();
    EXPECT_TRUE(service_.WaitFor("game: map loaded, in game", 60000)) << service_.Output();
    EXPECT_TRUE(screen("8")) << TestReadFile(frames_) << TestReadFile(root_ + "/Documents/Duskmere/Quillfen.log");
    Screenshot(d_, device_, "create-8-world");
    EXPECT_EQ("", loading) << "the loading screen";
    EXPECT_EQ("", MainAwaitWords(frames_)) << "create-8-world";
    HostTestAskToClose(d_, device_);
    EXPECT_EQ(0, MainTestWait(pid_, 60)) << TestReadFile(root_ + ".out")
                                         << TestReadFile(root_ + "/Documents/Duskmere/Quillfen.log");
    EXPECT_EQ(std::string::npos, TestReadFile(root_ + ".out").find("LeakSanitizer")) << TestReadFile(root_ + ".out");

    // The next login lists three characters, the new one among them: chosen by name on the
    // command line, its details are the select screen's.
    std::vector<std::string> again = login;
    again.back() = "Mira Vale";
    pid_ = Start(root_, again, true, xserver_->Display(), {"DUSKMERE_TEST_FRAMES=texts"});
    ASSERT_GT(pid_, 0);
    device_ = MainTestAwaitDeviceWindow(d_, 1024, 768, 120000);
    ASSERT_NE(0u, device_) << TestReadFile(root_ + ".out");
    EXPECT_TRUE(service_.WaitFor("auth: login player@duskmere.test (3 characters)", 60000)) << service_.Output();
    EXPECT_TRUE(screen("2")) << TestReadFile(frames_);
    EXPECT_TRUE(HostTestWaitFor([&] { return TestReadFile(frames_).find("Mira Vale") != std::string::npos; }, 30000))
        << "the select screen shows the new character\n"
        << TestReadFile(frames_);
    Settled(d_, device_, "create-9-select-again");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "create-9-select-again";
    QuitOnDisplay();
}
