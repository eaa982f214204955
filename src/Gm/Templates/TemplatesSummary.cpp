// The pictures of a template: the skill summary (the professions, the attribute ranks and the
// eight skills), the equipment summary (the pieces with their upgrades), the summary panel that
// shows a stored or given template of either kind with its name, and the template tooltip.
#include <new>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstSealedDeck.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesInt.h"
#include "MsCli/MsCli.h"
#include "Text/Text.h"

namespace {

const char kSrc[] = "TemplatesSummary";

// STYLE_PICTURE and PANEL_BUTTON are the same bit for different frames: 0x1000 makes a summary a
// picture but gives a panel its button. The S_ ids start above 0 to 7, which are the skill icons.
// In the panel, ids 1 and 2 belong to the summaries, as kind plus 1.
enum : u32 {
    STYLE_PICTURE = 0x1000,  // the summary is only a picture: no mouse, fixed icon size
    S_ATTRIBUTES = 9,
    S_PROFESSIONS = 10,
    E_PROFESSION = 0,
    P_BUTTON = 0,
    P_ERROR = 4,
    P_NAME = 5,
    PANEL_BUTTON = 0x1000,
    PANEL_PICTURE = 0x2000,
    NOTICE_PROFESSIONS = 0x1000004D,
    NOTICE_REWRITTEN = 0x10000005,
    SKILL_COUNTERPART_NONE = 3422,
};
const float kGap = 2, kColumn = 36;

// A coded text wrapped in the warning colour's mark-up.
const CodedString* Warning(const CodedString* text) {
    return TextFormat(8, (u32)TEXT_PARAM_STR1, u"<c=@Warning>", (u32)TEXT_PARAM_CODED1, text, (u32)TEXT_PARAM_STR1 + 1,
                      u"</c>", 0u);
}

void NoMouse(HFrame f) {
    if (f) FrSetMouseFlags(f, 0, 0xFFFFFFFF);
}

// A missing or hidden frame measures 0 by 0, which is how the layouts know to skip it.
FrSize SizeOf(HFrame f, float w, float h) {
    FrSize s{0, 0};
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w, h});
    return s;
}

// ---- the skill summary ----

struct SkillSummary {
    HFrame frame;
    u32 style;
    SkillTemplate t;
    // The character the template is checked against. With 0 nothing is checked and no profession
    // is shown as a warning.
    u32 agent;
};

// Writes the line with one or two professions. It is kept apart from ShowSkills because a change
// of agent or of the agent's professions affects only this line.
void SkillProfessions(SkillSummary* s) {
    HFrame line = FrGetChild(s->frame, S_PROFESSIONS);
    if (!line) return;
    // Stays 0 without an agent, so none of the warning tests below can hold.
    u32 flags = 0;
    if (s->agent) TemplateSkillFits(s->agent, &s->t, &flags);
    const CodedString* primary = TemplatesProfessionName(s->t.primary);
    if (flags & TEMPLATE_FIT_PROFESSION) primary = Warning(primary);
    const CodedString* text;
    // A secondary profession is named only if the template makes use of it; one that is merely set
    // is left out.
    if (s->t.secondary && AcctTemplateUsesSecondary(&s->t)) {
        const CodedString* secondary = TemplatesProfessionName(s->t.secondary);
        // The primary is marked for a profession mismatch, the secondary for any of three other
        // reasons, so one may carry the warning without the other.
        if (flags & (TEMPLATE_FIT_LOCKED | TEMPLATE_FIT_ROLEPLAY | TEMPLATE_FIT_PVP)) secondary = Warning(secondary);
        text = TextFormat(767, (u32)TEXT_PARAM_CODED1, primary, (u32)TEXT_PARAM_CODED1 + 1, secondary, 0u);
    } else {
        text = s->t.primary ? primary : TextFromId(3);
    }
    CtlTextMlSetText(line, text);
}

// Gives the template's rank in an attribute, or 0 when the template does not list it. Numbers
// above 50 are answered with 0 without searching.
u32 RankIn(const SkillTemplate& t, u32 attribute) {
    if (attribute > 50) return 0;
    for (u32 i = 0; i < t.attributeCount && i < 12; i++)
        if (t.attributes[i] == attribute) return t.points[i];
    return 0;
}

