// The party window: the game view's child 89 ("Party") and an observer's windows of further
// parties. Its content is chosen once: the formation panel in an outpost, the own party's
// roster in an instance, the parties of the observed match while observing. It keeps its
// title (the party's size against the map's limit) and its size up to date, and colours its
// decoration with the shown party's team.
#include <math.h>

#include "Base/Rtl/Random.h"
#include "Gm/Pt/PtInt.h"
#include "MsCli/MsCli.h"
#include "PyCli/PyCli.h"
#include "Text/ConstKey.h"
#include "Text/Text.h"

namespace {

// Create makes just one of the children 0 to 2, and later code asks FrGetChild which one exists to
// learn what the window shows, so no separate mode is stored.
enum : u32 {
    C_ROSTER = 0,
    C_FORMATION = 1,
    C_OBSERVE = 2,
    NOTICE_RANDOM_COLOUR = 0x100001A8,
    COLOUR_REQUEST = 0x7FFFFFFF,
    ACTION_PARTY = 191,
    MAP_NO_FORMATION = 0x80000,
};

bool Outpost() { return MsCliGetInstanceType() == 0; }
bool NoFormationMap() { return (MsCliGetMapFlags() & MAP_NO_FORMATION) != 0; }

// Team 0 means no team and leaves the decoration as it is. The colour travels as the pointer value
// itself, not as an address.
void Colour(HFrame f, u32 team) {
    if (!team) return;
    FrSendMsg(f, COLOUR_REQUEST, (void*)(uintptr_t)PtTeamColour(team), nullptr);
}

// PtFrameTitle decides by the child that exists, so the content has to be created before this
// runs. Only instance type 1 also shows the key bound to the party action, and only when one is
// found.
void Title(HFrame f) {
    FrSetTitle(f, PtFrameTitle(f));
    if (MsCliGetInstanceType() != 1) return;
    u32 index = 0, key = 0;
    if (FrKeyMapFind(ACTION_PARTY, &index, &key)) FrSetTitleKey(f, ConstKeyGetName(key));
}

// Derives the minimum height from the content: its layout height less the part it reports as
// stretchable, plus 100. A content 300 high with a stretch of 120 gives 280. The roster is neither
// of the two children asked here, so it keeps the plain 50.
void Resize(HFrame f) {
    float height = 50;
    HFrame content = FrGetChild(f, C_FORMATION);
    u32 stretchRequest = 71;
    if (!content) {
        content = FrGetChild(f, C_OBSERVE);
        stretchRequest = 70;
    }
    if (content) {
        float stretch = 0;
        FrSendMsg(content, stretchRequest, nullptr, &stretch);
        FrSize s{0, 0};
        FrGetLayoutSize(&s, content, FrSize{0, 0});
        height = s.h - stretch + 100;
    }
    // The minimum size takes whole units; rounding up keeps a height of 280.2 from losing its last
    // fraction.
    const FrIntSize least{200, (i32)ceilf(height)};
    FrSetMinSize(f, &least);
    FrPoint at;
    FrSize size, parent;
    u32 flags;
    FrGetGeometry(f, &at, &size, &parent, &flags);
    // A window without a width has no layout to correct yet; it keeps the new minimum and is not
    // sized.
    if (size.w == 0) return;
    FrSize own{0, 0};
    FrGetLayoutSize(&own, f, FrSize{size.w, 0});
    // The window grows to the larger of the two heights and is never set narrower than 200.
    FrSetSize(f, FrSize{own.w > 200 ? own.w : 200, height > own.h ? height : own.h});
}

void Create(HFrame f) {
    u32 decoration = 91;
    if (Outpost()) decoration = NoFormationMap() ? 64 : 88;
    FrPushProc(f, PtProc(&GmShellCalls::dialog), decoration);
    // Observing is tested before the instance type, since an observer in a type 1 instance must
    // get the observed parties and not the roster.
    if (MsCliIsObserving()) {
        FrCreate(f, 896, C_OBSERVE, PtObserve, 0, nullptr);
    } else if (MsCliGetInstanceType() == 1) {
        // The roster sits inside a view, which is why OnNotify has to fetch it with
        // CtlViewGetContent before asking it anything.
        if (HFrame view = FrCreate(f, 0x20380, C_ROSTER, PtProc(&GmShellCalls::view), 0, nullptr)) {
            const CtlViewChildDesc content{768, PtRoster, 0};
            CtlViewSetContent(view, &content);
        }
    } else {
        FrCreate(f, 896, C_FORMATION, PtFormation, 0, nullptr);
    }
    if (HFrame observe = FrGetChild(f, C_OBSERVE)) {
        // The observed party is kept as the child's user data. While it is 0 the colour waits for
        // the child's code 6 notification.
        if (const u32 party = (u32)FrGetUserData(observe)) Colour(f, MsCliTeamGetValue(party));
    } else if (MsCliGetInstanceType() == 1) {
        if (const u32 party = PyCliGetParty()) Colour(f, MsCliTeamGetValue(party));
    }
    Title(f);
    FrRegisterNotice(f, NOTICE_RANDOM_COLOUR);
    PtRegisterPartyNotices(f);
    if (Outpost() && NoFormationMap()) {
        const FrIntSize least{150, 50};
        FrSetMinSize(f, &least);
        FrSize s{0, 0};
        FrGetLayoutSize(&s, f, FrSize{150, 0});
        FrSetSize(f, s);
    }
}

// The same code means different things from different children, so the child id is sorted out
// first.
void OnNotify(HFrame f, const FrNotifyRecord* n) {
    switch (n->childId) {
    case C_ROSTER:
        if (n->code == 0x7FFFFFFF) {
            u32 changed = 0;
            // The roster is asked whether its extent changed, and the window is resized only then;
            // the preset 0 means unchanged.
            if (HFrame roster = CtlViewGetContent(n->frame)) FrSendMsg(roster, 71, nullptr, &changed);
            if (changed) Resize(f);
        }
        break;
    case C_FORMATION:
        // Code 6 goes up as 8 because the window's own 6 already carries the close query to the
        // parent.
        if (n->code == 6) FrNotifyParent(f, 8, n->in, nullptr);
        else if (n->code == 7 || n->code == 8) Resize(f);
        break;
    case C_OBSERVE:
        if (n->code == 6) {
            const u32 party = (u32)(uintptr_t)n->in;
            // The party must be stored before Title runs, because PtFrameTitle reads it back from
            // the user data.
            FrSetUserData(n->frame, party);
            Colour(f, MsCliTeamGetValue(party));
            Title(f);
        } else if (n->code == 7) {
            FrNotifyParent(f, 7, n->in, nullptr);
        } else if (n->code == 8) {
            Resize(f);
        }
        break;
    default: break;
    }
}

}  // namespace

