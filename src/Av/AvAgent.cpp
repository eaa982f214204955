// The base avatar record: follows its agent's position and facing, stays on the ground,
// fades out with distance and tells the user interface when its name tag shows.
#include "Av/AvAgent.h"

#include <math.h>

#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Const/Const.h"
#include "Engine/Agent/Ag.h"
#include "Fr/Fr.h"
#include "Gr/GrModel.h"
#include "Text/Text.h"

namespace {

// Keeps an avatar record in step with its agent. Update turns the facing and follows the position
// first, then orients and places the model if either changed, and finally refreshes the near flag
// and the ground mark. Most visible state sits in the flags word: AvAgentSetFlag compares the tag
// state before and after a change and posts the matching notice, while the turning and
// missing-ground bits are written directly. Ground heights go through a one-point cache in the
// record. Height runs along negative z throughout, so a smaller z is higher up.
const char kAvAgentSrc[] = "AvAgent";
const float kPi = 3.14159265f;
// One of these bits is enough to show the tag at any distance, unless AV_FLAG_HIDDEN is set.
const u32 kStrongTagFlags = 0x598;

void Post(u32 code, u32* words) { FrPostNotice(code, words, nullptr); }
// Records that carry a text's address hold every word pointer-wide.
void PostWide(u32 code, uintptr_t* words) { FrPostNotice(code, words, nullptr); }

// Shared by all avatars; it selects word 7 of the skill notice, 2 when on and 1 when off.
u32 g_showSkillNames;

// Places the model at the avatar's position with its forward and up vectors.
void PlaceModel(AvAgent* av) {
    if (!av->model) return;
    Vec3 f = av->forward, u = av->up;
    // The side vector is forward cross up. With forward (1,0,0) and up (0,0,-1) it is (0,1,0), so
    // the y row passed below is {1,0,0} and the z row is {0,0,-1}.
    Vec3 s = {f.y * u.z - f.z * u.y, f.z * u.x - f.x * u.z, f.x * u.y - f.y * u.x};
    float len = s.x * s.x + s.y * s.y + s.z * s.z;
    // Parallel or zero vectors give a length of 0, which has no inverse root; the side vector then
    // stays zero.
    if (len > 0) {
        MathFastInvSqrt(&len);
        s.x *= len, s.y *= len, s.z *= len;
    }
    const float pos[3] = {av->position.x, av->position.y, av->position.z};
    const float a[3] = {s.y, f.y, u.y};
    const float b[3] = {s.z, f.z, u.z};
    ModelSetPosition(av->model, pos, a, b);
}

// Forward and up from the facing and the ground normal.
void Orient(AvAgent* av) {
    Vec3 f = {av->facing.x, av->facing.y, 0};
    Vec3 u = {0, 0, -1};
    u32 fileFlags = av->model ? ModelGetFileFlags(av->model) : 0;
    // There are two ways to tilt: the ground-aligned flag takes the whole ground normal, while the
    // model's file flag 0x8 alone only pitches along the facing and never rolls sideways.
    if ((fileFlags & 0x8) || (av->flags & AV_FLAG_GROUND_ALIGNED)) {
        if (av->flags & AV_FLAG_GROUND_ALIGNED) {
            u = av->groundNormal;
        } else {
            const Vec3& n = av->groundNormal;
            float ff = f.x * f.x + f.y * f.y;
            // Projects the normal onto the facing. For facing (1,0) and a normal with x 0.6 and y
            // 0.3, k is 0.6, up becomes (0.6, 0) and its z is -sqrt(1 - 0.36) = -0.8.
            float k = ff > 0 ? (n.x * f.x + n.y * f.y) / ff : 0;
            u = {k * f.x, k * f.y, 0};
            float r = 1 - (u.x * u.x + u.y * u.y);
            // Rounding can push r slightly below zero, and the square root must not see that.
            u.z = -sqrtf(r > 0 ? r : 0);
        }
        // Builds a forward vector at right angles to up that keeps the heading: facing (1,0) with
        // up (0.6, 0, -0.8) gives (0.8, 0, 0.6).
        Vec3 nf = {-f.x * u.z, -f.y * u.z, f.x * u.x + f.y * u.y};
        float len = nf.x * nf.x + nf.y * nf.y + nf.z * nf.z;
        if (len > 0) {
            MathFastInvSqrt(&len);
            nf.x *= len, nf.y *= len, nf.z *= len;
        }
        f = nf;
    }
    av->forward = f;
    av->up = u;
}

// Turns the facing towards the agent's direction; 1 when something changed.
u32 Turn(AvAgent* av, float seconds) {
    Vec2 d;
    AgGetDirection(&d, av->agent);
    // An agent without a direction is taken to face along +x, as in the constructor; atan2f needs
    // a real direction.
    if (d.x == 0 && d.y == 0) d = {1, 0};
    if (d.x == av->facing.x && d.y == av->facing.y) {
        av->flags &= ~(AV_FLAG_TURN_POS | AV_FLAG_TURN_NEG);
        return 0;
    }
    float target = atan2f(d.y, d.x);
    // Wrapping picks the shorter way round: from 3.0 to -3.0 the raw difference is -6.0, which
    // becomes about +0.283.
    float delta = AvWrapAngle(target - av->facingAngle);
    // Within one degree the facing snaps. It stores d itself, not a recomputed sine and cosine, so
    // the exact comparison above succeeds on the next call and clears the turn flags.
    if (fabsf(delta) < 0.017453292f) {
        av->facing = d;
        av->facingAngle = target;
    } else {
        // The speed is proportional to the remaining angle, with a floor of 5 radians per second
        // so that the end of a turn does not drag. A delta of 1.0 turns at about 6.37; a delta of
        // 0.5 would give 3.18 and is raised to 5, finishing in 0.1 seconds.
        float speed = fabsf(delta) * 6.3661976f;
        if (speed < 5) speed = 5;
        float step = seconds * speed;
        if (step >= fabsf(delta)) {
            av->facing = d;
            av->facingAngle = target;
        } else {
            av->facingAngle = AvWrapAngle(av->facingAngle + (delta > 0 ? step : -step));
            av->facing = {cosf(av->facingAngle), sinf(av->facingAngle)};
        }
    }
    if (delta > 0)
        av->flags |= AV_FLAG_TURN_POS;
    else
        av->flags |= AV_FLAG_TURN_NEG;
    return 1;
}

// Follows the agent's position; 1 when something changed.
u32 Follow(AvAgent* av) {
    MapPoint p;
    AgGetPosition(&p, av->agent);
    if (p.x == av->position.x && p.y == av->position.y) {
        // On plane 0 a resting avatar needs no more work. On another plane the height is looked up
        // on each call even when x and y stand still.
        if (av->velocity.x == 0 && av->velocity.y == 0 && av->velocity.z == 0 && p.plane == 0) return 0;
        av->velocity = {0, 0, 0};
    } else {
        Vec2 v;
        AgGetVelocity(&v, av->agent);
        // Averaging with the previous value smooths changes: from rest, an agent speed of 10 reads
        // as 5, then 7.5.
        av->velocity.x = (v.x + av->velocity.x) / 2;
        av->velocity.y = (v.y + av->velocity.y) / 2;
    }
    av->plane = p.plane;
    av->position.x = p.x;
    av->position.y = p.y;
    // The trapezoid is left to AvAgentGetGroundHeight, which fills in the cached one when the
    // point matches the last successful query.
    p.trapezoid = nullptr;
    av->position.z = AvAgentGetGroundHeight(av, &p, nullptr);
    return 1;
}

// hidden 0, shown by a strong flag 1, shown by proximity 2.
u32 TagState(u32 flags) {
    // The order matters: hidden beats the strong flags, and the strong flags beat proximity, which
    // also needs the near flag that Update maintains.
    if (flags & AV_FLAG_HIDDEN) return 0;
    if (flags & kStrongTagFlags) return 1;
    if (!(flags & AV_FLAG_FOREIGN_ITEM) && (flags & AV_FLAG_PROXIMITY) && (flags & AV_FLAG_NEAR)) return 2;
    return 0;
}

u32 TagStyle(u32 flags) {
    // Highlight wins over target, so an avatar with both gets -4, passed as 0xFFFFFFFC.
    if (flags & AV_FLAG_HIGHLIGHT) return (u32)-4;
    if (flags & AV_FLAG_TARGET) return (u32)-5;
    return (u32)-6;
}

// The ground mark for the targeted or untargeted state, created only while avatars are shown.
void AddMark(AvAgent* av, u32 targeted) {
    // AvHidingEnabled reads as true while avatars are shown, as the constructor's use of it also
    // implies. An existing mark is kept, so a change of style needs RemoveMark first.
    if (av->groundMark || !AvHidingEnabled()) return;
    u32 style[2] = {0, 2};
    av->GetMarkStyle(targeted, style);
    av->groundMark = AvSelectCreateMark(style[1], av->bounds[1][0]);
    if (!av->groundMark) return;
    const MapOverlayPosition at = {av->position.x, av->position.y, av->plane, 0};
    MapOverlaySetPosition(av->groundMark, &at, &av->facing);
    MapOverlaySetColor(av->groundMark, style[0]);
}

void RemoveMark(AvAgent* av) {
    HandleCloseSafe(av->groundMark);
    // Clearing the handle is what lets AddMark create a mark again.
    av->groundMark = 0;
}

// A signed 32-bit value in a pointer-wide word, read the same as a 32-bit or a full word.
uintptr_t SignedWord(u32 value) { return (uintptr_t)(intptr_t)(i32)value; }

// The notice operations stay quiet while hidden, far away or nearly transparent.
u32 MayPost(AvAgent* av) {
    if (!AvHidingEnabled()) return 0;
    if (AvDistanceToEye(&av->position) > 5000) return 0;
    // This tests the wanted opacity, not the current one, so a distance fade does not silence
    // notices before the 5000 limit does.
    return av->desiredOpacity >= 2;
}

}  // namespace

