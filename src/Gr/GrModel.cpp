// Models: creation (plain, merged from transformed geosets, cloned), parts, transforms,
// materials, colours, constants, light zones, the ray test and the model's end.
#include "Gr/GrModel.h"

#include <math.h>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Gr/GrCombiner.h"
#include "Gr/GrDyn.h"
#include "Gr/GrFvf.h"
#include "Gr/GrGeoset.h"
#include "Gr/GrId.h"
#include "Gr/GrLight.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrMatrix.h"
#include "Gr/GrTrans.h"

#define GRMODEL "GrModel"

namespace {

u32 s_badTransformReports;

void CheckNotQueued(const CIGrModel* m) {
    if (m->queuedCount) EdAssertFail("", GRMODEL, __LINE__);
}

GrModelPart* Part(CIGrModel* m, u32 part) { return m->parts.At(part); }

// Resolves a geometry handle: a geoset or a dynamic geometry.
HandleObject* Geometry(HGrGeoset h) {
    auto* obj = static_cast<GrIdObject*>(HandleGetObject(h, GR_KEY_GEOMETRY));
    if (!obj) EdAssertFail("", GRMODEL, __LINE__);
    if (obj->kind != GR_KIND_GEOSET && obj->kind != GR_KIND_DYNAMIC) {
        LogPrintf(2, "Unexpected type on id object.  Expected %u, got %u.\n", GR_KIND_DYNAMIC, obj->kind);
        EdAssertFail("", "grint", __LINE__);
    }
    return obj;
}

void TakeGeometry(GrModelPart* p, HandleObject* geometry) {
    auto* obj = static_cast<GrIdObject*>(geometry);
    if (obj->kind == GR_KIND_GEOSET) {
        auto* g = static_cast<GrGeoset*>(obj);
        GrRef(g);
        GrRef(g);
        p->geoset = g;
        p->dynaset = nullptr;
        p->geosetId = g->id;
        p->vertexDataId = g->vertexData->id;
        p->dynasetId = GR_ID_NONE;
    } else {
        auto* d = static_cast<GrDynGeometry*>(obj);
        GrRef(d);
        p->dynaset = d;
        p->geoset = nullptr;
        p->dynasetId = d->id;
        p->geosetId = GR_ID_NONE;
        p->vertexDataId = GR_ID_NONE;
    }
}

void DropGeometry(GrModelPart* p) {
    if (p->geoset) {
        GrRelease(p->geoset);
        GrRelease(p->geoset);
    }
    GrReleaseSafe(p->dynaset);
    p->geoset = nullptr;
    p->dynaset = nullptr;
}

void GrowZeroed(Array<GrMatrix>* a, u32 n) {
    if (n > a->count) a->GrowCount(n, true);
}

// Copies the material's draw state into the part and grows the model's tables to what it
// needs.
void ApplyMaterial(CIGrModel* m, GrModelPart* p, CIGrMaterial* material) {
    IGrMaterialGetDrawState(material, &p->stageBlockId, &p->blockFlags, &p->textureSetId, &p->materialFlags,
                            &p->sortOrder);
    u32 needed = IGrMaterialGetTransformsNeeded(material);
    GrowZeroed(&m->texTransforms, needed);
    if (p->blockFlags & GR_BLOCK_BUMP) GrowZeroed(&m->bumpMatrices, needed);
}

void SetMaterial(CIGrModel* m, GrModelPart* p, CIGrMaterial* material) {
    GrRef(material);
    GrReleaseSafe(p->material);
    p->material = material;
    ApplyMaterial(m, p, material);
}

void Rebuild(CIGrModel* m) {
    Array<GrMatrix> saved;
    GrCombinerSaveSources(&m->transforms, &saved);
    GrCombinerBuild(&m->transforms, m->parts.count, m->parts.data);
    GrCombinerRestoreSources(&m->transforms, saved);
}

CIGrLightZone* Zone(HGrLightZone h) {
    if (!h) return nullptr;
    auto* z = static_cast<CIGrLightZone*>(HandleGetObject(h, GR_KEY_LIGHT_ZONE));
    if (!z) EdAssertFail("", GRMODEL, __LINE__);
    return z;
}

void SwapZone(CIGrModel* m, CIGrLightZone* zone) {
    CheckNotQueued(m);
    if (zone) GrRef(zone);
    GrReleaseSafe(m->lightZone);
    m->lightZone = zone;
}

}  // namespace

