// The tests' outside path library (see PeTestLibrary.h).
#include "PeTestLibrary.h"

#include <math.h>
#include <string.h>

#include <vector>

#include "Engine/Map/PeLibrary.h"

namespace {

// Stands in for a real path library behind a table of plain function pointers. PeLibGetInterface
// fills the table once, and the client then loads a mesh, asks for paths or collisions against its
// single edge, and destroys the results one by one or all together. Meshes, paths, collisions and
// shapes are entered in the lists of one static Library, which owns them, so the functions that
// get no interface pointer reach them through s_library. What the client passed in is copied to
// s_record on the way.
PeTestRecord s_record;

struct Mesh {
    int32_t rect[4];
    int32_t height;
    int32_t edge[4];
};
struct Path {
    std::vector<PeLibPosition> points;
};
struct Collision {
    int32_t edge[4];
};

// Deriving from the interface lets a function cast the self pointer it receives back to Library.
// The lists own what they point to, so an object leaves its list in the same step that deletes it.
struct Library : PeLibInterface {
    PeLibErrorHandler* errors = nullptr;
    std::vector<Mesh*> meshes;
    std::vector<Path*> paths;
    std::vector<Collision*> collisions;
    std::vector<int32_t*> shapes;
};

Library s_instance;
// Null until the first PeLibGetInterface call. NewPath, FirstCollision and the two destroy
// functions use it unchecked, so that call has to come first.
Library* s_library = nullptr;

// All four borders count as inside: with a rectangle from 0 to 100, x = 100 is inside and x = 101
// is not.
bool Inside(const Mesh* m, int32_t x, int32_t y) {
    return x >= m->rect[0] && x <= m->rect[2] && y >= m->rect[1] && y <= m->rect[3];
}

double Cross(double ax, double ay, double bx, double by) { return ax * by - ay * bx; }

// Whether the segments a-b and c-d meet.
bool Crosses(double ax, double ay, double bx, double by, const int32_t* e) {
    // d1 and d2 tell on which side of a-b the edge's ends lie, d3 and d4 on which side of the edge
    // a and b lie; both pairs must differ in sign. For (0,0)-(10,0) against the edge (5,-5)-(5,5)
    // they are -50, 50, 50 and -50, so the two cross. If the segment stops at (5,0), d4 is 0 and
    // the result is false: touching or running along the edge does not block.
    double cx = e[0], cy = e[1], dx = e[2], dy = e[3];
    double d1 = Cross(bx - ax, by - ay, cx - ax, cy - ay), d2 = Cross(bx - ax, by - ay, dx - ax, dy - ay);
    double d3 = Cross(dx - cx, dy - cy, ax - cx, ay - cy), d4 = Cross(dx - cx, dy - cy, bx - cx, by - cy);
    return ((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0));
}

PeLibShape* NewShape(PeLibInterface* self, uint32_t count, const int32_t* coordinates) {
    auto* l = (Library*)self;
    // The count is in vertices of two 4-byte coordinates each, hence 2 * count values and 8 *
    // count bytes.
    auto* copy = new int32_t[2 * count];
    memcpy(copy, coordinates, 8 * count);
    l->shapes.push_back(copy);
    s_record.shapeCount = count;
    // The record has room for six vertices. A shape of eight has its first 48 bytes recorded,
    // while shapeCount still says 8.
    memcpy(s_record.shape, coordinates, 8 * (count < 6 ? count : 6));
    return (PeLibShape*)copy;
}

PeLibMesh* LoadMesh(PeLibInterface* self, const char* format, const char* data, uint32_t size, const char* const*) {
    auto* l = (Library*)self;
    // Recorded before the format is checked, so a refused format can be read back too. At most
    // seven characters are copied, and a null format is recorded as an empty string.
    strncpy(s_record.lastFormat, format ? format : "", sizeof s_record.lastFormat - 1);
    // Nine 4-byte values make 36 bytes. Checking this first keeps the copy below within the
    // caller's data; a refused load reports to the handler, returns null and adds no mesh.
    if (!format || strcmp(format, "tok") != 0 || size != 36) {
        const char* attributes[] = {"size", nullptr};
        l->errors->handle(l->errors, "NonFatal", "the mesh data does not read", attributes);
        return nullptr;
    }
    auto* m = new Mesh();
    int32_t v[9];
    // Copied rather than cast, because a char pointer promises no alignment for int32_t. Values 0
    // to 3 are the rectangle, 4 is the height and 5 to 8 are the edge.
    memcpy(v, data, 36);
    memcpy(m->rect, v, 16);
    m->height = v[4];
    memcpy(m->edge, v + 5, 16);
    l->meshes.push_back(m);
    return (PeLibMesh*)m;
}

// The lists are cleared after the deletes so that a second call, or a late destroy call, finds no
// stale pointer. The function table and the error handler stay, so the library can go on being
// used.
void DeleteAll(PeLibInterface* self) {
    auto* l = (Library*)self;
    s_record.deleteAll++;
    for (Mesh* m : l->meshes) delete m;
    for (Path* p : l->paths) delete p;
    for (Collision* c : l->collisions) delete c;
    for (int32_t* s : l->shapes) delete[] s;
    l->meshes.clear();
    l->paths.clear();
    l->collisions.clear();
    l->shapes.clear();
}

// The queries read the mesh's edge directly and need no prepared data, so these two only count
// that they were called.
void GenerateCollision(PeLibMesh*, PeLibShape*, const char* const*) { s_record.collisionPrepared++; }
void GeneratePathfinding(PeLibMesh*, PeLibShape*, const char* const*) { s_record.pathfindingPrepared++; }

// The point is not moved to a nearby place: x and y come back unchanged, and the last member is 0
// inside the rectangle or -1 outside. The third input coordinate is recorded but has no effect on
// the result.
PeLibPosition PositionNear(PeLibMesh* mesh, const int32_t p[3]) {
    memcpy(s_record.lastPoint, p, 12);
    auto* m = (Mesh*)mesh;
    return {p[0], p[1], Inside(m, p[0], p[1]) ? 0 : -1};
}

float HeightAt(PeLibMesh* mesh, PeLibPosition) { return (float)((Mesh*)mesh)->height; }

Path* NewPath() {
    auto* p = new Path();
    s_library->paths.push_back(p);
    return p;
}

// Straight, or round the nearer end of the wall (20 units past it).
PeLibPath* FindShortestPath(PeLibMesh* mesh, PeLibShape*, void*, PeLibPosition from, PeLibPosition to) {
    auto* m = (Mesh*)mesh;
    Path* p = NewPath();
    p->points.push_back(from);
    if (Crosses(from.x, from.y, to.x, to.y, m->edge)) {
        // In 64 bits: a mesh from a section may put its edge anywhere.
        const int32_t* e = m->edge;
        // Only the distance from the start decides which end is nearer; the target plays no part,
        // and a tie goes to the second end.
        double d0 = hypot((double)e[0] - from.x, (double)e[1] - from.y);
        double d1 = hypot((double)e[2] - from.x, (double)e[3] - from.y);
        int64_t ex = (int64_t)e[2] - e[0], ey = (int64_t)e[3] - e[1];
        double len = hypot((double)ex, (double)ey);
        // The 20 units are laid along the edge's own direction. For an edge (0,0)-(30,40) the
        // length is 50 and the offset (12,16), so the extra point is (-12,-16) round the first end
        // or (42,56) round the second.
        int64_t ox = len > 0 ? llround(20 * (double)ex / len) : 0, oy = len > 0 ? llround(20 * (double)ey / len) : 0;
        p->points.push_back(d0 < d1 ? PeLibPosition{(int32_t)(e[0] - ox), (int32_t)(e[1] - oy), 0}
                                    : PeLibPosition{(int32_t)(e[2] + ox), (int32_t)(e[3] + oy), 0});
    }
    p->points.push_back(to);
    return (PeLibPath*)p;
}

// The path with the middle of each leg added.
PeLibPath* GenerateCurvedPath(PeLibMesh*, PeLibShape*, PeLibPath* base, void*, int32_t a, int32_t b, int32_t c,
                              int32_t sectionLength, float turn1, float turn2) {
    s_record.curves++;
    s_record.curveStart[0] = a;
    s_record.curveStart[1] = b;
    s_record.curveStart[2] = c;
    s_record.curve[0] = (float)sectionLength;
    s_record.curve[1] = turn1;
    s_record.curve[2] = turn2;
    // This reference stays valid across NewPath, because the list that may grow there holds
    // pointers and not the paths themselves.
    const auto& in = ((Path*)base)->points;
    Path* p = NewPath();
    // A path of n points becomes one of 2n - 1: (0,0), (10,20) gives (0,0), (5,10), (10,20). The
    // sum is made in 64 bits so that two large coordinates cannot overflow before the halving.
    for (size_t i = 0; i < in.size(); i++) {
        if (i)
            p->points.push_back(
                {(int32_t)(((int64_t)in[i - 1].x + in[i].x) / 2), (int32_t)(((int64_t)in[i - 1].y + in[i].y) / 2), 0});
        p->points.push_back(in[i]);
    }
    return (PeLibPath*)p;
}

uint32_t PathSize(PeLibPath* path) { return (uint32_t)((Path*)path)->points.size(); }
// The index is not checked, so it must be below PathSize.
PeLibPosition PathPosition(PeLibPath* path, uint32_t i) { return ((Path*)path)->points[i]; }

// Searching by address makes a null or unknown pointer a no-op. Erasing the entry keeps DeleteAll
// from deleting the path again.
void DestroyPath(PeLibPath* path) {
    auto& v = s_library->paths;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == (Path*)path) {
            delete v[i];
            v.erase(v.begin() + (long)i);
            return;
        }
}

