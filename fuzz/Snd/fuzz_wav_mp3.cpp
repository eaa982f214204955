// WAV files of arbitrary MP3 frames, opened by the sound library's WAV codec through the
// engine's MP3 decoder, as the engine's library device sets its system up. The first bytes
// choose the format chunk's channels, rate, byte rate and block alignment and whether the
// sound is made whole or streamed (and then sought into); the rest is the data chunk. The
// decoder takes the data in blocks: nothing may read outside the file image, write past the
// decode buffer, or leak.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Snd/SndInternal.h"
#include "Snd/Wavr/Wavr.h"
#include "Snd/Wavr/WavrCodec.h"
#include "Snd/Wavr/WavrSystem.h"

namespace {

WAVR::HSystem System() {
    static WAVR::HSystem s = [] {
        WAVR::HSystem sys = nullptr;
        if (WAVR::System_Create(&sys) != WAVR::OK ||
            WAVR::System::registerConverter(sys, SndWavrMp3Converter()) != WAVR::OK ||
            WAVR::System::setOutput(sys, WAVR::OUTPUTTYPE_NOSOUND_NRT) != WAVR::OK ||
            WAVR::System::init(sys, 4, WAVR::INIT_STREAM_FROM_UPDATE, nullptr) != WAVR::OK)
            abort();
        return sys;
    }();
    return s;
}

void Put(std::vector<uint8_t>* b, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; i++) b->push_back((uint8_t)(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7 || size > (1u << 20)) return 0;
    static const uint32_t kRates[4] = {44100, 22050, 8000, 48000};
    const bool stream = data[0] & 1;
    const uint32_t channels = 1 + (data[0] >> 1 & 1);
    const uint32_t rate = kRates[data[0] >> 2 & 3];
    const uint32_t avg = (uint32_t)data[1] << 8 | data[2];
    const uint32_t blockAlign = (uint32_t)data[3] << 8 | data[4];
    const uint32_t seek = (uint32_t)data[5] << 12 | (uint32_t)data[6] << 4;
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    Put(&b, 30, 4);
    Put(&b, 0x55, 2);
    Put(&b, channels, 2);
    Put(&b, rate, 4);
    Put(&b, avg, 4);
    Put(&b, blockAlign, 2);
    Put(&b, 0, 2);
    Put(&b, 12, 2);
    Put(&b, 1, 2);
    Put(&b, 2, 4);
    Put(&b, blockAlign, 2);
    Put(&b, 1, 2);
    Put(&b, 1393, 2);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put(&b, (uint32_t)(size - 7), 4);
    b.insert(b.end(), data + 7, data + size);
    uint32_t riff = (uint32_t)b.size() - 8;
    memcpy(&b[4], &riff, 4);
    // An exact-size copy, so that a read beyond the image is caught.
    uint8_t* image = (uint8_t*)malloc(b.size());
    memcpy(image, b.data(), b.size());
    WAVR::CreateSoundExInfo ex{};
    ex.cbsize = WAVR::kExInfoSize;
    ex.length = (unsigned)b.size();
    unsigned mode = WAVR::MODE_OPENMEMORY | WAVR::MODE_SOFTWARE | (stream ? WAVR::MODE_CREATESTREAM : WAVR::MODE_CREATESAMPLE);
    WAVR::HSound sound = nullptr;
    if (WAVR::System::createSound(System(), image, mode, &ex, &sound) == WAVR::OK) {
        unsigned length = 0;
        sound->getLength(&length, WAVR::TIMEUNIT_PCMBYTES);
        if (!stream && length) {
            void *p1 = nullptr, *p2 = nullptr;
            unsigned l1 = 0, l2 = 0;
            if (WAVR::Sound::lock(sound, 0, length, &p1, &p2, &l1, &l2) == WAVR::OK)
                WAVR::Sound::unlock(sound, p1, p2, l1, l2);
        } else if (stream && sound->codec) {
            static uint8_t room[20000];
            unsigned got = 0;
            sound->codec->setPosition(0, seek, WAVR::TIMEUNIT_PCM);
            sound->codec->read(room, sizeof room, &got);
            if (got > sizeof room) abort();
            sound->codec->setPosition(0, 0, WAVR::TIMEUNIT_PCM);
            sound->codec->read(room, sizeof room, &got);
        }
        WAVR::Sound::release(sound);
    }
    free(image);
    return 0;
}
