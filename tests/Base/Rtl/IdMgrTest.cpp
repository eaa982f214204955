/*
 * Checks the manager that hands out ids for object pointers, counting up from 0. Release only
 * queues an id, which goes on resolving until Flush empties it and makes it available again. Bad
 * releases therefore show up in Flush and not at the call that made them.
 */
#include "Base/Rtl/IdMgr.h"

#include <gtest/gtest.h>

#include "Support/TestAssert.h"

namespace {

// Only the addresses matter; they serve as distinct objects to register.
int g_obj[8];

TEST(IdMgr, IdsFromZeroAndRecycledAfterFlush) {
    IdMgr m;
    EXPECT_EQ(0u, m.Register(&g_obj[0]));
    EXPECT_EQ(1u, m.Register(&g_obj[1]));
    EXPECT_EQ(2u, m.Register(&g_obj[2]));
    EXPECT_EQ(3u, m.liveCount);
    m.Release(1);
    EXPECT_EQ(3u, m.Register(&g_obj[3]));  // not reused before the flush
    m.Flush();
    EXPECT_EQ(3u, m.liveCount);
    EXPECT_EQ(1u, m.Register(&g_obj[4]));
    EXPECT_EQ(&g_obj[4], m.Lookup(1));
}

TEST(IdMgr, LastFreedFirst) {
    IdMgr m;
    for (int i = 0; i < 4; i++) m.Register(&g_obj[i]);
    m.Release(1);
    m.Release(2);
    m.Flush();
    // Ids 1 and 2 were freed in that order and come back in reverse; with none left to recycle,
    // the next id is the new one, 4.
    EXPECT_EQ(2u, m.Register(&g_obj[5]));
    EXPECT_EQ(1u, m.Register(&g_obj[6]));
    EXPECT_EQ(4u, m.Register(&g_obj[7]));
}

TEST(IdMgr, ReleasedIdResolvesUntilFlush) {
    IdMgr m;
    for (int i = 0; i < 3; i++) m.Register(&g_obj[i]);
    m.Release(2);
    EXPECT_EQ(&g_obj[2], m.Lookup(2));
    EXPECT_TRUE(m.Test(2));
    m.Flush();
    EXPECT_ED_ASSERT(m.Lookup(2), "IdMgr", 73);
    EXPECT_FALSE(m.Test(2));
    EXPECT_FALSE(m.Test(3));
    EXPECT_FALSE(m.Test(0xFFFFFFFF));
    // Id 3 was not handed out, so it fails the range check, while id 2 above is in range but empty
    // and fails the check after it.
    EXPECT_ED_ASSERT(m.Lookup(3), "IdMgr", 72);
    // Id 0 may hold null without failing a lookup.
    m.Release(0);
    m.Flush();
    EXPECT_EQ(nullptr, m.Lookup(0));
    EXPECT_FALSE(m.Test(0));
}

TEST(IdMgr, MisuseAssertions) {
    IdMgr m;
    EXPECT_ED_ASSERT(m.Register(nullptr), "IdMgr", 109);
    m.Register(&g_obj[0]);
    // Id 5 was not handed out, yet Release takes it without complaint; Flush is where it is
    // caught.
    m.Release(5);
    EXPECT_ED_ASSERT(m.Flush(), "IdMgr", 88);
    IdMgr twice;
    twice.Register(&g_obj[0]);
    twice.Register(&g_obj[1]);
    twice.Release(1);
    twice.Release(1);
    EXPECT_ED_ASSERT(twice.Flush(), "IdMgr", 89);
}

}  // namespace
