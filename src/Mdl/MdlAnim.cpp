// One animation step of an instance: advancing its plays (events, loops, blends), evaluating
// keyed tracks into bone transforms on transform stack 2, and the visibility tracks.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Gr/GrCloud.h"
#include "Gr/GrLight.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Path.h"
#include "Exe/OsPath.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"
#include "Snd/Snd.h"

// Finds the key pair around time t in n ascending keys and how far t lies between them. The
// segment stays within 0 to n - 2, so callers can read key segment + 1. With keys 0, 100, 300 and
// t = 150 the result is segment 1, fraction 50 / 200 = 0.25.
void MdlKeySearch(const i32* k, u32 n, i32 t, u32* segment, f32* fraction) {
    if (n < 2) EdAssertFail("", "MdlAnim", ED_LINE(328));
    if (t <= k[0]) {
        *segment = 0;
        *fraction = 0;
        return;
    }
    // At or past the last key the answer is the last pair with fraction 1, not segment n - 1,
    // which would have no key after it to blend towards.
    if (t >= k[n - 1]) {
        *segment = n - 2;
        *fraction = 1;
        return;
    }
    u32 lo = 0, hi = n - 1;  // k[lo] <= t < k[hi]
    // Halving ends with k[lo] <= t < k[lo + 1], so the divisor below is above zero even when some
    // keys hold equal times. The subtraction is done in double because the distance between two
    // i32 keys may not fit an i32.
    while (hi - lo > 1) {
        u32 mid = (lo + hi) / 2;
        if (k[mid] <= t)
            lo = mid;
        else
            hi = mid;
    }
    *segment = lo;
    *fraction = (f32)(((double)t - k[lo]) / ((double)k[lo + 1] - k[lo]));
}

// Linear sampling of a track with width floats per key. A track without keys returns false and
// leaves out as it was, so callers can preset a default there, as ModelStepLights does.
bool MdlEvalTrack(const MdlTrack& track, u32 width, i32 t, f32* out) {
    u32 n = (u32)track.times.size();
    if (n == 0) return false;
    // A single key is a constant. It is handled here because MdlKeySearch asserts on fewer than
    // two keys.
    if (n == 1) {
        memcpy(out, track.values.data(), 4ull * width);
        return true;
    }
    u32 s;
    f32 f;
    MdlKeySearch(track.times.data(), n, t, &s, &f);
    const f32* a = &track.values[(size_t)s * width];
    const f32* b = a + width;
    for (u32 i = 0; i < width; ++i) out[i] = a[i] + f * (b[i] - a[i]);
    return true;
}

// Turns a unit quaternion (x, y, z, w) into three matrix rows with the translation in the fourth
// column. The sign convention matters to callers: q = (0, 0, 0.707, 0.707) gives rows (0, 1, 0),
// (-1, 0, 0), (0, 0, 1), which take +x to -y.
void ModelRotationRows(const f32 q[4], const f32 t[3], GrVec4 rows[3]) {
    f32 x = q[0], y = q[1], z = q[2], w = q[3];
    rows[0] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), t[0]};
    rows[1] = {2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), t[1]};
    rows[2] = {2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), t[2]};
}

namespace {

// A zero quaternion is left as it is instead of being divided by zero; ModelRotationRows then
// turns it into the identity rotation.
void Normalise(f32 q[4]) {
    f32 len = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
    if (len > 0)
        for (u32 i = 0; i < 4; ++i) q[i] /= len;
}

// A rotation track: normalised linear interpolation along the short arc.
bool EvalRotation(const MdlTrack& track, i32 t, f32 q[4]) {
    u32 n = (u32)track.times.size();
    if (n == 0) return false;
    if (n == 1) {
        memcpy(q, track.values.data(), 16);
        // Stored keys need not have unit length, while ModelRotationRows relies on it.
        Normalise(q);
        return true;
    }
    u32 s;
    f32 f;
    MdlKeySearch(track.times.data(), n, t, &s, &f);
    const f32* a = &track.values[(size_t)s * 4];
    f32 b[4];
    memcpy(b, a + 4, 16);
    // q and -q are the same rotation. A negative dot product means the stored pair lies on
    // opposite sides, so the second is negated to avoid blending the long way round.
    if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0)
        for (f32& v : b) v = -v;
    for (u32 i = 0; i < 4; ++i) q[i] = (1 - f) * a[i] + f * b[i];
    Normalise(q);
    return true;
}

// Same short-arc blend as EvalRotation, but between two finished samples: w = 0 gives a, w = 1
// gives b or its negative, which is the same rotation.
void BlendRotation(const f32 a[4], const f32 bIn[4], f32 w, f32 q[4]) {
    f32 b[4];
    memcpy(b, bIn, 16);
    if (a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3] < 0)
        for (f32& v : b) v = -v;
    for (u32 i = 0; i < 4; ++i) q[i] = (1 - w) * a[i] + w * b[i];
    Normalise(q);
}

// The bone matrices are composed on a stack of their own: a skeleton may be deeper than the
// transform stacks' marks allow, and downloaded scales may be anything.
void MultiplyRotation(GrMatrix* top, const f32 q[4], const f32 t[3]) {
    GrVec4 r[3];
    ModelRotationRows(q, t, r);
    GrMatrixMulRows(top, top, &r[0], &r[1], &r[2], GR_MATRIX_ROTATION);
}

