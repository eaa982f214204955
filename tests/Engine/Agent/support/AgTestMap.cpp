// The agent model's tests' flat map, written here once instead of in every test file whose
// fixture loads it (the map file writer is a large header).
#include <string>

#include "Engine/Agent/AgTestMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFileWriter.h"
#include "Support/TestFiles.h"

namespace agtest {

void LoadFlatMap(float x0, float y0, float x1, float y1) {
    MapFile::Riff r;
    const float rect[4] = {x0, y0, x1, y1};
    const u32 guid[4] = {1, 2, 3, 4};
    r.Put(MapFile::ChunkId(MapFile::kHeader, 2), MapFile::Header());
    r.Put(MapFile::ChunkId(MapFile::kParams, 2), MapFile::Params(rect, 0x03000001, guid));
    // One path trapezoid over the whole rectangle: walkable everywhere.
    r.Put(MapFile::ChunkId(MapFile::kPath, 2), MapFile::PathRoom(rect));
    MapFile::Bytes bytes = r.Write();
    std::string posix = std::string(TestDataRoot()) + "/flat.map";
    TestWriteFile(posix, std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(MapLoad(TestClientPath(posix).c_str(), nullptr, nullptr));
    float bounds[4];
    AgSetMapBounds(MapGetRect(bounds));
}

}  // namespace agtest
