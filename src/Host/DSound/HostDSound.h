// DirectSound 8 as the platform offers it to the sound code: a stand-in with the calls the
// output devices make, and DirectSound capture for recording. Buffers live in memory; a play cursor moves with a clock at each
// buffer's frequency; playing buffers are mixed into a 44.1 kHz 16-bit stereo stream that
// tests read. Tests also configure the device (hardware voices, speaker set-up, property
// sets, the device list), read a log of the calls and make calls fail.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace HostDs {

typedef int32_t Result;

enum : uint32_t {
    DS_OK = 0,
    E_FAIL = 0x80004005u,
    E_NOINTERFACE = 0x80004002u,
    DSERR_INVALIDPARAM = 0x80070057u,
    DSERR_OUTOFMEMORY = 0x8007000Eu,
    DSERR_UNSUPPORTED = 0x80004001u,
    DSERR_ALLOCATED = 0x8878000Au,
    DSERR_CONTROLUNAVAIL = 0x8878001Eu,
    DSERR_BADFORMAT = 0x88780064u,
    DSERR_NODRIVER = 0x88780078u,
    DSERR_BUFFERLOST = 0x88780096u,
};

// Buffer capability flags.
enum : uint32_t {
    DSBCAPS_PRIMARYBUFFER = 0x1,
    DSBCAPS_STATIC = 0x2,
    DSBCAPS_LOCHARDWARE = 0x4,
    DSBCAPS_LOCSOFTWARE = 0x8,
    DSBCAPS_CTRL3D = 0x10,
    DSBCAPS_CTRLFREQUENCY = 0x20,
    DSBCAPS_CTRLPAN = 0x40,
    DSBCAPS_CTRLVOLUME = 0x80,
    DSBCAPS_GLOBALFOCUS = 0x8000,
    DSBCAPS_GETCURRENTPOSITION2 = 0x10000,
    DSBCAPS_MUTE3DATMAXDISTANCE = 0x20000,
};

enum : uint32_t {
    DSSCL_NORMAL = 1,
    DSSCL_PRIORITY = 2,
    DSBPLAY_LOOPING = 1,
    DSBSTATUS_PLAYING = 1,
    DSBSTATUS_LOOPING = 4,
    DS3D_IMMEDIATE = 0,
    DS3D_DEFERRED = 1,
    DSSPEAKER_STEREO = 4,
    KSPROPERTY_SUPPORT_GET = 1,
    KSPROPERTY_SUPPORT_SET = 2,
};

enum : uint32_t {
    DSBCAPS_LOCDEFER = 0x40000,
    DSBPLAY_LOCHARDWARE = 2,
    DSBPLAY_LOCSOFTWARE = 4,
    DSCAPS_EMULDRIVER = 0x20,
    DSCBSTART_LOOPING = 1,
    DSCBSTATUS_CAPTURING = 1,
    DS3DMODE_NORMAL = 0,
    DS3DMODE_HEADRELATIVE = 1,
    WAVE_FORMAT_EXTENSIBLE = 0xFFFE,
};

struct Guid {
    uint8_t b[16];
    bool operator==(const Guid& o) const;
    // From the text form {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; zero when malformed.
    static Guid Parse(const char* text);
    std::string Text() const;
};

struct WaveFormat {
    uint16_t formatTag;
    uint16_t channels;
    uint32_t samplesPerSec;
    uint32_t avgBytesPerSec;
    uint16_t blockAlign;
    uint16_t bitsPerSample;
    uint16_t extraSize;
};

// The extensible form: `format.formatTag` is WAVE_FORMAT_EXTENSIBLE and `format.extraSize` 22;
// a pointer to `format` stands for the whole record.
struct WaveFormatExtensible {
    WaveFormat format;
    uint16_t validBits;
    uint32_t channelMask;
    Guid subFormat;
};

