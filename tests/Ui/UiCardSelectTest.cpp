// The card-select control: where the cards stand on the arc, the scroll's bounds, the keys
// that move the choice (wrapping, skipping disabled cards), the notifications to its owner,
// and the cards drawn over the screen.
#include <algorithm>
#include <tuple>
#include <vector>

#include "Gr/GrMaterial.h"
#include "Gr/GrTexture.h"
#include "Ui/UiCardModel.h"
#include "Ui/UiCardSelect.h"
#include "Ui/UiTestHarness.h"

using namespace uitest;

namespace {

const u32 kPicture = 880001;
const u32 kGlowPicture = 164397;

struct Told {
    u32 code, value, index;
};
std::vector<Told> g_told;

u32 OwnerProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code == 6 || n->code == 7) {
            const UiCardSelectNotice* c = (const UiCardSelectNotice*)n->in;
            g_told.push_back({n->code, c->value, c->index});
        } else if (n->code == 8) {
            g_told.push_back({8, 0, (u32)(uintptr_t)n->in});
        }
    }
    return FrDefProc(r, in, out);
}

class UiCardSelectTest : public UiFixture {
protected:
    HFrame owner_ = 0, cards_ = 0;

    void SetUp() override {
        UiFixture::SetUp();
        g_told.clear();
    }
    u32 Start() {
        return StartUi(true, [] {
            PutBmp(kPicture, 64, 64, 0xF08020);
            PutBmp(kGlowPicture, 64, 16, 0x20F020);  // the glow's texture: green
        });
    }
    // The control over the whole screen with n cards (those in `disabled` greyed).
    void Make(u32 n, u32 slots, std::vector<u32> disabled = {}) {
        In([&] {
            // The login dialog under the cards keeps the keyboard focus in its fields; the
            // cards are driven by their keys as on a page of their own.
            FrSetFocus(0);
            owner_ = FrCreate(Root(), 0, 50, OwnerProc, 0, nullptr);
            FrSetRectAnchored(owner_, FrPoint{0, 0}, FrSize{1024, 768});
            UiCardSelectParam p{0.6f, 0.9f, 0.4f, 1.2f, 1.0f, slots};
            cards_ = FrCreate(owner_, 128, 1, UiCardSelectProc, (uintptr_t)&p, nullptr);
            // The picture: an orange texture from the archive.
            HGrTexture texture = GrTextureLoad(UiIdName(kPicture), 64);
            const u32 op = 0, arg = 384;
            HGrMaterial material = GrMaterialCreate(1, &texture, &op, &arg, nullptr, nullptr, 256, 0);
            HandleCloseSafe(texture);
            for (u32 i = 0; i < n; i++) {
                UiCardSelectAdd a{1, material, 0, 0, 1, 1};
                for (u32 d : disabled) a.enabled &= d != i;
                FrSendMsg(cards_, 70, &a, nullptr);
            }
            HandleCloseSafe(material);
        });
    }
    UiCardSelectState State() {
        UiCardSelectState s{};
        In([&] { EXPECT_EQ(1u, UiCardSelectGetState(cards_, &s)); });
        return s;
    }
    void Key(u32 key) {
        In([&] {
            FrKeyDown(key, 0, 0);
            FrKeyUp(key, 0, 0);
        });
    }
    i32 Current() { return State().current; }
};

// The cards are spread evenly over the places, centred: two of four places stand at 1/3 and
// 2/3; six on four places run off both ends and may scroll by 5/6 either way.
TEST_F(UiCardSelectTest, CardsStandEvenlyAndScrollWithinBounds) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start());
    Make(2, 4);
    In([&] {
        EXPECT_NEAR(1.0f / 3, UiCardSelectPathPosition(cards_, 0), 1e-5f);
        EXPECT_NEAR(2.0f / 3, UiCardSelectPathPosition(cards_, 1), 1e-5f);
        u32 inView = 0;
        FrSendMsg(cards_, 75, (void*)(uintptr_t)1, &inView);
        EXPECT_EQ(1u, inView);
        FrDestroy(owner_);
    });
    Make(6, 4);
    In([&] {
        for (u32 i = 0; i < 6; i++)
            EXPECT_NEAR(0.5f - 2.5f / 3 + (float)i / 3, UiCardSelectPathPosition(cards_, i), 1e-5f) << i;
        u32 inView = 1;
        FrSendMsg(cards_, 75, (void*)(uintptr_t)0, &inView);
        EXPECT_EQ(0u, inView);
        FrSendMsg(cards_, 75, (void*)(uintptr_t)2, &inView);
        EXPECT_EQ(1u, inView);
    });
    // Choosing the last card scrolls it into view; the scroll never passes 5/6.
    for (int i = 0; i < 6; i++) Key(28);  // backwards from none: the last card first
    Frames(200);
    UiCardSelectState s = State();
    EXPECT_GE(s.scroll, -5.0f / 6 - 1e-4f);
    EXPECT_LE(s.scroll, 5.0f / 6 + 1e-4f);
    In([&] {
        float p = UiCardSelectPathPosition(cards_, (u32)Current());
        EXPECT_GE(p, 0.0f);
        EXPECT_LE(p, 1.0f);
    });
}

