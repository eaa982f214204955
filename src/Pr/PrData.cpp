// Stored forms of the preferences: the local profile in the data archive and the account and
// character blocks that travel to and from the servers, with the conversion of old blocks.
//
// Block (little-endian): u16 version, then records {u8 tag, u16 payload length, payload}:
// 'f' flags, 'K' key map (account only), 's' strings, 'v' numbers, 'w' window records.
// Blocks come from the servers: every field is read within the block's bounds. A block whose
// version cannot be read is ignored whole; otherwise its records are applied in order, and
// a record that cannot be read ends the reading with a log line, the values before it kept.
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/BitIo.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Token.h"
#include "Net/Gc/Gc.h"
#include "Pr/PrInternal.h"
#include "Text/ConstKey.h"

enum : u32 {
    PR_ACCOUNT_VERSION = 8,
    PR_CHARACTER_VERSION = 5,
    PR_ACCOUNT_BLOCK_MAX = 2048,
    PR_CHARACTER_BLOCK_MAX = 256,
    PR_PROFILE_FILE_ID = 3,
    // Mask bytes the writer uses: flags as whole 32-bit words, numbers and windows as bytes.
    PR_FLAG_MASK_BYTES = (PR_FLAG_KEY_LIMIT + 31) / 32 * 4,
    PR_NUMBER_MASK_BYTES = (PR_NUMBER_KEY_LIMIT + 7) / 8,
    PR_WINDOW_MASK_BYTES = (PR_WINDOW_KEY_LIMIT + 7) / 8,
    PR_STRING_BLOCK_CHARS = 254,  // the count byte holds the length + 1
};

// Window record flags byte in a block. Bit 7 marks a record whose flag bit 1 is clear, so
// that bit survives the trip; blocks written without it read back with bit 1 set.
enum : u32 {
    PR_WBYTE_ON = 0x01,
    PR_WBYTE_X_BYTES = 0x20,
    PR_WBYTE_Y_BYTES = 0x40,
    PR_WBYTE_NO_DEFAULT_BIT = 0x80,
};

namespace {

const wchar s_section[] = u"Prefs";

// ---------------------------------------------------------------------------------------
// The local profile

void ProfileName(wchar* name) { FileMakeIdName(PR_PROFILE_FILE_ID, name); }

}  // namespace

void PrProfileLoad() {
    HProfile profile = ProfileCreate();
    wchar name[FILE_ID_NAME_CHARS];
    ProfileName(name);
    if (!ProfileAddFile(profile, name)) {
        HandleClose(profile);
        return;
    }
    for (u32 id = 0; id < PR_FLAG_COUNT; id++) {
        const PrFlagRow& row = g_prFlags[id];
        if (row.scope != PR_SCOPE_LOCAL) continue;
        PrStoreFlag(id, ProfileGetUInt(profile, s_section, row.name, g_pr.flags[id], 0), PR_CHANGE_LOAD);
    }
    for (u32 id = 0; id < PR_ENUM_COUNT; id++) {
        const PrEnumRow& row = g_prEnums[id];
        u32 index = ProfileGetUInt(profile, s_section, row.name, g_pr.enumIndex[id], 0);
        if (index >= row.count) {
            LogPrintf(2, "Pref: stored index of %S out of range (%u), kept %u", row.name, index, g_pr.enumIndex[id]);
            continue;
        }
        PrStoreEnumIndex(id, index, PR_CHANGE_LOAD);
    }
    for (u32 id = 0; id < PR_NUMBER_COUNT; id++) {
        const PrNumberRow& row = g_prNumbers[id];
        if (row.scope != PR_SCOPE_LOCAL) continue;
        u32 code = ProfileGetUInt(profile, s_section, row.name, PrNumberToCode(id, g_pr.numbers[id]), 0);
        PrStoreNumber(id, PrNumberFromCode(id, code), PR_CHANGE_LOAD);
    }
    for (u32 id = 0; id < PR_STRING_COUNT; id++) {
        const PrStringRow& row = g_prStrings[id];
        if (row.scope != PR_SCOPE_LOCAL) continue;
        PrStoreString(id, ProfileGetString(profile, s_section, row.name, g_pr.strings[id], 0), PR_CHANGE_LOAD);
    }
    HandleClose(profile);
}

