// The NPC interaction window: what a character or a gadget says, and the player's answers as
// buttons. Answers come as option tags inside the text or as the server's option messages;
// one answer is sent per page of dialogue, the farewell closes the window, and an option may
// open a web link first and answer when its dialog ends.
#include <algorithm>
#include <vector>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Url.h"
#include "ChCli/ChCli.h"
#include "ChCli/GdCli.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmSocialInt.h"
#include "Gm/Skill/GmSkill.h"

namespace {

// The CHILD_ numbers repeat because they are scoped by parent: name, edge and view belong to the
// window, text and the two option ids to the body, and label, image and skill to an option. A
// lookup must therefore start from the right parent.
enum : u32 {
    KIND_EDGE = 12,
    KIND_SKILL = 27,
    KIND_LINK = 28,
    KIND_NONE = 29,
    CHILD_NAME = 0,
    CHILD_EDGE = 1,
    CHILD_VIEW = 2,
    CHILD_TEXT = 0,
    CHILD_SERVER_OPTION = 1,
    CHILD_TAG_OPTION = 2,
    CHILD_OPTION_LABEL = 0,
    CHILD_OPTION_IMAGE = 1,
    CHILD_OPTION_SKILL = 2,
    N_LINK_CANCELLED = 0x1000017B,
    N_LINK_DONE = 0x1000017C,
    MODE_GADGET = 0,
    MODE_AGENT = 1,
    MODE_NONE = 2,
};

// Icon of each option kind: list (0 none, 1 large, 2 small) and its even cell.
const u8 kIcon[GM_NPC_KINDS][2] = {
    {1, 20}, {1, 12}, {1, 14}, {1, 2},  {1, 16}, {1, 8},  {1, 10}, {1, 6}, {1, 22}, {1, 18},
    {1, 24}, {2, 0},  {0, 0},  {2, 10}, {2, 12}, {2, 2},  {1, 0},  {1, 2}, {2, 4},  {2, 20},
    {2, 18}, {2, 6},  {2, 8},  {1, 4},  {2, 10}, {2, 12}, {2, 14}, {0, 0}, {2, 16},
};

// Shared by all option frames: loaded on the option class's first message and closed on its last.
// kIcon counts lists from 1, so list 1 is g_lists[0] and list 2 is g_lists[1].
HFrameImageList g_lists[2];

// State of one page of dialogue. answered latches once an answer has been given, pendingLink keeps
// the value to send when the link dialog ends, and firstServerOption is the frame that tag options
// are placed against.
struct Body {
    HFrame frame = 0;
    HFrame firstServerOption = 0;
    u32 answered = 0;
    u32 mode = MODE_NONE;
    u32 pendingLink = 0;
};

// State of one option button. kind, value and extra are what NotifyChosen reports to the body;
// hovered and pressed affect the looks alone.
struct Option {
    HFrame frame = 0;
    u32 kind = KIND_NONE;
    u32 value = 0;
    u32 extra = 0;
    u32 hovered = 0;
    u32 pressed = 0;
};

// Gathers the matching children in creation order. The window can hold several edge buttons under
// the same id, where FrGetChild would hand back a single frame.
std::vector<HFrame> ChildrenWithId(HFrame parent, u32 id) {
    std::vector<HFrame> out;
    for (HFrame f = FrGetRelative(parent, FR_REL_FIRST_CREATED, 0); f;
         f = FrGetRelative(parent, FR_REL_NEXT_CREATED, f))
        if (FrGetChildId(f) == id) out.push_back(f);
    return out;
}

// The latch is set before sending, so a second click, or a link dialog ending after another option
// was chosen, sends nothing more for this page. With MODE_NONE the latch is set but no message
// goes out.
void Answer(Body* b, u32 value) {
    if (b->answered) return;
    b->answered = 1;
    if (b->mode == MODE_GADGET) ChCliSend59(value);
    else if (b->mode == MODE_AGENT) ChCliSendNpcRequest(value);
}

// The farewell is tested first and does not pass through Answer, so it closes the window even
// after the page has been answered, and sends nothing to the server. Code 6 under the view's id is
// what GmNpcWndProc takes as the wish to close.
void Choose(Body* b, u32 kind, u32 value, u32 extra) {
    if (value == GM_NPC_FAREWELL) {
        FrNotifyParent(b->frame, 6, nullptr, nullptr);
        return;
    }
    if (kind == KIND_LINK && extra) {
        // The answer is put off: the value waits here until one of the two link notices reaches
        // BodyProc, which then passes it to Answer.
        b->pendingLink = value;
        if (GmShell().openUrlById) GmShell().openUrlById(extra);
        return;
    }
    Answer(b, value);
}

// Both sources of options end here, with markup telling tags in the text (1) from server messages
// (0). An edge option gets no frame in the body; it goes up with code 7 and the window makes a
// button of it.
void AddOption(Body* b, const GmNpcOptionDesc* option, u32 markup) {
    if (option->kind == KIND_EDGE) {
        ED_ASSERT(!markup, "GmNpc", ED_LINE(410));
        if (!markup) FrNotifyParent(b->frame, 7, (void*)option, nullptr);
        return;
    }
    HFrame f = FrCreate(b->frame, 0x300, markup ? CHILD_TAG_OPTION : CHILD_SERVER_OPTION, GmNpcOptionProc,
                        (uintptr_t)option, nullptr);
    if (!f) return;
    FrSetUserData(f, option->value);
    if (markup) {
        // Tag options can be rebuilt after server options have arrived, so they are placed
        // relative to the first server option. That handle is still 0 while no server option
        // exists.
        FrMoveSibling(f, 1, b->firstServerOption);
    } else {
        FrMoveSibling(f, 1, 0);
        // Set once, by the first server option; later ones leave the anchor where it is.
        if (!b->firstServerOption) b->firstServerOption = f;
    }
    FrInvalidateLayout(b->frame);
}

// Runs when the text child reports its links. The old tag options all go before new ones are made,
// so a repeated report gives no duplicates, and server options stay untouched. A null list just
// clears the tags.
void RebuildTagOptions(Body* b, const CtlTextMlLinkList* list) {
    while (HFrame old = FrGetChild(b->frame, CHILD_TAG_OPTION)) FrDestroy(old);
    for (u32 i = 0; list && i < list->count; i++) {
        const std::u16string label = GmSocialLiteral(list->first[i].text);
        // The descriptor borrows label's buffer, which lives for this one pass of the loop.
        // GmNpcTagKind yields 11, 15, 21 or 26, so a tag can't become an edge, skill or link
        // option, and extra can stay 0.
        const GmNpcOptionDesc option{GmNpcTagKind(list->first[i].id), (const wchar*)label.c_str(), list->first[i].id,
                                     0};
        AddOption(b, &option, 1);
    }
}

// The options in creation order (server options and tag options alike).
std::vector<HFrame> Options(HFrame body) {
    std::vector<HFrame> out;
    for (HFrame f = FrGetRelative(body, FR_REL_FIRST_CREATED, 0); f; f = FrGetRelative(body, FR_REL_NEXT_CREATED, f))
        if (FrGetChildId(f) == CHILD_SERVER_OPTION || FrGetChildId(f) == CHILD_TAG_OPTION) out.push_back(f);
    return out;
}

float BodyHeight(HFrame body, float w, float* textHeight) {
    const float line = FrGetTextLineHeight(body);
    FrSize text{};
    if (HFrame t = FrGetChild(body, CHILD_TEXT)) FrGetLayoutSize(&text, t, FrSize{w, 100000});
    *textHeight = text.h;
    float height = text.h + line;
    const float optionWidth = std::min(w, 250.0f);
    bool first = true;
    for (HFrame o : Options(body)) {
        if (first) height += 4, first = false;
        FrSize got{};
        FrGetLayoutSize(&got, o, FrSize{optionWidth, 100000});
        height += got.h;
    }
    return height;
}

// Heights count up from the bottom edge, so the text sits at h - textHeight and the options step
// downwards. For the 118 high example the text starts at 58, and the options at 20 and 0. With a
// width of 300, the 250 wide options are centred at x = 25.
void ArrangeBody(HFrame body, float w, float h) {
    float textHeight = 0;
    BodyHeight(body, w, &textHeight);
    const float line = FrGetTextLineHeight(body);
    if (HFrame t = FrGetChild(body, CHILD_TEXT))
        FrSetRectAnchored(t, FrPoint{0, h - textHeight}, FrSize{w, textHeight});
    float y = h - textHeight - line;
    const float optionWidth = std::min(w, 250.0f);
    bool first = true;
    for (HFrame o : Options(body)) {
        if (first) y -= 4, first = false;
        FrSize got{};
        FrGetLayoutSize(&got, o, FrSize{optionWidth, 100000});
        y -= got.h;
        FrSetRectAnchored(o, FrPoint{(w - optionWidth) / 2, y}, FrSize{optionWidth, got.h});
    }
}

// Content of the window's view. It turns the dialogue record into text and options, and brings
// clicks on options, clicks on edge buttons and link results together in Choose and Answer.
u32 BodyProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    Body* b = (Body*)*record->param;
    const u32 m = record->message;
    if (m == FR_MSG_CREATE) {
        const GmNpcDialogueRecord* d = in ? *(const GmNpcDialogueRecord* const*)in : nullptr;
        ED_ASSERT(d && d->text && d->text[0], "GmNpc", ED_LINE(300));
        b = new Body;
        // The state goes into the param slot before the text child exists, so a message that comes
        // back while the text is being set already finds it.
        b->frame = record->frame;
        *record->param = (uintptr_t)b;
        if (!d || !d->text) return FrDefProc(record, in, out);
        // Every kind other than the gadget one is answered as an agent. MODE_NONE remains only
        // when the record or its text is missing.
        b->mode = (u32)d->kind == MODE_GADGET ? (u32)MODE_GADGET : (u32)MODE_AGENT;
        if (HFrame text = FrCreate(record->frame, 0x4300, CHILD_TEXT, CtlTextMlProc, 0, nullptr)) {
            const u8 grey[4] = {240, 240, 240, 255};
            const u32 colour = GmSocialColourWord(grey);
            FrSendMsg(text, 77, (void*)&colour, nullptr);
            CtlTextMlSetText(text, d->text);
        }
        for (u32 code : {(u32)GM_NPC_NOTICE_OPTION, (u32)N_LINK_CANCELLED, (u32)N_LINK_DONE})
            FrRegisterNotice(record->frame, code);
        return FrDefProc(record, in, out);
    }
    if (!b) return FrDefProc(record, in, out);
    switch (m) {
    case FR_MSG_DESTROY:
        *record->param = 0;
        delete b;
        return FrDefProc(record, in, out);
    case GM_NPC_NOTICE_OPTION:
        if (in) AddOption(b, (const GmNpcOptionDesc*)in, 0);
        return FrDefProc(record, in, out);
    case N_LINK_CANCELLED:
    case N_LINK_DONE: {
        const u32 value = b->pendingLink;
        // Cancelled and finished links are treated alike: the option is answered either way. The
        // value is taken out and cleared first, so it does not linger for a later notice.
        b->pendingLink = 0;
        Answer(b, value);
        return FrDefProc(record, in, out);
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The text child and the options both report with code 6, so the child id decides how the
        // payload is read: a link list from the text, three u32 words from an option.
        if (!n || n->code != 6) return 0;
        if (n->childId == CHILD_TEXT && n->frame == FrGetChild(b->frame, CHILD_TEXT))
            RebuildTagOptions(b, (const CtlTextMlLinkList*)n->in);
        else if ((n->childId == CHILD_SERVER_OPTION || n->childId == CHILD_TAG_OPTION) && n->in) {
            const u32* o = (const u32*)n->in;
            // The words are kind, value and extra, in the order NotifyChosen writes them.
            Choose(b, o[0], o[1], o[2]);
        }
        return 0;
    }
    // Sent by the window when an edge button is clicked, with the option's value as the argument.
    // KIND_NONE keeps it off the link path, so it is either the farewell or a plain answer.
    case 70: Choose(b, KIND_NONE, (u32)(uintptr_t)in, 0); return 0;
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        float textHeight = 0;
        *msg->wanted = FrSize{msg->w, BodyHeight(record->frame, msg->w, &textHeight)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        ArrangeBody(record->frame, size[0], size[1]);
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// Runs once per class lifetime, before any option asks for an icon. The cell counts match kIcon:
// its highest large cell is 24 and its highest small one 20, and their highlighted partners 25 and
// 21 make 26 and 22 cells.
void LoadLists() {
    struct List {
        u32 file, texW, texH, cell, cells;
    };
    const List lists[2] = {{144536, 256, 128, 32, 26}, {144537, 128, 64, 16, 22}};
    for (u32 i = 0; i < 2; i++) {
        ED_ASSERT(!g_lists[i], "GmNpc", ED_LINE(120));
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(lists[i].file, name);
        const u32 cell[2] = {lists[i].cell, lists[i].cell}, texture[2] = {lists[i].texW, lists[i].texH};
        g_lists[i] = FrImageListLoad(2, 7, 0, cell, texture, name, lists[i].cells);
    }
}

// Copies the numbers out of the descriptor, then builds one icon at most and the label. Unknown
// skills and kinds are logged and leave the option without an icon, but it can still be chosen.
void CreateOption(Option* o, const GmNpcOptionDesc* d) {
    o->kind = d->kind;
    o->value = d->value;
    o->extra = d->extra;
    if (d->kind == KIND_LINK && d->extra && (d->extra < URL_LINK_FIRST || d->extra > URL_LINK_LAST)) {
        // A link the client does not know opens nothing: the option answers at once, as one
        // without a link does.
        LogPrintf(1, "GmNpc: option link %u is no web link; the option answers without it", d->extra);
        // With extra at 0 the link test in Choose fails and the value goes straight to Answer.
        // Otherwise the page would wait for a link dialog.
        o->extra = 0;
    }
    HFrame f = o->frame;
    if (d->kind == KIND_SKILL) {
        if (d->extra <= GM_SKILL_MAX) {
            if (HFrame icon = FrCreate(f, 0x300, CHILD_OPTION_SKILL, GmCtlSkImageProc, 0, nullptr)) {
                FrSetMouseFlags(icon, 0, ~0u);
                FrSendMsg(icon, 87, (void*)(uintptr_t)d->extra, nullptr);
                const GmTipSkillParam tip{d->extra, 0, 1, 0, 0};
                FrSetTip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
                const float offset[2] = {0, 0};
                FrSetTipPlacement(icon, 10, 3, offset);
            }
        } else {
            LogPrintf(1, "GmNpc: option skill %u is no skill", d->extra);
        }
    } else if (d->kind < GM_NPC_KINDS && kIcon[d->kind][0]) {
        // Kind 3 has the entry {1, 2}, so it gets g_lists[0] and cell 2. If that list failed to
        // load, the handle is 0 and no image is made.
        const uintptr_t cell[2] = {(uintptr_t)g_lists[kIcon[d->kind][0] - 1], kIcon[d->kind][1]};
        if (cell[0]) FrCreate(f, 0x300, CHILD_OPTION_IMAGE, CtlImageListProc, (uintptr_t)cell, nullptr);
    } else if (d->kind >= GM_NPC_KINDS) {
        LogPrintf(1, "GmNpc: option kind %u has no icon", d->kind);
    }
    if (HFrame label = FrCreate(f, 0, CHILD_OPTION_LABEL, CtlTextMlProc, 0, nullptr)) {
        FrSetTextStyle(label, 3);
        FrSetMouseFlags(label, 0, ~0u);
        if (d->label) CtlTextMlSetText(label, d->label);
    }
    // Without this registration the hover case in GmNpcOptionProc would not be told of the mouse
    // moving on or off the option.
    FrRegisterNotice(f, FR_NOTICE_HOVER);
}

// The array lives on the stack, so the receiver must read it during the call, as BodyProc does.
void NotifyChosen(Option* o) {
    const u32 record[3] = {o->kind, o->value, o->extra};
    FrNotifyParent(o->frame, 6, (void*)record, nullptr);
}

// The room the icon takes beside the label, with a gap of 4 included: 32 + 4 = 36 for a skill.
// Without an icon the width is 0, but the height of 16 still sets the least height of the option.
FrSize IconSize(HFrame f) {
    if (FrGetChild(f, CHILD_OPTION_SKILL)) return FrSize{36, 32};
    if (HFrame image = FrGetChild(f, CHILD_OPTION_IMAGE)) {
        FrSize got{};
        FrGetLayoutSize(&got, image, FrSize{64, 64});
        return FrSize{got.w + 4, got.h};
    }
    return FrSize{0, 16};
}

}  // namespace

// Gives tags in the text their kind, and so their icon; 129 and all other unlisted values get 11.
// All four kinds draw from the small icon list.
u32 GmNpcTagKind(u32 value) { return value == 127 ? 26u : value == 128 ? 15u : value == 130 ? 21u : 11u; }

u32 GmNpcOptionProc(const FrMsgRecord* record, void* in, void* out) {
    // The class messages are handled before the frame test because they concern the class as a
    // whole and must not depend on a frame being given.
    if (record->message == FR_MSG_CLASS_FIRST) {
        LoadLists();
        return FrDefProc(record, in, out);
    }
    if (record->message == FR_MSG_CLASS_END) {
        // Clearing each handle after closing it lets the assertion in LoadLists hold if the class
        // is set up again.
        for (HFrameImageList& l : g_lists) HandleCloseSafe(l), l = nullptr;
        return FrDefProc(record, in, out);
    }
    if (!record->frame) return FrDefProc(record, in, out);
    Option* o = (Option*)*record->param;
    HFrame f = record->frame;
    if (record->message == FR_MSG_CREATE) {
        const GmNpcOptionDesc* d = in ? *(const GmNpcOptionDesc* const*)in : nullptr;
        ED_ASSERT(d, "GmNpc", ED_LINE(700));
        o = new Option;
        o->frame = f;
        *record->param = (uintptr_t)o;
        // The state is stored even without a descriptor, so later messages have something to work
        // on; such an option keeps KIND_NONE and has no children.
        if (d) CreateOption(o, d);
        return FrDefProc(record, in, out);
    }
    if (!o) return FrDefProc(record, in, out);
    switch (record->message) {
    case FR_MSG_DESTROY:
        delete o;
        *record->param = 0;
        return FrDefProc(record, in, out);
    case FR_MSG_DRAW: {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        // On the background layer: the caret's layer 7 would show the face only in the focused
        // option's blink.
        if (d && (d->layers & 0x1)) {
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(o->hovered ? 134698 : 134696, name);
            const float rect[4] = {0, 0, d->width, d->height};
            const u32 size[2] = {32, 32};
            FrAddNineSliceThirds(f, rect, name, size, 7, 0, 0, nullptr);
        }
        return 0;
    }
    case FR_MSG_INSETS:
        // The four insets add up to 16 in both states, so a press moves the content by one unit
        // and does not squeeze it.
        if (out) *(FrRect*)out = o->pressed ? FrRect{5, 3, 3, 5} : FrRect{4, 4, 4, 4};
        return 0;
    case FR_MSG_MOUSE_DOWN:
        if (in && ((const u32*)in)[0] == 0) {
            o->pressed = 1;
            // The new insets take effect through a fresh layout, and clearing layer 1 has the face
            // drawn again.
            FrInvalidateLayout(f);
            FrClearLayers(f, 1);
        }
        return 0;
    case FR_MSG_MOUSE_UP:
        if (in && ((const u32*)in)[0] == 0) {
            o->pressed = 0;
            FrInvalidateLayout(f);
            FrClearLayers(f, 1);
            // Comes last because the choice may be the farewell, which asks for the whole window
            // to be destroyed; the option's state is not used after it.
            NotifyChosen(o);
        }
        return 0;
    case FR_NOTICE_HOVER: {
        const HFrame under = in ? *(const HFrame*)in : 0;
        // The mouse over the icon or label counts as over the option, so moving between them
        // causes no flicker.
        const u32 hovered = under && (under == f || FrIsAncestor(f, under)) ? 1 : 0;
        // The notice also comes for frames elsewhere, so an unchanged state stops here without
        // redrawing.
        if (hovered == o->hovered) return FrDefProc(record, in, out);
        o->hovered = hovered;
        // The icon's odd cell is its highlighted form.
        if (HFrame image = FrGetChild(f, CHILD_OPTION_IMAGE)) {
            u32 cell = 0;
            FrSendMsg(image, 71, nullptr, &cell);
            // Message 71 reads the current cell and 72 sets it. Cell 14 becomes 15 on hover and 14
            // again after; setting or clearing the low bit gives the right cell even if it is
            // applied twice.
            FrSendMsg(image, 72, (void*)(uintptr_t)(hovered ? cell | 1u : cell & ~1u), nullptr);
        }
        if (HFrame skill = FrGetChild(f, CHILD_OPTION_SKILL)) FrSendMsg(skill, 81, (void*)(uintptr_t)hovered, nullptr);
        if (HFrame label = FrGetChild(f, CHILD_OPTION_LABEL)) FrSetTextStyle(label, hovered ? 5 : 3);
        FrClearLayers(f, 1);
        return FrDefProc(record, in, out);
    }
    // A second way to choose, with the same effect as releasing the mouse button. It reports 1
    // both in out and as the result; when the second word is not 1, the default handling takes
    // over.
    case 15:
        if (in && ((const u32*)in)[1] == 1) {
            NotifyChosen(o);
            if (out) *(u32*)out = 1;
            return 1;
        }
        break;
    // The label is measured in the width the icon leaves, and the taller of the two sets the
    // height. A skill option with a label of 120 by 18 wants 36 + 120 = 156 by 32.
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        const FrSize icon = IconSize(f);
        FrSize label{};
        if (HFrame l = FrGetChild(f, CHILD_OPTION_LABEL))
            FrGetLayoutSize(&label, l, FrSize{std::max(0.0f, msg->w - icon.w), msg->h});
        *msg->wanted = FrSize{icon.w + label.w, std::max(icon.h, label.h)};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        FrSize icon = IconSize(f);
        if (FrGetChild(f, CHILD_OPTION_SKILL)) icon = FrSize{32, 32};
        else if (icon.w > 0) icon.w -= 4;
        HFrame image =
            FrGetChild(f, CHILD_OPTION_SKILL) ? FrGetChild(f, CHILD_OPTION_SKILL) : FrGetChild(f, CHILD_OPTION_IMAGE);
        if (image) FrSetRectAnchored(image, FrPoint{0, (size[1] - icon.h) / 2}, icon);
        const float x = image ? IconSize(f).w : 0;
        // The label takes the rest of the width at its own height, centred beside the icon.
        if (HFrame l = FrGetChild(f, CHILD_OPTION_LABEL)) {
            const float w = std::max(0.0f, size[0] - x);
            FrSize label{};
            FrGetLayoutSize(&label, l, FrSize{w, size[1]});
            const float h = std::min(label.h, size[1]);
            FrSetRectAnchored(l, FrPoint{x, (size[1] - h) / 2}, FrSize{w, h});
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}

// The window itself: the name on top, the view with the body in the middle, and the edge buttons
// along the bottom. It keeps no state of its own and finds its parts by child id.
u32 GmNpcWndProc(const FrMsgRecord* record, void* in, void* out) {
    if (!record->frame) return FrDefProc(record, in, out);
    HFrame f = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        const GmNpcDialogueRecord* d = in ? *(const GmNpcDialogueRecord* const*)in : nullptr;
        ED_ASSERT(d, "GmNpc", ED_LINE(200));
        if (!d) break;
        const u32 agent = (u32)d->agent;
        // An agent that is not valid, or has no name, simply gets no name line; the layout then
        // counts its height as 0.
        if (AvIsAgentValid(agent)) {
            std::u16string name;
            if (d->kind == MODE_GADGET) {
                if (const wchar* n = GdCliGetGadgetName(agent)) name = GmSocialLiteral(n);
            } else if (const wchar* n = ChCliAgentGetName(agent)) {
                name = (const char16_t*)n;
            }
            if (!name.empty())
                if (HFrame t = FrCreate(f, 0x300, CHILD_NAME, CtlTextProc, 0, nullptr)) {
                    FrSetTextStyle(t, 8);
                    CtlTextSetText(t, (const wchar*)name.c_str());
                }
        }
        if (HFrame view = FrCreate(f, 0x20300, CHILD_VIEW, GmSocialViewProc(), 0, nullptr)) {
            // The dialogue record is handed on as the body's create parameter, so it must stay
            // valid until the body has been built.
            const CtlViewChildDesc desc{0, BodyProc, (uintptr_t)d};
            CtlViewSetContent(view, &desc);
        }
        break;
    }
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!n) return 0;
        if (n->childId == CHILD_EDGE && n->code == 6) {
            HFrame view = FrGetChild(f, CHILD_VIEW);
            if (HFrame body = view ? CtlViewGetContent(view) : 0)
                FrSendMsg(body, 70, (void*)FrGetUserData(n->frame), nullptr);
        } else if (n->childId == CHILD_VIEW && n->code == 6) {
            // This is reached from within Choose, while the body is still handling a message, so
            // the window is asked to go and not destroyed directly.
            FrDestroyRequest(f);
        } else if (n->childId == CHILD_VIEW && n->code == 7 && n->in) {
            const GmNpcOptionDesc* o = (const GmNpcOptionDesc*)n->in;
            // An edge option passed up by AddOption becomes a button of the window, outside the
            // view. Label and value are taken from the descriptor during this call.
            if (HFrame edge = FrCreate(f, 0x20300, CHILD_EDGE, GmSocialBtnProc(), 0, nullptr)) {
                if (o->label) CtlBtnSetText(edge, o->label);
                FrSetUserData(edge, o->value);
                FrMoveSibling(edge, 0, 0);
            }
            FrInvalidateLayout(f);
        }
        return 0;
    }
    // The offered width does not limit the result: it is 272, or more if the edge buttons need it
    // at 100 or wider apiece, so three narrow ones give 300. The body is then measured at that
    // width and counts for at most 350 of the height.
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* msg = (const CtlMeasureMsg*)in;
        const float line = FrGetTextLineHeight(f);
        float edges = 0, tallest = 0;
        for (HFrame e : ChildrenWithId(f, CHILD_EDGE)) {
            FrSize got{};
            FrGetLayoutSize(&got, e, FrSize{msg->w, msg->h});
            edges += std::max(got.w, 100.0f);
            tallest = std::max(tallest, got.h);
        }
        const float width = std::max(272.0f, edges);
        FrSize name{}, body{};
        if (HFrame t = FrGetChild(f, CHILD_NAME)) FrGetLayoutSize(&name, t, FrSize{width, msg->h});
        if (HFrame view = FrGetChild(f, CHILD_VIEW))
            if (HFrame content = CtlViewGetContent(view)) FrGetLayoutSize(&body, content, FrSize{width, 350});
        *msg->wanted = FrSize{width, tallest + name.h + line + std::min(body.h, 350.0f)};
        return 0;
    }
    // Edge buttons are laid from the right along the bottom: in a width of 300, two of 100 start
    // at 200 and 100. The minimum of 100 must match the measuring above, or the row would no
    // longer fit.
    case FR_MSG_ARRANGE: {
        const float* size = (const float*)in;
        const float line = FrGetTextLineHeight(f);
        float right = size[0], tallest = 0;
        for (HFrame e : ChildrenWithId(f, CHILD_EDGE)) {
            FrSize got{};
            FrGetLayoutSize(&got, e, FrSize{size[0], size[1]});
            got.w = std::max(got.w, 100.0f);
            right -= got.w;
            FrSetRectAnchored(e, FrPoint{right, 0}, got);
            tallest = std::max(tallest, got.h);
        }
        FrSize name{};
        HFrame t = FrGetChild(f, CHILD_NAME);
        if (t) {
            FrGetLayoutSize(&name, t, FrSize{size[0], size[1]});
            FrSetRectAnchored(t, FrPoint{0, size[1] - name.h}, FrSize{size[0], name.h});
        }
        if (HFrame view = FrGetChild(f, CHILD_VIEW)) {
            // One text line is left free between the name and the view, as measured, even when
            // there is no name. If the window is too low for everything, the view's height stops
            // at 0 and does not turn negative.
            const float top = size[1] - name.h - line;
            FrSetRectAnchored(view, FrPoint{0, tallest}, FrSize{size[0], std::max(0.0f, top - tallest)});
        }
        return 0;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
