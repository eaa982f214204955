// The map unit and its conversions, the map rectangles and tag points from the map table,
// the location rules (which maps show a tag, allow travel, their entry maps and sides), the
// smoothed point and the world map's camera.
#include <math.h>

#include <cstring>

#include "Base/Rtl/File.h"
#include "ChCli/ChCli.h"
#include "Engine/Map/Map.h"
#include "Gm/Compass/Compass.h"
#include "Gm/Gm.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "GuCli/GuCli.h"
#include "MsCli/MsCli.h"

namespace {

const char kHelpersSrc[] = "GmMapHelpers";
// 1/96, the inverse of the 96.0f in GmMapMapToWorldIn; the two have to change together.
constexpr float kMapPerWorld = 0.010416667f;

// While this is set, g_worldRect replaces the rectangle of the loaded map in GmMapGetWorldRect.
bool g_testRect = false;
float g_worldRect[4] = {0, 0, 0, 0};

bool RectIsZero(const GmMapRect& r) { return !r.x0 && !r.y0 && !r.x1 && !r.y1; }

GmMapRect Words(const ConstMissionRec* rec, u32 first) {
    return GmMapRect{rec->values[first], rec->values[first + 1], rec->values[first + 2], rec->values[first + 3]};
}

}  // namespace

// ---- shared helpers ----

Vec2 GmMapNoPoint() { return Vec2{INFINITY, INFINITY}; }
// Counterpart of GmMapNoPoint: a point counts as missing only when both coordinates are infinite.
bool GmMapPointIsSet(Vec2 p) { return p.x != INFINITY || p.y != INFINITY; }

// The rectangle is copied, so the caller's array need not outlive the call; null switches back to
// the real map.
void GmMapTestSetWorldRect(const float* rect) {
    g_testRect = rect != nullptr;
    if (rect) memcpy(g_worldRect, rect, sizeof g_worldRect);
}

void GmMapGetWorldRect(float out[4]) {
    if (g_testRect) memcpy(out, g_worldRect, sizeof g_worldRect);
    else MapGetRect(out);
}

// Returns null for GM_MAP_NONE and all larger numbers, so callers test the result before reading
// its words.
const ConstMissionRec* GmMapRecord(u32 map) { return map < GM_MAP_NONE ? ConstMissionGet(map) : nullptr; }

// One bit per map, 32 to a word: map 857 is bit 25 of word 26. A map beyond the words received
// counts as locked.
u32 GmMapIsUnlocked(u32 map) {
    u32 words = 0;
    const u32* bits = ChCliGetProgressBits4(&words);
    return (map >> 5) < words && (bits[map >> 5] >> (map & 31) & 1) ? 1 : 0;
}

u32 GmMapIsExplored(Vec2 m) {
    const u32* size = ChCliGetExploredSize();
    // Without a grid width there is no exploration data, and everything counts as explored.
    if (!size[0]) return 1;
    // A point outside the grid (or no number at all) counts as unexplored.
    if (!(m.x >= 0 && m.y >= 0)) return 0;
    // A cell is 32 map units square. Point (100, 70) lies in cell (3, 2); in a grid 10 cells wide
    // that is index 23, bit 23 of the first word.
    float cx = floorf(m.x * 0.03125f), cy = floorf(m.y * 0.03125f);
    if (!(cx < (float)size[0] && cy < (float)size[1])) return 0;
    // Computed in 64 bits so that a large grid cannot wrap round to a low index and read the wrong
    // bit.
    u64 index = (u64)cx + (u64)cy * size[0];
    u32 words = 0;
    const u32* bits = ChCliGetExploredBits(&words);
    return (index >> 5) < words && (bits[index >> 5] >> (index & 31) & 1) ? 1 : 0;
}

u32 GmMapAllExplored() { return CompassIsAllExplored(); }

u32 GmMapWorldWord(u32 row, u32 word) { return ConstWorldGet(row)->values[word]; }

GmMapRect GmMapWorldRectOf(u32 row) {
    const ConstWorldRec* w = ConstWorldGet(row);
    return GmMapRect{w->values[8], w->values[9], w->values[10], w->values[11]};
}

namespace {
GmMapCursorSet g_lastCursor = {};
}  // namespace

GmMapCursorSet GmMapTestLastCursor() { return g_lastCursor; }

void GmMapSetCursor(HFrame frame, u32 fileId, float hotX, float hotY) {
    g_lastCursor = GmMapCursorSet{frame, fileId, hotX, hotY};
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    FrSetCursorImage(frame, name, FrPoint{hotX, hotY});
}

