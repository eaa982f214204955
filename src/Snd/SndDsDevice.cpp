// The DirectSound device: every device sound is a secondary buffer holding the sound's PCM
// (or a stream's ring). The device places sounds in hardware or software buffers, duplicates
// them for simultaneous plays, detects the driver's EAX level and drives EAX reverb through
// property sets.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Host/DSound/HostDSound.h"
#include "Snd/SndInternal.h"

using namespace HostDs;

namespace {

// Plays sounds through DirectSound buffers, with a device sound being the buffer's interface
// pointer. Init loads the library, creates the device and primary buffer, counts hardware channels
// and probes EAX; the other calls work on what it left. CreateSound makes the master or stream
// buffer, DuplicateSound makes a playable copy in hardware or software, and PlaySound applies the
// description and starts it. 3-D changes are deferred and take effect together when SetListener
// commits them. A lost driver sets a flag that stays until ClearFailed.
const Guid kAlgorithmStored = Guid::Parse("{00000000-0000-0000-0000-00C000000000}");
const Guid kNoVirtualization = Guid::Parse("{C241333F-1C1B-11D2-94F5-00C04FC28ACA}");
// These four sets receive the reverb and occlusion blocks. The same ids appear as text in the
// level 2 and 3 probes below.
const Guid kEax2Listener = Guid::Parse("{0306A6A8-B224-11D2-99E5-0000E8D8C722}");
const Guid kEax2Buffer = Guid::Parse("{0306A6A7-B224-11D2-99E5-0000E8D8C722}");
const Guid kEax3Listener = Guid::Parse("{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}");
const Guid kEax3Buffer = Guid::Parse("{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}");

struct EaxProbe {
    const char* set;
    u32 id;
};
// One EAX level and the properties a driver must support to have it. The level is tried only when
// the allowed maximum is greater than needsMaxAbove; count says how many of the six probe slots
// are filled.
struct EaxLevel {
    u32 level;
    u32 needsMaxAbove;
    EaxProbe probes[6];
    u32 count;
};
// Ordered from the highest level down, because DetectEax stops at the first one fully supported.
const EaxLevel kEaxLevels[4] = {
    {5, 4,
     {{"{57E13437-B932-4AB2-B8BD-5266C1A887EE}", 1}, {"{91F9590F-C388-407A-84B0-1BAE0EF71ABC}", 0x10001},
      {"{8F5F7ACA-9608-4965-8137-8213C7B9D9DE}", 0x10001}, {"{3C0F5252-9834-46F0-A1D8-5B95C4A00A30}", 0x10001},
      {"{E2EB0EAA-E806-45E7-9F86-06C1571A6FA3}", 0x10001}, {"{5EDF82F0-24A7-4F38-8E64-2F09CA05DEE1}", 1}},
     6},
    {4, 3,
     {{"{1D4870AD-0DEF-43C0-A40C-523632296342}", 1}, {"{C4D79F1E-F1AC-436B-A81D-A738E7045469}", 0x10001},
      {"{08C00E96-74BE-4491-93AA-E8AD35A49117}", 0x10001}, {"{1D433B88-F0F6-4637-919F-60E7E06B5EDD}", 0x10001},
      {"{EFFF08EA-C7D8-44AB-93AD-6DBD5F910064}", 0x10001}, {"{1B86B823-22DF-4EAE-8B3C-1278CE544227}", 1}},
     6},
    {3, 2, {{"{A8FA6882-B476-11D3-BDB9-00C0F02DDF87}", 1}, {"{A8FA6881-B476-11D3-BDB9-00C0F02DDF87}", 1}}, 2},
    {2, 1, {{"{0306A6A8-B224-11D2-99E5-0000E8D8C722}", 1}, {"{0306A6A7-B224-11D2-99E5-0000E8D8C722}", 1}}, 2},
};

// Indexed by level. Detection never yields 1; its name keeps the later ones in place.
const char* kEaxNames[6] = {"None", "EAX 1", "EAX 2", "EAX 3", "EAX 4", "EAX 5"};

Buffer* Buf(SndDeviceSound s) { return (Buffer*)s; }

// Appends four raw bytes without padding, so the order of the Put calls is the memory layout the
// driver reads.
void Put(std::string* out, const void* v) { out->append((const char*)v, 4); }
void PutI(std::string* out, i32 v) { Put(out, &v); }
void PutF(std::string* out, float v) { Put(out, &v); }
void PutU(std::string* out, u32 v) { Put(out, &v); }

// Holds the DirectSound objects, the settings and the results of the last start. The settings
// outlive Shutdown and are used again by the next Init. The decode thread calls CreateSound while
// the game thread uses the device, hence the atomic counters.
class DsDevice : public SndDevice {
public:
    // True while a successful Load still has to be matched by Free.
    bool loaded = false;
    Device* ds = nullptr;
    Buffer* primary = nullptr;
    Listener* listener = nullptr;
    Buffer* eaxBuffer = nullptr;
    Buffer* propertySet = nullptr;
    u32 descSize = 36;  // decided when the primary buffer is made
    // Set by the decode thread's and the game thread's calls alike, read by both.
    std::atomic<u32> failed{0};
    // Buffers placed in hardware: raised by CreateSound and DuplicateSound, lowered when
    // ReleaseSound drops the last reference.
    std::atomic<u32> hardwareCount{0};
    u32 maxHardware = 256;
    u32 maxEax = 5;
    u32 hw2d = 0;
    u32 hw3d = 0;
    u32 eaxFound = 0;
    u32 eaxUsed = 0;
    u32 speakerCode = 0;
    u32 speakerOverride = 0;
    char deviceName[48] = "Unknown Device";
    char vendorName[48] = "Unknown Vendor";
    float rolloff = 1.0f;
    // Distances are factors of a sound's range. With the default range of 600, the minimum
    // distance is 0.15 * 600 = 90 units and the maximum 15 * 600 = 9000.
    float minBase = 0.15f;
    float maxBase = 15.0f;
    float defaultScale = 600.0f;
    u32 driverCount = 0;
    // Keeps the report section from being added again when the device is started anew.
    bool reported = false;

