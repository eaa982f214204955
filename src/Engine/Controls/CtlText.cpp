// The static text control: one coded (or raw) text on content layer 6, measured for the
// layout pass and decoded again when the display settings change.
#include "Engine/Controls/CtlInt.h"

namespace {

enum : u32 { STYLE_KEEP_MODELS = 0x100000, STYLE_LINE_WHEN_EMPTY = 0x80000 };

u32 TextFlags(u32 style) {
    u32 flags = 0;
    if (style & 0x4000) flags |= 1;
    if (style & 0x8000) flags |= 2;
    if (style & 0x20000) flags |= 4;
    if (style & 0x10000) flags |= 8;
    if (style & 0x80000) flags |= 0x10;
    return flags;
}

class TextObject {
public:
    TextObject() = default;
    virtual ~TextObject() = default;
    TextObject(const TextObject&) = delete;
    TextObject& operator=(const TextObject&) = delete;

    virtual void Draw(HFrame frame, u32 style, const CtlDrawMsg* msg) {
        const wchar* shown = text.Shown();
        if (!shown || !(msg->layers & 0x40)) return;
        float rect[4] = {0, 0, msg->width, msg->height};
        CtlDraw().addText(frame, shown, StrLenW(shown), rect, TextFlags(style), -1, effects, colour, nullptr,
                          nullptr, 6);
    }

    CtlTextBuffer text;
    u32 colour = 0;
    u32 effects = 0;
};

class TextModelObject : public TextObject {
public:
    TextModelObject() { models.Construct(); }
    ~TextModelObject() override { CloseModels(); }

    void Draw(HFrame frame, u32 style, const CtlDrawMsg* msg) override {
        const wchar* shown = text.Shown();
        if (!shown || !(msg->layers & 0x40)) return;
        CloseModels();
        float rect[4] = {0, 0, msg->width, msg->height};
        CtlDraw().addText(frame, shown, StrLenW(shown), rect, TextFlags(style), -1, effects, colour, nullptr,
                          &models, 6);
        for (u32 i = 0; i < models.count; i++) CtlDraw().modelSetColor(models.data[i], tint);
    }
    void CloseModels() {
        for (u32 i = 0; i < models.count; i++) HandleCloseSafe(models.data[i]);
        models.Truncate(0);
    }

    Array<HGrModel> models;
    u32 tint = 0xFFFFFFFF;
};

}  // namespace

u32 CtlTextProc(const FrMsgRecord* r, void* in, void* out) {
    TextObject* o = r->param ? CtlGet<TextObject>(r) : nullptr;
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_DRAW: o->Draw(frame, r->style, (const CtlDrawMsg*)in); break;
    case FR_MSG_CREATE: {
        if (r->style & STYLE_KEEP_MODELS) o = CtlNew<TextModelObject>("CtlText", ED_LINE(300));
        else o = CtlNew<TextObject>("CtlText", ED_LINE(302));
        *r->param = (uintptr_t)o;
        const wchar* text = in ? *(const wchar* const*)in : nullptr;
        if (text) {
            o->text.Set(text);
            CtlDraw().setText(frame, text, 0);
        }
        FrSetMouseFlags(frame, 0, ~0u);
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        break;
    }
    case FR_MSG_DESTROY:
        CtlDelete(o);
        *r->param = 0;
        break;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const wchar* shown = o->text.Shown();
        if (!shown) {
            *m->wanted = FrSize{0, (r->style & STYLE_LINE_WHEN_EMPTY) ? CtlDraw().textLineHeight(frame) : 0};
        } else {
            float rect[4] = {0, 0, m->w, m->h};
            float size[2] = {0, 0};
            CtlDraw().measureText(size, frame, shown, StrLenW(shown), rect, TextFlags(r->style), -1, o->effects,
                                  nullptr);
            *m->wanted = FrSize{size[0], size[1]};
        }
        break;
    }
    case 53:
        CtlClearModels(frame);
        FrUpdateLayout(frame);
        break;
    case 54: {
        const FrTextArrived* a = (const FrTextArrived*)in;
        o->text.Arrive(a->text);
        CtlClearLayers(frame, 0x40);
        FrUpdateLayout(frame);
        FrNotifyParent(frame, 6, (void*)(uintptr_t)a->slot, nullptr);
        if (!FrIsValid(frame)) return 0;
        break;
    }
    case FR_NOTICE_LANGUAGE:
        o->text.Redecode(frame, ((const u32*)in)[1]);
        break;
    case 70: CtlCopyToArray((Array<wchar>*)out, o->text.Source()); break;
    case 71: *(u32*)out = o->colour; break;
    case 72: CtlCopyToArray((Array<wchar>*)out, o->text.Shown()); break;
    case 73: {
        ED_ASSERT(r->style & STYLE_KEEP_MODELS, "CtlText", ED_LINE(474));
        TextModelObject* m = static_cast<TextModelObject*>(o);
        u32 tint = *(const u32*)in;
        if (tint != m->tint) {
            m->tint = tint;
            for (u32 i = 0; i < m->models.count; i++) CtlDraw().modelSetColor(m->models.data[i], tint);
        }
        break;
    }
    case 74: {
        u32 colour = *(const u32*)in;
        if (colour != o->colour) {
            o->colour = colour;
            CtlClearLayers(frame, 0x40);
        }
        break;
    }
    case 75: {
        u32 effects = (u32)(uintptr_t)in;
        if (effects != o->effects) {
            o->effects = effects;
            CtlClearLayers(frame, 0x40);
            FrUpdateLayout(frame);
        }
        break;
    }
    case 76:
        o->text.Set((const wchar*)in);
        o->text.display = -1;
        CtlDraw().setText(frame, (const wchar*)in, 0);
        break;
    case 77:
        o->text.Set((const wchar*)in);
        o->text.display = 0;
        CtlClearLayers(frame, 0x40);
        FrUpdateLayout(frame);
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

void CtlTextSetText(HFrame frame, const wchar* coded) {
    ED_ASSERT(coded, "CtlText", ED_LINE(531));
    FrSendMsg(frame, 76, (void*)coded, nullptr);
}

void CtlTextSetRawText(HFrame frame, const wchar* text) {
    ED_ASSERT(text, "CtlText", ED_LINE(537));
    FrSendMsg(frame, 77, (void*)text, nullptr);
}

void CtlTextGetText(HFrame frame, Array<wchar>* out) {
    ED_ASSERT(out, "CtlText", ED_LINE(513));
    CtlCopyToArray(out, nullptr);
    FrSendMsg(frame, 72, nullptr, out);
}

void CtlTextGetSourceText(HFrame frame, Array<wchar>* out) { FrSendMsg(frame, 70, nullptr, out); }
