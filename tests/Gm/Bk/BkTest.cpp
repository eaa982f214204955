// The book reader: the turning model (its smoothing against reference figures, the releases
// that turn a page, corner clicks, long jumps and their sounds), the page frame's geometry,
// and the "Book" host over the loopback item server: opening, toggling, reopening in place,
// closing, the close key, the requests the server receives, the contents ranges and the pages
// a person sees, and the book items and rows that are refused.
#include <cmath>
#include <map>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlDraw.h"
#include "Fr/FrInt.h"
#include "Gm/Bk/BkInt.h"
#include "Gm/GmDecodedTexts.h"
#include "Gm/GmTestShell.h"
#include "Gm/Inv/InvFixture.h"
#include "Pr/Pr.h"
#include "Support/TestLog.h"

using namespace invtest;

namespace {

// ---- the turning model ----

std::vector<u32> g_turnSounds;
void RecordTurnSound(u32 id) { g_turnSounds.push_back(id); }

class BkModel : public ::testing::Test {
protected:
    void SetUp() override {
        g_turnSounds.clear();
        BkSetTurnSoundHook(RecordTurnSound);
    }
    void TearDown() override { BkSetTurnSoundHook(nullptr); }
    // A book of `spreads` spreads open on `at`.
    static BookTurnModel Open(u32 spreads, u32 at) {
        BookTurnModel m;
        m.pageCount = spreads;
        BkTurnJump(&m, at, true);
        return m;
    }
    // Steps until the model rests; the spreads it showed turning in, in order.
    static std::vector<i32> Run(BookTurnModel* m) {
        std::vector<i32> turning;
        for (int i = 0; i < 2000 && (m->current != m->target || m->edge != m->edgeTarget); i++) {
            if (m->turning >= 0 && (turning.empty() || turning.back() != m->turning)) turning.push_back(m->turning);
            BkTurnStep(m, 1.0f / 60);
        }
        BkTurnStep(m, 1.0f / 60);  // at rest
        return turning;
    }
};

TEST_F(BkModel, TheEdgeSmoothingMatchesTheReferenceFigures) {
    float x = 512, v = 0;
    BkSmooth(0.15f, 1.0f / 60, &x, 0, &v, true);
    EXPECT_NEAR(501.1263f, x, 0.001f);
    EXPECT_NEAR(-1214.852f, v, 0.01f);
    for (int i = 0; i < 4; i++) BkSmooth(0.15f, 1.0f / 60, &x, 0, &v, true);
    EXPECT_NEAR(355.9725f, x, 0.001f);
    // Within a unit of its target the edge lands on it; the cipher book's openness does not snap.
    float near = 0.5f, still = 0;
    BkSmooth(0.15f, 1.0f / 60, &near, 0, &still, true);
    EXPECT_EQ(0.0f, near);
    float open = 0.5f, speed = 0;
    BkSmooth(1.0f, 1.0f / 60, &open, 0, &speed, false);
    EXPECT_GT(open, 0.0f);
}

TEST_F(BkModel, AReleaseTurnsPastTheThresholdsOrOnACornerClick) {
    // {press x, y, release x, y, held ms, turned, sound}
    struct Case {
        float px, py, rx, ry;
        u32 ms;
        bool turned;
        u32 sound;
    };
    const Case cases[] = {
        {400, 200, 332, 200, 300, true, BK_SOUND_TURN},     // forward, released before 0.65 of the width
        {400, 200, 333, 200, 300, false, BK_SOUND_LET_GO},  // just short of it
        {100, 200, 180, 200, 300, true, BK_SOUND_TURN},     // backward, past 0.35
        {100, 200, 179, 200, 300, false, BK_SOUND_LET_GO},  // short of it
        {480, 20, 470, 30, 300, true, BK_SOUND_TURN},       // a click on the lower right corner
        {480, 20, 470, 30, 1000, true, BK_SOUND_LET_GO},    // a slow one turns with the let-go sound
        {480, 20, 470, 100, 300, false, BK_SOUND_LET_GO},   // released off the corner
        {20, 420, 30, 430, 300, true, BK_SOUND_TURN},       // the upper left corner
    };
    for (const Case& c : cases) {
        BookTurnModel m = Open(5, 2);
        g_turnSounds.clear();
        BkTurnPress(&m, c.px, c.py, 1000);
        ASSERT_NE(6u, m.dragRegion) << c.px;
        BkTurnDrag(&m, c.rx, c.ry);
        BkTurnRelease(&m, c.rx, c.ry, 1000 + c.ms);
        const i32 expected = c.turned ? (c.px >= 256 ? 3 : 1) : 2;
        EXPECT_EQ(expected, m.target) << c.px << " -> " << c.rx;
        EXPECT_EQ(std::vector<u32>{c.sound}, g_turnSounds) << c.px << " -> " << c.rx << " " << c.ms;
        Run(&m);
        EXPECT_EQ(expected, m.current);
        EXPECT_EQ(-1, m.turning);
    }
}

TEST_F(BkModel, PressesThatLeadOutOfTheBookOrInterruptAJumpDoNothing) {
    BookTurnModel last = Open(4, 3);
    BkTurnPress(&last, 400, 200, 0);
    EXPECT_EQ(6u, last.dragRegion) << "the right page of the last spread";
    BookTurnModel first = Open(4, 0);
    BkTurnPress(&first, 100, 200, 0);
    EXPECT_EQ(6u, first.dragRegion) << "the left page of the contents";
    BkTurnPress(&first, 400, 200, 0);
    EXPECT_EQ(5u, first.dragRegion);
    BookTurnModel jumping = Open(4, 0);
    BkTurnGoTo(&jumping, 2);
    BkTurnPress(&jumping, 400, 200, 0);
    EXPECT_EQ(6u, jumping.dragRegion) << "a jump under way";
}

TEST_F(BkModel, LongJumpsShowOnlyTheLastThreeSpreadsWithTheRiffle) {
    BookTurnModel m = Open(19, 1);
    BkTurnGoTo(&m, 12);
    EXPECT_EQ(9, m.current) << "at once to three spreads short";
    EXPECT_EQ((std::vector<i32>{10, 11, 12}), Run(&m));
    EXPECT_EQ(std::vector<u32>{BK_SOUND_RIFFLE}, g_turnSounds) << "the riffle only";

    BookTurnModel n = Open(19, 1);
    g_turnSounds.clear();
    BkTurnGoTo(&n, 3);
    EXPECT_EQ(1, n.current);
    EXPECT_EQ((std::vector<i32>{2, 3}), Run(&n));
    EXPECT_EQ((std::vector<u32>{BK_SOUND_TURN, BK_SOUND_TURN}), g_turnSounds) << "a turn sound at each spread";

    BookTurnModel back = Open(19, 15);
    g_turnSounds.clear();
    BkTurnGoTo(&back, 0);
    EXPECT_EQ(3, back.current);
    EXPECT_EQ((std::vector<i32>{2, 1, 0}), Run(&back));
}

TEST(BkGeometry, HalvesAndStripsFollowTheEdge) {
    // Resting: both halves whole, no strips.
    BkFrameGeometry g = BkPageFrameGeometry(0, 1, 2);
    EXPECT_TRUE(g.left.shown && g.right.shown);
    EXPECT_EQ(256.0f, g.left.width);
    EXPECT_FALSE(g.strips);
    // Turning forward: each half (512 - x) / 2 wide, the right one showing its right end.
    g = BkPageFrameGeometry(300, 0, 1);
    EXPECT_EQ(106.0f, g.left.width);
    EXPECT_EQ(300.5f, g.left.x);
    EXPECT_EQ(406.0f, g.right.x);
    EXPECT_EQ(-150.0f, g.right.offset);
    EXPECT_EQ(0.0f, g.left.offset);
    EXPECT_EQ(1u, g.mirror);
    // Backward: x / 2 from the left edge.
    g = BkPageFrameGeometry(100, 0, 0);
    EXPECT_EQ(50.0f, g.left.width);
    EXPECT_EQ(50.0f, g.right.x);
    EXPECT_EQ(0u, g.mirror);
    // Halves show only above 8 wide.
    EXPECT_TRUE(BkPageFrameGeometry(494, 0, 1).left.shown);
    EXPECT_FALSE(BkPageFrameGeometry(496, 0, 1).left.shown);
    // The strips' opacity: whole from 84 to 428, gone at 20 and 492.
    const float opacity[][2] = {{20, 0}, {52, 0.5f}, {84, 1}, {256, 1}, {428, 1}, {460, 0.5f}, {492, 0}};
    for (const auto& o : opacity) EXPECT_FLOAT_EQ(o[1], BkPageFrameGeometry(o[0], 0, 1).opacity) << o[0];
    // At rest the page being turned in hides everything.
    g = BkPageFrameGeometry(0, 0, 2);
    EXPECT_FALSE(g.left.shown || g.right.shown || g.strips);
}

TEST(BkArt, CornerCellsPresetsAndArtSets) {
    // {variant, state, cell}: variant 5 draws nothing (cell 15 and above), variant 4 cells 12-14.
    const u32 cells[][3] = {{4, 0, 12}, {4, 1, 13}, {4, 2, 14}, {3, 0, 9}, {5, 0, 15}, {5, 2, 15}, {2, 1, 7}};
    for (const auto& c : cells) EXPECT_EQ(c[2], BkCornerCell(c[0], c[1])) << c[0] << " " << c[1];
    // The cipher book's page area widens with the openness and its page edge slides out last.
    const float o[] = {1, 0.75f, 0.5f, 0.8f, 0};
    const float area[] = {384, 384, 256, 384, 0};
    for (u32 k = 0; k < 5; k++) EXPECT_FLOAT_EQ(area[k], BkCipherPlace(o[k]).areaWidth) << o[k];
    EXPECT_TRUE(BkCipherPlace(1).edgeShown);
    EXPECT_FALSE(BkCipherPlace(0.76f).edgeShown) << "e = 0.04";
    EXPECT_TRUE(BkCipherPlace(0.8f).edgeShown);
    EXPECT_FLOAT_EQ(255.5f, BkCipherPlace(1).areaX);
    // The album's rows of three from the top: seven pages make rows of 3, 3 and 1.
    const float y[] = {128, 128, 128, 64, 64, 64, 0}, x[] = {0, 64, 128, 0, 64, 128, 0};
    for (u32 k = 0; k < 7; k++) {
        EXPECT_EQ(x[k], BkAlbumCell(k, 64, 64, 192).x) << k;
        EXPECT_EQ(y[k], BkAlbumCell(k, 64, 64, 192).y) << k;
    }
}

// ---- the host over the item server ----

constexpr u32 kBook = 80, kOtherBook = 81, kCipher = 82, kPageA = 90, kPageB = 91;
constexpr u32 kKindA = 7001, kKindB = 7002, kKindC = 7003;
constexpr u32 kBookRow = 3, kOtherRow = 4, kCipherRow = 5, kLongRow = 6, kOnePageRow = 7, kBadRow = 8;

u32 BookMod(u32 id, u32 value) { return id << 20 | value; }

std::map<HFrame, std::string> g_shown;
// The cipher book's model: none is loaded; the animations it plays are recorded.
std::vector<std::pair<u32, u32>> g_played;
// The art's materials by file name, and the quads drawn with them: {frame, material}.
std::map<std::u16string, HGrMaterial> g_materials;
std::vector<std::pair<HFrame, HGrMaterial>> g_quads;
struct BkFakeModel : HandleObject {};
Handle FakeHandle(const char* type) {
    return HandleCreate(new (MemAlloc(sizeof(BkFakeModel), 0, "test", 1)) BkFakeModel, type, 0, nullptr, nullptr);
}
u32 OnePart(Handle, Array<HGrModel>* list, float) {
    if (!list->count) list->Add(FakeHandle("HGrModel"));
    return 0;
}
void RecordText(HFrame frame, const wchar* coded, u32 slot) {
    if (slot == 0) g_shown[frame] = uitest::Describe(coded);
    gmtest::DecodeTextAtOnce(frame, coded, slot);
}

class BkHost : public InvFixture {
protected:
    void SetUp() override {
        InvFixture::SetUp();
        // Row 3: a turning book of three pages (kinds A, B and a page without item), the action
        // button (flag 2), picture and subtitle; row 4 the same book again; row 5 a cipher book;
        // row 6 eighteen pages; row 7 one page; row 8 a kind that is no presentation.
        entries_ = {{{kKindA, 0, 4, 0}}, {{kKindB, 1, 0, 0}}, {{0xFFFFFFFF, 2, 0, 0}}, {{kKindA, 2, 0, 0}}};
        SetRow(kBookRow, 0, 2, entries_.data(), 3);
        SetRow(kOtherRow, 0, 0, entries_.data(), 3);
        SetRow(kCipherRow, 1, 0, entries_.data(), 3);
        for (u32 p = 0; p < 18; p++) longEntries_.push_back({{kKindC, p, 0, 0}});
        SetRow(kLongRow, 0, 0, longEntries_.data(), 18);
        SetRow(kOnePageRow, 0, 0, entries_.data(), 1, 5555, 4444);
        SetRow(kBadRow, 4, 0, entries_.data(), 3);
        g_played.clear();
        saved3d_ =
            Ctl3dModelSetCalls(Ctl3dModelCalls{[](const wchar*) -> Handle { return FakeHandle("Model"); }, OnePart,
                                               [](Handle, u32 sequence, u32 flags) {
                                                   g_played.push_back({sequence, flags});
                                               },
                                               [](HGrModel) {}, [](const Ctl3dModelScene*) {}});
        gmtest::InstallShell(gmtest::CurrentShell(), [](GmShellCalls& c) { c.playSound = RecordSound; });
        BkInstall(true);
        CtlDrawCalls c = CtlDraw();
        c.setText = RecordText;
        g_materials.clear();
        g_quads.clear();
        c.loadMaterial = [](const wchar* name, u32, u32, u32, u32) -> HGrMaterial {
            HGrMaterial m = FakeHandle("HGrMaterial");
            g_materials[name] = m;
            return m;
        };
        c.addMaterialQuad = [](HFrame frame, const float*, HGrMaterial material, const float*, const float*, u32,
                               HGrModel*) {
            g_quads.push_back({frame, material});
        };
        saved_ = CtlSetDrawCalls(c);
        g_shown.clear();
        if (bags_) {
            StartBags();
        } else {
            Start(0);
            In([] { FrSetScreenSize(1000, 800); });
        }
    }
    void TearDown() override {
        if (ctx_) In([] { PrSetFlag(BK_PREF_NO_CLOSE_KEY, 0); });
        InvFixture::TearDown();
        BkInstall(false);
        CtlSetDrawCalls(saved_);
        Ctl3dModelSetCalls(saved3d_);
        for (u32 row = 0; row < 33; row++) ConstItemTestSetSubTable(row, nullptr);
    }
    void SetRow(u32 row, u32 kind, u32 flags, const ConstItemSubEntry* first, u32 count, u32 subtitle = TEXT_ID_NONE,
                u32 picture = 0) {
        const ConstItemSubRec rec{{row, kind, flags, subtitle, picture}, first, first + count};
        ConstItemTestSetSubTable(row, &rec);
    }
    // An item of a kind key in bag 0, or a book item of a row with its page bits.
    std::u16string Name(u32 item) {
        std::u16string name;
        In([&] {
            const CodedString* s = TextFromId(40000 + item);
            name.assign(s, s + StrLenW(s));
        });
        return name;
    }
    void Page(u32 item, u32 kindKey, u32 slot) {
        ServerSend(0x162, {item, 0x1000, 11, 0, 0, 0, 0, 0, 0});
        ServerSend(0x164, {item, kindKey, 1, Name(item), 0, 0});
        Place(item, kBag0, slot);
    }
    void Book(u32 item, u32 row, u32 bits, u32 slot, bool place = true) {
        Values base = {item, 0x1000, 43, 0, 0, 0, 0, 0x1000000, 0};
        Values details = {0, 1, Name(item), 2, BookMod(647, row), BookMod(648, bits), 0};
        if (place) {
            ServerSend(0x162, base);
            Values v = {item};
            for (size_t i = 0; i < details.size(); i++) v.push_back(details[i]);
            ServerSend(0x164, v);
            Place(item, kBag0, slot);
        } else {
            // The item changed: base and details anew.
            Values v = base;
            for (size_t i = 0; i < details.size(); i++) v.push_back(details[i]);
            ServerSend(0x165, v);
        }
        Sync();
    }
    HFrame OpenHost(u32 item, u32 sound = 0) {
        if (!host_) {
            host_ = Make(0x20, 910, BkMainProc, nullptr, u"Book");
            In([&] { FrSetRectAnchored(host_, FrPoint{0, 0}, FrSize{512, 450}); });
        }
        In([&] {
            u32 words[2] = {item, sound};
            FrSendMsg(host_, 70, words, nullptr);
            FrLayoutPass();
        });
        return host_;
    }
    bool HostAlive() {
        return OnGame([&] {
            FrLayoutPass();  // destroy requests are carried out
            return FrIsValid(host_) != 0 && !FrIsDestroying(host_);
        });
    }
    HFrame Kind() { return Child(host_, 0); }
    void Tick(float seconds = 1.0f / 60, int count = 1) {
        In([&] {
            for (int i = 0; i < count; i++)
                FrMsgSend(FrResolve(FrGetChild(host_, 0)), FR_NOTICE_TICK, &seconds, nullptr);
            FrLayoutPass();
        });
    }
    // The page frame that shows a spread, and a page container's content in it.
    HFrame Spread(i32 page) {
        return OnGame([&] {
            for (u32 s = 0; s < 2; s++) {
                i32 shown = -2;
                HFrame f = FrGetChild(FrGetChild(host_, 0), s);
                FrSendMsg(f, 0x7FFFFF41, nullptr, &shown);
                if (shown == page) return f;
            }
            return (HFrame)0;
        });
    }
    HFrame Content(HFrame spread, u32 view) { return Child(Child(spread, view), 0); }
    std::vector<u32> Lines(HFrame tocPage) {
        std::vector<u32> out;
        In([&] {
            HFrame list = CtlViewGetContent(FrGetChild(tocPage, 2));
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                out.push_back(FrGetChildId(f));
        });
        return out;
    }
    bool Shown(HFrame f) {
        return OnGame([&] { return FrIsShown(f) != 0; });
    }
    std::string TextOf(HFrame f) {
        return OnGame([&] { return g_shown.count(f) ? g_shown[f] : std::string(); });
    }
    std::vector<Request> BookRequests() { return Requests({0x6B, 0x6C, 0x6D}); }
    std::vector<ConstItemSubEntry> entries_, longEntries_;
    bool bags_ = true;  // the player's bags arrive before the test
    CtlDrawCalls saved_{};
    Ctl3dModelCalls saved3d_{};
    HFrame host_ = 0;
};

TEST_F(BkHost, OpeningTogglingAndReopeningKeepTheRightFrames) {
    Book(kBook, kBookRow, 0b001, 3);
    Book(kOtherBook, kOtherRow, 0, 4);
    Book(kCipher, kCipherRow, 0, 5);
    OpenHost(kBook);
    const HFrame kind = Kind();
    ASSERT_NE(0u, kind);
    EXPECT_TRUE(OnGame([&] { return FrHasProc(kind, BkTurningBookProc) != 0; }));
    EXPECT_EQ(4u, OnGame([] { return BkContextGet()->pageCount; }));
    EXPECT_EQ(0u, OnGame([] { return BkArtLoadedSet(); })) << "the turning book's art";

    // Another book of the same kind: the same frame, opened afresh on the contents.
    Tick();
    In([&] { FrNotifyParent(FrGetChild(kind, 3), 6, nullptr, nullptr); });
    OpenHost(kOtherBook);
    EXPECT_EQ(kind, Kind());
    EXPECT_EQ(kOtherBook, OnGame([] { return BkContextGet()->bookItem; }));
    EXPECT_NE(0u, Spread(0));
    // Another kind: a new frame.
    OpenHost(kCipher);
    const HFrame cipher = Kind();
    EXPECT_NE(kind, cipher);
    EXPECT_TRUE(OnGame([&] { return FrHasProc(cipher, BkCipherBookProc) != 0; }));
    // The open book again: closed.
    OpenHost(kCipher);
    EXPECT_FALSE(HostAlive());
}

TEST_F(BkHost, AnItemChangeReopensInPlaceAndTheBookLeavingTheBagsCloses) {
    Book(kBook, kBookRow, 0, 3);
    Page(kPageA, kKindA, 0);
    OpenHost(kBook);
    const HFrame kind = Kind();
    // Turn to page 1 by a corner click and let it land.
    In([&] {
        FrMouseMsg down{0, 0, 480, 20, 1, 1, 0};
        FrMsgSend(FrResolve(kind), FR_MSG_MOUSE_DOWN, &down, nullptr);
        FrMouseMsg up{0, 0, 470, 30, 1, 0, 0};
        FrMsgSend(FrResolve(kind), FR_MSG_MOUSE_UP, &up, nullptr);
    });
    Tick(1.0f / 60, 120);
    ASSERT_NE(0u, Spread(1));
    // The server binds page 1: the book item changes, the spread stays and shows it present.
    HFrame text = Content(Spread(1), 1);
    EXPECT_TRUE(Shown(Child(text, 6))) << "the missing-page text";
    Book(kBook, kBookRow, 0b001, 3, false);
    EXPECT_EQ(kind, Kind());
    EXPECT_NE(0u, Spread(1)) << "the open spread stays";
    EXPECT_FALSE(Shown(Child(text, 6)));
    EXPECT_TRUE(Shown(Child(text, 1))) << "the divider of a present page";
    // Another item's change or move only refreshes.
    SetQuantity(kPageA, 2);
    Place(kPageA, kBag0, 7);
    Sync();
    EXPECT_TRUE(HostAlive());
    // The book leaving the bags closes it.
    ServerSend(0x150, {kOwn, kBook});
    Sync();
    EXPECT_FALSE(HostAlive());
}

// The book's item goes while the book is open. With the player's inventory removed by the
// server (its items leave their bags), or destroyed where it lay in no bag, the book closes.
// Replaced by a record whose details have not come yet, the book stays and a refresh shows
// its pages without their texts; its buttons then send only for an item the client holds.
TEST_F(BkHost, TheBookFollowsItsItemGoingOrReplaced) {
    TestLogCapture log;
    // In the bags: the inventory goes and takes the book out of them.
    Book(kBook, kBookRow, 0b001, 3);
    OpenHost(kBook);
    ASSERT_TRUE(HostAlive());
    ServerSend(0x145, {kOwn});
    Sync();
    EXPECT_FALSE(HostAlive()) << "the inventory's removal";

    // In no bag: destroyed.
    host_ = 0;
    Book(kOtherBook, kBookRow, 0b001, 0, false);
    OpenHost(kOtherBook);
    ASSERT_TRUE(HostAlive());
    BookRequests();
    ServerSend(0x161, {0, kOtherBook});
    Sync();
    const bool alive = HostAlive();
    if (alive) {
        const HFrame kind = Kind();
        In([&] { FrNotifyParent(kind, BK_CODE_ACTION, nullptr, nullptr); });
    }
    EXPECT_FALSE(alive) << "the item's destruction";
    EXPECT_TRUE(BookRequests().empty());

    // Replaced: the new record has no details until its next message.
    host_ = 0;
    Book(kCipher, kBookRow, 0b001, 0, false);
    OpenHost(kCipher);
    ASSERT_TRUE(HostAlive());
    BookRequests();
    ServerSend(0x163, {kCipher, 0x1000, 43, 0, 0, 0, 0, 0x1000000, 0});
    ServerSend(0x147, {kOwn, 0});
    ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 0, kBag0, 12, 0});
    Page(kPageA, kKindA, 0);  // an item placed: the book refreshes
    Sync();
    EXPECT_TRUE(HostAlive());
    const HFrame kind = Kind();
    In([&] { FrNotifyParent(kind, BK_CODE_ACTION, nullptr, nullptr); });
    EXPECT_EQ((std::vector<Request>{{0x6B, {kCipher}}}), BookRequests());

    // Gone with the item client's reset, which tells no window: the next press closes the
    // book instead of sending.
    In([] { ItCliReset(); });
    In([&] { FrNotifyParent(kind, BK_CODE_ACTION, nullptr, nullptr); });
    EXPECT_FALSE(HostAlive()) << "a press after the reset";
    EXPECT_TRUE(BookRequests().empty());
    EXPECT_TRUE(log.Contains("book item 82 is gone"));
}

