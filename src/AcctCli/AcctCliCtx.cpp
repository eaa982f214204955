// The account client's context in property slot 10: its life, the feature counts, the bit
// arrays of the unlocks and the queries the windows use.
#include <new>

#include "AcctCli/AcctCliInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Const/Const.h"
#include "Fr/Fr.h"
#include "ItCli/ItCli.h"

namespace {

const char kSrc[] = "AcctCli";

void Clear(AcctCliCtx* c, bool notify) {
    c->features.FreeStorage();
    AcctCliTemplateClear(&c->store, notify);
    c->heroBits.FreeStorage();
    AcctCliPvpFree(&c->pvp);
    AcctCliPvpFree(&c->staging);
    c->skillBits.FreeStorage();
    c->flags = 0;
}

void* CreateSlot() {
    void* block = MemAlloc(sizeof(AcctCliCtx), MEM_FLAG_ZERO, kSrc, __LINE__);
    AcctCliCtx* c = new (block) AcctCliCtx();
    c->features.InitGrow21();
    AcctCliTemplateInit(&c->store);
    Clear(c, true);
    return c;
}

void DestroySlot(void* object) {
    AcctCliCtx* c = (AcctCliCtx*)object;
    Clear(c, false);
    AcctCliTemplateFree(&c->store);
    c->~AcctCliCtx();
    MemFree(c);
}

// The context factory of slot 10 and the formats, both before start-up.
struct AcctCliStatic {
    AcctCliStatic() {
        AcctCliRegisterContext();
        AcctCliRegister();
    }
} s_static;

}  // namespace

void AcctCliRegisterContext() {
    PropSetCreator(PROP_SLOT_ACCOUNT, CreateSlot);
    PropSetDestroyer(PROP_SLOT_ACCOUNT, DestroySlot);
}

AcctCliCtx* AcctCliGetCtx() {
    AcctCliCtx* c = (AcctCliCtx*)PropGet(PROP_SLOT_ACCOUNT);
    ED_ASSERT(c != nullptr, kSrc, __LINE__);
    return c;
}

void AcctCliPost(u32 code, const void* payload) { FrPostNotice(code, (void*)payload, nullptr); }

void AcctCliStart() {}

void AcctCliReset() {
    AcctCliCtx* c = AcctCliGetCtx();
    c->features.FreeStorage();
    AcctCliPvpFree(&c->staging);
}

// ---- bit arrays ----

void AcctCliBitSet(Array<u32>* bits, u32 n) {
    if (n / 32 >= bits->count) bits->GrowCount(n / 32 + 1, true);
    bits->data[n / 32] |= 1u << (n % 32);
}

void AcctCliBitClear(Array<u32>* bits, u32 n) {
    if (n / 32 >= bits->count) return;
    bits->data[n / 32] &= ~(1u << (n % 32));
    u32 k = bits->count;
    while (k && bits->data[k - 1] == 0) k--;
    bits->Truncate(k);
}

u32 AcctCliBitIsSet(const Array<u32>* bits, u32 n) {
    return bits && n / 32 < bits->count ? (bits->data[n / 32] >> (n % 32)) & 1 : 0;
}

// ---- PvP item unlocks ----

void AcctCliPvpFree(AcctCliPvpSide* side) {
    side->pool.FreeStorage();
    side->entries.FreeStorage();
    side->bits.FreeStorage();
}

i32 AcctCliPvpFind(const AcctCliPvpSide& side, u32 id) {
    u32 lo = 0, hi = side.entries.count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (side.entries.data[mid].id < id) lo = mid + 1;
        else hi = mid;
    }
    return lo < side.entries.count && side.entries.data[lo].id == id ? (i32)lo : -1;
}

u32 AcctCliGetPvpItemWords(u32 itemId, const u32** words) {
    AcctCliCtx* c = AcctCliGetCtx();
    *words = nullptr;
    if (AcctCliBitIsSet(&c->pvp.bits, itemId)) {
        i32 k = AcctCliPvpFind(c->pvp, itemId);
        ED_ASSERT(k >= 0, "AcctCliUnlock", __LINE__);
        const AcctCliPvpEntry& e = c->pvp.entries.data[k];
        *words = e.count ? c->pvp.pool.data + e.first : nullptr;
        return e.count;
    }
    // The upgrade table's rows carry no modifier list of their own: an item that is not
    // unlocked is described without modifiers.
    return 0;
}

void AcctCliGetPvpItemText(u32 itemId, u32 flags, const CodedString** name, const CodedString** description) {
    const u32* words = nullptr;
    u32 count = AcctCliGetPvpItemWords(itemId, &words);
    ItCliPvpUpgradeGetTexts(itemId, flags, count, words, name, description);
}

// ---- queries ----

namespace {

const AcctCliFeature* Feature(u32 id) {
    const Array<AcctCliFeature>& f = AcctCliGetCtx()->features;
    u32 lo = 0, hi = f.count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (f.data[mid].id < id) lo = mid + 1;
        else hi = mid;
    }
    return lo < f.count && f.data[lo].id == id ? f.data + lo : nullptr;
}

}  // namespace

u32 AcctCliGetFeatureCount(u32 id) {
    const AcctCliFeature* f = Feature(id);
    return f ? f->count : 0;
}

u32 AcctCliGetCurrentOffer() { return ACCTCLI_NO_OFFER; }

u32 AcctCliGetFeatureAvailable(u32 id) {
    const AcctCliFeature* f = Feature(id);
    return f && f->used < f->count ? f->count - f->used : 0;
}

const Array<u32>* AcctCliGetPvpUnlockBits() { return &AcctCliGetCtx()->pvp.bits; }

u32 AcctCliPvpUnlocksReceived() { return AcctCliGetCtx()->flags & ACCTCLI_FLAG_PVP_RECEIVED; }

const Array<u32>* AcctCliGetSkillUnlockBits() { return &AcctCliGetCtx()->skillBits; }
