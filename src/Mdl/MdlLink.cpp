// Linking models at link locations, opacity, and the accessors of an instance and its records.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Gr/GrCloud.h"
#include "Gr/GrModel.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"

namespace {

// Hangs child model instances on the keyed link locations of a parent, passes opacity and the
// playing sequence down to them, and lets callers read or set an instance through its handle. The
// handle functions turn an HModel into its instance first and then work on that or hand over to
// the instance-level functions. Linking takes a reference on the child and unlinking gives it
// back. The linkStates of an instance run parallel to the links of its animation, so one index
// serves both. Where locations share a key, linking and detaching use the first.
ModelLinkState* FirstLink(ModelInstance* m, u32 key) {
    for (ModelLinkState& l : m->linkStates)
        if (l.key == key) return &l;
    return nullptr;
}

}  // namespace

// Emitters of the child that spawn on a model surface take the parent's geoset parts.
void ModelBindChildEmitters(ModelInstance* parent, ModelInstance* child, bool bind) {
    const ModelGeometry* g = child->geometry;
    u32 n = (u32)parent->geometry->geosets.size();
    // A parent without geosets, graphics model or finished build has no surface to offer, so the
    // emitters stay as they are.
    if (!n || !parent->grModel || !(parent->flags & MDL_INST_BUILT)) return;
    std::vector<u32> parts(n);
    for (u32 i = 0; i < n; ++i) parts[i] = i;
    // The 80-byte emitter records follow the 88-byte cloud records in one block. With 2 clouds,
    // emitter 1 starts at byte 176 + 80 = 256 and its shape word lies at 276.
    const u8* emitters = g->cloudBlock.data() + 88ull * g->cloudCount;
    for (u32 e = 0; e < g->emitterCount && e < child->emitterIndex.size(); ++e) {
        u32 shape;
        memcpy(&shape, emitters + 80ull * e + 20, 4);
        if (shape == 2)
            GrCloudSetEmitterModel(child->clouds[g->emitterOwners[e]].second, child->emitterIndex[e],
                                   bind ? parent->grModel : nullptr, n, parts.data());
    }
}

// Every check that can refuse the link comes before the first change, so a refusal leaves parent
// and child as they were. From then on the list entry, the LINKED flag, the reference and
// childCount go together, and detaching has to undo all four.
void ModelLink(ModelInstance* parent, u32 key, ModelInstance* child, u32 flags) {
    if (child->flags & MDL_INST_LINKED) {
        LogPrintf(2, "ModelLink(): Trying to link model that is already linked");
        return;
    }
    ModelLinkState* l = FirstLink(parent, key);
    if (!l) {
        std::u16string p = ModelDisplayName(parent), c = ModelDisplayName(child);
        LogReportAt(1, "MdlApi", 130, "Model %S missing link location %#x for model %S", p.c_str(), key, c.c_str());
        return;
    }
    u32 seqFlags = MDL_PLAY_NO_BLEND;
    if (flags & MDL_LINK_ONE_SHOT) {
        if (!(child->flags & MDL_INST_BUILT)) {
            std::u16string c = ModelDisplayName(child);
            LogPrintf(2, "Model %S: invalid model file cannot be linked", c.c_str());
            return;
        }
        child->flags |= MDL_INST_ONE_SHOT;
        seqFlags = MDL_PLAY_NO_BLEND | MDL_PLAY_ONCE;
    }
    l->children.push_back(child);
    child->flags |= MDL_INST_LINKED;
    ModelInstanceAddRef(child);
    parent->childCount++;
    if (flags & MDL_LINK_ANIMATE_HIDDEN) child->flags |= MDL_INST_ANIMATE_HIDDEN;
    // The child gets the parent's target opacity at once, and the flag lets later
    // ModelApplyOpacity calls on the parent reach it.
    if (!(flags & MDL_LINK_OWN_OPACITY)) {
        child->flags |= MDL_INST_TAKES_OPACITY;
        ModelApplyOpacity(child, parent->targetOpacity, true);
    }
    // The parent's sequence is matched by id in the child's own animation. The flag is set even
    // when the parent is playing nothing yet.
    if (!(flags & MDL_LINK_OWN_SEQUENCE)) {
        child->flags |= MDL_INST_TAKES_SEQUENCE;
        if (parent->primary.sequence && !child->animation->sequences.empty())
            ModelPlaySequenceRecord(child, ModelLookupSequence(child->animation, parent->primary.sequence->id), seqFlags);
    }
    if (flags & MDL_LINK_POSITIONED) child->flags |= MDL_INST_POSITIONED;
    ModelBindChildEmitters(parent, child, true);
    parent->flags |= MDL_INST_CHANGED;
    if (parent->flags & MDL_INST_FULL_DETAIL) child->flags |= MDL_INST_FULL_DETAIL;
}

