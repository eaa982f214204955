// The "Game" frame: which screen exists as the mission client connects, enters and leaves
// the world, the answers to travel, the travel a chosen character starts, the store over the
// pre-game screen, and the boxes of the mission client.
#include <string>
#include <vector>

#include "Act/UiChSummary.h"
#include "Av/AvChar.h"
#include "Av/CpsPlayerWorld.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "Chat/Ct.h"
#include "Const/Const.h"
#include "Engine/Agent/AgInternal.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapFileWriter.h"
#include "GuCli/GuCliInt.h"
#include "MsCli/MsCliInt.h"
#include "Net/Msg/MsgChannel.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"
#include "Support/TestEnv.h"
#include "Support/TestFiles.h"
#include "Support/TestLog.h"
#include "Text/Text.h"
#include "Ui/UiMsgBox.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

using namespace uitest;

namespace {

// The notices of the mission client the frame follows.
constexpr u32 kConnect = 0x1000010E;
constexpr u32 kWorldReady = 0x10000013;
constexpr u32 kGameClosed = 0x1000010D;
constexpr u32 kTravelResult = 0x1000010F;
constexpr u32 kCreateCharacter = 0x10000092;
constexpr u32 kTextBox = 0x100000A7;

class UiGameTest : public UiFixture {
protected:
    u32 Kind() {
        u32 k = 0;
        In([&] { k = UiGetScreenKind(); });
        return k;
    }
    HFrame Child(u32 id) {
        HFrame f = 0;
        In([&] { f = FrGetChild(Game(), id); });
        return f;
    }
    void Post(u32 code, const void* in) {
        In([&] { FrPostNotice(code, (void*)in, nullptr); });
    }
    void Closed(u32 reason) { Post(kGameClosed, &reason); }
    // The chat comes on as the world is entered (the root frame's chat log must exist by the
    // time the world is ready).
    void ChatOn() {
        const u32 on[2] = {1, 0};
        Post(UI_NOTICE_CHAT_STATE, on);
    }
    // From the pre-game screen: the loading screen, then the game view.
    void IntoTheWorld() {
        ChatOn();
        Post(kConnect, nullptr);
        Post(kWorldReady, nullptr);
    }
    // The text of an error or message box (its view's content).
    std::string BoxText(HFrame box) {
        std::string out;
        In([&] {
            HFrame view = FrGetChild(box, 1);
            if (!view) view = FrGetChild(FrGetChild(box, 0), 1);
            Array<wchar> shown;
            CtlTextMlGetSourceText(CtlViewGetContent(view), &shown);
            out = Describe(shown.data);
        });
        return out;
    }
};

// Connect, world ready, leave, closed: the loading screen replaces the pre-game screen, the
// game view replaces the loading screen, leaving is its own kind, and the close goes back to
// the login page (logging out) or to the selection, with an error only for other reasons.
TEST_F(UiGameTest, ScreensFollowTheMissionConnection) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    Frames(2);
    EXPECT_EQ((u32)UI_SCREEN_LOGIN, Kind());
    EXPECT_EQ(0x231511u, Pixel(512, 384));

    ChatOn();
    Post(kConnect, nullptr);
    EXPECT_EQ((u32)UI_SCREEN_LOADING, Kind());
    EXPECT_EQ(0u, Child(UI_GAME_PREGAME));
    EXPECT_NE(0u, Child(UI_GAME_LOADING));

    Post(kWorldReady, nullptr);
    Frames(1);
    EXPECT_EQ((u32)UI_SCREEN_GAME, Kind());
    EXPECT_NE(0u, Child(UI_GAME_VIEW));
    // The loading screen fades out over the view for a second and a half.
    EXPECT_NE(0u, Child(UI_GAME_LOADING));
    Frames(100);
    EXPECT_EQ(0u, Child(UI_GAME_LOADING));
    {
        // A second report while the view exists is logged and changes nothing.
        TestLogCapture log;
        HFrame view = Child(UI_GAME_VIEW);
        Post(kWorldReady, nullptr);
        EXPECT_TRUE(log.Contains("while the game view exists"));
        EXPECT_EQ(view, Child(UI_GAME_VIEW));
    }

