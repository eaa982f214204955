// Which sanitizer the test program is built with.
#pragma once

// True in the thread-sanitizer build. Its runtime holds a signal back until the thread
// reaches a point of its own choosing, keeps mappings of its own for every thread, and at a
// join waits for the thread to pass through its own ending: what a test checks of signal
// contexts, of the process's mapped size or of threads ended by the system call alone is not
// this program's behaviour there (the other builds check it).
#if defined(__SANITIZE_THREAD__)
#define DM_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define DM_TEST_TSAN 1
#endif
#endif
#ifndef DM_TEST_TSAN
#define DM_TEST_TSAN 0
#endif
inline constexpr bool kTestUnderTsan = DM_TEST_TSAN != 0;