// Undoes the link except for the entry in the parent's child list, which the caller must remove.
// The release comes last because it may drop the final reference, after which the child must not
// be touched.
void ModelUnlinkChild(ModelInstance* parent, ModelInstance* child) {
    ModelBindChildEmitters(parent, child, false);
    child->flags &= ~(u32)(MDL_INST_LINKED | MDL_INST_ONE_SHOT | MDL_INST_POSITIONED | MDL_INST_TAKES_SEQUENCE |
                           MDL_INST_TAKES_OPACITY);
    child->flags |= MDL_INST_CHANGED;
    child->spawnedAtBuild = 0;
    parent->childCount--;
    ModelInstanceRelease(child);
}

void ModelDetachChild(ModelInstance* parent, u32 key, ModelInstance* child) {
    if (!(child->flags & MDL_INST_LINKED)) return;
    ModelLinkState* l = FirstLink(parent, key);
    if (!l) return;
    // The last child is moved into the gap, so the order of children is not kept: removing A from
    // A, B, C leaves C, B.
    auto it = std::find(l->children.begin(), l->children.end(), child);
    if (it == l->children.end()) return;
    *it = l->children.back();
    l->children.pop_back();
    ModelUnlinkChild(parent, child);
}

void ModelAttach(HModel parent, u32 key, HModel child, u32 flags) {
    ModelInstance* p = ModelFromHandle(parent, "MdlApi", 972);
    ModelInstance* c = ModelFromHandle(child, "MdlApi", 973);
    ModelLink(p, key, c, flags);
}

void ModelDetach(HModel parent, u32 key, HModel child) {
    ModelInstance* p = ModelFromHandle(parent, "MdlApi", 999);
    ModelInstance* c = ModelFromHandle(child, "MdlApi", 1000);
    ModelDetachChild(p, key, c);
}

// Sets either the target or the current opacity and repeats the same call down through children
// that take their parent's opacity. An unbuilt instance stops the descent, and so does a target
// that is already set.
void ModelApplyOpacity(ModelInstance* m, u32 value, bool asTarget) {
    if (!(m->flags & MDL_INST_BUILT)) return;
    if (asTarget) {
        if (value == m->targetOpacity) return;
        m->targetOpacity = value;
    } else if (value != m->opacity) {
        // The material set is chosen anew only when the value enters or leaves 255, the fully
        // opaque one: 255 to 200 does it, 200 to 100 does not.
        bool crosses = m->opacity == 255 || value == 255;
        m->opacity = value;
        if (crosses) ModelSelectMaterialSet(m);
    }
    m->flags |= MDL_INST_CHANGED | MDL_INST_COLOURS_DIRTY;
    for (ModelLinkState& l : m->linkStates)
        for (ModelInstance* c : l.children)
            if (c->flags & MDL_INST_TAKES_OPACITY) ModelApplyOpacity(c, value, asTarget);
}

void ModelSetOpacity(HModel model, u32 opacity) {
    // Only the low byte counts, so 256 becomes 0 and 300 becomes 44.
    ModelApplyOpacity(ModelFromHandle(model, "MdlApi", 1126), opacity & 0xFF, true);
}

bool ModelIsValid(HModel model) { return (ModelFromHandle(model, "MdlApi", 944)->flags & MDL_INST_BUILT) != 0; }

bool ModelIsAnimated(HModel model) {
    return (ModelFromHandle(model, "MdlApi", 936)->flags & MDL_INST_BONES_DONE) != 0;
}

void ModelGetFileName(HModel model, u32 chars, wchar* buffer) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 956);
    if (!buffer) EdAssertFail("", "MdlApi", ED_LINE(957));
    StrCopyW(buffer, m->animation->name.c_str(), chars);
}

void ModelGetExtent(HModel model, u32 n, f32* a, f32* b, f32* c) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1030);
    // A row number of 3 or more falls back to row 0.
    const f32* e = m->animation->extents[n < 3 ? n : 0];
    *a = e[0];
    *b = e[1];
    *c = e[2];
}

