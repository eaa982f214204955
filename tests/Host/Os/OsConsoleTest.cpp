#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Host/Os/OsConsole.h"

namespace {

std::vector<std::string> g_mutedLines;
void KeepMutedLine(const char* line) { g_mutedLines.push_back(line); }

// Standard error goes to a file of the test's for the fixture's life.
class OsConsoleTest : public ::testing::Test {
protected:
    void SetUp() override {
        fflush(stderr);
        saved_ = dup(2);
        terminal_ = open("/tmp", O_TMPFILE | O_RDWR, 0600);
        ASSERT_GE(terminal_, 0);
        ASSERT_EQ(2, dup2(terminal_, 2));
        g_mutedLines.clear();
        OsConsoleSetMutedSink(KeepMutedLine);
    }
    void TearDown() override {
        OsConsoleSetMutedSink(nullptr);
        fflush(stderr);
        dup2(saved_, 2);
        close(saved_);
        close(terminal_);
    }
    std::string Terminal() {
        std::string text;
        char block[256];
        ssize_t n;
        for (off_t at = 0; (n = pread(terminal_, block, sizeof block, at)) > 0; at += n) text.append(block, (size_t)n);
        return text;
    }
    int saved_ = -1;
    int terminal_ = -1;
};

// What a library writes to standard error inside a span (by the descriptor or through the C
// library's stream) leaves the terminal and reaches the sink line by line; the program's own
// lines meanwhile, and everything outside the span, reach the terminal.
TEST_F(OsConsoleTest, LibraryLinesInsideASpanGoToTheSinkAndTheProgramsOwnToTheTerminal) {
    const char before[] = "before\n";
    write(2, before, sizeof before - 1);
    OsConsoleMuteBegin();
    const char chatter[] = "ALSA lib conf.c: no card\nAL lib: (EE) open failed\n";
    write(2, chatter, sizeof chatter - 1);
    OsConsoleWrite("Duskmere: own line\n", 19);
    OsConsoleMuteBegin();  // spans nest: the inner end keeps muting
    fprintf(stderr, "nested without newline");
    OsConsoleMuteEnd();
    fprintf(stderr, "still muted\n");
    OsConsoleMuteEnd();
    const char after[] = "after\n";
    write(2, after, sizeof after - 1);
    EXPECT_EQ("before\nDuskmere: own line\nafter\n", Terminal());
    EXPECT_EQ((std::vector<std::string>{"ALSA lib conf.c: no card", "AL lib: (EE) open failed",
                                        "nested without newlinestill muted"}),
              g_mutedLines);
}

TEST_F(OsConsoleTest, AnUnmatchedEndAndNoSinkChangeNothing) {
    OsConsoleMuteEnd();
    OsConsoleSetMutedSink(nullptr);
    OsConsoleMuteBegin();
    fprintf(stderr, "dropped\n");
    OsConsoleMuteEnd();
    fprintf(stderr, "shown\n");
    fflush(stderr);
    EXPECT_EQ("shown\n", Terminal());
    EXPECT_TRUE(g_mutedLines.empty());
}

}  // namespace
