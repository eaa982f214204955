/*
 * Checks the intrusive list, the ring list with an owner, and the block pool. A list finds the
 * ListLink inside a node by a byte offset that must be set before use, and its terminator closes
 * the links into a ring. Most list tests share a fixture of six numbered nodes, change the list,
 * then read it forwards with ListValues and backwards with ExpectConsistent, so an operation that
 * repairs only one direction is noticed. The pool tests cover chunk growth and the order in which
 * blocks are handed out.
 */
#include "Base/Rtl/List.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Pool.h"
#include "Support/TestAssert.h"

namespace {

// The two words in front put link at offset 8, so mixing up a node's address with its link's
// address gives wrong results that the tests can see.
struct Node {
    u32 value;
    u32 pad;
    ListLink link;
};

const i32 kOffset = (i32)offsetof(Node, link);

// Asks HasNodes first because First asserts on a list whose link offset is unset.
std::vector<u32> ListValues(const List<Node>& list) {
    std::vector<u32> out;
    if (!list.HasNodes()) return out;
    for (Node* n = list.First(); n; n = list.Next(n)) out.push_back(n->value);
    return out;
}

// Walks backwards through the prev links and checks they mirror the forward walk.
void ExpectConsistent(const List<Node>& list) {
    std::vector<u32> backward;
    // The terminator's prev is the last link and the walk ends on reaching the terminator again.
    // Inserting at the front turns the backward walk into forward order.
    for (const ListLink* l = list.terminator.prev; l != &list.terminator; l = l->prev)
        backward.insert(backward.begin(), list.NodeOf(l)->value);
    EXPECT_EQ(ListValues(list), backward);
    // The last node's next word is tagged and names the terminator.
    if (list.HasNodes()) {
        // next holds a node-style address, the terminator's minus the link offset, with bit 0 set
        // to mark the end. Clearing the tag and adding the offset must give the terminator back.
        uintptr_t tail = list.LinkOf(list.Last())->next;
        EXPECT_EQ(1u, tail & 1);
        EXPECT_EQ((uintptr_t)&list.terminator, ListLink::Untag(tail) + (uintptr_t)kOffset);
    }
}

// The nodes are declared before the list, so the list is destroyed first and can still unlink
// them.
struct Fixture : ::testing::Test {
    Node nodes[6];
    List<Node> list;
    void SetUp() override {
        list.SetLinkOffset(kOffset);
        for (u32 i = 0; i < 6; i++) {
            nodes[i].value = i;
            ListLink::InitInNode(&nodes[i], kOffset);
        }
    }
};

TEST(List, FreshListNeedsItsOffset) {
    List<Node> list;
    EXPECT_EQ(LIST_OFFSET_UNSET, list.linkOffset);
    // As an i32 this marker is negative, so it cannot be mistaken for a real member offset.
    EXPECT_EQ((i32)0xDDDDDDDD, list.linkOffset);
    EXPECT_FALSE(list.HasNodes());
    Node n{};
    // The node itself is valid, so the call gets past the check for null and stops at the one for
    // the offset.
    EXPECT_ED_ASSERT(list.Link(&n, 2, nullptr), "List", 391);
    EXPECT_ED_ASSERT(list.First(), "List", 413);
    EXPECT_ED_ASSERT(list.Last(), "List", 413);
}

TEST_F(Fixture, LinkFirstLastBeforeAfter) {
    // Mode 1 places a node after the anchor and mode 2 before it. With a null anchor the
    // terminator takes that part, so 1 means first and 2 means last.
    list.Link(&nodes[1], 2, nullptr);        // 1
    list.Link(&nodes[3], 2, nullptr);        // 1 3
    list.Link(&nodes[0], 1, nullptr);        // 0 1 3
    list.Link(&nodes[2], 2, &nodes[3]);      // 0 1 2 3
    list.Link(&nodes[4], 1, &nodes[3]);      // 0 1 2 3 4
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4}), ListValues(list));
    EXPECT_EQ(&nodes[0], list.First());
    EXPECT_EQ(&nodes[4], list.Last());
    EXPECT_EQ(nullptr, list.Next(&nodes[4]));
    ExpectConsistent(list);
}

