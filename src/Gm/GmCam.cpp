// The game camera: the followed agent, the camera requests and the mode they select, the
// controller of that mode feeding the rig each frame, and the fading of the followed
// character when the eye comes close.
#include <math.h>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "ChCli/ChCliAgent.h"
#include "Gm/Gm.h"
#include "Gm/GmCamRig.h"
#include "MsCli/MsCli.h"

namespace {

const char kCamSrc[] = "GmCam";
const float kDegToRad = 0.017453292f;

float g_fovDegrees = 75;
float g_sensitivity = 1;
float DefaultFov() { return g_fovDegrees * kDegToRad; }

// ---- the followed agent as the camera sees it ----

u32 AvatarValid(u32 agent) { return agent && AvIsAgentValid(agent) && AvManagerFindAvatar(agent) ? 1 : 0; }
u32 AvatarPose(u32 agent, Vec3* position, Vec2* facing, float* height) {
    AvAgent* av = agent ? AvManagerFindAvatar(agent) : nullptr;
    if (!av) return 0;
    *position = av->position;
    *facing = av->facing;
    *height = av->bounds[1][1];
    return 1;
}
const GmCamAgentView kAvatars = {AvatarValid, AvatarPose};
const GmCamAgentView* g_agentView = &kAvatars;

// ---- the player's facing request, kept by the own character's agent object ----

Vec2 FacingRequest() {
    const ChCliAgentObject* o = ChCliGetOwnAgentObject();
    return o ? o->direction : Vec2{1, 0};
}
void SetFacingRequest(Vec2 v) {
    if (ChCliAgentObject* o = ChCliGetOwnAgentObject()) o->SetFacingGoal(v);
}
u32 RecentAgentMove() {
    const ChCliAgentObject* o = ChCliGetOwnAgentObject();
    return o && o->IsMarkRecent();
}

bool YawAligned(const CamRig& rig) {
    Vec2 f = FacingRequest();
    return fabsf(CamWrap(rig.yawTarget - atan2f(f.y, f.x))) <= 0.017453293f;
}
void TurnCharacter(const CamRig& rig) { SetFacingRequest(Vec2{cosf(rig.yawTarget), sinf(rig.yawTarget)}); }

float ViewYaw(const CamRig& rig) {
    return atan2f(rig.target.current.y - rig.eye.current.y, rig.target.current.x - rig.eye.current.x);
}

// ---- the first person shared by the follow modes ----

u32 g_firstPerson;
float g_zoomOut;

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
    u32 wide = 0, raised = 0;

    void AddEffect(u32 skill) override {
        if (skill == 2504) wide = 1;
        if (skill == 3401) raised = 1;
    }
    void RemoveEffect(u32 skill) override {
        if (skill == 2504) wide = 0;
        if (skill == 3401) raised = 0;
    }
    void End(CamRig* rig) override { OwnLimits(rig); }

protected:
    void OwnLimits(CamRig* rig) const {
        rig->distanceMin = wide ? 400.0f : 25.0f;
        rig->distanceMax = wide ? 550.0f : 900.0f;
    }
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
        if (wide) *t = Vec3{p.x + 150 * facing->x, p.y + 150 * facing->y, p.z - 180};
        else if (raised) *t = Vec3{p.x, p.y, p.z - 80};
        else *t = Vec3{p.x, p.y, p.z - 0.92f * h};
        return 1;
    }
    void FirstPersonExit(CamRig* rig, float dt) {
        if (!g_firstPerson) return;
        if (g_zoomOut > 2.0f) {
            g_zoomOut = 0;
            g_firstPerson = 0;
            // The notch out is taken within the limits outside first person, not its 1-2.
            Limits(rig);
            OnWheel(rig, -1);
        } else if (g_zoomOut > 0) {
            g_zoomOut -= 0.5f * dt;
            if (g_zoomOut < 0) g_zoomOut = 0;
        }
    }
    // The creep in toward 275 after a minute without target clicks, for a user who never zoomed.
    static void AutoZoom(CamRig* rig, float dt) {
        if (rig->timerCommandTarget >= 60 && rig->timerClickTarget >= 60 && !isfinite(rig->timerZoom) &&
            rig->distanceTarget > 275) {
            float step = 275 - rig->distanceTarget;
            rig->AddDistance(step > -5 * dt ? step : -5 * dt, false);
        }
    }
};

