// The character client's object on every character agent (extension slot 1 of the agent
// model): what the server said about the agent that the avatar and the windows read, and the
// client-side movement of the player's own character (path goals, up to eight queued move
// points, facing and turning, and two timed updates on the server world's clock).
#pragma once
#include "Base/Rtl/RtlMath.h"
#include "Base/Rtl/Types.h"
#include "Engine/Agent/Ag.h"
#include "Engine/Map/Map.h"

enum : u32 {
    CHCLI_MOVE_POINTS = 8,
    CHCLI_FACE_DELAY = 250,   // ms from a facing change to its update
    CHCLI_TRACK_DELAY = 100,  // ms between the checks of the own character's track
    // Status bits.
    CHCLI_AGENT_HELD = 0x1,       // agent update 8 holds a non-zero value
    CHCLI_AGENT_OWN = 0x2,        // the player's own character
    CHCLI_AGENT_AUTO_FACE = 0x4,  // face the goal when standing
    CHCLI_AGENT_NPC_FLAG4 = 0x8,  // the NPC record's flag 0x10
    CHCLI_AGENT_NPC_FLAG5 = 0x10, // the NPC record's flag 0x20
    CHCLI_AGENT_NO_TURN = 0x20,
    CHCLI_AGENT_REMEMBERED = 0x40,  // a remembered agent in an explorable instance
    // Server flags.
    CHCLI_SERVER_DEAD = 0x10,
    CHCLI_SERVER_IMMOBILE = 0x100,
    // Pending updates.
    CHCLI_PENDING_FACE = 0x1,
    CHCLI_PENDING_TRACK = 0x2,
};

class ChCliAgentObject : public AgTimerObject {
public:
    u32 agent = 0;
    u32 type = 0;          // 0x2000xxxx an NPC, 0x3000xxxx a player
    u32 typeOverride = 0;  // 0, or 0x20000000 plus the NPC type the agent shows as
    u32 value13 = 0;
    u32 equipped[9] = {};
    u32 weaponType = 46;
    Vec2 direction = {};  // the facing goal
    Vec2 moveGoal = {};   // unit direction of the directional move; (0, 0) when none
    u32 moveMode = 1;
    u32 queuedMoveMode = 1;  // 0 directional, 1 point to point
    u32 status = 0;
    u32 moveToken = 0;
    float speedFactor = 1.0f;
    MapPoint points[CHCLI_MOVE_POINTS];
    MapPoint marked = {};
    float turnRate = 0;
    float sentAngle = 0, sentRate = 0;
    u32 serverFlags = 0;
    u32 pending = 0;
    u32 faceDue = 0, trackDue = 0;
    u32 markTime = 0;  // never 0 when set
    u32 trackTime = 0;
    u32 effectValue = 0;

    ChCliAgentObject(u32 agent, u32 type);
    ~ChCliAgentObject() override;

    // Movement of the own character. 1 when a move results (or the agent is held), else 0.
    u32 MoveInDirection(const MapPoint& start, Vec2 goal, Vec2 trace, u32 mode);
    u32 MoveToPoint(const MapPoint& target);
    void StopMove();
    void SetFacingGoal(Vec2 v);
    void SetAutoFace(u32 flag);
    void Turn(float rate);
    void SetEquipped(u32 slot, u32 item);
    void SetServerFlags(u32 flags);
    void OnUpdateValue(u32 code, u32 second, u32 value);
    void OnEffectValue(u32 code, u32 value);
    u32 IsMarkRecent() const;

    // From the agent model's notifications.
    void OnCreated();
    void OnRemoved();
    void OnEvent(u32 bits);
    void OnMoveStopped();
    void OnMoveArrived(u32 token);

    void ClearMovePoints();
    void QueueFace();
    void QueueTrack();
    void KeepTracking();
    void OnTimer() override;

private:
    void Reschedule();
    void FollowQueuedTime(u32 queued);
    void FaceUpdate();
    void TrackUpdate();
    // Points 0..count-1 of a found path or trace: the first is moved to at once, the rest
    // queued. 0 when every point lies within a unit of the start.
    u32 TakePoints(const MapPoint& start, MapPoint* found, u32 count, MapPoint* first, u32* rest);
};

// The agent extension of slot 1; registered when the context is made.
void ChCliAgentRegister();
// The object of a character agent; null for an unknown agent or another slot.
ChCliAgentObject* ChCliAgentFind(u32 agent);
// The remembered agent's record, or null.
struct ChCliRememberedAgent;
const ChCliRememberedAgent* ChCliFindRemembered(u32 agent);
// The player's own character's object, or null.
ChCliAgentObject* ChCliGetOwnAgentObject();
// The player's position last sent to the server (x = y = +infinity when none).
MapPoint ChCliGetLastReported();

struct ChCliAgentPools;
// The agent's pools and server flags; null before the server sent any of them.
const ChCliAgentPools* ChCliGetAgentPools(u32 agent);
// The source agent of the effect under way (agent update 10).
u32 ChCliGetEffectSource();
// The agent of the last agent update with code 64.
u32 ChCliGetUpdate64Agent();

// A character agent's type record: its type override's, or its type code's; null for an
// agent that is no character or a code no record answers. Tint (word 2) and flags (word 4)
// are 0 then.
struct ChCliCharTypeRecord;
const ChCliCharTypeRecord* ChCliAgentGetCharRecord(u32 agent);
u32 ChCliAgentGetTint(u32 agent);
u32 ChCliAgentGetCharFlags(u32 agent);
// The eight words of a type code's record: 1, or 0 when none answers.
u32 ChCliGetCharTypeWords(u32 typeCode, u32 out[8]);
