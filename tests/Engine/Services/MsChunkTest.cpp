// Tagged sub-chunks: header forms per level, the cursor after every kind of failure, and the
// lengths the writer back-patches.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Services/MsChunk.h"
#include "Support/TestAssert.h"

namespace {

// Checks reading, skipping and writing of tagged sub-chunks on byte arrays built by hand. At
// levels 0 and 2 a header is five bytes, the tag and then the length with its low byte first,
// which this helper produces; at level 1 it is the tag byte alone. Readers advance a cursor that
// the tests compare after successes and failures alike, and writers append to an Array whose bytes
// are compared or read back.
std::vector<u8> Header(u32 tag, u32 length) {
    return {(u8)tag, (u8)length, (u8)(length >> 8), (u8)(length >> 16), (u8)(length >> 24)};
}

TEST(MsChunk, ReadsAtLevelsWithLengths) {
    struct Row {
        const char* what;
        std::vector<u8> bytes;
        u32 expected;
        bool ok;
        size_t cursorAfter;  // bytes passed
        u32 length;          // stored when ok or the tag matched
    };
    std::vector<u8> fits = Header(7, 3);
    fits.insert(fits.end(), {1, 2, 3});
    // Eight bytes in all, like the chunk above, but the header claims four payload bytes where
    // three follow.
    std::vector<u8> runsPast = Header(7, 4);
    runsPast.insert(runsPast.end(), {1, 2, 3});
    std::vector<u8> huge = Header(7, 0xFFFFFFFFu);
    const Row rows[] = {
        {"payload fits", fits, 7, true, 5, 3},
        {"empty payload ending at the end", Header(9, 0), 9, true, 5, 0},
        {"payload runs past the end: the cursor stands after the header", runsPast, 7, false, 5, 4},
        {"length near 2^32", huge, 7, false, 5, 0xFFFFFFFFu},
        {"other tag: cursor 5 bytes on", fits, 8, false, 5, 0},
        {"four bytes left: cursor unchanged", {7, 0, 0, 0}, 7, false, 0, 0},
        {"nothing left", {}, 7, false, 0, 0},
    };
    // Both levels use the five-byte header, so the same rows must give the same results.
    for (u32 mode : {0u, 2u}) {
        for (const Row& r : rows) {
            const u8* begin = r.bytes.data();
            const u8* cursor = begin;
            u32 length = 0;
            EXPECT_EQ(r.ok, MsChunkRead(mode, &cursor, begin + r.bytes.size(), r.expected, &length))
                << r.what << " at level " << mode;
            EXPECT_EQ(r.cursorAfter, (size_t)(cursor - begin)) << r.what;
            // A failed row whose expected length is 0 makes no claim about what was stored, so it
            // is left out here.
            if (r.ok || r.length) { EXPECT_EQ(r.length, length) << r.what; }
        }
    }
}

TEST(MsChunk, ReadsAtTheStrippedLevel) {
    const u8 bytes[] = {3, 4};
    // The cursor is carried through the next three reads: tag 3 matches, tag 4 does not, and then
    // nothing is left.
    const u8* cursor = bytes;
    EXPECT_TRUE(MsChunkRead(1, &cursor, bytes + 2, 3, nullptr));
    EXPECT_EQ(bytes + 1, cursor);
    EXPECT_FALSE(MsChunkRead(1, &cursor, bytes + 2, 3, nullptr)) << "tag 4";
    EXPECT_EQ(bytes + 2, cursor) << "the tag byte is passed even when it differs";
    EXPECT_FALSE(MsChunkRead(1, &cursor, bytes + 2, 3, nullptr));
    EXPECT_EQ(bytes + 2, cursor) << "no byte left: unchanged";

    u32 tag = 0;
    // Back to the second byte, to show that ReadNext hands out whatever tag it finds instead of
    // comparing it.
    cursor = bytes + 1;
    EXPECT_TRUE(MsChunkReadNext(1, &cursor, bytes + 2, &tag, nullptr));
    EXPECT_EQ(4u, tag);
}

TEST(MsChunk, ReadNextAndSkip) {
    std::vector<u8> data = Header(1, 2);
    data.insert(data.end(), {0xAA, 0xBB});
    std::vector<u8> second = Header(200, 0);
    data.insert(data.end(), second.begin(), second.end());
    std::vector<u8> third = Header(5, 10);  // runs past the end
    data.insert(data.end(), third.begin(), third.end());
    // The stream is now 18 bytes: the first chunk at 0 to 6, the second at 7 to 11, the third
    // header at 12 to 16 and a single payload byte at 17.
    data.push_back(0);
    const u8* begin = data.data();
    const u8* end = begin + data.size();
    const u8* cursor = begin;
    u32 tag = 0, length = 0;
    ASSERT_TRUE(MsChunkReadNext(2, &cursor, end, &tag, &length));
    EXPECT_EQ(1u, tag);
    EXPECT_EQ(2u, length);
    // ReadNext left the cursor on the payload, and Skip needs it on a header.
    cursor = begin;
    ASSERT_TRUE(MsChunkSkip(2, &cursor, end));
    EXPECT_EQ(begin + 7, cursor);
    ASSERT_TRUE(MsChunkSkip(2, &cursor, end));
    EXPECT_EQ(begin + 12, cursor);
    // After the third header one byte is left of the ten promised, so the cursor stops at byte 18
    // and not at 27.
    EXPECT_FALSE(MsChunkSkip(2, &cursor, end)) << "the payload runs past the end";
    EXPECT_EQ(end, cursor) << "never beyond the end";
    EXPECT_FALSE(MsChunkSkip(2, &cursor, end));
    EXPECT_EQ(end, cursor);
    EXPECT_FALSE(MsChunkReadNext(2, &cursor, end, &tag, &length));
}

TEST(MsChunk, WritesAndBackPatches) {
    Array<u8> out;
    u32 at = 0;
    MsChunkBegin(2, 17, 0, &at, &out);
    // The position handed back is that of the length field, one past the tag, and End needs it to
    // find the field again.
    EXPECT_EQ(1u, at);
    MsChunkEnd(2, at, &out);
    EXPECT_EQ(Header(17, 0), std::vector<u8>(out.data, out.data + out.count));

    out.count = 0;
    out.Add(0xEE);  // something before the sub-chunk
    // With a byte already in the array the tag lands at 1 and the length at 2 to 5, which shows
    // that the position counts from the start of the array and not of the chunk.
    MsChunkBegin(0, 3, 0, &at, &out);
    EXPECT_EQ(2u, at);
    for (u8 i = 0; i < 10; i++) out.Add(i);
    MsChunkEnd(0, at, &out);
    // The ten payload bytes fill 6 to 15, so the length is the final count of 16 less the 6 where
    // the payload began.
    EXPECT_EQ(10u, out.data[2]);
    EXPECT_EQ(16u, out.count);

    // A known size passed at the start needs no end call; a stripped stream is 4 bytes
    // shorter per sub-chunk.
    Array<u8> bloated, stripped;
    // 0 and 255 are the ends of what a one-byte tag can hold.
    for (u32 tag : {0u, 1u, 255u}) {
        MsChunkBegin(2, tag, 2, nullptr, &bloated);
        MsChunkBegin(1, tag, 0, nullptr, &stripped);
        for (Array<u8>* a : {&bloated, &stripped}) {
            a->Add(0x11);
            a->Add(0x22);
        }
    }
    // Three chunks of 5 + 2 bytes make 21, and three of 1 + 2 make 9.
    EXPECT_EQ(stripped.count + 3 * 4, bloated.count);
    const u8* cursor = bloated.data;
    for (u32 tag : {0u, 1u, 255u}) {
        u32 length = 0;
        ASSERT_TRUE(MsChunkRead(2, &cursor, bloated.data + bloated.count, tag, &length));
        EXPECT_EQ(2u, length);
        // Read stops at the payload, so the caller steps over it by the length it was given.
        cursor += length;
    }
    cursor = stripped.data;
    for (u32 tag : {0u, 1u, 255u}) {
        ASSERT_TRUE(MsChunkRead(1, &cursor, stripped.data + stripped.count, tag, nullptr));
        // A stripped header carries no length; the reader has to know the payload size itself.
        cursor += 2;
    }
}

TEST(MsChunk, ContractViolations) {
    const u8 bytes[8] = {};
    const u8* cursor = bytes;
    u32 length = 0;
    Array<u8> out;
    // A tag of 256 does not fit in the tag byte.
    EXPECT_ED_ASSERT_IN(MsChunkRead(2, &cursor, bytes + 8, 256, &length), "MsChunk");
    // Tag 0 would match the zero bytes, so the length pointer is what breaks the contract: level 1
    // has no length to store. Skipping at level 1 fails for the same reason.
    EXPECT_ED_ASSERT_IN(MsChunkRead(1, &cursor, bytes + 8, 0, &length), "MsChunk");
    EXPECT_ED_ASSERT_IN(MsChunkSkip(1, &cursor, bytes + 8), "MsChunk");
    EXPECT_ED_ASSERT_IN(MsChunkBegin(2, 300, 0, nullptr, &out), "MsChunk");
    // Starting a chunk at level 1 is allowed, so the assertion on the next line comes from End,
    // which has no length field to patch.
    MsChunkBegin(1, 1, 0, nullptr, &out);
    EXPECT_ED_ASSERT_IN(MsChunkEnd(1, 0, &out), "MsChunk");
}

}  // namespace
