// Framework start-up and shut-down, the tick and draw handlers, and the screen size.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Evt/Evt.h"
#include "Exe/OsPath.h"
#include "Fr/FrInt.h"
#include "Gr/EvtGr.h"
#include "Gr/GrDev.h"
#include "Gr/GrImage.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"

#undef FR_FAIL  // defined by each file with its own name
#define FR_FAIL() EdAssertFail("", "FrCycle", __LINE__)

namespace {

struct Globals {
    u32 started = 0;
    float raw = 0;
    float smoothed = 0;
    // Running mean of short ticks in seconds; the start value stands in until real ticks pull it
    // over.
    float average = 0.03f;
    // Real time not yet handed out by FrSmoothTick; negative when it has handed out too much.
    float carry = 0;
    // Zero while the window has no area. FrOnDraw then skips drawing and saves the time in
    // drawAccumulator.
    u32 sizeValid = 0;
    float drawAccumulator = 0;
    u32 depthClearPending = 0;
    u32 width = 0, height = 0;
    float extentX = 0, extentY = 0;
    float pixelUnit = 1;
    HGrDevice device = 0;
    // Screen capture: one bitmap per drawn frame while playing recorded events back.
    u32 captureW = 640, captureH = 480;
    u32 captureCount = 0;
    void* captureArgb = nullptr;
    void* captureRgb = nullptr;
};
Globals s_cycle;

void DefaultAttach(HGrDevice device) { EvtGrSetDevice(device); }
void DefaultApply(HGrDevice device) { GrDeviceApplySettings(device); }
void DefaultClearDepth(HGrDevice device) {
    u32 colour = 0;
    GrDeviceClear(device, 2, &colour);
}
void DefaultEndFrame(HGrDevice device) { GrDeviceEndFrame(device); }
EvtClientSize DefaultClientSize() { return EvtGetClientSize(); }

void DefaultSetCursor(HGrDevice device, HGrTexture texture, const i32 hot[2]) {
    GrDeviceSetCursor(device, texture, hot);
}
void DefaultSetViewport(HGrDevice device, const float rect[4]) { GrDeviceSetViewport(device, rect); }
void DefaultRender(HGrDevice device, u32 count, const HGrModel* models, u32 flags) {
    GrDeviceRenderModels(device, count, models, flags);
}

HGrTexture DefaultLoadImage(const wchar* name) { return GrTextureLoad(name, 0x44); }
u32 DefaultAdapterCaps(HGrDevice device) {
    u32 flags = 0;
    GrDeviceEnumAdapter(GrDeviceGetKind(device), 0, 0, nullptr, &flags, nullptr);
    return flags;
}

HGrDevice DefaultHoldDevice(HGrDevice device) { return HandleDuplicate(device); }
void DefaultReleaseDevice(HGrDevice device) { HandleClose(device); }

// The entries are matched by position, so their order must follow the members of FrCycleCalls. The
// optional ones, such as isPlayback, setViewport and loadImage, are tested for null before use;
// attach, subscribe, clientSize and others are called directly.
FrCycleCalls g_calls{DefaultAttach, DefaultApply,       DefaultClearDepth, DefaultEndFrame,   DefaultClientSize,
                     EvtSubscribe,  EvtUnsubscribe,     DefaultLoadImage,  DefaultSetCursor,  DefaultSetViewport,
                     DefaultRender, DefaultAdapterCaps, EvtIsPlayback,     DefaultHoldDevice, DefaultReleaseDevice};

// One table drives both FrStartup and FrShutdown, so what is subscribed and what is unsubscribed
// cannot drift apart.
struct Subscription {
    u32 kind;
    EvtHandler handler;
};
// In the order the framework subscribes them.
const Subscription kHandlers[] = {
    {EVT_TICK, FrOnTick},
    {EVT_DRAW, FrOnDraw},
    {EVT_CHAR, FrOnChar},
    {EVT_CURSOR, FrOnCursorShow},
    {EVT_IME_CANDIDATES_CLOSED, FrOnImeCandidatesClosed},
    {EVT_IME_CANDIDATES_CHANGED, FrOnImeCandidates},
    {EVT_IME_CANDIDATES_OPENED, FrOnImeCandidates},
    {EVT_IME_CHAR, FrOnImeChar},
    {EVT_IME_STATE, FrOnImeEvent},
    {EVT_IME_TEXT_NOTICE, FrOnImeTextNotice},
    {EVT_IME_NOTICE, FrOnImeNotice},
    {EVT_IME_NOTICE_WORDS, FrOnImeNoticeWords},
    {EVT_IME_COMPOSITION, FrOnImeComposition},
    {EVT_KEY_DOWN, FrOnKeyDown},
    {EVT_KEY_UP, FrOnKeyUp},
    {EVT_BUTTON_DOWN, FrOnMouseDown},
    {EVT_MOUSE_LEAVE, FrOnMouseLeave},
    {EVT_MOUSE_MOVE, FrOnMouseMove},
    {EVT_MOUSE_RELATIVE, FrOnMouseRelative},
    {EVT_BUTTON_UP, FrOnMouseUp},
    {EVT_WHEEL, FrOnMouseWheel},
    {EVT_POSTED, FrOnPosted},
    {EVT_RESIZED, FrOnResize},
};

const wchar kCaptureDir[] = {'C', 'a', 'p', 't', 'u', 'r', 'e', 0};

// A non-null captureArgb is also the switch that makes FrOnDraw save each drawn frame, so capture
// starts with the first draw after this.
void CaptureSetUp(HGrDevice device) {
    if (s_cycle.captureArgb) FR_FAIL();
    GrDeviceSetSetting(device, 1, 10, s_cycle.captureW);
    GrDeviceSetSetting(device, 1, 11, s_cycle.captureH);
    // Every setting marked: the next draw applies the hidden 640 x 480 display, so the back
    // buffer each bitmap is read from is the whole picture.
    GrDeviceSetMode(device, 1, 1);
    const u32 size[2] = {s_cycle.captureW, s_cycle.captureH};
    s_cycle.captureArgb = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
    s_cycle.captureRgb = GrImageAllocate(IMG_FORMAT_RGB_888, size, 1, nullptr);
}

// Does no harm when capture was not set up. The cleared pointers also stop FrOnDraw from
// capturing.
void CaptureFree() {
    if (s_cycle.captureArgb) GrImageFree(s_cycle.captureArgb);
    if (s_cycle.captureRgb) GrImageFree(s_cycle.captureRgb);
    s_cycle.captureArgb = s_cycle.captureRgb = nullptr;
}

void CaptureFrame() {
    char narrow[16];
    // The counter gives 00000000.bmp, then 00000001.bmp, so the files sort in drawing order. Name
    // and terminator take 13 of the 16 characters.
    snprintf(narrow, sizeof narrow, "%08u.bmp", s_cycle.captureCount++);
    wchar name[16], path[64];
    for (u32 i = 0; i < 16; i++) name[i] = (wchar)(u8)narrow[i];
    PathJoin(path, kCaptureDir, name, 64);
    const u32 size[2] = {s_cycle.captureW, s_cycle.captureH};
    void* argb[16];
    void* rgb[16];
    ImgChainLevels(s_cycle.captureArgb, argb);
    ImgChainLevels(s_cycle.captureRgb, rgb);
    GrDeviceCaptureScreen(s_cycle.device, IMG_FORMAT_ARGB_8888, size, argb[0]);
    // The screen is read with alpha but saved without it, which is why two images are kept.
    GrImageBlt(rgb, nullptr, IMG_FORMAT_RGB_888, argb, nullptr, IMG_FORMAT_ARGB_8888, size, 1, 0);
    GrImageSave(path, rgb, nullptr, IMG_FORMAT_RGB_888, size, 1);
}

// Capture is opted into by the folder being there; a plain file of that name counts as well.
bool CaptureFolderExists() {
    Array<PathFindEntry> found;
    PathFindFiles(&found, kCaptureDir, PATH_FIND_FILES | PATH_FIND_DIRS);
    return found.count != 0;
}

}  // namespace

