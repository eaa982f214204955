// The layers of a world-map location icon: which cells of which of the 58 icon sheets stack up
// for a location, by its table entry, category, the player's progress and the party's mode;
// the sheets and their 23 cell layouts; and how a layer becomes a drawable image.
#include <algorithm>
#include <cstring>

#include "Base/Rtl/File.h"
#include "ChCli/ChCli.h"
#include "Const/ConstColor.h"
#include "Gm/WorldMap/GmMapInt.h"
#include "GuCli/GuCli.h"
#include "Gr/GrBuild.h"
#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "PyCli/PyCli.h"

namespace {

const char kTagSrc[] = "GmMapCtlLocationTag.cpp";

// Texture size, cell size, cell count, four insets and the origin within a cell. The cells fill
// the texture: 128 by 128 holds 16 cells of 32 by 32. Sheets refer to these rows by index, so the
// order matters.
const GmMapSheetLayout kLayouts[23] = {
    {{256, 128}, {128, 128}, 2, {40, 27, 40, 27}, {64, 64}}, {{128, 64}, {64, 64}, 2, {8, 2, 8, 2}, {30, 40}},
    {{128, 128}, {32, 32}, 16, {2, 0, 2, 0}, {16, 2}},       {{64, 32}, {32, 32}, 2, {3, 2, 3, 2}, {15, 20}},
    {{256, 128}, {128, 128}, 2, {15, 23, 23, 15}, {64, 64}}, {{128, 64}, {64, 64}, 2, {10, 10, 10, 10}, {32, 32}},
    {{128, 64}, {64, 64}, 2, {16, 13, 16, 13}, {32, 32}},    {{256, 128}, {128, 128}, 2, {30, 30, 30, 30}, {64, 64}},
    {{256, 128}, {128, 128}, 2, {28, 22, 28, 22}, {64, 64}}, {{128, 64}, {64, 64}, 2, {7, 2, 7, 2}, {32, 32}},
    {{256, 128}, {128, 128}, 2, {21, 21, 21, 21}, {64, 64}}, {{256, 128}, {128, 128}, 2, {23, 16, 23, 16}, {64, 64}},
    {{256, 128}, {128, 128}, 2, {18, 18, 18, 18}, {64, 64}}, {{256, 128}, {128, 128}, 2, {17, 17, 17, 17}, {64, 64}},
    {{128, 64}, {64, 64}, 2, {8, 8, 8, 8}, {32, 32}},        {{256, 128}, {128, 128}, 2, {36, 36, 36, 36}, {64, 64}},
    {{256, 128}, {128, 128}, 2, {20, 20, 20, 20}, {64, 64}}, {{128, 64}, {64, 64}, 2, {0, 0, 0, 0}, {32, 32}},
    {{64, 32}, {32, 32}, 2, {0, 0, 0, 0}, {16, 16}},         {{128, 64}, {64, 64}, 2, {16, 9, 16, 9}, {32, 32}},
    {{128, 64}, {64, 64}, 2, {12, 12, 12, 12}, {32, 32}},    {{256, 128}, {128, 128}, 2, {18, 18, 18, 18}, {64, 64}},
    {{256, 128}, {256, 64}, 2, {0, 0, 0, 0}, {128, 56}},
};

// {file, layout, format, kind, one cell}
const GmMapSheet kSheets[58] = {
    {55410, 1, 17, 7, 0},   {79517, 2, 17, 7, 0},   {79518, 2, 21, 4, 0},   {164508, 4, 17, 7, 0},  {164510, 5, 19, 7, 0},
    {164512, 0, 17, 7, 0},  {337393, 1, 17, 7, 0},  {175139, 0, 17, 7, 0},  {175141, 0, 21, 4, 1},  {175143, 0, 17, 7, 1},
    {175145, 0, 17, 7, 1},  {175147, 1, 17, 7, 0},  {175149, 3, 17, 7, 0},  {175151, 1, 17, 7, 0},  {175153, 6, 19, 7, 0},
    {175155, 8, 19, 7, 0},  {175157, 7, 19, 7, 0},  {175159, 7, 19, 4, 1},  {175161, 7, 19, 7, 1},  {175163, 7, 19, 7, 1},
    {175165, 7, 19, 7, 1},  {175167, 8, 19, 7, 0},  {175169, 9, 19, 7, 0},  {175171, 7, 19, 7, 0},  {265592, 12, 21, 4, 1},
    {265594, 13, 19, 7, 1}, {265596, 13, 19, 4, 0}, {265594, 14, 19, 7, 1}, {265596, 14, 19, 4, 0}, {229446, 11, 19, 7, 0},
    {229448, 12, 19, 7, 0}, {229452, 12, 19, 7, 1}, {229454, 12, 19, 7, 1}, {229456, 12, 19, 7, 1}, {229458, 12, 19, 7, 0},
    {205483, 15, 19, 7, 0}, {205485, 16, 19, 7, 0}, {275558, 10, 19, 7, 0}, {229462, 11, 19, 7, 0}, {229464, 12, 19, 7, 0},
    {229468, 12, 19, 7, 1}, {229470, 12, 19, 7, 1}, {229472, 12, 19, 7, 1}, {205487, 15, 19, 7, 0}, {205489, 16, 19, 7, 0},
    {329775, 17, 0, 7, 0},  {329775, 18, 0, 7, 0},  {329777, 19, 0, 7, 0},  {329776, 20, 0, 7, 0},  {284001, 22, 19, 7, 0},
    {284003, 21, 19, 7, 0}, {284005, 21, 21, 4, 1}, {284007, 21, 19, 7, 1}, {284009, 21, 19, 7, 1}, {284011, 21, 19, 7, 1},
    {284013, 21, 19, 7, 0}, {329779, 19, 0, 7, 0},  {329778, 20, 0, 7, 0},
};

// Parallel to kSheets: the same index selects the description and the loaded image list. Entries
// are loaded only while g_sheetUsers is above 0.
HFrameImageList g_sheets[58] = {};
u32 g_sheetUsers = 0;

// What the layer rules decide on, filled once by GmMapIconLayers. K is the category, C compact, X
// hard mode, H hover and S the side. P is the whole progress word, of which A is bit 1 and B is
// bit 0.
struct Inputs {
    u32 map, type, flags, K, C, X, H, A, B, P, S;
};

// Kind 3 is a cell of a sheet, and hover picks the cell: 0 normal, 1 hovered. It is therefore only
// for sheets with at least two cells, as GmMapDescribeLayer checks the cell against the count.
GmMapIconLayer Icon(const Inputs& in, u32 s) { return GmMapIconLayer{3, s, in.H, 0}; }
// Fixed to cell 0, so it does not react to hover and also suits the one-cell sheets.
GmMapIconLayer Mark(u32 s) { return GmMapIconLayer{3, s, 0, 0}; }
GmMapIconLayer Pulse(u32 s) { return GmMapIconLayer{3, s, 0, 1}; }
GmMapIconLayer Default(const Inputs& in) { return GmMapIconLayer{2, 0, in.H, 0}; }

// Decides on the extra layer for a location whose progress is still open. Type 0 looks at bit A
// only, while types 2, 4 and 5 need the whole progress word to be 0.
bool PulseWanted(const Inputs& in) {
    switch (in.type) {
    case 0: return in.K == 5 && !in.A;
    case 2: return (in.K == 5 || in.K == 6) && in.P == 0;
    case 4:
    case 5: return in.K == 5 && in.P == 0;
    default: return false;
    }
}

// Kinds 0 and 1 do not read the sheet number in GmMapDescribeLayer; 58 is one past the last sheet.
// Side 4, meaning none, adds nothing.
void SideLayers(const Inputs& in, std::vector<GmMapIconLayer>* out) {
    if (in.S == 4) return;
    out->push_back(GmMapIconLayer{0, 58, in.H, 0});
    out->push_back(GmMapIconLayer{1, 58, in.H, 0});
}

// The mission rows of types 2, 4 and 5: the base icon, the side, the progress pips and the
// pulse, the hard mode's base icon last.
void Progress(const Inputs& in, u32 base, const u32 pips[3], u32 pulse, bool side, std::vector<GmMapIconLayer>* out) {
    if (!in.X) out->push_back(Icon(in, base));
    if (side) SideLayers(in, out);
    // Progress is used as a count here: 2 adds the first two pips. Hard mode takes sheets 52 to 54
    // in place of the campaign's own.
    for (u32 i = 0; i < 3; i++)
        if (in.P > i) out->push_back(Mark(in.X ? 52 + i : pips[i]));
    if (PulseWanted(in)) out->push_back(Pulse(in.X ? 51 : pulse));
    // Sheet 55 replaces 50 once progress reaches 3.
    if (in.X) out->push_back(Icon(in, in.P < 3 ? 50 : 55));
}

void Generic(const Inputs& in, std::vector<GmMapIconLayer>* out) {
    // This flag outranks category and hard mode; only the compact form makes a difference.
    if (in.flags & 0x10000) {
        out->push_back(Icon(in, in.C ? 4 : 3));
        return;
    }
    if (in.C) {
        u32 first, range;
        switch (in.K) {
        case 1: case 12: case 15: first = 10, range = 5; break;
        case 4: first = 15, range = 1; break;
        case 5: case 6: case 7: case 9: first = 0, range = 5; break;
        case 13: case 19: first = 5, range = 5; break;
        // A compact location of any other category gets no layers, unlike the full-size form,
        // which falls back to the default square.
        default: return;
        }
        // The map number picks a variant, so a location keeps the same one: map 123 in category 5
        // gets 0 + 123 % 5 = cell 3. The ranges end at cell 15, the last of the 16 on sheet 1.
        const u32 cell = first + in.map % range;
        out->push_back(GmMapIconLayer{3, 1, cell, 0});
        // Sheet 2 shares the layout of sheet 1, so the same cell number lines up with the icon
        // chosen above.
        if (PulseWanted(in)) out->push_back(GmMapIconLayer{3, 2, cell, 1});
        return;
    }
    switch (in.K) {
    case 1: case 12: case 15: out->push_back(Icon(in, 11)); break;
    case 2:
        // Drawn in hard mode only; otherwise this category has no layer. A set bit selects cell 0,
        // a clear one cell 1.
        if (in.X) out->push_back(GmMapIconLayer{3, 49, ChCliTestValueBit(in.map) ? 0u : 1u, 0});
        break;
    case 4: out->push_back(Icon(in, 0)); break;
    case 5:
        // The two progress bits are separate marks here, not a count. In hard mode the base
        // becomes sheet 55 only when both are set.
        if (in.B) out->push_back(Mark(in.X ? 53 : 10));
        if (in.A) out->push_back(Mark(in.X ? 52 : 9));
        out->push_back(Icon(in, in.X ? (in.A && in.B ? 55 : 50) : 7));
        if (PulseWanted(in)) out->push_back(Pulse(in.X ? 51 : 8));
        break;
    case 10: out->push_back(Icon(in, 12)); break;
    case 11: out->push_back(Icon(in, 5)); break;
    case 13: out->push_back(Icon(in, 13)); break;
    // Here the cell shows progress bit A and does not follow hover.
    case 17: out->push_back(GmMapIconLayer{3, in.X ? 56u : 47u, in.A, 0}); break;
    case 18: out->push_back(GmMapIconLayer{3, in.X ? 57u : 48u, in.A, 0}); break;
    case 19: out->push_back(Icon(in, 6)); break;
    default: out->push_back(Default(in)); break;
    }
}

}  // namespace