    const u32 leaveToLogin[2] = {1, 0};
    Post(UI_NOTICE_LEAVE, leaveToLogin);
    EXPECT_EQ((u32)UI_SCREEN_GAME_LEAVING, Kind());
    In([] { EXPECT_EQ(0xCu, UiGameGetFlags()); });
    Closed(0);
    EXPECT_EQ((u32)UI_SCREEN_LOGIN, Kind());
    EXPECT_EQ(0u, Child(UI_GAME_VIEW));
    EXPECT_EQ(0u, Child(UI_GAME_ERROR_CLOSED));
    In([] { EXPECT_EQ(0u, UiGameGetFlags()); });
    Frames(2);
    EXPECT_EQ(0x231511u, Pixel(512, 384));

    // Leaving for the selection; the connection closes for reason 31: an error says so.
    IntoTheWorld();
    const u32 leaveToSelection[2] = {1, 1};
    Post(UI_NOTICE_LEAVE, leaveToSelection);
    In([] { EXPECT_EQ(0x8u, UiGameGetFlags()); });
    Closed(31);
    EXPECT_NE(0u, Child(UI_GAME_PREGAME));
    HFrame error = Child(UI_GAME_ERROR_CLOSED);
    ASSERT_NE(0u, error);
    In([&] { EXPECT_TRUE(FrHasProc(error, UiMsgBoxProc)); });
    EXPECT_EQ(0u, BoxText(error).rfind("1240{", 0)) << BoxText(error);
    EXPECT_NE(std::string::npos, BoxText(error).find("'031'")) << BoxText(error);

    // Reason 1 closes without an error.
    In([] { FrDestroy(FrGetChild(Game(), UI_GAME_ERROR_CLOSED)); });
    IntoTheWorld();
    Closed(1);
    EXPECT_EQ(0u, Child(UI_GAME_ERROR_CLOSED));
    EXPECT_NE(0u, Child(UI_GAME_PREGAME));
}

// A map load: the map becomes current under its id, the answer says it loaded, and the agents'
// grid covers the map's rectangle widened by 1024 on every side. A second load before the
// world is left is refused and changes nothing; after leaving, the next map's bounds count.
TEST_F(UiGameTest, AMapLoadBoundsTheAgentsAndASecondIsRefused) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    std::string posix = std::string(TestDataRoot()) + "/ui.map";
    MapFile::Bytes file = MapFile::ClientMap(2).Write();
    TestWriteFile(posix, std::string(file.begin(), file.end()));
    std::u16string path = TestClientPath(posix);
    struct Case {
        const wchar* name;
        u32 mapId;
        std::vector<float> bounds;
    } cases[] = {
        {path.c_str(), 55, {-7168, -4096, 7168, 4096}},  // the file's rectangle is 12288 x 6144
        {u"(null)", 56, {-4096, -4096, 4096, 4096}},     // the empty 6144 x 6144 map
    };
    for (const Case& c : cases) {
        ChatOn();
        Post(kConnect, nullptr);
        MsCliMapLoadAnswer answer{7, 0, 0, 1};
        MsCliMapLoadNotice n{c.name, c.mapId, 0, 0, 0, 0.0f, 0, &answer};
        Post(MSCLI_NOTICE_MAP_LOAD, &n);
        EXPECT_EQ(1u, answer.loaded) << c.mapId;
        auto bounds = [this] {
            std::vector<float> out;
            In([&] { out.assign(AgGetContext()->bounds, AgGetContext()->bounds + 4); });
            return out;
        };
        In([&] {
            EXPECT_TRUE(MapIsLoaded());
            EXPECT_EQ(c.mapId, MapGetId());
        });
        EXPECT_EQ(c.bounds, bounds()) << c.mapId;
        {
            TestLogCapture log;
            MsCliMapLoadAnswer again{1, 0, 0, 1};
            MsCliMapLoadNotice other{cases[1 - (&c - cases)].name, 99, 0, 0, 0, 0.0f, 0, &again};
            Post(MSCLI_NOTICE_MAP_LOAD, &other);
            EXPECT_EQ(0u, again.loaded);
            EXPECT_TRUE(log.Contains("a map is loaded: refused"));
            In([&] { EXPECT_EQ(c.mapId, MapGetId()); });
            EXPECT_EQ(c.bounds, bounds()) << c.mapId;
        }
        Post(kWorldReady, nullptr);
        EXPECT_EQ((u32)UI_SCREEN_GAME, Kind());
        const u32 leaveToLogin[2] = {1, 0};
        Post(UI_NOTICE_LEAVE, leaveToLogin);
        Closed(0);
        In([] { EXPECT_FALSE(MapIsLoaded()); });
    }
}

