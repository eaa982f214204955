// The game view's party windows: the party command by where the player is, an observer's
// windows of the match's other parties placed next to the window that asked for them, and the
// remembered choice whether the party windows are shown.
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "Fr/FrInt.h"
#include "Gm/Gm.h"
#include "Gm/GmParty.h"
#include "Gm/GmTarget.h"
#include "MsCli/MsCliInt.h"
#include "Pr/Pr.h"
#include "PyCli/PyCliInt.h"
#include "PyCli/PyCliTestHarness.h"
#include "Support/TestAssert.h"

using namespace pytest;

namespace {

class GmParties : public PyFixture {
protected:
    void SetUp() override {
        PyFixture::SetUp();
        StartLocal();
        Map(200, 2);
        In([this] {
            MsCliGetCtx()->mapId = 200;
            GmContextCreate();
            FrSetScreenSize(1000, 1000);
            FrSize ext;
            FrGetScreenExtent(&ext);
            view_ = FrCreate(0, 0x80, 6, GmViewProc, 0, nullptr);
            FrSetRectAnchored(view_, FrPoint{0, 0}, ext);
            FrLayoutPass();
        });
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                if (view_) FrDestroy(view_);
                GmContextDestroy();
            });
        PyFixture::TearDown();
    }
    void Instance(u32 type, u32 observing = 0) {
        In([=] {
            MsCliGetCtx()->instanceType = type;
            if (observing) MsCliGetCtx()->instanceFlags |= MSCLI_INSTANCE_FLAG_OBSERVING;
            else MsCliGetCtx()->instanceFlags &= ~MSCLI_INSTANCE_FLAG_OBSERVING;
        });
    }
    template <class F>
    auto Q(F f) {
        decltype(f()) r{};
        In([&] { r = f(); });
        return r;
    }
    HFrame Party() {
        return Q([this] { return FrGetChild(view_, GM_CHILD_PARTY); });
    }
    void Toggle() {
        In([this] { GmPartyWindowToggle(view_); });
    }
    std::vector<HFrame> Observed() {
        std::vector<HFrame> out;
        In([&] {
            for (HFrame c = FrGetRelative(view_, FR_REL_FIRST_CREATED, 0); c;
                 c = FrGetRelative(view_, FR_REL_NEXT_CREATED, c))
                if (FrGetChildId(c) == GM_CHILD_OBSERVED_PARTY) out.push_back(c);
        });
        return out;
    }
    // A party window's notification to the view.
    void Notify(HFrame from, u32 code, const float* record = nullptr) {
        In([=] { FrNotifyParent(from, code, (void*)record, nullptr); });
    }
    HFrame view_ = 0;
};

}  // namespace

TEST_F(GmParties, ThePartyCommandOpensAndClosesInInstancesAndOnlyRaisesInTowns) {
    Instance(1);
    Toggle();
    EXPECT_EQ(0u, Party()) << "no party: nothing opens";
    OwnParty(9, {Player(1)});
    EXPECT_NE(0u, Party()) << "a new party shows its window";
    Toggle();
    EXPECT_EQ(0u, Party());
    Toggle();
    HFrame w = Party();
    ASSERT_NE(0u, w);
    EXPECT_NE(nullptr, Q([w] { return PtFrameGetState(w); })) << "the party window's procedure";
    Toggle();
    EXPECT_EQ(0u, Party());

    // In a town the command never opens the window; an open one stays.
    Instance(0);
    Toggle();
    EXPECT_EQ(0u, Party());
    In([this] { GmPartyWindowOpen(view_, 1); });
    w = Party();
    ASSERT_NE(0u, w);
    Toggle();
    EXPECT_EQ(w, Party());
    // Closing needs no party.
    In([] { PyCliReset(); });
    In([this] { GmPartyWindowOpen(view_, 0); });
    EXPECT_EQ(0u, Party());
}

// The start menu's party entry (13) is the party command's: outside outposts it toggles the
// party window.
TEST_F(GmParties, TheStartMenusPartyEntryTogglesThePartyWindow) {
    Instance(1);
    OwnParty(9, {Player(1)});
    In([this] { GmPartyWindowOpen(view_, 0); });
    In([this] { GmStartMenuOpen(view_, 13); });
    EXPECT_NE(0u, Party());
    In([this] { GmStartMenuOpen(view_, 13); });
    EXPECT_EQ(0u, Party());
}