// Lowest byte first, whatever the machine's byte order: 0x80112233 becomes 33 22 11 80.
void GmMapColourBytes(u32 argb, u8 out[4]) {
    out[0] = (u8)argb;
    out[1] = (u8)(argb >> 8);
    out[2] = (u8)(argb >> 16);
    out[3] = (u8)(argb >> 24);
}

// ---- coordinates ----

Vec2 GmMapWorldToMapIn(const GmMapRect& r, const float m[4], Vec2 w) {
    // An invalid rectangle yields its own corner. Otherwise world y runs opposite to map y, so it
    // is measured down from m[3]: with m[3] = 960 and y0 = 100, world y 0 becomes map y 110.
    if (!GmMapRectIsValid(r)) return Vec2{(float)r.x0, (float)r.y0};
    return Vec2{(w.x - m[0]) * kMapPerWorld + (float)r.x0, (m[3] - w.y) * kMapPerWorld + (float)r.y0};
}

Vec2 GmMapMapToWorldIn(const GmMapRect& r, const float m[4], Vec2 p) {
    return Vec2{(p.x - (float)r.x0) * 96.0f + m[0], m[3] - (p.y - (float)r.y0) * 96.0f};
}

Vec2 GmMapWorldToMap(const GmMapRect& rect, Vec2 world) {
    float m[4];
    GmMapGetWorldRect(m);
    return GmMapWorldToMapIn(rect, m, world);
}

// Words 18 to 21 hold one rectangle and 22 to 25 another. The first is preferred in a town
// instance and the second elsewhere; an all-zero preferred one gives way to the other, so the
// result is zero only when both are.
GmMapRect GmMapGetMissionRect(u32 map) {
    const ConstMissionRec* rec = GmMapRecord(map);
    if (!rec) return GmMapRect{0, 0, 0, 0};
    GmMapRect town = Words(rec, 18), area = Words(rec, 22);
    if (MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN) return RectIsZero(town) ? area : town;
    return RectIsZero(area) ? town : area;
}

// A point is given only for maps of the current campaign. The stored point is raised by 35 units,
// and one nonzero coordinate is enough to use it; failing that, the middle of the mission
// rectangle is used, without the offset.
Vec2 GmMapGetMissionTagPoint(u32 map, const GmMapRect& worldRect) {
    const ConstMissionRec* rec = GmMapRecord(map);
    if (!rec || !GmMapRectIsValid(worldRect)) return GmMapNoPoint();
    if (rec->values[1] != MsCliGetMapCampaign()) return GmMapNoPoint();
    if (rec->values[16] || rec->values[17]) return Vec2{(float)rec->values[16], (float)rec->values[17] - 35};
    GmMapRect r = GmMapGetMissionRect(map);
    if (RectIsZero(r)) return GmMapNoPoint();
    // The sum is taken in 64 bits, since two large u32 edges could overflow before the halving.
    return Vec2{(float)(((u64)r.x0 + r.x1) / 2), (float)(((u64)r.y0 + r.y1) / 2)};
}

// Differs from GmMapGetMissionTagPoint: no campaign test, no offset of 35, and (0, 0) instead of
// the missing point for an unknown map.
Vec2 GmMapLocationPoint(u32 map) {
    const ConstMissionRec* rec = GmMapRecord(map);
    if (!rec) return Vec2{0, 0};
    if (rec->values[16] || rec->values[17]) return Vec2{(float)rec->values[16], (float)rec->values[17]};
    GmMapRect r = GmMapGetMissionRect(map);
    return Vec2{(float)((double)r.x0 + r.x1) * 0.5f, (float)((double)r.y0 + r.y1) * 0.5f};
}

// ---- location rules ----

