// The effect floater: a short-lived copy of an icon image whose opacity, position and scale
// follow three keyframe tracks; it tells its parent once when the animation is over.
#include <math.h>

#include <new>
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Gm/Hud/GmHud.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"

namespace {

// Plays one timed animation on a frame. The create message copies the caller's tracks, takes a
// second handle to the model and works out the duration. A tick then advances the time,
// re-evaluates the tracks and clears the frame's models, and a draw message adds the model again
// with the current transform and colour. The Floater hangs on the frame's param slot from create
// to destroy, and that slot must exist for the messages handled here. Once the time reaches the
// duration, ticks are unregistered and the parent is notified.
const char kSrc[] = "GmEffectFloater";

enum : u32 {
    STYLE_RELATIVE = 0x1000,
    CODE_DONE = 6,
};

// In a Track, time is absolute and interpolation shapes the stretch that ends at this key, not the
// one after it. Tracks with a single value leave y at 0.
struct Key {
    float time;
    u32 interpolation;
    float x, y;
};
typedef std::vector<Key> Track;

struct Floater {
    HFrame frame;
    float t;
    float duration;
    HGrModel model;
    float rect[4];
    float widthFactor, heightFactor;
    Track opacity, position, scale;
    float currentOpacity, x, y, currentScale;
    u32 done;
};

Floater* Of(const FrMsgRecord* r) { return (Floater*)*r->param; }

// A track with absolute times; the first key starts at 0 and holds.
template <class K>
Track Copy(const K* keys, u32 count, float (*x)(const K&), float (*y)(const K&)) {
    // Evaluate calls back() on the track and Create reads its last time, so an empty track must
    // never get past this point.
    if (!keys || !count) EdAssertFail("a track with keys", kSrc, ED_LINE(48));
    Track t(count);
    float time = 0;
    for (u32 i = 0; i < count; i++) {
        // Input times are gaps from the previous key: 0, 0.2, 0.3 become 0, 0.2, 0.5. Gaps must
        // not be negative, because Evaluate's binary search needs ascending times.
        time = i ? time + keys[i].time : 0;
        t[i] = Key{time, i ? keys[i].interpolation : 0, x(keys[i]), y(keys[i])};
    }
    return t;
}

// Maps progress 0..1 to eased progress: at 0.5, kind 1 gives 0.5, kind 2 gives 0.125 (slow start)
// and kind 3 about 0.79 (fast start). Other kinds give 0, so the previous key's value holds until
// the next key's time.
float Shape(u32 kind, float f) {
    switch (kind) {
    case 1: return f;
    case 2: return f * f * f;
    case 3: return cbrtf(f);
    default: return 0;
    }
}

void Evaluate(const Track& track, float t, float* x, float* y) {
    // Finds the first key later than t. With times 0, 0.2, 0.5 and t = 0.3 that is index 2, so the
    // value lies between keys 1 and 2; past the last key, its value holds.
    size_t lo = 0, hi = track.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        if (track[mid].time > t) hi = mid;
        else lo = mid + 1;
    }
    if (lo == track.size()) {
        *x = track.back().x, *y = track.back().y;
        return;
    }
    const Key& b = track[lo];
    const Key& a = track[lo ? lo - 1 : 0];
    if (lo == 0 || b.time <= a.time) {
        *x = a.x, *y = a.y;
        return;
    }
    const float g = Shape(b.interpolation, (t - a.time) / (b.time - a.time));
    *x = a.x + g * (b.x - a.x);
    *y = a.y + g * (b.y - a.y);
}

void EvaluateAll(Floater* o) {
    float unused;
    Evaluate(o->opacity, o->t, &o->currentOpacity, &unused);
    Evaluate(o->position, o->t, &o->x, &o->y);
    Evaluate(o->scale, o->t, &o->currentScale, &unused);
}

void Tick(Floater* o, float seconds) {
    // A tick that still arrives after the end must not notify the parent a second time.
    if (o->done) return;
    o->t += seconds;
    bool finished = false;
    if (o->t >= o->duration) {
        // Clamping to the duration, which is the latest key time of the three tracks, makes the
        // final values exactly those of the last keys.
        o->t = o->duration;
        finished = true;
    }
    EvaluateAll(o);
    FrClearModels(o->frame);
    if (!finished) return;
    o->done = 1;
    FrUnregisterNotice(o->frame, FR_NOTICE_TICK);
    // This stays the last step: nothing here reads the object afterwards, so the parent may
    // destroy the floater while handling the code.
    FrNotifyParent(o->frame, CODE_DONE, nullptr, nullptr);
}