// Corrects by one full turn at most, so the input must lie within three half turns of zero. The
// difference of two already wrapped angles meets this.
float AvWrapAngle(float angle) {
    if (angle > kPi)
        angle -= 2 * kPi;
    else if (angle < -kPi)
        angle += 2 * kPi;
    return angle;
}

AvAgent::AvAgent(u32 agentId, u32 kindWord) : agent(agentId), kind(kindWord) {
    // No real coordinate equals infinity, so the first height lookup is sure to query the map
    // instead of using the empty cache.
    queryPoint = {INFINITY, INFINITY, 0xFFFFFFFF, nullptr};
    if (agent) {
        MapPoint p;
        AgGetPosition(&p, agent);
        // The height stays 0 until Follow or AvAgentSetModel takes it from the ground.
        position = {p.x, p.y, 0};
        plane = p.plane;
        Vec2 v;
        AgGetVelocity(&v, agent);
        velocity = {v.x, v.y, 0};
        Vec2 d;
        AgGetDirection(&d, agent);
        if (d.x == 0 && d.y == 0) d = {1, 0};
        facing = d;
        facingAngle = atan2f(d.y, d.x);
        forward = {facing.x, facing.y, 0};
    }
    // Written straight into flags, so construction posts no tag notice.
    if (!AvHidingEnabled()) flags |= AV_FLAG_HIDDEN;
}

