// The markup interpreter over arbitrary UTF-16 text, with an image list, a bullet-less image
// callback and a run callback that sometimes stops short, as the text layout does when the
// area is full.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlTextMl.h"
#include "Exe/Exe.h"
#include "../FuzzFiles.h"

namespace {

struct FakeMaterial : HandleObject {};

void Run(const CtlTextMlStyle*, const float area[4], float pen[2], float rect[4], u32* count, const wchar* text,
         void*) {
    u32 n = 0;
    while (n < *count && text[n] != 1) n++;
    pen[0] += 8.0f * (float)n;
    if (pen[0] > area[2] - area[0]) {
        pen[0] = 0;
        pen[1] -= 16;
    }
    rect[0] = area[0];
    rect[1] = area[3] + pen[1] - 16;
    rect[2] = area[0] + pen[0];
    rect[3] = area[3] + pen[1];
    *count = n;
}

void Image(const CtlTextMlStyle*, HGrMaterial material, const float*, const float*, const float*, const float*,
           const float*, void*) {
    if (!material) __builtin_trap();
}

HGrMaterial g_images[2];

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    // An empty archive: image tags that name a file id find nothing in it.
    std::u16string path = FuzzScratchPath("dm_fuzz_markup", ".dat");
    char posix[512];
    HostPathToPosix(path.c_str(), posix, sizeof posix);
    unlink(posix);
    u32 error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (archive) FileArchiveSetDefault(archive);
    for (HGrMaterial& m : g_images)
        m = HandleCreate(new (MemAlloc(sizeof(FakeMaterial), 0, "fuzz", 1)) FakeMaterial, "HGrMaterial", 0, nullptr,
                         nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<wchar> text(size / 2 + 1, 0);
    for (size_t i = 0; i + 1 < size; i += 2) text[i / 2] = (wchar)(data[i] | data[i + 1] << 8);
    const CtlTextMlStyle base{0, 0xFF64BEEB, 256, 0xFF78D2FF, 0, 0, 0xFFFFFFFFu, 0, 0};
    float area[4] = {0, 0, 300, 200};
    float bounds[4];
    CtlTextMl::Markup(&base, area, 16, bounds, text.data(), g_images, 2, Image, Run, nullptr);
    CtlTextMl::Markup(&base, area, 16, nullptr, text.data(), nullptr, 0, nullptr, Run, nullptr);
    return 0;
}