// A buffer description: size is 36, or 20 for the older form without the 3-D algorithm.
struct BufferDesc {
    uint32_t size;
    uint32_t flags;
    uint32_t bufferBytes;
    const WaveFormat* format;
    Guid algorithm;
};

struct Caps {
    uint32_t flags;
    uint32_t bufferBytes;
};

// The device's capabilities (the fields the outputs read).
struct DeviceCaps {
    uint32_t flags;
    uint32_t minSecondarySampleRate;
    uint32_t maxSecondarySampleRate;
    uint32_t freeHwMixingStreamingBuffers;
    uint32_t maxHw3DAllBuffers;
    uint32_t freeHw3DStreamingBuffers;
};

struct Vector {
    float x, y, z;
};

// Every parameter of a 3-D buffer, set at once.
struct Buffer3DParams {
    Vector position;
    Vector velocity;
    uint32_t insideConeAngle;
    uint32_t outsideConeAngle;
    Vector coneOrientation;
    int32_t coneOutsideVolume;
    float minDistance;
    float maxDistance;
    uint32_t mode;
};

// Every parameter of the 3-D listener, set at once.
struct ListenerParams {
    Vector position;
    Vector velocity;
    Vector front;
    Vector top;
    float distanceFactor;
    float rolloffFactor;
    float dopplerFactor;
};

class Buffer {
public:
    virtual ~Buffer() = default;
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;   // the references left
    // The buffer under another interface: the 8-level buffer, the 3-D buffer, the
    // property set, or (primary buffers) the 3-D listener. The same object, one more
    // reference; E_NOINTERFACE when the buffer lacks the control.
    virtual Result QueryInterface(const Guid& iid, void** out) = 0;
    virtual Result GetCaps(Caps* caps) = 0;
    virtual Result GetFormat(WaveFormat* format) = 0;
    virtual Result GetCurrentPosition(uint32_t* play, uint32_t* write) = 0;
    virtual Result GetStatus(uint32_t* status) = 0;
    virtual Result Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2, uint32_t* b2,
                        uint32_t flags) = 0;
    virtual Result Unlock(void* p1, uint32_t b1, void* p2, uint32_t b2) = 0;
    virtual Result Play(uint32_t reserved, uint32_t priority, uint32_t flags) = 0;
    virtual Result Stop() = 0;
    virtual Result Restore() = 0;
    virtual Result SetFormat(const WaveFormat* format) = 0;
    virtual Result SetVolume(int32_t mb) = 0;
    virtual Result SetPan(int32_t pan) = 0;
    virtual Result SetFrequency(uint32_t hz) = 0;
    // 3-D buffer.
    virtual Result SetMinDistance(float d, uint32_t apply) = 0;
    virtual Result SetMaxDistance(float d, uint32_t apply) = 0;
    virtual Result SetPosition(float x, float y, float z, uint32_t apply) = 0;
    // Property set.
    virtual Result QuerySupport(const Guid& set, uint32_t id, uint32_t* support) = 0;
    virtual Result Set(const Guid& set, uint32_t id, const void* instance, uint32_t instanceBytes, const void* data,
                       uint32_t bytes) = 0;
    // The property's last value (what was written, or what a test stored); E_NOINTERFACE for
    // a property the driver lacks.
    virtual Result Get(const Guid& set, uint32_t id, const void* instance, uint32_t instanceBytes, void* data,
                       uint32_t bytes, uint32_t* returned) = 0;
    // The play cursor, in bytes.
    virtual Result SetCurrentPosition(uint32_t bytes) = 0;
    // A deferred buffer takes its voice now (in hardware when DSBPLAY_LOCHARDWARE is asked
    // and free).
    virtual Result AcquireResources(uint32_t flags) = 0;
    // 3-D buffer.
    virtual Result SetAllParameters(const Buffer3DParams* params, uint32_t apply) = 0;
    virtual Result SetMode(uint32_t mode, uint32_t apply) = 0;
};

