// The health bar over a hurt character's head: four quads in a 27 x 3 plane whose texture
// coordinates pick the filled and empty rows of the bar texture, rebuilt only when the fill
// moves noticeably; and the identity colour of a character (outline, name plate and bar).
#include "Av/AvChar.h"
#include "Av/AvInt.h"
#include "Const/ConstColor.h"

namespace {

const f32 kWidth = 27, kHalfWidth = 13.5f, kHalfHeight = 1.5f;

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

void AvCharOverheadBarSetFill(AvCharOverheadBar* bar, f32 fraction) {
    f32 f = fraction < 0 ? 0 : fraction > 1 ? 1 : fraction;
    f32 d = f - bar->fill;
    if (!(d >= 0.005f || d <= -0.005f || (f == 0 && bar->fill != 0))) return;
    bar->fill = f;
    AvCharOverheadBarGeometry(bar->fill, bar->mode, bar->vertices);
    bar->rebuilds++;
}

void AvCharOverheadBarSetMode(AvCharOverheadBar* bar, u32 mode) {
    if (mode == bar->mode) return;
    bar->mode = mode;
    AvCharOverheadBarGeometry(bar->fill, bar->mode, bar->vertices);
    bar->rebuilds++;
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