// Scaling the columns of the 3x3 part applies the scale in the bone's own axes, before its
// rotation, and leaves the translation column alone. The flags record that the matrix is no longer
// a pure rotation; they are added to those already there.
void ScaleColumns(GrMatrix* top, const f32 s[3]) {
    for (u32 r = 0; r < 3; ++r)
        for (u32 c = 0; c < 3; ++c) top->m[r][c] *= s[c];
    top->flags |= GR_MATRIX_SCALE;
    if (s[0] != s[1] || s[1] != s[2]) top->flags |= GR_MATRIX_NONUNIFORM;
}

// One static buffer that keeps its capacity between steps. ModelEvaluateBones starts it afresh,
// and a pointer into it holds only until the next push or resize.
std::vector<GrMatrix>& BoneStack() {
    static std::vector<GrMatrix> stack;
    return stack;
}

// One bone's sampled tracks.
struct BoneSample {
    // Whether each track had keys. The values below are filled in either case, so blending needs
    // no special path for a missing track.
    bool hasT, hasR, hasS;
    f32 t[3], r[4], s[3];
};

// Samples the three tracks at one time. Missing ones become neutral: no translation, identity
// rotation, scale 1.
BoneSample Sample(const MdlBone& b, i32 time) {
    BoneSample s;
    s.hasT = MdlEvalTrack(b.translation, 3, time, s.t);
    s.hasR = EvalRotation(b.rotation, time, s.r);
    s.hasS = MdlEvalTrack(b.scale, 3, time, s.s);
    if (!s.hasT) s.t[0] = s.t[1] = s.t[2] = 0;
    if (!s.hasR) s.r[0] = s.r[1] = s.r[2] = 0, s.r[3] = 1;
    if (!s.hasS) s.s[0] = s.s[1] = s.s[2] = 1;
    return s;
}

// Bone j of the animation that a source number leads to. A missing source asserts, but a source
// with fewer bones gives null, and the callers then fall back to another sample or skip the play.
const MdlBone* BoneOf(const ModelAnimation* a, u32 source, u32 j) {
    const ModelAnimation* s = a->Source(source);
    if (!s) EdAssertFail("", "MdlAnim", ED_LINE(1028));
    return j < s->bones.size() ? &s->bones[j] : nullptr;
}

// The bone's own transform (after the parent's) of A blended with B by w.
void ApplyBone(GrMatrix* top, const MdlBone& pivotBone, const BoneSample& a, const BoneSample* b, f32 w) {
    f32 t[3], q[4], s[3];
    // These decide which matrix steps are needed. A neutral rotation or scale costs nothing, as
    // its step is left out.
    bool rot = a.hasR, scl = a.hasS;
    if (b) {
        // The pivot is added unblended, since it belongs to the skeleton and not to a play.
        // ModelEvaluateBones takes it off again once the bone's links and lights are placed.
        for (u32 i = 0; i < 3; ++i) t[i] = pivotBone.pivot[i] + (1 - w) * a.t[i] + w * b->t[i];
        BlendRotation(a.r, b->r, w, q);
        for (u32 i = 0; i < 3; ++i) s[i] = (1 - w) * a.s[i] + w * b->s[i];
        // If just one side has a rotation it must still be applied, blended against the identity
        // the other side holds. The same goes for scale.
        rot = rot || b->hasR;
        scl = scl || b->hasS;
    } else {
        for (u32 i = 0; i < 3; ++i) t[i] = pivotBone.pivot[i] + a.t[i];
        memcpy(q, a.r, 16);
        memcpy(s, a.s, 12);
    }
    if (rot) {
        MultiplyRotation(top, q, t);
    } else {
        const GrVec3 v = {t[0], t[1], t[2]};
        GrMatrixTranslate(top, top, &v);
    }
    // Scale comes after the rotation in the product, so points are scaled along the bone's axes
    // first and then turned.
    if (scl) ScaleColumns(top, s);
}

// Starts the sounds whose time falls in the half-open window from a up to b. Sound times count
// from the sequence start: with start 5000, a window of 5150 to 5250 covers event times 150 to
// 249.
void FireSounds(ModelInstance* m, const ModelPlay* play, i32 a, i32 b) {
    const ModelAnimation* anim = m->animation;
    u32 index = (u32)(play->sequence - anim->sequences.data());
    if (index >= anim->sequences.size() || (m->flags & MDL_INST_NO_SOUNDS)) return;
    i32 start = play->sequence->start;
    // The binary search relies on soundEvents being sorted by sequence; the loop then walks the
    // run that belongs to this one.
    auto first = std::lower_bound(anim->soundEvents.begin(), anim->soundEvents.end(), index,
                                  [](const MdlSoundEvent& e, u32 v) { return e.sequence < v; });
    for (auto it = first; it != anim->soundEvents.end() && it->sequence == index; ++it) {
        if (it->time < a - start || it->time >= b - start) continue;
        f32 point[3] = {(f32)it->point[0], (f32)it->point[1], (f32)it->point[2]}, world[3];
        ModelPlacePoint(m, point, world);
        std::u16string name = ModelSoundPath(m, it->nameIndex);
        HSound s = SndPlay3d(name.c_str(), (m->flags & MDL_INST_SOUND_FLAG) ? 0x2801 : 0x801, world, it->range);
        // A new sound gets the script values set so far. ModelSetSoundCallback passes later
        // changes on to the sounds kept in eventSounds.
        for (auto& cb : m->soundCallbacks) SndSetScriptValue(s, cb.first, cb.second);
        // The point is kept in the model's own space, not as the world position the sound was
        // started with.
        m->eventSounds.push_back({s, {point[0], point[1], point[2]}});
        m->flags |= MDL_INST_SOUNDS_PLAYING;
    }
}

