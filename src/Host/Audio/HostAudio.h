// The machine's sound devices as the sound library counts them. Linux offers no list in
// the form the library asks for, so the counts are kept here; the device stand-ins and the
// tests set them.
#pragma once

struct HostAudioDeviceCounts {
    int outputs;
    int inputs;
};

HostAudioDeviceCounts HostAudioGetDeviceCounts();
void HostAudioSetDeviceCounts(int outputs, int inputs);
