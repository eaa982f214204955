// The transform stacks, the inverse of the projection stack, and transform snapshots.
#include "Gr/GrTrans.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Gr/GrDev.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"

// Keeps a stack of 3 x 4 matrices per transform kind and, beside the projection stack, a record of
// its inverse, so no general inversion is needed to go back from clip space. Pushing a level only
// sets a mark; later operations multiply onto the top, and a pop returns to the depth at the mark.
// Capturing the camera and projection gives a counted snapshot with frustum planes, which is
// reused until either stack is changed by an operation that ends it. The services at the end read
// snapshots and models by id and put converted matrices in scratch arrays that the next call
// overwrites.
#define GRTRANS "GrTrans"

namespace {

// depth is the index of the top entry, and marks[markCount] is the depth at which the current
// level began. The entry at the mark belongs to the enclosing level and must not be changed, or a
// pop would not restore it.
struct Stack {
    u32 marks[GR_STACK_MARKS];
    u32 markCount;
    GrMatrix entries[GR_STACK_DEPTH];
    u32 depth;
};

// The slot of the projection's inverse record. Operations that change the projection apply the
// inverse change here, so that the two tops stay inverse to each other; GrTransLoadRaw is the
// exception.
enum : u32 { INVERSE = 5 };

// Set up at first use. Only entry 0 needs a matrix, since higher entries are written before depth
// reaches them.
Stack* Stacks() {
    static Stack s_stacks[6];
    static bool s_ready;
    if (!s_ready) {
        for (Stack& s : s_stacks) {
            memset(s.marks, 0, sizeof s.marks);
            s.markCount = 0;
            s.depth = 0;
            GrMatrixIdentity(&s.entries[0]);
        }
        s_ready = true;
    }
    return s_stacks;
}

// Owns one reference to the snapshot of the present camera and projection, or is null when the
// next capture must build one.
GrTransSnapshot* s_current;
// Snapshots waiting for reuse. Each one has no id and keeps a reference count of 1.
Array<GrTransSnapshot*> s_pool;

Stack& Get(u32 stack) {
    if (stack >= GR_STACKS) EdAssertFail("", GRTRANS, __LINE__);
    return Stacks()[stack];
}
Stack& Inverse() { return Stacks()[INVERSE]; }

GrMatrix& Top(Stack& s) { return s.entries[s.depth]; }

// Changes of the camera or the projection end the current snapshot.
void Changed(u32 stack) {
    // Holders that added a reference keep the old snapshot with its old matrices; only the current
    // one is given up, and the next GrTransCapture builds another.
    if (stack <= GR_STACK_CAMERA && s_current) {
        GrTransSnapshot* snap = s_current;
        s_current = nullptr;
        GrTransRelease(snap);
    }
}

// new top = old top x X
void Push(Stack& s, const GrMatrix& x) {
    if (s.depth + 1 >= GR_STACK_DEPTH) EdAssertFail("", GRTRANS, __LINE__);
    GrMatrixMultiply(&s.entries[s.depth + 1], &s.entries[s.depth], &x);
    s.depth++;
}

// new top = X x old top (the inverse record's side of a push)
void PrePush(Stack& s, const GrMatrix& x) {
    // For a top E the inverse of E X is X^-1 E^-1, so the inverse's factor goes in front.
    if (s.depth + 1 >= GR_STACK_DEPTH) EdAssertFail("", GRTRANS, __LINE__);
    GrMatrixMultiply(&s.entries[s.depth + 1], &x, &s.entries[s.depth]);
    s.depth++;
}

// Replaces all that was pushed since the mark. With the mark at 2 and depth 5 the matrix goes to
// entry 3, and entry 2 is left for the pop.
void Load(Stack& s, const GrMatrix& x) {
    u32 depth = s.marks[s.markCount] + 1;
    if (depth >= GR_STACK_DEPTH) EdAssertFail("", GRTRANS, __LINE__);
    s.depth = depth;
    s.entries[depth] = x;
}

// True while the current level has no entry of its own. An edit in place must then push first.
bool AtMark(const Stack& s) { return s.depth == s.marks[s.markCount]; }

// Pushes X on a stack; on stack 0 the inverse record gets X^-1 in front.
void PushPair(u32 stack, const GrMatrix& x, const GrMatrix* inverse) {
    // inverse is read only for the projection stack, so for other stacks callers may pass one they
    // have not filled in.
    Stack& s = Get(stack);
    Push(s, x);
    if (stack == GR_STACK_PROJECTION) PrePush(Inverse(), *inverse);
    Changed(stack);
}

void MarkPush(Stack& s) {
    if (s.markCount + 1 >= GR_STACK_MARKS) EdAssertFail("", GRTRANS, __LINE__);
    s.markCount++;
    s.marks[s.markCount] = s.depth;
}

// With 3 marks and a count of 2, one mark is left and depth returns to marks[2], the depth from
// before the second level began. Matrices above it are simply abandoned.
void MarkPop(Stack& s, u32 count) {
    if (count == 0 || count > s.markCount) EdAssertFail("", GRTRANS, __LINE__);
    s.markCount -= count;
    s.depth = s.marks[s.markCount + 1];
}

// The matrix acts on column vectors: each row holds three linear terms and then its translation.
void FromRows(GrMatrix* m, f32 a0, f32 a1, f32 a2, f32 a3, f32 b0, f32 b1, f32 b2, f32 b3, f32 c0, f32 c1, f32 c2,
              f32 c3, u32 flags) {
    const f32 v[12] = {a0, a1, a2, a3, b0, b1, b2, b3, c0, c1, c2, c3};
    memcpy(m->m, v, sizeof v);
    m->flags = flags;
}

// The rigid inverse without the scale correction: transposed linear part, -R^T t.
void TransposeInverse(GrMatrix* out, const GrMatrix& m, u32 flags) {
    // The linear part is written first because the translation is computed from it. out must not
    // be m, since the transpose would read entries already overwritten. For a pure shift by (1, 2,
    // 3) the result shifts by (-1, -2, -3).
    for (u32 i = 0; i < 3; i++)
        for (u32 j = 0; j < 3; j++) out->m[i][j] = m.m[j][i];
    for (u32 i = 0; i < 3; i++)
        out->m[i][3] = -(out->m[i][0] * m.m[0][3] + out->m[i][1] * m.m[1][3] + out->m[i][2] * m.m[2][3]);
    out->flags = flags;
}

u32 ScaleFlags(f32 s0, f32 s1, f32 s2) {
    // Nearly equal factors count as equal: 1, 1, 1.005 differ by a squared sum of about 0.000025
    // and give 2, while 1, 1, 1.1 give about 0.01 and so 6.
    return (s1 - s2) * (s1 - s2) + (s0 - s1) * (s0 - s1) >= 0.0001f ? 6u : 2u;
}

// The vector must not be zero, as its length is a divisor.
GrVec3 Normalised(const GrVec3& v) {
    f32 l = sqrtf(v.Dot(v));
    return v.MulScalar(1.0f / l);
}

// The plane is n.p + w = 0. The order of the points decides which way n faces, and three points on
// a line give no normal.
void PlaneThrough(GrVec4* out, const GrVec3& a, const GrVec3& b, const GrVec3& c) {
    GrVec3 n = Normalised(c.Sub(b).Cross(a.Sub(b)));
    *out = {n.x, n.y, n.z, -n.Dot(a)};
}

// A point of the unit clip volume to world space through P^-1 and the camera.
GrVec3 ClipToWorld(const GrMatrix& inverseProjection, const GrMatrix& view, GrVec3 p) {
    GrVec3 v;
    GrMatrixTransformPoint(&v, &inverseProjection, &p);
    GrVec3 w;
    GrMatrixInverseTransformPoint(&w, &view, &v);
    return w;
}

// Point 0 is the clip origin and points 1 to 4 are the far corners. Planes 0 to 3 are the left,
// bottom, right and top sides, and plane 4 is the far one. Normals face outwards: with both
// matrices identity, the left perspective plane has the raw normal (-2, 0, -2), and the inner
// point (0, 0, 1) gives -2.
void BuildFrustum(GrTransSnapshot* snap) {
    const GrMatrix& pinv = Top(Inverse());
    const GrMatrix& v = snap->view;
    static const GrVec3 kUnit[5] = {{0, 0, 0}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    for (u32 i = 0; i < 5; i++) snap->points[i] = ClipToWorld(pinv, v, kUnit[i]);
    GrVec3* p = snap->points;
    // In a perspective the four side planes meet in point 0. Orthographic sides are parallel and
    // have no such point, so each takes its third point from the near corners.
    if (snap->projection.flags & GR_MATRIX_ORTHO) {
        static const GrVec3 kNear[4] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}};
        GrVec3 n[4];
        for (u32 i = 0; i < 4; i++) n[i] = ClipToWorld(pinv, v, kNear[i]);
        static const u32 kPlanes[4][3] = {{1, 4, 3}, {2, 1, 0}, {3, 2, 1}, {4, 3, 2}};
        // The third index selects from n here, not from p as in the perspective case.
        for (u32 k = 0; k < 4; k++) PlaneThrough(&snap->planes[k], p[kPlanes[k][0]], p[kPlanes[k][1]], n[kPlanes[k][2]]);
        PlaneThrough(&snap->planes[4], p[3], p[4], p[1]);
    } else {
        static const u32 kPlanes[5][3] = {{1, 4, 0}, {2, 1, 0}, {3, 2, 0}, {4, 3, 0}, {1, 2, 3}};
        for (u32 k = 0; k < 5; k++) PlaneThrough(&snap->planes[k], p[kPlanes[k][0]], p[kPlanes[k][1]], p[kPlanes[k][2]]);
    }
    GrVec3 nearCentre = ClipToWorld(pinv, v, GrVec3{0, 0, 1.0f / 1024});
    GrVec3 mean = p[1].Add(p[2]).Add(p[3]).Add(p[4]).MulScalar(0.25f);
    GrVec3 d = mean.Sub(nearCentre);
    // depth is the distance from the centre of the near plane, at 1/1024 of the clip depth, to the
    // middle of the far corners.
    snap->depth = sqrtf(d.Dot(d));
}

