// The avatars' incidental sounds and the music that follows the battle around the camera.
// Positions are world positions; `player` is non-zero for sounds of the player's avatar, which
// play in the interface class. Game thread only.
#pragma once
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Mdl/Mdl.h"

// ---- one-shot sounds ----
void AvSoundInit();
void AvSoundShutdown();
// A footstep sound of the character model for the foot (0, 1), the primary profession (0 none)
// and the ground kind (1..12; 13 and above are silent).
void AvSoundPlayFootstep(HModel model, u32 foot, u32 profession, u32 ground, const Vec3* at, u32 player);
// The armour rustle that goes with a footstep, chosen by the first material bit present.
void AvSoundPlayRustle(u32 materials, const Vec3* at, u32 player);
// A hit on a body of the category (0..15) by one of the damage kinds in the mask.
void AvSoundPlayHit(HModel model, u32 category, u32 kinds, const Vec3* at, float range, u32 critical,
                    u32 killing, u32 player);
// The whoosh of a missile that flies for the seconds from one point to another.
void AvSoundPlayWhoosh(const Vec3* from, const Vec3* to, float seconds, u32 player);
// A random sound of the model's event (0: impact, 1..5 the others); a null model is silent.
void AvSoundPlayModelEvent(HModel model, u32 event, const Vec3* at, u32 player);
// A fixed sound: index 0 and below pick the category defaults from the end (0: the last).
void AvSoundPlayFixed(i32 index, const Vec3* at, u32 player);
void AvSoundPlayAt(const wchar* name, const Vec3* at, u32 player);
// The scripted effect sound with its three script values.
void AvSoundPlayScripted(u32 a, u32 bits, u32 c, const Vec3* at, u32 player);
// The hit meter: hits of roughly the last 4.5 to 6 seconds on the avatar clock.
u32 AvSoundHitMeterTotal();

// ---- music ----
void AvMusicInit();
void AvMusicShutdown();
void AvMusicUpdate(float seconds);
// The player's side fought just now.
void AvMusicNoteCombat();
void AvMusicPlayCue(u32 cue);
void AvMusicNoteEvent(u32 agent, u32 hash);
void AvMusicForgetAvatar(u32 agent);
// The combat flag and the last threat ratio (for tests and reports).
u32 AvMusicInCombat();
float AvMusicThreatRatio();
// How many music events are recorded.
u32 AvMusicEventCount();

// ---- character avatars ----
class AvChar;
namespace IAgentView {
struct EffectChar;
}
// A footstep of the foot (0, 1): its sound by the ground under the avatar and the rustle.
void AvCharPlayFootstep(AvChar* av, u32 foot);
// The swing of an attack: the weapon model's swing sound (event sound 5) at the avatar, once
// the avatar has been drawn.
void AvCharPlaySwing(AvChar* av);
// The hit sound of an attacker (null: none known) on a victim; flags bit 0 critical, 0x40000
// silent, 0x80000 the weapon class of the item instead of the attacker's.
void AvCharPresentHitSound(AvChar* attacker, AvChar* victim, u32 flags, u32 item);
// The sounds and combat notes of a damage effect shown on its victim.
void AvCharDamageSounds(AvChar* victim, const IAgentView::EffectChar* e);
