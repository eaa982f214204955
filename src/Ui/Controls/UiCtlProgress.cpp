// The game's progress bars over the generic bar: the art bar, the colour bar, the flash bar and
// the meter. Each takes over the generic bar's draw hook (request 78) and invalidation
// (request 79), draws textured fills as strips of at most three quads, and animates fades,
// pulses, colour blends and a spring on the frame tick.
#include <math.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// Passed to the assertions and the allocator as this module's name.
const char kSrc[] = "UiCtlProgress";
// kNoKind and kNoArt are each one past the last art index, so they double as array sizes or bounds
// and as the value for a bar without art. The fill helpers draw such a bar with ProgressPlainFill.
const u32 kNoKind = 4, kNoArt = 18, kLayers = 10;
// Durations in seconds, counted down by the tick handlers.
const float kArtFade = 0.3f, kMeterFade = 0.2f, kBlendTime = 0.5f;
const u32 kTextColour = 0xFFF0F0F0;
// A bar's label stands in the middle of the bar, where the rate pips leave room for it (the
// meter widens the label's rectangle far past the bar, which only a centred line stays in).
const u32 kTextCentred = 0x01;

typedef Array<HGrModel> Models;

// Closes the handles and empties the list. A bare pointer to one of these models, such as a bar's
// fading or pulse, dangles afterwards, so the Clear methods reset those too.
void Release(Models* models) {
    for (u32 i = 0; i < models->count; i++) HandleCloseSafe(models->data[i]);
    models->Truncate(0);
}

// Takes alpha on a 0 to 255 scale and replaces the top byte of the colour. It rounds first and
// clamps second: 127.5 becomes 128 (0x80), and 300 becomes 255 instead of spilling past the byte.
u32 WithAlpha(u32 colour, float alpha) {
    i32 a = (i32)lroundf(alpha);
    if (a < 0) a = 0;
    if (a > 255) a = 255;
    return (colour & 0x00FFFFFFu) | ((u32)a << 24);
}

void SetColour(const Models& models, u32 colour) {
    for (u32 i = 0; i < models.count; i++)
        if (models.data[i]) CtlDraw().modelSetColor(models.data[i], colour);
}

// ---- class-wide art ----

ProgressArt LoadArt(u32 fileId, u32 cellW, u32 cellH, u32 tipStart, u32 tipEnd) {
    ProgressArt a{};
    a.material = CtlDraw().loadMaterial(UiCtlArtName(fileId), 0, 7, 410, 992);
    a.uv[0] = 0, a.uv[1] = 0, a.uv[2] = 1, a.uv[3] = 1;
    a.cell[0] = cellW, a.cell[1] = cellH;
    // The tip is the column range inside the cell where filled turns into empty. ProgressFillStrip
    // places the whole cell by it.
    a.tip[0] = tipStart, a.tip[1] = tipEnd;
    return a;
}

// The material is reset because the drawing code tests it to decide whether a fill can be drawn.
// The pointer must not outlive the handle.
void FreeArt(ProgressArt* a) {
    HandleCloseSafe(a->material);
    a->material = nullptr;
}

// Art shared by the bars of a class. It is loaded on the class's first message and freed on its
// end message, and the flag catches a second load.
struct BarArt {
    bool loaded;
    ProgressArt fills[4];
};
struct ColorArt {
    bool loaded;
    ProgressArt fill, shine;
};
struct MeterArt {
    bool loaded;
    ProgressArt fills[kNoArt];
};
BarArt g_bar;
ColorArt g_color;
MeterArt g_meter;
HGrMaterial g_white;
HFrameImageList g_pips;
// The colour bar and the meter share one pip image list, so it is counted: the first class to
// start loads it and the last to end closes it.
u32 g_pipUsers;

void PipsStart() {
    if (g_pipUsers++ == 0) {
        const u32 cell[2] = {10, 16}, texture[2] = {32, 16};
        g_pips = CtlDraw().imageListLoad(17, 7, 26, cell, texture, UiCtlArtName(31522), 2);
    }
}
void PipsEnd() {
    // Without this check an unmatched end would wrap the unsigned count, and the next start would
    // then not load the list.
    if (g_pipUsers == 0) return;
    if (--g_pipUsers == 0) {
        HandleCloseSafe(g_pips);
        g_pips = nullptr;
    }
}

// The team of each team fill (art 10-17).
const u32 kTeamOfArt[8] = {7, 1, 2, 3, 4, 5, 6, 7};

// ---- shared drawing ----

// Turns models drawn lying in the rotated rectangle of a standing bar back upright.
void Upright(const Models& models, u32 from) {
    // Maps (x, y) to (-y, x), the inverse of the turn made by Lying. A standing rect {10, 0, 30,
    // 100} lies as {0, -30, 100, -10}, and its corner (0, -30) comes back as (30, 0).
    static const float kQuarterBack[3][4] = {{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}};
    for (u32 i = from; i < models.count; i++)
        if (models.data[i]) CtlDraw().modelSetTransform(models.data[i], kQuarterBack);
}

// A call that produced no model adds nothing, so a layer's count is the number of models really
// made.
void Keep(Models* models, HGrModel model) {
    if (model) models->Add(model);
}

void NineSlice16(HFrame frame, const float rect[4], u32 fileId, u32 layer, Models* out) {
    // The border is half of the 32-unit texture on each side, so the corners use up the whole
    // image.
    const float border[4] = {16, 16, 16, 16};
    const u32 size[2] = {32, 32};
    HGrModel m = nullptr;
    CtlDraw().addNineSlice(frame, rect, border, UiCtlArtName(fileId), size, 7, 0, layer, &m);
    Keep(out, m);
}

void Thirds(HFrame frame, const float rect[4], u32 fileId, u32 side, u32 layer, Models* out) {
    const u32 size[2] = {side, side};
    HGrModel m = nullptr;
    CtlDraw().addNineSliceThirds(frame, rect, UiCtlArtName(fileId), size, 7, 0, layer, &m);
    Keep(out, m);
}

