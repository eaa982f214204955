// What a character shows for the actions that play an animation of their own (emotes, cheers,
// reactions, the end of a skill) and for the effects that show a model (auras, effect models,
// the level-up, effects at a place in the world).
#include <math.h>

#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Av/AvCharAnim.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Av/AvSound.h"
#include "Av/Cps.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Engine/Map/Map.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

using IAgentView::ActionChar;
using IAgentView::EffectChar;

namespace {

const u32 kNone = 0xFFFFFFFF;
const u32 kAuraRows = 44;
const u32 kProfessionEmote = 0x43394F1D;
const u32 kPlainEmote = 0x31939CBB;
const u32 kSkillStopFile = 22223;
const u32 kLevelUpFile = 9190;

// Cheer families by profession (0 for any other): {variant, otherwise}.
const u32 kCheers[11][2] = {
    {0x3730E023, 0x3730E023}, {0x3730E013, 0x3730E023}, {0x3730E013, 0x3730E013}, {0x4EF90442, 0x51A96BA6},
    {0x352AB742, 0x3730E013}, {0x4FA342D5, 0x352AB742}, {0x51A96BB6, 0x3730E013}, {0x3730E015, 0x352AB742},
    {0x3730E015, 0x3730E015}, {0xD18C4B39, 0xD18C4B3A}, {0xD559E6F2, 0xD559E6F2},
};
const u32 kReactionFiles[5] = {143808, 143811, 151825, 157995, 345363};
const u32 kReaction2Files[12] = {344776, 344787, 344798, 344801, 344804, 344807,
                                 344810, 344813, 344816, 344819, 344822, 344825};
// The props an emote adds, by profession (0 for any other).
const u32 kProps[11] = {144780, 144781, 144782, 144780, 144779, 144776, 175338, 175337, 175343, 275022, 275021};

u32 Profession(const AvChar* av) {
    const AvCharServices* s = AvCharGetServices();
    u32 words[8] = {};
    if (!s->getCharTypeWords || !s->getCharTypeWords(av->typeCode, words)) return 0;
    return words[5];
}

u32 Priority(u32 action) {
    const AvCharAnimRow* row = AvCharAnimGetRow(action);
    return row ? row->priority : 0;
}

u32 FindFamily(AvChar* av, u32 family, u32 variant) {
    return av->model ? AvSeqFindIndex(av->model, family, variant) : kNone;
}

// A family's sequence played once as action 12; 0 when the model lacks it.
u32 PlayOnce(AvChar* av, u32 family) {
    u32 index = FindFamily(av, family, 0);
    if (index == kNone) return 0;
    AvCharPlayAction(av, 12, family, (i32)index, AV_CHAR_NATURAL);
    return 1;
}

void AddProps(AvChar* av, u32 kind, u32 file) {
    if (av->morphModel || (av->charFlags & AV_CHAR_PROFESSION_LINK)) return;
    AvCharAddLink(av, kind, 0, file, 0, 0);
    av->charFlags |= AV_CHAR_PROFESSION_LINK;
}

void Emote(AvChar* av, const ActionChar* a) {
    if (Priority(av->currentAction) > 32) return;
    u32 family = a->a;
    const u32 flags = a->b, variant = a->c, profession = Profession(av);
    // An emote that is not a continued loop ends the ground model of the one before.
    if (!(flags & 0x8)) AvCharRemoveGroundModel(av);
    if (family == kProfessionEmote) {
        bool own = (flags & 0x2) && AvCharPlaceGroundModel(av, profession);
        if ((flags & 0x4) && (profession == 9 || profession == 10)) {
            AddProps(av, 1, profession == 9 ? 272500 : 272495);
            own = true;
        }
        if (!own) family = kPlainEmote;
    } else if (flags & 0x1) {
        AddProps(av, 5, kProps[profession <= 10 ? profession : 0]);
    }
    const u32 index = FindFamily(av, family, variant);
    if (index == kNone) {
        AvCharPlayTableAction(av, AvCharChooseStandOrMove(av));
        return;
    }
    if (!(flags & 0x10)) {
        AvCharPlayAction(av, 12, family, (i32)index, AV_CHAR_NATURAL);
        return;
    }
    if (flags & 0x8) {
        if (av->currentAction == 13 && av->seqId == family && av->seqIndex == (i32)index) return;
    } else {
        av->actionFlags &= ~0x4u;  // the loop starts again from its beginning
    }
    AvCharPlayAction(av, 13, family, (i32)index, AV_CHAR_NATURAL);
}

// The end of a skill: its moments without actions are called off and the pose gives way.
void SkillStop(AvChar* av, u32 type) {
    av->nextActivation = AV_CHAR_NATURAL;
    if (type == 19) {
        AvCharRemoveLink(av, 0, 0);
        if (av->actionFlags & 0x100) AvCharCancelFirstEvent(av, 4);
        for (u32 e : {2u, 18u, 8u, 6u, 7u}) AvCharCancelFirstEvent(av, e);
        if (av->currentAction == 45) AvCharPlayTableAction(av, AvCharChooseStandOrMove(av));
    } else {
        if (av->actionFlags & 0x200) AvCharCancelFirstEvent(av, 5);
        AvCharCancelFirstEvent(av, 6);
        if (av->actionFlags & 0x1) AvCharPlayTableAction(av, AvCharChooseStandOrMove(av));
    }
    AvCharAttachEffectById(av, kSkillStopFile, 0);
    u32 w[2] = {av->agent, av->skillId};
    FrPostNotice(0x10000026, w, nullptr);
    av->skillId = 0;
    av->hitClass = 0;
}

// The model file of an effect row, 0 for none or a row past the table.
u32 EffectFile(u32 row) {
    if (row >= CONST_EFFECT_ROWS) {
        LogPrintf(2, "Character effect row %u dropped", row);
        return 0;
    }
    return AvCharEffectFile(row);
}

bool IsPlayerAvatar(const AvChar* av) { return (av->charFlags & AV_CHAR_PLAYER_AVATAR) != 0; }

// A number floating up from the character in a text of the text files.
void FloatNumber(AvChar* av, u32 textId, u32 number, u32 colour) {
    if (const CodedString* text = TextFormat(textId, (u32)TEXT_PARAM_NUM1, number, 0u))
        AvAgentPostText(av, 0, text, &colour, 0, 0);
}

bool TypeFlag(const AvChar* av, u32 bit) {
    const AvCharServices* s = AvCharGetServices();
    u32 words[8] = {};
    return s->getCharTypeWords && s->getCharTypeWords(av->typeCode, words) && (words[4] & bit);
}

void AttachRow(AvChar* av, u32 row) {
    AvCharAttachEffectById(av, AvCharEffectFile(row), 0);
}

// A skill in use: it is shown, its effect files are asked for ahead, and its effect rows
// attach (the charge of a type-27 skill by how long it takes).
const ConstSkillRec* UseSkill(AvChar* av, u32 skill, float t) {
    if (skill >= CONST_SKILL_COUNT) {
        LogPrintf(2, "Character %u: skill %u dropped", av->agent, skill);
        return nullptr;
    }
    const ConstSkillRec* r = ConstSkillGet(skill);
    av->skillId = (u16)skill;
    for (u16 row : r->effects)
        if (u32 file = AvCharEffectFile(row)) {
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(file, name);
            ModelPreload(name);
        }
    if (r->type == 27 && ((av->typeCode >> 28) == 3 || TypeFlag(av, 0x20) || TypeFlag(av, 0x10)))
        AttachRow(av, t >= 1.5f ? 1588 : 1587);
    AttachRow(av, r->ownEffect);
    if (r->type == 14) AttachRow(av, 620);
    return r;
}

void PostActivation(AvChar* av, u32 skill, float t) {
    u32 w[4] = {av->agent, skill, AvCharFloatBits(t), AvCharFloatBits(t)};
    FrPostNotice(0x10000027, w, nullptr);
}

// The sequence of one of the skill's own families, else of the action, for the stance.
bool SkillSequence(AvChar* av, const ConstSkillRec* r, u32 action, u32* id, u32* index) {
    AvCharAnim* table = av->model ? AvCharAnimAcquire(av->model, 1) : nullptr;
    bool found = false;
    for (u32 family : r->families)
        if (!found && family && AvCharAnimFindFamily(table, av->stance, family, index)) {
            *id = family;
            found = true;
        }
    if (!found) found = AvCharAnimLookup(table, av->stance, action, id, index);
    if (table) AvCharAnimRelease(table);
    return found;
}

float EventSeconds(AvChar* av, u32 index, u32 key) {
    return av->model ? AvSeqEventTime(av->model, index, key) : INFINITY;
}

// A skill cast: the wind-up, then the cast sequence timed to end its work at the activation
// time, when the skill's own hit (event 6) comes.
void SkillActivation(AvChar* av, const ActionChar* a) {
    float t = 0;
    if (a->b < CONST_SKILL_COUNT) t = ConstSkillGet(a->b)->activation;
    if (isfinite(av->nextActivation)) {
        t = av->nextActivation;
        av->nextActivation = AV_CHAR_NATURAL;
    }
    const ConstSkillRec* r = UseSkill(av, a->b, t);
    if (!r) return;
    if (!(t >= 0 && t < 3600)) t = 0;
    if (t >= 0.1f) {
        const bool other = a->a && a->a != av->agent;
        u32 cast, windup;
        if (r->flags & 0x100) {
            cast = r->type == 22 ? 46 : 47;
            windup = r->type == 22 ? 38 : 39;
        } else {
            windup = other ? 37 : 36;
            cast = t <= 0.667f ? 52 : t <= 1.5f ? (other ? 51 : 50) : (other ? 49 : 48);
        }
        u32 id = 0xFFFFFFFF, index = 0;
        const bool found = SkillSequence(av, r, cast, &id, &index);
        float h = found ? EventSeconds(av, index, 1) : INFINITY;
        if (!isfinite(h)) h = 0;
        if (t - h > 0.1f) {
            AvCharPlayTableAction(av, windup);
            const u32 packed = cast << 24 | (av->morphModel ? 1u : 0u) << 23 | (found ? index & 0xFFFF : 0xFFFF);
            AvCharScheduleEvent(av, t - h, 5, id, packed);
        } else {
            const float length = found && av->model ? AvSeqLength(av->model, index) : 1.0f;
            AvCharPlayAction(av, cast, id, found ? (i32)index : -1, h > 0 ? length * t / h : AV_CHAR_NATURAL);
        }
    }
    AvCharScheduleEvent(av, t, 6, 0, 0);
    PostActivation(av, a->b, t);
}

// An attack skill: the attack's timeline played as action 45 with the skill's own sequence
// or the attack's.
void AttackSkill(AvChar* av, const ActionChar* a) {
    const u32 skill = a->c, alternate = a->d;
    const float activation = skill < CONST_SKILL_COUNT ? ConstSkillGet(skill)->activation : 0;
    const ConstSkillRec* r = UseSkill(av, skill, activation);
    if (!r) return;
    u32 id = 0xFFFFFFFF, index = 0;
    bool found = false;
    if (r->type == 14) found = SkillSequence(av, r, alternate ? 42 : 41, &id, &index);
    if (!found) {
        AvCharAnim* table = av->model ? AvCharAnimAcquire(av->model, 1) : nullptr;
        found = AvCharAnimLookup(table, av->stance, alternate ? 42 : 41, &id, &index);
        if (table) AvCharAnimRelease(table);
    }
    const float base = activation > 0 && activation < 3600 ? activation : av->attackTime;
    const float x = base * av->attackSpeed * (alternate ? 1.25f : 1.0f);
    AvCharPlayAttack(av, 45, id, found ? (i32)index : -1, x, alternate, r->streak ? r->streak : 2);
    av->hitClass = (u8)a->b;
    if (AvChar* target = a->a ? AvGetCharacter(a->a) : nullptr) AvCharEnterAlert(target);
    PostActivation(av, skill, activation);
}

}  // namespace

