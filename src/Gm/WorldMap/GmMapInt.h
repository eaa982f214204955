// Inside the maps: coordinates, the smoothed point, the world map's camera, the local map's
// projection and layers, the world art view with its tile cache, masks and frontier.
#pragma once
#include <math.h>

#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Const/Const.h"
#include "Gm/GmShell.h"
#include "Gm/WorldMap/WorldMap.h"
#include "Gr/Gr.h"

// ---- shared helpers ----
// The current map's world rectangle {min x, min y, max x, max y} (MapGetRect); tests put
// their own (null restores the map's).
void GmMapGetWorldRect(float out[4]);
void GmMapTestSetWorldRect(const float* rect);
// The conversions with the world rectangle given.
Vec2 GmMapWorldToMapIn(const GmMapRect& rect, const float world[4], Vec2 point);
Vec2 GmMapMapToWorldIn(const GmMapRect& rect, const float world[4], Vec2 point);
// The map table row of a map, or null for an id of no map (877 and above).
const ConstMissionRec* GmMapRecord(u32 map);
// Whether a map is among the player's unlocked maps.
u32 GmMapIsUnlocked(u32 map);
// Whether the map point lies in an explored cell of the character's explored grid (an
// empty grid counts as explored; points outside it as unexplored).
u32 GmMapIsExplored(Vec2 point);
// Whether the current map is drawn from its own picture: everything counts as explored.
u32 GmMapAllExplored();
// The anchor point of a map's tag, or its mission rectangle's centre.
Vec2 GmMapLocationPoint(u32 map);
// A world row's word (row 0-8, word 0-11).
u32 GmMapWorldWord(u32 row, u32 word);
GmMapRect GmMapWorldRectOf(u32 row);
// The cursor image of an archive file id; tests read the last one set.
void GmMapSetCursor(HFrame frame, u32 fileId, float hotX, float hotY);
struct GmMapCursorSet {
    HFrame frame;
    u32 file;
    float hotX, hotY;
};
GmMapCursorSet GmMapTestLastCursor();
// 4-byte RGBA of a colour word (the order of GrBuildColor*).
void GmMapColourBytes(u32 argb, u8 out[4]);

// ---- the critically damped point ----
struct GmMapSmoothPoint {
    float smoothTime = 1.0f;
    Vec2 current{0, 0}, target{0, 0}, velocity{0, 0};
    void Step(float dt);
};

// ---- the world map's camera ----
struct GmMapWorldCamera {
    GmMapSmoothPoint centre;
    Vec2 extent{1, 1};
    float zoom = 0;
    float rect[4] = {0, 0, 0, 0};
    u32 valid = 0;
    GmMapRect clamp{0, 0, 0, 0};

    GmMapWorldCamera() { centre.smoothTime = 0.25f; }
    u32 Step(float dt);
    void SetTarget(Vec2 p, u32 immediate);
    void SetExtent(float w, float h);
    void SetZoom(float t);
    const float* ViewRect();
    float UnitsPerPixel();
    void Clamp(u32 immediate);
    void SetClampRect(const GmMapRect& r) {
        clamp = r;
        valid = 0;
    }
};

// ---- drawing helpers shared by the views ----
// A band of width w along the inner edges of A that fades from the ramp's one end to the
// other, and the whole space between A and B at the full ramp value (drawing coordinates).
HGrModel GmMapEdgeShade(const float inner[4], const float outer[4], float band);
void GmMapEdgeShadeUpdate(HGrModel model, const float inner[4], const float outer[4], float band);
// A model of cols x rows cells over R (drawing coordinates), one material per cell in row
// order, cells of cw x ch pixels that overlap by `overlap` pixels.
HGrModel GmMapTileGridModel(const float rect[4], u32 cols, u32 rows, float cw, float ch, u32 overlap,
                            const HGrMaterial* materials);
