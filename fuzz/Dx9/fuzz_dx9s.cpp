// 'DX9S' chunks from downloaded material data: the check, then everything a stage reads
// from a chunk that passed it, down to the translation of its shader token streams.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "Dx9/Dx9Chunk.h"
#include "Host/Gfx/HostGfxShader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Chunks arrive word-aligned inside their material data.
    std::vector<u32> words((size + 3) / 4);
    if (size) memcpy(words.data(), data, size);
    Dx9Chunk c;
    if (!Dx9ChunkCheck(words.data(), (u32)size, &c)) return 0;
    for (u32 level = 0; level < 4; level++) Dx9ChunkChooseTechnique(c, 0xFFFF0200, 0xFFFE0200, level, 0);
    for (u32 t = 0; t < Dx9ChunkTechniqueCount(c); t++) {
        for (u32 p = 0; p < Dx9ChunkTechniquePassCount(c, t); p++) {
            Dx9ChunkPass pass = Dx9ChunkGetPass(c, t, p);
            std::vector<u32> blocks;
            Dx9ChunkSamplerBlocks(c, pass, 16, &blocks);
            for (u32 i = 0; i < pass.coordCount; i++)
                Dx9ChunkResolveTransform(pass.transformSelectors[i] ^ pass.coordSources[i], 4);
            for (u32 i = 0; i < pass.renderStateWords; i++) (void)pass.renderStates[i];
        }
    }
    for (u32 i = 0; i < Dx9ChunkProgramCount(c); i++) {
        Dx9ChunkProgram prog = Dx9ChunkGetProgram(c, i);
        for (u32 k = 0; k < prog.constantCount; k++) (void)strlen(prog.Name(c, k));
        HostGfxShaderInfo info;
        std::string why;
        HostGfxTranslateShader(prog.tokens, prog.tokenCount, &info, &why);
    }
    return 0;
}
