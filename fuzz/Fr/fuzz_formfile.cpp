// The form-file reader over arbitrary bytes: the input is written as a form file and loaded,
// and every form it defined is applied to a small window that is then placed.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "Exe/Exe.h"
#include "Base/Rtl/Str.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"

namespace {

u32 Proc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }

std::u16string Path() {
    static std::u16string path;
    if (path.empty()) {
        std::string p = "/tmp/dm_fuzz_form_" + std::to_string(getpid()) + ".txt";
        path.assign(p.begin(), p.end());
    }
    return path;
}

}  // namespace

// The files below the base library come from the platform layer.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::u16string path = Path();
    std::string posix(path.begin(), path.end());
    FILE* f = fopen(posix.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);

    FrSetScreenSize(1024, 768);
    FrRootCreate();
    FrLoadForms(path.c_str());
    HFrame win = FrCreate(0, 0, 0, Proc, 0, nullptr);
    FrSetRectAnchored(win, FrPoint{0, 0}, FrSize{500, 400});
    // Children named after the keys the input may use, placed from the form.
    const char16_t* names[] = {u"Ctl", u"BtnOk", u"A", u"List", u"Title"};
    u32 id = 1;
    for (const char16_t* name : names) {
        HFrame c = FrCreate(win, 0, id++, Proc, 0, name);
        FrPlacement p{0x1, 0, 0, 0, 0};
        FrSetPlacement(c, &p);
    }
    const char16_t* forms[] = {u"Dlg", u"Main", u"A", u"Form"};
    for (const char16_t* form : forms) FrApplyLayout(win, form);
    FrLayoutPass();
    FrFrameDestroy(FrGetRoot());
    FrReleasePendingHandles();
    FrTableReset();
    FrFormsReset();
    unlink(posix.c_str());
    return 0;
}
