// Model floats: floating overlays drawn as a model that grows, fades and rises along three
// curves over 1.25 s, sized by the interface's text scale, a preference and the distance from
// the camera; and the model text, a text drawn as glyph models.
#include <algorithm>
#include <cmath>
#include <string>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gm/At/AtInt.h"
#include "Gm/Gm.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"
#include "Pr/Pr.h"

namespace {

const char kSrc[] = "AtModelFloat.cpp";

struct Key {
    float time, value;
};
// Keys must ascend in time, since Evaluate finds its segment by binary search; a single key makes
// a constant.
struct Curve {
    const Key* keys;
    u32 count;
    u32 cubic;
};
struct CurveSet {
    float end;
    Curve a, b, c;  // size, opacity, rise
};

const Key kSize0[] = {{0, 0.757401f}};
// Starts just above zero because Update ends a float whose opacity is 0.
const Key kOpacity0[] = {{0, 0.001f},    {0.200865f, 0.37137f}, {0.424039f, 1},
                         {0.837391f, 1}, {1.080876f, 0.37137f}, {1.25f, 0}};
const Key kRise01[] = {{0, 42.102146f}, {1.25f, 150}};
const Key kSize1[] = {{0, 0.757401f}, {0.07879f, 1.230104f}, {0.248886f, 0.88414f}};
const Key kOpacity12[] = {{0, 1}, {1.12f, 1}, {1.25f, 0}};
const Key kSize2[] = {{0, 0.432134f}, {0.218691f, 0.757401f}};
const Key kRise2[] = {{0, 22.102146f}};

#define CURVE(k, cubic) \
    Curve { k, (u32)(sizeof k / sizeof k[0]), cubic }
// The ends stay 0 until AtModelFloatTablesInit takes each set's latest key time, 1.25 in all
// three; with 0, the first update of positive length would end the float.
CurveSet g_sets[3] = {
    {0, CURVE(kSize0, 1), CURVE(kOpacity0, 1), CURVE(kRise01, 0)},
    {0, CURVE(kSize1, 1), CURVE(kOpacity12, 1), CURVE(kRise01, 1)},
    {0, CURVE(kSize2, 0), CURVE(kOpacity12, 0), CURVE(kRise2, 0)},
};
#undef CURVE
bool g_tablesSet;

float Last(const Curve& c) { return c.count ? c.keys[c.count - 1].time : 0; }

// Interpolates in the segment around t; before the first key or after the last, that key's value
// holds. Linear example: kOpacity12 at 1.185 lies (1.185 - 1.12) / 0.13 = 0.5 into its last
// segment and gives 0.5.
float Evaluate(const Curve& c, float t) {
    const u32 n = c.count;
    if (!n) return 0;
    const Key* k = c.keys;
    const u32 i = (u32)(std::lower_bound(k, k + n, t, [](const Key& key, float v) { return key.time < v; }) - k);
    if (i == n || n == 1) return k[n - 1].value;
    const u32 j = i == 0 ? 0 : i - 1;
    if (t < k[j].time) return k[j].value;
    const float span = k[j + 1].time - k[j].time;
    const float f = span == 0 ? 0 : (t - k[j].time) / span;
    if (!c.cubic) return k[j].value + f * (k[j + 1].value - k[j].value);
    // Catmull-Rom spline from p1 to p2, with the end key repeated where a neighbour is absent and
    // uneven key spacing ignored in the slopes. It can leave the keys' range: kOpacity12 at 0.56
    // (f = 0.5) gives 1.0625, hence the clamps in Update.
    const float p0 = k[j == 0 ? 0 : j - 1].value, p1 = k[j].value, p2 = k[j + 1].value,
                p3 = k[j + 2 >= n ? j + 1 : j + 2].value;
    return p1 +
           f * (0.5f * (p2 - p0) + f * ((p0 + 2 * p2) - 0.5f * (p3 + 5 * p1) + f * 0.5f * (p3 + 3 * p1 - p0 - 3 * p2)));
}

const CurveSet& Set(u32 set) {
    if (set >= 3) EdAssertFail("set < 3", kSrc, ED_LINE(90));
    return g_sets[set];
}

// The model's own transform: scaled by the size, its centre over the box's centre.
void PlaceModel(AtModelFloat* at, float size) {
    GrTransIdentity(GR_STACK_WORLD);
    // With width 80, scale 1, centre 40 and size 0.5 the shift is 40 - 20 = 20, so the model's
    // centre lands at 20 + 40 * 0.5 = 40, the middle of the box.
    const GrVec4 r0 = {size, 0, 0, at->width * at->scale / 2 - at->centre * size};
    const GrVec4 r1 = {0, size, 0, 0};
    const GrVec4 r2 = {0, 0, size, 0};
    GrTransMultiply(GR_STACK_WORLD, &r0, &r1, &r2);
    GrModelSetTransform(at->model, 0);
}

}  // namespace

