// The compass frame: its layout (height 1.1 times the width, the disc at its left edge), the
// parts it builds at the first draw, the per-frame update that moves the centre after the
// player (smoothly while observing) and turns the disc with the camera, the flags the player
// arms with clicks, keys and drags, its requests and the notices it passes to its parts.
#include <math.h>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "Engine/Map/Map.h"
#include "Gm/Compass/CompassInt.h"
#include "Gm/Gm.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"
#include "Snd/Snd.h"

namespace {

// The draw message works out the disc's rectangle, creates the parts that don't exist yet or moves
// those that do, and ends in Update, which the draw-step notice also runs with the time passed.
// Flag input meets in three fields: `armed`, `pressed` and `dragPending`. Clicks and the key timer
// set them, Update turns a pending request into a drag, and the drag messages 36 to 40 follow it
// until FlagClick or a drop on the 3-D view sends the flag. Notices go to the canvas, markers or
// quest targets, and helpers further down serve those parts through messages to the frame.
const char kSrc[] = "Compass";

enum : u32 {
    // The value lies just below 0x10000000, so CompassProc treats it as a message and not as a
    // notice.
    COMPASS_PARTS_REQUEST = 0x0FFFFFF0,  // the tests' view of the object
    CHILD_COMPASS = 13,
    TIMER_KEY = 0,
    PREF_COMPASS_LOCK = 92,
    CURSOR_NO_TAKER = 89820,
};

// The notices the compass follows.
enum : u32 {
    NOTICE_EXPLORED = 0x1000008D,
    NOTICE_MARKER = 0x1000008E,
    NOTICE_STROKE = 0x1000009B,
    NOTICE_POINT_PING = 0x1000009C,
    NOTICE_HERO_FLAG = 0x1000009D,
    NOTICE_PARTY_FLAG = 0x1000009E,
    NOTICE_MARKED_AGENT = 0x10000112,
    NOTICE_QUEST_ADDED = 0x10000148,
    NOTICE_QUEST_CLEARED = 0x1000014A,
    NOTICE_QUEST_MOVED = 0x1000014B,
    NOTICE_QUEST_REMOVED = 0x1000014C,
    NOTICE_QUEST_ACTIVE = 0x1000014D,
    NOTICE_QUEST_MARKER = 0x1000014E,
};
// Each code registered here has a case in OnNotice; one added without a case there would end up in
// FrDefProc. The five unnamed codes lead to nothing more than a Rebuild.
const u32 kNotices[] = {NOTICE_EXPLORED,     NOTICE_MARKER,        NOTICE_STROKE,       NOTICE_POINT_PING,
                        NOTICE_HERO_FLAG,    NOTICE_PARTY_FLAG,    NOTICE_MARKED_AGENT, 0x10000118,
                        0x10000119,          0x1000011B,           0x1000011C,          0x1000011F,
                        NOTICE_QUEST_ADDED,  NOTICE_QUEST_CLEARED, NOTICE_QUEST_MOVED,  NOTICE_QUEST_REMOVED,
                        NOTICE_QUEST_ACTIVE, NOTICE_QUEST_MARKER};

// One object per frame, created and deleted by CompassProc and kept in the frame's parameter. The
// part pointers are null until the first Draw, and `buttons` may stay null longer, so handlers
// test them before use.
struct Compass {
    // The flag that the running or pending drag carries, or COMPASS_FLAG_NONE.
    u32 armed = COMPASS_FLAG_NONE;
    // The camera's direction on the ground, kept up to date even when the compass is locked;
    // `direction` is what the disc is really turned by.
    float heading[2] = {0, 1};
    // Set where a flag is armed and used up by the next Update, which starts the drag.
    u32 dragPending = 0;
    // The flag whose key was pressed once and is waiting for a second press or the timer.
    u32 pressed = COMPASS_FLAG_NONE;
    HFrame frame = 0;
    u32 hoveredMarker = 0;
    float smoothing = 0.5f;
    float centre[2] = {0, 0};
    // Keeps its last value when neither the player nor an observed marker gives a position.
    float target[2] = {0, 0};
    float velocity[2] = {0, 0};
    float direction[2] = {0, 1};
    CompassAIControl* buttons = nullptr;
    CompassCanvas* canvas = nullptr;
    CompassModel* face = nullptr;
    CompassMap* minimap = nullptr;
    CompassMarker* markers = nullptr;
    CompassTarget* targets = nullptr;
    HFrameImageList flagImages = nullptr;
    HFrameImageList markerImages = nullptr;
    float rect[4] = {0, 0, 0, 0};
};

u32 (*g_clock)() = nullptr;

Compass* Of(const FrMsgRecord* record) { return (Compass*)*record->param; }

HFrameImageList LoadImages(u32 format, const u32 cell[2], const u32 texture[2], u32 fileId, u32 cells) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    return FrImageListLoad(format, 7, 0x12, cell, texture, name, cells);
}