// Fills the professions, the eight icons with their tips and the attribute line from the template.
// Substitutions for the map are made on a local copy of the skill number, so the template keeps
// its own.
void ShowSkills(SkillSummary* s) {
    SkillProfessions(s);
    const u32 flags = MsCliGetMapFlags();
    const bool pvp = (flags & 0x40000) || MsCliGetMapType() == 4;
    for (u32 n = 8; n-- > 0;) {
        u32 skill = s->t.skills[n];
        if (pvp && skill && skill < CONST_SKILL_COUNT) {
            const ConstSkillRec* r = ConstSkillGet(skill);
            // On a PvP map a skill is shown as its linked counterpart, unless it has none or
            // carries the 0x400000 flag.
            if (r->linkedSkill != SKILL_COUNTERPART_NONE && !(r->flags & 0x400000)) skill = r->linkedSkill;
            // Tested after the swap above, so it looks at the number that is about to be shown.
            if (skill == 411 && ConstSealedDeckIsMap(MsCliGetMapId())) skill = 3068;
        }
        HFrame icon = FrGetChild(s->frame, n);
        if (!icon) continue;
        FrSendMsg(icon, 87, (void*)(uintptr_t)skill, nullptr);
        if (!(s->style & STYLE_PICTURE)) {
            // The skill record is read only for a number within the table; an empty or unknown one
            // gets no tip. Picture summaries never get tips, as they take no mouse.
            if (!skill || skill >= CONST_SKILL_COUNT) {
                FrClearTip(icon);
            } else {
                // The last value is the rank this template gives the skill's attribute, so the tip
                // goes by the template and not by the character's present ranks.
                const GmTipSkillParam tip = {skill, 0, 2, 0, RankIn(s->t, ConstSkillGet(skill)->attribute)};
                FrSetTip(icon, 0, GmTipSkillProc, &tip, sizeof tip);
            }
        }
    }
    HFrame line = FrGetChild(s->frame, S_ATTRIBUTES);
    if (!line) return;
    u32 order[12];
    // The order array holds positions in the template's attribute list, not attribute numbers, so
    // ranks and names are both looked up through it.
    const u32 n = TemplateAttributeOrder(&s->t, order);
    // With no attributes the line is hidden, so SkillLayout gives it no room.
    if (!n) return FrShow(line, 0);
    TextArray text;
    text.InitGrow32();
    // Text 9 goes between entries and not before the first, so three attributes give two
    // separators.
    for (u32 i = 0; i < n; i++) {
        if (i) TextAppendId(&text, 9);
        const u32 a = order[i];
        TextAppendFormat(&text, 47348, (u32)TEXT_PARAM_NUM1, s->t.points[a], (u32)TEXT_PARAM_CODED1,
                         TextFromId(ConstAttribGetNameId(s->t.attributes[a])), 0u);
    }
    // The pieces are appended without an end mark, so the terminator has to be added before the
    // text is handed over. The storage is freed only after that.
    text.Add(0);
    CtlTextMlSetText(line, text.data);
    text.FreeStorage();
    FrShow(line, 1);
}

// Serves both measuring and placing: with place false nothing moves and only the size is returned.
// It works down from the top edge at h, so the height returned is h - y and does not include
// unused space.
FrSize SkillLayout(SkillSummary* s, float w, float h, bool place) {
    // A picture has fixed icons of 32. Otherwise the eight icons share the width, so 320 gives
    // icons of 40, and 32 is used when no width is known.
    const float icon = (s->style & STYLE_PICTURE) ? 32 : (w > 0 ? w / 8 : 32);
    float y = h, width = 8 * icon;
    for (u32 id : {(u32)S_PROFESSIONS, (u32)S_ATTRIBUTES}) {
        HFrame f = FrGetChild(s->frame, id);
        const FrSize sz = SizeOf(f, w, h);
        if (sz.h <= 0) continue;
        if (id == S_ATTRIBUTES) y -= kGap;
        if (place) FrSetRectAnchored(f, FrPoint{0, y - sz.h}, FrSize{w, sz.h});
        y -= sz.h;
        if (sz.w > width) width = sz.w;
    }
    y -= kGap;
    for (u32 n = 0; n < 8; n++)
        if (HFrame f = FrGetChild(s->frame, n); f && place)
            FrSetRectAnchored(f, FrPoint{n * icon, y - icon}, FrSize{icon, icon});
    y -= icon;
    // Example: a professions line of 14, an attribute line of 28 and icons of 32 give 14 + 2 + 28
    // + 2 + 32 = 78.
    return FrSize{width, h - y};
}

