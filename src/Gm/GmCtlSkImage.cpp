// The skill images' texture cache: its users and the files it was asked to preload.
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Gm/Gm.h"

namespace {

u32 g_users;
Array<u32> g_preload;

}  // namespace

void GmCtlSkImageStart() { g_users++; }

void GmCtlSkImageRelease() {
    if (g_users == 0) EdAssertFail("", "GmCtlSkImage", ED_LINE(16));
    if (--g_users == 0) g_preload.FreeStorage();
}

u32 GmCtlSkImageUsers() { return g_users; }

void GmCtlSkImagePreload(u32 fileId) {
    if (!g_users) EdAssertFail("", "GmCtlSkImage", ED_LINE(23));
    g_preload.Add(fileId);
}

void GmCtlSkImageReleasePreload() {
    if (!g_users) EdAssertFail("", "GmCtlSkImage", ED_LINE(28));
    g_preload.FreeStorage();
}

u32 GmCtlSkImagePreloadCount() { return g_preload.count; }
