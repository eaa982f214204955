// The layers of a cell: its corners ordered by surface priority, a base texture in one of four
// variants and up to two transition layers over it. Near chunks draw them as atlas pieces per
// vertex; far chunks bake them block by block into a DXT1 blend image made from the textures'
// transition mosaics.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Engine/Map/TrnTex.h"
#include "Engine/Map/TrnUpdate.h"
#include "Host/Os/OsEndian.h"
#include "Img/Img.h"

namespace {

// Groups turns a cell's corner surfaces, in the order TrnCornerOrder caches, into a base texture
// and masks of corners to cover. TrnCellLayers turns those into atlas UVs, while TrnBlendLoStep
// hands them to ComposeCell, which decodes, mixes and re-encodes blocks. TrnBlendLoFinish then
// fills the small levels from the last composed one, so it must run after the steps have set the
// task's step to 4. Near and far work share one random stream and one corner-order cache in the
// terrain's texture state, so a paused blend task carries its own random state.
const char kTrnTexLayersFile[] = "TrnTexLayers";

// The low two bits of a piece name a quadrant of the texture and kTurned is a flag on top.
// kNoPiece has that flag's bit set too, so test for it before decoding a piece.
enum : u32 { kBlock = 16, kNoPiece = 0xFFFF, kTurned = 0x8000 };

// For each mask of covered corners, the pieces that draw it.
const u16 kMaskPieces[16][2] = {
    {0x8000, 0}, {0x8003, kNoPiece}, {1, kNoPiece}, {0x8000, kNoPiece}, {0x8001, kNoPiece}, {2, kNoPiece}, {0x8001, 1},
    {2, 1},      {3, kNoPiece},      {0x8003, 3},   {0x8002, kNoPiece}, {0x8000, 3},        {0, kNoPiece}, {0, 0x8003},
    {0, 1},      {0x8002, 2}};
// The mosaic tile of each base variant (the tiles made of piece 0, 1, 2, 3 alone).
const u32 kVariantTile[4] = {12, 2, 5, 8};
// With the 111 texel span of PieceUvs a piece runs from 8.5 to 119.5 or from 136.5 to 247.5, which
// keeps samples 8 texels inside its 128 texel quadrant, away from the neighbouring piece.
const float kPieceOffset[4][2] = {{8.5f, 8.5f}, {136.5f, 8.5f}, {8.5f, 136.5f}, {136.5f, 136.5f}};

// A surface without an entry gets 0, the lowest priority, so it sorts towards the base.
u32 Priority(const TrnTerrain* t, u32 surface) {
    return surface < t->surfacePriorities.count ? t->surfacePriorities.data[surface] : 0;
}

// A cell's layers: the base texture and variant, then up to two overlay groups of a texture
// and a mask of corners.
struct CellGroups {
    u32 baseTexture, variant;
    u32 count;
    // Bit c of a mask stands for corner c, not for a place in the sorted order. Four corners of
    // four different priorities fill all three slots.
    u32 texture[3], mask[3];
};

// Walks the corners from lowest to highest priority and opens a group at each change. Corners
// level with the base enter no mask, and different surfaces of equal priority share the texture of
// the first one met. With corners in order 0, 1, 2, 3 and priorities 1, 1, 5, 9, the base is
// corner 0's surface and the masks are 4 and 8.
CellGroups Groups(TrnTerrain* terrain, const u8 surfaces[4], u8 order, u32 variant, RandomStream* random) {
    CellGroups g = {};
    u32 c[4], s[4], p[4];
    for (u32 i = 0; i < 4; i++) {
        c[i] = (order >> (2 * i)) & 3;
        s[i] = surfaces[c[i]];
        p[i] = Priority(terrain, s[i]);
    }
    // Drawn even when the variant is already set: one draw per cell keeps the choices of later
    // cells independent of this one.
    u32 r = random->Next();
    // A stored variant of 0 means no fixed choice, so only 1 to 3 can be forced.
    g.variant = variant ? variant : (r & 3);
    g.baseTexture = s[0];
    u32 prio = p[0];
    for (u32 i = 1; i < 4; i++) {
        if (p[i] != prio) {
            if (g.count == 3) break;
            g.texture[g.count] = s[i];
            g.mask[g.count] = 0;
            g.count++;
            prio = p[i];
        }
        if (g.count) g.mask[g.count - 1] |= 1u << c[i];
    }
    return g;
}

// A texture of the list for a surface index; one beyond the list draws with the first.
const TrnTexture* TextureOf(const TrnTerrain* terrain, u32 surface) {
    const Array<TrnTexture*>& list = terrain->tex.atlas.list;
    // The fallback reads entry 0, so the list must not be empty here.
    return surface < list.count ? list.data[surface] : list.data[0];
}

void PieceUvs(const TrnTerrain* terrain, u32 surface, u32 piece, float* out, u32 layer) {
    const TrnAtlas& a = terrain->tex.atlas;
    const TrnTexture* t = TextureOf(terrain, surface);
    u32 n = piece & 3;
    float u = ((float)t->atlas[0] + kPieceOffset[n][0]) * a.texelU,
          v = ((float)t->atlas[1] + kPieceOffset[n][1]) * a.texelV;
    float w = 111.0f * a.texelU, h = 111.0f * a.texelV;
    float uv[4][2] = {{u, v}, {u + w, v}, {u, v + h}, {u + w, v + h}};
    for (u32 k = 0; k < 4; k++) {
        // Reversing the four corners turns the piece by 180 degrees. For 0x8003, vertex 0 gets
        // offset (247.5, 247.5) and vertex 3 gets (136.5, 136.5).
        const float* src = (piece & kTurned) ? uv[3 - k] : uv[k];
        out[6 * k + 2 * layer] = src[0];
        out[6 * k + 2 * layer + 1] = src[1];
    }
}

// Each vertex carries three UV pairs whatever the cell needs, so an unused layer is pointed at a
// one-texel square at the atlas's transparent position.
void EmptyUvs(const TrnTerrain* terrain, float* out, u32 layer) {
    const TrnAtlas& a = terrain->tex.atlas;
    float c = a.transparent[0], d = a.transparent[1];
    const float uv[4][2] = {{c, d}, {c + a.texelU, d}, {c, d + a.texelV}, {c + a.texelU, d + a.texelV}};
    for (u32 k = 0; k < 4; k++) {
        out[6 * k + 2 * layer] = uv[k][0];
        out[6 * k + 2 * layer + 1] = uv[k][1];
    }
}

// ---- the far blend ----

struct Rgb {
    i32 r, g, b;  // 5, 6 and 5 bits
};

Rgb Unpack(u32 c) { return {(i32)(c >> 11 & 31), (i32)(c >> 5 & 63), (i32)(c & 31)}; }
u32 Pack(const Rgb& c) { return (u32)c.r << 11 | (u32)c.g << 5 | (u32)c.b; }

// Builds four colours whatever the order of the ends. That suits DXT3, and also the DXT1 blocks of
// EncodeDxt1, which have colour0 above colour1 or use index 0 alone. Thirds round to nearest: 31
// and 0 give 21 and 10.
void Palette(const u8* colourBlock, Rgb out[4]) {
    Rgb a = Unpack(OsLoadLe16(colourBlock)), b = Unpack(OsLoadLe16(colourBlock + 2));
    out[0] = a;
    out[1] = b;
    out[2] = {(2 * a.r + b.r + 1) / 3, (2 * a.g + b.g + 1) / 3, (2 * a.b + b.b + 1) / 3};
    out[3] = {(a.r + 2 * b.r + 1) / 3, (a.g + 2 * b.g + 1) / 3, (a.b + 2 * b.b + 1) / 3};
}

// The texels of a DXT3 block's colour part at 5/6/5 precision.
void DecodeColours(const u8* dxt3, Rgb out[16]) {
    Rgb p[4];
    Palette(dxt3 + 8, p);
    u32 idx = OsLoadLe32(dxt3 + 12);
    for (u32 i = 0; i < 16; i++) out[i] = p[(idx >> (2 * i)) & 3];
}

// DXT1 of 16 texels: the end colours are the texels of least and greatest key 3R + 5G + B,
// colour0 the larger 565 value; each texel's index is its key's place between them.
void EncodeDxt1(const Rgb t[16], u8* out) {
    u32 lo = 0, hi = 0;
    i32 key[16];
    for (u32 i = 0; i < 16; i++) {
        key[i] = 3 * t[i].r + 5 * t[i].g + t[i].b;
        if (key[i] < key[lo]) lo = i;
        if (key[i] >= key[hi]) hi = i;
    }
    u32 cLo = Pack(t[lo]), cHi = Pack(t[hi]);
    // DXT1 has four colours only when colour0 is the larger value, and the greater key need not
    // be. Pure green (key 315, 0x07E0) beats pure red (key 93, 0xF800) by key but not by value, so
    // the low end goes first there.
    bool hiFirst = cHi >= cLo;
    u32 c0 = hiFirst ? cHi : cLo, c1 = hiFirst ? cLo : cHi;
    OsStoreLe16(out, c0);
    OsStoreLe16(out + 2, c1);
    u32 indices = 0;
    i32 span = key[hi] - key[lo];
    // Equal ends would select the three-colour mode, where index 3 is transparent, so the indices
    // stay 0. The span test also guards the division.
    if (c0 != c1 && span > 0) {
        // Steps from the low end: 0 low, 1 a third, 2 two thirds, 3 high.
        static const u32 kFromHigh[4] = {1, 3, 2, 0}, kFromLow[4] = {0, 2, 3, 1};
        for (u32 i = 0; i < 16; i++) {
            // Three times the distance over the span, rounded to nearest. A distance of 40 in a
            // span of 90 gives 330 / 180 = 1, which is index 3 when the high end is colour0.
            u32 step = (u32)((3 * (key[i] - key[lo]) * 2 + span) / (2 * span));
            indices |= (hiFirst ? kFromHigh[step] : kFromLow[step]) << (2 * i);
        }
    }
    OsStoreLe32(out + 4, indices);
}

// The tile of mosaic level d of a texture: (8 >> d)^2 blocks, tile-major.
const u8* MosaicTile(const TrnTexture* t, u32 tile, u32 d) {
    // Relies on the mosaic being stored tile-major, which makes a tile one contiguous run. At d =
    // 1 a tile has 16 blocks, so tile 5 starts at byte 1280. Only d from 0 to 3 is valid, as the
    // mosaic keeps four levels.
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(t->small, levels);
    u32 blocks = (8 >> d) * (8 >> d);
    return (const u8*)levels[d] + kBlock * blocks * tile;
}

void ComposeCell(TrnTerrain* terrain, const CellGroups& g, u32 d, u8* image, u32 rowBlocks, u32 cx, u32 cy) {
    u32 n = 8 >> d;  // blocks a cell side
    const u8* base = MosaicTile(TextureOf(terrain, g.baseTexture), kVariantTile[g.variant & 3], d);
    const u8* over[3];
    u32 layers = g.count < 2 ? g.count : 2;  // a cell holds at most two overlay groups
    for (u32 i = 0; i < layers; i++) over[i] = MosaicTile(TextureOf(terrain, g.texture[i]), g.mask[i] & 15, d);
    for (u32 by = 0; by < n; by++)
        for (u32 bx = 0; bx < n; bx++) {
            u32 b = by * n + bx;
            Rgb t[16];
            DecodeColours(base + kBlock * b, t);
            // Layers go on in ascending priority, so a later one covers an earlier one where both
            // are opaque.
            for (u32 i = 0; i < layers; i++) {
                const u8* o = over[i] + kBlock * b;
                Rgb oc[16];
                DecodeColours(o, oc);
                u64 alpha = 0;
                for (u32 k = 0; k < 8; k++) alpha |= (u64)o[k] << (8 * k);
                for (u32 k = 0; k < 16; k++) {
                    // Widens 4-bit alpha to 0..255, so 15 replaces the texel entirely and 0 leaves
                    // it as it was.
                    i32 a = 17 * (i32)((alpha >> (4 * k)) & 15);
                    t[k].r = (a * oc[k].r + (255 - a) * t[k].r) / 255;
                    t[k].g = (a * oc[k].g + (255 - a) * t[k].g) / 255;
                    t[k].b = (a * oc[k].b + (255 - a) * t[k].b) / 255;
                }
            }
            // A DXT1 block takes 8 bytes. For d = 1, cell (2, 1) starts at block 4 * 128 + 8 =
            // 520, byte 4160.
            EncodeDxt1(t, image + 8 * ((cy * n + by) * rowBlocks + cx * n + bx));
        }
}

}  // namespace

