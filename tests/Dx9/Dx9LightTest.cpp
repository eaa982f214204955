// Lit models drawn by the Direct3D 9 back end: lights made with the core's light calls, a
// model submitted through the core's render calls, its generated vertex shader lighting the
// vertices, and the pixels read back compared with the lighting worked out here.
#include <gtest/gtest.h>

#include <math.h>

#include <algorithm>
#include <cmath>

#include <vector>

#include "Dx9/Dx9SceneUtil.h"
#include "Gr/GrLight.h"

namespace {

const f32 kDistance = 4;  // the quad's distance in front of the camera
// Material flags: wrapped lighting; no directional lights.
const u32 kWrapped = 0x800, kPointOnly = 0x1000;

// One light of a case: colours as {red, green, blue} in 0..1 (multiples of 1/255), and its
// direction (directional) or position (point) with the range end of a point light.
struct LightSpec {
    u32 type;
    f32 diffuse[3];
    f32 ambient[3];
    GrVec3 vector;
    f32 rangeEnd;
};

class Dx9LightTest : public Dx9SceneFixture {
protected:
    HGrGeoset quad = nullptr;
    HGrTexture white = nullptr;
    HGrMaterial plain = nullptr;

    void SetUp() override {
        Dx9SceneFixture::SetUp();
        // A white texture modulated by the lit colour.
        white = Solid(0xFFFFFFFF);
        quad = Quad();
        plain = Material(white, 0, 0x22);
    }
    static void Bytes(const f32 rgb[3], u8 out[3]) {
        for (u32 c = 0; c < 3; c++) out[2 - c] = (u8)lrintf(rgb[c] * 255);  // blue first
    }
    HGrLight MakeLight(const LightSpec& s) {
        u8 diffuse[3], ambient[3];
        Bytes(s.diffuse, diffuse);
        Bytes(s.ambient, ambient);
        HGrLight l = GrLightCreate(s.type, diffuse, 1);
        GrLightSetAmbient(l, ambient, 1);
        if (s.type == GR_LIGHT_DIRECTIONAL) {
            GrLightSetDirection(l, &s.vector, 0);
        } else {
            GrLightSetPosition(l, &s.vector, 0);
            GrLightSetRange(l, INFINITY, s.rangeEnd);  // never culled by its box
        }
        return l;
    }
    // The frame's pixel at the centre of the quad.
    u32 CentrePixel(HGrModel m) { return Frame({m})[(H / 2) * W + W / 2]; }
};

// What the vertices of the quad receive: the ambient colours of all lights, each
// directional light's diffuse colour by the cosine between the normal and the way to the
// light (none when negative), and each point light's by that cosine over the distance,
// scaled by its range end / 32 (by its distance from the model's origin when it has no
// range), inside its range only. Wrapped lighting takes
// (cosine / 2 + 1 / 2)² for directional lights instead.
u32 Expected(const std::vector<LightSpec>& lights, u32 materialFlags, const GrVec3& n) {
    bool wrap = materialFlags & kWrapped, noDirectional = materialFlags & kPointOnly;
    const f32 normal[3] = {n.x, n.y, n.z};
    // The quad's corners all lie at the same distance from a point light on its axis, so
    // the whole quad takes one colour.
    const f32 corner[3] = {kDistance, 1, 1};
    f32 sum[3] = {0, 0, 0};
    for (const LightSpec& l : lights) {
        f32 v[3] = {l.vector.x, l.vector.y, l.vector.z}, k;
        if (l.type == GR_LIGHT_DIRECTIONAL) {
            f32 len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            k = -(normal[0] * v[0] + normal[1] * v[1] + normal[2] * v[2]) / len;
            k = noDirectional ? 0 : wrap ? (k / 2 + 0.5f) * (k / 2 + 0.5f) : k > 0 ? k : 0;
        } else {
            f32 d[3] = {v[0] - corner[0], v[1] - corner[1], v[2] - corner[2]};
            f32 dist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            k = (normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2]) / dist;
            // A light without a range keeps its strength at the model's origin.
            f32 scale = l.rangeEnd / 32;
            if (std::isinf(l.rangeEnd))
                scale = std::max(1.0f, sqrtf((v[0] - kDistance) * (v[0] - kDistance) + v[1] * v[1] + v[2] * v[2]));
            k = k > 0 ? k / dist * scale : 0;
            if (!(dist < l.rangeEnd)) k = 0;
        }
        for (u32 c = 0; c < 3; c++) sum[c] += l.ambient[c] + l.diffuse[c] * k;
    }
    return Dx9SceneFixture::Rgb(sum);
}

