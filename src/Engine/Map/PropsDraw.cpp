// The props' side of the map's draw passes: models built as props come into view, animation
// advanced with a small per-prop rate spread, graphics models collected for the caller's lists,
// and the fade of props that stand between the camera and what it looks at; with the ray tests
// against the props (bounds, drawn models, collision surfaces).
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapTerrain.h"
#include "Engine/Map/PostProc.h"
#include "Engine/Map/Props.h"
#include "Gr/GrModel.h"

namespace {

const char kPropsDrawFile[] = "PropsDraw";
// Small speed differences keep neighbouring copies of a model from moving in step. PropsDraw
// shifts the starting entry with the frame key.
const float kRates[7] = {1.00f, 1.04f, 1.01f, 1.05f, 1.02f, 1.06f, 1.03f};
// Lowest opacity, opacity change per unit of elapsed time when fading out and in, the waits before
// each, and the model top that must be exceeded for a prop to fade at all.
const float kFloor = 0.2f, kFadeOut = 2, kFadeIn = 4, kHoldOut = 1.5f, kHoldIn = 0.5f, kShort = 36;

// Needs the prop's firstModel and modelCount from the current frame, so PropsDraw calls it after
// ModelUpdate.
void UpdateOpacity(Props* props, IProps::Prop* prop, float elapsed) {
    bool blocked = false;
    const PropModelEntry* entry = prop->entry;
    if (!props->fadeDisabled && !(entry->flags & 2) && entry->top > kShort) {
        float length = props->direction.Dot(props->direction);
        // This is the squared length. The ray test uses distance as its limit, which fits only a
        // direction of about unit length; otherwise the prop counts as not blocking.
        if (length < 0.8f || length > 1.2f) {
            LogPrintf(2, "Props: uVec=(%g,%g,%g) pos=(%g,%g,%g) dist=%g", props->direction.x, props->direction.y,
                      props->direction.z, props->camera.x, props->camera.y, props->camera.z, props->distance);
        } else {
            const MathCircle circle = {prop->position.x, prop->position.y, entry->radius};
            const Vec2 from = {props->camera.x, props->camera.y}, along = {props->view.x, props->view.y};
            float t1 = 0, t2 = 0;
            // A cheap test in plan first, so the rays against drawn models run only for props
            // whose circle the view line crosses.
            if (MathSegmentCircleHit2(circle, from, along, &t1, &t2)) {
                for (u32 i = 0; i < prop->modelCount && !blocked; i++) {
                    // A fresh copy for each model, because the ray test takes the limit by pointer
                    // and props->distance must stay as it is.
                    float limit = props->distance;
                    blocked = GrModelIntersectRay(props->frameModels.data[prop->firstModel + i], &props->camera,
                                                  &props->direction, 0, &limit, 0) != 0;
                }
            }
        }
    }
    if (PropsStepFade(&prop->opacity, &prop->hold, blocked, elapsed))
        ModelSetOpacity(prop->model, (u32)MathRoundToInt(prop->opacity * 255));
}

// ---- the map's frame hooks ----

void PropsUpdateHook(MapInstance* map, const Vec3* eye, const Vec3* target) {
    // Without the environment's view distance the fade distance bounds the props' reach.
    if (map->props) PropsUpdate(map->props, eye, target, INFINITY);
}

// The frame number serves as the key by which PropsDraw knows that a prop was already animated in
// this frame.
void PropsDrawHook(MapInstance* map, float elapsed, Array<HGrModel>* list, Array<HGrModel>* second, bool mirrored) {
    if (map->props) PropsDraw(map->props, mirrored, elapsed, map->frame, list, second);
}

void Cinematic(MapInstance* map, bool on) {
    MapTerrainCinematic(map, on);
    // Fading is off while a cinematic runs, hence the negation.
    if (map->props) PropsEnableOpacityFade(map->props, !on);
}

void PreferenceChanged(MapInstance* map, u32 pref, u32 value) {
    MapTerrainPreferenceChanged(map, pref, value);
    if (pref == MAP_PREF_HIGH_DETAIL) PropsSetDetailLevel(value ? 2 : 1);
}

}  // namespace

