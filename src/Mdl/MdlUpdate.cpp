// The per-frame side of models: the model clock and its housekeeping, the view stack,
// placement, level of detail and the update that steps a model and collects what to draw.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Gr/GrCloth.h"
#include "Gr/GrCloud.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"
#include "Snd/Snd.h"

namespace {

// One view of the scene: its position, used for distances, and two rotations stored as three rows
// of four floats with a zero fourth column. The billboard rows follow the pitch of the view, the
// upright rows only its heading.
struct ModelView {
    f32 position[3];
    f32 billboard[12];
    f32 upright[12];
};

// Counts in units of 10 microseconds, 100000 to the second, as do the units passed to ModelStep.
i64 g_updateClock = 0;
i64 g_sweep = 0;
// Nesting counts rather than switches, so overlapping callers can each turn the effect on and off;
// it holds while the count is not zero.
i32 g_suppress = 0;
i32 g_fullDetail = 0;
u32 g_debug = 0;
f32 g_wind[3] = {0, 0, 0};
// Starts with one zeroed view, which ModelPopView refuses to remove, so back() has an element to
// return. Its rotation rows stay zero until ModelViewChanged gets a forward that is not vertical.
std::vector<ModelView> g_views(1);

const f32 kForward[3] = {0, 1, 0};
const f32 kUp[3] = {0, 0, -1};

// Builds the rows from the cross product of forward and up, then forward and up themselves, with
// the x and z terms negated. The defaults (0,1,0) and (0,0,-1) give a cross product of (-1,0,0)
// and so the identity rotation. Forward (1,0,0) with the same up turns local +y into world +x. The
// fourth column carries the position and is not scaled.
void PlacementRows(const f32 p[3], const f32 f[3], const f32 u[3], f32 s, GrVec4* r0, GrVec4* r1, GrVec4* r2) {
    f32 c[3] = {f[1] * u[2] - f[2] * u[1], f[2] * u[0] - f[0] * u[2], f[0] * u[1] - f[1] * u[0]};
    *r0 = {-c[0] * s, c[1] * s, -c[2] * s, p[0]};
    *r1 = {-f[0] * s, f[1] * s, -f[2] * s, p[1]};
    *r2 = {-u[0] * s, u[1] * s, -u[2] * s, p[2]};
}

// Draws the impostor instead of (or fading against) the full model. True when the update
// ends here.
bool ImpostorDecision(ModelInstance* m, Array<HGrModel>* drawList, u32 updateFlags) {
    if (!(m->flags & MDL_INST_USE_IMPOSTOR) || !m->impostor || !ModelImpostorsEnabled()) return false;
    // An earlier split may have left the full model partly transparent, so its target opacity is
    // restored before it is drawn alone.
    if (g_suppress) {
        if (m->targetOpacity != m->opacity) ModelApplyOpacity(m, m->targetOpacity, false);
        return false;
    }
    const ModelView& v = g_views.back();
    f32 dx = m->position[0] - v.position[0], dy = m->position[1] - v.position[1];
    f32 l = sqrtf(dx * dx + dy * dy);
    // Only the horizontal direction counts. A view straight above or below the model has length 0
    // and yields a zero direction instead of a division by zero.
    const f32 direction[2] = {l > 0 ? dx / l : 0, l > 0 ? dy / l : 0};
    u32 used = 0;
    u32 ready = ModelImpostorUpdate(m->impostor, v.position, m->impostorDist2, g_updateClock, updateFlags, &used);
    i32 fade = ModelImpostorGetFade(m->impostor);
    if (used && fade == 0) {
        if (m->targetOpacity != m->opacity) ModelApplyOpacity(m, m->targetOpacity, false);
        return false;
    }
    // The impostor may take over only when both it and the model's textures are ready; until then
    // the caller goes on with the full model.
    if (!ready || !((m->state & MDL_STATE_TEXTURES_READY) || ModelTexturesReady(m))) return false;
    if (!drawList) return true;
    HGrModel quad = ModelImpostorGetQuad(m->impostor);
    if (!quad) EdAssertFail("", "MdlAnim", ED_LINE(2566));
    drawList->Add(quad);
    GrVec4 rows[3];
    // Copied out because the basis is twelve plain floats, the same size as the three rows the
    // impostor takes.
    memcpy(rows, ModelViewBasis(1), sizeof rows);
    ModelImpostorSetTransform(m->impostor, rows, direction, &m->scale);
    if (updateFlags & MDL_UPDATE_IMPOSTOR_KEEP_OPACITY) return true;
    // A true split means the impostor covers this frame alone, so the model is not stepped.
    // Otherwise the quad is already in the draw list and the full model is drawn too, at the
    // opacity in share.
    u8 share = 0;
    if (ModelImpostorSplitOpacity(m->impostor, &share, m->targetOpacity)) return true;
    ModelApplyOpacity(m, share, false);
    return false;
}

f32 Len2(const f32 v[3]) { return v[0] * v[0] + v[1] * v[1] + v[2] * v[2]; }

// Fully transparent models are left out, but their debug model and children are still visited.
// ModelStep passes children as false because its own recursion adds them; ModelUpdate passes true
// when it skips the step.
void AppendModels(ModelInstance* m, Array<HGrModel>* drawList, bool children) {
    if (m->grModel && m->opacity != 0) drawList->Add(m->grModel);
    if (m->debugModel) drawList->Add(m->debugModel);
    if (!children || !(m->flags & MDL_INST_BUILT)) return;
    for (ModelLinkState& l : m->linkStates)
        if (l.shown)
            for (ModelInstance* c : l.children) AppendModels(c, drawList, true);
}

void MoveSounds(ModelInstance* m) {
    // Cleared first and set again by each sound that is still there, so once the lists run empty
    // ModelStep stops calling this.
    m->flags &= ~(u32)MDL_INST_SOUNDS_PLAYING;
    for (std::vector<ModelSound>* list : {&m->eventSounds, &m->ambientSounds})
        for (size_t i = 0; i < list->size();) {
            ModelSound& s = (*list)[i];
            f32 world[3];
            ModelPlacePoint(m, s.point, world);
            if (!s.sound || !SndSetPosition(s.sound, world)) {
                HandleCloseSafe(s.sound);
                // The last entry fills the hole and i stays put, so the moved entry is examined
                // next. The order of the list is not kept.
                s = list->back();
                list->pop_back();
                continue;
            }
            m->flags |= MDL_INST_SOUNDS_PLAYING;
            ++i;
        }
}

}  // namespace

