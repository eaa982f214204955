// The compass's layer of party communication: pings (a dot with a ring that grows each second,
// at a point or on an agent), the markers of the placed party and hero flags, the conversion of
// compass points to world points, and the placing of the armed flag on the disc.
#include <math.h>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "ChCli/ChCli.h"
#include "Engine/Map/Map.h"
#include "Gm/Compass/CompassInt.h"
#include "Gm/Gm.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDyn.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"
#include "Pr/Pr.h"
#include "Snd/Snd.h"

namespace {

// Keeps pings and flag markers over a disc and turns disc points back into world points. Update
// stores the centre and direction first, because pings and flags are then placed by them; Draw
// only hands the resulting models to the frame. Adding or dropping a ping or marker clears the
// frame's models, so that it does not go on using a closed one. Flags take two steps: PlaceArmed
// and Unplace only send requests, while FlagMoved places or removes the marker.
const char kSrc[] = "CompassCanvas";
const u32 kMaxPings = 8;
const float kToWorld = 11076.923f;  // 4500 / 0.40625

HGrMaterial Material(u32 fileId, u32 textureFlags, u32 op, u32 argument, u32 sortOrder) {
    HGrTexture texture = CompassLoadTexture(fileId, textureFlags);
    HGrMaterial material = CompassMaterial(texture, op, argument, sortOrder);
    HandleCloseSafe(texture);
    return material;
}

// h is a unit vector, so lengths are kept. The world direction h itself turns to (0, 1), the top
// of the disc, and h = (0, 1) changes nothing.
void TurnToDisc(float dx, float dy, const float h[2], float* rx, float* ry) {
    *rx = dx * h[1] - dy * h[0];
    *ry = dx * h[0] + dy * h[1];
}

}  // namespace

CompassCanvas::CompassCanvas(HFrame frame, const float rect[4], HFrameImageList markerImages)
    : frame_(frame), markerImages_(markerImages ? HandleDuplicate(markerImages) : nullptr) {
    // strokeModel_ is still null here, so SetRect only stores the rectangle; the model is placed
    // below, once it exists.
    SetRect(rect);
    lastUpdate_ = CompassNow();
    strokes_.Init((i32)offsetof(CompassStroke, node), 8);
    strokeSet_ = GrDynasetCreate(GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0, 0);
    HGrMaterial material = Material(50465, 16, 4, 482, 4);
    HGrGeoset geometry = strokeSet_;
    strokeModel_ = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleCloseSafe(material);
    GrModelSetLayer(strokeModel_, COMPASS_RENDER_LAYER);
    CompassPlace(strokeModel_, 0, rect_[1], 1);
    for (u32 id = 8; id-- > 0;) freeIds_.push_back(id);
    MapPoint party;
    ChCliGetMapPing(&party);
    if (isfinite(party.x) && isfinite(party.y)) PlaceMarker(0, party.x, party.y, party.plane, 0);
    u32 cursor = 0, n = 0;
    // Heroes without a flag are counted too, so the third hero is flag 3 even when the first two
    // have none placed.
    while (const ChCliActiveHero* hero = ChCliHeroEnumActive(&cursor)) {
        if (++n > 7) break;
        if (isfinite(hero->moveX) && isfinite(hero->moveY))
            PlaceMarker(n, hero->moveX, hero->moveY, hero->movePlane, 0);
    }
}

// The stroke loop ends only when First finds nothing, so it relies on FreeStroke taking the stroke
// out of the table.
CompassCanvas::~CompassCanvas() {
    for (CompassPing& p : pings_) {
        HandleCloseSafe(p.dot);
        HandleCloseSafe(p.ring);
        HandleCloseSafe(p.sound);
    }
    for (FlagMarker& f : flags_) HandleCloseSafe(f.model);
    HandleCloseSafe(markerImages_);
    while (CompassStroke* s = strokes_.First()) FreeStroke(s);
    HandleCloseSafe(strokeModel_);
    HandleCloseSafe(strokeSet_);
}

void CompassCanvas::SetRect(const float rect[4]) {
    for (int i = 0; i < 4; i++) rect_[i] = rect[i];
    if (strokeModel_) CompassPlace(strokeModel_, 0, rect_[1], 1);
}

