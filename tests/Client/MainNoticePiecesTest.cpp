// The game view's notices in the running program, on a display, against the test service with
// --notices served: another player who leads a group alone stands in the town, and the view's
// party marker over him (its child 0x4000000 + his agent) shows the member control that the
// program's own installation of the window families gives it, the agent name label with his
// professions and level; and the account's count of a feature comes up in the chat as what
// the account has left of its kind.
#include <gtest/gtest.h>

#include <string>

#include "Client/MainServiceFixture.h"
#include "Service/Service.h"

namespace {

class MainNoticePieces : public MainService {
protected:
    std::vector<std::string> ServiceArgs() override { return {"--notices", "served"}; }
};

TEST_F(MainNoticePieces, OnADisplayALoneLeadersMarkerAndTheAccountsFeatureLine) {
    if (!InTown("notices", "game: a lone leader (player " + std::to_string(dmservice::kNoticesLeaderPlayer) +
                               ") and feature " + std::to_string(dmservice::kNoticesFeature) + " sent"))
        return;

    // The marker over the leader (the game screen's view: the root's child 2, its child 6)
    // shows, and its member control (child 5) shows his professions 1 and 2 at level 20 in
    // the service's words (text 826 of "W" and "R").
    const unsigned marker = 0x4000000u + dmservice::kNoticesLeaderAgent;
    std::string dump;
    ASSERT_TRUE(HostTestWaitFor(
        [&] {
            dump = TestReadFile(frames_);
            const std::string shown = FrameLine(dump, {2, 6, marker});
            return !shown.empty() && shown.find(" hidden") == std::string::npos &&
                   FrameLine(dump, {2, 6, marker, 5, 1}).find("\"W/R 20\"") != std::string::npos;
        },
        30000))
        << FrameLine(dump, {2, 6, marker}) << "\n"
        << FrameLine(dump, {2, 6, marker, 5}) << "\n"
        << dump << TestReadFile(root_ + "/Logs/Duskmere.log");
    // The label of a roster's member leaves the name to the name plate: no name child.
    EXPECT_EQ("", FrameLine(dump, {2, 6, marker, 5, 0})) << dump;
    // The account's feature count in the chat: two left of the kind the feature counts for.
    EXPECT_TRUE(HostTestWaitFor(
        [&] { return (dump = TestReadFile(frames_)).find("You have 2 extra slots left.\"") != std::string::npos; },
        10000))
        << dump;
    Screenshot(d_, device_, "notices-1-marker");
    EXPECT_EQ("", MainAwaitWords(frames_)) << "the town with the marker";

    QuitOnDisplay();
}

}  // namespace