// ---- the equipment summary ----

struct EquipSummary {
    HFrame frame;
    EquipTemplate t;
    u32 agent;
};

// There are three upgrade frames for each piece, so a larger modifier count is cut to 3.
u32 Upgrades(const AcctEquipItem& e) { return e.modifierCount > 3 ? 3 : e.modifierCount; }

void EquipProfession(EquipSummary* e) {
    HFrame line = FrGetChild(e->frame, E_PROFESSION);
    if (!line) return;
    u32 flags = 0, profession = TEMPLATE_PROFESSION_NONE;
    // Without an agent the player's own character is used for the check, unlike in the skill
    // summary, where no agent means no check.
    TemplateEquipFits(e->agent ? e->agent : ChCliGetPlayerAgentId(), &e->t, &flags, &profession);
    // The profession is whatever the check reports for these pieces; if it reports none, the line
    // is hidden and takes no room.
    if (profession == TEMPLATE_PROFESSION_NONE) return FrShow(line, 0);
    const CodedString* name = TemplatesProfessionName(profession);
    CtlTextMlSetText(line, (flags & TEMPLATE_FIT_PROFESSION) ? Warning(name) : name);
    FrShow(line, 1);
}

void ShowEquip(EquipSummary* e) {
    EquipProfession(e);
    // The count is capped at the seven columns there are. Places past it get a null entry, which
    // hides their frames.
    const u32 count = e->t.itemCount > 7 ? 7 : e->t.itemCount;
    for (u32 j = 0; j < 7; j++) {
        const AcctEquipItem* entry = j < count ? &e->t.items[j] : nullptr;
        if (entry && (entry->slot == 7 || entry->slot == 8)) continue;
        HFrame piece = FrGetChild(e->frame, j + 1);
        const bool has = entry && entry->item;
        if (piece) {
            if (has) {
                // The third value tells the two uses apart: 1 for the piece, drawn with its dye,
                // and 2 for an upgrade, which has no dye.
                const GmItemImageSet set = {entry->dye, entry->item, 1};
                FrSendMsg(piece, 75, (void*)&set, nullptr);
            }
            FrShow(piece, has ? 1 : 0);
        }
        for (u32 l = 0; l < 3; l++) {
            // Ids run in tens: the piece at j = 2 is child 3 and its upgrades are 13, 23 and 33.
            // Creation and EquipLayout use the same numbering.
            HFrame up = FrGetChild(e->frame, j + 11 + 10 * l);
            if (!up) continue;
            const bool shown = has && l < Upgrades(*entry);
            if (shown) {
                const GmItemImageSet set = {0, entry->modifiers[l], 2};
                FrSendMsg(up, 75, (void*)&set, nullptr);
            }
            FrShow(up, shown ? 1 : 0);
        }
    }
}

// Each shown piece gets a column with its upgrades below it. Like SkillLayout it either measures
// or places, working down from the top edge at h.
FrSize EquipLayout(EquipSummary* e, float w, float h, bool place) {
    HFrame line = FrGetChild(e->frame, E_PROFESSION);
    const FrSize ls = SizeOf(line, w, h);
    float top = h;
    if (ls.h > 0) {
        if (place) FrSetRectAnchored(line, FrPoint{0, top - ls.h}, FrSize{w, ls.h});
        top -= ls.h + kGap;
    }
    float x = 0, tallest = 0;
    for (u32 j = 0; j < 7; j++) {
        HFrame piece = FrGetChild(e->frame, j + 1);
        // A hidden piece takes no column, so the shown ones close up from the left.
        if (!piece || !FrIsShown(piece)) continue;
        float y = top;
        for (u32 id : {j + 1, j + 11, j + 21, j + 31}) {
            HFrame f = FrGetChild(e->frame, id);
            // A hidden upgrade is passed over without moving down, so the ones below it leave no
            // hole.
            if (!f || !FrIsShown(f)) continue;
            if (place) FrSetRectAnchored(f, FrPoint{x, y - kColumn}, FrSize{kColumn, kColumn});
            y -= kColumn;
        }
        if (top - y > tallest) tallest = top - y;
        x += kColumn;
    }
    // Example: three pieces, the fullest with two upgrades, under a line of 14 give a width of 3 *
    // 36 = 108 and a height of 108 + 14 + 2 = 124. The gap is counted even when there is no line.
    return FrSize{x > ls.w ? x : ls.w, tallest + ls.h + kGap};
}