// The largest map (63 chunks a side) enters the world: the agents' grid and the avatars'
// partition hold it. One chunk more is a corrupt map: the empty map stands in. Leaving the
// world clears the agents' bounds, so that late agent messages are refused.
TEST_F(UiGameTest, TheLargestMapEntersTheWorldAndALargerOneFallsBack) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    const u32 guid[4] = {1, 2, 3, 4};
    const struct {
        float rect[4];
        std::vector<float> bounds;
    } cases[] = {
        {{-31 * 3072.0f, -32 * 3072.0f, 32 * 3072.0f, 31 * 3072.0f},
         {-31 * 3072.0f - 1024, -32 * 3072.0f - 1024, 32 * 3072.0f + 1024, 31 * 3072.0f + 1024}},
        {{-32 * 3072.0f, -32 * 3072.0f, 32 * 3072.0f, 31 * 3072.0f}, {-4096, -4096, 4096, 4096}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rect[0]);
        MapFile::Riff r = MapFile::ClientMap(2);
        r.Put(MapFile::ChunkId(MapFile::kParams, 2), MapFile::Params(c.rect, 0x03000001, guid));
        MapFile::Bytes file = r.Write();
        std::string posix = std::string(TestDataRoot()) + "/large.map";
        TestWriteFile(posix, std::string(file.begin(), file.end()));
        std::u16string path = TestClientPath(posix);
        ChatOn();
        Post(kConnect, nullptr);
        MsCliMapLoadAnswer answer{7, 0, 0, 1};
        MsCliMapLoadNotice n{path.c_str(), 57, 0, 0, 0, 0.0f, 0, &answer};
        Post(MSCLI_NOTICE_MAP_LOAD, &n);
        EXPECT_EQ(1u, answer.loaded);
        In([&] {
            EXPECT_TRUE(MapIsLoaded());
            EXPECT_EQ(c.bounds, std::vector<float>(AgGetContext()->bounds, AgGetContext()->bounds + 4));
        });
        Post(kWorldReady, nullptr);
        const u32 leaveToLogin[2] = {1, 0};
        Post(UI_NOTICE_LEAVE, leaveToLogin);
        Closed(0);
        In([] {
            EXPECT_FALSE(MapIsLoaded());
            EXPECT_EQ(0u, AgGetContext()->boundsSet);
        });
    }
}

// Entering a town stores its district language and territory as the last visited district,
// and, unless the territory is the international one (-2), as the last national district too;
// a language above 17 or a territory above 6 from the server is logged and stored nowhere.
TEST_F(UiGameTest, EnteringATownStoresTheDistrict) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    u32 town = 0;
    In([&] {
        for (u32 id = 1; id < 100 && !town; id++)
            if (MsCliMapType(id) != 4 && MsCliMapType(id) != 19) town = id;
    });
    ASSERT_NE(0u, town);
    struct Case {
        u32 language;
        i32 territory;
        bool last, national;
    } cases[] = {
        {3, 2, true, true}, {17, 6, true, true}, {4, -2, true, false}, {18, 1, false, false}, {2, 7, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.language << ", " << c.territory);
        In([&] {
            for (u32 id : {PR_NUMBER_DISTRICT_LANGUAGE, PR_NUMBER_DISTRICT_REGION, PR_NUMBER_DISTRICT_LANGUAGE_NATIONAL,
                           PR_NUMBER_DISTRICT_REGION_NATIONAL})
                PrSetNumber(id, 0);
            MsCliCtx* ctx = MsCliGetCtx();
            ctx->mapId = town;
            ctx->instanceType = MSCLI_INSTANCE_TOWN;
            ctx->districtLanguage = c.language;
            GcSetTerritory(c.territory);
        });
        TestLogCapture log;
        IntoTheWorld();
        EXPECT_EQ(!c.last, log.Contains("out of range, not stored"));
        In([&] {
            EXPECT_EQ(c.last ? c.language : 0u, PrGetNumber(PR_NUMBER_DISTRICT_LANGUAGE));
            if (c.last && c.territory >= 0) { EXPECT_EQ((u32)c.territory, PrGetNumber(PR_NUMBER_DISTRICT_REGION)); }
            EXPECT_EQ(c.national ? c.language : 0u, PrGetNumber(PR_NUMBER_DISTRICT_LANGUAGE_NATIONAL));
            EXPECT_EQ(c.national ? (u32)c.territory : 0u, PrGetNumber(PR_NUMBER_DISTRICT_REGION_NATIONAL));
        });
        const u32 leaveToLogin[2] = {1, 0};
        Post(UI_NOTICE_LEAVE, leaveToLogin);
        Closed(0);
    }
}

