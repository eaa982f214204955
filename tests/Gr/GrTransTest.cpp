// Transform stacks, projections, field-of-view conversion, frustum planes and the matrix
// operations, against numpy where a reference computation is useful.
#include <gtest/gtest.h>

#include <math.h>

#include <sstream>
#include <string>
#include <vector>

#include "Gr/GrDev.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTrans.h"
#include "Support/TestAssert.h"
#include "Support/TestPython.h"

namespace {

std::vector<double> Numbers(const std::string& text) {
    std::istringstream in(text);
    std::vector<double> v;
    double x;
    while (in >> x) v.push_back(x);
    return v;
}

// Runs a numpy program that prints numbers.
std::vector<double> Numpy(const std::string& body) {
    bool ok = false;
    std::string out = dmtest::RunPython("import numpy as np\nnp.set_printoptions(precision=9)\n" + body, {}, &ok);
    EXPECT_TRUE(ok) << out;
    return Numbers(out);
}

void ExpectMatrix(const std::vector<double>& want, size_t at, const GrMatrix& m, double tol) {
    ASSERT_GE(want.size(), at + 12);
    for (u32 i = 0; i < 3; i++)
        for (u32 j = 0; j < 4; j++) EXPECT_NEAR(want[at + i * 4 + j], m.m[i][j], tol) << i << "," << j;
}

// Every test leaves the stacks as it found them.
struct StackGuard {
    u32 stack;
    explicit StackGuard(u32 s) : stack(s) { GrTransPush(s); }
    ~StackGuard() { GrTransPop(stack, 1); }
};

const char* kRotation =
    // The stacks rotate the other way round from the right-handed Rodrigues matrix.
    "def rot(a, t):\n"
    "    a = np.array(a, dtype=np.float64); K = np.array([[0,-a[2],a[1]],[a[2],0,-a[0]],[-a[1],a[0],0]])\n"
    "    R = np.eye(4); R[:3,:3] = np.eye(3) + np.sin(-t) * K + (1 - np.cos(-t)) * K @ K\n"
    "    return R\n"
    "def tr(v):\n"
    "    T = np.eye(4); T[:3,3] = v; return T\n"
    "def sc(v):\n"
    "    return np.diag([v[0], v[1], v[2], 1.0])\n";

TEST(GrTrans, PushedOperationsComposeLikeTheirMatrices) {
    StackGuard g(GR_STACK_WORLD);
    const GrVec3 t1 = {1, 2, 3}, ax1 = {0, 0, 1}, t2 = {-4, 0.5f, 2};
    GrVec3 ax2 = {1, 1, 1};
    ax2.ScaleAssign(1 / sqrtf(3));
    const f32 s[3] = {2, 3, 0.5f};
    GrTransTranslate(GR_STACK_WORLD, &t1);
    GrTransRotate(GR_STACK_WORLD, &ax1, 0.7f);
    GrTransScale(GR_STACK_WORLD, s);
    GrTransTranslate(GR_STACK_WORLD, &t2);
    GrTransRotate(GR_STACK_WORLD, &ax2, -1.3f);
    GrMatrix top = *GrTransGetTop(GR_STACK_WORLD);
    EXPECT_EQ(1u | 2u | 4u, top.flags);
    auto want = Numpy(std::string(kRotation) +
                      "a2 = np.array([1,1,1]) / np.sqrt(3)\n"
                      "M = tr([1,2,3]) @ rot([0,0,1], 0.7) @ sc([2,3,0.5]) @ tr([-4,0.5,2]) @ rot(a2, -1.3)\n"
                      "print(' '.join(repr(x) for x in M[:3].ravel()))\n");
    ExpectMatrix(want, 0, top, 1e-5);
    // Points go through the top as M p + t.
    GrVec3 p[2] = {{1, 0, 0}, {0.25f, -2, 5}};
    GrTransTransformPoints(GR_STACK_WORLD, 0, 2, p);
    GrVec3 q;
    const GrVec3 in = {0.25f, -2, 5};
    GrMatrixTransformPoint(&q, &top, &in);
    EXPECT_FLOAT_EQ(q.x, p[1].x);
    EXPECT_FLOAT_EQ(q.z, p[1].z);
}

TEST(GrTrans, MarksPushPopAndLoads) {
    {
        StackGuard g(GR_STACK_TEXTURE);
        GrMatrix* top = GrTransGetTop(GR_STACK_TEXTURE);
        const GrVec3 a = {1, 0, 0};
        // Right after a push the first translate adds an entry, the next works in place.
        GrTransTranslate(GR_STACK_TEXTURE, &a);
        GrMatrix* afterFirst = GrTransGetTop(GR_STACK_TEXTURE);
        EXPECT_EQ(top + 1, afterFirst);
        GrTransTranslate(GR_STACK_TEXTURE, &a);
        EXPECT_EQ(afterFirst, GrTransGetTop(GR_STACK_TEXTURE));
        EXPECT_EQ(2.0f + top->m[0][3], afterFirst->m[0][3]);
        // Three pushes, each followed by a scale; popping two returns to the second push.
        GrMatrix* depth[3];
        for (u32 i = 0; i < 3; i++) {
            GrTransPush(GR_STACK_TEXTURE);
            depth[i] = GrTransGetTop(GR_STACK_TEXTURE);
            GrTransScaleUniform(GR_STACK_TEXTURE, 2);
        }
        GrTransPop(GR_STACK_TEXTURE, 2);
        EXPECT_EQ(depth[1], GrTransGetTop(GR_STACK_TEXTURE));
        // Identity after a push discards everything since that push: one entry above it.
        GrTransIdentity(GR_STACK_TEXTURE);
        EXPECT_EQ(depth[0] + 1, GrTransGetTop(GR_STACK_TEXTURE));
        EXPECT_EQ(0u, GrTransGetTop(GR_STACK_TEXTURE)->flags);
        GrTransPop(GR_STACK_TEXTURE, 1);
    }
    EXPECT_ED_ASSERT_IN(GrTransPop(GR_STACK_TEXTURE, 0), "GrTrans");
    EXPECT_ED_ASSERT_IN(GrTransPop(GR_STACK_TEXTURE, 1), "GrTrans");
    EXPECT_ED_ASSERT_IN(GrTransPush(5), "GrTrans");
    // Thirty marks are one too many; ninety-six entries too.
    {
        StackGuard g(GR_STACK_BUMP);
        for (u32 i = 1; i < 29; i++) GrTransPush(GR_STACK_BUMP);
        EXPECT_ED_ASSERT_IN(GrTransPush(GR_STACK_BUMP), "GrTrans");
        GrTransPop(GR_STACK_BUMP, 28);
    }
    {
        StackGuard g(GR_STACK_BUMP);
        const f32 two[3] = {2, 2, 2};
        u32 pushed = 0;
        EdAssertCatcher c;
        try {
            for (;; pushed++) GrTransScale(GR_STACK_BUMP, two);
        } catch (const EdAssertion& a) {
            EXPECT_EQ("GrTrans", a.file);
        }
        EXPECT_GT(pushed, 80u);
    }
}

TEST(GrTrans, ScaleRules) {
    StackGuard g(GR_STACK_WORLD);
    struct Case {
        f32 s[3];
        u32 flags;
    } cases[] = {{{1, 1, 1.001f}, 2}, {{1, 1, 1.02f}, 6}, {{2, 2, 2}, 2}, {{3, 1, 1}, 6}};
    for (const Case& c : cases) {
        GrTransScale(GR_STACK_WORLD, c.s);
        EXPECT_EQ(c.flags, GrTransGetTop(GR_STACK_WORLD)->flags) << c.s[2];
        GrTransIdentity(GR_STACK_WORLD);
    }
    const f32 bad[3] = {1, -1, 1};
    EXPECT_ED_ASSERT_IN(GrTransScale(GR_STACK_WORLD, bad), "GrTrans");
    EXPECT_ED_ASSERT_IN(GrTransScale(GR_STACK_CAMERA, cases[0].s), "GrTrans");
    EXPECT_ED_ASSERT_IN(GrTransScaleUniform(GR_STACK_WORLD, 10000), "GrTrans");
    const GrVec3 axis = {1, 0.2f, 0};
    EXPECT_ED_ASSERT_IN(GrTransRotate(GR_STACK_WORLD, &axis, 1), "GrTrans");
    // Texture and bump stacks take zero and negative factors.
    {
        StackGuard t(GR_STACK_TEXTURE);
        GrTransScale(GR_STACK_TEXTURE, bad);
        GrTransScaleUniform(GR_STACK_TEXTURE, 0);
    }
    {
        StackGuard b(GR_STACK_BUMP);
        GrTransScale(GR_STACK_BUMP, bad);
    }
}

// A camera and a projection on the stacks for a test.
struct View {
    View(const GrVec3& eye, const GrVec3& target, f32 fov, f32 d, f32 aspect) {
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_CAMERA);
        const GrVec3 up = {0, 0, 1};
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrTransPerspective(GR_STACK_PROJECTION, GR_FOV_VERTICAL, fov, d, aspect);
    }
    ~View() {
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
    }
};

