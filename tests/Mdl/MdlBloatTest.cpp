/*
 * Runs packed models through MdlBloatImages in memory and compares the model and collision images
 * chunk by chunk. Small builders write packed headers, sequences and sound events; Bloat does the
 * conversion and splits both images into maps keyed by chunk id. The tests cover a full animation
 * chunk, the simpler sections, damaged chunks and input that is no packed model. The result is 1
 * on success, 0 when a chunk was dropped and 2 when there was nothing to unpack.
 */
#include <gtest/gtest.h>
#include <string.h>

#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Mdl/MdlCoding.h"
#include "Support/TestLog.h"

namespace {

struct Bloated {
    u32 result;
    std::map<u32, std::vector<u8>> model, collision;
};

// ReadImage copies the chunks into vectors, so the result does not depend on the two arrays, which
// end with this call.
Bloated Bloat(const std::vector<u8>& packed) {
    Array<u8> model, collision;
    Bloated b;
    b.result = MdlBloatImages("0x001234", (u32)packed.size(), packed.data(), &model, &collision);
    b.model = ReadImage(model.data, model.count);
    b.collision = ReadImage(collision.data, collision.count);
    return b;
}

// A packed animation header (44 bytes).
Bytes AnimHeader(u32 flags, u32 extents, u32 sequences, u32 collisionWord) {
    // These 44 bytes open the bloated chunk unchanged. The extent and sequence counts must match
    // the records that follow, and flags announces further sections: 0x10 for bones, 0x200 for
    // sound events. The collision word goes to chunk 4012 and is the flags value logged on
    // failure.
    Bytes h;
    h.u32_(38).u32_(0x11).u32_(flags).u32_(0xABC).u32_(0xDEF).u32_(extents).u32_(sequences).u32_(collisionWord);
    h.f32_(0).u32_(0x22).f32_(1.5f);
    return h;
}

// Packed form, 22 bytes. The bloated record has 23: a source byte is put in front, and the last
// two words change places, so the loop offset comes before the fourth word.
Bytes Sequence(u32 id, i32 start, i32 end, u32 fourth, i32 loop) {
    Bytes s;
    return s.u32_(id).u32_((u32)start).u32_((u32)end).u8_(1).u8_(3).u32_(fourth).u32_((u32)loop);
}

// Packed form, 20 bytes. A sequence is named by its id plus an occurrence, counted from 0, because
// several sequences may share an id. Bloating replaces the pair with a sequence index kept in a
// separate array and widens the name to a u32, which leaves an 18-byte record.
Bytes Sound(i32 time, u32 sequence, u32 occurrence, u32 name) {
    Bytes s;
    return s.u32_((u32)time).u32_(sequence).u8_(occurrence).u8_(name).f32_(2.0f).u16_(1).u16_(2).u16_(3);
}

TEST(MdlBloat, AnimationTracksSequencesAndSounds) {
    Bytes a = AnimHeader(0x10 | 0x200, 1, 3, 0x77);
    a.u32_(1).f32_(1).f32_(2).f32_(3);  // extent record
    // One bone: two position keys (times 5, 11), one rotation key, no scale keys.
    a.u32_(1).u32_(0x80000003);
    a.f32_(0.5f).f32_(0.25f).f32_(0).u32_(0x9);
    // Key counts in the order position, rotation, scale; each count decides how many times and
    // values follow.
    a.u16_(2).u16_(1).u16_(0);
    // Two packed times, then two positions of 12 bytes each.
    a.raw({0x45, 0x41}).fill(24, 0);
    // One time and three angles of three bytes each, which become a 16-byte quaternion.
    a.raw({0x45}).raw({0x80, 0x80, 0x04, 0x80, 0x80, 0x04, 0x80, 0x80, 0x04});
    // Id 20 occurs twice, at indices 1 and 2, so a sound event with occurrence 1 must resolve to
    // index 2.
    a.add(Sequence(10, 0, 100, 0xF4, 7)).add(Sequence(20, 0, 50, 0, 0)).add(Sequence(20, 10, 60, 0, 0));
    // Sound events: second sequence 20, two of sequence 10, an unknown one, one of no sequence.
    a.u32_(5).u32_(1);
    a.add(Sound(7, 20, 1, 4)).add(Sound(9, 10, 0, 5)).add(Sound(-3, 10, 0, 6)).add(Sound(1, 99, 0, 7));
    // This id stands for no sequence: the event is kept under index 0x10000, which sorts it last,
    // and its time 50 becomes 0.
    a.add(Sound(50, 0xD3BDF2C9, 0, 8));
    a.fill(12, 0xEE);  // named-sound record

    TestLogCapture log;
    Bloated b = Bloat(MakeImage(2, {{3001, a.b}}));
    EXPECT_EQ(1u, b.result);
    EXPECT_TRUE(log.Has(2, "Model (0x001234): Sound effect missing sequence 99:0"));
    ASSERT_TRUE(b.model.count(4001));
    const std::vector<u8>& c = b.model[4001];
    EXPECT_EQ(0, memcmp(c.data(), a.b.data(), 44));
    EXPECT_EQ(1u, Get32(c, 0x2C));
    EXPECT_EQ(0x80000003u, Get32(c, 0x30));
    // Four of the five events remain, since the one for the unknown sequence 99 is dropped with a
    // log line and does not fail the chunk.
    EXPECT_EQ(4u, Get32(c, 0x40));
    EXPECT_EQ(1u, Get32(c, 0x44));
    size_t at = 88 + 16;  // after the extent record
    // Bone fixed part, then keyed part {2, 1, 0; times; positions; time; quaternion}.
    EXPECT_EQ(0x9u, Get32(c, at + 12));
    at += 16;
    EXPECT_EQ(2u, Get16(c, at));
    EXPECT_EQ(1u, Get16(c, at + 2));
    EXPECT_EQ(0u, Get16(c, at + 4));
    EXPECT_EQ(5u, Get32(c, at + 6));
    EXPECT_EQ(11u, Get32(c, at + 10));
    // Passes the three counts, two u32 times and two positions to reach the rotation key.
    at += 6 + 8 + 24;
    EXPECT_EQ(5u, Get32(c, at));
    float w;
    memcpy(&w, &c[at + 4 + 12], 4);
    EXPECT_NEAR(1.0f, w, 1e-3);  // angles of 32768 are all but no turn
    at += 4 + 16;
    // Sequences: source 0, id, start, end, markers, loop offset, fourth word.
    EXPECT_EQ(0u, c[at]);
    EXPECT_EQ(10u, Get32(c, at + 1));
    EXPECT_EQ(100u, Get32(c, at + 9));
    EXPECT_EQ(1u, c[at + 13]);
    EXPECT_EQ(3u, c[at + 14]);
    EXPECT_EQ(7u, Get32(c, at + 15));
    EXPECT_EQ(0xF4u, Get32(c, at + 19));
    at += 3 * 23;
    // Sound events ordered by sequence index, then signed time.
    const u32 seq[4] = {0, 0, 2, 0x10000};
    const i32 time[4] = {-3, 9, 7, 0};
    const u32 name[4] = {6, 5, 4, 8};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(seq[i], Get32(c, at + 4 * i)) << i;
        size_t r = at + 16 + 18 * i;
        EXPECT_EQ((u32)time[i], Get32(c, r)) << i;
        EXPECT_EQ(name[i], Get32(c, r + 4)) << i;
        EXPECT_EQ(3u, Get16(c, r + 16));
    }
    at += 16 + 4 * 18;
    EXPECT_EQ(0xEEu, c[at]);
    EXPECT_EQ(at + 12, c.size());