// The part objects and their state survive this; it clears the frame's models, which the parts'
// Draw calls supply.
void Rebuild(Compass* c) { FrClearModels(c->frame); }

// The flag condition: flags can be commanded in an instance by a leader with henchmen or
// heroes in the party, or by a player with active heroes.
bool FlagsCommandable() {
    if (MsCliGetInstanceType() == 0) return false;
    if (PyCliIsLeader()) {
        const u32 party = PyCliGetParty();
        if (PyCliPartyGetHenchmanCount(party) > 0 || PyCliPartyGetHeroCount(party) > 0) return true;
    }
    // A leader without henchmen or heroes in the party also comes to this test.
    return ChCliHeroGetActiveCount() != 0;
}

// This forgets the flag but leaves a running drag alone; callers that must stop the drag call
// EndDrag as well.
void Drop(Compass* c) {
    c->armed = COMPASS_FLAG_NONE;
    Rebuild(c);
}

void EndDrag() { FrDragCancel(); }

// The clearing paths pass COMPASS_FLAG_NONE here instead of the number of one flag.
void Unplace(Compass* c, u32 flag) {
    if (c->canvas) c->canvas->Unplace(flag);
}

void Update(Compass* c, float dt) {
    // The handlers only ask for a drag. It starts here, and resetting the field makes one request
    // start one drag.
    if (c->dragPending) {
        FrDragBegin(c->frame, 0, 1, 0, nullptr, 0);
        Rebuild(c);
        c->dragPending = 0;
    }
    // The minimap is created in Draw, so before the first one there is nothing to move.
    if (!c->minimap) return;
    const u32 player = AvGetPlayerAgent();
    if (player && AvIsAgentValid(player)) {
        Vec3 p;
        AvGetPosition(&p, player);
        c->target[0] = p.x, c->target[1] = p.y;
    } else if (const u32 marker = AvGetObservedMarker()) {
        ChCliMarker m;
        if (ChCliGetMarker(marker, &m)) c->target[0] = m.x, c->target[1] = m.y;
    }
    if (MsCliIsObserving()) {
        // A critically damped spring of time constant 0.5 s.
        const float w = 2 / c->smoothing, x = w * dt, e = 1 / (1 + x + x * x / 2 + x * x * x / 6);
        // With smoothing 0.5, w is 4. For dt 0.1, x is 0.4 and e about 0.671; a centre at 0 at
        // rest with its target at 10 gets change -10 and temp -4, so it moves to about 0.61 with a
        // velocity of about 10.7. With dt 0, e is 1 and temp is 0, so nothing moves.
        for (int i = 0; i < 2; i++) {
            const float change = c->centre[i] - c->target[i];
            const float temp = (c->velocity[i] + w * change) * dt;
            c->velocity[i] = (c->velocity[i] - w * temp) * e;
            c->centre[i] = c->target[i] + (change + temp) * e;
        }
    } else {
        c->centre[0] = c->target[0], c->centre[1] = c->target[1];
    }
    Vec3 v;
    GmCamGetViewVector(&v, 0);
    const float l2 = v.x * v.x + v.y * v.y;
    // When the camera looks almost straight up or down, the ground part is shorter than about
    // 0.032. The last heading is then kept rather than dividing by a tiny length.
    if (l2 > 0.001f) {
        const float l = sqrtf(l2);
        c->heading[0] = v.x / l, c->heading[1] = v.y / l;
    }
    // The lock changes a copy, so `heading` still holds the camera's direction, and the targets
    // receive both.
    float h[2] = {c->heading[0], c->heading[1]};
    if (PrGetFlag(PREF_COMPASS_LOCK)) h[0] = 0, h[1] = 1;
    c->direction[0] = h[0], c->direction[1] = h[1];
    if (c->canvas) c->canvas->Update(c->centre, h, c->markers);
    if (c->face) c->face->Update(h);
    c->minimap->Update(c->centre, h);
    if (c->targets) c->targets->Update(c->centre, h, c->heading, dt);
    if (c->markers) c->markers->Update(c->centre, h);
}

