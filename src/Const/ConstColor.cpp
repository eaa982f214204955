// Team colours, colour transforms, palette colours, skin and hair lists, packed item
// colours and dye mixing.
#include "Const/ConstColor.h"

#include <string.h>

#include <map>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Token.h"
#include "Const/ConstInternal.h"

namespace {

const char kConstColorSrc[] = "ConstColor";
const char SRC_ITEM[] = "ConstItem";
const float PI = 3.14159265358979f;

}  // namespace

void ConstColorRecordToFloats(const ConstDyeRec* record, ConstColorTransform* out) {
    CONST_CHECK(record != nullptr && out != nullptr, kConstColorSrc);
    const u8* b = record->b;
    out->t[0] = ((float)b[0] - 128.0f) / 255.0f;
    out->t[1] = 4.0f * (float)b[1] / 256.0f;
    out->t[2] = 2.0f * (float)b[2] * PI / 256.0f;
    out->t[3] = 4.0f * (float)b[3] / 256.0f;
    out->t[4] = 2.0f * (float)b[4] / 256.0f;
}

// ---------------------------------------------------------------------------------------
// Teams.

namespace {
struct TeamTables {
    u32 colors[8];
    u32 altColors[8];
    // Blue, green, red, alpha of teams 1-7.
    static u32 FromBytes(u8 blue, u8 green, u8 red, u8 alpha) {
        return ((u32)alpha << 24) | ((u32)red << 16) | ((u32)green << 8) | blue;
    }
    TeamTables() : colors(), altColors() {
        static const u8 main[7][4] = {{0xFF, 0x00, 0x00, 0xFF}, {0x00, 0x00, 0xFF, 0xFF}, {0x00, 0xFF, 0xFF, 0xFF},
                                      {0xFF, 0xFF, 0x00, 0xFF}, {0xFF, 0x00, 0xFF, 0xFF}, {0x00, 0xFF, 0x00, 0xFF},
                                      {0x60, 0x60, 0x60, 0xFF}};
        static const u8 alt[7][4] = {{0xFF, 0xCC, 0x99, 0xFF}, {0x99, 0x99, 0xFF, 0xFF}, {0x99, 0xFF, 0xFF, 0xFF},
                                     {0xFF, 0xFF, 0x99, 0xFF}, {0xFF, 0x99, 0xFF, 0xFF}, {0x99, 0xFF, 0x99, 0xFF},
                                     {0xCC, 0xCC, 0xCC, 0xFF}};
        for (u32 t = 0; t < 7; ++t) {
            colors[t + 1] = FromBytes(main[t][0], main[t][1], main[t][2], main[t][3]);
            altColors[t + 1] = FromBytes(alt[t][0], alt[t][1], alt[t][2], alt[t][3]);
        }
    }
};

const TeamTables s_teams;

// The name texts of teams 1-7 are game content that this build does not carry.
const u32 s_teamNames[8] = {CONST_TEXT_NONE, CONST_TEXT_NONE, CONST_TEXT_NONE, CONST_TEXT_NONE,
                            CONST_TEXT_NONE, CONST_TEXT_NONE, CONST_TEXT_NONE, CONST_TEXT_NONE};

// Team tints: the float bits of five colour adjustments {brightness, contrast, hue angle,
// saturation, value}. Team art is drawn in red (hue 0, as colour records count hues), and each
// tint turns it to its team colour's hue; team 7's grey takes the colour out.
struct TeamTints {
    ConstTeamTint tints[8];
    static u32 Bits(float v) {
        u32 b;
        memcpy(&b, &v, 4);
        return b;
    }
    TeamTints() : tints() {
        // Hue of each team colour in sixths of the circle: blue, red, yellow, cyan, magenta,
        // green.
        static const float sixths[6] = {4, 0, 1, 3, 5, 2};
        for (u32 t = 0; t < 6; t++)
            tints[t + 1] = {{Bits(0), Bits(1), Bits(sixths[t] * PI / 3), Bits(1), Bits(1)}};
        tints[7] = {{Bits(0), Bits(1), Bits(0), Bits(0), Bits(1)}};
        tints[0] = tints[7];  // never read: team 0 is refused
    }
};

const TeamTints s_teamTints;

u32 TeamIndex(u32 team) {
    CONST_CHECK(team != 0, kConstColorSrc);
    return team > 7 ? 7 : team;
}

}  // namespace

