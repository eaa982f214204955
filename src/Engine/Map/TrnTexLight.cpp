// The light texture of a chunk: the vertex intensities interpolated over each cell's two
// triangles, darkened by the chunk's shadow bitmap, built in slices and compressed into DXT5
// blocks whose colour is the shadow colour and whose alpha is 255 minus the light.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Map/TrnCodec.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"
#include "Img/Img.h"

namespace {

const char kTrnTexLightFile[] = "TrnTexLight";

// A task counter value above the slice indices, marking that the rows are done and only the
// compression is left.
enum : u32 { kCompress = 0x10000 };

// Budget units by level. The slice cost is charged per slice, so level 0, with its two slices,
// pays 2000 before its compression.
const u32 kSliceCost[4] = {1000, 1000, 210, 125};
const u32 kCompressCost[4] = {1000, 601, 151, 38};

// Rows hold the leftmost pixel in the highest bit: x = 10 is byte 1, shifted by 5. Outside the
// bitmap counts as unshadowed, so the filters may reach over its edge.
u32 Pixel(const u8* shadow, i32 x, i32 y) {
    if (x < 0 || y < 0 || x >= (i32)TRN_SHADOW_SIZE || y >= (i32)TRN_SHADOW_SIZE) return 0;
    return (shadow[y * TRN_SHADOW_STRIDE + x / 8] >> (7 - x % 8)) & 1;
}

// Each chunk owns 128 bytes, one bit for each of its 32 x 32 cells, row by row. Cell (3, 2) is bit
// 67: byte 8, shifted by 4.
bool CellMasked(const TrnTerrain* terrain, u32 chunk, u32 i, u32 j) {
    const u8* mask = terrain->shadows.masks.data + 128 * chunk;
    u32 bit = 32 * j + i;
    return (mask[bit / 8] >> (7 - bit % 8)) & 1;
}

// Light values of cell rows [row0, row1) at level L into the work buffer ((256 >> L)^2).
void LightRows(TrnTerrain* terrain, const TrnChunk* c, u32 L, u32 row0, u32 row1) {
    TrnTex& t = terrain->tex;
    u32 n = 8 >> L, side = 256 >> L;
    u32 x0 = 32 * (u32)c->cx, y0 = 32 * (u32)c->cy;
    u32 chunk = (u32)c->cx + (u32)c->cy * terrain->chunksX;
    for (u32 j = row0; j < row1; j++)
        for (u32 i = 0; i < 32; i++) {
            u8* out = t.work + (j * n) * side + i * n;
            if (CellMasked(terrain, chunk, i, j)) {
                // A masked cell gets no light at all, whatever its intensities and shadow bits.
                for (u32 r = 0; r < n; r++) memset(out + r * side, 0, n);
                continue;
            }
            i32 c0 = terrain->intensities.Get(x0 + i, y0 + j), c1 = terrain->intensities.Get(x0 + i + 1, y0 + j),
                c2 = terrain->intensities.Get(x0 + i, y0 + j + 1),
                c3 = terrain->intensities.Get(x0 + i + 1, y0 + j + 1);
            i32 N = (i32)n;
            for (u32 b = 0; b < n; b++)
                for (u32 a = 0; a < n; a++) {
                    i32 ii = (i32)a, jj = (i32)b;
                    i32 lit;
                    // The cell is split along the diagonal from c1 to c2, where both formulas
                    // agree, so no seam shows. N / 2 rounds: with N = 8, c0 = 100, c1 = 180, ii =
                    // 2 and jj = 0 the light is 964 / 8 = 120. At level 3 a cell is one texel and
                    // takes its corner.
                    if (L == 3) lit = c0;
                    else if (ii + jj <= N) lit = (N * c0 + ii * (c1 - c0) + jj * (c2 - c0) + N / 2) / N;
                    else lit = (N * c3 - (N - ii) * (c3 - c2) - (N - jj) * (c3 - c1) + N / 2) / N;
                    // The shadow weight over the bitmap (8 pixels a cell, an 8-pixel border).
                    i32 px = 8 + 8 * (i32)i, py = 8 + 8 * (i32)j;
                    // e sums the weights of the shadowed pixels and W is the sum of all weights,
                    // so e = W leaves the texel dark.
                    u32 e = 0, W;
                    if (L == 0) {
                        static const u32 kW[3] = {1, 2, 1};
                        for (i32 dy = -1; dy <= 1; dy++)
                            for (i32 dx = -1; dx <= 1; dx++)
                                e += kW[dx + 1] * kW[dy + 1] * Pixel(t.shadow, px + ii + dx, py + jj + dy);
                        W = 16;
                    } else if (L == 1) {
                        static const u32 kW[6] = {1, 1, 2, 2, 1, 1};
                        // The window starts two pixels before the texel's own 2 x 2, so
                        // neighbouring texels overlap and the shadow edge is softened.
                        i32 bx = px + 2 * ii - 2, by = py + 2 * jj - 2;
                        for (i32 dy = 0; dy < 6; dy++)
                            for (i32 dx = 0; dx < 6; dx++) e += kW[dx] * kW[dy] * Pixel(t.shadow, bx + dx, by + dy);
                        W = 64;
                    } else {
                        // From here on a texel takes the plain mean of just the pixels it covers,
                        // 4 x 4 or 8 x 8.
                        i32 span = L == 2 ? 4 : 8;
                        for (i32 dy = 0; dy < span; dy++)
                            for (i32 dx = 0; dx < span; dx++)
                                e += Pixel(t.shadow, px + span * ii + dx, py + span * jj + dy);
                        W = L == 2 ? 16 : 64;
                    }
                    if (lit < 0) lit = 0;
                    if (lit > 255) lit = 255;
                    // With W = 16, e = 4 and lit = 200 this gives 12 * 200 / 16 = 150.
                    out[b * side + a] = (u8)(((i32)W - (i32)e) * lit / (i32)W);
                }
        }
}

// Encodes the work buffer's light values into a DXT5 chain with all levels: each level's
// blocks give the next level's 2 x 2 means.
void Compress(TrnTerrain* terrain, u32 side) {
    TrnTex& t = terrain->tex;
    ImgChainFree(t.lightImage);
    const ImgSize size = {side, side};
    t.lightImage = ImgChainAlloc(IMG_FORMAT_DXT5, &size, 0, nullptr);
    t.lightSize = side;
    void* levels[IMG_MAX_LEVELS];
    u32 count = ImgChainLevels(t.lightImage, levels);
    // A copy, because the two buffers trade places after each level and the old values are
    // overwritten.
    u8* cur = (u8*)MemAlloc(side * side, 0, kTrnTexLightFile, __LINE__);
    memcpy(cur, t.work, side * side);
    u8* next = (u8*)MemAlloc(side * side / 4 + 4, MEM_FLAG_ZERO, kTrnTexLightFile, __LINE__);
    for (u32 l = 0; l < count; l++) {
        u32 s = side >> l;
        if (s >= 4) {
            u32 blocks = s / 4;
            for (u32 by = 0; by < blocks; by++)
                for (u32 bx = 0; bx < blocks; bx++)
                    TrnLightBlockEncode(cur + 4 * by * s + 4 * bx, s, t.shadowColour,
                                        (u8*)levels[l] + 16 * (by * blocks + bx), next + 2 * by * (s / 2) + 2 * bx,
                                        s / 2);
        } else {
            // A level smaller than a block: its values repeated over one block.
            u8 pad[16];
            // For s = 2, k = 6 takes row 1, column 0.
            for (u32 k = 0; k < 16; k++) pad[k] = cur[((k / 4) % s) * s + (k % 4) % s];
            u8 half[4];
            TrnLightBlockEncode(pad, 4, t.shadowColour, (u8*)levels[l], half, 2);
            // The repeated pattern puts all four values into each quadrant, so one mean is the
            // whole 1 x 1 level.
            if (s == 2) next[0] = half[0];
        }
        u8* swap = cur;
        cur = next;
        next = swap;
    }
    MemFree(cur);
    MemFree(next);
}

}  // namespace