// ---- the panel ----

struct Panel {
    HFrame frame;
    u32 style;
    u32 agent;
    u32 kind;  // shown kind
    EquipTemplate equip;
    SkillTemplate skill;
    // Id of the stored template being shown, or 0 when the template was handed over by message 73
    // or 75 or when there is none.
    u32 stored;
    // Both hold a terminated text, or nothing at all when unset, so a count of 0 means absent.
    Array<wchar> name, override;
};

Panel* PanelOf(const FrMsgRecord* r) { return (Panel*)*r->param; }

// A null or empty text leaves the count at 0 with no terminator, which is what the callers test.
// "ab" gives a count of 3.
void SetText(Array<wchar>* a, const wchar* text) {
    a->Truncate(0);
    if (text && *text) {
        for (const wchar* c = text; *c; c++) a->Add(*c);
        a->Add(0);
    }
}

// Makes the text child when it is first needed and returns the same one afterwards. Only a new
// name line is given its style and colour.
HFrame EnsureText(Panel* p, u32 id, FrProc proc) {
    HFrame f = FrGetChild(p->frame, id);
    if (!f && (f = FrCreate(p->frame, 0x300, id, proc, 0, nullptr))) {
        if (p->style & PANEL_PICTURE) NoMouse(f);
        if (id == P_NAME) {
            FrSetTextStyle(f, 7);
            const u32 colour = 0xFFB8EAFF;
            FrSendMsg(f, 74, (void*)&colour, nullptr);
        }
    }
    return f;
}

// Brings the children in line with the state: it loads a stored template, swaps the summary when
// the kind changes, and makes or removes the button, the error and the name. It may be run again
// at any time, as existing children are reused.
void Refresh(Panel* p) {
    const CodedString* error = nullptr;
    const wchar* name = nullptr;
    u32 kind = p->kind;
    // A stored template is loaded again each time, so a rewritten one shows its new content. The
    // result lands in the panel's own equip or skill.
    if (p->stored) {
        name = AcctCliTemplateDisplayName(p->stored);
        kind = AcctCliTemplateGetType(p->stored);
        u32 status = ACCT_TEMPLATE_STATUS_DONE;
        const u32 ok = kind == TEMPLATE_KIND_EQUIP ? AcctCliTemplateLoadEquip(p->stored, &p->equip, &status)
                                                   : AcctCliTemplateLoadSkill(p->stored, &p->skill, &status);
        if (!ok) {
            error = TextFromId(status == ACCT_TEMPLATE_STATUS_INVALID ? 47349
                               : status == ACCT_TEMPLATE_STATUS_FILE  ? 47351
                                                                      : 47350);
            // After a failed load there is nothing to picture, so the summary and the button go
            // and the error text takes their place. The name is kept.
            kind = TEMPLATE_KIND_NONE;
        }
    }
    // A name set by message 71 replaces the one from the store.
    if (p->name.count) name = p->name.data;
    // A summary's child id is its kind plus 1. For TEMPLATE_KIND_NONE that is 3, an id no child
    // has, so this branch runs and removes whichever summary is left.
    if (kind != p->kind || !FrGetChild(p->frame, kind + 1)) {
        for (u32 id : {1u, 2u})
            if (HFrame f = FrGetChild(p->frame, id)) FrDestroy(f);
        if (kind < TEMPLATE_KIND_NONE) {
            const FrProc proc = kind == TEMPLATE_KIND_SKILL ? TemplatesSkillSummaryProc : TemplatesEquipSummaryProc;
            // A picture panel passes the 0x1000 bit on, which makes the summary a picture too.
            HFrame f = FrCreate(p->frame, (p->style & PANEL_PICTURE) ? 0x1300 : 0x300, kind + 1, proc, 0, nullptr);
            if (p->style & PANEL_PICTURE) NoMouse(f);
        }
    }
    p->kind = kind;
    if (HFrame f = kind < TEMPLATE_KIND_NONE ? FrGetChild(p->frame, kind + 1) : 0) {
        // The agent goes first, so the summary already knows whom to check against when the
        // template arrives.
        FrSendMsg(f, 70, (void*)(uintptr_t)p->agent, nullptr);
        FrSendMsg(f, 71, kind == TEMPLATE_KIND_SKILL ? (void*)&p->skill : (void*)&p->equip, nullptr);
    }
    HFrame button = FrGetChild(p->frame, P_BUTTON);
    // The button exists only while there is a template to turn into a code; it goes when the kind
    // becomes none.
    if ((p->style & PANEL_BUTTON) && kind < TEMPLATE_KIND_NONE && !button) {
        const FrProc proc = GmShellOr(GmShell().button, CtlBtnProc);
        if ((button = FrCreate(p->frame, 0x20300, P_BUTTON, proc, 0, u"BtnCode")))
            CtlBtnSetText(button, TextFromId(59953));
    } else if (button && kind >= TEMPLATE_KIND_NONE) {
        FrDestroy(button);
    }
    if (error) CtlTextMlSetText(EnsureText(p, P_ERROR, CtlTextMlProc), error);
    else if (HFrame f = FrGetChild(p->frame, P_ERROR)) FrDestroy(f);
    // The override is a text of its own (a literal or a text with arguments); a name is shown as
    // a literal.
    if (p->override.count && *p->override.data) CtlTextSetText(EnsureText(p, P_NAME, CtlTextProc), p->override.data);
    else if (name && *name)
        CtlTextSetText(EnsureText(p, P_NAME, CtlTextProc), TextFormat(8, (u32)TEXT_PARAM_STR1, name, 0u));
    else if (HFrame f = FrGetChild(p->frame, P_NAME)) FrDestroy(f);
    // Children may have come, gone or changed size, so the panel has to be laid out again.
    FrInvalidateLayout(p->frame);
}

