// What every template window shares: the fit checks and the text that says why a template does
// not fit, a skill template taken from a character and put back on one, an equipment template
// put on a character, the attribute line's order, the browser's order and the chat link.
#include <algorithm>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCli.h"
#include "Const/Const.h"
#include "Const/ConstChar.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Templates/Templates.h"
#include "Gm/Templates/TemplatesInt.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"

namespace {

// These are free functions without shared state; they ask the character, item and mission clients
// for the current situation on each call. The two fit checks are the gate for the two apply
// functions, which assert them, so callers check first and can turn the flags into text for the
// player. Skills taken from a character are mapped to their stored form on the way in. The
// browser's comparison falls back on the natural name order, and the button row on the shared
// child measurement, which leaves out hidden children.
const char kSrc[] = "TemplatesHelpers";

enum : u32 {
    SKILL_STORED_AS = 411,
    SKILL_SHOWN_AS = 3068,
    SKILL_FLAG_COUNTERPART = 0x400000,
    ITEM_FLAG_PVP_PIECE = 0x10000000,
};

// The profession a piece is made for: a PvP item (entries 0-339, ConstItemPvpGetUpgrade) names it
// in word 4, an upgrade (entries 0-389, ConstItemPvpGetItem) in word 6.
u32 PieceProfession(u32 item, u32 upgrade, bool isItem) {
    // An index outside the table gives no profession, which the equipment check ignores, so an
    // unknown piece does not count against the template.
    if (isItem) return item < 340 ? ConstItemPvpGetUpgrade(item)->values[4] : TEMPLATE_PROFESSION_NONE;
    return upgrade < 390 ? ConstItemPvpGetItem(upgrade)->values[6] : TEMPLATE_PROFESSION_NONE;
}

}  // namespace

u32 TemplateSkillFits(u32 agent, const SkillTemplate* t, u32* flagsOut) {
    if (!t) EdAssertFail("template", kSrc, ED_LINE(36));
    u32 flags = 0;
    if (MsCliIsObserving()) {
        // While observing, only the place is reported; the character's own state is not looked at.
        flags = TEMPLATE_FIT_PLACE;
    } else {
        if (MsCliGetInstanceType() != 0) flags |= TEMPLATE_FIT_PLACE;
        if (ChCliAgentGetPrimaryProfession(agent) != t->primary) flags |= TEMPLATE_FIT_PROFESSION;
        // Campaigns and unlocked professions are asked only of the player's own character, and
        // only when the template really uses its secondary profession.
        if (AcctTemplateUsesSecondary(t) && agent == ChCliGetPlayerAgentId()) {
            const u32 c = ConstCharProfessionCampaign(t->secondary);
            const u32 pvp = MsCliGetPvpCampaignMask(), roleplay = MsCliGetCampaignMask();
            const bool pvpCharacter = ChCliGetPlayerFlagBit11() != 0;
            const bool missingPvp = !(pvp & (1u << (c % 32))), missingRoleplay = !(roleplay & (1u << (c % 32)));
            // Only the mask for the character's own type decides. A roleplay character lacking
            // just the PvP campaign gets no flag, but one lacking both gets both, so that the text
            // can name the two.
            if ((pvpCharacter && missingPvp) || (!pvpCharacter && missingRoleplay)) {
                if (missingPvp) flags |= TEMPLATE_FIT_PVP;
                if (missingRoleplay) flags |= TEMPLATE_FIT_ROLEPLAY;
            }
            if (!(ChCliAgentGetProfessionBits(agent) & (1u << (t->secondary % 32)))) flags |= TEMPLATE_FIT_LOCKED;
        }
    }
    if (flagsOut) *flagsOut = flags;
    // The template's attributes go to the character's attribute record, which comes later than
    // the character and goes with its reset: a character without one fits no skill template
    // (no flag says so; it has nothing to explain to the player).
    return flags == 0 && ChCliHasAttributes(agent);
}

