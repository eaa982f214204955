// Direct3D 8 stage records: translating a material pass into state blocks and applying them
// through the device's state mirror.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Dx8/DxShader.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

// Sends hand-built stage records through the translator and then through the applier. Stage and
// End make the records, Translate turns them into one vector of words, and DxPassView finds the
// per-record arrays and the state blocks in it; the view points into that vector, which must
// outlive it. The blocks are one mask word per record, the end record included, and then a
// two-word mask for the render states. Applying them compares with a mirror that carries over from
// call to call, and LogSink notes what would reach the device.
const u32 kNone = 0xFFFFFFFF;

// Stage records: {combine, op, alpha op, stage flags, texture slot, coordinate set,
// transform slot, pixel program, vertex program}.
struct Rec {
    u32 w[9];
};
// Makes a textured stage with the same op for colour and alpha. Tests change single words
// afterwards, such as w[1] for the op, to get one that fails.
Rec Stage(u32 slot, u32 set, u32 flags = 0, u32 transform = kNone) {
    return {{0x1 | 0x2, 13, 13, flags, slot, set, transform, kNone, kNone}};
}
// The second word, an op in a stage record, holds the kind of the pass here.
Rec End(u32 kind, u32 flags = 0, u32 pixel = kNone, u32 vertex = kNone) {
    return {{0, kind, 24, flags, kNone, 0, kNone, pixel, vertex}};
}

std::vector<u32> Translate(const std::vector<Rec>& recs, u32 pass = 0, u32 blockFlags = 0, DxPassEnv env = {}) {
    std::vector<u32> data;
    // The cast reads the records as rows of nine words, so Rec must stay exactly that array,
    // without further members.
    EXPECT_TRUE(DxTranslatePass(env, pass, blockFlags, reinterpret_cast<const u32(*)[9]>(recs.data()),
                                (u32)recs.size(), &data));
    return data;
}

// Decodes a block (values highest state first) into state -> value.
struct StageDecoded {
    std::vector<std::pair<u32, u32>> states;
    // An absent state answers kNone, which keeps "left at its default" apart from a stored value
    // of 0.
    u32 Get(u32 st, u32 otherwise = kNone) const {
        for (auto& p : states)
            if (p.first == st) return p.second;
        return otherwise;
    }
};
// The values follow the mask words, and the result points past the last value, where the next
// block starts. Mask 0x5 with values 9, 4 gives state 2 = 9 and state 0 = 4. The order is highest
// first within a mask word, but the words themselves go upwards: in a two-word block states 31 to
// 0 come before 63 to 32.
const u32* StageDecode(const u32* at, u32 words, StageDecoded* out) {
    const u32* v = at + words;
    for (u32 w = 0; w < words; w++)
        for (i32 b = 31; b >= 0; b--)
            if (at[w] >> b & 1) out->states.push_back({32 * w + (u32)b, *v++});
    return v;
}

struct LogSink : DxStateSink {
    std::vector<std::string> calls;
    void SetTss(u32 stage, u32 state, u32 value) override {
        calls.push_back("tss " + std::to_string(stage) + " " + std::to_string(state) + " " + std::to_string(value));
    }
    void SetRs(u32 state, u32 value) override {
        calls.push_back("rs " + std::to_string(state) + " " + std::to_string(value));
    }
};

DxStateMirror FreshMirror() {
    DxStateMirror m;
    // With zero masks no state counts as set, so nothing has to be returned to its default. The
    // memset needs the mirror to stay plain data.
    memset(&m, 0, sizeof m);
    return m;
}

