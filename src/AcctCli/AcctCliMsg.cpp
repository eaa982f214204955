// The account channel on the game connection: 12 server messages (0x10-0x1E), no requests.
// A handler stub reads its decoded record and updates the feature counts or the unlock
// tables; an id beyond its table's range is logged and the message dropped.
#include <stdlib.h>
#include <string.h>

#include "AcctCli/AcctCliInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Const/Const.h"
#include "Net/Gc/GcModuleMsg.h"
#include "Net/Msg/MsgChannel.h"

namespace {

const char kSrc[] = "AcctCli";

using namespace GcModuleRecords;

struct RecText {
    u32 code;
    wchar text[122];
};
struct RecHero {
    u32 code;
    u32 hero;
    u32 value;
    u32 word1;
    u32 word2;
    u32 quiet;
};
struct RecHeroBits {
    u32 code;
    u32 count;
    u32 words[8];
};
struct RecSkillBits {
    u32 code;
    u32 count;
    u32 words[128];
};
struct RecPvpLive {
    u32 code;
    u32 id;
    u32 quiet;
    u32 count;
    u32 words[ACCT_PVP_WORDS];
};
struct RecPvpStage {
    u32 code;
    u32 id;
    u32 count;
    u32 words[ACCT_PVP_WORDS];
};

AcctCliCtx* Ctx() { return AcctCliGetCtx(); }

int Drop(u32 code, const char* why, u32 value) {
    LogPrintf(2, "AcctCli: message 0x%X dropped: %s %u", code, why, value);
    return 1;
}

void PostWord(u32 code, u32 value) { AcctCliPost(code, &value); }

void Replace(Array<u32>* bits, u32 count, const u32* words) {
    bits->SetAlloc(count, count);
    if (count) memcpy(bits->data, words, 4 * count);
}

u32 Clamp(u32 count, u32 most) { return count < most ? count : most; }

// ---- features ----

int On10(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    Array<AcctCliFeature>& f = Ctx()->features;
    u32 lo = 0, hi = f.count;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (f.data[mid].id < m->a) lo = mid + 1;
        else hi = mid;
    }
    if (lo < f.count && f.data[lo].id == m->a) {
        f.data[lo].count = m->b;
        f.data[lo].used = m->c;
    } else {
        f.Add({0, 0, 0});
        f.MoveRange(lo + 1, lo, f.count - 1 - lo);
        f.data[lo] = {m->a, m->b, m->c};
    }
    u32 payload[3] = {m->a, m->b, m->c};
    AcctCliPost(ACCTCLI_NOTICE_FEATURE, payload);
    return 1;
}

// ---- heroes and skills ----

int On11(void* r, void*) {
    u32 hero = ((RecWord*)r)->value;
    AcctCliBitClear(&Ctx()->heroBits, hero);
    PostWord(ACCTCLI_NOTICE_HERO_CLEARED, hero);
    return 1;
}

int On13(void* r, void*) {
    u32 skill = ((RecWord*)r)->value;
    AcctCliBitClear(&Ctx()->skillBits, skill);
    PostWord(ACCTCLI_NOTICE_SKILL_CLEARED, skill);
    return 1;
}

int On18(void* r, void*) {
    const RecHero* m = (const RecHero*)r;
    AcctCliBitSet(&Ctx()->heroBits, m->hero);
    if (!m->quiet) {
        u32 payload[4] = {m->hero, m->value, m->word1, m->word2};
        AcctCliPost(ACCTCLI_NOTICE_HERO_UNLOCKED, payload);
    }
    return 1;
}

int On19(void* r, void*) {
    const RecHeroBits* m = (const RecHeroBits*)r;
    Replace(&Ctx()->heroBits, Clamp(m->count, 8), m->words);
    AcctCliPost(ACCTCLI_NOTICE_HEROES, nullptr);
    return 1;
}

int On1D(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    if (m->a >= ACCT_SKILL_IDS) return Drop(m->code, "no such skill", m->a);
    AcctCliBitSet(&Ctx()->skillBits, m->a);
    if (!m->b) PostWord(ACCTCLI_NOTICE_SKILL_UNLOCKED, m->a);
    return 1;
}

int On1E(void* r, void*) {
    const RecSkillBits* m = (const RecSkillBits*)r;
    Replace(&Ctx()->skillBits, Clamp(m->count, 128), m->words);
    AcctCliPost(ACCTCLI_NOTICE_SKILLS, nullptr);
    return 1;
}

int On17(void* r, void*) {
    const wchar* text = ((RecText*)r)->text;
    AcctCliPost(ACCTCLI_NOTICE_TEXT, &text);
    return 1;
}

// ---- PvP items ----

