// The cinematic camera: an orbit (distance, yaw, pitch) around a look-at point with its own
// field of view, each moved along its key track and interpolated between the last due key and
// the next one.
#include <math.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "CiCli/CiCli.h"
#include "CiCli/CiCliScript.h"
#include "Engine/Map/Map.h"

namespace {

const float kPi = 3.14159265358979f;
// 75 degrees in radians, used whenever a field of view falls outside its accepted range.
const float kDefaultFov = 1.3089969f;
CiCliCameraSource g_source;

// Progress between two keys, held to 0..1 and then eased. Equal times give 1, which avoids a
// division by zero and lands on the later key. Halfway, 0.5 becomes 0.125 with the cube (slow
// start) and about 0.79 with the root (fast start).
float Fraction(float t, float t0, float t1, u32 flags) {
    float f = t1 == t0 ? 1.0f : (t - t0) / (t1 - t0);
    f = f < 0 ? 0 : f > 1 ? 1 : f;
    if (flags & CICLI_KEY_CUBE)
        f = f * f * f;
    else if (flags & CICLI_KEY_ROOT)
        f = powf(f, 0.333f);
    return f;
}

float Lerp(float a, float b, float f) { return a + f * (b - a); }

bool Finite3(const float v[3]) { return isfinite(v[0]) && isfinite(v[1]) && isfinite(v[2]); }

// Command 24 stands for the captured start camera. It is rewritten to 23 with the values filled
// in, so resolving the key again changes nothing.
void ResolveCamera(CiCliScript* s, CiCameraKey* k) {
    if (k->command == 24) {
        k->command = 23;
        k->cam = s->startCamera;
    }
}

}  // namespace

void CiCliSetCameraSource(CiCliCameraSource source) { g_source = source; }

// Zero means a cut. Otherwise the key blends: bits 1-2 choose the yaw direction (0 leaves it to
// CiCliCameraAdvance) and bits 3-4 the easing. For example 0x0B has turn 1 and easing bits 0x08,
// giving blend, turn down and cube.
u32 CiCliCameraKeyFlags(u32 d) {
    if (!d) return 0;
    u32 f = CICLI_KEY_BLEND;
    u32 turn = (d >> 1) & 3;
    if (turn == 1) f |= CICLI_KEY_TURN_DOWN;
    if (turn >= 2) f |= CICLI_KEY_TURN_UP;
    if ((d & 0x18) == 0x08) f |= CICLI_KEY_CUBE;
    if ((d & 0x18) >= 0x10) f |= CICLI_KEY_ROOT;
    return f;
}

// Bits 3-4 pick the result here too, but there is no turn direction. The other bits matter only by
// making b non-zero: 1 gives 0x20, 0x10 gives 0x28.
u32 CiCliKeyFlags(u32 b) {
    if (!b) return 0;
    if ((b & 0x18) == 0) return 0x20;
    return (b & 0x18) == 0x08 ? 0x21 : 0x28;
}

