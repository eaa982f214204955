// Ground overlays of the current map: decals laid on the terrain under a disc or a rectangle,
// with textured parts whose transparency, size and rotation pulse over time. Each overlay is a
// handle ('ovrl') on the map's overlay list; the map draws the visible ones in its main pass,
// rebuilding their geometry when their shape or placement changed or the camera moved.
#include "Engine/Map/MapOverlay.h"

#include <math.h>

#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapHooks.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/TrnQuery.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"

namespace {

const char kMapOverlayFile[] = "MapOverlay";
const u32 kKey = HandleKey("ovrl");
const double kTwoPi = 6.283185307179586;

enum : u32 {
    // Picks the geometry Rebuild asks for: a disc when set, a turned rectangle when clear.
    kRound = 0x1,
    // Set by the setters and consumed by Draw, so several changes between two frames cost one
    // rebuild.
    kRebuild = 0x2,
    kHidden = 0x4,
};

// One texture layer of an overlay. The texture is the overlay's own duplicate, closed by the
// overlay's destructor.
struct Part {
    HGrTexture texture = nullptr;
    u32 flags = 0;
    // Indexed by the MAP_OVERLAY_ value constants; a number has an effect only while the flag of
    // its pulse or rotation is set.
    float values[MAP_OVERLAY_VALUE_COUNT] = {0.5f, 0, 0.5f, 0.1f, 0, 2.0f, 0.785398f};
};

}  // namespace

struct MapOverlayList;

// The overlay behind an HMapOverlay.
struct MapOverlayObject : HandleObject {
    // Null once the map's list has been freed, which tells the destructor to leave it alone.
    MapOverlayList* list = nullptr;
    u32 colour = 0xFFFFFFFFu;  // 0xAARRGGBB; alpha 0 is not drawn
    Vec2 direction = {0, 1};
    u32 state = kRebuild;
    HGrGeoset geoset = nullptr;
    u32 geosetKey = 0;
    HGrMaterial material = nullptr;
    HGrModel model = nullptr;
    std::vector<Part> parts;
    float x = 0, y = 0;
    u32 plane = 0;
    float height = 0;
    float radius = 1;
    // Min x, min y, max x, max y in the overlay's own frame, relative to its position and before
    // the turn by direction.
    float bounds[4] = {-1, -1, 1, 1};
    float texScale[2] = {0.5f, 0.5f};
    float fade = 1;  // the reciprocal of the fade value

    ~MapOverlayObject() override;
    // Bit 0 of how selects freeing the memory too; without it only the destructor runs.
    void DeletingDestroy(u32 how) override {
        if (how & 1) delete this;
        else this->~MapOverlayObject();
    }
};

struct MapOverlayList {
    // One clock for all overlays of the map, so parts with equal phase and frequency pulse in
    // step.
    double time = 0;
    // Not owned: each overlay lives by its handle and takes itself out of this list when it is
    // destroyed.
    std::vector<MapOverlayObject*> overlays;
    u32 cameraMoved = 0;
};

