// Model instances: creating one from its model file's two shared records, building its
// graphics model (parts in the order geosets, clouds, cloth, lightning, streaks), its lights
// and its ambient sounds, and releasing it.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Gr/GrBuild.h"
#include "Gr/GrCloth.h"
#include "Gr/GrCloud.h"
#include "Gr/GrDev.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrLight.h"
#include "Gr/GrModel.h"
#include "Gr/GrTrans.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlCombine.h"
#include "Mdl/MdlInt.h"
#include "Snd/Snd.h"

namespace {

// Turns a pair of loaded records into a drawable instance and later takes it apart. The create
// calls obtain the geometry and animation records, CreateInstance fills an instance that takes
// over both references, and Build makes the parts, lights and sounds before a handle is returned.
// A composite starts with an empty private geometry record and is refilled by Rebuild, which
// strips what Build made and runs it again. Part numbers are implied by build order, so material
// selection and cloth code depend on that order. This counter covers the live instances; when the
// last goes, the record cache may be flushed.
u32 g_liveInstances = 0;

// Gives a model with nothing to draw a plain white cylinder as its only part. Clearing the built
// flag matters: ModelSelectMaterialSet then returns early instead of treating this part as a
// geoset.
void BuildPlaceholder(ModelInstance* m) {
    m->flags &= ~(u32)MDL_INST_BUILT;
    const u8 white[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    HGrMaterial material = GrBuildColorMaterial(white, 0, 0);
    const f32 centre[2] = {0, 0}, heights[2] = {-72, 0};
    m->grModel = GrBuildCylinderModel(centre, heights, 36.0f, 4, material);
    // Has to follow the model's creation, which still takes the material through this handle.
    HandleClose(material);
}

void StartAmbientSounds(ModelInstance* m) {
    const ModelAnimation* a = m->animation;
    u32 sequences = (u32)a->sequences.size();
    for (const MdlSoundEvent& e : a->soundEvents) {
        // Events that name a real sequence are skipped here; only those with an index past the
        // table are ambient. With 3 sequences, an event of sequence 2 is skipped and one marked
        // 0x10000 is played.
        if (e.sequence < sequences) continue;
        f32 point[3] = {(f32)e.point[0], (f32)e.point[1], (f32)e.point[2]}, world[3];
        ModelPlacePoint(m, point, world);
        std::u16string name = ModelSoundPath(m, e.nameIndex);
        HSound s = SndPlay3d(name.c_str(), 0x811, world, e.range);
        // The list is empty for a new instance. After a rebuild it still holds the values set on
        // the instance, so the restarted sounds get them again.
        for (auto& cb : m->soundCallbacks) SndSetScriptValue(s, cb.first, cb.second);
        // The point is kept in model space, not as the world position just used, so it stays valid
        // when the model's placement changes.
        m->ambientSounds.push_back({s, {point[0], point[1], point[2]}});
        m->flags |= MDL_INST_SOUNDS_PLAYING;
    }
}

// Linear search in which the first of several equal keys wins. The result points into the table,
// so it holds only while the table is unchanged.
const MdlTrack* FindTrack(const std::vector<MdlTrack>& table, u32 key) {
    for (const MdlTrack& t : table)
        if (t.key == key) return &t;
    return nullptr;
}

// One particle system per cloud record, with its scale and colour keys, obstacles, texture
// grid and emitters; each is a part after the geosets.
void BuildClouds(ModelInstance* m, std::vector<HGrGeoset>* parts, std::vector<HGrMaterial>* partMaterials) {
    // The block holds four arrays back to back: clouds, emitters, obstacle planes and one word per
    // obstacle. With 2 clouds, 3 emitters and 4 obstacles they start at bytes 0, 176, 416 and 480.
    // The 64-bit factors keep large counts from wrapping.
    ModelGeometry* g = m->geometry;
    const u8* clouds = g->cloudBlock.data();
    const u8* emitters = clouds + 88ull * g->cloudCount;
    const u8* obstacles = emitters + 80ull * g->emitterCount;
    const u8* obstacleWords = obstacles + 16ull * g->obstacleCount;
    // Obstacles carry no owner: each cloud takes the next run of them, so this index must advance
    // in record order. Clouds with 2, 0 and 3 obstacles start at 0, 2 and 2.
    u32 obstacle = 0;
    // Emitters met so far for each cloud, used by the second loop to number them.
    std::vector<u32> added(g->cloudCount, 0);
    for (u32 c = 0; c < g->cloudCount; ++c) {
        const u8* rec = clouds + 88ull * c;
        u32 bone = MdlRecordWord(rec, 1);
        const GrVec3 force = {MdlRecordFloat(rec, 7), MdlRecordFloat(rec, 8), MdlRecordFloat(rec, 9)};
        const GrVec3 gravity = {MdlRecordFloat(rec, 10), MdlRecordFloat(rec, 11), MdlRecordFloat(rec, 12)};
        const f32 life[2] = {MdlRecordFloat(rec, 13), MdlRecordFloat(rec, 14)};
        // A bone word of all ones means no bone and becomes slot 0.
        HGrCloud cloud = GrCloudCreate(bone == 0xFFFFFFFFu ? 0 : bone, &force, MdlRecordFloat(rec, 4), &gravity,
                                       MdlRecordFloat(rec, 6), life, 0, nullptr, MdlRecordWord(rec, 0));
        // Key 0 means the cloud has no size track. A key that finds no track, or an empty one, is
        // only logged, and the cloud is kept without size keys.
        if (u32 key = MdlRecordWord(rec, 3)) {
            const MdlTrack* t = FindTrack(m->animation->tracks54, key);
            if (t && !t->times.empty()) {
                std::vector<f32> times;
                // Track times count hundred-thousandths of a second, so 150000 becomes 1.5.
                for (i32 v : t->times) times.push_back((f32)v * 0.00001f);
                GrCloudSetSizeKeys(cloud, (u32)times.size(), times.data(), t->values.data());
            } else {
                std::u16string name = ModelDisplayName(m);
                LogReportAt(2, "MdlBuild", 262, "%S: missing cloud scale anim", name.c_str());
            }
        }
        u32 n = MdlRecordWord(rec, 21);
        std::vector<GrVec4> planes(n);
        std::vector<f32> damping(n);
        // Copied out with memcpy because the block is a plain byte array with no alignment
        // promise. The types already sit in an array of their own, under the same running index.
        for (u32 k = 0; k < n; ++k) {
            memcpy(&planes[k], obstacles + 16ull * (obstacle + k), 16);
            memcpy(&damping[k], obstacleWords + 4ull * (obstacle + k), 4);
        }
        if (n) GrCloudSetPlanes(cloud, n, planes.data(), g->obstacleTypes.data() + obstacle, damping.data());
        obstacle += n;
        if (MdlRecordWord(rec, 15))
            GrCloudSetTextureAnimation(cloud, MdlRecordWord(rec, 15), MdlRecordWord(rec, 16), MdlRecordWord(rec, 17),
                                       MdlRecordWord(rec, 18), MdlRecordFloat(rec, 19));
        // One index space covers both material kinds: the 7-word records first, then the 9-word
        // binary ones. With 3 plain materials, index 4 is binary record 1, which starts at word 9.
        u32 material = MdlRecordWord(rec, 2), materialCount = (u32)g->materials.size() / 7;
        const u32* words = material < materialCount ? &g->materials[7u * material]
                                                    : &g->binaryMaterials[9u * (material - materialCount)];
        // Bit 0 of word 1 says that a colour track is wanted and word 4 is its key. Unlike a
        // missing size track, a missing colour track is passed over without a log line.
        if (words[1] & 0x1)
            if (const MdlTrack* t = FindTrack(m->animation->colourTracks, words[4])) {
                std::vector<f32> times;
                std::vector<u32> colours;
                ModelColourKeys(*t, &times, &colours);
                if (!times.empty()) GrCloudSetColorKeys(cloud, (u32)times.size(), times.data(), colours.data());
            }
        // The instance owns the cloud handle and closes it on release or rebuild; the parts list
        // only borrows it. One entry per record, in order, is what lets the emitter loop index
        // this list by owner.
        m->clouds.push_back({1, cloud});
        parts->push_back(cloud);
        const std::vector<HGrMaterial>& set = m->mainMaterials->materials;
        // A part without a material cannot be drawn, so a missing one stops the build here.
        if (material >= set.size() || !set[material]) EdAssertFail("", "MdlBuild", ED_LINE(305));
        partMaterials->push_back(set[material]);
    }
    // A second pass, because an emitter's owner is an index into the finished cloud list. The list
    // must have been empty before the first pass for that index to be right.
    for (u32 e = 0; e < g->emitterCount; ++e) {
        const u8* rec = emitters + 80ull * e;
        u32 owner = g->emitterOwners[e];
        const f32 spread[2] = {MdlRecordFloat(rec, 7), MdlRecordFloat(rec, 8)},
                  inherit[2] = {MdlRecordFloat(rec, 12), MdlRecordFloat(rec, 13)},
                  radial[2] = {MdlRecordFloat(rec, 14), MdlRecordFloat(rec, 15)},
                  random[2] = {MdlRecordFloat(rec, 16), MdlRecordFloat(rec, 17)},
                  mass[2] = {MdlRecordFloat(rec, 18), MdlRecordFloat(rec, 19)};
        const GrVec3 velocity = {MdlRecordFloat(rec, 9), MdlRecordFloat(rec, 10), MdlRecordFloat(rec, 11)};
        GrCloudAddEmitter(m->clouds[owner].second, ModelMapEmitterShape(MdlRecordWord(rec, 5)), MdlRecordFloat(rec, 6),
                          spread, &velocity, inherit, radial, random, mass);
        // Stores the emitter's number within its own cloud. Owners 0, 1, 0 give 0, 0, 1.
        m->emitterIndex.push_back(added[owner]++);
    }
}

// One simulated cloth per cloth record, each a part after the clouds: the render mesh with its
// pinned vertices and palette groups, its distance constraints, the coarse simulation mesh
// and the skin weights. The colliders wait for the graphics model (AddClothColliders).
void BuildCloth(ModelInstance* m, std::vector<HGrGeoset>* parts, std::vector<HGrMaterial>* partMaterials) {
    const ModelGeometry* g = m->geometry;
    // Without a default device the setting counts as 0, which leaves the normalise flag on. Only a
    // device that reports bit 0x100 turns it off.
    u32 caps = GrDeviceHasDefault() ? GrDeviceGetSetting(nullptr, 19) : 0;
    u32 normalise = (caps & 0x100) ? 0 : (u32)GR_CLOTH_NORMALISE;
    const std::vector<HGrMaterial>& main = m->mainMaterials->materials;
    for (const MdlCloth& c : g->cloths) {
        // Skinned free vertices blend by their pin weights: a record with a word per vertex
        // but no weights is drawn as plain cloth (skinning without weights cannot be drawn).
        bool skinned = (c.flags & MDL_CLOTH_ALL_WORDS) && !c.pins.empty();
        u32 flags = normalise | ((c.flags & MDL_CLOTH_TWO_SIDED) ? (u32)GR_CLOTH_TWO_SIDED : 0) |
                    (skinned ? (u32)GR_CLOTH_SKINNED : 0);
        // Passes null for an empty list, since data() on an empty vector need not be null.
        auto data = [](const auto& list) { return list.empty() ? nullptr : list.data(); };
        HGrCloth cloth = GrClothCreate(c.texSets, c.vertexCount, c.vertices.data(), (u32)c.indices.size(),
                                       data(c.indices), c.lockedCount, data(c.vertexWords), (u32)c.groupSizes.size(),
                                       data(c.groupSizes), (u32)c.palette.size(), data(c.palette), flags);
        if (!cloth) EdAssertFail("", "MdlBuild", ED_LINE(380));
        // Layer 0 is the render mesh. The count comes from the lengths because edges are stored as
        // index pairs: 10 lengths go with 20 indices.
        GrClothSetConstraints(cloth, 0, (u32)c.edgeLengths.size(), data(c.edges), data(c.edgeLengths));
        // The coarse mesh and its own constraints, layer 1, exist only for records that bring a
        // simulation mesh.
        if (!(c.flags & MDL_CLOTH_NO_SIM)) {
            GrClothSetCoarseLayer(cloth, c.simVertexCount, (u32)c.simIndices.size(), data(c.simIndices),
                                  data(c.boundWeights), data(c.boundVertices));
            GrClothSetConstraints(cloth, 1, (u32)c.simLengths.size(), data(c.simEdges), data(c.simLengths));
        }
        if (skinned) {
            // Locked vertices follow their bones and have no weight, so 100 vertices with 20
            // locked need exactly 80 weights.
            if (c.pins.size() != c.vertexCount - c.lockedCount) EdAssertFail("", "MdlBuild", ED_LINE(427));
            GrClothSetSkinWeights(cloth, (u32)c.pins.size(), c.pins.data());
        }
        // Every record adds exactly one cloth, so entry k here belongs to cloth record k.
        // AddClothColliders and ModelSelectMaterialSet pair them by that index.
        m->cloth.push_back(cloth);
        parts->push_back(cloth);
        if (c.material >= main.size()) EdAssertFail("", "MdlBuild", ED_LINE(1282));
        if (!main[c.material]) EdAssertFail("", "MdlBuild", ED_LINE(1283));
        partMaterials->push_back(main[c.material]);
    }
}

// The colliders of every cloth, on bones of the graphics model. A collider on a bone the
// model has no transform for is left out with a log line.
void AddClothColliders(ModelInstance* m) {
    // Bones 0 to sources - 1 are valid. The count is read from the graphics model, so this must
    // run after GrModelCreate.
    u32 sources = IGrModelFromHandle(m->grModel)->transforms.sourceMap.count;
    for (size_t k = 0; k < m->cloth.size(); ++k)
        for (const MdlClothItem& item : m->geometry->cloths[k].items) {
            if (item.bone >= sources) {
                std::u16string name = ModelDisplayName(m);
                LogPrintfW(2, u"Model: cloth %u of '%s' has a collider on bone %u of %u", (u32)k, name.c_str(),
                           item.bone, sources);
                continue;
            }
            const GrVec3 point = {item.point[0], item.point[1], item.point[2]};
            const GrVec3 axis = {item.axis[0], item.axis[1], item.axis[2]};
            GrClothAddCollider(m->cloth[k], item.type, item.bone, &point, &axis, item.radius);
        }
}

// Makes everything an instance draws, lights and plays, for a new instance and again for Rebuild.
// The caller must leave no graphics model and empty part, light and sound lists, since the steps
// append to them. It ends either with the real model and the built flag set, or with the
// placeholder and the flag cleared.
void Build(ModelInstance* m) {
    if (m->grModel) EdAssertFail("", "MdlBuild", ED_LINE(1210));
    ModelGeometry* g = m->geometry;
    ModelAnimation* a = m->animation;
    u64 partTotal = g->geosets.size() + (u64)g->streakCount + g->lightningCount + g->clothCount + g->cloudCount;
    // These are record counts, not finished parts. A model without sequences gets the placeholder
    // even if it has geosets; a new composite ends here because its geometry is still empty.
    if (partTotal == 0 || a->sequences.empty()) {
        BuildPlaceholder(m);
        return;
    }
    m->flags |= MDL_INST_BUILT;
    // Bit 0x2 means animated in both records' flag sets, so the two words can be tested together.
    // Anything that changes without a bone moving also has to keep the model animating.
    if (((a->flags | g->flags) & 0x2) || !g->lights.empty() || !g->animatedLights.empty() || g->clothCount ||
        g->streakPointCount || !a->texAnimations.empty())
        m->flags |= MDL_INST_ANIMATE_ALWAYS;
    // Colour tracks set their own flag together with the animate-always bit, 0x40000; binary
    // materials do the same with the named-constants flag.
    if (!a->colourTracks.empty()) m->flags |= 0x40040000u;
    if (!g->binaryMaterials.empty()) m->flags |= 0x80040000u;
    ModelResolveKeys(g, a);
    ModelGeometryBuildGeosets(g);
    // The geoset parts; the dynamic parts (clouds, cloth, lightning, streaks) follow them.
    u32 count = (u32)g->geosets.size();
    // Comes before the material requests, which take the slot textures as input.
    ModelGeometryLoadSlotTextures(g, (m->flags & 0x80) != 0, m->textureSlots, m->flags);
    u32 animations = (u32)a->texAnimations.size();
    ModelGeometryGetMaterials(g, ModelEffectKey(m), m->textureSlots, animations, &m->mainMaterials, &m->flags);
    // The faded set reports into a copy, so its result flags do not mix with those of the main set
    // in the instance.
    u32 fadedFlags = m->flags;
    ModelGeometryGetMaterials(g, MDL_KEY_FADED, m->textureSlots, animations, &m->fadedMaterials, &fadedFlags);
    std::vector<HGrMaterial> partMaterials;
    const std::vector<HGrMaterial>& main = m->mainMaterials->materials;
    u32 materialCount = (u32)main.size();
    // Materials are gathered in step with the parts: entry i belongs to part i, and the first
    // entries are the geosets in record order.
    for (const MdlGeoset& gs : g->geosets) {
        if (gs.material >= materialCount || !main[gs.material]) EdAssertFail("", "MdlBuild", ED_LINE(1270));
        partMaterials.push_back(main[gs.material]);
    }
    // Starts from the full-detail row, which holds one geoset per record. The geometry record
    // keeps ownership of these handles.
    std::vector<HGrGeoset> parts(g->rows[0]);
    // These four calls must stay in this order. ModelFirstClothPart finds the cloth by adding up
    // geosets and clouds, so moving a call would put materials on the wrong parts.
    BuildClouds(m, &parts, &partMaterials);
    BuildCloth(m, &parts, &partMaterials);
    ModelBuildLightning(m, &parts, &partMaterials);
    ModelBuildStreaks(m, &parts, &partMaterials);
    count = (u32)parts.size();
    if (!count) {
        // Only parts whose records were refused.
        ModelGeometryReleaseMaterials(g, m->mainMaterials);
        ModelGeometryReleaseMaterials(g, m->fadedMaterials);
        // Cleared so that the destructor or a later rebuild does not release the same sets twice.
        m->mainMaterials = m->fadedMaterials = nullptr;
        BuildPlaceholder(m);
        return;
    }
    std::vector<u32> colours(count, ModelBaseColour(m));
    m->grModel = GrModelCreate(count, parts.data(), partMaterials.data(), nullptr, colours.data());
    AddClothColliders(m);
    // The parts were just created with the main materials. A new instance is opaque, so this
    // matters for a rebuild of a partly transparent one, which needs the faded set put back.
    if (m->opacity != 255) ModelSelectMaterialSet(m);
    m->state |= 1;
    if (m->flags & MDL_INST_TEXTURES_TESTED) m->state |= MDL_STATE_TEXTURES_READY;
    // The top bits tell named geometry (0xF) from the nameless record of a composite (0xE), and
    // the file id sits below. A named model with id 0x1234 is tagged 0xF0001234.
    GrModelSetTag(m->grModel, FileNameToId(a->name.c_str()) | (g->name.empty() ? 0xE0000000u : 0xF0000000u));
    // Texture transforms: identity and environment-map ones after the animated ones.
    u32 next = (u32)a->texAnimations.size();
    // With 2 animated textures the identity transform takes index 2 and the environment one index
    // 3; without the identity one, the environment one moves down to 2. The setter takes no matrix
    // argument, so the matrix is prepared on the texture stack, and push and pop keep the previous
    // top entry intact.
    if (g->flags & MDL_GEOM_IDENTITY_TEX) {
        GrTransPush(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_TEXTURE);
        GrModelSetTexTransform(m->grModel, next++);
        GrTransPop(GR_STACK_TEXTURE, 1);
    }
    if (g->flags & MDL_GEOM_ENV_TEX) {
        GrTransPush(GR_STACK_TEXTURE);
        GrTransIdentity(GR_STACK_TEXTURE);
        // Halves both coordinates, flips the second and offsets by a half, the usual way to bring
        // values from -1 to 1 into texture range.
        const GrVec3 half = {0.5f, 0.5f, 0}, s = {0.5f, -0.5f, 1};
        GrTransTranslate(GR_STACK_TEXTURE, &half);
        const f32 sv[3] = {s.x, s.y, s.z};
        GrTransScale(GR_STACK_TEXTURE, sv);
        GrModelSetTexTransform(m->grModel, next);
        GrTransPop(GR_STACK_TEXTURE, 1);
    }
    // Parts on the root slot follow no bone, so transform 0 is given an identity here.
    if (g->flags & MDL_GEOM_STATIC) {
        GrTransPush(GR_STACK_WORLD);
        GrTransIdentity(GR_STACK_WORLD);
        GrModelSetTransform(m->grModel, 0);
        GrTransPop(GR_STACK_WORLD, 1);
    }
    for (const MdlLight& l : g->lights) {
        // File type 1 becomes library type 0 and every other type becomes 1. A range end of 0
        // means the file gives no range, and the light keeps the one it was created with.
        HGrLight light = GrLightCreate(l.type == 1 ? 0 : 1, l.colour, l.intensity);
        if (l.rangeEnd != 0) GrLightSetRange(light, l.rangeStart, l.rangeEnd);
        m->lights.push_back(light);
    }
    if (!(m->flags & MDL_INST_NO_SOUNDS)) StartAmbientSounds(m);
    ModelRebuildDebugModel(m);
    // Children kept through a rebuild: their surface emitters take the new graphics model.
    for (ModelLinkState& l : m->linkStates)
        for (ModelInstance* c : l.children) ModelBindChildEmitters(m, c, true);
    // A spawn at the end of time is the model's own attachment, made with it.
    if (!a->spawnEvents.empty() && a->spawnEvents.back().time == 0x7FFFFFFF)
        ModelFireSpawn(m, a, a->spawnEvents.back());
}

}  // namespace

// The graphics model's geoset rows, made once per geometry record.
void ModelGeometryBuildGeosets(ModelGeometry* g) {
    // Later instances of the same record return here and share the rows. A geometry without
    // geosets has nothing to make.
    if (!g->rows[0].empty() || g->geosets.empty()) return;
    for (const MdlGeoset& gs : g->geosets) {
        u32 groups = (u32)gs.groups.size();
        HGrGeoset full = GrGeosetCreateEx(gs.vertexCount, gs.fvf, gs.vertices, gs.indexCounts[0], gs.indices[0], groups,
                                          groups ? gs.groups.data() : nullptr, (u32)gs.palette.size(),
                                          gs.palette.empty() ? nullptr : gs.palette.data(), 0);
        // A reduction with as many indices as the level before it is the same mesh, so the handle
        // is duplicated and each row still has a handle of its own. Counts of 900, 900 and 300
        // give the full geoset, a duplicate of it and a subset.
        HGrGeoset first = gs.indexCounts[1] == gs.indexCounts[0]
                              ? HandleDuplicate(full)
                              : GrGeosetCreateSubset(full, gs.indexCounts[1], gs.indices[1], 0);
        // Compared with the first reduction, not the full mesh. A real subset is still cut from
        // the full geoset, whose vertices all three index lists use.
        HGrGeoset second = gs.indexCounts[2] == gs.indexCounts[1]
                               ? HandleDuplicate(first)
                               : GrGeosetCreateSubset(full, gs.indexCounts[2], gs.indices[2], 0);
        g->rows[0].push_back(full);
        g->rows[1].push_back(first);
        g->rows[2].push_back(second);
    }
}

// Resolves with the same access key that CreateInstance registers under. The caller passes its own
// file and line, so a failed assertion names the place that used the bad handle.
ModelInstance* ModelFromHandle(HModel model, const char* file, int line) {
    ModelInstance* m = (ModelInstance*)HandleGetObject(model, MDL_ACCESS_KEY);
    if (!m) EdAssertFail("", file, line);
    return m;
}

void ModelInstanceAddRef(ModelInstance* m) { ++m->refcount; }

// The last release destroys the instance, so the pointer must not be used after giving up a
// reference.
void ModelInstanceRelease(ModelInstance* m) {
    if (--m->refcount == 0) m->DeletingDestroy(1);
}

// Bit 0 chooses between destroying and freeing the object and running only the destructor, which
// leaves the storage alone.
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

// The name is returned unchanged unless the model was loaded by path and the sound is not itself a
// file id. Then the model's folder is put in front, so "wind" beside a model in folder "art"
// resolves inside "art". A model name without a folder also leaves the sound name as it is.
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

// Each component is scaled by 255, truncated and masked. The starting colour 0.4, 0.4, 0.5 at
// opacity 255 gives 0xFF66667F. Components belong in 0 to 1, as the mask wraps larger values
// instead of clamping them: 2.0 becomes 0xFE.
u32 ModelBaseColour(const ModelInstance* m) {
    const f32* c = m->materialParams[3];
    return (m->opacity & 0xFF) << 24 | ((u32)(c[0] * 255) & 0xFF) << 16 | ((u32)(c[1] * 255) & 0xFF) << 8 |
           ((u32)(c[2] * 255) & 0xFF);
}

void ModelSelectMaterialSet(ModelInstance* m) {
    // The placeholder has a graphics model but no built flag, and its single part matches no
    // geoset.
    if (!m->grModel || !(m->flags & MDL_INST_BUILT)) return;
    // The faded set is used only when the model is not fully opaque, fading is allowed and such a
    // set exists.
    const ModelMaterials* chosen =
        (m->flags & MDL_INST_NO_FADE) || m->opacity == 255 || !m->fadedMaterials ? m->mainMaterials : m->fadedMaterials;
    if (!chosen) return;
    const std::vector<HGrMaterial>& set = chosen->materials;
    for (u32 i = 0; i < m->geometry->geosets.size(); ++i) {
        u32 index = m->geometry->geosets[i].material;
        if (index >= set.size() || !set[index]) EdAssertFail("", "MdlApi", ED_LINE(655));
        GrModelSetPartMaterial(m->grModel, i, set[index]);
    }
    // Cloud parts lie between the geosets and the cloth and are stepped over.
    u32 first = ModelFirstClothPart(m);
    for (u32 k = 0; k < m->cloth.size(); ++k) {
        u32 index = m->geometry->cloths[k].material;
        if (index >= set.size() || !set[index]) EdAssertFail("", "MdlApi", ED_LINE(662));
        GrModelSetPartMaterial(m->grModel, first + k, set[index]);
    }
}

// With 3 geosets and 2 clouds the first cloth is part 5. The cloud list must already be complete
// when this is called.
u32 ModelFirstClothPart(const ModelInstance* m) { return (u32)(m->geometry->geosets.size() + m->clouds.size()); }

// Releases what the instance holds, in dependency order: material sets go back before the geometry
// record that caches them, and both records go last. The records are released without the
// delete-now option, so they may stay cached for the next instance.
ModelInstance::~ModelInstance() {
    ModelGeometryReleaseMaterials(geometry, mainMaterials);
    ModelGeometryReleaseMaterials(geometry, fadedMaterials);
    for (HGrLight l : lights) HandleClose(l);
    for (auto& c : clouds) HandleClose(c.second);
    for (HGrCloth c : cloth) HandleClose(c);
    for (HGrLightning l : lightning) HandleClose(l);
    for (HGrStreak s : streaks) HandleClose(s);
    for (HGrTexture& t : textureSlots) HandleCloseSafe(t);
    for (ModelSound& s : eventSounds) HandleCloseSafe(s.sound);
    for (ModelSound& s : ambientSounds) HandleCloseSafe(s.sound);
    // Children that live on let go of this model's graphics model too.
    for (ModelLinkState& l : linkStates)
        for (ModelInstance* c : l.children) ModelUnlinkChild(this, c);
    // Closed after the children are unlinked, because their surface emitters may still be bound to
    // it.
    HandleCloseSafe(grModel);
    HandleCloseSafe(debugModel);
    ModelImpostorUnregister(impostor);
    ModelFileCacheRelease(geometry, 0);
    ModelFileCacheRelease(animation, 0);
    if (--g_liveInstances == 0 && !ModelFileCacheKeep()) ModelFileCacheFlush();
}

namespace {

// The link states of an animation record's link locations, not yet placed.
std::vector<ModelLinkState> NewLinkStates(const ModelAnimation* a) {
    std::vector<ModelLinkState> states;
    for (const MdlLinkLocation& l : a->links) {
        ModelLinkState s;
        // Infinity marks a location that no bone evaluation has placed yet.
        s.position[0] = s.position[1] = s.position[2] = INFINITY;
        s.direction[0] = s.direction[1] = s.direction[2] = 0;
        s.key = l.key;
        states.push_back(std::move(s));
    }
    return states;
}

// Takes over the caller's reference on both records, which the destructor gives back. Everything
// Build reads, such as link states, colour parameters and slot textures, has to be in place before
// it is called.
HModel CreateInstance(ModelGeometry* g, ModelAnimation* a, const f32 position[3], u32 flags,
                      const HGrTexture* textures) {
    ModelInstance* m = new ModelInstance;
    memcpy(m->position, position, sizeof m->position);
    // The added bits are the changed and oriented flags, so a new instance starts with both
    // pending.
    m->flags = flags | 0x4020000;
    m->geometry = g;
    m->animation = a;
    ++g_liveInstances;
    m->linkStates = NewLinkStates(a);
    if (!a->sequences.empty()) {
        // This points into the record's own table, so replacing that table means saving an index
        // first, as Rebuild does. Without sequences it stays null.
        m->primary.sequence = &a->sequences[0];
        m->primary.time = a->sequences[0].start;
    }
    if ((flags & MDL_CREATE_NO_IMPOSTOR) || !(a->flags & MDL_ANIM_IMPOSTOR)) {
        m->impostorDist2 = INFINITY;
    } else {
        m->impostor = ModelImpostorRegister(m->geometry, a, m->position, m->forward, m->up, 8, flags & 0x40);
        // Stored squared, so it can be compared with a squared viewer distance: 300 becomes 90000.
        // An infinite value stands for having no impostor.
        m->impostorDist2 = a->impostorDistance * a->impostorDistance;
        m->flags |= MDL_INST_USE_IMPOSTOR;
    }
    m->materialParams[3][0] = 0.4f;
    m->materialParams[3][1] = 0.4f;
    m->materialParams[3][2] = 0.5f;
    m->materialParams[3][3] = 1.0f;
    // When given, the array must have six entries, with null for slots left alone. Duplicating
    // lets the caller close its own handles whenever it likes.
    if (textures)
        for (u32 i = 0; i < 6; ++i)
            if (textures[i]) m->textureSlots[i] = HandleDuplicate(textures[i]);
    Build(m);
    return HandleCreate(m, "HModel", MDL_ACCESS_KEY, nullptr, nullptr);
}

// A sequence pointer of an animation record as its index (-1 for none), and back.
i32 SequenceIndex(const ModelAnimation* a, const ModelSequence* s) {
    // Null, an empty table or a pointer into another record's table all give -1, which SequenceAt
    // turns back into null.
    return s && !a->sequences.empty() && s >= a->sequences.data() && s < a->sequences.data() + a->sequences.size()
               ? (i32)(s - a->sequences.data())
               : -1;
}
const ModelSequence* SequenceAt(const ModelAnimation* a, i32 index) {
    return index >= 0 && (size_t)index < a->sequences.size() ? &a->sequences[(size_t)index] : nullptr;
}

// Whether an animation record and its sources can animate a combined model.
bool AnimatesParts(const ModelAnimation* a) {
    // The record needs a sequence of its own, and one missing or empty source is enough to refuse.
    if (a->sequences.empty()) return false;
    for (const ModelAnimation* s : a->sources)
        if (!s || s->sequences.empty()) return false;
    return true;
}

bool HasParts(const ModelGeometry* g) {
    return !g->geosets.empty() || g->cloudCount || g->clothCount || g->lightningCount || g->streakCount;
}

// The part files' geometry merged into the instance's emptied geometry record.
void CombineParts(ModelInstance* m, u32 count, const wchar* const* names) {
    // Starts as nulls, so a part that fails to load can be told from one that did.
    std::vector<ModelGeometry*> parts(count, nullptr);
    bool complete = AnimatesParts(m->animation);
    for (u32 i = 0; i < count; ++i) {
        ModelLoadFile(names[i], &parts[i], nullptr, nullptr);
        if (!parts[i] || !HasParts(parts[i])) complete = false;
    }
    // All or nothing: one missing or empty part, or an animation that cannot drive them, leaves
    // the geometry empty, and the following Build shows the placeholder.
    if (complete) {
        u32 slots[6];
        // Each entry only says whether the instance brings its own texture for that slot.
        for (u32 k = 0; k < 6; ++k) slots[k] = m->textureSlots[k] != nullptr;
        std::vector<u32> partFlags(count, 0);
        ModelGeometryCombine(m->geometry, count, parts.data(), m->animation, slots, partFlags.data());
    }
    // The loaded records are given back whether or not they were merged.
    for (ModelGeometry* p : parts)
        if (p) ModelFileCacheRelease(p, 0);
}

// Replaces a composite model's geometry by the combination of the part files.
void Rebuild(ModelInstance* m, u32 count, const wchar* const* names) {
    ModelAnimation* a = m->animation;
    // Only an instance with a private animation copy may come here. The steps below clear the
    // geometry and replace the animation tables, which would break other instances sharing them.
    if (!a->copyOf) EdAssertFail("", "MdlBuild", ED_LINE(1556));
    ModelGeometry* g = m->geometry;
    ModelGeometryReleaseMaterials(g, m->mainMaterials);
    ModelGeometryReleaseMaterials(g, m->fadedMaterials);
    m->mainMaterials = m->fadedMaterials = nullptr;
    // Children's surface emitters let go of the graphics model before it goes.
    for (ModelLinkState& l : m->linkStates)
        for (ModelInstance* c : l.children) ModelBindChildEmitters(m, c, false);
    // This helper also nulls the variable, which Build asserts on entry.
    ModelCloseHandle(m->grModel);
    ModelCloseHandle(m->debugModel);
    for (auto& c : m->clouds) HandleClose(c.second);
    // Emptied as well as closed, since Build appends and takes cloud and cloth numbers from list
    // positions.
    m->clouds.clear();
    m->emitterIndex.clear();
    for (HGrCloth c : m->cloth) HandleClose(c);
    m->cloth.clear();
    for (HGrLightning l : m->lightning) HandleClose(l);
    m->lightning.clear();
    m->lightningDefs.clear();
    for (HGrStreak h : m->streaks) HandleClose(h);
    m->streaks.clear();
    m->streakParts.clear();
    m->streakEndpoints.clear();
    m->state &= ~(u32)MDL_STATE_CLOTH_COARSE;
    for (HGrLight l : m->lights) HandleClose(l);
    m->lights.clear();
    for (ModelSound& snd : m->ambientSounds) HandleCloseSafe(snd.sound);
    m->ambientSounds.clear();
    m->flags &= ~(u32)MDL_INST_SOUNDS_PLAYING;
    std::vector<ModelLinkState> oldLinks;
    // Moves the old states aside with their children, so the references survive while new states
    // are made from the recloned record.
    oldLinks.swap(m->linkStates);
    // Plays point into the sequence table that the re-clone replaces: they go by index.
    std::vector<std::pair<i32, ModelDeformerPlay>> deformers;
    for (const ModelDeformerPlay& d : m->deformerPlays) deformers.push_back({SequenceIndex(a, d.sequence), d});
    m->deformerPlays.clear();
    i32 primary = SequenceIndex(a, m->primary.sequence), secondary = SequenceIndex(a, m->secondary.sequence);
    ModelAnimationReclone(a);
    // An index past the new table gives null, which drops that play instead of leaving a stale
    // pointer.
    m->primary.sequence = SequenceAt(a, primary);
    m->secondary.sequence = SequenceAt(a, secondary);
    g->Clear();
    // While fading in, the textures-tested flag (0x20) is taken back, so the new parts' textures
    // are tested again.
    if (m->state & MDL_STATE_FADE_IN) m->flags &= ~0x20u;
    m->state = (m->state & ~(u32)MDL_STATE_LOD_MASK) | 1;
    m->flags &= ~(u32)MDL_INST_BUILT;
    if (m->flags & MDL_CREATE_COMBINE) g->flags |= MDL_GEOM_COMBINED;
    CombineParts(m, count, names);
    // The link locations of the combined model, before the build: its own spawn links there.
    // Children stay at the link locations whose keys survive; the others are let go, and so
    // is the model the last build spawned (the build makes it again).
    m->linkStates = NewLinkStates(a);
    for (ModelLinkState& old : oldLinks) {
        ModelLinkState* now = nullptr;
        // The last free state with the key wins. If two old states with key 5 both have children,
        // the first set goes to the later new state and the second to the earlier one.
        for (ModelLinkState& l : m->linkStates)
            if (l.key == old.key && l.children.empty()) now = &l;
        for (ModelInstance* c : old.children) {
            if (now && !c->spawnedAtBuild) now->children.push_back(c);
            else ModelUnlinkChild(m, c);
        }
        if (now) now->shown = 1;
    }
    // Runs after the children are sorted out, because it binds their emitters to the new graphics
    // model and may add its own spawned child.
    Build(m);
    if (m->grModel) GrModelSetLayer(m->grModel, 1);
    if (m->debugModel) GrModelSetLayer(m->debugModel, 1);
    std::vector<i32> replayed;
    // Several plays can belong to one sequence, but the replay restarts the whole sequence, so
    // each is done once with the first play's weight and flags. Plays of sequences 2, 2 and 5 give
    // two replays; index -1 gives none.
    for (const auto& d : deformers) {
        if (std::find(replayed.begin(), replayed.end(), d.first) != replayed.end()) continue;
        replayed.push_back(d.first);
        if (const ModelSequence* seq = SequenceAt(a, d.first))
            ModelReplayDeformers(m, seq, d.second.weight, d.second.flags);
    }
    m->shownTracks = 0xFFFFFFFFu;
    m->flags |= MDL_INST_CHANGED;
    if (m->opacity != 255) m->flags |= MDL_INST_COLOURS_DIRTY;
}

}  // namespace

// The references from the loader pass straight to the instance. The file stays open until the
// instance has been built.
HModel ModelCreate(const wchar* name, const f32 position[3], u32 flags, const HGrTexture* textures) {
    if (!name) EdAssertFail("", "MdlApi", ED_LINE(880));
    ModelGeometry* g = nullptr;
    ModelAnimation* a = nullptr;
    HFile file = nullptr;
    ModelLoadFile(name, &g, &a, &file);
    HModel h = CreateInstance(g, a, position, flags, textures);
    if (file) HandleClose(file);
    return h;
}

// Only the animation comes from the named file. The instance gets a private clone of it and an
// empty geometry, and shows the placeholder until ModelRebuildFromParts supplies parts.
HModel ModelCreateComposite(const wchar* name, const f32 position[3], u32 flags, const HGrTexture* textures) {
    if (!name) EdAssertFail("", "MdlApi", ED_LINE(940));
    ModelAnimation* file = nullptr;
    ModelLoadFile(name, nullptr, &file, nullptr);
    ModelAnimation* copy = ModelAnimationClone(file);
    // The clone holds its own reference on the source record, so the loader's can be given up at
    // once.
    ModelFileCacheRelease(file, 0);
    // Made by hand and not entered in the cache, so its hash node, kind and first reference must
    // be set here. Without the kind it would count as an animation record.
    auto* g = new ModelGeometry;
    HashLinks::Init(&g->node);
    g->kind = MDL_KIND_GEOMETRY;
    g->refs = 1;
    return CreateInstance(g, copy, position, flags | MDL_CREATE_NO_IMPOSTOR, textures);
}

// Works only on models from ModelCreateComposite and needs at least one part name. The last
// argument is ignored.
void ModelRebuildFromParts(HModel model, u32 count, const wchar* const* partNames, void*) {
    if (!count || !partNames) EdAssertFail("", "MdlApi", ED_LINE(960));
    Rebuild(ModelFromHandle(model, "MdlApi", 961), count, partNames);
}

void ModelRebuildFromFileIds(HModel model, u32 count, const u32* fileIds, void* scratch) {
    if (!count || !fileIds) EdAssertFail("", "MdlApi", ED_LINE(980));
    // Sized once before the loop: the pointers refer to text inside these strings, and growing the
    // vector could move it.
    std::vector<std::u16string> names(count);
    std::vector<const wchar*> pointers(count);
    for (u32 i = 0; i < count; ++i) {
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(fileIds[i], name);
        names[i] = name;
        pointers[i] = names[i].c_str();
    }
    ModelRebuildFromParts(model, count, pointers.data(), scratch);
}

// Reorders R, G, B, A bytes into one word: 10 20 30 FF in hex becomes 0xFF102030. It stops at the
// shorter of the two lists, so 9 bytes yield at most 2 keys, and it appends without clearing the
// outputs.
void ModelColourKeys(const MdlTrack& track, std::vector<f32>* times, std::vector<u32>* colours) {
    for (size_t k = 0; k < track.times.size() && 4 * k + 3 < track.bytes.size(); ++k) {
        const u8* b = &track.bytes[4 * k];
        times->push_back((f32)track.times[k] * 0.00001f);
        colours->push_back((u32)b[3] << 24 | (u32)b[0] << 16 | (u32)b[1] << 8 | b[2]);
    }
}

// Shapes 3 and 4 trade places between file and library, and an unknown shape such as 7 falls back
// to 4.
u32 ModelMapEmitterShape(u32 shape) {
    static const u8 shapes[] = {0, 1, 2, 4, 3};
    return shape < sizeof shapes ? shapes[shape] : 4;
}

HModel ModelCreateAt(const wchar* name, const f32 position[3]) { return ModelCreate(name, position, 0, nullptr); }

void ModelShutdown() {
    ModelPreloadClear();
    ModelFileCacheFlush();
}

// Hands out the instance's own handle, not a duplicate. A rebuild or the release of the model
// closes it, so fetch it again after a rebuild and do not close it.
HGrModel ModelGetGrModel(HModel model) { return ModelFromHandle(model, "MdlApi", 900)->grModel; }
