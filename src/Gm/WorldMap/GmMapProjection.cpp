// The local map's projection: the map rectangle of the current map, the zoom (pixels per map
// unit, kept in the game context for the zoomable window, 1 for the world map's inset), the
// centre that follows the player through a critically damped spring and stays inside the
// clamp rectangle, and the conversions between the window's frame, the map and the world.
#include <math.h>

#include <algorithm>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/Math.h"
#include "ChCli/ChCli.h"
#include "Gm/Gm.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrTrans.h"
#include "MsCli/MsCli.h"

namespace {

// Strict comparisons: rectangles that merely share an edge do not overlap, and neither does an
// empty one.
bool Overlap(const GmMapRect& a, const GmMapRect& b) {
    return std::max(a.x0, b.x0) < std::min(a.x1, b.x1) && std::max(a.y0, b.y0) < std::min(a.y1, b.y1);
}

// World units to whole map units, 96 to one: 1000 gives 10. Negative input gives 0, and the upper
// limit keeps the cast in range.
u32 FloorUnits(float v) { return (u32)std::clamp(floorf(v * 0.010416667f), 0.0f, 4194303.0f); }

}  // namespace

GmMapProjection::GmMapProjection(HFrame f) : frame(f) {
    centre.smoothTime = 1.0f;
    const u32 map = MsCliGetMapId();
    const ConstMissionRec* rec = GmMapRecord(map);
    worldRow = rec ? rec->values[1] : 0;
    missionPicture = GmMapAllExplored();
    if (missionPicture) {
        float m[4];
        GmMapGetWorldRect(m);
        mapRect = GmMapRect{0, 0, FloorUnits(m[2] - m[0]), FloorUnits(m[3] - m[1])};
        clamp = mapRect;
    } else {
        mapRect = GmMapGetMissionRect(map);
        // An all-zero mission rectangle is replaced by an empty one at the record's own point, so
        // the centre below still lands there.
        if (!mapRect.x0 && !mapRect.y0 && !mapRect.x1 && !mapRect.y1 && rec)
            mapRect = GmMapRect{rec->values[16], rec->values[17], rec->values[16], rec->values[17]};
        clamp = worldRow < 9 ? GmMapWorldRectOf(worldRow) : GmMapRect{0, 0, 0, 0};
        // This also catches the zero rectangle of a row of 9 or more, so the centre is then held
        // within the map itself.
        if (!Overlap(clamp, mapRect)) clamp = mapRect;
    }
    centre.current = Vec2{(float)(((double)mapRect.x0 + mapRect.x1) * 0.5), (float)(((double)mapRect.y0 + mapRect.y1) * 0.5)};
    centre.target = centre.current;
}

void GmMapProjection::PushView() {
    const float z = GetZoom();
    Vec2 e{view.x / z, view.y / z}, c = centre.current;
    // Extent and centre are adjusted together before the edges are taken from them; ViewRect
    // repeats the same steps and so reports the rectangle drawn here.
    FitView(&e, &c);
    const float left = c.x - e.x / 2, top = c.y - e.y / 2;
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    const float rect[4] = {0, 0, e.x > 0 ? e.x : 1, e.y > 0 ? e.y : 1};
    GrTransPushOrtho(GR_STACK_PROJECTION, rect, 1);
    GrTransIdentity(GR_STACK_CAMERA);
    // Geometry is drawn at negated map y. With top 50 and height 200, map y 50 becomes -50 + 250 =
    // 200, the upper edge, and map y 250 becomes 0.
    const GrVec3 t{-left, top + e.y, 0};
    GrTransTranslate(GR_STACK_CAMERA, &t);
}

