// What the utility's files share: the report text and the command runner.
#pragma once
#include <stdarg.h>

#include <atomic>
#include <mutex>
#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// A growing 8-bit text appended to from several threads.
struct DiagText {
    Array<char> text;
    std::mutex lock;
    DiagText() { text.growStep = 256; }
    ~DiagText() { text.FreeStorage(); }
    void Append(const char* p, u32 n);
    void Printf(const char* fmt, ...);
    void VPrintf(const char* fmt, va_list args);
};

// Runs the command line: "*--> line <--*", then its output and error as whole lines, and the
// failure lines. A cancel ends the program.
void DiagExec(const char* line, DiagText* out, const std::atomic<u32>* cancelled);

// The text between the first "<body>" and the "</body>" after it, tags found without regard
// to case: false when the answer has not both.
bool DiagHttpBody(const std::string& response, std::string* body);
