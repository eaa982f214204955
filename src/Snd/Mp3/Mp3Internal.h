// The decoder's stages, shared between its source files.
#pragma once
#include <cstring>

#include "Snd/Mp3/Mp3.h"

// A bit reader over the reservoir: MSB first, never past its limit. Reads beyond the limit
// see the zero padding behind the buffer and are cut off by the callers' limit checks.
struct Mp3Bits {
    const u8* data;
    u32 pos;    // bit position
    u32 limit;  // bit position of the end

    u32 Peek32() const {
        u64 w;
        memcpy(&w, data + (pos >> 3), 8);
        return (u32)((__builtin_bswap64(w) << (pos & 7)) >> 32);
    }
    // At least 57 valid bits, left-aligned.
    u64 Peek64() const {
        u64 w;
        memcpy(&w, data + (pos >> 3), 8);
        return __builtin_bswap64(w) << (pos & 7);
    }
    u32 Get(u32 n) {
        if (n == 0) return 0;
        u32 v = Peek32() >> (32 - n);
        pos += n;
        return v;
    }
};

// Scale factors, Huffman decoding and requantisation of one granule of one channel into
// decoder->spectrum[ch]. Returns the number of lines up to the last non-zero one.
u32 Mp3DecodeChannel(Mp3Decoder* decoder, u32 granule, u32 ch, Mp3Bits* bits, u32 end);
// Joint stereo over both channels' spectra; returns the new non-zero limit of each channel.
void Mp3Stereo(Mp3Decoder* decoder, u32 granule, u32 nonzero[2]);
// Short-block reordering and alias reduction of one channel's spectrum.
void Mp3ReorderAlias(Mp3Decoder* decoder, u32 granule, u32 ch, u32 nonzero);
// IMDCT, overlap-add and frequency inversion into decoder->subband[ch] (subband-major).
void Mp3Hybrid(Mp3Decoder* decoder, u32 granule, u32 ch, u32 nonzero);
// Polyphase synthesis of the 18 time slots of decoder->subband[ch] into 576 PCM samples
// written with the given stride (in samples).
void Mp3Synthesize(Mp3Decoder* decoder, u32 ch, i16* out, u32 stride);
