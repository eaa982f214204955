// The preference store: defaults and range rules of every number, enumerated values, change
// notices, the delayed saves of each scope, the reset at login, window records, the key map
// and the small helpers.
#include <math.h>

#include "Pr/PrFixture.h"

using namespace prtest;

namespace {

class PrStore : public PrFixture {};

// Every number's default, as loaded with an adapter that suggests texture detail 0.
TEST_F(PrStore, EveryNumberStartsAtItsDefault) {
    Load();
    static const u32 kDefaults[PR_NUMBER_COUNT] = {
        1,  0,  0,    18,   7,    18, 7,  50, 0,   1,  0,  0,          0,          0,  1024, 768, 2, 0, 2, 2, 0,
        0,  0,  0,    75,   75,   75, 75, 75, 0,   0,  0,  1024,       768,        0,  0,    75,  100, 0, 100, 0,
    };
    for (u32 id = 0; id < PR_NUMBER_COUNT; id++) EXPECT_EQ(kDefaults[id], PrGetNumber(id)) << "number " << id;
    EXPECT_EQ(0u, PrGetEnum(PR_ENUM_CHAR_SORT_ORDER));
    EXPECT_EQ(0u, PrGetEnum(PR_ENUM_MULTI_SAMPLE));
    EXPECT_EQ(3u, PrGetEnum(PR_ENUM_SHADER_QUALITY));
    EXPECT_EQ(0u, PrGetEnum(PR_ENUM_UI_SCALE));
    EXPECT_EQ(0u, PrGetEnum(PR_ENUM_FPS_LIMIT));
    for (u32 id = 0; id < PR_STRING_COUNT; id++) EXPECT_EQ(std::u16string(), PrGetString(id));
}

// The range rule of each kind of number, and which corrections are reported: a checked
// number that the rule changes is logged, an unchecked one is corrected silently.
TEST_F(PrStore, RangeRulesCorrectWhatTheProgramSets) {
    Load();
    struct Case {
        u32 id;
        u32 value;
        u32 stored;
        bool logged;
    } cases[] = {
        {7, 101, 0, true},  // FloaterScale: above the maximum gives the minimum
        {7, 100, 100, false},
        {9, 6, 0, true},        // InventoryBag
        {12, 65536, 0, true},   // LastDevice
        {14, 639, 640, false},  // ScreenSizeX: at least 640
        {14, 5000, 5000, false},
        {15, 479, 480, false},
        {8, 229377, 0, false},  // FullscreenGamma
        {19, 5, 0, true},       // SoundQuality
        {20, 15, 0, false},     // StorageBagPage: panes 0-13 and the material pane 14
        {20, 14, 14, false},
        {21, 7, 0, false},            // Territory
        {22, 3, 0, false},            // TextureLod
        {27, 150, 0, true},           // VolMusic
        {30, 0x80000000u, 0, false},  // WindowPosX
        {30, 0x7FFFFFFFu, 0x7FFFFFFFu, false},
        {32, 10, 20, false},  // WindowSizeX: at least 20
        {33, 19, 20, false},
        {36, 120, 50, false},  // CameraFov: the minimum, not the maximum
        {36, 49, 50, false},
        {37, 176, 25, false},                  // CameraRotationSpeed
        {39, 1000, 1000, false},               // VolMaster: any value
        {40, 3, 0, true},                      // ClockMode
        {3, 0xFFFFFFFEu, 0xFFFFFFFEu, false},  // no rule
        {23, 0xFFFFFFFFu, 0xFFFFFFFFu, false},
        {17, 5, 5, false},  // value lists: a listed value
        {17, 9, 0, true},   // a value no pair holds gives the first listed value
        {0, 7, 1, true},
    };
    for (const Case& c : cases) {
        TestLogCapture log;
        EXPECT_EQ(0u, PrSetNumber(c.id, c.value));
        EXPECT_EQ(c.stored, PrGetNumber(c.id)) << "number " << c.id << " set to " << c.value;
        EXPECT_EQ(c.logged, log.Contains("Pref: Client value out of range")) << "number " << c.id;
    }
}

TEST_F(PrStore, LanguageRulesFollowTheSystemLanguage) {
    struct Case {
        const char* locale;
        u32 id;
        u32 value;
        u32 stored;
    } cases[] = {
        {"de_DE", PR_NUMBER_LANGUAGE, 12, 3},  // not a language: the system's
        {"de_DE", PR_NUMBER_LANGUAGE, 17, 17},
        {"de_DE", PR_NUMBER_LANGUAGE, 9, 9},
        {"zh_CN", PR_NUMBER_LANGUAGE, 12, 0},  // the system's is no text language
        {"zh_CN", PR_NUMBER_LANGUAGE, 7, 0},
        {"zh_CN", PR_NUMBER_LANGUAGE_AUDIO, 6, 7},  // 6 is no audio language; the system's is
        {"ja_JP", PR_NUMBER_LANGUAGE_AUDIO, 9, 0},  // neither is
        {"fr_FR", PR_NUMBER_LANGUAGE_AUDIO, 3, 3},
    };
    Load();
    for (const Case& c : cases) {
        setenv("LC_ALL", c.locale, 1);
        PrSetNumber(c.id, c.value);
        EXPECT_EQ(c.stored, PrGetNumber(c.id)) << c.locale << " number " << c.id << " = " << c.value;
    }
}

TEST_F(PrStore, LanguageDefaultsAreTheSystemLanguage) {
    setenv("LC_ALL", "it_IT", 1);
    Load();
    EXPECT_EQ(4u, PrGetNumber(PR_NUMBER_LANGUAGE));
    EXPECT_EQ(4u, PrGetNumber(PR_NUMBER_LANGUAGE_AUDIO));
}

TEST_F(PrStore, EnumsStoreTheIndexOfTheirValue) {
    Load();
    EXPECT_EQ(0u, PrSetEnum(PR_ENUM_UI_SCALE, 1));
    EXPECT_EQ(1u, PrGetEnum(PR_ENUM_UI_SCALE));
    ASSERT_EQ(1u, g_notices.size());
    EXPECT_EQ((u32)PR_NOTICE_ENUM, g_notices[0].code);
    EXPECT_EQ((u32)PR_ENUM_UI_SCALE, g_notices[0].id);
    EXPECT_EQ(2u, g_notices[0].value) << "the notice carries the index";

    PrSetEnum(PR_ENUM_UI_SCALE, 5);  // not in the list: index 0, value -1
    EXPECT_EQ(0xFFFFFFFFu, PrGetEnum(PR_ENUM_UI_SCALE));
    EXPECT_EQ(0u, g_notices.back().value);
}

TEST_F(PrStore, AnEqualValueChangesNothing) {
    Load();
    PrSetFlag(46, 0);  // Windowed is 0 already
    PrSetFlag(19, 5);  // LanguageAudioMatchText is on already: any non-zero value is equal
    PrSetNumber(27, 75);
    PrSetEnum(PR_ENUM_SHADER_QUALITY, 3);
    PrSetString(PR_STRING_EMAIL, u"");
    PrWindowRecord same;
    PrGetWindow(70, &same);
    same.x1 += 0.3f;  // rounds to the same coordinate
    PrSetWindow(70, &same);
    EXPECT_TRUE(g_notices.empty());
    Advance(60000);
    EXPECT_EQ(0xDEADu, StoredValue(u"Windowed")) << "nothing was saved";
}

TEST_F(PrStore, ChangesPostTheirNotices) {
    Load();
    PrSetFlag(46, 1);
    PrSetNumber(27, 40);
    PrSetString(PR_STRING_EMAIL, u"a@b.c");  // strings post no notice
    PrSetWindowFlag(70, 1);
    ASSERT_EQ(3u, g_notices.size());
    EXPECT_EQ((u32)PR_NOTICE_FLAG, g_notices[0].code);
    EXPECT_EQ(46u, g_notices[0].id);
    EXPECT_EQ(1u, g_notices[0].value);
    EXPECT_EQ((u32)PR_NOTICE_NUMBER, g_notices[1].code);
    EXPECT_EQ(27u, g_notices[1].id);
    EXPECT_EQ(40u, g_notices[1].value);
    EXPECT_EQ((u32)PR_NOTICE_WINDOW, g_notices[2].code);
    EXPECT_EQ(70u, g_notices[2].id);
    const PrWindowRecord* stored = (const PrWindowRecord*)g_notices[2].value;
    EXPECT_EQ(3u, stored->flags) << "the notice points at the stored record";
}

TEST_F(PrStore, StringsCompareByTheirRule) {
    Load();
    PrSetString(PR_STRING_EMAIL, u"Me@Host");
    PrSetString(PR_STRING_EMAIL, u"ME@HOST");  // case-insensitive: no change
    EXPECT_EQ(std::u16string(u"Me@Host"), PrGetString(PR_STRING_EMAIL));
    PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, u"Name");
    PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, u"NAME");
    EXPECT_EQ(std::u16string(u"NAME"), PrGetString(PR_STRING_SECURITY_CHARACTER_NAME));
    std::u16string longText(400, u'x');
    PrSetString(PR_STRING_SLOT_ORDER, longText.c_str());
    EXPECT_EQ(std::u16string(255, u'x'), PrGetString(PR_STRING_SLOT_ORDER));
}

