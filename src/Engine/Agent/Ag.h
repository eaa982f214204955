// The agent model: every agent the game server announces (characters, creatures, gadgets,
// items on the ground), kept in two agent worlds. The server world follows the server's
// messages on the server's clock; the client world is what the player sees, runs on a clock
// the lag tracker keeps close to the server's, and takes the player's own commands at once.
// Client modules attach an object of their own to every agent through an extension slot and
// hear what happens to it through queued notifications.
//
// Everything runs on the game thread; the state lives in property slot 2 of the calling
// thread's context. Reads describe the client world unless stated otherwise.
#pragma once
#include "Base/Rtl/PriQ.h"
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/Map.h"

struct MsgConn;

enum : u32 {
    AG_WORLD_SERVER = 0,
    AG_WORLD_CLIENT = 1,

    // Extension slots of the client modules.
    AG_SLOT_CHARACTER = 1,
    AG_SLOT_GADGET = 2,
    AG_SLOT_GADGET_NULL = 3,
    AG_SLOT_ITEM = 4,
    AG_SLOT_CINEMATIC = 5,
    AG_SLOT_COUNT = 9,  // 1-8; 0 has no factory

    // Notification kinds.
    AG_NOTIFY_CREATED = 0,       // server world, at creation
    AG_NOTIFY_REMOVED = 1,       // server world, at removal; the records go after the callback
    AG_NOTIFY_EVENT = 2,         // message 0x23: the value, the agent as the other agent too
    AG_NOTIFY_TEAM = 3,          // client world: the new team code
    AG_NOTIFY_MOVE_STOPPED = 4,  // client world: the move token
    AG_NOTIFY_MOVE_ARRIVED = 5,  // client world: the move token
    AG_NOTIFY_TURN_STOPPED = 6,  // client world: the turn token
    AG_NOTIFY_TURN_ENDED = 7,    // client world: the turn token
};

// What an extension callback receives.
struct AgNotifyRecord {
    u32 kind;
    u32 agent;
    u32 slot;
    void* object;
    u32 other;  // 0 when none
    u32 otherSlot;
    void* otherObject;
    u32 value;
};
// The second argument is the difference between the agent's delivery stamp and the server
// world's time; modules may ignore it.
typedef void (*AgNotifyCallback)(const AgNotifyRecord* record, i32 stamp);

// Called once for every agent of the slot when its server-world copy is created, with (agent
// id, type code, 0, ...). It sets the callback (not null) and the object (may be null), and
// leaves the two arrays as they come, zero-filled.
typedef void (*AgExtensionFactory)(u32 agent, u32 type, u32 reserved, AgNotifyCallback* callback, void** object,
                                   float floats[3], u32 words[3]);

struct AgExtensionSlot {
    AgExtensionFactory factory;
    u32 reserved;
    float spacing;  // added to two radii when agents of this slot meet
};

// A timer object of an agent world: agents, and the objects other modules schedule on the
// server world's clock (AgAgent::Schedule). Objects due at the same time fire in the order of
// their tie-break word (an agent's id).
class AgTimerObject;
struct AgTimerNode {
    PriQNode q;  // owner: the heap while queued; key: the due time
    AgTimerObject* object;
};
class AgTimerObject {
public:
    AgTimerObject() { timer.object = this; }
    virtual ~AgTimerObject();
    virtual void OnTimer() = 0;
    AgTimerObject(const AgTimerObject&) = delete;
    AgTimerObject& operator=(const AgTimerObject&) = delete;

    bool IsQueued() const { return timer.q.owner != nullptr; }
    u32 DueTime() const { return timer.q.key; }

    AgTimerNode timer;
};

// ---- set-up ----
// The map's rectangle {min x, min y, max x, max y}, when a map is loaded and before any agent
// (agents still there are removed with a log line). Agent messages are taken from then on.
void AgSetMapBounds(const float rect[4]);
// The world is left: every agent still there is removed, and agent messages are refused until
// the next map's bounds are set.
void AgClearMapBounds();
// Slot 1-8; returns the slot's record.
AgExtensionSlot* AgRegisterExtension(u32 slot, AgExtensionFactory factory);
// Registers the agent protocol's formats on the game channel (protocol 0, side 0) unless they
// are there already. Also done at start-up.
void AgMsgRegister();

// ---- time and life cycle ----
// Once a frame with the frame's milliseconds: the lag tracker sets the client world's pace and
// pulls drifted agents back onto the server's track, then the client world's timers run.
i32 AgAdvanceTime(i32 ms);
// Removes every agent of both worlds; with the time advance, advances by 0 before and after,
// which delivers the removals.
void AgRemoveAllAgents(bool advance);
u32 AgGetServerTime();
// The game connection on which the lag tracker tells the server that ticks stopped coming.
void AgSetConnection(MsgConn* conn);
MsgConn* AgGetConnection();
// From now on position checks that fail are not logged.
void AgSuppressSyncWarnings();

// ---- queries (client world unless stated) ----
// 1 when the client world holds the agent and it is not removed; never asserts.
u32 AgIsAgentValid(u32 id);
// The position at the client time, clamped to the map bounds.
MapPoint* AgGetPosition(MapPoint* out, u32 id);
Vec2* AgGetPositionXY(Vec2* out, u32 id);
// The facing at the client time.
Vec2* AgGetDirection(Vec2* out, u32 id);
// Units a second; (0, 0) when standing.
Vec2* AgGetVelocity(Vec2* out, u32 id);
u32 AgGetTeam(u32 id);
// Server world: 1 with the slot and extension object when the agent has a record; else both 0.
u32 AgGetExtension(u32 id, u32* slot, void** object);

// ---- local commands (client world) ----
// The token returns with notification 5 (arrived) or 4 (stopped). The agent becomes local.
void AgMoveTo(u32 id, const MapPoint* target, float factor, u32 mode, u32 token);
// A finite angle in [-pi, pi], or infinite for a turn without end; the rate is held to
// [pi / 100, 20 pi] radians a second. The token returns with notification 7 or 6.
void AgRotateTo(u32 id, u32 token, float angle, float rate);
void AgStopMove(u32 id, u32 token);
void AgStopRotate(u32 id, u32 token);
// Mode 0-15; the agent becomes local.
void AgSetDirection(u32 id, const Vec2* direction, u32 mode);
// Server motion applies to the agent's client copy again.
void AgEndLocalControl(u32 id);
// Every client-world agent is reset from its server copy; none stays local.
void AgResyncClientWorld();
