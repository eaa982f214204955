// The agent context: its creation in property slot 2, the extension slots and the map bounds.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Agent/AgInternal.h"

namespace {

const char kApiSrc[] = "AgApi";

struct AgRegistration {
    AgRegistration() {
        PropSetCreator(PROP_SLOT_AGENT, AgContextCreate);
        PropSetDestroyer(PROP_SLOT_AGENT, AgContextDestroy);
    }
} s_registration;

// The grid is about to change under the agents: any the server left behind are removed while
// the grid they stand in still holds them, and every pending removal is delivered.
void RemoveLeftBehind(AgContext* ctx) {
    u32 live = 0;
    for (u32 i = 0; i < ctx->worlds[AG_WORLD_SERVER].agents.count; i++) {
        const AgAgent* agent = ctx->worlds[AG_WORLD_SERVER].agents.data[i];
        if (agent && !agent->IsRemoved()) live++;
    }
    if (live) {
        LogPrintf(2, "%u agents left from the last map are removed", live);
        AgRemoveAllAgents(false);
    }
    ctx->notify.Flush();
}

void DestroyWorld(AgWorld* world) {
    AgGridDestroy(&world->grid);
    world->agents.FreeStorage();
    world->timer.Destroy();
}

}  // namespace

void* AgContextCreate() {
    void* block = MemAlloc(sizeof(AgContext), MEM_FLAG_ZERO, kApiSrc, __LINE__);
    AgContext* ctx = new (block) AgContext();
    ctx->querySets.Construct();
    for (u32 i = 0; i < AG_SLOT_COUNT; i++) ctx->slots[i] = AgExtensionSlot{nullptr, 0, 56.0f};
    ctx->notify.Init();
    for (AgWorld& world : ctx->worlds) {
        world.agents.Construct();
        world.timer.Init();
    }
    ctx->track.Init();
    return ctx;
}

void AgContextDestroy(void* context) {
    AgContext* ctx = (AgContext*)context;
    if (!ctx) return;
    ctx->track.Destroy();
    DestroyWorld(&ctx->worlds[AG_WORLD_CLIENT]);
    DestroyWorld(&ctx->worlds[AG_WORLD_SERVER]);
    ctx->notify.Destroy();
    for (u32 i = 0; i < ctx->querySets.count; i++) {
        BitArray* set = ctx->querySets.data[i];
        set->FreeStorage();
        set->~BitArray();
        MemFree(set);
    }
    ctx->querySets.FreeStorage();
    ctx->~AgContext();
    MemFree(ctx);
}

AgContext* AgGetContext() {
    AgContext* ctx = (AgContext*)PropGet(PROP_SLOT_AGENT);
    if (!ctx) {
        // A context made before this module registered its creator, or the process context.
        ctx = (AgContext*)AgContextCreate();
        PropSet(PROP_SLOT_AGENT, ctx);
    }
    return ctx;
}

AgAgent* AgFind(u32 world, u32 id) {
    const Array<AgAgent*>& agents = AgGetContext()->worlds[world].agents;
    return id < agents.count ? agents.data[id] : nullptr;
}

BitArray* AgQueryBegin() {
    AgContext* ctx = AgGetContext();
    if (ctx->queryDepth == ctx->querySets.count) {
        void* block = MemAlloc(sizeof(BitArray), MEM_FLAG_ZERO, kApiSrc, __LINE__);
        BitArray* set = new (block) BitArray();
        set->Construct();
        ctx->querySets.Add(set);
    }
    BitArray* set = ctx->querySets.data[ctx->queryDepth++];
    set->count = 0;
    return set;
}

void AgQueryEnd() {
    AgContext* ctx = AgGetContext();
    ED_ASSERT(ctx->queryDepth != 0, kApiSrc, __LINE__);
    ctx->queryDepth--;
}

bool AgInBounds(float x, float y) {
    const AgContext* ctx = AgGetContext();
    const float* b = ctx->bounds;
    return ctx->boundsSet && x >= b[0] && x <= b[2] && y >= b[1] && y <= b[3];
}

AgExtensionSlot* AgRegisterExtension(u32 slot, AgExtensionFactory factory) {
    ED_ASSERT(slot >= 1 && slot <= 8, kApiSrc, __LINE__);
    AgExtensionSlot* record = &AgGetContext()->slots[slot];
    *record = AgExtensionSlot{factory, 0, 56.0f};
    return record;
}

void AgSetMapBounds(const float rect[4]) {
    AgContext* ctx = AgGetContext();
    RemoveLeftBehind(ctx);
    ctx->boundsSet = 1;
    // The grid's cells are numbered by signed bytes: the bounds stay within cells -128..126.
    const float lowest = -128.0f * AG_CELL_SIZE, highest = 126.0f * AG_CELL_SIZE;
    float b[4];
    bool usable = true;
    for (int i = 0; i < 4; i++) usable = usable && isfinite(rect[i]);
    usable = usable && rect[0] <= rect[2] && rect[1] <= rect[3];
    if (!usable) {
        LogPrintf(2, "Agent map bounds (%f,%f,%f,%f) are not a rectangle", rect[0], rect[1], rect[2], rect[3]);
        for (int i = 0; i < 4; i++) b[i] = 0.0f;
    } else {
        for (int i = 0; i < 4; i++) b[i] = rect[i];
    }
    b[0] -= 1024.0f;
    b[1] -= 1024.0f;
    b[2] += 1024.0f;
    b[3] += 1024.0f;
    for (int i = 0; i < 4; i++) {
        float clamped = fminf(fmaxf(b[i], lowest), highest);
        if (clamped != b[i] && usable) {
            LogPrintf(2, "Agent map bounds (%f,%f,%f,%f) reach beyond the agent grid", rect[0], rect[1], rect[2],
                      rect[3]);
            usable = false;
        }
        b[i] = clamped;
    }
    for (int i = 0; i < 4; i++) ctx->bounds[i] = b[i];
    AgCellRect cells;
    cells.x0 = (i8)MathFloorToInt(b[0] / AG_CELL_SIZE);
    cells.y0 = (i8)MathFloorToInt(b[1] / AG_CELL_SIZE);
    cells.x1 = (i8)(MathFloorToInt(b[2] / AG_CELL_SIZE) + 1);
    cells.y1 = (i8)(MathFloorToInt(b[3] / AG_CELL_SIZE) + 1);
    for (AgWorld& world : ctx->worlds) AgGridResize(&world.grid, cells);
}

void AgClearMapBounds() {
    AgContext* ctx = AgGetContext();
    RemoveLeftBehind(ctx);
    ctx->boundsSet = 0;
    for (float& b : ctx->bounds) b = 0.0f;
    for (AgWorld& world : ctx->worlds) AgGridResize(&world.grid, AgCellRect{});
}
