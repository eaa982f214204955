// The in-game store's frame.
#include "Gm/Gm.h"

u32 StoreProc(const FrMsgRecord* record, void* in, void* out) { return FrDefProc(record, in, out); }
