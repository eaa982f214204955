// The character summary blob: what the character list shows of a character without loading
// it. Version 6 is written; versions 3 to 5, stored by older clients, are lifted to 6 step by
// step before they are read. The blob comes back from the server as it was stored and is
// read as untrusted bytes.
//
// Version 6, little-endian, 37 + 5n bytes: u16 version, u16 value A, u32 value B, u32 word 0,
// u32[4] words, u32 bit word (bits 0-3 kind, 4-8 field E, 9 flag 9, 10-13 field F, 14 flag
// 14), u8 n, 4 reserved bytes, n entries {u16 a, u16 b, u8 c}. Versions 4 and 5 have 4-byte
// entries {u16 a, u16 b}; version 4 has no flag 14. Version 3 has no bit word and no reserved
// bytes: u16 version, u16 value A, u32 value B, u32 W, 4 unused bytes, u32[4] words, u8 n,
// then the 4-byte entries from offset 33.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Token.h"
#include "Host/Os/OsEndian.h"
#include "MsCli/MsCliInt.h"

namespace {

const char kSrc[] = "MsCli";

enum : u32 {
    VERSION = 6,
    OFF_VALUE_A = 2,
    OFF_VALUE_B = 4,
    OFF_WORD0 = 8,
    OFF_WORDS = 12,
    OFF_BITS = 28,
    OFF_COUNT = 32,
    OFF_ENTRIES = 37,
    HEADER_BYTES = 37,
    MAX_ENTRIES = 5,
    V3_OFF_W = 8,
    V3_OFF_WORDS = 16,
    V3_OFF_ENTRIES = 33,
    FLAG14 = 1u << 14,
};

void Append(Array<u8>* out, const u8* bytes, u32 n) {
    u32 at = out->count;
    out->GrowCount(at + n, false);
    memcpy(out->data + at, bytes, n);
}

void PutU16(u8* p, u32 v) { OsStoreLe16(p, v); }

// Version 3 to 4: the bit word is made from W (kind 2 for a W whose bits 20-23 are 7 or 8).
u32 ThreeToFour(u32 size, const void* data, void* state, Array<u8>* out) {
    const u8* in = (const u8*)data;
    if (size <= 36 || OsLoadLe16(in) != 3) return 0;
    u32 n = in[OFF_COUNT];
    if (n > MAX_ENTRIES || size < V3_OFF_ENTRIES + 4 * n) return 0;
    u8 h[HEADER_BYTES] = {};
    PutU16(h, 4);
    memcpy(h + OFF_VALUE_A, in + OFF_VALUE_A, 2);
    memcpy(h + OFF_VALUE_B, in + OFF_VALUE_B, 4);
    u32 w = OsLoadLe32(in + V3_OFF_W);
    OsStoreLe32(h + OFF_WORD0, w);
    memcpy(h + OFF_WORDS, in + V3_OFF_WORDS, 16);
    u32 family = (w >> 20) & 15;
    OsStoreLe32(h + OFF_BITS, family == 7 || family == 8 ? 2 : 1);
    h[OFF_COUNT] = (u8)n;
    Append(out, h, sizeof h);
    Append(out, in + V3_OFF_ENTRIES, 4 * n);
    *(u32*)state = 1;
    return 1;
}

// Version 4 to 5: flag 14 joins the bit word.
u32 FourToFive(u32 size, const void* data, void*, Array<u8>* out) {
    const u8* in = (const u8*)data;
    if (size < HEADER_BYTES || OsLoadLe16(in) != 4) return 0;
    Append(out, in, size);
    PutU16(out->data, 5);
    OsStoreLe32(out->data + OFF_BITS, OsLoadLe32(in + OFF_BITS) | FLAG14);
    return 1;
}

// Version 5 to 6: each entry gains c = 0.
u32 FiveToSix(u32 size, const void* data, void*, Array<u8>* out) {
    const u8* in = (const u8*)data;
    if (size < HEADER_BYTES || OsLoadLe16(in) != 5) return 0;
    u32 n = in[OFF_COUNT];
    if (n > MAX_ENTRIES || size < OFF_ENTRIES + 4 * n) return 0;
    Append(out, in, HEADER_BYTES);
    PutU16(out->data, VERSION);
    for (u32 i = 0; i < n; i++) {
        u8 e[5] = {};
        memcpy(e, in + OFF_ENTRIES + 4 * i, 4);
        Append(out, e, 5);
    }
    return 1;
}

const DataConverter kConverters[VERSION] = {nullptr, nullptr, nullptr, ThreeToFour, FourToFive, FiveToSix};

bool ReadVersion6(u32 size, const u8* in, CharSummaryRec* r) {
    if (size < HEADER_BYTES) return false;
    memset(r, 0, sizeof *r);
    r->valueA = OsLoadLe16(in + OFF_VALUE_A);
    r->valueB = OsLoadLe32(in + OFF_VALUE_B);
    r->word0 = OsLoadLe32(in + OFF_WORD0);
    for (u32 i = 0; i < 4; i++) r->words[i] = OsLoadLe32(in + OFF_WORDS + 4 * i);
    u32 bits = OsLoadLe32(in + OFF_BITS);
    r->kind = bits & 15;
    r->fieldE = (bits >> 4) & 31;
    r->flag9 = (bits >> 9) & 1;
    r->fieldF = (bits >> 10) & 15;
    r->flag14 = (bits >> 14) & 1;
    u32 n = in[OFF_COUNT];
    if (n > MAX_ENTRIES || size < OFF_ENTRIES + 5 * n) return false;
    r->entryCount = n;
    for (u32 i = 0; i < n; i++) {
        const u8* e = in + OFF_ENTRIES + 5 * i;
        r->entryA[i] = OsLoadLe16(e);
        r->entryB[i] = OsLoadLe16(e + 2);
        r->entryC[i] = e[4];
    }
    return true;
}

}  // namespace

