// The game view: while it exists it runs the per-frame steps of the modules that have no
// frame of their own (the root frame leaves them to it).
#include "Gm/Gm.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Snd/Snd.h"
#include "Text/Text.h"

namespace {

struct Update {
    float smoothed;
    float raw;
};

void Step(const Update* update) {
    DnPump();
    float ms = update ? update->raw * 1000.0f + 0.5f : 0.0f;
    TextTick(ms > 0 ? (u32)ms : 0);
    GcFlush();
    SndUpdate();
}

}  // namespace

u32 GmViewProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: FrRegisterNotice(record->frame, FR_NOTICE_UPDATE); break;
    case FR_NOTICE_UPDATE: Step((const Update*)in); return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
