// Result numbers, sample formats, mode bits and the intrusive list shared by the sound
// library's files.
#pragma once
#include <cstddef>
#include <cstdint>

namespace WAVR {

enum Result : int {
    OK = 0,
    ERR_UNSUPPORTED_OP = 2,
    ERR_NO_CHANNEL = 10,
    ERR_CHANNEL_STOLEN = 11,
    ERR_COM = 12,
    ERR_DSP_CONNECTION = 14,
    ERR_FORMAT_CONVERSION = 15,
    ERR_DSP_NOT_FOUND = 16,
    ERR_DSP_TOO_MANY_INPUTS = 18,
    ERR_FILE_BAD = 19,
    ERR_FILE_CANT_SEEK = 20,
    ERR_FILE_DISK_EJECTED = 21,
    ERR_FILE_EOF = 22,
    ERR_FILE_NOT_FOUND = 23,
    ERR_FORMAT = 25,
    ERR_HTTP = 26,
    ERR_HTTP_ACCESS = 27,
    ERR_HTTP_PROXY_AUTH = 28,
    ERR_HTTP_SERVER_ERROR = 29,
    ERR_HTTP_TIMEOUT = 30,
    ERR_INITIALISATION = 31,
    ERR_INITIALISED = 32,
    ERR_INTERNAL = 33,
    ERR_INVALID_HANDLE = 36,
    ERR_INVALID_PARAM = 37,
    ERR_INVALID_SPEAKER = 38,
    ERR_INVALID_VECTOR = 39,
    ERR_MAX_AUDIBLE = 41,
    ERR_MEMORY = 42,
    ERR_MEMORY_CANT_POINT = 43,
    ERR_NEEDS_3D = 47,
    ERR_NEEDS_SOFTWARE = 49,
    ERR_NET_CONNECT = 50,
    ERR_NET_SOCKET_ERROR = 51,
    ERR_NET_LOOKUP = 52,
    ERR_NET_WOULD_BLOCK = 53,
    ERR_NOT_READY = 54,
    ERR_OUTPUT_ALLOCATED = 55,
    ERR_OUTPUT_BUFFER = 56,
    ERR_OUTPUT_DRIVER_CALL = 57,
    ERR_OUTPUT_FORMAT = 59,
    ERR_OUTPUT_INIT = 60,
    ERR_OUTPUT_CREATE_BUFFER = 61,
    ERR_IS_NOT_IDENTITY = 63,
    ERR_PLUGIN_MISSING = 66,
    ERR_PLUGIN_RESOURCE = 67,
    ERR_RECORD = 68,
    ERR_REVERB_INSTANCE = 69,
    ERR_SUBSOUND_ALLOCATED = 70,
    ERR_SUBSOUND_CANT_MOVE = 71,
    ERR_SUBSOUND_MODE = 72,
    ERR_SUBSOUNDS = 73,
    ERR_TAG_NOT_FOUND = 74,
    ERR_TOO_MANY_CHANNELS = 75,
    ERR_UNINITIALISED = 77,
    ERR_UNSUPPORTED = 78,
};

// Sample formats.
enum SoundFormat : int {
    FORMAT_NONE = 0,
    FORMAT_PCM8 = 1,
    FORMAT_PCM16 = 2,
    FORMAT_PCM24 = 3,
    FORMAT_PCM32 = 4,
    FORMAT_PCMFLOAT = 5,
    FORMAT_GCADPCM = 6,
    FORMAT_IMAADPCM = 7,
    FORMAT_VAG = 8,
    FORMAT_XMA = 9,
    FORMAT_MPEG = 10,
};

// Mode bits of sounds and channels.
enum : uint32_t {
    MODE_LOOP_OFF = 0x1,
    MODE_LOOP_NORMAL = 0x2,
    MODE_LOOP_BIDI = 0x4,
    MODE_2D = 0x8,
    MODE_3D = 0x10,
    MODE_HARDWARE = 0x20,
    MODE_SOFTWARE = 0x40,
    MODE_CREATESTREAM = 0x80,
    MODE_CREATESAMPLE = 0x100,
    MODE_CREATECOMPRESSEDSAMPLE = 0x200,
    MODE_OPENUSER = 0x400,
    MODE_OPENMEMORY = 0x800,
    MODE_OPENRAW = 0x1000,
    MODE_OPENONLY = 0x2000,
    MODE_ACCURATETIME = 0x4000,
    MODE_MPEGSEARCH = 0x8000,
    MODE_NONBLOCKING = 0x10000,
    MODE_UNIQUE = 0x20000,
    MODE_3D_HEADRELATIVE = 0x40000,
    MODE_3D_WORLDRELATIVE = 0x80000,
    MODE_3D_LOGROLLOFF = 0x100000,
    MODE_3D_LINEARROLLOFF = 0x200000,
    MODE_UNICODE = 0x1000000,
    MODE_IGNORETAGS = 0x2000000,
    MODE_3D_CUSTOMROLLOFF = 0x4000000,
    MODE_LOWMEM = 0x8000000,
    MODE_OPENMEMORY_POINT = 0x10000000,
    MODE_3D_IGNOREGEOMETRY = 0x40000000,
    MODE_VIRTUAL_PLAYFROMSTART = 0x80000000u,
};

constexpr uint32_t MODE_LOOP_BITS = MODE_LOOP_OFF | MODE_LOOP_NORMAL | MODE_LOOP_BIDI;
constexpr uint32_t MODE_3D_ONLY_BITS =
    MODE_3D_HEADRELATIVE | MODE_3D_WORLDRELATIVE | MODE_3D_LOGROLLOFF | MODE_3D_LINEARROLLOFF | MODE_3D_CUSTOMROLLOFF;
constexpr uint32_t MODE_ROLLOFF_BITS = MODE_3D_LOGROLLOFF | MODE_3D_LINEARROLLOFF | MODE_3D_CUSTOMROLLOFF;

// Time units.
enum : uint32_t {
    TIMEUNIT_MS = 1,
    TIMEUNIT_PCM = 2,
    TIMEUNIT_PCMBYTES = 4,
    TIMEUNIT_RAWBYTES = 8,
    TIMEUNIT_SENTENCE_MS = 0x10000,
    TIMEUNIT_SENTENCE_PCM = 0x20000,
    TIMEUNIT_SENTENCE_PCMBYTES = 0x40000,
    TIMEUNIT_SENTENCE = 0x80000,
    TIMEUNIT_SENTENCE_SUBSOUND = 0x100000,
    TIMEUNIT_BUFFERED = 0x10000000,
};

// Output types.
enum OutputType : int {
    OUTPUTTYPE_AUTODETECT = 0,
    OUTPUTTYPE_NOSOUND = 2,
    OUTPUTTYPE_NOSOUND_NRT = 4,
    OUTPUTTYPE_WAVWRITER_NRT = 5,
    OUTPUTTYPE_DSOUND = 6,
    OUTPUTTYPE_WINMM = 7,
    OUTPUTTYPE_OPENAL = 8,
    OUTPUTTYPE_WASAPI = 9,
    OUTPUTTYPE_ASIO = 10,
    OUTPUTTYPE_SOFTWARE = -2,
};

// Speaker modes.
enum SpeakerMode : int {
    SPEAKERMODE_RAW = 0,
    SPEAKERMODE_MONO = 1,
    SPEAKERMODE_STEREO = 2,
    SPEAKERMODE_QUAD = 3,
    SPEAKERMODE_SURROUND = 4,
    SPEAKERMODE_5POINT1 = 5,
    SPEAKERMODE_7POINT1 = 6,
    SPEAKERMODE_PROLOGIC = 7,
    SPEAKERMODE_STEREO_LINEAR = 1000,
};

// Init flags of a system.
enum : uint32_t {
    INIT_STREAM_FROM_UPDATE = 0x1,
    INIT_3D_RIGHTHANDED = 0x2,
    INIT_DISABLESOFTWARE = 0x4,
    INIT_OCCLUSION_LOWPASS = 0x8,
    INIT_HRTF_LOWPASS = 0x10,
    INIT_ENABLE_PROFILE = 0x20,
    INIT_DSP_AT_HEAD = 0x40,
    INIT_VOL0_BECOMES_VIRTUAL = 0x80,
    INIT_SYNCMIXERWITHUPDATE = 0x400000,
};

// A mode after a set-mode request: one loop kind (off before normal before bidirectional),
// one of head- and world-relative, one rolloff kind, and the two bits that are only kept.
unsigned WavrMergeMode(unsigned mode, unsigned request);

// Bytes of `samples` frames in a format, and the reverse.
int WavrBytesFromSamples(unsigned samples, unsigned* bytes, int channels, int format);
int WavrSamplesFromBytes(unsigned bytes, unsigned* samples, int channels, int format);
// Bits per sample of the PCM formats 1..5; 0 for the others.
int WavrBitsFromFormat(int format);

// Circular doubly linked list node; a head is a node whose neighbours are itself.
struct LinkedListNode {
    LinkedListNode* next = this;
    LinkedListNode* prev = this;
    void* data = nullptr;

    void initNode() {
        next = prev = this;
        data = nullptr;
    }
    bool isEmpty() const { return next == this; }
    // Inserts this node after `node`.
    void addAfter(LinkedListNode* node) {
        prev = node;
        next = node->next;
        node->next->prev = this;
        node->next = this;
    }
    // Inserts this node before `node` (at the end of a list whose head is `node`).
    void addBefore(LinkedListNode* node) {
        next = node;
        prev = node->prev;
        node->prev->next = this;
        node->prev = this;
    }
    void removeNode() {
        prev->next = next;
        next->prev = prev;
        next = prev = this;
    }
    int count() const {
        int n = 0;
        for (const LinkedListNode* n2 = next; n2 != this; n2 = n2->next) n++;
        return n;
    }
};

// A list node that also keeps a sort key (ascending, unsigned).
struct SortedListNode : LinkedListNode {
    uint32_t key = 0xFFFFFFFFu;
};

struct Vector3 {
    float x, y, z;
};

}  // namespace WAVR
