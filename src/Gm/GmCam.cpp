// The game camera: the followed agent, the camera requests and the mode they select, the
// controller of that mode feeding the rig each frame, and the fading of the followed
// character when the eye comes close.
#include <math.h>
#include <stdio.h>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliAgent.h"
#include "CiCli/CiCli.h"
#include "CommCli/CommCli.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/Map.h"
#include "Gm/Gm.h"
#include "Gm/GmCamRig.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

const char kCamSrc[] = "GmCam";
const float kDegToRad = 0.017453292f;

// Kept in degrees and converted by DefaultFov, which the controllers call on each update, so a
// change reaches the rig on the next frame.
float g_fovDegrees = 75;
float g_sensitivity = 1;
float DefaultFov() { return g_fovDegrees * kDegToRad; }

// ---- the followed agent as the camera sees it ----

u32 AvatarValid(u32 agent) { return agent && AvIsAgentValid(agent) && AvManagerFindAvatar(agent) ? 1 : 0; }
// Returns 0 and leaves the outputs untouched when there is no avatar, so a caller's preset values
// survive.
u32 AvatarPose(u32 agent, Vec3* position, Vec2* facing, float* height) {
    AvAgent* av = agent ? AvManagerFindAvatar(agent) : nullptr;
    if (!av) return 0;
    *position = av->position;
    *facing = av->facing;
    *height = av->bounds[1][1];
    return 1;
}
void AvatarCollect(const float rect[4], u32 filter, Array<u32>* out) {
    if (rect) AvCollectAgentsInRect(rect, filter, out);
    else AvCollectAgents(filter, out);
}
const GmCamAgentView kAvatars = {AvatarValid, AvatarPose, AvatarCollect, AgGetTeam};
// Never null, since GmCamSetAgentView puts the avatar view back when given null. Tests or tools
// can leave collect and team empty, but not valid and pose.
const GmCamAgentView* g_agentView = &kAvatars;

// A view without its own collect or team function gets the avatar one. A null rect means no limit
// by place.
void Collect(const float rect[4], u32 filter, Array<u32>* out) {
    (g_agentView->collect ? g_agentView->collect : AvatarCollect)(rect, filter, out);
}
u32 TeamOf(u32 agent) { return (g_agentView->team ? g_agentView->team : AgGetTeam)(agent); }

// ---- the player's facing request, kept by the own character's agent object ----

Vec2 FacingRequest() {
    const ChCliAgentObject* o = ChCliGetOwnAgentObject();
    // Without an own character the request reads as the +x direction, which gives callers a yaw of
    // 0.
    return o ? o->direction : Vec2{1, 0};
}
void SetFacingRequest(Vec2 v) {
    if (ChCliAgentObject* o = ChCliGetOwnAgentObject()) o->SetFacingGoal(v);
}
u32 RecentAgentMove() {
    const ChCliAgentObject* o = ChCliGetOwnAgentObject();
    return o && o->IsMarkRecent();
}

// True when the yaw the rig is heading for lies within one degree of the requested facing. The
// follow modes use it to decide when the camera may be led by the character again.
bool YawAligned(const CamRig& rig) {
    Vec2 f = FacingRequest();
    return fabsf(CamWrap(rig.yawTarget - atan2f(f.y, f.x))) <= 0.017453293f;
}
// Uses the yaw target rather than the drawn yaw, so the character turns to where the camera will
// end up without waiting for its smoothing.
void TurnCharacter(const CamRig& rig) { SetFacingRequest(Vec2{cosf(rig.yawTarget), sinf(rig.yawTarget)}); }

// The yaw the camera looks along now (before its first frame: its yaw target, or 0).
float ViewYaw(const CamRig& rig) {
    if (!rig.eye.IsSet() || !rig.target.IsSet()) return isfinite(rig.yawTarget) ? rig.yawTarget : 0;
    return atan2f(rig.target.current.y - rig.eye.current.y, rig.target.current.x - rig.eye.current.x);
}

// ---- the first person shared by the follow modes ----

u32 g_firstPerson;
// Outward wheel notches gathered in first person. FirstPersonExit drains them over time and leaves
// first person when more than 2 have piled up.
float g_zoomOut;

// One controller exists at a time and works on the rig it is handed. Update returns 0 when it
// could not place the camera, and GmCamUpdate then gives its caller no camera. End puts back what
// the controller changed on the rig and runs just before deletion.
class Controller {
public:
    virtual ~Controller() = default;
    virtual u32 Update(CamRig* rig, float dt, u32 agent) = 0;
    virtual void AddEffect(u32) {}
    virtual void End(CamRig*) {}
    virtual void OnMouseMove(CamRig* rig, u32 input, float dx, float dy) {
        rig->OnMouseMove(input, dx, dy, g_sensitivity);
    }
    virtual void OnWheel(CamRig* rig, i32 notches) { rig->OnWheel(notches); }
    virtual void RemoveEffect(u32) {}
};

// The follow modes: the target above or ahead of the character, and the distance limits.
class Follow : public Controller {
public:
    // Switched by two particular skills. When both are set, wide decides the target.
    u32 wide = 0, raised = 0;

    // Called when an effect arrives, and again by Rebuild for each effect already listed, so a new
    // controller catches up.
    void AddEffect(u32 skill) override {
        if (skill == 2504) wide = 1;
        if (skill == 3401) raised = 1;
    }
    void RemoveEffect(u32 skill) override {
        if (skill == 2504) wide = 0;
        if (skill == 3401) raised = 0;
    }
    // Takes the rig out of the 1 to 2 range of first person, so that the next controller does not
    // inherit it.
    void End(CamRig* rig) override { OwnLimits(rig); }

protected:
    void OwnLimits(CamRig* rig) const {
        rig->distanceMin = wide ? 400.0f : 25.0f;
        rig->distanceMax = wide ? 550.0f : 900.0f;
    }
    // Called on each update, because effects and first person can change the range between frames.
    void Limits(CamRig* rig) const {
        if (g_firstPerson) {
            rig->distanceMin = 1;
            rig->distanceMax = 2;
        } else {
            OwnLimits(rig);
        }
    }
    // 0 without a valid agent.
    u32 Target(u32 agent, Vec3* t, Vec2* facing) {
        Vec3 p;
        float h;
        if (!g_agentView->valid(agent) || !g_agentView->pose(agent, &p, facing, &h)) return 0;
        // Up is -z, so subtracting raises the target: 150 units ahead and 180 up here, 80 up when
        // raised, else 92% of the avatar's height, such as 92 up for a height of 100.
        if (wide) *t = Vec3{p.x + 150 * facing->x, p.y + 150 * facing->y, p.z - 180};
        else if (raised) *t = Vec3{p.x, p.y, p.z - 80};
        else *t = Vec3{p.x, p.y, p.z - 0.92f * h};
        return 1;
    }
    // Runs before Limits in Update, so the frame that leaves first person already uses the outside
    // range. Three quick notches out are enough, while two only reach the threshold and drain
    // away.
    void FirstPersonExit(CamRig* rig, float dt) {
        if (!g_firstPerson) return;
        if (g_zoomOut > 2.0f) {
            g_zoomOut = 0;
            // Must be cleared before the OnWheel call below, which would otherwise add the notch
            // to g_zoomOut again instead of moving the camera.
            g_firstPerson = 0;
            // The notch out is taken within the limits outside first person, not its 1-2.
            Limits(rig);
            OnWheel(rig, -1);
        } else if (g_zoomOut > 0) {
            // Drains half a notch per second, so a single stray notch is forgotten after two
            // seconds.
            g_zoomOut -= 0.5f * dt;
            if (g_zoomOut < 0) g_zoomOut = 0;
        }
    }
    // The creep in toward 275 after a minute without target clicks, for a user who never zoomed.
    static void AutoZoom(CamRig* rig, float dt) {
        // A timerZoom that is not finite stands for a user who has not zoomed.
        if (rig->timerCommandTarget >= 60 && rig->timerClickTarget >= 60 && !isfinite(rig->timerZoom) &&
            rig->distanceTarget > 275) {
            float step = 275 - rig->distanceTarget;
            // Both values are negative and the one nearer zero is taken. At distance 280 and dt
            // 0.1 the step is -0.5; at 275.2 it is -0.2, so the creep stops at 275 without passing
            // it.
            rig->AddDistance(step > -5 * dt ? step : -5 * dt, false);
        }
    }
};

