// What cinematics do with character avatars: fading the whole figure, emotes, overlay
// sequences, and the voice a character speaks with.
#include "Av/Av.h"
#include "Av/AvChar.h"

void AvFadeChar(u32 agent, float opacity, u32 ms) {
    AvChar* av = AvGetCharacter(agent);
    if (!av) return;
    if (!(opacity >= 0.0f)) opacity = 0.0f;  // NaN too
    if (opacity > 1.0f) opacity = 1.0f;
    av->targetAlpha = opacity;
    if (ms) {
        // The rate is opacity per second: from 1.0 to 0.25 in 1500 ms gives -0.75 / 1.5 = -0.5.
        // With a rate set, the function leaves alpha to be moved later towards targetAlpha.
        av->alphaRate = (opacity - av->alpha) / ((float)ms / 1000.0f);
        // A rate of 0 means the figure already has this opacity, so it is settled at once like a
        // call without a duration.
        if (av->alphaRate != 0) return;
    }
    av->alpha = opacity;
    av->alphaRate = 0;
    AvAgentSetDesiredOpacity(av, (u8)(av->alpha * 255));
}

i32 AvPlayCharEmote(u32 agent, u32 family, u32 loop, u32 offset) {
    AvChar* av = AvGetCharacter(agent);
    // Returns -1 when the agent has no avatar.
    return av ? AvCharPlayEmote(av, family, loop, offset) : -1;
}

void AvStopCharEmote(u32 agent) {
    if (AvChar* av = AvGetCharacter(agent)) AvCharStopEmote(av);
}

void AvCharPlayOverlaySequence(AvChar* av, u32 id, u32 once) {
    // Without once the sequence is also played frozen, which lets AvCharSetOverlaySequence place
    // its phase by hand.
    if (av->model) ModelPlayDeformers(av->model, id, 1.0f, once ? MDL_PLAY_ONCE : MDL_PLAY_ONCE | MDL_PLAY_FROZEN);
}

void AvCharStopOverlaySequence(AvChar* av, u32 id) {
    if (av->model) ModelStopDeformers(av->model, id);
}

void AvCharSetOverlaySequence(AvChar* av, u32 id, float value) {
    if (av->model) ModelSetDeformerPhase(av->model, id, value);
}

void AvPlayCharSequenceBlend(u32 agent, u32 id, u32 once) {
    if (AvChar* av = AvGetCharacter(agent)) AvCharPlayOverlaySequence(av, id, once);
}

void AvStopCharSequenceBlend(u32 agent, u32 id) {
    if (AvChar* av = AvGetCharacter(agent)) AvCharStopOverlaySequence(av, id);
}

void AvSetCharSequenceBlend(u32 agent, u32 id, float value) {
    if (AvChar* av = AvGetCharacter(agent)) AvCharSetOverlaySequence(av, id, value);
}

void AvAttachCharVoice(u32 agent, Handle sound) {
    AvChar* av = AvGetCharacter(agent);
    // A null sound is ignored and does not stop the voice; that takes AvDetachCharVoice.
    if (av && sound) AvCharSetVoice(av, sound);
}

void AvDetachCharVoice(u32 agent) {
    if (AvChar* av = AvGetCharacter(agent)) AvCharStopVoice(av);
}
