// The guild cape designer: a guild leader chooses the cape's colours, pattern and emblem, sees
// them on his own figure and buys the design for the guild. A player outside a guild sees only
// a help text; the page follows the player joining or leaving a guild while it is open.
#include <cstring>

#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Vn/VnInt.h"
#include "GuCli/GuCli.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Keeps the designer in one of two forms, full for a guild member and empty otherwise, and swaps
// them on guild notices by tearing one down before building the other. The page holds the working
// design: pickers write into it, then the figure is redrawn and the accept button judged again.
// Accepting sends the design with the price and marks the page as pending until a result or done
// notice of this kind arrives. Notices are registered per form, so the state must match what was
// built.
const char kSrc[] = "VnCape";

enum : u32 {
    KIND = 9,
    PENDING = 0x1,
    STATE_NONE = 0,
    STATE_EMPTY = 1,
    STATE_FULL = 2,
    C_HELP = 0,
    C_DOLL = 1,
    C_COLOR = 2,
    C_EMBLEM = 3,
    C_PATTERN = 4,
    C_ZOOM = 5,
    C_ACCEPT = 6,
    C_RANDOM = 7,
    C_CANCEL = 8,
    C_GOLD = 9,
    C_RESULT = 10,  // the help text holds 0
    CAMERA_NORMAL = 1,
    CAMERA_CLOSE = 6,
};

// Registered by BuildFull and unregistered by Leave from this one list, so the two can't drift
// apart.
const u32 kFullNotices[5] = {VN_NOTICE_RESULT, VN_NOTICE_DONE, ITCLI_NOTICE_GOLD, GUCLI_NOTICE_RANK,
                             GUCLI_NOTICE_CLEARED};
const u32 kPickers[3] = {C_COLOR, C_EMBLEM, C_PATTERN};

struct Page {
    u32 flags;
    HFrame frame;
    // Taken from the opening record; it is shown, compared with the player's gold and sent with
    // the design.
    u32 price;
    u32 state;
    // The design being edited, separate from the guild's current cape until it is bought.
    GuildTabard tabard;
    u32 zoomed;
};

void ShowOnFigure(Page* p) {
    if (HFrame doll = FrGetChild(p->frame, C_DOLL)) FrSendMsg(doll, 89, p->tabard.words, nullptr);
}

// Run after each change that may affect the purchase: design, gold, rank or the server's answer.
// The empty form has no accept button, so the call then does nothing.
void UpdateAccept(Page* p) {
    HFrame accept = FrGetChild(p->frame, C_ACCEPT);
    if (!accept) return;
    const u32* current = VnGuildCurrentTabard();
    // Without a current cape any design counts as new; otherwise it must differ in at least one
    // byte.
    const bool changed = !current || memcmp(current, p->tabard.words, sizeof p->tabard.words) != 0;
    const bool can = !(p->flags & PENDING) && GuCliGetPlayerGuildId() && ItCliGetGoldCharacter() >= p->price &&
                     GuCliGetPlayerRank() >= GUCLI_RANK_LEADER && changed;
    FrEnable(accept, can);
}

// Every picker gets the same words to write to, so the design is gathered in one place.
void Collect(Page* p, u32 picker) {
    if (HFrame f = FrGetChild(p->frame, picker)) FrSendMsg(f, 71, nullptr, p->tabard.words);
}

void Randomise(Page* p) {
    // All pickers choose first and are read afterwards; only then are the figure and the button
    // brought up to date.
    for (u32 id : kPickers)
        if (HFrame f = FrGetChild(p->frame, id)) FrSendMsg(f, 70, nullptr, nullptr);
    for (u32 id : kPickers) Collect(p, id);
    ShowOnFigure(p);
    UpdateAccept(p);
}

void BuildFull(Page* p) {
    HFrame f = p->frame;
    p->state = STATE_FULL;
    for (u32 n : kFullNotices) FrRegisterNotice(f, n);
    // Null when the guild has no valid cape; the pickers then receive null as their starting
    // design.
    const u32* current = VnGuildCurrentTabard();
    if (HFrame help = VnText(f, CtlTextProc, 0x40000, C_HELP, 1027, u"TxtHelp")) FrSetTextStyle(help, 8);
    if (HFrame doll = FrCreate(f, 0, C_DOLL, GmAgentDollProc, 0, u"Doll")) {
        FrSetZOrder(doll, -1);
        FrSendMsg(doll, 84, (void*)(uintptr_t)ChCliGetPlayerAgentId(), nullptr);
        const u32 camera[2] = {CAMERA_NORMAL, 0};
        FrSendMsg(doll, 90, (void*)camera, nullptr);
    }
    if (HFrame zoom = FrCreate(f, 0x20000, C_ZOOM, VnButtonProc(), 0, u"BtnZoom"))
        FrPushProc(zoom, VnArrowButtonProc, 8);
    FrCreate(f, 0, C_COLOR, VnGuildTabardColorProc, (uintptr_t)current, u"ColorPicker");
    FrCreate(f, 0, C_PATTERN, VnGuildTabardPatternProc, (uintptr_t)current, u"PatternPicker");
    FrCreate(f, 0, C_EMBLEM, VnGuildTabardEmblemProc, (uintptr_t)current, u"EmblemPicker");
    if (HFrame gold = FrCreate(f, 0x20000, C_GOLD, GmGoldProc, 0, u"Gold"))
        FrSendMsg(gold, 70, (void*)(uintptr_t)p->price, nullptr);
    VnButton(f, 0x20000, C_ACCEPT, 35, u"BtnAccept");
    VnButton(f, 0x20000, C_RANDOM, 34, u"BtnRandom");
    VnButton(f, 0x20000, C_CANCEL, 967, u"BtnCancel");
    // An existing cape is the starting point, and the accept button is disabled until something
    // differs from it. Without one a random design is made, which needs the pickers, the figure
    // and the button created above.
    if (current) {
        memcpy(p->tabard.words, current, sizeof p->tabard.words);
        ShowOnFigure(p);
        UpdateAccept(p);
    } else {
        Randomise(p);
    }
    FrApplyLayout(f, u"VnGuildTabard-Full");
}

