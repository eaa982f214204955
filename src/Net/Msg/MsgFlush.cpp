// Flush lists and the send-rate limiter.
#include "Net/Msg/MsgFlush.h"

#include <math.h>
#include <stddef.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Time.h"
#include "Net/Msg/MsgConn.h"

namespace {

// Flushes connections with buffered bytes from a list and limits how often a connection may flush.
// A run unlinks a connection once it has nothing to send or has been flushed, while one that its
// limiter blocks stays linked for a later run. The limiter queues the recorded flush times, drops
// those that have reached the window's age and compares the number left with the maximum. Times
// are wrapping 32-bit milliseconds, so ages are taken as differences.
const char kFlushSrc[] = "MsgFlush";

}  // namespace

MsgFlushList* MsgFlushListCreate(u32 periodMs) {
    void* block = MemAlloc(sizeof(MsgFlushList), MEM_FLAG_ZERO, kFlushSrc, __LINE__);
    MsgFlushList* list = new (block) MsgFlushList();
    list->conns.SetLinkOffset((i32)offsetof(MsgConn, flushLink));
    list->period = periodMs;
    // A first run is due at once.
    list->lastRun = TimeGetMs() - periodMs - 1;
    return list;
}

void MsgFlushListDestroy(MsgFlushList* list) {
    if (!list) return;
    while (list->conns.HasNodes()) {
        MsgConn* conn = list->conns.First();
        // Connections are only unlinked here, not freed: the list does not own them.
        list->conns.Unlink(conn);
    }
    list->~MsgFlushList();
    MemFree(list);
}

double MsgFlushListGetWait(MsgFlushList* list) {
    ED_ASSERT(list != nullptr, kFlushSrc, __LINE__);
    if (!list->conns.HasNodes()) return INFINITY;
    // The signed cast makes an overdue list negative: lastRun 1000, period 50 and a clock of 1070
    // give -20, so -0.02 seconds.
    i32 left = (i32)(list->lastRun + list->period - TimeGetMs());
    return left * 0.001;
}

void MsgFlushListRun(MsgFlushList* list) {
    ED_ASSERT(list != nullptr, kFlushSrc, __LINE__);
    if (!list->conns.HasNodes()) return;
    u32 now = TimeGetMs();
    list->lastRun = now;
    MsgConn* conn = list->conns.First();
    while (conn) {
        // Fetched first, because conn may be unlinked below and its link is then no longer part of
        // the list.
        MsgConn* next = list->conns.Next(conn);
        if (conn->sendPos == 0) {
            list->conns.Unlink(conn);
        } else if (!MsgRateLimitIsBlocked(&conn->limiter, now)) {
            MsgConnFlush(conn);
            list->conns.Unlink(conn);
        }
        conn = next;
    }
}

void MsgConnSetFlushList(MsgConn* conn, MsgFlushList* list) { conn->flushList = list; }

void MsgConnSetRateLimit(MsgConn* conn, u32 windowMs, u32 maxFlushes) {
    ED_ASSERT(windowMs != 0, kFlushSrc, __LINE__);
    conn->limiter.windowMs = windowMs;
    conn->limiter.maxFlushes = maxFlushes;
}

// ---- the limiter ----

void MsgRateLimitInit(MsgRateLimit* limit) {
    limit->windowMs = 0;
    limit->maxFlushes = 0;
    new (&limit->times) Fifo<void>();
}

void MsgRateLimitFree(MsgRateLimit* limit) {
    MemFree(limit->times.start);
    new (&limit->times) Fifo<void>();
}

namespace {

u32 MsgRateLimitOldest(const MsgRateLimit* limit) { return (u32)(uintptr_t)*limit->times.read; }

void MsgRateLimitExpire(MsgRateLimit* limit, u32 now) {
    while (limit->times.count && now - MsgRateLimitOldest(limit) >= limit->windowMs) limit->times.Pop();
}

}  // namespace

bool MsgRateLimitIsBlocked(MsgRateLimit* limit, u32 now) {
    // A fresh limiter has both fields 0; without this return the test 0 >= 0 would block it.
    if (limit->windowMs == 0) return false;
    MsgRateLimitExpire(limit, now);
    return limit->times.count >= limit->maxFlushes;
}

void MsgRateLimitRecord(MsgRateLimit* limit, u32 now) {
    if (limit->windowMs == 0) return;
    MsgRateLimitExpire(limit, now);
    limit->times.Push((void*)(uintptr_t)now);
}
