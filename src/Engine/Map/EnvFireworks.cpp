// The fireworks show of the environment.
#include "Engine/Map/EnvFireworks.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/MapSounds.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrDyn.h"
#include "Gr/GrLight.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"

namespace {

// Simulates rockets and their particles, and rebuilds camera-facing quads for them on each update.
// FwShowUpdate runs the countdowns that launch rockets, then ages and moves the particles, then
// advances the rockets, and last writes the vertices. Rockets finish by adding particles to the
// lists, so a new particle is drawn at age zero in the update that made it. One particle at a time
// may drive the show's light, guarded by flashInUse. The live rocket count is shared by all shows,
// so launching, finishing and destroying must keep it in step.
u32 g_live = 0;

// Two ends of the launch delay for each launcher; FwShowUpdate picks a point between them and then
// scales it by a second random number.
const float kLauncher[3][2] = {{5.0f, 1.0f}, {3.0f, 0.25f}, {3.0f, 0.5f}};
// red, green, blue
const u8 kPalette[2][6][3] = {
    {{16, 247, 255}, {0, 150, 233}, {0, 211, 255}, {238, 69, 0}, {200, 41, 0}, {247, 158, 0}},
    {{33, 135, 90}, {7, 255, 230}, {76, 200, 63}, {41, 137, 6}, {44, 185, 131}, {163, 105, 144}},
};

float Rand() { return RandomFloat(); }

// The first particle to ask while the light is free gets it, and keeps it until it expires in
// FwShowUpdate. Later requests are still added, but without the flash.
void AddParticle(FwShow* s, u32 list, FwParticle p, bool wantsFlash) {
    p.flash = 0;
    if (wantsFlash && !s->flashInUse) {
        s->flashInUse = 1;
        p.flash = 1;
    }
    s->lists[list].push_back(p);
}

FwParticle Particle(const Vec3& at, float life, float size0, float size1, const u8 bgra[4], float fadeIn, float hold) {
    FwParticle p = {};
    p.position = at;
    p.lifetime = life;
    p.startSize = size0;
    p.endSize = size1;
    memcpy(p.colour, bgra, 4);
    p.fadeIn = fadeIn;
    p.hold = hold;
    return p;
}

void PaletteColour(const FwShow* s, u8 out[4]) {
    u32 i = (u32)(Rand() * 6);
    // Keeps the index inside the palette should the random number be exactly 1.
    if (i > 5) i = 5;
    const u8* c = kPalette[s->palette ? 1 : 0][i];
    // Swaps the table's red, green, blue into the blue-first order that particles store.
    out[0] = c[2], out[1] = c[1], out[2] = c[0], out[3] = 255;
}

Vec3 RandomDirection() {
    Vec3 d = {Rand() * 2 - 1, Rand() * 2 - 1, Rand() * 2 - 1};
    // A very short vector is a poor base for normalising, so a fixed direction along negative z
    // replaces it.
    if (d.Dot(d) < 0.01f) return Vec3{0, 0, -1};
    MathNormalize3InPlace(&d);
    return d;
}

// Picks a burst point on a half circle of radius 14036, at a height between about 2738 and 13349
// along negative z. The field named launch holds that burst point; the flight starts from ground,
// directly beneath it.
void Launch(FwShow* s, u32 kind) {
    float h = -3.1415927f * Rand();
    float e = 0.19634954f + (1.2566371f - 0.19634954f) * Rand();
    FwRocket r = {};
    r.kind = kind;
    r.launch = Vec3{14036 * cosf(h), 14036 * sinf(h), -14036 * sinf(e)};
    r.ground = Vec3{r.launch.x, r.launch.y, 0};
    g_live++;
    // The slot is counted first and given back when the limit is exceeded, so at most
    // FW_MAX_ROCKETS are live across all shows and a surplus launch is dropped.
    if (g_live >= FW_MAX_ROCKETS + 1) {
        g_live--;
        return;
    }
    s->rockets.push_back(r);
}

// Advances a rocket; true when it has finished.
bool Advance(FwShow* s, FwRocket* r, float t) {
    static const u8 kWhite[4] = {255, 255, 255, 255};
    // This kind has no flight: it leaves one growing flash and finishes in its first update.
    if (r->kind == 0) {
        AddParticle(s, 0, Particle(r->launch, 0.6f, 250, 5000, kWhite, 0.1f, 0), true);
        return true;
    }
    r->time += t;
    float g = r->time < 1.0f ? r->time : 1.0f;
    // Moves in a straight line from ground to burst point over one unit of time; g is capped so
    // that a long step cannot overshoot.
    Vec3 at = r->ground.Add(r->launch.Sub(r->ground).MulScalar(g));
    r->trail += t;
    // At most one puff is added per call, however long the step was.
    if (r->trail > 1.0f / 40) {
        r->trail = 0;
        static const u8 kSmoke[4] = {255, 255, 255, 48};
        AddParticle(s, 2, Particle(at, 2.0f, 100, 2000, kSmoke, 0.1f, 0.4f), false);
    }
    if (r->time > 1.0f) {
        u8 colour[4];
        if (r->kind == 2) {
            PaletteColour(s, colour);
            for (int i = 0; i < 100; i++) {
                // The last particle has no size or velocity. It stays unseen at the burst point
                // and asks for the light on behalf of the burst.
                bool last = i == 99;
                FwParticle p = Particle(r->launch, 2.0f, last ? 0 : 100, last ? 0 : 1000, colour, 0.1f, 0.3f);
                if (!last) p.velocity = RandomDirection().MulScalar(2000);
                AddParticle(s, 1, p, last);
            }
        } else {
            // One random number sets both ring speed and flash size: 0.5 gives a speed of 1850 and
            // an end size of 287.5.
            float u = Rand();
            float speed = 1200 + 1300 * u;
            Vec3 axis = RandomDirection();
            AddParticle(s, 0,
                        Particle(r->launch, 0.6f, 250, 250 * (0.8f + 0.7f * u), kWhite, 0.05f + 0.1f * Rand(),
                                 0.6f * Rand()),
                        true);
            PaletteColour(s, colour);
            for (int i = 0; i < 60; i++) {
                bool last = i == 59;
                FwParticle p = Particle(r->launch, 2.0f, last ? 0 : 100, last ? 0 : 500, colour, 0.1f, 0.3f);
                if (!last) {
                    Vec3 d = RandomDirection();
                    // A direction close to the axis leaves little after the projection below, so
                    // it is drawn again once.
                    if (d.Dot(axis) >= 0.95f) d = RandomDirection();
                    // Removing the part along the axis puts the sparks in one plane, where their
                    // equal speed makes a ring. With axis (0,0,1), (0.6,0,0.8) becomes (0.6,0,0)
                    // and normalises to (1,0,0).
                    d = d.Sub(axis.MulScalar(d.Dot(axis)));
                    MathNormalize3InPlace(&d);
                    p.velocity = d.MulScalar(speed);
                }
                AddParticle(s, 0, p, last);
            }
        }
    }
    return r->time >= 1.0f;
}

// Written straight into locked vertex memory, so field order and size matter.
struct Vertex {
    float x, y, z;
    u32 colour;
    float u, v;
};

}  // namespace