void Quad(HFrame frame, const float rect[4], HGrMaterial material, float u0, float v0, float u1, float v1, u32 layer,
          Models* out) {
    // Callers give texture corners, while the draw call wants an origin and an extent. Equal u0
    // and u1 give a zero extent, which stretches a single texture column across the quad.
    const float origin[2] = {u0, v0}, extent[2] = {u1 - u0, v1 - v0};
    HGrModel m = nullptr;
    CtlDraw().addMaterialQuad(frame, rect, material, extent, origin, layer, &m);
    Keep(out, m);
}

struct BarRect {
    float r[4];      // the rectangle drawn in (rotated for a standing bar)
    bool vertical;
};

// Turns a bar that is taller than wide onto its side, so the drawing code handles only
// left-to-right bars. A square bar counts as lying. Models drawn in the turned rectangle must go
// through Upright afterwards.
BarRect Lying(const float rect[4]) {
    BarRect b{{rect[0], rect[1], rect[2], rect[3]}, false};
    if (rect[2] - rect[0] < rect[3] - rect[1]) {
        b.vertical = true;
        b.r[0] = rect[1], b.r[1] = -rect[2], b.r[2] = rect[3], b.r[3] = -rect[0];
    }
    return b;
}

// Rectangles are ordered left, bottom, right, top with y growing upwards, so growing subtracts
// from the first two and adds to the last two.
float Grown(const float in[4], float l, float b, float r, float t, float out[4]) {
    out[0] = in[0] - l, out[1] = in[1] - b, out[2] = in[2] + r, out[3] = in[3] + t;
    return 0;
}

}  // namespace

// ---- helpers shared by the classes ----

float ProgressSmoothStep(float t, float span) {
    // Here t is the time left, not the time passed: the result is 0 at t = span and 1 at t = 0.
    // With t = 0.075 and span = 0.3, b is 0.75 and the result about 0.84. Callers keep t between 0
    // and span, because the cubic turns back outside that range: t = -span / 2 would give 0 again.
    if (span <= 0) return 1;
    const float b = 1 - t / span;
    float r = 3 * b * b - 2 * b * b * b;
    if (r < 0) r = 0;
    if (r > 1) r = 1;
    return r;
}

u32 ProgressColorBlend(float t, u32 from, u32 to) {
    // The ends return the exact colours without going through the rounding below. Here t is the
    // time left, so a full kBlendTime means the blend has just begun.
    if (t == 0) return to;
    if (t == kBlendTime) return from;
    const float e = ProgressSmoothStep(t, kBlendTime);
    u32 out = 0;
    // Blends the four bytes separately, alpha included. Halfway, at t = 0.25, e is 0.5, and a byte
    // going from 0 to 255 becomes floor(127.5) = 127.
    for (u32 shift = 0; shift < 32; shift += 8) {
        const float f = (float)((from >> shift) & 0xFF), g = (float)((to >> shift) & 0xFF);
        float v = floorf(f + (g - f) * e);
        if (v < 0) v = 0;
        if (v > 255) v = 255;
        out |= (u32)v << shift;
    }
    return out;
}

void ProgressFillStrip(HFrame frame, const float rect[4], const ProgressArt& art, u32 value, u32 maximum, u32 layer,
                       Array<HGrModel>* out) {
    const float left = rect[0], bottom = rect[1], right = rect[2], top = rect[3];
    // A maximum of zero draws an empty bar instead of dividing by zero.
    const float fraction = maximum ? (float)value / (float)maximum : 0.0f;
    // The signed casts matter: some art has its tip end before its start (6 and 5), and the
    // unsigned difference would wrap instead of giving -1.
    const float d = (float)((i32)art.tip[1] - (i32)art.tip[0]);
    // The travel is shortened by the tip's width, so that at full value the tip's end lands on the
    // right edge. For a bar from 0 to 200 with tip 180 to 186 at half value, x = round(194 * 0.5)
    // = 97. Rounding keeps the tip on whole units.
    const float x = roundf(left + (right - left - d) * fraction);
    // Lines the cell up so that its tip start falls on x. In the same example the cell runs from
    // 97 - 180 = -83 to 173, so its left part is cut off and the space from 173 to 200 is filled
    // separately.
    const float cellLeft = x - (float)art.tip[0], cellRight = cellLeft + (float)art.cell[0];
    const float u0 = art.uv[0], v0 = art.uv[1], u1 = art.uv[2], v1 = art.uv[3];
    const float texel = (u1 - u0) / (float)(art.cell[0] ? art.cell[0] : 1);
    // The space left of the cell repeats its first column. The half-texel offset samples the
    // middle of that column, so filtering does not blend in a neighbour. If the value exceeds the
    // maximum and pushes the cell past the right edge, this quad stops at the edge.
    if (cellLeft > left) {
        const float q[4] = {left, bottom, cellLeft < right ? cellLeft : right, top};
        Quad(frame, q, art.material, u0 + texel * 0.5f, v0, u0 + texel * 0.5f, v1, layer, out);
    }
    // The part of the cell inside the bar. It is empty when the cell lies wholly outside, and then
    // the two side quads cover the bar between them.
    const float a = cellLeft > left ? cellLeft : left, b = cellRight < right ? cellRight : right;
    if (b > a) {
        const float w = cellRight - cellLeft;
        // Cuts the texture by the same share as the quad, so that a clipped cell is not squeezed.
        // With the cell at -83 and the bar starting at 0, ua is 83 / 256 of the way across.
        const float ua = u0 + (u1 - u0) * (a - cellLeft) / w, ub = u0 + (u1 - u0) * (b - cellLeft) / w;
        const float q[4] = {a, bottom, b, top};
        Quad(frame, q, art.material, ua, v0, ub, v1, layer, out);
    }
    // The space right of the cell repeats its last column, again sampled at the middle.
    if (cellRight < right) {
        const float q[4] = {cellRight > left ? cellRight : left, bottom, right, top};
        Quad(frame, q, art.material, u1 - texel * 0.5f, v0, u1 - texel * 0.5f, v1, layer, out);
    }
}