void DestroySnapshot(GrTransSnapshot* snap) {
    snap->refcount = 0;
    snap->extraPlanes.FreeStorage();
    snap->~GrTransSnapshot();
    MemFree(snap);
}

// The eye of a view matrix: -R^T t, divided by s^2 with scale.
GrVec3 Eye(const GrMatrix& view) {
    GrVec3 origin = {0, 0, 0};
    GrVec3 e;
    GrMatrixInverseTransformPoint(&e, &view, &origin);
    return e;
}

}  // namespace

// ---- stacks ----

void GrTransPush(u32 stack) {
    // Only the depth is recorded and no matrix is copied. The inverse record gets a mark as well,
    // so one pop count fits both stacks.
    MarkPush(Get(stack));
    if (stack == GR_STACK_PROJECTION) MarkPush(Inverse());
    Changed(stack);
}

void GrTransPop(u32 stack, u32 count) {
    MarkPop(Get(stack), count);
    if (stack == GR_STACK_PROJECTION) MarkPop(Inverse(), count);
    Changed(stack);
}

void GrTransIdentity(u32 stack) {
    GrMatrix id;
    GrMatrixIdentity(&id);
    Load(Get(stack), id);
    if (stack == GR_STACK_PROJECTION) Load(Inverse(), id);
    Changed(stack);
}

// Loads the matrix as given. Unlike GrTransIdentity it leaves the inverse record and the current
// snapshot as they are.
void GrTransLoadRaw(u32 stack, const GrMatrix* m) { Load(Get(stack), *m); }

