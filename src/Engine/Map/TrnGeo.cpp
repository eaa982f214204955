// The geometry of a chunk: the far vertex buffer (one vertex per sample, in vertex-number
// order so that coarse triangulations use a prefix of it), the near vertex buffer (four
// vertices a cell with the cell's texture layers), sample normals and the vertex lighting.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/TrnLod.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"

namespace {

const char kTrnGeoFile[] = "TrnGeo";

// Sample k of a chunk row at the centre of the edge texels of a 1024-texel texture.
float TexCoord(u32 k) {
    // Sample 0 maps to half a texel and sample 32 to 1023.5 texels, with sample 16 at exactly 0.5.
    // Filtering at a chunk's border thus stays within its own texture.
    const float t0 = 1.0f / 2048.0f, t32 = 2047.0f / 2048.0f;
    return t0 + (float)k / 32.0f * (t32 - t0);
}

void Normalize(float v[3]) {
    float d = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    // A zero vector has no direction and is left as it is; the inverse root of 0 would not be
    // finite.
    if (d <= 0) return;
    MathFastInvSqrt(&d);
    v[0] *= d;
    v[1] *= d;
    v[2] *= d;
}

void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

void Put(u8* at, const float* v, u32 n) { memcpy(at, v, 4 * n); }

}  // namespace

void TrnSampleNormal(const TrnTerrain* terrain, u32 x, u32 y, float out[3]) {
    const TrnHeightGrid& g = terrain->heights;
    float c = g.Get(x, y);
    float right = x < terrain->cellsX ? g.Get(x + 1, y) : c, left = x > 0 ? g.Get(x - 1, y) : c;
    float up = y > 0 ? g.Get(x, y - 1) : c, down = y < terrain->cellsY ? g.Get(x, y + 1) : c;
    // The slope across two cells is (right - left) / 192; both it and the z part of -1 are doubled
    // here. The result is not of unit length: a rise of 96 over the two cells gives 1 beside -2.
    out[0] = (right - left) / 96.0f;
    out[1] = (up - down) / 96.0f;
    out[2] = -2.0f;
}

void TrnFillFarVertices(TrnTerrain* terrain, i32 cx, i32 cy) {
    TrnUpdate& u = terrain->update;
    // The buffer is kept while the same chunk is asked for. Changed heights do not show until
    // farChunk holds something else.
    if (u.farChunk[0] == cx && u.farChunk[1] == cy) return;
    // Rows count downwards from the top of the rectangle, so y falls as cy grows. The 64-bit
    // product keeps a large chunk number from overflowing.
    float left = terrain->rect[0] + (float)(TRN_CHUNK * (i64)cx), top = terrain->rect[3] - (float)(TRN_CHUNK * (i64)cy);
    const u32 rect[4] = {32 * (u32)cx, 32 * (u32)cy, 32 * (u32)cx + 33, 32 * (u32)cy + 33};
    TrnHeightCursor cursor;
    TrnIterHeights(&cursor, terrain, rect);
    for (u32 j = 0; j < TRN_SAMPLES; j++)
        for (u32 i = 0; i < TRN_SAMPLES; i++, cursor.Next()) {
            u8* v = u.farBuffer + TRN_FAR_VERTEX * TrnLodVertexNumber(i, j);
            const float pos[3] = {left + (float)(TRN_CELL * i), top - (float)(TRN_CELL * j), cursor.Value()};
            float normal[3];
            TrnSampleNormal(terrain, rect[0] + i, rect[1] + j, normal);
            const float uv[2] = {TexCoord(i), TexCoord(j)};
            Put(v, pos, 3);
            Put(v + 12, normal, 3);
            Put(v + 24, uv, 2);
        }
    u.farChunk[0] = cx;
    u.farChunk[1] = cy;
}