u32 AvCharShowAction(AvChar* av, ActionChar* a) {
    switch (a->type) {
    case 5: Emote(av, a); return 1;
    case 6: {
        const u32 profession = Profession(av);
        PlayOnce(av, kCheers[profession <= 10 ? profession : 0][(av->charFlags & AV_CHAR_VARIANT) ? 0 : 1]);
        if (a->b >= 1) AvCharAttachEffectById(av, a->b == 1 ? 352171 : 352174, 0);
        return 1;
    }
    case 7: {
        PlayOnce(av, a->a);
        const i32 n = ((i32)a->b - 3) / 3;
        AvCharAttachEffectById(av, kReactionFiles[n < 1 ? 0 : n > 3 ? 4 : n], 0);
        return 1;
    }
    case 8:
        PlayOnce(av, a->a);
        if (a->b >= 1) AvCharAttachEffectById(av, kReaction2Files[(a->b < 12 ? a->b : 12) - 1], 0);
        return 1;
    case 19:
    case 23: SkillStop(av, a->type); return 1;
    case 20:
        if (Priority(av->currentAction) <= 272) AvCharPlayTableAction(av, 40);
        return 1;
    case 15:
        // The NPC's composite parts changed: its figure takes them on.
        if (av->baseComposite) CpsRebuildNpcGeometry(av->baseComposite, av->agent);
        return 1;
    case 24: av->nextActivation = AvCharBitsFloat(a->a); return 1;
    case 21: AttackSkill(av, a); return 1;
    case 25: SkillActivation(av, a); return 1;
    default: return 0;
    }
}

