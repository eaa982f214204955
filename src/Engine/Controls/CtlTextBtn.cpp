// The text button: a label in one of two colours (normal and under the mouse) with the hand
// cursor, notifying its parent when clicked.
#include "Engine/Controls/CtlInt.h"

namespace {

enum : u32 { STYLE_ON_PRESS = 0x2000, STYLE_KEEP_MODELS = 0x4000 };
enum : u32 { KEY_ENTER = 20, KEY_SPACE = 21, KEY_PAD_ENTER = 105 };

struct TextBtnData {
    u32 pressed = 0;
    CtlTextBuffer text;
    u32 colour = 0xFF64BEEB;
    u32 hover = 0xFF78D2FF;
    u32 effects = 256;
    Array<HGrModel> models;
    u32 tint = 0;
    TextBtnData() { models.Construct(); }
    ~TextBtnData() { CloseModels(); }
    void CloseModels() {
        for (u32 i = 0; i < models.count; i++) HandleCloseSafe(models.data[i]);
        models.Truncate(0);
    }
};

bool IsClickKey(u32 key) { return key == KEY_ENTER || key == KEY_SPACE || key == KEY_PAD_ENTER; }

void Click(HFrame frame, uintptr_t out) { FrNotifyParent(frame, 6, nullptr, (void*)out); }

void Draw(HFrame frame, TextBtnData* d, u32 style, const CtlDrawMsg* msg) {
    const wchar* shown = d->text.Shown();
    if (!shown) return;
    bool keep = style & STYLE_KEEP_MODELS;
    if (keep) d->CloseModels();
    float rect[4] = {0, 0, msg->width, msg->height};
    u32 colour = FrIsMouseOver(frame) ? d->hover : d->colour;
    CtlDraw().addText(frame, shown, StrLenW(shown), rect, 4, -1, d->effects, colour, nullptr,
                      keep ? &d->models : nullptr, 6);
    if (keep)
        for (u32 i = 0; i < d->models.count; i++) CtlDraw().modelSetColor(d->models.data[i], d->tint);
}

}  // namespace