// Returns the table it replaces, so a caller can put it back later.
FrCycleCalls FrSetCycleCalls(const FrCycleCalls& calls) {
    FrCycleCalls old = g_calls;
    g_calls = calls;
    return old;
}

// Evens out tick lengths without losing time: the results plus carry add up to the raw ticks. From
// the start state a raw tick of 0.046 moves the average to 0.032, which is returned, and leaves
// 0.014 in carry; an eighth of the carry is paid back with each later short tick.
float FrSmoothTick(float raw) {
    float result;
    // A long stall passes through whole, together with the carry, and leaves the average alone so
    // the following ticks are not stretched.
    if (raw >= 0.25f) {
        result = raw + s_cycle.carry;
        s_cycle.carry = 0;
    } else {
        s_cycle.average = s_cycle.average + (raw - s_cycle.average) * 0.125f;
        result = s_cycle.carry * 0.125f + s_cycle.average;
        s_cycle.carry = s_cycle.carry + (raw - result);
    }
    return result;
}

// Turns the event's milliseconds into seconds, so 50 becomes 0.05, and keeps both the raw and the
// smoothed value for the draws that follow.
void FrOnTick(const EvtDispatchInfo* info, const void* data) {
    if (info->size != 4 || !data) FR_FAIL();
    u32 ms;
    memcpy(&ms, data, 4);
    s_cycle.raw = (float)ms * 0.001f;
    s_cycle.smoothed = FrSmoothTick(s_cycle.raw);
    if (s_cycle.smoothed > 0) {
        FrReleasePendingHandles();
        float rec[2] = {s_cycle.smoothed, s_cycle.raw};
        FrNoticeBroadcast(FR_NOTICE_TICK, rec, nullptr);
    }
}

