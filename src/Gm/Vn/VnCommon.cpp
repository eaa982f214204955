// The vendor window's shared pieces: its registration with the game view's window table, the page table's titles, the
// texts of service results, and the children and item facts every page uses.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Supplies the helpers that vendor pages build on: a page makes its buttons, texts, lists and
// images here, and feeds child notifications and service answers back in. VnDetailFollowsList
// carries a selection from the list to the detail entry and a double action on to the page's
// button, while VnPendingAnswer turns a service answer into a message box or a sound. Layout
// helpers place children by id and skip missing ones. Item facts are read through guards that
// answer zero or false when the item cannot be asked.
enum : u32 { ROW_VENDOR = 54, ROW_NPC_INTERACT = 55 };

const u32 kTitles[VN_KINDS] = {58765, 964,  968,  972,  977,  980,   1008, VN_NO_TEXT, 1023,
                               1036,  1038, 1045, 1049, 1056, 36206, 1071, 1077};

}  // namespace

FrProc VnButtonProc() { return GmShellOr(GmShell().button, CtlBtnProc); }
FrProc VnEditProc() { return GmShellOr(GmShell().edit, CtlEditProc); }
FrProc VnSpinProc() { return GmShellOr(GmShell().scroll, CtlScrollProc); }

// Both window rows share one frame procedure, and switching off hands null to both, so the two
// rows change together.
void VnInstall(bool on) {
    GmWindowSetProc(ROW_VENDOR, on ? VnFrameProc : nullptr);
    GmWindowSetProc(ROW_NPC_INTERACT, on ? VnFrameProc : nullptr);
}

// A kind outside the table gets VN_NO_TEXT, the same answer as kind 7, so callers have one case to
// test for.
u32 VnPageTitleId(u32 kind) { return kind < VN_KINDS ? kTitles[kind] : VN_NO_TEXT; }

// The page kind matters for result 2 alone. Results without a case, such as 4, 13 and 16, share
// text 1084 with result 2 on most kinds.
u32 VnServiceResultTextId(u32 kind, u32 result) {
    switch (result) {
    case 1: return 58771;
    case 2: return kind == 0 ? 58770 : kind == 8 ? 1033 : 1084;
    case 3: return 1083;
    case 5: return 1085;
    case 6: return 1086;
    case 7: return 1088;
    case 8: return 1089;
    case 9: return 1087;
    case 10: return 1055;
    case 11: return 1064;
    case 12: return 1035;
    case 14: return 1034;
    case 15: return 1091;
    case 17: return 1090;
    case 18: return 1092;
    case 19: return 1093;
    default: return 1084;
    }
}

HFrame VnButton(HFrame parent, u32 style, u32 id, u32 textId, const wchar* name) {
    HFrame b = FrCreate(parent, style, id, VnButtonProc(), 0, name);
    if (b) CtlBtnSetText(b, TextFromId(textId));
    return b;
}

HFrame VnText(HFrame parent, FrProc proc, u32 style, u32 id, u32 textId, const wchar* name) {
    HFrame t = FrCreate(parent, style, id, proc, 0, name);
    if (!t) return 0;
    // The two text controls take their text through different setters, so any procedure other than
    // CtlTextMlProc must accept CtlTextSetText.
    if (proc == CtlTextMlProc) CtlTextMlSetText(t, TextFromId(textId));
    else CtlTextSetText(t, TextFromId(textId));
    return t;
}

// Returns the list inside the scrolling view, not the view that carries the id. Later callers who
// have the id must go through VnListOf to reach the same list.
HFrame VnListView(HFrame parent, u32 id, FrProc listProc, u32 listStyle, const wchar* name) {
    HFrame view = FrCreate(parent, 0x20000, id, GmShellOr(GmShell().view, CtlViewProc), 0, name);
    if (!view) return 0;
    if (GmShell().border) FrPushProc(view, GmShell().border, 0);
    const CtlViewChildDesc content{listStyle, listProc, 0};
    CtlViewSetContent(view, &content);
    return CtlViewGetContent(view);
}