// A texture of one level from the level's bytes (format, w x h, flags).
HGrTexture GmMapTextureFromLevel(u32 format, u32 w, u32 h, const void* level, u32 flags);
// A one-stage material over a texture (op, argument as stage flags). Sort order 0 lets the
// graphics core file it by its kind: opaque with the map's pictures, see-through with the
// translucent parts.
HGrMaterial GmMapStageMaterial(HGrTexture texture, u32 op, u32 argument, u32 flags = 0, u32 sortOrder = 0);
// A unit quad (corners -0.5 .. 0.5) with texture coordinates 0..1 (v = 0 at the top), and a
// model of it over an archive file's texture under a one-stage material (render layer 6).
HGrGeoset GmMapUnitQuad();
HGrModel GmMapUnitQuadModel(u32 fileId, u32 textureFlags, u32 op, u32 argument);
// The texture of an archive file id.
HGrTexture GmMapLoadTexture(u32 fileId, u32 flags);
// The translucent wedge from a frame's rectangle {left, bottom, right, top} to a point of its
// parent, added to the frame's content layer 0 (none while the point lies inside).
void GmMapAddCallout(HFrame frame, Vec2 parentPoint, const float rect[4]);
// Vertex records of the quads the maps draw.
struct GmMapVertexC {  // position, colour, one texture set (format 265)
    float x, y, z;
    u32 colour;
    float u, v;
};
struct GmMapVertexT {  // position, one texture set (format 257)
    float x, y, z;
    float u, v;
};
struct GmMapVertexT2 {  // position, two texture sets (format 769)
    float x, y, z;
    float u0, v0, u1, v1;
};
enum : u32 {
    GM_MAP_FVF_CT = GR_FVF_POSITION | GR_FVF_COLOR | GR_FVF_TEX0,
    GM_MAP_FVF_T = GR_FVF_POSITION | GR_FVF_TEX0,
    GM_MAP_FVF_T2 = GR_FVF_POSITION | 0x300,
    GM_MAP_FVF_P = GR_FVF_POSITION,
};
// Renders models with their own transforms on the default device.
void GmMapRender(u32 count, const HGrModel* models);

// ---- the frontier between the two sides' territories ----
struct GmMapFrontierSource {
    u32 key;  // map id
    HashLinks node;
    u32 side;
    float x, y;
};
struct GmMapFrontierSide {
    u32 key;  // side key 0 or 1
    HashLinks node;
    HGrMaterial material = nullptr;
    float textureScale = 1;
    HGrModel model = nullptr;
    u32 dirty = 1;
};
struct GmMapFrontier {
    Hash<GmMapFrontierSource> sources;
    Hash<GmMapFrontierSide> sides;
    float k = 1, inner = 0, outer = 1000, threshold = 0;
    float outer2 = 1e6f, slope = 0.001f, offset = 1, innerValue = 1;
    float cell = 100;
    float alphaLow = 0, alphaHigh = 0;
};
struct GmMapFrontierView {
    GmMapFrontier* frontier = nullptr;
    u32 world = 0;
};
// One sample of a side's field at a point: the contour value, its gradient and the other
// sides' influence.
struct GmMapFrontierSample {
    float value;
    Vec2 gradient;
    float other;
};
GmMapFrontier* GmMapFrontierNew();
void GmMapFrontierFree(GmMapFrontier* frontier);
void GmMapFrontierCreate(GmMapFrontierView* view, u32 world);
void GmMapFrontierRefresh(GmMapFrontierView* view);
void GmMapFrontierGetModels(GmMapFrontierView* view, Array<HGrModel>* out);
void GmMapFrontierDestroy(GmMapFrontierView* view);
void GmMapFrontierSetSource(GmMapFrontier* f, u32 map, u32 side, Vec2 position);
void GmMapFrontierRemoveSource(GmMapFrontier* f, u32 map);
void GmMapFrontierSetFalloff(GmMapFrontier* f, float radius, float inner, float outer, float threshold);
void GmMapFrontierSetCellSize(GmMapFrontier* f, float cell);
void GmMapFrontierSetAlphaRange(GmMapFrontier* f, float low, float high);
void GmMapFrontierSetSideMaterial(GmMapFrontier* f, u32 side, HGrMaterial material, float scale);
// The influence of one source at distance r, and the field of a side at a point.
float GmMapFrontierInfluence(const GmMapFrontier* f, float r);
GmMapFrontierSample GmMapFrontierSampleAt(const GmMapFrontier* f, u32 side, Vec2 p);
// The side's ribbon model, built when the side is dirty (null without vertices).
HGrModel GmMapFrontierSideModel(GmMapFrontier* f, u32 side);
// Test seam: the vertices of the last ribbon built and how many times ribbons were built.
const Array<GmMapVertexC>& GmMapFrontierLastVertices();
u32 GmMapFrontierBuildCount();
// A model drawn where its vertices stand (the identity transform on every source).
void GmMapPlaceIdentity(HGrModel model);
// A model's transform: translation (tx, ty, 0), then the rotation about (0, 0, -1) by angle,
// then the uniform scale.
void GmMapPlaceModel(HGrModel model, float tx, float ty, float scale, float angle = 0);
// A model's transform with a 2 x 2 rotation {r00, r01, r10, r11} between translation and scale.
void GmMapPlaceModelRotated(HGrModel model, float tx, float ty, const float rot[4], float scale);
// Texture transform `index` of a model: translation (u, v, 0) then the scale (su, sv, 1).
void GmMapSetTexTransform(HGrModel model, u32 index, float u, float v, float su, float sv);