void PrProfileSave() {
    HProfile profile = ProfileCreate();
    for (u32 id = 0; id < PR_FLAG_COUNT; id++) {
        const PrFlagRow& row = g_prFlags[id];
        if (row.scope == PR_SCOPE_LOCAL) ProfileSetInt(profile, s_section, row.name, g_pr.flags[id] ? 1 : 0, 0);
    }
    for (u32 id = 0; id < PR_ENUM_COUNT; id++)
        ProfileSetInt(profile, s_section, g_prEnums[id].name, (i32)g_pr.enumIndex[id], 0);
    for (u32 id = 0; id < PR_NUMBER_COUNT; id++) {
        const PrNumberRow& row = g_prNumbers[id];
        if (row.scope == PR_SCOPE_LOCAL)
            ProfileSetInt(profile, s_section, row.name, (i32)PrNumberToCode(id, g_pr.numbers[id]), 0);
    }
    for (u32 id = 0; id < PR_STRING_COUNT; id++) {
        const PrStringRow& row = g_prStrings[id];
        if (row.scope == PR_SCOPE_LOCAL) ProfileSetString(profile, s_section, row.name, g_pr.strings[id], 0);
    }
    wchar name[FILE_ID_NAME_CHARS];
    ProfileName(name);
    if (!ProfileSave(profile, name)) LogPrintf(2, "Failed to write preferences file to archive.");
    HandleClose(profile);
}

// ---------------------------------------------------------------------------------------
// Writing blocks

namespace {

void PutU8(Array<u8>* out, u32 v) { out->Add((u8)v); }
void PutU16(Array<u8>* out, u32 v) {
    PutU8(out, v);
    PutU8(out, v >> 8);
}
void PutBytes(Array<u8>* out, const void* bytes, u32 n) {
    for (u32 i = 0; i < n; i++) PutU8(out, ((const u8*)bytes)[i]);
}

// Starts a record; returns where its length goes.
u32 BeginRecord(Array<u8>* out, u8 tag) {
    PutU8(out, tag);
    u32 at = out->count;
    PutU16(out, 0);
    return at;
}
void EndRecord(Array<u8>* out, u32 at) {
    u32 length = out->count - at - 2;
    out->data[at] = (u8)length;
    out->data[at + 1] = (u8)(length >> 8);
}

// The width code of a value: 4, 8, 16 or 32 bits by its significant bits.
u32 WidthCode(u32 value) {
    u32 bits = 1;
    while (bits < 32 && (value >> bits)) bits++;
    return bits <= 3 ? 0 : bits <= 7 ? 1 : bits <= 15 ? 2 : 3;
}

// A position and extent pair of one axis, by the anchoring bits.
void EncodePair(u32 flags, u32 nearBit, u32 farBit, float a1, float a2, i32* p, i32* e) {
    i32 c1 = MathRoundToInt(a1), c2 = MathRoundToInt(a2);
    if (flags & nearBit) {
        *p = c1;
        *e = c2 - c1;
    } else if (flags & farBit) {
        *p = c2;
        *e = c1 - c2;
    } else {
        *p = c1;
        *e = c1 + c2;
    }
    if ((i16)*e < 0) *e = 0;
    *e = (u16)*e;
}

bool PairFitsBytes(i32 p, i32 e) { return e < 255 && p >= -126 && p <= 126; }

void PutPair(Array<u8>* out, bool bytes, i32 p, i32 e) {
    if (bytes) {
        PutU8(out, (u8)(i8)p);
        PutU8(out, (u8)e);
    } else {
        PutU16(out, (u16)(i16)p);
        PutU16(out, (u16)e);
    }
}

void PutWindow(Array<u8>* out, const PrWindowRecord& r) {
    i32 xp, xe, yp, ye;
    EncodePair(r.flags, PR_WINDOW_X_AT_X1, PR_WINDOW_X_AT_X2, r.x1, r.x2, &xp, &xe);
    EncodePair(r.flags, PR_WINDOW_Y_AT_Y1, PR_WINDOW_Y_AT_Y2, r.y1, r.y2, &yp, &ye);
    bool xBytes = PairFitsBytes(xp, xe), yBytes = PairFitsBytes(yp, ye);
    u32 flags = (r.flags & PR_WINDOW_ON) | ((r.flags >> 2) & 0xF) << 1;
    if (xBytes) flags |= PR_WBYTE_X_BYTES;
    if (yBytes) flags |= PR_WBYTE_Y_BYTES;
    if (!(r.flags & PR_WINDOW_DEFAULT_BIT)) flags |= PR_WBYTE_NO_DEFAULT_BIT;
    PutU8(out, flags);
    PutPair(out, xBytes, xp, xe);
    PutPair(out, yBytes, yp, ye);
}

}  // namespace

