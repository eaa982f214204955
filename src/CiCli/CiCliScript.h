// A cinematic: its parsed script, tokens, key tracks, timed commands and camera (inside the
// cinematics client).
#pragma once
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    CICLI_COMMAND_COUNT = 95,
    // More queued timed commands than this are refused (a group repeating itself from more
    // than one record would otherwise double the track with every repeat).
    CICLI_TIMED_LIMIT = 4096,
    // Timed commands a cinematic may queue by repeating groups over its whole life (a group
    // holding two repeat commands doubles with every repeat: without a bound the queue never
    // drains).
    CICLI_REPEAT_BUDGET = 65536,
};

// Key flags.
enum : u32 {
    CICLI_KEY_CUBE = 0x01,
    CICLI_KEY_TURN_DOWN = 0x02,
    CICLI_KEY_TURN_UP = 0x04,
    CICLI_KEY_ROOT = 0x08,
    CICLI_KEY_HOLD = 0x10,
    CICLI_KEY_BLEND = 0x20,
    CICLI_KEY_REFRESH = 0x40,
    CICLI_KEY_RESOLVED = 0x80,
};

// Cinematic flag bits.
enum : u32 {
    CICLI_SCRIPT_CAMERA_STARTED = 0x01,
    CICLI_SCRIPT_LOOK_MOVING = 0x02,
    CICLI_SCRIPT_SOUND_FADED = 0x04,
    CICLI_SCRIPT_PLAYING = 0x08,
    CICLI_SCRIPT_END_REQUESTED = 0x10,
};

union CiValue {
    u32 u;
    float f;
};

struct CiCommand {
    u32 command, group, trigger;
    float time;
    CiValue a, b, c, d;
};

struct CiTimed {
    float time;
    u32 command, group;
    CiValue a, b, c;
};

struct CiCamera {
    float distance, yaw, pitch;
    u32 extra;
};

struct CiCameraKey {
    float time;
    u32 command, flags;
    CiCamera cam;
};
struct CiFovKey {
    float time;
    u32 command, flags;
    float value;
    u32 second;
};
struct CiLookKey {
    float time;
    u32 command, flags;
    u32 a, b, c;
    float point[3];
};

struct CiCharToken {
    u32 agent, name;
};
struct CiPoint {
    float x, y, z;
};

struct CiCliScript {
    float heightOffset = 0;
    CiCamera camera{}, startCamera{};
    float fov = 1.3089969f, startFov = 1.3089969f;
    float look[3] = {}, startLook[3] = {};
    std::vector<std::pair<u32, u32>> triggers;  // {first record, record count}
    std::vector<u32> tokenOrder;
    std::vector<CiCommand> records;
    // The tracks in time order; each one's current key is its first entry (none while empty
    // or before a trigger made one current).
    std::vector<CiCameraKey> cameraKeys;
    std::vector<CiFovKey> fovKeys;
    std::vector<CiLookKey> lookKeys;
    std::deque<CiTimed> timed;
    bool cameraCurrent = false, fovCurrent = false, lookCurrent = false;
    u32 flags = 0;
    std::vector<u32> voices;
    std::vector<Handle> sounds;
    float savedVolumes[5] = {};
    std::u16string pool;
    float clock = 0;
    u32 repeatBudget = CICLI_REPEAT_BUDGET;
    std::map<u32, CiCharToken> characters;
    std::map<u32, CiPoint> positions;
    float lastCamera[3] = {};
    bool lastCameraValid = false;
};

// A cinematic from script bytes (count 0: an empty one).
CiCliScript* CiCliScriptCreate(u32 count, const u8* bytes);
void CiCliScriptDestroy(CiCliScript* s);
void CiCliScriptAddCharacter(CiCliScript* s, u32 token, u32 agent, const wchar* name);
void CiCliScriptFireTrigger(CiCliScript* s, u32 index);
void CiCliScriptAdvance(CiCliScript* s, float seconds);
void CiCliScriptStart(CiCliScript* s);
void CiCliScriptRestoreSound(CiCliScript* s);
void CiCliScriptFlush(CiCliScript* s);
void CiCliScriptRun(CiCliScript* s, const CiTimed& node);

// The camera of a cinematic.
void CiCliCameraCapture(CiCliScript* s, CiCamera* start, float* fov, float lookAt[3]);
void CiCliCameraAdvance(CiCliScript* s);
void CiCliFovAdvance(CiCliScript* s);
void CiCliLookAtAdvance(CiCliScript* s);
void CiCliResolveToken(CiCliScript* s, CiLookKey* key);
void CiCliCameraUpdate(CiCliScript* s, float camera[3], float lookAt[3], float* fov, u32* flags);
// Key flags made from a script's flag byte.
u32 CiCliCameraKeyFlags(u32 d);
u32 CiCliKeyFlags(u32 b);
float CiCliWrapAngle(float radians);

// The character services and the notice road (shared by the script and the camera).
const struct CiCliCharServices* CiCliGetCharServices();
// The avatar layer's calls, in force unless another set is installed.
extern const struct CiCliCharServices kCiCliAvatarCalls;
bool CiCliIsAgentValid(u32 agent);
void CiCliPost(u32 code, void* in);
// Tests watch the notices here instead of through frames.
typedef void (*CiCliNoticeHook)(u32 code, const void* in);
void CiCliSetNoticeHook(CiCliNoticeHook hook);

// The cinematic messages on the game channel (at start-up; tests register them again on a
// channel made anew).
void CiCliMsgRegister();
// The agent the server announced for the cinematics (0 = none).
u32 CiCliGetAgent();