// Here f is the elapsed share of life, i the fade-in share and h the hold share. With i = 0.1 and
// h = 0.3, f = 0.05 gives 0.5, f = 0.2 gives 1 and f = 0.7 gives 1 - 0.3 / 0.6 = 0.5.
float FwAlphaFactor(float f, float i, float h) {
    if (f < i && i != 0) return f / i;
    if (f < i + h) return 1;
    float rest = 1 - i - h;
    // A hold that reaches the end of the life keeps the particle at full alpha.
    if (rest <= 0) return 1;
    float a = 1 - (f - i - h) / rest;
    return a < 0 ? 0 : a > 1 ? 1 : a;
}

u32 FwLiveRockets() { return g_live; }

FwShow* FwShowCreate(const wchar* const textures[4], const wchar* sound, u32 palette) {
    FwShow* s = new FwShow;
    s->palette = palette;
    // Without a default device the show still simulates, which is why the update tests its sets
    // and light before using them.
    if (GrDeviceHasDefault()) {
        HGrGeoset geo[4];
        HGrMaterial mat[4];
        for (int i = 0; i < 4; i++) {
            s->sets[i] = GrDynasetCreate(0x109, 0);
            geo[i] = s->sets[i];
            HGrTexture t = textures && textures[i] && *textures[i] ? GrTextureLoad(textures[i], 0) : nullptr;
            // A missing array, an empty name or a failed load falls back to plain white.
            if (!t) {
                const u8 white[4] = {255, 255, 255, 255};
                t = GrBuildColorTexture(white);
            }
            u32 op = i == 2 ? 7 : 4;
            mat[i] = GrMaterialCreate(1, &t, &op, nullptr, nullptr, nullptr, 0, op == 7 ? 9 : 10);
            HandleClose(t);
        }
        s->model = GrModelCreate(4, geo, mat, nullptr, nullptr);
        for (int i = 0; i < 4; i++) HandleClose(mat[i]);
        const u8 black[3] = {0, 0, 0};
        s->light = GrLightCreate(0, black, 1);
        GrLightSetDirection(s->light, &s->lightDirection, 0);
    }
    if (sound && *sound) s->sound = MapSoundsGetOps()->play(sound, 1);
    return s;
}

