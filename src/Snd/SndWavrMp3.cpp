// The engine's MP3 decoder as the sound library's converter of WAV files holding MPEG Layer
// III frames (format tag 0x55). The data comes in blocks of any size; a frame is decoded only
// once the bytes a header search and the frame after it may look at are there (or the data
// has ended), so that the PCM is the one the decoder makes of the data held whole.
#include <cstring>
#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Host/Os/OsEndian.h"
#include "Snd/Mp3/Mp3.h"
#include "Snd/SndInternal.h"
#include "Snd/Wavr/WavrConverter.h"
#include "Snd/Wavr/WavrTypes.h"

namespace {

const u16 kTagMpegLayer3 = 0x55;
// What the decoder may read past its search position for one frame: the header search's
// reach, the frame found and the next frame's header that confirms it (frames are at most
// 1441 bytes).
const u32 kWavMp3Lookahead = MP3_SEARCH_LIMIT + 2 * 1441 + 8;
// Decoded bytes are dropped from the front of the kept data once this many have gathered.
const u32 kWavMp3CompactBytes = 16384;
const u32 kWavMp3Rates[9] = {44100, 48000, 32000, 22050, 24000, 16000, 11025, 12000, 8000};

struct WavMp3Stream {
    Mp3Decoder decoder;  // first: it wants its alignment
    Array<u8> kept;      // the data from the decoder's search position on
    u32 channels;
    u32 rate;
    u32 avgBytesPerSec;
    bool opened;  // the decoder has found the stream's first header
    bool ended;   // nothing more comes of this data (its end, or no stream in it)
};

u32 WavMp3FrameSamples(u32 rate) { return rate >= 32000 ? 1152 : 576; }

int WavMp3Suggest(const uint8_t* format, unsigned formatBytes, int* channels, int* frequency) {
    if (!format || formatBytes < 16 || OsLoadLe16(format) != kTagMpegLayer3) return WAVR::ERR_FORMAT;
    u32 ch = OsLoadLe16(format + 2), rate = OsLoadLe32(format + 4);
    bool known = false;
    for (u32 r : kWavMp3Rates) known |= r == rate;
    if ((ch != 1 && ch != 2) || !known) return WAVR::ERR_FORMAT;
    *channels = (int)ch;
    *frequency = (int)rate;
    return WAVR::OK;
}

int WavMp3Open(const uint8_t* format, unsigned formatBytes, void** stream) {
    int channels = 0, rate = 0;
    int r = WavMp3Suggest(format, formatBytes, &channels, &rate);
    if (r != WAVR::OK) return r;
    Mp3Init();
    void* block = MemAlloc(sizeof(WavMp3Stream), MEM_FLAG_ZERO, "SndWavrMp3", 58);
    WavMp3Stream* c = new (block) WavMp3Stream();
    c->channels = (u32)channels;
    c->rate = (u32)rate;
    // The format's byte rate sizes the PCM; a missing one is taken as 128 kbit/s, and one
    // outside the bit rates of the frames' family (8-160 kbit/s below 32 kHz, 32-320 above)
    // would size it for frames that cannot be.
    c->avgBytesPerSec = OsLoadLe32(format + 8);
    if (c->avgBytesPerSec == 0) c->avgBytesPerSec = 16000;
    const u32 lowest = rate >= 32000 ? 4000 : 1000, highest = rate >= 32000 ? 40000 : 20000;
    if (c->avgBytesPerSec < lowest) c->avgBytesPerSec = lowest;
    if (c->avgBytesPerSec > highest) c->avgBytesPerSec = highest;
    *stream = c;
    return WAVR::OK;
}

// The PCM of the frames that many bytes hold at the format's byte rate, at least one frame.
int WavMp3Size(void* stream, unsigned sourceBytes, unsigned* pcmBytes) {
    const WavMp3Stream* c = (const WavMp3Stream*)stream;
    u64 samples = WavMp3FrameSamples(c->rate);
    u64 perFrame = (u64)c->avgBytesPerSec * samples;  // bytes of one frame, times the rate
    u64 frames = ((u64)sourceBytes * c->rate + perFrame / 2) / perFrame;
    if (frames == 0 && sourceBytes) frames = 1;
    u64 bytes = frames * samples * c->channels * 2;
    *pcmBytes = bytes > 0x7FFFFFFF ? 0x7FFFFFFFu : (unsigned)bytes;
    return WAVR::OK;
}

int WavMp3Convert(void* stream, const void* source, unsigned sourceBytes, int last, void* pcm, unsigned room,
            unsigned* made) {
    WavMp3Stream* c = (WavMp3Stream*)stream;
    *made = 0;
    if (c->ended) return WAVR::OK;
    if (source && sourceBytes) {
        u32 at = c->kept.count;
        c->kept.GrowCount(at + sourceBytes, false);
        memcpy(c->kept.data + at, source, sourceBytes);
    }
    if (!c->opened) {
        if (!last && c->kept.count < kWavMp3Lookahead) return WAVR::OK;
        if (!Mp3Open(&c->decoder, c->kept.data, c->kept.count)) {
            c->ended = true;
            return WAVR::OK;
        }
        c->opened = true;
        // Frames of another rate or channel count than the file says would be read wrongly.
        if (c->decoder.reference.sampleRate != c->rate || c->decoder.reference.channels != c->channels) {
            c->ended = true;
            return WAVR::ERR_FORMAT;
        }
    }
    Mp3Rebase(&c->decoder, c->kept.data, c->kept.count, 0);
    const u32 frameBytes = Mp3FrameBytes(c->rate, c->channels, 2);
    u8* out = (u8*)pcm;
    u32 left = room;
    while (left >= frameBytes) {
        if (!last && c->kept.count - c->decoder.searchPos < kWavMp3Lookahead) break;
        int r = Mp3Decode(&c->decoder, &out, &left);
        if (r <= 0) {
            // The decoder's end (past the last frame, or a frame it cannot read): with the
            // look-ahead there, it is the end of the data held whole too.
            c->ended = true;
            break;
        }
    }
    *made = room - left;
    // Drop what is decoded, keeping the stream's place.
    u32 from = c->decoder.searchPos;
    if (from >= kWavMp3CompactBytes || from == c->kept.count) {
        memmove(c->kept.data, c->kept.data + from, c->kept.count - from);
        c->kept.Truncate(c->kept.count - from);
        Mp3Rebase(&c->decoder, c->kept.data, c->kept.count, from);
    }
    return WAVR::OK;
}

int WavMp3Reset(void* stream) {
    WavMp3Stream* c = (WavMp3Stream*)stream;
    c->kept.Truncate(0);
    c->opened = false;
    c->ended = false;
    return WAVR::OK;
}

void WavMp3Close(void* stream) {
    WavMp3Stream* c = (WavMp3Stream*)stream;
    if (!c) return;
    c->~WavMp3Stream();
    MemFree(c);
}

}  // namespace

const WAVR::ConverterDescription* SndWavrMp3Converter() {
    static const WAVR::ConverterDescription d = {"Sound engine MP3 decoder", kTagMpegLayer3, WavMp3Suggest,
                                                 WavMp3Open,                 WavMp3Size,     WavMp3Convert,
                                                 WavMp3Reset,                WavMp3Close};
    return &d;
}
