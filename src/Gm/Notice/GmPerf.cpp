// The performance monitor: once a second the graphics core's frame statistics, the network
// traffic rate and the server's load as a small text, and on every frame a sample of the
// sound engine's performance graph. All monitors share the graph and the timer.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Evt/Evt.h"
#include "Gm/Notice/Notice.h"
#include "Gr/GrPerf.h"
#include "Net/Gc/Gc.h"
#include "Net/Msg/MsgFlush.h"
#include "Snd/Snd.h"
#include "Text/Text.h"

namespace {

// Builds one coded text per second and hands it to each monitor frame with FrSetText; the decoded
// text comes back as FR_MSG_TEXT_ARRIVED, and measuring and drawing use that copy. The monitor
// list, the graph and the timer are shared by all monitors. The first monitor's creation makes the
// graph and starts the timer, and the last one's destruction ends both. Apart from the timer, the
// draw step notice that each monitor registers for feeds the graph.
const char kSrc[] = "GmPerf";

// `text` is the coded text last given to FrSetText, kept so that it can be submitted again when
// the language changes; `shown` is the decoded text that came back. g_monitors owns these objects:
// Create allocates them and Destroy deletes them.
struct Monitor {
    std::u16string text, shown;
    HFrame frame;
};

std::vector<Monitor*> g_monitors;
HGrPerfGraph g_graph;

void Update(const EvtDispatchInfo*, const void*);

void Sample() {
    if (!g_graph) return;
    // The order must match the names and colours in Create. The fourth value, "Memory", is scaled
    // by 1/2^20, so 3145728 is plotted as 3.0.
    const f32 values[5] = {(f32)SndGetPerfValue(0), (f32)SndGetPerfValue(1), (f32)SndGetPerfValue(2),
                           (f32)SndGetPerfValue(3) * (1.0f / 1048576.0f), (f32)SndGetPerfValue(4)};
    GrPerfGraphAddSample(g_graph, values);
}

void Update(const EvtDispatchInfo*, const void*) {
    const u32 rate0 = MsgPerfGetRate(0), rate1 = MsgPerfGetRate(1);
    u32 load = 0;
    GcGetServerLoad(&load);
    // The load arrives as the bits of a float in a u32. Copying the bytes keeps the pattern, where
    // a cast would convert the integer: 0x3F000000 becomes 0.5.
    float fraction;
    static_assert(sizeof fraction == sizeof load);
    memcpy(&fraction, &load, sizeof fraction);
    const wchar* text =
        GmPerfText(GrPerfGetCounter(12, 2), GrPerfGetCounter(4, 3), rate1 > rate0 ? rate1 : rate0, fraction);
    const std::u16string copy = text ? (const char16_t*)text : u"";
    for (Monitor* m : g_monitors) {
        m->text = copy;
        FrSetText(m->frame, (const wchar*)m->text.c_str(), 0);
    }
    // Each run books the next one a second later, so the chain lasts until Destroy removes the
    // timer.
    EvtTimerAdd(Update, 0, 1.0f);
}

Monitor* Find(HFrame frame) {
    for (Monitor* m : g_monitors)
        if (m->frame == frame) return m;
    return nullptr;
}

void Create(HFrame frame) {
    FrSetMouseFlags(frame, 0, ~0u);
    FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
    Monitor* m = new Monitor;
    m->frame = frame;
    g_monitors.push_back(m);
    // Later monitors join the existing graph and timer. For the first, the zero delay below gets a
    // text without waiting a second.
    if (g_monitors.size() != 1) return;
    const wchar* names[5] = {u"Sounds", u"Streams", u"Scripts", u"Memory", u"Cache Misses"};
    const u32 colours[5] = {0xFF00FF00, 0xFF40FFFF, 0xFFFF8080, 0xFF0000FF, 0xFFFF00FF};
    const f32 range[2] = {0, 0};
    g_graph = GrPerfGraphCreate(u"Sounds", 5, names, colours, range, 0, nullptr);
    EvtTimerAdd(Update, 0, 0);
}

void Destroy(HFrame frame) {
    for (size_t i = 0; i < g_monitors.size(); i++)
        if (g_monitors[i]->frame == frame) {
            delete g_monitors[i];
            g_monitors.erase(g_monitors.begin() + (long)i);
            break;
        }
    // The shared parts stay while another monitor is left. Clearing g_graph makes Sample return
    // early and lets a later first monitor create a new graph.
    if (!g_monitors.empty()) return;
    EvtTimerRemove(Update, 0);
    HandleCloseSafe(g_graph);
    g_graph = nullptr;
}

}  // namespace

