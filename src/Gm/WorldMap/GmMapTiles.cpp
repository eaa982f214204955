// What follows the player's progress and the moving view in the world art: the cache of
// full-resolution art tiles (streamed around the view, faded in, evicted when unused, their
// unexplored corners faded out), the explored-area masks of the zoomed-out view (DXT3 alpha
// written in power-of-two regions) and the trail dots of the current map.
#include <math.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "Av/Av.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCli.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "Gr/GrDev.h"
#include "Gr/GrDyn.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Img/Img.h"

namespace {

const char kTilesSrc[] = "GmMapTiles";
constexpr u32 kRampFile = 52024;
constexpr float kKeepSeconds = 10;

// An index past the last word reads as unexplored. Index 70 is bit 6 of word 2.
u32 Bit(const u32* bits, u32 words, u64 index) { return (index >> 5) < words && (bits[index >> 5] >> (index & 31) & 1); }

// The explored share of four cells given by their bit numbers: three set bits give 0.75.
float CountOf(u32 n, u32 a, u32 b, u32 c, u32 d) {
    return (float)((n >> a & 1) + (n >> b & 1) + (n >> c & 1) + (n >> d & 1)) / 4;
}

// A tile's cells with their explored corners (format 769: position, tile coordinates, corner
// value twice).
HGrGeoset TileGeometry(u32 tx, u32 ty) {
    Array<GmMapVertexT2> v;
    Array<u16> idx;
    v.Reserve(16 * 16 * 4, 0);
    for (u32 i = 0; i < 16; i++)
        for (u32 j = 0; j < 16; j++) {
            // A tile has 16 x 16 explored cells, so column j of tile tx is cell 16 * tx + j of the
            // world's grid.
            float w[4];
            GmMapCornerValues(GmMapExploredNeighbours((i32)(16 * tx + j), (i32)(16 * ty + i)), w);
            // A cell is 32 map units wide and a tile 512: tile 2, column 3 starts at 1120.
            const float x0 = (float)(512 * tx + 32 * j), x1 = x0 + 32;
            const float y0 = (float)(512 * ty + 32 * i), y1 = y0 + 32;
            const float u0 = (float)j / 16, u1 = (float)(j + 1) / 16, s0 = (float)i / 16, s1 = (float)(i + 1) / 16;
            const u16 first = (u16)v.count;
            // The vertices go upper left, upper right, lower left, lower right, the order in which
            // GmMapCornerValues writes its four results. A change to one needs the same change to
            // the other.
            v.Add(GmMapVertexT2{x0, -y0, 0, u0, s0, w[0], w[0]});
            v.Add(GmMapVertexT2{x1, -y0, 0, u1, s0, w[1], w[1]});
            v.Add(GmMapVertexT2{x0, -y1, 0, u0, s1, w[2], w[2]});
            v.Add(GmMapVertexT2{x1, -y1, 0, u1, s1, w[3], w[3]});
            const u16 quad[6] = {0, 3, 2, 0, 1, 3};
            for (u16 q : quad) idx.Add((u16)(first + q));
        }
    return GrGeosetCreate(v.count, GM_MAP_FVF_T2, v.data, idx.count, idx.data, 0);
}

// The smallest power of two not below v: 0 gives 1, 5 gives 8 and 8 stays 8. UpdateMasks passes
// region sides no larger than maskSize.
u32 NextPow2(u32 v) {
    u32 p = 1;
    while (p < v) p <<= 1;
    return p;
}

}  // namespace

// ---- explored neighbourhoods ----

