// The player composites' world of the tests (declared here, built in the tests' support
// library): composite data of profession 1 in race 0, part files, skin and hair colours and the
// item client's answers for a few items. CpsPlayerFixture.h holds the files' ids and shapes.
#pragma once
#include <map>

#include "Av/Cps.h"
#include "Av/CpsTestFiles.h"

struct ModelGeometry;

// The composite data, part files, colours and items of the tests, set up and taken down by
// the fixture that holds it (whose archive must exist first).
struct CpsPlayerWorld {
    static std::map<u32, CpsItemData>& Items();
    static u32 ItemData(u32 item, CpsItemData* out);

    CpsTestData data;

    void SetUpWorld();
    void TearDownWorld();
    void Load();

    // A packed appearance word: profession, race, sex and face; height field 0.
    static u32 Appearance(u32 profession, u32 race, u32 sex, u32 face) {
        return profession << 20 | race << 30 | sex | face << 15;
    }
    HComposite Create(u32 appearance, HModel* model, f32* scale);
    static void Equip(HComposite c, u32 slot, u32 compositeId, u32 colour);
    static ModelGeometry* Geometry(HModel model);
    // The vertices of the base parts: face, hair and the four body parts.
    static u32 BaseVertices() { return 3 + 4 + 5 + 6 + 7 + 8; }
    static u32 Vertices(HModel model);
    // Whether the last rebuild listed the part (a vertex at its marker depth).
    static bool HasPart(HModel model, u32 geometry);
};