TEST(DxStage, PassDataCarriesSourcesTransformsAndHighFirstBlocks) {
    // Stage 0: texture slot 0 on set 1, clamped in u; stage 1: a reflection vector, projected
    // with a 3D transform; the pass end names programs.
    std::vector<Rec> recs = {Stage(0, 1, 0x80), Stage(1, (u32)-3, 0x1000 | 0x1000000, 4), End(7, 0, 5, 6)};
    DxPassEnv env;
    env.maxAnisotropy = 8;
    recs[0].w[3] |= 0x2000;  // anisotropic on stage 0
    std::vector<u32> d = Translate(recs, 0, 0, env);
    DxPassView v{d.data(), 3};
    EXPECT_EQ(v.Kind(), 7u);
    EXPECT_EQ(v.PixelProgram(), 5u);
    EXPECT_EQ(v.VertexProgram(), 6u);
    EXPECT_EQ(v.Flags(), (u32)DXPASS_TEXTURED);
    // Set 1 stays 1, source -3 becomes 0x30000, and the end record gets its own position, 2, as
    // filler.
    EXPECT_EQ(std::vector<u32>(v.TexIndex(), v.TexIndex() + 3), (std::vector<u32>{1, 0x30000, 2}));
    EXPECT_EQ(std::vector<u32>(v.TexTransform(), v.TexTransform() + 3), (std::vector<u32>{0, 0x103, 0}));
    EXPECT_EQ(std::vector<u32>(v.TexSlots(), v.TexSlots() + 3), (std::vector<u32>{0, 1, kNone}));
    EXPECT_EQ(v.TransformSlots()[1], 4u);
    StageDecoded s0, s1, end, rs;
    const u32* at = StageDecode(v.Blocks(), 1, &s0);
    at = StageDecode(at, 1, &s1);
    at = StageDecode(at, 1, &end);
    at = StageDecode(at, 2, &rs);
    // Ending exactly here shows that each mask had as many values as bits and that nothing trails
    // the render states.
    EXPECT_EQ(at, d.data() + d.size());
    EXPECT_EQ(s0.Get(DXTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(s0.Get(DXTSS_ADDRESSU), 3u);
    EXPECT_EQ(s0.Get(DXTSS_ADDRESSV), kNone) << "default dropped";
    EXPECT_EQ(s0.Get(DXTSS_MINFILTER), 3u);
    EXPECT_EQ(s0.Get(DXTSS_MAXANISOTROPY), 8u);
    EXPECT_EQ(s0.Get(DXTSS_MIPFILTER), 1u) << "POINT";
    EXPECT_EQ(s0.states.front().first, (u32)DXTSS_MAXANISOTROPY) << "highest state first";
    EXPECT_EQ(s1.Get(DXTSS_TEXCOORDINDEX), 0x30000u);
    EXPECT_EQ(s1.Get(DXTSS_TEXTURETRANSFORMFLAGS), 0x103u);
    EXPECT_EQ(s1.Get(DXTSS_MINFILTER), 2u);
    // A block without states still takes its one mask word, so the render states start one word
    // later.
    EXPECT_TRUE(end.states.empty());
    EXPECT_EQ(rs.Get(19), 5u);  // SRCBLEND
    EXPECT_EQ(rs.Get(20), 6u);  // DESTBLEND
    EXPECT_EQ(rs.Get(15), 1u);  // ALPHATESTENABLE
    EXPECT_EQ(rs.Get(25), 7u);  // ALPHAFUNC GREATEREQUAL
}

TEST(DxStage, RenderStatesOfKindsWireframeAndBlockFlags) {
    struct Case {
        const char* what;
        u32 kind, endFlags, pass, blockFlags;
        // kNone means that the state must be missing from the block, not that it is stored with a
        // default value.
        u32 fill, zbias, alphaTest, func, ref;
    };
    const Case cases[] = {
        {"wireframe at pass 2", 0, 0x400000, 2, 0, 2, 2, kNone, kNone, kNone},
        {"wireframe at pass 0: ZBIAS stays default", 0, 0x400000, 0, 0, 2, kNone, kNone, kNone, kNone},
        {"kind 8: LESSEQUAL 254", 8, 0, 0, 0, kNone, kNone, 1, 4, 254},
        {"kind 12: no test of its own", 12, 0, 0, 0, kNone, kNone, kNone, kNone, kNone},
        {"kind 12 with block flag 2: LESSEQUAL", 12, 0, 0, 0x2, kNone, kNone, 1, 4, 254},
        {"kind 0 with block flag 2: test without blending", 0, 0, 0, 0x2, kNone, kNone, 1, 7, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> d = Translate({Stage(0, 0), End(c.kind, c.endFlags)}, c.pass, c.blockFlags);
        DxPassView v{d.data(), 2};
        StageDecoded s0, end, rs;
        // The innermost call runs first: stage 0, then the end record, then the render states.
        StageDecode(StageDecode(StageDecode(v.Blocks(), 1, &s0), 1, &end), 2, &rs);
        EXPECT_EQ(rs.Get(DXRS_FILLMODE), c.fill);
        EXPECT_EQ(rs.Get(DXRS_ZBIAS), c.zbias);
        EXPECT_EQ(rs.Get(15), c.alphaTest);
        // 4 is LESSEQUAL and 7 is GREATEREQUAL. With reference 254 everything but alpha 255
        // passes; with reference 1 everything but alpha 0.
        EXPECT_EQ(rs.Get(25), c.func);
        EXPECT_EQ(rs.Get(24), c.ref);
    }
}

TEST(DxStage, MaterialDataThatCannotBeDrawnFailsThePass) {
    struct Case {
        const char* what;
        Rec stage;
        u32 compat;
    };
    Rec bump = Stage(0, 0);
    bump.w[1] = 23;
    // -3 is the reflection vector in the first test; -4 has no source behind it.
    Rec badSet = Stage(0, (u32)-4);
    // The same flags translate on a generated source in the first test, so here it is the set
    // index that makes them fail.
    Rec projectedFromSet = Stage(0, 1, 0x1000 | 0x1000000);
    Rec off = Stage(0, 0);
    off.w[1] = 1;  // an op this pipeline cannot do
    const Case cases[] = {
        {"bump map on an adapter without it", bump, 0x400},
        {"unknown generated source", badSet, 0},
        {"projection of a set index", projectedFromSet, 0},
        {"op without a texture-stage form", off, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Rec> recs = {c.stage, End(0)};
        // Holds a word beforehand, so that a cleared vector shows up as well as an appended word.
        std::vector<u32> data = {42};
        DxPassEnv env;
        env.compat = c.compat;
        EXPECT_FALSE(DxTranslatePass(env, 0, 0, reinterpret_cast<const u32(*)[9]>(recs.data()), 2, &data));
        EXPECT_EQ(data, std::vector<u32>{42}) << "nothing appended";
    }
    // A bump map where the adapter allows it translates.
    std::vector<Rec> ok = {bump, End(0)};
    std::vector<u32> data;
    EXPECT_TRUE(DxTranslatePass({}, 0, 0, reinterpret_cast<const u32(*)[9]>(ok.data()), 2, &data));
}

TEST(DxStage, ApplyingSetsOnlyChangesAndRefusesForbiddenMasks) {
    DxStateMirror m = FreshMirror();
    LogSink sink;
    std::vector<Rec> recs = {Stage(0, 1, 0x80), End(7, 0x400000)};
    // Pass 1 gives the wireframe a ZBIAS of 1, looked for below as "rs 47 1".
    std::vector<u32> d = Translate(recs, 1);
    DxPassView v{d.data(), 2};
    const u32* end = d.data() + d.size();
    ASSERT_EQ(DxApplyBlocksTo(&m, &sink, 2, v.Blocks(), end, false), 1u);
    std::vector<std::string> first = sink.calls;
    EXPECT_NE(std::find(first.begin(), first.end(), "tss 0 11 1"), first.end());
    EXPECT_NE(std::find(first.begin(), first.end(), "rs 47 1"), first.end());
    sink.calls.clear();
    ASSERT_EQ(DxApplyBlocksTo(&m, &sink, 2, v.Blocks(), end, false), 1u);
    EXPECT_TRUE(sink.calls.empty()) << "the same blocks again set nothing";
    // A pass without those states returns them to their defaults.
    std::vector<u32> plain = Translate({Stage(0, 0), End(0)});
    DxPassView p{plain.data(), 2};
    sink.calls.clear();
    ASSERT_EQ(DxApplyBlocksTo(&m, &sink, 2, p.Blocks(), plain.data() + plain.size(), false), 1u);
    // The plain blocks do not mention these states. The applier has to notice that the mirror has
    // them set and the new masks do not, and send the defaults: coordinate index 0, wrapped u,
    // solid fill, no bias, no blending.
    for (const char* back : {"tss 0 11 0", "tss 0 13 1", "rs 8 3", "rs 47 0", "rs 27 0"})
        EXPECT_NE(std::find(sink.calls.begin(), sink.calls.end(), back), sink.calls.end()) << back;

    // Forbidden bits: logged with the offending bits and the mask, nothing applied.
    struct Case {
        std::vector<u32> blocks;
        const char* text;
    };
    // Each row is laid out as the stage mask, the end record's mask and two render state masks,
    // with values after their block. In the second row 0x180 asks for states 8 and 7 with values 3
    // and 2; state 8 is allowed, so only 0x80 is reported. In the third, bit 2 of the second mask
    // is state 34.
    const Case cases[] = {
        {{1, 7, 0, 0, 0}, "Invalid bits 0x00000001 in TSS mask 0x00000001"},
        {{0, 0, 0x80 | 0x100, 0, 3, 2}, "Invalid bits 0x00000080 in RS0 mask 0x00000180"},
        {{0, 0, 0, 1u << 2, 9}, "Invalid bits 0x00000004 in RS1 mask 0x00000004"},
    };
    for (const Case& c : cases) {
        TestLogCapture log;
        sink.calls.clear();
        EXPECT_EQ(DxApplyBlocksTo(&m, &sink, 2, c.blocks.data(), c.blocks.data() + c.blocks.size(), false), 0u);
        EXPECT_TRUE(log.Has(2, c.text)) << c.text;
    }
    // Blocks that run past their end.
    const u32 cut[] = {1u << DXTSS_COLOROP, 4, 0, 0};
    // Two records without other states need five words: stage mask, its value, end mask and two
    // render state masks. Three words lack both render state masks, two lack the end mask as well.
    EXPECT_EQ(DxApplyBlocksTo(&m, &sink, 2, cut, cut + 3, false), 0u);
    EXPECT_EQ(DxApplyBlocksTo(&m, &sink, 2, cut, cut + 2, false), 0u);
}

TEST(DxStage, ShaderModeKeepsStageCoordinatesAndProjectionOnly) {
    DxStateMirror m = FreshMirror();
    LogSink sink;
    // Stage 1 asks for coordinate index 3 and a 2-component transform; stage 3 (beyond the
    // pass) holds an index and transform flags from an earlier fixed-function pass.
    m.tssMask[3] = 1u << DXTSS_TEXCOORDINDEX | 1u << DXTSS_TEXTURETRANSFORMFLAGS;
    m.tss[3][DXTSS_TEXCOORDINDEX] = 0;
    m.tss[3][DXTSS_TEXTURETRANSFORMFLAGS] = 0x103;
    std::vector<u32> d = Translate({Stage(0, 0), Stage(1, 3, 0, 2), End(0)});
    DxPassView v{d.data(), 3};
    // The last argument turns on shader mode. Three records cover stages 0 to 2, so stage 3 is
    // touched just because of what the mirror holds.
    ASSERT_EQ(DxApplyBlocksTo(&m, &sink, 3, v.Blocks(), d.data() + d.size(), true), 1u);
    for (const std::string& c : sink.calls) {
        EXPECT_NE(c, "tss 1 11 3");
        EXPECT_NE(c, "tss 1 24 2");
    }
    EXPECT_EQ(m.tssMask[1] >> DXTSS_TEXCOORDINDEX & 1, 0u) << "stage 1 reads its own output";
    EXPECT_NE(std::find(sink.calls.begin(), sink.calls.end(), "tss 3 11 3"), sink.calls.end());
    // From 0x103 the projection bit 0x100 stays and the component count 3 goes; the coordinate
    // index returns to the stage's own number.
    EXPECT_NE(std::find(sink.calls.begin(), sink.calls.end(), "tss 3 24 256"), sink.calls.end());
    // The mirror has to follow what was sent, or the next pass would be compared with the old
    // 0x103.
    EXPECT_EQ(m.tss[3][DXTSS_TEXTURETRANSFORMFLAGS], 0x100u);
}

}  // namespace