void AvCharShowEffect(AvChar* av, const EffectChar* e) {
    switch (e->type) {
    case 0:
        if (e->a >= kAuraRows) {
            LogPrintf(2, "Character %u: aura %u dropped", av->agent, e->a);
        } else if (e->b) {
            AvCharAddLink(av, 1, e->a, ConstAuraGet(e->a)->values[1], av->bounds[1][0] / 14.0f, 1);
        } else {
            AvCharRemoveLink(av, 1, e->a);
        }
        break;
    case 1: {
        u32 w[3] = {AvCharFloatBits(16.0f), AvCharFloatBits(0.25f), av->agent};
        FrPostNotice(0x10000072, w, nullptr);
        break;
    }
    case 6: {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(kLevelUpFile, name);
        AvCharAttachGhost(av, name, 0, 0, 0, IsPlayerAvatar(av) ? 5 : 1);
        break;
    }
    case 7:
        // The result of an attack (a miss, a block, ...): both sides turn alert.
        AvCharEnterAlert(av);
        if (e->owner && e->owner->agent)
            if (AvChar* actor = AvGetCharacter(e->owner->agent)) AvCharEnterAlert(actor);
        if (e->b == 0) AvCharSpawnImpact(av, e->a, 1);
        if (e->a && e->a == AvSelectGetTarget()) {
            static const u32 kResults[5] = {471, 473, 475, 476, 478};
            const u32 colour = 0xFFFFFF00;
            if (const CodedString* text = TextFromId(e->b < 5 ? kResults[e->b] : 480))
                AvAgentPostText(av, 0, text, &colour, 0, 0);
        }
        break;
    case 4: FloatNumber(av, 1149, e->a, 0xFF00FF00); break;
    case 5: {
        static const u32 kColours[4] = {0xFF0000FF, 0xFFFF0000, 0xFFFADC46, 0xFF7D6E96};
        FloatNumber(av, 1150, e->b, e->a < 4 ? kColours[e->a] : 0xFFFFFFFF);
        break;
    }
    case 9: AvCharAttachEffectById(av, EffectFile(e->b), e->a); break;
    case 11: {
        // A bar change: a gain glows, a loss of health flashes.
        const float delta = AvCharBitsFloat(e->c);
        if (e->b == 0) {
            AvCharAttachEffectById(av, 9185, 0);
        } else if (delta > 0) {
            AvChar* source = e->a ? AvGetCharacter(e->a) : nullptr;
            const bool player = IsPlayerAvatar(av) || (source && IsPlayerAvatar(source));
            wchar name[FILE_ID_NAME_CHARS];
            FileMakeIdName(9185, name);
            AvCharAttachGhost(av, name, 0, 0, 0, player ? 4 : 0);
        } else if (delta < 0) {
            AvCharEnterAlert(av);
            AvCharHitFlash(av, 1);
            AvCharAttachEffectById(av, 9182, 0);
        }
        if (e->b == 1 && !(e->f & 1)) AvCharPresentDamage(av, e->a, delta, AvCharBitsFloat(e->d), e->e, delta > 0);
        break;
    }
    case 13: AvAgentPostNumber(av, 0, 0, e->b); break;
    case 10: {
        const float x = AvCharBitsFloat(e->d), y = AvCharBitsFloat(e->e);
        if (!isfinite(x) || !isfinite(y)) break;
        const MapPoint p = {x, y, e->c, nullptr};
        const Vec3 at = {x, y, MapGetAltitude(&p, 5.0f)};
        // f: the size (the ghost's life in seconds) and the extra number (its team).
        AvCharPlaceGhost(av, EffectFile(e->b), &at, e->f & 0xFF, 0, e->f >> 8 & 0xFF);
        break;
    }
    default: break;
    }
}

