// The controller templates that bind a window object to the frame procedure of its class.
//
// CtlInstance: the object embeds a layout that answers arrange and measure; the class's own
// handlers (OnCreate, OnDestroy, OnDraw, OnRequest, ...) are found when the class is compiled.
// A class C gets its procedure as CtlInstanceProc<C>.
//
// CtlVirtualInstance: the object overrides virtual operations, each fed by one framework
// message; requests reach it through a hook. A class C gets its procedure as
// CtlVirtualInstanceProc<C>. The game's own windows and controls are built on it.
#pragma once
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/CtlLayout.h"
#include "Fr/Fr.h"

// ---- shared helpers of hand-written procedures ----

// The per-frame object of small hand-written procedures: the frame and one word.
struct FrameObject {
    HFrame frame;
    uintptr_t word;
    static void Construct(void* object, HFrame frame);
};

// Measure helpers for objects whose first word is their frame.
void UiCtlMeasureFirstChild(const void* object, const void* measureMsg);
void UiCtlMeasureOffered(const void* object, const void* measureMsg);

// ---- CtlInstance ----

class CtlInstance {
public:
    CtlInstance() = default;
    virtual void BuildLayout(Ui::CLayout* layout);
    virtual ~CtlInstance() = default;
    CtlInstance(const CtlInstance&) = delete;
    CtlInstance& operator=(const CtlInstance&) = delete;

    static CtlInstance* FromMsg(const FrMsgRecord* record);
    static void DeleteFromMsg(const FrMsgRecord* record);
    void ArrangeLayout(const void* arrangeMsg);
    void MeasureLayout(const void* measureMsg);

    HFrame frame = 0;
    Ui::CLayout layout;
};

// Whether a message is one that the generated procedure hands to a class handler.
bool CtlInstanceIsListed(u32 message);

template <class C>
u32 CtlInstanceProc(const FrMsgRecord* r, void* in, void* out) {
    const u32 m = r->message;
    switch (m) {
    case 4:
        if constexpr (requires { C::OnClassQuery((FrClassInfo*)nullptr); }) C::OnClassQuery((FrClassInfo*)in);
        return FrDefProc(r, in, out);
    case 5:
        if constexpr (requires { C::OnClassStart(); }) C::OnClassStart();
        return FrDefProc(r, in, out);
    case 6:
        if constexpr (requires { C::OnClassEnd(); }) C::OnClassEnd();
        return FrDefProc(r, in, out);
    case 9: {
        if (*r->param != 0) EdAssertFail("", "CtlInstance", ED_LINE(167));
        void* block = MemAlloc(sizeof(C), 0, "CtlInstance", ED_LINE(168));
        C* object = new (block) C();
        *r->param = (uintptr_t)static_cast<CtlInstance*>(object);
        if (CtlInstance::FromMsg(r) != static_cast<CtlInstance*>(object)) EdAssertFail("", "CtlInstance", ED_LINE(170));
        object->frame = r->frame;
        object->layout.SetFrame(r->frame);
        if constexpr (requires(C* c) { c->OnCreate((void*)nullptr); }) object->OnCreate(in);
        static_cast<CtlInstance*>(object)->BuildLayout(&object->layout);
        return FrDefProc(r, in, out);
    }
    case 11: {
        if (*r->param) {
            C* object = static_cast<C*>((CtlInstance*)*r->param);
            if constexpr (requires(C* c) { c->OnDestroy(); }) object->OnDestroy();
            object->~C();
            MemFree(object);
        }
        *r->param = 0;
        return FrDefProc(r, in, out);
    }
    case 51: {
        C* object = static_cast<C*>(CtlInstance::FromMsg(r));
        if constexpr (requires(C* c) { c->OnArrange((void*)nullptr); }) object->OnArrange(in);
        else object->ArrangeLayout(in);
        return FrDefProc(r, in, out);
    }
    case 52: {
        u32 result = FrDefProc(r, in, out);
        C* object = static_cast<C*>(CtlInstance::FromMsg(r));
        if constexpr (requires(C* c) { c->OnMeasure((void*)nullptr); }) object->OnMeasure(in);
        else object->MeasureLayout(in);
        return result;
    }
    default: break;
    }
    if (CtlInstanceIsListed(m)) {
        C* object = static_cast<C*>(CtlInstance::FromMsg(r));
#define CTL_HANDLER_IN(num, name)                                               \
    if (m == num) {                                                             \
        if constexpr (requires(C* c) { c->name((void*)nullptr); }) object->name(in); \
    }
#define CTL_HANDLER_OUT(num, name)                                               \
    if (m == num) {                                                              \
        if constexpr (requires(C* c) { c->name((void*)nullptr); }) object->name(out); \
    }
        CTL_HANDLER_IN(1, OnDrawBackground)
        CTL_HANDLER_IN(3, OnChar)
        CTL_HANDLER_OUT(7, OnCloseQuery)
        CTL_HANDLER_IN(8, OnDraw)
        CTL_HANDLER_IN(12, OnEnable)
        CTL_HANDLER_OUT(19, OnQueryInsets)
        CTL_HANDLER_IN(30, OnKeyDown)
        CTL_HANDLER_IN(34, OnMouseDown)
        CTL_HANDLER_IN(35, OnMouseOver)
        CTL_HANDLER_IN(36, OnDragDrop)
        CTL_HANDLER_IN(37, OnDragEnter)
        CTL_HANDLER_IN(38, OnDragOver)
        CTL_HANDLER_IN(39, OnDragLeave)
        CTL_HANDLER_IN(40, OnDragQuery)
        CTL_HANDLER_IN(42, OnMouseMove)
        CTL_HANDLER_IN(44, OnMouseUp)
        CTL_HANDLER_IN(46, OnNotify)
        CTL_HANDLER_IN(48, OnRectChanged)
        CTL_HANDLER_IN(49, OnCache)
        CTL_HANDLER_IN(50, OnShow)
        CTL_HANDLER_IN(54, OnText)
        CTL_HANDLER_IN(55, OnTimer)
        CTL_HANDLER_IN(60, OnUpdate)
        CTL_HANDLER_IN(61, OnTick)
        CTL_HANDLER_IN(64, OnDisplayChanged)
        CTL_HANDLER_IN(65, OnHover)
        CTL_HANDLER_IN(66, OnPosted)
        CTL_HANDLER_IN(67, OnDrawNotice)
#undef CTL_HANDLER_IN
#undef CTL_HANDLER_OUT
        if (m == 47) {
            if constexpr (requires(C* c) { c->OnNotifySelf((void*)nullptr, (void*)nullptr); }) object->OnNotifySelf(in, out);
        }
        if (m == 63) {
            if constexpr (requires(C* c) { c->OnKeyMapChanged(); }) object->OnKeyMapChanged();
        }
        return FrDefProc(r, in, out);
    }
    if (r->param && *r->param == 0) EdAssertFail("", "CtlInstance", ED_LINE(290));
    if (r->param) {
        if constexpr (requires(C* c) { c->OnRequest(r, (void*)nullptr, (void*)nullptr); }) {
            static_cast<C*>((CtlInstance*)*r->param)->OnRequest(r, in, out);
        }
    }
    return FrDefProc(r, in, out);
}

