// Lightning parts of a model instance: one bolt object per lightning record, its sources and
// targets hung at link locations (or at the caller's two target points), moved with the
// model and stepped every frame. The records come from downloaded files: every field the
// graphics core would refuse is checked first, and a broken record leaves the model without
// lightning.
#include <math.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Gr/GrLightning.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"
#include "Mdl/MdlInt.h"

namespace {

// The limits of the records: the most records of a model, the most cross-sections of a bolt (enough for any arc), the
// longest bolt life in seconds, the farthest an endpoint's range reaches, and the smallest
// spread of a range that is not a point (the core draws points in a spread by rejection:
// a spread whose square is 0 or infinite would never give one).
constexpr u32 kMostRecords = 32;
constexpr u32 kMostSegments = 256;
constexpr f32 kLongestLife = 5;
// The longest time between strikes (the core draws a random phase as a multiple of it).
constexpr f32 kLongestPeriod = 3600;
constexpr f32 kFarthest = 1e6f;
constexpr f32 kLeastSpread = 1e-3f;

bool SaneRange(const f32 r[2]) {
    if (!(r[0] >= -kFarthest && r[0] <= r[1] && r[1] <= kFarthest)) return false;
    f32 spread = r[1] - r[0];
    return spread == 0 || spread >= kLeastSpread;
}

// Reads and checks the lightning records; on a broken one answers its reason.
const char16_t* ReadLightning(const ModelGeometry* g, const ModelAnimation* a, std::vector<MdlLightningDef>* out,
                              u32* bad) {
    const u8* sources = g->lightning + 48ull * g->lightningCount;
    const u8* targets = sources + 24ull * g->lightningSegments;
    u32 materials = (u32)(g->materials.size() / 7 + g->binaryMaterials.size() / 9);
    u32 links = (u32)a->links.size();
    u64 source = 0, target = 0;
    // Every source strikes up to a hundred times a second and each bolt lives its life: the
    // limits keep a model's bolts in the thousands.
    if (g->lightningCount > kMostRecords) {
        *bad = kMostRecords;
        return u"record count";
    }
    for (u32 k = 0; k < g->lightningCount; ++k) {
        *bad = k;
        const u8* rec = g->lightning + 48ull * k;
        MdlLightningDef d;
        d.flags = MdlRecordWord(rec, 0);
        d.material = MdlRecordWord(rec, 1);
        d.life[0] = MdlRecordFloat(rec, 2);
        d.life[1] = MdlRecordFloat(rec, 3);
        d.flickerRate = MdlRecordFloat(rec, 4);
        d.segments = MdlRecordWord(rec, 5);
        d.scrollRate = MdlRecordFloat(rec, 6);
        d.textureLength = MdlRecordFloat(rec, 7);
        d.halfWidth = MdlRecordFloat(rec, 8);
        d.amplitude = MdlRecordFloat(rec, 9);
        u32 ns = MdlRecordWord(rec, 10), nt = MdlRecordWord(rec, 11);
        if (d.material >= materials) return u"material";
        if (!(d.life[0] >= 0 && d.life[0] <= d.life[1] && d.life[1] <= kLongestLife)) return u"life";
        if (d.segments < 1 || d.segments > kMostSegments) return u"segment count";
        if (!(d.flickerRate >= 0) || !isfinite(d.flickerRate) || !isfinite(d.scrollRate) || !(d.textureLength != 0) ||
            !isfinite(d.textureLength) || !isfinite(d.halfWidth) || !isfinite(d.amplitude))
            return u"parameters";
        // Masks of 32 bits enable the sources and targets.
        if (ns > 32) return u"source count";
        if (nt > GR_LIGHTNING_MAX_TARGETS) return u"target count";
        if (source + ns > g->lightningSegments || target + nt > g->lightningPoints) return u"endpoint count";
        for (u32 i = 0; i < ns; ++i, ++source) {
            const u8* s = sources + 24 * source;
            MdlLightningSource e = {MdlRecordWord(s, 0),
                                    MdlRecordWord(s, 1),
                                    MdlRecordFloat(s, 2),
                                    {MdlRecordFloat(s, 3), MdlRecordFloat(s, 4)},
                                    MdlRecordWord(s, 5)};
            if (e.link >= links) return u"source link location";
            if (!(e.period <= kLongestPeriod) || !SaneRange(e.range)) return u"source";
            d.sources.push_back(e);
        }
        for (u32 i = 0; i < nt; ++i, ++target) {
            const u8* t = targets + 16 * target;
            MdlLightningTarget e = {
                MdlRecordWord(t, 0), MdlRecordWord(t, 1), {MdlRecordFloat(t, 2), MdlRecordFloat(t, 3)}};
            if (e.link >= links) return u"target link location";
            if (!SaneRange(e.range)) return u"target";
            d.targets.push_back(e);
        }
        out->push_back(std::move(d));
    }
    return nullptr;
}

bool Finite3(const GrVec3& v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

}  // namespace

u32 ModelMapEndpointShape(u32 shape) { return shape <= 2 ? shape : 0; }

u32 ModelFirstLightningPart(const ModelInstance* m) { return ModelFirstClothPart(m) + (u32)m->cloth.size(); }

void ModelBuildLightning(ModelInstance* m, std::vector<HGrGeoset>* parts, std::vector<HGrMaterial>* partMaterials) {
    const ModelGeometry* g = m->geometry;
    if (!g->lightningCount) return;
    std::vector<MdlLightningDef> defs;
    u32 bad = 0;
    if (const char16_t* why = ReadLightning(g, m->animation, &defs, &bad)) {
        std::u16string name = ModelDisplayName(m);
        LogPrintfW(2, u"Model: lightning %u of '%s' is broken (%s); the model has no lightning", bad, name.c_str(),
                   why);
        return;
    }
    const std::vector<HGrMaterial>& main = m->mainMaterials->materials;
    for (const MdlLightningDef& d : defs) {
        if (d.material >= main.size()) EdAssertFail("", "MdlBuild", ED_LINE(1288));
        if (!main[d.material]) EdAssertFail("", "MdlBuild", ED_LINE(1289));
        HGrLightning h = GrLightningCreate(
            0, d.life, d.flickerRate, d.segments, d.scrollRate, d.textureLength, d.halfWidth, d.amplitude,
            (d.flags & MDL_LIGHTNING_RANDOM_TEXTURE) ? (u32)GR_LIGHTNING_RANDOM_TEXTURE : 0);
        if (!h) EdAssertFail("", "MdlBuild", ED_LINE(467));
        const GrVec3 left = {-100, 0, 0}, right = {100, 0, 0};
        for (const MdlLightningSource& s : d.sources)
            GrLightningAddSource(h, ModelMapEndpointShape(s.shape), s.period, s.range, &left, s.targetMask);
        for (const MdlLightningTarget& t : d.targets)
            GrLightningAddTarget(h, ModelMapEndpointShape(t.shape), t.range, &right);
        u32 materialCount = (u32)g->materials.size() / 7;
        const u32* words = d.material < materialCount ? &g->materials[7u * d.material]
                                                      : &g->binaryMaterials[9u * (d.material - materialCount)];
        if (words[1] & 0x1)
            for (const MdlTrack& t : m->animation->colourTracks)
                if (t.key == words[4]) {
                    std::vector<f32> times;
                    std::vector<u32> colours;
                    ModelColourKeys(t, &times, &colours);
                    if (!times.empty()) GrLightningSetColorKeys(h, (u32)times.size(), times.data(), colours.data());
                    break;
                }
        m->lightning.push_back(h);
        parts->push_back(h);
        partMaterials->push_back(main[d.material]);
    }
    m->lightningDefs = std::move(defs);
}

void ModelStepLightning(ModelInstance* m, i32 units) {
    if (m->lightning.empty() || !m->grModel) return;
    // Endpoints are placed in the world and then carried into the frame the bolts are drawn
    // in (the model's root transform).
    CIGrModel* gm = IGrModelFromHandle(m->grModel);
    GrMatrix root;
    GrMatrixIdentity(&root);
    if (gm->transforms.sourceMap.count) root = *gm->transforms.slots.At(*gm->transforms.sourceMap.At(0));
    // Bones may scale unevenly: the full inverse, not the rigid one.
    GrMatrixInvert(&root);
    auto local = [&](GrVec3 p) {
        GrMatrixTransformPoint(&p, &root, &p);
        return p;
    };
    const f32* first = m->materialParams[1];
    const f32* second = m->materialParams[2];
    f32 seconds = units > 0 ? (f32)units * 0.00001f : 0;
    for (size_t k = 0; k < m->lightning.size(); ++k) {
        HGrLightning h = m->lightning[k];
        if (!h) EdAssertFail("", "MdlAnim", ED_LINE(1778));
        const MdlLightningDef& d = m->lightningDefs[k];
        u32 sourceMask = 0, targetMask = 0;
        for (u32 i = 0; i < d.sources.size(); ++i) {
            const MdlLightningSource& s = d.sources[i];
            const ModelLinkState& l = m->linkStates[s.link];
            GrVec3 p = (d.flags & MDL_LIGHTNING_PARAM_POINTS) ? GrVec3{first[0], first[1], first[2]}
                                                              : GrVec3{l.position[0], l.position[1], l.position[2]};
            p = local(p);
            // A link location no bone has placed yet (or a degenerate frame) has no point.
            if (!Finite3(p)) continue;
            GrLightningSetSource(h, i, ModelMapEndpointShape(s.shape), s.period, s.range, &p, s.targetMask);
            if (l.shown && i < 32) sourceMask |= 1u << i;
        }
        for (u32 i = 0; i < d.targets.size(); ++i) {
            const MdlLightningTarget& t = d.targets[i];
            const ModelLinkState& l = m->linkStates[t.link];
            GrVec3 p = (d.flags & MDL_LIGHTNING_PARAM_POINTS) ? GrVec3{second[0], second[1], second[2]}
                                                              : GrVec3{l.position[0], l.position[1], l.position[2]};
            if (d.flags & MDL_LIGHTNING_TARGET_Z) p.z = second[2];
            p = local(p);
            if (!Finite3(p)) continue;
            GrLightningSetTarget(h, i, ModelMapEndpointShape(t.shape), t.range, &p);
            if (l.shown) targetMask |= 1u << i;
        }
        GrLightningUpdate(h, sourceMask, seconds, targetMask);
    }
}