AvAgent::~AvAgent() {
    // An avatar must not be destroyed while AvTargetIsVisited still reports it.
    if (AvTargetIsVisited(this)) EdAssertFail("", kAvAgentSrc, ED_LINE(1));
    if (model) HandleClose(model);
    model = 0;
    RemoveMark(this);
    // A tag that is still showing is withdrawn here, since no later flag change can do it for this
    // agent.
    if (AvAgentIsTagShown(flags)) {
        u32 w[1] = {agent};
        Post(0x1000001A, w);
    }
}

// AddMark reads the first word as the mark's colour and the second as its type; the base record
// ignores whether it is targeted.
void AvAgent::GetMarkStyle(u32, u32 out[2]) {
    out[0] = 0;
    out[1] = 2;
}

void AvAgent::GetTagInfo(AvTagInfo* title, AvTagInfo* subtitle) {
    *title = {};
    if (subtitle) *subtitle = {};
}

u32 AvAgent::Matches(u32 filter, float* priority) {
    *priority = 0;
    // Both words are bit masks, and one shared bit is a match. The result is the shared bits, not
    // 1.
    return filter & kind;
}

void AvAgent::Update(float seconds) {
    u32 changed = Turn(this, seconds);
    // Follow must run even when Turn has already reported a change, which is why this is not a
    // short-circuiting test.
    changed |= Follow(this);
    if (changed && model) {
        Orient(this);
        PlaceModel(this);
    }
    Vec3 focus;
    AvManagerGetFocus(&focus);
    float dx = position.x - focus.x, dy = position.y - focus.y, dz = position.z - focus.z;
    // The limit is 1500 units, compared as a square (2250000) to avoid a root. Going through
    // AvAgentSetFlag lets crossing it show or hide a proximity tag.
    AvAgentSetFlag(this, AV_FLAG_NEAR, dx * dx + dy * dy + dz * dz < 2250000.0f);
    if (groundMark) {
        const MapOverlayPosition at = {position.x, position.y, plane, 0};
        MapOverlaySetPosition(groundMark, &at, &facing);
    }
}

