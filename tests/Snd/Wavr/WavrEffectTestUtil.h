// A system to run effect units in, direct calls of their callbacks, and numpy/scipy as the
// oracle for filter outputs.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Snd/Wavr/WavrDsp.h"
#include "Snd/Wavr/WavrSystem.h"

namespace WavrTest {

class UnitSystem {
public:
    explicit UnitSystem(int rate = 48000, int speakerMode = WAVR::SPEAKERMODE_STEREO, unsigned block = 256);
    ~UnitSystem();
    // A unit of the registered type.
    WAVR::DSPI* unit(int type);
    WAVR::SystemI* sys = nullptr;

private:
    std::vector<WAVR::DSPI*> mUnits;
};

// The unit's read callback with the mask; returns the output.
std::vector<float> RunUnit(WAVR::DSPI* unit, const std::vector<float>& in, int channels, uint32_t mask = 0xFFFF,
                           int outChannels = 0);
// The same, block by block.
std::vector<float> RunUnitBlocks(WAVR::DSPI* unit, const std::vector<float>& in, int channels, unsigned block,
                                 uint32_t mask = 0xFFFF);
float Param(WAVR::DSPI* unit, int index, std::string* text = nullptr);
// The set-parameter callback itself (no clamping by the unit object).
int SetDirect(WAVR::DSPI* unit, int index, float value);

// Runs a Python program on the float arrays written to files; its standard output is taken
// as whitespace-separated floats. The program finds the inputs as np arrays x0, x1, ...
std::vector<float> Python(const std::string& program, const std::vector<std::vector<float>>& inputs);
bool HaveScipy();

std::vector<float> Sine(double frequency, double rate, size_t frames, int channels, float amplitude = 1.0f);
std::vector<float> Noise(size_t count, uint32_t seed);

}  // namespace WavrTest
