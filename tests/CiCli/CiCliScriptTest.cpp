// The cinematic script: its argument layouts and conversions, refused scripts, the timed
// commands with their notices and character calls, and repeated groups.
#include <gtest/gtest.h>

#include "CiCli/CiCliTestUtil.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapInstance.h"
#include "Engine/Map/TrnTerrain.h"
#include "Snd/Snd.h"
#include "Support/TestLog.h"

using namespace citest;

namespace {

// Builds cinematic scripts byte by byte, hands them to CiCliScriptCreate and checks first what was
// read (records, positions, string pool, trigger ranges) and then what the script does as its
// clock moves. In the timed tests CiCliScriptFireTrigger makes a trigger's commands pending, and
// CiCliScriptAdvance runs those whose time has come. Notices land in the shared g_notices and
// character calls in Avatars::calls. Each test declares its Watch first, so that both lists start
// empty and the hooks outlast the script.
const float kPi = 3.14159265f;
float Rad(float degrees) { return degrees * kPi / 180.0f; }

struct Cinematic {
    CiCliScript* s;
    explicit Cinematic(const Script& script) : s(script.Create()) {}
    ~Cinematic() { CiCliScriptDestroy(s); }
    CiCliScript* operator->() const { return s; }
};

}  // namespace

TEST(CiCliScript, ReadsEachArgumentLayoutWithItsConversions) {
    Watch w;
    // The same calls write both forms. Head puts the group byte 7 into the bytes only when the
    // script is grouped, so the records must show group 7 in one pass and 0 in the other, with
    // everything else equal.
    for (bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "group flag set" : "no group flag");
        Script b(grouped);
        b.Head(23, 2, 1500, 7).U16(300).U16(270).U8((u8)-30).U8(0x0B);
        b.Head(25, 2, 250, 7).U8((u8)-45).U8(3);
        // Fourteen bytes: the 8, the token 5 and three signed coordinates. The entry ends up in
        // positions[5] and makes no record, so six entries give five records; reading it at a
        // wrong length would shift every command after it.
        b.U8(8).U8(5).U32((u32)-100).U32(200).U32((u32)-300);  // a position token, no head
        b.Head(13, 2, 0, 7).U8(2).U8(40).U16(750);
        b.Head(34, 2, 0, 7).Text(u"Hello").U8(4);
        b.Head(10, 0, 40, 7).U16(900);  // a later trigger's commands open a range of their own
        Cinematic c(b);
        ASSERT_EQ(5u, c->records.size());
        const CiCommand& cam = c->records[0];
        EXPECT_EQ(23u, cam.command);
        EXPECT_EQ(grouped ? 7u : 0u, cam.group);
        EXPECT_EQ(2u, cam.trigger);
        EXPECT_FLOAT_EQ(1.5f, cam.time);
        EXPECT_FLOAT_EQ(300.0f, cam.a.f);
        EXPECT_NEAR(Rad(-90), cam.b.f, 1e-5);  // 270 degrees wraps to -90
        EXPECT_NEAR(Rad(-30), cam.c.f, 1e-5);  // a signed byte
        EXPECT_EQ(0x0Bu, cam.d.u);
        EXPECT_NEAR(Rad(-45), c->records[1].a.f, 1e-5);
        EXPECT_EQ(3u, c->records[1].b.u);
        EXPECT_FLOAT_EQ(0.25f, c->records[1].time);
        EXPECT_EQ(2u, c->records[2].a.u);
        EXPECT_EQ(40u, c->records[2].b.u);
        EXPECT_EQ(750u, c->records[2].c.u);
        // Length 6 takes in the closing zero, which the pool keeps; a plain literal would compare
        // only five characters.
        EXPECT_EQ(std::u16string(u"Hello", 6), c->pool);
        EXPECT_EQ(0u, c->records[3].a.u);
        EXPECT_EQ(4u, c->records[3].b.u);
        ASSERT_EQ(1u, c->positions.count(5));
        EXPECT_FLOAT_EQ(-100, c->positions[5].x);
        EXPECT_FLOAT_EQ(200, c->positions[5].y);
        EXPECT_FLOAT_EQ(-300, c->positions[5].z);
        // Each trigger maps to its first record and its number of records. Trigger 2 owns records
        // 0 to 3, trigger 0 owns record 4, and trigger 1, which no command names, still has an
        // empty entry because the list reaches up to the highest trigger.
        ASSERT_EQ(3u, c->triggers.size());
        EXPECT_EQ((std::pair<u32, u32>{0, 4}), c->triggers[2]);
        EXPECT_EQ((std::pair<u32, u32>{4, 1}), c->triggers[0]);
        EXPECT_EQ((std::pair<u32, u32>{0, 0}), c->triggers[1]);
    }
}

