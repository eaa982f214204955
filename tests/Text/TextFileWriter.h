// String files for tests, written from their record format (never with the client's own
// code): records of a size, a base character and the bits per character, then the payload,
// in raw UTF-16 or packed form. A string file is its records back to back, one for each
// string id of its range.
#pragma once
#include <string>
#include <vector>

#include "Base/Rtl/Types.h"

namespace textfile {

// One record: the size field (the real size unless sizeField is given), the base character
// and the bits per character, then the payload.
inline std::vector<u8> Record(u16 base, u8 bits, const std::vector<u8>& payload, int sizeField = -1) {
    std::vector<u8> r;
    u32 size = sizeField >= 0 ? (u32)sizeField : (u32)(6 + payload.size());
    r.push_back((u8)size);
    r.push_back((u8)(size >> 8));
    r.push_back((u8)base);
    r.push_back((u8)(base >> 8));
    r.push_back(bits);
    r.push_back(0);
    r.insert(r.end(), payload.begin(), payload.end());
    return r;
}

inline std::vector<u8> RawPayload(const std::u16string& text) {
    std::vector<u8> p;
    for (char16_t c : text) {
        p.push_back((u8)c);
        p.push_back((u8)(c >> 8));
    }
    return p;
}

// The raw form: base 0, 16 bits per character, the UTF-16 text.
inline std::vector<u8> RawRecord(const std::u16string& text) { return Record(0, 16, RawPayload(text)); }

// Packs codes least-significant bit first, bits each.
inline std::vector<u8> PackCodes(const std::vector<u32>& codes, u32 bits) {
    std::vector<u8> out;
    u64 pos = 0;
    for (u32 code : codes) {
        for (u32 b = 0; b < bits; b++, pos++) {
            if (out.size() <= pos / 8) out.push_back(0);
            if (code >> b & 1) out[pos / 8] |= (u8)(1u << (pos % 8));
        }
    }
    return out;
}

// A string file of raw records, one per text.
inline std::string StringFile(const std::vector<std::u16string>& texts) {
    std::string out;
    for (const std::u16string& t : texts) {
        std::vector<u8> r = RawRecord(t);
        out.append(r.begin(), r.end());
    }
    return out;
}

}  // namespace textfile
