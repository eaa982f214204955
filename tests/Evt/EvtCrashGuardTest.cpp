// A fault inside a bound context's run step adds the context's state to the crash report.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "EvtTestUtil.h"
#include "Exe/ExeThread.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestProcess.h"

namespace evttest {
namespace {

void StartThenFault(const EvtDispatchInfo* info, const void* data) {
    EvtSetMapId(77);
    volatile uintptr_t address = 0x10;  // hidden from the compiler
    *(volatile int*)address = 1;        // the fault the guard sees
}

class EvtCrashGuard : public EvtFixture {};

TEST_F(EvtCrashGuard, FaultInARunStepReportsTheGameContext) {
    std::string dir = std::string(TestDataRoot()) + "/evt-reports";
    mkdir(dir.c_str(), 0755);
    unlink((dir + "/Quillfen.log").c_str());
    int status = TestFork([&] {
        std::u16string w(dir.begin(), dir.end());
        ExeSetReportDir(w.c_str());
        EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND, StartThenFault, 0, nullptr, nullptr, nullptr);
        EvtContextSchedule(ctx);
        g_ms += 3723000;  // one hour, two minutes and three seconds after the start
        Pass();
    });
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 99));
    std::string report = TestReadFile(dir + "/Quillfen.log");
    size_t at = report.find("*--> Game Context <--*\r\n");
    ASSERT_NE(at, std::string::npos) << report.substr(0, 400);
    std::string section = report.substr(at + 24, report.find("*--> ", at + 24) - at - 24);
    EXPECT_EQ(0u, section.find("MapId: 77\r\nFlags: 0x")) << section;
    EXPECT_NE(section.find("\r\nElapsedTime: 01:02:03\r\n"), std::string::npos) << section;
}

}  // namespace
}  // namespace evttest
