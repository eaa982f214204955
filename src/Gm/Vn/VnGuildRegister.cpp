// The guild registration page: a player without a guild types a guild name and tag and founds
// the guild for a price in gold; a member of a guild is told which guild he belongs to. Leaving
// the guild while the page is open turns the message into the form; the player's guild becoming
// known (founded or joined) closes the window.
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "GuCli/GuCli.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Runs the registration page in two states, each built from STATE_NONE: BuildMember shows a
// message, BuildForm the entries, the price and the accept button. The form is a frame of its own
// inside a view; it reports edits as code 6 and answers 70, 71 and 72 with name, tag and validity.
// UpdateAccept joins that validity with gold, guild and PENDING to switch the accept button.
// Accept sends the request and sets PENDING; a result notice clears it and shows a text, a done
// notice clears it and notifies the parent.
const char kSrc[] = "VnGuildRegister";

enum : u32 {
    KIND = 8,
    PENDING = 0x1,
    STATE_NONE = 0,
    STATE_MEMBER = 1,
    STATE_FORM = 2,
    // page children
    C_ACCEPT = 0,
    C_CANCEL = 1,
    C_FORM = 2,
    C_MEMBER_TEXT = 3,
    C_GOLD = 4,
    C_RESULT = 5,
    // form children
    F_NAME = 0,
    F_TAG = 1,
    F_NAME_LABEL = 2,
    F_TAG_LABEL = 3,
    NAME_CHARS = 32,  // terminator included
    // Counts the terminator as well, which leaves four characters for the tag.
    TAG_CHARS = 5,
    RESULT_NAME_TAKEN = 14,
    LABEL_COLOR = 0xFFFFEAB8,
};

// Registered when the form is built. The member message listens to GUCLI_NOTICE_CLEARED alone.
const u32 kFormNotices[5] = {GUCLI_NOTICE_JOINED, GUCLI_NOTICE_CLEARED, VN_NOTICE_RESULT, VN_NOTICE_DONE,
                             ITCLI_NOTICE_GOLD};

struct Page {
    u32 price;
    u32 flags;
    HFrame frame;
    // The page memory is zeroed, so this starts as STATE_NONE, which both build functions require.
    u32 state;
};

// ---- the form ----

// Copies an entry's text (an empty text without the entry).
void ReadEntry(HFrame form, u32 entry, u32 size, wchar* out) {
    if (!out || !size) return;
    out[0] = 0;
    if (HFrame e = FrGetChild(form, entry)) FrSendMsg(e, 70, (void*)(uintptr_t)size, out);
    // Ends the text inside the buffer whatever the entry wrote: with a size of 5, out[4] becomes
    // the terminator.
    out[size - 1] = 0;
}

u32 EntryValid(HFrame form, u32 entry) {
    // A missing entry leaves this 0 and so counts as not valid.
    u32 valid = 0;
    if (HFrame e = FrGetChild(form, entry)) FrSendMsg(e, 72, nullptr, &valid);
    return valid;
}

void Label(HFrame form, u32 id, u32 textId) {
    if (HFrame t = VnText(form, CtlTextProc, 0x300, id, textId, nullptr)) {
        FrSetTextStyle(t, 7);
        VnSetColor(t, LABEL_COLOR);
    }
}

void CreateForm(HFrame form) {
    // The name entry with its rules is the interface's; a shell that gives none leaves the form
    // without entries, never valid, so the accept button stays off.
    const FrProc entry = GmShell().nameCreator;
    if (!entry) LogPrintf(1, "VnGuildRegister: the interface gives no name entry; the guild cannot be named here");
    Label(form, F_NAME_LABEL, 1025);
    HFrame name = entry ? FrCreate(form, 0x300, F_NAME, entry, 1, u"GuildName") : 0;
    Label(form, F_TAG_LABEL, 1026);
    if (entry) FrCreate(form, 0x300, F_TAG, entry, 2, u"GuildTag");
    if (name) FrSetFocus(name);
}

