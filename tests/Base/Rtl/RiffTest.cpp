// Chunk images: opening untrusted bytes, locking chunks, building and rewriting images.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Support/TestAssert.h"
#include "Support/TestLog.h"

namespace {

typedef std::vector<u8> RiffBytes;

// The first five bytes of an image: four magic bytes, then the kind. A kind out of range is passed
// through unchanged, so the tests can build bad headers with it too.
RiffBytes Header(u8 kind) { return RiffBytes{'f', 'f', 'q', 'f', kind}; }

// Lowest byte first whatever the host's byte order: 3 becomes 03 00 00 00.
void PutU32(RiffBytes* b, u32 v) {
    for (int i = 0; i < 4; ++i) b->push_back((u8)(v >> (8 * i)));
}

// A chunk is an 8-byte header (id, then data size) followed by the data with no padding, so "one"
// takes 11 bytes. An empty string leaves just the header, which is how the zero byte case is
// built.
void AddChunk(RiffBytes* b, u32 id, const std::string& data) {
    PutU32(b, id);
    PutU32(b, (u32)data.size());
    b->insert(b->end(), data.begin(), data.end());
}

// Copies the output into a vector so that images compare with ==. The handle stays open, so a test
// can write it, change it and write it again.
RiffBytes Written(HRiff h) {
    Array<u8> out;
    RiffWrite(h, &out);
    return RiffBytes(out.data, out.data + out.count);
}

std::string Locked(HRiff h, u32 id) {
    // Starts nonzero so that the check below proves a failed lock sets the size to 0 itself.
    u32 size = 99;
    const void* p = RiffLockChunk(h, id, &size);
    if (!p) {
        EXPECT_EQ(0u, size);
        return "<none>";
    }
    std::string s((const char*)p, size);
    // Each successful lock is paired with an unlock here; a chunk left locked would make a later
    // RiffBeginChunk on it assert.
    RiffUnlockChunk(h, id);
    return s;
}

void RiffFill(HRiff h, u32 id, const std::string& data) {
    // The buffer comes back empty even when the chunk already had data, so filling replaces the
    // old bytes instead of adding to them. Empty data leaves a chunk that RiffWrite omits.
    Array<u8>* buf = RiffBeginChunk(h, id);
    for (char c : data) buf->Add((u8)c);
    RiffEndChunk(h, id);
}

}  // namespace

TEST(Riff, HeaderOnlyImageOpensEmptyAndWritesBackTheSameBytes) {
    RiffBytes img = Header(3);
    HRiff h = RiffOpen(0, (u32)img.size(), img.data());
    ASSERT_NE(nullptr, h);
    EXPECT_EQ("<none>", Locked(h, 1));
    EXPECT_EQ(img, Written(h));
    HandleClose(h);
}

TEST(Riff, BadHeadersFailToOpenWithALogLine) {
    // The logged magic is the first four bytes read lowest byte first: f, f, q, g are 66 66 71 67,
    // hence 0x67716666. Length is tested before magic, and magic before kind.
    struct Case {
        const char* what;
        RiffBytes bytes;
        const char* log;
    } cases[] = {
        {"empty", RiffBytes{}, "Riff: Image too short (0 bytes)"},
        {"four bytes", RiffBytes{'f', 'f', 'q', 'f'}, "Riff: Image too short (4 bytes)"},
        {"wrong magic", RiffBytes{'f', 'f', 'q', 'g', 1}, "Riff: Bad magic 0x67716666"},
        {"RIFF", RiffBytes{'R', 'I', 'F', 'F', 1, 0, 0, 0, 0}, "Riff: Bad magic 0x46464952"},
        {"kind 9", Header(9), "Riff: Unknown kind 9"},
        {"kind 255", Header(255), "Riff: Unknown kind 255"},
    };
    for (const Case& c : cases) {
        TestLogCapture log;
        u8 dummy = 0;
        // data() of an empty vector may be null. The dummy byte gives the zero length case a real
        // pointer, so the null buffer is tested apart from it, after the loop.
        const void* data = c.bytes.empty() ? (const void*)&dummy : c.bytes.data();
        EXPECT_EQ(nullptr, RiffOpen(0, (u32)c.bytes.size(), data)) << c.what;
        EXPECT_EQ(nullptr, RiffOpen(RIFF_FLAG_CALLER_BUFFER, (u32)c.bytes.size(), data)) << c.what;
        EXPECT_TRUE(log.Has(2, c.log)) << c.what;
    }
    // A null buffer of length 0 is just as short.
    EXPECT_EQ(nullptr, RiffOpen(0, 0, nullptr));
}

