// The mission client's instance state: start values, entries and observing, the instance
// flags, the campaign masks, the collected server text, the notices passed on to the
// windows, the setters and what reset and instance leave keep.
#include "Base/Rtl/File.h"
#include "Base/Rtl/Time.h"
#include "MsCli/MsCliTestHarness.h"
#include "Net/Gc/GcInternal.h"

using namespace svctest;

namespace {

// Tests the client's instance state by handing it server messages through Deliver, calling its
// setters and getters inside the event context with In, and then checking three things: the
// getters, the raw context from Ctx and the notices recorded in g_seen. StartLocal must come first
// in each test, since Deliver, In and Ctx need its context. The raw fields matter where a getter
// would change or hide what is checked, as with the campaign masks.
class MsCliState : public SvcFixture {
protected:
    // The feature words are set outside the client's context, so they are cleared here before the
    // base teardown takes the context down; otherwise one test's words could feed the masks of the
    // next.
    void TearDown() override {
        GcSetMasks(0, 0, 0, nullptr);
        SvcFixture::TearDown();
    }
    // Reads the fields directly because a mask getter computes masks that are not yet set, which
    // would hide whether they were still unset.
    std::vector<u32> StoredMasks() {
        MsCliCtx* c = Ctx();
        return std::vector<u32>(c->masks, c->masks + 4);  // account, PvP, extra, fourth
    }
};

// The 64-bit one is needed because the cases use bits up to 43.
constexpr u64 B(u32 n) { return 1ull << n; }
// Marks a mask as not yet computed. Zero cannot serve for this, as it is a valid result: the last
// case of the mask table computes four zeros.
const u32 kUnset = 0xFFFFFFFF;

}  // namespace

TEST_F(MsCliState, StartValues) {
    StartLocal();
    In([] {
        EXPECT_EQ((u32)MSCLI_MAP_NONE, MsCliGetMapId());
        EXPECT_EQ((u32)MSCLI_MAP_NONE, MsCliGetHomeMapId());
        EXPECT_EQ((u32)MSCLI_INSTANCE_NONE, MsCliGetInstanceType());
        EXPECT_EQ(-1, MsCliGetDistrictNumber());
        EXPECT_EQ(18u, MsCliGetDistrictLanguage());
        EXPECT_EQ(0u, MsCliGetPlayerAgentId());
        // With no time received from a server, the server time equals the local one; both are read
        // in one callback, with no Advance between them.
        EXPECT_EQ(TimeGetFileTime(), MsCliGetServerTime());
        EXPECT_FALSE(MsCliIsInInstance());
        EXPECT_FALSE(MsCliIsObserving());
        EXPECT_FALSE(MsCliIsTravelPending());
        EXPECT_EQ(0u, MsCliGetSummaryWord());
        EXPECT_EQ(std::u16string(), Str(MsCliGetCharacterName()));
    });
    // Checked after the getters above, so it also shows that none of them sets off the computing
    // of the masks.
    EXPECT_EQ((std::vector<u32>{kUnset, kUnset, kUnset, kUnset}), StoredMasks());
}