void Draw(Compass* c, float W, float H) {
    // The disc is the largest square that leaves the height at 1.1 times the width. For 200 by
    // 110, s is 100 and the rectangle is {0, 10, 100, 110}.
    const float s = fminf(H * 0.9090909f, W);
    // An exact 1.1 ratio takes W itself, which avoids the rounding in 0.9090909.
    const float wide = W * 1.1f == H ? W : H * 0.9090909f;
    const float rect[4] = {0, H - s, wide, H};
    for (int i = 0; i < 4; i++) c->rect[i] = rect[i];
    // The buttons are created at the first draw at which flags can be commanded.
    if (FlagsCommandable()) {
        const float size[2] = {s, s};
        if (c->buttons) c->buttons->Resize(size);
        else c->buttons = new CompassAIControl(c->frame, size, c->flagImages);
    }
    // The parts need a rectangle, so they are created here and not with the frame. Later draws
    // only hand them the new one, which keeps what they have gathered.
    if (c->markers) c->markers->SetRect(rect);
    else c->markers = new CompassMarker(rect);
    if (c->face) c->face->Place(rect);
    else c->face = new CompassModel(rect);
    if (c->minimap) c->minimap->Place(rect);
    else c->minimap = new CompassMap(rect);
    if (c->targets) c->targets->SetRect(rect);
    else c->targets = new CompassTarget(c->frame, rect);
    if (c->canvas) c->canvas->SetRect(rect);
    else c->canvas = new CompassCanvas(c->frame, rect, c->markerImages);
    if (c->buttons) c->buttons->Draw(c->frame);
    c->markers->Draw(c->frame);
    c->canvas->Draw(c->frame);
    c->face->Draw(c->frame);
    c->minimap->Draw(c->frame);
    c->targets->Draw(c->frame);
    // A step of zero seconds gives the freshly drawn parts their centre and direction without
    // advancing the smoothing.
    Update(c, 0);
}

// The parts go before the image lists, because the buttons and the canvas were built with them.
// Parts never created are null, which delete accepts.
void Destroy(Compass* c) {
    delete c->canvas;
    delete c->face;
    delete c->minimap;
    delete c->targets;
    delete c->markers;
    delete c->buttons;
    HandleCloseSafe(c->flagImages);
    HandleCloseSafe(c->markerImages);
    delete c;
}

// The point of a frame's screen origin against the screen's middle.
void OriginAgainstMiddle(HFrame frame, bool* right, bool* above) {
    // A larger y counts as higher on the screen. An origin exactly in the middle counts as right
    // but not as above.
    FrPoint o;
    FrMapPoint(&o, frame, FrPoint{0, 0}, 0);
    FrSize screen;
    FrGetScreenExtent(&screen);
    *right = o.x >= screen.w / 2;
    *above = o.y > screen.h / 2;
}

void ClearMarkerHover(Compass* c) {
    c->hoveredMarker = 0;
    if (c->markers) c->markers->SetHovered(0);
    GmShellSetTextTip(c->frame, nullptr);
}

// The marker under the dragged flag, with its name as the tooltip.
void HoverMarker(Compass* c, float x, float y) {
    if (!c->markers) return;
    float at[2] = {0, 0};
    const u32 marker = c->markers->PickDisc(x, y, at);
    // While the pointer stays on one marker, or on none, the tooltip is not set again.
    if (marker == c->hoveredMarker) return;
    c->hoveredMarker = marker;
    c->markers->SetHovered(marker);
    ChCliMarker m;
    // A marker without data or a name stays highlighted but shows no tooltip.
    if (!marker || !ChCliGetMarker(marker, &m) || !m.name) {
        GmShellSetTextTip(c->frame, nullptr);
        return;
    }
    GmShellSetTextTip(c->frame, m.name);
    bool right, above;
    OriginAgainstMiddle(c->frame, &right, &above);
    // The tip is shifted toward the middle of the screen: a compass at the upper right gives 4 | 8
    // = 12 with offsets of -12, one at the lower left 2 | 1 = 3 with offsets of +12.
    const u32 mode = (right ? 4u : 2u) | (above ? 8u : 1u);
    const float offset[2] = {at[0] + (right ? -12.0f : 12.0f), at[1] + (above ? -12.0f : 12.0f)};
    FrSetTipPlacement(c->frame, 3, mode, offset);
}