// Points into the stack itself: after a push or pop the same pointer may no longer be the top.
GrMatrix* GrTransGetTop(u32 stack) { return &Top(Get(stack)); }

void GrTransMultiply(u32 stack, const GrVec4* row0, const GrVec4* row1, const GrVec4* row2) {
    GrMatrix x, inv;
    FromRows(&x, row0->x, row0->y, row0->z, row0->w, row1->x, row1->y, row1->z, row1->w, row2->x, row2->y, row2->z,
             row2->w, GR_MATRIX_ROTATION);
    // Inverted by transposing, so the linear parts of the three rows must form a rotation; a
    // scaled matrix would get a wrong inverse record.
    TransposeInverse(&inv, x, GR_MATRIX_ROTATION);
    PushPair(stack, x, &inv);
}

void GrTransTranslate(u32 stack, const GrVec3* offset) {
    Stack& s = Get(stack);
    // When the level already has an entry of its own the shift is folded into it, which saves
    // stack depth. At the mark a new entry is pushed, because the top belongs to the enclosing
    // level.
    if (AtMark(s)) {
        GrMatrix t;
        GrMatrixIdentity(&t);
        t.m[0][3] = offset->x;
        t.m[1][3] = offset->y;
        t.m[2][3] = offset->z;
        Push(s, t);
    } else {
        GrMatrixTranslate(&Top(s), &Top(s), offset);
    }
    if (stack == GR_STACK_PROJECTION) {
        Stack& r = Inverse();
        // The inverse of a shift is the opposite shift, applied in front of the recorded inverse.
        // That record tests its own mark, as its depth is kept separately.
        GrVec3 neg = {-offset->x, -offset->y, -offset->z};
        if (AtMark(r)) {
            GrMatrix t;
            GrMatrixIdentity(&t);
            t.m[0][3] = neg.x;
            t.m[1][3] = neg.y;
            t.m[2][3] = neg.z;
            PrePush(r, t);
        } else {
            GrMatrixPreTranslate(&Top(r), &neg, &Top(r));
        }
    }
    Changed(stack);
}

void GrTransRotate(u32 stack, const GrVec3* axis, f32 angle) {
    f32 x = axis->x, y = axis->y, z = axis->z;
    // The axis must be of unit length, with its squared length within 0.02 of 1; the formula below
    // is a pure rotation only then.
    if (!(fabsf(x * x + y * y + z * z - 1) < 0.02f)) EdAssertFail("", GRTRANS, __LINE__);
    f32 c = cosf(angle), s = sinf(angle), u = 1 - c;
    GrMatrix r, inv;
    // angle is in radians. A quarter turn about z gives the rows (0, 1, 0), (-1, 0, 0), (0, 0, 1),
    // which takes (1, 0, 0) to (0, -1, 0).
    FromRows(&r, c + u * x * x, u * x * y + s * z, u * x * z - s * y, 0,  //
             u * x * y - s * z, c + u * y * y, u * y * z + s * x, 0,      //
             u * x * z + s * y, u * y * z - s * x, c + u * z * z, 0, GR_MATRIX_ROTATION);
    TransposeInverse(&inv, r, GR_MATRIX_ROTATION);
    PushPair(stack, r, &inv);
}

void GrTransScaleUniform(u32 stack, f32 s) {
    if (stack == GR_STACK_CAMERA) EdAssertFail("", GRTRANS, __LINE__);
    // Texture transforms may be scaled by zero or mirrored. The other stacks allowed here need a
    // positive factor below 10000.
    if (stack != GR_STACK_TEXTURE && !(s > 0 && s < 10000)) EdAssertFail("", GRTRANS, __LINE__);
    GrMatrix x, inv;
    FromRows(&x, s, 0, 0, 0, 0, s, 0, 0, 0, 0, s, 0, GR_MATRIX_SCALE);
    if (stack == GR_STACK_PROJECTION) {
        if (s == 0) EdAssertFail("", GRTRANS, __LINE__);
        FromRows(&inv, 1 / s, 0, 0, 0, 0, 1 / s, 0, 0, 0, 0, 1 / s, 0, GR_MATRIX_SCALE);
    }
    PushPair(stack, x, &inv);
}

void GrTransScale(u32 stack, const f32 s[3]) {
    if (stack == GR_STACK_CAMERA) EdAssertFail("", GRTRANS, __LINE__);
    // The texture and bump stacks accept zero and negative factors; the others must stay positive.
    if (stack != GR_STACK_TEXTURE && stack != GR_STACK_BUMP && !(s[0] > 0 && s[1] > 0 && s[2] > 0))
        EdAssertFail("", GRTRANS, __LINE__);
    u32 flags = ScaleFlags(s[0], s[1], s[2]);
    GrMatrix x, inv;
    FromRows(&x, s[0], 0, 0, 0, 0, s[1], 0, 0, 0, 0, s[2], 0, flags);
    if (stack == GR_STACK_PROJECTION) {
        if (s[0] == 0 || s[1] == 0 || s[2] == 0) EdAssertFail("", GRTRANS, __LINE__);
        FromRows(&inv, 1 / s[0], 0, 0, 0, 0, 1 / s[1], 0, 0, 0, 0, 1 / s[2], 0, flags);
    }
    PushPair(stack, x, &inv);
}

void GrTransScaleTranslate(u32 stack, const GrVec3* scale, const GrVec3* offset) {
    if (stack == GR_STACK_CAMERA) EdAssertFail("", GRTRANS, __LINE__);
    f32 sx = scale->x, sy = scale->y, sz = scale->z;
    if (stack != GR_STACK_TEXTURE && !(sx > 0 && sy > 0 && sz > 0)) EdAssertFail("", GRTRANS, __LINE__);
    u32 flags = ScaleFlags(sx, sy, sz);
    GrMatrix x, inv;
    // Scales first and then shifts: with scale 2 and offset 6, 4 becomes 14. The inverse record
    // divides both terms, so 14 / 2 - 6 / 2 gives 4 again.
    FromRows(&x, sx, 0, 0, offset->x, 0, sy, 0, offset->y, 0, 0, sz, offset->z, flags);
    if (stack == GR_STACK_PROJECTION)
        FromRows(&inv, 1 / sx, 0, 0, -offset->x / sx, 0, 1 / sy, 0, -offset->y / sy, 0, 0, 1 / sz, -offset->z / sz,
                 flags);
    PushPair(stack, x, &inv);
}

