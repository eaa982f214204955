// The account client's parts as they call each other.
#pragma once
#include "AcctCli/AcctCli.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"

struct AcctCliFeature {
    u32 id;
    u32 count;
    u32 used;
};

struct AcctCliPvpEntry {
    u32 id;
    u32 first;  // index of the first word in the pool
    u32 count;
};

// PvP item unlocks: a word pool, entries sorted by id, and the bits of the unlocked ids.
struct AcctCliPvpSide {
    Array<u32> pool;
    Array<AcctCliPvpEntry> entries;
    Array<u32> bits;
};

struct AcctCliTplFolder {
    u32 id;
    wchar name[ACCT_TEMPLATE_NAME_CHARS];
    u32 type;
    HashLinks links;
};

struct AcctCliTplEntry {
    u32 id;
    wchar name[ACCT_TEMPLATE_NAME_CHARS];
    // Its file below the type folder: the name as found on disk, which the name rule may
    // have changed ("Fire.Spec.txt" is the entry FireSpec), else the name itself.
    wchar file[ACCT_TEMPLATE_NAME_CHARS];
    u32 flag;
    u32 type;
    AcctSkillTemplate skill;
    AcctEquipTemplate equip;
    HashLinks links;
};

template <class T>
struct AcctCliTplTable {
    Array<T*> byId;   // slot 0 reserved
    Array<u32> free;  // freed ids, the last freed on top
    Hash<T> byKey;
};

struct AcctCliTemplateStore {
    u32 scan[2];  // 0 not scanned, 1 scanning, 2 scanned
    AcctCliTplTable<AcctCliTplFolder> folders;
    AcctCliTplTable<AcctCliTplEntry> templates;
};

enum : u32 {
    ACCTCLI_FLAG_PVP_RECEIVED = 0x1,
};

struct AcctCliCtx {
    Array<AcctCliFeature> features;
    AcctCliTemplateStore store;
    Array<u32> heroBits;
    AcctCliPvpSide pvp;
    AcctCliPvpSide staging;
    Array<u32> skillBits;
    u32 flags;
};

AcctCliCtx* AcctCliGetCtx();
void AcctCliPost(u32 code, const void* payload);

// Bit arrays of u32 words that never keep trailing zero words.
void AcctCliBitSet(Array<u32>* bits, u32 n);
void AcctCliBitClear(Array<u32>* bits, u32 n);

// PvP item unlocks.
void AcctCliPvpFree(AcctCliPvpSide* side);
// The entry of an id in a sorted side (index), or -1.
i32 AcctCliPvpFind(const AcctCliPvpSide& side, u32 id);
// The modifier words that describe a PvP item: its stored words when it is unlocked, else
// the table's. Returns the count.
u32 AcctCliGetPvpItemWords(u32 itemId, const u32** words);

// The template store's life.
void AcctCliTemplateInit(AcctCliTemplateStore* s);
void AcctCliTemplateClear(AcctCliTemplateStore* s, bool notify);
void AcctCliTemplateFree(AcctCliTemplateStore* s);
