// Composite-texture layouts: texture sizes and the rectangles of each layer column. The
// values and rectangles are game content that this build does not carry: every layer
// column is empty.
#include "Const/ConstInternal.h"

namespace {

const char kConstCompositeSrc[] = "ConstComposite";

}  // namespace

enum : u32 { COMPOSITE_LAYERS = 11, COMPOSITE_TEXTURES = 6, COMPOSITE_COLUMNS = 8 };

namespace {

const u32 s_values[20] = {};
const u32 s_valuesB[COMPOSITE_TEXTURES] = {};
const ConstCompositeSize s_sizes[COMPOSITE_TEXTURES] = {};
const ConstCompositeRect s_noRects[1] = {};

struct LayerTable {
    ConstCompositeLayer layers[COMPOSITE_LAYERS * 12];
    LayerTable() : layers() {
        for (ConstCompositeLayer& l : layers) l.rects = s_noRects;
    }
};

const LayerTable s_layers;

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
    return ConstCompositeRectsIn(s_layers.layers, layer, side, texture, column, count);
}
