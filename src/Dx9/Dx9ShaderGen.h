// The vertex shader generator: a vertex shader key (light key, vertex format code, texture
// coordinate sources, bone count) becomes a vs_1_1 token stream and the table that says
// which engine constant lives in which constant register.
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"

// Engine constant ids.
enum : u32 {
    GR_CONST_PROJECTION = 0,
    GR_CONST_VIEW = 1,
    GR_CONST_VIEW_PROJ = 2,
    GR_CONST_WORLD = 3,
    GR_CONST_WORLD_VIEW = 4,
    GR_CONST_WORLD_VIEW_PROJ = 5,
    GR_CONST_LIGHT_AMBIENT = 6,
    GR_CONST_LIGHT_DIR_DIFFUSE0 = 7,
    GR_CONST_LIGHT_DIR_DIR0 = 15,
    GR_CONST_LIGHT_PT_DIFFUSE0 = 23,
    GR_CONST_LIGHT_PT_POS0 = 31,
    GR_CONST_TEX_TRANS0 = 39,
    GR_CONST_CAMERA_POSITION = 47,
    GR_CONST_MODEL_COLOR = 48,
    GR_CONST_TIME = 49,
    GR_CONST_HAZE_COLOR = 50,
    GR_CONST_HAZE_HEIGHT = 51,
    GR_CONST_HAZE_PARAMS = 52,
    GR_CONST_BONES = 53,
    GR_CONST_ENGINE_COUNT = 54,
};

// Writes the token stream and appends the binding pairs {constant id, first register |
// register count << 16}.
void Dx9ShaderGenerate(std::vector<u32>* tokens, std::vector<u32>* bindings, u32 lightKey, u32 vertexFormat,
                       u32 sourceCount, const u32* sources, u32 boneCount);
