// String files, the text cache and decode requests, over string files on disk and in the
// default archive, read through the file layer.
#include "Base/Crypt/CptKey.h"
#include "Base/Rtl/File.h"
#include "Exe/ArchiveReader.h"
#include "Support/TestAssert.h"
#include "Support/TestFiles.h"
#include "Text/TextFixture.h"
#include "Text/TextInternal.h"

class TextCacheTest : public TextTest {
protected:
    Results res;
    // A string whose strings are all cached: the callback runs inside TextDecodeString.
    U16 DecodeNow(const CodedString* coded) {
        Results r;
        TextDecodeString(coded, Results::Callback, &r);
        EXPECT_EQ(1u, r.texts.size());
        return r.texts.empty() ? U16(u"<none>") : r.texts[0];
    }
    // Any string: ticks until its files have been read.
    U16 Decode(const CodedString* coded) {
        Results r;
        TextDecodeString(coded, Results::Callback, &r);
        EXPECT_TRUE(TickUntil([&] { return !r.texts.empty(); }));
        return r.texts.empty() ? U16(u"<none>") : r.texts[0];
    }
};

namespace {

std::vector<u8> Encipher(u64 key, const std::vector<u8>& plain) {
    u8 material[8];
    for (int i = 0; i < 8; i++) material[i] = (u8)(key >> (8 * i));
    Array<u8> derived, out;
    CptKeyDerive(CPT_KEY_RC4, 8, material, &derived);
    HCryptKey h = CptKeyCreate(CPT_KEY_RC4, derived.count, derived.data);
    CptKeyApply(h, &out, (u32)plain.size(), plain.data());
    HandleClose(h);
    return std::vector<u8>(out.data, out.data + out.count);
}

}  // namespace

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
    EXPECT_EQ(U16(u"Hello"), Decode(TextFromId(0)));
    EXPECT_EQ(U16(u""), Decode(TextFromId(1)));  // strings without text are not cached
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
    // The first string needs both files; once they are read, everything is cached.
    EXPECT_EQ(U16(u"Hello, (1,234)!"), Decode(TextFormat(0, 10u, TextFormat(8, 1u, 1234u, 0u), 0u)));
    EXPECT_EQ(U16(u"Hello, world!"), DecodeNow(TextFormat(0, 10u, TextFromId(1), 0u)));
    EXPECT_EQ(U16(u"xworld"), DecodeNow(TextConcatId(TextFromId(2), 1)));
    // Files named by path are read as they are: no download is asked for.
    EXPECT_TRUE(Requested().empty());
}

// Polling a pending file: at once, then at every 32 ms boundary of its load clock for the
// first 256 ms and every 128 ms boundary after that. With 10 ms ticks a file that appears
// before tick `created` is opened at the first polling tick from then on.
TEST_F(TextCacheTest, LoadingIsThrottled) {
    const struct {
        u32 created, openedAt;
    } cases[] = {{1, 1}, {2, 4}, {5, 7}, {8, 10}, {14, 16}, {17, 20}, {21, 23}, {24, 26}, {27, 39}, {40, 52}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.created);
        TearDown();
        SetUp();
        RegisterFiles(0, 1, 1000);
        TextDecodeString(TextFromId(0), Results::Callback, &res);  // polls once, finds nothing
        for (u32 k = 1; k < c.created; k++) TextTick(10);
        PutTexts(1000, {u"late"});
        u32 k = c.created;
        for (;; k++) {
            TextTick(10);
            if (!res.texts.empty() || OpenDiskFiles() > openAtStart || k > 60) break;
        }
        EXPECT_EQ(c.openedAt, k);
        EXPECT_TRUE(TickUntil([&] { return !res.texts.empty(); }));
        EXPECT_EQ(std::vector<U16>{u"late"}, res.texts);
        res.texts.clear();
    }
}

