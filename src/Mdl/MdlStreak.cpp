// Streak parts of a model instance: one ribbon object per streak record on its bone, one
// trail per endpoint record, fed every frame with the positions of the endpoint's two link
// locations and their drift, and coloured by the endpoint's colour track. The records come
// from downloaded files: what the graphics core would refuse is checked first, and a broken
// record leaves the model without streaks.
#include <math.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrModel.h"
#include "Gr/GrStreak.h"
#include "Mdl/MdlInt.h"

namespace {

// The most samples a trail may keep (its life over its interval).
constexpr f32 kMostSamples = 4096;

struct StreakTrailDef {
    f32 life, interval, textureRate;
};

// Reads and checks the streak and endpoint records; on a broken one answers its reason.
const char16_t* ReadStreaks(const ModelGeometry* g, const ModelAnimation* a, std::vector<MdlStreakPart>* parts,
                            std::vector<MdlStreakEndpoint>* endpoints, std::vector<StreakTrailDef>* trails, u32* bad) {
    u32 materials = (u32)(g->materials.size() / 7 + g->binaryMaterials.size() / 9);
    for (u32 k = 0; k < g->streakCount; ++k) {
        *bad = k;
        const u8* rec = g->streaks + 16ull * k;
        u32 bone = MdlRecordWord(rec, 2);
        MdlStreakPart p = {MdlRecordWord(rec, 1), bone == 0xFFFFFFFFu ? 0 : bone};
        if (p.material >= materials) return u"material";
        parts->push_back(p);
    }
    for (u32 k = 0; k < g->streakPointCount; ++k) {
        *bad = k;
        const u8* rec = g->streakPoints + 84ull * k;
        MdlStreakEndpoint e = {};
        e.streak = MdlRecordWord(rec, 0);
        e.flags = MdlRecordWord(rec, 1);
        StreakTrailDef t = {MdlRecordFloat(rec, 2), MdlRecordFloat(rec, 3), MdlRecordFloat(rec, 4)};
        u32 key = MdlRecordWord(rec, 5);
        e.links[0] = MdlRecordWord(rec, 6);
        e.links[1] = MdlRecordWord(rec, 7);
        for (u32 i = 0; i < 6; ++i) e.drift[i] = MdlRecordFloat(rec, 8 + i);
        if (e.streak >= g->streakCount) return u"streak";
        if (!(t.life > 0) || !(t.interval > 0) || !isfinite(t.life) || !(t.life / t.interval <= kMostSamples) ||
            !isfinite(t.textureRate))
            return u"trail";
        if (e.links[0] >= a->links.size() || e.links[1] >= a->links.size()) return u"link location";
        for (f32 v : e.drift)
            if (!isfinite(v)) return u"drift";
        for (u32 i = 0; key && i < a->colourTracks.size(); ++i)
            if (a->colourTracks[i].key == key) {
                e.colourTrack = i + 1;
                break;
            }
        endpoints->push_back(e);
        trails->push_back(t);
    }
    return nullptr;
}

bool StreakFinite(const GrVec3& v) { return isfinite(v.x) && isfinite(v.y) && isfinite(v.z); }

}  // namespace

u32 ModelFirstStreakPart(const ModelInstance* m) { return ModelFirstLightningPart(m) + (u32)m->lightning.size(); }

