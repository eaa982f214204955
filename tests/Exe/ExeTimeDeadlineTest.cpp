// Deadlines for timed waits: whole seconds carried, nanoseconds kept below one second.
#include <gtest/gtest.h>

#include "Exe/ExeTime.h"

namespace {

// The cast comes before the multiplication, so the product is 64-bit even where tv_sec is
// narrower.
i64 Ns(const timespec& t) { return (i64)t.tv_sec * 1000000000LL + t.tv_nsec; }

}  // namespace

TEST(ExeTimeDeadline, LiesMsAheadOnTheChosenClock) {
    for (clockid_t clock : {CLOCK_MONOTONIC, CLOCK_REALTIME}) {
        // 999 to 1999 straddle the carry into seconds; 0xFFFFFFFE ms, about 49.7 days, overflows
        // 32 bits once scaled to nanoseconds.
        for (u32 ms : {0u, 1u, 999u, 1000u, 1001u, 1999u, 86400000u, 0xFFFFFFFEu}) {
            timespec before, after;
            clock_gettime(clock, &before);
            timespec until = ExeTimeDeadline(clock, ms);
            clock_gettime(clock, &after);
            EXPECT_GE(until.tv_nsec, 0) << ms;
            EXPECT_LT(until.tv_nsec, 1000000000L) << ms;
            // The deadline's own clock reading falls between the two samples, so these bounds need
            // no tolerance for a slow machine.
            EXPECT_GE(Ns(until), Ns(before) + (i64)ms * 1000000) << ms;
            EXPECT_LE(Ns(until), Ns(after) + (i64)ms * 1000000) << ms;
        }
    }
}