void Draw(Floater* o, u32 style) {
    // An icon whose picture is not there (a skill icon not loaded yet) floats nothing.
    if (!o->model) return;
    float width = o->currentScale * o->widthFactor, height = o->currentScale * o->heightFactor;
    float x = o->x, y = o->y;
    // In the relative style, position and size are fractions of the parent: x = 0.5 in a parent
    // 200 wide becomes 100.
    if (style & STYLE_RELATIVE) {
        FrPoint position;
        FrSize size, parent;
        FrGetGeometry(o->frame, &position, &size, &parent, nullptr);
        width *= parent.w, x *= parent.w;
        height *= parent.h, y *= parent.h;
    }
    const float l = o->rect[0], t = o->rect[1], r = o->rect[2], b = o->rect[3];
    // The rectangle is in model units, so a wanted width of 100 over a rectangle 64 wide gives
    // 1.5625. The test below is written so that NaN from 0/0 fails as well.
    const float sx = width / (r - l), sy = height / (b - t);
    // A zero-sized rectangle or image leaves nothing to draw.
    if (!(sx > 0) || !(sy > 0) || !isfinite(sx) || !isfinite(sy)) return;
    // centre is the negated middle of the rectangle: l = 10, r = 50 gives -30. Scaling therefore
    // happens around the picture's middle, which ends up at the track's position.
    const GrVec3 to = {x, y, 0}, centre = {-l - (r - l) / 2, -t - (b - t) / 2, 0};
    const float scale[3] = {sx, sy, 1};
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrTransTranslate(GR_STACK_WORLD, &to);
    GrTransScale(GR_STACK_WORLD, scale);
    GrTransTranslate(GR_STACK_WORLD, &centre);
    GrModelSetTransform(o->model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
    // Opacity 0.5 gives 127.5, rounded to 128, so the colour is 0x80FFFFFF. The clamp keeps tracks
    // outside 0..1 from spilling over the alpha byte.
    const i32 alpha = (i32)lroundf(o->currentOpacity * 255);
    const u32 colour = (u32)(alpha < 0 ? 0 : alpha > 255 ? 255 : alpha) << 24 | 0xFFFFFF;
    GrModelSetColor(o->model, &colour);
    FrAddModels(o->frame, 1, &o->model, 5);
}

float KeyValue(const GmFloaterKey& k) { return k.value; }
float Zero(const GmFloaterKey&) { return 0; }
float VecX(const GmFloaterVecKey& k) { return k.x; }
float VecY(const GmFloaterVecKey& k) { return k.y; }

Floater* Create(const FrMsgRecord* r, const GmEffectFloaterParam* p) {
    if (!p) EdAssertFail("param", kSrc, ED_LINE(146));
    // Equal edges pass here and Draw skips them; reversed edges or NaN do not pass.
    if (!(p->rect[0] <= p->rect[2] && p->rect[1] <= p->rect[3])) EdAssertFail("a valid rectangle", kSrc, ED_LINE(147));
    Floater* o = new (MemAlloc(sizeof(Floater), 0, kSrc, ED_LINE(148))) Floater();
    o->frame = r->frame;
    o->opacity = Copy(p->opacity, p->opacityCount, KeyValue, Zero);
    o->position = Copy(p->position, p->positionCount, VecX, VecY);
    o->scale = Copy(p->scale, p->scaleCount, KeyValue, Zero);
    o->duration = o->opacity.back().time;
    for (const Track* t : {&o->position, &o->scale})
        if (t->back().time > o->duration) o->duration = t->back().time;
    // The floater holds its own handle, closed on destroy, so the caller may close its one
    // meanwhile.
    o->model = p->model ? (HGrModel)HandleDuplicate(p->model) : nullptr;
    for (u32 i = 0; i < 4; i++) o->rect[i] = p->rect[i];
    o->widthFactor = p->widthFactor;
    o->heightFactor = p->heightFactor;
    // Fills the current values for time 0, so a draw or state query before the first tick finds
    // valid numbers.
    EvaluateAll(o);
    return o;
}

const GmFloaterKey kOpacity[2] = {{0, 0, 0.0f}, {0.2f, 3, 1.0f}};
const GmFloaterVecKey kPosition[1] = {{0, 0, 0.5f, 0.5f}};
// The compact row peaks at 1.6 instead of 4. Both run 0.5 seconds: fast growth until 0.2, then a
// slow-starting return to 1.
const GmFloaterKey kScale[2][3] = {
    {{0, 0, 0.25f}, {0.2f, 3, 4.0f}, {0.3f, 2, 1.0f}},
    {{0, 0, 0.25f}, {0.2f, 3, 1.6f}, {0.3f, 2, 1.0f}},
};

}  // namespace

// The result borrows the model handle and points at the constant tracks above; Create duplicates
// the one and copies the others.
void GmEffectFloaterMonitorParam(HGrModel model, const float rect[4], u32 compact, GmEffectFloaterParam* out) {
    *out = GmEffectFloaterParam{
        model, {rect[0], rect[1], rect[2], rect[3]}, 1.0f, 1.0f, kOpacity, 2, kPosition, 1, kScale[compact ? 1 : 0], 3};
}

u32 GmEffectFloaterGetState(HFrame floater, GmEffectFloaterState* out) {
    // The procedure is checked first because the message below writes a GmEffectFloaterState
    // through out, which holds for this class alone.
    if (!floater || !out || !FrHasProc(floater, GmEffectFloaterProc)) return 0;
    return FrSendMsg(floater, 0x7FFFFF02, nullptr, out);
}

u32 GmEffectFloaterProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(187));
        Floater* o = Create(record, in ? *(const GmEffectFloaterParam* const*)in : nullptr);
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        FrRegisterNotice(record->frame, FR_NOTICE_TICK);
        break;
    }
    case FR_NOTICE_TICK:
        if (Floater* o = Of(record)) Tick(o, in ? *(const float*)in : 0);
        return 0;
    case FR_MSG_DRAW:
        if (Floater* o = Of(record); o && in && (((const FrDrawRecord*)in)->layers & 0x20)) Draw(o, record->style);
        break;
    case FR_MSG_DESTROY:
        if (Floater* o = Of(record)) {
            HandleCloseSafe(o->model);
            o->~Floater();
            MemFree(o);
            *record->param = 0;
        }
        break;
    case 0x7FFFFF02:
        if (Floater* o = Of(record); o && out)
            *(GmEffectFloaterState*)out =
                GmEffectFloaterState{o->t, o->duration, o->currentOpacity, o->x, o->y, o->currentScale};
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}
