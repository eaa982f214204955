// The markers over the local map: every player marker the character client knows (an icon per
// player tinted with its team colour, packed sixteen to a 128-pixel atlas), and, while
// observing, every agent as a small coloured dot. Sizes are pixels divided by the zoom, so
// markers keep their screen size at every zoom.
#include <math.h>

#include <algorithm>
#include <cstring>

#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/ConstColor.h"
#include "Engine/Agent/Ag.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrDyn.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Img/Img.h"
#include "MsCli/MsCli.h"

namespace {

const char kMarkersSrc[] = "GmMapMarkers";
// An observed agent's dot takes four vertices, indexed in 16 bits: a frame draws at most this
// many dots.
const u32 kMaxObserverDots = 16384;

// The agents' categories in drawing order: the avatar filter and the style (1 darker, 2 the
// right half of the dot texture).
const u32 kCategories[7][2] = {{0x00FC0008, 1}, {0x00140900, 1}, {0x00040001, 1}, {0x0001F8D0, 2},
                               {0x0001F808, 0}, {0x0005F900, 0}, {0x00000801, 0}};

// Shows a name as the frame's tooltip 32 pixels right of and below the cursor, or clears it.
void Tip(HFrame frame, u32* current, u32 hit, const wchar* name, Vec2 norm) {
    // Nothing happens while the cursor stays on the same target, so the tip keeps the place where
    // it first appeared.
    if (hit == *current) return;
    const FrProc proc = GmShell().tipText;
    if (hit && name && proc) {
        *current = hit;
        FrSetTip(frame, 0, proc, name, StrSizeW(name));
        FrRect c;
        FrGetClientRect(&c, frame);
        const float w = c.x1 - c.x0, h = c.y1 - c.y0;
        // Maps the range -1 to 1 onto the client area: 0 in a frame 800 wide gives 400. The
        // vertical value grows upward, so cy - h is the negative distance from the top edge.
        const float cx = (norm.x + 1) / 2 * w, cy = (norm.y + 1) / 2 * h;
        const float offset[2] = {cx + 32, cy - h - 32};
        FrSetTipPlacement(frame, 10, 10, offset);
    } else if (*current) {
        *current = 0;
        // Also reached when a new target has no name; the current target is then reset, so the
        // next move over it tries again.
        FrClearTip(frame);
    }
}

}  // namespace

// Bit 0 of the flags, or a fully explored map, shows the marker outright; otherwise the map must
// be explored at its position.
u32 GmMapMarkerVisible(const GmMapRect& mapRect, float x, float y, u32 flagWord) {
    if ((flagWord & 1) || GmMapAllExplored()) return 1;
    return GmMapIsExplored(GmMapWorldToMap(mapRect, Vec2{x, y}));
}

// ---- player markers ----

GmMapLayerPlayerMarkers::GmMapLayerPlayerMarkers(GmMapProjection* p) : GmMapLayer(p) {
    ring = GmMapUnitQuadModel(191421, 32, 4, 0);
    ChCliMarker rec;
    // Gives the markers that already exist their cells before notices of later changes are asked
    // for.
    for (u32 cursor = 0; ChCliMarkerEnum(&cursor, &rec);) Refresh(rec.id);
    FrRegisterNotice(p->frame, 0x1000008e);
}

GmMapLayerPlayerMarkers::~GmMapLayerPlayerMarkers() {
    HandleCloseSafe(combined);
    HandleCloseSafe(ring);
    for (GmMapIconAtlas* a : atlases) {
        HandleCloseSafe(a->geometry);
        HandleCloseSafe(a->material);
        HandleCloseSafe(a->texture);
        delete a;
    }
}

