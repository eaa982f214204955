// Flush lists, the send-rate limiter and the traffic meters.
//
// Connections coalesce small messages themselves: a connection that has buffered bytes joins
// a flush list, and the list's owner runs the list from its periodic tick, flushing each
// listed connection unless the connection's limiter holds it back. Two process-wide meters,
// one per direction, count the bytes that pass through the connections.
#pragma once
#include "Base/Rtl/Fifo.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Types.h"

struct MsgConn;

struct MsgFlushList {
    List<MsgConn> conns;  // linked through MsgConn::flushLink
    u32 lastRun;          // program-clock milliseconds
    u32 period;
};

// At most maxFlushes flushes in any windowMs milliseconds (window 0: no limit).
struct MsgRateLimit {
    u32 windowMs;
    u32 maxFlushes;
    Fifo<void> times;  // flush times, oldest first, stored in the pointer words
};

MsgFlushList* MsgFlushListCreate(u32 periodMs);
void MsgFlushListDestroy(MsgFlushList* list);
// Seconds until the list is due: +infinity when empty; zero or less means due.
double MsgFlushListGetWait(MsgFlushList* list);
void MsgFlushListRun(MsgFlushList* list);

void MsgConnSetFlushList(MsgConn* conn, MsgFlushList* list);
void MsgConnSetRateLimit(MsgConn* conn, u32 windowMs, u32 maxFlushes);

// The limiter's operations, at a program-clock time.
void MsgRateLimitInit(MsgRateLimit* limit);
void MsgRateLimitFree(MsgRateLimit* limit);
void MsgRateLimitRecord(MsgRateLimit* limit, u32 now);
bool MsgRateLimitIsBlocked(MsgRateLimit* limit, u32 now);

// Traffic meters: direction 0 received bytes, 1 sent bytes.
enum : u32 {
    MSG_PERF_RECEIVED = 0,
    MSG_PERF_SENT = 1,
    MSG_PERF_OVERHEAD = 52,  // bytes counted on top of every block and flush
};
void MsgPerfAdd(u32 direction, u32 bytes);
// Bytes per second over the last four seconds or so.
u32 MsgPerfGetRate(u32 direction);
