// Codecs: the description record, the per-sub-sound wave format, the state handed to every
// callback, and the codec base that buffers reads and converts time units.
#pragma once
#include <cstdint>

#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class SoundI;
class SystemI;
class WavrFile;
class WavrTagList;
struct CodecState;
struct CreateSoundExInfo;

struct CodecWaveFormat {
    char name[256];
    int format;
    int channels;
    int frequency;
    unsigned lengthBytes;
    unsigned lengthPcm;
    int blockAlign;
    int loopStart;
    int loopEnd;
    unsigned mode;
    unsigned channelMask;
};

typedef int (*CodecOpenCallback)(CodecState* state, unsigned mode, CreateSoundExInfo* exInfo);
typedef int (*CodecCloseCallback)(CodecState* state);
typedef int (*CodecReadCallback)(CodecState* state, void* buffer, unsigned size, unsigned* read);
typedef int (*CodecGetLengthCallback)(CodecState* state, unsigned* length, unsigned unit);
typedef int (*CodecSetPositionCallback)(CodecState* state, int subsound, unsigned position, unsigned unit);
typedef int (*CodecGetPositionCallback)(CodecState* state, unsigned* position, unsigned unit);
typedef int (*CodecSoundCreateCallback)(CodecState* state, int subsound, SoundI* sound);
typedef int (*CodecGetWaveFormatCallback)(CodecState* state, int index, CodecWaveFormat* out);
typedef int (*CodecCanPointCallback)(CodecState* state);

struct CodecDescription {
    const char* name;
    unsigned version;
    int defaultAsStream;
    unsigned timeUnits;
    CodecOpenCallback open;
    CodecCloseCallback close;
    CodecReadCallback read;
    CodecGetLengthCallback getLength;
    CodecSetPositionCallback setPosition;
    CodecGetPositionCallback getPosition;
    CodecSoundCreateCallback soundCreate;
    CodecGetWaveFormatCallback getWaveFormat;
    LinkedListNode node;  // factory list
    int type;
    unsigned instanceSize;
    void* module;
    void* privateSlot72;
    CodecCanPointCallback canPointToPcm;  // the private slot at 76
    void* privateSlots80[3];
};

enum CodecType : int { CODEC_RAW = 16, CODEC_USER = 19, CODEC_WAV = 20, CODEC_TAG = 1000 };

typedef int (*CodecFileRead)(void* file, void* buffer, unsigned size, unsigned* read, void* userData);
typedef int (*CodecFileSeek)(void* file, unsigned position, void* userData);
typedef int (*CodecMetadata)(CodecState* state, int type, const char* name, const void* data, unsigned length,
                             int dataType, int unique);

struct CodecState {
    int numSubsounds;
    CodecWaveFormat* waveFormat;
    void* pluginData;
    void* fileHandle;
    unsigned fileSize;
    CodecFileRead fileRead;
    CodecFileSeek fileSeek;
    CodecMetadata metadata;
    class Codec* owner;  // the codec this state lies in
};

class Codec {
public:
    Codec();
    virtual ~Codec();

    int release();
    int read(void* buffer, unsigned size, unsigned* read);
    int getLength(unsigned* length, unsigned unit);
    int getPosition(unsigned* position, unsigned unit);
    int setPosition(int subsound, unsigned position, unsigned unit);
    int getWaveFormat(int index, CodecWaveFormat* out);
    int reset() {
        decodeReadPos = 0;
        decodeBytesValid = 0;
        return OK;
    }
    // Reads the file through the buffered file; the callbacks that codecs receive.
    static int FileRead(void* file, void* buffer, unsigned size, unsigned* read, void* userData);
    static int FileSeek(void* file, unsigned position, void* userData);
    static int Metadata(CodecState* state, int type, const char* name, const void* data, unsigned length,
                        int dataType, int unique);
    static int DefaultGetWaveFormat(CodecState* state, int index, CodecWaveFormat* out);

    static Codec* fromState(CodecState* s);

    CodecState state{};
    void* ownedMemory = nullptr;
    int soundType = 0;
    CodecDescription description{};
    unsigned mode = 0;
    SystemI* system = nullptr;
    uint8_t* decodeBuffer = nullptr;
    unsigned decodeBufferSize = 0;
    unsigned decodeReadPos = 0;
    unsigned decodeBytesValid = 0;
    int currentSubsound = 0;
    unsigned dataOffset = 0;
    WavrTagList* tags = nullptr;
    WavrFile* file = nullptr;
};

// The user reader codec's description.
CodecDescription* WavrCodecUserDescription();

}  // namespace WAVR
