// A player composite's world for the tests: composite data of profession 1 in race 0 (both
// sexes), part files whose vertex counts tell them apart, skin and hair colours, and the item
// client's answers for a few items.
#pragma once
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "Av/CpsInt.h"
#include "Av/CpsPlayerWorld.h"
#include "Av/CpsTestFiles.h"
#include "Base/Rtl/File.h"
#include "Const/ConstColor.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"

const f32 kOrigin[3] = {0, 0, 0};
// Geometry files: the skeleton and the parts, each part with its own vertex count.
const u32 kGeomSkeleton = 0x7200, kGeomFace = 0x7201, kGeomHair = 0x7202, kGeomItem = 0x7207, kGeomCape = 0x7208,
          kGeomGloves = 0x7209;
const u32 kGeomBody[4] = {0x7203, 0x7204, 0x7205, 0x7206};
const u32 kGeomTorso0 = 0x7230, kGeomTorso1 = 0x7231;
// The picture a textured part names (the composite puts its skin area in the slot instead).
const u32 kPartPicture = 0x72FF;
// Composite ids of items.
enum : u32 {
    kItemTorso = 20,
    kItemCape,
    kItemGloves,
    kItemNoComponent,
    kItemOtherProfession,
    kItemDev,
    kItemSexed,  // geometry per sex, no word 11
    kCostumeBody = 2801,
    kCostumeHead = 2784,
    kItemColour = 57401,  // the items' own colour (not plain)
};

inline u32 PartVertices(u32 geometry) {
    switch (geometry) {
    case kGeomFace: return 3;
    case kGeomHair: return 4;
    case kGeomItem: return 9;
    case kGeomCape: return 10;
    case kGeomGloves: return 11;
    default: return 5 + (geometry - kGeomBody[0]);
    }
}

// A part of n vertices skinned to bone 1 in the format combining takes (position, palette
// word, normal), all at depth x = the geometry's marker: vertices 0-3 are the corners (y0, z0),
// (y1, z0), (y1, z1), (y0, z1) of a rectangle drawn as a fan from both sides; further vertices
// repeat the last corner. Given texture coordinates {u0, v0, u1, v1}, the corners also carry
// (u0, v0), (u1, v0), (u1, v1), (u0, v1) and the part's material shows texture slot 0 (the
// skin area) through them; without, it draws plain white.
inline f32 PartMarker(u32 geometry) { return (f32)(geometry & 0xFF) * 0.01f; }
inline std::vector<u8> CpsPartFile(u32 geometry, u32 n, f32 y0, f32 y1, f32 z0, f32 z1, const f32* uv = nullptr) {
    TestGeom g;
    TestGeoset gs;
    gs.fvf = uv ? 0x17 : 0x7;
    if (uv) {
        g.stageArgument = 0x1;
        g.stageSlot = 1;  // slot 0
        wchar name[FILE_ID_NAME_CHARS + 1] = {};
        FileMakeIdName(kPartPicture, name);
        g.textureNames = {std::u16string((const char16_t*)name)};
    }
    gs.vertices = n;
    gs.groups = {1};
    gs.palette = {1};
    gs.indices.clear();
    for (u32 k = 1; k + 1 < n; k++)
        for (u16 i : {(u16)0, (u16)k, (u16)(k + 1), (u16)0, (u16)(k + 1), (u16)k}) gs.indices.push_back(i);
    const f32 corners[4][2] = {{y0, z0}, {y1, z0}, {y1, z1}, {y0, z1}};
    for (u32 v = 0; v < n; ++v) {
        const f32* c = corners[v < 4 ? v : 3];
        const f32 p[3] = {PartMarker(geometry), c[0], c[1]};
        for (f32 x : p) gs.raw.push_back(*(const u32*)&x);
        gs.raw.push_back(0);
        const f32 nrm[3] = {-1, 0, 0};
        for (f32 x : nrm) gs.raw.push_back(*(const u32*)&x);
        if (uv) {
            u32 corner = v < 4 ? v : 3;
            const f32 t[2] = {uv[corner == 1 || corner == 2 ? 2 : 0], uv[corner >= 2 ? 3 : 1]};
            for (f32 x : t) gs.raw.push_back(*(const u32*)&x);
        }
    }
    g.geosets.push_back(gs);
    return MakeModel(g, TestAnim());
}

struct CpsPlayerFixture : ::testing::Test, CpsPlayerWorld {
    Archive archive{"cps_player.dat"};
    void SetUp() override { SetUpWorld(); }
    void TearDown() override { TearDownWorld(); }
};
