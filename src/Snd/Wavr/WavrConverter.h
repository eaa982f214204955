// Converters: decoders of compressed WAV data that the program hands a system, each for one
// format tag. They stand where the platform's audio compression manager stands for the WAV
// codec: the codec asks the system's converter for any tag other than PCM and float, and the
// converter turns that data into 16-bit PCM.
#pragma once
#include <cstdint>

namespace WAVR {

struct ConverterDescription {
    const char* name;
    uint16_t formatTag;
    // The PCM a file of this format chunk (its bytes as they stand in the file) decodes to ->
    // 0, or 25 when the converter does not take that format.
    int (*suggest)(const uint8_t* format, unsigned formatBytes, int* channels, int* frequency);
    // Opens a conversion stream for data of that format -> 0 and the stream.
    int (*open)(const uint8_t* format, unsigned formatBytes, void** stream);
    // The PCM bytes that the given bytes of the stream's data make (about, for data whose rate
    // varies) -> 0.
    int (*size)(void* stream, unsigned sourceBytes, unsigned* pcmBytes);
    // Takes the next source bytes (none is allowed) and writes the PCM of whole decoded units
    // that fit the room -> 0 and the bytes made; what it cannot decode yet it keeps for the
    // next call. `last` says that no more source follows: what it keeps is then decoded.
    int (*convert)(void* stream, const void* source, unsigned sourceBytes, int last, void* pcm, unsigned room,
                   unsigned* made);
    // Forgets what the stream keeps: the next source bytes start the data anew (a seek).
    int (*reset)(void* stream);
    void (*close)(void* stream);
};

enum : int { CONVERTER_MAX = 8 };

}  // namespace WAVR
