// The skill trainer's page: the trainer's skills in a list, those the player knows marked, the
// next skill's price from the cost table; "Accept" is enabled only when the purchase is
// possible and sends the learn request.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/Vn/VnInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Builds the skill list from the pairs in the opening record, then keeps the price line and the
// accept button in step with the selection, the gold and the skill points. Events that can change
// these end in Update, which reads the selection back from the list instead of holding a copy.
// Learn sends one request and stores its id in `pending`, which blocks further requests until
// Learned sees the same id or a result notice of this page's kind clears it. The page does not
// close itself: it sends code 6 to its parent.
const char kSrc[] = "VnLearnSkill";

enum : u32 {
    KIND = 10,
    BTN_ACCEPT = 0,
    BTN_CANCEL = 1,
    RESULT = 2,
    LIST = 3,
    COST = 4,
    N_PROFESSIONS = 0x1000004E,
    N_LEARNED = 0x10000051,
    N_STAT = 0x10000066,
    SKILL_LIMIT = 3421,
    STAT_UNSPENT = 13,
    STAT_EARNED = 14,
    REQUEST = 0x0A000000,
    STATE_KNOWN = 3,
};

struct Page {
    HFrame frame;
    // Id of the request in flight; 0 means none, so a new one may be sent.
    u32 pending;
};

u32 SkillFlags(u32 skill) {
    // The limit is tested before the table lookup; an id past it counts as a skill without flags.
    const ConstSkillRec* r = skill <= SKILL_LIMIT ? ConstSkillGet(skill) : nullptr;
    return r ? r->flags : 0;
}
// The id the list shows for a skill (its linked variant on maps that link them).
u32 Shown(u32 skill) { return skill <= SKILL_LIMIT ? GmDeckBuilderLinked(skill) : skill; }

HFrame List(Page* p) { return FrGetChild(p->frame, LIST); }

void AddEntry(Page* p, u32 shown, u32 state) {
    if (HFrame list = List(p)) {
        GmCtlSkListEntryData entry{shown, state};
        FrSendMsg(list, 71, &entry, nullptr);
    }
}

// The selected skill and its state (skill 0: none).
void Selection(Page* p, u32* skill, u32* state) {
    // Zeroed first, so a page without a list reads as skill 0, nothing selected.
    GmCtlSkListEntryData selected{};
    if (HFrame list = List(p)) FrSendMsg(list, 74, nullptr, &selected);
    *skill = selected.skill;
    *state = selected.flags;
}

const CodedString* Warned(const CodedString* text, bool warn) {
    if (!warn) return text;
    const CodedString* open = TextFormat(8, (u32)TEXT_PARAM_STR1, u"<c=@Warning>", 0u);
    return TextConcat(TextConcat(open, text), TextFormat(8, (u32)TEXT_PARAM_STR1, u"</c>", 0u));
}

void Update(Page* p) {
    HFrame f = p->frame;
    u32 skill = 0, state = 0;
    Selection(p, &skill, &state);
    const u32 unspent = ChCliGetStat(STAT_UNSPENT), earned = ChCliGetStat(STAT_EARNED);
    // The price is looked up by the points already spent: 12 earned and 3 unspent give 9. An
    // unspent count above the earned one gives 0 instead of wrapping round.
    const u32 cost = VnSkillGoldCost(earned >= unspent ? earned - unspent : 0);
    const u32 gold = ItCliGetGoldCharacter();
    // Only bit 0 of the state blocks the purchase: STATE_KNOWN (3) carries it, the 4 that Create
    // sets for a flagged skill does not. Gold equal to the cost is enough.
    if (HFrame b = FrGetChild(f, BTN_ACCEPT))
        FrEnable(b, skill && !p->pending && !(state & 1) && gold >= cost && unspent);
    if (HFrame t = FrGetChild(f, COST)) {
        // The point and the money are marked separately, so the player can see which of the two is
        // lacking.
        const CodedString* points = Warned(TextFormat(2507, (u32)TEXT_PARAM_NUM1, 1u, 0u), unspent < 1);
        const CodedString* both =
            TextConcat(TextConcat(points, TextFromId(9)), Warned(ItCliFormatMoney(cost, 1), gold < cost));
        CtlTextMlSetText(t, TextFormat(1047, (u32)TEXT_PARAM_CODED1, both, 0u));
    }
}

