// Character creation's pages: the step bar's camera presets and labels, the chapter cards by
// the account's campaigns, the profession cards by chapter and their texts, the appearance
// pickers' keys, measure and cells, the height slider, the clothing colours and the name page.
#include "Base/Rtl/Str.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Fr/FrInt.h"
#include "MsCli/MsCliInt.h"
#include "Support/TestLog.h"
#include "Ui/CrFixture.h"
#include "Ui/UiCardModel.h"
#include "Ui/UiCardSelect.h"

using namespace crtest;

namespace {

class CrPagesTest : public CrFixture {
protected:
    void Start(std::function<void()> before = nullptr) {
        StartGame(before);
        CreateScreen();
        Run(2);
    }
    void GoTo(u32 state) {
        In([&] { CrContextSetState(context_, state); });
        Run(2);
    }
    template <class F>
    auto Ask(F f) -> decltype(f()) {
        decltype(f()) v{};
        In([&] { v = f(); });
        return v;
    }
    HFrame Child(HFrame parent, u32 id) {
        return Ask([&] { return FrGetChild(parent, id); });
    }
    void Masks(u32 account, u32 pvp) {
        In([&] {
            MsCliCtx* c = MsCliGetCtx();
            c->masks[MSCLI_MASK_ACCOUNT] = account;
            c->masks[MSCLI_MASK_EXTRA] = 0;
            c->masks[MSCLI_MASK_PVP] = pvp;
            c->masks[MSCLI_MASK_FOURTH] = 0;
        });
    }
    UiCardSelectState Cards(HFrame page) {
        UiCardSelectState s{};
        In([&] { UiCardSelectGetState(FrGetChild(page, 0), &s); });
        return s;
    }
    std::u16string Coded(u32 id) {
        return Ask([&] { return std::u16string(TextFromId(id)); });
    }
    std::vector<std::pair<u32, u32>> Previews() {
        std::vector<std::pair<u32, u32>> out;
        for (const Message& m : Got(0x66)) out.push_back({(u32)m.v.at(0).n, (u32)m.v.at(1).n});
        return out;
    }
};

}  // namespace

// The camera follows the step: name 3, appearance 2, body 1; the first three steps show the
// overview (0) until a close view was seen, then the full view (3). Only the current tab shows
// its label, and it is wider by the label.
TEST_F(CrPagesTest, TheStepBarPicksTheCameraAndLabelsTheCurrentTab) {
    Start();
    EXPECT_EQ((std::vector<u32>{0}), g_pregame.cameras);
    for (u32 state : {1u, 2u, 3u, 1u, 4u, 1u, 5u, 0u}) GoTo(state);
    EXPECT_EQ((std::vector<u32>{0, 0, 0, 2, 3, 1, 3, 3, 3}), g_pregame.cameras);
    HFrame bar = Page(CR_PAGE_STATE);
    for (u32 current = 0; current < CR_STATES; current++) {
        GoTo(current);
        for (u32 tab = 0; tab < CR_STATES; tab++) {
            HFrame t = Child(bar, tab), label = Child(t, 1);
            EXPECT_EQ(tab == current, Ask([&] { return FrIsShown(label) != 0; })) << current << " " << tab;
            FrSize size{}, text{};
            In([&] {
                FrGetPreferredSize(&size, t);
                FrGetPreferredSize(&text, label);
            });
            EXPECT_FLOAT_EQ(tab == current ? 32 + text.w : 32, size.w) << current << " " << tab;
        }
    }
    // A pressed tab jumps to its step.
    FrMouseMsg press{0, 0, 0, 0, 1, 1, 0};
    In([&] { FrMsgNotify(FrResolve(FrGetChild(bar, 4)), FR_NOTIFY_PRESSED, &press, nullptr); });
    EXPECT_EQ(4u, Ask([&] { return CrContextGetState(context_); }));
}