// Null means the way is clear. Otherwise the result holds its own copy of the edge and lives until
// DestroyCollision or DeleteAll.
PeLibCollision* FirstCollision(PeLibMesh* mesh, PeLibShape*, void*, PeLibPosition from, int32_t x, int32_t y) {
    auto* m = (Mesh*)mesh;
    if (!Crosses(from.x, from.y, x, y, m->edge)) return nullptr;
    auto* c = new Collision();
    memcpy(c->edge, m->edge, 16);
    s_library->collisions.push_back(c);
    return (PeLibCollision*)c;
}

void CollisionEdge(PeLibCollision* c, int32_t edge[4]) { memcpy(edge, ((Collision*)c)->edge, 16); }

void DestroyCollision(PeLibCollision* c) {
    auto& v = s_library->collisions;
    for (size_t i = 0; i < v.size(); i++)
        if (v[i] == (Collision*)c) {
            delete v[i];
            v.erase(v.begin() + (long)i);
            return;
        }
}

}  // namespace

extern "C" __attribute__((visibility("default"))) PeLibInterface* PeLibGetInterface(PeLibErrorHandler* handler) {
    if (!s_library) {
        s_library = &s_instance;
        Library& l = *s_library;
        l.newShape = NewShape;
        l.loadMesh = LoadMesh;
        l.deleteAllObjects = DeleteAll;
        l.generateCollision = GenerateCollision;
        l.generatePathfinding = GeneratePathfinding;
        l.positionNear3d = PositionNear;
        l.heightAt = HeightAt;
        l.findShortestPath = FindShortestPath;
        l.generateCurvedPath = GenerateCurvedPath;
        l.pathSize = PathSize;
        l.pathPosition = PathPosition;
        l.destroyPath = DestroyPath;
        l.firstCollision = FirstCollision;
        l.collisionEdge = CollisionEdge;
        l.destroyCollision = DestroyCollision;
    }
    // Outside the block above, so each call replaces the handler and load errors go to the one
    // passed last.
    s_library->errors = handler;
    return s_library;
}

// The exported name has to match PE_TEST_RECORD_NAME, and C linkage keeps it unmangled for a
// lookup by name.
extern "C" __attribute__((visibility("default"))) PeTestRecord* PeTestGetRecord() { return &s_record; }