u32 TemplateEquipFits(u32 agent, const EquipTemplate* t, u32* flagsOut, u32* professionOut) {
    if (!t || t->itemCount > ACCT_TEMPLATE_ITEMS) EdAssertFail("template", kSrc, ED_LINE(61));
    if (MsCliIsObserving()) {
        if (flagsOut) *flagsOut = TEMPLATE_FIT_PLACE;
        return 0;
    }
    // The player's own character wears PvP equipment only as a PvP character.
    if (agent == ChCliGetPlayerAgentId() && !ChCliGetPlayerFlagBit11()) {
        // Refused with no flag set, so there is no reason to show. Neither early return writes
        // professionOut; a caller that reads it must set it beforehand.
        if (flagsOut) *flagsOut = 0;
        return 0;
    }
    u32 flags = 0, profession = TEMPLATE_PROFESSION_NONE;
    if (MsCliGetInstanceType() != 0) flags |= TEMPLATE_FIT_PLACE;
    const u32 primary = ChCliAgentGetPrimaryProfession(agent);
    // One foreign piece is enough to set the flag, and later pieces do not clear it. The
    // profession handed out is that of the last piece judged.
    const auto judge = [&](u32 p) {
        if (p == TEMPLATE_PROFESSION_NONE) return;
        profession = p;
        if (p != primary) flags |= TEMPLATE_FIT_PROFESSION;
    };
    for (u32 i = 0; i < t->itemCount; i++) {
        const AcctEquipItem& e = t->items[i];
        // Only armour is judged. The range test comes first and keeps the shift within the nine
        // slots.
        if (e.slot > 8 || !GmItemMaskHasArmorSlot(1u << e.slot)) continue;
        if (e.item) {
            // A named item settles the profession by itself; the modifiers are judged only for an
            // entry without one.
            judge(PieceProfession(e.item, 0, true));
            continue;
        }
        // Runs from the last modifier to the first and looks at three at most, whatever the count
        // says.
        for (u32 k = e.modifierCount > 3 ? 3 : e.modifierCount; k-- > 0;)
            judge(PieceProfession(0, e.modifiers[k], false));
    }
    if (flagsOut) *flagsOut = flags;
    if (professionOut) *professionOut = profession;
    return flags == 0;
}

const CodedString* TemplateMismatchText(u32 agent, u32 flags, u32 a, u32 b) {
    // Only one reason is given: the primary profession before the campaigns, the campaigns before
    // a locked secondary. Here a is the template's primary and b its secondary. TEMPLATE_FIT_PLACE
    // alone has no text and gives null.
    if (flags & TEMPLATE_FIT_PROFESSION) {
        const wchar* name = ChCliAgentGetName(agent);
        return TextFormat(47356, (u32)TEXT_PARAM_CODED1, TemplatesProfessionName(a), (u32)TEXT_PARAM_CODED1 + 1,
                          TemplatesProfessionName(ChCliAgentGetPrimaryProfession(agent)), (u32)TEXT_PARAM_CODED1 + 2,
                          name ? name : TextFromId(3), 0u);
    }
    if ((flags & (TEMPLATE_FIT_ROLEPLAY | TEMPLATE_FIT_PVP)) && b) {
        const u32 both = TEMPLATE_FIT_ROLEPLAY | TEMPLATE_FIT_PVP;
        // Both flags choose 47353, roleplay alone 47354 and PvP alone 47355.
        const u32 id = (flags & both) == both ? 47353 : (flags & TEMPLATE_FIT_ROLEPLAY) ? 47354 : 47355;
        return TextFormat(id, (u32)TEXT_PARAM_CODED1, TemplatesProfessionName(b), (u32)TEXT_PARAM_CODED1 + 1,
                          TextFromId(ConstChapterGetNameId(ConstCharProfessionCampaign(b))), 0u);
    }
    if (flags & TEMPLATE_FIT_LOCKED) return TextFormat(47352, (u32)TEXT_PARAM_CODED1, TemplatesProfessionName(b), 0u);
    return nullptr;
}