// The default mode, in which camera and character lead each other. Mouse and wheel turn the
// character to the camera; after key turns the camera follows the character once the two are
// aligned; a focus agent overrides both and holds the yaw toward itself.
class FollowCam : public Follow {
public:
    // Whether the camera is led by the character. Once set, it stays set for as long as key turns
    // are the latest input.
    u32 focus, following = 1;
    explicit FollowCam(CamRig* rig, u32 focusAgent) : focus(focusAgent) {
        rig->RestoreSaved();
        // Yaw is taken from the character only if neither the mouse nor a reset was active in the
        // last quarter second; otherwise the restored view stands.
        if (rig->timerMouse >= 0.25f && rig->timerReset >= 0.25f) rig->SetYawFromVector(FacingRequest());
    }
    u32 Update(CamRig* rig, float dt, u32 agent) override {
        FirstPersonExit(rig, dt);
        Vec3 t;
        Vec2 a;
        if (!Target(agent, &t, &a)) return 0;
        Limits(rig);
        float rate = 6.0f;
        Vec3 fp;
        Vec2 ff;
        float fh;
        // The yaw runs from the followed agent to the focus, and the lower rate makes the swing
        // toward it gentler.
        if (focus && g_agentView->valid(focus) && g_agentView->pose(focus, &fp, &ff, &fh)) {
            Vec3 p;
            float h;
            g_agentView->pose(agent, &p, &ff, &h);
            rig->SetYawFromVector(Vec2{fp.x - p.x, fp.y - p.y});
            rate = 3.0f;
        } else if (rig->timerMouse <= rig->timerKeyTurn || rig->timerClickTarget <= rig->timerKeyTurn) {
            following = YawAligned(*rig);
        } else {
            following = following || YawAligned(*rig);
            if (following) {
                // The request is set to the direction the avatar really faces, so that request and
                // avatar do not drift apart while the camera follows.
                SetFacingRequest(a);
                // The yaw moves along only if the character's agent moved recently, so standing
                // still leaves the view alone.
                if (RecentAgentMove()) rig->SetYawFromVector(a);
            }
        }
        rig->Update(dt, rate, t, a, DefaultFov());
        return 1;
    }
    void OnMouseMove(CamRig* rig, u32 input, float dx, float dy) override {
        rig->OnMouseMove(input, dx, dy, g_sensitivity);
        // With free look on, the camera circles while the character keeps its facing.
        if (!(rig->flags & CAM_FREE_LOOK)) TurnCharacter(*rig);
    }
    void OnWheel(CamRig* rig, i32 notches) override {
        // In first person the wheel does not move the rig: notches out are saved for
        // FirstPersonExit and notches in are dropped.
        if (g_firstPerson) {
            if (notches < 0) g_zoomOut += (float)-notches;
            return;
        }
        rig->OnWheel(notches);
        TurnCharacter(*rig);
        // 25 is the lower limit set by OwnLimits, so zooming fully in switches to first person.
        // With the wide effect the limit is 400 and this is not reached.
        if (rig->distanceTarget == 25.0f) g_firstPerson = 1;
    }
};

// Circles the fallen character slowly from 700 units out until the user touches the mouse or
// wheel. While the agent is dead the look point sinks to its position, and it rises again once the
// dead flag is gone.
class DeathOrbit : public Controller {
public:
    // The height is the current z offset of the look point, eased in Update; negative is up.
    float facingYaw, sign, turning = 1, height = 0;
    // Rebuild makes this controller only for a valid agent, so the pose is there to be read.
    DeathOrbit(CamRig* rig, u32 agent) {
        Vec3 p;
        Vec2 a{1, 0};
        float h;
        g_agentView->pose(agent, &p, &a, &h);
        facingYaw = atan2f(a.y, a.x);
        float view = ViewYaw(*rig);
        // Picks the shorter way round toward the facing. View 0 and facing 1 give +1; view -3 and
        // facing 3 are more than half a turn apart in numbers, so going down across the wrap is
        // shorter and gives -1.
        sign = ((view < facingYaw) == (fabsf(facingYaw - view) < 3.14159265f)) ? 1.0f : -1.0f;
        rig->distanceMin = 150;
        // The pitch goes from 15 degrees at distance 150 to 45 degrees at 700.
        rig->SetPitchCurve(0.2617994f, 0.7853982f, 150, 700);
        rig->heightOffsetTarget = 0;
        rig->SetYawAndDistance(view, 700);
    }
    u32 Update(CamRig* rig, float dt, u32 agent) override {
        Vec3 p;
        Vec2 a;
        float h;
        if (!g_agentView->valid(agent) || !g_agentView->pose(agent, &p, &a, &h)) return 0;
        // About 2.3 degrees per second, so a full circle takes over two and a half minutes.
        if (turning != 0) rig->AddYaw(dt * sign * 0.04f, false);
        const ChCliAgentObject* o = ChCliAgentFind(agent);
        // An agent whose object is not found is treated as alive and gets the raised look point.
        float wanted = o && (o->serverFlags & CHCLI_SERVER_DEAD) ? 0 : -0.92f * h;
        float step = 100 * dt, d = wanted - height;
        // Moves at most 100 units per second and lands exactly on the wanted height, since the
        // rest is taken whole once it is smaller than a step.
        height += d > step ? step : (d < -step ? -step : d);
        rig->heightOffsetTarget = height;
        rig->Update(dt, 0.2f, p, a, DefaultFov());
        return 1;
    }
    void End(CamRig* rig) override { rig->distanceMin = 25; }
    void OnMouseMove(CamRig* rig, u32 input, float dx, float dy) override {
        // Any input ends the automatic turn for the life of this controller, as nothing sets it
        // again.
        turning = 0;
        rig->pitchMode = 1;
        rig->OnMouseMove(input, dx, dy, g_sensitivity);
    }
    void OnWheel(CamRig* rig, i32 notches) override {
        turning = 0;
        rig->pitchMode = 1;
        rig->OnWheel(notches);
    }
};

