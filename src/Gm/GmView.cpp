// The game view: while it exists it runs the per-frame steps of the modules that have no
// frame of their own (the root frame leaves them to it), places the camera, and updates and
// draws the world (the map with the avatars' models) through it.
#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Param.h"
#include "Base/Rtl/Random.h"
#include "ChCli/ChCli.h"
#include "CiCli/CiCli.h"
#include "Const/Const.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/PostProc.h"
#include "Evt/Evt.h"
#include "Gm/Gm.h"
#include "Gm/GmParty.h"
#include "Gm/GmTarget.h"
#include "Gr/GrDev.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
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
    EvtDrawRecord* record;
};

enum : u32 {
    FLAG_REFLECT_AVATARS = 0x800,
    FLAG_POST_CONTENT = 0x1000,
    FLAG_CINEMATIC = 0x40000,
    FLAG_WORLD_MAP = 0x80000,
    FLAG_MOUSE_MOVED = 0x1,
    FLAG_HOVER_HELD = 0x2,
    FLAG_OVER_WORLD = 0x100,
    FLAG_PICK_AGENTS = 0x200,
    TIMER_ERROR_TEXT = 0,
    TIMER_WORLD_MAP = 1,
    NOTICE_CINEMATIC_STARTED = 0x10000075,
    NOTICE_CINEMATIC_ENDED = 0x10000079,
    NOTICE_WINDOW_PREFERENCE = 0x10000140,
    // The character client's notice that an agent became the own player's (the player number
    // as the word itself), and the avatar module's of the player's agent ({agent}).
    NOTICE_OWN_PLAYER = 0x10000021,
    NOTICE_PLAYER_AGENT = 0x10000022,
};

struct View {
    Vec3 eye = {0, 0, 0}, target = {0, 0, 0};
    float fov = 1.3089969f;
    u32 placed = 0;       // a camera was placed since the view was made
    u32 invalidView = 0;  // the last camera's view volume was out of bounds: identity view
    HFrame frame = 0;     // the live view
    Array<HGrModel> list, avatars;
    // The first `owned` models of `avatars` are the avatar module's, references of the view's
    // own until the next frame; the map may add its own after them.
    u32 owned = 0;
    u32 cursorCalls = 0;
    u32 cursorKind = 0;       // 0 none, 1 an avatar, 2 a hostile character
    u32 pushed = 0;           // the camera's levels on the transform stacks
    float mouse[2] = {0, 0};  // the mouse over the view (-1..1)
    void (*trace)(const char* step) = nullptr;
    View() {
        list.Construct();
        avatars.Construct();
    }
};
View g_view;

// The families hooked into the view, in the order they were added.
const GmViewHooks* g_hooks[8];
u32 g_hookCount;

u32 HookMessage(const FrMsgRecord* record, void* in, void* out) {
    for (u32 i = 0; i < g_hookCount; i++)
        if (g_hooks[i]->message && g_hooks[i]->message(record, in, out)) return 1;
    return 0;
}

void Trace(const char* step) {
    if (g_view.trace) g_view.trace(step);
}

// Empties both render lists, closing the references the avatar module gave the view.
void EmptyRenderLists() {
    for (u32 i = 0; i < g_view.owned && i < g_view.avatars.count; i++) HandleClose(g_view.avatars.data[i]);
    g_view.owned = 0;
    g_view.list.count = 0;
    g_view.avatars.count = 0;
}

void PushCamera(HFrame view);
void PopCamera();

void UpdateStep(const Update* update) {
    const float seconds = update ? update->raw : 0;
    Trace("download");
    DnPump();
    float ms = seconds * 1000.0f + 0.5f;
    Trace("text");
    TextTick(ms > 0 ? (u32)ms : 0);
    Trace("session");
    GcFlush();
    SndUpdate();
    GmViewUpdateCamera(seconds);
    if (g_hookCount && g_view.frame) {
        Trace("families");
        if (g_view.placed) PushCamera(g_view.frame);
        for (u32 i = 0; i < g_hookCount; i++)
            if (g_hooks[i]->update) g_hooks[i]->update(g_view.frame, seconds);
        if (g_view.placed) PopCamera();
    }
    if (update && update->record) {
        update->record->check0 = RandomU32();
        update->record->check1 = 0;
    }
}

