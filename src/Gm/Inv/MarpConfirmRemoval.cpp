// The confirmation of an action that takes an item away: one text by the kind of action with
// the item's name, an accept and a cancel button; the answer reaches the parent as a child
// notification, after which the dialog ends itself.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Gm.h"
#include "Gm/Inv/InvInt.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// Asks the player to accept or refuse one action on one item. FR_MSG_CREATE allocates a Confirm,
// hangs it on the frame's param and builds three children: accept is child 0, cancel 1 and the
// text 2. Layout, measuring and the click handling find them again by these ids. A click goes
// through Answer, which tells the parent and then destroys the frame. Messages 70 to 74 read the
// item and keep a word and a pair of words with the dialog until FR_MSG_DESTROY.
const char kSrc[] = "MarpConfirmRemoval";

struct Confirm {
    HFrame frame;
    u32 item, second, kind;
    // Null until message 73 stores a word or 74 a pair; both blocks belong to the Confirm and are
    // freed with it.
    u32* word;
    u32* pair;
};

Confirm* Of(const FrMsgRecord* r) { return (Confirm*)*r->param; }

void Create(const FrMsgRecord* r, const ConfirmRemovalParam* p) {
    if (!p) EdAssertFail("param", kSrc, ED_LINE(60));
    Confirm* c = (Confirm*)MemAlloc(sizeof(Confirm), MEM_FLAG_ZERO, kSrc, ED_LINE(61));
    c->frame = r->frame;
    // 10 lies just past the highest accepted kind, so the field holds no usable kind until the
    // parameter has been checked.
    c->kind = 10;
    *r->param = (uintptr_t)c;
    if (!p->item) EdAssertFail("item", kSrc, ED_LINE(64));
    if (p->kind > 9) EdAssertFail("kind <= 9", kSrc, ED_LINE(65));
    c->item = p->item, c->second = p->second, c->kind = p->kind;
    HFrame accept = FrCreate(r->frame, 0x24300, 0, InvButtonProc(), 0, nullptr);
    HFrame cancel = FrCreate(r->frame, 0x22300, 1, InvButtonProc(), 0, nullptr);
    for (HFrame b : {accept, cancel})
        if (b) FrSetProcFlags(b, InvButtonProc(), 2, 0);
    if (accept) CtlBtnSetText(accept, TextFromId(32));
    if (cancel) CtlBtnSetText(cancel, TextFromId(24));
    HFrame text = FrCreate(r->frame, 0x300, 2, CtlTextMlProc, 0, nullptr);
    // The name shown is that of the second item when there is one, while the parent is still told
    // about the first.
    const u32 named = c->second ? c->second : c->item;
    const CodedString* name = nullptr;
    // A name is read only from an item that is both complete and placed; otherwise name stays null
    // and text 3 stands in for it.
    if (ItCliItemIsComplete(named) && ItCliItemIsPlaced(named)) ItCliItemGetNameAndDesc(named, 247, 0, 0, &name, nullptr);
    if (!name) name = TextFromId(3);
    if (text) CtlTextMlSetText(text, TextFormat(MarpConfirmRemovalTextId(c->kind), (u32)TEXT_PARAM_CODED1, name, 0u));
}

void Answer(Confirm* c, u32 code) {
    // Frame and item are copied first because the parent may destroy the dialog while handling the
    // notification, which frees c. For the same reason the frame is tested again before it is
    // destroyed.
    HFrame frame = c->frame;
    const u32 item = c->item;
    FrNotifyParent(frame, code, (void*)(uintptr_t)item, nullptr);
    if (FrIsValid(frame)) FrDestroy(frame);
}

void Arrange(HFrame f, const float* size) {
    FrRect area{0, 0, size[0], size[1]};
    const float line = FrGetTextLineHeight(f);
    if (HFrame text = FrGetChild(f, 2)) {
        FrPlaceSize s{};
        FrLayoutPlace(text, 276, &area, &s);
        // The text's height and one blank line come off y1 before the buttons are placed: with a
        // text of 40 and a line of 14, a y1 of 200 becomes 146.
        area.y1 -= s.outH + line;
    }
    for (u32 id : {1u, 0u})
        if (HFrame b = FrGetChild(f, id)) {
            FrPlaceSize s{};
            FrLayoutPlace(b, 152, &area, &s);
        }
}