// ---- the world art: tiles, masks, trail dots ----
struct GmMapTile {
    HashKey8::Arg key;  // tile x, tile y
    HashLinks node;
    float fade = 0.25f;
    HFile file = nullptr;
    float lastUse = 0;
    HGrModel model = nullptr;
};
struct GmMapTileCache {
    HGrTexture ramp = nullptr;
    Hash<GmMapTile, HashKey8> tiles;
    std::vector<GmMapTile*> pending;  // newest first
    std::vector<GmMapTile*> fading;
    u32 enabled = 1;  // 2 after the first material the device took, 0 after one it refused
    u32 world = 0;

    void Construct(u32 world);
    void Destroy();
    void Update(float dt);
    void Request(u32 x, u32 y, float time, u32 loadNow);
    void Evict(float time);
    void Draw(u32 x, u32 y, Array<HGrModel>* list, float alpha);
    void RefreshTiles(i32 x0, i32 y0, i32 x1, i32 y1);
    u32 Load(GmMapTile* tile, u32 forced);
    void BuildModel(GmMapTile* tile, HGrTexture texture);
    GmMapTile* Find(u32 x, u32 y) const;
    void Free(GmMapTile* tile);
};
// The explored neighbourhood of a cell: bits 0-2 the row above (cx - 1 .. cx + 1), 3-5 the
// cell's row, 6-8 the row below; cells outside the grid count as unexplored.
u32 GmMapExploredNeighbours(i32 cx, i32 cy);
// The corner values of a cell from its neighbourhood: top-left, top-right, bottom-left,
// bottom-right (0, 0.25 ... 1).
void GmMapCornerValues(u32 neighbours, float out[4]);
// A DXT3 block's alpha half for a cell's neighbourhood (16 four-bit values row by row, low
// nibble first); 0 when nothing around it is explored.
void GmMapMaskBlockAlpha(u32 neighbours, u8 out[8]);

struct GmMapQuestMarker {
    Vec2 point{INFINITY, INFINITY};
    float angle = 0;
    HGrModel model = nullptr;
};

// The art of one world for the world map (world mode) and the local map (local mode).
struct GmMapView {
    u32 world = 0, worldMode = 0;
    u32 tiles[2] = {0, 0}, base[2] = {0, 0}, masks[2] = {0, 0};
    u32 maskSize = 0;  // texels across one mask texture
    GmMapTileCache cache;
    u32 firstRequest = 1;
    HGrModel overlayA = nullptr, overlayB = nullptr, overlayC = nullptr;
    HGrModel shade = nullptr;
    float outer[4] = {0, 0, 0, 0};  // drawing coordinates
    float artRect[4] = {0, 0, 0, 0};
    GmMapFrontierView frontier;
    Array<HGrModel> frontierModels;
    u32 span[2] = {0, 0};
    i32 spanOrigin[2] = {0, 0};
    float detailOrigin[2] = {0, 0}, detailExtent[2] = {-1, -1};
    HGrDynaset dots = nullptr;
    u32 dotsEnabled = 0;
    HGrModel dotsModel = nullptr;
    i32 lastTrailCell[2] = {-1, -1};
    u32 dotCount = 0;
    HGrModel basePicture = nullptr;
    Vec2 player{0, 0};
    i32 questKey = -1;
    GmMapQuestMarker markers[2];
    u32 direction = 1;
    u32 directionAlpha = 255;
    Array<HGrModel> renderList;
    Array<u32> groups;  // the index after each group's last model
    float time = 0;
    float opacity = 1, fade = 1, scale = 1;
    float visible[4] = {0, 0, 0, 0};
    Array<HGrTexture> maskTextures;
    HGrModel maskModel = nullptr;
    GmMapRect bounds{0, 0, 0, 0};