// The server changes the open book into one of fewer pages (its item names another row): the
// spread that is gone is not shown, the book opens on its contents.
TEST_F(BkHost, ABookThatLosesTheOpenSpreadReopensOnItsContents) {
    Book(kBook, kLongRow, 0, 3);
    OpenHost(kBook);
    const HFrame kind = Kind();
    In([&] {
        FrNotifyRecord n{FrGetChild(kind, 0), 0, 13, (void*)(uintptr_t)10, nullptr};
        FrMsgSend(FrResolve(kind), FR_MSG_NOTIFY, &n, nullptr);
    });
    Tick(1.0f / 60, 240);
    ASSERT_NE(0u, Spread(10));
    Book(kBook, kOnePageRow, 0, 3, false);
    EXPECT_EQ(2u, OnGame([] { return BkContextGet()->pageCount; }));
    EXPECT_EQ(kind, Kind());
    EXPECT_NE(0u, Spread(0)) << "the contents";
    EXPECT_EQ(0u, Spread(10));
    Tick(1.0f / 60, 10);
    EXPECT_TRUE(HostAlive());
}

TEST_F(BkHost, TheCloseKeyFollowsItsPreferenceAtOnce) {
    Book(kBook, kBookRow, 0, 3);
    OpenHost(kBook);
    In([] { PrSetFlag(BK_PREF_NO_CLOSE_KEY, 1); });
    In([&] {
        u32 change[2] = {BK_PREF_NO_CLOSE_KEY, 1};
        FrPostNotice(BK_NOTICE_PREFERENCE, change, nullptr);
        CtlKeyMsg key{BK_KEY_CLOSE, 0, 0};
        FrMsgSend(FrResolve(host_), FR_MSG_KEY_DOWN, &key, nullptr);
    });
    EXPECT_TRUE(HostAlive());
    In([] { PrSetFlag(BK_PREF_NO_CLOSE_KEY, 0); });
    In([&] {
        CtlKeyMsg key{BK_KEY_CLOSE, 0, 0};
        FrMsgSend(FrResolve(host_), FR_MSG_KEY_DOWN, &key, nullptr);
    });
    EXPECT_FALSE(HostAlive());
}

