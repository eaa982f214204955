// The salvage dialog ("Salvage"): the items the server offers for a salvage and the materials
// option; the player picks one and confirms, or cancels (closing the dialog cancels too). It
// ends itself when the kit leaves the inventory.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Runs a salvage from the offered choices to the player's answer. InvSalvageProc copies the
// opening record into a Salvage, and Create builds the texts, buttons and choice list and
// preselects an offer. Picking an entry goes through OnChild to Select, and the salvage button to
// Confirm, which sends the choice, asks first or confirms at once. Each list entry is a frame of
// its own with a Choice, handled by InvSalvageChoiceProc, which measures, arranges and draws it.
// Image lists belong to the frame classes and live from the first-class message to the end-class
// one.
const char kSrc[] = "InvSalvage";

enum : u32 {
    N_ITEM_TAKEN = 0x100000EE,
    N_ICON_REBUILT = 0x10000171,  // in: the item id
    CHILD_QUESTION = 0,
    CHILD_CANCEL = 1,
    CHILD_SALVAGE = 2,
    CHILD_RESULT = 3,
    CHILD_TEXT = 4,
    CHILD_CHOICES = 5,
    CHILD_IMAGE = 6,
    // The choice after the three offered items. The same numbers serve as list entry ids, as the
    // selected field and, below 3, as the index sent to the item client.
    MATERIALS = 3,
};

struct Salvage {
    HFrame frame;
    u32 target;
    // Items not fully known at opening are stored as 0. The places are kept, so an entry's index
    // still matches the one in the opening record.
    u32 offered[3];
    u32 selected;
    u32 stack;
    u32 kit;
    // Set before a cancellation is sent, so that closing the frame afterwards does not send
    // another.
    u32 cancelled;
};

Salvage* Of(const FrMsgRecord* r) { return (Salvage*)*r->param; }

// The dialog's pictures (cell 0: the materials') and the entries' two sheets: the slot
// backgrounds (cell 13 marks the selected entry) and the choices' pictures (cell 3: the
// materials), each kept while its class has frames.
HFrameImageList g_dialogImages, g_entryMarks, g_entryPictures;

HFrameImageList LoadList(u32 file, u32 format, u32 usage, u32 cellW, u32 cellH, u32 tw, u32 th, u32 cells) {
    const u32 cell[2] = {cellW, cellH}, texture[2] = {tw, th};
    return FrImageListLoad(format, 7, usage, cell, texture, InvFileName(file).name, cells);
}

// Shows a cell of a sheet in an image control at size x size.
void ShowCell(HFrame image, HFrameImageList list, u32 cell, float size) {
    // Takes a failed creation or an unloaded sheet without effect, which lets callers pass the
    // result of FrCreate directly.
    if (!image || !list) return;
    float extent[2] = {}, origin[2] = {};
    HGrMaterial m = FrImageListGetCellUv(list, cell, extent, origin);
    if (!m) return;
    const FrSize s{size, size};
    CtlImgSetImage(image, m, &s, extent, origin);
    // The material handle is this function's own and is closed after the control has been given
    // the image.
    HandleClose(m);
}
// Guards the reads of item data below: an id alone does not mean the client has the item's full
// record.
bool Known(u32 item) { return item && ItCliItemIsComplete(item); }
u32 Flags(u32 item) { return Known(item) ? ItCliGetItemData(item)->flags : 0; }

// The track of a title, or 0 when the client has no such title, which leaves the salvage chance
// unreduced.
u32 Track(u32 title) {
    if (!ChCliGetTitle(title)) return 0;
    u32 points = 0, flags = 0;
    return ChCliGetTitleTrack(title, &points, &flags);
}

