// Small frame procedures that windows push onto their frames or use as control classes.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// A tab under the frame's bottom edge carrying the frame's title; 20 units reserved below.
u32 UiCtlFooterTabProc(const FrMsgRecord* record, void* in, void* out);
// An edit box that gives up the keyboard focus when editing ends.
u32 UiCtlEditDropFocusProc(const FrMsgRecord* record, void* in, void* out);
// A small button reading "+".
u32 UiCtlBtnPlusProc(const FrMsgRecord* record, void* in, void* out);
// A mission map's picture (created with the map id, 877 = none; request 70 sets another map)
// with the caption text below it.
u32 UiMissionPictureProc(const FrMsgRecord* record, void* in, void* out);
// The box that asks the player to log in again: its button opens the re-authentication prompt.
u32 UiReauthProc(const FrMsgRecord* record, void* in, void* out);
