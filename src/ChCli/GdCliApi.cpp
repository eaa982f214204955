// The gadget client's context (the kind table in property slot 14), its gadget extension
// objects and the queries.
#include <string>
#include <vector>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Prop.h"
#include "ChCli/GdCliInt.h"
#include "Engine/Agent/Ag.h"

namespace {

// Holds the gadget kind table in a property slot and gives each gadget agent an object of its own.
// Creating the context registers two agent extension factories; the gadget factory copies the
// kind's flags into a new object, and the callback makes or destroys the avatar by that copy. The
// queries find the object through the agent's extension and fall back on the kind table for a
// name.
const char kSrc[] = "GdCliApi";

void* CreateSlot() { return GdCliContextCreate(); }
void DestroySlot(void* object) { GdCliContextDestroy((GdCliContext*)object); }

// Record kind 0 makes the avatar and kind 1 destroys it and frees the object. Both test the flags
// copied at creation, so a later change to the kind's entry cannot unbalance the pair.
void GadgetCallback(const AgNotifyRecord* r, i32) {
    GdCliGadget* g = (GdCliGadget*)r->object;
    if (!g) EdAssertFail("", kSrc, ED_LINE(27));
    if (r->kind == 0) {
        if (!(g->kindFlags & 1)) AvCreateGadget(g->agent, g->kind);
    } else if (r->kind == 1) {
        if (!(g->kindFlags & 1)) AvDestroyGadget(g->agent);
        delete g;
    }
}

void NullCallback(const AgNotifyRecord*, i32) {}

void GadgetFactory(u32 agent, u32 type, u32, AgNotifyCallback* callback, void** object, float*, u32*) {
    // The agent model hands over what the server named; a kind the table lacks makes a gadget
    // without an avatar rather than ending the game.
    const GdCliKindEntry* kind = GdCliGetKind(type);
    *object = new GdCliGadget{agent, kind ? kind->flags : 1u, type, 0, {}};
    *callback = GadgetCallback;
}

// Leaves the agent without an object, which is why its callback touches nothing.
void NullFactory(u32, u32, u32, AgNotifyCallback* callback, void** object, float*, u32*) {
    *object = nullptr;
    *callback = NullCallback;
}

}  // namespace

void GdCliRegisterContextSlot() {
    PropSetCreator(PROP_SLOT_GADGETS, CreateSlot);
    PropSetDestroyer(PROP_SLOT_GADGETS, DestroySlot);
}

GdCliContext* GdCliContextCreate() {
    AgRegisterExtension(AG_SLOT_GADGET, GadgetFactory);
    AgRegisterExtension(AG_SLOT_GADGET_NULL, NullFactory);
    return new GdCliContext();
}

void GdCliContextDestroy(GdCliContext* c) { delete c; }

// Does not return null: an empty slot is filled with a new, empty table.
GdCliContext* GdCliGetCtx() {
    GdCliContext* c = (GdCliContext*)PropGet(PROP_SLOT_GADGETS);
    if (!c) {
        c = new GdCliContext();
        PropSet(PROP_SLOT_GADGETS, c);
    }
    return c;
}

GdCliGadget* GdCliFindGadget(u32 agent) {
    u32 slot = 0;
    void* object = nullptr;
    // The slot is checked before the cast, because only slot-2 objects are GdCliGadget.
    if (!AgGetExtension(agent, &slot, &object) || slot != AG_SLOT_GADGET) return nullptr;
    return (GdCliGadget*)object;
}

const GdCliKindEntry* GdCliGetKind(u32 kind) {
    GdCliContext* c = GdCliGetCtx();
    if (kind >= c->kinds.size()) return nullptr;
    GdCliKind& k = c->kinds[kind];
    // The pointer is set again on each lookup, since growing the vector can move the strings.
    // Callers should not keep it past the next change to the table.
    k.entry.name = k.name.empty() ? nullptr : (const wchar*)k.name.c_str();
    return &k.entry;
}

u32 GdCliGetKindCount() { return (u32)GdCliGetCtx()->kinds.size(); }

const wchar* GdCliGetGadgetName(u32 agent) {
    GdCliGadget* g = GdCliFindGadget(agent);
    if (!g) return nullptr;
    if (!g->name.empty()) return (const wchar*)g->name.c_str();
    const GdCliKindEntry* k = GdCliGetKind(g->kind);
    return k ? k->name : nullptr;
}

u32 GdCliGetGadgetFlags(u32 agent) {
    GdCliGadget* g = GdCliFindGadget(agent);
    return g ? g->stateFlags : 0;
}
