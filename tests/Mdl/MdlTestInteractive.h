// An interactive context on the test's thread: cloth and particle systems are made on the
// interactive thread. Where the event library is linked into the program, making a context
// also makes its event context, which switches the process to the engine clock; that clock
// gets a time here, so that the models released under the context can age their records.
#pragma once
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Time.h"

struct MdlTestInteractive {
    PropContext* saved = PropGetThreadContext();
    PropContext* ctx = PropContextCreate(PROP_CREATE_INTERACTIVE);
    MdlTestInteractive() {
        auto* clock = (TimeEngineClock*)ctx->slots[PROP_SLOT_ENGINE_CLOCK];
        if (clock && !clock->fileTime) clock->fileTime = 130000000000000000ull;
        PropSetThreadContext(ctx);
    }
    ~MdlTestInteractive() {
        PropSetThreadContext(saved);
        PropContextDestroy(ctx);
    }
};