// The last chapter the account owns is chosen at first (chapter 1 without any); a PvP character
// counts the PvP campaigns. An unowned chapter's card opens the advertisement and keeps the
// choice; a change of the account's campaigns builds the cards again.
TEST_F(CrPagesTest, ChaptersFollowTheAccountsCampaigns) {
    struct Case {
        u32 account, pvpMask, pvp, chapter;
        std::vector<u32> enabled;
    } cases[] = {
        {0x3, 0xF, 0, 1, {1, 0, 0}},
        {0xF, 0x3, 0, 3, {1, 1, 1}},
        {0x0, 0x0, 0, 1, {0, 0, 0}},
        {0x3, 0x7, 1, 2, {1, 1, 0}},
    };
    StartGame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chapter);
        Masks(c.account, c.pvpMask);
        if (screen_) In([&] { FrDestroy(host_); });
        CreateScreen(c.pvp);
        Run(2);
        EXPECT_EQ(c.chapter, Ask([&] { return CrContextGetChapter(context_); }));
        HFrame page = Page(CR_PAGE_CHAPTER);
        EXPECT_EQ((i32)c.chapter - 1, Cards(page).current);
        for (u32 i = 0; i < 3; i++)
            EXPECT_EQ(c.enabled[i],
                      Ask([&] { return UiCardSelectCardFlags(FrGetChild(page, 0), i) & UI_CARD_ENABLED ? 1u : 0u; }))
                << i;
    }
    // Only chapter 1 owned: chapter 2's card opens the advertisement.
    Masks(0x3, 0);
    In([&] { FrDestroy(host_); });
    CreateScreen();
    HFrame page = Page(CR_PAGE_CHAPTER);
    In([&] { FrNotifyParent(FrGetChild(page, 0), 8, (void*)(uintptr_t)1, nullptr); });
    EXPECT_NE(0u, Child(page, 1)) << "the advertisement";
    EXPECT_EQ(1u, Ask([&] { return CrContextGetChapter(context_); }));
    // Confirming chapter 1 advances the screen.
    UiCardSelectNotice confirm{1, 0};
    In([&] { FrNotifyParent(FrGetChild(page, 0), 7, &confirm, nullptr); });
    EXPECT_EQ(1u, Ask([&] { return CrContextGetState(context_); }));
    // All chapters bought meanwhile: the default is chosen again.
    Masks(0xF, 0);
    In([] { FrPostNotice(0x10000006, nullptr, nullptr); });
    EXPECT_EQ(3u, Ask([&] { return CrContextGetChapter(context_); }));
}

// Chapter 1 offers professions 1-6, chapter 2 adds 7 and 8, chapter 3 adds 9 and 10; after a
// rebuild profession 1's card is the current one. A picked card asks the server; the texts
// follow only the server's answer. The separate name line shows in text languages 1, 6, 7, 8.
TEST_F(CrPagesTest, ProfessionCardsByChapterAndTextsByTheServer) {
    Start();
    GoTo(CR_STATE_PROFESSION);
    HFrame page = Page(CR_PAGE_PROFESSION);
    struct Case {
        u32 chapter, cards;
    } cases[] = {{1, 6}, {2, 8}, {3, 8}};
    for (const Case& c : cases) {
        In([&] {
            context_->busy = 0;
            CrContextSetChapter(context_, c.chapter);
        });
        UiCardSelectState s = Cards(page);
        EXPECT_EQ(c.cards, s.cards) << c.chapter;
        EXPECT_EQ(0, s.current) << "profession 1 is highlighted";
    }
    In([&] {
        context_->busy = 0;
        context_->lastProfessionRequest = 0;
    });
    Advance(100);
    const u32 nameBefore = 1;
    UiCardSelectNotice pick{0, 7};  // chapter 3: professions 1-6, 9, 10 -> card 7 is 10
    In([&] { FrNotifyParent(FrGetChild(page, 0), 7, &pick, nullptr); });
    EXPECT_EQ((std::pair<u32, u32>{3, 10}), Previews().back());
    HFrame name = Child(page, 2);
    EXPECT_EQ(Coded(ConstCharProfessionNameId(nameBefore)), SourceText(name)) << "not before the answer";
    In([&] { CrContextSetProfession(context_, 10); });
    EXPECT_EQ(Coded(ConstCharProfessionNameId(10)), SourceText(name));
    for (u32 language : {1u, 2u, 6u, 9u}) {
        In([&] {
            u32 rec[2] = {language, 0};
            FrNoticeBroadcast(FR_NOTICE_LANGUAGE, rec, nullptr);
        });
        EXPECT_EQ(language == 1 || language == 6, Ask([&] { return FrIsShown(name) != 0; })) << language;
    }
}

