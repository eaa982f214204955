// Materials made from per-stage tables: interned texture sets, plain stage blocks with
// their derived block flags, and materials with their sort-order rules.
#include "Gr/GrMaterial.h"

#include <cstddef>
#include <string.h>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Gr/GrId.h"
#include "Gr/GrTexture.h"

#define GRMAT "GrMaterial"

namespace {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
template <class T>
struct Interned {
    Hash<T> table;
    Interned() { table.Init((i32)offsetof(T, node), 8); }
};
#pragma GCC diagnostic pop

Interned<GrTextureSet>& Sets() {
    static Interned<GrTextureSet> s;
    return s;
}
Interned<GrStageBlock>& Blocks() {
    static Interned<GrStageBlock> s;
    return s;
}
Interned<CIGrMaterial>& Materials() {
    static Interned<CIGrMaterial> s;
    return s;
}

// ---- hashing of contents ----

struct Hasher {
    u32 h = 0x325D1EAE;
    void Bytes(const void* data, u32 n) { h ^= HashBase::HashBytes(data, n) + 0x9E3779B9 + (h << 6) + (h >> 2); }
    template <class T>
    void Value(const T& v) {
        Bytes(&v, sizeof v);
    }
};

template <class T>
bool SameArray(const Array<T>& a, const Array<T>& b) {
    return a.count == b.count && (a.count == 0 || memcmp(a.data, b.data, sizeof(T) * a.count) == 0);
}

// ---- texture sets ----

GrTextureSet* InternSet(u32 count, CIGrTexture* const* textures) {
    Hasher h;
    for (u32 i = 0; i < count; i++) h.Value(textures[i]);
    GrTextureSet* found = Sets().table.FindHashed(h.h, [&](const GrTextureSet* s) {
        return s->textures.count == count && memcmp(s->textures.data, textures, sizeof(void*) * count) == 0;
    });
    if (found) return found;
    auto* s = new (MemAlloc(sizeof(GrTextureSet), 0, GRMAT, __LINE__)) GrTextureSet();
    HashLinks::Init(&s->node);
    for (u32 i = 0; i < count; i++) {
        if (!textures[i]) EdAssertFail("", GRMAT, __LINE__);
        GrRef(textures[i]);
        s->textures.Add(textures[i]);
        s->ids.Add(IGrTextureGetId(textures[i]));
    }
    GrIdRegister(s, GR_KIND_TEXTURE_SET);
    Sets().table.Add(s, h.h);
    return s;
}

// ---- plain stage blocks ----

// The render-state word of the creation flags and the sort order.
u32 RenderState(u32 f, u32 sortOrder) {
    u32 w = (f & 0x80) ? 0x10 : (f & 0x200000) ? 0x8 : 0x4;
    if (f & 0x1) w |= 0x2;
    if (f & 0x8) w |= 0x20;
    if (f & 0x10) w |= 0x40;
    if (f & 0x20) w |= 0x80;
    if (f & 0x40) w |= 0x100;
    if (f & 0x100000) w |= 0x800000;
    else if (f & 0x200000) w |= 0x1000000;
    else if (f & 0x400000) w |= 0x2000000;
    else if (f & 0x10000) w |= 0x10000;
    if (f & 0x1000000) w |= 0x80000;
    if (f & 0x800000) w |= 0x20000;
    if (f & 0x400) w |= 0x800 | 0x20000000;
    if (f & 0x8000) w |= 0x8000 | 0x20000000;
    if (sortOrder == 1) w |= 0x2000;
    return w;
}

void CheckStageFlags(u32 n, const u32* flags) {
    bool hasScroll = false, hasBlend = false;
    for (u32 i = 0; i < n; i++) {
        u32 f = flags[i];
        bool source = f & 0x7;
        if (!source && (f & (0x200000 | 0x78))) EdAssertFail("", GRMAT, __LINE__);
        if (source && !(f & 0x78)) EdAssertFail("", GRMAT, __LINE__);
        if ((f & 0x8) && (f & 0x20)) EdAssertFail("", GRMAT, __LINE__);
        if ((f & 0x10) && (f & 0x40)) EdAssertFail("", GRMAT, __LINE__);
        if ((f & 0x100000) && source) EdAssertFail("", GRMAT, __LINE__);
        if (f & 0x100000) hasScroll = true;
        if (f & (0x8 | 0x10)) hasBlend = true;
    }
    if (hasScroll && hasBlend) EdAssertFail("", GRMAT, __LINE__);
}

GrPlainBlock* InternPlainBlock(u32 n, const u32* ops, const u32* stageFlags, const i32* textureSlots,
                               const i32* transformSlots, u32 flags, u32 sortOrder) {
    auto* b = new (MemAlloc(sizeof(GrPlainBlock), 0, GRMAT, __LINE__)) GrPlainBlock();
    HashLinks::Init(&b->node);
    b->blockKind = GR_BLOCK_KIND_PLAIN;
    for (u32 i = 0; i < n; i++) {
        u32 op = ops[i];
        u32 f = stageFlags ? stageFlags[i] : 0;
        i32 tex = textureSlots ? textureSlots[i] : (i32)i;
        i32 xf = transformSlots ? transformSlots[i] : -1;
        // Stage flag 0x40000 only goes with ops 1, 2, 4, 5, 7 and 8.
        if (!(op == 1 || op == 2 || op == 4 || op == 5 || op == 7 || op == 8)) f &= ~0x40000u;
        if (tex < 0) f |= 0x1000000;
        else f &= ~0x1000u;
        if (!(f & 0x800)) xf = -1;
        b->ops.Add(op);
        b->textureSlots.Add(tex);
        b->transformSlots.Add(xf);
        b->stageFlags.Add(f);
    }
    u32 w = RenderState(flags, sortOrder) & 0x3381B9FE;
    i32 highestTexture = -1, highestTransform = -1;
    bool anyScroll = false, anyLacksKeep = false;
    for (u32 i = 0; i < n; i++) {
        u32 f = b->stageFlags.data[i];
        i32 tex = b->textureSlots.data[i];
        if (tex == -2 || tex == -3) w |= 0x100000;
        if (f & 0x100000) anyScroll = true;
        if (f & (0x20 | 0x40)) w |= 0x80000;
        if (!(f & 0x40000)) anyLacksKeep = true;
        if (f & 0x400000) w |= 0x40000000;
        if (tex > highestTexture) highestTexture = tex;
        if ((f & 0x800) && b->transformSlots.data[i] > highestTransform) highestTransform = b->transformSlots.data[i];
    }
    if (anyScroll) w |= 0x40000;
    else
        for (u32 i = 0; i < n; i++)
            if (b->stageFlags.data[i] & (0x8 | 0x10)) w |= 0x20000;
    u32 first = b->ops.data[0], last = b->ops.data[n - 1];
    if (first != 0) w |= 0x8000000;
    bool translucent = first > 2 && last != 1 && last != 2 && anyLacksKeep;
    if (translucent) {
        w |= 0x4000000;
        bool sameAfter = true;
        for (u32 i = 1; i < n; i++)
            if (b->ops.data[i] != first) sameAfter = false;
        if ((first != 3 && first != 13) || !sameAfter) w |= 0x400000;
    }
    b->blockFlags = w;
    b->texturesNeeded = (u32)(highestTexture + 1);
    b->transformsNeeded = (u32)(highestTransform + 1);

    Hasher h;
    h.Value(b->blockKind);
    h.Value(b->blockFlags);
    h.Bytes(b->ops.data, 4 * n);
    h.Bytes(b->textureSlots.data, 4 * n);
    h.Bytes(b->transformSlots.data, 4 * n);
    h.Bytes(b->stageFlags.data, 4 * n);
    GrStageBlock* found = Blocks().table.FindHashed(h.h, [&](const GrStageBlock* s) {
        if (s->blockKind != GR_BLOCK_KIND_PLAIN || s->blockFlags != b->blockFlags) return false;
        auto* p = static_cast<const GrPlainBlock*>(s);
        return SameArray(p->ops, b->ops) && SameArray(p->textureSlots, b->textureSlots) &&
               SameArray(p->transformSlots, b->transformSlots) && SameArray(p->stageFlags, b->stageFlags);
    });
    if (found) {
        b->~GrPlainBlock();
        MemFree(b);
        return static_cast<GrPlainBlock*>(found);
    }
    GrIdRegister(b, GR_KIND_STAGE_BLOCK);
    Blocks().table.Add(b, h.h);
    return b;
}

// ---- materials ----

CIGrMaterial* InternMaterial(GrTextureSet* set, GrStageBlock* block, u32 flags, u32 sortOrder) {
    Hasher h;
    h.Value(set);
    h.Value(block);
    h.Value(flags);
    bool file = block->blockKind == GR_BLOCK_KIND_FILE;
    if (!file) h.Value(sortOrder);
    CIGrMaterial* found = Materials().table.FindHashed(h.h, [&](const CIGrMaterial* m) {
        return m->textureSet == set && m->stageBlock == block && m->materialFlags == flags &&
               (file || m->sortOrder == sortOrder);
    });
    if (found) return found;
    auto* m = new (MemAlloc(sizeof(CIGrMaterial), 0, GRMAT, __LINE__)) CIGrMaterial();
    HashLinks::Init(&m->node);
    GrRef(set);
    GrRef(block);
    m->textureSet = set;
    m->stageBlock = block;
    m->materialFlags = flags;
    m->sortOrder = sortOrder;
    Materials().table.Add(m, h.h);
    return m;
}

}  // namespace