TEST_F(BkHost, TheRequestsCarryTheBookThePageItemAndTheSlot) {
    Book(kBook, kBookRow, 0b001, 3);
    Page(kPageB, kKindB, 0);
    OpenHost(kBook);
    BookRequests();
    const HFrame kind = Kind();
    In([&] {
        FrNotifyParent(kind, BK_CODE_ACTION, nullptr, nullptr);
        FrNotifyParent(kind, BK_CODE_BIND, (void*)2, nullptr);
        FrNotifyParent(kind, BK_CODE_BIND, (void*)3, nullptr);  // a page without item: nothing
        FrNotifyParent(kind, BK_CODE_TAKE_OUT, (void*)1, nullptr);
        FrNotifyParent(kind, BK_CODE_TAKE_OUT, (void*)9, nullptr);  // no page of the book: nothing
    });
    EXPECT_EQ((std::vector<Request>{{0x6B, {kBook}}, {0x6C, {kBook, kPageB, 1}}, {0x6D, {kBook, 0, 0, 255}}}),
              BookRequests());
    // The page of an item: the first entry of its kind; none for another kind.
    EXPECT_EQ(2, OnGame([] { return BkPageOfItem(kPageB); }));
    Page(kPageA, kKindA, 1);
    EXPECT_EQ(1, OnGame([] { return BkPageOfItem(kPageA); })) << "kind A is listed twice";
    EXPECT_EQ(-1, OnGame([] { return BkPageOfItem(kBagItem0); }));
}

