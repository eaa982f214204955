// What the device outputs share: the wave format they describe the mix with, and the split of
// a lock on a ring buffer into the part up to the ring's end and the part from its start.
#pragma once
#include <cstdint>

namespace WAVR {

struct WaveFormatFields {
    uint16_t tag;  // 1 plain PCM, 0xFFFE extensible
    uint16_t channels;
    uint32_t rate;
    uint32_t bytesPerSecond;
    uint16_t blockAlign;
    uint16_t bits;
    uint16_t extraSize;  // 22 for the extensible form
    uint16_t validBits;
    uint32_t channelMask;
    uint8_t subFormat[16];  // integer PCM, or IEEE float for the float format
};

// The format of a library sample format, channel count and rate: plain PCM for up to 16 bits
// and 2 channels unless the extensible form is asked for.
WaveFormatFields WavrWaveFormat(int channels, int format, int rate, bool alwaysExtensible);

// Splits `length` bytes from `offset` (below `ring`) of a ring; the length is cut to the ring.
void WavrRingLock(uint8_t* ring, unsigned ringBytes, unsigned offset, unsigned length, void** p1, void** p2,
                  unsigned* l1, unsigned* l2);

}  // namespace WAVR