// The answers to a travel request: none needed for 0; 1 logs out; 106 and 116 open the
// account page with text 1260; any other result is an error of kind 29 that names it.
TEST_F(UiGameTest, TravelResults) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    struct Case {
        u32 result;
        u32 child;  // the child that shows the answer (0: none)
        u32 screen;
        const char* text;  // the start of the answer's text
    } cases[] = {
        {0, 0, UI_SCREEN_CHARACTER_SELECT, nullptr},
        {1, 0, UI_SCREEN_LOGIN, nullptr},
        {106, UI_GAME_MESSAGE, UI_SCREEN_ACCOUNT_EDIT, "1260"},
        {116, UI_GAME_MESSAGE, UI_SCREEN_ACCOUNT_EDIT, "1260"},
        {9, UI_GAME_ERROR_TRAVEL, UI_SCREEN_CHARACTER_SELECT, "1240{"},
        {187, UI_GAME_ERROR_TRAVEL, UI_SCREEN_CHARACTER_SELECT, "1240{"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        In([] {
            FrDestroyChildren(Game());
            FrCreate(Game(), 128, UI_GAME_PREGAME, UiPregameProc, 0, nullptr);
        });
        HFrame pregame = Child(UI_GAME_PREGAME);
        MsCliTravelResultNotice n{};
        n.result = c.result;
        Post(kTravelResult, &n);
        EXPECT_EQ(c.screen, Kind());
        if (c.result == 1) EXPECT_NE(pregame, Child(UI_GAME_PREGAME));  // logged out: a new one
        else EXPECT_EQ(pregame, Child(UI_GAME_PREGAME));
        for (u32 id : {UI_GAME_MESSAGE, UI_GAME_ERROR_TRAVEL})
            if (id != c.child) { EXPECT_EQ(0u, Child(id)) << id; }
        if (c.child) {
            HFrame box = Child(c.child);
            ASSERT_NE(0u, box);
            EXPECT_EQ(0u, BoxText(box).rfind(c.text, 0)) << BoxText(box);
        }
    }
}

// A chosen character travels to the map its summary names; a map past the list, or of type
// 21, sends it to map 0; without a summary, to map 0. The wait box covers the screens.
TEST_F(UiGameTest, AChosenCharacterTravelsToItsSummarysMap) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    const u32 plain = 300, type21 = 301;
    ConstMissionRec rec{};
    rec.values[3] = 1;
    ConstMissionTestSet(plain, &rec);
    rec.values[3] = 21;
    ConstMissionTestSet(type21, &rec);
    struct Case {
        u32 summaryMap;  // 0xFFFFFFFF: no summary
        u32 want;
    } cases[] = {{plain, plain}, {877, 0}, {900, 0}, {type21, 0}, {0xFFFFFFFFu, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.summaryMap);
        In([] {
            FrDestroyChildren(Game());
            FrCreate(Game(), 128, UI_GAME_PREGAME, UiPregameProc, 0, nullptr);
        });
        Array<u8> blob;
        if (c.summaryMap != 0xFFFFFFFFu) {
            UiChSummary s;
            const u32 key[4] = {0, 0, 0, 0};
            s.Set(0, 1, c.summaryMap, 0, key, 0, 1, 0, nullptr, nullptr, nullptr, 0, 3, 0);
            s.Encode(&blob);
        }
        UiGameChosenCharacter chosen{};
        chosen.id[0] = 7;
        memcpy(chosen.name, u"Ann Vale", 18);
        chosen.mode = 1;
        chosen.summaryBytes = blob.count;
        chosen.summary = blob.data;
        In([&] {
            FrNotifyParent(FrGetChild(Game(), UI_GAME_PREGAME), 12, &chosen, nullptr);
            const MsCliTravelRequest& r = MsCliGetCtx()->request;
            EXPECT_EQ((u32)MSCLI_TRAVEL_KIND_REDIRECT, r.kind);
            EXPECT_EQ(c.want, r.mapId);
            EXPECT_EQ(std::u16string(u"Ann Vale"), std::u16string(MsCliGetCharacterName()));
            HFrame wait = FrGetChild(Game(), UI_GAME_TRAVEL_WAIT);
            ASSERT_NE(0u, wait);
            EXPECT_FALSE(FrIsEnabled(FrGetChild(Game(), UI_GAME_PREGAME)));
            // The chat comes on with the world.
            EXPECT_TRUE(CtChatLogExists());
            // Cancelling the wait gives the screens back.
            FrNotifyParent(wait, 7, nullptr, nullptr);
            EXPECT_EQ(0u, FrGetChild(Game(), UI_GAME_TRAVEL_WAIT));
            EXPECT_TRUE(FrIsEnabled(FrGetChild(Game(), UI_GAME_PREGAME)));
        });
    }
    ConstMissionTestSet(plain, nullptr);
    ConstMissionTestSet(type21, nullptr);
}

