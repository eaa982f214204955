// Direct3D 8 shader token streams: vertex shaders generated for a vertex shader key, and
// precompiled vertex and pixel programs assembled with their constants moved to the
// device's registers.
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"

// Constant ids below this are engine constants at fixed registers; material constants get
// this base plus their material register.
enum : u32 { DXSHAD_MATERIAL_BASE = 96, DXSHAD_PALETTE_REGISTER = 75 };

// Groups word: the engine matrices a stream reads.
enum : u32 {
    DXSHAD_GROUP_CAMERA = 0x1,
    DXSHAD_GROUP_VIEW = 0x2,
    DXSHAD_GROUP_VIEW_PROJ = 0x4,
    DXSHAD_GROUP_WORLD = 0x8,
    DXSHAD_GROUP_WORLD_VIEW = 0x10,
    DXSHAD_GROUP_WORLD_VIEW_PROJ = 0x20,
};

// The vertex shader key: 21 words.
enum : u32 {
    DXSHAD_KEY_DUAL_LIGHT = 0,
    DXSHAD_KEY_FORMAT = 1,
    DXSHAD_KEY_HAZE = 2,
    DXSHAD_KEY_DIR_LIGHTS = 3,
    DXSHAD_KEY_POINT_LIGHTS = 4,
    DXSHAD_KEY_DEPTH_IS_W = 5,
    DXSHAD_KEY_TEX_INDEX = 6,       // 7 words
    DXSHAD_KEY_TEX_TRANSFORM = 13,  // 7 words
    DXSHAD_KEY_VERTEX_PROGRAM = 20,
    DXSHAD_KEY_WORDS = 21,
};

// The id of a constant named by a program: an engine id for the names of the engine
// constants, else a material constant id.
u32 DxShadConstantId(const char* name);
// The group bit of an engine constant id (0 for ids outside the groups).
u32 DxShadGroupOf(u32 id);

// One stream's writer.
struct DxShadWriter {
    u32 temps = 0;                       // temporaries in use
    std::vector<u32>* pairs = nullptr;   // {id, register}
    i32 operands[DXSHAD_MATERIAL_BASE];  // register of each engine id, -1 until used
    u32 groups = 0;
    u32 caps = 0;  // adapter capabilities (0x1000000: UBYTE4 blend indices)
    std::vector<u32> tokens;
    bool skinned = false;
    bool normal = true;  // the format has a normal (v3)
    i32 derived[7];
    u32 table[96];  // register -> id, ~0u when free

    DxShadWriter();
};

// Register of a constant id in the writer's stream (vertex streams: modulus 75, pixel: 8),
// recorded in the pair list on first use.
u32 DxShadAssign(DxShadWriter* w, u32 id, u32 modulus);
// Temporaries.
u32 DxShadTemp(DxShadWriter* w);
void DxShadFree(DxShadWriter* w, u32 temp);

// Writes the vertex shader of a key (without a vertex program): its tokens in the writer,
// its pairs sorted by register, the groups word. texCoords: write the texture coordinates.
void DxShadGenerate(DxShadWriter* w, const u32* key, bool texCoords, std::vector<u32>* pairs, u32* groups);

// Assembles a vertex program (vs 1.1) for a key: its constants moved to the registers of
// their ids. names: the program's constant table (name of register k). A macro token
// (0xF000-0xF003) is followed by the temporaries mask and, for 0xF000, 0xF002 and 0xF003,
// the operand.
void DxShadAssembleVertex(DxShadWriter* w, const u32* key, bool texCoords, const u32* program, u32 count,
                          const char* const* names, u32 nameCount, std::vector<u32>* pairs, u32* groups);

// Assembles a pixel program (ps 1.1): constants at their ids modulo 8.
void DxShadAssemblePixel(const u32* program, u32 count, const char* const* names, u32 nameCount,
                         std::vector<u32>* pairs, std::vector<u32>* tokens);
