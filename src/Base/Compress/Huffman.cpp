// Huffman tables: building, writing and reading.
#include "Base/Compress/Huffman.h"

#include <algorithm>
#include <string.h>

#include "Base/Rtl/EdError.h"

enum : u32 {
    HUFF_MAX_DEPTH = 47,  // deepest leaf a tree of 32-bit weights can have
};

// ---- code assignment ----

// For each length from 0 to 31, the symbols of that length in increasing order get the
// codes c, c - 1, c - 2, ...; then c = 2 x (the next unused value) + 1. These are the
// bitwise complements of the canonical Deflate codes.
u32 CmpHuffAssignCodes(u32 count, const u8* lengths, CmpHuffCode* out) {
    if (count > CMP_HUFF_MAX_SYMBOLS) return 0;
    // Symbols grouped by length, each group in increasing symbol order.
    u32 perLength[CMP_HUFF_MAX_LENGTH + 2] = {};
    for (u32 s = 0; s < count; s++) {
        out[s].length = 0;
        out[s].code = 0;
        if (lengths[s] <= CMP_HUFF_MAX_LENGTH) perLength[lengths[s] + 1]++;
    }
    u32 start[CMP_HUFF_MAX_LENGTH + 2];
    start[0] = 0;
    for (u32 n = 1; n <= CMP_HUFF_MAX_LENGTH + 1; n++) start[n] = start[n - 1] + perLength[n];
    u16 order[CMP_HUFF_MAX_SYMBOLS];
    u32 fill[CMP_HUFF_MAX_LENGTH + 1];
    for (u32 n = 0; n <= CMP_HUFF_MAX_LENGTH; n++) fill[n] = start[n];
    for (u32 s = 0; s < count; s++)
        if (lengths[s] <= CMP_HUFF_MAX_LENGTH) order[fill[lengths[s]]++] = (u16)s;

    // A zero length is a code only when it is the table's one symbol.
    bool single = count == 1 && lengths[0] == 0;
    u32 ok = 1;
    i64 c = 0;
    for (u32 n = 0; n <= CMP_HUFF_MAX_LENGTH; n++) {
        if (n > 0 || single) {
            for (u32 k = start[n]; k < start[n + 1]; k++) {
                if (c < 0) ok = 0;
                out[order[k]].length = n;
                out[order[k]].code = c < 0 ? 0 : (u32)c;
                c--;
            }
        }
        c = 2 * c + 1;
    }
    return ok;
}

// ---- building lengths from frequencies ----

u32 CmpHuffBuild(u32 count, const u32* freq, CmpBitWriter* writer, CmpHuffCode* out) {
    ED_ASSERT(count <= CMP_HUFF_MAX_SYMBOLS, "Huffman", __LINE__);
    u32 n = 0;
    for (u32 s = 0; s < count; s++) {
        out[s].length = 0;
        out[s].code = 0;
        if (freq[s]) n = s + 1;
    }

    // Symbols by frequency, largest first, equal frequencies by increasing symbol.
    u64 order[CMP_HUFF_MAX_SYMBOLS];
    u32 m = 0;
    for (u32 s = 0; s < n; s++)
        if (freq[s]) order[m++] = ((u64)(~freq[s]) << 32) | s;
    std::sort(order, order + m);

    u8 lengths[CMP_HUFF_MAX_SYMBOLS];
    memset(lengths, 0, sizeof(lengths));
    if (m >= 2) {
        // One node array holding both queues: leaves in increasing weight and the
        // internal nodes in the order they are made; waiting nodes are merged in order.
        u64 weight[2 * CMP_HUFF_MAX_SYMBOLS];
        i32 child[2 * CMP_HUFF_MAX_SYMBOLS];  // first child of an internal node, -1 for a leaf
        u32 depth[2 * CMP_HUFF_MAX_SYMBOLS];
        u32 total = 2 * m - 1;
        u32 leaves = 0, made = 0, wait = 0;
        auto leafWeight = [&](u32 k) { return (u64)freq[(u32)order[m - 1 - k]]; };
        while (made < total) {
            u32 waiting = made - wait;
            if (waiting < 2 ||
                (leaves < m && leafWeight(leaves) <= weight[wait] + weight[wait + 1])) {
                weight[made] = leafWeight(leaves);
                child[made] = -1;
                leaves++;
            } else {
                weight[made] = weight[wait] + weight[wait + 1];
                child[made] = (i32)wait;
                wait += 2;
            }
            made++;
        }
        // Depths from the root down; children always precede their parent.
        u32 perDepth[HUFF_MAX_DEPTH + 1] = {};
        depth[total - 1] = 0;
        for (u32 k = total; k-- > 0;) {
            if (child[k] >= 0) {
                depth[child[k]] = depth[k] + 1;
                depth[child[k] + 1] = depth[k] + 1;
            } else {
                ED_ASSERT(depth[k] <= HUFF_MAX_DEPTH, "Huffman", __LINE__);
                perDepth[depth[k]]++;
            }
        }
        // Limit the lengths to 31 bits (ITU-T T.81 Annex K, figure K.3).
        i32 cnt[HUFF_MAX_DEPTH + 1];
        for (u32 d = 0; d <= HUFF_MAX_DEPTH; d++) cnt[d] = (i32)perDepth[d];
        for (u32 len = HUFF_MAX_DEPTH; len > CMP_HUFF_MAX_LENGTH; len--) {
            while (cnt[len] > 0) {
                u32 j = len - 2;
                while (j > 1 && cnt[j] == 0) j--;
                ED_ASSERT(cnt[j] > 0, "Huffman", __LINE__);
                cnt[len] -= 2;
                cnt[len - 1] += 1;
                cnt[j + 1] += 2;
                cnt[j] -= 1;
            }
        }
        // The most frequent symbols get the shortest lengths.
        u32 k = 0;
        for (u32 len = 1; len <= CMP_HUFF_MAX_LENGTH; len++)
            for (i32 i = 0; i < cnt[len]; i++) lengths[(u32)order[k++]] = (u8)len;
        CmpHuffAssignCodes(n, lengths, out);
    }
    // One used symbol: the length-0 code (length 0, code 0, as set above).

    if (writer) {
        CmpBitWrite(writer, n, 16);
        const CmpHuffCode* meta = CmpHuffMetaCodes();
        u32 s = n;
        while (s > 0) {
            u32 len = lengths[s - 1];
            u32 run = 1;
            while (run < 8 && s - run > 0 && lengths[s - 1 - run] == len) run++;
            CmpHuffWriteSymbol(writer, meta, len | ((run - 1) << 5));
            s -= run;
        }
    }
    return n;
}