// Trails the character's facing lazily and lets the mouse take over for a moment. A second after
// the last mouse input the slow trailing resumes. The wheel does not change the distance.
class FollowLoose : public Follow {
public:
    // The answer of Still in the previous frame, kept so that Update can notice the moment the
    // user takes over.
    u32 focus, still;
    // True for one second after mouse input or a rig reset.
    static u32 Still(const CamRig& rig) { return rig.timerMouse < 1.0f || rig.timerReset < 1.0f; }
    FollowLoose(CamRig* rig, u32 focusAgent) : focus(focusAgent) {
        rig->RestoreSaved();
        still = Still(*rig);
    }
    u32 Update(CamRig* rig, float dt, u32 agent) override {
        Vec3 t;
        Vec2 a;
        if (!Target(agent, &t, &a)) return 0;
        Limits(rig);
        // 0.7 trails loosely behind the facing, 3 is used for a focus, and 8 makes the camera
        // answer the hand quickly.
        float rate = 0.7f;
        Vec3 fp, p;
        Vec2 ff;
        float fh, h;
        if (focus && g_agentView->valid(focus) && g_agentView->pose(focus, &fp, &ff, &fh)) {
            g_agentView->pose(agent, &p, &ff, &h);
            rig->SetYawFromVector(Vec2{fp.x - p.x, fp.y - p.y});
            rate = 3.0f;
        } else {
            u32 s = Still(*rig);
            if (!s) {
                rig->SetYawFromVector(a);
            } else {
                // At the low rate the drawn yaw can lag far behind its target. On the first frame
                // of hand control the target is set to the drawn yaw, or the higher rate would
                // whip the camera round to the old target.
                if (!still) rig->SetYaw(ViewYaw(*rig), true);
                rate = 8.0f;
            }
            still = s;
        }
        rig->Update(dt, rate, t, a, DefaultFov());
        return 1;
    }
    void End(CamRig* rig) override {
        // Hands over the yaw as it is drawn, so the next controller does not finish a swing this
        // one left open.
        rig->SetYaw(ViewYaw(*rig), true);
        OwnLimits(rig);
    }
    void OnMouseMove(CamRig* rig, u32, float dx, float dy) override {
        // A focus agent decides the yaw, so the mouse has no say.
        if (focus) return;
        // The factor is 0.08 degrees per unit, so 100 units turn the view by 8 degrees at a
        // sensitivity of 1. The character is not turned.
        if (dx != 0) rig->AddYaw(g_sensitivity * dx * -0.0013962634f, false);
        if (dy != 0) rig->AddPitch(g_sensitivity * dy * -0.0013962634f, false);
    }
    // The notches are dropped, but GmCamWheel still clears the mouse timer, so a turn of the wheel
    // holds the yaw for a second.
    void OnWheel(CamRig*, i32) override {}
};

// Follows the facing the player requested rather than the one the avatar shows, at a quick rate,
// and creeps in by AutoZoom. Unlike FollowCam it neither enters first person by wheel nor turns
// the character on zoom, but it can start in first person and leave it.
class FollowAutoZoom : public Follow {
public:
    explicit FollowAutoZoom(CamRig* rig) { rig->RestoreSaved(); }
    u32 Update(CamRig* rig, float dt, u32 agent) override {
        FirstPersonExit(rig, dt);
        Vec3 t;
        Vec2 a;
        if (!Target(agent, &t, &a)) return 0;
        Limits(rig);
        // A recent mouse move, a reset or free look leaves the yaw to the user.
        if (rig->timerMouse >= 0.25f && rig->timerReset >= 0.25f && !(rig->flags & CAM_FREE_LOOK))
            rig->SetYawFromVector(FacingRequest());
        // Comes before the rig's update so that the new distance target counts in the same frame.
        AutoZoom(rig, dt);
        rig->Update(dt, 8.0f, t, FacingRequest(), DefaultFov());
        return 1;
    }
    void OnMouseMove(CamRig* rig, u32 input, float dx, float dy) override {
        rig->OnMouseMove(input, dx, dy, g_sensitivity);
        if (!(rig->flags & CAM_FREE_LOOK)) TurnCharacter(*rig);
    }
    void OnWheel(CamRig* rig, i32 notches) override {
        if (!g_firstPerson) {
            rig->OnWheel(notches);
        } else if (notches < 0) {
            g_zoomOut += (float)-notches;
        }
    }
};

// A hands-off follower: mouse and wheel are ignored and the yaw eases toward the avatar's facing
// at a low rate. GmCamMouseMove still clears the timer, so mouse movement pauses the yaw updates
// for a quarter second.
class FollowSlow : public Follow {
public:
    explicit FollowSlow(CamRig* rig) { rig->RestoreSaved(); }
    u32 Update(CamRig* rig, float dt, u32 agent) override {
        Vec3 t;
        Vec2 a;
        if (!Target(agent, &t, &a)) return 0;
        Limits(rig);
        if (rig->timerMouse >= 0.25f && rig->timerReset >= 0.25f) rig->SetYawFromVector(a);
        AutoZoom(rig, dt);
        rig->Update(dt, 0.8f, t, a, DefaultFov());
        return 1;
    }
    void End(CamRig* rig) override {
        // The low rate leaves the drawn yaw behind its target, so the yaw in view is handed to the
        // next controller.
        rig->SetYaw(ViewYaw(*rig), true);
        OwnLimits(rig);
    }
    void OnMouseMove(CamRig*, u32, float, float) override {}
    void OnWheel(CamRig*, i32) override {}
};

// ---- the cinematic, free, observer, overview and encounter cameras ----

u32 g_cinematicEnded;  // the cinematic reported its end during the controller's update

// The cinematic's own camera: set directly, or approached around the look-at point while the
// cinematic moves it smoothly.
class CinematicCam : public Controller {
public:
    u32 Update(CamRig* rig, float dt, u32) override {
        // Without a cinematic (it ended before its notice) the camera stays where it was.
        if (!CiCliIsRunning()) return 0;
        float e[3] = {0, 0, 0}, l[3] = {0, 0, 0}, fov = 0;
        u32 flags = 0;
        CiCliUpdate(e, l, dt, &fov, &flags);
        // A broken field of view from the cinematic's data keeps the current one.
        if (!(fov > 0.01f) || !isfinite(fov)) {
            // Logged once per controller, not on each frame of a bad cinematic.
            if (!badFovLogged)
                LogPrintf(2, "GmCam: a cinematic camera with field of view %f is kept at the last one", (double)fov);
            badFovLogged = 1;
            fov = rig->fov.current;
        }
        const Vec3 E{e[0], e[1], e[2]}, L{l[0], l[1], l[2]};
        // The eye mirrored through the look point on the ground plane at the same height, used for
        // the rear view. Eye (0, 0, -100) and look (10, 0, -50) give (20, 0, -100).
        const Vec3 M{2 * L.x - E.x, 2 * L.y - E.y, E.z};
        if (flags & CICLI_UPDATE_LOOK_MOVING) {
            rig->eye.Spherical(dt, L, E);
            rig->reverseEye.Spherical(dt, L, M);
            rig->target.Linear(dt, INFINITY, 10, L, true);
            rig->fov.target = fov;
            rig->fov.Approach(dt);
        } else {
            // A cut: current and last are set together, so no smoothing runs from the previous
            // shot into this one.
            rig->eye.current = rig->eye.last = E;
            rig->reverseEye.current = rig->reverseEye.last = M;
            rig->target.current = rig->target.last = L;
            rig->fov.current = rig->fov.target = fov;
        }
        // Only noted here. Dropping the request at once would rebuild the camera and delete this
        // controller while its Update is still running.
        if (flags & CICLI_UPDATE_ENDED) g_cinematicEnded = 1;
        return 1;
    }
    void OnMouseMove(CamRig*, u32, float, float) override {}
    void OnWheel(CamRig*, i32) override {}

private:
    u32 badFovLogged = 0;
};

