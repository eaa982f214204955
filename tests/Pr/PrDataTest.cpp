// The account and character blocks: their byte layout, the round trip of every value, each
// step from an older version, and blocks from a server that cannot be read.
#include <algorithm>

#include "Pr/PrFixture.h"
#include "Pr/PrInternal.h"

using namespace prtest;

namespace {

class PrBlock : public PrFixture {
protected:
    void SetUp() override {
        PrFixture::SetUp();
        Load();
        PrStart();
        g_notices.clear();
        g_keyMaps.clear();
    }
    static void LoadBlock(u32 scope, const std::string& b) {
        if (scope == PR_SCOPE_ACCOUNT)
            PrLoadAccount((u32)b.size(), b.data());
        else
            PrLoadCharacter((u32)b.size(), b.data());
    }
    // Everything a block can change, to tell whether a block was applied.
    struct Snapshot {
        std::vector<u32> flags, numbers, keys;
        std::vector<PrWindowRecord> windows;
        std::u16string slotOrder;
        bool operator==(const Snapshot& o) const {
            if (flags != o.flags || numbers != o.numbers || keys != o.keys || slotOrder != o.slotOrder) return false;
            for (u32 i = 0; i < windows.size(); i++)
                if (!PrWindowEquals(&windows[i], &o.windows[i])) return false;
            return true;
        }
    };
    static Snapshot Take() {
        Snapshot s;
        for (u32 i = 0; i < PR_FLAG_COUNT; i++) s.flags.push_back(PrGetFlag(i));
        for (u32 i = 0; i < PR_NUMBER_COUNT; i++) s.numbers.push_back(PrGetNumber(i));
        s.keys.resize(PR_KEY_MAP_WORDS);
        PrGetBlock(PR_KEY_MAP_WORDS, s.keys.data());
        for (u32 i = 0; i < PR_WINDOW_COUNT; i++) {
            PrWindowRecord r;
            PrGetWindow(i, &r);
            s.windows.push_back(r);
        }
        s.slotOrder = PrGetString(PR_STRING_SLOT_ORDER);
        return s;
    }
};

// Least-significant-bit-first reading of a 'v' record: key -> {width code, value}.
std::vector<std::pair<u32, std::pair<u32, u32>>> DecodeNumbers(const std::string& v) {
    std::vector<std::pair<u32, std::pair<u32, u32>>> out;
    u32 n = (u8)v[0];
    size_t bit = (1 + n) * 8;
    auto take = [&](u32 count) {
        u64 value = 0;
        for (u32 i = 0; i < count; i++, bit++) value |= (u64)((u8)v[bit / 8] >> (bit % 8) & 1) << i;
        return (u32)value;
    };
    for (u32 key = 0; key < n * 8; key++) {
        if (!((u8)v[1 + key / 8] >> (key % 8) & 1)) continue;
        u32 w = take(2);
        out.push_back({key, {w, take(4u << w)}});
    }
    return out;
}

std::string Hex(const std::string& s) {
    std::string out;
    char buf[4];
    for (unsigned char c : s) {
        snprintf(buf, sizeof buf, "%02X ", c);
        out += buf;
    }
    return out;
}

TEST_F(PrBlock, AccountBlockLayout) {
    std::string b = Built(PR_SCOPE_ACCOUNT);
    EXPECT_EQ(8, b[0]);
    EXPECT_EQ(0, b[1]);
    auto records = Records(b);
    std::string tags;
    size_t total = 2;
    for (auto& r : records) {
        tags += r.first;
        total += 3 + r.second.size();
    }
    EXPECT_EQ("fKsvw", tags);
    EXPECT_EQ(b.size(), total) << "each length is its payload's";

    std::string f = RecordOf(b, 'f');
    ASSERT_EQ(33u, f.size());
    EXPECT_EQ(16, f[0]) << "a multiple of 4 mask bytes";
    auto present = [&](u32 key) { return (u8)f[1 + key / 8] >> (key % 8) & 1; };
    auto on = [&](u32 key) { return (u8)f[17 + key / 8] >> (key % 8) & 1; };
    EXPECT_TRUE(present(3) && on(3)) << "flag 23, an account flag that is on";
    EXPECT_TRUE(present(72) && !on(72)) << "flag 0";
    EXPECT_FALSE(present(6)) << "flag 48 is the character's";
    EXPECT_FALSE(present(2)) << "Windowed is local";

    EXPECT_EQ(std::string("\0\0", 2), RecordOf(b, 'K')) << "no word differs from the defaults";
    EXPECT_EQ(std::string("\x01\0\0", 3), RecordOf(b, 's')) << "SlotOrder, empty";

    std::string w = RecordOf(b, 'w');
    EXPECT_EQ(13, w[0]);
    // Windows 0-50 are on and default-flagged and not written; 51-101 but 70 and 93 are.
    EXPECT_EQ(1u + 13 + 49 * 5, w.size());
}

// The worked examples of the block format, one row each.
TEST_F(PrBlock, WorkedExamples) {
    // A window record {flags 0x2, 10, 20, 300, 200}: flags byte 0x40, the x pair (10, 310)
    // in words, the y pair (20, 220) in bytes. Window 93 is the character block's only one.
    PrWindowRecord r = {0x2, 10, 20, 300, 200};
    PrSetWindow(93, &r);
    std::string w = RecordOf(Built(PR_SCOPE_CHARACTER), 'w');
    ASSERT_EQ(14u + 7, w.size());
    EXPECT_EQ("40 0A 00 36 01 14 DC ", Hex(w.substr(14)));

    // Width codes: by the value's significant bits (4, 8, 16 or 32 bits).
    struct Width {
        u32 value, code;
    } widths[] = {{0, 0}, {5, 0}, {7, 0}, {8, 1}, {127, 1}, {128, 2}, {300, 2}, {32767, 2}, {32768, 3}, {0xFFFFFFFF, 3}};
    for (const Width& c : widths) {
        PrSetNumber(29, c.value);  // Vote, storage key 33
        auto numbers = DecodeNumbers(RecordOf(Built(PR_SCOPE_ACCOUNT), 'v'));
        bool found = false;
        for (auto& n : numbers)
            if (n.first == 33) {
                found = true;
                EXPECT_EQ(c.code, n.second.first) << "value " << c.value;
                EXPECT_EQ(c.value, n.second.second);
            }
        EXPECT_TRUE(found);
    }
}

TEST_F(PrBlock, AccountVersionOneFlagWord) {
    // 'f' 0x0008: storage key 3 (flag 23) on, keys 4 and 5 (flags 47 and 22) off; key 6
    // comes out on but is the character flag 48 and not taken from an account block.
    PrSetFlag(23, 0);
    PrSetFlag(47, 1);
    PrSetFlag(22, 1);
    PrSetFlag(48, 0);
    Snapshot before = Take();
    LoadBlock(PR_SCOPE_ACCOUNT, Bytes().u16(1).u8('f').u16(0x0008).b);
    Snapshot after = Take();
    EXPECT_EQ(1u, after.flags[23]);
    EXPECT_EQ(0u, after.flags[47]);
    EXPECT_EQ(0u, after.flags[22]);
    EXPECT_EQ(0u, after.flags[48]);
    for (u32 id = 0; id < PR_FLAG_COUNT; id++)
        if (id != 23 && id != 47 && id != 22) { EXPECT_EQ(before.flags[id], after.flags[id]) << "flag " << id; }
}

// Each older version is read after its conversion.
TEST_F(PrBlock, EveryOlderVersionIsConverted) {
    // v2: 'f' u16 present, u16 value; 'k' narrow key map.
    LoadBlock(PR_SCOPE_ACCOUNT, Bytes().u16(2).u8('f').u16(0x0030).u16(0x0010).u8('k').u8(1).u8(3).u8(9).b);
    EXPECT_EQ(1u, PrGetFlag(47)) << "key 4";
    EXPECT_EQ(0u, PrGetFlag(22)) << "key 5";
    EXPECT_EQ(9u, Take().keys[3]);
    EXPECT_EQ(1u, g_keyMaps.size()) << "the key map goes to the frames after an account block";

    // v3: records without lengths; 's' one string; 'w' bit 0 cleared for windows 44-72.
    PrStart();
    Bytes v3;
    v3.u16(3).u8('f').u8(2).u16(0x0008).u16(0x0008);
    v3.u8('s').u8(3).u16('a').u16('b').u16(0);
    // Window keys 23 (window 44) and 49 (window 0), both on, pairs in bytes.
    Bytes mask;
    for (u32 i = 0; i < 7; i++) mask.u8(i == 2 ? 0x80 : i == 6 ? 0x02 : 0);
    v3.u8('w').u8(7).raw(mask.b);
    v3.u8(0x61).u8(5).u8(6).u8(7).u8(8);  // key 23: on, pairs (5, 6) and (7, 8) in bytes
    v3.u8(0x61).u8(1).u8(2).u8(3).u8(4);  // key 49
    v3.u8('k').u8(1).u8(4).u8(10);
    LoadBlock(PR_SCOPE_ACCOUNT, v3.b);
    EXPECT_EQ(1u, PrGetFlag(23));
    EXPECT_EQ(std::u16string(u"ab"), PrGetString(PR_STRING_SLOT_ORDER));
    PrWindowRecord r;
    PrGetWindow(44, &r);
    EXPECT_EQ(0x2u, r.flags) << "bit 0 cleared for windows 44-72";
    EXPECT_EQ(5.0f, r.x1);
    EXPECT_EQ(1.0f, r.x2) << "e - p";
    PrGetWindow(0, &r);
    EXPECT_EQ(0x3u, r.flags);
    EXPECT_EQ(10u, Take().keys[4]);

    // v4 to v7 are v8 with another version word; v4 resets windows 18 and 56, v5 window
    // 7, v6 window 73, v7 window 55.
    struct Reset {
        u32 version;
        std::vector<u32> windows;
    } resets[] = {{4, {18, 56}}, {5, {7}}, {6, {73}}, {7, {55}}, {8, {}}};
    for (const Reset& c : resets) {
        PrStart();
        PrWindowRecord moved = {0x6, 1, 2, 3, 4};
        for (u32 id : {18u, 56u, 7u, 73u, 55u}) PrSetWindow(id, &moved);
        std::string b = Built(PR_SCOPE_ACCOUNT);
        b[0] = (char)c.version;
        PrStart();
        LoadBlock(PR_SCOPE_ACCOUNT, b);
        for (u32 id : {18u, 56u, 7u, 73u, 55u}) {
            bool reset = std::find(c.windows.begin(), c.windows.end(), id) != c.windows.end();
            PrGetWindow(id, &r);
            EXPECT_EQ(reset ? 0.0f : 1.0f, r.x1) << "version " << c.version << " window " << id;
        }
    }
}

TEST_F(PrBlock, EveryOlderCharacterVersionIsConverted) {
    // v2: a flags byte (bits 0-2 as storage keys 3-5, all the account's) and key pairs.
    PrSetWindowFlag(93, 1);
    Snapshot before = Take();
    LoadBlock(PR_SCOPE_CHARACTER, Bytes().u16(2).u8(7).u8(1).u8(2).u8(3).b);  // odd last byte
    Snapshot after = Take();
    EXPECT_EQ(0u, PrGetWindowFlag(93)) << "the block was taken: bit 0 of window 93 is cleared";
    after.windows[93].flags |= 1;
    EXPECT_TRUE(before == after) << "nothing in it belongs to the character";

    // v3: one flag word, present where on.
    PrSetFlag(48, 0);
    LoadBlock(PR_SCOPE_CHARACTER, Bytes().u16(3).u8('f').u16(0x0040).b);
    EXPECT_EQ(1u, PrGetFlag(48));

    // v4: present and value words; its key map and window records are dropped.
    PrSetFlag(49, 1);
    PrWindowRecord r = {0x2, 9, 9, 9, 9};
    PrSetWindow(93, &r);
    before = Take();
    Bytes v4;
    v4.u16(4).u8('f').u16(0x00C0).u16(0x0040);
    v4.u8('k').u8(1).u8(5).u8(6);
    v4.u8('w').u8(1).u8(94).u8(0x60).u8(1).u8(2).u8(3).u8(4);
    LoadBlock(PR_SCOPE_CHARACTER, v4.b);
    EXPECT_EQ(1u, PrGetFlag(48));
    EXPECT_EQ(0u, PrGetFlag(49));
    after = Take();
    EXPECT_EQ(before.keys, after.keys);
    EXPECT_EQ(9.0f, after.windows[93].x1);
}

// Blocks whose version cannot be read change nothing and are logged.
TEST_F(PrBlock, BlocksOfUnreadableVersionsAreIgnoredWhole) {
    PrSetFlag(0, 1);
    PrSetNumber(29, 5);
    std::string good = Built(PR_SCOPE_ACCOUNT);
    PrStart();

    Bytes bigPairs;
    bigPairs.u16(2).u8(0);
    for (int i = 0; i < 256; i++) bigPairs.u16(0x0101);

    struct Case {
        const char* what;
        u32 scope;
        std::string block;
    } cases[] = {
        {"one byte", PR_SCOPE_ACCOUNT, std::string("\x08", 1)},
        {"version 9", PR_SCOPE_ACCOUNT, Bytes().u16(9).raw(good.substr(2)).b},
        {"version 0", PR_SCOPE_ACCOUNT, Bytes().u16(0).raw(good.substr(2)).b},
        {"character version 6", PR_SCOPE_CHARACTER, Bytes().u16(6).b},
        {"character version 1", PR_SCOPE_CHARACTER, Bytes().u16(1).u8(0).b},
        {"v3 with numbers", PR_SCOPE_ACCOUNT, Bytes().u16(3).u8('f').u8(2).u16(1).u16(1).u8('v').u8(0).b},
        {"v1 with strings", PR_SCOPE_ACCOUNT, Bytes().u16(1).u8('f').u16(0xFFFF).u8('s').b},
        {"v1 flag word cut", PR_SCOPE_ACCOUNT, Bytes().u16(1).u8('f').u8(8).b},
        {"v3 window pairs cut", PR_SCOPE_ACCOUNT, Bytes().u16(3).u8('w').u8(1).u8(1).u8(0x60).u8(1).b},
        {"v4 character window cut", PR_SCOPE_CHARACTER, Bytes().u16(4).u8('w').u8(2).u8(94).u8(0).u16(1).b},
        {"v2 character with 256 key pairs", PR_SCOPE_CHARACTER, bigPairs.b},
    };
    PrSetWindowFlag(93, 1);
    Snapshot before = Take();
    g_notices.clear();
    for (const Case& c : cases) {
        TestLogCapture log;
        LoadBlock(c.scope, c.block);
        EXPECT_TRUE(Take() == before) << c.what;
        EXPECT_TRUE(log.Contains("block ignored")) << c.what;
    }
    EXPECT_TRUE(g_keyMaps.empty());
    EXPECT_TRUE(g_notices.empty());

    TestLogCapture log;
    PrLoadAccount(0, nullptr);
    PrLoadAccount(0, good.data());
    PrLoadCharacter(5, nullptr);
    EXPECT_EQ(3u, log.Count("block ignored"));
    EXPECT_TRUE(Take() == before);
}

// A block is applied record by record: a record that cannot be read ends the reading with a
// log line, and every value read before it stays. Login resets the account to its defaults
// first, so a block cut anywhere keeps what it holds before the cut. The good block is cut
// after every byte; whatever a shorter cut applied, a longer one applies too.
TEST_F(PrBlock, AReadingStopsAtTheFirstBadRecordAndKeepsWhatCameBefore) {
    std::vector<u32> defaultKeys = Take().keys;
    PrSetFlag(0, 1);   // default 0
    PrSetFlag(21, 0);  // default 1
    u32 keys[PR_KEY_MAP_WORDS];
    PrGetBlock(PR_KEY_MAP_WORDS, keys);
    keys[3] = 0x120;  // an action above one byte
    keys[100] = 7;
    PrSetBlock(PR_KEY_MAP_WORDS, keys);
    PrSetString(PR_STRING_SLOT_ORDER, u"Ann, Lee");
    PrSetNumber(16, 1);  // the first number of the record (storage key 24)
    PrSetNumber(29, 5);
    PrSetNumber(40, 2);  // the last (storage key 40)
    PrWindowRecord moved = {0x6, 11, 12, 13, 14};
    PrSetWindow(51, &moved);   // the first window written
    PrSetWindow(101, &moved);  // the last
    Snapshot want = Take();
    std::string good = Built(PR_SCOPE_ACCOUNT);
    std::vector<std::pair<char, size_t>> ends;  // each record's tag and the offset after it
    size_t at = 2;
    for (auto& r : Records(good)) ends.push_back({r.first, at += 3 + r.second.size()});
    ASSERT_EQ(good.size(), at);

    // Which parts of the block a cut kept: its flags, key map, string, numbers and windows.
    auto applied = [&](const Snapshot& s) {
        return std::vector<bool>{s.flags[0] == 1,
                                 s.flags[21] == 0,
                                 s.keys == want.keys,
                                 s.slotOrder == want.slotOrder,
                                 s.numbers[16] == 1,
                                 s.numbers[29] == 5,
                                 s.numbers[40] == 2,
                                 PrWindowEquals(&s.windows[51], &moved) != 0,
                                 PrWindowEquals(&s.windows[101], &moved) != 0};
    };
    std::vector<bool> last(9, false);
    for (size_t cut = 2; cut <= good.size(); cut++) {
        PrStart();
        TestLogCapture log;
        LoadBlock(PR_SCOPE_ACCOUNT, good.substr(0, cut));
        Snapshot s = Take();
        std::vector<bool> now = applied(s);
        for (size_t i = 0; i < now.size(); i++) EXPECT_TRUE(now[i] || !last[i]) << "part " << i << ", cut " << cut;
        last = now;
        // Every record that ends before the cut is in the store whole.
        for (auto& e : ends) {
            if (e.second > cut) continue;
            switch (e.first) {
            case 'f': EXPECT_TRUE(now[0] && now[1]) << "cut " << cut; break;
            case 'K': EXPECT_TRUE(now[2]) << "cut " << cut; break;
            case 's': EXPECT_TRUE(now[3]) << "cut " << cut; break;
            case 'v': EXPECT_TRUE(now[4] && now[5] && now[6]) << "cut " << cut; break;
            case 'w': EXPECT_TRUE(now[7] && now[8]) << "cut " << cut; break;
            }
        }
        bool atEnd = std::any_of(ends.begin(), ends.end(), [&](auto& e) { return e.second == cut; }) || cut == 2;
        EXPECT_EQ(!atEnd, log.Contains("block cut short")) << "cut " << cut;
        // The frame framework holds the store's key map, whatever the block did to it.
        ASSERT_FALSE(g_keyMaps.empty());
        EXPECT_EQ(s.keys, g_keyMaps.back()) << "cut " << cut;
    }
    EXPECT_TRUE(Take() == want);
    // Inside the numbers and the windows, the values before the cut are kept one by one:
    // some cut kept the first number but not the last, and the first window but not the last.
    size_t vEnd = 0, wEnd = 0;
    for (auto& e : ends) {
        if (e.first == 'v') vEnd = e.second;
        if (e.first == 'w') wEnd = e.second;
    }
    bool numberByNumber = false, windowByWindow = false;
    for (size_t cut : {vEnd - 1, vEnd - 2, wEnd - 1, wEnd - 5}) {
        PrStart();
        LoadBlock(PR_SCOPE_ACCOUNT, good.substr(0, cut));
        std::vector<bool> now = applied(Take());
        numberByNumber |= now[4] && !now[6];
        windowByWindow |= now[7] && !now[8];
    }
    EXPECT_TRUE(numberByNumber);
    EXPECT_TRUE(windowByWindow);

    // A bad record in the middle: the records before it stay, none after it is read.
    std::string fRecord = good.substr(2, 3 + 33);
    std::string rest = good.substr(2 + fRecord.size());  // the good K, s, v and w records
    struct Case {
        const char* what;
        std::string block;
    } cases[] = {
        {"key-map index 117",
         Bytes().u16(8).raw(fRecord).rec('K', Bytes().u16(2).u16(3).u16(9).u16(117).u16(1)).raw(rest).b},
        {"unknown record past the end", Bytes().u16(8).raw(fRecord).u8('z').u16(40).u8(0).b},
        {"number bits past the end", Bytes().u16(8).raw(fRecord).rec('v', Bytes().u8(1).u8(0xFF).u8(0x0F)).raw(rest).b},
        {"string past the end", Bytes().u16(8).raw(fRecord).rec('s', Bytes().u8(9).u16('a')).b},
    };
    for (const Case& c : cases) {
        PrStart();
        TestLogCapture log;
        LoadBlock(PR_SCOPE_ACCOUNT, c.block);
        Snapshot s = Take();
        std::vector<bool> now = applied(s);
        EXPECT_TRUE(now[0] && now[1]) << c.what;
        EXPECT_EQ(defaultKeys, s.keys) << c.what << ": a key map cut short is not taken";
        EXPECT_FALSE(now[3] || now[4] || now[7]) << c.what;
        EXPECT_TRUE(log.Contains("block cut short")) << c.what;
    }
}

// A key is bound to a game action (128-297) or to a key (0-116, itself when unbound): a
// key-map value that names neither, in the wide record or in the narrow one of an older block,
// is dropped with its log line and the key keeps its default, while the other pairs stay.
TEST_F(PrBlock, KeyMapValuesThatNameNothingAreDropped) {
    const std::vector<u32> defaults = Take().keys;
    struct Pair {
        u32 key, value;
        bool taken;
    } wide[] = {{5, 400, false}, {6, 117, false}, {7, 127, false}, {8, 298, false}, {9, 0xFFFF, false},
                {10, 116, true}, {11, 128, true}, {12, 297, true}, {13, 13, true},  {14, 0, true}};
    Bytes pairs;
    for (const Pair& p : wide) pairs.u16(p.key).u16(p.value);
    TestLogCapture log;
    LoadBlock(PR_SCOPE_ACCOUNT, Bytes().u16(8).rec('K', Bytes().u16((u32)std::size(wide)).raw(pairs.b)).b);
    std::vector<u32> keys = Take().keys;
    for (const Pair& p : wide) EXPECT_EQ(p.taken ? p.value : defaults[p.key], keys[p.key]) << "key " << p.key;
    EXPECT_EQ(5u, log.Count("key map value out of range"));
    EXPECT_TRUE(log.Has(2, "Pref: key map value out of range (index: 5, value: 400) dropped"));
    EXPECT_EQ(keys, g_keyMaps.back()) << "the frames get the map as stored";

    // Version 2 with its narrow record: key 5 to 120 is dropped, key 6 to action 200 taken.
    PrStart();
    LoadBlock(PR_SCOPE_ACCOUNT, Bytes().u16(2).u8('f').u16(0).u16(0).u8('k').u8(2).u8(5).u8(120).u8(6).u8(200).b);
    keys = Take().keys;
    EXPECT_EQ(defaults[5], keys[5]);
    EXPECT_EQ(200u, keys[6]);
    EXPECT_TRUE(log.Has(2, "Pref: key map value out of range (index: 5, value: 120) dropped"));
}

// The frame framework's key map follows the store's through every load: an account's map,
// and the defaults again at the next login when that account keeps none.
TEST_F(PrBlock, TheFramesAlwaysHaveTheStoresKeyMap) {
    auto framesMatch = [] {
        u32 keys[PR_KEY_MAP_WORDS];
        PrGetBlock(PR_KEY_MAP_WORDS, keys);
        return !g_keyMaps.empty() && g_keyMaps.back() == std::vector<u32>(keys, keys + PR_KEY_MAP_WORDS);
    };
    u32 defaults[PR_KEY_MAP_WORDS];
    PrGetBlock(PR_KEY_MAP_WORDS, defaults);
    std::string first = Bytes().u16(8).rec('K', Bytes().u16(1).u16(5).u16(0x51)).b;
    std::string second = Bytes().u16(8).rec('f', Bytes().u8(0)).b;

    LoadBlock(PR_SCOPE_ACCOUNT, first);
    EXPECT_EQ(0x51u, Take().keys[5]);
    EXPECT_TRUE(framesMatch());
    PrStart();  // the next login
    EXPECT_EQ(defaults[5], Take().keys[5]);
    EXPECT_TRUE(framesMatch()) << "the reset reaches the frames";
    LoadBlock(PR_SCOPE_ACCOUNT, second);
    EXPECT_TRUE(framesMatch());
    size_t told = g_keyMaps.size();
    LoadBlock(PR_SCOPE_ACCOUNT, first);
    LoadBlock(PR_SCOPE_ACCOUNT, first);
    EXPECT_EQ(told + 2, g_keyMaps.size()) << "once for each account block";
    EXPECT_TRUE(framesMatch());
}

TEST_F(PrBlock, UnknownRecordsAreSkippedByTheirLength) {
    std::string f = Bytes().u8(4).u8(0).u8(0).u8(0).u8(2).u8(0).u8(0).u8(0).u8(2).b;  // key 25: flag 61
    PrSetFlag(61, 0);
    PrSetNumber(29, 1);
    std::string b = Bytes().u16(8).rec('q', Bytes().raw("anything")).rec('f', Bytes().raw(f)).b;
    LoadBlock(PR_SCOPE_ACCOUNT, b);
    EXPECT_EQ(1u, PrGetFlag(61));
    EXPECT_EQ(1u, PrGetNumber(29)) << "a block without numbers leaves them";
}

// Every value of a scope comes back from its block.
TEST_F(PrBlock, EveryValueRoundTrips) {
    u32 seed = 12345;
    auto next = [&]() { return seed = seed * 1103515245u + 12345u; };
    for (u32 id = 0; id < PR_FLAG_COUNT; id++) PrSetFlag(id, next() >> 16 & 1);
    // Numbers of the account: list values, and values of every width.
    PrSetNumber(0, 0);
    PrSetNumber(16, 1);
    PrSetNumber(17, 3);  // code 7
    PrSetNumber(18, 0);
    PrSetNumber(3, 0xFFFFFFFF);
    PrSetNumber(4, 65535);
    PrSetNumber(5, 65536);
    PrSetNumber(6, 8);
    PrSetNumber(29, 123456789);
    PrSetNumber(40, 2);
    PrSetString(PR_STRING_SLOT_ORDER, std::u16string(254, u'\u00E9').c_str());
    // Windows with every anchoring, positions and extents of bytes and of words.
    for (u32 id = 0; id < PR_WINDOW_COUNT; id++) {
        u32 anchor = (next() >> 8) % 4;
        u32 flags = (next() >> 20 & 1) | (id % 3 ? 2 : 0) | (anchor == 1 ? 0x4 : anchor == 2 ? 0x10 : 0) |
                    (anchor == 3 ? 0x28 : anchor == 1 ? 0x20 : 0);
        i32 xp = (i32)(next() % 4000) - 2000, xe = (i32)(next() % 32768);
        i32 yp = (i32)(next() % 250) - 125, ye = (i32)(next() % 255);
        PrWindowRecord r = {flags, 0, 0, 0, 0};
        if (flags & 0x4) {
            r.x1 = (float)xp, r.x2 = (float)(xp + xe);
        } else if (flags & 0x10) {
            r.x2 = (float)xp, r.x1 = (float)(xp + xe);
        } else {
            r.x1 = (float)xp, r.x2 = (float)(xe - xp);
        }
        if (flags & 0x8) {
            r.y1 = (float)yp, r.y2 = (float)(yp + ye);
        } else if (flags & 0x20) {
            r.y2 = (float)yp, r.y1 = (float)(yp + ye);
        } else {
            r.y1 = (float)yp, r.y2 = (float)(ye - yp);
        }
        PrSetWindow(id, &r);
    }
    u32 keys[PR_KEY_MAP_WORDS];
    PrGetBlock(PR_KEY_MAP_WORDS, keys);
    keys[0] = 297;  // the last action
    keys[116] = 1;
    PrSetBlock(PR_KEY_MAP_WORDS, keys);
    Snapshot want = Take();

    std::string account = Built(PR_SCOPE_ACCOUNT), character = Built(PR_SCOPE_CHARACTER);
    EXPECT_LE(character.size(), 256u);
    PrStart();
    LoadBlock(PR_SCOPE_ACCOUNT, account);
    LoadBlock(PR_SCOPE_CHARACTER, character);
    Snapshot got = Take();
    EXPECT_EQ(want.flags, got.flags);
    EXPECT_EQ(want.numbers, got.numbers);
    EXPECT_EQ(want.keys, got.keys);
    EXPECT_EQ(want.slotOrder, got.slotOrder);
    for (u32 id = 0; id < PR_WINDOW_COUNT; id++) {
        PrWindowRecord initial;
        PrWindowDefault(id, &initial);
        // Local, or open at its default place like its default record: not written.
        if (id == 70 || ((want.windows[id].flags & 3) == 3 && (initial.flags & 3) == 3)) continue;
        const PrWindowRecord &w = want.windows[id], &g = got.windows[id];
        EXPECT_EQ(w.flags, g.flags) << "window " << id;
        EXPECT_EQ(w.x1, g.x1) << "window " << id;
        EXPECT_EQ(w.x2, g.x2) << "window " << id;
        EXPECT_EQ(w.y1, g.y1) << "window " << id;
        EXPECT_EQ(w.y2, g.y2) << "window " << id;
    }
}

// A window record without flag bit 1 keeps it clear, and one with it keeps it set; a window
// that is closed by default and was opened at its default place is still open after the next
// login (the character window, and the account's windows from id 51).
TEST_F(PrBlock, WindowFlagBitOneSurvives) {
    for (u32 flags : {0x0u, 0x2u, 0x1u, 0x3u, 0x3Cu, 0x3Eu, 0x3Fu}) {
        PrWindowRecord r = {flags, 3, 4, 5, 6};
        PrSetWindow(93, &r);
        PrSetWindow(60, &r);
        std::string character = Built(PR_SCOPE_CHARACTER), account = Built(PR_SCOPE_ACCOUNT);
        PrStart();
        LoadBlock(PR_SCOPE_ACCOUNT, account);
        LoadBlock(PR_SCOPE_CHARACTER, character);
        PrGetWindow(93, &r);
        EXPECT_EQ(flags, r.flags) << "character window, flags " << flags;
        PrGetWindow(60, &r);
        EXPECT_EQ(flags, r.flags) << "account window, flags " << flags;
        // A second trip gives the same blocks.
        EXPECT_EQ(character, Built(PR_SCOPE_CHARACTER));
        EXPECT_EQ(account, Built(PR_SCOPE_ACCOUNT));
    }
}

// The unit count of a string is a byte: a 254-character string is written with 255, and a
// longer one is cut to 254 so that the records after it are still read.
TEST_F(PrBlock, LongStringsFitTheirCountByte) {
    PrSetString(PR_STRING_SLOT_ORDER, std::u16string(254, u'x').c_str());
    std::string s = RecordOf(Built(PR_SCOPE_ACCOUNT), 's');
    ASSERT_EQ(1u + 255 * 2, s.size());
    EXPECT_EQ(255, (u8)s[0]);
    EXPECT_EQ(std::string("\0\0", 2), s.substr(s.size() - 2));

    PrSetString(PR_STRING_SLOT_ORDER, std::u16string(300, u'y').c_str());
    PrSetNumber(29, 77);
    std::string b = Built(PR_SCOPE_ACCOUNT);
    PrStart();
    LoadBlock(PR_SCOPE_ACCOUNT, b);
    EXPECT_EQ(std::u16string(254, u'y'), PrGetString(PR_STRING_SLOT_ORDER));
    EXPECT_EQ(77u, PrGetNumber(29));
}

TEST_F(PrBlock, LoadedValuesAreToldButNotSaved) {
    PrSetNumber(29, 31);
    PrSetFlag(11, 0);
    std::string account = Built(PR_SCOPE_ACCOUNT), character = Built(PR_SCOPE_CHARACTER);
    PrStart();
    g_notices.clear();
    g_characterBlocks.clear();
    LoadBlock(PR_SCOPE_ACCOUNT, account);
    LoadBlock(PR_SCOPE_CHARACTER, character);
    EXPECT_EQ(1u, NoticesOf(PR_NOTICE_NUMBER).size());
    EXPECT_EQ(1u, NoticesOf(PR_NOTICE_FLAG).size());
    Advance(60000);
    EXPECT_TRUE(g_characterBlocks.empty());
}

TEST_F(PrBlock, CharacterBlocksAreSentWhole) {
    PrSetWindowFlag(93, 1);
    Advance(30001);
    ASSERT_EQ(1u, g_characterBlocks.size());
    EXPECT_EQ(Built(PR_SCOPE_CHARACTER), g_characterBlocks[0]);
}

}  // namespace
