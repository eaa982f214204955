// The templates menu: a drop-down button that other windows put in their frame (the deck
// builder for skill templates, the inventory's equipment pane for equipment templates). Its
// entries open the load, save, manage and code windows of its kind for its character.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// Requests: 70 in the agent (0 none: only manage and code are offered); 71 in the kind (0
// skill templates, 1 equipment templates, 2 none: only manage). It measures as its button.
u32 TemplatesStorageMenuProc(const FrMsgRecord* record, void* in, void* out);
