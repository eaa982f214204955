// Helpers shared by the controls' files: per-frame objects and text buffers.
#pragma once
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/CtlDraw.h"

template <class T>
T* CtlNew(const char* file, int line) {
    return new (MemAlloc(sizeof(T), 2, file, line)) T();
}
template <class T>
void CtlDelete(T* object) {
    if (!object) return;
    object->~T();
    MemFree(object);
}
template <class T>
T* CtlGet(const FrMsgRecord* r) {
    return (T*)*r->param;
}

// A UTF-16 text buffer that holds a source text and, behind it, its decoded form.
// display: -1 nothing to show yet, 0 a raw text, else where the decoded text begins.
struct CtlTextBuffer {
    Array<wchar> chars;
    i32 display = -1;

    CtlTextBuffer() { chars.InitGrow128(); }
    bool Empty() const { return chars.count == 0; }
    // Replaces the buffer by text and its terminator.
    void Set(const wchar* text, u32 length) {
        chars.Truncate(0);
        chars.Reserve(length + 1, 0);
        for (u32 i = 0; i < length; i++) chars.Add(text[i]);
        chars.Add(0);
    }
    void Set(const wchar* text) { Set(text, StrLenW(text)); }
    // Appends a decoded text; it becomes the displayed one.
    void Arrive(const wchar* text) {
        display = (i32)chars.count;
        u32 n = text ? StrLenW(text) : 0;
        for (u32 i = 0; i < n; i++) chars.Add(text[i]);
        chars.Add(0);
    }
    // Drops a decoded part: back to waiting.
    void DropDecoded() {
        if (display > 0) chars.Truncate((u32)display);
        display = -1;
    }
    // A decoded text is dropped and the source decoded again (the display settings changed);
    // a raw text stays. True when a decoding was started.
    bool Redecode(HFrame frame, u32 tag) {
        if (Empty() || display == 0) return false;
        DropDecoded();
        CtlDraw().setText(frame, Source(), tag);
        return true;
    }
    const wchar* Shown() const { return display < 0 || chars.count == 0 ? nullptr : chars.data + display; }
    const wchar* Source() const { return chars.count ? chars.data : nullptr; }
};

// Copies text and its terminator into an emptied Array (a terminator only for null).
inline void CtlCopyToArray(Array<wchar>* out, const wchar* text) {
    out->Truncate(0);
    if (text)
        for (const wchar* p = text; *p; p++) out->Add(*p);
    out->Add(0);
}

inline void CtlClearLayers(HFrame frame, u32 mask) { CtlDraw().clearLayers(frame, mask); }
inline void CtlClearModels(HFrame frame) { CtlDraw().clearModels(frame); }

// Mouse messages that reach a picture control go to its parent: 34 as 7, 35 as 6, 36 as 8.
// True when the message was one of them.
inline bool CtlForwardMouse(HFrame frame, u32 message, void* in) {
    u32 code = message == FR_MSG_MOUSE_DOWN ? 7 : message == FR_MSG_MOUSE_OVER ? 6 : message == 36 ? 8 : 0;
    if (code) FrNotifyParent(frame, code, in, nullptr);
    return code != 0;
}

// Draws a text request's record on layer 6 in the style's own colour (colour 0) or another.
inline void CtlDrawTextRecord(HFrame frame, const FrTextRecord* rec, u32 colour = 0) {
    u32 length = rec->length == 0xFFFFFFFFu ? StrLenW(rec->text) : rec->length;
    CtlDraw().addText(frame, rec->text, length, rec->rect, rec->layoutFlags, -1, rec->renderFlags, colour, rec->out,
                      rec->models, 6);
}
// A quad of one colour (0xAARRGGBB) on a content layer.
inline void CtlAddColourQuad(HFrame frame, const float rect[4], u32 colour, u32 layer, HGrModel* model) {
    HGrMaterial material = CtlDraw().buildColorMaterial(colour, 0x3E0);
    static const float kExtent[2] = {1, 1}, kOrigin[2] = {0, 0};
    CtlDraw().addMaterialQuad(frame, rect, material, kExtent, kOrigin, layer, model);
    HandleCloseSafe(material);
}