// The cursor keys move the choice forwards (30, 31) and backwards (28, 29), wrapping and
// skipping disabled cards; each choice tells the owner (7, not confirmed); disabling the
// current card moves the choice on.
TEST_F(UiCardSelectTest, KeysWrapAndSkipDisabledCards) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start());
    Make(4, 6, {2});
    EXPECT_EQ(-1, Current());
    Key(30);
    EXPECT_EQ(0, Current());
    Key(30);
    EXPECT_EQ(1, Current());
    Key(31);
    EXPECT_EQ(3, Current());  // 2 is disabled
    Key(30);
    EXPECT_EQ(0, Current());  // wraps
    Key(28);
    EXPECT_EQ(3, Current());
    Key(29);
    EXPECT_EQ(1, Current());
    std::vector<u32> chosen;
    for (const Told& t : g_told)
        if (t.code == 7) {
            EXPECT_EQ(0u, t.value);
            chosen.push_back(t.index);
        }
    EXPECT_EQ((std::vector<u32>{0, 1, 3, 0, 3, 1}), chosen);
    In([&] {
        EXPECT_TRUE(UiCardSelectCardFlags(cards_, 1) & UI_CARD_SELECTED);
        EXPECT_FALSE(UiCardSelectCardFlags(cards_, 3) & UI_CARD_SELECTED);
    });

    // Disabling the current card: the next enabled one (wrapping past the disabled 2).
    g_told.clear();
    In([&] { FrSendMsg(cards_, 72, (void*)(uintptr_t)1, nullptr); });
    EXPECT_EQ(3, Current());
    ASSERT_EQ(1u, g_told.size());
    EXPECT_EQ(7u, g_told[0].code);
    EXPECT_EQ(3u, g_told[0].index);
    // Enabled again, and made current without a word to the owner.
    In([&] {
        FrSendMsg(cards_, 73, (void*)(uintptr_t)1, nullptr);
        FrSendMsg(cards_, 77, (void*)(intptr_t)1, nullptr);
    });
    EXPECT_EQ(1, Current());
    EXPECT_EQ(1u, g_told.size());
    // Every card disabled: the keys do nothing.
    In([&] {
        for (u32 i = 0; i < 4; i++) FrSendMsg(cards_, 72, (void*)(uintptr_t)i, nullptr);
    });
    i32 before = Current();
    Key(30);
    EXPECT_EQ(before, Current());
    In([&] { EXPECT_ED_ASSERT_IN(FrSendMsg(cards_, 72, (void*)(uintptr_t)4, nullptr), "UiCardSelect"); });
}

// The cards fly in and are drawn over what is behind them: the picture changes where the
// cards stand and stays the same at the screen's edge.
TEST_F(UiCardSelectTest, CardsAreDrawnWhereTheyStand) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start());
    Frames(2);
    std::vector<u32> before = g_pixels;
    Make(3, 5);
    Frames(120);  // the entry is over
    UiCardSelectState s = State();
    EXPECT_EQ(2u, s.entryPhase);
    In([&] {
        for (u32 i = 0; i < 3; i++) EXPECT_TRUE(UiCardSelectCardFlags(cards_, i) & UI_CARD_VISIBLE) << i;
    });
    u32 changed = 0;
    for (size_t i = 0; i < g_pixels.size(); i++) changed += ((g_pixels[i] ^ before[i]) & 0xFFFFFF) != 0;
    EXPECT_GT(changed, 5000u);
    EXPECT_EQ(0x231511u, Pixel(0, 0));
    EXPECT_EQ(0x231511u, Pixel(1023, 767));
}

// The current card wears the glow around its edge (its texture green here); no card does
// while none is current, and the glow moves with the choice.
TEST_F(UiCardSelectTest, TheCurrentCardGlows) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, Start());
    Make(3, 5);
    Frames(30, 50);
    auto green = [] {
        u32 n = 0;
        i32 left = 1024, right = -1;
        for (size_t i = 0; i < g_pixels.size(); i++) {
            i32 r = g_pixels[i] >> 16 & 0xFF, g = g_pixels[i] >> 8 & 0xFF, b = g_pixels[i] & 0xFF;
            if (g > r + 60 && g > b + 60) {
                n++;
                left = std::min(left, (i32)(i % 1024));
                right = std::max(right, (i32)(i % 1024));
            }
        }
        return std::tuple<u32, i32, i32>{n, left, right};
    };
    EXPECT_EQ(0u, std::get<0>(green())) << "no card is current";
    Key(30);
    Frames(2, 50);
    auto [first, firstLeft, firstRight] = green();
    EXPECT_GT(first, 200u);
    Key(30);
    Frames(2, 50);
    auto [second, secondLeft, secondRight] = green();
    EXPECT_GT(second, 200u);
    EXPECT_GT(secondLeft, firstRight) << "the second card stands right of the first";
}

}  // namespace
