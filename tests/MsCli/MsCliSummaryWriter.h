// Character summary blobs for tests and the test service, written from the blob's layout
// (never with the client's codec): the header that versions 4 to 6 share and whole version-6
// blobs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace summaryfile {

inline std::string Le16(uint32_t v) { return std::string(1, (char)v) + std::string(1, (char)(v >> 8)); }
inline std::string Le32(uint32_t v) { return Le16(v & 0xFFFF) + Le16(v >> 16); }

// The fields of a summary as the blob holds them; bits is the bit word (kind in bits 0-3,
// field E in 4-8, flag 9, field F in 10-13, flag 14).
struct Fields {
    uint32_t valueA = 0;  // u16
    uint32_t valueB = 0;
    uint32_t word0 = 0;
    uint32_t words[4] = {0, 0, 0, 0};
    uint32_t bits = 0;
};

// The header of versions 4 to 6 with n entries to follow: version, value A, value B, word 0,
// the four words, the bit word, n and four reserved bytes.
inline std::string Header(uint32_t version, const Fields& f, uint32_t n) {
    std::string s = Le16(version) + Le16(f.valueA) + Le32(f.valueB) + Le32(f.word0);
    for (uint32_t w : f.words) s += Le32(w);
    return s + Le32(f.bits) + std::string(1, (char)n) + std::string(4, '\0');
}

struct Entry {
    uint32_t a, b, c;  // u16, u16, u8
};

// A version-6 blob: the header and 5-byte entries {u16 a, u16 b, u8 c}.
inline std::string Version6(const Fields& f, const std::vector<Entry>& entries) {
    std::string s = Header(6, f, (uint32_t)entries.size());
    for (const Entry& e : entries) s += Le16(e.a) + Le16(e.b) + std::string(1, (char)e.c);
    return s;
}

}  // namespace summaryfile
