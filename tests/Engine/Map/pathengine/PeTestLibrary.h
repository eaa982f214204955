// A small outside path library for the tests, with the client's entry points: its mesh is a
// rectangle {x0, y0, x1, y1} at one height with one blocking edge {ex0, ey0, ex1, ey1} (the
// blocked side is the one the client's side test calls 1). Its "tok" data is those nine values
// as little-endian i32. It records what the client asked of it for the tests to read.
#pragma once
#include <stdint.h>

extern "C" {

struct PeTestRecord {
    int32_t lastPoint[3];   // the last positionNear3d query
    int32_t shape[12];      // the last shape's vertices
    uint32_t shapeCount;    // its vertex count
    float curve[3];         // the last curved path's section length and turn ratios
    int32_t curveStart[3];  // and its first three integer parameters
    uint32_t curves;        // curved paths made
    uint32_t collisionPrepared, pathfindingPrepared, deleteAll;
    char lastFormat[8];
};

// The record of the library's calls (reset by the tests).
typedef PeTestRecord* (*PeTestRecordFn)();
#define PE_TEST_RECORD_NAME "PeTestGetRecord"
}
