// Compression and decompression throughput of the codec beside zlib (levels 6 and 1) on
// the same inputs: text-like, binary records and already-compressed data.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Base/Compress/Compress.h"
#include "BenchHarness.h"

namespace {

// Builds three deterministic inputs of equal size, then times packing and unpacking each one
// through the codec and through zlib. The benchmark argument is the kind, 0 to 2, which picks both
// the input from Input and its label. Input builds all three on its first call, which each
// benchmark makes before its timed loop, so generation is never timed. The unpacking runs pack
// once beforehand, time only the unpacking and then compare the result with the source. SetCommon
// reports every run in the same terms.
const size_t kInputBytes = BenchSize<size_t>(1 << 20, 16 << 10);

std::vector<u8> TextLike() {
    static const char* words[] = {"the",   "guild", "of",    "Duskmere", "sword",  "moon",  "quest",
                                  "and",   "river", "stone", "a",        "player", "north", "gate",
                                  "dark",  "light", "ember", "keeper",   "to",     "is",    "mountain"};
    // The fixed seed makes every call return the same text, so all codecs and all runs see
    // identical bytes.
    std::mt19937 rng(1);
    std::vector<u8> v;
    while (v.size() < kInputBytes) {
        const char* w = words[rng() % (sizeof(words) / sizeof(words[0]))];
        v.insert(v.end(), w, w + strlen(w));
        u32 r = rng() % 16;
        // Of 16 equally likely values, 0, 1 and 2 give a full stop, a comma and a newline; the
        // other 13 give a space.
        v.push_back(r == 0 ? '.' : r == 1 ? ',' : r == 2 ? '\n' : ' ');
    }
    // The last word usually overshoots, so it is cut to make the size exact.
    v.resize(kInputBytes);
    return v;
}

// Makes 24-byte little-endian records whose fields differ in how well they pack: a slowly rising
// id, small random numbers, a constant zero, a float and a constant of all ones. The full size is
// no multiple of 24: 1,048,576 bytes hold 43,690 records and the first 16 bytes of another.
std::vector<u8> BinaryLike() {
    std::mt19937 rng(2);
    std::vector<u8> v;
    u32 id = 1000;
    while (v.size() < kInputBytes) {
        id += 1 + rng() % 3;
        // The fifth field steps through float bit patterns from 1.0 upwards: a random value of 128
        // gives 0x40000000, which is 2.0, and 255 gives 3.984375.
        u32 rec[6] = {id, (u32)(rng() % 16), 0, (u32)(rng() % 1000),
                      0x3F800000u + (u32)(rng() % 256) * 0x10000u, 0xFFFFFFFFu};
        for (u32 x : rec)
            for (int k = 0; k < 4; k++) v.push_back((u8)(x >> (8 * k)));
    }
    v.resize(kInputBytes);
    return v;
}

std::vector<u8> ZlibPack(const std::vector<u8>& src, int level) {
    // On entry to compress2, n is the room in the buffer, here zlib's worst case; on return it is
    // the packed length, to which the vector is then cut.
    uLongf n = compressBound(src.size());
    std::vector<u8> out(n);
    compress2(out.data(), &n, src.data(), src.size(), level);
    out.resize(n);
    return out;
}

// Deflate output of varied text: what the codec meets in already-packed content.
std::vector<u8> AlreadyCompressed() {
    std::vector<u8> v;
    // TextLike returns the same text each time, so a new seed per pass alters different bytes.
    // Without it every packed piece would be identical, and the input would repeat itself.
    u32 seed = 10;
    while (v.size() < kInputBytes) {
        std::vector<u8> t = TextLike();
        std::mt19937 rng(seed++);
        for (auto& b : t)
            if (rng() % 8 == 0) b = (u8)rng();
        std::vector<u8> z = ZlibPack(t, 9);
        v.insert(v.end(), z.begin(), z.end());
    }
    v.resize(kInputBytes);
    return v;
}

const std::vector<u8>& Input(int kind) {
    // Built once and kept until the program ends, so the references handed out stay valid. The
    // order must match kKindNames, and kind is not range-checked.
    static const std::vector<u8> inputs[3] = {TextLike(), BinaryLike(), AlreadyCompressed()};
    return inputs[kind];
}

const char* kKindNames[] = {"text", "binary", "compressed"};

// Bytes are counted at the unpacked size in both directions, so packing and unpacking rates
// compare directly. The ratio is packed over unpacked: 262,144 bytes from 1,048,576 give 0.25, and
// smaller is better.
void SetCommon(benchmark::State& state, int kind, size_t packed) {
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)Input(kind).size());
    state.counters["ratio"] = (double)packed / (double)Input(kind).size();
    state.SetLabel(kKindNames[kind]);
}