// Uses the time of the last tick and returns at once if there was none. The update notice and the
// timers run even when the window has no area; layout and drawing do not.
void FrOnDraw(const EvtDispatchInfo* info, const void*) {
    if (!(s_cycle.smoothed > 0)) return;
    if (!info->out) FR_FAIL();
    struct {
        float smoothed, raw;
        EvtDrawRecord* record;
    } update{s_cycle.smoothed, s_cycle.raw, info->out};
    FrNoticeBroadcast(FR_NOTICE_UPDATE, &update, nullptr);
    FrTimersAdvance(s_cycle.raw);
    if (!s_cycle.sizeValid) {
        s_cycle.drawAccumulator += s_cycle.smoothed;
        return;
    }
    float dt = s_cycle.smoothed;
    // First draw after a pause: the saved time is used as the step. The cap below turns 5 saved
    // seconds into 1.
    if (s_cycle.drawAccumulator != 0) {
        dt = s_cycle.drawAccumulator;
        s_cycle.drawAccumulator = 0;
    }
    if (dt < 0) FR_FAIL();
    if (dt >= 1.0f) dt = 1.0f;
    FrLayoutPass();
    FrMouseDrawUpdate();
    g_calls.applySettings(s_cycle.device);
    FrNoticeBroadcast(FR_NOTICE_DRAW_STEP, &dt, nullptr);
    FrContentUpdate(dt);
    // Comes after the draw step notice, so a cursor change made there still shows in this frame.
    FrCursorUpdateDevice(s_cycle.device);
    if (s_cycle.depthClearPending) {
        g_calls.clearDepth(s_cycle.device);
        s_cycle.depthClearPending = 0;
    }
    FrContentSetRendering(1);
    FrCacheDraw(dt);
    // Drawn after the frames, so the cursor lies on top of them. The capture follows, before
    // endFrame, so the bitmap includes a software cursor.
    FrCursorDrawSoftware();
    if (s_cycle.captureArgb) CaptureFrame();
    FrNoticeBroadcast(FR_NOTICE_DRAWN, nullptr, nullptr);
    g_calls.endFrame(s_cycle.device);
    FrContentSetRendering(0);
}

