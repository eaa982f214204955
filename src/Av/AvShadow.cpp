// Shadows under the avatars: a ground overlay that follows each avatar. The nearest avatars
// show their own silhouette, drawn white from the sun's side into a small render texture and
// stretched over the ground away from the sun; every other avatar shows a round soft blob.
// How many silhouettes and at which size is the shadow level (0..4); textures move between
// avatars with a quarter-second cross-fade. Game thread only.
#include <math.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Engine/Map/Map.h"
#include "Gr/GrBuild.h"
#include "Gr/GrDev.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrModel.h"
#include "Gr/GrRender.h"
#include "Gr/GrTexture.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"

namespace {

// Keeps a small pool of textures and decides which avatars draw a silhouette into them, the rest
// showing a shared blob. Creation puts an avatar in the caster list and may give it a spare
// texture; the per-frame update then colours, places and renders its shadow. Reassignment takes
// two steps: the assign call sorts the casters and starts fades, the updates run those fades down,
// and the completing call moves the textures and fades them in. All of it works on one module-wide
// state, which must be initialised before shadows are created, since the blob and the pool are
// made there.
const char kAvShadowSrc[] = "AvShadow";
const u32 kKey = HandleKey("Shdw");
const u32 kBlobFile = 9087;
const u32 kTargetSize = 256;
const u32 kOverlayFlags = 10;
const u32 kCapability = 0x80000;
const f32 kFadeRate = 4;  // a quarter of a second
const f32 kMaxRadius = 150, kMaxHeight = 200, kGrowth = 10;
// Counted in extent updates without growth, not in seconds.
const u32 kShrinkFrames = 500;

const AvShadowClass kLevel2[1] = {{1, 128, 128}};
const AvShadowClass kLevel3[1] = {{9, 128, 128}};
const AvShadowClass kLevel4[1] = {{32, 256, 256}};

// One avatar's shadow. A cls of -1 means blob, texture indexes the shared pool, and target is the
// class to enter once the fade-out ends. Rate is subtracted from opacity per second, so positive
// fades out, negative fades in and 0 is steady. Rebuild asks for a fresh measurement: of the blob
// radius for a blob, of the extents for a silhouette.
struct Caster : HandleObject {
    HMapOverlay overlay = nullptr;
    GrVec3 position = {0, 0, 0};
    i32 cls = -1;
    i32 texture = -1;
    i32 target = -1;
    bool fadingOut = false;
    f32 opacity = 1, rate = 0;
    bool rebuild = false;
    f32 radius = 0, height = 0;
    f32 maxRadius = 0, maxHeight = 0;
    u32 frames = 0;
    u32 colour = 0;
    f32 key = 0;
    bool priority = false;
    HModel model = nullptr;  // the model the blob radius is measured on (lent by the avatar)
    ~Caster() override;
    // Bit 0 of how decides whether the memory is freed too or only the destructor runs.
    void DeletingDestroy(u32 how) override {
        if (how & 1)
            delete this;
        else
            this->~Caster();
    }
};

struct ClassState {
    AvShadowClass size;
    std::vector<u32> free;  // texture indices, taken from the end
    // Textures promised to casters still fading out, which new shadows must leave alone.
    u32 reserved = 0;
};

struct State {
    std::vector<ClassState> classes;
    std::vector<AvShadowClass> table;  // the installed table (none without the capability)
    std::vector<HGrTexture> textures;
    std::vector<Caster*> casters;
    std::vector<Caster*> pending;
    // Sine, cosine and cotangent of the sun's elevation, fixed at initialisation.
    f32 sinE = 0, cosE = 1, cotE = 0;
    HGrTexture blob = nullptr;
    HGrTexture target = nullptr;
    HGrModel quad = nullptr;
    // Reused for each model's collected parts; it is emptied before and after use, so nothing
    // carries over between avatars.
    Array<HGrModel> scratch;
    u32 level = 3;
    bool initialised = false;
    bool tableSet = false;  // the level's table stands (before init the module holds level 3's)
};

State g;

bool Capable() { return GrDeviceHasDefault() && (GrDeviceGetSetting(nullptr, 19) & kCapability) != 0; }

// Levels 0 and 1 give an empty table, which leaves every avatar with a blob.
void LevelTable(u32 level, u32* n, const AvShadowClass** table) {
    *n = level >= 2 ? 1 : 0;
    *table = level == 2 ? kLevel2 : level == 3 ? kLevel3 : level == 4 ? kLevel4 : nullptr;
}

Caster* From(HShadow shadow) { return static_cast<Caster*>(HandleGetObject(shadow, kKey)); }

// Moves the last entry into the gap, so order is lost; the caster list is sorted again before each
// walk. A caster that is not listed changes nothing.
void RemoveFrom(std::vector<Caster*>& list, Caster* c) {
    for (size_t i = 0; i < list.size(); i++)
        if (list[i] == c) {
            list[i] = list.back();
            list.pop_back();
            return;
        }
}

// ---- the texture pool ----

u32 Take(i32 cls) {
    // The caller must pass a real class, not -1, that has a texture free.
    ClassState& k = g.classes[(size_t)cls];
    if (k.free.empty()) {
        EdAssertFail("", kAvShadowSrc, ED_LINE(40));
        return 0;
    }
    u32 index = k.free.back();
    k.free.pop_back();
    return index;
}

// The texture returns to the class in cls, so this must run before cls is changed. A second call
// finds texture at -1 and does nothing.
void GiveBack(Caster* c) {
    if (c->texture < 0) return;
    if (c->cls < 0 || (size_t)c->cls >= g.classes.size() || (size_t)c->texture >= g.textures.size()) {
        EdAssertFail("", kAvShadowSrc, ED_LINE(41));
    } else {
        g.classes[(size_t)c->cls].free.push_back((u32)c->texture);
    }
    c->texture = -1;
}

// The first class with a texture to spare beyond its reservations, -1 when none.
i32 FirstAvailable() {
    // With 3 free and 2 reserved the class qualifies; with 2 free and 2 reserved it does not.
    for (size_t i = 0; i < g.classes.size(); i++)
        if (g.classes[i].free.size() > g.classes[i].reserved) return (i32)i;
    return -1;
}

// Casters must drop their texture indices before the pool closes, as the indices mean nothing once
// the list is empty.
void ClosePool() {
    for (HGrTexture t : g.textures) HandleCloseSafe(t);
    g.textures.clear();
    for (ClassState& k : g.classes) {
        k.free.clear();
        k.reserved = 0;
    }
}

// Creates the pool textures of the table: each class's run of indices follows the last.
void BuildPool(const std::vector<AvShadowClass>& table) {
    g.classes.clear();
    if (!Capable()) return;  // every shadow stays a blob
    for (const AvShadowClass& k : table) {
        ClassState s;
        s.size = k;
        const u32 size[2] = {k.width, k.height};
        for (u32 i = 0; i < k.count; i++) {
            // The index is taken before the texture is appended, so it names the one about to be
            // created. Level 3 yields 0 to 8, and the first one handed out is 8.
            s.free.push_back((u32)g.textures.size());
            g.textures.push_back(GrTextureCreateTarget(size, 1));
        }
        g.classes.push_back(s);
    }
    if (!g.textures.empty()) GrDeviceSetResidentTextures(nullptr, (u32)g.textures.size(), g.textures.data());
}

HGrTexture TextureOf(const Caster* c) { return c->texture >= 0 ? g.textures[(size_t)c->texture] : g.blob; }

// ---- overlays ----

f32 BlobRadius(HModel model) {
    f32 a = 0, b = 0, cc = 0;
    if (model) ModelGetExtent(model, 1, &a, &b, &cc);
    // Three quarters of the scaled extent, capped: 100 gives 75, while 240 would give 180 and is
    // cut to 150. Without a model the radius is 0.
    f32 r = a * (model ? ModelGetScale(model) : 1.0f) * 0.75f;
    return r < kMaxRadius ? r : kMaxRadius;
}

void MakeBlob(Caster* c, HModel model) {
    f32 r = BlobRadius(model);
    // An existing overlay is only resized; its texture must already have been switched to the blob
    // by whoever took the silhouette away.
    if (c->overlay) {
        MapOverlaySetRadius(c->overlay, r);
        return;
    }
    const u32 flags = kOverlayFlags;
    c->overlay = MapOverlayCreate(1, &g.blob, r, &flags);
}

// The overlay shows the caster's texture, or the blob.
void ShowTexture(Caster* c) {
    if (c->overlay) MapOverlaySetTexture(c->overlay, 0, TextureOf(c));
}

// The silhouette's reach and height from the collected parts, with hysteresis: the overlay
// grows at once and shrinks only after a long steady stretch.
void UpdateExtents(Caster* c) {
    f32 reach = 0, z[2] = {0, 0};
    const f32 at[2] = {c->position.x, c->position.y};
    if (g.scratch.count) GrBoundModelsRange(g.scratch.count, g.scratch.data, at, &reach, z);
    // Up is towards smaller z here, so height is the avatar's z minus the lowest z of its parts.
    f32 up = g.scratch.count ? c->position.z - z[0] : 0;
    // Written as a negated test so that a NaN becomes 0 as well as a negative value.
    if (!(reach >= 0)) reach = 0;
    if (!(up >= 0)) up = 0;
    reach = std::min(reach, kMaxRadius);
    up = std::min(up, kMaxHeight);
    // Zeroed extents make any positive reach or height count as growth, so the new size applies at
    // once.
    if (c->rebuild) {
        c->radius = c->height = c->maxRadius = c->maxHeight = 0;
        c->rebuild = false;
    }
    bool changed = false;
    // The margin keeps small movements from resizing the overlay: a reach of 40 sets 50, then 45
    // changes nothing, and 52 sets 62.
    if (reach > c->radius) {
        c->radius = reach + kGrowth;
        changed = true;
    }
    if (up > c->height) {
        c->height = up + kGrowth;
        changed = true;
    }
    if (!changed) {
        c->maxRadius = std::max(c->maxRadius, reach);
        c->maxHeight = std::max(c->maxHeight, up);
        // The maxima cover the whole steady stretch, so the overlay shrinks to the widest pose
        // seen in it rather than the latest. No margin is added here; a later pose even slightly
        // larger grows it by the usual rule.
        if (++c->frames >= kShrinkFrames) {
            c->radius = c->maxRadius;
            c->height = c->maxHeight;
            changed = true;
        }
    }
    if (!changed) return;
    c->maxRadius = c->maxHeight = 0;
    c->frames = 0;
    // The far edge is pushed out by the length of the shadow, height times cotangent. At 45
    // degrees with height 80 and radius 40, the rectangle runs from -40 to 120 in x and from -40
    // to 40 in y.
    const f32 rect[4] = {-c->radius, -c->radius, g.cotE * c->height + c->radius, c->radius};
    if (c->overlay) {
        if (rect[2] > rect[0] && rect[3] > rect[1]) MapOverlaySetRect(c->overlay, rect);
    } else if (rect[2] > rect[0] && rect[3] > rect[1] && c->texture >= 0) {
        const u32 flags = kOverlayFlags;
        HGrTexture t = TextureOf(c);
        c->overlay = MapOverlayCreateRect(rect, 1, &t, &flags);
    }
}

// ---- assignment ----

void Sort(const GrVec3* centre) {
    for (Caster* c : g.casters) {
        f32 dx = c->position.x - centre->x, dy = c->position.y - centre->y, dz = c->position.z - centre->z;
        // The small constant keeps ordinary casters above 0, so a priority one sorts first even
        // when another stands exactly on the centre. Squared distances are enough for ordering.
        c->key = c->priority ? 0 : dx * dx + dy * dy + dz * dz + 0.0001f;
    }
    // A stable sort keeps ties in their present order, so equally distant avatars don't trade
    // textures on each pass.
    std::stable_sort(g.casters.begin(), g.casters.end(), [](const Caster* a, const Caster* b) { return a->key < b->key; });
}

void StartFadeOut(Caster* c, i32 target) {
    if (c->fadingOut) EdAssertFail("", kAvShadowSrc, ED_LINE(50));
    c->target = target;
    c->fadingOut = true;
    c->opacity = 1;
    c->rate = kFadeRate;
    g.pending.push_back(c);
}

// Walks the sorted casters class by class; change(c, cls) handles a caster that must move.
template <class F>
void Walk(F change) {
    // One position runs on through all classes, so the nearest casters fill class 0 first. At
    // level 3 the first nine belong there; later ones are told to leave only if they hold a
    // texture. Casters already in the right class are not touched.
    size_t at = 0;
    for (size_t i = 0; i < g.classes.size(); i++) {
        // Cleared before the callbacks run, because the fading assignment counts its reservations
        // up from here.
        g.classes[i].reserved = 0;
        for (u32 n = 0; n < g.classes[i].size.count && at < g.casters.size(); n++, at++) {
            Caster* c = g.casters[at];
            if (c->cls != (i32)i) change(c, (i32)i);
        }
    }
    for (; at < g.casters.size(); at++)
        if (g.casters[at]->texture >= 0) change(g.casters[at], -1);
}

// The immediate form of reassignment, without fades. Any swap under way is cancelled first, or its
// targets would later be applied on top of this result.
void AssignNow(const GrVec3* centre) {
    for (Caster* c : g.pending) {
        c->target = -1;
        c->fadingOut = false;
        c->opacity = 1;
        c->rate = 0;
    }
    g.pending.clear();
    Sort(centre);
    // Movers are collected and served after the walk, once all of them have given their textures
    // back. With a single texture, the newcomer could otherwise find the class empty because the
    // old holder comes later in the list.
    std::vector<Caster*> moved;
    Walk([&](Caster* c, i32 cls) {
        if (c->texture < 0) c->rebuild = true;
        GiveBack(c);
        c->cls = cls;
        if (cls < 0) c->rebuild = true;
        moved.push_back(c);
    });
    for (ClassState& k : g.classes) k.reserved = 0;
    for (Caster* c : moved) {
        if (c->cls >= 0) c->texture = (i32)Take(c->cls);
        ShowTexture(c);
    }
}

// Every caster gives its texture back and becomes a blob; the pool is made again for the table.
void Reinstall(const std::vector<AvShadowClass>& table) {
    // Runs before the pool closes, so no overlay is left showing a pool texture that is about to
    // be released. The rebuild flag makes each caster's next visible update measure its blob.
    for (Caster* c : g.casters) {
        GiveBack(c);
        c->cls = c->texture = -1;
        c->rebuild = true;
        if (c->overlay) MapOverlaySetTexture(c->overlay, 0, g.blob);
    }
    g.pending.clear();
    ClosePool();
    BuildPool(table);
}

void InstallClasses(u32 n, const AvShadowClass* table) {
    if (!Capable()) return;
    std::vector<AvShadowClass> next(table, table + n);
    bool same = g.tableSet && next.size() == g.table.size();
    for (size_t i = 0; same && i < next.size(); i++)
        same = next[i].count == g.table[i].count && next[i].width == g.table[i].width &&
               next[i].height == g.table[i].height;
    // An unchanged table returns here, as reinstalling would drop every silhouette to a blob for
    // nothing.
    if (same) return;
    g.table = next;
    g.tableSet = true;
    // Before initialisation the table is only remembered; the pool is built from it at start.
    if (!g.initialised) return;
    Reinstall(g.table);
}

void CreateTarget() {
    const u32 size[2] = {kTargetSize, kTargetSize};
    g.target = GrTextureCreateTarget(size, 1);
    GrDeviceSetResidentTextures(nullptr, 1, &g.target);
    const u32 op = 0;
    HGrMaterial m = GrMaterialCreate(1, &g.target, &op, nullptr, nullptr, nullptr, 0x3E0, 0);
    // The whole target resampled onto the whole pool texture: the quad is drawn through an
    // orthographic view of (-1, -1)-(1, 1) halfway into its depth (see Render).
    const f32 rect[4] = {-1, -1, 1, 1};
    g.quad = GrBuildQuadModel(rect, 1, 0.5f, m);
    HandleClose(m);
    GrTransPush(GR_STACK_WORLD);
    GrTransIdentity(GR_STACK_WORLD);
    GrModelSetTransform(g.quad, 0);
    GrTransPop(GR_STACK_WORLD, 1);
}

// The silhouette from the sun's side into the target, then resampled into the caster's texture.
void Render(Caster* c, HModel model, f32 seconds) {
    GrDevicePushHaze(nullptr);
    const u32 white = 0xFFFFFFFF;
    GrDeviceSetHaze(nullptr, &white, 0.0009765625f, 1.0009765625f);
    g.scratch.count = 0;
    ModelUpdate(model, &g.scratch, seconds, 6);
    // Must come before the test below, because it may create the overlay, and the view is sized
    // from its results.
    UpdateExtents(c);
    if (c->overlay && g.target && g.quad && g.scratch.count) {
        f32 h = c->height / 2;
        // Half the width the body takes when seen from the sun: the half-height foreshortened by
        // the cosine plus the radius by the sine. At 45 degrees with half-height 40 and radius 40,
        // this is about 56.6.
        f32 w = g.cosE * h + g.sinE * c->radius;
        const f32 rect[4] = {-w, -c->radius, w, c->radius};
        GrTransPush(GR_STACK_PROJECTION);
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransPushOrtho(GR_STACK_PROJECTION, rect, 25000);
        // The view is centred on the middle of the body; subtracting h moves up from the feet.
        const GrVec3 target = {c->position.x, c->position.y, c->position.z - h};
        // Cosine and sine form a unit vector, so the eye is 12500 away and the model sits halfway
        // into the 25000 depth.
        const GrVec3 eye = {target.x - g.cosE * 12500, target.y, target.z - g.sinE * 12500};
        const GrVec3 up = {0, 1, 0};
        GrTransPush(GR_STACK_CAMERA);
        GrTransIdentity(GR_STACK_CAMERA);
        GrTransLookAt(GR_STACK_CAMERA, &eye, &target, &up);
        GrModelsSetTransformCurrent(g.scratch.count, g.scratch.data);
        GrDeviceSetRenderTarget(nullptr, g.target, 1);
        const u32 clear = 0;
        GrDeviceClear(nullptr, 3, &clear);
        // Insets the drawing by about 1% a side, 2.6 of the 256 texels, leaving a cleared border
        // round the silhouette.
        const f32 inner[4] = {0.01015625f, 0.01015625f, 0.9898437f, 0.9898437f};
        GrDeviceSetViewport(nullptr, inner);
        GrDeviceRenderModels(nullptr, g.scratch.count, g.scratch.data, 0);
        // Ends the first pass before the viewport and target change, so its drawing stays in the
        // shared target.
        GrDeviceFlush(nullptr);
        const f32 whole[4] = {0, 0, 1, 1};
        GrDeviceSetViewport(nullptr, whole);
        // The returned handle is held only for the second pass and closed below.
        HGrTexture into = MapOverlayGetTexture(c->overlay, 0);
        GrDeviceSetRenderTarget(nullptr, into, 0);
        // An orthographic view: under a bare identity projection the quad's depth would divide
        // its corners, and the target would reach the texture magnified around its centre.
        const f32 full[4] = {-1, -1, 1, 1};
        GrTransIdentity(GR_STACK_PROJECTION);
        GrTransPushOrtho(GR_STACK_PROJECTION, full, 1);
        GrTransIdentity(GR_STACK_CAMERA);
        GrModelSetTransformCurrent(g.quad);
        GrDeviceRenderModels(nullptr, 1, &g.quad, 0);
        GrDeviceFlush(nullptr);
        GrDeviceSetRenderTarget(nullptr, nullptr, 1);
        HandleCloseSafe(into);
        GrTransPop(GR_STACK_CAMERA, 1);
        GrTransPop(GR_STACK_PROJECTION, 1);
    }
    g.scratch.count = 0;
    GrDevicePopHaze(nullptr);
}

// After a shutdown the indices are -1 and the lists empty, so a shadow that outlives the module
// only closes its overlay.
Caster::~Caster() {
    HandleCloseSafe(overlay);
    GiveBack(this);
    RemoveFrom(g.casters, this);
    RemoveFrom(g.pending, this);
    if (refcount.load() != 0) EdAssertFail("", "Handle", ED_LINE(60));
}

}  // namespace