void CharSummaryEncode(const CharSummaryRec* r, Array<u8>* out) {
    ED_ASSERT(r->entryCount <= MAX_ENTRIES, kSrc, __LINE__);
    u8 h[HEADER_BYTES] = {};
    PutU16(h, VERSION);
    PutU16(h + OFF_VALUE_A, r->valueA);
    OsStoreLe32(h + OFF_VALUE_B, r->valueB);
    OsStoreLe32(h + OFF_WORD0, r->word0);
    for (u32 i = 0; i < 4; i++) OsStoreLe32(h + OFF_WORDS + 4 * i, r->words[i]);
    u32 bits =
        (r->kind & 15) | (r->fieldE & 31) << 4 | (r->flag9 & 1) << 9 | (r->fieldF & 15) << 10 | (r->flag14 & 1) << 14;
    OsStoreLe32(h + OFF_BITS, bits);
    h[OFF_COUNT] = (u8)r->entryCount;
    Append(out, h, sizeof h);
    for (u32 i = 0; i < r->entryCount; i++) {
        u8 e[5];
        PutU16(e, r->entryA[i]);
        PutU16(e + 2, r->entryB[i]);
        e[4] = (u8)r->entryC[i];
        Append(out, e, 5);
    }
}

bool CharSummaryDecode(u32 bytes, const void* data, CharSummaryRec* record, u32* upgraded) {
    u32 converted = 0;
    if (upgraded) *upgraded = 0;
    if (bytes < 2 || !data) return false;
    u32 version = OsLoadLe16(data);
    if (version > VERSION) return false;
    if (version == VERSION) return ReadVersion6(bytes, (const u8*)data, record);
    Array<u8> scratch;
    scratch.growStep = 256;
    bool good = DataConvertChain(bytes, data, version, VERSION, kConverters, &converted, &scratch) == VERSION &&
                ReadVersion6(scratch.count, scratch.data, record);
    if (upgraded) *upgraded = converted;
    scratch.FreeStorage();
    return good;
}

void MsCliEncodeCharSummary(const CharSummaryRec* record, Array<u8>* out) { CharSummaryEncode(record, out); }

bool MsCliDecodeCharSummary(u32 bytes, const void* data, CharSummaryRec* record, u32* upgraded) {
    return CharSummaryDecode(bytes, data, record, upgraded);
}
