// The log's standard-error and file sinks: what each shows, whole lines from many threads,
// and the file's bound with its one older file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/LogSink.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            out.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) out.push_back(line + "<no line end>");
    return out;
}

// Standard error goes to a file while alive.
class StderrToFile {
public:
    explicit StderrToFile(const std::string& path) {
        fflush(stderr);
        saved_ = dup(2);
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(fd, 2);
        close(fd);
    }
    ~StderrToFile() {
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
    }

private:
    int saved_;
};

// Four threads log at once; every line arrives whole.
void LogFromThreads(u32 level, int perThread) {
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
        threads.emplace_back([=] {
            for (int i = 0; i < perThread; i++)
                LogPrintf(level, "thread %d line %d %s", t, i, std::string(60, 'x').c_str());
        });
    for (auto& t : threads) t.join();
}

}  // namespace

TEST(LogConsole, ShowsWarningsOrEveryLineWholeAndOneAtATime) {
    struct Case {
        u32 all;
        std::vector<std::string> shown;
    } cases[] = {
        {0, {"Duskmere: warning two", "Duskmere: three", "Duskmere: caf\xC3\xA9 \xE4\xB8\xAD"}},
        {1,
         {"Duskmere: notable zero", "Duskmere: info one", "Duskmere: warning two", "Duskmere: three",
          "Duskmere: caf\xC3\xA9 \xE4\xB8\xAD"}},
    };
    std::string path = std::string(TestDataRoot()) + "/console.txt";
    for (const Case& c : cases) {
        {
            StderrToFile redirect(path);
            LogConsoleOpen(c.all);
            LogPrintf(0, "notable zero");
            LogPrintf(1, "info one");
            LogPrintf(2, "warning two");
            LogPrintf(3, "three");
            LogPrintfW(2, u"caf\u00E9 \u4E2D");  // UTF-8 on the terminal
            LogConsoleClose();
            LogPrintf(2, "after the close");
        }
        EXPECT_EQ(c.shown, Lines(TestReadFile(path))) << c.all;
    }
    {
        StderrToFile redirect(path);
        LogConsoleOpen(0);
        LogFromThreads(2, 300);
        LogConsoleClose();
    }
    std::vector<std::string> lines = Lines(TestReadFile(path));
    EXPECT_EQ(1200u, lines.size());
    std::regex whole("Duskmere: thread [0-3] line [0-9]+ x{60}");
    for (const std::string& l : lines) ASSERT_TRUE(std::regex_match(l, whole)) << l;
}

TEST(LogFile, KeepsEveryLineWithItsTimeAndLevel) {
    std::string dir = std::string(TestDataRoot()) + "/logfile";
    TestRemoveTree(dir);
    mkdir(dir.c_str(), 0700);
    std::string path = dir + "/Test.log";
    ASSERT_EQ(1u, LogFileOpen(path.c_str(), 0));
    char open[1024];
    LogFileGetPath(open, sizeof open);
    EXPECT_EQ(path, open);
    LogPrintf(0, "zero");
    LogPrintf(1, "one");
    LogPrintfW(2, u"caf\u00E9");
    LogPrintfW(2, u"smile \U0001F600 \xD83D.");  // a pair, and half of one
    LogFileClose();
    LogPrintf(2, "after the close");
    LogFileGetPath(open, sizeof open);
    EXPECT_STREQ("", open);
    std::vector<std::string> lines = Lines(TestReadFile(path));
    ASSERT_EQ(4u, lines.size()) << TestReadFile(path);
    const char* texts[] = {"[0] zero", "[1] one", "[2] caf\xC3\xA9", "[2] smile \xF0\x9F\x98\x80 \xEF\xBF\xBD."};
    std::regex stamp("[0-9]{4}-[01][0-9]-[0-3][0-9] [0-2][0-9]:[0-5][0-9]:[0-6][0-9] (.*)");
    for (size_t i = 0; i < 4; i++) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, stamp)) << lines[i];
        EXPECT_EQ(texts[i], m[1].str());
    }
    // A second run appends to what the first left.
    ASSERT_EQ(1u, LogFileOpen(path.c_str(), 0));
    LogPrintf(1, "again");
    LogFileClose();
    EXPECT_EQ(5u, Lines(TestReadFile(path)).size());
}

// Past its bound the file moves to the ".1" name (replacing an older one) and begins anew:
// the newest lines are always kept, and the two files never hold more than twice the bound.
TEST(LogFile, StaysWithinItsBoundKeepingOneOlderFile) {
    std::string dir = std::string(TestDataRoot()) + "/logbound";
    TestRemoveTree(dir);
    mkdir(dir.c_str(), 0700);
    std::string path = dir + "/Test.log";
    const u32 bound = 4096;
    ASSERT_EQ(1u, LogFileOpen(path.c_str(), bound));
    LogFromThreads(1, 100);  // about 40 KB: several moves
    LogPrintf(1, "the last line");
    LogFileClose();
    std::string current = TestReadFile(path), older = TestReadFile(path + ".1");
    EXPECT_LE(current.size(), bound);
    EXPECT_LE(older.size(), bound);
    EXPECT_GT(older.size(), bound / 2);
    std::vector<std::string> lines = Lines(older + current);
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(std::string::npos, lines.back().find("] the last line"));
    std::regex whole(".* \\[1\\] thread [0-3] line [0-9]+ x{60}");
    for (size_t i = 0; i + 1 < lines.size(); i++) ASSERT_TRUE(std::regex_match(lines[i], whole)) << lines[i];
    EXPECT_NE(0, access((path + ".2").c_str(), F_OK));
}

// Without a path the log is Logs/Duskmere.log under the data root, its folder made.
TEST(LogFile, LivesUnderTheDataRootByDefault) {
    std::string logs = std::string(TestDataRoot()) + "/Logs";
    TestRemoveTree(logs);
    ASSERT_EQ(1u, LogFileOpen(nullptr, 0));
    LogPrintf(1, "in the default file");
    char open[1024];
    LogFileGetPath(open, sizeof open);
    LogFileClose();
    EXPECT_EQ(logs + "/Duskmere.log", open);
    EXPECT_NE(std::string::npos, TestReadFile(logs + "/Duskmere.log").find("[1] in the default file\n"));
}
