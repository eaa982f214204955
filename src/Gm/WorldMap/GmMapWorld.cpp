// The world map: the full-screen frame of the game view (its child 133) that shows the art of
// the current world, the location tags of that world's maps, the player's position marker, the
// quest markers and, for maps below the world's art, an inset with the local map. The user
// drags to pan, zooms between the whole world and a close view by click and long press, opens a
// location's information popup and travels.
#include <math.h>

#include <algorithm>
#include <bitset>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/File.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Map/Map.h"
#include "Gm/Gm.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "GuCli/GuCli.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"
#include "Text/Text.h"

namespace {

// Shows a world map that pans and moves between two zoom levels. GmMapWorldProc hands frame
// messages to handlers working on one World, whose state steers the rest: 2 is the close view, 0 a
// drag within it, 3 the whole world, and 4 and 5 the timed passages in and out that OnTick
// advances. The camera supplies the visible rectangle; tags, marker and inset are child frames
// that must be placed again after it changes. During input and zooming, a state change is followed
// by Broadcast, so that the tags agree with it.
const char kWorldSrc[] = "GmMapWorld";
enum : u32 {
    CHILD_CLOSE = 0,
    CHILD_GUILD_HALL = 1,
    CHILD_INSET_BUTTON = 2,
    CHILD_DISTRICT = 3,
    CHILD_MARKER = 4,
    CHILD_INFO = 5,
    CHILD_INSET = 6,
    CHILD_TITLE = 7,
    // The tag of map m is child m + 8. Map numbers run from 0 to 876, with 877 standing for no
    // map, so the last tag is 884.
    TAG_FIRST = 8,
    TAG_LAST = 884,
    PREF_INSET = 70,
    CURSOR_IN = 52795,
    CURSOR_OUT = 52793,
};
constexpr u32 kNotices[] = {61,         0x1000008d, 0x100000c8, 0x100000c9, 0x100000d8, 0x100000ca,
                            0x10000148, 0x1000014a, 0x1000014b, 0x1000014d, 0x1000014c};

// One open world map, owned by its frame: the pointer sits in the frame's parameter from the
// create message until the destroy message.
struct World {
    HFrame frame = 0;
    u32 world = 0;
    // Set when the world's art exceeds 2048 on a side. Only then can a long press zoom out from
    // the close view.
    u32 large = 0;
    Vec2 press{0, 0};
    GmMapWorldCamera camera;
    // Infinite until the mouse first moves; GmMapPointIsSet tells the two cases apart.
    Vec2 lastMouse{INFINITY, INFINITY};
    GmMapView view;
    // Set when the player's map lies below the world's art. The player's point is then the map's
    // location point, not the agent's position.
    u32 outside = 0;
    u32 state = 6;
    float progress = 1;
    GmMapRect mapRect{0, 0, 0, 0};
    // Stage of the tags' cross-fade: it counts down from 2 to 0 while zooming in and up from 0 to
    // 2 while zooming out. The initial 3 matches no stage.
    u32 fadeStep = 3;
    // The last point found, kept while the player's agent is not valid.
    Vec2 player{0, 0};
    u32 insetOffered = 0;
};

std::vector<World*> g_worlds;

bool Finite(Vec2 p) { return std::isfinite(p.x) && std::isfinite(p.y); }

float W(World* w) { return w->camera.extent.x; }
float H(World* w) { return w->camera.extent.y; }

const float* View(World* w) {
    const float* v = w->camera.ViewRect();
    // Written as a negated test so that a NaN edge fails too, since every comparison with NaN is
    // false.
    if (!(v[0] <= v[2] && v[1] <= v[3])) EdAssertFail("view rectangle", kWorldSrc, ED_LINE(120));
    return v;
}

// Map y and frame y run in opposite directions, hence the 1 - ...: with a view from 200 to 600 and
// a height of 400, map y 300 becomes (1 - 0.25) * 400 = 300, and map y 200 becomes 400. FrameToMap
// is the exact inverse, and both follow the camera, so results go stale once it moves.
Vec2 MapToFrame(World* w, Vec2 m) {
    const float* v = View(w);
    return Vec2{(m.x - v[0]) / (v[2] - v[0]) * W(w), (1 - (m.y - v[1]) / (v[3] - v[1])) * H(w)};
}

Vec2 FrameToMap(World* w, Vec2 p) {
    const float* v = View(w);
    return Vec2{v[0] + (v[2] - v[0]) * p.x / W(w), v[1] + (v[3] - v[1]) * (1 - p.y / H(w))};
}

// Style 1 belongs to the whole world, 0 to the close view. During a zoom the change waits for the
// stage at which the old tags have faded out, so the swap is not seen.
u32 TagStyle(World* w) {
    if (w->state == 3) return 1;
    if (w->state == 4 && w->fadeStep == 2) return 1;
    if (w->state == 5 && (w->fadeStep == 1 || w->fadeStep == 2)) return 1;
    return 0;
}
// Tags take input only at rest; during a drag or a zoom they are disabled.
u32 TagEnable(World* w) { return w->state == 2 || w->state == 3 || w->state == 6; }

template <class F>
void EachTag(World* w, F f) {
    for (u32 id = TAG_FIRST; id <= TAG_LAST; id++)
        if (HFrame tag = FrGetChild(w->frame, id)) f(tag);
}

void BroadcastTagStyle(World* w) {
    const u32 style = TagStyle(w);
    // The style travels as the pointer's own value, not as an address to read from.
    EachTag(w, [&](HFrame tag) { FrSendMsg(tag, 71, (void*)(uintptr_t)style, nullptr); });
}
void BroadcastTagEnable(World* w) {
    const u32 on = TagEnable(w);
    EachTag(w, [&](HFrame tag) { FrEnable(tag, on); });
}
void Broadcast(World* w) {
    BroadcastTagStyle(w);
    BroadcastTagEnable(w);
}
void FadeTags(World* w, float from, float to, float seconds) {
    EachTag(w, [&](HFrame tag) { FrFade(tag, 0, from, to, seconds); });
}

void PlaceTag(World* w, HFrame tag) {
    if (!tag) EdAssertFail("tag", kWorldSrc, ED_LINE(820));
    u32 map = GM_MAP_NONE;
    // Message 70 asks the tag which map it stands for; the tag is then centred on that map's point
    // by half its layout size.
    FrSendMsg(tag, 70, nullptr, &map);
    const Vec2 p = MapToFrame(w, GmMapLocationPoint(map));
    FrSize s{0, 0};
    FrGetLayoutSize(&s, tag, FrSize{0, 0});
    FrSetRectAnchored(tag, FrPoint{p.x - s.w / 2, p.y - s.h / 2}, s);
}
void PlaceTags(World* w) {
    EachTag(w, [&](HFrame tag) { PlaceTag(w, tag); });
}

// Works out the set of wanted maps first and then compares it with the existing children, so a tag
// that is still wanted survives untouched. With near set, only tags in or close to the visible
// rectangle are kept; otherwise the whole world's are.
void RebuildTags(World* w, u32 near) {
    // Without a layout size the margins below would divide by zero. Worlds above 5 get no tags.
    if (!W(w) || !H(w) || w->world > 5) return;
    const float* v = View(w);
    // A margin of 200 pixels at the sides and 100 above and below, turned into map units: a view
    // 1000 units wide on 500 pixels gives dx = 400. Tags thus exist shortly before a pan brings
    // them into sight.
    const float dx = (v[2] - v[0]) * 200 / W(w), dy = (v[3] - v[1]) * 100 / H(w);
    const float nearRect[4] = {v[0] - dx, v[1] - dy, v[2] + dx, v[3] + dy};
    Array<u32> entries;
    GmMapGetEntryMaps(w->world, &entries);
    const u32 hall = GuCliGetGuildHallMap();
    const bool hallOnly = w->world == 3 && !ChCliGetPlayerFlagBit11() && !entries.count;
    u32 count = 0;
    const u32* maps = ConstMissionGetChapterList(w->world, &count);
    std::bitset<GM_MAP_NONE> wanted;
    for (u32 i = 0; i < count; i++) {
        const u32 m = maps[i];
        const ConstMissionRec* rec = GmMapRecord(m);
        // A map listed twice is skipped once it is wanted, as each map has one child id.
        if (!rec || wanted[m]) continue;
        bool placed = false;
        for (u32 k = 16; k <= 25; k++) placed |= rec->values[k] != 0;
        const u32 type = rec->values[3], flags = rec->values[4];
        // Drops maps with no position values at all, maps flagged 0x10000 while there are no entry
        // maps, everything but type 4 when hallOnly holds, and any type 4 map other than the
        // player's own guild hall.
        if (!placed || ((flags & 0x10000) && !entries.count) || (hallOnly && type != 4) || (type == 4 && m != hall)) continue;
        if (!(GmMapGetLocationState(m) & (GM_MAP_LOCATION_LABEL | GM_MAP_LOCATION_SHOWN))) continue;
        if (near) {
            const Vec2 p = GmMapLocationPoint(m);
            if (!(nearRect[0] <= p.x && p.x < nearRect[2] && nearRect[1] <= p.y && p.y < nearRect[3])) continue;
        }
        wanted[m] = true;
    }
    for (u32 m = 0; m < GM_MAP_NONE; m++) {
        const HFrame tag = FrGetChild(w->frame, m + TAG_FIRST);
        if (tag && !wanted[m]) {
            FrDestroy(tag);
        } else if (!tag && wanted[m]) {
            const HFrame made = FrCreate(w->frame, 256, m + TAG_FIRST, GmMapCtlLocationTagProc, m, nullptr);
            FrSetZOrder(made, 0);
            // Broadcasts reach only the tags that exist at that moment, so a new one is given the
            // current style and enabling here.
            FrSendMsg(made, 71, (void*)(uintptr_t)TagStyle(w), nullptr);
            FrEnable(made, TagEnable(w));
            PlaceTag(w, made);
        }
    }
}

// Picks the point by situation and remembers it in w->player. Observing gives (0, 0), which Init
// reads as having no place on the map.
Vec2 PlayerPoint(World* w) {
    if (MsCliIsObserving()) return w->player = Vec2{0, 0};
    if (w->outside) return w->player = GmMapLocationPoint(MsCliGetMapId());
    const u32 agent = ChCliGetPlayerAgentId();
    if (agent && AvIsAgentValid(agent)) {
        Vec3 p;
        AvGetPosition(&p, agent);
        w->player = GmMapWorldToMap(w->mapRect, Vec2{p.x, p.y});
    }
    return w->player;
}

void PlacePositionMarker(World* w) {
    const HFrame marker = FrGetChild(w->frame, CHILD_MARKER);
    const Vec2 p = PlayerPoint(w);
    Vec3 v;
    GmCamGetViewVector(&v, 0);
    Vec2 d{0, 1};
    const float len = sqrtf(v.x * v.x + v.y * v.y);
    if (len > 0) d = Vec2{v.x / len, v.y / len};
    // The view learns the position even when there is no marker to place or the map's rectangle is
    // invalid.
    w->view.SetPlayerPos(p);
    if (!marker || !GmMapRectIsValid(w->mapRect)) return;
    const Vec2 at = MapToFrame(w, p);
    FrSetRectAnchored(marker, FrPoint{at.x - 16, at.y - 16}, FrSize{32, 32});
    // Rotates the texture coordinates about the picture's centre: the last column is chosen so
    // that (0.5, 0.5) maps to itself. A direction of (0, 1) gives the identity; (1, 0) gives rows
    // (0, 1, 0, 0) and (-1, 0, 0, 1).
    CtlImgTexTransform t{0, {{d.y, d.x, 0, (1 - d.y - d.x) / 2}, {-d.x, d.y, 0, (1 - d.y + d.x) / 2}, {0, 0, 1, 0}}};
    const uintptr_t msg[2] = {1, (uintptr_t)&t};
    FrSendMsg(marker, 73, (void*)msg, nullptr);
}

// The inset's place on the world map, beside the map's anchor towards the world's middle.
void InsetRect(World* w, float out[4]) {
    const ConstMissionRec* rec = GmMapRecord(MsCliGetMapId());
    const Vec2 a = rec ? Vec2{(float)rec->values[16], (float)rec->values[17]} : Vec2{0, 0};
    const GmMapRect world = GmMapWorldRectOf(w->world);
    const float ww = (float)world.x1 - (float)world.x0, wh = (float)world.y1 - (float)world.y0;
    float m[4];
    GmMapGetWorldRect(m);
    // 96 world units make one map unit, so a map 9600 wide takes 100.
    const float mw = (m[2] - m[0]) / 96, mh = (m[3] - m[1]) / 96;
    // An anchor in the right half puts the inset to its left, leaving a gap of 28: with ww = 2048,
    // a.x = 1500 and mw = 100, x0 is 1372 and the right edge 1472. The y axis follows the same
    // rule.
    const float x0 = a.x >= ww / 2 ? a.x - mw - 28 : a.x + 28;
    const float y0 = a.y >= wh / 2 ? a.y - mh - 28 : a.y + 28;
    out[0] = x0, out[1] = y0, out[2] = x0 + mw, out[3] = y0 + mh;
}

void LayoutInset(World* w) {
    const HFrame inset = FrGetChild(w->frame, CHILD_INSET);
    if (!inset) return;
    const ConstMissionRec* rec = GmMapRecord(MsCliGetMapId());
    const Vec2 a = rec ? Vec2{(float)rec->values[16], (float)rec->values[17]} : Vec2{0, 0};
    const Vec2 callout = MapToFrame(w, a);
    const float point[2] = {callout.x, callout.y};
    FrSendMsg(inset, 70, (void*)point, nullptr);
    float r[4];
    InsetRect(w, r);
    // As the y axes are opposed, the rectangle's larger map y gives the smaller frame y. Pairing
    // r[0] with r[3] and r[2] with r[1] keeps the size positive.
    const Vec2 lo = MapToFrame(w, Vec2{r[0], r[3]}), hi = MapToFrame(w, Vec2{r[2], r[1]});
    FrSetRectAnchored(inset, FrPoint{lo.x, lo.y}, FrSize{hi.x - lo.x, hi.y - lo.y});
    FrClearModels(inset);
}

void OpenInset(World* w) {
    // The inset draws an arrow of its own, so the marker is hidden until InsetClosed shows it
    // again.
    if (HFrame marker = FrGetChild(w->frame, CHILD_MARKER)) FrShow(marker, 0);
    // The 0x1000 within this style makes the map window choose its fixed projection.
    const HFrame inset = FrCreate(w->frame, 0x1300, CHILD_INSET, GmMapWindowProc, 0, nullptr);
    if (!inset) return;
    GmViewPushDialogProc(inset, 7);
    FrSetZOrder(inset, 1);
    LayoutInset(w);
    PrSetFlag(PREF_INSET, 1);
    float r[4];
    InsetRect(w, r);
    const Vec2 c{(r[0] + r[2]) / 2, (r[1] + r[3]) / 2};
    const float* v = View(w);
    // The camera moves only if the inset's middle lies outside the view.
    if (!(v[0] <= c.x && c.x <= v[2] && v[1] <= c.y && c.y <= v[3])) w->camera.SetTarget(c, 0);
}

// Runs after the inset is gone, either from ToggleInset or on the inset's own close notification.
// It does not destroy the frame; it restores the marker and clears the preference, so the next
// world map opens without the inset.
void InsetClosed(World* w) {
    if (HFrame marker = FrGetChild(w->frame, CHILD_MARKER)) FrShow(marker, GmMapRectIsValid(w->mapRect));
    PrSetFlag(PREF_INSET, 0);
}

void ToggleInset(World* w) {
    if (HFrame inset = FrGetChild(w->frame, CHILD_INSET)) {
        FrDestroy(inset);
        InsetClosed(w);
    } else {
        OpenInset(w);
    }
}

// Gives the view two points. For a quest on the current map, or with no map named, only the second
// is set, to the quest's position. For another map the second is that map's tag point and the
// first is q converted through the current map. A q that is not finite means no position.
void SetQuest(World* w, i32 key, u32 m, Vec2 q) {
    const bool set = Finite(q);
    Vec2 first = GmMapNoPoint(), second;
    if (m >= GM_MAP_NONE || m == MsCliGetMapId()) {
        second = set ? GmMapWorldToMap(w->mapRect, q) : GmMapNoPoint();
    } else {
        second = GmMapGetMissionTagPoint(m, w->mapRect);
        if (set) first = GmMapWorldToMap(w->mapRect, q);
    }
    w->view.SetQuestMarker(key, first, second);
    RebuildTags(w, 0);
}

void SetCursor(World* w, u32 id) { GmMapSetCursor(w->frame, id, 11, 11); }

void RequestTravel(World* w, u32 m, i32 region, u32 language, i32 number) {
    const ConstMissionRec* rec = GmMapRecord(m);
    if (!rec || (rec->values[4] & 0x10000)) return;
    // For a type 4 map the notice carries the player's guild id instead of a map number, all zeros
    // when there is no guild.
    if (rec->values[3] == 4) {
        u8 guid[16];
        const u8* own = GuCliGetPlayerGuildGuid();
        for (u32 i = 0; i < 16; i++) guid[i] = own ? own[i] : 0;
        FrPostNotice(0x10000176, guid, nullptr);
    } else {
        // The record the interface shell reads: map, region, district number, language.
        struct {
            u32 map;
            i32 region;
            i32 district;
            u32 language;
        } travel{m, region, number, language};
        FrPostNotice(GM_MAP_NOTICE_TRAVEL, &travel, nullptr);
    }
    // Half a second later OnTimer sends the close button message 70, so the request goes out
    // before the map closes.
    FrSetTimer(w->frame, 0, 0.5f);
}

void Travel(World* w, u32 m, i32 region, u32 language, i32 number) {
    const ConstMissionRec* rec = GmMapRecord(m);
    if (!rec) return;
    // A map with this flag is replaced by its parent from values[15]. The district control skips
    // this step, as it calls RequestTravel directly.
    if (rec->values[4] & 0x8000000) {
        m = rec->values[15];
        if (m == GM_MAP_NONE) EdAssertFail("parent != 877", kWorldSrc, ED_LINE(940));
    }
    RequestTravel(w, m, region, language, number);
}

u32 TagMap(HFrame tag) {
    u32 map = GM_MAP_NONE;
    FrSendMsg(tag, 70, nullptr, &map);
    return map;
}

void OpenInfo(World* w, HFrame tag) {
    const u32 id = TagMap(tag);
    if (!(GmMapGetLocationState(id) & GM_MAP_LOCATION_TRAVEL)) return;
    // The popup has a fixed child id, so an open one must go before the next is created.
    if (HFrame old = FrGetChild(w->frame, CHILD_INFO)) FrDestroy(old);
    const Vec2 p = MapToFrame(w, GmMapLocationPoint(id));
    GmMapInfoDesc desc{id, p.x, p.y};
    const HFrame info = FrCreate(w->frame, 0, CHILD_INFO, GmMapInfoProc, (uintptr_t)&desc, nullptr);
    if (!info) return;
    FrSetZOrder(info, 3);
    FrSize s{0, 0};
    FrGetLayoutSize(&s, info, FrSize{0, 0});
    // Opens towards the frame's middle: at p.x = 600 in a frame 1000 wide, a popup 200 wide starts
    // at 372 and ends 28 pixels short of the point.
    const float x = p.x >= W(w) / 2 ? p.x - s.w - 28 : p.x + 28;
    const float y = p.y >= H(w) / 2 ? p.y - s.h - 28 : p.y + 28;
    FrSetRectAnchored(info, FrPoint{x, y}, s);
}

void TravelFromTag(World* w, HFrame tag) {
    const u32 id = TagMap(tag);
    if (!(GmMapGetLocationState(id) & GM_MAP_LOCATION_TRAVEL)) return;
    // These values stand when the shell supplies no travelDistrict callback.
    i32 region = 7, language = 18;
    if (GmShell().travelDistrict) GmShell().travelDistrict(id, &region, &language);
    Travel(w, id, region, (u32)language, 0);
}

// t runs from 0, the whole world, to 1, the close view. The camera comes first, because
// UnitsPerPixel is read back from it.
void SetZoomLevel(World* w, float t) {
    w->camera.SetZoom(t);
    w->view.SetFade(t);
    w->view.SetScale(w->camera.UnitsPerPixel());
}

// The detail rectangle is left alone during a zoom, since OnPress has already set it to the area
// being zoomed into.
void ViewFollowsCamera(World* w, bool detail) {
    const float* r = View(w);
    if (detail) w->view.SetDetailRect(r);
    w->view.SetViewRect(r);
}

// Enters state 0, in which OnMove pans until OnRelease returns to 2. The popup is closed because
// it was placed for the view before the pan.
void EndDragMode(World* w) {
    if (HFrame info = FrGetChild(w->frame, CHILD_INFO)) FrDestroy(info);
    w->state = 0;
    Broadcast(w);
    GmMapSetCursor(w->frame, 89821, 6, 6);
}

// The zoom must change first: tags, marker and inset are all placed through the camera's new
// rectangle.
void ZoomCommon(World* w, float t) {
    SetZoomLevel(w, t);
    PlaceTags(w);
    PlacePositionMarker(w);
    LayoutInset(w);
    ViewFollowsCamera(w, false);
}

// The zoom's ease 3x^2 - 2x^3, kept within 0 to 1: in floats it passes 1 by a rounding step
// for some x just below 1 (the fade takes only 0 to 1).
float Smooth(float x) { return fminf(fmaxf(3 * x * x - 2 * x * x * x, 0.0f), 1.0f); }

void ZoomInStep(World* w, float dt) {
    // At 2.5 per second the zoom lasts 0.4 seconds. The old tags fade for 0.16 seconds, which is
    // progress 0.4, where the style changes; the new ones start at 0.8 and need 0.08 seconds,
    // ending together with the zoom. The separate tests let one long frame pass through several
    // stages.
    w->progress += dt * 2.5f;
    if (w->fadeStep == 2 && w->progress >= 0.4f) {
        w->fadeStep = 1;
        Broadcast(w);
    }
    if (w->fadeStep == 1 && w->progress >= 0.8f) {
        FadeTags(w, 0, 1, 0.08f);
        if (HFrame marker = FrGetChild(w->frame, CHILD_MARKER)) FrFade(marker, 0, 0, 1, 0.08f);
        w->fadeStep = 0;
        Broadcast(w);
    }
    float t;
    if (w->progress >= 1) {
        w->state = 2;
        for (u32 id : {CHILD_INSET, CHILD_INSET_BUTTON})
            if (HFrame f = FrGetChild(w->frame, id)) FrShow(f, 1);
        // The close view needs only nearby tags, so the rest are dropped once the zoom is
        // complete.
        RebuildTags(w, 1);
        Broadcast(w);
        SetCursor(w, CURSOR_IN);
        t = 1;
    } else {
        t = Smooth(w->progress);
    }
    ZoomCommon(w, t);
}

void ZoomOutStep(World* w, float dt) {
    w->progress += dt * 2.5f;
    // The times of the zoom in, mirrored: the tags fade out in 0.08 seconds, or progress 0.2,
    // change style there, and fade in over 0.16 seconds from 0.6 to 1.
    if (w->fadeStep == 0 && w->progress >= 0.2f) {
        w->fadeStep = 1;
        Broadcast(w);
    }
    if (w->fadeStep == 1 && w->progress >= 0.6f) {
        FadeTags(w, 0, 1, 0.16f);
        w->fadeStep = 2;
        Broadcast(w);
    }
    float t;
    if (w->progress >= 1) {
        w->state = 3;
        Broadcast(w);
        SetCursor(w, CURSOR_OUT);
        t = 0;
    } else {
        // The same ease run backwards, so t falls from 1 to 0 while progress rises.
        t = Smooth(1 - w->progress);
    }
    ZoomCommon(w, t);
}

void OnTick(World* w, float dt) {
    if (!w->camera.Step(dt)) {
        ViewFollowsCamera(w, true);
        RebuildTags(w, 1);
        PlaceTags(w);
    }
    if (w->state == 2) {
        // The player can move while the camera rests, so in the close view the marker is placed
        // again on each tick.
        PlacePositionMarker(w);
        LayoutInset(w);
    } else if (w->state == 4) {
        ZoomInStep(w, dt);
    } else if (w->state == 5) {
        ZoomOutStep(w, dt);
    }
    w->view.Update(dt);
    w->view.SetOpacity(std::clamp(FrGetOpacity(w->frame), 0.0f, 1.0f));
}

// Mouse coordinates run from -1 to 1 on both axes: x = 0 in a frame 800 wide is pixel 400.
Vec2 ToPixels(World* w, const FrMouseMsg* m) { return Vec2{(m->x + 1) / 2 * W(w), (m->y + 1) / 2 * H(w)}; }

void OnPress(World* w, const FrMouseMsg* m) {
    const Vec2 p = ToPixels(w, m);
    if (w->state == 2) {
        // Button 2 starts a drag at once. Button 0 on a large world only starts a 0.2 second
        // timer, and OnTimer then zooms out unless the mouse has moved far enough to make it a
        // drag.
        if (m->button == 2) {
            EndDragMode(w);
        } else if (m->button == 0 && w->large) {
            w->press = p;
            FrSetTimer(w->frame, 1, 0.2f);
        }
    } else if (w->state == 3 && m->button == 0) {
        w->state = 4;
        w->progress = 0;
        w->fadeStep = 2;
        Broadcast(w);
        // The clicked point is converted while the whole world is still in view, before the first
        // zoom step changes the camera.
        w->camera.SetTarget(FrameToMap(w, p), 1);
        const Vec2 c = w->camera.centre.current, e = w->camera.extent;
        // One map unit per pixel around the new centre: an 800 pixel wide frame centred on 1000
        // covers 600 to 1400.
        const float detail[4] = {c.x - e.x / 2, c.y - e.y / 2, c.x + e.x / 2, c.y + e.y / 2};
        w->view.SetDetailRect(detail);
        FadeTags(w, 1, 0, 0.16f);
    }
}

void OnMove(World* w, const FrMouseMsg* m) {
    const Vec2 p = ToPixels(w, m);
    // The first move seeds both points, so it yields no distance and cannot start a drag.
    if (!GmMapPointIsSet(w->lastMouse)) w->lastMouse = w->press = p;
    if (w->state == 2 && (m->held & 1)) {
        const Vec2 d = p.Sub(w->press);
        // 9 is 3 pixels squared; smaller movements still count as a long press. Stopping the timer
        // keeps the drag from turning into a zoom.
        if (d.x * d.x + d.y * d.y >= 9) {
            FrKillTimer(w->frame, 1);
            EndDragMode(w);
        }
    }
    // Also reached in the same call that has just started the drag. Both points are converted
    // under the old view, and the centre moves against the mouse so that the map sticks to the
    // cursor.
    if (w->state == 0) {
        const Vec2 a = FrameToMap(w, w->lastMouse), b = FrameToMap(w, p);
        w->camera.SetTarget(w->camera.centre.current.Sub(b.Sub(a)), 1);
        ViewFollowsCamera(w, true);
        RebuildTags(w, 1);
        PlaceTags(w);
        PlacePositionMarker(w);
        LayoutInset(w);
    }
    w->lastMouse = p;
}

void OnRelease(World* w, const FrMouseMsg* m) {
    // The drag goes on while held bit 1 or 4 is still set, so letting go of one of two buttons
    // does not end it.
    if ((w->state != 0 && w->state != 1) || (m->held & (1 | 4))) return;
    w->state = 2;
    Broadcast(w);
    if (w->large) SetCursor(w, CURSOR_IN);
    else FrResetCursor(w->frame);
}

void OnTimer(World* w, u32 id) {
    if (id == 0) {
        if (HFrame close = FrGetChild(w->frame, CHILD_CLOSE)) FrSendMsg(close, 70, nullptr, nullptr);
        return;
    }
    // A drag begun since the press has left state 2, so a late timer does nothing.
    if (id != 1 || w->state != 2 || !w->large) return;
    w->state = 5;
    for (u32 c : {CHILD_INSET, CHILD_INSET_BUTTON})
        if (HFrame f = FrGetChild(w->frame, c)) FrShow(f, 0);
    w->progress = 0;
    w->fadeStep = 0;
    // All of the world's tags are created before the view widens; at this stage they still get the
    // close style and are disabled.
    RebuildTags(w, 0);
    Broadcast(w);
    FadeTags(w, 1, 0, 0.08f);
    if (HFrame marker = FrGetChild(w->frame, CHILD_MARKER)) FrFade(marker, 0, 1, 0, 0.08f);
    if (HFrame info = FrGetChild(w->frame, CHILD_INFO)) {
        FrFade(info, 1, 1, 0, 0.08f);
        // Disabled at once, so that the popup takes no input while it fades.
        FrEnable(info, 0);
    }
}

void OnKeyDown(World* w, const CtlKeyMsg* k) {
    // Needs a known mouse position, since lastMouse is infinite before the first move.
    if (k->key == 84 && MsCliIsDevMode() && (k->modifiers & 6) == 6 && !MsCliIsObserving() && GmMapPointIsSet(w->lastMouse)) {
        const Vec2 m = FrameToMap(w, w->lastMouse);
        float world[4];
        GmMapGetWorldRect(world);
        const Vec2 p = GmMapMapToWorldIn(GmMapGetMissionRect(MsCliGetMapId()), world, m);
        const MapPoint point{p.x, p.y, 0, nullptr};
        ChCliSendPoint4E(&point);
    } else if (k->key == 182 && w->state == 2) {
        ToggleInset(w);
    }
}

void OnNotify(World* w, const FrNotifyRecord* n) {
    const u32 id = n->childId;
    if (id >= TAG_FIRST && id <= TAG_LAST) {
        if (n->code == 6) OpenInfo(w, n->frame);
        else if (n->code == 7) TravelFromTag(w, n->frame);
        return;
    }
    switch (id) {
    case CHILD_CLOSE:
        if (n->code == 6) FrNotifyParent(w->frame, 6, nullptr, nullptr);
        break;
    case CHILD_GUILD_HALL:
        if (n->code == 6) FrPostNotice(0x10000178, nullptr, nullptr);
        break;
    case CHILD_INSET_BUTTON:
        if (n->code == 6) ToggleInset(w);
        break;
    case CHILD_DISTRICT:
        if (n->code == 11) {
            GmMapDistrict t{GM_MAP_NONE, 7, 18, 0};
            FrSendMsg(n->frame, 80, nullptr, &t);
            if (t.map == GM_MAP_NONE) EdAssertFail("selection != 877", kWorldSrc, ED_LINE(1010));
            RequestTravel(w, t.map, t.region, t.language, t.district);
        }
        break;
    case CHILD_INFO:
        if (n->code == 6) {
            // The popup's record is ordered language, district number, map, region, unlike
            // Travel's parameters. The values set here are what remains if it fills in nothing.
            u32 record[4] = {18, 0, GM_MAP_NONE, 7};
            FrSendMsg(n->frame, 70, nullptr, record);
            Travel(w, record[2], (i32)record[3], record[0], (i32)record[1]);
            // Frame and popup are looked up again after Travel instead of being assumed to be
            // still alive.
            if (FrIsValid(w->frame) && FrGetChild(w->frame, CHILD_INFO)) FrDestroy(FrGetChild(w->frame, CHILD_INFO));
        }
        break;
    case CHILD_INSET:
        if (n->code == FR_NOTIFY_CLOSE) InsetClosed(w);
        break;
    default: break;
    }
}

void OnLayout(World* w, const float* size) {
    // A zero extent would make the conversions between map and frame divide by zero.
    if (!size[0] || !size[1]) return;
    // The extent comes first, because the view rectangle, the scale and every placement below
    // derive from it.
    w->camera.SetExtent(size[0], size[1]);
    ViewFollowsCamera(w, false);
    w->view.SetScale(w->camera.UnitsPerPixel());
    // States 0 to 2 show the close view and need only nearby tags; the others may show the whole
    // world and keep them all.
    if (w->state <= 2) {
        ViewFollowsCamera(w, true);
        RebuildTags(w, 1);
    } else {
        RebuildTags(w, 0);
    }
    PlaceTags(w);
    FrRect area{4, 4, size[0] - 4, size[1] - 4};
    for (u32 id : {CHILD_CLOSE, CHILD_GUILD_HALL})
        if (HFrame b = FrGetChild(w->frame, id)) {
            FrPlaceSize s{0x4, 120, 0, 0, 0, 0, 0};
            FrLayoutPlace(b, 137, &area, &s);
        }
    if (HFrame title = FrGetChild(w->frame, CHILD_TITLE)) {
        FrRect top{0, 0, size[0], size[1] - 4};
        FrLayoutPlace(title, 0x2 | 0x10, &top, nullptr);
    }
    if (HFrame inset = FrGetChild(w->frame, CHILD_INSET_BUTTON)) {
        FrRect corner{4, 4, size[0] - 4, size[1] - 4};
        FrPlaceSize s{0x4, 120, 0, 0, 0, 0, 0};
        FrLayoutPlace(inset, 0x1 | 0x4, &corner, &s);
    }
    PlacePositionMarker(w);
    LayoutInset(w);
}

void Init(World* w) {
    FrSetCacheable(w->frame, 0);
    const u32 map = MsCliGetMapId();
    const ConstMissionRec* rec = GmMapRecord(map);
    u32 dots = 0;
    TextArray title;
    if (!MsCliIsObserving()) {
        w->mapRect = GmMapGetMissionRect(map);
        // A map with an all-zero rectangle gets one collapsed to its anchor point.
        if (rec && !w->mapRect.x0 && !w->mapRect.y0 && !w->mapRect.x1 && !w->mapRect.y1)
            w->mapRect = GmMapRect{rec->values[16], rec->values[17], rec->values[16], rec->values[17]};
        const u32 name = rec ? rec->nameId : TEXT_ID_NONE;
        if (name == TEXT_ID_NONE) TextSetId(&title, 688);
        else TextFormatTo(&title, 688, TEXT_PARAM_CODED1, TextFromId(name), 0u);
        dots = GmMapDotsWanted(MsCliGetInstanceType(), rec ? rec->values[4] : 0);
        // The map begins below the art's lower edge, as with y0 = 2100 against y1 = 2048. The
        // inset is offered only if the map also has an anchor to hang it on.
        if (GmMapWorldRectOf(w->world).y1 < w->mapRect.y0) {
            w->outside = 1;
            w->insetOffered = rec && (rec->values[16] || rec->values[17]);
        }
    } else {
        TextSetId(&title, 689);
    }
    const GmMapRect world = GmMapWorldRectOf(w->world);
    w->large = world.x1 - world.x0 > 2048 || world.y1 - world.y0 > 2048;
    // Depends on mapRect and outside, so both are settled above.
    const Vec2 p = PlayerPoint(w);
    // A coordinate of practically zero on either axis counts as having no place.
    const bool placed = !(fabsf(p.x) < 0.0001f || fabsf(p.y) < 0.0001f);
    // A small world always opens close up, centred on its middle when the player has no place on
    // it. A large one without a place opens as a whole.
    if (!w->large || placed) {
        w->state = 2;
        SetZoomLevel(w, 1);
        w->camera.SetTarget(placed ? p : Vec2{((float)world.x0 + world.x1) / 2, ((float)world.y0 + world.y1) / 2}, 1);
        if (w->large) SetCursor(w, CURSOR_IN);
    } else {
        w->state = 3;
        SetZoomLevel(w, 0);
        SetCursor(w, CURSOR_OUT);
    }
    w->view.SetBounds(w->mapRect);
    w->view.SetDotsEnabled(dots);
    u32 quest = 0, questMap = GM_MAP_NONE;
    MapPoint at;
    if (ChCliGetActiveQuest(&quest, &at, &questMap)) SetQuest(w, (i32)quest, questMap, Vec2{at.x, at.y});
    // The position marker.
    const HFrame marker = FrCreate(w->frame, 0, CHILD_MARKER, CtlImgProc, 0, nullptr);
    FrSetZOrder(marker, 1);
    HGrTexture arrow = GmMapLoadTexture(23867, 16);
    HGrMaterial material = GmMapStageMaterial(arrow, 7, 2450);
    const FrSize size{32, 32};
    const float scale[2] = {1, 1}, offset[2] = {0, 0};
    CtlImgSetImage(marker, material, &size, scale, offset);
    HandleClose(material);
    HandleClose(arrow);
    PlacePositionMarker(w);
    FrShow(marker, GmMapRectIsValid(w->mapRect));
    // The title, the buttons.
    const HFrame text = FrCreate(w->frame, 0x4100, CHILD_TITLE, CtlTextProc, 0, nullptr);
    FrSetZOrder(text, 2);
    FrSetTextStyle(text, 8);
    TextAppendId(&title, 2);
    TextAppendId(&title, 698);
    CtlTextSetText(text, title.data);
    const FrProc button = GmShellOr(GmShell().button, CtlBtnProc);
    const HFrame close = FrCreate(w->frame, 0x22100, CHILD_CLOSE, button, 0, nullptr);
    FrSetZOrder(close, 2);
    CtlBtnSetText(close, TextFromId(40));
    if (MsCliGetMapType() == 4) CtlBtnSetText(FrCreate(w->frame, 0x20100, CHILD_GUILD_HALL, button, 0, nullptr), TextFromId(512));
    if (MsCliIsDevMode()) FrAddHotKey(w->frame, 84, 41);
    for (u32 code : kNotices) FrRegisterNotice(w->frame, code);
    if (w->insetOffered) {
        FrAddHotKey(w->frame, 182, 4);
        CtlBtnSetText(FrCreate(w->frame, 0x20100, CHILD_INSET_BUTTON, button, 0, nullptr), TextFromId(699));
        // The preference remembers an inset left open, but is consulted only for maps that offer
        // one.
        if (PrGetFlag(PREF_INSET)) OpenInset(w);
    }
}

World* Of(const FrMsgRecord* r) { return r->frame && r->param ? (World*)*r->param : nullptr; }

}  // namespace

