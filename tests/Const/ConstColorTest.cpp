// Team colours, colour transforms, packed item colours and dye mixing.
#include <gtest/gtest.h>

#include <cmath>

#include "Const/ConstColor.h"
#include "Support/TestAssert.h"

namespace {

const float PI = 3.14159265358979f;

void ExpectTransform(const float (&want)[5], const ConstColorTransform& got, float eps = 1e-5f) {
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(want[i], got.t[i], eps) << "component " << i;
}

TEST(ConstColor, RecordTransform) {
    ConstDyeRec r = {{128, 64, 128, 64, 128}};
    ConstColorTransform t;
    ConstColorRecordToFloats(&r, &t);
    ExpectTransform({0.0f, 1.0f, PI, 1.0f, 1.0f}, t);
    r = {{0, 0, 0, 0, 0}};
    ConstColorRecordToFloats(&r, &t);
    ExpectTransform({-128.0f / 255.0f, 0, 0, 0, 0}, t);
}

TEST(ConstColor, Teams) {
    struct {
        u32 team, main, alt;
    } cases[] = {{1, 0xFF0000FF, 0xFF99CCFF}, {2, 0xFFFF0000, 0xFFFF9999}, {3, 0xFFFFFF00, 0xFFFFFF99},
                 {4, 0xFF00FFFF, 0xFF99FFFF}, {5, 0xFFFF00FF, 0xFFFF99FF}, {6, 0xFF00FF00, 0xFF99FF99},
                 {7, 0xFF606060, 0xFFCCCCCC}, {9, 0xFF606060, 0xFFCCCCCC}, {0xFFFFFFFF, 0xFF606060, 0xFFCCCCCC}};
    for (auto& c : cases) {
        EXPECT_EQ(c.main, ConstColorGetTeam(c.team)) << c.team;
        EXPECT_EQ(c.alt, ConstColorGetTeamAlt(c.team)) << c.team;
    }
    EXPECT_EQ(2180u, ConstColorGetTeamNameId(9));
    EXPECT_ED_ASSERT_IN(ConstColorGetTeam(0), "ConstColor");
    EXPECT_ED_ASSERT_IN(ConstColorGetTeamAlt(0), "ConstColor");
}

TEST(ConstColor, PalettePairs) {
    EXPECT_EQ(53u, ConstColorPackPair({3, 5}));
    ConstColorPair p = ConstColorUnpackPair(0xAB);
    EXPECT_EQ(10u, p.colour);
    EXPECT_EQ(11u, p.level);
    const float ranges[16][2] = {{-0.4f, 0.4f}, {-0.1f, 0.3f}, {-0.15f, 0.3f}, {-0.1f, 0.7f},
                                 {-1.0f, 0.1f}, {-0.1f, 0.3f}, {0.1f, 0.5f},   {-0.1f, 0.35f},
                                 {-0.3f, 0.3f}, {-0.5f, 0.0f}, {-0.1f, 0.6f},  {-0.3f, 0.3f},
                                 {-0.1f, 0.5f}, {-0.4f, 0.7f}, {-0.05f, 0.5f}, {-0.2f, 0.6f}};
    for (u32 c = 0; c < 16; ++c) {
        ConstColorTransform t;
        ConstColorFromPair({c, 0}, &t);
        EXPECT_NEAR(ranges[c][0], t.t[0], 1e-6f) << c;
        ConstColorFromPair({c, 15}, &t);
        EXPECT_NEAR(ranges[c][1], t.t[0], 1e-6f) << c;
        ConstColorFromByte(c * 16 + 5, &t);
        EXPECT_NEAR(ranges[c][0] + (ranges[c][1] - ranges[c][0]) / 3.0f, t.t[0], 1e-6f) << c;
    }
    ConstColorTransform t;
    EXPECT_ED_ASSERT_IN(ConstColorFromPair({16, 0}, &t), "ConstColor");
    EXPECT_ED_ASSERT_IN(ConstColorFromPair({0, 16}, &t), "ConstColor");
}

TEST(ConstColor, RecordToRgbAndHueScale) {
    u8 bgr[3];
    ConstDyeRec red = {{0, 0, 0, 64, 128}};  // hue 0, full saturation, lightness ~0.5
    ConstColorRecordToRgb(&red, bgr);
    EXPECT_EQ(0, bgr[0]);
    EXPECT_EQ(0, bgr[1]);
    EXPECT_EQ(255, bgr[2]);
    ConstDyeRec grey = {{0, 0, 90, 0, 255}};  // no saturation: lightness 0.75 everywhere
    ConstColorRecordToRgb(&grey, bgr);
    EXPECT_EQ(191, bgr[0]);
    EXPECT_EQ(191, bgr[1]);
    EXPECT_EQ(191, bgr[2]);
    ConstDyeRec blue = {{0, 0, 170, 200, 128}};  // hue 2/3, saturation clamped to 1
    ConstColorRecordToRgb(&blue, bgr);
    EXPECT_GE(bgr[0], 250);
    EXPECT_LE(bgr[2], 5);

    float out[3];
    ConstColorHueScale(10, -50, 20, out);
    EXPECT_NEAR(0.628319f, out[0], 1e-6f);
    EXPECT_NEAR(0.5f, out[1], 1e-6f);
    EXPECT_NEAR(1.2f, out[2], 1e-6f);
    ConstColorHueScale(0x80, 0, 0, out);  // -128 + 100
    EXPECT_NEAR(-28 * 0.0628319f, out[0], 1e-5f);
    ConstColorHueScale(0xFF, 0, 0, out);  // -1 + 100
    EXPECT_NEAR(99 * 0.0628319f, out[0], 1e-5f);
}

TEST(ConstColor, PackedItemColours) {
    ConstColorTransform t;
    ConstItemColorDecode(0, &t);
    ExpectTransform({-0.25f, 0.5f, 0.0f, 0.0f, 1.0f}, t);
    ConstItemColorDecode(0xFFFF, &t);
    ExpectTransform({0.0f, 1.25f, 2 * PI, 2.214f, 1.3f}, t);
    ConstItemColorDecode((1u << 14) | (2u << 12) | (16u << 7) | (3u << 2) | 1u, &t);
    ExpectTransform({-0.25f + 0.25f / 3, 0.5f + 0.5f, 16 * 2 * PI / 31, 3 * 2.214f / 31, 1.1f}, t);
    ConstColorTransform g;
    ConstItemColorGet(0x1234, 0, 3, &g);
    ConstItemColorDecode(0x1234, &t);
    ExpectTransform({t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]}, g, 0);

