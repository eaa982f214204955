// Model instances: creating one from its model file's two shared records, building its
// graphics model (parts in the order geosets, clouds, cloth, lightning, streaks), its lights
// and its ambient sounds, and releasing it.
#include <math.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Gr/GrBuild.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrLight.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"
#include "Snd/Snd.h"

namespace {

u32 g_liveInstances = 0;

// The graphics model's geoset rows, made once per geometry record.
void BuildGeosets(ModelGeometry* g) {
    if (!g->rows[0].empty() || g->geosets.empty()) return;
    for (const MdlGeoset& gs : g->geosets) {
        u32 groups = (u32)gs.groups.size();
        HGrGeoset full = GrGeosetCreateEx(gs.vertexCount, gs.fvf, gs.vertices, gs.indexCounts[0], gs.indices[0], groups,
                                          groups ? gs.groups.data() : nullptr, (u32)gs.palette.size(),
                                          gs.palette.empty() ? nullptr : gs.palette.data(), 0);
        HGrGeoset first = gs.indexCounts[1] == gs.indexCounts[0]
                              ? HandleDuplicate(full)
                              : GrGeosetCreateSubset(full, gs.indexCounts[1], gs.indices[1], 0);
        HGrGeoset second = gs.indexCounts[2] == gs.indexCounts[1]
                               ? HandleDuplicate(first)
                               : GrGeosetCreateSubset(full, gs.indexCounts[2], gs.indices[2], 0);
        g->rows[0].push_back(full);
        g->rows[1].push_back(first);
        g->rows[2].push_back(second);
    }
}

void BuildPlaceholder(ModelInstance* m) {
    m->flags &= ~(u32)MDL_INST_BUILT;
    const u8 white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    HGrMaterial material = GrBuildColorMaterial(white, 0, 0);
    const f32 centre[2] = {0, 0}, heights[2] = {-72, 0};
    m->grModel = GrBuildCylinderModel(centre, heights, 36.0f, 4, material);
    HandleClose(material);
}

void StartAmbientSounds(ModelInstance* m) {
    const ModelAnimation* a = m->animation;
    u32 sequences = (u32)a->sequences.size();
    for (const MdlSoundEvent& e : a->soundEvents) {
        if (e.sequence < sequences) continue;
        f32 point[3] = {(f32)e.point[0], (f32)e.point[1], (f32)e.point[2]}, world[3];
        ModelPlacePoint(m, point, world);
        std::u16string name = ModelSoundPath(m, e.nameIndex);
        HSound s = SndPlay3d(name.c_str(), 0x811, world, e.range);
        for (auto& cb : m->soundCallbacks) SndSetScriptValue(s, cb.first, cb.second);
        m->ambientSounds.push_back({s, {point[0], point[1], point[2]}});
        m->flags |= MDL_INST_SOUNDS_PLAYING;
    }
}

void Build(ModelInstance* m) {
    if (m->grModel) EdAssertFail("", "MdlBuild", ED_LINE(1210));
    ModelGeometry* g = m->geometry;
    ModelAnimation* a = m->animation;
    u64 parts = g->geosets.size() + (u64)g->streakCount + g->lightningCount + g->clothCount + g->cloudCount;
    if (parts == 0 || a->sequences.empty()) {
        BuildPlaceholder(m);
        return;
    }
    m->flags |= MDL_INST_BUILT;
    if (((a->flags | g->flags) & 0x2) || !g->lights.empty() || !g->animatedLights.empty() || g->clothCount ||
        g->streakPointCount || !a->texAnimations.empty())
        m->flags |= MDL_INST_ANIMATE_ALWAYS;
    if (!a->colourTracks.empty()) m->flags |= 0x40040000u;
    if (!g->binaryMaterials.empty()) m->flags |= 0x80040000u;
    BuildGeosets(g);
    // The geoset parts; the dynamic parts (clouds, cloth, lightning, streaks) follow them.
    u32 count = (u32)g->geosets.size();
    ModelGeometryGetMaterials(g, m->flags, m->textureSlots, &m->mainMaterials);
    ModelGeometryGetMaterials(g, m->flags | MDL_INST_NO_FADE, m->textureSlots, &m->fadedMaterials);
    std::vector<HGrMaterial> partMaterials;
    u32 materialCount = (u32)m->mainMaterials.size();
    for (const MdlGeoset& gs : g->geosets) {
        if (gs.material >= materialCount || !m->mainMaterials[gs.material]) EdAssertFail("", "MdlBuild", ED_LINE(1270));
        partMaterials.push_back(m->mainMaterials[gs.material]);
    }
    std::vector<u32> colours(count, ModelBaseColour(m));
    m->grModel = GrModelCreate(count, g->rows[0].data(), partMaterials.data(), nullptr, colours.data());
    if (m->opacity != 255) ModelSelectMaterialSet(m);
    m->state |= 1;
    if (m->flags & MDL_INST_TEXTURES_TESTED) m->state |= MDL_STATE_TEXTURES_READY;
    GrModelSetTag(m->grModel, FileNameToId(a->name.c_str()) | (g->name.empty() ? 0xE0000000u : 0xF0000000u));
    // Texture transforms: identity and environment-map ones after the animated ones.
    u32 next = (u32)a->texAnimations.size();
    if (g->flags & MDL_GEOM_IDENTITY_TEX) {
        GrTransPush(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_TEXTURE);
        GrModelSetTexTransform(m->grModel, next++);
        GrTransPop(GR_STACK_TEXTURE, 1);
    }
    if (g->flags & MDL_GEOM_ENV_TEX) {
        GrTransPush(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_TEXTURE);
        const GrVec3 half = {0.5f, 0.5f, 0}, s = {0.5f, -0.5f, 1};
        GrTransTranslate(GR_STACK_TEXTURE, &half);
        const f32 sv[3] = {s.x, s.y, s.z};
        GrTransScale(GR_STACK_TEXTURE, sv);
        GrModelSetTexTransform(m->grModel, next);
        GrTransPop(GR_STACK_TEXTURE, 1);
    }
    if (g->flags & MDL_GEOM_STATIC) {
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(m->grModel, 0);
        GrTransPop(GR_STACK_WORLD, 1);
    }
    for (const MdlLight& l : g->lights) {
        HGrLight light = GrLightCreate(l.type == 1 ? 0 : 1, l.colour, l.intensity);
        if (l.rangeEnd != 0) GrLightSetRange(light, l.rangeStart, l.rangeEnd);
        m->lights.push_back(light);
    }
    if (!(m->flags & MDL_INST_NO_SOUNDS)) StartAmbientSounds(m);
}

}  // namespace

