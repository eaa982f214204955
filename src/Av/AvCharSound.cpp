// What character avatars sound: footsteps with the armour rustle (and the print they leave), the hit on a victim, the
// hurt sound of damage, and the combat notes that drive the music.
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvGhost.h"
#include "Av/AvInt.h"
#include "Av/AvSound.h"
#include "Av/Cps.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Map.h"

namespace {

// Foot link keys: foot 0, foot 1.
const u32 kFootLinks[2] = {0x0932A411, 0x5F19F6F2};
// The body part a hit lands on.
const u32 kHitParts[8] = {2, 2, 2, 3, 3, 4, 5, 6};

u32 IsPlayerAvatar(const AvChar* av) { return (av->charFlags & AV_CHAR_PLAYER_AVATAR) ? 1 : 0; }

// The surface flags of a body part for sounds: the material bits the rustle picks from.
u32 PartFlags(u32 f) {
    u32 out = f & 0x81;
    if (f & (1u << 4)) out |= 0x20;
    if (f & (1u << 3)) out |= 0x40;
    if (f & (1u << 10)) out |= 0x4;
    if (f & (1u << 11)) out |= 0x2;
    if (f & (1u << 8)) out |= 0x100;
    if (f & (1u << 13)) out |= 0x10;
    if (f & (1u << 14)) out |= 0x200;
    return out ? out : 8;
}

// A footstep rustles the gear of body parts 3 and 2: for players the item classes their
// composite wears in those slots, for other characters the flags of their model.
u32 MaterialFlags(const AvChar* av) {
    if (!av->playerNumber) return PartFlags(av->model ? ModelGetFlags(av->model) : 0);
    u32 f3 = av->baseComposite ? CpsGetItemClassFlags(av->baseComposite, 3) : 0;
    u32 f2 = av->baseComposite ? CpsGetItemClassFlags(av->baseComposite, 2) : 0;
    return PartFlags(f3) | PartFlags(f2);
}

}  // namespace

void AvCharPlayFootstep(AvChar* av, u32 foot) {
    foot &= 1;
    Vec3 at = av->position;
    if ((av->flags & AV_FLAG_DRAWN) && av->model) {
        Vec3 link;
        if (AvUtilGetLinkPosition(av->model, kFootLinks[foot], &link)) at = link;
    }
    const MapPoint point = {av->position.x, av->position.y, av->plane, nullptr};
    u32 surface = AvCharFootstepSurface(av, &point);
    if (!surface) surface = av->plane ? 12 : 4;
    u32 player = IsPlayerAvatar(av);
    if (surface / 4) AvSoundPlayFootstep(av->model, foot, av->shown.primary, surface / 4, &at, player);
    AvSoundPlayRustle(MaterialFlags(av), &at, player);
    const f32 facing[2] = {av->facing.x, av->facing.y};
    u32 kind = (av->charFlags & AV_CHAR_VARIANT) ? foot : foot ? 3 : 2;
    AvFootprintAdd(&point, &at, facing, av->scale, kind);
}

void AvCharPlaySwing(AvChar* av) {
    if (!(av->flags & AV_FLAG_DRAWN)) return;
    // Without a main-hand item the model itself swings; else the item the base composite shows
    // in its main hand (slot 0).
    if (av->mainType == AV_CHAR_NO_ITEM_TYPE) {
        AvSoundPlayModelEvent(av->model, 5, &av->position, IsPlayerAvatar(av));
        return;
    }
    HModel weapon = av->baseComposite ? CpsGetSlotModel(av->baseComposite, 0) : nullptr;
    AvSoundPlayModelEvent(weapon, 5, &av->position, IsPlayerAvatar(av));
    HandleCloseSafe(weapon);
}

void AvCharPresentHitSound(AvChar* attacker, AvChar* victim, u32 flags, u32 item) {
    if (!victim || (flags & 0x40000)) return;
    u32 category = (flags & 0x80000) ? AvCharItemSoundClass(item) : attacker ? attacker->weaponSoundClass : 0;
    u32 range = attacker && IsPlayerAvatar(attacker) &&
                (attacker->stance == 4 || attacker->stance == 7 || attacker->stance == 8);
    u32 part = kHitParts[RandomU32() % 8];
    u32 killing = victim->data && victim->data->bars[1].current <= 0;
    AvSoundPlayHit(victim->model, category, 1u << part, &victim->position, range ? 2000.0f : 0.0f, flags & 1,
                   killing, IsPlayerAvatar(victim) || (attacker && IsPlayerAvatar(attacker)));
}

void AvCharDamageSounds(AvChar* victim, const IAgentView::EffectChar* e) {
    float delta = AvCharBitsFloat(e->b);
    if (delta != 0 && RandomFloat() < -2 * delta) {
        u32 size = delta > -0.25f ? 2 : delta > -0.5f ? 3 : 4;
        AvSoundPlayModelEvent(victim->model, size, &victim->position, IsPlayerAvatar(victim));
    }
    u32 source = e->owner ? e->owner->agent : e->a;
    AvChar* attacker = source ? AvGetCharacter(source) : nullptr;
    if (attacker && ((attacker->charFlags ^ victim->charFlags) & AV_CHAR_PARTY)) AvMusicNoteCombat();
    if (!(e->flags & 0x20000)) {
        // A shot's hit (type 12) sounds the item it names; a skill's follow-up (22) is silent.
        u32 flags = e->e, item = 0;
        if (e->owner && e->owner->type == 22) flags |= 0x40000;
        if (e->owner && e->owner->type == 12) {
            flags |= 0x80000;
            item = e->owner->b;
        }
        AvCharPresentHit(attacker, victim->agent, flags | (e->flags & 0x10000), item);
    }
}
