// Keyword tables and small helpers.
#include "Base/Rtl/Token.h"

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"

// ---------------------------------------------------------------------------------------
// Keyword tables.

void TokenTable::Build(u32 count, const TokenPair* pairs) {
    if (count == 0) EdAssertFail("count", "TokenTable", ED_LINE(27));

    // The smallest power of two that is at least twice the count, so 5 keywords get 16 slots. The
    // mask can then stand in for a modulo, and the spare slots guarantee that a probe loop meets
    // an empty one and ends.
    u32 slotCount = 1;
    while (slotCount < 2 * count) slotCount <<= 1;
    mask = slotCount - 1;

    // Match cannot know where a word ends at the cursor, so only as many characters are hashed as
    // every keyword has. With "if" and "else" that is 2.
    u32 shortest = 0xFFFFFFFF;
    for (u32 i = 0; i < count; ++i) {
        u32 len = StrLenW(pairs[i].keyword);
        if (len < shortest) shortest = len;
    }
    hashLength = shortest;
    if (hashLength == 0) EdAssertFail("hashLength", "TokenTable", ED_LINE(41));

    slots.SetAlloc(slotCount, slotCount);
    memset((void*)slots.data, 0, (size_t)slotCount * sizeof(TokenSlot));

    for (u32 i = 0; i < count; ++i) {
        u32 hash = StrHashIW(pairs[i].keyword, (int)hashLength);
        u32 index = hash & mask;
        while (slots.data[index].text) index = (index + 1) & mask;
        TokenSlot* slot = &slots.data[index];
        slot->text = pairs[i].keyword;
        slot->token = pairs[i].token;
        slot->hash = hash;
        slot->length = StrLenW(pairs[i].keyword);
    }
}

u32 TokenTable::Find(const wchar* word, i32* token) const {
    if (slots.count) {
        u32 hash = StrHashIW(word, (int)hashLength);
        for (u32 index = hash & mask; slots.data[index].text; index = (index + 1) & mask) {
            const TokenSlot& slot = slots.data[index];
            if (slot.hash == hash && StrCmpIW(word, slot.text, -1) == 0) {
                *token = slot.token;
                return 1;
            }
        }
    }
    *token = -1;
    return 0;
}

// No word boundary is checked after the keyword, and the first hit wins. If "in" is listed before
// "int" and the hash length is 2, the text "int" matches "in" and leaves the cursor at "t";
// listing the longer keyword first avoids that.
u32 TokenTable::Match(const wchar** cursor, i32* token) const {
    if (slots.count) {
        const wchar* text = *cursor;
        u32 hash = StrHashIW(text, (int)hashLength);
        for (u32 index = hash & mask; slots.data[index].text; index = (index + 1) & mask) {
            const TokenSlot& slot = slots.data[index];
            if (slot.hash == hash && StrCmpIW(text, slot.text, (int)slot.length) == 0) {
                *cursor = text + slot.length;
                *token = slot.token;
                return 1;
            }
        }
    }
    *token = -1;
    return 0;
}

// ---------------------------------------------------------------------------------------
// Version chain.

u32 DataConvertChain(u32 size, const void* data, u32 first, u32 end,
                     const DataConverter* converters, void* state, Array<u8>* out) {
    Array<u8> scratch;
    scratch.growStep = 256;
    // The two buffers take turns, so from the second step on a converter does not write over the
    // block it is reading, and a failed step spoils only the buffer that does not hold the last
    // good block.
    Array<u8>* writeTo = out;
    Array<u8>* other = &scratch;
    u32 curSize = size;
    const void* curData = data;

    u32 k = first;
    while (k != end) {
        writeTo->count = 0;
        DataConverter convert = converters[k];
        if (!convert || !convert(curSize, curData, state, writeTo)) break;
        curSize = writeTo->count;
        curData = writeTo->data;
        Array<u8>* t = writeTo;
        writeTo = other;
        other = t;
        ++k;
    }

    // After an odd number of good steps the result is already in out. After an even number it is
    // in scratch, or still in the caller's data if none succeeded, and is copied before scratch is
    // released.
    if (curData != out->data || curSize != out->count) {
        out->SetAlloc(curSize, curSize);
        if (curSize) memcpy(out->data, curData, curSize);
    }
    scratch.FreeStorage();
    return k;
}

// ---------------------------------------------------------------------------------------
// Character classes.

namespace {

const wchar s_nameRangeFirst[17] = {0x0000, 0x0020, 0x00A1, 0x0391, 0x2010, 0x2100,
                                    0x3000, 0x3041, 0x30A1, 0x3105, 0x3131, 0x4E00,
                                    0xAC00, 0xF900, 0xFF01, 0xFF65, 0xFFE0};
const wchar s_nameRangeLast[17] = {0x001F, 0x007E, 0x017F, 0x045F, 0x20B5, 0x266A,
                                   0x301F, 0x3094, 0x30FE, 0x3129, 0x318E, 0x9FA5,
                                   0xD7A3, 0xFA6A, 0xFF64, 0xFF9F, 0xFFE6};

}  // namespace