// Two flat colours split at the value, for a bar that has no art chosen. The strong magenta makes
// such a bar easy to spot.
void ProgressPlainFill(HFrame frame, const float rect[4], u32 value, u32 maximum, u32 layer, Array<HGrModel>* out) {
    const float fraction = maximum ? (float)value / (float)maximum : 0.0f;
    const float split = rect[0] + (rect[2] - rect[0]) * fraction;
    const float filled[4] = {rect[0], rect[1], split, rect[3]}, rest[4] = {split, rect[1], rect[2], rect[3]};
    HGrMaterial on = CtlDraw().buildColorMaterial(0xFFFF00FF, 0x3E0);
    HGrMaterial off = CtlDraw().buildColorMaterial(0xFF800080, 0x3E0);
    Quad(frame, filled, on, 0, 0, 1, 1, layer, out);
    Quad(frame, rest, off, 0, 0, 1, 1, layer, out);
    // Both materials are built anew on every call, so they must be closed here once the quads have
    // been added.
    HandleCloseSafe(on);
    HandleCloseSafe(off);
}

void ProgressPips(HFrame frame, u32 layer, const float rect[4], i32 count, float height, float gap,
                  HFrameImageList list, const float cell[2], Array<HGrModel>* out) {
    // The sign of the count gives the side and the image: negative counts run leftwards with image
    // 0, positive ones rightwards with image 1. Zero has no direction, so callers must skip the
    // call.
    if (count == 0) EdAssertFail("count != 0", kSrc, ED_LINE(300));
    if (!(height > 0)) EdAssertFail("height > 0", kSrc, ED_LINE(301));
    const float cx = (rect[0] + rect[2]) / 2, cy = (rect[1] + rect[3]) / 2;
    // Keeps the cell's proportions: a 10 by 16 cell drawn 16 high is 10 wide. A cell without
    // height gives a square pip.
    const float w = cell[1] > 0 ? cell[0] / cell[1] * height : height;
    const u32 n = (u32)(count < 0 ? -count : count);
    // Room for the whole row plus one spare pip width, used below to keep the row off the bar's
    // end.
    const float span = (float)n * w + w;
    // The distance between the left and right starting points, centred on the bar. With a label it
    // is the label's width plus one pip on either side; without one it is three pip widths.
    const float lead = gap > 0 ? gap + 2 * w : 3 * w;
    const float y0 = cy - height / 2, y1 = cy + height / 2;
    if (count < 0) {
        float edge = cx - lead / 2;
        // Moves the row towards the middle when it would run out of the bar. With a bar from 0 to
        // 60, three pips 10 wide and a gap of 40, edge starts at 30 - 30 = 0 and is raised to 40,
        // so the pips fill 10 to 40.
        if (edge < rect[0] + span) edge = rect[0] + span;
        // Stops at the first pip that would cross the bar's edge, so a small bar may show fewer
        // pips than the count.
        for (u32 i = 0; i < n && edge - w >= rect[0] && edge <= rect[2]; i++, edge -= w) {
            const float q[4] = {edge - w, y0, edge, y1};
            HGrModel m = nullptr;
            CtlDraw().addImageListQuad(frame, q, list, 0, layer, &m);
            Keep(out, m);
        }
    } else {
        float edge = cx + lead / 2;
        // The mirror of the left case: pulls the row back so that it ends one pip width before the
        // right edge.
        if (edge > rect[2] - span) edge = rect[2] - span;
        for (u32 i = 0; i < n && edge >= rect[0] && edge + w <= rect[2]; i++, edge += w) {
            const float q[4] = {edge, y0, edge + w, y1};
            HGrModel m = nullptr;
            CtlDraw().addImageListQuad(frame, q, list, 1, layer, &m);
            Keep(out, m);
        }
    }
}

namespace {

float PipCell(float out[2]) {
    // Starts from the cell size that PipsStart loads with, and takes the list's own size only if
    // both of its sides are positive.
    out[0] = 10, out[1] = 16;
    if (g_pips) {
        float size[2] = {0, 0};
        CtlDraw().imageListCellSize(size, g_pips);
        if (size[0] > 0 && size[1] > 0) out[0] = size[0], out[1] = size[1];
    }
    return out[0];
}

// Creates the per-frame state and stores it in the frame's param slot, where the procs look it up
// at each message. A proc reads the slot before its switch, so during creation it must use the
// pointer returned here.
template <class T>
T* NewObject(const FrMsgRecord* r, u32 line) {
    if (*r->param) EdAssertFail("!object", kSrc, line);
    T* o = new (MemAlloc(sizeof(T), 0, kSrc, line)) T();
    o->frame = r->frame;
    *r->param = (uintptr_t)o;
    return o;
}

// The memory comes from MemAlloc, so the destructor is called by hand before MemFree. The
// destructor closes the models. Clearing the slot makes a second call do nothing.
template <class T>
void DeleteObject(const FrMsgRecord* r) {
    T* o = (T*)*r->param;
    if (!o) return;
    o->~T();
    MemFree(o);
    *r->param = 0;
}

// Keeps the offered width and asks for a height: one text line plus extra, or just extra when
// lines is false.
u32 Measure(HFrame frame, void* in, float extra, bool lines) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
    const float h = lines ? CtlDraw().textLineHeight(frame) + extra : extra;
    *m->wanted = FrSize{m->w, h};
    return 0;
}

// ---- the art bar ----

struct ArtBar {
    HFrame frame = 0;
    // The index is the draw layer, and bit i of a layer mask stands for layers[i]. Layer 4 is the
    // fill, 5 the old fill fading out, 6 the label, 8 the frame and 9 the pulse.
    Models layers[kLayers];
    float opacity = 1;
    float fadeLeft = 0;
    u32 previous = kNoKind;
    HGrModel fading = nullptr;
    u32 kind = kNoKind;
    float pulseTime = 0;
    HGrModel pulse = nullptr;
    float pulseAlpha = 0;
    // 0 and 1 are the two running pulses, started by messages 80 and 81; 2 means none.
    u32 pulseState = 2;
    ~ArtBar() {
        for (Models& m : layers) Release(&m);
    }
    // Drops the models of the masked layers and clears the same layers on the frame. fading and
    // pulse point at models owned by layers 5 and 9, so they are reset along with them.
    void Clear(u32 mask) {
        for (u32 i = 0; i < kLayers; i++)
            if (mask & (1u << i)) Release(&layers[i]);
        if (mask & 0x20) fading = nullptr;
        if (mask & 0x200) pulse = nullptr;
        CtlDraw().clearLayers(frame, mask);
    }
    // The old fill starts opaque and vanishes as fadeLeft runs down to 0. At 0.15 s left and full
    // opacity it is 0.5 * 255 = 127.5.
    float FadeAlpha() const { return (1 - ProgressSmoothStep(fadeLeft, kArtFade)) * opacity * 255; }
    // Sets every layer's alpha from the current state. It must run after a draw as well as after a
    // tick, since new models do not yet carry the fade, pulse or frame opacity.
    void ApplyAlphas() {
        for (u32 i = 0; i < kLayers; i++) {
            float a = opacity * 255;
            if (i == 5) a = FadeAlpha();
            if (i == 9) a = pulseAlpha * opacity * 255;
            SetColour(layers[i], WithAlpha(0xFFFFFF, a));
        }
    }
};

