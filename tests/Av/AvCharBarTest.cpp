// The overhead bar's geometry (its quads and both sets of texture coordinates by fill and
// mode), when the bar is built again, and the identity colours and selection marks of
// characters by allegiance, death, instance, client count and player group.
#include <gtest/gtest.h>

#include <string>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/AvInt.h"
#include "Engine/Agent/AgTestUtil.h"
#include "Text/Text.h"

namespace avcharbartest {
namespace {

struct QuadWant {
    f32 y0, y1;  // the quad's ends across the bar
    f32 u0, u1;  // set 1 u at the ends
    f32 v0;      // set 1 v at the top
    f32 s0;      // set 2 u at the start
    f32 q0;      // set 2 v at the top
};

void ExpectQuad(const AvCharBarVertex* v, const QuadWant& w, const char* what) {
    const f32 eps = 1e-4f;
    EXPECT_NEAR(w.y0, v[0].y, eps) << what;
    EXPECT_NEAR(w.y1, v[1].y, eps) << what;
    EXPECT_NEAR(w.y0, v[2].y, eps) << what;
    EXPECT_NEAR(1.5f, v[0].z, eps) << what;
    EXPECT_NEAR(-1.5f, v[2].z, eps) << what;
    EXPECT_NEAR(w.u0, v[0].u1, eps) << what;
    EXPECT_NEAR(w.u1, v[1].u1, eps) << what;
    EXPECT_NEAR(w.v0, v[0].v1, eps) << what;
    EXPECT_NEAR(w.v0 + 0.21875f, v[2].v1, eps) << what;
    EXPECT_NEAR(w.s0, v[0].u2, eps) << what;
    EXPECT_NEAR(w.s0 + (w.u1 - w.u0), v[1].u2, eps) << what;
    EXPECT_NEAR(w.q0, v[0].v2, eps) << what;
    EXPECT_NEAR(w.q0 + 0.21875f, v[3].v2, eps) << what;
}

}  // namespace

TEST(AvCharOverheadBar, QuadsAndTextureCoordinatesFollowFillAndMode) {
    const f32 e = 1.0f / 63;  // the end width of a bar filled beyond 2/63
    struct Case {
        const char* what;
        f32 fill;
        u32 mode;
        QuadWant quads[4];
    } cases[] = {
        {"full, normal", 1, 0,
         {{-13.5f, -13.5f + 27 * e, 2.0f / 256, 6.0f / 256, 66.0f / 128, 2.0f / 256, 2.0f / 128},
          {-13.5f + 27 * e, 13.5f - 27 * e, 6.0f / 256, 250.0f / 256, 66.0f / 128, 6.0f / 256, 2.0f / 128},
          {13.5f - 27 * e, 13.5f, 250.0f / 256, 254.0f / 256, 66.0f / 128, 250.0f / 256, 2.0f / 128},
          {13.5f, 13.5f, 254.0f / 256, 254.0f / 256, 98.0f / 128, 254.0f / 256, 2.0f / 128}}},
        {"half, emphasised", 0.5f, 1,
         {{-13.5f, -13.5f + 27 * e, 2.0f / 256, 6.0f / 256, 66.0f / 128, 2.0f / 256, 34.0f / 128},
          {-13.5f + 27 * e, -27 * e, 6.0f / 256, 124.0f / 256, 66.0f / 128, 6.0f / 256, 34.0f / 128},
          {-27 * e, 0, 250.0f / 256, 254.0f / 256, 66.0f / 128, 124.0f / 256, 34.0f / 128},
          {0, 13.5f, 128.0f / 256, 254.0f / 256, 98.0f / 128, 128.0f / 256, 34.0f / 128}}},
        // Below 2/63 each end is half the fill and the middle is empty.
        {"a sliver", 0.02f, 0,
         {{-13.5f, -13.5f + 0.27f, 2.0f / 256, 2.0f / 256 + 2.52f / 256, 66.0f / 128, 2.0f / 256, 2.0f / 128},
          {-13.5f + 0.27f, -13.5f + 0.27f, 2.0f / 256 + 2.52f / 256, 2.0f / 256 + 2.52f / 256, 66.0f / 128,
           2.0f / 256 + 2.52f / 256, 2.0f / 128},
          {-13.5f + 0.27f, -13.5f + 0.54f, 2.0f / 256 + 252 * 0.99f / 256, 2.0f / 256 + 252.0f / 256, 66.0f / 128,
           2.0f / 256 + 2.52f / 256, 2.0f / 128},
          {-13.5f + 0.54f, 13.5f, 2.0f / 256 + 5.04f / 256, 254.0f / 256, 98.0f / 128, 2.0f / 256 + 5.04f / 256,
           2.0f / 128}}},
    };
    for (const Case& c : cases) {
        AvCharBarVertex v[16];
        AvCharOverheadBarGeometry(c.fill, c.mode, v);
        for (int q = 0; q < 4; q++) {
            SCOPED_TRACE(testing::Message() << c.what << ", quad " << q);
            ExpectQuad(v + 4 * q, c.quads[q], c.what);
        }
    }
}

TEST(AvCharOverheadBar, SmallFillChangesKeepTheGeometry) {
    AvCharOverheadBar bar;
    struct Step {
        f32 fill;
        u32 mode;
        u32 rebuilds;
        f32 stored;
    } steps[] = {
        {0.5f, 0, 1, 0.5f},     // from 1.0
        {0.504f, 0, 1, 0.5f},   // under 0.005: the old geometry stays
        {0.4951f, 0, 1, 0.5f},  // likewise downwards
        {0.51f, 0, 2, 0.51f},   // 0.01 moves it
        {0.51f, 1, 3, 0.51f},   // a new mode rebuilds
        {0.002f, 1, 4, 0.002f},
        {0.0f, 1, 5, 0.0f},     // dropping to 0 always rebuilds
        {-3.0f, 1, 5, 0.0f},    // clamped: no change
        {7.0f, 1, 6, 1.0f},
    };
    for (const Step& s : steps) {
        AvCharOverheadBarSetMode(&bar, s.mode);
        AvCharOverheadBarSetFill(&bar, s.fill);
        EXPECT_EQ(s.rebuilds, bar.rebuilds) << s.fill;
        EXPECT_FLOAT_EQ(s.stored, bar.fill) << s.fill;
    }
}

namespace {

u32 g_instance, g_clients, g_group;
u32 Instance() { return g_instance; }
u32 Clients() { return g_clients; }
u32 PlainMapId() { return 877; }  // no map record: no team colours
u32 Group(u32) { return g_group; }

class AvCharColours : public agtest::Fixture {
protected:
    void TearDown() override {
        AvApiShutdown();
        AvSetServices(nullptr);
        AvCharSetServices(nullptr);
        agtest::Fixture::TearDown();
    }
};

}  // namespace

TEST_F(AvCharColours, IdentityColoursAndMarks) {
    AvApiInit();
    struct Case {
        const char* what;
        u32 instance;
        u32 player;
        bool local, dead;
        u32 allegiance, team, clients, group, alternate;
        u32 want;
    } cases[] = {
        {"an enemy", 1, 0, false, false, 3, 0, 1, 0, 0, 0xFFFF0000},
        {"an enemy among several clients", 1, 0, false, false, 3, 0, 2, 0, 0, 0xFFA0A0A0},
        {"an ally", 0, 0, false, false, 1, 0, 1, 0, 0, 0xFF00FF00},
        {"a non-combatant", 0, 0, false, false, 6, 0, 1, 0, 0, 0xFFA0FF00},
        {"a dead enemy", 1, 0, false, true, 3, 0, 1, 0, 0, 0xFFA0A0A0},
        {"a team on a map without team colours", 1, 0, false, false, 3, 2, 1, 0, 0, 0xFFFF0000},
        {"the local player in a town", 0, 7, true, false, 1, 0, 1, 0, 0, 0xFF40FF40},
        {"a player of a small group in a town", 0, 8, false, false, 1, 0, 1, 1, 0, 0xFF9BBEFF},
        {"a player of a larger group in a town", 0, 8, false, false, 1, 0, 1, 3, 0, 0xFF6060FF},
        {"a player in an explorable", 1, 8, false, false, 1, 0, 1, 3, 0, 0xFF00FF00},
    };
    for (const Case& c : cases) {
        g_instance = c.instance;
        g_clients = c.clients;
        g_group = c.group;
        AvServices s = {};
        s.getInstanceType = Instance;
        s.getMissionClientCount = Clients;
        s.getMapId = PlainMapId;
        AvSetServices(&s);
        AvCharServices cs = {};
        cs.playerGetGroup = Group;
        AvCharSetServices(&cs);
        AvMapInit();
        AvChar av(0, 0, c.allegiance, c.player);
        if (c.local) av.charFlags |= AV_CHAR_LOCAL_PLAYER;
        if (c.dead) av.charFlags |= AV_CHAR_DEAD;
        av.shown.teamColour = (u8)c.team;
        EXPECT_EQ(c.want, AvCharIdentityColour(&av, c.alternate)) << c.what;
        u32 mark[2];
        av.GetMarkStyle(1, mark);
        EXPECT_EQ((AvCharIdentityColour(&av, 0) & 0xFFFFFF) | 0xC0000000u, mark[0]) << c.what;
        EXPECT_EQ(1u, mark[1]) << c.what;
        av.GetMarkStyle(0, mark);
        EXPECT_EQ(0x60u, mark[0] >> 24) << c.what;
    }
}

namespace {

const wchar kName[] = {0x100 + 21, 0};  // a coded text of string id 21
const wchar* g_name = kName;
const wchar* Name(u32) { return g_name; }

}  // namespace

// The name tag: the character client's name in the identity colour, a little transparent
// when shown by proximity; a dead non-player character's name takes the form of text 2027
// while a dead player keeps its name; a character without a name has no tag.
TEST_F(AvCharColours, TagsCarryTheDisplayNameInTheIdentityColour) {
    AvApiInit();
    g_instance = 1;
    g_clients = 1;
    AvServices s = {};
    s.getInstanceType = Instance;
    s.getMissionClientCount = Clients;
    s.getMapId = PlainMapId;
    AvSetServices(&s);
    AvCharServices cs = {};
    cs.agentGetName = Name;
    AvCharSetServices(&cs);
    AvMapInit();
    const std::u16string deadForm = TextFormat(2027, TEXT_PARAM_CODED1, kName, 0u);
    struct Case {
        const char* what;
        u32 player;
        bool dead, named;
        const wchar* text;  // null: the dead form
        u32 colour;
    } cases[] = {
        {"a living enemy", 0, false, true, kName, 0xFFFF0000},
        {"a dead enemy", 0, true, true, nullptr, 0xFFA0A0A0},
        {"a dead player", 8, true, true, kName, 0xFFA0A0A0},
        {"no name", 0, false, false, nullptr, 0xFFFF0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_name = c.named ? kName : nullptr;
        AvChar av(0, 0, 3, c.player);
        if (c.dead) av.charFlags |= AV_CHAR_DEAD;
        AvTagInfo title, sub = {1, 1, 1, 1, 1};
        av.GetTagInfo(&title, &sub);
        if (!c.named)
            EXPECT_EQ(0u, title.text);
        else if (c.text)
            EXPECT_EQ((uintptr_t)c.text, title.text);
        else
            EXPECT_EQ(deadForm, std::u16string((const wchar*)title.text));
        EXPECT_EQ(0u, title.show);
        EXPECT_EQ(c.colour, title.colour);
        EXPECT_EQ((c.colour & 0xFFFFFF) | 0xC0000000u, title.proximityColour);
        EXPECT_EQ(0u, title.word4);
        EXPECT_EQ(0u, sub.text | sub.show | sub.colour | sub.proximityColour | sub.word4);
    }
    g_name = kName;
}

}  // namespace avcharbartest
