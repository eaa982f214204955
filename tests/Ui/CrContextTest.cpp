// The creation context: the random start drawn in a fixed order, the conversion between the
// pickers' choices and the stored values, the chapter's effect on the profession, the paced
// preview requests as the game server receives them, and when a character may be created.
#include "Base/Rtl/Random.h"
#include "Const/ConstChar.h"
#include "Ui/CrFixture.h"

using namespace crtest;

namespace {

class CrContextTest : public CrFixture {
protected:
    void SetUp() override {
        CrFixture::SetUp();
        seen_.clear();
    }
    // The context alone (no screen), its notices recorded.
    void MakeContext() {
        In([&] {
            context_ = CrContextCreate(0);
            watcher_ = FrCreate(0, FR_STYLE_HIDDEN, 0, NoticeProc, 0, nullptr);
            for (u32 code = CR_NOTICE_FEATURE_CHANGED; code <= CR_NOTICE_STATE_CHANGED; code++)
                FrRegisterNotice(watcher_, code);
        });
    }
    void TearDown() override {
        if (ctx_ && context_ && !screen_)
            In([&] {
                CrContextDestroy(context_);
                FrDestroy(watcher_);
            });
        CrFixture::TearDown();
    }
    static u32 NoticeProc(const FrMsgRecord* r, void* in, void* out) {
        if ((r->message & 0xFFFFFF00u) == 0x20000000u) seen_.push_back({r->message, (u32)(uintptr_t)in});
        return FrDefProc(r, in, out);
    }
    u32 Count(u32 code) const {
        u32 n = 0;
        for (auto& s : seen_) n += s.first == code;
        return n;
    }
    // The preview requests the server got: {chapter, profession}.
    std::vector<std::pair<u32, u32>> Previews() {
        std::vector<std::pair<u32, u32>> out;
        for (const Message& m : Got(0x66)) out.push_back({(u32)m.v.at(0).n, (u32)m.v.at(1).n});
        return out;
    }
    // The colour requests the server got: {equipment slot, colour}.
    std::vector<std::pair<u32, u32>> Colours() {
        std::vector<std::pair<u32, u32>> out;
        for (const Message& m : Got(0x8A)) out.push_back({(u32)m.v.at(0).n, (u32)m.v.at(1).n});
        return out;
    }
    void Do(std::function<void(CrContext*)> f) {
        In([&] { f(context_); });
    }
    template <class F>
    auto Ask(F f) -> decltype(f(context_)) {
        decltype(f(context_)) v{};
        In([&] { v = f(context_); });
        return v;
    }

    static inline std::vector<std::pair<u32, u32>> seen_;
    HFrame watcher_ = 0;
};

u32 Pack(u32 field, u32 value) { return ChCliPackCharField(field, value); }

}  // namespace

// The packed fields of the appearance word: face 3, hair colour 2, style 5, profession 7,
// campaign 2, height -1, sex 1 and skin 4 make 0x8571889F; the context's words are drawn in
// the order sex, then campaign by sex by profession, each face, style, hair colour, skin colour
// and height, from offered colours only; a kind without any choice of a feature gets 0.
TEST_F(CrContextTest, RandomStartInItsOrder) {
    StartGame();
    In([] {
        EXPECT_EQ(0x8571889Fu, Pack(0, 3) | Pack(1, 2) | Pack(2, 5) | Pack(3, 7) | Pack(4, 2) | Pack(5, (u32)-1) |
                                   Pack(6, 1) | Pack(7, 4));
    });
    Choices({{0, 1, 5, 6, 7, 8}, {1, 2, 4, 4, 4, 4}, {0, 3, 0, 6, 7, 8}});
    u32 offeredHair[32], offeredSkin[32], nh = 0, ns = 0;
    In([&] {
        for (u32 j = 0; j < 7; j++)
            if (ConstColorHairGetValue(j) & 1) offeredHair[nh++] = j;
        for (u32 j = 0; j < 8; j++)
            if (ConstColorSkinGetValue(j) & 1) offeredSkin[ns++] = j;
    });
    ASSERT_GT(nh, 0u);
    ASSERT_GT(ns, 0u);
    // One word of campaign 0, profession 1, sex 1 by hand.
    In([&] {
        RandomSeed(1234, 5678);
        u32 word = CrContextRandomAppearance(0, 1, 1);
        RandomSeed(1234, 5678);
        u32 face = RandomU32() % 5, style = RandomU32() % 6, hair = offeredHair[RandomU32() % nh],
            skin = offeredSkin[RandomU32() % ns], height = (RandomU32() & 15) - 8;
        EXPECT_EQ(
            Pack(5, height) | Pack(7, skin) | Pack(1, hair) | Pack(2, style) | Pack(0, face) | Pack(3, 1) | Pack(6, 1),
            word);
        // No faces for profession 3: nothing is drawn and the word is 0.
        RandomSeed(1234, 5678);
        const u32 first = RandomU32();
        RandomSeed(1234, 5678);
        EXPECT_EQ(0u, CrContextRandomAppearance(0, 3, 0));
        EXPECT_EQ(first, RandomU32()) << "a kind without faces draws nothing";
        // The whole context: the sex bit, then the 66 words, then the clothes' colour.
        RandomSeed(99, 7);
        CrContext* c = CrContextCreate(0);
        RandomSeed(99, 7);
        EXPECT_EQ(RandomU32() & 1, c->sex);
        for (u32 campaign = 0; campaign < 3; campaign++)
            for (u32 sex = 0; sex < 2; sex++)
                for (u32 profession = 0; profession < 11; profession++)
                    EXPECT_EQ(CrContextRandomAppearance(campaign, profession, sex), c->words[campaign][sex][profession])
                        << campaign << " " << sex << " " << profession;
        EXPECT_NE(0u, c->words[0][1][1]);
        EXPECT_NE(0u, c->words[1][0][2]);
        EXPECT_EQ(0u, c->words[2][0][2]);
        const u32 colour = c->slots[0].colour;
        bool offered = false;
        for (u32 i = 0; i < 8; i++) offered |= ConstDyeCreationColor(i) == colour;
        EXPECT_TRUE(offered);
        for (u32 slot = 0; slot < 9; slot++) EXPECT_EQ(colour, c->slots[slot].colour);
        CrContextDestroy(c);
    });
}