    // Only a missing driver counts as a failure of the device; other errors concern the one call.
    void MarkIfNoDriver(Result r) {
        if ((u32)r == DSERR_NODRIVER) failed.store(1);
    }

    void DropHardwareSound() {
        u32 n = hardwareCount.load();
        // A failed exchange reloads n, so the loop retries with the current count and stops at
        // zero instead of wrapping.
        while (n && !hardwareCount.compare_exchange_weak(n, n - 1)) {
        }
    }

    // Creates a buffer with the description size the device takes.
    Result Create(u32 flags, u32 bytes, const WaveFormat* format, const Guid& algorithm, Buffer** out) {
        BufferDesc d{descSize, flags, bytes, format, algorithm};
        return ds->CreateSoundBuffer(&d, out);
    }

    // Creates the primary buffer, first with the full description and, when that is refused,
    // with the older 20-byte one, which then serves every later buffer.
    Result CreatePrimary(u32 flags) {
        BufferDesc d{descSize, flags | DSBCAPS_PRIMARYBUFFER, 0, nullptr, Guid{}};
        Result r = ds->CreateSoundBuffer(&d, &primary);
        // The short form is tried only while the full one is in force. If both are refused,
        // descSize stays 36 and a second call with other flags can try both again.
        if (r != DS_OK && descSize == 36) {
            d.size = 20;
            r = ds->CreateSoundBuffer(&d, &primary);
            if (r == DS_OK) descSize = 20;
        }
        return r;
    }

    // Finds the number of free hardware channels by creating tiny 16-bit mono buffers until one is
    // refused, 256 at most, then releasing them. The control flag selects which kind is counted.
    u32 CountHardware(u32 control) {
        WaveFormat f{1, 1, 44100, 88200, 2, 16, 0};
        Buffer* made[256];
        u32 n = 0;
        try {
            while (n < 256) {
                Buffer* b = nullptr;
                if (Create(DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY |
                               DSBCAPS_LOCHARDWARE | control,
                           16, &f, Guid{}, &b) != DS_OK)
                    break;
                made[n++] = b;
            }
        } catch (...) {
            // Releases the buffers made so far and passes the exception on to the guard in Init.
            for (u32 i = 0; i < n; i++) made[i]->Release();
            throw;
        }
        for (u32 i = 0; i < n; i++) made[i]->Release();
        return n;
    }

    bool Supports(const char* set, u32 id) {
        u32 support = 0;
        // Bits 1 and 2 stand for get and set; both must be supported.
        return propertySet->QuerySupport(Guid::Parse(set), id, &support) == DS_OK && (support & 3) == 3;
    }

    // Leaves the highest level whose probes all succeed, or 0. With a maximum of 3, levels 5 and 4
    // are skipped (3 > 4 and 3 > 3 are false) and level 3 is tried first.
    void DetectEax() {
        eaxFound = 0;
        if (!propertySet) return;
        for (const EaxLevel& l : kEaxLevels) {
            if (!(maxEax > l.needsMaxAbove)) continue;
            bool all = true;
            for (u32 i = 0; i < l.count && all; i++) all = Supports(l.probes[i].set, l.probes[i].id);
            if (all) {
                eaxFound = l.level;
                return;
            }
        }
    }

