// The attribute list: one row per attribute of an agent with its rank and the buttons that
// lower and raise it (requests 14 and 15 of the character client). A window makes it as a
// child and names the agent with request 70 {agent id}; the list follows the character
// client's attribute notices and measures as its scrolling view (child 0). Style 0x1000 leaves
// the panel background out.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

u32 AttribListProc(const FrMsgRecord* record, void* in, void* out);
