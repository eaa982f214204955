// The list of top-level windows that every process of a data root shares (the window
// records' side of it; the search is in HostWindow.h).
#pragma once
#include "Host/Window/HostWindow.h"

struct HostWindowListEntry {
    HostWindow* window;
    char className[64];
    char title[260];
};

// Copies the calling process's live top-level windows (no WS_CHILD), in creation order, up to
// max -> their count (which may be more than max).
u32 HostWindowListTopLevel(HostWindowListEntry* out, u32 max);
// Called by the window records after a top-level window was made, shown, retitled or ended:
// rewrites this process's part of the shared list when it changed.
void HostWindowListChanged();
// Takes this process's windows out of the shared list for good (its display is gone): its file
// goes, and later changes write none.
void HostWindowListWithdraw();