    struct EnumContext {
        DsDevice* device;
        Guid defaultId;
        std::string report;
    };

    // Called once per driver; returning true keeps the enumeration going, so the rest are counted
    // as well. The entry without an id, DirectSound's alias for the primary driver, is not
    // counted. Details are taken only from the default playback driver.
    static bool OnDriver(const Guid* guid, const char* description, const char* module, void* context) {
        EnumContext* c = (EnumContext*)context;
        if (!guid || !description || !module) return true;
        c->device->driverCount++;
        if (!(*guid == c->defaultId)) return true;
        u32 size = 0, ms = 0, ls = 0;
        bool english = false;
        std::string company;
        // Without readable version data of reasonable size, the names keep their "Unknown" values.
        if (!GetDriverVersion(module, &size, &ms, &ls, &english, &company) || size > 8192) return true;
        char line[512];
        snprintf(line, sizeof line, "Description  = %s\r\nModule       = %s\r\nVersion (MS) = 0x%08x\r\nVersion (LS) = 0x%08x\r\n",
                 description, module, ms, ls);
        c->report += line;
        StrCopyA(c->device->deviceName, description, sizeof c->device->deviceName);
        if (english) {
            snprintf(line, sizeof line, "Company      = %s\r\n", company.c_str());
            c->report += line;
            StrCopyA(c->device->vendorName, company.c_str(), sizeof c->device->vendorName);
        }
        return true;
    }

    // Names are reset and looked up on each start, while the report is added once. Runs after the
    // channel counts and DetectEax because it prints their results.
    void EnumerateAndReport() {
        snprintf(deviceName, sizeof deviceName, "Unknown Device");
        snprintf(vendorName, sizeof vendorName, "Unknown Vendor");
        EnumContext c{this, Guid{}, std::string()};
        GetDeviceID(DSDEVID_DefaultPlayback, &c.defaultId);
        DirectSoundEnumerateA(OnDriver, &c);
        if (reported) return;
        reported = true;
        char line[256];
        snprintf(line, sizeof line, "3D channels  = %i\r\n2D channels  = %i\r\nEAX support  = %s\r\nDevice count = %i\r\n",
                 (int)hw3d, (int)hw2d, kEaxNames[eaxFound < 6 ? eaxFound : 0], (int)driverCount);
        c.report += line;
        EdReportAddSection("DirectSound Device Info", c.report.c_str());
    }

    // Releases the interfaces before the device that made them and clears each pointer, so a
    // repeated call does nothing.
    void ReleaseAll() {
        if (propertySet) propertySet->Release();
        propertySet = nullptr;
        if (eaxBuffer) eaxBuffer->Release();
        eaxBuffer = nullptr;
        if (listener) listener->Release();
        listener = nullptr;
        if (primary) primary->Release();
        primary = nullptr;
        if (ds) ds->Release();
        ds = nullptr;
    }

    // ---- the slots ----

    void AddRefSound(SndDeviceSound s) override {
        if (!s) EdAssertFail("", "DsDev", 776);
        Buf(s)->AddRef();
    }

