// The cape designer's colour and pattern pickers, and the arrow and zoom face of its small
// buttons. The colour picker edits three colours (background, emblem, pattern) as a hue chosen
// among 16 swatches and a shade on a slider; the pattern picker steps through the patterns and
// their variants.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Look/Look.h"
#include "Gm/Vn/VnInt.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "VnCapePicker";

// The colour ids 0 to 2 double as indexes into ColorPicker::parts. The four arrow ids must stay
// consecutive, because the notify handler subtracts P_LEFT_LARGE to get the step number. HUES also
// bounds the shade slider.
enum : u32 {
    HUES = 16,
    SHADE_START = 8,
    // colour picker children
    C_BACKGROUND = 0,
    C_EMBLEM = 1,
    C_PATTERN = 2,
    C_BRIGHTNESS = 3,
    C_SWATCHES = 4,
    // pattern picker children
    P_TEXT = 1,
    P_LEFT_LARGE = 2,
    P_LEFT = 3,
    P_RIGHT = 4,
    P_RIGHT_LARGE = 5,
};

// ---- the colour picker: part 0 is word 0 of the cape, part 1 word 2, part 2 word 1 ----

const u32 kPartWord[3] = {0, 2, 1};

struct ColorPicker {
    HFrame frame;
    // Indexed by C_BACKGROUND, C_EMBLEM and C_PATTERN, which is not the order of the cape's words;
    // kPartWord translates. Colour and level are both kept within 0 to 15.
    ConstColorPair parts[3];
    // The part being edited. The slider and swatches show this one, and their changes go to it.
    u32 part;
};

ColorPicker* ColorOf(const FrMsgRecord* r) { return (ColorPicker*)*r->param; }

// Gives each hue at one common shade, so the row of swatches shows what a click would yield.
void Swatches(u32 shade, u32 out[HUES]) {
    for (u32 i = 0; i < HUES; i++) out[i] = ConstColorPackPair(ConstColorPair{i, shade});
}

// The swatches depend on the current part's shade, so this must follow a change of part or shade.
// The colour array lives on the stack and is valid only while the message is being sent.
void RefreshSwatches(ColorPicker* p) {
    const ConstColorPair& c = p->parts[p->part];
    u32 colours[HUES];
    Swatches(c.level, colours);
    const ColorPickRepaint repaint{colours, c.colour};
    if (HFrame pick = FrGetChild(p->frame, C_SWATCHES)) FrSendMsg(pick, 72, (void*)&repaint, nullptr);
}

// The level travels as the pointer value itself, not as an address.
void SetSlider(ColorPicker* p) {
    if (HFrame s = FrGetChild(p->frame, C_BRIGHTNESS))
        FrSendMsg(s, 71, (void*)(intptr_t)p->parts[p->part].level, nullptr);
}

// A colour byte of a cape as hue and shade (a byte out of range reads as the starting colour).
ConstColorPair Split(u32 byte) { return byte < 256 ? ConstColorUnpackPair(byte) : ConstColorPair{0, SHADE_START}; }

void LoadColors(ColorPicker* p, const u32* words) {
    // Word 0 fills the background, word 2 the emblem and word 1 the pattern. The part being edited
    // stays the same.
    for (u32 i = 0; i < 3; i++) p->parts[i] = Split(words[kPartWord[i]]);
    SetSlider(p);
    RefreshSwatches(p);
}

void CreateColor(ColorPicker* p, const u32* cape) {
    HFrame f = p->frame;
    HFrame first = VnButton(f, 0xC0000, C_EMBLEM, 1029, u"BtnEmblem");
    VnButton(f, 0x40000, C_BACKGROUND, 1030, u"BtnBackground");
    VnButton(f, 0x40000, C_PATTERN, 1031, u"BtnPattern");
    // Marks the emblem button as chosen, to agree with the part set to C_EMBLEM below.
    if (first) FrSendMsg(first, 71, (void*)(uintptr_t)1, nullptr);
    u32 colours[HUES];
    Swatches(SHADE_START, colours);
    const ColorPickParam pick{colours, 1, 0, HUES, 4, 0xFFFFFFFF};
    FrCreate(f, 0, C_SWATCHES, GmCtlColorPickProc, (uintptr_t)&pick, u"ColorPick");
    if (HFrame slider = FrCreate(f, 0, C_BRIGHTNESS, CtlSliderProc, 0, u"Brightness")) {
        // Shades run from 0 to 15, the same range that ColorChild accepts back from the slider.
        const i32 range[2] = {0, HUES - 1};
        FrSendMsg(slider, 70, (void*)range, nullptr);
    }
    // Set before the colours are loaded, because SetSlider and RefreshSwatches read it.
    p->part = C_EMBLEM;
    if (cape) {
        LoadColors(p, cape);
    } else {
        // Without a cape the three parts start at hue 0 and the middle shade 8.
        for (ConstColorPair& c : p->parts) c = ConstColorPair{0, SHADE_START};
        SetSlider(p);
        RefreshSwatches(p);
    }
    FrApplyLayout(f, u"VnGuildTabardColor");
}

