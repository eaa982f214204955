// The game view and the in-game windows as the user interface shell reaches them: the least
// of them until they are built. The contexts exist once each; the camera keeps its field of
// view and rotation speed; the game view, the download status frame and the store are
// frames that hold their place in the screen tree.
#pragma once
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Fr/Fr.h"

// ---- contexts (created with the interface's context, destroyed with the game context) ----
void GmContextCreate();
void GmContextDestroy();
void GmContextReset();
u32 GmContextExists();
void AtnContextCreate();
void GuildContextCreate();
void GmHelpGuideCreate();
void ObContextCreate();

// ---- camera ----
void GmCamSetFov(float degrees);
float GmCamGetFov();
void GmCamSetRotationSpeed(float speed);  // below 0.001 becomes 0.001
float GmCamGetRotationSpeed();
// The standard view of a map point: the target 80 units above the point, the eye 400 units
// back from it along the yaw at a pitch of 0.224 radians.
void GmCamStandardView(const Vec3* point, float yaw, Vec3* eye, Vec3* target);

// ---- the status icon's download tracking ----
void DnStatEnableTracking(u32 on);
u32 DnStatIsTracking();
u32 DnStatProc(const FrMsgRecord* record, void* in, void* out);

// ---- the game view (child 6 of "Game", created with the connect flags) ----
u32 GmViewProc(const FrMsgRecord* record, void* in, void* out);

// ---- the skill images' texture cache ----
void GmCtlSkImageStart();
// Lowers the use count; the cache goes at 0.
void GmCtlSkImageRelease();
u32 GmCtlSkImageUsers();
void GmCtlSkImagePreload(u32 fileId);
void GmCtlSkImageReleasePreload();
u32 GmCtlSkImagePreloadCount();

// ---- the in-game store (child 4 of "Game", created with three values) ----
u32 StoreProc(const FrMsgRecord* record, void* in, void* out);