// Two number changes 2 s apart save the local scope 3 s after the first; a window change
// 1 s after a number change does not put that save back; a window change alone waits 30 s.
TEST_F(PrStore, EachScopeIsSavedAtTheLatestItsDelayAfterTheFirstChange) {
    Load();
    PrSetNumber(27, 40);
    Advance(2000);
    PrSetNumber(28, 41);
    Advance(900);
    EXPECT_EQ(0xDEADu, StoredValue(u"VolMusic"));
    Advance(200);
    EXPECT_EQ(40u, StoredValue(u"VolMusic"));
    EXPECT_EQ(41u, StoredValue(u"VolUi"));

    PrSetNumber(27, 42);
    Advance(1000);
    PrSetWindowFlag(70, 1);  // the local window
    Advance(1900);
    EXPECT_EQ(40u, StoredValue(u"VolMusic"));
    Advance(200);
    EXPECT_EQ(42u, StoredValue(u"VolMusic")) << "saved 3 s after the number change";

    PrSetWindowFlag(70, 0);
    PrSetNumber(27, 43);  // after the window change: due 3 s after the first change
    Advance(2900);
    EXPECT_EQ(42u, StoredValue(u"VolMusic"));
    Advance(200);
    EXPECT_EQ(43u, StoredValue(u"VolMusic"));

    // A window change alone waits 30 s (window 93 is the character's: its block is seen
    // leaving); a value change made later is due 3 s after that first change, so at once.
    PrSetWindowFlag(93, 1);
    Advance(29900);
    EXPECT_TRUE(g_characterBlocks.empty());
    Advance(200);
    EXPECT_EQ(1u, g_characterBlocks.size());
    PrSetWindowFlag(93, 0);
    Advance(4000);
    PrSetFlag(11, 0);
    Advance(1);
    EXPECT_EQ(2u, g_characterBlocks.size());
}

