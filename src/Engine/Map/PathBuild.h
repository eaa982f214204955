// The bloat-time build of the path section: the obstacle grid, the terrain flood, the segment
// BSP, the trapezoid decomposition of each path map with its portals, and the writer of the
// stored maps. Everything here runs once per map bloat and is deterministic: fixed seeds and
// insertion order, because the built data carries a checksum.
#pragma once
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Engine/Map/PathData.h"

// The obstacle grid while it is built: a list of circles per 1024-unit cell.
struct PathObstacleBuilder {
    float rect[4] = {};
    u32 columns = 0, rows = 0;
    std::vector<std::vector<PathObstacle>> lists;

    void Init(const float r[4]);
    // Adds the circle to every cell its square grown by 100 covers; false (logged) for a
    // negative radius or a circle wholly outside the rectangle.
    bool Insert(float x, float y, float radius);
    // Lays the cells out into the stored grid; what does not fit its 8- and 16-bit counts
    // is left out (logged).
    void Compact(PathObstacleGrid* grid) const;
};
