// The path tests' surroundings: a current 6144 x 6144 map (rectangle -3072 .. 3072) whose path
// section a test replaces by one it writes, and small helpers over the path data.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Map/MapFileWriter.h"
#include "Engine/Map/MapTestUtil.h"
#include "Engine/Map/PathApi.h"
#include "Engine/Map/PathData.h"

namespace PathTest {

class Fixture : public MapTest::Fixture {
protected:
    MapInstance* map = nullptr;

    void SetUp() override {
        MapTest::Fixture::SetUp();
        MsProgress progress;
        MsProgressInit(&progress, nullptr, nullptr);
        const float extent[2] = {6144, 6144};
        map = MapDataCreate(MAP_TYPE_CLIENT, extent, &progress);
        MapSetCurrent(map);
    }
    // Makes the section the map's path data; false when it does not import.
    bool Use(const PathFile::Section& section) {
        PathFile::Bytes bytes = section.Write();
        PathContext* imported = PathImport(map->params.guid, (u32)bytes.size(), bytes.data());
        if (!imported) return false;
        PathDestroy(map->path);
        map->path = imported;
        return true;
    }
    PathContext* Path() { return map->path; }
    const PathMap& Map(u32 i) { return map->path->data->maps[i]; }
};

inline MapPoint Pt(float x, float y, u32 plane = 0) { return {x, y, plane, nullptr}; }

// The trapezoid of a map holding the point's rectangle (by its corners).
inline const PathTrapezoid* Trap(const PathMap& m, u32 index) { return &m.trapezoids[index]; }

}  // namespace PathTest