void TrnFillNearVertices(TrnTerrain* terrain, i32 cx, i32 cy) {
    TrnUpdate& u = terrain->update;
    MemFree(u.nearBuffer);
    // Room for 32 x 32 cells of 4 vertices each. The buffer belongs to the update state, and the
    // previous one is freed just before.
    u.nearBuffer = (u8*)MemAlloc(4096 * TRN_NEAR_VERTEX, 0, kTrnGeoFile, __LINE__);
    TrnCornerOrder(terrain, cx, cy);
    // The seed depends on the chunk alone, so filling the same chunk again starts from the same
    // random state. Chunk (1, 2) gives 0x10002.
    terrain->tex.random.Seed((u32)cy ^ ((u32)cx << 16));
    u32 x0 = 32 * (u32)cx, y0 = 32 * (u32)cy;
    float left = terrain->rect[0] + (float)(TRN_CHUNK * (i64)cx), top = terrain->rect[3] - (float)(TRN_CHUNK * (i64)cy);
    // The normals of the 33 x 33 samples, once each.
    float* normals = (float*)MemAlloc(TRN_VERTICES * 12, 0, kTrnGeoFile, __LINE__);
    // Cells share their corners, so computing 1089 normals here saves working out four for each of
    // the 1024 cells.
    for (u32 j = 0; j < TRN_SAMPLES; j++)
        for (u32 i = 0; i < TRN_SAMPLES; i++) TrnSampleNormal(terrain, x0 + i, y0 + j, normals + 3 * (j * 33 + i));
    const TrnHeightGrid& g = terrain->heights;
    for (u32 j = 0; j < 32; j++)
        for (u32 i = 0; i < 32; i++) {
            u32 cell = 32 * j + i;
            // The corners go upper left, upper right, lower left, lower right, the same order as k
            // below. Those at i = 31 or j = 31 come from the next chunk or the replicated border.
            u8 surfaces[4] = {terrain->surfaces.Get(x0 + i, y0 + j), terrain->surfaces.Get(x0 + i + 1, y0 + j),
                              terrain->surfaces.Get(x0 + i, y0 + j + 1), terrain->surfaces.Get(x0 + i + 1, y0 + j + 1)};
            float layers[24];
            TrnCellLayers(terrain, surfaces, terrain->tex.cornerOrder[cell], TrnCellVariant(terrain, x0 + i, y0 + j),
                          layers);
            for (u32 k = 0; k < 4; k++) {
                // Bit 0 of k steps right and bit 1 steps down. Position, normal, the corner's six
                // layer values and its place in the chunk fill bytes 0 to 55 of the vertex.
                u32 di = k & 1, dj = k >> 1;
                u8* v = u.nearBuffer + TRN_NEAR_VERTEX * (4 * cell + k);
                const float pos[3] = {left + (float)(TRN_CELL * (i + di)), top - (float)(TRN_CELL * (j + dj)),
                                      g.Get(x0 + i + di, y0 + j + dj)};
                Put(v, pos, 3);
                Put(v + 12, normals + 3 * ((j + dj) * 33 + i + di), 3);
                Put(v + 24, layers + 6 * k, 6);
                const float place[2] = {(float)(i + di) / 32.0f, (float)(j + dj) / 32.0f};
                Put(v + 48, place, 2);
            }
        }
    MemFree(normals);
}

u8 TrnVertexLight(const float h[5], const float light[4]) {
    const float up[3] = {0, -96, h[0]}, left[3] = {-96, 0, h[1]}, c[3] = {0, 0, h[2]}, right[3] = {96, 0, h[3]},
                down[3] = {0, 96, h[4]};
    auto sub = [](const float a[3], const float b[3], float out[3]) {
        for (u32 i = 0; i < 3; i++) out[i] = a[i] - b[i];
    };
    float a[3], b[3], n[4][3];
    // Each line takes one of the four triangles around the centre, with the edges ordered so that
    // its normal points to positive z. On level ground all four are (0, 0, 1).
    sub(left, c, a), sub(up, c, b), Cross(a, b, n[0]);
    sub(c, right, a), sub(up, right, b), Cross(a, b, n[1]);
    sub(down, c, a), sub(left, c, b), Cross(a, b, n[2]);
    sub(down, right, a), sub(c, right, b), Cross(a, b, n[3]);
    float sum[3] = {0, 0, 0};
    for (auto& v : n) {
        // Each normal is brought to unit length before adding, so a steep, larger triangle does
        // not outweigh the others.
        Normalize(v);
        for (u32 i = 0; i < 3; i++) sum[i] += v[i];
    }
    Normalize(sum);
    // The light's y part is left out of the product, which fits the zero that BloatIntensities
    // passes there.
    float m = sum[0] * light[0] + sum[2] * light[2];
    m = m < 0 ? 0 : m > 1 ? 1 : m;
    // The curve 1 - (1 - m)^4 lifts the middle tones: m = 0.5 gives 0.9375, stored as 239, while 0
    // and 1 stay 0 and 255.
    float o = 1 - m, o2 = o * o;
    return (u8)lrintf((1 - o2 * o2) * 255.0f);
}

void TrnVertexLighting(TrnTerrain* terrain, const u32 r[4]) {
    // The sample before the rectangle uses the height at r[0] as its right neighbour, so it is lit
    // again too. The test for 0 keeps the unsigned subtraction from wrapping.
    u32 x0 = r[0] ? r[0] - 1 : 0, y0 = r[1] ? r[1] - 1 : 0;
    // The end is exclusive. There is one more sample than cells on each side, so the limit is
    // cellsX + 1.
    u32 x1 = r[2] < terrain->cellsX + 1 ? r[2] : terrain->cellsX + 1,
        y1 = r[3] < terrain->cellsY + 1 ? r[3] : terrain->cellsY + 1;
    const TrnHeightGrid& g = terrain->heights;
    for (u32 y = y0; y < y1; y++)
        for (u32 x = x0; x < x1; x++) {
            float c = g.Get(x, y);
            const float h[5] = {y > 0 ? g.Get(x, y - 1) : c, x > 0 ? g.Get(x - 1, y) : c, c,
                                x < terrain->cellsX ? g.Get(x + 1, y) : c, y < terrain->cellsY ? g.Get(x, y + 1) : c};
            terrain->intensities.Set(x, y, TrnVertexLight(h, terrain->tex.light));
        }
}