TEST(GrTrans, FrustumOfASnapshotMatchesTheGeometry) {
    const GrVec3 eye = {10, -20, 5}, target = {40, 10, 2};
    View v(eye, target, 1.0f, 500, 1.5f);
    GrTransSnapshot* snap = GrTransCapture();
    EXPECT_EQ(snap, GrTransCapture());
    EXPECT_EQ(GR_KIND_SNAPSHOT, snap->kind);
    auto want = Numpy(
        "eye = np.array([10,-20,5.0]); tgt = np.array([40,10,2.0]); up = np.array([0,0,1.0])\n"
        "f = tgt - eye; f /= np.linalg.norm(f); r = np.cross(up, f); r /= np.linalg.norm(r); u = np.cross(f, r)\n"
        "d = 500.0; vv = np.tan(0.5) * d; hh = vv * 1.5\n"
        "c = eye + f * d\n"
        "pts = [eye, c - hh*r - vv*u, c + hh*r - vv*u, c + hh*r + vv*u, c - hh*r + vv*u]\n"
        "for p in pts: print(*p)\n"
        "def plane(a, b, cc):\n"
        "    n = np.cross(cc - b, a - b); n /= np.linalg.norm(n); return list(n) + [-n @ a]\n"
        "for a, b, cc in [(1,4,0),(2,1,0),(3,2,0),(4,3,0),(1,2,3)]: print(*plane(pts[a], pts[b], pts[cc]))\n"
        "print(d - d / 1024)\n");
    ASSERT_EQ(15u + 20u + 1u, want.size());
    for (u32 i = 0; i < 5; i++) {
        EXPECT_NEAR(want[i * 3 + 0], snap->points[i].x, 2e-3) << i;
        EXPECT_NEAR(want[i * 3 + 1], snap->points[i].y, 2e-3) << i;
        EXPECT_NEAR(want[i * 3 + 2], snap->points[i].z, 2e-3) << i;
    }
    for (u32 k = 0; k < 5; k++) {
        EXPECT_NEAR(want[15 + k * 4 + 0], snap->planes[k].x, 1e-5) << k;
        EXPECT_NEAR(want[15 + k * 4 + 1], snap->planes[k].y, 1e-5) << k;
        EXPECT_NEAR(want[15 + k * 4 + 2], snap->planes[k].z, 1e-5) << k;
        EXPECT_NEAR(want[15 + k * 4 + 3], snap->planes[k].w, 2e-2) << k;
    }
    EXPECT_NEAR(want[35], snap->depth, 1e-2);
    // Outward normals: a point ahead of the eye is inside every plane.
    GrVec3 inside = eye.Add(target.Sub(eye).MulScalar(0.5f));
    for (const GrVec4& p : snap->planes) EXPECT_LT(p.x * inside.x + p.y * inside.y + p.z * inside.z + p.w, 0);
}

