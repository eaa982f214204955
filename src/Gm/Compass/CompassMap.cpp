// The ground under the compass: a 128 x 128 texel window of the map (one texel per map unit)
// kept as DXT1 blocks that wrap in both directions, so that a move fills only the strips that
// came into view, from the map's own picture, the world map's 512 x 512 tiles or a small
// fallback pattern; and the compass face, whose rose turns with the compass's direction.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Engine/Map/Map.h"
#include "Gm/Compass/CompassInt.h"
#include "Gr/GrBuild.h"
#include "Gr/GrImage.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "MsCli/MsCli.h"

namespace {

enum : u32 {
    // Positions wrap into the window by masking with WINDOW - 1, so this must stay a power of two.
    // No window that Refresh asks for may be wider, or two of its columns would share a block: a
    // reach of 93.75 texels touches at most four 32-texel cells, which makes 128.
    WINDOW = 128,  // 94 map units of reach plus 32, up to a power of two
    TILE = 512,
    BLOCK_BYTES = 8,
    FALLBACK_FILE = 9153,
};

const wchar* (*g_tileNames)(u32 world, u32 x, u32 y) = nullptr;

const ConstMissionRec* MapRow() {
    const u32 id = MsCliGetMapId();
    return id < CONST_MAP_COUNT ? ConstMissionGet(id) : nullptr;
}

// The area of the current map on the world map, in map units {left, top, right, bottom}.
void WorldArea(u32 out[4]) {
    const ConstMissionRec* row = MapRow();
    // The four values start at 22 or 18 by instance type; without a row all four are zero, which
    // FillStrip takes as no place on the world map.
    const u32 first = MsCliGetInstanceType() != 0 ? 22 : 18;
    for (u32 i = 0; i < 4; i++) out[i] = row ? row->values[first + i] : 0;
}

// Rounds towards minus infinity, so that -1 gives -32 and not 0; a window may begin left of the
// map or above it.
i32 Down32(double v) { return (i32)floor(floor(v) / 32) * 32; }
bool PowerOfTwo(u32 v) { return v && !(v & (v - 1)); }
u32 BlockCount(u32 texels) { return std::max(1u, texels / 4); }

// Returns the image chain as DXT1 with its size in texels, or null when loading fails. The caller
// owns the chain and frees it with GrImageFree.
void* LoadDxt1(const wchar* name, u32 size[2]) {
    void* pixels = nullptr;
    ImgFormat format = IMG_FORMAT_NONE;
    u32 levels = 0;
    if (!GrImageLoadFile(name, &pixels, nullptr, &format, size, &levels) || !pixels) return nullptr;
    if (format == IMG_FORMAT_DXT1) return pixels;
    LogPrintf(1, "Converting world minimap texture to DXT1.\n");
    void* converted = GrImageAllocate(IMG_FORMAT_DXT1, size, 1, nullptr);
    void* src[IMG_MAX_LEVELS];
    void* dst[IMG_MAX_LEVELS];
    ImgChainLevels(pixels, src);
    ImgChainLevels(converted, dst);
    GrImageBlt(dst, nullptr, IMG_FORMAT_DXT1, src, nullptr, format, size, 1, 0);
    GrImageFree(pixels);
    return converted;
}

const u8* Level0(void* chain) {
    void* levels[IMG_MAX_LEVELS];
    ImgChainLevels(chain, levels);
    return (const u8*)levels[0];
}

void Transform(HGrModel model, u32 index, const GrVec4& r0, const GrVec4& r1, float scale) {
    GrTransPush(GR_STACK_TEXTURE);
    GrTransIdentity(GR_STACK_TEXTURE);
    const GrVec4 r2{0, 0, 1, 0};
    GrTransMultiply(GR_STACK_TEXTURE, &r0, &r1, &r2);
    GrTransScaleUniform(GR_STACK_TEXTURE, scale);
    GrModelSetTexTransform(model, index);
    GrTransPop(GR_STACK_TEXTURE, 1);
}

}  // namespace

void* CompassLoadDxt1(u32 fileId, u32 size[2]) {
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(fileId, name);
    return LoadDxt1(name, size);
}

// ---- the minimap ----

