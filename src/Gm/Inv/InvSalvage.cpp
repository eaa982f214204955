// The salvage dialog ("Salvage"): the items the server offers for a salvage and the materials
// option; the player picks one and confirms, or cancels (closing the dialog cancels too). It
// ends itself when the kit leaves the inventory.
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Inv/InvInt.h"
#include "Gm/Item/GmItem.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "InvSalvage";

enum : u32 {
    N_ITEM_TAKEN = 0x100000EE,
    CHILD_QUESTION = 0,
    CHILD_CANCEL = 1,
    CHILD_SALVAGE = 2,
    CHILD_RESULT = 3,
    CHILD_TEXT = 4,
    CHILD_CHOICES = 5,
    CHILD_IMAGE = 6,
    MATERIALS = 3,
};

struct Salvage {
    HFrame frame;
    u32 target;
    u32 offered[3];
    u32 selected;
    u32 stack;
    u32 kit;
    u32 cancelled;
};

Salvage* Of(const FrMsgRecord* r) { return (Salvage*)*r->param; }
bool Known(u32 item) { return item && ItCliItemIsComplete(item); }
u32 Flags(u32 item) { return Known(item) ? ItCliGetItemData(item)->flags : 0; }

u32 Track(u32 title) {
    if (!ChCliGetTitle(title)) return 0;
    u32 points = 0, flags = 0;
    return ChCliGetTitleTrack(title, &points, &flags);
}

void Select(Salvage* s, u32 choice) {
    if (choice > MATERIALS || (choice < MATERIALS && !s->offered[choice])) return;
    s->selected = choice;
    HFrame result = FrGetChild(s->frame, CHILD_RESULT);
    if (HFrame image = FrGetChild(s->frame, CHILD_IMAGE)) FrShow(image, choice == MATERIALS);
    if (result) {
        if (choice == MATERIALS) {
            CtlTextMlSetText(result, TextFromId(52136));
        } else {
            const u32 kitKind = Known(s->kit) ? ItCliItemGetUsage(s->kit) : 10;
            const u32 chance = InvSalvageChance(kitKind, Track(45), Track(46));
            const CodedString* name = Known(s->target) ? ItCliItemGetName(s->target, 1, 0) : TextFromId(3);
            CtlTextMlSetText(result, TextFormat(38528, (u32)TEXT_PARAM_NUM1, chance, (u32)TEXT_PARAM_CODED1, name, 0u));
        }
    }
    FrInvalidateLayout(s->frame);
}

void Create(Salvage* s, const SalvageOpenRecord* rec) {
    HFrame f = s->frame;
    const SalvageOpenRecord r = rec ? *rec : SalvageOpenRecord{};
    s->target = r.target;
    s->kit = r.kit;
    for (u32 i = 0; i < 3; i++) s->offered[i] = Known(r.offered[i]) ? r.offered[i] : 0;
    s->stack = Known(r.target) && ItCliItemGetQuantity(r.target) > 1 ? 1 : 0;
    s->selected = MATERIALS;
    if (HFrame b = FrCreate(f, 0x20000, CHILD_CANCEL, InvButtonProc(), 0, nullptr)) CtlBtnSetText(b, TextFromId(24));
    if (HFrame b = FrCreate(f, 0x20300, CHILD_SALVAGE, InvButtonProc(), 0, nullptr))
        CtlBtnSetText(b, TextFromId(38526));
    const u32 slot = Known(r.target) ? ItCliItemGetEquippedSlot(r.target) : ITCLI_SLOT_NONE;
    const bool own = ItCliHasPlayerInventory() && ItCliItemGetOwnerAgent(r.target) == ItCliGetInventoryAgent();
    if (slot == ITCLI_SLOT_NONE || slot <= 1 || own) FrCreate(f, 0x300, CHILD_RESULT, CtlTextMlProc, 0, nullptr);
    const bool anyOffered = s->offered[0] || s->offered[1] || s->offered[2];
    const u32 text = s->stack ? 50580 : anyOffered ? 38527 : 51162;
    const CodedString* name = Known(r.item) ? ItCliItemGetName(r.item, 255, 0) : TextFromId(3);
    if (HFrame t = FrCreate(f, 0x300, CHILD_TEXT, CtlTextMlProc, 0, nullptr))
        CtlTextMlSetText(t, TextFormat(text, (u32)TEXT_PARAM_CODED1, name, 0u));
    HFrame list = FrCreate(f, 0x18300, CHILD_CHOICES, CtlFrameListSelectProc, 0, nullptr);
    for (u32 i = 0; i < 3 && list; i++)
        if (s->offered[i]) CtlFrameListAddItem(list, 0x200, i, InvSalvageChoiceProc, s->offered[i]);
    const u32 itemFlags = Flags(r.item);
    const u32 kitKind = Known(r.kit) ? ItCliItemGetUsage(r.kit) : 10;
    const bool materials =
        Known(r.item) && ItCliItemGetKind(r.item) != ITCLI_KIND_NONE && !(itemFlags & 0x1100) && kitKind != 6;
    if (materials && list)
        CtlFrameListAddItem(list, 0x200, MATERIALS, InvSalvageChoiceProc, (Flags(r.target) & 0x80000) ? r.target : 0);
    FrCreate(f, 0x300, CHILD_IMAGE, CtlImgProc, 0, nullptr);
    for (u32 i = 0; i < 3; i++)
        if (s->offered[i]) {
            Select(s, i);
            break;
        }
    if (s->selected == MATERIALS) Select(s, MATERIALS);
    FrRegisterNotice(f, N_ITEM_TAKEN);
}