// The event starts with three 32-bit words, code, channel and byte count, and the payload follows
// at offset 12. The notice points into the event's own data, so a listener that needs it later has
// to copy it.
void FrOnPosted(const EvtDispatchInfo* info, const void* data) {
    if (info->size < 12 || !data) return;
    struct {
        u32 code, channel, bytes;
        const u8* data;
    } rec;
    memcpy(&rec.code, data, 4);
    memcpy(&rec.channel, (const u8*)data + 4, 4);
    memcpy(&rec.bytes, (const u8*)data + 8, 4);
    rec.data = (const u8*)data + 12;
    FrNoticeBroadcast(FR_NOTICE_POSTED, &rec, nullptr);
}

void FrOnResize(const EvtDispatchInfo* info, const void* data) {
    if (info->size != 8 || !data) FR_FAIL();
    u32 wh[2];
    memcpy(wh, data, 8);
    // A zero width or height stops drawing but keeps the last screen size and layout.
    u32 valid = wh[0] && wh[1];
    if (s_cycle.sizeValid && !valid) s_cycle.drawAccumulator = 0;
    s_cycle.sizeValid = valid;
    if (valid) {
        // The new size comes first because FrCursorResized builds its quad from the pixel unit set
        // here.
        FrSetScreenSize(wh[0], wh[1]);
        FrReplaceAll();
        FrCursorResized();
        s_cycle.depthClearPending = 1;
    }
}

// Works out the screen extent in frame units and the size of one pixel in them. A larger font
// scale gives a smaller unit and so a smaller extent, which makes frames look bigger.
void FrSetScreenSize(u32 w, u32 h) {
    float ex = (float)w, ey = (float)h;
    float s = FrFontScale();
    if (w < 792 || h < 536) {
        // Small windows are treated as at least 792 x 536, keeping their shape: 640 x 480 gives k
        // = 0.808 and an extent of 792 x 594 before the font scale. A zero side gives k = 0 and
        // skips the division.
        float k = std::fmin((float)w / 792.0f, (float)h / 536.0f);
        if (k > 0) {
            ex /= k;
            ey /= k;
        }
    } else {
        u32 d = w * w + h * h;
        if (d < 913936) {
            float f = 913936.0f / (float)d;
            MathFastSqrt(&f);
            ex *= f;
            ey *= f;
        }
        // 1024 x 768 gives exactly 1638400 and keeps the full scale; 800 x 600 gives 1000000, so
        // the scale drops to 0.9 and more units fit on the screen.
        if (d < 1638400) s *= 0.9f;
    }
    s_cycle.pixelUnit = 1.0f / s;
    s_cycle.extentX = ex * s_cycle.pixelUnit;
    s_cycle.extentY = ey * s_cycle.pixelUnit;
    // Listeners hear of a new pixel size. A change of font scale alone alters the extent without
    // this notice.
    if (w != s_cycle.width || h != s_cycle.height) {
        s_cycle.width = w;
        s_cycle.height = h;
        FrNoticeBroadcast(FR_NOTICE_SCREEN_SIZE, nullptr, nullptr);
    }
}

float FrGetPixelUnit() { return s_cycle.pixelUnit; }
void FrGetScreenExtent(FrSize* out) { *out = FrSize{s_cycle.extentX, s_cycle.extentY}; }

void FrStartup(HGrDevice device) {
    if (s_cycle.started || !device) FR_FAIL();
    bool capture = false;
    if (g_calls.isPlayback && g_calls.isPlayback()) {
        // The device is not stored yet, so FrCycleSetDeviceCursor returns early. The counter still
        // drops to -1, which keeps the cursor hidden during playback.
        FrShowCursor(0);
        capture = CaptureFolderExists();
    }
    g_calls.attach(device);
    if (capture) CaptureSetUp(device);
    // The handle taken here is the one FrShutdown gives back through releaseDevice.
    s_cycle.device = g_calls.holdDevice ? g_calls.holdDevice(device) : device;
    for (const Subscription& s : kHandlers) g_calls.subscribe(s.kind, s.handler, 0);
    EvtClientSize size = g_calls.clientSize();
    if (size.width && size.height) {
        FrSetScreenSize(size.width, size.height);
        s_cycle.sizeValid = 1;
    } else {
        // Gives layout a size to work with. sizeValid stays 0, so nothing is drawn until a resize
        // event brings a real one.
        FrSetScreenSize(1024, 768);
    }
    FrRootCreate();
    // Needs the pixel unit and the root frame, since a software cursor is built and placed right
    // away.
    FrCursorStartup(device);
    s_cycle.started = 1;
}