TEST_F(BkHost, TheContentsListTheirRangesAndAnEmptyPageShowsThePicture) {
    Book(kBook, kLongRow, 0, 3);
    OpenHost(kBook);
    HFrame spread = Spread(0);
    ASSERT_NE(0u, spread);
    std::vector<u32> left, right;
    for (u32 p = 1; p <= 9; p++) left.push_back(p), right.push_back(p + 9);
    EXPECT_EQ(left, Lines(Content(spread, 4)));
    EXPECT_EQ(right, Lines(Content(spread, 5)));

    Book(kOtherBook, kOnePageRow, 0, 4);
    OpenHost(kOtherBook);
    spread = Spread(0);
    EXPECT_EQ(std::vector<u32>{1}, Lines(Content(spread, 4)));
    HFrame empty = Content(spread, 5);
    EXPECT_TRUE(Lines(empty).empty());
    EXPECT_FALSE(Shown(Child(empty, 2))) << "no lines, no list";
    EXPECT_TRUE(Shown(Child(empty, 1))) << "the picture";
    EXPECT_TRUE(Shown(Child(empty, 3))) << "the subtitle";
    EXPECT_EQ("5555", TextOf(Child(empty, 3)));
    const BkPictureLook look = OnGame([&] { return BkPictureSlotLook(Child(empty, 1)); });
    EXPECT_EQ(48u, look.textureFlags);
    EXPECT_EQ(240.0f, look.size.w);
    EXPECT_EQ(330.0f, look.size.h);
    EXPECT_FLOAT_EQ(0.9375f, look.scale[0]);
    EXPECT_FLOAT_EQ(0.64453125f, look.scale[1]);
    EXPECT_FALSE(Shown(Child(Content(spread, 4), 1))) << "a page with lines shows no picture";
}

