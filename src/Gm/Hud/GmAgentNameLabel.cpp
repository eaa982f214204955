// The agent name label: an agent's profession-and-level text beside its name, kept current as
// the agent's name, level or professions change; and the two helpers that build the
// profession-and-level texts.
#include <new>

#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "ChCli/ChCli.h"
#include "ChCli/GdCli.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Hud/GmHud.h"
#include "ItCli/ItCli.h"
#include "Text/Text.h"

namespace {

// A small record in the frame's param slot holds what the label is bound to, and messages act on
// it: 70 binds it to an agent, 74 to a player. Both go through Follow, which clears the two child
// texts before filling them, so nothing of the former subject stays. Notices registered at
// creation then redo the name, the profession text or both when they carry the bound agent's id.
// Message 72 suspends this and catches up on resuming. The two public functions at the end build
// the profession text and need no label.
const char kSrc[] = "GmAgentNameLabel";
const float kGap = 6;

enum : u32 {
    STYLE_NO_LEVEL = 0x1000,
    STYLE_NO_NAME = 0x2000,
    STYLE_FAINT = 0x4000,
    STYLE_CHARACTER = 0x8000,
    C_NAME = 0,
    C_PROFESSION = 1,
    TEXT_STYLE = 0x2300,
    KIND_CHARACTER = 219,
    KIND_GADGET = 512,
    KIND_ITEM = 1024,
    TEXT_NONE = 1,
    NOTICE_AVATAR = 0x10000007,
    NOTICE_LEVEL = 0x10000014,
    NOTICE_PROFESSIONS = 0x1000001D,
    NOTICE_NAME = 0x1000001E,
};

struct Label {
    HFrame frame;
    u32 agent;
    // Nonzero after message 74. The name is then read from the player, so it can show even while
    // agent is 0.
    u32 player;
    u32 flags;  // 1: updates suspended
};

Label* Of(const FrMsgRecord* r) { return r->param ? (Label*)*r->param : nullptr; }

HFrame Name(const Label* o) { return FrGetChild(o->frame, C_NAME); }
HFrame Profession(const Label* o) { return FrGetChild(o->frame, C_PROFESSION); }

// The name child is missing under STYLE_NO_NAME and creation may fail, so a null child is passed
// over here instead of at the call sites.
void SetText(HFrame text, const wchar* coded) {
    if (text) CtlTextMlSetText(text, coded);
}

// A player binding or the style settles the matter before the agent's kind is asked for.
bool IsCharacter(const Label* o) {
    return o->player || FrTestStyle(o->frame, STYLE_CHARACTER) || (o->agent && AvGetKind(o->agent) == KIND_CHARACTER);
}

// Resetting flags also lifts a suspension, so a label that is bound anew starts out updating.
void Clear(Label* o) {
    o->agent = o->player = o->flags = 0;
    SetText(Name(o), TextFromId(TEXT_NONE));
    SetText(Profession(o), TextFromId(TEXT_NONE));
}

void UpdateName(Label* o) {
    HFrame name = Name(o);
    if ((o->flags & 1) || !name) return;
    const wchar* text = nullptr;
    if (o->player) {
        text = ChCliPlayerGetName(o->player);
    } else if (!o->agent) {
        return;
    } else if (IsCharacter(o)) {
        text = ChCliAgentGetName(o->agent);
    } else {
        const u32 kind = AvGetKind(o->agent);
        if (kind == KIND_GADGET) text = GdCliGetGadgetName(o->agent);
        else if (kind == KIND_ITEM && ItCliItemIsComplete(AvGetItemId(o->agent)))
            text = ItCliItemGetName(AvGetItemId(o->agent), 255, 0);
    }
    // With no name to be had the text stays as it was. After Follow that is the cleared text,
    // which a later name notice can still fill.
    if (!text || !text[0]) return;
    // A name that is not valid coded text goes in as the parameter of text 8, because the child is
    // given coded text.
    SetText(name, TextIsValidCoded(text) ? text : TextFormat(8, 7u, text, 0u));
}

// A player whose agent is 0 gets a name but a blank profession text, since professions are read
// from the agent.
void UpdateProfession(Label* o) {
    if (o->flags & 1) return;
    SetText(Profession(o), o->agent && IsCharacter(o)
                               ? GmAgentProfessionText(o->agent, FrTestStyle(o->frame, STYLE_NO_LEVEL) ? 0 : 1)
                               : TextFromId(TEXT_NONE));
}

// Binding to neither agent nor player is the way to empty the label. The fields must be set before
// the two updates, which read them.
void Follow(Label* o, u32 agent, u32 player) {
    Clear(o);
    if (!agent && !player) return;
    o->agent = agent;
    o->player = player;
    UpdateName(o);
    UpdateProfession(o);
}

void Create(const FrMsgRecord* r) {
    if (Of(r)) EdAssertFail("!obj", kSrc, ED_LINE(100));
    Label* o = new (MemAlloc(sizeof(Label), 0, kSrc, ED_LINE(101))) Label{r->frame, 0, 0, 0};
    *r->param = (uintptr_t)o;
    for (u32 id : {(u32)C_PROFESSION, (u32)C_NAME}) {
        if (id == C_NAME && (r->style & STYLE_NO_NAME)) continue;
        HFrame t = FrCreate(r->frame, TEXT_STYLE, id, CtlTextMlProc, 0, nullptr);
        if (!t) continue;
        FrSendMsg(t, 79, (void*)(uintptr_t)16, nullptr);
        FrSetMouseFlags(t, 0, 0xFFFFFFFF);
    }
    if (r->style & STYLE_FAINT) FrSetOpacity(r->frame, 0.5f);
    for (u32 code : {(u32)NOTICE_AVATAR, (u32)NOTICE_LEVEL, (u32)NOTICE_PROFESSIONS}) FrRegisterNotice(r->frame, code);
    // The children must exist by now: a label made without a name child does not listen for name
    // changes.
    if (Name(o)) FrRegisterNotice(r->frame, NOTICE_NAME);
    FrSetMouseFlags(r->frame, 0, 0xFFFFFFFF);
}

void ToBoth(const Label* o, u32 message, void* in) {
    for (HFrame t : {Name(o), Profession(o)})
        if (t) FrSendMsg(t, message, in, nullptr);
}

// The area of the label's texts: the frame less a unit at the bottom and the top.
FrRect Area(float w, float h) { return FrRect{0, -1, w > 0 ? w : 0, (h > 0 ? h : 0) - 1}; }

// The profession text takes its room first and the name gets what is left after the gap. Hidden
// children take none.
void Arrange(const Label* o, float w, float h) {
    FrRect area = Area(w, h);
    if (HFrame p = Profession(o); p && FrIsShown(p)) {
        FrLayoutPlace(p, 0x86, &area, nullptr);
        FrRectInset(4, &area, kGap);  // stops at the right edge of a narrow label
    }
    if (HFrame n = Name(o); n && FrIsShown(n)) FrLayoutPlace(n, 0x86, &area, nullptr);
}

// Widths add up and the greater height counts. A profession text 40 wide and a name 90 wide ask
// for 40 + 6 + 90 = 136; the gap is counted even when no name follows.
FrSize Measure(const Label* o, float w, float h) {
    FrRect area = Area(w, h);
    FrSize total{0, 0};
    for (HFrame t : {Profession(o), Name(o)}) {
        if (!t || !FrIsShown(t)) continue;
        // A label laid out narrower than its profession text and gap (a squeezed window, a
        // small screen) offers the name no room rather than a negative width.
        const float roomW = area.x1 > area.x0 ? area.x1 - area.x0 : 0;
        const float roomH = area.y1 > area.y0 ? area.y1 - area.y0 : 0;
        FrSize got;
        FrGetLayoutSize(&got, t, FrSize{roomW, roomH});
        total.w += got.w;
        if (got.h > total.h) total.h = got.h;
        area.x0 += got.w;
        if (t == Profession(o)) {
            total.w += kGap;
            area.x0 += kGap;
        }
    }
    return total;
}

}  // namespace