// Every picker choice maps to a stored value and back to itself, in every campaign, for both
// sexes and all professions; faces of later campaigns are numbered after the earlier ones'.
TEST_F(CrContextTest, ChoicesAndValuesBothWays) {
    StartGame();
    In([] {
        for (u32 feature : {0u, 1u, 2u, 7u})
            for (u32 campaign = 0; campaign < 3; campaign++)
                for (u32 sex = 0; sex < 2; sex++)
                    for (u32 profession = 1; profession <= 10; profession++) {
                        u32 n = ConstCharGetAppearanceCount(feature, campaign, profession, sex);
                        for (u32 i = 0; i < n; i++) {
                            u32 value = CrChoiceToValue(feature, i, campaign, sex, profession);
                            EXPECT_EQ(i, CrValueToChoice(feature, value, campaign, sex, profession))
                                << feature << " " << campaign << " " << sex << " " << profession << " " << i;
                        }
                    }
        const u32 e = ConstCharGetAppearanceCount(0, 0, 2, 1), f = ConstCharGetAppearanceCount(0, 1, 2, 1);
        EXPECT_EQ(3u, CrChoiceToValue(0, 3, 0, 1, 2));
        EXPECT_EQ(e + 3, CrChoiceToValue(0, 3, 1, 1, 2));
        EXPECT_EQ(e + f + 3, CrChoiceToValue(0, 3, 2, 1, 2));
        // Profession 0 has no tables: values are the choices.
        EXPECT_EQ(4u, CrChoiceToValue(1, 4, 2, 0, 0));
        EXPECT_EQ(4u, CrValueToChoice(0, 4, 2, 0, 0));
    });
}

// Choosing a chapter asks for the current profession when it belongs to the chapter and for
// profession 1 otherwise (a base profession included); chapter 0 sends nothing.
TEST_F(CrContextTest, ChapterKeepsOnlyItsOwnProfessions) {
    StartGame();
    MakeContext();
    struct Case {
        u32 chapter, profession, asked;
    };
    const Case cases[] = {{2, 7, 7}, {2, 8, 8}, {2, 3, 1}, {2, 9, 1}, {3, 9, 9}, {3, 10, 10}, {3, 7, 1}, {1, 5, 1}};
    for (const Case& c : cases) {
        Do([&](CrContext* x) {
            x->busy = 0;
            x->profession = c.profession;
            x->lastProfessionRequest = 0;
            CrContextSetChapter(x, c.chapter);
        });
        auto got = Previews();
        ASSERT_FALSE(got.empty());
        EXPECT_EQ((std::pair<u32, u32>{c.chapter, c.asked}), got.back()) << c.chapter << " " << c.profession;
        EXPECT_EQ(c.chapter - 1, Ask([](CrContext* x) { return CrContextGetCampaign(x); }));
    }
    const size_t before = Previews().size();
    Do([](CrContext* x) {
        x->busy = 1;
        CrContextSetChapter(x, 2);  // deferred while busy
        EXPECT_EQ(1u, x->pendingProfession);
        CrContextSetChapter(x, 0);
        EXPECT_EQ((u32)CR_NO_PROFESSION, x->pendingProfession);
        x->busy = 0;
        CrContextPump(x);
    });
    Advance(100);
    Do([](CrContext* x) { CrContextPump(x); });
    EXPECT_EQ(before, Previews().size());
}

