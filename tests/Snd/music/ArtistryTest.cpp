// A small external music library for the tests: the eight entry points of the music library
// the sound engine loads, generating a tone, and a ninth that tells the tests what it was
// asked. Built a second time without ArtistryGetVolume, as a library that is not usable.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "Snd/SndFormat.h"  // the layout the entry point fills in

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {
int32_t g_state[6];
int g_starts, g_stops, g_initialized, g_destroyed;
uint32_t g_phase;
}  // namespace

EXPORT int ArtistryInitialize() {
    g_initialized++;
    return 1;
}
EXPORT void ArtistryDestroy() { g_destroyed++; }
EXPORT void ArtistrySetLogging(int) {}
EXPORT int ArtistryStart(const int32_t* state) {
    memcpy(g_state, state, sizeof g_state);
    g_starts++;
    g_phase = 0;
    return 1;
}
EXPORT void ArtistryStop() { g_stops++; }
EXPORT int ArtistryGetFormat(SndFormat* f) {
    *f = SndFormat{1, 1, 22050, 44100, 2, 16, 0};
    return 1;
}
// A 441 Hz tone at half scale, in pieces of at most 1000 bytes.
EXPORT uint32_t ArtistryGetData(void* buffer, uint32_t bytes) {
    uint32_t n = bytes < 1000 ? bytes & ~1u : 1000;
    int16_t* s = (int16_t*)buffer;
    for (uint32_t i = 0; i < n / 2; i++, g_phase++) s[i] = (int16_t)(16000 * std::sin(g_phase * 2 * M_PI / 50.0));
    return n;
}
#ifndef ARTISTRY_BROKEN
EXPORT int32_t ArtistryGetVolume() { return -300; }
#endif
EXPORT void ArtistryTestReport(int32_t state[6], int* starts, int* stops, int* initialized, int* destroyed) {
    memcpy(state, g_state, sizeof g_state);
    *starts = g_starts;
    *stops = g_stops;
    *initialized = g_initialized;
    *destroyed = g_destroyed;
}
