// The skill place dialog: the game server offers a skill that may go onto the bar; the player
// picks one of the eight slots and equips it there, or declines.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Skill/GmSkill.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "GmSkPlace";

enum : u32 {
    C_TITLE = 0,
    C_LEARNED = 1,
    C_CARD = 2,
    C_NO_ROOM = 3,
    C_LATER = 4,
    C_EQUIP = 5,
    C_CANCEL = 6,
    C_BORDER = 7,
    C_PREVIEW = 8,
    C_SLOT0 = 9,
    SLOTS = 8,
    NOTICE_BAR = 0x1000005E,
};

struct Place {
    HFrame frame;
    i32 slot;
    u32 skill;
    u32 answered;
    u32 ownLayout;  // 1 when no form places the children: the dialog arranges them
};

constexpr float MARGIN = 8, LINE = 20, CARD_H = 110, SLOT = 40, SLOT_GAP = 4, BUTTON_W = 100, BUTTON_H = 24;
constexpr float DIALOG_W = 8 * SLOT + 7 * SLOT_GAP + 4 * MARGIN;
constexpr float DIALOG_H = 4 * LINE + CARD_H + 2 * SLOT + BUTTON_H + 9 * MARGIN;

void PlaceChild(HFrame f, float x0, float y0, float x1, float y1) {
    if (!f) return;
    FrRect r{x0, y0, x1 > x0 ? x1 : x0, y1 > y0 ? y1 : y0};
    FrLayoutPlace(f, 0x60, &r, nullptr);
}

// From the top: the title, what the skill is, its card, the note on room, the slots (with the
// offered skill's picture above the chosen one) inside their border, the note for later; the
// buttons at the bottom right.
void Arrange(Place* o, float w, float h) {
    HFrame f = o->frame;
    float top = h - MARGIN;
    for (u32 c : {(u32)C_TITLE, (u32)C_LEARNED}) {
        PlaceChild(FrGetChild(f, c), MARGIN, top - LINE, w - MARGIN, top);
        top -= LINE + MARGIN / 2;
    }
    PlaceChild(FrGetChild(f, C_CARD), MARGIN, top - CARD_H, w - MARGIN, top);
    top -= CARD_H + MARGIN / 2;
    PlaceChild(FrGetChild(f, C_NO_ROOM), MARGIN, top - LINE, w - MARGIN, top);
    top -= LINE + MARGIN + SLOT;
    const float row = 8 * SLOT + 7 * SLOT_GAP, x0 = (w - row) / 2;
    for (u32 i = 0; i < SLOTS; i++) {
        const float x = x0 + (float)i * (SLOT + SLOT_GAP);
        PlaceChild(FrGetChild(f, C_SLOT0 + i), x, top - SLOT, x + SLOT, top);
        if ((i32)i == o->slot) PlaceChild(FrGetChild(f, C_PREVIEW), x, top + 2, x + SLOT, top + 2 + SLOT);
    }
    PlaceChild(FrGetChild(f, C_BORDER), x0 - 4, top - SLOT - 4, x0 + row + 4, top + 4);
    top -= SLOT + MARGIN;
    PlaceChild(FrGetChild(f, C_LATER), MARGIN, top - LINE, w - MARGIN, top);
    PlaceChild(FrGetChild(f, C_CANCEL), w - MARGIN - BUTTON_W, MARGIN, w - MARGIN, MARGIN + BUTTON_H);
    PlaceChild(FrGetChild(f, C_EQUIP), w - 2 * (MARGIN + BUTTON_W), MARGIN, w - 2 * MARGIN - BUTTON_W,
               MARGIN + BUTTON_H);
}

Place* Of(const FrMsgRecord* r) { return (Place*)*r->param; }

void Text(HFrame parent, u32 id, u32 text, const wchar* name) {
    if (HFrame t = FrCreate(parent, 0, id, CtlTextProc, (uintptr_t)TextFromId(text), name)) (void)t;
}

void RefreshSlots(Place* o) {
    const u32 own = ChCliGetPlayerAgentId();
    for (u32 i = 0; i < SLOTS; i++) {
        HFrame icon = FrGetChild(o->frame, C_SLOT0 + i);
        if (!icon) continue;
        u32 skill = 0, copy = 0;
        if (own) ChCliGetSkillbarSlot(own, i, &skill, &copy);
        FrSendMsg(icon, 87, (void*)(uintptr_t)skill, nullptr);
    }
}

void Answer(Place* o, i32 slot) {
    if (o->answered) return;
    o->answered = 1;
    ChCliSend42((u32)slot);
}

void Choose(Place* o, u32 child) {
    const i32 slot = (i32)(child - C_SLOT0);
    if (slot == o->slot) return;
    HFrame icon = FrGetChild(o->frame, child);
    FrSendMsg(icon, 79, (void*)(uintptr_t)1, nullptr);
    if (o->slot >= 0)
        if (HFrame old = FrGetChild(o->frame, C_SLOT0 + (u32)o->slot)) FrSendMsg(old, 79, nullptr, nullptr);
    if (HFrame equip = FrGetChild(o->frame, C_EQUIP)) FrEnable(equip, 1);
    o->slot = slot;
    // The offered skill's picture just above the chosen slot.
    if (HFrame preview = FrGetChild(o->frame, C_PREVIEW)) {
        if (o->ownLayout) {
            FrInvalidateLayout(o->frame);
        } else {
            // The slot's place in the dialog (a frame's rectangle is the screen's; the preview
            // is placed in its parent).
            FrPoint at{0, 0};
            FrSize size{0, 0};
            FrGetGeometry(icon, &at, &size, nullptr, nullptr);
            FrSetRectAnchored(preview, FrPoint{at.x, at.y + size.h + 2}, size);
        }
        FrShow(preview, 1);
    }
}

