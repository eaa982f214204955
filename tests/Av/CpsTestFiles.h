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

// The part files of a whole figure: the skeleton, the face, the hair and the four body parts
// (components 3, 4, 5 and 6), each the same file for both sexes.
struct CpsTestFigureFiles {
    u32 skeleton = 0, face = 0, hair = 0;
    u32 body[4] = {};
};

// Adds the records of a whole figure of a profession in a race and the lists the player
// composite's completeness check walks: skeletons (kinds 1 and 2), faces (10, 11), hair
// (12, 13) and the body parts of components 3, 4, 5, 6 (lists 3, 5, 6, 4). Returns the
// skeleton's record id; the others follow it in the order above.
inline u32 CpsTestAddFigure(CpsTestData& data, u32 race, u32 profession, const CpsTestFigureFiles& f) {
    auto both = [](u32 file) { return std::map<u32, u32>{{1, file}, {6, file}}; };
    u32 skeleton = data.Add(CpsTestWord(1, profession), both(f.skeleton));
    u32 face = data.Add(CpsTestWord(11, profession), both(f.face));
    u32 hair = data.Add(CpsTestWord(13, profession), both(f.hair));
    u32 body[4];
    for (u32 i = 0; i < 4; i++) body[i] = data.Add(CpsTestWord(3 + i, profession), both(f.body[i]));
    for (u32 kind : {1u, 2u}) data.List(race, profession, kind, {(u16)skeleton});
    for (u32 kind : {10u, 11u}) data.List(race, profession, kind, {(u16)face});
    for (u32 kind : {12u, 13u}) data.List(race, profession, kind, {(u16)hair});
    const u32 listKind[4] = {3, 5, 6, 4};
    for (u32 i = 0; i < 4; i++) data.List(race, profession, listKind[i], {(u16)body[i]});
    return skeleton;
}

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
