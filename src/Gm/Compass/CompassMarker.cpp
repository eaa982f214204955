// The map markers on the compass: each shown marker's icon copied once into a slot of a 128 x
// 128 atlas (16 slots each, tinted by its team), drawn inside the disc, pinned to the rim when
// farther than the compass reaches, faded near the centre; markers that depend on exploration
// appear once their cell of the explored grid is explored.
#include <math.h>
#include <string.h>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstColor.h"
#include "Engine/Map/Map.h"
#include "Gm/Compass/CompassInt.h"
#include "Gr/GrDyn.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Img/Img.h"
#include "MsCli/MsCli.h"

namespace {

enum : u32 {
    NO_SLOT = ~0u,
    ATLAS_SIDE = 128,
    SLOT_SIDE = 32,
    MARKER_SHOWN = 0x2,     // flag: shown on the compass at all
    MARKER_ANYWHERE = 0x1,  // flag: shown whether explored or not
};
const GrFvf kFormat = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0;

// Update copies these as raw bytes into the geometry, so the field order has to follow kFormat.
struct Vertex {
    float x, y, z;
    u32 colour;
    float u, v;
};
static_assert(sizeof(Vertex) == 24, "position, colour, one coordinate pair");

const ConstMissionRec* MapRow() {
    const u32 id = MsCliGetMapId();
    return id < CONST_MAP_COUNT ? ConstMissionGet(id) : nullptr;
}

// r is the distance before pinning, in fractions of the compass size. The fade near the centre
// meets the flat part at 0.1015625, where both give 158; r = 0.05 gives 77. Further out the value
// climbs again: r = 0.35 gives 167.
u32 Alpha(float r, bool hovered) {
    if (hovered) return 255;
    if (r > kCompassRim) return 191;
    if (r > 0.328125f) return (u32)floorf((r - 0.328125f) * 424.31992f + 158.1f);
    if (r < 0.1015625f) return (u32)floorf(r * 1556.677f);
    return 158;
}

}  // namespace

u32 CompassIsAllExplored() {
    if (MsCliIsObserving()) return 1;
    const ConstMissionRec* row = MapRow();
    return row && row->values[26] != 0 && (MsCliGetMapFlags() & 0x40000) && MsCliGetInstanceType() != 0;
}

CompassMarker::CompassMarker(const float rect[4]) {
    SetRect(rect);
    if (CompassIsAllExplored()) {
        float r[4];
        MapGetRect(r);
        // When everything counts as explored the area is the map itself, starting at 0; otherwise
        // it is the map's place on the world map, the frame in which Visible finds a cell.
        area_[0] = area_[1] = 0;
        area_[2] = (u32)fmaxf(0, floorf((r[2] - r[0]) / 96));
        area_[3] = (u32)fmaxf(0, floorf((r[3] - r[1]) / 96));
    } else if (const ConstMissionRec* row = MapRow()) {
        const u32 first = MsCliGetInstanceType() != 0 ? 22 : 18;
        for (u32 i = 0; i < 4; i++) area_[i] = row->values[first + i];
    } else {
        area_[0] = area_[1] = area_[2] = area_[3] = 0;
    }
    u32 cursor = 0;
    ChCliMarker m;
    while (ChCliMarkerEnum(&cursor, &m)) AddOrUpdate(m.id);
}

CompassMarker::~CompassMarker() {
    for (Atlas& a : atlases_) {
        HandleCloseSafe(a.set);
        HandleCloseSafe(a.model);
        HandleCloseSafe(a.texture);
    }
}