void FrShutdown() {
    if (!s_cycle.started) return;
    // Frames go first, while the cursor, font and content state they may still use exists.
    if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
    FrReleasePendingHandles();
    if (FrLiveFrameCount() == 0) FrTableReset();
    FrMouseReset();
    FrKeyReset();
    FrCursorReset();
    FrContentReset();
    FrFontFlush();
    CaptureFree();
    for (const Subscription& s : kHandlers) g_calls.unsubscribe(s.kind, s.handler);
    if (s_cycle.device && g_calls.releaseDevice) g_calls.releaseDevice(s_cycle.device);
    // Everything returns to its defaults, so FrStartup can run again and captures count from zero.
    s_cycle = Globals{};
}

void FrSetUiScaleSetting(i32 level) {
    // Set before FrSetScreenSize, which reads the font scale, and the frames are then placed anew
    // in the new extent.
    FrFontSetLevel(level);
    EvtClientSize size = g_calls.clientSize();
    FrSetScreenSize(size.width, size.height);
    FrReplaceAll();
}

i32 FrGetUiScaleSetting() { return FrFontGetLevel(); }
float FrGetUiScale() { return FrFontScale(); }

// Bit 0 of flags skips the font and size work; bit 1 is passed on to listeners. So flags = 3
// changes no font but still sends a notice whose second word is 1.
void FrDisplayChanged(u32 language, u32 flags) {
    if (!(flags & 1)) {
        FrFontSetLanguage(language);
        EvtClientSize size = g_calls.clientSize();
        FrSetScreenSize(size.width, size.height);
        FrReplaceAll();
    }
    FrNonclientRedecode();
    u32 rec[2] = {language, (flags >> 1) & 1};
    FrNoticeBroadcast(FR_NOTICE_LANGUAGE, rec, nullptr);
}

void FrOnImeEvent(const EvtDispatchInfo* info, const void* data) {
    if (!data || info->size < 12) return;
    u32 w[3];
    memcpy(w, data, 12);
    // Read before FrOnImeState takes in the new state, so the notice can carry both kinds and is
    // sent just when they differ.
    u32 old = FrGetImeInputKind();
    FrOnImeState(w);
    if (old != w[2]) {
        u32 rec[2] = {old, w[2]};
        FrNoticeBroadcast(FR_NOTICE_IME_KIND, rec, nullptr);
    }
}

void FrCycleSetViewport(const float rect[4]) {
    if (g_calls.setViewport) g_calls.setViewport(s_cycle.device, rect);
}

void FrCycleRenderModels(u32 count, const HGrModel* models, u32 flags) {
    if (g_calls.renderModels) g_calls.renderModels(s_cycle.device, count, models, flags);
}

// Without a query function the answer has the 0x40 flag, so FrCursorStartup picks the device
// cursor.
u32 FrCycleAdapterCaps(HGrDevice device) { return g_calls.adapterCaps ? g_calls.adapterCaps(device) : 0x40; }

HGrTexture FrCycleLoadCursorImage(const wchar* name) { return g_calls.loadImage ? g_calls.loadImage(name) : 0; }

// Uses the stored device and ignores the one passed in, which lets FrShowCursor pass 0. Before
// FrStartup has stored a device the call does nothing.
void FrCycleSetDeviceCursor(HGrDevice, HGrTexture texture, u32 hotX, u32 hotY) {
    if (!s_cycle.device) return;
    i32 hot[2] = {(i32)hotX, (i32)hotY};
    g_calls.setCursor(s_cycle.device, texture, hot);
}
