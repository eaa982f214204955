// The reconnect question: a message, an icon and Yes (notifies 6) and No (notifies 7), laid
// out by "DlgReconnect". With a countdown Yes stays locked for three seconds while the time
// left is shown. The parent decides what the answers do and destroys the dialog.
#pragma once
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

// The creation parameter (a pointer to it), read at creation.
struct UiReconnectParam {
    u32 countdown;
    const CodedString* message;
};

u32 UiReconnectProc(const FrMsgRecord* record, void* in, void* out);

// The waiting box: shown after 3 seconds, one cancel button (notifies 7); the parent
// destroys it when the wait ends.
u32 DlgNetCancelProc(const FrMsgRecord* record, void* in, void* out);
