// Composite-texture layouts: the component of each composite class, the blit areas' sizes
// and formats, and the rectangles of each layer column (a layer per profession, a side per
// sex, a column per component).
#include <map>
#include <vector>

#include "Const/ConstInternal.h"

namespace {

const char kConstCompositeSrc[] = "ConstComposite";

}  // namespace

enum : u32 { COMPOSITE_LAYERS = 11, COMPOSITE_TEXTURES = 6, COMPOSITE_COLUMNS = 8 };

namespace {

// The component (0-7, 8 none) that shows a composite of each class 0-19.
const u32 s_values[20] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
// The pixel format (ImgFormat) and full-resolution size of each blit area.
const u32 s_valuesB[COMPOSITE_TEXTURES] = {15, 19, 19, 23, 23, 23};
const ConstCompositeSize s_sizes[COMPOSITE_TEXTURES] = {{512, 256}, {512, 512}, {256, 128}, {0, 0}, {0, 0}, {0, 0}};
// The regions of this build's figures, the same for every profession and sex: in the main
// area (512 x 256) component c owns the 128 x 128 cell (c mod 4, c / 4); in the skin area
// (512 x 512) the 128 x 256 cell (c mod 4, c / 4). The cape area is painted whole.
enum : u32 { CELL = 128 };

struct LayerTable {
    ConstCompositeRect rects[2][COMPOSITE_COLUMNS];
    ConstCompositeLayer layers[COMPOSITE_LAYERS * 12];
    LayerTable() : rects(), layers() {
        for (u32 c = 0; c < COMPOSITE_COLUMNS; c++) {
            u32 x = (c % 4) * CELL;
            rects[0][c] = {x, (c / 4) * CELL, x + CELL, (c / 4 + 1) * CELL};
            rects[1][c] = {x, (c / 4) * 2 * CELL, x + CELL, (c / 4 + 1) * 2 * CELL};
        }
        for (u32 i = 0; i < COMPOSITE_LAYERS * 12; i++) {
            ConstCompositeLayer& l = layers[i];
            u32 texture = i % 6;
            l.rects = rects[texture == 1 ? 1 : 0];
            for (u32 c = 0; c <= COMPOSITE_COLUMNS; c++) l.offsets[c] = (u16)(texture < 2 ? c : 0);
        }
    }
};

const LayerTable s_layers;

// Layer columns that tests gave, by (layer, side, texture, column).
std::map<u32, std::vector<ConstCompositeRect>> s_testRects;

u32 RectTestKey(u32 layer, u32 side, u32 texture, u32 column) {
    return ((layer * 2 + side) * COMPOSITE_TEXTURES + texture) * COMPOSITE_COLUMNS + column;
}

}  // namespace

u32 ConstCompositeGetValue(u32 index) {
    CONST_CHECK(index < 20, kConstCompositeSrc);
    return s_values[index];
}

u32 ConstCompositeGetValueB(u32 index) {
    CONST_CHECK(index < COMPOSITE_TEXTURES, kConstCompositeSrc);
    return s_valuesB[index];
}

const ConstCompositeSize* ConstCompositeGetSize(u32 texture) {
    CONST_CHECK(texture < COMPOSITE_TEXTURES, kConstCompositeSrc);
    return &s_sizes[texture];
}

const ConstCompositeRect* ConstCompositeRectsIn(const ConstCompositeLayer* layers, u32 layer,
                                                u32 side, u32 texture, u32 column, u32* count) {
    CONST_CHECK(layer < COMPOSITE_LAYERS && side < 2, kConstCompositeSrc);
    CONST_CHECK(texture < COMPOSITE_TEXTURES && column < COMPOSITE_COLUMNS, kConstCompositeSrc);
    const ConstCompositeLayer& l = layers[layer * 12 + side * 6 + texture];
    u32 begin = l.offsets[column], end = l.offsets[column + 1];
    CONST_CHECK(begin <= end, kConstCompositeSrc);
    *count = end - begin;
    return l.rects + begin;
}

const ConstCompositeRect* ConstCompositeGetRects(u32 layer, u32 side, u32 texture, u32 column,
                                                 u32* count) {
    const ConstCompositeRect* rects = ConstCompositeRectsIn(s_layers.layers, layer, side, texture, column, count);
    auto it = s_testRects.find(RectTestKey(layer, side, texture, column));
    if (it == s_testRects.end()) return rects;
    *count = (u32)it->second.size();
    return it->second.data();
}

void ConstCompositeTestSetRects(u32 layer, u32 side, u32 texture, u32 column, u32 count,
                                const ConstCompositeRect* rects) {
    CONST_CHECK(layer < COMPOSITE_LAYERS && side < 2, kConstCompositeSrc);
    CONST_CHECK(texture < COMPOSITE_TEXTURES && column < COMPOSITE_COLUMNS, kConstCompositeSrc);
    u32 key = RectTestKey(layer, side, texture, column);
    if (!count) {
        s_testRects.erase(key);
        return;
    }
    s_testRects[key].assign(rects, rects + count);
}

void ConstCompositeTestClearRects() { s_testRects.clear(); }
