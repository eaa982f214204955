// The composite data: one downloaded file that describes every composite id (its class,
// profession, flags and part files) and, per race and profession, the lists of ids that make
// up a body. The file is untrusted: every count, id and bit field is checked before the
// data replaces what was loaded.
#include <string.h>

#include <vector>

#include "Av/CpsInt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Const/ConstChar.h"

namespace {

const char kCpsDataSrc[] = "CpsData";

// The offset is an index into the pool, not a pointer, so it stays valid while the pool grows
// during parsing.
struct ListRef {
    u32 count;
    u32 offset;
};

struct Data {
    u32 races = 0;
    std::vector<ListRef> lists;  // race x 11 professions x 20 kinds, kind fastest
    std::vector<u16> pool;
    std::vector<CpsRecord> records;
};

// Game thread only.
Data g_data;

// The read methods do not check the length themselves. Has must be asked first, otherwise left,
// being unsigned, would wrap round to a huge value.
struct Reader {
    const u8* p;
    u32 left;
    bool Has(u32 n) const { return left >= n; }
    u32 U8() {
        left -= 1;
        return *p++;
    }
    u32 U16() {
        u32 v = (u32)p[0] | (u32)p[1] << 8;
        p += 2;
        left -= 2;
        return v;
    }
    u32 U32() {
        u32 v = (u32)p[0] | (u32)p[1] << 8 | (u32)p[2] << 16 | (u32)p[3] << 24;
        p += 4;
        left -= 4;
        return v;
    }
};

// Returns 0 so that the parser can log and give up in one statement.
u32 Refuse(const char* why, u32 a, u32 b) {
    LogPrintf(2, "Composite data file refused: %s (%u, %u)", why, a, b);
    return 0;
}

}  // namespace

// Reads the race count, then all lists, then records up to the end. Everything is gathered in a
// local Data, so any refusal simply drops it and g_data is not touched.
u32 CpsDataParse(const void* bytesIn, u32 bytes) {
    // A null pointer counts as zero bytes and is refused by the first check.
    Reader r{(const u8*)bytesIn, bytesIn ? bytes : 0};
    if (!r.Has(1)) return Refuse("no race count", bytes, 0);
    Data d;
    d.races = r.U8();
    // Two races give 2 * 11 * 20 = 440 lists, each of which must have a count in the file even
    // when it is empty.
    d.lists.resize((size_t)d.races * CPS_PROFESSIONS * CPS_LIST_KINDS);
    for (ListRef& l : d.lists) {
        if (!r.Has(2)) return Refuse("list count past the end", (u32)(&l - d.lists.data()), r.left);
        u32 n = r.U16();
        // The count is a 16-bit value, so doubling it cannot overflow.
        if (!r.Has(2 * n)) return Refuse("list past the end", (u32)(&l - d.lists.data()), n);
        l.count = n;
        l.offset = (u32)d.pool.size();
        for (u32 i = 0; i < n; i++) d.pool.push_back((u16)r.U16());
    }
    // Stops when fewer than four bytes remain, so one to three trailing bytes are ignored. A
    // record's id is its position in this sequence.
    while (r.Has(4)) {
        CpsRecord rec = {};
        rec.w[0] = r.U32();
        u32 id = (u32)d.records.size();
        // Only the words whose bit is set are in the file. Low bits 0x5 mean that two words
        // follow, stored as w[1] and w[3]; the others stay 0.
        for (u32 b = 0; b < 11; b++) {
            if (!(rec.w[0] & (1u << b))) continue;
            if (!r.Has(4)) return Refuse("record's file ids past the end", id, b);
            rec.w[b + 1] = r.U32();
            if (!CpsDataFileIdUsable(b + 1, rec.w[b + 1])) return Refuse("record's file id out of range", id, b + 1);
        }
        // The class field is ten bits wide and the profession field four, so both can hold values
        // beyond their tables.
        if (CpsRecordClass(&rec) >= CPS_CLASS_NONE) return Refuse("record class outside 0-19", id, CpsRecordClass(&rec));
        if (CpsRecordProfession(&rec) >= CPS_PROFESSIONS)
            return Refuse("record profession outside 0-10", id, CpsRecordProfession(&rec));
        d.records.push_back(rec);
    }
    // Every listed id names a record.
    for (u32 i = 0; i < d.pool.size(); i++)
        if (d.pool[i] == 0 || d.pool[i] >= d.records.size())
            return Refuse("listed composite id outside the table", d.pool[i], (u32)d.records.size());
    // The swap frees the old tables, so record and list pointers obtained earlier must not be used
    // after it.
    g_data = std::move(d);
    return 1;
}