u32 GmMapExploredNeighbours(i32 cx, i32 cy) {
    const u32* size = ChCliGetExploredSize();
    if (!size[0] || !size[1]) return 0;
    u32 words = 0;
    const u32* bits = ChCliGetExploredBits(&words);
    u32 n = 0;
    for (i32 dy = -1; dy <= 1; dy++)
        for (i32 dx = -1; dx <= 1; dx++) {
            // 64-bit sums keep a cell at the limit of i32 from overflowing and let negative
            // positions be compared with the unsigned size.
            const i64 x = (i64)cx + dx, y = (i64)cy + dy;
            // Cells outside the grid leave their bit clear, so the explored area fades out towards
            // the world's border too.
            if (x < 0 || y < 0 || x >= (i64)size[0] || y >= (i64)size[1]) continue;
            // Bits run row by row through the 3 x 3 block: 0 is the upper left neighbour, 4 the
            // cell itself, 8 the lower right one.
            if (Bit(bits, words, (u64)x + (u64)y * size[0])) n |= 1u << ((dy + 1) * 3 + dx + 1);
        }
    return n;
}

// Each corner takes the share of the four cells that meet there. Adjacent cells count the same
// four for a shared corner, so their values agree and no seam shows. With the middle cell alone
// explored (n = 16), each corner is 0.25.
void GmMapCornerValues(u32 n, float out[4]) {
    out[0] = CountOf(n, 0, 1, 3, 4);
    out[1] = CountOf(n, 1, 2, 4, 5);
    out[2] = CountOf(n, 3, 4, 6, 7);
    out[3] = CountOf(n, 4, 5, 7, 8);
}

// Writes the alpha half of one DXT3 block, 4 bits a texel, by interpolating the corner values. All
// nine cells explored gives 15 in each texel, bytes of 0xFF; n = 16 gives floor(3.75) = 3, bytes
// of 0x33.
void GmMapMaskBlockAlpha(u32 n, u8 out[8]) {
    memset(out, 0, 8);
    if (!n) return;
    float w[4];
    GmMapCornerValues(n, w);
    for (u32 r = 0; r < 4; r++)
        for (u32 c = 0; c < 4; c++) {
            // Texels sample at 0, 0.25, 0.5 and 0.75; the value at 1 belongs to the first texel of
            // the next block, which carries the slope on.
            const float u = (float)c * 0.25f, v = (float)r * 0.25f;
            const float left = w[0] + (w[2] - w[0]) * v, right = w[1] + (w[3] - w[1]) * v;
            const u32 a = (u32)floorf(15 * (left + (right - left) * u));
            const u32 t = r * 4 + c;
            // Even texels fill the low half of a byte and odd ones the high half. The bits are
            // OR-ed in, which relies on the memset above.
            out[t / 2] |= (u8)(std::min(a, 15u) << (t & 1 ? 4 : 0));
        }
}

// ---- the tile cache ----

void GmMapTileCache::Construct(u32 worldRow) {
    world = worldRow;
    // 1 means that the art material has not been tried on the device yet. BuildModel turns it into
    // 2 when it is accepted or 0 when it is refused.
    enabled = 1;
    ramp = GmMapLoadTexture(kRampFile, 16);
    tiles.Init((i32)offsetof(GmMapTile, node), 8);
    tiles.maxBuckets = 1024;
}

// The tile must leave the table and both lists before it is deleted, because Update goes through
// the lists by raw pointer.
void GmMapTileCache::Free(GmMapTile* t) {
    tiles.Remove(t);
    for (std::vector<GmMapTile*>* list : {&pending, &fading})
        list->erase(std::remove(list->begin(), list->end(), t), list->end());
    HandleCloseSafe(t->model);
    HandleCloseSafe(t->file);
    delete t;
}

void GmMapTileCache::Destroy() {
    while (GmMapTile* t = tiles.First()) Free(t);
    pending.clear();
    fading.clear();
    tiles.Destruct();
    HandleCloseSafe(ramp);
    ramp = nullptr;
}

GmMapTile* GmMapTileCache::Find(u32 x, u32 y) const {
    HashKey8::Arg key{{x, y}};
    return tiles.Find(key);
}

