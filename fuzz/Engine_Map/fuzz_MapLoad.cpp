// Whole map files through the map's load over an archive in memory: the input is both stream
// 1 (the bloated map that is loaded) and stream 0 (the packed map bloated again when stream 1
// does not load). A map that loads is updated and drawn once, then destroyed. A file that does
// not load leaves no map: the empty default map that the game screen's load would make in its
// place is the same whatever the input (and lighting its terrain took most of a run's time).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "../FuzzFiles.h"
#include "../FuzzMapSounds.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/MapSounds.h"
#include "Exe/Exe.h"
#include "Gr/GrTrans.h"

namespace {

const u32 kId = 0x3A5;
PropContext* s_context = nullptr;

void Put(u32 stream, const uint8_t* data, size_t size) {
    u32 error = 0;
    HFile f = FileArchiveOpenId(nullptr, kId, stream, FILE_OPEN_WRITE, &error);
    if (!f) __builtin_trap();
    static const u8 none = 0;
    FileWrite(f, size ? data : &none, (u32)size);
    HandleClose(f);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    std::u16string path = FuzzScratchPath("dm_fuzz_mapload", ".dat");
    char posix[512];
    HostPathToPosix(path.c_str(), posix, sizeof posix);
    unlink(posix);
    u32 error = 0;
    HArchive archive = FileArchiveOpen(path.c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE, &error, nullptr);
    if (!archive) __builtin_trap();
    FileArchiveSetDefault(archive);
    s_context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(s_context);
    MapSoundsSetOps(&fuzzmap::kSilent);
    // The context's timers go before the platform layer checks at exit that none is left.
    atexit([] {
        PropSetThreadContext(nullptr);
        PropContextDestroy(s_context);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    Put(1, data, size);
    Put(0, data, size);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kId, name);
    // MapLoad's steps up to the default map.
    if (MapGetSectionHooks()->visibilityResetCache) MapGetSectionHooks()->visibilityResetCache();
    MsProgress progress;
    MsProgressInit(&progress, nullptr, nullptr);
    if (!MapLoadOrCreate(name, MAP_TYPE_CLIENT, false, &progress)) {
        if (MapIsLoaded()) __builtin_trap();
        return 0;
    }
    if (!MapIsLoaded()) __builtin_trap();
    // The terrain's background work (lighting and texturing its chunks) waits: a frame of it
    // costs seconds in this build, the same for most inputs of the same terrain.
    MapSetTerrainTaskMode(0);
    // One frame at the map's loading-screen camera.
    Vec3 eye, target, dir;
    MapGetTopViewCamera(&eye, &target);
    const Vec3 up = {0, 0, -1};
    MapUpdate(&eye, &target, 0.02f, &up, &dir);
    Array<HGrModel> list;
    MapDraw(&list, nullptr, 0.02f, nullptr, nullptr);
    HGrTextureCube cube = MapGetCubeMapById(1);
    if (cube) HandleClose(cube);
    MapGetCubeMapAt(&eye);
    for (u32 l = 0; l < 3; l++) MapGetMissionPoint(l, MapGetMissionPointCount(l) / 2);
    MapSetCurrent(nullptr);
    // No device ends the frame here: the transform snapshots the draw made go back at once.
    GrTransShutdown();
    return 0;
}