// Spawn events belong to the source animation and hold times on the same scale as play->time, so
// unlike the sounds they are compared without taking off the sequence start.
void FireSpawns(ModelInstance* m, const ModelPlay* play, i32 a, i32 b) {
    const ModelAnimation* src = m->animation->Source(play->sequence->source);
    if (!src) return;
    for (const MdlSpawnEvent& e : src->spawnEvents)
        if (e.time >= a && e.time < b) ModelFireSpawn(m, src, e);
}

// Because a is included and b is not, two steps that meet at a time fire an event there once. An
// empty or reversed window fires nothing.
void FireEvents(ModelInstance* m, const ModelPlay* play, i32 a, i32 b) {
    if (a >= b) return;
    FireSounds(m, play, a, b);
    FireSpawns(m, play, a, b);
}

// The seam of a looping sequence blended with its other end.
f32 SeamBlend(ModelInstance* m) {
    const ModelPlay& p = m->primary;
    const ModelSequence* s = p.sequence;
    // The seam blend is for plays that loop back to their very start. Requiring more than 20000
    // units of length keeps the two 10000-unit zones below from overlapping.
    if (!s || (p.flags & (MDL_PLAY_NO_BLEND | MDL_PLAY_ONCE)) || s->loopOffset != 0 || s->end - s->start <= 20000)
        return 0;
    // Just after the seam the end pose is mixed in, from one half at the start down to nothing
    // 10000 units later; 4000 units in, the weight is 0.5 - 0.2 = 0.3. This overwrites the
    // secondary play, so it must not run during a cross-fade.
    if (p.time - s->start < 10000) {
        m->secondary = {p.flags, s->end, s};
        m->blendWeight = 0;
        return 0.5f - (f32)(p.time - s->start) * 0.00005f;
    }
    // The mirror case before the seam, mixing in the start pose. Both sides reach one half at the
    // seam, so the pose is the same on either side of the jump.
    if (s->end - p.time < 10000) {
        m->secondary = {p.flags, s->start, s};
        m->blendWeight = 0;
        return 0.5f - (f32)(s->end - p.time) * 0.00005f;
    }
    return 0;
}

}  // namespace

void ModelFireSpawn(ModelInstance* m, const ModelAnimation* src, const MdlSpawnEvent& e) {
    // A model whose build spawns itself would nest without end: a few levels are plenty.
    static u32 depth = 0;
    // Events of other kinds are ignored here. The depth counts calls nested within each other, not
    // spawns in total, so sibling spawns do not use it up.
    if (e.kind != 0 || depth >= 4) return;
    // The destructor lowers the depth on each way out of the function, so an early return added
    // later keeps the count right.
    struct Nest {
        Nest() { ++depth; }
        ~Nest() { --depth; }
    } nest;
    std::u16string name = src->nameList[e.nameIndex];
    // A relative name is looked up next to the animation that names it, but just when neither name
    // maps to a file id. If no full path can be made, the joined one is used.
    if (!FileNameToId(name.c_str()) && !FileNameToId(src->name.c_str()) && OsPathIsRelative(name.c_str())) {
        wchar dir[260], joined[260], full[260];
        if (PathGetDir(dir, src->name.c_str(), 260) && dir[0]) {
            PathJoin(joined, dir, name.c_str(), 260);
            name = OsGetFullPath(full, joined, 260) ? full : joined;
        }
    }
    const f32 origin[3] = {0, 0, 0};
    HModel child = ModelCreateAt(name.c_str(), origin);
    ModelInstance* c = ModelFromHandle(child, "MdlAnim", 2100);
    if (u32 key = c->animation->word24) {
        // The time 0x7FFFFFFF marks a spawn made at build. FireSpawns cannot reach it, because its
        // window excludes the end and no i32 is larger. Timed spawns are linked as one-shots
        // instead.
        bool atBuild = e.time == 0x7FFFFFFF;
        ModelLink(m, key, c, atBuild ? 0 : (u32)MDL_LINK_ONE_SHOT);
        if (atBuild && (c->flags & MDL_INST_LINKED)) c->spawnedAtBuild = 1;
    }
    // c was obtained through this handle, so everything needed from it is read before the close.
    HandleClose(child);
}

// The longest time any particle here or in linked children still has to live, 0 when there is
// none. With emittersOnly set this is not a plain query: it flags the models and stops their
// clouds, taking the time left from GrCloudStop.
f32 ModelEmitterLife(ModelInstance* m, bool emittersOnly) {
    if (emittersOnly) m->flags |= MDL_INST_EMITTERS_ONLY;
    f32 left = 0;
    for (auto& c : m->clouds) {
        if (emittersOnly) {
            left = std::max(left, GrCloudStop(c.second));
            continue;
        }
        const CIGrCloud* cloud = IGrCloudFromHandle(c.second);
        for (u32 i = 0; i < cloud->particles.count; ++i)
            left = std::max(left, cloud->particles.data[i].life - cloud->particles.data[i].age);
    }
    for (ModelLinkState& l : m->linkStates)
        for (ModelInstance* child : l.children) left = std::max(left, ModelEmitterLife(child, emittersOnly));
    return left;
}

f32 ModelGetEmitterLife(HModel model, bool emittersOnly) {
    return ModelEmitterLife(ModelFromHandle(model, "MdlAnim", 2200), emittersOnly);
}