void AvShadowInit() {
    u8 fixed[20] = {};
    MapGetShadowParams(1, fixed);
    f32 angle;
    memcpy(&angle, fixed + 16, 4);
    // Limits the elevation to 40 to 85 degrees; NaN also becomes 40. The cotangent is then at most
    // about 1.19, so even the greatest height of 210 adds no more than about 250 to the shadow's
    // length.
    if (!(angle >= 0.69813174f)) angle = 0.69813174f;
    if (angle > 1.4835299f) angle = 1.4835299f;
    g.sinE = sinf(angle);
    g.cosE = cosf(angle);
    g.cotE = g.cosE / g.sinE;
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(kBlobFile, name);
    g.blob = GrTextureLoad(name, 0x20);
    if (GrDeviceHasDefault()) CreateTarget();
    // A table chosen before the start is kept; otherwise the current level supplies it.
    if (!g.tableSet) {
        u32 n;
        const AvShadowClass* t;
        LevelTable(g.level, &n, &t);
        g.table.assign(t, t + n);
        g.tableSet = true;
    }
    BuildPool(g.table);
    g.initialised = true;
}

// Clearing the handles makes rendering skip its drawing and lets a later level change create the
// pair again.
void AvShadowFreeTextures() {
    HandleCloseSafe(g.quad);
    HandleCloseSafe(g.target);
    g.quad = nullptr;
    g.target = nullptr;
}