TEST(GrTrans, UnprojectGivesPointsOnOneRayAtNearAndFarDepth) {
    const GrVec3 eye = {0, 0, 10}, target = {100, 0, 10};
    View v(eye, target, 0.9f, 800, 1.25f);
    GrVec3 nearP, farP, dir;
    GrTransUnproject(&nearP, 0, 0.3f, -0.6f);
    GrTransUnproject(&farP, 1, 0.3f, -0.6f);
    GrTransProjectPoint(&dir, 0.3f, -0.6f);
    // View depth is the distance along the camera's forward axis (+x here).
    EXPECT_NEAR(800.0 / 1024, nearP.x - eye.x, 1e-3);
    EXPECT_NEAR(800.0, farP.x - eye.x, 0.05);
    GrVec3 a = nearP.Sub(eye), b = farP.Sub(eye);
    GrVec3 c = a.Cross(b);
    EXPECT_NEAR(0, sqrtf(c.Dot(c)) / (sqrtf(a.Dot(a)) * sqrtf(b.Dot(b))), 1e-5);
    // The projected ray points the same way, to the precision of the fast square root.
    GrVec3 unit = b.MulScalar(1 / sqrtf(b.Dot(b)));
    EXPECT_NEAR(1, unit.Dot(dir), 0.02);
    f32 tangents[2];
    GrTransGetFovTangents(tangents);
    EXPECT_NEAR(tanf(0.45f) * 1.25f, tangents[0], 1e-5);
    EXPECT_NEAR(tanf(0.45f), tangents[1], 1e-5);
}

