/*
 * Two helpers without state of their own: one turns a sample format, channel count and rate into a
 * wave format, the other turns a byte range of a ring into one or two straight pieces. The
 * waveform-audio output uses both for playing and for recording.
 */
#include "Snd/Wavr/WavrOutputWave.h"

#include <cstring>

#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

namespace {

// The sub-format GUIDs of integer PCM and IEEE float, in their stored byte order.
const uint8_t kSubFormatPcm[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
const uint8_t kSubFormatFloat[16] = {0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                     0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

}  // namespace

HostWaveFormat WavrWaveFormat(int channels, int format, int rate, bool alwaysExtensible) {
    HostWaveFormat f{};
    int bits = WavrBitsFromFormat(format);
    f.channels = (uint16_t)channels;
    f.rate = (uint32_t)rate;
    f.bits = (uint16_t)bits;
    // 16 bits and 2 channels give 4 bytes a frame, and at 44100 Hz 176400 bytes a second.
    f.blockAlign = (uint16_t)(bits * channels / 8);
    f.bytesPerSecond = (uint32_t)f.blockAlign * (uint32_t)rate;
    if (!alwaysExtensible && bits <= 16 && channels <= 2) {
        f.tag = 1;
        return f;
    }
    f.tag = 0xFFFE;
    f.extraSize = 22;
    f.validBits = (uint16_t)bits;
    memcpy(f.subFormat, format == FORMAT_PCMFLOAT ? kSubFormatFloat : kSubFormatPcm, 16);
    return f;
}

void WavrRingLock(uint8_t* ring, unsigned ringBytes, unsigned offset, unsigned length, void** p1, void** p2,
                  unsigned* l1, unsigned* l2) {
    if (length > ringBytes) length = ringBytes;
    void* a = ring + offset;
    void* b = nullptr;
    unsigned la = length, lb = 0;
    // With a ring of 1000 bytes, offset 900 and length 300, the first part is 100 bytes and the
    // second 200 from the start.
    if (offset + length > ringBytes) {
        la = ringBytes - offset;
        b = ring;
        lb = length - la;
    }
    if (p1) *p1 = a;
    if (p2) *p2 = b;
    if (l1) *l1 = la;
    if (l2) *l2 = lb;
}

}  // namespace WAVR