// hold is a delay that runs both ways. From opacity 1 and hold 1.5, a blocked prop first uses up
// the hold, then fades by 2 per unit of time to 0.2. Once clear, hold climbs from 0 to 0.5, then
// opacity rises by 4 per unit, and reaching 1 sets hold back to 1.5. Brief changes of view
// therefore cause no flicker.
bool PropsStepFade(float* opacity, float* hold, bool blocked, float elapsed) {
    float o = *opacity, h = *hold;
    if (blocked) {
        // The exact comparison works because the countdown is clamped to exactly 0.
        if (h != 0) {
            h = h - elapsed > 0 ? h - elapsed : 0;
        } else {
            o -= kFadeOut * elapsed;
            if (o <= kFloor) o = kFloor;
        }
    } else if (h < kHoldIn) {
        h = h + elapsed < kHoldIn ? h + elapsed : kHoldIn;
    } else {
        o += kFadeIn * elapsed;
        if (o >= 1) {
            o = 1;
            h = kHoldOut;
        }
    }
    *hold = h;
    // False while waiting or resting at a limit, which spares the caller a needless model update.
    bool changed = o != *opacity;
    *opacity = o;
    return changed;
}

// Builds missing models and advances the props in view. The normal pass also fills frameModels and
// steps the fades, while the reflection pass leaves both alone.
void PropsDraw(Props* props, bool reflection, float elapsed, u32 key, Array<HGrModel>* list, Array<HGrModel>* second) {
    if (!props || !list) EdAssertFail("props && list", kPropsDrawFile, __LINE__);
    // The scene copy that props of flag 0x40 sample: a new one goes to their models at once
    // (models built later take it when they are made).
    HGrTexture target = PostProcGetTarget();
    if (target != props->postTarget) {
        props->postTarget = target;
        for (IProps::Prop* prop : props->props)
            if ((prop->flags & PROP_POST) && prop->model) ModelSetTexture(prop->model, 5, target);
    }
    if (reflection) {
        for (IProps::Prop* prop : props->reflection) {
            if (!prop->model) PropsBuildModel(props, prop->index);
            // Whichever pass comes first for a key advances the animation. The other passes 0, so
            // a prop seen in both does not run at double speed.
            ModelUpdate(prop->model, list, prop->animationKey == key ? 0 : elapsed, 2);
            prop->animationKey = key;
        }
        return;
    }
    // The counter goes up whenever frameModels is emptied. A prop whose drawn value differs holds
    // indices into an older list.
    props->updateCounter++;
    props->frameModels.count = 0;
    // The start moves on with the key: key 9 begins at entry 2, rate 1.01. A prop that keeps its
    // place in the list thus gets a different rate each frame and does not drift away from the
    // others for long.
    u32 j = key % 7;
    for (IProps::Prop* prop : props->visible) {
        if (!prop->model) PropsBuildModel(props, prop->index);
        // Taken before ModelUpdate appends, so the growth of the list afterwards is this prop's
        // model count.
        prop->firstModel = props->frameModels.count;
        float t = prop->animationKey == key ? 0 : elapsed * kRates[j];
        ModelUpdate(prop->model, &props->frameModels, t, 0);
        j = (j + 1) % 7;
        prop->modelCount = props->frameModels.count - prop->firstModel;
        prop->animationKey = key;
        prop->drawn = props->updateCounter;
        UpdateOpacity(props, prop, elapsed);
        for (u32 i = 0; i < prop->modelCount; i++) {
            HGrModel m = props->frameModels.data[prop->firstModel + i];
            list->Add(m);
            if (second && (prop->flags & PROP_POST)) second->Add(m);
        }
    }
}