TEST_F(GmParties, AnObserverOpensOneWindowPerPartyOfTheMatch) {
    Instance(1, 1);
    In([] {
        PyCliGetCtx()->flags |= PYCLI_FLAG_OBSERVED_PARTY;
        MsnTeamAdd(MsCliGetCtx(), 1, 1, 0, 0, 0, u"Red");
        MsnTeamAdd(MsCliGetCtx(), 2, 2, 0, 0, 0, u"Blue");
        PrSetFlag(36, 1);
    });
    In([this] { GmPartyWindowOpen(view_, 1); });
    HFrame party = Party();
    ASSERT_NE(0u, party);
    In([party] {
        FrSetRectAnchored(party, FrPoint{50, 60}, FrSize{120, 80});
        FrLayoutPass();
    });

    // The window of another party sits with its lower edge's middle on the top middle of the
    // rectangle the party window gave.
    const float rect[4] = {100, 200, 300, 400};
    Notify(party, 7, rect);
    ASSERT_EQ(1u, Observed().size());
    HFrame other = Observed()[0];
    In([other] {
        FrLayoutPass();
        FrPoint at;
        FrSize size, parent;
        u32 flags;
        FrGetGeometry(other, &at, &size, &parent, &flags);
        EXPECT_FLOAT_EQ(200, at.x + size.w / 2);
        EXPECT_FLOAT_EQ(400, at.y + size.h);
        EXPECT_FLOAT_EQ(120, size.w);
        const PtFrameState* s = PtFrameGetState(other);
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(300, s->rect[2]) << "told its party";
    });
    // Two parties in the match: a third window is refused.
    Notify(party, 7, rect);
    EXPECT_EQ(1u, Observed().size());

    // Hiding the party window leaves room for a second observed window.
    Notify(party, 6);
    EXPECT_FALSE(Q([party] { return FrIsShown(party); }));
    EXPECT_EQ(1u, Q([] { return PrGetFlag(36); })) << "one window still shown";
    Notify(other, 7, rect);
    ASSERT_EQ(2u, Observed().size());
    // Closing the last shown one clears the remembered choice.
    for (HFrame f : Observed()) {
        Notify(f, 6);
        In([f] { FrDestroy(f); });
    }
    EXPECT_EQ(0u, Q([] { return GmObservedPartyCount(); }));
    EXPECT_EQ(0u, Q([] { return PrGetFlag(36); }));
    // A window that reports its closing twice does not use up the count.
    In([this] { GmObservedPartyNotify(view_, GM_CHILD_OBSERVED_PARTY); });
    EXPECT_EQ(0u, Q([] { return GmObservedPartyCount(); }));

    // The party command shows the party window again and remembers it.
    Toggle();
    EXPECT_TRUE(Q([party] { return FrIsShown(party); }));
    EXPECT_EQ(1u, Q([] { return PrGetFlag(36); }));

    // Only the party window asks for the mission selection (a row whose window is not built
    // yet opens nothing).
    In([party] {
        const PyCliRegistrationList* none = nullptr;
        FrNotifyParent(party, 8, (void*)&none, nullptr);
    });
    Notify(party, 7, rect);
    ASSERT_EQ(1u, Observed().size());
    HFrame observed = Observed()[0];
    In([observed] { EXPECT_ED_ASSERT(FrNotifyParent(observed, 8, nullptr, nullptr), "GmView", 9510); });
}

TEST_F(GmParties, PartyChangesReopenTheWindowAndAQueuedPartyHidesIt) {
    Instance(1);
    OwnParty(9, {Player(1)});
    HFrame w = Party();
    ASSERT_NE(0u, w) << "the new party's window opens";
    OwnParty(9, {Player(1), Player(2)});
    EXPECT_NE(0u, Party());
    EXPECT_NE(w, Party()) << "closed and opened again";

    // In an outpost of a map flagged 0x80000 the window hides while the party is queued.
    Map(201, 2, 0x80000);
    Instance(0);
    In([] { MsCliGetCtx()->mapId = 201; });
    for (u32 queued : {1u, 0u}) {
        In([queued] {
            u32 word = queued;
            FrPostNotice(0x1000012D, &word, nullptr);
        });
        EXPECT_EQ(!queued, Q([this] { return FrIsShown(Party()); })) << queued;
    }
}

