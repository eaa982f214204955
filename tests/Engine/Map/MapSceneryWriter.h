// The scenery of a synthesized map in its packed form (level 1), shared by the world tests and
// the test service's town: the environment's sky dome and water, ground cover over an area
// and props, each section with the path pack of the files it draws.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "Engine/Map/MapFileWriter.h"

namespace MapFile {

struct Scenery {
    // The environment: its fog and water records (the water's surface at z = -altitude, up
    // being -z, showing the water texture), the sky dome's texture and the water's.
    Bytes fog = EnvWriter::Fog(0, 0, 0, 100000, 200000, 0, 0);
    Bytes water = EnvWriter::Water(1, 0, -200, 0, 0, 0, 255, 255, 1);
    std::u16string sky, waterTexture;
    // Ground cover: one model scattered with the density over the area, a polygon given
    // clockwise (its inside on the front).
    std::u16string cover;
    float coverDensity = 0.05f;
    std::vector<std::pair<float, float>> coverArea;
    // The far ground cover's cluster textures: the cover's model with its 4-bit size code, or
    // none (the cover then shows near the camera alone).
    bool coverClusters = true;
    // The cover's fade class (0 the nearest fade, 2 the farthest) and the room each model
    // keeps around it, which sets the cover's level (below 9.6 the far clusters' level, which
    // the cover's models show at only through the cluster textures).
    u32 coverFade = 0;
    float coverRadius = 5;
    // The props and the models they name (PropSource::name indexes propNames).
    std::vector<std::u16string> propNames;
    std::vector<PropSource> props;
};

// Puts the environment, ground cover and props sections of the scenery and their path packs.
inline void PutScenery(Riff& r, const Scenery& s) {
    EnvWriter env = EnvWriter::Simple();
    env.tables[2][0] = s.fog;
    env.tables[5][0] = EnvWriter::Sky(0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0, 32768, 32768, 0, 0);
    env.tables[6][0] = s.water;
    r.Put(ChunkId(kEnvironment, 1), env.Write());
    r.Put(ChunkId(kEnvironment, 1, true), PathPack({s.sky, s.waterTexture}, 0x76981124));
    ZoneDef d;
    d.id = 1;
    d.name = u"plants";
    d.fade = {s.coverFade};
    d.radius = {s.coverRadius};
    d.clearance = {0};
    d.density = {s.coverDensity};
    d.spread = {0};
    d.pattern = {4};
    d.files = {1};
    d.thresholds = {1};
    d.flags = {1};
    Zone z = {};
    z.def = 1;
    z.seed = 3;
    z.code = 32768;
    z.points = s.coverArea;
    r.Put(ChunkId(kZones, 1),
          ZonesStripped({d}, s.coverClusters ? ZoneClusterList({0}, {4}) : ZoneClusterList({}, {}), {z}));
    r.Put(ChunkId(kZones, 1, true), PathPack({s.cover}, 0x76981124));
    r.Put(ChunkId(kProps, 1), PropsPacked(s.props));
    r.Put(ChunkId(kProps, 1, true), PathPack(s.propNames, 0x76981124));
}

}  // namespace MapFile
