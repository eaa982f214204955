// The drag model: a control that shows one ready-made graphics model (the picture of what is
// being dragged) and never catches the mouse, so the drop reaches the frame beneath it.
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlInt.h"

namespace {

struct DragObject {
    HGrModel model = nullptr;
};

void SetModel(HFrame frame, DragObject* o, HGrModel model) {
    ED_ASSERT(o, "CtlDrag", ED_LINE(70));
    if (o->model) HandleClose(o->model);
    o->model = model ? (HGrModel)HandleDuplicate(model) : nullptr;
    CtlClearModels(frame);
}

}  // namespace

u32 CtlDragModelProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    DragObject* o = r->param && *r->param ? CtlGet<DragObject>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_DRAW: {
        const CtlDrawMsg* m = (const CtlDrawMsg*)in;
        if ((m->layers & 0x20) && o && o->model) FrAddModels(frame, 1, &o->model, 4);
        return 0;
    }
    case FR_MSG_CREATE: {
        o = CtlNew<DragObject>("CtlDrag", ED_LINE(9));
        *r->param = (uintptr_t)o;
        FrSetMouseFlags(frame, 0, ~0u);
        HGrModel model = in ? *(const HGrModel*)in : nullptr;
        if (model) SetModel(frame, o, model);
        return 0;
    }
    case FR_MSG_DESTROY:
        if (o && o->model) HandleClose(o->model);
        CtlDelete(o);
        *r->param = 0;
        return 0;
    case 70: SetModel(frame, o, (HGrModel)in); return 0;
    default: return 0;
    }
}
