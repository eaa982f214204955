// The agent model's state: the context in property slot 2 with its two worlds, their cell
// grids and timers, the notification queue and the lag tracker.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/PriQ.h"
#include "Engine/Agent/AgAgent.h"

enum : u32 {
    // The largest agent id the model keeps: the per-agent tables grow to the largest id.
    AG_MAX_AGENT_ID = 0x3FFFF,
    AG_HISTORY_BLOCK_NODES = 256,
};
// The side of a grid cell in world units.
inline constexpr float AG_CELL_SIZE = 2048.0f;
// The largest radius an agent may have.
inline constexpr float AG_MAX_RADIUS = 65536.0f;

// A time of 0 means none: a computed time of 0 becomes 1.
inline u32 AgNotZeroTime(u32 t) { return t ? t : 1; }
// The vector scaled by the fast inverse square root of its squared length; zero stays zero.
inline Vec2 AgFastNormalized(Vec2 v) {
    float s = v.x * v.x + v.y * v.y;
    if (!(s > 0.0f)) return Vec2{0, 0};
    MathFastInvSqrt(&s);
    return Vec2{v.x * s, v.y * s};
}

// ---- the cell grid of a world: two layers of per-cell agent-id bit sets ----
struct AgGrid {
    AgCellRect rect;            // the grid's cells
    Array<BitArray> layers[2];  // 0: occupying agents, 1: every placed agent
};
void AgGridResize(AgGrid* grid, AgCellRect rect);
void AgGridDestroy(AgGrid* grid);
// The cells touched by a square of half side reach around (x, y), one cell wider on each
// side where it meets a boundary, clamped to the grid.
AgCellRect AgGridCellRect(const AgGrid* grid, float x, float y, float reach);
// Moves the id's bits from the stored rectangle to the new one; true when it changed.
bool AgGridMove(AgGrid* grid, u32 layer, u32 id, AgCellRect* stored, AgCellRect to);
// The union of the sets of the cells of the rectangle.
void AgGridQuery(const AgGrid* grid, u32 layer, AgCellRect rect, BitArray* out);

// ---- the world timer ----
struct AgTimer {
    u32 running;
    u32 burst;
    PriQ<AgTimerNode> heap;
    u32 time;

    void Init();
    void Destroy();
    // Runs the clock forward, firing the objects that come due; the milliseconds from the new
    // time to the next due object, or -1 when none is queued.
    i32 Advance(i32 ms);
    // Every queued due time moves with the clock.
    void SetTime(u32 t);
    void Schedule(AgTimerObject* object, u32 due);
    void Cancel(AgTimerObject* object);
};

struct AgWorld {
    Array<AgAgent*> agents;  // by id; null = none
    AgGrid grid;
    AgTimer timer;
};

// ---- notifications ----
struct AgExtensionRecord {
    u32 stamp;
    AgNotifyCallback callback;
    void* object;
};
struct AgQueuedNotify {
    AgNotifyCallback callback;
    AgNotifyRecord body;
};
struct AgNotify {
    u32 current;
    Array<AgExtensionRecord> extensions;  // by id
    Array<AgQueuedNotify> buffers[2];
    u32 flushing;

    void Init();
    void Destroy();
    void Post(u32 kind, const AgAgent* agent, const AgAgent* other, u32 value);
    void Flush();
    void SetExtension(u32 id, AgNotifyCallback callback, void* object);
    void ClearExtension(u32 id);
    bool IsIdle() const { return buffers[0].count == 0 && buffers[1].count == 0; }
};

// ---- the lag tracker ----
struct AgHistoryNode {
    u32 time;             // on the clock of the world whose copy was recorded
    AgHistoryNode* next;  // the next older node
    MapPoint position;
    Vec2 velocity;
    float speed;
    float factor;
    u32 mode;
};
struct AgHistoryBlock {
    u32 used;
    AgHistoryNode nodes[AG_HISTORY_BLOCK_NODES];
    ListLink link;
};
struct AgTrackRecord {
    u32 local;
    AgHistoryNode* head;  // the newest node
    MapPoint goal;        // where the recorded motion ends
    u32 goalTime;
};
struct AgTrack {
    u32 recordCount;
    u32 rateRemainder;            // 1/32 ms carried between frames
    List<AgHistoryBlock> blocks;  // oldest first
    u32 lastLocal;
    u32 previousSinceTick;
    MsgConn* connection;
    Array<AgTrackRecord> tracks;  // by id

    void Init();
    void Destroy();
    void AddElapsed(u32* ms);
    void Reconcile();
    bool IsLocal(u32 id) const;
    void MarkLocal(u32 id);
    void Unmark(u32 id);
    void Note(AgAgent* agent);
    void ResyncAll();
    void Register(u32 id);
    void Release(u32 id);
    // A world's clock moved by delta: the history of the copies recorded from it moves along.
    void ShiftTimes(u32 world, u32 delta);

private:
    void Record(AgTrackRecord* track, AgAgent* agent);
    AgHistoryNode* NewNode(u32 now);
    bool Matches(AgTrackRecord* track, AgAgent* server);
    bool Match(u32 now, const MapPoint& p, Vec2 velocity, AgTrackRecord* track, MapPoint* m, MapPoint* g,
               AgHistoryNode** used);
};

// ---- the context ----
struct AgContext {
    Array<BitArray*> querySets;  // scratch results of cell queries, one per nesting level
    u32 queryDepth;
    u32 removalDepth;
    AgExtensionSlot slots[AG_SLOT_COUNT];
    AgNotify notify;
    AgWorld worlds[2];
    float bounds[4];  // the map rectangle widened by 1024
    u32 boundsSet;    // a map is loaded: its bounds hold (agent messages are taken)
    i32 lag;          // server time minus client time at the last tick
    u32 sinceTick;    // client-world ms since the last tick
    u32 syncWarningsOff;
    AgTrack track;
};

AgContext* AgGetContext();
void* AgContextCreate();
void AgContextDestroy(void* context);
// The world's record of the id, or null.
AgAgent* AgFind(u32 world, u32 id);
inline AgWorld* AgGetWorld(u32 world) { return &AgGetContext()->worlds[world]; }
// A scratch set for one query; released in reverse order.
BitArray* AgQueryBegin();
void AgQueryEnd();
// Whether a point lies inside the map bounds (never while no map's bounds are set).
bool AgInBounds(float x, float y);
// A world's clock moved by delta (message 0x20): the stored times of its agents move along.
void AgShiftWorldTimes(u32 world, u32 delta);