// The camera's view and projection on the transform stacks, pushed for one world step. An
// out-of-bounds view volume leaves the view at identity.
void PushCamera(HFrame view) {
    const Vec3 up{0, 0, -1};
    g_view.pushed++;
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    GrTransIdentity(GR_STACK_PROJECTION);
    // Without a device (a headless view) only the view's own extent gives the projection.
    if (GrDeviceHasDefault()) GrTransPerspectiveForDevice(GR_STACK_PROJECTION, 2, g_view.fov, 48000);
    // The view's own extent, when it has one, gives the projection; a cinematic (or the old
    // field of view of the command line) takes the angle as it stands.
    if (view) FrSetViewProjection(view, CiCliIsRunning() || ParamGetFlag(PARAM_OLDFOV) ? 0 : 2, g_view.fov, 48000);
    GrTransIdentity(GR_STACK_CAMERA);
    if (!g_view.invalidView) GrTransLookAt(GR_STACK_CAMERA, &g_view.eye, &g_view.target, &up);
}

void PopCamera() {
    if (g_view.pushed) g_view.pushed--;
    GrTransPop(GR_STACK_CAMERA, 1);
    GrTransPop(GR_STACK_PROJECTION, 1);
}

// The corners of the view volume of the new camera: a camera whose volume reaches out of
// the world's bounds (a broken eye or target) is logged and drawn with an identity view.
void CheckViewVolume() {
    g_view.invalidView = 0;
    if (!GrDeviceHasDefault()) return;  // nothing is drawn without a device
    PushCamera(g_view.frame);
    GrVec3 corners[8];
    bool bad = false;
    for (u32 i = 0; i < 8; i++) {
        GrTransUnproject(&corners[i], i >> 2, (i & 1) ? 1.0f : -1.0f, (i & 2) ? 1.0f : -1.0f);
        for (float v : {corners[i].x, corners[i].y, corners[i].z})
            if (!(v >= -1000000.0f && v <= 1000000.0f)) bad = true;
    }
    PopCamera();
    if (!bad) return;
    LogPrintf(2, "Invalid frustum:");
    LogPrintf(2, "Fov = %f", (double)g_view.fov);
    LogPrintf(2, "Position = %f, %f, %f", (double)g_view.eye.x, (double)g_view.eye.y, (double)g_view.eye.z);
    LogPrintf(2, "Target = %f, %f, %f", (double)g_view.target.x, (double)g_view.target.y, (double)g_view.target.z);
    LogPrintf(2, "Fov = %f", (double)g_view.fov);
    for (u32 i = 0; i < 8; i++)
        LogPrintf(2, "Point %u: %f, %f, %f", i, (double)corners[i].x, (double)corners[i].y, (double)corners[i].z);
    g_view.invalidView = 1;
}

// The cursor over the world, chosen on every fourth draw from the avatar under the mouse.
void CursorUpdate(HFrame view) {
    if (CiCliIsRunning()) {
        if (view) FrResetCursor(view);
        g_view.cursorKind = 0;
        return;
    }
    if (g_view.cursorCalls++ % 4) return;
    const u32 flags = GmViewGetTargetFlags();
    if (!(flags & FLAG_OVER_WORLD)) return;
    u32 mask = (flags & FLAG_PICK_AGENTS) ? 0x200 : 0x40026DB;
    if (!MsCliIsObserving()) mask |= 0x2000000;
    const u32 agent = AvPickAgent(mask, g_view.mouse);
    if ((flags & FLAG_MOUSE_MOVED) && !(flags & FLAG_HOVER_HELD) && !FrIsButtonDown(0) && !FrIsButtonDown(1) &&
        !FrIsButtonDown(2))
        AvSelectSetHighlight(agent);
    const u32 kind = !agent ? 0 : AvGetAllegiance(agent) == 3 ? 2 : 1;
    if (kind == g_view.cursorKind || !view) return;
    g_view.cursorKind = kind;
    if (!kind) {
        FrResetCursor(view);
        return;
    }
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kind == 2 ? 9077 : 9075, name);
    FrSetCursorImage(view, name, FrPoint{0, 0});
}