// Asks for a tile or, if it is already in the table, just renews its time of last use. A tile with
// no art or unreadable art also keeps its entry, so its file is not opened again on each call
// while it stays in use.
void GmMapTileCache::Request(u32 x, u32 y, float now, u32 loadNow) {
    if (GmMapTile* t = Find(x, y)) {
        t->lastUse = now;
        return;
    }
    if (!enabled) return;
    GmMapTile* t = new GmMapTile();
    t->key = HashKey8::Arg{{x, y}};
    HashLinks::Init(&t->node);
    tiles.Add(t, HashKey8::HashOf(t->key));
    const wchar* name = world <= 6 ? ConstWorldMapGetTileA(world, x, y) : nullptr;
    if (name) {
        u32 error = 0;
        t->file = FileOpen(name, FILE_OPEN_READ, &error);
        // New tiles go to the front, where Update looks first, so the latest requests are loaded
        // before older ones.
        if (t->file) pending.insert(pending.begin(), t);
    }
    // A forced load does not check whether the data is ready. The tile leaves the pending list,
    // since Load must not meet it twice, and it skips the fade.
    if (loadNow && t->file) {
        Load(t, 1);
        pending.erase(std::remove(pending.begin(), pending.end(), t), pending.end());
        t->fade = 0;
    }
    t->lastUse = now;
}

// Returns 1 when the tile is finished with, whether its art could be used or not, and 0 when it
// has to stay pending. The tile must have an open file and no model yet.
u32 GmMapTileCache::Load(GmMapTile* t, u32 forced) {
    if (t->model || !t->file) EdAssertFail("tile to load", kTilesSrc, ED_LINE(380));
    if (!enabled) return 0;
    if (!forced && !FileIsDataReady(t->file)) return 0;
    u32 bytes = 0;
    const void* data = FileLockData(t->file, &bytes);
    void* pixels = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    u32 size[2] = {0, 0}, levels = 0;
    const u32 decoded = data && GrImageDecode(bytes, data, &pixels, nullptr, &format, size, &levels);
    // The decoded pixels are in a buffer of their own, so the file data can be released before the
    // texture is made.
    if (data) FileUnlockData(t->file, data);
    if (decoded && GrTextureSizeIsValid(size)) {
        HGrTexture texture = GrTextureCreate(pixels, format, size, levels, 0x20);
        BuildModel(t, texture);
        HandleClose(texture);
    } else {
        if (decoded)
            LogPrintf(1, "GmMapTiles: the art of tile (%u, %u) is %u x %u", t->key.words[0], t->key.words[1], size[0],
                      size[1]);
        else
            LogPrintf(1, "GmMapTiles: the art of tile (%u, %u) cannot be read (%u bytes)", t->key.words[0],
                      t->key.words[1], bytes);
        // With the file closed and no model the tile stays in the table as an empty entry, which
        // Draw skips, until it is evicted.
        HandleClose(t->file);
        t->file = nullptr;
    }
    if (pixels) ImgChainFree(pixels);
    return 1;
}

void GmMapTileCache::BuildModel(GmMapTile* t, HGrTexture texture) {
    if (!enabled) EdAssertFail("enabled", kTilesSrc, ED_LINE(420));
    // The ramp (second coordinate set, the corner values) gives the alpha, times the model's
    // (its colour is the texture factor); the tile gives the colour, times the model's. The
    // ramp is clamped at both ends (flags 0x80, 0x100), so that a corner value of 1 is the
    // ramp's end, not its start wrapped round. Sort order 15: the tiles lie over the base
    // picture drawn in the same call (a translucent material of the default order 11).
    const u32 kinds[1] = {7}, stages[1] = {2}, combine[2] = {0x206, 0x1}, colourOps[2] = {0, 13},
              alphaOps[2] = {13, 16};
    const u32 stageFlags[2] = {0x80 | 0x100, 0};
    const i32 slots[2] = {1, 0};
    const HGrTexture textures[2] = {ramp, texture};
    HGrMaterial material = GrMaterialCreateMapped(1, kinds, stages, 2, combine, textures, colourOps, alphaOps,
                                                  stageFlags, slots, nullptr, 992, 15);
    // The device is asked once, with the first tile's material; later tiles find 2 here and skip
    // the test.
    if (enabled == 1) {
        const u32 accepted = material && GrDeviceHasDefault() && GrDevicePrepareMaterial(nullptr, material);
        if (!accepted) {
            LogPrintf(1, "GmMapTiles: the device refused the art material; art tiles are off");
            // From here on Request adds no new tiles and Load returns at once, so the base picture
            // is left to show by itself.
            enabled = 0;
            HandleCloseSafe(material);
            return;
        }
        enabled = 2;
    }
    if (!material) return;
    HGrGeoset geo = TileGeometry(t->key.words[0], t->key.words[1]);
    t->model = GrModelCreate(1, &geo, &material, nullptr, nullptr);
    GmMapPlaceIdentity(t->model);
    HandleClose(geo);
    HandleClose(material);
}