// Builds a view matrix whose rows are the right, up and forward axes, so depth grows along the
// line of sight. eye and target must differ, or the forward axis has no length.
void GrTransLookAt(u32 stack, const GrVec3* eye, const GrVec3* target, const GrVec3* up) {
    if (!(fabsf(sqrtf(up->Dot(*up)) - 1) < 0.01f)) EdAssertFail("", GRTRANS, __LINE__);
    GrVec3 f = Normalised(target->Sub(*eye));
    // Looking along the up vector (a camera straight above its target with the world's up)
    // leaves no sideways axis: any axis across the view serves, rather than a view of NaNs.
    GrVec3 side = up->Cross(f);
    // The world axis is chosen by f.x so that it is not parallel to f. For f = up = (0, 0, 1) the
    // x axis is taken and side becomes (0, -1, 0).
    if (!(side.Dot(side) > 1e-12f)) side = (fabsf(f.x) < 0.9f ? GrVec3{1, 0, 0} : GrVec3{0, 1, 0}).Cross(f);
    GrVec3 r = Normalised(side);
    GrVec3 u = Normalised(f.Cross(r));
    GrMatrix x, inv;
    // Each translation is minus the axis dotted with the eye, which puts the eye at the view's
    // origin. The inverse has the axes as columns and the eye itself as translation.
    FromRows(&x, r.x, r.y, r.z, -r.Dot(*eye), u.x, u.y, u.z, -u.Dot(*eye), f.x, f.y, f.z, -f.Dot(*eye),
             GR_MATRIX_ROTATION);
    FromRows(&inv, r.x, u.x, f.x, eye->x, r.y, u.y, f.y, eye->y, r.z, u.z, f.z, eye->z, GR_MATRIX_ROTATION);
    PushPair(stack, x, &inv);
}

// rect is the visible window at distance d, which maps to -1..1 with clip depth 1. For x from -1
// to 3 and d = 10, sx is 0.5 and ox is -0.05, so the edge x = 3 at z = 10 gives 1.5 - 0.5 = 1.
// rect must have width and height, and d must not be zero.
void GrTransPushProjection(u32 stack, const f32 rect[4], f32 d) {
    if (stack == GR_STACK_CAMERA) EdAssertFail("", GRTRANS, __LINE__);
    f32 x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    f32 sx = 2 / (x1 - x0), sy = 2 / (y1 - y0);
    f32 ox = -(x1 + x0) / (d * (x1 - x0)), oy = -(y1 + y0) / (d * (y1 - y0));
    // A window that is not centred on the view axis has terms in the depth column and is flagged
    // for it, which sends GrTransPopInverse to the general inversion.
    u32 flags = ox != 0 || oy != 0 ? 14u : 6u;
    GrMatrix x, inv;
    FromRows(&x, sx, 0, ox, 0, 0, sy, oy, 0, 0, 0, 1 / d, 0, flags);
    FromRows(&inv, 1 / sx, 0, -d * ox / sx, 0, 0, 1 / sy, -d * oy / sy, 0, 0, 0, d, 0, flags);
    PushPair(stack, x, &inv);
}

void GrTransPerspective(u32 stack, u32 fovMode, f32 fov, f32 d, f32 aspect) {
    // t is half the window's extent at distance d, measured along the direction that fovMode
    // names.
    f32 t = tanf(fov / 2) * d;
    f32 h, v;
    switch (fovMode) {
    case GR_FOV_HORIZONTAL:
        h = t;
        v = h / aspect;
        break;
    case GR_FOV_VERTICAL:
        v = t;
        h = v * aspect;
        break;
    case GR_FOV_DIAGONAL: {
        // The angle spans the diagonal of a window no wider than 1.777778 to 1. With aspect 4/3
        // and t = 5 the half sides are 3 and 4. On wider windows the height stops shrinking and
        // only the width grows.
        f32 m = aspect < 1.777778f ? aspect : 1.777778f;
        v = t / sqrtf(m * m + 1);
        h = v * aspect;
        break;
    }
    default:
        EdAssertFail("", GRTRANS, __LINE__);
    }
    const f32 rect[4] = {-h, -v, h, v};
    GrTransPushProjection(stack, rect, d);
}

void GrTransPerspectiveForDevice(u32 stack, u32 fovMode, f32 fov, f32 d) {
    u32 w = GrDeviceGetSetting(nullptr, GR_SETTING_WIDTH);
    u32 h = GrDeviceGetSetting(nullptr, GR_SETTING_HEIGHT);
    // A side of zero gives a square aspect instead of a division by zero.
    f32 aspect = w && h ? (f32)w / (f32)h : 1.0f;
    GrTransPerspective(stack, fovMode, fov, d, aspect);
}

f32 GrTransConvertFov(u32 fromMode, u32 toMode, f32 fov, f32 aspect) {
    if (fromMode > 2 || toMode > 2) EdAssertFail("", GRTRANS, __LINE__);
    // Equal modes leave here, so the switch sees only the six mixed pairs, each packed as from * 3
    // + to.
    if (fromMode == toMode) return fov;
    // The half angle's tangent is rescaled by the ratio of the window's half sides: the height
    // counts as 1, the width as y and the diagonal as q. With aspect 4/3, 90 degrees in mode 0
    // becomes 2 * atan(3/5), about 62 degrees, in mode 2.
    f32 e = tanf(fov / 2), y = aspect, q = sqrtf(y * y + 1);
    switch (fromMode * 3 + toMode) {
    case 0 * 3 + 1:
        return 2 * atan2f(y, q / e);
    case 0 * 3 + 2:
        return 2 * atan2f(1, q / e);
    case 1 * 3 + 0:
        return 2 * atan2f(q, y / e);
    case 1 * 3 + 2:
        return 2 * atan2f(1, y / e);
    case 2 * 3 + 0:
        return 2 * atan2f(q, 1 / e);
    default:  // 2 to 1
        return 2 * atan2f(y, 1 / e);
    }
}