    void Construct(u32 worldRow, u32 worldMode);
    void Destruct();
    void RefreshFrontier();
    void SetBounds(const GmMapRect& r) { bounds = r; }
    void SetArtRect(const float mapRect[4]);
    void SetViewRect(const float mapRect[4]);
    void SetDetailRect(const float mapRect[4]);
    void LoadDetailArea(const float mapRect[4]);
    void SetFade(float f);
    void SetOpacity(float o);
    void SetScale(float s) { scale = s; }
    void SetDotsEnabled(u32 on) { dotsEnabled = on; }
    void SetPlayerPos(Vec2 p);
    void SetQuestMarker(i32 key, Vec2 first, Vec2 second);
    void ClearQuestMarker();
    void Update(float dt);
    void Draw();
    void DrawDirection();
    void UpdateMasks(u32 x0, u32 y0, u32 x1, u32 y1);
    void BuildDots();
    // Test seams: how many mask regions were written, and the last region's offset, size and
    // DXT3 bytes.
    struct MaskWrite {
        u32 texture;
        u32 offset[2];
        u32 size[2];
        std::vector<u8> bytes;
    };
    std::vector<MaskWrite>* maskLog = nullptr;
    // What the last Draw queued, in order (tests read the groups' members).
    u32 drewMasks = 0, drewTiles = 0;
    void ShadeFromArt();
    void QueueModel(HGrModel model, u32 colour);
    void EndGroup();
};

// ---- the local map: its projection, layers and window ----
// How the local map window looks at the map: zoom (pixels per map unit), a smoothed and
// clamped centre, and the conversions between its frame and the map.
class GmMapProjection {
public:
    explicit GmMapProjection(HFrame frame);
    virtual ~GmMapProjection() = default;
    virtual void FitView(Vec2* extent, Vec2* centre) = 0;
    virtual float GetZoom() = 0;
    virtual u32 IsFree() { return 0; }
    virtual void SetCentre(Vec2 p, u32 immediate) = 0;
    // Pushes the drawing transforms of the current view (stacks 0 and 1); PopView undoes them.
    void PushView();
    void PopView();
    Vec2 ClampCentre(Vec2 p);
    void GetClampRect(float out[4]);
    Vec2 GetPlayerMapPos();
    Vec2 GetCameraMapPos();
    u32 IsInsideView(Vec2 p, float margin);
    void SetViewSize(float w, float h);
    void SetZoom(float zoom);
    Vec2 NormToMap(Vec2 n);
    Vec2 MapToWorld(Vec2 m);
    // The view's rectangle in map units (after FitView): {x0, y0, x1, y1}.
    void ViewRect(float out[4]);

    HFrame frame;
    Vec2 player{0, 0};
    Vec2 view{0, 0};
    GmMapSmoothPoint centre;
    GmMapRect clamp{0, 0, 0, 0};
    u32 worldRow = 0;
    GmMapRect mapRect{0, 0, 0, 0};
    u32 missionPicture = 0;

protected:
    virtual void StoreZoom(float zoom) {}
};
class GmMapProjectionFree : public GmMapProjection {
public:
    using GmMapProjection::GmMapProjection;
    void FitView(Vec2*, Vec2*) override {}
    float GetZoom() override;
    u32 IsFree() override { return 1; }
    void SetCentre(Vec2 p, u32 immediate) override;

protected:
    void StoreZoom(float zoom) override;
};
class GmMapProjectionFixed : public GmMapProjection {
public:
    GmMapProjectionFixed(HFrame frame);
    void FitView(Vec2* extent, Vec2* centre) override;
    float GetZoom() override { return 1.0f; }
    void SetCentre(Vec2 p, u32 immediate) override;
    // Test seam: the frame's visible rectangle {left, bottom, right, top} (null: the
    // framework's).
    const float* testVisible = nullptr;
};

