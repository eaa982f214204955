// The mission selection window: the open record's checks (maps of the mission table, at least
// one map and one mode), the chosen map and mode, where the random entries are resolved on the
// client before the choice goes to the party window, and the window itself.
#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Const/Const.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"
#include "Gm/Skill/GmSkill.h"
#include "Text/Text.h"

namespace {

enum : u32 { MAP_LAST = 876 };

}  // namespace

// Gate for everything that follows: Resolve divides by both counts, and the map texts are looked
// up by id without a null test. One bad map id rejects the whole list.
u32 SelectMissionCheckOpen(const SelectMissionOpen* open) {
    if (!open || open->mapCount == 0 || !open->maps || open->modeCount == 0 || !open->modes) {
        LogPrintf(2, "SelectMission: a mission list without maps or modes; nothing opens");
        return 0;
    }
    // Id 0 is refused because the window uses it for the random entry; 876 itself is still
    // accepted.
    for (u32 i = 0; i < open->mapCount; i++)
        if (open->maps[i] == 0 || open->maps[i] > MAP_LAST) {
            LogPrintf(2, "SelectMission: map id %u is not a mission map; nothing opens", open->maps[i]);
            return 0;
        }
    return 1;
}

// Expects a record that passed SelectMissionCheckOpen, since a count of 0 would divide by zero.
// Map 0 draws one of the offered maps.
void SelectMissionResolve(const SelectMissionOpen* open, u32 selectedMap, u32 modeIndex, u32* map, u32* mode) {
    *map = selectedMap ? selectedMap : open->maps[RandomU32() % open->mapCount];
    // modeIndex counts from one, as in the drop list: 2 picks modes[1]. Zero or an index beyond
    // the count draws at random.
    const u32 m = modeIndex == 0 || modeIndex > open->modeCount ? RandomU32() % open->modeCount : modeIndex - 1;
    *mode = open->modes[m].mode;
}

// ---- the window: the maps as a list (the random entry first), the modes in a drop list ----