GrTextureSet::~GrTextureSet() {
    HashLinks::Unlink(&node);
    GrIdUnregister(this);
    for (u32 i = 0; i < textures.count; i++) GrRelease(textures.data[i]);
    textures.FreeStorage();
    ids.FreeStorage();
}

GrPlainBlock::~GrPlainBlock() {
    HashLinks::Unlink(&node);
    GrIdUnregister(this);
    ops.FreeStorage();
    textureSlots.FreeStorage();
    transformSlots.FreeStorage();
    stageFlags.FreeStorage();
}

CIGrMaterial::~CIGrMaterial() {
    HashLinks::Unlink(&node);
    GrReleaseSafe(textureSet);
    GrReleaseSafe(stageBlock);
}

CIGrMaterial* IGrMaterialFromHandle(HGrMaterial material) {
    auto* m = static_cast<CIGrMaterial*>(HandleGetObject(material, GR_KEY_MATERIAL));
    if (!m) EdAssertFail("", GRMAT, __LINE__);
    return m;
}

void IGrMaterialGetDrawState(CIGrMaterial* m, u32* stageBlockId, u32* blockFlags, u32* textureSetId,
                             u32* materialFlags, u32* sortOrder) {
    *stageBlockId = m->stageBlock->id;
    *blockFlags = m->stageBlock->blockFlags;
    *textureSetId = m->textureSet->id;
    *materialFlags = m->materialFlags;
    *sortOrder = m->sortOrder;
}

