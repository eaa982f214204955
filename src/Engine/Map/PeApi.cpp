// The PathEngine section's object: the outside path library loaded by name beside the program,
// the section's mesh handed to it with the agent's hexagon prepared for collision and path
// finding, and the altitude, path and trace queries put to it in whole units.
#include <math.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/OsPathText.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Pe.h"
#include "Engine/Map/PeLibrary.h"
#include "Exe/OsPath.h"
#include "Host/Library/HostLibrary.h"

namespace {

const char kPeApiFile[] = "PeApi";
// The vertical range of a position query.
const i32 kRange = 50000;
// The agent's shape: a hexagon 20 units across.
const i32 kHexagon[12] = {0, 10, 10, 3, 10, -3, 0, -10, -10, -3, -10, 3};

wchar s_folder[OS_PATH_CHARS];

// The library's errors go to the log.
struct ErrorHandler : PeLibErrorHandler {
    ErrorHandler() { handle = Handle; }
    static int32_t Handle(PeLibErrorHandler*, const char* kind, const char* message, const char* const*) {
        wchar k[128], m[512];
        StrWFromUtf8(k, kind ? kind : "", 128);
        StrWFromUtf8(m, message ? message : "", 512);
        LogPrintf(2, "Path error (%S): %S", k, m);
        return 0;
    }
};

void LibraryPath(wchar* path) {
    wchar folder[OS_PATH_CHARS];
    if (s_folder[0]) {
        StrCopyW(folder, s_folder, OS_PATH_CHARS);
    } else {
        wchar exe[OS_PATH_CHARS], drive[OS_PATH_PART_CHARS], dir[OS_PATH_PART_CHARS];
        OsGetExePath(exe, OS_PATH_CHARS);
        OsPathSplit(exe, drive, dir, nullptr, nullptr);
        OsPathMake(folder, OS_PATH_CHARS, drive, dir, nullptr, nullptr);
    }
    u32 n = StrLenW(folder);
    if (n && (folder[n - 1] == u'\\' || folder[n - 1] == u'/')) folder[n - 1] = 0;
    StrPrintfW(path, OS_PATH_CHARS, u"%s\\PathEngine.dll", folder);
}

}  // namespace

struct PeObject {
    PeLibInterface* library = nullptr;
    PeLibMesh* mesh = nullptr;
    PeLibShape* shape = nullptr;
    ErrorHandler* errors = nullptr;
    HostLibrary* module = nullptr;
    PeLibEntryFn entry = nullptr;
};

namespace {

void Load(PeObject* o) {
    wchar path[OS_PATH_CHARS];
    LibraryPath(path);
    o->module = HostLibraryLoad(path);
    if (!o->module) return;
    o->entry = (PeLibEntryFn)HostLibrarySymbol(o->module, PE_LIB_ENTRY_NAME);
    if (!o->entry) {
        HostLibraryFree(o->module);
        o->module = nullptr;
        return;
    }
    o->errors = new ErrorHandler();
    o->library = o->entry(o->errors);
    if (o->library) o->shape = o->library->newShape(o->library, 6, kHexagon);
}

bool LoadMesh(PeObject* o, u32 size, const u8* data) {
    if (o->mesh) {
        o->library->deleteAllObjects(o->library);
        o->mesh = nullptr;
        o->shape = o->library->newShape(o->library, 6, kHexagon);
    }
    if (!size || !o->library) return true;
    o->mesh = o->library->loadMesh(o->library, "tok", (const char*)data, size, nullptr);
    if (!o->mesh) return false;
    o->library->generateCollision(o->mesh, o->shape, nullptr);
    o->library->generatePathfinding(o->mesh, o->shape, nullptr);
    return true;
}

void Unload(PeObject* o) {
    if (o->library) o->library->deleteAllObjects(o->library);
    o->library = nullptr;
    o->mesh = nullptr;
    o->shape = nullptr;
    delete o->errors;
    o->errors = nullptr;
    if (o->module) HostLibraryFree(o->module);
    o->module = nullptr;
}

PeLibPosition Locate(PeObject* o, float x, float y) {
    const i32 p[3] = {MathRoundToInt(x), MathRoundToInt(y), kRange};
    return o->library->positionNear3d(o->mesh, p);
}

// The library's edges come from the section's mesh and may lie anywhere in its 32-bit plane:
// the side test multiplies their differences exactly.
typedef __int128 Wide;

// 1 on the blocked side of the edge, -1 on the other, 0 on its line.
int Side(i64 px, i64 py, const i32 e[4]) {
    Wide a = (Wide)(px - e[0]) * ((i64)e[3] - e[1]), b = (Wide)((i64)e[2] - e[0]) * (py - e[1]);
    return a == b ? 0 : a < b ? -1 : 1;
}

// One unit off the blocked side of the edge.
void Nudge(const i32 e[4], i32* x, i32* y) {
    i64 ex = (i64)e[2] - e[0], ey = (i64)e[3] - e[1];
    if (llabs(ex) < llabs(ey)) *x += ey <= 0 ? 1 : -1;
    else *y += ex < 0 ? -1 : 1;
}

// Points the adapter works out from an edge stay within the whole units the map's positions
// take (a point one unit further is still one), whatever the edge.
const double kUnits = 2097150;
double InUnits(double v) { return v >= -kUnits && v <= kUnits ? v : v > kUnits ? kUnits : v < -kUnits ? -kUnits : 0; }

void Put(u32 maxPoints, u32* count, MapPoint* points, i32 x, i32 y) {
    if (*count < maxPoints) points[(*count)++] = {(float)x, (float)y, 0, nullptr};
}

}  // namespace