    EXPECT_TRUE(ConstItemColorIsPlain(57400, 0));
    EXPECT_FALSE(ConstItemColorIsPlain(0, 0));
    EXPECT_TRUE(ConstItemColorIsPlain(0, ITEM_COLOR_FLAG_DYED));
    EXPECT_FALSE(ConstItemColorIsPlain(57400, ITEM_COLOR_FLAG_DYED));
}

// Dye records: b0 carries the material, the others the colour number.
const ConstDyeRec* TestDyes(u32 colour, u32 material) {
    static ConstDyeRec table[14][50];
    for (u32 c = 0; c < 14; ++c) {
        for (u32 m = 0; m < 50; ++m) table[c][m] = {{(u8)m, 20, (u8)(c * 10), 0, 0}};
    }
    EXPECT_LT(colour, 14u);
    EXPECT_LT(material, 50u);
    return &table[colour][material];
}

// Greys: every dye has hue 0 and saturation 0 and mixes to the same grey.
const ConstDyeRec* GreyDyes(u32 colour, u32 material) {
    static ConstDyeRec table[14];
    for (u32 c = 0; c < 14; ++c) table[c] = {{100, 20, 0, 0, 0}};
    (void)material;
    return &table[colour];
}

TEST(ConstColor, DyeMixing) {
    ConstColorTransform t, u;
    // One dye: its record.
    ConstItemColorDyeWith(TestDyes, 3, 7, &t);
    ConstDyeRec want = {{7, 20, 30, 0, 0}};
    ConstColorRecordToFloats(&want, &u);
    ExpectTransform({u.t[0], u.t[1], u.t[2], u.t[3], u.t[4]}, t, 0);
    // A material above 49 reads as 1.
    ConstItemColorDyeWith(TestDyes, 3, 60, &t);
    EXPECT_NEAR((1.0f - 128) / 255, t.t[0], 1e-6f);

    // Two greys: b0 the mean, b1 10 + the mean, saturation 0 + 0.1, lightness of the grey.
    ConstItemColorDyeWith(GreyDyes, 0x503, 0, &t);
    want = {{100, 30, 0, 6, 64}};
    ConstColorRecordToFloats(&want, &u);
    ExpectTransform({u.t[0], u.t[1], u.t[2], u.t[3], u.t[4]}, t);

    // Groups 0, 14 and 15 are skipped; the order of the dyes does not matter.
    ConstColorTransform a, b, c;
    ConstItemColorDyeWith(TestDyes, 0x503, 4, &a);
    ConstItemColorDyeWith(TestDyes, 0xE3F5, 4, &b);
    ConstItemColorDyeWith(TestDyes, 0x35, 4, &c);
    ExpectTransform({a.t[0], a.t[1], a.t[2], a.t[3], a.t[4]}, b, 0);
    ExpectTransform({a.t[0], a.t[1], a.t[2], a.t[3], a.t[4]}, c, 0);

    EXPECT_ED_ASSERT_IN(ConstItemColorDyeWith(TestDyes, 0, 0, &t), "ConstItem");
}