void ArtBarFill(ArtBar* o, u32 kind, const CtlProgressDrawRecord* rec, const float r[4], u32 layer) {
    // A valid kind whose material is missing draws nothing; the plain fill is for kind 4.
    if (kind < 4 && g_bar.fills[kind].material) {
        ProgressFillStrip(o->frame, r, g_bar.fills[kind], rec->value, rec->maximum, layer, &o->layers[layer]);
    } else if (kind >= 4) {
        ProgressPlainFill(o->frame, r, rec->value, rec->maximum, layer, &o->layers[layer]);
    }
}

void ArtBarDraw(ArtBar* o, const CtlProgressDrawRecord* rec) {
    const BarRect lying = Lying(rec->rect);
    const float* r = lying.r;
    // Only the requested layers are rebuilt. Their old models go first, or each draw would add
    // another set on top.
    for (u32 i = 0; i < kLayers; i++)
        if (rec->layers & (1u << i)) Release(&o->layers[i]);
    if (rec->layers & 0x10) ArtBarFill(o, o->kind, rec, r, 4);
    if ((rec->layers & 0x20) && o->fadeLeft > 0) {
        // Draws the old art at the current value, so both fills end at the same place while one
        // fades over the other.
        ArtBarFill(o, o->previous, rec, r, 5);
        o->fading = o->layers[5].count ? o->layers[5].data[0] : nullptr;
    }
    // The label is left out on a standing bar and on one lower than 85 percent of a text line:
    // with a line height of 20 the bar must be at least 17 high.
    if ((rec->layers & 0x40) && rec->text && !lying.vertical &&
        rec->rect[3] - rec->rect[1] >= 0.85f * CtlDraw().textLineHeight(o->frame)) {
        const float t[4] = {r[0], r[1] - 1, r[2], r[3] - 1};
        CtlDraw().addText(o->frame, rec->text, 0xFFFFFFFFu, t, kTextCentred, 21, 64, kTextColour, nullptr,
                          &o->layers[6], 6);
    }
    if (rec->layers & 0x100) {
        float g[4];
        Grown(r, 3, 3, 4, 2, g);
        NineSlice16(o->frame, g, 205424, 8, &o->layers[8]);
    }
    // A request for the pulse layer draws nothing when no pulse is running.
    if ((rec->layers & 0x200) && o->pulseState < 2) {
        float g[4];
        Grown(r, 3, 3, 4, 2, g);
        NineSlice16(o->frame, g, o->pulseState ? 205425 : 205423, 9, &o->layers[9]);
        o->pulse = o->layers[9].count ? o->layers[9].data[0] : nullptr;
    }
    // Runs after all layers are built, so that each new model is turned exactly once. Untouched
    // layers were already turned when they were drawn.
    if (lying.vertical)
        for (u32 i = 0; i < kLayers; i++)
            if (rec->layers & (1u << i)) Upright(o->layers[i], 0);
    o->ApplyAlphas();
}

void ArtBarTick(ArtBar* o, float seconds) {
    if (o->fadeLeft > 0) {
        o->fadeLeft -= seconds;
        if (o->fadeLeft <= 0) {
            o->fadeLeft = 0;
            // Clears the new fill's layer together with the faded one.
            o->Clear(0x30);
        }
    }
    if (o->pulseState < 2) {
        o->pulseTime += seconds;
        // The pulse rises for 0.2 s and falls for 1 s. The rise passes the time left, so the curve
        // goes from 0 to 1; the fall passes the time already spent, so it goes from 1 to 0. At 0.1
        // s and at 0.7 s the alpha is 0.5.
        if (o->pulseTime < 0.2f) {
            o->pulseAlpha = ProgressSmoothStep(0.2f - o->pulseTime, 0.2f);
        } else if (o->pulseTime >= 1.2f) {
            // The state is set to idle before the layer is cleared, because ArtBarDraw uses it to
            // decide whether to draw the pulse.
            o->pulseState = 2;
            o->pulseAlpha = 0;
            o->Clear(0x200);
        } else {
            o->pulseAlpha = ProgressSmoothStep(o->pulseTime - 0.2f, 1.0f);
        }
    } else if (o->pulseState != 2) {
        EdAssertFail("pulse state", kSrc, ED_LINE(520));
    }
    o->ApplyAlphas();
}

// ---- the colour bar ----

struct Blend {
    // Seconds until the colour reaches its goal. At 0 Now returns exactly the goal colour.
    float left = 0;
    u32 from = 0xFFFFFFFF, to = 0xFFFFFFFF;
    u32 Now() const { return ProgressColorBlend(left, from, to); }
    void Start(u32 colour) {
        // Must come before the other two assignments, since Now reads them. A change in the middle
        // of a blend therefore goes on from the colour on screen instead of jumping.
        from = Now();
        to = colour;
        left = kBlendTime;
    }
};

struct ColorBar {
    HFrame frame = 0;
    // Negative values point left and positive ones right, as ProgressPips reads them; 0 shows
    // none.
    i32 pips = 0;
    Blend frameColour, fillColour;
    Models layers[kLayers];
    ~ColorBar() {
        for (Models& m : layers) Release(&m);
    }
    // Tints the fill and the frame. The shine on layer 5 and the pips on layer 6 keep their own
    // colours.
    void Apply() {
        SetColour(layers[4], fillColour.Now());
        SetColour(layers[8], frameColour.Now());
    }
};