TEST_F(TextCacheTest, MissingFileIsRetried) {
    RegisterFiles(0, 1, 1000);
    TextDecodeString(TextFromId(3), Results::Callback, &res);
    for (u32 k = 0; k < 10; k++) TextTick(50);
    EXPECT_TRUE(res.texts.empty());
    PutTexts(1000, {u"", u"", u"", u"fetched"});  // the file arrives
    EXPECT_TRUE(TickUntil([&] { return !res.texts.empty(); }));
    EXPECT_EQ(std::vector<U16>{u"fetched"}, res.texts);
}

// Files named by archive id are asked for once from the download layer and read from the
// default archive once they are there.
TEST_F(TextCacheTest, ArchiveFilesAreAskedForOnce) {
    OpenDefaultArchive();
    RegisterFiles(0, 2, 5000, 8, true);
    TextDecodeString(TextFromId(3), Results::Callback, &res);
    for (u32 k = 0; k < 10; k++) TextTick(50);
    EXPECT_TRUE(res.texts.empty());
    EXPECT_EQ((std::vector<u32>{5000}), Requested());
    // The download writes the file into the archive.
    std::vector<u8> bytes;
    for (const U16& t : {U16(), U16(), U16(), U16(u"fetched")}) {
        std::vector<u8> r = RawRecord(t);
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    for (u32 i = 4; i < 8; i++) {
        std::vector<u8> r = RawRecord(U16());
        bytes.insert(bytes.end(), r.begin(), r.end());
    }
    u32 error = 0;
    HFile w = FileOpen(IdName(5000).c_str(), FILE_OPEN_WRITE, &error);
    ASSERT_NE(nullptr, w) << error;
    FileWrite(w, bytes.data(), (u32)bytes.size());
    HandleClose(w);
    EXPECT_TRUE(TickUntil([&] { return !res.texts.empty(); }));
    EXPECT_EQ(std::vector<U16>{u"fetched"}, res.texts);
    // Asked for once, even after it was read and its strings were evicted.
    TextTick(70000);
    EXPECT_EQ(U16(u"fetched"), Decode(TextFromId(3)));
    EXPECT_EQ((std::vector<u32>{5000}), Requested());
}

// A string file of the archive that does not read back as it was stored (its bytes changed
// on the disk) is gone from the archive once read, and asked for again at once; its strings
// come when the fresh copy arrives. A stored file that reads back whole but holds no valid
// strings is refused and not asked for again.
TEST_F(TextCacheTest, ACorruptArchiveFileIsAskedForAgain) {
    std::string good;
    for (const U16& t : {U16(), U16(), U16(), U16(u"fetched"), U16(), U16(), U16(), U16()}) {
        std::vector<u8> r = RawRecord(t);
        good.append(r.begin(), r.end());
    }
    struct Case {
        const char* what;
        std::string stored;
        bool damage;  // a byte of the stored data changed after the archive was written
        std::vector<u32> requested;
    } cases[] = {
        {"corrupt", good, true, {5000, 5000}},
        {"invalid strings", "\x08\x00\x00", false, {5000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        logged.Clear();
        archive_reader::Stream stream;
        stream.stored = c.stored;
        std::string image = archive_reader::Build(512, {{{5000}, {{0, stream}}}}, 1);
        if (c.damage) image[image.find(std::string("f\0e\0t\0c\0h", 9))] ^= 0x20;
        TestWriteFile(dir + "/data.arc", image);
        OpenDefaultArchive();
        RegisterFiles(0, 1, 5000, 8, true);
        TextDecodeString(TextFromId(3), Results::Callback, &res);
        ASSERT_TRUE(TickUntil([&] { return logged.Contains("Invalid text string file data at language 0"); }));
        for (u32 k = 0; k < 10; k++) TextTick(128);
        EXPECT_EQ(c.requested, Requested());
        EXPECT_TRUE(res.texts.empty());
        if (!c.damage) continue;
        EXPECT_EQ(0u, FileArchiveHasName(nullptr, IdName(5000).c_str()));
        // The download writes the fresh copy into the archive.
        u32 error = 0;
        HFile w = FileOpen(IdName(5000).c_str(), FILE_OPEN_WRITE, &error);
        ASSERT_NE(nullptr, w) << error;
        FileWrite(w, good.data(), (u32)good.size());
        HandleClose(w);
        EXPECT_TRUE(TickUntil([&] { return !res.texts.empty(); }));
        EXPECT_EQ(std::vector<U16>{u"fetched"}, res.texts);
        res.texts.clear();
    }
}

TEST_F(TextCacheTest, EvictionAfterAMinuteUnused) {
    RegisterFiles(0, 3, 1000);
    PutTexts(1000, {u"a", u"b"});
    TextContext* tc = TextGetContext();
    Decode(TextFromId(0));
    EXPECT_EQ(2u, tc->entryCount);  // strings without text are not kept
    TextTick(60000);
    EXPECT_EQ(2u, tc->entryCount);  // exactly 60 s: kept
    DecodeNow(TextFromId(1));       // refreshed
    TextTick(1);
    EXPECT_EQ(1u, tc->entryCount);  // the other left; the walk stops at the fresh one
    EXPECT_EQ(U16(u"a"), Decode(TextFromId(0)));  // read again from its file

    // A waiting request at the head of the order blocks all eviction.
    TextTick(70000);
    EXPECT_EQ(0u, tc->entryCount);
    TextDecodeString(TextFromId(16), Results::Callback, &res);  // its file is not there yet
    Decode(TextFromId(0));
    u32 entries = tc->entryCount;
    EXPECT_EQ(3u, entries);
    TextTick(70000);
    EXPECT_EQ(entries, tc->entryCount);
    PutTexts(1002, {u"c"});
    EXPECT_TRUE(TickUntil([&] { return !res.texts.empty(); }));
    EXPECT_EQ(std::vector<U16>{u"c"}, res.texts);
}

TEST_F(TextCacheTest, EvictionIsCappedPerTick) {
    RegisterFiles(1, 1, 3000, 200);
    std::vector<U16> texts(200, U16(u"t"));
    PutTexts(3000, texts, 200);
    TextSetLanguage(1);
    Decode(TextFromId(0));
    TextContext* tc = TextGetContext();
    EXPECT_EQ(200u, tc->entryCount);
    TextTick(60001);
    EXPECT_EQ(72u, tc->entryCount);
    TextTick(0);
    EXPECT_EQ(0u, tc->entryCount);
}

TEST_F(TextCacheTest, CancelledRequestsStaySilent) {
    RegisterFiles(0, 1, 1000);
    Results other;
    TextDecodeString(TextFromId(0), Results::Callback, &res);
    TextDecodeString(TextFromId(1), Results::Callback, &res);
    TextDecodeString(TextFromId(1), Results::Callback, &other);
    TextDecodeCancel(Results::Callback, &res);
    PutTexts(1000, {u"one", u"two"});
    EXPECT_TRUE(TickUntil([&] { return !other.texts.empty(); }));
    EXPECT_TRUE(res.texts.empty());
    EXPECT_EQ(std::vector<U16>{u"two"}, other.texts);
    // Cancelling with nothing under way changes nothing; the pool is reused.
    TextDecodeCancel(Results::Callback, &res);
    EXPECT_EQ(U16(u"one"), DecodeNow(TextFromId(0)));
}

namespace {
void OtherCallback(void* user, const wchar* text) { Results::Callback(user, text); }
}  // namespace

// The pool finds requests by callback XOR user value: pairs that share that value are told
// apart, and thousands of requests are cancelled one pair at a time.
TEST_F(TextCacheTest, CancelFindsExactlyItsPairAmongMany) {
    RegisterFiles(0, 1, 1000);
    const u32 n = 4000;
    std::vector<Results> users(n);
    for (u32 i = 0; i < n; i++) TextDecodeString(TextFromId(i % 8), Results::Callback, &users[i]);
    // A pair whose XOR equals that of (Callback, &users[0]).
    uintptr_t x = (uintptr_t)&Results::Callback ^ (uintptr_t)&users[0];
    void* twin = (void*)(x ^ (uintptr_t)&OtherCallback);
    TextDecodeString(TextFromId(0), OtherCallback, twin);
    for (u32 i = 0; i < n; i += 2) TextDecodeCancel(Results::Callback, &users[i]);
    TextDecodeCancel(OtherCallback, &users[1]);  // no such pair: nothing happens
    // The twin's user value points nowhere: it is cancelled once it was seen under way.
    u32 active = 0;
    for (TextLink* l = TextGetContext()->activeRequests.next; l != &TextGetContext()->activeRequests; l = l->next)
        active++;
    EXPECT_EQ(n / 2 + 1, active);
    TextDecodeCancel(OtherCallback, twin);
    PutTexts(1000, {u"s0", u"s1", u"s2", u"s3", u"s4", u"s5", u"s6", u"s7"});
    EXPECT_TRUE(TickUntil([&] { return !users[n - 1].texts.empty(); }));
    for (u32 i = 0; i < n; i++) {
        if (i % 2 == 0) {
            EXPECT_TRUE(users[i].texts.empty()) << i;
        } else {
            ASSERT_EQ(1u, users[i].texts.size()) << i;
            EXPECT_EQ(U16(u"s") + (char16_t)(u'0' + i % 8), users[i].texts[0]) << i;
        }
    }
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
    Chain c;
    TextDecodeString(TextFromId(0), ChainCallback, &c);
    PutTexts(1000, {u"a", u"b", u"c"});
    EXPECT_TRUE(TickUntil([&] { return c.texts.size() == 3; }));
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
        logged.Clear();
        RegisterFiles(0, 1, 1000);
        std::vector<std::vector<u8>> recs = {RawRecord(u"r0"), RawRecord(u"r1"), RawRecord(u"r2"), c.bad};
        if (c.bad.size() >= 6)
            for (const char16_t* t : {u"r4", u"r5", u"r6", u"r7"}) recs.push_back(RawRecord(t));
        PutFile(1000, recs);
        TextDecodeString(TextFromId(5), Results::Callback, &res);
        EXPECT_TRUE(TickUntil([&] { return logged.Contains("Invalid text string file data at language 0 string 3"); }))
            << c.what;
        EXPECT_TRUE(res.texts.empty()) << c.what;
        // Records before the bad one are kept.
        EXPECT_EQ(U16(u"r1"), DecodeNow(TextFromId(1))) << c.what;
        res.texts.clear();
    }
}

TEST_F(TextCacheTest, UnknownIdsGiveEmptyText) {
    RegisterFiles(0, 1, 1000);
    PutTexts(1000, {u"a"});
    // Server text may name any id; one beyond the files reads as empty text.
    EXPECT_EQ(U16(u""), DecodeNow(TextFromId(100000)));
    EXPECT_TRUE(logged.Contains("string 100000 of language 0"));
    EXPECT_EQ(U16(u"a"), Decode(TextConcat(TextFromId(0), TextFromId(9000))));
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
    Decode(TextFromId(1));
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
    PutTexts(2000, {u"das Schwert"});
    // A request keeps the language and flag it started with.
    TextDecodeString(TextFromId(1), Results::Callback, &res);
    TextSetPlayerFemale(1);
    TextSetLanguage(3);
    EXPECT_EQ(U16(u"das Schwert"), Decode(TextFromId(0)));
    PutTexts(1000, {u"the sword", u"Hero[f:\"Heroine\"]"});
    EXPECT_TRUE(TickUntil([&] { return !res.texts.empty(); }));
    EXPECT_EQ(std::vector<U16>{u"Hero"}, res.texts);
    TextSetLanguage(0);
    EXPECT_EQ(U16(u"Heroine"), DecodeNow(TextFromId(1)));
    EXPECT_EQ(U16(u"the sword"), DecodeNow(TextFromId(0)));
}
