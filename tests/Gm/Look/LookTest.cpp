// The looks windows over the item client and the loopback game server: the colour picker lays
// its swatches out in rows and tells its owner the chosen one; the dye window keeps a stack
// from filling more slots than it has dyes, explains every mix it cannot apply and sends the
// item to dye first, then four dye ids; the stylist packs the height around the middle, asks
// for the unlock a change costs and sends the packed word once the player accepts.
#include <algorithm>
#include <cmath>

#include "AcctCli/AcctCliInt.h"
#include "Av/Cps.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/GmDecodedTexts.h"
#include "Gm/GmTestShell.h"
#include "Gm/Inv/Inv.h"
#include "Gm/Item/ItemFixture.h"
#include "Gm/Look/Look.h"

using namespace ittest;

namespace {

inline u32 Long(u32 id, u32 value) { return id << 20 | value; }

class Look : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        g_heard.clear();
        g_heardWords = 0;
        InstallShell(CurrentShell(), [](GmShellCalls& c) { c.playSound = RecordSound; });
        LookInstall();
    }
    void TearDown() override {
        if (ctx_)
            In([] {
                FrDragCancel();
                FrCursorReset();
            });
        ItemFixture::TearDown();
    }
    // An item record with its details: type, quantity, flags, the 16-bit colour word of its
    // data and, for a dye, its dye colours; placed in a bag at a slot.
    void Item(u32 item, u32 type, u32 quantity, u32 bag, u32 slot, u32 flags = 0, u32 word = 0, u32 dyeColours = 0) {
        ServerSend(0x162, {item, 0x1000, type, 0, word, 0, 0, flags, 0});
        std::u16string name;
        In([&] {
            const CodedString* s = TextFromId(40000 + item);
            name.assign(s, s + StrLenW(s));
        });
        Values v = {item, 0, quantity, name, dyeColours ? 1u : 0u};
        if (dyeColours) v.push_back(Long(0x24E, dyeColours));
        v.push_back(0);
        ServerSend(0x164, v);
        ServerSend(0x141, {kOwn, item, bag, slot});
    }
    std::vector<u32> State(HFrame f, u32 words) {
        std::vector<u32> out(words, 0);
        In([&] { FrSendMsg(f, LOOK_QUERY_STATE, nullptr, out.data()); });
        return out;
    }
    // A drag of an item (kind 5 from the inventory, 2 from a dye slot) over a frame: the answer
    // of its query; dropped when it accepts.
    i32 Drop(HFrame target, u32 item, u32 kind = 5) {
        i32 accepted = 0;
        In([&] {
            FrDragMsg m{0, 0, kind, &item, (uintptr_t)&accepted, 0, 0};
            FrMsgSend(FrResolve(target), 40, &m, nullptr);
            if (accepted) FrMsgSend(FrResolve(target), 38, &m, nullptr);
        });
        return accepted;
    }
    std::u16string Text(HFrame f) {
        std::u16string s;
        In([&] {
            Array<wchar> text;
            text.InitGrow16();
            CtlTextGetSourceText(f, &text);
            if (text.count) s.assign(text.data, text.data + StrLenW(text.data));
            text.FreeStorage();
        });
        return s;
    }
    std::u16string TextOf(u32 id) {
        std::u16string s;
        In([&] {
            const CodedString* t = TextFromId(id);
            s.assign(t, t + StrLenW(t));
        });
        return s;
    }
    std::u16string MlText(HFrame f) {
        std::u16string s;
        In([&] {
            Array<wchar> text;
            text.InitGrow16();
            CtlTextMlGetSourceText(f, &text);
            if (text.count) s.assign(text.data, text.data + StrLenW(text.data));
            text.FreeStorage();
        });
        return s;
    }
    bool Shown(HFrame f) {
        return OnGame([&] { return FrIsShown(f) != 0; });
    }
    // The listener that stands for the game view, and a window under it.
    HFrame Window(FrProc proc, const void* param) {
        parent_ = Make(0, 1, ListenerProc, nullptr);
        HFrame w = 0;
        In([&] {
            w = FrCreate(parent_, 0x20, 29, proc, (uintptr_t)param, nullptr);
            if (w) FrSetRectAnchored(w, FrPoint{0, 0}, FrSize{400, 600});
        });
        return w;
    }
    HFrame parent_ = 0;
};

// ---- the colour picker ----