// Brings one marker's slot and icon up to date. Slots are indexed by marker id, and a zero marker
// field means unused. Setting an atlas's geometry to null is the signal for Update to rebuild its
// quads.
void GmMapLayerPlayerMarkers::Refresh(u32 n) {
    // The resize must come before the reference is taken, since growing the vector would leave it
    // dangling.
    if (slots.size() < (size_t)n + 1) slots.resize((size_t)n + 1);
    GmMapMarkerSlot& s = slots[n];
    ChCliMarker rec;
    if (!ChCliGetMarker(n, &rec)) {
        if (s.marker) {
            // A marker that is gone keeps its cell and is only made invisible; cells are never
            // handed to another marker.
            s.visible = 0;
            GmMapIconAtlas* a = atlases[s.cell >> 4];
            HandleCloseSafe(a->geometry);
            a->geometry = nullptr;
        }
        return;
    }
    const u32 visible = GmMapMarkerVisible(projection->mapRect, rec.x, rec.y, rec.flags);
    if (!s.marker) {
        // Each sixteenth cell opens a new atlas: cells 0 to 15 use atlas 0, and cell 16 creates
        // atlas 1. The combined model has one part per atlas, so it must then be created anew.
        if (nextCell % 16 == 0) {
            GmMapIconAtlas* a = new GmMapIconAtlas();
            const u32 size[2] = {128, 128};
            a->texture = GrTextureCreateBlank(IMG_FORMAT_ARGB_8888, size, 0, 112);  // one level by its flags
            a->material = GmMapStageMaterial(a->texture, 7, 66);
            atlases.push_back(a);
            rebuild = 1;
        }
        s = GmMapMarkerSlot{n, nextCell++, visible};
        GmMapIconAtlas* a = atlases[s.cell >> 4];
        HandleCloseSafe(a->geometry);
        a->geometry = nullptr;
    } else if (s.visible != visible) {
        // Visibility is baked into the vertex colours, so a change makes the atlas's geometry
        // stale.
        s.visible = visible;
        GmMapIconAtlas* a = atlases[s.cell >> 4];
        HandleCloseSafe(a->geometry);
        a->geometry = nullptr;
    }
    // An icon id that names no file (the character client logged it) leaves the cell as it was,
    // as an icon file that is missing does.
    if (rec.icon == 0 || rec.icon > FILE_ID_NAME_MAX_ID) return;
    HGrTexture icon = GmMapLoadTexture(rec.icon, 112);
    if (rec.team) {
        float tint[5];
        // Copies the five tint values, which adjust the loaded icon before it goes into the atlas;
        // a marker with team 0 keeps its icon's own colours.
        memcpy(tint, ConstColorGetTeamTint(rec.team)->values, sizeof tint);
        GrTextureAdjustColor(icon, tint[0], tint[1], tint[2], tint[3], tint[4]);
    }
    // The low four bits choose the cell within the atlas, the rest the atlas. Cell 22 is atlas 1,
    // column 2, row 1, so its icon goes to pixel (64, 32).
    const u32 at[2] = {32 * (s.cell & 3), 32 * ((s.cell >> 2) & 3)};
    GrTextureBlt(atlases[s.cell >> 4]->texture, at, icon, 0);
    HandleClose(icon);
}

