// Push buttons, check boxes and radio buttons: one procedure whose style bits choose the kind.
// Presses, keys and a programmatic click become one activation that toggles or selects and
// then notifies the parent.
#include <algorithm>

#include "Base/Rtl/Token.h"
#include "Engine/Controls/CtlInt.h"

namespace {

// CHECKED and HELD change only through SetChecked and SetHeld, which also clear the models and
// invalidate the layout. PHASE is flipped by the flash timer and is passed on only with the label.
enum : u32 {
    FLAG_CHECKED = 0x1,
    FLAG_PHASE = 0x2,
    FLAG_HELD = 0x4,
};
enum : u32 {
    STYLE_CANCEL = 0x2000,
    STYLE_DEFAULT = 0x4000,
    STYLE_CHECK = 0x8000,
    STYLE_ON_PRESS = 0x10000,
    STYLE_NO_MARK = 0x20000,
    STYLE_RADIO = 0x40000,
    STYLE_GROUP_START = 0x80000,
    STYLE_WIDTH = 0x300000,
    STYLE_ENTER_SPACE = 0x400000,
};
enum : u32 { KEY_ESCAPE = 9, KEY_ENTER = 20, KEY_SPACE = 21, KEY_PAD_ENTER = 105 };

// Allocated on FR_MSG_CREATE, kept in the frame's param slot and deleted on FR_MSG_DESTROY, so
// after a call that may destroy the frame, check the frame before touching this again.
struct BtnData {
    u32 flags = 0;
    CtlTextBuffer label;
    // The button's own duplicate of the handle given to message 75, closed on replacement or
    // destruction.
    HFrameImageList images = nullptr;
    u32 cell = 0;
    // Zero means the label is not flashing.
    float period = 0;
    u32 accelerator = 0;  // the registered key, 0 for none
    ~BtnData() { HandleCloseSafe(images); }
};

// The mark box's size answered by a skin: {height, width, gap}.
struct MarkSize {
    float height, width, gap;
};

// STYLE_NO_MARK only hides the mark box; Activate still toggles or selects such a button.
bool HasMark(u32 style) { return (style & (STYLE_CHECK | STYLE_RADIO)) && !(style & STYLE_NO_MARK); }

MarkSize AskMark(HFrame frame) {
    // Starts at zero because CtlBtnProc has no case for message 80: if nothing else answers, the
    // mark takes no room.
    MarkSize m{0, 0, 0};
    FrSendMsg(frame, 80, nullptr, &m);
    return m;
}

// Works from the stored key, not the label, so it removes the right key even after the label has
// changed. Kinds 0 and 3 must match what AddAccelerator registers.
void RemoveAccelerator(HFrame frame, BtnData* d) {
    if (!d->accelerator) return;
    FrRemoveHotKey(frame, d->accelerator, 0);
    FrRemoveHotKey(frame, d->accelerator, 3);
    d->accelerator = 0;
}

void AddAccelerator(HFrame frame, BtnData* d) {
    RemoveAccelerator(frame, d);
    const wchar* label = d->label.Shown();
    if (!label) return;
    const wchar* mark = StrChrW(label, u'_');
    // Only the first underscore counts: "Sa_ve" yields V, while an underscore at the very end
    // yields no accelerator.
    if (!mark || !mark[1]) return;
    wchar ch = mark[1];
    if (ch >= 'a' && ch <= 'z') ch = (wchar)(ch - 'a' + 'A');
    if (!((ch >= '0' && ch <= '9') || StrIsLetterW(ch))) return;
    d->accelerator = ch;
    FrAddHotKey(frame, ch, 0);
    FrAddHotKey(frame, ch, 3);
}

void Changed(HFrame frame) {
    CtlClearModels(frame);
    FrInvalidateLayout(frame);
}

void SetHeld(HFrame frame, BtnData* d, u32 held) {
    // Being disabled blocks a new hold but not a release, so a button disabled in mid-press can
    // still drop its held state.
    if (held && !FrIsEnabled(frame)) return;
    if (((d->flags & FLAG_HELD) != 0) == (held != 0)) return;
    d->flags ^= FLAG_HELD;
    Changed(frame);
}

// 1 when the state changed.
bool SetChecked(HFrame frame, BtnData* d, u32 checked) {
    if (((d->flags & FLAG_CHECKED) != 0) == (checked != 0)) return false;
    d->flags ^= FLAG_CHECKED;
    Changed(frame);
    return true;
}

// Unchecks the other radio buttons of the run, walking siblings in creation order. Backwards it
// goes up to and including the group start, forwards it stops before the next one. With A (start),
// B, C, D (start), selecting C clears B and A and leaves D alone. A sibling that is not a button
// ends the run; a button that is not a radio is stepped over.
void ClearGroup(HFrame frame, u32 style) {
    if (!(style & STYLE_GROUP_START)) {
        for (HFrame s = FrGetRelative(FrGetParent(frame), FR_REL_PREV_CREATED, frame); s;) {
            if (!FrHasProc(s, CtlBtnProc)) break;
            HFrame prev = FrGetRelative(FrGetParent(frame), FR_REL_PREV_CREATED, s);
            if (FrTestStyle(s, STYLE_RADIO)) CtlSendMsg71Param(s, 0);
            if (FrTestStyle(s, STYLE_GROUP_START)) break;
            s = prev;
        }
    }
    for (HFrame s = FrGetRelative(FrGetParent(frame), FR_REL_NEXT_CREATED, frame); s;) {
        if (!FrHasProc(s, CtlBtnProc) || FrTestStyle(s, STYLE_GROUP_START)) break;
        // Fetched before the message goes out, so the walk need not ask for the neighbour of a
        // sibling whose handlers have already run.
        HFrame next = FrGetRelative(FrGetParent(frame), FR_REL_NEXT_CREATED, s);
        if (FrTestStyle(s, STYLE_RADIO)) CtlSendMsg71Param(s, 0);
        s = next;
    }
}

// State changes before the parent hears of it, so a parent that queries message 72 from its
// handler sees the new value. Notice 7 means checked, 8 unchecked, and 6 follows for each kind of
// button. A radio button that was already selected sends 6 without 7.
void Activate(HFrame frame, BtnData* d, u32 style) {
    if (!FrIsEnabled(frame)) return;
    if (style & STYLE_CHECK) {
        bool now = !(d->flags & FLAG_CHECKED);
        SetChecked(frame, d, now);
        FrNotifyParent(frame, now ? 7 : 8, nullptr, nullptr);
    } else if (style & STYLE_RADIO) {
        if (SetChecked(frame, d, 1)) FrNotifyParent(frame, 7, nullptr, nullptr);
        // The parent may have destroyed the button while handling the notice.
        if (!FrIsValid(frame)) return;
        ClearGroup(frame, style);
    }
    if (!FrIsValid(frame)) return;
    FrNotifyParent(frame, 6, nullptr, nullptr);
}

// Runs once, at creation, from the style of that moment. The key handler does not look at which
// key arrived, so a key registered here simply activates the button.
void RegisterStyleKeys(HFrame frame, u32 style) {
    if (style & STYLE_CANCEL) FrAddHotKey(frame, KEY_ESCAPE, 1);
    if (style & STYLE_DEFAULT) {
        FrAddHotKey(frame, KEY_ENTER, 1);
        FrAddHotKey(frame, KEY_PAD_ENTER, 1);
        FrAddHotKey(frame, KEY_SPACE, 0);
    }
    if (style & STYLE_ENTER_SPACE) {
        FrAddHotKey(frame, KEY_ENTER, 0);
        FrAddHotKey(frame, KEY_PAD_ENTER, 0);
        FrAddHotKey(frame, KEY_SPACE, 0);
    }
}

void PaintFace(HFrame frame, const CtlDrawPartMsg* part) {
    u32 colour;
    // The state is asked for by message, as no BtnData is passed in. Checked or held takes
    // precedence over hover.
    if (CtlSendMsg72Get0(frame) || CtlSendMsg73Get0(frame)) colour = 0xFF8080FF;
    else if (FrIsMouseOver(frame)) colour = 0xFF808080;
    else colour = 0xFF404040;
    HGrMaterial material = CtlDraw().buildColorMaterial(colour, 0x3E0);
    float rect[4] = {part->rect[0] + 1, part->rect[1] + 1, part->rect[2] - 1, part->rect[3] - 1};
    static const float kExtent[2] = {1, 1}, kOrigin[2] = {0, 0};
    CtlDraw().addMaterialQuad(frame, rect, material, kExtent, kOrigin, part->layer, part->model);
    HandleCloseSafe(material);
}

void Draw(HFrame frame, BtnData* d, u32 style, const CtlDrawMsg* msg) {
    MarkSize mark = AskMark(frame);
    bool hasMark = HasMark(style);
    float h = msg->height;
    // Box of the image or mark, centred vertically: with height 20 and a cell 16 high it runs from
    // 2 to 18. It stays empty when there is neither, and the label then starts at 0. An image
    // takes the place of the mark.
    float left[4] = {0, 0, 0, 0};
    if (d->images) {
        float cell[2];
        CtlDraw().imageListCellSize(cell, d->images);
        left[1] = h / 2 - cell[1] / 2;
        left[2] = cell[0];
        left[3] = left[1] + cell[1];
    } else if (hasMark) {
        left[1] = h / 2 - mark.height / 2;
        left[2] = mark.width;
        left[3] = left[1] + mark.height;
    }
    if (msg->layers & 0x10) {
        if (d->images) CtlDraw().addImageListQuad(frame, left, d->images, d->cell, 4, nullptr);
        else if (hasMark) CtlDraw().sendDrawText(frame, 1, 0, left, 4, nullptr);
        // Drawing the mark can run other handlers, and d is gone if they destroyed the frame.
        if (!FrIsValid(frame)) return;
    }
    const wchar* label = d->label.Shown();
    if ((msg->layers & 0x40) && label) {
        // Sent as message 79 instead of drawn directly, so another procedure on the frame can take
        // over the text. The length 0xFFFFFFFF tells the handler to count the characters itself.
        FrTextRecord rec{label, 0xFFFFFFFFu, {left[2] + (hasMark ? mark.gap : 0), 0, msg->width, h},
                          hasMark ? 4u : 5u, 2, d->flags & FLAG_PHASE ? 1u : 0u, nullptr, nullptr};
        FrSendMsg(frame, 79, &rec, nullptr);
    }
}

void Measure(HFrame frame, BtnData* d, u32 style, const CtlMeasureMsg* m) {
    MarkSize mark = AskMark(frame);
    bool hasMark = HasMark(style);
    float extra = hasMark ? mark.width + mark.gap : 0;
    FrSize size;
    const wchar* label = d->label.Shown();
    if (label) {
        // The label is measured in the room beside the mark; the mark's width is added back at the
        // end.
        float rect[4] = {extra, 0, m->w, m->h};
        float s[2] = {0, 0};
        CtlDraw().measureText(s, frame, label, StrLenW(label), rect, hasMark ? 0 : 0x10, -1, 0, nullptr);
        size = FrSize{s[0], s[1]};
    } else if (d->images) {
        float s[2];
        CtlDraw().imageListCellSize(s, d->images);
        size = FrSize{s[0], s[1]};
    } else {
        float line = CtlDraw().textLineHeight(frame);
        size = FrSize{line, line};
    }
    static const float kFactors[4] = {1, 3, 4.5f, 6};
    // The two width bits pick a minimum width as a multiple of the height: value 1 with a height
    // of 20 gives at least 60. This comes before the mark is added, so a mark widens the result
    // further.
    size.w = std::max(size.w, kFactors[(style & STYLE_WIDTH) >> 20] * size.h);
    if (hasMark) {
        size.w += mark.width + mark.gap;
        size.h = std::max(size.h, mark.height);
    }
    *m->wanted = size;
}

// A null, zero or negative period stops the flashing. If it is already running, only the period is
// replaced, and the pending timer finishes at its old length before the new one applies.
void SetFlash(HFrame frame, BtnData* d, const float* period) {
    float p = period && *period > 0 ? *period : 0;
    if (p > 0 && d->period == 0) {
        d->period = p;
        d->flags |= FLAG_PHASE;
        FrSetTimer(frame, 0, p);
    } else if (p > 0) {
        d->period = p;
    } else if (d->period != 0) {
        FrKillTimer(frame, 0);
        d->period = 0;
        // Without this the label could stay in its flashed phase after stopping.
        d->flags &= ~FLAG_PHASE;
    }
    CtlClearLayers(frame, 0x40);
}

}  // namespace