u32 IGrMaterialGetTexturesNeeded(CIGrMaterial* m) { return m->stageBlock->texturesNeeded; }
u32 IGrMaterialGetTransformsNeeded(CIGrMaterial* m) { return m->stageBlock->transformsNeeded; }
u32 IGrMaterialIsUsable(CIGrMaterial* m) { return m->usable; }

void IGrMaterialMarkResident(CIGrMaterial* m, u32 deviceId, u32 setting, f32 weight) {
    GrTextureSet* s = m->textureSet;
    for (u32 i = 0; i < s->textures.count; i++) s->ids.data[i] = IGrTextureGetId(s->textures.data[i]);
    GrIdSetResident(deviceId, s->ids.count, s->ids.data, m->stageBlock->ResidencyMask(setting), weight);
}

CIGrMaterial* IGrMaterialCreate(u32 count, CIGrTexture* const* textures, const u32* ops, const u32* stageFlags,
                                const i32* textureSlots, const i32* transformSlots, u32 flags, u32 sortOrder) {
    if (!count || !textures || !ops || sortOrder > 16) EdAssertFail("", GRMAT, __LINE__);
    // At the highest stage above 0 whose op is 0 every stage before it is dropped.
    u32 start = 0;
    for (u32 i = count; i-- > 1;) {
        if (ops[i] >= 16) EdAssertFail("", GRMAT, __LINE__);
        if (ops[i] == 0) {
            start = i;
            break;
        }
    }
    if (ops[start] >= 16) EdAssertFail("", GRMAT, __LINE__);
    u32 n = count - start;
    textures += start;
    ops += start;
    if (stageFlags) {
        stageFlags += start;
        CheckStageFlags(n, stageFlags);
    }
    if (textureSlots) textureSlots += start;
    if (transformSlots) transformSlots += start;
    GrTextureSet* set = InternSet(n, textures);
    GrPlainBlock* block = InternPlainBlock(n, ops, stageFlags, textureSlots, transformSlots, flags, sortOrder);
    bool translucent = block->blockFlags & 0x4000000;
    u32 order = sortOrder;
    if (order == 0) {
        order = (flags & 0x100000) ? 12 : (flags & 0x200000) ? 13 : (flags & 0x400000) ? 14 : translucent ? 11 : 2;
    } else if (translucent && order <= 3) {
        LogPrintf(2, "Sort order %u not valid for translucent material", order);
        order = 11;
    } else if (!translucent && !(order <= 3 || (order >= 12 && order <= 14))) {
        LogPrintf(2, "Sort order %u not valid for opaque material", order);
        order = 2;
    }
    u32 materialFlags = flags;
    if (!(block->blockFlags & 0x400000)) materialFlags &= ~(0x20000u | 0x40000u | 0x80000u);
    // A new set or block that no material takes ends here with its last reference.
    GrRef(set);
    GrRef(block);
    CIGrMaterial* m = InternMaterial(set, block, materialFlags, order);
    GrRef(m);
    GrRelease(set);
    GrRelease(block);
    return m;
}

