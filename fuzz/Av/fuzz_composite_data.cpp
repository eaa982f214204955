// The composite data file from the archive: any bytes are either refused (the loaded data
// stays) or give tables whose every listed id names a record, and whose lists, records and
// manifests can be walked without reaching a broken invariant.
#include <cstdlib>

#include "Av/CpsInt.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size > 0xFFFFFFFFu) return 0;
    if (!CpsDataParse(data, (u32)size)) return 0;
    u32 count = 0;
    const CpsRecord* table = CpsDataGetTable(&count);
    for (u32 id = 1; id < count; id++) {
        if (CpsGetCompositeClass(id) >= CPS_CLASS_NONE) abort();
        if (CpsRecordProfession(&table[id]) > 10) abort();
        CpsIsItemComposite(id);
    }
    for (u32 race = 0; race < 4; race++)
        for (u32 profession = 0; profession < CPS_PROFESSIONS; profession++)
            for (u32 kind = 0; kind < CPS_LIST_KINDS; kind++) {
                u32 n = 0;
                const u16* list = CpsDataGetList(kind, race, profession, &n);
                for (u32 i = 0; i < n; i++)
                    if (CpsDataGetRecord(list[i])->w[0] != table[list[i]].w[0]) abort();
            }
    Array<u32> manifest;
    CpsAddAllToManifest(&manifest);
    CpsDataClear();
    return 0;
}
