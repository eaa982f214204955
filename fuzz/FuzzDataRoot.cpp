// Every fuzz target writes what the program would keep under the user's data root (reports,
// the registry file, user data) into a scratch folder of its own instead: DUSKMERE_ROOT names
// a fresh folder under $TMPDIR (/tmp without it) before anything reads it, whatever it named
// before, and the folder goes with everything in it when the process exits.
#include <ftw.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

namespace {

char s_root[4096];

int RemoveEntry(const char* path, const struct stat*, int, struct FTW*) {
    remove(path);
    return 0;
}

void RemoveRoot() {
    if (s_root[0]) nftw(s_root, RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

__attribute__((constructor(101))) void UseScratchDataRoot() {
    const char* tmp = getenv("TMPDIR");
    if (!tmp || tmp[0] != '/') tmp = "/tmp";
    int n = snprintf(s_root, sizeof s_root, "%s/dm_fuzz_root_XXXXXX", tmp);
    if (n <= 0 || n >= (int)sizeof s_root || !mkdtemp(s_root)) {
        fprintf(stderr, "fuzz target: no scratch folder under %s for the data root\n", tmp);
        _exit(2);
    }
    setenv("DUSKMERE_ROOT", s_root, 1);
    atexit(RemoveRoot);
}

}  // namespace
