#include "Base/Rtl/Array.h"

#include <gtest/gtest.h>

#include "Support/TestAssert.h"

namespace {

struct Rec12 {
    u32 a, b, c;
};

TEST(ArrayGrowSize, Rule) {
    struct Case {
        u32 n, c, s;
        u32 want, wantStep;
    };
    const Case cases[] = {
        {5, 0, 64, 5, 64},          // first allocation is exact
        {6, 5, 64, 10, 64},         // n < s: doubles
        {70, 5, 64, 70, 64},        // n >= max(2c, s): exact
        {1010, 1000, 64, 1064, 64}, // c + s
        {1030, 1024, 64, 1152, 128},// sixteen steps reached: the step doubles first
        {150, 100, 8, 152, 8},      // rounded up to a multiple of the step
        {200, 100, 8, 200, 8},      // 2c: exact
        {152, 100, 8, 152, 8},      // already a multiple
        {101, 100, 8, 108, 8},
        {3, 2, 0, 4, 64},           // a zeroed step grows with the default step
    };
    for (const Case& k : cases) {
        u32 s = k.s;
        EXPECT_EQ(k.want, ArrayGrowSize(k.n, k.c, &s)) << k.n << " " << k.c << " " << k.s;
        EXPECT_EQ(k.wantStep, s) << k.n << " " << k.c << " " << k.s;
    }
    // Near the top of the range the result never wraps below the request.
    u32 s = 0x40000000u;
    EXPECT_GE(ArrayGrowSize(0xF0000001u, 0xF0000000u, &s), 0xF0000001u);
}

TEST(Array, AddFollowsGrowthRule) {
    Array<u32> a;
    EXPECT_EQ(0u, a.capacity);
    EXPECT_EQ(64u, a.growStep);
    a.GrowCount(5, true);
    EXPECT_EQ(5u, a.capacity);
    EXPECT_EQ(6u, a.Add(77));
    EXPECT_EQ(10u, a.capacity);
    for (u32 i = 0; i < 5; i++) EXPECT_EQ(0u, *a.At(i));
    EXPECT_EQ(77u, *a.At(5));
    // Growth keeps the contents, whether the block grows in place or moves.
    for (u32 i = 6; i < 3000; i++) a.Add(i);
    EXPECT_EQ(3000u, a.count);
    EXPECT_GE(a.capacity, 3000u);
    for (u32 i = 6; i < 3000; i++) ASSERT_EQ(i, *a.At(i));
}

TEST(Array, AddOfOwnElementSurvivesReallocation) {
    Array<Rec12> a;
    a.InitGrow16();
    a.Add({1, 2, 3});
    for (int i = 0; i < 40; i++) a.Add(*a.At(0));
    for (u32 i = 0; i < a.count; i++) {
        EXPECT_EQ(1u, a.At(i)->a);
        EXPECT_EQ(3u, a.At(i)->c);
    }
}

TEST(Array, InitVariantsSetTheStep) {
    Array<u8> a, b, c, d;
    a.InitGrow16();
    b.InitGrow21();
    c.InitGrow32();
    d.InitGrow128();
    EXPECT_EQ(16u, a.growStep);
    EXPECT_EQ(21u, b.growStep);
    EXPECT_EQ(32u, c.growStep);
    EXPECT_EQ(128u, d.growStep);
    Array<u8> many[3];
    for (auto& m : many) m.growStep = 5;
    Array<u8>::InitManyGrow64(many, 3);
    for (auto& m : many) EXPECT_EQ(64u, m.growStep);
}

TEST(Array, BoundsAssertions) {
    Array<u32> a;
    for (u32 i = 0; i < 3; i++) a.Add(i);
    EXPECT_ED_ASSERT(a.At(3), "Array", 569);
    EXPECT_ED_ASSERT(a.AtConst(3), "Array", 576);
    EXPECT_ED_ASSERT(a.Truncate(4), "Array", 1036);
    EXPECT_ED_ASSERT(a.RemoveAt(3), "Array", 914);
    EXPECT_ED_ASSERT(a.RemoveAtUnordered(3), "Array", 923);
    EXPECT_ED_ASSERT(a.MoveRange(2, 0, 2), "Array", 958);
    EXPECT_ED_ASSERT(a.MoveRange(0, 2, 2), "Array", 959);
    EXPECT_ED_ASSERT(Array<u32>::CopyItems(a.data, a.data + 1, 2), "Array", 369);
    EXPECT_ED_ASSERT(Array<u32>::CopyConstructMany(a.data + 1, a.data, 2), "Array", 425);
    Array<u32> empty;
    EXPECT_ED_ASSERT(empty.Last(), "Array", 733);
    EXPECT_ED_ASSERT(empty.Pop(), "Array", 1001);
    EXPECT_ED_ASSERT(empty.At(0), "Array", 569);
    EXPECT_EQ(3u, a.count);  // nothing changed by the failed calls
}

TEST(Array, RemoveTruncatePopAndMove) {
    Array<u32> a;
    for (u32 i = 0; i < 6; i++) a.Add(i * 10);  // 0 10 20 30 40 50
    EXPECT_EQ(5u, a.RemoveAt(1));               // 0 20 30 40 50
    a.RemoveAtUnordered(0);                     // 50 20 30 40
    EXPECT_EQ(50u, *a.At(0));
    EXPECT_EQ(40u, *a.Last());
    a.MoveRange(1, 0, 3);  // overlapping move: 50 50 20 30
    const u32 want[] = {50, 50, 20, 30};
    for (u32 i = 0; i < 4; i++) EXPECT_EQ(want[i], *a.AtConst(i));
    EXPECT_EQ(30u, a.Pop());
    u32 cap = a.capacity;
    u32* block = a.data;
    a.Truncate(1);
    EXPECT_EQ(1u, a.count);
    EXPECT_EQ(cap, a.capacity);
    EXPECT_EQ(block, a.data);
    a.RemoveAtUnordered(0);  // the last element itself
    EXPECT_EQ(0u, a.count);
}

TEST(Array, SetAllocKeepsCountWithinCapacity) {
    Array<u32> a;
    EXPECT_EQ(4u, a.SetAlloc(8, 4));
    EXPECT_EQ(8u, a.capacity);
    EXPECT_EQ(4u, a.count);
    for (u32 i = 0; i < 4; i++) *a.At(i) = i + 1;
    // Shrinking the capacity below the count drops the elements beyond it.
    a.SetAlloc(2, 4);
    EXPECT_EQ(2u, a.capacity);
    EXPECT_EQ(2u, a.count);
    EXPECT_EQ(1u, *a.At(0));
    EXPECT_EQ(2u, *a.At(1));
    // Growing keeps the contents.
    a.SetCapacity(100, 3);
    EXPECT_EQ(100u, a.capacity);
    EXPECT_EQ(3u, a.count);
    EXPECT_EQ(2u, *a.At(1));
    // Capacity 0 releases the block.
    a.SetAlloc(0, 0);
    EXPECT_EQ(nullptr, a.data);
    EXPECT_EQ(0u, a.count);
    // Reserve only grows, by the rule.
    a.Reserve(5, 0);
    EXPECT_EQ(5u, a.capacity);
    EXPECT_EQ(5u, a.Reserve(3, 2));
    EXPECT_EQ(10u, a.Reserve(6, 2));
    EXPECT_EQ(2u, a.count);
    Array<Rec12> r;
    r.GrowAndSetCount(3, 3);
    EXPECT_EQ(3u, r.count);
}

TEST(Array, GrowCount) {
    Array<u16> a;
    a.Add(7);
    EXPECT_EQ(0u, a.GrowCount(1, true));
    EXPECT_EQ(1u, a.count);
    EXPECT_EQ(9u, a.GrowCount(9, true));
    EXPECT_EQ(7u, *a.At(0));
    for (u32 i = 1; i < 9; i++) EXPECT_EQ(0u, *a.At(i));
}

TEST(Array, SizedCopyAttachAndRaw) {
    Array<u32> a;
    a.ConstructSized(4);
    EXPECT_EQ(4u, a.capacity);
    EXPECT_EQ(4u, a.count);
    for (u32 i = 0; i < 4; i++) *a.At(i) = 100 + i;
    a.growStep = 21;

    Array<u32> b;
    b.Add(1);
    b.CopyFrom(a);
    EXPECT_EQ(4u, b.capacity);
    EXPECT_EQ(4u, b.count);
    EXPECT_EQ(21u, b.growStep);
    EXPECT_NE(a.data, b.data);
    EXPECT_EQ(103u, *b.At(3));
    b.CopyFrom(b);  // self-copy keeps the contents
    EXPECT_EQ(103u, *b.At(3));

    Array<u32> zero;
    zero.ConstructSized(0);
    EXPECT_EQ(nullptr, zero.data);

    u32* block = (u32*)MemAlloc(40, 0, "ArrayTest", __LINE__);
    block[0] = 5;
    a.Attach(block, 3);
    EXPECT_EQ(block, a.data);
    EXPECT_GE(a.capacity, 10u);
    EXPECT_EQ(3u, a.count);
    EXPECT_EQ(5u, *a.At(0));
    u32* small = (u32*)MemAlloc(4, 0, "ArrayTest", __LINE__);
    u32 smallCap = MemSize(small) / 4;
    EXPECT_ED_ASSERT(a.Attach(small, smallCap + 1), "Array", 624);
    a.InitEmpty();  // the failed attach left the small block in the header
    MemFree(small);

    void* raw = nullptr;
    EXPECT_NE(nullptr, Array<u8>::ResizeRaw(&raw, 16));
    EXPECT_NE(nullptr, raw);
    EXPECT_EQ(nullptr, Array<u8>::ResizeRaw(&raw, 0));
    EXPECT_EQ(nullptr, raw);

    b.FreeStorage();
    EXPECT_EQ(nullptr, b.data);
    EXPECT_EQ(0u, b.capacity);
    EXPECT_EQ(21u, b.growStep);

    Array<u32>* h = (Array<u32>*)MemAlloc(sizeof(Array<u32>), 0, "ArrayTest", __LINE__);
    h->Construct();
    h->Add(1);
    h->DeletingDestroy(1);  // frees block and header
}

TEST(BitArray, SetFromAndOr) {
    BitArray bits;
    const u8 bytes[] = {0x01, 0x80, 0, 0, 0x02, 0, 0, 0, 0, 0, 0, 0};
    bits.SetFrom(bytes, sizeof bytes);
    EXPECT_EQ(2u, bits.count);  // trailing zero word dropped
    EXPECT_EQ(0x8001u, *bits.At(0));
    EXPECT_EQ(2u, *bits.At(1));
    const u8 odd[] = {0xFF, 0xFF, 0xFF, 0xFF, 0x7};
    BitArray other;
    other.SetFrom(odd, sizeof odd);
    EXPECT_EQ(2u, other.count);
    EXPECT_EQ(7u, *other.At(1));

    BitArray wide;
    wide.GrowCount(4, true);
    *wide.At(3) = 0x10;
    bits.Or(wide);
    EXPECT_EQ(4u, bits.count);
    EXPECT_EQ(0x8001u, *bits.At(0));
    EXPECT_EQ(0x10u, *bits.At(3));
    BitArray none;
    none.GrowCount(3, true);
    none.Or(BitArray());
    EXPECT_EQ(0u, none.count);
}

TEST(BitArray, Find) {
    BitArray bits;
    EXPECT_EQ(-1, bits.FindSet(0, 0xFFFFFFFF));
    bits.GrowCount(3, true);
    EXPECT_EQ(-1, bits.FindSet(0, 0xFFFFFFFF));  // all words zero
    EXPECT_EQ(0, bits.FindClear(0, 0xFFFFFFFF));
    *bits.At(0) = 0x0000F000;
    *bits.At(2) = 0x80000000;
    EXPECT_EQ(12, bits.FindSet(0, 0xFFFFFFFF));
    EXPECT_EQ(14, bits.FindSet(0, 0xFFFFC000));  // mask applies to the first word only
    EXPECT_EQ(95, bits.FindSet(0, 0xFFFF0000));
    EXPECT_EQ(95, bits.FindSet(1, 0));
    EXPECT_EQ(-1, bits.FindSet(3, 0xFFFFFFFF));
    *bits.At(0) = 0xFFFFFFFF;
    *bits.At(1) = 0xFFFFFFFF;
    EXPECT_EQ(64, bits.FindClear(0, 0xFFFFFFFF));
    EXPECT_EQ(-1, bits.FindClear(2, 0x80000000));
}

TEST(BitArray, SetField) {
    BitArray bits;
    bits.SetField(30, 4, 0xD);  // binary 1101: the low two bits go to word 0, the rest to word 1
    ASSERT_EQ(2u, bits.count);
    EXPECT_EQ(0x40000000u, *bits.At(0));  // low bits 01 -> bit 30 set, bit 31 clear
    EXPECT_EQ(0x3u, *bits.At(1));         // high bits 11
    bits.SetField(0, 32, 0xFFFFFFFF);
    EXPECT_EQ(0xFFFFFFFFu, *bits.At(0));
    bits.SetField(8, 8, 0);
    EXPECT_EQ(0xFFFF00FFu, *bits.At(0));
    // Clearing the top drops the trailing zero word.
    bits.SetField(32, 2, 0);
    EXPECT_EQ(1u, bits.count);
    EXPECT_ED_ASSERT(bits.SetField(0, 4, 16), "Array", 198);
    bits.SetField(100, 1, 1);
    EXPECT_EQ(4u, bits.count);
    EXPECT_EQ(100, bits.FindSet(1, 0xFFFFFFFF));
}

}  // namespace