namespace {

MapInstance* Current() {
    MapInstance* map = MapGetCurrent();
    if (!map) EdAssertFail("MapIsLoaded()", kMapOverlayFile, __LINE__);
    return map;
}

MapOverlayObject* Get(HMapOverlay overlay) {
    auto* o = (MapOverlayObject*)HandleGetObject(overlay, kKey);
    if (!o) EdAssertFail("overlay", kMapOverlayFile, __LINE__);
    return o;
}

// Builds one material stage per part and replaces the old material. A model that already exists is
// not told, so the caller has to pass the new material on, as MapOverlaySetTexture does.
void BuildMaterial(MapOverlayObject* o) {
    u32 n = (u32)o->parts.size();
    std::vector<HGrTexture> textures(n);
    std::vector<u32> ops(n), args(n);
    std::vector<i32> data(n, -1), index(n);
    for (u32 i = 0; i < n; i++) {
        const Part& p = o->parts[i];
        textures[i] = p.texture;
        // Op 7 (15 with the part's flag 8); the stage flags choose plain or additive blending.
        ops[i] = (p.flags & MAP_OVERLAY_STAGE_ARG) | 7;
        args[i] = (p.flags & MAP_OVERLAY_ADDITIVE) ? 2458 : 2432;
        index[i] = (i32)i;
    }
    HandleCloseSafe(o->material);
    o->material = GrMaterialCreate(n, textures.data(), ops.data(), args.data(), data.data(), index.data(), 0, 0);
}

void ReleaseModel(MapOverlayObject* o) {
    HandleCloseSafe(o->model);
    // Draw skips an overlay whose model is null, so clearing this matters when Rebuild ends
    // without a new one.
    o->model = nullptr;
}

// Needs r above zero; the callers raise it to at least 1. The scale fits the texture across the
// diameter: with r = 4 it is 0.125, and a point 4 units right of the centre lands at 4 * 0.125 +
// 0.5 = 1.
void SetRound(MapOverlayObject* o, float r) {
    o->radius = r;
    o->bounds[0] = o->bounds[1] = -r;
    o->bounds[2] = o->bounds[3] = r;
    o->texScale[0] = o->texScale[1] = 0.5f / r;
    o->state |= kRound | kRebuild;
}

// Needs sides that passed CheckRect, because both are divisors. The second scale is negative, so
// the texture's v runs against y: for {0, 0, 4, 2} the scales are 0.25 and -0.5, and y = 2 maps to
// v = 0.
void SetRect(MapOverlayObject* o, const float rect[4]) {
    float w = rect[2] - rect[0], h = rect[3] - rect[1];
    for (int i = 0; i < 4; i++) o->bounds[i] = rect[i];
    o->radius = 0.5f * sqrtf(w * w + h * h);
    o->texScale[0] = 1 / w;
    o->texScale[1] = -1 / h;
    o->state = (o->state & ~kRound) | kRebuild;
}

// A rectangle whose sides are at least 1 unit; an empty one is a programming error.
void CheckRect(const float in[4], float out[4]) {
    // Written as a negated "greater than", so a NaN coordinate fails as well.
    if (!(in[2] > in[0] && in[3] > in[1]))
        EdAssertFail("rect[2] > rect[0] && rect[3] > rect[1]", kMapOverlayFile, __LINE__);
    for (int i = 0; i < 4; i++) out[i] = in[i];
    // Each axis is widened by itself about its middle: 3 to 3.4 becomes 2.7 to 3.7.
    for (int a = 0; a < 2; a++)
        if (out[a + 2] - out[a] < 1) {
            float c = 0.5f * (out[a] + out[a + 2]);
            out[a] = c - 0.5f;
            out[a + 2] = c + 0.5f;
        }
}

// Makes the overlay without a chosen shape; both callers set a disc or a rectangle straight
// afterwards.
HMapOverlay Create(u32 count, const HGrTexture* textures, const u32* flags) {
    if (!count || !textures) EdAssertFail("count && textures", kMapOverlayFile, __LINE__);
    MapInstance* map = Current();
    // The list appears with the map's first overlay, so the hooks have to cope with a null one.
    if (!map->overlays) map->overlays = new MapOverlayList();
    auto* o = new MapOverlayObject();
    o->list = map->overlays;
    o->parts.resize(count);
    for (u32 i = 0; i < count; i++) {
        // The overlay keeps its own duplicate, and the caller still has to close the handle it
        // passed.
        o->parts[i].texture = textures[i] ? HandleDuplicate(textures[i]) : nullptr;
        o->parts[i].flags = flags ? flags[i] : 0;
    }
    BuildMaterial(o);
    map->overlays->overlays.push_back(o);
    return HandleCreate(o, "HMapOverlay", kKey, nullptr, nullptr);
}

// Replaces the model with one over fresh terrain geometry. Draw calls it when the shape changed or
// the camera moved; without geometry the model stays null.
void Rebuild(MapInstance* map, MapOverlayObject* o) {
    ReleaseModel(o);
    if (o->plane != 0 || !map->terrain) {
        // Decals on a prop's walkable plane are projected by the model module, which does not
        // offer them: such an overlay gets no geometry and is not drawn.
        HandleCloseSafe(o->geoset);
        o->geoset = nullptr;
        o->geosetKey = 0;
        return;
    }
    u32 rebuilt = 0;
    if (o->state & kRound) {
        const Vec3 disc = {o->x, o->y, o->radius};
        // The geoset and its key are passed by address and kept in the overlay between calls. The
        // rebuilt result is not needed, since the model is made anew either way.
        TrnQueryGeoCircle(map->terrain, &disc, &o->geoset, &o->geosetKey, &rebuilt);
    } else {
        const float dx = o->direction.x, dy = o->direction.y;
        const float* b = o->bounds;
        // The corners go round the rectangle in order, starting at its minimum.
        const float uv[4][2] = {{b[0], b[1]}, {b[0], b[3]}, {b[2], b[3]}, {b[2], b[1]}};
        float corners[4][2];
        for (int i = 0; i < 4; i++) {
            // Turns the local corner by direction and moves it to the position. Direction (0, 1)
            // leaves the corner unturned, while (1, 0) sends local (1, 0) to (0, 1). Direction
            // must have length 1, or the rectangle is scaled too.
            corners[i][0] = o->x + uv[i][0] * dy - uv[i][1] * dx;
            corners[i][1] = o->y + uv[i][0] * dx + uv[i][1] * dy;
        }
        TrnQueryGeoQuad(map->terrain, corners, &o->geoset, &o->geosetKey, &rebuilt);
    }
    if (!o->geoset) return;
    o->model = GrModelCreate(1, &o->geoset, &o->material, nullptr, &o->colour);
    // The transform is set up on a pushed level and popped after the model has taken it, so the
    // caller's world transform is unchanged.
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    const GrVec3 up = {0, 0, -0.5f};
    GrTransTranslate(GR_STACK_WORLD, &up);
    GrModelSetTransform(o->model, 0);
    GrTransPop(GR_STACK_WORLD, 1);
}

// Sets the model's colour and one texture transform per part for time t. The model must exist,
// which Draw checks first.
void Animate(MapOverlayObject* o, double t) {
    const u32 base = o->colour >> 24;
    for (u32 i = 0; i < (u32)o->parts.size(); i++) {
        const Part& p = o->parts[i];
        const float* v = p.values;
        if (p.flags & MAP_OVERLAY_ALPHA_PULSE) {
            double c = cos((v[MAP_OVERLAY_ALPHA_PHASE] + t) * v[MAP_OVERLAY_ALPHA_FREQUENCY] * kTwoPi);
            // The alpha swings between the full base, at cosine -1, and base * (1 - depth), at
            // cosine 1. With base 200 and depth 0.5 it moves between 200 and 100.
            u32 alpha = (u32)lround((1 - (c + 1) * v[MAP_OVERLAY_ALPHA_DEPTH] * 0.5) * base);
            u32 colour = (o->colour & 0x00FFFFFFu) | (alpha > 255 ? 255 : alpha) << 24;
            // The colour belongs to the whole model, not to a texture stage, so with several
            // pulsing parts the last one wins. PartsValid therefore demands that their alpha
            // values agree.
            GrModelSetPartColor(o->model, 0, &colour);
        }
        Vec2 dir = o->direction;
        if (p.flags & MAP_OVERLAY_ROTATE) {
            double angle = v[MAP_OVERLAY_SPIN] * t;
            // The spin angle replaces the overlay's direction for this texture only; the geometry
            // keeps its placement.
            dir = {(float)cos(angle), (float)sin(angle)};
        }
        float su = o->texScale[0] * o->fade, sv = o->texScale[1] * o->fade;
        if (p.flags & MAP_OVERLAY_SIZE_PULSE) {
            double c = cos((v[MAP_OVERLAY_SIZE_PHASE] + t) * v[MAP_OVERLAY_SIZE_FREQUENCY] * kTwoPi);
            // A larger factor makes the texture smaller. With depth 0.5 it runs from 1, at cosine
            // -1, to 2, at cosine 1, where the image covers half its size.
            float k = (float)(2 / (2 - (c + 1) * v[MAP_OVERLAY_SIZE_DEPTH]));
            su *= k;
            sv *= k;
        }
        // World point -> texture: from the position into the overlay's frame (turned by the
        // direction), the bounds' centre to the origin, scaled, and moved to (0.5, 0.5). The
        // decal's geometry has no coordinates of its own: the device makes them from each
        // vertex's camera-space position, which the camera's inverse takes back into the world
        // first. The transform therefore holds only for the camera it was made under; the map
        // animates its overlays in every draw, under the camera of that frame.
        GrTransPush(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_TEXTURE);
        const GrVec3 half = {0.5f, 0.5f, 0};
        GrTransTranslate(GR_STACK_TEXTURE, &half);
        const f32 scale[3] = {su, sv, 1};
        GrTransScale(GR_STACK_TEXTURE, scale);
        const GrVec3 centre = {-0.5f * (o->bounds[0] + o->bounds[2]), -0.5f * (o->bounds[1] + o->bounds[3]), 0};
        GrTransTranslate(GR_STACK_TEXTURE, &centre);
        // The inverse of the turn that Rebuild applies to the corners, provided dir has length 1.
        const GrVec4 row0 = {dir.y, dir.x, 0, 0}, row1 = {-dir.x, dir.y, 0, 0}, row2 = {0, 0, 1, 0};
        GrTransMultiply(GR_STACK_TEXTURE, &row0, &row1, &row2);
        const GrVec3 at = {-o->x, -o->y, 0};
        GrTransTranslate(GR_STACK_TEXTURE, &at);
        GrTransPushInverse(GR_STACK_TEXTURE);
        // The index is the part's number, the same one BuildMaterial gives to the part's stage.
        GrModelSetTexTransform(o->model, i);
        GrTransPop(GR_STACK_TEXTURE, 1);
    }
}

bool PartsValid(const MapOverlayObject* o) {
    const Part* pulse = nullptr;
    for (const Part& p : o->parts) {
        const float* v = p.values;
        if (p.flags & MAP_OVERLAY_ALPHA_PULSE) {
            // The negated comparisons also refuse NaN.
            if (!(v[MAP_OVERLAY_ALPHA_DEPTH] > 0 && v[MAP_OVERLAY_ALPHA_DEPTH] <= 1) ||
                !(v[MAP_OVERLAY_ALPHA_FREQUENCY] >= 0))
                return false;
            // Comparing with the previous pulsing part is enough to make all of them equal. Size
            // pulses may differ, because each part has its own texture transform.
            if (pulse) {
                for (u32 k : {MAP_OVERLAY_ALPHA_DEPTH, MAP_OVERLAY_ALPHA_PHASE, MAP_OVERLAY_ALPHA_FREQUENCY})
                    if (pulse->values[k] != v[k]) return false;
            }
            pulse = &p;
        }
        if ((p.flags & MAP_OVERLAY_SIZE_PULSE) && (!(v[MAP_OVERLAY_SIZE_DEPTH] > 0 && v[MAP_OVERLAY_SIZE_DEPTH] <= 1) ||
                                                   !(v[MAP_OVERLAY_SIZE_FREQUENCY] >= 0)))
            return false;
    }
    return true;
}

// ---- frame hooks ----

void Invalidate(MapInstance* map) {
    // Only leaves a mark; the next Draw does the rebuilding for the overlays it shows.
    if (map->overlays) map->overlays->cameraMoved = 1;
}

void Draw(MapInstance* map, float elapsed, Array<HGrModel>* list) {
    MapOverlayList* l = map->overlays;
    if (!l) return;
    // The clock is held at 0 while there are no overlays, so the pulses start afresh with the next
    // one.
    l->time = l->overlays.empty() ? 0 : l->time + elapsed;
    for (MapOverlayObject* o : l->overlays) {
        // Skipped before kRebuild is looked at, so a change to a hidden or fully transparent
        // overlay stays pending.
        if ((o->state & kHidden) || !(o->colour >> 24)) continue;
        if ((o->state & kRebuild) || l->cameraMoved) {
            o->state &= ~kRebuild;
            Rebuild(map, o);
        }
        if (!o->model) continue;
        Animate(o, l->time);
        // The list receives the overlay's own handle without a duplicate; the overlay still closes
        // it.
        list->Add(o->model);
    }
    // Cleared after the loop, since each overlay in it has to see the same mark.
    l->cameraMoved = 0;
}

}  // namespace

MapOverlayObject::~MapOverlayObject() {
    if (list) {
        auto& v = list->overlays;
        for (size_t i = 0; i < v.size(); i++)
            if (v[i] == this) {
                // Erasing keeps the others in creation order, which is the order Draw adds their
                // models in.
                v.erase(v.begin() + (long)i);
                break;
            }
    }
    HandleCloseSafe(model);
    HandleCloseSafe(material);
    HandleCloseSafe(geoset);
    for (Part& p : parts) HandleCloseSafe(p.texture);
}

// ---- the map's side ----

void MapOverlaySetHooks(MapSectionHooks* h) {
    h->overlaysInvalidate = Invalidate;
    h->overlaysDraw = Draw;
}

void MapOverlaysFree(MapInstance* map) {
    MapOverlayList* l = map->overlays;
    if (!l) return;
    if (!l->overlays.empty()) {
        EdAssertFail("every overlay closed before its map", kMapOverlayFile, __LINE__);
        // Detaches the overlays that are still open, so that closing one later does not reach into
        // the deleted list.
        for (MapOverlayObject* o : l->overlays) o->list = nullptr;
    }
    delete l;
    map->overlays = nullptr;
}

double MapOverlayGetTime(const MapInstance* map) { return map->overlays ? map->overlays->time : 0; }