CompassMap::CompassMap(const float rect[4]) {
    u32 size[2] = {0, 0};
    if (void* image = CompassLoadDxt1(FALLBACK_FILE, size)) {
        // FillFallback wraps by masking block indices, so a picture whose sides are not powers of
        // two is refused and the single block below stands in for it.
        if (PowerOfTwo(size[0]) && PowerOfTwo(size[1])) {
            const u8* blocks = Level0(image);
            fallback_.assign(blocks, blocks + (size_t)BlockCount(size[0]) * BlockCount(size[1]) * BLOCK_BYTES);
            fallbackSize_[0] = BlockCount(size[0]), fallbackSize_[1] = BlockCount(size[1]);
        }
        GrImageFree(image);
    }
    if (fallback_.empty()) {
        // One block of eight 0xFF bytes: transparent black.
        fallback_.assign(BLOCK_BYTES, 0xFF);
        fallbackSize_[0] = fallbackSize_[1] = 1;
    }
    const u8 black[4] = {0, 0, 0, 255};
    HGrMaterial material = GrBuildColorMaterial(black, 992, 0);
    const GrVec3 origin{0, 0, 0};
    disc_ = GrBuildDiscModel(&origin, 16, kCompassRim, 0, material);
    HandleCloseSafe(material);
    GrModelSetLayer(disc_, COMPASS_RENDER_LAYER);
    Place(rect);
}

CompassMap::~CompassMap() {
    HandleCloseSafe(disc_);
    for (CompassTile& t : tiles_)
        if (t.image) GrImageFree(t.image);
}

// The disc is built round the origin, so it is placed by its centre, and the shorter side keeps it
// round: {10, 20, 110, 140} gives centre (60, 80) and size 100.
void CompassMap::Place(const float rect[4]) {
    for (int i = 0; i < 4; i++) rect_[i] = rect[i];
    CompassPlace(disc_, (rect[0] + rect[2]) / 2, (rect[1] + rect[3]) / 2, fminf(rect[2] - rect[0], rect[3] - rect[1]));
}

void CompassMap::Draw(HFrame frame) { FrAddModels(frame, 1, &disc_, 4); }

// Refresh has to run first, since its first call reads the map rectangle that the transform needs.
// A changed generation_ means that blocks were written, and only then is the texture built anew.
void CompassMap::Update(const float centre[2], const float h[2]) {
    const u32 before = generation_;
    Refresh(centre[0], centre[1]);
    if (generation_ != before) {
        const u32 size[2] = {WINDOW, WINDOW};
        const ImgSize dims{WINDOW, WINDOW};
        void* chain = ImgChainAlloc(IMG_FORMAT_DXT1, &dims, 1, nullptr);
        void* levels[IMG_MAX_LEVELS];
        ImgChainLevels(chain, levels);
        memcpy(levels[0], blocks_.data(), blocks_.size());
        HGrTexture texture = GrTextureCreate(chain, IMG_FORMAT_DXT1, size, 1, 16);
        ImgChainFree(chain);
        const u32 op = 0, argument = 3584;
        const i32 transform = 0;
        HGrMaterial material = GrMaterialCreate(1, &texture, &op, &argument, nullptr, &transform, 992, 0);
        GrModelSetMaterial(disc_, material);
        HandleCloseSafe(material);
        HandleCloseSafe(texture);
    }
    const float span = (float)WINDOW * 96;
    // The map's y grows upwards while texture rows run down, so t0 counts from the top edge. Whole
    // texture widths drop out because the blocks wrap the same way: 18432 units from the left edge
    // are 192 texels, or u = 1.5, which is texel 64 of the window.
    const float u0 = (centre[0] - mapRect_[0]) / span, t0 = (mapRect_[3] - centre[1]) / span;
    Transform(disc_, 0, GrVec4{h[1], h[0], 0, u0}, GrVec4{h[0], -h[1], 0, t0}, 4500 / span);
}

