// The 3 x 4 transform.
#include "Gr/GrMatrix.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"

namespace {

// Squared length of the row's 3 x 3 part; the translation in column 3 stays out of it.
f32 RowLenSq(const GrMatrix* m, u32 r) { return m->m[r][0] * m->m[r][0] + m->m[r][1] * m->m[r][1] + m->m[r][2] * m->m[r][2]; }

void Rows(GrMatrix* out, const GrVec4* r0, const GrVec4* r1, const GrVec4* r2, u32 flags) {
    const GrVec4* r[3] = {r0, r1, r2};
    for (u32 i = 0; i < 3; i++) {
        out->m[i][0] = r[i]->x;
        out->m[i][1] = r[i]->y;
        out->m[i][2] = r[i]->z;
        out->m[i][3] = r[i]->w;
    }
    out->flags = flags;
}

// The product of two affine 3 x 4 matrices; out may alias.
void MatrixMul(GrMatrix* out, const GrMatrix* a, const GrMatrix* b, u32 flags) {
    // Collected in a local because out may be a or b, whose elements are still being read.
    GrMatrix r;
    for (u32 i = 0; i < 3; i++) {
        for (u32 j = 0; j < 4; j++) {
            f32 s = a->m[i][0] * b->m[0][j] + a->m[i][1] * b->m[1][j] + a->m[i][2] * b->m[2][j];
            // The missing fourth row counts as 0 0 0 1, so only the translation column picks up
            // a's own translation.
            if (j == 3) s += a->m[i][3];
            r.m[i][j] = s;
        }
    }
    r.flags = flags;
    *out = r;
}

}  // namespace

void GrMatrixIdentity(GrMatrix* out) {
    // Clears the flags too: an identity has no rotation or scale to report.
    memset(out, 0, sizeof *out);
    out->m[0][0] = out->m[1][1] = out->m[2][2] = 1;
}

// For points as columns, b acts first and then a. The flags are the union of both, so a product
// can keep a flag its numbers no longer need, such as a rotation multiplied by its inverse.
void GrMatrixMultiply(GrMatrix* out, const GrMatrix* a, const GrMatrix* b) { MatrixMul(out, a, b, a->flags | b->flags); }

void GrMatrixMulRows(GrMatrix* out, const GrMatrix* a, const GrVec4* row0, const GrVec4* row1, const GrVec4* row2,
                     u32 flags) {
    GrMatrix r;
    // The 0 is only a filler: the caller's flags must describe the rows, and they join a's in the
    // product.
    Rows(&r, row0, row1, row2, 0);
    MatrixMul(out, a, &r, a->flags | flags);
}

void GrMatrixRowsMul(GrMatrix* out, const GrVec4* row0, const GrVec4* row1, const GrVec4* row2, u32 flags,
                     const GrMatrix* b) {
    GrMatrix r;
    Rows(&r, row0, row1, row2, 0);
    MatrixMul(out, &r, b, b->flags | flags);
}

// Equals a times a translation by v: v goes through a's 3 x 3 part first. If a scales by 2, v =
// (1, 0, 0) moves the result by 2. The flags stay as in a.
void GrMatrixTranslate(GrMatrix* out, const GrMatrix* a, const GrVec3* v) {
    GrMatrix r = *a;
    for (u32 i = 0; i < 3; i++) r.m[i][3] += a->m[i][0] * v->x + a->m[i][1] * v->y + a->m[i][2] * v->z;
    *out = r;
}

// Equals a translation by v times a, so v is added as it is, after a's rotation and scale.
void GrMatrixPreTranslate(GrMatrix* out, const GrVec3* v, const GrMatrix* a) {
    GrMatrix r = *a;
    r.m[0][3] += v->x;
    r.m[1][3] += v->y;
    r.m[2][3] += v->z;
    *out = r;
}

// Inverts a rotation with one uniform scale s and a translation. The transpose of such a matrix is
// its inverse times s squared, so dividing by the squared length of row 0 finishes the job. That
// row must not be zero. The flags of m are left alone.
void GrMatrixInvertRigid(GrMatrix* m) {
    if (m->flags & (GR_MATRIX_NONUNIFORM | GR_MATRIX_OFFCENTRE)) EdAssertFail("", "GrMatrix", __LINE__);
    f32 s2 = RowLenSq(m, 0);
    GrMatrix r;
    for (u32 i = 0; i < 3; i++)
        for (u32 j = 0; j < 3; j++) r.m[i][j] = m->m[j][i];
    // Uses the transposed rows before they are divided; the last loop divides this column too.
    // With scale 2 and translation 4 it gives -8, then -2, and the scale becomes 0.5: 0.5 * (2x +
    // 4) - 2 = x.
    for (u32 i = 0; i < 3; i++)
        r.m[i][3] = -(r.m[i][0] * m->m[0][3] + r.m[i][1] * m->m[1][3] + r.m[i][2] * m->m[2][3]);
    f32 inv = 1.0f / s2;
    for (u32 i = 0; i < 3; i++)
        for (u32 j = 0; j < 4; j++) m->m[i][j] = r.m[i][j] * inv;
}

