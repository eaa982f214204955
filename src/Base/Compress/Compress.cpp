// The dictionary coder: parses the input into literals, matches within the input and, with
// a reference buffer, copies from the reference, and writes them in Huffman-coded blocks.
#include "Base/Compress/Compress.h"

#include <stdint.h>
#include <string.h>

#include "Base/Compress/Bits.h"
#include "Base/Compress/Encode.h"
#include "Base/Compress/Format.h"
#include "Base/Compress/Huffman.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"

namespace {

enum : u32 {
    HASH3_MASK = 0x7FFF,
    HASH6_MASK = 0x3FFFF,
    WINDOW_MASK = 0x7FFF,
    INPUT_SLOTS = 32768,
    REF_HEADS = 1u << 18,
    MIN_MATCH = 3,
    MIN_COPY = 6,
    BLOCK_MAX_TOKENS = 65536,
    BLOCK_RULE_LIMIT = 5120,
    TOKEN_RESERVE = 16384,
    MATCH_TOKEN = 256,  // main token of a match: 256 + (length - 3)
    COPY_TOKEN = 512,   // main token of a reference copy: 512 + (length - 6)
    MAX_MAGNITUDE = 0x7FFFFFFF,
};

// Farther back than any distance, and one byte repeated, so that a table of them is set
// with memset.
const i32 NO_POSITION = (i32)0x80808080;

// The byte hash table: fixed pseudo-random values (they decide which matches are found,
// not the format).
struct HashTable {
    u32 v[256];
};
constexpr HashTable MakeHashTable() {
    HashTable t = {};
    u64 x = 0x243F6A8885A308D3ull;
    for (u32 i = 0; i < 256; i++) {
        x += 0x9E3779B97F4A7C15ull;
        u64 z = x;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        t.v[i] = (u32)z;
    }
    return t;
}
constexpr HashTable kHash = MakeHashTable();

inline u32 Hash3(const u8* p) { return (kHash.v[p[0]] + kHash.v[p[1]] + kHash.v[p[2]]) & HASH3_MASK; }
inline u32 Hash6(const u8* p) {
    return (kHash.v[p[0]] + kHash.v[p[1]] + kHash.v[p[2]] + kHash.v[p[3]] + kHash.v[p[4]] +
            kHash.v[p[5]]) &
           HASH6_MASK;
}

// Length of the common prefix of a and b, at most limit.
inline u32 MatchLength(const u8* a, const u8* b, u32 start, u32 limit) {
    u32 n = start;
    while (n + 8 <= limit) {
        u64 x, y;
        memcpy(&x, a + n, 8);
        memcpy(&y, b + n, 8);
        u64 diff = x ^ y;
        if (diff) return n + ((u32)__builtin_ctzll(diff) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n]) n++;
    return n;
}

// The first two links of a position, kept together: a search reads both where it starts.
struct ChainLinks {
    u16 back1, back2;
};

struct Token {
    u32 kind;  // 0 none, 1 input match, 2 reference copy
    u32 length;
    u32 distance;  // input match
    i64 position;  // reference copy: position in the reference
};

struct Coder {
    const u8* src;
    u32 n;
    const u8* ref;
    u32 refN;
    u32 mode;
    // The input match index: the newest position of each 3-byte hash, and per position (by
    // position AND 0x7FFF) how far back the places one, two and four places down its chain
    // lie. The two skip links let a search follow four places of a chain at once instead of
    // waiting on each load in turn. Distances are held to 0xFFFF: anything beyond 32768 is
    // outside the window either way.
    i32* head;
    ChainLinks* links;
    u16* back4;
    i32* refHead;
    u32 refMask;  // the reference index's slots - 1: a short reference gets fewer slots
    i32* refChain;
    Array<u16> mainTokens;
    Array<u16> distTokens;
    Array<i32> offsetTokens;
    u32 freqMain[CMP_MAIN_SYMBOLS_REFERENCE];
    u32 freqDist[CMP_DISTANCE_SYMBOLS];
    u32 freqOffset[CMP_OFFSET_SYMBOLS];
    u32 matches;  // matches and reference copies in the block
    u32 mark;     // the block rule's mark m
    i64 refPos;   // R
    i64 lastCopy; // L
    // Hashes of the last few positions hashed, by position AND 7: a search hashes the
    // positions two and four bytes on, which the next searches use again.
    u32 hashPos[8];
    u32 hashValue[8];
    CmpBitWriter writer;
    u64 giveUp;   // coded output of at least this many bytes is not kept
    bool abandoned;
};

// The 3-byte hash of position p.
inline u32 HashAt(Coder* c, u32 p) {
    u32 k = p & 7;
    if (c->hashPos[k] != p) {
        c->hashPos[k] = p;
        c->hashValue[k] = Hash3(c->src + p);
    }
    return c->hashValue[k];
}

inline u32 Load32(const u8* p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

// What a search at a position has read of its chain: the insertion of that position needs
// the same three places.
struct ChainStart {
    u32 hash;
    i32 p1, p2, p4;  // one, two and four places down the chain from the new position
};

enum : u32 { FAR_BACK = 0xFFFF };

// The distance from i back to place p, or FAR_BACK when p is outside the window.
inline u16 BackTo(u32 i, i32 p, i32 oldest) { return p >= oldest ? (u16)(i - (u32)p) : (u16)FAR_BACK; }

// Links position i in at the head of its chain. A place beyond one outside the window is
// never read (its slot may already hold a newer position) and counts as outside too.
inline __attribute__((always_inline)) void LinkInput(Coder* c, u32 i, const ChainStart* at) {
    i32 oldest = (i32)i - (i32)CMP_MAX_DISTANCE;
    u32 slot = i & WINDOW_MASK;
    bool near1 = at->p1 >= oldest, near2 = near1 && at->p2 >= oldest;
    ChainLinks* l = &c->links[slot];
    l->back1 = BackTo(i, at->p1, oldest);
    l->back2 = near1 ? BackTo(i, at->p2, oldest) : (u16)FAR_BACK;
    c->back4[slot] = near2 ? BackTo(i, at->p4, oldest) : (u16)FAR_BACK;
    c->head[at->hash] = (i32)i;
}

void InsertInput(Coder* c, u32 i) {
    if ((u64)i + 4 > c->n) return;  // only positions up to n - 4
    ChainStart at;
    at.hash = HashAt(c, i);
    at.p1 = c->head[at.hash];
    at.p2 = at.p4 = NO_POSITION;
    i32 oldest = (i32)i - (i32)CMP_MAX_DISTANCE;
    // The slot of a place outside the window may hold a newer position: read no further.
    if (at.p1 >= oldest) {
        at.p2 = at.p1 - c->links[(u32)at.p1 & WINDOW_MASK].back1;
        if (at.p2 >= oldest) at.p4 = at.p2 - c->links[(u32)at.p2 & WINDOW_MASK].back2;
    }
    LinkInput(c, i, &at);
}

// Inserts the position just searched, from what the search read.
void InsertSearched(Coder* c, u32 i, const ChainStart* at) {
    if ((u64)i + 4 > c->n) return;
    LinkInput(c, i, at);
}

// Longest match for position i within the last 32768 bytes; 0 when none of 3 or more.
// Candidates are taken in chain order, newest first, and the search stops exactly where a
// plain walk of the chain would; four consecutive places are in flight at a time. A
// candidate is compared in full only when the 4 bytes ending at offset best agree (the first
// 3 while best is 2), which every longer match needs.
u32 SearchInput(Coder* c, u32 i, u32* distance, ChainStart* at) {
    const u8* s = c->src;
    u32 n = c->n;
    if ((u64)i + 2 >= n) return 0;
    u32 limit = n - i < CMP_MAX_MATCH ? n - i : CMP_MAX_MATCH;
    const u8* cur = s + i;
    const ChainLinks* links = c->links;
    const u16* back4 = c->back4;
    i32 oldest = (i32)i - (i32)CMP_MAX_DISTANCE;
    at->hash = HashAt(c, i);
    // Where literals follow each other every position is searched: start the loads of the
    // searches two and four bytes on.
    if ((u64)i + 7 < n) {
        __builtin_prefetch(&c->head[HashAt(c, i + 4)]);
        i32 p = c->head[HashAt(c, i + 2)];
        __builtin_prefetch(&links[(u32)p & WINDOW_MASK]);
    }
    // Places 0-3 of the chain. The walk stops at the first place outside the window, so
    // nothing is read through the slot of such a place.
    i32 j0 = c->head[at->hash];
    at->p1 = j0;
    at->p2 = at->p4 = NO_POSITION;
    if (j0 < oldest) return 0;
    const ChainLinks* l0 = &links[(u32)j0 & WINDOW_MASK];
    i32 j1 = j0 - l0->back1;
    i32 j2 = j0 - l0->back2;
    i32 j3 = NO_POSITION;
    if (j1 >= oldest) j3 = j1 - links[(u32)j1 & WINDOW_MASK].back2;
    at->p2 = j1;
    at->p4 = j3;

    u32 best = 2;
    u32 dist = 0;
    u32 k = 0;        // candidates examined
    u32 check = 63;   // the next candidate number at which the walk may stop
    u32 off = 0, mask = 0xFFFFFF;
    u32 word = limit >= 4 ? Load32(cur) : (u32)cur[0] | (u32)cur[1] << 8 | (u32)cur[2] << 16;
#define CMP_SEARCH_STOPS(j)                                       \
    if (j < oldest) goto done;                                    \
    if (k == check) {                                             \
        if (best > 9 || k == 255) goto done;                      \
        check += 64;                                              \
    }
#define CMP_SEARCH_TEST(j)                                        \
    {                                                             \
        const u8* cand = s + j;                                   \
        if (((Load32(cand + off) ^ word) & mask) == 0) {          \
            u32 len = MatchLength(cur, cand, 0, limit);           \
            if (len > best) {                                     \
                best = len;                                       \
                dist = i - (u32)j;                                \
                if (best == limit) goto done;                     \
                off = best - 3;                                   \
                mask = 0xFFFFFFFF;                                \
                word = Load32(cur + off);                         \
            }                                                     \
        }                                                         \
        k++;                                                      \
    }
#define CMP_SEARCH_STEP(j, next)                                  \
    {                                                             \
        CMP_SEARCH_STOPS(j)                                       \
        next = j - back4[(u32)j & WINDOW_MASK];                   \
        CMP_SEARCH_TEST(j)                                        \
    }
    if (j3 < oldest) {
        // The chain ends within its first three places (as most do where literals follow
        // each other): the skip links are not read.
        CMP_SEARCH_STOPS(j0)
        CMP_SEARCH_TEST(j0)
        CMP_SEARCH_STOPS(j1)
        CMP_SEARCH_TEST(j1)
        CMP_SEARCH_STOPS(j2)
        CMP_SEARCH_TEST(j2)
        goto done;
    }
    for (;;) {
        i32 n0, n1, n2, n3;
        CMP_SEARCH_STEP(j0, n0)
        CMP_SEARCH_STEP(j1, n1)
        CMP_SEARCH_STEP(j2, n2)
        CMP_SEARCH_STEP(j3, n3)
        j0 = n0;
        j1 = n1;
        j2 = n2;
        j3 = n3;
    }
#undef CMP_SEARCH_STOPS
#undef CMP_SEARCH_TEST
#undef CMP_SEARCH_STEP
done:
    if (best < 3) return 0;
    *distance = dist;
    return best;
}

// Longest copy from the reference for position i; 0 when none of 6 or more.
u32 SearchReference(Coder* c, u32 i, i64* position) {
    const u8* s = c->src;
    u32 n = c->n;
    u32 best = 5;
    if ((u64)i + best >= n) return 0;
    const u8* cur = s + i;
    // With fewer slots than hashes a slot's chain holds the positions of several hashes
    // (each still from the highest down): the others are passed over and not counted.
    u32 h = Hash6(cur);
    bool shared = c->refMask != HASH6_MASK;
    i32 d = c->refHead[h & c->refMask];
    for (u32 seen = 0; d >= 0; d = c->refChain[d]) {
        if (shared && Hash6(c->ref + d) != h) continue;
        u32 k = seen++;
        if (k % 64 == 63 && (best > 12 || k == 255)) break;
        if (i + best >= n) break;
        u64 end = (u64)(u32)d + best;
        if (end >= c->refN || end >= n) continue;
        const u8* cand = c->ref + d;
        if (cand[best] != cur[best] || memcmp(cand, cur, MIN_COPY) != 0) continue;
        i64 offset = (i64)d - c->refPos;
        if (offset > (i64)MAX_MAGNITUDE - 1024 || offset < -(i64)MAX_MAGNITUDE + 1024) continue;
        u32 limit = c->refN - (u32)d;
        if (n - i < limit) limit = n - i;
        if (limit > CMP_MAX_COPY) limit = CMP_MAX_COPY;
        u32 len = MatchLength(cur, cand, MIN_COPY, limit);
        if (len > best) {
            best = len;
            *position = d;
            if (len == CMP_MAX_COPY) break;
        }
    }
    return best > 5 ? best : 0;
}

u32 OffsetSymbol(i32 offset) {
    return offset <= 0 ? 2 * CmpDistCode((u32)-(i64)offset) + 1 : 2 * CmpDistCode((u32)offset);
}

void WriteBlock(Coder* c) {
    u32 tokens = c->mainTokens.count;
    CmpBitWriter* w = &c->writer;
    CmpHuffCode mainCodes[CMP_MAIN_SYMBOLS_REFERENCE];
    CmpHuffCode distCodes[CMP_DISTANCE_SYMBOLS];
    CmpHuffCode offsetCodes[CMP_OFFSET_SYMBOLS];
    u32 mainSymbols = c->mode == CMP_MODE_REFERENCE ? CMP_MAIN_SYMBOLS_REFERENCE : CMP_MAIN_SYMBOLS_PLAIN;
    CmpHuffBuild(mainSymbols, c->freqMain, w, mainCodes);
    CmpHuffBuild(CMP_DISTANCE_SYMBOLS, c->freqDist, w, distCodes);
    if (c->mode == CMP_MODE_REFERENCE) CmpHuffBuild(CMP_OFFSET_SYMBOLS, c->freqOffset, w, offsetCodes);
    // Every code is checked once here, so the symbols go out without a check each.
    CmpHuffCheckCodes(mainSymbols, mainCodes);
    CmpHuffCheckCodes(CMP_DISTANCE_SYMBOLS, distCodes);
    if (c->mode == CMP_MODE_REFERENCE) CmpHuffCheckCodes(CMP_OFFSET_SYMBOLS, offsetCodes);
    CmpBitWrite(w, (tokens + CMP_BLOCK_UNIT - 1) / CMP_BLOCK_UNIT - 1, 4);

    const u16* dist = c->distTokens.data;
    const i32* offs = c->offsetTokens.data;
    for (u32 t = 0; t < tokens; t++) {
        u32 tok = c->mainTokens.data[t];
        if (tok < MATCH_TOKEN) {
            CmpBitWriteCode(w, mainCodes[tok].code, mainCodes[tok].length);
        } else if (tok < COPY_TOKEN) {
            u32 v = tok - MATCH_TOKEN;
            u32 k = CmpLengthCode(v);
            CmpBitWriteCode(w, mainCodes[CMP_MATCH_SYMBOL + k].code, mainCodes[CMP_MATCH_SYMBOL + k].length);
            CmpBitWrite(w, v, CmpLengthExtra(k));
            u32 dv = *dist++;
            u32 m = CmpDistCode(dv);
            CmpBitWriteCode(w, distCodes[m].code, distCodes[m].length);
            CmpBitWrite(w, dv, CmpDistExtra(m));
        } else {
            u32 v = tok - COPY_TOKEN;
            u32 k = CmpLengthCode(v);
            CmpBitWriteCode(w, mainCodes[CMP_COPY_SYMBOL + k].code, mainCodes[CMP_COPY_SYMBOL + k].length);
            CmpBitWrite(w, v, CmpLengthExtra(k));
            i32 o = *offs++;
            u32 mag = o < 0 ? (u32)-(i64)o : (u32)o;
            const CmpHuffCode& oc = offsetCodes[OffsetSymbol(o)];
            CmpBitWriteCode(w, oc.code, oc.length);
            CmpBitWrite(w, mag, CmpDistExtra(CmpDistCode(mag)));
        }
    }

    c->mainTokens.Truncate(0);
    c->distTokens.Truncate(0);
    c->offsetTokens.Truncate(0);
    memset(c->freqMain, 0, sizeof(c->freqMain));
    memset(c->freqDist, 0, sizeof(c->freqDist));
    memset(c->freqOffset, 0, sizeof(c->freqOffset));
    c->matches = 0;
    c->mark = 0;
    // Output that already reaches the source's size will be stored instead.
    if (CmpBitWriterBytes(w) >= c->giveUp) c->abandoned = true;
}

// The block rule, applied whenever the main token count becomes a multiple of 4096.
void TokenAdded(Coder* c) {
    u32 count = c->mainTokens.count;
    if (count % CMP_BLOCK_UNIT) return;
    if (count == BLOCK_MAX_TOKENS) {
        WriteBlock(c);
        return;
    }
    u32 m = c->matches;
    if ((u32)(2 * m - c->mark) < BLOCK_RULE_LIMIT)
        c->mark = m;
    else
        WriteBlock(c);
}

void EmitLiteral(Coder* c, u8 b) {
    c->mainTokens.Add(b);
    c->freqMain[b]++;
    c->refPos++;
    TokenAdded(c);
}

void EmitToken(Coder* c, const Token* t) {
    if (t->kind == 1) {
        c->mainTokens.Add((u16)(MATCH_TOKEN + t->length - MIN_MATCH));
        c->distTokens.Add((u16)(t->distance - 1));
        c->freqMain[CMP_MATCH_SYMBOL + CmpLengthCode(t->length - MIN_MATCH)]++;
        c->freqDist[CmpDistCode(t->distance - 1)]++;
        c->refPos += t->length;
    } else {
        i32 offset = (i32)(t->position - c->refPos);
        c->mainTokens.Add((u16)(COPY_TOKEN + t->length - MIN_COPY));
        c->offsetTokens.Add(offset);
        c->freqMain[CMP_COPY_SYMBOL + CmpLengthCode(t->length - MIN_COPY)]++;
        c->freqOffset[OffsetSymbol(offset)]++;
        i64 apart = t->position - c->lastCopy;
        i64 near = (i64)CMP_COPY_BIAS + 256;
        if (apart > near || apart < -near)
            c->refPos += t->length;
        else
            c->refPos = t->position + t->length;
        c->lastCopy = t->position;
    }
    c->matches++;
    TokenAdded(c);
}

// One step of lazy evaluation: a match found at i is held back while the match at i + 1
// is looked at, and the longer one wins.
void Parse(Coder* c) {
    Token pending = {};
    u32 n = c->n;
    u32 i = 0;
    while (i < n && !c->abandoned) {
        Token found = {};
        // A pending token of the longest possible length wins whatever is found here.
        u32 longest = c->mode == CMP_MODE_REFERENCE ? CMP_MAX_COPY : CMP_MAX_MATCH;
        if (pending.kind && pending.length >= longest) {
            EmitToken(c, &pending);
            for (u32 k = i; k <= i + pending.length - 2; k++) InsertInput(c, k);
            i = i - 1 + pending.length;
            pending.kind = 0;
            continue;
        }
        u32 dist = 0;
        ChainStart at;
        at.hash = ~0u;
        u32 len = SearchInput(c, i, &dist, &at);
        if (len) {
            found.kind = 1;
            found.length = len;
            found.distance = dist;
        }
        if (c->mode == CMP_MODE_REFERENCE) {
            i64 position = 0;
            u32 copyLen = SearchReference(c, i, &position);
            if (copyLen > found.length) {
                found.kind = 2;
                found.length = copyLen;
                found.position = position;
            }
        }
        if (pending.kind && pending.length >= found.length) {
            EmitToken(c, &pending);
            if (at.hash != ~0u) InsertSearched(c, i, &at);
            for (u32 k = i + 1; k <= i + pending.length - 2; k++) InsertInput(c, k);
            i = i - 1 + pending.length;
            pending.kind = 0;
            continue;
        }
        if (pending.kind)
            EmitLiteral(c, c->src[i - 1]);
        else if (!found.kind)
            EmitLiteral(c, c->src[i]);
        if (at.hash != ~0u) InsertSearched(c, i, &at);
        pending = found;
        i++;
    }
}

}  // namespace

u64 CmpEncode(void* dst, u32 room, const void* src, u32 srcBytes, const void* reference,
              u32 referenceBytes, u64 giveUp) {
    Coder* c = (Coder*)MemAlloc(sizeof(Coder), MEM_FLAG_ZERO, "Compress", __LINE__);
    c->src = (const u8*)src;
    c->n = srcBytes;
    c->ref = (const u8*)reference;
    c->refN = referenceBytes;
    c->mode = reference && referenceBytes ? CMP_MODE_REFERENCE : CMP_MODE_PLAIN;
    c->giveUp = giveUp;
    for (u32& pos : c->hashPos) pos = ~0u;
    c->mainTokens.Construct();
    c->distTokens.Construct();
    c->offsetTokens.Construct();
    c->mainTokens.Reserve(TOKEN_RESERVE, 0);
    c->distTokens.Reserve(TOKEN_RESERVE, 0);
    if (c->mode == CMP_MODE_REFERENCE) c->offsetTokens.Reserve(TOKEN_RESERVE, 0);

    // A position's slot is written when it is inserted, before anything reads it.
    // Positions are linked by slot (position AND 0x7FFF): a short input needs a slot per byte.
    u32 slots = srcBytes < INPUT_SLOTS ? (srcBytes ? srcBytes : 1) : INPUT_SLOTS;
    c->head =
        (i32*)MemAlloc(INPUT_SLOTS * sizeof(i32) + slots * (sizeof(ChainLinks) + sizeof(u16)), 0, "Compress", __LINE__);
    c->links = (ChainLinks*)(c->head + INPUT_SLOTS);
    c->back4 = (u16*)(c->links + slots);
    memset(c->head, 0x80, INPUT_SLOTS * sizeof(i32));
    if (c->mode == CMP_MODE_REFERENCE) {
        // At least twice as many slots as positions, so that few chains are shared.
        u32 heads = 1024;
        while (heads < REF_HEADS && heads < 2 * (u64)referenceBytes) heads *= 2;
        c->refMask = heads - 1;
        c->refHead = (i32*)MemAlloc(heads * sizeof(i32), 0, "Compress", __LINE__);
        memset(c->refHead, 0xFF, heads * sizeof(i32));
        // Every position with a whole 6-byte window but the last, lowest first, so that each
        // chain runs from the highest position down. A reference too short for a window
        // holds nothing (no copy of 6 bytes can come from it).
        if (referenceBytes > MIN_COPY) {
            c->refChain = (i32*)MemAlloc((referenceBytes - MIN_COPY) * (u32)sizeof(i32), 0,
                                         "Compress", __LINE__);
            for (u32 k = 0; k < referenceBytes - MIN_COPY; k++) {
                u32 h = Hash6(c->ref + k);
                c->refChain[k] = c->refHead[h & c->refMask];
                c->refHead[h & c->refMask] = (i32)k;
            }
        }
    }

    CmpBitWriterInit(&c->writer, dst, room);
    CmpBitWrite(&c->writer, c->mode, 4);
    CmpBitWrite(&c->writer, CMP_MATCH_BIAS, 4);
    if (c->mode == CMP_MODE_REFERENCE) CmpBitWrite(&c->writer, CMP_COPY_BIAS, 4);
    Parse(c);
    if (!c->abandoned && c->mainTokens.count) WriteBlock(c);
    u64 coded = c->abandoned ? CMP_ENCODE_GAVE_UP : CmpBitWriterFlush(&c->writer);

    MemFree(c->refChain);
    MemFree(c->refHead);
    MemFree(c->head);
    c->mainTokens.FreeStorage();
    c->distTokens.FreeStorage();
    c->offsetTokens.FreeStorage();
    MemFree(c);
    return coded;
}

namespace {

bool CmpOverlaps(const void* a, u32 aBytes, const void* b, u32 bBytes) {
    if (!aBytes || !bBytes) return false;
    uintptr_t x = (uintptr_t)a, y = (uintptr_t)b;
    return x < y + bBytes && y < x + aBytes;
}

}  // namespace

void CmpCompress(void* dst, u32* dstBytes, const void* src, u32 srcBytes, const void* reference,
                 u32 referenceBytes, u32 flags) {
    ED_ASSERT(flags == 0, "Compress", __LINE__);
    ED_ASSERT(reference || referenceBytes == 0, "Compress", __LINE__);
    ED_ASSERT(!CmpOverlaps(dst, srcBytes, src, srcBytes), "Compress", __LINE__);
    ED_ASSERT(!CmpOverlaps(dst, srcBytes, reference, referenceBytes), "Compress", __LINE__);
    // The reference is used only when the two lengths are within a factor of two.
    bool useRef = reference && referenceBytes && (u64)referenceBytes * 2 >= srcBytes &&
                  (u64)srcBytes * 2 >= referenceBytes;
    // Coded output is kept only when it saves at least 4 bytes.
    u64 coded = CMP_ENCODE_GAVE_UP;
    if (srcBytes > 4)
        coded = CmpEncode(dst, srcBytes, src, srcBytes, useRef ? reference : nullptr,
                          useRef ? referenceBytes : 0, srcBytes - 3);
    if (coded != CMP_ENCODE_GAVE_UP && coded + 4 <= srcBytes) {
        *dstBytes = (u32)coded;
    } else {
        if (srcBytes) memcpy(dst, src, srcBytes);
        *dstBytes = srcBytes;
    }
}
