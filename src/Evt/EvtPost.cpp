// Posting data into a context from any thread.
#include "Base/Rtl/EdError.h"
#include "Evt/EvtInternal.h"

u32 EvtPost(EvtContext* context, u32 channel, u32 code, const void* data, u32 size) {
    ED_ASSERT(context, "EvtPost", __LINE__);
    return EvtPostMany(context, channel, code, 1, &data, &size);
}

u32 EvtPostMany(EvtContext* context, u32 channel, u32 code, u32 count, const void* const* data, const u32* sizes) {
    ED_ASSERT(context, "EvtPost", __LINE__);
    // A playback's recording already holds the channel-0 posts of the recorded run.
    if ((context->flags & EVT_FLAG_PLAYBACK) && channel == 0) return 1;
    if (!EvtQueuePutPosted(&context->live, code, channel, count, data, sizes)) return 0;
    if (!(context->flags & EVT_FLAG_BOUND)) EvtContextWake(context);
    return 1;
}
