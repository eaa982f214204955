// DXT1 and DXT5 encoding and decoding of a 1024 x 1024 photograph beside libsquish, with the
// error of each; ATEX decoding speed.
#include <benchmark/benchmark.h>
#include <math.h>
#include <squish.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "BenchHarness.h"
#include "Img/ImgInternal.h"

namespace {

const u32 kPhotoSide = 1024;
// The shorter side codes only the top left 128 x 128 corner; the whole picture is read either way.
const u32 kSide = BenchSize(kPhotoSide, 128u);  // the part of it coded

// The photograph as ARGB 8888, read through the system's Python with Pillow.
const std::vector<u32>& Photo() {
    // The lambda runs on the first call only, so Python starts once and the benchmarks share the
    // result. They copy it where they need a buffer that can be written or passed as a plain
    // pointer.
    static std::vector<u32> px = [] {
        std::vector<u32> out(kPhotoSide * kPhotoSide);
        // The channels are merged as B, G, R, A because a little-endian u32 read from those bytes
        // has alpha on top and blue at the bottom, which is ARGB 8888.
        std::string cmd = std::string("/usr/bin/python3 -c \"import sys\nfrom PIL import Image\n"
                                      "r, g, b, a = Image.open(sys.argv[1]).convert('RGBA').split()\n"
                                      "sys.stdout.buffer.write(Image.merge('RGBA', (b, g, r, a)).tobytes())\" '") +
                          DM_PHOTO + "'";
        FILE* p = popen(cmd.c_str(), "r");
        size_t got = p ? fread(out.data(), 4, out.size(), p) : 0;
        if (p) pclose(p);
        // The buffer starts zeroed, so after a failed or short read the pixels that did not arrive
        // stay zero and the run goes on with this message.
        if (got != out.size()) fprintf(stderr, "photograph not read (%zu pixels)\n", got);
        // Closes the rows up in place. With a side of 128, row 3 moves from pixel 3072 to pixel
        // 384. Going upwards, a row never lands on one still to be moved. At full size source and
        // destination are the same, which memmove allows. The stride assumes a picture 1024 pixels
        // wide.
        for (u32 y = 0; y < kSide; y++) memmove(&out[(size_t)y * kSide], &out[(size_t)y * kPhotoSide], kSide * 4);
        out.resize((size_t)kSide * kSide);
        return out;
    }();
    return px;
}

// Squish takes bytes in the order R, G, B, A, so 0x80112233 becomes 11 22 33 80. Both codecs'
// errors are measured in this layout.
std::vector<u8> ToRgba(const std::vector<u32>& px) {
    std::vector<u8> rgba(px.size() * 4);
    for (size_t i = 0; i < px.size(); i++) {
        rgba[4 * i] = (u8)(px[i] >> 16);
        rgba[4 * i + 1] = (u8)(px[i] >> 8);
        rgba[4 * i + 2] = (u8)px[i];
        rgba[4 * i + 3] = (u8)(px[i] >> 24);
    }
    return rgba;
}

// Root mean square error over the colour bytes. Alpha is skipped in the sum and in the divisor: a
// single pixel off by 3 in red alone gives sqrt(9 / 3), about 1.73. Both buffers must have the
// same length, as a's size bounds the loop.
double RmseRgba(const std::vector<u8>& a, const std::vector<u8>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); i++) {
        if (i % 4 == 3) continue;
        double d = (double)a[i] - b[i];
        sum += d * d;
    }
    return sqrt(sum / (a.size() / 4 * 3));
}

// ImgBltChain takes the destination first, so encoding and decoding differ only in which side
// comes first. The addresses of the two parameters serve as level arrays of length one, matching
// the level count of 1. The caller sizes both buffers for a kSide square.
void Ours(ImgFormat f, void* blocks, void* argb, bool encode) {
    ImgSize s = {kSide, kSide};
    if (encode)
        ImgBltChain(&blocks, nullptr, f, nullptr, &argb, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &s, 1, 0, nullptr);
    else
        ImgBltChain(&argb, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &blocks, nullptr, f, nullptr, &s, 1, 0, nullptr);
}

double OursRmse(ImgFormat f) {
    std::vector<u32> px = Photo(), back(px.size());
    ImgSize s = {kSide, kSide};
    // The size in bytes of the coded top level: at a side of 1024, 524288 for DXT1 with 8 bytes
    // per 4 x 4 block, and twice that for DXT5.
    std::vector<u8> blocks((size_t)ImgLevelSize(f, &s, 0));
    Ours(f, blocks.data(), px.data(), true);
    Ours(f, blocks.data(), back.data(), false);
    return RmseRgba(ToRgba(px), ToRgba(back));
}

// The same round trip and measure as OursRmse, so the two figures compare directly. The flags must
// match in all three calls, since they set the block size.
double SquishRmse(int flags) {
    std::vector<u8> rgba = ToRgba(Photo()), back(rgba.size());
    std::vector<u8> blocks(squish::GetStorageRequirements(kSide, kSide, flags));
    squish::CompressImage(rgba.data(), kSide, kSide, blocks.data(), flags);
    squish::DecompressImage(back.data(), kSide, kSide, blocks.data(), flags);
    return RmseRgba(rgba, back);
}

