// The Zones section (downloaded): the first byte says whether the rest is the stored section,
// which is bloated and the result imported, or the expanded one, imported as it is. A ground
// cover that imports is updated at two camera places (populating its windows), exports its
// shapes from level 2 and is destroyed. Nothing a section holds may end the process.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Map/Zn.h"
#include "Exe/Exe.h"

namespace {
PropContext* s_context = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ExePlatformInstall();
    s_context = PropContextCreate(PROP_CREATE_INTERACTIVE);
    PropSetThreadContext(s_context);
    atexit([] {
        PropSetThreadContext(nullptr);
        PropContextDestroy(s_context);
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2 || size > (1u << 20)) return 0;
    static const float kRect[4] = {-6144, -6144, 6144, 6144};
    static const wchar kNames[] = u"a.mdl\0b.mdl\0c.mdl\0d.mdl\0";
    const u8* section = data + 1;
    u32 bytes = (u32)size - 1;
    Array<u8> bloated;
    bloated.Construct();
    if (data[0] & 1) {
        if (!ZnBloat(kRect, 0, bytes, section, &bloated)) {
            bloated.SetAlloc(0, 0);
            return 0;
        }
        section = bloated.data;
        bytes = bloated.count;
    }
    ZnGroundCover* gc = ZnImport(kRect, 0, bytes, section, kNames);
    if (gc) {
        const Vec3 target = {0, 0, 0};
        const Vec3 a = {100, 100, -500}, b = {-5000, 4000, -500};
        ZnUpdate(gc, &a, &target);
        ZnUpdate(gc, &b, &target);
        if (data[0] & 2) {
            Array<ZnShape> shapes;
            shapes.Construct();
            ZnGetShapes(gc, 2, data[0] & 4 ? 1 : 0, &shapes);
            shapes.SetAlloc(0, 0);
        }
        ZnDestroy(gc);
    }
    bloated.SetAlloc(0, 0);
    return 0;
}