void CiCliCameraCapture(CiCliScript*, CiCamera* start, float* fov, float lookAt[3]) {
    // Infinity marks a value nobody filled in. Listeners of the notice answer first, and the
    // installed source is asked only if the camera is still unset.
    float cam[3] = {INFINITY, INFINITY, INFINITY}, at[3] = {INFINITY, INFINITY, INFINITY}, f = INFINITY;
    struct {
        float* camera;
        float* lookAt;
        float* fov;
    } n{cam, at, &f};
    CiCliPost(CICLI_NOTICE_CAMERA_CAPTURE, &n);
    if (!isfinite(cam[0]) && g_source) g_source(cam, at, &f);
    if (isfinite(f)) *fov = f;
    float off[3] = {cam[0] - at[0], cam[1] - at[1], cam[2] - at[2]};
    // Unanswered values make this infinity minus infinity, so d is NaN. Testing !(d > 0) rejects
    // that as well as zero.
    float d = sqrtf(off[0] * off[0] + off[1] * off[1] + off[2] * off[2]);
    // A game camera that did not answer, or one sitting on its own look-at point, gives no
    // orbit: the cinematic then starts from a unit orbit around what is known of the point.
    if (!Finite3(cam) || !Finite3(at) || !(d > 0)) {
        LogPrintf(2, "Cinematic Camera: the game camera could not be captured");
        for (int i = 0; i < 3; i++) lookAt[i] = isfinite(at[i]) ? at[i] : 0.0f;
        *start = CiCamera{1.0f, 0, 0, 0};
        return;
    }
    memcpy(lookAt, at, sizeof at);
    float yaw = atan2f(off[1] / d, off[0] / d);
    // Negated because CiCliCameraUpdate subtracts the sine term from z. An offset of (3, 0, -4)
    // gives d = 5, yaw 0 and sine 0.8. The clamp on the next line keeps a rounding excess from
    // turning asinf into NaN.
    float sine = -off[2] / d;
    float pitch = asinf(sine < -1 ? -1 : sine > 1 ? 1 : sine);
    *start = CiCamera{d, CiCliWrapAngle(yaw), CiCliWrapAngle(pitch), 0};
}

void CiCliCameraAdvance(CiCliScript* s) {
    auto& k = s->cameraKeys;
    if (k.empty()) return;
    // Keys must be in time order. Passed keys are erased for good, which leaves the last due key
    // at k[0], and one key is always kept. With times 0, 2, 5 and the clock at 3, keys 2 and 5
    // remain.
    while (k.size() > 1 && k[1].time <= s->clock) {
        k.erase(k.begin());
        s->camera = k[0].cam;
    }
    CiCameraKey& cur = k[0];
    if (!(cur.flags & CICLI_KEY_RESOLVED)) {
        ResolveCamera(s, &cur);
        // Assigned, not or-ed: blend, turn and easing flags describe the way into a key, and this
        // one has been reached.
        cur.flags = CICLI_KEY_RESOLVED;
    }
    if (k.size() > 1 && (k[1].flags & CICLI_KEY_BLEND)) {
        CiCameraKey& next = k[1];
        // Runs once per pair, since the yaw adjustment below must not be repeated on an adjusted
        // key.
        if (!(cur.flags & next.flags & CICLI_KEY_RESOLVED)) {
            ResolveCamera(s, &cur);
            ResolveCamera(s, &next);
            // The current key may still carry a full turn added while it was the next one, so both
            // yaws return to one range before they are compared.
            cur.cam.yaw = CiCliWrapAngle(cur.cam.yaw);
            next.cam.yaw = CiCliWrapAngle(next.cam.yaw);
            // With no direction given, the shorter way round is taken. A difference of -4 turns
            // up, covering 2.283 radians instead of 4.
            if (!(next.flags & (CICLI_KEY_TURN_DOWN | CICLI_KEY_TURN_UP))) {
                float diff = next.cam.yaw - cur.cam.yaw;
                bool up = diff == 0 || (diff > 0 ? diff <= kPi : -diff > kPi);
                next.flags |= up ? CICLI_KEY_TURN_UP : CICLI_KEY_TURN_DOWN;
            }
            // Moves the target by a full turn where needed, so a plain interpolation runs in the
            // chosen direction. From yaw 1 to 3 turning down, the target becomes -3.283.
            if ((next.flags & CICLI_KEY_TURN_UP) && next.cam.yaw < cur.cam.yaw) next.cam.yaw += 2 * kPi;
            if ((next.flags & CICLI_KEY_TURN_DOWN) && next.cam.yaw > cur.cam.yaw) next.cam.yaw -= 2 * kPi;
            cur.flags |= CICLI_KEY_RESOLVED;
            next.flags |= CICLI_KEY_RESOLVED;
        }
        float f = Fraction(s->clock, cur.time, next.time, next.flags);
        s->camera.distance = Lerp(cur.cam.distance, next.cam.distance, f);
        s->camera.yaw = Lerp(cur.cam.yaw, next.cam.yaw, f);
        s->camera.pitch = Lerp(cur.cam.pitch, next.cam.pitch, f);
        // Not interpolated: the next key's value holds from the start of the blend.
        s->camera.extra = next.cam.extra;
    } else {
        s->camera = cur.cam;
    }
}