TEST_F(MsCliState, CampaignMasksFromTheFeatureWords) {
    StartLocal();
    struct Case {
        u64 word1, word2;
        std::vector<u32> masks;  // account, PvP, extra, fourth
        u32 campaign;
    };
    // In each case the campaign mask equals the account mask joined with the extra one, and PvP
    // and fourth do not count. The second case gives 0 | 0x13 = 0x13, while the first has only PvP
    // bits (0x3) and gives 0.
    const Case cases[] = {
        {B(3), 0, {0, 0x3, 0, 0}, 0},
        {B(20), B(18), {0, 0, 0x13, 0x11}, 0x13},
        {B(0) | B(1) | B(2), B(17) | B(33), {0x3F, 0x3F, 0, 0}, 0x3F},
        {B(5) | B(42), B(32), {0, 0x19, 0, 0x9}, 0},
        {B(6) | B(23) | B(43), B(16) | B(19) | B(34), {0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        GcSetMasks(c.word1, c.word2, 0, nullptr);
        In([&] {
            // Without this the masks computed for the previous case would be returned again.
            MsCliInvalidateCampaignMasks();
            EXPECT_EQ(c.campaign, MsCliGetCampaignMask());
        });
        // The single query above has filled all four masks, not just those it returns.
        EXPECT_EQ(c.masks, StoredMasks()) << std::hex << c.word1 << " " << c.word2;
    }
    // Computed once: a change of the feature words shows only after the masks are dropped.
    GcSetMasks(B(0), 0, 0, nullptr);
    In([] {
        MsCliInvalidateCampaignMasks();
        EXPECT_EQ(0x3u, MsCliGetAccountCampaignMask());
    });
    GcSetMasks(B(1), 0, 0, nullptr);
    In([] {
        EXPECT_EQ(0x3u, MsCliGetAccountCampaignMask());
        EXPECT_EQ(0x3u, MsCliGetPvpCampaignMask());
        MsCliInvalidateCampaignMasks();
        EXPECT_EQ(0x5u, MsCliGetPvpCampaignMask());
    });
    // The server's masks replace them and end the computing.
    Deliver(0x181, {0x3, 0x7, 0x0, 0x0});
    // Nothing has cleared the recorder since the test began, so a count of 1 also shows that
    // computing and dropping the masks posted no such notice.
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_CAMPAIGNS).size());
    GcSetMasks(B(0) | B(1) | B(2), B(17), 0, nullptr);
    In([] {
        EXPECT_EQ(0x3u, MsCliGetCampaignMask());
        EXPECT_EQ(0x7u, MsCliGetPvpCampaignMask());
        MsCliInvalidateCampaignMasks();
        // Dropping the masks discards the server's too, and computing starts again from the
        // current feature words. The result is 0x1F and not the 0x3F of the table's third case,
        // because bit 33 of the second word, which adds 0x20, is not set here.
        EXPECT_EQ(0x1Fu, MsCliGetCampaignMask());
    });
}

TEST_F(MsCliState, EntriesObservingAndInstanceFlags) {
    StartLocal();
    In([] { MsCliInstanceBegin(); });
    Deliver(0x19B, Entry(41, 150, MSCLI_INSTANCE_BATTLE, 2, 4, 0));
    // The last argument marks this entry as observed: the current map, type, district and agent
    // move on, while the home map and home type stay with the entry before it.
    Deliver(0x19B, Entry(42, 160, MSCLI_INSTANCE_TOWN, 5, 3, 1));
    In([] {
        EXPECT_EQ(160u, MsCliGetMapId());
        EXPECT_EQ((u32)MSCLI_INSTANCE_TOWN, MsCliGetInstanceType());
        EXPECT_EQ(150u, MsCliGetHomeMapId());
        EXPECT_TRUE(MsCliIsObserving());
        EXPECT_EQ(42u, MsCliGetPlayerAgentId());
        EXPECT_EQ(5, MsCliGetDistrictNumber());
        EXPECT_EQ(3u, MsCliGetDistrictLanguage());
    });
    EXPECT_EQ((u32)MSCLI_INSTANCE_BATTLE, Ctx()->homeInstanceType);

    // Flag values 1, 2, 4 set bits 0x01, 0x04, 0x08 together; 0x02 and 0x10 stay.
    Deliver(0x173, {1});
    // 0x13 is bit 0x01 from the value 1, on top of 0x02 and 0x10, which were already there.
    EXPECT_EQ(0x13u, Ctx()->instanceFlags);
    Deliver(0x173, {6});
    // The three bits are replaced, not added to: 6 is 2 + 4, so 0x04 and 0x08 are set, 0x01 is
    // cleared, and with 0x12 kept the result is 0x1E.
    EXPECT_EQ(0x1Eu, Ctx()->instanceFlags);
    In([] {
        EXPECT_TRUE(MsCliIsPrivilegedMode());
        EXPECT_TRUE(MsCliIsDevMode());
        EXPECT_TRUE(MsCliIsInInstance());
    });
    EXPECT_EQ(2u, Seen(MSCLI_NOTICE_INSTANCE_FLAGS).size());

    // The district alone; its notice carries the number in place of a payload.
    Deliver(0x1B2, {12});
    EXPECT_EQ(12u, Last(MSCLI_NOTICE_DISTRICT)->Word(0));
    In([] { EXPECT_EQ(12, MsCliGetDistrictNumber()); });
}