// General affine inverse from cofactors, for matrices with uneven scale that GrMatrixInvertRigid
// refuses. The flags are carried over unchanged.
void GrMatrixInvert(GrMatrix* m) {
    // This points into m itself, so the result is built in r and stored only at the end.
    const f32(*a)[4] = m->m;
    f32 c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
    f32 c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
    f32 c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
    f32 det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
    GrMatrix r;
    r.flags = m->flags;
    // Written as a negated test so that NaN lands here as well. Negative determinants and very
    // small ones also give an all-zero matrix: a uniform scale of 0.002 has determinant 8e-9 and
    // falls below the limit.
    if (!(det > 1e-8f)) {
        memset(r.m, 0, sizeof r.m);
        *m = r;
        return;
    }
    f32 inv = 1.0f / det;
    r.m[0][0] = c00 * inv;
    r.m[1][0] = c01 * inv;
    r.m[2][0] = c02 * inv;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * inv;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * inv;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * inv;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * inv;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * inv;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * inv;
    for (u32 i = 0; i < 3; i++)
        r.m[i][3] = -(r.m[i][0] * a[0][3] + r.m[i][1] * a[1][3] + r.m[i][2] * a[2][3]);
    *m = r;
}

// Removes parts of a transform in place. Bit 1 of what drops the translation, bit 2 the rotation
// and bit 4 the scale; scale is taken as the length of each row.
void GrMatrixStrip(GrMatrix* m, u32 what) {
    if ((what & 2) && (what & 4)) {
        for (u32 i = 0; i < 3; i++)
            for (u32 j = 0; j < 3; j++) m->m[i][j] = i == j ? 1.0f : 0.0f;
    } else if (what & 2) {
        // Rotation goes but scale stays: each row's length moves onto the diagonal, so a row (0,
        // -2, 0) at index 0 becomes (2, 0, 0).
        f32 len[3];
        for (u32 i = 0; i < 3; i++) {
            len[i] = RowLenSq(m, i);
            MathFastSqrt(&len[i]);
        }
        for (u32 i = 0; i < 3; i++)
            for (u32 j = 0; j < 3; j++) m->m[i][j] = i == j ? len[i] : 0.0f;
    } else if (what & 4) {
        // Scale goes but rotation stays: each row is brought to unit length on its own, which also
        // handles uneven scale.
        for (u32 i = 0; i < 3; i++) {
            f32 s = RowLenSq(m, i);
            MathFastInvSqrt(&s);
            for (u32 j = 0; j < 3; j++) m->m[i][j] *= s;
        }
    }
    if (what & 1) m->m[0][3] = m->m[1][3] = m->m[2][3] = 0;
    if (what & 4) m->flags &= ~(u32)(GR_MATRIX_SCALE | GR_MATRIX_NONUNIFORM);
    if (what & 2) m->flags &= ~(u32)GR_MATRIX_ROTATION;
}

// Derives the flags from the numbers, for callers that have only raw rows. Later calls such as
// GrMatrixMaxScale rely on these flags instead of measuring again.
void GrMatrixFromRows(GrMatrix* out, const GrVec4* row0, const GrVec4* row1, const GrVec4* row2) {
    Rows(out, row0, row1, row2, 0);
    u32 flags = 0;
    for (u32 i = 0; i < 3; i++)
        for (u32 j = 0; j < 3; j++)
            if (i != j && out->m[i][j] != 0) flags |= GR_MATRIX_ROTATION;
    f32 l0 = RowLenSq(out, 0), l1 = RowLenSq(out, 1), l2 = RowLenSq(out, 2);
    // The lengths are squared, so the tolerance is about half as wide in scale: 1.004 squares to
    // 1.008 and counts as unscaled, while 1.01 squares to 1.0201 and is flagged.
    if (fabsf(l0 - 1) > 0.01f || fabsf(l1 - 1) > 0.01f || fabsf(l2 - 1) > 0.01f) {
        flags |= GR_MATRIX_SCALE;
        if (fabsf(l0 - l1) > 0.01f || fabsf(l0 - l2) > 0.01f) flags |= GR_MATRIX_NONUNIFORM;
    }
    out->flags = flags;
}