u32 DrawWorld(HFrame view, float seconds) {
    if (!MapIsLoaded() || !g_view.placed) return 0;
    PushCamera(view);
    Trace("models");
    ModelAdvanceClock(seconds);
    const Vec3 up{0, 0, -1};
    Vec3 direction;
    Trace("map update");
    MapUpdate(&g_view.eye, &g_view.target, seconds, &up, &direction);
    const float at[3] = {g_view.eye.x, g_view.eye.y, g_view.eye.z},
                forward[3] = {direction.x, direction.y, direction.z};
    ModelViewChanged(at, forward);
    EmptyRenderLists();
    MapSetLightMode(1);
    if (AvApiIsRunning()) {
        Trace("avatars draw");
        u32 first = 0, count = 0;
        AvApiDraw(&g_view.avatars, &first, seconds, &count);
        g_view.owned = g_view.avatars.count;
        if (g_view.avatars.count) GrModelsSetDefaultLightZone(g_view.avatars.count, g_view.avatars.data);
        // The scene draws the avatars with the map; the second list only adds their parts that
        // show over the post-processed picture (sort order 16), as the props' are.
        for (u32 i = 0; i < g_view.avatars.count; i++) g_view.list.Add(g_view.avatars.data[i]);
    }
    MapSetLightMode(0);
    Trace("cursor");
    CursorUpdate(view);
    // Avatars show in the water only where the map asks for it.
    Trace("reflection");
    ModelPushView();
    if (GmViewGetFlags() & FLAG_REFLECT_AVATARS) MapDrawReflection(g_view.avatars.count, g_view.avatars.data, seconds);
    else MapDrawReflection(0, nullptr, seconds);
    ModelPopView();
    u32 water = 0, colour = 0;
    Trace("map draw");
    MapDraw(&g_view.list, &g_view.avatars, seconds, &water, &colour);
    GmViewSetFlags(water ? (u32)FLAG_POST_CONTENT : 0u, water ? 0u : (u32)FLAG_POST_CONTENT);
    PopCamera();
    GrDeviceFlush(nullptr);
    return 1;
}

// The post-processing pass over the drawn world (the frame's own content): not behind the
// open world map, not in a cinematic.
void PostProcess(HFrame view) {
    if (!MapIsLoaded() || !g_view.placed) return;
    const u32 flags = GmViewGetFlags();
    if (GmViewGetTargetFlags() & FLAG_CINEMATIC) return;
    if ((flags & FLAG_WORLD_MAP) && view && GmWorldMapIsOpen(view)) return;
    Trace("post-processing");
    PushCamera(view);
    u32 colour = 0xFF000000u;
    PostProcRender(&g_view.list, &g_view.avatars, (flags & FLAG_POST_CONTENT) ? 1 : 0,
                   (flags & FLAG_POST_CONTENT) ? &colour : nullptr);
    PopCamera();
}

// The camera for the mouse's picks: the view frame's own projection.
void PushPickCamera(HFrame frame) {
    const Vec3 up{0, 0, -1};
    g_view.pushed++;
    GrTransPush(GR_STACK_PROJECTION);
    GrTransPush(GR_STACK_CAMERA);
    FrSetViewProjection(frame, 2, g_view.fov, 48000);
    GrTransIdentity(GR_STACK_CAMERA);
    GrTransLookAt(GR_STACK_CAMERA, &g_view.eye, &g_view.target, &up);
}

