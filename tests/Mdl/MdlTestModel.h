// Bloated model images for the loader and instance tests: the geometry and animation chunks
// written field by field from a small description.
#pragma once
#include <math.h>

#include <array>
#include <string>
#include <vector>

#include "Mdl/MdlBloatTestUtil.h"

struct TestSeq {
    u32 id;
    i32 start, end;
    i32 loopOffset = 0;
    u8 source = 0;
    u8 firstMarker = 0, endMarker = 0;  // the sequence's range of the animation's markers
};

struct TestBoneKeys {
    f32 pivot[3] = {0, 0, 0};
    u32 flags = 0;
    std::vector<std::pair<i32, std::array<f32, 3>>> translation;
    std::vector<std::pair<i32, std::array<f32, 4>>> rotation;
    std::vector<std::pair<i32, std::array<f32, 3>>> scale;
};

struct TestLink {
    u32 key;
    f32 point[3];
    u32 bone = 0;
};

struct TestSound {
    u32 sequence;  // 0x10000: ambient
    i32 time;
    u32 name;
    i16 point[3] = {0, 0, 0};
};

struct TestAnim {
    u32 version = 38;
    u32 flags = 0;
    u32 fileFlags = 0;
    f32 impostor = 0;
    u32 attachKey = 0;
    std::vector<std::u16string> names;  // the name list of spawned models
    std::vector<std::array<f32, 4>> extents;  // {slot, radius, top, bottom}
    std::vector<TestSeq> seqs = {{1, 0, 100000}};
    std::vector<TestBoneKeys> bones = {TestBoneKeys()};
    std::vector<TestLink> links;
    std::vector<TestSound> sounds;
    std::vector<std::array<u32, 2>> namedSounds;  // {event key, sound name index}, sorted by key
    std::vector<std::vector<u32>> boneRefs;  // deformer sets: {0, id, variant, n, n bone numbers}
    std::vector<std::array<u32, 3>> spawns;  // {time, kind, name index}
    std::vector<std::vector<i32>> visibility;  // key times; gate bit 31 (always set), initial 0
    std::vector<std::pair<i32, u8>> markers;    // model events: {time, key}, in sequence order
    // Texture animations: {flags, translation keys}.
    std::vector<std::pair<u32, std::vector<std::pair<i32, std::array<f32, 3>>>>> texAnims;
    std::vector<u32> texAnimKeys;  // the key of each texture animation (missing ones: 0)
    // Colour tracks: {key, RGBA keys}.
    std::vector<std::pair<u32, std::vector<std::pair<i32, std::array<u8, 4>>>>> colours;
    Bytes tail;                                 // bytes after the last section

