// The item icon: what it draws for a style, an item and its quantity (the models, cells and
// colour of its last rebuild), its tooltip, and the waiting picture that stays only until the
// item's content file is local.
#include <cstring>

#include "Fr/FrInt.h"
#include "Gm/Item/ItemFixture.h"

using namespace ittest;

namespace {

// Make creates the icon, Send changes it by request number, and Draw runs the pass that rebuilds
// it. A test has to call Draw after a Send before the look can show the change.
class GmItemImage : public ItemFixture {
protected:
    HFrame Icon(u32 style, u32 item, u32 source = 0) {
        // The record lives on this stack frame, so the pointer handed to Make is good only until
        // Icon returns.
        const GmItemImageParam p = {style, 0, item, source};
        // With neither item nor style the icon is created from a null parameter, and source is
        // then dropped. Icon(0, 0) takes this path.
        const GmItemImageParam* pp = item || style ? &p : nullptr;
        return Make(0, 2, GmCtlItemImageProc, pp);
    }
    // A draw that asks for the content (flag 0x20), as the framework's draw pass does.
    GmItemImageLook Draw(HFrame icon) {
        GmItemImageLook look{};
        // Layout and content update run before the look is read, so it reports this pass and not
        // the one before.
        In([&] {
            FrLayoutPass();
            FrContentUpdate(0);
            GmCtlItemImageGetLook(icon, &look);
        });
        return look;
    }
    // The models the frame holds on a content layer.
    size_t OnLayer(HFrame icon, u32 layer) {
        std::vector<HGrModel> models;
        In([&] { FrContentCollectLayer(FrResolve(icon), layer, &models); });
        return models.size();
    }
    void Send(HFrame icon, u32 request, uintptr_t value) {
        In([&] { FrSendMsg(icon, request, (void*)value, nullptr); });
    }
    // A slot without a digit reads -1, so 250 gives 2, 5, 0, -1.
    std::vector<i32> Digits(const GmItemImageLook& l) { return {l.digits[0], l.digits[1], l.digits[2], l.digits[3]}; }
};

// The label codes sit at the ends of their runs and one step past them: 0x20 gives cell 10 and
// 0x2B, 11 further on, gives 21, while 0x2C has no cell.
TEST_F(GmItemImage, LabelCodesDigitsAndRarityColours) {
    const struct {
        u32 code, cell;
    } labels[] = {{0x31, 0},
                  {0x39, 8},
                  {0x60, 0},
                  {0x68, 8},
                  {0x30, 9},
                  {0x5F, 9},
                  {0x20, 10},
                  {0x2B, 21},
                  {0x2C, GM_ITEM_LABEL_NONE},
                  {0, GM_ITEM_LABEL_NONE},
                  {0x3A, GM_ITEM_LABEL_NONE}};
    for (const auto& l : labels) EXPECT_EQ(l.cell, GmCtlItemImageLabelCell(l.code)) << std::hex << l.code;
    // Quantities 0 and 1 give no digits, and anything above 9999 is held at 9999 because there are
    // only four slots.
    const struct {
        u32 quantity;
        std::vector<u32> digits;
    } quantities[] = {{0, {}},
                      {1, {}},
                      {2, {2}},
                      {10, {1, 0}},
                      {250, {2, 5, 0}},
                      {1005, {1, 0, 0, 5}},
                      {9999, {9, 9, 9, 9}},
                      {10000, {9, 9, 9, 9}},
                      {65535, {9, 9, 9, 9}}};
    for (const auto& q : quantities) {
        u32 out[4] = {};
        const u32 n = GmCtlItemImageDigits(q.quantity, out);
        // The returned count bounds the range, so unused slots of out are not compared.
        EXPECT_EQ(q.digits, std::vector<u32>(out, out + n)) << q.quantity;
    }
    // The pairs fix the precedence: 0x10000000 turns the green of 0x10 into red, and 0x400000 wins
    // over 0x20000.
    const struct {
        u32 flags, colour;
    } colours[] = {{0x10 | 0x10000000, 0xFFED1C24},  {0x10, 0xFF00FF00}, {0x400000, 0xFFAF78FF}, {0x20000, 0xFFFFD232},
                   {0x400000 | 0x20000, 0xFFAF78FF}, {0, 0xFFFFFFFF}};
    for (const auto& c : colours) EXPECT_EQ(c.colour, GmCtlItemImageRarityColor(c.flags)) << std::hex << c.flags;
}

TEST_F(GmItemImage, QuantityDigitsMarksAndLabelByStyle) {
    StartWithInventory();
    MakeItem(40, 11, 250);
    MakeItem(41, 11, 1, kBag0, 1);
    HFrame icon = Icon(GM_ITEM_IMAGE_QUANTITY | GM_ITEM_IMAGE_MARK_A | GM_ITEM_IMAGE_MARK_B, 40);
    // Request 74 sets the label code. 0x33 is two past 0x31, hence the label cell 2 expected
    // below.
    Send(icon, 74, 0x33);
    GmItemImageLook look = Draw(icon);
    EXPECT_EQ(std::vector<i32>({2, 5, 0, -1}), Digits(look)) << "models 6-8";
    EXPECT_EQ(3u, OnLayer(icon, 6)) << "three digits on the frame's layer 6";
    EXPECT_EQ(2u, OnLayer(icon, 5)) << "mark B and the label";
    EXPECT_EQ(2u, look.mark) << "mark B wins over mark A";
    EXPECT_EQ(2u, look.label);
    EXPECT_EQ(0, look.background);
    EXPECT_EQ(0, look.cover);
    EXPECT_EQ(255u, look.alpha);
    // 0x3FF is ten set bits, one for each model, including those whose look stays at 0 here.
    EXPECT_EQ(0x3FFu, look.models) << "every model is made for an item";

    u32 quantity = 0;
    // Request 71 writes its answer through the last argument, the quantity in effect: the item's
    // own 250 first, then the override of 10.
    In([&] { FrSendMsg(icon, 71, nullptr, &quantity); });
    EXPECT_EQ(250u, quantity);
    // An override shows after the next rebuild that clears the content.
    Send(icon, 72, 10);
    In([&] { FrSendMsg(icon, 71, nullptr, &quantity); });
    EXPECT_EQ(10u, quantity);
    // Request 73 replaces the whole style. Leaving out both mark bits is what brings the mark to
    // 0, and the digits now come from the override.
    Send(icon, 73, GM_ITEM_IMAGE_QUANTITY);
    look = Draw(icon);
    EXPECT_EQ(std::vector<i32>({1, 0, -1, -1}), Digits(look));
    EXPECT_EQ(0u, look.mark);

    const GmItemImageSet one = {0, 41, 0};
    In([&] { FrSendMsg(icon, 75, (void*)&one, nullptr); });
    // A value of -1 withdraws the override of 10, so the quantity of item 41 itself, 1, decides
    // the digits.
    Send(icon, 72, (uintptr_t)-1);
    look = Draw(icon);
    EXPECT_EQ(std::vector<i32>({-1, -1, -1, -1}), Digits(look)) << "a quantity of 1 shows no digits";
    EXPECT_EQ(0u, OnLayer(icon, 6));
}

TEST_F(GmItemImage, CoverBackgroundAndRarityFollowTheStyle) {
    StartWithInventory();
    MakeItem(42, 11, 1, kBag0, 0, 0x10);  // a green item
    // The colour column turns green only where rarity is 1 and the background is 0. Backgrounds 3,
    // 2 and -1 leave the icon white even for this item.
    const struct {
        u32 style, rarity;
        i32 background, cover;
        // COVER_1 alone gives cover 1, with GHOST cover 2, and with DARK as well cover 3. GHOST
        // also lowers alpha to 192.
        u32 colour, alpha;
    } cases[] = {
        {0, 1, 0, 0, 0xFF00FF00, 255},
        {0, 0, 0, 0, 0xFFFFFFFF, 255},
        {GM_ITEM_IMAGE_DARK | GM_ITEM_IMAGE_GHOST | GM_ITEM_IMAGE_COVER_1, 1, 3, 3, 0xFFFFFFFF, 192},
        {GM_ITEM_IMAGE_GHOST | GM_ITEM_IMAGE_COVER_1, 1, 0, 2, 0xFF00FF00, 192},
        {GM_ITEM_IMAGE_COVER_1, 1, 0, 1, 0xFF00FF00, 255},
        {GM_ITEM_IMAGE_DRAGGED, 1, 2, 0, 0xFFFFFFFF, 255},
        {0x2, 1, -1, 0, 0xFFFFFFFF, 255},
    };
    HFrame icon = Icon(0, 42);
    // One icon goes through every case, so a value left over from the previous style would fail
    // the next one.
    for (const auto& c : cases) {
        // The flag is set before the style request and the draw, so the rebuild reads the rarity
        // setting of its own case.
        In([&] { PrSetFlag(88, c.rarity); });
        Send(icon, 73, c.style);
        const GmItemImageLook look = Draw(icon);
        EXPECT_EQ(c.background, look.background) << std::hex << c.style;
        EXPECT_EQ(c.cover, look.cover) << std::hex << c.style;
        EXPECT_EQ(c.colour, look.color) << std::hex << c.style << " rarity " << c.rarity;
        EXPECT_EQ(c.alpha, look.alpha) << std::hex << c.style;
    }
    // Without an item: background and cover only.
    HFrame empty = Icon(0, 0);
    const GmItemImageLook look = Draw(empty);
    EXPECT_EQ((1u << 0) | (1u << 3), look.models);
    EXPECT_EQ(0xFFFFFFFFu, look.color);
}

TEST_F(GmItemImage, TooltipFollowsItemAndStyle) {
    StartWithInventory();
    MakeItem(43, 11, 7);
    HFrame icon = Icon(0, 43);
    // The tooltip the framework shows for the frame under the pointer: its procedure.
    const auto tip = [&](HFrame f) {
        // Stays null when no tooltip frame exists or when it runs neither procedure.
        FrProc shown = nullptr;
        In([&] {
            FrTipSetOwner(FrResolve(f));
            HFrame t = FrGetChild(0, 0xFFFFFFFFu);
            for (FrProc p : {(FrProc)GmTipItemProc, (FrProc)GmTipItemQuantityProc})
                if (t && FrHasProc(t, p)) shown = p;
            // Clearing the owner keeps one call's tooltip from being found by the next.
            FrTipSetOwner(nullptr);
        });
        return shown;
    };
    EXPECT_EQ((FrProc)GmTipItemProc, tip(icon));
    Send(icon, 72, 3);
    EXPECT_EQ((FrProc)GmTipItemQuantityProc, tip(icon)) << "a fixed quantity";
    const GmItemImageSet none = {0, 0, 0};
    // Item 0 empties the icon, and the tooltip goes with it, although the quantity of 3 was fixed
    // before.
    In([&] { FrSendMsg(icon, 75, (void*)&none, nullptr); });
    EXPECT_EQ(0u, OnGame([&] { return FrHasTip(icon); }));
    HFrame ghost = Icon(GM_ITEM_IMAGE_GHOST, 43);
    EXPECT_EQ(0u, OnGame([&] { return FrHasTip(ghost); })) << "a drag picture has no tooltip";
}

TEST_F(GmItemImage, WaitsForTheContentFileOnce) {
    StartWithInventory();
    const u32 file = 0x7A001;  // not in the archive yet
    MakeItem(44, 11, 1, kBag0, 0, 0, file);
    // This file is stored before its item is drawn, which makes item 45 the local counterpart to
    // item 44.
    PutFile(0x7A002);
    MakeItem(45, 11, 1, kBag0, 1, 0, 0x7A002);
    HFrame local = Icon(0, 45);
    Draw(local);
    EXPECT_EQ(0u, Child(local, 0)) << "a local item never waits";

    HFrame icon = Icon(0, 44);
    Draw(icon);
    HFrame waiting = Child(icon, 0);
    ASSERT_NE(0u, waiting);
    In([&] {
        EXPECT_EQ(1, FrResolve(waiting)->rel.z);
        EXPECT_EQ(0u, FrResolve(waiting)->mouse.options) << "it takes no mouse input";
    });
    // Each tick advances the frame timers by 0.1 s. The first runs while the file is still absent,
    // the second after it has been stored.
    const auto tick = [&] { In([&] { FrTimersAdvance(0.1f); }); };
    tick();
    EXPECT_EQ(0u, OnGame([&] { return FrResolve(waiting)->content.fadeMode; })) << "not yet";
    PutFile(file);
    tick();
    // The arrival of the file starts a fade to 0 over 0.75 s. It does not destroy the frame, so
    // the handle remains valid.
    In([&] {
        const FrContentPart& c = FrResolve(waiting)->content;
        EXPECT_EQ(1u, c.fadeMode);
        EXPECT_EQ(0.0f, c.fadeTo);
        EXPECT_EQ(0.75f, c.fadeDuration);
    });
    EXPECT_TRUE(Valid(waiting)) << "the faded picture stays until the item changes";
    Draw(icon);
    EXPECT_EQ(waiting, Child(icon, 0)) << "no second waiting picture";
    // Setting the same item again still counts as a change: it destroys the old waiting picture,
    // and the draw that follows makes no new one.
    const GmItemImageSet again = {0, 44, 0};
    In([&] { FrSendMsg(icon, 75, (void*)&again, nullptr); });
    EXPECT_FALSE(Valid(waiting));
    Draw(icon);
    EXPECT_EQ(0u, Child(icon, 0)) << "the file is local now";
}

}  // namespace