TEST_F(MsCliState, MapRowQueriesAndTheChatRule) {
    StartLocal();
    // Before any instance there is no map: its queries read an empty row.
    In([] {
        EXPECT_EQ(0u, MsCliGetMapFlags());
        EXPECT_EQ(0u, MsCliGetMapType());
        EXPECT_EQ(0u, MsCliMapType(MSCLI_MAP_NONE));
    });
    // The row has to exist before the entry names the map. Map also notes the id, so that the
    // teardown removes the row again.
    Map(150, 4, 0x40000, 5);
    Deliver(0x19B, Entry(1, 150, MSCLI_INSTANCE_TOWN));
    In([] {
        EXPECT_EQ(4u, MsCliGetMapType());
        EXPECT_EQ(0x40000u, MsCliGetMapFlags());
        EXPECT_TRUE(MsCliIsMapGroup5());
    });
    struct Case {
        u32 type, flags, instance;
        i32 territory;
        bool rule;
    };
    // No single column decides the rule. Flag 0x40000 passes with type 1 in a battle but fails
    // with type 6 in a town, and type 6 passes in a battle without the flag.
    const Case cases[] = {
        {4, 0, MSCLI_INSTANCE_TOWN, 0, true},         {1, 0, MSCLI_INSTANCE_TOWN, -2, true},
        {1, 0x40000, MSCLI_INSTANCE_BATTLE, 0, true}, {6, 0, MSCLI_INSTANCE_BATTLE, 1, true},
        {6, 0x40000, MSCLI_INSTANCE_TOWN, 1, false},  {3, 0x20000, MSCLI_INSTANCE_BATTLE, 0, false},
    };
    for (const Case& c : cases) {
        Map(151, c.type, c.flags);
        Deliver(0x19B, Entry(1, 151, c.instance));
        In([&] {
            GcSetTerritory(c.territory);
            EXPECT_EQ(c.rule, MsCliChatMapRule()) << c.type << " " << c.flags << " " << c.instance;
        });
    }
}