    std::vector<u8> Chunk() const {
        Bytes h;
        h.u32_(version).u32_(0).u32_(flags).u32_(0).u32_(0).u32_((u32)extents.size()).u32_((u32)seqs.size());
        h.u32_(fileFlags).f32_(impostor).u32_(attachKey).f32_(0).u32_((u32)bones.size()).u32_(0).u32_((u32)links.size());
        h.u32_((u32)visibility.size()).u16_((u32)markers.size()).u16_((u32)spawns.size()).u32_((u32)sounds.size()).u32_((u32)namedSounds.size());
        h.u32_((u32)texAnims.size()).u32_(0).u16_((u32)colours.size()).u16_((u32)boneRefs.size());
        h.u8_(0).u8_(0).u8_(0).u8_(0);
        for (auto& e : extents) h.u32_((u32)e[0]).f32_(e[1]).f32_(e[2]).f32_(e[3]);
        for (auto& l : links) h.u32_(l.key).f32_(l.point[0]).f32_(l.point[1]).f32_(l.point[2]).u32_(l.bone).u32_(0);
        for (auto& b : bones) h.f32_(b.pivot[0]).f32_(b.pivot[1]).f32_(b.pivot[2]).u32_(b.flags);
        for (auto& b : bones) {
            h.u16_((u32)b.translation.size()).u16_((u32)b.rotation.size()).u16_((u32)b.scale.size());
            for (auto& k : b.translation) h.u32_((u32)k.first);
            for (auto& k : b.translation)
                for (f32 v : k.second) h.f32_(v);
            for (auto& k : b.rotation) h.u32_((u32)k.first);
            for (auto& k : b.rotation)
                for (f32 v : k.second) h.f32_(v);
            for (auto& k : b.scale) h.u32_((u32)k.first);
            for (auto& k : b.scale)
                for (f32 v : k.second) h.f32_(v);
        }
        for (size_t i = 0; i < visibility.size(); ++i) {
            h.u32_(31).u32_((u32)visibility[i].size()).u32_(0);
            for (i32 t : visibility[i]) h.u32_((u32)t);
        }
        for (auto& m : markers) h.u32_((u32)m.first);
        for (auto& m : markers) h.u8_(m.second);
        for (auto& s : seqs)
            h.u8_(s.source).u32_(s.id).u32_((u32)s.start).u32_((u32)s.end).u8_(s.firstMarker).u8_(s.endMarker)
                .u32_((u32)s.loopOffset).u32_(0);
        for (auto& r : boneRefs)
            for (u32 w : r) h.u32_(w);
        for (auto& s : sounds) h.u32_(s.sequence);
        for (auto& s : sounds)
            h.u32_((u32)s.time).u32_(s.name).f32_(1.0f).u16_((u16)s.point[0]).u16_((u16)s.point[1]).u16_((u16)s.point[2]);
        for (auto& n : namedSounds) h.u32_(n[0]).u32_(n[1]).u32_(0);
        for (size_t i = 0; i < texAnims.size(); ++i)
            h.f32_(0).f32_(0).f32_(0).u32_(texAnims[i].first).u32_(i < texAnimKeys.size() ? texAnimKeys[i] : 0);
        for (auto& t : texAnims) {
            h.u16_((u32)t.second.size()).u16_(0);
            for (auto& k : t.second) h.u32_((u32)k.first);
            for (auto& k : t.second) h.f32_(k.second[0]).f32_(k.second[1]).f32_(k.second[2]);
        }
        for (auto& c : colours) {
            h.u32_(c.first).u32_((u32)c.second.size());
            for (auto& k : c.second) h.u32_((u32)k.first);
            for (auto& k : c.second) h.u8_(k.second[0]).u8_(k.second[1]).u8_(k.second[2]).u8_(k.second[3]);
        }
        for (auto& s : spawns) h.u32_(s[0]);
        for (auto& s : spawns) h.u32_(s[1]).u32_(s[2]);
        h.add(tail);
        return h.b;
    }
};

struct TestGeoset {
    std::vector<u16> indices = {0, 1, 2};
    u32 reduced1 = 0, reduced2 = 0;  // index counts of the reduced lists, 0 = none
    u32 vertices = 3;
    u16 material = 0;
    std::vector<u32> groups, palette;  // bone groups (sizes) and the bone palette
    u8 lodFlag = 0;                    // bit 0: hidden at the coarsest level
    std::vector<std::array<f32, 3>> positions;  // vertex positions; empty: vertex v at (v, 0, 0)
    u32 fvf = 1;                                // the stored vertex format code
    std::vector<u32> raw;                       // whole vertices as stored, when the format is not positions only
    std::vector<std::array<u32, 3>> seams;      // seam records {vertex, key, key}, by vertex
};

// A bloated cloth record. By default a strip hanging in +z (down) from its two locked top
// vertices: 0 (0, 0, 0) and 1 (10, 0, 0) locked, 2 (0, 0, 10) and 3 (10, 0, 10) free, one
// palette group on bone 0, no simulation mesh. Rest lengths are the distances between the
// positions.
struct TestCloth {
    u32 material = 0;
    u8 flags = 0x02;
    f32 weight = 1;
    u8 iterations = 4;
    u8 texSets = 1;
    u32 locked = 2;
    std::vector<std::array<f32, 3>> positions = {{0, 0, 0}, {10, 0, 0}, {0, 0, 10}, {10, 0, 10}};
    std::vector<u16> indices = {0, 1, 2, 1, 3, 2};
    std::vector<u32> groups = {1}, palette = {0};
    std::vector<u32> words;                 // palette group per locked vertex (or every vertex); empty: all 0
    std::vector<std::array<u32, 9>> items;  // {bone, type, point, axis, radius} as words
    std::vector<f32> pins;
    std::vector<u16> edges = {1, 2, 0, 2, 1, 3, 2, 3};
    u16 simVertices = 0;
    std::vector<u16> simIndices, simEdges, boundVertices;
    std::vector<f32> boundWeights;

