// The selectable text: a one-line coded or plain text with an optional number label, a grey
// background for its selected and hover states, and notifications that leave the choice to
// select to its parent; and the natural-order comparison of text lists.
#include <cstdio>

#include "Engine/Controls/CtlInt.h"

namespace {

// Style bits given by the creator of the frame: activation on release in place of press, a single
// line of text, and selection by moving the mouse over the frame.
enum : u32 { STYLE_ACTIVATE_ON_RELEASE = 0x2000, STYLE_ONE_LINE = 0x4000, STYLE_HOVER_SELECT = 0x8000 };
const char kFile[] = "CtlTextSelectable";

// The selected flag changes in messages 70 and 71 and nowhere else; mouse input just notifies the
// parent. A negative labelNumber means that there is no label.
struct SelectableObject {
    HFrame frame = 0;
    u32 selected = 0;
    u32 selectable = 1;
    CtlTextBuffer text;
    u32 textFlags = 0;
    i32 labelNumber = -1;
    float labelWidth = 0;
};

// Layer 64 is the one Draw fills with the label and the text (0x40).
void ClearText(HFrame frame) { CtlClearLayers(frame, 64); }

void Relayout(HFrame frame) {
    ClearText(frame);
    FrUpdateLayout(frame);
}

// Sends the stored source through decoding again. The result comes back as FR_MSG_TEXT_ARRIVED,
// which stores it and renews the layout.
void Decode(HFrame frame, SelectableObject* o, u32 tag) {
    if (o->text.Empty()) return;
    o->text.DropDecoded();
    CtlDraw().setText(frame, o->text.Source(), tag);
}

// Stores a coded (decode) or plain text; equal texts change nothing.
void SetText(HFrame frame, SelectableObject* o, const wchar* text, bool decode) {
    if (!text) {
        o->text.chars.Truncate(0);
        o->text.display = -1;
        Relayout(frame);
        return;
    }
    if (o->text.Source() && StrCmpW(o->text.Source(), text) == 0) return;
    o->text.Set(text);
    if (decode) {
        // The value -1 marks a coded text that waits for its decoded form, and 0 a plain one shown
        // as it is. There is no Relayout in this branch, because the arrival of the text does it.
        o->text.display = -1;
        CtlDraw().setText(frame, text, 0);
    } else {
        o->text.display = 0;
        Relayout(frame);
    }
}

// Sends the label, the text and the background to the frame as messages 81, 80 and 82, whose
// handling is in CtlTextSelectableProc. With a width of 100 and a labelWidth of 30, the label gets
// 0 to 30 and the text 30 to 100.
void Draw(HFrame frame, const SelectableObject* o, const CtlDrawMsg* m) {
    if (m->layers & 0x40) {
        float rect[4] = {0, 0, m->width, m->height};
        if (o->labelNumber >= 0) {
            char label[21];
            snprintf(label, sizeof label, "%i", o->labelNumber);
            wchar wide[21];
            u32 n = 0;
            for (; label[n]; n++) wide[n] = (wchar)label[n];
            wide[n] = 0;
            float right = std::min(rect[2], rect[0] + o->labelWidth);
            FrTextRecord rec{wide, n, {rect[0], rect[1], right, rect[3]}, 0, 0, 0, nullptr, nullptr};
            FrSendMsg(frame, 81, &rec, nullptr);
            // A handler may have destroyed the frame, and o with it, so nothing of either may be
            // touched before this test.
            if (!FrIsValid(frame)) return;
            rect[0] = right;
        }
        if (const wchar* shown = o->text.Shown()) {
            FrTextRecord rec{shown,   StrLenW(shown), {rect[0], rect[1], rect[2], rect[3]}, o->textFlags, 0, 0,
                              nullptr, nullptr};
            FrSendMsg(frame, 80, &rec, nullptr);
            if (!FrIsValid(frame)) return;
        }
    }
    FrSendMsg(frame, 82, (void*)m, nullptr);
}

void Background(HFrame frame, const SelectableObject* o, const CtlDrawMsg* m) {
    if (!(m->layers & 1) || !o->selectable) return;
    bool over = FrIsMouseOver(frame);
    // Selected frames are mid grey and lighten under the mouse; others turn dark grey under it.
    // The 0 stands for no background, so no quad is added.
    u32 colour = o->selected ? (over ? 0xFF969696 : 0xFF808080) : (over ? 0xFF404040 : 0);
    if (!colour) return;
    float rect[4] = {0, 0, m->width, m->height};
    CtlAddColourQuad(frame, rect, colour, 0, nullptr);
}

void Measure(HFrame frame, const SelectableObject* o, u32 style, const CtlMeasureMsg* m) {
    float size[2] = {0, 0};
    float line = CtlDraw().textLineHeight(frame);
    if (const wchar* shown = o->text.Shown()) {
        float rect[4] = {0, 0, m->w, m->h};
        CtlDraw().measureText(size, frame, shown, StrLenW(shown), rect, o->textFlags, -1, 0, nullptr);
    } else if (style & STYLE_ONE_LINE) {
        // An empty one-line text keeps the height of a line, so that its row does not collapse.
        size[1] = std::min(m->h, line);
    }
    if (o->labelNumber >= 0) {
        // The label widens the text's measured size up to the space on offer: text of 80 and a
        // label of 30 in a width of 100 give 100. The height becomes at least one line.
        size[0] = std::min(size[0] + o->labelWidth, m->w);
        size[1] = std::min(std::max(size[1], line), m->h);
    }
    *m->wanted = FrSize{size[0], size[1]};
}

}  // namespace