class FollowCam : public Follow {
public:
    u32 focus, following = 1;
    explicit FollowCam(CamRig* rig, u32 focusAgent) : focus(focusAgent) {
        rig->RestoreSaved();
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
                SetFacingRequest(a);
                if (RecentAgentMove()) rig->SetYawFromVector(a);
            }
        }
        rig->Update(dt, rate, t, a, DefaultFov());
        return 1;
    }
    void OnMouseMove(CamRig* rig, u32 input, float dx, float dy) override {
        rig->OnMouseMove(input, dx, dy, g_sensitivity);
        if (!(rig->flags & CAM_FREE_LOOK)) TurnCharacter(*rig);
    }
    void OnWheel(CamRig* rig, i32 notches) override {
        if (g_firstPerson) {
            if (notches < 0) g_zoomOut += (float)-notches;
            return;
        }
        rig->OnWheel(notches);
        TurnCharacter(*rig);
        if (rig->distanceTarget == 25.0f) g_firstPerson = 1;
    }
};

class DeathOrbit : public Controller {
public:
    float facingYaw, sign, turning = 1, height = 0;
    DeathOrbit(CamRig* rig, u32 agent) {
        Vec3 p;
        Vec2 a{1, 0};
        float h;
        g_agentView->pose(agent, &p, &a, &h);
        facingYaw = atan2f(a.y, a.x);
        float view = ViewYaw(*rig);
        sign = ((view < facingYaw) == (fabsf(facingYaw - view) < 3.14159265f)) ? 1.0f : -1.0f;
        rig->distanceMin = 150;
        rig->SetPitchCurve(0.2617994f, 0.7853982f, 150, 700);
        rig->heightOffsetTarget = 0;
        rig->SetYawAndDistance(view, 700);
    }
    u32 Update(CamRig* rig, float dt, u32 agent) override {
        Vec3 p;
        Vec2 a;
        float h;
        if (!g_agentView->valid(agent) || !g_agentView->pose(agent, &p, &a, &h)) return 0;
        if (turning != 0) rig->AddYaw(dt * sign * 0.04f, false);
        const ChCliAgentObject* o = ChCliAgentFind(agent);
        float wanted = o && (o->serverFlags & CHCLI_SERVER_DEAD) ? 0 : -0.92f * h;
        float step = 100 * dt, d = wanted - height;
        height += d > step ? step : (d < -step ? -step : d);
        rig->heightOffsetTarget = height;
        rig->Update(dt, 0.2f, p, a, DefaultFov());
        return 1;
    }
    void End(CamRig* rig) override { rig->distanceMin = 25; }
    void OnMouseMove(CamRig* rig, u32 input, float dx, float dy) override {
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

class FollowLoose : public Follow {
public:
    u32 focus, still;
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
                if (!still) rig->SetYaw(ViewYaw(*rig), true);
                rate = 8.0f;
            }
            still = s;
        }
        rig->Update(dt, rate, t, a, DefaultFov());
        return 1;
    }
    void End(CamRig* rig) override {
        rig->SetYaw(ViewYaw(*rig), true);
        OwnLimits(rig);
    }
    void OnMouseMove(CamRig* rig, u32, float dx, float dy) override {
        if (focus) return;
        if (dx != 0) rig->AddYaw(g_sensitivity * dx * -0.0013962634f, false);
        if (dy != 0) rig->AddPitch(g_sensitivity * dy * -0.0013962634f, false);
    }
    void OnWheel(CamRig*, i32) override {}
};

class FollowAutoZoom : public Follow {
public:
    explicit FollowAutoZoom(CamRig* rig) { rig->RestoreSaved(); }
    u32 Update(CamRig* rig, float dt, u32 agent) override {
        FirstPersonExit(rig, dt);
        Vec3 t;
        Vec2 a;
        if (!Target(agent, &t, &a)) return 0;
        Limits(rig);
        if (rig->timerMouse >= 0.25f && rig->timerReset >= 0.25f && !(rig->flags & CAM_FREE_LOOK))
            rig->SetYawFromVector(FacingRequest());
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
        rig->SetYaw(ViewYaw(*rig), true);
        OwnLimits(rig);
    }
    void OnMouseMove(CamRig*, u32, float, float) override {}
    void OnWheel(CamRig*, i32) override {}
};

// ---- the camera's state ----

struct Effect {
    u32 skill, second, key;
};

struct State {
    u32 agent = 0;
    CamRig rig;
    Controller* controller = nullptr;
    Vec2 rotate = {0, 0};
    u32 fadedAgent = 0;
    u8 alpha = 255;
    u32 focus = 0;
    Vec3 lastEye = {1, 1, 1}, lastTarget = {0, 0, 0};
    u32 marker = 0;
    u32 rearView = 0;
    float shakeTime = 0, shakeAmplitude = 0;
    u32 mode = 0;
    Array<Effect> effects;  // in the order they were added
    u32 requests[11] = {};
    u32 missingLogged = 0;  // modes whose controller is not built, logged once each