TEST_F(Dx9LightTest, LitModelTakesAmbientAndDiffuseOfItsLights) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const f32 s = 0.70710678f;
    const LightSpec sun = {GR_LIGHT_DIRECTIONAL, {0.6f, 0.4f, 0.2f}, {0.2f, 0.1f, 0.4f}, {1, 0, 0}, 0};
    auto directional = [&](GrVec3 dir) {
        LightSpec l = sun;
        l.vector = dir;
        return l;
    };
    const LightSpec fill = {GR_LIGHT_DIRECTIONAL, {0.2f, 0.4f, 0.2f}, {0.0f, 0.2f, 0.0f}, {s, s, 0}, 0};
    auto point = [&](f32 rangeEnd) {
        return LightSpec{GR_LIGHT_POINT, {0.4f, 0.8f, 0.6f}, {0.0f, 0.0f, 0.2f}, {kDistance - 2, 0, 0}, rangeEnd};
    };
    struct Case {
        const char* name;
        std::vector<LightSpec> lights;
        u32 materialFlags;
        f32 turn;  // of the model about the vertical, radians
    };
    const f32 third = 1.0471976f;  // 60 degrees
    const std::vector<Case> cases = {
        {"head-on", {sun}},
        {"at 45 degrees", {directional({s, 0, -s})}},
        {"at 60 degrees, not normalised", {directional({1, 0, 1.7320508f})}},
        {"grazing", {directional({0, 0, -1})}},
        {"facing away: ambient only", {directional({-1, 0, 0})}},
        {"two directional lights add", {sun, fill}},
        {"point light within its range", {point(48)}},  // cosine 2/sqrt(6) over sqrt(6), x 1.5
        {"point light beyond its range: ambient only", {point(2)}},
        // Full strength at the model's origin, 2 units away: cosine 2/sqrt(6) over sqrt(6), x 2.
        {"point light without a range", {point(INFINITY)}},
        {"directional and point light", {directional({s, 0, -s}), point(48)}},
        {"wrapped, head-on", {sun}, kWrapped},
        {"wrapped, at 60 degrees", {directional({1, 0, 1.7320508f})}, kWrapped},  // 0.75²
        {"wrapped, grazing", {directional({0, 0, -1})}, kWrapped},                // 0.5²
        {"wrapped, facing away", {directional({-1, 0, 0})}, kWrapped},
        {"wrapped leaves point lights as they are", {point(48)}, kWrapped},
        {"point lights only: directional ones give ambient", {sun, point(48)}, kPointOnly},
        // A turned model turns its normals: light along +y now falls on it, and lights
        // along +x at 60 degrees.
        {"turned model, light along +y", {directional({0, 1, 0})}, 0, third},
        {"turned model, light along -y", {directional({0, -1, 0})}, 0, third},
        {"turned model, head-on", {sun}, 0, third},
        {"turned the other way, light along -y", {directional({0, -1, 0})}, 0, -third},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HGrLight> lights;
        for (const LightSpec& l : c.lights) lights.push_back(MakeLight(l));
        GrVec3 normal;
        HGrMaterial mat = c.materialFlags ? Material(white, 0, 0x22, c.materialFlags) : plain;
        HGrModel m = ModelAt({kDistance, 0, 0}, quad, mat, c.turn, &normal);
        u32 want = Expected(c.lights, c.materialFlags, normal), got = CentrePixel(m);
        EXPECT_TRUE(NearRgb(got, want)) << std::hex << got << " want " << want;
        for (HGrLight l : lights) HandleClose(l);
    }
}