TEST(ConstColor, DyeValuesFromTheServersAreChecked) {
    ConstColorTransform t, u;
    ConstDyeRec undyed = {{4, 20, 0, 0, 0}};
    ConstColorRecordToFloats(&undyed, &u);
    // A single dye the table does not hold, and a value whose groups name no dye: undyed.
    for (u32 value : {14u, 15u, 0xFFu, 0xEFu}) {
        ConstItemColorDyeWith(TestDyes, value, 4, &t);
        ExpectTransform({u.t[0], u.t[1], u.t[2], u.t[3], u.t[4]}, t, 0);
    }
    // A fifth dye is left out.
    ConstColorTransform four;
    ConstItemColorDyeWith(TestDyes, 0x12345, 4, &t);
    ConstItemColorDyeWith(TestDyes, 0x2345, 4, &four);
    ExpectTransform({four.t[0], four.t[1], four.t[2], four.t[3], four.t[4]}, t, 0);
}

// The palette colours are transforms of the same kind as the packed item colours: contrast,
// saturation and value within the packed fields' ranges (an empty palette, with contrast and
// value 0, would flatten a texture to one grey) and a hue angle within the circle; no two
// coloured entries are the same colour.
TEST(ConstColor, PaletteColoursAreWholeAndDistinct) {
    ConstColorTransform low, high;
    ConstItemColorDecode(0x0000, &low);
    ConstItemColorDecode(0xFFFF, &high);
    ConstColorTransform seen[16];
    for (u32 c = 0; c < 16; ++c) {
        ConstColorTransform& t = seen[c];
        ConstColorFromPair({c, 7}, &t);
        for (u32 k : {1u, 3u, 4u}) {
            EXPECT_GE(t.t[k], low.t[k] - 1e-4f) << "colour " << c << " value " << k;
            EXPECT_LE(t.t[k], high.t[k] + 1e-4f) << "colour " << c << " value " << k;
        }
        EXPECT_GT(t.t[1], 0.0f) << c;
        EXPECT_GE(t.t[2], 0.0f) << c;
        EXPECT_LT(t.t[2], 2 * PI) << c;
        for (u32 d = 0; d < c; ++d) {
            bool same = true;
            for (u32 k = 1; k < 5; ++k) same = same && fabsf(seen[d].t[k] - t.t[k]) < 1e-4f;
            // Greys (no saturation) differ by their lightness ranges alone.
            EXPECT_FALSE(same && t.t[3] != 0) << "colours " << d << " and " << c << " are one colour";
        }
    }
}

// Making a character draws its skin and hair colours from the choices of its race, sex and
// profession whose value has bit 0 (offered): every such list offers at least one colour, or
// the random appearance has nothing to draw.
TEST(ConstColor, EveryChoiceListOffersColours) {
    for (u32 source = 0; source < 4; source++)
        for (u32 flag = 0; flag < 2; flag++)
            for (u32 profession = 0; profession < 11; profession++) {
                u32 skin = 0, hair = 0, offeredSkin = 0, offeredHair = 0;
                ConstColorSkinGet(source, flag, profession, &skin);
                ConstColorHairGet(source, flag, profession, &hair);
                for (u32 j = 0; j < skin; j++) offeredSkin += ConstColorSkinGetValue(j) & 1;
                for (u32 j = 0; j < hair; j++) offeredHair += ConstColorHairGetValue(j) & 1;
                EXPECT_GT(offeredSkin, 0u) << source << " " << flag << " " << profession;
                EXPECT_GT(offeredHair, 0u) << source << " " << flag << " " << profession;
            }
}

TEST(ConstColor, SkinAndHairLists) {
    // Every race, sex and profession a figure may be built for offers skin and hair colours.
    u32 count = 99;
    for (u32 source = 0; source < 4; source++)
        for (u32 flag = 0; flag < 2; flag++)
            for (u32 profession = 0; profession < 11; profession++) {
                EXPECT_NE(nullptr, ConstColorSkinGet(source, flag, profession, &count));
                EXPECT_GT(count, 0u) << source << " " << flag << " " << profession;
                EXPECT_NE(nullptr, ConstColorHairGet(source, flag, profession, &count));
                EXPECT_GT(count, 0u) << source << " " << flag << " " << profession;
            }
    EXPECT_ED_ASSERT_IN(ConstColorSkinGet(4, 0, 0, &count), "ConstColor");
    EXPECT_ED_ASSERT_IN(ConstColorHairGet(0, 0, 11, &count), "ConstColor");
    EXPECT_ED_ASSERT_IN(ConstColorSkinGetValue(161), "ConstColor");
    EXPECT_ED_ASSERT_IN(ConstColorHairGetValue(243), "ConstColor");
    EXPECT_EQ(0u, ConstColorHairGetValue(242));
}

}  // namespace
