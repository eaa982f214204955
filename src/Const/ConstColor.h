// Colours: team colours, colour records and their transforms (five floats the model
// renderer applies to textures: lightness offset, two scale factors, hue angle and a
// saturation-like factor), palette colours of packed bytes, skin and hair lists, packed
// item colours and dye mixing.
#pragma once
#include "Base/Rtl/Types.h"
#include "Const/Const.h"

enum : u32 {
    ITEM_COLOR_FLAG_DYED = 0x20000000,  // the item colour is a set of dyes
    ITEM_COLOR_PLAIN = 57400,           // the packed colour of an undyed item
    CONST_TEAM_NAME_OTHER = 2180,
};

// A colour record of five unsigned bytes b0-b4 (ConstDyeRec) and its transform.
struct ConstColorTransform {
    float t[5];
};

struct ConstColorPair {
    u32 colour;  // 0-15
    u32 level;   // 0-15
};

struct ConstTeamTint {
    u32 values[5];
};

void ConstColorRecordToFloats(const ConstDyeRec* record, ConstColorTransform* out);

// Team colours 1-7 as 0xAARRGGBB (bytes blue, green, red, alpha in memory); team 0 is a
// broken invariant and teams above 7 read as 7.
u32 ConstColorGetTeam(u32 team);
u32 ConstColorGetTeamAlt(u32 team);
u32 ConstColorGetTeamNameId(u32 team);  // 2180 above 7
const ConstTeamTint* ConstColorGetTeamTint(u32 team);

// Skin and hair colour lists of a source 0-3 and profession 0-10; flag 1 picks the second
// bank. Answers the list's first record and its count.
const ConstDyeRec* ConstColorSkinGet(u32 source, u32 flag, u32 profession, u32* count);
const ConstDyeRec* ConstColorHairGet(u32 source, u32 flag, u32 profession, u32* count);
// Test seam: the skin (hair 0) or hair (hair 1) colour list of a source, flag and profession
// (count 0 restores the content's list), and all of them back.
void ConstColorTestSetList(u32 hair, u32 source, u32 flag, u32 profession, u32 count, const ConstDyeRec* records);
void ConstColorTestClearLists();
u32 ConstColorSkinGetValue(u32 index);  // 0-160
u32 ConstColorHairGetValue(u32 index);  // 0-242

u32 ConstColorPackPair(ConstColorPair pair);
ConstColorPair ConstColorUnpackPair(u32 byte);
void ConstColorFromPair(ConstColorPair pair, ConstColorTransform* out);
void ConstColorFromByte(u32 byte, ConstColorTransform* out);

// Display colour of a record: out[0] blue, out[1] green, out[2] red.
void ConstColorRecordToRgb(const ConstDyeRec* record, u8* out);
// Hue angle and two scales from a hue byte and two signed scale bytes.
void ConstColorHueScale(u8 hue, i8 a, i8 b, float* out);

// Item colours: a set of dyes with flag 0x20000000, else a packed transform.
void ConstItemColorGet(u32 colour, u32 flags, u32 material, ConstColorTransform* out);
bool ConstItemColorIsPlain(u32 colour, u32 flags);
void ConstItemColorDecode(u32 packed, ConstColorTransform* out);
void ConstItemColorDye(u32 value, u32 material, ConstColorTransform* out);

// Dye mixing over a given dye table (colour 0-13, material 0-49).
typedef const ConstDyeRec* (*ConstDyeLookup)(u32 colour, u32 material);
void ConstItemColorDyeWith(ConstDyeLookup lookup, u32 value, u32 material, ConstColorTransform* out);