HFrame VnListOf(HFrame parent, u32 id) {
    HFrame view = FrGetChild(parent, id);
    return view ? CtlViewGetContent(view) : 0;
}

void VnResultBox(HFrame page, u32 id, u32 kind, u32 result) {
    VnMessageBox(page, id, TextFromId(VnServiceResultTextId(kind, result)));
}

// Returns true for both answer notices even when nothing is pending or the kind differs, so the
// caller stops handling them. Word 0 of the payload is the page kind and word 1 the result. The
// pending flag is cleared before the box or sound, so one request is reported once.
bool VnPendingAnswer(HFrame page, u32 message, const void* in, u32 kind, u32* pending, u32 box, u32 sound) {
    if (message != VN_NOTICE_RESULT && message != VN_NOTICE_DONE) return false;
    if (!*pending || VnWord(in, 0) != kind) return true;
    *pending = 0;
    if (message == VN_NOTICE_RESULT) VnResultBox(page, box, kind, VnWord(in, 1));
    else GmShellPlaySound(sound);
    return true;
}

// Looks for code 8 wrapped inside a code 6 notification from the list and passes it on as message
// 70 to the button. A disabled or missing button gets nothing, yet the event still counts as
// handled.
bool VnListActedOn(HFrame page, const FrNotifyRecord* n, u32 button) {
    if (n->code != 6 || !n->in || ((const FrNotifyRecord*)n->in)->code != 8) return false;
    if (HFrame b = FrGetChild(page, button); b && FrIsEnabled(b)) FrSendMsg(b, 70, nullptr, nullptr);
    return true;
}

// Code 7 empties and hides the detail and disables the button. Code 8 carries the entry's child id
// in its payload; the entry is asked for its item with message 73, and the detail is shown and
// given it with 75. The button is not enabled here: the page does that once the detail reports
// back.
bool VnDetailFollowsList(HFrame page, const FrNotifyRecord* n, u32 list, u32 detail, u32 button) {
    if (n->childId != list) return false;
    if (VnListActedOn(page, n, button)) return true;
    HFrame d = FrGetChild(page, detail);
    HFrame b = FrGetChild(page, button);
    if (n->code == 7) {
        if (d) {
            FrSendMsg(d, 72, nullptr, nullptr);
            FrShow(d, 0);
        }
        if (b) FrEnable(b, 0);
    } else if (n->code == 8) {
        HFrame l = VnListOf(page, list);
        HFrame entry = l ? FrGetChild(l, (u32)(uintptr_t)n->in) : 0;
        u32 item = 0;
        if (entry) FrSendMsg(entry, 73, nullptr, &item);
        if (d && item) {
            FrShow(d, 1);
            FrSendMsg(d, 75, &item, nullptr);
        }
    } else {
        return false;
    }
    return true;
}

// An open box with the same id is destroyed first, so a page has one box per id. The shell's own
// creator, when set, replaces the built-in dialog entirely.
void VnMessageBox(HFrame page, u32 id, const CodedString* text) {
    if (HFrame old = FrGetChild(page, id)) FrDestroy(old);
    if (GmShell().msgBoxCreate) {
        GmShell().msgBoxCreate(page, id, text, 0, 0);
        return;
    }
    if (HFrame box = FrCreate(page, 0xA0, id, DlgMsgProc, (uintptr_t)text, nullptr)) GmViewPushDialogProc(box, 0);
}

void VnSetColor(HFrame text, u32 argb) {
    if (text) FrSendMsg(text, 74, &argb, nullptr);
}

