// The pre-game screen (child 5 of "Game"): a three-dimensional stage with one page in front of
// it at a time (the login page, the character selection, or the card page that starts a new
// character), the account's characters standing on the stage, and the camera that frames
// them. It answers the requests of the game screen state and of character creation and
// reports what its pages decide with notifications 6-14.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"
#include "Gr/Gr.h"

class UiChModel;

// Pages of the pre-game screen.
enum : u32 {
    UI_PREGAME_LOGIN = 0,
    UI_PREGAME_SELECTION = 1,
    UI_PREGAME_CARDS = 2,
    UI_PREGAME_DNSTAT = 3,
};

// Requests of the pre-game screen.
enum : u32 {
    UI_PREGAME_SELECTION_AGAIN = 70,
    UI_PREGAME_NEW_SLOT = 71,
    UI_PREGAME_NEW_HEIGHT = 72,
    UI_PREGAME_NEW_SPAN = 73,
    UI_PREGAME_APPEARANCE = 74,
    UI_PREGAME_PAIR = 75,  // {item, equipment slot} dresses the new character
    UI_PREGAME_SELECT_NEW = 76,
    UI_PREGAME_GET_NEW_SLOT = 77,
    UI_PREGAME_PAGE_KIND = 78,
    UI_PREGAME_AUTO_LOGIN = 79,
    UI_PREGAME_LOGIN_DONE = 80,
    UI_PREGAME_CAMERA = 81,
    UI_PREGAME_REFRESH = 82,
    UI_PREGAME_SHOW_PAGE = 83,
};

u32 UiPregameProc(const FrMsgRecord* record, void* in, void* out);
u32 UiPvpChoiceProc(const FrMsgRecord* record, void* in, void* out);

// ---- the scene and its camera ----

// A camera quantity run through a critically damped spring.
struct UiSceneValue {
    float current, target, velocity;
};

struct UiPregameScene {
    Handle models[6];  // stage, highlight, simple and capable surroundings, surface, pedestal
    Handle sky;
    Handle extras[2];
    HGrLight light;
    HGrLightZone characterZone;
    HGrLight characterLights[2];
    UiSceneValue pitch, yaw, distance, fov;
    UiSceneValue along, height;  // the target offset {along the view, height}
    u32 state;
    Vec3 spot;
    Vec3 spotForward;
    float heights[3];
    float windClock;
    HGrTexture postTarget;
    Array<HGrModel> listA, listB;
};

enum : u32 {
    UI_SCENE_OVERVIEW = 0,
    UI_SCENE_SIDE = 1,
    UI_SCENE_CLOSE_UP = 2,
    UI_SCENE_SELECTION = 3,
};

void UiSceneCreate(UiPregameScene* scene);
void UiSceneDestroy(UiPregameScene* scene);
// The framed character: the selection, else the new slot (null for none).
void UiSceneSetState(UiPregameScene* scene, u32 state, UiChModel* framed);
void UiSceneFraming(UiPregameScene* scene, UiChModel* framed, u32 freshHeights);
void UiSceneStep(UiPregameScene* scene, float dt, UiChModel* framed, UiChModel* const* models, u32 count);
void UiSceneDraw(UiPregameScene* scene, HFrame frame, float dt, UiChModel* selected);
// Camera input in the frame's normalised coordinates (-1..1).
void UiSceneMouseDown(UiPregameScene* scene, u32 button, u32 flags);
void UiSceneDrag(UiPregameScene* scene, u32 button, float dx, float dy);
void UiSceneWheel(UiPregameScene* scene, float delta);
// The eye and the point looked at, from the current or the target values.
void UiScenePlace(const UiPregameScene* scene, u32 target, Vec3* eye, Vec3* lookAt);
void UiScenePlaceHighlight(UiPregameScene* scene, UiChModel* framed);
// What the user may change in a camera state: 1 pitch, 2 yaw, 4 zoom.
u32 UiSceneStateFlags(u32 state);
void UiSceneStepSprings(UiPregameScene* scene, float dt);

// The pre-game screen of the game screen state, for the tests (0 without one).
struct UiPregameState {
    u32 entries;
    i32 selected;
    i32 newSlot;
    i32 cardSlot;
    u32 pendingLoads;
    const UiPregameScene* scene;
};
u32 UiPregameGetState(UiPregameState* out);
UiChModel* UiPregameGetModel(u32 entry);
