/*
 * Keeps logged lines as UTF-8 in one list shared by the whole program. A capture registers
 * CaptureSink with the log for its lifetime, and the mutex lets any thread log while a test
 * searches the list.
 */
#include "Support/TestLog.h"

#include <mutex>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"

namespace {

std::mutex s_mutex;
std::vector<TestLogLine> s_lines;

void CaptureSink(LogLevel level, const wchar* text) {
    char utf8[4096];
    StrUtf8FromW(utf8, text, sizeof utf8);
    std::lock_guard<std::mutex> lock(s_mutex);
    s_lines.push_back({(u32)level, utf8});
}

}  // namespace

TestLogCapture::TestLogCapture() {
    // Lines from an earlier capture go before the sink is added, so nothing logged afterwards is
    // lost.
    Clear();
    LogAddSink(CaptureSink);
}

TestLogCapture::~TestLogCapture() { LogRemoveSink(CaptureSink); }

std::vector<TestLogLine> TestLogCapture::Lines() const {
    std::lock_guard<std::mutex> lock(s_mutex);
    // Returns a copy, which the caller can walk while other threads go on logging.
    return s_lines;
}

size_t TestLogCapture::Count(const std::string& piece) const {
    std::lock_guard<std::mutex> lock(s_mutex);
    size_t n = 0;
    for (const TestLogLine& l : s_lines)
        if (l.text.find(piece) != std::string::npos) n++;
    return n;
}

bool TestLogCapture::Has(u32 level, const std::string& text) const {
    std::lock_guard<std::mutex> lock(s_mutex);
    for (const TestLogLine& l : s_lines)
        if (l.level == level && l.text == text) return true;
    return false;
}

void TestLogCapture::Clear() {
    std::lock_guard<std::mutex> lock(s_mutex);
    s_lines.clear();
}