u32 CtlTextSelectableProc(const FrMsgRecord* r, void* in, void* out) {
    HFrame frame = r->frame;
    // The slot is still empty before FR_MSG_CREATE, so o is null for messages that come earlier.
    SelectableObject* o = r->param && *r->param ? CtlGet<SelectableObject>(r) : nullptr;
    switch (r->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_DRAW: Draw(frame, o, (const CtlDrawMsg*)in); break;
    case FR_MSG_CREATE: {
        o = CtlNew<SelectableObject>(kFile, ED_LINE(100));
        o->frame = frame;
        o->textFlags = (r->style & STYLE_ONE_LINE) ? 0x10 : 0;
        *r->param = (uintptr_t)o;
        const wchar* text = in ? *(const wchar* const*)in : nullptr;
        if (text) o->text.Set(text);
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        Decode(frame, o, 0);
        break;
    }
    case FR_MSG_DESTROY:
        CtlDelete(o);
        *r->param = 0;
        break;
    case FR_MSG_ENABLED:
        ClearText(frame);
        // Asks the parent to take the selection back. The flag itself stays set until the parent
        // answers with message 70.
        if (!FrIsEnabled(frame) && o->selected) FrNotifyParent(frame, 6, nullptr, nullptr);
        break;
    case FR_MSG_INSETS: {
        float* insets = (float*)out;
        insets[0] = 1, insets[1] = 0, insets[2] = 1, insets[3] = 2;
        break;
    }
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!o->selectable || m->button != 0) break;
        if (!o->selected) {
            // Notice 7 asks the parent to select this frame, which it does by sending message 71.
            // The parent may destroy the frame while handling it, hence the test before notice 8
            // reports the activation.
            FrNotifyParent(frame, 7, nullptr, nullptr);
            if (!FrIsValid(frame)) return 0;
        }
        if (!(r->style & STYLE_ACTIVATE_ON_RELEASE)) FrNotifyParent(frame, 8, in, nullptr);
        break;
    }
    case FR_MSG_MOUSE_OVER:
        // The hover colour is part of the background, so that has to be built again; a frame that
        // cannot be selected has none.
        if (o->selectable) CtlClearModels(frame);
        break;
    case FR_MSG_MOUSE_MOVE:
        // Once the parent has selected the frame, further moves send nothing.
        if ((r->style & STYLE_HOVER_SELECT) && o->selectable && !o->selected)
            FrNotifyParent(frame, 7, nullptr, nullptr);
        break;
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // The release counts if the mouse is still over the frame, so dragging away before letting
        // go cancels the activation.
        if ((r->style & STYLE_ACTIVATE_ON_RELEASE) && o->selectable && m->button == 0 && m->over)
            FrNotifyParent(frame, 8, in, nullptr);
        break;
    }
    case FR_MSG_MEASURE: Measure(frame, o, r->style, (const CtlMeasureMsg*)in); break;
    case FR_MSG_TEXT_STYLE: Relayout(frame); break;
    case FR_MSG_TEXT_ARRIVED: {
        const FrTextArrived* a = (const FrTextArrived*)in;
        // A plain text has replaced the coded one in the meantime, so a late result must not
        // overwrite it.
        if (o->text.display == 0) break;
        o->text.Arrive(a->text);
        Relayout(frame);
        FrNotifyParent(frame, 9, (void*)(uintptr_t)a->slot, nullptr);
        break;
    }
    case FR_NOTICE_LANGUAGE:
        // Coded texts are decoded again for the new language; plain ones do not depend on it.
        if (o->text.display != 0) Decode(frame, o, in ? ((const u32*)in)[1] : 0);
        break;
    case 70:
        ED_ASSERT(o && o->selected, kFile, ED_LINE(200));
        o->selected = 0;
        CtlClearModels(frame);
        break;
    case 71:
        // The sender has to make sure that the frame is selectable and not yet selected; messages
        // 73 and 74 tell it both.
        ED_ASSERT(o && !o->selected && o->selectable, kFile, ED_LINE(210));
        o->selected = 1;
        CtlClearModels(frame);
        break;
    case 72: {
        ED_ASSERT(out, kFile, ED_LINE(220));
        // The answer is eight bytes: the number in the first four and the width as a float in the
        // last four. Message 76 takes the same two values as a pair of pointer-sized integers.
        i32 number = o->labelNumber;
        memcpy(out, &number, 4);
        memcpy((u8*)out + 4, &o->labelWidth, 4);
        break;
    }
    case 73:
        ED_ASSERT(out, kFile, ED_LINE(230));
        *(u32*)out = o->selectable;
        break;
    case 74:
        ED_ASSERT(out, kFile, ED_LINE(240));
        *(u32*)out = o->selected;
        break;
    case 75: {
        ED_ASSERT(out, kFile, ED_LINE(250));
        CtlCopyToArray((Array<wchar>*)out, o->text.Shown());
        break;
    }
    case 76: {
        const uintptr_t* pair = (const uintptr_t*)in;
        i32 number = (i32)pair[0];
        float width;
        // The width travels as the bit pattern of a float inside an integer, so it is copied bit
        // by bit and not converted.
        u32 bits = (u32)pair[1];
        memcpy(&width, &bits, 4);
        if (number == o->labelNumber && width == o->labelWidth) break;
        o->labelNumber = number;
        o->labelWidth = width;
        Relayout(frame);
        break;
    }
    case 77: {
        u32 selectable = (u32)(uintptr_t)in != 0;
        if (selectable == o->selectable) break;
        // Changed before the notice goes out, so a parent that asks with message 73 while handling
        // it gets the new state.
        o->selectable = selectable;
        CtlClearModels(frame);
        if (!selectable && o->selected) FrNotifyParent(frame, 6, nullptr, nullptr);
        break;
    }
    case 78: SetText(frame, o, (const wchar*)in, true); break;
    case 79: SetText(frame, o, (const wchar*)in, false); break;
    case 80:
    case 81: CtlDrawTextRecord(frame, (const FrTextRecord*)in, FrIsEnabled(frame) ? 0 : 0xFF808080); break;
    case 82: Background(frame, o, (const CtlDrawMsg*)in); break;
    default: break;
    }
    // The notices and messages above can end in the frame's destruction, and the default procedure
    // needs a live frame.
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}