void ColorBarDraw(ColorBar* o, const CtlProgressDrawRecord* rec) {
    const BarRect lying = Lying(rec->rect);
    const float* r = lying.r;
    for (u32 i = 0; i < kLayers; i++)
        if (rec->layers & (1u << i)) Release(&o->layers[i]);
    if ((rec->layers & 0x10) && g_color.fill.material)
        ProgressFillStrip(o->frame, r, g_color.fill, rec->value, rec->maximum, 4, &o->layers[4]);
    if ((rec->layers & 0x20) && g_color.shine.material)
        ProgressFillStrip(o->frame, r, g_color.shine, rec->value, rec->maximum, 5, &o->layers[5]);
    // The zero test is required, as ProgressPips asserts on an empty count. The gap is 0 because
    // this bar draws no label between the two sides.
    if ((rec->layers & 0x40) && o->pips != 0) {
        float cell[2];
        PipCell(cell);
        ProgressPips(o->frame, 6, r, o->pips, CtlDraw().textLineHeight(o->frame), 0, g_pips, cell, &o->layers[6]);
    }
    if (rec->layers & 0x100) {
        float g[4];
        Grown(r, 3, 3, 3, 3, g);
        Thirds(o->frame, g, 198583, 16, 8, &o->layers[8]);
    }
    if (lying.vertical)
        for (u32 i = 0; i < kLayers; i++)
            if (rec->layers & (1u << i)) Upright(o->layers[i], 0);
    o->Apply();
}

void ColorBarTick(ColorBar* o, float seconds) {
    for (Blend* b : {&o->frameColour, &o->fillColour}) {
        b->left -= seconds;
        // Stops at 0, where ProgressColorBlend returns the goal colour. A negative time would run
        // off the curve.
        if (b->left < 0) b->left = 0;
    }
    o->Apply();
}

// ---- the flash bar ----

struct FlashBar {
    HFrame frame = 0;
    // The spring's time scale in seconds. It is a divisor in FlashBarTick, so it must not be 0.
    float smoothing = 0.5f;
    // glow runs from 0, the bar's own colour, to 1, pure white. The spring pulls it towards
    // target, and velocity carries over from tick to tick.
    float glow = 0, target = 0, velocity = 0;
    float opacity = 1;
    float back[4] = {0, 0, 0, 0}, fill[4] = {0, 0, 0, 0};
    bool laidOut = false;
    Models background, filled;
    u8 colour[4] = {255, 255, 255, 255};
    u32 value = 0, maximum = 100;
    ~FlashBar() {
        Release(&background);
        Release(&filled);
    }
    void ApplyColours() {
        // The opacity is squared, so the bar fades faster than its frame: 0.5 gives 0.25 * 255,
        // rounded to 64.
        const u32 a = (u32)lroundf(opacity * opacity * 255);
        // No colour bits are set, so the white background quad turns black and keeps just the
        // alpha.
        SetColour(background, a << 24);
        u32 c = a << 24;
        for (u32 i = 0; i < 3; i++) {
            const float v = (float)colour[i];
            // Moves each byte towards white by glow: a byte of 100 at glow 0.5 becomes 178. The
            // alpha comes from the opacity, not from colour[3].
            u32 byte = (u32)lroundf(v + (255 - v) * glow);
            if (byte > 255) byte = 255;
            c |= byte << (8 * i);
        }
        SetColour(filled, c);
    }
    // The size as last given, before rounding. FlashBarDraw compares against it to notice a
    // change.
    float width = 0, height = 0;
    // Snaps the bar to whole pixel units and leaves a border of one unit around the fill. With u =
    // 1, a width of 100.4 and value 50 of 100, W is 100, the fill is round(0.5 * 98) = 49 wide and
    // runs from 1 to 50.
    void Layout() {
        const float u = FrGetPixelUnit();
        const float W = roundf(width / u) * u, H = roundf(height / u) * u;
        laidOut = W > 0 && H > 0;
        if (!laidOut) return;
        const float fraction = maximum ? (float)value / (float)maximum : 0.0f;
        float across = roundf(fraction * (W - 2 * u) / u) * u;
        // Keeps the fill quad from having no width at all when the value is 0.
        if (across < 0.001f) across = 0.001f;
        back[0] = 0, back[1] = 0, back[2] = W, back[3] = H;
        fill[0] = u, fill[1] = u, fill[2] = u + across, fill[3] = H - u;
        // The old quads were made for the previous rectangles, so both are dropped here and
        // FlashBarDraw makes new ones.
        Release(&background);
        Release(&filled);
        CtlDraw().clearLayers(frame, 0x3);
    }
};

void FlashBarDraw(FlashBar* o, const CtlProgressDrawRecord* rec) {
    const float w = rec->rect[2] - rec->rect[0], h = rec->rect[3] - rec->rect[1];
    // The layout must be brought up to date before any quad is added, since the quads below use
    // the rectangles it computes.
    if (rec->value != o->value || rec->maximum != o->maximum || w != o->width || h != o->height) {
        o->value = rec->value, o->maximum = rec->maximum;
        o->width = w, o->height = h;
        o->Layout();
    }
    if (!o->laidOut || !g_white) return;
    if (rec->layers & 0x1) {
        Release(&o->background);
        Quad(o->frame, o->back, g_white, 0, 0, 1, 1, 0, &o->background);
    }
    if (rec->layers & 0x2) {
        Release(&o->filled);
        Quad(o->frame, o->fill, g_white, 0, 0, 1, 1, 1, &o->filled);
    }
    o->ApplyColours();
}

void FlashBarTick(FlashBar* o, float dt) {
    // A critically damped spring: w is its stiffness, 4 with the default smoothing of 0.5.
    const float w = 2 / o->smoothing, x = w * dt;
    // Approximates exp(-x) by one over its series up to the cubic term. It stays between 0 and 1
    // for any dt of 0 or more, so a long frame cannot make the spring blow up.
    const float e = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float diff = o->glow - o->target;
    const float f = dt * (w * diff + o->velocity);
    // From glow 1 at rest with dt = 0.1, e is about 0.67 and f is 0.4, so glow becomes about 0.94
    // and velocity about -1.07. A dt of 0 changes nothing.
    o->glow = o->target + e * (diff + f);
    o->velocity = e * (o->velocity - w * f);
    o->ApplyColours();
}

// ---- the meter ----

