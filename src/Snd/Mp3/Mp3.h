// The engine's MPEG audio Layer III decoder (MPEG-1, MPEG-2 and MPEG-2.5 sampling rates):
// decodes a file held whole in memory, one frame per call, into interleaved 16-bit PCM.
// Layers I and II and free-format streams are not decoded. Arithmetic is 32-bit float.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    MP3_MAIN_DATA_BYTES = 8192,  // the bit reservoir
    MP3_MAX_FRAME_SAMPLES = 1152,
    MP3_SEARCH_LIMIT = 4096,     // bytes a header search passes before it gives up
};

// The fields of one frame header and what follows from them.
struct Mp3Header {
    u32 versionExt;    // 0 = MPEG-2.5
    u32 id;            // 1 = MPEG-1, 0 = lower sampling frequencies
    u32 layer;         // 1 = Layer III
    u32 protection;    // 0 = a 16-bit CRC follows the header
    u32 bitrateIndex;
    u32 freqIndex;
    u32 padding;
    u32 mode;          // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    u32 modeExt;
    u32 emphasis;
    // Derived.
    u32 rateIndex;     // 0..8: the sampling frequency among the nine
    u32 sampleRate;
    u32 channels;
    u32 granules;      // 2 (MPEG-1) or 1
    u32 headerBytes;   // 4, or 6 with the CRC
    u32 sideBytes;
    u32 frameBytes;
    u32 mainDataBytes;
};

struct Mp3GranuleChannel {
    u32 part23Length;
    u32 bigValues;
    u32 globalGain;
    u32 sfCompress;
    u32 windowSwitching;
    u32 blockType;
    u32 mixedBlock;
    u32 tableSelect[3];
    u32 subblockGain[3];
    u32 region0Count;
    u32 region1Count;
    u32 preflag;
    u32 sfScale;
    u32 count1Table;
};

struct Mp3SideInfo {
    u32 mainDataBegin;
    u32 scfsi[2];
    Mp3GranuleChannel gc[2][2];  // [granule][channel]
};

// Decoder state. Zeroed by Mp3Open; the decode tasks embed one.
struct alignas(16) Mp3Decoder {
    const u8* data;
    u32 bytes;
    u32 readPos;        // where the current frame starts
    u32 searchPos;      // where the next header search starts
    u32 haveReference;
    Mp3Header reference;  // the first header; later frames must agree with it
    Mp3Header header;
    Mp3SideInfo side;
    u32 mainFill;       // bytes in the reservoir
    u32 mainBitPos;     // bit position of the current frame's main data
    u8 scalefac[2][40];     // per channel: 22 long, or 13 short bands x 3 windows (+ mixed)
    u8 isMax[2][40];        // per band: the illegal intensity position (lower frequencies)
    u32 synthOffset[2];     // ring position of the newest synthesis block
    u32 pcmBytes;           // PCM bytes made by the current call
    alignas(16) float spectrum[2][576];
    alignas(16) float overlap[2][576];
    alignas(16) float subband[2][32][20];   // IMDCT output: subband x time slot (18 used)
    alignas(16) float synthRing[2][16][64];
    alignas(16) i16 pcm[MP3_MAX_FRAME_SAMPLES * 2];
    alignas(16) u8 mainData[MP3_MAIN_DATA_BYTES + 16];
};

// Builds the shared tables once; 1. A second call returns at once.
u32 Mp3Init();
// Opens the decoder on a block of data and reads the first frame header, which becomes the
// reference: its sample rate and channel count are those of the 16-bit PCM the decoder
// makes. False when no frame header is found.
bool Mp3Open(Mp3Decoder* decoder, const void* data, u32 bytes);
// Decodes the next frame into *output (room bytes): 1 when PCM was written (the pointer
// and the room move on), 0 at the end of the stream or when a frame cannot be read, -2 when
// the frame's PCM does not fit the room (nothing written).
int Mp3Decode(Mp3Decoder* decoder, u8** output, u32* room);
// Goes on with the stream from another block: `data` holds the stream as it stood in the
// old block from byte `from` on (at most the search position), the bytes before it dropped.
// The decoder's state carries over; its next frame is searched where it would have been.
void Mp3Rebase(Mp3Decoder* decoder, const void* data, u32 bytes, u32 from);
// PCM bytes of one frame: 1152 samples per channel at 32000 Hz and above, 576 below.
u32 Mp3FrameBytes(u32 sampleRate, u32 channels, u32 bytesPerSample);