void CompassCanvas::Draw(HFrame frame) {
    FrAddModels(frame, 1, &strokeModel_, 4);
    for (CompassPing& p : pings_) {
        FrAddModels(frame, 1, &p.ring, 8);
        FrAddModels(frame, 1, &p.dot, 8);
    }
    for (FlagMarker& f : flags_)
        if (f.model) FrAddModels(frame, 1, &f.model, 8);
}

// x is used without subtracting rect_[0], as in ToWorld, so both expect a disc whose left is 0. An
// empty rectangle is never hit.
u32 CompassCanvas::HitTest(float x, float y) const {
    const float w = rect_[2] - rect_[0], h = rect_[3] - rect_[1];
    if (!(w > 0) || !(h > 0)) return 0;
    const float f = x / w - 0.5f, g = (y - rect_[1]) / h - 0.5f;
    return f * f + g * g < kCompassRimSq;
}

void CompassCanvas::ToWorld(float x, float y, float out[2]) const {
    float c[2] = {0, 0}, h[2] = {1, 0};
    const u32 player = AvGetPlayerAgent();
    if (player && AvIsAgentValid(player)) {
        Vec3 p;
        AvGetPosition(&p, player);
        c[0] = p.x, c[1] = p.y;
        // This direction stays in force when flag 92 is set or the view vector has no horizontal
        // part.
        h[0] = 0, h[1] = 1;
        if (!PrGetFlag(92)) {
            Vec3 v;
            GmCamGetViewVector(&v, 0);
            const float l = sqrtf(v.x * v.x + v.y * v.y);
            if (l > 0) h[0] = v.x / l, h[1] = v.y / l;
        }
    }
    const float w = rect_[2] - rect_[0], hh = rect_[3] - rect_[1];
    const float f = x / w - 0.5f, g = (y - rect_[1]) / hh - 0.5f;
    out[0] = c[0] + (g * h[0] + f * h[1]) * kToWorld;
    out[1] = c[1] + (g * h[1] - f * h[0]) * kToWorld;
}

// ---- pings ----

void CompassCanvas::AgentPing(u32 agent, u32 colour) {
    // At the limit PointPing returns without adding anything, and back() below would then turn an
    // older ping into an agent ping.
    if (pings_.size() >= kMaxPings) return;
    Vec3 p{0, 0, 0};
    if (AvIsAgentValid(agent)) AvGetPosition(&p, agent);
    PointPing(p.x, p.y, colour);
    pings_.back().agent = agent;
    pings_.back().kind = 1;
}

void CompassCanvas::PointPing(float x, float y, u32 colour) {
    if (pings_.size() >= kMaxPings) return;
    CompassPing p{};
    p.colour = colour;
    p.x = x, p.y = y;
    HGrMaterial dot = Material(50468, 32, 4, 410, 0);
    const float unit[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    p.dot = GrBuildQuadModel(unit, 1, 0, dot);
    HandleCloseSafe(dot);
    GrModelSetLayer(p.dot, COMPASS_RENDER_LAYER);
    HGrMaterial ring = Material(49225, 32, 4, 2458, 0);
    const float w = rect_[2] - rect_[0], h = rect_[3] - rect_[1], s = fminf(w, h);
    const GrVec3 centre{w / 2, h / 2, 0};
    // The model covers the whole disc; UpdatePings moves and grows the visible ring through the
    // texture transform alone.
    p.ring = GrBuildDiscModel(&centre, 16, kCompassRim * s, 1, ring);
    HandleCloseSafe(ring);
    GrModelSetLayer(p.ring, COMPASS_RENDER_LAYER);
    CompassPlace(p.ring, 0, rect_[1], 1);
    if (FrIsVisible(frame_)) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(63533, name);
        p.sound = SndPlay(name, 0);
    }
    pings_.push_back(p);
    FrClearModels(frame_);
}