// The oriented bit is replaced by whatever bits holds, so callers choose here whether the axes
// take effect. They also pass the changed bit here if the model must be stepped again.
void ModelSetPlacement(ModelInstance* m, const f32 p[3], const f32 f[3], const f32 u[3], u32 bits) {
    memcpy(m->position, p, 12);
    memcpy(m->forward, f, 12);
    memcpy(m->up, u, 12);
    m->flags = (m->flags & ~(u32)MDL_INST_ORIENTED) | bits;
    ModelImpostorPlace(m->impostor, p, f, u);
}

i64 ModelClockNow() { return g_updateClock; }

const f32* ModelViewBasis(u32 upright) { return upright ? g_views.back().upright : g_views.back().billboard; }
i64 ModelGetClock() { return g_updateClock; }

void ModelAdvanceClock(f32 seconds) {
    // Runs before the clock moves, so the impostors see the time of the frame just ended.
    ModelImpostorsFrame(g_updateClock);
    // The fraction of a unit is dropped: 0.5 seconds adds 50000.
    i64 units = (i64)(seconds * 100000);
    g_updateClock += units;
    ModelPreloadStep();
    g_sweep += units;
    // The file cache is swept after ten seconds of accumulated model time.
    if (g_sweep >= 1000000) {
        g_sweep = 0;
        ModelFileCacheSweep();
    }
    ModelMaterialsAge(units);
}

