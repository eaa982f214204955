// The local map window "MapWindow": the map the player is on with the position arrow, the
// other players' markers, the hero flags and, while observing, every agent as a dot. As a
// window of the table it zooms and follows the player; as the world map's inset (style
// 0x1000) it shows the whole map at a fixed scale and points a translucent wedge at the
// map's place on the world map.
#include <math.h>

#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Math.h"
#include "ChCli/ChCli.h"
#include "Engine/Map/Map.h"
#include "Gm/Gm.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/Text.h"

namespace {

// GmMapWindowProc drives the window: creation builds the projection and the stack of layers, each
// draw step follows the player, and mouse input goes either to the layers or into a drag. The
// layers and the arrow share one projection, so a change of centre or zoom reaches them all. Init
// registers the frame for these codes, and those from 0x10000000 to 0x10000165 are passed on to
// every layer.
constexpr u32 kNotices[] = {67,         0x1000008d, 0x1000009d, 0x1000009e, 0x100000ca, 0x10000148,
                            0x1000014a, 0x1000014b, 0x1000014c, 0x1000014d, 0x1000014e};

std::vector<GmMapWindow*> g_windows;

// The order of the pushes is the drawing order: the map picture first, so that flags, markers and
// agent dots land on top of it. Which layers exist is decided once, here; heroes or henchmen
// gained later add no flag layer to an open window.
void Construct(GmMapWindow* w, HFrame f) {
    w->frame = f;
    if (FrTestStyle(f, 0x1000)) w->projection = new GmMapProjectionFixed(f);
    else w->projection = new GmMapProjectionFree(f);
    GmMapProjection* p = w->projection;
    if (p->missionPicture) {
        p->SetZoom(2.5f);
        w->layers.push_back(new GmMapLayerMissionPicture(p));
    } else {
        w->layers.push_back(new GmMapLayerWorldArt(p));
    }
    if (GmMapWindowHasHeroFlags()) w->layers.push_back(new GmMapLayerHeroFlags(p));
    w->layers.push_back(new GmMapLayerPlayerMarkers(p));
    if (MsCliIsObserving()) w->layers.push_back(new GmMapLayerObserverAgents(p));
    FrSetMouseFlags(f, 34, 0);
}

// Needs w->arrow, so Init calls it only after CreateArrow. The map's y runs against the model's,
// hence -at.y, and the scale 1 / zoom cancels the projection's magnification: at zoom 2.5 the
// arrow is scaled by 0.4.
void UpdateArrow(GmMapWindow* w) {
    GmMapProjection* p = w->projection;
    const bool observing = MsCliIsObserving();
    const Vec2 at = observing ? p->GetCameraMapPos() : p->GetPlayerMapPos();
    Vec3 v;
    GmCamGetViewVector(&v, observing);
    float s = v.x * v.x + v.y * v.y;
    Vec2 d{0, 1};
    // A view straight up or down has no ground direction, so d keeps (0, 1) and the matrix below
    // becomes the identity. Otherwise s, the squared length, is replaced in place by its inverse
    // root.
    if (s > 0) {
        MathFastInvSqrt(&s);
        d = Vec2{v.x * s, v.y * s};
    }
    const float rot[4] = {d.y, d.x, -d.x, d.y};
    GmMapPlaceModelRotated(w->arrow, at.x, -at.y, rot, 1 / p->GetZoom());
    // An opacity of 0.5 with an arrowAlpha of 1 gives floor(127.5) = 127, so the colour is
    // 0x7FFFFFFF: white at half strength.
    const u32 alpha = (u32)floorf(std::clamp(FrGetOpacity(w->frame) * w->arrowAlpha, 0.0f, 1.0f) * 255);
    const u32 colour = alpha << 24 | 0xFFFFFF;
    GrModelSetColor(w->arrow, &colour);
}

void CreateArrow(GmMapWindow* w) {
    HGrTexture t = GmMapLoadTexture(MsCliIsObserving() ? 158487 : 23867, 16);
    HGrMaterial m = GmMapStageMaterial(t, 7, 402);
    const float a = 1.0f / 64, b = 63.0f / 64;
    // The quad is 32 by 32 but its middle lies at y = 4.5, so the arrow turns about a point 4.5
    // units away from the middle of the picture.
    const GmMapVertexT v[4] = {{-16, 20.5f, 0, a, a}, {16, 20.5f, 0, b, a}, {-16, -11.5f, 0, a, b}, {16, -11.5f, 0, b, b}};
    static const u16 kQuad[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset g = GrGeosetCreate(4, GM_MAP_FVF_T, v, 6, kQuad, 0);
    w->arrow = GrModelCreate(1, &g, &m, nullptr, nullptr);
    HandleClose(g);
    HandleClose(m);
    HandleClose(t);
}

void Init(GmMapWindow* w) {
    const ConstMissionRec* rec = GmMapRecord(MsCliGetMapId());
    const CodedString* title = TextFromId(699);
    if (rec && rec->nameId)
        title = TextFormat(55784, TEXT_PARAM_CODED1, TextFromId(699), TEXT_PARAM_CODED1 + 1, TextFromId(rec->nameId), 0u);
    FrSetTitle(w->frame, title);
    FrSetMouseFlags(w->frame, 8, 0);
    for (u32 code : kNotices) FrRegisterNotice(w->frame, code);
    CreateArrow(w);
    UpdateArrow(w);
    w->projection->SetCentre(w->projection->GetPlayerMapPos(), 1);
}

// The layers were built on the projection, so they are deleted before it.
void Destroy(GmMapWindow* w) {
    HandleCloseSafe(w->arrow);
    for (GmMapLayer* l : w->layers) delete l;
    w->layers.clear();
    delete w->projection;
    w->projection = nullptr;
}

void OnFrame(GmMapWindow* w, float dt) {
    GmMapProjection* p = w->projection;
    const Vec2 at = p->GetPlayerMapPos();
    const Vec2 d = at.Sub(w->lastPlayer);
    // 0.0004 is 0.02 squared: a step of 0.02 map units or less in one frame counts as standing
    // still.
    const bool moved = d.x * d.x + d.y * d.y > 0.0004f;
    w->lastPlayer = at;
    if (w->hold != 0) w->hold = std::max(0.0f, w->hold - dt);
    p->centre.Step(dt);
    const bool observing = MsCliIsObserving();
    // hold is the number of seconds for which following stays suspended. While observing, a drag
    // keeps it at 6; otherwise only the player's own movement during the drag sets it to 1, so
    // after a drag with a resting player the map stays put until the player moves.
    if (w->drag) {
        if (moved) w->hold = observing ? 6.0f : 1.0f;
        else if (observing) w->hold = 6.0f;
    } else if (!observing) {
        if (moved && w->hold == 0) p->SetCentre(at, 0);
    } else {
        const float z = p->GetZoom();
        // An eighth of the view's shorter side, in map units: a 400 by 300 view at zoom 2.5 spans
        // 160 by 120 units and gives a margin of 15. While observing, the map recentres only once
        // the position leaves the area inside that margin.
        const float margin = std::min(p->view.x / z, p->view.y / z) * 0.125f;
        if (!p->IsInsideView(at, margin) && w->hold == 0) p->SetCentre(at, 0);
    }
    for (GmMapLayer* l : w->layers) l->Update(dt);
    UpdateArrow(w);
}

void OnPress(GmMapWindow* w, const FrMouseMsg* m) {
    GmMapProjection* p = w->projection;
    // With both held bits 2 and 4 set, a privileged press sends the world point and returns before
    // the layers or a drag can take it.
    if (MsCliIsPrivilegedMode() && (m->held & 6) == 6) {
        const Vec2 world = p->MapToWorld(p->NormToMap(Vec2{m->x, m->y}));
        const MapPoint point{world.x, world.y, 0, nullptr};
        ChCliSendPoint4E(&point);
        return;
    }
    // Runs against the drawing order, so the layer drawn last is asked first; one that returns
    // nonzero keeps the press and no drag starts.
    for (size_t i = w->layers.size(); i-- > 0;)
        if (w->layers[i]->OnPress(m)) return;
    w->lastMouse = Vec2{m->x, m->y};
    w->drag = 1;
    GmMapSetCursor(w->frame, 89821, 6, 6);
}

void OnMove(GmMapWindow* w, const FrMouseMsg* m) {
    GmMapProjection* p = w->projection;
    if (!w->drag) {
        for (GmMapLayer* l : w->layers) l->OnMove(m);
        return;
    }
    if (m->held & 1) {
        // Both points are converted before the centre changes, so their difference is the mouse's
        // path in map units. Moving the centre by a - b keeps the grabbed point under the cursor:
        // from 10 to 14, the centre goes back by 4.
        const Vec2 a = p->NormToMap(w->lastMouse), b = p->NormToMap(Vec2{m->x, m->y});
        p->SetCentre(p->centre.current.Add(a.Sub(b)), 1);
    }
    // Tested apart from bit 1, so one move can both pan and zoom.
    if (m->held & 2) {
        p->SetZoom(p->GetZoom() + (m->y - w->lastMouse.y) * 0.25f);
        for (GmMapLayer* l : w->layers) l->OnZoom();
    }
    w->lastMouse = Vec2{m->x, m->y};
}

void OnRelease(GmMapWindow* w) {
    if (!w->drag) return;
    w->drag = 0;
    FrResetCursor(w->frame);
}

void OnWheel(GmMapWindow* w, const FrMouseMsg* m) {
    GmMapProjection* p = w->projection;
    // The wheel amount arrives in the unsigned button field, and the cast to i32 restores its
    // sign. The factor is 1/240, so 120 adds 0.5 to the zoom and -120 takes it away.
    p->SetZoom(p->GetZoom() + (float)(i32)m->button * 0.004166667f);
    for (GmMapLayer* l : w->layers) l->OnZoom();
}

// The world point under a drop, when it lies on the current map.
bool DropPoint(GmMapWindow* w, const FrDragMsg* d, Vec2* world) {
    GmMapProjection* p = w->projection;
    *world = p->MapToWorld(p->NormToMap(Vec2{d->x, d->y}));
    float r[4];
    GmMapGetWorldRect(r);
    // Half-open on both axes, so the upper edges do not belong to the map. *world is filled in
    // even when the result is false.
    return r[0] <= world->x && world->x < r[2] && r[1] <= world->y && world->y < r[3];
}

void DrawCallout(GmMapWindow* w, const FrDrawRecord* rec) {
    if (w->projection->IsFree() || !(rec->layers & 1)) return;
    GmMapAddCallout(w->frame, w->callout, rec->frame);
}

// The layers and the arrow draw through the projection of the window's view, which spans
// the device's viewport: the viewport is the window's client rectangle (the size its layout
// gave the view) while they draw, the whole screen again afterwards, so that a window smaller
// than the screen shows the map inside it, below its title bar, instead of over everything.
void Draw(GmMapWindow* w) {
    FrRect r;
    FrGetClientRect(&r, w->frame);
    FrSize screen{0, 0};
    FrGetScreenExtent(&screen);
    // Without a screen size the viewport falls back to 0 to 1, which also avoids dividing by zero.
    const bool sized = screen.w > 0 && screen.h > 0;
    const float v[4] = {
        sized ? std::clamp(r.x0 / screen.w, 0.0f, 1.0f) : 0, sized ? std::clamp(r.y0 / screen.h, 0.0f, 1.0f) : 0,
        sized ? std::clamp(r.x1 / screen.w, 0.0f, 1.0f) : 1, sized ? std::clamp(r.y1 / screen.h, 0.0f, 1.0f) : 1};
    const bool own = GrDeviceHasDefault() && v[0] < v[2] && v[1] < v[3];
    if (own) GrDeviceSetViewport(nullptr, v);
    for (GmMapLayer* l : w->layers) l->Draw();
    // A second pass, so that what any layer draws here lies above the plain drawing of all of
    // them; the arrow follows last.
    for (GmMapLayer* l : w->layers) l->DrawOver();
    if (GmMapRectIsValid(w->projection->mapRect)) {
        w->projection->PushView();
        GmMapRender(1, &w->arrow);
        w->projection->PopView();
    }
    const float full[4] = {0, 0, 1, 1};
    if (own) GrDeviceSetViewport(nullptr, full);
}

}  // namespace

// Joins P to the sides of the rectangle that face it and returns the number of indices, 0, 3 or 6;
// idx must hold 6. For r = {100, 100, 200, 200}, R is {105, 104, 196, 203}: P = (50, 150) gives
// one triangle to the left side, P = (50, 50) gives two sharing the corner (105, 104), and a P
// inside R gives none.
u32 GmMapCalloutTriangles(Vec2 P, const float r[4], Vec2 v[4], u16 idx[6]) {
    const float R[4] = {r[0] + 5, r[1] + 4, r[2] - 4, r[3] + 3};
    const Vec2 c{(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    const bool vertical = P.y > R[3] || P.y < R[1];
    const bool horizontal = P.x > R[2] || P.x < R[0];
    const float xNear = P.x < c.x ? R[0] : R[2], xFar = P.x < c.x ? R[2] : R[0];
    const float yNear = P.y < c.y ? R[1] : R[3], yFar = P.y < c.y ? R[3] : R[1];
    v[0] = P;
    v[1] = Vec2{xNear, yNear};
    v[2] = Vec2{xFar, yNear};
    v[3] = Vec2{xNear, yFar};
    u32 n = 0;
    if (vertical) idx[n++] = 0, idx[n++] = 2, idx[n++] = 1;
    if (horizontal) idx[n++] = 0, idx[n++] = 1, idx[n++] = 3;
    return n;
}

u32 GmMapWindowHasHeroFlags() {
    if (MsCliGetInstanceType() == 0) return 0;
    return (PyCliIsLeader() && PyCliPartyGetHenchmanCount(0) > 0) || ChCliHeroGetActiveCount() ? 1 : 0;
}

GmMapWindow* GmMapWindowOf(HFrame frame) {
    for (GmMapWindow* w : g_windows)
        if (w->frame == frame) return w;
    return nullptr;
}

u32 GmMapWindowProc(const FrMsgRecord* r, void* in, void* out) {
    GmMapWindow* w = r->frame && r->param ? (GmMapWindow*)*r->param : nullptr;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->style |= 0x40; return 0;
    case FR_MSG_CREATE:
        w = new GmMapWindow();
        *r->param = (uintptr_t)w;
        g_windows.push_back(w);
        Construct(w, r->frame);
        Init(w);
        return 0;
    case FR_MSG_DESTROY:
        if (w) {
            Destroy(w);
            // Leaves the list before it is deleted, so GmMapWindowOf cannot return a dead window.
            g_windows.erase(std::remove(g_windows.begin(), g_windows.end(), w), g_windows.end());
            delete w;
            *r->param = 0;
        }
        return 0;
    default: break;
    }
    if (!w) return FrDefProc(r, in, out);
    switch (r->message) {
    // Breaks out instead of returning, so FrDefProc still handles the draw message after the
    // callout is added.
    case FR_MSG_DRAW: DrawCallout(w, (const FrDrawRecord*)in); break;
    case FR_MSG_MOUSE_DOWN: OnPress(w, (const FrMouseMsg*)in); return 0;
    case FR_MSG_MOUSE_MOVE: OnMove(w, (const FrMouseMsg*)in); return 0;
    case FR_MSG_MOUSE_UP: OnRelease(w); return 0;
    case FR_MSG_WHEEL: OnWheel(w, (const FrMouseMsg*)in); return 0;
    case 38: {
        Vec2 world;
        if (DropPoint(w, (const FrDragMsg*)in, &world)) FrNotifyParent(w->frame, 6, &world, nullptr);
        return 0;
    }
    // Answers whether a drop here would be taken, by the same test that message 38 applies to the
    // drop itself.
    case 40: {
        const FrDragMsg* d = (const FrDragMsg*)in;
        if (d->value == 0 && d->accepted) {
            Vec2 world;
            *(i32*)d->accepted = DropPoint(w, d, &world) ? 1 : 0;
        }
        return 0;
    }
    case FR_MSG_CACHE_DRAW: Draw(w); return 0;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        w->layoutSize[0] = size[0], w->layoutSize[1] = size[1];
        w->projection->SetViewSize(size[0], size[1]);
        break;
    }
    case FR_NOTICE_DRAW_STEP: OnFrame(w, in ? *(const float*)in : 0); return 0;
    // The callout's target in the parent's frame coordinates; LayoutInset in the world map sends
    // it whenever it places the inset.
    case 70:
        if (in) w->callout = Vec2{((const float*)in)[0], ((const float*)in)[1]};
        return 0;
    default:
        if (r->message >= 0x10000000 && r->message <= 0x10000165) {
            for (GmMapLayer* l : w->layers) l->OnNotice(r->message, in);
            return 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}
