// The EAX property records the outputs write, value by value, and the property sets they
// write them to.
#pragma once
#include <cstdint>
#include <cstring>

#include "Host/DSound/HostDSound.h"
#include "Snd/Wavr/WavrReverb.h"

namespace WAVR {

// The property sets: EAX 2 and 3 listener and buffer, the EAX 4 context, effect slots and
// source, the reverb effect, and the EAX 5 context, effect slots and source.
extern const HostDs::Guid kEax2Listener, kEax2Buffer, kEax3Listener, kEax3Buffer, kEax4Context, kEax4Slot[4],
    kEax4Source, kEaxReverbEffect, kEax5Context, kEax5Slot[4], kEax5Source;

// A property record, written value by value.
struct EaxRecord {
    uint8_t bytes[128];
    uint32_t size = 0;
    void i(int32_t v) { put(&v); }
    void u(uint32_t v) { put(&v); }
    void f(float v) { put(&v); }
    void g(const HostDs::Guid& v) {
        memcpy(bytes + size, v.b, 16);
        size += 16;
    }
    void put(const void* v) {
        memcpy(bytes + size, v, 4);
        size += 4;
    }
};

// Reads a record back value by value.
struct EaxReader {
    const uint8_t* bytes;
    uint32_t at = 0;
    int32_t i() { return static_cast<int32_t>(u()); }
    uint32_t u() {
        uint32_t v;
        memcpy(&v, bytes + at, 4);
        at += 4;
        return v;
    }
    float f() {
        float v;
        memcpy(&v, bytes + at, 4);
        at += 4;
        return v;
    }
};

// The reverb as EAX 3 and later take it (112 bytes), and as EAX 2 takes it (56 bytes).
EaxRecord WavrEaxReverb(const ReverbProperties* p);
EaxRecord WavrEax2Reverb(const ReverbProperties* p);
// A voice's send as EAX 2 takes it (52 bytes), and back.
EaxRecord WavrEax2Send(const ReverbChannelProperties* p);
void WavrEax2ReadSend(const uint8_t* bytes, ReverbChannelProperties* p);
// The first 17 values of a voice's send, as EAX 3 and later take them, and back.
void WavrEaxSendValues(EaxRecord& r, const ReverbChannelProperties* p);
void WavrEaxReadSendValues(EaxReader& r, ReverbChannelProperties* p);
// A voice's send for a reverb instance, as the system keeps it, with the room level and
// flags of `p` (whose flags name the instance); the system keeps the result.
int WavrEaxSendFor(class ChannelReal* voice, const ReverbProperties* p, ReverbChannelProperties* send);

}  // namespace WAVR