// Works in a fixed order: quads for atlases without geometry, then their geosets, then the
// combined model if its number of parts changed, and last the ring. Later steps rely on the
// earlier ones having filled every geometry.
void GmMapLayerPlayerMarkers::Update(float) {
    const float z = projection->GetZoom();
    bool all = true;
    for (GmMapIconAtlas* a : atlases) all &= a->geometry != nullptr;
    if (!all) {
        // Half the marker's side in map units: at zoom 2 it is 8, so the quad is 16 units or 32
        // pixels wide.
        const float s = 32 / (2 * z);
        for (const GmMapMarkerSlot& slot : slots) {
            if (!slot.marker) continue;
            ChCliMarker rec;
            Vec2 p{0, 0};
            // If the lookup fails the quad is still added, at the map's origin, so each slot in
            // use contributes exactly four vertices.
            if (ChCliGetMarker(slot.marker, &rec)) p = GmMapWorldToMap(projection->mapRect, Vec2{rec.x, rec.y});
            GmMapIconAtlas* a = atlases[slot.cell >> 4];
            if (a->geometry) continue;
            // Sixteen cells of four vertices each make 64, so the atlas must have room before a
            // quad is added.
            if (a->vertices.count >= 64) EdAssertFail("atlas vertices <= 64", kMarkersSrc, ED_LINE(311));
            // An invisible marker is drawn with alpha 0 instead of being left out.
            const u32 colour = slot.visible ? 0xFFFFFFFF : 0x00FFFFFF;
            // The factor is 1/128, from pixels to texture coordinates: cell 22 starts at u = 0.5
            // and v = 0.25, and each cell is a quarter wide.
            const float u0 = (float)(32 * (slot.cell & 3)) * 0.0078125f, v0 = (float)(32 * ((slot.cell >> 2) & 3)) * 0.0078125f;
            const float u1 = u0 + 0.25f, v1 = v0 + 0.25f;
            a->vertices.Add(GmMapVertexC{p.x - s, -p.y + s, 0, colour, u0, v0});
            a->vertices.Add(GmMapVertexC{p.x + s, -p.y + s, 0, colour, u1, v0});
            a->vertices.Add(GmMapVertexC{p.x - s, -p.y - s, 0, colour, u0, v1});
            a->vertices.Add(GmMapVertexC{p.x + s, -p.y - s, 0, colour, u1, v1});
        }
        for (size_t i = atlases.size(); i-- > 0;) {
            GmMapIconAtlas* a = atlases[i];
            if (a->geometry) continue;
            // An atlas is created only together with its first slot, so an empty vertex list here
            // means the slots and atlases disagree.
            if (!a->vertices.count || a->vertices.count % 4) EdAssertFail("quads", kMarkersSrc, ED_LINE(330));
            Array<u16> idx;
            for (u16 q = 0; q < a->vertices.count; q += 4) {
                const u16 quad[6] = {q, (u16)(q + 1), (u16)(q + 2), (u16)(q + 2), (u16)(q + 1), (u16)(q + 3)};
                for (u16 k : quad) idx.Add(k);
            }
            a->geometry = GrGeosetCreate(a->vertices.count, GM_MAP_FVF_CT, a->vertices.data, idx.count, idx.data, 0);
            // Part i of the combined model is atlas i, so one part can be swapped alone. While a
            // rebuild is pending this is skipped, as the model is about to be replaced.
            if (combined && !rebuild) GrModelSetPartGeoset(combined, (u32)i, a->geometry);
        }
        // Empties the lists for the next pass; leftover vertices would run into the limit of 64.
        for (GmMapIconAtlas* a : atlases) a->vertices.Truncate(0);
    }
    if (rebuild) {
        HandleCloseSafe(combined);
        combined = nullptr;
        std::vector<HGrGeoset> geos;
        std::vector<HGrMaterial> materials;
        for (GmMapIconAtlas* a : atlases) {
            if (!a->geometry || !a->material) EdAssertFail("atlas", kMarkersSrc, ED_LINE(346));
            geos.push_back(a->geometry);
            materials.push_back(a->material);
        }
        if (!geos.empty()) {
            combined = GrModelCreate((u32)geos.size(), geos.data(), materials.data(), nullptr, nullptr);
            GmMapPlaceIdentity(combined);
            GrModelSetLayer(combined, 6);
        }
        rebuild = 0;
    }
    ChCliMarker rec;
    const u32 viewMarker = AvGetObservedMarker();
    // The record is filled only if the lookup succeeds, and the ring is placed only in that case.
    ringShown = viewMarker && ChCliGetMarker(viewMarker, &rec) ? 1 : 0;
    if (ringShown) {
        const Vec2 p = GmMapWorldToMap(projection->mapRect, Vec2{rec.x, rec.y});
        GmMapPlaceModel(ring, p.x, -p.y, 32 / z);
    }
}

u32 GmMapLayerPlayerMarkers::HitTest(Vec2 q) {
    const Vec2 m = projection->NormToMap(q);
    // The reach is 13 pixels, compared as squares: at zoom 2 that is 6.5 map units, or 42.25.
    // Starting the best distance at this limit lets one comparison both reject far markers and
    // keep the nearest.
    const float z = projection->GetZoom(), limit = (13 / z) * (13 / z);
    u32 best = 0;
    float bestD = limit;
    for (const GmMapMarkerSlot& s : slots) {
        ChCliMarker rec;
        if (!s.marker || !s.visible || !ChCliGetMarker(s.marker, &rec)) continue;
        const Vec2 p = GmMapWorldToMap(projection->mapRect, Vec2{rec.x, rec.y});
        const float d = (p.x - m.x) * (p.x - m.x) + (p.y - m.y) * (p.y - m.y);
        if (d < bestD) bestD = d, best = s.marker;
    }
    return best;
}

// A press on a marker counts as handled even when not observing; only the message to the server
// depends on it.
u32 GmMapLayerPlayerMarkers::OnPress(const FrMouseMsg* press) {
    const u32 hit = HitTest(Vec2{press->x, press->y});
    if (!hit) return 0;
    if (MsCliIsObserving()) ChCliSend49(hit);
    return 1;
}

void GmMapLayerPlayerMarkers::OnMove(const FrMouseMsg* move) {
    const u32 hit = HitTest(Vec2{move->x, move->y});
    ChCliMarker rec;
    const wchar* name = hit && ChCliGetMarker(hit, &rec) ? rec.name : nullptr;
    Tip(projection->frame, &tip, hit, name, Vec2{move->x, move->y});
}