// Hands the shown template to the code window as a code text together with its name. The agent in
// the notice is 0, as the template stands by itself here and not for a character.
void PostCode(Panel* p) {
    Array<wchar> code, name;
    code.InitGrow32(), name.InitGrow32();
    if (p->kind == TEMPLATE_KIND_SKILL) AcctTemplateSkillToCode(&p->skill, &code);
    else if (p->kind == TEMPLATE_KIND_EQUIP) AcctTemplateEquipToCode(&p->equip, &code);
    // The name is read from the line as displayed, so an override text is what gets sent if one is
    // showing.
    if (HFrame f = FrGetChild(p->frame, P_NAME)) CtlTextGetText(f, &name);
    if (!code.count) code.Add(0);
    // A terminator is added only when the last character is not one already, so the receiver gets
    // a string that ends in either case.
    if (!name.count || name.data[name.count - 1]) name.Add(0);
    struct {
        u32 agent, kind;
        const Array<wchar>*code, *name;
    } r = {0, p->kind, &code, &name};
    FrPostNotice(TEMPLATES_NOTICE_CODE, &r, nullptr);
    code.FreeStorage(), name.FreeStorage();
}

// Stacks the name, the summary, the error and the button downwards from the top edge at h. It
// either measures or places, as the summaries' layouts do.
FrSize PanelLayout(Panel* p, float w, float h, bool place) {
    HFrame line = FrGetChild(p->frame, P_NAME);
    const FrSize ns = SizeOf(line, w, h);
    // The error and the button are set off by half a name line, or by 7 when there is no name.
    const float half = (ns.h > 0 ? ns.h : 14) / 2;
    float y = h, width = ns.w;
    // A child without height is skipped along with its gap. The frame gets the width offered, or
    // its own if that is larger, and the widest one sets the panel's width.
    auto put = [&](HFrame f, float gap, float fw) {
        const FrSize s = SizeOf(f, fw, h);
        if (s.h <= 0) return;
        y -= gap;
        if (place) FrSetRectAnchored(f, FrPoint{0, y - s.h}, FrSize{fw < s.w ? s.w : fw, s.h});
        y -= s.h;
        if (s.w > width) width = s.w;
    };
    put(line, 0, w);
    if (HFrame summary = p->kind < TEMPLATE_KIND_NONE ? FrGetChild(p->frame, p->kind + 1) : 0) {
        FrSize s = SizeOf(summary, w, h);
        // An equipment picture is given 400 even if its pieces need less, but never more than the
        // panel has: a wanted 252 becomes 400 in a panel of 600 and 300 in one of 300.
        if ((p->style & PANEL_PICTURE) && p->kind == TEMPLATE_KIND_EQUIP && s.w < 400) s.w = 400;
        put(summary, ns.h > 0 ? kGap : 0, (p->style & PANEL_PICTURE) && s.w < w ? s.w : w);
    }
    put(FrGetChild(p->frame, P_ERROR), half, w);
    put(FrGetChild(p->frame, P_BUTTON), half, 100);
    if ((p->style & PANEL_PICTURE) && w > 0 && width > w) width = w;
    // Example: a name of 14, a summary of 78 and a button of 20 give 14 + 2 + 78 + 7 + 20 = 121.
    return FrSize{width, h - y};
}

}  // namespace