ModelInstance* ModelFromHandle(HModel model, const char* file, int line) {
    ModelInstance* m = (ModelInstance*)HandleGetObject(model, MDL_ACCESS_KEY);
    if (!m) EdAssertFail("", file, line);
    return m;
}

void ModelInstanceAddRef(ModelInstance* m) { ++m->refcount; }

void ModelInstanceRelease(ModelInstance* m) {
    if (--m->refcount == 0) m->DeletingDestroy(1);
}

void ModelInstance::DeletingDestroy(u32 how) {
    if (how & 1)
        delete this;
    else
        this->~ModelInstance();
}

std::u16string ModelDisplayName(const ModelInstance* m) {
    wchar shown[260];
    MdlDisplayName(m->animation->name.c_str(), shown, 260);
    return shown;
}

std::u16string ModelSoundPath(const ModelInstance* m, u32 nameIndex) {
    const ModelAnimation* a = m->animation;
    if (nameIndex >= a->soundNames.size()) EdAssertFail("", "MdlAnim", ED_LINE(2037));
    const std::u16string& sound = a->soundNames[nameIndex];
    if (!(a->flags & MDL_ANIM_BY_PATH) || FileNameToId(sound.c_str())) return sound;
    wchar dir[260], joined[260];
    if (!PathGetDir(dir, a->name.c_str(), 260) || !dir[0]) return sound;
    PathJoin(joined, dir, sound.c_str(), 260);
    return joined;
}