// Indices are reset before the pool goes, so a destructor that runs later has no texture to
// return.
void AvShadowShutdown() {
    // Avatars that outlive the module keep only their overlays.
    for (Caster* c : g.casters) c->cls = c->texture = c->target = -1;
    g.casters.clear();
    g.pending.clear();
    ClosePool();
    g.classes.clear();
    HandleCloseSafe(g.blob);
    g.blob = nullptr;
    AvShadowFreeTextures();
    g.scratch.FreeStorage();
    g.initialised = false;
    g.tableSet = false;  // the next start installs the classes of the level then in force
}

HShadow AvShadowCreate(HModel model, const GrVec3* position, bool priority) {
    Caster* c = new Caster;
    c->position = *position;
    c->priority = priority;
    c->model = model;
    f32 a = 0, b = 0, cc = 0;
    ModelGetExtent(model, 0, &a, &b, &cc);
    f32 s = ModelGetScale(model);
    // Bodies this large get a blob for good: they are never put in the caster list, so no
    // assignment considers them.
    bool big = s * a >= 150 || s * (b - cc) >= 200;
    if (!big) {
        c->cls = FirstAvailable();
        if (c->cls >= 0) c->texture = (i32)Take(c->cls);
    }
    if (c->cls < 0) {
        MakeBlob(c, model);
    } else {
        g.scratch.count = 0;
        // Collects the parts with zero elapsed time, so the extents are known and the overlay can
        // exist from the start.
        ModelUpdate(model, &g.scratch, 0, 6);
        UpdateExtents(c);
        g.scratch.count = 0;
    }
    HShadow h = HandleCreate(c, "HShadow", kKey, nullptr, nullptr);
    if (!big) {
        g.casters.push_back(c);
        // A priority shadow sorts first around its own position, so it takes a texture at once,
        // even from another avatar.
        if (priority) AssignNow(position);
    }
    return h;
}