// Handles a press while a flag is being dragged. Without buttons the pick stays at
// COMPASS_FLAG_NONE, so the point is treated as lying on the disc.
void FlagClick(Compass* c, float x, float y, u32 flagWord) {
    u32 b = COMPASS_FLAG_NONE, clear = 0, unavailable = 0;
    if (c->buttons) b = c->buttons->ClickPick(x, y, &clear, &unavailable);
    if (!unavailable) {
        if (flagWord & 1) Unplace(c, b);
        if (clear) Unplace(c, COMPASS_FLAG_NONE);
        // Off the buttons, a marker under the point wins and the flag goes to the marker's own
        // position and plane. With no marker the canvas places it at the point; a marker whose
        // data can't be read places nothing.
        if (b == COMPASS_FLAG_NONE) {
            float at[2];
            const u32 marker = c->markers ? c->markers->PickDisc(x, y, at) : 0;
            ChCliMarker m;
            if (marker && ChCliGetMarker(marker, &m)) {
                if (c->armed != COMPASS_FLAG_NONE) CompassSendFlag(c->armed, m.x, m.y, m.plane);
            } else if (!marker && c->canvas) {
                c->canvas->PlaceArmed(x, y);
            }
        }
        // A click on another button arms its flag; a drop on the disc only disarms (arming
        // "none" would start a drag that carries no flag).
        if (b != COMPASS_FLAG_NONE && b != c->armed) {
            c->dragPending = 1;
            c->armed = b;
            Rebuild(c);
            return;
        }
    }
    // The other outcomes end disarmed. With flag 2 armed, a click on button 3 returns above with 3
    // armed, while a click on button 2 or on the disc comes here.
    Drop(c);
}

void FlagRelease(Compass* c, float x, float y) {
    // Infinite coordinates leave everything as it was, including a waiting key.
    if (isinf(x) || isinf(y)) return;
    // A mouse release overrides a key press still waiting, so the timer can't change the armed
    // flag afterwards.
    c->pressed = COMPASS_FLAG_NONE;
    FrKillTimer(c->frame, TIMER_KEY);
    if (!c->buttons) return;
    u32 clear = 0, unavailable = 0;
    u32 b = c->buttons->ClickPick(x, y, &clear, &unavailable);
    if (unavailable) b = COMPASS_FLAG_NONE;
    if (clear) Unplace(c, COMPASS_FLAG_NONE);
    // A release off the buttons ends the drag. A new drag is requested only if no flag was armed;
    // otherwise the running one goes on with the new flag.
    if (b == COMPASS_FLAG_NONE) EndDrag();
    else if (c->armed == COMPASS_FLAG_NONE) c->dragPending = 1;
    c->armed = b;
    Rebuild(c);
}

// The first press of a key starts a 0.2 s timer. A second press of the same key before it fires
// takes back a placed flag; if the timer fires first, KeyTimer arms or disarms the flag.
void FlagKey(Compass* c, u32 n) {
    if (!c->buttons) return;
    if (n == COMPASS_FLAG_NONE) {
        FrKillTimer(c->frame, TIMER_KEY);
        if (c->armed != COMPASS_FLAG_NONE) {
            Drop(c);
            EndDrag();
            c->pressed = COMPASS_FLAG_NONE;
        }
        return;
    }
    ED_ASSERT(n < COMPASS_FLAG_NONE, kSrc, ED_LINE(222));
    // A key for an unavailable flag changes nothing, and a different key already waiting keeps its
    // timer.
    if (!CompassFlagAvailable(n)) return;
    FrKillTimer(c->frame, TIMER_KEY);
    // Another key replaces the waiting one and starts the time again.
    if (c->pressed != n) {
        FrSetTimer(c->frame, TIMER_KEY, 0.2f);
        c->pressed = n;
        return;
    }
    if (CompassIsPlaced(c->frame, n)) {
        Unplace(c, n);
        Drop(c);
        EndDrag();
    }
    // Without this reset the next single press would count as a second one.
    c->pressed = COMPASS_FLAG_NONE;
}

void KeyTimer(Compass* c) {
    // Pressing the key of the armed flag puts it away; with no flag armed the key arms its own. If
    // another flag is armed, it stays: with 2 armed, key 3 changes nothing.
    if (c->armed == c->pressed) {
        Drop(c);
        EndDrag();
    } else if (c->armed == COMPASS_FLAG_NONE) {
        c->dragPending = 1;
        c->armed = c->pressed;
        Rebuild(c);
    }
    c->pressed = COMPASS_FLAG_NONE;
}

