// The game's controller template: the object derives from UiCtlInstance, whose 31 virtual
// operations are each fed by one framework message through UiCtlInstance::Dispatch. A class C
// gets its procedure as UiCtlInstanceProc<C>.
#pragma once
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Fr/Fr.h"

class UiCtlInstance {
public:
    UiCtlInstance() = default;
    virtual ~UiCtlInstance() = default;
    UiCtlInstance(const UiCtlInstance&) = delete;
    UiCtlInstance& operator=(const UiCtlInstance&) = delete;

    virtual void OnUpdate(void*) {}
    virtual void OnTick(void*) {}
    virtual void OnDrawBackground(void*) {}
    virtual void OnChar(void*) {}
    virtual void OnCloseQuery(void*) {}
    virtual void OnDraw(void*) {}
    virtual void OnCreate(void*) {}
    virtual void OnDestroy() {}
    virtual void OnEnable(void*) {}
    virtual void OnQueryInsets(void*) {}
    virtual void OnKeyDown(void*) {}
    virtual void OnKeyMapChanged() {}
    virtual void OnDisplayChanged(void*) {}
    virtual void OnMouseDown(void*) {}
    virtual void OnMouseOver(void*) {}
    virtual void OnMouseMove(void*) {}
    virtual void OnMouseUp(void*) {}
    virtual void OnPosted(void*) {}
    virtual void OnNotify(void*) {}
    virtual void OnNotifySelf(void*, void*) {}
    virtual void OnRectChanged(void*) {}
    virtual void OnDrawNotice(void*) {}
    virtual void OnCache(void*) {}
    virtual void OnShow(void*) {}
    virtual void OnArrange(void*) {}
    virtual void OnMeasure(void*) {}
    virtual void OnText(void*) {}
    virtual void OnTimer(void*) {}

    // Calls the operation fed by the message, then passes the message on.
    static u32 Dispatch(UiCtlInstance* object, const FrMsgRecord* record, void* in, void* out);
    static UiCtlInstance* FromMsg(const FrMsgRecord* record);

    HFrame frame = 0;
};

// A class may declare static bool HookMessage(u32) and a member i64 OnHook(record, in, out):
// hooked messages go to OnHook first; a result of -1 lets the message continue.
template <class C>
u32 UiCtlInstanceProc(const FrMsgRecord* r, void* in, void* out) {
    const u32 m = r->message;
    if (m == 4) {
        if constexpr (requires { C::OnClassQuery((FrClassInfo*)nullptr); }) {
            C::OnClassQuery((FrClassInfo*)in);
            return 0;
        }
    }
    if (m == 5) {
        if constexpr (requires { C::OnClassStart(); }) {
            C::OnClassStart();
            return 0;
        }
    }
    if (m == 6) {
        if constexpr (requires { C::OnClassEnd(); }) {
            C::OnClassEnd();
            return 0;
        }
    }
    if constexpr (requires { C::HookMessage(0u); }) {
        if (C::HookMessage(m)) {
            C* object = static_cast<C*>(UiCtlInstance::FromMsg(r));
            i64 result = object->OnHook(r, in, out);
            if (result >= 0) return (u32)result;
        }
    }
    if (m == 9) {
        if (*r->param != 0) EdAssertFail("", "UiCtlInstance", ED_LINE(90));
        void* block = MemAlloc(sizeof(C), 0, "UiCtlInstance", ED_LINE(91));
        C* object = new (block) C();
        *r->param = (uintptr_t)static_cast<UiCtlInstance*>(object);
        object->frame = r->frame;
    }
    u32 result = 0;
    if (*r->param) result = UiCtlInstance::Dispatch((UiCtlInstance*)*r->param, r, in, out);
    if (m == 11) {
        C* object = static_cast<C*>(UiCtlInstance::FromMsg(r));
        object->~C();
        MemFree(object);
        *r->param = 0;
    }
    return result;
}