HFrameImageList VnImageListLoad(u32 format, u32 op, u32 usage, u32 cellW, u32 cellH, u32 textureW, u32 textureH,
                                u32 file, u32 cells) {
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
    FileMakeIdName(file, name);
    const u32 cell[2] = {cellW, cellH}, texture[2] = {textureW, textureH};
    return FrImageListLoad(format, op, usage, cell, texture, name, cells);
}

// Returns 0 only when the frame itself cannot be created. If the texture or material fails, the
// caller still gets a frame, without a picture, that can be laid out as usual.
HFrame VnImage(HFrame parent, u32 style, u32 id, u32 file, float size) {
    HFrame image = FrCreate(parent, style, id, CtlImgProc, 0, nullptr);
    if (!image) return 0;
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
    FileMakeIdName(file, name);
    // The material keeps what it draws after the texture's handle is closed here.
    HGrTexture texture = GrTextureLoad(name, 0x30);
    if (!texture) return image;
    const u32 op = 7, argument = 18;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &argument, nullptr, nullptr, 992, 0);
    HandleClose(texture);
    if (!material) return image;
    const FrSize extent{size, size};
    const float scale[2] = {1, 1}, offset[2] = {0, 0};
    CtlImgSetImage(image, material, &extent, scale, offset);
    HandleClose(material);
    return image;
}

bool VnKnown(u32 item) { return item && ItCliItemIsComplete(item); }

// The inventory is checked before its agent is asked for, and the item must exist before its owner
// is read; keep this order.
bool VnInInventory(u32 item) {
    return item && ItCliItemExists(item) && ItCliHasPlayerInventory() &&
           ItCliItemGetOwnerAgent(item) == ItCliGetInventoryAgent();
}

// Zero also stands for an item whose data is not complete yet, so a caller who must tell the two
// apart has to ask VnKnown.
u32 VnFlags(u32 item) { return VnKnown(item) ? ItCliGetItemData(item)->flags : 0; }
u32 VnBaseValue(u32 item) { return VnKnown(item) ? ItCliGetItemData(item)->value : 0; }
bool VnEquipped(u32 item) { return item && ItCliItemExists(item) && ItCliItemGetEquippedSlot(item) != ITCLI_SLOT_NONE; }
bool VnDeferred(u32 item) { return item && ItCliItemExists(item) && ItCliItemIsDeferred(item); }

// Heights count from the bottom: buttons sit at y 6 and rows fill downwards from the top. The
// first button is rightmost; at width 300 two buttons start at x 190 and 74. A row of height 0
// takes the space left over, so give at most one shown row that height.
void VnArrangeColumn(HFrame frame, float w, float h, const u32* bottomButtons, u32 buttons, const VnPlace* rows,
                     u32 count, FrRect* placed) {
    const float gap = 6, buttonH = 28, buttonW = 110;
    float x = w;
    for (u32 i = 0; i < buttons; i++) {
        HFrame b = FrGetChild(frame, bottomButtons[i]);
        if (!b) continue;
        x -= buttonW;
        FrSetRectAnchored(b, FrPoint{x > 0 ? x : 0, gap}, FrSize{buttonW, buttonH});
        x -= gap;
    }
    float top = h - gap, fixed = 0;
    for (u32 i = 0; i < count; i++)
        if (HFrame c = FrGetChild(frame, rows[i].id); c && FrIsShown(c)) fixed += rows[i].height + gap;
    const float bottom = gap + buttonH + gap;
    // With h 400 and shown rows of 20 and 0, top is 394, bottom 40 and fixed 32, leaving 322. The
    // second row then starts at 46, one gap above the button strip.
    float rest = top - bottom - fixed;
    if (rest < 0) rest = 0;
    for (u32 i = 0; i < count; i++) {
        // Cleared before the visibility test, so placed keeps the index of rows and a hidden row
        // reads as an empty rectangle.
        if (placed) placed[i] = FrRect{0, 0, 0, 0};
        HFrame c = FrGetChild(frame, rows[i].id);
        if (!c || !FrIsShown(c)) continue;
        const float ch = rows[i].height > 0 ? rows[i].height : rest;
        top -= ch;
        const FrPoint at{gap, top > 0 ? top : 0};
        const FrSize size{w > 2 * gap ? w - 2 * gap : 0, ch};
        FrSetRectAnchored(c, at, size);
        if (placed) placed[i] = FrRect{at.x, at.y, at.x + size.w, at.y + size.h};
        top -= gap;
    }
}

