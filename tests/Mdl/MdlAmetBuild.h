// Material-effects data written field by field from a small description, with its
// self-relative offsets, for the effect, material and validation tests.
#pragma once
#include <string.h>

#include <array>
#include <string>
#include <vector>

#include "Base/Rtl/Types.h"

// One column set of an entry's stages. Build turns the stages into five parallel word arrays in
// this field order, and data keeps its bit pattern, so -1 is stored as 0xFFFFFFFF.
struct AmetStageSpec {
    u32 op, source, index, arg;
    i32 data;
};

struct AmetEntrySpec {
    u32 key;
    u32 flags;
    std::vector<AmetStageSpec> stages;
};

// In id mode replacementId is written and replacement ignored; in path mode it is the other way
// round. Both share the first word of the 32-byte record.
struct AmetRecordSpec {
    u32 replacementId = 0;
    std::u16string replacement;
    std::vector<std::pair<u32, u32>> textures;   // {kind, value}
    std::vector<std::array<u32, 3>> constants;   // {name, kind, value}
};

// Build writes the lists in the order given, without sorting or checking them, so a test can
// describe data that validation must refuse.
struct AmetDesc {
    u32 version = 1;
    bool idMode = true;
    std::vector<AmetEntrySpec> entries;  // ascending keys
    std::vector<u32> nameIds;
    std::vector<std::u16string> namePaths;
    // May be shorter than the entries or names; Build writes a default record for a missing one.
    std::vector<std::vector<AmetRecordSpec>> records;  // [entry][name]
    std::vector<std::string> constantNames;
    std::vector<std::array<u32, 4>> constantValues;
    std::vector<u32> textureIds;
    std::vector<std::u16string> texturePaths;
    std::vector<u32> colours;

    // Places in here are kept as offsets, not pointers, because growing the vector can move its
    // bytes.
    std::vector<u8> out;

    u32 Here() const { return (u32)out.size(); }
    // Overwrites four existing bytes and does not grow the data; memcpy lets the place be
    // unaligned.
    void PutAt(u32 at, u32 v) { memcpy(out.data() + at, &v, 4); }
    void Word(u32 v) {
        out.resize(out.size() + 4);
        PutAt(Here() - 4, v);
    }
    // The offset counts from the field itself, not from the start: field 20 leading to byte 76
    // stores 56.
    void RelAt(u32 field, u32 target) { PutAt(field, target - field); }
    u32 String16(const std::u16string& s) {
        u32 at = Here();
        for (wchar c : s) out.push_back((u8)c), out.push_back((u8)(c >> 8));
        out.push_back(0), out.push_back(0);
        return at;
    }
    // n rel fields at a fresh place; returns the first field.
    u32 Fields(size_t n) {
        u32 at = Here();
        out.resize(out.size() + 4 * n);
        return at;
    }
    // An empty list writes nothing, and the offset returned is then where the next data will
    // start.
    u32 Words(const std::vector<u32>& v) {
        u32 at = Here();
        for (u32 w : v) Word(w);
        return at;
    }

    std::vector<u8> Build() {
        // The header is 76 zero bytes, patched at fixed places as the arrays are appended behind
        // it. Words not patched stay zero.
        out.assign(76, 0);
        PutAt(0, 0x54454D41);
        PutAt(4, version);
        out[12] = idMode ? 1 : 0;
        u32 k = (u32)entries.size();
        PutAt(16, k);
        std::vector<u32> keys;
        for (auto& e : entries) keys.push_back(e.key);
        RelAt(20, Words(keys));
        // The table is reserved before the entries because their lengths differ; each field is
        // filled once its entry has a place.
        u32 table = Fields(k);
        RelAt(28, table);
        for (u32 i = 0; i < k; ++i) {
            const AmetEntrySpec& e = entries[i];
            u32 at = Here();
            RelAt(table + 4 * i, at);
            Word(e.flags);
            Word((u32)e.stages.size());
            // These follow the flags and the count, so the field of array a lies at entry + 8 + 4
            // * a.
            u32 fields = Fields(5);
            for (u32 a = 0; a < 5; ++a) {
                std::vector<u32> v;
                for (auto& s : e.stages)
                    v.push_back(a == 0 ? s.op : a == 1 ? s.source : a == 2 ? s.index : a == 3 ? s.arg : (u32)s.data);
                RelAt(fields + 4 * a, Words(v));
            }
        }
        u32 m = (u32)(idMode ? nameIds.size() : namePaths.size());
        PutAt(32, m);
        if (idMode) {
            RelAt(36, Words(nameIds));
        } else {
            u32 f = Fields(m);
            RelAt(36, f);
            for (u32 i = 0; i < m; ++i) RelAt(f + 4 * i, String16(namePaths[i]));
        }
        u32 recordTable = Fields(k);
        RelAt(40, recordTable);
        // Without names no records are written, and the fields of the record table stay zero.
        for (u32 i = 0; i < k && m; ++i) {
            u32 base = Here();
            // An entry's records are reserved as one block, so that record j is found at base + 32
            // * j; their arrays come after the block.
            out.resize(out.size() + 32 * m);
            RelAt(recordTable + 4 * i, base);
            for (u32 j = 0; j < m; ++j) {
                AmetRecordSpec r = i < records.size() && j < records[i].size() ? records[i][j] : AmetRecordSpec();
                u32 at = base + 32 * j;
                if (idMode)
                    PutAt(at, r.replacementId);
                else
                    RelAt(at, String16(r.replacement));
                PutAt(at + 4, (u32)r.textures.size());
                std::vector<u32> kinds, values, cn, ck, cv;
                for (auto& t : r.textures) kinds.push_back(t.first), values.push_back(t.second);
                for (auto& c : r.constants) cn.push_back(c[0]), ck.push_back(c[1]), cv.push_back(c[2]);
                RelAt(at + 8, Words(kinds));
                RelAt(at + 12, Words(values));
                PutAt(at + 16, (u32)r.constants.size());
                RelAt(at + 20, Words(cn));
                RelAt(at + 24, Words(ck));
                RelAt(at + 28, Words(cv));
            }
        }
        u32 names = Fields(constantNames.size());
        RelAt(48, names);
        for (size_t i = 0; i < constantNames.size(); ++i) {
            u32 at = Here();
            // Names have odd lengths too, so what follows may be unaligned.
            out.insert(out.end(), constantNames[i].begin(), constantNames[i].end());
            out.push_back(0);
            RelAt(names + 4 * (u32)i, at);
        }
        u32 t = (u32)(idMode ? textureIds.size() : texturePaths.size());
        PutAt(52, t);
        if (idMode) {
            RelAt(56, Words(textureIds));
        } else {
            u32 f = Fields(t);
            RelAt(56, f);
            for (u32 i = 0; i < t; ++i) RelAt(f + 4 * i, String16(texturePaths[i]));
        }
        PutAt(60, (u32)colours.size());
        RelAt(64, Words(colours));
        // Four words to a value without a count in between: value i starts 16 * i bytes on.
        u32 values = Here();
        for (auto& v : constantValues)
            for (u32 w : v) Word(w);
        RelAt(72, values);
        Word(0);  // room so that the size word below is smaller than the data
        // Validation refuses a size word equal to the data size, so it is one less: 199 for 200
        // bytes.
        PutAt(8, Here() - 1);
        return out;
    }
};