    SndDeviceSound CreateSound(u32 flags, const SndFormat* format, u32 bytes, const void* data) override {
        if (!ds) return 0;
        // Volume control is needed by SetVolume, and global focus keeps the sound audible when
        // another window is in front.
        u32 caps = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
        Guid algorithm{};
        if (flags & SND_STREAMED) {
            // A stream needs an accurate play cursor to know which part of its ring can be
            // refilled.
            caps |= DSBCAPS_GETCURRENTPOSITION2;
            if (SndGetMixingMode() == 0) {
                caps |= DSBCAPS_LOCHARDWARE;
                algorithm = kAlgorithmStored;
            } else {
                caps |= DSBCAPS_LOCSOFTWARE;
            }
        } else {
            // A whole sound stays in software because it is the master copy; DuplicateSound
            // decides where the played copies go.
            caps |= DSBCAPS_LOCSOFTWARE;
        }
        if (flags & SND_FREQUENCY) caps |= DSBCAPS_CTRLFREQUENCY;
        // Without a listener a 3-D sound is made as a plain one. 3-D and pan control exclude each
        // other in DirectSound, hence the else.
        if ((flags & SND_3D) && listener) {
            caps |= DSBCAPS_CTRL3D | DSBCAPS_MUTE3DATMAXDISTANCE;
            // For software 3-D buffers the quality level picks the algorithm: 2 and below takes
            // kNoVirtualization.
            if (caps & DSBCAPS_LOCSOFTWARE) algorithm = SndGetQualityLevel() <= 2 ? kNoVirtualization : kAlgorithmStored;
        } else if (flags & SND_PAN) {
            caps |= DSBCAPS_CTRLPAN;
        }
        WaveFormat wf{format->formatTag, format->channels, format->samplesPerSec, format->avgBytesPerSec,
                      format->blockAlign, format->bitsPerSample, 0};
        Buffer* b = nullptr;
        Result r = Create(caps, bytes, &wf, algorithm, &b);
        Buffer* b8 = nullptr;
        if (r == DS_OK) {
            r = b->QueryInterface(IID_DirectSoundBuffer8, (void**)&b8);
            // The newer interface holds its own reference, so the first one is dropped whether or
            // not the query succeeded; on failure this frees the buffer.
            b->Release();
        }
        if (r != DS_OK) {
            LogPrintf(2, "DsDevice::CreateSound() failed %#x", (u32)r);
            MarkIfNoDriver(r);
            return 0;
        }
        // Without data the buffer is returned unfilled, for the caller to write through LockSound.
        if (data) {
            void* p1 = nullptr;
            void* p2 = nullptr;
            u32 b1 = 0, b2 = 0;
            r = b8->Lock(0, bytes, &p1, &b1, &p2, &b2, 0);
            if (r != DS_OK) {
                LogPrintf(2, "DsDev::CreateSound() lock failed %#x", (u32)r);
                b8->Release();
                return 0;
            }
            memcpy(p1, data, b1);
            if (p2 && b2) memcpy(p2, (const u8*)data + b1, b2);
            r = b8->Unlock(p1, b1, p2, b2);
            // A failed unlock is only logged; the buffer is still returned.
            if (r != DS_OK) LogPrintf(0, "DsDev::CreateSound() unlock failed %#x", (u32)r);
        }
        if (caps & DSBCAPS_LOCHARDWARE) hardwareCount++;
        return (SndDeviceSound)b8;
    }

    // The objects are released before Free gives back the library that implements them. Also
    // called from Start after a partial start.
    void Shutdown() override {
        ReleaseAll();
        if (loaded) Free();
        loaded = false;
    }

    SndDeviceSound DuplicateSound(SndDeviceSound s) override {
        if (!s) EdAssertFail("", "DsDev", 925);
        Buffer* source = Buf(s);
        Caps caps{};
        source->GetCaps(&caps);
        u32 mode = SndGetMixingMode();
        // Mode 2 never uses hardware, mode 1 uses it for 3-D sounds, mode 0 for any sound, each
        // time only below the hardware limit.
        if (mode != 2 && (mode != 1 || (caps.flags & DSBCAPS_CTRL3D)) && hardwareCount < maxHardware) {
            WaveFormat wf{};
            source->GetFormat(&wf);
            Buffer* copy = nullptr;
            // A hardware copy is a new buffer filled with the samples, because a DirectSound
            // duplicate shares the source's memory and so its location.
            u32 flags = (caps.flags & ~DSBCAPS_LOCSOFTWARE) | DSBCAPS_LOCHARDWARE;
            if (Create(flags, caps.bufferBytes, &wf, Guid{}, &copy) == DS_OK) {
                // On failure CopyInto has already released the copy, so falling through to the
                // software path leaks nothing.
                if (CopyInto(copy, source, caps.bufferBytes)) {
                    hardwareCount++;
                    return (SndDeviceSound)copy;
                }
            }
        }
        // Mode 0 takes hardware or nothing; the other modes fall back to a duplicate that shares
        // the samples but plays on its own.
        if (mode == 0) return 0;
        if (!ds) EdAssertFail("", "DsDev", 1023);
        Buffer* dup = nullptr;
        Result r = ds->DuplicateSoundBuffer(source, &dup);
        Buffer* dup8 = nullptr;
        if (r == DS_OK) {
            r = dup->QueryInterface(IID_DirectSoundBuffer8, (void**)&dup8);
            dup->Release();
        }
        if (r != DS_OK) {
            MarkIfNoDriver(r);
            return 0;
        }
        return (SndDeviceSound)dup8;
    }

