// The ASIO output: the drivers registered under "software\asio", the call layer over the one
// loaded driver, and the output that the driver calls back once per buffer half to pull a
// block from the mixer, convert it channel by channel into the driver's sample types, and copy
// recorded input out of the same callback.
#include <cstring>

#include "Host/Asio/HostAsio.h"
#include "Host/Com/HostCom.h"
#include "Host/Registry/HostReg.h"
#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrFile.h"
#include "Snd/Wavr/WavrMem.h"
#include "Snd/Wavr/WavrOutput.h"
#include "Snd/Wavr/WavrOutputWave.h"
#include "Snd/Wavr/WavrPlugin.h"
#include "Snd/Wavr/WavrSound.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WAVR {

namespace {

// ---- the driver list ----

struct AsioDriverEntry {
    // Ids count accepted entries from 0 with no gaps, so they can differ from the registry's own
    // enumeration index.
    int id;
    uint8_t clsid[16];
    char name[128];
    // Null until ListOpen creates the object; the entry then owns one reference, which ListClose
    // or ListDestroy gives back.
    HostAsioDriver* driver;
    AsioDriverEntry* next;
};

struct AsioDriverList {
    AsioDriverEntry* first;
    int count;
    int reserved;
    // Id of the loaded entry, or -1 for none, since 0 is a valid id.
    int current;
};

// The registry's class root: the machine's "Software\Classes".
const char16_t kClassesRoot[] = u"Software\\Classes\\clsid";

// Folds ASCII letters only, which is enough for class ids made of hex digits and punctuation.
std::u16string Lower(const char16_t* text) {
    std::u16string s(text);
    for (char16_t& c : s)
        if (c >= 'A' && c <= 'Z') c = (char16_t)(c - 'A' + 'a');
    return s;
}

// A string value of at most `capacity` bytes (with its terminator); false when missing.
bool ReadText(HKEY key, const char16_t* name, char16_t* out, u32 capacity) {
    // Registry strings need not end in a terminator, so one character is held back for it: a
    // 512-byte buffer reads at most 510 bytes, and the zero lands at index 255 at the latest.
    u32 type = 0, size = capacity - sizeof(char16_t);
    if (HostRegQueryValue(key, name, &type, out, &size) != 0 || type != REG_SZ) return false;
    out[size / sizeof(char16_t)] = 0;
    return true;
}

// Tests existence by opening the file and closing it again. The path is narrowed first, with each
// non-ASCII character turned into '?'.
bool FileExists(const char16_t* path) {
    std::string narrow;
    for (const char16_t* p = path; *p; p++) narrow += (char)(*p < 0x80 ? *p : '?');
    DiskFile f;
    unsigned size = 0;
    if (f.reallyOpen(narrow.c_str(), &size) != OK) return false;
    f.reallyClose();
    return true;
}

// The server file of a class id, when its key exists and the file does.
bool ServerExists(const char16_t* clsid) {
    HKEY classes = nullptr;
    if (HostRegOpenKey(HKEY_LOCAL_MACHINE, kClassesRoot, KEY_READ, &classes) != 0) return false;
    // Both sides are lowered before comparing, because the clsid value and the key name may differ
    // in letter case.
    std::u16string wanted = Lower(clsid);
    bool found = false;
    char16_t name[128];
    for (u32 i = 0;; i++) {
        // Passed by address, so the capacity is set again on every pass.
        u32 chars = 128;
        u32 r = HostRegEnumKey(classes, i, name, &chars);
        // A name that overflows 128 characters cannot be a class id; the loop steps past it rather
        // than ending.
        if (r == HOST_REG_ERROR_MORE_DATA) continue;
        if (r != 0) break;
        if (Lower(name) != wanted) continue;
        HKEY server = nullptr;
        std::u16string sub = std::u16string(name) + u"\\InprocServer32";
        char16_t path[256];
        if (HostRegOpenKey(classes, sub.c_str(), KEY_READ, &server) == 0) {
            found = ReadText(server, u"", path, sizeof path) && FileExists(path);
            HostRegCloseKey(server);
        }
        // Key names are unique, so the first match settles the answer whether or not its file was
        // found.
        break;
    }
    HostRegCloseKey(classes);
    return found;
}

// Copies as ASCII with '?' for the rest, cutting at capacity - 1 characters. The terminator is
// written unconditionally, so capacity must be at least 1.
void Narrow(const char16_t* from, char* to, int capacity) {
    int i = 0;
    for (; from[i] && i < capacity - 1; i++) to[i] = (char)(from[i] < 0x80 ? from[i] : '?');
    to[i] = 0;
}

// Collects the usable drivers in registry order. A missing key gives an empty list; null is
// returned only when the list itself cannot be allocated.
AsioDriverList* ListBuild() {
    AsioDriverList* list = static_cast<AsioDriverList*>(WAVR_CALLOC(sizeof(AsioDriverList)));
    if (!list) return nullptr;
    list->current = -1;
    HKEY root = nullptr;
    if (HostRegOpenKey(HKEY_LOCAL_MACHINE, u"software\\asio", KEY_READ, &root) == 0) {
        // Points at the link to fill next, so the first entry needs no special case.
        AsioDriverEntry** tail = &list->first;
        int id = 0;
        char16_t sub[129];
        for (u32 i = 0;; i++) {
            u32 chars = 129;
            u32 r = HostRegEnumKey(root, i, sub, &chars);
            if (r == HOST_REG_ERROR_MORE_DATA) continue;
            if (r != 0) break;
            HKEY key = nullptr;
            if (HostRegOpenKey(root, sub, KEY_READ, &key) != 0) continue;
            char16_t clsidText[128], description[128];
            uint8_t clsid[16];
            // The tests run in this order because the later two read clsidText, which is only
            // filled once ReadText has succeeded. An entry failing any of them is left out and
            // uses up no id.
            if (ReadText(key, u"clsid", clsidText, sizeof clsidText) && ServerExists(clsidText) &&
                HostComClsidFromString(clsidText, clsid)) {
                AsioDriverEntry* e = static_cast<AsioDriverEntry*>(WAVR_CALLOC(sizeof(AsioDriverEntry)));
                if (e) {
                    e->id = id++;
                    memcpy(e->clsid, clsid, 16);
                    // The description value is preferred; without one the name of the registry
                    // subkey is shown.
                    Narrow(ReadText(key, u"description", description, sizeof description) ? description : sub, e->name,
                           sizeof e->name);
                    *tail = e;
                    tail = &e->next;
                }
            }
            HostRegCloseKey(key);
        }
        HostRegCloseKey(root);
    }
    for (AsioDriverEntry* e = list->first; e; e = e->next) list->count++;
    // COM is started only for a list with entries. ListDestroy makes the same test on count to
    // balance it, so count must not change in between.
    if (list->count) HostComInitialize();
    return list;
}

void ListDestroy(AsioDriverList* list) {
    if (!list) return;
    if (list->count) {
        // From the last to the first.
        while (list->first) {
            // Walks to the link that holds the last entry, so clearing that link unhooks it. With
            // one entry left the link is list->first itself, which ends the outer loop.
            AsioDriverEntry** last = &list->first;
            while ((*last)->next) last = &(*last)->next;
            // Any driver still open must be released before COM is shut down below.
            if ((*last)->driver) (*last)->driver->Release();
            WAVR_FREE(*last);
            *last = nullptr;
        }
        HostComUninitialize();
    }
    WAVR_FREE(list);
}

// Linear search; null for an unknown id, including the -1 that marks no loaded driver.
AsioDriverEntry* Entry(AsioDriverList* list, int id) {
    for (AsioDriverEntry* e = list->first; e; e = e->next)
        if (e->id == id) return e;
    return nullptr;
}

// Refuses an entry that is already open, so an entry never holds two references. ListLoad unloads
// first, which lets the same driver be opened again.
bool ListOpen(AsioDriverList* list, int id, HostAsioDriver** out) {
    AsioDriverEntry* e = Entry(list, id);
    if (!e || e->driver) return false;
    void* object = nullptr;
    if (HostComCreateInstance(e->clsid, &object) != 0 || !object) return false;
    e->driver = static_cast<HostAsioDriver*>(object);
    *out = e->driver;
    return true;
}

void ListClose(AsioDriverList* list, int id) {
    AsioDriverEntry* e = Entry(list, id);
    if (e && e->driver) {
        e->driver->Release();
        e->driver = nullptr;
    }
}

// Returns 0 or a negative code, and shortens names that do not fit. A 40-character name with
// capacity 32 gives 28 characters, then "..." and the terminator in bytes 28 to 31.
int ListGetName(AsioDriverList* list, int id, char* text, int capacity) {
    if (!text) return -5001;
    AsioDriverEntry* e = Entry(list, id);
    if (!e) return -5003;
    int length = (int)strlen(e->name);
    if (length < capacity) {
        memcpy(text, e->name, (size_t)length + 1);
    } else if (capacity >= 4) {
        memcpy(text, e->name, (size_t)capacity - 4);
        memcpy(text + capacity - 4, "...", 4);
    } else if (capacity > 0) {
        // Below 4 bytes there is no room for the dots, so the text becomes empty.
        text[0] = 0;
    }
    return 0;
}

// ---- the call layer over the loaded driver ----

HostAsioDriver* g_driver = nullptr;

// Exchange record of HostInit: the caller sets systemHandle, and HostInit fills in the versions
// and either the driver's name or an error text.
struct AsioDriverInfo {
    int32_t hostVersion;
    int32_t driverVersion;
    char name[32];
    char errorMessage[124];
    void* systemHandle;
};

// g_driver is only a borrowed pointer to the entry's object, so it is cleared along with the
// release.
void ListUnload(AsioDriverList* list) {
    if (list->current >= 0) {
        ListClose(list, list->current);
        list->current = -1;
    }
    g_driver = nullptr;
}

// Makes the first entry with this name the current driver, replacing the one loaded before. If
// opening fails it tries to bring the previous driver back, but still returns false, as the
// requested one is not loaded.
bool ListLoad(AsioDriverList* list, const char* name) {
    for (AsioDriverEntry* e = list->first; e; e = e->next) {
        char fetched[32];
        ListGetName(list, e->id, fetched, 32);
        if (strcmp(fetched, name) != 0) continue;
        // The old name has to be read before ListUnload resets current to -1.
        char previous[32] = {};
        if (list->current >= 0) ListGetName(list, list->current, previous, 32);
        ListUnload(list);
        HostAsioDriver* driver = nullptr;
        if (ListOpen(list, e->id, &driver)) {
            g_driver = driver;
            list->current = e->id;
            return true;
        }
        g_driver = nullptr;
        // The name test avoids retrying the driver that just failed. The recursion goes one level
        // deep at most, because current is -1 by now and the inner call finds no previous name.
        if (previous[0] && strcmp(previous, name) != 0) ListLoad(list, previous);
        return false;
    }
    return false;
}

int32_t HostInit(AsioDriverInfo* info) {
    info->hostVersion = 0;
    // Written up front so that the error text is valid even when no driver is loaded to supply
    // one.
    snprintf(info->errorMessage, sizeof info->errorMessage, "No ASIO Driver");
    if (!g_driver) return HOST_ASE_NOT_PRESENT;
    // Unlike the other driver calls, init returns nonzero for success.
    if (!g_driver->init(info->systemHandle)) {
        g_driver->getErrorMessage(info->errorMessage);
        // Only the borrowed pointer is dropped; the list entry keeps its reference until Close
        // unloads the list.
        g_driver = nullptr;
        return HOST_ASE_NOT_PRESENT;
    }
    info->hostVersion = 2;
    info->driverVersion = (int32_t)g_driver->getDriverVersion();
    g_driver->getDriverName(info->name);
    return HOST_ASE_OK;
}

// ---- the output ----

struct Asio {
    // Built on first use by EnsureList, which tests it for null, so the instance memory has to
    // start out zeroed.
    AsioDriverList* list;
    long inputCount, outputCount;
    long bufferMin, bufferMax, bufferPreferred, bufferGranularity;
    bool canOutputReady;
    // One driver block of interleaved floats: bufferPreferred frames times the mixer's channels.
    float* mixBuffer;
    // Ring of two driver blocks, interleaved by the record sound's channel count.
    float* recordBuffer;
    // Next write position in the ring, in frames.
    unsigned recordPosition;
    bool recordLoop;
    // Kept in the instance because the driver is given its address and uses it for as long as the
    // buffers exist.
    HostAsioCallbacks callbacks;
    // All inputs come first, then all outputs, and channelInfos uses the same order. A non-null
    // pointer also tells Close and the callback that there are buffers to work with.
    HostAsioBufferInfo* bufferInfos;
    HostAsioChannelInfo* channelInfos;
    bool driverInitialised;
};

// The instance the driver's callbacks serve: there is one ASIO instance at a time.
OutputState* g_state = nullptr;

Asio* Data(OutputState* s) { return static_cast<Asio*>(s->pluginData); }

// Lets the driver queries work before Init, and makes later calls reuse the same list and ids.
int EnsureList(Asio* d) {
    if (!d->list) d->list = ListBuild();
    return d->list ? OK : ERR_MEMORY;
}

int GetNumDrivers(OutputState* s, int* count) {
    if (!count) return ERR_INVALID_PARAM;
    int r = EnsureList(Data(s));
    if (r != OK) return r;
    *count = Data(s)->list->count;
    return OK;
}

// The result of ListGetName is not passed on: an unknown id leaves the name untouched and returns
// OK.
int GetDriverName(OutputState* s, int id, char* name, int capacity) {
    int r = EnsureList(Data(s));
    if (r != OK) return r;
    if (name && capacity > 0) ListGetName(Data(s)->list, id, name, capacity);
    return OK;
}

// Ignores the id and reports no caps; it only answers whether at least one driver is installed.
int GetDriverCaps(OutputState* s, int, unsigned*) {
    int r = EnsureList(Data(s));
    if (r != OK) return r;
    return Data(s)->list->count ? OK : ERR_PLUGIN_RESOURCE;
}

// Frees just the pointer table, since the names themselves lie in the instance's channelInfos. The
// count goes back to 0 so that Init can fill a new table from the start.
void FreeSystemNames(SystemI* sys) {
    if (sys && sys->asioChannelNames) WAVR_FREE(sys->asioChannelNames);
    if (sys) {
        sys->asioChannelNames = nullptr;
        sys->asioChannelNameCount = 0;
    }
}

// Takes down what Init and RecordStart built. Buffers are disposed while the driver is still
// loaded, and the list goes after them. Pointers are cleared as they are freed, so a second call
// finds nothing to do.
int Close(OutputState* s) {
    Asio* d = Data(s);
    if (d->bufferInfos) {
        if (g_driver) g_driver->disposeBuffers();
        WAVR_FREE(d->bufferInfos);
        d->bufferInfos = nullptr;
    }
    if (d->channelInfos) WAVR_FREE(d->channelInfos);
    d->channelInfos = nullptr;
    if (d->driverInitialised && g_driver) {
        // Exit: the driver is released with the list below.
        d->driverInitialised = false;
    }
    if (d->mixBuffer) WAVR_FREE(d->mixBuffer);
    d->mixBuffer = nullptr;
    if (d->recordBuffer) WAVR_FREE(d->recordBuffer);
    d->recordBuffer = nullptr;
    if (d->list) {
        // Clears g_driver as well, which would otherwise point at an object that ListDestroy has
        // released.
        ListUnload(d->list);
        ListDestroy(d->list);
        d->list = nullptr;
    }
    FreeSystemNames(Output::fromState(s)->system);
    // From here the buffer callback returns at its first test. Another instance's registration is
    // left alone.
    if (g_state == s) g_state = nullptr;
    return OK;
}

// Bytes per sample of a driver type, or 0 for an unknown one, which makes ToDriver leave that
// buffer alone. The default branch gives 4 for 8 to 11 and 24 to 27: type 9 gives 4, type 12 gives
// 0.
int SampleBytes(int32_t type) {
    switch (type) {
    case 0: case 16: return 2;
    case 1: case 17: return 3;
    case 2: case 18: case 3: case 19: return 4;
    case 4: case 20: return 8;
    default: return type >= 8 && (type <= 11 || (type >= 24 && type <= 27)) ? 4 : 0;
    }
}

// FORMAT_NONE means convertSamples cannot serve the type; callers then handle 4 and 20 as doubles
// themselves and treat the rest as silence.
int LibraryFormat(int32_t type) {
    switch (type) {
    case 0: case 16: return FORMAT_PCM16;
    case 1: case 17: return FORMAT_PCM24;
    case 2: case 18: return FORMAT_PCM32;
    case 3: case 19: return FORMAT_PCMFLOAT;
    default: return FORMAT_NONE;
    }
}

// Floats with stride `step` (or silence without a source) into one driver half.
void ToDriver(void* half, const float* source, int step, long frames, int32_t type) {
    int format = LibraryFormat(type);
    if (source && format != FORMAT_NONE) {
        convertSamples(half, source, format, FORMAT_PCMFLOAT, (unsigned)frames, 1, step, 1.0f);
    } else if (source && (type == 4 || type == 20)) {
        double* out = static_cast<double*>(half);
        // Picks one channel out of the interleaved mix: with step 2, frames 0, 1 and 2 read
        // source[0], source[2] and source[4].
        for (long i = 0; i < frames; i++) out[i] = source[(size_t)i * (size_t)step];
    } else if (SampleBytes(type)) {
        // Reached without a source, and also for types of known size that have no conversion, such
        // as 8.
        memset(half, 0, (size_t)frames * (size_t)SampleBytes(type));
    }
}

// One driver half into floats with stride `step`.
void FromDriver(float* dest, int step, const void* half, long frames, int32_t type) {
    int format = LibraryFormat(type);
    if (format != FORMAT_NONE) {
        convertSamples(dest, half, FORMAT_PCMFLOAT, format, (unsigned)frames, step, 1, 1.0f);
    } else if (type == 4 || type == 20) {
        const double* in = static_cast<const double*>(half);
        for (long i = 0; i < frames; i++) dest[(size_t)i * (size_t)step] = (float)in[i];
    } else {
        for (long i = 0; i < frames; i++) dest[(size_t)i * (size_t)step] = 0.0f;
    }
}

// One driver period: copy the recorded input, pull a block from the mixer, then spread it over the
// output channels. The half, 0 or 1, selects the buffer of each channel to use, so other values
// are turned away. The time record is handed back unchanged.
void* BufferSwitchTimeInfo(void* time, long half, long) {
    OutputState* s = g_state;
    if (!s || (half != 0 && half != 1)) return time;
    Asio* d = Data(s);
    Output* o = Output::fromState(s);
    SystemI* sys = o->system;
    if (!sys || !d->bufferInfos) return time;
    int rate = 0, format = 0, C = 0;
    sys->getSoftwareFormat(&rate, &format, &C, nullptr, nullptr, nullptr);
    long frames = d->bufferPreferred;
    SoundI* sound = o->recordSound;
    bool ringFull = false;
    if (o->recording && sound && d->recordBuffer) {
        int S = sound->channels;
        for (long i = 0; i < d->inputCount; i++) {
            const HostAsioBufferInfo& b = d->bufferInfos[i];
            // Inputs beyond the record sound's channels are dropped.
            if (b.channel >= S) continue;
            // First sample of this channel at the write position: with 2 channels, position 512
            // and channel 1 the index is 512 * 2 + 1 = 1025, and FromDriver then steps by 2.
            float* dest = d->recordBuffer + (size_t)d->recordPosition * (size_t)S + (size_t)b.channel;
            FromDriver(dest, S, b.buffers[half], frames, d->channelInfos[i].sampleType);
        }
        d->recordPosition += (unsigned)frames;
        // The ring is exactly two blocks long, so a block never straddles its end: with 512 frames
        // the position goes 0, 512, then 1024 wraps to 0.
        if (d->recordPosition >= o->recordBufferLength) {
            d->recordPosition = 0;
            ringFull = !d->recordLoop;
        }
    }
    // Runs after the input copy, so a record update made during the mix can already see the new
    // block.
    int mixed = Output::ReadFromMixer(s, d->mixBuffer, (unsigned)frames);
    // Without the loop flag recording stops once the mix has taken the ring's last half.
    if (ringFull) o->recording = false;
    if (mixed == OK) {
        for (long k = 0; k < d->outputCount; k++) {
            // Output k sits behind all the inputs, in both arrays.
            const HostAsioBufferInfo& b = d->bufferInfos[d->inputCount + k];
            int32_t type = d->channelInfos[d->inputCount + k].sampleType;
            const float* source = nullptr;
            if (b.channel < C) {
                // The map chooses which mixer channel feeds output k: if entry 0 holds 1, the
                // first output plays channel 1 of the mix. Only 16 outputs have an entry; later
                // ones use 8, which is silent unless the mix has more than 8 channels.
                int m = k < 16 ? sys->advanced.speakerMap[k] : 8;
                // A map entry past the mixer's channels would read outside the block.
                if (m >= 0 && m < C) source = d->mixBuffer + m;
            }
            ToDriver(b.buffers[half], source, C, frames, type);
        }
        // Sent only after the output buffers are filled, and only to a driver that accepted the
        // call in Init.
        if (d->canOutputReady && g_driver) g_driver->outputReady();
    }
    return time;
}

// The callback form without a time record: it builds one and forwards to BufferSwitchTimeInfo. If
// the driver gives no position the record stays zero, so its valid flags are clear.
void BufferSwitch(long half, long direct) {
    uint8_t time[148] = {};
    int64_t position = 0, stamp = 0;
    if (g_driver && g_driver->getSamplePosition(&position, &stamp) == HOST_ASE_OK) {
        // The time record's system time, position and their valid flags.
        uint32_t flags = 3;
        memcpy(time + 24, &stamp, 8);
        memcpy(time + 32, &position, 8);
        memcpy(time + 48, &flags, 4);
    }
    BufferSwitchTimeInfo(time, half, direct);
}

void SampleRateChanged(double) {}

// Answers the driver's questions to the host. Selector 1 asks whether the selector in value is
// supported: value 5 gives 1, value 4 gives 0. Selector 2 reports the same version that HostInit
// stores.
long Message(long selector, long value, void*, double*) {
    switch (selector) {
    case 1: return value == 2 || value == 3 || (value >= 5 && value <= 9) ? 1 : 0;
    case 2: return 2;
    case 3: case 5: case 6: case 7: return 1;
    default: return 0;
    }
}

// Loads and initialises the driver, sizes the blocks from its answers, creates its buffers and
// publishes the output names. The caller's rate and format are overwritten with the device's rate
// and float. Early failures leave the list and driver in place for Close to release.
int Init(OutputState* s, int driver, unsigned, int* rate, int channels, int* format, int, int, void* extra) {
    Asio* d = Data(s);
    Output* o = Output::fromState(s);
    if (!rate || !format) return ERR_INVALID_PARAM;
    int r = EnsureList(d);
    if (r != OK) return r;
    if (!d->list->count) return ERR_OUTPUT_INIT;
    // A negative index selects the first driver.
    if (driver < 0) driver = 0;
    char name[256];
    if (ListGetName(d->list, driver, name, sizeof name) != 0 || !ListLoad(d->list, name)) return ERR_OUTPUT_INIT;
    *format = FORMAT_PCMFLOAT;
    AsioDriverInfo info{};
    info.systemHandle = extra;
    double deviceRate = 0;
    if (HostInit(&info) != HOST_ASE_OK) return ERR_OUTPUT_INIT;
    d->driverInitialised = true;
    // The preferred size must be positive because the mix block, the driver buffers and the record
    // ring are all sized from it.
    if (g_driver->getBufferSize(&d->bufferMin, &d->bufferMax, &d->bufferPreferred, &d->bufferGranularity) !=
            HOST_ASE_OK ||
        g_driver->getSampleRate(&deviceRate) != HOST_ASE_OK || d->bufferPreferred <= 0)
        return ERR_OUTPUT_INIT;
    *rate = (int)deviceRate;
    // A trial call: its result shows whether the driver wants to be told when output is ready.
    d->canOutputReady = g_driver->outputReady() == HOST_ASE_OK;
    if (g_driver->getChannels(&d->inputCount, &d->outputCount) != HOST_ASE_OK) return ERR_MEMORY;
    long total = d->inputCount + d->outputCount;
    // Checked before the counts are used as array sizes and indices.
    if (d->inputCount < 0 || d->outputCount < 0 || total > 4096) return ERR_OUTPUT_INIT;
    // At least one element is requested, so a driver without channels is not mistaken for a failed
    // allocation.
    d->bufferInfos = static_cast<HostAsioBufferInfo*>(WAVR_CALLOC(sizeof(HostAsioBufferInfo) * (size_t)(total ? total : 1)));
    d->channelInfos =
        static_cast<HostAsioChannelInfo*>(WAVR_CALLOC(sizeof(HostAsioChannelInfo) * (size_t)(total ? total : 1)));
    // The callback steps through this block by the channel count from getSoftwareFormat, so
    // channels has to agree with it.
    d->mixBuffer = static_cast<float*>(
        WAVR_CALLOC(sizeof(float) * (size_t)d->bufferPreferred * (size_t)(channels > 0 ? channels : 1)));
    // The pointers are cleared too, since Close would otherwise dispose driver buffers that were
    // never created.
    auto freeBlocks = [d] {
        if (d->bufferInfos) WAVR_FREE(d->bufferInfos);
        if (d->channelInfos) WAVR_FREE(d->channelInfos);
        if (d->mixBuffer) WAVR_FREE(d->mixBuffer);
        d->bufferInfos = nullptr;
        d->channelInfos = nullptr;
        d->mixBuffer = nullptr;
    };
    if (!d->bufferInfos || !d->channelInfos || !d->mixBuffer) {
        freeBlocks();
        return ERR_MEMORY;
    }
    for (long i = 0; i < total; i++) {
        bool input = i < d->inputCount;
        d->bufferInfos[i].isInput = input ? 1 : 0;
        // Channel numbers restart at 0 for the outputs: with 2 inputs, entry 3 is output channel
        // 1.
        d->bufferInfos[i].channel = (int32_t)(input ? i : i - d->inputCount);
    }
    d->callbacks = HostAsioCallbacks{BufferSwitch, SampleRateChanged, Message, BufferSwitchTimeInfo};
    // Set before the driver receives the callbacks, because they find their instance only through
    // this pointer.
    g_state = s;
    if (g_driver->createBuffers(d->bufferInfos, total, d->bufferPreferred, &d->callbacks) != HOST_ASE_OK) {
        freeBlocks();
        return ERR_OUTPUT_BUFFER;
    }
    SystemI* sys = o->system;
    FreeSystemNames(sys);
    // Sized for all channels as an upper bound, though only outputs are stored.
    sys->asioChannelNames = static_cast<const char**>(WAVR_CALLOC(sizeof(char*) * (size_t)(total ? total : 1)));
    if (!sys->asioChannelNames) return ERR_MEMORY;
    for (long i = 0; i < total; i++) {
        HostAsioChannelInfo& c = d->channelInfos[i];
        // The channel number and direction are the question; the driver fills in the sample type
        // and name that go with them.
        c.channel = d->bufferInfos[i].channel;
        c.isInput = d->bufferInfos[i].isInput;
        if (g_driver->getChannelInfo(&c) != HOST_ASE_OK) break;
        c.name[sizeof c.name - 1] = 0;
        // The table points into channelInfos, so the names last only until Close frees that array.
        if (!c.isInput) sys->asioChannelNames[sys->asioChannelNameCount++] = c.name;
    }
    return OK;
}

// The handle is the driver list, not the driver object, and is null while no list has been built.
int GetHandle(OutputState* s, void** handle) {
    if (!handle) return ERR_INVALID_PARAM;
    *handle = Data(s)->list;
    return OK;
}

// Needs a driver loaded by Init; buffer callbacks begin once it has started.
int Start(OutputState*) {
    if (!g_driver || g_driver->start() != HOST_ASE_OK) return ERR_OUTPUT_DRIVER_CALL;
    return OK;
}

// Stops the callbacks but keeps driver and buffers, which only Close takes down.
int Stop(OutputState*) {
    if (!g_driver || g_driver->stop() != HOST_ASE_OK) return ERR_OUTPUT_DRIVER_CALL;
    return OK;
}

int RecordGetNumDrivers(OutputState*, int* count) {
    if (!count) return ERR_INVALID_PARAM;
    *count = 1;
    return OK;
}

// The single record device carries the name of list entry 0.
int RecordGetDriverInfo(OutputState* s, int id, char* name, int capacity, uint8_t*) {
    if (id != 0) return ERR_INVALID_PARAM;
    int r = EnsureList(Data(s));
    if (r != OK) return r;
    if (name && capacity > 0) ListGetName(Data(s)->list, 0, name, capacity);
    return OK;
}

// Prepares the ring only; the recording flag that lets the callback write is not set here. It must
// follow Init, which supplies the block size.
int RecordStart(OutputState* s, SoundI* sound, bool loop) {
    Asio* d = Data(s);
    Output* o = Output::fromState(s);
    if (!sound) return ERR_INVALID_PARAM;
    d->recordLoop = loop;
    // Two driver blocks, counted in frames: a preferred size of 512 gives 1024.
    o->recordBufferLength = 2u * (unsigned)d->bufferPreferred;
    o->recordFormat = FORMAT_PCMFLOAT;
    if (d->recordBuffer) WAVR_FREE(d->recordBuffer);
    d->recordBuffer = static_cast<float*>(
        WAVR_CALLOC(sizeof(float) * o->recordBufferLength * (size_t)(sound->channels > 0 ? sound->channels : 1)));
    if (!d->recordBuffer) return ERR_MEMORY;
    d->recordPosition = 0;
    return OK;
}

// Clearing the flag stops the callback from writing. The ring itself stays allocated until the
// next RecordStart or Close.
int RecordStop(OutputState* s) {
    Asio* d = Data(s);
    Output::fromState(s)->recording = false;
    d->recordPosition = 0;
    return OK;
}

int RecordGetPosition(OutputState* s, unsigned* position) {
    if (!position) return ERR_INVALID_PARAM;
    *position = Data(s)->recordPosition;
    return OK;
}

int RecordLock(OutputState* s, unsigned offset, unsigned length, void** p1, void** p2, unsigned* l1, unsigned* l2) {
    Asio* d = Data(s);
    Output* o = Output::fromState(s);
    if (!o->recordSound || !d->recordBuffer) return ERR_INTERNAL;
    // Offset and length are in bytes, unlike the record position: 1024 frames of 2 float channels
    // make 8192 bytes, so 8191 is the last offset accepted.
    unsigned ring = o->recordBufferLength * (unsigned)o->recordSound->channels * (unsigned)sizeof(float);
    if (offset >= ring) return ERR_INVALID_PARAM;
    WavrRingLock(reinterpret_cast<uint8_t*>(d->recordBuffer), ring, offset, length, p1, p2, l1, l2);
    return OK;
}

int RecordUnlock(OutputState*, void*, void*, unsigned, unsigned) { return OK; }

}  // namespace

// Built once, on the first call, and shared afterwards. Callbacks not assigned here stay null from
// the value initialisation.
const OutputDescription* WavrOutputAsioDescription() {
    static const OutputDescription d = [] {
        OutputDescription x{};
        x.name = "WAVR ASIO Output";
        x.version = 0x10100;
        // No mixer thread is needed, because the driver's own callback pulls each block.
        x.polling = 0;
        x.getNumDrivers = GetNumDrivers;
        x.getDriverName = GetDriverName;
        x.getDriverCaps = GetDriverCaps;
        x.init = Init;
        x.close = Close;
        x.getHandle = GetHandle;
        x.start = Start;
        x.stop = Stop;
        x.recordGetNumDrivers = RecordGetNumDrivers;
        x.recordGetDriverInfo = RecordGetDriverInfo;
        x.recordStart = RecordStart;
        x.recordStop = RecordStop;
        x.recordGetPosition = RecordGetPosition;
        x.recordLock = RecordLock;
        x.recordUnlock = RecordUnlock;
        x.type = OUTPUTTYPE_ASIO;
        x.instanceSize = sizeof(Asio);
        return x;
    }();
    return &d;
}

}  // namespace WAVR
