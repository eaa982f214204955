// The Sound section: looping background sounds placed as circular regions with three radii
// and up to two sounds each (a mixed sound blended with the other regions' mixed sounds, a
// dominant sound of which only the best-placed region is heard), and the map's own pair
// that fills in where no region covers the listener. Every map frame the regions are
// weighed at the look-at point and two small lists of playing sounds follow.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Snd/Snd.h"

enum : u32 {
    MAP_SOUNDS_SIGNATURE = 0x6D736E64u,  // "dnsm"
    MAP_SOUNDS_VERSION = 2,
    MAP_SOUNDS_REGION_BYTES = 24,
    MAP_SOUNDS_NONE = 0xFFFF,  // no name
    MAP_SOUNDS_MAX_PLAYING = 4,
    MAP_SOUNDS_FADE_MS = 1000,
    MAP_SOUNDS_OFF_FADE_MS = 500,
    MAP_SOUNDS_MIXED_FLAGS = 0,
    MAP_SOUNDS_DOMINANT_FLAGS = 3,
};

struct MapSoundRegion {
    const wchar* mixed;     // interned, or null
    const wchar* dominant;  // interned, or null
    float x, y;
    float inner2, middle2, outer2;  // squared radii
};

struct MapSoundEntry {
    u32 failed;      // the sound could not be started: never retried while the entry lives
    u32 generation;  // of its last update
    i32 key;         // region index, -1 for the map's own sound
    const wchar* name;
    HSound sound;
    float weight;
};

struct MapSoundList {
    u32 enabled;
    u32 generation;
    Array<MapSoundEntry> entries;  // growth step 10
};

struct MapSounds {
    MapSoundRegion map;             // the map's own names; the other words unused
    Array<MapSoundRegion> regions;  // growth step 9
    MapSoundList mixed, dominant;
};

MapSounds* MapSoundsCreate();
// names: the section's packed name list (the names the u16 indices refer to), or null.
MapSounds* MapSoundsImport(const u8* data, u32 bytes, const wchar* names);
void MapSoundsDestroy(MapSounds* sounds);
void MapSoundsUpdate(MapSounds* sounds, const float listener[2]);
// Switching a list off stops its sounds with a 500 ms fade and empties it.
void MapSoundsSetEnabled(MapSounds* sounds, bool dominant, bool mixed);

// What the map asks of the sound engine; null restores the engine's own.
struct MapSoundOps {
    HSound (*play)(const wchar* name, u32 flags);
    void (*setVolume)(HSound sound, float volume);
    void (*stop)(HSound sound, u32 fadeMs);
    void (*release)(HSound sound);
    void (*stopAll)(u32 fadeMs);
    void (*setListener)(const float position[3], const float forward[3]);
    void (*update)();
};
const MapSoundOps* MapSoundsGetOps();
void MapSoundsSetOps(const MapSoundOps* ops);

// The process-wide table of sound names, matched without regard to case.
const wchar* MapSoundNameIntern(const wchar* name);
void MapSoundNameRelease(const wchar* name);
u32 MapSoundNameCount();