// Solves the hit in the ground plane against a circle, then checks heights at the two crossings.
// *distance is both the limit on entry and the nearer crossing on a hit, in multiples of dir, so
// successive calls can narrow to the closest avatar.
u32 AvRayHitCylinder(const Vec3* base, float radius, float height, const Vec3* origin, const Vec3* dir,
                     float* distance) {
    const Vec3 circle = {base->x, base->y, radius};
    float t1, t2;
    if (!MathSegmentCircleHit2(circle, Vec2{origin->x, origin->y}, Vec2{dir->x, dir->y}, &t1, &t2)) return 0;
    if (t1 > *distance && t2 > *distance) return 0;
    float z1 = origin->z + t1 * dir->z, z2 = origin->z + t2 * dir->z;
    float top = base->z - height;
    // The ray misses only if both crossings lie above the top or both lie below the base. With
    // base z 0 and height 100 the top is -100: crossings at -150 and -120 miss, while -150 and -50
    // hit through the cap.
    if (z1 <= top && z2 <= top) return 0;
    if (z1 >= base->z && z2 >= base->z) return 0;
    *distance = t1 < t2 ? t1 : t2;
    return 1;
}

u32 AvAgent::RayHit(const Vec3* origin, const Vec3* dir, float* distance) {
    // A fully faded avatar cannot be picked.
    if (!opacity) return 0;
    return AvRayHitCylinder(&position, bounds[1][0], bounds[1][1], origin, dir, distance);
}

u32 AvAgentRayNear(const AvAgent* av, const Vec3* origin, const Vec3* dir, float length, float slack) {
    if (!av->opacity) return 0;
    float dxy2 = dir->x * dir->x + dir->y * dir->y;
    // A vertical ray has no horizontal part, and the divisions by dxy2 below would fail.
    if (dxy2 == 0) {
        EdAssertFail("", kAvAgentSrc, ED_LINE(2));
        return 0;
    }
    // The ray parameter at which the ray passes closest to the avatar, seen from above.
    float t = ((av->position.x - origin->x) * dir->x + (av->position.y - origin->y) * dir->y) / dxy2;
    if (t > length) return 0;
    // The tolerance widens along the ray: a slack of 0.02 at t = 1000 adds 20 units to the radius,
    // above the top and below the base.
    float s = t * slack;
    float off = fabsf(dir->x * (origin->y - av->position.y) - dir->y * (origin->x - av->position.x)) / dxy2;
    if (off > av->bounds[1][0] + s) return 0;
    float z = origin->z + t * dir->z;
    return z >= av->position.z - av->bounds[1][1] - s && z <= av->position.z + s;
}

