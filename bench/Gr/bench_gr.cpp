// The graphics core per frame: recording and flushing 100,000 draw records through the
// render queue, and culling 10,000 bounds against a view frustum.
#include <benchmark/benchmark.h>

#include <vector>

#include "BenchHarness.h"
#include "Gr/GrBound.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

namespace {

// Running total of draw records. It is not reset, so a benchmark takes the difference between two
// readings.
u64 s_records;

// A back end that walks every record it is handed, as a real one would, and counts draws.
u32 CountingEntry(u32, u32 bytes, const DdiCommand* records) {
    const u8* p = (const u8*)records;
    for (u32 left = bytes; left;) {
        const DdiCommand* r = (const DdiCommand*)p;
        if (r->opcode == DDI_OP_DRAW_GEOSET || r->opcode == DDI_OP_DRAW_DYNAMIC) s_records++;
        // The last record ends the walk here, which keeps the unsigned left from wrapping below
        // zero. Every record's size must be nonzero, or the walk would not advance.
        if (r->size >= left) break;
        p += r->size;
        left -= r->size;
    }
    return 0;
}

// Puts the eye at the origin looking along +x with z up. It overwrites the current camera and
// projection transforms, so a caller that must keep them pushes both stacks first, as BM_Cull10k
// does.
void View() {
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    const GrVec3 eye = {0, 0, 0}, target = {1, 0, 0}, up = {0, 0, 1};
    GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
    GrTransPerspective(GR_STACK_PROJECTION, 2, 1.2f, 2000, 1.5f);
}

void BM_RenderQueue100k(benchmark::State& state) {
    GrDevSetBackEnd(GR_BACKEND_DX9, CountingEntry);
    HGrDevice dev = GrDeviceCreate(GR_BACKEND_DX9, 0, nullptr);
    View();
    const f32 quad[4][3] = {{0, -1, -1}, {0, -1, 1}, {0, 1, -1}, {0, 1, 1}};
    const u16 idx[6] = {0, 1, 2, 2, 1, 3};
    HGrGeoset geo = GrGeosetCreate(4, 0x001, quad, 6, idx, 0);
    // Eight materials: opaque and translucent, each with its own texture.
    std::vector<HGrTexture> textures;
    std::vector<HGrMaterial> materials;
    for (u32 i = 0; i < 8; i++) {
        const ImgSize s4 = {4, 4};
        void* block = ImgChainAlloc(IMG_FORMAT_DXT1, &s4, 1, nullptr);
        const u32 size[2] = {4, 4};
        textures.push_back(GrTextureCreate(block, IMG_FORMAT_DXT1, size, 1, 0));
        ImgChainFree(block);
        // The first six materials get op 0 and the last two op 7.
        const u32 op = i < 6 ? 0 : 7;
        materials.push_back(GrMaterialCreate(1, &textures.back(), &op, nullptr, nullptr, nullptr, 0, 0));
    }
    // 1,000 models of 100 parts each, spread in front of the camera.
    const u32 models = BenchSize(1000u, 20u), parts = 100;
    std::vector<HGrGeoset> geos(parts, geo);
    std::vector<HGrMaterial> mats(parts);
    std::vector<HGrModel> all;
    for (u32 m = 0; m < models; m++) {
        // The materials rotate by one per model: part 0 uses material 0 in model 0 and material 1
        // in model 1, so neighbouring models do not present the same sequence. All the parts share
        // one geoset.
        for (u32 p = 0; p < parts; p++) mats[p] = materials[(m + p) % materials.size()];
        HGrModel h = GrModelCreate(parts, geos.data(), mats.data(), nullptr, nullptr);
        GrTransIdentity(GR_STACK_WORLD);
        // Forty models in depth, 20 apart from x = 50 to 830, then the next row 4 further in y.
        // Model 999 stands at x = 830, y = 24 * 4 - 50 = 46. The world stack is reset for each
        // model so that the offsets do not add up.
        const GrVec3 at = {50.0f + (f32)(m % 40) * 20, (f32)(m / 40) * 4 - 50, 0};
        GrTransTranslate(GR_STACK_WORLD, &at);
        GrModelSetTransform(h, 0);
        GrModelSetTransformCurrent(h);
        all.push_back(h);
    }
    // One frame first: the combiner runs and the buffers and tables reach their size.
    GrDeviceRenderModels(dev, (u32)all.size(), all.data(), 0);
    GrDeviceEndFrame(dev);
    // Read after the warm-up frame, so its draws stay out of the counters.
    u64 before = s_records;
    for (auto _ : state) {
        GrDeviceRenderModels(dev, (u32)all.size(), all.data(), 0);
        GrDeviceEndFrame(dev);
    }
    u64 drawn = s_records - before;
    state.counters["records/frame"] = (double)drawn / (double)state.iterations();
    state.counters["records/s"] = benchmark::Counter((double)drawn, benchmark::Counter::kIsRate);
    // The models go before the materials, textures and geoset they were built from, and the back
    // end's entry is cleared only after the device is closed.
    for (HGrModel h : all) HandleClose(h);
    for (HGrMaterial m : materials) HandleClose(m);
    for (HGrTexture t : textures) HandleClose(t);
    HandleClose(geo);
    HandleClose(dev);
    GrDevSetBackEnd(GR_BACKEND_DX9, nullptr);
}
BENCHMARK(BM_RenderQueue100k)->Unit(benchmark::kMillisecond)->MinTime(BenchMinTime(2));

void BM_Cull10k(benchmark::State& state) {
    GrTransPush(GR_STACK_CAMERA);
    GrTransPush(GR_STACK_PROJECTION);
    View();
    // Must follow View, whose transforms it captures. It is taken once, so the loop times the
    // culling alone.
    GrTransSnapshot* s = GrTransCapture();
    std::vector<GrBounds> bounds(10000);
    u32 seed = 1;
    for (GrBounds& b : bounds) {
        // A fixed seed gives the same boxes on each run. The top 24 bits fit a float exactly and
        // scale to the range from -2000 up to 2000: the first seed is 1015568748, which gives x of
        // about -1054, behind the eye.
        seed = seed * 1664525 + 1013904223;
        f32 x = (f32)(seed >> 8) / 16777216.0f * 4000 - 2000;
        seed = seed * 1664525 + 1013904223;
        f32 y = (f32)(seed >> 8) / 16777216.0f * 4000 - 2000;
        const GrVec3 lo = {x - 2, y - 2, -2}, hi = {x + 2, y + 2, 2};
        GrBoundFromBox(&b, &lo, &hi);
    }
    u32 visible = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter reports one pass and not the sum of them all.
        visible = 0;
        for (const GrBounds& b : bounds) {
            f32 depth;
            visible += GrBoundCullFrustum(&b, s->planes, s->depth, 0, nullptr, &depth);
        }
        benchmark::DoNotOptimize(visible);
    }
    state.counters["visible"] = visible;
    GrTransPop(GR_STACK_PROJECTION, 1);
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransShutdown();
}
BENCHMARK(BM_Cull10k)->Unit(benchmark::kMicrosecond);

}  // namespace