// Finishes at most one pending tile a call, which spreads the cost of decoding over several
// frames, then advances the fades.
void GmMapTileCache::Update(float dt) {
    for (size_t i = 0; i < pending.size(); i++) {
        GmMapTile* t = pending[i];
        // A tile whose data has not arrived does not hold up the ones behind it.
        if (!Load(t, 0)) continue;
        pending.erase(pending.begin() + (std::ptrdiff_t)i);
        if (t->model) fading.push_back(t);
        // Leaving the loop here also means the index is not used again after the erase.
        break;
    }
    for (size_t i = 0; i < fading.size();) {
        GmMapTile* t = fading[i];
        t->fade -= dt;
        // The next tile moves into slot i after an erase, so i advances only when nothing was
        // removed.
        if (t->fade <= 0) fading.erase(fading.begin() + (std::ptrdiff_t)i);
        else i++;
    }
}

void GmMapTileCache::Evict(float now) {
    for (GmMapTile* t = tiles.First(); t;) {
        // The successor is fetched first because Free deletes t. A tile last used at second 3 goes
        // at second 13.
        GmMapTile* next = tiles.Next(t);
        if (now - t->lastUse >= kKeepSeconds) Free(t);
        t = next;
    }
}

void GmMapTileCache::Draw(u32 x, u32 y, Array<HGrModel>* list, float a) {
    GmMapTile* t = Find(x, y);
    if (!t || !t->model) return;
    // fade counts down from a quarter of a second: 0.25 left gives nothing, 0.125 gives half of a,
    // and 0 or less gives a in full.
    const float shown = t->fade > 0 ? a * (1 - t->fade / 0.25f) : a;
    const u32 colour = (u32)floorf(std::clamp(shown, 0.0f, 1.0f) * 255) << 24 | 0xFFFFFF;
    GrModelSetColor(t->model, &colour);
    list->Add(t->model);
}

// Rebuilds the geometry of loaded tiles in a half-open range after the explored area has changed.
// Tiles without a model need nothing, as BuildModel reads the explored bits when their turn comes.
void GmMapTileCache::RefreshTiles(i32 x0, i32 y0, i32 x1, i32 y1) {
    x0 = std::max(0, x0), y0 = std::max(0, y0);
    for (GmMapTile* t = tiles.First(); t; t = tiles.Next(t)) {
        const i64 x = t->key.words[0], y = t->key.words[1];
        if (!t->model || x < x0 || x >= x1 || y < y0 || y >= y1) continue;
        HGrGeoset geo = TileGeometry((u32)x, (u32)y);
        GrModelSetPartGeoset(t->model, 0, geo);
        HandleClose(geo);
    }
}

// ---- the view's detail span, masks and dots ----

