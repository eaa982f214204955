// String files, the text cache and decode requests, over in-memory string files.
#include "Base/Crypt/CptKey.h"
#include "Support/TestAssert.h"
#include "Text/TextFixture.h"
#include "Text/TextInternal.h"

class TextCacheTest : public TextTest {
protected:
    Results res;
    U16 DecodeNow(const CodedString* coded) {
        Results r;
        TextDecodeString(coded, Results::Callback, &r);
        EXPECT_EQ(1u, r.texts.size());
        return r.texts.empty() ? U16(u"<none>") : r.texts[0];
    }
};

static std::vector<u8> Encipher(u64 key, const std::vector<u8>& plain) {
    u8 material[8];
    for (int i = 0; i < 8; i++) material[i] = (u8)(key >> (8 * i));
    Array<u8> derived, out;
    CptKeyDerive(CPT_KEY_RC4, 8, material, &derived);
    HCryptKey h = CptKeyCreate(CPT_KEY_RC4, derived.count, derived.data);
    CptKeyApply(h, &out, (u32)plain.size(), plain.data());
    HandleClose(h);
    return std::vector<u8>(out.data, out.data + out.count);
}

TEST_F(TextCacheTest, RecordForms) {
    const u64 key = 0x89ABCDEFu;
    std::vector<u32> alphabet;
    for (u32 c = 1; c < 32; c++) {
        alphabet.push_back(c);
        if (c == 20) alphabet.push_back(c);  // "%%" is a percent sign in string text
    }
    RegisterFiles(0, 1, 1000);
    PutFile(1000, {
        RawRecord(u"Hello"),                                 // 0 raw
        Record(0, 16, {}),                                   // 1 header only: empty
        Record(0, 16, {0x81, 0x00, 0x00}),                   // 2 odd length: packed, code 0x81 -> 'a'
        Record(0, 5, PackCodes({8, 9, 10}, 5)),              // 3 two bytes of 5-bit codes
        Record(0x3040, 6, PackCodes({1, 20, 20, 33, 32}, 6)), // 4 alphabet and base characters
        Record(0, 5, PackCodes(alphabet, 5)),                // 5 the whole alphabet
        Record(0, 16, Encipher(key, RawPayload(u"Secret"))), // 6 enciphered
        Record(0x40, 7, PackCodes({33, 0, 33}, 7)),          // 7 a code 0 ends the text
    });
    EXPECT_EQ(U16(u"Hello"), DecodeNow(TextFromId(0)));
    EXPECT_EQ(U16(u""), DecodeNow(TextFromId(1)));
    EXPECT_EQ(U16(u"a"), DecodeNow(TextFromId(2)));
    EXPECT_EQ(U16(u"str"), DecodeNow(TextFromId(3)));
    EXPECT_EQ(U16(u"0%\u3041\u3040"), DecodeNow(TextFromId(4)));
    EXPECT_EQ(U16(u"0123456strnum()[]<>%#/:-'\" ,.!\n"), DecodeNow(TextFromId(5)));
    EXPECT_EQ(U16(u"A"), DecodeNow(TextFromId(7)));

    // The key travels in the reference: id 6, then the key's value words.
    TextArray keyed;
    TextEncodeValue(&keyed, 6);
    TextEncodeValue(&keyed, (u32)key);
    keyed.Add(0);
    ASSERT_TRUE(TextIsValidCoded(keyed.data));
    EXPECT_EQ(U16(u"Secret"), DecodeNow(keyed.data));
    // Without the key the same record is noise, never "Secret".
    EXPECT_NE(U16(u"Secret"), DecodeNow(TextFromId(6)));

    // 5 bits and 2 payload bytes give 16 / 5 + 1 = 4 codes, the last from bits past the end.
    TextContext* tc = TextGetContext();
    // Here the fourth code still takes bit 15 of the payload.
    std::vector<u8> r = Record(0, 5, {0xFF, 0xFF});
    EXPECT_EQ(U16(u"\n\n\n0"), U16((const char16_t*)TextRecordDecode(tc, r.data(), (u32)r.size(), 0)));
    r = Record(0, 5, {0xFF, 0x7F});
    EXPECT_EQ(U16(u"\n\n\n"), U16((const char16_t*)TextRecordDecode(tc, r.data(), (u32)r.size(), 0)));
}