void CiCliFovAdvance(CiCliScript* s) {
    auto& k = s->fovKeys;
    if (k.empty()) return;
    while (k.size() > 1 && k[1].time <= s->clock) {
        k.erase(k.begin());
        s->fov = k[0].value;
    }
    // Only the two keys used below are resolved; command 26 takes the captured start value.
    for (size_t i = 0; i < k.size() && i < 2; i++)
        if (!(k[i].flags & CICLI_KEY_RESOLVED)) {
            if (k[i].command == 26) k[i].value = s->startFov;
            k[i].flags |= CICLI_KEY_RESOLVED;
        }
    if (k.size() > 1 && (k[1].flags & CICLI_KEY_BLEND))
        s->fov = Lerp(k[0].value, k[1].value, Fraction(s->clock, k[0].time, k[1].time, k[1].flags));
    else
        s->fov = k[0].value;
    // Accepts 30 to 180 degrees. The negated form also sends NaN to the default.
    if (!(s->fov >= 0.5235988f && s->fov <= kPi)) s->fov = kDefaultFov;
}

// Turns a key's token into a point. On failure the key stays unresolved and points at the present
// look-at, so the view holds still and CiCliLookAtAdvance tries again on its next call.
void CiCliResolveToken(CiCliScript* s, CiLookKey* key) {
    memcpy(key->point, s->look, sizeof key->point);
    const CiCliCharServices* av = CiCliGetCharServices();
    auto height = [av](u32 agent) { return av->getHeight ? av->getHeight(agent) : 0.0f; };
    switch (key->command) {
    case 29:
    case 33: {
        auto it = s->characters.find(key->a);
        if (it == s->characters.end()) {
            LogPrintf(2, "Character token %d unavailable for resolution", (int)key->a);
            return;
        }
        u32 agent = it->second.agent;
        float p[3];
        if (!CiCliIsAgentValid(agent) || !av->getPosition || !av->getPosition(agent, p)) return;
        // Aims three quarters of the height from the agent's position along negative z: a height
        // of 80 shifts z by -60.
        p[2] -= 0.75f * height(agent);
        memcpy(key->point, p, sizeof p);
        key->flags |= CICLI_KEY_RESOLVED;
        return;
    }
    case 30:
    case 31: {
        auto it = s->positions.find(key->a);
        if (it == s->positions.end()) {
            LogPrintf(2, "Position token %d unavailable for resolution", (int)key->a);
            return;
        }
        key->point[0] = it->second.x, key->point[1] = it->second.y, key->point[2] = it->second.z;
        if (key->command == 30) {
            key->flags |= CICLI_KEY_RESOLVED;
            return;
        }
        // Command 31 shifts the position by the full height of a second character. Until that
        // character is available, the point is the bare position and the key stays unresolved.
        auto ch = s->characters.find(key->c);
        if (ch == s->characters.end()) {
            LogPrintf(2, "Relative token %d unavailable for resolution", (int)key->c);
            return;
        }
        if (!CiCliIsAgentValid(ch->second.agent)) return;
        key->point[2] -= height(ch->second.agent);
        key->flags |= CICLI_KEY_RESOLVED;
        return;
    }
    case 32:
        memcpy(key->point, s->startLook, sizeof key->point);
        key->flags |= CICLI_KEY_RESOLVED;
        return;
    default: return;
    }
}

