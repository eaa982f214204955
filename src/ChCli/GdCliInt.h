// The gadget client's context and gadget objects.
#pragma once
#include <string>
#include <vector>

#include "ChCli/GdCli.h"

struct GdCliKind {
    GdCliKindEntry entry;
    std::u16string name;
};

struct GdCliContext {
    std::vector<GdCliKind> kinds;
};

// The extension object of a gadget agent.
struct GdCliGadget {
    u32 agent;
    u32 kindFlags;  // the kind's flags when the gadget was made
    u32 kind;
    u32 stateFlags;
    std::u16string name;
};

GdCliContext* GdCliContextCreate();
void GdCliContextDestroy(GdCliContext* c);
GdCliContext* GdCliGetCtx();
// The agent's gadget object; null when the agent is no slot-2 gadget.
GdCliGadget* GdCliFindGadget(u32 agent);