void Title(Page* p) {
    HFrame list = List(p);
    const u32 agent = ChCliGetPlayerAgentId();
    if (!list || !agent) return;
    u32 primary = ChCliAgentGetPrimaryProfession(agent), secondary = ChCliAgentGetSecondaryProfession(agent);
    // The professions are the server's word: one beyond the table names none.
    if (primary > CHAR_PROFESSIONS) primary = 0;
    // 0 also stands for no secondary profession, so a value out of range falls back to the title
    // with one name.
    if (secondary > CHAR_PROFESSIONS) secondary = 0;
    const CodedString* first = TextFromId(ConstCharProfessionNameId(primary));
    const CodedString* title = secondary ? TextFormat(58900, (u32)TEXT_PARAM_CODED1, first, (u32)TEXT_PARAM_CODED1 + 1,
                                                      TextFromId(ConstCharProfessionNameId(secondary)), 0u)
                                         : TextFormat(58901, (u32)TEXT_PARAM_CODED1, first, 0u);
    FrSendMsg(list, 80, (void*)title, nullptr);
}

void Create(Page* p, const VnOpenRecord* rec) {
    HFrame f = p->frame;
    VnButton(f, 0x220000, BTN_ACCEPT, 1039, u"BtnAccept");
    VnButton(f, 0x220000, BTN_CANCEL, 967, u"BtnCancel");
    if (HFrame list = FrCreate(f, 0, LIST, GmCtlSkListProc, 0, u"ListStock")) {
        FrSendMsg(list, 78, (void*)(uintptr_t)0xFFFFFFFDu, nullptr);
        FrSendMsg(list, 77, (void*)(uintptr_t)ChCliGetPlayerAgentId(), nullptr);
        FrSendMsg(list, 79, (void*)(uintptr_t)3, nullptr);
    }
    if (HFrame cost = FrCreate(f, 0, COST, CtlTextMlProc, 0, u"TxtCost")) {
        const u32 colour = 0xFFF0F0F0;
        FrSendMsg(cost, 77, (void*)&colour, nullptr);
    }
    FrApplyLayout(f, u"VnLearnSkill");
    if (rec && rec->kind == KIND) {
        const u32 count = rec->word4;
        // The items are pairs of words, so 7 words hold at most 3 skills. Halving itemWords,
        // rather than doubling the count, keeps a huge count from overflowing the test. A list
        // that fails is dropped whole and the page opens without entries.
        if (count > VN_LIST_MAX || count > rec->itemWords / 2 || (count && !rec->items)) {
            LogPrintf(2, "VnLearnSkill: a list of %u skills dropped", count);
        } else {
            for (u32 i = 0; i < count; i++) {
                const u32 skill = rec->items[2 * i], flag = rec->items[2 * i + 1];
                if (skill > SKILL_LIMIT) {
                    LogPrintf(2, "VnLearnSkill: skill %u beyond the skill table dropped", skill);
                    continue;
                }
                // The marks combine: a flagged skill the player knows gets 4 | 3 = 7. A skill with
                // flag 0x10 does not get the known mark here, even when unlocked.
                u32 state = flag ? 4 : 0;
                if (!(SkillFlags(skill) & 0x10) && ChCliIsSkillUnlocked(skill)) state |= STATE_KNOWN;
                // Flags and unlock state are looked up with the record's own id; only the list is
                // given the shown one.
                AddEntry(p, Shown(skill), state);
            }
        }
    }
    // Runs after the list is filled and the cost text exists, since it reads the first and writes
    // the second.
    Update(p);
    Title(p);
    for (u32 code : {(u32)N_PROFESSIONS, (u32)N_LEARNED, (u32)N_STAT, (u32)VN_NOTICE_RESULT, (u32)ITCLI_NOTICE_GOLD})
        FrRegisterNotice(f, code);
}