// The free camera: a look point flown by the free-camera keys, the rig orbiting it.
class FreeCam : public Controller {
public:
    Vec3 point;
    // Speeds that grow while keys are held: move in units per second, turn in steps of 0.05
    // degrees per second, so 50 is 2.5 degrees per second.
    float move = 50, turn = 50;
    u32 printed = 0;
    explicit FreeCam(CamRig* rig) {
        // The flight starts at the present eye, or at the origin if no frame has been placed yet.
        point = rig->eye.IsSet() ? rig->eye.current : Vec3{0, 0, 0};
        rig->heightOffsetTarget = 0;
        rig->RestoreSaved();
        // These flags and the terrain mode below are undone in End, which must run before another
        // controller takes the rig.
        rig->flags |= CAM_NO_PULL_IN | CAM_NO_TERRAIN;
        if (MapIsLoaded()) MapSetTerrainUpdateMode(1);
    }
    u32 Update(CamRig* rig, float dt, u32 agent) override {
        if (!g_agentView->valid(agent)) return 0;
        const u32 keys = GmCamGetFreeKeys();
        const float scale = GmCamGetFreeSpeedScale();
        const float t = dt * turn * 0.0008726647f;
        if (keys & 0x80) rig->AddYaw(t, true);
        if (keys & 0x100) rig->AddYaw(-t, true);
        if (keys & 0x200) rig->AddPitch(t, true);
        if (keys & 0x400) rig->AddPitch(-t, true);
        // The level direction of the yaw serves until eye and target are known and apart; after
        // that, flying forward follows the real line of sight, including its slope.
        Vec3 f{cosf(rig->yaw), sinf(rig->yaw), 0};
        if (rig->eye.IsSet() && rig->target.IsSet()) {
            Vec3 d{rig->target.current.x - rig->eye.current.x, rig->target.current.y - rig->eye.current.y,
                   rig->target.current.z - rig->eye.current.z};
            float l = sqrtf(d.x * d.x + d.y * d.y + d.z * d.z);
            if (l > 0) f = Vec3{d.x / l, d.y / l, d.z / l};
        }
        const float step = move * dt;
        if (keys & 0x1) point = Vec3{point.x + f.x * step, point.y + f.y * step, point.z + f.z * step};
        if (keys & 0x2) point = Vec3{point.x - f.x * step, point.y - f.y * step, point.z - f.z * step};
        // Sideways is the view direction turned by 90 degrees on the ground: looking along +x
        // moves the point toward +y. Height is left alone.
        if (keys & 0x4) point = Vec3{point.x - f.y * step, point.y + f.x * step, point.z};
        if (keys & 0x8) point = Vec3{point.x + f.y * step, point.y - f.x * step, point.z};
        // Up is -z. Vertical keys run at a fifth of the flying speed.
        if (keys & 0x10) point.z -= step * 0.2f;
        if (keys & 0x20) point.z += step * 0.2f;
        const float k = scale * dt;
        // At a scale of 1 the speed climbs from 50 to 5000 in about 2.8 seconds while a movement
        // key is held and falls back in half that time. The mask covers the six movement keys;
        // 0x780 below covers the four turning keys.
        move = keys & 0x3F ? fminf(move + k * 1750, 5000 * scale) : fmaxf(move - k * 3500, 50 * scale);
        turn = keys & 0x780 ? fminf(turn + k * 1750, 5000 * scale) : fmaxf(turn - k * 3500, 50 * scale);
        rig->distanceMin = 25;
        rig->distanceMax = 900;
        if (keys & 0x40) {
            // Posts once per key press; the flag is cleared when the key is up.
            if (!printed) PostPosition(*rig);
            printed = 1;
        } else {
            printed = 0;
        }
        // Fixed at 75 degrees, whatever field of view the user has set.
        rig->Update(dt, 6.0f, point, Vec2{1, 0}, 1.3089969f);
        return 1;
    }
    void End(CamRig* rig) override {
        if (MapIsLoaded()) MapSetTerrainUpdateMode(0);
        rig->flags &= ~(CAM_NO_PULL_IN | CAM_NO_TERRAIN);
    }
    void OnMouseMove(CamRig* rig, u32 input, float dx, float dy) override {
        rig->OnMouseMove(input, dx, dy, g_sensitivity);
        if (!(rig->flags & CAM_FREE_LOOK)) TurnCharacter(*rig);
    }
    void OnWheel(CamRig* rig, i32 notches) override {
        rig->OnWheel(notches);
        TurnCharacter(*rig);
    }

private:
    // The camera's place as a chat line (the free camera's Alt key).
    static void PostPosition(const CamRig& rig) {
        const Vec3 &t = rig.target.current, &e = rig.eye.current;
        const float dx = t.x - e.x, dy = t.y - e.y, dz = t.z - e.z;
        const float d = sqrtf(dx * dx + dy * dy + dz * dz);
        // The half turn makes this the direction from the target back to the eye, brought into 0
        // to 360: a view along +x prints 180.
        float yaw = (atan2f(dy, dx) - 3.14159265f) * 57.29578f;
        if (yaw < 0) yaw += 360;
        // Guards the division when eye and target coincide.
        const float up = d > 0 ? asinf(dz / d) * 57.29578f : 0;
        char text[256];
        snprintf(text, sizeof text,
                 "TargetPos: (%.0f, %.0f, %.0f)    CameraPos: (%.0f, %0.f, %0.f)    Angle: (%.0f, %.0f)    "
                 "ViewDistance: (%.0f)    Fov: (%.0f)",
                 (double)t.x, (double)t.y, (double)t.z, (double)e.x, (double)e.y, (double)e.z, (double)yaw, (double)up,
                 (double)d, (double)(rig.fov.current * 57.29578f));
        wchar wide[256];
        u32 i = 0;
        // Widens byte by byte and stops one short of the array, leaving room for the terminator.
        for (; text[i] && i + 1 < 256; i++) wide[i] = (wchar)(u8)text[i];
        wide[i] = 0;
        CommCliPostText(10, TextFormat(8, (u32)TEXT_PARAM_STR1, wide, 0u));
    }
};

// A watched point: the agent's place, or a map marker's on the ground; 100 units up.
bool ObservedPoint(u32 agent, u32 marker, Vec3* out) {
    Vec3 p;
    Vec2 f;
    float h;
    // A nonzero agent takes precedence, and the marker is not consulted even if the agent has no
    // pose.
    if (agent) {
        if (!g_agentView->pose(agent, &p, &f, &h)) return false;
    } else {
        ChCliMarker m;
        if (!marker || !ChCliGetMarker(marker, &m)) return false;
        const MapPoint at{m.x, m.y, 0, nullptr};
        // A marker has no height of its own, so the ground gives it, or 0 while no map is loaded.
        p = Vec3{m.x, m.y, MapIsLoaded() ? MapGetAltitude(&at, 0) : 0};
    }
    *out = Vec3{p.x, p.y, p.z - 100};
    return true;
}

