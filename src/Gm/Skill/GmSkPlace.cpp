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
    C_NO_ROOM = 3,
    C_LATER = 4,
    C_EQUIP = 5,
    C_CANCEL = 6,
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
};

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
    if (HFrame preview = FrGetChild(o->frame, C_PREVIEW)) {
        FrRect r;
        FrGetFrameRect(&r, icon);
        FrSetRectAnchored(preview, FrPoint{r.x0, r.y1 + 2}, FrSize{r.x1 - r.x0, r.y1 - r.y0});
        FrShow(preview, 1);
    }
    if (o->slot >= 0)
        if (HFrame old = FrGetChild(o->frame, C_SLOT0 + (u32)o->slot)) FrSendMsg(old, 79, nullptr, nullptr);
    if (HFrame equip = FrGetChild(o->frame, C_EQUIP)) FrEnable(equip, 1);
    o->slot = slot;
}

void Create(const FrMsgRecord* record, const GmSkPlaceOffer* offer) {
    HFrame frame = record->frame;
    Place* o = new (MemAlloc(sizeof(Place), 0, kSrc, ED_LINE(87))) Place{frame, -1, 0, 0};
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
    Text(frame, C_NO_ROOM, owned ? 872 : 56177, u"TxtNoRoom");
    const u32 own = ChCliGetPlayerAgentId();
    wchar name[16] = u"SkillIcon1";
    for (u32 i = 0; i < SLOTS; i++) {
        name[9] = (wchar)(u'1' + i);
        if (HFrame icon = FrCreate(frame, 0, C_SLOT0 + i, GmCtlSkImageProc, 0, name))
            FrSendMsg(icon, 72, (void*)(uintptr_t)own, nullptr);
    }
    if (HFrame preview = FrCreate(frame, 0, C_PREVIEW, GmCtlSkImageProc, 0, nullptr)) {
        FrSendMsg(preview, 87, (void*)(uintptr_t)o->skill, nullptr);
        FrShow(preview, 0);
    }
    if (owned) Text(frame, C_LATER, 873, u"TxtLater");
    const GmSkShellCalls* shell = GmSkGetShellCalls();
    const FrProc button = shell && shell->button ? shell->button : CtlTextProc;
    if (HFrame equip =
            FrCreate(frame, 0x24000, C_EQUIP, button, (uintptr_t)TextFromId(owned ? 874 : 56175), u"BtnEquip"))
        FrEnable(equip, 0);
    FrCreate(frame, 0x20000, C_CANCEL, button, (uintptr_t)TextFromId(owned ? 875 : 24), u"BtnCancel");
    RefreshSlots(o);
    FrRegisterNotice(frame, NOTICE_BAR);
    FrApplyLayout(frame, owned ? u"GmSkillPlace" : u"GmSkillPlace-NotOwned");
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
