// Operations on the 3 x 4 transform GrMatrix and a few vector helpers.
#pragma once
#include "Gr/Gr.h"

void GrMatrixIdentity(GrMatrix* out);
// out = A x B (B applied first); flags A | B. out may alias either input.
void GrMatrixMultiply(GrMatrix* out, const GrMatrix* a, const GrMatrix* b);
// out = A x (the matrix of the rows); flags A's | flags.
void GrMatrixMulRows(GrMatrix* out, const GrMatrix* a, const GrVec4* row0, const GrVec4* row1, const GrVec4* row2,
                     u32 flags);
// out = (the matrix of the rows) x B; flags B's | flags.
void GrMatrixRowsMul(GrMatrix* out, const GrVec4* row0, const GrVec4* row1, const GrVec4* row2, u32 flags,
                     const GrMatrix* b);
// out = A x T(v): translation += R v.
void GrMatrixTranslate(GrMatrix* out, const GrMatrix* a, const GrVec3* v);
// out = T(v) x A: translation += v.
void GrMatrixPreTranslate(GrMatrix* out, const GrVec3* v, const GrMatrix* a);
// In place, for rotation with uniform scale (bits 4 and 8 are fatal).
void GrMatrixInvertRigid(GrMatrix* m);
// In place, by cofactors; a determinant not above 1e-8 gives the all-zero matrix.
void GrMatrixInvert(GrMatrix* m);
// In place: bit 1 drops the translation, bit 2 the rotation, bit 4 the scale.
void GrMatrixStrip(GrMatrix* m, u32 what);
void GrMatrixFromRows(GrMatrix* out, const GrVec4* row0, const GrVec4* row1, const GrVec4* row2);
// A 2-D affine matrix: rows (a.x, a.y, 0, a.z), (b.x, b.y, 0, b.z), (0, 0, 1, 0).
void GrMatrixFrom2D(GrMatrix* out, const GrVec3* a, const GrVec3* b);
// The view from a position along a forward direction with an up hint.
void GrMatrixFromBasis(GrMatrix* out, const GrVec3* position, const GrVec3* forward, const GrVec3* up);
f32 GrMatrixMaxScale(const GrMatrix* m);
void GrMatrixTransformPoint(GrVec3* out, const GrMatrix* m, const GrVec3* p);
void GrMatrixTransformVector(GrVec3* out, const GrMatrix* m, const GrVec3* v);
// R^T (p - t), divided by s^2 when bit 2 is set (bits 2 and 4 together are fatal).
void GrMatrixInverseTransformPoint(GrVec3* out, const GrMatrix* m, const GrVec3* p);
void GrMatrixInverseTransformVector(GrVec3* out, const GrMatrix* m, const GrVec3* v);

// The back ends' 4 x 4 forms (row vectors: the transpose of the 3 x 4 matrix).
void GrMatrixTo4x4(f32 out[16], const GrMatrix* m);
void GrMatrixTo4x4Tex2(f32 out[16], const GrMatrix* m);
void GrMatrixTo4x4Perspective(f32 out[16], const GrMatrix* m);
// The perspective conversion, or the plain form for an orthographic projection.
void GrMatrixTo4x4Projection(f32 out[16], const GrMatrix* m);

f32 GrVec3LengthSq(const GrVec3* v);
// normalise((p2 - p1) x (p0 - p1)) with the approximate reciprocal square root.
void GrVec3TriangleNormal(GrVec3* out, const GrVec3* p0, const GrVec3* p1, const GrVec3* p2);
