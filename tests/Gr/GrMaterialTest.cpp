// Materials: interning, dropped stages, sort orders and block flags of the four kinds of
// stage block, the stage records the back ends read, material programs, material data in
// memory and in files with their checks, and the shader constant registry.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Gr/GrDev.h"
#include "Gr/GrImage.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrMaterialFile.h"
#include "Gr/GrTestBackEnd.h"
#include "Gr/GrTestUtil.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTextureCube.h"
#include "Img/ImgInternal.h"
#include "Support/TestAssert.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"

namespace {

typedef std::vector<u32> Words;
const u32 X = 0xFFFFFFFF;  // -1 in a record word
const u32 NONE = 0x7FFFFFFF;

std::string MatPath(const std::string& name) { return std::string(TestDataRoot()) + "/" + name; }
std::u16string MatName(const std::string& name) { return TestClientPath(MatPath(name)); }

// ---- material data ----

void Put32(std::vector<u8>& b, u32 v) {
    for (int i = 0; i < 4; i++) b.push_back((u8)(v >> (8 * i)));
}

struct Stage {
    u32 op;
    i32 slot;
    i32 transform;
    u32 flags;
    u32 data;
};

std::vector<u8> Header(u8 textures, u8 expected, u8 transforms, u8 sortCode, u16 flags, u16 cubeMask,
                       Words residency = {1, 3, 7, 15}) {
    std::vector<u8> p = {textures, expected, transforms, sortCode, (u8)flags, (u8)(flags >> 8), (u8)cubeMask,
                         (u8)(cubeMask >> 8)};
    for (u32 r : residency) Put32(p, r);
    return p;
}

// A stage network with its five arrays after the 24-byte head, each offset counted from
// its own field.
std::vector<u8> Network(const std::vector<Stage>& stages) {
    std::vector<u8> p;
    u32 n = (u32)stages.size();
    Put32(p, n);
    for (u32 k = 0; k < 5; k++) Put32(p, 24 + 4 * n * k - (4 + 4 * k));
    for (const Stage& s : stages) Put32(p, s.op);
    for (const Stage& s : stages) Put32(p, (u32)s.slot);
    for (const Stage& s : stages) Put32(p, (u32)s.transform);
    for (const Stage& s : stages) Put32(p, s.flags);
    for (const Stage& s : stages) Put32(p, s.data);
    return p;
}

struct Amat {
    std::vector<u8> bytes;
    explicit Amat(u32 version = 4) {
        Put32(bytes, GR_AMAT_SIGNATURE);
        Put32(bytes, version);
    }
    Amat& Chunk(const char* tag, const std::vector<u8>& payload) {
        bytes.insert(bytes.end(), tag, tag + 4);
        Put32(bytes, (u32)payload.size());
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
    std::string Str() const { return std::string(bytes.begin(), bytes.end()); }
};

// ---- fixture ----

class GrMaterialTest : public GrDeviceTest {
protected:
    HGrTexture Tex(u8 fill) {
        const u32 size[2] = {4, 4};
        void* block = GrImageAllocate(IMG_FORMAT_ARGB_8888, size, 1, nullptr);
        void* table[IMG_MAX_LEVELS];
        ImgChainLevels(block, table);
        memset(table[0], fill, 64);
        HGrTexture t = GrTextureCreate(block, IMG_FORMAT_ARGB_8888, size, 1, 0);
        GrImageFree(block);
        return Keep(t);
    }
    std::vector<HGrTexture> Texs(u32 n) {
        std::vector<HGrTexture> t;
        for (u32 i = 0; i < n; i++) t.push_back(Tex((u8)(i + 1)));
        return t;
    }
    HGrMaterial Plain(const Words& ops, const Words& flags = {}, u32 creation = 0, u32 sort = 0) {
        std::vector<HGrTexture> t = Texs((u32)ops.size());
        return Keep(GrMaterialCreate((u32)ops.size(), t.data(), ops.data(), flags.empty() ? nullptr : flags.data(),
                                     nullptr, nullptr, creation, sort));
    }
    HGrMaterial Embedded(const Amat& a, u32 textures, const Words& transforms = {}, u32 flags = 0,
                         std::vector<HGrTexture> t = {}) {
        if (t.empty()) t = Texs(textures);
        return Keep(GrMaterialCreateFromData(a.bytes.data(), (u32)a.bytes.size(), textures, t.data(),
                                             (u32)transforms.size(), transforms.data(), flags));
    }
};

struct State {
    u32 block, blockFlags, set, materialFlags, sort;
};
State Draw(HGrMaterial m) {
    State s;
    IGrMaterialGetDrawState(IGrMaterialFromHandle(m), &s.block, &s.blockFlags, &s.set, &s.materialFlags, &s.sort);
    return s;
}

// The records of every pass of a block, each pass as its words.
std::vector<std::vector<Words>> MaterialPasses(u32 block, u32 capacity = 16, u32* refused = nullptr) {
    std::vector<std::vector<Words>> passes;
    u32 counts[16] = {};
    for (u32 p = 0; p < 16; p++) {
        GrStageRecord out[16];
        counts[p] = capacity;
        u32 flags, last;
        u32 ok = GrMatGetPassRecords(block, p, counts, out, &flags, &last);
        if (!ok && refused) *refused = 1;
        std::vector<Words> recs;
        for (u32 i = 0; i < counts[p]; i++) recs.push_back(Words(out[i].w, out[i].w + 9));
        passes.push_back(recs);
        if (last) break;
    }
    return passes;
}

}  // namespace

TEST_F(GrMaterialTest, PlainMaterialsAreInternedAndDropStagesBeforeTheLastOpZero) {
    std::vector<HGrTexture> t = Texs(3);
    Words ops = {4, 0, 5};
    HGrMaterial a = Keep(GrMaterialCreate(3, t.data(), ops.data(), nullptr, nullptr, nullptr, 0, 0));
    HGrMaterial b = Keep(GrMaterialCreate(3, t.data(), ops.data(), nullptr, nullptr, nullptr, 0, 0));
    HGrMaterial other = Keep(GrMaterialCreate(3, t.data(), ops.data(), nullptr, nullptr, nullptr, 0, 3));
    EXPECT_NE(a, b);
    EXPECT_EQ(IGrMaterialFromHandle(a), IGrMaterialFromHandle(b));
    EXPECT_NE(IGrMaterialFromHandle(a), IGrMaterialFromHandle(other));
    // Ops {4, 0, 5} keep the stages {0, 5} with the second and third textures.
    CIGrMaterial* m = IGrMaterialFromHandle(a);
    auto* block = static_cast<GrPlainBlock*>(m->stageBlock);
    EXPECT_EQ((Words{0, 5}), Words(block->ops.data, block->ops.data + block->ops.count));
    ASSERT_EQ(2u, m->textureSet->textures.count);
    EXPECT_EQ(IGrTextureFromHandle(t[1]), m->textureSet->textures.data[0]);
    EXPECT_EQ(IGrTextureFromHandle(t[2]), m->textureSet->textures.data[1]);
    // The same texture set and block serve both sort orders.
    EXPECT_EQ(Draw(a).set, Draw(other).set);
    EXPECT_EQ(Draw(a).block, Draw(other).block);
    const u32 sixteen = 16;
    EXPECT_ED_ASSERT_IN(GrMaterialCreate(1, t.data(), &sixteen, nullptr, nullptr, nullptr, 0, 0), "GrMaterial");
    EXPECT_ED_ASSERT_IN(GrMaterialCreate(1, t.data(), ops.data(), nullptr, nullptr, nullptr, 0, 17), "GrMaterial");
}

TEST_F(GrMaterialTest, SortOrdersFollowTranslucency) {
    struct Case {
        Words ops;
        u32 flags, sort, expected;
        const char* message;
    } cases[] = {
        {{4}, 0, 0, 11, nullptr},
        {{4}, 0, 2, 11, "Sort order 2 not valid for translucent material"},
        {{4}, 0, 7, 7, nullptr},
        {{1}, 0, 0, 2, nullptr},
        {{1}, 0, 13, 13, nullptr},
        {{1}, 0, 5, 2, "Sort order 5 not valid for opaque material"},
        {{1}, 0x100000, 0, 12, nullptr},
        {{4}, 0x200000, 0, 13, nullptr},
        {{1}, 0x400000, 0, 14, nullptr},
        // The last op 1 or 2 makes a block opaque.
        {{4, 2}, 0, 0, 2, nullptr},
    };
    for (const Case& c : cases) {
        TestLogCapture log;
        HGrMaterial m = Plain(c.ops, {}, c.flags, c.sort);
        EXPECT_EQ(c.expected, Draw(m).sort) << c.ops[0] << " " << c.sort;
        if (c.message) EXPECT_TRUE(log.Has(2, c.message)) << c.message;
        else EXPECT_FALSE(log.Contains("Sort order")) << c.ops[0] << " " << c.sort;
    }
}

TEST_F(GrMaterialTest, PlainBlockFlags) {
    struct Case {
        Words ops, flags;
        u32 creation, expected;
    } cases[] = {
        // Op 1 alone: opaque, first op not 0; creation flag 0x1 adds 0x2 to the state.
        {{1}, {}, 0x1, 0x4 | 0x2 | 0x8000000},
        // First op 0 leaves 0x8000000 out; 0x80 chooses 0x10 over 0x4.
        {{0, 1}, {}, 0x80, 0x10},
        // Translucent blends: 3 repeated stays single; 4 is mixed.
        {{3, 3}, {}, 0, 0x4 | 0x8000000 | 0x4000000},
        {{4}, {}, 0, 0x4 | 0x8000000 | 0x4000000 | 0x400000},
        {{3, 4}, {}, 0, 0x4 | 0x8000000 | 0x4000000 | 0x400000},
        // Stage flag 0x40000 on every stage keeps a block opaque (op 4 keeps it).
        {{4}, {0x40000}, 0, 0x4 | 0x8000000},
        // ...but is dropped with op 3, so the block is translucent.
        {{3}, {0x40000}, 0, 0x4 | 0x8000000 | 0x4000000},
        // Blend flags 0x8/0x10 give 0x20000, 0x20/0x40 give 0x80000.
        {{1}, {0x9}, 0, 0x4 | 0x8000000 | 0x20000},
        {{1}, {0x41}, 0, 0x4 | 0x8000000 | 0x80000},
        // Stage flag 0x400000 gives 0x40000000; 0x100000 gives 0x40000.
        {{1}, {0x400000}, 0, 0x4 | 0x8000000 | 0x40000000},
        {{1}, {0x100000}, 0, 0x4 | 0x8000000 | 0x40000},
        // Creation flags 0x400 and sort order 1.
        {{1}, {}, 0x400, 0x4 | 0x8000000 | 0x800 | 0x20000000},
    };
    for (const Case& c : cases) {
        HGrMaterial m = Plain(c.ops, c.flags, c.creation, c.creation == 0x400 ? 1 : 0);
        u32 expected = c.expected | (c.creation == 0x400 ? 0x2000 : 0);
        EXPECT_EQ(expected, Draw(m).blockFlags) << std::hex << c.ops[0] << " " << (c.flags.empty() ? 0 : c.flags[0]);
    }
    // Slots -2 and -3 give 0x100000 and stage flag 0x1000000; textures and transforms needed.
    std::vector<HGrTexture> t = Texs(3);
    Words ops = {1, 2, 2};
    Words flags = {0x800, 0x1000, 0x800};
    i32 slots[] = {0, -2, 2};
    i32 transforms[] = {1, 5, 3};
    HGrMaterial m = Keep(GrMaterialCreate(3, t.data(), ops.data(), flags.data(), slots, transforms, 0, 0));
    CIGrMaterial* o = IGrMaterialFromHandle(m);
    EXPECT_TRUE(Draw(m).blockFlags & 0x100000);
    auto* b = static_cast<GrPlainBlock*>(o->stageBlock);
    EXPECT_EQ((Words{0x800, 0x1001000, 0x800}), Words(b->stageFlags.data, b->stageFlags.data + 3));
    // A stage without 0x800 has no transform.
    EXPECT_EQ(-1, b->transformSlots.data[1]);
    EXPECT_EQ(3u, IGrMaterialGetTexturesNeeded(o));
    EXPECT_EQ(4u, IGrMaterialGetTransformsNeeded(o));
}

TEST_F(GrMaterialTest, StageFlagChecks) {
    const u32 bad[] = {0x8, 0x200000, 0x1, 0x29, 0x51, 0x100001};
    for (u32 f : bad) {
        std::vector<HGrTexture> t = Texs(1);
        const u32 op = 1;
        EXPECT_ED_ASSERT_IN(GrMaterialCreate(1, t.data(), &op, &f, nullptr, nullptr, 0, 0), "GrMaterial");
    }
    // 0x100000 on one stage and a blend 0x8 on another cannot go together.
    std::vector<HGrTexture> t = Texs(2);
    Words flags = {0x100000, 0x9};
    Words ops = {1, 1};
    EXPECT_ED_ASSERT_IN(GrMaterialCreate(2, t.data(), ops.data(), flags.data(), nullptr, nullptr, 0, 0), "GrMaterial");
}

TEST_F(GrMaterialTest, PlainStageRecords) {
    // A textured stage: combine word 1 + 2 (source on both ops), ops cleared to 0 without
    // blend flags, the stage's slot; the pass ends with the op as its kind.
    HGrMaterial m = Plain({1});
    auto passes = MaterialPasses(Draw(m).block);
    ASSERT_EQ(1u, passes.size());
    EXPECT_EQ((std::vector<Words>{{3, 0, 0, 0, 0, 0, X, X, X}, {0, 1, 24, 0, X, NONE, X, X, X}}), passes[0]);
    // A first stage with a texture and stage flag 0x20 starts with 1025, plus 2 for its
    // second op in use.
    m = Plain({1}, {0x21});
    passes = MaterialPasses(Draw(m).block);
    ASSERT_EQ(1u, passes.size());
    EXPECT_EQ((Words{1027, 3, 0, 0x21, 0, 0, X, X, X}), passes[0][0]);
}

TEST_F(GrMaterialTest, MappedMaterials) {
    std::vector<HGrTexture> t = Texs(3);
    t[1] = nullptr;  // missing: left out of the set
    // Two passes: kind 19 (stored as 4) with two stages, kind 3 with one.
    Words kinds = {19, 3}, per = {2, 1};
    Words combine = {0x1, 0x4, 0x2};
    Words first = {3, 23, 3}, second = {16, 4, 16};
    Words flags = {0x80000 | 0x800, 0x40000, 0x400000};
    i32 data[] = {0, -2, 1};
    i32 transforms[] = {2, 9, 9};
    HGrMaterial m = Keep(GrMaterialCreateMapped(2, kinds.data(), per.data(), 3, combine.data(), t.data(),
                                                first.data(), second.data(), flags.data(), data, transforms, 0, 0));
    CIGrMaterial* o = IGrMaterialFromHandle(m);
    ASSERT_EQ(2u, o->textureSet->textures.count);
    EXPECT_EQ(IGrTextureFromHandle(t[2]), o->textureSet->textures.data[1]);
    auto passes = MaterialPasses(Draw(m).block);
    ASSERT_EQ(2u, passes.size());
    EXPECT_EQ((std::vector<Words>{
                  {0x1, 3, 16, 0x80800, 0, 0, 2, X, X},
                  // Collects 0x80000 from the earlier stage; argument 23 adds 0x800000; a
                  // negative slot 0x1000000; the missing texture is index -1.
                  {0x4, 23, 4, 0x40000 | 0x80000 | 0x800000 | 0x1000000, X, (u32)-2, X, X, X},
                  {NONE, 4, 24, 0x80000, X, NONE, NONE, X, X},
              }),
              passes[0]);
    EXPECT_EQ((std::vector<Words>{{0x2, 3, 16, 0x400000, 1, 1, X, X, X}, {NONE, 3, 24, 0x400000, X, NONE, NONE, X, X}}),
              passes[1]);
    // Kind 19 passes through: its last stage in use keeps 0x40000; kind 3 has no stage in
    // use, so the block is translucent, and mixed because the kinds are not all 3 or 13.
    u32 expect = 0x4 | 0x4000 | 0x100000 | 0x20000 | 0x8000000 | 0x40000000 | 0x4000000 | 0x400000;
    EXPECT_EQ(expect, Draw(m).blockFlags);
    EXPECT_EQ(11u, Draw(m).sort);
    EXPECT_EQ(2u, IGrMaterialGetTexturesNeeded(o));
    EXPECT_EQ(3u, IGrMaterialGetTransformsNeeded(o));

    // A pass end of kind 0 ends translucency; too small a capacity gives the default pass.
    Words opaqueKinds = {0};
    Words one = {1};
    HGrMaterial opaque = Keep(GrMaterialCreateMapped(1, opaqueKinds.data(), one.data(), 1, combine.data(), t.data(),
                                                     first.data(), second.data(), nullptr, nullptr, nullptr, 0, 0));
    EXPECT_EQ(0x4u, Draw(opaque).blockFlags);
    u32 refused = 0;
    passes = MaterialPasses(Draw(opaque).block, 1, &refused);
    EXPECT_EQ(1u, refused);
    EXPECT_EQ((std::vector<Words>{{16, 0, 16, 0, X, X, X, X, X}, {0, 0, 24, 0, X, X, X, X, X}}), passes[0]);

    // Arguments above 23 and slots with a gap are refused.
    Words big = {24};
    EXPECT_ED_ASSERT_IN(GrMaterialCreateMapped(1, opaqueKinds.data(), one.data(), 1, combine.data(), t.data(),
                                               big.data(), second.data(), nullptr, nullptr, nullptr, 0, 0),
                        "GrMaterial");
    i32 gap[] = {1};
    EXPECT_ED_ASSERT_IN(GrMaterialCreateMapped(1, opaqueKinds.data(), one.data(), 1, combine.data(), t.data(),
                                               first.data(), second.data(), nullptr, gap, nullptr, 0, 0),
                        "GrMaterial");
}

TEST_F(GrMaterialTest, ProgramsAndProgrammedMaterials) {
    const char* names[] = {"grModelColor", "grFog"};
    const char* other[] = {"x"};
    u8 code[] = {1, 2, 3, 4};
    HGrMaterialProgram p = Keep(GrMaterialProgramCreate(0, 4, code, 2, names));
    HGrMaterialProgram same = Keep(GrMaterialProgramCreate(0, 4, code, 1, other));
    HGrMaterialProgram vertex = Keep(GrMaterialProgramCreate(1, 4, code, 0, nullptr));
    auto* po = static_cast<GrMaterialProgram*>(HandleGetObject(p, GR_KEY_MATERIAL_PROGRAM));
    auto* vo = static_cast<GrMaterialProgram*>(HandleGetObject(vertex, GR_KEY_MATERIAL_PROGRAM));
    EXPECT_EQ(po, HandleGetObject(same, GR_KEY_MATERIAL_PROGRAM));
    EXPECT_NE(po, vo);
    EXPECT_EQ((Words{GR_KIND_PROGRAM, GR_KIND_PROGRAM_ALT}), (Words{po->kind, vo->kind}));
    // The first program's names stay.
    u32 size, count;
    const void* data;
    const char* const* got;
    GrMatProgramGetData(po->id, &size, &data, &count, &got);
    ASSERT_EQ(2u, count);
    EXPECT_EQ(0, memcmp(code, data, 4));
    EXPECT_STREQ("grFog", got[1]);
    GrMatProgramGetDataAlt(vo->id, &size, &data, &count, &got);
    EXPECT_EQ((Words{4, 0}), (Words{size, count}));
    EXPECT_ED_ASSERT_IN(GrMatProgramGetData(0xFFFF, &size, &data, &count, &got), "grint");

    std::vector<HGrTexture> t = Texs(3);
    HGrMaterialProgram programs[] = {p, vertex};
    HGrMaterialProgram fallbacks[] = {nullptr, p};
    Words per = {2, 1}, values = {4, 13};
    Words flags = {0x800, 0, 0};
    i32 data2[] = {0, -1, 2};
    i32 transforms[] = {5, 6, 7};
    HGrMaterial m = Keep(GrMaterialCreateProgrammed(2, programs, fallbacks, per.data(), t.data(), flags.data(), data2,
                                                    transforms, values.data(), 0, 0));
    auto passes = MaterialPasses(Draw(m).block);
    ASSERT_EQ(2u, passes.size());
    EXPECT_EQ((std::vector<Words>{{3, 0, 16, 0x800, 0, 0, 5, X, X},
                                  {3, 0, 16, 0x1000000, 1, X, X, X, X},
                                  {NONE, 4, 24, 0, X, NONE, NONE, po->id, X}}),
              passes[0]);
    EXPECT_EQ((std::vector<Words>{{3, 0, 16, 0, 2, 2, X, X, X}, {NONE, 13, 24, 0, X, NONE, NONE, vo->id, po->id}}),
              passes[1]);
    // Translucent (first value above 2) and mixed (4 is neither 3 nor 13); fallbacks given.
    EXPECT_EQ(0x4u | 0x10000000 | 0x20000000 | 0x4000000 | 0x400000, Draw(m).blockFlags);
    EXPECT_EQ(3u, IGrMaterialGetTexturesNeeded(IGrMaterialFromHandle(m)));
    EXPECT_EQ(0u, GrMatHasProgram(Draw(m).block));
    // The block holds the programs after their handles close.
    HandleClose(vertex);
    handles.erase(std::find(handles.begin(), handles.end(), vertex));
    GrMatProgramGetDataAlt(vo->id, &size, &data, &count, &got);
    EXPECT_EQ(4u, size);
}

TEST_F(GrMaterialTest, AmatChunksAndConversions) {
    // Chunks are found by tag after unknown ones; one running past the end is absent.
    Amat a;
    a.Chunk("XTRA", {1, 2, 3}).Chunk("GRMT", Header(1, 1, 0, 4, 0x80, 0));
    u32 size = 0;
    const u8* p = GrAmatFindChunk(a.bytes.data(), (u32)a.bytes.size(), GR_AMAT_TAG_HEADER, &size);
    ASSERT_NE(nullptr, p);
    EXPECT_EQ(24u, size);
    EXPECT_EQ(nullptr, GrAmatFindChunk(a.bytes.data(), (u32)a.bytes.size() - 1, GR_AMAT_TAG_HEADER, &size));
    GrAmatHeader h;
    ASSERT_EQ(1u, GrAmatReadHeader(a.bytes.data(), (u32)a.bytes.size(), &h));
    EXPECT_EQ((Words{1, 1, 0, 7, 0x4000000, 0, 1, 3, 7, 15}),
              (Words{h.texturesNeeded, h.expectedTextures, h.transformRange, h.sortOrder, h.flags, h.cubeMask,
                     h.residency[0], h.residency[1], h.residency[2], h.residency[3]}));
    EXPECT_EQ((Words{1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9, 2}),
              ([] {
                  Words w;
                  for (u32 c = 0; c <= 12; c++) w.push_back(GrAmatSortOrder(c));
                  return w;
              }()));
    EXPECT_EQ((Words{0, 5, 7, 15, 6, 0}), (Words{GrAmatStageOp(0), GrAmatStageOp(5), GrAmatStageOp(6),
                                                 GrAmatStageOp(14), GrAmatStageOp(15), GrAmatStageOp(16)}));
    EXPECT_EQ(0x4000u | 0x80000 | 0x300000 | 0x40000000 | 0x20000 | 0x100000 | 0x4000000 | 0x400000,
              GrAmatMaterialFlags(0x1FF));
    EXPECT_EQ(0x80000u, GrAmatMaterialFlags(0x4));
    struct Conv {
        u32 file, core;
    } conv[] = {
        {0x1 | 0x4, 0x1 | 0x8},          // bit 2 moves to 0x8
        {0x200000 | 0x8, 0x4 | 0x10},    // bit 21 becomes bit 2
        {0x1 | 0x4000, 0x8000},          // bit 14 to 15; without a blend flag the source goes
        {0x10000 | 0x20000 | 0x100000, 0x20000 | 0x40000 | 0x200000},
        {0x3 | 0x4, 0},                  // two sources: cleared, then bits 0-6
        {0x1 | 0x4 | 0x10, 0},           // 0x8 and 0x20 together: both cleared, then the source
        {0x40 | 0x4, 0x80},              // no source: bits 0-6 cleared
        {0x400000 | 0x80000, 0},         // dropped bits
    };
    for (const Conv& c : conv) EXPECT_EQ(c.core, GrAmatStageFlags(c.file)) << std::hex << c.file;
    // Short data has no chunks; a header too short or out of range is refused.
    EXPECT_EQ(nullptr, GrAmatFindChunk(a.bytes.data(), 15, GR_AMAT_TAG_HEADER, &size));
    TestLogCapture log;
    Amat wide;
    wide.Chunk("GRMT", Header(9, 0, 0, 0, 0, 0));
    EXPECT_EQ(0u, GrAmatReadHeader(wide.bytes.data(), (u32)wide.bytes.size(), &h));
    EXPECT_TRUE(log.Contains("Material texArrayRange 9 invalid."));
    Amat deep;
    deep.Chunk("GRMT", Header(0, 0, 10, 0, 0, 0));
    EXPECT_EQ(0u, GrAmatReadHeader(deep.bytes.data(), (u32)deep.bytes.size(), &h));
    EXPECT_TRUE(log.Contains("Material texTransformRange 10 invalid."));
    Amat cut;
    cut.Chunk("GRMT", std::vector<u8>(12));
    EXPECT_EQ(0u, GrAmatReadHeader(cut.bytes.data(), (u32)cut.bytes.size(), &h));
    EXPECT_EQ((Words{0}), (Words{GrAmatCheck(a.bytes.data(), 8) == nullptr ? 0u : 1u}));
}

TEST_F(GrMaterialTest, StageNetworksAreBoundsChecked) {
    std::vector<u8> net = Network({{15, -7, -1, 0x1 | 0x4, 77}, {6, 1, 0x102, 0, 5}});
    Amat a;
    a.Chunk("GRSN", net);
    GrAmatStages st;
    ASSERT_EQ(1u, GrAmatReadStages(a.bytes.data(), (u32)a.bytes.size(), &st));
    EXPECT_EQ((Words{6, 7}), Words(st.ops.data, st.ops.data + 2));
    EXPECT_EQ(-2, st.textureSlots.data[0]);  // any other negative slot becomes -2
    EXPECT_EQ((Words{0x9, 0}), Words(st.stageFlags.data, st.stageFlags.data + 2));
    EXPECT_EQ((Words{77, 5}), Words(st.data.data, st.data.data + 2));
    // An array past the payload, no stage, or more than 32 are refused.
    struct Bad {
        u32 word, value;
    } bad[] = {{5, 1000}, {1, 0xFFFFFFF0}, {0, 0}, {0, 33}};
    for (const Bad& b : bad) {
        std::vector<u8> broken = net;
        for (int i = 0; i < 4; i++) broken[4 * b.word + i] = (u8)(b.value >> (8 * i));
        Amat c;
        c.Chunk("GRSN", broken);
        GrAmatStages s2;
        EXPECT_EQ(0u, GrAmatReadStages(c.bytes.data(), (u32)c.bytes.size(), &s2)) << b.word << " " << b.value;
    }
}

TEST_F(GrMaterialTest, EmbeddedMaterialsResolveFromTheirData) {
    // Two textures, one transform; sort code 8 (11); file flags 0x80 (translucent) | 0x1.
    Amat a;
    a.Chunk("GRMT", Header(2, 2, 1, 8, 0x81, 0))
        .Chunk("GRSN", Network({{3, 0, 0, 0x1 | 0x10, 1}, {1, 1, -1, 0, 0}}))
        .Chunk("DX9S", {9, 9, 9, 9});
    std::vector<HGrTexture> t = Texs(2);
    HGrMaterial m = Embedded(a, 2, {7}, 0x1, t);
    CIGrMaterial* o = IGrMaterialFromHandle(m);
    EXPECT_EQ(1u, o->resolved);
    State s = Draw(m);
    EXPECT_EQ(11u, s.sort);
    // The caller's 0x1 kept as 0x2, the file's 0x4000000 and 0x4000.
    EXPECT_EQ(0x2u | 0x4000000 | 0x4000, s.blockFlags);
    EXPECT_EQ(2u, IGrMaterialGetTexturesNeeded(o));
    EXPECT_EQ(1u, IGrMaterialGetTransformsNeeded(o));
    EXPECT_EQ(1u, IGrMaterialIsUsable(o));
    EXPECT_EQ(1u, GrMatHasProgram(s.block));
    EXPECT_EQ(3u, o->stageBlock->ResidencyMask(1));
    // The same data and arguments give the same material.
    EXPECT_EQ(o, IGrMaterialFromHandle(Embedded(a, 2, {7}, 0x1, t)));
    EXPECT_NE(o, IGrMaterialFromHandle(Embedded(a, 2, {6}, 0x1, t)));
    // Records: the stage's data word in word 4, the caller's transform index in word 6.
    auto passes = MaterialPasses(s.block);
    ASSERT_FALSE(passes.empty());
    EXPECT_EQ(1u, passes[0][0][4]);
    EXPECT_EQ(0u, passes[0][0][5]);
    EXPECT_EQ(7u, passes[0][0][6]);
    // The chunk for the back end, with the block's flags and transforms.
    u32 flags, count;
    const u32* list;
    const u8* chunk = (const u8*)GrMatGetStageChunk(s.block, 0x53395844 /* DX9S */, &flags, &count, &list);
    ASSERT_NE(nullptr, chunk);
    EXPECT_EQ(0, memcmp(chunk, "DX9S\x04\0\0\0\x09", 9));
    EXPECT_EQ((Words{s.blockFlags, 1, 7}), (Words{flags, count, list[0]}));
    EXPECT_ED_ASSERT_IN(GrMatGetStageChunk(Draw(Plain({1})).block, 0, &flags, &count, &list), "GrMaterial");
    // Without a stage network the back end gets the default pass.
    Amat bare;
    bare.Chunk("GRMT", Header(0, 0, 0, 0, 0, 0));
    u32 refused = 0;
    passes = MaterialPasses(Draw(Embedded(bare, 0)).block, 16, &refused);
    EXPECT_EQ(1u, refused);
    EXPECT_EQ(2u, passes[0].size());
}

TEST_F(GrMaterialTest, EmbeddedMaterialChecks) {
    struct Case {
        std::vector<u8> header;
        u32 textures, transforms, usable;
        const char* message;
    } cases[] = {
        {Header(1, 2, 0, 0, 0, 0), 1, 0, 0, "Material expected 2 textures but got 1."},
        {Header(1, 1, 0, 0, 0, 0), 3, 0, 1, "Material expected 1 textures but got 3."},
        {Header(1, 1, 2, 0, 0, 0), 1, 1, 0, "Embedded material expected 2 texture transform indices but got 1."},
        {Header(1, 1, 0, 0, 0, 0), 1, 2, 1, "Embedded material expected 0 texture transform indices but got 2."},
        {Header(1, 1, 0, 0, 0, 0x1), 1, 0, 1, "Embedded material texture types 0x1 don't match collage 0x0!"},
        {Header(12, 1, 0, 0, 0, 0), 1, 0, 0, "Material texArrayRange 12 invalid."},
    };
    for (const Case& c : cases) {
        TestLogCapture log;
        Amat a;
        a.Chunk("GRMT", c.header);
        Words transforms(c.transforms, 3);
        HGrMaterial m = Embedded(a, c.textures, transforms);
        EXPECT_EQ(c.usable, IGrMaterialIsUsable(IGrMaterialFromHandle(m))) << c.message;
        EXPECT_TRUE(log.Contains(c.message)) << c.message;
    }
    // No header: unusable.
    Amat none;
    none.Chunk("XTRA", {0});
    EXPECT_EQ(0u, IGrMaterialIsUsable(IGrMaterialFromHandle(Embedded(none, 0))));
    // A cube texture matches its bit in the mask.
    ImgSize cubeSize = {4, 4};
    const u32 four[2] = {4, 4};
    void* cube = ImgCubeAlloc(IMG_FORMAT_ARGB_8888, &cubeSize, 1);
    HGrTextureCube ct = Keep(GrTextureCubeCreate(cube, IMG_FORMAT_ARGB_8888, four, 1, 0));
    ImgChainFree(cube);
    Amat cubed;
    cubed.Chunk("GRMT", Header(1, 1, 0, 0, 0, 0x1));
    TestLogCapture log;
    HGrMaterial m = Keep(GrMaterialCreateFromData(cubed.bytes.data(), (u32)cubed.bytes.size(), 1, &ct, 0, nullptr, 0));
    EXPECT_EQ(1u, IGrMaterialFromHandle(m)->textureSet->cubeMask);
    EXPECT_FALSE(log.Contains("texture types"));
    EXPECT_ED_ASSERT_IN(GrMaterialCreateFromData(cubed.bytes.data(), (u32)cubed.bytes.size(), 0, nullptr, 0, nullptr,
                                                 0x8),
                        "GrMaterial");
}

// A stage's data word is the texture it draws with: none (-1) or one of the material's own.
// Any other word leaves the material unusable, reported with the file's name, before a back
// end could bind it.
TEST_F(GrMaterialTest, StageDataWordsNameTheMaterialsTextures) {
    struct Case {
        u32 first, second, usable;
        const char* message;
    } cases[] = {
        {0, 1, 1, nullptr},
        {X, 1, 1, nullptr},
        {X, X, 1, nullptr},
        {0, 2, 0, "stage 1 names texture 2 of 2."},
        {41, 0, 0, "stage 0 names texture 41 of 2."},
        {0xFFFFFFFE, 0, 0, "stage 0 names texture -2 of 2."},
        {0x80000000, 1, 0, "stage 0 names texture -2147483648 of 2."},
    };
    u32 n = 0;
    for (const Case& c : cases) {
        Amat a;
        a.Chunk("GRMT", Header(2, 2, 0, 0, 0, 0))
            .Chunk("GRSN", Network({{3, 0, -1, 0x1 | 0x10, c.first}, {1, 1, -1, 0x1 | 0x10, c.second}}));
        std::string file = "data" + std::to_string(n++) + ".amat";
        TestWriteFile(MatPath(file), a.Str());
        std::u16string name = MatName(file);
        std::string shown(name.begin(), name.end());
        std::vector<HGrTexture> t = Texs(2);
        for (bool fromFile : {false, true}) {
            TestLogCapture log;
            HGrMaterial m = fromFile ? Keep(GrMaterialLoad(name.c_str(), 2, t.data(), 0, nullptr, 0)) : Embedded(a, 2);
            CIGrMaterial* o = IGrMaterialFromHandle(m);
            EXPECT_EQ(c.usable, IGrMaterialIsUsable(o)) << c.first << " " << c.second;
            if (c.message) {
                std::string expected =
                    (fromFile ? "Material '" + shown + "' " : std::string("Embedded material ")) + c.message;
                EXPECT_TRUE(log.Contains(expected)) << expected;
            } else {
                EXPECT_TRUE(log.Lines().empty()) << c.first << " " << c.second;
                // The words reach the back ends as they stand.
                auto passes = MaterialPasses(Draw(m).block);
                ASSERT_FALSE(passes.empty());
                EXPECT_EQ(c.first, passes[0][0][4]);
            }
        }
    }
}

TEST_F(GrMaterialTest, MaterialFiles) {
    Amat good;
    good.Chunk("GRMT", Header(1, 1, 0, 5, 0, 0));
    TestWriteFile(MatPath("good.amat"), good.Str());
    TestWriteFile(MatPath("old.amat"), Amat(3).Chunk("GRMT", Header(1, 1, 0, 5, 0, 0)).Str());
    TestWriteFile(MatPath("sig.amat"), std::string("AMAX\x04\0\0\0", 8));
    TestWriteFile(MatPath("short.amat"), "AMA");
    struct Case {
        const char* file;
        const char* message;
    } cases[] = {
        {"old.amat", "': Incorrect version"},
        {"sig.amat", "': Incorrect signature"},
        {"short.amat", "': No or insufficient data"},
        {"missing.amat", "' file not found"},
    };
    for (const Case& c : cases) {
        TestLogCapture log;
        std::u16string name = MatName(c.file);
        std::vector<HGrTexture> t = Texs(1);
        HGrMaterial m = Keep(GrMaterialLoad(name.c_str(), 1, t.data(), 0, nullptr, 0));
        EXPECT_EQ(0u, IGrMaterialIsUsable(IGrMaterialFromHandle(m))) << c.file;
        std::string shown(name.begin(), name.end());
        std::string expected = std::string(strcmp(c.file, "missing.amat") ? "Failed to load material from '" : "Material '") +
                               shown + c.message;
        EXPECT_TRUE(log.Has(2, expected)) << expected;
    }
    // A good file: loads of one name share the data; the sort order comes from the file.
    std::u16string name = MatName("good.amat");
    std::vector<HGrTexture> t = Texs(1);
    HGrMaterial a = Keep(GrMaterialLoad(name.c_str(), 1, t.data(), 0, nullptr, 0));
    HGrMaterial b = Keep(GrMaterialLoad(name.c_str(), 1, t.data(), 0, nullptr, 0));
    EXPECT_EQ(IGrMaterialFromHandle(a), IGrMaterialFromHandle(b));
    EXPECT_EQ(5u, Draw(a).sort);
    EXPECT_EQ(1u, GrMaterialIsReady(a));
    // A missing file is looked for again at the next load.
    TestWriteFile(MatPath("missing.amat"), good.Str());
    std::u16string missing = MatName("missing.amat");
    HGrMaterial late = Keep(GrMaterialLoad(missing.c_str(), 1, t.data(), 0, nullptr, 0));
    EXPECT_EQ(1u, IGrMaterialIsUsable(IGrMaterialFromHandle(late)));
    // An archive file that cannot be opened leaves the material without data, silently.
    TestLogCapture log;
    wchar id[16];
    FileMakeIdName(0x4321, id);
    HGrMaterial archived = Keep(GrMaterialLoad(id, 1, t.data(), 0, nullptr, 0));
    EXPECT_EQ(0u, IGrMaterialIsUsable(IGrMaterialFromHandle(archived)));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(GrMaterialTest, ReadinessWaitsForTexturesWhenAsked) {
    Amat a;
    a.Chunk("GRMT", Header(1, 1, 0, 0, 0, 0));
    TestWriteFile(MatPath("ready.amat"), a.Str());
    std::u16string name = MatName("ready.amat");
    std::vector<HGrTexture> t = Texs(1);
    // Creation flag 0x1 asks for the textures to be ready (render state 0x2).
    HGrMaterial m = Keep(GrMaterialLoad(name.c_str(), 1, t.data(), 0, nullptr, 0x1));
    EXPECT_EQ(1u, IGrMaterialIsUsable(IGrMaterialFromHandle(m)));  // completes the read
    EXPECT_EQ(1u, GrMaterialIsReady(m));
    EXPECT_EQ(1u, IGrMaterialFromHandle(m)->textureSet->allReady);
    // A texture file still being read keeps a material that waits for it from being ready.
    wchar id[16];
    FileMakeIdName(0x5555, id);
    HGrTexture pending = Keep(GrTextureLoad(id, 0));
    Words ops = {1};
    HGrMaterial waits = Keep(GrMaterialCreate(1, &pending, ops.data(), nullptr, nullptr, nullptr, 0x1, 0));
    HGrMaterial free = Keep(GrMaterialCreate(1, &pending, ops.data(), nullptr, nullptr, nullptr, 0, 0));
    EXPECT_EQ(0u, GrMaterialIsReady(waits));
    EXPECT_EQ(1u, GrMaterialIsReady(free));
}

TEST(GrMatConst, NamesGetOneIdAndTheSmallerRegisterCount) {
    TestLogCapture log;
    u32 id = GrMatConstRegister("grModelColorTest", 1);
    EXPECT_EQ(id, GrMatConstRegister("grModelColorTest", 4));
    EXPECT_EQ(1u, log.Count("Constant grModelColorTest already specified as 1 registers not 4."));
    EXPECT_EQ(id, GrMatConstGet("grModelColorTest"));
    EXPECT_EQ(1u, log.Count("already specified"));
    u32 next = GrMatConstRegister("grOtherTest", 3);
    EXPECT_EQ(id + 1, next);
    EXPECT_STREQ("grOtherTest", GrMatConstGetName(next));
    EXPECT_STREQ("", GrMatConstGetName(next + 1000));
    // Names differing in case are two constants.
    EXPECT_NE(id, GrMatConstGet("GRMODELCOLORTEST"));
}
