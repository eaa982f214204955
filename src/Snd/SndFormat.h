// The PCM format of a sound as the engine, its devices and its decoders exchange it: the
// fields of a wave format header followed by the extra-size word.
#pragma once
#include "Base/Rtl/Types.h"

struct SndFormat {
    u16 formatTag;       // 1 = PCM
    u16 channels;
    u32 samplesPerSec;
    u32 avgBytesPerSec;
    u16 blockAlign;
    u16 bitsPerSample;
    u16 extraSize;
};

enum : u16 { SND_FORMAT_PCM = 1 };

// Interleaved 16-bit PCM of channels at rate.
inline void SndFormatSetPcm16(SndFormat* format, u32 channels, u32 rate) {
    format->formatTag = SND_FORMAT_PCM;
    format->channels = (u16)channels;
    format->samplesPerSec = rate;
    format->bitsPerSample = 16;
    format->blockAlign = (u16)(channels * 2);
    format->avgBytesPerSec = channels * rate * 2;
    format->extraSize = 0;
}
