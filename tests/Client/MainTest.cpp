// The start-up: the start record's layout and contents, the frame-rate limit, and the
// program's exit road run as a process.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stddef.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Param.h"
#include "Client/Main.h"
#include "Client/MainProgramRun.h"
#include "Const/ConstTxtEmb.h"
#include "Exe/In.h"
#include "Pr/PrFixture.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

extern char** environ;

namespace {

// Field offsets in the order the record is laid out.
TEST(MainStartRecordLayout, FieldsLieInTheirOrder) {
    struct Field {
        size_t offset, expected;
    } fields[] = {
        {offsetof(MainStartRecord, flags), 0},
        {offsetof(MainStartRecord, soundEax), 4},
        {offsetof(MainStartRecord, soundOptimizeStereo), 8},
        {offsetof(MainStartRecord, email), 12},
        {offsetof(MainStartRecord, modifiersHeld), 524},
        {offsetof(MainStartRecord, postProcess), 528},
        {offsetof(MainStartRecord, soundGlobalFocus), 532},
        {offsetof(MainStartRecord, soundHardware3d), 536},
        {offsetof(MainStartRecord, password), 540},
        {offsetof(MainStartRecord, characterName), 1052},
        {offsetof(MainStartRecord, reflections), 1092},
        {offsetof(MainStartRecord, shadowQuality), 1096},
        {offsetof(MainStartRecord, terrainQuality), 1100},
        {offsetof(MainStartRecord, textureLod), 1104},
        {offsetof(MainStartRecord, noLod), 1108},
        {offsetof(MainStartRecord, volMaster), 1112},
        {offsetof(MainStartRecord, volMusic), 1116},
        {offsetof(MainStartRecord, volBackground), 1120},
        {offsetof(MainStartRecord, volDialog), 1124},
        {offsetof(MainStartRecord, volEffect), 1128},
        {offsetof(MainStartRecord, volUi), 1132},
        {offsetof(MainStartRecord, soundQuality), 1136},
    };
    for (const Field& f : fields) EXPECT_EQ(f.expected, f.offset);
    EXPECT_EQ(1140u, sizeof(MainStartRecord));
}

class MainStart : public prtest::PrFixture {
protected:
    void SetUp() override {
        PrFixture::SetUp();
        PrLoad();
    }
    void TearDown() override {
        ParamParseText(u"");
        PrFixture::TearDown();
    }
};

// Each field comes from its own preference: give every one a distinct value.
TEST_F(MainStart, TheRecordCarriesEachPreferenceInItsField) {
    ParamParseText(u"-password pw");
    PrSetFlag(PR_FLAG_SOUND_EAX, 1);
    PrSetFlag(PR_FLAG_SOUND_OPTIMIZE_STEREO, 1);
    PrSetFlag(PR_FLAG_POST_PROCESS, 0);
    PrSetFlag(PR_FLAG_SOUND_GLOBAL_FOCUS, 1);
    PrSetFlag(PR_FLAG_SOUND_HARDWARE_3D, 0);
    PrSetFlag(PR_FLAG_NO_LOD, 1);
    PrSetEnum(PR_ENUM_REFLECTIONS, 3);
    PrSetEnum(PR_ENUM_SHADOW_QUALITY, 4);
    PrSetEnum(PR_ENUM_TERRAIN_QUALITY, 2);
    PrSetNumber(PR_NUMBER_TEXTURE_LOD, 1);
    PrSetNumber(PR_NUMBER_VOL_MASTER, 91);
    PrSetNumber(PR_NUMBER_VOL_MUSIC, 11);
    PrSetNumber(PR_NUMBER_VOL_BACKGROUND, 12);
    PrSetNumber(PR_NUMBER_VOL_DIALOG, 13);
    PrSetNumber(PR_NUMBER_VOL_EFFECT, 14);
    PrSetNumber(PR_NUMBER_VOL_UI, 15);
    PrSetNumber(PR_NUMBER_SOUND_QUALITY, 3);
    MainStartRecord r;
    memset(&r, 0xCC, sizeof r);
    MainFillStartRecord(&r);
    EXPECT_EQ(0u, r.flags);
    EXPECT_EQ(1u, r.soundEax);
    EXPECT_EQ(1u, r.soundOptimizeStereo);
    EXPECT_EQ(0u, r.postProcess);
    EXPECT_EQ(1u, r.soundGlobalFocus);
    EXPECT_EQ(0u, r.soundHardware3d);
    EXPECT_EQ(1u, r.noLod);
    EXPECT_EQ(3u, r.reflections);
    EXPECT_EQ(4u, r.shadowQuality);
    EXPECT_EQ(2u, r.terrainQuality);
    EXPECT_EQ(1u, r.textureLod);
    EXPECT_EQ(91u, r.volMaster);
    EXPECT_EQ(11u, r.volMusic);
    EXPECT_EQ(12u, r.volBackground);
    EXPECT_EQ(13u, r.volDialog);
    EXPECT_EQ(14u, r.volEffect);
    EXPECT_EQ(15u, r.volUi);
    EXPECT_EQ(3u, r.soundQuality);
    EXPECT_EQ(std::u16string(u"pw"), std::u16string(r.password));
    EXPECT_EQ(0u, r.modifiersHeld);
}

// The e-mail and the character name come from the command line, else the stored
// preference; the name is cut to 19 characters.
TEST_F(MainStart, TextsFallBackToThePreferencesAndAreBounded) {
    struct Case {
        const char16_t* commandLine;
        const char16_t* storedEmail;
        const char16_t* storedName;
        const char16_t* email;
        const char16_t* name;
    } cases[] = {
        {u"", u"", u"", u"", u""},
        {u"", u"kept@example.com", u"Kept Name", u"kept@example.com", u"Kept Name"},
        {u"-email given@example.com -character \"Given Name\"", u"kept@example.com", u"Kept Name",
         u"given@example.com", u"Given Name"},
        {u"-character ABCDEFGHIJKLMNOPQRSTUVWXYZ", u"", u"", u"", u"ABCDEFGHIJKLMNOPQRS"},
    };
    for (const Case& c : cases) {
        ParamParseText(c.commandLine);
        PrSetString(PR_STRING_EMAIL, c.storedEmail);
        PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, c.storedName);
        MainStartRecord r;
        MainFillStartRecord(&r);
        EXPECT_EQ(std::u16string(c.email), std::u16string(r.email));
        EXPECT_EQ(std::u16string(c.name), std::u16string(r.characterName));
    }
}