void Create(HFrame frame) {
    GmViewResetState();
    for (u32 i = 0; i < g_hookCount; i++)
        if (g_hooks[i]->start) g_hooks[i]->start(frame);
    GmObservedPartyReset();
    GmCamReset();
    // The camera follows the player's character from the first frame on.
    GmCamSetAgent(AvGetPlayerAgent());
    g_view.placed = 0;
    g_view.invalidView = 0;
    g_view.cursorCalls = 0;
    g_view.cursorKind = 0;
    // The camera's standing requests: the observer cameras while observing (the overview when
    // the preference asks for it), and request 9 in outposts.
    const bool observing = MsCliIsObserving();
    GmCamSetRequest(7, observing ? 1 : 0);
    GmCamSetRequest(8, observing && PrGetFlag(24) ? 1 : 0);
    GmCamSetRequest(9, MsCliGetInstanceType() == MSCLI_INSTANCE_TOWN ? 1 : 0);
    GmCamSetInvertY(PrGetFlag(22));
    GmWalkShutdown();
    GmWalkSetDoubleTap(PrGetFlag(66));
    if (!observing) GmWalkSetPlayer(ChCliGetOwnPlayerNumber());
    GmViewRefreshNameplateMask();
    GmViewCreateTownMarkers(frame);
    GmViewTargetRegister(frame);
    GmPartyRegister(frame);
}

// The view's own state bits set at creation, after the game actions reset theirs.
void CreateFlags() {
    const bool reflect = MsCliGetInstanceType() == MSCLI_INSTANCE_BATTLE && MsCliGetMapId() < CONST_MAP_COUNT &&
                         (MsCliGetMapFlags() & 0x20000);
    if (reflect) GmViewSetFlags(FLAG_REFLECT_AVATARS, 0);
}

}  // namespace

void GmViewSetTrace(void (*trace)(const char* step)) { g_view.trace = trace; }

void GmViewAddHooks(const GmViewHooks* hooks) {
    for (u32 i = 0; i < g_hookCount; i++)
        if (g_hooks[i] == hooks) return;
    ED_ASSERT(g_hookCount < sizeof g_hooks / sizeof g_hooks[0], "GmView", ED_LINE(9900));
    g_hooks[g_hookCount++] = hooks;
}

void GmViewRemoveHooks(const GmViewHooks* hooks) {
    for (u32 i = 0; i < g_hookCount; i++)
        if (g_hooks[i] == hooks) {
            for (u32 k = i + 1; k < g_hookCount; k++) g_hooks[k - 1] = g_hooks[k];
            g_hookCount--;
            return;
        }
}

HFrame GmViewGetFrame() { return g_view.frame; }

u32 GmViewPushCamera() {
    if (!g_view.frame || !g_view.placed || g_view.pushed) return 0;
    PushCamera(g_view.frame);
    return 1;
}

void GmViewPopCamera() { PopCamera(); }

u32 GmViewPushPickCamera() {
    if (!g_view.frame || !g_view.placed || g_view.pushed) return 0;
    PushPickCamera(g_view.frame);
    return 1;
}

void GmViewUpdateCamera(float seconds) {
    Vec3 eye, target;
    float fov;
    Trace("camera");
    if (!GmCamUpdate(seconds, &eye, &target, &fov)) return;
    g_view.eye = eye;
    g_view.target = target;
    g_view.fov = fov;
    g_view.placed = 1;
    CheckViewVolume();
    AvSetCamera(&eye, &target);
}

void GmViewTick(float seconds) {
    if (!MsCliIsObserving()) {
        Trace("walk");
        GmWalkStep(seconds);
    }
    if (AvApiIsRunning()) {
        Trace("avatars update");
        AvApiUpdate(seconds);
    }
    GmViewDecayInteractions(seconds);
}