TEST(CiCliScript, BadScriptsAreRefusedWithALogLineKeepingWhatCameBefore) {
    Watch w;
    struct Case {
        const char* name;
        std::vector<u8> tail;  // after one good command (or the whole script when empty is set)
        bool empty;
        size_t records;
        size_t logged;
    };
    // Without the group flag a tail begins with the command byte, then the trigger and four bytes
    // of time. So the tail of 14 has a whole head but a single byte of its value, and 'H', 0, 'i'
    // stops halfway through its second character. A lone flag byte is a valid script with no
    // commands and logs nothing, while no bytes at all is logged.
    const Case cases[] = {
        {"no bytes at all", {}, true, 0, 1},
        {"only the group flag", {0}, true, 0, 0},
        {"a command without a layout", {2, 0, 0, 0, 0, 0}, false, 1, 1},
        {"a command index past the table", {95}, false, 1, 1},
        {"a command byte of 255", {255, 1, 2}, false, 1, 1},
        {"a value cut short", {14, 0, 0, 0, 0, 0, 0x10}, false, 1, 1},
        {"a string without its terminator", {34, 0, 0, 0, 0, 0, 'H', 0, 'i'}, false, 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Script b;
        // Assigning also replaces the flag byte that the constructor wrote; appending could not
        // give a script of no bytes.
        if (k.empty)
            b.bytes = k.tail;
        else {
            b.Head(10, 0, 0).U16(5);
            b.bytes.insert(b.bytes.end(), k.tail.begin(), k.tail.end());
        }
        // Has to exist before the Cinematic, because the refusal is logged while the script is
        // being created.
        TestLogCapture log;
        Cinematic c(b);
        EXPECT_EQ(k.records, c->records.size());
        EXPECT_EQ(k.logged, log.Count("Invalid cinematic script received"));
        EXPECT_TRUE(c->pool.empty());  // a command that did not read whole leaves no string behind
    }
}

// A position on the terrain takes the ground's altitude; one off the terrain is held inside
// the map with a log line and takes the altitude at the edge.
TEST(CiCliScript, APositionOnTheTerrainTakesTheGroundsAltitudeEvenOffTheMap) {
    Watch w;
    ASSERT_TRUE(MapLoad(u"(null)", nullptr, nullptr));  // the empty map over -3072 .. 3072
    TrnTerrain* t = MapGetCurrent()->terrain;
    ASSERT_NE(nullptr, t);
    // Heights sit on the corners of the cells, one more than there are cells along each side,
    // hence the <=. With flat ground the expected altitude is -200 wherever an outlying position
    // is held.
    for (u32 y = 0; y <= t->cellsY; y++)
        for (u32 x = 0; x <= t->cellsX; x++) t->heights.Set(x, y, -200.0f);
    // The heights were written straight into the grid, so the ranges derived from them are brought
    // up to date before anything asks for an altitude.
    TrnRecomputeHeightRanges(t);
    const struct {
        i32 x, y;
        bool off;
    } rows[] = {{1000, -500, false}, {3100, 0, true}, {-90000, -90000, true}, {0, 2000000000, true}};
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
        Script b;
        // Unlike token 8, token 9 carries only x and y; z comes from the terrain when the script
        // is created.
        b.U8(9).U8(4).U32((u32)r.x).U32((u32)r.y);
        TestLogCapture log;
        Cinematic c(b);
        ASSERT_EQ(1u, c->positions.count(4));
        // The stored x and y stay as the script wrote them, even far outside the map. Only the
        // altitude lookup is held inside: 3100 is 28 past the edge at 3072 and is still kept as
        // 3100.
        EXPECT_FLOAT_EQ((float)r.x, c->positions[4].x);
        EXPECT_FLOAT_EQ((float)r.y, c->positions[4].y);
        EXPECT_FLOAT_EQ(-200.0f, c->positions[4].z);
        EXPECT_EQ(r.off, log.Contains("MapQueryAltitude() invalid params"));
    }
    MapUnload();
}

