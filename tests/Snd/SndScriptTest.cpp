// Sound scripts: every instruction of the machine, the operand rules, the instruction budget,
// damaged code, and scripts played through the engine.
#include <gtest/gtest.h>

#include <functional>

#include "Snd/SndTestUtil.h"

namespace {

using SndTest::Op;
using SndTest::Push;

enum : u32 { V = 0x5100 };  // the variable a row stores its answer in

// Appends "store the top of the stack in variable V".
void Store(std::vector<uint8_t>* code) {
    Push(code, (int32_t)V);
    Op(code, 46);
}

class SndScript : public SndTest::Fixture {
protected:
    HSndScriptCode code = nullptr;
    HSndScriptContext context = nullptr;
    std::u16string dir;

    void SetUp() override {
        Fixture::SetUp();
        tone = SndTest::Mp3("script_tone", 22050, 1, 0.3);
        ASSERT_FALSE(tone.empty());
        SndTest::WriteFile("script_tone.mp3", tone);
        Start(3);
    }
    void TearDown() override {
        Close();
        Fixture::TearDown();
    }
    void Close() {
        HandleCloseSafe(context);
        HandleCloseSafe(code);
        context = code = nullptr;
    }

    // Loads a script (as if from a file beside the test's sounds) and makes its context.
    void Load(const std::vector<uint8_t>& program, u32 flags = 0) {
        Close();
        std::vector<uint8_t> file = SndTest::Script({u"script_tone.mp3", u"missing.mp3"}, program);
        HRiff riff = RiffOpen(0, (u32)file.size(), file.data());
        ASSERT_NE(nullptr, riff);
        code = SndScriptLoad(SndTest::Path("script.bin").c_str(), riff);
        HandleClose(riff);
        float at[3] = {1, 2, 3};
        context = SndScriptCreateContext(code, at, 2.0f, flags);
    }
    u32 Run() { return SndScriptRun(context); }

