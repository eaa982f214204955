// Loading a registry file of arbitrary bytes: reads and writes through it never crash.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Host/Registry/HostReg.h"

namespace {

char s_file[4096];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char root[] = "/tmp/dmfuzzreg.XXXXXX";
    if (!mkdtemp(root)) abort();
    setenv("DUSKMERE_ROOT", root, 1);
    snprintf(s_file, sizeof(s_file), "%s/Registry", root);
    mkdir(s_file, 0777);
    snprintf(s_file, sizeof(s_file), "%s/Registry/Machine.reg", root);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FILE* f = fopen(s_file, "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    HKEY key = nullptr;
    if (HostRegOpenKey(HKEY_LOCAL_MACHINE, u"A\\B", KEY_ALL_ACCESS, &key) == 0) {
        u8 buf[64];
        u32 type = 0, bytes = sizeof(buf);
        HostRegQueryValue(key, u"v", &type, buf, &bytes);
        HostRegDeleteValue(key, u"w");
        HostRegCloseKey(key);
    }
    HostRegDeleteKey(HKEY_LOCAL_MACHINE, u"A\\B");
    return 0;
}