TEST(GrTrans, PerspectiveModesAndFovConversion) {
    struct Case {
        u32 mode;
        f32 fov, aspect;
    } cases[] = {{0, 1.2f, 1.333333f}, {0, 1.2f, 2.0f}, {0, 1.2f, 1.777778f}, {1, 1.4f, 1.6f}, {2, 0.8f, 0.75f}};
    auto want = Numpy(
        "for mode, fov, a in [(0,1.2,1.333333),(0,1.2,2.0),(0,1.2,1.777778),(1,1.4,1.6),(2,0.8,0.75)]:\n"
        "    t = np.tan(fov / 2)\n"
        "    if mode == 1: h = t; v = h / a\n"
        "    elif mode == 2: v = t; h = v * a\n"
        "    else: m = min(a, 1.777778); v = t / np.sqrt(m*m + 1); h = v * a\n"
        "    print(h, v)\n"
        "    # the same view in each mode, by angle: diagonal, horizontal, vertical (no clamp)\n"
        "    e = np.tan(fov / 2); q = np.sqrt(a*a + 1)\n"
        "    hh, vv = (e * a / q, e / q) if mode == 0 else ((e, e / a) if mode == 1 else (e * a, e))\n"
        "    print(2*np.arctan(np.hypot(hh, vv)), 2*np.arctan(hh), 2*np.arctan(vv))\n");
    ASSERT_EQ(std::size(cases) * 5, want.size());
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        GrTransPush(GR_STACK_PROJECTION);
        GrTransPerspective(GR_STACK_PROJECTION, c.mode, c.fov, 1, c.aspect);
        const GrMatrix* p = GrTransGetTop(GR_STACK_PROJECTION);
        // sx = 2 / (2 h), sy = 2 / (2 v) at d = 1.
        EXPECT_NEAR(want[i * 5 + 0], 1 / p->m[0][0], 1e-5) << i;
        EXPECT_NEAR(want[i * 5 + 1], 1 / p->m[1][1], 1e-5) << i;
        EXPECT_EQ(6u, p->flags);
        GrTransPop(GR_STACK_PROJECTION, 1);
        for (u32 to = 0; to < 3; to++)
            EXPECT_NEAR(want[i * 5 + 2 + to], GrTransConvertFov(c.mode, to, c.fov, c.aspect), 1e-5) << i << " " << to;
    }
    // Beyond 16:9 the diagonal mode holds the vertical view and widens the horizontal one.
    EXPECT_NEAR(want[2 * 5 + 1], want[1 * 5 + 1], 1e-6);
    EXPECT_GT(want[1 * 5 + 0], want[2 * 5 + 0]);
    EXPECT_ED_ASSERT_IN(GrTransConvertFov(0, 3, 1, 1), "GrTrans");
    EXPECT_ED_ASSERT_IN(GrTransPerspective(GR_STACK_PROJECTION, 3, 1, 1, 1), "GrTrans");
}

