// The model file cache: one geometry and one animation record per model file name, shared by
// every instance, kept for a second after their last user and swept by the model clock.
#include <stddef.h>

#include "Base/Rtl/Time.h"
#include "Mdl/Mdl.h"
#include "Mdl/MdlInt.h"

namespace {

// Shares parsed model files between their users: records sit in a hash table by name and kind and
// count their references. The last release either deletes a record or puts it on the ageing list,
// where an AddRef can take it back and a sweep deletes it once its time is up. Clearing an
// animation releases its source animations, so one deletion can put further records on that list.
// Clones stay out of the table, and each holds a reference on the record it copies. Find adds no
// reference, so a caller that keeps the result has to add one.
struct Cache {
    Hash<ModelRecord> table;
    List<ModelRecord> ageing;
    Cache() {
        table.Init(0, 8);
        ageing.SetLinkOffset((i32)offsetof(ModelRecord, ageLink));
    }
};

Cache& TheCache() {
    static Cache cache;
    return cache;
}

u32 g_keep = 1;

bool IsAged(ModelRecord* r) { return ListLink::IsLinkedLink(&r->ageLink); }

}  // namespace

ModelGeometry::~ModelGeometry() { Clear(); }

void ModelGeometry::Clear() {
    ModelGeometryClearMaterials(this);
    ModelGeometryFreeDebug(this);
    // The handles are closed before the vectors that hold them are emptied; after that nothing
    // would be left to close them by.
    for (HGrGeoset h : hulls) HandleClose(h);
    for (auto& row : rows)
        for (HGrGeoset h : row) HandleClose(h);
    keysResolved = 0;
    // MDL_GEOM_COMBINED is the one flag that survives a clear.
    u32 keepFlags = flags & MDL_GEOM_COMBINED;
    chunk.clear();
    skeletonSignature = visibilitySignature = fileFlags = 0;
    lights.clear();
    animatedLights.clear();
    boneSlots = 0;
    materials.clear();
    stages.clear();
    materialRevision = 0;
    binaryMaterials.clear();
    binaryStages.clear();
    constants.clear();
    valueEntries.clear();
    clothCount = 0;
    cloths.clear();
    lightningCount = lightningSegments = lightningPoints = 0;
    lightning = nullptr;
    geosets.clear();
    hulls.clear();
    streakCount = streakPointCount = 0;
    streaks = streakPoints = nullptr;
    visibilityLists.clear();
    cloudCount = emitterCount = obstacleCount = 0;
    cloudBlock.clear();
    emitterOwners.clear();
    emitterPositions.clear();
    obstacleTypes.clear();
    textureNames.clear();
    materialFiles.clear();
    for (auto& row : rows) row.clear();
    flags = keepFlags;
}

ModelAnimation::~ModelAnimation() {
    Clear();
    // Clear leaves copyOf alone, so a clone gives up its reference on the original here.
    if (copyOf) ModelFileCacheRelease(copyOf, 0);
}

void ModelAnimation::Clear() {
    // Released with now = 0: a source that loses its last user here still ages before it is
    // deleted.
    for (ModelAnimation* s : sources)
        if (s) ModelFileCacheRelease(s, 0);
    skeletonSignature = visibilitySignature = fileFlags = headerFlags = word24 = 0;
    for (u32 s = 0; s < 3; ++s) {
        extents[s][0] = 36;
        extents[s][1] = 72;
        extents[s][2] = 0;
    }
    fileScale = 1.0f;
    impostorDistance = 0;
    sequences.clear();
    markers.clear();
    soundEvents.clear();
    namedSounds.clear();
    namedSoundCount = 0;
    soundNames.clear();
    nameList.clear();
    spawnEvents.clear();
    boneReferences.clear();
    boneCount = 1;
    boneWord = 0;
    bones.clear();
    visibilityTracks.clear();
    texAnimations.clear();
    texAnimationWord = 0;
    colourTracks.clear();
    tracks54.clear();
    tracks55.clear();
    byteTracks.clear();
    fourFloatTracks.clear();
    links.clear();
    sourceNames.clear();
    sources.clear();
    flags = 0;
}

ModelRecord* ModelFileCacheFind(u32 kind, const wchar* name) {
    Cache& c = TheCache();
    // The geometry and the animation of one file hash alike, so the kind has to match too. Ageing
    // records are still in the table and are found as well.
    return c.table.FindHashed(StrHashIW(name), [&](const ModelRecord* r) {
        return r->kind == kind && StrCmpIW(r->name.c_str(), name) == 0;
    });
}

// Does not look for an existing record: without a ModelFileCacheFind first, a name could get two.
// The single reference belongs to the caller.
ModelRecord* ModelFileCacheInsert(u32 kind, const wchar* name) {
    ModelRecord* r = kind == MDL_KIND_GEOMETRY ? (ModelRecord*)new ModelGeometry : (ModelRecord*)new ModelAnimation;
    r->kind = kind;
    r->name = name;
    r->refs = 1;
    HashLinks::Init(&r->node);
    TheCache().table.Add(r, StrHashIW(name));
    return r;
}