void CompassCanvas::UpdatePings(float dt) {
    bool removed = false;
    for (size_t i = 0; i < pings_.size();) {
        CompassPing& p = pings_[i];
        p.age += dt;
        // Agent pings go as soon as their agent is invalid, so the loop below can ask for
        // positions without checking again.
        if (p.age > 3 || (p.kind == 1 && !AvIsAgentValid(p.agent))) {
            HandleCloseSafe(p.dot);
            HandleCloseSafe(p.ring);
            HandleCloseSafe(p.sound);
            // erase moves the next ping into slot i, so i is not advanced and p must not be used
            // afterwards.
            pings_.erase(pings_.begin() + (long)i);
            removed = true;
            continue;
        }
        i++;
    }
    if (removed) FrClearModels(frame_);
    const float w = rect_[2] - rect_[0], h = rect_[3] - rect_[1], s = fminf(w, h);
    for (CompassPing& p : pings_) {
        float factor = 1;
        if (p.kind == 1) {
            Vec3 at;
            AvGetPosition(&at, p.agent);
            p.x = at.x, p.y = at.y;
            factor = 2;
        }
        // e restarts from 0 each second. At age 1.5 it is 0.5, so the ring has 1 - 0.25 = 0.75 of
        // the colour's alpha and l is 0.2; after the first second rings grow only to 0.4.
        const float e = fmodf(p.age, 1), alpha = (float)(p.colour >> 24);
        const u32 ringAlpha = (u32)floorf(alpha * (1 - e * e));
        float l = p.age > 1 ? e * 0.4f : e;
        // Keeps factor / l from dividing by zero when a ring starts.
        if (l < 0.001f) l = 0.001f;
        float rx, ry;
        TurnToDisc(p.x - centre_[0], p.y - centre_[1], h_, &rx, &ry);
        GrTransPush(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_TEXTURE);
        // The texture spans the full disc, so a ping at the rim, 4500 units off, shifts it by 0.5.
        // half and back keep the scaling centred on the texture's middle.
        const GrVec3 half{0.5f, 0.5f, 0}, back{-0.5f, -0.5f, 0}, offset{-rx / 4500 / 2, ry / 4500 / 2, 0};
        GrTransTranslate(GR_STACK_TEXTURE, &half);
        GrTransScaleUniform(GR_STACK_TEXTURE, factor / l);
        GrTransTranslate(GR_STACK_TEXTURE, &back);
        GrTransTranslate(GR_STACK_TEXTURE, &offset);
        GrModelSetTexTransform(p.ring, 0);
        GrTransPop(GR_STACK_TEXTURE, 1);
        const u32 ringColour = ringAlpha << 24 | (p.colour & 0xFFFFFFu);
        GrModelSetColor(p.ring, &ringColour);
        float dx = rx * kCompassScale, dy = ry * kCompassScale;
        const float r = sqrtf(dx * dx + dy * dy);
        // A ping 9000 units away has r = 0.8125 and is pulled in to 0.375 in the same direction.
        if (r > kCompassInner) dx *= kCompassInner / r, dy *= kCompassInner / r;
        CompassPlace(p.dot, (dx + 0.5f) * s, (dy + 0.5f) * s + rect_[1], 19.2f);
        // The dot keeps its full alpha for two seconds and fades during the third.
        const u32 dotAlpha = p.age > 2 ? (u32)floorf(alpha * (1 - e * e)) : (u32)alpha;
        const u32 dotColour = dotAlpha << 24 | (p.colour & 0xFFFFFFu);
        GrModelSetColor(p.dot, &dotColour);
    }
}

// ---- placed flags ----

void CompassCanvas::PlaceMarker(u32 n, float x, float y, u32 plane, u32 onMarker) {
    ED_ASSERT(n <= 7, kSrc, ED_LINE(404));
    FlagMarker& f = flags_[n];
    // The model is built once and afterwards only moved. Flags 4 to 7 share cell 1 with the first
    // hero, and a flag on a map marker uses the cell four further on: flag 2 takes cell 6.
    if (!f.model && markerImages_) {
        float extent[2], origin[2];
        HGrMaterial material =
            FrImageListGetCellUv(markerImages_, (n < 4 ? n : 1) + (onMarker ? 4 : 0), extent, origin);
        if (material) {
            struct Vertex {
                float x, y, z, u, v;
            };
            const float a[2] = {origin[0], origin[1]}, b[2] = {origin[0] + extent[0], origin[1] + extent[1]};
            // The lower edge gets the larger v, which keeps the image upright with y running
            // upward.
            const Vertex v[4] = {{-0.5f, -0.5f, 0, a[0], b[1]},
                                 {0.5f, -0.5f, 0, b[0], b[1]},
                                 {-0.5f, 0.5f, 0, a[0], a[1]},
                                 {0.5f, 0.5f, 0, b[0], a[1]}};
            const u16 indices[6] = {0, 2, 3, 0, 3, 1};
            HGrGeoset geometry = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, indices, 0);
            f.model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
            HandleCloseSafe(geometry);
            HandleCloseSafe(material);
            GrModelSetLayer(f.model, COMPASS_RENDER_LAYER);
        }
    }
    GmShellPlaySound(50466);
    f.x = x, f.y = y;
    const MapPoint at{x, y, plane, nullptr};
    if (AvApiIsRunning()) AvFlagPlace(n, &at);
    FrClearModels(frame_);
}

