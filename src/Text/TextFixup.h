// The grammar fix-up tag table and its lookup.
#pragma once
#include "Base/Rtl/Types.h"

#define TEXT_FIXUP_TAG_COUNT 59u

// Tag kinds: 0 boundary, 1 character tag, 2 female alternative, 3 suffix or plural
// alternative, 4 property, 5 article, 6 Korean particle. Languages: 0 English, 1 Korean,
// 2 French, 3 German, 4 Italian, 5 Spanish, 18 any. Positions: 0 only directly after a
// word, 1 only at the start of a word, 2 anywhere.
struct TextFixupTag {
    u32 language;
    u32 kind;
    u32 hash;
    u32 position;
    const char16_t* name;  // the name between the brackets
};

// The rows in hash order.
const TextFixupTag* TextFixupTable();
// The first row with the hash whose language is the given one or any and whose position
// is the given one or anywhere; null for none.
const TextFixupTag* TextFixupLookup(u32 hash, u32 language, u32 position);
bool TextFixupIsSeparator(wchar c);
