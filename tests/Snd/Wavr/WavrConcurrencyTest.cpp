// The library's threads meeting the caller's: the mixer thread of a polling output, the
// stream thread and the waveform device stand-in's driver, each driven while the caller
// updates, queries, stops and releases. These tests show their faults under the thread
// sanitizer (a build with -DDM_SANITIZE=thread); the other builds check what they can see.
#include <gtest/gtest.h>

#include "Host/DSound/HostDSound.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrOs.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrSystem.h"
#include "WavrTestUtil.h"

using namespace WAVR;
using namespace WavrTest;

namespace {

// A system on the real-time no-sound output, whose mixer thread pulls the mix every few
// milliseconds; initialised.
HSystem PolledSystem() {
    HSystem s = nullptr;
    EXPECT_EQ(System_Create(&s), 0);
    EXPECT_EQ(System::setOutput(s, OUTPUTTYPE_NOSOUND), 0);
    EXPECT_EQ(System::setDSPBufferSize(s, 256, 4), 0);
    EXPECT_EQ(System::init(s, 8, 0, nullptr), 0);
    return s;
}

// A system on the DirectSound output over its stand-in (one driver, the real clock): a
// polling output whose mixer thread mixes while the caller's update calls its update entry.
HSystem DSoundSystem() {
    HostDs::Test::Config config;
    config.drivers = {{HostDs::Guid::Parse("{11111111-2222-3333-4444-555555555555}"), "Primary Sound Driver", "a.sys",
                       0, 0, 0, false, ""}};
    HostDs::Test::Reset(config);
    HostDs::Test::SetClock(nullptr);
    HSystem s = nullptr;
    EXPECT_EQ(System_Create(&s), 0);
    EXPECT_EQ(System::setOutput(s, OUTPUTTYPE_DSOUND), 0);
    EXPECT_EQ(System::init(s, 8, 0, nullptr), 0);
    return s;
}

}  // namespace

// The mixer thread of a polling output runs its passes until the output stops it.
TEST(WavrConcurrency, TheMixerThreadStopsOnRequest) {
    for (int round = 0; round < 3; round++) {
        HSystem s = PolledSystem();
        SystemI* sys = s;
        ASSERT_TRUE(sys->output && sys->output->description.polling);
        WavrOsSleep(20);
        EXPECT_EQ(System::release(s), 0);
    }
}

// The caller's updates run while the mixer thread mixes: neither writes what the other uses.
TEST(WavrConcurrency, UpdatesRunBesideTheMixerThread) {
    for (HSystem (*make)() : {PolledSystem, DSoundSystem}) {
        HSystem s = make();
        SystemI* sys = s;
        ASSERT_TRUE(sys->output && sys->output->description.polling);
        for (int i = 0; i < 40; i++) {
            ASSERT_EQ(System::update(s), 0);
            WavrOsSleep(1);
        }
        EXPECT_EQ(System::release(s), 0);
    }
}

// Two systems mix at once, each on its own mixer thread.
TEST(WavrConcurrency, TwoSystemsMixAtOnce) {
    HSystem a = PolledSystem();
    HSystem b = DSoundSystem();
    WavrOsSleep(30);
    EXPECT_EQ(System::release(b), 0);
    EXPECT_EQ(System::release(a), 0);
}
