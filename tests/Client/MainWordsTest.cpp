// Words on every screen a new player reaches: the unmodified program on a display against the
// test service, on the default run's content and on the run with every content switch, walks
// the road of MainRoad.h (the login, the selection and its quit question, every creation step
// and a chapter's advertisement, the loading screen, the town and its quit question, every
// window of the run's keys and of the start menu with each tab, the chat, the townsperson's
// dialogue and merchant, the world map). No shown frame may hold a text of the form "#" and a
// number: a string the content does not have.
#include "Client/MainRoad.h"

namespace {

class MainWords : public MainRoad {
protected:
    void Check(const std::string& stop) override { EXPECT_EQ("", MainAwaitWords(frames_)) << stop; }
    void Passing(const std::string& stop, int screen, int next) override {
        EXPECT_EQ("", MainUnresolvedOnScreen(frames_, screen, next, 240000)) << stop;
    }
};

TEST_P(MainWords, OnADisplayEveryScreenAndWindowOfTheRoadShowsWords) { Walk(); }

INSTANTIATE_TEST_SUITE_P(DefaultRun, MainWords, ::testing::Values(MainRoadRuns()[0]));
INSTANTIATE_TEST_SUITE_P(EveryContentSwitch, MainWords, ::testing::Values(MainRoadRuns()[1]));

}  // namespace
