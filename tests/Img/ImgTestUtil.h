// Helpers of the image library tests: level tables, pictures, and the outside oracles
// (Pillow and numpy through the system's Python, libsquish linked in).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Img/ImgInternal.h"
#include "Support/TestPython.h"
#include "Support/TestRng.h"

namespace imgtest {

// A chain with its level table filled.
struct Chain {
    void* block = nullptr;
    void* levels[IMG_MAX_LEVELS] = {};
    u32* palette = nullptr;
    u32 count = 0;
    Chain() = default;
    Chain(ImgFormat f, u32 w, u32 h, u32 n = 0, bool withPalette = false) {
        ImgSize s = {w, h};
        block = ImgChainAlloc(f, &s, n, withPalette ? &palette : nullptr);
        count = ImgChainLevels(block, levels);
        for (u32 i = 0; i < count; i++) memset(levels[i], 0, (size_t)ImgLevelSize(f, &s, i));
    }
    ~Chain() { ImgChainFree(block); }
    Chain(const Chain&) = delete;
    Chain& operator=(const Chain&) = delete;
    u8* At(u32 i) { return (u8*)levels[i]; }
    u32* Argb(u32 i = 0) { return (u32*)levels[i]; }
};

using dmtest::Rng;

// The 1024 x 1024 photograph of the tests, as ARGB 8888 (opaque).
const std::vector<u32>& Photo();
// A smooth test picture (gradients and soft shapes), ARGB 8888.
std::vector<u32> Smooth(u32 w, u32 h);

// Scratch files and the Python oracles.
using dmtest::ReadBytes;
using dmtest::RunPython;
using dmtest::ScratchPath;
using dmtest::WriteBytes;

// Root-mean-square error over the red, green and blue channels of two ARGB pictures.
double Rmse(const u32* a, const u32* b, size_t n);
double Psnr(const u32* a, const u32* b, size_t n);

}  // namespace imgtest