// The offsets stand in the translation column, so position does not depend on depth. For x from 0
// to 640 the factor is 2/640 and the offset -1, which takes 0 to -1 and 640 to 1. Depth is only
// divided by d.
void GrTransPushOrtho(u32 stack, const f32 rect[4], f32 d) {
    f32 x0 = rect[0], y0 = rect[1], x1 = rect[2], y1 = rect[3];
    GrMatrix x, inv;
    FromRows(&x, 2 / (x1 - x0), 0, 0, -(x0 + x1) / (x1 - x0), 0, 2 / (y1 - y0), 0, -(y0 + y1) / (y1 - y0), 0, 0,
             1 / d, 0, 22);
    FromRows(&inv, (x1 - x0) / 2, 0, 0, (x0 + x1) / 2, 0, (y1 - y0) / 2, 0, (y0 + y1) / 2, 0, 0, d, 0, 22);
    PushPair(stack, x, &inv);
}

void GrTransMapRect(u32 stack, const f32 from[4], const GrTransMapArgs* a) {
    if (stack == GR_STACK_CAMERA) EdAssertFail("", GRTRANS, __LINE__);
    const f32* to = a->to;
    // Scale is the ratio of the sizes and the shift is the distance between the centres. From
    // -1..1 to 0..1 that is 0.5 and 0.5, so -1 goes to 0 and 1 stays 1.
    f32 bx = (to[2] - to[0]) / (from[2] - from[0]) * a->scale[0];
    f32 by = (to[3] - to[1]) / (from[3] - from[1]) * a->scale[1];
    f32 fx = ((to[0] + to[2]) - (from[0] + from[2])) * 0.5f + a->offset[0];
    f32 fy = ((to[1] + to[3]) - (from[1] + from[3])) * 0.5f + a->offset[1];
    u32 flags = bx == 1 && by == 1 ? 0u : bx == by ? 2u : 6u;
    GrMatrix x, inv;
    // A projective map puts the shift in the depth column, where it is multiplied by z and
    // survives the later division by depth. Otherwise it is a plain translation.
    if (a->projective) {
        if (fx != 0 || fy != 0) flags |= GR_MATRIX_OFFCENTRE;
        FromRows(&x, bx, 0, fx, 0, 0, by, fy, 0, 0, 0, 1, 0, flags);
        FromRows(&inv, 1 / bx, 0, -fx / bx, 0, 0, 1 / by, -fy / by, 0, 0, 0, 1, 0, flags);
    } else {
        FromRows(&x, bx, 0, 0, fx, 0, by, 0, fy, 0, 0, 1, 0, flags);
        FromRows(&inv, 1 / bx, 0, 0, -fx / bx, 0, 1 / by, 0, -fy / by, 0, 0, 1, 0, flags);
    }
    PushPair(stack, x, &inv);
}

void GrTransPushInverse(u32 stack) {
    // Copied before the push, so the camera stack itself can be the target. For the projection the
    // inverse record simply gets the camera matrix.
    GrMatrix camera = Top(Get(GR_STACK_CAMERA));
    GrMatrix inv = camera;
    GrMatrixInvertRigid(&inv);
    PushPair(stack, inv, &camera);
}

// Ends a level and leaves T^-1 E on top, where T is the level's last matrix and E the top of the
// enclosing level.
void GrTransPopInverse(u32 stack) {
    Stack& s = Get(stack);
    // T has to be copied, as the product below may be written over its entry.
    GrMatrix t = Top(s);
    GrMatrix tinv;
    if (stack == GR_STACK_PROJECTION) {
        tinv = Top(Inverse());
    } else {
        tinv = t;
        // The rigid inverse cannot undo unequal scales or terms in the depth column; those need
        // the general one.
        if (t.flags & (GR_MATRIX_NONUNIFORM | GR_MATRIX_OFFCENTRE)) GrMatrixInvert(&tinv);
        else GrMatrixInvertRigid(&tinv);
    }
    MarkPop(s, 1);
    if (s.depth + 1 >= GR_STACK_DEPTH) EdAssertFail("", GRTRANS, __LINE__);
    GrMatrixMultiply(&s.entries[s.depth + 1], &tinv, &s.entries[s.depth]);
    s.depth++;
    if (stack == GR_STACK_PROJECTION) {
        // The inverse of the new top (T^-1 E) is E^-1 T, and E^-1 is the record's own top.
        Stack& r = Inverse();
        MarkPop(r, 1);
        if (r.depth + 1 >= GR_STACK_DEPTH) EdAssertFail("", GRTRANS, __LINE__);
        GrMatrixMultiply(&r.entries[r.depth + 1], &r.entries[r.depth], &t);
        r.depth++;
    }
    Changed(stack);
}

void GrTransStrip(u32 stack, u32 what) {
    Stack& s = Get(stack);
    // The strip edits the top in place, so a level without an entry of its own first gets a copy
    // of the enclosing one.
    if (AtMark(s)) {
        GrMatrix copy = Top(s);
        if (s.depth + 1 >= GR_STACK_DEPTH) EdAssertFail("", GRTRANS, __LINE__);
        s.entries[++s.depth] = copy;
    }
    GrMatrixStrip(&Top(s), what);
    if (stack == GR_STACK_PROJECTION) {
        Stack& r = Inverse();
        if (AtMark(r)) {
            GrMatrix copy = Top(r);
            if (r.depth + 1 >= GR_STACK_DEPTH) EdAssertFail("", GRTRANS, __LINE__);
            r.entries[++r.depth] = copy;
        }
        GrMatrixStrip(&Top(r), what);
    }
    Changed(stack);
}