void BM_CmpCompress(benchmark::State& state) {
    int kind = (int)state.range(0);
    const std::vector<u8>& src = Input(kind);
    std::vector<u8> dst(src.size());
    u32 n = 0;
    for (auto _ : state) {
        CmpCompress(dst.data(), &n, src.data(), (u32)src.size(), nullptr, 0, 0);
        benchmark::DoNotOptimize(n);
    }
    SetCommon(state, kind, n);
}

void ZlibCompressLevel(benchmark::State& state, int level) {
    int kind = (int)state.range(0);
    const std::vector<u8>& src = Input(kind);
    std::vector<u8> dst(compressBound(src.size()));
    uLongf n = 0;
    for (auto _ : state) {
        // compress2 overwrites n with the packed length, so the full capacity must be restored
        // before each pass; otherwise the next call would be offered only the size of the last
        // output.
        n = dst.size();
        compress2(dst.data(), &n, src.data(), src.size(), level);
        benchmark::DoNotOptimize(n);
    }
    SetCommon(state, kind, n);
}
void BM_ZlibCompress6(benchmark::State& state) { ZlibCompressLevel(state, 6); }
void BM_ZlibCompress1(benchmark::State& state) { ZlibCompressLevel(state, 1); }

void BM_CmpDecompress(benchmark::State& state) {
    int kind = (int)state.range(0);
    const std::vector<u8>& src = Input(kind);
    std::vector<u8> packed(src.size());
    u32 n = 0;
    CmpCompress(packed.data(), &n, src.data(), (u32)src.size(), nullptr, 0, 0);
    std::vector<u8> out(src.size());
    for (auto _ : state) {
        u32 ok = CmpDecompress(out.data(), (u32)out.size(), packed.data(), n, nullptr, 0);
        benchmark::DoNotOptimize(ok);
    }
    // Checked once after the loop, outside the timing; it covers what the last pass left in the
    // buffer.
    if (out != src) state.SkipWithError("round trip differs");
    SetCommon(state, kind, n);
}

// The level only decides how the stream was packed; uncompress itself takes none.
void ZlibInflateLevel(benchmark::State& state, int level) {
    int kind = (int)state.range(0);
    const std::vector<u8>& src = Input(kind);
    std::vector<u8> packed = ZlibPack(src, level);
    std::vector<u8> out(src.size());
    for (auto _ : state) {
        uLongf n = out.size();
        int r = uncompress(out.data(), &n, packed.data(), packed.size());
        benchmark::DoNotOptimize(r);
    }
    if (out != src) state.SkipWithError("round trip differs");
    SetCommon(state, kind, packed.size());
}
void BM_ZlibInflate6(benchmark::State& state) { ZlibInflateLevel(state, 6); }
void BM_ZlibInflate1(benchmark::State& state) { ZlibInflateLevel(state, 1); }

}  // namespace

// DenseRange includes both ends, so each benchmark runs for kinds 0, 1 and 2, the valid indexes of
// Input and kKindNames.
BENCHMARK(BM_CmpCompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress6)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibCompress1)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CmpDecompress)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate6)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibInflate1)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