HGrMaterial GrMaterialCreate(u32 count, const HGrTexture* textures, const u32* ops, const u32* stageFlags,
                             const i32* textureSlots, const i32* transformSlots, u32 flags, u32 sortOrder) {
    if (!count || !textures || !ops || sortOrder > 16) EdAssertFail("", GRMAT, __LINE__);
    Array<CIGrTexture*> objects;
    for (u32 i = 0; i < count; i++) {
        auto* t = static_cast<CIGrTexture*>(HandleGetObject(textures[i], GR_KEY_TEXTURE));
        if (!t) return nullptr;
        objects.Add(t);
    }
    CIGrMaterial* m = IGrMaterialCreate(count, objects.data, ops, stageFlags, textureSlots, transformSlots, flags,
                                        sortOrder);
    HGrMaterial h = HandleCreate(m, "HGrMaterial", GR_KEY_MATERIAL, nullptr, nullptr);
    GrRelease(m);
    return h;
}

void GrMaterialFrameStep() {}

void GrMatGetTextureIds(u32 textureSetId, u32* count, const u32** ids) {
    auto* s = GrLookup<GrTextureSet>(GR_KIND_TEXTURE_SET, textureSetId);
    for (u32 i = 0; i < s->textures.count; i++) s->ids.data[i] = IGrTextureGetId(s->textures.data[i]);
    *count = s->ids.count;
    *ids = s->ids.data;
}