// The observer's camera: follows an agent or a marker through a slower look smoother, with
// the ground clamp in place of the terrain pitch.
class ObserverCam : public Controller {
public:
    u32 agent;
    // Its last value also serves Wanted as the fallback point. The marker itself is not kept, so
    // for a marker this is what holds the place.
    CamSmoothPoint look;
    ObserverCam(CamRig* rig, u32 watched, u32 marker, float minD, float maxD, float nearPitch, float farPitch,
                float startD)
        : agent(watched) {
        rig->distanceMin = minD;
        rig->distanceMax = maxD;
        rig->flags |= CAM_NO_PULL_IN | CAM_GROUND_CLAMP;
        if (rig->flags & CAM_SAVED) {
            rig->SetPitchCurve(nearPitch, farPitch, minD, maxD);
            rig->heightOffsetTarget = 0;
            rig->SetYawAndDistance(ViewYaw(*rig), startD);
        }
        Vec3 p;
        // A marker that is gone (the server's data) leaves the camera where it looks.
        if (!ObservedPoint(agent, marker, &p)) {
            // Not an error for the caller: the camera is still built and keeps looking at its
            // present target.
            LogPrintf(2, "GmCam: the watched agent %u or marker %u is not there", agent, marker);
            p = rig->target.IsSet() ? rig->target.current : Vec3{0, 0, -100};
        }
        // With no earlier target there is nothing to pan from, so the camera starts on the watched
        // point.
        if (!rig->target.IsSet()) rig->target.current = rig->target.last = p;
        // Starting from the present target makes the look glide over to the new point instead of
        // jumping.
        look.current = rig->target.current;
        look.last = p;
    }
    u32 Update(CamRig* rig, float dt, u32 watched) override {
        // The agent is fixed at construction. This holds because GmCamSetAgent rebuilds the
        // controller whenever the followed agent is set.
        ED_ASSERT(watched == agent, kCamSrc, ED_LINE(2920));
        look.Linear(dt, INFINITY, 2.5f, Wanted(), false);
        rig->Update(dt, 6.0f, look.current, Vec2{0, 1}, DefaultFov());
        return 1;
    }
    void End(CamRig* rig) override {
        // Returns the rig to the ordinary range and removes the flags set in the constructor.
        rig->distanceMin = 25;
        rig->distanceMax = 900;
        rig->flags &= ~(CAM_NO_PULL_IN | CAM_GROUND_CLAMP);
    }

protected:
    Vec3 Wanted() const {
        Vec3 p;
        Vec2 f;
        float h;
        if (agent && g_agentView->pose(agent, &p, &f, &h)) return Vec3{p.x, p.y, p.z - 100};
        return look.last;
    }
};

// The observer's overview: frames the fight around the watched point and turns toward a far
// group of others in 45-degree steps once the mouse has rested.
class OverviewCam : public ObserverCam {
public:
    // Gains between 0 and 2 that grow by one per second while the camera is off its aim and shrink
    // when it is close, so motion starts and ends softly.
    float turnFactor = 1, moveFactor = 1;
    Array<u32> agents;
    OverviewCam(CamRig* rig, u32 watched, u32 marker)
        : ObserverCam(rig, watched, marker, 500, 2250, 0.3926991f, 0.7853982f, 500) {
        agents.Construct();
    }
    // Finds the centre of the near group, then of a far one, derives the wanted yaw, distance and
    // pitch from them, and moves the rig's targets by a fraction of the gap each frame. How large
    // a fraction depends on how long the mouse has rested.
    u32 Update(CamRig* rig, float dt, u32 watched) override {
        ED_ASSERT(watched == agent, kCamSrc, ED_LINE(3026));
        const Vec3 p = Wanted();
        Vec3 c1 = Centroid(p, 0, 168, 0);
        if (c1.x != look.last.x || c1.y != look.last.y || c1.z != look.last.z) c1.z -= 100;
        const u32 team = agent && g_agentView->valid(agent) ? TeamOf(agent) : 0;
        // Others 1000 to 2000 units away, without the watched agent's team. A team of 0 leaves
        // nobody out.
        const Vec3 c2 = Centroid(c1, 1000, 2000, team);
        Vec2 u{0, 0};
        float lead = 0;
        const float fx = c2.x - c1.x, fy = c2.y - c1.y;
        // The far group's mean must itself lie over 1000 units away. Groups on opposite sides
        // cancel out in the mean and then cause no turn.
        if (fx * fx + fy * fy > 1000000) {
            // Rounds to the nearest 45 degrees, so 50 becomes 45, and small shifts of the far
            // group do not swing the camera.
            const float a = nearbyintf(atan2f(fy, fx) * 4 / 3.14159265f) * 3.14159265f / 4;
            u = Vec2{cosf(a), sinf(a)};
            lead = 600;
        }
        const Vec3& eye = rig->eye.IsSet() ? rig->eye.current : p;
        // Aims from the eye at a point 600 units beyond the near group toward the far one, or at
        // the near group itself without a lead.
        const float wantedYaw = atan2f(c1.y + lead * u.y - eye.y, c1.x + lead * u.x - eye.x);
        const float lx = look.current.x - c1.x, ly = look.current.y - c1.y, lz = look.current.z - c1.z;
        const float lookD2 = lx * lx + ly * ly + lz * lz;
        // Backs off to 2250 while the look point is still 2000 or more units from the group, then
        // closes in to 500.
        const float wantedDistance = lookD2 >= 2000.0f * 2000.0f ? 2250.0f : 500.0f;
        const float wantedPitch = rig->PitchCurve(wantedDistance);
        // A yaw target that is not finite yet gives a difference of 0, so nothing turns.
        const float dyaw = CamWrap(wantedYaw - (isfinite(rig->yawTarget) ? rig->yawTarget : wantedYaw));
        // Within 11.25 degrees the turn dies away.
        turnFactor = fabsf(dyaw) <= 0.19634955f ? fmaxf(turnFactor - dt, 0) : fminf(turnFactor + dt, 2);
        // Nothing for the first two seconds after mouse input, then 0.2 more per second: 0.6 at
        // five seconds and the full 1 from seven on.
        const float w = rig->timerMouse >= 7 ? 1 : fmaxf(rig->timerMouse - 2, 0) * 0.2f;
        // The share is capped at 1, so even a long frame cannot carry the yaw past its goal. The
        // two calls below do the same for pitch and distance.
        rig->AddYaw(fminf(w * turnFactor * dt, 1) * dyaw, false);
        rig->AddPitch(fminf(w * dt, 1) * (wantedPitch - rig->pitchTarget), false);
        rig->AddDistance(fminf(w * dt, 1) * (wantedDistance - rig->distanceTarget), false);
        // 28224 is 168 squared, the same radius that gathers the near group.
        moveFactor = lookD2 <= 28224 ? fmaxf(moveFactor - dt, 0) : fminf(moveFactor + dt, 2);
        const float speed = rig->distanceTarget * 0.002f;
        // A farther camera may pan faster: the limit is 300 at distance 500, and at 2250 the cap
        // of 6 holds it at 1800.
        look.Linear(dt, fminf(speed * speed, 6) * 300, moveFactor * 0.8f, c1, false);
        rig->Update(dt, 6.0f, look.current, Vec2{0, 1}, DefaultFov());
        return 1;
    }

private:
    // The mean place of the agents between the two radii around c (a team other than 0 is
    // left out); c itself when there are none.
    Vec3 Centroid(const Vec3& c, float r0, float r1, u32 skipTeam) {
        agents.count = 0;
        // The square collects candidates cheaply; the distance test below trims them to the ring.
        const float rect[4] = {c.x - r1, c.y - r1, c.x + r1, c.y + r1};
        Collect(rect, 136, &agents);
        Vec3 sum{0, 0, 0};
        u32 n = 0;
        for (u32 i = 0; i < agents.count; i++) {
            const u32 a = agents.data[i];
            if (skipTeam && TeamOf(a) == skipTeam) continue;
            Vec3 q;
            Vec2 f;
            float h;
            if (!g_agentView->pose(a, &q, &f, &h)) continue;
            const float d2 = (q.x - c.x) * (q.x - c.x) + (q.y - c.y) * (q.y - c.y);
            // Distances are measured on the ground plane, and agents exactly on either radius
            // count.
            if (d2 < r0 * r0 || d2 > r1 * r1) continue;
            sum = Vec3{sum.x + q.x, sum.y + q.y, sum.z + q.z};
            n++;
        }
        agents.count = 0;
        return n ? Vec3{sum.x / (float)n, sum.y / (float)n, sum.z / (float)n} : c;
    }
};