// ---- the object ----

CIGrModel::CIGrModel() {
    bumpMatrices.growStep = 4;
    texTransforms.growStep = 4;
}

CIGrModel::~CIGrModel() {
    for (u32 i = 0; i < parts.count; i++) {
        GrModelPart* p = &parts.data[i];
        GrReleaseSafe(p->material);
        DropGeometry(p);
        p->constants.FreeStorage();
    }
    parts.FreeStorage();
    if (snapshot) GrTransRelease(snapshot);
    GrReleaseSafe(lightZone);
    GrReleaseSafe(extraLightZone);
    transforms.Free();
    bumpMatrices.FreeStorage();
    texTransforms.FreeStorage();
    GrIdUnregister(this);
}

// The checks come before destruction, where an assertion can still unwind.
void CIGrModel::DeletingDestroy(u32 flags) {
    if (queuedCount) {
        LogPrintf(2, "Model 0x%x closed while queued for render.\n", tag);
        EdAssertFail("Model closed while in render queue", GRMODEL, __LINE__);
    }
    if (cacheCount) {
        LogPrintf(2, "Model 0x%x closed while cached.\n", tag);
        EdAssertFail("Model closed while cached", GRMODEL, __LINE__);
    }
    HandleObject::DeletingDestroy(flags);
}

CIGrModel* IGrModelFromHandle(HGrModel model) { return GrCast<CIGrModel>(model, GR_KIND_MODEL); }

HGrModel IGrModelWrap(CIGrModel* m) { return HandleCreate(m, "HGrModel", GR_KEY_MODEL, nullptr, nullptr); }

CIGrModel* IGrModelCreate(u32 count, HandleObject* const* geometry, CIGrMaterial* const* materials,
                          const u32* visible, const u32* colours) {
    if (!count) EdAssertFail("", GRMODEL, __LINE__);
    auto* m = new (MemAlloc(sizeof(CIGrModel), 0, GRMODEL, __LINE__)) CIGrModel();
    GrIdRegister(m, GR_KIND_MODEL);
    m->parts.GrowCount(count, true);
    for (u32 i = 0; i < count; i++) {
        GrModelPart* p = &m->parts.data[i];
        p->constants.growStep = 12;
        TakeGeometry(p, geometry[i]);
        p->modelId = m->id;
        p->partIndex = i;
        SetMaterial(m, p, materials[i]);
        p->visible = visible ? visible[i] : 1;
        p->colour = colours ? colours[i] : 0xFFFFFFFF;
        p->snapshotId = GR_ID_NONE;
    }
    GrCombinerBuild(&m->transforms, m->parts.count, m->parts.data);
    GrCheckInteractive(GRMODEL, __LINE__);
    GrRef(m);
    return m;
}

HGrModel GrModelCreate(u32 count, const HGrGeoset* geometry, const HGrMaterial* materials, const u32* visible,
                       const u32* colours) {
    if (!count || !geometry || !materials) EdAssertFail("", GRMODEL, __LINE__);
    Array<HandleObject*> geo;
    Array<CIGrMaterial*> mats;
    for (u32 i = 0; i < count; i++) {
        geo.Add(Geometry(geometry[i]));
        mats.Add(IGrMaterialFromHandle(materials[i]));
    }
    CIGrModel* m = IGrModelCreate(count, geo.data, mats.data, visible, colours);
    HGrModel h = IGrModelWrap(m);
    GrRelease(m);
    return h;
}