struct Meter {
    HFrame frame = 0;
    float fadeLeft = 0;
    u32 previous = kNoArt;
    HGrModel fading = nullptr;
    u32 art = kNoArt;
    // A second value drawn on layer 5 when it is below the maximum. The default is the largest
    // u32, which no maximum exceeds, so it stands for none.
    u32 secondary = 0xFFFFFFFF;
    i32 pips = 0;
    // These defaults mean neither is chosen: MeterArtOf turns 9 with 8 into kNoArt.
    u32 kind = 9, variant = 8;
    // The widest label drawn so far. It only grows, so the pips beside the label do not shift back
    // and forth as the text changes.
    float widestText = 0;
    // Bit 1 is set through message 80 and bit 2 through message 83.
    u32 markers = 0;
    Models layers[kLayers];
    ~Meter() {
        for (Models& m : layers) Release(&m);
    }
    void Clear(u32 mask) {
        for (u32 i = 0; i < kLayers; i++)
            if (mask & (1u << i)) Release(&layers[i]);
        if (mask & 0x20) fading = nullptr;
        CtlDraw().clearLayers(frame, mask);
    }
};

// Variant 8 means no variant. Art 7 is skipped because MeterDraw keeps it for the secondary value,
// so kind 7 maps to 8 and kind 8 to 9. Only kind 5 has variants: variant 2 gives art 12.
u32 MeterArtOf(u32 kind, u32 variant) {
    if (variant == 8) {
        if (kind <= 6) return kind;
        if (kind == 7) return 8;
        if (kind == 8) return 9;
        return kNoArt;
    }
    return kind == 5 ? 10 + variant : kNoArt;
}

void MeterChoose(Meter* o, u32 style) {
    const u32 art = MeterArtOf(o->kind, o->variant);
    if (art == o->art) return;
    o->previous = o->art;
    o->art = art;
    // Ends any fade still running. A new one starts only if both the old and the new choice have
    // art, and not with style 0x20000, which sets its own alpha.
    o->fadeLeft = 0;
    if (art != kNoArt && o->previous != kNoArt && !(style & 0x20000)) {
        o->fadeLeft = kMeterFade;
        FrRegisterNotice(o->frame, FR_NOTICE_TICK);
    }
    o->Clear(0x30);
}

void MeterFill(Meter* o, u32 art, u32 value, u32 maximum, const float r[4], u32 layer) {
    // Remembers where the new models begin, so that only these are tinted and not others already
    // on the layer.
    const u32 before = o->layers[layer].count;
    if (art < kNoArt && g_meter.fills[art].material) {
        ProgressFillStrip(o->frame, r, g_meter.fills[art], value, maximum, layer, &o->layers[layer]);
        // Art 10 to 17 is tinted with a team colour: art 12 uses entry 2 of the table, which is
        // team 2.
        if (art >= 10) {
            const u32 team = ConstColorGetTeam(kTeamOfArt[art - 10]);
            for (u32 i = before; i < o->layers[layer].count; i++) CtlDraw().modelSetColor(o->layers[layer].data[i], team);
        }
    } else if (art >= kNoArt) {
        ProgressPlainFill(o->frame, r, value, maximum, layer, &o->layers[layer]);
    }
}

void MeterDraw(Meter* o, u32 style, const CtlProgressDrawRecord* rec) {
    const BarRect lying = Lying(rec->rect);
    const float* r = lying.r;
    for (u32 i = 0; i < kLayers; i++)
        if (rec->layers & (1u << i)) Release(&o->layers[i]);
    if (rec->layers & 0x10) MeterFill(o, o->art, rec->value, rec->maximum, r, 4);
    if (rec->layers & 0x20) {
        // The secondary value and the fading old fill share layer 5, and the secondary value wins.
        if (o->secondary < rec->maximum) {
            MeterFill(o, 7, o->secondary, rec->maximum, r, 5);
        } else if (o->fadeLeft > 0) {
            MeterFill(o, o->previous, rec->value, rec->maximum, r, 5);
            o->fading = o->layers[5].count ? o->layers[5].data[0] : nullptr;
            // A fresh model must get the alpha of the running fade at once; MeterTick sets it
            // again on the next tick.
            SetColour(o->layers[5], WithAlpha(0xFFFFFF, (1 - ProgressSmoothStep(o->fadeLeft, kMeterFade)) * 255));
        }
    }
    if (rec->layers & 0x40) {
        float g[4];
        if (style & 0x10000) {
            Grown(r, 7, 2, 7, 2, g);
            Thirds(o->frame, g, 205437, 32, 6, &o->layers[6]);
        } else {
            Grown(r, 2, 2, 2, 2, g);
            Thirds(o->frame, g, 205438, 16, 6, &o->layers[6]);
        }
    }
    if (rec->layers & 0x100) {
        const float line = CtlDraw().textLineHeight(o->frame);
        bool drawn = false;
        // Style 0x8000 draws the label whatever the bar's height or direction.
        if (rec->text && ((style & 0x8000) || (!lying.vertical && rec->rect[3] - rec->rect[1] >= 0.85f * line))) {
            float t[4] = {r[0], r[1] - 1, r[2], r[3] - 1};
            if (style & 0x8000) t[0] -= 5000, t[2] += 5000;
            FrTextOut measured{};
            float bounds[4] = {0, 0, 0, 0};
            measured.flags = 1;
            measured.bounds = bounds;
            CtlDraw().addText(o->frame, rec->text, 0xFFFFFFFFu, t, kTextCentred, 21, 16, kTextColour, &measured,
                              &o->layers[8], 8);
            const float width = bounds[2] - bounds[0];
            // Updated before the pips are placed, so the row already makes room for this label.
            if (width > o->widestText) o->widestText = width;
            drawn = true;
        }
        if (o->pips != 0) {
            float cell[2];
            PipCell(cell);
            // Without a label the gap is 0 and the pips close up towards the middle, even if a
            // wide label was drawn earlier.
            ProgressPips(o->frame, 8, r, o->pips, line, drawn ? o->widestText : 0, g_pips, cell, &o->layers[8]);
        }
    }
    if ((rec->layers & 0x200) && o->markers) {
        float g[4];
        Grown(r, 2, 2, 2, 2, g);
        // One image for both markers together and one for each alone.
        const u32 art = o->markers == 3 ? 205441 : o->markers == 2 ? 205440 : 205439;
        Thirds(o->frame, g, art, 16, 9, &o->layers[9]);
    }
    if (lying.vertical)
        for (u32 i = 0; i < kLayers; i++)
            if (rec->layers & (1u << i)) Upright(o->layers[i], 0);
    // Must stay last, as it replaces the colours and alphas set on these layers above.
    if (style & 0x20000)
        for (u32 i = 0; i < kLayers; i++)
            if (rec->layers & (1u << i)) SetColour(o->layers[i], WithAlpha(0xFFFFFF, 60));
}

