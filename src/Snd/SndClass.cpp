// Sound classes: named groups of sounds with a volume, a reverb send, a voice allowance that
// follows the engine's voice headroom, a default category and 3-D mode, and solo and mute
// switches, read from the sound category file.
#include <cmath>
#include <cstring>
#include <new>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Exe/OsWrap.h"
#include "Snd/SndInternal.h"

namespace {
// Keeps the sound classes in a hash keyed by packed name. SndLoadCategoryFile fills it from the
// category file's sections, SndGetSoundClass looks classes up and falls back to the default one,
// and SndUpdateClassAllowances scales how many sounds each may have by the engine's voice
// headroom. The loaded flag decides how new classes start, and the solo flag silences the classes
// that are not solo themselves.
struct Classes {
    Hash<SndClass> hash;
    bool loaded = false;   // the category file has been read
    bool solo = false;     // a solo class exists
    bool ready = false;
};
Classes& K() {
    static Classes* k = new Classes();
    if (!k->ready) {
        k->hash.Init((i32)offsetof(SndClass, links), 32);
        k->ready = true;
    }
    return *k;
}
}  // namespace

// Letters a..z give digits of radix 23 (three pairs share a digit); any other character is a
// digit 0 of radix 1.
static const u8 s_letterDigit[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                     12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};

// Packs up to seven characters, the first being the least significant digit. "ab" gives 0 + 23 * 1
// = 23, so 0x30000017. Characters outside a..z add nothing, and j/k, q/v and x/z share digits, so
// "jet" and "ket" get the same id. Seven digits of radix 23 plus the base still fit in 32 bits.
u32 SndPackClassName(const wchar* name) {
    char text[8] = {};
    char ansi[64];
    OsStrToAnsi(ansi, name, sizeof ansi);
    for (u32 i = 0; i < 7 && ansi[i]; i++) text[i] = ansi[i];
    u32 id = 0;
    for (i32 i = 6; i >= 0; i--) {
        char ch = text[i];
        u32 digit = 0, radix = 1;
        if (ch >= 'a' && ch <= 'z') {
            digit = s_letterDigit[ch - 'a'];
            radix = 23;
        }
        id = digit + radix * id;
    }
    return 0x30000000u + id;
}

static SndClass* Create(u32 id) {
    Classes& k = K();
    SndClass* c = (SndClass*)MemAlloc(sizeof(SndClass), MEM_FLAG_ZERO, "SndClass", 60);
    HashLinks::Init(&c->links);
    c->key = id;
    // Without a category file a class gets 4 to 12 sounds, starting at 8. Once a file is loaded
    // the fields start at zero and the loader fills them in.
    if (!k.loaded) {
        c->minSounds = 4;
        c->allowance = 8;
        c->maxSounds = 12;
    }
    k.hash.Add(c, id);
    return c;
}

// An unknown id yields the default class, created on first need, so the returned key may differ
// from the id asked for.
SndClass* SndGetSoundClass(u32 id) {
    Classes& k = K();
    SndClass* c = k.hash.Find(id);
    if (c) return c;
    c = k.hash.Find(SND_DEFAULT_CLASS);
    return c ? c : Create(SND_DEFAULT_CLASS);
}

// Mode 1 is SND_3D | SND_RANGE (0x1400); mode 2 adds SND_MOVABLE (0x1C00); other modes add
// nothing.
u32 SndClass3dFlags(u32 mode) { return mode == 1 ? 0x1400u : mode == 2 ? 0x1C00u : 0u; }

static void UpdateAllowance(SndClass* c, float headroom) {
    if ((K().solo && !c->solo) || c->mute) {
        c->allowance = 0;
        return;
    }
    i32 range = (i32)c->maxSounds - (i32)c->minSounds;
    i32 a = (i32)std::lround((float)c->minSounds + headroom * (float)range);
    if (a < 0) a = 0;
    i32 diff = a - (i32)c->allowance;
    // A change of one is ignored, so small swings in headroom do not move the limit. With 4..12
    // and an allowance of 8, headroom 0.6 gives 9 and 8 stays; 0.7 gives 10 and is taken.
    if (diff > 1 || diff < -1) c->allowance = (u32)a;
}

void SndUpdateClassAllowances() {
    Classes& k = K();
    float headroom = SndGetVoiceHeadroom();
    for (SndClass* c = k.hash.First(); c; c = k.hash.Next(c)) UpdateAllowance(c, headroom);
}

void SndLoadCategoryFile(const wchar* name) {
    Classes& k = K();
    if (!name || !name[0]) return;
    HProfile profile = ProfileCreate();
    if (!ProfileAddFile(profile, name)) {
        u32 id = FileNameToId(name);
        if (id)
            LogPrintf(2, "Sound: Failed to load category init file %#08x", id);
        else
            LogPrintfW(2, u"Sound: Failed to load category init file %s", name);
        HandleClose(profile);
        return;
    }
    // Set before any class is created, so that Create leaves out the built-in limits.
    k.loaded = true;
    HProfSectionEnum sections = ProfileEnumSections(profile);
    while (const wchar* section = ProfileNextSection(sections)) {
        if (StrLenW(section) > 7) {
            LogPrintf(2, "Sound: Category name '%S' is longer than seven characters", section);
            continue;
        }
        u32 id = SndPackClassName(section);
        // A class that already exists is updated in place, so pointers to it remain valid.
        SndClass* c = k.hash.Find(id);
        if (!c) c = Create(id);
        OsStrToAnsi(c->name, section, sizeof c->name);
        c->volume = ProfileGetInt(profile, section, u"Volume", 0, 0);
        c->effects = ProfileGetInt(profile, section, u"Effects", -10000, 0);
        i32 minSounds = ProfileGetInt(profile, section, u"MinSounds", 4, 0);
        i32 maxSounds = ProfileGetInt(profile, section, u"MaxSounds", 8, 0);
        c->minSounds = minSounds < 0 ? 0 : (u32)minSounds;
        c->maxSounds = maxSounds < 0 ? 0 : (u32)maxSounds;
        c->soundType = (u32)ProfileGetInt(profile, section, u"SoundType", 0, 0) & SND_CATEGORY_MASK;
        if (c->soundType >= SND_CATEGORIES) c->soundType = 0;
        i32 mode = ProfileGetInt(profile, section, u"3DMode", 0, 0);
        c->mode3d = mode >= 0 && mode <= 2 ? (u32)mode : 0;
        c->solo = ProfileGetInt(profile, section, u"Solo", 0, 0) != 0;
        c->mute = ProfileGetInt(profile, section, u"Mute", 0, 0) != 0;
        // Classes read before the first solo class were computed without it; the next
        // SndUpdateClassAllowances brings them to 0.
        if (c->solo) k.solo = true;
        // The dead band in UpdateAllowance compares with the old value, so the maximum serves as
        // the starting point.
        c->allowance = c->maxSounds;
        UpdateAllowance(c, SndGetVoiceHeadroom());
    }
    HandleClose(sections);
    HandleClose(profile);
}

// Frees the classes, so pointers from SndGetSoundClass end here. A later lookup creates the
// default class with the built-in limits again.
void SndClassesShutdown() {
    Classes& k = K();
    while (SndClass* c = k.hash.First()) {
        k.hash.Remove(c);
        MemFree(c);
    }
    k.loaded = false;
    k.solo = false;  // solo mode lasts as long as the classes it came with
}
