// Precompiled shader chunks ('DX9S'): the reader that checks a chunk from downloaded material
// data before anything in it is used, the choice of technique, and the per-pass values the
// stage object keeps (cull mode, texture indices, resolved transforms, sampler blocks).
#pragma once
#include <vector>

#include "Base/Rtl/Types.h"

enum : u32 { DX9S_HEADER_BYTES = 32, DX9S_PROGRAM_BYTES = 28, DX9S_TECHNIQUE_BYTES = 28, DX9S_PASS_BYTES = 52 };

// A checked chunk: every table, record, name and token stream lies inside it.
struct Dx9Chunk {
    const u8* base;
    u32 bytes;  // 8 + size
};

struct Dx9ChunkProgram {
    const u32* tokens;
    u32 tokenCount;
    u32 constantCount;
    const u32* bindings;  // first register | count << 16
    const char* Name(const Dx9Chunk& c, u32 i) const;
    const u8* record;
    u32 recordBytes;  // 8 + size: the copy the shader cache keeps
    const u8* names;  // the name table
};

struct Dx9ChunkPass {
    u32 renderStateWords;
    const u32* renderStates;
    u32 samplerCount;
    const u32* samplerIndices;
    u32 pixelProgram;
    u32 vertexProgram;
    u32 coordCount;
    const u32* coordSources;
    const u32* transformSelectors;
    u32 colourFlags;
    u32 passFlags;
};

struct Dx9ChunkSampler {
    u32 textureIndex;
    u32 valueCount;
    const u32* block;  // mask, then values; null when valueCount is 0
};

// Checks a chunk of `available` bytes (the chunk's own size must fit in them) -> true and
// the view. Offsets must point inside the chunk, to a word of it where words are read;
// records, tables and names must end inside it; counts must match what the chunk can hold;
// tags must be right; program indices must be in range; a binding's register count must be
// at least 1; a program's token stream must reach its end token within its count. The chunk
// itself must start on a word boundary (asserted): callers copy it out of its material data.
bool Dx9ChunkCheck(const void* data, u32 available, Dx9Chunk* out);

u32 Dx9ChunkSamplerCount(const Dx9Chunk& c);
u32 Dx9ChunkProgramCount(const Dx9Chunk& c);
u32 Dx9ChunkTechniqueCount(const Dx9Chunk& c);
Dx9ChunkSampler Dx9ChunkGetSampler(const Dx9Chunk& c, u32 index);
Dx9ChunkProgram Dx9ChunkGetProgram(const Dx9Chunk& c, u32 index);
// The technique's name (first letter), versions and passes.
const char* Dx9ChunkTechniqueName(const Dx9Chunk& c, u32 technique);
u32 Dx9ChunkTechniquePassCount(const Dx9Chunk& c, u32 technique);
u32 Dx9ChunkTechniquePixelVersion(const Dx9Chunk& c, u32 technique);
u32 Dx9ChunkTechniqueVertexVersion(const Dx9Chunk& c, u32 technique);
Dx9ChunkPass Dx9ChunkGetPass(const Dx9Chunk& c, u32 technique, u32 pass);

// The technique for the device's shader versions (low 16 bits) and the shader level, -1
// for none; logs a technique name that names no level.
i32 Dx9ChunkChooseTechnique(const Dx9Chunk& c, u32 pixelVersion, u32 vertexVersion, u32 level, u32 stageIndex);
// The cull value of a pass from the stage block's flags and the pass flags.
u32 Dx9ChunkCullMode(u32 blockFlags, u32 passFlags);
// A transform selector against the material's transform count.
u32 Dx9ChunkResolveTransform(u32 selector, u32 transformCount);
// The anisotropy level from settings 12 and 19 (0: no override).
u32 Dx9ChunkAnisotropy(u32 setting12, u32 setting19);
// The sampler blocks of a pass: [0] stage count, one start per stage, then each stage's
// {mask, values in bit order}, with the anisotropic override.
void Dx9ChunkSamplerBlocks(const Dx9Chunk& c, const Dx9ChunkPass& pass, u32 anisotropy, std::vector<u32>* out);
