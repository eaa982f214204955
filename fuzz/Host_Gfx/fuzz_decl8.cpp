// Direct3D 8 vertex declarations and DCL-free vertex shader streams: reading a declaration
// and adding its DCLs to a stream must refuse or succeed without reading past either.
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "Host/Gfx/HostGfxShader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    // The first byte splits the input: a declaration, then a shader stream.
    size_t split = (size_t)data[0] * 4;
    std::vector<u32> words((size - 1) / 4);
    if (!words.empty()) memcpy(words.data(), data + 1, words.size() * 4);
    size_t declWords = split / 4 < words.size() ? split / 4 : words.size();
    std::vector<u32> decl(words.begin(), words.begin() + (long)declWords);
    std::vector<u32> stream(words.begin() + (long)declWords, words.end());
    std::vector<HostGfxDecl8Element> elements;
    std::vector<float> constants;
    u32 stride = 0;
    std::string why;
    if (!HostGfxParseDeclaration8(decl.data(), (u32)decl.size(), &elements, &stride, &constants, &why)) return 0;
    if (constants.size() % 5) __builtin_trap();
    for (const HostGfxDecl8Element& e : elements)
        if (e.reg >= 16 || e.offset >= stride) __builtin_trap();
    if (stream.empty()) return 0;
    std::vector<u32> with;
    if (!HostGfxAddDeclarations(stream.data(), (u32)stream.size(), elements, &with, &why)) return 0;
    HostGfxShaderInfo info;
    HostGfxTranslateShader(with.data(), (u32)with.size(), &info, &why);
    return 0;
}
