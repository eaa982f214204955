// Loading, validating and searching the material-effects data. Offsets in the data are
// self-relative: a field at position p holding v leads to p + v.
#include "Mdl/MdlAmet.h"

#include <string.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "Base/Rtl/Dbg.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Mdl/MdlRead.h"

namespace {

u32 Get(const u8* p) {
    u32 v;
    memcpy(&v, p, 4);
    return v;
}

void AmetPut(u8* p, u32 v) { memcpy(p, &v, 4); }

// Bounds-checked reading during validation.
struct Check {
    const u8* d;
    u64 n;
    bool ok = true;

    u32 U32(u64 at) {
        if (at + 4 > n) {
            ok = false;
            return 0;
        }
        return Get(d + at);
    }
    // The target of the offset field at `at`.
    u64 Rel(u64 at) {
        i32 v = (i32)U32(at);
        i64 target = (i64)at + v;
        if (!ok || target < 0 || (u64)target > n) {
            ok = false;
            return 0;
        }
        return (u64)target;
    }
    // count elements of size bytes at `at` lie inside the data.
    bool Span(u64 at, u64 count, u64 size) {
        if (at + count * size > n) ok = false;
        return ok;
    }
    // A NUL-terminated UTF-16 string at `at`.
    void String16(u64 at) {
        for (u64 p = at;; p += 2) {
            if (p + 2 > n) {
                ok = false;
                return;
            }
            if (d[p] == 0 && d[p + 1] == 0) return;
        }
    }
    // An array of count rel fields each leading to a UTF-16 string.
    void Strings(u64 at, u64 count) {
        if (!Span(at, count, 4)) return;
        for (u64 i = 0; i < count && ok; ++i) String16(Rel(at + 4 * i));
    }
    // The list the header field leads to: file ids, or paths.
    void Names(u64 field, u64 count, bool ids) {
        if (!count) return;
        u64 at = Rel(field);
        if (ids)
            Span(at, count, 4);
        else
            Strings(at, count);
    }
};

u32 HeaderWord(const ModelEffectTable* t, u32 at) { return Get(t->header + at); }

const u8* HeaderRel(const ModelEffectTable* t, u32 at) { return t->header + at + (i32)Get(t->header + at); }

const u8* ArrayRel(const u8* field) { return field + (i32)Get(field); }

std::u16string ReadString16(const u8* p) {
    std::u16string s;
    for (;; p += 2) {
        wchar c = (wchar)(p[0] | p[1] << 8);
        if (!c) return s;
        s.push_back(c);
    }
}

// The index of value in n ascending words (the first of equal ones), or -1.
i32 FindWord(const u8* words, u32 n, u32 value) {
    u32 lo = 0, hi = n;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (Get(words + 4 * mid) < value)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < n && Get(words + 4 * lo) == value ? (i32)lo : -1;
}

wchar Fold(wchar c) { return c >= 'A' && c <= 'Z' ? (wchar)(c + 32) : c; }

int CompareFolded(const std::u16string& a, const wchar* b) {
    for (size_t i = 0;; ++i) {
        wchar x = i < a.size() ? Fold(a[i]) : 0, y = Fold(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
}

// Effect entries: the five arrays and each stage's source, index and data.
void CheckEntries(Check& c, u64 table, u32 keys, u32 textures, u32 colours) {
    if (!c.Span(table, keys, 4)) return;
    for (u32 i = 0; i < keys && c.ok; ++i) {
        u64 e = c.Rel(table + 4ull * i);
        if (!c.Span(e, 7, 4)) return;
        u32 n = c.U32(e + 4);
        u64 arrays[5];
        for (u32 k = 0; k < 5; ++k) {
            arrays[k] = c.Rel(e + 8 + 4 * k);
            c.Span(arrays[k], n, 4);
        }
        for (u32 j = 0; j < n && c.ok; ++j) {
            u32 source = c.U32(arrays[AMET_SOURCE] + 4ull * j), index = c.U32(arrays[AMET_INDEX] + 4ull * j);
            if (source > 2 || (source == 0 && index >= colours) || (source == 1 && index >= textures)) c.ok = false;
            if ((i32)c.U32(arrays[AMET_DATA] + 4ull * j) < -3) c.ok = false;
        }
    }
}

// Binary-material records: the replacement and the texture and constant arrays.
void CheckRecords(Check& c, u64 table, u32 keys, u32 names, u32 textures, bool idMode) {
    if (!names || !c.Span(table, keys, 4)) return;
    for (u32 i = 0; i < keys && c.ok; ++i) {
        u64 records = c.Rel(table + 4ull * i);
        if (!c.Span(records, names, AMET_RECORD_BYTES)) return;
        for (u32 m = 0; m < names && c.ok; ++m) {
            u64 r = records + (u64)AMET_RECORD_BYTES * m;
            if (!idMode) c.String16(c.Rel(r));
            u32 n = c.U32(r + 4);
            u64 kinds = c.Rel(r + 8), values = c.Rel(r + 12);
            if (!c.Span(kinds, n, 4) || !c.Span(values, n, 4)) return;
            for (u32 k = 0; k < n; ++k) {
                u32 kind = c.U32(kinds + 4ull * k);
                if (kind != 1 && kind != 2) c.ok = false;
                if (kind == 1 && c.U32(values + 4ull * k) >= textures) c.ok = false;
            }
            u32 p = c.U32(r + 16);
            u64 cn = c.Rel(r + 20), ck = c.Rel(r + 24), cv = c.Rel(r + 28);
            if (!c.Span(cn, p, 4) || !c.Span(ck, p, 4) || !c.Span(cv, p, 4)) return;
            for (u32 k = 0; k < p; ++k) {
                u32 kind = c.U32(ck + 4ull * k);
                if (kind != 3 && kind != 4) c.ok = false;
            }
        }
    }
}

}  // namespace

u32 AmetLoad(const wchar* name, ModelEffectTable* table, const u8** header) {
    if (!name || !table || !header) EdAssertFail("", "Amet", ED_LINE(40));
    *header = nullptr;
    HFile file = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_BACKEND, nullptr);
    if (!file) return 0;
    u32 bytes = 0;
    const void* data = FileLockData(file, &bytes);
    if (data && bytes) table->data.insert(table->data.end(), (const u8*)data, (const u8*)data + bytes);
    FileUnlockData(file, data);
    HandleClose(file);
    return AmetValidate(table, header);
}

u32 AmetValidate(ModelEffectTable* table, const u8** header) {
    *header = nullptr;
    const std::vector<u8>& d = table->data;
    if (d.size() <= 12) return 0;
    if (Get(d.data()) != AMET_MAGIC) return 0;
    u32 version = Get(d.data() + 4);
    if (version != AMET_VERSION) {
        DbgPrintEmpty("Amet: Incorrect data version %u, current version is %u.", version, (u32)AMET_VERSION);
        return 0;
    }
    if (Get(d.data() + 8) >= d.size()) return 0;
    // Every offset and count the look-ups follow must stay inside the data.
    Check c{d.data(), d.size()};
    if (!c.Span(0, AMET_HEADER_BYTES, 1)) return 0;
    bool idMode = d[12] & 1;
    u32 keys = c.U32(16), names = c.U32(32), textures = c.U32(52), colours = c.U32(60);
    if (keys) c.Span(c.Rel(20), keys, 4);
    if (keys) CheckEntries(c, c.Rel(28), keys, textures, colours);
    c.Names(36, names, idMode);
    if (keys && names) CheckRecords(c, c.Rel(40), keys, names, textures, idMode);
    c.Names(56, textures, idMode);
    if (colours) c.Span(c.Rel(64), colours, 4);
    if (!c.ok) {
        DbgPrintEmpty("Amet: offsets or counts outside the data");
        return 0;
    }
    *header = d.data();
    return 1;
}

u32 AmetConvertStages(ModelEffectTable* t) {
    if (!t->header) return 0;
    // The words are found before any is converted: in data whose arrays overlap the entries
    // or the header, a conversion could change a count or an offset still to be read. Keys
    // may share an entry, or entries their arrays: each distinct word is converted once (the
    // mappings do not leave converted codes as they are).
    std::vector<u8*> ops, args;
    for (u32 i = 0; i < AmetKeyCount(t); ++i) {
        AmetEntry e;
        AmetGetEntry(t, i, &e);
        for (u32 j = 0; j < e.count; ++j) {
            ops.push_back((u8*)e.arrays[AMET_OP] + 4 * j);
            args.push_back((u8*)e.arrays[AMET_ARG] + 4 * j);
        }
    }
    for (std::vector<u8*>* words : {&ops, &args}) {
        std::sort(words->begin(), words->end());
        words->erase(std::unique(words->begin(), words->end()), words->end());
    }
    // A word that is both an operation and an argument cannot hold both codes.
    std::vector<u8*> both;
    std::set_intersection(ops.begin(), ops.end(), args.begin(), args.end(), std::back_inserter(both));
    if (!both.empty()) {
        DbgPrintEmpty("Amet: a stage word is both an operation and an argument");
        t->header = nullptr;
        return 0;
    }
    for (u8* w : ops) AmetPut(w, MdlMapStageOperation(Get(w)));
    for (u8* w : args) AmetPut(w, MdlMapStageArgument(Get(w)));
    // Stage data (coordinate sources) is kept as it is; validation refused below -3.
    // Data whose arrays overlap others may have changed offsets or indices by the
    // conversion: it must still hold together.
    const u8* header = nullptr;
    if (!AmetValidate(t, &header)) {
        t->header = nullptr;
        return 0;
    }
    return 1;
}

bool AmetIdMode(const ModelEffectTable* t) { return t->header && (t->header[12] & 1); }
u32 AmetKeyCount(const ModelEffectTable* t) { return t->header ? HeaderWord(t, 16) : 0; }
u32 AmetTextureCount(const ModelEffectTable* t) { return t->header ? HeaderWord(t, 52) : 0; }
u32 AmetColourCount(const ModelEffectTable* t) { return t->header ? HeaderWord(t, 60) : 0; }

u32 AmetWord(const u8* array, u32 i) { return Get(array + 4 * i); }

i32 AmetFindKey(const ModelEffectTable* t, u32 key) {
    u32 n = AmetKeyCount(t);
    return n ? FindWord(HeaderRel(t, 20), n, key) : -1;
}

void AmetGetEntry(const ModelEffectTable* t, u32 index, AmetEntry* e) {
    const u8* entry = ArrayRel(HeaderRel(t, 28) + 4 * index);
    e->flags = Get(entry);
    e->count = Get(entry + 4);
    for (u32 k = 0; k < 5; ++k) e->arrays[k] = ArrayRel(entry + 8 + 4 * k);
}

i32 AmetFindBinaryId(const ModelEffectTable* t, u32 id) {
    u32 n = t->header ? HeaderWord(t, 32) : 0;
    return n && AmetIdMode(t) ? FindWord(HeaderRel(t, 36), n, id) : -1;
}

i32 AmetFindBinaryPath(const ModelEffectTable* t, const wchar* key) {
    u32 n = t->header ? HeaderWord(t, 32) : 0;
    if (!n || AmetIdMode(t)) return -1;
    const u8* names = HeaderRel(t, 36);
    auto at = [&](u32 i) { return ReadString16(ArrayRel(names + 4 * i)); };
    u32 lo = 0, hi = n;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (CompareFolded(at(mid), key) < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < n && at(lo) == key ? (i32)lo : -1;
}

const u8* AmetRecordAddress(const ModelEffectTable* t, u32 i, u32 m) {
    return ArrayRel(HeaderRel(t, 40) + 4 * i) + AMET_RECORD_BYTES * m;
}

void AmetReadRecord(const ModelEffectTable* t, const u8* r, AmetRecord* out) {
    out->replacementId = 0;
    out->replacement.clear();
    if (AmetIdMode(t))
        out->replacementId = Get(r);
    else
        out->replacement = ReadString16(ArrayRel(r));
    out->textureCount = Get(r + 4);
    out->textureKinds = ArrayRel(r + 8);
    out->textureValues = ArrayRel(r + 12);
    out->constantCount = Get(r + 16);
    out->constantNames = ArrayRel(r + 20);
    out->constantKinds = ArrayRel(r + 24);
    out->constantValues = ArrayRel(r + 28);
}

void AmetGetRecord(const ModelEffectTable* t, u32 i, u32 m, AmetRecord* out) {
    AmetReadRecord(t, AmetRecordAddress(t, i, m), out);
}

const char* AmetConstantName(const ModelEffectTable* t, u32 index) {
    if (!t->header) return nullptr;
    Check c{t->data.data(), t->data.size()};
    u64 table = c.Rel(48);
    u64 field = table + 4ull * index;
    u64 at = c.Rel(field);
    if (!c.ok) return nullptr;
    for (u64 p = at; p < c.n; ++p)
        if (!c.d[p]) return (const char*)c.d + at;
    return nullptr;
}

bool AmetConstantValue(const ModelEffectTable* t, u32 index, u32 value[4]) {
    if (!t->header) return false;
    Check c{t->data.data(), t->data.size()};
    u64 at = c.Rel(72) + 16ull * index;
    if (!c.ok || !c.Span(at, 1, 16)) return false;
    memcpy(value, c.d + at, 16);
    return true;
}

u32 AmetTextureId(const ModelEffectTable* t, u32 i) { return Get(HeaderRel(t, 56) + 4 * i); }

std::u16string AmetTexturePath(const ModelEffectTable* t, u32 i) {
    return ReadString16(ArrayRel(HeaderRel(t, 56) + 4 * i));
}

void AmetColour(const ModelEffectTable* t, u32 i, u8 colour[4]) { memcpy(colour, HeaderRel(t, 64) + 4 * i, 4); }
