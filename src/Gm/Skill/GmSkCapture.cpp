// The skill capture dialog: the offered skills (known ones dimmed and tagged), the note over
// the list, whether the selected skill may be captured, and the dialog that captures it or
// declines the offer.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Skill/GmSkInt.h"
#include "Gm/Skill/GmSkill.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

// Turns a server offer into a dialog and sends back one of two answers. On creation the offered
// skills are screened against the skill table, marked with flags 3 when already unlocked, and
// handed to the list, while the returned text id becomes the note. From then on the list's
// selection drives the capture button: each selection change or gained skill runs the same capture
// test again. A small heap record hangs on the frame's param from create to destroy, and its
// answered mark keeps a decline from following an answer already sent.
u32 GmSkCaptureEntries(u32 count, const u32* skills, std::vector<GmCtlSkListEntryData>* out) {
    out->clear();
    u32 fresh = 0;
    for (u32 i = 0; skills && i < count; i++) {
        const u32 skill = skills[i];
        if (skill == 0 || skill > GM_SKILL_MAX) {
            LogPrintf(2, "GmSkCapture: offered skill %u is not in the skill table; left out", skill);
            continue;
        }
        const u32 known = ChCliIsSkillUnlocked(skill) ? 1 : 0;
        out->push_back({skill, known ? 3u : 0u});
        fresh += !known;
    }
    return out->empty() ? 867 : fresh == 0 ? 866 : 865;
}

// Checks the selection before the record lookup, so an empty selection (skill 0) or an entry with
// bit 1 set returns 0 without touching the skill table. missingCampaign is written on every path
// and becomes 1 only when the campaign alone stands in the way, which lets UpdateButton explain
// that case and no other.
u32 GmSkCaptureCanCapture(GmCtlSkListEntryData selected, u32* missingCampaign) {
    *missingCampaign = 0;
    if (!selected.skill || (selected.flags & 1)) return 0;
    const ConstSkillRec* s = ConstSkillGet(selected.skill);
    // The remainder keeps the shift below 32. A skill of campaign 2 tests bit 2, so a mask of 5
    // (binary 101) lets it through and a mask of 3 (binary 011) does not.
    if (!(MsCliGetCampaignMask() >> (s->campaign % 32) & 1)) {
        *missingCampaign = 1;
        return 0;
    }
    return 1;
}

// ---- the dialog ----