TEST_F(BkHost, AMissingPageOffersTheHeldItemAndTheLastPageHasNoCorner) {
    Book(kBook, kBookRow, 0b001, 3);
    Page(kPageB, kKindB, 0);
    OpenHost(kBook);
    // The contents' lines: page 1 present, page 2 bindable, page 3 without an item.
    HFrame toc = Content(Spread(0), 4);
    auto bind = [&](u32 line) {
        HFrame b =
            OnGame([&] { return FrGetChild(CtlFrameListGetItem(CtlViewGetContent(FrGetChild(toc, 2)), line), 0); });
        u32 state = 0;
        const u32 variant = OnGame([&] { return BkCornerButtonGet(b, &state); });
        return std::tuple<u32, u32, bool>{variant, state, Enabled(b)};
    };
    EXPECT_EQ((std::tuple<u32, u32, bool>{3, 0, false}), bind(1));
    EXPECT_EQ((std::tuple<u32, u32, bool>{4, 3, true}), bind(2));
    EXPECT_EQ((std::tuple<u32, u32, bool>{5, 3, false}), bind(3));
    // A line's title goes to the page; its bind button binds.
    In([&] {
        HFrame line = CtlFrameListGetItem(CtlViewGetContent(FrGetChild(toc, 2)), 2);
        FrNotifyParent(FrGetChild(line, 1), 6, nullptr, nullptr);
    });
    Tick(1.0f / 60, 120);
    HFrame page2 = Spread(2);
    ASSERT_NE(0u, page2);
    HFrame text = Content(page2, 1), detail = Content(page2, 0);
    EXPECT_TRUE(Shown(Child(text, 0))) << "the bind button";
    EXPECT_TRUE(Shown(Child(text, 4))) << "text 69948";
    EXPECT_TRUE(Shown(Child(text, 2))) << "the missing-page mark";
    EXPECT_FALSE(Shown(Child(detail, 0))) << "no take-out for a missing page";
    EXPECT_TRUE(Shown(Child(detail, 1))) << "the action button of book flag 2";
    EXPECT_TRUE(Enabled(Child(detail, 1))) << "in an outpost";
    BookRequests();
    const HFrame bindButton = Child(text, 0);
    In([&] { FrSendMsg(bindButton, 70, nullptr, nullptr); });
    EXPECT_EQ((std::vector<Request>{{0x6C, {kBook, kPageB, 1}}}), BookRequests());
    // A page's right half draws the page corner, but not the last page's.
    auto corners = [&](HFrame half) {
        g_quads.clear();
        In([&] {
            FrDrawRecord d{0xFF, 256, 450, {0, 0, 256, 450}, {0, 0, 256, 450}, 0, 0};
            FrMsgSend(FrResolve(half), FR_MSG_DRAW, &d, nullptr);
        });
        const HGrMaterial corner = g_materials[IdName(332770)];
        return std::count_if(g_quads.begin(), g_quads.end(), [&](const auto& q) { return q.second == corner; });
    };
    EXPECT_EQ(1, corners(text));
    In([&] { FrNotifyParent(FrGetChild(FrGetChild(host_, 0), 3), 6, nullptr, nullptr); });  // to the contents
    Tick(1.0f / 60, 120);
    const HFrame contents = Content(Spread(0), 4);
    In([&] {
        HFrame list = CtlViewGetContent(FrGetChild(contents, 2));
        FrNotifyParent(FrGetChild(CtlFrameListGetItem(list, 3), 1), 6, nullptr, nullptr);
    });
    Tick(1.0f / 60, 120);
    ASSERT_NE(0u, Spread(3));
    EXPECT_EQ(0, corners(Content(Spread(3), 1)));
}

// The pages stack their parts inside the page background's insets: a contents page its title
// above its divider above its lines; a missing page, from the top after 100 units, its mark,
// its missing text and the bind button beside its text (centred as a pair, on one middle), and
// its number at the bottom.
TEST_F(BkHost, ThePagesStackTheirPartsInsideTheirInsets) {
    Book(kBook, kBookRow, 0b001, 3);
    Page(kPageB, kKindB, 0);
    OpenHost(kBook);
    auto rect = [&](HFrame f) {
        return OnGame([&] {
            FrRect r{};
            FrGetFrameRect(&r, f);
            return r;
        });
    };
    auto inside = [&](HFrame f) {
        return OnGame([&] {
            FrRect r{};
            FrGetClientRect(&r, f);
            return r;
        });
    };
    const HFrame toc = Content(Spread(0), 4);
    const FrRect page = inside(toc), title = rect(Child(toc, 4)), divider = rect(Child(toc, 0));
    const FrRect lines = rect(Child(toc, 2)), frame = rect(toc);
    EXPECT_NEAR(frame.x0 + 20, page.x0, 0.5) << "the left page's insets";
    EXPECT_NEAR(frame.y1 - 24, page.y1, 0.5);
    EXPECT_NEAR(page.y1, title.y1, 0.5) << "the title at the top";
    EXPECT_NEAR(page.x0, title.x0, 0.5);
    EXPECT_NEAR(page.x1, title.x1, 0.5) << "across the page";
    EXPECT_LE(divider.y1, title.y0 + 0.5f);
    EXPECT_LE(lines.y1, divider.y0 - 32);
    EXPECT_GT(lines.y1 - lines.y0, 0.0f) << "three lines";
    EXPECT_GE(lines.y0, page.y0 - 0.5f);

    In([&] {
        HFrame list = CtlViewGetContent(FrGetChild(toc, 2));
        FrNotifyParent(FrGetChild(CtlFrameListGetItem(list, 2), 1), 6, nullptr, nullptr);
    });
    Tick(1.0f / 60, 120);
    ASSERT_NE(0u, Spread(2));
    const HFrame text = Content(Spread(2), 1);
    const FrRect half = inside(text), number = rect(Child(text, 7)), mark = rect(Child(text, 2));
    const FrRect missing = rect(Child(text, 6)), bind = rect(Child(text, 0)), label = rect(Child(text, 4));
    const float middle = (half.x0 + half.x1) / 2;
    EXPECT_NEAR(half.y0, number.y0, 0.5) << "the number at the bottom";
    EXPECT_NEAR(middle, (number.x0 + number.x1) / 2, 0.5);
    EXPECT_NEAR(half.y1 - 100, mark.y1, 0.5) << "the mark 100 below the top";
    EXPECT_NEAR(middle, (mark.x0 + mark.x1) / 2, 0.5);
    EXPECT_NEAR(mark.y0 - 20, missing.y1, 0.5);
    EXPECT_NEAR(missing.y0 - 20, std::max(bind.y1, label.y1), 0.5) << "the pair under the missing text";
    EXPECT_NEAR((bind.y0 + bind.y1) / 2, (label.y0 + label.y1) / 2, 0.5) << "on one middle";
    EXPECT_NEAR(label.x0 - bind.x1, 10, 0.5) << "10 apart";
    EXPECT_NEAR(middle, (bind.x0 + label.x1) / 2, 0.5) << "centred as a pair";
}

TEST_F(BkHost, RefusedBooksOpenNothingAndSendNothing) {
    TestLogCapture log;
    Book(kBook, kBadRow, 0, 3);              // a kind above 3
    Book(kOtherBook, kBookRow, 0b10000, 4);  // a page bit beyond the three pages
    Page(kPageA, kKindA, 0);                 // no book at all (book id 33)
    for (u32 item : {kBook, kOtherBook, kPageA}) {
        host_ = 0;
        OpenHost(item);
        EXPECT_FALSE(HostAlive()) << item;
    }
    EXPECT_TRUE(BookRequests().empty());
    EXPECT_GE(log.Count("BkMain: book item"), 3u);
    // A row with more pages than the item client's slots.
    std::vector<ConstItemSubEntry> many(19, ConstItemSubEntry{{kKindC, 0, 0, 0}});
    SetRow(kOtherRow, 0, 0, many.data(), 19);
    Book(kCipher, kOtherRow, 0, 5);
    host_ = 0;
    OpenHost(kCipher);
    EXPECT_FALSE(HostAlive());
    // A row whose page entry is numbered past the slots (the 18 page slots end at 17).
    std::vector<ConstItemSubEntry> beyond = {{{kKindA, 0, 0, 0}}, {{kKindB, 18, 0, 0}}};
    SetRow(kOtherRow, 0, 0, beyond.data(), 2);
    log.Clear();
    host_ = 0;
    OpenHost(kCipher);
    EXPECT_FALSE(HostAlive());
    EXPECT_TRUE(log.Contains("a page lies beyond the page slots"));
    EXPECT_TRUE(BookRequests().empty());
}

