// The ground-cover object: creation and destruction, the camera's update of the five windows,
// the draw, the cinematic switch, the detail factor and the shape export.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Map/Zn.h"
#include "Gr/GrDev.h"
#include "Gr/GrMatConst.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"

namespace {

// Keeps one ground-cover map in step with the camera and hands its plants to the renderer.
// ZnUpdate moves the level windows as the camera crosses cells and rebuilds the draw lists. ZnDraw
// reads those lists, so an update must come first whenever m->rebuild is set. Plants go out as
// single instance models or as block clusters that fade with distance. ZnGetShapes borrows the
// same windows to walk the map, then puts them back and leaves the lists to be rebuilt.
const char kZnApiFile[] = "ZnApi";
u32 g_detail = 1;
const float kCycle[4] = {1.0f, 1.01f, 0.99f, 1.005f};

// The 96-unit cell of a coordinate. The camera comes from map files and server positions: a
// coordinate that is no number counts as 0, one beyond 2^28 cells as that bound, so that the
// conversion and the cell differences below stay within an i32.
i32 CellOf(float v) {
    float c = floorf(v / 96);
    // True only for NaN, which would pass both comparisons of the clamp and reach the integer
    // conversion.
    if (c != c) return 0;
    const float bound = 268435456.0f;
    return (i32)(c < -bound ? -bound : c > bound ? bound : c);
}

void Recentre(ZnGroundCover* gc, const Vec3& from, const Vec3& to) {
    i32 ox = CellOf(from.x), oy = CellOf(from.y);
    i32 nx = CellOf(to.x), ny = CellOf(to.y);
    if (ox == nx && oy == ny) return;
    ZnMap* m = &gc->map;
    // After a jump of more than 32 cells on either axis every level is recentred without comparing
    // old and new cells.
    if (abs(nx - ox) > 32 || abs(ny - oy) > 32) {
        for (u32 l = 4; l >= 1; l--) ZnMapRecentre(m, l, nx >> l, ny >> l);
        ZnMapRecentre(m, 0, nx & ~3, ny & ~3);
        return;
    }
    // A level-l cell spans 2^l base cells, so coarse windows move less often: going from cell 7 to
    // 8 moves levels 1 to 3, while level 4 stays at 0.
    for (u32 l = 4; l >= 1; l--)
        if ((nx >> l) != (ox >> l) || (ny >> l) != (oy >> l)) ZnMapRecentre(m, l, nx >> l, ny >> l);
    if (nx / 4 != ox / 4 || ny / 4 != oy / 4) ZnMapRecentre(m, 0, nx / 4 * 4, ny / 4 * 4);
}

}  // namespace

void ZnSetDetailFactor(u32 factor) { g_detail = factor ? factor : 1; }
u32 ZnGetDetailFactor() { return g_detail; }

ZnGroundCover* ZnCreate(const float rect[4], u32 flags) {
    ZnGroundCover* gc = new ZnGroundCover;
    memcpy(gc->rect, rect, sizeof gc->rect);
    gc->flags = flags;
    // Slot 0 holds null, so real definitions start at index 1; deleting the null in ZnDestroy does
    // nothing.
    gc->defs.defs.push_back(nullptr);
    gc->map.owner = gc;
    ZnMapInit(&gc->map, rect, flags, 1);
    gc->zones.partition.Init(0);
    float r[4];
    memcpy(r, rect, sizeof r);
    // A partition side holds at most 255 cells of 1536 units.
    if (r[2] - r[0] <= 255 * 1536.0f && r[3] - r[1] <= 255 * 1536.0f && r[2] > r[0] && r[3] > r[1]) {
        gc->zones.partition.Setup(r, 16);
        // Tells ZnDestroy that Setup ran. An empty, inverted or too large rectangle does not set
        // it.
        gc->zones.partitionUp = 1;
    }
    return gc;
}

void ZnDestroy(ZnGroundCover* gc) {
    if (!gc) EdAssertFail("gc", kZnApiFile, __LINE__);
    // The zones go first, while the definitions passed to the call still exist.
    ZnZonesRelease(&gc->zones, &gc->defs);
    if (gc->zones.partitionUp) gc->zones.partition.Destroy();
    ZnMapDestroy(&gc->map);
    for (ZnModel* m : gc->models) delete m;
    for (ZnDef* d : gc->defs.defs) delete d;
    delete gc;
}