// The appearance pickers with five hair styles: the keys wrap by the table (down from 0 to 4,
// from 1 and 3 back to their column's first row; up from 1 to 1 and from 4 to 0), the picker
// measures 308 by two rows of 73 plus 27, and its cells stand at (73 column + 8, H - 73 row -
// 23). A change of hair colour refills the other pickers, not its own.
TEST_F(CrPagesTest, PickerKeysMeasureAndRefill) {
    Start();
    Choices({{0, 1, 6, 5, 7, 8}});
    In([&] {
        // A fresh context word for the kind the choices are made for.
        for (u32 sex = 0; sex < 2; sex++) context_->words[0][sex][1] = CrContextRandomAppearance(0, 1, sex);
        context_->campaign = 0;
        context_->profession = 1;
    });
    GoTo(CR_STATE_APPEARANCE);
    HFrame page = Page(CR_PAGE_APPEARANCE), style = Child(page, 0);
    auto choice = [&] { return Ask([&] { return CrContextGetFeature(context_, CR_FIELD_HAIR_STYLE); }); };
    auto key = [&](u32 k) {
        In([&] {
            FrKeyDown(k, 0, 0);
            FrKeyUp(k, 0, 0);
        });
    };
    struct Case {
        u32 from, key, to;
    } cases[] = {{0, 28, 4}, {1, 28, 1}, {3, 28, 3}, {1, 31, 1}, {4, 31, 0}, {0, 29, 4}, {4, 30, 0}, {2, 30, 3}};
    for (const Case& c : cases) {
        In([&] { CrContextSetFeature(context_, CR_FIELD_HAIR_STYLE, (i32)c.from); });
        key(c.key);
        EXPECT_EQ(c.to, choice()) << c.from << " key " << c.key;
    }
    FrSize size{};
    In([&] { FrGetPreferredSize(&size, style); });
    EXPECT_FLOAT_EQ(308, size.w);
    EXPECT_FLOAT_EQ(2 * 73 + 27, size.h);
    In([&] {
        FrSetRectAnchored(style, FrPoint{0, 0}, FrSize{308, 173});
        FrUpdateLayout(page);
    });
    Run(30);  // the cells' springs settle
    for (u32 i = 0; i < 5; i++) {
        FrPoint at{};
        FrSize cell{}, parent{};
        u32 flags = 0;
        In([&] { FrGetGeometry(FrGetChild(style, 3 + i), &at, &cell, &parent, &flags); });
        const bool big = i == choice();
        const float lift = big ? 5.1f : 0;
        EXPECT_NEAR((i & 3) * 73.0f + 8 - lift, at.x, 0.5f) << i;
        EXPECT_NEAR(173 - (i / 4 + 1) * 73.0f - 23 - lift, at.y, 0.5f) << i;
        EXPECT_NEAR(big ? 78.2f : 68.0f, cell.w, 0.5f) << i;
        EXPECT_TRUE(Ask([&] { return FrIsShown(FrGetChild(style, 3 + i)) != 0; })) << i;
    }
    EXPECT_FALSE(Ask([&] { return FrIsShown(FrGetChild(style, 3 + 5)) != 0; })) << "a sixth cell";
    // A hair colour change: the other pickers' cells take it, the hair colour picker's keep
    // their own colours.
    auto words = [&](u32 picker) {
        std::vector<u32> w;
        In([&] {
            for (u32 i = 0; i < 5; i++) {
                u32 v = 0;
                FrSendMsg(FrGetChild(FrGetChild(page, picker), 3 + i), 72, nullptr, &v);
                w.push_back(v);
            }
        });
        return w;
    };
    Run(20);
    const std::vector<u32> colourCells = words(1);
    u32 colour = Ask([&] { return CrContextGetFeature(context_, CR_FIELD_HAIR_COLOR); });
    In([&] { CrContextSetFeature(context_, CR_FIELD_HAIR_COLOR, (i32)((colour + 1) % 7)); });
    Run(20);
    for (u32 w : words(0)) EXPECT_EQ((colour + 1) % 7, ChCliUnpackCharField(CR_FIELD_HAIR_COLOR, w));
    EXPECT_EQ(colourCells, words(1));
}

