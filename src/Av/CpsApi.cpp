// The composite-player tables.
#include <string.h>

#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"

namespace {

struct Record {
    u32 word;
    u32 files[11];
};

Array<Record> g_records;  // by composite id; a zero data word is no record

const Record* Find(u32 id) {
    if (id == 0 || id >= g_records.count || g_records.data[id].word == 0) return nullptr;
    return &g_records.data[id];
}

void AddFiles(u32 id, const Record* r, Array<u32>* ids) {
    if ((r->word >> 22) < 14) LogPrintf(1, "Non-item composite %u requested for manifest", id);
    if (r->word & 0x20000) return;
    for (u32 f : r->files)
        if (f) ids->Add(f);
}

}  // namespace

void CpsStartup() {}
void CpsShutdown() { CpsSetDefaultComposite(nullptr); }

void CpsDataSetRecord(u32 compositeId, u32 dataWord, const u32 files[11]) {
    if (compositeId >= g_records.count) g_records.GrowCount(compositeId + 1, true);
    Record& r = g_records.data[compositeId];
    r.word = dataWord;
    memcpy(r.files, files, sizeof r.files);
}

void CpsDataClear() { g_records.FreeStorage(); }

u32 CpsGetCompositeClass(u32 compositeId) {
    const Record* r = Find(compositeId);
    return r ? r->word >> 22 : 20;
}

u32 CpsIsItemComposite(u32 compositeId) {
    const Record* r = Find(compositeId);
    return r && (r->word >> 22) >= 14 ? 1 : 0;
}

u32 CpsCompositeMatches(u32 compositeId, u32 profession, u32 cls) {
    const Record* r = Find(compositeId);
    return r && (r->word >> 22) == cls && ((r->word >> 18) & 15) == profession ? 1 : 0;
}

void CpsAddAllToManifest(Array<u32>* ids) {
    for (u32 id = 1; id < g_records.count; id++)
        if (const Record* r = Find(id)) AddFiles(id, r, ids);
}

void CpsAddToManifest(u32 count, const u32* composites, Array<u32>* ids) {
    if ((count && !composites) || !ids) EdAssertFail("", "CpsApi", ED_LINE(68));
    for (u32 i = 0; i < count; i++)
        if (const Record* r = Find(composites[i])) AddFiles(composites[i], r, ids);
}

void CpsUpdate() {}

u32 CpsGetCompositeData(void*, CpsCompositeDesc* out) {
    if (!out) EdAssertFail("", "CpsApi", ED_LINE(76));
    memset(out, 0, sizeof *out);
    return 0;
}

void CpsSetDefaultComposite(void*) {}

void CpsRefreshItem(u32) {}