// The server's sound for opening or closing a book names a file: one past the ids a file can
// have plays nothing, and the book opens and closes as without it.
TEST_F(BkHost, ABookSoundThatNamesNoFileOpensAndClosesTheBookSilently) {
    TestLogCapture log;
    Book(kBook, kBookRow, 0b001, 3);
    OpenHost(kBook, 0xFFFFFFFFu);
    EXPECT_TRUE(HostAlive());
    EXPECT_NE(0u, Kind());
    ServerSend(0x139, {0xFFFFFFFFu});
    Sync();
    EXPECT_FALSE(HostAlive()) << "the closing notice still closes the book";
    EXPECT_EQ(2u, log.Count("is no file id"));
}

// The server may open a book before the player's inventory has arrived.
class BkBeforeTheBags : public BkHost {
protected:
    void SetUp() override {
        bags_ = false;
        BkHost::SetUp();
    }
};

TEST_F(BkBeforeTheBags, ABookOpensOnItsContentsWithNoPageHeld) {
    ASSERT_FALSE(OnGame([] { return ItCliHasPlayerInventory(); }));
    const struct { u32 item, row; } books[] = {{kBook, kBookRow}, {kCipher, kCipherRow}};
    for (const auto& b : books) {
        ServerSend(0x162, {b.item, 0x1000, 43, 0, 0, 0, 0, 0x1000000, 0});
        ServerSend(0x164, {b.item, 0, 1, Name(b.item), 2, BookMod(647, b.row), BookMod(648, 0b001), 0});
    }
    Sync();
    OpenHost(kBook);
    ASSERT_TRUE(HostAlive());
    HFrame toc = Content(Spread(0), 4);
    EXPECT_EQ((std::vector<u32>{1, 2, 3}), Lines(toc));
    // Page 2 is missing, and nothing the player holds can be bound to it.
    const HFrame bind2 =
        OnGame([&] { return FrGetChild(CtlFrameListGetItem(CtlViewGetContent(FrGetChild(toc, 2)), 2), 0); });
    ASSERT_NE(0u, bind2);
    EXPECT_FALSE(Enabled(bind2));
    OpenHost(kCipher);
    EXPECT_TRUE(HostAlive());
    EXPECT_TRUE(OnGame([&] { return FrHasProc(Kind(), BkCipherBookProc) != 0; }));
    EXPECT_TRUE(BookRequests().empty());
}

TEST_F(BkHost, ArtSetsReplaceEachOther) {
    In([] {
        BkArtLoadSet(1);
        for (u32 row : {0u, 1u, 2u, 6u}) EXPECT_TRUE(BkArtHasRow(row)) << row;
        EXPECT_FALSE(BkArtHasRow(3));
        BkArtLoadSet(0);
        for (u32 row : {0u, 1u, 2u, 7u}) EXPECT_FALSE(BkArtHasRow(row)) << row;
        for (u32 row : {3u, 4u, 5u, 6u, 8u, 9u, 10u}) EXPECT_TRUE(BkArtHasRow(row)) << row;
        BkArtFree();
        EXPECT_EQ(4u, BkArtLoadedSet());
    });
}

// Taking a page out sends it to the player's bags: with none yet, the request waits for them
// (the book's own action and a bind need none, and a bind has no held page to offer then).
TEST_F(BkBeforeTheBags, APageIsTakenOutOnlyIntoBagsThatArrived) {
    ServerSend(0x162, {kBook, 0x1000, 43, 0, 0, 0, 0, 0x1000000, 0});
    ServerSend(0x164, {kBook, 0, 1, Name(kBook), 2, BookMod(647, kBookRow), BookMod(648, 0b011), 0});
    Sync();
    OpenHost(kBook);
    ASSERT_TRUE(HostAlive());
    BookRequests();
    const HFrame kind = Kind();
    In([&] {
        FrNotifyParent(kind, BK_CODE_TAKE_OUT, (void*)1, nullptr);
        FrNotifyParent(kind, BK_CODE_BIND, (void*)2, nullptr);
        FrNotifyParent(kind, BK_CODE_ACTION, nullptr, nullptr);
    });
    EXPECT_EQ((std::vector<Request>{{0x6B, {kBook}}}), BookRequests());
    ServerSend(0x147, {kOwn, 0});
    ServerSend(0x142, {kOwn, ITCLI_BAG_EQUIPMENT, 0, kEquipBag, 9, 0});
    Sync();
    ASSERT_TRUE(OnGame([] { return ItCliHasPlayerInventory(); }));
    In([&] { FrNotifyParent(kind, BK_CODE_TAKE_OUT, (void*)1, nullptr); });
    EXPECT_EQ((std::vector<Request>{{0x6D, {kBook, 0, 0, 255}}}), BookRequests());
}

class BkCipherBook : public BkHost {
protected:
    void SetUp() override {
        BkHost::SetUp();
        cipherEntries_ = {{{kKindA, 0, 0, 301}}, {{kKindB, 1, 0, 302}}, {{kKindA, 2, 0, 303}}};
        SetRow(kCipherRow, 1, 0, cipherEntries_.data(), 3);
    }
    std::vector<u32> State() {
        std::vector<u32> w(4);
        In([&] { FrSendMsg(Kind(), 0x7FFFFF43, nullptr, w.data()); });
        return w;
    }
    HFrame Contents() { return Child(Child(Kind(), 2), 0); }
    std::vector<u32> ContentLines() {
        return OnGame([&] {
            std::vector<u32> out;
            HFrame list = CtlViewGetContent(FrGetChild(FrGetChild(FrGetChild(FrGetChild(host_, 0), 2), 0), 3));
            for (HFrame f = FrGetRelative(list, FR_REL_FIRST_CREATED, 0); f;
                 f = FrGetRelative(list, FR_REL_NEXT_CREATED, f))
                out.push_back(FrGetChildId(f));
            return out;
        });
    }
    std::vector<ConstItemSubEntry> cipherEntries_;
};

TEST_F(BkCipherBook, ADroppedItemListsItsPagesAndTheBindReopensOnThePage) {
    Book(kCipher, kCipherRow, 0, 3);
    Page(kPageA, kKindA, 0);
    Page(kPageB, kKindB, 1);
    OpenHost(kCipher);
    const HFrame kind = Kind();
    EXPECT_TRUE(Shown(Child(kind, 2))) << "the contents of a book without pages";
    EXPECT_FALSE(Shown(Child(kind, 3)));
    EXPECT_TRUE(ContentLines().empty()) << "no candidate, no lines";
    EXPECT_EQ(1u, OnGame([] { return BkArtLoadedSet(); }));
    // A drop of a page A item: pages 1 and 3 are of its kind.
    EXPECT_EQ((i32)BK_ACCEPT, Drag(kind, 40, BK_DRAG_ITEM, kPageA));
    EXPECT_EQ(0, Drag(kind, 40, BK_DRAG_ITEM, kBagItem0)) << "no page's kind";
    DropOn(kind, BK_DRAG_ITEM, kPageA);
    EXPECT_EQ(kPageA, State()[1]);
    EXPECT_EQ((std::vector<u32>{1, 3}), ContentLines());
    EXPECT_TRUE(Shown(Child(Contents(), 5))) << "text 77603 with a candidate";
    EXPECT_EQ(0, Drag(kind, 40, BK_DRAG_ITEM, kPageA)) << "the same item again";
    // Choosing page 3: the book closes and asks for the bind.
    BookRequests();
    In([&] {
        HFrame list = CtlViewGetContent(FrGetChild(FrGetChild(FrGetChild(FrGetChild(host_, 0), 2), 0), 3));
        FrNotifyParent(FrGetChild(CtlFrameListGetItem(list, 3), 1), 6, nullptr, nullptr);
    });
    EXPECT_EQ((std::vector<Request>{{0x6C, {kCipher, kPageA, 2}}}), BookRequests());
    EXPECT_EQ(0u, State()[0]) << "closing";
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0x30502BC2, 4}}), g_played) << "the book's closing animation";
    Tick(0.25f, 20);
    EXPECT_EQ(0u, State()[0]) << "closed until the server binds the page";
    EXPECT_TRUE(Shown(Child(kind, 2)));
    // The server binds it: the book opens on page 3 (the highest page bit + 1).
    Book(kCipher, kCipherRow, 0b100, 3, false);
    Tick(0.25f, 4);
    EXPECT_EQ(1u, State()[0]);
    EXPECT_EQ(3u, State()[2]);
    EXPECT_TRUE(Shown(Child(kind, 3)));
    EXPECT_FALSE(Shown(Child(kind, 2)));
    EXPECT_EQ(0, Drag(kind, 40, BK_DRAG_ITEM, kPageB)) << "a book with a page takes no drop";
}