float AvAgentGetGroundHeight(AvAgent* av, const MapPoint* point, Vec3* normal) {
    // The map is queried for a new point, or again for the same one on a non-zero plane while its
    // ground is flagged missing. Otherwise the cached height and normal are returned.
    if (point->x != av->queryPoint.x || point->y != av->queryPoint.y || point->plane != av->queryPoint.plane ||
        (point->plane != 0 && (av->flags & AV_FLAG_GROUND_MISSING))) {
        MapPoint q = *point;
        if (q.x == av->queryPoint.x && q.y == av->queryPoint.y && q.plane == av->queryPoint.plane)
            q.trapezoid = av->queryPoint.trapezoid;
        float altitude;
        Vec3 n;
        if (MapQueryAltitude(&q, &altitude, av->bounds[1][0] * 0.25f, &n)) {
            av->queryPoint = q;
            av->groundNormal = n;
            // Stands one unit above the ground: an altitude of -200 gives -201.
            av->groundHeight = altitude - 1.0f;
            av->flags &= ~AV_FLAG_GROUND_MISSING;
        } else {
            // After a failed query the old point, normal and height stay, so callers get the last
            // good ground instead of an undefined value.
            av->flags |= AV_FLAG_GROUND_MISSING;
        }
    }
    if (normal) *normal = av->groundNormal;
    return av->groundHeight;
}

void AvAgentGetVelocity(AvAgent* av, Vec3* out) {
    MapPoint p = {av->position.x, av->position.y, av->plane, nullptr};
    // This writes to the record as well as to out. A non-zero z keeps Follow's standing-still test
    // from returning early the next time, and Follow then clears it. With position z -105 and
    // ground -100 the result is -50.
    av->velocity.z = (av->position.z - AvAgentGetGroundHeight(av, &p, nullptr)) * 10;
    *out = av->velocity;
}

void AvAgentSetModel(AvAgent* av, HModel model) {
    HModel old = av->model;
    // The record owns a duplicate and the caller keeps its own handle. Duplicating before the old
    // handle is closed allows the same model to be set again.
    av->model = model ? HandleDuplicate(model) : 0;
    if (old) HandleClose(old);
    if (!av->model) return;
    for (u32 i = 0; i < 3; i++) {
        float a = 0, b = 0, c = 0;
        ModelGetExtent(av->model, i, &a, &b, &c);
        av->bounds[i][0] = a * av->scale;
        av->bounds[i][1] = b * av->scale;
    }
    // Comes after the bounds because a fresh ground query uses a quarter of bounds[1][0].
    MapPoint p = {av->position.x, av->position.y, av->plane, nullptr};
    av->position.z = AvAgentGetGroundHeight(av, &p, nullptr);
    PlaceModel(av);
    if (av->opacity != 255) ModelSetOpacity(av->model, av->opacity);
}

void AvAgentReleaseModel(AvAgent* av) {
    if (!av->model) {
        EdAssertFail("", kAvAgentSrc, ED_LINE(3));
        return;
    }
    // The handle passes to the manager, so the field is cleared to keep the destructor from
    // closing it too.
    AvManagerDeferRelease(av->model);
    av->model = 0;
}

u32 AvAgentIsTagShown(u32 flags) { return TagState(flags) != 0; }

void AvAgentTagUpdate(AvAgent* av, u32 oldFlags, u32 force) {
    u32 was = TagState(oldFlags), now = TagState(av->flags);
    // Hiding needs only the agent, so it is settled before any tag text is gathered.
    if (was && !now) {
        u32 w[1] = {av->agent};
        Post(0x1000001A, w);
        return;
    }
    u32 style = TagStyle(av->flags);
    // An unchanged tag is not posted again unless forced, for instance when its text differs but
    // the flags do not.
    if (!force && style == TagStyle(oldFlags) && was == now) return;
    AvTagInfo title, sub = {};
    u32 highlighted = (av->flags & AV_FLAG_HIGHLIGHT) != 0;
    av->GetTagInfo(&title, highlighted ? &sub : nullptr);
    if (!highlighted) sub = {};
    if (!title.text) return;
    u32 targeted = (av->flags & AV_FLAG_TARGET) != 0;
    // title.show only matters for an untargeted proximity tag; a strong flag or being the target
    // shows the tag regardless.
    u32 show = title.show != 0 || now != 2 || targeted;
    u32 colour = now == 2 && !targeted ? title.proximityColour : title.colour;
    // The record carries the coded texts' addresses, so its words are pointer-wide.
    uintptr_t w[11] = {av->agent, show,        show, title.text, style, colour, title.word4, highlighted ? 0x100u : 0u,
                       sub.text,  sub.colour,  sub.word4};
    // 0x10000019 introduces a tag that was not showing, and 0x1000001B updates one.
    PostWide(!was && now ? 0x10000019 : 0x1000001B, w);
}