// Gathers the inputs and passes them to the rules: special rows first, then the shared rules in
// Generic, then the tables of types 2, 4 and 5. The list is emptied first, so an unknown map
// yields no layers. Each layer can then be turned into an image by GmMapDescribeLayer.
void GmMapIconLayers(u32 map, u32 compact, u32 hover, std::vector<GmMapIconLayer>* out) {
    out->clear();
    const ConstMissionRec* rec = GmMapRecord(map);
    if (!rec) return;
    Inputs in{};
    // The "type" of these rules is the map's world row (its campaign).
    in.map = map, in.type = rec->values[1], in.flags = rec->values[4];
    // Without a category callback the category is 0, which most rules answer with the default
    // square.
    in.K = GmShell().mapCategory ? GmShell().mapCategory(map) : 0;
    in.C = compact, in.X = PyCliIsHardMode() ? 1 : 0, in.H = hover;
    // Normal and hard mode have separate progress, so the same map can show different marks in
    // each.
    const u32 progress = in.X ? ChCliTestProgressBitP23(map) : ChCliTestProgressBitP01(map);
    in.A = progress >> 1 & 1, in.B = progress & 1, in.P = progress;
    in.S = GmMapGetMapSide(map);
    // Rows with this flag are settled here, before type and category are looked at; maps without
    // artwork of their own get the default square.
    if (in.flags & 0x8000000) {
        if (map == 374 || map == 383) {
            out->push_back(Mark(in.C ? 27 : 25));
            out->push_back(Icon(in, in.C ? 28 : 26));
        } else if (map >= 756 && map <= 758) {
            out->push_back(Icon(in, in.C ? 46 : 45));
        } else {
            out->push_back(Default(in));
        }
        return;
    }
    if (in.type > 5) {
        out->push_back(Default(in));
        return;
    }
    // Past this point the type is 2, 4 or 5 and the icon is full size, so the branches below need
    // not consider compact.
    if (in.type == 0 || in.type == 1 || in.type == 3 || in.C || (in.flags & 0x10000)) {
        Generic(in, out);
        return;
    }
    if (in.type == 2) {
        static const u32 kPips[3] = {18, 19, 20};
        switch (in.K) {
        case 1: case 12: case 15: out->push_back(Icon(in, 21)); break;
        // These two categories have no artwork of their own in this campaign and use the shared
        // rules.
        case 2: case 18: Generic(in, out); break;
        case 5: case 6: Progress(in, 16, kPips, 17, true, out); break;
        case 7: case 9: out->push_back(Icon(in, 15)), SideLayers(in, out); break;
        case 10: out->push_back(Icon(in, 22)), SideLayers(in, out); break;
        case 13: out->push_back(Icon(in, 23)), SideLayers(in, out); break;
        default: out->push_back(Default(in)); break;
        }
    } else if (in.type == 4) {
        static const u32 kPips[3] = {31, 32, 33};
        switch (in.K) {
        case 1: out->push_back(Icon(in, 34)); break;
        case 2: case 18: Generic(in, out); break;
        case 5: Progress(in, 30, kPips, 24, false, out); break;
        case 9: out->push_back(Icon(in, 29)); break;
        case 10: out->push_back(Icon(in, 35)); break;
        case 13: out->push_back(Icon(in, 36)); break;
        default: out->push_back(Default(in)); break;
        }
    } else {
        static const u32 kPips[3] = {40, 41, 42};
        switch (in.K) {
        case 2: Generic(in, out); break;
        case 5: Progress(in, 39, kPips, 24, false, out); break;
        case 8: out->push_back(Icon(in, 37)); break;
        case 9: out->push_back(Icon(in, 38)); break;
        case 10: out->push_back(Icon(in, 43)); break;
        case 13: out->push_back(Icon(in, 44)); break;
        default: out->push_back(Default(in)); break;
        }
    }
}