// Two profession clicks 20 ms apart send one request; the second goes out once its answer
// came and 50 ms passed. Each request also sends the colours of the seven clothed slots.
TEST_F(CrContextTest, ProfessionRequestsArePaced) {
    StartGame();
    MakeContext();
    Do([](CrContext* x) { x->chapter = 1; });
    Advance(1000);
    Do([](CrContext* x) { CrContextRequestProfession(x, 3); });
    Advance(20);
    Do([](CrContext* x) {
        CrContextRequestProfession(x, 5);
        CrContextPump(x);
    });
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{1, 3}}), Previews());
    EXPECT_EQ(7u, Colours().size());
    Advance(100);
    Do([](CrContext* x) { CrContextPump(x); });
    EXPECT_EQ(1u, Previews().size()) << "the first is still in flight";
    Do([](CrContext* x) { CrContextSetProfession(x, 3); });
    Do([](CrContext* x) { CrContextPump(x); });
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{1, 3}, {1, 5}}), Previews());
    EXPECT_EQ(14u, Colours().size());
    EXPECT_EQ(3u, Ask([](CrContext* x) { return CrContextGetProfession(x); })) << "until the server says otherwise";
}

// Three colour changes 100 ms apart while a request is in flight send one colour request,
// 500 ms after the last change; an unchanged colour sends nothing; a PvP character's empty
// slot sends nothing either.
TEST_F(CrContextTest, ColourRequestsArePacedAndDeduplicated) {
    StartGame();
    MakeContext();
    Advance(1000);
    Do([](CrContext* x) {
        x->chapter = 1;
        CrContextRequestProfession(x, 2);
    });
    const size_t base = Colours().size();
    for (u32 colour : {2u, 3u, 4u}) {
        Do([&](CrContext* x) { CrContextSetSlotColor(x, 1, colour); });
        Advance(100);
    }
    Do([](CrContext* x) {
        CrContextSetProfession(x, 2);
        CrContextPump(x);
    });
    EXPECT_EQ(base, Colours().size()) << "not yet 500 ms after the last change";
    Advance(350);
    Do([](CrContext* x) { CrContextPump(x); });
    EXPECT_EQ(base, Colours().size());
    Advance(60);
    Do([](CrContext* x) { CrContextPump(x); });
    ASSERT_EQ(base + 1, Colours().size());
    EXPECT_EQ((std::pair<u32, u32>{2, 4}), Colours().back()) << "torso slot, last colour";
    // The same colour again: nothing.
    Do([](CrContext* x) {
        x->busy = 0;
        CrContextSetSlotColor(x, 1, 4);
    });
    Advance(600);
    Do([](CrContext* x) { CrContextPump(x); });
    EXPECT_EQ(base + 1, Colours().size());
    // A PvP character's slot without an item on the preview is not sent.
    Do([](CrContext* x) {
        x->busy = 0;
        x->flags |= CR_FLAG_PVP;
        CrContextSetSlotColor(x, 2, 7);
        EXPECT_EQ(0u, x->waitingSlots);
    });
    Advance(600);
    Do([](CrContext* x) { CrContextPump(x); });
    EXPECT_EQ(base + 1, Colours().size());
}

// A character can be created only with a valid name and nothing in flight or waiting; the
// notice goes out on each change of that answer and only then.
TEST_F(CrContextTest, CreateNeedsAValidNameAndQuiet) {
    StartGame();
    MakeContext();
    Advance(1000);
    Do([](CrContext* x) {
        EXPECT_EQ(0u, CrContextCanCreate(x)) << "no name yet";
        CrContextSetNameValid(x, 1);
        EXPECT_EQ(1u, CrContextCanCreate(x));
    });
    EXPECT_EQ(1u, Count(CR_NOTICE_CAN_CREATE_CHANGED));
    Do([](CrContext* x) {
        CrContextSetNameValid(x, 1);
        x->chapter = 1;
        CrContextRequestProfession(x, 4);
        EXPECT_EQ(0u, CrContextCanCreate(x)) << "in flight";
        CrContextSetNameValid(x, 0);
        CrContextSetProfession(x, 4);
        EXPECT_EQ(0u, CrContextCanCreate(x)) << "the name went bad meanwhile";
        CrContextSetNameValid(x, 1);
        EXPECT_EQ(1u, CrContextCanCreate(x));
    });
    EXPECT_EQ(3u, Count(CR_NOTICE_CAN_CREATE_CHANGED));
}

