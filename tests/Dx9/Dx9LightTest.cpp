// Lit models drawn by the Direct3D 9 back end: lights made with the core's light calls, a
// model submitted through the core's render calls, its generated vertex shader lighting the
// vertices, and the pixels read back compared with the lighting worked out here.
#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <vector>

#include "Base/Rtl/Handle.h"
#include "Dx9/Dx9TestUtil.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrLight.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

namespace {

const f32 kDistance = 4;  // the quad's distance in front of the camera

// One light of a case: colours as {red, green, blue} in 0..1 (multiples of 1/255), and its
// direction (directional) or position (point) with the range end of a point light.
struct LightSpec {
    u32 type;
    f32 diffuse[3];
    f32 ambient[3];
    GrVec3 vector;
    f32 rangeEnd;
};

class Dx9LightTest : public Dx9Fixture {
protected:
    std::vector<Handle> handles;  // closed in reverse order
    HGrModel model = nullptr;

    void SetUp() override {
        Dx9Fixture::SetUp();
        Open();
        GrDeviceSetDefault(dev);
        // A camera at the origin looking along +x with z up.
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, 1.5f, 100, (f32)W / (f32)H);
        // A quad of half-size 1 facing the camera (normals towards it), texture coordinates
        // 0..1: position, normal, one coordinate set.
        const f32 v[4][8] = {{0, -1, -1, -1, 0, 0, 0, 1},
                             {0, -1, 1, -1, 0, 0, 0, 0},
                             {0, 1, -1, -1, 0, 0, 1, 1},
                             {0, 1, 1, -1, 0, 0, 1, 0}};
        const u16 idx[6] = {0, 1, 2, 2, 1, 3};
        HGrGeoset quad = Keep(GrGeosetCreate(4, 0x105, v, 6, idx, 0));
        // A white texture modulated by the lit colour.
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(block, table);
        memset(table[0], 0xFF, 4 * 4 * 4);
        HGrTexture white = Keep(GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0));
        GrImageFree(block);
        const u32 op = 0, stageFlags = 0x22;
        HGrMaterial lit = Keep(GrMaterialCreate(1, &white, &op, &stageFlags, nullptr, nullptr, 0, 0));
        u32 colour = 0xFFFFFFFF;
        model = Keep(GrModelCreate(1, &quad, &lit, nullptr, &colour));
        GrTransPush(GR_STACK_WORLD);
        const GrVec3 at = {kDistance, 0, 0};
        GrTransTranslate(GR_STACK_WORLD, &at);
        GrModelSetTransform(model, 0);
        GrTransPop(GR_STACK_WORLD, 1);
        GrModelSetTransformCurrent(model);
    }
    void TearDown() override {
        for (size_t i = handles.size(); i-- > 0;) HandleClose(handles[i]);
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
        Dx9Fixture::TearDown();
    }
    Handle Keep(Handle h) {
        handles.push_back(h);
        return h;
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
    u32 CentrePixel() {
        const u32 black = 0xFF000000;
        GrDeviceClear(dev, 3, &black);
        GrDeviceRenderModels(dev, 1, &model, 0);
        std::vector<u32> px = Capture();
        return px[(H / 2) * W + W / 2];
    }
};

// What the vertices of the quad receive: the ambient colours of all lights, each
// directional light's diffuse colour by the cosine between the normal and the way to the
// light (none when negative), and each point light's by that cosine over the distance,
// scaled by its range end / 32, inside its range only.
u32 Expected(const std::vector<LightSpec>& lights) {
    const f32 normal[3] = {-1, 0, 0};
    // The quad's corners all lie at the same distance from a point light on its axis, so
    // the whole quad takes one colour.
    const f32 corner[3] = {kDistance, 1, 1};
    f32 sum[3] = {0, 0, 0};
    for (const LightSpec& l : lights) {
        f32 v[3] = {l.vector.x, l.vector.y, l.vector.z}, k;
        if (l.type == GR_LIGHT_DIRECTIONAL) {
            f32 len = sqrtf(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            k = -(normal[0] * v[0] + normal[1] * v[1] + normal[2] * v[2]) / len;
            k = k > 0 ? k : 0;
        } else {
            f32 d[3] = {v[0] - corner[0], v[1] - corner[1], v[2] - corner[2]};
            f32 dist = sqrtf(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            k = (normal[0] * d[0] + normal[1] * d[1] + normal[2] * d[2]) / dist;
            k = k > 0 ? k / dist * (l.rangeEnd / 32) : 0;
            if (!(dist < l.rangeEnd)) k = 0;
        }
        for (u32 c = 0; c < 3; c++) sum[c] += l.ambient[c] + l.diffuse[c] * k;
    }
    u32 out = 0xFF000000;
    for (u32 c = 0; c < 3; c++) out |= (u32)lrintf(fminf(sum[c], 1) * 255) << (16 - 8 * c);
    return out;
}

bool Near(u32 a, u32 b, i32 tolerance) {
    for (u32 s = 0; s < 24; s += 8) {
        i32 d = (i32)(a >> s & 255) - (i32)(b >> s & 255);
        if (d < -tolerance || d > tolerance) return false;
    }
    return true;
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
    };
    const std::vector<Case> cases = {
        {"head-on", {sun}},
        {"at 45 degrees", {directional({s, 0, -s})}},
        {"at 60 degrees, not normalised", {directional({1, 0, 1.7320508f})}},
        {"grazing", {directional({0, 0, -1})}},
        {"facing away: ambient only", {directional({-1, 0, 0})}},
        {"two directional lights add", {sun, fill}},
        {"point light within its range", {point(48)}},  // cosine 2/sqrt(6) over sqrt(6), x 1.5
        {"point light beyond its range: ambient only", {point(2)}},
        {"directional and point light", {directional({s, 0, -s}), point(48)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<HGrLight> lights;
        for (const LightSpec& l : c.lights) lights.push_back(MakeLight(l));
        u32 want = Expected(c.lights), got = CentrePixel();
        EXPECT_TRUE(Near(got, want, 3)) << std::hex << got << " want " << want;
        for (HGrLight l : lights) HandleClose(l);
    }
}

TEST_F(Dx9LightTest, ModelWithoutLightsIsDrawnDark) {
    if (!HostGfxHasGl()) GTEST_SKIP() << "no OpenGL";
    // Lit, but no light reaches it: neither ambient nor diffuse colour.
    EXPECT_TRUE(Near(CentrePixel(), 0xFF000000, 2)) << std::hex << CentrePixel();
}

}  // namespace
