// Collecting log lines in tests.
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/Types.h"

struct TestLogLine {
    u32 level;
    std::string text;  // UTF-8
};

// While alive, every line logged (from any thread) is kept. One capture at a time.
class TestLogCapture {
public:
    TestLogCapture();
    ~TestLogCapture();
    std::vector<TestLogLine> Lines() const;
    // Lines whose text contains the given piece.
    size_t Count(const std::string& piece) const;
    bool Contains(const std::string& piece) const { return Count(piece) != 0; }
    // Whether a line logged at level reads exactly text.
    bool Has(u32 level, const std::string& text) const;
    void Clear();
};