void CiCliLookAtAdvance(CiCliScript* s) {
    auto& k = s->lookKeys;
    if (k.empty()) return;
    while (k.size() > 1 && k[1].time <= s->clock) {
        k.erase(k.begin());
        // Resolved while s->look still holds the previous key's point, so a skipped token that
        // fails falls back to that point.
        if (!(k[0].flags & CICLI_KEY_RESOLVED)) CiCliResolveToken(s, &k[0]);
        memcpy(s->look, k[0].point, sizeof s->look);
    }
    CiLookKey& cur = k[0];
    // A current key is looked up again each time only with both flags set, which lets the view
    // follow a moving character.
    const u32 follow = CICLI_KEY_REFRESH | CICLI_KEY_HOLD;
    if (!(cur.flags & CICLI_KEY_RESOLVED) || (cur.flags & follow) == follow) CiCliResolveToken(s, &cur);
    bool blend = k.size() > 1 && (k[1].flags & CICLI_KEY_BLEND);
    // A held key keeps its own point until the next key is due. Otherwise a next key marked for
    // refresh is looked up again each time, so the blend heads for where its target is now.
    if (blend && !(cur.flags & CICLI_KEY_HOLD)) {
        CiLookKey& next = k[1];
        if (!(next.flags & CICLI_KEY_RESOLVED) || (next.flags & CICLI_KEY_REFRESH)) CiCliResolveToken(s, &next);
        float f = Fraction(s->clock, cur.time, next.time, next.flags);
        for (int i = 0; i < 3; i++) s->look[i] = Lerp(cur.point[i], next.point[i], f);
    } else {
        memcpy(s->look, cur.point, sizeof s->look);
    }
    if (blend)
        s->flags |= CICLI_SCRIPT_LOOK_MOVING;
    else
        s->flags &= ~CICLI_SCRIPT_LOOK_MOVING;
}

// Turns the orbit back into a camera position, the reverse of CiCliCameraCapture apart from the
// height offset.
void CiCliCameraUpdate(CiCliScript* s, float camera[3], float lookAt[3], float* fov, u32* flags) {
    memcpy(lookAt, s->look, sizeof s->look);
    const CiCamera& c = s->camera;
    if (!(c.distance != 0) || !isfinite(c.distance)) {
        LogPrintf(2,
                  "Cinematic Camera: mission=%d, t=%g, lookAt=(%g,%g,%g) cam=(%g,%g,%d) lookAtStart=(%g,%g,%g), "
                  "flags=%x",
                  (int)MapGetId(), (double)s->clock, (double)s->look[0], (double)s->look[1], (double)s->look[2],
                  (double)c.yaw, (double)c.pitch, (int)c.extra, (double)s->startLook[0], (double)s->startLook[1],
                  (double)s->startLook[2], s->flags);
        // No orbit: the camera stays where it last was (or at its start orbit).
        if (!s->lastCameraValid) {
            // lastCameraValid stays false here, so this fallback is worked out anew around the
            // current look-at point until a real orbit has been stored.
            const CiCamera& st = s->startCamera;
            s->lastCamera[0] = s->look[0] + st.distance * cosf(st.pitch) * cosf(st.yaw);
            s->lastCamera[1] = s->look[1] + st.distance * cosf(st.pitch) * sinf(st.yaw);
            s->lastCamera[2] = s->look[2] - st.distance * sinf(st.pitch) - s->heightOffset;
        }
        memcpy(camera, s->lastCamera, sizeof s->lastCamera);
    } else {
        // Distance 5, yaw 0 and pitch 0.927 put the camera at about (3, 0, -4) from the look-at
        // point before the height offset.
        camera[0] = s->look[0] + c.distance * cosf(c.pitch) * cosf(c.yaw);
        camera[1] = s->look[1] + c.distance * cosf(c.pitch) * sinf(c.yaw);
        camera[2] = s->look[2] - c.distance * sinf(c.pitch) - s->heightOffset;
        memcpy(s->lastCamera, camera, sizeof s->lastCamera);
        s->lastCameraValid = true;
    }
    *fov = s->fov;
    // The upper bound is tighter than in CiCliFovAdvance, 135 degrees, and only the value handed
    // out is replaced; s->fov keeps its own.
    if (!(*fov >= 0.5235988f && *fov <= 2.3561945f)) *fov = kDefaultFov;
    if (s->flags & CICLI_SCRIPT_LOOK_MOVING) *flags |= CICLI_UPDATE_LOOK_MOVING;
}
