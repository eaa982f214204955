// The store's shared pieces: text fields that take no markup, the art file cache, the skill
// list, the totals panel, the status line and the category tabs; the details' tiles and the
// flying icon on the screen while neither has the focus.
#include "Const/Const.h"
#include "Gm/Store/StoreFixture.h"

namespace storetest {
namespace {

std::vector<u32> g_queued;
void RecordQueue(u32 count, const u32* ids, u32) {
    for (u32 i = 0; i < count; i++) g_queued.push_back(ids[i]);
}

class StoreWidgets : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        g_queued.clear();
        StoreArtSetQueue(RecordQueue);
    }
    void TearDown() override {
        StoreArtSetQueue(nullptr);
        for (u32 s : skills_) ConstSkillTestSet(s, nullptr);
        StoreFixture::TearDown();
    }
    std::vector<u32> skills_;
};

TEST_F(StoreWidgets, FieldsNeverTakeMarkup) {
    StartStoreUi();
    HFrame field = 0;
    In([&] { field = StoreField(host_, 5, 0, TextFromId(34877), 20); });
    Type(field, u"<b>Name</b> <i>");
    EXPECT_EQ(u"bName/b i", FieldText(field));
}

// A missing file is asked of the download layer once; when it arrives it is announced once.
TEST_F(StoreWidgets, ArtFilesAreAskedOnceAndAnnouncedOnce) {
    StartStoreUi();
    const u32 id = 0x7A001;
    u32 got[4] = {};
    In([&] {
        got[0] = StoreArtRequest(0, 0);
        got[1] = StoreArtRequest(id, 0);
        got[2] = StoreArtRequest(id, 0);
    });
    EXPECT_EQ(0u, got[0]);
    EXPECT_EQ(0u, got[1]);
    EXPECT_EQ(0u, got[2]);
    EXPECT_EQ(std::vector<u32>{id}, g_queued);
    In([&] { PutBmp(id, 4, 4, 0x102030); });
    g_storeNotices.clear();
    // The file is read in the background: it is announced on the first request after it came.
    ASSERT_TRUE(Wait([&] {
        u32 ready = 0;
        In([&] { ready = StoreArtRequest(id, 0); });
        return ready == 1;
    }));
    In([&] { got[1] = StoreArtRequest(id, 1); });
    EXPECT_EQ(1u, got[1]);
    ASSERT_EQ(1u, CountNotices(STORE_NTF_ART_READY));
    EXPECT_EQ(id, g_storeNotices[0].in);
    EXPECT_EQ(std::vector<u32>{id}, g_queued);
    In([&] {
        StoreArtClear();
        DropBmps({id});
    });
}

// Warming a category asks for the art of its products in the account's region (or every
// region) and skips the others'.
TEST_F(StoreWidgets, WarmingSkipsOtherRegions) {
    g_products.recs[3].values[0] = 5;  // region 5
    g_products.recs[3].values[5] = 0x7A010;
    g_products.recs[4].values[5] = 0x7A011;
    g_products.recs[4].values[8] = 0x7A012;
    g_products.recs[5].values[0] = 1;  // the account's region
    g_products.recs[5].values[6] = 0x7A013;
    g_products.Build();
    StartStoreUi();
    In([&] { StoreArtWarmCategory(0); });
    std::sort(g_queued.begin(), g_queued.end());
    EXPECT_EQ((std::vector<u32>{0x7A011, 0x7A012, 0x7A013}), g_queued);
}

// A product's skill list: one group per campaign and profession, two skills a row; a group is
// sorted by name once the last of its names has arrived.
TEST_F(StoreWidgets, SkillListRowsAndSorting) {
    StartStoreUi();
    const struct {
        u32 id;
        u32 flags;
        const char16_t* name;
    } kSkills[] = {{3001, 0, u"Zeal"}, {3002, 4, u"Anthem"}, {3003, 0, u"Mend"}, {3004, 0x80000, u"Hidden"}};
    for (auto& k : kSkills) {
        ConstSkillRec r = {};
        r.id = k.id;
        r.flags = k.flags;
        r.campaign = 1;
        r.profession = 2;
        r.listed = 1;
        r.nameId = 70000 + k.id;
        ConstSkillTestSet(k.id, &r);
        skills_.push_back(k.id);
    }
    HFrame list = 0;
    u32 counts[2] = {9, 9};
    In([&] {
        list = FrCreate(host_, 0x300, 9, StoreSkillListProc, 0, nullptr);
        FrSendMsg(list, 70, (void*)(uintptr_t)60, counts);
    });
    EXPECT_EQ(0u, counts[1]);
    In([&] { FrSendMsg(list, 70, (void*)(uintptr_t)50, counts); });
    EXPECT_EQ(0u, counts[0]);
    EXPECT_EQ(3u, counts[1]);
    u32 items = 0;
    In([&] {
        HFrame content = CtlViewGetContent(FrGetChild(list, 0));
        for (HFrame i = FrGetRelative(content, FR_REL_FIRST_CREATED, 0); i;
             i = FrGetRelative(content, FR_REL_NEXT_CREATED, i))
            items += FrIsShown(i) ? 1 : 0;
    });
    // Seven headers of campaign 1 (six of them hidden, without skills) and two rows.
    EXPECT_EQ(3u, items);
    auto order = [&] {
        Array<StoreSkillShown> shown;
        std::vector<u32> ids;
        In([&] {
            StoreSkillListGroup(list, 1, 2, &shown);
            for (u32 i = 0; i < shown.count; i++) ids.push_back(shown.data[i].skill);
        });
        return ids;
    };
    auto arrive = [&](u32 skill, const char16_t* name) {
        In([&] {
            FrTextArrived t{(2u | 1u << 8) << 16 | skill, name};
            FrMsgSend(FrResolve(list), FR_MSG_TEXT_ARRIVED, &t, nullptr);
        });
    };
    arrive(3003, u"Mend");
    arrive(3001, u"Zeal");
    EXPECT_EQ((std::vector<u32>{3001, 3002, 3003}), order());
    arrive(3002, u"Anthem");
    EXPECT_EQ((std::vector<u32>{3002, 3003, 3001}), order());
}

