// The status icon: the connection quality by the latest server latency, drawn as one of three
// icons, a small indicator while content files download (held 3 seconds after the last byte),
// and a tooltip with the frame rate, the latencies, the game server's address and the amount
// downloaded. Also the status icon's permission to track downloads.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Exe/ExeLookup.h"
#include "Gm/Gm.h"
#include "Gr/GrPerf.h"
#include "MsCli/MsCli.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "DnStat";

enum : u32 {
    ICONS_FILE = 277147,
    INDICATOR_FILE = 8976,
    ID_INDICATOR = 0,
    // One past the three icons, so level < LEVEL_NONE is also the test for having an icon to draw.
    LEVEL_NONE = 3,
    TIMER_LATENCY = 0,
};
const float kHoldSeconds = 3.0f;

// The downloader as the icon sees it: busy, the tracker's byte counter, tracking begun and
// ended.
u32 ReadBytes() {
    u32 bytes = 0;
    if (DnArchiveIsOpen()) DnGetProgressBytes(&bytes);
    return bytes;
}
void BeginTracking(u32 idle, u32 held) {
    if (DnArchiveIsOpen()) DnTrackStart(idle, held);
}
void EndTracking() {
    if (DnArchiveIsOpen()) DnTrackStop();
}
// The icon reaches the downloader only through this table, so a test can put other calls in its
// place. With no archive open the byte count reads 0 and tracking calls do nothing.
const DnStatDownloader kDownloader = {DnWasRequested, ReadBytes, BeginTracking, EndTracking};
DnStatDownloader g_dn = kDownloader;

u32 g_tracking = 1;
u32 g_trackingActive;
FrProc g_tipProc;
HFrameImageList g_icons;
// Counts the controls that share g_icons: the first loads the list and the last to go closes it.
u32 g_icons_users;

struct DnStatCtl {
    u32 averageLatency = 0;
    u32 bytesSeen = 0;
    u32 latestLatency = 0;
    u32 indicatorShown = 0;
    u32 level = LEVEL_NONE;
    // Infinite, so a new icon is not taken to be within the hold time; adding the elapsed time
    // leaves it infinite until a download starts.
    float secondsSinceChange = INFINITY;
};

DnStatCtl* Ctl(const FrMsgRecord* r) { return (DnStatCtl*)*r->param; }

// Puts the tip together from the frame rate and whichever other parts have data, and refreshes the
// level on the way. It runs on creation, on each latency timer and when the byte count changes.
void UpdateTip(HFrame frame, DnStatCtl* c) {
    const CodedString* tip = TextFormat(47357, 1u, GrPerfGetCounter(4, 3), 0u);
    auto append = [&](const CodedString* part) { tip = TextConcat(TextConcatId(TextConcatId(tip, 2), 2), part); };
    u32 level = LEVEL_NONE;
    // Both latencies at zero mean that nothing has been measured: the line is left out and the
    // level stays LEVEL_NONE, so no icon is drawn.
    if (c->latestLatency || c->averageLatency) {
        append(TextFormat(47339, 1u, c->latestLatency, 2u, c->averageLatency, 0u));
        level = DnStatLevel(c->latestLatency);
    }
    if (level != c->level) {
        c->level = level;
        // Drops the picture of the old level; FR_MSG_DRAW adds the one for the new level.
        FrClearModels(frame);
    }
    ExeAddress address;
    MsCliGetServerBlock((u8*)&address);
    // A first byte of zero in the address block is taken as no address, and the line is left out.
    if (((const u8*)&address)[0]) {
        wchar text[32];
        ExeAddrFormat(&address, text, 32, 0);
        append(TextFormat(47338, 7u, text, 0u));
    }
    if (c->bytesSeen) append(TextFormat(8, 10u, DnStatAmountText(c->bytesSeen), 0u));
    // Comes after the level is updated, so the icon works even when no tip procedure has been set.
    if (!g_tipProc) return;
    if (!tip || !tip[0]) {
        FrClearTip(frame);
        return;
    }
    // The size is in bytes and includes the closing zero.
    FrSetTip(frame, 0, g_tipProc, tip, (StrLenW(tip) + 1) * (u32)sizeof(wchar));
    const float offset[2] = {0, 0};
    FrSetTipPlacement(frame, 3, 12, offset);
}

void OnTick(HFrame frame, DnStatCtl* c, float elapsed) {
    c->secondsSinceChange += elapsed;
    bool changed = false, show = false;
    if (g_tracking) {
        const u32 busy = g_dn.busy();
        if (!g_trackingActive && busy) {
            g_trackingActive = 1;
            // The hold time starts with the download, so the indicator shows for three seconds
            // even if no byte arrives.
            c->secondsSinceChange = 0;
            g_dn.begin(0, 0);
        }
        if (g_trackingActive) {
            // Any difference counts, also a lower count after the counter has started again.
            changed = g_dn.bytes() != c->bytesSeen;
            // Bytes that keep coming restart the hold below. Once the downloader is idle and the
            // count unchanged, the indicator goes when more than 3 seconds have passed.
            show = changed || c->secondsSinceChange <= kHoldSeconds || busy;
        }
    }
    if ((u32)show != c->indicatorShown) {
        c->indicatorShown = show;
        if (HFrame indicator = FrGetChild(frame, ID_INDICATOR)) FrShow(indicator, show);
        // Tracking ends only when the indicator goes, so the pauses within the hold time belong to
        // one session. With tracking switched off, DnStatEnableTracking has already ended it and
        // this step is skipped.
        if (!show && g_trackingActive) {
            g_trackingActive = 0;
            g_dn.end();
        }
    }
    if (changed) {
        c->bytesSeen = g_dn.bytes();
        c->secondsSinceChange = 0;
        UpdateTip(frame, c);
    }
}

}  // namespace