u32 ModelBaseColour(const ModelInstance* m) {
    const f32* c = m->materialParams[3];
    return (m->opacity & 0xFF) << 24 | ((u32)(c[0] * 255) & 0xFF) << 16 | ((u32)(c[1] * 255) & 0xFF) << 8 |
           ((u32)(c[2] * 255) & 0xFF);
}

void ModelSelectMaterialSet(ModelInstance* m) {
    if (!m->grModel || !(m->flags & MDL_INST_BUILT)) return;
    const std::vector<HGrMaterial>& set =
        (m->flags & MDL_INST_NO_FADE) || m->opacity == 255 ? m->mainMaterials : m->fadedMaterials;
    for (u32 i = 0; i < m->geometry->geosets.size(); ++i) {
        u32 index = m->geometry->geosets[i].material;
        if (index >= set.size() || !set[index]) EdAssertFail("", "MdlApi", ED_LINE(655));
        GrModelSetPartMaterial(m->grModel, i, set[index]);
    }
}

ModelInstance::~ModelInstance() {
    ModelGeometryReleaseMaterials(geometry, &mainMaterials);
    ModelGeometryReleaseMaterials(geometry, &fadedMaterials);
    for (HGrLight l : lights) HandleClose(l);
    for (HGrTexture& t : textureSlots) HandleCloseSafe(t);
    for (ModelSound& s : eventSounds) HandleCloseSafe(s.sound);
    for (ModelSound& s : ambientSounds) HandleCloseSafe(s.sound);
    for (ModelLinkState& l : linkStates)
        for (ModelInstance* c : l.children) {
            c->flags &= ~(u32)MDL_INST_LINKED;
            ModelInstanceRelease(c);
        }
    HandleCloseSafe(grModel);
    HandleCloseSafe(debugModel);
    ModelFileCacheRelease(geometry, 0);
    ModelFileCacheRelease(animation, 0);
    if (--g_liveInstances == 0 && !ModelFileCacheKeep()) ModelFileCacheFlush();
}

HModel ModelCreate(const wchar* name, const f32 position[3], u32 flags, const HGrTexture* textures) {
    if (!name) EdAssertFail("", "MdlApi", ED_LINE(880));
    ModelInstance* m = new ModelInstance;
    memcpy(m->position, position, sizeof m->position);
    m->flags = flags | 0x4020000;
    HFile file = nullptr;
    ModelLoadFile(name, &m->geometry, &m->animation, &file);
    ++g_liveInstances;
    ModelAnimation* a = m->animation;
    for (const MdlLinkLocation& l : a->links) {
        ModelLinkState s;
        s.position[0] = s.position[1] = s.position[2] = INFINITY;
        s.direction[0] = s.direction[1] = s.direction[2] = 0;
        s.key = l.key;
        m->linkStates.push_back(std::move(s));
    }
    if (!a->sequences.empty()) {
        m->primary.sequence = &a->sequences[0];
        m->primary.time = a->sequences[0].start;
    }
    // Impostors are the impostor module's; without it the model never uses one.
    m->impostorDist2 = INFINITY;
    m->materialParams[3][0] = 0.4f;
    m->materialParams[3][1] = 0.4f;
    m->materialParams[3][2] = 0.5f;
    m->materialParams[3][3] = 1.0f;
    if (textures)
        for (u32 i = 0; i < 6; ++i)
            if (textures[i]) m->textureSlots[i] = HandleDuplicate(textures[i]);
    Build(m);
    if (file) HandleClose(file);
    return HandleCreate(m, "HModel", MDL_ACCESS_KEY, nullptr, nullptr);
}

HModel ModelCreateAt(const wchar* name, const f32 position[3]) { return ModelCreate(name, position, 0, nullptr); }

void ModelShutdown() { ModelFileCacheFlush(); }

HGrModel ModelGetGrModel(HModel model) { return ModelFromHandle(model, "MdlApi", 900)->grModel; }