// The encounter camera: the player and the opponent both in the picture, from the side.
class EncounterCam : public Controller {
public:
    // As in FollowCam: latched while key turns are the latest input, and judged afresh each frame
    // otherwise.
    u32 following = 0;
    explicit EncounterCam(CamRig* rig) {
        rig->RestoreSaved();
        rig->distanceMax = 900;
        rig->distanceMin = 25;
    }
    u32 Update(CamRig* rig, float dt, u32 agent) override {
        Vec3 p;
        Vec2 a;
        float h;
        if (!g_agentView->valid(agent) || !g_agentView->pose(agent, &p, &a, &h)) return 0;
        p.z -= 0.92f * h;
        const u32 opponent = Opponent();
        bool keyLatest = false;
        if (rig->timerMouse > rig->timerKeyTurn && rig->timerClickTarget > rig->timerKeyTurn) {
            following = following || YawAligned(*rig);
            keyLatest = true;
        } else {
            following = YawAligned(*rig);
        }
        Vec3 b;
        Vec2 bf;
        float bh;
        // Without an opponent it behaves as an ordinary follower at 25 to 900 units, without
        // turning the yaw.
        if (!opponent || !g_agentView->pose(opponent, &b, &bf, &bh)) {
            if (keyLatest && following) SetFacingRequest(a);
            rig->distanceMin = 25;
            rig->distanceMax = 900;
            rig->Update(dt, 6.0f, p, a, DefaultFov());
            return 1;
        }
        b.z -= 0.92f * h;
        rig->distanceMin = 600;
        rig->distanceMax = 800;
        const Vec3 d{b.x - p.x, b.y - p.y, b.z - p.z};
        // The midpoint, so both figures stay in the frame from 600 to 800 units away.
        const Vec3 t{p.x + 0.5f * d.x, p.y + 0.5f * d.y, p.z + 0.5f * d.z};
        const float o = -0.2007129f;
        // Turns the line to the opponent by about -11.5 degrees, so that the player does not stand
        // right in front. A line of (100, 0) becomes about (98, -20).
        const Vec2 facing{cosf(o) * d.x - sinf(o) * d.y, sinf(o) * d.x + cosf(o) * d.y};
        // The yaw is steered only after key turns and once the mouse has rested for a quarter
        // second.
        if (keyLatest && rig->timerMouse >= 0.25f && rig->timerReset >= 0.25f) rig->SetYawFromVector(facing);
        rig->Update(dt, 6.0f, t, facing, DefaultFov());
        return 1;
    }
    void OnMouseMove(CamRig* rig, u32 input, float dx, float dy) override {
        rig->pitchMode = 1;
        rig->OnMouseMove(input, dx, dy, g_sensitivity);
    }
    void OnWheel(CamRig* rig, i32 notches) override {
        rig->pitchMode = 1;
        rig->OnWheel(notches);
    }

private:
    // Looks first for an agent with one particular team value, then takes the first agent of the
    // second collection; 0 means there is no opponent.
    static u32 Opponent() {
        Array<u32> list;
        list.Construct();
        u32 found = 0;
        Collect(nullptr, 128, &list);
        for (u32 i = 0; i < list.count && !found; i++)
            if (TeamOf(list.data[i]) == 0x6E6F6E63) found = list.data[i];
        if (!found) {
            list.count = 0;
            Collect(nullptr, 8, &list);
            if (list.count) found = list.data[0];
        }
        return found;
    }
};

// ---- the camera's state ----

struct Effect {
    // The key names the entry for removal; the skill is what controllers react to.
    u32 skill, second, key;
};

// One instance holds everything the public functions share. It owns the controller, and the rig
// outlives each controller, carrying the view from one to the next.
struct State {
    u32 agent = 0;
    CamRig rig;
    Controller* controller = nullptr;
    // A turning rate, applied in GmCamUpdate as if it were mouse movement.
    Vec2 rotate = {0, 0};
    // The agent and opacity applied last, which let Fade skip frames without a change.
    u32 fadedAgent = 0;
    u8 alpha = 255;
    u32 focus = 0;
    // The last pair with a horizontal direction. The starting values already differ in x and y, so
    // the fallback is usable from the first call.
    Vec3 lastEye = {1, 1, 1}, lastTarget = {0, 0, 0};
    u32 marker = 0;
    u32 rearView = 0;
    // A time of 0 means no shake, and a nonzero period selects the smooth noise over random
    // offsets.
    float shakeTime = 0, shakeAmplitude = 0, shakePeriod = 0;
    CamShakeNoise noise;
    u32 mode = 0;
    Array<Effect> effects;  // in the order they were added
    u32 requests[11] = {};

    ~State() { delete controller; }
};
State g_cam;

// End comes before the delete, since it needs the controller to undo its changes on the rig.
void DropController() {
    if (!g_cam.controller) return;
    g_cam.controller->End(&g_cam.rig);
    delete g_cam.controller;
    g_cam.controller = nullptr;
}

// Replaces the controller by the present mode, agent, marker and focus. The old one must end
// first: its End writes limits and flags to the same rig that the new constructor sets up.
void Rebuild() {
    DropController();
    CamRig* rig = &g_cam.rig;
    u32 mode = g_cam.mode;
    const u32 valid = g_agentView->valid(g_cam.agent);
    if (mode == 7 || mode == 8) {
        // The observers watch an agent or a marker; with neither there is no camera.
        if (!g_cam.agent && !g_cam.marker) return;
        if (mode == 7)
            g_cam.controller = new ObserverCam(rig, g_cam.agent, g_cam.marker, 150, 1400, 0.2617994f, 0.6283185f, 700);
        else g_cam.controller = new OverviewCam(rig, g_cam.agent, g_cam.marker);
        return;
    }
    // Only the local copy falls back to the follow camera. The stored mode is kept, so a later
    // Rebuild with a valid agent gets the mode that was asked for.
    if (mode != 3 && !valid) mode = 0;
    switch (mode) {
    case 1: g_cam.controller = new CinematicCam(); break;
    case 2: g_cam.controller = new DeathOrbit(rig, g_cam.agent); break;
    case 3: g_cam.controller = new FreeCam(rig); break;
    case 4: g_cam.controller = new FollowLoose(rig, g_cam.focus); break;
    case 5: g_cam.controller = new FollowAutoZoom(rig); break;
    case 6: g_cam.controller = new FollowSlow(rig); break;
    case 9: g_cam.controller = new EncounterCam(rig); break;
    default: g_cam.controller = new FollowCam(rig, g_cam.focus); break;
    }
    // The follow cameras learn the effects already on the player.
    if ((mode == 0 || mode == 4 || mode == 5 || mode == 6) && valid)
        for (u32 i = 0; i < g_cam.effects.count; i++) g_cam.controller->AddEffect(g_cam.effects.data[i].skill);
}