void ZnSetEnvironment(ZnGroundCover* gc, EnvInstance* env) { gc->zones.env = env; }
// Cluster builds read this pointer later, so it must stay valid until replaced. With null,
// clusters get the fixed-function material.
void ZnSetTerrain(ZnGroundCover* gc, TrnTerrain* terrain) { gc->zones.terrain = terrain; }
// Sets only the fade switch; ZnUpdate does not test it.
void ZnEnableUpdates(ZnGroundCover* gc, u32 on) { gc->map.fadeOn = on ? 1 : 0; }

void ZnUpdate(ZnGroundCover* gc, const Vec3* camera, const Vec3* target) {
    if (!gc) EdAssertFail("gc", kZnApiFile, __LINE__);
    ZnMap* m = &gc->map;
    bool changed = false;
    if (camera->x != m->camera.x || camera->y != m->camera.y) {
        Vec3 old = m->camera;
        m->camera = *camera;
        changed = true;
        Recentre(gc, old, *camera);
    } else if (target->x != m->target.x || target->y != m->target.y || target->z != m->target.z) {
        changed = true;
    }
    m->target = *target;
    // A change of height alone is stored here but triggers no rebuild.
    m->camera.z = camera->z;
    if (changed || m->rebuild) {
        Vec3 v = target->Sub(*camera);
        float len = sqrtf(v.Dot(v));
        m->viewLength = len;
        // A target equal to the camera gives a zero direction instead of a division by zero.
        m->view = len > 0 ? v.MulScalar(1 / len) : Vec3{0, 0, 0};
        ZnMapRebuildLists(m);
    }
}

void ZnDraw(ZnGroundCover* gc, u32 pass, float elapsed, float rate, u32 frame, Array<HGrModel>* list) {
    if (!gc || !list) EdAssertFail("gc && list", kZnApiFile, __LINE__);
    ZnMap* m = &gc->map;
    if (m->rebuild) EdAssertFail("lists current", kZnApiFile, __LINE__);
    u32 cycle = frame & 0xFF;
    for (ZnInstance* in : m->lists[pass ? 1 : 0]) {
        if (!in->model) continue;
        float dx = in->position.x - m->camera.x, dy = in->position.y - m->camera.y;
        // Squared distances are compared, which saves a square root per instance.
        if (!pass && dx * dx + dy * dy > ZnLevelReach(in->level, m->detail) * ZnLevelReach(in->level, m->detail))
            continue;
        float t = 0;
        // The stamp lets an instance's time advance once per frame number; a second draw in that
        // frame passes 0.
        if (in->stamp != frame) t = elapsed * kCycle[cycle++ & 3];
        // Marks where ModelUpdate starts appending, so the fade touches this instance's entries
        // alone: a count going from 10 to 13 gives 3 entries from index 10.
        u32 before = list->count;
        ModelUpdate((HModel)in->model, list, t, pass ? 2 : 0);
        if (!pass) ZnMapFade(m, in, t, list->count - before, list->data + before);
        in->stamp = frame;
    }
    const bool programs = m->graphics && m->programState != ZN_PROGRAM_OFF && GrDeviceHasDefault() &&
                          (GrDeviceGetSetting(nullptr, 19) & 0x808000) == 0x808000;
    for (ZnCluster* c : m->clusterLists[pass ? 1 : 0]) {
        if (programs && c->model && !(c->flags & ZN_CLUSTER_PROGRAMMED)) {
            // Built before the terrain under it had its light texture: made again once it has.
            HGrTexture light = ZnMapClusterLight(gc, c);
            if (light) {
                HandleClose(light);
                // Inverts centre = block * 384 + 192, so a centre of 576 gives block 1 and -192
                // gives -1. The build refills the same slot, so c stays valid, but its model may
                // now be null.
                ZnMapClusterBuild(gc, (i32)lrintf((c->centre[0] - 192) / 384), (i32)lrintf((c->centre[1] - 192) / 384));
            }
        }
        if (c->model && (c->flags & ZN_CLUSTER_PROGRAMMED)) ZnMapClusterTexTransform(m, c);
        float dx = c->centre[0] - m->camera.x, dy = c->centre[1] - m->camera.y;
        // With detail 1 a cluster is opaque up to 1440 units and gone beyond 2208; at 1824 the
        // alpha is 128.
        u8 a = ZnClusterAlpha(sqrtf(dx * dx + dy * dy), m->detail);
        if (a != c->alpha && c->model) ZnMapClusterSetAlpha(c, a);
        if (c->alpha && c->model) list->Add(c->model);
    }
    // Wrapping at a full turn keeps the phase small and precise without a visible jump, since the
    // sine repeats there.
    m->phase = fmodf(m->phase + elapsed * rate, 6.2831854820251465f);
    if (m->programConstants && GrDeviceHasDefault()) {
        // The vertex program multiplies the first two values, so the sway reaches at most 3.2
        // units along x and along y.
        const f32 afs[4] = {16.0f, 0.2f, 0.0f, m->phase};
        GrDeviceSetConstant(nullptr, GrMatConstGet("znAfs"), afs);
    }
}