void CpsDataLoad(u32 fileId) {
    // The old data is dropped before the file is opened, so a failed load leaves empty tables.
    g_data = Data();
    u32 error = 0;
    HFile f = FileOpenId(fileId, FILE_OPEN_READ, &error);
    if (!f) {
        // Without the file no composite can be built; the client still starts (a player
        // composite then stops at its missing assets).
        LogPrintf(2, "Failed to open composite data file %u (error %u)", fileId, error);
        return;
    }
    u32 bytes = 0;
    const void* data = FileLockData(f, &bytes);
    // No data with a length of zero passes this check and is then refused by the parser.
    if (!data && bytes) EdAssertFail("", kCpsDataSrc, ED_LINE(97));
    // The parser copies everything it keeps, so the file can be unlocked and closed straight
    // after.
    u32 ok = CpsDataParse(data, bytes);
    FileUnlockData(f, data);
    HandleClose(f);
    if (ok) return;
    // Fetched again at the next start.
    if (FileArchiveHasIdStream(nullptr, fileId, 0)) FileArchiveDeleteId(nullptr, fileId);
    EdAssertFail("Failed to parse composite data file (corrupt)", kCpsDataSrc, ED_LINE(104));
}

const CpsRecord* CpsDataFindRecord(u32 id) {
    if (id == 0 || id >= g_data.records.size()) return nullptr;
    return &g_data.records[id];
}

// The pointer leads into the record vector and holds only until the data is loaded, cleared or
// extended by CpsDataSetRecord.
const CpsRecord* CpsDataGetRecord(u32 id) {
    if (id == 0) EdAssertFail("", kCpsDataSrc, ED_LINE(113));
    if (id >= g_data.records.size()) EdAssertFail("", kCpsDataSrc, ED_LINE(114));
    return &g_data.records[id];
}

const CpsRecord* CpsDataGetTable(u32* count) {
    if (count) *count = (u32)g_data.records.size();
    return g_data.records.empty() ? nullptr : g_data.records.data();
}

const u16* CpsDataGetList(u32 kind, u32 race, u32 profession, u32* count) {
    if (profession >= CPS_PROFESSIONS) EdAssertFail("", kCpsDataSrc, ED_LINE(124));
    if (kind >= CPS_LIST_KINDS) EdAssertFail("", kCpsDataSrc, ED_LINE(125));
    if (count) *count = 0;
    if (race >= g_data.races) return nullptr;
    // Race 1, profession 2 and kind 3 give (1 * 11 + 2) * 20 + 3 = 263.
    auto at = [&](u32 r) -> const ListRef& {
        return g_data.lists[((size_t)r * CPS_PROFESSIONS + profession) * CPS_LIST_KINDS + kind];
    };
    const ListRef* l = &at(race);
    // An empty list falls back to the race of the profession's campaign: campaign 3 gives race 2,
    // and campaign 0 or a race past the table gives race 0. If that list is empty too, the result
    // is null.
    if (!l->count) {
        u32 campaign = ConstCharProfessionCampaign(profession);
        u32 home = campaign ? campaign - 1 : 0;
        if (home >= g_data.races) home = 0;
        l = &at(home);
        if (!l->count) return nullptr;
    }
    if (count) *count = l->count;
    return g_data.pool.data() + l->offset;
}

void CpsDataMakeName(u32 fileId, wchar* out, u32 capacity) {
    if (fileId == 0 || (i32)fileId < 0) EdAssertFail("", kCpsDataSrc, ED_LINE(143));
    if (capacity < FILE_ID_NAME_CHARS) EdAssertFail("", kCpsDataSrc, ED_LINE(144));
    FileMakeIdName(fileId, out);
}

// Field 3 is four bits from bit 20, so the word 0x00500000 gives 5. Field 5 comes back as its raw
// bits 0-15, and the caller has to apply the sign.
u32 CpsUnpackCharField(u32 field, u32 word) {
    static const u8 kShift[8] = {15, 10, 24, 20, 30, 1, 0, 5};
    static const u8 kWidth[8] = {5, 5, 6, 4, 2, 4, 1, 5};
    if (field > 7) EdAssertFail("", kCpsDataSrc, ED_LINE(151));
    return (word >> kShift[field]) & ((1u << kWidth[field]) - 1);
}

void CpsDataSetRecord(u32 compositeId, u32 dataWord, const u32 files[11]) {
    // Growing the table fills the ids in between with zeroed records and may move all records in
    // memory.
    if (compositeId >= g_data.records.size()) g_data.records.resize(compositeId + 1, CpsRecord{});
    CpsRecord& r = g_data.records[compositeId];
    r.w[0] = dataWord;
    memcpy(r.w + 1, files, 11 * sizeof(u32));
}

// With no races and no records left, CpsDataGetList and CpsDataFindRecord return null, while
// CpsDataGetRecord asserts.
void CpsDataClear() { g_data = Data(); }
