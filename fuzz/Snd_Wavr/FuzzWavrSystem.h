// The system the sound library's fuzz targets open their inputs with: initialised once on
// the non-real-time no-sound output.
#pragma once
#include <cstdlib>

#include "Snd/Wavr/Wavr.h"

inline WAVR::HSystem FuzzWavrSystem() {
    static WAVR::HSystem s = [] {
        WAVR::HSystem sys = nullptr;
        if (WAVR::System_Create(&sys) != WAVR::OK || WAVR::System::setOutput(sys, WAVR::OUTPUTTYPE_NOSOUND_NRT) != WAVR::OK ||
            WAVR::System::init(sys, 4, WAVR::INIT_STREAM_FROM_UPDATE, nullptr) != WAVR::OK)
            abort();
        return sys;
    }();
    return s;
}