void AvCharHitFlash(AvChar* av, u32 on) {
    if (on) {
        if (!AvHidingEnabled() || (av->charFlags & AV_CHAR_HIT_FLASH)) return;
        av->charFlags |= AV_CHAR_HIT_FLASH;
        if (av->model) ModelAddEffect(av->model, 8);
        AvCharScheduleEvent(av, 0.1f, 13, 0, 0);
    } else {
        av->charFlags &= ~AV_CHAR_HIT_FLASH;
        if (av->model) ModelRemoveEffect(av->model, 8);
    }
}

void AvCharFlinch(AvChar* av, u32 critical) {
    if ((av->actionFlags & 0x10) || (av->charFlags & AV_CHAR_DEAD) || !av->model) return;
    const u32 action = (av->shown.status & 0x4000) ? 54 : 53;
    AvCharAnim* table = AvCharAnimAcquire(av->model, 1);
    u32 id = 0, index = 0;
    const u32 found = AvCharAnimLookup(table, av->stance, action, &id, &index);
    if (table) AvCharAnimRelease(table);
    if (!found) return;
    if (critical)
        ModelPlaySequenceTimed(av->model, index, 0, 0.4f, 0.1f, 0.3f, 0.8f);
    else
        ModelPlaySequenceTimed(av->model, index, 0, 0.25f, 0.05f, 0.2f, 0.5f);
}

