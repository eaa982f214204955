// The 3-D model view: renders one model with its own camera and light into the frame's area
// when the render cache asks the frame to draw its own content.
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlInt.h"
#include "Gr/GrDev.h"
#include "Gr/GrLight.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"

namespace {

// Requests from the setter functions reach Ctl3dModelObject through Ctl3dModelProc and change its
// camera, light or model. Drawing happens in OnCache, which advances the model by the elapsed
// seconds and renders the resulting draw list. Graphics work goes through the g_calls table, which
// starts with the Default functions and can be swapped. That table and g_device are shared by the
// views, while camera, light and model belong to one view. A model and a light have to be set
// before OnCache runs, since it asserts both.
HGrDevice g_device = nullptr;

Handle DefaultCreate(const wchar* name) {
    const f32 origin[3] = {0, 0, 0};
    return ModelCreate(name, origin, 50, nullptr);
}
// The model layer lends its graphics models; the view's draw list keeps references of its own,
// which it closes before each update.
u32 DefaultUpdate(Handle model, Array<HGrModel>* drawList, float seconds) {
    // Entries from before onwards are the ones ModelUpdate appended; duplicating from 0 would take
    // a second reference on entries the list already owns.
    const u32 before = drawList->count;
    const u32 result = ModelUpdate((HModel)model, drawList, seconds, 0);
    for (u32 i = before; i < drawList->count; i++) drawList->data[i] = HandleDuplicate(drawList->data[i]);
    return result;
}
void DefaultPlay(Handle model, u32 sequence, u32 flags) { ModelPlaySequence((HModel)model, sequence, flags); }
// The part takes its transform from the top of the world stack, so an identity is pushed for that
// one call and popped again to leave the stack as it was.
void DefaultResetTransform(HGrModel part) {
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(part, 0);
    GrTransPop(GR_STACK_WORLD, 1);
}

// Draws on the device set for the view, or else on the graphics core's default device.
void DefaultRender(const Ctl3dModelScene* s) {
    if (!g_device && !GrDeviceHasDefault()) return;
    u32 n = s->drawList->count;
    const HGrModel* models = s->drawList->data;
    // Both stacks are pushed before the view's camera and projection are written and popped at the
    // end in reverse order, so the caller's matrices survive.
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransIdentity(GR_STACK_CAMERA);
    const GrVec3 up{0, 0, -1};
    GrTransLookAt(GR_STACK_CAMERA, &s->eye, &s->target, &up);
    FrSetViewProjection(s->frame, 0, s->fieldOfView, s->farPlane);
    GrModelsSetTransformCurrent(n, models);
    GrModelsSetLightZone(n, models, s->zone);
    const u32 black = 0;
    GrDeviceClear(g_device, 2, &black);
    // SetLight leaves the light disabled; enabling it just around the render keeps it from staying
    // on for other drawing.
    GrLightEnable(s->light);
    GrDevicePushHaze(g_device);
    GrDeviceSetHaze(g_device, &black, 0, 0);
    GrDeviceSetHazeHeight(g_device, 0, 0);
    GrDeviceRenderModels(g_device, n, models, 0);
    GrLightDisable(s->light);
    GrDevicePopHaze(g_device);
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

Ctl3dModelCalls g_calls = {DefaultCreate, DefaultUpdate, DefaultPlay, DefaultResetTransform, DefaultRender};

// Truncating after the closes leaves an empty list, so a closed handle is not closed twice and the
// next update appends from index 0.
void ReleaseDrawList(Array<HGrModel>* list) {
    for (u32 i = 0; i < list->count; i++) HandleCloseSafe(list->data[i]);
    list->Truncate(0);
}

}  // namespace

class Ctl3dModelObject : public CtlInstance {
public:
    GrVec3 eye{0, 0, 0}, target{0, 0, 0};
    // The angle is in radians: 0.5235988 is pi / 6, or 30 degrees.
    float fieldOfView = 0.5235988f, farPlane = 1000;
    HGrLight light = nullptr;
    HGrLightZone zone = nullptr;
    Handle model = nullptr;
    Array<HGrModel> drawList;