HGrModel GrModelCreateTransformed(u32 count, const HGrGeoset* geosets, HGrMaterial material, const GrVec4* row0,
                                  const GrVec4* row1, const GrVec4* row2, const GrVec3* texRow0,
                                  const GrVec3* texRow1, u32 texModes) {
    if (!count || !geosets || !row0 || !row1 || !row2 || !texRow0 || !texRow1) EdAssertFail("", GRMODEL, __LINE__);
    CIGrMaterial* mat = IGrMaterialFromHandle(material);
    u32 modeSets = 0;
    for (u32 k = 0; k < 8; k++)
        if ((texModes >> (4 * k)) & 0xF) modeSets = k + 1;
    u32 sets = IGrMaterialGetTexturesNeeded(mat);
    if (modeSets > sets) sets = modeSets;
    if (sets > 8) EdAssertFail("", GRMODEL, __LINE__);
    Array<GrGeoset*> src;
    u32 vertices = 0, indices = 0;
    for (u32 i = 0; i < count; i++) {
        GrGeoset* g = GrCast<GrGeoset>(geosets[i], GR_KIND_GEOSET);
        if (g->groupCount != 1) EdAssertFail("", GRMODEL, __LINE__);
        src.Add(g);
        vertices += g->vertexData->vertexCount;
        indices += g->indices.count;
    }
    GrFvf format;
    u32 stride;
    GrFvfCompose(1, sets, 1, &format, &stride);
    GrGeoset* merged = IGrGeosetCreateMerged(format, vertices, indices);
    for (u32 i = 0; i < count; i++) {
        GrMatrix pm, tm;
        GrMatrixFromRows(&pm, &row0[i], &row1[i], &row2[i]);
        GrMatrixFrom2D(&tm, &texRow0[i], &texRow1[i]);
        u32 first = IGrGeosetAppend(merged, src.data[i], &pm, &tm);
        u32 n = src.data[i]->vertexData->vertexCount;
        for (u32 k = 0; k < 8; k++) {
            u32 mode = (texModes >> (4 * k)) & 0xF;
            if (!mode || (src.data[i]->vertexData->format & (GR_FVF_TEX0 << k))) continue;
            if (mode == 1) IGrGeosetFillTexSet(merged, first, n, k, pm.m[0][3], pm.m[1][3]);
            else if (mode == 2) IGrGeosetFillTexSet(merged, first, n, k, 0, 0);
        }
    }
    if (merged->vertexData->vertexCount != vertices || merged->indices.count != indices)
        EdAssertFail("", GRMODEL, __LINE__);
    HandleObject* geo = merged;
    CIGrModel* m = IGrModelCreate(1, &geo, &mat, nullptr, nullptr);
    HGrModel h = IGrModelWrap(m);
    GrRelease(m);
    return h;
}

HGrModel GrModelClone(HGrModel model) {
    CIGrModel* s = IGrModelFromHandle(model);
    Array<HandleObject*> geo;
    Array<CIGrMaterial*> mats;
    for (u32 i = 0; i < s->parts.count; i++) {
        GrModelPart* p = &s->parts.data[i];
        geo.Add(p->geoset ? (HandleObject*)p->geoset : (HandleObject*)p->dynaset);
        mats.Add(p->material);
    }
    CIGrModel* m = IGrModelCreate(s->parts.count, geo.data, mats.data, nullptr, nullptr);
    GrTransformData& d = m->transforms;
    const GrTransformData& sd = s->transforms;
    d.dynParts.CopyFrom(sd.dynParts);
    d.groupBounds.CopyFrom(sd.groupBounds);
    d.dirty = sd.dirty;
    d.ranges.CopyFrom(sd.ranges);
    d.slots.CopyFrom(sd.slots);
    d.spheres.CopyFrom(sd.spheres);
    d.program.CopyFrom(sd.program);
    d.sourceMap.CopyFrom(sd.sourceMap);
    for (u32 i = 0; i < s->parts.count; i++) {
        GrModelPart* to = &m->parts.data[i];
        const GrModelPart* from = &s->parts.data[i];
        Array<GrPartConstant> constants;
        constants.CopyFrom(from->constants);
        // The record as the source has it, with this model's id and its own constants.
        to->constants.FreeStorage();
        u32 modelId = to->modelId;
        memcpy((void*)to, (const void*)from, sizeof *to);
        to->modelId = modelId;
        memset((void*)&to->constants, 0, sizeof to->constants);
        to->constants.growStep = 12;
        to->constants.CopyFrom(constants);
    }
    m->bumpMatrices.CopyFrom(s->bumpMatrices);
    m->bumpMatrices.growStep = 4;
    m->texTransforms.CopyFrom(s->texTransforms);
    m->texTransforms.growStep = 4;
    if (s->snapshot) {
        GrTransAddRef(s->snapshot);
        m->snapshot = s->snapshot;
    }
    if (s->lightZone) {
        GrRef(s->lightZone);
        m->lightZone = s->lightZone;
    }
    m->extraLightZone = GrLightZoneClone(s->extraLightZone);
    HGrModel h = IGrModelWrap(m);
    GrRelease(m);
    return h;
}