void AvAgentSetFlag(AvAgent* av, u32 mask, u32 on) {
    u32 old = av->flags;
    if (on)
        av->flags |= mask;
    else
        av->flags &= ~mask;
    // The old flags are passed along because the tag update works from the difference between the
    // two states.
    if (old != av->flags) AvAgentTagUpdate(av, old, 0);
}

void AvAgentSetHighlight(AvAgent* av, u32 on) {
    // Returning on an unchanged state keeps effect 5 added and removed in pairs.
    if (((av->flags & AV_FLAG_HIGHLIGHT) != 0) == (on != 0)) return;
    bool own = av->agent == AvManagerGetPlayerAgent();
    if (av->model && !own) {
        if (on)
            ModelAddEffect(av->model, 5);
        else
            ModelRemoveEffect(av->model, 5);
    }
    // A targeted avatar keeps its target mark; AvAgentSetTargetMark restores the highlight mark
    // once the target is dropped.
    if (!(av->flags & AV_FLAG_TARGET)) {
        if (on)
            AddMark(av, 0);
        else
            RemoveMark(av);
    }
    AvAgentSetFlag(av, AV_FLAG_HIGHLIGHT, on);
}

void AvAgentSetTargetMark(AvAgent* av, u32 on) {
    if (((av->flags & AV_FLAG_TARGET) != 0) == (on != 0)) return;
    // Removed in both directions, since AddMark would otherwise keep the mark of the other state.
    RemoveMark(av);
    if (on) {
        AddMark(av, 1);
        AvAgentSetFlag(av, AV_FLAG_TARGET, 1);
    } else {
        AvAgentSetFlag(av, AV_FLAG_TARGET, 0);
        if (av->flags & AV_FLAG_HIGHLIGHT) AddMark(av, 0);
    }
}

void AvAgentSetSecondaryMark(AvAgent* av, u32 on) { AvAgentSetFlag(av, AV_FLAG_SECONDARY, on); }

void AvAgentSetGroundAligned(AvAgent* av, u32 on) {
    if (((av->flags & AV_FLAG_GROUND_ALIGNED) != 0) == (on != 0)) return;
    AvAgentSetFlag(av, AV_FLAG_GROUND_ALIGNED, on);
    MapPoint p = {av->position.x, av->position.y, av->plane, nullptr};
    av->position.z = AvAgentGetGroundHeight(av, &p, nullptr);
    // Done at once because Update skips placement for an avatar that neither turns nor moves.
    // Orient goes first, as PlaceModel reads the vectors it sets.
    Orient(av);
    PlaceModel(av);
}

void AvAgentSetKeepOpacity(AvAgent* av, u32 on) { AvAgentSetFlag(av, AV_FLAG_KEEP_OPACITY, on); }

void AvAgentSetDesiredOpacity(AvAgent* av, u8 opacity) { av->desiredOpacity = opacity; }

void AvAgentUpdateFade(AvAgent* av) {
    float d = AvDistanceToEye(&av->position);
    u32 value;
    if (d > 5000) {
        value = 0;
    } else {
        u32 target = av->desiredOpacity;
        // A cinematic shows avatars fully opaque unless they ask to keep their own opacity; the
        // distance fade still applies afterwards.
        if (AvManagerTestFlags(AV_MGR_CINEMATIC) && !(av->flags & AV_FLAG_KEEP_OPACITY)) target = 255;
        if (d > 4750) {
            // Fades to nothing over the last 250 units, 0.004 being 1/250. A target of 200 at
            // distance 4875 loses 125 * 200 * 0.004 = 100 and leaves 100.
            float lowered = (float)target - roundf((d - 4750) * (float)target * 0.004f);
            target = lowered > 0 ? (u32)lowered : 0;
        }
        value = target;
    }
    if (value != av->opacity) {
        av->opacity = (u8)value;
        if (av->model) ModelSetOpacity(av->model, value);
    }
}