void CompassMap::Refresh(float x, float y) {
    // size_ is zero until the first call, which reads the map's rectangle and world; later calls
    // keep them, so one object serves one map.
    if (!size_) {
        size_ = WINDOW;
        blocks_.assign((size_t)WINDOW * WINDOW / 16 * BLOCK_BYTES, 0);
        MapGetRect(mapRect_);
        extent_[0] = extent_[1] = 0;
        // An inverted rectangle gives an extent of 0 here; a negative value must not reach the
        // unsigned cast.
        extent_[2] = (u32)fmaxf(0, roundf((mapRect_[2] - mapRect_[0]) / 96));
        extent_[3] = (u32)fmaxf(0, roundf((mapRect_[3] - mapRect_[1]) / 96));
        // The current map's world (word 1 of its row); none while no map is known.
        world_ = MapRow() ? MsCliGetMapCampaign() : 0;
    }
    // A centre that is not finite has no integer window, so the old window and its blocks stay.
    if (!isfinite(x) || !isfinite(y)) return;
    const double mx = (double)x - mapRect_[0], my = (double)mapRect_[3] - y;
    // The reach is 4500 units each way and the edges are rounded outwards to multiples of 32. For
    // mx = 9600 the left edge 53.125 goes down to 32, and the right edge 146.875 becomes 147, plus
    // 31, down to 160.
    const i32 need[4] = {Down32((mx - 4500) / 96), Down32((my - 4500) / 96), Down32(ceil((mx + 4500) / 96) + 31),
                         Down32(ceil((my + 4500) / 96) + 31)};
    const i32 have[4] = {(i32)window_[0], (i32)window_[1], (i32)window_[2], (i32)window_[3]};
    if (need[0] >= have[0] && need[1] >= have[1] && need[2] <= have[2] && need[3] <= have[3]) return;
    generation_++;
    strips_ = 0;
    const i32 oy0 = std::max(need[1], have[1]), oy1 = std::min(need[3], have[3]);
    const i32 ox0 = std::max(need[0], have[0]), ox1 = std::min(need[2], have[2]);
    if (oy0 >= oy1 || ox0 >= ox1) {
        FillStrip(need);
    } else {
        // The strips above and below take the full width, those at the sides only the rows shared
        // with the old window, so that corners are filled once. Moving from {0, 0, 128, 128} to
        // {32, 32, 160, 160} fills {32, 128, 160, 160} and then {128, 32, 160, 128}.
        if (need[1] < oy0) {
            const i32 s[4] = {need[0], need[1], need[2], oy0};
            FillStrip(s);
        }
        if (oy1 < need[3]) {
            const i32 s[4] = {need[0], oy1, need[2], need[3]};
            FillStrip(s);
        }
        if (need[0] < ox0) {
            const i32 s[4] = {need[0], oy0, ox0, oy1};
            FillStrip(s);
        }
        if (ox1 < need[2]) {
            const i32 s[4] = {ox1, oy0, need[2], oy1};
            FillStrip(s);
        }
    }
    for (int i = 0; i < 4; i++) window_[i] = (u32)need[i];
}

void CompassMap::FillStrip(const i32 s[4]) {
    strips_++;
    // The extent in whole blocks: a block the map's edge cuts counts as inside.
    const i32 ex = (i32)((extent_[2] + 3) & ~3u), ey = (i32)((extent_[3] + 3) & ~3u);
    // Strip edges are multiples of 32 and the rounded extent is a multiple of 4, so the clipped
    // part still starts and ends on block borders, as the copy loops need.
    const i32 in[4] = {std::max(s[0], 0), std::max(s[1], 0), std::min(s[2], ex), std::min(s[3], ey)};
    const bool inside = in[0] < in[2] && in[1] < in[3];
    if (inside) {
        const ConstMissionRec* row = MapRow();
        u32 area[4];
        WorldArea(area);
        if (row && row->values[26]) {
            CompassTile& picture = tiles_[0];
            // The flag is set before the load, so a picture that cannot be loaded is not tried
            // again for every strip.
            if (!pictureTried_) {
                pictureTried_ = 1;
                picture.image = CompassLoadDxt1(row->values[26], picture.size);
            }
            if (picture.image) CopyImage(in, Level0(picture.image), picture.size, 0, 0);
            else FillFallback(in);
        } else if (area[0] == area[2]) {
            FillFallback(in);
        } else {
            FillTiles(in, area);
        }
    }
    // With no inside part the clipped edges may cross, and the four parts below would no longer
    // describe the strip, so it is filled whole here.
    if (!inside) {
        FillFallback(s);
        return;
    }
    // The parts outside the map: above, below, left and right of the inside part.
    const i32 parts[4][4] = {
        {s[0], s[1], s[2], in[1]}, {s[0], in[3], s[2], s[3]}, {s[0], in[1], in[0], in[3]}, {in[2], in[1], s[2], in[3]}};
    // The first two parts span the full width and the side parts only the inside rows, so they do
    // not overlap; empty ones are skipped.
    for (const auto& p : parts)
        if (p[0] < p[2] && p[1] < p[3]) FillFallback(p);
}