void Select(Salvage* s, u32 choice) {
    // An index above 3, or one whose offer is 0, leaves the present selection in force.
    if (choice > MATERIALS || (choice < MATERIALS && !s->offered[choice])) return;
    s->selected = choice;
    HFrame result = FrGetChild(s->frame, CHILD_RESULT);
    if (HFrame image = FrGetChild(s->frame, CHILD_IMAGE)) FrShow(image, choice == MATERIALS);
    if (result) {
        if (choice == MATERIALS) {
            CtlTextMlSetText(result, TextFromId(52136));
        } else {
            // An unknown kit counts as kind 10. Since that is not 6, the chance is worked out from
            // the titles instead of being 0.
            const u32 kitKind = Known(s->kit) ? ItCliItemGetUsage(s->kit) : 10;
            const u32 chance = InvSalvageChance(kitKind, Track(45), Track(46));
            const CodedString* name = Known(s->target) ? ItCliItemGetName(s->target, 1, 0) : TextFromId(3);
            CtlTextMlSetText(result, TextFormat(38528, (u32)TEXT_PARAM_NUM1, chance, (u32)TEXT_PARAM_CODED1, name, 0u));
        }
    }
    // Showing or hiding the picture changes the space left for the result text, so the dialog has
    // to be arranged anew.
    FrInvalidateLayout(s->frame);
}

void Create(Salvage* s, const SalvageOpenRecord* rec) {
    HFrame f = s->frame;
    // A copy, so the caller's record is not needed afterwards; without a record, a default one is
    // used.
    const SalvageOpenRecord r = rec ? *rec : SalvageOpenRecord{};
    s->target = r.target;
    s->kit = r.kit;
    for (u32 i = 0; i < 3; i++) s->offered[i] = Known(r.offered[i]) ? r.offered[i] : 0;
    s->stack = Known(r.target) && ItCliItemGetQuantity(r.target) > 1 ? 1 : 0;
    // A starting value the end of this method tests: if no offer replaces it, the materials are
    // selected.
    s->selected = MATERIALS;
    if (HFrame b = FrCreate(f, 0x20000, CHILD_CANCEL, InvButtonProc(), 0, nullptr)) CtlBtnSetText(b, TextFromId(24));
    if (HFrame b = FrCreate(f, 0x20300, CHILD_SALVAGE, InvButtonProc(), 0, nullptr))
        CtlBtnSetText(b, TextFromId(38526));
    const u32 slot = Known(r.target) ? ItCliItemGetEquippedSlot(r.target) : ITCLI_SLOT_NONE;
    const bool own = ItCliHasPlayerInventory() && ItCliItemGetOwnerAgent(r.target) == ItCliGetInventoryAgent();
    // The result text is left out when the target is worn in a slot above 1 by someone other than
    // the inventory's agent. Select copes with its absence.
    if (slot == ITCLI_SLOT_NONE || slot <= 1 || own) FrCreate(f, 0x300, CHILD_RESULT, CtlTextMlProc, 0, nullptr);
    const bool anyOffered = s->offered[0] || s->offered[1] || s->offered[2];
    // A stack takes precedence over offers in choosing the text. The name filled in is that of
    // r.item, while the result text names r.target.
    const u32 text = s->stack ? 50580 : anyOffered ? 38527 : 51162;
    const CodedString* name = Known(r.item) ? ItCliItemGetName(r.item, 255, 0) : TextFromId(3);
    if (HFrame t = FrCreate(f, 0x300, CHILD_TEXT, CtlTextMlProc, 0, nullptr))
        CtlTextMlSetText(t, TextFormat(text, (u32)TEXT_PARAM_CODED1, name, 0u));
    HFrame list = FrCreate(f, 0x18300, CHILD_CHOICES, CtlFrameListSelectProc, 0, nullptr);
    // Adds each offer under its own index, so with the first one missing the entries are still 1
    // and 2, as Select and the item client expect.
    for (u32 i = 0; i < 3 && list; i++)
        if (s->offered[i]) CtlFrameListAddItem(list, 0x200, i, InvSalvageChoiceProc, s->offered[i]);
    const u32 itemFlags = Flags(r.item);
    const u32 kitKind = Known(r.kit) ? ItCliItemGetUsage(r.kit) : 10;
    // The materials entry needs a known item of some kind, neither of the flags 0x1000 and 0x100,
    // and a kit not of kind 6.
    const bool materials =
        Known(r.item) && ItCliItemGetKind(r.item) != ITCLI_KIND_NONE && !(itemFlags & 0x1100) && kitKind != 6;
    // Only a target with flag 0x80000 is handed over as the entry's item; otherwise 0 makes the
    // entry show the general materials picture.
    if (materials && list)
        CtlFrameListAddItem(list, 0x200, MATERIALS, InvSalvageChoiceProc, (Flags(r.target) & 0x80000) ? r.target : 0);
    ShowCell(FrCreate(f, 0x300, CHILD_IMAGE, CtlImgProc, 0, nullptr), g_dialogImages, 0, 32);
    // Selects the first offer present. This has to follow the creation of the result text and the
    // picture, which Select looks up by id.
    for (u32 i = 0; i < 3; i++)
        if (s->offered[i]) {
            Select(s, i);
            break;
        }
    // With no offer the field is already right, but the text and the picture still have to be set.
    if (s->selected == MATERIALS) Select(s, MATERIALS);
    FrRegisterNotice(f, N_ITEM_TAKEN);
}

