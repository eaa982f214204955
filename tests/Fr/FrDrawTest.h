// The drawing tests' fixture: placed frames whose procedure adds one quad per chosen layer
// when asked to draw, and a record of the render calls the cycle makes.
#pragma once
#include <array>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Fr/FrTestUtil.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Img/Img.h"

namespace frtest {

// Lets a test place frames and then check which layers they were asked to draw and what was
// rendered. Place creates a frame that runs DrawProc and stores its layer mask in g_drawLayers;
// Pass runs layout, content update and cached drawing. During that pass DrawProc logs each request
// in g_draws and adds its quads, while the replaced viewport and render calls fill g_render and
// g_runs. These logs are globals shared by the tests, so SetUp empties them.
struct DrawCall {
    HFrame frame;
    u32 layers;
};

// The procedure's behaviour, by frame.
inline std::map<HFrame, u32> g_drawLayers;  // the layers each frame fills
inline std::vector<DrawCall> g_draws;
inline std::vector<std::string> g_render;  // "V x0 y0 x1 y1" and "R n"
inline std::vector<std::vector<HGrModel>> g_runs;
inline HGrMaterial g_material = nullptr;
inline std::function<void(HFrame, const FrDrawRecord*)> g_onDraw;

inline u32 DrawProc(const FrMsgRecord* r, void* in, void* out) {
    g_calls.push_back(Call{"D", r->frame, r->message, r->index});
    if (r->message == FR_MSG_DRAW) {
        const FrDrawRecord* rec = (const FrDrawRecord*)in;
        g_draws.push_back(DrawCall{r->frame, rec->layers});
        // Fills a layer only if it is both chosen and requested: a mask of 0x41 with a request for
        // 0x1 adds layer 0 alone. A frame without an entry gets a mask of 0 from the map and draws
        // nothing.
        u32 want = g_drawLayers[r->frame] & rec->layers;
        for (u32 l = 0; l < 10; l++) {
            if (!(want & (1u << l))) continue;
            const float rect[4] = {0, 0, rec->width, rec->height};
            const float a[2] = {0, 0}, b[2] = {1, 1};
            HGrModel m = FrModelQuad(rect, g_material, a, b);
            FrAddModels(r->frame, 1, &m, l);
            // Gives up only this procedure's handle; the model stays in the frame's layer list,
            // where Layer finds it.
            HandleClose(m);
        }
        if (g_onDraw) g_onDraw(r->frame, rec);
        return 0;
    }
    if (g_hook) {
        i64 v = g_hook("D", r, in, out);
        // A negative result means the hook only watched, and the message goes on to the default
        // procedure; zero or more is the answer itself.
        if (v >= 0) return (u32)v;
    }
    return FrDefProc(r, in, out);
}

inline std::string Fmt(const char* f, double a, double b, double c, double d) {
    char buf[96];
    snprintf(buf, sizeof buf, f, a, b, c, d);
    return buf;
}

class FrDrawFixture : public FrFixture {
protected:
    void SetUp() override {
        FrFixture::SetUp();
        FrSetScreenSize(1024, 768);
        g_drawLayers.clear();
        g_draws.clear();
        g_render.clear();
        g_runs.clear();
        g_onDraw = nullptr;
        g_material = FrColourMaterial(0xFFFFFFFFu, 7, 0, 0, 0);
        FrCycleCalls calls = FrSetCycleCalls(FrCycleCalls{});
        old_ = calls;
        calls.setViewport = [](HGrDevice, const float v[4]) {
            g_render.push_back(Fmt("V %.4f %.4f %.4f %.4f", v[0], v[1], v[2], v[3]));
        };
        calls.renderModels = [](HGrDevice, u32 n, const HGrModel* m, u32) {
            g_render.push_back("R " + std::to_string(n));
            // Copies the handle values without duplicating them, so they are usable only while
            // their models live.
            g_runs.emplace_back(m, m + n);
        };
        FrSetCycleCalls(calls);
    }
    void TearDown() override {
        g_onDraw = nullptr;
        // The frames go first, while the replaced calls and the quads' material are still in
        // place.
        FrFixture::TearDown();
        FrSetCycleCalls(old_);
        HandleClose(g_material);
        g_material = nullptr;
        GrTransShutdown();
    }
    HFrame Place(HFrame parent, float x, float y, float w, float h, u32 layers, u32 style = 0) {
        HFrame f = Make(parent, DrawProc, style);
        FrSetRectAnchored(f, FrPoint{x, y}, FrSize{w, h});
        g_drawLayers[f] = layers;
        return f;
    }
    // Layout comes first so that the content stages work with current rectangles. No tick or draw
    // event is involved.
    void Pass(float dt = 0.01f) {
        FrLayoutPass();
        FrContentUpdate(dt);
        FrCacheDraw(dt);
    }
    static const std::vector<HGrModel>& Layer(HFrame f, u32 l) {
        // A static empty list lets a missing layer be returned by reference too.
        static const std::vector<HGrModel> none;
        const auto& layers = FrResolve(f)->content.layers;
        return l < layers.size() ? layers[l] : none;
    }
    static CIGrModel* Obj(HGrModel m) { return IGrModelFromHandle(m); }
    // The model's vertices, five floats each: x, y, z, u, v.
    static std::vector<float> Vertices(HGrModel m) {
        // Reads the first part only, which is enough for the quads DrawProc makes.
        GrVertexData* v = Obj(m)->parts.data[0].geoset->vertexData;
        const float* p = (const float*)v->bytes.data;
        return std::vector<float>(p, p + v->vertexCount * 5);
    }
    // The top byte of the colour is its alpha: 0x80FFFFFF gives 128.
    static u32 Alpha(HGrModel m) { return Obj(m)->parts.data[0].colour >> 24; }
    static u32 Shown(HGrModel m) { return Obj(m)->parts.data[0].visible; }
    std::vector<u32> DrawsOf(HFrame f) {
        std::vector<u32> out;
        for (const DrawCall& d : g_draws)
            if (d.frame == f) out.push_back(d.layers);
        return out;
    }
    FrCycleCalls old_{};
};

}  // namespace frtest
