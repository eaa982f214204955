// The pieces the store's pages share: how a price is written in each currency, the click, the
// filter that keeps markup characters out of text fields, the panel, hover and tile
// decorations, the text buttons of the page table, labelled fields, and materials made from
// texture files.
#include <stdio.h>
#include <string.h>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Store/StoreInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "Snd/Snd.h"

namespace {

const u32 kClickSound = 175330;

// Whether a draw message asks for content layer `layer`.
bool DrawsLayer(const void* in, u32 layer) { return in && (((const CtlDrawMsg*)in)->layers & (1u << layer)); }

// The labelled field's creation record.
struct FieldInit {
    u32 editStyle;
    const wchar* label;
};

// Answers the class query for a button whose creation parameter is a text id. The shell's button
// becomes the base, the style bits are added to those already set, and the base receives the
// looked-up text in place of the id.
u32 TextButtonQuery(FrClassInfo* info, u32 style) {
    *info->base = GmShell().button;
    *info->style |= style;
    *info->baseParam = (uintptr_t)TextFromId((u32)info->param);
    return 0;
}

}  // namespace

// ---- prices ----

const CodedString* StorePriceText(u32 currency, float value) {
    char number[128];
    snprintf(number, sizeof number, "%.2f", (double)value);
    wchar wide[128];
    u32 n = 0;
    // Widens the digits one by one, leaving room for the terminator. Currency 2 takes a decimal
    // comma: 12.5 is printed as "12.50" and becomes "12,50".
    for (; number[n] && n + 1 < 128; n++) wide[n] = (wchar)(currency == 2 && number[n] == '.' ? ',' : number[n]);
    wide[n] = 0;
    // Currencies 2 and 3 have their own pattern; every other value, 0 included, shares the last
    // one.
    const u32 id = currency == 2 ? 34889 : currency == 3 ? 34891 : 33142;
    return TextFormat(id, TEXT_PARAM_STR1, wide, TEXT_PARAM_END);
}

const CodedString* StorePriceRecordText(const StorePriceRecord* record) {
    // Currency 0 stands for no single currency: the prices for 2 and 3 are written one after the
    // other.
    if (record->currency == 0)
        return TextConcat(TextConcatId(StorePriceText(2, record->prices[2]), 2), StorePriceText(3, record->prices[3]));
    const u32 c = record->currency < 4 ? record->currency : 1;
    const CodedString* t = StorePriceText(c, record->prices[c]);
    // Written as a negation so that a NaN second price also counts as none. Otherwise the second
    // price goes in as the pattern's first parameter and the regular price as its second.
    if (!(record->secondPrice > 0)) return t;
    return TextFormat(78936, TEXT_PARAM_CODED1, StorePriceText(c, record->secondPrice), TEXT_PARAM_CODED1 + 1, t,
                      TEXT_PARAM_END);
}

// A multi-line text control that accepts price records instead of text. The base gets a parameter
// of 0, because this control's own parameter is a record pointer and not a text.
u32 StorePriceLabelProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: {
        FrClassInfo* info = (FrClassInfo*)in;
        *info->base = CtlTextMlProc;
        *info->baseParam = 0;
        return 0;
    }
    case FR_MSG_CREATE: {
        // At creation `in` points at the parameter, which is itself the record's address, hence
        // the double step. Message 78 passes the record directly. A label created with 0 stays
        // empty until that message comes.
        const StorePriceRecord* p = in ? *(const StorePriceRecord* const*)in : nullptr;
        if (p) CtlTextMlSetText(record->frame, StorePriceRecordText(p));
        return 0;
    }
    case 78:
        if (in) CtlTextMlSetText(record->frame, StorePriceRecordText((const StorePriceRecord*)in));
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

// ---- sounds and materials ----

void StorePlayClick() {
    SndPlayDesc desc;
    SndPlayDescInit(&desc);
    SndCreate(StoreName(kClickSound), &desc);
    SndPlayDescFree(&desc);
}