TEST_F(PrStore, TheCharacterScopeIsSentThroughTheCharacterClient) {
    Load();
    PrSetFlag(11, 0);  // a character flag
    Advance(2900);
    EXPECT_TRUE(g_characterBlocks.empty());
    Advance(200);
    ASSERT_EQ(1u, g_characterBlocks.size());
    EXPECT_EQ(5, g_characterBlocks[0][0]) << "character block version 5";
    Advance(10000);
    EXPECT_EQ(1u, g_characterBlocks.size()) << "saved once";
}

TEST_F(PrStore, LoginResetsTheServerScopesAndTheirPendingSaves) {
    Load();
    PrSetFlag(11, 0);      // character
    PrSetFlag(0, 1);       // account
    PrSetNumber(29, 9);    // account
    PrSetNumber(27, 10);   // local
    PrSetString(PR_STRING_SLOT_ORDER, u"x");
    PrWindowRecord moved = {0, 1, 2, 3, 4};
    PrSetWindow(5, &moved);
    u32 keys[PR_KEY_MAP_WORDS];
    PrGetBlock(PR_KEY_MAP_WORDS, keys);
    keys[3] += 1;
    PrSetBlock(PR_KEY_MAP_WORDS, keys);

    PrStart();
    EXPECT_EQ(1u, PrGetFlag(11));
    EXPECT_EQ(0u, PrGetFlag(0));
    EXPECT_EQ(0u, PrGetNumber(29));
    EXPECT_EQ(10u, PrGetNumber(27)) << "local values stay";
    EXPECT_EQ(std::u16string(), PrGetString(PR_STRING_SLOT_ORDER));
    EXPECT_EQ(1u, PrIsWindowDefault(5));
    u32 after[PR_KEY_MAP_WORDS];
    PrGetBlock(PR_KEY_MAP_WORDS, after);
    EXPECT_EQ(keys[3] - 1, after[3]);
    Advance(10000);
    EXPECT_TRUE(g_characterBlocks.empty()) << "the pending character save was cancelled";
    EXPECT_EQ(10u, StoredValue(u"VolMusic")) << "the local save still runs";
}

TEST_F(PrStore, ShutdownWritesTheLocalScopeAtOnce) {
    Load();
    PrShutdown();
    EXPECT_EQ(0xDEADu, StoredValue(u"VolMusic")) << "nothing to save";
    PrSetNumber(27, 12);
    PrShutdown();
    EXPECT_EQ(12u, StoredValue(u"VolMusic"));
}

TEST_F(PrStore, TheLocalProfileCarriesEveryLocalKeyByName) {
    Load();
    PrSetFlag(46, 1);
    PrSetFlag(65, 0);
    PrSetEnum(PR_ENUM_UI_SCALE, 2);
    PrSetNumber(36, 60);
    PrSetNumber(30, 123456);
    PrSetString(PR_STRING_EMAIL, u"who@where");
    PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, u"Some Body");
    PrShutdown();
    EXPECT_EQ(1u, StoredValue(u"Windowed"));
    EXPECT_EQ(0u, StoredValue(u"VerticalSync"));
    EXPECT_EQ(3u, StoredValue(u"UiScale")) << "the index, not the value";
    EXPECT_EQ(0xDEADu, StoredValue(u"SlotOrder")) << "account strings are not local";

    PrTestReset();
    PrServices services = {PostNotice, KeyMapSet, EnumAdapter, GetSetting, SendCharacter};
    PrSetServices(&services);
    PrLoad();
    EXPECT_EQ(1u, PrGetFlag(46));
    EXPECT_EQ(0u, PrGetFlag(65));
    EXPECT_EQ(2u, PrGetEnum(PR_ENUM_UI_SCALE));
    EXPECT_EQ(60u, PrGetNumber(36));
    EXPECT_EQ(123456u, PrGetNumber(30));
    EXPECT_EQ(std::u16string(u"who@where"), PrGetString(PR_STRING_EMAIL));
    EXPECT_EQ(std::u16string(u"Some Body"), PrGetString(PR_STRING_SECURITY_CHARACTER_NAME));
}

// The local strings come back from the profile as they were set, whatever characters they hold.
TEST_F(PrStore, LocalStringsSurviveASaveAndALoad) {
    const std::u16string cases[][2] = {
        {u"Ann, Lee", u"say \"hi\" there"},
        {u"two ;notes", u"  padded  "},
        {u"a\"b,c;d", u"x\n[Prefs]\nVolMusic=3"},
    };
    for (const auto& c : cases) {
        PrTestReset();
        PrServices services = {PostNotice, KeyMapSet, EnumAdapter, GetSetting, SendCharacter};
        PrSetServices(&services);
        Load();
        PrSetString(PR_STRING_EMAIL, c[0].c_str());
        PrSetString(PR_STRING_SECURITY_CHARACTER_NAME, c[1].c_str());
        Advance(3001);  // the local scope's save
        PrTestReset();
        PrSetServices(&services);
        PrLoad();
        EXPECT_EQ(c[0], PrGetString(PR_STRING_EMAIL));
        EXPECT_EQ(c[1], PrGetString(PR_STRING_SECURITY_CHARACTER_NAME));
        EXPECT_EQ(75u, PrGetNumber(27)) << "a string sets no other key";
    }
}

// The profile is a file on disk: values it cannot hold are not taken as they are.
TEST_F(PrStore, BadProfileValuesKeepTheDefaults) {
    HProfile p = ProfileCreate();
    ProfileSetString(p, u"Prefs", u"UiScale", u"9", 0);
    ProfileSetString(p, u"Prefs", u"CameraFov", u"500", 0);
    ProfileSetString(p, u"Prefs", u"MultiSample", u"4", 0);
    ASSERT_EQ(1u, ProfileSave(p, ProfileName().c_str()));
    HandleClose(p);
    TestLogCapture log;
    PrLoad();
    EXPECT_EQ(0u, PrGetEnum(PR_ENUM_UI_SCALE));
    EXPECT_TRUE(log.Contains("UiScale"));
    EXPECT_EQ(50u, PrGetNumber(36)) << "the range rule";
    EXPECT_EQ(4u, PrGetEnum(PR_ENUM_MULTI_SAMPLE));
}

