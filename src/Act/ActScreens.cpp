// The account and character screens' frames.
#include "Act/Act.h"

namespace {

// The notices character creation answers.
enum : u32 {
    NOTICE_CREATION_LEFT = 0x10000166,
    NOTICE_CREATION_WAITING = 0x10000167,
};

}  // namespace

u32 CharCreateProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE:
        FrRegisterNotice(record->frame, NOTICE_CREATION_LEFT);
        FrRegisterNotice(record->frame, NOTICE_CREATION_WAITING);
        break;
    case NOTICE_CREATION_LEFT:
    case NOTICE_CREATION_WAITING: return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
