// The agents around the player as coloured dots on the compass (in a fixed order of
// categories), the ring round the current target's dot, the player's arrow while the compass
// is locked north-up, and the active quest's target: a spinning star inside the compass's
// reach, an arrow on the rim beyond it; a new target plays a sound and starts the glow.
#include <math.h>
#include <string.h>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/Map.h"
#include "Gm/Compass/CompassInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDyn.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"
#include "MsCli/MsCli.h"
#include "Pr/Pr.h"

namespace {

const char kSrc[] = "CompassTarget";
const GrFvf kFormat = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0;

struct Vertex {
    float x, y, z;
    u32 colour;
    float u, v;
};

// The categories in drawing order: the avatar filter's mask and the dot style (bit 0 dimmed,
// bit 1 the right half of the dot picture).
const u32 kCategories[7][2] = {
    {0xFC0008, 1}, {0x140900, 1}, {0x40001, 1}, {0x1F8D0, 2}, {0x1F808, 0}, {0x5F900, 0}, {0x801, 0},
};

// Its address is handed to FrCreate, so it needs static storage. Update centres the effect with
// 32.5, half of this: the two must change together.
const float kEffectSize = 65.0f;
// A dot takes four vertices, which are indexed in 16 bits: a frame draws at most this many.
const u32 kMaxDots = 16384;

// Builds a unit square centred on the origin, so CompassPlace sets its size directly by the scale.
// The local handles are closed once the model is built; the caller owns the model returned.
HGrModel Quad(u32 fileId, u32 textureFlags, u32 op, u32 argument, u32 sortOrder) {
    HGrTexture texture = CompassLoadTexture(fileId, textureFlags);
    HGrMaterial material = CompassMaterial(texture, op, argument, sortOrder);
    const float rect[4] = {-0.5f, -0.5f, 0.5f, 0.5f};
    HGrModel model = GrBuildQuadModel(rect, 1, 0, material);
    HandleCloseSafe(material);
    HandleCloseSafe(texture);
    GrModelSetLayer(model, COMPASS_RENDER_LAYER);
    return model;
}

// Selects part of a model's picture: tx is where the part begins and sx, sy its share of the
// picture, so 0.5, 0.5, 1 is the right half at full height. The model takes the matrix before the
// pop, which restores the stack for others.
void TexTransform(HGrModel model, float tx, float sx, float sy) {
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec3 t{tx, 0, 0};
    GrTransTranslate(GR_STACK_TEXTURE, &t);
    const float s[3] = {sx, sy, 1};
    GrTransScale(GR_STACK_TEXTURE, s);
    GrModelSetTexTransform(model, 0);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

bool Lock() { return PrGetFlag(92) != 0; }

}  // namespace

CompassTarget::CompassTarget(HFrame frame, const float rect[4]) : frame_(frame) {
    // Must come first: the sizes below are computed from rect_.
    SetRect(rect);
    HGrTexture dots = CompassLoadTexture(50465, 32);
    HGrMaterial material = CompassMaterial(dots, 7, 482, 10);
    dots_ = GrDynasetCreate(kFormat, 0);
    // The model is built once round the dynamic set; Update then refills that set each frame
    // without touching the model.
    HGrGeoset geometry = dots_;
    dotsModel_ = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleCloseSafe(material);
    HandleCloseSafe(dots);
    GrModelSetLayer(dotsModel_, COMPASS_RENDER_LAYER);
    // The dots' vertices are written in the frame's own coordinates, so their model stays at the
    // origin at scale 1.
    CompassPlace(dotsModel_, 0, 0, 1);

    const float s = fminf(rect_[2] - rect_[0], rect_[3] - rect_[1]);
    ring_ = Quad(50466, 32, 4, 2458, 11);
    CompassPlace(ring_, 0, 0, s * 3 / 128);
    const u32 yellow = 0xFFFFFF00u;
    GrModelSetColor(ring_, &yellow);
    TexTransform(ring_, 0, 0.5f, 0.5f);
    GrModelSetVisible(ring_, 0);

    HGrTexture arrow = CompassLoadTexture(MsCliIsObserving() ? 158487 : 23867, 16);
    HGrMaterial arrowMaterial = CompassMaterial(arrow, 7, 402, 0);
    struct ArrowVertex {
        float x, y, z, u, v;
    };
    // A square of 32 units whose origin, the point it turns about, lies 11.5 above the lower edge
    // and not in the middle. The texture coordinates stay 1/64 inside the picture's edges.
    const ArrowVertex v[4] = {{-16, 20.5f, 0, 0.015625f, 0.015625f},
                              {16, 20.5f, 0, 0.984375f, 0.015625f},
                              {-16, -11.5f, 0, 0.015625f, 0.984375f},
                              {16, -11.5f, 0, 0.984375f, 0.984375f}};
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset arrowGeometry = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEX0, v, 6, indices, 0);
    arrow_ = GrModelCreate(1, &arrowGeometry, &arrowMaterial, nullptr, nullptr);
    HandleCloseSafe(arrowGeometry);
    HandleCloseSafe(arrowMaterial);
    HandleCloseSafe(arrow);
    GrModelSetLayer(arrow_, COMPASS_RENDER_LAYER);
    GrModelSetVisible(arrow_, 0);