// The slider stores exactly -8 and 7; it follows the model only when the model's lower edge
// moved by more than a tenth, and fades out while the model is off screen.
TEST_F(CrPagesTest, TheHeightSliderStoresItsEndsAndFollowsTheModel) {
    Start();
    GoTo(CR_STATE_BODY);
    HFrame page = Page(CR_PAGE_BODY_SCALE), slider = Child(page, 1);
    for (i32 v : {-8, 7, 0}) {
        In([&] { FrNotifyParent(slider, 8, (void*)(intptr_t)v, nullptr); });
        u32 field = Ask([&] { return CrContextGetFeature(context_, CR_FIELD_HEIGHT); });
        EXPECT_EQ(v, (i32)(field >= 8 ? field - 16 : field));
    }
    auto rect = [&] {
        FrRect r{};
        In([&] { FrGetFrameRect(&r, slider); });
        return r;
    };
    g_pregame.span[0] = -0.5f, g_pregame.span[1] = 0.5f;
    Run(70);
    const FrRect first = rect();
    g_pregame.span[0] = -0.52f, g_pregame.span[1] = 0.52f;  // 4 %: stays
    Run(5);
    EXPECT_FLOAT_EQ(first.y0, rect().y0);
    g_pregame.span[0] = -0.6f, g_pregame.span[1] = 0.6f;  // 20 %: follows
    Run(5);
    EXPECT_NE(first.y0, rect().y0);
    g_pregame.span[0] = 0, g_pregame.span[1] = 0;  // off screen
    Run(70);
    EXPECT_LT(Ask([&] { return FrGetOpacity(slider); }), 0.05f);
    g_pregame.span[0] = -0.5f, g_pregame.span[1] = 0.5f;
    Run(70);
    EXPECT_GT(Ask([&] { return FrGetOpacity(slider); }), 0.95f);
}

// The colours offered are 9, 2, 3, 4, 5, 6, 7, 8; a head colour turns the head gear on; a
// colour already chosen sends nothing; professions 6 and 9 get no head swatches.
TEST_F(CrPagesTest, ClothingColours) {
    Start();
    In([] {
        std::vector<u32> offered;
        for (u32 i = 0; i < 8; i++) offered.push_back(ConstDyeCreationColor(i));
        EXPECT_EQ((std::vector<u32>{9, 2, 3, 4, 5, 6, 7, 8}), offered);
    });
    GoTo(CR_STATE_BODY);
    HFrame page = Page(CR_PAGE_ITEM_COLOR), head = Child(page, 0), box = Child(head, 0);
    ASSERT_NE(0u, page);
    ASSERT_NE(0u, head);
    ASSERT_NE(0u, box);
    ASSERT_NE(0u, Child(head, 2));
    In([&] {
        context_->busy = 0;
        context_->lastSlotRequest = 0;
    });
    Advance(1000);
    EXPECT_EQ(0u, Ask([&] { return CrContextTestFlags(context_, CR_FLAG_SHOW_HEAD); }));
    const size_t before = Got(0x8A).size();
    In([&] { FrNotifyParent(FrGetChild(head, 2), 6, (void*)(uintptr_t)3, nullptr); });  // swatch 3: colour 4
    EXPECT_EQ(4u, Ask([&] { return CrContextGetSlotColor(context_, 0); }));
    EXPECT_NE(0u, Ask([&] { return CrContextTestFlags(context_, CR_FLAG_SHOW_HEAD); }));
    u32 checked = 0;
    In([&] { FrSendMsg(box, 72, nullptr, &checked); });
    EXPECT_NE(0u, checked);
    auto got = Got(0x8A);
    ASSERT_EQ(before + 1, got.size());
    EXPECT_EQ(4u, (u32)got.back().v.at(0).n) << "the head's equipment slot";
    EXPECT_EQ(4u, (u32)got.back().v.at(1).n);
    In([&] { context_->busy = 0; });
    Advance(1000);
    In([&] { FrNotifyParent(FrGetChild(head, 2), 6, (void*)(uintptr_t)3, nullptr); });
    Advance(1000);
    Run(2);
    EXPECT_EQ(before + 1, Got(0x8A).size()) << "the same colour again";
    // The box itself: off and on again.
    In([&] { FrNotifyParent(box, 8, nullptr, nullptr); });
    EXPECT_EQ(0u, Ask([&] { return CrContextTestFlags(context_, CR_FLAG_SHOW_HEAD); }));
    // A head item whose profession byte is 6: no swatches.
    MakeInventory();
    MakeItem(600, 3, 0x3000, 0, 6);
    Equip(600, 4);
    In([&] { FrSendMsg(head, 71, (void*)(uintptr_t)600, nullptr); });
    EXPECT_FALSE(Ask([&] { return FrIsShown(FrGetChild(head, 2)) != 0; }));
    In([&] { FrSendMsg(head, 71, (void*)(uintptr_t)0, nullptr); });
    EXPECT_TRUE(Ask([&] { return FrIsShown(FrGetChild(head, 2)) != 0; }));
}

