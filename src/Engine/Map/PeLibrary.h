// The outside path library's C interface: the one export the client looks up, the interface it
// returns, and the objects it hands out (meshes, shapes, paths, collisions). A library that
// offers these entry points, as a shared object named PathEngine.dll beside the program, can
// answer the map's path queries for maps that carry its mesh.
#pragma once
#include <stdint.h>

extern "C" {

struct PeLibMesh;
struct PeLibShape;
struct PeLibPath;
struct PeLibCollision;

// A position on the mesh: cell -1 is off the mesh.
struct PeLibPosition {
    int32_t x, y, cell;
};

// The client's error handler: the library calls it with an error kind, a message and a list of
// attribute texts ending with a null (UTF-8); the answer 0 lets the library carry on.
struct PeLibErrorHandler {
    int32_t (*handle)(PeLibErrorHandler* self, const char* kind, const char* message, const char* const* attributes);
};

struct PeLibInterface {
    // A convex shape from count vertices {x, y}, clockwise.
    PeLibShape* (*newShape)(PeLibInterface* self, uint32_t count, const int32_t* coordinates);
    // A mesh from serialised data of the named format; null when the data does not read.
    PeLibMesh* (*loadMesh)(PeLibInterface* self, const char* format, const char* data, uint32_t size,
                           const char* const* options);
    // Releases every object the library has handed out.
    void (*deleteAllObjects)(PeLibInterface* self);

    void (*generateCollision)(PeLibMesh* mesh, PeLibShape* shape, const char* const* options);
    void (*generatePathfinding)(PeLibMesh* mesh, PeLibShape* shape, const char* const* options);
    // The mesh position nearest to {x, y, z}, z being the vertical range searched.
    PeLibPosition (*positionNear3d)(PeLibMesh* mesh, const int32_t point[3]);
    // The height of the mesh at a position (up is +).
    float (*heightAt)(PeLibMesh* mesh, PeLibPosition position);
    PeLibPath* (*findShortestPath)(PeLibMesh* mesh, PeLibShape* shape, void* context, PeLibPosition from,
                                   PeLibPosition to);
    PeLibPath* (*generateCurvedPath)(PeLibMesh* mesh, PeLibShape* shape, PeLibPath* path, void* context, int32_t startX,
                                     int32_t startY, int32_t endX, int32_t sectionLength, float turnRatio1,
                                     float turnRatio2);
    uint32_t (*pathSize)(PeLibPath* path);
    PeLibPosition (*pathPosition)(PeLibPath* path, uint32_t index);
    void (*destroyPath)(PeLibPath* path);
    // The first collision of the shape moving from the position to {x, y}; null when none.
    PeLibCollision* (*firstCollision)(PeLibMesh* mesh, PeLibShape* shape, void* context, PeLibPosition from, int32_t x,
                                      int32_t y);
    // The blocking edge {x0, y0, x1, y1}.
    void (*collisionEdge)(PeLibCollision* collision, int32_t edge[4]);
    void (*destroyCollision)(PeLibCollision* collision);
};

// The library's one export.
typedef PeLibInterface* (*PeLibEntryFn)(PeLibErrorHandler* handler);
#define PE_LIB_ENTRY_NAME "PeLibGetInterface"
}