void AvShadowUpdate(HShadow shadow, HModel model, const GrVec3* position, u32 plane, f32 dt, f32 rate, f32 distance,
                    bool* drawn) {
    *drawn = false;
    Caster* c = From(shadow);
    if (!c) return;
    c->position = *position;
    c->model = model;
    f32 v = 1;
    if (distance > 1000) {
        f32 far = AvShadowFarQuality() ? 2500.0f : 1500.0f;
        // Falls linearly from 1 at 1000 to 0 at the far limit: at 1250 with a limit of 1500 it is
        // 0.5.
        v = (far - distance) / (far - 1000);
        if (v < 0) v = 0;
    }
    // Opacity counts only while a fade runs and on the update that ends it. At rate 4 a step of
    // 0.05 s takes off 0.2, so a swap fades out in a quarter of a second.
    if (c->rate != 0) {
        c->opacity -= c->rate * dt;
        if (c->opacity <= 0 || c->opacity >= 1) {
            c->opacity = c->opacity <= 0 ? 0 : 1;
            c->rate = 0;
        }
        v = std::min(v, c->opacity);
    }
    // The cleared flag is what the completing call waits for.
    if (c->fadingOut && c->rate == 0) c->fadingOut = false;
    u8 p[20] = {};
    MapGetShadowParams(0, p);
    f32 ambient, intensity;
    memcpy(&ambient, p + 4, 4);
    memcpy(&intensity, p + 12, 4);
    // The three weights add up to 1, so bytes of 255 with intensity 0.5 and ambient 0.2 give 1 -
    // 0.5 + 0.2 = 0.7.
    f32 k = 1 - (0.072169f * p[8] + 0.71516f * p[9] + 0.212671f * p[10]) * intensity / 255 + ambient;
    if (k > 0.75f) k = 0.75f;
    u32 colour = 0xFF000000u;
    for (int i = 0; i < 3; i++) {
        // Visibility is carried by the colour, since alpha is fixed at 255: black means no shadow.
        // With k 0.75 and a byte of 200, full visibility gives 105 and half gives 53 after
        // rounding.
        f32 ch = v * (255 - k * p[i]);
        u32 b = ch <= 0 ? 0 : ch >= 255 ? 255 : (u32)lroundf(ch);
        colour |= b << (16 - 8 * i);
    }
    c->colour = colour;
    if (c->overlay) MapOverlaySetColor(c->overlay, colour);
    // Comes after the colour is set, so an avatar fading from view still gets its final black;
    // placing and drawing are skipped.
    if (v == 0) return;
    const MapOverlayPosition at = {position->x, position->y, plane, 0};
    const Vec2 direction = {0, 1};
    if (c->cls < 0) {
        if (c->rebuild) {
            MakeBlob(c, model);
            c->rebuild = false;
        }
        if (c->overlay) MapOverlaySetPosition(c->overlay, &at, &direction);
        return;
    }
    if (c->overlay) MapOverlaySetPosition(c->overlay, &at, &direction);
    // Rate scales the animation time only; the fades above use plain dt.
    Render(c, model, dt * rate);
    *drawn = true;
}