// Fills the shadow bitmap that TrnLightStep reads. False means the budget was too small and
// nothing has changed, so the call can be repeated.
bool TrnShadowStep(TrnTerrain* terrain, TrnTaskRecord* task, i64* budget) {
    if (*budget < 300) return false;
    *budget -= 300;
    if (!TrnChunkGet(terrain, task->x, task->y)) EdAssertFail("chunk", kTrnTexLightFile, __LINE__);
    TrnTex& t = terrain->tex;
    if (!TrnShadowListDecode(terrain, task->x, task->y, t.shadow)) {
        // Without a readable shadow the chunk is built fully lit, and the task goes on.
        memset(t.shadow, 0, sizeof t.shadow);
        LogPrintf(2, "Shadow decompression failure");
    }
    task->step = 2;
    task->counter = 0;
    return true;
}

// Does one slice or the compression per call, with the task's counter as its memory. The shadow
// bitmap and work buffer belong to the terrain, not the task, so another chunk's steps must not
// run between these calls.
bool TrnLightStep(TrnTerrain* terrain, TrnTaskRecord* task, i64* budget) {
    TrnChunk* c = TrnChunkGet(terrain, task->x, task->y);
    if (!c) EdAssertFail("chunk", kTrnTexLightFile, __LINE__);
    // A negative level is built at full size, as level 0.
    u32 L = c->texLevel < 0 ? 0 : (u32)c->texLevel;
    if (task->counter < kCompress) {
        if (!TrnPay(budget, kSliceCost[L])) return false;
        // Level 0 is split into two slices of 16 cell rows; smaller levels do all 32 at once.
        u32 slices = L == 0 ? 2 : 1, rows = 32 / slices;
        LightRows(terrain, c, L, task->counter * rows, (task->counter + 1) * rows);
        if (++task->counter >= slices) task->counter = kCompress;
        return true;
    }
    if (!TrnPay(budget, kCompressCost[L])) return false;
    Compress(terrain, 256 >> L);
    bool near = (c->flags & TRN_CHUNK_NEAR) && L == 0;
    task->step = near ? 5 : 3;
    task->counter = 0;
    return true;
}
