#include "Support/TestLeaks.h"

// The leak checker's interface, present only when its run-time library is linked in.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

TestLeakChecksOff::TestLeakChecksOff() {
    if (__lsan_disable) __lsan_disable();
}

TestLeakChecksOff::~TestLeakChecksOff() {
    if (__lsan_enable) __lsan_enable();
}