void Confirm(Salvage* s) {
    FrEnable(s->frame, 0);
    if (s->selected != MATERIALS) {
        ItCliSalvageChoose(s->selected);
        FrDestroy(s->frame);
        return;
    }
    if (s->offered[0] || s->offered[1] || s->offered[2]) {
        FrProc box = InvShell()->msgBox ? InvShell()->msgBox : DlgMsgProc;
        if (HFrame q = FrCreate(s->frame, 0x254030, CHILD_QUESTION, box, (uintptr_t)TextFromId(44177), nullptr)) {
            GmViewPushDialogProc(q, 0);
            FrSendMsg(q, 78, (void*)TextFromId(25), nullptr);
            FrSendMsg(q, 76, (void*)TextFromId(26), nullptr);
        }
        return;
    }
    ItCliSalvageConfirm();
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
            s->cancelled = 1;
            ItCliSalvageCancel();
            FrDestroy(s->frame);
        }
        break;
    case CHILD_SALVAGE:
        if (n->code == 6) Confirm(s);
        break;
    case CHILD_QUESTION:
        if (n->code == 11) {
            ItCliSalvageConfirm();
            FrDestroy(s->frame);
        } else if (n->code == 9) {
            FrEnable(s->frame, 1);
        }
        break;
    case CHILD_CHOICES:
        if (n->code == 8) Select(s, (u32)(uintptr_t)n->in);
        break;
    default: break;
    }
}

void Arrange(HFrame f, float w, float h) {
    FrRect area{0, 0, w, h};
    const float half = FrGetTextLineHeight(f) / 2;
    auto place = [&](u32 id, u32 flags, float cw = 0) {
        FrPlaceSize s{};
        if (cw) s.mode |= 0x1, s.w = cw;
        if (HFrame c = FrGetChild(f, id)) FrLayoutPlace(c, flags, &area, &s);
    };
    place(CHILD_TEXT, 276);
    FrRectInset(0x10, &area, half);
    place(CHILD_CANCEL, 137, 100);
    place(CHILD_SALVAGE, 265, 100);
    area.x0 = 0, area.x1 = w;
    FrRectInset(0x01, &area, half);
    place(CHILD_CHOICES, 304);
    FrRectInset(0x10, &area, half);
    if (HFrame image = FrGetChild(f, CHILD_IMAGE); image && FrIsShown(image)) {
        FrRectInset(0x04, &area, half);
        place(CHILD_IMAGE, 148, 32);
        FrRectInset(0x04, &area, half);
    }
    place(CHILD_RESULT, 276);
}

}  // namespace

u32 InvSalvageChance(u32 kitKind, u32 track45, u32 track46) {
    if (kitKind == 6) return 0;
    // (0.5 - 0.03 (t45 + t46)) x 100 in whole numbers, never below 0.
    const u64 spent = 3ull * ((u64)track45 + track46);
    return spent >= 50 ? 0 : (u32)(50 - spent);
}

u32 InvSalvageChoiceProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 item = in ? (u32) * (const uintptr_t*)in : 0;
        *r->param = item;
        const GmItemImageParam image = {0, 0, item, 0};
        if (item) FrCreate(r->frame, 0, 0, GmCtlItemImageProc, (uintptr_t)&image, nullptr);
        if (HFrame name = FrCreate(r->frame, 0x300, 2, CtlTextMlProc, 0, nullptr)) {
            FrSetTextStyle(name, 7);
            FrSetMouseFlags(name, 0, 0xFFFFFFFF);
            const bool plain = !item || (Flags(item) & 0x80000) || !Known(item);
            CtlTextMlSetText(name, plain ? TextFromId(44176) : ItCliItemGetName(item, 1, 0));
        }
        if (item) {
            const u32 tip[2] = {item, 255};
            FrSetTip(r->frame, 0, GmTipItemProc, tip, sizeof tip);
        }
        break;
    }
    case 70:
    case 71:
        if (HFrame image = FrGetChild(r->frame, 0))
            FrSendMsg(image, 73, (void*)(uintptr_t)(r->message == 71 ? 3 : 0), nullptr);
        FrClearModels(r->frame);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FrSize{m->w > 0 ? m->w : 240, FrGetTextLineHeight(r->frame) + 48};
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) {
            const float* size = (const float*)in;
            if (HFrame image = FrGetChild(r->frame, 0)) FrSetRectAnchored(image, FrPoint{0, 0}, FrSize{39, 48});
            if (HFrame name = FrGetChild(r->frame, 2))
                FrSetRectAnchored(name, FrPoint{45, 0}, FrSize{size[0] > 45 ? size[0] - 45 : 0, size[1]});
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 InvSalvageProc(const FrMsgRecord* r, void* in, void* out) {
    Salvage* s = Of(r);
    switch (r->message) {
    case FR_MSG_CREATE: {
        s = (Salvage*)MemAlloc(sizeof(Salvage), MEM_FLAG_ZERO, kSrc, ED_LINE(200));
        s->frame = r->frame;
        *r->param = (uintptr_t)s;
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
        if (s && s->kit && InvWord(in, 1) == s->kit) FrDestroy(r->frame);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