    // The collision stream: extents and the two words.
    ASSERT_TRUE(b.collision.count(4007));
    EXPECT_EQ(1u, Get32(b.collision[4007], 0));
    EXPECT_EQ(1u, Get32(b.collision[4007], 4));
    // The 16-byte extent record accounts for all but 8 of these bytes.
    EXPECT_EQ(24u, b.collision[4007].size());
    ASSERT_TRUE(b.collision.count(4012));
    // Offset 8 holds the animation chunk's word; the geometry chunk's word is at offset 4.
    EXPECT_EQ(0x77u, Get32(b.collision[4012], 8));
}

TEST(MdlBloat, SmallSectionsAndCollisionChunks) {
    Bytes names;
    names.u32_(1).u32_(1).u16_('a').u16_(0);
    Bytes s3006;
    s3006.u32_(1).u32_(0x55);
    Bytes obstacles;
    obstacles.u32_(2).u32_(1).fill(16, 3);
    Bytes shapes;
    shapes.u32_(1).u32_(1).u32_(4).u32_(2).fill(32, 9);
    Bytes geometry;
    geometry.fill(0x24, 0).u32_(0x9000).fill(8, 0);
    // The geometry chunk of four bytes yields no chunk 4000 and yet does not count as a failure,
    // as the result is still 1.
    Bloated b = Bloat(MakeImage(5, {{3000, std::vector<u8>(4, 0)},
                                    {3002, obstacles.b},
                                    {3003, names.b},
                                    {3006, s3006.b},
                                    {3007, shapes.b},
                                    {3009, names.b}}));
    EXPECT_EQ(1u, b.result);
    // The leading word of a string list is checked but not carried over, hence the comparison from
    // byte 4.
    EXPECT_EQ(std::vector<u8>(names.b.begin() + 4, names.b.end()), b.model[4005]);
    EXPECT_EQ(std::vector<u8>(names.b.begin() + 4, names.b.end()), b.model[4014]);
    EXPECT_EQ(s3006.b, b.model[4009]);
    EXPECT_EQ(obstacles.b, b.collision[4004]);
    EXPECT_EQ(shapes.b, b.collision[4011]);
    EXPECT_FALSE(b.collision.count(4007));  // no extent records
    // Chunk 4012 is written at its full 12 bytes even though neither geometry nor animation was
    // unpacked.
    EXPECT_EQ(12u, b.collision[4012].size());
    EXPECT_FALSE(b.model.count(4000));
    EXPECT_FALSE(b.model.count(4001));
}