// The form's steps, placing the children (running null) or measuring them.
FrSize FlowForm(HFrame form, float w, float h, bool place) {
    const float x = FrGetTextLineHeight(form);
    FrRect area{0, 0, w, h};
    FrSize running{0, 0};
    // One table for placing and measuring keeps the two in agreement. At a line height of 16 the
    // gaps below the children are 8, 32, 8 and 0.
    const struct {
        u32 id;
        float inset;
    } steps[4] = {{F_NAME_LABEL, x / 2}, {F_NAME, 2 * x}, {F_TAG_LABEL, x / 2}, {F_TAG, 0}};
    for (const auto& s : steps) {
        HFrame c = FrGetChild(form, s.id);
        // Without the interface's name entry just the labels exist, and they are laid out alone.
        if (!c) continue;
        if (place) {
            FrLayoutPlace(c, 0x114, &area, nullptr);
            FrRectInset(0x10, &area, s.inset);
        } else {
            FrLayoutFlowStep(c, 0x114, &area, &running, nullptr);
            FrLayoutInsetStep(0x10, &area, s.inset, &running);
        }
    }
    return running;
}

// ---- the page ----

HFrame Form(const Page* p) {
    // The form is the content of the view, not a direct child of the page, so it is reached
    // through the view.
    HFrame view = FrGetChild(p->frame, C_FORM);
    return view ? CtlViewGetContent(view) : 0;
}

u32 FormValid(const Page* p) {
    // Stays 0 when there is no form, which keeps the accept button off.
    u32 valid = 0;
    if (HFrame form = Form(p)) FrSendMsg(form, 72, nullptr, &valid);
    return valid;
}

void UpdateAccept(Page* p) {
    HFrame accept = FrGetChild(p->frame, C_ACCEPT);
    if (!accept) return;
    // A request on its way keeps the button off: a gold or entry change must not offer a second.
    const bool can =
        !(p->flags & PENDING) && !GuCliGetPlayerGuildId() && ItCliGetGoldCharacter() >= p->price && FormValid(p) == 1;
    // Gold equal to the price is enough. The button is set both ways, so the same call turns it
    // off again when gold falls or an entry stops being valid.
    FrEnable(accept, can);
}

void BuildMember(Page* p) {
    HFrame f = p->frame;
    ED_ASSERT(p->state == STATE_NONE, kSrc, ED_LINE(150));
    p->state = STATE_MEMBER;
    const wchar* name = GuCliGuildGetName(GuCliGetPlayerGuildId());
    if (HFrame t = FrCreate(f, 0x100, C_MEMBER_TEXT, CtlTextProc, 0, nullptr))
        CtlTextSetText(t, TextFormat(1032, TEXT_PARAM_STR1, name ? name : u"", TEXT_PARAM_END));
    VnButton(f, 0x20100, C_CANCEL, 967, u"BtnCancel");
    // LeaveMember has to undo this registration, because BuildForm registers the same notice
    // again.
    FrRegisterNotice(f, GUCLI_NOTICE_CLEARED);
}

void BuildForm(Page* p) {
    HFrame f = p->frame;
    ED_ASSERT(p->state == STATE_NONE, kSrc, ED_LINE(160));
    p->state = STATE_FORM;
    for (u32 n : kFormNotices) FrRegisterNotice(f, n);
    const FrProc viewProc = GmShellOr(GmShell().view, CtlViewProc);
    if (HFrame view = FrCreate(f, 0x20100, C_FORM, viewProc, 0, u"Form")) {
        const CtlViewChildDesc content{0, VnGuildRegisterFormProc, 0};
        CtlViewSetContent(view, &content);
    }
    if (HFrame gold = FrCreate(f, 0x20100, C_GOLD, GmGoldProc, 0, u"Gold"))
        FrSendMsg(gold, 70, (void*)(uintptr_t)p->price, nullptr);
    VnButton(f, 0x20100, C_ACCEPT, 35, u"BtnAccept");
    VnButton(f, 0x20100, C_CANCEL, 967, u"BtnCancel");
    // Comes last, because it looks up the accept button and asks the finished form whether it is
    // valid.
    UpdateAccept(p);
}

