// The profiler: a small TCP server inside the process, driven by the systems' updates, that
// streams snapshots of the DSP graph and the CPU usage to the clients that subscribed.
#pragma once
#include <cstdint>

#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class SystemI;

constexpr unsigned short kProfileDefaultPort = 9264;
constexpr unsigned kProfileHeaderSize = 12;
constexpr unsigned kProfileDspRecordSize = 45;

// A packet producer.
class ProfileModule {
public:
    virtual ~ProfileModule() = default;
    virtual int init() { return OK; }
    virtual int release() { return OK; }
    virtual int update(SystemI* system, unsigned elapsedMs) = 0;
    LinkedListNode node;
    unsigned interval = 0;  // 0: every server update
    unsigned elapsed = 0;
};

namespace ProfileServer {
int create(unsigned short port);
// Acts only when the system being released is the last one.
int release();
int update(SystemI* system, unsigned elapsedMs);
// Stamps and queues a packet (its size field filled in) for the subscribed clients.
int send(uint8_t* packet);
int addModule(ProfileModule* module);
int removeModule(ProfileModule* module);
bool exists();
}  // namespace ProfileServer

namespace ProfileCpu {
int create();
int release();
}  // namespace ProfileCpu

namespace ProfileDsp {
int create();
int release();
}  // namespace ProfileDsp

}  // namespace WAVR
