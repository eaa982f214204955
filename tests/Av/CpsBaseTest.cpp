// The base object of every composite: linked item models hung at attachment points and
// scaled to the character, slot changes applied in one rebuild, and monster composites with
// their tint scale and the truncation of an NPC's composite ids.
#include <gtest/gtest.h>
#include <stdio.h>

#include "Av/CpsInt.h"
#include "Av/CpsPlayerFixture.h"
#include "Support/TestLog.h"

namespace {

const u32 kCharacter = 0x7500, kSword = 0x7501, kShield = 0x7502;
const u32 kTall = 0x7510, kShort = 0x7511, kTiny = 0x7512;

struct CpsBaseTest : CpsPlayerFixture {
    static u32& Tint() {
        static u32 tint;
        return tint;
    }
    static u32& CharFlags() {
        static u32 flags;
        return flags;
    }
    static u32 AgentTint(u32) { return Tint(); }
    static u32 AgentCharFlags(u32) { return CharFlags(); }
    static u32 TypeRecord(u32 type, u32 out[8]) {
        if (type == 0) return 0;  // unknown
        out[0] = type;  // the type code is the model file here
        out[1] = 0;
        return 1;
    }
    static u32 EnumIds(u32, u32* ids, u32 max) {
        for (u32 i = 0; i < max; i++) ids[i] = kGeomBody[i % 4];
        return 9;
    }
    void SetUp() override {
        CpsPlayerFixture::SetUp();
        // Characters whose extent record 0 is 100, 60 and 40 units tall.
        const f32 heights[3] = {100, 60, 40};
        const u32 files[3] = {kTall, kShort, kTiny};
        for (u32 i = 0; i < 3; i++) {
            TestAnim a;
            a.extents = {{0, 10, heights[i], 0}};
            PutStream(files[i], MDL_STREAM_BLOATED, MakeModel(TestGeom(), a));
        }
        for (u32 f : {kCharacter, kSword, kShield}) PutStream(f, MDL_STREAM_BLOATED, MakeModel(TestGeom(), TestAnim()));
        // Linked models are built only from files the archive holds as downloaded.
        for (u32 f : {kSword, kShield}) PutStream(f, 0, MakeModel(TestGeom(), TestAnim()));
        Items()[1] = CpsItemData{kSword, 32, 0, 0, 0, 0};   // points 0 and 1
        Items()[2] = CpsItemData{kShield, 24, 0, 0, 0, 0};  // point 3
        Items()[3] = CpsItemData{kCostumeBody, 0, 0, 0, 0, 0};
        CpsServices s = {};
        s.getItemData = ItemData;
        s.agentGetTint = AgentTint;
        s.agentGetCharFlags = AgentCharFlags;
        s.getCharTypeRecord = TypeRecord;
        s.agentEnumCompositeIds = EnumIds;
        CpsSetServices(&s);
        Tint() = 100u << 24;
        CharFlags() = 0;
    }
    static f32 Scale(HModel m) { return ModelFromHandle(m, "test", 0)->scale; }
};

TEST_F(CpsBaseTest, LinkedItemsHangAtTheirPointsScaledToTheCharacter) {
    struct Case {
        u32 file;
        f32 scale;
    } cases[] = {{kTall, 1.2f}, {kShort, 1.0f}, {kTiny, 0.8f}};
    for (const Case& k : cases) {
        HComposite c = CpsCreateComposite(k.file, 0, kOrigin, nullptr, nullptr);
        CpsSetSlotItem(c, 0, 1, 0);
        EXPECT_EQ(nullptr, CpsGetSlotModel(c, 0)) << "built at the next update";
        CpsUpdate();
        auto* base = static_cast<CICompositeBase*>(HandleGetObject(c, CPS_ACCESS_KEY));
        ASSERT_NE(nullptr, base->attached[0]);
        ASSERT_NE(nullptr, base->attached[1]);
        EXPECT_NE(base->attached[0], base->attached[1]) << "two models of the same file";
        HModel sword = CpsGetSlotModel(c, 0);
        EXPECT_EQ(HandleGetObject(sword, MDL_ACCESS_KEY), HandleGetObject(base->attached[0], MDL_ACCESS_KEY));
        EXPECT_NEAR(k.scale, Scale(sword), 1e-5f) << std::hex << k.file;
        HandleClose(sword);
        HandleClose(c);
    }
}

TEST_F(CpsBaseTest, OnlyChangesRebuildAndCostumesNeedAProfession) {
    HComposite c = CpsCreateComposite(kShort, 0, kOrigin, nullptr, nullptr);
    auto* base = static_cast<CICompositeBase*>(HandleGetObject(c, CPS_ACCESS_KEY));
    CpsSetSlotItem(c, 2, 2, 0);
    CpsUpdate();
    ASSERT_NE(nullptr, base->attached[3]);
    HandleObject* shield = HandleGetObject(base->attached[3], MDL_ACCESS_KEY);
    // The same item with the same colour: nothing to do.
    CpsSetSlotItem(c, 2, 2, 0);
    EXPECT_FALSE(base->dirty);
    // A costume on a composite without a profession replaces nothing.
    CpsSetSlotItem(c, 7, 3, 0);
    CpsUpdate();
    EXPECT_EQ(shield, HandleGetObject(base->attached[3], MDL_ACCESS_KEY));
    EXPECT_EQ(kShield, base->slots[2].id);
    // A new colour only refreshes the slot: its point is built again.
    CpsSetSlotItem(c, 2, 2, 7);
    EXPECT_TRUE(base->dirty);
    CpsUpdate();
    EXPECT_NE(nullptr, base->attached[3]);
    EXPECT_EQ(2u, CpsGetSlotItem(c, 2));
    CpsSetSlotItem(c, 2, 0, 0);
    CpsUpdate();
    EXPECT_EQ(nullptr, base->attached[3]);
    EXPECT_ED_ASSERT_IN(CpsGetSlotItem(c, 9), "CpsApi");
    HandleClose(c);
}

// A model composite's file ids come from server data and downloaded tables: a model id of 0,
// or either id beyond the archive's names, builds nothing and says so; a usable pair builds.
TEST_F(CpsBaseTest, AModelCompositeRefusesFileIdsNoArchiveNames) {
    const struct {
        u32 model, geometry;
    } refused[] = {{0, 0}, {0, kShort}, {0x80000000, 0}, {0xFFFFFFFF, 0}, {kShort, 0x80000000}, {kShort, 0xFFFFFFFF}};
    for (const auto& k : refused) {
        SCOPED_TRACE(testing::Message() << std::hex << k.model << " " << k.geometry);
        TestLogCapture log;
        f32 scale = 0;
        HModel model = reinterpret_cast<HModel>(&scale);  // any value: it must come back null
        EXPECT_EQ(nullptr, CpsCreateComposite(k.model, k.geometry, kOrigin, &model, &scale));
        EXPECT_EQ(nullptr, model);
        EXPECT_EQ(1.0f, scale);
        char line[64];
        snprintf(line, sizeof line, "Composite: no model from the files 0x%x, 0x%x", k.model, k.geometry);
        EXPECT_TRUE(log.Has(2, line));
        EXPECT_EQ(nullptr, CpsCreateComposite(k.model, k.geometry, kOrigin, nullptr, nullptr)) << "no outs";
    }
    HModel model = nullptr;
    HComposite c = CpsCreateComposite(0x7FFFFFFF, 0, kOrigin, &model, nullptr);
    EXPECT_NE(nullptr, c) << "the highest id still names a file, though the archive lacks it";
    HandleCloseSafe(model);
    HandleCloseSafe(c);
    c = CpsCreateComposite(kShort, kSword, kOrigin, &model, nullptr);
    ASSERT_NE(nullptr, c);
    EXPECT_NE(nullptr, model);
    HandleClose(model);
    HandleClose(c);
}

TEST_F(CpsBaseTest, MonstersTakeTheirTintScale) {
    struct Case {
        u32 percent;
        f32 scale;
    } cases[] = {{100, 1.0f}, {150, 1.5f}, {80, 0.8f}, {0, 1.0f /* no scale in the tint: the model's own */}};
    for (const Case& k : cases) {
        Tint() = k.percent << 24;
        HModel model = nullptr;
        f32 scale = 0;
        HComposite c = CpsCreateMonster(7, kCharacter, kOrigin, &model, &scale);
        EXPECT_NEAR(k.scale, scale, 1e-5f);
        EXPECT_NEAR(k.scale, Scale(model), 1e-5f);
        HandleClose(model);
        HandleClose(c);
    }
    // A character type the client does not know is logged and drawn as the placeholder.
    TestLogCapture log;
    HModel placeholder = nullptr;
    HComposite unknown = CpsCreateMonster(7, 0, kOrigin, &placeholder, nullptr);
    EXPECT_TRUE(log.Contains("Composite: no character type record 0 for agent 7"));
    EXPECT_NE(nullptr, placeholder);
    HandleClose(placeholder);
    HandleClose(unknown);
    // A hue shift on a model without a skin texture is logged.
    Tint() = 100u << 24 | 0x10;
    HComposite c = CpsCreateMonster(7, kCharacter, kOrigin, nullptr, nullptr);
    EXPECT_TRUE(log.Contains("specifies a hue shift but model does not use MODEL_TEX_BLITID_SKIN"));
    HandleClose(c);
}

// An NPC built from its composite ids takes at most eight and logs the truncation with 7.
TEST_F(CpsBaseTest, AnNpcWithTooManyCompositeIdsIsTruncated) {
    CharFlags() = 0x4;
    TestLogCapture log;
    HModel model = nullptr;
    HComposite c = CpsCreateMonster(7, kGeomSkeleton, kOrigin, &model, nullptr);
    EXPECT_TRUE(log.Has(1,
                        "CharCliCharacterEnumCompositeData() returned more than 7 composite ids and the model "
                        "geometry was truncated."));
    EXPECT_EQ(2u * (5 + 6 + 7 + 8), CpsPlayerFixture::Vertices(model)) << "eight parts: the four bodies twice";
    HandleClose(model);
    HandleClose(c);
}

// A marked NPC (character flag 0x8000) has its model marked by the keyed value 0xD0997AE3,
// in a town (model flags 4) and elsewhere alike.
TEST_F(CpsBaseTest, AMarkedNpcsModelCarriesItsKeyedValue) {
    static u32 s_instance;
    CpsServices s = *CpsGetServices();
    s.getInstanceType = [] { return s_instance; };
    CpsSetServices(&s);
    const struct {
        u32 flags, instance, marked;
    } cases[] = {{0, 0, 0}, {0x8000, 0, 1}, {0x8000, 1, 1}};
    for (const auto& k : cases) {
        CharFlags() = k.flags;
        s_instance = k.instance;
        HModel model = nullptr;
        HComposite c = CpsCreateMonster(7, kCharacter, kOrigin, &model, nullptr);
        ASSERT_NE(nullptr, model);
        u32 value = 0;
        for (const auto& kv : ModelFromHandle(model, "test", 0)->soundCallbacks)
            if (kv.first == 0xD0997AE3) value = kv.second;
        EXPECT_EQ(k.marked, value) << k.flags << " " << k.instance;
        HandleClose(model);
        HandleClose(c);
    }
}

}  // namespace