// A case that breaks goes on to FrDefProc at the end; the face paint and the insets return at once
// and so replace the default.
u32 CtlBtnProc(const FrMsgRecord* r, void* in, void* out) {
    BtnData* d = r->param ? CtlGet<BtnData>(r) : nullptr;
    HFrame frame = r->frame;
    switch (r->message) {
    case FR_MSG_PAINT:
        if (((const CtlDrawPartMsg*)in)->part == 0) {
            PaintFace(frame, (const CtlDrawPartMsg*)in);
            return 0;
        }
        break;
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->base = CtlDefProc; break;
    case FR_MSG_DRAW: Draw(frame, d, r->style, (const CtlDrawMsg*)in); break;
    case FR_MSG_CREATE: {
        d = CtlNew<BtnData>("CtlBtn", ED_LINE(230));
        *r->param = (uintptr_t)d;
        // The creation argument points to a label pointer, and either may be null. The accelerator
        // waits for message 54, when the text to show has arrived.
        const wchar* label = in ? *(const wchar* const*)in : nullptr;
        if (label) {
            d->label.Set(label);
            CtlDraw().setText(frame, label, 0);
        }
        FrRegisterNotice(frame, FR_NOTICE_LANGUAGE);
        RegisterStyleKeys(frame, r->style);
        break;
    }
    case FR_MSG_DESTROY:
        CtlDelete(d);
        *r->param = 0;
        break;
    case FR_MSG_ENABLED:
    case FR_MSG_FOCUS:
    case FR_MSG_MOUSE_OVER:
    case FR_MSG_SHOWN: CtlClearModels(frame); break;
    case FR_MSG_INSETS: {
        float* insets = (float*)out;
        insets[0] = insets[1] = insets[2] = insets[3] = 4;
        return 0;
    }
    case FR_MSG_KEY_DOWN: Activate(frame, d, r->style); break;
    case FR_MSG_MOUSE_DOWN:
        if (((const FrMouseMsg*)in)->button == 0) {
            SetHeld(frame, d, 1);
            if (r->style & STYLE_ON_PRESS) Activate(frame, d, r->style);
        }
        break;
    case FR_MSG_MOUSE_MOVE: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        // Dragging off with the left button down releases the held state, and dragging back
        // restores it.
        if (m->held & 1) SetHeld(frame, d, m->over);
        break;
    }
    case FR_MSG_MOUSE_UP: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (m->button == 0 && (d->flags & FLAG_HELD)) {
            // Dropped before activation, since Activate may end with the frame destroyed. A
            // STYLE_ON_PRESS button has already fired on the press and must not fire again.
            SetHeld(frame, d, 0);
            if (m->over && !(r->style & STYLE_ON_PRESS)) Activate(frame, d, r->style);
        }
        break;
    }
    case FR_MSG_MEASURE: Measure(frame, d, r->style, (const CtlMeasureMsg*)in); break;
    case 53:
        CtlClearLayers(frame, 0x50);
        FrUpdateLayout(frame);
        break;
    case 54:
        // The text must be stored first, because AddAccelerator reads the label being shown.
        d->label.Arrive(((const FrTextArrived*)in)->text);
        CtlClearLayers(frame, 0x40);
        FrUpdateLayout(frame);
        AddAccelerator(frame, d);
        break;
    case FR_MSG_TIMER:
        // The period test ignores a tick that comes after flashing stopped. Each tick arms the
        // next, so a period of 0.5 gives a full cycle of 1.
        if (((const FrTimerMsg*)in)->id == 0 && d->period > 0) {
            d->flags ^= FLAG_PHASE;
            FrSetTimer(frame, 0, d->period);
            CtlClearLayers(frame, 0x40);
        }
        break;
    case FR_NOTICE_LANGUAGE:
        // A translated label may have another accelerator letter, so the key goes now and returns
        // with message 54. Raw labels, marked by display 0, keep theirs.
        if (!d->label.Empty() && d->label.display != 0) RemoveAccelerator(frame, d);
        d->label.Redecode(frame, 0);
        break;
    case 70:
        // Ignored while the button is held, so a click cannot cut into a mouse press.
        if (!(d->flags & FLAG_HELD)) Activate(frame, d, r->style);
        break;
    // Sets the state without notifying the parent or clearing the group; ClearGroup relies on that
    // silence.
    case 71: SetChecked(frame, d, (u32)(uintptr_t)in); break;
    case 72:
        ED_ASSERT(out, "CtlBtn", ED_LINE(328));
        *(u32*)out = d->flags & FLAG_CHECKED;
        break;
    case 73:
        ED_ASSERT(out, "CtlBtn", ED_LINE(338));
        *(u32*)out = d->flags & FLAG_HELD;
        break;
    case 74:
        d->cell = (u32)(uintptr_t)in;
        // Only a redraw: the cell size belongs to the list, so the layout stays the same.
        CtlClearLayers(frame, 0x10);
        break;
    case 75:
        HandleCloseSafe(d->images);
        d->images = in ? HandleDuplicate((HFrameImageList)in) : nullptr;
        CtlClearLayers(frame, 0x10);
        FrUpdateLayout(frame);
        break;
    case 76:
        ED_ASSERT(in, "CtlBtn", ED_LINE(396));
        RemoveAccelerator(frame, d);
        d->label.Set((const wchar*)in);
        d->label.display = -1;
        CtlDraw().setText(frame, (const wchar*)in, 0);
        break;
    case 77: SetFlash(frame, d, (const float*)in); break;
    case 78:
        ED_ASSERT(in, "CtlBtn", ED_LINE(436));
        RemoveAccelerator(frame, d);
        d->label.Set((const wchar*)in);
        // Raw text needs no decoding, so the layout and accelerator are updated here without
        // waiting for message 54.
        d->label.display = 0;
        CtlClearLayers(frame, 0x40);
        FrUpdateLayout(frame);
        AddAccelerator(frame, d);
        break;
    case 79: {
        const FrTextRecord* rec = (const FrTextRecord*)in;
        if (!(rec->control & 1)) {
            u32 colour = !FrIsEnabled(frame) ? 0xFF808080 : FrIsMouseOver(frame) ? 0xFFFFFFFF : 0xFFDCDCDC;
            u32 length = rec->length == 0xFFFFFFFFu ? StrLenW(rec->text) : rec->length;
            CtlDraw().addText(frame, rec->text, length, rec->rect, rec->layoutFlags, -1, rec->renderFlags, colour,
                              rec->out, rec->models, 6);
        }
        break;
    }
    default: break;
    }
    // A handler above may have destroyed the frame, which must then not reach the default
    // procedure.
    if (!FrIsValid(frame)) return 0;
    return FrDefProc(r, in, out);
}

void CtlBtnSetText(HFrame frame, const wchar* coded) {
    ED_ASSERT(frame, "CtlBtn", ED_LINE(939));
    ED_ASSERT(coded, "CtlBtn", ED_LINE(940));
    FrSendMsg(frame, 76, (void*)coded, nullptr);
}

void CtlBtnSetRawText(HFrame frame, const wchar* text) {
    ED_ASSERT(frame, "CtlBtn", ED_LINE(951));
    ED_ASSERT(text, "CtlBtn", ED_LINE(952));
    FrSendMsg(frame, 78, (void*)text, nullptr);
}