// The load is a fraction: 0.5 becomes "50.00%". The number is cut to 16 characters plus the
// terminator and widened one by one, which suffices because it is plain ASCII. The parameters are
// pairs of id and value, ended by 0.
const wchar* GmPerfText(u32 counter1, u32 counter2, u32 rate, float serverLoad) {
    char number[17];
    snprintf(number, sizeof number, "%.2f%%", (double)(serverLoad * 100));
    wchar wide[17];
    u32 n = 0;
    for (; number[n] && n < 16; n++) wide[n] = (wchar)number[n];
    wide[n] = 0;
    const CodedString* text = TextFormat(1115, 1u, counter1, 2u, counter2, 3u, rate, 0u);
    return TextConcatFormat(text, 1864, (u32)TEXT_PARAM_STR1, (const wchar*)u" SrvCpu", 8u, wide, 0u);
}

u32 GmPerfCount() { return (u32)g_monitors.size(); }

const wchar* GmPerfGetShown(HFrame frame) {
    const Monitor* m = Find(frame);
    return m ? (const wchar*)m->shown.c_str() : nullptr;
}

u32 GmPerfProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    // Null while FR_MSG_CREATE is handled, since Create adds the monitor afterwards. After Destroy
    // the pointer is dangling, so that case returns at once.
    Monitor* m = Find(r->frame);
    switch (r->message) {
    case FR_MSG_CREATE: Create(r->frame); return 0;
    case FR_MSG_DESTROY: Destroy(r->frame); return 0;
    case FR_MSG_DRAW: {
        if (!m) EdAssertFail("monitor", kSrc, ED_LINE(176));
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        if (m->shown.empty()) return 0;
        const float rect[4] = {0, 0, d->width, d->height};
        FrAddText(r->frame, (const wchar*)m->shown.c_str(), (u32)m->shown.size(), rect, 0, 16, 0, 0xFFFFFFFF, nullptr,
                  nullptr, 6);
        return 0;
    }
    case FR_MSG_MEASURE: {
        // The monitor's size is its text's, on one line.
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        float size[2] = {0, 0};
        if (m && !m->shown.empty()) {
            const float rect[4] = {0, 0, 100000, 100000};
            FrMeasureText(size, r->frame, (const wchar*)m->shown.c_str(), (u32)m->shown.size(), rect, 0x10, 16, 0,
                          nullptr);
        }
        *msg->wanted = FrSize{size[0], size[1]};
        return 0;
    }
    case FR_MSG_TEXT_STYLE:
        FrUpdateLayout(r->frame);
        FrClearModels(r->frame);
        return 0;
    case FR_MSG_TEXT_ARRIVED: {
        if (!m) EdAssertFail("monitor", kSrc, ED_LINE(374));
        const FrTextArrived* a = (const FrTextArrived*)in;
        // A missing text empties the monitor, which then measures as 0 by 0 and draws nothing. The
        // layout is updated because the size follows the text.
        m->shown = a && a->text ? (const char16_t*)a->text : u"";
        FrClearLayers(r->frame, 64);
        FrUpdateLayout(r->frame);
        return 0;
    }
    case FR_NOTICE_LANGUAGE:
        if (!m) EdAssertFail("monitor", kSrc, ED_LINE(338));
        // Submitting the same coded text again has it decoded anew, without waiting for the next
        // timer run.
        if (!m->text.empty()) FrSetText(r->frame, (const wchar*)m->text.c_str(), 0);
        return 0;
    case FR_NOTICE_DRAW_STEP: Sample(); return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
