// Combining: a bloated geometry chunk read as a part, combined twice with itself against a
// skeleton of 256 bones (seam entries, palette groups and index lists from the input): on
// its own, and through a composite model's rebuild, which builds, steps and draws what the
// combine made (with and without the slot filter).
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlCombine.h"
#include "Mdl/MdlInt.h"

namespace {

// Particle systems and cloth are made on the interactive thread; the context is the fuzz
// target's only while an input runs (the process context must be current again at exit).
PropContext* g_interactive = nullptr;

// Some chains, some roots.
void Skeleton(ModelAnimation* base, const ModelGeometry& part) {
    base->skeletonSignature = part.skeletonSignature;
    base->visibilitySignature = part.visibilitySignature;
    base->bones.resize(256);
    for (u32 k = 0; k < 256; ++k) base->bones[k].flags = k % 3 ? k : 0;
    base->boneCount = 256;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_interactive = PropContextCreate(PROP_CREATE_INTERACTIVE);
    // Where the event library is linked in, the context switches the process to the engine
    // clock: it needs a time for the released models to age their records.
    auto* clock = (TimeEngineClock*)g_interactive->slots[PROP_SLOT_ENGINE_CLOCK];
    if (clock && !clock->fileTime) clock->fileTime = 130000000000000000ull;
    // The context's timers go before the platform layer checks at exit that none is left.
    atexit([] { PropContextDestroy(g_interactive); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    {
        ModelGeometry part;
        part.name = u"part";
        if (MdlReadGeometry(&part, data, (u32)size) != 0) return 0;
        // A plain material for geosets of files without one, so that they are merged.
        if (part.materials.empty()) part.materials.assign(7, 0);
        ModelAnimation base;
        Skeleton(&base, part);
        ModelGeometry dest;
        dest.flags = 0x1;
        ModelGeometry* parts[2] = {&part, &part};
        u32 flags[2];
        const u32 slots[6] = {1, 0, 1, 0, 1, 0};
        ModelGeometryCombine(&dest, 2, parts, &base, slots, flags);
    }
    // The caller's road: the part and the base as the file cache holds them.
    PropContext* saved = PropGetThreadContext();
    PropSetThreadContext(g_interactive);
    auto* part = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, u"part");
    if (MdlReadGeometry(part, data, (u32)size)) part->Clear();
    auto* base = (ModelAnimation*)ModelFileCacheInsert(MDL_KIND_ANIMATION, u"base");
    Skeleton(base, *part);
    base->sequences.push_back({1, 0, 0, 100000, 0, 0, 0, nullptr});
    const f32 origin[3] = {0, 0, 0};
    const wchar* names[2] = {u"part", u"part"};
    for (u32 create : {0u, (u32)MDL_CREATE_COMBINE}) {
        HModel model = ModelCreateComposite(u"base", origin, MDL_CREATE_NO_SOUNDS | create, nullptr);
        ModelRebuildFromParts(model, 2, names, nullptr);
        Array<HGrModel> draw;
        for (int i = 0; i < 3; ++i) ModelUpdate(model, &draw, 0.07f, 0);
        HandleClose(model);
    }
    ModelFileCacheRelease(part, 1);
    ModelFileCacheRelease(base, 1);
    ModelShutdown();
    PropSetThreadContext(saved);
    return 0;
}
