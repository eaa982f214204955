// Dressing a preview model slot by slot: hidden slots, items the item client does not know,
// the two-handed main hand emptying the off hand, and the weapon in hand choosing the stance.
#include "ItCli/ItCliTestHarness.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestAssert.h"
#include "Ui/UiCharModelPreview.h"

using namespace ittest;

namespace {

const u32 kModelFile = 0x7301;
const f32 kAt[3] = {0, 0, 0};

// Items of the item client: a bow (type 5, stance class 4: "bswuhcr"), an off-hand item (type
// 6, class 6: "phbuscr"), a two-handed weapon (type 26, class 8: "crswuhb") and a helmet.
enum : u32 { BOW = 31, SHIELD = 32, HAMMER = 33, HELMET = 34, UNKNOWN = 99 };

// Stance sequences "b", "c", "h" and "s" (the first of class 0 that the model has).
// Each starts at its own time, so the time of the play tells them apart; the model file keeps
// its sequences in the order of their ids.
struct Stance {
    u8 letter;
    i32 start;
};
const Stance kStances[4] = {{'b', 1000}, {'c', 4000}, {'h', 3000}, {'s', 2000}};

class UiCharModelSlotTest : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        StartLocal();
        MakeItem(BOW, 5);
        MakeItem(SHIELD, 6);
        MakeItem(HAMMER, 26, 0x200000);
        MakeItem(HELMET, 0);
        In([&] {
            TestGeom g;
            g.geosets.push_back({});
            TestAnim a;
            a.seqs = {{1, 0, 500}};  // index 0: none of the stances
            for (const Stance& s : kStances) a.seqs.push_back({UiCharModelStanceSequenceId(s.letter), s.start, s.start + 500});
            PutStream(kModelFile, MDL_STREAM_BLOATED, MakeModel(g, a));
            composite_ = CpsCreateComposite(kModelFile, 0, kAt, &model_, nullptr);
        });
    }
    void TearDown() override {
        In([&] {
            HandleCloseSafe(model_);
            HandleCloseSafe(composite_);
            CpsShutdown();
            ModelFileCacheFlush();
        });
        ItemFixture::TearDown();
    }
    // The start time of the sequence the model plays (the stance's own).
    i32 Playing() {
        const ModelSequence* s = ModelFromHandle(model_, "test", 0)->primary.sequence;
        return s ? s->start : -1;
    }
    u32 Slot(u32 s) { return CpsGetSlotItem(composite_, s); }
    HComposite composite_ = nullptr;
    HModel model_ = nullptr;
};

TEST_F(UiCharModelSlotTest, WeaponsDecideTheHandsAndTheStance) {
    In([&] {
        ASSERT_NE(nullptr, composite_);
        ASSERT_TRUE(ModelIsValid(model_));
        struct Case {
            const char* what;
            u32 main, off, slot;
            u32 wantMain, wantOff;
            i32 stance;
        } cases[] = {
            {"off hand alone plays its own stance", 0, SHIELD, 1, 0, SHIELD, 3000},
            {"the main hand wins when slot 1 is set", BOW, SHIELD, 1, BOW, SHIELD, 1000},
            {"slot 0 plays the main hand", BOW, SHIELD, 0, BOW, SHIELD, 1000},
            {"two-handed empties the off hand", HAMMER, SHIELD, 1, HAMMER, 0, 4000},
            {"an unknown main hand counts as none", UNKNOWN, SHIELD, 0, 0, SHIELD, 2000},
            {"no weapon at all", 0, 0, 1, 0, 0, 2000},
        };
        for (const Case& c : cases) {
            u32 items[9] = {c.main, c.off};
            UiCharModelSetSlot(composite_, model_, items, nullptr, c.slot, 0);
            EXPECT_EQ(c.wantMain, Slot(0)) << c.what;
            EXPECT_EQ(c.wantOff, Slot(1)) << c.what;
            EXPECT_EQ(c.stance, Playing()) << c.what;
        }
    });
}

// A model without any of the stances its weapon's class tries plays its first sequence.
TEST_F(UiCharModelSlotTest, WithoutAnyStanceTheFirstSequencePlays) {
    In([&] {
        TestGeom g;
        g.geosets.push_back({});
        TestAnim a;
        a.seqs = {{1, 700, 900}, {2, 0, 500}};
        PutStream(kModelFile + 1, MDL_STREAM_BLOATED, MakeModel(g, a));
        HModel plain = nullptr;
        HComposite other = CpsCreateComposite(kModelFile + 1, 0, kAt, &plain, nullptr);
        ASSERT_TRUE(ModelIsValid(plain));
        ModelPlaySequenceIndex(plain, 1, 0);
        u32 items[9] = {BOW};
        UiCharModelSetSlot(other, plain, items, nullptr, 0, UI_CHAR_MODEL_HOLD);
        EXPECT_EQ(700, ModelFromHandle(plain, "test", 0)->primary.sequence->start);
        HandleClose(plain);
        HandleClose(other);
    });
}

TEST_F(UiCharModelSlotTest, OtherSlotsAndHiddenSlots) {
    In([&] {
        ASSERT_NE(nullptr, composite_);
        u32 items[9] = {0, 0, HELMET, 0, HELMET, 0, 0, HELMET, HELMET};
        const u32 dyes[9] = {};
        for (u32 s : {2u, 4u, 7u, 8u}) UiCharModelSetSlot(composite_, model_, items, dyes, s, 0);
        for (u32 s : {2u, 4u, 7u, 8u}) EXPECT_EQ((u32)HELMET, Slot(s)) << s;
        // Each hide flag empties its own slot only, whatever it holds.
        struct Case {
            u32 flag, slot;
        } hides[] = {{UI_CHAR_MODEL_HIDE_4, 4}, {UI_CHAR_MODEL_HIDE_7, 7}, {UI_CHAR_MODEL_HIDE_8, 8}};
        for (const Case& h : hides) {
            const u32 all = UI_CHAR_MODEL_HIDE_4 | UI_CHAR_MODEL_HIDE_7 | UI_CHAR_MODEL_HIDE_8;
            UiCharModelSetSlot(composite_, model_, items, nullptr, h.slot, h.flag);
            EXPECT_EQ(0u, Slot(h.slot)) << h.slot;
            UiCharModelSetSlot(composite_, model_, items, nullptr, 2, all);
            EXPECT_EQ((u32)HELMET, Slot(2)) << "slot 2 has no hide flag";
            UiCharModelSetSlot(composite_, model_, items, nullptr, h.slot, 0);
        }
        // An item the item client does not know empties the slot.
        items[2] = UNKNOWN;
        UiCharModelSetSlot(composite_, model_, items, nullptr, 2, 0);
        EXPECT_EQ(0u, Slot(2));
        EXPECT_ED_ASSERT_IN(UiCharModelSetSlot(composite_, model_, items, nullptr, 9, 0), "UiCharModel");
    });
}

}  // namespace
