// Decodes arbitrary bytes as an MP3 stream, frame by frame, into rooms of one frame the way
// the decode tasks do; the output may not exceed what the frames can make.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Snd/Mp3/Mp3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Mp3Decoder decoder;
    Mp3Init();
    // An exact-size copy, so that a read past the end is reported.
    uint8_t* copy = (uint8_t*)malloc(size ? size : 1);
    memcpy(copy, data, size);
    if (Mp3Open(&decoder, copy, (u32)size)) {
        if (decoder.reference.channels != 1 && decoder.reference.channels != 2) abort();
        static u8 room[MP3_MAX_FRAME_SAMPLES * 4];
        for (u32 frames = 0;; frames++) {
            // Every frame starts with a 4-byte header: more frames than that are impossible.
            if (frames > size / 4) abort();
            u8* p = room;
            u32 left = sizeof room;
            if (Mp3Decode(&decoder, &p, &left) <= 0) break;
        }
    }
    free(copy);
    return 0;
}
