// The bloater on arbitrary packed model files: the input is the image's chunk part behind a
// kind-2 or kind-5 header (the first byte picks the kind).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "../FuzzFiles.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Exe/Exe.h"
#include "Mdl/MdlBloat.h"

namespace {

HArchive s_archive = nullptr;

void CloseArchive() {
    HandleClose(s_archive);
    FuzzWaitFilesClosed();
}

}  // namespace

// Animation sources named by file id are looked up in the default archive, as in the client:
// here an empty one, open for the whole run.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    static const std::u16string path = FuzzScratchPath("fuzz_ModelBloat", ".dat");
    u32 error = 0;
    s_archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!s_archive) abort();
    FileArchiveSetDefault(s_archive);
    atexit(CloseArchive);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > 0x100000) return 0;
    std::vector<u8> image = {'f', 'f', 'q', 'f', (u8)((data[0] & 1) ? 5 : 2)};
    image.insert(image.end(), data + 1, data + size);
    Array<u8> model, collision;
    MdlBloatImages("fuzz", (u32)image.size(), image.data(), &model, &collision);
    return 0;
}
