// The 'DX9S' reader: a chunk built here is read back; every kind of damage is refused;
// technique choice and sampler blocks follow the device's versions and settings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Dx9/Dx9Chunk.h"
#include "Support/TestAssert.h"

namespace {

constexpr u32 Tag(const char *t) { return (u32)(u8)t[0] | (u32)(u8)t[1] << 8 | (u32)(u8)t[2] << 16 | (u32)(u8)t[3] << 24; }

// Builds a chunk word by word; offsets are written from their own field.
struct ChunkWriter {
    std::vector<u32> w;
    u32 Add(std::initializer_list<u32> words) {
        u32 at = (u32)w.size();
        w.insert(w.end(), words);
        return at;
    }
    u32 Reserve(u32 n) {
        u32 at = (u32)w.size();
        w.resize(w.size() + n, 0);
        return at;
    }
    void Point(u32 field, u32 target) { w[field] = (u32)(i32)((i64)target * 4 - (i64)field * 4); }
    u32 Text(const char *s) {
        u32 n = (u32)strlen(s) + 1, at = Reserve((n + 3) / 4);
        memcpy(&w[at], s, n);
        return at;
    }
};

struct Technique {
    const char *name;
    u32 pixelVersion, vertexVersion;
};

// Two samplers, two programs (pixel 2.0 and vertex 1.1 with one constant each) and the
// given techniques, each with one pass.
std::vector<u32> BuildChunk(const std::vector<Technique> &techniques, u32 bindingCount = 4, u32 coordCount = 2) {
    ChunkWriter c;
    c.Add({Tag("DX9S"), 0, 2, 0, 2, 0, (u32)techniques.size(), 0});
    u32 samplerTable = c.Reserve(2);
    c.Point(3, samplerTable);
    for (u32 i = 0; i < 2; i++) {
        u32 rec = c.Add({i, i == 0 ? 2u : 0u, 0});
        c.Point(samplerTable + i, rec);
        if (i == 0) {
            u32 block = c.Add({1u << 6 | 1u << 5, 2 /* mag */, 1 /* min point */});
            c.Point(rec + 2, block);
        }
    }
    u32 programTable = c.Reserve(2);
    c.Point(5, programTable);
    const u32 streams[2][3] = {{0xFFFF0200, 0x0000FFFF, 0}, {0xFFFE0101, 0x0000FFFF, 0}};
    for (u32 i = 0; i < 2; i++) {
        u32 rec = c.Reserve(7);
        c.Point(programTable + i, rec);
        c.w[rec + 1] = 20;
        c.w[rec + 2] = 2;
        u32 tokens = c.Add({streams[i][0], streams[i][1]});
        c.Point(rec + 3, tokens);
        c.w[rec + 4] = 1;
        u32 bindings = c.Add({5u | bindingCount << 16});
        c.Point(rec + 5, bindings);
        u32 names = c.Reserve(1);
        c.Point(rec + 6, names);
        c.Point(names, c.Text("grWorldViewProj"));
    }
    u32 techTable = c.Reserve((u32)techniques.size());
    c.Point(7, techTable);
    for (u32 i = 0; i < techniques.size(); i++) {
        u32 tech = c.Reserve(7);
        c.Point(techTable + i, tech);
        c.w[tech] = Tag("TECH");
        c.Point(tech + 2, c.Text(techniques[i].name));
        c.w[tech + 4] = 1;
        u32 passTable = c.Reserve(1);
        c.Point(tech + 5, passTable);
        c.w[tech + 6] = techniques[i].pixelVersion | techniques[i].vertexVersion << 16;
        u32 pass = c.Reserve(13);
        c.Point(passTable, pass);
        c.w[pass] = Tag("PASS");
        c.w[pass + 2] = 3;
        c.Point(pass + 3, c.Add({1u << 7, 0, 1}));
        c.w[pass + 4] = 2;
        c.Point(pass + 5, c.Add({0, 1}));
        c.w[pass + 6] = 0;  // pixel program
        c.w[pass + 7] = 2;  // vertex program: none
        c.w[pass + 8] = coordCount;
        c.Point(pass + 9, c.Add({0x100, 0xFFFFFFFF}));
        c.Point(pass + 10, c.Add({0x101, 3}));
        c.w[pass + 11] = 0x1;
        c.w[pass + 12] = 0x1;
    }
    c.w[1] = (u32)(c.w.size() * 4 - 8);
    return c.w;
}

const std::vector<Technique> kThree = {{"high", 0x200, 0x101}, {"medium", 0x101, 0}, {"low", 0, 0}};

TEST(Dx9Chunk, ReadsWhatWasWritten) {
    std::vector<u32> w = BuildChunk(kThree);
    Dx9Chunk c;
    ASSERT_TRUE(Dx9ChunkCheck(w.data(), (u32)w.size() * 4, &c));
    EXPECT_EQ(Dx9ChunkTechniqueCount(c), 3u);
    EXPECT_EQ(std::string(Dx9ChunkTechniqueName(c, 1)), "medium");
    Dx9ChunkProgram p = Dx9ChunkGetProgram(c, 1);
    EXPECT_EQ(p.tokenCount, 2u);
    EXPECT_EQ(p.tokens[0], 0xFFFE0101u);
    EXPECT_EQ(p.bindings[0], 5u | 4u << 16);
    EXPECT_EQ(std::string(p.Name(c, 0)), "grWorldViewProj");
    Dx9ChunkPass pass = Dx9ChunkGetPass(c, 2, 0);
    EXPECT_EQ(pass.samplerCount, 2u);
    EXPECT_EQ(pass.vertexProgram, 2u);
    EXPECT_EQ(pass.coordSources[0], 0x100u);
    EXPECT_EQ(Dx9ChunkResolveTransform(pass.transformSelectors[0], 2), 0x101u);
    EXPECT_EQ(Dx9ChunkResolveTransform(pass.transformSelectors[1], 2), 0xFFFFFFFFu);
    EXPECT_EQ(Dx9ChunkCullMode(0, pass.passFlags), 3u);
    EXPECT_EQ(Dx9ChunkCullMode(0x10, pass.passFlags), 1u);
    EXPECT_EQ(Dx9ChunkGetSampler(c, 0).block[0], 1u << 6 | 1u << 5);
}

TEST(Dx9Chunk, DamagedChunksAreRefused) {
    std::vector<u32> good = BuildChunk(kThree);
    Dx9Chunk c;
    // Word positions in the built chunk (see BuildChunk).
    const u32 samplerTable = 8, sampler0 = 10;
    u32 tech0 = 0, pass0 = 0, program0 = 0, tokens0 = 0;
    {
        ASSERT_TRUE(Dx9ChunkCheck(good.data(), (u32)good.size() * 4, &c));
        program0 = (u32)(Dx9ChunkGetProgram(c, 0).record - (const u8*)good.data()) / 4;
        tokens0 = (u32)((const u8*)Dx9ChunkGetProgram(c, 0).tokens - (const u8*)good.data()) / 4;
        tech0 = (u32)((const u8 *)Dx9ChunkTechniqueName(c, 0) - (const u8 *)good.data()) / 4 - 7;
        pass0 = (u32)((const u8 *)Dx9ChunkGetPass(c, 0, 0).samplerIndices - (const u8 *)good.data()) / 4 - 16;  // the pass, then its three state words
    }
    struct Damage {
        const char *name;
        u32 word;
        u32 value;
    };
    const Damage damage[] = {
        {"tag", 0, Tag("DX8S")},
        {"size beyond the data", 1, 0x10000},
        {"sampler table before the start", 3, (u32)-64},
        {"sampler table past the end", 3, 0x100000},
        {"sampler count past the end", 2, 0x4000000},
        {"sampler record out", samplerTable, 0x7FFFFFF0},
        {"sampler block out", sampler0 + 2, (u32)-1000},
        {"program count past the end", 4, 0xFFFFFFFF},
        {"program table unaligned", 5, 0},  // patched below to point one byte off
        {"token stream out", program0 + 3, 0x7FFFFFFF},
        // The runtime reads a stream to its end token: it must come within the count.
        {"token count short of the end token", 0, 1},  // patched below
        {"end token missing", 0, 0x02000001},          // patched below
        {"technique tag", 0, 0},                       // patched below
        {"pass tag", 0, 0},                            // patched below
        {"coordinate count above 7", 0, 8},            // patched below
        {"pixel program out of range", 0, 2},          // patched below
        // Each program a pass names must be of its kind.
        {"pixel program of the vertex kind", 0, 1},  // patched below
        {"vertex program of the pixel kind", 0, 0},  // patched below
        {"sampler index out of range", 0, 0},        // patched below
    };
    for (const Damage &d : damage) {
        std::vector<u32> w = good;
        std::string n = d.name;
        if (n == "program table unaligned") w[5] += 1;
        else if (n == "technique tag") w[tech0] = Tag("HCET");
        else if (n == "pass tag") w[pass0] = Tag("SSAP");
        else if (n == "token count short of the end token") w[program0 + 2] = 1;
        else if (n == "end token missing") w[tokens0 + 1] = d.value;
        else if (n == "coordinate count above 7") w[pass0 + 8] = 8;
        else if (n == "pixel program out of range") w[pass0 + 6] = 2;
        else if (n == "pixel program of the vertex kind") w[pass0 + 6] = d.value;
        else if (n == "vertex program of the pixel kind") w[pass0 + 7] = d.value;
        else if (n == "sampler index out of range") {
            Dx9ChunkCheck(good.data(), (u32)good.size() * 4, &c);
            u32 list = (u32)((const u8 *)Dx9ChunkGetPass(c, 0, 0).samplerIndices - (const u8 *)good.data()) / 4;
            w[list + 1] = 7;
        } else w[d.word] = d.value;
        EXPECT_FALSE(Dx9ChunkCheck(w.data(), (u32)w.size() * 4, &c)) << d.name;
    }
    // A constant with no registers, and a chunk longer than the data handed over.
    std::vector<u32> zero = BuildChunk(kThree, 0);
    EXPECT_FALSE(Dx9ChunkCheck(zero.data(), (u32)zero.size() * 4, &c));
    EXPECT_FALSE(Dx9ChunkCheck(good.data(), (u32)good.size() * 4 - 4, &c));
    // The reader takes the chunk on a word boundary: callers copy it out of its data.
    std::vector<u8> moved(good.size() * 4 + 1);
    memcpy(moved.data() + 1, good.data(), good.size() * 4);
    EXPECT_ED_ASSERT_IN(Dx9ChunkCheck(moved.data() + 1, (u32)good.size() * 4, &c), "Dx9Chunk.cpp");
}

TEST(Dx9Chunk, TechniqueByVersionsAndLevel) {
    std::vector<u32> w = BuildChunk(kThree);
    Dx9Chunk c;
    ASSERT_TRUE(Dx9ChunkCheck(w.data(), (u32)w.size() * 4, &c));
    struct Case {
        u32 ps, vs, level;
        i32 want;
    };
    const Case cases[] = {
        {0x104, 0x101, 3, 1},  // high needs pixel 2.0: medium
        {0x104, 0x101, 1, 2},  // low
        {0x104, 0x101, 0, -1},
        {0x200, 0x200, 3, 0},
        {0x200, 0x100, 3, 1},  // high needs vertex 1.1
    };
    for (const Case &k : cases)
        EXPECT_EQ(Dx9ChunkChooseTechnique(c, 0xFFFF0000 | k.ps, 0xFFFE0000 | k.vs, k.level, 3), k.want)
            << std::hex << k.ps << " " << k.vs << " " << k.level;
    std::vector<u32> odd = BuildChunk({{"xtreme", 0, 0}, {"high", 0, 0}});
    ASSERT_TRUE(Dx9ChunkCheck(odd.data(), (u32)odd.size() * 4, &c));
    EXPECT_EQ(Dx9ChunkChooseTechnique(c, 0xFFFF0200, 0xFFFE0200, 3, 3), 0);
    std::vector<u32> none = BuildChunk({{"high", 0x300, 0}});
    ASSERT_TRUE(Dx9ChunkCheck(none.data(), (u32)none.size() * 4, &c));
    EXPECT_EQ(Dx9ChunkChooseTechnique(c, 0xFFFF0200, 0xFFFE0200, 3, 3), -1);
}

TEST(Dx9Chunk, AnisotropyOverridesSamplersWithoutPointFiltering) {
    std::vector<u32> w = BuildChunk(kThree);
    Dx9Chunk c;
    ASSERT_TRUE(Dx9ChunkCheck(w.data(), (u32)w.size() * 4, &c));
    EXPECT_EQ(Dx9ChunkAnisotropy(1, 0xE), 16u);
    EXPECT_EQ(Dx9ChunkAnisotropy(1, 0x2), 4u);
    EXPECT_EQ(Dx9ChunkAnisotropy(0, 0xE), 0u);
    std::vector<u32> blocks;
    Dx9ChunkSamplerBlocks(c, Dx9ChunkGetPass(c, 0, 0), 8, &blocks);
    // Stage 0 asks for point minification and keeps its block; stage 1 has none and gets
    // anisotropic filtering.
    std::vector<u32> want = {2, 3, 6, 1u << 5 | 1u << 6, 2, 1, 1u << 6 | 1u << 7 | 1u << 10, 3, 2, 8};
    EXPECT_EQ(blocks, want);
}

}  // namespace
