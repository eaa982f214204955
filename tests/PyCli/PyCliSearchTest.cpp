// The party-search table: advertisements by the server's messages, the two request sets over
// entry ids and the requests of the search window.
#include "PyCli/PyCliInt.h"
#include "PyCli/PyCliTestHarness.h"
#include "Support/TestLog.h"

using namespace pytest;

namespace {

class PyCliSearch : public PyFixture {
protected:
    // Values 3 and 2 after the id read back as district and region, b as valueB and the last one
    // as valueH. Sending an id that is already in the table replaces that entry.
    void Entry(u32 id, u32 category = 1, u32 b = 0, const char16_t* text = u"Looking for more") {
        Deliver(0x1DF, {id, 3, 2, 7, 8, category, b, text, u"Leader", 1, 2, 3, 0x12345678});
    }
};

}  // namespace

TEST_F(PyCliSearch, EntriesAreAddedReplacedInPlaceAndChanged) {
    StartLocal();
    Entry(4, 1, 0, u"First");
    ASSERT_NE(nullptr, Last(PYCLI_NOTICE_SEARCH_ADDED));
    // Word 2 identifies the entry's storage. The second advertisement for id 4 must report the
    // same value, so a replacement overwrites the entry where it is instead of allocating another.
    u32 address = Last(PYCLI_NOTICE_SEARCH_ADDED)->Word(2);
    EXPECT_EQ(std::u16string(u"First"), Last(PYCLI_NOTICE_SEARCH_ADDED)->text);
    EXPECT_EQ(std::u16string(u"Leader"), Last(PYCLI_NOTICE_SEARCH_ADDED)->text2);
    Entry(4, 2, 0, u"Second");
    EXPECT_EQ((std::vector<u32>{4, 0, address}), Last(PYCLI_NOTICE_SEARCH_CHANGED)->words);
    g_seen.clear();
    // Category 2 and value 0 are what the second advertisement left, so this compares equal.
    Deliver(0x1E4, {4, 2, 0});  // nothing changed: nothing told
    Deliver(0x1E4, {4, 5, 0});
    Deliver(0x1E4, {4, 6, 9});
    Deliver(0x1E4, {4, 6, 8});
    Deliver(0x1E2, {4, 11, 12});
    // Word 1 is a mask of what changed: 4 for the category, 2 for valueB, 1 for the pair set by
    // 0x1E2. Going from 5, 0 to 6, 9 changes both, hence 4 + 2 = 6.
    ASSERT_EQ(4u, g_seen.size());
    EXPECT_EQ(4u, g_seen[0].Word(1));
    EXPECT_EQ(6u, g_seen[1].Word(1));
    EXPECT_EQ(2u, g_seen[2].Word(1));
    EXPECT_EQ(1u, g_seen[3].Word(1));
    In([] {
        const PyCliSearchEntry* e = PyCliSearchFindEntry(4);
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(6u, e->category);
        EXPECT_EQ(8u, e->valueB);
        EXPECT_EQ(11u, e->valueC);
        EXPECT_EQ(12u, e->valueD);
        EXPECT_EQ(3u, e->district);
        EXPECT_EQ(2u, e->region);
        EXPECT_EQ(0x12345678u, e->valueH);
        EXPECT_EQ(std::u16string(u"Second"), Str(e->text));
        EXPECT_EQ(nullptr, PyCliSearchFindEntry(3));
        EXPECT_EQ(nullptr, PyCliSearchFindEntry(400));
    });
}

