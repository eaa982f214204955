#include "Host/Audio/HostAudio.h"

#include <atomic>

namespace {

std::atomic<int> s_outputs{0};
std::atomic<int> s_inputs{0};

}  // namespace

HostAudioDeviceCounts HostAudioGetDeviceCounts() { return {s_outputs.load(), s_inputs.load()}; }

void HostAudioSetDeviceCounts(int outputs, int inputs) {
    s_outputs = outputs;
    s_inputs = inputs;
}