// A flag dropped on the 3-D view: the ground under the point of the view.
u32 DropAtScreenPoint(Compass* c, const float* point) {
    // Zero tells the sender that no flag was waiting for this point.
    if (c->armed == COMPASS_FLAG_NONE) return 0;
    GrVec3 a, b;
    // The same screen point is unprojected at depths 0 and 1; the line from the first to the
    // second is the picking ray.
    GrTransUnproject(&a, 0, point[0], point[1]);
    GrTransUnproject(&b, 1, point[0], point[1]);
    Vec3 origin{a.x, a.y, a.z}, dir{b.x - a.x, b.y - a.y, b.z - a.z};
    const float l = sqrtf(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
    Vec3 hit;
    u32 plane = 0;
    // A ray with no usable length can't be normalised, so no request is sent.
    if (l > 0 && isfinite(l)) {
        dir = Vec3{dir.x / l, dir.y / l, dir.z / l};
        if (MapPickPoint(&origin, &dir, &hit, &plane)) CompassSendFlag(c->armed, hit.x, hit.y, plane);
    }
    // The flag is disarmed even when the ray meets no ground, and the drop still counts as
    // handled.
    c->armed = COMPASS_FLAG_NONE;
    return 1;
}

// Laid over the notice's data in place, so the field order must match what the sender writes; the
// points are not copied here.
struct StrokeNotice {
    u32 sender, stroke, count;
    const i32 (*points)[2];
};
struct HeroFlagNotice {
    u32 agent;
    float x, y;
    u32 plane, last;
};

// A known notice returns 1 even if its part doesn't exist yet, in which case its content is
// dropped. Zero leaves the notice to FrDefProc.
u32 OnNotice(Compass* c, u32 code, void* in) {
    switch (code) {
    case NOTICE_EXPLORED:
        if (c->markers) c->markers->RefreshVisibility();
        return 1;
    case NOTICE_MARKER:
        if (c->markers) c->markers->AddOrUpdate((u32)(uintptr_t)in);
        return 1;
    case NOTICE_STROKE:
        if (c->canvas && in) {
            const StrokeNotice* n = (const StrokeNotice*)in;
            c->canvas->RemotePoints(n->sender, n->stroke, n->count, n->points);
        }
        return 1;
    case NOTICE_POINT_PING:
        if (c->canvas && in) {
            const u32* w = (const u32*)in;
            // Map units become world units, the reverse of CompassMapUnit: 10 gives 960. The cast
            // to i32 comes first so that a word of 0xFFFFFFFF means -1 and gives -96.
            c->canvas->PointPing((float)(i32)w[0] * 96, (float)(i32)w[1] * 96, w[2]);
        }
        return 1;
    case NOTICE_HERO_FLAG:
        if (c->canvas && in) {
            const HeroFlagNotice* n = (const HeroFlagNotice*)in;
            const float p[2] = {n->x, n->y};
            c->canvas->FlagMoved(n->agent, p, n->plane, c->markers);
        }
        return 1;
    case NOTICE_PARTY_FLAG:
        if (c->canvas && in) {
            const u32* w = (const u32*)in;
            float p[2];
            // The first two words already hold float bits, so they are copied and not converted.
            memcpy(p, w, sizeof p);
            // Agent 0 stands for the party's flag, just as CompassHeroFlagNumber maps agent 0 to
            // flag 0.
            c->canvas->FlagMoved(0, p, w[2], c->markers);
        }
        return 1;
    case NOTICE_MARKED_AGENT:
        if (c->canvas && in && ((const u32*)in)[1]) c->canvas->AgentPing(((const u32*)in)[1], 0xFFFF0000u);
        return 1;
    case 0x10000118:
    case 0x10000119:
    case 0x1000011B:
    case 0x1000011C:
    case 0x1000011F: Rebuild(c); return 1;
    case NOTICE_QUEST_ADDED:
    case NOTICE_QUEST_CLEARED:
    case NOTICE_QUEST_MOVED:
    case NOTICE_QUEST_REMOVED:
    case NOTICE_QUEST_ACTIVE:
    case NOTICE_QUEST_MARKER:
        if (c->targets) c->targets->OnQuestNotice(code, in);
        return 1;
    default: return 0;
    }
}

// The cursor of the armed flag while it is dragged.
u32 FlagCursor(u32 armed) {
    // Flags 4 to 7 share the cursor of flag 1; flag 0 and values above 7 take the default.
    switch (armed) {
    case 1:
    case 4:
    case 5:
    case 6:
    case 7: return 265538;
    case 2: return 265540;
    case 3: return 265542;
    default: return 265536;
    }
}

void SetCursorFile(HFrame frame, u32 fileId) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    FrSetCursorImage(frame, name, FrPoint{0, 0});
}

}  // namespace