void PrBlockBuild(u32 scope, Array<u8>* out) {
    ED_ASSERT(scope == PR_SCOPE_ACCOUNT || scope == PR_SCOPE_CHARACTER, "PrData", __LINE__);
    out->count = 0;
    out->growStep = 256;
    PutU16(out, scope == PR_SCOPE_ACCOUNT ? PR_ACCOUNT_VERSION : PR_CHARACTER_VERSION);

    // 'f': the present mask, then the value mask.
    u32 at = BeginRecord(out, 'f');
    u8 present[PR_FLAG_MASK_BYTES] = {}, value[PR_FLAG_MASK_BYTES] = {};
    for (u32 id = 0; id < PR_FLAG_COUNT; id++) {
        const PrFlagRow& row = g_prFlags[id];
        if (row.scope != scope) continue;
        present[row.key / 8] |= (u8)(1u << (row.key % 8));
        if (g_pr.flags[id]) value[row.key / 8] |= (u8)(1u << (row.key % 8));
    }
    PutU8(out, PR_FLAG_MASK_BYTES);
    PutBytes(out, present, sizeof present);
    PutBytes(out, value, sizeof value);
    EndRecord(out, at);

    // 'K': the key-map words that differ from the defaults.
    if (scope == PR_SCOPE_ACCOUNT) {
        at = BeginRecord(out, 'K');
        const u32* defaults = PrDefaultKeyMap();
        u32 count = 0;
        for (u32 i = 0; i < PR_KEY_MAP_WORDS; i++) count += g_pr.keyMap[i] != defaults[i];
        PutU16(out, count);
        for (u32 i = 0; i < PR_KEY_MAP_WORDS; i++) {
            if (g_pr.keyMap[i] == defaults[i]) continue;
            ED_ASSERT(g_pr.keyMap[i] <= 0xFFFF, "PrData", 657);
            PutU16(out, i);
            PutU16(out, g_pr.keyMap[i]);
        }
        EndRecord(out, at);
    }

    // 's': each string of the scope with its terminator, after its unit count.
    at = BeginRecord(out, 's');
    for (u32 id = 0; id < PR_STRING_COUNT; id++) {
        if (g_prStrings[id].scope != scope) continue;
        const wchar* text = g_pr.strings[id];
        u32 length = 0;
        while (length < PR_STRING_BLOCK_CHARS && text[length]) length++;
        PutU8(out, length + 1);
        for (u32 i = 0; i < length; i++) PutU16(out, text[i]);
        PutU16(out, 0);
    }
    EndRecord(out, at);

    // 'v': the present mask, then per key a width code and the stored code.
    at = BeginRecord(out, 'v');
    u8 numberMask[PR_NUMBER_MASK_BYTES] = {};
    for (u32 id = 0; id < PR_NUMBER_COUNT; id++) {
        const PrNumberRow& row = g_prNumbers[id];
        if (row.scope == scope) numberMask[row.key / 8] |= (u8)(1u << (row.key % 8));
    }
    PutU8(out, PR_NUMBER_MASK_BYTES);
    PutBytes(out, numberMask, sizeof numberMask);
    BitWriter bits;
    bits.Init(out);
    for (u32 key = 0; key < PR_NUMBER_KEY_LIMIT; key++) {
        i32 id = PrNumberByKey(key);
        if (id < 0 || g_prNumbers[id].scope != scope) continue;
        u32 code = PrNumberToCode((u32)id, g_pr.numbers[id]);
        u32 w = WidthCode(code);
        bits.Write(2, w);
        bits.Write(4u << w, code);
    }
    bits.Flush();
    EndRecord(out, at);

    // 'w': the records that are not both on and default-flagged. A window that is closed by
    // default (the character window among them) is written when open too: left out, it would
    // be closed again at the next login.
    at = BeginRecord(out, 'w');
    u8 windowMask[PR_WINDOW_MASK_BYTES] = {};
    for (u32 id = 0; id < PR_WINDOW_COUNT; id++) {
        const PrWindowRow& row = g_prWindows[id];
        bool openByDefault = (row.defaultFlags & 3) == 3;
        if (row.scope == scope && ((g_pr.windows[id].flags & 3) != 3 || !openByDefault))
            windowMask[row.key / 8] |= (u8)(1u << (row.key % 8));
    }
    PutU8(out, PR_WINDOW_MASK_BYTES);
    PutBytes(out, windowMask, sizeof windowMask);
    for (u32 key = 0; key < PR_WINDOW_KEY_LIMIT; key++)
        if (windowMask[key / 8] >> (key % 8) & 1) PutWindow(out, g_pr.windows[PrWindowByKey(key)]);
    EndRecord(out, at);
}