// A vertex shader takes at most seven lights of each kind: of eight, the seven in the
// highest slots shine, and every light adds its ambient colour.
TEST_F(Dx9LightTest, EightLightsOfAKindShineAsSeven) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const f32 dim[3] = {20 / 255.0f, 30 / 255.0f, 10 / 255.0f}, faint[3] = {5 / 255.0f, 4 / 255.0f, 3 / 255.0f};
    for (u32 type : {GR_LIGHT_DIRECTIONAL, GR_LIGHT_POINT}) {
        SCOPED_TRACE(type == GR_LIGHT_DIRECTIONAL ? "directional" : "point");
        LightSpec l = {type, {dim[0], dim[1], dim[2]}, {faint[0], faint[1], faint[2]}, {1, 0, 0}, 48};
        if (type == GR_LIGHT_POINT) l.vector = {kDistance - 2, 0, 0};  // half its colour
        std::vector<HGrLight> lights;
        for (u32 i = 0; i < 8; i++) lights.push_back(MakeLight(l));
        f32 share = type == GR_LIGHT_DIRECTIONAL ? 1 : 0.5f, sum[3];
        for (u32 c = 0; c < 3; c++) sum[c] = 8 * faint[c] + 7 * share * dim[c];
        u32 want = Rgb(sum), got = CentrePixel(ModelAt({kDistance, 0, 0}, quad, plain));
        EXPECT_TRUE(NearRgb(got, want)) << std::hex << got << " want " << want;
        for (HGrLight h : lights) HandleClose(h);
    }
}

// Two models of one batch, each in its own exclusive zone: each is drawn with its own
// light, and changes to a light reach the next frame.
TEST_F(Dx9LightTest, EachModelIsLitByItsZonesLightFrameByFrame) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    const f32 d = 6;
    HGrModel left = ModelAt({d, -2, 0}, quad, plain), right = ModelAt({d, 2, 0}, quad, plain);
    HGrLightZone zones[2] = {GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE), GrLightZoneCreate(GR_LIGHT_ZONE_EXCLUSIVE)};
    GrModelsSetLightZone(1, &left, zones[0]);
    GrModelsSetLightZone(1, &right, zones[1]);
    const u8 red[3] = {0x10, 0x20, 0xC0}, green[3] = {0x30, 0xB0, 0x20}, blue[3] = {0xD0, 0x40, 0x10};  // blue first
    const GrVec3 ahead = {1, 0, 0}, along = {0, 0, -1};  // head-on; grazing (no diffuse)
    HGrLight lights[2] = {GrLightCreateInZone(zones[0], GR_LIGHT_DIRECTIONAL, red, 1),
                          GrLightCreateInZone(zones[1], GR_LIGHT_DIRECTIONAL, green, 1)};
    for (HGrLight l : lights) GrLightSetDirection(l, &ahead, 0);
    auto rgb = [](const u8 bgr[3]) { return 0xFF000000u | (u32)bgr[2] << 16 | (u32)bgr[1] << 8 | bgr[0]; };
    f32 half = HalfExtent(d);
    u32 y = H / 2, xl = (u32)lrintf((f32)W / 2 - 2 * half), xr = (u32)lrintf((f32)W / 2 + 2 * half);
    auto check = [&](u32 wantLeft, u32 wantRight) {
        std::vector<u32> px = Frame({left, right});
        EXPECT_TRUE(NearRgb(px[y * W + xl], wantLeft)) << std::hex << px[y * W + xl] << " want " << wantLeft;
        EXPECT_TRUE(NearRgb(px[y * W + xr], wantRight)) << std::hex << px[y * W + xr] << " want " << wantRight;
    };
    {
        SCOPED_TRACE("one light each");
        check(rgb(red), rgb(green));
    }
    {
        SCOPED_TRACE("the right one's light turned blue, the left one's turned away");
        GrLightSetDiffuse(lights[1], blue, 1);
        GrLightSetDirection(lights[0], &along, 0);
        check(0xFF000000, rgb(blue));
    }
    {
        SCOPED_TRACE("the right one's light disabled, the left one's back");
        GrLightDisable(lights[1]);
        GrLightSetDirection(lights[0], &ahead, 0);
        check(rgb(red), 0xFF000000);
    }
    for (HGrLight l : lights) HandleClose(l);
    for (HGrLightZone z : zones) HandleClose(z);
}

TEST_F(Dx9LightTest, ModelWithoutLightsIsDrawnDark) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // Lit, but no light reaches it: neither ambient nor diffuse colour.
    u32 got = CentrePixel(ModelAt({kDistance, 0, 0}, quad, plain));
    EXPECT_TRUE(NearRgb(got, 0xFF000000, 2)) << std::hex << got;
}

}  // namespace
