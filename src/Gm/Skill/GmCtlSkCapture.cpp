// The capture flash: three quads of light over a skill icon that swell, turn and fade over
// three seconds, after which the flash's frame removes itself.
#include <math.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Gm/Skill/GmSkill.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"

namespace {

// Each draw-step notice adds its time to the object's elapsed seconds, and Place turns the total
// into one colour and three transforms through GmCtlSkCaptureLookAt. The draw message only adds
// the model that Place has prepared. The model is built once at creation; if that fails it stays
// null, nothing is drawn, and the timer still runs until the frame is destroyed.
const char kSrc[] = "GmCtlSkCapture";

const float kSeconds = 3.0f;
const float kPi = 3.14159265f;

struct Capture {
    HFrame frame;
    HGrModel model;
    float elapsed;
};

Capture* Of(const FrMsgRecord* r) { return (Capture*)*r->param; }

// Vertex format 259: position, the quad's transform group, one texture-coordinate set.
struct Vertex {
    float x, y, z;
    u32 group;
    float u, v;
};

HGrModel BuildModel() {
    // Each row is left, top, right, bottom in texture coordinates; the top value goes to the
    // vertices with y 1. The first two quads show the same piece.
    const float rects[3][4] = {
        {-1.0f / 128, 3.0f / 128, 51.0f / 128, 55.0f / 128},
        {-1.0f / 128, 3.0f / 128, 51.0f / 128, 55.0f / 128},
        {50.0f / 128, 48.0f / 128, 130.0f / 128, 1.0f},
    };
    Vertex v[12];
    u16 indices[18];
    for (u32 k = 0; k < 3; k++) {
        const float* t = rects[k];
        // The corners run from -1 to 1 around the origin, so the scale in Place is half the quad's
        // width and rotation turns it about its centre. The group k ties all four vertices to one
        // transform.
        v[4 * k + 0] = Vertex{-1, -1, 0, k, t[0], t[3]};
        v[4 * k + 1] = Vertex{1, -1, 0, k, t[2], t[3]};
        v[4 * k + 2] = Vertex{-1, 1, 0, k, t[0], t[1]};
        v[4 * k + 3] = Vertex{1, 1, 0, k, t[2], t[1]};
        const u16 base = (u16)(4 * k);
        // Two triangles share the edge between vertices 1 and 2. For the third quad base is 8,
        // giving 8, 10, 9 and 9, 10, 11.
        const u16 quad[6] = {base, (u16)(base + 2), (u16)(base + 1), (u16)(base + 1), (u16)(base + 2), (u16)(base + 3)};
        for (u32 i = 0; i < 6; i++) indices[6 * k + i] = quad[i];
    }
    const u32 sizes[3] = {1, 1, 1}, sources[3] = {0, 1, 2};
    HGrGeoset geoset =
        GrGeosetCreateEx(12, GR_FVF_POSITION | GR_FVF_PALETTE | GR_FVF_TEX0, v, 18, indices, 3, sizes, 3, sources, 0);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdStreamName(85012, 0, name);
    HGrTexture texture = GrTextureLoad(name, 0);
    const u32 op = 4, usage = 410;
    HGrMaterial material = texture ? GrMaterialCreate(1, &texture, &op, &usage, nullptr, nullptr, 992, 0) : nullptr;
    HGrModel model = geoset && material ? GrModelCreate(1, &geoset, &material, nullptr, nullptr) : nullptr;
    if (model) GrModelSetLayer(model, 6);
    // The local handles are closed on success and failure alike, so the caller has only the model
    // to close.
    HandleCloseSafe(texture);
    HandleCloseSafe(geoset);
    HandleCloseSafe(material);
    return model;
}

void Place(Capture* o) {
    GmSkCaptureLook look;
    GmCtlSkCaptureLookAt(o->elapsed, &look);
    // All four bytes get the same value, so alpha fades together with the colour: 128 gives
    // 0x80808080.
    const u32 v = look.brightness, colour = v << 24 | v << 16 | v << 8 | v;
    GrModelSetColor(o->model, &colour);
    FrPoint position;
    FrSize size;
    FrGetGeometry(o->frame, &position, &size, nullptr, nullptr);
    // A 40 by 40 frame gives 32, so a quad at scale 1 is 64 across and reaches beyond the frame.
    const float base = 0.8f * (size.w + size.h) / 2;
    // A frame without a size gets its colour but no new transforms.
    if (!(base > 0)) return;
    const GrVec3 axis = {0, 0, -1}, centre = {size.w / 2, size.h / 2, 0};
    for (u32 k = 0; k < 3; k++) {
        const float s = look.scale[k] * base;
        const GrVec3 scale = {s, s, s};
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrTransScaleTranslate(GR_STACK_WORLD, &scale, &centre);
        GrTransRotate(GR_STACK_WORLD, &axis, look.angle[k]);
        // The call receives only an index, so it has to come while the matrix is on the stack; the
        // pop then restores the stack for the next quad.
        GrModelSetTransform(o->model, k);
        GrTransPop(GR_STACK_WORLD, 1);
    }
}

}  // namespace