// Updates the top view only. The billboard's columns are the horizontal side vector, the reversed
// unit forward and their cross product. For forward (0,1,0) the side is (-1,0,0) and the reversed
// forward (0,-1,0), and a level view like this gives both rotations the same values.
void ModelViewChanged(const f32 position[3], const f32 forward[3]) {
    ModelView& v = g_views.back();
    memcpy(v.position, position, 12);
    // A vertical forward has no heading, and normalising the side vector would divide by zero. The
    // position is already updated; the previous rotations stay.
    if (forward[0] == 0 && forward[1] == 0) return;
    f32 rx = -forward[1], ry = forward[0];
    f32 rl = sqrtf(rx * rx + ry * ry);
    rx /= rl;
    ry /= rl;
    f32 d[3] = {-forward[0], -forward[1], -forward[2]};
    f32 dl = sqrtf(Len2(d));
    for (f32& c : d) c /= dl;
    const f32 b[12] = {rx, d[0], d[2] * ry, 0, ry, d[1], -d[2] * rx, 0, 0, d[2], rx * d[1] - ry * d[0], 0};
    const f32 u[12] = {rx, -ry, 0, 0, ry, rx, 0, 0, 0, 0, 1, 0};
    memcpy(v.billboard, b, sizeof b);
    memcpy(v.upright, u, sizeof u);
}

// The new view starts as a copy of the current one, so callers need only change what differs. The
// stack holds at most nine views, the base one included.
void ModelPushView() {
    if (g_views.size() >= 9) EdAssertFail("", "MdlAnim", ED_LINE(3731));
    g_views.push_back(g_views.back());
}

void ModelPopView() {
    if (g_views.size() <= 1) EdAssertFail("", "MdlAnim", ED_LINE(3721));
    g_views.pop_back();
}

// Returns the new nesting count. Every call with true needs a matching call with false.
i32 ModelSuppressImpostors(bool on) { return g_suppress += on ? 1 : -1; }
i32 ModelForceFullDetail(bool on) { return g_fullDetail += on ? 1 : -1; }
void ModelToggleDebug() { g_debug ^= 1; }
void ModelSetWind(const f32 wind[3]) { memcpy(g_wind, wind, 12); }

void ModelMoveTo(HModel model, const f32 position[3]) {
    ModelSetPlacement(ModelFromHandle(model, "MdlAnim", 3090), position, kForward, kUp, MDL_INST_CHANGED);
}

void ModelSetPositionForward(HModel model, const f32 position[3], const f32 forward[3]) {
    ModelInstance* m = ModelFromHandle(model, "MdlAnim", 3100);
    // The up axis is fixed here. A forward off unit length is logged but still used as given.
    if (fabsf(Len2(forward) - 1) >= 0.01f)
        LogPrintf(2, "ModelSetPosition: Invalid forward(%f,%f,%f)", (double)forward[0], (double)forward[1],
                  (double)forward[2]);
    ModelSetPlacement(m, position, forward, kUp, 0x4020000);
}

void ModelSetPosition(HModel model, const f32 position[3], const f32 forward[3], const f32 up[3]) {
    ModelInstance* m = ModelFromHandle(model, "MdlAnim", 3120);
    f32 lf = Len2(forward), lu = Len2(up);
    // The tolerance applies to the squared length: a length of 1.004 squares to about 1.008 and
    // passes, 1.006 squares to about 1.012 and does not.
    if (fabsf(lf - 1) >= 0.01f || fabsf(lu - 1) >= 0.01f) {
        LogPrintf(2, "ModelSetPosition: Invalid forward(%f,%f,%f) mag %f or up(%f,%f,%f) mag %f", (double)forward[0],
                  (double)forward[1], (double)forward[2], (double)lf, (double)up[0], (double)up[1], (double)up[2],
                  (double)lu);
        // Both axes fall back together, since mixing one default with one given axis could leave
        // them not perpendicular.
        forward = kForward;
        up = kUp;
    }
    ModelSetPlacement(m, position, forward, up, 0x4020000);
}

