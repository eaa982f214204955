// Packed model files of solid meshes, written from the packed format itself (never with the
// client's own writer or bloater): a geometry chunk (3000) of one geoset whose one material
// shows the model's own texture (or plain white), the texture-name chunk (3003) naming that
// texture by its archive id, and an animation chunk (3001) of one bone at the origin with
// link locations hanging on it. Free of the test framework, so that the test service writes
// its models with it too.
#pragma once
#include <math.h>

#include <array>
#include <string>
#include <vector>

#include "Mdl/MdlImageWriter.h"

namespace packedmesh {

struct Mesh {
    std::vector<std::array<float, 3>> positions, normals;  // normals of unit length
    std::vector<std::array<float, 2>> uvs;                 // 0-1
    std::vector<u16> indices;                              // triangles
};

// A box over the two corners whose faces are drawn from both sides (each face as two
// triangles of either winding), so that it shows whatever the device culls; every face maps
// the whole texture.
inline void AddBox(Mesh& m, std::array<float, 3> lo, std::array<float, 3> hi) {
    for (int axis = 0; axis < 3; axis++)
        for (int side = 0; side < 2; side++) {
            int a = (axis + 1) % 3, b = (axis + 2) % 3;
            std::array<float, 3> normal = {0, 0, 0};
            normal[axis] = side ? 1.0f : -1.0f;
            u16 first = (u16)m.positions.size();
            for (int corner = 0; corner < 4; corner++) {
                std::array<float, 3> p;
                p[axis] = side ? hi[axis] : lo[axis];
                p[a] = (corner == 1 || corner == 2) ? hi[a] : lo[a];
                p[b] = corner >= 2 ? hi[b] : lo[b];
                m.positions.push_back(p);
                m.normals.push_back(normal);
                m.uvs.push_back({(corner == 1 || corner == 2) ? 1.0f : 0.0f, corner >= 2 ? 1.0f : 0.0f});
            }
            for (u16 i : {0, 1, 2, 0, 2, 3, 0, 2, 1, 0, 3, 2}) m.indices.push_back((u16)(first + i));
        }
}

// A unit vector as the packed form stores it: {u16 a; u16 b} with x = a / 32767.5 - 1,
// y = (b & 0x7FFF) / 16383.5 - 1 and bit 15 of b the sign of z.
inline void PutVector(Bytes& h, const std::array<float, 3>& v) {
    auto clampToU16 = [](float f, float most) { return (u32)lroundf(f < 0 ? 0 : f > most ? most : f); };
    u32 a = clampToU16((v[0] + 1) * 32767.5f, 65535), b = clampToU16((v[1] + 1) * 16383.5f, 32767);
    h.u16_(a).u16_(b | (v[2] < 0 ? 0x8000u : 0u));
}

// The geometry chunk of the mesh. With `textured`, its material has one stage showing texture
// 0 of the texture-name chunk (the model's own texture, no slot); without, it draws plain
// white. The vertices form two bone groups of one bone each, both on bone 0, and carry an
// extra vector each, the form the composite figures' parts take; the signatures are the
// skeleton's that the model combines against (0 for a model of its own). A cluster model
// (ground cover's) takes the form ground cover batches: one bone group, and a material of
// revision 0 (stages without slot codes) drawn from both sides, its one stage modulating the
// texture (stored operation 4); `clusterGroups` 2 gives it the two bone groups ground cover
// refuses. A `slot` code from 1 shows the texture slot `slot` - 1 that the model is created
// with (a composite figure's areas) in place of its own texture.
inline std::vector<u8> Geometry(const Mesh& m, bool textured, u32 skeleton = 0, u32 visibility = 0,
                                bool cluster = false, u32 clusterGroups = 1, u32 slot = 0) {
    const u32 v = (u32)m.positions.size(), stages = textured ? 1 : 0;
    Bytes h;
    h.u32_(38).u32_(0).u32_(0x08).u32_(skeleton).u32_(visibility).u32_(0);
    // One material; no binary materials, constants or values; revision 1 (stages carry their
    // slot code; 0 for a cluster model); the flag word.
    h.u8_(1).u8_(0).u16_(0).u8_(stages).u8_(0).u16_(0).u32_(cluster ? 0 : 1).u32_(0x8000).f32_(0).f32_(0);
    // flags (a cluster model's: no culling), sort code, value, program kind, stages
    h.u8_(cluster ? 1 : 0).u8_(0).u32_(0).u8_(0).u8_(stages);
    if (textured) {
        // argument, data, index, operation, texture 0, slot code (0: the model's own texture)
        h.u16_(0x1).u8_(0).u32_(0).u8_(cluster ? 4 : 0).u8_(0);
        if (!cluster) h.u8_((u8)slot);
    }
    h.u32_(1);  // one geoset
    const u32 groups = cluster ? clusterGroups : 2;
    // The geoset's flags: extra vectors; a cluster model's geoset is also a detail hidden at
    // the farthest level of detail (flag 0x20), where the cover's cluster textures stand for
    // it. Any other model shows its geoset at every distance (with the flag, a prop vanished
    // past about 1300 units).
    const u32 flags = 0x08 | (cluster ? 0x20 : 0);
    h.u32_(flags).u32_(0x10000).u32_((u32)m.indices.size()).u32_(v).u32_(1).u32_(groups).u32_(groups).u32_(0);
    for (u16 i : m.indices) h.u16_(i);
    for (const auto& p : m.positions) h.f32_(p[0]).f32_(p[1]).f32_(p[2]);
    for (const auto& n : m.normals) PutVector(h, n);
    for (const auto& n : m.normals) PutVector(h, {n[1] != 0 || n[2] != 0 ? 1.0f : 0.0f, n[0] != 0 ? 1.0f : 0.0f, 0});
    // One run of integer parts 0 for U and for V; the coordinates are their fractions.
    h.u16_(1).u16_(1).u16_(v).u16_(v).u16_(0).u16_(0);
    for (const auto& uv : m.uvs) h.u16_((u32)lroundf(uv[0] * 65535)).u16_((u32)lroundf(uv[1] * 65535));
    // Bone groups: all vertices but the last, then the last; one bone each; both on bone 0. A
    // cluster model's vertices are one group (ground cover batches no other).
    if (groups == 1) h.u16_(v).u8_(1).u8_(0);
    else h.u16_(v - 1).u16_(1).u8_(1).u8_(1).u8_(0).u8_(0);
    return h.b;
}

// The archive's name of a file id: two characters from 0x100 up whose value (the second
// times 65280 plus the first) is the id plus 0xFF00FF.
inline std::u16string IdName(u32 id) {
    u32 value = id + 0xFF00FFu - 0x100u;
    return {(char16_t)(0x100u + value % 65280u), (char16_t)(value / 65280u)};
}

// The texture-name chunk: word 1, then the list {word n; n NUL-terminated UTF-16 names}.
inline std::vector<u8> TextureNames(const std::vector<u32>& fileIds) {
    Bytes h;
    h.u32_(1).u32_((u32)fileIds.size());
    for (u32 id : fileIds) {
        for (char16_t c : IdName(id)) h.u16_(c);
        h.u16_(0);
    }
    return h.b;
}

struct Link {
    u32 key;
    std::array<float, 3> point;
};

// The animation chunk: one bone at the origin without keys carrying the link locations, and
// one sequence (id 1) of a second.
inline std::vector<u8> Animation(const std::vector<Link>& links, u32 skeleton = 0, u32 visibility = 0) {
    Bytes h;
    h.u32_(38).u32_(0).u32_(0x10 | (links.empty() ? 0 : 0x08)).u32_(skeleton).u32_(visibility).u32_(0).u32_(1).u32_(0);
    h.f32_(0).u32_(0).f32_(0);
    if (!links.empty()) {
        h.u32_((u32)links.size());
        for (const Link& l : links) h.u32_(l.key).f32_(l.point[0]).f32_(l.point[1]).f32_(l.point[2]).u32_(0).u32_(0);
    }
    // One bone: pivot, flags (bits 8-12: the link locations on it), no keys.
    h.u32_(1).u32_(0).f32_(0).f32_(0).f32_(0).u32_((u32)links.size() << 8).u16_(0).u16_(0).u16_(0);
    h.u32_(1).u32_(0).u32_(100000).u8_(0).u8_(0).u32_(0).u32_(0);
    return h.b;
}

// A packed model (kind 2) of the mesh showing the texture of archive id `texture` (plain white
// for 0), or the texture slot that `slot` names (Geometry), with the link locations.
inline std::vector<u8> Model(const Mesh& m, u32 texture, const std::vector<Link>& links = {}, u32 skeleton = 0,
                             u32 visibility = 0, u32 slot = 0) {
    std::map<u32, std::vector<u8>> chunks = {{3000, Geometry(m, texture != 0, skeleton, visibility, false, 1, slot)},
                                             {3001, Animation(links, skeleton, visibility)}};
    if (texture) chunks[3003] = TextureNames({texture});
    return MakeImage(2, chunks);
}

// A ground cover model (kind 2): the cluster form of the mesh showing the texture of archive
// id `texture`, of `groups` bone groups (1 or 2).
inline std::vector<u8> ClusterModel(const Mesh& m, u32 texture, u32 groups = 1) {
    return MakeImage(
        2, {{3000, Geometry(m, true, 0, 0, true, groups)}, {3001, Animation({})}, {3003, TextureNames({texture})}});
}

}  // namespace packedmesh
