// The text-style dialog: a sample and a description of every text style, then the markup
// colour names each drawn in its own colour.
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Text/Text.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/DlgDev.h"

namespace {

// Fills a scrolling list when the dialog is created: first a sample and a description for each
// style, then one line per markup colour. DlgDevTextDescribe turns a style's constant row into
// readable text, using the name tables here for style, font and effects, and answers numbers
// beyond a table with a question mark. The dialog itself keeps no state; when measured, it takes
// its size from the view that holds the list.
const wchar* StyleName(u32 style) {
    static const wchar* const kNames[12] = {
        u"BODY",     u"BODY_EMPHASIS", u"BODY_DEEMPHASIS", u"CONTROL",    u"CONTROL_DISABLED", u"CONTROL_HIGHLIGHT",
        u"TITLEBAR", u"HEADER_1",      u"HEADER_2",        u"BANNER_SUB", u"BANNER",           u"CINECAPTION"};
    return style < 12 ? kNames[style] : u"?";
}

// Fonts have a numbering of their own, apart from the styles: 2 is TITLEBAR here but
// BODY_DEEMPHASIS as a style.
const wchar* FontName(u32 font) {
    static const wchar* const kNames[8] = {u"BODY",     u"BODY_EMPHASIS", u"TITLEBAR",   u"HEADER_1",
                                           u"HEADER_2", u"CINECAPTION",   u"BANNER_SUB", u"BANNER"};
    return font < 8 ? kNames[font] : u"?";
}

struct Effect {
    u32 bit;
    const wchar* name;
};
// Kept in ascending bit order, which the search for the last name in DlgDevTextDescribe relies on
// to place the closing bracket.
const Effect kEffects[9] = {
    {0x1, u"Bold"},         {0x2, u"Hotkey"},     {0x4, u"Inverse"},
    {0x8, u"Outline"},      {0x10, u"Shadow"},    {0x20, u"Shadow Inverse"},
    {0x40, u"Shadow Soft"}, {0x80, u"Strikeout"}, {0x100, u"Underline"},
};

const wchar* const kColours[15] = {u"@CinName",    u"@ItemCommon",   u"@ItemEnhance", u"@ItemUncommon", u"@ItemRare",
                                   u"@ItemUnique", u"@ItemDull",     u"@ItemBasic",   u"@ItemBonus",    u"@ItemAssign",
                                   u"@ItemCustom", u"@ItemRestrict", u"@Label",       u"@Quest",        u"@Warning"};

const CodedString* Literal(const wchar* text) { return TextFormat(8, 7u, text, 0u); }

}  // namespace

// Replaces the contents of out, so one array can serve for many styles. The row must not be null;
// it holds font, effects, red, green and blue, in that order.
void DlgDevTextDescribe(u32 style, const ConstTxtStyleRec* row, float lineHeight, Array<wchar>* out) {
    u32 font = row->values[0], effects = row->values[1];
    u32 r = row->values[2], g = row->values[3], b = row->values[4];
    out->Truncate(0);
    StrAppendfW(out, u"    * Style: %s (%d)\n    * Font: %s (%d)\n", StyleName(style), (int)style, FontName(font),
                (int)font);
    StrAppendfW(out, u"    * Effects: %#x", effects);
    if (effects) {
        StrAppendfW(out, u" (");
        u32 rest = effects;
        u32 named = 0;
        // What remains in rest are bits without a name. Effects 0x11 gives "(Bold, Shadow)", while
        // 0x201 gives "(Bold, ?)".
        for (const Effect& e : kEffects) rest &= ~e.bit;
        for (const Effect& e : kEffects) {
            if (!(effects & e.bit)) continue;
            // A name is the last one if no higher named bit is set; it closes the bracket unless
            // unnamed bits still follow.
            bool last = true;
            for (const Effect& later : kEffects)
                if (later.bit > e.bit && (effects & later.bit)) last = false;
            StrAppendfW(out, u"%s%s", e.name, (last && !rest) ? u")" : u", ");
            named++;
        }
        if (rest) StrAppendfW(out, u"?)");
        (void)named;
    }
    StrAppendfW(out, u"\n");
    StrAppendfW(out, u"    * Color (RGB): 0x%X%X%X (%u, %u, %u)\n", r, g, b, r, g, b);
    StrAppendfW(out, u"    * Height: %.1f\n\n", (double)lineHeight);
}

u32 DlgDevTextProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->style |= 0x20; break;
    case FR_MSG_CREATE: {
        const CtlViewChildDesc content{0, CtlFrameListProc, 0};
        HFrame view = FrCreate(frame, 0x20380, 0, CtlViewProc, (uintptr_t)&content, nullptr);
        HFrame list = CtlViewGetContent(view);
        // Runs on through both loops, so the list items have distinct ids: 0 to 29 for the styles
        // and 30 to 44 for the colours.
        u32 id = 0;
        Array<wchar> text;
        // Goes past the twelve named styles, so 12 to 14 are described with a question mark but
        // still get a sample.
        for (u32 style = 0; style < 15; style++) {
            HFrame sample = CtlFrameListAddItem(list, 0, id++, CtlTextProc, (uintptr_t)TextFromId(41));
            FrSetTextStyle(sample, style);
            DlgDevTextDescribe(style, ConstTxtStyleGet(style), FrGetFontLineHeight(style), &text);
            HFrame description = CtlFrameListAddItem(list, 0, id++, CtlTextProc, (uintptr_t)Literal(text.data));
            // Packs four bytes with the first one lowest, giving 0xFFC7F0FE.
            CtlSendMsg74Param(description, 254u | 240u << 8 | 199u << 16 | 255u << 24);
        }
        for (const wchar* name : kColours) {
            wchar markup[128];
            // The name serves both as the colour code and as the visible text, so each line is a
            // sample of itself; the item below therefore uses the markup text control.
            StrPrintfW(markup, 128, u"<c=%s>%s</c>", name, name);
            HFrame item = CtlFrameListAddItem(list, 0, id++, CtlTextMlProc, (uintptr_t)Literal(markup));
            FrSetTextStyle(item, 9);
        }
        FrPushProc(frame, UiCtlDlgProc, 89);
        FrSetTitle(frame, Literal(u"DlgDevText"));
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        FrSize size{0, 0};
        // Passes the offered space on to the view and reports its answer; without that child the
        // size stays 0 by 0.
        if (HFrame child = FrGetChild(frame, 0)) FrGetLayoutSize(&size, child, FrSize{m->w, m->h});
        if (m->wanted) *m->wanted = size;
        // Returns here so that the default procedure does not handle the measurement as well.
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