class Listener {
public:
    virtual ~Listener() = default;
    virtual uint32_t Release() = 0;
    virtual Result SetPosition(float x, float y, float z, uint32_t apply) = 0;
    virtual Result SetOrientation(float fx, float fy, float fz, float tx, float ty, float tz, uint32_t apply) = 0;
    virtual Result SetDistanceFactor(float factor, uint32_t apply) = 0;
    virtual Result SetRolloffFactor(float factor, uint32_t apply) = 0;
    virtual Result CommitDeferredSettings() = 0;
    virtual Result SetAllParameters(const ListenerParams* params, uint32_t apply) = 0;
};

class Device {
public:
    virtual ~Device() = default;
    virtual uint32_t Release() = 0;
    virtual Result GetCaps(uint32_t* flags) = 0;
    virtual Result GetSpeakerConfig(uint32_t* config) = 0;
    virtual Result SetSpeakerConfig(uint32_t config) = 0;
    virtual Result SetCooperativeLevel(void* window, uint32_t level) = 0;
    virtual Result CreateSoundBuffer(const BufferDesc* desc, Buffer** out) = 0;
    virtual Result DuplicateSoundBuffer(Buffer* source, Buffer** out) = 0;
    virtual Result GetDeviceCaps(DeviceCaps* caps) = 0;
};

// ---- capture ----

struct CaptureBufferDesc {
    uint32_t size;  // 28
    uint32_t flags;
    uint32_t bufferBytes;
    const WaveFormat* format;
    uint32_t effectCount;
};

// A capture ring: the capture cursor moves with the clock at the format's rate and the ring
// fills with the test's signal; a one-shot capture stops at the ring's end.
class CaptureBuffer {
public:
    virtual ~CaptureBuffer() = default;
    virtual uint32_t Release() = 0;
    virtual Result GetCurrentPosition(uint32_t* capture, uint32_t* read) = 0;
    virtual Result GetStatus(uint32_t* status) = 0;
    virtual Result Start(uint32_t flags) = 0;
    virtual Result Stop() = 0;
    virtual Result Lock(uint32_t offset, uint32_t bytes, void** p1, uint32_t* b1, void** p2, uint32_t* b2,
                        uint32_t flags) = 0;
    virtual Result Unlock(void* p1, uint32_t b1, void* p2, uint32_t b2) = 0;
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual uint32_t Release() = 0;
    virtual Result CreateCaptureBuffer(const CaptureBufferDesc* desc, CaptureBuffer** out) = 0;
};

// Interface ids.
extern const Guid IID_DirectSoundBuffer8;
extern const Guid IID_DirectSound3DBuffer;
extern const Guid IID_DirectSound3DListener;
extern const Guid IID_KsPropertySet;
extern const Guid DSDEVID_DefaultPlayback;

// ---- the library ----
// Loading "dsound.dll": false when the library is absent.
bool Load();
void Free();
Result DirectSoundCreate8(const Guid* device, Device** out);
// One call per device: (guid or null for the primary driver, description, module) -> keep going.
typedef bool (*EnumCallback)(const Guid* guid, const char* description, const char* module, void* context);
Result DirectSoundEnumerateA(EnumCallback callback, void* context);
Result GetDeviceID(const Guid& alias, Guid* out);
// Whether the loaded library exports the named entry point ("DirectSoundCreate8",
// "DirectSoundCreate", "DirectSoundEnumerateA", "DirectSoundCaptureCreate8",
// "DirectSoundCaptureCreate", "DirectSoundCaptureEnumerateA").
bool HasEntry(const char* name);
// The older creation: the device it makes takes only the 20-byte buffer description.
Result DirectSoundCreate(const Guid* device, Device** out);
// "dsound3d.dll", the 3-D algorithms' library.
bool Load3D();
void Free3D();
// The system folder ("" when there is none) where the outputs look for other libraries.
std::string SystemDirectory();
Result DirectSoundCaptureCreate8(const Guid* device, CaptureDevice** out);
Result DirectSoundCaptureCreate(const Guid* device, CaptureDevice** out);
Result DirectSoundCaptureEnumerateA(EnumCallback callback, void* context);
// The version information of a driver file in the system's drivers folder: false when the
// file has none. size is the information's size in bytes.
bool GetDriverVersion(const char* module, uint32_t* size, uint32_t* versionMS, uint32_t* versionLS,
                      bool* englishUnicode, std::string* company);