void CompassMap::FillFallback(const i32 s[4]) {
    const u32 w = fallbackSize_[0], h = fallbackSize_[1];
    for (i32 y = s[1]; y < s[3]; y += 4)
        for (i32 x = s[0]; x < s[2]; x += 4) {
            // The pattern is anchored to the map's corner and not to the strip, so strips filled
            // at different times join up. Shift and mask also serve negative positions: x = -4
            // gives block -1, which wraps to the last column.
            const u32 src = ((u32)(y >> 2) & (h - 1)) * w + ((u32)(x >> 2) & (w - 1));
            // Wraps the position into the window, then counts blocks row by row: x = -32, y = 132
            // becomes texel (96, 4), column 24 of row 1, block 56.
            const u32 dst = (((u32)y & (WINDOW - 1)) / 4) * (WINDOW / 4) + ((u32)x & (WINDOW - 1)) / 4;
            memcpy(&blocks_[(size_t)dst * BLOCK_BYTES], &fallback_[(size_t)src * BLOCK_BYTES], BLOCK_BYTES);
        }
}

// Copies the strip from an image whose texel (0, 0) lies at (offsetX, offsetY) of the strip's
// coordinates; an image smaller than the strip repeats.
void CompassMap::CopyImage(const i32 s[4], const u8* image, const u32 size[2], i32 offsetX, i32 offsetY) {
    const u32 w = BlockCount(size[0]), h = BlockCount(size[1]);
    for (i32 y = s[1]; y < s[3]; y += 4)
        for (i32 x = s[0]; x < s[2]; x += 4) {
            const u32 row = (u32)((y - offsetY) >> 2) % h, column = (u32)((x - offsetX) >> 2) % w;
            const u32 dst = (((u32)y & (WINDOW - 1)) / 4) * (WINDOW / 4) + ((u32)x & (WINDOW - 1)) / 4;
            memcpy(&blocks_[(size_t)dst * BLOCK_BYTES], image + ((size_t)row * w + column) * BLOCK_BYTES, BLOCK_BYTES);
        }
}

// Walks the strip in world map points and cuts it at tile borders. With left = 500, a strip from 0
// to 32 covers points 500 to 532: the piece 0 to 12 comes from tile 0 with offset -500, and 12 to
// 32 from tile 1 with offset 12.
void CompassMap::FillTiles(const i32 s[4], const u32 area[4]) {
    const i64 left = area[0], top = area[1];
    for (i64 Y = s[1] + top; Y < s[3] + top;) {
        const i64 Y1 = std::min<i64>((Y / TILE + 1) * TILE, s[3] + top);
        for (i64 X = s[0] + left; X < s[2] + left;) {
            const i64 X1 = std::min<i64>((X / TILE + 1) * TILE, s[2] + left);
            const i32 piece[4] = {(i32)(X - left), (i32)(Y - top), (i32)(X1 - left), (i32)(Y1 - top)};
            const CompassTile* tile = Tile((i32)(X / TILE), (i32)(Y / TILE));
            if (tile && tile->image) {
                // The tile's texel (0, 0) lies at the strip point of world map point
                // (tile x * 512, tile y * 512).
                CopyImage(piece, Level0(tile->image), tile->size, (i32)((X / TILE) * TILE - left),
                          (i32)((Y / TILE) * TILE - top));
            } else {
                FillFallback(piece);
            }
            X = X1;
        }
        Y = Y1;
    }
}

