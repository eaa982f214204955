// Running the helper program (tests/Exe/helper) from the Exe tests: copies of it in a test
// folder, its log, and waits on what it logs.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Base/Rtl/Str.h"
#include "Host/Process/HostProcess.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace helper {

// A fresh folder of the data root.
inline std::string Folder(const std::string& name) {
    std::string dir = std::string(TestDataRoot()) + "/" + name;
    TestRemoveTree(dir);
    mkdir(dir.c_str(), 0755);
    return dir;
}

inline std::string Bytes() { return TestReadFile(EXE_HELPER_PATH); }
// The helper's bytes as its second version.
inline std::string BytesV2() { return Bytes() + "\nDM-HELPER-V2"; }

inline void Install(const std::string& path, const std::string& bytes) {
    TestWriteFile(path, bytes);
    chmod(path.c_str(), 0755);
}

// The log lines of the helper runs (DM_HELPER_LOG names the file).
inline std::vector<std::string> Lines(const std::string& log) {
    std::vector<std::string> lines;
    std::string text = TestReadFile(log), line;
    if (text == "<missing>") return lines;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    return lines;
}

// Waits until the log holds a line (20 s at most, for a machine under load).
inline bool WaitForLine(const std::string& log, const std::string& wanted) {
    for (int i = 0; i < 4000; i++) {
        for (const std::string& l : Lines(log))
            if (l == wanted) return true;
        struct timespec pause = {0, 5000000};
        nanosleep(&pause, nullptr);
    }
    return false;
}

// Starts a command line with the log set; waits for it to end when wait is set.
inline HostProcess* Start(const std::string& log, const std::u16string& commandLine, bool wait = true) {
    setenv("DM_HELPER_LOG", log.c_str(), 1);
    HostProcess* p = nullptr;
    EXPECT_EQ(1u, HostProcessStart(commandLine.c_str(), nullptr, 0, &p));
    if (wait && p) {
        u32 code = 99;
        EXPECT_EQ(1u, HostProcessWait(p, HOST_PROCESS_INFINITE, &code));
        EXPECT_EQ(0u, code);
        HostProcessClose(p);
        p = nullptr;
    }
    return p;
}

// A path as a quoted argument, in the system's own form (the helper takes paths so).
inline std::u16string Quoted(const std::string& posix) {
    wchar out[1024];
    StrWFromUtf8(out, posix.c_str(), 1024);
    return u"\"" + std::u16string(out) + u"\"";
}

}  // namespace helper