void Learn(Page* p) {
    u32 skill = 0, state = 0;
    Selection(p, &skill, &state);
    if (p->pending || !skill) return;
    const u32 request = VnSkillRequestId(skill);
    ChCliSendNpcRequest(REQUEST | request);
    p->pending = request;
    // Takes effect at once; as long as `pending` is set, Update keeps the button disabled too.
    if (HFrame b = FrGetChild(p->frame, BTN_ACCEPT)) FrEnable(b, 0);
}

void Learned(Page* p, u32 skill) {
    // Id 3 leaves the list alone but still goes through the pending check and the refresh below.
    if (skill != 3) {
        const u32 shown = Shown(skill);
        u32 copies = 0;
        HFrame list = List(p);
        // `copies` stays 0 when there is no list, so the block below runs only with a valid one.
        if (list) FrSendMsg(list, 75, (void*)(uintptr_t)shown, &copies);
        if (copies) {
            FrSendMsg(list, 72, (void*)(uintptr_t)shown, nullptr);
            // The entry comes back with STATE_KNOWN alone; a 4 it had from Create is not carried
            // over.
            AddEntry(p, shown, STATE_KNOWN);
        }
    }
    // The test for 0 matters: an idle page has `pending` 0, and a notice with id 0 would otherwise
    // match it and play the sound.
    if (skill && skill == p->pending) {
        p->pending = 0;
        GmShellPlaySound(VN_SOUND_BUY);
    }
    Update(p);
}

}  // namespace

// From 20 points on the price stays the same: 25 spent reads the table at 20.
u32 VnSkillGoldCost(u32 spent) { return ChCliGetLevelTableValue(spent > 20 ? 20 : spent); }

u32 VnLearnSkillPageProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        p = (Page*)MemAlloc(sizeof(Page), MEM_FLAG_ZERO, kSrc, ED_LINE(200));
        p->frame = r->frame;
        *r->param = (uintptr_t)p;
        Create(p, VnRecordOf(in));
        return 1;
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *r->param = 0;
        }
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The page's own notifications go on to the default handler; only those of its children
        // are handled here.
        if (!p || !n || n->frame == r->frame) break;
        if (n->childId == BTN_ACCEPT && n->code == 6) Learn(p);
        else if (n->childId == BTN_CANCEL && n->code == 6) FrNotifyParent(r->frame, 6, nullptr, nullptr);
        else if (n->childId == LIST && n->code == 8) Update(p);
        return 1;
    }
    case N_PROFESSIONS:
        // The player's professions changed: the window closes (the page with it; nothing of the
        // page is touched after the notification).
        if (p && VnWord(in, 0) == ChCliGetPlayerAgentId()) FrNotifyParent(r->frame, 6, nullptr, nullptr);
        return 1;
    case N_LEARNED:
        if (p) Learned(p, VnWord(in, 0));
        return 1;
    case N_STAT:
        // This notice carries the stat's number in the pointer itself, not behind it.
        if (p && (u32)(uintptr_t)in == STAT_UNSPENT) Update(p);
        return 1;
    case ITCLI_NOTICE_GOLD:
        if (p) Update(p);
        return 1;
    case VN_NOTICE_RESULT:
        if (p && VnWord(in, 0) == KIND) {
            // Cleared before Update, which would otherwise leave the accept button disabled after
            // a refusal.
            if (p->pending) {
                p->pending = 0;
                Update(p);
            }
            VnResultBox(r->frame, RESULT, KIND, VnWord(in, 1));
        }
        return 1;
    case 70:
        if (p) Update(p);
        break;
    case FR_MSG_ARRANGE:
        // The column below is used only when no form lays the page out.
        if (in && !FrApplyLayout(r->frame, u"VnLearnSkill")) {
            const u32 buttons[2] = {BTN_CANCEL, BTN_ACCEPT};
            const VnPlace rows[2] = {{LIST, 0}, {COST, 40}};
            VnArrangeColumn(r->frame, ((const float*)in)[0], ((const float*)in)[1], buttons, 2, rows, 2);
        }
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