// The name counts as invalid until the entry first changes; the page hands out the typed name.
TEST_F(CrPagesTest, TheNamePage) {
    Start();
    GoTo(CR_STATE_NAME);
    In([&] { context_->busy = 0; });
    EXPECT_EQ(0u, Ask([&] { return CrContextCanCreate(context_); }));
    HFrame page = Page(CR_PAGE_NAME);
    In([&] {
        HFrame edit = FrGetChild(FrGetChild(page, 1), 1);
        CtlEditSetText(edit, u"Lysa Fen");
        FrNotifyParent(edit, 6, nullptr, nullptr);
    });
    EXPECT_EQ(1u, Ask([&] { return CrContextCanCreate(context_); }));
    wchar name[20] = {};
    In([&] { FrSendMsg(page, 70, (void*)(uintptr_t)20, name); });
    EXPECT_EQ(u"Lysa Fen", std::u16string(name));
}

// The campaign of a chapter not yet chosen comes from the account's masks (the PvP mask for a
// PvP character), its lowest campaign bit first; masks naming campaigns past the third give
// the third.
TEST_F(CrPagesTest, ACampaignFromTheMasksStaysWithinTheThree) {
    StartGame();
    struct Case {
        u32 account, pvpMask, pvp;
        i32 chapter;
        u32 campaign;
    } cases[] = {
        {0x0, 0x0, 0, 0, 0},  {0x2, 0x0, 0, 0, 0},   {0x4, 0x0, 0, -1, 1}, {0x10, 0x0, 0, 0, 2},
        {0x20, 0x0, 0, 0, 2}, {0x0, 0x30, 1, -1, 2}, {0x2, 0x8, 1, 0, 2},  {0x20, 0x0, 0, 2, 1},
    };
    for (const Case& c : cases) {
        Masks(c.account, c.pvpMask);
        EXPECT_EQ(c.campaign, Ask([&] { return CrChapterToCampaign(c.pvp, c.chapter); }))
            << std::hex << c.account << " " << c.pvpMask << " chapter " << std::dec << c.chapter;
    }
}

// A feature with more than sixteen choices shows sixteen cells in four rows.
TEST_F(CrPagesTest, APickerShowsAtMostSixteenCells) {
    Start();
    Choices({{0, 1, 6, 21, 7, 8}});
    In([&] {
        for (u32 sex = 0; sex < 2; sex++) context_->words[0][sex][1] = CrContextRandomAppearance(0, 1, sex);
        context_->campaign = 0;
        context_->profession = 1;
    });
    GoTo(CR_STATE_APPEARANCE);
    HFrame style = Child(Page(CR_PAGE_APPEARANCE), 0);
    FrSize size{};
    In([&] { FrGetPreferredSize(&size, style); });
    EXPECT_FLOAT_EQ(308, size.w);
    EXPECT_FLOAT_EQ(4 * 73 + 27, size.h);
    Run(20);
    for (u32 i = 0; i < 16; i++) EXPECT_TRUE(Ask([&] { return FrIsShown(FrGetChild(style, 3 + i)) != 0; })) << i;
    EXPECT_FALSE(Ask([&] {
        HFrame seventeenth = FrGetChild(style, 3 + 16);
        return seventeenth && FrIsShown(seventeenth);
    }));
}