// A null title stands for every case without a text of its own: no observed party yet, an observed
// team without a name, or the roster. With 3 members and a limit of 8, text 52068 receives 3 as
// argument 1 and 8 as argument 2.
const wchar* PtFrameTitle(HFrame f) {
    const CodedString* title = nullptr;
    if (HFrame observe = FrGetChild(f, C_OBSERVE)) {
        const u32 party = (u32)FrGetUserData(observe);
        title = party ? PtGetTeamName(party) : nullptr;
    } else if (!NoFormationMap() && FrGetChild(f, C_FORMATION)) {
        title = TextFormat(52068, 1u, PtGetPartySize(0), 2u, PtGetMaxPartySize(), 0u);
    }
    return title ? title : TextFromId(1207);
}

u32 PtFrame(const FrMsgRecord* r, void* in, void* out) {
    if (!r->frame) return FrDefProc(r, in, out);
    HFrame f = r->frame;
    switch (r->message) {
    // The parent receives the out pointer as well, so it can answer the query; the default
    // procedure does not see it.
    case FR_MSG_CLOSE_QUERY: FrNotifyParent(f, 6, in, out); return 0;
    case FR_MSG_CREATE: Create(f); break;
    case FR_MSG_NOTIFY:
        if (in) OnNotify(f, (const FrNotifyRecord*)in);
        return 0;
    case FR_MSG_MEASURE:
        if (in)
            for (u32 id : {(u32)C_ROSTER, (u32)C_FORMATION, (u32)C_OBSERVE})
                if (HFrame c = FrGetChild(f, id)) {
                    const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
                    // The child writes straight into the caller's wanted size. The search ends at
                    // the first child found, as there is only one.
                    FrGetLayoutSize(m->wanted, c, FrSize{m->w, m->h});
                    break;
                }
        return 0;
    case FR_MSG_ARRANGE:
        if (in)
            for (u32 id : {(u32)C_ROSTER, (u32)C_FORMATION, (u32)C_OBSERVE})
                PtPlace(FrGetChild(f, id), 0, 0, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    // The formation panel answers for itself; without it the answer is 1 while observing and 0 for
    // the roster.
    case 70:
        if (out) {
            if (HFrame formation = FrGetChild(f, C_FORMATION)) FrSendMsg(formation, 70, nullptr, out);
            else *(u32*)out = FrGetChild(f, C_OBSERVE) ? 1 : 0;
        }
        return 0;
    case 71:
        if (HFrame observe = FrGetChild(f, C_OBSERVE)) FrSendMsg(observe, 71, in, nullptr);
        return 0;
    case 72:
        // An observed-party window is told the party of the window that opened it ({rectangle,
        // party}): it shows the next team.
        if (HFrame observe = FrGetChild(f, C_OBSERVE)) {
            // The four floats of the rectangle are stepped over to reach the party, which is then
            // sent as a value. The formation panel below gets the whole record instead.
            if (in) FrSendMsg(observe, 72, (void*)(uintptr_t)((const u32*)((const float*)in + 4))[0], nullptr);
        } else if (HFrame formation = FrGetChild(f, C_FORMATION)) {
            FrSendMsg(formation, 72, in, nullptr);
        }
        return 0;
    case 73:
        if (HFrame formation = FrGetChild(f, C_FORMATION)) FrSendMsg(formation, 73, in, nullptr);
        return 0;
    // The sum runs from 1 to 8, so it never hits the 0 that Colour ignores.
    case NOTICE_RANDOM_COLOUR: Colour(f, (RandomU32() & 7) + 1); return 0;
    default:
        if (PtIsPartyNotice(r->message)) {
            // The notice's first word is the party, and 0 is the own one. Only the own party's
            // size appears in the title, but a change in any party can alter the height of the
            // content.
            if (PtWord(in, 0) == 0) Title(f);
            Resize(f);
            return 0;
        }
        break;
    }
    return FrDefProc(r, in, out);
}