// The record leaves the table and the ageing list before it is freed, so neither keeps a dangling
// pointer. The cast by kind makes the right destructor run.
void ModelRecordDelete(ModelRecord* r) {
    HashLinks::Unlink(&r->node);
    if (IsAged(r)) ListLink::Unlink(&r->ageLink);
    if (r->kind == MDL_KIND_GEOMETRY)
        delete (ModelGeometry*)r;
    else
        delete (ModelAnimation*)r;
}

void ModelFileCacheAddRef(ModelRecord* r) {
    if (IsAged(r)) {
        ListLink::Unlink(&r->ageLink);
        r->ageLink = ListLink();
    }
    ++r->refs;
}

void ModelFileCacheRelease(ModelRecord* r, u32 now) {
    if (!r->refs) EdAssertFail("", "MdlCache", ED_LINE(60));
    if (--r->refs) return;
    if (IsAged(r)) EdAssertFail("", "MdlCache", ED_LINE(64));
    if (now) {
        ModelRecordDelete(r);
        return;
    }
    // The delay is the same for every record, so appending at the end keeps the list in order of
    // expiry, which the sweep relies on to stop early.
    r->expiry = TimeGetMs() + 1000;
    TheCache().ageing.LinkLast(r);
}

void ModelFileCacheSweep() {
    Cache& c = TheCache();
    u32 now = TimeGetMs();
    while (c.ageing.HasNodes()) {
        ModelRecord* r = c.ageing.First();
        // The signed difference survives a wrap of the millisecond counter: with expiry 0xFFFFFFF0
        // and now 0x10 it is 32, so the record is due.
        if ((i32)(now - r->expiry) < 0) break;
        ModelRecordDelete(r);
    }
}

// Records still in use are not on the list and stay. Deleting an animation may append its sources,
// so the loop runs until the list is really empty.
void ModelFileCacheFlush() {
    Cache& c = TheCache();
    while (c.ageing.HasNodes()) ModelRecordDelete(c.ageing.First());
    ModelTexturesShutdown();
}

u32 ModelFileCacheKeep() { return g_keep; }

void ModelSetKeepCachedFiles(u32 keep) { g_keep = keep; }

u32 ModelFileIsCached(u32 kind, const wchar* name) { return ModelFileCacheFind(kind, name) != nullptr; }

ModelAnimation* ModelAnimationClone(ModelAnimation* src) {
    if (src->copyOf) EdAssertFail("", "MdlCache", ED_LINE(120));
    ModelAnimation* a = new ModelAnimation;
    // A clone is never added to the table, but ModelRecordDelete unlinks this node all the same,
    // so it has to be initialised.
    HashLinks::Init(&a->node);
    a->kind = MDL_KIND_ANIMATION;
    a->name = src->name;
    a->refs = 1;
    a->copyOf = src;
    ModelFileCacheAddRef(src);
    ModelAnimationReclone(a);
    return a;
}

// Refreshes a clone in place from its original, so pointers to the clone itself stay good while
// those into its vectors do not. The source clones of an earlier call are released first.
void ModelAnimationReclone(ModelAnimation* a) {
    ModelAnimation* src = a->copyOf;
    if (!src) EdAssertFail("", "MdlCache", ED_LINE(133));
    for (ModelAnimation* s : a->sources)
        if (s) ModelFileCacheRelease(s, 0);
    a->sources.clear();
    // The parsed fields, copied; the sub-files are cloned the same way.
    a->flags = src->flags;
    a->skeletonSignature = src->skeletonSignature;
    a->visibilitySignature = src->visibilitySignature;
    a->fileFlags = src->fileFlags;
    a->headerFlags = src->headerFlags;
    a->word24 = src->word24;
    for (u32 s = 0; s < 3; ++s)
        for (u32 k = 0; k < 3; ++k) a->extents[s][k] = src->extents[s][k];
    a->fileScale = src->fileScale;
    a->impostorDistance = src->impostorDistance;
    a->markers = src->markers;
    a->sequences = src->sequences;
    // The copied sequences still point into the original's markers. Each pointer is moved to the
    // same offset in the clone's own vector: 12 markers in stays 12 markers in. The markers must
    // therefore be copied before this.
    for (size_t i = 0; i < a->sequences.size(); ++i)
        a->sequences[i].markers = a->markers.data() + (src->sequences[i].markers - src->markers.data());
    a->soundEvents = src->soundEvents;
    a->namedSounds = src->namedSounds;
    a->namedSoundCount = src->namedSoundCount;
    a->soundNames = src->soundNames;
    a->nameList = src->nameList;
    a->spawnEvents = src->spawnEvents;
    a->boneReferences = src->boneReferences;
    a->boneCount = src->boneCount;
    a->boneWord = src->boneWord;
    a->bones = src->bones;
    a->visibilityTracks = src->visibilityTracks;
    a->texAnimations = src->texAnimations;
    a->texAnimationWord = src->texAnimationWord;
    a->colourTracks = src->colourTracks;
    a->tracks54 = src->tracks54;
    a->tracks55 = src->tracks55;
    a->byteTracks = src->byteTracks;
    a->fourFloatTracks = src->fourFloatTracks;
    a->links = src->links;
    a->sourceNames = src->sourceNames;
    for (ModelAnimation* s : src->sources) {
        if (!s || s->copyOf) EdAssertFail("", "MdlCache", ED_LINE(170));
        a->sources.push_back(ModelAnimationClone(s));
    }
}
