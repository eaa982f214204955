// The shader cache: hits, the complexity fallback, shared programs and their indices,
// constant names, and programs the runtime refuses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Dx9/Dx9ShaderCache.h"
#include "Dx9/Dx9ShaderGen.h"

namespace {

// Exercises a shader cache on a small device whose shader creation can be made to fail on demand.
// Program records are built word by word, handed to the cache by address, and fetched back by
// index as shaders with a list of binding pairs; generated shaders are asked for by a light key
// instead. Constant names that the cache does not know reach Register, whose counter and name list
// are shared by the tests and so are reset in SetUp before the cache is created.
u32 s_registered;
std::vector<std::string> s_names;
// Ids count up from 0 in the order of asking, and the list lets a test see which names were asked
// for.
u32 Register(const char* name, u32 registers) {
    s_names.push_back(name);
    return s_registered++;
}

// A program record as a chunk holds it: header, then tokens, bindings, name table, names.
std::vector<u32> Program(const std::vector<u32>& tokens, const std::vector<std::pair<std::string, u32>>& constants) {
    // Words 3, 5 and 6 and the entries of the name table hold byte offsets from their own
    // position. With two tokens and two constants the tokens start at word 7 and the bindings at
    // 9, so w[5] is (9 - 5) * 4 = 16; the table starts at 11, so w[6] is 20. Without constants
    // words 5 and 6 stay 0.
    std::vector<u32> w(7, 0);
    w[2] = (u32)tokens.size();
    w[3] = (u32)(w.size() - 3) * 4;
    w.insert(w.end(), tokens.begin(), tokens.end());
    w[4] = (u32)constants.size();
    if (!constants.empty()) {
        w[5] = (u32)(w.size() - 5) * 4;
        for (auto& c : constants) w.push_back(c.second);
        u32 table = (u32)w.size();
        w[6] = (table - 6) * 4;
        w.resize(w.size() + constants.size());
        for (u32 i = 0; i < constants.size(); i++) {
            u32 at = (u32)w.size();
            w[table + i] = (at - (table + i)) * 4;
            std::string n = constants[i].first;
            // Pads to whole words and keeps at least one terminator: a name of 3 letters fills 4
            // bytes, one of 4 letters takes 8.
            n.resize((n.size() / 4 + 1) * 4, '\0');
            // Growing may move the vector's storage, so places are kept as indices and the name is
            // copied only after the resize.
            w.resize(w.size() + n.size() / 4);
            memcpy(&w[at], n.data(), n.size());
        }
    }
    // The size counts the bytes after the first two words.
    w[1] = (u32)w.size() * 4 - 8;
    return w;
}

class Dx9ShaderCacheTest : public ::testing::Test {
protected:
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* dev = nullptr;
    Dx9ShaderCache* cache = nullptr;
    void SetUp() override {
        HostGfxResetForTests();
        d3d = Direct3DCreate9(32);
        D3DPRESENT_PARAMETERS p{};
        p.BackBufferWidth = p.BackBufferHeight = 8;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.Windowed = 1;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
        s_registered = 0;
        s_names.clear();
        cache = Dx9ShaderCacheCreate(dev, Register);
    }
    void TearDown() override {
        // Shaders hold a reference to their device, so the cache has to go first; a count of 0
        // below then shows that it let go of what it made.
        Dx9ShaderCacheDestroy(cache);
        EXPECT_EQ(dev->Release(), 0u);
        d3d->Release();
        HostGfxResetForTests();
    }
    IDirect3DVertexShader9* Generated(u32 lightKey, const std::vector<u32>** bindings) {
        const u32 sources[1] = {0};
        // ~0u means no stored program: the shader is generated for a position, a normal and one
        // coordinate set.
        return Dx9ShaderCacheGetVertexShader(cache, bindings, ~0u, lightKey, D3DFVF_XYZ | D3DFVF_NORMAL | 1 << 8, 1,
                                             sources, 0);
    }
};

TEST_F(Dx9ShaderCacheTest, SameKeySameShader) {
    const std::vector<u32>* b1 = nullptr;
    const std::vector<u32>* b2 = nullptr;
    // The low three bits of the key count directional lights, so this asks for one, and the last
    // call of the test for two.
    IDirect3DVertexShader9* a = Generated(1 | 1 << 8, &b1);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(Generated(1 | 1 << 8, &b2), a);
    EXPECT_EQ(b1, b2);
    EXPECT_EQ(Dx9ShaderCacheGenerations(cache), 1u);
    EXPECT_NE(Generated(2 | 1 << 8, &b2), a);
}

TEST_F(Dx9ShaderCacheTest, RefusedShadersAreSimplifiedUnderTheKeyAsked) {
    // Three point lights and two lights fewer: refused twice, the one-light shader is kept.
    HostGfxInjectFailure("CreateVertexShader", D3DERR_INVALIDCALL, 2);
    const std::vector<u32>* b = nullptr;
    u32 key = 3 << 3 | 1 << 8;
    IDirect3DVertexShader9* s = Generated(key, &b);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(Dx9ShaderCacheGenerations(cache), 3u);
    bool twoLights = false;
    // Bindings are pairs of id and register word; this id is the position of the second point
    // light.
    for (size_t i = 0; i < b->size(); i += 2) twoLights |= (*b)[i] == GR_CONST_LIGHT_PT_POS0 + 1;
    EXPECT_FALSE(twoLights);
    EXPECT_EQ(Generated(key, &b), s);
    EXPECT_EQ(Dx9ShaderCacheGenerations(cache), 3u);
    // Nothing left to drop: the entry keeps no shader and is not made again.
    HostGfxInjectFailure("CreateVertexShader", D3DERR_INVALIDCALL, 1);
    // Key 0x80 asks for no lights and no haze. The first call uses up the single injected failure,
    // so another attempt would succeed; null again, with the count at 4, shows that the refusal is
    // remembered.
    EXPECT_EQ(Generated(0x80, &b), nullptr);
    EXPECT_EQ(Generated(0x80, &b), nullptr);
    EXPECT_EQ(Dx9ShaderCacheGenerations(cache), 4u);
}

TEST_F(Dx9ShaderCacheTest, ProgramsAreSharedByContentAndIndicesReused) {
    // A binding word has the first register in its low half and the register count in its high
    // half: grBones takes 3 registers from 53.
    std::vector<u32> ps = Program({0xFFFF0200, 0x0000FFFF}, {{"grBones", 53u | 3u << 16}, {"Tint", 2u | 1u << 16}});
    std::vector<u32> vs = Program({0xFFFE0101, 0x0000FFFF}, {{"grWorldViewProj", 0u | 4u << 16}, {"grShine", 4 | 1u << 16}});
    u32 p = Dx9ShaderCacheAddProgram(cache, (const u8*)ps.data());
    EXPECT_EQ(Dx9ShaderCacheAddProgram(cache, (const u8*)ps.data()), p);
    EXPECT_EQ(Dx9ShaderCacheProgramRefs(cache, p), 2u);
    u32 v = Dx9ShaderCacheAddProgram(cache, (const u8*)vs.data());
    EXPECT_NE(v, p);
    const std::vector<u32>* b = nullptr;
    ASSERT_NE(Dx9ShaderCacheGetPixelShader(cache, &b, p), nullptr);
    // Engine names have fixed ids, while the 0 and 1 that Register returned come back as 54 and
    // 55. The name grShine shows that the gr prefix alone does not make an engine constant.
    EXPECT_EQ(*b, (std::vector<u32>{53, 53u | 3u << 16, 54, 2u | 1u << 16}));
    ASSERT_NE(Dx9ShaderCacheGetVertexShader(cache, &b, v, 0, 0, 0, nullptr, 0), nullptr);
    EXPECT_EQ(*b, (std::vector<u32>{5, 0u | 4u << 16, 55, 4u | 1u << 16}));
    EXPECT_EQ(s_names, (std::vector<std::string>{"Tint", "grShine"}));
    // Two adds need two releases, so p stays in use until the end of the test, while v drops to 0
    // here.
    Dx9ShaderCacheReleaseProgram(cache, p);
    EXPECT_EQ(Dx9ShaderCacheProgramRefs(cache, p), 1u);
    Dx9ShaderCacheReleaseProgram(cache, v);
    EXPECT_EQ(Dx9ShaderCacheProgramRefs(cache, v), 0u);
    std::vector<u32> other = Program({0xFFFE0101, 0x0000FFFF}, {});
    EXPECT_EQ(Dx9ShaderCacheAddProgram(cache, (const u8*)other.data()), v);  // the freed index
    EXPECT_EQ(Dx9EngineConstantId("grTime"), 49u);
    EXPECT_EQ(Dx9EngineConstantId("grWorld"), 3u);
    EXPECT_EQ(Dx9EngineConstantId("gr"), ~0u);
    Dx9ShaderCacheReleaseProgram(cache, p);
}

// Programs are one only with the same token and constant counts as well as the same bytes:
// three tokens, and one token with a constant whose binding word and name are those tokens'
// bytes, are two programs.
TEST_F(Dx9ShaderCacheTest, ProgramsWhosePartsRunTogetherAreNotShared) {
    u32 abc;
    memcpy(&abc, "abc", 4);  // with its terminator
    const u32 binding = 3u | 1u << 16;
    std::vector<u32> three = Program({0xFFFF0200, binding, abc}, {});
    std::vector<u32> one = Program({0xFFFF0200}, {{"abc", binding}});
    u32 a = Dx9ShaderCacheAddProgram(cache, (const u8*)three.data());
    u32 b = Dx9ShaderCacheAddProgram(cache, (const u8*)one.data());
    EXPECT_NE(a, b);
    EXPECT_EQ(Dx9ShaderCacheProgramRefs(cache, a), 1u);
    EXPECT_EQ(Dx9ShaderCacheProgramRefs(cache, b), 1u);
    // The same program again is shared.
    EXPECT_EQ(Dx9ShaderCacheAddProgram(cache, (const u8*)one.data()), b);
    // This program was added twice, so it takes two releases.
    Dx9ShaderCacheReleaseProgram(cache, b);
    Dx9ShaderCacheReleaseProgram(cache, b);
    Dx9ShaderCacheReleaseProgram(cache, a);
}

TEST_F(Dx9ShaderCacheTest, ARefusedVertexProgramLeavesNoShader) {
    // Downloaded programs may be anything: a stream the runtime refuses draws nothing.
    std::vector<u32> bad = Program({0xFFFE0101, 200, 0x0000FFFF}, {});
    // 200 is no Direct3D 9 opcode. The refusal is expected when the shader is asked for, and the
    // program is released like any other.
    u32 v = Dx9ShaderCacheAddProgram(cache, (const u8*)bad.data());
    const std::vector<u32>* b = nullptr;
    EXPECT_EQ(Dx9ShaderCacheGetVertexShader(cache, &b, v, 0, 0, 0, nullptr, 0), nullptr);
    Dx9ShaderCacheReleaseProgram(cache, v);
}

}  // namespace
