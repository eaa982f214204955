// The composite-player tables (archive file 13290) that character models are built from: the
// least of them until the composite models are built. The composite data records are kept
// as whoever reads the data file hands them over; composite objects do not exist yet, so the
// player has no composite description.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// Loads the tables; CpsShutdown frees them. The composite models that read them come with
// the character avatars, so nothing is loaded yet.
void CpsStartup();
void CpsShutdown();

// One composite data record: the data word (bits 18-21 profession, 22-31 class, 17 not for
// release) and the eleven file-id words (0 absent).
void CpsDataSetRecord(u32 compositeId, u32 dataWord, const u32 files[11]);
void CpsDataClear();

// The class of a composite id (20 for id 0 or an unknown id); 14 and above are items.
u32 CpsGetCompositeClass(u32 compositeId);
u32 CpsIsItemComposite(u32 compositeId);
u32 CpsCompositeMatches(u32 compositeId, u32 profession, u32 cls);

// Map content manifests: appends to ids the files of every composite player model, or of
// the listed composite models.
void CpsAddAllToManifest(Array<u32>* ids);
void CpsAddToManifest(u32 count, const u32* composites, Array<u32>* ids);
// The item client changed an item's data: composites that show it read it again. No
// composite model exists yet.
void CpsRefreshItem(u32 item);

// Once a frame: rebuilds the composites that changed (none exist yet).
void CpsUpdate();
// The player's composite description: 0 (and nothing filled) while there is no composite.
struct CpsCompositeDesc {
    u32 profession;
    u32 itemCount;
    u32 items[9];
};
u32 CpsGetCompositeData(void* composite, CpsCompositeDesc* out);
void CpsSetDefaultComposite(void* composite);