void GmMapLayerPlayerMarkers::OnNotice(u32 code, void* in) {
    if (code == 0x1000008d) {
        // Iterates over a copy because Refresh may resize the slots, which would invalidate the
        // iterators.
        for (const GmMapMarkerSlot& s : std::vector<GmMapMarkerSlot>(slots))
            if (s.marker) Refresh(s.marker);
        ChCliMarker rec;
        // The first pass also hides markers that are gone; this one gives cells to those that have
        // none yet.
        for (u32 cursor = 0; ChCliMarkerEnum(&cursor, &rec);) Refresh(rec.id);
    } else if (code == 0x1000008e) {
        // Here the argument is the marker id itself, not a pointer to data. The bound keeps a
        // stray value from growing the slots without limit.
        const u32 n = (u32)(uintptr_t)in;
        if (n < 0x10000) Refresh(n);
    }
}

// Quad sizes depend on the zoom, so all geometry is dropped and the next Update builds it again.
void GmMapLayerPlayerMarkers::OnZoom() {
    for (GmMapIconAtlas* a : atlases) {
        HandleCloseSafe(a->geometry);
        a->geometry = nullptr;
    }
}

void GmMapLayerPlayerMarkers::Draw() {
    if (!combined && !ringShown) return;
    projection->PushView();
    if (ringShown) GmMapRender(1, &ring);
    if (combined) GmMapRender(1, &combined);
    projection->PopView();
}

// ---- observer agents ----

GmMapLayerObserverAgents::GmMapLayerObserverAgents(GmMapProjection* p) : GmMapLayer(p) {
    positions.growStep = 32;
    HGrTexture t = GmMapLoadTexture(50465, 32);
    HGrMaterial m = GmMapStageMaterial(t, 7, 482);
    // The dynaset handle is kept beside the model because Update rewrites its vertices and
    // indices.
    dots = GrDynasetCreate(GM_MAP_FVF_CT, 0);
    dotModel = GrModelCreate(1, &dots, &m, nullptr, nullptr);
    GmMapPlaceIdentity(dotModel);
    GrModelSetLayer(dotModel, 6);
    HandleClose(m);
    HandleClose(t);
    ring = GmMapUnitQuadModel(50466, 32, 4, 2458);
    GmMapSetTexTransform(ring, 0, 0, 0, 0.5f, 0.5f);
    // Colour 0 hides the ring until Update finds the player's own agent.
    const u32 clear = 0;
    GrModelSetColor(ring, &clear);
    FrRegisterNotice(p->frame, 0x10000022);
}

GmMapLayerObserverAgents::~GmMapLayerObserverAgents() {
    HandleCloseSafe(dotModel);
    HandleCloseSafe(dots);
    HandleCloseSafe(ring);
}