void LeaveMember(Page* p) {
    // Also frees the id C_CANCEL, which BuildForm uses again for its own cancel button.
    FrDestroyChildren(p->frame);
    FrUnregisterNotice(p->frame, GUCLI_NOTICE_CLEARED);
    // Without this the assertion in BuildForm would fail on the way from the message to the form.
    p->state = STATE_NONE;
}

void Accept(Page* p) {
    HFrame form = Form(p);
    if (!form) return;
    if (HFrame accept = FrGetChild(p->frame, C_ACCEPT)) FrEnable(accept, 0);
    // Left unset here: the form fills both through ReadEntry, which writes at least an empty text.
    wchar name[NAME_CHARS], tag[TAG_CHARS];
    FrSendMsg(form, 70, (void*)(uintptr_t)NAME_CHARS, name);
    FrSendMsg(form, 71, (void*)(uintptr_t)TAG_CHARS, tag);
    ChCliSend3C(p->price, name, tag);
    // From here UpdateAccept keeps the button off, and result and done notices are heeded, until
    // one of them clears the flag.
    p->flags |= PENDING;
}

void Result(Page* p, u32 code) {
    const u32 t = VnServiceResultTextId(KIND, code);
    const CodedString* text = TextFromId(t);
    if (code == RESULT_NAME_TAKEN) {
        wchar name[NAME_CHARS] = {};
        // The page keeps no copy of the name it sent, so the text shows what stands in the form
        // now.
        if (HFrame form = Form(p)) FrSendMsg(form, 70, (void*)(uintptr_t)NAME_CHARS, name);
        text = TextFormat(t, TEXT_PARAM_STR1, name, TEXT_PARAM_END);
    }
    VnMessageBox(p->frame, C_RESULT, text);
}

void OnNotice(Page* p, u32 code, const void* in) {
    switch (code) {
    case GUCLI_NOTICE_JOINED:
        if (p->state == STATE_FORM) FrNotifyParent(p->frame, 6, nullptr, nullptr);  // the window closes
        break;
    case GUCLI_NOTICE_CLEARED:
        // The member message is taken down first, which leaves STATE_NONE, and the next test then
        // builds the form. If the form is already up, neither step runs and the typed text stays.
        if (p->state == STATE_MEMBER) LeaveMember(p);
        if (p->state != STATE_FORM) {
            BuildForm(p);
            FrUpdateLayout(p->frame);
        }
        break;
    case ITCLI_NOTICE_GOLD: UpdateAccept(p); break;
    case VN_NOTICE_RESULT:
        if (!(p->flags & PENDING) || VnWord(in, 0) != KIND) break;
        // Cleared before UpdateAccept, which reads it; the player can then try again if the other
        // conditions hold.
        p->flags &= ~PENDING;
        UpdateAccept(p);
        Result(p, VnWord(in, 1));
        break;
    case VN_NOTICE_DONE:
        if (!(p->flags & PENDING) || VnWord(in, 0) != KIND) break;
        p->flags &= ~PENDING;
        // The notification can close the window and free the page, so the flag is cleared before
        // it and the page is not used after it.
        FrNotifyParent(p->frame, 6, nullptr, nullptr);
        break;
    default: break;
    }
}

