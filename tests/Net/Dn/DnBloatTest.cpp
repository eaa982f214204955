// The bloat step: kinds from a file's first bytes and the dispatch to the registered bloaters.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Net/Dn/Dn.h"
#include "Net/Fc/Fc.h"
#include "Support/TestLog.h"

namespace {

// The kind is the fifth byte, straight after the four-letter tag: Chunk(3) has the byte 3 at
// offset 4, nine bytes in all.
std::string Chunk(int kind) { return std::string("ffqf") + (char)kind + "body"; }

TEST(DnBloatKinds, FromTheFirstBytes) {
    struct Case {
        std::string bytes;
        u32 kind;
        u32 flags;
    } cases[] = {
        {"ATEX texture", DN_BLOAT_IMAGE, 0},
        {"ATE", DN_BLOAT_NONE, 0},
        {"ATTX terrain", DN_BLOAT_TERRAIN, 0},
        {"plain text", DN_BLOAT_NONE, 0},
        {Chunk(1), DN_BLOAT_SERVER_MAP, 0},
        {Chunk(2), DN_BLOAT_MODEL, 0},
        {Chunk(3), DN_BLOAT_MAP, 3},
        {Chunk(4), DN_BLOAT_INVALID_CHUNK, 0},
        {Chunk(5), DN_BLOAT_MODEL_5, 0},
        {Chunk(6), DN_BLOAT_INVALID_CHUNK, 0},
        {Chunk(7), DN_BLOAT_INVALID_CHUNK, 0},
        {Chunk(8), DN_BLOAT_CHUNK_8, 0},
        {Chunk(9), DN_BLOAT_NONE, 0},
    };
    // "ATE" is shorter than a tag and must not match one. Kinds 4, 6 and 7 count as invalid, while
    // 9 lies past the known range and gives no kind at all. Only the map carries flags here.
    for (const Case& c : cases) {
        EXPECT_EQ(c.kind, DnBloatKind((u32)c.bytes.size(), c.bytes.data())) << c.bytes;
        EXPECT_EQ(c.flags, DnBloatFlags((u32)c.bytes.size(), c.bytes.data())) << c.bytes;
    }
}

// The bloaters are plain function pointers, so what they record and what they should answer is
// kept in globals that SetUp resets.
std::vector<std::string> g_bloatCalls;
u32 g_imageResult = 1;
std::string g_imageOutput;
u32 g_mapResult = 1;

u32 BloatImage(u32 bytes, const void* data, Array<u8>* output, void** state) {
    g_bloatCalls.push_back("image");
    // With a state the work takes two calls: the first only marks the state and returns 1 without
    // output, the second clears it and writes. Without a state everything happens in one call.
    if (state && !*state) {
        *state = (void*)1;  // one more step to go
        return 1;
    }
    if (state) *state = nullptr;
    for (char c : g_imageOutput) output->Add((u8)c);
    return g_imageResult;
}
u32 Map(u32 fileId, const void* data, u32 bytes, Array<u8>* output, void* progress, uintptr_t parameter) {
    // The suffix appears if any optional argument is set, so an expected entry of plain "map 10"
    // also proves that the dispatch passes none of them.
    g_bloatCalls.push_back("map " + std::to_string(fileId) + (output || progress || parameter ? " with extras" : ""));
    return g_mapResult;
}
u32 Model(u32 fileId, u32 bytes, const void* data, void** state) {
    g_bloatCalls.push_back("model " + std::to_string(fileId));
    return 1;
}
u32 Terrain(const void* data, u32 bytes, Array<u8>* output) {
    g_bloatCalls.push_back("terrain");
    return 0;  // counts as a success all the same
}
// The order is positional: image, map, model, terrain.
const DnBloaters kBloaters = {BloatImage, Map, Model, Terrain};

struct DnBloatDispatch : ::testing::Test {
    void SetUp() override {
        g_bloatCalls.clear();
        g_imageResult = 1;
        g_imageOutput.clear();
        g_mapResult = 1;
        DnSetBloaters(&kBloaters);
    }
    // The registration is global and would otherwise outlast the test.
    void TearDown() override { DnSetBloaters(nullptr); }
    // Bloats without a state; answers failed.
    u32 Bloat(u32 fileId, const std::string& bytes, Array<u8>* out) {
        // 7 is neither 0 nor 1, so a DnBloat that leaves the result unwritten fails a comparison
        // with either.
        u32 failed = 7;
        DnBloat(fileId, (u32)bytes.size(), bytes.data(), &failed, out, nullptr);
        return failed;
    }
};

TEST_F(DnBloatDispatch, EachKindToItsBloater) {
    TestLogCapture log;
    // 21 bytes for a 12-byte file: output longer than its file must not log a mismatch, as the
    // last check here confirms.
    g_imageOutput = "ATEX texture and more";
    Array<u8> out;
    EXPECT_EQ(0u, Bloat(9, "ATEX texture", &out));
    EXPECT_EQ(g_imageOutput, std::string((const char*)out.data, out.count));
    struct {
        u32 fileId;
        std::string bytes;
    } others[] = {{10, Chunk(3)}, {11, Chunk(2)}, {12, Chunk(5)}, {13, "ATTX"}, {14, Chunk(8)}, {15, "nothing"}};
    // Six files but only four further calls: Chunk(8) and plain content reach no bloater and still
    // succeed, and both model kinds, 2 and 5, go to the same one.
    for (auto& o : others) {
        Array<u8> none;
        EXPECT_EQ(0u, Bloat(o.fileId, o.bytes, &none)) << o.fileId;
        EXPECT_EQ(0u, none.count);
    }
    EXPECT_EQ((std::vector<std::string>{"image", "map 10", "model 11", "model 12", "terrain"}), g_bloatCalls);
    EXPECT_FALSE(log.Contains("mismatch"));
}

TEST_F(DnBloatDispatch, SteppedFailedAndMismatchedBloats) {
    TestLogCapture log;
    Array<u8> out;
    void* state = nullptr;
    u32 failed = 7;
    // Four bytes against the nine of "ATEX file" provoke the mismatch. File 20 appears in the log
    // as 0x14.
    g_imageOutput = "ATEX";
    std::string file = "ATEX file";
    DnBloat(20, (u32)file.size(), file.data(), &failed, &out, &state);
    EXPECT_NE(nullptr, state);  // goes on later
    // The first step returned 1 but wrote nothing, so success alone does not mean the output is
    // complete; the state has to be null as well.
    EXPECT_EQ(0u, out.count);
    DnBloat(20, (u32)file.size(), file.data(), &failed, &out, &state);
    EXPECT_EQ(nullptr, state);
    EXPECT_EQ(0u, failed);
    // The output is shorter than the file: logged, and used all the same.
    EXPECT_TRUE(log.Contains("Bloating mismatch 0x14 type 1"));
    EXPECT_EQ(4u, out.count);

    g_imageResult = 0;
    Array<u8> none;
    EXPECT_EQ(1u, Bloat(21, "ATEX broken", &none));
}

// A map that names a file not in the archive yet has not failed: the archive is told it waits.
TEST_F(DnBloatDispatch, AMapWaitingForAFileItNamesIsToldApartFromAFailure) {
    const struct {
        u32 mapResult, failed;
    } cases[] = {{1, 0}, {0, FC_BLOAT_FAILED}, {DN_MAP_WAITS, FC_BLOAT_WAITS}};
    // The file is the same each time; only the map bloater's answer changes, so the three outcomes
    // depend on that alone.
    for (const auto& c : cases) {
        g_mapResult = c.mapResult;
        Array<u8> none;
        EXPECT_EQ(c.failed, Bloat(22, Chunk(3), &none)) << c.mapResult;
    }
}

TEST_F(DnBloatDispatch, ContentTheClientNeverBloatsIsKeptAndLogged) {
    TestLogCapture log;
    Array<u8> out;
    EXPECT_EQ(0u, Bloat(0x30, Chunk(1), &out));
    EXPECT_EQ(0u, Bloat(0x31, Chunk(6), &out));
    EXPECT_TRUE(log.Contains("Server map 0x30"));
    EXPECT_TRUE(log.Contains("Invalid riff type 0x31"));
    EXPECT_TRUE(g_bloatCalls.empty());
    // Without a registered library a kind is stored as it came.
    DnSetBloaters(nullptr);
    EXPECT_EQ(0u, Bloat(0x32, "ATEX", &out));
    // All three calls share this array, so the empty count covers the server map and the invalid
    // chunk too.
    EXPECT_EQ(0u, out.count);
}

}  // namespace