// ---- for tests ----
namespace Test {

struct DriverEntry {
    Guid guid;
    std::string description;
    std::string module;
    uint32_t versionMS;
    uint32_t versionLS;
    uint32_t versionSize;     // 0: the file has no version information
    bool englishUnicode;      // the translation table lists language 1033, code page 1200
    std::string company;
};

struct Config {
    bool absent = false;                  // "dsound.dll" does not load
    uint32_t hardware2d = 0;              // hardware buffers with pan control
    uint32_t hardware3d = 0;              // hardware buffers with 3-D control
    uint32_t speakerConfig = DSSPEAKER_STEREO;
    bool refuseDesc36 = false;            // only the 20-byte description is accepted
    bool primary3d = true;                // the primary buffer accepts 3-D control
    bool priorityLevel = true;            // the priority cooperative level is granted
    std::vector<Guid> propertySets;       // (set) supported with get and set, any id
    std::vector<DriverEntry> drivers;     // enumerated in order
    Guid defaultDevice{};                 // what the default playback alias resolves to
    // The device capabilities beyond the voices.
    bool emulated = false;                // the driver is emulated (DSCAPS_EMULDRIVER)
    uint32_t minRate = 100;
    uint32_t maxRate = 100000;
    std::vector<std::string> missingEntries;  // exports the library lacks
    std::string systemDirectory;
    // (set, id) pairs a property set in `propertySets` does not support.
    std::vector<std::pair<Guid, uint32_t>> unsupportedProperties;
    // Capture.
    std::vector<DriverEntry> captureDrivers;
    // Fills `bytes` of a capture ring from its frame `first` on; null: silence.
    void (*captureSignal)(uint8_t* data, uint32_t bytes, uint64_t first, const WaveFormat* format) = nullptr;
};

// Resets the stand-in: no buffers, this configuration, an empty log, no failures, the
// mix cleared, the clock at the monotonic clock.
void Reset(const Config& config);
// The milliseconds the play cursors follow; null: the monotonic clock.
void SetClock(uint64_t (*nowMs)());
// The next `count` calls of the named operation ("CreateSoundBuffer", "Lock", "Play",
// "GetStatus", "DuplicateSoundBuffer", "GetCurrentPosition", "DirectSoundCreate8", ...)
// answer `result`.
void FailNext(const std::string& operation, uint32_t result, uint32_t count = 1);
// The call of the named operation that follows `skip` further calls of it throws, as a
// faulting driver would.
void ThrowAt(const std::string& operation, uint32_t skip = 0);
// Every call so far, one line each ("Play looping=1", "SetVolume -600", ...).
std::vector<std::string> TakeLog();
// The mix so far (interleaved stereo at 44.1 kHz), and clearing it.
std::vector<int16_t> TakeMix();
// Live secondary buffers and the hardware ones among them.
uint32_t LiveBuffers();
uint32_t LiveHardwareBuffers();
// Brings every play cursor up to the clock now.
void Pump();
// The last data written with the property set (set, id) of any buffer; empty when none.
std::vector<uint8_t> LastProperty(const Guid& set, uint32_t id);
// Stores a property's value as the driver would report it.
void SetProperty(const Guid& set, uint32_t id, const std::vector<uint8_t>& bytes);
// The format of the last buffer made (the extensible fields are zero for the plain form).
WaveFormatExtensible LastFormat();
// The format of the last capture buffer made.
WaveFormatExtensible LastCaptureFormat();

}  // namespace Test

}  // namespace HostDs