TEST_F(MsCliState, CollectedTextAndMessagesPassedOn) {
    StartLocal();
    Deliver(0x1B1, {u"ab"});
    Deliver(0x1B1, {u"cd"});
    Deliver(0x17F, {1});
    // Points into g_seen, so it holds only until the next notice is recorded; the checks on it
    // come before the next Deliver.
    const SeenNotice* n = Last(MSCLI_NOTICE_SCREEN_MESSAGE);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(u"abcd", n->text);
    // The words are the zero field, the duration as float bits, the colour for the value 1, and 0
    // for having no second text.
    EXPECT_EQ((std::vector<u32>{0, Bits(-1.0f), 0xFF00FF00, 0}), n->words);
    Deliver(0x180, {});
    // Empty because showing the screen message has already used up the collected pieces.
    EXPECT_EQ(u"", Last(MSCLI_NOTICE_COLLECTED_TEXT)->text);
    // Pieces past the buffer's first growth, and the failure colour.
    std::u16string piece(121, u'p');
    // Three pieces of 121 make 363 characters, which must come out joined without loss at the
    // seams.
    for (int i = 0; i < 3; i++) Deliver(0x1B1, {piece});
    Deliver(0x17F, {0});
    EXPECT_EQ(piece + piece + piece, Last(MSCLI_NOTICE_SCREEN_MESSAGE)->text);
    EXPECT_EQ(0xFFFF0000u, Last(MSCLI_NOTICE_SCREEN_MESSAGE)->Word(2));
    EXPECT_EQ(0u, Ctx()->text.count);

    // Messages whose values go to the windows as they came.
    std::string summary = "\x01\x02\x03";
    std::string id = "0123456789abcdef";
    // Starts the record afresh, so that the list of codes and the indexes below count from the
    // first of these messages.
    g_seen.clear();
    Deliver(0x18A, {V::Bytes(id), u"Newcomer", 77, V::Bytes(summary)});
    Deliver(0x18D, {0xABCDEF});
    Deliver(0x18E, {0xEE});
    Deliver(0x196, {2});
    Deliver(0x196, {1});
    Deliver(0x1B3, {300, 4, 0x55667788});
    const std::u16string box = {0x12A, 3, u'x', 1};  // text 42 and a literal x
    Deliver(0x19E, {box});
    // This message and the next post no notice: nine are delivered, but only seven codes are
    // expected.
    Deliver(0x18F, {0xFFFF});
    Deliver(0x1AC, {3});
    EXPECT_EQ((std::vector<u32>{MSCLI_NOTICE_CHARACTER_DATA, MSCLI_NOTICE_VALUE_94, MSCLI_NOTICE_VALUE_96,
                                MSCLI_NOTICE_VALUE_97, MSCLI_NOTICE_VALUE_97, MSCLI_NOTICE_SUMMARY,
                                MSCLI_NOTICE_MESSAGE_BOX}),
              Codes());
    const SeenNotice& c = g_seen[0];
    // The id's bytes are read as little-endian words: the characters 0 to 3 are 0x30 to 0x33,
    // giving 0x33323130.
    EXPECT_EQ(0x33323130u, c.Word(0));
    EXPECT_EQ(0x66656463u, c.Word(3));
    EXPECT_EQ(u"Newcomer", c.text);
    EXPECT_EQ(77u, c.Word(4));
    EXPECT_EQ(3u, c.Word(5));
    EXPECT_EQ(summary, c.bytes);
    EXPECT_EQ(0xABCDEFu, g_seen[1].Word(0));
    EXPECT_EQ(0xEEu, g_seen[2].Word(0));
    // The message's value is not passed on as it came: 2 arrives as a second word of 1, and 1 as
    // 0.
    EXPECT_EQ((std::vector<u32>{0, 1}), g_seen[3].words);
    EXPECT_EQ((std::vector<u32>{0, 0}), g_seen[4].words);
    EXPECT_EQ((std::vector<u32>{300, 4, 0x55667788}), g_seen[5].words);
    EXPECT_EQ(box, g_seen[6].text);

    // Values the client keeps.
    Deliver(0x1AD, {0x1234});
    Deliver(0x189, {6});
    Deliver(0x182, {u"Abcdefghijklmnopqrs"});
    Deliver(0x19C, {0x3F000000});
    In([] {
        EXPECT_EQ(0x1234u, MsCliGetSummaryWord());
        EXPECT_EQ(std::u16string(u"Abcdefghijklmnopqrs"), Str(MsCliGetCharacterName()));
        u32 load = 0;
        // Unlike the values around it, this one is read back through the Gc layer.
        GcGetServerLoad(&load);
        EXPECT_EQ(0x3F000000u, load);
    });
    EXPECT_EQ(6u, Ctx()->teamEventCount);
}

