// The album and the single sheet.
#include "Gm/Bk/BkInt.h"

u32 BkAlbumBookProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
u32 BkAlbumGridProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
u32 BkAlbumSlotProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
u32 BkSheetBookProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
u32 BkSheetViewProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }
