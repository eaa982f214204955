// Inside the maps: coordinates, the smoothed point, the world map's camera, the local map's
// projection and layers, the world art view with its tile cache, masks and frontier.
#pragma once
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Const/Const.h"
#include "Gm/WorldMap/WorldMap.h"
#include "Gr/Gr.h"

// ---- shared helpers ----
const GmMapShellCalls& GmMapShell();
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
// The cursor image of an archive file id.
void GmMapSetCursor(HFrame frame, u32 fileId, float hotX, float hotY);
// Colour words for the graphics core.
inline u32 GmMapArgb(u32 a, u32 r, u32 g, u32 b) { return a << 24 | r << 16 | g << 8 | b; }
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
// A one-stage material over a texture (op, argument as stage flags).
HGrMaterial GmMapStageMaterial(HGrTexture texture, u32 op, u32 argument, u32 flags = 0, u32 sortOrder = 2);
// A unit quad (corners -0.5 .. 0.5) with texture coordinates 0..1 (v = 0 at the top).
HGrGeoset GmMapUnitQuad();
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