const CodedString* TemplateKindText(u32 origin, u32 kind) {
    if (origin != 0 || kind > 1) EdAssertFail("origin 0, kind 0-1", kSrc, ED_LINE(112));
    return TextFromId(kind == 0 ? 54246 : 54245);
}

u32 TemplateBaseSkill(u32 skill) {
    if (skill && skill < TEMPLATE_SKILL_NONE) {
        const ConstSkillRec* r = ConstSkillGet(skill);
        // A skill flagged as a counterpart is replaced by the skill it is linked to; one without a
        // link stays as it is.
        if (r && r->linkedSkill != TEMPLATE_SKILL_NONE && (r->flags & SKILL_FLAG_COUNTERPART)) skill = r->linkedSkill;
    }
    // Applied after the link is followed, so a skill whose link leads to 3068 also ends as 411.
    return skill == SKILL_SHOWN_AS ? (u32)SKILL_STORED_AS : skill;
}

void TemplateSkillFromAgent(u32 agent, SkillTemplate* out) {
    if (!out) EdAssertFail("out", kSrc, ED_LINE(125));
    *out = SkillTemplate{};
    out->primary = ChCliAgentGetPrimaryProfession(agent);
    out->secondary = ChCliAgentGetSecondaryProfession(agent);
    // Professions the template cannot store become 0, none.
    if (out->primary > ACCT_PROFESSION_MAX) out->primary = 0;
    if (out->secondary > ACCT_PROFESSION_MAX) out->secondary = 0;
    u32 index = 0;
    while (const ChCliAttribute* a = ChCliAttribNextOwn(agent, &index)) {
        // Attributes without a rank would only use up the template's limited places.
        if (!a->rank || a->attribute > ACCT_ATTRIBUTE_MAX) continue;
        if (out->attributeCount >= ACCT_TEMPLATE_ATTRIBUTES) break;
        out->attributes[out->attributeCount] = a->attribute;
        // A rank above what the template can store is cut to the maximum, not dropped.
        out->points[out->attributeCount] = a->rank > ACCT_ATTRIBUTE_POINTS_MAX ? ACCT_ATTRIBUTE_POINTS_MAX : a->rank;
        out->attributeCount++;
    }
    for (u32 slot = 8; slot-- > 0;) {
        u32 skill = 0, copy = 0;
        ChCliSkillGetSlot(agent, slot, &skill, &copy);
        // An empty slot is 0 in the template, whatever out of range value the client gives.
        out->skills[slot] = skill < TEMPLATE_SKILL_NONE ? TemplateBaseSkill(skill) : 0;
    }
    // Has to come last, since it looks at the finished template's attributes and skills.
    AcctTemplateDropUnusedSecondary(out);
}

u32 TemplateApplySkill(u32 agent, const SkillTemplate* t) {
    // Callers check the fit themselves; a template that does not fit is a programming error here,
    // not an answer.
    if (!TemplateSkillFits(agent, t, nullptr)) EdAssertFail("a fitting template", kSrc, ED_LINE(147));
    // The secondary profession goes out ahead of the attributes and skills that may belong to it.
    if (AcctTemplateUsesSecondary(t)) ChCliSend47(agent, t->secondary);
    ChCliAttribSendSetOwn(agent, t->attributeCount, t->attributes, t->points);
    return ChCliSkillPlaceBar(agent, 8, t->skills);
}