// Tests the ray against an upright cylinder around the prop and, on a hit, replaces distance with
// the distance in plan to the entry point. distance comes in as the reach along direction.
bool PropsIntersectBounds(const Props* props, u32 index, const Vec3* origin, const Vec3* direction, float* distance) {
    if (!props || !distance || index >= props->props.size())
        EdAssertFail("props && distance", kPropsDrawFile, __LINE__);
    if (*distance < 0.1f) return false;
    const IProps::Prop* prop = props->props[index];
    const PropModelEntry* e = prop->entry;
    float s = prop->scale;
    const MathCircle circle = {prop->position.x, prop->position.y, e->radius * s};
    Vec3 seg = direction->MulScalar(*distance);
    float u1 = 0, u2 = 0;
    if (!MathSegmentCircleHit2(circle, {origin->x, origin->y}, {seg.x, seg.y}, &u1, &u2)) return false;
    float z1 = origin->z + u1 * seg.z, z2 = origin->z + u2 * seg.z;
    // Heights grow downward, so the top is the smaller number. With position z 0, scale 2, top 50
    // and bottom 0, the cylinder spans -100 to 0, and the ray misses if both crossings lie on or
    // beyond the same end.
    float top = prop->position.z - s * e->top, bottom = prop->position.z - s * e->bottom;
    if ((z1 <= top && z2 <= top) || (z1 >= bottom && z2 >= bottom)) return false;
    // Only x and y count: seg (30,40) entered at u1 = 0.5 gives (15,20), so 25 is returned.
    float dx = u1 * seg.x, dy = u1 * seg.y;
    float d = dx * dx + dy * dy;
    MathFastSqrt(&d);
    *distance = d;
    return true;
}

bool PropsIntersectModel(const Props* props, u32 index, const Vec3* origin, const Vec3* direction, float* distance) {
    if (!props || !distance || index >= props->props.size())
        EdAssertFail("props && distance", kPropsDrawFile, __LINE__);
    const IProps::Prop* prop = props->props[index];
    // firstModel is valid only for the list of the latest normal draw pass. A prop not drawn in it
    // has nothing to test.
    if (!prop->model || !prop->modelCount || prop->drawn != props->updateCounter) return false;
    bool hit = false;
    for (u32 i = 0; i < prop->modelCount; i++)
        if (GrModelIntersectRay(props->frameModels.data[prop->firstModel + i], origin, direction, 0, distance, 0))
            hit = true;
    return hit;
}

// Returns whether any visible prop was met. On a miss index is 0, which is also a valid prop, so
// callers must look at the result first.
bool PropsPick(Props* props, const Vec3* origin, const Vec3* direction, float* distance, u32* index, u32* surface) {
    if (!props || !distance || !index || !surface) EdAssertFail("props && outs", kPropsDrawFile, __LINE__);
    *index = 0;
    *surface = 0;
    bool hit = false;
    const f32 from[3] = {origin->x, origin->y, origin->z};
    // direction is the whole segment here, not a unit vector to be scaled by distance as in
    // PropsIntersectBounds.
    const f32 to[3] = {origin->x + direction->x, origin->y + direction->y, origin->z + direction->z};
    for (IProps::Prop* prop : props->visible) {
        // A prop listed by an update and not drawn since has no model yet: nothing to meet.
        if (!prop->model) continue;
        ModelSegmentHit h = {0};
        if (ModelIntersectSegment(prop->model, from, to, 0, distance, &h)) {
            *index = prop->index;
            *surface = h.surface;
            // The search goes on with the same distance pointer, and a later hit replaces index
            // and surface.
            hit = true;
        }
    }
    return hit;
}

// Fills only the four slots that belong to the props and leaves the rest of the table alone.
void MapPropsSetHooks(MapSectionHooks* h) {
    h->propsUpdate = PropsUpdateHook;
    h->propsDraw = PropsDrawHook;
    h->cinematic = Cinematic;
    h->preferenceChanged = PreferenceChanged;
}