namespace {

const char kSrc[] = "SelectMission";

// Child ids, one run per parent: C_ for the window, E_ for a list entry, M_ for the mode panel.
// They may repeat between parents, because each lookup starts from its own parent.
enum : u32 {
    C_ACCEPT = 0,
    C_CANCEL = 1,
    C_LIST = 2,
    C_MODES = 3,
    E_HIGHLIGHT = 0,
    E_NAME = 1,
    E_TEXT = 2,
    E_ICON = 3,
    M_DROP = 0,
    M_DESC = 1,
    M_LABEL = 2,
    M_MAP = 3,
    TIMER_GONE = 1,
};

FrProc ShellButton() { return GmShellOr(GmShell().button, CtlBtnProc); }

// Missing children are ignored, so callers need not test optional ones. A rectangle whose far edge
// falls before its near edge collapses to zero size instead of turning inside out.
void Place(HFrame f, float x0, float y0, float x1, float y1) {
    if (!f) return;
    FrRect rect{x0, y0, x1 > x0 ? x1 : x0, y1 > y0 ? y1 : y0};
    FrLayoutPlace(f, 0x60, &rect, nullptr);
}

// The map's name and list text (the random entry's texts for map 0).
u32 MapName(u32 map) { return map ? ConstMissionGet(map)->nameId : 840; }
u32 MapText(u32 map) { return map ? ConstMissionGet(map)->descId : 841; }

// Owns copies of the offered maps and modes, so they outlive the open record, which is read only
// during creation. The frame's param word holds it until FR_MSG_DESTROY deletes it.
struct Window {
    HFrame frame;
    std::vector<u32> maps;
    std::vector<SelectMissionMode> modes;
};

// The selectable list is the content of a scrolling view, not a direct child of the window.
HFrame List(HFrame frame) {
    HFrame view = FrGetChild(frame, C_LIST);
    return view ? CtlViewGetContent(view) : 0;
}

void ShowMapText(HFrame panel, u32 map) {
    if (HFrame t = FrGetChild(panel, M_MAP)) CtlTextSetText(t, TextFromId(MapText(map)));
}

// Takes the drop list's index: 0, or one past the modes, shows the random entry's text 839, and 1
// shows modes[0].
void ShowDescription(Window* o, HFrame panel, u32 index) {
    HFrame desc = FrGetChild(panel, M_DESC);
    if (!desc) return;
    const u32 text = index == 0 || index > o->modes.size() ? 839 : o->modes[index - 1].descriptionText;
    CtlTextMlSetText(desc, TextFromId(text));
}

// Reads the selected map and mode, lets Resolve replace random choices, and hands both ids to the
// parent with code 6 before the window closes.
void Accept(Window* o) {
    HFrame list = List(o->frame);
    u32 selection[2] = {0, 0};
    if (list) FrSendMsg(list, 87, nullptr, selection);
    // Word 0 tells whether an entry is selected and word 1 holds its map. They are separate
    // because map 0 is a valid choice, the random entry.
    if (!selection[0]) {
        EdAssertFail("a selection", kSrc, ED_LINE(120));
        return;
    }
    i32 index = 0;
    // Request 76 writes the index through its in pointer, unlike 87 above, which answers through
    // out. Without a drop list the index stays 0 and the mode is random.
    if (HFrame drop = FrGetChild(FrGetChild(o->frame, C_MODES), M_DROP)) FrSendMsg(drop, 76, &index, nullptr);
    // Rebuilds an open record over the window's own copies; it is valid only while the vectors are
    // unchanged.
    const SelectMissionOpen open{o->maps.data(), (u32)o->maps.size(), o->modes.data(), (u32)o->modes.size()};
    u32 choice[2] = {0, 0};
    SelectMissionResolve(&open, selection[1], index > 0 ? (u32)index : 0, &choice[0], &choice[1]);
    // The parent may destroy the window while handling the choice, and o with it. The handle is
    // therefore copied first and tested before the window is destroyed here.
    HFrame frame = o->frame;
    FrNotifyParent(frame, 6, choice, nullptr);
    if (FrIsValid(frame)) FrDestroy(frame);
}

u32 Create(const FrMsgRecord* r, const SelectMissionOpen* open) {
    // Stored before the check, so that a rejected window is also released by FR_MSG_DESTROY.
    Window* o = new Window{r->frame, {}, {}};
    *r->param = (uintptr_t)o;
    if (!SelectMissionCheckOpen(open)) {
        // Nothing opens: the frame hides and goes once its creation is over.
        FrShow(r->frame, 0);
        FrSetTimer(r->frame, TIMER_GONE, 0);
        return 0;
    }
    // Both lists must be filled before the children are made, because the mode panel reads
    // o->modes during its own creation.
    o->maps.assign(open->maps, open->maps + open->mapCount);
    o->modes.assign(open->modes, open->modes + open->modeCount);
    FrCreate(r->frame, 0x20100, C_ACCEPT, ShellButton(), (uintptr_t)TextFromId(31436), u"BtnAccept");
    FrCreate(r->frame, 0x20100, C_CANCEL, ShellButton(), (uintptr_t)TextFromId(24), u"BtnCancel");
    const FrProc viewProc = GmShellOr(GmShell().view, CtlViewProc);
    if (HFrame view = FrCreate(r->frame, 0x20000, C_LIST, viewProc, 0, u"Missions")) {
        const CtlViewChildDesc content{0x18000, CtlFrameListSelectProc, 0};
        CtlViewSetContent(view, &content);
        if (HFrame list = CtlViewGetContent(view)) {
            if (const GmShellCalls& sk = GmShell(); sk.panel) FrPushProc(list, sk.panel, 0);
            // The random entry goes in first under id 0; each other entry uses its map id both as
            // item id and as creation parameter.
            CtlFrameListAddItem(list, 0, 0, SelectMissionEntryProc, 0);
            for (u32 map : o->maps) CtlFrameListAddItem(list, 0, map, SelectMissionEntryProc, map);
        }
    }
    // The panel only borrows the window pointer and does not free it.
    if (HFrame panel = FrCreate(r->frame, 0x100, C_MODES, SelectMissionModeProc, (uintptr_t)o, u"Modes"))
        ShowDescription(o, panel, 0);
    return 1;
}

}  // namespace