void TrnCornerOrder(TrnTerrain* terrain, i32 cx, i32 cy) {
    TrnTex& t = terrain->tex;
    // The key is the chunk alone, so changed surfaces or priorities take effect here only once
    // cachedChunk no longer names this chunk.
    if (t.cachedChunk[0] == cx && t.cachedChunk[1] == cy) return;
    u32 x0 = 32 * (u32)cx, y0 = 32 * (u32)cy;
    for (u32 j = 0; j < 32; j++)
        for (u32 i = 0; i < 32; i++) {
            // The last column and row of cells read corners at offset 32, on the border with the
            // next chunk.
            u32 s[4] = {terrain->surfaces.Get(x0 + i, y0 + j), terrain->surfaces.Get(x0 + i + 1, y0 + j),
                        terrain->surfaces.Get(x0 + i, y0 + j + 1), terrain->surfaces.Get(x0 + i + 1, y0 + j + 1)};
            u32 slot[4] = {0, 1, 2, 3};
            static const u32 kPairs[6][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
            for (const auto& pr : kPairs)
                if (Priority(terrain, s[slot[pr[0]]]) > Priority(terrain, s[slot[pr[1]]])) {
                    u32 x = slot[pr[0]];
                    slot[pr[0]] = slot[pr[1]];
                    slot[pr[1]] = x;
                }
            // Two bits per place, lowest priority in the low bits. Priorities 3, 1, 2, 0 sort to
            // corners 3, 1, 2, 0 and give 0x27.
            t.cornerOrder[32 * j + i] = (u8)(slot[0] | slot[1] << 2 | slot[2] << 4 | slot[3] << 6);
        }
    t.cachedChunk[0] = cx;
    t.cachedChunk[1] = cy;
}

u32 TrnCellVariant(const TrnTerrain* terrain, u32 x, u32 y) {
    const TrnTerrain::Variants& v = terrain->variants;
    if (x >= v.width || y >= v.height) return 0;
    // Four cells share a byte. With a width of 32, cell (6, 1) sits in byte 9 at bits 4 and 5.
    // Cells outside the map return 0, which Groups treats as a random choice.
    return (v.bytes.data[y * (v.width / 4) + x / 4] >> (2 * (x % 4))) & 3;
}

void TrnCellLayers(TrnTerrain* terrain, const u8 surfaces[4], u8 order, u32 variant, float out[24]) {
    CellGroups g = Groups(terrain, surfaces, order, variant, &terrain->tex.random);
    PieceUvs(terrain, g.baseTexture, g.variant, out, 0);
    u32 layer = 1;
    // A mask may need two pieces, such as 0x8001 and 1 for mask 6. That uses up both overlay
    // layers, and later groups are then not drawn.
    for (u32 i = 0; i < g.count && layer < 3; i++) {
        const u16* pieces = kMaskPieces[g.mask[i] & 15];
        for (u32 k = 0; k < 2 && layer < 3; k++)
            if (pieces[k] != kNoPiece) PieceUvs(terrain, g.texture[i], pieces[k], out, layer++);
    }
    for (; layer < 3; layer++) EmptyUvs(terrain, out, layer);
}

// The blend image is built band by band: the task's counter holds (level + 1) << 8 | row.
bool TrnBlendLoStep(TrnTerrain* terrain, TrnTaskRecord* task, i64* budget) {
    // Payment comes before any change, so a refused step leaves the task as it was and can be
    // repeated.
    if (!TrnPay(budget, 1000)) return false;
    TrnChunk* c = TrnChunkGet(terrain, task->x, task->y);
    if (!c) EdAssertFail("chunk", kTrnTexLayersFile, __LINE__);
    TrnTex& t = terrain->tex;
    // L is the detail level the image starts at, and d below counts from the 1024 texel level. L
    // must not exceed 3, the last index of kRows.
    u32 L = c->texLevel < 0 ? 0 : (u32)c->texLevel;
    u32 d = task->counter ? (task->counter >> 8) - 1 : L, row = task->counter & 0xFF;
    if (!task->counter || !t.blendImage) {
        ImgChainFree(t.blendImage);
        const ImgSize size = {1024u >> L, 1024u >> L};
        t.blendImage = ImgChainAlloc(IMG_FORMAT_DXT1, &size, 0, nullptr);
        t.blendSize = 1024 >> L;
        d = L;
        row = 0;
    }
    // Each level restarts from the same chunk seed and visits the cells in the same order, so a
    // cell gets the same random variant at every level.
    if (row == 0) t.random.Seed((u32)task->y ^ ((u32)task->x << 16));
    else t.random.state = task->random;
    // Rows of cells per step. Levels 0 to 2 thus cost 2048 blocks a step and level 3 costs 1024,
    // so a full image from level 0 takes 32 + 8 + 2 + 1 = 43 steps.
    static const u32 kRows[4] = {1, 4, 16, 32};
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(t.blendImage, levels);
    u32 rowBlocks = (1024u >> d) / 4;
    TrnCornerOrder(terrain, task->x, task->y);
    u32 x0 = 32 * (u32)task->x, y0 = 32 * (u32)task->y;
    for (u32 j = row; j < row + kRows[d] && j < 32; j++)
        for (u32 i = 0; i < 32; i++) {
            u8 s[4] = {terrain->surfaces.Get(x0 + i, y0 + j), terrain->surfaces.Get(x0 + i + 1, y0 + j),
                       terrain->surfaces.Get(x0 + i, y0 + j + 1), terrain->surfaces.Get(x0 + i + 1, y0 + j + 1)};
            CellGroups g =
                Groups(terrain, s, t.cornerOrder[32 * j + i], TrnCellVariant(terrain, x0 + i, y0 + j), &t.random);
            ComposeCell(terrain, g, d, (u8*)levels[d - L], rowBlocks, i, j);
        }
    row += kRows[d];
    // The stream is shared with TrnCellLayers, which may draw from it between two steps, so the
    // position is kept in the task.
    task->random = t.random.state;
    if (row >= 32) {
        row = 0;
        d++;
    }
    // At d = 3 a cell is a single block. Smaller cells cannot be composed block by block and are
    // left to TrnBlendLoFinish.
    if (d > 3) {
        task->step = 4;
        task->counter = 0;
    } else {
        // Level 1, row 8 is stored as 0x208. Adding one to the level keeps 0 free to mean not
        // started.
        task->counter = (d + 1) << 8 | row;
    }
    return true;
}

bool TrnBlendLoFinish(TrnTerrain* terrain, TrnTaskRecord* task, i64* budget) {
    if (!TrnPay(budget, 265)) return false;
    TrnChunk* c = TrnChunkGet(terrain, task->x, task->y);
    if (!c) EdAssertFail("chunk", kTrnTexLayersFile, __LINE__);
    TrnTex& t = terrain->tex;
    if (t.blendImage) {
        u32 L = c->texLevel < 0 ? 0 : (u32)c->texLevel;
        void* levels[IMG_MAX_LEVELS];
        u32 count = ImgChainLevels(t.blendImage, levels);
        // Levels from the one whose cells are 2 texels wide (d = 4) down to 1 x 1.
        for (u32 m = 4 - L; m < count; m++) {
            // Each level is made from the one before it, so they must be built in descending size.
            // With L = 0 the first is m = 4, 64 texels wide, read from 128.
            u32 side = (1024u >> L) >> m, srcSide = side * 2;
            u32 blocks = (side + 3) / 4, srcBlocks = (srcSide + 3) / 4;
            const u8* src = (const u8*)levels[m - 1];
            u8* dst = (u8*)levels[m];
            for (u32 by = 0; by < blocks; by++)
                for (u32 bx = 0; bx < blocks; bx++) {
                    Rgb out[16];
                    for (u32 k = 0; k < 16; k++) {
                        // Levels narrower than a block repeat their texels to fill it: at side 2,
                        // column 3 reads x = 1.
                        u32 x = (bx * 4 + k % 4) % side, y = (by * 4 + k / 4) % side;
                        i32 r = 0, g = 0, b = 0;
                        for (u32 q = 0; q < 4; q++) {
                            u32 sx = 2 * x + q % 2, sy = 2 * y + q / 2;
                            const u8* blk = src + 8 * ((sy / 4) * srcBlocks + sx / 4);
                            Rgb p[4];
                            Palette(blk, p);
                            Rgb v = p[(OsLoadLe32(blk + 4) >> (2 * ((sy % 4) * 4 + sx % 4))) & 3];
                            r += v.r, g += v.g, b += v.b;
                        }
                        // Averages the 2 x 2 source texels, with the added 2 rounding to nearest.
                        out[k] = {(r + 2) / 4, (g + 2) / 4, (b + 2) / 4};
                    }
                    EncodeDxt1(out, dst + 8 * (by * blocks + bx));
                }
        }
    }
    task->step = 5;
    return true;
}