TEST_F(Fixture, RelinkingMovesAndTwiceLinksOnce) {
    list.LinkLast(&nodes[0]);
    list.LinkLast(&nodes[1]);
    list.LinkLast(&nodes[2]);
    list.Link(&nodes[0], 2, nullptr);  // already linked: moved to the end
    EXPECT_EQ((std::vector<u32>{1, 2, 0}), ListValues(list));
    list.Link(&nodes[0], 2, nullptr);  // linking the last node last again changes nothing
    EXPECT_EQ((std::vector<u32>{1, 2, 0}), ListValues(list));
    list.Link(&nodes[2], 1, &nodes[0]);  // after its own successor
    EXPECT_EQ((std::vector<u32>{1, 0, 2}), ListValues(list));
    ExpectConsistent(list);

    // A node moves between lists by linking it into the other one.
    List<Node> other;
    other.SetLinkOffset(kOffset);
    // No unlink from the first list is needed: linking takes the node out of whatever ring it is
    // in.
    other.LinkFirst(&nodes[0]);
    EXPECT_EQ((std::vector<u32>{1, 2}), ListValues(list));
    EXPECT_EQ((std::vector<u32>{0}), ListValues(other));
    ExpectConsistent(list);
    ExpectConsistent(other);
}

TEST_F(Fixture, MisuseAssertions) {
    list.LinkLast(&nodes[0]);
    // A node cannot be its own anchor; the same check covers this and a null node.
    EXPECT_ED_ASSERT(list.Link(&nodes[0], 1, &nodes[0]), "List", 390);
    EXPECT_ED_ASSERT(list.Link(nullptr, 1, nullptr), "List", 390);
    EXPECT_ED_ASSERT(list.Link(&nodes[1], 3, nullptr), "List", 392);
    EXPECT_ED_ASSERT(list.Next(nullptr), "List", 401);
    EXPECT_ED_ASSERT(list.IsLinked(nullptr), "List", 384);
    EXPECT_ED_ASSERT(list.Unlink(nullptr), "List", 432);
    // The offset is refused because the list holds a node, whose links were written with the old
    // one. An empty list accepts 0, as otherList does below.
    EXPECT_ED_ASSERT(list.SetLinkOffset(0), "List", 419);
    // An anchor that lives on a list with another link offset: a node-shaped record whose
    // link place holds a record of that other list.
    struct Other {
        ListLink link;
        u32 value;
    };
    struct {
        u32 value;
        u32 pad;
        Other other;
    } foreign{};
    // The cast to Node* below works only if both records keep their link at the same place.
    static_assert(offsetof(decltype(foreign), other) == offsetof(Node, link));
    List<Other> otherList;
    otherList.SetLinkOffset(0);
    otherList.LinkLast(&foreign.other);
    // Read as a Node, foreign has a properly linked ListLink at offset 8, but its ring was built
    // with offset 0. The mismatch is caught before nodes[1] can be joined to a ring of another
    // kind.
    EXPECT_ED_ASSERT(list.Link(&nodes[1], 1, (Node*)&foreign), "List", 216);
    // The reverse case: the link is on a list with offset 8 and the caller claims 0.
    EXPECT_ED_ASSERT(ListLink::NextLinkChecked(&nodes[0].link, 0), "List", 216);
    // 3 already has its low bits set, so it is not an aligned address and a tag on it could not be
    // told apart.
    EXPECT_ED_ASSERT(ListLink::Tag(3), "List", 233);
    // Two bytes into a record is not an aligned place for a link.
    EXPECT_ED_ASSERT(ListLink::Init((ListLink*)((u8*)&foreign.other + 2), 0), "List", 160);
    // None of the refused calls changed the list.
    EXPECT_EQ((std::vector<u32>{0}), ListValues(list));
}