// A level of -1 means no level is shown. The text follows from what is known: 826 for two
// professions, 825 for the primary alone, 705 for a bare level. Primary 3, secondary 0 and level
// 20 give text 825 with the abbreviation and 20.
const CodedString* GmProfessionText(u32 primary, u32 secondary, i32 level) {
    const bool withLevel = level != -1;
    // A profession the client does not know (from the server's agent records or NPC types) has
    // no short form: it reads as none.
    for (u32* p : {&primary, &secondary})
        if (*p > CHAR_PROFESSIONS) {
            LogPrintf(2, "GmAgentNameLabel: unknown profession %u shown as none", *p);
            *p = 0;
        }
    if (secondary) {
        const CodedString* a = TextFromId(ConstCharProfessionAbbrevId(primary));
        const CodedString* b = TextFromId(ConstCharProfessionAbbrevId(secondary));
        // The arguments are pairs of a parameter code and its value, closed by a 0, so a pair has
        // to be added or dropped whole.
        return withLevel ? TextFormat(826, 10u, a, 11u, b, 1u, (u32)level, 0u) : TextFormat(826, 10u, a, 11u, b, 0u);
    }
    if (primary) {
        const CodedString* a = TextFromId(ConstCharProfessionAbbrevId(primary));
        return withLevel ? TextFormat(825, 10u, a, 1u, (u32)level, 0u) : TextFormat(825, 10u, a, 0u);
    }
    return withLevel ? TextFormat(705, 1u, (u32)level, 0u) : TextFromId(TEXT_NONE);
}

