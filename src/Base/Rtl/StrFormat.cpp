// Bounded and growable formatting: one printf engine for 8-bit and UTF-16 text.
//
// The formats follow the Windows runtime library: in 8-bit formatting %s and %c take 8-bit
// text and %S and %C UTF-16; in UTF-16 formatting the other way round; %hs/%hc are always
// 8-bit and %ls/%ws/%lc/%wc always UTF-16. %l is a 32-bit integer, %ll and %I64 64-bit,
// %z and %I pointer-sized. %p prints the pointer in upper-case hexadecimal digits.
// Text converts between the widths one unit at a time (8-bit units are Latin-1; a UTF-16
// unit above 0xFF becomes '?').
#include <stdio.h>
#include <string.h>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"

namespace {

// Output bounded to cap characters (terminator included); counts every character the
// complete text would have.
template <typename C>
struct FmtOut {
    C* buf;
    size_t cap;
    // May grow past cap. A result of cap or more is how callers learn that the text was cut.
    size_t len;

    void Put(u32 unit) {
        // The last place is left for the terminator that Format writes; with cap 0 nothing is
        // stored.
        if (len + 1 < cap) buf[len] = (C)unit;
        ++len;
    }
    void Repeat(u32 unit, size_t n) {
        // The loop is limited to the room left, so a huge field width costs no time once the
        // buffer is full.
        size_t room = len + 1 < cap ? cap - 1 - len : 0;
        size_t k = n < room ? n : room;
        for (size_t i = 0; i < k; ++i) buf[len + i] = (C)unit;
        len += n;  // the rest only counts
    }
};

// The second parameter picks the overload by output type and is not read, so callers pass a null
// pointer. The u8 cast prevents sign extension: the 8-bit unit 0xE9 becomes 0x00E9 in UTF-16
// output, not 0xFFE9.
inline u32 ToUnit(char c, char*) { return (u8)c; }
inline u32 ToUnit(wchar c, char*) { return c <= 0xFF ? c : '?'; }
inline u32 ToUnit(char c, wchar*) { return (u8)c; }
inline u32 ToUnit(wchar c, wchar*) { return c; }

enum : u32 {
    F_LEFT = 1,
    F_PLUS = 2,
    F_SPACE = 4,
    F_ALT = 8,
    F_ZERO = 16,
};

// Tells Format how to fetch and trim an integer argument; the width of text is tracked separately
// in textWidth.
enum Size { SZ_INT, SZ_CHAR, SZ_SHORT, SZ_LONG, SZ_64, SZ_PTR };

// S is the type of the argument's text and C that of the output, so all four pairings come from
// this one function. Zero padding does not apply to text.
template <typename C, typename S>
void EmitText(FmtOut<C>* out, const S* s, u32 flags, int width, int precision) {
    size_t n = 0;
    while ((precision < 0 || n < (size_t)precision) && s[n]) ++n;
    size_t pad = width > 0 && (size_t)width > n ? (size_t)width - n : 0;
    if (!(flags & F_LEFT)) out->Repeat(' ', pad);
    for (size_t i = 0; i < n; ++i) out->Put(ToUnit(s[i], (C*)nullptr));
    if (flags & F_LEFT) out->Repeat(' ', pad);
}

// Writes prefix, zero padding and digits within the field width.
template <typename C>
void EmitNumber(FmtOut<C>* out, const char* prefix, const char* digits, size_t ndigits, u32 flags, int width,
                int precision) {
    size_t plen = strlen(prefix);
    // Precision is the least number of digits: 42 with precision 4 gets two zeros.
    size_t zeros = precision >= 0 && (size_t)precision > ndigits ? (size_t)precision - ndigits : 0;
    size_t body = plen + zeros + ndigits;
    size_t pad = width > 0 && (size_t)width > body ? (size_t)width - body : 0;
    // Left alignment or a given precision cancels the zero flag, so "%06.4d" of 42 is padded with
    // two spaces before 0042.
    bool zeroPad = (flags & F_ZERO) && !(flags & F_LEFT) && precision < 0;
    if (zeroPad) {
        // The field is filled after the prefix, so "%06d" of -42 gives -00042.
        zeros += pad;
        pad = 0;
    }
    if (!(flags & F_LEFT)) out->Repeat(' ', pad);
    for (size_t i = 0; i < plen; ++i) out->Put((u8)prefix[i]);
    out->Repeat('0', zeros);
    for (size_t i = 0; i < ndigits; ++i) out->Put((u8)digits[i]);
    if (flags & F_LEFT) out->Repeat(' ', pad);
}

template <typename C>
void EmitInteger(FmtOut<C>* out, u64 magnitude, bool negative, u32 base, bool upper, bool isSigned, u32 flags,
                 int width, int precision) {
    // The longest case is a 64-bit value in octal, 22 digits.
    char digits[32];
    size_t n = 0;
    const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char tmp[32];
    u64 v = magnitude;
    while (v) {
        // Digits come out lowest first; the loop below reverses them into digits.
        tmp[n++] = set[v % base];
        v /= base;
    }
    // The loop produced nothing for 0, which prints as one digit unless the precision is 0, when
    // it has none.
    if (n == 0 && precision != 0) tmp[n++] = '0';
    for (size_t i = 0; i < n; ++i) digits[i] = tmp[n - 1 - i];
    char prefix[4] = {0};
    // Signed values can carry a sign character and unsigned ones a base prefix, so F_PLUS and
    // F_SPACE have no effect on %u or %x. F_PLUS wins over F_SPACE.
    if (isSigned) {
        if (negative)
            prefix[0] = '-';
        else if (flags & F_PLUS)
            prefix[0] = '+';
        else if (flags & F_SPACE)
            prefix[0] = ' ';
    } else if ((flags & F_ALT) && magnitude != 0) {
        if (base == 16) {
            prefix[0] = '0';
            prefix[1] = upper ? 'X' : 'x';
        } else if (base == 8 && (precision < 0 || (size_t)precision <= n)) {
            prefix[0] = '0';
        }
    }
    EmitNumber(out, prefix, digits, n, flags, width, precision);
}

// Leaves the conversion to snprintf by building a narrow format such as "%-*.*f" from the parsed
// flags, then copies the ASCII result to either output width. A flag is added once however often
// it was given, so the format fits its buffer easily.
template <typename C>
void EmitFloat(FmtOut<C>* out, double value, C conv, u32 flags, int width, int precision) {
    char conversion[32];
    size_t k = 0;
    conversion[k++] = '%';
    if (flags & F_LEFT) conversion[k++] = '-';
    if (flags & F_PLUS) conversion[k++] = '+';
    if (flags & F_SPACE) conversion[k++] = ' ';
    if (flags & F_ALT) conversion[k++] = '#';
    if (flags & F_ZERO) conversion[k++] = '0';
    conversion[k++] = '*';
    conversion[k++] = '.';
    conversion[k++] = '*';
    conversion[k++] = (char)conv;
    conversion[k] = 0;
    // Bounds keep the text within the local buffer: 309 integer digits at most.
    if (width > 400) width = 400;
    // With the sign, 309 integer digits, the point and 100 decimals, the longest text is about 411
    // characters, well inside the 1024.
    if (precision > 100) precision = 100;
    char text[1024];
    int n = snprintf(text, sizeof text, conversion, width < 0 ? 0 : width, precision, value);
    // A failed conversion adds nothing to the output.
    if (n < 0) n = 0;
    if ((size_t)n >= sizeof text) n = sizeof text - 1;
    for (int i = 0; i < n; ++i) out->Put((u8)text[i]);
}

// The engine: formats into buf (cap characters, terminator included; cap may be 0) and
// returns the length of the complete text.
template <typename C>
size_t Format(C* buf, size_t cap, const C* fmt, va_list args) {
    FmtOut<C> out{buf, cap, 0};
    va_list ap;
    // Arguments are read from a copy, so the caller's list stays at its start and VAppend can
    // format the same arguments again.
    va_copy(ap, args);
    const bool wide = sizeof(C) == 2;
    for (const C* p = fmt; *p; ++p) {
        if (*p != '%') {
            out.Put(*p);
            continue;
        }
        // Kept so that an unknown conversion can be written out from its percent sign.
        const C* start = p;
        ++p;
        u32 flags = 0;
        // Flags may come in any order and repeat. Zeros are taken here, so a width begins with its
        // first other digit.
        for (;; ++p) {
            if (*p == '-')
                flags |= F_LEFT;
            else if (*p == '+')
                flags |= F_PLUS;
            else if (*p == ' ')
                flags |= F_SPACE;
            else if (*p == '#')
                flags |= F_ALT;
            else if (*p == '0')
                flags |= F_ZERO;
            else
                break;
        }
        int width = 0;
        if (*p == '*') {
            width = va_arg(ap, int);
            // A negative width from an argument means left alignment: -5 becomes F_LEFT with width
            // 5. The smallest int cannot be negated and becomes the largest instead.
            if (width < 0) {
                flags |= F_LEFT;
                width = width == (int)0x80000000 ? 0x7FFFFFFF : -width;
            }
            ++p;
        } else {
            while (*p >= '0' && *p <= '9') {
                // Stops growing above 100000000, so the next step stays within an int; further
                // digits are still skipped.
                width = width > 100000000 ? width : width * 10 + (*p - '0');
                ++p;
            }
        }
        // -1 means that no precision was given. A bare point means 0, and a negative value passed
        // for '*' goes back to -1.
        int precision = -1;
        if (*p == '.') {
            ++p;
            precision = 0;
            if (*p == '*') {
                precision = va_arg(ap, int);
                if (precision < 0) precision = -1;
                ++p;
            } else {
                while (*p >= '0' && *p <= '9') {
                    precision = precision > 100000000 ? precision : precision * 10 + (*p - '0');
                    ++p;
                }
            }
        }
        Size size = SZ_INT;
        int textWidth = 0;  // -1 8-bit, +1 UTF-16, 0 the function's own
        if (*p == 'h') {
            ++p;
            size = SZ_SHORT;
            // h and l set both the integer size and the text width, because the conversion letter
            // is not known yet; each conversion uses the one it needs.
            textWidth = -1;
            if (*p == 'h') {
                ++p;
                size = SZ_CHAR;
            }
        } else if (*p == 'l') {
            ++p;
            size = SZ_LONG;
            textWidth = 1;
            if (*p == 'l') {
                ++p;
                size = SZ_64;
            }
        } else if (*p == 'w') {
            ++p;
            textWidth = 1;
        } else if (*p == 'I') {
            // p[2] is read after p[1] has matched a digit, so the look-ahead does not pass the
            // terminator.
            if (p[1] == '6' && p[2] == '4') {
                p += 3;
                size = SZ_64;
            } else if (p[1] == '3' && p[2] == '2') {
                p += 3;
                size = SZ_LONG;
            } else {
                ++p;
                size = SZ_PTR;
            }
        } else if (*p == 'z' || *p == 't' || *p == 'j') {
            size = *p == 'j' ? SZ_64 : SZ_PTR;
            ++p;
        } else if (*p == 'L' || *p == 'q') {
            size = *p == 'q' ? SZ_64 : SZ_INT;
            ++p;
        }
        C conv = *p;
        switch (conv) {
            case 'd':
            case 'i': {
                i64 v;
                if (size == SZ_64 || size == SZ_PTR)
                    v = va_arg(ap, long long);
                else
                    v = va_arg(ap, int);
                // Small integers arrive promoted to int, so the cast restores their range: "%hd"
                // of 65537 prints 1.
                if (size == SZ_SHORT) v = (short)v;
                if (size == SZ_CHAR) v = (signed char)v;
                // Negating in unsigned arithmetic also handles the smallest 64-bit value, whose
                // magnitude of 2^63 does not fit in i64.
                u64 m = v < 0 ? (u64)0 - (u64)v : (u64)v;
                EmitInteger(&out, m, v < 0, 10, false, true, flags, width, precision);
                break;
            }
            case 'u':
            case 'x':
            case 'X':
            case 'o': {
                u64 v;
                if (size == SZ_64 || size == SZ_PTR)
                    v = va_arg(ap, unsigned long long);
                else
                    v = va_arg(ap, unsigned int);
                if (size == SZ_SHORT) v = (u16)v;
                if (size == SZ_CHAR) v = (u8)v;
                u32 base = conv == 'u' ? 10 : conv == 'o' ? 8 : 16;
                EmitInteger(&out, v, false, base, conv == 'X', false, flags, width, precision);
                break;
            }
            case 'p': {
                u64 v = (u64)(uintptr_t)va_arg(ap, void*);
                // Without a given precision, the number is filled with zeros to the full pointer
                // size, 16 digits on a 64-bit platform, and no 0X prefix is added.
                EmitInteger(&out, v, false, 16, true, false, flags & ~(u32)F_ALT, width,
                            precision < 0 ? (int)(2 * sizeof(void*)) : precision);
                break;
            }
            case 'c':
            case 'C': {
                // A character is promoted to int whatever its width.
                u32 unit = (u32)va_arg(ap, int);
                // A size prefix decides if present. Otherwise the capital letter means the other
                // width: %C is UTF-16 in 8-bit output and %c is UTF-16 in UTF-16 output.
                bool asWide = textWidth ? textWidth > 0 : ((conv == 'C') != wide);
                C one[2] = {0, 0};
                one[0] = (C)(asWide ? ToUnit((wchar)unit, (C*)nullptr) : ToUnit((char)unit, (C*)nullptr));
                size_t pad = width > 1 ? (size_t)width - 1 : 0;
                if (!(flags & F_LEFT)) out.Repeat(' ', pad);
                // A character of value 0 is written and counted too, so the returned length can go
                // beyond the first terminator in the buffer.
                out.Put(one[0]);
                if (flags & F_LEFT) out.Repeat(' ', pad);
                break;
            }
            case 's':
            case 'S': {
                // Same choice as for %c. A null pointer prints as (null), which precision still
                // cuts: "%.3s" gives (nu.
                bool asWide = textWidth ? textWidth > 0 : ((conv == 'S') != wide);
                const void* s = va_arg(ap, const void*);
                if (asWide)
                    EmitText(&out, s ? (const wchar*)s : u"(null)", flags, width, precision);
                else
                    EmitText(&out, s ? (const char*)s : "(null)", flags, width, precision);
                break;
            }
            case 'f':
            case 'F':
            case 'e':
            case 'E':
            case 'g':
            case 'G':
            case 'a':
            case 'A':
                // EmitFloat passes a precision on every call, so a missing one has to become a
                // number here.
                EmitFloat(&out, va_arg(ap, double), conv, flags, width, precision < 0 ? 6 : precision);
                break;
            case '%':
                out.Put('%');
                break;
            case 'n':
                // Writing through an argument pointer is not offered.
                (void)va_arg(ap, void*);
                // The argument is still taken from the list, so later conversions read the right
                // ones.
                break;
            default:
                // An unknown conversion is written as it stands.
                for (const C* q = start; q <= p && *q; ++q) out.Put(*q);
                // When the format ends inside a conversion, p stands on the terminator; stepping
                // back lets the loop's own ++p return to it and stop. "100%" is therefore printed
                // unchanged.
                if (!*p) --p;
                break;
        }
    }
    va_end(ap);
    // Text that was cut gets its terminator in the last place, cap - 1.
    if (cap > 0) buf[out.len < cap ? out.len : cap - 1] = 0;
    return out.len;
}

template <typename C>
int VPrintf(C* buf, u32 bufChars, const C* fmt, va_list args) {
    if (bufChars == 0) return 0;
    size_t n = Format(buf, bufChars, fmt, args);
    // n is the length of the full text. With bufChars 4, "hello" gives n = 5, the buffer holds
    // "hel" and 3 is returned.
    if (n >= bufChars) {
        buf[bufChars - 1] = 0;
        return (int)(bufChars - 1);
    }
    return (int)n;
}

// Formats straight into the array's spare room and retries with twice the room until text and
// terminator fit: 300 characters take passes with 128, 256 and 512. Arguments must not point into
// str itself, since its terminator is overwritten and its storage may move.
template <typename C>
int VAppend(Array<C>* str, const C* fmt, va_list args) {
    // Drops the old terminator so that the new text starts in its place; an empty array has none
    // to drop.
    if (str->count && str->data[str->count - 1] == 0) str->count--;
    u32 count = str->count;
    u32 room = 128;
    size_t n;
    for (;;) {
        str->Reserve(count + room, count);
        // data is read again on each pass because Reserve may have moved the storage.
        n = Format(str->data + count, room, fmt, args);
        if (n < room) break;
        // The cap keeps the doubling from going past 0x7FFFFFFF.
        room = room >= 0x40000000u ? 0x7FFFFFFFu : room * 2;
    }
    // Puts the terminator that Format wrote back into count, which the next append relies on.
    str->SetAlloc(str->capacity, count + (u32)n + 1);
    if (str->data[str->count - 1] != 0) EdAssertFail("", "Str", ED_LINE(342));
    return (int)n;
}

}  // namespace

int StrVPrintfA(char* buf, u32 bufChars, const char* fmt, va_list args) { return VPrintf(buf, bufChars, fmt, args); }
int StrVPrintfW(wchar* buf, u32 bufChars, const wchar* fmt, va_list args) { return VPrintf(buf, bufChars, fmt, args); }

int StrPrintfA(char* buf, u32 bufChars, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = VPrintf(buf, bufChars, fmt, args);
    // Format reads from its own copy, so the list opened here is still this function's to close.
    va_end(args);
    return n;
}

int StrPrintfW(wchar* buf, u32 bufChars, const wchar* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = VPrintf(buf, bufChars, fmt, args);
    va_end(args);
    return n;
}

// args is likewise left unread, so the caller may use it again before its own va_end.
int StrVAppendf(Array<char>* str, const char* fmt, va_list args) { return VAppend(str, fmt, args); }

int StrAppendf(Array<char>* str, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = VAppend(str, fmt, args);
    va_end(args);
    return n;
}

int StrAppendfW(Array<wchar>* str, const wchar* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    int n = VAppend(str, fmt, args);
    va_end(args);
    return n;
}