void MeterTick(Meter* o, float seconds) {
    if (o->fadeLeft <= 0) return;
    o->fadeLeft -= seconds;
    if (o->fadeLeft <= 0) {
        o->fadeLeft = 0;
        // Clears the current fill's layer as well as the faded one.
        o->Clear(0x30);
        return;
    }
    SetColour(o->layers[5], WithAlpha(0xFFFFFF, (1 - ProgressSmoothStep(o->fadeLeft, kMeterFade)) * 255));
}

// A tick without data counts as no time passed.
float TickSeconds(const void* in) { return in ? ((const float*)in)[0] : 0.0f; }

}  // namespace

u32 UiCtlProgressBarProc(const FrMsgRecord* record, void* in, void* out) {
    ArtBar* o = record->param ? (ArtBar*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlProgressProc; break;
    case FR_MSG_CLASS_FIRST:
        if (g_bar.loaded) EdAssertFail("!art", kSrc, ED_LINE(700));
        for (u32 k = 0; k < 4; k++) g_bar.fills[k] = LoadArt(205419 + k, 256, 16, 180, 186);
        g_bar.loaded = true;
        break;
    case FR_MSG_CLASS_END:
        for (ProgressArt& a : g_bar.fills) FreeArt(&a);
        g_bar.loaded = false;
        break;
    case FR_MSG_CREATE:
        o = NewObject<ArtBar>(record, ED_LINE(710));
        FrSetOpacityNotify(record->frame, 1);
        break;
    case FR_MSG_DESTROY: DeleteObject<ArtBar>(record); break;
    case FR_MSG_INSETS: {
        float* v = (float*)out;
        v[0] = 4, v[1] = 2, v[2] = 4, v[3] = 2;
        return 0;
    }
    case FR_MSG_OPACITY: {
        const float opacity = in ? *(const float*)in : 1.0f;
        if (o && opacity != o->opacity) {
            o->opacity = opacity;
            o->ApplyAlphas();
        }
        return 0;
    }
    case FR_MSG_MEASURE: return Measure(record->frame, in, 2, true);
    case FR_NOTICE_TICK: ArtBarTick(o, TickSeconds(in)); break;
    case 78: ArtBarDraw(o, (const CtlProgressDrawRecord*)in); return 0;
    case 79: {
        // The argument itself holds the bits. Bits 1 and 2 drop both fills, and bit 4 drops the
        // label.
        const u32 bits = (u32)(uintptr_t)in;
        o->Clear(((bits & 3) ? 0x30u : 0u) | ((bits & 4) ? 0x40u : 0u));
        return 0;
    }
    case 80:
    case 81:
        // The message number picks the pulse: 80 gives state 0 and 81 gives state 1. The time
        // restarts, so a second request during a pulse begins it again from alpha 0.
        o->pulseState = record->message - 80;
        o->pulseTime = 0;
        o->pulseAlpha = 0;
        FrRegisterNotice(record->frame, FR_NOTICE_TICK);
        o->Clear(0x200);
        return 0;
    case 82: {
        const u32 kind = (u32)(uintptr_t)in;
        if (kind > 4) EdAssertFail("kind <= 4", kSrc, ED_LINE(760));
        if (kind == o->kind) return 0;
        o->previous = o->kind;
        o->kind = kind;
        o->fadeLeft = 0;
        // The fade needs art on both sides; a change to or from kind 4 happens at once.
        if (o->previous < 4 && kind < 4) {
            o->fadeLeft = kArtFade;
            FrRegisterNotice(record->frame, FR_NOTICE_TICK);
        }
        o->Clear(0x30);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlProgressColorProc(const FrMsgRecord* record, void* in, void* out) {
    ColorBar* o = record->param ? (ColorBar*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlProgressProc; break;
    case FR_MSG_CLASS_FIRST:
        if (g_color.loaded) EdAssertFail("!art", kSrc, ED_LINE(800));
        g_color.fill = LoadArt(198581, 16, 16, 6, 5);
        g_color.shine = LoadArt(198582, 16, 16, 6, 5);
        g_color.loaded = true;
        PipsStart();
        break;
    case FR_MSG_CLASS_END:
        FreeArt(&g_color.fill);
        FreeArt(&g_color.shine);
        g_color.loaded = false;
        PipsEnd();
        break;
    case FR_MSG_CREATE:
        NewObject<ColorBar>(record, ED_LINE(810));
        // Ticks are requested from the start, since either colour blend may begin at any time.
        FrRegisterNotice(record->frame, FR_NOTICE_TICK);
        break;
    case FR_MSG_DESTROY: DeleteObject<ColorBar>(record); break;
    case FR_MSG_INSETS: {
        float* v = (float*)out;
        v[0] = v[1] = v[2] = v[3] = 2;
        return 0;
    }
    case FR_MSG_MEASURE: return Measure(record->frame, in, 2, true);
    case FR_NOTICE_TICK: ColorBarTick(o, TickSeconds(in)); break;
    case 78: ColorBarDraw(o, (const CtlProgressDrawRecord*)in); return 0;
    case 79: {
        const u32 bits = (u32)(uintptr_t)in;
        if (bits & 3) {
            for (u32 i : {4u, 5u}) Release(&o->layers[i]);
            CtlDraw().clearLayers(record->frame, 0x30);
        }
        return 0;
    }
    case 80:
    case 81: {
        if (!in) EdAssertFail("colour", kSrc, ED_LINE(830));
        (record->message == 80 ? o->frameColour : o->fillColour).Start(*(const u32*)in);
        o->Apply();
        return 0;
    }
    case 82: {
        const i32 pips = (i32)(uintptr_t)in;
        if (pips != o->pips) {
            o->pips = pips;
            Release(&o->layers[6]);
            CtlDraw().clearLayers(record->frame, 0x40);
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlProgressFlashProc(const FrMsgRecord* record, void* in, void* out) {
    FlashBar* o = record->param ? (FlashBar*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlProgressProc; break;
    case FR_MSG_CLASS_FIRST:
        if (g_white) EdAssertFail("!art", kSrc, ED_LINE(900));
        g_white = CtlDraw().buildColorMaterial(0xFFFFFFFF, 0x3E0);
        break;
    case FR_MSG_CLASS_END:
        HandleCloseSafe(g_white);
        g_white = nullptr;
        break;
    case FR_MSG_CREATE:
        o = NewObject<FlashBar>(record, ED_LINE(910));
        FrSetOpacityNotify(record->frame, 1);
        // The size is still 0 here, so this leaves laidOut false and nothing is drawn until a real
        // size arrives.
        o->Layout();
        o->ApplyColours();
        break;
    case FR_MSG_DESTROY: DeleteObject<FlashBar>(record); break;
    case FR_MSG_INSETS: {
        float* v = (float*)out;
        v[0] = v[1] = v[2] = v[3] = 0;
        return 0;
    }
    case FR_MSG_OPACITY: {
        const float opacity = in ? *(const float*)in : 1.0f;
        if (o && opacity != o->opacity) {
            o->opacity = opacity;
            o->ApplyColours();
        }
        return 0;
    }
    case FR_MSG_ARRANGE: {
        u32 result = FrDefProc(record, in, out);
        // The base handling runs first, and the frame is checked again before the state is
        // touched, in case that handling ended it.
        if (FrIsValid(record->frame) && in) {
            o->width = ((const float*)in)[0], o->height = ((const float*)in)[1];
            o->Layout();
        }
        return result;
    }
    case FR_MSG_MEASURE: return Measure(record->frame, in, 3 * FrGetPixelUnit(), false);
    case FR_NOTICE_TICK: FlashBarTick(o, TickSeconds(in)); break;
    case 78: FlashBarDraw(o, (const CtlProgressDrawRecord*)in); return 0;
    case 79:
        if ((u32)(uintptr_t)in & 3) o->Layout();
        return 0;
    case 80:
        // The glow jumps to full white and FlashBarTick brings it back down to target.
        o->glow = 1;
        o->ApplyColours();
        FrRegisterNotice(record->frame, FR_NOTICE_TICK);
        return 0;
    case 81: {
        if (!in) EdAssertFail("colour", kSrc, ED_LINE(950));
        const u8* c = (const u8*)in;
        if (c[0] != o->colour[0] || c[1] != o->colour[1] || c[2] != o->colour[2] || c[3] != o->colour[3]) {
            for (u32 i = 0; i < 4; i++) o->colour[i] = c[i];
            o->ApplyColours();
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 UiCtlProgressMeterProc(const FrMsgRecord* record, void* in, void* out) {
    Meter* o = record->param ? (Meter*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlProgressProc; break;
    case FR_MSG_CLASS_FIRST: {
        if (g_meter.loaded) EdAssertFail("!art", kSrc, ED_LINE(1000));
        static const u32 kFiles[10] = {205426, 205427, 205428, 205429, 205430,
                                       205431, 205432, 205433, 205434, 205436};
        for (u32 i = 0; i < 10; i++) g_meter.fills[i] = LoadArt(kFiles[i], 16, 16, 5, 4);
        // The eight team fills load the same file and differ only by the tint that MeterFill adds.
        // Each keeps its own handle, so the end message can close them one by one.
        for (u32 i = 10; i < kNoArt; i++) g_meter.fills[i] = LoadArt(205435, 16, 16, 5, 4);
        g_meter.loaded = true;
        PipsStart();
        break;
    }
    case FR_MSG_CLASS_END:
        for (ProgressArt& a : g_meter.fills) FreeArt(&a);
        g_meter.loaded = false;
        PipsEnd();
        break;
    case FR_MSG_CREATE: NewObject<Meter>(record, ED_LINE(1010)); break;
    case FR_MSG_DESTROY: DeleteObject<Meter>(record); break;
    case FR_MSG_INSETS: {
        // Style 0x10000 leaves the insets to the default handling.
        if (record->style & 0x10000) break;
        float* v = (float*)out;
        v[0] = v[1] = v[2] = v[3] = 2;
        return 0;
    }
    case FR_MSG_MEASURE: return Measure(record->frame, in, 2, true);
    case FR_NOTICE_TICK: MeterTick(o, TickSeconds(in)); break;
    case 78: MeterDraw(o, record->style, (const CtlProgressDrawRecord*)in); return 0;
    case 79: {
        const u32 bits = (u32)(uintptr_t)in;
        // Bit 1 drops the main fill, bit 2 both fills, and bit 4 the layer that the label and pips
        // share.
        o->Clear(((bits & 1) ? 0x10u : 0u) | ((bits & 2) ? 0x30u : 0u) | ((bits & 4) ? 0x100u : 0u));
        return 0;
    }
    case 80:
    case 83: {
        const u32 bit = record->message == 80 ? 1 : 2;
        // A null argument turns the marker off and anything else turns it on. The other marker's
        // bit is left alone.
        const u32 next = in ? (o->markers | bit) : (o->markers & ~bit);
        if (next != o->markers) {
            o->markers = next;
            o->Clear(0x200);
        }
        return 0;
    }
    case 81: {
        const u32 v = (u32)(uintptr_t)in;
        if (v != o->secondary) {
            o->secondary = v;
            o->Clear(0x20);
        }
        return 0;
    }
    case 82: {
        const i32 pips = (i32)(uintptr_t)in;
        if (pips != o->pips) {
            o->pips = pips;
            o->Clear(0x100);
        }
        return 0;
    }
    case 84:
    case 85: {
        const u32 v = (u32)(uintptr_t)in;
        if (record->message == 84 && v > 9) EdAssertFail("kind <= 9", kSrc, ED_LINE(1060));
        if (record->message == 85 && v > 8) EdAssertFail("variant <= 8", kSrc, ED_LINE(1061));
        (record->message == 84 ? o->kind : o->variant) = v;
        // Kind and variant arrive in separate messages, and the art is chosen after each. Going
        // from kind 5 without a variant to variant 2 therefore fades from art 5 to art 12.
        MeterChoose(o, record->style);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