TEST_F(Fixture, UnlinkLeavesRingOfOne) {
    for (int i = 0; i < 4; i++) list.LinkLast(&nodes[i]);
    EXPECT_TRUE(list.IsLinked(&nodes[2]));
    list.Unlink(&nodes[2]);
    EXPECT_FALSE(list.IsLinked(&nodes[2]));
    // An unlinked node points at itself, which is why unlinking it again is harmless.
    EXPECT_EQ(&nodes[2].link, nodes[2].link.prev);
    list.Unlink(&nodes[2]);  // harmless
    list.Unlink(&nodes[0]);
    list.Unlink(&nodes[3]);
    EXPECT_EQ((std::vector<u32>{1}), ListValues(list));
    ExpectConsistent(list);

    list.LinkLast(&nodes[4]);
    list.UnlinkAll();
    EXPECT_FALSE(list.HasNodes());
    // Covers all six nodes: those just released, those unlinked earlier and nodes[5], which has
    // not been linked yet.
    for (Node& n : nodes) {
        EXPECT_FALSE(list.IsLinked(&n));
        list.Unlink(&n);  // a second unlink of a former node changes nothing
    }
    EXPECT_FALSE(list.HasNodes());
    // The emptied list takes nodes again.
    list.LinkLast(&nodes[5]);
    EXPECT_EQ((std::vector<u32>{5}), ListValues(list));
}

TEST_F(Fixture, ZeroFilledNodeCountsAsUnlinked) {
    // The link is left as zeros, without InitInNode, so records from zero-filled memory can be
    // linked as they are.
    Node* n = (Node*)MemAlloc(sizeof(Node), MEM_FLAG_ZERO, "ListTest", __LINE__);
    n->value = 9;
    EXPECT_FALSE(list.IsLinked(n));
    list.LinkLast(&nodes[0]);
    list.LinkFirst(n);
    EXPECT_EQ((std::vector<u32>{9, 0}), ListValues(list));
    // The node has to leave the list before its memory is freed, or its neighbours would keep
    // pointing into it.
    list.Unlink(n);
    MemFree(n);
}

TEST_F(Fixture, DestructorReleasesNodes) {
    {
        List<Node> temp;
        temp.SetLinkOffset(kOffset);
        temp.LinkLast(&nodes[0]);
        temp.LinkLast(&nodes[1]);
    }
    // temp is gone, so list is asked instead; it shares the same offset, and the answer depends on
    // the node's own link.
    EXPECT_FALSE(list.IsLinked(&nodes[0]));
    EXPECT_FALSE(list.IsLinked(&nodes[1]));
}

TEST_F(Fixture, LinkLevelHelpers) {
    for (int i = 0; i < 3; i++) list.LinkLast(&nodes[i]);
    // The offset is recovered from the links alone, without asking the list.
    EXPECT_EQ((uintptr_t)kOffset, ListLink::Offset(&nodes[1].link));
    EXPECT_EQ(&nodes[2].link, ListLink::NextLink(&nodes[1].link));
    EXPECT_EQ(&list.terminator, ListLink::NextLinkChecked(&nodes[2].link, kOffset));
    // MoveBefore takes the link out of its place and puts it in front of the other, turning 0 1 2
    // into 2 0 1.
    ListLink::MoveBefore(&nodes[2].link, &nodes[0].link);
    EXPECT_EQ((std::vector<u32>{2, 0, 1}), ListValues(list));
    ListLink::MoveBefore(&nodes[3].link, &list.terminator);  // before the terminator: last
    EXPECT_EQ((std::vector<u32>{2, 0, 1, 3}), ListValues(list));
    ExpectConsistent(list);
    ListLink::Unlink(&nodes[0].link);
    EXPECT_EQ((std::vector<u32>{2, 1, 3}), ListValues(list));
    ExpectConsistent(list);
}

