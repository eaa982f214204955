// The session's requests against the loopback authentication server: each request's message
// as the server reads it, the server's replies, and the notice with its result record.
#include "Net/Gc/GcTestHarness.h"
#include "Support/TestLog.h"

using namespace gctest;

namespace {

// Called for a request the server has read, with the connection to answer on and the request's
// serial, which the answer must repeat to reach that request.
typedef std::function<void(Peer&, u32 serial)> Reply;

// Guards g_reply, which the test replaces while the server's message callback may be reading it.
std::mutex g_replyMutex;
Reply g_reply;

// Messages 0, 1, 2 and 35 belong to the connection itself, such as the heartbeat and the hello,
// and a message with no values has no serial to answer. All of these stop after AnswerHello, so a
// test's reply runs only for its own request.
void ServeRequest(Peer& p, const Message& m) {
    AnswerHello(p, m);
    if (m.id <= 2 || m.id == 35 || m.v.empty()) return;
    Reply reply;
    {
        // The reply is copied under the lock and called after it is released, so sending never
        // holds up a test that is setting the next one.
        std::lock_guard<std::mutex> lock(g_replyMutex);
        reply = g_reply;
    }
    if (reply) reply(p, (u32)m.v[0].n);
}

std::u16string Text(const wchar* t) { return std::u16string(t); }

class GcRequests : public GcFixture {
protected:
    void SetUp() override {
        GcFixture::SetUp();
        StartConnected(ServeRequest);
    }
    void TearDown() override {
        {
            // g_reply outlives the fixture, so it is emptied here; otherwise the next test's
            // server could answer with this test's reply.
            std::lock_guard<std::mutex> lock(g_replyMutex);
            g_reply = nullptr;
        }
        GcFixture::TearDown();
    }
    // Runs one request: the server answers with reply; returns the last message the server
    // read and the notice.
    bool Run(std::function<void()> call, Reply reply, u32 notice, Message* sent, Notice* out) {
        {
            // The reply has to be in place before the call below, or the server could read the
            // request and answer it with the previous one.
            std::lock_guard<std::mutex> lock(g_replyMutex);
            g_reply = reply;
        }
        // Without this, Find could return a notice with the same number left by an earlier run.
        g_notices.clear();
        size_t before;
        {
            auto lock = auth_->Lock();
            // Marks how much the server had read before the call, so that the scan below looks
            // only at what arrived since.
            before = auth_->peers[0]->got.size();
        }
        In(call);
        // On failure both outputs stay as the caller left them.
        if (!PumpUntilNotice(notice)) return false;
        *out = *Find(notice);
        auto lock = auth_->Lock();
        const Peer& p = *auth_->peers[0];
        // Heartbeats (id 0) can arrive at any time and are passed over. If nothing else came,
        // *sent keeps the caller's value, which a caller can use to notice that no request was
        // read.
        for (size_t k = before; k < p.got.size(); k++)
            if (p.got[k].id != 0) *sent = p.got[k];
        return true;
    }
};

// Joins the words as little-endian bytes, the layout of the records and of the word lists in
// messages: {5, 6} gives the 8 bytes 05 00 00 00 06 00 00 00.
std::string RequestWords(std::initializer_list<u32> words) {
    std::string s;
    for (u32 w : words) s += Le32(w);
    return s;
}

}  // namespace

