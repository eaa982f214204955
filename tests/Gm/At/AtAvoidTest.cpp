// Overlap avoidance: participants whose boxes overlap are stacked, each upper one on the
// upper edge of the one below it; touching boxes and hidden participants stay where they are.
#include <vector>

#include "Gm/At/AtFixture.h"
#include "Gm/GmViewFixture.h"

namespace {

using namespace gmtest;

// A participant whose placement is given: its box as the agent's projection would set it.
class Fixed : public AtAvoid {
public:
    Fixed(HFrame f, const float b[4], bool visible) : AtAvoid(f), given{b[0], b[1], b[2], b[3]}, visible(visible) {}
    void Reposition() override {
        if (!visible) {
            Hide();
            return;
        }
        if (flags & AT_HIDDEN) Show();
        for (int i = 0; i < 4; i++) box[i] = given[i];
        pos[0] = box[0];
        pos[1] = box[1];
    }
    float given[4];
    bool visible;
};

u32 FixedProc(const FrMsgRecord* r, void* in, void* out) { return FrDefProc(r, in, out); }

class AtAvoidance : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        In([] { AtAvoidInit(); });
    }
    void TearDown() override {
        In([this] {
            for (Fixed* f : all_) delete f;
        });
        ViewFixture::TearDown();
    }
    Fixed* Add(float x0, float y0, float x1, float y1, bool visible = true) {
        Fixed* p = nullptr;
        In([&] {
            HFrame f = FrCreate(0, 0, 0x3000000 + (u32)all_.size(), FixedProc, 0, nullptr);
            const float b[4] = {x0, y0, x1, y1};
            p = new Fixed(f, b, visible);
        });
        all_.push_back(p);
        return p;
    }
    void Update() {
        In([] { AtAvoidUpdate(); });
    }
    std::vector<Fixed*> all_;
};

}  // namespace

TEST_F(AtAvoidance, IdenticalBoxesStackTheLaterOneOnTheEarliersUpperEdge) {
    Fixed* a = Add(100, 100, 200, 120);
    Fixed* b = Add(100, 100, 200, 120);
    Update();
    EXPECT_FLOAT_EQ(100, a->box[1]);
    EXPECT_FLOAT_EQ(120, b->box[1]);
    EXPECT_FLOAT_EQ(140, b->box[3]);
    EXPECT_FLOAT_EQ(120, b->pos[1]);
    // The frame is moved there.
    FrPlacement p{};
    In([&] { FrGetPlacement(b->frame, &p); });
    EXPECT_FLOAT_EQ(120, p.y1);
    // The order is made again from the given boxes on every update.
    Update();
    EXPECT_FLOAT_EQ(120, b->box[1]);
}

TEST_F(AtAvoidance, TouchingBoxesStayAndAHiddenOneTakesNoPlace) {
    Fixed* low = Add(0, 0, 50, 20);
    Fixed* above = Add(10, 20, 60, 40);  // touches the upper edge
    Fixed* beside = Add(50, 5, 90, 15);  // touches the right edge
    Fixed* hidden = Add(0, 0, 50, 20, false);
    Update();
    EXPECT_FLOAT_EQ(20, above->box[1]);
    EXPECT_FLOAT_EQ(5, beside->box[1]);
    EXPECT_FLOAT_EQ(0, low->box[1]);
    EXPECT_NE(0u, hidden->flags & AT_HIDDEN);
    // Visible again, it takes its place like any other: on the box it overlaps, and the box
    // above it goes up in turn.
    hidden->visible = true;
    Update();
    EXPECT_EQ(0u, hidden->flags & AT_HIDDEN);
    EXPECT_FLOAT_EQ(20, hidden->box[1]);
    EXPECT_FLOAT_EQ(40, above->box[1]);
    EXPECT_FLOAT_EQ(5, beside->box[1]);
}

TEST_F(AtAvoidance, APushedBoxIsTestedAgainAgainstEveryLowerOne) {
    // Ordered by their centres: tall (15), narrow (18), the new one (21). The new one
    // overlaps the narrow one, is pushed over it, and then overlaps the tall one.
    Fixed* tall = Add(0, 0, 10, 30);
    Fixed* narrow = Add(20, 15, 30, 21);
    Fixed* e = Add(5, 19, 25, 23);
    Update();
    EXPECT_FLOAT_EQ(0, tall->box[1]);
    EXPECT_FLOAT_EQ(15, narrow->box[1]);
    EXPECT_FLOAT_EQ(30, e->box[1]);
    EXPECT_FLOAT_EQ(34, e->box[3]);
}

TEST_F(AtAvoidance, EqualCentresKeepTheOrderTheyWereAddedIn) {
    Fixed* first = Add(0, 0, 10, 10);
    Fixed* wide = Add(5, 2, 40, 8);  // centre 5 like the first
    Update();
    EXPECT_FLOAT_EQ(0, first->box[1]);
    EXPECT_FLOAT_EQ(10, wide->box[1]);
}