// Buttons are measured first, because their summed width is the width given to the text. Buttons
// of 80x24 and 90x20, a text 40 high and a line of 14 ask for 170 by 40 + 24 + 14 = 78. A missing
// child counts as zero.
void Measure(HFrame f, const CtlMeasureMsg* m) {
    FrSize a{}, b{}, t{};
    if (HFrame x = FrGetChild(f, 0)) FrGetLayoutSize(&a, x, FrSize{0, 0});
    if (HFrame x = FrGetChild(f, 1)) FrGetLayoutSize(&b, x, FrSize{0, 0});
    const float w = a.w + b.w;
    if (HFrame x = FrGetChild(f, 2)) FrGetLayoutSize(&t, x, FrSize{w, 0});
    if (m && m->wanted) *m->wanted = FrSize{w, t.h + (a.h > b.h ? a.h : b.h) + FrGetTextLineHeight(f)};
}

}  // namespace

u32 MarpConfirmRemovalTextId(u32 kind) {
    // Indexed by kind. The 0 at kind 1 marks a kind without a text, which the check below rejects;
    // kinds 6 to 9 share one text.
    static const u32 kTexts[10] = {78775, 0, 79421, 78776, 78777, 78778, 78779, 78779, 78779, 78779};
    if (kind > 9 || kind == 1) EdAssertFail("kind has a text", kSrc, ED_LINE(30));
    return kTexts[kind];
}

u32 MarpConfirmRemovalProc(const FrMsgRecord* r, void* in, void* out) {
    Confirm* c = Of(r);
    switch (r->message) {
    case FR_MSG_CLASS_QUERY:
        if (in && ((FrClassInfo*)in)->style) *((FrClassInfo*)in)->style |= 0x30;
        break;
    case FR_MSG_CREATE: Create(r, in ? *(const ConfirmRemovalParam* const*)in : nullptr); return 1;
    case FR_MSG_CREATED: GmViewPushDialogProc(r->frame, 1); break;
    case FR_MSG_CLOSE_QUERY:
        // Closing the dialog counts as a refusal: the parent gets the same code 7 and item as from
        // the cancel button.
        if (c) FrNotifyParent(r->frame, 7, (void*)(uintptr_t)c->item, nullptr);
        break;
    case FR_MSG_DESTROY:
        if (c) {
            if (c->word) MemFree(c->word);
            if (c->pair) MemFree(c->pair);
            MemFree(c);
            *r->param = 0;
        }
        return 1;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; c && n && n->code == 6 && n->childId <= 1) {
            Answer(c, n->childId == 0 ? 6 : 7);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (in) Arrange(r->frame, (const float*)in);
        return 1;
    case FR_MSG_MEASURE: Measure(r->frame, (const CtlMeasureMsg*)in); return 1;
    case 70:
        if (c && out) *(u32*)out = c->item;
        return 1;
    case 71:
        // Reading requires an earlier store: 71 needs a 73 before it, and 72 needs a 74.
        if (!c || !c->word) EdAssertFail("word stored", kSrc, ED_LINE(120));
        if (out) *(u32*)out = *c->word;
        return 1;
    case 72:
        if (!c || !c->pair) EdAssertFail("pair stored", kSrc, ED_LINE(124));
        if (out) ((u32*)out)[0] = c->pair[0], ((u32*)out)[1] = c->pair[1];
        return 1;
    case 73:
        if (!c) return 0;
        // The block is allocated on the first store and reused later, so storing again overwrites
        // the value. Here the value travels in the pointer argument itself, whereas 74 copies two
        // words from where it points.
        if (!c->word) c->word = (u32*)MemAlloc(4, MEM_FLAG_ZERO, kSrc, ED_LINE(129));
        *c->word = (u32)(uintptr_t)in;
        return 1;
    case 74:
        if (!c || !in) return 0;
        if (!c->pair) c->pair = (u32*)MemAlloc(8, MEM_FLAG_ZERO, kSrc, ED_LINE(134));
        c->pair[0] = ((const u32*)in)[0], c->pair[1] = ((const u32*)in)[1];
        return 1;
    default: break;
    }
    return FrDefProc(r, in, out);
}