u32 TemplatesSkillSummaryProc(const FrMsgRecord* record, void* in, void* out) {
    SkillSummary* s = (SkillSummary*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE:
        if (s) EdAssertFail("!obj", kSrc, ED_LINE(330));
        s = new (MemAlloc(sizeof(SkillSummary), MEM_FLAG_ZERO, kSrc, ED_LINE(331))) SkillSummary{};
        s->frame = record->frame;
        s->style = record->style;
        *record->param = (uintptr_t)s;
        // The child id is the skill's place in the template, 0 to 7, by which ShowSkills and
        // SkillLayout find it.
        for (u32 n = 0; n < 8; n++)
            if (HFrame f = FrCreate(s->frame, 0x300, n, GmCtlSkImageProc, 0, nullptr); f && (s->style & STYLE_PICTURE))
                NoMouse(f);
        for (u32 id : {(u32)S_ATTRIBUTES, (u32)S_PROFESSIONS})
            if (HFrame f = FrCreate(s->frame, 0x300, id, CtlTextMlProc, 0, nullptr)) {
                if (s->style & STYLE_PICTURE) NoMouse(f);
                // Hidden until a template with attributes arrives; ShowSkills decides from then
                // on.
                if (id == S_ATTRIBUTES) FrShow(f, 0);
            }
        if (s->style & STYLE_PICTURE) NoMouse(s->frame);
        FrRegisterNotice(s->frame, NOTICE_PROFESSIONS);
        break;
    case FR_MSG_DESTROY:
        if (s) {
            MemFree(s);
            *record->param = 0;
        }
        break;
    case NOTICE_PROFESSIONS:
        // Only a change for the character being checked matters, and only the professions line
        // depends on it.
        if (s && in && s->agent && ((const u32*)in)[0] == s->agent) SkillProfessions(s);
        break;
    case FR_MSG_ARRANGE:
        if (s && in) SkillLayout(s, ((const float*)in)[0], ((const float*)in)[1], true);
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (s && m && m->wanted) *m->wanted = SkillLayout(s, m->w, m->h, false);
        return r;
    }
    case 70:
        if (s && s->agent != (u32)(uintptr_t)in) {
            s->agent = (u32)(uintptr_t)in;
            SkillProfessions(s);
        }
        return 1;
    case 71:
        if (!in) EdAssertFail("template", kSrc, ED_LINE(370));
        if (s) {
            // ShowSkills collects the attribute order in an array of 12, so a longer list must not
            // get in.
            if (((const SkillTemplate*)in)->attributeCount > 12) EdAssertFail("attributes <= 12", kSrc, ED_LINE(372));
            s->t = *(const SkillTemplate*)in;
            ShowSkills(s);
            // The attribute line may have appeared, vanished or wrapped differently, which changes
            // the height.
            FrInvalidateLayout(s->frame);
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 TemplatesEquipSummaryProc(const FrMsgRecord* record, void* in, void* out) {
    EquipSummary* e = (EquipSummary*)*record->param;
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (e) EdAssertFail("!obj", kSrc, ED_LINE(386));
        e = new (MemAlloc(sizeof(EquipSummary), MEM_FLAG_ZERO, kSrc, ED_LINE(387))) EquipSummary{};
        e->frame = record->frame;
        *record->param = (uintptr_t)e;
        const bool picture = (record->style & STYLE_PICTURE) != 0;
        // The profession line takes no mouse in either style; the pieces and upgrades lose it only
        // in a picture.
        if (HFrame f = FrCreate(e->frame, 0x300, E_PROFESSION, CtlTextMlProc, 0, nullptr)) NoMouse(f);
        // Makes 28 frames, a piece and three upgrades for each of seven columns. They start
        // hidden, and ShowEquip shows those the template fills.
        for (u32 i = 1; i <= 7; i++)
            for (u32 id : {i, 10 + i, 20 + i, 30 + i})
                if (HFrame f = FrCreate(e->frame, 0, id, GmCtlItemImageProc, 0, nullptr)) {
                    FrShow(f, 0);
                    if (picture) NoMouse(f);
                }
        if (picture) NoMouse(e->frame);
        break;
    }
    case FR_MSG_DESTROY:
        if (e) {
            MemFree(e);
            *record->param = 0;
        }
        break;
    case FR_MSG_ARRANGE:
        if (e && in) EquipLayout(e, ((const float*)in)[0], ((const float*)in)[1], true);
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        if (e && m && m->wanted) *m->wanted = EquipLayout(e, m->w, m->h, false);
        return r;
    }
    case 70:
        if (e && e->agent != (u32)(uintptr_t)in) {
            // The new agent can change the profession warning but not the pieces, so only that
            // line is redone.
            e->agent = (u32)(uintptr_t)in;
            EquipProfession(e);
        }
        return 1;
    case 71:
        if (!in) EdAssertFail("template", kSrc, ED_LINE(420));
        if (e) {
            // There are seven columns of frames, and a template with more entries is refused here.
            if (((const EquipTemplate*)in)->itemCount > 7) EdAssertFail("entries <= 7", kSrc, ED_LINE(422));
            e->t = *(const EquipTemplate*)in;
            ShowEquip(e);
            FrInvalidateLayout(e->frame);
        }
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 TemplatesSummaryProc(const FrMsgRecord* record, void* in, void* out) {
    Panel* p = PanelOf(record);
    switch (record->message) {
    case FR_MSG_CREATE:
        if (p) EdAssertFail("!obj", kSrc, ED_LINE(437));
        // A picture takes no mouse, so a button in it could not be pressed; the two styles exclude
        // each other.
        if ((record->style & PANEL_PICTURE) && (record->style & PANEL_BUTTON))
            EdAssertFail("picture or button", kSrc, ED_LINE(438));
        p = new (MemAlloc(sizeof(Panel), MEM_FLAG_ZERO, kSrc, ED_LINE(439))) Panel{};
        p->frame = record->frame;
        p->style = record->style;
        // The allocation leaves 0, which is a real kind, so the empty state has to be set.
        p->kind = TEMPLATE_KIND_NONE;
        p->name.InitGrow32(), p->override.InitGrow32();
        *record->param = (uintptr_t)p;
        FrRegisterNotice(p->frame, NOTICE_REWRITTEN);
        break;
    case FR_MSG_DESTROY:
        if (p) {
            // The arrays own storage of their own, which has to go before the panel's memory does.
            p->name.FreeStorage(), p->override.FreeStorage();
            p->~Panel();
            MemFree(p);
            *record->param = 0;
        }
        break;
    case NOTICE_REWRITTEN:
        // The notice carries the id of a template in the store. A panel showing a handed-over
        // template has stored at 0 and does not react.
        if (p && p->stored && (u32)(uintptr_t)in == p->stored) Refresh(p);
        break;
    case FR_MSG_NOTIFY:
        if (const FrNotifyRecord* n = (const FrNotifyRecord*)in; p && n && n->childId == P_BUTTON && n->code == 6) {
            PostCode(p);
            return 1;
        }
        break;
    case FR_MSG_ARRANGE:
        if (p && in) PanelLayout(p, ((const float*)in)[0], ((const float*)in)[1], true);
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // When no height is offered, 1000 stands in for it, so the children are measured against a
        // real bound.
        if (p && m && m->wanted) *m->wanted = PanelLayout(p, m->w, m->h > 0 ? m->h : 1000, false);
        return r;
    }
    case 70:
        if (p) {
            const wchar* text = (const wchar*)in;
            const bool empty = !text || !*text;
            // Clearing a missing override or repeating the same one ends here, which saves a
            // refresh that could load a stored template again.
            if (empty && !p->override.count) return 1;
            if (!empty && p->override.count && StrCmpW(p->override.data, text) == 0) return 1;
            SetText(&p->override, text);
            Refresh(p);
        }
        return 1;
    case 71:
        // Only stores the name. It shows at the next refresh, so it is best sent before the
        // message that sets the template.
        if (p) SetText(&p->name, (const wchar*)in);
        return 1;
    case 72:
        if (p && p->agent != (u32)(uintptr_t)in) {
            p->agent = (u32)(uintptr_t)in;
            Refresh(p);
        }
        return 1;
    case 73:
    case 75:
        if (!in) EdAssertFail("template", kSrc, ED_LINE(490));
        if (p) {
            if (record->message == 73) p->equip = *(const EquipTemplate*)in;
            else p->skill = *(const SkillTemplate*)in;
            // The panel now shows a template handed to it, so the link to the store is cut and
            // Refresh will not load over it.
            p->stored = 0;
            p->kind = record->message == 73 ? TEMPLATE_KIND_EQUIP : TEMPLATE_KIND_SKILL;
            // The kind is already the new one, so Refresh cannot see a change by comparing kinds.
            // The old summary is removed here, and the missing child makes Refresh build the right
            // one.
            if (HFrame f = FrGetChild(p->frame, p->kind + 1); !f)
                for (u32 id : {1u, 2u})
                    if (HFrame g = FrGetChild(p->frame, id)) FrDestroy(g);
            Refresh(p);
        }
        return 1;
    case 74:
        if (p && p->stored != (u32)(uintptr_t)in) {
            p->stored = (u32)(uintptr_t)in;
            // Id 0 empties the panel. For any other id Refresh takes the kind from the store.
            if (!p->stored) p->kind = TEMPLATE_KIND_NONE;
            Refresh(p);
        }
        return 1;
    case TEMPLATES_QUERY_STATE:
        if (p && out) ((u32*)out)[0] = p->kind, ((u32*)out)[1] = p->stored;
        return 1;
    default: break;
    }
    return FrDefProc(record, in, out);
}