    f32 Distance(u16 a, u16 b) const {
        if (a >= positions.size() || b >= positions.size()) return 1;
        f32 d = 0;
        for (int k = 0; k < 3; ++k) d += (positions[a][k] - positions[b][k]) * (positions[a][k] - positions[b][k]);
        return sqrtf(d);
    }
    Bytes Record() const {
        u32 v = (u32)positions.size();
        std::vector<u32> w = words;
        if (w.empty()) w.assign((flags & 0x40) ? v : locked, 0);
        Bytes h;
        h.u32_((u32)groups.size()).u32_((u32)palette.size()).u32_(material).u8_(flags).f32_(weight);
        h.u8_(iterations).u8_(0).u8_(texSets).u16_(v).u32_((u32)indices.size()).u32_(locked);
        h.u32_((u32)items.size()).u16_((u32)pins.size()).u16_((u32)edges.size() / 2).u16_((u32)simEdges.size() / 2);
        h.u16_(simVertices).u32_((u32)simIndices.size());
        for (u32 x : groups) h.u32_(x);
        for (u32 x : palette) h.u32_(x);
        for (u32 x : w) h.u32_(x);
        for (u32 k = 0; k < v; ++k) {
            h.f32_(positions[k][0]).f32_(positions[k][1]).f32_(positions[k][2]);
            for (u32 t = 0; t < texSets; ++t) h.f32_(positions[k][0] / 10).f32_(positions[k][2] / 10);
        }
        for (u16 x : indices) h.u16_(x);
        for (auto& it : items)
            for (u32 x : it) h.u32_(x);
        for (f32 x : pins) h.f32_(x);
        for (u16 x : edges) h.u16_(x);
        for (size_t k = 0; k + 1 < edges.size(); k += 2) h.f32_(Distance(edges[k], edges[k + 1]));
        for (u16 x : simEdges) h.u16_(x);
        for (size_t k = 0; k + 1 < simEdges.size(); k += 2) h.f32_(Distance(simEdges[k], simEdges[k + 1]));
        for (u16 x : simIndices) h.u16_(x);
        for (f32 x : boundWeights) h.f32_(x);
        for (u16 x : boundVertices) h.u16_(x);
        return h;
    }
};

// A lightning record with its sources (first list) and targets (second list).
struct TestLightningSource {
    u32 link = 0, shape = 2;
    f32 period = 0.05f, range[2] = {0, 0};
    u32 targetMask = 0xFFFFFFFFu;
};
struct TestLightningTarget {
    u32 link = 1, shape = 2;
    f32 range[2] = {0, 0};
};
struct TestLightning {
    u32 flags = 0, material = 0;
    f32 life[2] = {0.1f, 0.2f};
    f32 flicker = 0;
    u32 segments = 4;
    f32 scroll = 0, textureLength = 10, halfWidth = 2, amplitude = 0.1f;
    std::vector<TestLightningSource> sources = {TestLightningSource()};
    std::vector<TestLightningTarget> targets = {TestLightningTarget()};
};

// A streak on a bone (-1: the root slot) and one endpoint record (a trail) of a streak.
struct TestStreak {
    u32 material = 0, bone = 0xFFFFFFFFu;
};
struct TestStreakEnd {
    u32 streak = 0, flags = 0;
    f32 life = 0.5f, interval = 0.05f, textureRate = 1;
    u32 colourKey = 0;
    u32 links[2] = {0, 1};
    f32 drift[6] = {0, 0, 0, 0, 0, 0};
};

