// Generated Direct3D 8 vertex shader streams read back by an independent decoder and by the
// runtime stand-in's translator: every stream a key can ask for is well formed, reads only
// declared inputs and the constants its pairs name, and writes the outputs the key needs.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "Dx8/DxShader.h"
#include "Dx9/Dx9TestDecode.h"
#include "Host/Gfx/HostGfxShader.h"

namespace {

enum : u32 { REG_TEMP = 0, REG_INPUT = 1, REG_CONST = 2, REG_ADDR = 3, REG_RASTOUT = 4, REG_ATTROUT = 5, REG_TEXCRDOUT = 6 };

u32 TypeOf(u32 param) { return (param >> 28 & 7) | (param >> 8 & 0x18); }

struct KeyCase {
    u32 format, dirs, points, haze, dual, depthW;
    bool texCoords;
};

TEST(DxShadDecode, EveryKeysStreamIsWellFormedAndTranslates) {
    const u32 formats[] = {0x2, 0x12, 0x42, 0x12 | 0x100, 0x16 | 0x1000, 0x52 | 0x200, 0x6 | 0x1000 | 0x300};
    const u32 lights[][2] = {{0, 0}, {1, 0}, {2, 3}, {0, 2}, {8, 8}};
    std::vector<KeyCase> cases;
    for (u32 f : formats)
        for (auto& l : lights)
            for (u32 haze : {0u, 1u, 2u, 3u})
                cases.push_back({f, l[0], l[1], haze, (haze & 1) ? 0x800u : 0u, haze == 3 ? 1u : 0u, haze != 1});
    for (u32 caps : {0u, 0x1000000u})
        for (const KeyCase& c : cases) {
            SCOPED_TRACE(std::to_string(c.format) + " dirs " + std::to_string(c.dirs) + " points " +
                         std::to_string(c.points) + " haze " + std::to_string(c.haze) + " caps " + std::to_string(caps));
            DxShaderKeyInput in;
            in.format = c.format;
            in.materialFlags = c.dual | c.depthW << 15;
            in.lighting = c.dirs || c.points;
            in.hazeEnabled = c.haze != 2;
            in.heightHaze = c.haze == 1;
            in.dirLights = c.dirs;
            in.pointLights = c.points;
            // Stage 0 on set 0 transformed, stage 1 the camera-space position, stage 2 the
            // reflection vector projected.
            const u32 index[3] = {0, 0x20000, 0x30000}, transform[3] = {2, 0, 0x103};
            in.recordCount = 4;
            in.texIndex = index;
            in.texTransform = transform;
            DxShaderKey key = DxShaderKeyBuild(in);
            key.words[DXSHAD_KEY_HAZE] = c.haze;
            DxShadWriter w;
            w.caps = caps;
            std::vector<u32> pairs;
            u32 groups = 0;
            DxShadGenerate(&w, key.words, c.texCoords, &pairs, &groups);
            const std::vector<u32>& t = w.tokens;
            ASSERT_GE(t.size(), 2u);
            EXPECT_EQ(t.front(), 0xFFFE0101u);
            EXPECT_EQ(t.back(), 0x0000FFFFu);

            std::vector<u32> decl;
            DxShaderDeclaration(c.format, caps, &decl);
            std::set<u32> declared;
            for (u32 tok : decl)
                if (tok >> 29 == 2) declared.insert(tok & 0xF);
            std::set<u32> paired;
            for (size_t i = 0; i + 1 < pairs.size(); i += 2) paired.insert(pairs[i + 1]);

            u32 posMask = 0, colourWrites = 0;
            std::set<u32> temps;
            for (const Decoded& d : Decode(t)) {
                const std::set<u32> ops = {1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12};
                EXPECT_TRUE(ops.count(d.op)) << "opcode " << d.op;
                EXPECT_TRUE(d.dstType == REG_TEMP || d.dstType == REG_ADDR || d.dstType == REG_RASTOUT || d.dstType == REG_ATTROUT ||
                            d.dstType == REG_TEXCRDOUT)
                    << "destination type " << d.dstType;
                if (d.dstType == REG_TEMP) temps.insert(d.dstIndex);
                if (d.dstType == REG_RASTOUT && d.dstIndex == 0) posMask |= d.dstMask;
                if (d.dstType == REG_ATTROUT && d.dstIndex == 0) colourWrites++;
                if (d.dstType == REG_TEXCRDOUT) { EXPECT_LT(d.dstIndex, 8u); }
                for (u32 s : d.src) {
                    u32 type = TypeOf(s), reg = s & 0x7FF;
                    bool relative = s >> 13 & 1;
                    if (type == REG_INPUT) { EXPECT_TRUE(declared.count(reg)) << "undeclared input v" << reg; }
                    if (type == REG_CONST && relative) {
                        EXPECT_GE(reg, (u32)DXSHAD_PALETTE_REGISTER);
                        EXPECT_LT(reg, DXSHAD_PALETTE_REGISTER + 3u) << "a bone's three rows";
                    }
                    if (type == REG_CONST && !relative) {
                        EXPECT_TRUE(paired.count(reg)) << "c" << reg << " has no pair";
                    }
                    if (type == REG_TEMP) { EXPECT_TRUE(temps.count(reg)) << "r" << reg << " read before written"; }
                }
            }
            EXPECT_EQ(posMask, 0xFu) << "oPos written whole";
            bool lit = (c.dirs || c.points) && (c.format & 0x10);
            if (lit || (c.format & 0x40)) { EXPECT_GE(colourWrites, 1u); }
            EXPECT_LT(temps.size() ? *temps.rbegin() : 0u, 12u);

            std::vector<HostGfxDecl8Element> elements;
            std::vector<float> consts;
            u32 stride = 0;
            std::string why;
            ASSERT_TRUE(HostGfxParseDeclaration8(decl.data(), (u32)decl.size(), &elements, &stride, &consts, &why))
                << why;
            std::vector<u32> with;
            ASSERT_TRUE(HostGfxAddDeclarations(t.data(), (u32)t.size(), elements, &with, &why)) << why;
            HostGfxShaderInfo info;
            EXPECT_TRUE(HostGfxTranslateShader(with.data(), (u32)with.size(), &info, &why)) << why;
        }
}

}  // namespace
