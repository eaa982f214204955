// The services the subsystems offer each other, installed once before the start-up: the
// graphics driver, the downloader's expanders (images, maps, models, terrain textures), the
// session's agent connection and perf counter, the agent protocol on the game channel, and
// the preferences' notices, key map, adapter queries and the character block's way to the
// game server, and the game screen's store.
#include "ChCli/ChCli.h"
#include "Client/Main.h"
#include "Dx8/DxDdi.h"
#include "Dx9/Dx9Ddi.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/Map.h"
#include "Fr/Fr.h"
#include "Gm/Store/Store.h"
#include "Gr/GrDev.h"
#include "Gr/GrImage.h"
#include "Gr/GrPerf.h"
#include "Mdl/MdlBloat.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Ui/UiGame.h"

namespace {

u32 ImageBloat(u32 bytes, const void* data, Array<u8>* output, void** job) {
    return GrImageExpandAtex(bytes, data, output, (AtexBloatJob**)job);
}

// A downloaded map is bloated once, into stream 1 of its id, so that its first load finds it,
// and only once every file it names is in: its props' models and its ground textures, which
// its bloat reads and bloats in place. A map that came before such a file waits for it; it is
// no corrupt file to fetch again.
u32 MapBloatDownloaded(u32 fileId, const void* data, u32 bytes, Array<u8>* output, void*, uintptr_t) {
    if (MapFirstMissingFile(data, bytes)) return DN_MAP_WAITS;
    u32 waitingFor = 0;
    if (MapBloat(fileId, data, bytes, output, nullptr, nullptr, &waitingFor)) return 1;
    if (waitingFor) return DN_MAP_WAITS;
    return 0;
}

u32 TerrainTextureBloat(const void* data, u32 bytes, Array<u8>* output) {
    return MapBloatTerrainTexture(data, bytes, output) ? 1 : 0;
}

u32 DeviceEnumAdapter(u32 kind, u32 adapter, u32, wchar* name, u32* caps, u32* videoMemory) {
    return GrDeviceEnumAdapter(kind, adapter, name ? 32 : 0, name, caps, videoMemory);
}

u32 DeviceGetSetting(void* device, u32 index) { return GrDeviceGetSetting((HGrDevice)device, index); }

void PostNotice(u32 code, const void* in, void* out) { FrPostNotice(code, (void*)in, out); }

const DnBloaters kBloaters = {ImageBloat, MapBloatDownloaded, ModelBloatFile, TerrainTextureBloat};
const GcServices kSession = {AgSetConnection, GrPerfGetCounter};
// The character's preference block travels to the game server as message 0x4B.
void SendCharacterBlock(u32 size, const void* bytes) { ChCliUploadPreferences(size, (const u8*)bytes); }

const PrServices kPreferences = {PostNotice, FrKeyMapSet, DeviceEnumAdapter, DeviceGetSetting, SendCharacterBlock};

}  // namespace

void MainInstallServices() {
    Dx9DdiRegister();
    DxDdiRegister();
    DnSetBloaters(&kBloaters);
    GcSetServices(&kSession);
    AgMsgRegister();
    PrSetServices(&kPreferences);
    UiGameSetStoreProc(StoreProc);
}
