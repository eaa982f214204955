// The compass's parts as its frame owns them: the flag buttons, the map markers, the agent dots
// and quest target, the minimap, the face, and the canvas of pings, placed flags and strokes.
// Disc geometry shared by all: the disc rectangle {left, top, right, bottom} in the frame's
// content coordinates (y upward), the disc size s (the smaller of its width and height), a
// world centre and a unit direction h; a world point p maps to the disc by
// d = (p - centre) x 0.40625 / 4500, turned by h: rx = dx hy - dy hx, ry = dx hx + dy hy, and
// lies at ((rx + 0.5) s + left, (ry + 0.5) s + top). Radii are in units of s.
#pragma once
#include <deque>
#include <string>
#include <vector>

#include "Base/Rtl/Hash.h"
#include "Fr/Fr.h"
#include "Gm/Compass/Compass.h"
#include "Gm/GmShell.h"
#include "Gr/Gr.h"

enum : u32 {
    COMPASS_RENDER_LAYER = 6,
    COMPASS_FLAGS = 8,  // flags 0-7
};
// Disc units per world unit: 4500 world units reach the rim at 0.40625.
constexpr float kCompassScale = 0.40625f / 4500.0f;
constexpr float kCompassRim = 0.40625f;
constexpr float kCompassRimSq = 0.1650390625f;  // the rim radius squared
constexpr float kCompassInner = 0.375f;         // pings and strokes stay inside it
constexpr float kCompassInf = __builtin_inff();

// The clock of pings and strokes.
u32 CompassNow();
// A texture of an archive file id.
HGrTexture CompassLoadTexture(u32 fileId, u32 flags);
// A one-texture material {op, argument, texture transform 0} with flags 992.
HGrMaterial CompassMaterial(HGrTexture texture, u32 op, u32 argument, u32 sortOrder);
// The world transform of a model: translate (x, y), then scale by s (then turn about -z).
void CompassPlace(HGrModel model, float x, float y, float s, float angle = 0);
// The map units of a world point: world / 96, rounded to the nearest integer.
i32 CompassMapUnit(float world);

// Requests of the compass frame the parts ask.
u32 CompassArmed(HFrame compass);
u32 CompassIsPlaced(HFrame compass, u32 flag);
// The flag request for a flag at a world point (unplacing: +infinity, +infinity, plane 0).
void CompassSendFlag(u32 flag, float x, float y, u32 plane);
// Whether the active hero table holds the n-th hero (1-7), and its record's flag position.
u32 CompassHeroFlag(u32 n, float* x, float* y);

// ---- the flag buttons on the arc below the disc ----
// Availability of a flag: none in an outpost; heroes by the active hero table, the party flag
// with a hero or as a leader with henchmen or heroes.
u32 CompassFlagAvailable(u32 n);
class CompassAIControl {
public:
    CompassAIControl(HFrame compass, const float size[2], HFrameImageList images);
    ~CompassAIControl();
    void Resize(const float size[2]);
    void Draw(HFrame frame);
    u32 HitTest(float x, float y) const;
    // Whether the point lies on the ring half below the disc's middle.
    u32 RingTest(float x, float y) const;
    // The button (0-3) whose band holds the point, or 8; *clear when it is the clear band and
    // a flag is placed.
    u32 Pick(float x, float y, u32* clear) const;
    u32 ClickPick(float x, float y, u32* clear, u32* unavailable) const;
    void HoverUpdate(float x, float y);
    void MouseLeave();
    u32 hover = COMPASS_FLAG_NONE;
    u32 tipKind = 7;
    u32 clearHover = 0;

private:
    // The band (0-3 a button, 4 the clear button) of a point on the ring; 8 none.
    u32 Band(float x, float y) const;
    void Place();
    void RefreshTip();
    HFrame compass_;
    HFrameImageList images_ = nullptr;
    float size_[2];
    HGrModel ring_ = nullptr;
};