u32 GmViewDrawWorld(float seconds) {
    if (!DrawWorld(0, seconds)) return 0;
    PostProcess(0);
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
    HFrame view = record->frame;
    // The families see the notices, child notifications, timers and drags first.
    const u32 m = record->message;
    if (view && (m >= 0x10000000 || m == FR_MSG_NOTIFY || m == FR_MSG_TIMER || m == 38 || m == 40) &&
        HookMessage(record, in, out))
        return 1;
    switch (record->message) {
    case FR_MSG_CLASS_QUERY:
        // The world is the view's own content: the render cache asks it for the post pass.
        if (in) *((FrClassInfo*)in)->style |= FR_STYLE_OWN_DRAW;
        break;
    case FR_MSG_CREATE:
        FrSetMouseFlags(view, 47, 0);
        FrRegisterNotice(view, FR_NOTICE_UPDATE);
        FrRegisterNotice(view, FR_NOTICE_TICK);
        FrRegisterNotice(view, FR_NOTICE_DRAW_STEP);
        FrRegisterNotice(view, NOTICE_CINEMATIC_STARTED);
        FrRegisterNotice(view, NOTICE_CINEMATIC_ENDED);
        FrRegisterNotice(view, NOTICE_WINDOW_PREFERENCE);
        FrRegisterNotice(view, NOTICE_OWN_PLAYER);
        FrRegisterNotice(view, NOTICE_PLAYER_AGENT);
        g_view.frame = view;
        Create(view);
        CiCliSetCameraSource(CinematicCameraSource);
        GmViewWindowsCreate(view);
        CreateFlags();
        GmViewHudCreate(view, in ? (u32) * (const uintptr_t*)in : 0);
        for (u32 i = 0; i < g_hookCount; i++)
            if (g_hooks[i]->create) g_hooks[i]->create(view);
        break;
    case FR_MSG_DESTROY: {
        for (u32 i = g_hookCount; i-- > 0;)
            if (g_hooks[i]->destroy) g_hooks[i]->destroy(view);
        g_view.frame = 0;
        EmptyRenderLists();
        CiCliSetCameraSource(nullptr);
        GmWalkShutdown();
        GmCamReset();
        u32 left[2] = {0, 0};
        FrPostNotice(0x1000009A, left, nullptr);
        GmViewForgetSize();
        break;
    }
    case FR_MSG_ARRANGE:
        if (in) GmViewArrange(view, (const float*)in);
        break;
    case FR_MSG_TIMER:
        if (in && ((const FrTimerMsg*)in)->id == TIMER_WORLD_MAP) GmViewWorldMapOpened(view);
        return 1;
    case FR_MSG_CACHE_DRAW: PostProcess(view); return 1;
    case FR_MSG_NOTIFY: {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        // The world map asks to be closed.
        if (n && n->childId == 133 && n->code == 6) {
            GmWorldMapShow(view, 0);
            return 1;
        }
        if (n && GmPartyNotify(view, n)) return 1;
        if (GmViewWindowsProc(record, in, out)) return 1;
        break;
    }
    case NOTICE_CINEMATIC_STARTED: GmViewCinematicStarted(view); return 1;
    case NOTICE_CINEMATIC_ENDED: GmViewCinematicEnded(view); return 1;
    case NOTICE_WINDOW_PREFERENCE:
        if (in) GmViewPlaceHud(view, *(const u32*)in);
        return 1;
    case FR_NOTICE_UPDATE: UpdateStep((const Update*)in); return 1;
    case FR_NOTICE_TICK: GmViewTick(in ? *(const float*)in : 0); return 1;
    case FR_NOTICE_DRAW_STEP: DrawWorld(view, in ? *(const float*)in : 0); return 1;
    // The player's agent often arrives after the view opened: the camera and the walking
    // follow it from then on.
    case NOTICE_OWN_PLAYER:
        if (!MsCliIsObserving()) GmWalkSetPlayer((u32)(uintptr_t)in);
        return 1;
    case NOTICE_PLAYER_AGENT:
        if (in) {
            GmCamSetAgent(*(const u32*)in);
            GmViewHudPlayerAgent(view, *(const u32*)in);
        }
        return 1;
    default: {
        if (GmViewWindowsProc(record, in, out)) return 1;
        // The mouse and the targeting notices, with the camera in place for the picks.
        if (m != 16 && m != FR_MSG_MOUSE_DOWN && m != FR_MSG_MOUSE_MOVE && m != 43 && m != FR_MSG_MOUSE_UP &&
            m != FR_MSG_WHEEL && m < 0x10000000)
            break;
        // The cursor's pick reads the mouse's last point over the view.
        if (m == FR_MSG_MOUSE_MOVE && in) {
            g_view.mouse[0] = ((const FrMouseMsg*)in)->x;
            g_view.mouse[1] = ((const FrMouseMsg*)in)->y;
        }
        if (g_view.placed) PushPickCamera(view);
        u32 handled = GmViewTargetMessage(view, record->message, in) || GmPartyNotice(view, record->message, in);
        if (g_view.placed) PopCamera();
        if (handled) return 1;
        break;
    }
    }
    return FrDefProc(record, in, out);
}
