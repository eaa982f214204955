// What cinematics do with character avatars: fading the whole figure, emotes, and the voice a
// character speaks with.
#include <map>

#include "Av/Av.h"
#include "Av/AvChar.h"
#include "Snd/Snd.h"

namespace {

// The voice of each speaking character: the layer's own handle to the sound.
std::map<u32, Handle> g_voices;

}  // namespace

void AvFadeChar(u32 agent, float opacity, u32 ms) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) return;
    if (!(opacity >= 0.0f)) opacity = 0.0f;  // NaN too
    if (opacity > 1.0f) opacity = 1.0f;
    av->targetAlpha = opacity;
    if (ms) {
        av->alphaRate = (opacity - av->alpha) / ((float)ms / 1000.0f);
        if (av->alphaRate != 0) return;
    }
    av->alpha = opacity;
    av->alphaRate = 0;
    AvAgentSetDesiredOpacity(av, (u8)(av->alpha * 255));
}

i32 AvPlayCharEmote(u32 agent, u32 family, u32 loop, u32 offset) {
    AvChar* av = AvGetCharacter(agent);
    return av ? AvCharPlayEmote(av, family, loop, offset) : -1;
}

void AvStopCharEmote(u32 agent) {
    if (AvChar* av = AvGetCharacter(agent)) AvCharStopEmote(av);
}

void AvAttachCharVoice(u32 agent, Handle sound) {
    if (!sound || !AvGetCharacter(agent)) return;
    AvDetachCharVoice(agent);
    g_voices[agent] = HandleDuplicate(sound);
}

void AvDetachCharVoice(u32 agent) {
    auto it = g_voices.find(agent);
    if (it == g_voices.end()) return;
    SndStop(it->second, 0);
    HandleClose(it->second);
    g_voices.erase(it);
}

void AvCharVoicesRelease() {
    while (!g_voices.empty()) AvDetachCharVoice(g_voices.begin()->first);
}