void AvShadowFadeOut(HShadow shadow, f32 seconds) {
    Caster* c = From(shadow);
    if (!c) return;
    c->opacity = 1;
    // Two seconds give a rate of 0.5. Zero or less sets no fade and leaves the shadow at full
    // opacity.
    c->rate = seconds > 0 ? 1 / seconds : 0;
}

void AvShadowAssignAround(u32 agent) {
    // One round of swaps at a time: nothing is reassigned until the pending list has been emptied.
    if (g.casters.empty() || !g.pending.empty()) return;
    GrVec3 centre = {0, 0, 0};
    // Without an agent, or when it has no avatar, distances are measured from the origin.
    if (AvAgent* av = agent ? AvManagerFindAvatar(agent) : nullptr) centre = av->position;
    Sort(&centre);
    Walk([](Caster* c, i32 cls) {
        if (cls >= 0) g.classes[(size_t)cls].reserved++;
        StartFadeOut(c, cls);
    });
}

void AvShadowCompleteSwaps() {
    // Checking one entry is enough, as the pending casters began together at the same rate.
    if (g.pending.empty() || g.pending.front()->fadingOut) return;
    // All textures go back before any is taken, so casters can exchange places even when the class
    // has none spare.
    for (Caster* c : g.pending) {
        GiveBack(c);
        c->rebuild = true;
    }
    for (Caster* c : g.pending) {
        c->texture = c->target >= 0 ? (i32)Take(c->target) : -1;
        c->cls = c->target;
        c->target = -1;
        // The negative rate raises opacity from 0 to 1 over the next quarter second.
        c->opacity = 0;
        c->rate = -kFadeRate;
        if (c->texture < 0) c->rebuild = true;
        c->fadingOut = false;
        ShowTexture(c);
    }
    for (ClassState& k : g.classes) k.reserved = 0;
    g.pending.clear();
}

