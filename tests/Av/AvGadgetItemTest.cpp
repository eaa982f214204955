// Gadget and item avatars over the avatar layer: a gadget's model, its activation moment that
// lets the items it drops ride in on their drop effect, disabling; an item's model and reveal.
#include <vector>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/Cps.h"
#include "Base/Rtl/Time.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Engine/Map/MapVis.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "Mdl/MdlBloat.h"
#include "Mdl/MdlInt.h"
#include "Mdl/MdlTestModel.h"
#include "Support/TestLog.h"

namespace avgadgetitemtest {
namespace {

const u32 kGadgetFile = 0x7400;  // the idle and the activation sequences
const u32 kItemFile = 0x7401;    // the item's idle sequence
const u32 kDropEffectFile = 84584;
const u32 kExtraFile = 23098;
const u32 kGadgetKind = 40;
const u32 kItem = 500;

std::vector<u8> Model(const std::vector<TestSeq>& seqs) {
    TestGeom g;
    g.geosets.push_back(TestGeoset());
    TestAnim a;
    a.seqs = seqs;
    return MakeModel(g, a);
}

u32 GadgetKind(u32 kind, u32 out[3]) {
    if (kind != kGadgetKind) return 0;
    out[0] = kGadgetFile;
    out[1] = 0x2;  // selectable
    out[2] = 100;
    return 1;
}

const wchar kOwnName[] = {0x100 + 11, 0}, kOtherName[] = {0x100 + 12, 0}, kDescription[] = {0x100 + 13, 0};
const wchar* ItemName(u32, u32 flags) { return flags == 0xFF ? kOwnName : kOtherName; }
const wchar* ItemDescription(u32) { return kDescription; }

u32 ItemData(u32 item, CpsItemData* out) {
    if (item != kItem) return 0;
    *out = CpsItemData{kItemFile, 0, 0, 0, 0, 0};
    return 1;
}

class AvGadgetItemTest : public agtest::Fixture {
protected:
    void SetUp() override {
        agtest::Fixture::SetUp();
        TimeEngineSet(1, 130000000000000000ull);
        MapVisMarkAllVisible();
        FrRootCreate();
        PutStream(kGadgetFile, MDL_STREAM_BLOATED, Model({{0x36F05E31, 0, 100000}, {0x35E6AE29, 0, 50000}}));
        PutStream(kItemFile, MDL_STREAM_BLOATED, Model({{0x303E5306, 0, 100000}}));
        PutStream(kDropEffectFile, MDL_STREAM_BLOATED, Model({{0, 0, 50000}}));  // 0.5 s
        PutStream(kExtraFile, MDL_STREAM_BLOATED, Model({{1, 0, 100000}}));
        AvServices s = {};
        s.getGadgetKind = GadgetKind;
        s.itemGetName = ItemName;
        s.itemGetDescription = ItemDescription;
        AvSetServices(&s);
        CpsServices c = {};
        c.getItemData = ItemData;
        CpsSetServices(&c);
        AvApiInit();
        const Vec3 eye = {1000, 1000, -500}, target = {1100, 1000, -500};
        AvSetCamera(&eye, &target);
        for (u32 id : {70u, 71u, 80u, 81u}) {
            agtest::Create a;
            a.id = id;
            a.x = 1100;
            a.y = 1000 + (float)(id - 70);
            SendCreate(a);
        }
    }
    void TearDown() override {
        AvApiShutdown();
        AvSetServices(nullptr);
        CpsSetServices(nullptr);
        if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
        FrReleasePendingHandles();
        FrTableReset();
        ModelFileCacheFlush();
        agtest::Fixture::TearDown();
    }
    // One frame's draw; the number of models the agent's avatar drew.
    static u32 Drawn(u32 agent) {
        Array<Handle> models;
        u32 first = 0, count = 0;
        AvApiDraw(&models, &first, 0.016f, &count);
        for (u32 i = 0; i < models.count; i++) HandleClose(models.data[i]);
        models.FreeStorage();
        AvAgent* av = AvManagerFindAvatar(agent);
        return av ? av->modelCount : 0;
    }
};

TEST_F(AvGadgetItemTest, ItemsAGadgetDropsRideInOnTheDropEffectAtItsActivation) {
    AvCreateGadget(70, kGadgetKind);
    ASSERT_NE(nullptr, AvManagerFindGadget(70));
    EXPECT_GT(Drawn(70), 0u) << "the gadget shows its kind's model";
    EXPECT_EQ(0x2u, AvGadgetGetFlags(70));

    // An item handed over by the gadget waits for its activation; another shows at once.
    AvSpawnItemFrom(80, 70);
    AvCreateItem(80, kItem);
    AvCreateItem(81, kItem);
    EXPECT_EQ(0u, Drawn(80));
    EXPECT_GT(Drawn(81), 0u);
    const u32 triggers = AvTriggerCount();

    AvGadgetActivate(70, 0);
    AvApiUpdate(0.01f);  // the activation's moment (the model names none: at once)
    EXPECT_GT(Drawn(80), 0u) << "revealed, riding the drop effect";
    EXPECT_EQ(triggers + 1, AvTriggerCount()) << "the drop effect ends after its sequence";
    AvApiUpdate(0.3f);
    EXPECT_EQ(triggers + 1, AvTriggerCount());
    AvApiUpdate(0.3f);
    EXPECT_EQ(triggers, AvTriggerCount());
    EXPECT_GT(Drawn(80), 0u) << "the item stays, now on the ground";

    // A second activation drops nothing more; the gadget's own avatar goes with its agent.
    AvGadgetActivate(70, 0);
    AvApiUpdate(0.01f);
    EXPECT_EQ(triggers, AvTriggerCount());
    AvDestroyGadget(70);
    EXPECT_EQ(nullptr, AvManagerFindAvatar(70));
}

TEST_F(AvGadgetItemTest, DisabledGadgetsCannotBeChosen) {
    AvCreateGadget(70, kGadgetKind);
    AvCreateGadget(71, 99);  // a kind the gadget client does not know: no model, not selectable
    EXPECT_EQ(1u, AvMatchesFilter(70, AV_KIND_GADGET));
    EXPECT_EQ(0u, AvMatchesFilter(71, AV_KIND_GADGET));
    AvGadgetSetDisabled(70, 1);
    EXPECT_EQ(0u, AvMatchesFilter(70, AV_KIND_GADGET));
    AvGadgetSetDisabled(70, 0);
    EXPECT_EQ(1u, AvMatchesFilter(70, AV_KIND_GADGET));
    EXPECT_EQ(0u, AvMatchesFilter(70, AV_KIND_ITEM));
}

// What the server names is checked: a team of 0 has no colours and an effect past the table
// flies nothing; both are logged and dropped.
TEST_F(AvGadgetItemTest, BadTeamsAndEffectsFromTheServerAreDropped) {
    AvCreateGadget(70, kGadgetKind);
    TestLogCapture log;
    AvGadgetSetTeam(70, 0);
    const u32 triggers = AvTriggerCount();
    const float at[2] = {1200, 1000};
    AvGadgetQueueProjectile(70, at, 0, 1.0f, 5000, 0);
    AvGadgetQueueProjectile(70, at, 0, -1.0f, 1, 0);
    EXPECT_EQ(triggers, AvTriggerCount());
    EXPECT_EQ(1u, log.Count("team 0 has no colours"));
    EXPECT_EQ(2u, log.Count("dropped"));
    AvGadgetSetTeam(70, 3);
    EXPECT_EQ(3u, AvGadgetGetState(70)->team);
}

// An item's name tag: its name, in grey and named as someone else's when it is assigned to
// another agent; its description under it. An owner that is no longer an agent is forgotten.
TEST_F(AvGadgetItemTest, ItemTagsNameTheItemAndGreyOthersItems) {
    AvCreateGadget(70, kGadgetKind);
    AvSetPlayerAgent(70);
    AvCreateItem(80, kItem);
    AvAgent* av = AvManagerFindItem(80);
    ASSERT_NE(nullptr, av);
    struct Case {
        u32 owner;
        const wchar* name;
        u32 colour;
        i32 ownerAfter;
    } cases[] = {
        {0, kOwnName, 0, 0},
        {70, kOwnName, 0, 70},                // the player's own
        {81, kOtherName, 0xFF808080, 81},     // another agent's
        {999, kOwnName, 0, 0},                // no such agent: forgotten
    };
    for (const Case& c : cases) {
        AvSetItemOwner(80, c.owner);
        AvTagInfo title, sub;
        av->GetTagInfo(&title, &sub);
        EXPECT_EQ((uintptr_t)c.name, title.text) << c.owner;
        EXPECT_EQ(1u, title.show);
        EXPECT_EQ(c.colour, title.colour) << c.owner;
        EXPECT_EQ(c.colour, title.proximityColour) << c.owner;
        EXPECT_EQ((uintptr_t)kDescription, sub.text);
        EXPECT_EQ(c.ownerAfter, AvItemTestGetOwner(80)) << c.owner;
    }
}

}  // namespace

}  // namespace avgadgetitemtest