u32 ConstColorGetTeam(u32 team) { return s_teams.colors[TeamIndex(team)]; }
u32 ConstColorGetTeamAlt(u32 team) { return s_teams.altColors[TeamIndex(team)]; }
u32 ConstColorGetTeamNameId(u32 team) {
    CONST_CHECK(team != 0, kConstColorSrc);
    return team > 7 ? (u32)CONST_TEAM_NAME_OTHER : s_teamNames[team];
}
const ConstTeamTint* ConstColorGetTeamTint(u32 team) { return &s_teamTints.tints[TeamIndex(team)]; }

// ---------------------------------------------------------------------------------------
// Skin and hair lists: two banks of each (the first for men, the second for women), each
// source (race) owning a run of a bank that every profession of the race offers.

enum : u32 { SKIN_BANK = 161, HAIR_BANK = 243, COLOR_SOURCES = 4, COLOR_PROFESSIONS = 11 };

struct ColorList {
    u16 offset;
    u16 count;
};

namespace {

struct ColorBanks {
    ConstDyeRec skin[2][SKIN_BANK];
    ConstDyeRec hair[2][HAIR_BANK];
    ColorList skinLists[COLOR_SOURCES][COLOR_PROFESSIONS];
    ColorList hairLists[COLOR_SOURCES][COLOR_PROFESSIONS];

    static u8 Byte(u32 v) { return (u8)(v > 255 ? 255 : v); }
    ColorBanks() : skin(), hair(), skinLists(), hairLists() {
        // Skin: warm hues from pale to dark, a little richer per race; the second bank a
        // shade lighter.
        for (u32 bank = 0; bank < 2; bank++)
            for (u32 i = 0; i < SKIN_BANK; i++) {
                u32 race = i / 40 > 3 ? 3 : i / 40, step = i - race * 40;
                skin[bank][i] = {{Byte(128 + bank * 6), 64, Byte(8 + race * 3 + step % 5), Byte(24 + race * 6 + step % 8),
                                  Byte(200 - step * 4 + bank * 10)}};
            }
        // Hair: eleven hues in every race's run, each at a few lightnesses.
        for (u32 bank = 0; bank < 2; bank++)
            for (u32 i = 0; i < HAIR_BANK; i++) {
                u32 race = i / 60 > 3 ? 3 : i / 60, step = i - race * 60;
                hair[bank][i] = {{Byte(128 + bank * 4), 64, Byte((step % 11) * 23 + race * 5), Byte(20 + (step % 7) * 6),
                                  Byte(40 + (step / 11) * 30 + bank * 8)}};
            }
        for (u32 source = 0; source < COLOR_SOURCES; source++)
            for (u32 p = 0; p < COLOR_PROFESSIONS; p++) {
                skinLists[source][p] = {(u16)(source * 40), (u16)(source == 3 ? SKIN_BANK - 120 : 40)};
                hairLists[source][p] = {(u16)(source * 60), (u16)(source == 3 ? HAIR_BANK - 180 : 60)};
            }
    }
};

const ColorBanks s_colors;
const ConstDyeRec (&s_skinBanks)[2][SKIN_BANK] = s_colors.skin;
const ConstDyeRec (&s_hairBanks)[2][HAIR_BANK] = s_colors.hair;
const ColorList (&s_skinLists)[COLOR_SOURCES][COLOR_PROFESSIONS] = s_colors.skinLists;
const ColorList (&s_hairLists)[COLOR_SOURCES][COLOR_PROFESSIONS] = s_colors.hairLists;

// The values of skin and hair choices by choice index; bit 0 marks a colour offered when a
// character is made. Every choice that each race's list holds is offered: the first 40 skin
// colours and the first 60 hair colours.
struct ChoiceValues {
    u32 skin[SKIN_BANK];
    u32 hair[HAIR_BANK];
    ChoiceValues() : skin(), hair() {
        for (u32 i = 0; i < 40; i++) skin[i] = 1;
        for (u32 i = 0; i < 60; i++) hair[i] = 1;
    }
};

const ChoiceValues s_choiceValues;
const u32 (&s_skinValues)[SKIN_BANK] = s_choiceValues.skin;
const u32 (&s_hairValues)[HAIR_BANK] = s_choiceValues.hair;

const ConstDyeRec* ListGet(const ConstDyeRec* bank, u32 bankSize, const ColorList (*lists)[COLOR_PROFESSIONS],
                           u32 source, u32 profession, u32* count) {
    CONST_CHECK(source < COLOR_SOURCES && profession < COLOR_PROFESSIONS, kConstColorSrc);
    const ColorList& l = lists[source][profession];
    CONST_CHECK((u32)l.offset + l.count <= bankSize, kConstColorSrc);
    if (count) *count = l.count;
    return bank + l.offset;
}

// Lists that tests gave, by (bank, flag, source, profession).
std::map<u32, std::vector<ConstDyeRec>> s_testLists;

u32 ColorTestKey(u32 hair, u32 flag, u32 source, u32 profession) {
    return ((hair * 2 + (flag ? 1 : 0)) * COLOR_SOURCES + source) * COLOR_PROFESSIONS + profession;
}

const ConstDyeRec* ColorTestList(u32 hair, u32 flag, u32 source, u32 profession, const ConstDyeRec* found, u32* count) {
    auto it = s_testLists.find(ColorTestKey(hair, flag, source, profession));
    if (it == s_testLists.end()) return found;
    if (count) *count = (u32)it->second.size();
    return it->second.data();
}

}  // namespace

