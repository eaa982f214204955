// Shader token streams from downloaded material data: the checks and the translation must
// refuse or translate any stream without reading past it.
#include <stdint.h>
#include <string.h>

#include <vector>

#include "Host/Gfx/HostGfxShader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<u32> tokens(size / 4);
    if (!tokens.empty()) memcpy(tokens.data(), data, tokens.size() * 4);
    HostGfxShaderInfo info;
    std::string why;
    if (HostGfxTranslateShader(tokens.data(), (u32)tokens.size(), &info, &why)) {
        if (info.tokenCount > tokens.size() || info.glsl.empty()) __builtin_trap();
    }
    return 0;
}
