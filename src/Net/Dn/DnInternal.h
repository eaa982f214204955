// What the download layer's files offer each other.
#pragma once
#include "Base/Rtl/Types.h"
#include "Net/Dn/Dn.h"

// Whether the layer is enabled (the tracker shows a finished bar while it is not).
u32 DnIsEnabled();

// ---- the download splash ----
// The connecting screen's bar (0..4096) after t milliseconds: quick at first, then slower.
u32 DnSplashEase(u32 t);
// The progress screen's phase text for the tracker's phase, bytes and rate.
void DnSplashPhaseText(u32 phase, u32 bytes, u32 rate, char* text, u32 size);
// Starts the program file in place of the running one (installing it first when the run
// installs): 1 when it started.
u32 DnSplashLaunch(u32 fileId, u32 relaunchImage);
class CDnDialog;
// The splash's current window (tests read its controls once the run has returned).
CDnDialog* DnSplashWindow();
// The disc install's bar: the share of the discs copied, in percent (at most 100).
u32 DnDiscPercent(u64 copied, u64 toCopy, u64 discBytes, u64 done, u64 total);