// The server's re-dress: an item that lands in a clothed equipment slot becomes the slot's
// item and ends the wait; one in no creation slot only ends it; a removed item leaves its slot.
TEST_F(CrContextTest, ItemAnswersFillTheSlots) {
    StartGame();
    MakeContext();
    MakeInventory();
    MakeItem(500, 3, 0x2000);
    MakeItem(501, 2, 0x2001);
    Equip(500, 2);  // torso: creation slot 1
    Equip(501, 8);  // no creation slot shows equipment slot 8
    seen_.clear();
    Do([](CrContext* x) {
        x->busy = 1;
        CrContextOnItemAdded(x, 500);
        EXPECT_EQ(500u, x->slotItems[1]);
        EXPECT_EQ(0u, x->busy);
        x->busy = 1;
        CrContextOnItemAdded(x, 501);
        EXPECT_EQ(0u, x->busy);
        CrContextOnItemRemoved(x, 500);
        EXPECT_EQ(0u, x->slotItems[1]);
    });
    std::vector<std::pair<u32, u32>> slots;
    for (auto& s : seen_)
        if (s.first == CR_NOTICE_SLOT_ITEM_CHANGED) slots.push_back(s);
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{CR_NOTICE_SLOT_ITEM_CHANGED, 1}, {CR_NOTICE_SLOT_ITEM_CHANGED, 1}}),
              slots);
    EXPECT_EQ(500u, Ask([](CrContext* x) { return CrContextGetSlotItem(x, 1); }));
}

// A colour list of a later campaign longer than the value tables offers only as many choices as
// the tables map: the pickers' counts stop there and no drawn word asks for more.
TEST_F(CrContextTest, ColourListsLongerThanTheTablesAreCut) {
    StartGame();
    Choices({{1, 1, 4, 4, 30, 30}});
    In([] {
        for (u32 sex = 0; sex < 2; sex++) {
            EXPECT_EQ(ConstCharGetAppearanceCount(CR_FIELD_HAIR_COLOR, 1, 1, sex), CrFeatureChoiceCount(1, sex, 1, 1));
            EXPECT_EQ(ConstCharGetAppearanceCount(CR_FIELD_SKIN_COLOR, 1, 1, sex), CrFeatureChoiceCount(1, sex, 1, 7));
            for (u32 seed = 1; seed < 200; seed++) {
                RandomSeed(seed, seed * 7);
                EXPECT_NE(0u, CrContextRandomAppearance(1, 1, sex));
            }
        }
    });
}

// The start draws only choices a picker shows and marks: for every kind of character of every
// campaign, with the content's own colour lists (far longer than a picker's sixteen cells) and
// more faces and hair styles than the value tables number, each drawn feature is a choice below
// its picker's count whose stored value reads back as that choice.
TEST_F(CrContextTest, TheStartDrawsOnlyWhatThePickersShow) {
    StartGame();
    std::vector<Offer> offers;
    for (u32 campaign = 0; campaign < 3; campaign++)
        for (u32 profession = 1; profession <= 10; profession++) offers.push_back({campaign, profession, 20, 24, 0, 0});
    Choices(offers);
    In([] {
        u32 n = 0;
        ConstColorHairGet(0, 0, 1, &n);
        EXPECT_GT(n, 16u) << "the content's hair colours outnumber the cells";
        for (u32 campaign = 0; campaign < 3; campaign++)
            for (u32 sex = 0; sex < 2; sex++)
                for (u32 profession = 1; profession <= 10; profession++)
                    for (u32 seed = 1; seed <= 40; seed++) {
                        RandomSeed(seed, seed * 31);
                        const u32 word = CrContextRandomAppearance(campaign, profession, sex);
                        if (!word) continue;
                        for (u32 feature : {0u, 1u, 2u, 7u}) {
                            const u32 value = ChCliUnpackCharField(feature, word);
                            const u32 choice = CrValueToChoice(feature, value, campaign, sex, profession);
                            const u32 count = CrFeatureChoiceCount(campaign, sex, profession, feature);
                            ASSERT_LE(count, 16u);
                            ASSERT_LT(choice, count) << "feature " << feature << " of campaign " << campaign << " sex "
                                                     << sex << " profession " << profession << " seed " << seed;
                            ASSERT_EQ(value, CrChoiceToValue(feature, choice, campaign, sex, profession))
                                << "feature " << feature << " of campaign " << campaign << " sex " << sex
                                << " profession " << profession << " seed " << seed;
                        }
                    }
    });
}
