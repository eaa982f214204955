// Tabards of whatever cape designs a guild server may send: the input is a sequence of
// 36-byte designs (a colour word, a flags word whose bits 0-2 choose no cape fields, the
// small picture and the mask, then the seven cape fields). Each becomes a tabard control
// that the framework draws once on a Direct3D 9 device over the runtime stand-in (the first draw paints
// the design), and every other one closes the oldest control. The shared table holds one id
// per design with as many users as controls show it. Nothing a design holds may end the
// process.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <map>

#include "../FuzzFiles.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9Ddi.h"
#include "Exe/Exe.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "Gr/GrDev.h"
#include "Ui/UiTabard.h"

namespace {

HGrDevice s_device = nullptr;

void Fail() { __builtin_trap(); }

struct Shown {
    HFrame frame;
    u32 id;
};

u32 HeldId(HFrame frame) {
    u32 id = 0;
    FrSendMsg(frame, FR_MSG_FIRST_REQUEST + 1, nullptr, &id);
    return id;
}

void Close() {
    if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
    FrReleasePendingHandles();
    HandleClose(s_device);
    FuzzWaitFilesClosed();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    // The painter reads the cape's pictures from the data archive: a scratch one, empty.
    std::u16string path = FuzzScratchPath("dm_fuzz_tabard", ".dat");
    u32 error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (archive) FileArchiveSetDefault(archive);
    Dx9DdiRegister();
    s_device = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    if (!s_device) abort();
    GrDeviceSetSetting(s_device, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, 16);
    GrDeviceSetSetting(s_device, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, 16);
    if (GrDeviceApplySettings(s_device) != 1) abort();
    GrDeviceSetDefault(s_device);
    FrSetScreenSize(1024, 768);
    FrRootCreate();
    atexit(Close);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 36 * 64) return 0;
    std::deque<Shown> shown;
    for (size_t at = 0; at + 36 <= size; at += 36) {
        u32 words[9];
        memcpy(words, data + at, sizeof words);
        const u32 flags = words[1];
        UiTabardShowMsg show{words[0], (flags & UI_TABARD_NO_FIELDS) ? nullptr : words + 2};
        u32 style = ((flags & UI_TABARD_SMALL) ? 8192 : 0) | ((flags & UI_TABARD_MASKED) ? 0x4000 : 0);
        HFrame frame = FrCreate(0, style, 0, UiTabardViewProc, (uintptr_t)&show, nullptr);
        if (!frame) Fail();
        FrSetRectAnchored(frame, FrPoint{10, 10}, FrSize{40, 60});
        // The framework's pass: placed, then drawn.
        FrLayoutPass();
        FrContentUpdate(0.016f);
        shown.push_back(Shown{frame, HeldId(frame)});
        if (at / 36 % 2 == 1) {
            FrDestroy(shown.front().frame);
            shown.pop_front();
        }
    }
    std::map<u32, u32> users;
    for (const Shown& s : shown) users[s.id]++;
    for (const auto& u : users)
        if (UiTabardUsers(u.first) != u.second) Fail();
    for (const Shown& s : shown) FrDestroy(s.frame);
    for (const auto& u : users)
        if (UiTabardUsers(u.first) != 0) Fail();
    FrReleasePendingHandles();
    return 0;
}
