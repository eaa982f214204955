// Byte-block and string functions.
#include "Base/Rtl/Str.h"

#include <stdlib.h>
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"

// ---------------------------------------------------------------------------------------
// Byte blocks

int MemCompare(const void* a, const void* b, u32 bytes) {
    // Bytes compare unsigned, so 0x80 sorts above 0x7F, unlike the signed order of StrCmpA.
    const u8* pa = (const u8*)a;
    const u8* pb = (const u8*)b;
    for (u32 i = 0; i < bytes; ++i) {
        if (pa[i] != pb[i]) return pa[i] < pb[i] ? -1 : 1;
    }
    return 0;
}

u32 MemCopy(void* dst, const void* src, u32 bytes) {
    // memcpy must not be given null pointers even for zero bytes, so an empty copy skips the call.
    if (bytes) memcpy(dst, src, bytes);
    return bytes;
}

void MemMove(void* dst, const void* src, u32 bytes) {
    if (bytes) memmove(dst, src, bytes);
}

void MemFill(void* dst, u8 value, u32 bytes) {
    u8* p = (u8*)dst;
    // The multiplication repeats the byte in all four positions: 0xAB becomes 0xABABABAB. Storing
    // the word through memcpy lets dst have any alignment.
    u32 word = value * 0x01010101u;
    u32 words = bytes / 4;
    for (u32 i = 0; i < words; ++i, p += 4) memcpy(p, &word, 4);
    // p now stands after the whole words, so for 7 bytes this writes the last 3.
    for (u32 i = 0; i < (bytes & 3); ++i) p[i] = value;
}

u32 MemZero(void* dst, u32 bytes) {
    MemFill(dst, 0, bytes);
    return 0;
}

u32 MemMoveU32(u32* dst, const u32* src, u32 count) {
    // Widening before the multiplication keeps the byte count from wrapping at 32 bits where
    // size_t is 64 bits wide.
    if (count) memmove(dst, src, (size_t)count * 4);
    return count - 1;
}

// ---------------------------------------------------------------------------------------
// Generic text helpers over 8-bit and UTF-16 characters

