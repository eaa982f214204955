#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Exe/ExeTime.h"
#include "Support/TestAssert.h"
#include "Support/TestText.h"

namespace {

struct Seen {
    LogLevel level;
    std::u16string text;
};
std::vector<Seen> s_seen;

void CaptureSink(LogLevel level, const wchar* text) { s_seen.push_back({level, text}); }
void OtherSink(LogLevel, const wchar*) {}

// Registers the capturing sink for one test.
struct Capture {
    Capture() {
        s_seen.clear();
        LogAddSink(CaptureSink);
    }
    ~Capture() { LogRemoveSink(CaptureSink); }
};

}  // namespace

TEST(Log, FormatsAndDispatchesToEverySink) {
    Capture cap;
    LogPrintf(2, "%s %d %S", "text", 42, u"wide");
    LogPrintfW(0, u"%s=%u", u"w\u4E2D", 7u);
    LogPrintf(1, "caf\xE9");  // 8-bit text comes from the ANSI code page
    ASSERT_EQ(s_seen.size(), 3u);
    EXPECT_EQ(s_seen[0].level, 2u);
    EXPECT_EQ(s_seen[0].text, u"text 42 wide");
    EXPECT_EQ(s_seen[1].level, 0u);
    EXPECT_EQ(s_seen[1].text, u"w\u4E2D=7");
    EXPECT_EQ(s_seen[2].text, u"caf\u00E9");

    std::string longText(2000, 'x');
    LogPrintf(3, "%s", longText.c_str());
    std::u16string longWide(2000, u'y');
    LogPrintfW(3, u"%s", longWide.c_str());
    ASSERT_EQ(s_seen.size(), 5u);
    EXPECT_EQ(s_seen[3].text, std::u16string(1023, u'x'));
    EXPECT_EQ(s_seen[4].text, std::u16string(1023, u'y'));
}

TEST(Log, BrokenCallsAreAssertions) {
    EXPECT_ED_ASSERT(LogPrintf(4, "x"), "Log", 242);
    EXPECT_ED_ASSERT(LogPrintf(0, nullptr), "Log", 241);
    EXPECT_ED_ASSERT(LogPrintfW(4, u"x"), "Log", 253);
    EXPECT_ED_ASSERT(LogPrintfW(0, nullptr), "Log", 252);
    EXPECT_ED_ASSERT(LogReportAt(9, "f", 1, "x"), "Log", 315);
    EXPECT_ED_ASSERT(LogReportAt(0, "f", 1, nullptr), "Log", 314);
    EXPECT_ED_ASSERT(LogReportAtW(9, "f", 1, u"x"), "Log", 337);
    EXPECT_ED_ASSERT(LogReportAtW(0, "f", 1, nullptr), "Log", 336);
    EXPECT_ED_ASSERT(LogAddSink(nullptr), "Log", 209);
    EXPECT_ED_ASSERT(LogHistoryClose(nullptr), "Log", 385);
}

TEST(Log, FourSinkSlots) {
    Capture cap;  // one slot
    static std::vector<int> order;
    order.clear();
    LogSink extra[4] = {
        [](LogLevel, const wchar*) { order.push_back(1); },
        [](LogLevel, const wchar*) { order.push_back(2); },
        [](LogLevel, const wchar*) { order.push_back(3); },
        [](LogLevel, const wchar*) { order.push_back(4); },
    };
    for (LogSink s : extra) LogAddSink(s);  // the fourth finds no free slot
    LogPrintf(1, "x");
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(s_seen.size(), 1u);
    LogRemoveSink(extra[1]);
    LogRemoveSink(OtherSink);  // unknown: ignored
    LogAddSink(extra[3]);      // takes the freed slot
    order.clear();
    LogPrintf(1, "x");
    EXPECT_EQ(order, (std::vector<int>{1, 4, 3}));
    for (LogSink s : extra) LogRemoveSink(s);
    order.clear();
    LogPrintf(1, "x");
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(s_seen.size(), 3u);
}

TEST(Log, RepeatedReportsAreDroppedForTenSeconds) {
    Capture cap;
    static const char kFile[] = "Frame.cpp";
    static const char kOtherFile[] = "Frame.cpp";  // same text, another address
    u32 base = 0x40000000;
    ExeTimeSetTestOffset(base);
    LogReportAt(2, kFile, 10, "lost %d%%", 5);
    LogReportAt(2, kFile, 10, "lost %d%%", 5);  // repeat
    LogReportAt(2, kFile, 10, "lost %d%%", 6);  // other text: logged
    LogReportAt(2, kFile, 11, "lost %d%%", 5);  // other line: logged
    LogReportAt(2, kOtherFile, 10, "lost %d%%", 5);
    LogReportAtW(0, kFile, 10, u"lost %d%%", 5);  // the wide form shares the filter
    ASSERT_EQ(s_seen.size(), 4u);
    for (const Seen& s : s_seen) EXPECT_EQ(s.level, 1u);  // always level 1
    EXPECT_EQ(s_seen[0].text, u"lost 5%");
    EXPECT_EQ(s_seen[1].text, u"lost 6%");

    // A percent sign in the formatted text is not formatted a second time.
    LogReportAt(1, kFile, 20, "%s", "100%d done");
    EXPECT_EQ(s_seen.back().text, u"100%d done");
    size_t before = s_seen.size();

    ExeTimeSetTestOffset(base + 9000);  // still within the window (the real clock moves on too)
    LogReportAt(2, kFile, 10, "lost %d%%", 5);
    EXPECT_EQ(s_seen.size(), before);
    ExeTimeSetTestOffset(base + 10000);  // expired
    LogReportAt(2, kFile, 10, "lost %d%%", 5);
    EXPECT_EQ(s_seen.size(), before + 1);
    LogReportAt(2, kFile, 10, "lost %d%%", 5);
    EXPECT_EQ(s_seen.size(), before + 1);

    // Across the 32-bit wrap of the millisecond clock.
    ExeTimeSetTestOffset(base + 30000);
    u32 now = ExeTimeGetMs();
    ExeTimeSetTestOffset(base + 30000 + (0xFFFFFFF0u - now));  // just before the wrap
    LogReportAt(2, kFile, 30, "wrap");
    ExeTimeSetTestOffset(base + 30000 + (0xFFFFFFF0u - now) + 100);  // just after it
    LogReportAt(2, kFile, 30, "wrap");
    EXPECT_EQ(s_seen.size(), before + 2);
    ExeTimeSetTestOffset(0);
}