TEST(CiCliScript, TimedCommandsPostTheirNoticesWhenTheClockPassesThem) {
    Watch w;
    Script b;
    b.Head(10, 0, 100).U16(500);
    b.Head(11, 0, 250).U16(250);
    b.Head(12, 0, 250).U16(1000).U8(3);
    b.Head(12, 0, 250).U16(0).U8(12);  // no such colour row: black
    b.Head(21, 0, 250).U8(10).U32(2000);
    b.Head(22, 0, 250).U8(5).U8(50).U32(1500);
    b.Head(34, 0, 250).Text(u"Run!").U8(3);
    b.Head(76, 0, 250).Text(u"Top").Text(u"Bottom").U16(9);
    Cinematic c(b);
    CiCliScriptFireTrigger(c.s, 0);
    EXPECT_TRUE(c->cameraKeys.empty());  // trigger 0 adds no hold keys
    EXPECT_TRUE(c->lookKeys.empty());
    // The three steps put the clock at 0.05, 0.15 and 0.35 s, around the command times 0.1 and
    // 0.25 s. The second step posts the one fade in, and the third posts the other seven notices,
    // eight in all.
    CiCliScriptAdvance(c.s, 0.05f);
    EXPECT_TRUE(g_notices.empty());
    CiCliScriptAdvance(c.s, 0.1f);
    ASSERT_EQ(1u, g_notices.size());
    EXPECT_FLOAT_EQ(0.5f, F(g_notices[0].words[0]));
    CiCliScriptAdvance(c.s, 0.2f);
    ASSERT_EQ(8u, g_notices.size());
    EXPECT_TRUE(c->timed.empty());
    auto fades = w.Of(CICLI_NOTICE_FADE_OUT);
    ASSERT_EQ(3u, fades.size());
    // Commands 11 and 12 post the same notice, and commands due at the same time keep their script
    // order. Command 11 gives black and 7; command 12 takes both values from its colour row, and
    // the row that does not exist falls back to the same black and 7.
    EXPECT_EQ((std::vector<u32>{Bits(0.25f), 0xFF000000, 7}), fades[0].words);
    EXPECT_EQ((std::vector<u32>{Bits(1.0f), 0x23288CFF, 4}), fades[1].words);
    EXPECT_EQ((std::vector<u32>{Bits(0.0f), 0xFF000000, 7}), fades[2].words);
    auto e70 = w.Of(CICLI_NOTICE_EFFECT_70);
    ASSERT_EQ(1u, e70.size());
    EXPECT_FLOAT_EQ(3.2f, F(e70[0].words[0]));
    EXPECT_FLOAT_EQ(2.0f, F(e70[0].words[1]));
    auto e71 = w.Of(CICLI_NOTICE_EFFECT_71);
    ASSERT_EQ(1u, e71.size());
    // The first byte passes unscaled as 5.0, the second is a percentage, 50 to 0.5, and 1500 ms
    // becomes 1.5 s.
    EXPECT_EQ((std::vector<u32>{Bits(5.0f), Bits(0.5f), Bits(1.5f)}), e71[0].words);
    auto line = w.Of(CICLI_NOTICE_LINE);
    ASSERT_EQ(1u, line.size());
    EXPECT_EQ(u"Run!", line[0].text);
    // The script's byte 3 counts seconds and the notice carries milliseconds.
    EXPECT_EQ(3000u, line[0].words[0]);
    auto two = w.Of(CICLI_NOTICE_TWO_LINES);
    ASSERT_EQ(1u, two.size());
    EXPECT_EQ(u"Top", two[0].text);
    EXPECT_EQ(u"Bottom", two[0].text2);
    EXPECT_EQ(9u, two[0].words[0]);
}