namespace {

template <typename C>
inline C FoldLower(C c) {
    return (c >= 'A' && c <= 'Z') ? (C)(c + ('a' - 'A')) : c;
}

// The comparison value of a character: signed for 8-bit text, unsigned for UTF-16.
inline int CharValue(char c) { return (signed char)c; }
inline int CharValue(wchar c) { return (int)(u16)c; }

template <typename C>
u32 Len(const C* s) {
    const C* p = s;
    while (*p) ++p;
    return (u32)(p - s);
}

// The match is tested before the terminator, so a search for 0 returns the terminator's address
// instead of null. Callers that must not match the end of the text test for it themselves, as
// StrTokenSpan does.
template <typename C>
C* Chr(const C* s, C ch, int maxChars) {
    u32 limit = (u32)maxChars;  // -1 is unbounded
    for (u32 i = 0; i < limit; ++i) {
        if (s[i] == ch) return (C*)(s + i);
        if (!s[i]) break;
    }
    return nullptr;
}

template <typename C>
C* RChr(const C* s, C ch) {
    const C* found = nullptr;
    for (;; ++s) {
        // Same order as in Chr: looking for 0 finds the terminator.
        if (*s == ch) found = s;
        if (!*s) break;
    }
    return (C*)found;
}

// Shared by the four StrCmp functions. Both characters are folded before they are compared, so '_'
// (0x5F) sorts below 'A' in the folding forms because 'A' is taken as 0x61. A limit of 0 compares
// nothing and gives 0.
template <typename C, bool Fold>
int Cmp(const C* a, const C* b, int maxChars) {
    u32 limit = (u32)maxChars;
    for (u32 i = 0; i < limit; ++i) {
        C ca = a[i], cb = b[i];
        if (Fold) {
            ca = FoldLower(ca);
            cb = FoldLower(cb);
        }
        int va = CharValue(ca), vb = CharValue(cb);
        if (va != vb) return va < vb ? -1 : 1;
        // The characters are equal here, so testing one of them detects the end of both strings.
        if (!ca) break;
    }
    return 0;
}

template <typename C, bool Lower>
u32 Copy(C* dst, const C* src, u32 dstChars) {
    // Without this test dstChars - 1 would wrap and the loop would have no useful bound.
    if (dstChars == 0) return 0;
    u32 n = 0;
    // One place stays reserved for the terminator: with dstChars 4, "hello" is stored as "hel" and
    // 3 is returned.
    while (n < dstChars - 1 && src[n]) {
        dst[n] = Lower ? FoldLower(src[n]) : src[n];
        ++n;
    }
    dst[n] = 0;
    return n;
}

// dstChars is the size of the whole buffer, not the room left: with 6, "abc" plus "def" gives
// "abcde" and the returned pointer is dst + 5. If dst holds no terminator within that size,
// nothing is appended and its last character is overwritten with 0.
template <typename C>
C* Cat(C* dst, const C* src, u32 dstChars) {
    if (dstChars == 0) return dst;
    u32 i = 0;
    while (i < dstChars - 1 && dst[i]) ++i;
    while (i < dstChars - 1 && *src) dst[i++] = *src++;
    dst[i] = 0;
    return dst + i;
}

template <typename C, bool Fold>
C* Find(const C* s, const C* sub) {
    // Needed for an empty s, where the loop below would not run and the result would be null.
    if (!*sub) return (C*)s;
    for (; *s; ++s) {
        u32 i = 0;
        for (;; ++i) {
            // The end of sub is tested before s[i] is used, so a match that finishes exactly at
            // the end of s is still found.
            if (!sub[i]) return (C*)s;
            C a = s[i], b = sub[i];
            if (Fold) {
                a = FoldLower(a);
                b = FoldLower(b);
            }
            if (a != b) break;  // also stops at the end of s (b is not 0 here)
        }
    }
    return nullptr;
}

// HashChars indexes this with h & 15, so the length must stay 16.
const u32 kHashTable[16] = {
    0x92B9A528, 0x25D4FC88, 0xEDCBEFB8, 0x51063A80, 0x91341C61, 0x0261229D, 0x726F48ED, 0xCE1C088C,
    0x76253EB5, 0x31E3A0DE, 0xA2AAD215, 0xCA7D6D27, 0xA5F98970, 0x0541C365, 0x3C14FF04, 0x5056AF4F,
};

// 8-bit units are sign-extended: 0xE9 enters the hash as 0xFFFFFFE9 but as 0x000000E9 in UTF-16.
// StrHashA and StrHashW therefore agree on ASCII text but not in general beyond it.
inline u32 HashUnit(char c) { return (u32)(i32)(signed char)c; }
inline u32 HashUnit(wchar c) { return (u32)(u16)c; }

// h carries the recent characters: each step shifts it by 3 bits, so a character has left it after
// eleven more. The running sum a and result keep the influence of earlier ones. Empty text returns
// the starting value of result. Folding covers ASCII letters alone, so strings that StrCmpIW finds
// equal also hash equal with StrHashIW.
template <typename C, bool Upper>
u32 HashChars(const C* s, int maxChars) {
    u32 result = 0x325D1EAE, h = 0xE2C15C9D, a = 0x2170A28A;
    u32 limit = (u32)maxChars;
    for (u32 i = 0; i < limit && s[i]; ++i) {
        C ch = s[i];
        if (Upper && ch >= 'a' && ch <= 'z') ch = (C)(ch - ('a' - 'A'));
        h = (h << 3) ^ HashUnit(ch);
        a = a + kHashTable[h & 15];
        result ^= a + h;
    }
    return result;
}

template <typename C>
inline bool IsSpace(C c) {
    // 9 to 13 are tab, line feed, vertical tab, form feed and carriage return.
    return c == ' ' || (c >= 9 && c <= 13);
}

template <typename C>
inline int DigitValue(C c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    // Above the largest base, 36, so the digit loop in ParseInt stops at any other character,
    // including the terminator.
    return 99;
}

// Parses an integer like the 32-bit runtime library's strtol/strtoul: leading blanks, an
// optional sign, a base prefix for base 0 or 16. Reports whether digits were found, the
// magnitude (saturated at 2^32) and the sign.
template <typename C>
bool ParseInt(const C* str, C** end, int base, u64* magnitude, bool* negative) {
    const C* p = str;
    *magnitude = 0;
    *negative = false;
    // Set first so that every failing return reports that nothing was used, not even blanks or a
    // sign.
    if (end) *end = (C*)str;
    if (base < 0 || base == 1 || base > 36) return false;
    while (IsSpace(*p)) ++p;
    if (*p == '-' || *p == '+') *negative = (*p++ == '-');
    // The prefix counts when a hexadecimal digit follows it: "0x1F" gives 31, while "0xg" gives 0
    // and stops at the x. The tests run left to right, so p[2] is read after p[1] has proved not
    // to be the terminator.
    if ((base == 0 || base == 16) && p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && DigitValue(p[2]) < 16) {
        p += 2;
        base = 16;
    } else if (base == 0) {
        // The leading 0 is not skipped: "017" in base 0 gives 15, and a plain "0" still has a
        // digit to find.
        base = p[0] == '0' ? 8 : 10;
    }
    const C* digits = p;
    u64 v = 0;
    while (DigitValue(*p) < base) {
        v = v * (u64)base + (u64)DigitValue(*p);
        // Capping at each step keeps the next product well inside 64 bits, while the loop goes on
        // so that end passes the whole number. 2^32 is one more than a u32 holds, so ToUInt can
        // tell overflow from 0xFFFFFFFF.
        if (v > 0x100000000ull) v = 0x100000000ull;
        ++p;
    }
    if (p == digits) return false;
    if (end) *end = (C*)p;
    *magnitude = v;
    return true;
}

template <typename C>
i32 ToInt(const C* str, C** end, int base) {
    u64 m;
    bool neg;
    if (!ParseInt(str, end, base, &m, &neg)) return 0;
    // -2147483648 has a magnitude that i32 cannot hold, so it takes the constant rather than the
    // negation.
    if (neg) return m >= 0x80000000ull ? (i32)0x80000000 : -(i32)m;
    return m >= 0x7FFFFFFFull ? 0x7FFFFFFF : (i32)m;
}

template <typename C>
u32 ToUInt(const C* str, C** end, int base) {
    u64 m;
    bool neg;
    if (!ParseInt(str, end, base, &m, &neg)) return 0;
    if (m > 0xFFFFFFFFull) return 0xFFFFFFFFu;
    // A minus sign wraps modulo 2^32: "-1" gives 0xFFFFFFFF and "-2" gives 0xFFFFFFFE. Overflow
    // was handled above, whatever the sign.
    return neg ? (u32)(0u - (u32)m) : (u32)m;
}

// Empty entries are returned like any other: from the characters a, 0, 0, b, 0 come "a", "" and
// "b", then null once the cursor reaches end.
template <typename C>
const C* NextInList(const C** cursor, const C* end) {
    const C* s = *cursor;
    for (const C* p = s; p < end; ++p) {
        if (!*p) {
            *cursor = p + 1;
            return s;
        }
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------

u32 StrLenA(const char* str) { return Len(str); }
u32 StrLenW(const wchar* str) { return Len(str); }
u32 StrSizeA(const char* str) { return Len(str) + 1; }
u32 StrSizeW(const wchar* str) { return (Len(str) + 1) * 2; }

char* StrChrA(const char* str, char ch, int maxChars) { return Chr(str, ch, maxChars); }
wchar* StrChrW(const wchar* str, wchar ch, int maxChars) { return Chr(str, ch, maxChars); }
char* StrRChrA(const char* str, char ch) { return RChr(str, ch); }
wchar* StrRChrW(const wchar* str, wchar ch) { return RChr(str, ch); }

int StrCmpA(const char* a, const char* b, int maxChars) { return Cmp<char, false>(a, b, maxChars); }
int StrCmpW(const wchar* a, const wchar* b, int maxChars) { return Cmp<wchar, false>(a, b, maxChars); }
int StrCmpIA(const char* a, const char* b, int maxChars) { return Cmp<char, true>(a, b, maxChars); }
int StrCmpIW(const wchar* a, const wchar* b, int maxChars) { return Cmp<wchar, true>(a, b, maxChars); }

void StrCopyA(char* dst, const char* src, u32 dstChars) { Copy<char, false>(dst, src, dstChars); }
void StrCopyW(wchar* dst, const wchar* src, u32 dstChars) { Copy<wchar, false>(dst, src, dstChars); }
u32 StrCopyLenW(wchar* dst, const wchar* src, u32 dstChars) { return Copy<wchar, false>(dst, src, dstChars); }
void StrCopyLowerW(wchar* dst, const wchar* src, u32 dstChars) { Copy<wchar, true>(dst, src, dstChars); }

void StrLowerInPlaceW(wchar* str, u32 n) {
    // Written as i + 1 < n so that n of 0 cannot wrap; the last unit of the buffer is left alone.
    for (u32 i = 0; i + 1 < n && str[i]; ++i) str[i] = FoldLower(str[i]);
}

char* StrCatA(char* dst, const char* src, u32 dstChars) { return Cat(dst, src, dstChars); }
wchar* StrCatW(wchar* dst, const wchar* src, u32 dstChars) { return Cat(dst, src, dstChars); }

char* StrDupA(const char* src) { return (char*)MemDup(src, StrSizeA(src), 0, "Str", ED_LINE(213)); }
wchar* StrDupW(const wchar* src) { return (wchar*)MemDup(src, StrSizeW(src), 0, "Str", ED_LINE(213)); }

char* StrStrA(const char* str, const char* sub) { return Find<char, false>(str, sub); }
wchar* StrStrW(const wchar* str, const wchar* sub) { return Find<wchar, false>(str, sub); }
char* StrStrIA(const char* str, const char* sub) { return Find<char, true>(str, sub); }
wchar* StrStrIW(const wchar* str, const wchar* sub) { return Find<wchar, true>(str, sub); }

u32 StrHashA(const char* str, int maxChars) { return HashChars<char, false>(str, maxChars); }
u32 StrHashW(const wchar* str, int maxChars) { return HashChars<wchar, false>(str, maxChars); }
u32 StrHashIW(const wchar* str, int maxChars) { return HashChars<wchar, true>(str, maxChars); }

i32 StrToIntA(const char* str, char** end, int base) { return ToInt(str, end, base); }
i32 StrToIntW(const wchar* str, wchar** end, int base) { return ToInt(str, end, base); }
u32 StrToUIntA(const char* str, char** end, int base) { return ToUInt(str, end, base); }
u32 StrToUIntW(const wchar* str, wchar** end, int base) { return ToUInt(str, end, base); }

double StrToFloatW(const wchar* str, wchar** end) {
    // strtod reads ASCII; the number's text is at most a few hundred characters, and
    // anything beyond the copied prefix cannot be part of it.
    char ascii[512];
    u32 n = 0;
    // Stops at the first non-ASCII unit, so the cast to char loses nothing.
    while (n < sizeof ascii - 1 && str[n] && str[n] < 0x80) {
        ascii[n] = (char)str[n];
        ++n;
    }
    ascii[n] = 0;
    char* stop = ascii;
    double v = strtod(ascii, &stop);
    // Each unit became one byte, so the offset in the copy is also the offset in str. When strtod
    // finds no number, stop stays at the start and *end becomes str.
    if (end) *end = (wchar*)str + (stop - ascii);
    return v;
}

namespace {

// The next token from p: skips delimiters up to the token's start (a '"' among them opens a
// quoted token, which runs to the next '"'); returns the start and sets *end past its last
// character.
const wchar* StrTokenSpan(const wchar* p, const wchar* delimiters, bool* quoted, const wchar** end) {
    *quoted = false;
    // The test of *p is needed because StrChrW would match the terminator and carry p past the end
    // of the text.
    while (*p && StrChrW(delimiters, *p)) {
        if (*p++ == u'"') {
            *quoted = true;
            break;
        }
    }
    const wchar* start = p;
    while (*p && !(*quoted ? *p == u'"' : StrChrW(delimiters, *p) != nullptr)) ++p;
    *end = p;
    return start;
}

}  // namespace

// A token too long for out is cut, but the cursor still moves past all of it, so the rest does not
// show up as the next token. With space and double quote as delimiters, the text "a b" in quotes
// gives one token, a b.
int StrTokenW(const wchar** cursor, wchar* out, u32 outChars, const wchar* delimiters) {
    bool quoted;
    const wchar* p;
    const wchar* start = StrTokenSpan(*cursor, delimiters, &quoted, &p);
    u32 n = 0;
    for (const wchar* c = start; c < p && n + 1 < outChars; ++c) out[n++] = *c;
    // The closing quote is used up here; left in place, it would open a quoted token on the next
    // call. A quote that ended an unquoted token stays and does open the next one.
    if (quoted && *p == u'"') ++p;
    if (outChars > 0) {
        if (n >= outChars) EdAssertFail("", "Str", ED_LINE(434));
        out[n] = 0;
    }
    *cursor = p;
    // Being quoted counts as found, so "" gives an empty token rather than the end of the list.
    return (n > 0 || quoted) ? 1 : 0;
}

int StrTokenArrayW(const wchar** cursor, Array<wchar>* out, const wchar* delimiters) {
    // The array must arrive empty, and count is at least 1 on return even when no token was found,
    // so a caller that loops has to reset it between calls.
    if (out->count != 0) EdAssertFail("", "Str", ED_LINE(449));
    bool quoted;
    const wchar* p;
    const wchar* start = StrTokenSpan(*cursor, delimiters, &quoted, &p);
    u32 n = (u32)(p - start);
    // One more than the token for the terminator; the 0 says that no old elements need keeping.
    out->Reserve(n + 1, 0);
    if (n) MemCopy(out->data, start, n * 2);
    out->data[n] = 0;
    out->count = n + 1;
    if (quoted && *p == u'"') ++p;
    *cursor = p;
    return (n > 0 || quoted) ? 1 : 0;
}

namespace {

bool IsHighSurrogate(u32 c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLowSurrogate(u32 c) { return c >= 0xDC00 && c <= 0xDFFF; }

// The character at src[0] (a surrogate pair taken whole, a lone surrogate as U+FFFD) and the
// units it takes; `units` is how many may be read (a pair cut by it counts as lone).
u32 NextCharW(const wchar* src, u32 units, u32* taken) {
    u32 c = src[0];
    *taken = 1;
    if (IsHighSurrogate(c) && units > 1 && IsLowSurrogate(src[1])) {
        *taken = 2;
        // Example: 0xD83D 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        return 0x10000 + ((c - 0xD800) << 10) + (src[1] - 0xDC00);
    }
    return IsHighSurrogate(c) || IsLowSurrogate(c) ? 0xFFFD : c;
}

u32 Utf8Bytes(u32 c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

}  // namespace

u32 StrUtf8FromW(char* dst, const wchar* src, u32 dstBytes) {
    u32 used = 0;
    u32 taken = 0;
    for (; *src; src += taken) {
        // Allowing two units is fine at the end of the text: src[0] is not 0, so src[1] is at
        // worst the terminator, which is no low surrogate.
        u32 c = NextCharW(src, 2, &taken);
        u32 need = Utf8Bytes(c);
        // The extra 1 keeps room for the terminator, and the 64-bit sum cannot wrap. Output ends
        // at the first character that does not fit, even if a shorter one follows.
        if ((u64)used + need + 1 > dstBytes) break;
        if (need == 1) {
            dst[used++] = (char)c;
        } else if (need == 2) {
            // Example: 0xE9 becomes 0xC3 0xA9.
            dst[used++] = (char)(0xC0 | (c >> 6));
            dst[used++] = (char)(0x80 | (c & 0x3F));
        } else if (need == 3) {
            // Example: 0x20AC becomes 0xE2 0x82 0xAC.
            dst[used++] = (char)(0xE0 | (c >> 12));
            dst[used++] = (char)(0x80 | ((c >> 6) & 0x3F));
            dst[used++] = (char)(0x80 | (c & 0x3F));
        } else {
            dst[used++] = (char)(0xF0 | (c >> 18));
            dst[used++] = (char)(0x80 | ((c >> 12) & 0x3F));
            dst[used++] = (char)(0x80 | ((c >> 6) & 0x3F));
            dst[used++] = (char)(0x80 | (c & 0x3F));
        }
    }
    // False when dstBytes is 0, so nothing is written to an empty buffer.
    if (used < dstBytes) dst[used] = 0;
    return used;
}

u32 StrWFromUtf8(wchar* dst, const char* src, u32 dstChars) {
    const u8* p = (const u8*)src;
    u32 n = 0;
    while (*p && n + 1 < dstChars) {
        u8 lead = *p++;
        u32 c;
        int follow;
        if (lead < 0x80) {
            c = lead;
            follow = 0;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            c = lead & 0x07;
            follow = 3;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            c = lead & 0x0F;
            follow = 2;
        } else if (lead >= 0xC0 && lead <= 0xDF) {
            c = lead & 0x1F;
            follow = 1;
        } else {
            continue;  // a stray continuation byte, or a lead byte of no character: no output
        }
        // Testing *p keeps a sequence cut off by the end of the text from stepping over the
        // terminator.
        for (int i = 0; i < follow && *p; ++i) {
            u8 b = *p++;
            if ((b & 0xC0) == 0x80) c = (c << 6) | (b & 0x3F);
        }
        if (follow == 3) {
            // Four bytes hold a character beyond U+FFFF: a surrogate pair, which must fit whole.
            if (c < 0x10000 || c > 0x10FFFF) {
                c = 0xFFFD;
            } else {
                // Needs room for both units and the terminator: with dstChars 7, a pair fits at n
                // = 4 but not at n = 5.
                if (n + 2 >= dstChars) break;
                // Example: 0x1F600 leaves 0xF600, whose upper bits 0x3D give 0xD83D and lower bits
                // 0x200 give 0xDE00.
                c -= 0x10000;
                dst[n++] = (wchar)(0xD800 + (c >> 10));
                dst[n++] = (wchar)(0xDC00 + (c & 0x3FF));
                continue;
            }
        }
        dst[n++] = (wchar)c;
    }
    if (n < dstChars) dst[n] = 0;
    return n;
}

u32 StrUtf8Size(const wchar* src, int maxChars) {
    // Starts at 1 for the terminator, so the result can serve as dstBytes for StrUtf8FromW.
    u32 size = 1;
    u32 limit = (u32)maxChars;
    u32 taken = 0;
    // Passing limit - i makes a pair cut by maxChars count as U+FFFD, three bytes, instead of
    // reading beyond the limit.
    for (u32 i = 0; i < limit && src[i]; i += taken) size += Utf8Bytes(NextCharW(src + i, limit - i, &taken));
    return size;
}

const wchar* StrNextInListW(const wchar** cursor, const wchar* end) { return NextInList(cursor, end); }
const char* StrNextInListA(const char** cursor, const char* end) { return NextInList(cursor, end); }

char StrHexDigit(u32 v) { return "0123456789ABCDEF"[v & 15]; }

wchar StrCharToLower(wchar ch) {
    // Wider than FoldLower: 0xC9 becomes 0xE9 here, yet StrCmpIW still treats those two as
    // different.
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xD6) || (ch >= 0xD9 && ch <= 0xDD)) return (wchar)(ch + 0x20);
    return ch;
}
