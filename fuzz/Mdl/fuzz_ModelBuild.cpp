// A model instance built and animated from arbitrary bloated chunks: a word with the
// geometry chunk's length, the geometry chunk, then the animation chunk. Whatever parses
// is built, stepped for a few frames, its cloth drawn, and released.
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"
#include "Gr/GrCloth.h"
#include "Gr/GrMatrix.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"

namespace {
// Particle systems are made on the interactive thread; the context is the fuzz target's
// only while an input runs (the process context must be current again at exit).
PropContext* g_interactive = nullptr;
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
    if (size < 4 || size > 0x100000) return 0;
    u32 split;
    memcpy(&split, data, 4);
    if (split > size - 4) return 0;
    PropContext* saved = PropGetThreadContext();
    PropSetThreadContext(g_interactive);
    const wchar name[] = u"fuzz.mdl";
    auto* g = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, name);
    auto* a = (ModelAnimation*)ModelFileCacheInsert(MDL_KIND_ANIMATION, name);
    if (MdlReadGeometry(g, data + 4, split)) g->Clear();
    a->nameList.resize(1);
    if (MdlReadAnimation(a, data + 4 + split, (u32)(size - 4 - split))) a->Clear();
    const f32 origin[3] = {0, 0, 0};
    HModel model = ModelCreate(name, origin, MDL_CREATE_NO_SOUNDS, nullptr);
    Array<HGrModel> draw;
    for (int i = 0; i < 3; ++i) ModelUpdate(model, &draw, 0.07f, 0);
    ModelPlaySequence(model, 1, 0);
    ModelUpdate(model, &draw, 0.3f, 0);
    // What a back end asks of each cloth part when it draws, with a palette per group.
    for (HGrCloth h : ModelFromHandle(model, "fuzz", 0)->cloth) {
        CIGrCloth* c = IGrClothFromHandle(h);
        std::vector<u8> vertices((size_t)c->VertexCount() * c->vertexSize);
        std::vector<u16> indices(c->IndexCount());
        std::vector<GrMatrix> palette(c->groupCount);
        for (GrMatrix& p : palette) GrMatrixIdentity(&p);
        u32 transformed = 0;
        c->OutputVertices(c->VertexCount(), vertices.data(), c->Format(), c->IndexCount(), indices.data(),
                          palette.data(), nullptr, &transformed, 0);
    }
    HandleClose(model);
    ModelFileCacheRelease(g, 1);
    ModelFileCacheRelease(a, 1);
    ModelShutdown();
    PropSetThreadContext(saved);
    return 0;
}