u32 ChooseMode() {
    // Pairs of request slot and mode, highest priority first: with slots 0 and 2 both set the
    // result is mode 3. Slots 5 and 9 are stored but select no mode.
    static const u32 kOrder[][2] = {{2, 3}, {8, 8}, {7, 7}, {0, 1}, {1, 2}, {10, 9}, {6, 6}, {3, 4}, {4, 5}};
    for (const auto& o : kOrder)
        if (g_cam.requests[o[0]]) return o[1];
    return 0;
}

// These skills matter only on maps 686 to 688, so the answer depends on where the player is.
bool IsEncounterSkill(u32 skill) {
    if (!((skill >= 2310 && skill <= 2327) || (skill >= 2401 && skill <= 2408) || skill == 2410)) return false;
    u32 map = MsCliGetMapId();
    return map >= 686 && map <= 688;
}

void Fade() {
    for (u32 i = 0; i < g_cam.effects.count; i++)
        if (g_cam.effects.data[i].skill == 2504) return;
    const Vec3 &e = g_cam.rig.eye.current, &t = g_cam.rig.target.current;
    float q = (e.x - t.x) * (e.x - t.x) + (e.y - t.y) * (e.y - t.y) + (e.z - t.z) * (e.z - t.z);
    u32 agent = 0;
    u8 alpha = 255;
    // 4225 is 65 squared, the distance from which GmCamFadeAlpha returns 255, so the root is taken
    // only when needed.
    if (q < 4225) {
        agent = AvGetPlayerAgent();
        alpha = GmCamFadeAlpha(sqrtf(q));
    }
    if (agent == g_cam.fadedAgent && alpha == g_cam.alpha) return;
    // Gives the earlier agent its full opacity back. Beyond 65 units the new agent is 0, so this
    // is the call that ends a fade, and the next one does nothing.
    if (g_cam.fadedAgent != agent && AvatarValid(g_cam.fadedAgent)) AvSetOpacity(g_cam.fadedAgent, 255);
    if (AvatarValid(agent)) AvSetOpacity(agent, alpha);
    g_cam.fadedAgent = agent;
    g_cam.alpha = alpha;
}

}  // namespace

void GmCamSetAgentView(const GmCamAgentView* view) { g_agentView = view ? view : &kAvatars; }

// Invisible up to 55 units, opaque from 65, and linear between: 60 gives 128.
u8 GmCamFadeAlpha(float distance) {
    if (distance >= 65) return 255;
    if (distance <= 55) return 0;
    float a = nearbyintf((distance - 55) * 0.1f * 255);
    return (u8)(a > 255 ? 255 : a);
}

void GmCamSetFov(float degrees) { g_fovDegrees = degrees; }
float GmCamGetFov() { return g_fovDegrees; }

// The floor keeps the speed above zero, so a setting of 0 or less neither freezes nor reverses the
// mouse.
void GmCamSetRotationSpeed(float speed) { g_sensitivity = speed < 0.001f ? 0.001f : speed; }
float GmCamGetRotationSpeed() { return g_sensitivity; }

// The controller goes before the rig is reset, or its End would write old limits into the fresh
// rig. No new controller is made, so GmCamUpdate returns 0 until something calls Rebuild.
void GmCamReset() {
    for (u32& r : g_cam.requests) r = 0;
    DropController();
    g_cam.agent = 0;
    g_cam.effects.count = 0;
    g_cam.rig.Reset(DefaultFov());
    g_cam.rotate = Vec2{0, 0};
    g_cam.lastEye = Vec3{1, 1, 1};
    g_cam.lastTarget = Vec3{0, 0, 0};
    g_cam.fadedAgent = 0;
    g_cam.alpha = 255;
    g_cam.focus = 0;
    g_cam.marker = 0;
    g_cam.rearView = 0;
    g_cam.shakeTime = g_cam.shakeAmplitude = g_cam.shakePeriod = 0;
    g_cam.noise.Clear();
    g_cam.mode = 0;
    g_cinematicEnded = 0;
}

// An agent and a marker exclude each other. The controller is rebuilt even for the same agent.
void GmCamSetAgent(u32 agent) {
    g_cam.agent = agent;
    g_cam.marker = 0;
    Rebuild();
}

void GmCamSetPoint(u32 marker) {
    g_cam.agent = 0;
    g_cam.marker = marker;
    Rebuild();
}

void GmCamClearAgent(u32 agent) {
    if (agent != g_cam.agent) return;
    g_cam.agent = 0;
    // A cinematic does not need the agent. Rebuilding now would find none and replace the
    // cinematic with the follow camera.
    if (g_cam.mode != 1) Rebuild();
}

u32 GmCamGetAgent() { return g_cam.agent; }

void GmCamSetFocusAgent(u32 agent) {
    // Naming the current focus again clears it, so the call works as a toggle; 0 and the followed
    // agent clear it as well.
    if (agent == g_cam.agent || agent == 0 || agent == g_cam.focus) {
        if (!g_cam.focus) return;
        g_cam.focus = 0;
    } else {
        g_cam.focus = agent;
    }
    // Controllers copy the focus when they are made, so a change needs a new one.
    Rebuild();
}

void GmCamSetRequest(u32 slot, u32 value) {
    if (slot >= 11) EdAssertFail("slot < 11", kCamSrc, ED_LINE(4207));
    g_cam.requests[slot] = value;
    u32 mode = ChooseMode();
    // A request outranked by another changes nothing, and the running controller keeps its state.
    if (mode == g_cam.mode) return;
    // Stored first because Rebuild reads it.
    g_cam.mode = mode;
    Rebuild();
}

u32 GmCamGetRequest(u32 slot) {
    if (slot >= 11) EdAssertFail("slot < 11", kCamSrc, ED_LINE(4253));
    return g_cam.requests[slot];
}

u32 GmCamGetMode() { return g_cam.mode; }
u32 GmCamHasController() { return g_cam.controller ? 1 : 0; }

void GmCamSetRearView(u32 on) {
    // Switching on is refused while slot 2, the free camera's request, is set; switching off is
    // always accepted.
    if (on && g_cam.requests[2]) return;
    g_cam.rearView = on ? 1 : 0;
}

void GmCamSetFreeLook(u32 on) {
    if (on) g_cam.rig.flags |= CAM_FREE_LOOK;
    else g_cam.rig.flags &= ~CAM_FREE_LOOK;
}
u32 GmCamIsFreeLook() { return g_cam.rig.flags & CAM_FREE_LOOK ? 1 : 0; }

void GmCamSetInvertY(u32 on) {
    if (on) g_cam.rig.flags |= CAM_INVERT_Y;
    else g_cam.rig.flags &= ~CAM_INVERT_Y;
}

void GmCamMouseMove(u32 input, float dx, float dy) {
    if (g_cam.rig.flags & CAM_INVERT_Y) dy = -dy;
    if (g_cam.controller) g_cam.controller->OnMouseMove(&g_cam.rig, input, dx, dy);
    // Cleared even when the controller ignored the movement. Being last, it lets the controller
    // still see how long the mouse had rested.
    g_cam.rig.timerMouse = 0;
}

void GmCamWheel(i32 notches) {
    if (g_cam.controller) g_cam.controller->OnWheel(&g_cam.rig, notches);
    g_cam.rig.timerMouse = 0;
}