f32 ModelGetScale(HModel model) { return ModelFromHandle(model, "MdlAnim", 3140)->scale; }

void ModelSetScale(HModel model, f32 scale) {
    ModelInstance* m = ModelFromHandle(model, "MdlAnim", 3145);
    // Written as a negated comparison so that NaN fails as well as zero and negative scales.
    if (!(scale > 0)) EdAssertFail("", "MdlAnim", ED_LINE(3146));
    if (!(scale < 10000)) EdAssertFail("", "MdlAnim", ED_LINE(3147));
    m->scale = scale;
    m->flags |= MDL_INST_CHANGED;
}

void ModelComputePlacementRows(const f32 position[3], const f32 forward[3], const f32 up[3], f32 scale, GrVec4* row0,
                               GrVec4* row1, GrVec4* row2) {
    PlacementRows(position, forward, up, scale, row0, row1, row2);
}

// Without orientation only scale and position apply: at scale 2 and position (10,0,0) the point
// (1,0,0) lands at (12,0,0). This matches what the rows give for the default axes.
void ModelPlacePoint(const ModelInstance* m, const f32 in[3], f32 out[3]) {
    if (!(m->flags & MDL_INST_ORIENTED)) {
        for (u32 i = 0; i < 3; ++i) out[i] = in[i] * m->scale + m->position[i];
        return;
    }
    GrVec4 r[3];
    PlacementRows(m->position, m->forward, m->up, m->scale, &r[0], &r[1], &r[2]);
    for (u32 i = 0; i < 3; ++i) out[i] = r[i].x * in[0] + r[i].y * in[1] + r[i].z * in[2] + r[i].w;
}

// Overwrites the top of the world stack, so callers push first. With store false the models' own
// transforms are untouched, which lets ModelStep use a parent's placement as the start for a
// child.
void ModelComputeWorldTransform(ModelInstance* m, bool store) {
    GrTransIdentity(GR_STACK_WORLD);
    if (m->flags & MDL_INST_ORIENTED) {
        GrVec4 r[3];
        // The scale is 1 here because it is multiplied in separately below; passing the model's
        // scale would apply it twice.
        PlacementRows(m->position, m->forward, m->up, 1.0f, &r[0], &r[1], &r[2]);
        GrTransMultiply(GR_STACK_WORLD, &r[0], &r[1], &r[2]);
    } else {
        const GrVec3 p = {m->position[0], m->position[1], m->position[2]};
        GrTransTranslate(GR_STACK_WORLD, &p);
    }
    if (m->scale != 1.0f) GrTransScaleUniform(GR_STACK_WORLD, m->scale);
    if (store && m->grModel) GrModelSetTransform(m->grModel, 0);
    if (store && m->debugModel) GrModelSetTransform(m->debugModel, 0);
}