u32 TemplatesTipProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CREATE: {
        // The parameter points to a pointer to two words: the stored template's id, which may not
        // be 0, and the agent to check it against.
        const u32* d = in ? *(const u32* const*)in : nullptr;
        if (!d || !d[0]) EdAssertFail("template id", "TemplatesTip", ED_LINE(520));
        NoMouse(record->frame);
        if (GmShell().tip) FrPushProc(record->frame, GmShell().tip, 0);
        // The style contains the panel's PANEL_PICTURE bit, so the tooltip shows a picture without
        // mouse or button.
        if (HFrame panel = FrCreate(record->frame, 0x2280, 0, TemplatesSummaryProc, 0, nullptr)) {
            // With the agent sent first, the template is checked against it as soon as it is
            // loaded.
            FrSendMsg(panel, 72, (void*)(uintptr_t)d[1], nullptr);
            FrSendMsg(panel, 74, (void*)(uintptr_t)d[0], nullptr);
        }
        break;
    }
    case FR_MSG_ARRANGE:
        if (HFrame c = in ? FrGetChild(record->frame, 0) : 0)
            FrSetRectAnchored(c, FrPoint{0, 0}, FrSize{((const float*)in)[0], ((const float*)in)[1]});
        break;
    case FR_MSG_MEASURE: {
        const u32 r = FrDefProc(record, in, out);
        const CtlMeasureMsg* m = (const CtlMeasureMsg*)in;
        // The tooltip takes the size of its panel; if the panel is missing, the default measure
        // stands.
        if (HFrame c = m && m->wanted ? FrGetChild(record->frame, 0) : 0)
            FrGetLayoutSize(m->wanted, c, FrSize{m->w, m->h});
        return r;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