// Runs the program with arguments in a fresh data root; its exit code, or -1 when it did
// not end within the time.
int RunProgram(const std::vector<std::string>& args, int seconds) {
    pid_t pid = MainTestSpawn(args, std::string(TestDataRoot()) + "/program");
    return pid < 0 ? -2 : MainTestWait(pid, seconds);
}

// The exit option ends the program at once: no installation step, no archive.
TEST(MainProgram, ExitOptionEndsAtOnce) {
    EXPECT_EQ(0, RunProgram({"-exit"}, 30));
    std::string archive = std::string(TestDataRoot()) + "/program/Dm.dat";
    EXPECT_NE(0, access(archive.c_str(), F_OK));
}

}  // namespace

namespace {

// Bad options and response files are the user's: the program reports them and goes on to
// the exit road, never a crash.
TEST(MainProgram, BadCommandLinesStillEndCleanly) {
    std::string rsp = std::string(TestDataRoot()) + "/self.rsp";
    FILE* f = fopen(rsp.c_str(), "w");
    ASSERT_NE(nullptr, f);
    fprintf(f, "-fps:notanumber @%s -port 999999999999 -email\n", rsp.c_str());
    fclose(f);
    // A parse error stops the parse and keeps what came before it, so the exit option
    // comes first.
    const std::vector<std::vector<std::string>> lines = {
        {"-exit", "-nosuchoption"},
        {"-exit", "-fps:", "-port:-1", "-authsrv"},
        {"-exit", "@" + rsp},
        {"-exit", "@/no/such/file.rsp"},
        {"-exit", "-email", std::string(5000, 'x')},
        {"-exit", "--", "-", "/"},
    };
    for (const auto& args : lines) EXPECT_EQ(0, RunProgram(args, 30)) << args[0];
}

}  // namespace