// The store opened from the pre-game screen is its own kind of screen until it answers.
TEST_F(UiGameTest, TheStoreOverThePregameScreen) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    In([] {
        FrNotifyParent(FrGetChild(Game(), UI_GAME_PREGAME), 10, nullptr, nullptr);
        EXPECT_NE(0u, FrGetChild(Game(), UI_GAME_STORE));
        EXPECT_EQ((u32)UI_SCREEN_STORE, UiGetScreenKind());
        EXPECT_NE(0u, FrGetChild(Game(), UI_GAME_PREGAME));
        FrNotifyParent(FrGetChild(Game(), UI_GAME_STORE), 6, nullptr, nullptr);
    });
}

// A server's message box comes through the mission and party clients' handlers: a text that
// is no coded string shows no box (drawing it would end the decoder), and the most deeply
// nested text the handlers let through is drawn.
TEST_F(UiGameTest, ServerMessageBoxesShowOnlyCodedStrings) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    Frames(2);
    // The clients' formats on the game channel, where the session's start left only its own.
    In([] {
        MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
        bool mission = ch && MsgChannelGetInFormat(ch, 0x19E), party = ch && MsgChannelGetInFormat(ch, 0x1D6);
        if (ch) MsgChannelRelease(ch);
        if (!mission) MsCliMsgRegister();
        if (!party) PyCliRegisterFormats();
    });
    auto serverSends = [&](u32 code, const std::u16string& text) {
        struct {
            u32 code;
            wchar text[122];
        } rec = {code, {}};
        memcpy(rec.text, text.data(), text.size() * sizeof(wchar));
        In([&] {
            MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
            const MsgInFormat* f = ch ? MsgChannelGetInFormat(ch, code) : nullptr;
            EXPECT_NE(nullptr, f);
            if (f) EXPECT_EQ(1, f->handler(&rec, nullptr));
            if (ch) MsgChannelRelease(ch);
        });
        Frames(2);
    };
    TestLogCapture log;
    serverSends(0x19E, u"Server text");
    serverSends(0x1D6, u"Server text");
    EXPECT_EQ(0u, Child(UI_GAME_TEXT_BOX));
    EXPECT_EQ(2u, log.Count("message box text is no coded string"));

    // Text 5 with a segment parameter holding text 5 with one, 31 deep.
    std::u16string deep = {0x105};
    for (int i = 0; i < 31; i++) deep += {0x10A, 0x105};
    deep += std::u16string(31, u'\x0001');
    std::vector<u32> before = g_pixels;
    serverSends(0x1D6, deep);
    HFrame box = Child(UI_GAME_TEXT_BOX);
    ASSERT_NE(0u, box);
    EXPECT_EQ(0u, BoxText(box).rfind("5{", 0)) << BoxText(box);
    EXPECT_NE(before, g_pixels);
}