// A word whose colour no cell shows (a choice past the sixteenth): its picker marks no cell and
// shows no selection frame, and each arrow key steps onto the grid (left and up to the last
// cell, right and down to the first), which then marks that cell; a press on a cell past the
// choices picks nothing. The keys never leave the cells.
TEST_F(CrPagesTest, ColourPickersLeadEveryKeyBackOntoTheirCells) {
    Start();
    In([&] {
        context_->campaign = 0;
        context_->profession = 1;
    });
    GoTo(CR_STATE_APPEARANCE);
    HFrame page = Page(CR_PAGE_APPEARANCE);
    // The content's hair and skin colours fill the pickers' cells.
    In([&] { FrSendMsg(FrGetChild(page, 1), 70, (void*)(uintptr_t)1, nullptr); });
    Run(2);
    const u32 d = Ask([&] {
        u32 shown = 0;
        for (u32 cell = 0; cell < 16; cell++) shown += FrIsShown(FrGetChild(FrGetChild(page, 1), 3 + cell)) != 0;
        return shown;
    });
    ASSERT_EQ(16u, d);
    struct Case {
        u32 picker, feature, start, key, to;
    } cases[] = {
        {1, CR_FIELD_HAIR_COLOR, 20, 29, 15}, {1, CR_FIELD_HAIR_COLOR, 20, 31, 15}, {1, CR_FIELD_HAIR_COLOR, 20, 30, 0},
        {1, CR_FIELD_HAIR_COLOR, 31, 28, 0},  {3, CR_FIELD_SKIN_COLOR, 17, 29, 15}, {3, CR_FIELD_SKIN_COLOR, 17, 28, 0},
    };
    auto cellSize = [&](HFrame picker, u32 cell) {
        FrPoint at{};
        FrSize size{}, parent{};
        u32 flags = 0;
        In([&] { FrGetGeometry(FrGetChild(picker, 3 + cell), &at, &size, &parent, &flags); });
        return size.w;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "feature " << c.feature << " from " << c.start << " key " << c.key);
        HFrame picker = Child(page, c.picker);
        In([&] {
            u32& word = context_->words[0][context_->sex][1];
            word = (word & ~ChCliPackCharField(c.feature, 0xFFFFFFFFu)) | ChCliPackCharField(c.feature, c.start);
            FrPostNotice(CR_NOTICE_FEATURE_CHANGED, (void*)(uintptr_t)c.feature, nullptr);
            for (u32 i = 0; i < 4; i++) FrSendMsg(FrGetChild(page, i), 70, (void*)(uintptr_t)(i == c.picker), nullptr);
        });
        Run(40);
        EXPECT_FALSE(Ask([&] { return FrIsShown(FrGetChild(picker, 2)) != 0; })) << "a selection frame off the cells";
        for (u32 cell = 0; cell < d; cell++) EXPECT_LT(cellSize(picker, cell), 70.0f) << "cell " << cell << " marked";
        In([&] {
            FrKeyDown(c.key, 0, 0);
            FrKeyUp(c.key, 0, 0);
        });
        EXPECT_EQ(c.to, Ask([&] { return CrContextGetFeature(context_, c.feature); }));
        Run(40);
        EXPECT_TRUE(Ask([&] { return FrIsShown(FrGetChild(picker, 2)) != 0; }));
        for (u32 cell = 0; cell < d; cell++)
            EXPECT_NEAR(cell == c.to ? 78.2f : 68.0f, cellSize(picker, cell), 0.5f) << "cell " << cell;
        // Then every key, a grid's worth of times each, stays on the cells.
        for (u32 key : {28u, 29u, 30u, 31u})
            for (u32 i = 0; i < d; i++) {
                In([&] {
                    FrKeyDown(key, 0, 0);
                    FrKeyUp(key, 0, 0);
                });
                ASSERT_LT(Ask([&] { return CrContextGetFeature(context_, c.feature); }), d) << "key " << key;
            }
    }
    // The skin picker's cells past a shorter kind's choices pick nothing when pressed.
    HFrame skin = Child(page, 3);
    In([&] { CrContextSetFeature(context_, CR_FIELD_SKIN_COLOR, 2); });
    Choices({{0, 1, 4, 4, 8, 5}});
    FrMouseMsg press{0, 0, 0, 0, 1, 1, 0};
    In([&] { FrMsgSend(FrResolve(FrGetChild(skin, 3 + 7)), FR_MSG_MOUSE_DOWN, &press, nullptr); });
    EXPECT_EQ(2u, Ask([&] { return CrContextGetFeature(context_, CR_FIELD_SKIN_COLOR); }));
    In([&] { FrMsgSend(FrResolve(FrGetChild(skin, 3 + 4)), FR_MSG_MOUSE_DOWN, &press, nullptr); });
    EXPECT_EQ(4u, Ask([&] { return CrContextGetFeature(context_, CR_FIELD_SKIN_COLOR); })) << "a cell of a choice";
}
