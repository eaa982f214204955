// Channel groups: a tree whose root is the system's master group; volume and pitch multiply
// and mute and pause combine along a channel's path to the root.
#pragma once
#include "Snd/Wavr/WavrTypes.h"

namespace WAVR {

class DSPI;
class SystemI;

class ChannelGroupI {
public:
    int release();
    int releaseInternal();
    int addGroup(ChannelGroupI* child);
    int setVolume(float volume);
    int setPitch(float pitch);
    int setPaused(bool p) { return applyPaused(p, true); }
    int setMute(bool m) { return applyMute(m, true); }
    int updateFinalVolume();
    int updateFinalPitch();
    int applyPaused(bool paused, bool store);
    int applyMute(bool mute, bool store);
    // Whether this group or any ancestor is paused (muted).
    bool pausedOnPath() const;
    bool mutedOnPath() const;
    int numChannels() const { return channels.count(); }

    LinkedListNode node;  // in the parent's children
    SystemI* system = nullptr;
    DSPI* head = nullptr;
    DSPI* target = nullptr;
    char* name = nullptr;
    ChannelGroupI* parent = nullptr;
    ChannelGroupI* children = nullptr;  // sentinel
    LinkedListNode channels;
    float volume = 1.0f;
    float finalVolume = 1.0f;
    int reserved[2] = {};
    float directGain = 1.0f;
    float reverbGain = 1.0f;
    float pitch = 1.0f;
    float finalPitch = 1.0f;
    uint8_t mute = 0;
    uint8_t paused = 0;
    LinkedListNode systemNode;  // in the system's list of all groups
};

}  // namespace WAVR