u32 CompassMarker::Visible(u32 marker) const {
    ChCliMarker m;
    if (!ChCliGetMarker(marker, &m)) return 0;
    if (!(m.flags & MARKER_SHOWN)) return 0;
    const u32* size = ChCliGetExploredSize();
    if ((m.flags & MARKER_ANYWHERE) || CompassIsAllExplored() || size[0] == 0) return 1;
    float mx = (float)area_[0], my = (float)area_[1];
    if (area_[0] < area_[2] && area_[1] < area_[3]) {
        float r[4];
        MapGetRect(r);
        // Turns map units into texels within the area, y counted down from the top edge. With
        // area_[0] = 64, a marker 4800 units from the left edge lies at 50 + 64 = 114, which is
        // cell 3 of 32 texels each.
        mx = (m.x - r[0]) / 96 + (float)area_[0];
        my = (r[3] - m.y) / 96 + (float)area_[1];
    }
    const float cx = floorf(mx / 32), cy = floorf(my / 32);
    // A point outside the grid counts as unexplored.
    if (!(cx >= 0 && cy >= 0 && cx < (float)size[0] && cy < (float)size[1])) return 0;
    // Cells are numbered row by row: in a grid 40 wide, cell (3, 2) is bit 83, found in word 2 at
    // bit 19. The word count is checked as well, since the bits may end before the grid does.
    const u64 bit = (u64)cy * size[0] + (u64)cx;
    u32 words = 0;
    const u32* bits = ChCliGetExploredBits(&words);
    return bit / 32 < words && (bits[bit / 32] >> (bit % 32) & 1);
}

void CompassMarker::NewAtlas() {
    Atlas a;
    const u32 size[2] = {ATLAS_SIDE, ATLAS_SIDE};
    a.texture = GrTextureCreateBlank(IMG_FORMAT_ARGB_8888, size, 0, 112);
    HGrMaterial material = CompassMaterial(a.texture, 7, 482, 11);
    a.set = GrDynasetCreate(kFormat, 0);
    HGrGeoset geometry = a.set;
    a.model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleCloseSafe(material);
    GrModelSetLayer(a.model, COMPASS_RENDER_LAYER);
    // Update writes vertices already placed and scaled, so the model itself stays at the origin
    // with size 1.
    CompassPlace(a.model, 0, 0, 1);
    atlases_.push_back(a);
}

void CompassMarker::AddOrUpdate(u32 marker) {
    ChCliMarker m;
    if (!ChCliGetMarker(marker, &m)) return;
    // Entries are indexed by marker id, and marker = 0 denotes an unused one, so gaps between ids
    // are skipped by the loops below.
    if (entries_.size() < (size_t)marker + 1) entries_.resize((size_t)marker + 1, Entry{0, 0, NO_SLOT, 0, 0, 0});
    Entry& e = entries_[marker];
    if (!e.marker) e = Entry{marker, 0, NO_SLOT, kCompassInf, kCompassInf, 0};
    e.shown = Visible(marker);
    // A marker hidden only because its cell is unexplored goes on to get a slot and its icon, so
    // that RefreshVisibility can show it later by setting the flag alone.
    if (!e.shown && !(m.flags & MARKER_SHOWN)) return;
    if (e.slot == NO_SLOT) {
        // An entry keeps its slot for good, so a later update draws over the same place. Slot 17
        // is place 1 of atlas 1, and atlases are added until that one exists.
        e.slot = nextSlot_++;
        while (atlases_.size() <= e.slot / 16) NewAtlas();
    }
    // An icon id that names no file (the character client logged it) leaves the slot as it was,
    // as an icon file that is missing does.
    if (m.icon == 0 || m.icon > FILE_ID_NAME_MAX_ID) return;
    HGrTexture icon = CompassLoadTexture(m.icon, 112);
    if (!icon) return;
    if (const u32 team = m.team) {
        if (const ConstTeamTint* tint = ConstColorGetTeamTint(team)) {
            float v[5];
            // The record keeps each value's float bits.
            for (u32 i = 0; i < 5; i++) memcpy(&v[i], &tint->values[i], 4);
            GrTextureAdjustColor(icon, v[0], v[1], v[2], v[3], v[4]);
        }
    }
    // Four places to a row: slot 6 starts at (64, 32).
    const u32 slot = e.slot % 16, pos[2] = {(slot & 3) * SLOT_SIDE, ((slot >> 2) & 3) * SLOT_SIDE};
    GrTextureBlt(atlases_[e.slot / 16].texture, pos, icon, 0);
    HandleClose(icon);
}

// Exploration is tested only here and in AddOrUpdate, so a newly explored cell has no effect until
// one of them runs.
void CompassMarker::RefreshVisibility() {
    for (Entry& e : entries_) {
        ChCliMarker m;
        if (e.marker && ChCliGetMarker(e.marker, &m)) e.shown = Visible(e.marker);
    }
}

void CompassMarker::Draw(HFrame frame) {
    for (Atlas& a : atlases_) FrAddModels(frame, 1, &a.model, 9);
}