void PrBlockSave(u32 scope) {
    Array<u8> block;
    PrBlockBuild(scope, &block);
    u32 limit = scope == PR_SCOPE_ACCOUNT ? PR_ACCOUNT_BLOCK_MAX : PR_CHARACTER_BLOCK_MAX;
    if (block.count > limit) {
        LogPrintf(2, "Pref: %s block of %u bytes is too large to send", scope == PR_SCOPE_ACCOUNT ? "account" : "character",
                  block.count);
    } else if (scope == PR_SCOPE_ACCOUNT) {
        GcStoreAccountData(block.count, block.data);
    } else if (g_pr.services.sendCharacterBlock) {
        g_pr.services.sendCharacterBlock(block.count, block.data);
    }
    block.FreeStorage();
}

// ---------------------------------------------------------------------------------------
// Reading blocks

namespace {

// The cursor, advanced by bytes; null (cursor unchanged) when fewer remain before end.
const u8* BufferTake(const u8** cursor, const u8* end, u32 bytes) {
    if ((size_t)(end - *cursor) < bytes) return nullptr;
    const u8* at = *cursor;
    *cursor += bytes;
    return at;
}

bool TakeU8(const u8** cursor, const u8* end, u32* out) {
    const u8* p = BufferTake(cursor, end, 1);
    if (p) *out = p[0];
    return p != nullptr;
}

bool TakeU16(const u8** cursor, const u8* end, u32* out) {
    const u8* p = BufferTake(cursor, end, 2);
    if (p) *out = (u32)p[0] | (u32)p[1] << 8;
    return p != nullptr;
}

bool MaskBit(const u8* mask, u32 bytes, u32 key) { return key < bytes * 8 && (mask[key / 8] >> (key % 8) & 1); }

}  // namespace

// One block being read and applied.
struct BlockReader {
    u32 scope;
    const u8* record;  // where the record being read starts
    const u8* cursor;
    const u8* end;
    u32 keyMapRead;
    u32 keyMap[PR_KEY_MAP_WORDS];
};