TEST_F(PrStore, LoadingTwiceReadsOnce) {
    Load();
    PrSetNumber(27, 5);
    PrLoad();
    EXPECT_EQ(5u, PrGetNumber(27));
}

TEST_F(PrStore, WindowRecordsCompareByRoundedCoordinates) {
    PrWindowRecord a = {2, 10.4f, 20.0f, 30.0f, 40.0f};
    PrWindowRecord b = {2, 9.6f, 20.4f, 29.5f, 40.0f};
    EXPECT_EQ(1u, PrWindowEquals(&a, &b));
    b.x2 = 30.6f;
    EXPECT_EQ(0u, PrWindowEquals(&a, &b));
    b = a;
    b.flags = 3;
    EXPECT_EQ(0u, PrWindowEquals(&a, &b));

    Load();
    PrWindowRecord r;
    PrGetWindow(0, &r);
    EXPECT_EQ(3u, r.flags) << "ids 0-50 have the default bit";
    PrGetWindow(51, &r);
    EXPECT_EQ(2u, r.flags);
    PrSetWindowFlag(51, 1);
    EXPECT_EQ(1u, PrGetWindowFlag(51));
    EXPECT_EQ(0u, PrIsWindowDefault(51));
    PrResetWindow(51);
    EXPECT_EQ(1u, PrIsWindowDefault(51));
}

TEST_F(PrStore, WindowCoordinatesOutOfRangeAreClamped) {
    Load();
    TestLogCapture log;
    PrWindowRecord r = {2, 1e9f, NAN, -1e9f, 5.0f};
    PrSetWindow(60, &r);
    PrGetWindow(60, &r);
    EXPECT_EQ(2097151.0f, r.x1);
    EXPECT_EQ(0.0f, r.y1);
    EXPECT_EQ(-2097151.0f, r.x2);
    EXPECT_EQ(5.0f, r.y2);
    EXPECT_EQ(3u, log.Count("window coordinate out of range"));
}

TEST_F(PrStore, WindowRecordsAndFramePlacementsMapTheirFlags) {
    struct Case {
        u32 recordFlags;
        u32 placementFlags;
    } cases[] = {{0x2, 0x1}, {0x4, 0x2}, {0x8, 0x10}, {0x10, 0x8}, {0x20, 0x4}, {0x3E, 0x1F}, {0x1, 0x0}};
    for (const Case& c : cases) {
        PrWindowRecord r = {c.recordFlags, 1, 2, 3, 4};
        PrFramePlacement p;
        PrWindowToFrame(&r, &p);
        EXPECT_EQ(c.placementFlags, p.flags) << "record flags " << c.recordFlags;
        EXPECT_EQ(3.0f, p.offsets[2]);
    }
    Load();
    PrSetWindowFlag(60, 1);
    PrFramePlacement p = {0x1 | 0x8, {5, 6, 7, 8}};
    PrWindowRecord r;
    PrGetWindowForFrame(60, &p, &r);
    EXPECT_EQ(0x1u | 0x2u | 0x10u, r.flags) << "bit 0 comes from the window's record";
    EXPECT_EQ(8.0f, r.y2);
}