// Moves a play by u units and fires the events passed on the way. The result tells whether the
// play is still running: ModelAdvancePlays marks the model changed on 1 and drops a deformer play
// on 0.
u32 ModelAdvancePlay(ModelInstance* m, ModelPlay* play, i32 u) {
    const ModelSequence* s = play->sequence;
    if (!s) return 0;
    // A frozen play keeps its time and fires nothing, yet counts as running if its sequence has
    // any length, so a frozen deformer play is not removed.
    if (play->flags & MDL_PLAY_FROZEN) return s->start != s->end;
    i32 old = play->time;
    // The sum is taken in 64 bits, as time plus step could overflow an i32.
    i64 next = (i64)old + u;
    if (s->start <= next && next < s->end) {
        play->time = (i32)next;
        FireEvents(m, play, old, (i32)next);
        return 1;
    }
    if (s->start == s->end) return 0;
    if (!(play->flags & MDL_PLAY_ONCE)) {
        // A loop returns to start + loopOffset, not to start. With start 0, end 1000 and offset
        // 200, a step of 100 from 950 gives 1050, and the new time is 200 + 850 % 800 = 250.
        i64 loop = (i64)s->start + s->loopOffset, span = s->end - loop;
        if (next > s->end)
            play->time = (i32)(loop + (next - loop) % span);
        else if (next < loop)
            play->time = (i32)(s->end - (s->end - next) % span);
        else
            play->time = s->end;
        // The wrap is fired as two windows, in the example 950 to 1000 and then 200 to 250. A step
        // long enough for several laps still fires these two once, without repeating the laps
        // between.
        FireEvents(m, play, old, s->end);
        FireEvents(m, play, (i32)loop, play->time);
        return 1;
    }
    play->time = s->end;
    // The step that reaches the end fires the last events and returns 1. Later steps find the time
    // already there and return 0, so those events are not fired again.
    if (old >= s->end) return 0;
    FireEvents(m, play, old, s->end);
    return 1;
}

// The fade's envelope at elapsed time e of duration d: up over in, level at 1, down over out. With
// d = 1000, in = 200 and out = 300, e = 50 gives 0.25 and e = 850 gives 0.5. Where the ramps
// overlap, the rising one wins.
f32 ModelBlendFade(i32 e, i32 d, i32 in, i32 out) {
    if (e < in) return 1 - (f32)(in - e) / (f32)in;
    if (e > d - out) return 1 - (f32)(e - (d - out)) / (f32)out;
    return 1;
}

// Advances the primary, secondary and deformer plays by u and returns the secondary play's share
// of the pose, either from a running cross-fade or from the loop seam.
f32 ModelAdvancePlays(ModelInstance* m, i32 u) {
    f32 weight = 0;
    if (ModelAdvancePlay(m, &m->primary, u)) m->flags |= MDL_INST_CHANGED;
    // The timed cross-fade, or else the automatic one of a sequence change.
    bool timed = (m->flags & MDL_INST_TIMED_BLEND) != 0, fading = false;
    if (timed || m->blendDuration != 0) {
        m->blendElapsed += u;
        // The fade holds strictly between 0 and its duration. This also keeps ModelBlendFade from
        // dividing by a zero ramp, since e < 0 and e > d cannot occur there.
        if (m->blendElapsed > 0 && m->blendElapsed < m->blendDuration) {
            weight = ModelBlendFade(m->blendElapsed, m->blendDuration, m->fadeIn, m->fadeOut) * m->blendWeight;
            if (ModelAdvancePlay(m, &m->secondary, u)) m->flags |= MDL_INST_CHANGED;
            fading = true;
        } else {
            m->blendElapsed = m->blendDuration = 0;
            m->flags &= ~(u32)MDL_INST_TIMED_BLEND;
        }
    }
    // A cross-fade that ended in this step leaves the seam to its blend at once.
    if (!fading) weight = SeamBlend(m);
    // The index moves on only when a play is kept, as erasing brings the next one to the same
    // place. Erasing in order also keeps the list sorted by bone, which ModelEvaluateBones needs.
    for (size_t i = 0; i < m->deformerPlays.size();) {
        ModelPlay p = {m->deformerPlays[i].flags, m->deformerPlays[i].time, m->deformerPlays[i].sequence};
        if (ModelAdvancePlay(m, &p, u)) {
            m->deformerPlays[i++].time = p.time;
        } else {
            m->deformerPlays.erase(m->deformerPlays.begin() + (long)i);
        }
    }
    return weight;
}