void GmCtlSkCaptureLookAt(float elapsed, GmSkCaptureLook* out) {
    float c = elapsed / kSeconds;
    if (c > 1) c = 1;
    if (c < 0) c = 0;
    // Brightness rises over the first tenth, holds, and falls over the last tenth. At 0.15 seconds
    // c is 0.05 and b is 0.5, which gives 127; from 0.3 to 2.7 seconds it is 255.
    float b = c <= 0.1f ? 10 * c : c <= 0.9f ? 1 : 1 - 10 * (c - 0.9f);
    b = b < 0 ? 0 : b > 1 ? 1 : b;
    out->brightness = (u32)floorf(255 * b);
    // The first two quads go from 1 to 0.75 in size, the third from 1.5 to 0.75.
    out->scale[0] = out->scale[1] = 1 - c / 4;
    out->scale[2] = 0.75f * (2 - c);
    // By the end the first quad has turned half a turn, the second 0.6 of that the opposite way,
    // and the third a quarter turn.
    out->angle[0] = c * kPi;
    out->angle[1] = -1.8849556f * c;
    out->angle[2] = c * kPi / 2;
}

u32 GmCtlSkCaptureProc(const FrMsgRecord* record, void* in, void* out) {
    HFrame frame = record->frame;
    switch (record->message) {
    case FR_MSG_CREATE: {
        if (Of(record)) EdAssertFail("!obj", kSrc, ED_LINE(112));
        Capture* o = new (MemAlloc(sizeof(Capture), 0, kSrc, ED_LINE(113))) Capture{frame, BuildModel(), 0};
        *record->param = (uintptr_t)o;
        FrSetMouseFlags(frame, 0, 0xFFFFFFFF);
        FrRegisterNotice(frame, FR_NOTICE_DRAW_STEP);
        // Placing at once gives the model its colour and transforms before the first step arrives.
        if (o->model) Place(o);
        break;
    }
    case FR_MSG_DESTROY:
        if (Capture* o = Of(record)) {
            HandleCloseSafe(o->model);
            MemFree(o);
            *record->param = 0;
        }
        break;
    case FR_MSG_DRAW:
        if (Capture* o = Of(record); o && o->model && in && (((const FrDrawRecord*)in)->layers & 0x10))
            FrAddModels(frame, 1, &o->model, 4);
        break;
    case FR_NOTICE_DRAW_STEP:
        if (Capture* o = Of(record)) {
            o->elapsed += in ? *(const float*)in : 0;
            if (o->model) Place(o);
            // This comes last because destroying the frame leads to the destroy message, which
            // frees the object.
            if (o->elapsed > kSeconds) FrDestroy(frame);
        }
        return 0;
    default: break;
    }
    return FrDefProc(record, in, out);
}
