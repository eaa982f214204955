// One agent in one agent world. An agent moves in straight legs at a constant velocity and
// turns at a constant rate: it keeps a position and a facing that hold at a reference time,
// its velocity, turn rate and the end times of its leg and turn, and answers where it is at
// any time by formula. Its timer fires at the earliest of its event times (leg end, turn end,
// next cell crossing, next obstacle check, next contact check).
#pragma once
#include "Base/Rtl/Array.h"
#include "Engine/Agent/Ag.h"

enum : u32 {
    // Flags from the server (bits 0-7).
    AG_FLAG_SOLID = 0x1,              // two solid agents block each other
    AG_FLAG_NOT_OCCUPYING = 0x2,      // not entered into grid layer 0
    AG_FLAG_TURN_WHILE_MOVING = 0x4,  // without it a move cancels a turn, and turns wait
    AG_FLAG_KEEP_GOING = 0x8,         // a blocked goal does not end the move
    // Flags the model keeps.
    AG_FLAG_REMOVED = 0x10000,
    AG_FLAG_PLACED = 0x20000,      // has a valid position
    AG_FLAG_DETOUR = 0x40000,      // the final goal lies beyond the leg end
    AG_FLAG_FACTOR_SET = 0x80000,  // a speed factor waits for its move
    AG_FLAGS_MODEL = 0x3F0000,

    AG_PLANE_KEEP = 0xFFFFFFFFu,  // MoveTo: the position's plane stays
    AG_TIME_NEVER = 0x1FFFFFFF,   // the longest delay of an agent's timer
};

// A rectangle of grid cells x0 <= cx < x1, y0 <= cy < y1; empty when x0 >= x1 or y0 >= y1.
struct AgCellRect {
    i8 x0, y0, x1, y1;
    bool IsEmpty() const { return x0 >= x1 || y0 >= y1; }
    bool operator==(const AgCellRect& o) const { return x0 == o.x0 && y0 == o.y0 && x1 == o.x1 && y1 == o.y1; }
};

// The fields of an agent as the server creates it (message 0x21), on the clock of the world it
// is created in.
struct AgCreateInfo {
    u32 id;
    u32 type;
    u32 slot;
    u32 flags;  // bits 0-7
    MapPoint position;
    Vec2 direction;
    u32 facingMode;
    float speed;
    float factor;
    float radius;
    u32 team;
    float teamRadius;
    u32 moveEnd;  // 0: standing
    u32 turnEnd;  // 0: not turning
    u32 referenceTime;
    u32 detourCount;
    Vec2 velocity;
    MapPoint finalGoal;
    u32 goalAgent;
    MapPoint legEnd;
};

class AgAgent : public AgTimerObject {
public:
    // In the order of the record.
    u32 id = 0;
    u32 reserved = 0;
    u32 type = 0;
    u32 slot = 0;
    u32 flags = 0;
    u32 world = 0;
    Array<AgAgent*> attached;
    AgAgent* parent = nullptr;
    u32 nextCellTime = 0;
    u32 nextObstacleTime = 0;
    u32 nextContactTime = 0;
    u32 moveEnd = 0;
    u32 turnEnd = 0;
    u32 moveToken = 0;
    u32 turnToken = 0;
    u32 referenceTime = 0;
    float speed = 0;
    float speedFactor = 0;
    u32 detourCount = 0;
    MapPoint lastOnPath = {};
    MapPoint position = {};
    MapPoint legEnd = {};
    u32 goalAgent = 0;
    MapPoint finalGoal = {};
    u32 reservedCounter = 0;
    Vec2 velocity = {};
    float facingAngle = 0;  // positive infinity: not computed yet
    Vec2 direction = {};
    u32 facingMode = 0;
    float turnRate = 0;
    float turnTarget = 0;  // radians in [-pi, pi], or infinite
    float radius = 0;
    u32 team = 0;
    float teamRadius = 0;
    AgCellRect occupancy = {};  // grid layer 0
    AgCellRect contact = {};    // grid layer 1

    AgAgent() = default;
    ~AgAgent() override;

    // Timer objects of other modules on the server world's clock, and on the client world's.
    static void Schedule(AgTimerObject* object, u32 due);
    static void ScheduleClient(AgTimerObject* object, u32 due);

    // ---- life cycle ----
    void Init(u32 world, const AgCreateInfo& info);
    void Remove();
    // x, y, plane, velocity x and velocity y as 32-bit words, exclusive or.
    u32 PositionChecksum() const;

    // ---- motion ----
    void MoveTo(const MapPoint& target, u32 goal, u32 plane);
    void Stop();
    void Place(const MapPoint& point);
    void RotateTo(float angle, float rate);
    void StopRotate();
    void SetDirection(Vec2 v, u32 mode);
    void SetSpeed(float value);
    void SetSpeedFactor(float factor, u32 mode);
    bool HasSpeedFactor(float factor, u32 mode) const { return factor == speedFactor && mode == facingMode; }
    void SetFlags(u32 value);
    void SetType(u32 value) { type = value; }
    void SetTeam(u32 value);
    MapPoint GetPositionAt(u32 t) const;
    float GetAngleAt(u32 t);
    Vec2 GetFacing(u32 t);
    void CopyFrom(AgAgent* server, bool withFacing);
    void OnTimer() override;

    // ---- collision ----
    bool UpdateCells(u32 t, const MapPoint& p);
    bool CheckObstacles(u32 t, const MapPoint& p);
    bool CheckContacts(u32 t, const MapPoint& p, bool forced, bool placing);
    void WakeNeighbours(u32 t, const MapPoint& p, bool forced, bool placing);
    MapPoint FindSidestep(const MapPoint& p, Vec2 h, float contactSq);
    bool CanMoveTo(const MapPoint& from, const MapPoint& to);

    // ---- state ----
    bool IsPlaced() const { return (flags & AG_FLAG_PLACED) != 0; }
    bool IsRemoved() const { return (flags & AG_FLAG_REMOVED) != 0; }
    bool IsMoving() const { return moveEnd != 0; }
    bool IsTurning() const { return turnEnd != 0; }
    u32 WorldTime() const;
    // The slot's spacing added to the radius: how far the agent reaches into the grid.
    float Reach() const;
    // Brings the stored position and facing to the world's time.
    void UpdateToNow();
    void Reschedule(u32 t);

private:
    bool StartLeg(const MapPoint& target, u32 detour, u32 face);
    MapPoint InterpolatePosition(u32 t) const;
    float AngleAt(u32 t);
    void ComputeTurnEnd();
    void StopAt(const MapPoint& point);
    void EndTurn();
    void SetAngle(float a);
    void OnLegEnd(u32 t, const MapPoint& p);
    void OnTurnEnd(u32 t);
    // Posts a client-world notification with the token, which then becomes 0.
    void PostToken(u32 kind, u32* token);
    // Cells, obstacle and forced contact checks of an attached agent that follows this one.
    void FollowUpdate(AgAgent* child, u32 t);
};

// A point whose x and y are positive infinity stands for no position.
MapPoint AgInvalidPoint();
bool AgPointIsValid(const MapPoint& p);
bool AgPointsEqual(const MapPoint& a, const MapPoint& b);  // x, y and plane
