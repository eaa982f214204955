// Event files as a playback reads them: the header check, then every parseable record fed
// into a playback context's replay queue and replayed frame by frame to its end.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "Base/Rtl/Prop.h"
#include "Evt/EvtInternal.h"

namespace {

volatile u32 s_sink;

void Touch(const EvtDispatchInfo* info, const void* data) {
    const u8* p = (const u8*)data;
    for (u32 i = 0; p && i < info->size; i++) s_sink = s_sink + p[i];
    if (info->out) info->out->check0 += 1;
}

void Start(const EvtDispatchInfo* info, const void* data) {
    Touch(info, data);
    for (u32 kind = 0; kind < 39; kind++) EvtSubscribe(kind, Touch, 0);
    EvtTimerAdd(Touch, 1, 0.01f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        EvtTestUsePool(0);
        return true;
    }();
    (void)ready;
    if (size > (1u << 20)) return 0;
    const u8* cursor = data;
    u32 build = 0;
    EvtGameRecordCheckHeader(&cursor, data + size, &build);

    EvtContext* ctx = EvtContextCreate(EVT_FLAG_BOUND | EVT_FLAG_PLAYBACK | EVT_FLAG_END_WHEN_EXHAUSTED, Start, 0,
                                       nullptr, nullptr, nullptr);
    u32 bytes = (u32)size;
    EvtContextFeed(ctx, data, &bytes);
    PropSetThreadContext(ctx->prop);
    // Replays until the queue is empty or a sync marker waits (no progress).
    for (u32 steps = 0; steps < 100000 && !EvtQueueIsEmpty(&ctx->replay); steps++) {
        u32 before = EvtQueuePendingBytes(&ctx->replay);
        EvtDrainReplayQueue(ctx);
        if (ctx->runFlags & EVT_FLAG_SHUT_DOWN) break;
        if (EvtQueuePendingBytes(&ctx->replay) == before) break;
    }
    PropSetThreadContext(nullptr);
    EvtContextFinish(ctx);
    EvtTestReset();
    EvtOsReset();
    return 0;
}