// ---- the operations ----

HMapOverlay MapOverlayCreate(u32 count, const HGrTexture* textures, float radius, const u32* flags) {
    HMapOverlay h = Create(count, textures, flags);
    // The comparison also turns a NaN radius into 1.
    SetRound(Get(h), radius > 1 ? radius : 1);
    return h;
}

HMapOverlay MapOverlayCreateRect(const float rect[4], u32 count, const HGrTexture* textures, const u32* flags) {
    float r[4];
    // Checked before Create, so a bad rectangle is reported before any overlay exists.
    CheckRect(rect, r);
    HMapOverlay h = Create(count, textures, flags);
    SetRect(Get(h), r);
    return h;
}

void MapOverlaySetPosition(HMapOverlay overlay, const MapOverlayPosition* at, const Vec2* direction) {
    MapOverlayObject* o = Get(overlay);
    // Setting the same placement again returns early and spares the terrain query of a rebuild.
    if (at->x == o->x && at->y == o->y && at->plane == o->plane && direction->x == o->direction.x &&
        direction->y == o->direction.y)
        return;
    o->x = at->x;
    o->y = at->y;
    o->plane = at->plane;
    o->height = at->height;
    o->direction = *direction;
    o->state |= kRebuild;
}

void MapOverlaySetRadius(HMapOverlay overlay, float radius) {
    MapOverlayObject* o = Get(overlay);
    SetRound(o, radius > 1 ? radius : 1);
}