namespace {

const char kSrc[] = "GmSkCapture";

enum : u32 {
    C_CAPTURE = 0,
    C_DECLINE = 1,
    C_AGENTS = 2,
    C_LIST = 3,
    C_INFO = 4,
    C_NOTE = 5,
    NOTICE_GAINED = 0x10000051,
    NOTICE_CLOSE = 0x10000053,
};

// Allocated in Create, reached through the frame's param and deleted on FR_MSG_DESTROY. answered
// turns 1 with the first answer and is not reset.
struct Capture {
    HFrame frame;
    u32 answered;
};

// Depends on the list's present selection, so it must run after any change to the list or its
// entries. The tip is cleared in the other cases, or the campaign text of an earlier selection
// would stay on the button.
void UpdateButton(HFrame frame) {
    HFrame b = FrGetChild(frame, C_CAPTURE);
    if (!b) return;
    const GmCtlSkListEntryData d = GmSkListSelection(FrGetChild(frame, C_LIST));
    u32 missing = 0;
    FrEnable(b, GmSkCaptureCanCapture(d, &missing));
    const GmShellCalls& shell = GmShell();
    if (missing && shell.tipText) {
        // missing can only be 1 after the test for a nonzero skill has passed, so this lookup has
        // a real id.
        const ConstSkillRec* s = ConstSkillGet(d.skill);
        const wchar* tip =
            TextFormat(71304, 10u, TextFromId(s->nameId), 11u, TextFromId(ConstChapterGetNameId(s->campaign)), 0u);
        // The size is in bytes and counts the closing zero: a tip of 9 units takes 10 * 2 = 20
        // bytes.
        FrSetTip(b, 0, shell.tipText, tip, (StrLenW(tip) + 1) * (u32)sizeof(wchar));
    } else {
        FrClearTip(b);
    }
}

// Reached from both the decline button and the close query; the mark is set before sending, so
// whichever comes second sends nothing.
void Decline(Capture* o) {
    if (o->answered) return;
    o->answered = 1;
    ChCliSend60();
}

// Builds the children first, then fills the list, and calls UpdateButton last because that reads
// both the button and the list. Each child that gets further work is tested first, so a failed
// creation skips only that part.
void Create(const FrMsgRecord* r, const GmSkCaptureOffer* offer) {
    Capture* o = new Capture{r->frame, 0};
    *r->param = (uintptr_t)o;
    // The server's offer names at least one agent; one without is shown all the same.
    if (!offer || !offer->agentCount) LogPrintf(2, "GmSkCapture: a capture offer without agents");
    FrCreate(r->frame, 0x220000, C_CAPTURE, GmSkButtonProc(), (uintptr_t)TextFromId(863), u"BtnCapture");
    FrCreate(r->frame, 0x220000, C_DECLINE, GmSkButtonProc(), (uintptr_t)TextFromId(864), u"BtnDecline");
    if (HFrame agents = FrCreate(r->frame, 0, C_AGENTS, CtlFrameListProc, 0, u"Agents"))
        for (u32 i = 0; offer && offer->agents && i < offer->agentCount; i++) {
            // A coded name (a player's, a hero's) stands as it is; plain letters as a literal text.
            const wchar* name = ChCliAgentGetName(offer->agents[i]);
            const CodedString* text =
                name && TextIsValidCoded(name) ? name : TextFormat(8, (u32)TEXT_PARAM_STR1, name ? name : u"", 0u);
            CtlFrameListAddItem(agents, 0x80000, i + 1, CtlTextMlProc, (uintptr_t)text);
        }
    const u32 own = ChCliGetPlayerAgentId();
    if (HFrame list = FrCreate(r->frame, 0, C_LIST, GmCtlSkListProc, 0, u"SkillList")) {
        FrSendMsg(list, 78, nullptr, nullptr);
        FrSendMsg(list, 77, (void*)(uintptr_t)own, nullptr);
        FrSendMsg(list, 79, nullptr, nullptr);
        // Professions the character client does not know (no record yet) show as none.
        const u32 p = ChCliAgentGetPrimaryProfession(own), s = ChCliAgentGetSecondaryProfession(own);
        const CodedString* label = s ? TextFormat(868, 10u, TextFromId(ConstCharProfessionNameIdOrNone(p)), 11u,
                                                  TextFromId(ConstCharProfessionNameIdOrNone(s)), 0u)
                                     : TextFormat(869, 10u, TextFromId(ConstCharProfessionNameIdOrNone(p)), 0u);
        FrSendMsg(list, 80, (void*)label, nullptr);
    }
    if (HFrame info = FrCreate(r->frame, 0, C_INFO, CtlTextMlProc, (uintptr_t)TextFromId(861), u"TxtInfo"))
        FrSetTextStyle(info, 8);
    std::vector<GmCtlSkListEntryData> entries;
    // Without an offer the count is 0 and the skill pointer null, which gives an empty list and
    // note 867. With three valid skills, one of them not yet unlocked, the note is 865; with all
    // three unlocked it is 866.
    const u32 note = GmSkCaptureEntries(offer ? offer->skillCount : 0, offer ? offer->skills : nullptr, &entries);
    FrCreate(r->frame, 0, C_NOTE, CtlTextMlProc, (uintptr_t)TextFromId(note), u"TxtNote");
    if (HFrame list = FrGetChild(r->frame, C_LIST))
        for (GmCtlSkListEntryData& d : entries) FrSendMsg(list, 71, &d, nullptr);
    UpdateButton(r->frame);
    FrRegisterNotice(r->frame, NOTICE_GAINED);
    FrRegisterNotice(r->frame, NOTICE_CLOSE);
}

// A missing child measures 0, so Arrange can add up the heights without testing each frame.
float Height(HFrame f, float w) {
    FrSize s{0, 0};
    if (f) FrGetLayoutSize(&s, f, FrSize{w, 0});
    return s.h;
}

// Stacks from h downward and leaves the list whatever remains above the button row. At 420 by 540
// with note 20, info 40 and agents 60 high: the note spans 520 to 540, the info 464 to 504, the
// agents 404 to 464 and the list 32 to 388. Decline takes x 300 to 420, capture 176 to 296.
void Arrange(HFrame frame, float w, float h) {
    const float line = 16, bh = 24, bw = 120;
    GmSkPlaceFrame(FrGetChild(frame, C_DECLINE), w - bw, 0, w, bh);
    GmSkPlaceFrame(FrGetChild(frame, C_CAPTURE), w - 2 * bw - 4, 0, w - bw - 4, bh);
    float top = h;
    const float note = Height(FrGetChild(frame, C_NOTE), w);
    GmSkPlaceFrame(FrGetChild(frame, C_NOTE), 0, top - note, w, top);
    top -= note + line;
    const float info = Height(FrGetChild(frame, C_INFO), w);
    GmSkPlaceFrame(FrGetChild(frame, C_INFO), 0, top - info, w, top);
    top -= info;
    // Measured at the width left by the 20 unit indent, since wrapped text would need a different
    // height at full width.
    const float agents = Height(FrGetChild(frame, C_AGENTS), w - 20);
    GmSkPlaceFrame(FrGetChild(frame, C_AGENTS), 20, top - agents, w, top);
    top -= agents + line;
    GmSkPlaceFrame(FrGetChild(frame, C_LIST), 0, bh + line / 2, w, top);
}

}  // namespace