void FwShowUpdate(FwShow* s, const Vec3*, float t, const Vec3* view) {
    for (u32 k = 0; k < 3; k++) {
        s->countdown[k] -= t;
        if (s->countdown[k] <= 0) {
            float r1 = Rand(), r2 = Rand();
            // For launcher 0, r1 = 0.5 gives 3 and r2 = 0.5 halves it to 1.5. The delay is
            // replaced, not added to, so a long step launches once per launcher.
            s->countdown[k] = r2 * (kLauncher[k][0] + (kLauncher[k][1] - kLauncher[k][0]) * r1);
            Launch(s, k == 0 ? 0 : k == 1 ? 1 : 2);
        }
    }
    Vec3 lo[4], hi[4];
    for (u32 l = 0; l < 4; l++) {
        lo[l] = Vec3{INFINITY, INFINITY, INFINITY};
        hi[l] = Vec3{-INFINITY, -INFINITY, -INFINITY};
        std::vector<FwParticle>& list = s->lists[l];
        // Runs backwards because removal moves the last particle into the gap, and that one has
        // already been updated.
        for (size_t i = list.size(); i-- > 0;) {
            FwParticle& p = list[i];
            p.age += t;
            if (p.age > p.lifetime) {
                if (p.flash) {
                    s->flashInUse = 0;
                    memset(s->lightColour, 0, 3);
                    if (s->light) GrLightSetDiffuse(s->light, s->lightColour, 1);
                }
                p = list.back();
                list.pop_back();
                continue;
            }
            // Uses the velocity from before the step, so it must precede the velocity update. With
            // velocity 10, acceleration -2 and t = 0.5 the move is 4.75.
            p.position = p.position.Add(p.velocity.Add(p.acceleration.MulScalar(0.5f * t)).MulScalar(t));
            p.velocity = p.velocity.Add(p.acceleration.MulScalar(t));
            lo[l] = Vec3{fminf(lo[l].x, p.position.x), fminf(lo[l].y, p.position.y), fminf(lo[l].z, p.position.z)};
            hi[l] = Vec3{fmaxf(hi[l].x, p.position.x), fmaxf(hi[l].y, p.position.y), fmaxf(hi[l].z, p.position.z)};
        }
    }
    for (size_t i = 0; i < s->rockets.size();) {
        // Bursts append to the particle lists, not to the rockets: the reference stays valid.
        if (Advance(s, &s->rockets[i], t)) {
            s->rockets.erase(s->rockets.begin() + (long)i);
            g_live--;
        } else {
            i++;
        }
    }
    // Builds a horizontal right vector square to the view, then an up vector whose length follows
    // that of view. Halving both makes a quad's edge equal to the particle's size.
    Vec3 r = {view->y, -view->x, 0};
    MathNormalize3InPlace(&r);
    Vec3 u = r.Cross(*view);
    r = r.MulScalar(0.5f);
    u = u.MulScalar(0.5f);
    for (u32 l = 0; l < 4; l++) {
        std::vector<FwParticle>& list = s->lists[l];
        Vertex* v = s->sets[l] ? (Vertex*)GrDynasetLockVertices(s->sets[l], (u32)list.size() * 4) : nullptr;
        u16* ix = s->sets[l] ? GrDynasetLockIndices(s->sets[l], (u32)list.size() * 6) : nullptr;
        for (size_t i = 0; i < list.size(); i++) {
            const FwParticle& p = list[i];
            float f = p.lifetime > 0 ? p.age / p.lifetime : 1;
            f = f < 0 ? 0 : f > 1 ? 1 : f;
            float size = p.startSize + (p.endSize - p.startSize) * f;
            float a = FwAlphaFactor(f, p.fadeIn, p.hold);
            // Scales the fade by the particle's own alpha: a fade of 0.5 rounds to 128, and smoke
            // with alpha 48 ends at 24.
            u32 alpha = (u32)floorf(a * 255 + 0.5f) * p.colour[3] / 255;
            u32 colour = alpha << 24 | (u32)p.colour[2] << 16 | (u32)p.colour[1] << 8 | p.colour[0];
            if (p.flash) {
                // The light points from the particle towards the origin, and the old direction
                // stays if normalising fails. This block precedes the vertex test so that the
                // light does not depend on a successful lock.
                Vec3 d = p.position.MulScalar(-1);
                if (MathNormalize3InPlace(&d)) s->lightDirection = d;
                s->lightColour[0] = p.colour[2], s->lightColour[1] = p.colour[1], s->lightColour[2] = p.colour[0];
                s->lightIntensity = 2 * a;
                if (s->light) {
                    GrLightSetDirection(s->light, &s->lightDirection, 0);
                    GrLightSetDiffuse(s->light, s->lightColour, s->lightIntensity);
                }
            }
            if (!v) continue;
            const Vec3 corner[4] = {r.MulScalar(-1).Sub(u), r.Sub(u), r.Add(u), r.MulScalar(-1).Add(u)};
            const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
            for (int k = 0; k < 4; k++) {
                Vec3 at = p.position.Add(corner[k].MulScalar(size));
                v[i * 4 + k] = Vertex{at.x, at.y, at.z, colour, uv[k][0], uv[k][1]};
            }
            const u16 b = (u16)(i * 4);
            // Two triangles share the diagonal between corners 1 and 3; particle 2 yields 8, 9, 11
            // and 11, 9, 10.
            const u16 tri[6] = {b, (u16)(b + 1), (u16)(b + 3), (u16)(b + 3), (u16)(b + 1), (u16)(b + 2)};
            memcpy(ix + i * 6, tri, sizeof tri);
        }
        if (s->sets[l]) {
            GrDynasetUnlockIndices(s->sets[l]);
            // An empty list leaves lo and hi at their infinite starting values, so no box is
            // passed.
            if (list.empty())
                GrDynasetUnlockVertices(s->sets[l], nullptr, nullptr);
            else
                GrDynasetUnlockVertices(s->sets[l], &lo[l], &hi[l]);
        }
    }
}

void FwShowDraw(FwShow* s, Array<HGrModel>* list) {
    if (s->model) list->Add(s->model);
}

void FwShowDestroy(FwShow* s) {
    if (!s) return;
    // Gives back the slots of rockets still in flight; otherwise the shared limit would stay
    // reduced for other shows.
    g_live -= (u32)s->rockets.size();
    s->rockets.clear();
    HandleCloseSafe(s->model);
    for (HGrDynaset d : s->sets) HandleCloseSafe(d);
    HandleCloseSafe(s->light);
    if (s->sound) {
        MapSoundsGetOps()->stop(s->sound, 0);
        MapSoundsGetOps()->release(s->sound);
    }
    delete s;
}