void ModelSelectDetail(ModelInstance* m, u32 updateFlags) {
    if (!(m->flags & MDL_INST_BUILT)) return;
    if (!(updateFlags & MDL_UPDATE_KEEP_DETAIL)) {
        const ModelView& v = g_views.back();
        f32 d[3] = {m->position[0] - v.position[0], m->position[1] - v.position[1], m->position[2] - v.position[2]};
        const f32* e = m->animation->extents[0];
        f32 size = fmaxf(2 * e[0], e[1] - e[2]);
        // Squared distance relative to model size, which avoids a square root. For a size of 72 it
        // is the plain squared distance: level 1 below 500, level 2 below 1250, level 4 beyond. A
        // model without size gets 0 and so level 1.
        f32 metric = size > 0 ? Len2(d) * 72 / size : 0;
        u32 level = metric < 250000 ? 1 : metric < 1562500 ? 2 : 4;
        if (g_fullDetail || (m->flags & MDL_INST_FULL_DETAIL)) level = 1;
        // The state holds the level as a single bit, so geosets are switched only when the level
        // changes.
        if (!(m->state & level)) {
            ModelGeometry* g = m->geometry;
            if (!g->geosets.empty()) {
                for (u32 i = 0; i < g->geosets.size(); ++i)
                    if (g->geosets[i].packedFlag & 0x1) GrModelSetPartVisible(m->grModel, i, level != 4);
                const std::vector<HGrGeoset>& row = g->rows[level == 1 ? 0 : level == 2 ? 1 : 2];
                GrModelSetGeosets(m->grModel, (u32)row.size(), row.data());
            }
            m->state = (m->state & ~(u32)MDL_STATE_LOD_MASK) | level;
            m->flags |= MDL_INST_CHANGED;
        }
    }
    u32 geosets = (u32)m->geometry->geosets.size();
    bool hideGeosets = (updateFlags & MDL_UPDATE_HIDE_GEOSETS) || (m->flags & MDL_INST_EMITTERS_ONLY);
    if (hideGeosets != ((m->state & MDL_STATE_GEOSETS_HIDDEN) != 0)) {
        // Showing the geosets again must repeat the level 4 rule, or parts hidden at that distance
        // would come back.
        for (u32 i = 0; i < geosets; ++i)
            GrModelSetPartVisible(m->grModel, i, !hideGeosets && !((m->geometry->geosets[i].packedFlag & 1) &&
                                                                   (m->state & MDL_STATE_LOD_MASK) == 4));
        m->state ^= MDL_STATE_GEOSETS_HIDDEN;
    }
    bool hideClouds = (updateFlags & MDL_UPDATE_HIDE_CLOUDS) != 0;
    if (hideClouds != ((m->state & MDL_STATE_CLOUDS_HIDDEN) != 0)) {
        // Cloud parts are numbered after the geosets: with three geosets, cloud 0 is part 3.
        for (u32 c = 0; c < m->clouds.size(); ++c) GrModelSetPartVisible(m->grModel, geosets + c, !hideClouds);
        m->state ^= MDL_STATE_CLOUDS_HIDDEN;
    }
}

u32 ModelStepClouds(ModelInstance* m, i32 units) {
    m->emitterTime += units;
    // Steps shorter than 5 milliseconds are saved up for a later call. Reporting 1 meanwhile keeps
    // the emitters marked active.
    if (m->emitterTime < 500) return 1;
    const ModelGeometry* g = m->geometry;
    bool active = false;
    const GrVec3 wind = {g_wind[0], g_wind[1], g_wind[2]};
    std::vector<u32> enabled;
    for (u32 c = 0; c < m->clouds.size(); ++c) {
        enabled.clear();
        for (u32 e = 0; e < g->emitterCount; ++e) {
            if (g->emitterOwners[e] != c) continue;
            // An emitter runs if its cloud is enabled and its link is shown; emitters beyond the
            // link states count as shown. The list holds only this cloud's emitters, in file
            // order.
            u32 on = m->clouds[c].first && (e >= m->linkStates.size() || m->linkStates[e].shown);
            enabled.push_back(on);
            active = active || on;
        }
        if (GrCloudUpdate(m->clouds[c].second, (f32)m->emitterTime * 0.00001f, &wind, (u32)enabled.size(),
                          enabled.data()))
            active = true;
    }
    m->emitterTime = 0;
    return active;
}

// Cloth k pairs with entry k of the geometry's cloths and with part first + k of the model. When
// mayChangeMode is false, the cloth keeps its present detail while still being simulated.
void ModelStepCloth(ModelInstance* m, i32 units, bool mayChangeMode) {
    u32 level = m->state & MDL_STATE_LOD_MASK;
    bool coarse = level == 2 || level == 4;
    if (mayChangeMode && coarse != ((m->state & MDL_STATE_CLOTH_COARSE) != 0)) {
        for (HGrCloth c : m->cloth) GrClothSetDetail(c, coarse ? 1 : 0);
        m->state ^= MDL_STATE_CLOTH_COARSE;
    }
    u32 first = ModelFirstClothPart(m);
    for (u32 k = 0; k < m->cloth.size(); ++k) {
        const MdlCloth& c = m->geometry->cloths[k];
        if (c.iterations < 1 || c.iterations > 31) EdAssertFail("", "MdlAnim", ED_LINE(1594));
        f32 w = c.weight;
        // Gravity is along +z, which is down.
        const GrVec3 force = {g_wind[0] / w, g_wind[1] / w, g_wind[2] / w + 980 * w};
        GrClothUpdate(m->cloth[k], c.iterations, (f32)units * 0.00001f, m->grModel, first + k, &force, w);
    }
}