TEST_F(Look, SwatchesFillRowsFromTheTopAndTheLastRowMayBeShort) {
    StartWithInventory();
    struct Case {
        u32 count, rows;
        std::vector<u32> perRow;
    };
    const Case cases[] = {{8, 2, {4, 4}}, {7, 2, {4, 3}}, {3, 1, {3}}, {5, 3, {2, 2, 1}}};
    const u32 codes[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    for (const Case& c : cases) {
        const ColorPickParam param = {codes, 0, 0, c.count, c.rows, 0xFFFFFFFF};
        HFrame picker = Make(0, 5, GmCtlColorPickProc, &param);
        ASSERT_NE(0u, picker);
        In([&] {
            FrSetRectAnchored(picker, FrPoint{0, 0}, FrSize{200, 120});
            FrLayoutPass();
        });
        // Swatches by row (their tops from the picker's top down) and in a row left to right.
        std::vector<std::vector<float>> rows(c.rows);
        const u32 perRow = (c.count + c.rows - 1) / c.rows;
        const float side = std::min(200.0f / (float)perRow, 120.0f);
        for (u32 i = 0; i < c.count; i++) {
            FrPoint at{};
            FrSize size{}, parent{};
            u32 flags = 0;
            In([&] { FrGetGeometry(FrGetChild(picker, i), &at, &size, &parent, &flags); });
            EXPECT_FLOAT_EQ(side, size.w) << c.count << " swatch " << i;
            const u32 row = (u32)std::lround((120 - at.y) / side) - 1;
            ASSERT_LT(row, c.rows) << c.count << " swatch " << i;
            EXPECT_FLOAT_EQ(side * (float)rows[row].size(), at.x) << c.count << " swatch " << i;
            rows[row].push_back(at.x);
        }
        for (u32 r = 0; r < c.rows; r++) EXPECT_EQ(c.perRow[r], rows[r].size()) << c.count << " in " << c.rows;
        In([&] { FrDestroy(picker); });
    }
}

TEST_F(Look, AChosenSwatchTellsItsOwnerAndARepaintMovesTheChoiceSilently) {
    StartWithInventory();
    const u32 codes[6] = {0, 1, 2, 3, 4, 5}, later[6] = {5, 4, 3, 2, 1, 0};
    const ColorPickParam param = {codes, 1, 1, 6, 2, 1};
    HFrame owner = Make(0, 1, ListenerProc, nullptr);
    HFrame picker = 0;
    In([&] { picker = FrCreate(owner, 0, 4, GmCtlColorPickProc, (uintptr_t)&param, nullptr); });
    auto selected = [&] {
        u32 s = 0;
        In([&] { FrSendMsg(picker, 70, nullptr, &s); });
        return s;
    };
    auto checked = [&](u32 i) {
        u32 c = 0;
        In([&] { FrSendMsg(FrGetChild(picker, i), 72, nullptr, &c); });
        return c;
    };
    // The first selection is the parameter's, and silent.
    EXPECT_EQ(1u, selected());
    EXPECT_EQ(1u, checked(1));
    EXPECT_TRUE(g_heard.empty());
    // Request 71 chooses as a click does: the owner hears code 6 with the index.
    In([&] { FrSendMsg(picker, 71, (void*)(uintptr_t)3, nullptr); });
    ASSERT_EQ(1u, g_heard.size());
    EXPECT_EQ(4u, g_heard[0].child);
    EXPECT_EQ(6u, g_heard[0].code);
    EXPECT_EQ(3u, g_heard[0].words[0]);
    EXPECT_EQ(3u, selected());
    EXPECT_EQ(0u, checked(1));
    EXPECT_EQ(1u, checked(3));
    // New codes with another selection: the old swatch unchecked, the new one checked, nothing
    // heard.
    const ColorPickRepaint repaint = {later, 5};
    In([&] { FrSendMsg(picker, 72, (void*)&repaint, nullptr); });
    EXPECT_EQ(1u, g_heard.size());
    EXPECT_EQ(5u, selected());
    EXPECT_EQ(0u, checked(3));
    EXPECT_EQ(1u, checked(5));
    // With the first-swatch flag swatch 0 shows no colour, yet it is chosen like the others.
    float swatch0[3] = {}, swatch1[3] = {};
    In([&] {
        FrSendMsg(FrGetChild(picker, 0), LOOK_QUERY_STATE, nullptr, swatch0);
        FrSendMsg(FrGetChild(picker, 1), LOOK_QUERY_STATE, nullptr, swatch1);
    });
    EXPECT_EQ(1.0f, swatch0[2]);
    EXPECT_EQ(0.0f, swatch1[2]);
    In([&] { FrSendMsg(FrGetChild(picker, 0), 70, nullptr, nullptr); });
    ASSERT_EQ(2u, g_heard.size());
    EXPECT_EQ(0u, g_heard[1].words[0]);
    EXPECT_EQ(0u, selected());
    EXPECT_EQ(0u, checked(5));
}

TEST_F(Look, AChosenSwatchGrowsWithinTenthsOfASecondAndShrinksBack) {
    StartWithInventory();
    const u32 codes[2] = {3, 4};
    const ColorPickParam param = {codes, 0, 0, 2, 1, 0xFFFFFFFF};
    HFrame picker = Make(0, 5, GmCtlColorPickProc, &param);
    HFrame swatch = Child(picker, 1);
    auto run = [&](float seconds) {
        In([&] {
            for (float t = 0; t < seconds; t += 0.02f) {
                const float dt = 0.02f;
                FrMsgSend(FrResolve(swatch), 61, (void*)&dt, nullptr);
            }
        });
        float s[3] = {};
        In([&] { FrSendMsg(swatch, LOOK_QUERY_STATE, nullptr, s); });
        return s[0];
    };
    EXPECT_FLOAT_EQ(0.85f, run(0.1f));
    In([&] { FrSendMsg(swatch, 71, (void*)(uintptr_t)1, nullptr); });
    const float early = run(0.06f);
    EXPECT_GT(early, 0.85f);
    EXPECT_LT(early, 0.99f) << "the growth is smooth";
    EXPECT_GT(run(0.3f), 0.995f);
    In([&] { FrSendMsg(swatch, 71, (void*)(uintptr_t)0, nullptr); });
    EXPECT_LT(run(0.4f), 0.855f);
}

// ---- the dye window ----

constexpr u32 kRed = 81, kBlue = 82, kMixed = 83, kRed2 = 84, kBlueStack = 85;
constexpr u32 kDyed = 90, kPlain = 91;

class LookDye : public Look {
protected:
    void SetUp() override {
        Look::SetUp();
        StartWithInventory();
        Item(kRed, 10, 1, kBag0, 0, 0, 0, 3);
        Item(kBlue, 10, 1, kBag0, 1, 0, 0, 5);
        Item(kMixed, 10, 1, kBag0, 2, 0, 0, 0x53);
        Item(kRed2, 10, 1, kBag0, 3, 0, 0, 3);
        Item(kBlueStack, 10, 2, kBag1, 0, 0, 0, 5);
        // Leggings dyed red and blue (flag 0x20000000, colour word 0x53), and leggings never dyed.
        Item(kDyed, 4, 1, kBag1, 1, 0x20000000, 0x53);
        Item(kPlain, 4, 1, kBag1, 2, 0, 0x53);
        Sync();
    }
    HFrame Open(u32 dye, u32 item) {
        record_[0] = dye, record_[1] = item;
        return Window(GmDyeProc, record_);
    }
    HFrame SlotFrame(HFrame w, u32 slot) { return Child(w, 1 + slot); }  // slots 1-4
    std::vector<u32> Slots(HFrame w) {
        std::vector<u32> s = State(w, 7);
        return {s[1], s[2], s[3], s[4]};
    }
    u32 record_[2] = {};
};

TEST_F(LookDye, EveryMixThatCannotBeAppliedIsExplainedInItsOrder) {
    struct Case {
        const char* what;
        std::vector<u32> dyes;  // in slots 1, 2 ...
        u32 item;
        u32 warning;
    };
    const Case cases[] = {
        {"no item to dye", {kRed}, 0, DYE_WARN_NO_ITEM},
        {"no dye", {}, kDyed, DYE_WARN_NO_DYE},
        {"single and multi-colour dyes", {kMixed, kRed}, kDyed, DYE_WARN_MIXED_KINDS},
        {"two dyes of one colour", {kRed, kRed2}, kPlain, DYE_WARN_ONE_COLOUR},
        {"the item's own colours", {kRed, kBlue}, kDyed, DYE_WARN_SAME_COLOURS},
        {"the item's own colours in the other order", {kBlue, kRed}, kDyed, DYE_WARN_SAME_COLOURS},
        {"one multi-colour dye of the item's colours", {kMixed}, kDyed, DYE_WARN_SAME_COLOURS},
        {"an undyed item of those colours", {kRed, kBlue}, kPlain, 0},
        {"one dye", {kBlue}, kDyed, 0},
    };
    for (const Case& c : cases) {
        HFrame w = Open(c.dyes.empty() ? 0 : c.dyes[0], c.item);
        ASSERT_NE(0u, w) << c.what;
        for (size_t i = 1; i < c.dyes.size(); i++) EXPECT_EQ(3, Drop(SlotFrame(w, 1 + (u32)i), c.dyes[i])) << c.what;
        EXPECT_EQ(c.warning, State(w, 7)[6]) << c.what;
        EXPECT_EQ(TextOf(c.warning ? c.warning : 1), Text(Child(w, 8))) << c.what;
        EXPECT_EQ(c.warning == 0, Enabled(Child(w, 0))) << c.what;
        In([&] { FrDestroy(parent_); });
    }
}

TEST_F(LookDye, AStackNeverFillsMoreSlotsThanItHasDyes) {
    HFrame w = Open(kRed, kPlain);
    // A one-dye stack moved from slot 1 to slot 3 leaves slot 1 empty, on screen too.
    EXPECT_EQ(3, Drop(SlotFrame(w, 3), kRed));
    EXPECT_EQ((std::vector<u32>{0, 0, kRed, 0}), Slots(w));
    EXPECT_EQ(0u, State(SlotFrame(w, 1), 2)[0]);
    EXPECT_EQ(kRed, State(SlotFrame(w, 3), 2)[0]);
    // A stack of two fills two slots; a third place takes the later of them.
    EXPECT_EQ(3, Drop(SlotFrame(w, 1), kBlueStack));
    EXPECT_EQ(3, Drop(SlotFrame(w, 2), kBlueStack));
    EXPECT_EQ((std::vector<u32>{kBlueStack, kBlueStack, kRed, 0}), Slots(w));
    EXPECT_EQ(3, Drop(SlotFrame(w, 4), kBlueStack));
    EXPECT_EQ((std::vector<u32>{kBlueStack, 0, kRed, kBlueStack}), Slots(w));
    EXPECT_EQ(0u, State(SlotFrame(w, 2), 2)[0]);
    // The mix follows the slots: blue, red, blue; the preview has it, and its figure wears the
    // leggings in their slot.
    EXPECT_EQ(0x535u, State(w, 7)[0]);
    HFrame preview = Child(w, 6);
    EXPECT_EQ(0x535u, State(preview, 2)[1]);
    GmDollLook look{};
    In([&] { FrSendMsg(preview, GM_ITEM_QUERY_STATE, nullptr, &look); });
    EXPECT_EQ(kPlain, look.shown[5]);
}

TEST_F(LookDye, ApplySendsTheItemFirstThenFourDyeIdsAndCloses) {
    HFrame w = Open(kRed, kPlain);
    EXPECT_EQ(3, Drop(SlotFrame(w, 3), kBlue));
    ASSERT_TRUE(Enabled(Child(w, 0)));
    Requests({0x70});
    Press(Child(w, 0));
    Sync();
    const std::vector<Message> got = GameGot();
    ASSERT_EQ(0x70u, got.back().id);
    EXPECT_EQ(kPlain, got.back().v[0].n);
    const u32 dyes[2] = {kRed, kBlue};
    EXPECT_EQ(std::string((const char*)dyes, 8), got.back().v[1].bytes) << "the dyes in slot order";
    EXPECT_EQ(std::vector<std::u16string>{IdName(91632)}, g_sounds);
    EXPECT_FALSE(Valid(w));
}

TEST_F(LookDye, SlotsTakeOnlyDyesAndThePreviewOnlyWhatCanBeDyed) {
    HFrame w = Open(kRed, 0);
    HFrame slot2 = SlotFrame(w, 2), preview = Child(w, 6);
    // A piece of armour is no dye; a dye is refused by the preview.
    EXPECT_EQ(0, Drop(slot2, kPlain));
    EXPECT_EQ(0, Drop(preview, kBlue));
    EXPECT_EQ((std::vector<u32>{kRed, 0, 0, 0}), Slots(w));
    // A dye over a slot lights it (icon style bit 0x800) until it leaves.
    i32 accepted = 0;
    u32 dye = kBlue;
    In([&] {
        FrDragMsg m{0, 0, 2, &dye, (uintptr_t)&accepted, 0, 0};
        FrMsgSend(FrResolve(slot2), 40, &m, nullptr);
    });
    EXPECT_EQ(3, accepted);
    EXPECT_EQ(0x800u, State(slot2, 2)[1] & 0x800);
    In([&] { FrMsgSend(FrResolve(slot2), 39, nullptr, nullptr); });
    EXPECT_EQ(0u, State(slot2, 2)[1] & 0x800);
    // The preview takes the armour: the warning moves on from "no item".
    EXPECT_EQ(3, Drop(preview, kPlain));
    EXPECT_EQ(kPlain, State(w, 7)[5]);
    EXPECT_EQ(0u, State(w, 7)[6]);
    // Pressing a filled slot lifts its dye out: the slot is empty and the mix with it.
    HFrame slot1 = SlotFrame(w, 1);
    In([&] {
        FrMouseMsg m{0, 0, 0, 0, 1, 1, 0};
        FrMsgSend(FrResolve(slot1), FR_MSG_MOUSE_DOWN, &m, nullptr);
    });
    EXPECT_EQ((std::vector<u32>{0, 0, 0, 0}), Slots(w));
    EXPECT_EQ(DYE_WARN_NO_DYE, State(w, 7)[6]);
    In([] { FrDragCancel(); });
    // An item that leaves the inventory leaves the window too.
    EXPECT_EQ(3, Drop(slot2, kBlue));
    In([&] {
        u32 gone[2] = {0, kPlain};
        FrPostNotice(0x100000EE, gone, nullptr);
    });
    EXPECT_EQ(0u, State(w, 7)[5]);
    EXPECT_EQ(DYE_WARN_NO_ITEM, State(w, 7)[6]);
}

// A dye that must be confirmed before it is used up: Apply asks with the inventory's item-use
// confirmation (kind 6) and sends nothing; accepting sends the item and every dye of the slots,
// cancelling keeps the window and its dyes; an item that left while the question was open is
// not dyed.
TEST_F(LookDye, ADeferredDyeIsAppliedOnlyOnceItsUseIsConfirmed) {
    In([&] {
        InstallShell(CurrentShell(), [](GmShellCalls& c) { c.confirmUse = MarpConfirmRemovalProc; });
        LookSetDeferredQuery([](u32 item) { return item == kBlue; });
    });
    struct Case {
        const char* what;
        u32 button;       // of the confirmation: 0 accept, 1 cancel
        bool itemLeaves;  // the item to dye leaves the inventory while the question is open
        bool sent;
    };
    const Case cases[] = {
        {"accepted", 0, false, true},
        {"cancelled", 1, false, false},
        {"accepted after the item left", 0, true, false},
    };
    for (const Case& c : cases) {
        HFrame w = Open(kRed, kPlain);
        EXPECT_EQ(3, Drop(SlotFrame(w, 3), kBlue)) << c.what;
        Requests({0x70});
        Press(Child(w, 0));
        EXPECT_TRUE(Requests({0x70}).empty()) << c.what << ": nothing before the answer";
        HFrame confirm = Child(w, 7);
        ASSERT_NE(0u, confirm) << c.what;
        const u32 asked = OnGame([&] {
            u32 item = 0;
            FrSendMsg(confirm, 70, nullptr, &item);
            return item;
        });
        EXPECT_EQ(kBlue, asked) << c.what << ": the question names the deferred dye";
        if (c.itemLeaves)
            In([&] {
                u32 gone[2] = {0, kPlain};
                FrPostNotice(0x100000EE, gone, nullptr);
            });
        Press(Child(confirm, c.button));
        const bool sent = !Requests({0x70}).empty();
        const std::vector<Message> got = GameGot();
        EXPECT_EQ(c.sent, sent) << c.what;
        if (c.sent) {
            EXPECT_EQ(kPlain, got.back().v[0].n);
            const u32 dyes[2] = {kRed, kBlue};
            EXPECT_EQ(std::string((const char*)dyes, 8), got.back().v[1].bytes) << "no dye is lost on the way";
            EXPECT_FALSE(Valid(w));
            continue;
        }
        ASSERT_TRUE(Valid(w)) << c.what;
        EXPECT_EQ((std::vector<u32>{kRed, 0, kBlue, 0}), Slots(w)) << c.what << ": the dyes stay";
        In([&] { FrDestroy(parent_); });
    }
    In([] { LookSetDeferredQuery(nullptr); });
}

TEST(LookDyeMix, CodesShiftInAtTheBottomAndTheLastFourStay) {
    const u32 one[1] = {3}, two[2] = {3, 5}, multi[2] = {0x53, 7}, many[3] = {0x21, 0x43, 0x65};
    EXPECT_EQ(0x3u, DyeMix(1, one));
    EXPECT_EQ(0x35u, DyeMix(2, two));
    EXPECT_EQ(0x357u, DyeMix(2, multi));  // a dye's codes from its lowest nibble up
    EXPECT_EQ(0x3456u, DyeMix(3, many));
}

// ---- the stylist ----

// Profession 1, sex 0, face 2, hair colour 3, hair style 4, skin 1, height field 0 (index 8).
constexpr u32 kWord = 1u << 20 | 2u << 15 | 3u << 10 | 4u << 24 | 1u << 5;

class LookStylist : public Look {
protected:
    void SetUp() override {
        Look::SetUp();
        StartWithInventory();
        In([] {
            const f32 origin[3] = {0, 0, 0};
            f32 scale = 1;
            HModel model = nullptr;
            HComposite c = CpsCreatePlayer(0, 0, kWord, origin, &model, &scale);
            ASSERT_NE(nullptr, c);
            CpsSetDefaultComposite(c);
            HandleClose(c);
            HandleCloseSafe(model);
        });
        ASSERT_EQ(kWord, OnGame([] { return GmHairStyleCurrentWord(); }));
    }
    void TearDown() override {
        if (ctx_) In([] { CpsSetDefaultComposite(nullptr); });
        Look::TearDown();
    }
    void Unlocks(u32 change, u32 sex) {
        In([&] {
            Array<AcctCliFeature>& f = AcctCliGetCtx()->features;
            f.Truncate(0);
            f.Add({HAIR_UNLOCK_CHANGE, change, 0});
            f.Add({HAIR_UNLOCK_SEX, sex, 0});
        });
    }
    // {style, colour, skin, face, height, sex change, largest style, colour, skin, face, unlock}
    std::vector<u32> Choices(HFrame w) { return State(w, 11); }
    void Pick(HFrame w, u32 picker, u32 index) {
        In([&] { FrNotifyParent(FrGetChild(w, picker), 8, (void*)(uintptr_t)index, nullptr); });
    }
};

// The stylist opens on a notice of the server, which may come before the player's inventory:
// its preview is left undressed until then, and its boxes work.
TEST_F(Look, TheStylistOpensBeforeThePlayersInventory) {
    Start(0);
    In([] { FrSetScreenSize(1000, 800); });
    ASSERT_FALSE(OnGame([] { return ItCliHasPlayerInventory(); }));
    HFrame w = Window(GmHairStyleProc, nullptr);
    ASSERT_NE(0u, w);
    ASSERT_NE(0u, Child(w, 4));
    EXPECT_EQ(0u, State(Child(w, 4), 2)[1]);
    Press(Child(w, 13));
    EXPECT_EQ(1u, State(Child(w, 4), 2)[1]);
}

// With no form to place them, the stylist names each picker and the height's slider by a label
// beside it: each label whole, left of its control and level with its top, none over another.
TEST_F(LookStylist, WithoutAFormEachLabelStandsBesideItsControl) {
    // The labels' texts decode at once ("#" and the text id), so they have words to measure.
    CtlDrawCalls draw = CtlDraw();
    draw.setText = gmtest::DecodeTextAtOnce;
    const CtlDrawCalls saved = CtlSetDrawCalls(draw);
    HFrame w = Window(GmHairStyleProc, nullptr);
    CtlSetDrawCalls(saved);
    ASSERT_NE(0u, w);
    struct Rect {
        float x, y, w, h;
    };
    auto rect = [&](u32 id) {
        return OnGame([&] {
            FrPoint at{};
            FrSize size{}, parent{};
            u32 flags = 0;
            FrGetGeometry(FrGetChild(w, id), &at, &size, &parent, &flags);
            return Rect{at.x, at.y, size.w, size.h};
        });
    };
    In([&] {
        FrSetRectAnchored(w, FrPoint{0, 0}, FrSize{640, 620});
        FrLayoutPass();
    });
    // The labels (children 20-24: face, style, colour, height, skin) and what each names.
    const struct { u32 label, control; } pairs[] = {{20, 16}, {21, 14}, {22, 15}, {23, 18}, {24, 17}};
    std::vector<Rect> placed;
    for (const auto& p : pairs) {
        const Rect l = rect(p.label), c = rect(p.control);
        const FrSize needs = OnGame([&] {
            FrSize size{0, 0};
            FrGetLayoutSize(&size, FrGetChild(w, p.label), FrSize{640, 620});
            return size;
        });
        SCOPED_TRACE(p.label);
        EXPECT_GT(needs.w, 0.0f);
        EXPECT_GE(l.w + 0.5f, needs.w) << "the label's words are cut";
        EXPECT_GE(l.h + 0.5f, needs.h) << "the label's words are cut";
        EXPECT_LE(l.x + l.w, c.x) << "left of its control";
        EXPECT_NEAR(c.y + c.h, l.y + l.h, 0.5f) << "level with its control's top";
        for (const Rect& o : placed)
            EXPECT_TRUE(l.y >= o.y + o.h || o.y >= l.y + l.h || l.x >= o.x + o.w || o.x >= l.x + l.w)
                << "over another label";
        placed.push_back(l);
    }
}

TEST_F(LookStylist, TheHeightIsPackedAroundTheMiddleOfItsField) {
    struct Case {
        u32 index, field;
    };
    const Case cases[] = {{0, 8}, {15, 7}, {8, 0}, {7, 15}, {9, 1}};
    for (const Case& c : cases) {
        const u32 word = OnGame([&] { return GmHairStyleMakeWord(64, 32, 32, 32, c.index, 0); });
        EXPECT_EQ(c.field, (word >> 1) & 15) << c.index;
        EXPECT_EQ(c.index, GmHairStyleHeightIndex(word)) << c.index;
        EXPECT_EQ(kWord & ~(15u << 1), word & ~(15u << 1)) << "only the height changes";
    }
    // Values beyond a field's choices leave it; the sex change flips field 6.
    EXPECT_EQ(kWord, OnGame([] { return GmHairStyleMakeWord(64, 32, 32, 32, 16, 0); }));
    EXPECT_EQ(kWord | 1, OnGame([] { return GmHairStyleMakeWord(64, 32, 32, 32, 16, 1); }));
    const u32 all = OnGame([] { return GmHairStyleMakeWord(7, 6, 5, 4, 8, 0); });
    EXPECT_EQ(7u, (all >> 24) & 63);
    EXPECT_EQ(6u, (all >> 10) & 31);
    EXPECT_EQ(5u, (all >> 5) & 31);
    EXPECT_EQ(4u, (all >> 15) & 31);
    // The hair-colour picker shows some styles as others, so the colour can be seen.
    EXPECT_EQ(3u, GmHairStyleShownStyle(3, 0, 17));
    EXPECT_EQ(10u, GmHairStyleShownStyle(1, 1, 20));
    EXPECT_EQ(20u, GmHairStyleShownStyle(1, 0, 20));
}

TEST_F(LookStylist, ApplyWaitsForAChangeAndCostTextNamesItsPrice) {
    Unlocks(2, 1);
    HFrame w = Window(GmHairStyleProc, nullptr);
    ASSERT_NE(0u, w);
    // The current look: nothing changed, Apply disabled, no cost shown; the counts of changes
    // left stand in the info text.
    const std::vector<u32> c = Choices(w);
    EXPECT_EQ((std::vector<u32>{4, 3, 1, 2, 8, 0}), std::vector<u32>(c.begin(), c.begin() + 6));
    EXPECT_FALSE(Enabled(Child(w, 0)));
    EXPECT_FALSE(Shown(Child(w, 11)));
    EXPECT_EQ(OnGame([] { return std::u16string(TextFormat(87540, 1u, 2u, 1u, 1u, 0u)); }), MlText(Child(w, 10)));
    // The pickers offer the profession's choices, each its own option of the list.
    const std::vector<u32> stylePicker = State(Child(w, 14), 4);
    EXPECT_EQ(4u, stylePicker[0]);
    EXPECT_EQ(c[6], stylePicker[1]);
    EXPECT_EQ(2u, stylePicker[2]);
    // A face chosen by pressing its option: changed, the ordinary price.
    HFrame list = OnGame([&] { return CtlViewGetContent(Child(Child(w, 16), 0)); });
    ASSERT_NE(0u, list);
    HFrame option = Child(list, 0);
    ASSERT_NE(0u, option);
    In([&] {
        FrMouseMsg m{0, 0, 0, 0, 1, 1, 0};
        FrMsgSend(FrResolve(option), FR_MSG_MOUSE_DOWN, &m, nullptr);
    });
    EXPECT_EQ(0u, Choices(w)[3]);
    EXPECT_EQ(1u, State(option, 2)[0]) << "the chosen option is marked";
    EXPECT_TRUE(Enabled(Child(w, 0)));
    EXPECT_TRUE(Shown(Child(w, 11)));
    EXPECT_EQ(TextOf(87541), MlText(Child(w, 11)));
    // The face chosen back: nothing changed again.
    Pick(w, 16, 2);
    EXPECT_FALSE(Enabled(Child(w, 0)));
    EXPECT_FALSE(Shown(Child(w, 11)));
    // The sex box alone is a change, of the second unlock's price.
    Press(Child(w, 12));
    EXPECT_EQ(1u, Choices(w)[5]);
    EXPECT_TRUE(Enabled(Child(w, 0)));
    EXPECT_EQ(TextOf(87542), MlText(Child(w, 11)));
    // The head gear box shows the preview's head gear.
    EXPECT_EQ(0u, State(Child(w, 4), 2)[1]);
    Press(Child(w, 13));
    EXPECT_EQ(1u, State(Child(w, 4), 2)[1]);
}

TEST_F(LookStylist, OnePastTheLastWrapsToTheFirstAndBeyondItClamps) {
    Unlocks(1, 1);
    HFrame w = Window(GmHairStyleProc, nullptr);
    const std::vector<u32> c = Choices(w);
    const u32 pickers[4] = {14, 15, 17, 16}, slots[4] = {0, 1, 2, 3}, largest[4] = {c[6], c[7], c[8], c[9]};
    for (u32 i = 0; i < 4; i++) {
        ASSERT_LT(largest[i], 64u) << "the profession offers choices";
        Pick(w, pickers[i], largest[i]);
        EXPECT_EQ(largest[i], Choices(w)[slots[i]]);
        Pick(w, pickers[i], largest[i] + 1);
        EXPECT_EQ(0u, Choices(w)[slots[i]]) << "picker " << pickers[i];
        Pick(w, pickers[i], largest[i] + 7);
        EXPECT_EQ(largest[i], Choices(w)[slots[i]]) << "picker " << pickers[i];
    }
    // The slider's height: one past 15 wraps as well.
    In([&] { FrNotifyParent(FrGetChild(w, 18), 8, (void*)(uintptr_t)16, nullptr); });
    EXPECT_EQ(0u, Choices(w)[4]);
}

TEST_F(LookStylist, RandomChoosesEveryFeatureButTheHeight) {
    Unlocks(1, 1);
    HFrame w = Window(GmHairStyleProc, nullptr);
    In([&] { FrNotifyParent(FrGetChild(w, 18), 8, (void*)(uintptr_t)3, nullptr); });
    std::vector<u32> seen;
    for (u32 round = 0; round < 12; round++) {
        Press(Child(w, 3));
        const std::vector<u32> c = Choices(w);
        EXPECT_EQ(3u, c[4]) << "round " << round;
        EXPECT_LE(c[0], c[6]);
        EXPECT_LE(c[1], c[7]);
        EXPECT_LE(c[2], c[8]);
        EXPECT_LE(c[3], c[9]);
        seen.push_back(c[0] << 24 | c[1] << 16 | c[2] << 8 | c[3]);
    }
    std::sort(seen.begin(), seen.end());
    EXPECT_GT(std::unique(seen.begin(), seen.end()) - seen.begin(), 1) << "the choices vary";
}

TEST_F(LookStylist, AnAcceptedChangeSendsThePackedWordForTheUnlockItCosts) {
    struct Case {
        const char* what;
        u32 change, sex;
        bool sexChange;
        u32 unlock;
        bool payable;
    };
    const Case cases[] = {
        {"an ordinary change", 1, 1, false, HAIR_UNLOCK_CHANGE, true},
        {"no ordinary change left", 0, 1, false, HAIR_UNLOCK_SEX, true},
        {"a sex change", 1, 1, true, HAIR_UNLOCK_SEX, true},
        {"no sex change left", 1, 0, true, HAIR_UNLOCK_SEX, false},
        {"nothing left", 0, 0, false, HAIR_UNLOCK_SEX, false},
    };
    for (const Case& c : cases) {
        Unlocks(c.change, c.sex);
        g_sounds.clear();
        HFrame w = Window(GmHairStyleProc, nullptr);
        Pick(w, 14, 0);
        if (c.sexChange) Press(Child(w, 12));
        Press(Child(w, 0));
        HFrame box = Child(w, 19);
        ASSERT_NE(0u, box) << c.what;
        EXPECT_EQ(c.unlock, State(w, 11)[10]) << c.what;
        // A confirmation with two buttons, or the notice with one.
        EXPECT_EQ(c.payable, OnGame([&] { return FrTestStyle(box, 0x200000) != 0; })) << c.what;
        Requests({0x5B});
        In([&] { FrNotifyParent(box, 11, nullptr, nullptr); });
        const std::vector<Request> sent = Requests({0x5B});
        if (c.payable) {
            ASSERT_EQ(1u, sent.size()) << c.what;
            const u32 word = OnGame([&] { return GmHairStyleMakeWord(0, 32, 32, 32, 16, c.sexChange); });
            EXPECT_EQ((std::vector<u64>{word}), sent[0].fields) << c.what;
            EXPECT_EQ(std::vector<std::u16string>{IdName(144759)}, g_sounds) << c.what;
            EXPECT_FALSE(Valid(w)) << c.what;
        } else {
            EXPECT_TRUE(sent.empty()) << c.what;
            EXPECT_TRUE(Valid(w)) << c.what;
        }
        if (Valid(parent_)) In([&] { FrDestroy(parent_); });
    }
}

}  // namespace
