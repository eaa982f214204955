// The mission client's readers of untrusted bytes besides the messages: the manifest file
// list that the server's phases collect, and the two archive files it keeps (the manifest
// cache, file 5, and the saved travel file, file 11). The first byte picks the reader.
#include <string.h>

#include "../FuzzFiles.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Evt/Evt.h"
#include "Evt/EvtInternal.h"
#include "Exe/Exe.h"
#include "MsCli/MsCliInt.h"

namespace {

EvtContext* g_ctx;

void Store(u32 id, const unsigned char* data, size_t size) {
    HFile f = FileOpenId(id, FILE_OPEN_WRITE, nullptr);
    if (!f) return;
    FileWrite(f, data, (u32)size);
    HandleClose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    std::u16string path = FuzzScratchPath("dm_fuzz_manifest", ".dat");
    char posix[512];
    HostPathToPosix(path.c_str(), posix, sizeof posix);
    unlink(posix);
    u32 error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (archive) FileArchiveSetDefault(archive);
    EvtTestUsePool(0);
    g_ctx = EvtContextCreate(0, nullptr, 0, nullptr, nullptr, nullptr);
    EvtContextSchedule(g_ctx);
    EvtDispatchPass(TimeGetMsReal(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 1) return 0;
    PropSetThreadContext(g_ctx->prop);
    const unsigned char* body = data + 1;
    size_t bytes = size - 1;
    switch (data[0] % 3) {
    case 0: {
        Array<u32> ids;
        bool good = MsCliManDecodeList((u32)bytes, body, &ids);
        if (!good && ids.count) __builtin_trap();
        ids.FreeStorage();
        break;
    }
    case 1: {
        Store(MSCLI_MANIFEST_CACHE_FILE_ID, body, bytes);
        MsCliCtx* c = MsCliGetCtx();
        MsCliManCacheClear(&c->manCache);
        MsCliManCacheEnsureLoaded();
        // Whatever was read, every map id of the table answers.
        MsCliManCacheHas(876, c->manCache.versions[876]);
        MsCliManCacheSet(0, 1);
        break;
    }
    default: {
        Store(MSCLI_TRAVEL_FILE_ID, body, bytes);
        u8 block[24];
        MsCliGetSavedServerBlock(block);
        u8 id[16] = {};
        MsCliSavedTravelMatches(id);
        break;
    }
    }
    PropSetThreadContext(nullptr);
    return 0;
}
