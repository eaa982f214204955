#include "Gr/GrTestUtil.h"

#include <gtest/gtest.h>

#include "Gr/GrDev.h"
#include "Gr/GrTrans.h"

namespace {
// Snapshots captured by tests without a device are freed as the last device would free
// them.
class GrTestEnvironment : public ::testing::Environment {
public:
    void TearDown() override {
        if (GrDevGetLiveCount() == 0) GrTransShutdown();
    }
};
const ::testing::Environment* s_env = ::testing::AddGlobalTestEnvironment(new GrTestEnvironment);
}  // namespace
