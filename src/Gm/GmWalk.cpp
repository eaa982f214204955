// Player movement: the movement commands bound to keys turned into walk, turn, facing and
// stop orders for the player's own character through the character client's agent object.
#include <math.h>

#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliAgent.h"
#include "Engine/Agent/Ag.h"
#include "Av/AvAgent.h"
#include "Engine/Map/Map.h"
#include "Evt/Evt.h"
#include "Gm/Gm.h"
#include "Gr/GrTrans.h"

namespace {

const float kInf = INFINITY;

struct Walk {
    u32 player;
    u32 options;  // bit 0 double-tap, bit 1 flushing
    u32 buttons;
    u32 autoRun;
    u32 forward, back, strafeA, strafeB, turnA, turnB;
    u32 windowTime[3];  // ms of the first press of forward (1) and back (2); 0 closed
    u32 lastSend;
    float lastTurn;
    u32 turnAround;
    Vec2 lastGoal;
    i32 lastGoalPlane;
    u32 steerSince;    // ms the steering point was last picked; 0 not steering
    Vec2 steerPoint;   // the cursor's screen point while steering
    u32 steering;      // 1 while camera request 6 is raised
    Vec2 analog;       // the analog move direction; (0, 0) none
    u32 analogSend;    // ms of the last analog walk
    u32 analogActive;  // 1 while camera request 3 is raised
    i32 lastForward, lastStrafe;
    float lastTurnInput;
    float turnTime;
    u32 walking;
    u32 turnAroundTime;
    // Direction keys pressed since the last step, and those of them already released: a tap
    // that begins and ends between two frames (a slow frame) still walks for one step.
    u32 unstepped, releaseAfterStep;
};
Walk g_walk;

void ClearGoal() {
    g_walk.lastGoal = Vec2{kInf, kInf};
    g_walk.lastGoalPlane = 0;
}

u32 Now() {
    u32 t = TimeGetMs();
    return t ? t : 1;
}

// When the key press under way happened: a player's two presses are as far apart as the
// player made them, however late a busy machine reads them.
u32 PressTime() {
    u32 t = EvtGetEventTime();
    return t ? t : 1;
}

// Whether the double-tap window that a first press opened is still open at this press.
bool WindowOpen(u32 index) {
    u32 t = g_walk.windowTime[index];
    if (t && PressTime() - t < 200) return true;
    g_walk.windowTime[index] = 0;
    return false;
}

ChCliAgentObject* Own() {
    if (!g_walk.player) return nullptr;
    ChCliAgentObject* o = ChCliGetOwnAgentObject();
    if (!o || (o->type >> 28) != 3 || (o->type & 0x0FFFFFFF) != g_walk.player || !AgIsAgentValid(o->agent))
        return nullptr;
    return o;
}

Vec2 Normalised(Vec2 v) {
    float l = sqrtf(v.x * v.x + v.y * v.y);
    return l > 0 ? Vec2{v.x / l, v.y / l} : Vec2{0, 0};
}

// The camera's horizontal view direction; (0, 0) when the camera has none.
Vec2 ViewDirection() {
    Vec3 v;
    GmCamGetViewVector(&v, 0);
    if (!isfinite(v.x) || !isfinite(v.y)) return Vec2{0, 0};
    return Normalised(Vec2{v.x, v.y});
}

void SetTurn(ChCliAgentObject* o, float t) {
    if (t == g_walk.lastTurn) return;
    g_walk.lastTurn = t;
    o->Turn(t);
}

// A walk along d: with send, the character client moves the character at once and tells the
// server, and the goal is recorded; without, the character only moves on the client (its
// direction refreshed between the orders the server hears).
void SendWalk(ChCliAgentObject* o, Vec2 d, float distance, i32 f, i32 s, u32 send = 1) {
    MapPoint p;
    AgGetPosition(&p, o->agent);
    Vec2 n = Normalised(d);
    Vec2 goal{p.x + n.x * distance, p.y + n.y * distance};
    if (goal.x == g_walk.lastGoal.x && goal.y == g_walk.lastGoal.y && g_walk.lastGoalPlane == -1) return;
    if (send) {
        g_walk.lastGoal = goal;
        g_walk.lastGoalPlane = -1;
        g_walk.lastSend = Now();
    }
    const float direction[2] = {n.x, n.y};
    ChCliMoveDirection(direction, (float)f, distance, (float)s, send);
}

void Stop(ChCliAgentObject* o) {
    ClearGoal();
    g_walk.lastSend = Now();
    o->StopMove();
}

// A walk to a ground point, ordered when it is not the goal already sent.
void MoveTo(const MapPoint& p) {
    if (p.x == g_walk.lastGoal.x && p.y == g_walk.lastGoal.y && g_walk.lastGoalPlane == (i32)p.plane) return;
    g_walk.lastGoal = Vec2{p.x, p.y};
    g_walk.lastGoalPlane = (i32)p.plane;
    g_walk.lastSend = Now();
    ChCliMoveToPoint(&p);
}

// The ground under a screen point of the game view (normalised, -1 to 1), through the
// camera's transforms.
bool PickGround(float x, float y, MapPoint* out) {
    GrVec3 a, b;
    GrTransUnproject(&a, 0, x, y);
    GrTransUnproject(&b, 1, x, y);
    Vec3 origin{a.x, a.y, a.z}, dir{b.x - a.x, b.y - a.y, b.z - a.z};
    float l = sqrtf(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    if (!(l > 0) || !isfinite(l)) return false;
    dir = Vec3{dir.x / l, dir.y / l, dir.z / l};
    Vec3 hit;
    u32 plane = 0;
    if (!MapPickPoint(&origin, &dir, &hit, &plane)) return false;
    *out = MapPoint{hit.x, hit.y, plane, nullptr};
    return true;
}

// Steering ends: the character faces the camera's way and stops.
void EndSteering(ChCliAgentObject* o) {
    g_walk.steering = 0;
    GmCamSetRequest(6, 0);
    if (!o) return;
    Vec2 view = ViewDirection();
    if (view.x != 0 || view.y != 0) o->SetFacingGoal(view);
    Stop(o);
}

void KeyboardStep(ChCliAgentObject* o, float dt, bool* moving) {
    const bool suppressed = (g_walk.options & 2) != 0;
    const bool freeLook = GmCamIsFreeLook() != 0;
    const bool strafeTurn = (g_walk.buttons & 4) && !freeLook;
    i32 f = (g_walk.autoRun || g_walk.forward || (g_walk.buttons & 5) == 5 ? 1 : 0) - (g_walk.back ? 1 : 0);
    i32 s = (i32)g_walk.strafeB - (i32)g_walk.strafeA;
    if (strafeTurn) s += (i32)g_walk.turnB - (i32)g_walk.turnA;
    float t = 0;
    Vec2 v;
    if (!strafeTurn && !(f == 0 && s == 0 && !(AgGetVelocity(&v, o->agent)->x == 0 && v.y == 0)))
        t = (float)g_walk.turnA - (float)g_walk.turnB;
    if (f == 0 && s == 0 && t == 0 && g_walk.lastForward == 0 && g_walk.lastStrafe == 0 && g_walk.lastTurnInput == 0)
        return;
    if (t != 0 && g_walk.lastTurnInput == 0) GmCamNoteKeyTurn();
    if (!suppressed && (f || s) && !g_walk.walking && !freeLook) {
        Vec2 view = ViewDirection();
        if (view.x != 0 || view.y != 0) o->SetFacingGoal(view);
    }
    if (t == 0) {
        g_walk.turnTime = 0;
    } else if (f || s) {
        float scale = g_walk.turnTime < 0.5f    ? 0.425f
                      : g_walk.turnTime < 0.75f ? 0.565f
                      : g_walk.turnTime < 1.0f  ? 0.752f
                                                : 1;
        t *= scale;
        g_walk.turnTime += dt;
    } else {
        g_walk.turnTime = kInf;
    }
    Vec2 g = o->direction;
    if (!suppressed && t != 0) {
        float a = t * dt * 2.0943952f, c = cosf(a), sn = sinf(a);
        g = Vec2{c * g.x - sn * g.y, sn * g.x + c * g.y};
        o->SetFacingGoal(g);
    }
    Vec2 side{g.y, -g.x}, d{0, 0};
    if (f && !s) d = Vec2{g.x * (float)f, g.y * (float)f};
    else if (s && !f) d = Vec2{side.x * (float)s, side.y * (float)s};
    else if (f && s) {
        float k = f > 0 ? 2.0f : 1.0f;
        d = Normalised(Vec2{k * g.x * (float)f + side.x * (float)s, k * g.y * (float)f + side.y * (float)s});
    }
    bool turnChanged = t != g_walk.lastTurn;
    SetTurn(o, t);
    if (f != g_walk.lastForward || s != g_walk.lastStrafe || (g_walk.lastTurnInput != 0 && t == 0) || turnChanged) {
        if (f || s) SendWalk(o, d, 768, f, s);
        else Stop(o);
    } else if (f || s) {
        MapPoint p;
        AgGetPosition(&p, o->agent);
        Vec2 toGoal{g_walk.lastGoal.x - p.x, g_walk.lastGoal.y - p.y};
        if (!isfinite(toGoal.x) || toGoal.x * toGoal.x + toGoal.y * toGoal.y < 65536) {
            SendWalk(o, d, 768, f, s);
        } else {
            Vec2 n = Normalised(toGoal);
            const u32 elapsed = Now() - g_walk.lastSend;
            const float dx = d.x - n.x, dy = d.y - n.y;
            if (GmWalkShouldResend(elapsed, dx, dy)) SendWalk(o, d, 768, f, s);
            else if (elapsed >= 50 && dx * dx + dy * dy >= 0.0003f) SendWalk(o, d, 768, f, s, 0);
        }
    }
    g_walk.lastForward = f;
    g_walk.lastStrafe = s;
    g_walk.lastTurnInput = t;
    *moving = f || s || t != 0;
}

void TurnAround(ChCliAgentObject* o) {
    g_walk.turnAround = 0;
    Vec2 view = ViewDirection();
    Vec2 back = (view.x != 0 || view.y != 0) ? Vec2{-view.x, -view.y} : Vec2{-o->direction.x, -o->direction.y};
    SetTurn(o, 0);
    SendWalk(o, back, 2, 1, 0);
    o->SetFacingGoal(back);
}

// The analog direction, taken relative to the camera's view: a walk at most every 16 ms; the
// return to rest faces the camera's way and stops.
void AnalogStep(ChCliAgentObject* o) {
    Walk& w = g_walk;
    if (w.analog.x != 0 || w.analog.y != 0) {
        if (!w.analogActive) {
            GmCamSetRequest(3, 1);
            w.analogActive = 1;
        }
        u32 now = Now();
        if (now - w.analogSend < 16 || (w.options & 2)) return;
        Vec3 v;
        GmCamGetViewVector(&v, 0);
        float a = atan2f(w.analog.y, w.analog.x) - 1.5707964f + (isfinite(v.x) ? atan2f(v.y, v.x) : 0);
        SendWalk(o, Vec2{cosf(a), sinf(a)}, 768, 1, 0);
        w.analogSend = now;
        return;
    }
    Vec2 view = ViewDirection();
    if (view.x != 0 || view.y != 0) o->SetFacingGoal(view);
    GmCamSetRequest(3, 0);
    Stop(o);
    w.analogActive = 0;
    w.analogSend = 0;
}

}  // namespace

u32 GmWalkKind(i32 forward, i32 strafe) {
    u32 column = strafe < 0 ? 0 : (strafe == 0 ? 1 : 2);
    static const u32 kKinds[3][3] = {{5, 4, 6}, {7, 1, 8}, {2, 1, 3}};
    return kKinds[forward < 0 ? 0 : (forward == 0 ? 1 : 2)][column];
}

u32 GmWalkShouldResend(u32 elapsedMs, float dx, float dy) {
    float q = dx * dx + dy * dy;
    if (elapsedMs < 250) return 0;
    if (elapsedMs < 500) return q >= 0.268f;
    return q >= 0.0003f;
}

void GmWalkSetDoubleTap(u32 on) {
    if (on) {
        g_walk.options |= 1;
    } else {
        g_walk.options &= ~1u;
        for (u32& w : g_walk.windowTime) w = 0;
    }
}

void GmWalkReset() {
    g_walk.unstepped = g_walk.releaseAfterStep = 0;
    g_walk.autoRun = 0;
    g_walk.forward = g_walk.back = g_walk.strafeA = g_walk.strafeB = g_walk.turnA = g_walk.turnB = 0;
    for (u32& w : g_walk.windowTime) w = 0;
    g_walk.turnAround = 0;
    g_walk.turnAroundTime = 0;
    if (g_walk.walking) GmCamSetRequest(4, 0);
    if (g_walk.steering) GmCamSetRequest(6, 0);
    if (g_walk.analogActive) GmCamSetRequest(3, 0);
    g_walk.analogActive = 0;
    g_walk.analog = Vec2{0, 0};
    g_walk.analogSend = 0;
    g_walk.walking = 0;
    g_walk.steering = 0;
    g_walk.buttons = 0;
    g_walk.steerSince = 0;
    g_walk.steerPoint = Vec2{0, 0};
    g_walk.lastForward = g_walk.lastStrafe = 0;
    g_walk.lastTurnInput = 0;
    g_walk.lastTurn = 0;
    ClearGoal();
}

void GmWalkSetPlayer(u32 player) {
    GmWalkReset();
    g_walk.player = player;
}

void GmWalkShutdown() {
    GmWalkReset();
    g_walk.options = 0;
    g_walk.player = 0;
}

namespace {

// A direction command's bit in the unstepped and release masks; 0 for the others.
u32 DirectionBit(u32 command) {
    switch (command) {
    case 145: return 1;
    case 146: return 2;
    case 162: return 4;
    case 163: return 8;
    case 172: return 16;
    case 173: return 32;
    default: return 0;
    }
}

}  // namespace

u32 GmWalkCommandDown(u32 command) {
    Walk& w = g_walk;
    w.unstepped |= DirectionBit(command);
    w.releaseAfterStep &= ~DirectionBit(command);
    const bool doubleTap = w.options & 1;
    switch (command) {
    case 145: w.strafeA = 1, w.strafeB = 0; break;
    case 146: w.strafeB = 1, w.strafeA = 0; break;
    case 162: w.turnA = 1, w.turnB = 0; break;
    case 163: w.turnB = 1, w.turnA = 0; break;
    case 172:
        if (doubleTap) {
            if (WindowOpen(2)) return GmWalkCommandDown(177);
            w.windowTime[2] = PressTime();
        }
        w.back = 1, w.autoRun = 0, w.forward = 0;
        break;
    case 173:
        if (doubleTap && WindowOpen(1)) {
            w.windowTime[1] = 0;
            w.autoRun = 1, w.forward = 0, w.back = 0;
        } else {
            if (doubleTap) w.windowTime[1] = PressTime();
            w.forward = 1, w.autoRun = 0, w.back = 0;
        }
        break;
    case 177:
        w.windowTime[2] = 0;
        if (!(w.buttons & 7)) {
            w.turnAround = 1;
            w.turnAroundTime = Now();
        }
        break;
    case 183: w.autoRun = !w.autoRun, w.forward = 0, w.back = 0; break;
    default: return 0;
    }
    w.options &= ~2u;
    return 1;
}

namespace {

// Whether any key bound to the command is still held.
u32 CommandHeld(u32 command) {
    u32 index = 0, key = 0;
    while (FrKeyMapFind(command, &index, &key))
        if (FrIsKeyDown(key)) return 1;
    return 0;
}

}  // namespace

u32 GmWalkCommandUp(u32 command) {
    Walk& w = g_walk;
    if (w.unstepped & DirectionBit(command)) {
        w.releaseAfterStep |= DirectionBit(command);
        return 1;
    }
    // A press of one direction dropped its opposite: on release the opposite comes back when
    // its key is still held.
    switch (command) {
    case 145: w.strafeA = 0, w.strafeB = CommandHeld(146); break;
    case 146: w.strafeB = 0, w.strafeA = CommandHeld(145); break;
    case 162: w.turnA = 0, w.turnB = CommandHeld(163); break;
    case 163: w.turnB = 0, w.turnA = CommandHeld(162); break;
    case 172: w.back = 0, w.forward = CommandHeld(173); break;
    case 173: w.forward = 0, w.back = CommandHeld(172); break;
    default: return 0;
    }
    return 1;
}

void GmWalkStopAutoRun() { g_walk.autoRun = 0; }
u32 GmWalkIsAutoRun() { return g_walk.autoRun; }

namespace {

void StepOwn(ChCliAgentObject* o, float dt) {
    bool moving = false;
    if ((g_walk.buttons & 7) == 1 && g_walk.steerSince) {
        u32 now = Now();
        if (now - g_walk.steerSince >= (g_walk.steering ? 100u : 750u)) {
            MapPoint hit;
            if (!(g_walk.options & 2) && PickGround(g_walk.steerPoint.x, g_walk.steerPoint.y, &hit)) {
                MapPoint p;
                AgGetPosition(&p, o->agent);
                SendWalk(o, Vec2{hit.x - p.x, hit.y - p.y}, 768, 1, 0);
            }
            if (!g_walk.steering) GmCamSetRequest(6, 1);
            g_walk.steering = 1;
            g_walk.steerSince = now;
        }
    } else if (g_walk.turnAround) {
        TurnAround(o);
    } else if (g_walk.analogActive || g_walk.analog.x != 0 || g_walk.analog.y != 0) {
        AnalogStep(o);
    } else {
        KeyboardStep(o, dt, &moving);
    }
    u32 walking = (g_walk.turnAroundTime && Now() - g_walk.turnAroundTime < 500) || moving ? 1 : 0;
    if (walking != g_walk.walking) {
        GmCamSetRequest(4, walking);
        g_walk.walking = walking;
    }
}

}  // namespace

void GmWalkStep(float dt) {
    if (ChCliAgentObject* o = Own()) StepOwn(o, dt);
    // The taps released before this step end now; the next step stops them.
    const u32 release = g_walk.releaseAfterStep;
    g_walk.unstepped = g_walk.releaseAfterStep = 0;
    for (u32 command : {145u, 146u, 162u, 163u, 172u, 173u})
        if (release & DirectionBit(command)) GmWalkCommandUp(command);
}

void GmWalkFlush() {
    g_walk.options |= 2;
    g_walk.autoRun = 0;
    GmWalkStep(0);
}

void GmWalkSteerStart() {
    g_walk.options &= ~2u;
    g_walk.buttons |= 1;
    g_walk.steerPoint = Vec2{0, 0};
    g_walk.steerSince = 0;
    g_walk.turnAround = 0;
    g_walk.turnAroundTime = 0;
    g_walk.autoRun = 0;
}

void GmWalkMouseMoved(float x, float y) {
    float dx = x - g_walk.steerPoint.x, dy = y - g_walk.steerPoint.y;
    if (dx * dx + dy * dy >= 0.001f) g_walk.steerPoint = Vec2{x, y};
    if (!(g_walk.buttons & 1)) return;
    if (!g_walk.steerSince) g_walk.steerSince = Now();
    g_walk.options &= ~2u;
    g_walk.autoRun = 0;
}

void GmWalkButtonsChanged(u32 state, u32 force) {
    g_walk.buttons = (g_walk.buttons & 1) | (state & 6);
    if (force) g_walk.options &= ~2u;
    else if (g_walk.options & 2) return;
    if (g_walk.buttons > 1 && g_walk.steering) EndSteering(Own());
}

void GmWalkSteerEnd() {
    g_walk.steerPoint = Vec2{0, 0};
    g_walk.buttons &= ~1u;
    g_walk.steerSince = 0;
    if (!(g_walk.options & 2) && g_walk.steering) EndSteering(Own());
}

void GmWalkClickToMove(float x, float y) {
    GmWalkFlush();
    g_walk.options &= ~2u;
    g_walk.buttons |= 1;
    g_walk.steerPoint = Vec2{x, y};
    g_walk.steerSince = Now();
    g_walk.turnAround = 0;
    g_walk.turnAroundTime = 0;
    g_walk.autoRun = 0;
    if (!Own()) return;
    MapPoint hit;
    if (!PickGround(x, y, &hit)) return;
    AvSelectPlaceGroundMarker(&hit);
    MoveTo(hit);
}

void GmWalkDevGoToCursor(float x, float y) {
    MapPoint hit;
    if (PickGround(x, y, &hit)) ChCliSendPoint4E(&hit);
}

void GmWalkToPoint(const MapPoint* point) {
    GmWalkFlush();
    if (!Own()) return;
    MoveTo(*point);
}

void GmWalkSetAnalog(float x, float y) { g_walk.analog = Vec2{x, y}; }

void GmWalkEnable(u32 on) { GmWalkSetDoubleTap(on); }

void GmWalkClearPassive() { g_walk.options &= ~2u; }

void GmWalkKeyDown(u32 action, u32* handled) {
    const u32 taken = GmWalkCommandDown(action);
    if (handled) *handled = taken;
}

void GmWalkUpdate(float seconds) { GmWalkStep(seconds); }

void GmWalkUpdatePassive() { GmWalkFlush(); }

void GmWalkStop() {
    ClearGoal();
    g_walk.lastSend = Now();
    ChCliReportPosition();
}
