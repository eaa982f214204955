// Sealed-deck skill pools: a fixed number of skills per profession drawn from per-profession
// lists with a seeded Park-Miller stream, plus two skills every pool gets. Every client that
// knows the seed builds the same pool.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

enum : u32 {
    SEALED_PROFESSIONS = 10,     // 1-10
    SEALED_ALL_PROFESSIONS = 11,
    SEALED_PACK_SIZE = 20,
};

struct SealedList {
    const u32* ids;
    u32 count;
};

// The lists of one profession; 3422 marks an empty entry of the fixed list.
struct SealedProfessionLists {
    SealedList normal;
    SealedList guaranteedA;
    SealedList guaranteedB;
    SealedList elite;
    SealedList fixed;
};

struct SealedDeckData {
    SealedProfessionLists professions[SEALED_PROFESSIONS + 1];  // index 1-10
    u32 common[2];
};

bool ConstSealedDeckIsMap(u32 map);   // 796, 823-836
bool ConstSealedDeckIsMapB(u32 map);  // 721-725

// Counts per profession 1-10 for a pack size.
u32 SealedEliteCount(u32 packSize, u32 profession);
u32 SealedNormalCount(u32 packSize, u32 profession);

// Draws count entries: one of list A and one of list B first (when not empty), then from a
// work pool of the rest of A and B and all of L.
void SealedPick(Array<u32>* out, const SealedList& pool, const SealedList& a, const SealedList& b,
                u32 seed, i32 count);
// Whether SealedPick with these arguments would choose the skill.
bool SealedWouldPick(u32 skill, const SealedList& pool, const SealedList& a, const SealedList& b,
                     u32 seed, i32 count);
// Appends the entries that are not 3422; answers how many.
u32 SealedAppendFixed(Array<u32>* out, const SealedList& list);
u32 SealedCountFixed(const SealedList& list);
bool SealedListHas(const SealedList& list, u32 skill);

// Appends the pool: profession 1-10 that profession's part, 11 all, 0 none (the two common
// skills come with 0 and 11). Seed 0 does nothing.
void SealedDeckBuild(Array<u32>* out, u32 seed, u32 packSize, u32 profession, u32 noElites);
// Whether the skill is in the pool of the seed for the pack size 20.
bool SealedDeckContains(u32 skill, u32 seed, u32 profession, u32 elite);

// The same over given lists.
void SealedDeckBuildFrom(const SealedDeckData* data, Array<u32>* out, u32 seed, u32 packSize,
                         u32 profession, u32 noElites);
bool SealedDeckContainsIn(const SealedDeckData* data, u32 skill, u32 seed, u32 profession, u32 elite);

// The compiled lists.
const SealedDeckData* SealedDeckGetData();