void AvCharSpawnImpact(AvChar* victim, u32 attacker, u32 kind) {
    static const u32 kFiles[3] = {9172, 284021, 80843};
    if (kind > 2) return;
    Vec3 from = victim->position;
    if (attacker) AvGetPosition(&from, attacker);
    float dx = from.x - victim->position.x, dy = from.y - victim->position.y;
    if (dx == 0 && dy == 0) dx = dy = 1;
    const float len = sqrtf(dx * dx + dy * dy), reach = victim->bounds[1][0] * 0.5f;
    const Vec3 at = {victim->position.x + dx / len * reach, victim->position.y + dy / len * reach,
                     victim->position.z - victim->bounds[1][1] * 0.45f};
    AvChar* source = attacker ? AvGetCharacter(attacker) : nullptr;
    const bool player = IsPlayerAvatar(victim) || (source && IsPlayerAvatar(source));
    AvCharPlaceGhost(victim, kFiles[kind], &at, 0, player ? 4 : 0);
}

// The number a change of health floats up, shown to the player whose character it touches
// (and to an observer of the avatar followed); the interface hears of the damage taken, and a
// hit on a character not seen flashes the screen. The presented health then takes the change.
void AvCharPresentDamage(AvChar* av, u32 source, float delta, float applied, u32 extra, u32 gain) {
    const AvServices* s = AvGetServices();
    const u32 own = s->getOwnPlayerAgent ? s->getOwnPlayerAgent() : 0;
    const bool observed = IsPlayerAvatar(av) && s->isObserving && s->isObserving();
    if ((own && (av->agent == own || source == own)) || observed) {
        // The delta comes from the server: a value beyond any health is held to a safe range.
        float v = (float)av->shown.bars[1].max * delta;
        if (!(v > -1e9f && v < 1e9f)) v = v > 0 ? 1e9f : v < 0 ? -1e9f : 0;
        const i32 d = (i32)lroundf(v);
        const u32 colour = gain ? 0xFF00FFFF : (observed || av->allegiance != 3) ? 0xFFFF8080 : 0xFFFFFF00;
        if ((observed || colour == 0xFFFF8080) && !(d > 0 || (gain && d >= 0))) {
            u32 w[2] = {(u32)-d, extra};
            FrPostNotice(0x1000000B, w, nullptr);
        }
        if (av->opacity) {
            // The extra value is the skill the change came from, shown with the number.
            if (extra)
                AvAgentPostSkillNotice(av, extra, (u32)d, source, 0);
            else
                AvAgentPostNumber(av, 0, source, (u32)d);
        } else if (!observed && colour == 0xFFFF8080) {
            u32 w[2] = {colour, 1};
            FrPostNotice(0x1000001F, w, nullptr);
        }
    }
    if (!(av->charFlags & AV_CHAR_DEAD)) AvCharBarApplyDelta(&av->shown.bars[1], applied);
}

void AvCharPresentHit(AvChar* attacker, u32 victimAgent, u32 flags, u32 item) {
    AvChar* victim = victimAgent ? AvGetCharacter(victimAgent) : nullptr;
    if (!victim) return;
    AvCharPresentHitSound(attacker, victim, flags, item);
    AvCharSpawnImpact(victim, attacker ? attacker->agent : 0, (flags & 1) ? 2 : 0);
    if (!(flags & 0x10000)) AvCharFlinch(victim, flags & 1);
}
