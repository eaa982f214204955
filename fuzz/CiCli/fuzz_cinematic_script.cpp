// Whatever a game server may send as a cinematic script: parsed, every trigger fired with a
// character bound to a few tokens, the clock run on in uneven steps with the camera computed
// each frame, then destroyed. Nothing may end the process or run for ever.
#include <math.h>
#include <stddef.h>
#include <stdint.h>

#include "CiCli/CiCli.h"
#include "CiCli/CiCliScript.h"

namespace {

u32 Valid(u32 agent) { return agent == 7; }
bool Position(u32, float out[3]) {
    out[0] = 10, out[1] = 20, out[2] = 30;
    return true;
}
float Height(u32) { return 90; }
void Notice(u32, const void*) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const CiCliCharServices services = {Valid, Position, Height};
    CiCliSetCharServices(&services);
    CiCliSetNoticeHook(Notice);
    CiCliScript* s = CiCliScriptCreate((u32)size, data);
    for (u32 token = 0; token < 4; token++) CiCliScriptAddCharacter(s, token, 7 + token % 2, u"Extra");
    for (u32 t = 0; t < s->triggers.size() && t < 16; t++) CiCliScriptFireTrigger(s, t);
    for (u32 frame = 0; frame < 64; frame++) {
        CiCliScriptAdvance(s, frame % 3 == 0 ? 0.016f : 0.7f * (float)frame);
        float cam[3], look[3], fov;
        u32 flags = 0;
        CiCliCameraUpdate(s, cam, look, &fov, &flags);
        if (!(fov >= 0.5f && fov <= 2.4f)) __builtin_trap();
    }
    CiCliScriptDestroy(s);
    return 0;
}