void Confirm(Salvage* s) {
    // Blocks a second press while the answer is pending. The dialog is enabled again when the
    // question is declined or when more of the stack remains.
    FrEnable(s->frame, 0);
    if (s->selected != MATERIALS) {
        ItCliSalvageChoose(s->selected);
        FrDestroy(s->frame);
        return;
    }
    // Taking materials gives up the offered items, so the player is asked first and nothing is
    // sent yet; OnChild continues with the answer.
    if (s->offered[0] || s->offered[1] || s->offered[2]) {
        FrProc box = GmShellOr(GmShell().messageBox, DlgMsgProc);
        if (HFrame q = FrCreate(s->frame, 0x254030, CHILD_QUESTION, box, (uintptr_t)TextFromId(44177), nullptr)) {
            GmViewPushDialogProc(q, 0);
            FrSendMsg(q, 78, (void*)TextFromId(25), nullptr);
            FrSendMsg(q, 76, (void*)TextFromId(26), nullptr);
        }
        return;
    }
    ItCliSalvageConfirm();
    // The count is read right after the request and is taken to include the piece being salvaged:
    // 2 keeps the dialog open, 1 closes it.
    if (Known(s->target) && ItCliItemGetQuantity(s->target) >= 2) {
        FrEnable(s->frame, 1);  // the dialog stays for the rest of the stack
        return;
    }
    FrDestroy(s->frame);
}

void OnChild(Salvage* s, const FrNotifyRecord* n) {
    switch (n->childId) {
    case CHILD_CANCEL:
        if (n->code == 6) {
            // Comes before the destruction, because the close query tests this flag.
            s->cancelled = 1;
            ItCliSalvageCancel();
            FrDestroy(s->frame);
        }
        break;
    case CHILD_SALVAGE:
        if (n->code == 6) Confirm(s);
        break;
    case CHILD_QUESTION:
        // Code 11 is the agreement: it confirms and closes the dialog whatever the stack. Code 9
        // returns to the dialog, which Confirm had disabled.
        if (n->code == 11) {
            ItCliSalvageConfirm();
            FrDestroy(s->frame);
        } else if (n->code == 9) {
            FrEnable(s->frame, 1);
        }
        break;
    case CHILD_CHOICES:
        // The value is the entry id given at creation, 0 to 3.
        if (n->code == 8) Select(s, (u32)(uintptr_t)n->in);
        break;
    default: break;
    }
}

