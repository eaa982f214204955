// Shader token streams (vertex shaders 1.1 and 2.0, pixel shaders 1.1-1.4 and 2.0) checked
// and translated to GLSL for the compatibility profile. The streams come from the program
// and from downloaded material data, so every token is checked before it is used.
#pragma once
#include "Base/Rtl/Types.h"

#include <string>

enum : u32 { HOST_GFX_SHADER_MAX_TOKENS = 65536, HOST_GFX_NO_USAGE = 0xFFFFFFFF };

struct HostGfxShaderInfo {
    bool pixel = false;
    u32 major = 0, minor = 0;
    u32 tokenCount = 0;            // version to end token, both included
    u32 inputUsage[16];            // vertex shaders: usage << 8 | usage index of v0-v15 (or none)
    bool inputUsed[16] = {};
    u32 samplerCube = 0;           // pixel shaders: bit n when sampler n is a cube sampler
    u32 samplersUsed = 0;
    std::string glsl;
};

// Checks and translates a stream of at most `count` tokens (the stream ends at its end
// token). False, with a reason, for anything this translator does not accept.
bool HostGfxTranslateShader(const u32 *tokens, u32 count, HostGfxShaderInfo *out, std::string *error);