    ~State() { delete controller; }
};
State g_cam;

void DropController() {
    if (!g_cam.controller) return;
    g_cam.controller->End(&g_cam.rig);
    delete g_cam.controller;
    g_cam.controller = nullptr;
}

void Rebuild() {
    DropController();
    CamRig* rig = &g_cam.rig;
    u32 mode = g_cam.mode;
    if (mode == 0 || mode == 2 || mode == 4 || mode == 5 || mode == 6) {
        if (!g_agentView->valid(g_cam.agent)) mode = 0;
    } else {
        // The cinematic, free, observer and encounter cameras are not part of this client yet.
        if (!(g_cam.missingLogged & (1u << mode))) {
            g_cam.missingLogged |= 1u << mode;
            LogPrintf(2, "GmCam: camera mode %u has no controller", mode);
        }
        return;
    }
    switch (mode) {
    case 2: g_cam.controller = new DeathOrbit(rig, g_cam.agent); break;
    case 4: g_cam.controller = new FollowLoose(rig, g_cam.focus); break;
    case 5: g_cam.controller = new FollowAutoZoom(rig); break;
    case 6: g_cam.controller = new FollowSlow(rig); break;
    default: g_cam.controller = new FollowCam(rig, g_cam.focus); break;
    }
    if (mode != 2 && g_agentView->valid(g_cam.agent))
        for (u32 i = 0; i < g_cam.effects.count; i++) g_cam.controller->AddEffect(g_cam.effects.data[i].skill);
}

u32 ChooseMode() {
    static const u32 kOrder[][2] = {{2, 3}, {8, 8}, {7, 7}, {0, 1}, {1, 2}, {10, 9}, {6, 6}, {3, 4}, {4, 5}};
    for (const auto& o : kOrder)
        if (g_cam.requests[o[0]]) return o[1];
    return 0;
}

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
    if (q < 4225) {
        agent = AvGetPlayerAgent();
        alpha = GmCamFadeAlpha(sqrtf(q));
    }
    if (agent == g_cam.fadedAgent && alpha == g_cam.alpha) return;
    if (g_cam.fadedAgent != agent && AvatarValid(g_cam.fadedAgent)) AvSetOpacity(g_cam.fadedAgent, 255);
    if (AvatarValid(agent)) AvSetOpacity(agent, alpha);
    g_cam.fadedAgent = agent;
    g_cam.alpha = alpha;
}

}  // namespace

void GmCamSetAgentView(const GmCamAgentView* view) { g_agentView = view ? view : &kAvatars; }

u8 GmCamFadeAlpha(float distance) {
    if (distance >= 65) return 255;
    if (distance <= 55) return 0;
    float a = nearbyintf((distance - 55) * 0.1f * 255);
    return (u8)(a > 255 ? 255 : a);
}

void GmCamSetFov(float degrees) { g_fovDegrees = degrees; }
float GmCamGetFov() { return g_fovDegrees; }

void GmCamSetRotationSpeed(float speed) { g_sensitivity = speed < 0.001f ? 0.001f : speed; }
float GmCamGetRotationSpeed() { return g_sensitivity; }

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
    g_cam.shakeTime = g_cam.shakeAmplitude = 0;
    g_cam.mode = 0;
}

void GmCamSetAgent(u32 agent) {
    g_cam.agent = agent;
    g_cam.marker = 0;
    Rebuild();
}

void GmCamClearAgent(u32 agent) {
    if (agent != g_cam.agent) return;
    g_cam.agent = 0;
    if (g_cam.mode != 1) Rebuild();
}

u32 GmCamGetAgent() { return g_cam.agent; }

void GmCamSetFocusAgent(u32 agent) {
    if (agent == g_cam.agent || agent == 0 || agent == g_cam.focus) {
        if (!g_cam.focus) return;
        g_cam.focus = 0;
    } else {
        g_cam.focus = agent;
    }
    Rebuild();
}

void GmCamSetRequest(u32 slot, u32 value) {
    if (slot >= 11) EdAssertFail("slot < 11", kCamSrc, ED_LINE(4207));
    g_cam.requests[slot] = value;
    u32 mode = ChooseMode();
    if (mode == g_cam.mode) return;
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
    g_cam.rig.timerMouse = 0;
}

void GmCamWheel(i32 notches) {
    if (g_cam.controller) g_cam.controller->OnWheel(&g_cam.rig, notches);
    g_cam.rig.timerMouse = 0;
}