float VnLineHeight(HFrame frame) {
    const float h = frame ? FrGetTextLineHeight(frame) : 0;
    return h > 0 ? h : 16;
}

// The help text takes its place first and one line height is cut off for it. The buttons are then
// placed in what remains, and rest receives the area without the button strip.
void VnArrangeHelpAndButtons(HFrame page, u32 help, const u32* buttons, u32 count, float buttonWidth, float w, float h,
                             FrRect* rest) {
    FrRect r{0, 0, w, h};
    if (HFrame text = FrGetChild(page, help)) {
        FrLayoutPlace(text, 0x130, &r, nullptr);
        FrRectInset(0x10, &r, VnLineHeight(text));
    }
    float extent = 0;
    const FrRect keep = r;
    for (u32 i = 0; i < count; i++)
        if (HFrame b = FrGetChild(page, buttons[i])) {
            FrPlaceSize s{4, buttonWidth, 0, 0, 0, 0, 0};
            FrLayoutPlace(b, 0x89, &r, &s);
            if (s.outH > extent) extent = s.outH;
        }
    // Placing the buttons works on r itself, so the saved copy is restored and cut once by the
    // tallest button rather than once per button.
    r = keep;
    FrRectInset(1, &r, extent);
    *rest = r;
}
// Gives the linked skill only when the record names one and carries the alternate flag. Ids above
// the limit never reach the table and come back unchanged.
u32 VnSkillRequestId(u32 shown) {
    const u32 limit = 3421, none = 3422, alternate = 0x400000;
    const ConstSkillRec* r = shown <= limit ? ConstSkillGet(shown) : nullptr;
    return r && r->linkedSkill != none && (r->flags & alternate) ? r->linkedSkill : shown;
}

namespace {

// Swaps bit 0 with bit 4 and leaves the rest alone: 0x130 becomes 0x121 and 0x89 becomes 0x98.
// Applying it twice restores the flags.
u32 Flipped(u32 flags) { return (flags & ~0x11u) | ((flags & 0x1) << 4) | ((flags & 0x10) >> 4); }

}  // namespace

// A bad count drops the whole list with a log line instead of adding part of it. An empty list
// needs no item pointer.
void VnAddRecordItems(HFrame list, const VnOpenRecord* rec, u32 style, FrProc entry, const char* page,
                      const char* listWord, const char* things) {
    const u32 count = rec->word5;
    if (count > VN_LIST_MAX || count > rec->itemWords || (count && !rec->items)) {
        LogPrintf(2, "%s: a %s of %u %s dropped", page, listWord, count, things);
        return;
    }
    for (u32 i = 0; i < count && list; i++) {
        const u32 item = rec->items[i];
        // The item number doubles as the child id, which is how VnDetailFollowsList finds an entry
        // again. Zero and repeated items are therefore skipped.
        if (!item || FrGetChild(list, item)) continue;
        const u32 param[1] = {item};
        CtlFrameListAddItem(list, style, item, entry, (uintptr_t)param);
    }
}

// Callers of these two wrappers use flags with bits 0 and 4 swapped; code that calls FrLayoutPlace
// or FrRectInset directly must not mix the two forms.
void VnLayoutPlace(HFrame frame, u32 flags, FrRect* area, FrPlaceSize* size) {
    if (frame) FrLayoutPlace(frame, Flipped(flags), area, size);
}

void VnRectInset(u32 flags, FrRect* rect, float amount) { FrRectInset(Flipped(flags), rect, amount); }