void CompassMarker::Update(const float centre[2], const float h[2]) {
    const float s = fminf(rect_[2] - rect_[0], rect_[3] - rect_[1]), half = s / 16;
    for (Entry& e : entries_) {
        ChCliMarker m;
        if (!e.marker || !e.shown || e.slot == NO_SLOT || !ChCliGetMarker(e.marker, &m)) continue;
        float dx = (m.x - centre[0]) * kCompassScale, dy = (m.y - centre[1]) * kCompassScale;
        const float r = sqrtf(dx * dx + dy * dy);
        // Shortens the offset to the rim but keeps its direction; r stays as it was, so Alpha
        // still sees the true distance.
        if (r > kCompassRim) dx *= kCompassRim / r, dy *= kCompassRim / r;
        e.alpha = Alpha(r, e.marker == hovered_);
        const u32 colour = e.alpha << 24 | 0xFFFFFFu;
        const float rx = dx * h[1] - dy * h[0], ry = dx * h[0] + dy * h[1];
        e.x = (rx + 0.5f) * s;
        e.y = (ry + 0.5f) * s + rect_[1];
        const u32 slot = e.slot % 16;
        const float side = ATLAS_SIDE, cell = SLOT_SIDE;
        const float u0 = (float)(slot & 3) * cell / side, u1 = u0 + cell / side;
        const float t0 = (float)((slot >> 2) & 3) * cell / side, t1 = t0 + cell / side;
        const Vertex quad[4] = {{e.x - half, e.y + half, 0, colour, u0, t0},
                                {e.x + half, e.y + half, 0, colour, u1, t0},
                                {e.x - half, e.y - half, 0, colour, u0, t1},
                                {e.x + half, e.y - half, 0, colour, u1, t1}};
        std::vector<u8>& v = atlases_[e.slot / 16].vertices;
        v.insert(v.end(), (const u8*)quad, (const u8*)(quad + 4));
    }
    const GrVec3 lo{0, 0, 0}, hi{256, 256, 256};
    for (Atlas& a : atlases_) {
        const u32 count = (u32)(a.vertices.size() / sizeof(Vertex));
        // Atlases without a visible marker are locked too, with a count of 0, so that quads from
        // the last update do not linger.
        void* out = GrDynasetLockVertices(a.set, count);
        if (count) memcpy(out, a.vertices.data(), a.vertices.size());
        GrDynasetUnlockVertices(a.set, &lo, &hi);
        a.vertices.clear();
        std::vector<u16> indices;
        // Each entry has its own slot, so an atlas holds at most 16 quads, and 64 vertices fit
        // easily in 16-bit indices.
        for (u32 l = 0; l + 4 <= count; l += 4)
            for (u32 k : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back((u16)(l + k));
        GrDynasetSetIndices(a.set, (u32)indices.size(), indices.data());
    }
}

// Finds the nearest shown marker by the positions Update stored last. The limit is the square of
// 3/64 of the height, so 12 units on a compass 256 high. On a tie the first entry wins, and out is
// written only when a marker is found.
u32 CompassMarker::PickDisc(float x, float y, float out[2]) const {
    const float s = rect_[3] - rect_[1];
    if (!(s > 0)) return 0;
    u32 best = 0;
    float bestD = 0;
    for (const Entry& e : entries_) {
        ChCliMarker m;
        if (!e.marker || !e.shown || !ChCliGetMarker(e.marker, &m)) continue;
        const float d = ((x - e.x) * (x - e.x) + (y - e.y) * (y - e.y)) / (s * s);
        if (!(d < 0.002197265625f) || (best && !(d < bestD))) continue;
        best = e.marker, bestD = d;
        out[0] = e.x, out[1] = e.y;
    }
    return best;
}

// Uses the markers' true map positions, not the pinned ones, so it does not depend on Update. On a
// tie the later entry wins.
u32 CompassMarker::PickWorld(float x, float y) const {
    u32 best = 0;
    float bestD = 0.0021972656f;
    for (const Entry& e : entries_) {
        ChCliMarker m;
        if (!e.marker || !e.shown || !ChCliGetMarker(e.marker, &m)) continue;
        const float dx = (m.x - x) * kCompassScale, dy = (m.y - y) * kCompassScale, d = dx * dx + dy * dy;
        if (d <= bestD) best = e.marker, bestD = d;
    }
    return best;
}