// Walks the bones parent first, building each matrix on BoneStack and handing it to lights, links,
// emitters and model slots along the way. w is the secondary play's share. Without a primary
// sequence nothing is touched.
void ModelEvaluateBones(ModelInstance* m, f32 w) {
    const ModelAnimation* a = m->animation;
    if (!m->primary.sequence) return;
    u32 primarySource = m->primary.sequence->source;
    u32 secondarySource = w != 0 && m->secondary.sequence ? m->secondary.sequence->source : primarySource;
    if (!a->Source(primarySource) || !a->Source(secondarySource)) EdAssertFail("", "MdlAnim", ED_LINE(1028));
    if (w != 0 && !m->secondary.sequence) w = 0;
    CIGrModel* gm = m->grModel ? IGrModelFromHandle(m->grModel) : nullptr;
    u32 slots = gm ? gm->transforms.sourceMap.count : 0;
    // These counters and the deformer index below run along with the bones: each slot, link, light
    // and deformer play is matched by its order, not by a stored bone lookup, so those lists must
    // follow bone order.
    u32 slot = 0, linkIndex = 0, light = 0;
    size_t deformer = 0;
    std::vector<GrMatrix>& stack = BoneStack();
    // The bottom entry is the current world transform, the parent of every root bone.
    stack.assign(1, *GrTransGetTop(GR_STACK_WORLD));
    for (u32 j = 0; j < a->bones.size(); ++j) {
        const MdlBone& bone = a->bones[j];
        // The low byte says how many levels to climb before this bone is added: 0 makes it a child
        // of the bone before, 1 a sibling. After bones 0 and 1 nested, a climb of 1 leaves world
        // and bone 0, and bone 2 joins under bone 0. The limit keeps the world entry in place.
        size_t climb = std::min<size_t>(bone.flags & 0xFF, stack.size() - 1);
        stack.resize(stack.size() - climb);
        stack.push_back(stack.back());
        GrMatrix* top = &stack.back();
        const MdlBone* pb = BoneOf(a, primarySource, j);
        // If the source animation has fewer bones, the instance's own animation supplies the
        // tracks.
        BoneSample pa = pb ? Sample(*pb, m->primary.time) : Sample(bone, m->primary.time);
        // A bone with deformer plays ignores the cross-fade weight w; its plays are laid over the
        // primary sample alone.
        if (deformer < m->deformerPlays.size() && m->deformerPlays[deformer].bone == j) {
            // Deformer plays of this bone, each blended over the primary play.
            BoneSample acc = pa;
            // Each play is blended over the result so far, so later ones weigh more: two plays of
            // weight 0.5 leave the primary 0.25, the first 0.25 and the second 0.5.
            while (deformer < m->deformerPlays.size() && m->deformerPlays[deformer].bone == j) {
                // The index moves on before the check below, so a play without such a bone is
                // skipped rather than met again forever.
                const ModelDeformerPlay& d = m->deformerPlays[deformer++];
                const MdlBone* db = BoneOf(a, d.sequence->source, j);
                if (!db) continue;
                BoneSample ds = Sample(*db, d.time);
                BoneSample mixed;
                for (u32 i = 0; i < 3; ++i) mixed.t[i] = (1 - d.weight) * acc.t[i] + d.weight * ds.t[i];
                BlendRotation(acc.r, ds.r, d.weight, mixed.r);
                for (u32 i = 0; i < 3; ++i) mixed.s[i] = (1 - d.weight) * acc.s[i] + d.weight * ds.s[i];
                mixed.hasT = acc.hasT || ds.hasT;
                mixed.hasR = acc.hasR || ds.hasR;
                mixed.hasS = acc.hasS || ds.hasS;
                acc = mixed;
            }
            ApplyBone(top, bone, acc, nullptr, 0);
        } else if (w != 0) {
            const MdlBone* sb = BoneOf(a, secondarySource, j);
            // With no matching secondary bone the primary sample is blended with itself, which
            // leaves the pose unchanged.
            BoneSample sa = sb ? Sample(*sb, m->secondary.time) : pa;
            ApplyBone(top, bone, pa, &sa, w);
        } else {
            ApplyBone(top, bone, pa, nullptr, 0);
        }
        if (bone.flags & 0xC0000000u) {
            // A billboard faces the camera: the accumulated rotation goes, the view's basis
            // takes its place.
            GrMatrixStrip(top, 2);
            // Of the top two bits, 01 selects basis 0, while 10 and 11 select basis 1. The result
            // stays on the stack, so child bones turn with the billboard.
            const f32* b = ModelViewBasis((bone.flags & 0xC0000000u) == 0x40000000u ? 0 : 1);
            const GrVec4 r0 = {b[0], b[1], b[2], b[3]}, r1 = {b[4], b[5], b[6], b[7]}, r2 = {b[8], b[9], b[10], b[11]};
            GrMatrixMulRows(top, top, &r0, &r1, &r2, GR_MATRIX_ROTATION);
        }
        // Each bone with this bit takes the next light. The matrix origin is still at the bone's
        // pivot here, which is why a placed light can read its position from the translation
        // column.
        if ((bone.flags & 0x4000000) && light < m->lights.size()) {
            if (m->geometry->lights[light].type == 1) {
                GrVec3 d = {0, 0, 1};
                GrMatrixTransformVector(&d, top, &d);
                GrLightSetDirection(m->lights[light], &d, 1);
            } else {
                const GrVec3 p = {top->m[0][3], top->m[1][3], top->m[2][3]};
                GrLightSetPosition(m->lights[light], &p, 1);
            }
            ++light;
        }
        // Link locations whose frame is this bone.
        for (u32 n = (bone.flags >> 8) & 0x1F; n && linkIndex < a->links.size(); --n, ++linkIndex) {
            const MdlLinkLocation& loc = a->links[linkIndex];
            ModelLinkState& state = m->linkStates[linkIndex];
            GrMatrix inverse = *top;
            GrMatrixInvert(&inverse);
            GrVec3 p = {loc.point[0], loc.point[1], loc.point[2]};
            GrMatrixTransformPoint(&p, top, &p);
            state.position[0] = p.x;
            state.position[1] = p.y;
            state.position[2] = p.z;
            state.key = loc.key;
            GrVec3 d = {0, 1, 0};
            GrMatrixTransformPoint(&d, &inverse, &d);
            state.direction[0] = d.x;
            state.direction[1] = d.y;
            state.direction[2] = d.z;
            // The local point is copied again because p now holds the transformed one.
            const GrVec3 at = {loc.point[0], loc.point[1], loc.point[2]};
            for (ModelInstance* c : state.children) {
                if (c->flags & MDL_INST_POSITIONED) {
                    // Placed through its placement: the point and the default axes carried
                    // into the world.
                    GrVec3 f = {0, 1, 0}, u = {0, 0, -1};
                    GrMatrixTransformPoint(&f, &inverse, &f);
                    GrMatrixTransformPoint(&u, &inverse, &u);
                    const f32 pos[3] = {p.x, p.y, p.z}, fw[3] = {f.x, f.y, f.z}, up[3] = {u.x, u.y, u.z};
                    ModelSetPlacement(c, pos, fw, up, 0x4020000);
                    continue;
                }
                if (c->grModel) {
                    GrMatrix frame;
                    GrMatrixTranslate(&frame, top, &at);
                    // GrModelSetTransform takes no matrix, so the frame is put on the world stack
                    // around the call, and the pop restores what was there.
                    GrTransPush(GR_STACK_WORLD);
                    GrTransLoadRaw(GR_STACK_WORLD, &frame);
                    GrModelSetTransform(c->grModel, 0);
                    GrTransPop(GR_STACK_WORLD, 1);
                }
                memcpy(c->position, loc.point, 12);
            }
            ModelStreakEndpointsAt(m, linkIndex, top);
            // The emitter hung at this link location, in the frame of its cloud's slot.
            const ModelGeometry* g = m->geometry;
            if (linkIndex < m->emitterIndex.size() && slots) {
                GrMatrix frame, relative, base;
                GrMatrixTranslate(&frame, top, &at);
                // The emitter's frame is made relative to the slot that source 0 maps to: the
                // inverse of that slot's matrix times the frame.
                base = *gm->transforms.slots.At(*gm->transforms.sourceMap.At(0));
                GrMatrixInvert(&base);
                GrMatrixMultiply(&relative, &base, &frame);
                GrTransPush(GR_STACK_WORLD);
                GrTransLoadRaw(GR_STACK_WORLD, &relative);
                GrCloudSetEmitterTransform(m->clouds[g->emitterOwners[linkIndex]].second, m->emitterIndex[linkIndex]);
                GrTransPop(GR_STACK_WORLD, 1);
            }
        }
        // Taking the pivot off makes the matrix act on points in model space: a bone without
        // tracks adds and removes its pivot and ends up equal to its parent. As the result stays
        // on the stack, child pivots are in model space too, not relative to the parent's pivot.
        const GrVec3 back = {-bone.pivot[0], -bone.pivot[1], -bone.pivot[2]};
        GrMatrixTranslate(top, top, &back);
        // Bones with this bit have no slot in the model and must not advance the slot number, or
        // the bones after them would write to the wrong one.
        if (!(bone.flags & 0x10000000)) {
            if (slot < slots) {
                GrTransPush(GR_STACK_WORLD);
                GrTransLoadRaw(GR_STACK_WORLD, top);
                GrModelSetTransform(m->grModel, slot);
                GrTransPop(GR_STACK_WORLD, 1);
            }
            ++slot;
        }
    }
    if (m->grModel) ModelAnimateTextures(m, w);
}

