// A text that fades out of the way while the pointer is over a watched sibling (a child of its
// parent named by child id), and back when the pointer leaves it.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// A text procedure that compares where the pointer was with where it is now and fades when the
// watched frame is entered or left. Its state is one Shy record, made on create, kept in the
// frame's param slot and freed on destroy. Both a hover notice and a change of the watched id
// (message 78) run the same comparison.
const char kShySrc[] = "UiCtlTextShy";

struct Shy {
    HFrame frame;
    i32 watched;
};

// A negative id watches nothing and gives null, but the parent must exist even then.
HFrame Watched(const Shy* s, i32 id) {
    HFrame parent = FrGetParent(s->frame);
    if (!parent) EdAssertFail("parent", kShySrc, ED_LINE(40));
    return id < 0 ? 0 : FrGetChild(parent, (u32)id);
}

bool Inside(HFrame watched, HFrame hover) { return watched && hover && FrIsValid(hover) && FrIsAncestor(watched, hover); }

void Fade(HFrame frame, bool entering) {
    if (entering) FrFade(frame, 0, 1.0f, 0.2f, 0.2f);
    else FrFade(frame, 0, 0.2f, 1.0f, 0.6f);
}

}  // namespace

u32 UiCtlTextShyProc(const FrMsgRecord* record, void* in, void* out) {
    Shy* s = record->param ? (Shy*)*record->param : nullptr;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlTextProc; break;
    case FR_MSG_CREATE:
        s = (Shy*)MemAlloc(sizeof(Shy), 0, kShySrc, ED_LINE(20));
        s->frame = record->frame;
        s->watched = -1;
        *record->param = (uintptr_t)s;
        FrRegisterNotice(record->frame, FR_NOTICE_HOVER);
        break;
    case FR_MSG_DESTROY:
        MemFree(s);
        *record->param = 0;
        break;
    case FR_NOTICE_HOVER: {
        const HFrame* pair = (const HFrame*)in;
        if (!s || !pair) break;
        HFrame watched = Watched(s, s->watched);
        // pair[0] is the frame now under the pointer, pair[1] the former one. Moving between two
        // children of the watched frame gives true twice, so no fade restarts.
        const bool after = Inside(watched, pair[0]), before = Inside(watched, pair[1]);
        if (before != after) Fade(record->frame, after);
        break;
    }
    case 78: {
        const i32 id = (i32)(uintptr_t)in;
        HFrame hover = FrGetHoverFrame();
        // Taken with the old id, so it must come before the assignment below.
        const bool before = Inside(Watched(s, s->watched), hover);
        s->watched = id;
        const bool after = Inside(Watched(s, id), hover);
        if (before != after) Fade(record->frame, after);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