// All rows run in one session and in order, and some build on earlier ones: "rename" needs the
// character that "create character" made, and "paid rename" needs the name that "rename" gave it.
// Keep that order when adding rows.
TEST_F(GcRequests, EveryRequestSendsItsMessageAndPostsItsRecord) {
    struct Case {
        const char* name;
        std::function<void()> call;
        u32 message;
        std::function<void(const Message&)> checkSent;
        Reply reply;
        u32 notice;
        std::function<void(const Notice&)> checkNotice;
    };
    // The plain answer: message 3 with the request's serial and result 0, which ends the request.
    auto ok = [](Peer& p, u32 serial) { p.Send(3, {serial, 0}); };
    // The serial takes value 0 of the message, so contact[6], "g", is expected as value 7.
    const wchar* contact[7] = {u"a", u"b", u"c", u"d", u"e", u"f", u"g"};
    const u32 list1[2] = {5, 6}, list2[2] = {7, 8};
    const Case cases[] = {
        {"validation", [] { GcSendValidationRequest(); }, 23, nullptr, ok, 17,
         [](const Notice& n) { EXPECT_EQ(4u, n.data.size()); }},
        {"account name", [] { GcSubmitAccountName(u"Mixed@Case.COM"); }, 24,
         [](const Message& m) { EXPECT_EQ(u"mixed@case.com", m.v[1].text); },
         [](Peer& p, u32 s) { p.Send(3, {s, 5}); }, 18,
         [](const Notice& n) {
             // A result other than 0 is passed on unchanged, and the name still follows it at byte
             // 4, in the lower case it was sent in.
             EXPECT_EQ(5u, n.Word(0));
             EXPECT_EQ(u"mixed@case.com", Text((const wchar*)(n.data.data() + 4)));
         }},
        {"set contact", [&] { GcSetContactDetails(contact); }, 40,
         [](const Message& m) { EXPECT_EQ(u"g", m.v[7].text); }, ok, 23, nullptr},
        {"get contact", [] { GcGetContactDetails(); }, 34, nullptr,
         [](Peer& p, u32 s) { p.Send(5, {s, u"one", u"two", u"three", u"four", u"five", u"six", u"seven"}); }, 24,
         [](const Notice& n) {
             EXPECT_EQ(0u, n.Word(0));
             // The seventh text lies behind the 4-byte result and six fixed fields of 160 two-byte
             // characters in all: 4 + 2 * 160 = byte 324.
             EXPECT_EQ(u"seven", Text((const wchar*)(n.data.data() + 4 + 2 * (28 + 28 + 32 + 32 + 12 + 28))));
         }},
        {"content", [] { GcGetAccountContent(); }, 21, nullptr,
         [](Peer& p, u32 s) { p.Send(14, {s, 9, V::Bytes(Le32(0x00200003) + Le32(0x00400005))}); }, 25,
         [](const Notice& n) { EXPECT_EQ(RequestWords({0, 9, 2, 3, 0x20, 5, 0x40}), n.data.substr(0, 28)); }},
        {"delete", [] { GcDeleteCharacter(u"Gone"); }, 7, [](const Message& m) { EXPECT_EQ(u"Gone", m.v[1].text); },
         ok, 33,
         [](const Notice& n) {
             GcCharacterSummary c;
             GcGetCharacterSummary(u"Gone", &c);
             // The reply carries only the result, so the countdown of 3600 is set by the client
             // itself.
             EXPECT_EQ(3600u, c.deletionCountdown);
         }},
        {"districts", [] { GcGetDistrictCounts(1, 2, 3); }, 11,
         [](const Message& m) {
             // The second and third arguments change places in the message: (1, 2, 3) goes out as
             // 1, 3, 2, while the record below keeps the order of the call.
             EXPECT_EQ(1u, m.v[1].n);
             EXPECT_EQ(3u, m.v[2].n);
             EXPECT_EQ(2u, m.v[3].n);
         },
         // Index 11 counts only in the total.
         [](Peer& p, u32 s) { p.Send(26, {s, 3, 0, 5, 11, 7, 2, 1}); }, 27,
         [](const Notice& n) {
             // The reply's pairs are (0, 5), (11, 7) and (2, 1). The total is 5 + 7 + 1 = 13, and
             // the counts by index follow as 5, 0, 1, with 0 for index 1, which the server did not
             // name.
             EXPECT_EQ(RequestWords({0, 1, 2, 3, 13, 5, 0, 1}), n.data.substr(0, 32));
         }},
        {"play kind 0x22", [] { GcPlay(0x22, 1, 2, 9, u"Hero", nullptr, nullptr, 4); }, 37,
         [](const Message& m) { EXPECT_EQ(0x22u, m.v[1].n); }, ok, 29, nullptr},
        {"play negative kind", [] { GcPlay(0x80000002u, 1, 2, -3, u"Hero", nullptr, nullptr, 4); }, 41,
         [](const Message& m) { EXPECT_EQ(4u, m.v[5].n); },
         [](Peer& p, u32 s) {
             // Kind 0x80000002 goes out as message 41, where 0x22 went as 37. Message 8 alone
             // completes it, with no message 3 after it.
             p.Send(8, {s, 6, V::Bytes(std::string(24, '\0')), 0});
         }, 29, [](const Notice& n) { EXPECT_EQ(6u, n.As<GcPlayResult>().territory); }},
        {"create character", [] { GcCreateCharacter(u"Newbie", (const u8*)"0123456789abcdef", 3, "xyz"); }, 9,
         [](const Message& m) { EXPECT_EQ("xyz", m.v[2].bytes); }, ok, 36,
         [](const Notice& n) {
             // The reply holds neither the id nor the appearance, so what is found here was kept
             // from the request: 3 bytes for "xyz" and the 16 id bytes without the literal's
             // terminator.
             GcCharacterSummary c;
             GcGetCharacterSummary(u"Newbie", &c);
             EXPECT_EQ(3u, c.appearanceBytes);
             EXPECT_EQ(0, memcmp(c.id, "0123456789abcdef", 16));
         }},
        {"rename", [] { GcRenameCharacter(u"Newbie", u"Veteran"); }, 42, nullptr, ok, 37,
         [](const Notice& n) {
             GcCharacterSummary c;
             EXPECT_TRUE(GcGetCharacter(1, &c));
             EXPECT_EQ(u"Veteran", Text(c.name));
         }},
        {"paid rename", [] { GcPaidRenameCharacter(u"Veteran", u"Elder"); }, 55, nullptr, ok, 203, nullptr},
        {"friend", [] { GcAddFriend(u"Pal", 4); }, 12,
         [](const Message& m) { EXPECT_EQ(u"Pal", m.v[2].text); },
         [](Peer& p, u32 s) {
             // Message 4 delivers the name and message 3 then ends the request. The notice must
             // show the server's "Renamed", not the "Pal" that was asked for.
             p.Send(4, {s, u"Renamed"});
             p.Send(3, {s, 0});
         },
         38, [](const Notice& n) { EXPECT_EQ(u"Renamed", Text((const wchar*)(n.data.data() + 48))); }},
        {"select query", [] { GcCharacterSelectQuery(); }, 53, nullptr,
         [](Peer& p, u32 s) {
             p.Send(38, {s, 99});
             p.Send(3, {s, 0});
         },
         193, [](const Notice& n) { EXPECT_EQ(99u, n.Word(1)); }},
        {"login code", [] { GcSendLoginCode(u"123456789012"); }, 50,
         [](const Message& m) { EXPECT_EQ(u"123456789", m.v[1].text); }, ok, 191, nullptr},
        {"store select", [] { GcStoreSelect(7); }, 29, [](const Message& m) { EXPECT_EQ(7u, m.v[1].n); }, ok, 55,
         [](const Notice& n) { EXPECT_EQ(4u, n.data.size()); }},
        {"store code", [] { GcStoreSubmitCode(u"code", u"pin"); }, 36, nullptr,
         [](Peer& p, u32 s) {
             p.Send(28, {s, 42});
             p.Send(3, {s, 0});
         },
         55, [](const Notice& n) { EXPECT_EQ(RequestWords({0, 42}), n.data); }},
        {"catalogue", [] { GcStoreGetCatalogue(); }, 39, nullptr,
         [](Peer& p, u32 s) {
             // The bytes 0 to 15 make every word of the block different, so a word stored in the
             // wrong place shows up.
             std::string block(16, '\0');
             for (int k = 0; k < 16; k++) block[k] = (char)k;
             p.Send(35, {s, 70, V::Bytes(block), V::Bytes(block), V::Bytes(block), u"first"});
             p.Send(35, {s, 71, V::Bytes(block), V::Bytes(block), V::Bytes(block), u"second"});
             // Message 29 ends the catalogue in place of message 3, and its two values become
             // valueA and valueB.
             p.Send(29, {s, 0xA, 0xB});
         },
         56,
         [](const Notice& n) {
             GcCatalogueResult r = n.As<GcCatalogueResult>();
             EXPECT_EQ(0xBu, r.valueB);
             EXPECT_EQ(0xAu, r.valueA);
             EXPECT_EQ(2u, r.count);
             EXPECT_EQ(71u, r.values[1]);
             // The last word of the third block, for the second entry: bytes 0C 0D 0E 0F read as
             // little-endian give 0x0F0E0D0C.
             EXPECT_EQ(0x0F0E0D0Cu, r.blocks[2][3][1]);
             EXPECT_EQ(u"second", Text(r.text));
         }},
        {"catalogue past 128", [] { GcStoreGetCatalogue2(); }, 48, nullptr,
         [](Peer& p, u32 s) {
             // One entry more than the record's 128. No closing message is sent, so it is the
             // 129th entry that ends the request, with the first 128 kept.
             for (int k = 0; k < 129; k++)
                 p.Send(35, {s, k, V::Bytes(""), V::Bytes(""), V::Bytes(""), u""});
         },
         56,
         [](const Notice& n) {
             GcCatalogueResult r = n.As<GcCatalogueResult>();
             EXPECT_EQ(GC_RESULT_CATALOGUE_FULL, r.result);
             EXPECT_EQ(128u, r.count);
         }},
        {"checkout", [&] { GcStoreCheckout(2, list1, list2); }, 43,
         [](const Message& m) { EXPECT_EQ(RequestWords({5, 6}), m.v[1].bytes); },
         [](Peer& p, u32 s) {
             // The price-like sixth value travels as the bits of a float, and the record holds it
             // with its sign turned: 2.5 (0x40200000) becomes -2.5 (0xC0200000).
             float f = 2.5f;
             u32 bits;
             memcpy(&bits, &f, 4);
             p.Send(30, {s, 1, 2, 3, 4, 5, bits, 7, 8});
             p.Send(31, {s, V::Bytes(RequestWords({10, 11})), V::Bytes(RequestWords({20, 21}))});
             p.Send(3, {s, 0});
         },
         60,
         [](const Notice& n) {
             float neg = -2.5f;
             u32 bits;
             memcpy(&bits, &neg, 4);
             // Value 2 is not stored for the checkout.
             EXPECT_EQ(RequestWords({0, 1, 3, 0, 4, 5, bits, 7, 8, 2, 20, 21}), n.data.substr(0, 48));
             // The second list comes first in the record, right after the count. The first list
             // starts at byte 104: 4 for the result, 32 for eight values, 4 for the count and 64
             // for the other list's room.
             EXPECT_EQ(RequestWords({10, 11}), n.data.substr(4 + 32 + 4 + 64, 8));
         }},
        {"phone start", [] { GcStorePhoneStart(1, 2, 3, u"phone"); }, 51,
         [](const Message& m) { EXPECT_EQ(u"phone", m.v[4].text); },
         [](Peer& p, u32 s) {
             // Unlike the checkout, this record keeps value 2, placed after value 3. The float
             // bits 0 come back as 0x80000000, negative zero, so the sign is turned even for zero.
             p.Send(30, {s, 1, 2, 3, 4, 5, 0, 7, 8});
             p.Send(3, {s, 0});
         },
         201, [](const Notice& n) { EXPECT_EQ(RequestWords({0, 1, 3, 2, 4, 5, 0x80000000u, 7, 8}), n.data); }},
        {"phone query", [] { GcStorePhoneQuery(5, 6); }, 52, nullptr,
         [](Peer& p, u32 s) {
             p.Send(36, {s, 1, 2, u"AB", u"Name", u"Text"});
             p.Send(3, {s, 0});
         },
         190, [](const Notice& n) { EXPECT_EQ(u"Name", Text((const wchar*)(n.data.data() + 12 + 8))); }},
        {"store notify", [] { GcStoreNotify(); }, 45, nullptr, ok, 62, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No request has this id, so a run in which the server read nothing fails the id check
        // below.
        Message sent{0xFFFFFFFFu, {}};
        Notice notice;
        ASSERT_TRUE(Run(c.call, c.reply, c.notice, &sent, &notice));
        EXPECT_EQ(c.message, sent.id);
        // The checks index the message's values directly, and a different message might hold fewer
        // of them.
        if (c.checkSent && sent.id == c.message) c.checkSent(sent);
        // Several checks call the session's own functions, so they run through In like the
        // requests do.
        if (c.checkNotice) In([&] { c.checkNotice(notice); });
    }
}

// The payment message: the card texts only inside the encrypted block and the end of the
// card number; a one-digit month gets its leading zero.
TEST_F(GcRequests, StorePaymentMessage) {
    const u32 values[5] = {1, 2, 3, 4, 5};
    const wchar* texts[11] = {u"t1", u"t2", u"t3", u"t4", u"t5", u"t6", u"t7", u"t8", u"t9", u"t10", u"t11"};
    const u32 list[1] = {9};
    struct Case {
        const wchar* date;
        const char16_t* sent;
    } cases[] = {{u"1/2031", u"01/2031"}, {u"12/2031", u"12/2031"}};
    for (const Case& c : cases) {
        Message sent;
        Notice notice;
        ASSERT_TRUE(Run([&] { GcStorePay(1, list, list, values, texts, u"4111111111111111", c.date, u"123"); },
                        [](Peer& p, u32 s) { p.Send(3, {s, 0}); }, 59, &sent, &notice));
        ASSERT_EQ(54u, sent.id);
        EXPECT_EQ(256u, sent.v[6].bytes.size());
        // The block's content can't be compared with a fixed text, so the test only asks that it
        // was filled.
        EXPECT_NE(std::string(256, '\0'), sent.v[6].bytes);
        EXPECT_EQ(u"1111", sent.v[7].text);
        // The date stands between the sixth and seventh texts, which is why t6 is value 13 and t7
        // is value 15.
        EXPECT_EQ(u"t6", sent.v[13].text);
        EXPECT_EQ(std::u16string(c.sent), sent.v[14].text);
        EXPECT_EQ(u"t7", sent.v[15].text);
        EXPECT_EQ(u"t11", sent.v[19].text);
        std::string all;
        // Joining the texts before the search also finds a card number split over neighbouring
        // values.
        for (const V& v : sent.v) all += Utf16(v.text);
        EXPECT_EQ(std::string::npos, all.find(Utf16(u"4111111111111111")));
    }
}

// Serial numbers run on and skip 0.
TEST_F(GcRequests, SerialAfterTheLastIsOne) {
    // The next request takes 0xFFFFFFFF; the one after would wrap to 0 and takes 1 instead. No
    // other request may run in between.
    In([] { GcTestSetSerial(0xFFFFFFFEu); });
    Message sent;
    Notice notice;
    auto ok = [](Peer& p, u32 s) { p.Send(3, {s, 0}); };
    ASSERT_TRUE(Run([] { GcStoreNotify(); }, ok, 62, &sent, &notice));
    EXPECT_EQ(0xFFFFFFFFu, sent.v[0].n);
    ASSERT_TRUE(Run([] { GcStoreNotify(); }, ok, 62, &sent, &notice));
    EXPECT_EQ(1u, sent.v[0].n);
}

// Replies the server has no business sending are dropped, and the session goes on; lists of
// different lengths end the connection, and the waiting request with it.
TEST_F(GcRequests, HostileRepliesAreDropped) {
    TestLogCapture log;
    Message sent;
    Notice notice;
    // Replies that name the request with the wrong kind of message.
    ASSERT_TRUE(Run([] { GcStoreNotify(); },
                    [](Peer& p, u32 s) {
                        // These five carry the right serial but answer other kinds of request, so
                        // none of them may complete or alter the waiting one.
                        p.Send(5, {s, u"", u"", u"", u"", u"", u"", u""});
                        p.Send(26, {s, 1, 0, 1});
                        p.Send(35, {s, 1, V::Bytes(""), V::Bytes(""), V::Bytes(""), u""});
                        p.Send(7, {s, V::Bytes(""), 0, u"x", V::Bytes("")});
                        p.Send(9, {s, 1, 2, V::Bytes(""), 3});
                        // This serial belongs to no request; if its result 9 were taken, the
                        // notice's result below would not be 0.
                        p.Send(3, {s + 1000, 9});
                        p.Send(3, {s, 0});
                    },
                    62, &sent, &notice));
    EXPECT_EQ(0u, notice.Word(0));
    EXPECT_GE(log.Count("dropped"), 5u);
    // Lists of different lengths.
    const u32 list[1] = {1};
    // One word against two. No message 3 follows, so the notice can only come from the
    // connection's end.
    ASSERT_TRUE(Run([&] { GcStoreCheckout(1, list, list); },
                    [](Peer& p, u32 s) { p.Send(31, {s, V::Bytes(RequestWords({1})), V::Bytes(RequestWords({1, 2}))}); }, 60, &sent,
                    &notice));
    EXPECT_EQ((u32)GC_RESULT_CONNECTION_LOST, notice.Word(0));
    // The server may see the close later than the client posts its notice, so this waits for it,
    // taking the lock afresh on each look.
    ASSERT_TRUE(PumpUntil([&] {
        auto lock = auth_->Lock();
        return auth_->peers[0]->closed;
    }));
}