// ---- the ray test ----

u32 GrModelIntersectRay(HGrModel model, const GrVec3* origin, const GrVec3* direction, f32 slope, f32* distance,
                        u32 flags) {
    CIGrModel* m = IGrModelFromHandle(model);
    f32 len2 = direction->Dot(*direction);
    if (fabsf(len2 - 1) > 0.02f) {
        LogPrintf(2, "(%g, %g, %g) magnitude %g", direction->x, direction->y, direction->z, sqrtf(len2));
        EdAssertFail("Invalid unit vector", GRMODEL, __LINE__);
    }
    IGrModelUpdate(m);
    u32 hit = 0;
    for (u32 i = m->parts.count; i-- > 0;) {
        GrModelPart* p = &m->parts.data[i];
        if (!p->visible || !p->geoset) continue;
        if ((p->blockFlags & GR_BLOCK_NO_PICK) && (flags & 1)) continue;
        if (slope == 0) {
            if (!(GrBoundRayEntry(&p->worldBound, origin, direction) < *distance)) continue;
        } else if (!GrBoundTouchesCone(&p->worldBound, origin, direction, slope)) {
            continue;
        }
        hit |= IGrGeosetIntersectPart(p->geoset, &m->transforms.slots.data[m->transforms.ranges.data[i]], origin,
                                      direction, slope, distance);
    }
    return hit;
}

// ---- transforms ----

void GrModelPushTransform(HGrModel model, u32 source) {
    CIGrModel* m = IGrModelFromHandle(model);
    GrTransLoadRaw(GR_STACK_WORLD, m->transforms.slots.At(*m->transforms.sourceMap.At(source)));
}

void GrModelSetTransform(HGrModel model, u32 source) {
    CIGrModel* m = IGrModelFromHandle(model);
    GrMatrix t = *GrTransGetTop(GR_STACK_WORLD);
    if (t.flags & GR_MATRIX_OFFCENTRE) EdAssertFail("", GRMODEL, __LINE__);
    f32 len[3];
    bool bad = false;
    for (u32 r = 0; r < 3; r++) {
        len[r] = t.m[r][0] * t.m[r][0] + t.m[r][1] * t.m[r][1] + t.m[r][2] * t.m[r][2];
        if (!(len[r] < INFINITY)) bad = true;
        if (!(fabsf(t.m[r][3]) < 1000000)) bad = true;
    }
    if (bad) {
        if (s_badTransformReports < 8) {
            s_badTransformReports++;
            LogPrintf(2, "Bad transform (index %d) set on model 0x%x. (%f, %f, %f)", (int)source, m->tag,
                      (double)len[0], (double)len[1], (double)len[2]);
            for (u32 r = 0; r < 3; r++)
                LogPrintf(2, "(%f, %f, %f, %f)", (double)t.m[r][0], (double)t.m[r][1], (double)t.m[r][2],
                          (double)t.m[r][3]);
        }
        GrMatrixIdentity(&t);
    }
    *m->transforms.slots.At(*m->transforms.sourceMap.At(source)) = t;
    m->transforms.dirty = 1;
}