void ZnGetShapes(ZnGroundCover* gc, u32 first, u32 skipEmpty, Array<ZnShape>* out) {
    if (!gc || first > 4 || !out) EdAssertFail("gc && first <= 4 && out", kZnApiFile, __LINE__);
    ZnMap* m = &gc->map;
    ZnZones* z = &gc->zones;
    z->recorder = out;
    z->skipEmpty = skipEmpty;
    i32 saved[ZN_LEVELS][4];
    static const i32 kNone[4] = {0, 0, 0, 0};
    for (u32 l = first; l < ZN_LEVELS; l++) {
        memcpy(saved[l], m->levels[l].window, sizeof saved[l]);
        // The live windows are emptied once saved, so the walk starts with no cells held at these
        // levels.
        ZnMapSetWindow(m, l, kNone);
    }
    const ZnLevel& f = m->levels[first];
    // Blocks are one ring wide, the most a window of this level can hold.
    i32 side = (i32)f.width;
    for (i32 y = f.mapCells[1]; y < f.mapCells[3]; y += side)
        for (i32 x = f.mapCells[0]; x < f.mapCells[2]; x += side) {
            i32 w[ZN_LEVELS][4];
            w[first][0] = x, w[first][1] = y;
            w[first][2] = x + side < f.mapCells[2] ? x + side : f.mapCells[2];
            w[first][3] = y + side < f.mapCells[3] ? y + side : f.mapCells[3];
            for (u32 l = first + 1; l < ZN_LEVELS; l++) {
                const ZnLevel& L = m->levels[l];
                // Each coarser window covers the finer one plus a cell on every side: 8 to 16
                // becomes 3 to 9, before clipping to the map.
                w[l][0] = (w[l - 1][0] >> 1) - 1, w[l][1] = (w[l - 1][1] >> 1) - 1;
                w[l][2] = ((w[l - 1][2] + 1) >> 1) + 1, w[l][3] = ((w[l - 1][3] + 1) >> 1) + 1;
                for (int i = 0; i < 2; i++) {
                    if (w[l][i] < L.mapCells[i]) w[l][i] = L.mapCells[i];
                    if (w[l][i + 2] > L.mapCells[i + 2]) w[l][i + 2] = L.mapCells[i + 2];
                }
                // A window wider than the level's ring would overrun it.
                if (w[l][2] - w[l][0] > (i32)L.width) w[l][2] = w[l][0] + (i32)L.width;
                if (w[l][3] - w[l][1] > (i32)L.width) w[l][3] = w[l][1] + (i32)L.width;
            }
            // The test is l + 1 > first because l is unsigned: below 0 it wraps, l + 1 becomes 0
            // and the loop ends, where l >= first would run forever for first = 0.
            for (u32 l = 4; l + 1 > first; l--) ZnMapSetWindow(m, l, w[l]);
            for (u32 l = 4; l + 1 > first; l--) ZnMapSetWindow(m, l, kNone);
        }
    // Recording stops before the saved windows are restored, so refilling them adds nothing to the
    // output.
    z->recorder = nullptr;
    z->recorded.clear();
    for (u32 l = first; l < ZN_LEVELS; l++) ZnMapSetWindow(m, l, saved[l]);
    // The lists were built before the windows were emptied, so ZnUpdate must rebuild them before
    // the next ZnDraw.
    m->rebuild = 1;
}
