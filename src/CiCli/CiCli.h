// The cinematics client: server-played cut scenes with their script, characters, triggers and
// camera, on the game thread.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    CICLI_NOTICE_CAMERA_CAPTURE = 0x1000006E,  // {f32* camera[3], f32* look-at[3], f32* fov}
    CICLI_NOTICE_EFFECT_70 = 0x10000070,       // {f32 A x 0.32, f32 seconds}
    CICLI_NOTICE_EFFECT_71 = 0x10000071,       // {f32 A, f32 B / 100, f32 seconds}
    CICLI_NOTICE_SERVER_PAIR = 0x10000074,     // {u32 first, u32 second}
    CICLI_NOTICE_STARTED = 0x10000075,         // input word: the notify value
    CICLI_NOTICE_LINE = 0x10000076,            // {text pointer, u32 milliseconds}
    CICLI_NOTICE_TWO_LINES = 0x10000077,       // {text pointer, text pointer, u32 value}
    CICLI_NOTICE_ENDED = 0x10000079,
    CICLI_NOTICE_EMPTY_STARTED = 0x1000007A,
    CICLI_NOTICE_FADE_IN = 0x1000007B,         // {f32 seconds}
    CICLI_NOTICE_FADE_OUT = 0x1000007C,        // {f32 seconds, u32 0xAARRGGBB, u32 mode}
};

// Out flag bits of CiCliUpdate.
enum : u32 {
    CICLI_UPDATE_ENDED = 0x1,          // the cinematic ended this frame
    CICLI_UPDATE_LOOK_MOVING = 0x2,    // the look-at point is moving between keys
};

// 1 while a cinematic exists, else 0.
u32 CiCliIsRunning();
// Once a frame from the game view's camera while a cinematic runs.
void CiCliUpdate(float camera[3], float lookAt[3], float seconds, float* fov, u32* flags);
// Asks the game server to skip the running cinematic (message 0x69).
void CiCliRequestSkip();
// Ends a running cinematic without notice and drops its data.
void CiCliReset();

// What the cinematic asks of the character avatars. The avatar layer's calls are in force
// from the start, and again after null is installed; a null entry does nothing (positions
// and heights then count as unknown).
struct CiCliCharServices {
    u32 (*isValid)(u32 agent);  // null: the avatar layer's AvIsAgentValid
    bool (*getPosition)(u32 agent, float out[3]);
    float (*getHeight)(u32 agent);
    void (*fade)(u32 agent, u32 ms, float opacity);
    void (*playEmote)(u32 agent, u32 animation, u32 loop, u32 offset);
    void (*stopEmote)(u32 agent);
    void (*playSequenceBlend)(u32 agent, u32 sequence, u32 mode);
    void (*stopSequenceBlend)(u32 agent, u32 sequence);
    void (*setSequenceBlend)(u32 agent, u32 sequence, float weight);
    void (*refreshWeapons)(u32 agent, u32 value);
    void (*attachVoice)(u32 agent, Handle sound);
    void (*detachVoice)(u32 agent);
};
void CiCliSetCharServices(const CiCliCharServices* services);

// The game view's camera, read when a cinematic captures its start camera (besides the
// capture notice): fills the camera position, the look-at point and the field of view.
typedef void (*CiCliCameraSource)(float camera[3], float lookAt[3], float* fov);
void CiCliSetCameraSource(CiCliCameraSource source);