void IGrModelResetTransform(CIGrModel* m, u32 source) {
    GrMatrixIdentity(m->transforms.slots.At(*m->transforms.sourceMap.At(source)));
    m->transforms.dirty = 1;
}

void GrModelSetTexTransform(HGrModel model, u32 index) {
    CIGrModel* m = IGrModelFromHandle(model);
    GrowZeroed(&m->texTransforms, index + 1);
    m->texTransforms.data[index] = *GrTransGetTop(GR_STACK_TEXTURE);
}

void GrModelSetBumpTransform(HGrModel model, u32 index) {
    CIGrModel* m = IGrModelFromHandle(model);
    GrowZeroed(&m->bumpMatrices, index + 1);
    m->bumpMatrices.data[index] = *GrTransGetTop(GR_STACK_BUMP);
}

namespace {
u32 SetSnapshot(CIGrModel* m, GrTransSnapshot* snap) {
    CheckNotQueued(m);
    GrTransAddRef(snap);
    if (m->snapshot) GrTransRelease(m->snapshot);
    m->snapshot = snap;
    return snap->refcount;
}
}  // namespace

u32 GrModelSetTransformCurrent(HGrModel model) {
    CIGrModel* m = IGrModelFromHandle(model);
    return SetSnapshot(m, GrTransCapture());
}

GrTransSnapshot* GrModelsSetTransformCurrent(u32 count, const HGrModel* models) {
    GrTransSnapshot* snap = GrTransCapture();
    for (u32 i = 0; i < count; i++) SetSnapshot(IGrModelFromHandle(models[i]), snap);
    return snap;
}

// ---- geometry and materials ----

void GrModelSetGeosets(HGrModel model, u32 count, const HGrGeoset* geometry) {
    CIGrModel* m = IGrModelFromHandle(model);
    if (count < 1 || count > m->parts.count) EdAssertFail("", GRMODEL, __LINE__);
    CheckNotQueued(m);
    for (u32 i = 0; i < count; i++) {
        HandleObject* g = Geometry(geometry[i]);
        GrModelPart* p = Part(m, i);
        GrRef(g);  // the old geometry may be the new one
        DropGeometry(p);
        TakeGeometry(p, g);
        GrRelease(g);
    }
    Rebuild(m);
    GrIdRelease(GR_KIND_MODEL, m->id);
}

void GrModelSetPartGeoset(HGrModel model, u32 part, HGrGeoset geometry) {
    CIGrModel* m = IGrModelFromHandle(model);
    GrModelPart* p = Part(m, part);
    CheckNotQueued(m);
    HandleObject* g = Geometry(geometry);
    GrRef(g);
    DropGeometry(p);
    TakeGeometry(p, g);
    GrRelease(g);
    Rebuild(m);
    GrIdRelease(GR_KIND_MODEL, m->id);
}

void GrModelSetPartMaterial(HGrModel model, u32 part, HGrMaterial material) {
    CIGrModel* m = IGrModelFromHandle(model);
    GrModelPart* p = Part(m, part);
    CIGrMaterial* mat = IGrMaterialFromHandle(material);
    CheckNotQueued(m);
    SetMaterial(m, p, mat);
    GrIdRelease(GR_KIND_MODEL, m->id);
}

void GrModelSetMaterial(HGrModel model, HGrMaterial material) {
    CIGrModel* m = IGrModelFromHandle(model);
    CIGrMaterial* mat = IGrMaterialFromHandle(material);
    CheckNotQueued(m);
    for (u32 i = m->parts.count; i-- > 0;) SetMaterial(m, &m->parts.data[i], mat);
    GrIdRelease(GR_KIND_MODEL, m->id);
}

// ---- part state ----

void GrModelSetPartColor(HGrModel model, u32 part, const u32* colour) {
    Part(IGrModelFromHandle(model), part)->colour = *colour;
}

void GrModelSetColor(HGrModel model, const u32* colour) {
    CIGrModel* m = IGrModelFromHandle(model);
    for (u32 i = 0; i < m->parts.count; i++) m->parts.data[i].colour = *colour;
}

