// The account and character screens as the user interface shell reaches them: the least of
// them until they are built. Each screen is a frame procedure that holds its place in the
// screen tree and answers the shell's requests; none of them talks to the servers yet.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// The account record the login page (Ui/UiLogin.h) reports with its notification 6.
struct ActAccountRecord {
    u32 identity[4];
    u32 options[4];
    wchar email[64];
};

// The record of the character selection's notification 14: the character to play.
struct UiChPlayRecord {
    u8 key[16];
    wchar name[20];
    u32 appearanceBytes;
    u8 appearance[64];
    u32 statusOverride;  // the on-line status to enter with, 0-3
};

// The record of the character selection's notification 7 (a character entry).
struct ActCharacterEntry {
    wchar name[20];
    u32 summaryBytes;
    const u8* summary;
};