// ---- shared helpers of the parts ----

u32 CompassNow() { return g_clock ? g_clock() : TimeGetMs(); }

// Passing null returns CompassNow to the real clock.
void CompassSetClockForTests(u32 (*now)()) { g_clock = now; }

HGrTexture CompassLoadTexture(u32 fileId, u32 flags) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    return GrTextureLoad(name, flags);
}

HGrMaterial CompassMaterial(HGrTexture texture, u32 op, u32 argument, u32 sortOrder) {
    // The material has one layer, so the addresses of single values serve as arrays of length one.
    const i32 transform = 0;
    return GrMaterialCreate(1, &texture, &op, &argument, nullptr, &transform, 992, sortOrder);
}

void CompassPlace(HGrModel model, float x, float y, float s, float angle) {
    // The transform is built on a pushed level and popped once the model has taken it, so the
    // caller's world transform stays as it was.
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    const GrVec3 at{x, y, 0};
    GrTransTranslate(GR_STACK_WORLD, &at);
    GrTransScaleUniform(GR_STACK_WORLD, s);
    if (angle != 0) {
        const GrVec3 axis{0, 0, -1};
        GrTransRotate(GR_STACK_WORLD, &axis, angle);
    }
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
}

// Rounds to the nearest unit, with halves away from zero: 250 gives 3, -250 gives -3 and 48 gives
// 1.
i32 CompassMapUnit(float world) { return (i32)lroundf(world / 96); }

u32 CompassArmed(HFrame compass) {
    // Preset so that a frame which doesn't answer reads as having no flag armed.
    u32 out = COMPASS_FLAG_NONE;
    FrSendMsg(compass, 76, nullptr, &out);
    return out;
}

u32 CompassIsPlaced(HFrame compass, u32 flag) {
    u32 out = 0;
    FrSendMsg(compass, 77, (void*)(uintptr_t)flag, &out);
    return out;
}

void CompassSendFlag(u32 flag, float x, float y, u32 plane) {
    const MapPoint point{x, y, plane, nullptr};
    if (flag == COMPASS_FLAG_PARTY) {
        ChCliHeroCommandMoveAll(&point);
        return;
    }
    // A hero that left the active heroes since its flag was armed gets no request.
    if (const u32 agent = CompassHeroAgent(flag)) ChCliHeroCommandMove(agent, &point);
}

// Heroes are counted from 1 in the order of the enumeration, so 0 finds none. On failure the
// outputs are untouched; on success they may still be infinite, which message 77 checks for.
u32 CompassHeroFlag(u32 n, float* x, float* y) {
    u32 cursor = 0, i = 0;
    while (const ChCliActiveHero* hero = ChCliHeroEnumActive(&cursor)) {
        if (++i != n) continue;
        *x = hero->moveX, *y = hero->moveY;
        return 1;
    }
    return 0;
}

// Uses the same numbering as CompassHeroFlag and returns 0 when there are fewer than n active
// heroes.
u32 CompassHeroAgent(u32 n) {
    ED_ASSERT(n <= 7, "CompassInt", ED_LINE(49));
    u32 cursor = 0, i = 0;
    while (const ChCliActiveHero* hero = ChCliHeroEnumActive(&cursor))
        if (++i == n) return hero->agent;
    return 0;
}

// The reverse of CompassHeroAgent: agent 0 gives 0, the first seven heroes give 1 to 7, and other
// agents give COMPASS_FLAG_NONE.
u32 CompassHeroFlagNumber(u32 agent) {
    if (!agent) return 0;
    u32 cursor = 0, i = 0;
    while (const ChCliActiveHero* hero = ChCliHeroEnumActive(&cursor)) {
        if (++i > 7) break;
        if (hero->agent == agent) return i;
    }
    return COMPASS_FLAG_NONE;
}

