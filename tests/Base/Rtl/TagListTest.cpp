#include "Base/Rtl/TagList.h"

#include <gtest/gtest.h>

#include <vector>

#include "Base/Rtl/Mem.h"
#include "Support/TestAssert.h"

namespace {

void* Value(u32 v) {
    u32* p = (u32*)MemAlloc(4, 0, "TagListTest", __LINE__);
    *p = v;
    return p;
}

std::vector<u32> TagValues(const TagList& list) {
    std::vector<u32> out;
    for (TagListNode* n = list.first; n; n = n->next) out.push_back(*(u32*)n->value);
    // The backward links mirror the forward ones.
    std::vector<u32> back;
    for (TagListNode* n = list.last; n; n = n->prev) back.insert(back.begin(), *(u32*)n->value);
    EXPECT_EQ(out, back);
    return out;
}

TEST(TagList, AddEraseClear) {
    TagList list;
    TagListNode* a = list.Add(Value(1), nullptr);     // 1
    list.Add(Value(0), nullptr);                      // 0 1 (front)
    TagListNode* c = list.Add(Value(3), list.last);   // 0 1 3 (append)
    list.Add(Value(2), a);                            // 0 1 2 3
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 3}), TagValues(list));
    EXPECT_EQ(nullptr, list.Erase(c));  // the last node
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), TagValues(list));
    TagListNode* next = list.Erase(list.first);
    EXPECT_EQ(1u, *(u32*)next->value);
    EXPECT_EQ((std::vector<u32>{1, 2}), TagValues(list));
    // Erased nodes are reused before a new chunk is taken.
    void* chunk = list.chunks;
    list.Add(Value(9), nullptr);
    EXPECT_EQ(chunk, list.chunks);
    EXPECT_ED_ASSERT(list.Erase(nullptr), "TagList", 267);
    list.Clear();
    EXPECT_EQ(nullptr, list.first);
    EXPECT_EQ(nullptr, list.last);
    EXPECT_EQ(1u, list.nodesPerChunk);
    list.Add(Value(5), nullptr);  // usable again; freed by its destructor
}

TEST(TagList, ChunkSizes) {
    TagList list;
    std::vector<u32> sizes;
    u32 total = 0;
    for (int chunk = 0; chunk < 9; chunk++) {
        // Use up every free node, so the next add takes a chunk.
        do {
            list.Add(nullptr, list.last);
            total++;
        } while (list.freeNodes);
        sizes.push_back(list.nodesPerChunk);
    }
    EXPECT_EQ((std::vector<u32>{21, 42, 84, 168, 336, 672, 1344, 2688, 2730}), sizes);
    u32 n = 0;
    for (TagListNode* p = list.first; p; p = p->next) n++;
    EXPECT_EQ(total, n);
}

}  // namespace
