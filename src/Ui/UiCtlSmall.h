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