// The values are a snapshot, but the part pointers still belong to the compass: they are null
// before the first Draw and dangle once the frame is destroyed.
u32 CompassGetParts(HFrame frame, CompassParts* out) {
    if (!frame || !FrIsValid(frame)) return 0;
    Compass* c = nullptr;
    FrSendMsg(frame, COMPASS_PARTS_REQUEST, nullptr, &c);
    if (!c) return 0;
    *out = CompassParts{{c->rect[0], c->rect[1], c->rect[2], c->rect[3]},
                        {c->centre[0], c->centre[1]},
                        {c->velocity[0], c->velocity[1]},
                        {c->heading[0], c->heading[1]},
                        {c->direction[0], c->direction[1]},
                        c->armed,
                        c->pressed,
                        c->dragPending,
                        c->hoveredMarker,
                        c->buttons,
                        c->canvas,
                        c->face,
                        c->minimap,
                        c->markers,
                        c->targets};
    return 1;
}

void CompassInstall() { GmViewSetChildProc(CHILD_COMPASS, CompassProc); }

// ---- the frame ----

u32 CompassProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    const u32 m = record->message;
    // Creation comes before the object is looked up, because the frame's parameter is only set
    // here.
    if (m == FR_MSG_CREATE) {
        Compass* c = new Compass;
        c->frame = record->frame;
        *record->param = (uintptr_t)c;
        // Flag cells of 64 in a 256 by 512 texture give 4 x 8 = 32 places, of which 27 are used.
        // Marker cells of 32 in 128 by 64 give 4 x 2 = 8, all used.
        const u32 flagCell[2] = {64, 64}, flagTexture[2] = {256, 512};
        const u32 markerCell[2] = {32, 32}, markerTexture[2] = {128, 64};
        c->flagImages = LoadImages(2, flagCell, flagTexture, 256681, 27);
        c->markerImages = LoadImages(17, markerCell, markerTexture, 256682, 8);
        for (u32 code : kNotices) FrRegisterNotice(c->frame, code);
        FrRegisterNotice(c->frame, FR_NOTICE_DRAW_STEP);
        FrSetMouseFlags(c->frame, 8, 0);
        return FrDefProc(record, in, out);
    }
    Compass* c = Of(record);
    // Once destruction has cleared the parameter, late messages get the default handling.
    if (!c) return FrDefProc(record, in, out);
    // Codes in this range never reach the switch below: OnNotice takes them or FrDefProc does.
    if (m >= 0x10000000) {
        if (OnNotice(c, m, in)) return 1;
        return FrDefProc(record, in, out);
    }
    switch (m) {
    case FR_MSG_DESTROY:
        *record->param = 0;
        // The parameter is cleared first, so a message sent while the parts are being deleted
        // finds no object.
        Destroy(c);
        return FrDefProc(record, in, out);
    case FR_MSG_DRAW: {
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        Draw(c, d->width, d->height);
        return 1;
    }
    case FR_MSG_HIT_CLIENT: {
        struct Hit {
            float x, y, w, h;
            u32* result;
        };
        const Hit* hit = (const Hit*)in;
        // Before the first draw there is nothing to hit, and the result is left as the caller set
        // it.
        if (!c->canvas) return 1;
        // The buttons are asked first, then the markers, and the canvas last; the first hit
        // decides.
        u32 r = c->buttons && c->buttons->HitTest(hit->x, hit->y) == 1;
        float at[2];
        if (!r && c->markers && c->markers->PickDisc(hit->x, hit->y, at)) r = 1;
        if (!r) r = c->canvas->HitTest(hit->x, hit->y);
        *hit->result = r;
        return 1;
    }
    case FR_MSG_MEASURE: {
        struct Measure {
            float w, h;
            FrSize* wanted;
        };
        const Measure* msg = (const Measure*)in;
        float w = msg->w, h = msg->h;
        // The offer is cut down to the 1.1 ratio: 200 by 300 becomes 200 by 220, and 200 by 110
        // becomes 100 by 110.
        if (w * 1.1f > h) w = h * 0.9090909f;
        else if (w < h * 0.9090909f) h = w * 1.1f;
        *msg->wanted = FrSize{w, h};
        return 1;
    }
    case FR_NOTICE_DRAW_STEP: Update(c, in ? *(const float*)in : 0); return 1;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* ms = (const FrMouseMsg*)in;
        if (isinf(ms->x) || isinf(ms->y) || ms->button != 0) return 1;
        // A press on the buttons' ring must not also reach the canvas; the flag itself is picked
        // on release.
        if (c->buttons && c->buttons->RingTest(ms->x, ms->y)) return 1;
        if (c->canvas) c->canvas->Press(ms->x, ms->y);
        return 1;
    }
    case FR_MSG_MOUSE_OVER:
        if ((uintptr_t)in == 0 && c->buttons) c->buttons->MouseLeave();
        return FrDefProc(record, in, out);
    // `accepted` is read as a number here, while message 40 writes through it as an address. An
    // accepted drop keeps `armed`, so a flag that FlagClick has armed for another button isn't
    // lost.
    case 36: {
        const FrDragMsg* d = (const FrDragMsg*)in;
        if (d->value != 0) return 1;
        FrResetCursor(c->frame);
        ClearMarkerHover(c);
        if ((u32)d->accepted == 0) c->armed = COMPASS_FLAG_NONE;
        return 1;
    }
    case 37: {
        const FrDragMsg* d = (const FrDragMsg*)in;
        SetCursorFile(c->frame, (u32)d->accepted == 0 ? (u32)CURSOR_NO_TAKER : FlagCursor(c->armed));
        return 1;
    }
    case 38: {
        const FrDragMsg* d = (const FrDragMsg*)in;
        FlagClick(c, d->x, d->y, d->doublePress);
        return 1;
    }
    case 39:
        if ((uintptr_t)in == 0) ClearMarkerHover(c);
        return 1;
    case 40: {
        const FrDragMsg* d = (const FrDragMsg*)in;
        // Writing 1 tells the drag's source that the compass accepts the flag at this point.
        if (d->value == 0 && d->accepted) *(i32*)d->accepted = 1;
        if (c->buttons) c->buttons->HoverUpdate(d->x, d->y);
        HoverMarker(c, d->x, d->y);
        return 1;
    }
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* ms = (const FrMouseMsg*)in;
        if (c->buttons) c->buttons->HoverUpdate(ms->x, ms->y);
        if (c->canvas) c->canvas->Move(ms->x, ms->y);
        return 1;
    }
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* ms = (const FrMouseMsg*)in;
        FlagRelease(c, ms->x, ms->y);
        if (c->canvas && FrIsValid(record->frame)) c->canvas->Release(ms->x, ms->y);
        return 1;
    }
    case FR_MSG_TIMER:
        if (((const FrTimerMsg*)in)->id == TIMER_KEY) KeyTimer(c);
        return 1;
    // `in` holds the screen point, and `out` receives 1 if a flag was armed, whether or not it hit
    // the ground.
    case 70: {
        const u32 done = DropAtScreenPoint(c, (const float*)in);
        if (out) *(u32*)out = done;
        return 1;
    }
    // The position is already in world units, so it is sent without a pick and with plane 0.
    case 71:
        if (c->armed != COMPASS_FLAG_NONE && in) {
            const float* p = (const float*)in;
            CompassSendFlag(c->armed, p[0], p[1], 0);
            c->armed = COMPASS_FLAG_NONE;
        }
        return 1;
    case 72:
        if (out) *(u32*)out = c->armed != COMPASS_FLAG_NONE;
        return 1;
    case 73:
        if (c->canvas && in) {
            struct Route {
                u32 count;
                const float* points;
            };
            const Route* r = (const Route*)in;
            c->canvas->Route(r->count, r->points);
        }
        return 1;
    case 74: FlagKey(c, (u32)(uintptr_t)in); return 1;
    // Clears the placed flags and any drag; Drop is skipped when nothing is armed, which saves a
    // Rebuild.
    case 75:
        Unplace(c, COMPASS_FLAG_NONE);
        if (c->armed != COMPASS_FLAG_NONE) Drop(c);
        EndDrag();
        return 1;
    case 76:
        if (out) *(u32*)out = c->armed;
        return 1;
    case COMPASS_PARTS_REQUEST:
        if (out) *(Compass**)out = c;
        return 1;
    case 77: {
        const u32 n = (u32)(uintptr_t)in;
        u32 placed = 0;
        // Infinity means "not placed", so a number with no matching hero fails the same way as a
        // flag without a position. Both coordinates must be finite to count.
        float x = kCompassInf, y = kCompassInf;
        if (n == 0) {
            MapPoint p;
            ChCliGetMapPing(&p);
            x = p.x, y = p.y;
            placed = isfinite(x) && isfinite(y);
        } else if (n <= 7 && CompassHeroFlag(n, &x, &y)) {
            placed = isfinite(x) && isfinite(y);
        }
        if (out) *(u32*)out = placed;
        return 1;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
