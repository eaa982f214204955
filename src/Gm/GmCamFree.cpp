// The free camera's keys: the game view hands them over while the free camera is requested,
// and the camera keeps which of its movement keys are held and its speed scale.
#include "Gm/Gm.h"

namespace {

struct FreeKeys {
    u32 bits = 0;
    float speed = 1.0f;
};
FreeKeys g_free;

struct KeyBit {
    u32 key, bit, opposite, handled;
};
const KeyBit kKeys[] = {
    {87, 0x1, 0x2, 1},     {83, 0x2, 0x1, 1},    {65, 0x4, 0x8, 1},     {68, 0x8, 0x4, 1},
    {27, 0x10, 0x20, 1},   {26, 0x20, 0x10, 1},  {0, 0x40, 0, 0},       {81, 0x80, 0x100, 1},
    {69, 0x100, 0x80, 1},  {50, 0x200, 0x400, 1}, {90, 0x400, 0x200, 1},
};

const KeyBit* Find(u32 key) {
    for (const KeyBit& k : kKeys)
        if (k.key == key) return &k;
    return nullptr;
}

}  // namespace

void GmCamRegisterFreeKeys(HFrame frame) {
    static const u32 kCodes[] = {87, 65, 83, 68, 81, 69, 50, 90, 27, 26, 0, 7, 8};
    for (u32 code : kCodes) FrAddHotKey(frame, code, 4);
}

u32 GmCamFreeKeyDown(u32 key) {
    if (key > 90) return 0;
    if (key == 7 || key == 8) {
        g_free.speed *= key == 7 ? 0.75f : 1.3333334f;
        return 1;
    }
    const KeyBit* k = Find(key);
    if (!k) return 0;
    g_free.bits = (g_free.bits | k->bit) & ~k->opposite;
    return k->handled;
}

u32 GmCamFreeKeyUp(u32 key) {
    if (key > 90) return 0;
    const KeyBit* k = Find(key);
    if (!k) return 0;
    g_free.bits &= ~k->bit;
    return k->handled;
}

u32 GmCamGetFreeKeys() { return g_free.bits; }
float GmCamGetFreeSpeedScale() { return g_free.speed; }