// A layer of the local map window; the base does nothing.
class GmMapLayer {
public:
    explicit GmMapLayer(GmMapProjection* p) : projection(p) {}
    virtual ~GmMapLayer() = default;
    virtual void Update(float seconds) {}
    virtual u32 OnPress(const FrMouseMsg* press) { return 0; }
    virtual void OnMove(const FrMouseMsg* move) {}
    virtual void OnNotice(u32 code, void* in) {}
    virtual void OnZoom() {}
    virtual void Draw() {}
    virtual void DrawOver() {}
    GmMapProjection* projection;
};

struct GmMapMarkerSlot {
    u32 marker = 0;
    u32 cell = 0;
    u32 visible = 0;
};
struct GmMapIconAtlas {
    HGrGeoset geometry = nullptr;
    HGrMaterial material = nullptr;
    HGrTexture texture = nullptr;
    Array<GmMapVertexC> vertices;
};
class GmMapLayerPlayerMarkers : public GmMapLayer {
public:
    explicit GmMapLayerPlayerMarkers(GmMapProjection* p);
    ~GmMapLayerPlayerMarkers() override;
    void Update(float seconds) override;
    u32 OnPress(const FrMouseMsg* press) override;
    void OnMove(const FrMouseMsg* move) override;
    void OnNotice(u32 code, void* in) override;
    void OnZoom() override;
    void Draw() override;
    void Refresh(u32 marker);
    u32 HitTest(Vec2 norm);

    std::vector<GmMapMarkerSlot> slots;
    HGrModel combined = nullptr;
    u32 rebuild = 0;
    u32 nextCell = 0;
    std::vector<GmMapIconAtlas*> atlases;
    HGrModel ring = nullptr;
    // Whether the ring stands on the observed marker: the marker the view follows may be gone
    // (the server removed it), and then no ring is drawn.
    u32 ringShown = 0;
    u32 tip = 0;
};
class GmMapLayerObserverAgents : public GmMapLayer {
public:
    explicit GmMapLayerObserverAgents(GmMapProjection* p);
    ~GmMapLayerObserverAgents() override;
    void Update(float seconds) override;
    u32 OnPress(const FrMouseMsg* press) override;
    void OnMove(const FrMouseMsg* move) override;
    void OnNotice(u32 code, void* in) override;
    void Draw() override;
    u32 HitTest(Vec2 norm);

    Array<u32> agents;
    Array<Vec2> positions;
    HGrDynaset dots = nullptr;
    HGrModel dotModel = nullptr;
    HGrModel ring = nullptr;
    u32 own = 0;
    u32 justClicked = 0;
    u32 tip = 0;
    bool capped = false;  // the last frame observed more agents than it draws
    Vec3 lo{0, 0, 0}, hi{0, 0, 0};
    // Test seam: the last quads written (four vertices per agent).
    Array<GmMapVertexC> written;
};
class GmMapLayerMissionPicture : public GmMapLayer {
public:
    explicit GmMapLayerMissionPicture(GmMapProjection* p);
    ~GmMapLayerMissionPicture() override;
    void Update(float seconds) override { UpdateShade(); }
    void Draw() override;
    void UpdateShade();

    HGrModel shade = nullptr;
    float shadeRect[4] = {0, 0, 0, 0};
    HGrModel picture = nullptr;
    u32 tiles[2] = {0, 0};
};
class GmMapLayerWorldArt : public GmMapLayer {
public:
    explicit GmMapLayerWorldArt(GmMapProjection* p);
    ~GmMapLayerWorldArt() override;
    void Update(float seconds) override;
    void OnNotice(u32 code, void* in) override;
    void Draw() override { view.Draw(); }
    void DrawOver() override { view.DrawDirection(); }
    void SetQuest(i32 key, Vec2 world);