u32 ModelGetFileFlags(HModel model) { return ModelFromHandle(model, "MdlApi", 1166)->animation->fileFlags; }
// These flags come from the geometry, those of ModelGetFileFlags from the animation.
u32 ModelGetFlags(HModel model) { return ModelFromHandle(model, "MdlApi", 1174)->geometry->fileFlags; }
u32 ModelGetAttachKey(HModel model) { return ModelFromHandle(model, "MdlApi", 1230)->animation->word24; }
f32 ModelGetFileScale(HModel model) { return ModelFromHandle(model, "MdlApi", 1240)->animation->fileScale; }

void ModelGetLinkKeys(HModel model, Array<u32>* keys) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 985);
    for (const MdlLinkLocation& l : m->animation->links) keys->Add(l.key);
}

// Appends one position for each location with the key, not just the first, and leaves what the
// arrays already hold. The directions array may be null.
void ModelGetLinkPositions(HModel model, u32 key, Array<GrVec3>* positions, Array<GrVec3>* directions) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1220);
    if (!(m->flags & MDL_INST_BUILT)) return;
    bool evaluated = (m->flags & MDL_INST_BONES_DONE) != 0;
    for (u32 i = 0; i < m->animation->links.size(); ++i) {
        if (m->animation->links[i].key != key) continue;
        const ModelLinkState& l = m->linkStates[i];
        // Until the bones have been evaluated the link states are not used, and the instance's own
        // position and forward vector stand in.
        const f32* p = evaluated ? l.position : m->position;
        const f32* d = evaluated ? l.direction : m->forward;
        positions->Add(GrVec3{p[0], p[1], p[2]});
        if (directions) directions->Add(GrVec3{d[0], d[1], d[2]});
    }
}

bool ModelGetCameraPoint(HModel model, u32 mode, f32 point[3], f32* value) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1046);
    if (!point || !value) EdAssertFail("", "MdlApi", ED_LINE(1047));
    if (mode != 2) return false;
    u32 found = 0, at = 0;
    for (u32 i = 0; i < m->animation->links.size(); ++i)
        if (m->animation->links[i].key == 0x64B0B3FA) found++, at = i;
    // The point must be unambiguous: no location with this key, or two of them, gives false and
    // leaves the outputs untouched.
    if (found != 1 || !(m->flags & MDL_INST_BUILT)) return false;
    const f32* p = (m->flags & MDL_INST_BONES_DONE) ? m->linkStates[at].position : m->position;
    memcpy(point, p, 12);
    *value = m->animation->extents[2][0];
    return true;
}

void ModelSetCategory(HModel model, u32 layer) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1506);
    if (m->grModel) GrModelSetLayer(m->grModel, layer);
    if (m->debugModel) GrModelSetLayer(m->debugModel, layer);
}

void ModelSetImpostorDistance(HModel model, f32 distance) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1206);
    if (!(m->flags & MDL_INST_BUILT) || !(m->animation->flags & MDL_ANIM_IMPOSTOR)) return;
    // Zero asks for the distance stored in the animation.
    f32 d = distance == 0 ? m->animation->impostorDistance : distance;
    // Squaring by d * |d| keeps the sign: 50 gives 2500 and -20 gives -400.
    m->impostorDist2 = d * fabsf(d);
    // An infinite distance turns the impostor off. Any other turns it on, provided the instance
    // has one.
    if (distance == INFINITY) {
        m->flags = (m->flags & ~(u32)MDL_INST_USE_IMPOSTOR) | MDL_INST_CHANGED;
    } else if (m->impostor) {
        m->flags |= MDL_INST_USE_IMPOSTOR;
    }
}

void ModelGetEventSounds(HModel model, u32 key, Array<const wchar*>* names) {
    ModelInstance* m = ModelFromHandle(model, "MdlApi", 1471);
    if (!names) EdAssertFail("", "MdlApi", ED_LINE(1472));
    const ModelAnimation* a = m->animation;
    // Named-sound records {u32 key, u32 sound name, u32}, sorted by key.
    u32 lo = 0, hi = a->namedSoundCount;
    auto keyAt = [&](u32 i) {
        u32 k;
        memcpy(&k, a->namedSounds.data() + 12ull * i, 4);
        return k;
    };
    // Finds the first record whose key is not below the wanted one. With keys 3, 5, 5, 9 and key
    // 5, hi falls to 2 and then 1, lo rises to 1, and the loop below adds records 1 and 2.
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (keyAt(mid) < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    for (u32 i = lo; i < a->namedSoundCount && keyAt(i) == key; ++i) {
        u32 index;
        memcpy(&index, a->namedSounds.data() + 12ull * i + 4, 4);
        // The array receives pointers into soundNames, not copies, so they last only as long as
        // those strings.
        if (index < a->soundNames.size()) names->Add(a->soundNames[index].c_str());
    }
}