void Arrange(HFrame f, float w, float h) {
    FrRect area{0, 0, w, h};
    const float half = FrGetTextLineHeight(f) / 2;
    // Each placement is given the same area by address, so the order of the calls is part of the
    // layout. A width of 0 leaves the mode bit for a fixed width unset.
    auto place = [&](u32 id, u32 flags, float cw = 0) {
        FrPlaceSize s{};
        if (cw) s.mode |= 0x1, s.w = cw;
        if (HFrame c = FrGetChild(f, id)) FrLayoutPlace(c, flags, &area, &s);
    };
    place(CHILD_TEXT, 276);
    FrRectInset(0x10, &area, half);
    place(CHILD_CANCEL, 137, 100);
    place(CHILD_SALVAGE, 265, 100);
    // Gives the list the full width again after the buttons and insets; the vertical bounds stay
    // as they are.
    area.x0 = 0, area.x1 = w;
    FrRectInset(0x01, &area, half);
    place(CHILD_CHOICES, 304);
    FrRectInset(0x10, &area, half);
    // A hidden picture takes neither space nor gaps, so the result text moves into its place.
    if (HFrame image = FrGetChild(f, CHILD_IMAGE); image && FrIsShown(image)) {
        FrRectInset(0x04, &area, half);
        place(CHILD_IMAGE, 148, 32);
        FrRectInset(0x04, &area, half);
    }
    place(CHILD_RESULT, 276);
}

// ---- a choice of the list: an offered item, or the materials ----

enum : u32 { CHOICE_PICTURE = 0, CHOICE_DESC = 1, CHOICE_NAME = 2, MARK_CELL = 13, MATERIALS_CELL = 3 };

// Item 0 stands for the materials. The selected field is 0 or 1 and is passed as such to the
// shell's border.
struct Choice {
    HFrame frame;
    u32 item;
    u32 selected;
};

// Builds the entry's children for an item (0: the materials): its picture, its name and, for
// an item that is not a stack of materials, its description.
void ShowChoice(Choice* c, u32 item) {
    HFrame f = c->frame;
    c->item = item;
    // The entry is rebuilt from nothing, as message 73 may turn an item into the materials or
    // back, and the children reuse the same ids.
    FrDestroyChildren(f);
    if (item) {
        const GmItemImageParam image = {0, 0, item, 0};
        FrCreate(f, 0, CHOICE_PICTURE, GmCtlItemImageProc, (uintptr_t)&image, nullptr);
    } else {
        ShowCell(FrCreate(f, 0, CHOICE_PICTURE, CtlImgProc, 0, nullptr), g_entryPictures, MATERIALS_CELL, 64);
    }
    // The materials, an unknown item and one with flag 0x80000 all get the general name instead of
    // texts of their own.
    const bool plain = !item || !Known(item) || (Flags(item) & 0x80000);
    const CodedString *name = TextFromId(44176), *description = nullptr;
    if (!plain) ItCliItemGetTexts(item, 1, 0, &name, &description);
    if (HFrame t = FrCreate(f, 0x300, CHOICE_NAME, CtlTextMlProc, 0, nullptr)) {
        FrSetTextStyle(t, 7);
        FrSetMouseFlags(t, 0, 0xFFFFFFFF);
        CtlTextMlSetText(t, name);
    }
    // Not the same test as plain: an unknown item has flags 0, so it still gets a description,
    // filled with text 3.
    if (item && !(Flags(item) & 0x80000))
        if (HFrame t = FrCreate(f, 0x300, CHOICE_DESC, CtlTextMlProc, 0, nullptr)) {
            FrSetMouseFlags(t, 0, 0xFFFFFFFF);
            CtlTextMlSetText(t, description ? description : TextFromId(3));
        }
    if (item) {
        const u32 tip[2] = {item, 255};
        FrSetTip(f, 0, GmTipItemProc, tip, sizeof tip);
        const float zero[2] = {0, 0};
        FrSetTipPlacement(f, 12, 3, zero);
    } else {
        // The frame may have shown an item before, whose tip would otherwise remain.
        FrClearTip(f);
    }
    FrInvalidateLayout(f);
    FrClearModels(f);
}

