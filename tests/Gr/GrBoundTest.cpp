// Bounds: building from boxes, points and bounds, and the box, cone, ray and frustum tests.
#include <gtest/gtest.h>

#include <math.h>

#include <sstream>
#include <vector>

#include "Gr/GrBound.h"
#include "Gr/GrTrans.h"
#include "Support/TestAssert.h"
#include "Support/TestPython.h"

namespace {

TEST(GrBound, FromBoxPointsAndBounds) {
    GrBounds b;
    const GrVec3 lo = {0, 0, 0}, hi = {2, 4, 4};
    GrBoundFromBox(&b, &lo, &hi);
    EXPECT_EQ(1.0f, b.centre[0]);
    EXPECT_EQ(2.0f, b.centre[2]);
    EXPECT_EQ(2.0f, b.half[1]);
    EXPECT_NEAR(3.0, b.radius, 0.03);
    GrBoundFromPoints(&b, 0, nullptr, 12);
    for (f32 x : {b.centre[0], b.radius, b.half[2]}) EXPECT_EQ(0.0f, x);

    // Points with a stride: the centre of their box, the farthest point's distance.
    std::vector<f32> pts;
    u32 seed = 99;
    for (u32 i = 0; i < 50; i++)
        for (u32 k = 0; k < 5; k++) {
            seed = seed * 1103515245 + 12345;
            pts.push_back((f32)((seed >> 8) % 2000) / 100.0f - 10);
        }
    GrBoundFromPoints(&b, 50, pts.data(), 20);
    std::ostringstream prog;
    prog << "import numpy as np\np = np.array([";
    for (u32 i = 0; i < 50; i++) prog << "[" << pts[i * 5] << "," << pts[i * 5 + 1] << "," << pts[i * 5 + 2] << "],";
    prog << "], dtype=np.float32).astype(np.float64)\n"
            "c = (p.min(0) + p.max(0)) / 2\n"
            "print(*c, *(p.max(0) - c), np.sqrt(((p - c) ** 2).sum(1).max()))\n";
    bool ok = false;
    std::istringstream want(dmtest::RunPython(prog.str(), {}, &ok));
    ASSERT_TRUE(ok);
    double w[7];
    for (double& x : w) want >> x;
    for (u32 i = 0; i < 3; i++) {
        EXPECT_NEAR(w[i], b.centre[i], 1e-4);
        EXPECT_NEAR(w[3 + i], b.half[i], 1e-4);
    }
    EXPECT_NEAR(w[6], b.radius, w[6] * 0.01);

    // From two spheres: the box around both.
    GrBounds two[2] = {{{0, 0, 0}, 1, {1, 1, 1}}, {{4, 0, 0}, 2, {1, 1, 1}}};
    GrBoundFromBounds(&b, 2, two);
    EXPECT_EQ(2.5f, b.centre[0]);
    EXPECT_EQ(3.5f, b.half[0]);
    EXPECT_EQ(2.0f, b.half[1]);
    EXPECT_NEAR(sqrt(3.5 * 3.5 + 8), b.radius, 0.05);
    EXPECT_ED_ASSERT_IN(GrBoundFromBounds(&b, 0, two), "GrBound");
}

TEST(GrBound, BoxConeAndRayTests) {
    GrBounds b = {{10, 0, 0}, 2, {1, 1, 1}};
    const GrVec3 lo = {10.5f, -5, -5}, hi = {20, 5, 5}, touching = {11, -5, -5};
    EXPECT_EQ(1u, GrBoundOverlapsBox(&b, &lo, &hi));
    EXPECT_EQ(0u, GrBoundOverlapsBox(&b, &touching, &hi));  // strict
    const GrVec3 origin = {0, 0, 0}, along = {1, 0, 0}, up = {0, 0, 1};
    EXPECT_NEAR(8, GrBoundRayEntry(&b, &origin, &along), 1e-5);
    EXPECT_TRUE(std::isinf(GrBoundRayEntry(&b, &origin, &up)));
    const GrVec3 inside = {10.5f, 0, 0};
    EXPECT_EQ(0.0f, GrBoundRayEntry(&b, &inside, &up));
    // A ray pointing away starts its test from the origin.
    const GrVec3 away = {-1, 0, 0};
    EXPECT_TRUE(std::isinf(GrBoundRayEntry(&b, &origin, &away)));
    // A cone of slope 0.25 along y reaches the sphere only once its width covers the gap.
    const GrVec3 apex = {13, -20, 0}, y = {0, 1, 0};
    EXPECT_EQ(0u, GrBoundTouchesCone(&b, &apex, &y, 0.0f));
    EXPECT_EQ(1u, GrBoundTouchesCone(&b, &apex, &y, 0.06f));
    EXPECT_EQ(0u, GrBoundTouchesCone(&b, &apex, &y, 0.04f));
}

TEST(GrBound, CullAgainstAFrustum) {
    // Camera at the origin looking along +x, 90 degrees wide, far plane 100.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, upv = {0, 0, 1};
    GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &upv);
    GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_HORIZONTAL, (f32)M_PI / 2, 100, 1);
    GrTransSnapshot* s = GrTransCapture();
    struct Case {
        f32 c[3], r, half;
        u32 visible;
    } cases[] = {
        {{50, 0, 0}, 1, 0.5f, 1},     // inside
        {{102, 0, 0}, 1, 0.5f, 0},    // beyond the far plane
        {{100.5f, 0, 0}, 1, 1, 1},    // straddles it
        {{-5, 0, 0}, 1, 0.5f, 0},     // behind the eye
        {{20, -30, 0}, 1, 0.5f, 0},   // to the right, outside
        {{20, 22, 0}, 3, 1, 1},       // touches the left side
        {{20, 0, 40}, 1, 0.5f, 0},    // above
    };
    for (const Case& k : cases) {
        GrBounds b = {{k.c[0], k.c[1], k.c[2]}, k.r, {k.half, k.half, k.half}};
        f32 depth = -1;
        EXPECT_EQ(k.visible, GrBoundCullFrustum(&b, s->planes, s->depth, 0, nullptr, &depth)) << k.c[0] << "," << k.c[1];
        if (k.visible) {
            EXPECT_GT(depth, 0.0f);
            EXPECT_LE(depth, 1.01f);
        }
    }
    // The box test: a sphere that crosses the side plane while its small box stays
    // outside is culled.
    GrBounds corner = {{20, 20.8f + 1.2f, 0}, 1.5f, {0.1f, 0.1f, 0.1f}};
    f32 depth;
    EXPECT_EQ(0u, GrBoundCullFrustum(&corner, s->planes, s->depth, 0, nullptr, &depth));
    // Depth grows with distance from the eye.
    GrBounds nearB = {{10, 0, 0}, 1, {0.5f, 0.5f, 0.5f}}, farB = {{90, 0, 0}, 1, {0.5f, 0.5f, 0.5f}};
    f32 dn, df;
    GrBoundCullFrustum(&nearB, s->planes, s->depth, 0, nullptr, &dn);
    GrBoundCullFrustum(&farB, s->planes, s->depth, 0, nullptr, &df);
    EXPECT_LT(dn, df);
    EXPECT_NEAR(((-(100 - 10.0) + s->depth - 1) * 0.99902344) / s->depth + 0.0009765625, dn, 1e-3);
    // An occluder's five planes hide what lies wholly inside all of them.
    const GrVec3 wall[4] = {{30, -5, -5}, {30, 5, -5}, {30, 5, 5}, {30, -5, 5}};
    GrTransAddOccluders(1, wall);
    GrBounds hidden = {{60, 0, 0}, 1, {0.5f, 0.5f, 0.5f}};
    EXPECT_EQ(1u, GrBoundCullFrustum(&hidden, s->planes, s->depth, 0, nullptr, &depth));
    EXPECT_EQ(0u, GrBoundCullFrustum(&hidden, s->planes, s->depth, s->extraPlanes.count, s->extraPlanes.data, &depth));
    EXPECT_EQ(1u, GrBoundCullFrustum(&nearB, s->planes, s->depth, s->extraPlanes.count, s->extraPlanes.data, &depth));
    GrBounds bad = {{0, 0, 0}, 1, {2, 2, 2}};
    EXPECT_ED_ASSERT_IN(GrBoundCullFrustum(&bad, s->planes, s->depth, 0, nullptr, &depth), "GrBound");
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

}  // namespace
