// The controller templates' shared functions.
#include "Engine/Controls/CtlInstance.h"

#include "Engine/Controls/Ctl.h"

// Supplies the shared, non-template half of the frame procedures: finding the object, answering
// size queries and routing messages. A procedure keeps its object's address in the word that
// record->param points to, and FromMsg turns that word back into an object for the templates.
// Arrange and measure messages go to the layout embedded in a CtlInstance, while a
// CtlVirtualInstance receives its messages as virtual calls from Dispatch. Message 9 must have
// stored an object before FromMsg can serve.
void FrameObject::Construct(void* object, HFrame frame) {
    FrameObject* o = (FrameObject*)object;
    o->frame = frame;
    o->word = 0;
}

void UiCtlMeasureFirstChild(const void* object, const void* measureMsg) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)measureMsg;
    HFrame frame = *(const HFrame*)object;
    HFrame child = FrGetChild(frame, 0);
    // Without a first child the wanted size stays as the caller left it.
    if (child) FrGetLayoutSize(m->wanted, child, FrSize{m->w, m->h});
}

void UiCtlMeasureOffered(const void*, const void* measureMsg) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)measureMsg;
    *m->wanted = FrSize{m->w, m->h};
}

// ---- CtlInstance ----

void CtlInstance::BuildLayout(Ui::CLayout*) {}

CtlInstance* CtlInstance::FromMsg(const FrMsgRecord* record) {
    // Both the slot and the object in it must exist, so a message that needs the object asserts
    // before creation and after destruction.
    if (!record->param) EdAssertFail("", "CtlInstance", ED_LINE(43));
    if (!*record->param) EdAssertFail("", "CtlInstance", ED_LINE(44));
    return (CtlInstance*)*record->param;
}

void CtlInstance::DeleteFromMsg(const FrMsgRecord* record) {
    if (*record->param) MemFree((void*)*record->param);
    *record->param = 0;
}

void CtlInstance::ArrangeLayout(const void* arrangeMsg) {
    const float* size = (const float*)arrangeMsg;
    layout.Arrange(FrRect{0, 0, size[0], size[1]});
}

void CtlInstance::MeasureLayout(const void* measureMsg) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)measureMsg;
    FrSize need;
    layout.Measure(&need, FrSize{m->w, m->h});
    // An all-zero need leaves wanted as it stood after FrDefProc, which CtlInstanceProc runs
    // first. One non-zero axis replaces both: a need of 0 by 30 also writes the zero width.
    if (need.w != 0 || need.h != 0) *m->wanted = need;
}

// Listed messages demand a live object through FromMsg; the others go on to OnRequest and may
// carry a null param. 9, 11, 51 and 52 are handled before CtlInstanceProc asks.
bool CtlInstanceIsListed(u32 m) {
    switch (m) {
    case 1: case 3: case 7: case 8: case 9: case 11: case 12: case 19: case 30:
    case 34: case 35: case 36: case 37: case 38: case 39: case 40: case 42: case 44:
    case 46: case 47: case 48: case 49: case 50: case 51: case 52: case 54: case 55:
    case 60: case 61: case 63: case 64: case 65: case 66: case 67:
        return true;
    default: return false;
    }
}

// ---- CtlVirtualInstance ----

CtlVirtualInstance* CtlVirtualInstance::FromMsg(const FrMsgRecord* record) {
    if (!record->param) EdAssertFail("", "UiCtlInstance", ED_LINE(109));
    if (!*record->param) EdAssertFail("", "UiCtlInstance", ED_LINE(111));
    return (CtlVirtualInstance*)*record->param;
}

u32 CtlVirtualInstance::Dispatch(CtlVirtualInstance* o, const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case 60: o->OnUpdate(in); break;
    case 61: o->OnTick(in); break;
    case 1: o->OnDrawBackground(in); break;
    case 3: o->OnChar(in); break;
    case 7: o->OnCloseQuery(out); break;
    case 8: o->OnDraw(in); break;
    case 9: o->OnCreate(in); break;
    case 11: o->OnDestroy(); break;
    case 12: o->OnEnable(in); break;
    case 19: o->OnQueryInsets(out); break;
    case 30: o->OnKeyDown(in); break;
    case 63: o->OnKeyMapChanged(); break;
    case 64: o->OnDisplayChanged(in); break;
    case 34: o->OnMouseDown(in); break;
    case 35: o->OnMouseOver(in); break;
    case 42: o->OnMouseMove(in); break;
    case 44: o->OnMouseUp(in); break;
    case 66: o->OnPosted(in); break;
    case 46: o->OnNotify(in); break;
    case 47: o->OnNotifySelf(in, out); break;
    case 48: o->OnRectChanged(in); break;
    case 67: o->OnDrawNotice(in); break;
    case 49: o->OnCache(in); break;
    case 50: o->OnShow(in); break;
    case 51: o->OnArrange(in); break;
    case 52: o->OnMeasure(in); break;
    case 54: o->OnText(in); break;
    case 55: o->OnTimer(in); break;
    default: break;
    }
    // Handlers return nothing, so the reply is FrDefProc's. On message 11 the object is still
    // alive here; the procedure destroys it after Dispatch returns.
    return FrDefProc(r, in, out);
}