    questModel_ = Quad(111829, 16, 7, 2458, 11);
    TexTransform(questModel_, 0, 1, 1);
    u32 quest = 0;
    MapPoint at;
    // A quest already active when the compass opens is shown with play 0, so without the sound and
    // the glow. Coordinates that are not finite count as no target.
    if (ChCliGetActiveQuest(&quest, &at, nullptr) && isfinite(at.x) && isfinite(at.y)) SetTarget(quest, at.x, at.y, 0);
    else ClearTarget();
}

CompassTarget::~CompassTarget() {
    HandleCloseSafe(dots_);
    HandleCloseSafe(dotsModel_);
    HandleCloseSafe(questModel_);
    HandleCloseSafe(ring_);
    HandleCloseSafe(arrow_);
}

void CompassTarget::Draw(HFrame frame) {
    // All four models are handed over on each draw; which of them show is decided by the
    // visibility set in Update, SetTarget and ClearTarget.
    FrAddModels(frame, 1, &dotsModel_, 4);
    FrAddModels(frame, 1, &questModel_, 8);
    FrAddModels(frame, 1, &ring_, 4);
    FrAddModels(frame, 1, &arrow_, 8);
}

// Expects finite coordinates, which the callers check: Update takes any others as no target and
// would leave the model where it last stood.
void CompassTarget::SetTarget(u32 quest, float x, float y, u32 play) {
    quest_ = quest;
    questX_ = x, questY_ = y;
    GrModelSetVisible(questModel_, 1);
    if (!play) return;
    // The glow is child 0 of the frame, where Update and ClearTarget look for it. One still
    // running is destroyed first, so the new glow can take its place.
    if (HFrame old = FrGetChild(frame_, 0)) FrDestroy(old);
    HFrame effect = FrCreate(frame_, 0, 0, CompassQuestEffectProc, (uintptr_t)&kEffectSize, nullptr);
    if (effect) {
        FrSetZOrder(effect, 1);
        FrSetSize(effect, FrSize{kEffectSize, kEffectSize});
    }
    GmShellPlaySound(122702);
}

void CompassTarget::ClearTarget() {
    // Coordinates that are not finite are the mark for no target: Update stops at them before it
    // places the model. quest_ keeps its old number.
    questX_ = questY_ = kCompassInf;
    GrModelSetVisible(questModel_, 0);
    if (HFrame effect = FrGetChild(frame_, 0)) FrDestroy(effect);
}

// One code clears the target outright, one clears it only if its quest is the one shown, and any
// other code is read as a new target: the quest's number, then x and y as floats.
void CompassTarget::OnQuestNotice(u32 code, const void* in) {
    if (code == 0x1000014A) {
        ClearTarget();
        return;
    }
    if (!in) return;
    const u32* w = (const u32*)in;
    if (code == 0x1000014C) {
        if (w[0] == quest_) ClearTarget();
        return;
    }
    u32 active = 0;
    // News of a quest other than the active one is dropped. When no quest is reported active the
    // notice is accepted as it stands.
    if (ChCliGetActiveQuest(&active, nullptr, nullptr) && active != w[0]) return;
    float x, y;
    // Copies the bits of the two words into floats; a cast of the value would convert the integer
    // instead.
    memcpy(&x, &w[1], 4);
    memcpy(&y, &w[2], 4);
    if (isfinite(x) && isfinite(y)) SetTarget(w[0], x, y, 1);
    else ClearTarget();
}