struct TestGeom {
    u32 version = 38;
    u32 sections = 0;
    u32 fileFlags = 0;
    u8 materials = 1;
    u8 materialFlags = 0;  // the stored flag byte of every material
    u32 materialValue = 0;  // its value word (the colour track key)
    u8 materialProgram = 0;  // its program kind
    std::vector<TestGeoset> geosets;
    std::vector<std::array<u8, 4>> lights;  // {type, r, g, b}
    std::vector<f32> hullHeights;            // one square hull, 100 units wide, per height
    std::vector<std::vector<std::array<u32, 2>>> visLists;  // {target kind, index} per list
    u32 clouds = 0;                          // clouds on the root slot; every emitter in cloud 0
    std::vector<std::array<u32, 2>> emitters;  // {kind byte, shape}
    std::array<f32, 2> cloudLife = {1, 1};     // every cloud's particle life range
    std::array<u32, 4> cloudGrid = {0, 0, 0, 0};  // its texture grid: columns, rows, start, frames
    f32 cloudFrameRate = 0;                       // and frames a second
    std::array<f32, 2> emitterSpread = {0, 0};  // every emitter's spread range
    f32 emitterInterval = 0.1f;                 // and its spawn interval
    std::vector<Bytes> cloth;                  // bloated cloth records
    u16 stageArgument = 0;                     // non-zero: every material has one stage with this stored argument
    i8 stageData = 0;                          // and this stage data (texture coordinates)
    u32 stageIndex = 0;                        // and this stage index (a texture-animation key)
    u8 stageSlot = 0;                          // and this stored slot code (1..6: slot 0..5)
    std::vector<u8> stageTextures;             // the texture byte of each material's stage (else 0)
    std::vector<std::u16string> textureNames;  // the texture-name list (stages use name 0)
    std::vector<TestLightning> lightning;
    std::vector<TestStreak> streaks;
    std::vector<TestStreakEnd> streakEnds;
    Bytes tail;