// ---- the map markers ----
class CompassMarker {
public:
    explicit CompassMarker(const float rect[4]);
    ~CompassMarker();
    void SetRect(const float rect[4]) {
        for (int i = 0; i < 4; i++) rect_[i] = rect[i];
    }
    void Draw(HFrame frame);
    void Update(const float centre[2], const float h[2]);
    void AddOrUpdate(u32 marker);
    void RefreshVisibility();
    void SetHovered(u32 marker) { hovered_ = marker; }
    // The nearest shown marker within 3/64 of the disc size of a disc point (its disc point
    // written), and the nearest within the same range of a world point; 0 for none.
    u32 PickDisc(float x, float y, float out[2]) const;
    u32 PickWorld(float x, float y) const;
    u32 Visible(u32 marker) const;
    // Test seams: a marker's atlas slot (~0 none), whether it is shown, and its disc point and
    // alpha of the last update.
    u32 SlotOf(u32 marker) const { return marker < entries_.size() ? entries_[marker].slot : ~0u; }
    u32 Shown(u32 marker) const { return marker < entries_.size() && entries_[marker].shown; }
    u32 Drawn(u32 marker, float point[2]) const {
        if (marker >= entries_.size()) return 0;
        point[0] = entries_[marker].x, point[1] = entries_[marker].y;
        return entries_[marker].alpha;
    }
    u32 AtlasCount() const { return (u32)atlases_.size(); }
    const u32* Area() const { return area_; }

private:
    struct Entry {
        u32 marker;
        u32 shown;
        u32 slot;  // ~0: none yet
        float x, y;
        u32 alpha;
    };
    struct Atlas {
        std::vector<u8> vertices;  // 24 bytes each
        HGrDynaset set = nullptr;
        HGrModel model = nullptr;
        HGrTexture texture = nullptr;
    };
    void NewAtlas();
    float rect_[4];
    u32 area_[4];
    std::vector<Entry> entries_;
    std::vector<Atlas> atlases_;
    u32 nextSlot_ = 0;
    u32 hovered_ = 0;
};

// ---- the agent dots and the quest target ----
class CompassTarget {
public:
    CompassTarget(HFrame frame, const float rect[4]);
    ~CompassTarget();
    void SetRect(const float rect[4]) {
        for (int i = 0; i < 4; i++) rect_[i] = rect[i];
    }
    void Draw(HFrame frame);
    void Update(const float centre[2], const float h[2], const float heading[2], float dt);
    void SetTarget(u32 quest, float x, float y, u32 play);
    void ClearTarget();
    void OnQuestNotice(u32 code, const void* in);
    u32 QuestId() const { return quest_; }
    // Test seams: the agents drawn this frame with their disc points, the quest state.
    const std::vector<u32>& Drawn() const { return drawn_; }
    const std::vector<float>& DiscPoints() const { return points_; }
    HGrDynaset DotSet() const { return dots_; }
    float Phase() const { return phase_; }
    u32 HasTarget() const { return questX_ != kCompassInf; }
    u32 QuestColour() const { return questColour_; }
    u32 QuestArrow() const { return questArrow_; }

private:
    void Collect(u32 mask, u32 style, u32 lock, u32 player, std::vector<u8>* vertices);
    HFrame frame_;
    float rect_[4];
    std::vector<u32> drawn_;
    std::vector<float> points_;
    HGrDynaset dots_ = nullptr;
    HGrModel dotsModel_ = nullptr;
    float centre_[2] = {0, 0}, heading_[2] = {0, 1};
    u32 quest_ = 0xFFFFFFFF;
    float questX_ = kCompassInf, questY_ = kCompassInf;
    HGrModel questModel_ = nullptr;
    float phase_ = 0;
    u32 questColour_ = 0;
    u32 questArrow_ = 0;
    u32 focus_ = 0;
    HGrModel ring_ = nullptr;
    HGrModel arrow_ = nullptr;
    bool capped_ = false;  // the last frame had more agents in reach than it draws
};

// ---- the minimap and the face ----
struct CompassTile {
    i32 x = -1, y = -1;
    void* image = nullptr;  // an image-library chain of DXT1 blocks, null when none
    u32 size[2] = {0, 0};
    u32 generation = 0;
};
class CompassMap {
public:
    explicit CompassMap(const float rect[4]);
    ~CompassMap();
    void Place(const float rect[4]);
    void Draw(HFrame frame);
    void Update(const float centre[2], const float h[2]);
    // Test seams.
    const u32* Window() const { return window_; }
    u32 Generation() const { return generation_; }
    const u8* Blocks() const { return blocks_.data(); }
    const CompassTile* Tiles() const { return tiles_; }
    u32 Strips() const { return strips_; }

private:
    // Fills a strip {x0, y0, x1, y1} of map units; returns 1 when it changed the window.
    void Refresh(float x, float y);
    void FillStrip(const i32 s[4]);
    void FillFallback(const i32 s[4]);
    void CopyImage(const i32 s[4], const u8* image, const u32 size[2], i32 offsetX, i32 offsetY);
    void FillTiles(const i32 s[4], const u32 area[4]);
    const CompassTile* Tile(i32 x, i32 y);
    std::vector<u8> blocks_;
    u32 size_ = 0;
    CompassTile tiles_[4];
    u32 extent_[4] = {0, 0, 0, 0};
    float mapRect_[4] = {0, 0, 0, 0};
    u32 window_[4] = {0, 0, 0, 0};
    u32 generation_ = 0;
    u32 world_ = 0;
    std::vector<u8> fallback_;
    u32 fallbackSize_[2] = {1, 1};
    HGrModel disc_ = nullptr;
    float rect_[4];
    u32 strips_ = 0;
    u32 pictureTried_ = 0;
};
// The glow's scale and alpha, and seconds since it began; 0 for a frame that is no glow.
u32 CompassQuestEffectState(HFrame frame, float* scale, u32* alpha, float* elapsed);