// One row of the mission list, with map 0 as the random entry. It keeps no state of its own:
// selection and hover go straight to the highlight child.
u32 SelectMissionEntryProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case FR_MSG_CREATE: {
        const u32 map = in ? (u32) * (const uintptr_t*)in : 0;
        if (map > 876) EdAssertFail("map <= 876", kSrc, ED_LINE(170));
        // Every child lets the mouse through: the entry itself takes the hover (which lights
        // its highlight) and the presses (which select it).
        if (HFrame h = FrCreate(r->frame, 0, E_HIGHLIGHT, GmCtlSelectionProc, 0, nullptr)) {
            FrSetZOrder(h, -1);
            FrSetMouseFlags(h, 0, ~0u);
        }
        if (HFrame name = FrCreate(r->frame, 0, E_NAME, CtlTextMlProc, (uintptr_t)TextFromId(MapName(map)), nullptr))
            FrSetMouseFlags(name, 0, ~0u);
        if (HFrame text =
                FrCreate(r->frame, 0x80100, E_TEXT, CtlTextProc, (uintptr_t)TextFromId(MapText(map)), nullptr)) {
            FrSetTextStyle(text, 8);
            FrSetMouseFlags(text, 0, ~0u);
        }
        if (GmShell().mapIcon)
            if (HFrame icon = FrCreate(r->frame, 0, E_ICON, GmShell().mapIcon, map, nullptr))
                FrSetMouseFlags(icon, 0, ~0u);
        break;
    }
    case 70:
    case 71:
        // Both messages reach the highlight as its message 71, carrying 1 for 71 and 0 for 70.
        // Hover uses the highlight's message 70 instead, so the two states stay apart.
        if (HFrame h = FrGetChild(r->frame, E_HIGHLIGHT))
            FrSendMsg(h, 71, (void*)(uintptr_t)(r->message == 71), nullptr);
        return 0;
    case FR_MSG_MOUSE_OVER:
        if (HFrame h = FrGetChild(r->frame, E_HIGHLIGHT)) FrSendMsg(h, 70, (void*)(uintptr_t)(in ? 1 : 0), nullptr);
        break;
    case FR_MSG_MOUSE_DOWN: {
        const FrMouseMsg* m = (const FrMouseMsg*)in;
        if (!m || m->button != 0) return 0;
        // The first notification may destroy this entry, so the handle is copied and tested before
        // the double press is reported.
        HFrame frame = r->frame;
        FrNotifyParent(frame, 7, nullptr, nullptr);
        // Code 7 has already gone out at this point, so a double press selects the entry before
        // code 8 activates it.
        if (FrIsValid(frame) && (m->doublePress & 1)) FrNotifyParent(frame, 8, nullptr, nullptr);
        return 0;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m && m->wanted) *m->wanted = FrSize{m->w, 100};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        if (!in) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1], margin = 8;
        Place(FrGetChild(r->frame, E_HIGHLIGHT), 0, 0, w, h);
        // The map's icon at the left, vertically centred; the texts fill the rest.
        float left = margin;
        if (HFrame icon = FrGetChild(r->frame, E_ICON)) {
            FrSize s{0, 0};
            // The icon is measured inside a square of the row's height and then cut to it, so a
            // wide icon cannot push the texts away.
            FrGetLayoutSize(&s, icon, FrSize{h, h});
            if (s.w > h) s.w = h;
            if (s.h > h) s.h = h;
            Place(icon, left, (h - s.h) / 2, left + s.w, (h + s.h) / 2);
            left += s.w + margin;
        }
        // The texts share what the icon leaves. In a row 400 by 100 with a 100-wide icon, left is
        // 116, the name takes y 50 to 92 and the text 8 to 50. Without an icon, left stays 8.
        Place(FrGetChild(r->frame, E_NAME), left, h / 2, w - margin, h - margin);
        Place(FrGetChild(r->frame, E_TEXT), left, margin, w - margin, h / 2);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