const ConstDyeRec* ConstColorSkinGet(u32 source, u32 flag, u32 profession, u32* count) {
    const ConstDyeRec* found = ListGet(s_skinBanks[flag ? 1 : 0], SKIN_BANK, s_skinLists, source, profession, count);
    return ColorTestList(0, flag, source, profession, found, count);
}

const ConstDyeRec* ConstColorHairGet(u32 source, u32 flag, u32 profession, u32* count) {
    const ConstDyeRec* found = ListGet(s_hairBanks[flag ? 1 : 0], HAIR_BANK, s_hairLists, source, profession, count);
    return ColorTestList(1, flag, source, profession, found, count);
}

void ConstColorTestSetList(u32 hair, u32 source, u32 flag, u32 profession, u32 count, const ConstDyeRec* records) {
    CONST_CHECK(source < COLOR_SOURCES && profession < COLOR_PROFESSIONS, kConstColorSrc);
    u32 key = ColorTestKey(hair ? 1 : 0, flag, source, profession);
    if (!count) {
        s_testLists.erase(key);
        return;
    }
    s_testLists[key].assign(records, records + count);
}

void ConstColorTestClearLists() { s_testLists.clear(); }

u32 ConstColorSkinGetValue(u32 index) {
    CONST_CHECK(index < SKIN_BANK, kConstColorSrc);
    return s_skinValues[index];
}

u32 ConstColorHairGetValue(u32 index) {
    CONST_CHECK(index < HAIR_BANK, kConstColorSrc);
    return s_hairValues[index];
}

// ---------------------------------------------------------------------------------------
// Palette colours of packed bytes.

struct PaletteColor {
    float t[4];  // t1-t4
    float low, high;  // range of t0
};

