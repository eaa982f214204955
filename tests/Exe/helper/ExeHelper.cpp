// A small program the patch, installation and single-instance tests start as a process of
// its own. It appends one line per run to the file named by DM_HELPER_LOG. Its version is 2
// when its own file ends with the marker the tests append, else 1.
//
//   patch <file>           finishes a pending patch; version 1 then launches <file> as the
//                          patch of itself
//   install <target> <0|1> finishes a pending patch; version 1 then installs itself (as
//                          version 2) to <target>, as an administrator or not
//   relaunch <target>      starts <target> with this program's arguments and "-image"
//   default                logs the default installation folder
//   instance <name> <hold> [window]
//                          logs the single-instance answer; the holder runs until <hold> is
//                          gone, with a dialog window titled <name> when "window" is given
//                          (made before the answer is logged)
//   anything else          logs its arguments
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Str.h"
#include "Exe/In.h"
#include "Exe/OsInstance.h"
#include "Exe/OsPatch.h"
#include "Exe/OsPath.h"
#include "Exe/OsWindow.h"
#include "Host/Path/HostPath.h"
#include "Host/Process/HostProcess.h"

// Processes that hand on the patch lock end with it taken: that is no leak to report.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {

const char kMarker[] = "\nDM-HELPER-V2";

void Log(const std::string& line) {
    const char* path = getenv("DM_HELPER_LOG");
    if (!path) return;
    int fd = open(path, O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0) return;
    std::string text = line + "\n";
    if (write(fd, text.data(), text.size()) < 0) {
    }
    close(fd);
}

std::string ReadFile(const char* path) {
    FILE* f = fopen(path, "rb");
    if (!f) return "";
    std::string s;
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    fclose(f);
    return s;
}

std::u16string Client(const char* posix) {
    wchar out[HOST_PATH_BYTES];
    HostPathFromPosix(posix, out, HOST_PATH_BYTES);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::string self = ReadFile("/proc/self/exe");
    bool v2 = self.size() >= sizeof kMarker - 1 &&
              self.compare(self.size() - (sizeof kMarker - 1), sizeof kMarker - 1, kMarker) == 0;
    std::string version = v2 ? "v2" : "v1";
    std::string cmd = argc > 1 ? argv[1] : "";

    if ((cmd == "patch" && argc > 2) || (cmd == "install" && argc > 3)) {
        // Every run first finishes a pending patch; the second version stops there.
        wchar path[OS_PATH_CHARS];
        OsGetExePath(path, OS_PATH_CHARS);
        bool copy = OsPathIsPatchCopy(path);
        u32 finish = OsPatchFinish();
        Log(version + (copy ? " copy" : " real") + " finish=" + std::to_string(finish));
        if (!finish || v2) return 0;
    }
    if (cmd == "patch" && argc > 2) {
        std::string bytes = ReadFile(argv[2]);
        if (bytes.empty()) {
            Log("no patch");  // never a launch of itself without end
            return 1;
        }
        OsLaunchPatch(bytes.data(), (u32)bytes.size(), nullptr, 0);
        Log("launched");
        return 0;
    }
    if (cmd == "relaunch" && argc > 2 && strcmp(argv[argc - 1], "-image") != 0) {
        Log(OsRunPatch(Client(argv[2]).c_str(), 1) ? "relaunched" : "relaunch failed");
        return 0;
    }
    if (cmd == "install" && argc > 3) {
        static const char* const texts[IN_TEXT_COUNT] = {
            "Duskmere", "", "", "", "Path:", "Failed:", "", "", "", "Web Site", "Support", "https://example.invalid/",
            "https://example.invalid/support", "Need %u MB, have %u MB", "Removed"};
        u8 guid[16] = {1, 2, 3};
        InInit(texts, guid);
        if (argv[3][0] == '0') HostProcessSetAdminForTest(0);
        std::string bytes = self + kMarker;
        u32 ok = InInstallProgram(bytes.data(), (u32)bytes.size(), Client(argv[2]).c_str(), 0);
        Log(std::string("install=") + std::to_string(ok));
        return 0;
    }
    if (cmd == "default") {
        static const char* const texts[IN_TEXT_COUNT] = {"Duskmere"};
        u8 guid[16] = {};
        InInit(texts, guid);
        wchar folder[OS_PATH_CHARS];
        InFolderGetDefault(OS_PATH_CHARS, folder);
        char posix[HOST_PATH_BYTES];
        HostPathToPosix(folder, posix, sizeof posix);
        Log(std::string("default ") + posix);
        return 0;
    }
    if (cmd == "instance" && argc > 3) {
        u32 timedOut = 7;
        u32 other = OsSingleInstanceCheck(argv[2], &timedOut);
        struct Owner final : OsWindowOwner {
            void OnIdle() override {}
            void OnInput(const OsInputRecord*) override {}
            void OnDraw(u8*, u32) override {}
        } owner;
        bool window = !other && argc > 4 && strcmp(argv[4], "window") == 0;
        if (window) OsWindowCreate(&owner, argv[2], 100, 100, 0);
        Log("instance " + std::to_string(other) + " " + std::to_string(timedOut));
        struct stat st;
        while (!other && stat(argv[3], &st) == 0) usleep(2000);
        if (window) OsWindowDestroy(&owner);
        return 0;
    }
    std::string line = "args";
    for (int i = 1; i < argc; i++) line += std::string("|") + argv[i];
    Log(line);
    return 0;
}
