// The game view: while it exists it runs the per-frame steps of the modules that have no
// frame of their own (the root frame leaves them to it), places the camera, and updates and
// draws the world (the map with the avatars' models) through it.
#include "Av/Av.h"
#include "ChCli/ChCli.h"
#include "CiCli/CiCli.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/PostProc.h"
#include "Gm/Gm.h"
#include "Gm/GmParty.h"
#include "Gm/GmTarget.h"
#include "Gr/GrDev.h"
#include "Gr/GrTrans.h"
#include "MsCli/MsCli.h"
#include "Net/Dn/Dn.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "Snd/Snd.h"
#include "Text/Text.h"

namespace {

struct Update {
    float smoothed;
    float raw;
};

struct View {
    Vec3 eye = {0, 0, 0}, target = {0, 0, 0};
    float fov = 1.3089969f;
    u32 placed = 0;   // a camera was placed since the view was made
    u32 postProc = 0;  // the last map draw reported post-processing content
    Array<HGrModel> list, avatars;
    View() {
        list.Construct();
        avatars.Construct();
    }
};
View g_view;

void Step(const Update* update) {
    DnPump();
    float ms = update ? update->raw * 1000.0f + 0.5f : 0.0f;
    TextTick(ms > 0 ? (u32)ms : 0);
    GcFlush();
    SndUpdate();
    GmViewUpdateCamera(update ? update->raw : 0);
}

// The camera's view and projection on the transform stacks, pushed for one world step.
void PushCamera() {
    const Vec3 up{0, 0, -1};
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    GrTransPerspectiveForDevice(GR_STACK_PROJECTION, 2, g_view.fov, 48000);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &g_view.eye, &g_view.target, &up);
}

void PopCamera() {
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

// The camera for the mouse's picks: the view frame's own projection.
void PushPickCamera(HFrame frame) {
    const Vec3 up{0, 0, -1};
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    FrSetViewProjection(frame, 2, g_view.fov, 48000);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &g_view.eye, &g_view.target, &up);
}

void Create(HFrame frame) {
    GmViewResetState();
    GmObservedPartyReset();
    GmCamReset();
    // The camera follows the player's character from the first frame on.
    GmCamSetAgent(AvGetPlayerAgent());
    g_view.placed = 0;
    GmWalkShutdown();
    if (!MsCliIsObserving()) GmWalkSetPlayer(ChCliGetOwnPlayerNumber());
    GmViewRefreshNameplateMask();
    GmViewCreateTownMarkers(frame);
    GmViewTargetRegister(frame);
    GmPartyRegister(frame);
}

}  // namespace

void GmViewUpdateCamera(float seconds) {
    Vec3 eye, target;
    float fov;
    if (!GmCamUpdate(seconds, &eye, &target, &fov)) return;
    g_view.eye = eye;
    g_view.target = target;
    g_view.fov = fov;
    g_view.placed = 1;
}

void GmViewTick(float seconds) {
    if (!MsCliIsObserving()) GmWalkStep(seconds);
    if (AvApiIsRunning()) AvApiUpdate(seconds);
    GmViewDecayInteractions(seconds);
}

u32 GmViewDrawWorld(float seconds) {
    if (!MapIsLoaded() || !g_view.placed) return 0;
    PushCamera();
    const Vec3 up{0, 0, -1};
    Vec3 direction;
    MapUpdate(&g_view.eye, &g_view.target, seconds, &up, &direction);
    g_view.list.count = 0;
    g_view.avatars.count = 0;
    if (AvApiIsRunning()) {
        u32 first = 0, count = 0;
        AvApiDraw(&g_view.avatars, &first, seconds, &count);
    }
    u32 water = 0, colour = 0;
    MapDraw(&g_view.list, &g_view.avatars, seconds, &water, &colour);
    g_view.postProc = water;
    PostProcRender(&g_view.list, &g_view.avatars, 1, water ? &colour : nullptr);
    PopCamera();
    GrDeviceFlush(nullptr);
    return 1;
}

void GmViewGetCamera(Vec3* eye, Vec3* target, float* fov) {
    *eye = g_view.eye;
    *target = g_view.target;
    *fov = g_view.fov;
}

namespace {

// A cinematic starts from the camera the view last placed.
void CinematicCameraSource(float camera[3], float lookAt[3], float* fov) {
    camera[0] = g_view.eye.x, camera[1] = g_view.eye.y, camera[2] = g_view.eye.z;
    lookAt[0] = g_view.target.x, lookAt[1] = g_view.target.y, lookAt[2] = g_view.target.z;
    *fov = g_view.fov;
}

}  // namespace

u32 GmViewProc(const FrMsgRecord* record, void* in, void* out) {
    switch (record->message) {
    case FR_MSG_CLASS_QUERY: *((FrClassInfo*)in)->style |= FR_STYLE_OWN_DRAW; break;
    case FR_MSG_CREATE:
        FrSetMouseFlags(record->frame, 47, 0);
        FrRegisterNotice(record->frame, FR_NOTICE_UPDATE);
        FrRegisterNotice(record->frame, FR_NOTICE_TICK);
        FrRegisterNotice(record->frame, FR_NOTICE_DRAW_STEP);
        Create(record->frame);
        CiCliSetCameraSource(CinematicCameraSource);
        GmViewWindowsCreate(record->frame);
        break;
    case FR_MSG_DESTROY:
        CiCliSetCameraSource(nullptr);
        GmWalkShutdown();
        GmCamReset();
        break;
    case FR_MSG_NOTIFY:
        if (in && GmPartyNotify(record->frame, (const FrNotifyRecord*)in)) return 1;
        if (GmViewWindowsProc(record, in, out)) return 1;
        break;
    case FR_NOTICE_UPDATE: Step((const Update*)in); return 1;
    case FR_NOTICE_TICK: GmViewTick(in ? *(const float*)in : 0); return 1;
    case FR_NOTICE_DRAW_STEP: GmViewDrawWorld(in ? *(const float*)in : 0); return 1;
    default: {
        if (GmViewWindowsProc(record, in, out)) return 1;
        // The mouse and the targeting notices, with the camera in place for the picks.
        const u32 m = record->message;
        if (m != 16 && m != FR_MSG_MOUSE_DOWN && m != FR_MSG_MOUSE_MOVE && m != 43 && m != FR_MSG_MOUSE_UP &&
            m != FR_MSG_WHEEL && m < 0x10000000)
            break;
        if (g_view.placed) PushPickCamera(record->frame);
        u32 handled = GmViewTargetMessage(record->frame, record->message, in) ||
                      GmPartyNotice(record->frame, record->message, in);
        if (g_view.placed) PopCamera();
        if (handled) return 1;
        break;
    }
    }
    return FrDefProc(record, in, out);
}