// Each broken chunk is logged with its size and checksum and left out; the rest stays.
TEST(MdlBloat, BrokenChunkIsDroppedAlone) {
    Bytes names;
    names.u32_(1).u32_(1).u16_('a').u16_(0);
    // A header with no flags and zero counts is a complete animation chunk by itself.
    Bytes goodAnim = AnimHeader(0, 0, 0, 0x31);
    struct Case {
        const char* what;
        u32 chunk;
        std::vector<u8> bytes;
        u32 flags;
        u32 missingChunk;  // in the model (or collision for 40xx collision ids)
    };
    Bytes badNames;
    badNames.u32_(2).u32_(0);
    Bytes shortAnim = AnimHeader(0, 0, 2, 0x31);
    shortAnim.add(Sequence(1, 0, 1, 0, 0));  // two announced, one present
    // The chunk is valid up to its last byte; leftover data alone is enough to refuse it.
    Bytes trailing = AnimHeader(0, 0, 0, 0x31);
    trailing.u8_(0);
    // One bone with two position keys, the second of them earlier than the first. Nothing is
    // missing from the chunk, so the order of the times is what fails.
    Bytes badTime = AnimHeader(0x10, 0, 0, 0x31);
    badTime.u32_(1).u32_(0).fill(16, 0).u16_(2).u16_(0).u16_(0).raw({0x45, 0x08}).fill(24, 0);
    Bytes badObstacles;
    badObstacles.u32_(3).u32_(0);
    Bytes shortObstacles;
    shortObstacles.u32_(2).u32_(2).fill(16, 0);
    // Three entries are announced with 16 bytes of data, where the accepted chunk in the test
    // above has two entries in 32.
    Bytes shapeOverrun;
    shapeOverrun.u32_(1).u32_(1).u32_(0).u32_(3).fill(16, 0);
    Bytes hugeBones = AnimHeader(0x10, 0, 0, 0x31);
    hugeBones.u32_(0xFFFFFFFF).u32_(0);
    Bytes badSound = AnimHeader(0x200, 0, 0, 0x31);
    badSound.u32_(0xFFFF).u32_(0);
    const Case cases[] = {
        {"string list word", 3003, badNames.b, 0, 4005},
        {"sequences cut short", 3001, shortAnim.b, 0x31, 4001},
        {"trailing byte", 3001, trailing.b, 0x31, 4001},
        {"decreasing key time", 3001, badTime.b, 0x31, 4001},
        {"bone count past the end", 3001, hugeBones.b, 0x31, 4001},
        {"sound events past the end", 3001, badSound.b, 0x31, 4001},
        {"obstacle word", 3002, badObstacles.b, 0, 4004},
        {"obstacles cut short", 3002, shortObstacles.b, 0, 4004},
        {"shape overrun", 3007, shapeOverrun.b, 0, 4011},
    };
    for (const Case& c : cases) {
        // Cases for 3001 replace the good animation and the others add their chunk beside it.
        // Chunk 3004 is never the broken one, so 4006 must come out every time.
        std::map<u32, std::vector<u8>> chunks = {{3001, goodAnim.b}, {3004, names.b}};
        chunks[c.chunk] = c.bytes;
        TestLogCapture log;
        Bloated b = Bloat(MakeImage(2, chunks));
        EXPECT_EQ(0u, b.result) << c.what;
        char want[128];
        snprintf(want, sizeof want, "Model Decomp failed on '0x001234' chunk %u size %zu flags %x", c.chunk,
                 c.bytes.size(), c.flags);
        EXPECT_TRUE(log.Has(2, want)) << c.what << ": " << want;
        snprintf(want, sizeof want, "checksum %x", MdlChecksum(c.bytes.data(), (u32)c.bytes.size()));
        EXPECT_TRUE(log.Has(2, want)) << c.what;
        // Looks in both images because the missing id may belong to either: 4004 and 4011 are
        // collision chunks, the others model chunks.
        EXPECT_FALSE(b.model.count(c.missingChunk) || b.collision.count(c.missingChunk)) << c.what;
        EXPECT_TRUE(b.model.count(4006)) << c.what;  // the other chunks survive
        // The collision words are written even when the animation chunk itself was refused.
        EXPECT_TRUE(b.collision.count(4012)) << c.what;
        if (c.chunk != 3001) {
            EXPECT_TRUE(b.model.count(4001)) << c.what;
        }
    }
}

TEST(MdlBloat, NoPackedModelWritesNothing) {
    // No bytes at all with a null pointer, two bytes that are too short for a header, and a
    // well-formed image of kind 3, where the other tests unpack kinds 2 and 5.
    const std::vector<u8> images[] = {{}, {'x', 'y'}, MakeImage(3, {{3001, {1, 2, 3, 4, 5}}})};
    for (const auto& img : images) {
        Array<u8> model, collision;
        EXPECT_EQ(2u, MdlBloatImages("x", (u32)img.size(), img.empty() ? nullptr : img.data(), &model, &collision));
        EXPECT_EQ(0u, model.count);
        EXPECT_EQ(0u, collision.count);
    }
}

}  // namespace