namespace {

// The model clock within a span of units: from 0 up to span - 1, whatever the clock.
i32 ClockWithin(i64 span) {
    // A span of zero, as from a track with one key, would otherwise divide by zero in the
    // remainder below.
    if (span <= 0) return 0;
    // The remainder takes the clock's sign, so a negative one is lifted by a span: clock -30 in a
    // span of 100 gives 70.
    i64 t = ModelClockNow() % span;
    return (i32)(t < 0 ? t + span : t);
}

}  // namespace

// Time for a track that runs either with the primary play or freely on the model clock, repeating
// after last - first units.
i32 ModelTrackTime(const ModelInstance* m, i32 first, i32 last, bool byPlay) {
    if (byPlay) return m->primary.time;
    return ClockWithin((i64)last - first);
}

void ModelAnimateTextures(ModelInstance* m, f32 w) {
    const ModelAnimation* a = m->animation;
    for (u32 i = 0; i < a->texAnimations.size(); ++i) {
        const MdlTexAnimation& ta = a->texAnimations[i];
        i32 t;
        // Animations with this bit run on the model clock and repeat after the later of the two
        // tracks' last keys. An empty track counts as 0.
        if (ta.flags & 0x8000000) {
            i32 end = std::max(ta.translation.times.empty() ? 0 : ta.translation.times.back(),
                               ta.scale.times.empty() ? 0 : ta.scale.times.back());
            t = ClockWithin(end);
        } else if (w != 0 && m->secondary.sequence) {
            // During a blend the time is mixed, not the sampled values: 1000 and 3000 at w = 0.25
            // sample the tracks once, at 1500.
            t = (i32)((1 - w) * (f32)m->primary.time + w * (f32)m->secondary.time);
        } else {
            t = m->primary.time;
        }
        GrTransPush(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_TEXTURE);
        // Zero stays in place when the track has no keys, leaving the base offset alone.
        f32 v[3] = {0, 0, 0};
        MdlEvalTrack(ta.translation, 3, t, v);
        const GrVec3 move = {ta.base[0] + v[0], ta.base[1] + v[1], ta.base[2] + v[2]};
        GrTransTranslate(GR_STACK_TEXTURE, &move);
        f32 sc[3];
        if (MdlEvalTrack(ta.scale, 3, t, sc)) GrTransScale(GR_STACK_TEXTURE, sc);
        const GrVec3 back = {-0.5f, -0.5f, 0};
        GrTransTranslate(GR_STACK_TEXTURE, &back);
        // The first move cancels the half-unit shift just made. The scale then brings an input
        // from -1 to 1 down to one unit in width, with the second coordinate mirrored.
        if (ta.flags & 0x20000000) {
            const GrVec3 half = {0.5f, 0.5f, 0};
            const f32 env[3] = {0.5f, -0.5f, 1};
            GrTransTranslate(GR_STACK_TEXTURE, &half);
            GrTransScale(GR_STACK_TEXTURE, env);
        }
        GrModelSetTexTransform(m->grModel, i);
        GrTransPop(GR_STACK_TEXTURE, 1);
    }
}