// The totals panel: amounts 1 and 5 always, 2-4 only above 0, each in its currency.
TEST_F(StoreWidgets, TotalsShowOptionalRowsAboveZero) {
    StartStoreUi();
    HFrame panel = 0;
    In([&] { panel = FrCreate(host_, 0x300, 8, StoreTotalsPanelProc, 0, nullptr); });
    struct Case {
        float amounts[5];
        u32 shownDisplays;  // bit per display child 0-4
    } cases[] = {{{10, 0, 0, 0, 10}, 0x14}, {{10, 1, 2, 3, 16}, 0x1F}, {{10, 0, 2, 0, 12}, 0x15}};
    for (const Case& c : cases) {
        StoreTotals t{0, 0, 3, 0, {c.amounts[0], c.amounts[1], c.amounts[2], c.amounts[3], c.amounts[4]}};
        In([&] { FrSendMsg(panel, 70, &t, nullptr); });
        static const u32 kLabelOf[5] = {5, 6, 7, 8, 9};
        for (u32 d = 0; d < 5; d++) {
            u32 display = 0, label = 0;
            In([&] {
                display = FrIsShown(FrGetChild(panel, d));
                label = FrIsShown(FrGetChild(panel, kLabelOf[d]));
            });
            EXPECT_EQ((c.shownDisplays >> d) & 1, display) << d;
            EXPECT_EQ(display, label) << d;
        }
        // Amount 1 is display 2, in currency 3.
        EXPECT_EQ("34891{7:'10.00'}", TextOf(FrGetChild(panel, 2)));
    }
}

TEST_F(StoreWidgets, StatusLineShowsItsSeverity) {
    StartStoreUi();
    HFrame line = 0;
    In([&] { line = FrCreate(host_, 0x300, 10, StoreStatusLineProc, 41043, nullptr); });
    auto cell = [&] {
        u32 c = 0;
        In([&] { FrSendMsg(FrGetChild(line, 0), 71, nullptr, &c); });
        return c;
    };
    EXPECT_EQ(1u, cell());
    EXPECT_EQ("41043", TextOf(FrGetChild(line, 1)));
    In([&] { FrSendMsg(line, 70, (void*)1, nullptr); });
    EXPECT_EQ(3u, cell());
    In([&] { FrSendMsg(line, 70, (void*)0, nullptr); });
    EXPECT_EQ(1u, cell());
}

// The category tabs: tab 0 opens category 1, tab 1 category 0.
TEST_F(StoreWidgets, CategoryTabsOpenTheirCategories) {
    StartStoreUi();
    OpenToStart();
    Post(STORE_NTF_GO_CATEGORY, (void*)0);
    HFrame tabs = Page(STORE_PAGE_CATEGORIES);
    ASSERT_NE(0u, tabs);
    for (u32 tab : {0u, 1u}) {
        In([&] { FrSendMsg(FrGetChild(tabs, tab), 70, nullptr, nullptr); });
        EXPECT_EQ(tab == 0 ? STORE_STATE_CATALOG_B : STORE_STATE_CATALOG_A, State());
    }
}

// The share of a frame's rectangle that shows a colour (0xRRGGBB).
double ShareOf(HFrame f, u32 colour) {
    FrRect r{};
    FrGetFrameRect(&r, f);
    long in = 0, all = 0;
    for (i32 y = (i32)(g_height - r.y1); y < (i32)(g_height - r.y0); y++)
        for (i32 x = (i32)r.x0; x < (i32)r.x1; x++, all++) in += Near(Pixel((u32)x, (u32)y), colour, 8);
    return all ? (double)in / (double)all : 0;
}

TEST_F(StoreWidgets, PicturesShowWhileTheirFramesHaveNoFocus) {
    constexpr u32 kTile = 366331, kIcon = 200700;
    constexpr u32 kTileColour = 0x6A3A6A, kIconColour = 0x3A8A4A;
    StartStoreUi();
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    In([] {
        PutBmp(kTile, 128, 128, kTileColour);
        PutBmp(kIcon, 256, 256, kIconColour);
    });
    // A details' tile, and the icon that flies to the cart, resting where it starts.
    HFrame tile = 0, icon = 0;
    In([&] {
        tile = FrCreate(Root(), 0x300, 61, StoreTileProc, 0, nullptr);
        FrSetRectAnchored(tile, FrPoint{100, 300}, FrSize{128, 128});
        const StoreFlyIconRecord r{kIcon, 500, 300, 200, 200, 500, 300, 0, 200};
        icon = FrCreate(Root(), 32, 62, StoreFlyIconProc, (uintptr_t)&r, nullptr);
    });
    Frames(3);
    HFrame focus = 0;
    In([&] { focus = FrGetFocus(); });
    EXPECT_NE(tile, focus);
    EXPECT_NE(icon, focus);
    In([&] {
        EXPECT_GT(ShareOf(tile, kTileColour), 0.6) << "the details' tile";
        EXPECT_GT(ShareOf(icon, kIconColour), 0.6) << "the flying icon";
        FrDestroy(tile);
        FrDestroy(icon);
    });
}

}  // namespace
}  // namespace storetest
