// The loading screen (child 0 of "Game"): the map's loading art (or, when asked, the map
// rendered from above) behind the mission's name, a progress bar with the download state of
// the map's files, a band along the lower edge, and the game server's address.
// Created with a pointer to the load record {map id, backdrop flag, tracking flag} (or none);
// request 70 closes it with a 1.5 s fade. While it exists the device's setting 3 is 60.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

u32 LdFrameProc(const FrMsgRecord* record, void* in, void* out);

// The archive file of the loading art of a map's region kind.
u32 LdFrameArtFile(u32 kind);
// The rendered backdrop's texture size: each side of the screen rounded up to a power of two,
// at most 1024.
void LdFrameBackdropSize(const u32 screen[2], u32 out[2]);
// The download state text: 680 idle, 681/682 downloading (kilobytes below 1,024,000 bytes,
// megabytes with one decimal from there), 683-685 the later states.
const CodedString* LdFrameStateText(u32 state, u32 bytes, u32 rate);

// What the screen holds, for the tests.
struct LdFrameState {
    HFrame frame;
    u32 flags;  // 1 built, 2 closing
    u32 mapId;
    u32 artFile;
    u32 savedSetting;
    u32 backdrop[2];  // the rendered backdrop's texture size; 0, 0 with the map's art
};
u32 LdFrameGetState(LdFrameState* out);
