// The test service's stand-in for the portal service's answer: the portal user id of an
// account name and the game token of an account name with its password, both 16 bytes. The
// portal login library that the service serves derives them from what the player typed; the
// service's authentication server finds the account by the id and checks the token against
// the password it keeps. Names are compared without regard to case (A-Z).
#pragma once
#include <cstdint>
#include <string>

namespace dmservice {

// 64-bit FNV-1a over UTF-16 code units (low byte first), from a given offset basis.
inline uint64_t TokenHash(uint64_t h, const std::u16string& text) {
    for (char16_t c : text)
        for (int k = 0; k < 2; k++) {
            h ^= (uint8_t)(c >> (8 * k));
            h *= 0x100000001B3ull;
        }
    return h;
}

inline std::u16string TokenLower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = (char16_t)(c - u'A' + u'a');
    return s;
}

inline void TokenBytes(uint64_t a, uint64_t b, uint8_t out[16]) {
    for (int k = 0; k < 8; k++) {
        out[k] = (uint8_t)(a >> (8 * k));
        out[8 + k] = (uint8_t)(b >> (8 * k));
    }
}

inline void TokenUserId(const std::u16string& account, uint8_t out[16]) {
    std::u16string name = TokenLower(account);
    TokenBytes(TokenHash(0xCBF29CE484222325ull, name), TokenHash(0x84222325CBF29CE4ull, name), out);
}

inline void TokenGameToken(const std::u16string& account, const std::u16string& password, uint8_t out[16]) {
    std::u16string text = TokenLower(account) + u'\n' + password;
    TokenBytes(TokenHash(0x9E3779B97F4A7C15ull, text), TokenHash(0xC2B2AE3D27D4EB4Full, text), out);
}

}  // namespace dmservice