// Param is 0 until Create has run and again after destroy, hence the tests of o. Cases that break
// go on to FrDefProc; those that return have handled the message themselves.
u32 GmSkCaptureProc(const FrMsgRecord* r, void* in, void* out) {
    Capture* o = (Capture*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        if (!o) Create(r, in ? *(const GmSkCaptureOffer* const*)in : nullptr);
        return 0;
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    // Closing the window counts as declining, unless an answer has already gone out.
    case FR_MSG_CLOSE_QUERY:
        if (o) Decline(o);
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) break;
        if (n->childId == C_LIST && n->code == 8) {
            UpdateButton(r->frame);
            return 1;
        }
        if (n->childId == C_CAPTURE && n->code == 6) {
            const GmCtlSkListEntryData d = GmSkListSelection(FrGetChild(r->frame, C_LIST));
            if (!d.skill) EdAssertFail("a selection", kSrc, ED_LINE(150));
            if (d.skill) {
                // Marked before FrDestroy below, so a close query arriving from here on cannot
                // send a decline after the capture.
                o->answered = 1;
                ChCliSend61(d.skill);
            }
            FrDestroy(r->frame);
            return 1;
        }
        if (n->childId == C_DECLINE && n->code == 6) {
            Decline(o);
            FrDestroy(r->frame);
            return 1;
        }
        break;
    }
    // A skill gained while the dialog is open is replaced in the list by an entry with flags 3,
    // the same mark GmSkCaptureEntries gives unlocked skills. The capture test then refuses it. A
    // skill the list does not hold is not added.
    case NOTICE_GAINED: {
        const u32 skill = in ? *(const u32*)in : 0;
        HFrame list = FrGetChild(r->frame, C_LIST);
        if (!o || !list || !skill) return 0;
        u32 copies = 0;
        FrSendMsg(list, 75, (void*)(uintptr_t)skill, &copies);
        if (copies) {
            FrSendMsg(list, 72, (void*)(uintptr_t)skill, nullptr);
            GmCtlSkListEntryData d{skill, 3};
            FrSendMsg(list, 71, &d, nullptr);
        }
        if (FrIsValid(r->frame)) UpdateButton(r->frame);
        return 0;
    }
    // Destroys the dialog without sending an answer from here.
    case NOTICE_CLOSE:
        if (o) FrDestroy(r->frame);
        return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // Asks for at most 420 by 540 and accepts less: 600 by 500 on offer gives 420 by 500.
        if (m && m->wanted) *m->wanted = FrSize{m->w < 420 ? m->w : 420, m->h < 540 ? m->h : 540};
        return 0;
    }
    case FR_MSG_ARRANGE:
        if (in) Arrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    default: break;
    }
    return FrDefProc(r, in, out);
}
