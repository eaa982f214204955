// The health bar over a hurt character's head: four quads in a 27 x 3 plane whose texture
// coordinates pick the filled and empty rows of the bar texture, rebuilt only when the fill
// moves noticeably; and the identity colour of a character (outline, name plate and bar).
#include <math.h>
#include <string.h>

#include "Av/AvChar.h"
#include "Av/AvInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Const/ConstColor.h"
#include "Gr/GrDyn.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Text/Text.h"

namespace {

const char kAvCharBarSrc[] = "AvCharBar";
const f32 kWidth = 27, kHalfWidth = 13.5f, kHalfHeight = 1.5f;
const f32 kTwoPi = 6.2831853f;
// The bar texture (256 x 128: the frame rows 0 and 1 for the two modes, the filled row 2 and
// the empty row 3) and the marker's texture are this build's content.
const u32 kBarTextureFile = 191530, kMarkerTextureFile = 191531;
const GrFvf kBarFormat = 0x301;     // position and two texture sets
const GrFvf kMarkerFormat = 0x101;  // position and one texture set
const f32 kMarkerHalf = 4;          // the marker quad's half size before its scale of 1.5
const f32 kRaise = 16, kMarkerRaise = 29, kBob = 2.5f;
const f32 kNearest = 100, kFarthest = 3000;
const u32 kEmphasisFlags = 0x190;  // highlighted, target mark, secondary mark

struct Shared {
    HGrMaterial material = nullptr;
    HGrModel marker = nullptr;
    f32 phase = 0;
} g_shared;

// One quad: start a and width w along the bar, texture start b, texture row r, second row m.
void Quad(AvCharBarVertex* v, f32 a, f32 w, f32 b, u32 r, u32 m) {
    const f32 y0 = kWidth * a - kHalfWidth, y1 = kWidth * (a + w) - kHalfWidth;
    const f32 u0 = (252 * b + 2) / 256, u1 = u0 + 252 * w / 256;
    const f32 s0 = (252 * a + 2) / 256, s1 = s0 + 252 * w / 256;
    const f32 t0 = (32 * (f32)r + 2) / 128, t1 = t0 + 0.21875f;
    const f32 q0 = (32 * (f32)m + 2) / 128, q1 = q0 + 0.21875f;
    v[0] = {0, y0, kHalfHeight, u0, t0, s0, q0};
    v[1] = {0, y1, kHalfHeight, u1, t0, s1, q0};
    v[2] = {0, y0, -kHalfHeight, u0, t1, s0, q1};
    v[3] = {0, y1, -kHalfHeight, u1, t1, s1, q1};
}

u32 Darker(u32 colour) {
    u32 out = colour & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) out |= ((colour >> shift & 255) * 3 / 4) << shift;
    return out;
}

}  // namespace

void AvCharOverheadBarGeometry(f32 fill, u32 mode, AvCharBarVertex out[16]) {
    const f32 f = fill < 0 ? 0 : fill > 1 ? 1 : fill;
    const f32 e = f >= 2.0f / 63 ? 1.0f / 63 : f / 2;
    Quad(out, 0, e, 0, 2, mode);
    Quad(out + 4, e, f - 2 * e, e, 2, mode);
    Quad(out + 8, f - e, e, 1 - e, 2, mode);
    Quad(out + 12, f, 1 - f, f, 3, mode);
}

namespace {

// The vertices, and the dynaset that draws them when the bar has one.
void Rebuild(AvCharOverheadBar* bar) {
    AvCharOverheadBarGeometry(bar->fill, bar->mode, bar->vertices);
    bar->rebuilds++;
    if (!bar->geometry) return;
    void* out = GrDynasetLockVertices(bar->geometry, 16);
    memcpy(out, bar->vertices, sizeof bar->vertices);
    const GrVec3 min = {0, -kHalfWidth, -kHalfHeight}, max = {0, kHalfWidth, kHalfHeight};
    GrDynasetUnlockVertices(bar->geometry, &min, &max);
}

// A model's transform: at the point, its y axis across the view (the camera's ground
// direction turned a quarter to the right), z unchanged, scaled.
void Place(HGrModel model, const Vec3& at, const Vec2& view, f32 scale) {
    const f32 rx = view.y, ry = -view.x;  // across the view, left to right
    const GrVec4 row0 = {-view.x * scale, rx * scale, 0, at.x};
    const GrVec4 row1 = {-view.y * scale, ry * scale, 0, at.y};
    const GrVec4 row2 = {0, 0, scale, at.z};
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrTransMultiply(GR_STACK_WORLD, &row0, &row1, &row2);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
}

HGrTexture LoadTexture(u32 file) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(file, name);
    return GrTextureLoad(name, 0x10);
}

}  // namespace