    std::vector<uint8_t> tone;
};

struct ScriptRow {
    const char* what;
    std::function<void(std::vector<uint8_t>*)> build;
    u32 result;     // what the run answers
    i32 value;      // the value left in variable V
};

// The stack and arithmetic instructions, jumps, variables, the value table and the
// operand rules, each leaving its answer in a variable.
TEST_F(SndScript, InstructionsComputeWhatTheyShould) {
    SndSetMusicState(6, 0x0C);
    const ScriptRow rows[] = {
        {"0/1 locals", [](auto* c) { Push(c, 7); Op(c, 1); c->push_back(5); Op(c, 3); Op(c, 0); c->push_back(5); Store(c); }, 0, 7},
        {"1 local index 32 or more is local 0", [](auto* c) { Push(c, 9); Op(c, 1); c->push_back(40); Op(c, 3); Op(c, 0); c->push_back(0); Store(c); }, 0, 9},
        {"2 push", [](auto* c) { Push(c, -123456); Store(c); }, 0, -123456},
        {"3 pop", [](auto* c) { Push(c, 1); Push(c, 2); Op(c, 3); Store(c); }, 0, 1},
        {"4 add", [](auto* c) { Push(c, 2); Push(c, 3); Op(c, 4); Store(c); }, 0, 5},
        {"5 subtract", [](auto* c) { Push(c, 3); Push(c, 5); Op(c, 5); Store(c); }, 0, -2},
        {"6 less", [](auto* c) { Push(c, 2); Push(c, 3); Op(c, 6); Store(c); }, 0, 1},
        {"6 not less", [](auto* c) { Push(c, 3); Push(c, 3); Op(c, 6); Store(c); }, 0, 0},
        {"7 jump when zero", [](auto* c) { Push(c, 0); Op(c, 7); c->push_back(13); c->push_back(0); Push(c, 111); Push(c, 222); Store(c); }, 0, 222},
        {"7 no jump when nonzero", [](auto* c) { Push(c, 1); Op(c, 7); c->push_back(13); c->push_back(0); Push(c, 111); Store(c); }, 0, 111},
        {"8 jump when nonzero", [](auto* c) { Push(c, 4); Op(c, 8); c->push_back(13); c->push_back(0); Push(c, 111); Push(c, 333); Store(c); }, 0, 333},
        {"9 jump", [](auto* c) { Op(c, 9); c->push_back(8); c->push_back(0); Push(c, 111); Push(c, 444); Store(c); }, 0, 444},
        {"10 halt", [](auto* c) { Op(c, 10); Push(c, 5); Store(c); }, 0, 0},
        {"12 random of a single value", [](auto* c) { Push(c, 5); Push(c, 5); Op(c, 12); Store(c); }, 0, 5},
        {"18 pops a value", [](auto* c) { Push(c, 9); Push(c, 3); Op(c, 18); Store(c); }, 0, 9},
        {"25 music mode", [](auto* c) { Op(c, 25); Store(c); }, 0, 6},
        {"28 equal", [](auto* c) { Push(c, 4); Push(c, 4); Op(c, 28); Store(c); }, 0, 1},
        {"32 music state", [](auto* c) { Push(c, 9); Op(c, 32); Op(c, 25); Store(c); }, 0, 9},
        {"34 music track", [](auto* c) { Op(c, 34); Store(c); }, 0, 0x0C},
        {"35 track bit", [](auto* c) { Push(c, 35); Op(c, 35); Store(c); }, 0, 0x08},
        {"39 random never the excluded value", [](auto* c) { Push(c, 1); Push(c, 1); Push(c, 2); Op(c, 39); Store(c); }, 0, 2},
        {"39 a equal to b gives a", [](auto* c) { Push(c, 5); Push(c, 5); Push(c, 5); Op(c, 39); Store(c); }, 0, 5},
        {"39 a equal to b at the top of the range", [](auto* c) { for (int i = 0; i < 3; i++) Push(c, INT32_MAX); Op(c, 39); Store(c); }, 0, INT32_MAX},
        {"40 not equal", [](auto* c) { Push(c, 4); Push(c, 5); Op(c, 40); Store(c); }, 0, 1},
        {"44/45 value table", [](auto* c) { Push(c, 77); Push(c, 3); Op(c, 44); Push(c, 3); Op(c, 45); Store(c); }, 0, 77},
        {"45 absent key", [](auto* c) { Push(c, 99); Op(c, 45); Store(c); }, 0, 0},
        {"46/47 variables", [](auto* c) { Push(c, 31); Push(c, 0x777); Op(c, 46); Push(c, 0x777); Op(c, 47); Store(c); }, 0, 31},
        {"11 wait", [](auto* c) { Push(c, 250); Op(c, 11); Push(c, 1); Store(c); }, 250, 0},
        {"11 wait of 0 halts", [](auto* c) { Push(c, 0); Op(c, 11); Push(c, 1); Store(c); }, 1, 0},
        {"11 wait above 300000 halts", [](auto* c) { Push(c, 300001); Op(c, 11); Push(c, 1); Store(c); }, 1, 0},
        {"27 without children goes on", [](auto* c) { Op(c, 27); Push(c, 8); Store(c); }, 0, 8},
        {"pop of an empty stack gives the bottom slot", [](auto* c) { Push(c, 6); Op(c, 3); Op(c, 3); Op(c, 4); Op(c, 1); c->push_back(2); Op(c, 0); c->push_back(2); Store(c); }, 0, 12},
        {"push onto a full stack is dropped", [](auto* c) { for (int i = 0; i < 40; i++) Push(c, i); Op(c, 3); Store(c); }, 0, 30},
        {"opcode 48 halts", [](auto* c) { c->push_back(48); Push(c, 1); Store(c); }, 0, 0},
        {"an instruction past the end halts", [](auto* c) { Push(c, 5); Store(c); c->push_back(2); c->push_back(1); }, 0, 5},
        {"a jump out of the code halts", [](auto* c) { Op(c, 9); c->push_back(0xFF); c->push_back(0x7F); Push(c, 1); Store(c); }, 0, 0},
    };
    for (const ScriptRow& r : rows) {
        SCOPED_TRACE(r.what);
        SndSetMusicState(6, 0x0C);
        SndSetVariable(V, 0);
        std::vector<uint8_t> program;
        r.build(&program);
        Load(program);
        EXPECT_EQ(r.result, Run());
        EXPECT_EQ(r.value, (i32)SndGetVariable(V));
    }
}

TEST_F(SndScript, WaitOfZeroHaltsAndTheNextRunEnds) {
    std::vector<uint8_t> p;
    Push(&p, 0);
    Op(&p, 11);
    Push(&p, 1);
    Store(&p);
    Load(p);
    EXPECT_EQ(1u, Run());
    EXPECT_EQ(0u, Run());
    EXPECT_EQ(0u, SndGetVariable(V));
}

TEST_F(SndScript, TheBudgetStopsAScriptThatNeverWaits) {
    std::vector<uint8_t> p;
    Push(&p, 1);        // 0
    Push(&p, (i32)V);   // 5
    Op(&p, 47);         // 10: v = variable V
    Op(&p, 4);          // 11: v + 1
    Push(&p, (i32)V);   // 12
    Op(&p, 46);         // 17: variable V = v + 1
    Op(&p, 9);          // 18: back to the start
    p.push_back(0);
    p.push_back(0);
    SndSetVariable(V, 0);
    Load(p);
    EXPECT_EQ(0u, Run());
    // 498 instructions run: 71 rounds of seven, each adding 1.
    EXPECT_EQ(71u, SndGetVariable(V));
    EXPECT_EQ(0u, Run()) << "halted";
    EXPECT_EQ(71u, SndGetVariable(V));

    // Straight code: the store as the 498th instruction runs, as the 499th it does not.
    for (int pops : {495, 496}) {
        std::vector<uint8_t> q;
        Push(&q, 5);
        for (int i = 0; i < pops; i++) Op(&q, 3);
        Store(&q);  // on an empty stack it stores V itself in V
        SndSetVariable(V, 0);
        Load(q);
        EXPECT_EQ(0u, Run());
        EXPECT_EQ(pops == 495 ? V : 0u, SndGetVariable(V)) << pops;
    }
}

TEST_F(SndScript, EmptyCodeHaltsAtOnce) {
    Load({});
    EXPECT_EQ(0u, Run());
}

// The play instruction and the description instructions: each play starts from the base
// flags, so settings made for one play do not reach the next.
TEST_F(SndScript, PlaysCarryTheirSettingsOnce) {
    struct PlayRow {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> set;
        std::function<void(const SndPlayDesc&)> check;
    };
    const PlayRow rows[] = {
        {"14 pan", [](auto* c) { Push(c, 50); Op(c, 14); },
         [](const SndPlayDesc& d) { EXPECT_TRUE(d.flags & SND_PAN); EXPECT_FLOAT_EQ(0.5f, d.pan); }},
        {"14 pan out of range", [](auto* c) { Push(c, 150); Op(c, 14); },
         [](const SndPlayDesc& d) { EXPECT_FLOAT_EQ(-1.0f, d.pan); }},
        {"15 linear volume", [](auto* c) { Push(c, 50); Op(c, 15); },
         [](const SndPlayDesc& d) { EXPECT_TRUE(d.flags & SND_KEEP_OFFSET); EXPECT_EQ(-602, d.volumeOffset); }},
        {"16 frequency", [](auto* c) { Push(c, 150); Op(c, 16); },
         [](const SndPlayDesc& d) { EXPECT_TRUE(d.flags & SND_FREQUENCY); EXPECT_FLOAT_EQ(1.5f, d.frequency); }},
        {"16 frequency out of range", [](auto* c) { Push(c, 10); Op(c, 16); },
         [](const SndPlayDesc& d) { EXPECT_FLOAT_EQ(0.2f, d.frequency); }},
        {"17 3-D mode 2", [](auto* c) { Push(c, 2); Op(c, 17); },
         [](const SndPlayDesc& d) { EXPECT_EQ(0x1C00u, d.flags & 0x1C00); }},
        {"17 3-D mode ignored when panned", [](auto* c) { Push(c, 10); Op(c, 14); Push(c, 1); Op(c, 17); },
         [](const SndPlayDesc& d) { EXPECT_EQ(0u, d.flags & SND_3D); }},
        {"19 duration", [](auto* c) { Push(c, 500); Op(c, 19); },
         [](const SndPlayDesc& d) { EXPECT_TRUE(d.flags & SND_TIMED); EXPECT_EQ(500u, d.duration); }},
        {"19 duration 0 loops", [](auto* c) { Push(c, 0); Op(c, 19); },
         [](const SndPlayDesc& d) { EXPECT_TRUE(d.flags & SND_LOOP); }},
        {"20 volume envelope", [](auto* c) { Push(c, 100); Push(c, -500); Op(c, 20); Push(c, 50); Push(c, -900); Op(c, 20); Push(c, 300); Push(c, -100); Op(c, 20); },
         [](const SndPlayDesc& d) {
             // (0, -500) is added before (100, -500); the point at 50 is earlier than the last and ignored.
             const auto& e = d.envelopes[SND_ENV_VOLUME_INDEX].points;
             ASSERT_EQ(3u, e.count);
             EXPECT_EQ(0u, e.data[0].time);
             EXPECT_EQ(-500, e.data[0].mb);
             EXPECT_EQ(100u, e.data[1].time);
             EXPECT_EQ(300u, e.data[2].time);
             EXPECT_EQ(-100, e.data[2].mb);
         }},
        {"21 pan envelope", [](auto* c) { Push(c, 0); Push(c, 25); Op(c, 21); },
         [](const SndPlayDesc& d) {
             EXPECT_EQ(SND_ENV_PAN | SND_PAN, d.flags & (SND_ENV_PAN | SND_PAN));
             ASSERT_EQ(1u, d.envelopes[SND_ENV_PAN_INDEX].points.count);
             EXPECT_FLOAT_EQ(0.25f, d.envelopes[SND_ENV_PAN_INDEX].points.data[0].value);
         }},
        {"22 frequency envelope", [](auto* c) { Push(c, 0); Push(c, 500); Op(c, 22); },
         [](const SndPlayDesc& d) {
             EXPECT_TRUE(d.flags & SND_ENV_FREQUENCY);
             EXPECT_FLOAT_EQ(0.2f, d.envelopes[SND_ENV_FREQUENCY_INDEX].points.data[0].value) << "out of range";
         }},
        {"23 millibel volume", [](auto* c) { Push(c, -1234); Op(c, 23); },
         [](const SndPlayDesc& d) { EXPECT_EQ(-1234, d.volumeOffset); }},
        {"23 millibel volume out of range", [](auto* c) { Push(c, 5); Op(c, 23); },
         [](const SndPlayDesc& d) { EXPECT_EQ(-10000, d.volumeOffset); }},
        {"24 class", [](auto* c) { Push(c, 0x30001234); Op(c, 24); },
         [](const SndPlayDesc& d) { EXPECT_TRUE(d.flags & SND_CLASS); EXPECT_EQ(0x30001234u, d.classId); }},
        {"36 metered", [](auto* c) { Op(c, 36); },
         [](const SndPlayDesc& d) { EXPECT_TRUE(d.flags & SND_METERED); }},
        {"43 range", [](auto* c) { Push(c, 10); Op(c, 43); },
         [](const SndPlayDesc& d) { EXPECT_FLOAT_EQ(120.0f, d.range); }},
    };
    for (const PlayRow& r : rows) {
        SCOPED_TRACE(r.what);
        std::vector<uint8_t> p;
        r.set(&p);
        Push(&p, 0);
        Op(&p, 13);  // the tone, with the settings
        Push(&p, 0);
        Op(&p, 13);  // again, from the base flags
        u32 before = SndInstanceCount();
        Load(p);
        Run();
        ASSERT_EQ(before + 2, SndInstanceCount());
        const SndPlayDesc& first = SndInstanceAt(before)->desc;
        const SndPlayDesc& second = SndInstanceAt(before + 1)->desc;
        r.check(first);
        EXPECT_EQ(0u, second.flags & (SND_PAN | SND_FREQUENCY | SND_3D | SND_LOOP | SND_TIMED | SND_ENV_ANY | SND_KEEP_OFFSET));
        for (const SndEnvelope& e : second.envelopes) EXPECT_EQ(0u, e.points.count);
        Close();
        SndStopAll(0);
    }
}

TEST_F(SndScript, ChildrenMusicHandlersAndZones) {
    static u32 fired;
    fired = 0;
    SndRegisterHandler([](uintptr_t p) { fired += (u32)p; }, 55, 3);
    std::vector<uint8_t> p;
    Push(&p, 55);
    Op(&p, 37);                 // the handler
    Push(&p, 2);
    Op(&p, 29);                 // zone preset 2
    Push(&p, 0);
    Op(&p, 13);                 // a child
    Op(&p, 27);                 // waits for it
    Push(&p, 1);
    Store(&p);
    Load(p, SND_INTERFACE);
    EXPECT_EQ(500u, Run());
    EXPECT_EQ(3u, fired);
    u32 preset = 0;
    EXPECT_TRUE(SndScriptTakeZoneMark(context, &preset));
    EXPECT_EQ(2u, preset);
    EXPECT_FALSE(SndScriptTakeZoneMark(context, &preset)) << "cleared on reading";
    EXPECT_EQ(500u, Run()) << "27 runs again while the child lives";
    EXPECT_EQ(0u, SndGetVariable(V));
    SndStopAll(0);
    EXPECT_EQ(0u, Run()) << "the child is gone: on to the end";
    EXPECT_EQ(1u, SndGetVariable(V));

    // Music through a play of category 3 (from the file) and through 26; 30 sees it alive.
    std::vector<uint8_t> m;
    Push(&m, 0x30000000 | 3);
    Op(&m, 24);                 // a class whose sound type is 0: category cleared
    Op(&m, 33);
    Store(&m);                  // 33: the interface flag of the description
    Load(m, SND_INTERFACE);
    Run();
    EXPECT_EQ((i32)SND_INTERFACE, (i32)SndGetVariable(V));
    std::vector<uint8_t> music;
    Push(&music, 3);
    Push(&music, 2);
    Push(&music, 1);
    Push(&music, 0);
    Op(&music, 26);
    Op(&music, 30);
    Store(&music);
    Load(music);
    EXPECT_EQ(100u, Run()) << "lingers while its music lives";
    EXPECT_EQ(1, (i32)SndGetVariable(V));
    // 38 stops it: a fade of 10000 ms is cut to 3500.
    std::vector<uint8_t> stop;
    Push(&stop, 10000);
    Op(&stop, 38);
    Load(stop);
    EXPECT_EQ(0u, Run());
}

// 31 and 38 stop music that the script did not start; a script without them leaves it.
TEST_F(SndScript, MusicStopsStopEveryPiece) {
    struct StopRow {
        const char* what;
        std::function<void(std::vector<uint8_t>*)> build;
        bool stops;
    };
    const StopRow rows[] = {
        {"31 stop all music", [](auto* c) { Op(c, 31); }, true},
        {"38 stop all music with a fade", [](auto* c) { Push(c, 10000); Op(c, 38); }, true},
        {"38 with a negative fade", [](auto* c) { Push(c, -5); Op(c, 38); }, true},
        {"neither", [](auto* c) { Push(c, 1); Op(c, 3); }, false},
    };
    for (const StopRow& r : rows) {
        SCOPED_TRACE(r.what);
        SndPlayDesc d;
        SndPlayDescInit(&d);
        d.flags = SND_CATEGORY_MUSIC;
        HMusic m = SndMusicRequest(SndTest::Path("script_tone.mp3").c_str(), &d);
        SndPlayDescFree(&d);
        ASSERT_TRUE(FramesUntil([&] { return SndMusicStateOf(m) == 2; }, 200, 1));
        std::vector<uint8_t> program;
        r.build(&program);
        Load(program);
        EXPECT_EQ(0u, Run());
        EXPECT_EQ(r.stops, SndMusicStateOf(m) != 2) << "state " << SndMusicStateOf(m);
        HandleClose(m);
        SndStopAll(0);
    }
}

TEST_F(SndScript, CategoryAndCeilingFadesKeepTheirOperandsInRange) {
    std::vector<uint8_t> p;
    Push(&p, 1000);  // duration
    Push(&p, 500);   // 5.0: out of range, the lower bound 0
    Push(&p, 9);     // category 9: out of range, category 0
    Op(&p, 41);
    Push(&p, 100);
    Push(&p, 300);   // 3.0: out of range
    Op(&p, 42);
    Load(p);
    EXPECT_EQ(0u, Run());
    for (int i = 0; i < 40; i++) Frame(40);
    EXPECT_LE(SndGetCategoryAttenuation(0), SND_MB_SILENT) << "category 0 faded to 0";
}

// Through the engine: the cache finds the script, the instance runs it on its schedule,
// and the owner's calls reach it.
TEST_F(SndScript, ScriptsPlayedByNameRunOnTheirSchedule) {
    std::vector<uint8_t> p;
    Push(&p, 1000);
    Op(&p, 11);        // wait a second
    Push(&p, 0x5200);
    Op(&p, 45);        // the owner's value
    Store(&p);
    std::u16string path = SndTest::WriteFile("script_sched.bin", SndTest::Script({}, p));
    SndSetVariable(V, 0);
    HSound h = SndPlay(path.c_str(), 1);
    ASSERT_TRUE(SndIsActive(h));
    ASSERT_TRUE(FramesUntil([] { return SndGetPerfValue(2) == 1; }, 500, 1));
    Frame(1);  // the first run has happened (in this frame or the one before): it waits
    SndSetScriptValue(h, 0x5200, 42);
    // Wide margins: the engine clock follows the test's, plus what the machine's load adds.
    Frame(400);
    EXPECT_EQ(0u, SndGetVariable(V)) << "still waiting";
    EXPECT_TRUE(SndIsActive(h));
    Frame(700);
    EXPECT_EQ(42u, SndGetVariable(V));
    EXPECT_FALSE(SndIsActive(h)) << "ended: the instance is gone";
    EXPECT_EQ(0u, SndGetPerfValue(2));
    HandleClose(h);
}

}  // namespace