void GrModelSetAlpha(HGrModel model, u8 alpha) {
    CIGrModel* m = IGrModelFromHandle(model);
    for (u32 i = 0; i < m->parts.count; i++)
        m->parts.data[i].colour = (m->parts.data[i].colour & 0x00FFFFFF) | (u32)alpha << 24;
}

void GrModelSetPartVisible(HGrModel model, u32 part, u32 visible) {
    Part(IGrModelFromHandle(model), part)->visible = visible;
}

void GrModelSetVisible(HGrModel model, u32 visible) {
    CIGrModel* m = IGrModelFromHandle(model);
    for (u32 i = 0; i < m->parts.count; i++) m->parts.data[i].visible = visible;
}

void GrModelSetPartConstant(HGrModel model, u32 part, const void* key, const u32 value[4]) {
    GrModelPart* p = Part(IGrModelFromHandle(model), part);
    uintptr_t k = (uintptr_t)key;
    u32 lo = 0, hi = p->constants.count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (p->constants.data[mid].key < k) lo = mid + 1;
        else hi = mid;
    }
    if (lo == p->constants.count || p->constants.data[lo].key != k) {
        GrPartConstant entry = {};
        p->constants.Add(entry);
        p->constants.MoveRange(lo + 1, lo, p->constants.count - 1 - lo);
        p->constants.data[lo].key = k;
    }
    memcpy(p->constants.data[lo].value, value, 16);
}

void GrModelSetLayer(HGrModel model, u32 layer) { IGrModelFromHandle(model)->layer = layer; }
void IGrModelSetLayer(CIGrModel* m, u32 layer) { m->layer = layer; }
void GrModelSetTag(HGrModel model, u32 tag) { IGrModelFromHandle(model)->tag = tag; }

const wchar* GrModelGetText(HGrModel model) {
    const CIGrModel* m = IGrModelFromHandle(model);
    return m->text.count ? m->text.data : nullptr;
}

void GrModelsSetLightZone(u32 count, const HGrModel* models, HGrLightZone zone) {
    CIGrLightZone* z = Zone(zone);
    for (u32 i = 0; i < count; i++) SwapZone(IGrModelFromHandle(models[i]), z);
}

void GrModelsSetDefaultLightZone(u32 count, const HGrModel* models) {
    CIGrLightZone* z = GrLightZoneGetSelected();
    for (u32 i = 0; i < count; i++) SwapZone(IGrModelFromHandle(models[i]), z);
}

void GrModelsAddCacheRef(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; i++) IGrModelFromHandle(models[i])->cacheCount++;
}

void GrModelsReleaseCacheRef(u32 count, const HGrModel* models) {
    for (u32 i = 0; i < count; i++) {
        CIGrModel* m = IGrModelFromHandle(models[i]);
        if (m->cacheCount == 0) EdAssertFail("", GRMODEL, __LINE__);
        m->cacheCount--;
    }
}

// ---- inside the core ----

void IGrModelUpdate(CIGrModel* m) {
    if (m->transforms.dirty || m->transforms.dynParts.count)
        GrCombinerUpdate(&m->transforms, m->parts.count, m->parts.data, m->tag);
}

void IGrModelGetPartTransforms(CIGrModel* m, u32 part, u32* count, const GrMatrix** first) {
    if (m->transforms.dirty) IGrModelUpdate(m);
    m->parts.At(part);
    u32 a = m->transforms.ranges.data[part], b = m->transforms.ranges.data[part + 1];
    *count = b - a;
    *first = &m->transforms.slots.data[a];
}

const GrBounds* IGrModelGetSpheres(CIGrModel* m, u32* count) {
    if (m->transforms.dirty) IGrModelUpdate(m);
    *count = m->transforms.spheres.count;
    return m->transforms.spheres.data;
}

u32 IGrModelGetSourceCount(CIGrModel* m) { return m->transforms.sourceMap.count; }

u32 GrModelGetTag(u32 modelId) { return GrLookup<CIGrModel>(GR_KIND_MODEL, modelId)->tag; }
