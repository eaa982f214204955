// The keys a geometry record's materials name, resolved once into indexes of its animation
// record's tables: texture animations for stages and value entries, tracks for the named
// constants. Keys come from downloaded files: a key that names nothing resolves to index 0,
// never to the key itself.
#include "Mdl/MdlInt.h"

namespace {

// Stage argument bit: the stage's texture coordinates go through a texture transform.
constexpr u32 kStageTransformed = 0x800;
// Texture-animation flag: followed by the environment-map transform.
constexpr u32 kTexAnimEnvironment = 0x20000000;

}  // namespace

u32 ModelFindTexAnim(const ModelAnimation* a, u32 key) {
    for (u32 i = 0; i < a->texAnimations.size(); ++i)
        if (a->texAnimations[i].key == key) return i;
    return 0;
}

void ModelResolveKeys(ModelGeometry* g, ModelAnimation* a) {
    if (g->keysResolved) return;
    g->keysResolved = 1;
    u32 animations = (u32)a->texAnimations.size();
    // The identity transform follows the animated ones, then the environment-map one.
    u32 identity = animations, environment = animations + ((g->flags & MDL_GEOM_IDENTITY_TEX) ? 1 : 0);
    for (MdlStage& s : g->stages) {
        u32 key = s.index;
        if ((i32)s.data >= 0) {
            s.index = ModelFindTexAnim(a, key);
        } else if (s.argument & kStageTransformed) {
            // Generated coordinates through an animation that adds the environment mapping.
            s.index = ModelFindTexAnim(a, key);
            if (s.index < animations) a->texAnimations[s.index].flags |= kTexAnimEnvironment;
        } else {
            s.index = environment;
            s.argument |= kStageTransformed;
        }
    }
    for (size_t e = 0; e + 2 < g->valueEntries.size(); e += 3) {
        u32 flags = g->valueEntries[e], key = g->valueEntries[e + 2];
        g->valueEntries[e + 1] = key ? ModelFindTexAnim(a, key) : (flags & 0x1) ? environment : identity;
    }
    ModelResolveConstantTracks(g, a);
}