// The member text on top; the buttons side by side along the bottom, the price above them and
// the form in the rest.
void Arrange(HFrame f, float w, float h) {
    FrRect r{0, 0, w, h};
    if (HFrame text = FrGetChild(f, C_MEMBER_TEXT)) FrLayoutPlace(text, 0x114, &r, nullptr);
    // Both buttons are placed in this copy, while r stays whole until the taller one is known.
    FrRect row = r;
    float extent = 0;
    for (u32 id : {C_CANCEL, C_ACCEPT}) {
        HFrame b = FrGetChild(f, id);
        // The member state has no accept button, so the row can hold cancel alone.
        if (!b) continue;
        FrPlaceSize size{0x1, 100.0f, 0, 0, 0, 0, 0};
        FrSize got{};
        // The height is asked for at the same width of 100 that the button is placed with. Heights
        // of 22 and 26 make a row of 26.
        FrGetLayoutSize(&got, b, FrSize{100.0f, r.y1 - r.y0});
        if (got.h > extent) extent = got.h;
        FrLayoutPlace(b, 0x89, &row, &size);
    }
    FrRectInset(0x01, &r, extent);
    if (HFrame gold = FrGetChild(f, C_GOLD)) FrLayoutPlace(gold, 0x109, &r, nullptr);
    // Placed last, since it gets what the buttons and the price have left.
    if (HFrame form = FrGetChild(f, C_FORM)) FrLayoutPlace(form, 0x60, &r, nullptr);
}

}  // namespace

u32 VnGuildRegisterFormProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: CreateForm(r->frame); return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in;
            n && n->frame != r->frame && n->code == 6 && (n->childId == F_NAME || n->childId == F_TAG)) {
            // Edits of the name and of the tag go up as the same code; the page checks the whole
            // form either way.
            FrNotifyParent(r->frame, 6, nullptr, nullptr);
            return 1;
        }
        break;
    case 70:
    case 71:
        ED_ASSERT(out, kSrc, ED_LINE(260));
        // in carries the buffer size in characters and out the buffer. ReadEntry does nothing for
        // a null buffer or a size of 0.
        ReadEntry(r->frame, r->message == 70 ? F_NAME : F_TAG, (u32)(uintptr_t)in, (wchar*)out);
        return 1;
    case 72:
        ED_ASSERT(out, kSrc, ED_LINE(264));
        // Both entries must answer exactly 1; another value counts as not valid.
        if (out) *(u32*)out = EntryValid(r->frame, F_TAG) == 1 && EntryValid(r->frame, F_NAME) == 1 ? 1 : 0;
        return 1;
    case FR_MSG_ARRANGE:
        if (in) FlowForm(r->frame, ((const float*)in)[0], ((const float*)in)[1], true);
        return 1;
    case FR_MSG_MEASURE:
        if (const CtlMeasureMsg* m = (const CtlMeasureMsg*)in; m && m->wanted) {
            *m->wanted = FlowForm(r->frame, m->w, m->h, false);
            return 1;
        }
        break;
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 VnGuildRegisterProc(const FrMsgRecord* r, void* in, void* out) {
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const VnOpenRecord* rec = VnRecordOf(in);
        ED_ASSERT(rec && rec->kind == KIND, kSrc, ED_LINE(280));
        p = (Page*)MemAlloc(sizeof(Page), MEM_FLAG_ZERO, kSrc, ED_LINE(281));
        p->frame = r->frame;
        p->price = rec ? rec->value : 0;
        *r->param = (uintptr_t)p;
        // Runs after the page is stored in the frame's parameter, since building can send messages
        // back here. The guild decides just the first state; later changes arrive as notices.
        if (GuCliGetPlayerGuildId()) BuildMember(p);
        else BuildForm(p);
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
        if (!p || !n || n->frame == r->frame) break;
        // The accept button is enabled by UpdateAccept alone, so its conditions are not repeated
        // here.
        if (n->childId == C_ACCEPT && n->code == 6) Accept(p);
        else if (n->childId == C_CANCEL && n->code == 6) FrNotifyParent(r->frame, 6, nullptr, nullptr);
        else if (n->childId == C_FORM && n->code == 6) UpdateAccept(p);
        return 1;
    }
    case GUCLI_NOTICE_JOINED:
    case GUCLI_NOTICE_CLEARED:
    case ITCLI_NOTICE_GOLD:
    case VN_NOTICE_RESULT:
    case VN_NOTICE_DONE:
        if (p) OnNotice(p, r->message, in);
        return 1;
    case FR_MSG_ARRANGE:
        if (in) Arrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
