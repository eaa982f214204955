// The composite-player tables (archive file 13290) that character models are built from.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// Loads the tables; CpsShutdown frees them. The composite models that read them come with
// the character avatars, so nothing is loaded yet.
void CpsStartup();
void CpsShutdown();

// Map content manifests: appends to ids the files of every composite player model, or of
// the listed composite models. With no composite table loaded there are none to add.
void CpsAddAllToManifest(Array<u32>* ids);
void CpsAddToManifest(u32 count, const u32* composites, Array<u32>* ids);
// The item client changed an item's data: composites that show it read it again. No
// composite model exists yet.
void CpsRefreshItem(u32 item);
