// The skill unlock page: the account's locked skills of one profession, a profession picked
// with a row of profession buttons; a skill unlocks for the whole account for reward points,
// or for nothing when an account feature covers its class.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/Vn/VnInt.h"
#include "Text/Text.h"

namespace {

// Supplies the shared unlock page with a skill list and profession buttons. Choosing a profession
// empties the list and sends a request; the lists notice then fills it with unlocked and
// unlockable skills. Selecting an entry sets the cost and after it the unlock button, and
// unlocking sends a request and holds the button until an answer clears the pending flag. The
// selection is not stored: it is read from the list each time it is needed.
const char kSrc[] = "VnUnlockSkill";

enum : u32 {
    KIND = 16,
    SUMMARY = 0,
    BTN_UNLOCK = 1,
    BTN_DONE = 2,
    RESULT = 3,
    LIST = 4,
    BALANCE = 5,
    COST = 6,
    HELP = 7,
    PROF_FIRST = 8,
    PROF_LAST = 17,
    N_FEATURES = 0x10000001,
    N_STAT = 0x10000066,
    N_LISTS = 0x100000B7,
    N_UNLOCKED = 0x100000C0,
    SKILL_LIMIT = 3421,
    SKILL_NONE = 3422,
    ALTERNATE = 0x400000,
    ELITE = 0x4,
    REQUEST_LIST = 0x1000,  // << 16, with the profession
    REQUEST_UNLOCK = 0x10000000,
    UNLOCKED = 5,  // entry flags of a skill the account has
};

// Indexed by child id minus PROF_FIRST. The last two are out of numeric order: child 16 stands for
// profession 10 and child 17 for 9.
const u32 kProfessions[10] = {1, 2, 3, 4, 5, 6, 7, 8, 10, 9};  // children 8-17

// The notice's two lists: skills already unlocked, then skills that can be.
struct Lists {
    u32 kind, count1;
    const u32* skills1;
    u32 count2;
    const u32* skills2;
};

using Page = VnUnlockPage;

// Filled by position, so the order here must follow the struct; LIST is absent because the shared
// code does not handle it.
const VnUnlockIds kIds = {KIND, SUMMARY, BTN_UNLOCK, BTN_DONE, RESULT, BALANCE, COST, HELP, PROF_FIRST, PROF_LAST};

// Gives null for an id above SKILL_LIMIT, SKILL_NONE included, so callers test the result instead
// of the range.
const ConstSkillRec* Skill(u32 skill) { return skill <= SKILL_LIMIT ? ConstSkillGet(skill) : nullptr; }

// The member of a linked pair the list shows for a skill of the server's.
u32 Shown(u32 skill) {
    const ConstSkillRec* r = Skill(skill);
    // Both members of a pair end on the same entry: the one without the ALTERNATE flag is swapped
    // for its link, the flagged one stays as it is.
    return r && r->linkedSkill != SKILL_NONE && !(r->flags & ALTERNATE) ? r->linkedSkill : skill;
}

HFrame Child(Page* p, u32 id) { return FrGetChild(p->frame, id); }

GmCtlSkListEntryData Selection(Page* p) {
    // Skill 0 means no selection, which is also the result when the list is missing.
    GmCtlSkListEntryData d{0, 0};
    if (HFrame list = Child(p, LIST)) FrSendMsg(list, 74, nullptr, &d);
    return d;
}

void Refresh(Page* p) {
    const GmCtlSkListEntryData d = Selection(p);
    // Bit 1 is part of UNLOCKED (5 = 4 + 1), so a skill the account already has cannot be bought
    // again.
    VnUnlockRefreshButton(p, kIds, d.skill && !(d.flags & 1));
}

void ShowCost(Page* p, u32 costKind, u32 cost) { VnUnlockShowCost(p->frame, kIds, costKind, cost); }

// The cost goes first because Refresh asks the cost child whether the player can pay. A null
// entry, skill 0 or an unlocked skill shows no cost.
void Selected(Page* p, const GmCtlSkListEntryData* d) {
    if (!d || !d->skill || (d->flags & 1)) {
        ShowCost(p, VN_COST_NONE, 0);
    } else {
        const ConstSkillRec* r = Skill(d->skill);
        const bool elite = r && (r->flags & ELITE);
        ShowCost(p, elite ? 3 : 2, elite ? 3000 : 1000);
    }
    Refresh(p);
}

void Header(Page* p, u32 profession) {
    HFrame list = Child(p, LIST);
    if (!list) return;
    // The profession is the server's word: one beyond the table names none.
    const u32 nameId = ConstCharProfessionNameId(profession > CHAR_PROFESSIONS ? 0 : profession);
    FrSendMsg(list, 80, (void*)TextFormat(58902, (u32)TEXT_PARAM_CODED1, TextFromId(nameId), 0u), nullptr);
}

void Create(Page* p, const VnOpenRecord* rec) {
    ED_ASSERT(rec && rec->kind == KIND, kSrc, ED_LINE(120));
    HFrame f = p->frame;
    VnUnlockCreateTop(f, kIds, 1078);
    if (HFrame list = FrCreate(f, 0x100, LIST, GmCtlSkListProc, 0, u"ListSkills")) {
        FrSendMsg(list, 77, (void*)(uintptr_t)ChCliGetPlayerAgentId(), nullptr);
        FrSendMsg(list, 79, (void*)(uintptr_t)4, nullptr);
    }
    VnUnlockCreateBottom(f, kIds, 1079);
    // Runs from 17 down to 8: the test sees the value before the decrement, so it ends after
    // making PROF_FIRST without going below it.
    for (u32 id = PROF_LAST + 1; id-- > PROF_FIRST;) {
        HFrame b = FrCreate(f, id == PROF_LAST ? 0xC0100 : 0x40100, id, VnProfessionButtonProc, 0, u"BtnProfession");
        if (b) FrSendMsg(b, 82, (void*)(uintptr_t)kProfessions[id - PROF_FIRST], nullptr);
    }
    const ChCliCharTypeRecord* info = ChCliPlayerGetInfo(ChCliGetOwnPlayerNumber());
    // With no player record this is 0, which matches no button, and the header is made for
    // profession 0.
    const u32 own = info ? info->words[5] : 0;
    for (u32 id = PROF_FIRST; id <= PROF_LAST; id++)
        if (kProfessions[id - PROF_FIRST] == own)
            if (HFrame b = Child(p, id)) FrSendMsg(b, 71, (void*)(uintptr_t)1, nullptr);
    Refresh(p);
    Header(p, own);
    for (u32 code :
         {(u32)N_FEATURES, (u32)N_STAT, (u32)VN_NOTICE_RESULT, (u32)N_LISTS, (u32)VN_NOTICE_DONE, (u32)N_UNLOCKED})
        FrRegisterNotice(f, code);
}

void ProfessionChosen(Page* p, HFrame button) {
    u32 profession = 0;
    FrSendMsg(button, 81, nullptr, &profession);
    // The old skills go before the request is sent, so the list does not show one profession's
    // skills under another's header.
    if (HFrame list = Child(p, LIST)) FrSendMsg(list, 70, nullptr, nullptr);
    Selected(p, nullptr);
    // The profession sits in bits 16 to 23: profession 3 gives (0x1000 | 3) << 16 = 0x10030000.
    ChCliSendNpcRequest((REQUEST_LIST | (profession & 0xFF)) << 16);
    Header(p, profession);
}

void Unlock(Page* p) {
    const GmCtlSkListEntryData d = Selection(p);
    ED_ASSERT(!p->pending && d.skill, kSrc, ED_LINE(160));
    // The skill's request id takes the low 16 bits, so id 0x123 is sent as 0x10000123.
    ChCliSendNpcRequest(REQUEST_UNLOCK + (VnSkillRequestId(d.skill) & 0xFFFF));
    // Set before Refresh, which then disables the button and so prevents a second request while
    // this one is open.
    p->pending = 1;
    Refresh(p);
}

// Adds a list's skills with their entry flags; ids the skill table lacks are the server's
// mistake and are left out.
void AddSkills(Page* p, HFrame list, u32 count, const u32* skills, u32 flags) {
    // A count over the limit, or a count without an array, drops the whole list; an unknown id
    // below drops only itself.
    if (count > VN_LIST_MAX || (count && !skills)) {
        LogPrintf(2, "VnUnlockSkill: a list of %u skills dropped", count);
        return;
    }
    for (u32 i = 0; i < count; i++) {
        if (!Skill(skills[i])) {
            LogPrintf(2, "VnUnlockSkill: skill %u beyond the skill table dropped", skills[i]);
            continue;
        }
        GmCtlSkListEntryData d{Shown(skills[i]), flags};
        FrSendMsg(list, 71, &d, nullptr);
        if (!FrIsValid(p->frame)) return;
    }
}

void ListsArrived(Page* p, const Lists* n) {
    HFrame list = Child(p, LIST);
    // The notice also carries a kind, and lists for another kind must not touch this page.
    if (!n || n->kind != KIND || !list) return;
    FrSendMsg(list, 70, nullptr, nullptr);
    AddSkills(p, list, n->count1, n->skills1, UNLOCKED);
    // The list is checked again because sending entries can run other code that destroys it.
    if (FrIsValid(list)) AddSkills(p, list, n->count2, n->skills2, 0);
}

void SkillUnlocked(Page* p, u32 skill) {
    HFrame list = Child(p, LIST);
    if (!list || !Skill(skill)) return;
    const u32 shown = Shown(skill);
    u32 count = 0;
    // A skill that is not in the list, such as one of another profession, is left out instead of
    // being added here.
    FrSendMsg(list, 75, (void*)(uintptr_t)shown, &count);
    if (!count) return;
    // The old entry is removed before the flagged one is added, so the skill does not appear
    // twice.
    FrSendMsg(list, 72, (void*)(uintptr_t)shown, nullptr);
    GmCtlSkListEntryData d{shown, UNLOCKED};
    FrSendMsg(list, 71, &d, nullptr);
    Refresh(p);
}

void Arrange(Page* p, float w, float h) {
    if (w <= 0 || h <= 0) return;
    FrRect r{};
    VnUnlockArrangeTop(p->frame, kIds, w, h, &r);
    if (HFrame s = Child(p, SUMMARY)) {
        // Starts at 1 so that a summary that gives no answer counts as empty and stays hidden.
        u32 none = 1;
        FrSendMsg(s, 70, nullptr, &none);
        const FrRect before = r;
        FrShow(s, none == 0);
        if (!none) {
            VnLayoutPlace(s, 0x121, &r, nullptr);
            VnRectInset(0x1, &r, 2);
            // The list keeps at least 250 of height. If 300 are free and the summary with its gap
            // takes 62, only 238 remain, so the summary is hidden and the full 300 restored.
            if (r.y1 - r.y0 < 250) {
                FrShow(s, 0);
                r = before;
            }
        }
    }
    VnLayoutPlace(Child(p, LIST), 0x60, &r, nullptr);
}

void Notified(Page* p, const FrNotifyRecord* n) {
    if (n->childId == LIST && n->code == 8) Selected(p, (const GmCtlSkListEntryData*)n->in);
    else if (n->childId >= PROF_FIRST && n->childId <= PROF_LAST && n->code == 7) ProfessionChosen(p, n->frame);
}

// Filled by position; Refresh and Unlock share a signature, so swapping them would still compile.
const VnUnlockCalls kCalls = {Create, Refresh, Arrange, Unlock, Notified};

}  // namespace

u32 VnUnlockSkillPageProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case N_LISTS:
        if (p) ListsArrived(p, (const Lists*)in);
        return 1;
    case N_UNLOCKED:
        if (p) SkillUnlocked(p, VnWord(in, 0));
        return 1;
    default:
        // The two notices above belong to this page alone; what the shared handler declines goes
        // to the default procedure.
        if (VnUnlockPageMessage(kIds, kCalls, r, in)) return 1;
        break;
    }
    return FrDefProc(r, in, out);
}
