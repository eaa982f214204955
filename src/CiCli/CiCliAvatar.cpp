// The cinematic's calls into the character avatars: the avatar layer sits below the
// cinematics client, so the client reaches it directly and installs these calls as its
// default at start-up.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "CiCli/CiCli.h"
#include "CiCli/CiCliScript.h"

namespace {

bool Position(u32 agent, float out[3]) {
    if (!AvIsAgentValid(agent)) return false;
    Vec3 p;
    AvGetPosition(&p, agent);
    out[0] = p.x, out[1] = p.y, out[2] = p.z;
    return true;
}

float Height(u32 agent) { return AvIsAgentValid(agent) ? AvGetHeight(agent) : 0.0f; }

void Fade(u32 agent, u32 ms, float opacity) { AvFadeChar(agent, opacity, ms); }

void Emote(u32 agent, u32 family, u32 loop, u32 offset) { AvPlayCharEmote(agent, family, loop, offset); }

void Weapons(u32 agent, u32 reset) {
    if (AvIsAgentValid(agent)) AvRefreshCharWeapons(agent, reset);
}

}  // namespace

extern const CiCliCharServices kCiCliAvatarCalls = {
    AvIsAgentValid,  Position,          Height,           Fade,    Emote,
    AvStopCharEmote, AvPlayCharSequenceBlend, AvStopCharSequenceBlend, AvSetCharSequenceBlend,
    Weapons,         AvAttachCharVoice, AvDetachCharVoice,
};