namespace {

// Transform values t1-t4 {contrast, hue angle, saturation, value} of each palette colour,
// hues counted from red as colour records count them: red, orange, yellow, green, black, teal,
// white, sky blue, blue, grey, purple, magenta, pink, brown, gold, olive.
float Hue(float degrees) { return degrees * PI / 180.0f; }
const PaletteColor s_palette[16] = {
    {{1.0f, Hue(0), 1.0f, 1.0f}, -0.4f, 0.4f},      {{1.0f, Hue(30), 1.0f, 1.0f}, -0.1f, 0.3f},
    {{1.0f, Hue(60), 1.0f, 1.0f}, -0.15f, 0.3f},    {{1.0f, Hue(120), 1.0f, 1.0f}, -0.1f, 0.7f},
    {{1.0f, Hue(0), 0.0f, 1.0f}, -1.0f, 0.1f},      {{1.0f, Hue(180), 1.0f, 1.0f}, -0.1f, 0.3f},
    {{1.0f, Hue(0), 0.0f, 1.2f}, 0.1f, 0.5f},       {{1.0f, Hue(210), 0.8f, 1.0f}, -0.1f, 0.35f},
    {{1.0f, Hue(240), 1.0f, 1.0f}, -0.3f, 0.3f},    {{1.0f, Hue(0), 0.0f, 1.0f}, -0.5f, 0.0f},
    {{1.0f, Hue(270), 1.0f, 1.0f}, -0.1f, 0.6f},    {{1.0f, Hue(300), 1.0f, 1.0f}, -0.3f, 0.3f},
    {{1.0f, Hue(330), 0.6f, 1.1f}, -0.1f, 0.5f},    {{0.9f, Hue(25), 0.6f, 1.0f}, -0.4f, 0.7f},
    {{1.0f, Hue(45), 0.8f, 1.1f}, -0.05f, 0.5f},    {{1.0f, Hue(75), 0.7f, 1.0f}, -0.2f, 0.6f},
};

}  // namespace

u32 ConstColorPackPair(ConstColorPair pair) {
    CONST_CHECK(pair.colour < 16 && pair.level < 16, kConstColorSrc);
    return pair.colour * 16 + pair.level;
}

ConstColorPair ConstColorUnpackPair(u32 byte) {
    CONST_CHECK(byte < 256, kConstColorSrc);
    return {byte / 16, byte % 16};
}

void ConstColorFromPair(ConstColorPair pair, ConstColorTransform* out) {
    CONST_CHECK(pair.colour < 16 && pair.level < 16, kConstColorSrc);
    CONST_CHECK(out != nullptr, kConstColorSrc);
    const PaletteColor& c = s_palette[pair.colour];
    out->t[0] = c.low + (c.high - c.low) * (float)pair.level * (1.0f / 15.0f);
    for (u32 i = 0; i < 4; ++i) out->t[i + 1] = c.t[i];
}

void ConstColorFromByte(u32 byte, ConstColorTransform* out) { ConstColorFromPair(ConstColorUnpackPair(byte), out); }

// ---------------------------------------------------------------------------------------
// Display colours.

namespace {

u8 ToChannel(float v) {
    i32 c = MathRoundToInt(v * 255.0f);
    return (u8)(c < 0 ? 0 : c > 255 ? 255 : c);
}

}  // namespace

void ConstColorRecordToRgb(const ConstDyeRec* record, u8* out) {
    CONST_CHECK(record != nullptr && out != nullptr, kConstColorSrc);
    float hue = (float)record->b[2] / 255.0f;
    float saturation = (float)record->b[3] / 64.0f;
    if (saturation > 1.0f) saturation = 1.0f;
    float lightness = (float)record->b[4] / 510.0f + 0.25f;
    float red, green, blue;
    ColorHslToRgb(&red, &green, hue, saturation, lightness, &blue);
    out[0] = ToChannel(blue);
    out[1] = ToChannel(green);
    out[2] = ToChannel(red);
}

void ConstColorHueScale(u8 hue, i8 a, i8 b, float* out) {
    CONST_CHECK(out != nullptr, kConstColorSrc);
    i32 h = (hue & 0x80) ? (i32)(i8)hue + 100 : (i32)hue;
    out[0] = (float)h * 0.0628319f;
    out[1] = (float)a * 0.01f + 1.0f;
    out[2] = (float)b * 0.01f + 1.0f;
}

// ---------------------------------------------------------------------------------------
// Item colours.

struct PackedChannel {
    u32 bits;
    u32 shift;
    float low;
    float high;
};