void StorePlayUiClick() { GmShell().playSound(StoreName(kClickSound), 0); }

HGrMaterial StoreMaterialFromTexture(const wchar* name, u32 tint) {
    // 112 is 48 with bit 64 added; the extra bit is requested only when the colours are adjusted
    // below.
    HGrTexture texture = GrTextureLoad(name, tint ? 112 : 48);
    if (!texture) return nullptr;
    if (tint) GrTextureAdjustColor(texture, 0, 1.0f, 0, 0.3f, 0.8f);
    const u32 op = 7, argument = 18;
    const i32 slot = 0;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &argument, &slot, nullptr, 992, 0);
    // The texture handle is given up whether or not the material was made. The caller owns the
    // returned material and must close it, as StoreImage does.
    HandleClose(texture);
    return material;
}

HGrMaterial StoreMaterialFromFile(u32 fileId, u32 tint) {
    return fileId ? StoreMaterialFromTexture(StoreName(fileId), tint) : nullptr;
}

// ---- small builders ----

HFrame StoreText(HFrame parent, u32 style, u32 id, const CodedString* text) {
    return FrCreate(parent, style, id, CtlTextProc, (uintptr_t)text, nullptr);
}

void StoreSetTextColour(HFrame text, u32 colour) {
    if (text) FrSendMsg(text, 74, &colour, nullptr);
}

HFrame StoreImage(HFrame parent, u32 style, u32 id, u32 fileId, float w, float h, float u, float v) {
    // The material is null for file id 0 or a texture that did not load; the frame is created all
    // the same. The handle is closed after FrCreate, not before, because the creation record
    // refers to it.
    HGrMaterial material = fileId ? StoreMaterialFromFile(fileId, 0) : nullptr;
    CtlImgSetImageMsg image{material, u, v, 0, 0, w, h};
    HFrame frame = FrCreate(parent, style, id, CtlImgProc, (uintptr_t)&image, nullptr);
    HandleCloseSafe(material);
    return frame;
}

HFrame StoreButton(HFrame parent, u32 style, u32 id, u32 textId) {
    return FrCreate(parent, style, id, GmShell().button, (uintptr_t)TextFromId(textId), nullptr);
}

u32 StoreChecked(HFrame button) {
    // Starts at 0, so a null button, or one that leaves the value alone, reads as unchecked.
    u32 on = 0;
    if (button) FrSendMsg(button, 72, nullptr, &on);
    return on ? 1 : 0;
}

void StoreDecimal(u32 value, wchar out[12]) {
    char digits[12];
    u32 k = 0, n = 0;
    // Digits come out lowest first and are then reversed: 305 is stored as 5, 0, 3. The k == 0
    // test gives zero its one digit. The largest u32 has ten digits, so with the terminator it
    // fits in 12.
    for (u32 v = value; v || k == 0; v /= 10) digits[k++] = (char)('0' + v % 10);
    while (k) out[n++] = (wchar)digits[--k];
    out[n] = 0;
}

HFrame StoreDropList(HFrame parent, u32 style, u32 id) {
    HFrame list = FrCreate(parent, style, id, GmShell().dropList, 0, nullptr);
    float height = 160;
    FrSendMsg(list, 80, &height, nullptr);
    return list;
}

HFrame StoreField(HFrame parent, u32 id, u32 editStyle, const CodedString* label, u32 limit) {
    FieldInit init{editStyle, label};
    HFrame field = FrCreate(parent, 0x300, id, GmShell().labelledEdit, (uintptr_t)&init, nullptr);
    // A limit of 0 sends nothing. Otherwise one more than the limit is sent, 21 for 20, as a
    // number in the pointer argument.
    if (limit) FrSendMsg(field, 74, (void*)(uintptr_t)(limit + 1), nullptr);
    // The characters arrive at the edit box itself: the filter stands on it.
    if (HFrame edit = FrGetChild(field, 0)) FrPushProc(edit, StoreTextFilterProc, 0);
    return field;
}

