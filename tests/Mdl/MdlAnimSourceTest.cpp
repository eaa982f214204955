/*
 * Builds packed models in memory, stores some of them in a test archive as animation sources, and
 * checks what bloating a model that lists them produces. PackedAnim and SourceList make the
 * chunks, Packed joins them into an image, and PutSource stores a source under its id.
 * AnimSourceBloat then bloats the model itself and reads the merged sequences and markers back
 * from chunk 4001, while the tests compare the source names in chunk 4008. The archive has to be
 * open and the sources stored before the model is bloated, since they are looked up by file id.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "Base/Rtl/File.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlBloatTestUtil.h"
#include "Support/TestLog.h"

namespace {

// The id also gives the sequence its time span and is written as a byte beside its markers, so
// keep it below 256.
struct Seq {
    u32 id;
    std::vector<u32> markerTimes;  // this sequence's markers
};

// A packed chunk 3001: one bone, the sequences with their markers, signatures as given.
std::vector<u8> PackedAnim(const std::vector<Seq>& seqs, u32 skeleton = 0x5E1, u32 vis = 0x715, u32 bones = 1) {
    Bytes h;
    h.u32_(38).u32_(0).u32_(0x10 | 0x100).u32_(skeleton).u32_(vis).u32_(0).u32_((u32)seqs.size()).u32_(0);
    h.f32_(0).u32_(0).f32_(1);
    h.u32_(bones).u32_(1);
    for (u32 b = 0; b < bones; ++b) h.fill(12, 0).u32_(0).u16_(0).u16_(0).u16_(0);
    // The markers of the sequences are pooled: one count, then the times, then a key byte per
    // marker holding the id of its sequence.
    u32 markers = 0;
    for (const Seq& s : seqs) markers += (u32)s.markerTimes.size();
    h.u32_(markers);
    for (const Seq& s : seqs)
        for (u32 t : s.markerTimes) h.u32_(t);
    for (const Seq& s : seqs)
        for (size_t k = 0; k < s.markerTimes.size(); ++k) h.u8_(s.id);
    // Index of the sequence's first marker in the pool. Its range is half open: after {7, {1}},
    // sequence {8, {2, 3}} gets 1 and 3, and a sequence without markers gets an empty range. The
    // bounds are bytes, so the pool must stay small.
    u32 at = 0;
    for (const Seq& s : seqs) {
        h.u32_(s.id).u32_(100 * s.id).u32_(100 * s.id + 50).u8_(at).u8_(at + (u32)s.markerTimes.size());
        h.u32_(0xF0F0).u32_(0);
        at += (u32)s.markerTimes.size();
    }
    return h.b;
}

// Two words, then the file names as zero-ended 16-bit strings; the first name therefore starts at
// byte 8, which the comparison with chunk 4008 relies on.
std::vector<u8> SourceList(const std::vector<u32>& ids) {
    Bytes b;
    b.u32_(1).u32_((u32)ids.size());
    for (u32 id : ids) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(id, name);
        for (u32 k = 0; name[k]; ++k) b.u16_(name[k]);
        b.u16_(0);
    }
    return b.b;
}

std::vector<u8> Packed(const std::vector<u8>& anim, const std::vector<u32>& sources) {
    // Chunk 3005 is left out entirely when there are no sources, rather than written with a count
    // of 0.
    std::map<u32, std::vector<u8>> chunks = {{3001, anim}};
    if (!sources.empty()) chunks[3005] = SourceList(sources);
    return MakeImage(2, chunks);
}

// Stores a source file: its packed stream and its bloated stream.
void PutSource(u32 id, const std::vector<u8>& packed) {
    Array<u8> model, collision;
    MdlBloatImages("src", (u32)packed.size(), packed.data(), &model, &collision);
    PutStream(id, MDL_STREAM_PACKED, packed);
    PutStream(id, MDL_STREAM_BLOATED, std::vector<u8>(model.data, model.data + model.count));
}

struct AnimSourceOut {
    std::map<u32, std::vector<u8>> chunks;
    std::vector<std::pair<u32, u32>> sequences;  // {source index, id}
    std::vector<u32> markers;                    // per sequence: first, end ...
};

AnimSourceOut AnimSourceBloat(u32 id, const std::vector<u8>& packed) {
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_EQ(1u, ModelBloatFile(id, (u32)packed.size(), packed.data(), nullptr));
    AnimSourceOut o;
    std::vector<u8> image = Stream(id, MDL_STREAM_BLOATED);
    o.chunks = ReadImage(image.data(), (u32)image.size());
    // operator[] adds an empty chunk if 4001 is absent; the size test below then returns without
    // sequences.
    const std::vector<u8>& c = o.chunks[4001];
    if (c.size() < 88) return o;
    u32 n = Get32(c, 0x18), m = Get16(c, 0x3C);
    // Skips the 88-byte header, a fixed part that suits models of one bone, and five bytes per
    // marker (time and key). With 5 markers the sequences start at 88 + 22 + 25 = 135.
    size_t at = 88 + 16 + 6 + 5 * (size_t)m;
    // A sequence takes 23 bytes here: the source index, then its id at 1, and its marker range at
    // 13 and 14.
    for (u32 i = 0; i < n; ++i, at += 23) {
        o.sequences.push_back({c[at], Get32(c, at + 1)});
        o.markers.push_back(c[at + 13]);
        o.markers.push_back(c[at + 14]);
    }
    // Ending exactly at the chunk's end confirms the marker count and the record size used above.
    EXPECT_EQ(at, c.size());
    return o;
}

TEST(MdlAnimSource, SourcesMergedDepthFirstEarliestWins) {
    Archive archive("mdl_animsource.dat");
    ASSERT_NE(nullptr, archive.archive);
    // A (0x501) lists C (0x503); B (0x502) follows A. Sequence 7 is everyone's.
    PutSource(0x503, Packed(PackedAnim({{7, {}}, {11, {5}}}), {}));
    // C is reached through A, so it comes before B although the model lists B directly and C not
    // at all.
    PutSource(0x501, Packed(PackedAnim({{7, {1}}, {8, {2, 3}}}), {0x503}));
    PutSource(0x502, Packed(PackedAnim({{7, {}}, {10, {4}}}), {}));
    TestLogCapture log;
    AnimSourceOut o = AnimSourceBloat(0x500, Packed(PackedAnim({{7, {9}}, {9, {}}}), {0x501, 0x502}));
    ASSERT_TRUE(o.chunks.count(4008));
    EXPECT_EQ(3u, Get32(o.chunks[4008], 0));
    // Chunk 4008 has a 4-byte count before the names where SourceList has 8 bytes, hence the
    // difference of 4.
    EXPECT_EQ(SourceList({0x501, 0x503, 0x502}).size() - 4, o.chunks[4008].size());  // the names in list order
    EXPECT_TRUE(
        std::equal(o.chunks[4008].begin() + 4, o.chunks[4008].end(), SourceList({0x501, 0x503, 0x502}).begin() + 8));
    // Model 0, A 1, C 2, B 3.
    std::vector<std::pair<u32, u32>> want = {{0, 7}, {1, 8}, {0, 9}, {3, 10}, {2, 11}};
    EXPECT_EQ(want, o.sequences);
    // Pairs of first and end in id order: 7 has [0, 1), 8 has [1, 3), 9 is empty at 3, 10 has [3,
    // 4) and 11 has [4, 5). Time 1, from A's losing sequence 7, is gone.
    EXPECT_EQ((std::vector<u32>{0, 1, 1, 3, 3, 3, 3, 4, 4, 5}), o.markers);
    const std::vector<u8>& c = o.chunks[4001];
    ASSERT_EQ(5u, Get16(c, 0x3C));
    size_t times = 88 + 16 + 6;
    EXPECT_EQ((std::vector<u32>{9, 2, 3, 4, 5}),
              (std::vector<u32>{Get32(c, times), Get32(c, times + 4), Get32(c, times + 8), Get32(c, times + 12),
                                Get32(c, times + 16)}));
    // The keys follow the five 4-byte times; key 1 belongs to time 2, a marker of sequence 8.
    EXPECT_EQ(8u, c[times + 20 + 1]);  // marker keys moved with their times
    EXPECT_FALSE(log.Contains("failed to combine"));
}

TEST(MdlAnimSource, MismatchedOrMissingSourcesAreLeftOut) {
    Archive archive("mdl_animsource2.dat");
    ASSERT_NE(nullptr, archive.archive);
    struct Case {
        const char* what;
        std::vector<u8> source;
        const char* message;
    } cases[] = {
        {"bone count", Packed(PackedAnim({{8, {}}}, 0x5E1, 0x715, 2), {}), "MdlBloat: Animation counts differ"},
        {"skeleton", Packed(PackedAnim({{8, {}}}, 0x5E2), {}), "MdlBloat: Model signatures differ"},
        {"visibility", Packed(PackedAnim({{8, {}}}, 0x5E1, 0x716), {}), "MdlBloat: Vis signatures differ"},
    };
    // A refused source must leave the model's own sequence 7 in place and write no chunk 4008.
    for (const Case& k : cases) {
        PutSource(0x601, k.source);
        TestLogCapture log;
        AnimSourceOut o = AnimSourceBloat(0x600, Packed(PackedAnim({{7, {}}}), {0x601}));
        EXPECT_TRUE(log.Has(2, k.message)) << k.what;
        EXPECT_TRUE(log.Contains("failed to combine skeleton")) << k.what;
        EXPECT_FALSE(o.chunks.count(4008)) << k.what;
        EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0, 7}}), o.sequences) << k.what;
    }
    TestLogCapture log;
    // Nothing is stored under 0x6FF, so the look-up itself fails.
    AnimSourceOut o = AnimSourceBloat(0x600, Packed(PackedAnim({{7, {}}}), {0x6FF}));
    EXPECT_TRUE(log.Has(2, "MdlBloat: unable to find anim file 0x6ff"));
    EXPECT_TRUE(log.Has(2, "MdlBloat: Parse error"));
    EXPECT_FALSE(o.chunks.count(4008));
    EXPECT_EQ(1u, o.sequences.size());
}

TEST(MdlAnimSource, SourceListingItselfEndsTheWalk) {
    Archive archive("mdl_animsource3.dat");
    ASSERT_NE(nullptr, archive.archive);
    // A lists itself and the model; the model lists A.
    PutSource(0x701, Packed(PackedAnim({{8, {}}}), {0x701, 0x700}));
    // The model is stored as a source too, so A's reference to 0x700 leads to a real file, and yet
    // just A may appear in the list.
    PutSource(0x700, Packed(PackedAnim({{7, {}}}), {}));
    AnimSourceOut o = AnimSourceBloat(0x700, Packed(PackedAnim({{7, {}}}), {0x701}));
    ASSERT_TRUE(o.chunks.count(4008));
    EXPECT_EQ(1u, Get32(o.chunks[4008], 0));
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0, 7}, {1, 8}}), o.sequences);
}

}  // namespace
