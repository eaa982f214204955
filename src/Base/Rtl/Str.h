// Byte-block and string functions of the base library.
// Every string function exists for 8-bit text (A) and UTF-16 text (W); every bounded
// function counts its size in characters of the destination, terminator included.
// Case folding is ASCII-only (A-Z).
#pragma once
#include <stdarg.h>

#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Types.h"

template <typename T>
struct Array;

// Length in characters before the terminator.
u32 StrLenA(const char* str);
u32 StrLenW(const wchar* str);
// Bytes including the terminator.
u32 StrSizeA(const char* str);
u32 StrSizeW(const wchar* str);

// First occurrence of ch within maxChars (-1 = unbounded) or before the terminator.
char* StrChrA(const char* str, char ch, int maxChars = -1);
wchar* StrChrW(const wchar* str, wchar ch, int maxChars = -1);
// Last occurrence of ch before the terminator.
char* StrRChrA(const char* str, char ch);
wchar* StrRChrW(const wchar* str, wchar ch);

// -1, 0 or 1 at the first difference within maxChars. The 8-bit forms compare signed
// bytes, the UTF-16 forms unsigned code units. The I forms fold A-Z to a-z only.
int StrCmpA(const char* a, const char* b, int maxChars = -1);
int StrCmpW(const wchar* a, const wchar* b, int maxChars = -1);
int StrCmpIA(const char* a, const char* b, int maxChars = -1);
int StrCmpIW(const wchar* a, const wchar* b, int maxChars = -1);

// Copies at most dstChars - 1 characters and terminates when dstChars > 0.
void StrCopyA(char* dst, const char* src, u32 dstChars);
void StrCopyW(wchar* dst, const wchar* src, u32 dstChars);
// As StrCopyW; returns the characters copied.
u32 StrCopyLenW(wchar* dst, const wchar* src, u32 dstChars);
// As StrCopyW, mapping A-Z to a-z.
void StrCopyLowerW(wchar* dst, const wchar* src, u32 dstChars);
// Maps A-Z to a-z over at most n - 1 characters or up to the terminator.
void StrLowerInPlaceW(wchar* str, u32 n);

// Appends as much of src as fits; returns the address of the new terminator.
char* StrCatA(char* dst, const char* src, u32 dstChars);
wchar* StrCatW(wchar* dst, const wchar* src, u32 dstChars);

// Heap copies (free with MemFree).
char* StrDupA(const char* src);
wchar* StrDupW(const wchar* src);

// First occurrence of sub; an empty sub matches at the start.
char* StrStrA(const char* str, const char* sub);
wchar* StrStrW(const wchar* str, const wchar* sub);
char* StrStrIA(const char* str, const char* sub);
wchar* StrStrIW(const wchar* str, const wchar* sub);

// The string hash; StrHashIW maps a-z to A-Z before hashing.
u32 StrHashA(const char* str, int maxChars = -1);
u32 StrHashW(const wchar* str, int maxChars = -1);
u32 StrHashIW(const wchar* str, int maxChars = -1);

// Number conversions with 32-bit results (saturating like the 32-bit runtime library).
// end (may be null) receives the address after the last character used.
i32 StrToIntA(const char* str, char** end, int base);
i32 StrToIntW(const wchar* str, wchar** end, int base);
u32 StrToUIntA(const char* str, char** end, int base);
u32 StrToUIntW(const wchar* str, wchar** end, int base);
double StrToFloatW(const wchar* str, wchar** end);

// Bounded formatting: always terminates when bufChars > 0, truncates silently and returns
// the characters written (bufChars - 1 when the text was cut or filled the buffer).
// In the 8-bit functions %s is 8-bit text and %S UTF-16 text; in the UTF-16 functions
// %s is UTF-16 text and %S 8-bit text (%c and %C likewise).
int StrPrintfA(char* buf, u32 bufChars, const char* fmt, ...);
int StrPrintfW(wchar* buf, u32 bufChars, const wchar* fmt, ...);
int StrVPrintfA(char* buf, u32 bufChars, const char* fmt, va_list args);
int StrVPrintfW(wchar* buf, u32 bufChars, const wchar* fmt, va_list args);

// Growable formatting: appends to a growable string (an Array whose count includes the
// terminator) until the text fits; returns the characters appended.
int StrAppendf(Array<char>* str, const char* fmt, ...);
int StrAppendfW(Array<wchar>* str, const wchar* fmt, ...);
int StrVAppendf(Array<char>* str, const char* fmt, va_list args);

// Tokens: skips leading delimiters, then collects one token (quoted when the double quote
// is a delimiter and opens it). Returns 1 when a token was found, else 0.
int StrTokenW(const wchar** cursor, wchar* out, u32 outChars, const wchar* delimiters);
int StrTokenArrayW(const wchar** cursor, Array<wchar>* out, const wchar* delimiters);

// UTF-8. A surrogate pair is one character of four bytes and a lone surrogate stands for
// U+FFFD; a character is never split to fit.
// Returns the bytes written without the terminator.
u32 StrUtf8FromW(char* dst, const wchar* src, u32 dstBytes);
// Returns the characters written without the terminator.
u32 StrWFromUtf8(wchar* dst, const char* src, u32 dstChars);
// Bytes of the UTF-8 form including the terminator.
u32 StrUtf8Size(const wchar* src, int maxChars = -1);

// Packed string lists: returns the string at the cursor and moves the cursor past its
// terminator; null (cursor unchanged) when no terminator lies before end.
const wchar* StrNextInListW(const wchar** cursor, const wchar* end);
const char* StrNextInListA(const char** cursor, const char* end);

// Upper-case hexadecimal digit of the low four bits of v.
char StrHexDigit(u32 v);
// A-Z and the Latin-1 capitals 0xC0-0xD6, 0xD9-0xDD to lower case; others unchanged.
wchar StrCharToLower(wchar ch);
