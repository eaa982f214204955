// The selection border: the standard hover and selection border around the item it lies in,
// switched by the owner's requests 70 (hover) and 71 (selected); it takes no mouse input.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Gm/Skill/GmSkill.h"

namespace {

// Two state bits are kept for each frame and turned into arguments of the shell's border call when
// the frame draws. Requests 70 and 71 each change one bit through Set, which clears the frame's
// models if the state really changed. Both requests then continue to the default procedure.
const char kSrc[] = "GmCtlSelection";

enum : u32 {
    HOVER = 0x1,
    SELECTED = 0x2,
};

struct Selection {
    HFrame frame;
    u32 state;
};

Selection* Of(const FrMsgRecord* r) { return (Selection*)*r->param; }

void Set(Selection* o, u32 bit, u32 on) {
    const u32 next = on ? (o->state | bit) : (o->state & ~bit);
    // A repeated request leaves the models already added in place.
    if (next == o->state) return;
    o->state = next;
    FrClearModels(o->frame);
}

}  // namespace

u32 GmCtlSelectionProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The frame's parameter holds the object, so it must still be empty here.
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(36));
        *record->param =
            (uintptr_t) new (MemAlloc(sizeof(Selection), 0, kSrc, ED_LINE(37))) Selection{record->frame, 0};
        FrSetMouseFlags(record->frame, 0, 0xFFFFFFFF);
        break;
    }
    case FR_MSG_DRAW: {
        Selection* o = Of(record);
        const FrDrawRecord* d = (const FrDrawRecord*)in;
        const GmShellCalls& shell = GmShell();
        // The shell call is optional and is tested before use; with neither bit set nothing is
        // drawn.
        if (o && d && (d->layers & 1) && o->state && shell.highlightBorder) {
            const float rect[4] = {0, 0, d->width, d->height};
            shell.highlightBorder(record->frame, rect, 0, (o->state & SELECTED) ? 1 : 0, o->state & HOVER, nullptr);
        }
        break;
    }
    case 70:
        if (Selection* o = Of(record)) Set(o, HOVER, (u32)(uintptr_t)in);
        break;
    case 71:
        if (Selection* o = Of(record)) Set(o, SELECTED, (u32)(uintptr_t)in);
        break;
    case FR_MSG_DESTROY:
        if (Selection* o = Of(record)) {
            // The struct holds plain values, so its memory is freed without a destructor call.
            MemFree(o);
            *record->param = 0;
        }
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