void CompassCanvas::RemoveMarker(u32 n) {
    ED_ASSERT(n <= 7, kSrc, ED_LINE(880));
    if (AvApiIsRunning()) AvFlagRemove(n);
    HandleCloseSafe(flags_[n].model);
    // Null means no marker: Draw and UpdateFlags skip the flag, and PlaceMarker builds a new
    // model.
    flags_[n].model = nullptr;
    FrClearModels(frame_);
}

// Agents outside the first seven heroes are ignored. A non-finite point with word 0, the form
// Unplace sends, removes the marker; with another word it still places one, which UpdateFlags does
// not move.
void CompassCanvas::FlagMoved(u32 agent, const float point[2], u32 word, CompassMarker* markers) {
    const u32 onMarker =
        markers && isfinite(point[0]) && isfinite(point[1]) ? markers->PickWorld(point[0], point[1]) : 0;
    const u32 n = CompassHeroFlagNumber(agent);
    if (n == COMPASS_FLAG_NONE) return;
    if ((isfinite(point[0]) && isfinite(point[1])) || word != 0)
        PlaceMarker(n, point[0], point[1], word, onMarker != 0);
    else RemoveMarker(n);
}

void CompassCanvas::UpdateFlags() {
    const float w = rect_[2] - rect_[0], h = rect_[3] - rect_[1], s = fminf(w, h);
    for (FlagMarker& f : flags_) {
        if (!f.model) continue;
        // A flag without a place is left where it was drawn last.
        if (!isfinite(f.x) || !isfinite(f.y)) continue;
        float rx, ry;
        TurnToDisc((f.x - centre_[0]) * kCompassScale, (f.y - centre_[1]) * kCompassScale, h_, &rx, &ry);
        const float r = sqrtf(rx * rx + ry * ry);
        // Distant flags stop at the rim, a little further out than the dots of pings.
        if (r > kCompassRim) rx *= kCompassRim / r, ry *= kCompassRim / r;
        CompassPlace(f.model, (rx + 0.5f) * s, (ry + 0.5f) * s + rect_[1], s / 256 * 32);
    }
}

void CompassCanvas::PlaceArmed(float x, float y) {
    const u32 armed = CompassArmed(frame_);
    if (armed == COMPASS_FLAG_NONE || !HitTest(x, y)) return;
    float world[2];
    ToWorld(x, y, world);
    CompassSendFlag(armed, world[0], world[1], 0);
}

// COMPASS_FLAG_NONE means all flags here; those not placed get no request.
void CompassCanvas::Unplace(u32 flag) {
    for (u32 n = 0; n < COMPASS_FLAGS; n++)
        if ((flag == COMPASS_FLAG_NONE || flag == n) && CompassIsPlaced(frame_, n))
            CompassSendFlag(n, kCompassInf, kCompassInf, 0);
}

void CompassCanvas::Update(const float centre[2], const float h[2], CompassMarker* markers) {
    (void)markers;
    // Unsigned subtraction stays right when the clock wraps: from 0xFFFFFFFB to 5 gives 10.
    const u32 now = CompassNow(), elapsed = now - lastUpdate_;
    lastUpdate_ = now;
    centre_[0] = centre[0], centre_[1] = centre[1];
    h_[0] = h[0], h_[1] = h[1];
    UpdatePings((float)elapsed / 1000);
    UpdateFlags();
    UpdateStrokes(elapsed);
}