// The picture 39 x 48 half a line below the entry's top, the name right of it and the
// description under the name; measured, the entry is at least a line and the picture high.
FrSize FlowChoice(HFrame f, float w, float h, bool place) {
    // Measuring and placing share this arithmetic so that the entry's height fits its contents.
    // With a line of 16, half is 8 and the text starts at 47; at width 240 it is 193 wide.
    const float line = FrGetTextLineHeight(f), half = line / 2, left = 39 + half;
    const float textW = w > left ? w - left : 0;
    float top = h - half, tall = 0;
    for (u32 id : {(u32)CHOICE_NAME, (u32)CHOICE_DESC}) {
        HFrame t = FrGetChild(f, id);
        if (!t) continue;
        FrSize s{};
        // A height not yet known is replaced by 10000, so the text is measured without a practical
        // limit.
        FrGetLayoutSize(&s, t, FrSize{textW, h > 0 ? h : 10000});
        // Heights count from the bottom, so each text's lower edge is the running top less its own
        // height.
        if (place) FrSetRectAnchored(t, FrPoint{left, top - s.h}, FrSize{textW, s.h});
        top -= s.h + half;
        tall += s.h + half;
    }
    if (place)
        if (HFrame picture = FrGetChild(f, CHOICE_PICTURE))
            FrSetRectAnchored(picture, FrPoint{0, h - half - 48}, FrSize{39, 48});
    // With a line of 16 the minimum is 64. A name of 16 and a description of 40 add up to 24 + 48
    // + 8 = 80, which wins; the name alone gives 32, so the entry stays at 64.
    const float least = line + 48;
    return FrSize{w, tall + half > least ? tall + half : least};
}

// The selected entry's mark behind its picture, then the hover and selection border.
void DrawChoice(const Choice* c, const FrDrawRecord* d) {
    if (c->selected && g_entryMarks) {
        // The same rectangle FlowChoice gives the picture, half a line below the top and 39 x 48;
        // a change there has to be made here too.
        const float b = d->height - FrGetTextLineHeight(c->frame) / 2;
        const float mark[4] = {0, b - 48, 39, b};
        FrAddImageListQuad(c->frame, mark, g_entryMarks, MARK_CELL, 0, nullptr);
    }
    if (auto border = GmShell().highlightBorder) {
        const float rect[4] = {0, 0, d->width, d->height};
        // Called for unselected entries as well, with the selection and hover passed as values.
        border(c->frame, rect, 0, c->selected, FrIsMouseOver(c->frame) ? 1 : 0, nullptr);
    }
}

}  // namespace

// Starts at 50 percent and loses 3 for each title track: tracks 3 and 4 cost 21 and leave 29. A
// sum of 16 leaves 2 and 17 leaves 0. The comparison comes first because the unsigned difference
// would wrap, and 64 bits keep the product from overflowing.
u32 InvSalvageChance(u32 kitKind, u32 track45, u32 track46) {
    if (kitKind == 6) return 0;
    // (0.5 - 0.03 (t45 + t46)) x 100 in whole numbers, never below 0.
    const u64 spent = 3ull * ((u64)track45 + track46);
    return spent >= 50 ? 0 : (u32)(50 - spent);
}

