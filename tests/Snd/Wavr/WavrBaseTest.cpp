// The library's own services: memory manager, metered section, threads and tags.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrMeteredSection.h"
#include "Snd/Wavr/WavrTag.h"
#include "Snd/Wavr/WavrThread.h"

using namespace WAVR;

TEST(WavrMemory, PoolSearchRestartsAfterAUsedBlock) {
    alignas(16) static uint8_t pool[64 * 16];
    MemoryManager m;
    ASSERT_TRUE(m.initPool(pool, sizeof pool, 64, false));
    // Blocks of 64 bytes: an allocation of 48 bytes plus its header takes one block.
    void* a = m.alloc(48, "a", 1, 0, false);
    void* b = m.alloc(48, "b", 2, 0, false);
    void* c = m.alloc(48, "c", 3, 0, false);
    ASSERT_TRUE(a && b && c);
    m.free(a, "a", 1, 0);
    m.free(c, "c", 3, 0);
    // Blocks 0 and 2 are free, 1 is used: three blocks fit only from block 2 on.
    void* d = m.alloc(64 * 3 - 16, "d", 4, 0, false);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(static_cast<uint8_t*>(d), pool + 2 * 64 + 16);
    EXPECT_EQ(m.firstFreeHint(), 0);
    // Zero bytes still take a header and one block.
    int before = m.blocksInUse();
    void* z = m.alloc(0, "z", 5, 0, false);
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(m.blocksInUse(), before + 1);
    EXPECT_EQ(static_cast<uint8_t*>(z), pool + 16);
}

TEST(WavrMemory, FailedAllocationReportsFileAndLine) {
    static std::string s_text;
    static intptr_t s_size = 0;
    static int s_code = 0;
    DebugCallback saved = WavrGlobal().debugCallback;
    WavrGlobal().debugCallback = [](int, int code, const void* p, intptr_t value) {
        s_code = code;
        s_text = static_cast<const char*>(p);
        s_size = value;
    };
    MemoryManager m;
    m.setCallbacks([](unsigned, unsigned) -> void* { return nullptr; }, nullptr, [](void*, unsigned) {});
    EXPECT_EQ(m.alloc(1000, "snd.cpp", 42, 0, false), nullptr);
    WavrGlobal().debugCallback = saved;
    EXPECT_EQ(s_code, 1);
    EXPECT_EQ(s_text, "snd.cpp (42)");
    EXPECT_EQ(s_size, 1000);
}

TEST(WavrMemory, ThreadsBeyondThe31stShareSlot32) {
    MemoryManager m;
    for (uint64_t id = 1; id <= 31; id++) EXPECT_EQ(m.threadSlot(id * 1000), (int)id);
    EXPECT_EQ(m.threadSlot(32 * 1000), 32);
    EXPECT_EQ(m.threadSlot(33 * 1000), 32);
    EXPECT_EQ(m.threadSlot(5 * 1000), 5);
    m.releaseThreadSlot(5 * 1000);
    EXPECT_EQ(m.threadSlot(99 * 1000), 5);
}

TEST(WavrMeteredSection, CountsUnitsAndWakesWaiters) {
    MeteredSection* s = MeteredSection::create(0, 65535, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->enter(0), MeteredSection::kWaitTimeout);
    EXPECT_TRUE(s->leave(1, nullptr));
    EXPECT_TRUE(s->leave(1, nullptr));
    EXPECT_EQ(s->enter(-1), 0);
    EXPECT_EQ(s->enter(-1), 0);
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        s->enter(-1);
        passed = true;
    });
    while (s->waiters() == 0) std::this_thread::yield();
    EXPECT_FALSE(passed);
    int previous = -1;
    EXPECT_TRUE(s->leave(1, &previous));
    EXPECT_EQ(previous, 0);
    waiter.join();
    EXPECT_TRUE(passed);
    MeteredSection::close(s);
}

TEST(WavrMeteredSection, RefusesBadCountsWithError87) {
    EXPECT_EQ(MeteredSection::create(0, 0, nullptr), nullptr);
    EXPECT_EQ(MeteredSection::lastError(), 87);
    EXPECT_EQ(MeteredSection::create(3, 2, nullptr), nullptr);
    std::string longName(129, 'n');
    EXPECT_EQ(MeteredSection::create(0, 2, longName.c_str()), nullptr);
    MeteredSection* s = MeteredSection::create(1, 1, nullptr);
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->leave(1, nullptr));
    EXPECT_EQ(MeteredSection::lastError(), 87);
    EXPECT_FALSE(s->leave(-1, nullptr));
    EXPECT_EQ(s->available(), 1);
    MeteredSection::close(s);
}

TEST(WavrThreads, NamesPrioritiesAndStop) {
    WavrThread t;
    EXPECT_EQ(t.closeThread(), 0) << "stopping a thread that never ran";
    EXPECT_EQ(t.initThread(nullptr, [](void*) {}, nullptr, 7, 0, false, 1), ERR_INVALID_PARAM);
    static std::atomic<int> s_runs{0};
    ASSERT_EQ(t.initThread(nullptr, [](void*) { s_runs++; }, nullptr, 0, 0, true, 0), 0);
    EXPECT_STREQ(t.name(), "?????");
    t.wakeupThread();
    while (s_runs == 0) std::this_thread::yield();
    EXPECT_EQ(t.closeThread(), 0);
    EXPECT_FALSE(t.isRunning());
}

TEST(WavrTags, AddMergeGetAndUpdatedFlags) {
    WavrTagList list;
    ASSERT_EQ(list.add(2, "TITLE", "0123456789", 10, TAGDATATYPE_STRING, true), 0);
    Tag t;
    ASSERT_EQ(list.get("TITLE", 0, &t), 0);
    EXPECT_EQ(t.dataLength, 11u) << "text keeps room for its terminator";
    EXPECT_EQ(list.get(nullptr, -1, &t), ERR_TAG_NOT_FOUND) << "reading cleared the updated flag";
    ASSERT_EQ(list.add(2, "TITLE", "0123456789", 10, TAGDATATYPE_STRING, true), 0);
    int all = 0, updated = 0;
    list.count(&all, &updated);
    EXPECT_EQ(all, 1);
    EXPECT_EQ(updated, 1);
    ASSERT_EQ(list.get(nullptr, -1, &t), 0);
    EXPECT_STREQ(t.name, "TITLE");
    WavrTagList other;
    ASSERT_EQ(list.add(2, "ARTIST", "Old", 3, TAGDATATYPE_STRING, true), 0);
    ASSERT_EQ(other.add(2, "ARTIST", "New", 3, TAGDATATYPE_STRING, true), 0);
    ASSERT_EQ(other.add(2, "COMMENT", "c", 1, TAGDATATYPE_STRING, false), 0);
    ASSERT_EQ(list.merge(&other), 0);
    list.count(&all, nullptr);
    EXPECT_EQ(all, 3);
    ASSERT_EQ(list.get("ARTIST", 0, &t), 0);
    EXPECT_STREQ(static_cast<const char*>(t.data), "New");
    EXPECT_EQ(list.get("ARTIST", 1, &t), ERR_TAG_NOT_FOUND);
    other.count(&all, nullptr);
    EXPECT_EQ(all, 0);
}