TEST(Log, HistoryReaders) {
    LogLevel level = 0;
    LogHistoryReader* late = LogHistoryOpen(0);
    EXPECT_EQ(LogHistoryRead(late, &level), nullptr);
    EXPECT_EQ(level, 4u);
    LogPrintf(2, "first");
    EXPECT_EQ(TestText(LogHistoryRead(late, &level)), u"first");
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(LogHistoryRead(late, &level), nullptr);
    EXPECT_EQ(level, 4u);

    LogPrintf(0, "second");
    LogPrintfW(3, u"third");
    // "first" was read by the only reader and is gone; a reader from the oldest kept
    // record starts at "second". The two readers' reads interleave without disturbing
    // each other.
    LogHistoryReader* all = LogHistoryOpen(LOG_HISTORY_FROM_OLDEST);
    EXPECT_EQ(TestText(LogHistoryRead(all, &level)), u"second");
    EXPECT_EQ(level, 0u);
    const wchar* kept = LogHistoryRead(late, &level);
    EXPECT_EQ(TestText(kept), u"second");
    EXPECT_EQ(TestText(LogHistoryRead(all, &level)), u"third");
    EXPECT_EQ(level, 3u);
    LogPrintf(1, "fourth");
    EXPECT_EQ(TestText(kept), u"second");  // valid until the reader's next read
    EXPECT_EQ(TestText(LogHistoryRead(all, &level)), u"fourth");
    EXPECT_EQ(LogHistoryRead(all, &level), nullptr);
    EXPECT_EQ(TestText(LogHistoryRead(late, &level)), u"third");
    EXPECT_EQ(TestText(LogHistoryRead(late, &level)), u"fourth");
    EXPECT_EQ(level, 1u);
    EXPECT_EQ(LogHistoryRead(late, &level), nullptr);
    LogHistoryClose(late);
    LogHistoryClose(all);

    // With no reader left the history keeps nothing: a new reader from the oldest finds
    // nothing old, and messages logged while no reader is open are not kept.
    LogPrintf(1, "unseen");
    LogHistoryReader* again = LogHistoryOpen(LOG_HISTORY_FROM_OLDEST);
    EXPECT_EQ(LogHistoryRead(again, &level), nullptr);
    LogPrintf(1, "seen");
    EXPECT_EQ(TestText(LogHistoryRead(again, &level)), u"seen");
    LogHistoryClose(again);
}

TEST(Log, ClosingTheOlderReaderFreesWhatOnlyItHeld) {
    LogHistoryReader* older = LogHistoryOpen(0);
    LogPrintf(1, "a");
    LogPrintf(1, "b");
    LogHistoryReader* newer = LogHistoryOpen(0);
    LogPrintf(1, "c");
    LogLevel level;
    LogHistoryReader* probe = LogHistoryOpen(LOG_HISTORY_FROM_OLDEST);
    EXPECT_EQ(TestText(LogHistoryRead(probe, &level)), u"a");
    LogHistoryClose(probe);
    LogHistoryClose(older);
    // a and b were held only by the older reader: a reader from the oldest now starts at c.
    probe = LogHistoryOpen(LOG_HISTORY_FROM_OLDEST);
    EXPECT_EQ(TestText(LogHistoryRead(probe, &level)), u"c");
    EXPECT_EQ(TestText(LogHistoryRead(newer, &level)), u"c");
    EXPECT_EQ(LogHistoryRead(newer, &level), nullptr);
    LogHistoryClose(probe);
    LogHistoryClose(newer);
}

TEST(Log, ThreadsLogWhileAReaderReads) {
    LogHistoryReader* reader = LogHistoryOpen(0);
    const int kThreads = 4, kEach = 500;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) LogPrintf(1, "%d %d", t, i);
        });
    int next[kThreads] = {0, 0, 0, 0};
    int seen = 0;
    LogLevel level;
    auto drain = [&] {
        while (const wchar* text = LogHistoryRead(reader, &level)) {
            char narrow[64];
            StrUtf8FromW(narrow, text, sizeof narrow);
            int t = -1, i = -1;
            ASSERT_EQ(sscanf(narrow, "%d %d", &t, &i), 2) << narrow;
            ASSERT_TRUE(t >= 0 && t < kThreads);
            EXPECT_EQ(i, next[t]++);  // each thread's messages in order, none lost
            ++seen;
        }
    };
    while (seen < kThreads * kEach / 2) drain();
    for (auto& th : threads) th.join();
    drain();
    EXPECT_EQ(seen, kThreads * kEach);
    LogHistoryClose(reader);
}
