// The download tracker: turns the file cache's figures into what a progress display shows.
// The bar advances one tick (of 4096) per equal share of the bytes still expected, never
// ahead of the share of released files plus one, and is full once every file is released.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Exe/ExeTime.h"
#include "Net/Dn/DnInternal.h"
#include "Net/Fc/Fc.h"

namespace {

// Keeps one progress state, s_t, measured against a snapshot of the file cache's figures that
// DnTrackReset must take first. While downloading is enabled, DnTrackGet passes the current
// figures through EstimatorStep for the bar and RateStep for the speed, and derives phase, files
// left and signature. Both steps change s_t, so a call is more than a read and must be repeated
// for the display to move. DnTrackFinish turns the archive's automatic flush on again.
const char kTrackSrc[] = "DnTrack";

constexpr u32 FLAG_IDLE = 0x1;
constexpr u32 FLAG_HELD = 0x2;
constexpr u32 TICKS = 4096;
constexpr u32 RING = 8;
constexpr u32 FLUSH_MS = 4999;
constexpr u32 DEFAULT_AVERAGE = 15360;  // bytes per file while too few have arrived
constexpr u32 BLEND_FILES = 32;
constexpr u32 FILE_OVERHEAD = 131072;

constexpr u32 TRACK_PHASE_CONNECTING = 0;
constexpr u32 TRACK_PHASE_DOWNLOADING = 2;
constexpr u32 TRACK_PHASE_DECOMPRESSING = 3;
constexpr u32 TRACK_PHASE_LOADING = 4;
constexpr u32 TRACK_PHASE_FAILED = 5;

struct Sample {
    u32 bytes;
    u32 time;
};

struct Tracker {
    u32 flags;
    FcStats snapshot;
    u32 lastReleased;
    u32 lastTime;
    u32 instantFiles;
    u32 consumed;
    u32 ticks;
    Sample ring[RING];
    u32 newest;
    u32 next;
    u32 flushTime;
} s_t;

u32 EstimatorStep(const FcStats& S, u32 now) {
    const FcStats& R = s_t.snapshot;
    if ((s_t.flags & FLAG_IDLE) || S.busy) return s_t.ticks;
    // The only way to a full bar, as the loop below stops at 4095. Once full it stays full until
    // the next reset.
    if (S.filesCreated == S.filesReleased) s_t.ticks = TICKS;
    if (s_t.ticks == TICKS) return TICKS;
    u32 received = S.bytesReceived - R.bytesReceived;
    u32 downloaded = (S.filesFinished - R.filesFinished) - (S.filesFinishedWithoutDownload - R.filesFinishedWithoutDownload);
    u32 average = downloaded == 0 ? DEFAULT_AVERAGE : (received - S.transferReceived) / downloaded;
    // Few files make a poor average, so the default fills up to 32: 8 files averaging 30720 bytes
    // give (30720 * 8 + 15360 * 24) / 32 = 19200.
    if (downloaded < BLEND_FILES) average = (average * downloaded + DEFAULT_AVERAGE * (BLEND_FILES - downloaded)) / BLEND_FILES;
    u32 partial = S.filesFinished != S.filesCreated && S.transferTotal != 0 ? 1 : 0;
    ED_ASSERT(S.filesFinished + partial <= S.filesCreated, kTrackSrc, __LINE__);
    u32 remaining = S.filesCreated - S.filesFinished - partial;
    u32 estimate = remaining * average + (remaining ? FILE_OVERHEAD : 0) + S.transferTotal - S.transferReceived;
    u32 quota = (now - s_t.lastTime) / 10;
    u32 released = S.filesReleased - s_t.lastReleased;
    // More than one file per 10 ms counts as instant and leaves both done and total: 20 files in
    // 50 ms give 15 instant ones.
    if (released > quota) s_t.instantFiles += released - quota;
    s_t.lastTime = now;
    s_t.lastReleased = S.filesReleased;
    u32 done = S.filesReleased - s_t.instantFiles - R.filesReleased;
    u32 total = S.filesCreated - s_t.instantFiles - R.filesReleased;
    u32 target = total == 0 ? TICKS : (u32)((((u64)done + 1) * TICKS + total / 2) / total);
    while (s_t.ticks != TICKS - 1) {
        u32 left = received - s_t.consumed;
        u32 span = TICKS - 1 - s_t.ticks;
        // With 300000 bytes unspent and 519000 expected at tick 0, a step costs 819000 / 4095 =
        // 200 bytes, which allows 1500 ticks. A changed estimate alters only later steps, so the
        // bar never goes back. With no bytes left the step is 0 and target alone sets the pace.
        u32 step = (u32)(((u64)left + estimate + span - 1) / span);
        if (left < step || s_t.ticks >= target) break;
        s_t.ticks++;
        s_t.consumed += step;
    }
    return s_t.ticks;
}

u32 RateStep(const FcStats& S, u32 now) {
    u32 received = S.bytesReceived - s_t.snapshot.bytesReceived;
    if (received > s_t.ring[s_t.newest].bytes) {
        s_t.newest = s_t.next;
        s_t.ring[s_t.newest] = Sample{received, now};
        s_t.next = (s_t.next + 1) % RING;
    }
    if (s_t.next == s_t.newest) return 0;
    u32 n = 0, time = 0, bytes = 0;
    for (u32 i = s_t.next; i != s_t.newest; i = (i + 1) % RING) {
        u32 j = (i + 1) % RING;
        // An empty slot holds 0 bytes, so two samples are needed before there is a rate.
        if (!s_t.ring[i].bytes) continue;
        n++;
        time += s_t.ring[j].time - s_t.ring[i].time;
        bytes += s_t.ring[j].bytes - s_t.ring[i].bytes;
    }
    if (!n) return 0;
    // While nothing arrives the rate falls.
    u32 gap = now - s_t.ring[s_t.newest].time;
    // Silence beyond twice the mean interval is added to the time: four 100 ms intervals of 10000
    // bytes give 100000 a second, and after 1000 ms of silence 33333.
    if (gap > 2 * time / n) time += gap - 2 * time / n;
    return time ? (u32)((time / 2 + (u64)bytes * 1000) / time) : 0;
}

}  // namespace