    void OnCreate(void*) {
        drawList.InitGrow32();
        FrEnableCacheMsg(frame, 1);
    }
    void OnDestroy() {
        HandleCloseSafe(light);
        HandleCloseSafe(zone);
        ReleaseDrawList(&drawList);
        HandleCloseSafe(model);
        light = zone = model = nullptr;
    }
    void SetModel(const wchar* name) {
        ReleaseDrawList(&drawList);
        HandleCloseSafe(model);
        model = g_calls.create(name);
        if (model) g_calls.update(model, &drawList, 0);
        // A model file that is missing, still downloading or no model draws nothing; the handle
        // stays so that the animations asked of the view still reach it.
        if (drawList.count == 0) {
            LogPrintf(2, "Ctl3dModel: the model %S has nothing to draw", name);
            return;
        }
        g_calls.resetTransform(drawList.data[0]);
    }
    // A model of the caller's: its placement and animation stay as the caller set them.
    void HoldModel(Handle held) {
        ReleaseDrawList(&drawList);
        HandleCloseSafe(model);
        // The view closes its model when it is replaced or destroyed, so it needs a reference of
        // its own. A null held leaves the view without a model.
        model = held ? HandleDuplicate(held) : nullptr;
        if (model) g_calls.update(model, &drawList, 0);
    }
    // view[0] is the angle in radians, strictly between 0 and pi, and view[1] the far plane, above
    // 0. The negated tests also turn away NaN, for which these comparisons are false.
    void SetFieldOfView(const float* view) {
        // A projection that cannot be made keeps the one the view has.
        if (!(view[0] > 0 && view[0] < 3.1415926f) || !(view[1] > 0)) {
            LogPrintf(2, "Ctl3dModel: no projection with field of view %g and far plane %g", view[0], view[1]);
            return;
        }
        fieldOfView = view[0], farPlane = view[1];
    }
    // Replaces the light and its zone as a pair. When both intensities are 0 the pair stays null;
    // otherwise the light is created inside the new zone, which DefaultRender assigns to the
    // models.
    void SetLight(const Ctl3dModelLight* l) {
        HandleCloseSafe(light);
        HandleCloseSafe(zone);
        light = zone = nullptr;
        if (l->intensity == 0 && l->ambientIntensity == 0) return;
        zone = GrLightZoneCreate(1);
        light = GrLightCreateInZone(zone, 0, l->colour, l->intensity);
        GrVec3 dir{l->direction[0], l->direction[1], l->direction[2]};
        GrLightSetDirection(light, &dir, 0);
        GrLightSetAmbient(light, l->ambient, l->ambientIntensity);
        GrLightDisable(light);
    }
    void OnCache(void* in) {
        ED_ASSERT(model, "Ctl3dModel", ED_LINE(235));
        ED_ASSERT(light, "Ctl3dModel", ED_LINE(236));
        float seconds = in ? *(const float*)in : 0;
        // DefaultUpdate appends, so the previous references are closed first; otherwise the old
        // parts would be drawn again.
        ReleaseDrawList(&drawList);
        g_calls.update(model, &drawList, seconds);
        if (drawList.count == 0) return;
        Ctl3dModelScene scene{frame, eye, target, light, zone, &drawList, fieldOfView, farPlane};
        g_calls.render(&scene);
    }
    void OnRequest(const FrMsgRecord* r, void* in, void*) {
        switch (r->message) {
        case 70: eye = *(const GrVec3*)in; break;
        case 71: SetLight((const Ctl3dModelLight*)in); break;
        case 73: SetModel((const wchar*)in); break;
        case 74:
            // The record holds the flags first and the sequence second, while play takes the
            // sequence first: flags 1 and sequence 4 arrive as {1, 4} and become play(model, 4,
            // 1). Without a model the request is dropped.
            if (model) g_calls.play(model, ((const u32*)in)[1], ((const u32*)in)[0]);
            break;
        case 75: target = *(const GrVec3*)in; break;
        case 76: SetFieldOfView((const float*)in); break;
        case 77: HoldModel((Handle)in); break;
        default: break;
        }
    }
};

// Hands back the table it replaced, so a caller can restore it with a second call.
Ctl3dModelCalls Ctl3dModelSetCalls(const Ctl3dModelCalls& calls) {
    Ctl3dModelCalls old = g_calls;
    g_calls = calls;
    return old;
}

void Ctl3dModelSetDevice(HGrDevice device) { g_device = device; }

u32 Ctl3dModelProc(const FrMsgRecord* record, void* in, void* out) {
    return CtlInstanceProc<Ctl3dModelObject>(record, in, out);
}

void Ctl3dModelSetEye(HFrame frame, const GrVec3* eye) { FrSendMsg(frame, 70, (void*)eye, nullptr); }
void Ctl3dModelSetLight(HFrame frame, const Ctl3dModelLight* light) { FrSendMsg(frame, 71, (void*)light, nullptr); }
void Ctl3dModelSetModel(HFrame frame, const wchar* name) { FrSendMsg(frame, 73, (void*)name, nullptr); }
void Ctl3dModelSetFieldOfView(HFrame frame, float fieldOfView, float farPlane) {
    float rec[2] = {fieldOfView, farPlane};
    FrSendMsg(frame, 76, rec, nullptr);
}
void Ctl3dModelHoldModel(HFrame frame, Handle model) { FrSendMsg(frame, 77, model, nullptr); }
void Ctl3dModelPlaySequence(HFrame frame, u32 flags, u32 sequence) {
    u32 rec[2] = {flags, sequence};
    FrSendMsg(frame, 74, rec, nullptr);
}