// a and b are the first two rows of a 2D transform. Their z is the offset and goes to column 3,
// not column 2; the third row and column stay as in the identity. The flags are judged from the
// two given rows only.
void GrMatrixFrom2D(GrMatrix* out, const GrVec3* a, const GrVec3* b) {
    GrMatrixIdentity(out);
    out->m[0][0] = a->x;
    out->m[0][1] = a->y;
    out->m[0][3] = a->z;
    out->m[1][0] = b->x;
    out->m[1][1] = b->y;
    out->m[1][3] = b->z;
    u32 flags = 0;
    if (a->y != 0 || b->x != 0) flags |= GR_MATRIX_ROTATION;
    f32 la = a->x * a->x + a->y * a->y, lb = b->x * b->x + b->y * b->y;
    if (fabsf(la - 1) > 0.01f || fabsf(lb - 1) > 0.01f) {
        flags |= GR_MATRIX_SCALE;
        if (fabsf(la - lb) > 0.01f) flags |= GR_MATRIX_NONUNIFORM;
    }
    out->flags = flags;
}

// Builds a view transform whose rows are the side, corrected up and forward axes. forward is used
// as given and no scale flag is set, so it must have unit length; up may be any length but must
// not be parallel to forward, or the cross product is zero and the division fails. Forward (0, 0,
// 1) with up (0, 1, 0) gives side (1, 0, 0).
void GrMatrixFromBasis(GrMatrix* out, const GrVec3* position, const GrVec3* forward, const GrVec3* up) {
    GrVec3 r0 = up->Cross(*forward);
    f32 l = r0.Dot(r0);
    f32 s = 1.0f / sqrtf(l);
    r0.ScaleAssign(s);
    GrVec3 r1 = forward->Cross(r0);
    l = r1.Dot(r1);
    r1.ScaleAssign(1.0f / sqrtf(l));
    const GrVec3* rows[3] = {&r0, &r1, forward};
    for (u32 i = 0; i < 3; i++) {
        out->m[i][0] = rows[i]->x;
        out->m[i][1] = rows[i]->y;
        out->m[i][2] = rows[i]->z;
        // Minus the axis times the position, so that the position itself maps to the origin.
        out->m[i][3] = -rows[i]->Dot(*position);
    }
    out->flags = GR_MATRIX_ROTATION;
}

f32 GrMatrixMaxScale(const GrMatrix* m) {
    // The flags decide, not the numbers: without the scale flag the answer is 1, and without the
    // non-uniform flag row 0 speaks for all rows.
    if (!(m->flags & GR_MATRIX_SCALE)) return 1;
    f32 s = RowLenSq(m, 0);
    if (m->flags & GR_MATRIX_NONUNIFORM) {
        f32 s1 = RowLenSq(m, 1), s2 = RowLenSq(m, 2);
        if (s1 > s) s = s1;
        if (s2 > s) s = s2;
    }
    MathFastSqrt(&s);
    return s;
}

void GrMatrixTransformPoint(GrVec3* out, const GrMatrix* m, const GrVec3* p) {
    GrVec3 r;
    r.x = m->m[0][0] * p->x + m->m[0][1] * p->y + m->m[0][2] * p->z + m->m[0][3];
    r.y = m->m[1][0] * p->x + m->m[1][1] * p->y + m->m[1][2] * p->z + m->m[1][3];
    r.z = m->m[2][0] * p->x + m->m[2][1] * p->y + m->m[2][2] * p->z + m->m[2][3];
    *out = r;
}

// For directions and offsets: the translation is left out. The local result lets out be the same
// vector as v.
void GrMatrixTransformVector(GrVec3* out, const GrMatrix* m, const GrVec3* v) {
    GrVec3 r;
    r.x = m->m[0][0] * v->x + m->m[0][1] * v->y + m->m[0][2] * v->z;
    r.y = m->m[1][0] * v->x + m->m[1][1] * v->y + m->m[1][2] * v->z;
    r.z = m->m[2][0] * v->x + m->m[2][1] * v->y + m->m[2][2] * v->z;
    *out = r;
}