// The mission client's text box and question; a creation notice outside the card page is
// logged and ignored.
TEST_F(UiGameTest, BoxesOfTheMissionClient) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    Frames(2);
    std::vector<u32> before = g_pixels;
    const CodedString* text = nullptr;
    In([&] { text = TextFromId(4321); });
    Post(kTextBox, &text);
    HFrame box = Child(UI_GAME_TEXT_BOX);
    ASSERT_NE(0u, box);
    EXPECT_EQ("4321", BoxText(box));
    // The modal box shades the screen behind it alike; its own pixels differ from the shade.
    Frames(2);
    const u32 shaded = Pixel(0, 0);
    EXPECT_TRUE(UnderModalShade(shaded, 0x231511)) << std::hex << shaded;
    EXPECT_EQ(shaded, Pixel(1023, 767));
    u32 changed = 0;
    for (size_t i = 0; i < g_pixels.size(); i++) {
        u32 now = g_pixels[i] & 0xFFFFFF;
        changed += now != (before[i] & 0xFFFFFF) && now != shaded;
    }
    EXPECT_GT(changed, 1000u);
    // A second one replaces the first.
    In([&] { text = TextFromId(4322); });
    Post(kTextBox, &text);
    EXPECT_EQ("4322", BoxText(Child(UI_GAME_TEXT_BOX)));

    struct {
        u32 value;
        const CodedString* text;
    } question = {0, nullptr};
    In([&] { question.text = TextFromId(4400); });
    Post(UI_NOTICE_QUESTION, &question);
    ASSERT_NE(0u, Child(UI_GAME_QUESTION));
    EXPECT_EQ("4400", BoxText(Child(UI_GAME_QUESTION)));

    TestLogCapture log;
    In([] {
        const u32 card = 1;
        FrNotifyParent(FrGetChild(Game(), UI_GAME_PREGAME), 14, (void*)&card, nullptr);
    });
    EXPECT_NE(0u, Child(UI_GAME_CREATION_WAIT));
    In([] { EXPECT_EQ(0x3u, UiGameGetFlags()); });
    Post(kCreateCharacter, nullptr);
    EXPECT_TRUE(log.Contains("outside the card page"));
    EXPECT_EQ(0u, Child(UI_GAME_CREATION));
    EXPECT_EQ(0u, Child(UI_GAME_CREATION_WAIT));
}

// The character's summary the account keeps, as the authentication server receives it
// (request 9: serial, name, the blob) when the mission client asks for it (notice 0x10000098
// {map, kind, value}): the figure's appearance word, its level and second profession as the
// player's agent has them, the PvP bit of the player's record, whether the head gear shows (mode
// bit 3), and the place: an outpost or town with the map's summary word, while an explorable map
// keeps the place before it; in a guild hall the guild's identifier when the guild is known,
// has reached level 40 and is not marked.
class UiGameSummaryTest : public UiGameTest, public CpsPlayerWorld {
protected:
    void TearDown() override {
        if (ctx_)
            In([this] {
                CpsSetDefaultComposite(nullptr);
                AvCharDataReset(kAgent);
                TearDownWorld();
            });
        for (u32 map : {kTown, kExplorable, kHall}) ConstMissionTestSet(map, nullptr);
        UiGameTest::TearDown();
    }
    static constexpr u32 kAgent = 31, kPlayer = 4, kGuild = 9;
    static constexpr u32 kTown = 300, kExplorable = 301, kHall = 302;
    // The blob's fields (little-endian, version 6).
    struct Blob {
        u32 map, location, appearance, key0, bits;
        u32 Level() const { return bits >> 4 & 31; }
        u32 Second() const { return bits >> 10 & 15; }
        u32 Pvp() const { return bits >> 9 & 1; }
        u32 HeadGear() const { return bits >> 14 & 1; }
    };
    static Blob Read(const std::string& b) {
        auto u32At = [&](size_t at) {
            u32 v = 0;
            for (size_t k = 0; k < 4; k++) v |= (u32)(u8)b.at(at + k) << (8 * k);
            return v;
        };
        EXPECT_EQ(6u, (u32)(u8)b.at(0) | (u32)(u8)b.at(1) << 8);
        return Blob{(u32)(u8)b.at(2) | (u32)(u8)b.at(3) << 8, u32At(4), u32At(8), u32At(12), u32At(28)};
    }
};