TEST_F(PyCliSearch, RequestSetsBetweenTheOwnEntryAndTheOthers) {
    StartLocal();
    // The ids fall into different 32-bit words of a request set: 2 in word 0, 40 in word 1, 70 and
    // 71 in word 2.
    for (u32 id : {2u, 40u, 70u, 71u}) Entry(id);
    Deliver(0x1E0, {2});
    g_seen.clear();
    // The first id asks the second. Each set holds the other entry's id, so the own id 2 must be
    // known before these arrive.
    Deliver(0x1DD, {2, 70});   // the own entry asks 70
    Deliver(0x1DD, {40, 2});   // 40 asks the own entry
    Deliver(0x1DD, {70, 71});  // neither is the own entry: nothing
    Deliver(0x1DD, {2, 99});   // no such entry: nothing
    EXPECT_EQ((std::vector<u32>{PYCLI_NOTICE_SEARCH_OUTGOING, PYCLI_NOTICE_SEARCH_INCOMING}), Codes());
    EXPECT_EQ(70u, g_seen[0].Word(0));
    EXPECT_EQ(40u, g_seen[1].Word(0));
    In([] {
        EXPECT_EQ(1u, PyCliSearchHasOutgoing(70));
        EXPECT_EQ(1u, PyCliSearchHasIncoming(40));
        EXPECT_EQ(0u, PyCliSearchHasIncoming(70));
        // Id 5000 lies far past the words the set holds, and the lookup has to answer 0 for it.
        EXPECT_EQ(0u, PyCliSearchHasOutgoing(5000));
        // The count is in words, not requests: bit 70 is in word 70 / 32 = 2, so words 0 to 2 are
        // needed.
        EXPECT_EQ(3u, PyCliGetCtx()->search.outgoing.count);
    });
    g_seen.clear();
    Deliver(0x1DE, {70, 71});  // neither: told with 0
    Deliver(0x1DE, {2, 70});
    EXPECT_EQ((std::vector<u32>{PYCLI_NOTICE_SEARCH_ENDED, PYCLI_NOTICE_SEARCH_ENDED}), Codes());
    EXPECT_EQ(0u, g_seen[0].Word(0));
    EXPECT_EQ(70u, g_seen[1].Word(0));
    In([] {
        // The set's only bit is gone: it holds no words.
        EXPECT_EQ(0u, PyCliGetCtx()->search.outgoing.count);
        EXPECT_EQ(0u, PyCliSearchHasOutgoing(70));
    });
    // An entry that goes ends its request first.
    g_seen.clear();
    // Entry 40 still has its incoming request here, which is why two notices follow.
    Deliver(0x1E1, {40});
    EXPECT_EQ((std::vector<u32>{PYCLI_NOTICE_SEARCH_ENDED, PYCLI_NOTICE_SEARCH_REMOVED}), Codes());
    In([] {
        EXPECT_EQ(0u, PyCliSearchHasIncoming(40));
        EXPECT_EQ(nullptr, PyCliSearchFindEntry(40));
        // The cursor starts at 0 and is carried from call to call; null ends the walk, and the
        // removed 40 is passed over.
        u32 cursor = 0;
        std::vector<u32> ids;
        while (const PyCliSearchEntry* e = PyCliSearchNextEntry(&cursor)) ids.push_back(e->id);
        EXPECT_EQ((std::vector<u32>{2, 70, 71}), ids);
    });
    // A new own entry id (or the same one) empties both sets.
    Deliver(0x1DD, {2, 71});
    // One request in each direction, so the reset below has something to empty in both sets.
    Deliver(0x1DD, {70, 2});
    Deliver(0x1E0, {2});
    In([] {
        EXPECT_EQ(0u, PyCliSearchHasOutgoing(71));
        EXPECT_EQ(0u, PyCliSearchHasIncoming(70));
        EXPECT_EQ(2u, PyCliSearchGetOwnId());
    });
}

TEST_F(PyCliSearch, TheSearchWindowsRequests) {
    StartGame();
    OwnParty(5, {Player(10)});
    Entry(6);
    Deliver(0x1CC, {0});
    // Requesting and cancelling need neither leadership nor an own entry, only a listed target, so
    // these two calls alone send bytes.
    In([] {
        PyCliSearchPost(1, u"Not the leader", 0);  // nothing
        PyCliSearchWithdraw();
        PyCliSearchSetCategory(2);  // no own entry: nothing
        PyCliSearchRequest(9);      // no such entry: nothing
        PyCliSearchRequest(6);
        PyCliSearchCancelRequest(6);
    });
    Deliver(0x1CC, {1});
    Deliver(0x1E0, {6});
    std::u16string text(40, u'a');
    In([&] {
        // The text of 40 characters is cut to 31.
        PyCliSearchPost(3, text.c_str(), 6);
        PyCliSearchPost(3, u"New", 9);  // no entry 9: sent with 0
        PyCliSearchWithdraw();
        // This still goes out after the withdrawal: sending that request does not itself forget
        // own entry 6.
        PyCliSearchSetCategory(4);
    });
    std::vector<std::string> bytes;
    for (const Message& m : Sent()) bytes.push_back(m.bytes);
    // The length before each text counts characters, not bytes: 31 precedes 62 bytes of UTF-16.
    EXPECT_EQ(
        (std::vector<std::string>{Id(0xB3) + Le16(6), Id(0xB4) + Le16(6),
                                  Id(0xB1) + "\x03" + Le16(31) + Utf16(text.substr(0, 31)) + Le16(6),
                                  Id(0xB1) + "\x03" + Le16(3) + Utf16(u"New") + Le16(0), Id(0xB2), Id(0xB5) + "\x04"}),
        bytes);
}