// Multiplies by the transpose instead of inverting the matrix, which is valid only for a rotation
// with uniform scale; hence the assertion.
void GrMatrixInverseTransformVector(GrVec3* out, const GrMatrix* m, const GrVec3* v) {
    if ((m->flags & GR_MATRIX_SCALE) && (m->flags & GR_MATRIX_NONUNIFORM)) EdAssertFail("", "GrMatrix", __LINE__);
    GrVec3 r;
    r.x = m->m[0][0] * v->x + m->m[1][0] * v->y + m->m[2][0] * v->z;
    r.y = m->m[0][1] * v->x + m->m[1][1] * v->y + m->m[2][1] * v->z;
    r.z = m->m[0][2] * v->x + m->m[1][2] * v->y + m->m[2][2] * v->z;
    // The transpose still carries the scale once and v carries it once more, so the square is
    // divided out: at scale 2, an input of 2 becomes 4 and then 1.
    if (m->flags & GR_MATRIX_SCALE) r.ScaleAssign(1.0f / RowLenSq(m, 0));
    *out = r;
}

void GrMatrixInverseTransformPoint(GrVec3* out, const GrMatrix* m, const GrVec3* p) {
    // The translation was applied last, so it has to come off before the rotation and scale are
    // undone.
    GrVec3 d = {p->x - m->m[0][3], p->y - m->m[1][3], p->z - m->m[2][3]};
    GrMatrixInverseTransformVector(out, m, &d);
}

// Each group of four floats is one column of m, which puts the translation in out[12..14] and the
// implied 0 0 0 1 row in every fourth float.
void GrMatrixTo4x4(f32 out[16], const GrMatrix* m) {
    for (u32 j = 0; j < 4; j++) {
        for (u32 i = 0; i < 3; i++) out[j * 4 + i] = m->m[i][j];
        out[j * 4 + 3] = j == 3 ? 1.0f : 0.0f;
    }
}

void GrMatrixTo4x4Tex2(f32 out[16], const GrMatrix* m) {
    // Keeps only the x and y rows and moves the translation from the fourth group to the third, so
    // it acts on coordinates of the form (u, v, 1).
    const f32 r[16] = {m->m[0][0], m->m[1][0], 0, 0, m->m[0][1], m->m[1][1], 0, 0,
                       m->m[0][3], m->m[1][3], 1, 0, 0,          0,          0, 1};
    memcpy(out, r, sizeof r);
}

// The third row of m supplies both w and depth.
void GrMatrixTo4x4Perspective(f32 out[16], const GrMatrix* m) {
    for (u32 j = 0; j < 4; j++) {
        out[j * 4 + 0] = m->m[0][j];
        out[j * 4 + 1] = m->m[1][j];
        out[j * 4 + 3] = m->m[2][j];
        // Depth is (w - 1/1024) * 1.0009775, so w = 1/1024 gives 0 and w = 1 gives about 1.
        out[j * 4 + 2] = (m->m[2][j] - (j == 3 ? 1.0f / 1024 : 0.0f)) * 1.0009775f;
    }
    // Scales the whole matrix so that w grows by exactly 1 per unit of z. Dividing all 16 values
    // alike leaves projected points where they were. The check below then demands that w depends
    // on z alone, so the third row of m must be (0, 0, k, 0) with k nonzero.
    f32 w = out[2 * 4 + 3];
    if (w != 1) {
        if (w == 0) EdAssertFail("", "GrTrans", __LINE__);
        for (u32 k = 0; k < 16; k++) out[k] /= w;
    }
    if (out[0 * 4 + 3] != 0 || out[1 * 4 + 3] != 0 || out[2 * 4 + 3] != 1 || out[3 * 4 + 3] != 0)
        EdAssertFail("", "GrTrans", __LINE__);
}

void GrMatrixTo4x4Projection(f32 out[16], const GrMatrix* m) {
    if (m->flags & GR_MATRIX_ORTHO) GrMatrixTo4x4(out, m);
    else GrMatrixTo4x4Perspective(out, m);
}

f32 GrVec3LengthSq(const GrVec3* v) { return v->x * v->x + v->y * v->y + v->z * v->z; }

// The order of the points sets the direction: (1, 0, 0), (0, 0, 0), (0, 1, 0) gives (0, 0, -1),
// and swapping p0 with p2 turns it round. The points must not lie on one line, as the cross
// product then has no length to normalise.
void GrVec3TriangleNormal(GrVec3* out, const GrVec3* p0, const GrVec3* p1, const GrVec3* p2) {
    GrVec3 n = p2->Sub(*p1).Cross(p0->Sub(*p1));
    f32 s = GrVec3LengthSq(&n);
    MathFastInvSqrt(&s);
    *out = n.MulScalar(s);
}
