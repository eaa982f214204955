// Bloating 1,000 packed models (each a geometry chunk with one textured grid geoset whose
// two lower levels are reduced, and an animation chunk with bones, markers and sequences),
// beside a plain loop that reads the same packed bytes once and copies them out. Both
// report MB/s of packed input.
#include <benchmark/benchmark.h>

#include "BenchBytes.h"
#include "BenchHarness.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"
#include "Mdl/MdlBloat.h"

namespace {

const u32 kModels = BenchSize(1000u, 10u);

using Out = BenchBytes;

// Chunk 3000: one n x n grid with a gentle height field, one texture set, both reductions.
std::vector<u8> Geometry(u32 n, u32 seed) {
    Out o;
    o.U32(38), o.U32(0), o.U32(0x08), o.U32(0), o.U32(0), o.U32(0);
    o.U8(0), o.U8(0), o.U16(0), o.U8(0), o.U8(0), o.U16(0), o.U32(0), o.U32(0), o.F32(0.3f), o.F32(1.0f);
    u32 v = n * n, i = (n - 1) * (n - 1) * 6;
    o.U32(1), o.U32(0), o.U32(0), o.U32(i), o.U32(v), o.U32(1), o.U32(1), o.U32(1), o.U32(0);
    for (u32 y = 0; y + 1 < n; ++y)
        for (u32 x = 0; x + 1 < n; ++x) {
            u32 a = y * n + x, b = a + 1, c = a + n, d = c + 1;
            for (u32 k : {a, b, d, a, d, c}) o.U16(k);
        }
    for (u32 k = 0; k < v; ++k)
        o.F32((float)(k % n)), o.F32((float)(k / n)), o.F32(0.05f * sinf(0.7f * (float)(k + seed)));
    for (u32 k = 0; k < v; ++k) o.U16(0x7FFF), o.U16(0x3FFF);
    o.U16(1), o.U16(1), o.U16(v), o.U16(v), o.U16(0), o.U16(0);
    for (u32 k = 0; k < v; ++k) o.U16((k % n) * 65535 / n), o.U16((k / n) * 65535 / n);
    o.U16(v), o.U8(0), o.U8(0);
    return o.b;
}

// Chunk 3001: bones without keys, a marker per sequence, s sequences.
std::vector<u8> Animation(u32 bones, u32 s) {
    Out o;
    o.U32(38), o.U32(0), o.U32(0x10 | 0x100), o.U32(1), o.U32(2), o.U32(0), o.U32(s), o.U32(0);
    o.F32(0), o.U32(0), o.F32(1);
    o.U32(bones), o.U32(1);
    for (u32 b = 0; b < bones; ++b) o.F32(0), o.F32(0), o.F32((float)b), o.U32(0), o.U16(0), o.U16(0), o.U16(0);
    o.U32(s);
    for (u32 k = 0; k < s; ++k) o.U32(100 * k);
    for (u32 k = 0; k < s; ++k) o.U8(k);
    for (u32 k = 0; k < s; ++k)
        o.U32(k + 1), o.U32(1000 * k), o.U32(1000 * k + 900), o.U8(k), o.U8(k + 1), o.U32(0), o.U32(0);
    return o.b;
}

std::vector<u8> Image(u32 seed) {
    HRiff r = RiffCreate(2);
    for (auto& [id, bytes] : {std::pair<u32, std::vector<u8>>{3000, Geometry(6 + seed % 7, seed)},
                              std::pair<u32, std::vector<u8>>{3001, Animation(8 + seed % 17, 4 + seed % 9)}}) {
        Array<u8>* a = RiffBeginChunk(r, id);
        a->GrowCount((u32)bytes.size(), false);
        memcpy(a->data, bytes.data(), bytes.size());
        RiffEndChunk(r, id);
    }
    Array<u8> out;
    RiffWrite(r, &out);
    HandleClose(r);
    return std::vector<u8>(out.data, out.data + out.count);
}

const std::vector<std::vector<u8>>& Models() {
    static std::vector<std::vector<u8>> models;
    if (models.empty())
        for (u32 k = 0; k < kModels; ++k) models.push_back(Image(k));
    return models;
}

size_t TotalBytes() {
    size_t n = 0;
    for (const auto& m : Models()) n += m.size();
    return n;
}

void BM_Bloat1000Models(benchmark::State& state) {
    const auto& models = Models();
    for (auto _ : state) {
        for (const auto& m : models) {
            Array<u8> model, collision;
            u32 result = MdlBloatImages("bench", (u32)m.size(), m.data(), &model, &collision);
            if (result != 1) state.SkipWithError("a model did not bloat");
            benchmark::DoNotOptimize(model.data);
        }
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_Bloat1000Models)->Unit(benchmark::kMillisecond);

// The same bytes read once (a running checksum) and copied into fresh output arrays.
void BM_Reference1000Models(benchmark::State& state) {
    const auto& models = Models();
    for (auto _ : state) {
        u32 sum = 0;
        for (const auto& m : models) {
            Array<u8> out;
            out.GrowCount((u32)m.size(), false);
            for (size_t k = 0; k < m.size(); ++k) {
                sum = (sum << 1 | sum >> 31) ^ m[k];
                out.data[k] = m[k];
            }
            benchmark::DoNotOptimize(out.data);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetBytesProcessed((int64_t)(state.iterations() * TotalBytes()));
}
BENCHMARK(BM_Reference1000Models)->Unit(benchmark::kMillisecond);

}  // namespace