const CodedString* GmAgentProfessionText(u32 agent, u32 withLevel) {
    u32 primary = 0, secondary = 0;
    AvGetProfessions(agent, &primary, &secondary);
    return GmProfessionText(primary, secondary, withLevel ? (i32)AvGetLevel(agent) : -1);
}

u32 GmAgentNameLabelProc(const FrMsgRecord* record, void* in, void* out) {
    Label* o = Of(record);
    const u32 value = (u32)(uintptr_t)in;
    switch (record->message) {
    case FR_MSG_CREATE: Create(record); break;
    case FR_MSG_DESTROY:
        if (o) {
            MemFree(o);
            *record->param = 0;
        }
        break;
    case 70:
        if (o) Follow(o, value, 0);
        return 1;
    case 71: ToBoth(o, 77, in); return 1;
    case 72:
        // The flag is the reverse of the message's value: 0 suspends, anything else resumes.
        // Notices that arrive meanwhile are dropped by the update functions, so resuming redoes
        // both texts. Repeating the present setting does nothing.
        if (o && (value ? 0u : 1u) != (o->flags & 1)) {
            o->flags = (o->flags & ~1u) | (value ? 0u : 1u);
            if (value) {
                UpdateName(o);
                UpdateProfession(o);
            }
        }
        return 1;
    case 73: ToBoth(o, 79, in); return 1;
    case 74:
        if (o) Follow(o, value ? ChCliPlayerGetAgentId(value) : 0, value);
        return 1;
    case 75:
        // The given text is not kept in the record, so the next name update of a bound agent
        // replaces it.
        if (o) SetText(Name(o), (const wchar*)in);
        return 1;
    case 76:
        if (o && in) {
            // Three numbers: primary, secondary and level, with -1 for no level. As with message
            // 75, a later update overwrites the result.
            const i32* p = (const i32*)in;
            SetText(Profession(o), GmProfessionText((u32)p[0], (u32)p[1], p[2]));
        }
        return 1;
    case NOTICE_AVATAR:
        if (o && o->agent && in && *(const u32*)in == o->agent) {
            UpdateName(o);
            UpdateProfession(o);
        }
        return 0;
    case NOTICE_LEVEL:
    case NOTICE_PROFESSIONS:
        if (o && o->agent && in && *(const u32*)in == o->agent) UpdateProfession(o);
        return 0;
    case NOTICE_NAME:
        if (o && o->agent && in && *(const u32*)in == o->agent) UpdateName(o);
        return 0;
    case FR_MSG_ARRANGE:
        if (o && in) Arrange(o, ((const float*)in)[0], ((const float*)in)[1]);
        return 0;
    case FR_MSG_MEASURE:
        if (o && in) {
            const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
            *m->wanted = Measure(o, m->w, m->h);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