void DnStatSetDownloaderForTests(const DnStatDownloader* calls) {
    // Null brings the real downloader back. The active mark is dropped without calling end on
    // either table.
    g_dn = calls ? *calls : kDownloader;
    g_trackingActive = 0;
}

void DnStatEnableTracking(u32 on) {
    g_tracking = on ? 1 : 0;
    // Ends a running session at once; each icon hides its indicator at its next tick.
    if (!g_tracking && g_trackingActive) {
        g_trackingActive = 0;
        g_dn.end();
    }
}
u32 DnStatIsTracking() { return g_tracking; }
void DnStatSetTipProc(FrProc proc) { g_tipProc = proc; }

// The limits belong to the worse level: 249 gives 0, 250 and 749 give 1, 750 gives 2.
u32 DnStatLevel(u32 latestLatency) { return latestLatency < 250 ? 0 : latestLatency < 750 ? 1 : 2; }

const CodedString* DnStatAmountText(u32 bytes) {
    if (bytes < 1024000) return TextFormat(47336, 1u, bytes / 1024, 0u);
    // The whole part and one decimal as integers, cut and not rounded: 1536000 bytes give 1 and 5.
    // Below the limit the count is in whole units of 1024, at most 999.
    return TextFormat(47337, 1u, bytes / 1024000, 2u, (bytes / 102400) % 10, 0u);
}

u32 DnStatGetLevel(HFrame frame) {
    // The number 70 means something else to other controls, so the message goes only to a frame
    // that runs DnStatProc.
    if (!frame || !FrIsValid(frame) || !FrHasProc(frame, DnStatProc)) return LEVEL_NONE;
    u32 level = LEVEL_NONE;
    FrSendMsg(frame, 70, nullptr, &level);
    return level;
}

u32 DnStatProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        u32 result = FrDefProc(record, in, out);
        // Built in place in memory from MemAlloc, which is why FR_MSG_DESTROY calls the destructor
        // by hand and then MemFree.
        DnStatCtl* c = new (MemAlloc(sizeof(DnStatCtl), 0, kSrc, ED_LINE(104))) DnStatCtl();
        *record->param = (uintptr_t)c;
        FrSetMouseFlags(frame, 16, 40);
        // Starts from the current count, so bytes that came before the icon existed do not count
        // as a change at the first tick.
        c->bytesSeen = g_dn.bytes();
        FrRegisterNotice(frame, FR_NOTICE_TICK);
        HFrame indicator = FrCreate(frame, 0x100, ID_INDICATOR, CtlImgProc, 0, nullptr);
        FrShow(indicator, 0);
        wchar picture[FILE_ID_NAME_CHARS];
        FileMakeIdName(INDICATOR_FILE, picture);
        if (HGrMaterial material = CtlDraw().loadMaterial(picture, 16, 7, 384, 992)) {
            const FrSize size{16, 16};
            const float scale[2] = {1, 1}, offset[2] = {0, 0};
            CtlImgSetImage(indicator, material, &size, scale, offset);
            HandleClose(material);
        }
        if (!g_icons_users++) {
            const u32 cell[2] = {16, 16}, size[2] = {64, 16};
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(ICONS_FILE, name);
            g_icons = FrImageListLoad(17, 7, 0, cell, size, name, 3);
        }
        FrSetTimer(frame, TIMER_LATENCY, 1.0f);
        UpdateTip(frame, c);
        return result;
    }
    case FR_MSG_DESTROY: {
        // Without a control block the creation never counted this frame, so the user count must
        // not drop either.
        if (DnStatCtl* c = Ctl(record)) {
            c->~DnStatCtl();
            MemFree(c);
            *record->param = 0;
            FrUnregisterNotice(frame, FR_NOTICE_TICK);
            if (!--g_icons_users) {
                HandleCloseSafe(g_icons);
                g_icons = nullptr;
            }
        }
        break;
    }
    case FR_MSG_DRAW: {
        DnStatCtl* c = Ctl(record);
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (c && g_icons && c->level < LEVEL_NONE && d) FrAddImageListQuad(frame, d->frame, g_icons, c->level, 0, nullptr);
        break;
    }
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) *m->wanted = FrSize{16, 16};
        return 0;
    case FR_MSG_TIMER: {
        DnStatCtl* c = Ctl(record);
        if (!c) break;
        // The handler sets the timer anew each time, which keeps the latency refreshed about once
        // a second.
        FrSetTimer(frame, TIMER_LATENCY, 1.0f);
        GcGetLatency(&c->latestLatency, &c->averageLatency);
        UpdateTip(frame, c);
        return 0;
    }
    case FR_NOTICE_TICK:
        if (DnStatCtl* c = Ctl(record)) OnTick(frame, c, in ? ((const float*)in)[0] : 0);
        return 0;
    case FR_MSG_ARRANGE: {
        FrRect area;
        FrGetClientRect(&area, frame);
        if (HFrame indicator = FrGetChild(frame, ID_INDICATOR)) FrLayoutPlace(indicator, 2, &area, nullptr);
        return 0;
    }
    case 70:
        if (out && Ctl(record)) *(u32*)out = Ctl(record)->level;
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
