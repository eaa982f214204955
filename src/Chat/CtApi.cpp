// Set-up of the chat services and the session's posted events they follow.
#include <string.h>

#include "Chat/CtInt.h"
#include "Evt/Evt.h"

namespace {

// Ties the chat services to the session's posted events. The log and the edit state are created
// before the subscription, so the first event finds them; friend events then refresh the
// completion names and all others go to the chat log.
void OnPosted(const EvtDispatchInfo* info, const void* data) {
    // The size is unsigned, so without this test a short record would wrap to a huge payload
    // length.
    if (!data || info->size < 12) return;
    u32 code;
    memcpy(&code, data, 4);
    CtOnEvent(code, (const u8*)data + 12, info->size - 12);
}

}  // namespace

void CtInit() {
    CtChatLogCreate();
    CtChatEditInit();
    EvtSubscribe(EVT_POSTED, OnPosted, 0);
}

void CtShutdown() {
    CtChatLogDestroy();
    CtChatEditShutdown();
    EvtUnsubscribe(EVT_POSTED, OnPosted);
}

void CtOnEvent(u32 code, const void* data, u32 size) {
    switch (code) {
    case CT_EVENT_FRIEND_RELATION:
    case CT_EVENT_FRIEND_STATUS: CtChatEditRefreshNames(); break;
    default: CtChatLogOnEvent(code, data, size); break;
    }
}
