// The player composites' world of the tests: what CpsPlayerWorld.h declares.
#include "Av/CpsPlayerWorld.h"

#include <string.h>

#include "Av/CpsPlayerFixture.h"

std::map<u32, CpsItemData>& CpsPlayerWorld::Items() {
    static std::map<u32, CpsItemData> items;
    return items;
}

u32 CpsPlayerWorld::ItemData(u32 item, CpsItemData* out) {
    auto it = Items().find(item);
    if (it == Items().end()) return 0;
    *out = it->second;
    return 1;
}

void CpsPlayerWorld::SetUpWorld() {
    // The skeleton has bone 0 and bone 1 below it.
    TestAnim a;
    a.bones.resize(2);
    a.bones[1].flags = 1;
    PutStream(kGeomSkeleton, MDL_STREAM_BLOATED, MakeModel(TestGeom(), a));
    PutStream(kPartPicture, 0, CpsTestDds(4, 4, [](u32, u32) { return 0xFFFFFFFFu; }));
    for (u32 g : {kGeomFace, kGeomHair, kGeomItem, kGeomCape, kGeomGloves, kGeomBody[0], kGeomBody[1], kGeomBody[2],
                  kGeomBody[3]})
        PutStream(g, MDL_STREAM_BLOATED, CpsPartFile(g, PartVertices(g), -1, 1, -1, 1));

    CpsTestFigureFiles files;
    files.skeleton = kGeomSkeleton;
    files.face = kGeomFace;
    files.hair = kGeomHair;
    for (u32 i = 0; i < 4; i++) files.body[i] = kGeomBody[i];
    CpsTestAddFigure(data, 0, 1, files);
    u32 emblem = data.Add(CpsTestWord(9, 1));
    data.records.resize(kItemTorso);
    data.Add(CpsTestWord(15, 1), {{1, kGeomItem}, {6, kGeomItem}});
    data.Add(CpsTestWord(15, 1, CPS_DATA_ADDS_TO_BASE), {{1, kGeomCape}, {6, kGeomCape}});
    data.Add(CpsTestWord(16, 1), {{1, kGeomGloves}, {6, kGeomGloves}});
    data.Add(CpsTestWord(2, 1), {{1, kGeomItem}, {6, kGeomItem}});
    data.Add(CpsTestWord(15, 2), {{1, kGeomItem}, {6, kGeomItem}});
    data.Add(CpsTestWord(15, 1, CPS_DATA_DEV), {{1, kGeomItem}, {6, kGeomItem}});
    data.Add(CpsTestWord(15, 1), {{1, kGeomTorso0}, {6, kGeomTorso1}});
    data.List(0, 1, 9, {(u16)emblem});
    Load();

    const ConstDyeRec skin[2] = {{{128, 64, 0, 64, 128}}, {{100, 64, 0, 64, 128}}};
    const ConstDyeRec hairColour[1] = {{{160, 64, 0, 64, 128}}};
    for (u32 sex = 0; sex < 2; sex++) {
        ConstColorTestSetList(0, 0, sex, 1, 2, skin);
        ConstColorTestSetList(1, 0, sex, 1, 1, hairColour);
    }
    Items().clear();
    for (u32 id : {(u32)kItemTorso, (u32)kItemCape, (u32)kItemGloves})
        Items()[1000 + id] = CpsItemData{id, 0, 0, (u16)kItemColour, 0, CPS_ITEM_COMPOSITE};
    Items()[1000 + kCostumeBody] = CpsItemData{kCostumeBody, 0, 0, 0, 0, 0};
    Items()[1000 + kCostumeHead] = CpsItemData{kCostumeHead, 0, 0, 0, 0, 0};
    CpsServices s = {};
    s.getItemData = ItemData;
    CpsSetServices(&s);
}

void CpsPlayerWorld::TearDownWorld() {
    CpsShutdown();
    CpsCacheEmpty();  // textures cached without a composite
    CpsSetServices(nullptr);
    CpsDataClear();
    ConstColorTestClearLists();
    ConstCompositeTestClearRects();
    ModelFileCacheFlush();
}

void CpsPlayerWorld::Load() {
    std::vector<u8> b = data.Bytes();
    ASSERT_EQ(1u, CpsDataParse(b.data(), (u32)b.size()));
}

HComposite CpsPlayerWorld::Create(u32 appearance, HModel* model, f32* scale) {
    return CpsCreatePlayer(0, 0, appearance, kOrigin, model, scale);
}

void CpsPlayerWorld::Equip(HComposite c, u32 slot, u32 compositeId, u32 colour) {
    CpsSetSlotItem(c, slot, 1000 + compositeId, colour);
}

ModelGeometry* CpsPlayerWorld::Geometry(HModel model) { return ModelFromHandle(model, "test", 0)->geometry; }

u32 CpsPlayerWorld::Vertices(HModel model) {
    u32 n = 0;
    for (const MdlGeoset& g : Geometry(model)->geosets) n += g.vertexCount;
    return n;
}

bool CpsPlayerWorld::HasPart(HModel model, u32 geometry) {
    for (const MdlGeoset& g : Geometry(model)->geosets)
        for (u32 v = 0; v < g.vertexCount; v++) {
            f32 x;
            memcpy(&x, g.vertices + (size_t)v * g.vertexSize, 4);
            if (x == PartMarker(geometry)) return true;
        }
    return false;
}
