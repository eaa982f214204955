// ID3 tags from arbitrary bytes through the tag reader alone: every size in a tag is checked
// against the file, and every tag it reads can be fetched.
#include <cstdlib>
#include <cstring>

#include "FuzzWavrSystem.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrSystem.h"
#include "Snd/Wavr/WavrTag.h"

using namespace WAVR;


extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    unsigned char* image = (unsigned char*)malloc(size);
    memcpy(image, data, size);
    CreateSoundExInfo ex{};
    ex.cbsize = kExInfoSize;
    ex.length = (unsigned)size;
    // A suggested type with no codec of its own admits only the tag reader, which always
    // declines: the creation fails, after every tag was read.
    ex.suggestedSoundType = 13;
    HSound sound = nullptr;
    int r = System::createSound(FuzzWavrSystem(), image, MODE_OPENMEMORY | MODE_SOFTWARE | MODE_CREATESAMPLE, &ex, &sound);
    if (r == OK || sound) abort();
    // The same bytes behind a valid WAV header open with their tags readable.
    static const unsigned char kWav[] = {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ',
                                         16, 0, 0, 0, 1, 0, 1, 0, 0x40, 0x1F, 0, 0, 0x80, 0x3E, 0, 0, 2, 0, 16, 0,
                                         'd', 'a', 't', 'a', 4, 0, 0, 0, 1, 2, 3, 4};
    size_t total = size + sizeof kWav;
    unsigned char* both = (unsigned char*)malloc(total);
    memcpy(both, data, size);
    memcpy(both + size, kWav, sizeof kWav);
    ex.suggestedSoundType = 0;
    ex.length = (unsigned)total;
    if (System::createSound(FuzzWavrSystem(), both, MODE_OPENMEMORY | MODE_SOFTWARE | MODE_CREATESAMPLE, &ex, &sound) == OK) {
        int all = 0;
        sound->getNumTags(&all, nullptr);
        for (int i = 0; i < all; i++) {
            Tag t;
            if (sound->getTag(nullptr, i, &t) != OK) abort();
        }
        Sound::release(sound);
    }
    free(image);
    free(both);
    return 0;
}