// Tries the named layout first and computes positions only when that fails. y grows upward: with h
// at 200 the buttons take 176 to 200, the slider 0 to 20 and the swatches 20 to 176.
void ArrangeColor(HFrame f, float w, float h) {
    if (FrApplyLayout(f, u"VnGuildTabardColor")) return;
    FrRect area{0, 0, w, h};
    FrRect buttons{0, h - 24 > 0 ? h - 24 : 0, w, h};
    const u32 order[3] = {C_EMBLEM, C_BACKGROUND, C_PATTERN};
    FrPlaceSize size{0x1, w / 3, 0, 0, 0, 0, 0};
    for (u32 id : order)
        if (HFrame b = FrGetChild(f, id)) FrLayoutPlace(b, 0x94, &buttons, &size);
    area.y1 = buttons.y0;
    // In a low frame the slider gives way to the buttons. With h at 30 the buttons start at 6, the
    // slider gets 0 to 6 and the swatches get no height.
    FrRect slider{0, 0, w, area.y1 < 20 ? area.y1 : 20};
    if (HFrame s = FrGetChild(f, C_BRIGHTNESS)) FrLayoutPlace(s, 0x60, &slider, nullptr);
    area.y0 = slider.y1;
    if (area.y1 < area.y0) area.y1 = area.y0;
    if (HFrame pick = FrGetChild(f, C_SWATCHES)) FrLayoutPlace(pick, 0x60, &area, nullptr);
}

// True means the notification was used; false lets the caller pass it to the default handler.
bool ColorChild(ColorPicker* p, const FrNotifyRecord* n) {
    switch (n->childId) {
    case C_BACKGROUND:
    case C_EMBLEM:
    case C_PATTERN:
        if (n->code != 6) return false;
        // Changing the part alters no colour, so the parent is not notified, but both controls
        // must now show the new part's values.
        p->part = n->childId;
        SetSlider(p);
        RefreshSwatches(p);
        return true;
    case C_SWATCHES:
        // The swatch index arrives as a pointer value and is checked here because it is stored as
        // the hue.
        if (n->code != 6 || (u32)(uintptr_t)n->in >= HUES) return false;
        // The swatches need no refresh, since their colours depend on the shade and not on the
        // chosen hue.
        p->parts[p->part].colour = (u32)(uintptr_t)n->in;
        FrNotifyParent(p->frame, 6, nullptr, nullptr);
        return true;
    case C_BRIGHTNESS: {
        if (n->code != 7 && n->code != 8) return false;
        const i32 v = (i32)(intptr_t)n->in;
        // Tested while still signed, so a negative value is refused instead of turning into a huge
        // unsigned level.
        if (v < 0 || v >= (i32)HUES) return false;
        p->parts[p->part].level = (u32)v;
        // A new shade changes all 16 swatch colours.
        RefreshSwatches(p);
        FrNotifyParent(p->frame, 6, nullptr, nullptr);
        return true;
    }
    default: return false;
    }
}

// ---- the pattern picker ----

struct PatternPicker {
    HFrame frame;
    // Kept below VN_TABARD_PATTERNS and VN_TABARD_VARIANTS; values from a cape that are out of
    // range become 0.
    u32 pattern, variant;
};

PatternPicker* PatternOf(const FrMsgRecord* r) { return (PatternPicker*)*r->param; }