void MapOverlaySetRect(HMapOverlay overlay, const float rect[4]) {
    MapOverlayObject* o = Get(overlay);
    float r[4];
    CheckRect(rect, r);
    SetRect(o, r);
}

void MapOverlaySetFade(HMapOverlay overlay, float fade) {
    MapOverlayObject* o = Get(overlay);
    // A fade of 0 or below has no reciprocal: refused like one above 1.
    if (!(fade > 0 && fade <= 1)) {
        EdAssertFail("fade > 0 && fade <= 1", kMapOverlayFile, __LINE__);
        return;
    }
    // Kept as a reciprocal because Animate multiplies the texture scale by it: a fade of 0.25
    // gives 4, which shrinks the image to a quarter of its size about the centre.
    o->fade = 1 / fade;
    o->state |= kRebuild;
}

void MapOverlaySetColor(HMapOverlay overlay, u32 colour) {
    MapOverlayObject* o = Get(overlay);
    if (colour == o->colour) return;
    o->colour = colour;
    // An existing model takes the colour without a rebuild; without one nothing is lost, since
    // Rebuild passes the stored colour to the model it creates.
    if (o->model) GrModelSetPartColor(o->model, 0, &o->colour);
}

void MapOverlaySetAlpha(HMapOverlay overlay, u8 alpha) {
    MapOverlayObject* o = Get(overlay);
    // The shift binds tighter than the comparison, so this tests the colour's top byte.
    if (alpha == o->colour >> 24) return;
    o->colour = (o->colour & 0x00FFFFFFu) | (u32)alpha << 24;
    if (o->model) GrModelSetPartColor(o->model, 0, &o->colour);
}