    GmMapView view;
};
struct GmMapFlag {
    HGrModel model = nullptr;
    Vec2 position{INFINITY, INFINITY};
    u32 alternate = 0;
};
class GmMapLayerHeroFlags : public GmMapLayer {
public:
    explicit GmMapLayerHeroFlags(GmMapProjection* p);
    ~GmMapLayerHeroFlags() override;
    void OnNotice(u32 code, void* in) override;
    void OnZoom() override;
    void Draw() override;
    void SetFlag(u32 i, Vec2 position);
    void PlaceFlag(u32 i);

    GmMapFlag flags[4];
};
// Whether a map marker shows on the map: always visible, everything explored, or its point
// explored.
u32 GmMapMarkerVisible(const GmMapRect& mapRect, float x, float y, u32 flagWord);
// The picture of a mission cut into 256-pixel DXT1 tiles (tile row i, column j) of W x H
// pixels: the tile's bytes.
void GmMapCutPictureTile(const u8* picture, u32 w, u32 h, u32 row, u32 col, u8* tile);

// The local map window's object.
struct GmMapWindow {
    float layoutSize[2] = {0, 0};
    u32 drag = 0;
    Vec2 lastMouse{0, 0};
    HFrame frame = 0;
    Vec2 lastPlayer{0, 0};
    std::vector<GmMapLayer*> layers;
    float arrowAlpha = 1;
    HGrModel arrow = nullptr;
    float hold = 0;
    GmMapProjection* projection = nullptr;
    Vec2 callout{0, 0};
};
// The window object of a "MapWindow" frame (null for another frame).
GmMapWindow* GmMapWindowOf(HFrame frame);
u32 GmMapWindowHasHeroFlags();
// The callout triangles of the inset for point P inside a frame rectangle {left, bottom,
// right, top}: the vertices written (4) and the triangle indices (0, 3 or 6).
u32 GmMapCalloutTriangles(Vec2 p, const float rect[4], Vec2 vertices[4], u16 indices[6]);

// ---- location icons ----
// A layer of a location icon: kind 0 the side mark tinted in the side's colour, 1 the owner's
// picture, 2 a plain square, 3 a cell of an icon sheet (sheet index, the cell as state).
struct GmMapIconLayer {
    u32 kind, sheet, state, pulse;
    bool operator==(const GmMapIconLayer& o) const {
        return kind == o.kind && sheet == o.sheet && state == o.state && pulse == o.pulse;
    }
};
// The layers of a map's icon, bottom first, in the full (compact 0) or compact style, with the
// mouse over it or not.
void GmMapIconLayers(u32 map, u32 compact, u32 hover, std::vector<GmMapIconLayer>* out);
// A sheet's layout: texture and cell size, cell count, insets {left, lower, right, upper},
// origin.
struct GmMapSheetLayout {
    u32 texture[2], cell[2], count;
    u32 insets[4];
    u32 origin[2];
};
struct GmMapSheet {
    u32 file, layout, format, kind, oneCell;
};
// What a layer draws: a material (a reference the caller closes; null: nothing), its texture
// coordinates, the cell's size and origin.
struct GmMapLayerImage {
    HGrMaterial material;
    float uvScale[2], uvOffset[2];
    float size[2], origin[2];
    float insets[4];
};
void GmMapDescribeLayer(u32 map, const GmMapIconLayer& layer, GmMapLayerImage* out);
// The icon sheets, loaded with the first icon and released with the last.
void GmMapIconSheetsAcquire();
void GmMapIconSheetsRelease();

// ---- the world map ----
// Test seam: what a world map frame is doing (its state 0-6, zoom transition's progress and
// fade step, its camera).
struct GmMapWorldProbe {
    u32 state, fadeStep, large, outside;
    float progress;
    GmMapWorldCamera* camera;
    GmMapView* view;
};
GmMapWorldProbe GmMapWorldTestProbe(HFrame frame);
