// Mannequins: still player figures that belong to no agent, dressed in a list of items and
// standing in the first pose of their display sequence. Up to 64, by number.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/Cps.h"
#include "Base/Rtl/EdError.h"
#include "Net/Dn/Dn.h"

namespace {

// Keeps numbered still figures in an array of pointers that grows on demand, each record holding a
// place and two handles. Placing only stores position and facing, which building then reads, so a
// figure has to be placed before it is built and built again after a move. Drawing passes over
// records without a model, and shutdown deletes the records and then the array.
const char kAvMannequinSrc[] = "AvMannequin";
const u32 kMaxNumber = 63;
const u32 kDisplaySequence = 0x8985FC38;

struct Mannequin {
    Vec2 facing = {1, 0};
    Vec3 position = {0, 0, 0};
    HComposite composite = 0;
    HModel model = 0;
};
Array<Mannequin*> g_mannequins;

Mannequin* Slot(u32 n) {
    if (n > kMaxNumber) {
        EdAssertFail("", kAvMannequinSrc, ED_LINE(1));
        return nullptr;
    }
    if (n >= g_mannequins.count) g_mannequins.GrowCount(n + 1, true);
    // Numbers may arrive in any order, so growing can leave gaps and a record is made on first
    // use. This test needs new entries to read as null.
    if (!g_mannequins.data[n]) g_mannequins.data[n] = new Mannequin;
    return g_mannequins.data[n];
}

void Release(Mannequin* m) {
    HandleCloseSafe(m->composite);
    HandleCloseSafe(m->model);
    // Zeroed handles make AvMannequinDraw skip the figure and keep a later build or shutdown from
    // closing them twice.
    m->composite = 0;
    m->model = 0;
}

}  // namespace

void AvMannequinPlace(u32 n, const Vec3* position, const Vec2* facing) {
    Mannequin* m = Slot(n);
    if (!m) return;
    m->position = *position;
    m->facing = *facing;
}

void AvMannequinBuild(u32 n, u32 appearance, u32 count, const u32* items, const u32* colours1, const u32* colours2) {
    Mannequin* m = Slot(n);
    if (!m) return;
    Release(m);
    const f32 position[3] = {m->position.x, m->position.y, m->position.z};
    HModel model = 0;
    m->composite = CpsCreatePlayer(2, 0, appearance, position, &model, nullptr);
    m->model = model;
    // Without a composite no item is set, yet the item files below are still queued.
    for (u32 i = 0; m->composite && i < count; i++) CpsSetItem(m->composite, items[i], colours1[i], colours2[i]);
    Array<u32> files;
    CpsAddToManifest(count, items, &files);
    DnApiQueueFiles(files.count, files.data, 16);
    files.FreeStorage();
    if (!m->model) return;
    const f32 forward[3] = {m->facing.x, m->facing.y, 0};
    ModelSetPositionForward(m->model, position, forward);
    ModelPlaySequence(m->model, kDisplaySequence, 0);
    ModelSetScale(m->model, 2.5f);
}

void AvMannequinRelease(u32 n) {
    if (n > kMaxNumber) {
        EdAssertFail("", kAvMannequinSrc, ED_LINE(2));
        return;
    }
    // Position and facing survive, so the same number can be built again in the same place.
    if (n < g_mannequins.count && g_mannequins.data[n]) Release(g_mannequins.data[n]);
}

u32 AvMannequinDraw(const Vec3* eye, Array<HGrModel>* list, float) {
    u32 before = list->count;
    for (u32 i = 0; i < g_mannequins.count; i++) {
        Mannequin* m = g_mannequins.data[i];
        if (!m || !m->model) continue;
        Vec3 d = m->position.Sub(*eye);
        // 25000000 is 5000 squared, which spares a square root; a figure exactly 5000 away is
        // skipped.
        if (d.x * d.x + d.y * d.y + d.z * d.z >= 25000000.0f) continue;
        // No elapsed time: the figure keeps the first pose of its sequence.
        ModelUpdate(m->model, list, 0, 0);
    }
    return list->count != before;
}

void AvMannequinShutdown() {
    for (u32 i = 0; i < g_mannequins.count; i++) {
        Mannequin* m = g_mannequins.data[i];
        if (!m) continue;
        Release(m);
        delete m;
    }
    g_mannequins.FreeStorage();
}

// Returns 1 for an existing record even when its model is 0; on 0 the outputs stay untouched.
u32 AvMannequinTestGetModel(u32 n, HModel* model, Vec3* position) {
    if (n >= g_mannequins.count || !g_mannequins.data[n]) return 0;
    *model = g_mannequins.data[n]->model;
    *position = g_mannequins.data[n]->position;
    return 1;
}