void CreatePattern(PatternPicker* p) {
    HFrame f = p->frame;
    VnText(f, CtlTextProc, 0x4000, P_TEXT, 1028, u"TxtPattern");
    // The face value is handed to VnArrowButtonProc as its flags, where ArrowCell turns it into a
    // cell number.
    const struct {
        u32 id, face;
        const wchar* name;
    } arrows[4] = {{P_LEFT_LARGE, 1, u"BtnLeftLarge"},
                   {P_LEFT, 0, u"BtnLeft"},
                   {P_RIGHT, 2, u"BtnRight"},
                   {P_RIGHT_LARGE, 4, u"BtnRightLarge"}};
    for (const auto& a : arrows)
        if (HFrame b = FrCreate(f, 0x20000, a.id, VnButtonProc(), 0, a.name)) FrPushProc(b, VnArrowButtonProc, a.face);
    FrApplyLayout(f, u"VnGuldTabardPattern");
}

// Used when the named layout is not found. The large arrows are placed before the small ones, so
// they lie outermost, and the text takes what the four 24-wide arrows leave: 104 of a width of
// 200.
void ArrangePattern(HFrame f, float w, float h) {
    if (FrApplyLayout(f, u"VnGuldTabardPattern")) return;
    FrRect area{0, 0, w, h};
    FrPlaceSize size{0x1, 24, 0, 0, 0, 0, 0};
    for (u32 id : {P_LEFT_LARGE, P_LEFT})
        if (HFrame b = FrGetChild(f, id)) FrLayoutPlace(b, 0x94, &area, &size);
    for (u32 id : {P_RIGHT_LARGE, P_RIGHT})
        if (HFrame b = FrGetChild(f, id)) FrLayoutPlace(b, 0x98, &area, &size);
    if (HFrame t = FrGetChild(f, P_TEXT)) FrLayoutPlace(t, 0x60, &area, nullptr);
}

// ---- the arrow face ----

HFrameImageList g_arrows;

// Each face owns two neighbouring cells, the pressed one second. The lowest set bit decides: face
// 2 gives cell 5 pressed and 4 otherwise, and face 0 falls through to 3 and 2.
u32 ArrowCell(u32 face, bool pressed) {
    const u32 base = face & 1 ? 1 : face & 2 ? 5 : face & 4 ? 7 : face & 8 ? 9 : 3;
    return pressed ? base : base - 1;
}

}  // namespace

// Buttons 0 and 3 step the pattern and keep the variant. Buttons 1 and 2 step the variant and
// carry into the pattern at either end. Both values wrap, and any that arrive out of range are set
// to 0 before the step.
void VnTabardPatternStep(u32 button, u32* pattern, u32* variant) {
    u32& pt = *pattern;
    u32& v = *variant;
    if (pt >= VN_TABARD_PATTERNS) pt = 0;
    if (v >= VN_TABARD_VARIANTS) v = 0;
    switch (button) {
    // Zero is replaced by the count before subtracting, because an unsigned 0 - 1 would wrap to a
    // huge number.
    case 0: pt = (pt == 0 ? VN_TABARD_PATTERNS : pt) - 1; break;
    case 1:
        // From pattern 0, variant 0, this goes back to the last variant of the last pattern: the
        // variant is set to the count here and lowered by one below.
        if (v == 0) {
            v = VN_TABARD_VARIANTS;
            pt = (pt == 0 ? VN_TABARD_PATTERNS : pt) - 1;
        }
        v--;
        break;
    case 2:
        // Past the last variant, the next pattern starts at its variant 0.
        if (++v == VN_TABARD_VARIANTS) {
            v = 0;
            pt = (pt + 1) % VN_TABARD_PATTERNS;
        }
        break;
    case 3: pt = (pt + 1) % VN_TABARD_PATTERNS; break;
    default: break;
    }
}