PeObject* PeCreate() {
    auto* o = new PeObject();
    Load(o);
    return o;
}

PeObject* PeImport(u32 size, const u8* data) {
    if (size && !data) EdAssertFail("data || !size", kPeApiFile, __LINE__);
    auto* o = new PeObject();
    Load(o);
    if (!LoadMesh(o, size, data)) {
        LogPrintf(2, "PathEngine: the section's mesh does not load");
        PeDestroy(o);
        return nullptr;
    }
    return o;
}

void PeDestroy(PeObject* o) {
    if (!o) return;
    Unload(o);
    delete o;
}

bool PeIsActive(const PeObject* o) { return o && o->mesh; }

bool PeQueryAltitude(PeObject* o, const Vec2* point, float* altitude) {
    *altitude = 0;
    if (!PeIsActive(o)) return false;
    PeLibPosition p = Locate(o, point->x, point->y);
    if (p.cell == -1) return false;
    *altitude = -o->library->heightAt(o->mesh, p);
    return true;
}

void PeFindPath(PeObject* o, const Vec2* from, const Vec2* to, bool curve, u32 maxPoints, u32* count,
                MapPoint* points) {
    *count = 0;
    if (!PeIsActive(o)) return;
    PeLibInterface* l = o->library;
    PeLibPosition a = Locate(o, from->x, from->y), b = Locate(o, to->x, to->y);
    if (a.cell == -1 || b.cell == -1) return;
    PeLibPath* path = l->findShortestPath(o->mesh, o->shape, nullptr, a, b);
    if (!path) return;
    if (curve) {
        if (PeLibPath* curved = l->generateCurvedPath(o->mesh, o->shape, path, nullptr, 0, 0, 0, 20, 0.3f, 0.4f)) {
            l->destroyPath(path);
            path = curved;
        }
    }
    u32 n = l->pathSize(path);
    if (n > maxPoints) n = maxPoints;
    for (u32 i = 0; i < n; i++) {
        PeLibPosition p = l->pathPosition(path, i);
        points[i] = {(float)p.x, (float)p.y, 0, nullptr};
    }
    *count = n;
    l->destroyPath(path);
}

void PeTraceDirection(PeObject* o, const Vec2* start, const Vec2* displacement, bool stop, u32 maxPoints, u32* count,
                      MapPoint* points) {
    *count = 0;
    if (!PeIsActive(o)) return;
    PeLibInterface* l = o->library;
    PeLibPosition at = Locate(o, start->x, start->y);
    if (at.cell == -1) return;
    double px = start->x, py = start->y, dx = displacement->x, dy = displacement->y;
    for (u32 leg = 0; leg < 2; leg++) {
        i32 tx = MathRoundToInt((float)InUnits(px + dx)), ty = MathRoundToInt((float)InUnits(py + dy));
        PeLibCollision* hit = l->firstCollision(o->mesh, o->shape, nullptr, at, tx, ty);
        if (!hit) {
            Put(maxPoints, count, points, tx, ty);
            return;
        }
        i32 e[4];
        l->collisionEdge(hit, e);
        l->destroyCollision(hit);
        // Where the move's line meets the edge's line, in whole units.
        i32 cx = (i32)InUnits(at.x), cy = (i32)InUnits(at.y);
        double mx = tx - (double)at.x, my = ty - (double)at.y, ex = e[2] - (double)e[0], ey = e[3] - (double)e[1];
        double den = mx * ey - my * ex;
        if (den != 0) {
            double t = ((e[0] - (double)at.x) * ey - (e[1] - (double)at.y) * ex) / den;
            cx = (i32)InUnits(at.x + t * mx);
            cy = (i32)InUnits(at.y + t * my);
            if (Side(cx, cy, e) == 1) Nudge(e, &cx, &cy);
        }
        Put(maxPoints, count, points, cx, cy);
        if (stop || leg == 1) return;
        at = Locate(o, (float)cx, (float)cy);
        if (at.cell == -1) return;
        // The rest of the move slides along the edge.
        double rx = tx - (double)cx, ry = ty - (double)cy;
        double e2 = ex * ex + ey * ey;
        double k = e2 > 0 ? (ex * rx + ey * ry) / e2 : 0;
        dx = k * ex;
        dy = k * ey;
        i32 endX = MathRoundToInt((float)InUnits(cx + dx)), endY = MathRoundToInt((float)InUnits(cy + dy));
        if (Side(endX, endY, e) == 1) {
            i32 nx = endX, ny = endY;
            Nudge(e, &nx, &ny);
            dx += nx - endX;
            dy += ny - endY;
        }
        px = cx;
        py = cy;
    }
}

void PeSetLibraryFolder(const wchar* folder) { StrCopyW(s_folder, folder ? folder : u"", OS_PATH_CHARS); }