void MapOverlaySetTexture(HMapOverlay overlay, u32 part, HGrTexture texture) {
    MapOverlayObject* o = Get(overlay);
    if (part >= o->parts.size()) {
        EdAssertFail("part < count", kMapOverlayFile, __LINE__);
        return;
    }
    HGrTexture old = o->parts[part].texture;
    o->parts[part].texture = texture ? HandleDuplicate(texture) : nullptr;
    // The old handle is closed only after the new one is duplicated, so setting the same texture
    // again does not drop it in between.
    HandleCloseSafe(old);
    BuildMaterial(o);
    // BuildMaterial has closed the material this model was made with, so the model is given the
    // new one at once.
    if (o->model) GrModelSetMaterial(o->model, o->material);
    o->state |= kRebuild;
}

HGrTexture MapOverlayGetTexture(HMapOverlay overlay, u32 part) {
    MapOverlayObject* o = Get(overlay);
    if (part >= o->parts.size()) {
        EdAssertFail("part < count", kMapOverlayFile, __LINE__);
        return nullptr;
    }
    HGrTexture t = o->parts[part].texture;
    // A duplicate that the caller has to close; null when the part has no texture.
    return t ? HandleDuplicate(t) : nullptr;
}

void MapOverlaySetPartValues(HMapOverlay overlay, u32 count, const MapOverlayValue* values) {
    MapOverlayObject* o = Get(overlay);
    for (u32 i = 0; i < count; i++) {
        const MapOverlayValue& v = values[i];
        if (v.part >= o->parts.size() || v.value >= MAP_OVERLAY_VALUE_COUNT) {
            EdAssertFail("part < count && value < 7", kMapOverlayFile, __LINE__);
            // A bad entry is passed over and the remaining ones are still applied.
            continue;
        }
        o->parts[v.part].values[v.value] = v.number;
    }
    // Checked after the whole batch, because single steps may disagree: to change the alpha depth
    // of two pulsing parts, send both values in one call.
    if (!PartsValid(o)) EdAssertFail("the parts' pulses hold together", kMapOverlayFile, __LINE__);
}

void MapOverlayShow(HMapOverlay overlay) { Get(overlay)->state &= ~kHidden; }

// The model and geometry are kept while hidden; Draw merely passes the overlay over.
void MapOverlayHide(HMapOverlay overlay) { Get(overlay)->state |= kHidden; }