// Message 70 picks random colours, 71 writes words 0 to 2 of a cape and 72 loads them. Only the
// user's changes, handled in ColorChild, notify the parent.
u32 VnGuildTabardColorProc(const FrMsgRecord* r, void* in, void* out) {
    ColorPicker* p = ColorOf(r);
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (ColorPicker*)MemAlloc(sizeof(ColorPicker), MEM_FLAG_ZERO, kSrc, ED_LINE(200));
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        CreateColor(p, in ? *(const u32* const*)in : nullptr);
        return 1;
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *r->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; p && n && n->frame != r->frame && ColorChild(p, n))
            return 1;
        break;
    case FR_MSG_ARRANGE:
        if (in) ArrangeColor(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case 70:
        if (!p) return 1;
        for (ConstColorPair& c : p->parts) {
            // The mask keeps both values within 0 to 15.
            c.level = RandomU32() & 15;
            c.colour = RandomU32() & 15;
        }
        RefreshSwatches(p);
        return 1;
    case 71:
        ED_ASSERT(out, kSrc, ED_LINE(220));
        // Only the colour words are written, so the other pickers can fill the rest of the same
        // cape.
        if (p && out)
            for (u32 i = 0; i < 3; i++) ((u32*)out)[kPartWord[i]] = ConstColorPackPair(p->parts[i]);
        return 1;
    case 72:
        if (p && in) LoadColors(p, (const u32*)in);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 VnGuildTabardPatternProc(const FrMsgRecord* r, void* in, void* out) {
    PatternPicker* p = PatternOf(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        p = (PatternPicker*)MemAlloc(sizeof(PatternPicker), MEM_FLAG_ZERO, kSrc, ED_LINE(240));
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        CreatePattern(p);
        // A picker starts from the current cape; the designer loads it again in any case.
        if (const u32* cape = in ? *(const u32* const*)in : nullptr) {
            p->pattern = cape[3] < VN_TABARD_PATTERNS ? cape[3] : 0;
            p->variant = cape[4] < VN_TABARD_VARIANTS ? cape[4] : 0;
        }
        return 1;
    }
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *r->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // Records from this frame itself and from children other than the arrows go to the default
        // handler.
        if (!p || !n || n->frame == r->frame || n->code != 6 || n->childId < P_LEFT_LARGE || n->childId > P_RIGHT_LARGE)
            break;
        // Ids 2 to 5 become steps 0 to 3: large left, left, right, large right.
        VnTabardPatternStep(n->childId - P_LEFT_LARGE, &p->pattern, &p->variant);
        FrNotifyParent(p->frame, 6, nullptr, nullptr);
        return 1;
    }
    case FR_MSG_ARRANGE:
        if (in) ArrangePattern(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case 70:
        if (p) {
            p->pattern = RandomU32() % VN_TABARD_PATTERNS;
            p->variant = RandomU32() % VN_TABARD_VARIANTS;
        }
        return 1;
    case 71:
        ED_ASSERT(out, kSrc, ED_LINE(260));
        if (p && out) {
            u32* words = (u32*)out;
            const u32* current = VnGuildCurrentTabard();
            words[3] = p->pattern;
            words[4] = p->variant;
            // This picker has no control for word 6, so it carries over the current cape's value,
            // or 0 when there is none.
            words[6] = current ? current[6] : 0;
        }
        return 1;
    case 72:
        if (p && in) {
            const u32* words = (const u32*)in;
            p->pattern = words[3] < VN_TABARD_PATTERNS ? words[3] : 0;
            p->variant = words[4] < VN_TABARD_VARIANTS ? words[4] : 0;
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Pushed on top of an ordinary button to replace its face, while messages it does not handle go on
// to FrDefProc. The image list is shared by the arrow buttons and lives from the first class
// message to the last.
u32 VnArrowButtonProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_FIRST) {
            g_arrows = VnImageListLoad(3, 7, 18, 21, 21, 128, 64, 111776, 10);
        } else if (r->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(g_arrows);
            g_arrows = nullptr;
        }
        return FrDefProc(r, in, out);
    }
    switch (r->message) {
    case FR_MSG_PAINT:
        // Only part 0 is drawn here; other parts are left to the default handler.
        if (const FrBackgroundRecord* b = (const FrBackgroundRecord*)in; b && b->part == 0) {
            u32 pressed = 0;
            // Asks the button below for its pressed state. The value starts at 0, so no answer
            // means not pressed.
            FrSendMsg(r->frame, 73, nullptr, &pressed);
            if (g_arrows)
                FrAddImageListQuad(r->frame, b->rect, g_arrows, ArrowCell(r->flags & 0xF, pressed != 0), b->layer,
                                   nullptr);
            return 1;
        }
        break;
    case FR_MSG_INSETS: return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