// With no saved bindings every key is unbound, which the map records as the key's own
// code: an empty table would send every key to key 0 and no hot key would ever fire.
TEST_F(PrStore, AFreshKeyMapBindsTheMovementAndMenuKeysAndLeavesEveryOtherKeyToItself) {
    Load();
    u32 keys[PR_KEY_MAP_WORDS];
    PrGetBlock(PR_KEY_MAP_WORDS, keys);
    // W/Up forward, S/Down back, A/Left and D/Right turn, Q and E strafe, X turns around,
    // R runs on, F10 asks whether to quit or go back to the character selection, L opens the
    // quest log, M the world map, U the local map, I the inventory, and either Enter types in
    // the chat.
    const u32 bound[][2] = {{87, 173}, {31, 173}, {83, 172}, {28, 172}, {65, 162}, {29, 162}, {68, 163},
                            {30, 163}, {81, 145}, {69, 146}, {88, 177}, {82, 183}, {41, 135}, {76, 142},
                            {77, 140}, {85, 182}, {73, 139}, {20, 136}, {105, 136}};
    u32 want[PR_KEY_MAP_WORDS];
    for (u32 k = 0; k < PR_KEY_MAP_WORDS; k++) want[k] = k;
    for (const auto& b : bound) want[b[0]] = b[1];
    for (u32 k = 0; k < PR_KEY_MAP_WORDS; k++) EXPECT_EQ(want[k], keys[k]) << k;
    ASSERT_FALSE(g_keyMaps.empty()) << "loading hands the map to the frame framework";
}

TEST_F(PrStore, TheKeyMapTakesOnlyWordsItCanStore) {
    Load();
    u32 keys[PR_KEY_MAP_WORDS];
    PrGetBlock(PR_KEY_MAP_WORDS, keys);
    u32 defaults[PR_KEY_MAP_WORDS];
    memcpy(defaults, keys, sizeof keys);
    keys[0] = 0x12345;
    keys[1] = 77;
    keys[2] = 400;  // names neither a key nor an action, as 117-127 do
    keys[3] = 120;
    keys[4] = 297;
    TestLogCapture log;
    size_t told = g_keyMaps.size();
    PrSetBlock(PR_KEY_MAP_WORDS, keys);
    EXPECT_EQ(3u, log.Count("key map value out of range"));
    PrGetBlock(PR_KEY_MAP_WORDS, keys);
    EXPECT_EQ(defaults[0], keys[0]);
    EXPECT_EQ(77u, keys[1]);
    EXPECT_EQ(defaults[2], keys[2]);
    EXPECT_EQ(defaults[3], keys[3]);
    EXPECT_EQ(297u, keys[4]);
    ASSERT_EQ(told + 1, g_keyMaps.size()) << "the frame framework gets the new map";
    EXPECT_EQ(77u, g_keyMaps.back()[1]);
    EXPECT_ED_ASSERT(PrSetBlock(116, keys), "PrApi", 1218);
}

TEST_F(PrStore, ReadsAndWritesNeedTheLoadedStoreAndAValidId) {
    EXPECT_ED_ASSERT(PrGetFlag(0), "PrApi", 1239);
    EXPECT_ED_ASSERT(PrSetNumber(0, 0), "PrApi", 1181);
    EXPECT_ED_ASSERT(PrStart(), "PrApi", 1084);
    Load();
    EXPECT_ED_ASSERT(PrGetFlag(PR_FLAG_COUNT), "PrApi", 1240);
    EXPECT_ED_ASSERT(PrGetNumber(PR_NUMBER_COUNT), "PrApi", 1273);
    EXPECT_ED_ASSERT(PrGetString(PR_STRING_COUNT), "PrApi", 1261);
    EXPECT_ED_ASSERT(PrSetString(0, nullptr), "PrApi", 1167);
    EXPECT_ED_ASSERT(PrGetEnum(PR_ENUM_COUNT), "PrApi", 1228);
    PrWindowRecord r;
    EXPECT_ED_ASSERT(PrGetWindow(PR_WINDOW_COUNT, &r), "PrApi", 1288);
}

TEST_F(PrStore, ChatFilterLevelFromTwoFlags) {
    Load();
    struct Case {
        u32 flag2, flag3, level;
    } cases[] = {{0, 0, 1}, {1, 0, 2}, {0, 1, 0}, {1, 1, 2}};
    for (const Case& c : cases) {
        PrSetFlag(2, c.flag2);
        PrSetFlag(3, c.flag3);
        EXPECT_EQ(c.level, PrGetChatFilterLevel()) << c.flag2 << c.flag3;
    }
    for (u32 level = 0; level < 3; level++) {
        PrSetChatFilterLevel(level);
        EXPECT_EQ(level, PrGetChatFilterLevel());
    }
}

