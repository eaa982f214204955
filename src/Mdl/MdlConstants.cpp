// Named constants of the binary materials: each follows a keyed track of the animation
// record, and every frame its value is handed to the parts whose material lists it.
#include <string.h>

#include "Gr/GrModel.h"
#include "Mdl/MdlInt.h"

namespace {

// Bits 1 and 2 of a constant's flags choose its track table.
enum : u32 {
    MDL_CONSTANT_BY_PLAY = 0x1,
    MDL_CONSTANT_TABLE = 0x6,
    MDL_CONSTANT_FOUR_FLOATS = 0x0,
    MDL_CONSTANT_FLOAT = 0x2,
    MDL_CONSTANT_RGBA = 0x4,
    MDL_CONSTANT_BYTE = 0x6,
};

const std::vector<MdlTrack>& ConstantTable(const ModelAnimation* a, u32 flags) {
    switch (flags & MDL_CONSTANT_TABLE) {
    case MDL_CONSTANT_FLOAT: return a->tracks55;
    case MDL_CONSTANT_RGBA: return a->colourTracks;
    case MDL_CONSTANT_BYTE: return a->byteTracks;
    default: return a->fourFloatTracks;
    }
}

// One constant's four values at this frame (zero without a track).
void ConstantValue(const ModelInstance* m, const MdlConstant& c, f32 out[4]) {
    out[0] = out[1] = out[2] = out[3] = 0;
    const std::vector<MdlTrack>& table = ConstantTable(m->animation, c.first);
    if (c.zero == 0 || c.zero > table.size()) return;
    const MdlTrack& t = table[c.zero - 1];
    if (t.times.empty()) return;
    i32 time = ModelTrackTime(m, t.times.front(), t.times.back(), (c.first & MDL_CONSTANT_BY_PLAY) != 0);
    u8 bytes[4] = {0, 0, 0, 0};  // stays zero when the track gives no key
    switch (c.first & MDL_CONSTANT_TABLE) {
    case MDL_CONSTANT_FLOAT:
        MdlEvalTrack(t, 1, time, out);
        out[1] = out[2] = out[3] = out[0];
        break;
    case MDL_CONSTANT_BYTE:
        MdlEvalBytes(t, 1, time, bytes);
        out[0] = out[1] = out[2] = out[3] = bytes[0] * (1.0f / 255);
        break;
    case MDL_CONSTANT_RGBA:
        MdlEvalBytes(t, 4, time, bytes);
        for (u32 i = 0; i < 4; ++i) out[i] = bytes[i] * (1.0f / 255);
        break;
    default: MdlEvalTrack(t, 4, time, out); break;
    }
}

}  // namespace

void ModelResolveConstantTracks(ModelGeometry* g, const ModelAnimation* a) {
    for (MdlConstant& c : g->constants) {
        const std::vector<MdlTrack>& table = ConstantTable(a, c.first);
        c.zero = 0;
        for (u32 i = 0; i < table.size(); ++i)
            if (table[i].key == c.second) {
                c.zero = i + 1;
                break;
            }
    }
}

void ModelAnimateNamedConstants(ModelInstance* m) {
    if (!(m->flags & MDL_INST_NAMED_CONSTANTS) || !m->grModel) return;
    const ModelGeometry* g = m->geometry;
    const ModelMaterials* set =
        m->opacity < 255 && !(m->flags & MDL_INST_NO_FADE) && m->fadedMaterials ? m->fadedMaterials : m->mainMaterials;
    if (!set || g->constants.empty()) return;
    // Reused from frame to frame.
    static std::vector<f32> values;
    static std::vector<u32> parts;
    values.resize(4 * g->constants.size());
    for (size_t k = 0; k < g->constants.size(); ++k) ConstantValue(m, g->constants[k], &values[4 * k]);
    ModelPartMaterials(m, &parts);
    for (u32 p = 0; p < parts.size(); ++p) {
        u32 material = parts[p];
        if (material >= set->constantStart.size() || material >= set->constantEnd.size()) continue;
        for (u32 j = set->constantStart[material]; j < set->constantEnd[material] && j < set->constantIndices.size();
             ++j) {
            u32 index = set->constantIndices[j];
            if (index >= g->constants.size()) continue;
            u32 words[4];
            memcpy(words, &values[4 * index], 16);
            GrModelSetPartConstant(m->grModel, p, (const void*)(uintptr_t)g->constants[index].id, words);
        }
    }
}