// Counted use: the first caller loads all sheets and later ones only raise the count. Each call
// needs a matching GmMapIconSheetsRelease.
void GmMapIconSheetsAcquire() {
    if (g_sheetUsers++) return;
    for (u32 i = 0; i < 58; i++) {
        const GmMapSheet& s = kSheets[i];
        const GmMapSheetLayout& l = kLayouts[s.layout];
        wchar name[FILE_ID_NAME_CHARS];
        FileMakeIdName(s.file, name);
        // A one-cell sheet's file is just the cell, so the cell size stands in for the layout's
        // texture size, and the count is 1.
        const u32* texture = s.oneCell ? l.cell : l.texture;
        g_sheets[i] = FrImageListLoad(s.format, s.kind, 18, l.cell, texture, name, s.oneCell ? 1 : l.count);
    }
}

void GmMapIconSheetsRelease() {
    // A release without users does nothing, so the count cannot drop below 0. The last user closes
    // the lists, and clearing the entries lets GmMapDescribeLayer see that they are gone.
    if (!g_sheetUsers || --g_sheetUsers) return;
    for (HFrameImageList& l : g_sheets) {
        HandleCloseSafe(l);
        l = nullptr;
    }
}

// Fills in size, origin and, where available, a material that the caller must close. Geometry is
// set even if no material can be made, for example before the sheets are acquired.
void GmMapDescribeLayer(u32 map, const GmMapIconLayer& layer, GmMapLayerImage* out) {
    *out = GmMapLayerImage{};
    auto cellOf = [&](u32 sheet, u32 cell) {
        const GmMapSheetLayout& l = kLayouts[kSheets[sheet].layout];
        out->size[0] = (float)l.cell[0], out->size[1] = (float)l.cell[1];
        out->origin[0] = (float)l.origin[0], out->origin[1] = (float)l.origin[1];
        for (u32 i = 0; i < 4; i++) out->insets[i] = (float)l.insets[i];
        // Leaves the material empty while the sheet is not loaded; the measurements above come
        // from the tables and do not need it.
        if (g_sheets[sheet]) out->material = FrImageListGetCellUv(g_sheets[sheet], cell, out->uvScale, out->uvOffset);
    };
    switch (layer.kind) {
    case 3: {
        if (layer.sheet > 57) EdAssertFail("sheet <= 57", kTagSrc, ED_LINE(510));
        const GmMapSheet& s = kSheets[layer.sheet];
        // The layout may list two cells while this sheet has one, so the flag decides the limit:
        // layout 7 allows states 0 and 1, but on sheet 17 only 0.
        const u32 cells = s.oneCell ? 1 : kLayouts[s.layout].count;
        if (layer.state >= cells) EdAssertFail("cell < count", kTagSrc, ED_LINE(512));
        cellOf(layer.sheet, layer.state);
        break;
    }
    case 0: {
        // Sheet 14 supplies the geometry. The material that comes with it is closed at once and
        // replaced by one in the side's tint, built below.
        cellOf(14, layer.state);
        HandleCloseSafe(out->material);
        out->material = nullptr;
        if (!g_sheets[14]) break;
        float extent[2], half[2];
        HGrTexture sheet = FrImageListGetCellTexture(g_sheets[14], layer.state, extent, half);
        if (!sheet) break;
        HGrTexture tinted = GrTextureCopyHandle(sheet);
        HandleClose(sheet);
        float tint[5];
        // The side is turned into a team style first: side 0 uses tint 1, side 1 tint 2, anything
        // else tint 5. The five values go to GrTextureAdjustColor in table order.
        memcpy(tint, ConstColorGetTeamTint(GmMapSideStyle(GmMapGetMapSide(map)))->values, sizeof tint);
        GrTextureAdjustColor(tinted, tint[0], tint[1], tint[2], tint[3], tint[4]);
        out->material = GmMapStageMaterial(tinted, 7, 18, 0x3E0, 0);
        HandleClose(tinted);
        break;
    }
    // A square of 24 units centred on its origin. Its size is set before the owner is looked up,
    // so a location without one keeps the measurements but has no picture.
    case 1: {
        out->size[0] = out->size[1] = 24;
        out->origin[0] = out->origin[1] = 12;
        out->uvScale[0] = out->uvScale[1] = 1;
        const GuCliLocationEntry* owner = GuCliLocationGet(map);
        if (!owner) break;
        if (layer.state > 1) EdAssertFail("state <= 1", kTagSrc, ED_LINE(560));
        // The holder's picture is the map image the guild server's word picks (a word beyond
        // the images reads the first); an image the tables leave without a file shows none.
        const u32 file = ConstWorldGetMapFileId(owner->word);
        if (file == 0 || file > FILE_ID_NAME_MAX_ID) break;
        HGrTexture t = GmMapLoadTexture(file, 80);
        GrTextureRemoveLevel(t, 0);
        GrTextureUnpack(t, 1);
        // Only the first factor depends on hover: 0.9 when hovered, 0.7 otherwise.
        GrTextureAdjustColor(t, layer.state ? 0.9f : 0.7f, 1, 0, 0, 1);
        out->material = GmMapStageMaterial(t, 7, 0x812, 0x3E0);
        HandleClose(t);
        break;
    }
    // The fallback needs no sheet: a plain 64-unit square centred on its origin, bright magenta
    // when hovered and a darker shade otherwise.
    case 2: {
        out->size[0] = out->size[1] = 64;
        out->origin[0] = out->origin[1] = 32;
        out->uvScale[0] = out->uvScale[1] = 1;
        u8 colour[4];
        GmMapColourBytes(layer.state == 1 ? 0xFFFF00FF : 0xFFB000B0, colour);
        out->material = GrBuildColorMaterial(colour, 0x3E0, 0);
        break;
    }
    default: EdAssertFail("layer kind", kTagSrc, ED_LINE(580));
    }
}