void TemplateApplyEquip(u32 agent, const EquipTemplate* t) {
    if (!TemplateEquipFits(agent, t, nullptr, nullptr)) EdAssertFail("a fitting template", kSrc, ED_LINE(154));
    // Pieces go to the inventory the item client holds for the character; one that has not
    // come (or that the activation never named) gets nothing.
    const ItCliInvId owner = GmItemAgentToInventory(agent);
    if (!ItCliHasInventory(owner)) {
        LogPrintf(2, "%s: agent %u has no inventory yet; the equipment template is not put on", kSrc, agent);
        return;
    }
    const bool player = agent == ChCliGetPlayerAgentId();
    for (u32 i = 0; i < t->itemCount; i++) {
        const AcctEquipItem& e = t->items[i];
        // A slot beyond the equipment slots counts as empty and is not looked up.
        const u32 equipped = e.slot < ITCLI_EQUIP_SLOTS ? ItCliGetEquippedItem(owner, e.slot, nullptr) : 0;
        const bool pvpPiece = equipped && (ItCliGetItemData(equipped)->flags & ITEM_FLAG_PVP_PIECE);
        // A worn piece that is not a PvP piece is left in place, so only empty slots and PvP
        // pieces are filled.
        if (equipped && !pvpPiece) continue;
        u32 kind = e.item;
        // An entry without an item carries only modifiers and dye. For the player these go on the
        // kind of piece already worn, so an empty slot or an incomplete item is passed over; for
        // others 0 is sent on.
        if (!kind) {
            if (!equipped && player) continue;
            if (equipped && player) {
                kind = ItCliItemIsComplete(equipped) ? ItCliItemGetPvpRow(equipped) : 0;
                if (!kind) continue;
            }
        }
        ItCliPvpItemCreate(owner, kind, e.modifierCount, e.modifiers, e.dye, e.slot, 255);
    }
}

u32 TemplateAttributeOrder(const SkillTemplate* t, u32 out[12]) {
    // Out has twelve places, so further attributes are left out.
    const u32 n = t->attributeCount > 12 ? 12 : t->attributeCount;
    u32 order[12];
    for (u32 i = 0; i < n; i++) order[i] = i;
    // Highest rank first, swapping neighbours while the earlier rank is smaller.
    for (u32 pass = 0; pass < n; pass++)
        for (u32 i = 0; i + 1 < n; i++)
            if (t->points[order[i]] < t->points[order[i + 1]]) {
                const u32 s = order[i];
                order[i] = order[i + 1];
                order[i + 1] = s;
            }
    // Written from the last to the first.
    for (u32 i = 0; i < n; i++) out[i] = order[n - 1 - i];
    return n;
}

// Runs of digits compare as numbers and other characters by their code, so "Build 2" comes before
// "Build 10" and capitals before small letters.
i32 TemplateNaturalCompare(const wchar* a, const wchar* b) {
    while (*a && *b) {
        const bool da = *a >= '0' && *a <= '9', db = *b >= '0' && *b <= '9';
        if (da && db) {
            // Each value is capped after every digit, so a long run of digits cannot overflow; two
            // numbers above the cap count as equal.
            u64 x = 0, y = 0;
            while (*a >= '0' && *a <= '9') x = x * 10 + (u32)(*a++ - '0'), x = x > 0xFFFFFFFFFull ? 0xFFFFFFFFFull : x;
            while (*b >= '0' && *b <= '9') y = y * 10 + (u32)(*b++ - '0'), y = y > 0xFFFFFFFFFull ? 0xFFFFFFFFFull : y;
            if (x != y) return x < y ? -1 : 1;
            // Both pointers already stand behind their digits. "07" and "7" are equal here, and
            // the rest of the names decides.
            continue;
        }
        if (*a != *b) return *a < *b ? -1 : 1;
        a++, b++;
    }
    // At least one name has ended; when one is the start of the other, the shorter comes first.
    return *a == *b ? 0 : *a ? 1 : -1;
}

i32 TemplatesListCompare(const TemplateEntryKey* a, const TemplateEntryKey* b) {
    // The tests run from the strongest to the weakest: folders before templates, the entry that
    // leads up before other folders, fitting templates before the rest, and then the name.
    if (a->folder != b->folder) return a->folder ? -1 : 1;
    if (a->folder && a->up != b->up) return a->up ? -1 : 1;
    if (!a->folder && a->misfit != b->misfit) return a->misfit ? 1 : -1;
    return TemplateNaturalCompare(a->name ? a->name : u"", b->name ? b->name : u"");
}