// Adds the dots of one category to the frame: four vertices per agent, with the agent in drawn_
// and its place in points_. Update calls it once per category, in drawing order, so later
// categories lie over earlier ones.
void CompassTarget::Collect(u32 mask, u32 style, u32 lock, u32 player, std::vector<u8>* vertices) {
    Array<u32> collected;
    AvCollectAgents(mask, &collected);
    const float w = rect_[2] - rect_[0], hgt = rect_[3] - rect_[1];
    // m is half a dot's side: on a compass 256 wide it is 6, so a dot is 12 across. e is where the
    // dot's half of the picture begins.
    const float s = fminf(w, hgt), m = s * 3 / 128, e = (style & 2) ? 0.5f : 0;
    for (u32 i = 0; i < collected.count; i++) {
        const u32 agent = collected.data[i];
        // While the compass is locked the player is shown by the arrow, so the dot is left out.
        if (lock && agent == player) continue;
        Vec2 p;
        AgGetPositionXY(&p, agent);
        const float dx = (p.x - centre_[0]) * kCompassScale, dy = (p.y - centre_[1]) * kCompassScale;
        // Written as a negated test so that a position that is not a number is skipped as well; a
        // plain greater-than would let it through.
        if (!(dx * dx + dy * dy <= kCompassRimSq)) continue;
        if (drawn_.size() >= kMaxDots) {
            // Tells Update that agents were left out. Later categories stop at the same test.
            capped_ = true;
            return;
        }
        const float x = (dx * heading_[1] - dy * heading_[0] + 0.5f) * w;
        const float y = (dx * heading_[0] + dy * heading_[1] + 0.5f) * hgt, top = y + rect_[1];
        drawn_.push_back(agent);
        // points_ runs parallel to drawn_: the agent at i has its x at 2i and its y at 2i + 1,
        // without the offset rect_[1] that the vertices get.
        points_.push_back(x);
        points_.push_back(y);
        u32 colour = 0xFFFFFFFFu;
        AvGetCharColor(&colour, agent, 0);
        // Halves red, green and blue and keeps alpha. The mask removes the bit each channel would
        // pass to the next: 0xFF80FF40 becomes 0xFF407F20.
        if (style & 1) colour = (colour & 0xFF000000u) | ((colour >> 1) & 0x7F7F7Fu);
        const Vertex quad[4] = {{x - m, top + m, 0, colour, e, 0},
                                {x + m, top + m, 0, colour, e + 0.5f, 0},
                                {x - m, top - m, 0, colour, e, 0.484375f},
                                {x + m, top - m, 0, colour, e + 0.5f, 0.484375f}};
        vertices->insert(vertices->end(), (const u8*)quad, (const u8*)(quad + 4));
        if (agent == focus_) {
            // The ring is 3m across against 2m for the dot, and e picks the half of its picture
            // that matches the dot's style.
            CompassPlace(ring_, x, top, 3 * m);
            TexTransform(ring_, e, 0.5f, 0.5f);
            GrModelSetVisible(ring_, 1);
        }
    }
}