    // Copies the source's samples into a fresh hardware buffer; false (the copy released)
    // when a lock fails.
    bool CopyInto(Buffer* copy, Buffer* source, u32 bytes) {
        void *d1 = nullptr, *d2 = nullptr, *s1 = nullptr, *s2 = nullptr;
        u32 db1 = 0, db2 = 0, sb1 = 0, sb2 = 0;
        Result r = copy->Lock(0, bytes, &d1, &db1, &d2, &db2, 0);
        if (r != DS_OK) {
            LogPrintf(0, "DsDev::DsLock() failed %#x", (u32)r);
            copy->Release();
            return false;
        }
        r = source->Lock(0, bytes, &s1, &sb1, &s2, &sb2, 0);
        if (r != DS_OK) {
            LogPrintf(0, "DsDev::DsLock() failed %#x", (u32)r);
            // The target is already locked here, so it is unlocked before it is released.
            copy->Unlock(d1, db1, d2, db2);
            copy->Release();
            return false;
        }
        // A lock of the whole buffer from offset 0 does not wrap, so the first part holds all the
        // samples. The smaller size keeps the copy within both locks.
        memcpy(d1, s1, db1 < sb1 ? db1 : sb1);
        r = source->Unlock(s1, sb1, s2, sb2);
        if (r != DS_OK) LogPrintf(0, "DsUnlock failed %#x", (u32)r);
        r = copy->Unlock(d1, db1, d2, db2);
        if (r != DS_OK) LogPrintf(0, "DsUnlock failed %#x", (u32)r);
        return true;
    }

    u32 HasFailed() override { return failed.load(); }
    u32 GetHardwareSoundCount() override { return hardwareCount; }
    const char* GetDeviceName() override { return deviceName; }
    u32 GetEaxLevel() override { return eaxFound; }
    u32 Get2dChannelCount() override { return hw2d; }
    u32 Get3dChannelCount() override { return hw3d; }

    // Returns 0 and leaves the position unwritten when the cursor cannot be read.
    u32 GetPlayPosition(SndDeviceSound s, u32* position) override {
        u32 play = 0;
        if (Buf(s)->GetCurrentPosition(&play, nullptr) != DS_OK) return 0;
        *position = play;
        return 1;
    }

    u32 GetSpeakerConfig() override { return speakerCode; }
    const char* GetVendorName() override { return vendorName; }

    // The start runs under a guard: a driver that throws fails the start, and what was made
    // before is released.
    u32 Init() override {
        try {
            return Start();
        } catch (...) {
            LogPrintf(2, "DirectSound initialization exception caught");
        }
        // Shutdown calls into the same driver and may throw too, so it has a guard of its own.
        try {
            Shutdown();
        } catch (...) {
            // The driver is past trusting: its objects are forgotten.
            propertySet = eaxBuffer = primary = nullptr;
            listener = nullptr;
            ds = nullptr;
            loaded = false;
        }
        return 0;
    }