TEST_F(Fixture, MoveRange) {
    List<Node> src;
    src.SetLinkOffset(kOffset);
    for (int i = 0; i < 5; i++) src.LinkLast(&nodes[i]);
    list.LinkLast(&nodes[5]);

    struct Case {
        // after and before are exclusive bounds in the source, and null leaves that end open:
        // after 0 and before 3 moves nodes 1 and 2. where and anchor choose the place in the
        // target as they do for Link.
        int after, before, where, anchor;  // -1 = null
        std::vector<u32> wantSrc, wantDst;
    };
    // Each case starts from src = 0 1 2 3 4 and dst = 5.
    const Case cases[] = {
        {0, 3, 1, -1, {0, 3, 4}, {1, 2, 5}},    // strictly between 0 and 3, to the front
        {-1, -1, 2, -1, {}, {5, 0, 1, 2, 3, 4}}, // the whole list, to the end
        {2, -1, 2, 5, {0, 1, 2}, {3, 4, 5}},     // tail of the source, before node 5
        {-1, 1, 1, 5, {1, 2, 3, 4}, {5, 0}},     // head of the source, after node 5
        {1, 2, 1, -1, {0, 1, 2, 3, 4}, {5}},     // empty range
        {3, -1, 1, -1, {0, 1, 2, 3}, {4, 5}},    // the last node only
    };
    for (const Case& c : cases) {
        // Both lists are emptied first because the case before has spread the nodes over the two.
        src.UnlinkAll();
        list.UnlinkAll();
        for (int i = 0; i < 5; i++) src.LinkLast(&nodes[i]);
        list.LinkLast(&nodes[5]);
        list.MoveRange(&src, c.after < 0 ? nullptr : &nodes[c.after], c.before < 0 ? nullptr : &nodes[c.before],
                       c.where, c.anchor < 0 ? nullptr : &nodes[c.anchor]);
        EXPECT_EQ(c.wantSrc, ListValues(src)) << c.after << " " << c.before;
        EXPECT_EQ(c.wantDst, ListValues(list)) << c.after << " " << c.before;
        ExpectConsistent(src);
        ExpectConsistent(list);
    }
    src.UnlinkAll();
    for (int i = 0; i < 3; i++) src.LinkLast(&nodes[i]);
    // The source must be another list than the target.
    EXPECT_ED_ASSERT(list.MoveRange(&list, nullptr, nullptr, 1, nullptr), "List", 29);
    // where must be 1 or 2, as for Link.
    EXPECT_ED_ASSERT(list.MoveRange(&src, nullptr, nullptr, 0, nullptr), "List", 62);
    // The same node as both bounds is refused, unlike the adjacent bounds 1 and 2 above, which
    // give a valid empty range.
    EXPECT_ED_ASSERT(list.MoveRange(&src, &nodes[1], &nodes[1], 1, nullptr), "List", 44);
    // The last case left node 4 on list, so it is taken off here to serve as an unlinked bound.
    list.Unlink(&nodes[4]);  // bounds that are on no list
    EXPECT_ED_ASSERT(list.MoveRange(&src, &nodes[4], nullptr, 1, nullptr), "List", 38);
    EXPECT_ED_ASSERT(list.MoveRange(&src, nullptr, &nodes[4], 1, nullptr), "List", 43);
    List<Node> other;
    // The target fails first for having no offset at all, then for having 0 where the source has
    // 8.
    EXPECT_ED_ASSERT(other.MoveRange(&src, nullptr, nullptr, 1, nullptr), "List", 24);
    other.SetLinkOffset(0);
    EXPECT_ED_ASSERT(other.MoveRange(&src, nullptr, nullptr, 1, nullptr), "List", 25);
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), ListValues(src));
}

TEST_F(Fixture, LinkArrays) {
    Array<List<Node>> heads;
    heads.SetAlloc(3, 3);
    for (u32 i = 0; i < 3; i++) {
        // The lists live in array storage, so each one is constructed in place before it is used.
        heads.At(i)->Construct();
        heads.At(i)->SetLinkOffset(kOffset);
        heads.At(i)->LinkLast(&nodes[i]);
    }
    heads.At(2)->LinkLast(&nodes[3]);
    // Destroys the lists and so releases their nodes, but keeps the array's storage and count.
    // That is why the elements are constructed again before their second use.
    List<Node>::DestroyLinkArray(&heads);
    for (int i = 0; i < 4; i++) EXPECT_FALSE(list.IsLinked(&nodes[i]));
    EXPECT_EQ(3u, heads.count);
    for (u32 i = 0; i < 3; i++) {
        heads.At(i)->Construct();
        heads.At(i)->SetLinkOffset(kOffset);
        heads.At(i)->LinkLast(&nodes[i]);
    }
    // Releases the nodes in the same way and also gives up the storage.
    List<Node>::FreeLinkArray(&heads);
    EXPECT_EQ(nullptr, heads.data);
    for (int i = 0; i < 3; i++) EXPECT_FALSE(list.IsLinked(&nodes[i]));
}

