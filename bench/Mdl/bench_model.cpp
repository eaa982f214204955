// Animating 1,000 instances of a 24-bone model for one frame (ModelUpdate with a draw list),
// beside a plain loop that evaluates the same bone tracks into the same matrices with no
// instance, transform stack or graphics model around it. The counter us_per_frame is the
// time of one frame of all instances.
#include <benchmark/benchmark.h>

#include "BenchHarness.h"

#include "BenchBytes.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"

namespace {

// Synthesises a geometry chunk and an animation chunk in memory, reads them into two model file
// cache records, and times ModelUpdate over a crowd of instances made from them. A reference loop
// evaluates the same bone tracks by hand; both sides take their key values from Wave. CacheModel
// fills the two shared record pointers on its first call and later calls reuse them. main releases
// them after the benchmarks have run and before ModelShutdown.
const u32 kBones = 24;
const u32 kInstances = 1000;
const u32 kKeys = 30;

using Out = BenchBytes;

// Depends on its arguments alone, so the chunk and the reference loop get identical keys. Axes 0
// to 2 feed the translation, 3 to 5 the quaternion's x, y and z.
f32 Wave(u32 bone, u32 key, u32 axis) { return sinf(0.3f * (f32)(bone * 7 + key * 3 + axis)); }

// Chunk 4001: one looping two-second sequence; each bone a chain link with translation and
// rotation keys every 1/15 s.
std::vector<u8> AnimationChunk() {
    Out o;
    u32 words[] = {38, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, kBones, 0, 0, 0};
    for (u32 w : words) o.U32(w);
    o.U16(0), o.U16(0), o.U32(0), o.U32(0), o.U32(0), o.U32(0), o.U16(0), o.U16(0), o.U32(0);
    for (u32 j = 0; j < kBones; ++j) o.F32(0), o.F32(0), o.F32((f32)j), o.U32(j % 6 == 5 ? 2 : 0);
    for (u32 j = 0; j < kBones; ++j) {
        // Counts for the translation keys, the rotation keys and a third track left empty, so the
        // bone's data is translation times and values, then rotation times and values.
        o.U16(kKeys), o.U16(kKeys), o.U16(0);
        // Times run at 100,000 to the second: 6667 is about 1/15 s, and the last key falls at 29 *
        // 6667 = 193343, short of the sequence end at 200000.
        for (u32 k = 0; k < kKeys; ++k) o.U32(k * 6667);
        for (u32 k = 0; k < kKeys; ++k) o.F32(Wave(j, k, 0)), o.F32(Wave(j, k, 1)), o.F32(Wave(j, k, 2));
        for (u32 k = 0; k < kKeys; ++k) o.U32(k * 6667);
        for (u32 k = 0; k < kKeys; ++k) {
            // The constant 2 keeps the length at 2 or more, so the division below is defined. It
            // also outweighs x, y and z, whose joint length is at most sqrt(3), so two
            // neighbouring keys have a positive dot product.
            f32 q[4] = {Wave(j, k, 3), Wave(j, k, 4), Wave(j, k, 5), 2};
            f32 n = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (f32 v : q) o.F32(v / n);
        }
    }
    o.U8(0), o.U32(1), o.U32(0), o.U32(200000), o.U8(0), o.U8(0), o.U32(0), o.U32(0);
    return o.b;
}

// Chunk 4000: one material and one geoset with one vertex group per bone.
std::vector<u8> GeometryChunk() {
    Out o;
    o.U32(38), o.U32(0), o.U32(0), o.U32(0), o.U32(0), o.U32(0);
    o.U8(1), o.U8(0), o.U16(0), o.U8(0), o.U8(0), o.U16(0), o.U32(1), o.U32(0), o.F32(0), o.F32(0);
    o.U8(0), o.U8(0), o.U8(0), o.U8(0), o.U32(0), o.U32(0), o.U32(0), o.U32(0);
    o.U32(1), o.U32(0), o.U16(0), o.U16(0), o.U16(0), o.U16(0);
    o.U8(0), o.U8(0), o.U32(0), o.U8(0), o.U8(0);
    // The counts must agree with the arrays written below: 3 indices, then 24 vertices, 24 group
    // sizes and 24 bone numbers.
    o.U16(0), o.U16(0), o.U32(3), o.U32(3), o.U32(3), o.U32(kBones), o.U32(3), o.U32(kBones), o.U32(kBones), o.U32(0);
    o.U16(0), o.U16(1), o.U16(2);
    for (u32 v = 0; v < kBones; ++v) o.F32((f32)v), o.F32(0), o.F32(0), o.U32(v);
    for (u32 j = 0; j < kBones; ++j) o.U32(1);
    for (u32 j = 0; j < kBones; ++j) o.U32(j);
    return o.b;
}

ModelGeometry* geometry = nullptr;
ModelAnimation* animation = nullptr;

// The records under a name in the file cache, so instances are made without any file.
void CacheModel(const wchar* name) {
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count. Inserting once matches the single release in main.
    if (geometry) return;
    std::vector<u8> g = GeometryChunk(), a = AnimationChunk();
    geometry = (ModelGeometry*)ModelFileCacheInsert(MDL_KIND_GEOMETRY, name);
    animation = (ModelAnimation*)ModelFileCacheInsert(MDL_KIND_ANIMATION, name);
    u32 gc = MdlReadGeometry(geometry, g.data(), (u32)g.size());
    u32 ac = MdlReadAnimation(animation, a.data(), (u32)a.size());
    if (gc || ac) {
        fprintf(stderr, "model records failed: %u %u\n", gc, ac);
        abort();
    }
}

void BM_AnimateInstances(benchmark::State& state) {
    const wchar name[] = u"bench.mdl";
    CacheModel(name);
    std::vector<HModel> models;
    for (u32 i = 0; i < kInstances; ++i) {
        // Forty to a row, 100 apart: instance 41 stands at (100, 100, 0).
        const f32 p[3] = {(f32)(i % 40) * 100, (f32)(i / 40) * 100, 0};
        models.push_back(ModelCreate(name, p, 0, nullptr));
        // Staggers the instances from 0 to about 1.3 s into the two-second loop, so they are
        // spread over different keys.
        ModelUpdate(models.back(), nullptr, 0.0013f * (f32)i, 0);
    }
    Array<HGrModel> draw;
    for (auto _ : state) {
        draw.count = 0;
        for (HModel m : models) ModelUpdate(m, &draw, 1.0f / 60, 0);
        benchmark::DoNotOptimize(draw.count);
    }
    // kIsRate gives frames per second and kInvert turns that into seconds per frame: 2,000 frames
    // in one second give 0.0005, printed as 500u.
    state.counters["us_per_frame"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
    for (HModel m : models) HandleClose(m);
}

// The same tracks, times and matrix products in a plain loop: per bone a key search, a
// vector lerp, a quaternion nlerp and one 3 x 4 product with its parent.
void BM_ReferenceLoop(benchmark::State& state) {
    // A bone's keys lie next to each other, so the next key is 3 floats on in trans and 4 floats
    // on in rot.
    std::vector<f32> times(kKeys), trans(kBones * kKeys * 3), rot(kBones * kKeys * 4);
    for (u32 k = 0; k < kKeys; ++k) times[k] = (f32)(k * 6667);
    for (u32 j = 0; j < kBones; ++j)
        for (u32 k = 0; k < kKeys; ++k) {
            for (u32 c = 0; c < 3; ++c) trans[(j * kKeys + k) * 3 + c] = Wave(j, k, c);
            f32 q[4] = {Wave(j, k, 3), Wave(j, k, 4), Wave(j, k, 5), 2};
            f32 n = sqrtf(q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3]);
            for (u32 c = 0; c < 4; ++c) rot[(j * kKeys + k) * 4 + c] = q[c] / n;
        }
    std::vector<f32> clock(kInstances);
    for (u32 i = 0; i < kInstances; ++i) clock[i] = (f32)(i * 100);
    std::vector<f32> out(kInstances * kBones * 12);
    for (auto _ : state) {
        for (u32 i = 0; i < kInstances; ++i) {
            // Advances 1/60 s. The wrap at 190000 lies before the last key at 193343, so the time
            // stays between two keys and nothing is extrapolated.
            clock[i] = fmodf(clock[i] + 1666, 190000);
            f32 t = clock[i];
            // The search stops at key 28 at the latest, which keeps s + 1 a valid key. For t =
            // 10000 it ends at s = 1, and f = 3333 / 6667, about 0.5.
            u32 s = 0;
            while (s + 2 < kKeys && times[s + 1] <= t) ++s;
            f32 f = (t - times[s]) / (times[s + 1] - times[s]);
            f32 parent[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
            for (u32 j = 0; j < kBones; ++j) {
                const f32* ta = &trans[(j * kKeys + s) * 3];
                const f32* qa = &rot[(j * kKeys + s) * 4];
                f32 tv[3], q[4];
                for (u32 c = 0; c < 3; ++c) tv[c] = ta[c] + f * (ta[c + 3] - ta[c]);
                f32 d = 0;
                for (u32 c = 0; c < 4; ++c) d += qa[c] * qa[c + 4];
                f32 n = 0;
                for (u32 c = 0; c < 4; ++c) {
                    // Negating the second key when the dot product is negative takes the shorter
                    // arc. The keys made here don't need it, but the test is part of the timed
                    // work.
                    f32 b = d < 0 ? -qa[c + 4] : qa[c + 4];
                    q[c] = qa[c] + f * (b - qa[c]);
                    n += q[c] * q[c];
                }
                n = 1 / sqrtf(n);
                f32 x = q[0] * n, y = q[1] * n, z = q[2] * n, w = q[3] * n;
                f32 r[12] = {1 - 2 * (y * y + z * z), 2 * (x * y + z * w), 2 * (x * z - y * w), tv[0],
                             2 * (x * y - z * w), 1 - 2 * (x * x + z * z), 2 * (y * z + x * w), tv[1],
                             2 * (x * z + y * w), 2 * (y * z - x * w), 1 - 2 * (x * x + y * y), tv[2]};
                // Both matrices have an implied last row of 0 0 0 1, so the parent's translation
                // is added in column 3 alone.
                f32* o = &out[(i * kBones + j) * 12];
                for (u32 row = 0; row < 3; ++row)
                    for (u32 c = 0; c < 4; ++c)
                        o[row * 4 + c] = parent[row * 4] * r[c] + parent[row * 4 + 1] * r[4 + c] +
                                         parent[row * 4 + 2] * r[8 + c] + (c == 3 ? parent[row * 4 + 3] : 0);
                // Copied after all twelve values are computed, since they read the old parent. The
                // bones form one chain, so this result is the next bone's parent.
                memcpy(parent, o, sizeof parent);
            }
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["us_per_frame"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert,
                           benchmark::Counter::kIs1000);
}

BENCHMARK(BM_AnimateInstances)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ReferenceLoop)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    int rc = BenchMain(argc, argv);
    // A benchmark filter can leave out the instance benchmark, and then no records were made.
    if (geometry) {
        ModelFileCacheRelease(geometry, 1);
        ModelFileCacheRelease(animation, 1);
    }
    ModelShutdown();
    return rc;
}