u32 CtlTextBtnProc(const FrMsgRecord* r, void* in, void* out) {
    TextBtnData* d = r->param ? CtlGet<TextBtnData>(r) : nullptr;
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_DRAW: Draw(frame, d, r->style, (const CtlDrawMsg*)in); break;
    case FR_MSG_CREATE: {
        d = CtlNew<TextBtnData>("CtlTextBtn", ED_LINE(120));
        *r->param = (uintptr_t)d;
        const wchar* text = in ? *(const wchar* const*)in : nullptr;
        if (text) {
            d->text.Set(text);
            CtlDraw().setText(frame, text, 0);
        }
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        FrSetStdCursor(frame, 1);
        break;
    }
    case FR_MSG_DESTROY:
        CtlDelete(d);
        *r->param = 0;
        break;
    case FR_MSG_KEY_DOWN:
        if (IsClickKey(((const CtlKeyMsg*)in)->key)) {
            d->pressed = 1;
            if (r->style & STYLE_ON_PRESS) Click(frame, 0);
            return 0;
        }
        break;
    case FR_MSG_FOCUS: CtlClearModels(frame); break;
    case FR_MSG_KEY_UP:
        if (IsClickKey(((const CtlKeyMsg*)in)->key) && d->pressed) {
            d->pressed = 0;
            if (!(r->style & STYLE_ON_PRESS)) Click(frame, 0);
        }
        break;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m->button == 0) {
            d->pressed = 1;
            if (r->style & STYLE_ON_PRESS) Click(frame, m->doublePress & 1);
        }
        break;
    }
    case FR_MSG_MOUSE_OVER:
        CtlClearModels(frame);
        FrNotifyParent(frame, 7, in, nullptr);
        break;
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m->held & 1) d->pressed = m->over ? 1 : 0;
        break;
    }
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m->button == 0 && d->pressed) {
            d->pressed = 0;
            if (m->over && !(r->style & STYLE_ON_PRESS)) Click(frame, 0);
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        const wchar* shown = d->text.Shown();
        float size[2] = {0, 0};
        if (shown) {
            float rect[4] = {0, 0, m->w, m->h};
            CtlDraw().measureText(size, frame, shown, StrLenW(shown), rect, 0, -1, d->effects, nullptr);
        }
        *m->wanted = FrSize{size[0], size[1]};
        break;
    }
    case 53:
        CtlClearModels(frame);
        FrUpdateLayout(frame);
        break;
    case 54: {
        const FrTextArrived* a = (const FrTextArrived*)in;
        d->text.Arrive(a->text);
        CtlClearModels(frame);
        FrUpdateLayout(frame);
        FrNotifyParent(frame, 8, (void*)(uintptr_t)a->slot, nullptr);
        break;
    }
    case FR_NOTICE_LANGUAGE:
        d->text.Redecode(frame, ((const u32*)in)[1]);
        break;
    case 70:
        if (!d->pressed) Click(frame, 0);
        break;
    case 71: *(u32*)out = d->colour; break;
    case 72: *(u32*)out = d->hover; break;
    case 73: {
        const uintptr_t* buf = (const uintptr_t*)in;
        wchar* dst = (wchar*)buf[0];
        u32 capacity = (u32)buf[1];
        const wchar* shown = d->text.Shown();
        StrCopyW(dst, shown ? shown : u"", capacity);
        break;
    }
    case 74: {
        ED_ASSERT(out, "CtlTextBtn", ED_LINE(227));
        const wchar* shown = d->text.Shown();
        *(u32*)out = shown ? StrLenW(shown) : 0;
        break;
    }
    case 75:
        d->colour = *(const u32*)in;
        CtlClearModels(frame);
        break;
    case 76:
        d->effects = *(const u32*)in;
        CtlClearModels(frame);
        FrUpdateLayout(frame);
        break;
    case 77:
        d->hover = *(const u32*)in;
        CtlClearModels(frame);
        break;
    case 78:
        d->tint = *(const u32*)in;
        for (u32 i = 0; i < d->models.count; i++) CtlDraw().modelSetColor(d->models.data[i], d->tint);
        break;
    case 79: {
        const wchar* text = *(const wchar* const*)in;
        d->text.Set(text);
        d->text.display = -1;
        CtlDraw().setText(frame, text, 0);
        break;
    }
    case 80: {
        const uintptr_t* rec = (const uintptr_t*)in;
        const wchar* text = (const wchar*)rec[0];
        u32 max = (u32)rec[1];
        u32 n = 0;
        while (n < max && text[n]) n++;
        d->text.Set(text, n);
        d->text.display = 0;
        break;
    }
    default: break;
    }
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}

void CtlTextBtnGetText(HFrame frame, wchar* buffer, u32 capacity) {
    ED_ASSERT(buffer, "CtlTextBtn", ED_LINE(541));
    uintptr_t rec[2] = {(uintptr_t)buffer, capacity};
    if (capacity) buffer[0] = 0;
    FrSendMsg(frame, 73, rec, nullptr);
}

void CtlTextBtnSetEffects(HFrame frame, u32 effects) { FrSendMsg(frame, 76, &effects, nullptr); }

void CtlTextBtnSetText(HFrame frame, const wchar* coded) {
    ED_ASSERT(coded, "CtlTextBtn", ED_LINE(578));
    const wchar* rec[1] = {coded};
    FrSendMsg(frame, 79, rec, nullptr);
}

void CtlTextBtnSetRawText(HFrame frame, const wchar* text, u32 count) {
    ED_ASSERT(text, "CtlTextBtn", ED_LINE(586));
    uintptr_t rec[2] = {(uintptr_t)text, count};
    FrSendMsg(frame, 80, rec, nullptr);
}