void ModelBuildStreaks(ModelInstance* m, std::vector<HGrGeoset>* parts, std::vector<HGrMaterial>* partMaterials) {
    const ModelGeometry* g = m->geometry;
    if (!m->streakEndpoints.empty()) EdAssertFail("", "MdlBuild", ED_LINE(533));
    if (!g->streakCount) return;
    std::vector<MdlStreakPart> streaks;
    std::vector<MdlStreakEndpoint> endpoints;
    std::vector<StreakTrailDef> trails;
    u32 bad = 0;
    if (const char16_t* why = ReadStreaks(g, m->animation, &streaks, &endpoints, &trails, &bad)) {
        std::u16string name = ModelDisplayName(m);
        LogPrintfW(2, u"Model: streak %u of '%s' is broken (%s); the model has no streaks", bad, name.c_str(), why);
        return;
    }
    const std::vector<HGrMaterial>& main = m->mainMaterials->materials;
    for (const MdlStreakPart& p : streaks) {
        if (p.material >= main.size()) EdAssertFail("", "MdlBuild", ED_LINE(1294));
        if (!main[p.material]) EdAssertFail("", "MdlBuild", ED_LINE(1295));
        HGrStreak h = GrStreakCreate(p.source);
        if (!h) EdAssertFail("", "MdlBuild", ED_LINE(545));
        m->streaks.push_back(h);
        parts->push_back(h);
        partMaterials->push_back(main[p.material]);
    }
    for (size_t k = 0; k < endpoints.size(); ++k) {
        MdlStreakEndpoint& e = endpoints[k];
        const StreakTrailDef& t = trails[k];
        e.trail = GrStreakAddTrail(m->streaks[e.streak], e.flags & 7, t.life, t.interval, t.textureRate);
    }
    m->streakParts = std::move(streaks);
    m->streakEndpoints = std::move(endpoints);
}

void ModelStreakEndpointsAt(ModelInstance* m, u32 link, const GrMatrix* frame) {
    for (MdlStreakEndpoint& e : m->streakEndpoints) {
        if (e.links[0] != link) continue;
        for (u32 i = 0; i < 2; ++i) {
            GrVec3 v = {e.drift[3 * i], e.drift[3 * i + 1], e.drift[3 * i + 2]};
            GrMatrixTransformVector(&v, frame, &v);
            e.vectors[3 * i] = v.x;
            e.vectors[3 * i + 1] = v.y;
            e.vectors[3 * i + 2] = v.z;
        }
    }
}

void ModelStepStreaks(ModelInstance* m, i32 units) {
    if (m->streaks.empty() || !m->grModel) return;
    CIGrModel* gm = IGrModelFromHandle(m->grModel);
    f32 seconds = units > 0 ? (f32)units * 0.00001f : 0;
    for (const MdlStreakEndpoint& e : m->streakEndpoints) {
        // The edges are drawn in the frame of the streak's transform slot.
        u32 source = m->streakParts[e.streak].source;
        GrMatrix frame;
        GrMatrixIdentity(&frame);
        if (source < gm->transforms.sourceMap.count)
            frame = *gm->transforms.slots.At(*gm->transforms.sourceMap.At(source));
        // Bones may scale unevenly: the full inverse, not the rigid one.
        GrMatrixInvert(&frame);
        GrVec3 edge[2], drift[2];
        for (u32 i = 0; i < 2; ++i) {
            const f32* p = m->linkStates[e.links[i]].position;
            edge[i] = {p[0], p[1], p[2]};
            GrMatrixTransformPoint(&edge[i], &frame, &edge[i]);
            drift[i] = {e.vectors[3 * i], e.vectors[3 * i + 1], e.vectors[3 * i + 2]};
            GrMatrixTransformVector(&drift[i], &frame, &drift[i]);
        }
        // Edges no bone has placed yet (or a degenerate frame) feed nothing.
        if (StreakFinite(edge[0]) && StreakFinite(edge[1]) && StreakFinite(drift[0]) && StreakFinite(drift[1]))
            GrStreakFeedTrail(m->streaks[e.streak], e.trail, seconds, &edge[0], &drift[0], &edge[1], &drift[1]);
        if (e.colourTrack) {
            const MdlTrack& t = m->animation->colourTracks[e.colourTrack - 1];
            if (t.times.empty()) continue;
            i32 time = ModelTrackTime(m, t.times.front(), t.times.back(), (e.flags & MDL_STREAK_BY_PLAY) != 0);
            u8 c[4];
            MdlEvalBytes(t, 4, time, c);
            u32 colour = (u32)c[3] * m->opacity / 255 << 24 | (u32)c[0] << 16 | (u32)c[1] << 8 | c[2];
            GrStreakSetTrailColor(m->streaks[e.streak], e.trail, &colour);
        }
    }
    for (HGrStreak h : m->streaks) GrStreakUpdateBounds(h);
}