void GrTransTransformPoints(u32 stack, u32 inverse, u32 count, GrVec3* points) {
    const GrMatrix& m = Top(Get(stack));
    // The projection is undone with its recorded inverse. Other stacks are inverted on the fly,
    // which works only for uniform scale, hence the assert. The points are replaced in place.
    if (inverse && stack == GR_STACK_PROJECTION) {
        const GrMatrix& r = Top(Inverse());
        for (u32 i = 0; i < count; i++) GrMatrixTransformPoint(&points[i], &r, &points[i]);
    } else if (inverse) {
        if (m.flags & GR_MATRIX_NONUNIFORM) EdAssertFail("", GRTRANS, __LINE__);
        for (u32 i = 0; i < count; i++) GrMatrixInverseTransformPoint(&points[i], &m, &points[i]);
    } else {
        for (u32 i = 0; i < count; i++) GrMatrixTransformPoint(&points[i], &m, &points[i]);
    }
}

void GrTransTransformVectors(u32 stack, u32 inverse, u32 count, GrVec3* vectors) {
    const GrMatrix& m = Top(Get(stack));
    if (inverse && stack == GR_STACK_PROJECTION) {
        const GrMatrix& r = Top(Inverse());
        for (u32 i = 0; i < count; i++) GrMatrixTransformVector(&vectors[i], &r, &vectors[i]);
    } else if (inverse) {
        if (m.flags & GR_MATRIX_NONUNIFORM) EdAssertFail("", GRTRANS, __LINE__);
        for (u32 i = 0; i < count; i++) GrMatrixInverseTransformVector(&vectors[i], &m, &vectors[i]);
    } else {
        for (u32 i = 0; i < count; i++) GrMatrixTransformVector(&vectors[i], &m, &vectors[i]);
    }
}

void GrTransProjectVec4(u32 count, GrVec4* v) {
    f32 p[16];
    GrMatrixTo4x4Projection(p, &Top(Get(GR_STACK_PROJECTION)));
    for (u32 i = 0; i < count; i++) {
        // The input is copied because v[i] is overwritten. No division by w takes place; that is
        // left to the caller.
        const f32 in[4] = {v[i].x, v[i].y, v[i].z, v[i].w};
        f32 out[4];
        for (u32 j = 0; j < 4; j++) out[j] = in[0] * p[j] + in[1] * p[4 + j] + in[2] * p[8 + j] + in[3] * p[12 + j];
        v[i] = {out[0], out[1], out[2], out[3]};
    }
}

void GrTransUnproject(GrVec3* out, u32 farPlane, f32 x, f32 y) {
    // The near plane lies at clip depth 1/1024 and the far plane at 1. Clip coordinates here are
    // not yet divided by depth, so x and y are scaled by the same e.
    f32 e = farPlane ? 1.0f : 1.0f / 1024;
    GrVec3 clip = {x * e, y * e, e};
    GrVec3 v;
    GrMatrixTransformPoint(&v, &Top(Inverse()), &clip);
    GrMatrixInverseTransformPoint(out, &Top(Get(GR_STACK_CAMERA)), &v);
}

// Gives the world direction through screen position (x, y), not a position: both steps use the
// vector transforms and the result is scaled to about unit length.
void GrTransProjectPoint(GrVec3* out, f32 x, f32 y) {
    GrVec3 clip = {x, y, 1};
    GrVec3 v;
    GrMatrixTransformVector(&v, &Top(Inverse()), &clip);
    GrVec3 w;
    GrMatrixInverseTransformVector(&w, &Top(Get(GR_STACK_CAMERA)), &v);
    f32 s = w.Dot(w);
    MathFastInvSqrt(&s);
    *out = w.MulScalar(s);
}

void GrTransGetFovTangents(f32 out[2]) {
    const GrMatrix& p = Top(Get(GR_STACK_PROJECTION));
    // With the matrix from GrTransPushProjection this is (1 / d) / (2 / width), half the window's
    // width over its distance.
    out[0] = p.m[2][2] / p.m[0][0];
    out[1] = p.m[2][2] / p.m[1][1];
}

// ---- snapshots ----

GrTransSnapshot* GrTransCapture() {
    // Until a change ends it, every caller gets the same snapshot. The single reference belongs to
    // s_current, so a caller that keeps the pointer must use GrTransAddRef.
    if (s_current) return s_current;
    GrTransSnapshot* snap;
    if (s_pool.count) {
        snap = s_pool.data[0];
        s_pool.RemoveAt(0);
    } else {
        snap = new (MemAlloc(sizeof(GrTransSnapshot), 0, GRTRANS, __LINE__)) GrTransSnapshot();
        snap->refcount = 1;
    }
    if (snap->refcount != 1) EdAssertFail("", GRTRANS, __LINE__);
    GrIdRegister(snap, GR_KIND_SNAPSHOT);
    snap->view = Top(Get(GR_STACK_CAMERA));
    snap->projection = Top(Get(GR_STACK_PROJECTION));
    BuildFrustum(snap);
    s_current = snap;
    return snap;
}

void GrTransAddRef(GrTransSnapshot* snapshot) { snapshot->refcount++; }

void GrTransRelease(GrTransSnapshot* snap) {
    if (snap->refcount == 0) EdAssertFail("", GRTRANS, __LINE__);
    if (snap->refcount > 1) {
        snap->refcount--;
        return;
    }
    // The last reference moves the snapshot to the pool instead of freeing it. The count stays at
    // 1, as GrTransCapture and GrTransShutdown expect.
    if (snap == s_current) s_current = nullptr;
    GrIdUnregister(snap);
    snap->extraPlanes.Truncate(0);
    s_pool.Add(snap);
}

