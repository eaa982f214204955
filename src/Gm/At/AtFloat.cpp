// Floating texts: a short coloured text that rises 50 units over an agent's head, fading in
// and out, then ends itself. Each new float steps sideways off the floats already shown, to
// alternate sides; the model floats share that list and that step.
#include <cmath>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Gm/At/AtInt.h"

namespace {

const char kSrc[] = "AtFloat.cpp";

enum : u32 { CHILD_TEXT = 2 };

// Speed is in units per second and the fades are fractions of the distance: the fast row lasts 50
// / 40 = 1.25 s, the slow one 50 / 25 = 2 s.
struct Motion {
    float distance, speed, fadeIn, fadeOut;
};
const Motion kMotion[2] = {{50, 40, 0.05f, 0.5f}, {50, 25, 0.25f, 0.75f}};

std::vector<AtFloat*> g_floats;  // every living float, in creation order
bool g_side;                     // flipped by every new float: 1 moves left

// Strict comparisons: boxes that share just an edge do not overlap, which lets Spread stop once
// edges touch.
bool Overlap(const float* a, const float* b) {
    const float left = a[0] > b[0] ? a[0] : b[0], right = a[2] < b[2] ? a[2] : b[2];
    const float low = a[1] > b[1] ? a[1] : b[1], high = a[3] < b[3] ? a[3] : b[3];
    return left < right && low < high;
}

u32 RoundU(float v) { return v <= 0 ? 0u : (u32)std::lround(v); }

}  // namespace

AtFloat::AtFloat(HFrame f) : AtBase(f) {}

AtFloat::~AtFloat() {
    for (size_t i = 0; i < g_floats.size(); i++)
        if (g_floats[i] == this) {
            g_floats.erase(g_floats.begin() + (long)i);
            break;
        }
}

void AtFloatListInit() {
    if (!g_floats.empty()) EdAssertFail("list empty", "List.h", ED_LINE(300));
    g_floats.reserve(32);
}

u32 AtFloatCount() { return (u32)g_floats.size(); }

AtFloat* AtFloatFirst() { return g_floats.empty() ? nullptr : g_floats.front(); }

void AtFloat::Init(const void* record) {
    const AtFloatDesc* d = (const AtFloatDesc*)record;
    if (!d) EdAssertFail("d", kSrc, ED_LINE(90));
    kind = (u32)d->kind;
    agent = (u32)d->agent;
    colour = (u32)d->colour;
    motion = d->fast ? 0 : 1;
    // The rise starts here; Update takes its progress as offset[1] + 15, so the two numbers must
    // change together.
    offset[1] = -15;
    HFrame text = FrCreate(frame, 0x184280, CHILD_TEXT, CtlTextProc, 0, nullptr);
    if (text) {
        FrSendMsg(text, 74, &colour, nullptr);
        if (d->text) CtlTextSetText(text, d->text);
        FrSendMsg(text, 75, (void*)(uintptr_t)16, nullptr);
        FrSetTextStyle(text, (u32)d->style);
    }
    flags |= AT_ABOVE_HEAD;
    // Project reads the flag set above, and Spread needs the box that this call fills.
    Reposition();
    ApplyPosition();
    Spread(4);
    Join();
}

void AtFloat::Join() {
    // Stays hidden until the first update, when Project shows it if the anchor is on screen;
    // Spread's step is not applied to the frame before then.
    Hide();
    FrRegisterNotice(frame, FR_NOTICE_UPDATE);
    g_floats.push_back(this);
    FrEnable(frame, 0);
}

void AtFloat::Update(float seconds) {
    const Motion& m = kMotion[motion];
    offset[1] += m.speed * seconds;
    if (offset[1] + 15 > m.distance) {
        // The frame's destruction deletes this object, so no member may be touched afterwards.
        FrDestroy(frame);
        return;
    }
    // Progress from 0 to 1. In the slow motion t = 0.125 gives 0.125 * 255 / 0.25 = 127.5, rounded
    // to 128; between the two fades alpha stays 255.
    const float t = (offset[1] + 15) / m.distance;
    u32 alpha = 255;
    if (t < m.fadeIn) alpha = RoundU(t * 255 / m.fadeIn);
    else if (t > m.fadeOut) alpha = RoundU((1 - t) * 255 / (1 - m.fadeOut));
    colour = (colour & 0x00FFFFFFu) | (alpha << 24);
    if (HFrame text = FrGetChild(frame, CHILD_TEXT)) FrSendMsg(text, 73, &colour, nullptr);
    Reposition();
    ApplyPosition();
}

void AtFloat::Measure(const CtlMeasureMsg* m) {
    HFrame text = FrGetChild(frame, CHILD_TEXT);
    FrSize s{0, 0};
    if (text) FrGetLayoutSize(&s, text, FrSize{m->w, m->h});
    *m->wanted = s;
}

// Moves offset along with the box, because Place rebuilds the box from offset at the next
// Reposition and would otherwise undo the step.
void AtFloat::Shift(u32 left, float distance) {
    const float d = left ? -distance : distance;
    offset[0] += d;
    box[0] += d;
    box[2] += d;
    pos[0] = box[0];
}

u32 AtFloat::IsPlaced() const { return box[0] != 0 || box[1] != 0 || box[2] != 0 || box[3] != 0 ? 1 : 0; }

// The step is this box's right edge minus the other's left edge, in either direction. Going left,
// 100-160 against 120-200 moves 40 to 60-120 and is clear; going right it becomes 140-200, still
// overlaps, and moves 80 more to 220-280. Each move restarts the scan, since it may reach a float
// already passed.
void AtFloat::Spread(float gap) {
    g_side = !g_side;
    const u32 left = g_side ? 1 : 0;
    bool moved = false;
    for (bool again = true; again;) {
        again = false;
        for (AtFloat* f : g_floats) {
            if (f == this || !Overlap(box, f->box)) continue;
            Shift(left, box[2] - f->box[0]);
            moved = again = true;
            break;
        }
    }
    // Goes into offset alone, so the gap appears with the next Reposition.
    if (moved) offset[0] += left ? -gap : gap;
}

u32 AtFloatProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return 0;
    AtFloat* at = static_cast<AtFloat*>(AtFind(r->frame));
    switch (r->message) {
    case FR_MSG_CREATE:
        at = new AtFloat(r->frame);
        at->Init((const void*)*(const uintptr_t*)in);
        return 0;
    case FR_MSG_DESTROY: delete at; return 0;
    default: break;
    }
    if (!at) return 0;
    switch (r->message) {
    case FR_MSG_MEASURE: at->Measure((const CtlMeasureMsg*)in); return 0;
    case FR_NOTICE_UPDATE: at->Update(in ? *(const float*)in : 0); return 0;
    default: return AtBaseHandle(at, r, in, out);
    }
}