void GmMapView::SetDetailRect(const float r[4]) {
    const float w = r[2] - r[0], h = r[3] - r[1];
    // The span depends on the size alone, so small rounding differences while the view moves do
    // not change the number of tiles.
    if (fabsf(w - detailExtent[0]) > 0.01f || fabsf(h - detailExtent[1]) > 0.01f) {
        detailExtent[0] = w, detailExtent[1] = h;
        // The extra tile covers a view that starts inside one: a width of 1000 gives 2 + 1 = 3,
        // and from x = 500 it does touch tiles 0, 1 and 2.
        span[0] = (u32)std::clamp(ceilf(w / 512) + 1, 0.0f, 64.0f);
        span[1] = (u32)std::clamp(ceilf(h / 512) + 1, 0.0f, 64.0f);
    }
    // The limits keep the conversion to i32 defined for extreme positions; tiles outside the world
    // are dropped in the loop below.
    spanOrigin[0] = (i32)std::clamp(floorf(r[0] / 512), -1e6f, 1e6f);
    spanOrigin[1] = (i32)std::clamp(floorf(r[1] / 512), -1e6f, 1e6f);
    detailOrigin[0] = r[0], detailOrigin[1] = r[1];
    for (u32 row = 0; row < span[1]; row++)
        for (u32 col = 0; col < span[0]; col++) {
            const i64 x = (i64)spanOrigin[0] + col, y = (i64)spanOrigin[1] + row;
            // The first call loads its tiles on the spot so that the view does not open on bare
            // base art; later ones are streamed.
            if (x >= 0 && y >= 0 && x < tiles[0] && y < tiles[1]) cache.Request((u32)x, (u32)y, time, firstRequest);
        }
    firstRequest = 0;
}

void GmMapView::LoadDetailArea(const float r[4]) {
    // The margin is needed because a newly explored cell also changes the corner values of its
    // neighbours, which may be in the next tile. A left edge of 600 less 128 reaches back into
    // tile 0.
    cache.RefreshTiles((i32)floorf((r[0] - 128) / 512), (i32)floorf((r[1] - 128) / 512),
                       (i32)ceilf((r[2] + 128) / 512), (i32)ceilf((r[3] + 128) / 512));
    if (!maskSize || !masks[0]) return;
    // Map units per mask texel. With maskSize at 64 texels a tile, undivided by rounding, this is
    // 512 / 64 = 8, and the 16 texels of margin below equal the 128 units above.
    const float q = (float)tiles[0] * 512 / ((float)maskSize * (float)masks[0]);
    const float texels[2] = {(float)(maskSize * masks[0]), (float)(maskSize * masks[1])};
    const float x0 = std::clamp(floorf(r[0] / q - 16), 0.0f, texels[0]), y0 = std::clamp(floorf(r[1] / q - 16), 0.0f, texels[1]);
    const float x1 = std::clamp(ceilf(r[2] / q + 16), 0.0f, texels[0]), y1 = std::clamp(ceilf(r[3] / q + 16), 0.0f, texels[1]);
    UpdateMasks((u32)x0, (u32)y0, (u32)x1, (u32)y1);
}

// Rewrites the masks within a half-open rectangle, given in texels across all mask textures laid
// side by side. Each texture it touches gets one region of its own.
void GmMapView::UpdateMasks(u32 x0, u32 y0, u32 x1, u32 y1) {
    const u32 S = maskSize;
    if (!S) return;
    // Regions must start on a 4 x 4 block, the unit in which DXT3 is stored.
    x0 &= ~3u, y0 &= ~3u;
    for (u32 i = 0; i < masks[1]; i++)
        for (u32 j = 0; j < masks[0]; j++) {
            const u32 tx0 = j * S, ty0 = i * S;
            u32 rx0 = std::max(x0, tx0), ry0 = std::max(y0, ty0);
            const u32 rx1 = std::min(x1, tx0 + S), ry1 = std::min(y1, ty0 + S);
            if (rx0 >= rx1 || ry0 >= ry1) continue;
            // Sides are rounded up to a power of two between 4 and the texture's size: 20 texels
            // become 32.
            const u32 w = std::clamp(NextPow2(rx1 - rx0), 4u, S), h = std::clamp(NextPow2(ry1 - ry0), 4u, S);
            // A region that would pass the texture's end is moved back to end there.
            if (rx0 + w > tx0 + S) rx0 = tx0 + S - w;
            // For a texture of 256, a start at 236 with a height of 32 would end at 268, so the
            // region starts at 224 instead.
            if (ry0 + h > ty0 + S) ry0 = ty0 + S - h;
            std::vector<u8> bytes((size_t)w * h, 0);  // 16 bytes per 4 x 4 block
            for (u32 by = 0; by < h / 4; by++)
                for (u32 bx = 0; bx < w / 4; bx++) {
                    // One block stands for one explored cell, so texel / 4 is the cell's position
                    // in the world's grid.
                    const u32 n = GmMapExploredNeighbours((i32)(rx0 / 4 + bx), (i32)(ry0 / 4 + by));
                    // The first 8 bytes of a block are its alpha; the 8 colour bytes stay zero
                    // from the vector's initial fill.
                    GmMapMaskBlockAlpha(n, bytes.data() + (by * (w / 4) + bx) * 16);
                }
            if (maskLog) maskLog->push_back(MaskWrite{i * masks[0] + j, {rx0 - tx0, ry0 - ty0}, {w, h}, bytes});
            HGrTexture region = GmMapTextureFromLevel(IMG_FORMAT_DXT3, w, h, bytes.data(), 50);
            const u32 at[2] = {rx0 - tx0, ry0 - ty0};
            GrTextureBlt(maskTextures.data[i * masks[0] + j], at, region, 4);
            HandleClose(region);
        }
}