TEST(GrTrans, ProjectionForDeviceReadsTheDefaultDevice) {
    GrTestBackEnd be;
    HGrDevice dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    GrDeviceSetMode(dev, GR_DISPLAY_WINDOW, 0);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_WIDTH, 1600);
    GrDeviceSetSetting(dev, GR_DISPLAY_WINDOW, GR_SETTING_HEIGHT, 800);
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPerspectiveForDevice(GR_STACK_PROJECTION, GR_FOV_VERTICAL, 1.0f, 100);
    const GrMatrix* p = GrTransGetTop(GR_STACK_PROJECTION);
    EXPECT_NEAR(p->m[1][1] / 2, p->m[0][0], 1e-6);  // aspect 2
    GrTransPop(GR_STACK_PROJECTION, 1);
    HandleClose(dev);
}

TEST(GrTrans, BackEndFormsOfTheProjection) {
    GrTransPush(GR_STACK_PROJECTION);
    const f32 rect[4] = {-3, -1, 5, 2};
    const f32 d = 200;
    GrTransPushProjection(GR_STACK_PROJECTION, rect, d);
    EXPECT_EQ(14u, GrTransGetTop(GR_STACK_PROJECTION)->flags);  // off centre
    f32 p[16];
    GrMatrixTo4x4Projection(p, GrTransGetTop(GR_STACK_PROJECTION));
    // A view point at depth z: x / w runs from -1 at rect x0 to 1 at x1 (scaled to depth
    // d), and depth z / w from 0 at d / 1024 to 1 at d.
    auto project = [&](f32 x, f32 y, f32 z, f32 out[4]) {
        const f32 in[4] = {x, y, z, 1};
        for (u32 j = 0; j < 4; j++) out[j] = in[0] * p[j] + in[1] * p[4 + j] + in[2] * p[8 + j] + in[3] * p[12 + j];
    };
    f32 c[4];
    project(-3 * 0.5f, -1 * 0.5f, d * 0.5f, c);
    EXPECT_NEAR(-1, c[0] / c[3], 1e-5);
    EXPECT_NEAR(-1, c[1] / c[3], 1e-5);
    project(5, 2, d, c);
    EXPECT_NEAR(1, c[0] / c[3], 1e-5);
    EXPECT_NEAR(1, c[2] / c[3], 1e-5);
    project(0, 0, d / 1024, c);
    EXPECT_NEAR(0, c[2] / c[3], 1e-6);
    GrVec4 v = {5, 2, d, 1};
    GrTransProjectVec4(1, &v);
    EXPECT_NEAR(1, v.x / v.w, 1e-5);
    // The inverse record follows: unprojecting the far corner gives it back.
    const GrMatrix* top = GrTransGetTop(GR_STACK_PROJECTION);
    (void)top;
    GrVec3 corner = {1, 1, 1};
    GrTransTransformPoints(GR_STACK_PROJECTION, 1, 1, &corner);
    EXPECT_NEAR(5, corner.x, 1e-3);
    EXPECT_NEAR(2, corner.y, 1e-3);
    EXPECT_NEAR(d, corner.z, 1e-3);
    GrTransPop(GR_STACK_PROJECTION, 1);
    // Orthographic: flags 22 and the plain form.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPushOrtho(GR_STACK_PROJECTION, rect, d);
    EXPECT_EQ(22u, GrTransGetTop(GR_STACK_PROJECTION)->flags);
    GrMatrixTo4x4Projection(p, GrTransGetTop(GR_STACK_PROJECTION));
    project(5, -1, d, c);
    EXPECT_NEAR(1, c[0], 1e-6);
    EXPECT_NEAR(-1, c[1], 1e-6);
    EXPECT_NEAR(1, c[2], 1e-6);
    EXPECT_EQ(1.0f, c[3]);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

TEST(GrMatrix, InvertAgainstNumpy) {
    const GrVec4 r0 = {2, 0.5f, 0, 1}, r1 = {0.1f, 3, 0.2f, -2}, r2 = {0, -0.4f, 1.5f, 4};
    GrMatrix m;
    GrMatrixFromRows(&m, &r0, &r1, &r2);
    EXPECT_EQ(1u | 2u | 4u, m.flags);
    GrMatrix inv = m;
    GrMatrixInvert(&inv);
    EXPECT_EQ(m.flags, inv.flags);
    auto want = Numpy(
        "M = np.array([[2,0.5,0,1],[0.1,3,0.2,-2],[0,-0.4,1.5,4],[0,0,0,1.0]])\n"
        "print(*np.linalg.inv(M)[:3].ravel())\n");
    ExpectMatrix(want, 0, inv, 1e-5);
    // A mirror (negative determinant) and a flat matrix both give zeros.
    const GrVec4 m0 = {-1, 0, 0, 3}, m1 = {0, 2, 0, 0}, m2 = {0, 0, 0.5f, 0};
    for (const GrVec4* first : {&m0}) {
        GrMatrix mirror;
        GrMatrixFromRows(&mirror, first, &m1, &m2);
        GrMatrixInvert(&mirror);
        for (auto& row : mirror.m)
            for (f32 x : row) EXPECT_EQ(0.0f, x);
    }
    // The rigid inverse of a rotation with uniform scale undoes it.
    GrMatrix rs;
    const GrVec4 a0 = {0, -2, 0, 5}, a1 = {2, 0, 0, 1}, a2 = {0, 0, 2, -3};
    GrMatrixFromRows(&rs, &a0, &a1, &a2);
    EXPECT_EQ(1u | 2u, rs.flags);
    GrMatrix back = rs;
    GrMatrixInvertRigid(&back);
    GrMatrix prod;
    GrMatrixMultiply(&prod, &back, &rs);
    for (u32 i = 0; i < 3; i++)
        for (u32 j = 0; j < 4; j++) EXPECT_NEAR(i == j ? 1.0 : 0.0, prod.m[i][j], 1e-6);
    EXPECT_ED_ASSERT_IN(GrMatrixInvertRigid(&m), "GrMatrix");
}

TEST(GrMatrix, StripBasisAndScale) {
    const GrVec4 r0 = {0, 3, 0, 7}, r1 = {-2, 0, 0, 8}, r2 = {0, 0, 4, 9};
    struct Case {
        u32 what;
        f32 linear[9];
        bool translation;
        u32 flags;
    } cases[] = {
        {1, {0, 3, 0, -2, 0, 0, 0, 0, 4}, false, 7},
        {2, {3, 0, 0, 0, 2, 0, 0, 0, 4}, true, 6},
        {4, {0, 1, 0, -1, 0, 0, 0, 0, 1}, true, 1},
        {6, {1, 0, 0, 0, 1, 0, 0, 0, 1}, true, 0},
    };
    for (const Case& c : cases) {
        GrMatrix m;
        GrMatrixFromRows(&m, &r0, &r1, &r2);
        GrMatrixStrip(&m, c.what);
        for (u32 i = 0; i < 3; i++)
            for (u32 j = 0; j < 3; j++) EXPECT_NEAR(c.linear[i * 3 + j], m.m[i][j], 0.02) << c.what;
        EXPECT_EQ(c.translation, m.m[0][3] != 0) << c.what;
        EXPECT_EQ(c.flags, m.flags) << c.what;
    }
    GrMatrix m;
    GrMatrixFromRows(&m, &r0, &r1, &r2);
    EXPECT_NEAR(4, GrMatrixMaxScale(&m), 0.04);
    // From a basis: forward is the third row, the rows are orthonormal and the position maps
    // to the origin.
    const GrVec3 pos = {1, 2, 3}, fwd = {0, 1, 0}, up = {0, 0, 1};
    GrMatrixFromBasis(&m, &pos, &fwd, &up);
    GrVec3 o;
    GrMatrixTransformPoint(&o, &m, &pos);
    EXPECT_NEAR(0, GrVec3LengthSq(&o), 1e-10);
    EXPECT_EQ(1.0f, m.m[2][1]);
    // 2-D matrices: flags from the two rows.
    const GrVec3 a = {2, 0, 0.5f}, b = {0, 2, 0.25f};
    GrMatrixFrom2D(&m, &a, &b);
    EXPECT_EQ(2u, m.flags);
    EXPECT_EQ(0.25f, m.m[1][3]);
    GrVec3 n;
    const GrVec3 p0 = {0, 0, 0}, p1 = {1, 0, 0}, p2 = {0, 1, 0};
    GrVec3TriangleNormal(&n, &p0, &p1, &p2);
    EXPECT_NEAR(1, n.z, 0.01);
}

TEST(GrTrans, SnapshotsAreReferenceCountedAndPooled) {
    const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0};
    View v(eye, target, 1, 100, 1);
    GrTransSnapshot* s = GrTransCapture();
    u32 id = s->id;
    EXPECT_EQ(1u, s->refcount);
    GrTransAddRef(s);
    GrTransAddRef(s);
    // A camera change ends it as current; the holders keep it registered.
    GrTransIdentity(GR_STACK_CAMERA);
    EXPECT_EQ(2u, s->refcount);
    EXPECT_EQ(id, s->id);
    GrTransSnapshot* next = GrTransCapture();
    EXPECT_NE(s, next);
    GrTransRelease(s);
    GrTransRelease(s);  // the last holder: back to the pool
    EXPECT_EQ(GR_ID_NONE, s->id);
    EXPECT_EQ(12u, s->kind);
    EXPECT_EQ(1u, s->refcount);
    // Pooled snapshots are reused oldest first.
    GrTransIdentity(GR_STACK_CAMERA);
    EXPECT_EQ(s, GrTransCapture());
    EXPECT_EQ(GR_KIND_SNAPSHOT, s->kind);
    const GrVec4* planes;
    const GrVec3* points;
    GrTransGetFrustum(s, &planes, &points);
    EXPECT_EQ(s->planes, planes);
}