TEST_F(UiGameSummaryTest, TheSummarySentIsThePlayedCharacters) {
    if (!gl_) GTEST_SKIP() << "no OpenGL";
    ASSERT_EQ(1u, StartUi());
    Script auth;
    auth.onMessage = [](Peer& p, const Message& m) {
        AnswerHello(p, m);
        if (m.id == 9) p.Send(3, {m.v[0].n, 0});
    };
    auth_->SetScript(auth);
    ConstMissionRec rec{};
    const std::pair<u32, u32> types[] = {{kTown, 2}, {kExplorable, 1}, {kHall, 4}};
    for (const auto& [map, type] : types) {
        rec.values[3] = type;
        ConstMissionTestSet(map, &rec);
    }
    const u32 appearance = Appearance(1, 0, 0, 0);
    const u8 guid[16] = {0x5A, 0x17, 0x0B, 0x99, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    In([&] {
        SetUpWorld();
        f32 scale = 1;
        HModel model = nullptr;
        HComposite c = Create(appearance, &model, &scale);
        ASSERT_NE(nullptr, c);
        CpsSetDefaultComposite(c);
        HandleClose(c);
        HandleCloseSafe(model);
        MsCliSetCharacterName(u"Ann Vale");
        const u32 block[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        ChCliMsgOnPlayerJoin(kPlayer, kAgent, block, u"Ann Vale");
        ChCliGetCtx()->ownPlayerNumber = kPlayer;
        GuCliCtx* g = GuCliGetCtx();
        g->playerGuildId = kGuild;
        memcpy(g->playerGuid, guid, 16);
    });
    struct Case {
        const char* what;
        u32 map, instance, word;  // where the player is, and the map's summary word
        u32 level, second, pvp, mode;
        u32 guildLevel, guildMarked;
        u32 wantMap, wantLocation, wantKey0;
    } cases[] = {
        {"a town", kTown, 0, 0x11, 7, 3, 1, 0x08, 0, 0, kTown, 0x11, 0},
        {"an explorable map keeps the town", kExplorable, 1, 0x22, 8, 4, 0, 0x00, 0, 0, kTown, 0x11, 0},
        {"a hall of a guild of level 40", kHall, 0, 0x33, 9, 5, 0, 0x08, 40, 0, kHall, 0x33, 0x990B175A},
        {"a hall of a marked guild", kHall, 0, 0x44, 9, 5, 0, 0x08, 40, 1, kHall, 0x44, 0},
        {"a hall of a guild below level 40", kHall, 0, 0x55, 9, 5, 0, 0x08, 39, 0, kHall, 0x55, 0},
    };
    const size_t peer = LastPeer(auth_.get());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t before = Count(auth_.get(), 9, peer);
        In([&] {
            MsCliCtx* m = MsCliGetCtx();
            m->mapId = c.map;
            m->instanceType = c.instance;
            m->summaryWord = c.word;
            ChCliContext* ch = ChCliGetCtx();
            ch->players[kPlayer].type.flags = c.pvp ? 0x800 : 0;
            ch->mode = c.mode;
            AvCharDataSetLevel(kAgent, c.level);
            AvCharDataSetProfessions(kAgent, 1, c.second);
            const u32 none[7] = {};
            GuCliGuildSetShort(GuCliGetCtx(), kGuild, guid, u"Dusk", u"DK", c.guildLevel, none, 0, 0,
                               c.guildMarked ? 1 : 0);
            const u32 notice[3] = {877, 2, 0};
            FrPostNotice(0x10000098, (void*)notice, nullptr);
        });
        ASSERT_TRUE(PumpUntil([&] { return Count(auth_.get(), 9, peer) > before; }));
        Message sent;
        {
            auto lock = auth_->Lock();
            for (const Message& m : auth_->peers[peer]->got)
                if (m.id == 9) sent = m;
        }
        EXPECT_EQ(u"Ann Vale", sent.v.at(1).text);
        const Blob b = Read(sent.v.at(2).bytes);
        EXPECT_EQ(appearance, b.appearance);
        EXPECT_EQ(c.level, b.Level());
        EXPECT_EQ(c.second, b.Second());
        EXPECT_EQ(c.pvp, b.Pvp());
        EXPECT_EQ(c.mode >> 3 & 1, b.HeadGear());
        EXPECT_EQ(c.wantMap, b.map);
        EXPECT_EQ(c.wantLocation, b.location);
        EXPECT_EQ(c.wantKey0, b.key0);
    }
}

}  // namespace