namespace {

const PackedChannel s_packed[5] = {
    {2, 14, -0.25f, 0.0f}, {2, 12, 0.5f, 1.25f}, {5, 7, 0.0f, 2.0f * PI}, {5, 2, 0.0f, 2.214f}, {2, 0, 1.0f, 1.3f},
};

struct PackedSteps {
    float step[5];
    float inverse[5];
    PackedSteps() {
        for (u32 k = 0; k < 5; ++k) {
            float levels = (float)((1u << s_packed[k].bits) - 1);
            step[k] = (s_packed[k].high - s_packed[k].low) / levels;
            inverse[k] = 1.0f / step[k];
        }
    }
};

const PackedSteps s_steps;

}  // namespace

void ConstItemColorDecode(u32 packed, ConstColorTransform* out) {
    CONST_CHECK(out != nullptr, SRC_ITEM);
    for (u32 k = 0; k < 5; ++k) {
        u32 v = (packed >> s_packed[k].shift) & ((1u << s_packed[k].bits) - 1);
        out->t[k] = (float)v * s_steps.step[k] + s_packed[k].low;
    }
}

void ConstItemColorDyeWith(ConstDyeLookup lookup, u32 value, u32 material, ConstColorTransform* out) {
    CONST_CHECK(value != 0, SRC_ITEM);
    CONST_CHECK(out != nullptr && lookup != nullptr, SRC_ITEM);
    if (material > 49) material = 1;
    if (value <= 15) {
        if (value > 13) {
            // Item colours come from the servers: a dye the table does not hold is shown undyed.
            LogPrintf(2, "Item colour %u names no dye", value);
            value = 0;
        }
        ConstColorRecordToFloats(lookup(value, material), out);
        return;
    }
    u8 rgb[4][3];
    u32 sum0 = 0, sum1 = 0, n = 0;
    for (u32 v = value; v; v >>= 4) {
        u32 dye = v & 15;
        if (dye == 0 || dye == 14 || dye == 15) continue;
        if (n == 4) {
            LogPrintf(2, "Item colour 0x%x holds more than four dyes", value);
            break;
        }
        const ConstDyeRec* r = lookup(dye, material);
        ConstColorRecordToRgb(r, rgb[n]);
        sum0 += r->b[0];
        sum1 += r->b[1];
        ++n;
    }
    if (n == 0) {
        LogPrintf(2, "Item colour 0x%x holds no dye", value);
        ConstColorRecordToFloats(lookup(0, material), out);
        return;
    }
    u8 mean[3] = {0, 0, 0};
    ColorAverage(n, &rgb[0][0], mean);
    float hue, saturation, lightness;
    ColorRgbToHsl(&hue, &saturation, (float)mean[2] / 255.0f, (float)mean[1] / 255.0f, (float)mean[0] / 255.0f,
                  &lightness);
    auto clamp = [](i32 v) { return (u8)(v < 0 ? 0 : v > 255 ? 255 : v); };
    ConstDyeRec mixed;
    mixed.b[0] = clamp((i32)(sum0 / n));
    mixed.b[1] = clamp((i32)(10 + sum1 / n));
    mixed.b[2] = clamp(MathRoundToInt(hue * 255.0f));
    mixed.b[3] = clamp(MathRoundToInt((saturation + 0.1f) * 63.75f));
    mixed.b[4] = clamp(MathRoundToInt(lightness * 255.0f));
    ConstColorRecordToFloats(&mixed, out);
}

void ConstItemColorDye(u32 value, u32 material, ConstColorTransform* out) {
    ConstItemColorDyeWith(ConstItemGetDyeColor, value, material, out);
}

void ConstItemColorGet(u32 colour, u32 flags, u32 material, ConstColorTransform* out) {
    if (flags & ITEM_COLOR_FLAG_DYED) ConstItemColorDye(colour, material, out);
    else ConstItemColorDecode(colour, out);
}

bool ConstItemColorIsPlain(u32 colour, u32 flags) {
    return (flags & ITEM_COLOR_FLAG_DYED) ? colour == 0 : colour == ITEM_COLOR_PLAIN;
}