u32 GmMapGetLocationState(u32 m) {
    const ConstMissionRec* rec = GmMapRecord(m);
    if (!rec) return 0;
    // Such a row takes its rules from the map in word 15. From here on m is that map, so the
    // unlock and quest tests below apply to it as well.
    if (rec->values[4] & 0x8000000) {
        m = rec->values[15];
        if (m == GM_MAP_NONE) EdAssertFail("parent != 877", kHelpersSrc, ED_LINE(212));
        rec = ConstMissionGet(m);
    }
    u32 travel = 1, label = 1, shown = 1, anchorNeeded = 1;
    // Word 3 limits what a location may offer. Kind 14 yields no bits at all, kind 2 can only be
    // shown, kinds 17 and 18 can only have a label, and other kinds may have all three.
    switch (rec->values[3]) {
    case 2: travel = 0, label = 0, anchorNeeded = 0; break;
    case 14: travel = label = shown = anchorNeeded = 0; break;
    case 17:
    case 18: travel = 0, shown = 0; break;
    default: break;
    }
    const u32 flags = rec->values[4];
    // Flag 0x10000 makes a location count as unlocked without its progress bit.
    const bool locked = !(flags & 0x10000) && !GmMapIsUnlocked(m);
    const bool noAnchor = anchorNeeded && !rec->values[16] && !rec->values[17];
    const bool hidden = (flags & 0x20) || locked || noAnchor;
    u32 state = 0;
    if (travel && !hidden) state |= GM_MAP_LOCATION_TRAVEL;
    if (label && !hidden) state |= GM_MAP_LOCATION_LABEL;
    // The active quest's map is shown even when it would be hidden, but that exception grants
    // neither travel nor a label.
    if (shown && (!hidden || m == GmMapGetQuestMapId())) state |= GM_MAP_LOCATION_SHOWN;
    return state;
}

// The list is emptied first and stays empty for an observer. Unlocked campaign entries come first,
// from campaign 5 down to 1, then campaign 0's entry, and map 857 last.
void GmMapGetEntryMaps(u32 worldRow, Array<u32>* out) {
    if (!out) EdAssertFail("list", kHelpersSrc, ED_LINE(260));
    if (worldRow > 8) EdAssertFail("world row <= 8", kHelpersSrc, ED_LINE(261));
    out->Truncate(0);
    if (MsCliIsObserving()) return;
    const u32 first = ConstMissionGetChapterRec(0)->values[0];
    if (!ChCliGetPlayerFlagBit11()) {
        const u32 mask = MsCliGetCampaignMask();
        bool any = false;
        // Bit n of the mask stands for campaign n: mask 0x16 tries 4, 2 and 1. Bit 0 is not
        // tested, because campaign 0's entry is added only after at least one other was.
        for (u32 n = 5; n >= 1; n--) {
            if (!(mask >> n & 1)) continue;
            const u32 entry = ConstMissionGetChapterRec(n)->values[0];
            if (entry == GM_MAP_NONE || !GmMapIsUnlocked(entry)) continue;
            out->Add(entry);
            any = true;
        }
        if (any && first != GM_MAP_NONE) out->Add(first);
    } else if (worldRow != 3 && first != GM_MAP_NONE) {
        out->Add(first);
    }
    const u32 special = 857;
    const u32 specialWorld = ConstMissionGet(special)->values[1];
    bool onWorld = false;
    for (u32 i = 0; i < out->count; i++) {
        const ConstMissionRec* rec = GmMapRecord(out->data[i]);
        if (rec && rec->values[1] == specialWorld) onWorld = true;
    }
    u32 words = 0;
    ChCliGetProgressBits4(&words);
    // Map 857 has its progress bit in word 26, hence more than 26 words. It is offered only when
    // an entry already listed is in the same campaign.
    if (onWorld && words > 26 && GmMapIsUnlocked(special)) out->Add(special);
}

// 4 means no side, which is also the answer outside campaign 2. A side in word 11 is final;
// otherwise word 10 is a threshold for the side counter: with 5 there, counters 0 to 4 give side 1
// and 5 or more give side 0.
u32 GmMapGetMapSide(u32 map) {
    const ConstMissionRec* rec = GmMapRecord(map);
    if (!rec || rec->values[1] != 2) return 4;
    if (rec->values[11] != 4) return rec->values[11];
    if (rec->values[10]) return GuCliGetSideCounter() < rec->values[10] ? 1 : 0;
    return 4;
}

u32 GmMapSideStyle(u32 side) { return side == 0 ? 1 : side == 1 ? 2 : 5; }

u32 GmMapGetQuestMapId() {
    u32 quest = 0, map = GM_MAP_NONE;
    MapPoint position;
    if (!ChCliGetActiveQuest(&quest, &position, &map)) return GM_MAP_NONE;
    return map < GM_MAP_NONE ? map : GM_MAP_NONE;
}

u32 GmMapDotsWanted(u32 instanceType, u32 flags) { return instanceType != 0 && !(flags & 0x40000) ? 1 : 0; }

// ---- the smoothed point ----

