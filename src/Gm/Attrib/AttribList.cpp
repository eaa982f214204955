// The attribute list: a scrolling list of one row per attribute of an agent; each row holds
// the lower and raise buttons (labelled with the points returned or needed), the rank (coloured
// against the base rank) and the attribute's name, each with the attribute's tip.
#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Attrib/AttribInt.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

// Shows an agent's attributes as rows and sends presses of their buttons to the character client.
// AttribListProc holds the agent, which request 70 sets, and makes one row for each record; a row
// passes the agent and attribute on to its rank field and two buttons, which keep copies. From
// then on the list reacts to rows coming and going, while the fields and buttons follow the
// notices for their own attribute. A press does not alter the display itself: it calls the client,
// and the client's notice leads back to Update and FillLevel. The buttons share one picture, held
// for as long as their drawing class exists.
const char kSrc[] = "AttribList";

enum : u32 {
    ROW_DEC = 0,
    ROW_INC = 1,
    ROW_LEVEL = 2,
    ROW_NAME = 3,
    BUTTON = 0,
    TIP_RANK = 0x1000,
    TIP_LOWER = 0x2000,
    TIP_RAISE = 0x4000,
};

// Travels by address from a local variable through the creation of a row and its children, so
// whoever needs it later has to copy it during its own create message.
struct Pair {
    u32 agent;
    u32 attribute;
};

// Does nothing when the shell has no attribute tip. The tip procedure gets the agent and the
// attribute as two words, in that order.
void SetAttribTip(HFrame f, u32 kind, const Pair& p, u32 mode, float dx) {
    FrProc tip = GmShell().attribTip;
    if (!f || !tip) return;
    const u32 data[2] = {p.agent, p.attribute};
    FrSetTip(f, kind, tip, data, sizeof data);
    const float offset[2] = {dx, 0};
    FrSetTipPlacement(f, 10, mode, offset);
}

// ---- the list ----

struct AttrList {
    HFrame frame;
    // 0 means no agent, and the list is then empty.
    u32 agent;
};

// The scrolling view is child 0 and the rows live in its content, so requests about rows go to
// this frame and not to the view.
HFrame Items(HFrame list) { return CtlViewGetContent(FrGetChild(list, 0)); }

// The rows made or gone: the list keeps its place and does not move a row that sorts last, so it
// arranges them again itself, and tells its view of its new height.
void Relayout(HFrame items) {
    if (!FrIsValid(items)) return;
    FrInvalidateLayout(items);
    FrUpdateLayout(items);
}

void Fill(AttrList* l) {
    HFrame items = Items(l->frame);
    if (!items) return;
    // This request goes to the inner frame list and clears the old rows before the refill;
    // AttribListProc's own request 70 is a different one, which sets the agent.
    FrSendMsg(items, 70, nullptr, nullptr);
    if (l->agent) {
        // The walk starts at 0, and each call moves the cursor on until it returns null.
        u32 cursor = 0;
        while (const ChCliAttribute* a = ChCliAttribNextOwn(l->agent, &cursor)) {
            if (a->attribute > ATTRIB_MAX_ATTRIBUTE) {
                LogPrintf(2, "Attributes: agent %u has attribute %u", l->agent, a->attribute);
                // Such a row would fail the check in AttribListItemProc. The cursor has already
                // moved on, so skipping cannot repeat the same record.
                continue;
            }
            Pair p{l->agent, a->attribute};
            // The attribute number doubles as the row's id, which lets the notices find a row by
            // attribute.
            CtlFrameListAddItem(items, 0, a->attribute, AttribListItemProc, (uintptr_t)&p);
        }
    }
    // Runs for agent 0 too, so that the view also learns the height of an emptied list.
    Relayout(items);
}

}  // namespace