bool AvShadowFarQuality() {
    const AvServices* s = AvGetServices();
    return s->getShadowQuality && s->getShadowQuality() == 4;
}

u32 AvShadowGetLevel() { return g.level; }

void AvShadowSetLevel(u32 level) {
    if (level > 4) {
        EdAssertFail("", kAvShadowSrc, ED_LINE(70));
        return;
    }
    if (level == g.level) return;
    g.level = level;
    // These levels need no silhouettes, so the target goes too. Higher levels create it only if it
    // is absent and the module has started.
    if (level <= 1)
        AvShadowFreeTextures();
    else if (!g.target && g.initialised && GrDeviceHasDefault())
        CreateTarget();
    u32 n;
    const AvShadowClass* table;
    LevelTable(level, &n, &table);
    AvShadowSetTextureClasses(n, table);
}

void AvShadowSetTextureClasses(u32 n, const AvShadowClass* table) { InstallClasses(n, table); }

void AvShadowGetState(HShadow shadow, AvShadowState* out) {
    *out = {};
    Caster* c = From(shadow);
    if (!c) return;
    out->cls = c->cls;
    out->texture = c->texture;
    out->target = c->target;
    out->fadingOut = c->fadingOut;
    out->opacity = c->opacity;
    out->rate = c->rate;
    out->radius = c->radius;
    out->height = c->height;
    out->overlay = c->overlay;
    out->colour = c->colour;
    // False for oversized avatars, which were never listed.
    out->pooled = std::find(g.casters.begin(), g.casters.end(), c) != g.casters.end();
}

void AvShadowGetPool(AvShadowPool* out) {
    *out = {};
    out->textures = (u32)g.textures.size();
    out->classes = (u32)g.classes.size();
    // Size and free count describe the first class only, whereas the texture total covers them
    // all.
    if (!g.classes.empty()) {
        out->width = g.classes[0].size.width;
        out->height = g.classes[0].size.height;
        out->free = (u32)g.classes[0].free.size();
    }
    out->pending = (u32)g.pending.size();
    out->target = g.target != nullptr;
}