TEST_F(TextCacheTest, CachedStringsAnswerAtOnce) {
    RegisterFiles(0, 2, 1000);
    PutTexts(1000, {u"Hello, %str1%!", u"world", u"x"});
    PutTexts(1001, {u"(%num1%)"});
    // Everything available: the callback runs inside TextDecodeString.
    EXPECT_EQ(U16(u"Hello, world!"), DecodeNow(TextFormat(0, 10u, TextFromId(1), 0u)));
    EXPECT_EQ(U16(u"Hello, (1,234)!"), DecodeNow(TextFormat(0, 10u, TextFormat(8, 1u, 1234u, 0u), 0u)));
    EXPECT_EQ(U16(u"xworld"), DecodeNow(TextConcatId(TextFromId(2), 1)));
    EXPECT_EQ(2u, Store().opens);
    // Served from the cache: no further file access; each file asked for once.
    EXPECT_EQ(U16(u"world"), DecodeNow(TextFromId(1)));
    EXPECT_EQ(2u, Store().opens);
    EXPECT_EQ((std::vector<u32>{1000, 1001}), Store().requested);
    EXPECT_EQ(Store().opens, Store().closes);
    EXPECT_EQ(Store().locks, Store().unlocks);
}

TEST_F(TextCacheTest, LoadingIsThrottled) {
    RegisterFiles(0, 1, 1000);
    PutTexts(1000, {u"late"});
    Store().notReady[IdName(1000)] = true;
    TextDecodeString(TextFromId(0), Results::Callback, &res);
    EXPECT_TRUE(res.texts.empty());
    EXPECT_EQ(1u, Store().readyChecks);
    // 10 ms ticks: every 32 ms boundary for the first 256 ms, then every 128 ms.
    std::vector<u32> checkedAt;
    for (u32 k = 1; k <= 40; k++) {
        u32 before = Store().readyChecks;
        TextTick(10);
        if (Store().readyChecks != before) checkedAt.push_back(k);
    }
    EXPECT_EQ((std::vector<u32>{1, 4, 7, 10, 13, 16, 20, 23, 26, 39}), checkedAt);
    EXPECT_EQ(1u, Store().opens);  // opened once, polled until ready
    Store().notReady[IdName(1000)] = false;
    for (u32 k = 0; k < 13 && res.texts.empty(); k++) TextTick(10);
    EXPECT_EQ(std::vector<U16>{u"late"}, res.texts);
    EXPECT_EQ(1u, Store().closes);
    // The load clock starts over for the next load.
    EXPECT_EQ((std::vector<u32>{1000}), Store().requested);
}

TEST_F(TextCacheTest, MissingFileIsRetried) {
    RegisterFiles(0, 1, 1000);
    TextDecodeString(TextFromId(3), Results::Callback, &res);
    for (u32 k = 0; k < 10; k++) TextTick(50);
    EXPECT_TRUE(res.texts.empty());
    EXPECT_EQ((std::vector<u32>{1000}), Store().requested);  // asked for once
    PutTexts(1000, {u"", u"", u"", u"fetched"});               // the download arrives
    for (u32 k = 0; k < 4 && res.texts.empty(); k++) TextTick(50);
    EXPECT_EQ(std::vector<U16>{u"fetched"}, res.texts);
}