void GmMapSmoothPoint::Step(float dt) {
    // A critically damped spring: the point approaches the target without oscillating, at a pace
    // independent of the frame rate. smoothTime is divided by and must not be 0.
    const float omega = 2 / smoothTime;
    const float x = omega * dt;
    // Approximates exp(-x) by the reciprocal of its series. Starting at rest, a step of dt =
    // smoothTime gives x = 2 and k of about 0.158, leaving 3 * 0.158, roughly 47 percent, of the
    // distance.
    const float k = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const Vec2 change = current.Sub(target);
    const Vec2 temp = velocity.Add(change.MulScalar(omega)).MulScalar(dt);
    current = target.Add(change.Add(temp).MulScalar(k));
    velocity = velocity.Sub(temp.MulScalar(omega)).MulScalar(k);
}

// ---- the world map's camera ----

u32 GmMapWorldCamera::Step(float dt) {
    // Tested before the step, because the step may land on the target and hide that the centre
    // moved. A result of 0 tells the caller that the view rectangle has to be computed again.
    if (centre.current.x != centre.target.x || centre.current.y != centre.target.y) valid = 0;
    centre.Step(dt);
    return valid;
}

void GmMapWorldCamera::SetTarget(Vec2 p, u32 immediate) {
    if (p.x == centre.current.x && p.y == centre.current.y) return;
    centre.target = p;
    if (immediate) centre.current = p;
    valid = 0;
    Clamp(immediate);
}

// A new size clamps at once and does not glide, so the view is not left outside the map area after
// a resize.
void GmMapWorldCamera::SetExtent(float w, float h) {
    if (w == extent.x && h == extent.y) return;
    extent = Vec2{w, h};
    valid = 0;
    Clamp(1);
}

void GmMapWorldCamera::SetZoom(float t) {
    if (t == zoom) return;
    zoom = t;
    valid = 0;
}

// Keeps half a view between the target and each edge: in an area from 0 to 1000 with a view of
// 400, target 100 becomes 200. If the area is not larger than the view, the target is its middle.
void GmMapWorldCamera::Clamp(u32 immediate) {
    const float cx0 = (float)clamp.x0, cx1 = (float)clamp.x1, cy0 = (float)clamp.y0, cy1 = (float)clamp.y1;
    const float w = extent.x, h = extent.y;
    Vec2 t = centre.target;
    t.x = cx1 - cx0 > w ? fmaxf(fminf(t.x, cx1 - w / 2), cx0 + w / 2) : (cx0 + cx1) * 0.5f;
    t.y = cy1 - cy0 > h ? fmaxf(fminf(t.y, cy1 - h / 2), cy0 + h / 2) : (cy0 + cy1) * 0.5f;
    centre.target = t;
    if (immediate) centre.current = t;
}

const float* GmMapWorldCamera::ViewRect() {
    if (valid) return rect;
    const float cx0 = (float)clamp.x0, cx1 = (float)clamp.x1, cy0 = (float)clamp.y0, cy1 = (float)clamp.y1;
    const float w = extent.x, h = extent.y, t = zoom;
    // g is the scale at which the shorter view dimension spans the clamp area. Zoom 0 shows that
    // view around the area's middle, zoom 1 shows one unit per pixel around the centre, and values
    // between are blended. View 800 by 600 over area 2000 by 1200 gives g = 2, so the width is
    // 1600 at zoom 0, 1200 at 0.5 and 800 at 1.
    const float g = h > w ? (cx1 - cx0) / w : (cy1 - cy0) / h;
    const Vec2 c = centre.current;
    const float mx = (1 - t) * (cx0 + cx1) / 2 + t * c.x, my = (1 - t) * (cy0 + cy1) / 2 + t * c.y;
    const float hw = ((1 - t) * w * g + t * w) / 2, hh = ((1 - t) * h * g + t * h) / 2;
    rect[0] = mx - hw, rect[1] = my - hh, rect[2] = mx + hw, rect[3] = my + hh;
    valid = 1;
    return rect;
}

// Capped at 1, so a zoomed-out view does not report more than one unit per pixel.
float GmMapWorldCamera::UnitsPerPixel() {
    const float* r = ViewRect();
    return fminf((r[2] - r[0]) / extent.x, 1.0f);
}

void WorldMapInstall() {
    GmWindowSetProc(GM_MAP_WINDOW_ROW, GmMapWindowProc);
    GmViewSetChildProc(GM_MAP_WORLD_CHILD, GmMapWorldProc);
}