void DnTrackReset(u32 idle, u32 held) {
    DnArchiveSetAutoFlush(0);
    s_t.flags = (idle ? FLAG_IDLE : 0) | (held ? FLAG_HELD : 0);
    // Run before the snapshot, so files handled in this pass belong to the starting figures.
    FcRunGameThread();
    FcGetStats(&s_t.snapshot);
    u32 now = ExeTimeGetMs();
    s_t.lastReleased = s_t.snapshot.filesReleased;
    s_t.lastTime = now;
    s_t.instantFiles = s_t.consumed = s_t.ticks = 0;
    s_t.flushTime = now;
    memset(s_t.ring, 0, sizeof s_t.ring);
    // The newest slot is an empty one, so the first bytes received are stored, in slot 0.
    s_t.newest = RING - 1;
    s_t.next = 0;
}

void DnTrackFinish() {
    DnArchiveSetAutoFlush(1);
    s_t.flags = 0;
}

u32 DnTrackIsHeld() { return (s_t.flags & FLAG_HELD) ? 1 : 0; }

void DnTrackClearIdle() { s_t.flags &= ~FLAG_IDLE; }

u32 DnTrackGetBytes(u32 status, const FcStats* stats) {
    return status == FC_STATUS_CONNECTED || status == FC_STATUS_DONE ? stats->bytesReceived - s_t.snapshot.bytesReceived : 0;
}

void DnTrackGet(u32 status, const FcStats* stats, u32* signature, u32* percent, u32* ticks, u32* phase, u32* bytes,
                u32* rate, i32* filesLeft) {
    u32 outBytes = 0, outRate = 0, outPhase, outPercent, outTicks, outSignature;
    i32 outLeft = -1;
    bool idle = (s_t.flags & FLAG_IDLE) != 0;
    // Without downloads there is nothing to measure: the bar is full, or empty while idle.
    if (!DnIsEnabled()) {
        outPercent = idle ? 0 : 100;
        outTicks = idle ? 0 : TICKS;
        outPhase = TRACK_PHASE_LOADING;
        outSignature = outPercent;
    } else {
        u32 now = ExeTimeGetMs();
        if (now - s_t.flushTime > FLUSH_MS) {
            s_t.flushTime = now;
            DnArchiveSetAutoFlush(0);  // commits what is pending
        }
        outTicks = EstimatorStep(*stats, now);
        outPercent = outTicks * 100 / TICKS;
        outRate = RateStep(*stats, now);
        ED_ASSERT(status <= FC_STATUS_NO_SERVER, kTrackSrc, __LINE__);
        if (status == FC_STATUS_CONNECTED || status == FC_STATUS_DONE) {
            outBytes = stats->bytesReceived - s_t.snapshot.bytesReceived;
            // With all files released the bar is full, unless the tracker is idle or the cache
            // busy; then the phase is connecting.
            outPhase = stats->filesCreated != stats->filesFinished  ? TRACK_PHASE_DOWNLOADING
                       : stats->filesCreated != stats->filesReleased ? TRACK_PHASE_DECOMPRESSING
                       : outTicks == TICKS                           ? TRACK_PHASE_LOADING
                                                                     : TRACK_PHASE_CONNECTING;
            if (!idle && !stats->busy) outLeft = (i32)(stats->filesCreated - stats->filesReleased);
        } else if (status == FC_STATUS_NO_SERVER) {
            outPhase = TRACK_PHASE_FAILED;
        } else {
            outPhase = TRACK_PHASE_CONNECTING;
            outRate = 0;
        }
        // The first term is the percentage shifted up by 25 bits (2048 ticks give 50 << 25), and
        // the phase lies just below it. The value serves only to notice a change.
        outSignature = ((outTicks * 819200u) & ~0x1FFFFFFu) + (outPhase << 22) + outBytes + outRate + (u32)outLeft;
    }
    if (signature) *signature = outSignature;
    if (percent) *percent = outPercent;
    if (ticks) *ticks = outTicks;
    if (phase) *phase = outPhase;
    if (bytes) *bytes = outBytes;
    if (rate) *rate = outRate;
    if (filesLeft) *filesLeft = outLeft;
}
