// Property contexts.
#include "Base/Rtl/Prop.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

namespace {

// Keeps a table of module objects per context and picks the table a call sees through one
// thread-local pointer. Modules register creators and destroyers by slot; building a context runs
// the creators upward and destroying it runs the destroyers downward, so an object may rely on
// lower slots in both phases. Registrations and the process context are shared between threads
// without a lock.
PropContext s_processContext;
PropCreator s_creators[PROP_SLOT_COUNT];
PropDestroyer s_destroyers[PROP_SLOT_COUNT];
thread_local PropContext* t_current;

PropContext* PropEffective() { return t_current ? t_current : &s_processContext; }

}  // namespace

void PropSetCreator(u32 slot, PropCreator creator) { s_creators[slot] = creator; }

void PropSetDestroyer(u32 slot, PropDestroyer destroyer) { s_destroyers[slot] = destroyer; }

PropContext* PropContextCreate(u32 flags) {
    PropContext* ctx = (PropContext*)MemAlloc(sizeof(PropContext), MEM_FLAG_ZERO, "Prop", ED_LINE(90));
    ctx->nonInteractive = (flags & PROP_CREATE_INTERACTIVE) ? 0 : 1;

    PropContext* saved = t_current;
    t_current = ctx;
    if (!(flags & PROP_CREATE_NO_CREATORS)) {
        for (u32 i = 0; i < PROP_SLOT_COUNT; ++i) {
            if (s_creators[i]) ctx->slots[i] = s_creators[i]();
        }
    }
    t_current = saved;
    return ctx;
}

void PropContextDestroy(PropContext* ctx) {
    PropContext* saved = t_current;
    t_current = ctx;
    for (u32 i = PROP_SLOT_COUNT; i-- > 0;) {
        if (s_destroyers[i] && ctx->slots[i]) s_destroyers[i](ctx->slots[i]);
    }
    // A thread that destroys its own current context ends with none; restoring the pointer would
    // leave it on freed memory.
    t_current = saved == ctx ? nullptr : saved;

    // After the restore the two can match only when ctx is the process context, which is static
    // storage and must not reach MemFree.
    if (ctx == PropEffective()) EdAssertFail("", "Prop", ED_LINE(129));
    MemFree(ctx);
}

void* PropGet(u32 slot) { return PropEffective()->slots[slot]; }

void PropSet(u32 slot, void* value) { PropEffective()->slots[slot] = value; }

u32 PropIsInteractive() { return PropEffective()->nonInteractive ? 0 : 1; }

PropContext* PropGetThreadContext() { return t_current; }

void PropSetThreadContext(PropContext* ctx) { t_current = ctx; }

void PropProcessDestroy() {
    if (t_current && t_current != &s_processContext) EdAssertFail("", "Prop", ED_LINE(62));
    for (u32 i = PROP_SLOT_COUNT; i-- > 0;) {
        if (s_destroyers[i] && s_processContext.slots[i]) {
            s_destroyers[i](s_processContext.slots[i]);
            // Cleared so that a repeated call passes over the slot instead of destroying its
            // object twice.
            s_destroyers[i] = nullptr;
        }
    }
}

// The process context's destruction at exit.

namespace {
struct PropProcessExit {
    ~PropProcessExit() { PropProcessDestroy(); }
} s_processExit;
}  // namespace
