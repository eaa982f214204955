// The cipher book.
#include "Gm/Bk/BkInt.h"

u32 BkCipherBookProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
u32 BkCipherContentsProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
u32 BkCipherItemSlotProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
u32 BkCipherPageProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