void GmMapView::BuildDots() {
    u32 size[2] = {0, 0};
    const u16* grid = AvGetFootprintState(size);
    if (!grid || !size[0] || !size[1] || !dots) return;
    const float bx0 = (float)bounds.x0, by1 = (float)bounds.y1;
    // A trail cell is 12 map units wide (1152 / 96): 100 units from the left edge is column 8.
    // Rows count upwards from the bounds' lower edge, hence by1 - y.
    const i32 cx = (i32)std::clamp(floorf((player.x - bx0) * 96 / 1152), 0.0f, (float)(size[0] - 1));
    const i32 cy = (i32)std::clamp(floorf((by1 - player.y) * 96 / 1152), 0.0f, (float)(size[1] - 1));
    // The dots are rebuilt when the player enters another cell, not on each frame.
    if (cx == lastTrailCell[0] && cy == lastTrailCell[1]) return;
    lastTrailCell[0] = cx, lastTrailCell[1] = cy;
    u32 count = 0;
    for (u64 k = 0; k < (u64)size[0] * size[1]; k++) count += grid[k] != 0;
    // Indices are 16 bits wide: 16383 dots of 4 vertices make 65532, which still fits.
    count = std::min(count, 16383u);
    dotCount = count;
    GmMapVertexT* v = (GmMapVertexT*)GrDynasetLockVertices(dots, count * 4);
    u32 n = 0;
    for (u32 i = 0; i < size[1] && n < count; i++)
        for (u32 j = 0; j < size[0] && n < count; j++) {
            // Zero means no dot. Otherwise the low six bits place it across the cell and the next
            // six up the cell: 2079 is 31 and 32, about 5.9 and 6.1 units of 12.
            const u32 value = grid[(u64)i * size[0] + j];
            if (!value) continue;
            const float x = bx0 + ((float)j + (float)(value & 63) / 63) * 12;
            const float y = by1 - ((float)i + (float)(value >> 6 & 63) / 63) * 12;
            v[n * 4 + 0] = GmMapVertexT{x - 4, -y - 4, 0, 0, 0};
            v[n * 4 + 1] = GmMapVertexT{x + 4, -y - 4, 0, 1, 0};
            v[n * 4 + 2] = GmMapVertexT{x - 4, -y + 4, 0, 0, 1};
            v[n * 4 + 3] = GmMapVertexT{x + 4, -y + 4, 0, 1, 1};
            n++;
        }
    // The bounds cover the whole art instead of the dots themselves, with y negative as in the
    // vertices.
    const GrVec3 lo{0, -(float)tiles[1] * 512, 0}, hi{(float)tiles[0] * 512, 0, 0};
    GrDynasetUnlockVertices(dots, &lo, &hi);
    u16* idx = GrDynasetLockIndices(dots, count * 6);
    for (u32 q = 0; q < count; q++) {
        const u16 b = (u16)(q * 4);
        const u16 quad[6] = {b, (u16)(b + 3), (u16)(b + 2), b, (u16)(b + 1), (u16)(b + 3)};
        memcpy(idx + q * 6, quad, sizeof quad);
    }
    GrDynasetUnlockIndices(dots);
}