// The byte version of MdlEvalTrack, with the same handling of zero and one key. The difference is
// taken as signed so that falling values work: 200 to 100 at 0.25 gives 175. Fractions are cut
// off, not rounded.
bool MdlEvalBytes(const MdlTrack& track, u32 width, i32 t, u8* out) {
    u32 n = (u32)track.times.size();
    if (n == 0) return false;
    if (n == 1) {
        memcpy(out, track.bytes.data(), width);
        return true;
    }
    u32 s;
    f32 f;
    MdlKeySearch(track.times.data(), n, t, &s, &f);
    const u8* a = &track.bytes[(size_t)s * width];
    for (u32 i = 0; i < width; ++i) out[i] = (u8)((f32)a[i] + f * (f32)((i32)a[i + width] - (i32)a[i]));
    return true;
}

namespace {

// Key 0 means no track, and of equal keys the first is taken. A null animation is accepted because
// the caller's source look-up may give one.
const MdlTrack* FindColourTrack(const ModelAnimation* a, u32 key) {
    if (!a || !key) return nullptr;
    for (const MdlTrack& t : a->colourTracks)
        if (t.key == key) return &t;
    return nullptr;
}

}  // namespace

void ModelUpdatePartColors(ModelInstance* m) {
    // Colours are rewritten when marked dirty or when tracks may have changed them since the last
    // step.
    if (!(m->flags & (MDL_INST_COLOURS_DIRTY | MDL_INST_COLOUR_TRACKS)) || (m->flags & MDL_INST_NO_FADE) || !m->grModel)
        return;
    u32 base = ModelBaseColour(m);
    // The flag is cleared at once, but its old value is kept so that parts without a track also
    // get the base colour in this pass.
    bool dirty = (m->flags & MDL_INST_COLOURS_DIRTY) != 0;
    m->flags &= ~(u32)MDL_INST_COLOURS_DIRTY;
    const ModelGeometry* g = m->geometry;
    const ModelAnimation* src = m->primary.sequence ? m->animation->Source(m->primary.sequence->source) : m->animation;
    // Ordinary materials take 7 words each. Higher material numbers continue into the binary
    // materials, which take 9 words each.
    u32 materialCount = (u32)g->materials.size() / 7;
    // Finds a part's colour from its material's track. It returns false and leaves out alone when
    // no track applies, so the base colour preset by the caller stands.
    auto colourOf = [&](u32 material, bool dynamic, u32* out) {
        const u32* w = material < materialCount ? &g->materials[7u * material]
                                                : &g->binaryMaterials[9u * (material - materialCount)];
        if (material < materialCount && w[6] != 0) return false;
        if (dynamic && (w[1] & 0x1)) return false;
        const MdlTrack* t = FindColourTrack(src, w[4]);
        u8 c[4];
        if (!t || t->times.empty()) return false;  // a track without keys colours nothing
        // This bit ties the track to the primary play's time; otherwise it runs on the model
        // clock.
        i32 time = (w[1] & 0x4) ? m->primary.time
                                : ModelTrackTime(m, t->times.front(), t->times.back(), false);
        if (!MdlEvalBytes(*t, 4, time, c)) return false;
        // The track's alpha is scaled by the instance's opacity, where 255 means unchanged: 128 at
        // opacity 128 gives 64.
        u32 alpha = c[3] * m->opacity / 255;
        *out = alpha << 24 | (u32)c[0] << 16 | (u32)c[1] << 8 | c[2];
        return true;
    };
    // Part numbers run on through geosets, clouds, cloth and lightning in that order, so the
    // counter must advance even for parts that are not coloured.
    u32 part = 0;
    for (const MdlGeoset& gs : g->geosets) {
        u32 c = base;
        // colourOf has to come first in the condition, because it fills c; with the operands
        // swapped a dirty pass would skip the tracks.
        if (colourOf(gs.material, false, &c) || dirty) GrModelSetPartColor(m->grModel, part, &c);
        ++part;
    }
    for (u32 k = 0; k < m->clouds.size(); ++k, ++part) {
        u32 c = base;
        u32 material;
        // The material number sits 8 bytes into each 88-byte cloud record and is copied out, as
        // the byte block promises no alignment.
        memcpy(&material, g->cloudBlock.data() + 88ull * k + 8, 4);
        if (colourOf(material, true, &c) || dirty) GrModelSetPartColor(m->grModel, part, &c);
    }
    for (u32 k = 0; k < m->cloth.size(); ++k, ++part) {
        u32 c = base;
        if (colourOf(g->cloths[k].material, false, &c) || dirty) GrModelSetPartColor(m->grModel, part, &c);
    }
    for (u32 k = 0; k < m->lightning.size(); ++k, ++part) {
        u32 c = base;
        if (colourOf(m->lightningDefs[k].material, true, &c) || dirty) GrModelSetPartColor(m->grModel, part, &c);
    }
}

