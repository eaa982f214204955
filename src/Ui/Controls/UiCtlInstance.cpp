// The dispatcher of the game's controller template.
#include "Ui/Controls/UiCtlInstance.h"

// The slot behind record->param holds the pointer that UiCtlInstanceProc stored on message 9,
// already converted to UiCtlInstance*, so callers reach their own class with static_cast. A null
// slot pointer and an empty slot both assert: the object exists only from message 9 until message
// 11 clears the slot.
UiCtlInstance* UiCtlInstance::FromMsg(const FrMsgRecord* record) {
    if (!record->param) EdAssertFail("", "UiCtlInstance", ED_LINE(109));
    if (!*record->param) EdAssertFail("", "UiCtlInstance", ED_LINE(111));
    return (UiCtlInstance*)*record->param;
}

// Handlers return nothing, so they answer only through out and cannot stop a message.
u32 UiCtlInstance::Dispatch(UiCtlInstance* o, const FrMsgRecord* r, void* in, void* out) {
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
    // Runs for handled and unhandled messages alike. On message 11 the object is still alive here,
    // because UiCtlInstanceProc destroys it after Dispatch returns.
    return FrDefProc(r, in, out);
}