// Returns 1 if a belongs after b, and 0 if it comes before or is equal. It fetches the shown texts
// by message 75, so both frames have to answer that message.
u32 CtlTextSelectableCompare(HFrame a, HFrame b) {
    Array<wchar> p, q;
    p.InitGrow128();
    q.InitGrow128();
    p.Reserve(100, 0);
    q.Reserve(100, 0);
    FrSendMsg(a, 75, nullptr, &p);
    FrSendMsg(b, 75, nullptr, &q);
    return CtlTextSelectableNaturalCmp(p.data, q.data) > 0 ? 1 : 0;
}

void CtlTextSelectableGetText(HFrame frame, Array<wchar>* out) {
    ED_ASSERT(out, kFile, ED_LINE(300));
    FrSendMsg(frame, 75, nullptr, out);
}

// Compares runs of digits by value and other characters by code: "item 9" comes before "item 10",
// because 9 is less than 10, although '9' is greater than '1'. The result is 1, 0 or -1. Both
// texts must be non-null.
i32 CtlTextSelectableNaturalCmp(const wchar* p, const wchar* q) {
    ED_ASSERT(p && q, "CtlTextSelectable", ED_LINE(640));
    u32 np = 0, nq = 0;
    auto digit = [](wchar c) { return c >= '0' && c <= '9'; };
    for (;;) {
        if (digit(*p) && digit(*q)) {
            // The values of the last pair of numbers are held back and settled here, before the
            // next pair replaces them, or at the end of the texts. For "1.9" and "2.3", reaching
            // the second pair finds 1 against 2 and returns -1.
            if (np != nq) return nq < np ? 1 : -1;
            wchar* endP = nullptr;
            wchar* endQ = nullptr;
            np = StrToUIntW(p, &endP, 0);
            nq = StrToUIntW(q, &endQ, 0);
            // Moves on by at least one character even if the conversion took none, so the loop
            // makes progress.
            p = endP > p ? endP : p + 1;
            q = endQ > q ? endQ : q + 1;
            continue;
        }
        if (*p != *q) return *q < *p ? 1 : -1;
        if (!*p) return np == nq ? 0 : (nq < np ? 1 : -1);
        p++;
        q++;
    }
}