void Create(const FrMsgRecord* record, const GmSkPlaceOffer* offer) {
    HFrame frame = record->frame;
    Place* o = new (MemAlloc(sizeof(Place), 0, kSrc, ED_LINE(87))) Place{frame, -1, 0, 0, 0};
    *record->param = (uintptr_t)o;
    if (!offer || offer->skill == 0 || offer->skill > GM_SKILL_MAX) {
        // An offer of no skill or one beyond the table: declined at once; the dialog stays
        // empty and hidden until its window closes (a frame cannot go while it is made).
        LogPrintf(2, "GmSkPlace: offer of skill %u is not in the skill table; declined", offer ? offer->skill : 0);
        Answer(o, -1);
        FrShow(frame, 0);
        return;
    }
    o->skill = offer->skill;
    const u32 owned = offer->owned;
    Text(frame, C_TITLE, 870, u"TxtTitle");
    Text(frame, C_LEARNED, owned ? 871 : 56176, u"TxtLearned");
    const u32 own = ChCliGetPlayerAgentId();
    const GmShellCalls& shell = GmShell();
    if (HFrame card = FrCreate(frame, 0, C_CARD, GmCtlSkCardProc, 0, u"SkillInfo")) {
        FrSendMsg(card, 70, (void*)(uintptr_t)own, nullptr);
        FrSendMsg(card, 72, (void*)(uintptr_t)o->skill, nullptr);
        if (shell.panel) FrPushProc(card, shell.panel, 2);
    }
    Text(frame, C_NO_ROOM, owned ? 872 : 56177, u"TxtNoRoom");
    wchar name[16] = u"SkillIcon1";
    for (u32 i = 0; i < SLOTS; i++) {
        name[9] = (wchar)(u'1' + i);
        if (HFrame icon = FrCreate(frame, 0, C_SLOT0 + i, GmSkTomeSlotIconProc, 0, name))
            FrSendMsg(icon, 72, (void*)(uintptr_t)own, nullptr);
    }
    if (HFrame preview = FrCreate(frame, 0, C_PREVIEW, GmCtlSkImageProc, 0, nullptr)) {
        FrSendMsg(preview, 87, (void*)(uintptr_t)o->skill, nullptr);
        FrShow(preview, 0);
    }
    if (owned) Text(frame, C_LATER, 873, u"TxtLater");
    if (shell.panel)
        if (HFrame border = FrCreate(frame, 0, C_BORDER, shell.panel, 0, u"IconBorder")) {
            FrSetMouseFlags(border, 0, 0xFFFFFFFF);
            // The border's panel lies behind the slots it borders (made after them, it would
            // cover them).
            FrSetZOrder(border, -1);
        }
    const FrProc button = GmShellOr(shell.button, CtlTextProc);
    if (HFrame equip =
            FrCreate(frame, 0x24000, C_EQUIP, button, (uintptr_t)TextFromId(owned ? 874 : 56175), u"BtnEquip"))
        FrEnable(equip, 0);
    FrCreate(frame, 0x20000, C_CANCEL, button, (uintptr_t)TextFromId(owned ? 875 : 24), u"BtnCancel");
    RefreshSlots(o);
    FrRegisterNotice(frame, NOTICE_BAR);
    o->ownLayout = FrApplyLayout(frame, owned ? u"GmSkillPlace" : u"GmSkillPlace-NotOwned") ? 0 : 1;
}

}  // namespace

u32 GmSkPlaceProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE:
        if (!Of(record)) Create(record, in ? *(const GmSkPlaceOffer* const*)in : nullptr);
        return 0;
    case FR_MSG_DESTROY:
        if (Place* o = Of(record)) {
            // No answer here: a second offer replaces the dialog after the server has sent
            // it, and a decline carries no offer, so it would decline the new one.
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_CLOSE_QUERY:
        if (Place* o = Of(record)) Answer(o, -1);
        break;
    case FR_MSG_NOTIFY: {
        Place* o = Of(record);
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) break;
        if (n->code == 5 && n->childId >= C_SLOT0 && n->childId < C_SLOT0 + SLOTS) {
            Choose(o, n->childId);
            return 1;
        }
        if (n->code == 6 && n->childId == C_EQUIP && o->slot >= 0) {
            Answer(o, o->slot);
            FrDestroy(record->frame);
            return 1;
        }
        if (n->code == 6 && n->childId == C_CANCEL) {
            FrDestroyRequest(record->frame);
            return 1;
        }
        break;
    }
    case FR_MSG_MEASURE:
        if (Place* o = Of(record); o && o->ownLayout)
            if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
                *m->wanted = FrSize{DIALOG_W, DIALOG_H};
                return 0;
            }
        break;
    case FR_MSG_ARRANGE:
        if (Place* o = Of(record); o && o->ownLayout && in) {
            Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
            return 0;
        }
        break;
    case GM_SK_PLACE_QUERY_SLOT:
        if (Place* o = Of(record); o && out) *(i32*)out = o->slot;
        return 1;
    case NOTICE_BAR:
        if (Place* o = Of(record); o && in && *(const u32*)in == ChCliGetPlayerAgentId()) RefreshSlots(o);
        break;
    default: break;
    }
    return FrDefProc(record, in, out);
}