namespace {

// The mission selection as the view opens it: the open record it was made with, and the
// party window's requests that follow.
struct MissionOpened {
    std::vector<u32> maps;
    std::vector<std::array<u32, 3>> modes;
};
std::vector<MissionOpened> g_missionOpens;
std::vector<std::pair<u32, std::vector<u32>>> g_partyRequests;  // {request, in words (null: none)}

u32 MissionRecorderProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == FR_MSG_CREATE && !*r->param) {
        *r->param = 1;
        const SelectMissionOpen* open = in ? *(const SelectMissionOpen* const*)in : nullptr;
        MissionOpened o;
        if (open && open->maps) o.maps.assign(open->maps, open->maps + open->mapCount);
        if (open && open->modes)
            for (u32 i = 0; i < open->modeCount; i++)
                o.modes.push_back({open->modes[i].mode, open->modes[i].labelText, open->modes[i].descriptionText});
        g_missionOpens.push_back(o);
        return 0;
    }
    return FrDefProc(r, in, out);
}

u32 PartyRecorderProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && (r->message == 72 || r->message == 73)) {
        std::vector<u32> words;
        if (in && r->message == 72) words.assign((const u32*)in, (const u32*)in + 2);
        if (in && r->message == 73) words.push_back(*(const u32*)in);
        g_partyRequests.push_back({r->message, in ? words : std::vector<u32>{~0u}});
        return 0;
    }
    return FrDefProc(r, in, out);
}

}  // namespace

// The party window passes on the party client's entry data (the record of notice 0x1000012B
// points at the client's registration list): the view opens the mission selection with the
// list's maps and modes, hands the choice back to the party window as its request to enter
// that map, and tells it with a plain 0 when the selection closes, so that its enter button
// is free again.
TEST_F(GmParties, TheEntryDataOpensTheMissionSelectionAndItsChoiceGoesBackToThePartyWindow) {
    g_missionOpens.clear();
    g_partyRequests.clear();
    FrProc before = nullptr;
    In([&] {
        before = GmWindowGetProc(42);
        GmWindowSetProc(42, MissionRecorderProc);
        GmPartySetWindowProc(PartyRecorderProc);
    });
    Instance(0);
    OwnParty(9, {Player(1)});
    HFrame party = Party();
    ASSERT_NE(0u, party);
    // The server's entry data: maps 120 and 300, one mode {7, label 8, description 9}.
    Deliver(0x1D9, {V::Bytes(std::string("\x78\x00\x2C\x01", 4)), 1, 7, 8, 9});
    In([party] {
        const PyCliRegistrationList* list = &PyCliGetCtx()->registrationList;
        FrNotifyParent(party, 8, (void*)&list, nullptr);
    });
    ASSERT_EQ(1u, g_missionOpens.size());
    EXPECT_EQ((std::vector<u32>{120, 300}), g_missionOpens[0].maps);
    ASSERT_EQ(1u, g_missionOpens[0].modes.size());
    EXPECT_EQ((std::array<u32, 3>{7, 8, 9}), g_missionOpens[0].modes[0]);
    // Entry data without a list, or an empty one, gives the window an empty record (it opens
    // nothing of its own).
    In([party] {
        const PyCliRegistrationList* none = nullptr;
        FrNotifyParent(party, 8, (void*)&none, nullptr);
        FrNotifyParent(party, 8, nullptr, nullptr);
    });
    ASSERT_EQ(3u, g_missionOpens.size());
    EXPECT_TRUE(g_missionOpens[1].maps.empty() && g_missionOpens[1].modes.empty());
    EXPECT_TRUE(g_missionOpens[2].maps.empty() && g_missionOpens[2].modes.empty());

    // The choice {300, 7}, then the window's closing (each window the new ones replaced told
    // its closing as well).
    EXPECT_EQ(2u, g_partyRequests.size());
    g_partyRequests.clear();
    HFrame selection = Q([this] { return FrGetChild(view_, 42 + GM_WINDOW_CHILD_BASE); });
    ASSERT_NE(0u, selection);
    In([selection] {
        u32 choice[2] = {300, 7};
        FrNotifyParent(selection, 6, choice, nullptr);
        FrDestroy(selection);
    });
    const std::vector<std::pair<u32, std::vector<u32>>> want = {{72, {300, 7}}, {73, {~0u}}};
    EXPECT_EQ(want, g_partyRequests) << "request 72 enters the map; request 73 comes with no flag";
    In([&] {
        GmWindowSetProc(42, before);
        GmPartySetWindowProc(nullptr);
    });
}