void AvAgentPostText(AvAgent* av, u32 kind, const void* text, const u32* colour, u32 size, u32 flags) {
    if (!text) {
        EdAssertFail("", kAvAgentSrc, ED_LINE(4));
        return;
    }
    // Checked after the assertion, so a missing text is reported even when no notice would go out.
    if (!MayPost(av)) return;
    uintptr_t w[6] = {av->agent, kind, (uintptr_t)text, colour ? *colour : 0, size, flags};
    PostWide(0x1000000D, w);
}

void AvAgentPostNumber(AvAgent* av, u32 kind, u32 source, u32 value) {
    if (!MayPost(av)) return;
    // The floating number's record, the skill notice's too (whose third word is a text's
    // address): word 1 the kind, word 8 the source agent, word 9 the signed value.
    uintptr_t w[10] = {av->agent, kind, 0, 0, 0, 0, 0, 0, source, SignedWord(value)};
    // The value is sign-extended: 0xFFFFFFFB arrives as -5 whether the receiver reads 32 bits or
    // the full word.
    PostWide(0x1000000F, w);
}

// The parameters are not in record order: fourth becomes word 1, and first, second and third
// become words 2 to 4.
void AvAgentPostEvent(AvAgent* av, const void* first, u32 second, u32 third, u32 fourth) {
    if (!MayPost(av)) return;
    // The model text's record: word 2 is a text's address, so every word is pointer-wide.
    uintptr_t w[10] = {av->agent, fourth, (uintptr_t)first, second, third, 0, 0, 0, 0, 0};
    PostWide(0x10000011, w);
}

void AvSetShowSkillNames(u32 on) { g_showSkillNames = on ? 1 : 0; }

void AvAgentPostSkillNotice(AvAgent* av, u32 skill, u32 second, u32 third, u32 fourth) {
    if (!MayPost(av)) return;
    // The skill comes from a server message: an unknown one is shown without a name.
    const ConstSkillRec* rec = skill < CONST_SKILL_COUNT ? ConstSkillGet(skill) : nullptr;
    // An unknown skill sends a null name, but its number still goes out in word 6.
    const CodedString* name = rec ? TextFromId(rec->nameId) : nullptr;
    uintptr_t w[10] = {av->agent, fourth, (uintptr_t)name, 0, 7, 0, skill, g_showSkillNames ? 2u : 1u, third,
                       SignedWord(second)};
    PostWide(0x1000000F, w);
}

void AvAgentSetScale(AvAgent* av, float scale, u32 apply) {
    // Zero is read as full size, which also keeps the stored scale fit to divide by on the next
    // call.
    if (scale == 0) scale = 1.0f;
    // Bounds already include the old scale, so only the ratio is applied: going from 2 to 3
    // multiplies by 1.5, and a radius of 10 becomes 15.
    float k = scale / av->scale;
    for (auto& b : av->bounds) {
        b[0] *= k;
        b[1] *= k;
    }
    av->scale = scale;
    if (apply && av->model) ModelSetScale(av->model, scale);
}

void AvAgentGetAttachPoint(AvAgent* av, u32 key, Vec3* out) {
    // When no link position can be had, the point falls back to the middle of the body: position z
    // -100 with height 80 gives -140.
    if ((av->flags & AV_FLAG_DRAWN) && av->model && AvUtilGetLinkPosition(av->model, key, out)) return;
    *out = {av->position.x, av->position.y, av->position.z - av->bounds[1][1] * 0.5f};
}

u32 AvAgentRayHitModels(AvAgent* av, HModel model, const Vec3* origin, const Vec3* dir, float* distance) {
    // The model is passed in separately, so one other than av->model can be tested under the
    // avatar's visibility.
    if (!av->opacity || !(av->flags & AV_FLAG_DRAWN) || !model) return 0;
    HGrModel gr = ModelGetGrModel(model);
    return gr && GrModelIntersectRay(gr, origin, dir, 0.01f, distance, 0) ? 1 : 0;
}