// ---- CtlVirtualInstance ----

// Its 31 virtual operations are each fed by one framework message through Dispatch.
class CtlVirtualInstance {
public:
    CtlVirtualInstance() = default;
    virtual ~CtlVirtualInstance() = default;
    CtlVirtualInstance(const CtlVirtualInstance&) = delete;
    CtlVirtualInstance& operator=(const CtlVirtualInstance&) = delete;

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
    static u32 Dispatch(CtlVirtualInstance* object, const FrMsgRecord* record, void* in, void* out);
    static CtlVirtualInstance* FromMsg(const FrMsgRecord* record);

    HFrame frame = 0;
};

// A class may declare static bool HookMessage(u32) and a member i64 OnHook(record, in, out):
// hooked messages go to OnHook first; a result of -1 lets the message continue.
template <class C>
u32 CtlVirtualInstanceProc(const FrMsgRecord* r, void* in, void* out) {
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
            C* object = static_cast<C*>(CtlVirtualInstance::FromMsg(r));
            i64 result = object->OnHook(r, in, out);
            if (result >= 0) return (u32)result;
        }
    }
    if (m == 9) {
        if (*r->param != 0) EdAssertFail("", "UiCtlInstance", ED_LINE(90));
        void* block = MemAlloc(sizeof(C), 0, "UiCtlInstance", ED_LINE(91));
        C* object = new (block) C();
        *r->param = (uintptr_t)static_cast<CtlVirtualInstance*>(object);
        object->frame = r->frame;
    }
    u32 result = 0;
    if (*r->param) result = CtlVirtualInstance::Dispatch((CtlVirtualInstance*)*r->param, r, in, out);
    if (m == 11) {
        C* object = static_cast<C*>(CtlVirtualInstance::FromMsg(r));
        object->~C();
        MemFree(object);
        *r->param = 0;
    }
    return result;
}