TEST_F(TextCacheTest, EvictionAfterAMinuteUnused) {
    RegisterFiles(0, 2, 1000);
    PutTexts(1000, {u"a", u"b"});
    PutTexts(1001, {u"c"});
    TextContext* tc = TextGetContext();
    DecodeNow(TextFromId(0));
    EXPECT_EQ(2u, tc->entryCount);  // strings without text are not kept
    TextTick(60000);
    EXPECT_EQ(2u, tc->entryCount);  // exactly 60 s: kept
    DecodeNow(TextFromId(1));       // refreshed
    TextTick(1);
    EXPECT_EQ(1u, tc->entryCount);  // the others left; the walk stops at the fresh one
    EXPECT_EQ(1u, Store().opens);
    EXPECT_EQ(U16(u"a"), DecodeNow(TextFromId(0)));
    EXPECT_EQ(2u, Store().opens);   // read again

    // A waiting request at the head of the order blocks all eviction.
    Store().notReady[IdName(1001)] = true;
    TextTick(70000);
    EXPECT_EQ(0u, tc->entryCount);
    TextDecodeString(TextFromId(8), Results::Callback, &res);
    DecodeNow(TextFromId(0));
    u32 entries = tc->entryCount;
    TextTick(70000);
    EXPECT_EQ(entries, tc->entryCount);
    Store().notReady[IdName(1001)] = false;
    TextTick(200);
    EXPECT_EQ(std::vector<U16>{u"c"}, res.texts);
}

TEST_F(TextCacheTest, EvictionIsCappedPerTick) {
    RegisterFiles(1, 1, 3000, 200);
    std::vector<U16> texts(200, U16(u"t"));
    PutTexts(3000, texts, 200);
    TextSetLanguage(1);
    DecodeNow(TextFromId(0));
    TextContext* tc = TextGetContext();
    EXPECT_EQ(200u, tc->entryCount);
    TextTick(60001);
    EXPECT_EQ(72u, tc->entryCount);
    TextTick(0);
    EXPECT_EQ(0u, tc->entryCount);
}

TEST_F(TextCacheTest, CancelledRequestsStaySilent) {
    RegisterFiles(0, 1, 1000);
    PutTexts(1000, {u"one", u"two"});
    Store().notReady[IdName(1000)] = true;
    Results other;
    TextDecodeString(TextFromId(0), Results::Callback, &res);
    TextDecodeString(TextFromId(1), Results::Callback, &res);
    TextDecodeString(TextFromId(1), Results::Callback, &other);
    TextDecodeCancel(Results::Callback, &res);
    Store().notReady[IdName(1000)] = false;
    TextTick(40);
    EXPECT_TRUE(res.texts.empty());
    EXPECT_EQ(std::vector<U16>{u"two"}, other.texts);
    // Cancelling with nothing under way changes nothing; the pool is reused.
    TextDecodeCancel(Results::Callback, &res);
    EXPECT_EQ(U16(u"one"), DecodeNow(TextFromId(0)));
}

namespace {
struct Chain {
    u32 depth = 0;
    std::vector<U16> texts;
};
void ChainCallback(void* user, const wchar* text) {
    Chain* c = (Chain*)user;
    c->texts.push_back(W(text));
    // Callbacks may cancel themselves and start further requests.
    TextDecodeCancel(ChainCallback, user);
    if (++c->depth < 3) TextDecodeString(TextFromId(c->depth), ChainCallback, user);
}
}  // namespace

TEST_F(TextCacheTest, CallbacksMayStartRequests) {
    RegisterFiles(0, 1, 1000);
    PutTexts(1000, {u"a", u"b", u"c"});
    Chain c;
    Store().notReady[IdName(1000)] = true;
    TextDecodeString(TextFromId(0), ChainCallback, &c);
    Store().notReady[IdName(1000)] = false;
    TextTick(40);
    EXPECT_EQ((std::vector<U16>{u"a", u"b", u"c"}), c.texts);
}