TEST(CiCliScript, CharacterCommandsReachOnlyBoundTokensWithValidAvatars) {
    Watch w;
    Avatars::agents[77] = {0, 0, 0, 200};
    Script b;
    b.Head(37, 0, 0).U32(4).U8(25).U16(400);
    b.Head(44, 0, 0).U32(4).U8(2);
    b.Head(50, 0, 0).U32(4).U32(11);
    b.Head(51, 0, 0).U32(4).U32(12);
    b.Head(52, 0, 0).U32(4).U32(13).U32(0);
    b.Head(53, 0, 0).U32(4).U32(14).U32(5);
    b.Head(54, 0, 0).U32(4);
    b.Head(55, 0, 0).U32(4).U32(20);
    b.Head(56, 0, 0).U32(4).U32(20);
    b.Head(57, 0, 0).U32(4).U32(20).U8(50);
    b.Head(58, 0, 0).U32(4).U32(21);
    b.Head(50, 0, 0).U32(9).U32(11);  // token 9 is bound to no one
    b.Head(27, 0, 0).U32(4);
    b.Head(27, 0, 0).U32(9);
    b.Head(13, 0, 0).U8(4).U8(50).U16(0);   // no such sound category
    b.Head(13, 0, 0).U8(1).U8(101).U16(0);  // louder than full
    Cinematic c(b);
    // The script names characters by token only; this ties token 4 to agent 77, so it has to come
    // before the commands run.
    CiCliScriptAddCharacter(c.s, 4, 77, u"Aldric");
    TestLogCapture log;
    CiCliScriptFireTrigger(c.s, 0);
    CiCliScriptAdvance(c.s, 0.01f);
    // Commands 50 to 53 all end in the same emote call: 51 and 53 set the loop argument, 52 and 53
    // bring an offset. Percentages arrive as fractions (25 as 0.25), which std::to_string prints
    // with six decimals.
    EXPECT_EQ((std::vector<std::string>{"fade 77 400 0.250000", "weapons 77 2", "emote 77 11 0 0", "emote 77 12 1 0",
                                        "emote 77 13 0 0", "emote 77 14 1 5", "stop 77", "blend 77 20 0",
                                        "unblend 77 20", "weight 77 20 0.500000", "blend 77 21 1"}),
              Avatars::calls);
    EXPECT_TRUE(log.Has(2, "CharacterAnimateOffset will choose a random animation if offset is 0!"));
    EXPECT_FLOAT_EQ(120.0f, c->heightOffset);  // the avatar's height less 80
    EXPECT_TRUE(log.Has(2, "Character token 9 invalid agent"));
    EXPECT_EQ(2u, log.Count("Cinematic: sound fade of category"));
    // Both sound fades were refused, so the script must not count as having changed the volumes.
    EXPECT_EQ(0u, c->flags & CICLI_SCRIPT_SOUND_FADED);
    // Cleared so that only the calls made by destroying the script are left to compare.
    Avatars::calls.clear();
    CiCliScriptDestroy(c.s);
    // Keeps the Cinematic's destructor from destroying the same script a second time.
    c.s = nullptr;
    EXPECT_EQ((std::vector<std::string>{"fade 77 0 1.000000"}), Avatars::calls);  // shown again in full
}

