// The environment, water and shore sections (downloaded). The first byte picks the section;
// the rest is its data. An environment that imports is set up, blended at a few camera places,
// faded between its tags and destroyed; water and shore objects are updated and destroyed.
// Nothing a section holds may end the process.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "Base/Rtl/Prop.h"
#include "Engine/Map/Env.h"
#include "Engine/Map/MapWater.h"
#include "Engine/Map/Shr.h"
#include "Exe/Exe.h"
#include "Gr/GrTrans.h"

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
    if (size < 1 || size > (1u << 20)) return 0;
    static const float kRect[4] = {-12288, -12288, 12288, 12288};
    static const wchar kNames[] = u"sky1.dds\0sky2.dds\0cloud.dds\0water.dds\0";
    const u8* section = data + 1;
    u32 bytes = (u32)size - 1;
    switch (data[0] % 3) {
        case 0: {
            EnvInstance* env = EnvImport(section, bytes, kNames);
            if (!env) return 0;
            EnvInit(env, kRect, nullptr, nullptr);
            const float places[4][2] = {{0, 0}, {-5000, 3000}, {11000, -11000}, {100, -7000}};
            for (const auto& p : places) {
                const EnvFrame frame = {0.05f, {p[0], p[1], -500}, {0, 1, 0}};
                EnvUpdate(env, nullptr, &frame);
            }
            for (EnvTag* a : env->tags)
                for (EnvTag* b : env->tags) EnvFade(env, a->tag, b->tag, 1);
            EnvFade(env, 0xFFFF, 1, 0);
            const EnvFrame frame = {0.05f, {0, 0, -500}, {1, 0, 0}};
            EnvUpdate(env, nullptr, &frame);
            EnvDestroy(env);
            break;
        }
        case 1: {
            MapWater* water = MapWaterImport(section, bytes, nullptr);
            if (water) MapWaterDestroy(water);
            break;
        }
        case 2: {
            MapShore* shore = ShrImport(kRect, bytes, section, kNames);
            if (!shore) return 0;
            const Vec3 places[3] = {{0, 0, 0}, {6000, 6000, 0}, {-12288, 12288, 0}};
            for (const Vec3& p : places) ShrUpdate(shore, &p, 0.1f, 0);
            ShrDestroy(shore);
            break;
        }
    }
    GrTransShutdown();
    return 0;
}