// Adds five planes for each quad of four corners to the current snapshot: the quad's own plane and
// one through the eye and each edge. They are dropped with that snapshot, so they must be added
// again after the camera changes.
void GrTransAddOccluders(u32 count, const GrVec3* quads) {
    GrTransSnapshot* snap = GrTransCapture();
    GrVec3 eye = Eye(snap->view);
    for (u32 k = 0; k < count; k++) {
        const GrVec3* q = quads + 4 * k;
        GrVec3 n = Normalised(q[2].Sub(q[1]).Cross(q[0].Sub(q[1])));
        GrVec4 plane = {n.x, n.y, n.z, -n.Dot(q[0])};
        // The quad's plane is turned so that the eye is on its positive side. The edge planes are
        // negated together with it, so the winding of the corners does not matter.
        bool flipped = n.Dot(eye.Sub(q[0])) < 0;
        if (flipped) plane = {-plane.x, -plane.y, -plane.z, -plane.w};
        snap->extraPlanes.Add(plane);
        for (u32 i = 0; i < 4; i++) {
            u32 j = (i + 1) % 4;
            GrVec3 e = q[j].Sub(q[i]).Cross(eye.Sub(q[i]));
            f32 s = e.Dot(e);
            MathFastInvSqrt(&s);
            e.ScaleAssign(s);
            GrVec4 edge = {e.x, e.y, e.z, -e.Dot(eye)};
            if (flipped) edge = {-edge.x, -edge.y, -edge.z, -edge.w};
            snap->extraPlanes.Add(edge);
        }
    }
}

void GrTransGetFrustum(GrTransSnapshot* snapshot, const GrVec4** planes, const GrVec3** points) {
    *planes = snapshot->planes;
    *points = snapshot->points;
}

void GrTransGetCullData(GrTransSnapshot* snapshot, u32* id, const GrVec4** planes, f32* depth, u32* extraCount,
                        const GrVec4** extraPlanes) {
    *id = snapshot->id;
    *planes = snapshot->planes;
    *depth = snapshot->depth;
    *extraCount = snapshot->extraPlanes.count;
    *extraPlanes = snapshot->extraPlanes.data;
}

const GrMatrix* GrTransSnapshotGetView(GrTransSnapshot* snapshot) { return &snapshot->view; }

void GrTransShutdown() {
    // The current snapshot goes first, since its release may put it in the pool that is emptied
    // next.
    if (s_current) {
        GrTransSnapshot* snap = s_current;
        s_current = nullptr;
        GrTransRelease(snap);
    }
    for (u32 i = 0; i < s_pool.count; i++) {
        GrTransSnapshot* snap = s_pool.data[i];
        if (snap->id != GR_ID_NONE || snap->kind != GR_KIND_COUNT || snap->refcount != 1)
            EdAssertFail("", GRTRANS, __LINE__);
        DestroySnapshot(snap);
    }
    s_pool.FreeStorage();
}

// ---- core services ----

void GrTransGetCamera(u32 snapshotId, f32 view[16], f32 projection[16], GrVec3* eye) {
    auto* snap = GrLookup<GrTransSnapshot>(GR_KIND_SNAPSHOT, snapshotId);
    GrMatrixTo4x4(view, &snap->view);
    GrMatrixTo4x4Projection(projection, &snap->projection);
    *eye = Eye(snap->view);
}

// ---- model services (outputs live in per-service scratch arrays) ----

namespace {
Array<GrVec4> s_depthRows;
Array<f32> s_partMatrices4x4;
Array<f32> s_partMatrices;
Array<f32> s_bumpOut;
Array<f32> s_texOut;

// The array only grows, and its storage is shared by all calls of one service, so a result must be
// used before that service is called again.
f32* TransScratch(Array<f32>* a, u32 floats) {
    if (a->count < floats) a->GrowCount(floats, false);
    return a->data;
}
}  // namespace

void GrTransGetModelDepthRows(u32 snapshotId, u32 modelId, u32 part, const GrVec4** rows) {
    auto* snap = GrLookup<GrTransSnapshot>(GR_KIND_SNAPSHOT, snapshotId);
    auto* m = GrLookup<CIGrModel>(GR_KIND_MODEL, modelId);
    GrMatrix pv;
    GrMatrixMultiply(&pv, &snap->projection, &snap->view);
    u32 count;
    const GrMatrix* t;
    IGrModelGetPartTransforms(m, part, &count, &t);
    if (s_depthRows.count < count) s_depthRows.GrowCount(count, false);
    // Only the third row of projection x view x part is needed, so the full product is not formed
    // for each matrix.
    const f32* r = pv.m[2];
    for (u32 i = 0; i < count; i++) {
        const GrMatrix& x = t[i];
        f32 out[4];
        for (u32 j = 0; j < 4; j++) out[j] = r[0] * x.m[0][j] + r[1] * x.m[1][j] + r[2] * x.m[2][j];
        // The part matrix has an unwritten last row 0 0 0 1, so the translation of the outer
        // matrix is added just to the fourth term.
        out[3] += r[3];
        s_depthRows.data[i] = {out[0], out[1], out[2], out[3]};
    }
    *rows = s_depthRows.data;
}

// Hands out the model's own matrices and no scratch copy.
void GrTransGetModelMatrix(u32 modelId, u32 part, const GrMatrix** palette) {
    u32 count;
    IGrModelGetPartTransforms(GrLookup<CIGrModel>(GR_KIND_MODEL, modelId), part, &count, palette);
}

void GrTransGetPartMatrices4x4(u32 modelId, u32 part, u32* count, const f32 (**matrices)[16]) {
    const GrMatrix* t;
    IGrModelGetPartTransforms(GrLookup<CIGrModel>(GR_KIND_MODEL, modelId), part, count, &t);
    f32* out = TransScratch(&s_partMatrices4x4, 16 * *count);
    for (u32 i = 0; i < *count; i++) GrMatrixTo4x4(out + 16 * i, &t[i]);
    *matrices = (const f32(*)[16])out;
}

