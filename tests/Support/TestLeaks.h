// Leak checking in tests.
#pragma once

// While alive, blocks allocated on this thread are not reported as leaks, in builds with the
// leak checker; nothing otherwise.
class TestLeakChecksOff {
public:
    TestLeakChecksOff();
    ~TestLeakChecksOff();
    TestLeakChecksOff(const TestLeakChecksOff&) = delete;
    TestLeakChecksOff& operator=(const TestLeakChecksOff&) = delete;
};