void GmMapProjection::PopView() {
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

void GmMapProjection::ViewRect(float out[4]) {
    const float z = GetZoom();
    Vec2 e{view.x / z, view.y / z}, c = centre.current;
    FitView(&e, &c);
    out[0] = c.x - e.x / 2, out[1] = c.y - e.y / 2, out[2] = c.x + e.x / 2, out[3] = c.y + e.y / 2;
}

// Keeps the whole view inside the clamp rectangle: for a clamp of 0 to 1000 and a view 200 wide, x
// stays within 100 to 900. An axis on which the view is as large as the clamp or larger is centred
// instead.
Vec2 GmMapProjection::ClampCentre(Vec2 p) {
    const float z = GetZoom(), w = view.x / z, h = view.y / z;
    const float x0 = (float)clamp.x0, x1 = (float)clamp.x1, y0 = (float)clamp.y0, y1 = (float)clamp.y1;
    Vec2 out;
    out.x = x1 - x0 > w ? std::max(std::min(p.x, x1 - w / 2), x0 + w / 2) : (x0 + x1) * 0.5f;
    out.y = y1 - y0 > h ? std::max(std::min(p.y, y1 - h / 2), y0 + h / 2) : (y0 + y1) * 0.5f;
    return out;
}

void GmMapProjection::GetClampRect(float out[4]) {
    out[0] = (float)clamp.x0, out[1] = (float)clamp.y0, out[2] = (float)clamp.x1, out[3] = (float)clamp.y1;
}

// Without a valid player agent the observed marker is used; failing that, the last position found
// is returned unchanged.
Vec2 GmMapProjection::GetPlayerMapPos() {
    const u32 agent = AvGetPlayerAgent();
    if (agent && AvIsAgentValid(agent)) {
        Vec3 p;
        AvGetPosition(&p, agent);
        player = GmMapWorldToMap(mapRect, Vec2{p.x, p.y});
        return player;
    }
    const u32 marker = AvGetObservedMarker();
    ChCliMarker rec;
    if (marker && ChCliGetMarker(marker, &rec)) player = GmMapWorldToMap(mapRect, Vec2{rec.x, rec.y});
    return player;
}

Vec2 GmMapProjection::GetCameraMapPos() {
    Vec3 eye, target;
    float fov;
    GmCamGetCamera(&eye, &target, &fov);
    return GmMapWorldToMap(mapRect, Vec2{eye.x, eye.y});
}

// The margin d shrinks the view on each side, and a point exactly on the reduced edge counts as
// outside.
u32 GmMapProjection::IsInsideView(Vec2 p, float d) {
    const float z = GetZoom(), hw = view.x / (2 * z), hh = view.y / (2 * z);
    const Vec2 c = centre.current;
    return c.x - hw + d < p.x && p.x < c.x + hw - d && c.y - hh + d < p.y && p.y < c.y + hh - d ? 1 : 0;
}

void GmMapProjection::SetViewSize(float w, float h) {
    view = Vec2{w, h};
    SetCentre(centre.target, 1);
}

void GmMapProjection::SetZoom(float v) {
    // The zoom must be stored before SetCentre, because ClampCentre reads it back to work out the
    // visible extent.
    StoreZoom(v < 1 ? 1.0f : std::min(v, 3.5f));
    SetCentre(centre.target, 1);
}

Vec2 GmMapProjection::NormToMap(Vec2 n) {
    const float z = GetZoom();
    const Vec2 c = centre.current;
    // The y term is subtracted because normalised y grows upwards and map y downwards. At view
    // width 400 and zoom 2, n.x = 1 lies 100 units right of the centre.
    return Vec2{c.x + n.x * (view.x / z) / 2, c.y - n.y * (view.y / z) / 2};
}

Vec2 GmMapProjection::MapToWorld(Vec2 m) {
    float w[4];
    GmMapGetWorldRect(w);
    return GmMapMapToWorldIn(mapRect, w, m);
}

// ---- the zoomable window ----

float GmMapProjectionFree::GetZoom() { return GmContextExists() ? GmContextGet()->mapZoom : 1.0f; }

void GmMapProjectionFree::StoreZoom(float zoom) {
    if (GmContextExists()) GmContextGet()->mapZoom = zoom;
}

void GmMapProjectionFree::SetCentre(Vec2 p, u32 immediate) {
    // The target is clamped here; without immediate, current is left where it is.
    centre.target = ClampCentre(p);
    if (immediate) centre.current = centre.target;
}

// ---- the world map's inset ----

GmMapProjectionFixed::GmMapProjectionFixed(HFrame f) : GmMapProjection(f) {}

void GmMapProjectionFixed::FitView(Vec2* e, Vec2* c) {
    float F[4];
    if (testVisible) {
        for (int i = 0; i < 4; i++) F[i] = testVisible[i];
    } else {
        FrRect r;
        FrGetClipRect(&r, frame);
        F[0] = r.x0, F[1] = r.y0, F[2] = r.x1, F[3] = r.y1;
    }
    // The unclipped extent is needed below to tell how much was cut off.
    const Vec2 old = *e;
    *e = Vec2{F[2] - F[0], F[3] - F[1]};
    // Keeps the uncut edge in place. If 300 units are clipped to 0..200, the centre moves +100
    // here and -50 below, so the right edge stays at the old centre + 150.
    if (F[0] < 1) c->x += old.x - e->x;
    if (F[1] < 1) c->y -= old.y - e->y;
    if (e->x < old.x) c->x += (e->x - old.x) * 0.5f;
    if (e->y < old.y) c->y -= (e->y - old.y) * 0.5f;
}

// Both arguments are ignored: the inset shows the middle of the map rectangle, and moves there
// without a spring.
void GmMapProjectionFixed::SetCentre(Vec2, u32) {
    const Vec2 middle{(float)(((double)mapRect.x0 + mapRect.x1) * 0.5), (float)(((double)mapRect.y0 + mapRect.y1) * 0.5)};
    centre.target = centre.current = ClampCentre(middle);
}