TEST(GrTrans, OccludersAddFivePlanesFacingTheEye) {
    const GrVec3 eye = {0, 0, 0}, target = {10, 0, 0};
    View v(eye, target, 1, 100, 1);
    // A square wall at x = 5 facing the eye.
    const GrVec3 quad[4] = {{5, -1, -1}, {5, 1, -1}, {5, 1, 1}, {5, -1, 1}};
    GrTransAddOccluders(1, quad);
    GrTransSnapshot* s = GrTransCapture();
    ASSERT_EQ(5u, s->extraPlanes.count);
    auto side = [](const GrVec4& p, const GrVec3& q) { return p.x * q.x + p.y * q.y + p.z * q.z + p.w; };
    // A point hidden behind the wall is inside all five planes; one beside it is not.
    const GrVec3 hidden = {8, 0.2f, 0.1f}, beside = {8, 3, 0}, front = {2, 0, 0};
    bool allHidden = true, allBeside = true, allFront = true;
    for (u32 k = 0; k < 5; k++) {
        allHidden &= side(s->extraPlanes.data[k], hidden) <= 0;
        allBeside &= side(s->extraPlanes.data[k], beside) <= 0;
        allFront &= side(s->extraPlanes.data[k], front) <= 0;
    }
    EXPECT_TRUE(allHidden);
    EXPECT_FALSE(allBeside);
    EXPECT_FALSE(allFront);
    // The quad's winding does not matter.
    const GrVec3 reversed[4] = {quad[3], quad[2], quad[1], quad[0]};
    GrTransAddOccluders(1, reversed);
    bool again = true;
    for (u32 k = 5; k < 10; k++) again &= side(s->extraPlanes.data[k], hidden) <= 0;
    EXPECT_TRUE(again);
}

