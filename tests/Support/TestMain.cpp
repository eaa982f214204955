// Test programs start here: the platform layer registers its services with the base
// library, and every run gets its own data root under the temporary folder.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "Exe/Exe.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"

namespace {

std::string s_root;

}  // namespace

const char* TestDataRoot() { return s_root.c_str(); }

int main(int argc, char** argv) {
    ExePlatformInstall();
    testing::InitGoogleTest(&argc, argv);
    const char* tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/dmtest.XXXXXX";
    char buf[4096];
    snprintf(buf, sizeof buf, "%s", pattern.c_str());
    if (!mkdtemp(buf)) {
        perror("mkdtemp");
        return 2;
    }
    s_root = buf;
    setenv("DUSKMERE_ROOT", buf, 1);
    int rc = RUN_ALL_TESTS();
    TestRemoveTree(s_root);
    return rc;
}
