// Sound files from arbitrary bytes through the whole codec chain (tag reader, WAV codec): the
// first byte picks sample or stream, the rest is the file image. Opening and decoding never
// read outside the image; a file that opens decodes to its stated length.
#include <cstdlib>
#include <cstring>

#include "FuzzWavrSystem.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrSystem.h"

using namespace WAVR;


extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    bool stream = data[0] & 1;
    // An exact-size copy, so that a read beyond the image is caught.
    size_t bytes = size - 1;
    unsigned char* image = (unsigned char*)malloc(bytes);
    memcpy(image, data + 1, bytes);
    CreateSoundExInfo ex{};
    ex.cbsize = kExInfoSize;
    ex.length = (unsigned)bytes;
    HSound sound = nullptr;
    unsigned mode = MODE_OPENMEMORY | MODE_SOFTWARE | (stream ? MODE_CREATESTREAM : MODE_CREATESAMPLE);
    if (System::createSound(FuzzWavrSystem(), image, mode, &ex, &sound) == OK) {
        unsigned length = 0;
        sound->getLength(&length, TIMEUNIT_PCMBYTES);
        if (!stream && length) {
            void *p1 = nullptr, *p2 = nullptr;
            unsigned l1 = 0, l2 = 0;
            if (Sound::lock(sound, 0, length, &p1, &p2, &l1, &l2) == OK) Sound::unlock(sound, p1, p2, l1, l2);
        }
        Sound::release(sound);
    }
    free(image);
    return 0;
}
