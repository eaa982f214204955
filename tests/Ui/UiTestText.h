// Coded strings read back in tests, by the words of the coded-string format: a string id
// (base-32512 digits, each word the digit + 0x100, bit 0x8000 on all but the last), then
// parameters (word 0x100 + kind; kinds 1-6 a number, 7-9 literal characters up to word 1,
// 10-12 a nested coded string up to word 1), word 2 before a further string, word 3 before a
// literal run up to word 1, and word 0 at the end. Shown as id{kind:value,...}, literals in
// quotes, further strings joined with "+".
#pragma once
#include <string>

#include "Base/Rtl/Types.h"

namespace uitest {

inline u32 ReadValue(const wchar* w, size_t* at) {
    u32 v = 0;
    for (;;) {
        u16 word = (u16)w[(*at)++];
        v = v * 32512 + ((word & 0x7FFF) - 0x100);
        if (!(word & 0x8000)) return v;
    }
}

inline std::string ReadLiteral(const wchar* w, size_t* at) {
    std::string out;
    while (w[*at] != 1 && w[*at] != 0) {
        wchar c = w[(*at)++];
        if (c == '\\' && w[*at]) c = w[(*at)++];
        out += c < 0x80 ? (char)c : '?';
    }
    if (w[*at] == 1) (*at)++;
    return out;
}

inline std::string DescribeAt(const wchar* w, size_t* at);

// One string reference with its parameters.
inline std::string DescribeOne(const wchar* w, size_t* at) {
    std::string out;
    if (w[*at] == 3) {
        (*at)++;
        return std::string("'").append(ReadLiteral(w, at)).append("'");
    }
    out = std::to_string(ReadValue(w, at));
    std::string params;
    while (w[*at] > 0x100 && w[*at] < 0x110) {
        u32 kind = w[(*at)++] - 0x100;
        params += params.empty() ? "" : ",";
        params += std::to_string(kind) + ":";
        if (kind <= 6) {
            params += std::to_string(ReadValue(w, at));
        } else if (kind <= 9) {
            params.append("'").append(ReadLiteral(w, at)).append("'");
        } else {
            params += DescribeAt(w, at);
            if (w[*at] == 1) (*at)++;
        }
    }
    if (!params.empty()) out += "{" + params + "}";
    return out;
}

inline std::string DescribeAt(const wchar* w, size_t* at) {
    std::string out = DescribeOne(w, at);
    while (w[*at] == 2) {
        (*at)++;
        out.append("+").append(DescribeOne(w, at));
    }
    return out;
}

inline std::string Describe(const wchar* coded) {
    if (!coded) return "<null>";
    size_t at = 0;
    return DescribeAt(coded, &at);
}

}  // namespace uitest