    // Builds the device in dependency order and returns 1 on success. Early failures go through
    // Shutdown. A missing listener, hardware buffer or property set is not a failure; it only
    // turns off 3-D or EAX.
    u32 Start() {
        driverCount = 0;
        hardwareCount = 0;
        // The cooperative level below is set on this window, so there is no start without one.
        if (!SndGetWindow()) return 0;
        if (!Load()) return 0;
        loaded = true;
        if (DirectSoundCreate8(nullptr, &ds) != DS_OK) {
            Shutdown();
            return 0;
        }
        // An earlier start may have settled on the 20-byte form; this one tries the full size
        // again.
        descSize = 36;
        u32 devCaps = 0;
        ds->GetCaps(&devCaps);
        u32 config = 0;
        ds->GetSpeakerConfig(&config);
        // The low byte holds the speaker layout and higher bits its geometry. Layouts not listed
        // are reported as 0.
        switch (config & 0xFF) {
            case 3: speakerCode = 1; break;
            case 5: speakerCode = 2; break;
            case 6: speakerCode = 3; break;
            case 7: speakerCode = 4; break;
            default: speakerCode = 0; break;
        }
        // Any non-zero override selects stereo. The layout was read before, so speakerCode still
        // tells what was configured earlier.
        if (speakerOverride) ds->SetSpeakerConfig(DSSPEAKER_STEREO);
        bool priority = ds->SetCooperativeLevel(SndGetWindow(), DSSCL_PRIORITY) == DS_OK;
        // Normal level still plays sound but does not allow setting the primary format, which is
        // why that step below depends on priority.
        if (!priority) ds->SetCooperativeLevel(SndGetWindow(), DSSCL_NORMAL);
        // A primary buffer without 3-D control is accepted as second best; the listener then stays
        // null and sounds play flat.
        if (CreatePrimary(DSBCAPS_CTRL3D) != DS_OK && CreatePrimary(0) != DS_OK) {
            Shutdown();
            return 0;
        }
        Caps pc{};
        primary->GetCaps(&pc);
        if (pc.flags & DSBCAPS_CTRL3D) {
            if (primary->QueryInterface(IID_DirectSound3DListener, (void**)&listener) == DS_OK) {
                // One world unit counts as 0.0254 m, an inch. Both settings wait for the first
                // commit in SetListener.
                listener->SetDistanceFactor(0.0254f, DS3D_DEFERRED);
                listener->SetRolloffFactor(rolloff, DS3D_DEFERRED);
            } else {
                listener = nullptr;
            }
        }
        if (priority) {
            WaveFormat f{1, 2, 44100, 176400, 4, 16, 0};
            primary->SetFormat(&f);
        }
        // Keeps the mixer running between sounds, so that starting one does not have to start the
        // mixer.
        primary->Play(0, 0, DSBPLAY_LOOPING);
        // Counted before the EAX buffer is made, since that buffer would take one of the channels.
        hw3d = CountHardware(DSBCAPS_CTRL3D);
        hw2d = CountHardware(DSBCAPS_CTRLPAN);
        WaveFormat f16{1, 1, 44100, 88200, 2, 16, 0};
        // This small hardware 3-D buffer is never played; it is kept because the listener's
        // property set is reached through a buffer. If it cannot be made, there is no EAX.
        if (Create(DSBCAPS_LOCHARDWARE | DSBCAPS_CTRL3D, 16, &f16, Guid{}, &eaxBuffer) == DS_OK) {
            if (eaxBuffer->QueryInterface(IID_KsPropertySet, (void**)&propertySet) != DS_OK) {
                propertySet = nullptr;
                eaxBuffer->Release();
                eaxBuffer = nullptr;
            }
        } else {
            eaxBuffer = nullptr;
        }
        DetectEax();
        EnumerateAndReport();
        eaxUsed = eaxFound < maxEax ? eaxFound : maxEax;
        // SetEnvironment and SetSoundEnvironment know the layouts of levels 2 and 3 only, so a
        // driver with level 5 is driven as level 3, while GetEaxLevel still reports 5.
        if (eaxUsed > 3) eaxUsed = 3;
        return 1;
    }

    u32 LockSound(SndDeviceSound s, u32 offset, u32 bytes, void** p1, u32* b1, void** p2, u32* b2) override {
        Result r = Buf(s)->Lock(offset, bytes, p1, b1, p2, b2, 0);
        // A lost buffer gets its memory back from Restore, but not its samples; the lock is then
        // tried once more.
        if ((u32)r == DSERR_BUFFERLOST) {
            Buf(s)->Restore();
            r = Buf(s)->Lock(offset, bytes, p1, b1, p2, b2, 0);
        }
        return r == DS_OK;
    }

    void PlaySound(const SndPlayDesc* desc, const SndFormat* format, SndDeviceSound s) override {
        SetVolume(s, desc->resultVolume);
        if (!s) EdAssertFail("", "DsDev", 1302);
        Buffer* b = Buf(s);
        if (desc->flags & SND_PAN) b->SetPan((i32)(desc->pan * 10000.0f));
        // The description holds a factor: 1.5 on a 22050 Hz format plays at 33075 Hz.
        if (desc->flags & SND_FREQUENCY) b->SetFrequency((u32)((float)format->samplesPerSec * desc->frequency));
        if (!failed && (desc->flags & SND_3D) && listener) {
            Buffer* b3 = nullptr;
            // The query fails for a buffer made without 3-D control, and the sound then starts
            // without a position.
            if (b->QueryInterface(IID_DirectSound3DBuffer, (void**)&b3) == DS_OK) {
                // The sound's own range replaces the default one; both distances scale with it.
                float scale = (desc->flags & SND_RANGE) ? desc->range : defaultScale;
                b3->SetMinDistance(minBase * scale, DS3D_DEFERRED);
                b3->SetMaxDistance(maxBase * scale, DS3D_DEFERRED);
                b3->SetPosition(desc->position[0], desc->position[1], desc->position[2], DS3D_DEFERRED);
                b3->Release();
            }
        }
        // Timed sounds loop to fill their duration, and streams loop because their buffer is a
        // ring. Neither ends by itself; StopLooping or a release has to end it.
        bool looping = (desc->flags & (SND_LOOP | SND_TIMED | SND_STREAMED)) != 0;
        Result r = b->Play(0, 0, looping ? (u32)DSBPLAY_LOOPING : 0u);
        MarkIfNoDriver(r);
    }

