// Where a model's link points stand in the world now, read through one shared scratch array
// so that no caller allocates.
#include "Av/AvGhost.h"
#include "Base/Rtl/EdError.h"

namespace {

const char kAvUtilSrc[] = "AvUtil";
Array<GrVec3> g_scratch;

// Fills the scratch with the link points of the key; 0 when a query is already under way.
u32 Query(HModel model, u32 key) {
    if (g_scratch.count) {
        EdAssertFail("", kAvUtilSrc, ED_LINE(1));
        return 0;
    }
    g_scratch.growStep = 21;
    ModelGetLinkPositions(model, key, &g_scratch, nullptr);
    return 1;
}

}  // namespace

u32 AvUtilGetLinkPosition(HModel model, u32 key, Vec3* out) {
    *out = {0, 0, 0};
    if (!Query(model, key)) return 0;
    u32 found = g_scratch.count ? 1 : 0;
    if (found) *out = g_scratch.data[0];
    g_scratch.count = 0;
    return found;
}

u32 AvUtilGetLinkPositions(HModel model, u32 key, u32 count, Vec3* out) {
    if (!Query(model, key)) return 0;
    u32 found = g_scratch.count >= count ? 1 : 0;
    for (u32 i = 0; found && i < count; i++) out[i] = g_scratch.data[i];
    g_scratch.count = 0;
    return found;
}

void AvUtilShutdown() { g_scratch.FreeStorage(); }