// The inversion is applied here because GmCamUpdate passes the rate straight to the controller,
// not through GmCamMouseMove.
void GmCamSetRotateRate(float x, float y) { g_cam.rotate = Vec2{x, g_cam.rig.flags & CAM_INVERT_Y ? -y : y}; }

void GmCamNoteKeyTurn() { g_cam.rig.timerKeyTurn = 0; }
void GmCamNoteClickTarget() { g_cam.rig.timerClickTarget = 0; }
void GmCamNoteCommandTarget() { g_cam.rig.timerCommandTarget = 0; }

void GmCamAddEffect(u32 skill, u32 second, u32 key) {
    // Done before the effect is listed: if this rebuilds the camera, the new controller hears of
    // the effect once, from the call below, and not from the replay too.
    if (IsEncounterSkill(skill)) GmCamSetRequest(10, 1);
    g_cam.effects.Add(Effect{skill, second, key});
    if (g_cam.controller) g_cam.controller->AddEffect(skill);
}

void GmCamRemoveEffect(u32 key) {
    for (u32 i = 0; i < g_cam.effects.count; i++) {
        if (g_cam.effects.data[i].key != key) continue;
        // Copied out because the shift below overwrites the entry.
        u32 skill = g_cam.effects.data[i].skill;
        if (g_cam.controller) g_cam.controller->RemoveEffect(skill);
        // Shifts instead of swapping, to keep the order of arrival. Only the first entry with the
        // key is removed.
        for (u32 k = i + 1; k < g_cam.effects.count; k++) g_cam.effects.data[k - 1] = g_cam.effects.data[k];
        g_cam.effects.count--;
        // Comes after the removal, so a Rebuild does not replay the effect that just ended.
        if (IsEncounterSkill(skill)) GmCamSetRequest(10, 0);
        return;
    }
}

void GmCamShakeRandom(float amplitude, float seconds) {
    g_cam.shakeAmplitude = amplitude;
    g_cam.shakeTime = seconds;
}

void GmCamGetShake(float* amplitude, float* seconds) {
    *amplitude = g_cam.shakeAmplitude;
    *seconds = g_cam.shakeTime;
}

// A nonzero period makes CurrentCamera read the noise, so the random amplitude is cleared.
void GmCamShakeSmooth(float amplitude, float period, float seconds) {
    g_cam.noise.Init(amplitude, period);
    g_cam.shakeAmplitude = 0;
    g_cam.shakeTime = seconds;
    g_cam.shakePeriod = period;
}

static void CurrentCamera(bool rearAllowed, Vec3* eye, Vec3* target, float* fov) {
    const CamRig& rig = g_cam.rig;
    *eye = rearAllowed && g_cam.rearView ? rig.reverseEye.current : rig.eye.current;
    *target = rig.target.current;
    // A field of view of 0 (an option out of range) is taken as the smallest usable one.
    *fov = rig.fov.current > 0.01f ? rig.fov.current : 0.01f;
    if (g_cam.shakeTime != 0) {
        Vec3 offset;
        if (g_cam.shakePeriod != 0) {
            offset = g_cam.noise.Value();
        } else {
            offset.x = (RandomFloat() - 0.5f) * g_cam.shakeAmplitude;
            offset.y = (RandomFloat() - 0.5f) * g_cam.shakeAmplitude;
            offset.z = (RandomFloat() - 0.5f) * g_cam.shakeAmplitude;
        }
        // Eye and target move by the same offset, so the picture shakes without the view direction
        // changing.
        for (Vec3* p : {eye, target}) *p = Vec3{p->x + offset.x, p->y + offset.y, p->z + offset.z};
    }
    // A view straight up or down has no heading, so the last good pair is returned instead.
    if (eye->x != target->x || eye->y != target->y) {
        g_cam.lastEye = *eye;
        g_cam.lastTarget = *target;
    } else {
        *eye = g_cam.lastEye;
        *target = g_cam.lastTarget;
    }
}

u32 GmCamUpdate(float dt, Vec3* eye, Vec3* target, float* fov) {
    // Runs on the update after the time ran out and puts the smooth shake away.
    if (g_cam.shakeTime == 0 && g_cam.shakePeriod != 0) {
        g_cam.shakePeriod = 0;
        g_cam.noise.Clear();
    } else if (g_cam.shakeTime != 0) {
        g_cam.shakeTime -= dt;
        // Held at exactly 0, because that value is the test for no shake.
        if (g_cam.shakeTime < 0) g_cam.shakeTime = 0;
        if (g_cam.shakePeriod != 0) g_cam.noise.Advance(dt);
    }
    Controller* c = g_cam.controller;
    if (!c) return 0;
    if (g_cam.rotate.x != 0 || g_cam.rotate.y != 0) {
        // A rate of 1 over a frame of 0.02 seconds counts as 32 units of mouse movement.
        c->OnMouseMove(&g_cam.rig, 4, g_cam.rotate.x * dt * 1600, g_cam.rotate.y * dt * 1600);
        g_cam.rig.timerMouse = 0;
    }
    g_cinematicEnded = 0;
    // The controller must not be used after this point, since the request change below can delete
    // it.
    const u32 placed = c->Update(&g_cam.rig, dt, g_cam.agent);
    // The cinematic's end is acted on once its controller is done with the frame.
    if (g_cinematicEnded) {
        g_cinematicEnded = 0;
        GmCamSetRequest(0, 0);
    }
    // The outputs are left untouched when the camera could not be placed.
    if (!placed) return 0;
    CurrentCamera(true, eye, target, fov);
    Fade();
    return 1;
}

// Reads the camera without advancing it and ignores the rear view. During a random shake each call
// draws new offsets, so the result can differ from the one GmCamUpdate gave.
void GmCamGetCamera(Vec3* eye, Vec3* target, float* fov) {
    if (!eye) EdAssertFail("eye", kCamSrc, ED_LINE(4128));
    if (!target) EdAssertFail("target", kCamSrc, ED_LINE(4129));
    if (!fov) EdAssertFail("fov", kCamSrc, ED_LINE(4130));
    *eye = *target = Vec3{0, 0, 0};
    *fov = 0;
    CurrentCamera(false, eye, target, fov);
}

// The length is the distance from eye to target; it is not normalised.
void GmCamGetViewVector(Vec3* out, u32 rearView) {
    Vec3 e, t;
    float f;
    CurrentCamera(rearView != 0, &e, &t, &f);
    *out = Vec3{t.x - e.x, t.y - e.y, t.z - e.z};
}

CamRig* GmCamGetRig() { return &g_cam.rig; }

void GmCamStandardView(const Vec3* point, float yaw, Vec3* eye, Vec3* target) {
    // The target 80 units above the ground at the point (up is -z), the eye 400 units back
    // along the yaw and above the target, as the game camera stands behind a character.
    float ground = point->z;
    // Without a loaded map the point's own z is taken as the ground.
    if (MapIsLoaded()) {
        const MapPoint at{point->x, point->y, 0, nullptr};
        ground = MapGetAltitude(&at, 0);
    }
    *target = Vec3{point->x, point->y, ground - 80};
    const float pitch = 0.224f, distance = 400;
    // The pitch of 0.224 is about 12.8 degrees, so the eye stands about 390 units behind the
    // target and 89 above it.
    const Vec3 along{cosf(yaw) * cosf(pitch), sinf(yaw) * cosf(pitch), sinf(pitch)};
    *eye = Vec3{target->x - along.x * distance, target->y - along.y * distance, target->z - along.z * distance};
}