TEST(CiCliScript, ARepeatedGroupRunsAgainWithOneCountLessEachTime) {
    Watch w;
    Script b(true);
    b.Head(10, 0, 500, 3).U16(1);
    b.Head(11, 0, 0, 4).U16(1);  // another group: never repeated
    // The repeat belongs to group 3 itself, so it is queued again along with the fade in, its
    // count going down from 3. The first run and three repeats make four fade ins.
    b.Head(90, 0, 1000, 3).U8(3);
    Cinematic c(b);
    CiCliScriptFireTrigger(c.s, 0);
    struct Step {
        float until;
        size_t fadeIns;
    };
    // The group's command at 0.5 s, then again 0.5 s after each repeat at 1, 2 and 3 s.
    const Step steps[] = {{0.75f, 1}, {1.25f, 1}, {1.75f, 2}, {2.75f, 3}, {3.75f, 4}, {10.0f, 4}};
    for (const Step& s : steps) {
        // The steps name absolute times while the call takes a difference. The last step, to 10 s,
        // would show a group that went on past its count.
        CiCliScriptAdvance(c.s, s.until - c->clock);
        EXPECT_EQ(s.fadeIns, w.Of(CICLI_NOTICE_FADE_IN).size()) << "at " << s.until;
    }
    EXPECT_EQ(1u, w.Of(CICLI_NOTICE_FADE_OUT).size());
    EXPECT_TRUE(c->timed.empty());
}

TEST(CiCliScript, AGroupRepeatingItselfTwiceOverEndsAtTheCinematicsBound) {
    Watch w;
    Script b(true);
    // Each repeat queues the whole group again, both repeats included, so the pending commands
    // double every round: 2, 4, 8 and on. With both at 0 ms no time passes between rounds, and
    // only the bound ends this before the counts of 255 run out.
    b.Head(90, 0, 0, 3).U8(255);
    b.Head(90, 0, 0, 3).U8(255);
    Cinematic c(b);
    CiCliScriptFireTrigger(c.s, 0);
    TestLogCapture log;
    CiCliScriptAdvance(c.s, 1.0f);  // returns: the doubling stops at the bound
    EXPECT_TRUE(c->timed.empty());
    EXPECT_TRUE(log.Contains("repeats beyond the cinematic's bound"));
}

TEST(CiCliScript, SoundCategoriesComeBackToTheirVolumesAfterAScriptFadedThem) {
    Watch w;
    // Five different volumes, so that a value restored to the wrong category shows.
    const float before[5] = {0.3f, 0.4f, 0.5f, 0.6f, 0.7f};
    float original[5];
    for (u32 c = 0; c < 5; c++) original[c] = SndGetCategoryVolume(c), SndSetCategoryVolume(c, before[c]);
    for (bool fade : {false, true}) {
        SCOPED_TRACE(fade ? "faded by the script" : "not faded");
        Script b;
        if (fade) b.Head(13, 0, 0).U8(2).U8(20).U16(0);  // category 3 to 20 %
        Cinematic c(b);
        // Comes before the trigger fires: the script must hold the volumes from before its own
        // fade.
        CiCliScriptStart(c.s);
        EXPECT_EQ(u32(CICLI_SCRIPT_PLAYING), c->flags & CICLI_SCRIPT_PLAYING);
        for (u32 k = 0; k < 5; k++) EXPECT_NEAR(before[k], c->savedVolumes[k], 1e-3);
        CiCliScriptFireTrigger(c.s, 0);
        CiCliScriptAdvance(c.s, 0.1f);
        EXPECT_EQ(fade ? u32(CICLI_SCRIPT_SOUND_FADED) : 0u, c->flags & CICLI_SCRIPT_SOUND_FADED);
        // 0.1 differs from all the starting volumes, so a restore, or the lack of one, can be told
        // apart.
        for (u32 k = 0; k < 5; k++) SndSetCategoryVolume(k, 0.1f);  // whatever happened meanwhile
        CiCliScriptRestoreSound(c.s);
        for (u32 k = 0; k < 5; k++) EXPECT_NEAR(fade ? before[k] : 0.1f, SndGetCategoryVolume(k), 1e-3);
        // The unfaded pass leaves the categories at 0.1, and the next pass expects to start from
        // the values in before.
        for (u32 k = 0; k < 5; k++) SndSetCategoryVolume(k, before[k]);
    }
    for (u32 c = 0; c < 5; c++) SndSetCategoryVolume(c, original[c]);
}
