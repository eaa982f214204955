/*
 * Drives single effect units outside a mix, so that a test can feed samples in and compare what
 * comes out. A UnitSystem sets up a non-realtime, no-sound system and owns the units it creates.
 * The run helpers call a unit's read callback directly on interleaved floats, and the unit keeps
 * its state from one call to the next. Signal generators supply repeatable input, and a Python
 * bridge computes reference output.
 */
#include "WavrEffectTestUtil.h"

#include <cmath>
#include <cstdio>
#include <sstream>

#include "Snd/Wavr/Wavr.h"
#include "WavrTestUtil.h"

using namespace WAVR;

namespace WavrTest {

UnitSystem::UnitSystem(int rate, int speakerMode, unsigned block) {
    HSystem h = nullptr;
    EXPECT_EQ(System_Create(&h), 0);
    EXPECT_EQ(System::setOutput(h, OUTPUTTYPE_NOSOUND_NRT), 0);
    EXPECT_EQ(System::setDSPBufferSize(h, block, 2), 0);
    EXPECT_EQ(System::setSpeakerMode(h, speakerMode), 0);
    sys = h;
    EXPECT_EQ(sys->setSoftwareFormat(rate, FORMAT_PCM16, 8, 1), 0);
    EXPECT_EQ(System::init(h, 8, INIT_STREAM_FROM_UPDATE, nullptr), 0);
}

// Units go before the system that created them. Pointers from unit() end here, so tests must not
// release them or keep them longer.
UnitSystem::~UnitSystem() {
    for (DSPI* u : mUnits) u->release(true);
    System::release(sys);
}

DSPI* UnitSystem::unit(int type) {
    DSPI* u = nullptr;
    EXPECT_EQ(sys->createDSPByType(type, &u), 0) << "type " << type;
    if (u) mUnits.push_back(u);
    return u;
}

std::vector<float> RunUnit(DSPI* unit, const std::vector<float>& in, int channels, uint32_t mask, int outChannels) {
    if (!outChannels) outChannels = channels;
    size_t frames = in.size() / channels;
    // Sized for the wider of the two layouts. The filler 12345 lies far outside normal sample
    // range, so a sample the callback leaves unwritten shows up in a comparison.
    std::vector<float> out(frames * (outChannels > channels ? outChannels : channels), 12345.0f);
    unit->state.speakerMask = mask;
    unit->state.instance = unit;
    EXPECT_EQ(unit->description.read(&unit->state, const_cast<float*>(in.data()), out.data(), (unsigned)frames,
                                     channels, outChannels),
              0);
    return out;
}

std::vector<float> RunUnitBlocks(DSPI* unit, const std::vector<float>& in, int channels, unsigned block,
                                 uint32_t mask) {
    std::vector<float> out;
    size_t frames = in.size() / channels;
    // The last block may be shorter: 2000 frames in blocks of 256 give seven full blocks and one
    // of 208.
    for (size_t f = 0; f < frames; f += block) {
        size_t n = frames - f < block ? frames - f : block;
        std::vector<float> part(in.begin() + f * channels, in.begin() + (f + n) * channels);
        std::vector<float> o = RunUnit(unit, part, channels, mask);
        out.insert(out.end(), o.begin(), o.end());
    }
    return out;
}

float Param(DSPI* unit, int index, std::string* text) {
    float v = -999;
    char t[32] = {};
    EXPECT_EQ(unit->getParameter(index, &v, t, sizeof t), 0);
    if (text) *text = t;
    return v;
}

// Calls the callback without going through DSPI::setParameter, so the test sees the callback's own
// result for a raw index and value.
int SetDirect(DSPI* unit, int index, float value) {
    unit->state.instance = unit;
    return unit->description.setParameter(&unit->state, index, value);
}

std::vector<float> Python(const std::string& program, const std::vector<std::vector<float>>& inputs) {
    std::string prelude = "import sys, numpy as np\nimport scipy.signal as sig\n";
    for (size_t i = 0; i < inputs.size(); i++) {
        std::string path = TempPath("pyin" + std::to_string(i) + ".f32");
        FILE* f = fopen(path.c_str(), "wb");
        EXPECT_TRUE(f);
        if (!f) return {};
        fwrite(inputs[i].data(), sizeof(float), inputs[i].size(), f);
        fclose(f);
        prelude.append("x").append(std::to_string(i)).append(" = np.fromfile('").append(path);
        prelude += "', dtype=np.float32).astype(np.float64)\n";
    }
    std::string script = TempPath("oracle.py");
    FILE* f = fopen(script.c_str(), "w");
    if (!f) return {};
    fputs((prelude + program + "\n").c_str(), f);
    fclose(f);
    // Error output is merged in so that a failed script's message reaches the test log. Parsing
    // stops at the first token that is not a number.
    std::string text = Shell("/usr/bin/python3 '" + script + "' 2>&1");
    std::istringstream is(text);
    std::vector<float> out;
    double v;
    while (is >> v) out.push_back((float)v);
    if (out.empty()) ADD_FAILURE() << "python: " << text.substr(0, 2000);
    return out;
}

bool HaveScipy() {
    // Runs once per process. Output ahead of "ok", such as a warning, counts as not available.
    static const bool have = Shell("/usr/bin/python3 -c 'import scipy.signal' 2>&1 && echo ok").find("ok") == 0;
    return have;
}

std::vector<float> Sine(double frequency, double rate, size_t frames, int channels, float amplitude) {
    std::vector<float> v(frames * channels);
    for (size_t f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++)
            v[f * channels + c] = amplitude * (float)std::sin(2 * M_PI * frequency * (double)f / rate);
    return v;
}

std::vector<float> Noise(size_t count, uint32_t seed) {
    std::vector<float> v(count);
    uint32_t s = seed;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Seed 0 first gives 3960563 / 2^24 = 0.236, which
        // maps to about -0.422.
        x = ((float)(s >> 8) / (float)(1u << 24)) * 1.6f - 0.8f;
    }
    return v;
}

}  // namespace WavrTest