TEST_F(BkCipherBook, ARefusedTakeOutReopensOnWhatThePageBitsHoldAfterFiveSeconds) {
    Book(kCipher, kCipherRow, 0b010, 3);
    OpenHost(kCipher);
    EXPECT_EQ(2u, State()[2]);
    BookRequests();
    const HFrame takeOut = Child(Child(Child(Kind(), 3), 0), 0);
    In([&] { FrNotifyParent(takeOut, 6, nullptr, nullptr); });
    EXPECT_EQ((std::vector<Request>{{0x6D, {kCipher, 1, 0, 255}}}), BookRequests());
    EXPECT_EQ(0u, State()[0]);
    Tick(0.5f, 8);
    EXPECT_EQ(0u, State()[0]) << "four seconds: still waiting";
    Tick(0.5f, 4);
    EXPECT_EQ(1u, State()[0]) << "the server kept the page: open on it again";
    EXPECT_EQ(2u, State()[2]);
    EXPECT_TRUE(Shown(Child(Kind(), 3)));
}

// The server binds the chosen page and the item leaves the bags; the book's change may come
// first. The book then opens on the page at once; a change while it is open shows at once too.
TEST_F(BkCipherBook, TheCandidateLeavingAfterTheBindKeepsThePageTheBookWaitsFor) {
    TestLogCapture log;
    Book(kCipher, kCipherRow, 0, 3);
    Page(kPageA, kKindA, 0);
    OpenHost(kCipher);
    DropOn(Kind(), BK_DRAG_ITEM, kPageA);
    In([&] {
        HFrame list = CtlViewGetContent(FrGetChild(FrGetChild(FrGetChild(FrGetChild(host_, 0), 2), 0), 3));
        FrNotifyParent(FrGetChild(CtlFrameListGetItem(list, 3), 1), 6, nullptr, nullptr);
    });
    Book(kCipher, kCipherRow, 0b100, 3, false);
    ServerSend(0x150, {kOwn, kPageA});
    Sync();
    Tick(0.25f, 16);  // the closing takes about two seconds; a refusal waits five
    EXPECT_EQ(1u, State()[0]) << "open again";
    EXPECT_EQ(3u, State()[2]);
    EXPECT_TRUE(Shown(Child(Kind(), 3)));
    EXPECT_FALSE(log.Contains("page bits did not change"));
    // The server empties the open book on its own: the contents show at once.
    Book(kCipher, kCipherRow, 0, 3, false);
    EXPECT_TRUE(Shown(Child(Kind(), 2)));
    EXPECT_FALSE(Shown(Child(Kind(), 3)));
}

// The book's model file missing, unreadable or still downloading: the model draws nothing and
// the book opens and works without it.
TEST_F(BkCipherBook, TheBookOpensAndClosesWithoutItsModelFile) {
    TestLogCapture log;
    In([&] {
        Ctl3dModelSetCalls(Ctl3dModelCalls{[](const wchar*) -> Handle { return FakeHandle("Model"); },
                                           [](Handle, Array<HGrModel>*, float) -> u32 { return 0; },
                                           [](Handle, u32 sequence, u32 flags) {
                                               g_played.push_back({sequence, flags});
                                           },
                                           [](HGrModel) {}, [](const Ctl3dModelScene*) { ADD_FAILURE(); }});
    });
    Book(kCipher, kCipherRow, 0b010, 3);
    OpenHost(kCipher);
    EXPECT_TRUE(log.Contains("has nothing to draw"));
    In([&] {
        float seconds = 0.1f;
        FrMsgSend(FrResolve(FrGetChild(Kind(), 1)), FR_MSG_CACHE_DRAW, &seconds, nullptr);
    });
    EXPECT_EQ(2u, State()[2]);
    const HFrame takeOut = Child(Child(Child(Kind(), 3), 0), 0);
    In([&] { FrNotifyParent(takeOut, 6, nullptr, nullptr); });
    EXPECT_EQ(0u, State()[0]) << "closing";
    EXPECT_EQ((std::vector<std::pair<u32, u32>>{{0x30502BC2, 4}}), g_played);
    Book(kCipher, kCipherRow, 0, 3, false);
    Tick(0.25f, 8);
    EXPECT_EQ(1u, State()[0]);
    EXPECT_TRUE(Shown(Child(Kind(), 2)));
}

// Through the model layer itself (the file is not in the archive here): the book draws its
// model again and again.
TEST_F(BkCipherBook, TheBookDrawsItsModelThroughTheModelLayer) {
    In([&] { Ctl3dModelSetCalls(saved3d_); });
    Book(kCipher, kCipherRow, 0b010, 3);
    OpenHost(kCipher);
    In([&] {
        for (float seconds : {0.1f, 0.2f, 0.3f})
            FrMsgSend(FrResolve(FrGetChild(Kind(), 1)), FR_MSG_CACHE_DRAW, &seconds, nullptr);
    });
    EXPECT_EQ(2u, State()[2]);
    OpenHost(kCipher);
    EXPECT_FALSE(HostAlive());
}

TEST_F(BkHost, TheAlbumGreysMissingPagesAndDragsOnlyPagesThatMayLeave) {
    std::vector<ConstItemSubEntry> pages;
    for (u32 p = 0; p < 7; p++) pages.push_back({{kKindC, p, p == 0 ? 4u : 0u, 400 + p}});
    SetRow(kOtherRow, 2, 0, pages.data(), 7);
    Book(kBook, kOtherRow, 0b0000011, 3);
    Page(kPageA, kKindA, 0);
    OpenHost(kBook);
    const HFrame kind = Kind();
    EXPECT_TRUE(OnGame([&] { return FrHasProc(kind, BkAlbumBookProc) != 0; }));
    HFrame list = Child(Child(kind, 1), 0);
    auto slot = [&](u32 page) { return OnGame([&] { return CtlFrameListGetItem(list, page); }); };
    for (u32 page = 1; page <= 7; page++) ASSERT_NE(0u, slot(page)) << page;
    EXPECT_EQ(0u, slot(8));
    // Page 1 present (and may leave), page 2 present, page 3 missing: greyed at half opacity.
    const BkPictureLook present = OnGame([&] { return BkPictureSlotLook(FrGetChild(slot(1), 3)); });
    const BkPictureLook missing = OnGame([&] { return BkPictureSlotLook(FrGetChild(slot(3), 3)); });
    EXPECT_EQ(48u, present.textureFlags);
    EXPECT_EQ(112u, missing.textureFlags);
    EXPECT_EQ(64.0f, missing.size.w);
    EXPECT_EQ(1.0f, OnGame([&] { return FrGetOpacity(FrGetChild(slot(1), 3)); }));
    EXPECT_EQ(0.5f, OnGame([&] { return FrGetOpacity(FrGetChild(slot(3), 3)); }));
    auto draggable = [&](u32 page) {
        u32 yes = 0;
        In([&] { FrSendMsg(slot(page), 0x7FFFFF44, nullptr, &yes); });
        return yes;
    };
    EXPECT_EQ(1u, draggable(1));
    EXPECT_EQ(0u, draggable(2)) << "no take-out flag";
    EXPECT_EQ(0u, draggable(3)) << "missing";
    // An item of no page is refused; the window's close closes the book.
    EXPECT_EQ(0, Drag(kind, 40, BK_DRAG_ITEM, kPageA));
    In([&] {
        u32 refused = 0;
        FrMsgSend(FrResolve(kind), FR_MSG_CLOSE_QUERY, nullptr, &refused);
        EXPECT_EQ(1u, refused);
    });
    EXPECT_FALSE(HostAlive());
}