i32 NameCharRange(wchar ch) {
    // The first range whose end is not below the character.
    u32 lo = 0, hi = 17;
    while (lo < hi) {
        u32 mid = (lo + hi) / 2;
        if (s_nameRangeLast[mid] < ch) lo = mid + 1;
        else hi = mid;
    }
    // Past the last range lo is 17, so that test must come before the array read. A character in a
    // gap is caught by the second test: 0x7F lands on index 2, which starts at 0xA1, and gives -1.
    if (lo == 17 || ch < s_nameRangeFirst[lo]) return -1;
    return (i32)lo;
}

u32 StrIsLetterW(wchar ch) {
    static const wchar ranges[][2] = {
        {0x41, 0x5A},     {0x61, 0x7A},     {0xC0, 0x17F},    {0x391, 0x45F},   {0x3041, 0x3094},
        {0x30A1, 0x30FE}, {0x3105, 0x3129}, {0x3131, 0x318E}, {0x4E00, 0x9FA5}, {0xAC00, 0xD7A3},
        {0xF900, 0xFA6A}, {0xFF21, 0xFF3A}, {0xFF41, 0xFF5A},
    };
    for (const auto& r : ranges) {
        if (ch >= r[0] && ch <= r[1]) return 1;
    }
    return 0;
}

wchar StrAsciiToUpper(wchar ch) { return (ch >= 0x61 && ch <= 0x7A) ? (wchar)(ch - 0x20) : ch; }

wchar StrAsciiToLower(wchar ch) { return (ch >= 0x41 && ch <= 0x5A) ? (wchar)(ch + 0x20) : ch; }

// ---------------------------------------------------------------------------------------
// Colours.

void ColorAverage(u32 count, const u8* triples, u8* out) {
    if (count == 0) return;
    for (u32 c = 0; c < 3; ++c) {
        u32 sum = 0;
        // Averaging the complements turns the truncating division into rounding up: 10 and 11 give
        // 245 + 244 = 489, then 244, then 11.
        for (u32 i = 0; i < count; ++i) sum += 255u - triples[i * 3 + c];
        out[c] = (u8)(255u - sum / count);
    }
}

namespace {

const float COLOR_THIRD = 0.333333f;
const float COLOR_TWO_THIRDS = 0.666666f;
const float COLOR_SIXTH = 1.0f / 6.0f;

}  // namespace

float ColorHueToChannel(float p, float q, float t) {
    if (t < 0.0f) t += 1.0f;
    else if (t > 1.0f) t -= 1.0f;
    float v;
    // Over the hue circle the channel climbs from p to q in the first sixth, holds q until one
    // half, falls back to p by two thirds and stays there.
    if (6.0f * t < 1.0f) v = p + (q - p) * 6.0f * t;
    else if (2.0f * t < 1.0f) v = q;
    else if (3.0f * t < 2.0f) v = p + (q - p) * (COLOR_TWO_THIRDS - t) * 6.0f;
    else v = p;
    if (v >= 1.0f) return 1.0f;
    if (v < 0.0f) return 0.0f;
    return v;
}

void ColorHslToRgb(float* red, float* green, float hue, float saturation, float lightness,
                   float* blue) {
    if (saturation == 0.0f) {
        *red = *green = *blue = lightness;
        return;
    }
    // q is the highest and p the lowest channel value, with lightness midway. Lightness 0.5 and
    // saturation 1 give q = 1 and p = 0, so hue 0 yields pure red.
    float q = lightness < 0.5f ? lightness * (1.0f + saturation)
                               : lightness + saturation - lightness * saturation;
    float p = 2.0f * lightness - q;
    *red = ColorHueToChannel(p, q, hue + COLOR_THIRD);
    *green = ColorHueToChannel(p, q, hue);
    *blue = ColorHueToChannel(p, q, hue - COLOR_THIRD);
}

void ColorRgbToHsl(float* hue, float* saturation, float red, float green, float blue,
                   float* lightness) {
    float mx = red > green ? red : green;
    if (blue > mx) mx = blue;
    float mn = red < green ? red : green;
    if (blue < mn) mn = blue;
    *lightness = (mx + mn) * 0.5f;
    float d = mx - mn;
    // A grey has no hue, and leaving here keeps the divisions by d away from zero.
    if (d == 0.0f) {
        *hue = 0.0f;
        *saturation = 0.0f;
        return;
    }
    *saturation = *lightness < 0.5f ? d / (mx + mn) : d / (2.0f - mx - mn);
    // Each channel's distance from the maximum, scaled to a sixth of the circle, plus one half;
    // the halves cancel in the subtractions below.
    float r = ((mx - red) * COLOR_SIXTH + d / 2.0f) / d;
    float g = ((mx - green) * COLOR_SIXTH + d / 2.0f) / d;
    float b = ((mx - blue) * COLOR_SIXTH + d / 2.0f) / d;
    float h;
    if (red == mx) h = b - g;
    else if (green == mx) h = COLOR_THIRD + r - b;
    else h = COLOR_TWO_THIRDS + g - r;
    // Red 1, green 0, blue 0.5 gives about -0.083, which wraps to 0.917.
    if (h < 0.0f) h += 1.0f;
    else if (h > 1.0f) h -= 1.0f;
    *hue = h;
}
