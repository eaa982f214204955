// The developer displays of the map's navigation: the walkable area of the path maps laid over
// the terrain's textures, the path maps' walls as lines, and the props' debug modes.
#include "Engine/Map/MapPathDebug.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/TrnTex.h"
#include "Gr/GrTexture.h"
#include "Img/Img.h"

namespace {

const char kMapPathDebugFile[] = "MapPathDebug";
// The walls of the path maps: opaque yellow.
const u8 kWallColour[4] = {255, 255, 0, 255};
// The largest side of the overlay texture.
const u32 kMaxSide = 4096;

// Rounded up to a power of two, at least 4 (the smallest texture side).
u32 PowerOfTwo(u32 n) {
    // 0 to 4 give 4, 5 gives 8 and 4096 stays 4096. The doubling ends only for sides up to 2^31,
    // which the toggle's limit on the grid ensures.
    u32 p = 4;
    while (p < n) p <<= 1;
    return p;
}

MapInstance* Current() {
    MapInstance* map = MapGetCurrent();
    if (!map) EdAssertFail("MapIsLoaded()", kMapPathDebugFile, __LINE__);
    return map;
}

void PathDebugDraw(MapInstance* map, Array<HGrModel>* list) {
    if (map->path) PathDraw(map->path, list);
}

}  // namespace

// Each texel is taken back to a fractional cell position and blends the four cells around it. Both
// grid sides must be nonzero, since the clamping below uses side - 1 as the last cell.
void MapBuildPathOverlayImage(const u8* grid, const u32 gridSize[2], u32 size[2], Array<u16>* pixels) {
    const u32 w = gridSize[0], h = gridSize[1];
    u32 pw = PowerOfTwo(w), ph = PowerOfTwo(h);
    // Only the width is raised to match: a 10 x 40 grid gives 64 x 64, while 40 x 10 gives 64 x
    // 16.
    size[0] = pw > ph ? pw : ph;
    size[1] = ph;
    // Emptied first, so that the count after growing does not depend on what the caller's array
    // held.
    pixels->count = 0;
    pixels->GrowCount(size[0] * size[1], false);
    // Texel centres mapped onto cell centres; the grid's edge cells stretch to the border.
    const float sx = (float)w / (float)size[0], sy = (float)h / (float)size[1];
    auto walkable = [&](i32 x, i32 y) -> float {
        x = x < 0 ? 0 : x >= (i32)w ? (i32)w - 1 : x;
        y = y < 0 ? 0 : y >= (i32)h ? (i32)h - 1 : y;
        return grid[(u32)y * w + (u32)x] == 0 ? 1.0f : 0.0f;
    };
    for (u32 ty = 0; ty < size[1]; ty++) {
        // With 3 rows on 4 texels, the first texel falls at 0.5 * 0.75 - 0.5 = -0.125. The floor
        // is then -1 and the weight 0.875; a plain cast would give row 0 and a negative weight.
        // Row -1 is clamped to row 0 when read.
        float fy = ((float)ty + 0.5f) * sy - 0.5f;
        i32 y0 = (i32)floorf(fy);
        float ay = fy - (float)y0;
        for (u32 tx = 0; tx < size[0]; tx++) {
            float fx = ((float)tx + 0.5f) * sx - 0.5f;
            i32 x0 = (i32)floorf(fx);
            float ax = fx - (float)x0;
            float top = walkable(x0, y0) * (1 - ax) + walkable(x0 + 1, y0) * ax;
            float bottom = walkable(x0, y0 + 1) * (1 - ax) + walkable(x0 + 1, y0 + 1) * ax;
            float v = top * (1 - ay) + bottom * ay;
            // Full walkability gives 15, stored as 0x7800 in the five red bits at the top of the
            // pixel; green and blue stay 0.
            u32 red = (u32)lrintf(v * 15);
            pixels->data[ty * size[0] + tx] = (u16)(red << 11);
        }
    }
}

void MapPathDebugSetHooks(MapSectionHooks* h) { h->pathDebugDraw = PathDebugDraw; }

// Turning the display on rebuilds the image from the path maps, so it shows their present state.
// The flag becomes 1 only after a texture was made; with no path, no terrain or an unusable grid
// it stays 0.
void MapTogglePathOverlay() {
    MapInstance* map = Current();
    if (map->pathOverlay) {
        map->pathOverlay = 0;
    } else if (map->path && map->terrain) {
        u32 gridSize[2] = {0, 0};
        Array<u8> grid;
        PathBuildWalkMask(map->path, map->params.rect, gridSize, &grid);
        // An empty grid would break the resampling, and a side up to 4096 cannot round up past
        // 4096.
        if (gridSize[0] && gridSize[1] && gridSize[0] <= kMaxSide && gridSize[1] <= kMaxSide) {
            u32 size[2];
            Array<u16> pixels;
            MapBuildPathOverlayImage(grid.data, gridSize, size, &pixels);
            const ImgSize chainSize = {size[0], size[1]};
            void* chain = ImgChainAlloc(IMG_FORMAT_RGB_565, &chainSize, 1, nullptr);
            void* levels[IMG_MAX_LEVELS];
            ImgChainLevels(chain, levels);
            // The chain has a single level, so the first pointer is the only one used; a pixel
            // takes two bytes.
            memcpy(levels[0], pixels.data, (size_t)pixels.count * 2);
            HGrTexture texture = GrTextureCreate(chain, IMG_FORMAT_RGB_565, size, 1, GR_TEXTURE_ONE_LEVEL);
            ImgChainFree(chain);
            TrnSetPathOverlay(map->terrain, texture);
            // The handle obtained here is closed once the terrain has been given the texture.
            HandleCloseSafe(texture);
            map->pathOverlay = 1;
        }
    }
    // Reached on every path, so the terrain is told the flag's value after switching off or a
    // failed build too.
    if (map->terrain) TrnShowPathOverlay(map->terrain, map->pathOverlay);
}

void MapDrawPathDebug() {
    MapInstance* map = Current();
    // The flag passed is the opposite of whether a debug model exists now, so it is read afresh at
    // each call.
    if (map->path) PathDrawDebug(map->path, !PathHasDebugModel(map->path), kWallColour);
}

void MapCyclePropDebugMode() {
    MapInstance* map = Current();
    if (map->props) PropsCycleDebugMode(map->props);
}