// What a drag over an album slot or the cipher book's item slot shows: the accepted or the
// refused picture, and with a refusal the standard "no" cursor; a drag of another kind
// changes nothing.
std::vector<std::u16string> g_cursorImages;
HGrTexture RecordCursorImage(const wchar* name) {
    g_cursorImages.push_back(name);
    return nullptr;
}

TEST_F(BkHost, DragsOverTheSlotsShowTheAcceptedOrRefusedCursors) {
    std::vector<ConstItemSubEntry> pages = {{{kKindC, 0, 4, 400}}};
    SetRow(kOtherRow, 2, 0, pages.data(), 1);
    Book(kBook, kOtherRow, 0b1, 3);
    Book(kCipher, kCipherRow, 0, 4);
    FrCycleCalls saved{};
    In([&] {
        saved = FrSetCycleCalls(FrCycleCalls{});
        FrCycleCalls calls = saved;
        calls.loadImage = RecordCursorImage;
        FrSetCycleCalls(calls);
    });
    auto over = [&](HFrame f, u32 kind, u32 accepted) {
        g_cursorImages.clear();
        In([&] {
            FrCursorReset();
            FrDragMsg d{5, 5, kind, nullptr, accepted, 0, 0};
            FrMsgSend(FrResolve(f), 37, &d, nullptr);
        });
        std::vector<u32> ids;
        for (const std::u16string& n : g_cursorImages) ids.push_back(FileNameToId(n.c_str()));
        return ids;
    };
    using Ids = std::vector<u32>;
    // {kind, accepted, the images loaded}: the album's slot takes pages, the cipher book's item
    // slot items.
    const struct {
        u32 kind, accepted;
        Ids shown;
    } album[] = {{BK_DRAG_PAGE, BK_ACCEPT, Ids{9075}}, {BK_DRAG_PAGE, 0, Ids{8957, 89820}}, {BK_DRAG_ITEM, 0, Ids{}}},
      cipher[] = {{BK_DRAG_ITEM, BK_ACCEPT, Ids{9075}}, {BK_DRAG_ITEM, 0, Ids{8957, 89820}}, {BK_DRAG_PAGE, 0, Ids{}}};
    OpenHost(kBook);
    const HFrame list = Child(Child(Kind(), 1), 0);
    const HFrame albumSlot = OnGame([&] { return CtlFrameListGetItem(list, 1); });
    ASSERT_NE(0u, albumSlot);
    for (const auto& c : album) EXPECT_EQ(c.shown, over(albumSlot, c.kind, c.accepted)) << c.kind << " " << c.accepted;
    OpenHost(kCipher);
    const HFrame itemSlot = Child(Child(Child(Kind(), 2), 0), 2);
    ASSERT_NE(0u, itemSlot);
    for (const auto& c : cipher) EXPECT_EQ(c.shown, over(itemSlot, c.kind, c.accepted)) << c.kind << " " << c.accepted;
    In([&] {
        FrSetCycleCalls(saved);
        FrCursorReset();
    });
}

// The book's scroll bar wears the book's own skin: its arrows from the book's image list, its
// track and thumb from the book's textures.
std::vector<std::string> g_scrollParts;
TEST_F(BkHost, TheBooksScrollBarDrawsItsOwnSkin) {
    CtlDrawCalls c = CtlDraw();
    c.imageListLoad = [](u32, u32, u32, const u32*, const u32* texture, const wchar* name, u32 cells) {
        g_scrollParts.push_back("list " + std::to_string(FileNameToId(name)) + " " + std::to_string(texture[0]) + "x" +
                                std::to_string(texture[1]) + " " + std::to_string(cells));
        return (HFrameImageList)FakeHandle("HFrameImageList");
    };
    c.addImageListQuad = [](HFrame, const float*, HFrameImageList, u32 cell, u32, HGrModel*) {
        g_scrollParts.push_back("cell " + std::to_string(cell));
    };
    c.addTexture = [](HFrame, const float*, const wchar* name, const u32*, const u32*, const u32*, u32, u32, u32,
                      HGrModel*) { g_scrollParts.push_back("texture " + std::to_string(FileNameToId(name))); };
    c.addNineSliceThirds = [](HFrame, const float*, const wchar* name, const u32*, u32, u32, u32, HGrModel*) {
        g_scrollParts.push_back("nine-slice " + std::to_string(FileNameToId(name)));
    };
    g_scrollParts.clear();
    In([&] { CtlSetDrawCalls(c); });
    const HFrame parent = Make(0, 911, FrDefProc, nullptr);
    HFrame bar = 0;
    In([&] {
        FrSetRectAnchored(parent, FrPoint{0, 0}, FrSize{200, 300});
        // A view whose bar always shows.
        HFrame view = BkScrollViewCreate(parent, 0x20100 | 0x80000, 1, BkMarkupTextProc, true);
        FrSetRectAnchored(view, FrPoint{0, 0}, FrSize{200, 300});
        FrLayoutPass();
        bar = FrGetChild(view, 3);
    });
    ASSERT_NE(0u, bar);
    In([&] {
        CtlDrawMsg draw{0x30, 16, 300};
        FrMsgSend(FrResolve(bar), FR_MSG_DRAW, &draw, nullptr);
        float size[2] = {0, 0};
        FrSendMsg(bar, 70, nullptr, size);
        EXPECT_EQ(16.0f, size[0]);
        EXPECT_EQ(16.0f, size[1]);
    });
    // The thumb on its layer first, then the track and the two arrows (cells 0 and 1 at rest).
    EXPECT_EQ(
        (std::vector<std::string>{"list 329770 64x16 4", "nine-slice 329772", "texture 329771", "cell 0", "cell 1"}),
        g_scrollParts);
    In([&] { FrDestroy(parent); });
}

TEST_F(BkHost, ASheetWithoutABodyShowsOnlyItsArtAndCloseButton) {
    SetRow(kOtherRow, 3, 0, entries_.data(), 1);
    Book(kBook, kOtherRow, 0, 3);
    OpenHost(kBook);
    const HFrame kind = Kind();
    EXPECT_EQ(3u, OnGame([] { return BkArtLoadedSet(); }));
    EXPECT_NE(0u, Child(kind, 0)) << "the close button";
    EXPECT_FALSE(Shown(Child(Child(kind, 1), 1))) << "no body, no text view";
    In([&] { FrNotifyParent(FrGetChild(kind, 0), 6, nullptr, nullptr); });
    EXPECT_FALSE(HostAlive());
}

}  // namespace
