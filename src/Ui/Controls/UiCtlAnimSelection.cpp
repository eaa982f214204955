// The animated selection ring: a textured band around the frame's edge whose texture runs
// around the perimeter, moved on by a frame timer about sixty times a second.
#include <math.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Ui/Controls/UiCtl.h"
#include "Ui/Controls/UiCtlInt.h"

namespace {

// Draws the band as two overlaid parts of one model, built once on creation in unit coordinates
// and scaled to the frame's size on each draw. The Ring kept in the frame's parameter carries the
// texture offset from one timer message to the next. Each timer message sets the timer again,
// advances the offset, writes it into the model's texture transform and clears the frame's models,
// so that the next draw message adds the ring again.
const char kSrc[] = "UiCtlAnimSelection";
const float kTimerSeconds = 0.01666f;
const u32 STYLE_THICK = 0x1000;

struct Ring {
    HFrame frame;
    float offset;
    float speed;
    HGrModel model;
};

struct Vertex {
    float x, y, z, u, v;
};

// Vertices 0-4 are the outer corners and 5-9 the inner ones; each side takes two triangles.
// Vertices 4 and 9 repeat the places of 0 and 5 with u = 1, so the last side runs from 0.75 to 1
// and not back to 0.
const u16 kIndices[24] = {0, 1, 6, 0, 6, 5, 6, 1, 2, 6, 2, 7, 8, 7, 2, 8, 2, 3, 4, 9, 8, 4, 8, 3};

HGrModel BuildRing(u32 style) {
    float xyuv[10][4];
    UiCtlRingVertices(style, xyuv);
    HGrTexture texture = GrTextureLoad(UiCtlArtName(164397), 32);
    // Without the texture there is no model: the timer still runs, but nothing is drawn.
    if (!texture) return nullptr;
    HGrGeoset geosets[2] = {};
    HGrMaterial materials[2] = {};
    for (u32 part = 0; part < 2; part++) {
        Vertex v[10];
        for (u32 i = 0; i < 10; i++) {
            const bool outer = i < 5;
            // Both parts cover the same band: part 0 takes the texture's half from v 0.5 to 1,
            // part 1 the half from 0 to 0.5.
            const float vv = part == 0 ? (outer ? 0.5f : 1.0f) : (outer ? 0.0f : 0.5f);
            v[i] = Vertex{xyuv[i][0], xyuv[i][1], 0, xyuv[i][2], vv};
        }
        geosets[part] = GrGeosetCreate(10, GR_FVF_POSITION | GR_FVF_TEX0, v, 24, kIndices, 0);
        const u32 op = 4, arg = part == 0 ? 794u : (794u | 0x800u);
        materials[part] = GrMaterialCreate(1, &texture, &op, &arg, nullptr, nullptr, 480, 15);
    }
    HGrModel model = nullptr;
    if (geosets[0] && geosets[1] && materials[0] && materials[1])
        model = GrModelCreate(2, geosets, materials, nullptr, nullptr);
    // The local handles are closed whether or not the model was made, and only after GrModelCreate
    // has had them.
    for (u32 part = 0; part < 2; part++) {
        HandleCloseSafe(geosets[part]);
        HandleCloseSafe(materials[part]);
    }
    HandleClose(texture);
    return model;
}

// Texture lengths per second.
float Speed(u32 style) { return (style & STYLE_THICK) ? 0.2f : 0.5f; }

void Scroll(Ring* r, float elapsed) {
    r->offset = UiCtlRingAdvance(r->offset, elapsed, r->speed);
    if (!r->model) return;
    // Only u is shifted, which moves the picture along the band and never across it.
    const float rows[3][4] = {{1, 0, 0, -r->offset}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    CtlDraw().modelSetTexTransform(r->model, 0, rows);
}

}  // namespace

void UiCtlRingVertices(u32 style, float out[10][4]) {
    // The thickness is a fraction of the frame, so it grows with it: the thick ring is 10 units
    // wide at a width of 77 and 20 at a width of 154.
    const float t = (style & STYLE_THICK) ? 10.0f / 77 : 4.0f / 77;
    static const float kOuter[5][2] = {{0, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
    // Each side gets a quarter of the texture however long it is.
    static const float kU[5] = {0, 0.25f, 0.5f, 0.75f, 1};
    const float inner[5][2] = {{t, 1 - t}, {1 - t, 1 - t}, {1 - t, t}, {t, t}, {t, 1 - t}};
    for (u32 i = 0; i < 5; i++) {
        out[i][0] = kOuter[i][0], out[i][1] = kOuter[i][1], out[i][2] = kU[i], out[i][3] = 0;
        out[5 + i][0] = inner[i][0], out[5 + i][1] = inner[i][1], out[5 + i][2] = kU[i], out[5 + i][3] = 0;
    }
}

float UiCtlRingAdvance(float offset, float elapsed, float speed) {
    float next = offset + elapsed * speed;
    // Keeps the offset in 0 to 1: 0.9 + 0.4 * 0.5 = 1.1 becomes 0.1. A tiny negative sum can round
    // up to exactly 1 here, which the return turns into 0.
    next -= floorf(next);
    return next >= 1 ? 0 : next;
}

u32 UiCtlAnimSelectionProc(const FrMsgRecord* record, void* in, void* out) {
    Ring* r = record->param ? (Ring*)*record->param : nullptr;
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE:
        if (r) EdAssertFail("!object", kSrc, ED_LINE(40));
        r = (Ring*)MemAlloc(sizeof(Ring), 0, kSrc, ED_LINE(41));
        *r = Ring{frame, 0, Speed(record->style), nullptr};
        *record->param = (uintptr_t)r;
        r->model = BuildRing(record->style);
        FrSetTimer(frame, 0, kTimerSeconds);
        break;
    case FR_MSG_DESTROY:
        if (r) {
            HandleCloseSafe(r->model);
            MemFree(r);
        }
        *record->param = 0;
        break;
    case FR_MSG_DRAW: {
        const CtlDrawMsg* d = (const CtlDrawMsg*)in;
        if (r && r->model) {
            // Scaling at draw time lets a resized frame keep its model.
            const float rows[3][4] = {{d->width, 0, 0, 0}, {0, d->height, 0, 0}, {0, 0, 1, 0}};
            CtlDraw().modelSetTransform(r->model, rows);
            CtlDraw().addModels(frame, 1, &r->model, 9);
        }
        break;
    }
    case FR_MSG_TIMER: {
        const FrTimerMsg* t = (const FrTimerMsg*)in;
        FrSetTimer(frame, 0, kTimerSeconds);
        if (r && t) Scroll(r, t->elapsed);
        CtlDraw().clearModels(frame);
        break;
    }
    default: break;
    }
    return FrDefProc(record, in, out);
}