// ---- decoder tables ----

namespace {

void HuffDecoderEmpty(CmpHuffDecoder* table) {
    memset(table->fast, 0, sizeof(table->fast));
    table->recordCount = 0;
}

}  // namespace

u32 CmpHuffDecoderBuild(CmpHuffDecoder* table, u32 count, const u8* lengths) {
    HuffDecoderEmpty(table);
    if (count > CMP_HUFF_MAX_SYMBOLS) return 0;
    CmpHuffCode codes[CMP_HUFF_MAX_SYMBOLS];
    for (u32 s = 0; s < count; s++)
        if (lengths[s] > CMP_HUFF_MAX_LENGTH) return 0;
    if (!CmpHuffAssignCodes(count, lengths, codes)) return 0;

    if (count == 1 && lengths[0] == 0) {
        // The length-0 code: every pattern reads the symbol and takes no bits.
        for (u32 i = 0; i < 256; i++) table->fast[i] = 0u << 8;
        return 1;
    }
    for (u32 s = 0; s < count; s++) {
        u32 n = lengths[s];
        if (n == 0 || n > CMP_HUFF_FAST_BITS) continue;
        u32 lo = codes[s].code << (CMP_HUFF_FAST_BITS - n);
        u32 hi = (codes[s].code + 1) << (CMP_HUFF_FAST_BITS - n);
        for (u32 i = lo; i < hi; i++) table->fast[i] = n | (s << 8);
    }
    // Long codes: symbols of each length 9-31 in increasing order; codes count down, so
    // the last symbol of a length has the smallest code.
    u32 perLength[CMP_HUFF_MAX_LENGTH + 1] = {};
    for (u32 s = 0; s < count; s++)
        if (lengths[s] > CMP_HUFF_FAST_BITS) perLength[lengths[s]]++;
    u32 fill[CMP_HUFF_MAX_LENGTH + 1];
    u32 listed = 0;
    for (u32 n = CMP_HUFF_FAST_BITS + 1; n <= CMP_HUFF_MAX_LENGTH; n++) {
        fill[n] = listed;
        listed += perLength[n];
    }
    for (u32 s = 0; s < count; s++) {
        u32 n = lengths[s];
        if (n <= CMP_HUFF_FAST_BITS) continue;
        table->fast[codes[s].code >> (n - CMP_HUFF_FAST_BITS)] = CMP_HUFF_FAST_LONG;
        table->longSyms[fill[n]++] = (u16)s;
    }
    for (u32 n = CMP_HUFF_FAST_BITS + 1; n <= CMP_HUFF_MAX_LENGTH; n++) {
        if (!perLength[n]) continue;
        u32 index = fill[n] - 1;
        CmpHuffLongRecord* rec = &table->records[table->recordCount++];
        rec->first = codes[table->longSyms[index]].code << (32 - n);
        rec->index = index;
        rec->length = n;
    }
    // A long mark carries the first record that can hold a code of its prefix: records of
    // shorter lengths whose smallest code lies above the whole prefix are skipped.
    for (u32 p = 0; p < (1u << CMP_HUFF_FAST_BITS); p++) {
        if ((table->fast[p] & 0xFF) != CMP_HUFF_FAST_LONG) continue;
        u32 top = (p << (32 - CMP_HUFF_FAST_BITS)) | (0xFFFFFFFFu >> CMP_HUFF_FAST_BITS);
        u32 r = 0;
        while (r < table->recordCount && table->records[r].first > top) r++;
        table->fast[p] = CMP_HUFF_FAST_LONG | (r << 8);
    }
    return 1;
}

