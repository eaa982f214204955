// Character creation's previews: the doll that dresses the stage's new character slot by slot
// (what each step shows, a profession change, items whose files must be downloaded first and
// the indicator meanwhile, nothing while the new character is being played) and the sex page's
// portraits (live targets, re-made when the device was reset, fixed pictures without targets).
#include "Base/Rtl/File.h"
#include "Gr/GrDev.h"
#include "Host/Gfx/HostGfx.h"
#include "Ui/CrFixture.h"

using namespace crtest;

namespace crpreviewtest {
namespace {

// Items on the preview agent: weapons in slots 0 and 1, torso 2, head 4; each with its own
// (non-composite) data file, stored or not.
enum : u32 {
    kSword = 801,
    kShield = 802,
    kTunic = 803,
    kHood = 804,
    kFileFirst = 0x3000,
};

class CrPreviewTest : public CrFixture {
protected:
    void Store(u32 file) {
        In([&] {
            u32 error = 0;
            HFile f = FileArchiveOpenId(nullptr, file, 0, FILE_OPEN_WRITE, &error);
            ASSERT_NE(nullptr, f);
            FileWrite(f, "item", 4);
            HandleClose(f);
        });
    }
    void Dress(bool storeTunic = true) {
        MakeInventory();
        const u32 items[4][2] = {{kSword, 0}, {kShield, 1}, {kTunic, 2}, {kHood, 4}};
        for (auto& i : items) {
            if (i[0] != kTunic || storeTunic) Store(kFileFirst + i[0]);
            MakeItem(i[0], 3, kFileFirst + i[0]);
            Equip(i[0], i[1]);
        }
        // The server's answers as the slots' items arrive.
        for (auto& i : items) In([&] { CrContextOnItemAdded(context_, i[0]); });
    }
    void GoTo(u32 state) {
        In([&] { CrContextSetState(context_, state); });
        Run(2);
    }
    std::vector<u32> Worn() { return std::vector<u32>(g_pregame.worn, g_pregame.worn + 9); }
    HFrame Indicator() {
        HFrame f = 0;
        In([&] { f = FrGetChild(FrGetChild(screen_, CR_PAGE_DOLL), 0); });
        return f;
    }
};

}  // namespace

// The appearance and name steps never show the weapons (0, 1) or the head (4); the body step
// shows the weapons, and the head once the head gear is on.
TEST_F(CrPreviewTest, EachStepShowsItsSlots) {
    StartGame();
    CreateScreen();
    Dress();
    struct Case {
        u32 state, showHead;
        std::vector<u32> worn;
    } cases[] = {
        {CR_STATE_APPEARANCE, 1, {0, 0, kTunic, 0, 0, 0, 0, 0, 0}},
        {CR_STATE_BODY, 0, {kSword, kShield, kTunic, 0, 0, 0, 0, 0, 0}},
        {CR_STATE_BODY, 1, {kSword, kShield, kTunic, 0, kHood, 0, 0, 0, 0}},
        {CR_STATE_NAME, 1, {0, 0, kTunic, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        In([&] {
            if (c.showHead) CrContextSetFlags(context_, CR_FLAG_SHOW_HEAD);
            else CrContextClearFlags(context_, CR_FLAG_SHOW_HEAD);
        });
        GoTo(c.state);
        EXPECT_EQ(c.worn, Worn()) << c.state << " " << c.showHead;
    }
    // A profession change clears all nine slots before anything else is put on.
    g_pregame.pairs.clear();
    In([&] { CrContextSetProfession(context_, 2); });
    ASSERT_GE(g_pregame.pairs.size(), 9u);
    for (u32 slot = 0; slot < 9; slot++) EXPECT_EQ((std::pair<u32, u32>{0, slot}), g_pregame.pairs[slot]);
    ASSERT_FALSE(g_pregame.appearances.empty());
    In([&] { EXPECT_EQ(CrContextGetAppearance(context_), g_pregame.appearances.back()); });
}

// An item whose data file is not stored waits: its slot stays empty and the indicator shows the
// slot's icon; once the file is there the item is put on and the icon goes.
TEST_F(CrPreviewTest, AnItemWaitsForItsFiles) {
    StartGame();
    CreateScreen();
    GoTo(CR_STATE_APPEARANCE);
    Dress(false);
    Run(3);
    EXPECT_EQ(0u, g_pregame.worn[2]);
    HFrame indicator = Indicator();
    ASSERT_NE(0u, indicator);
    auto icon = [&] {
        HFrame f = 0;
        In([&] { f = FrGetChild(indicator, 2 + 1); });
        return f;
    };
    EXPECT_NE(0u, icon()) << "the torso's icon";
    Store(kFileFirst + kTunic);
    Run(3);
    EXPECT_EQ((u32)kTunic, g_pregame.worn[2]);
    Run(60);
    EXPECT_EQ(0u, icon()) << "faded out and gone";
}

// While the new character is being played nothing is opened and no slot changes.
TEST_F(CrPreviewTest, NothingChangesWhilePlaying) {
    StartGame();
    CreateScreen();
    GoTo(CR_STATE_APPEARANCE);
    Dress(false);
    Run(2);
    In([&] {
        static const u8 data[4] = {};
        MsCliCharacterNotice n{{1, 2, 3, 4}, u"Mira", 148, 0, data};
        FrPostNotice(0x10000093, &n, nullptr);
    });
    Store(kFileFirst + kTunic);
    Run(5);
    EXPECT_EQ(0u, g_pregame.worn[2]);
}

// With render targets the sex cards show live portraits, made again after the device was reset;
// without them (or when they cannot be made) the fixed pictures show.
TEST_F(CrPreviewTest, PortraitsOrFixedPictures) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    const u32 kRed = 0xD02020, kBlue = 0x2020D0;
    auto pictures = [&] {
        PutBmp(164461, 64, 64, kRed);
        PutBmp(164462, 64, 64, kBlue);
    };
    auto seen = [&](u32 rgb) {
        u32 n = 0;
        for (u32 y = 0; y < g_height; y += 2)
            for (u32 x = 0; x < g_width; x += 2) n += Near(Pixel(x, y), rgb, 24);
        return n;
    };
    StartGame(pictures);
    CreateScreen();
    In([&] { CrContextSetState(context_, CR_STATE_SEX); });
    Run(40);
    HGrTexture first[2] = {}, again[2] = {};
    In([&] { CrSexGetTargets(first); });
    ASSERT_NE(nullptr, first[0]);
    ASSERT_NE(nullptr, first[1]);
    EXPECT_EQ(0u, seen(kRed)) << "portraits, not the fixed pictures";
    In([] { GrDeviceFinish(nullptr); });
    Run(3);
    In([&] { CrSexGetTargets(again); });
    EXPECT_NE(nullptr, again[0]);
    EXPECT_TRUE(again[0] != first[0] || again[1] != first[1]) << "made again after the reset";

    StopUi();
    HostGfxAdapterProfile profile = HostGfxDefaultProfile();
    profile.renderTargetFormats.clear();
    HostGfxSetAdapters({profile});
    StartGame(pictures);
    CreateScreen();
    In([&] { CrContextSetState(context_, CR_STATE_SEX); });
    Run(40);
    In([&] { CrSexGetTargets(first); });
    EXPECT_EQ(nullptr, first[0]);
    EXPECT_GT(seen(kRed), 50u) << "the first fixed picture";
    EXPECT_GT(seen(kBlue), 50u) << "the second fixed picture";
}

}  // namespace crpreviewtest