u32 ModelStep(ModelInstance* m, i32 units, Array<HGrModel>* drawList, u32 updateFlags) {
    if (m->flags & MDL_INST_SOUNDS_PLAYING) MoveSounds(m);
    // Nothing to animate: the model only takes the current world transform and joins the draw
    // list.
    if (!(m->flags & MDL_INST_BUILT) || !(m->flags & (MDL_INST_CHANGED | MDL_INST_ANIMATE_ALWAYS))) {
        if (drawList) {
            if (m->grModel) GrModelSetTransform(m->grModel, 0);
            AppendModels(m, drawList, false);
        }
        return m->flags;
    }
    if (drawList) m->flags &= ~(u32)MDL_INST_CHANGED;
    // An update without a draw list must not use up a pending change, so it is saved here.
    // Clearing the flag then shows whether ModelAdvancePlays sets it itself, and the saved bit is
    // put back afterwards.
    u32 before = m->flags & MDL_INST_CHANGED;
    m->flags &= ~(u32)MDL_INST_CHANGED;
    f32 weight = ModelAdvancePlays(m, units);
    bool playsChanged = (m->flags & MDL_INST_CHANGED) != 0;
    m->flags |= before;
    if ((m->flags & MDL_INST_ONE_SHOT) && !playsChanged) {
        // Played out: only its particles may still be alive.
        if (!(ModelEmitterLife(m, true) > 0)) return m->flags & ~(u32)MDL_INST_CHANGED;
        m->flags |= MDL_INST_CHANGED;
    }
    if (drawList) {
        if (!(m->state & MDL_STATE_TEXTURES_READY)) {
            if (ModelTexturesReady(m)) {
                m->state |= MDL_STATE_TEXTURES_READY;
                m->texturesReadyTime = g_updateClock;
            } else {
                // Only a model drawn while its textures were missing fades in; one that is ready
                // at its first draw appears at once.
                m->state |= MDL_STATE_FADE_IN;
            }
            m->flags |= MDL_INST_TEXTURES_TESTED;
        }
        if ((m->state & MDL_STATE_FADE_IN) && m->texturesReadyTime != 0) {
            i64 passed = std::max<i64>(g_updateClock - m->texturesReadyTime, 0);
            u32 was = m->opacity;
            // The fade lasts 40000 units, 0.4 seconds, and is linear: 10000 units in, a target
            // opacity of 200 gives 50.
            if (passed >= 40000) {
                m->state &= ~(u32)MDL_STATE_FADE_IN;
                ModelApplyOpacity(m, m->targetOpacity, false);
            } else {
                ModelApplyOpacity(m, (u32)((i64)m->targetOpacity * passed / 40000), false);
            }
            (void)was;
        } else if (m->opacity != m->targetOpacity && (!m->impostor || ModelImpostorGetFade(m->impostor) == -1)) {
            ModelApplyOpacity(m, m->targetOpacity, false);
        }
        if (!(updateFlags & MDL_UPDATE_NO_DRAW) && (m->state & MDL_STATE_TEXTURES_READY))
            AppendModels(m, drawList, false);
    }
    // Bones come before the children below, which start from the link frames this produces.
    ModelEvaluateBones(m, weight);
    m->flags |= MDL_INST_BONES_DONE;
    ModelUpdatePartColors(m);
    ModelAnimateNamedConstants(m);
    ModelUpdateVisibility(m);
    if (!m->clouds.empty()) {
        if (ModelStepClouds(m, units))
            m->flags |= MDL_INST_EMITTERS_ACTIVE;
        else
            m->flags &= ~(u32)MDL_INST_EMITTERS_ACTIVE;
    }
    if (!m->cloth.empty()) ModelStepCloth(m, units, !(updateFlags & MDL_UPDATE_KEEP_DETAIL));
    ModelStepLightning(m, units);
    ModelStepStreaks(m, units);
    if (!m->lights.empty() && m->primary.sequence) ModelStepLights(m, m->primary.time);
    // Children at shown link locations (or that animate while hidden).
    u32 collected = 0;
    for (ModelLinkState& l : m->linkStates)
        for (size_t k = 0; k < l.children.size();) {
            ModelInstance* c = l.children[k];
            if ((c->flags & MDL_INST_POSITIONED) ||
                !(l.shown || (c->flags & MDL_INST_ANIMATE_HIDDEN) || (c->animation->fileFlags & 0x4))) {
                ++k;
                continue;
            }
            // The child starts from the frame the bone walk gave its slot 0 (the link
            // location's), or from the parent's position or placement when its file asks.
            GrTransPush(GR_STACK_WORLD);
            if (c->grModel && IGrModelFromHandle(c->grModel)->transforms.sourceMap.count)
                GrModelPushTransform(c->grModel, 0);
            if (c->scale != 1.0f) GrTransScaleUniform(GR_STACK_WORLD, c->scale);
            // ModelSelectDetail measures distance from the child's own position, so it gets the
            // parent's first.
            memcpy(c->position, m->position, 12);
            if (c->animation->fileFlags & 0xC0) {
                if (c->animation->fileFlags & 0x40) {
                    const GrVec3 p = {m->position[0], m->position[1], m->position[2]};
                    GrTransIdentity(GR_STACK_WORLD);
                    GrTransTranslate(GR_STACK_WORLD, &p);
                } else {
                    ModelComputeWorldTransform(m, false);
                }
                if (c->grModel) GrModelSetTransform(c->grModel, 0);
            }
            u32 childFlags = updateFlags;
            if ((updateFlags & MDL_UPDATE_HIDE_CLOUDS) && (c->animation->fileFlags & 0xF2)) childFlags |= 0x8;
            ModelSelectDetail(c, childFlags);
            u32 r = ModelStep(c, units, drawList, childFlags);
            GrTransPop(GR_STACK_WORLD, 1);
            if ((c->flags & MDL_INST_ONE_SHOT) && !(r & MDL_INST_CHANGED)) {
                // The index is not advanced, which relies on the detach taking the child out of
                // this list.
                ModelDetachChild(m, l.key, c);
                continue;
            }
            collected |= r;
            ++k;
        }
    // A numeric comparison: the changed bit or any higher bit from a child marks the parent, so
    // the next update steps down to that child again.
    if (collected >= MDL_INST_CHANGED) m->flags |= MDL_INST_CHANGED;
    return m->flags;
}

u32 ModelUpdate(HModel model, Array<HGrModel>* drawList, f32 seconds, u32 updateFlags) {
    ModelInstance* m = ModelFromHandle(model, "MdlAnim", 2500);
    i32 units = (i32)(seconds * 100000);
    if (ImpostorDecision(m, drawList, updateFlags)) return m->flags;
    // Must precede the flag test, because a change of level sets the changed flag and so forces a
    // step.
    ModelSelectDetail(m, updateFlags);
    if (m->flags >= MDL_INST_CHANGED) {
        GrTransPush(GR_STACK_WORLD);
        ModelComputeWorldTransform(m, drawList != nullptr);
        u32 r = ModelStep(m, units, drawList, updateFlags);
        GrTransPop(GR_STACK_WORLD, 1);
        return r;
    }
    // No step ran, so the children have to be collected here as well.
    if (drawList) AppendModels(m, drawList, true);
    return m->flags;
}
