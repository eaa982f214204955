// The player's chat filter file, whatever it holds: read through the profile reader into the
// censor and suppress lists, which then filter texts made of the same bytes. Nothing may end
// the process, and a filtered text never grows.
#include "../FuzzFiles.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Chat/CtInt.h"
#include "Exe/Exe.h"

namespace {

std::u16string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    g_path = FuzzScratchPath("dm_fuzz_chatfilter", ".ini");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    FuzzPut(g_path, data, size);
    HProfile profile = ProfileCreate();
    CtFilterLists lists = {};
    if (ProfileAddFile(profile, g_path.c_str())) CtFilterLoad(&lists, profile);
    HandleClose(profile);
    static const char16_t* const kTexts[] = {u"concatenate the cat, dog", u"", u"A-b.c;d<e>f\"g", u"cat"};
    for (const char16_t* t : kTexts) {
        wchar buf[64];
        StrCopyW(buf, t, 64);
        u32 before = StrLenW(buf);
        CtFilterApplyLists(lists, buf);
        if (StrLenW(buf) > before) __builtin_trap();
    }
    // A text of the input's own characters.
    wchar text[128];
    u32 n = 0;
    for (size_t i = 0; i + 1 < size && n < 127; i += 2) {
        wchar ch = (wchar)(data[i] | (data[i + 1] << 8));
        if (!ch) break;
        text[n++] = ch;
    }
    text[n] = 0;
    CtFilterApplyLists(lists, text);
    if (StrLenW(text) > n) __builtin_trap();
    CtFilterClear(&lists);
    return 0;
}