u32 AttribListProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    // The frame's parameter slot holds the object. It is filled at create and cleared at destroy,
    // hence the null checks in the cases that use it.
    AttrList* l = (AttrList*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        l = new (MemAlloc(sizeof(AttrList), 0, kSrc, ED_LINE(75))) AttrList{r->frame, 0};
        *r->param = (uintptr_t)l;
        // Style bit 0x1000 on the list leaves out the panel background.
        AttribMakeList(r->frame, 0, 0x20280, CtlFrameListProc, !(r->style & 0x1000));
        Fill(l);
        FrRegisterNotice(r->frame, CHCLI_NOTICE_ATTRIBUTE_LEFT);
        FrRegisterNotice(r->frame, CHCLI_NOTICE_ATTRIBUTE);
        FrRegisterNotice(r->frame, ATTRIB_NOTICE_REBUILT);
        break;
    case FR_MSG_DESTROY:
        // The struct holds plain values with nothing to destruct, so giving back the memory is
        // enough after the placement new.
        if (l) MemFree(l);
        *r->param = 0;
        break;
    case 70: {
        const u32 agent = (u32)(uintptr_t)in;
        // Asking for the agent already shown keeps the rows as they are; 0 after another agent
        // empties the list.
        if (l && agent != l->agent) {
            l->agent = agent;
            Fill(l);
        }
        return 0;
    }
    case CHCLI_NOTICE_ATTRIBUTE_LEFT: {
        const u32* n = (const u32*)in;
        if (l && n && n[0] == l->agent)
            if (HFrame items = Items(r->frame))
                if (CtlFrameListGetItem(items, n[1])) FrSendMsg(items, 72, (void*)(uintptr_t)n[1], nullptr);
        return 1;
    }
    case CHCLI_NOTICE_ATTRIBUTE: {
        // The words are pointer-sized because the second one is the address of the attribute
        // record; the first is the agent.
        const uintptr_t* n = (const uintptr_t*)in;
        if (!l || !n || (u32)n[0] != l->agent || !n[1]) return 1;
        const ChCliAttribute* a = (const ChCliAttribute*)n[1];
        HFrame items = Items(r->frame);
        // Adds a row just for an attribute that has none yet. If the row exists, its rank field
        // and buttons take the same notice themselves.
        if (items && a->attribute <= ATTRIB_MAX_ATTRIBUTE && !CtlFrameListGetItem(items, a->attribute)) {
            Pair p{l->agent, a->attribute};
            CtlFrameListAddItem(items, 0, a->attribute, AttribListItemProc, (uintptr_t)&p);
            Relayout(items);
        }
        return 1;
    }
    case ATTRIB_NOTICE_REBUILT:
        if (l && in && *(const u32*)in == l->agent) Fill(l);
        return 1;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = AttribMeasure(FrGetChild(r->frame, 0), m->w, m->h);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        AttribPlace(FrGetChild(r->frame, 0), 0, 0, size[0], size[1]);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// ---- the rank field and the buttons ----

namespace {

struct Level {
    HFrame frame;
    Pair p;
};

// The number and the colour come from the same effective rank, but only the number is held at 0.
// With base 10, an effective 12 shows 12 in blue; with base 0, an effective -1 shows 0 in red.
void FillLevel(Level* o) {
    HFrame text = FrGetChild(o->frame, 0);
    if (!text) return;
    const ChCliAttribute a = ChCliGetAttribute(o->p.agent, o->p.attribute);
    CtlTextSetText(text, TextFormat(4, 1u, AttribRankShown(a.effectiveRank), 0u));
    AttribColour(text, AttribRankColour(a.effectiveRank, a.rank));
}

u32 LevelProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    Level* o = (Level*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        // The message data points to the creation parameter, which is itself the address of the
        // Pair, hence the two steps. Without one the field stands for agent 0 and attribute 0.
        const Pair* p = in ? *(const Pair* const*)in : nullptr;
        o = new (MemAlloc(sizeof(Level), 0, kSrc, ED_LINE(140))) Level{r->frame, p ? *p : Pair{0, 0}};
        *r->param = (uintptr_t)o;
        if (HFrame text = FrCreate(r->frame, 0xA4000, 0, CtlTextProc, 0, nullptr)) {
            FrSendMsg(text, 75, (void*)(uintptr_t)64, nullptr);
        }
        FillLevel(o);
        SetAttribTip(r->frame, TIP_RANK, o->p, 5, -79);
        FrRegisterNotice(r->frame, CHCLI_NOTICE_ATTRIBUTE);
        break;
    }
    case FR_MSG_DESTROY:
        if (o) MemFree(o);
        *r->param = 0;
        break;
    case CHCLI_NOTICE_ATTRIBUTE: {
        const uintptr_t* n = (const uintptr_t*)in;
        // The notice reaches the rank fields of all rows, so both agent and attribute have to
        // match before this one is refilled.
        if (o && n && (u32)n[0] == o->p.agent && n[1] && ((const ChCliAttribute*)n[1])->attribute == o->p.attribute)
            FillLevel(o);
        return 1;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = AttribMeasure(FrGetChild(r->frame, 0), m->w, m->h);
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        if (HFrame text = FrGetChild(r->frame, 0)) FrSetRectAnchored(text, FrPoint{0, -1}, FrSize{size[0], size[1]});
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// The row buttons' drawing, pushed on each button: its face is a cell of the shared picture,
// the lower button's row over the raise button's (normal, under the pointer or focused, pressed,
// disabled), centred on the button; its figure is coloured by its state and nudged off the
// middle as the face's look asks.
HFrameImageList g_buttonArt;
const u32 kButtonArt = 109042, kButtonSide = 32;

// The order of the tests matters: disabled wins over pressed, and pressed over the pointer or
// focus. The result is also the column of the face in the picture.
u32 ButtonState(HFrame b) {
    if (!FrIsEnabled(b)) return 3;
    if (CtlSendMsg73Get(b)) return 2;
    return FrIsMouseOver(b) || FrHasFocus(b) ? 1 : 0;
}

u32 ButtonDrawProc(const FrMsgRecord* r, void* in, void* out) {
    // The picture belongs to the class, not to a button: it is loaded once at the class's first
    // message and closed at its last, both of which come without a frame.
    if (!r->frame) {
        if (r->message == FR_MSG_CLASS_FIRST) {
            if (g_buttonArt) EdAssertFail("!g_buttonArt", kSrc, ED_LINE(300));
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(kButtonArt, name);
            // Cells of 32 x 32 in a picture of 128 x 64 make 4 columns for the states and 2 rows
            // for the kinds of button.
            const u32 cell[2] = {kButtonSide, kButtonSide}, texture[2] = {128, 64};
            g_buttonArt = FrImageListLoad(17, 7, 18, cell, texture, name, 8);
        } else if (r->message == FR_MSG_CLASS_END) {
            HandleCloseSafe(g_buttonArt);
            g_buttonArt = nullptr;
        }
        return FrDefProc(r, in, out);
    }
    // 0 for the lower button and 1 for the raise button, as BtnProc set it before pushing this
    // procedure.
    const u32 increase = (u32)FrGetUserData(r->frame);
    switch (r->message) {
    case FR_MSG_PAINT: {
        const CtlDrawPartMsg* part = (const CtlDrawPartMsg*)in;
        // Part 0 is the face; other parts are left to the default drawing.
        if (!part || part->part != 0) break;
        if (part->model) *part->model = nullptr;
        if (!g_buttonArt) return 0;
        // The cell keeps its size whatever the button's: on a button from 0 to 40 the centre is 20
        // and the face runs from 4 to 36.
        const float cx = (part->rect[0] + part->rect[2]) / 2, cy = (part->rect[1] + part->rect[3]) / 2;
        const float half = kButtonSide / 2.0f, rect[4] = {cx - half, cy - half, cx + half, cy + half};
        // A disabled lower button uses cell 3 + 0 = 3, a pressed raise button 2 + 4 = 6.
        FrAddImageListQuad(r->frame, rect, g_buttonArt, ButtonState(r->frame) + 4 * increase, part->layer, nullptr);
        return 0;
    }
    // The face and the text colour depend on these states, so the models already drawn are dropped
    // when one changes.
    case FR_MSG_ENABLED:
    case FR_MSG_MOUSE_OVER:
    case FR_MSG_FOCUS: FrClearModels(r->frame); break;
    case 79: {
        const FrTextRecord* t = (const FrTextRecord*)in;
        if (!t) break;
        const bool disabled = !FrIsEnabled(r->frame), hover = FrIsMouseOver(r->frame) || FrHasFocus(r->frame);
        const u32 colour = disabled ? 0xFFA0A0A0 : hover ? 0xFFFFF5DF : 0xFFF0F0F0;
        // The shifts add up: a disabled button with the pointer over it moves its text by -2.
        const float dx = (hover ? -1.0f : 0.0f) + (disabled ? -1.0f : 0.0f);
        // The lower button's text is always moved by -1. The raise button's moves by -2, or by -3
        // when pressed or disabled.
        float dy = increase ? (ButtonState(r->frame) == 2 ? -3.0f : -2.0f) : -1.0f;
        if (increase && disabled) dy -= 1;
        const float rect[4] = {t->rect[0] + dx, t->rect[1] + dy, t->rect[2] + dx, t->rect[3] + dy};
        FrAddText(r->frame, t->text, t->length, rect, t->layoutFlags, -1, t->renderFlags | 0x40, colour, t->out,
                  t->models, 6);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// The row buttons: a base with the two kinds' differences as virtual operations.
class CAttribBtn {
public:
    CAttribBtn(HFrame frame, const Pair& p) : frame_(frame), p_(p) {}
    // Virtual because BtnProc deletes the object through this base.
    virtual ~CAttribBtn() = default;
    virtual void Update() = 0;
    virtual u32 IsIncrease() const = 0;
    virtual void Activate() = 0;
    virtual void SetTip() = 0;
    HFrame frame_;
    Pair p_;

protected:
    // The agent's attribute record, which comes later than the row's agent and goes with its
    // reset: without it there is nothing to raise or lower.
    bool Held() const { return ChCliHasAttributes(p_.agent) != 0; }
    // A hidden button is disabled as well, whatever enabled says. The label is set even then, so
    // it is already right when the button appears.
    void Show(bool shown, bool enabled, u32 label) {
        HFrame b = FrGetChild(frame_, BUTTON);
        if (!b) return;
        FrShow(b, shown);
        FrEnable(b, shown && enabled);
        CtlBtnSetText(b, TextFormat(4, 1u, label, 0u));
    }
};

class CAttribBtnDec : public CAttribBtn {
public:
    using CAttribBtn::CAttribBtn;
    void Update() override {
        const ChCliAttribute a = ChCliGetAttribute(p_.agent, p_.attribute);
        // The label is the number of points that lowering gives back.
        Show(Held() && AttribDecShown(a), AttribDecEnabled(MsCliGetInstanceType(), MsCliIsAltEntry()), a.lowerReturns);
    }
    u32 IsIncrease() const override { return 0; }
    void Activate() override { ChCliAttribLower(p_.agent, p_.attribute); }
    void SetTip() override { SetAttribTip(frame_, TIP_LOWER, p_, 5, -13); }
};

class CAttribBtnInc : public CAttribBtn {
public:
    using CAttribBtn::CAttribBtn;
    void Update() override {
        const ChCliAttribute a = ChCliGetAttribute(p_.agent, p_.attribute);
        // Besides the record, raising depends on the agent's free points, so a change in another
        // attribute can enable or disable this button.
        Show(Held() && AttribIncShown(a),
             AttribIncEnabled(ChCliGetAttributePoints(p_.agent), a.raiseCost, MsCliGetMapFlags(),
                              MsCliGetInstanceType()),
             a.raiseCost);
    }
    u32 IsIncrease() const override { return 1; }
    void Activate() override { ChCliAttribRaise(p_.agent, p_.attribute); }
    void SetTip() override { SetAttribTip(frame_, TIP_RAISE, p_, 5, -46); }
};

// T matters only at create, where it picks the kind of button; everything later goes through the
// virtual operations.
template <class T>
u32 BtnProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    CAttribBtn* o = (CAttribBtn*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE: {
        const Pair* p = in ? *(const Pair* const*)in : nullptr;
        o = new T(r->frame, p ? *p : Pair{0, 0});
        *r->param = (uintptr_t)o;
        HFrame b = FrCreate(r->frame, 0x20280, BUTTON, GmShellOr(GmShell().button, CtlBtnProc), 0, nullptr);
        if (b) {
            // The kind is stored before the drawing procedure is pushed, since that procedure
            // reads it on each message with a frame.
            FrSetUserData(b, o->IsIncrease());
            FrPushProc(b, ButtonDrawProc, 0);
        }
        // Follows the creation of the inner button, which Show looks up by id.
        o->Update();
        o->SetTip();
        FrRegisterNotice(r->frame, CHCLI_NOTICE_ATTRIBUTES);
        FrRegisterNotice(r->frame, CHCLI_NOTICE_ATTRIBUTE);
        break;
    }
    case FR_MSG_DESTROY:
        // Pairs with the plain new above, unlike the list and the rank field, which use MemAlloc
        // and MemFree. Deleting null does nothing.
        delete o;
        *r->param = 0;
        break;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The inner button reports a press with code 6 to this frame, its parent, which passes it
        // on to the character client.
        if (o && n->childId == BUTTON && n->code == 6) o->Activate();
        return 0;
    }
    // Carries just the agent, so the buttons of all that agent's rows are brought up to date.
    case CHCLI_NOTICE_ATTRIBUTES:
        if (o && in && *(const u32*)in == o->p_.agent) o->Update();
        return 1;
    case CHCLI_NOTICE_ATTRIBUTE: {
        const uintptr_t* n = (const uintptr_t*)in;
        if (o && n && (u32)n[0] == o->p_.agent && n[1] && ((const ChCliAttribute*)n[1])->attribute == o->p_.attribute)
            o->Update();
        return 1;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{32, 32};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        AttribPlace(FrGetChild(r->frame, BUTTON), 0, 0, size[0], size[1]);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

}  // namespace

// The row keeps no object and registers no notices: once its children are made, they look after
// themselves.
u32 AttribListItemProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    switch (r->message) {
    case FR_MSG_CREATE: {
        const Pair* p = in ? *(const Pair* const*)in : nullptr;
        if (!p || p->attribute > ATTRIB_MAX_ATTRIBUTE) EdAssertFail("p && p->attribute <= 50", kSrc, ED_LINE(270));
        if (!p) break;
        // The three children get the same address, and each copies the Pair in its own create
        // message.
        const uintptr_t param = (uintptr_t)p;
        FrCreate(r->frame, 0, ROW_DEC, BtnProc<CAttribBtnDec>, param, u"BtnDec");
        FrCreate(r->frame, 0, ROW_INC, BtnProc<CAttribBtnInc>, param, u"BtnInc");
        FrCreate(r->frame, 0, ROW_LEVEL, LevelProc, param, u"Level");
        if (HFrame name = FrCreate(r->frame, 0xA0000, ROW_NAME, CtlTextProc, 0, u"Name")) {
            CtlTextSetText(name, TextFromId(ConstAttribGetNameId(p->attribute)));
            FrSetMouseFlags(name, 16, 0);
            AttribColour(name, 0xFFFFEAB8);
            FrSendMsg(name, 75, (void*)(uintptr_t)64, nullptr);
            SetAttribTip(name, 0, *p, 3, 0);
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        *m->wanted = FrSize{m->w, 32};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        // Lower and raise buttons at the left, then the rank and the name.
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        // The columns are 0 to 32, 32 to 64, 68 to 100 and 104 to w, so a row 300 wide leaves 196
        // for the name. Below 104 the name gets no width. Hiding an inner button leaves its column
        // in place, so the ranks of all rows stay aligned.
        AttribPlace(FrGetChild(r->frame, ROW_DEC), 0, 0, 32, h);
        AttribPlace(FrGetChild(r->frame, ROW_INC), 32, 0, 64, h);
        AttribPlace(FrGetChild(r->frame, ROW_LEVEL), 68, 0, 100, h);
        AttribPlace(FrGetChild(r->frame, ROW_NAME), 104, 0, w, h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