TEST(PrHelpers, WindowAnchorByTheNearestEdge) {
    struct Case {
        float x, w, y, h;
        u32 noCentre;
        u32 bits;
    } cases[] = {
        {10, 100, 10, 100, 0, 2 | 4},
        {890, 100, 890, 100, 0, 8 | 16},
        {450, 100, 450, 100, 0, 0},      // centred on both axes
        {450, 100, 450, 100, 1, 2 | 4},  // no centring: the near edge wins a tie
        {-20, 100, 700, 100, 0, 2 | 16},
    };
    for (const Case& c : cases) {
        float pos[2] = {c.x, c.y}, size[2] = {c.w, c.h}, parent[2] = {1000, 1000};
        EXPECT_EQ(c.bits, PrWindowAnchor(pos, size, parent, c.noCentre)) << c.x << "," << c.y;
    }
}

TEST(PrHelpers, DistrictChecks) {
    EXPECT_EQ(1u, PrDistrictRegionValid(6));
    EXPECT_EQ(0u, PrDistrictRegionValid(7));
    EXPECT_EQ(1u, PrDistrictRegionValid(-2));
    EXPECT_EQ(1u, PrDistrictRegionValid(-1));
    EXPECT_EQ(0u, PrDistrictLanguageValid(11, 2));
    EXPECT_EQ(0u, PrDistrictLanguageValid(2, 0)) << "only region 2 has district languages";
}

// Suggested graphics values from the adapter's capabilities and video memory.
TEST_F(PrStore, SuggestedGraphicsValues) {
    struct Case {
        u32 caps;
        u32 mib;
        u32 v, s;  // device levels (settings 20 and 21)
        PrGraphicsSuggestion want;
    } cases[] = {
        {0x808100, 256, 1, 1, {2, 3, 2, 1, 0, 0}},
        {0x808100, 256, 2, 2, {3, 3, 2, 1, 0, 1}},
        {0x808100, 256, 0, 0, {1, 1, 1, 0, 0, 0}},
        {0x808100, 32, 1, 1, {2, 2, 1, 0, 0, 0}},
        {0x000100, 64, 1, 1, {2, 2, 2, 0, 0, 0}},
        {0x808000, 64, 1, 1, {0, 1, 2, 1, 0, 0}},
        {0x808100, 16, 1, 1, {0, 2, 1, 0, 1, 0}},
        {0x808100, 8, 1, 1, {0, 1, 1, 0, 2, 0}},
    };
    for (const Case& c : cases) {
        g_settings[19] = c.caps;
        g_settings[25] = c.mib << 20;
        g_settings[20] = c.v;
        g_settings[21] = c.s;
        PrGraphicsSuggestion got;
        PrSuggestGraphics(1, &got);
        EXPECT_EQ(c.want.reflections, got.reflections) << c.caps << "/" << c.mib;
        EXPECT_EQ(c.want.terrainQuality, got.terrainQuality) << c.caps << "/" << c.mib;
        EXPECT_EQ(c.want.shadowQuality, got.shadowQuality) << c.caps << "/" << c.mib;
        EXPECT_EQ(c.want.postProcess, got.postProcess) << c.caps << "/" << c.mib;
        EXPECT_EQ(c.want.textureLod, got.textureLod) << c.caps << "/" << c.mib;
        EXPECT_EQ(c.want.sixth, got.sixth) << c.caps << "/" << c.mib;
    }
}

TEST_F(PrStore, LoadTakesTheSuggestionsOfTheDefaultAdapter) {
    g_videoMemory = 16u << 20;
    Load();
    EXPECT_EQ(1u, PrGetNumber(PR_NUMBER_TEXTURE_LOD));
    EXPECT_EQ(0u, PrGetEnum(PR_ENUM_REFLECTIONS));
    EXPECT_EQ(2u, PrGetEnum(PR_ENUM_TERRAIN_QUALITY));
    EXPECT_EQ(1u, PrGetEnum(PR_ENUM_SHADOW_QUALITY));
    EXPECT_EQ(0u, PrGetFlag(PR_FLAG_POST_PROCESS));
}

TEST_F(PrStore, WithoutAnAdapterTheLowestSuggestions) {
    g_hasAdapter = 0;
    Load();
    EXPECT_EQ(2u, PrGetNumber(PR_NUMBER_TEXTURE_LOD));
    EXPECT_EQ(1u, PrGetEnum(PR_ENUM_TERRAIN_QUALITY));
}

}  // namespace
