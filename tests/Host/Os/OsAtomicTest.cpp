/*
 * Checks that atomic add and exchange return the old word, also when the sum wraps to zero.
 */
#include <gtest/gtest.h>

#include "Host/Os/OsAtomic.h"

TEST(OsAtomic, AddAndExchangeAnswerThePreviousWord) {
    std::atomic<u32> word{5};
    EXPECT_EQ(5u, OsAtomicAdd(&word, 3));
    EXPECT_EQ(8u, OsAtomicExchange(&word, 1));
    EXPECT_EQ(1u, word.load());
    EXPECT_EQ(1u, OsAtomicAdd(&word, 0xFFFFFFFFu));  // wraps
    EXPECT_EQ(0u, word.load());
}
