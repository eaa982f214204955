// Property contexts: 24 numbered slots of per-context module singletons.
// Each thread has a current context; a thread without one uses the process context.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    PROP_SLOT_COUNT = 24,

    // Slot owners.
    PROP_SLOT_RANDOM = 0,        // context random generator
    PROP_SLOT_ENGINE_CLOCK = 1,  // event-engine clock
    PROP_SLOT_AGENT = 2,
    PROP_SLOT_EVENT = 3,
    PROP_SLOT_MAP = 5,           // written directly by the map module
    PROP_SLOT_TEXT = 6,
    PROP_SLOT_FILE_CACHE = 8,
    PROP_SLOT_CONNECTIONS = 9,
    PROP_SLOT_ACCOUNT = 10,
    PROP_SLOT_CHARACTER = 11,
    PROP_SLOT_CINEMATICS = 12,
    PROP_SLOT_GADGETS = 14,
    PROP_SLOT_GUILD = 15,
    PROP_SLOT_ITEMS = 16,
    PROP_SLOT_MISSIONS = 17,
    PROP_SLOT_PARTY = 19,
    PROP_SLOT_TRADE = 22,
};

enum : u32 {
    PROP_CREATE_INTERACTIVE = 1,   // the context is interactive
    PROP_CREATE_NO_CREATORS = 2,   // leave every slot at 0
};

struct PropContext {
    void* slots[PROP_SLOT_COUNT];
    u32 nonInteractive;  // 0 interactive, 1 otherwise
};

typedef void* (*PropCreator)();
typedef void (*PropDestroyer)(void* object);

// Registration, from the modules' static initialisers. The slot index is not checked.
void PropSetCreator(u32 slot, PropCreator creator);
void PropSetDestroyer(u32 slot, PropDestroyer destroyer);

// Creates a context and, unless PROP_CREATE_NO_CREATORS, fills its slots with the
// registered creators (slot 0 first; the new context is current while they run).
PropContext* PropContextCreate(u32 flags);
// Runs the destroyers of the filled slots (slot 23 first) and frees the context.
void PropContextDestroy(PropContext* ctx);

// Slot access in the current context, or the process context when the thread has none.
void* PropGet(u32 slot);
void PropSet(u32 slot, void* value);
u32 PropIsInteractive();

// The calling thread's current context: null when none is set.
PropContext* PropGetThreadContext();
void PropSetThreadContext(PropContext* ctx);

// Runs the destroyers of the process context's slots (at process exit).
void PropProcessDestroy();