// An image of a file as DXT1 blocks (other formats converted once); null when it cannot be read.
void* CompassLoadDxt1(u32 fileId, u32 size[2]);

class CompassModel {
public:
    explicit CompassModel(const float rect[4]);
    ~CompassModel();
    void Place(const float rect[4]);
    void Draw(HFrame frame);
    void Update(const float h[2]);

private:
    HGrModel face_ = nullptr;
    float rect_[4];
};

// ---- pings, placed flags and strokes ----
struct CompassPing {
    float age;
    u32 agent;
    u32 colour;
    HGrModel dot;
    HGrModel ring;
    float x, y;
    Handle sound;
    u32 kind;
};
struct CompassStrokePoint {
    u32 time;  // 0 for local points
    float age;
    float x, y;
};
struct CompassStroke {
    HashKey8::Arg key;  // {owner, stroke id}
    u32 colour;
    std::vector<CompassStrokePoint> points;
    HashLinks node;
};
class CompassCanvas {
public:
    CompassCanvas(HFrame frame, const float rect[4], HFrameImageList markerImages);
    ~CompassCanvas();
    void SetRect(const float rect[4]);
    void Draw(HFrame frame);
    void Update(const float centre[2], const float h[2], CompassMarker* markers);
    u32 HitTest(float x, float y) const;
    void AgentPing(u32 agent, u32 colour);
    void PointPing(float x, float y, u32 colour);
    void FlagMoved(u32 agent, const float point[2], u32 word, CompassMarker* markers);
    void PlaceArmed(float x, float y);
    void Unplace(u32 flag);
    // A compass point as a world point.
    void ToWorld(float x, float y, float out[2]) const;
    // Strokes: the mouse's press, move and release, the points of others, a route.
    void Press(float x, float y);
    void Move(float x, float y);
    void Release(float x, float y);
    void RemotePoints(u32 sender, u32 stroke, u32 count, const i32 (*points)[2]);
    void Route(u32 count, const float* points);
    // Test seams.
    u32 PingCount() const { return (u32)pings_.size(); }
    const CompassPing* Ping(u32 i) const { return i < pings_.size() ? &pings_[i] : nullptr; }
    u32 HasFlagMarker(u32 n) const { return n < COMPASS_FLAGS && flags_[n].model != nullptr; }
    const CompassStroke* FindStroke(u32 owner, u32 id) const;
    u32 StrokeCount() const;
    u32 Drawing() const { return drawing_; }
    u32 CurrentStroke() const { return current_; }
    u32 Outgoing() const { return (u32)outgoing_.size(); }
    u32 StrokeVertexCount() const { return vertexCount_; }
    HGrDynaset StrokeSet() const { return strokeSet_; }

private:
    struct FlagMarker {
        HGrModel model;
        float x, y;
    };
    void PlaceMarker(u32 n, float x, float y, u32 plane, u32 onMarker);
    void RemoveMarker(u32 n);
    void UpdatePings(float dt);
    void UpdateFlags();
    CompassStroke* NewStroke(u32 owner, u32 id, u32 colour);
    void FreeStroke(CompassStroke* stroke);
    void Queue(float x, float y);
    void Send();
    void UpdateStrokes(u32 elapsed);
    HFrame frame_;
    float rect_[4];
    float centre_[2] = {0, 0}, h_[2] = {0, 1};
    FlagMarker flags_[COMPASS_FLAGS] = {};
    HFrameImageList markerImages_ = nullptr;
    std::vector<CompassPing> pings_;
    u32 lastUpdate_;
    // strokes
    HGrDynaset strokeSet_ = nullptr;
    HGrModel strokeModel_ = nullptr;
    std::deque<u32> freeIds_;
    u32 nextId_ = 8;
    Hash<CompassStroke, HashKey8> strokes_;
    u32 drawing_ = 0;
    u32 current_ = 0;
    u32 lastPointTime_ = 0;
    std::vector<std::pair<i32, i32>> outgoing_;
    u32 countdown_ = 250;
    u32 vertexCount_ = 0;
    bool capped_ = false;  // the last frame drew fewer stroke points than it had
};

// ---- test seams ----
// The state and parts of a compass frame; 0 for a frame that is no compass.
struct CompassParts {
    float rect[4];
    float centre[2], velocity[2], heading[2], direction[2];
    u32 armed, pressed, dragPending, hoveredMarker;
    CompassAIControl* buttons;
    CompassCanvas* canvas;
    CompassModel* face;
    CompassMap* minimap;
    CompassMarker* markers;
    CompassTarget* targets;
};
u32 CompassGetParts(HFrame frame, CompassParts* out);
// The world map's tile names (null: the constant tables').
void CompassSetTileNamesForTests(const wchar* (*name)(u32 world, u32 x, u32 y));