u32 InvSalvageChoiceProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_FIRST) {
            ED_ASSERT(!g_entryMarks && !g_entryPictures, kSrc, ED_LINE(300));
            // The sheet depends on the player's figure and is chosen once, when the class gets its
            // first frame.
            g_entryMarks = LoadList(InvSlotSheetFile(), 19, 0, 52, 64, 256, 256, 20);
            g_entryPictures = LoadList(175137, 17, 18, 64, 64, 256, 256, 11);
        } else if (r->message == FR_MSG_CLASS_END) {
            for (HFrameImageList* l : {&g_entryMarks, &g_entryPictures}) {
                HandleCloseSafe(*l);
                *l = nullptr;
            }
        }
        return FrDefProc(r, in, out);
    }
    Choice* c = (Choice*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        c = (Choice*)MemAlloc(sizeof(Choice), MEM_FLAG_ZERO, kSrc, ED_LINE(310));
        c->frame = r->frame;
        *r->param = (uintptr_t)c;
        // The creation parameter is the item id itself, reached through a pointer, with 0 for the
        // materials.
        ShowChoice(c, in ? (u32) * (const uintptr_t*)in : 0);
        FrRegisterNotice(r->frame, N_ICON_REBUILT);
        return 1;
    case FR_MSG_DESTROY:
        if (c) {
            MemFree(c);
            *r->param = 0;
        }
        return 1;
    case 70:
    case 71:
        if (c) {
            c->selected = r->message == 71 ? 1 : 0;
            // The materials without an item use a plain image control, so the highlight value goes
            // only to item pictures.
            if (HFrame picture = FrGetChild(r->frame, CHOICE_PICTURE); picture && c->item)
                FrSendMsg(picture, 73, (void*)(uintptr_t)(c->selected ? 3 : 0), nullptr);
            FrClearModels(r->frame);
        }
        return 1;
    case 73:
        // Replaces what the entry shows and leaves its selected state alone.
        if (c) ShowChoice(c, (u32)(uintptr_t)in);
        return 1;
    case N_ICON_REBUILT:
        // The item's icon was built anew: the picture drops its models and takes the new one.
        if (c && c->item && (u32)(uintptr_t)in == c->item)
            if (HFrame picture = FrGetChild(r->frame, CHOICE_PICTURE)) FrClearModels(picture);
        return 1;
    case FR_MSG_MOUSE_DOWN:
        // A press picks the entry: the list selects the entry that tells it code 7.
        if (const FrMouseMsg* m = (const FrMouseMsg*)in; m && m->button == 0 && m->over) {
            FrNotifyParent(r->frame, 7, nullptr, nullptr);
            return 1;
        }
        break;
    case FR_MSG_MOUSE_OVER: {
        const u32 result = FrDefProc(r, in, out);
        // The border depends on the pointer, so the drawing is renewed. The default handling runs
        // first and may end the frame, hence the validity test.
        if (FrIsValid(r->frame)) FrClearModels(r->frame);
        return result;
    }
    case FR_MSG_DRAW:
        // The default drawing still follows, since the case does not return.
        if (const FrDrawRecord* d = (const FrDrawRecord*)in; c && d && (d->layers & 1)) DrawChoice(c, d);
        break;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FlowChoice(r->frame, m->w > 0 ? m->w : 240, m->h, false);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) {
            FlowChoice(r->frame, ((const float*)in)[0], ((const float*)in)[1], true);
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 InvSalvageProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_FIRST) {
            ED_ASSERT(!g_dialogImages, kSrc, ED_LINE(190));
            g_dialogImages = LoadList(144535, 17, 0, 64, 64, 256, 64, 3);
        } else if (r->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(g_dialogImages);
            g_dialogImages = nullptr;
        }
        return FrDefProc(r, in, out);
    }
    Salvage* s = Of(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        s = (Salvage*)MemAlloc(sizeof(Salvage), MEM_FLAG_ZERO, kSrc, ED_LINE(200));
        s->frame = r->frame;
        *r->param = (uintptr_t)s;
        // The creation parameter is itself a pointer to the record, so it is read through two
        // levels; Create copies the record.
        Create(s, in ? *(const SalvageOpenRecord* const*)in : nullptr);
        return 1;
    }
    case FR_MSG_DESTROY:
        if (s) {
            MemFree(s);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_CLOSE_QUERY:
        // The decoration's close acts as the cancel button: the cancellation goes, the dialog
        // closes.
        if (s && !s->cancelled) {
            s->cancelled = 1;
            ItCliSalvageCancel();
        }
        // The default procedure still answers the query; the flag set above keeps a repeated one
        // from cancelling again.
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; s && n && n->frame != r->frame) {
            OnChild(s, n);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) Arrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) *m->wanted = FrSize{340, 260};
        return 1;
    case N_ITEM_TAKEN:
        // The kit test keeps an unset kit of 0 from matching a notice whose word 1 is 0. The frame
        // is ended without a cancellation being sent, and s must not be used after this call.
        if (s && s->kit && InvWord(in, 1) == s->kit) FrDestroy(r->frame);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