bool TemplateChatLink(const wchar* name, const wchar* code, Array<wchar>* out) {
    out->Truncate(0);
    if (!name || !code || !*code) return false;
    out->Add('[');
    // Counts the characters read, including those left out, so at most TEMPLATE_PATH_CHARS of the
    // name are looked at.
    u32 kept = 0;
    for (const wchar* c = name; *c && kept < TEMPLATE_PATH_CHARS; c++, kept++)
        if (*c != '[' && *c != ';' && *c != ']') out->Add(*c);
    // Only the opening bracket is there: the name was empty or held nothing but the characters
    // that structure the link. A name "a;b" with code "XYZ" gives "[ab;XYZ]".
    if (out->count == 1) {
        out->Truncate(0);
        return false;
    }
    out->Add(';');
    for (const wchar* c = code; *c; c++) out->Add(*c);
    out->Add(']');
    // The terminator is counted in out->count, so the count is one more than the link's length.
    out->Add(0);
    return true;
}

bool TemplateJoinName(const wchar* folder, const wchar* name, wchar out[TEMPLATE_PATH_CHARS]) {
    // The folder's leading backslash is the root of the kind's folder, not part of the name.
    if (folder && *folder == '\\') folder++;
    const u32 f = folder ? StrLenW(folder) : 0, n = name ? StrLenW(name) : 0;
    // The extra one is the terminator. A name that is too long is refused whole, with out left
    // untouched, and not cut.
    if (f + n + 1 > TEMPLATE_PATH_CHARS) return false;
    u32 k = 0;
    for (u32 i = 0; i < f; i++) out[k++] = folder[i];
    // No separator is put in, so a folder has to end in a backslash: "\Monk\" and "Farm" give
    // "Monk\Farm".
    for (u32 i = 0; i < n; i++) out[k++] = name[i];
    out[k] = 0;
    return true;
}

const CodedString* TemplatesProfessionName(u32 profession) {
    // Numbers from 11 up share the name of profession 0, so the name lookup stays in range.
    return TextFromId(ConstCharProfessionNameId(profession < 11 ? profession : 0));
}

FrSize TemplatesWanted(HFrame window, u32 child, float w, float h) {
    FrSize s{0, 0};
    HFrame f = FrGetChild(window, child);
    // A missing or hidden child wants 0 by 0, which lets layouts close up around it. The space
    // offered is kept at 1 or more.
    if (f && FrIsShown(f)) FrGetLayoutSize(&s, f, FrSize{w > 0 ? w : 1, h > 0 ? h : 1});
    return s;
}

FrSize TemplatesButtonRow(HFrame window, const u32* left, u32 leftCount, const u32* right, u32 rightCount, float w,
                          float least, bool place) {
    constexpr float kGap = 4;
    float height = 0, width = 0;
    auto each = [&](const u32* ids, u32 count, auto&& step) {
        for (u32 i = 0; i < count; i++) {
            const FrSize s = TemplatesWanted(window, ids[i], w, 1000);
            // Hidden buttons take neither width nor a gap.
            if (s.w <= 0 && s.h <= 0) continue;
            step(ids[i], std::max(s.w, least), s.h);
        }
    };
    auto measure = [&](u32, float bw, float bh) {
        // The gap is counted only between buttons: three of 100 make 100 + 104 + 104 = 308.
        width += (width > 0 ? kGap : 0) + bw;
        height = std::max(height, bh);
    };
    // Both groups are measured before any is placed, because all buttons get the height of the
    // tallest.
    each(left, leftCount, measure);
    each(right, rightCount, measure);
    if (place) {
        float x = 0;
        each(left, leftCount, [&](u32 id, float bw, float) {
            FrSetRectAnchored(FrGetChild(window, id), FrPoint{x, 0}, FrSize{bw, height});
            x += bw + kGap;
        });
        x = w;
        each(right, rightCount, [&](u32 id, float bw, float) {
            // The right group runs inwards from the edge, so its first id is the outermost. At w
            // 500, two buttons of 100 stand at 400 and 296.
            x -= bw;
            FrSetRectAnchored(FrGetChild(window, id), FrPoint{x, 0}, FrSize{bw, height});
            x -= kGap;
        });
    }
    return FrSize{width, height};
}
