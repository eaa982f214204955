// Field-code validation, record sizes and the channel registry.
#include <gtest/gtest.h>

#include <vector>

#include "Net/Msg/MsgChannel.h"
#include "Support/TestAssert.h"

namespace {

int Accept(void*, void*) { return 1; }

struct SizeCase {
    const char* name;
    std::vector<u32> codes;
    u32 limit;
    u32 size;
};

TEST(MsgFormatGetSize, RecordSizes) {
    const SizeCase cases[] = {
        {"id only", {7}, 512, 4},
        {"u32 kinds", {1, MsgField(0, 0, 0), MsgField(1, 0, 0), MsgField(2, 0, 0), MsgField(3, 0, 0)}, 512, 4 + 4 + 4 + 8 + 12},
        {"small ints", {1, MsgField(4, 0, 1), MsgField(8, 0, 4)}, 512, 12},
        {"fixed blobs", {1, MsgField(5, 0, 3), MsgField(9, 0, 512)}, 512, 4 + 3 + 512},
        {"string of 32", {1, MsgField(7, 1, 32)}, 512, 4 + 64},
        {"count and blob", {1, MsgField(11, 2, 16), MsgField(6, 0, 0)}, 512, 4 + 4 + 64},
        {"count and alt blob", {1, MsgField(11, 0, 100), MsgField(10, 0, 0)}, 512, 4 + 4 + 100},
        {"group of one u32", {1, MsgField(12, 0, 11), MsgField(0, 0, 0)}, 512, 4 + 4 + 4 * 12},
        {"fields before a group", {1, MsgField(0, 0, 0), MsgField(12, 0, 2), MsgField(4, 0, 2), MsgField(7, 1, 4)},
         512, 4 + 4 + 4 + (4 + 8) * 3},
        {"server field of 4096", {1, MsgField(5, 0, 4096)}, 4096, 4100},
    };
    for (const SizeCase& c : cases) {
        EXPECT_EQ(c.size, MsgFormatGetSize(c.codes.data(), (u32)c.codes.size(), c.limit)) << c.name;
    }
}

TEST(MsgFormatGetSize, BadFormatsAreBrokenInvariants) {
    const SizeCase cases[] = {
        {"type 13", {1, 13}, 512, 0},
        {"type 15", {1, 15}, 512, 0},
        {"uint of 0 bytes", {1, MsgField(4, 0, 0)}, 512, 0},
        {"uint of 5 bytes", {1, MsgField(4, 0, 5)}, 512, 0},
        {"blob over the limit", {1, MsgField(5, 0, 513)}, 512, 0},
        {"empty blob", {1, MsgField(9, 0, 0)}, 512, 0},
        {"blob without count", {1, MsgField(6, 0, 0)}, 512, 0},
        {"count without blob", {1, MsgField(11, 0, 4)}, 512, 0},
        {"count then u32", {1, MsgField(11, 0, 4), MsgField(0, 0, 0)}, 512, 0},
        {"two counts", {1, MsgField(11, 0, 4), MsgField(11, 0, 4), MsgField(6, 0, 0)}, 512, 0},
        {"count bytes over the limit", {1, MsgField(11, 2, 129), MsgField(6, 0, 0)}, 512, 0},
        {"string odd n", {1, MsgField(7, 1, 31)}, 512, 0},
        {"string shift 0", {1, MsgField(7, 0, 32)}, 512, 0},
        {"string over half the limit", {1, MsgField(7, 1, 258)}, 512, 0},
        {"repeat 0", {1, MsgField(12, 0, 0), MsgField(0, 0, 0)}, 512, 0},
        {"repeat 129", {1, MsgField(12, 0, 129), MsgField(0, 0, 0)}, 512, 0},
        {"empty group", {1, MsgField(0, 0, 0), MsgField(12, 0, 4)}, 512, 0},
        {"two groups", {1, MsgField(12, 0, 2), MsgField(0, 0, 0), MsgField(12, 0, 2), MsgField(0, 0, 0)}, 512, 0},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_ED_ASSERT_IN(MsgFormatGetSize(c.codes.data(), (u32)c.codes.size(), c.limit), "MsgChannel");
    }
    EXPECT_ED_ASSERT_IN(MsgFormatGetSize(nullptr, 1, 512), "MsgChannel");
    u32 one = 1;
    EXPECT_ED_ASSERT_IN(MsgFormatGetSize(&one, 0, 512), "MsgChannel");
}

TEST(MsgChannel, AcquireUnknownKey) {
    u32 size = 99;
    EXPECT_EQ(nullptr, MsgChannelAcquire(0x7777, 0, &size));
    EXPECT_EQ(0u, size);
}

TEST(MsgChannel, RegisterAcquireLookUpRelease) {
    static const u32 out1[] = {1, MsgField(0, 0, 0)};
    static const u32 out5[] = {5};
    static const u32 in2[] = {2, MsgField(5, 0, 100)};
    static const u32 in9[] = {9, MsgField(7, 1, 32), MsgField(0, 0, 0)};
    const MsgOutFormat outs[] = {{out1, 2}, {out5, 1}};
    const MsgInFormat ins[] = {{in2, 2, Accept}, {in9, 3, Accept}};
    MsgChannelRegister(0x60, 0, outs, 2, ins, 1);
    // A second module adds to the same channel.
    MsgChannelRegister(0x60, 0, nullptr, 0, ins + 1, 1);

    u32 size = 0;
    MsgChannel* c = MsgChannelAcquire(0x60, 0, &size);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(4u + 100u, size);  // the larger of 104 and 72
    EXPECT_EQ(2u, c->refCount);
    EXPECT_EQ(out1, MsgChannelGetOutFormat(c, 1)->codes);
    EXPECT_EQ(out5, MsgChannelGetOutFormat(c, 5)->codes);
    EXPECT_EQ(in9, MsgChannelGetInFormat(c, 9)->codes);
    EXPECT_EQ(nullptr, MsgChannelGetInFormat(c, 3));     // empty entry
    EXPECT_EQ(nullptr, MsgChannelGetInFormat(c, 10));    // beyond the table
    EXPECT_EQ(nullptr, MsgChannelGetInFormat(c, 0xFFFF));
    EXPECT_ED_ASSERT_IN(MsgChannelGetOutFormat(c, 3), "MsgChannel");
    EXPECT_ED_ASSERT_IN(MsgChannelGetOutFormat(c, 6), "MsgChannel");
    // No formats may be added while a connection holds the channel.
    EXPECT_ED_ASSERT_IN(MsgChannelRegister(0x60, 0, nullptr, 0, nullptr, 0), "MsgChannel");

    // Unregistered but still held: the channel lives on for its holder.
    MsgChannelUnregister(0x60, 0);
    EXPECT_EQ(nullptr, MsgChannelAcquire(0x60, 0, &size));
    EXPECT_EQ(1u, c->refCount);
    EXPECT_EQ(in2, MsgChannelGetInFormat(c, 2)->codes);
    MsgChannelRelease(c);  // the last reference frees it (LeakSanitizer watches)
    MsgChannelUnregister(0x60, 0);  // unknown key: nothing
}

TEST(MsgChannel, ReleaseOfAChannelWithNoReferenceFails) {
    MsgChannel fake{};
    EXPECT_ED_ASSERT_IN(MsgChannelRelease(&fake), "MsgChannel");
}

TEST(MsgChannel, RegistrationMisuse) {
    static const u32 a[] = {4, MsgField(0, 0, 0)};
    static const u32 b[] = {4};
    const MsgOutFormat first[] = {{a, 2}};
    const MsgOutFormat again[] = {{b, 1}};
    MsgChannelRegister(0x61, 0, first, 1, nullptr, 0);
    // The same id twice on one channel, whoever registers it.
    EXPECT_ED_ASSERT_IN(MsgChannelRegister(0x61, 0, again, 1, nullptr, 0), "MsgChannel");
    // An empty entry.
    const MsgOutFormat empty[] = {{a, 0}};
    EXPECT_ED_ASSERT_IN(MsgChannelRegister(0x61, 0, empty, 1, nullptr, 0), "MsgChannel");
    // An incoming entry without a handler.
    const MsgInFormat noHandler[] = {{a, 2, nullptr}};
    EXPECT_ED_ASSERT_IN(MsgChannelRegister(0x61, 0, nullptr, 0, noHandler, 1), "MsgChannel");
    MsgChannelUnregister(0x61, 0);

    // A record over 8192 bytes: a group of 17 repeats of a 512-byte blob.
    static const u32 big[] = {1, MsgField(12, 0, 16), MsgField(5, 0, 512)};
    const MsgInFormat bigIn[] = {{big, 3, Accept}};
    EXPECT_ED_ASSERT_IN(MsgChannelRegister(0x62, 0, nullptr, 0, bigIn, 1), "MsgChannel");
    MsgChannelUnregister(0x62, 0);
}

TEST(MsgChannel, PerFieldLimitsBySideAndProtocol) {
    static const u32 f513[] = {1, MsgField(5, 0, 513)};
    const MsgOutFormat out[] = {{f513, 2}};
    const MsgInFormat in[] = {{f513, 2, Accept}};
    // What the client sends is held to 512 bytes a field...
    EXPECT_ED_ASSERT_IN(MsgChannelRegister(3, 0, out, 1, nullptr, 0), "MsgChannel");
    MsgChannelUnregister(3, 0);
    // ...unless the protocol id has bit 7 set.
    MsgChannelRegister(0x83, 0, out, 1, nullptr, 0);
    MsgChannelUnregister(0x83, 0);
    // What a server sends may take 4096 bytes a field; on side 1 the roles swap.
    MsgChannelRegister(3, 0, nullptr, 0, in, 1);
    MsgChannelUnregister(3, 0);
    EXPECT_ED_ASSERT_IN(MsgChannelRegister(3, 1, nullptr, 0, in, 1), "MsgChannel");
    MsgChannelUnregister(3, 1);
    MsgChannelRegister(3, 1, out, 1, nullptr, 0);
    MsgChannelUnregister(3, 1);
}

}  // namespace