void BM_OursEncode(benchmark::State& state, ImgFormat f) {
    std::vector<u32> px = Photo();
    ImgSize s = {kSide, kSide};
    std::vector<u8> blocks((size_t)ImgLevelSize(f, &s, 0));
    for (auto _ : state) {
        Ours(f, blocks.data(), px.data(), true);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.SetItemsProcessed(state.iterations() * kSide * kSide);
    // The library multiplies this by the iterations and divides by the time, so the value is one
    // picture's megapixels, 1.048576 at full size.
    state.counters["MPixels/s"] = benchmark::Counter((double)kSide * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    // Measured after the loop by a separate round trip, so it does not count in the time.
    state.counters["rmse"] = OursRmse(f);
}

void BM_OursDecode(benchmark::State& state, ImgFormat f) {
    std::vector<u32> px = Photo(), back(px.size());
    ImgSize s = {kSide, kSide};
    std::vector<u8> blocks((size_t)ImgLevelSize(f, &s, 0));
    // Encoded once before the loop, so only decoding is timed. Each decoder reads blocks made by
    // its own encoder, here and in BM_SquishDecode.
    Ours(f, blocks.data(), px.data(), true);
    for (auto _ : state) {
        Ours(f, blocks.data(), back.data(), false);
        benchmark::DoNotOptimize(back.data());
    }
    state.counters["MPixels/s"] = benchmark::Counter((double)kSide * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_SquishEncode(benchmark::State& state, int flags) {
    // The reordering to RGBA stays outside the timed loop.
    std::vector<u8> rgba = ToRgba(Photo());
    std::vector<u8> blocks(squish::GetStorageRequirements(kSide, kSide, flags));
    for (auto _ : state) {
        squish::CompressImage(rgba.data(), kSide, kSide, blocks.data(), flags);
        benchmark::DoNotOptimize(blocks.data());
    }
    state.counters["MPixels/s"] = benchmark::Counter((double)kSide * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["rmse"] = SquishRmse(flags);
}

void BM_SquishDecode(benchmark::State& state, int flags) {
    std::vector<u8> rgba = ToRgba(Photo()), back(rgba.size());
    std::vector<u8> blocks(squish::GetStorageRequirements(kSide, kSide, flags));
    squish::CompressImage(rgba.data(), kSide, kSide, blocks.data(), flags);
    for (auto _ : state) {
        squish::DecompressImage(back.data(), kSide, kSide, blocks.data(), flags);
        benchmark::DoNotOptimize(back.data());
    }
    state.counters["MPixels/s"] = benchmark::Counter((double)kSide * kSide / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_AtexDecode(benchmark::State& state) {
    // The photograph as DXT5 with its mip chain, written as ATEX.
    std::vector<u32> px = Photo();
    ImgSize s = {kSide, kSide};
    void* argb = ImgChainAlloc(IMG_FORMAT_ARGB_8888, &s, 0, nullptr);
    void* dxt = ImgChainAlloc(IMG_FORMAT_DXT5, &s, 0, nullptr);
    void* a[IMG_MAX_LEVELS];
    void* d[IMG_MAX_LEVELS];
    // Both chains have the same size and level request, so this count serves for the DXT5 chain
    // too.
    u32 n = ImgChainLevels(argb, a);
    ImgChainLevels(dxt, d);
    // The top level must be in place first, as the smaller levels are made from it.
    memcpy(a[0], px.data(), px.size() * 4);
    ImgMipGenerate(a, IMG_FORMAT_ARGB_8888, &s, nullptr, 1, n);
    ImgBltChain(d, nullptr, IMG_FORMAT_DXT5, nullptr, a, nullptr, IMG_FORMAT_ARGB_8888, nullptr, &s, n, 0, nullptr);
    Array<u8> file;
    ImgAtexEncode(d, IMG_FORMAT_DXT5, &s, n, 0x58455441, &file);
    for (auto _ : state) {
        // Decodes over the DXT5 levels the file was made from; the input is the separate file
        // array, so each pass reads the same bytes.
        ImgAtexDecode(file.data, file.count, IMG_FORMAT_DXT5, &s, n, d, nullptr);
        benchmark::DoNotOptimize(d[0]);
    }
    // Counts the compressed bytes read, not the DXT5 bytes written.
    state.SetBytesProcessed(state.iterations() * (int64_t)file.count);
    ImgChainFree(argb);
    ImgChainFree(dxt);
}

// Cluster fit is squish's slower, more exact colour search. It matters for encoding only; decoding
// looks at the format flag.
const int kSquish1 = squish::kDxt1 | squish::kColourClusterFit;
const int kSquish5 = squish::kDxt5 | squish::kColourClusterFit;

}  // namespace

// Registered in pairs, so each result stands beside squish's for the same format.
BENCHMARK_CAPTURE(BM_OursEncode, Dxt1, IMG_FORMAT_DXT1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SquishEncode, Dxt1, kSquish1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursEncode, Dxt5, IMG_FORMAT_DXT5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SquishEncode, Dxt5, kSquish5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursDecode, Dxt1, IMG_FORMAT_DXT1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SquishDecode, Dxt1, kSquish1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OursDecode, Dxt5, IMG_FORMAT_DXT5)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_SquishDecode, Dxt5, kSquish5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AtexDecode)->Unit(benchmark::kMillisecond);