void BuildEmpty(Page* p) {
    HFrame f = p->frame;
    p->state = STATE_EMPTY;
    VnText(f, CtlTextProc, 0x40000, C_HELP, 1037, u"TxtHelp");
    VnButton(f, 0x220000, C_CANCEL, 967, u"BtnCancel");
    // The only notice this form needs: joining a guild replaces it with the full one.
    FrRegisterNotice(f, GUCLI_NOTICE_JOINED);
    FrApplyLayout(f, u"VnGuildTabard-Empty");
}

// The state still names the old form while its notices are unregistered, so it is reset only
// afterwards. Callers build the next form straight after.
void Leave(Page* p) {
    FrDestroyChildren(p->frame);
    if (p->state == STATE_FULL)
        for (u32 n : kFullNotices) FrUnregisterNotice(p->frame, n);
    else if (p->state == STATE_EMPTY) FrUnregisterNotice(p->frame, GUCLI_NOTICE_JOINED);
    p->state = STATE_NONE;
    FrUpdateLayout(p->frame);
}

void Accept(Page* p) {
    ChCliSend3E(p->price, p->tabard.words);
    // Disabled at once against a second press; the flag then keeps UpdateAccept from enabling it
    // again if, say, a gold notice comes before the answer.
    if (HFrame accept = FrGetChild(p->frame, C_ACCEPT)) FrEnable(accept, 0);
    p->flags |= PENDING;
}

void Zoom(Page* p) {
    // The page starts with 1 and the normal camera. The first press finds 1, stores 0 and sends
    // CAMERA_CLOSE; the next finds 0, stores 1 and sends CAMERA_NORMAL.
    const u32 was = p->zoomed;
    p->zoomed = was ? 0 : 1;
    const u32 camera[2] = {was ? (u32)CAMERA_CLOSE : (u32)CAMERA_NORMAL, 0};
    if (HFrame doll = FrGetChild(p->frame, C_DOLL)) FrSendMsg(doll, 90, (void*)camera, nullptr);
}

void OnChild(Page* p, const FrNotifyRecord* n) {
    if (n->code != 6) return;
    switch (n->childId) {
    case C_COLOR:
    case C_EMBLEM:
    case C_PATTERN:
        if (p->state != STATE_FULL) return;
        Collect(p, n->childId);
        ShowOnFigure(p);
        UpdateAccept(p);
        break;
    case C_ZOOM: Zoom(p); break;
    case C_ACCEPT: Accept(p); break;
    case C_RANDOM: Randomise(p); break;
    case C_CANCEL: FrNotifyParent(p->frame, 6, nullptr, nullptr); break;
    default: break;
    }
}

void OnNotice(Page* p, u32 code, const void* in) {
    switch (code) {
    case GUCLI_NOTICE_JOINED:
        if (p->state == STATE_EMPTY) {
            Leave(p);
            BuildFull(p);
            // Without the state's form the page places its controls itself, and it keeps its
            // size: it arranges again for the new ones.
            FrInvalidateLayout(p->frame);
        }
        break;
    case GUCLI_NOTICE_CLEARED:
        if (p->state == STATE_FULL) {
            Leave(p);
            BuildEmpty(p);
            FrInvalidateLayout(p->frame);
        }
        break;
    case GUCLI_NOTICE_RANK:
        if (p->state == STATE_FULL) UpdateAccept(p);
        break;
    case ITCLI_NOTICE_GOLD: UpdateAccept(p); break;
    case VN_NOTICE_RESULT:
        // Word 0 is the kind of transaction; answers to other kinds, or ones not waited for, are
        // ignored.
        if (!(p->flags & PENDING) || VnWord(in, 0) != KIND) break;
        // Cleared before UpdateAccept, which refuses the button while it is set.
        p->flags &= ~PENDING;
        UpdateAccept(p);
        VnResultBox(p->frame, C_RESULT, KIND, VnWord(in, 1));
        break;
    case VN_NOTICE_DONE:
        if (!(p->flags & PENDING) || VnWord(in, 0) != KIND) break;
        p->flags &= ~PENDING;
        FrNotifyParent(p->frame, 6, nullptr, nullptr);  // the window closes
        break;
    default: break;
    }
}