// The camera and view pointers in the result point into the World and end with it; an unknown
// frame gives a default probe.
GmMapWorldProbe GmMapWorldTestProbe(HFrame frame) {
    for (World* w : g_worlds)
        if (w->frame == frame) return GmMapWorldProbe{w->state, w->fadeStep, w->large, w->outside, w->progress, &w->camera, &w->view};
    return GmMapWorldProbe{};
}

u32 GmMapWorldProc(const FrMsgRecord* r, void* in, void* out) {
    World* w = Of(r);
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->style |= 0x40; return 0;
    case FR_MSG_CREATE: {
        w = new World();
        *r->param = (uintptr_t)w;
        g_worlds.push_back(w);
        w->frame = r->frame;
        w->world = in ? (u32)*(const uintptr_t*)in : 0;
        // A world number above 8 falls back to world 0.
        if (w->world > 8) w->world = 0;
        // The camera's bounds and the view must be ready before Init, which sets zoom, target and
        // markers on them.
        w->camera.SetClampRect(GmMapWorldRectOf(w->world));
        w->view.Construct(w->world, 1);
        Init(w);
        return 0;
    }
    case FR_MSG_DESTROY:
        if (w) {
            w->view.Destruct();
            // Taken out of the list before deletion, so the probe cannot find a dead World.
            // FrDefProc still sees the message afterwards.
            g_worlds.erase(std::remove(g_worlds.begin(), g_worlds.end(), w), g_worlds.end());
            delete w;
            *r->param = 0;
        }
        return FrDefProc(r, in, out);
    default: break;
    }
    if (!w) return FrDefProc(r, in, out);
    const u32* words = (const u32*)in;
    switch (r->message) {
    case FR_MSG_KEY_DOWN: OnKeyDown(w, (const CtlKeyMsg*)in); return 0;
    case FR_MSG_MOUSE_DOWN: OnPress(w, (const FrMouseMsg*)in); return 0;
    case FR_MSG_MOUSE_MOVE: OnMove(w, (const FrMouseMsg*)in); return 0;
    case FR_MSG_MOUSE_UP: OnRelease(w, (const FrMouseMsg*)in); return 0;
    case FR_MSG_NOTIFY: OnNotify(w, (const FrNotifyRecord*)in); return 0;
    case FR_MSG_CACHE_DRAW:
        w->view.Draw();
        w->view.DrawDirection();
        return 0;
    case FR_MSG_ARRANGE: OnLayout(w, (const float*)in); return 0;
    case FR_MSG_MEASURE: UiCtlMeasureOffered(nullptr, in); return 0;
    case FR_MSG_TIMER: OnTimer(w, ((const FrTimerMsg*)in)->id); return 0;
    case FR_NOTICE_TICK: OnTick(w, in ? *(const float*)in : 0); return 0;
    case 70:
        if (words && *words) FrSetMouseFlags(w->frame, 21, 0);
        else FrSetMouseFlags(w->frame, 0, 21);
        return 0;
    case 0x1000008d: {
        const Vec2 p = PlayerPoint(w);
        // 5000 / 96, so the detail area reaches 5000 world units from the player on each side.
        const float h = 52.083332f;
        const float area[4] = {p.x - h, p.y - h, p.x + h, p.y + h};
        w->view.LoadDetailArea(area);
        return 0;
    }
    case 0x100000c8:
    case 0x100000c9:
    case 0x100000d8: RebuildTags(w, 0); return 0;
    case 0x100000ca: w->view.RefreshFrontier(); return 0;
    case 0x10000148:
    case 0x1000014b:
    case 0x1000014d: {
        if (!words) return 0;
        u32 active = 0, map = GM_MAP_NONE;
        MapPoint at;
        // While a quest is active, notices about any other quest are ignored; with none active,
        // the notice's quest is shown.
        if (ChCliGetActiveQuest(&active, &at, &map) && words[0] != active) return 0;
        Vec2 q;
        // The words hold the bits of floats, so they are copied as bytes; a cast would convert
        // their integer value instead.
        memcpy(&q.x, &words[1], 4);
        memcpy(&q.y, &words[2], 4);
        SetQuest(w, (i32)words[0], words[5], q);
        return 0;
    }
    case 0x1000014a: w->view.ClearQuestMarker(); return 0;
    case 0x1000014c:
        // Only the quest now marked clears the marker; notices about others leave it standing.
        if (words && (i32)words[0] == w->view.questKey) w->view.ClearQuestMarker();
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