namespace {

// The diagnostic road runs the utility into "NetworkDiag.log" in the user data folder and
// quits; without a display its dialog is not shown. No preference is loaded and no game
// started, so no data archive appears.
TEST(MainProgram, DiagnosticRoadWritesItsReportAndQuits) {
    EXPECT_EQ(0, RunProgram({"-diag"}, 300));
    std::string root = std::string(TestDataRoot()) + "/program";
    std::string report = root + "/Documents/Duskmere/NetworkDiag.log";
    FILE* f = fopen(report.c_str(), "rb");
    ASSERT_NE(nullptr, f) << report;
    char head[64] = {};
    size_t n = fread(head, 1, sizeof head - 1, f);
    fclose(f);
    EXPECT_GT(n, 0u);
    EXPECT_NE(nullptr, strstr(head, "diagnostic utility"));
    EXPECT_NE(0, access((root + "/Dm.dat").c_str(), F_OK));
}

}  // namespace

namespace {

// With no file server to reach and nobody to see its windows, the program says what the
// downloader's error window would say, on standard error, and ends.
TEST(MainProgram, WithoutServersTheConnectionErrorIsReportedAndTheProgramEnds) {
    std::string out = std::string(TestDataRoot()) + "/no-server.txt";
    pid_t pid = MainTestSpawn({"-nosound"}, std::string(TestDataRoot()) + "/no-server", "", out);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(0, MainTestWait(pid, 120));
    FILE* f = fopen(out.c_str(), "rb");
    ASSERT_NE(nullptr, f);
    std::string text(1 << 16, '\0');
    text.resize(fread(text.data(), 1, text.size(), f));
    fclose(f);
    EXPECT_NE(std::string::npos, text.find("unable to connect")) << text;
}

}  // namespace

namespace {

// A failed installation check stops the start. With `uninstall` and an installation on
// record the installation menu is due (after the rights it needs are checked), and nobody can
// answer it or see the rights' message: either says what it would show, on standard error,
// and the program ends through its exit road without starting the downloader or touching
// the installation.
TEST(MainProgram, AFailedInstallationCheckReportsAndEnds) {
    std::string root = std::string(TestDataRoot()) + "/inst-check";
    TestRemoveTree(root);
    mkdir(root.c_str(), 0700);
    std::u16string self = TestClientPath(DM_PROGRAM);
    MainTestRecordInstallation(root, self);
    std::string out = root + ".txt";
    pid_t pid = MainTestSpawn({"-uninstall", "-nosound"}, root, "", out);
    ASSERT_GT(pid, 0);
    MainTestReaper reaper{pid};
    EXPECT_EQ(0, MainTestWait(pid, 120));
    std::string text = TestReadFile(out);
    if (geteuid() == 0) {
        EXPECT_NE(std::string::npos, text.find("Duskmere is currently installed at this location:")) << text;
        EXPECT_NE(std::string::npos, text.find(std::string(self.begin(), self.end()))) << text;
    } else {
        EXPECT_NE(std::string::npos, text.find(ConstTxtEmbGet(27 + IN_TEXT_ADMIN_ERROR))) << text;
    }
    EXPECT_EQ(std::string::npos, text.find("unable to connect")) << text;
    EXPECT_NE(0, access((root + "/Dm.dat").c_str(), F_OK));
    EXPECT_EQ(0, access(DM_PROGRAM, F_OK));
}

}  // namespace
