// The party window's frame: it keeps what the game view tells it (the party of an
// observed-party window, whether the mission selection window is open, the values relayed
// from it). Its content is not built yet.
#include <string.h>

#include "Gm/GmParty.h"

const PtFrameState* PtFrameGetState(HFrame frame) {
    return frame && FrIsValid(frame) && FrHasProc(frame, PtFrameProc) ? (const PtFrameState*)FrGetUserData(frame)
                                                                      : nullptr;
}

u32 PtFrameProc(const FrMsgRecord* record, void* in, void* out) {
    const u32 m = record->message;
    PtFrameState* s = m == FR_MSG_DESTROY || (m >= 71 && m <= 73) ? (PtFrameState*)FrGetUserData(record->frame) : nullptr;
    switch (m) {
    case FR_MSG_CREATE: FrSetUserData(record->frame, (uintptr_t) new PtFrameState{}); break;
    case FR_MSG_DESTROY:
        delete s;
        FrSetUserData(record->frame, 0);
        break;
    case 71:
        if (s && in) memcpy(s->relayed, in, sizeof s->relayed);
        return 1;
    case 72:
        if (s && in) memcpy(s->rect, in, sizeof s->rect);
        return 1;
    case 73:
        if (s) s->missionSelect = (u32)(uintptr_t)in;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
