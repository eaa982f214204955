// Keyword tables for parsers, and small independent helpers: the version-conversion
// chain, character classes for names, ASCII case mapping, clipboard forwarders, the
// object deleter and colour arithmetic.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// One keyword of a table's static list; the text must outlive the table.
struct TokenPair {
    const wchar* keyword;
    i32 token;
};

struct TokenSlot {
    const wchar* text;  // the caller's keyword text; null marks an empty slot
    i32 token;
    u32 hash;    // over the table's hash length
    u32 length;  // characters
};

// Keywords compare case-insensitively (A-Z only). The table is at most half full.
struct TokenTable {
    Array<TokenSlot> slots;  // a power of two of them
    u32 hashLength = 0;      // length of the shortest keyword; only this many characters are hashed
    u32 mask = 0;            // slot count - 1

    // Builds the table once, on an empty table. Keywords that share their first hash-length
    // characters lie on one probe chain in list order: the first listed wins.
    void Build(u32 count, const TokenPair* pairs);
    // Whole-word lookup: 1 and the token, or 0 and -1.
    u32 Find(const wchar* word, i32* token) const;
    // Keyword at the cursor: 1, the token and the cursor advanced past the keyword; or 0,
    // -1 and the cursor unchanged.
    u32 Match(const wchar** cursor, i32* token) const;
};

// Version chain: converter k turns a block of version k into version k + 1, writing it into
// the output Array; non-zero on success.
typedef u32 (*DataConverter)(u32 size, const void* data, void* state, Array<u8>* out);
// Runs the converters from step first up to end; the output receives the last good block.
// Answers the step reached: end when every step succeeded, else the failed or missing step.
u32 DataConvertChain(u32 size, const void* data, u32 first, u32 end,
                     const DataConverter* converters, void* state, Array<u8>* out);

// Character classes of the name rules.
i32 NameCharRange(wchar ch);  // range index 0-16, or -1
u8 NameCjkClass(wchar ch);    // class byte of an ideograph 0x4E00-0x9FA5, else 0
u32 StrIsLetterW(wchar ch);
wchar StrAsciiToUpper(wchar ch);
wchar StrAsciiToLower(wchar ch);


// Deletes an object through its deleting destructor, DeletingDestroy with flag 1 (which
// also gives the memory back), so that a class's own override runs; null is ignored.
template <class T>
    requires requires(T* o) { o->DeletingDestroy(1u); }
inline void ObjectDelete(T* object) {
    if (object) object->DeletingDestroy(1);
}

// Colours.
// Channel-wise mean of count byte triples, rounded up; count 0 leaves out unchanged.
void ColorAverage(u32 count, const u8* triples, u8* out);
void ColorHslToRgb(float* red, float* green, float hue, float saturation, float lightness,
                   float* blue);
void ColorRgbToHsl(float* hue, float* saturation, float red, float green, float blue,
                   float* lightness);
float ColorHueToChannel(float p, float q, float t);
