// Profile files: INI-like UTF-16 settings text with [sections] and key=value,value lines,
// values addressed by index. A profile gathers source files (paths or archive id names),
// parses them on first use (later files override earlier ones), answers typed queries,
// takes changes and is saved back as text. One thread uses a profile at a time.
#pragma once
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Types.h"

typedef Handle HProfile;
typedef Handle HProfSectionEnum;
typedef Handle HProfKeyEnum;

// A named item: sections and keys of a profile, and named items of other modules.
struct ProfileValue {
    wchar* text;  // owned copy, or null

    virtual ~ProfileValue() = default;
    // Destroys the value; bit 0 of flags also frees its memory.
    virtual void Destroy(u32 flags);

    // No text.
    void Construct();
    // Frees the old text and keeps a copy of the new one (none for null).
    void SetText(const wchar* newText);
    // The two texts compared case-insensitively in A-Z.
    static bool Equals(const wchar* a, const wchar* b);
};

HProfile ProfileCreate();
// Opens the file (a path or an id name) for reading and appends it to the files parsed on
// first use. 0 when it cannot be opened.
u32 ProfileAddFile(HProfile profile, const wchar* name);
// Writes the whole profile as text over the file. 0 when the file cannot be opened. Values
// that the reader would otherwise change (a comma, a quote, a semicolon, a line break, white
// space at either end) are written in double quotes, a quote inside doubled, so that they read
// back as they were; a CR inside a value is the one character that does not come back.
u32 ProfileSave(HProfile profile, const wchar* name);

// The value at the index when present and not empty, else the default.
const wchar* ProfileGetString(HProfile profile, const wchar* section, const wchar* key, const wchar* def, u32 index);
// Numbers read in base 0 (decimal, 0x hexadecimal, leading 0 octal); malformed values are
// logged and give the default (nothing read) or the number read (trailing characters).
i32 ProfileGetInt(HProfile profile, const wchar* section, const wchar* key, i32 def, u32 index);
u32 ProfileGetUInt(HProfile profile, const wchar* section, const wchar* key, u32 def, u32 index);
float ProfileGetFloat(HProfile profile, const wchar* section, const wchar* key, float def, u32 index);

// Set the text at the index, creating the section and key; skipped indices hold nothing.
void ProfileSetString(HProfile profile, const wchar* section, const wchar* key, const wchar* value, u32 index);
// The number is written unsigned ("%u").
void ProfileSetInt(HProfile profile, const wchar* section, const wchar* key, i32 value, u32 index);

// Enumerators (each holds a reference on the profile); Next returns null at the end.
HProfSectionEnum ProfileEnumSections(HProfile profile);
const wchar* ProfileNextSection(HProfSectionEnum sections);
// Positioned at the first key of the section; a missing section enumerates nothing.
HProfKeyEnum ProfileEnumKeys(HProfile profile, const wchar* section);
const wchar* ProfileNextKey(HProfKeyEnum keys);