u32 CmpHuffRead(CmpBitReader* reader, u32 maxSymbols, CmpHuffDecoder* table) {
    u32 n = CmpBitRead(reader, 16);
    u8 lengths[CMP_HUFF_MAX_SYMBOLS];
    const CmpHuffDecoder* meta = CmpHuffMetaDecoder();
    u32 given = 0;
    bool ok = true;
    while (given < n) {
        i32 g = CmpHuffDecode(reader, meta);  // the meta code is complete: never -1
        u32 len = (u32)g & 31, run = ((u32)g >> 5) + 1;
        if (run > n - given) {
            ok = false;
            break;
        }
        // Lengths arrive for symbols N - 1 downwards.
        for (u32 k = 0; k < run; k++, given++) {
            u32 s = n - 1 - given;
            if (s < maxSymbols && s < CMP_HUFF_MAX_SYMBOLS) lengths[s] = (u8)len;
        }
    }
    if (!ok || n > maxSymbols || n > CMP_HUFF_MAX_SYMBOLS) {
        HuffDecoderEmpty(table);
        return 0;
    }
    if (n == 0) {
        HuffDecoderEmpty(table);
        return 1;
    }
    // Zero lengths are absent symbols, except that a table with no length at all (or a
    // table of one symbol) holds its last symbol as the single length-0 code.
    bool anyLength = false;
    for (u32 s = 0; s < n; s++)
        if (lengths[s]) anyLength = true;
    if (!anyLength) {
        HuffDecoderEmpty(table);
        for (u32 i = 0; i < 256; i++) table->fast[i] = (n - 1) << 8;
        return 1;
    }
    return CmpHuffDecoderBuild(table, n, lengths);
}

// ---- the fixed meta code ----

namespace {

const u8 kMetaLength3[] = {8, 9, 10};
const u8 kMetaLength4[] = {0, 7, 11, 12};
const u8 kMetaLength5[] = {6, 41, 42, 224};
const u8 kMetaLength6[] = {4, 5, 32, 40, 43, 44, 64, 74};
const u8 kMetaLength7[] = {3, 13, 37, 38, 39, 72, 73};
const u8 kMetaLength8[] = {36, 71, 75, 76, 105, 106};
const u8 kMetaLength9[] = {35, 70, 96, 99, 103, 104, 136, 137, 160, 232};
const u8 kMetaLength10[] = {1,   2,   45,  67,  68,  69,  101, 102,
                            128, 135, 138, 168, 169, 192, 201, 233};
const u8 kMetaLength11[] = {14,  77,  100, 107, 108, 132, 133,
                            139, 164, 165, 170, 200, 229};
const u8 kMetaLength12[] = {131, 134, 166, 167, 199, 202, 231};
const u8 kMetaLength13[] = {34, 46, 140, 196, 228, 230};
const u8 kMetaLength14[] = {78, 109, 198, 236};
const u8 kMetaLength15[] = {15, 16, 17, 141, 171, 172, 204, 234};

}  // namespace

struct HuffMetaTables {
    u8 lengths[256];
    CmpHuffCode codes[256];
    CmpHuffDecoder decoder;
};

namespace {

const HuffMetaTables* HuffMeta() {
    static const HuffMetaTables* tables = [] {
        static HuffMetaTables t;
        struct Group {
            const u8* values;
            u32 count;
        };
        static const Group groups[] = {
            {kMetaLength3, sizeof(kMetaLength3)},   {kMetaLength4, sizeof(kMetaLength4)},
            {kMetaLength5, sizeof(kMetaLength5)},   {kMetaLength6, sizeof(kMetaLength6)},
            {kMetaLength7, sizeof(kMetaLength7)},   {kMetaLength8, sizeof(kMetaLength8)},
            {kMetaLength9, sizeof(kMetaLength9)},   {kMetaLength10, sizeof(kMetaLength10)},
            {kMetaLength11, sizeof(kMetaLength11)}, {kMetaLength12, sizeof(kMetaLength12)},
            {kMetaLength13, sizeof(kMetaLength13)}, {kMetaLength14, sizeof(kMetaLength14)},
            {kMetaLength15, sizeof(kMetaLength15)},
        };
        for (u32 i = 0; i < 256; i++) t.lengths[i] = 16;
        for (u32 g = 0; g < sizeof(groups) / sizeof(groups[0]); g++)
            for (u32 i = 0; i < groups[g].count; i++) t.lengths[groups[g].values[i]] = (u8)(g + 3);
        u32 ok = CmpHuffAssignCodes(256, t.lengths, t.codes);
        ED_ASSERT(ok, "Huffman", __LINE__);
        ok = CmpHuffDecoderBuild(&t.decoder, 256, t.lengths);
        ED_ASSERT(ok, "Huffman", __LINE__);
        return &t;
    }();
    return tables;
}

}  // namespace

const CmpHuffCode* CmpHuffMetaCodes() { return HuffMeta()->codes; }
const CmpHuffDecoder* CmpHuffMetaDecoder() { return &HuffMeta()->decoder; }