void AvCharOverheadBarSetFill(AvCharOverheadBar* bar, f32 fraction) {
    f32 f = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    f32 d = f - bar->fill;
    if (!(d >= 0.005f || d <= -0.005f || (f == 0 && bar->fill != 0))) return;
    bar->fill = f;
    Rebuild(bar);
}

void AvCharOverheadBarSetMode(AvCharOverheadBar* bar, u32 mode) {
    if (mode == bar->mode) return;
    bar->mode = mode;
    Rebuild(bar);
}

void AvCharOverheadBarInit() {
    if (g_shared.material || g_shared.marker) EdAssertFail("", kAvCharBarSrc, ED_LINE(1));
    // Two stages on the one bar texture: the fill or empty row in the bar's colour through the
    // first texture set, modulated by the frame row of the mode through the second.
    HGrTexture bar = LoadTexture(kBarTextureFile);
    const HGrTexture textures[2] = {bar, bar};
    const u32 ops[2] = {7, 13}, args[2] = {410, 410};
    const i32 sets[2] = {0, 1};
    g_shared.material = GrMaterialCreate(2, textures, ops, args, sets, nullptr, 0x3E0, 0);
    HandleClose(bar);
    HGrTexture markerTexture = LoadTexture(kMarkerTextureFile);
    const u32 op = 7, arg = 410;
    HGrMaterial markerMaterial = GrMaterialCreate(1, &markerTexture, &op, &arg, nullptr, nullptr, 0x3E0, 0);
    HandleClose(markerTexture);
    const f32 h = kMarkerHalf;
    const f32 quad[4][5] = {{0, -h, -h, 0, 0}, {0, h, -h, 1, 0}, {0, -h, h, 0, 1}, {0, h, h, 1, 1}};
    const u16 indices[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geoset = GrGeosetCreate(4, kMarkerFormat, quad, 6, indices, 0);
    g_shared.marker = GrModelCreate(1, &geoset, &markerMaterial, nullptr, nullptr);
    HandleClose(geoset);
    HandleClose(markerMaterial);
    g_shared.phase = 0;
}

void AvCharOverheadBarShutdown() {
    HandleCloseSafe(g_shared.material);
    HandleCloseSafe(g_shared.marker);
    g_shared = Shared();
}

void AvCharOverheadBarAdvance(f32 seconds) {
    g_shared.phase = fmodf(g_shared.phase + 8 * seconds, kTwoPi);
    if (g_shared.phase < 0) g_shared.phase += kTwoPi;
}

void AvCharOverheadBarCreate(AvCharOverheadBar* bar) {
    if (!g_shared.material || !g_shared.marker) EdAssertFail("", kAvCharBarSrc, ED_LINE(2));
    bar->geometry = GrDynasetCreate(kBarFormat, 0);
    static const u16 kIndices[24] = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7, 8, 9, 10, 10, 9, 11, 12, 13, 14, 14, 13, 15};
    GrDynasetSetIndices(bar->geometry, 24, kIndices);
    HGrGeoset geometry = bar->geometry;
    HGrMaterial material = g_shared.material;
    bar->model = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    bar->marker = GrModelClone(g_shared.marker);
    Rebuild(bar);
}

void AvCharOverheadBarDestroy(AvCharOverheadBar* bar) {
    HandleCloseSafe(bar->marker);
    HandleCloseSafe(bar->model);
    HandleCloseSafe(bar->geometry);
    bar->marker = bar->model = bar->geometry = nullptr;
}

void AvCharOverheadBarSetColour(AvCharOverheadBar* bar, u32 colour) {
    if (bar->model) GrModelSetColor(bar->model, &colour);
    if (bar->marker) GrModelSetColor(bar->marker, &colour);
}

void AvCharOverheadBarDraw(AvCharOverheadBar* bar, const Vec3* position, u32 displayFlags, Array<HGrModel>* drawn) {
    if (!bar->model) return;
    const u32 emphasised = (displayFlags & kEmphasisFlags) != 0;
    AvCharOverheadBarSetMode(bar, emphasised);
    Vec2 view;
    AvGetViewDir2D(&view);
    Place(bar->model, *position, view, emphasised ? 2.25f : 1.0f);
    drawn->Add(HandleDuplicate(bar->model));
    if (!(displayFlags & 0x80) || !bar->marker) return;
    const Vec3 at = {position->x, position->y, position->z - kMarkerRaise + kBob * sinf(g_shared.phase)};
    Place(bar->marker, at, view, 1.5f);
    drawn->Add(HandleDuplicate(bar->marker));
}