void StoreFieldText(HFrame field, wchar* out, u32 chars) {
    // Written before anything else, so a null field yields an empty string. The buffer needs room
    // for one character even when `chars` is 0.
    out[0] = 0;
    if (field && chars) FrSendMsg(field, 71, (void*)(uintptr_t)chars, out);
}

u32 StoreFieldEmpty(HFrame field) {
    wchar first[2];
    // Two characters, one of text and the terminator, are enough to tell whether the field is
    // empty.
    StoreFieldText(field, first, 2);
    return first[0] == 0 ? 1 : 0;
}

namespace {

// Stacks the shown children named by `ids` top to bottom, each as wide as the area, half a line
// apart (placing them, or with `measured` only measuring the size they need).
void StackLayout(HFrame frame, const u32* ids, u32 count, float w, float h, FrSize* measured) {
    const float gap = FrGetTextLineHeight(frame) * 0.5f;
    FrRect area{0, 0, w, h};
    FrSize running{0, 0};
    bool first = true;
    for (u32 i = 0; i < count; i++) {
        HFrame c = FrGetChild(frame, ids[i]);
        if (!c || !FrIsShown(c)) continue;
        if (!first) {
            // The gap is taken before each shown child but the first, so hidden children leave no
            // space and three shown ones have two gaps. When measuring, the same gap goes into
            // `running`, which keeps both modes in step.
            FrRectInset(0x10, &area, gap);
            running.h += gap;
        }
        first = false;
        FrPlaceSize size{};
        if (measured) {
            FrLayoutFlowStep(c, 0x134, &area, &running, &size);
        } else {
            FrLayoutPlace(c, 0x134, &area, &size);
        }
    }
    if (measured) {
        // The width reported is the one given, not that of the widest child, since each child
        // spans the whole area.
        running.w = w;
        *measured = running;
    }
}

}  // namespace

void StoreStackedPage::OnArrange(void* in) {
    const float* size = (const float*)in;
    StackLayout(frame, stack_, count_, size[0], size[1], nullptr);
    // A negative id means no background. The background is stretched over the whole page and takes
    // no part in the stack.
    if (background_ >= 0)
        if (HFrame bg = FrGetChild(frame, (u32)background_))
            FrSetRectAnchored(bg, FrPoint{0, 0}, FrSize{size[0], size[1]});
}

void StoreStackedPage::OnMeasure(void* in) {
    const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
    // A positive width_ replaces the offered width for measuring; OnArrange uses whatever size the
    // page finally gets.
    StackLayout(frame, stack_, count_, width_ > 0 ? width_ : m->w, m->h, m->wanted);
}

u32 StoreBackgroundProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CREATE) FrSetMouseFlags(record->frame, 0, 0xFFFFFFFFu);
    return FrDefProc(record, in, out);
}

// ---- frame procedures ----

u32 StoreTextFilterProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CHAR && in) {
        u16 ch;
        // Copied out byte by byte because `in` is untyped and its alignment is not known here.
        memcpy(&ch, in, 2);
        // Returning without FrDefProc swallows the character, so it does not reach the edit box
        // under this filter.
        if (ch == u'<' || ch == u'>') return 0;
    }
    return FrDefProc(record, in, out);
}