    u32 IsPlaying(SndDeviceSound s) override {
        if (!s) EdAssertFail("", "DsDev", 1376);
        u32 status = 0;
        Result r = Buf(s)->GetStatus(&status);
        // A vanished driver marks the device failed and the sound counts as not playing.
        if ((u32)r == DSERR_NODRIVER) {
            failed.store(1);
            return 0;
        }
        return r == DS_OK && (status & DSBSTATUS_PLAYING);
    }

    u32 ReleaseSound(SndDeviceSound s) override {
        if (!s) EdAssertFail("", "DsDev", 1390);
        Caps caps{};
        // Read before the release, after which the buffer may no longer exist. The hardware count
        // drops only with the last reference.
        Buf(s)->GetCaps(&caps);
        u32 left = Buf(s)->Release();
        if ((caps.flags & DSBCAPS_LOCHARDWARE) && left == 0) DropHardwareSound();
        return left;
    }

    // Read during the start only, as is the speaker override, so a change waits for the next Init.
    // The hardware limit below is checked at every duplicate.
    void SetMaxEaxLevel(u32 level) override { maxEax = level; }
    void SetMaxHardwareSounds(u32 count) override { maxHardware = count; }
    void SetSpeakerOverride(u32 option) override { speakerOverride = option; }

    // The rolloff reaches a running listener at once; without one it is kept for the next start.
    // The distance factors and default range apply to sounds played from now on.
    void Set3dSettings(float r, float n, float scale, float range) override {
        rolloff = r;
        minBase = n;
        maxBase = scale;
        defaultScale = range;
        if (listener) listener->SetRolloffFactor(rolloff, DS3D_IMMEDIATE);
    }

    void ClearFailed() override { failed.store(0); }

    void StopLooping(SndDeviceSound s) override {
        if (!s) EdAssertFail("", "DsDev", 1456);
        // Play on a buffer that is already playing does not rewind it; it only replaces the flags,
        // here clearing the loop.
        Buf(s)->Play(0, 0, 0);
    }

    void SetFrequency(SndDeviceSound s, u32 hz) override {
        if (!s) EdAssertFail("", "DsDev", 1489);
        Buf(s)->SetFrequency(hz);
    }

    // Places the listener with negative z as up, then commits. The commit also applies the
    // positions and distances deferred by PlaySound and SetSoundPosition, so changes made after it
    // wait for the next call.
    void SetListener(const float position[3], const float forward[3]) override {
        if (!listener) return;
        listener->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
        listener->SetOrientation(forward[0], forward[1], forward[2], 0.0f, 0.0f, -1.0f, DS3D_DEFERRED);
        listener->CommitDeferredSettings();
    }

    // Turns EAX off until the next start: with eaxUsed at 0, both environment calls return at
    // once.
    void DropPropertySet() {
        if (propertySet) propertySet->Release();
        propertySet = nullptr;
        if (eaxBuffer) eaxBuffer->Release();
        eaxBuffer = nullptr;
        eaxUsed = 0;
    }

    // Sends the listener's reverb as one block in the layout of the level in use: 14 values (56
    // bytes) for level 2, 28 values (112 bytes) for level 3. Adding, removing or reordering a Put
    // shifts the fields after it. The low-frequency, panning, echo and modulation values exist
    // only in the level 3 block.
    void SetEnvironment(const SndEnvironment* e) override {
        if (!listener || !propertySet || (eaxUsed != 2 && eaxUsed != 3)) return;
        std::string d;
        const Guid* set;
        if (eaxUsed == 2) {
            set = &kEax2Listener;
            PutI(&d, e->room), PutI(&d, e->roomHF), PutF(&d, e->roomRolloff), PutF(&d, e->decayTime);
            PutF(&d, e->decayHFRatio), PutI(&d, e->reflections), PutF(&d, e->reflectionsDelay), PutI(&d, e->reverb);
            PutF(&d, e->reverbDelay), PutU(&d, 0), PutF(&d, 7.5f), PutF(&d, e->diffusion);
            PutF(&d, e->airAbsorptionHF), PutU(&d, 0x20);
        } else {
            set = &kEax3Listener;
            PutU(&d, 0), PutF(&d, 7.5f), PutF(&d, e->diffusion), PutI(&d, e->room), PutI(&d, e->roomHF);
            PutI(&d, e->roomLF), PutF(&d, e->decayTime), PutF(&d, e->decayHFRatio), PutF(&d, e->decayLFRatio);
            PutI(&d, e->reflections), PutF(&d, e->reflectionsDelay);
            for (float p : e->reflectionsPan) PutF(&d, p);
            PutI(&d, e->reverb), PutF(&d, e->reverbDelay);
            for (float p : e->reverbPan) PutF(&d, p);
            PutF(&d, e->echoTime), PutF(&d, e->echoDepth), PutF(&d, e->modulationTime), PutF(&d, e->modulationDepth);
            PutF(&d, e->airAbsorptionHF), PutF(&d, 5000.0f), PutF(&d, 250.0f), PutF(&d, e->roomRolloff);
            PutU(&d, 0x20);
        }
        // A driver that refuses the block is not asked again.
        if (propertySet->Set(*set, 1, nullptr, 0, d.data(), (u32)d.size()) != DS_OK) DropPropertySet();
    }