void AvCharUpdateOverheadBar(AvChar* av) {
    if (!av->overhead || (av->charFlags & AV_CHAR_DEAD)) return;
    const f32 health = AvCharBarShown(&av->shown.bars[1]);
    if (!(av->flags & kEmphasisFlags) && health >= 1.0f) return;
    AvCharOverheadBarSetFill(av->overhead, health);
}

void AvCharDrawOverheadBar(AvChar* av, Array<HGrModel>* drawn) {
    if (!av->overhead || (av->charFlags & (AV_CHAR_LOCAL_PLAYER | AV_CHAR_DEAD))) return;
    if (AvMapGetInstanceType() == 0 || !AvHidingEnabled()) return;
    const f32 distance = AvDistanceToEye(&av->position);
    if (!(distance >= kNearest && distance <= kFarthest)) return;
    const f32 health = fminf(av->shown.bars[1].current, av->shown.bars[1].cap);
    if (!(av->flags & kEmphasisFlags) && !(health < 1.0f)) return;
    const Vec3 at = {av->position.x, av->position.y, av->position.z - av->bounds[1][1] - kRaise};
    AvCharOverheadBarDraw(av->overhead, &at, av->flags, drawn);
}

u32 AvCharIdentityColour(const AvChar* av, u32 alternate) {
    const bool dead = (av->charFlags & AV_CHAR_DEAD) != 0;
    u32 colour = dead ? 0xFFA0A0A0u : av->allegiance == 3 ? 0xFFFF0000u : av->allegiance == 6 ? 0xFFA0FF00u : 0xFF00FF00u;
    const u32 instance = AvMapGetInstanceType();
    if (!av->playerNumber || instance != 0) {
        const u32 team = av->shown.teamColour;
        if (instance == 1 && (AvMapGetMapInfo() & 0x40000) && team) {
            colour = alternate ? ConstColorGetTeamAlt(team) : ConstColorGetTeam(team);
            if (dead) colour = Darker(colour);
        } else if (av->allegiance == 3) {
            const AvServices* s = AvGetServices();
            if (s->getMissionClientCount && s->getMissionClientCount() > 1) colour = 0xFFA0A0A0u;
        }
        return colour;
    }
    if (av->charFlags & AV_CHAR_LOCAL_PLAYER) return 0xFF40FF40u;
    const AvCharServices* c = AvCharGetServices();
    u32 group = c->playerGetGroup ? c->playerGetGroup(av->playerNumber) : 0;
    return group < 2 ? 0xFF9BBEFFu : 0xFF6060FFu;
}

void AvGetCharColor(u32* out, u32 agent, u32 alternate) {
    const AvChar* av = AvGetCharacter(agent);
    *out = av ? AvCharIdentityColour(av, alternate) : 0xFFFFFFFFu;
}

const wchar* AvCharDisplayName(const AvChar* av) {
    const AvCharServices* c = AvCharGetServices();
    const wchar* name = c->agentGetName ? c->agentGetName(av->agent) : nullptr;
    if (!name) return nullptr;
    if (!av->playerNumber && (av->charFlags & AV_CHAR_DEAD)) return TextFormat(2027, TEXT_PARAM_CODED1, name, 0u);
    return name;
}

// The name tag: the display name in the identity colour (the alternate team colour), more
// transparent when shown by proximity; a player in an outpost or town with a player value has
// the name of that named entry under it, darker.
void AvChar::GetTagInfo(AvTagInfo* title, AvTagInfo* subtitle) {
    const u32 colour = AvCharIdentityColour(this, 1);
    *title = {(uintptr_t)AvCharDisplayName(this), 0, colour, (colour & 0x00FFFFFFu) | 0xC0000000u, 0};
    if (!subtitle) return;
    *subtitle = {};
    if (!playerNumber || AvMapGetInstanceType() != 0) return;
    const AvCharServices* c = AvCharGetServices();
    const u32 value = c->playerGetValue ? c->playerGetValue(playerNumber) : 0;
    if (!value || !c->getNamedEntryName) return;
    const u32 variant = (charFlags & AV_CHAR_VARIANT) ? 1 : 0;  // field 6 of the packed appearance word
    *subtitle = {(uintptr_t)c->getNamedEntryName(value, variant), 0, Darker(colour), 0, 0};
}