// Where no form lays the page out: the help line on top, the figure on the left, the pickers
// on the right, the price and the buttons along the bottom.
void Arrange(HFrame f, float w, float h) {
    const float gap = 6, line = 24;
    // A size too small for both gaps gives an empty area instead of an inverted one: width 300
    // spans 6 to 294, width 10 spans 6 to 6.
    FrRect area{gap, gap, w > 2 * gap ? w - gap : gap, h > 2 * gap ? h - gap : gap};
    if (HFrame help = FrGetChild(f, C_HELP)) FrLayoutPlace(help, 0x130, &area, nullptr);
    const u32 buttons[3] = {C_CANCEL, C_RANDOM, C_ACCEPT};
    FrRect bottom{area.x0, area.y0, area.x1, area.y0 + line < area.y1 ? area.y0 + line : area.y1};
    FrPlaceSize size{0x1, 100, 0, 0, 0, 0, 0};
    for (u32 id : buttons)
        if (HFrame b = FrGetChild(f, id)) FrLayoutPlace(b, 0x98, &bottom, &size);
    if (HFrame gold = FrGetChild(f, C_GOLD)) FrLayoutPlace(gold, 0x60, &bottom, nullptr);
    // The strip for price and buttons takes y 6 to 30; figure and pickers share what begins at 36.
    area.y0 = area.y0 + line + gap < area.y1 ? area.y0 + line + gap : area.y1;
    const float half = (area.x1 - area.x0) / 2;
    FrRect left{area.x0, area.y0, area.x0 + half, area.y1}, right{area.x0 + half, area.y0, area.x1, area.y1};
    if (HFrame zoom = FrGetChild(f, C_ZOOM)) {
        FrRect corner{left.x0, left.y0, left.x0 + line, left.y0 + line};
        FrLayoutPlace(zoom, 0x60, &corner, nullptr);
    }
    if (HFrame doll = FrGetChild(f, C_DOLL)) FrLayoutPlace(doll, 0x60, &left, nullptr);
    const float third = (right.y1 - right.y0) / 3;
    const u32 order[3] = {C_COLOR, C_PATTERN, C_EMBLEM};
    for (u32 i = 0; i < 3; i++)
        if (HFrame c = FrGetChild(f, order[i])) {
            // Slots are counted down from the high end of y. With y from 36 to 336 each is 100
            // tall: colour 236 to 336, pattern 136 to 236, emblem 36 to 136.
            FrRect slot{right.x0, right.y1 - (float)(i + 1) * third, right.x1, right.y1 - (float)i * third};
            FrLayoutPlace(c, 0x60, &slot, nullptr);
        }
}

}  // namespace

// Null covers three cases alike: no guild, no cape, or a cape that fails the validity check.
// Callers must handle it.
const u32* VnGuildCurrentTabard() {
    if (!GuCliGetPlayerGuildId()) return nullptr;
    const u32* cape = GuCliGuildGetCape(0);
    return cape && GmCapeIsValid(cape) ? cape : nullptr;
}

u32 VnGuildTabardProc(const FrMsgRecord* r, void* in, void* out) {
    // The page is owned through the frame's parameter slot, which is null before creation and
    // again after destruction, hence the tests of p below.
    Page* p = (Page*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const VnOpenRecord* rec = VnRecordOf(in);
        ED_ASSERT(rec && rec->kind == KIND, kSrc, ED_LINE(230));
        // Zeroed memory gives no pending flag, STATE_NONE and an empty design; only the other
        // fields are set here.
        p = (Page*)MemAlloc(sizeof(Page), MEM_FLAG_ZERO, kSrc, ED_LINE(231));
        p->frame = r->frame;
        p->zoomed = 1;
        p->price = rec ? rec->value : 0;
        *r->param = (uintptr_t)p;
        if (GuCliGetPlayerGuildId()) BuildFull(p);
        else BuildEmpty(p);
        return 1;
    }
    case FR_MSG_DESTROY:
        if (p) {
            MemFree(p);
            *r->param = 0;
        }
        break;
    case FR_MSG_NOTIFY:
        // Notifications from the page's own frame are left to the default procedure; only those of
        // its children are handled.
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; p && n && n->frame != r->frame) {
            OnChild(p, n);
            return 1;
        }
        break;
    case GUCLI_NOTICE_JOINED:
    case GUCLI_NOTICE_CLEARED:
    case GUCLI_NOTICE_RANK:
    case ITCLI_NOTICE_GOLD:
    case VN_NOTICE_RESULT:
    case VN_NOTICE_DONE:
        if (p) OnNotice(p, r->message, in);
        return 1;
    case FR_MSG_ARRANGE:
        // The form matching the state is tried first; the placement by hand runs only when it
        // can't be applied.
        if (p && in &&
            !FrApplyLayout(r->frame, p->state == STATE_FULL ? u"VnGuildTabard-Full" : u"VnGuildTabard-Empty"))
            Arrange(r->frame, ((const float*)in)[0], ((const float*)in)[1]);
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