    void SetPan(SndDeviceSound s, float pan) override {
        if (!s) EdAssertFail("", "DsDev", 1656);
        // Pan -1..1 becomes -10000..10000, so 0.5 gives 5000.
        Buf(s)->SetPan((i32)(pan * 10000.0f));
    }

    void SetSoundPosition(SndDeviceSound s, const float position[3]) override {
        if (!listener) return;
        if (!s) EdAssertFail("", "DsDev", 1670);
        Buffer* b3 = nullptr;
        // Sounds made without 3-D control lack this interface and are left as they are.
        if (Buf(s)->QueryInterface(IID_DirectSound3DBuffer, (void**)&b3) != DS_OK) return;
        b3->SetPosition(position[0], position[1], position[2], DS3D_DEFERRED);
        b3->Release();
    }

    // Sends a sound's occlusion, 13 values (52 bytes) for level 2 or 18 values (72 bytes) for
    // level 3, again in fixed order. Only hardware 3-D buffers take part; others return early.
    void SetSoundEnvironment(SndDeviceSound s, const SndSoundEnvironment* o) override {
        if (!s || (eaxUsed != 2 && eaxUsed != 3)) return;
        Caps caps{};
        Buf(s)->GetCaps(&caps);
        if (!(caps.flags & DSBCAPS_CTRL3D) || !(caps.flags & DSBCAPS_LOCHARDWARE)) return;
        Buffer* props = nullptr;
        if (Buf(s)->QueryInterface(IID_KsPropertySet, (void**)&props) != DS_OK) return;
        std::string d;
        const Guid* set;
        if (eaxUsed == 2) {
            set = &kEax2Buffer;
            PutI(&d, o->direct), PutI(&d, o->directHF), PutI(&d, o->room), PutI(&d, o->roomHF);
            PutF(&d, o->roomRolloff), PutI(&d, o->obstruction), PutF(&d, o->obstructionLFRatio);
            PutI(&d, o->occlusion), PutF(&d, o->occlusionLFRatio), PutF(&d, 0.5f), PutI(&d, 0), PutF(&d, 0.0f);
            PutU(&d, 7);
        } else {
            set = &kEax3Buffer;
            PutI(&d, o->direct), PutI(&d, o->directHF), PutI(&d, o->room), PutI(&d, o->roomHF);
            PutI(&d, o->obstruction), PutF(&d, o->obstructionLFRatio), PutI(&d, o->occlusion);
            PutF(&d, o->occlusionLFRatio), PutF(&d, 1.5f), PutF(&d, 1.0f), PutI(&d, o->exclusion);
            PutF(&d, o->exclusionLFRatio), PutI(&d, 0), PutF(&d, 0.0f), PutF(&d, 0.0f), PutF(&d, 0.0f);
            PutF(&d, 1.0f), PutU(&d, 7);
        }
        // The result is not checked, so one sound refusing the block leaves EAX on for the rest.
        props->Set(*set, 1, nullptr, 0, d.data(), (u32)d.size());
        props->Release();
    }

    void SetVolume(SndDeviceSound s, i32 mb) override {
        if (!s) EdAssertFail("", "DsDev", 1843);
        // DirectSound can only attenuate, so 0 is the loudest value. Anything below -10000 is
        // raised to it, for example -12500.
        if (mb > 0) EdAssertFail("volume <= 0", "DsDev", 1845);
        Buf(s)->SetVolume(mb < -10000 ? -10000 : mb);
    }

    // Takes the pointers returned by LockSound and the byte counts actually written to each part.
    void UnlockSound(SndDeviceSound s, void* p1, u32 b1, void* p2, u32 b2) override {
        if (!s) EdAssertFail("", "DsDev", 1469);
        Buf(s)->Unlock(p1, b1, p2, b2);
    }
};

}  // namespace

// Created on first use and never deleted. Construction touches no driver; that waits for Init.
SndDevice* DsDeviceInstance() {
    static DsDevice* s_ds = new DsDevice();
    return s_ds;
}