u32 StorePanelProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_DRAW:
        // The panel lies under the panel's content on the background layer: the caret's layer 7
        // would show it only in the focused panel's blink.
        if (DrawsLayer(in, 0)) {
            const FrDrawRecord* d = (const FrDrawRecord*)in;
            // The border reaches outside the frame by 13, 26, 11 and 16: a frame of {100, 100,
            // 300, 200} is drawn as {87, 74, 311, 216}. Bit 1 of the record's flags chooses
            // between the two textures.
            const float rect[4] = {d->frame[0] - 13, d->frame[1] - 26, d->frame[2] + 11, d->frame[3] + 16};
            const u32 size[2] = {128, 128};
            FrAddNineSliceThirds(record->frame, rect, StoreName(record->flags & 1 ? 200554 : 200552), size, 7, 0, 0,
                                 nullptr);
        }
        break;
    case FR_MSG_INSETS: {
        float* o = (float*)out;
        // The default runs first and its values are then overwritten with 5; in the other order it
        // could undo them. Its result is still returned.
        u32 result = FrDefProc(record, in, out);
        o[0] = o[1] = o[2] = o[3] = 5;
        return result;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 StoreHoverProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_DRAW:
        // The layer tested must match the 5 passed to the draw call.
        if (DrawsLayer(in, 5) && FrIsMouseOver(record->frame)) {
            const FrDrawRecord* d = (const FrDrawRecord*)in;
            const u32 size[2] = {32, 32};
            FrAddNineSliceThirds(record->frame, d->frame, StoreName(296963), size, 7, 0x1A, 5, nullptr);
        }
        break;
    // What was drawn depends on the mouse, so it is dropped when that changes and the next draw
    // decides afresh.
    case FR_MSG_MOUSE_OVER: FrClearModels(record->frame); break;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 StoreTileProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The parameter only selects the caption: 0 takes the first text, anything else the
        // second.
        const uintptr_t param = in ? *(const uintptr_t*)in : 0;
        HFrame text = StoreText(frame, 0x24000, 0, TextFromId(param == 0 ? 88096 : 80522));
        FrSendMsg(text, 75, (void*)(uintptr_t)8, nullptr);
        break;
    }
    case FR_MSG_DRAW:
        // The tile's picture lies under its text on the background layer: the caret's layer 7
        // would show it only in the focused tile's blink.
        if (DrawsLayer(in, 0)) {
            const CtlDrawMsg* d = (const CtlDrawMsg*)in;
            const float rect[4] = {0, 0, d->width, d->height};
            const u32 size[2] = {128, 128}, origin[2] = {0, 0};
            FrAddTexture(frame, rect, StoreName(366331), size, origin, size, 7, 0, 0, nullptr);
        }
        break;
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        if (HFrame text = FrGetChild(frame, 0)) {
            FrRect area{5, 5, size[0] - 5, size[1] - 5};
            // Keeps a tile under 10 units from getting an inverted area: at width 8 the right edge
            // would be 3, left of 5, and is raised to 5.
            if (area.x1 < area.x0) area.x1 = area.x0;
            if (area.y1 < area.y0) area.y1 = area.y0;
            FrLayoutPlace(text, 0xF0, &area, nullptr);
        }
        return 0;
    }
    // Ignores the offered size; the tile asks for the 128 by 128 of its picture.
    case FR_MSG_MEASURE: *((const CtlMeasureMsg*)in)->wanted = FrSize{128, 128}; return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 StoreNextButtonProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) return TextButtonQuery((FrClassInfo*)in, 0x4000);
    return FrDefProc(record, in, out);
}

// Differs from StoreNextButtonProc only in the style bit it adds.
u32 StoreBackButtonProc(const FrMsgRecord* record, void* in, void* out) {
    if (record->message == FR_MSG_CLASS_QUERY) return TextButtonQuery((FrClassInfo*)in, 0x2000);
    return FrDefProc(record, in, out);
}

void StoreWipeCard(StorePurchaseRecord* record) {
    // Through a volatile pointer the writes must be carried out; plain ones could be removed by
    // the compiler when the record is not read again. The loops cover the whole arrays, so
    // characters beyond a terminator go too. The record's other fields are left as they are.
    volatile wchar* number = record->cardNumber;
    for (size_t i = 0; i < sizeof record->cardNumber / sizeof *record->cardNumber; i++) number[i] = 0;
    volatile wchar* code = record->securityCode;
    for (size_t i = 0; i < sizeof record->securityCode / sizeof *record->securityCode; i++) code[i] = 0;
}