void GmCamSetRotateRate(float x, float y) {
    g_cam.rotate = Vec2{x, g_cam.rig.flags & CAM_INVERT_Y ? -y : y};
}

void GmCamNoteKeyTurn() { g_cam.rig.timerKeyTurn = 0; }
void GmCamNoteClickTarget() { g_cam.rig.timerClickTarget = 0; }
void GmCamNoteCommandTarget() { g_cam.rig.timerCommandTarget = 0; }

void GmCamAddEffect(u32 skill, u32 second, u32 key) {
    if (IsEncounterSkill(skill)) GmCamSetRequest(10, 1);
    g_cam.effects.Add(Effect{skill, second, key});
    if (g_cam.controller) g_cam.controller->AddEffect(skill);
}

void GmCamRemoveEffect(u32 key) {
    for (u32 i = 0; i < g_cam.effects.count; i++) {
        if (g_cam.effects.data[i].key != key) continue;
        u32 skill = g_cam.effects.data[i].skill;
        if (g_cam.controller) g_cam.controller->RemoveEffect(skill);
        for (u32 k = i + 1; k < g_cam.effects.count; k++) g_cam.effects.data[k - 1] = g_cam.effects.data[k];
        g_cam.effects.count--;
        if (IsEncounterSkill(skill)) GmCamSetRequest(10, 0);
        return;
    }
}

void GmCamShakeRandom(float amplitude, float seconds) {
    g_cam.shakeAmplitude = amplitude;
    g_cam.shakeTime = seconds;
}

static void CurrentCamera(bool rearAllowed, Vec3* eye, Vec3* target, float* fov) {
    const CamRig& rig = g_cam.rig;
    *eye = rearAllowed && g_cam.rearView ? rig.reverseEye.current : rig.eye.current;
    *target = rig.target.current;
    // A field of view of 0 (an option out of range) is taken as the smallest usable one.
    *fov = rig.fov.current > 0.01f ? rig.fov.current : 0.01f;
    if (g_cam.shakeTime != 0) {
        for (Vec3* p : {eye, target}) {
            p->x += (RandomFloat() - 0.5f) * g_cam.shakeAmplitude;
            p->y += (RandomFloat() - 0.5f) * g_cam.shakeAmplitude;
            p->z += (RandomFloat() - 0.5f) * g_cam.shakeAmplitude;
        }
    }
    if (eye->x != target->x || eye->y != target->y) {
        g_cam.lastEye = *eye;
        g_cam.lastTarget = *target;
    } else {
        *eye = g_cam.lastEye;
        *target = g_cam.lastTarget;
    }
}

u32 GmCamUpdate(float dt, Vec3* eye, Vec3* target, float* fov) {
    if (g_cam.shakeTime != 0) {
        g_cam.shakeTime -= dt;
        if (g_cam.shakeTime < 0) g_cam.shakeTime = 0;
    }
    Controller* c = g_cam.controller;
    if (!c) return 0;
    if (g_cam.rotate.x != 0 || g_cam.rotate.y != 0) {
        c->OnMouseMove(&g_cam.rig, 4, g_cam.rotate.x * dt * 1600, g_cam.rotate.y * dt * 1600);
        g_cam.rig.timerMouse = 0;
    }
    if (!c->Update(&g_cam.rig, dt, g_cam.agent)) return 0;
    CurrentCamera(true, eye, target, fov);
    Fade();
    return 1;
}

void GmCamGetCamera(Vec3* eye, Vec3* target, float* fov) {
    if (!eye) EdAssertFail("eye", kCamSrc, ED_LINE(4128));
    if (!target) EdAssertFail("target", kCamSrc, ED_LINE(4129));
    if (!fov) EdAssertFail("fov", kCamSrc, ED_LINE(4130));
    *eye = *target = Vec3{0, 0, 0};
    *fov = 0;
    CurrentCamera(false, eye, target, fov);
}

void GmCamGetViewVector(Vec3* out, u32 rearView) {
    Vec3 e, t;
    float f;
    CurrentCamera(rearView != 0, &e, &t, &f);
    *out = Vec3{t.x - e.x, t.y - e.y, t.z - e.z};
}

CamRig* GmCamGetRig() { return &g_cam.rig; }

void GmCamStandardView(const Vec3* point, float yaw, Vec3* eye, Vec3* target) {
    // Up is -z.
    *target = Vec3{point->x, point->y, point->z - 80};
    const float pitch = 0.224f, distance = 400;
    Vec3 back{sinf(yaw) * cosf(pitch), cosf(yaw) * cosf(pitch), -sinf(pitch)};
    *eye = Vec3{target->x - back.x * distance, target->y - back.y * distance, target->z - back.z * distance};
}
