// The terrain flood of the path build: the segments of the terrain's walkable outline put in
// the order the build inserts them. The order keeps the segment BSP shallow, and every bloat of
// a map must give it alike: the stream's seed is fixed.
#include <utility>

#include "Base/Rtl/Random.h"
#include "Engine/Map/PathBuild.h"

void PathShuffleSegments(std::vector<PathBuildSegment>* segments) {
    u32 n = (u32)segments->size();
    if (n < 2) return;
    RandomStream random;
    random.Seed(0);
    for (u32 k = n; k-- > 0;) std::swap((*segments)[k], (*segments)[random.Next() % n]);
}