    std::vector<u8> Chunk() const {
        Bytes h;
        u32 flagged = sections | (cloth.empty() ? 0 : 0x20) | (lightning.empty() ? 0 : 0x80);
        u32 stages = stageArgument ? materials : 0;
        h.u32_(version).u32_(0).u32_(flagged).u32_(0).u32_(0).u32_(0);
        h.u8_(materials).u8_(0).u16_(0).u8_(stages).u8_(0).u16_(0).u32_(1).u32_(fileFlags).f32_(0).f32_(0);
        h.u8_((u32)lights.size()).u8_((u32)streaks.size()).u8_((u32)streakEnds.size()).u8_(0);
        h.u32_(88 * clouds + 80 * (u32)emitters.size()).u32_(clouds);
        h.u32_((u32)emitters.size()).u32_(0);
        h.u32_((u32)geosets.size()).u32_((u32)visLists.size()).u16_((u32)hullHeights.size()).u16_(0).u16_(0);
        h.u16_((u32)lightning.size());
        for (auto& l : lights) h.u8_(l[0]).u8_(l[1]).u8_(l[2]).u8_(l[3]).f32_(1).f32_(0).f32_(0).fill(12, 0);
        for (u32 m = 0; m < materials; ++m)
            h.u8_(materialFlags).u8_(0).u32_(materialValue).u8_(materialProgram).u8_(stageArgument ? 1 : 0);
        if (stages) {
            // One stage a material: argument, data, index, operation, texture, slot code.
            for (u32 m = 0; m < stages; ++m) h.u16_(stageArgument);
            h.fill(stages, (u8)stageData);
            for (u32 m = 0; m < stages; ++m) h.u32_(stageIndex);
            h.fill(stages, 0);
            for (u32 m = 0; m < stages; ++m) h.u8_(m < stageTextures.size() ? stageTextures[m] : 0);
            h.fill(stages, stageSlot);
        }
        if (!cloth.empty()) {
            Bytes records;
            for (const Bytes& c : cloth) records.add(c);
            h.u32_((u32)records.size()).u32_((u32)cloth.size()).add(records);
        }
        for (auto& l : lightning) {
            h.u32_(l.flags).u32_(l.material).f32_(l.life[0]).f32_(l.life[1]).f32_(l.flicker).u32_(l.segments);
            h.f32_(l.scroll).f32_(l.textureLength).f32_(l.halfWidth).f32_(l.amplitude);
            h.u32_((u32)l.sources.size()).u32_((u32)l.targets.size());
        }
        for (auto& l : lightning)
            for (auto& e : l.sources)
                h.u32_(e.link).u32_(e.shape).f32_(e.period).f32_(e.range[0]).f32_(e.range[1]).u32_(e.targetMask);
        for (auto& l : lightning)
            for (auto& e : l.targets) h.u32_(e.link).u32_(e.shape).f32_(e.range[0]).f32_(e.range[1]);
        for (auto& g : geosets) {
            u32 n0 = (u32)g.indices.size(), n1 = g.reduced1 ? g.reduced1 : n0, n2 = g.reduced2 ? g.reduced2 : n1;
            h.u16_(g.material).u16_(g.lodFlag).u32_(n0).u32_(n1).u32_(n2).u32_(g.vertices);
            h.u32_(g.fvf).u32_((u32)g.groups.size()).u32_((u32)g.palette.size()).u32_((u32)g.seams.size());
            for (u16 i : g.indices) h.u16_(i);
            if (n1 != n0)
                for (u32 i = 0; i < n1; ++i) h.u16_(g.indices[i]);
            if (n2 != n1)
                for (u32 i = 0; i < n2; ++i) h.u16_(g.indices[i]);
            for (u32 w : g.raw) h.u32_(w);
            for (u32 v = 0; v < g.vertices && g.raw.empty(); ++v) {
                if (v < g.positions.size()) h.f32_(g.positions[v][0]).f32_(g.positions[v][1]).f32_(g.positions[v][2]);
                else h.f32_((f32)v).f32_(0).f32_(0);
            }
            for (u32 w : g.groups) h.u32_(w);
            for (u32 w : g.palette) h.u32_(w);
            for (auto& s : g.seams) h.u32_(s[0]).u32_(s[1]).u32_(s[2]);
        }
        for (f32 z : hullHeights) {
            h.u32_(6).u32_(4).u16_(0).u16_(2).u16_(1).u16_(0).u16_(3).u16_(2);
            h.f32_(-50).f32_(-50).f32_(z).f32_(50).f32_(-50).f32_(z).f32_(50).f32_(50).f32_(z).f32_(-50).f32_(50).f32_(z);
        }
        for (auto& k : streaks) h.u32_(0).u32_(k.material).u32_(k.bone).u32_(0);
        for (auto& e : streakEnds) {
            h.u32_(e.streak).u32_(e.flags).f32_(e.life).f32_(e.interval).f32_(e.textureRate).u32_(e.colourKey);
            h.u32_(e.links[0]).u32_(e.links[1]);
            for (f32 v : e.drift) h.f32_(v);
            h.fill(28, 0);
        }
        for (auto& list : visLists) {
            h.u32_((u32)list.size());
            for (auto& t : list) h.u32_(t[0]).u32_(t[1]);
        }
        for (u32 c = 0; c < clouds; ++c) {
            h.u32_(0).u32_(0xFFFFFFFFu).u32_(0).u32_(0).f32_(1).u32_(0).f32_(0);
            h.fill(24, 0).f32_(cloudLife[0]).f32_(cloudLife[1]);
            h.u32_(cloudGrid[0]).u32_(cloudGrid[1]).u32_(cloudGrid[2]).u32_(cloudGrid[3]).f32_(cloudFrameRate);
            h.u32_(c ? 0 : (u32)emitters.size()).u32_(0);
        }
        for (auto& e : emitters) {
            h.u32_(0).u32_(0).u32_(0).u32_(0).u32_(e[0]).u32_(e[1]).f32_(emitterInterval);
            h.f32_(emitterSpread[0]).f32_(emitterSpread[1]).fill(36, 0).f32_(1).f32_(1);
        }
        h.add(tail);
        return h.b;
    }
};

// A bloated model image of the kind with the two parts (an empty part is left out) and the
// sound file names.
inline std::vector<u8> MakeModel(const TestGeom& g, const TestAnim& a, const std::vector<std::u16string>& sounds = {},
                                 u32 kind = 2) {
    std::map<u32, std::vector<u8>> chunks = {{4000, g.Chunk()}, {4001, a.Chunk()}};
    auto list = [](const std::vector<std::u16string>& strings) {
        Bytes b;
        b.u32_((u32)strings.size());
        for (auto& s : strings) {
            for (char16_t c : s) b.u16_(c);
            b.u16_(0);
        }
        return b.b;
    };
    if (!sounds.empty()) chunks[4006] = list(sounds);
    if (!g.textureNames.empty()) chunks[4005] = list(g.textureNames);
    if (!a.names.empty()) chunks[4014] = list(a.names);
    return MakeImage(kind, chunks);
}
