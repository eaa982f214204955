// Tooltips and displays of a character's attributes and stats for the attribute windows.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// The tip of one attribute of one character: tip data {u32 agent, u32 attribute 0-50}; the
// tip frame's style chooses the sections (0 name and description, 0x1000 rank, 0x2000 the
// lower button, 0x4000 the raise button).
struct GmTipCharAttribData {
    u32 agent;
    u32 attribute;
};
u32 GmTipCharAttribProc(const FrMsgRecord* record, void* in, void* out);

// One character stat (0-14) as a named value with a tooltip; created with a pointer to the
// u32 stat number.
u32 GmCharStatProc(const FrMsgRecord* record, void* in, void* out);