namespace {

bool ReadFlags(BlockReader* r) {
    u32 n;
    if (!TakeU8(&r->cursor, r->end, &n)) return false;
    const u8* present = BufferTake(&r->cursor, r->end, n);
    const u8* value = present ? BufferTake(&r->cursor, r->end, n) : nullptr;
    if (!value) return false;
    for (u32 key = 0; key < n * 8; key++) {
        if (!MaskBit(present, n, key)) continue;
        i32 id = PrFlagByKey(key);
        if (id >= 0 && g_prFlags[id].scope == r->scope) PrStoreFlag((u32)id, MaskBit(value, n, key), PR_CHANGE_LOAD);
    }
    return true;
}

// 'K' (wide) or 'k' (narrow): pairs {index, value} over the defaults. The record replaces the
// whole key map, so it is taken only when read to its end.
bool ReadKeyMap(BlockReader* r, bool wide) {
    u32 count;
    if (!(wide ? TakeU16(&r->cursor, r->end, &count) : TakeU8(&r->cursor, r->end, &count))) return false;
    u32 map[PR_KEY_MAP_WORDS];
    memcpy(map, PrDefaultKeyMap(), sizeof map);
    for (u32 i = 0; i < count; i++) {
        u32 index, value;
        bool ok = wide ? TakeU16(&r->cursor, r->end, &index) && TakeU16(&r->cursor, r->end, &value)
                       : TakeU8(&r->cursor, r->end, &index) && TakeU8(&r->cursor, r->end, &value);
        if (!ok || index >= PR_KEY_MAP_WORDS) return false;
        // A key is bound to an action or to a key; a value that names neither is dropped and
        // the key keeps its default.
        if (!ConstKeyHasName(value)) {
            LogPrintf(2, "Pref: key map value out of range (index: %u, value: %u) dropped", index, value);
            continue;
        }
        map[index] = value;
    }
    if (r->scope == PR_SCOPE_ACCOUNT) {
        memcpy(r->keyMap, map, sizeof map);
        r->keyMapRead = 1;
    }
    return true;
}

bool ReadStrings(BlockReader* r) {
    for (u32 id = 0; id < PR_STRING_COUNT; id++) {
        if (g_prStrings[id].scope != r->scope) continue;
        u32 c;
        if (!TakeU8(&r->cursor, r->end, &c)) return false;
        const u8* units = BufferTake(&r->cursor, r->end, c * 2);
        if (!units) return false;
        wchar text[PR_STRING_CHARS];
        u32 n = 0;
        for (; n < c && n + 1 < PR_STRING_CHARS; n++) {
            text[n] = (wchar)(units[2 * n] | units[2 * n + 1] << 8);
            if (!text[n]) break;
        }
        text[n] = 0;
        PrStoreString(id, text, PR_CHANGE_LOAD);
    }
    return true;
}

bool ReadNumbers(BlockReader* r) {
    u32 n;
    if (!TakeU8(&r->cursor, r->end, &n)) return false;
    const u8* mask = BufferTake(&r->cursor, r->end, n);
    if (!mask) return false;
    BitReader bits;
    bits.Init(r->cursor, (u32)(r->end - r->cursor));
    u32 used = 0;
    for (u32 key = 0; key < n * 8; key++) {
        if (!MaskBit(mask, n, key)) continue;
        u32 w = bits.Read(2);
        u32 code = bits.Read(4u << w);
        used += 2 + (4u << w);
        if (bits.failed) return false;
        i32 id = PrNumberByKey(key);
        if (id >= 0 && g_prNumbers[id].scope == r->scope)
            PrStoreNumber((u32)id, PrNumberFromCode((u32)id, code), PR_CHANGE_LOAD);
    }
    r->cursor += (used + 7) / 8;
    return true;
}

bool TakePair(BlockReader* r, bool bytes, i32* p, i32* e) {
    u32 a, b;
    if (bytes) {
        if (!TakeU8(&r->cursor, r->end, &a) || !TakeU8(&r->cursor, r->end, &b)) return false;
        *p = (i8)a;
    } else {
        if (!TakeU16(&r->cursor, r->end, &a) || !TakeU16(&r->cursor, r->end, &b)) return false;
        *p = (i16)a;
    }
    *e = (i32)b;
    return true;
}

void DecodePair(u32 flags, u32 nearBit, u32 farBit, i32 p, i32 e, float* a1, float* a2) {
    if (flags & nearBit) {
        *a1 = (float)p;
        *a2 = (float)(p + e);
    } else if (flags & farBit) {
        *a2 = (float)p;
        *a1 = (float)(p + e);
    } else {
        *a1 = (float)p;
        *a2 = (float)(e - p);
    }
}

bool ReadWindows(BlockReader* r) {
    u32 n;
    if (!TakeU8(&r->cursor, r->end, &n)) return false;
    const u8* mask = BufferTake(&r->cursor, r->end, n);
    if (!mask) return false;
    for (u32 key = 0; key < n * 8; key++) {
        if (!MaskBit(mask, n, key)) continue;
        u32 byte;
        i32 xp, xe, yp, ye;
        if (!TakeU8(&r->cursor, r->end, &byte) || !TakePair(r, byte & PR_WBYTE_X_BYTES, &xp, &xe) ||
            !TakePair(r, byte & PR_WBYTE_Y_BYTES, &yp, &ye))
            return false;
        i32 id = PrWindowByKey(key);
        if (id < 0 || g_prWindows[id].scope != r->scope) continue;
        PrWindowRecord rec;
        rec.flags = (((byte >> 1) << 2) & 0x3C) | (byte & PR_WBYTE_ON);
        if (!(byte & PR_WBYTE_NO_DEFAULT_BIT)) rec.flags |= PR_WINDOW_DEFAULT_BIT;
        DecodePair(rec.flags, PR_WINDOW_X_AT_X1, PR_WINDOW_X_AT_X2, xp, xe, &rec.x1, &rec.x2);
        DecodePair(rec.flags, PR_WINDOW_Y_AT_Y1, PR_WINDOW_Y_AT_Y2, yp, ye, &rec.y1, &rec.y2);
        PrStoreWindow((u32)id, &rec, PR_CHANGE_LOAD);
    }
    return true;
}

// Reads and applies the records of a block in the newest version (after its version word),
// each value as soon as it is read; false at the first record that cannot be read.
bool ReadRecords(BlockReader* r) {
    while (r->cursor < r->end) {
        r->record = r->cursor;
        u32 tag, length;
        if (!TakeU8(&r->cursor, r->end, &tag) || !TakeU16(&r->cursor, r->end, &length)) return false;
        bool ok;
        switch (tag) {
        case 'f': ok = ReadFlags(r); break;
        case 'K': ok = ReadKeyMap(r, true); break;
        case 'k': ok = ReadKeyMap(r, false); break;
        case 's': ok = ReadStrings(r); break;
        case 'v': ok = ReadNumbers(r); break;
        case 'w': ok = ReadWindows(r); break;
        default: ok = BufferTake(&r->cursor, r->end, length) != nullptr; break;
        }
        if (!ok) return false;
    }
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Version steps: step k turns a block of version k into version k + 1, or answers 0.

namespace {

struct StepInput {
    const u8* cursor;
    const u8* end;
    bool Take(u32 bytes, const u8** at) { return (*at = BufferTake(&cursor, end, bytes)) != nullptr; }
    bool U8(u32* v) { return TakeU8(&cursor, end, v); }
    bool U16(u32* v) { return TakeU16(&cursor, end, v); }
};

// Opens the input after checking its version word.
bool Open(u32 size, const void* data, u32 version, StepInput* in) {
    in->cursor = (const u8*)data;
    in->end = in->cursor + size;
    u32 v;
    return in->U16(&v) && v == version;
}

// Copies a narrow key map record's payload: u8 count, count pairs of bytes.
bool CopyNarrowKeyMap(StepInput* in, Array<u8>* out) {
    u32 count;
    const u8* pairs;
    if (!in->U8(&count) || !in->Take(count * 2, &pairs)) return false;
    PutU8(out, count);
    PutBytes(out, pairs, count * 2);
    return true;
}

// Steps whose input holds only flag records, which the step rewrites, and narrow key maps,
// which it copies; records without lengths.
typedef bool (*FlagRewrite)(StepInput* in, Array<u8>* out);
u32 FlagsAndKeysStep(u32 size, const void* data, u32 version, FlagRewrite rewrite, Array<u8>* out) {
    StepInput in;
    if (!Open(size, data, version, &in)) return 0;
    PutU16(out, version + 1);
    while (in.cursor < in.end) {
        // The loop's test leaves a byte for the tag: the read cannot fail.
        u32 tag = 0;
        in.U8(&tag);
        if (tag == 'f') {
            if (!rewrite(&in, out)) return 0;
        } else if (tag == 'k') {
            PutU8(out, 'k');
            if (!CopyNarrowKeyMap(&in, out)) return 0;
        } else {
            return 0;
        }
    }
    return 1;
}

// u16 word -> u16 present 0x78, u16 value: bits 3-5 as they are, bit 6 inverted.
bool AccountFlags1To2(StepInput* in, Array<u8>* out) {
    u32 w;
    if (!in->U16(&w)) return false;
    PutU8(out, 'f');
    PutU16(out, 0x0078);
    PutU16(out, (w & 0x38) | (~w & 0x40));
    return true;
}

// u16 present, u16 value -> u8 2 and both.
bool AccountFlags2To3(StepInput* in, Array<u8>* out) {
    u32 present, value;
    if (!in->U16(&present) || !in->U16(&value)) return false;
    PutU8(out, 'f');
    PutU8(out, 2);
    PutU16(out, present);
    PutU16(out, value);
    return true;
}

u32 Account1To2(u32 size, const void* data, void*, Array<u8>* out) {
    return FlagsAndKeysStep(size, data, 1, AccountFlags1To2, out);
}

u32 Account2To3(u32 size, const void* data, void*, Array<u8>* out) {
    return FlagsAndKeysStep(size, data, 2, AccountFlags2To3, out);
}

u32 Account3To4(u32 size, const void* data, void*, Array<u8>* out) {
    StepInput in;
    if (!Open(size, data, 3, &in)) return 0;
    PutU16(out, 4);
    while (in.cursor < in.end) {
        u32 tag = 0, n;
        const u8* payload = nullptr;
        in.U8(&tag);
        const u8* start = in.cursor;
        if (tag == 'f' || tag == 'k') {
            if (!in.U8(&n) || !in.Take(n * 2, &payload)) return 0;
        } else if (tag == 's') {
            if (!in.U8(&n) || !in.Take(n * 2, &payload)) return 0;
        } else if (tag == 'w') {
            const u8* mask;
            if (!in.U8(&n) || !in.Take(n, &mask)) return 0;
            u32 at = BeginRecord(out, 'w');
            PutU8(out, n);
            PutBytes(out, mask, n);
            for (u32 key = 0; key < n * 8; key++) {
                if (!MaskBit(mask, n, key)) continue;
                u32 flags;
                const u8* pairs;
                if (!in.U8(&flags)) return 0;
                u32 pairBytes = (flags & PR_WBYTE_X_BYTES ? 2 : 4) + (flags & PR_WBYTE_Y_BYTES ? 2 : 4);
                if (!in.Take(pairBytes, &pairs)) return 0;
                i32 id = PrWindowByKey(key);
                if (id >= 44 && id <= 72) flags &= ~PR_WBYTE_ON;
                PutU8(out, flags);
                PutBytes(out, pairs, pairBytes);
            }
            EndRecord(out, at);
            continue;
        } else {
            return 0;
        }
        u32 at = BeginRecord(out, (u8)tag);
        PutBytes(out, start, (u32)(in.cursor - start));
        EndRecord(out, at);
    }
    return 1;
}

// Versions 4 to 7 of the account block differ only in their version word.
template <u32 K>
u32 AccountRaise(u32 size, const void* data, void*, Array<u8>* out) {
    StepInput in;
    if (!Open(size, data, K, &in)) return 0;
    PutU16(out, K + 1);
    PutBytes(out, in.cursor, (u32)(in.end - in.cursor));
    return 1;
}

u32 Character2To3(u32 size, const void* data, void*, Array<u8>* out) {
    StepInput in;
    u32 flags;
    if (!Open(size, data, 2, &in) || !in.U8(&flags)) return 0;
    u32 pairs = (u32)(in.end - in.cursor) / 2;
    if (pairs > 255) return 0;  // the narrow key map record counts in a byte
    PutU16(out, 3);
    PutU8(out, 'f');
    PutU16(out, (flags & 1 ? 0x08 : 0) | (flags & 2 ? 0x10 : 0) | (flags & 4 ? 0x20 : 0));
    if (pairs) {
        PutU8(out, 'k');
        PutU8(out, pairs);
        PutBytes(out, in.cursor, pairs * 2);
    }
    return 1;
}

// u16 word -> the word as present and as value: a flag that is off is not present.
bool CharacterFlags3To4(StepInput* in, Array<u8>* out) {
    u32 w;
    if (!in->U16(&w)) return false;
    PutU8(out, 'f');
    PutU16(out, w);
    PutU16(out, w);
    return true;
}

u32 Character3To4(u32 size, const void* data, void*, Array<u8>* out) {
    return FlagsAndKeysStep(size, data, 3, CharacterFlags3To4, out);
}

u32 Character4To5(u32 size, const void* data, void*, Array<u8>* out) {
    StepInput in;
    if (!Open(size, data, 4, &in)) return 0;
    PutU16(out, 5);
    while (in.cursor < in.end) {
        u32 tag = 0, n;
        const u8* skipped;
        in.U8(&tag);
        if (tag == 'f') {
            u32 present, value;
            if (!in.U16(&present) || !in.U16(&value)) return 0;
            PutU8(out, 'f');
            PutU16(out, 5);
            PutU8(out, 2);
            PutU16(out, present);
            PutU16(out, value);
        } else if (tag == 'k') {
            if (!in.U8(&n) || !in.Take(n * 2, &skipped)) return 0;
        } else if (tag == 'w') {
            if (!in.U8(&n)) return 0;
            for (u32 i = 0; i < n; i++) {
                u32 key, flags;
                if (!in.U8(&key) || !in.U8(&flags)) return 0;
                u32 pairBytes = (flags & PR_WBYTE_X_BYTES ? 2 : 4) + (flags & PR_WBYTE_Y_BYTES ? 2 : 4);
                if (!in.Take(pairBytes, &skipped)) return 0;
            }
        } else {
            return 0;
        }
    }
    return 1;
}

const DataConverter s_accountSteps[PR_ACCOUNT_VERSION] = {
    nullptr, Account1To2, Account2To3, Account3To4, AccountRaise<4>, AccountRaise<5>, AccountRaise<6>, AccountRaise<7>,
};
const DataConverter s_characterSteps[PR_CHARACTER_VERSION] = {
    nullptr, nullptr, Character2To3, Character3To4, Character4To5,
};

}  // namespace

void PrBlockLoad(u32 scope, u32 bytes, const void* block) {
    ED_ASSERT(scope == PR_SCOPE_ACCOUNT || scope == PR_SCOPE_CHARACTER, "PrData", __LINE__);
    const char* kind = scope == PR_SCOPE_ACCOUNT ? "account" : "character";
    u32 newest = scope == PR_SCOPE_ACCOUNT ? PR_ACCOUNT_VERSION : PR_CHARACTER_VERSION;
    if (!block || bytes < 2) {
        LogPrintf(2, "Pref: %s block ignored: %u bytes", kind, block ? bytes : 0);
        return;
    }
    const u8* data = (const u8*)block;
    u32 version = data[0] | data[1] << 8;
    if (version > newest) {
        LogPrintf(2, "Pref: %s block ignored: version %u is newer than %u", kind, version, newest);
        return;
    }
    Array<u8> converted;
    if (version < newest) {
        const DataConverter* steps = scope == PR_SCOPE_ACCOUNT ? s_accountSteps : s_characterSteps;
        u32 reached = DataConvertChain(bytes, block, version, newest, steps, nullptr, &converted);
        if (reached != newest) {
            LogPrintf(2, "Pref: %s block ignored: version %u cannot be converted (step %u)", kind, version, reached);
            converted.FreeStorage();
            return;
        }
        ED_ASSERT(converted.count >= 2, "PrData", 880);
        ED_ASSERT((u32)(converted.data[0] | converted.data[1] << 8) == newest, "PrData", 881);
        data = converted.data;
        bytes = converted.count;
    }

    if (scope == PR_SCOPE_CHARACTER) {
        PrWindowRecord r = g_pr.windows[93];
        r.flags &= ~PR_WINDOW_ON;
        PrStoreWindow(93, &r, PR_CHANGE_LOAD);
    }
    // The records in order: a record that cannot be read ends the reading, and what was
    // applied before it stays (the scope was reset to its defaults at login, so dropping the
    // whole block would lose every setting the server kept).
    BlockReader reader = {};
    reader.scope = scope;
    reader.cursor = data + 2;
    reader.end = data + bytes;
    if (!ReadRecords(&reader))
        LogPrintf(2, "Pref: %s block cut short: record at byte %u cannot be read, the rest is ignored", kind,
                  (u32)(reader.record - data));
    bool keyMapPassed = reader.keyMapRead && PrStoreKeyMap(reader.keyMap, PR_CHANGE_LOAD);
    converted.FreeStorage();

    if (scope != PR_SCOPE_ACCOUNT) return;
    // Windows whose records old clients stored wrongly go back to their defaults.
    static const u32 s_resets[][3] = {{4, 18, 56}, {5, 7, 7}, {6, 73, 73}, {7, 55, 55}};
    for (const auto& reset : s_resets) {
        if (reset[0] != version) continue;
        for (u32 k = 1; k < 3; k++) {
            PrWindowRecord r;
            PrWindowDefault(reset[k], &r);
            PrStoreWindow(reset[k], &r, PR_CHANGE_LOAD);
        }
    }
    // The frame framework gets the account's key map, changed or not.
    if (!keyMapPassed && g_pr.services.keyMapSet) g_pr.services.keyMapSet(PR_KEY_MAP_WORDS, g_pr.keyMap);
}