TEST_F(MsCliState, SettersCutToTheirFields) {
    StartLocal();
    In([] {
        MsCliSetCharacterName(u"Abcdefghijklmnopqrstuvwxyz");
        // The 26 letters are cut to 19. Str reads up to the terminator, so this also shows that
        // the cut name is still terminated.
        EXPECT_EQ(std::u16string(u"Abcdefghijklmnopqrs"), Str(MsCliGetCharacterName()));
        std::u16string mail(80, u'm');
        MsCliSetAccountEmail(mail.c_str());
        EXPECT_EQ(mail.substr(0, 63), Str(MsCliGetAccountEmail()));
        const u8 id[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        MsCliSetCharacterId(id);
        // The id is binary and may hold zero bytes, so it is compared over its full 16 bytes and
        // not as a string.
        EXPECT_EQ(0, memcmp(id, MsCliGetCharacterId(), 16));
    });
}

TEST_F(MsCliState, LeavingResetsOnceAndKeepsWhatOutlivesASession) {
    StartLocal();
    const u8 id[16] = {7};
    In([&] {
        MsCliSetCharacterId(id);
        MsCliSetAccountEmail(u"player@example.com");
        MsCliInstanceBegin();
    });
    // From here on each kind of state is given content, so that the zeros and nulls checked after
    // the leave show a release and not just start values.
    Deliver(0x181, {0x3, 0x3, 0, 0});
    Deliver(0x19B, Entry(5, 150, MSCLI_INSTANCE_BATTLE, 4));
    Deliver(0x189, {9});
    Deliver(0x1AD, {3});
    Deliver(0x1B1, {u"half"});
    Deliver(0x186, {u"clock", 0, 0, 1000});
    Deliver(0x1A2, {1, u"bar", u"", 0, 0, 0, 0, 0});
    Deliver(0x1AF, {3, 9, 1, 2, 3, u"Team"});
    Deliver(0x1A8, {1, 2, 0, u"", 0, u"", 0, 0, 0});
    Deliver(0x176, {40, 1, 100, 0, 0, 0, 0, 300, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
    Deliver(0x19F, {5, 1, 1, 0, 0, 0, 0});
    Deliver(0x1A0, {});
    Deliver(0x194, {1, 0, 1, 0, 0, u"Feat", 0});
    // Drops the notices of the setup, so that the check below sees only what the leave itself
    // posts.
    g_seen.clear();
    In([] { MsCliInstanceLeave(); });
    EXPECT_TRUE(g_seen.empty());  // freed without notices
    MsCliCtx* c = Ctx();
    EXPECT_EQ(0u, c->instanceFlags);
    EXPECT_EQ((u32)MSCLI_MAP_NONE, c->mapId);
    EXPECT_EQ(150u, c->homeMapId);
    EXPECT_EQ((u32)MSCLI_INSTANCE_BATTLE, c->homeInstanceType);
    EXPECT_EQ(9u, c->teamEventCount);
    EXPECT_EQ(0u, c->summaryWord);
    EXPECT_EQ(0u, c->text.count);
    EXPECT_EQ(nullptr, c->clock);
    EXPECT_EQ(0u, c->progressOrder.count);
    EXPECT_EQ(0u, c->teams.count);
    EXPECT_EQ(0u, c->scores.count);
    // The list object itself stays allocated after the leave; only its entries are gone.
    EXPECT_EQ(0u, c->tournCurrent->count);
    EXPECT_EQ(0u, c->observed.count);
    EXPECT_EQ(nullptr, c->feats.First());
    // Read raw, since a getter would compute the masks anew if the leave had dropped them.
    EXPECT_EQ((std::vector<u32>{0x3, 0x3, 0, 0}), StoredMasks());
    In([&] {
        EXPECT_EQ(0, memcmp(id, MsCliGetCharacterId(), 16));
        EXPECT_EQ(std::u16string(u"player@example.com"), Str(MsCliGetAccountEmail()));
    });
    // Outside an instance a second leave changes nothing.
    Deliver(0x1B2, {8});
    In([] { MsCliInstanceLeave(); });
    EXPECT_EQ(8, Ctx()->district);
}

TEST_F(MsCliState, LanguageChangesRestartTheManifestBitmap) {
    StartLocal();
    In([] { MsCliManCacheSet(20, 4); });
    u64 before = Ctx()->manCache.bitmapStart;
    In([] { MsCliSetTextLanguage(11); });
    // Entry 20 has its bit in byte 20 / 8 = 2 at position 20 % 8 = 4. The first language change
    // leaves it set and keeps the start time.
    EXPECT_EQ(1, Ctx()->manCache.bitmap[2] >> 4 & 1);
    EXPECT_EQ(before, Ctx()->manCache.bitmapStart);
    // Moves the clock so that a renewed start time differs from the old one; otherwise the check
    // against now would pass without a restart.
    Advance(5000);
    In([] { MsCliSetTextLanguage(3); });  // outside an instance: nothing sent
    EXPECT_EQ(0, Ctx()->manCache.bitmap[2]);
    u64 now = 0;
    In([&] { now = TimeGetFileTime(); });
    EXPECT_EQ(now, Ctx()->manCache.bitmapStart);
    // The restart clears the bitmap but keeps the stored versions.
    EXPECT_EQ(4u, Ctx()->manCache.versions[20]);
    In([] {
        HFile saved = FileOpenId(MSCLI_MANIFEST_CACHE_FILE_ID, FILE_OPEN_READ, nullptr);
        // A failed EXPECT does not end the callback, so the handle is still closed below.
        EXPECT_NE(nullptr, saved);
        HandleCloseSafe(saved);
    });
}
