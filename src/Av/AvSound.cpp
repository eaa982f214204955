// The avatars' incidental sounds: so far the hit-sound category of a weapon kind, which a
// character's main-hand weapon gives it as its sound class.
#include "Av/AvChar.h"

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