u32 SelectMissionModeProc(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    // The user data is not set yet during creation, so the create case takes the pointer from its
    // parameter instead.
    Window* o = (Window*)FrGetUserData(r->frame);
    switch (r->message) {
    case FR_MSG_CREATE: {
        o = in ? (Window*)*(const uintptr_t*)in : nullptr;
        FrSetUserData(r->frame, (uintptr_t)o);
        const GmShellCalls& sk = GmShell();
        if (HFrame drop = FrCreate(r->frame, 0x100, M_DROP, GmShellOr(sk.dropList, CtlDropListProc), 0, u"Mode")) {
            // Index 0 is the random mode and each real mode sits at its position plus one, the
            // numbering that Resolve and ShowDescription undo.
            CtlDropListAddItem(drop, TextFromId(838), 0);
            for (u32 i = 0; o && i < o->modes.size(); i++)
                CtlDropListAddItem(drop, TextFromId(o->modes[i].labelText), i + 1);
            FrSendMsg(drop, 81, nullptr, nullptr);
        }
        FrCreate(r->frame, 0, M_DESC, CtlTextMlProc, (uintptr_t)TextFromId(839), u"TxtDescription");
        FrCreate(r->frame, 0x80100, M_LABEL, CtlTextProc, (uintptr_t)TextFromId(837), u"TxtLabel");
        if (HFrame t = FrCreate(r->frame, 0x80100, M_MAP, CtlTextProc, (uintptr_t)TextFromId(841), u"TxtMap"))
            FrSetTextStyle(t, 8);
        break;
    }
    case 70:
        // Answers the mode's own number, not its index; the random entry, a missing window or an
        // index out of range gives 0.
        if (out) {
            i32 index = 0;
            if (HFrame drop = FrGetChild(r->frame, M_DROP)) FrSendMsg(drop, 76, &index, nullptr);
            *(u32*)out = o && index > 0 && (u32)index <= o->modes.size() ? o->modes[(u32)index - 1].mode : 0;
        }
        return 1;
    case 71: ShowMapText(r->frame, (u32)(uintptr_t)in); return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The new index arrives in the pointer value of the drop list's code 6.
        if (o && n && n->childId == M_DROP && n->code == 6) ShowDescription(o, r->frame, (u32)(intptr_t)n->in);
        return 1;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (m && m->wanted) *m->wanted = FrSize{m->w, 160};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        if (!in) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1];
        // Three bands measured from h: at 160 high the label and drop list end at 160, the map
        // text takes 116 to 136 and the description 0 to 112.
        Place(FrGetChild(r->frame, M_LABEL), 0, h - 20, w / 3, h);
        Place(FrGetChild(r->frame, M_DROP), w / 3, h - 22, w, h);
        Place(FrGetChild(r->frame, M_MAP), 0, h - 44, w, h - 24);
        Place(FrGetChild(r->frame, M_DESC), 0, 0, w, h - 48);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}

// Connects the children: the list's choice goes to the mode panel, and the buttons accept or
// close. The Window is null before creation and after destruction, so notifications test it.
u32 SelectMissionProc(const FrMsgRecord* r, void* in, void* out) {
    Window* o = (Window*)*r->param;
    switch (r->message) {
    case FR_MSG_CREATE:
        // The parameter is a pointer to the record pointer. A missing one becomes null, which
        // SelectMissionCheckOpen rejects.
        if (!o) Create(r, in ? *(const SelectMissionOpen* const*)in : nullptr);
        return 0;
    case FR_MSG_DESTROY:
        delete o;
        *r->param = 0;
        break;
    case FR_MSG_TIMER:
        if (in && ((const FrTimerMsg*)in)->id == TIMER_GONE) FrDestroy(r->frame);
        return 0;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (!o || !n) break;
        if (n->childId == C_ACCEPT && n->code == 6) {
            Accept(o);
            // Accept may have destroyed the window and freed o, so nothing may use either after
            // it.
            return 1;
        }
        if (n->childId == C_CANCEL && n->code == 6) {
            FrDestroy(r->frame);
            return 1;
        }
        if (n->childId == C_LIST && n->code == 8) {
            // The list reports the chosen map in n->in, and request 71 makes the panel show that
            // map's text.
            if (HFrame panel = FrGetChild(r->frame, C_MODES)) FrSendMsg(panel, 71, n->in, nullptr);
            return 1;
        }
        // An entry pressed twice: its activation (8) comes through the list as its code 6.
        if (n->childId == C_LIST && n->code == 6 && n->in && ((const FrNotifyRecord*)n->in)->code == 8) {
            // Goes through the accept button rather than calling Accept here, so a double press
            // and the button share one path.
            if (HFrame accept = FrGetChild(r->frame, C_ACCEPT)) FrSendMsg(accept, 70, nullptr, nullptr);
            return 1;
        }
        break;
    }
    case FR_MSG_MEASURE: {
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // Takes the space offered, up to 420 by 600.
        if (m && m->wanted) *m->wanted = FrSize{m->w < 420 ? m->w : 420, m->h < 600 ? m->h : 600};
        return 0;
    }
    case FR_MSG_ARRANGE: {
        if (!in) return 0;
        const float w = ((const float*)in)[0], h = ((const float*)in)[1], bh = 24, bw = 100;
        Place(FrGetChild(r->frame, C_CANCEL), w - bw, 0, w, bh);
        Place(FrGetChild(r->frame, C_ACCEPT), w - 2 * bw - 4, 0, w - bw - 4, bh);
        // The 160 matches the height the mode panel asks for when measured; change both together.
        // At 420 by 600 the buttons take y 0 to 24, the panel 28 to 188 and the list 192 to 600.
        Place(FrGetChild(r->frame, C_MODES), 0, bh + 4, w, bh + 4 + 160);
        Place(FrGetChild(r->frame, C_LIST), 0, bh + 168, w, h);
        return 0;
    }
    default: break;
    }
    return FrDefProc(r, in, out);
}