int On1A(void* r, void*) {
    const RecPvpLive* m = (const RecPvpLive*)r;
    if (m->id >= ACCT_PVP_UPGRADE_COUNT) return Drop(m->code, "no such PvP item", m->id);
    AcctCliPvpSide& live = Ctx()->pvp;
    u32 count = Clamp(m->count, ACCT_PVP_WORDS);
    AcctCliBitSet(&live.bits, m->id);
    i32 k = AcctCliPvpFind(live, m->id);
    if (k < 0) {
        u32 at = 0;
        while (at < live.entries.count && live.entries.data[at].id < m->id) at++;
        live.entries.Add({0, 0, 0});
        live.entries.MoveRange(at + 1, at, live.entries.count - 1 - at);
        live.entries.data[at] = {m->id, live.pool.count, count};
        for (u32 i = 0; i < count; i++) live.pool.Add(m->words[i]);
    } else if (live.entries.data[k].count != count) {
        // The old words stay unused in the pool until the next full list.
        live.entries.data[k].first = live.pool.count;
        live.entries.data[k].count = count;
        for (u32 i = 0; i < count; i++) live.pool.Add(m->words[i]);
    } else if (count) {
        memcpy(live.pool.data + live.entries.data[k].first, m->words, 4 * count);
    }
    if (!m->quiet) {
        AcctCliPvpNotice n = {m->id, nullptr, nullptr, ConstItemPvpGetItem(m->id)->values[0]};
        AcctCliGetPvpItemText(m->id, 1, &n.name, &n.description);
        AcctCliPost(ACCTCLI_NOTICE_PVP_UNLOCKED, &n);
    }
    return 1;
}

int On1B(void* r, void*) {
    const RecPvpStage* m = (const RecPvpStage*)r;
    if (m->id >= ACCT_PVP_UPGRADE_COUNT) return Drop(m->code, "no such PvP item", m->id);
    AcctCliPvpSide& s = Ctx()->staging;
    u32 count = Clamp(m->count, ACCT_PVP_WORDS);
    AcctCliBitSet(&s.bits, m->id);
    s.entries.Add({m->id, s.pool.count, count});
    for (u32 i = 0; i < count; i++) s.pool.Add(m->words[i]);
    return 1;
}

int CompareId(const void* a, const void* b) {
    u32 x = ((const AcctCliPvpEntry*)a)->id, y = ((const AcctCliPvpEntry*)b)->id;
    if (x != y) return x < y ? -1 : 1;
    // Keeps the arrival order of one id's entries (their words come later in the pool).
    u32 p = ((const AcctCliPvpEntry*)a)->first, q = ((const AcctCliPvpEntry*)b)->first;
    return p < q ? -1 : (p > q ? 1 : 0);
}

int On1C(void*, void*) {
    AcctCliCtx* c = Ctx();
    AcctCliPvpFree(&c->pvp);
    // Moved, not copied: the staging side is left empty.
    c->pvp.pool.Attach(c->staging.pool.data, c->staging.pool.count);
    c->pvp.entries.Attach(c->staging.entries.data, c->staging.entries.count);
    c->pvp.bits.Attach(c->staging.bits.data, c->staging.bits.count);
    c->staging.pool.InitEmpty();
    c->staging.entries.InitEmpty();
    c->staging.bits.InitEmpty();
    // A list out of ascending order would leave entries the lookups by halving cannot find.
    if (c->pvp.entries.count > 1) qsort(c->pvp.entries.data, c->pvp.entries.count, sizeof(AcctCliPvpEntry), CompareId);
    c->flags |= ACCTCLI_FLAG_PVP_RECEIVED;
    AcctCliPost(ACCTCLI_NOTICE_PVP_LIST, nullptr);
    return 1;
}

int On12(void* r, void*) {
    u32 id = ((RecWord*)r)->value;
    AcctCliPvpSide& live = Ctx()->pvp;
    if (!AcctCliBitIsSet(&live.bits, id)) return 1;
    i32 k = AcctCliPvpFind(live, id);
    if (k < 0) return Drop(0x12, "PvP item without its unlock entry", id);
    AcctCliBitClear(&live.bits, id);
    live.entries.RemoveAt((u32)k);
    PostWord(ACCTCLI_NOTICE_PVP_REMOVED, id);
    return 1;
}

// ---- the formats ----

const u32 kIn10[] = {0x10, 0x204, 0x204, 0x204};
const u32 kIn11[] = {0x11, 0x104};
const u32 kIn12[] = {0x12, 0x204};
const u32 kIn13[] = {0x13, 0x204};
const u32 kIn17[] = {0x17, 0x7A17};
const u32 kIn18[] = {0x18, 0x104, 0x104, 0x404, 0x404, 0x104};
const u32 kIn19[] = {0x19, 0x82B, 0x6};
const u32 kIn1A[] = {0x1A, 0x204, 0x104, 0x400C, 0x404};
const u32 kIn1B[] = {0x1B, 0x204, 0x400C, 0x404};
const u32 kIn1C[] = {0x1C};
const u32 kIn1D[] = {0x1D, 0x204, 0x104};
const u32 kIn1E[] = {0x1E, 0x802B, 0x6};

const GcModuleInFormat kIn[] = {
    GcModuleIn<Rec3>(kIn10, On10),        GcModuleIn<RecWord>(kIn11, On11),    GcModuleIn<RecWord>(kIn12, On12),
    GcModuleIn<RecWord>(kIn13, On13),     GcModuleIn<RecText>(kIn17, On17),    GcModuleIn<RecHero>(kIn18, On18),
    GcModuleIn<RecHeroBits>(kIn19, On19), GcModuleIn<RecPvpLive>(kIn1A, On1A), GcModuleIn<RecPvpStage>(kIn1B, On1B),
    GcModuleIn<RecEmpty>(kIn1C, On1C),    GcModuleIn<Rec2>(kIn1D, On1D),       GcModuleIn<RecSkillBits>(kIn1E, On1E),
};
static_assert(sizeof(kIn) / sizeof(kIn[0]) == 12, "12 server messages");

}  // namespace

void AcctCliRegister() { GcModuleRegister(kSrc, nullptr, 0, kIn, sizeof(kIn) / sizeof(kIn[0])); }
