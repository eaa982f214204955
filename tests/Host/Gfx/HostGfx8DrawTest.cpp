// The Direct3D 8 runtime's draw side: declarations and shaders without DCL instructions.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Host/Gfx/HostGfxShader.h"

namespace {

u32 Stream(u32 n) { return 1u << 29 | n; }
u32 DeclReg(u32 reg, u32 type) { return 2u << 29 | type << 16 | reg; }
u32 Skip(u32 dwords) { return 2u << 29 | 1u << 28 | dwords << 16; }
u32 Const(u32 reg, u32 count) { return 4u << 29 | count << 25 | reg; }
const u32 kEnd = 0xFFFFFFFF;

u32 Param(u32 type, u32 index) { return 0x80000000u | (type & 7) << 28 | (type & 0x18) << 8 | index; }
u32 Dst(u32 type, u32 index) { return Param(type, index) | 0xFu << 16; }
u32 Src(u32 type, u32 index) { return Param(type, index) | 0xE4u << 16; }

TEST(HostGfx8Draw, DeclarationsGiveRegistersOffsetsAndConstants) {
    float c[4] = {1, 2, 3, 4};
    u32 cw[4];
    memcpy(cw, c, 16);
    const std::vector<u32> decl = {Stream(0), DeclReg(0, 2), Skip(1), DeclReg(5, 4), DeclReg(7, 1),
                                   Const(70, 1), cw[0], cw[1], cw[2], cw[3], kEnd};
    std::vector<HostGfxDecl8Element> el;
    std::vector<float> consts;
    u32 stride = 0;
    std::string why;
    ASSERT_TRUE(HostGfxParseDeclaration8(decl.data(), (u32)decl.size(), &el, &stride, &consts, &why)) << why;
    ASSERT_EQ(el.size(), 3u);
    EXPECT_EQ(el[0].reg, 0u);
    EXPECT_EQ(el[1].reg, 5u);
    EXPECT_EQ(el[1].offset, 16u) << "after FLOAT3 and one skipped word";
    EXPECT_EQ(el[2].offset, 20u);
    EXPECT_EQ(stride, 28u);
    EXPECT_EQ(consts, (std::vector<float>{70, 1, 2, 3, 4}));

    struct Case {
        const char* what;
        std::vector<u32> tokens;
    };
    const Case bad[] = {
        {"no end token", {Stream(0), DeclReg(0, 2)}},
        {"second stream", {Stream(0), DeclReg(0, 2), Stream(1), DeclReg(3, 2), kEnd}},
        {"register before a stream", {DeclReg(0, 2), kEnd}},
        {"register twice", {Stream(0), DeclReg(0, 2), DeclReg(0, 2), kEnd}},
        {"register 16", {Stream(0), DeclReg(16, 2), kEnd}},
        {"unknown type", {Stream(0), DeclReg(0, 9), kEnd}},
        {"constants past the end", {Stream(0), Const(0, 4), 1, 2, kEnd}},
        {"constants past c95", {Stream(0), Const(94, 3), kEnd}},
        {"unknown token kind", {Stream(0), 7u << 29, kEnd}},
    };
    for (const Case& b : bad) {
        SCOPED_TRACE(b.what);
        EXPECT_FALSE(HostGfxParseDeclaration8(b.tokens.data(), (u32)b.tokens.size(), &el, &stride, &consts, &why));
        EXPECT_FALSE(why.empty());
    }
}

TEST(HostGfx8Draw, ShadersWithoutDclTranslateWithTheDeclaredInputs) {
    // vs 1.1: a literal whose bits read as an end token, then m4x4 oPos, v0, c0; mov oD0, v5.
    const std::vector<u32> vs = {0xFFFE0101, 81, Dst(2, 90), 0x0000FFFF, 0, 0, 0,
                                 20, Dst(4, 0), Src(1, 0), Src(2, 0), 1, Dst(5, 0), Src(1, 5), 0x0000FFFF};
    EXPECT_EQ(HostGfxShaderLength(vs.data(), (u32)vs.size()), vs.size());
    EXPECT_EQ(HostGfxShaderLength(vs.data(), (u32)vs.size() - 1), 0u);
    std::vector<HostGfxDecl8Element> el = {{0, 2, 0}, {5, 4, 12}};
    std::vector<u32> with;
    std::string why;
    ASSERT_TRUE(HostGfxAddDeclarations(vs.data(), (u32)vs.size(), el, &with, &why)) << why;
    EXPECT_EQ(with.size(), vs.size() + 6);
    HostGfxShaderInfo info;
    ASSERT_TRUE(HostGfxTranslateShader(with.data(), (u32)with.size(), &info, &why)) << why;
    EXPECT_TRUE(info.inputUsed[0]);
    EXPECT_TRUE(info.inputUsed[5]);
    u32 usage, index;
    HostGfxUsageOfRegister8(5, &usage, &index);
    EXPECT_EQ(info.inputUsage[5], usage << 8 | index);
    // Only vertex shaders 1.1 take a declaration.
    const u32 ps[] = {0xFFFF0101, 0x0000FFFF};
    EXPECT_FALSE(HostGfxAddDeclarations(ps, 2, el, &with, &why));
}

}  // namespace
