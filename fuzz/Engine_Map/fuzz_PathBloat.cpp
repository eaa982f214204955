// The Path section's bloat over downloaded inputs: the packed Path section (seeds and checksum),
// the props' loaded section with its path shapes, owners and wall lines, and the collision
// outlines, over a small flat terrain. Input: u16 length and the Path bytes, u16 length and the
// props bytes, then the collision bytes. Nothing they hold may end the process; what a bloat
// writes is imported again.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/MapColl.h"
#include "Engine/Map/MapSection.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/Props.h"
#include "Engine/Map/TrnTerrain.h"
#include "Exe/Exe.h"

namespace {
PropContext* s_context = nullptr;
TrnTerrain* s_terrain = nullptr;
const float kRect[4] = {-1536, -1536, 1536, 1536};
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    s_context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(s_context);
    s_terrain = TrnCreate(kRect, 0);
    atexit([] {
        TrnDestroy(s_terrain);
        PropSetThreadContext(nullptr);
        PropContextDestroy(s_context);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Outlines of thousands of points make builds too slow to fuzz.
    if (size < 4 || size > 4096) return 0;
    u32 pathBytes = data[0] | data[1] << 8;
    if (pathBytes > size - 2) return 0;
    const u8* path = data + 2;
    const u8* rest = path + pathBytes;
    size_t left = size - 2 - pathBytes;
    if (left < 2) return 0;
    u32 propsBytes = rest[0] | rest[1] << 8;
    if (propsBytes > left - 2) return 0;
    const u8* propsData = rest + 2;
    const u8* collData = propsData + propsBytes;
    u32 collBytes = (u32)(left - 2 - propsBytes);

    static const wchar kNames[] = u"props\\bridge.mdl\0";
    MapBloatContext context = {};
    memcpy(context.params.rect, kRect, sizeof kRect);
    context.params.flags = 0x02000000;
    context.terrain = s_terrain;
    context.props = PropsImport(kRect, propsBytes, propsData, kNames, true);
    if (!context.props) context.props = PropsCreate(kRect);
    context.collision = CollImport(collBytes, collData, 1);
    Array<u8> out;
    if (PathBloat(2, &context, pathBytes, pathBytes ? path : nullptr, &out, nullptr)) {
        static const u32 kGuid[4] = {1, 2, 3, 4};
        if (PathContext* loaded = PathImport(kGuid, out.count, out.data)) PathDestroy(loaded);
    }
    CollDestroy(context.collision);
    PropsDestroy(context.props);
    return 0;
}