// The result is not null, but its image may be, and the next call may reuse the entry. A hit
// leaves the entry's generation alone, so entries are replaced in the order they were loaded, not
// by last use.
const CompassTile* CompassMap::Tile(i32 x, i32 y) {
    for (CompassTile& t : tiles_)
        if (t.x == x && t.y == y) return &t;
    CompassTile* oldest = &tiles_[0];
    for (CompassTile& t : tiles_)
        if (t.generation < oldest->generation) oldest = &t;
    if (oldest->image) GrImageFree(oldest->image);
    *oldest = CompassTile{};
    // The position is stored before the lookup, so a missing tile is remembered too and not looked
    // up again while its entry lasts.
    oldest->x = x, oldest->y = y;
    oldest->generation = generation_;
    // The world map's grid holds the tile names; a tile beyond it is missing.
    const wchar* name = nullptr;
    if (g_tileNames) {
        name = x >= 0 && y >= 0 ? g_tileNames(world_, (u32)x, (u32)y) : nullptr;
    } else {
        const ConstWorldRec* world = world_ < 9 ? ConstWorldGet(world_) : nullptr;
        if (!world || x < 0 || y < 0 || (u32)x >= world->values[CONST_WORLD_GRID_A] ||
            (u32)y >= world->values[CONST_WORLD_GRID_A + 1]) return oldest;
        name = ConstWorldMapGetTileA(world_, (u32)x, (u32)y);
    }
    if (!name) return oldest;
    oldest->image = LoadDxt1(name, oldest->size);
    // FillTiles counts one texel for each world map point, and CopyImage would repeat a smaller
    // tile, so other sizes are dropped and the fallback shows instead.
    if (oldest->image && (oldest->size[0] != TILE || oldest->size[1] != TILE)) {
        LogPrintf(2, "Compass: world map tile %d, %d is %u x %u, not 512 x 512", x, y, oldest->size[0],
                  oldest->size[1]);
        GrImageFree(oldest->image);
        oldest->image = nullptr;
    }
    return oldest;
}

void CompassSetTileNamesForTests(const wchar* (*name)(u32 world, u32 x, u32 y)) { g_tileNames = name; }

// ---- the face ----

CompassModel::CompassModel(const float rect[4]) {
    HGrTexture textures[3] = {CompassLoadTexture(143016, 16), CompassLoadTexture(143015, 16),
                              CompassLoadTexture(143017, 16)};
    const u32 ops[3] = {7, 7, 14}, arguments[3] = {2432, 2432, 1051008};
    // The middle texture uses transform 0, which Update turns; the other two share transform 1,
    // set once below, and so stay still.
    const i32 transforms[3] = {1, 0, 1};
    HGrMaterial material = GrMaterialCreate(3, textures, ops, arguments, nullptr, transforms, 992, 15);
    const float unit[4] = {0, 0, 1, 1};
    face_ = GrBuildQuadModel(unit, 0, 0, material);
    HandleCloseSafe(material);
    for (HGrTexture t : textures) HandleCloseSafe(t);
    GrModelSetLayer(face_, COMPASS_RENDER_LAYER);
    Transform(face_, 1, GrVec4{1, 0, 0, 0.5f}, GrVec4{0, -1, 0, 0.5f}, 0.5f);
    const float north[2] = {0, 1};
    Update(north);
    Place(rect);
}

CompassModel::~CompassModel() { HandleCloseSafe(face_); }

void CompassModel::Place(const float rect[4]) {
    for (int i = 0; i < 4; i++) rect_[i] = rect[i];
    // The face is a quad from (0, 0) to (1, 1), so it is placed by its corner, unlike the disc.
    CompassPlace(face_, rect[0], rect[1], rect[2] - rect[0]);
}

void CompassModel::Draw(HFrame frame) { FrAddModels(frame, 1, &face_, 5); }

// The rows match those for the ground in CompassMap::Update, so both turn alike when given the
// same h; h = {0, 1} is no turn.
void CompassModel::Update(const float h[2]) {
    Transform(face_, 0, GrVec4{h[1], h[0], 0, 0.5f}, GrVec4{h[0], -h[1], 0, 0.5f}, 0.5f);
}
