// Test content of the composite models, written from the formats: the composite data file
// (u8 race count; race x 11 professions x 20 kinds lists {u16 n, n x u16}; records {u32 data
// word, one u32 per set bit 0-10}) and one-level 32-bit DDS pictures.
#pragma once
#include <map>
#include <tuple>
#include <vector>

#include "Base/Rtl/Types.h"
#include "Mdl/MdlImageWriter.h"

// A data word: class, profession and flag bits; the file-id bits come from the record's words.
inline u32 CpsTestWord(u32 cls, u32 profession, u32 flags = 0) { return cls << 22 | profession << 18 | flags; }

struct CpsTestRecord {
    u32 word = 0;                  // without the file-id bits
    std::map<u32, u32> files;      // record word 1-11 -> file id
};

struct CpsTestData {
    u32 races = 1;
    std::map<std::tuple<u32, u32, u32>, std::vector<u16>> lists;  // (race, profession, kind)
    std::vector<CpsTestRecord> records;                           // by id, starting with id 0

    CpsTestData() { records.resize(1); }
    u32 Add(u32 word, std::map<u32, u32> files = {}) {
        records.push_back(CpsTestRecord{word, files});
        return (u32)records.size() - 1;
    }
    void List(u32 race, u32 profession, u32 kind, std::vector<u16> ids) { lists[{race, profession, kind}] = ids; }

    std::vector<u8> Bytes() const {
        ::Bytes b;
        b.u8_(races);
        for (u32 r = 0; r < races; r++)
            for (u32 p = 0; p < 11; p++)
                for (u32 k = 0; k < 20; k++) {
                    auto it = lists.find({r, p, k});
                    if (it == lists.end()) {
                        b.u16_(0);
                        continue;
                    }
                    b.u16_((u32)it->second.size());
                    for (u16 id : it->second) b.u16_(id);
                }
        for (const CpsTestRecord& rec : records) {
            u32 bits = 0;
            for (auto& f : rec.files) bits |= 1u << (f.first - 1);
            b.u32_(rec.word | bits);
            for (auto& f : rec.files) b.u32_(f.second);
        }
        return b.b;
    }
};

// A DDS picture of one level, 32-bit ARGB, texel (x, y) = pixel(x, y).
template <class F>
std::vector<u8> CpsTestDds(u32 w, u32 h, F pixel) {
    Bytes o;
    o.u32_(0x20534444).u32_(124).u32_(0x1 | 0x2 | 0x4 | 0x1000).u32_(h).u32_(w).u32_(w * 4).u32_(0).u32_(1);
    for (int i = 0; i < 11; i++) o.u32_(0);
    o.u32_(32).u32_(0x41).u32_(0).u32_(32).u32_(0x00FF0000).u32_(0x0000FF00).u32_(0x000000FF).u32_(0xFF000000);
    o.u32_(0x1000).u32_(0).u32_(0).u32_(0).u32_(0);
    for (u32 y = 0; y < h; y++)
        for (u32 x = 0; x < w; x++) o.u32_(pixel(x, y));
    return o.b;
}