// Collects the agents category by category, then writes one quad for each. The agents and
// positions arrays run in parallel, and HitTest reads them until the next update.
void GmMapLayerObserverAgents::Update(float) {
    // The bounds start inverted, so the first dot sets both corners.
    lo = Vec3{INFINITY, INFINITY, 0}, hi = Vec3{-INFINITY, -INFINITY, 0};
    own = AvGetPlayerAgent();
    const u32 clear = 0;
    GrModelSetColor(ring, &clear);
    agents.Truncate(0);
    positions.Truncate(0);
    u32 perRow[7];
    bool over = false;
    for (u32 row = 0; row < 7; row++) {
        const u32 before = agents.count;
        AvCollectAgents(kCategories[row][0], &agents);
        if (agents.count > kMaxObserverDots) {
            // 16384 dots use 65536 vertices, whose highest index, 65535, just fits 16 bits. Once
            // full, later categories add nothing and their row counts are 0.
            agents.Truncate(kMaxObserverDots);
            over = true;
        }
        for (u32 i = before; i < agents.count; i++) {
            Vec2 w{0, 0};
            AgGetPositionXY(&w, agents.data[i]);
            const Vec2 m = GmMapWorldToMap(projection->mapRect, w);
            // Positions are stored with y already negated, so the drawing below uses them directly
            // and HitTest must negate the cursor's y.
            positions.Add(Vec2{m.x, -m.y});
        }
        perRow[row] = agents.count - before;
    }
    // Logs only when the limit is first passed, not on each frame that stays above it.
    if (over && !capped)
        LogPrintf(2, "GmMapMarkers: more observed agents than a frame draws (%u dots): the rest are left out",
                  kMaxObserverDots);
    capped = over;
    const float s = 7 / projection->GetZoom();
    GmMapVertexC* v = agents.count ? (GmMapVertexC*)GrDynasetLockVertices(dots, 4 * agents.count) : nullptr;
    written.Truncate(0);
    u32 k = 0;
    for (u32 row = 0; row < 7; row++)
        for (u32 i = 0; i < perRow[row]; i++, k++) {
            const Vec2 p = positions.data[k];
            const u32 style = kCategories[row][1];
            u32 colour = 0;
            AvGetCharColor(&colour, agents.data[k], 0);
            // Halves each colour channel and keeps alpha. The mask removes the bit shifted in from
            // the neighbouring channel: 0xFF80C040 becomes 0xFF406020.
            if (style & 1) colour = (colour & 0xFF000000) | ((colour >> 1) & 0x7F7F7F);
            const float u0 = (style & 2) ? 0.5f : 0;
            const GmMapVertexC quad[4] = {{p.x - s, p.y + s, 0, colour, u0, 0},
                                          {p.x + s, p.y + s, 0, colour, u0 + 0.5f, 0},
                                          {p.x - s, p.y - s, 0, colour, u0, 0.484375f},
                                          {p.x + s, p.y - s, 0, colour, u0 + 0.5f, 0.484375f}};
            memcpy(v + 4 * k, quad, sizeof quad);
            for (const GmMapVertexC& q : quad) written.Add(q);
            lo = Vec3{std::min(lo.x, p.x), std::min(lo.y, p.y), 0};
            hi = Vec3{std::max(hi.x, p.x), std::max(hi.y, p.y), 0};
            if (agents.data[k] == own) {
                // The ring follows the own agent's dot and takes the matching half of its texture.
                // Its scale of 3 * s is 21 pixels, against 14 for the dot.
                GmMapPlaceModel(ring, p.x, p.y, 3 * s);
                GmMapSetTexTransform(ring, 0, u0, 0, 0.5f, 0.5f);
                const u32 yellow = 0xFFFFFF00;
                GrModelSetColor(ring, &yellow);
            }
        }
    if (written.count != 4 * agents.count) EdAssertFail("96 bytes per agent", kMarkersSrc, ED_LINE(512));
    if (!agents.count) {
        GrDynasetLockVertices(dots, 0);
        // With no agents the bounds would still be infinite and inverted, so they are set to zero
        // before the unlock.
        lo = hi = Vec3{0, 0, 0};
    }
    GrDynasetUnlockVertices(dots, &lo, &hi);
    u16* idx = GrDynasetLockIndices(dots, 6 * agents.count);
    for (u32 q = 0; q < agents.count; q++) {
        // Each dot owns four consecutive vertices: dot 2 starts at 8 and uses 8, 9, 10 and 10, 9,
        // 11.
        const u16 b = (u16)(4 * q);
        const u16 quad[6] = {b, (u16)(b + 1), (u16)(b + 2), (u16)(b + 2), (u16)(b + 1), (u16)(b + 3)};
        memcpy(idx + 6 * q, quad, sizeof quad);
    }
    GrDynasetUnlockIndices(dots);
}

u32 GmMapLayerObserverAgents::HitTest(Vec2 q) {
    Vec2 m = projection->NormToMap(q);
    m.y = -m.y;
    const float z = projection->GetZoom();
    float best = (7 / z) * (7 / z);
    u32 hit = 0;
    for (u32 i = 0; i < agents.count; i++) {
        const Vec2 p = positions.data[i];
        const float d = (p.x - m.x) * (p.x - m.x) + (p.y - m.y) * (p.y - m.y);
        // The list dates from the last Update, so an agent may have gone since and is checked
        // before it can win.
        if (d < best && AvIsAgentValid(agents.data[i])) best = d, hit = agents.data[i];
    }
    return hit;
}

u32 GmMapLayerObserverAgents::OnPress(const FrMouseMsg* press) {
    const u32 hit = HitTest(Vec2{press->x, press->y});
    if (!hit) return 0;
    // Remembered so that the next 0x10000022 notice doesn't recentre the map under the cursor.
    justClicked = 1;
    u32 notice[2] = {(press->doublePress & 1) ? 3u : 6u, hit};
    FrPostNotice(0x100000b0, notice, nullptr);
    return 1;
}

void GmMapLayerObserverAgents::OnMove(const FrMouseMsg* move) {
    const u32 hit = HitTest(Vec2{move->x, move->y});
    const wchar* name = hit && AvIsAgentValid(hit) ? ChCliAgentGetName(hit) : nullptr;
    Tip(projection->frame, &tip, hit, name, Vec2{move->x, move->y});
}

void GmMapLayerObserverAgents::OnNotice(u32 code, void*) {
    if (code != 0x10000022) return;
    // The mark holds for one notice: it is cleared here, and the following notice centres the map
    // on the player again.
    if (justClicked) justClicked = 0;
    else projection->SetCentre(projection->GetPlayerMapPos(), 0);
}

void GmMapLayerObserverAgents::Draw() {
    projection->PushView();
    HGrModel both[2] = {dotModel, ring};
    GmMapRender(2, both);
    projection->PopView();
}