namespace {

// The model of an id when the id names a live model, else null; never asserts.
const CIGrModel* PeekModel(u32 modelId) {
    void* const* slot = GrIdSlot(GR_KIND_MODEL, modelId);
    const auto* object = slot ? (const GrIdObject*)*slot : nullptr;
    return object && object->kind == GR_KIND_MODEL ? static_cast<const CIGrModel*>(object) : nullptr;
}

void Prefetch(const void* p) { __builtin_prefetch(p); }

}  // namespace

void GrTransGetPartWorlds4x4(u32 count, const GrPartRef* parts, f32 (*worlds)[16], u32* counts) {
    // The records a part's matrix is reached through (the id slot, the model record, the
    // part's range, the matrix) lie apart on the heap, each found only through the one
    // before. Taken one part at a time, every read waits for memory in turn; here each is
    // asked for a few parts ahead, one step of the chain per distance, so that the reads of
    // several parts overlap. What is read ahead is only looked at, never trusted: the
    // matrices themselves come through the checked path.
    const u32 kSlot = 20, kModel = 12, kRange = 6, kMatrix = 3;
    // Part 20 has its id slot requested at k = 0, its model record at 8, its range and the slot
    // array at 14 and its matrix at 17, and is read at 20. The first parts skip the early steps,
    // which costs time but changes no result.
    for (u32 k = 0; k < count; k++) {
        if (k + kSlot < count) {
            if (void* const* slot = GrIdSlot(GR_KIND_MODEL, parts[k + kSlot].modelId)) Prefetch(slot);
        }
        if (k + kModel < count) {
            void* const* slot = GrIdSlot(GR_KIND_MODEL, parts[k + kModel].modelId);
            if (slot && *slot) IGrModelPrefetch(*slot);
        }
        if (k + kRange < count) {
            const GrPartRef& r = parts[k + kRange];
            if (const CIGrModel* m = PeekModel(r.modelId)) {
                if (r.part + 1 < m->transforms.ranges.count) Prefetch(&m->transforms.ranges.data[r.part]);
                Prefetch(m->transforms.slots.data);
            }
        }
        if (k + kMatrix < count) {
            const GrPartRef& r = parts[k + kMatrix];
            const CIGrModel* m = PeekModel(r.modelId);
            if (m && r.part + 1 < m->transforms.ranges.count) {
                u32 first = m->transforms.ranges.data[r.part];
                if (first < m->transforms.slots.count) {
                    const GrMatrix* t = &m->transforms.slots.data[first];
                    Prefetch(t);
                    // Asks for the last byte too, since a matrix may cross into another cache
                    // line.
                    Prefetch((const u8*)(t + 1) - 1);
                }
            }
        }
        // Set before the test, so a reference without a model reports 0 and leaves its world
        // matrix unwritten.
        counts[k] = 0;
        if (parts[k].modelId == GR_ID_NONE) continue;
        const GrMatrix* t;
        IGrModelGetPartTransforms(GrLookup<CIGrModel>(GR_KIND_MODEL, parts[k].modelId), parts[k].part, &counts[k], &t);
        // Only the part's first matrix is converted, while counts holds how many it has.
        if (counts[k]) GrMatrixTo4x4(worlds[k], &t[0]);
    }
}

void GrTransGetPartMatrices(u32 modelId, u32 part, u32* count, const f32 (**matrices)[12]) {
    const GrMatrix* t;
    IGrModelGetPartTransforms(GrLookup<CIGrModel>(GR_KIND_MODEL, modelId), part, count, &t);
    f32* out = TransScratch(&s_partMatrices, 12 * *count);
    // 48 bytes are the twelve floats; the flags that follow each matrix are left out, so the
    // output is tightly packed.
    for (u32 i = 0; i < *count; i++) memcpy(out + 12 * i, t[i].m, 48);
    *matrices = (const f32(*)[12])out;
}

void GrTransGetBumpMatrices(u32 modelId, u32 stageCount, const u32* index, const f32 (**out)[4]) {
    auto* m = GrLookup<CIGrModel>(GR_KIND_MODEL, modelId);
    f32* o = TransScratch(&s_bumpOut, 4 * stageCount);
    for (u32 s = 0; s < stageCount; s++) {
        f32* e = o + 4 * s;
        // A stage without a bump matrix gets the 2 x 2 identity. For the others only the low byte
        // of the index selects the matrix.
        if (index[s] == GR_ID_NONE) {
            e[0] = 1, e[1] = 0, e[2] = 0, e[3] = 1;
            continue;
        }
        const GrMatrix* b = m->bumpMatrices.At(index[s] & 0xFF);
        e[0] = b->m[0][0];
        e[1] = b->m[0][1];
        e[2] = b->m[1][0];
        e[3] = b->m[1][1];
    }
    *out = (const f32(*)[4])o;
}

void GrTransGetTexTransforms(u32 modelId, u32 stageCount, const u32* index, const u32* projective,
                             const f32 (**out)[16]) {
    auto* m = GrLookup<CIGrModel>(GR_KIND_MODEL, modelId);
    f32* o = TransScratch(&s_texOut, 16 * stageCount);
    for (u32 s = 0; s < stageCount; s++) {
        GrMatrix id;
        GrMatrixIdentity(&id);
        const GrMatrix* t = index[s] == GR_ID_NONE ? &id : m->texTransforms.At(index[s] & 0xFF);
        // Projective stages get the full 4 x 4 form, the rest the two-coordinate texture form. A
        // stage without a transform uses the local identity.
        if (projective[s]) GrMatrixTo4x4(o + 16 * s, t);
        else GrMatrixTo4x4Tex2(o + 16 * s, t);
    }
    *out = (const f32(*)[16])o;
}
