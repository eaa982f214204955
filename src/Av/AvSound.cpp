// The avatars' incidental sounds: the hit-sound category of a weapon kind, which a character's
// main-hand weapon gives it as its sound class, and the sound a character speaks, which stays
// at its position while it plays.
#include "Av/AvChar.h"
#include "Snd/Snd.h"

u32 AvSoundWeaponCategory(u32 weaponType) {
    switch (weaponType) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7: return 10;
    case 8: return 14;
    case 11: return 11;
    case 13: return 10;
    default: return 3;
    }
}

namespace {

const u32 kSoundKeepOwnFlag = 0x40;
const u32 kSoundPlayerFlag = 0x2000;

void At(const AvChar* av, float out[3]) {
    out[0] = av->position.x;
    out[1] = av->position.y;
    out[2] = av->position.z;
}

}  // namespace

Handle AvPlayCharSound(u32 agent, const wchar* name, u32 flags) {
    AvChar* av = AvGetCharacter(agent);
    if (!av || !name) return 0;
    if (av->speechSound && SndIsActive(av->speechSound)) return av->speechSound;
    HandleCloseSafe(av->speechSound);
    av->speechSound = 0;
    flags &= ~kSoundKeepOwnFlag;
    if (av->playerNumber) flags |= kSoundPlayerFlag;
    float at[3];
    At(av, at);
    av->speechSound = SndPlay3d(name, flags, at, 0.0f);
    return av->speechSound;
}

void AvCharUpdateSounds(AvChar* av) {
    if (!av->speechSound) return;
    float at[3];
    At(av, at);
    if (SndIsActive(av->speechSound) && SndSetPosition(av->speechSound, at)) return;
    HandleCloseSafe(av->speechSound);
    av->speechSound = 0;
}

void AvCharReleaseSounds(AvChar* av) {
    HandleCloseSafe(av->speechSound);
    av->speechSound = 0;
}