// Font scale 1, 100 percent and a distance of 1000 (d2 = 1e6) give 1.5 * (1.1 - 0.1) = 1.5; font
// scale 2 halves that to 0.75. Far enough away the distance factor turns negative, and the floor
// of 0.5 takes over.
float AtModelFloatScale(float fontScale, u32 percent, float d2) {
    float s = std::min(fontScale > 0 ? 1 / fontScale : 1.0f, 1.0f) * ((float)percent * 0.01f * 0.8f + 0.7f);
    // The constant is 3.333333e-7 x 0.3.
    if (d2 >= 0) s *= 1.1f - d2 * 1e-7f;
    return std::max(s, 0.5f);
}

void AtModelCurves(u32 set, float time, float out[3]) {
    const CurveSet& s = Set(set);
    out[0] = Evaluate(s.a, time);
    out[1] = Evaluate(s.b, time);
    out[2] = Evaluate(s.c, time);
}

void AtModelFloatTablesInit() {
    // Kept outside the guard below: the tables are filled once, but the list must be empty at
    // every start.
    AtFloatListInit();
    if (g_tablesSet) return;
    for (CurveSet& s : g_sets) s.end = std::max(Last(s.a), std::max(Last(s.b), Last(s.c)));
    g_tablesSet = true;
}

AtModelFloat::AtModelFloat(HFrame f) : AtFloat(f) {}

AtModelFloat::~AtModelFloat() { HandleCloseSafe(model); }

// Uses the model's own size instead of a child's layout; width and height are stored unscaled and
// multiplied by scale here and in Measure.
void AtModelFloat::Reposition() {
    if (Project()) Place(width * scale, height * scale);
}

void AtModelFloat::Measure(const CtlMeasureMsg* m) { *m->wanted = FrSize{width * scale, height * scale}; }

void AtModelFloat::Finish() {
    // A tiny size that stands until the first Update applies the curve.
    if (model) PlaceModel(this, 0.0025f);
    float d2 = -1;
    if (AtAgentValid(agent)) {
        Vec3 eye, target, p;
        float fov;
        GmCamGetCamera(&eye, &target, &fov);
        AvGetPosition(&p, agent);
        const float dx = p.x - eye.x, dy = p.y - eye.y, dz = p.z - eye.z;
        d2 = dx * dx + dy * dy + dz * dz;
    }
    scale = AtModelFloatScale(FrFontScale(), PrGetNumber(7), d2);
    flags |= AT_CHEST;
    Reposition();
    ApplyPosition();
    const u32 floats = AtFloatCount();
    // An unplaced float has an all-zero box that gives Spread nothing to step off, so a lone one
    // is avoided by moving right by this float's own width plus 10.
    if (floats >= 2) Spread(10);
    else if (floats == 1 && AtFloatFirst()->IsPlaced()) Spread(10);
    else if (floats == 1) Shift(0, width * scale + 10);
    // Taken after the sideways step; Update computes the height afresh from base[1] plus the
    // curve's rise, so it does not build up from step to step.
    base[0] = offset[0];
    base[1] = offset[1];
    Join();
}

void AtModelFloat::Update(float seconds) {
    if (!model) return;
    time += seconds;
    const CurveSet& s = Set(curveSet);
    if (time > s.end) {
        FrDestroy(frame);
        return;
    }
    float v[3];
    AtModelCurves(curveSet, time, v);
    const float size = std::max(v[0] * scale, 0.0f);
    curveOpacity = std::min(std::max(v[1], 0.0f), 1.0f);
    offset[1] = v[2] * scale + base[1];
    opacity = size;
    if (curveOpacity == 0 || size == 0) {
        FrDestroy(frame);
        return;
    }
    FrSetOpacity(frame, curveOpacity);
    PlaceModel(this, size);
    Reposition();
    ApplyPosition();
}