TEST_F(TextCacheTest, InvalidFilesAreRefused) {
    struct Case {
        const char* what;
        std::vector<u8> bad;
    } cases[] = {
        {"size past the end", Record(0, 16, RawPayload(u"ab"), 200)},
        {"17 bits", Record(0, 17, {1, 2, 3})},
        {"size below the header", Record(0, 16, {}, 4)},
        {"size 0", Record(0, 16, {}, 0)},
        {"0 bits", Record(0, 0, {1, 2})},
        {"header cut short", {8, 0, 0}},  // the file's last bytes
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        RegisterFiles(0, 1, 1000);
        std::vector<std::vector<u8>> recs = {RawRecord(u"r0"), RawRecord(u"r1"), RawRecord(u"r2"), c.bad};
        if (c.bad.size() >= 6)
            for (const char16_t* t : {u"r4", u"r5", u"r6", u"r7"}) recs.push_back(RawRecord(t));
        PutFile(1000, recs);
        TextDecodeString(TextFromId(5), Results::Callback, &res);
        EXPECT_TRUE(res.texts.empty()) << c.what;
        EXPECT_TRUE(logged.Contains("Invalid text string file data at language 0 string 3")) << c.what;
        // Records before the bad one are kept.
        EXPECT_EQ(U16(u"r1"), DecodeNow(TextFromId(1))) << c.what;
        EXPECT_EQ(Store().opens, Store().closes) << c.what;
        res.texts.clear();
    }
}

TEST_F(TextCacheTest, UnknownIdsGiveEmptyText) {
    RegisterFiles(0, 1, 1000);
    PutTexts(1000, {u"a"});
    // Server text may name any id; one beyond the files reads as empty text.
    EXPECT_EQ(U16(u""), DecodeNow(TextFromId(100000)));
    EXPECT_TRUE(logged.Contains("string 100000 of language 0"));
    EXPECT_EQ(U16(u"a"), DecodeNow(TextConcat(TextFromId(0), TextFromId(9000))));
    TextSetLanguage(12);  // a slot without files
    EXPECT_EQ(U16(u""), DecodeNow(TextFromId(0)));
}

TEST_F(TextCacheTest, ControlCharactersEmptyTheText) {
    struct Case {
        U16 text;
        U16 shown;
        bool logged;
    } cases[] = {
        {U16(u"a\tb"), U16(), true},
        {U16(u"a\nb"), U16(u"a\nb"), false},
        {U16(u"a\x1F"), U16(), true},
        {U16(u"a\x01"), U16(), true},  // a control word in string text never breaks the string
        {U16(u"a\x03" u"b"), U16(), true},
    };
    RegisterFiles(0, 1, 1000);
    std::vector<U16> texts;
    for (auto& c : cases) texts.push_back(c.text);
    PutTexts(1000, texts);
    for (u32 i = 0; i < sizeof(cases) / sizeof(cases[0]); i++) {
        logged.Clear();
        EXPECT_EQ(cases[i].shown, DecodeNow(TextFromId(i))) << i;
        EXPECT_EQ(cases[i].logged, logged.Contains("Invalid string:")) << i;
    }
    logged.Clear();
    DecodeNow(TextFromId(0));
    // The tab arrives as 0x1F: string text never carries words below 10.
    EXPECT_TRUE(logged.Contains("0061 001f 0062"));
}

TEST_F(TextCacheTest, LanguageAndFemaleFlagAtStart) {
    RegisterFiles(0, 1, 1000);
    RegisterFiles(3, 1, 2000);
    PutTexts(1000, {u"the sword", u"Hero[f:\"Heroine\"]"});
    PutTexts(2000, {u"das Schwert"});
    // A request keeps the language and flag it started with.
    Store().notReady[IdName(1000)] = true;
    TextDecodeString(TextFromId(1), Results::Callback, &res);
    TextSetPlayerFemale(1);
    TextSetLanguage(3);
    EXPECT_EQ(U16(u"das Schwert"), DecodeNow(TextFromId(0)));
    Store().notReady[IdName(1000)] = false;
    TextTick(40);
    EXPECT_EQ(std::vector<U16>{u"Hero"}, res.texts);
    TextSetLanguage(0);
    EXPECT_EQ(U16(u"Heroine"), DecodeNow(TextFromId(1)));
    EXPECT_EQ(U16(u"the sword"), DecodeNow(TextFromId(0)));
}