void ModelStepLights(ModelInstance* m, i32 t) {
    const ModelGeometry* g = m->geometry;
    for (const MdlAnimatedLight& al : g->animatedLights) {
        u32 number;
        memcpy(&number, al.head, 4);
        // Light numbers are stored from 1, hence the - 1 wherever they are used as an index.
        if (number < 1 || number > m->lights.size()) EdAssertFail("", "MdlAnim", ED_LINE(1951));
        const MdlLight& rec = g->lights[number - 1];
        u8 colour[3];
        memcpy(colour, rec.colour, 3);
        // The light's fixed values come first and the tracks then overwrite them, so a track
        // without keys keeps the fixed value.
        f32 intensity = rec.intensity, start = rec.rangeStart, end = rec.rangeEnd;
        MdlEvalBytes(al.colour, 3, t, colour);
        MdlEvalTrack(al.intensity, 1, t, &intensity);
        MdlEvalTrack(al.rangeStart, 1, t, &start);
        MdlEvalTrack(al.rangeEnd, 1, t, &end);
        GrLightSetDiffuse(m->lights[number - 1], colour, intensity);
        // A range end of 0 leaves the light's range as it was.
        if (end != 0) GrLightSetRange(m->lights[number - 1], start, end);
    }
}

// Works out which visibility tracks are on at the primary play's time and passes changes to the
// parts, lights, clouds, links and cloth they control. The state lives in shownTracks, one bit per
// track, which limits this to 32 tracks.
void ModelUpdateVisibility(ModelInstance* m) {
    const ModelAnimation* a = m->animation;
    const ModelAnimation* src = m->primary.sequence ? a->Source(m->primary.sequence->source) : a;
    if (!src) return;
    i32 t = m->primary.time;
    const ModelGeometry* g = m->geometry;
    for (u32 i = 0; i < src->visibilityTracks.size() && i < 32; ++i) {
        const MdlVisibilityTrack& track = src->visibilityTracks[i];
        bool show = false;
        // A track can be on only while its gate track is on. Bits change during this loop, so a
        // gate with a lower number already has this step's state, while a higher one still has the
        // last step's.
        if (m->shownTracks & (1u << (track.gate % 32))) {
            u32 n = (u32)track.times.size(), state;
            // Without keys the state equals the initial one, so the track stays off.
            if (n == 0) {
                state = track.initial;
            } else if (t >= track.times[n - 1]) {
                state = (n - 1) & 1;
            } else {
                // Each key toggles the state, so it is the parity of the last key reached. With
                // keys 100, 200, 300 and initial 0, t = 250 has reached key 1 and shows; t = 150
                // has reached key 0 and hides, as does any time before the first key.
                long last = (long)(std::upper_bound(track.times.begin(), track.times.end(), t) - track.times.begin()) - 1;
                state = last > 0 ? (u32)last & 1 : 0;
            }
            show = state != track.initial;
        }
        u32 bit = 1u << i;
        bool on = (m->shownTracks & bit) != 0;
        if (show == on) continue;
        // The bit is flipped before the target list is checked, so a track without targets can
        // still serve as a gate.
        m->shownTracks ^= bit;
        if (i >= g->visibilityLists.size()) continue;
        for (const MdlVisTarget& target : g->visibilityLists[i]) {
            switch (target.kind) {
            case 0:
            case 5:
                if (m->grModel && target.index < IGrModelFromHandle(m->grModel)->parts.count)
                    GrModelSetPartVisible(m->grModel, target.index, show);
                break;
            case 1:
                if (target.index < m->lights.size()) {
                    if (show)
                        GrLightEnable(m->lights[target.index]);
                    else
                        GrLightDisable(m->lights[target.index]);
                }
                break;
            case 2:
                if (target.index < m->clouds.size()) m->clouds[target.index].first = show;
                break;
            case 3:
                if (target.index < m->linkStates.size()) m->linkStates[target.index].shown = show;
                break;
            case 4:
                // Cloth targets count from the first cloth part, so the offset turns them into
                // part numbers.
                if (target.index < m->cloth.size())
                    GrModelSetPartVisible(m->grModel, ModelFirstClothPart(m) + target.index, show);
                break;
            default:
                break;
            }
        }
    }
}

// Stores a script value for the model's sounds and passes it to the event and ambient sounds
// already held; FireSounds gives it to event sounds started later. Setting an equal value again
// does nothing.
void ModelSetSoundCallback(HModel model, u32 key, u32 value) {
    ModelInstance* m = ModelFromHandle(model, "MdlAnim", 3572);
    auto it = std::lower_bound(m->soundCallbacks.begin(), m->soundCallbacks.end(), key,
                               [](const std::pair<u32, u32>& p, u32 k) { return p.first < k; });
    if (it != m->soundCallbacks.end() && it->first == key) {
        if (it->second == value) return;
        it->second = value;
    } else {
        // Inserting at the position found keeps the list sorted by key, which the binary search
        // above depends on.
        m->soundCallbacks.insert(it, {key, value});
    }
    for (ModelSound& s : m->eventSounds) SndSetScriptValue(s.sound, key, value);
    for (ModelSound& s : m->ambientSounds) SndSetScriptValue(s.sound, key, value);
}