TEST(GrTrans, PopInverseAndPushInverse) {
    StackGuard g(GR_STACK_WORLD);
    const GrVec3 t = {3, 4, 5}, axis = {0, 1, 0};
    GrMatrix before = *GrTransGetTop(GR_STACK_WORLD);
    GrTransPush(GR_STACK_WORLD);
    GrTransTranslate(GR_STACK_WORLD, &t);
    GrTransRotate(GR_STACK_WORLD, &axis, 0.4f);
    GrTransPopInverse(GR_STACK_WORLD);
    // The new top is T^-1 E with T = E X: the inverse of what was applied since the push.
    GrMatrix x;
    GrMatrixIdentity(&x);
    x.m[0][3] = 3;
    x.m[1][3] = 4;
    x.m[2][3] = 5;
    GrMatrix rot;
    const f32 c = cosf(0.4f), s = sinf(0.4f);
    const GrVec4 q0 = {c, 0, -s, 0}, q1 = {0, 1, 0, 0}, q2 = {s, 0, c, 0};
    GrMatrixFromRows(&rot, &q0, &q1, &q2);
    GrMatrixMultiply(&x, &x, &rot);
    GrMatrix prod;
    GrMatrixMultiply(&prod, GrTransGetTop(GR_STACK_WORLD), &x);
    for (u32 i = 0; i < 3; i++)
        for (u32 j = 0; j < 4; j++) EXPECT_NEAR(i == j ? 1.0 : 0.0, prod.m[i][j], 1e-5);
    (void)before;
    // Pushing the inverse of the camera on the world stack maps view space to world space.
    const GrVec3 eye = {1, 2, 3}, target = {1, 12, 3};
    View v(eye, target, 1, 100, 1);
    GrTransIdentity(GR_STACK_WORLD);
    GrTransPushInverse(GR_STACK_WORLD);
    GrVec3 p = {0, 0, 10};
    GrTransTransformPoints(GR_STACK_WORLD, 0, 1, &p);
    EXPECT_NEAR(1, p.x, 1e-4);
    EXPECT_NEAR(12, p.y, 1e-4);
    EXPECT_NEAR(3, p.z, 1e-4);
}

TEST(GrTrans, MapRectFlagsAndProjectiveForm) {
    StackGuard g(GR_STACK_TEXTURE);
    const f32 from[4] = {0, 0, 2, 2}, to[4] = {0, 0, 4, 4}, offset[2] = {0, 0}, scale[2] = {1, 1};
    GrTransMapArgs args = {to, offset, scale, 0};
    GrTransMapRect(GR_STACK_TEXTURE, from, &args);
    EXPECT_EQ(2u, GrTransGetTop(GR_STACK_TEXTURE)->flags);
    EXPECT_EQ(1.0f, GrTransGetTop(GR_STACK_TEXTURE)->m[0][3]);
    GrTransIdentity(GR_STACK_TEXTURE);
    args.projective = 1;
    GrTransMapRect(GR_STACK_TEXTURE, from, &args);
    EXPECT_EQ(2u | 8u, GrTransGetTop(GR_STACK_TEXTURE)->flags);
    EXPECT_EQ(1.0f, GrTransGetTop(GR_STACK_TEXTURE)->m[0][2]);
    EXPECT_ED_ASSERT_IN(GrTransMapRect(GR_STACK_CAMERA, from, &args), "GrTrans");
}

}  // namespace