TEST(Riff, GetKindAcceptsOnlyWholeHeadersOfKnownKinds) {
    // A result of 0 stands for too short, wrong magic or unknown kind, and also for a header whose
    // kind is 0, so callers can't tell these apart. RiffOpen does accept kind 0, as the next test
    // shows.
    struct Case {
        RiffBytes bytes;
        u32 kind;
    } cases[] = {
        {RiffBytes{'f', 'f', 'q', 'f'}, 0}, {Header(9), 0},   {Header(0), 0},
        {Header(1), 1},                 {Header(8), 8},   {RiffBytes{'f', 'f', 'q', 'F', 2}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(c.kind, RiffGetKind((u32)c.bytes.size(), c.bytes.data()));
    // The length is enough for a header, so the null pointer itself is what trips the assertion.
    // The last two arguments are the source name and line it reports; moving code in that source
    // means updating them.
    EXPECT_ED_ASSERT(RiffGetKind(5, nullptr), "Riff", 128);
}

TEST(Riff, KindZeroOpensAndTrailingPartsAreIgnored) {
    RiffBytes img = Header(0);
    AddChunk(&img, 1, "one");
    AddChunk(&img, 2, "two!");
    RiffBytes good = img;
    // The whole chunks end at byte 28, so a tail's data would start at 36. In the last row a
    // 32-bit sum 36 + 0xFFFFFFFF wraps to 35, which looks inside the 37-byte image; the claimed
    // size has to be compared with the bytes left instead.
    struct Case {
        const char* what;
        RiffBytes tail;
    } tails[] = {
        {"nothing", {}},
        {"partial header", {7, 0, 0}},
        {"header without data", {7, 0, 0, 0, 1, 0, 0, 0}},
        {"data shorter than claimed", {7, 0, 0, 0, 10, 0, 0, 0, 'a', 'b', 'c'}},
        {"size past 4 GiB", {7, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}},
    };
    for (const Case& c : tails) {
        RiffBytes bytes = img;
        bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
        HRiff h = RiffOpen(0, (u32)bytes.size(), bytes.data());
        ASSERT_NE(nullptr, h) << c.what;
        EXPECT_EQ("one", Locked(h, 1)) << c.what;
        EXPECT_EQ("two!", Locked(h, 2)) << c.what;
        EXPECT_EQ("<none>", Locked(h, 7)) << c.what;
        EXPECT_EQ(good, Written(h)) << c.what;
        HandleClose(h);
    }
}

TEST(Riff, ZeroByteChunksAreLoggedAndSkipped) {
    RiffBytes img = Header(2);
    AddChunk(&img, 5, "");
    AddChunk(&img, 6, "x");
    TestLogCapture log;
    HRiff h = RiffOpen(0, (u32)img.size(), img.data());
    ASSERT_NE(nullptr, h);
    EXPECT_TRUE(log.Has(1, "Riff: Discarding zero byte chunk 5"));
    EXPECT_EQ("<none>", Locked(h, 5));
    EXPECT_EQ("x", Locked(h, 6));
    // Chunk 5 adds neither data nor its 8-byte header to the output: 5 + 8 + 1 = 14 bytes.
    RiffBytes want = Header(2);
    AddChunk(&want, 6, "x");
    EXPECT_EQ(want, Written(h));
    HandleClose(h);
}

TEST(Riff, RepeatedIdKeepsTheLaterChunkAtTheFirstPlace) {
    RiffBytes img = Header(1);
    AddChunk(&img, 1, "first");
    AddChunk(&img, 2, "middle");
    AddChunk(&img, 1, "later!!");
    HRiff h = RiffOpen(0, (u32)img.size(), img.data());
    EXPECT_EQ("later!!", Locked(h, 1));
    // The kept bytes are 5 for the header, 15 for "later!!" and 14 for "middle", 34 in all. The 13
    // bytes of "first" must leave the total when the later chunk replaces it.
    RiffBytes want = Header(1);
    AddChunk(&want, 1, "later!!");
    AddChunk(&want, 2, "middle");
    EXPECT_EQ(want, Written(h));  // the total counted only the kept chunk
    HandleClose(h);
}

TEST(Riff, CallerBufferIsUsedInPlaceOtherwiseCopied) {
    RiffBytes img = Header(4);
    AddChunk(&img, 9, "payload");
    // The data begins after the 5-byte image header and the 8-byte chunk header, at offset 13.
    const u8* inImage = img.data() + 5 + 8;
    u32 size;
    // With this flag the handle points into img, so the vector must neither be resized nor go away
    // before the handle is closed.
    HRiff shared = RiffOpen(RIFF_FLAG_CALLER_BUFFER, (u32)img.size(), img.data());
    EXPECT_EQ((const void*)inImage, RiffLockChunk(shared, 9, &size));
    RiffUnlockChunk(shared, 9);
    HRiff copied = RiffOpen(0, (u32)img.size(), img.data());
    const void* p = RiffLockChunk(copied, 9, &size);
    EXPECT_NE((const void*)inImage, p);
    RiffUnlockChunk(copied, 9);
    img[5 + 8] = 'P';  // the copy does not see later changes to the caller's bytes
    EXPECT_EQ("Payload", Locked(shared, 9));
    EXPECT_EQ("payload", Locked(copied, 9));
    HandleClose(shared);
    HandleClose(copied);
}

TEST(Riff, BuiltImageKeepsChunkOrderAndReadsBack) {
    // Chunks come out in the order they were begun, not sorted by id: 30, 10, 40.
    HRiff h = RiffCreate(8);
    RiffFill(h, 30, "thirty");
    RiffFill(h, 10, "ten");
    RiffFill(h, 20, "");  // never written
    RiffFill(h, 40, std::string(1000, 'z'));
    RiffBytes bytes = Written(h);
    RiffBytes want = Header(8);
    AddChunk(&want, 30, "thirty");
    AddChunk(&want, 10, "ten");
    AddChunk(&want, 40, std::string(1000, 'z'));
    EXPECT_EQ(want, bytes);
    EXPECT_EQ(8u, RiffGetKind((u32)bytes.size(), bytes.data()));
    HandleClose(h);

    HRiff back = RiffOpen(0, (u32)bytes.size(), bytes.data());
    EXPECT_EQ("ten", Locked(back, 10));
    EXPECT_EQ("<none>", Locked(back, 20));
    EXPECT_EQ(std::string(1000, 'z'), Locked(back, 40));
    EXPECT_EQ(bytes, Written(back));
    HandleClose(back);
}

TEST(Riff, RewritingAChunkAdjustsTheTotalAndKeepsItsPlace) {
    RiffBytes img = Header(5);
    AddChunk(&img, 1, "a");
    AddChunk(&img, 2, std::string(100, 'b'));
    AddChunk(&img, 3, "c");
    HRiff h = RiffOpen(RIFF_FLAG_WRITABLE, (u32)img.size(), img.data());
    RiffFill(h, 2, std::string(40, 'B'));
    RiffBytes out = Written(h);
    // The chunk shrinks from 100 to 40 bytes while its header stays, so 131 bytes become 71.
    EXPECT_EQ(img.size() - 60, out.size());
    RiffBytes want = Header(5);
    AddChunk(&want, 1, "a");
    AddChunk(&want, 2, std::string(40, 'B'));
    AddChunk(&want, 3, "c");
    EXPECT_EQ(want, out);

    // Emptying a chunk drops it from the image; filling it again brings it back in place.
    RiffFill(h, 1, "");
    RiffBytes noFirst = Header(5);
    AddChunk(&noFirst, 2, std::string(40, 'B'));
    AddChunk(&noFirst, 3, "c");
    EXPECT_EQ(noFirst, Written(h));
    RiffFill(h, 1, "again");
    // Filling the same chunk twice must take the first fill off the total before adding the
    // second, or the output size would be 13 bytes too large.
    RiffFill(h, 1, "AGAIN");
    RiffBytes refilled = Header(5);
    AddChunk(&refilled, 1, "AGAIN");
    AddChunk(&refilled, 2, std::string(40, 'B'));
    AddChunk(&refilled, 3, "c");
    EXPECT_EQ(refilled, Written(h));
    HandleClose(h);
}

TEST(Riff, RewritingAnEmptyChunkKeepsTheTotalRight) {
    HRiff h = RiffCreate(1);
    RiffFill(h, 7, "");
    RiffFill(h, 7, "");     // the empty chunk was never counted: nothing to take off
    RiffFill(h, 7, "xyz");
    // The total is 5 + 8 + 3 = 16 bytes. Taking off 8 header bytes for the empty chunk at each
    // rewrite would leave it short.
    RiffBytes want = Header(1);
    AddChunk(&want, 7, "xyz");
    EXPECT_EQ(want, Written(h));
    HandleClose(h);
}

TEST(Riff, AddOnlyImagesRefuseRewritesButTakeNewChunks) {
    RiffBytes img = Header(3);
    AddChunk(&img, 7, "seven");
    HRiff h = RiffOpen(RIFF_FLAG_ADD_ONLY, (u32)img.size(), img.data());
    EXPECT_ED_ASSERT(RiffBeginChunk(h, 7), "Riff", 325);
    RiffFill(h, 8, "eight");
    // The handle was opened without the caller buffer flag and has its own copy, so img can grow
    // here and serve as the expected image.
    AddChunk(&img, 8, "eight");
    EXPECT_EQ(img, Written(h));
    HandleClose(h);
}

TEST(Riff, MisuseFails) {
    RiffBytes img = Header(1);
    AddChunk(&img, 1, "one");
    HRiff ro = RiffOpen(0, (u32)img.size(), img.data());
    u32 size;
    EXPECT_ED_ASSERT(RiffBeginChunk(ro, 2), "Riff", 317);
    // An id that isn't in the image and a chunk that is there but not locked fail at different
    // checks, so each gets its own line.
    EXPECT_ED_ASSERT(RiffUnlockChunk(ro, 2), "Riff", 302);
    EXPECT_ED_ASSERT(RiffUnlockChunk(ro, 1), "Riff", 303);
    EXPECT_ED_ASSERT(RiffLockChunk(ro, 1, nullptr), "Riff", 272);
    EXPECT_ED_ASSERT(RiffLockChunk(nullptr, 1, &size), "Riff", 270);
    EXPECT_ED_ASSERT(RiffBeginChunk(nullptr, 1), "Riff", 315);
    EXPECT_ED_ASSERT(RiffWrite(nullptr, nullptr), "Riff", 231);
    EXPECT_ED_ASSERT(RiffWrite(ro, nullptr), "Riff", 232);
    EXPECT_ED_ASSERT(RiffOpen(0, 5, nullptr), "Riff", 163);
    // Kinds 1 to 8 can be created; 0 can't, although an image of kind 0 can be opened.
    EXPECT_ED_ASSERT(RiffCreate(0), "Riff", 146);
    EXPECT_ED_ASSERT(RiffCreate(9), "Riff", 146);
    HandleClose(ro);

    HRiff h = RiffOpen(RIFF_FLAG_WRITABLE, (u32)img.size(), img.data());
    // As with unlocking, an unknown id and a known chunk that was never begun are separate
    // failures.
    EXPECT_ED_ASSERT(RiffEndChunk(h, 5), "Riff", 363);
    EXPECT_ED_ASSERT(RiffEndChunk(h, 1), "Riff", 364);
    // This lock is held on purpose across the refused RiffBeginChunk, then released so that the
    // next begin succeeds.
    ASSERT_NE(nullptr, RiffLockChunk(h, 1, &size));
    EXPECT_ED_ASSERT(RiffBeginChunk(h, 1), "Riff", 327);  // locked
    RiffUnlockChunk(h, 1);
    RiffBeginChunk(h, 1);
    EXPECT_ED_ASSERT(RiffBeginChunk(h, 1), "Riff", 326);  // already being written
    EXPECT_ED_ASSERT(RiffLockChunk(h, 1, &size), "Riff", 279);
    EXPECT_ED_ASSERT(RiffUnlockChunk(h, 1), "Riff", 303);
    Array<u8> out;
    EXPECT_ED_ASSERT(RiffWrite(h, &out), "Riff", 259);  // a rewrite still open
    // A new chunk being written is empty: not lockable, not written.
    RiffBeginChunk(h, 2);
    // Unlike chunk 1 above, whose rewrite makes the lock assert, a new chunk with no data yet just
    // gives null.
    EXPECT_EQ(nullptr, RiffLockChunk(h, 2, &size));
    RiffEndChunk(h, 1);
    RiffEndChunk(h, 2);
    HandleClose(h);

    // Room for exactly one 8-byte header and 4 data bytes. Five data bytes need 13 and are refused
    // with the cursor unmoved; otherwise the next put would not end at byte 12.
    u8 buf[12];
    u8* cursor = buf;
    EXPECT_ED_ASSERT(RiffPutChunk(&cursor, buf + sizeof buf, 1, 5, "12345"), "Riff", 69);
    RiffPutChunk(&cursor, buf + sizeof buf, 1, 4, "1234");
    EXPECT_EQ(buf + 12, cursor);
}

TEST(Riff, NextChunkStopsAtTheEndWithoutReadingPastIt) {
    RiffBytes img;
    AddChunk(&img, 0x01020304, "abc");
    const u8* cursor = img.data();
    u32 id = 0, size = 0;
    // The data pointer lands at byte 8 and the cursor moves on to byte 11, the start of the next
    // header if there were one.
    const u8* p = RiffNextChunk(&cursor, img.data() + img.size(), &id, &size);
    ASSERT_EQ(img.data() + 8, p);
    EXPECT_EQ(0x01020304u, id);
    EXPECT_EQ(3u, size);
    EXPECT_EQ(img.data() + img.size(), cursor);
    EXPECT_EQ(nullptr, RiffNextChunk(&cursor, img.data() + img.size(), &id, &size));
    // One byte short of the claimed data: null and the cursor stays.
    cursor = img.data();
    // The end is given as byte 10 while the chunk needs 11, so the whole chunk is refused, not
    // shortened.
    EXPECT_EQ(nullptr, RiffNextChunk(&cursor, img.data() + img.size() - 1, &id, &size));
    EXPECT_EQ(img.data(), cursor);
}
