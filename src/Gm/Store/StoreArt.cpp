// The store's art file cache: product pictures, banners and skill icons are data files that
// are often not yet on the disk when the store opens. Each file id is asked of the download
// layer once; its entry lives until the store closes, opens the file when the data is there
// and tells the pages with STORE_NTF_ART_READY so that they can redraw.
#include <stddef.h>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Hash.h"
#include "Gm/Store/StoreInt.h"
#include "Net/Dn/Dn.h"

namespace {

struct ArtEntry {
    u32 key;  // the file id
    HFile file = nullptr;
    u32 loaded = 0;
    HashLinks links;
};

struct ArtCache {
    Hash<ArtEntry, HashKeyValueU32> table;
    ArtCache() { table.Init((i32)offsetof(ArtEntry, links), 8); }
    ~ArtCache() { Clear(); }
    void Clear() {
        while (ArtEntry* e = table.First()) {
            table.Remove(e);
            HandleCloseSafe(e->file);
            delete e;
        }
    }
};

ArtCache g_art;
void (*g_queue)(u32 count, const u32* ids, u32 flags) = DnApiQueueFiles;

}  // namespace

u32 StoreArtRequest(u32 fileId, u32 closeAfter) {
    if (fileId == 0) return 0;
    ArtEntry* e = g_art.table.Find(fileId);
    if (!e) {
        g_queue(1, &fileId, 16);
        e = new ArtEntry();
        e->key = fileId;
        g_art.table.Add(e, HashKeyValueU32::HashOf(fileId));
    }
    if (e->loaded) return 1;
    if (!e->file) {
        u32 error = 0;
        e->file = FileOpenId(fileId, 1, &error);
    }
    if (!e->file || !FileIsDataReady(e->file)) return 0;
    e->loaded = 1;
    FrPostNotice(STORE_NTF_ART_READY, (void*)(uintptr_t)fileId, nullptr);
    if (closeAfter) {
        HandleClose(e->file);
        e->file = nullptr;
    }
    return 1;
}

void StoreArtWarmCategory(u32 category) {
    Array<u32> products;
    StoreCategoryProducts(category, &products);
    const u32 region = StoreRegion();
    for (u32 i = 0; i < products.count; i++) {
        const u32 p = products.data[i], r = StoreProductRegion(p);
        if (r != 0 && r != region) continue;
        for (u32 word = 7; word <= 10; word++)
            if (u32 id = StoreProductWord(p, word)) StoreArtRequest(id, 0);
    }
}

void StoreArtClear() { g_art.Clear(); }

void StoreArtSetQueue(void (*queue)(u32 count, const u32* ids, u32 flags)) {
    g_queue = queue ? queue : DnApiQueueFiles;
}