TEST(RingList, DissolveAndSetOwner) {
    RingList m[3];
    for (RingList& r : m) r.Init();
    // A ring of three built by hand.
    for (int i = 0; i < 3; i++) {
        // Modulo 3 closes the ring: next is i + 1 and prev is i + 2, which is the same as i - 1.
        m[i].next = &m[(i + 1) % 3];
        m[i].prev = &m[(i + 2) % 3];
    }
    int owner = 0;
    // Called on one member, it goes round the ring and sets the owner of all three.
    m[1].SetOwner(&owner);
    for (RingList& r : m) EXPECT_EQ(&owner, r.owner);
    // Any member can dissolve the ring. Each one ends up alone, pointing at itself and without an
    // owner.
    m[2].Dissolve();
    for (RingList& r : m) {
        EXPECT_EQ(&r, r.next);
        EXPECT_EQ(&r, r.prev);
        EXPECT_EQ(nullptr, r.owner);
    }
}

TEST(Pool, ChunkSizesFollowTheLimits) {
    struct Case {
        u32 size;
        std::vector<u32> chunks;
    };
    // The counts fit a first chunk of 256 / size blocks, at least 1, so 24 gives 10 and 1000 gives
    // 1. Each later chunk doubles, up to the larger of 512 and 32768 / size: for 24 bytes that is
    // 1365, for 100 bytes 512.
    const Case cases[] = {
        {24, {10, 20, 40, 80, 160, 320, 640, 1280, 1365, 1365}},
        {100, {2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
        {1000, {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 512}},
    };
    for (const Case& c : cases) {
        Pool pool;
        for (u32 want : c.chunks) {
            pool.Grow(c.size, "PoolTest");
            EXPECT_EQ(want, pool.blocksPerChunk) << c.size;
        }
        // Puts the pool back to its starting state, with no free blocks and no chunk size
        // remembered.
        pool.Destruct();
        EXPECT_EQ(0u, pool.blocksPerChunk);
        EXPECT_EQ(nullptr, pool.freeHead);
    }
}

TEST(Pool, HandsOutLastBlockFirstAndReusesFreed) {
    Pool pool;
    pool.Construct();
    const u32 size = 24;
    std::vector<u8*> got;
    for (int i = 0; i < 10; i++) got.push_back((u8*)pool.Alloc(size, "PoolTest"));
    // One chunk of ten blocks, handed out from its last block down.
    for (int i = 1; i < 10; i++) EXPECT_EQ(got[i - 1] - size, got[i]);
    // All ten blocks are handed out at this point, so overwriting them cannot damage the free
    // list, which is kept inside free blocks.
    for (u8* b : got) memset(b, 0xAB, size);  // blocks are usable in full
    u8* eleventh = (u8*)pool.Alloc(size, "PoolTest");  // a second chunk
    EXPECT_EQ(20u, pool.blocksPerChunk);
    pool.Free(got[3]);
    // A freed block goes to the head of the free list, so it is reused before the unused blocks of
    // the second chunk.
    EXPECT_EQ(got[3], pool.Alloc(size, "PoolTest"));
    (void)eleventh;
    // Eleven blocks are still out; none of their pointers may be used after this.
    pool.Destruct();

    // Blocks smaller than a pointer still hold the free list.
    Pool tiny;
    u8* a = (u8*)tiny.Alloc(2, "PoolTiny");
    u8* b = (u8*)tiny.Alloc(2, "PoolTiny");
    EXPECT_NE(a, b);
    tiny.Free(a);
    tiny.Free(b);
    // b was freed last and so comes back first, which needs a working link inside each freed block
    // even at a size of 2 bytes.
    EXPECT_EQ(b, tiny.Alloc(2, "PoolTiny"));
}

}  // namespace
