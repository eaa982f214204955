/*
 * Exercises the handle table: records that pair a reference-counted object with a type name, an
 * access key and optional callbacks. The tests create a handle on an object that counts its own
 * destructions, duplicate and close handles, and compare the object's refcount with the table's
 * record and block counts. The fixture requires a table with no live records before a test and one
 * with no records or blocks after it, so a test must close every handle it opens. Misuse is
 * checked through the file name and line number that the assertion reports.
 */
#include "Base/Rtl/Handle.h"

#include <gtest/gtest.h>

#include <new>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/Mem.h"
#include "Support/TestAssert.h"

namespace {

// The counter belongs to the test and outlives the object, so a destruction can still be seen, and
// a double one told apart, after the object is gone.
struct Counted : HandleObject {
    int* destroyed;
    explicit Counted(int* d) : destroyed(d) {}
    ~Counted() override { ++*destroyed; }
};

// Builds the object in place in MemAlloc memory. No test deletes it: closing the last handle
// destroys it.
Counted* NewCounted(int* destroyed) {
    void* mem = MemAlloc(sizeof(Counted), 0, "HandleTest", __LINE__);
    return new (mem) Counted(destroyed);
}

u32 LiveRecords() {
    u32 live = 0;
    HandleTableGetCounts(nullptr, &live);
    return live;
}

u32 Blocks() {
    u32 blocks = 0;
    HandleTableGetCounts(&blocks, nullptr);
    return blocks;
}

// The count at the start keeps a handle leaked by one test from being blamed on the next. At the
// end the blocks must be gone too, not just unused.
struct HandleFixture : ::testing::Test {
    void SetUp() override { ASSERT_EQ(0u, LiveRecords()) << "handles left open by an earlier test"; }
    void TearDown() override {
        EXPECT_EQ(0u, LiveRecords());
        EXPECT_EQ(0u, Blocks());
    }
};

TEST(HandleKey, PacksMostSignificantFirst) {
    // The first character lands in the top byte: 'f' is 0x66, 'i' 0x69, 'l' 0x6C and 'e' 0x65. A
    // three-letter key needs its trailing space, which gives the low byte 0x20 in "mdl ".
    EXPECT_EQ(0x66696C65u, HandleKey("file"));
    EXPECT_EQ(0x67726476u, HandleKey("grdv"));
    EXPECT_EQ(0x6D646C20u, HandleKey("mdl "));
}

TEST_F(HandleFixture, KeyMismatchNamesBothKeys) {
    int destroyed = 0;
    Counted* obj = NewCounted(&destroyed);
    Handle h = HandleCreate(obj, "HFile", HandleKey("file"), nullptr, nullptr);
    EXPECT_EQ(obj, HandleGetObject(h, HandleKey("file")));
    {
        EdAssertCatcher catcher;
        bool thrown = false;
        try {
            HandleGetObject(h, HandleKey("grdv"));
        } catch (const EdAssertion& a) {
            thrown = true;
            EXPECT_EQ("Handle", a.file);
            EXPECT_EQ(264, a.line);
            // The requested key comes first, then the stored one. The object's address differs
            // between runs, so only the text before it, the closing parenthesis and a length below
            // 80 are compared.
            const std::string want = "accessKey (0x67726476) != rec->accessKey (0x66696c65),  recObject (0x";
            EXPECT_EQ(want, a.expression.substr(0, want.size()));
            EXPECT_EQ(')', a.expression.back());
            EXPECT_LT(a.expression.size(), 80u);
        }
        EXPECT_TRUE(thrown);
    }
    HandleClose(h);
    EXPECT_EQ(1, destroyed);
}

TEST_F(HandleFixture, UncheckedKeyAcceptsAny) {
    int destroyed = 0;
    Counted* obj = NewCounted(&destroyed);
    // A record created with key 0 matches whatever key the look-up passes. A null handle gives a
    // null object instead of an assertion.
    Handle h = HandleCreate(obj, "HRiff", 0, nullptr, nullptr);
    EXPECT_EQ(obj, HandleGetObject(h, HandleKey("file")));
    EXPECT_EQ(obj, HandleGetObject(h, 0));
    EXPECT_STREQ("HRiff", h->typeName);
    EXPECT_EQ(nullptr, HandleGetObject(nullptr, HandleKey("file")));
    HandleClose(h);
}

TEST_F(HandleFixture, BlocksOf256ComeAndGo) {
    int destroyed = 0;
    Counted* obj = NewCounted(&destroyed);
    Handle first = HandleCreate(obj, "HTest", 1, nullptr, nullptr);
    std::vector<Handle> handles{first};
    // The first handle and 255 duplicates fill one block of 256 records; the next duplicate, the
    // 257th handle, brings in a second block.
    for (int i = 1; i < 256; i++) handles.push_back(HandleDuplicate(first));
    EXPECT_EQ(1u, Blocks());
    EXPECT_EQ(256u, LiveRecords());
    handles.push_back(HandleDuplicate(first));
    EXPECT_EQ(2u, Blocks());
    EXPECT_EQ(257u, obj->refcount);
    std::set<Handle> distinct(handles.begin(), handles.end());
    EXPECT_EQ(257u, distinct.size());
    for (Handle h : handles) HandleClose(h);
    EXPECT_EQ(0u, Blocks());
    EXPECT_EQ(1, destroyed);
}

// The callbacks are plain functions without a context argument, so they leave their results in
// these globals, and a test that uses them must first reset what it counts or collects.
int g_dupCalls;
HandleRecord* g_dupOld;
HandleRecord* g_dupNew;
std::vector<HandleRecord*> g_closed;
std::vector<HandleObject*> g_closedObject;

void OnDuplicate(HandleRecord* oldRec, HandleRecord* newRec) {
    g_dupCalls++;
    g_dupOld = oldRec;
    g_dupNew = newRec;
}

void OnClose(HandleRecord* rec) {
    g_closed.push_back(rec);
    // The object pointer is copied during the call because the test needs its value at that
    // moment, not after the record is reused.
    g_closedObject.push_back(rec->object);
}

TEST_F(HandleFixture, DuplicateKeepsObjectAlive) {
    g_dupCalls = 0;
    g_closed.clear();
    g_closedObject.clear();
    int destroyed = 0;
    Counted* obj = NewCounted(&destroyed);
    Handle a = HandleCreate(obj, "HModel", HandleKey("mdl "), OnClose, OnDuplicate);
    EXPECT_EQ(1u, obj->refcount);
    Handle b = HandleDuplicate(a);
    EXPECT_NE(a, b);
    EXPECT_EQ(1, g_dupCalls);
    EXPECT_EQ(a, g_dupOld);
    EXPECT_EQ(b, g_dupNew);
    EXPECT_EQ(2u, obj->refcount);
    EXPECT_STREQ("HModel", b->typeName);
    EXPECT_EQ(HandleKey("mdl "), b->accessKey);
    HandleClose(a);
    EXPECT_EQ(0, destroyed);
    EXPECT_EQ(1u, obj->refcount);
    EXPECT_EQ(obj, HandleGetObject(b, HandleKey("mdl ")));
    HandleClose(b);
    EXPECT_EQ(1, destroyed);
    // The close callback sees each record already cleared.
    ASSERT_EQ(2u, g_closed.size());
    EXPECT_EQ(a, g_closed[0]);
    EXPECT_EQ(b, g_closed[1]);
    EXPECT_EQ(nullptr, g_closedObject[0]);
}

TEST_F(HandleFixture, FreedRecordWaitsForTheOtherList) {
    int destroyed = 0;
    Counted* obj = NewCounted(&destroyed);
    // This handle stays open to hold the block, so the closed record can still be read below.
    Handle keep = HandleCreate(obj, "HTest", 1, nullptr, nullptr);
    Handle gone = HandleDuplicate(keep);
    HandleClose(gone);
    // A closed handle looked up again fails while its record is neither reused nor freed.
    EXPECT_ED_ASSERT(HandleGetObject(gone, 1), "Handle", 250);
    EXPECT_EQ(0xFFFFFFFFu, gone->accessKey);
    EXPECT_ED_ASSERT(HandleDuplicate(gone), "Handle", 279);
    EXPECT_ED_ASSERT(HandleClose(gone), "Handle", 146);
    std::vector<Handle> more;
    // Two of the block's 256 records have been handed out, so 254 unused ones go first, and none
    // of them may be the freed record.
    for (int i = 0; i < 254; i++) {
        more.push_back(HandleDuplicate(keep));
        ASSERT_NE(gone, more.back()) << i;
    }
    EXPECT_EQ(1u, Blocks());
    more.push_back(HandleDuplicate(keep));  // the taking list is used up: the freed one returns
    EXPECT_EQ(gone, more.back());
    EXPECT_EQ(1u, Blocks());
    for (Handle h : more) HandleClose(h);
    HandleClose(keep);
    EXPECT_EQ(1, destroyed);
}

TEST_F(HandleFixture, MisuseAssertions) {
    EXPECT_ED_ASSERT(HandleCreate(nullptr, "HTest", 1, nullptr, nullptr), "Handle", 192);
    EXPECT_ED_ASSERT(HandleClose(nullptr), "Handle", 144);
    EXPECT_ED_ASSERT(HandleDuplicate(nullptr), "Handle", 277);
    // Unlike HandleClose, this accepts null and does nothing.
    HandleCloseSafe(nullptr);

    int destroyed = 0;
    Counted* obj = NewCounted(&destroyed);
    Handle h = HandleCreate(obj, "HTest", 1, nullptr, nullptr);
    EXPECT_ED_ASSERT(obj->Destruct(), "Handle", 71);  // still referenced
    obj->refcount = 0;                                 // a count broken behind the table's back
    EXPECT_ED_ASSERT(HandleClose(h), "Handle", 83);
    // The failed close left the record in place, so with the count restored the same handle can be
    // closed normally.
    obj->refcount = 1;
    HandleCloseSafe(h);
    EXPECT_EQ(1, destroyed);
}

TEST_F(HandleFixture, DuplicatesClosedOnManyThreads) {
    int destroyed = 0;
    Counted* obj = NewCounted(&destroyed);
    Handle base = HandleCreate(obj, "HTest", 1, nullptr, nullptr);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++) {
        threads.emplace_back([base] {
            for (int i = 0; i < 2000; i++) {
                // Each thread makes 4000 duplicates, and d closes before e, which was made from
                // it. The base handle stays open throughout, so the count cannot reach zero until
                // the threads are joined.
                Handle d = HandleDuplicate(base);
                Handle e = HandleDuplicate(d);
                HandleClose(d);
                HandleClose(e);
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(1u, obj->refcount);
    EXPECT_EQ(0, destroyed);
    HandleClose(base);
    EXPECT_EQ(1, destroyed);
}

}  // namespace