void CompassTarget::Update(const float centre[2], const float h[2], const float heading[2], float dt) {
    const u32 player = AvGetPlayerAgent();
    focus_ = AvSelectGetEffectiveTarget();
    // An observer with nothing selected gets the ring on the agent being followed as the player.
    if (!focus_ && MsCliIsObserving()) focus_ = player;
    centre_[0] = centre[0], centre_[1] = centre[1];
    // The dots turn with the disc: the direction is the one the disc shows.
    heading_[0] = h[0], heading_[1] = h[1];
    // Hidden first; Collect shows it again only if it draws the focused agent, so the ring goes
    // when that agent leaves the compass's reach.
    GrModelSetVisible(ring_, 0);
    drawn_.clear();
    points_.clear();
    const u32 lock = Lock();
    std::vector<u8> vertices;
    const bool wasCapped = capped_;
    capped_ = false;
    for (const auto& c : kCategories) Collect(c[0], c[1], lock, player, &vertices);
    // Logged when the limit is first reached, not again on each frame it lasts.
    if (capped_ && !wasCapped)
        LogPrintf(2, "Compass: more agents in reach than a frame draws (%u dots): the rest are left out", kMaxDots);
    const u32 agents = (u32)drawn_.size();
    ED_ASSERT(vertices.size() == (size_t)agents * 4 * sizeof(Vertex), kSrc, ED_LINE(762));
    void* out = GrDynasetLockVertices(dots_, agents * 4);
    if (agents) memcpy(out, vertices.data(), vertices.size());
    const GrVec3 lo{0, 0, 0}, hi{256, 256, 256};
    GrDynasetUnlockVertices(dots_, &lo, &hi);
    std::vector<u16> indices;
    // Two triangles per dot: the second dot gets 4, 5, 6 and 6, 5, 7. At kMaxDots the highest
    // index is 65535, the last that fits in 16 bits.
    for (u32 a = 0; a < agents * 4; a += 4)
        for (u32 k : {0u, 1u, 2u, 2u, 1u, 3u}) indices.push_back((u16)(a + k));
    GrDynasetSetIndices(dots_, (u32)indices.size(), indices.data());

    const float w = rect_[2] - rect_[0], hgt = rect_[3] - rect_[1], s = fminf(w, hgt);
    if (lock && player && AvIsAgentValid(player)) {
        Vec2 p;
        AgGetPositionXY(&p, player);
        const float dx = (p.x - centre[0]) * kCompassScale, dy = (p.y - centre[1]) * kCompassScale;
        const float x = (dx * h[1] - dy * h[0] + 0.5f) * w, y = (dx * h[0] + dy * h[1] + 0.5f) * hgt + rect_[1];
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        const GrVec3 at{x, y, 0};
        GrTransTranslate(GR_STACK_WORLD, &at);
        // The arrow is placed by h, the direction the disc shows, but turned by heading, the
        // separate direction passed in for the player.
        const GrVec4 r0{heading[1], heading[0], 0, 0}, r1{-heading[0], heading[1], 0, 0}, r2{0, 0, 1, 0};
        GrTransMultiply(GR_STACK_WORLD, &r0, &r1, &r2);
        // On a compass 256 wide this is 0.6, so the 32 unit arrow is drawn 19.2 across.
        GrTransScaleUniform(GR_STACK_WORLD, s * 0.00234375f);
        GrModelSetTransform(arrow_, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetVisible(arrow_, 1);
    } else {
        GrModelSetVisible(arrow_, 0);
    }

    if (!isfinite(questX_) || !isfinite(questY_)) return;
    // A full turn takes 16 units of dt. The pulses below use whole multiples of the phase, so
    // adding 2π causes no jump in them.
    phase_ -= dt * 0.3926991f;
    if (phase_ < 0) phase_ += 6.2831855f;
    float dx = (questX_ - centre[0]) * kCompassScale, dy = (questY_ - centre[1]) * kCompassScale;
    // The direction to the target after the disc's turn, so that the arrow on the rim points
    // outward as seen on screen.
    float angle = atan2f(dx * h[0] + dy * h[1], dx * h[1] - dy * h[0]);
    const float d2 = dx * dx + dy * dy, d = sqrtf(d2);
    float pulse;
    u32 colour;
    if (d2 > kCompassRimSq) {
        TexTransform(questModel_, 0.5f, 0.5f, 1);
        // Shortens the offset to the rim's radius and keeps its direction. d cannot be zero here,
        // as the target lies beyond the rim.
        dx *= kCompassRim / d, dy *= kCompassRim / d;
        colour = 0xFFFFFFFFu;
        // Swings between 1.4 and 1.6; the star's pulse below swings between 0.8 and 1.2.
        pulse = sinf(12 * phase_) * 0.1f + 1.5f;
    } else {
        TexTransform(questModel_, 0, 0.5f, 1);
        // The star fades as the player comes near: 255 from 0.1015625 outward, 125 at 0.05 and 0
        // on the spot. The factor makes the two ranges meet at 255.
        const u32 alpha = d < 0.1015625f ? (u32)floorf(d * 2510.7693f) : 255;
        colour = alpha << 24 | 0xFFFFFFu;
        angle += phase_;
        pulse = sinf(8 * phase_) * 0.2f + 1;
    }
    GrModelSetColor(questModel_, &colour);
    questColour_ = colour;
    questArrow_ = d2 > kCompassRimSq;
    const float x = (dx * h[1] - dy * h[0] + 0.5f) * s, y = (dx * h[0] + dy * h[1] + 0.5f) * s + rect_[1];
    CompassPlace(questModel_, x, y, s * pulse * 0.0625f, angle);
    if (HFrame effect = FrGetChild(frame_, 0)) FrSetPos(effect, FrPoint{x - 32.5f, y - 32.5f});
}
