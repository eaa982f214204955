// Dyes and components: one part of a player composite, a composite id with its geometry, its
// four textures (from the texture cache) and its two dyes.
#include "Av/CpsInt.h"
#include "Base/Rtl/EdError.h"

namespace {

const char kCpsComponentSrc[] = "CpsComponent";

// The component takes ownership of the dye and deletes the one it replaces. Null just clears the
// place.
void SetDye(CICompositeComponent* c, u32 i, CICompositeDye* dye) {
    delete c->dyes[i];
    c->dyes[i] = dye;
}

}  // namespace

CICompositeDye* CpsDyeFromValues(const f32 values[5]) {
    CICompositeDye* d = new CICompositeDye;
    for (u32 i = 0; i < 5; i++) d->v[i] = values[i];
    return d;
}

CICompositeDye* CpsDyeFromEntry(const ConstDyeRec* e) {
    // The bytes {128, 64, 128, 64, 128} become {0, 1, pi, 1, 1}.
    const f32 v[5] = {((f32)e->b[0] - 128.0f) / 255.0f, 4.0f * e->b[1] / 256.0f,
                      2.0f * 3.14159265358979f * e->b[2] / 256.0f, 4.0f * e->b[3] / 256.0f, 2.0f * e->b[4] / 256.0f};
    return CpsDyeFromValues(v);
}

CICompositeComponent::~CICompositeComponent() { CpsComponentClear(this); }

// Replaces id, geometry and textures but leaves the dyes alone; those are set by separate calls or
// removed by CpsComponentClear.
u32 CpsComponentSet(CICompositeComponent* c, u32 id, u32 sex, u32 resolution) {
    if (!id) EdAssertFail("", kCpsComponentSrc, ED_LINE(33));
    const CpsRecord* r = CpsDataGetRecord(id);
    // The offset selects the half of the record for the sex: 0 reads geometry from word 1 and
    // textures from words 2-5, 5 reads word 6 and words 7-10.
    u32 v = sex == 1 ? 5 : 0;
    u32 flags = (r->w[0] & CPS_DATA_ADDS_TO_BASE) ? (u32)CPS_COMP_ADDS : 0u;
    if (resolution == 1) flags |= CPS_COMP_HALF;
    // An item takes a dye only where the record has a mask, or for texture 1 where the data word
    // allows it without one. Classes below the items take both dyes.
    if (CpsRecordClass(r) >= CPS_CLASS_ITEM) {
        if (r->w[v + 3]) flags |= CPS_COMP_DYE0;
        if (r->w[v + 5] || (r->w[0] & CPS_DATA_DYE_TEXTURE1)) flags |= CPS_COMP_DYE1;
    } else {
        flags |= CPS_COMP_DYE0 | CPS_COMP_DYE1;
    }
    c->variant = v;
    c->id = id;
    c->geometry = r->w[v + 1];
    for (u32 i = 0; i < 4; i++) {
        HandleCloseSafe(c->textures[i]);
        c->textures[i] = nullptr;
        u32 file = r->w[v + 2 + i];
        if (!file) continue;
        u32 synthesized = 0;
        c->textures[i] = CpsCacheGetTexture(file, resolution == 1 ? CPS_CACHE_HALF : CPS_CACHE_SYNTHESIZE, &synthesized);
        if (synthesized) flags |= CPS_COMP_SUBSTITUTE << i;
    }
    c->flags = flags;
    return (flags & (15 * CPS_COMP_SUBSTITUTE)) ? 1 : 0;
}

void CpsComponentClear(CICompositeComponent* c) {
    c->flags = 0;
    c->variant = 0;
    c->id = 0;
    c->geometry = 0;
    for (HGrTexture& t : c->textures) {
        HandleCloseSafe(t);
        t = nullptr;
    }
    SetDye(c, 0, nullptr);
    SetDye(c, 1, nullptr);
}

u32 CpsComponentGetGeometry(const CICompositeComponent* c, u32* addsToBase) {
    if (addsToBase) *addsToBase = (c->flags & CPS_COMP_ADDS) ? 1 : 0;
    return c->geometry;
}

void CpsComponentSetDye0(CICompositeComponent* c, const ConstDyeRec* entry) { SetDye(c, 0, CpsDyeFromEntry(entry)); }
void CpsComponentSetDye1(CICompositeComponent* c, const ConstDyeRec* entry) { SetDye(c, 1, CpsDyeFromEntry(entry)); }

// Two separate objects are made from the same values, because each place deletes its own dye.
void CpsComponentSetDyes(CICompositeComponent* c, const f32 values[5]) {
    SetDye(c, 0, CpsDyeFromValues(values));
    SetDye(c, 1, CpsDyeFromValues(values));
}

u32 CpsComponentRefreshSubstitutes(CICompositeComponent* c) {
    if (!(c->flags & (15 * CPS_COMP_SUBSTITUTE))) return 0;
    if (!c->id) EdAssertFail("", kCpsComponentSrc, ED_LINE(88));
    const CpsRecord* r = CpsDataGetRecord(c->id);
    for (u32 i = 0; i < 4; i++) {
        if (!(c->flags & (CPS_COMP_SUBSTITUTE << i))) continue;
        u32 synthesized = 0;
        HGrTexture t = CpsCacheGetTexture(r->w[c->variant + 2 + i], (c->flags & CPS_COMP_HALF) ? (u32)CPS_CACHE_HALF : 0u,
                                          &synthesized);
        if (synthesized) {
            HandleClose(t);
            continue;
        }
        if (!c->textures[i]) EdAssertFail("", kCpsComponentSrc, ED_LINE(99));
        HandleClose(c->textures[i]);
        c->textures[i] = t;
        // Clearing the bit ends the polling for this texture; the result drops to 0 once all four
        // bits are clear.
        c->flags &= ~(CPS_COMP_SUBSTITUTE << i);
    }
    return (c->flags & (15 * CPS_COMP_SUBSTITUTE)) ? 1 : 0;
}