void AtModelFloat::State(AtState* out) const {
    AtBase::State(out);
    out->scale = scale;
    out->width = width;
    out->height = height;
    out->curveSet = curveSet;
    out->material = material;
    out->span[0] = span[0];
    out->span[1] = span[1];
}

// A model overlay's own procedure must handle the create message before forwarding here: passed on
// to AtFloatProc, it would make a plain AtFloat.
u32 AtModelProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return 0;
    AtModelFloat* at = static_cast<AtModelFloat*>(AtFind(r->frame));
    if (at) switch (r->message) {
        case FR_MSG_DRAW:
            if (at->model) FrAddModels(r->frame, 1, &at->model, 8);
            return 0;
        case FR_MSG_MEASURE: at->Measure((const CtlMeasureMsg*)in); return 0;
        case FR_NOTICE_UPDATE: at->Update(in ? *(const float*)in : 0); return 0;
        default: break;
        }
    return AtFloatProc(r, in, out);
}

// ---- the model text ----

namespace {

class AtModelText : public AtModelFloat {
public:
    explicit AtModelText(HFrame f) : AtModelFloat(f) {}
    u32 glyphColour = 0;
    std::u16string coded, decoded;
    i32 mark = -1;
    u32 style = 0;
};

// Builds no model yet: the float joins the list and starts its curves when the text arrives and
// TextArrived calls Finish.
void TextInit(AtModelText* at, const AtModelTextDesc* d) {
    if (!d) EdAssertFail("d", "AtModelText.cpp", ED_LINE(60));
    at->time = 0;
    at->value = 0;
    at->curveSet = 2;
    at->agent = (u32)d->agent;
    at->source = (u32)d->source;
    at->glyphColour = (u32)d->colour;
    at->style = (u32)d->style;
    at->kind = (u32)d->kind;
    FrSetTextStyle(at->frame, at->style);
    if (d->text) at->coded = (const char16_t*)d->text;
    at->mark = -1;
    CtlDraw().setText(at->frame, (const wchar*)at->coded.c_str(), 0);
}

void TextArrived(AtModelText* at, const FrTextArrived* a) {
    if (!a || !a->text) return;
    at->decoded = (const char16_t*)a->text;
    at->mark = (i32)at->coded.size() + 1;
    const u32 n = (u32)at->decoded.size();
    float size[2] = {0, 0};
    // One line, 32 units high with 32 units of width per character: 5 characters get 160 x 32.
    const float area[4] = {0, 0, (float)n * 32, 32};
    CtlDraw().measureText(size, at->frame, a->text, n, area, 0, -1, 0, nullptr);
    at->width = size[0];
    at->height = size[1];
    Array<HGrModel> models;
    models.Construct();
    const float rect[4] = {0, 0, at->width, at->height};
    FrLayoutText(at->frame, a->text, n, rect, 0, -1, 0, at->glyphColour, nullptr, &models);
    if (!models.count) EdAssertFail("models.count", "AtModelText.cpp", ED_LINE(120));
    HandleCloseSafe(at->model);
    at->model = models.data[0];
    // Only the first model is drawn, so the other handles are closed here; the destructor closes
    // the kept one.
    for (u32 i = 1; i < models.count; i++) HandleClose(models.data[i]);
    // The text is laid out from x = 0, so its middle is half the measured width.
    at->centre = at->width / 2;
    at->Finish();
}

}  // namespace

u32 AtModelTextProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return 0;
    AtModelText* at = static_cast<AtModelText*>(AtFind(r->frame));
    switch (r->message) {
    case FR_MSG_CREATE:
        at = new AtModelText(r->frame);
        TextInit(at, (const AtModelTextDesc*)*(const uintptr_t*)in);
        return 0;
    case FR_MSG_DESTROY: delete at; return 0;
    case FR_MSG_TEXT_ARRIVED:
        if (at) TextArrived(at, (const FrTextArrived*)in);
        return 0;
    default: return AtModelProc(r, in, out);
    }
}
