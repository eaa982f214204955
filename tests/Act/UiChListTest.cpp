// The select screen's working list: the saved slot order read, repaired and written back, and
// the three sort orders.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Act/UiChList.h"
#include "Act/UiChSummary.h"
#include "Base/Rtl/Str.h"
#include "Net/Gc/GcInternal.h"
#include "Pr/Pr.h"
#include "Pr/PrFixture.h"
#include "Support/TestLog.h"

namespace {

// An entry of a name (empty: an empty slot) and, optionally, a player-versus-player summary.
UiChListEntry Entry(const char16_t* name, int pvp = -1) {
    UiChListEntry e;
    memset(&e, 0, sizeof e);
    e.order = -1;
    StrCopyW(e.summary.name, name, GC_NAME_CHARS);
    if (pvp >= 0) {
        UiChSummary s;
        u32 key[4] = {};
        s.Set((u32)pvp, 1, 877, 0, key, 0x00700000, pvp ? 0 : 2, 0, nullptr, nullptr, nullptr, 0, 5, 0);
        Array<u8> blob;
        s.Encode(&blob);
        memcpy(e.summary.appearance, blob.data, blob.count);
        e.summary.appearanceBytes = blob.count;
    }
    return e;
}

void Fill(Array<UiChListEntry>* list, std::vector<UiChListEntry> entries) {
    list->Truncate(0);
    for (auto& e : entries) list->Add(e);
}

std::vector<int> Orders(const Array<UiChListEntry>& list) {
    std::vector<int> v;
    for (u32 i = 0; i < list.count; i++) v.push_back(list.data[i].order);
    return v;
}

std::vector<std::u16string> Names(const Array<UiChListEntry>& list) {
    std::vector<std::u16string> v;
    for (u32 i = 0; i < list.count; i++) v.push_back(list.data[i].summary.name);
    return v;
}

// The saved order's bytes as stored.
std::string SavedBytes() {
    std::string b;
    for (const wchar* t = PrGetString(PR_STRING_SLOT_ORDER); t && *t; t++) {
        b += (char)(*t & 0xFF);
        b += (char)(*t >> 8);
    }
    while (!b.empty() && b.back() == 0) b.pop_back();
    return b;
}

void Save(const std::string& bytes) {
    std::u16string t;
    for (size_t i = 0; i < bytes.size(); i += 2)
        t += (char16_t)((u8)bytes[i] | (i + 1 < bytes.size() ? (u8)bytes[i + 1] << 8 : 0));
    PrSetString(PR_STRING_SLOT_ORDER, t.c_str());
}

class UiChList : public prtest::PrFixture {
protected:
    void SetUp() override {
        PrFixture::SetUp();
        Load();
    }
    Array<UiChListEntry> list_;
};

}  // namespace

// Saved bytes and the positions they give to a name-sorted list of four slots; an order that
// does not fit is completed with the lowest free positions and reported.
TEST_F(UiChList, SavedOrderGivesPositions) {
    struct Case {
        const char* what;
        std::string saved;
        std::vector<int> orders;
        bool valid;
    } cases[] = {
        {"none saved", "", {0, 1, 2, 3}, true},
        {"1, 3", "\x01\x03", {0, 2, 1, 3}, true},
        {"reversed", "\x02\x01", {1, 0, 2, 3}, true},
        {"a position used twice", "\x02\x02", {1, 0, 2, 3}, false},
        {"a position beyond the list", "\x05\x01", {1, 0, 2, 3}, false},
        {"more bytes than entries", "\x04\x03\x02\x01\x01\x01", {3, 2, 1, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Save(c.saved);
        Fill(&list_, {Entry(u"Ann"), Entry(u"Bo"), Entry(u""), Entry(u"")});
        EXPECT_EQ(c.valid, UiChListApplySavedOrder(&list_));
        EXPECT_EQ(c.orders, Orders(list_));
    }
}

// In the saved order the list is put by position, and a repaired order is written back at
// once; a fitting one is left as it is.
TEST_F(UiChList, SavedSortOrdersByPositionAndWritesARepairBack) {
    // Nothing saved yet: name order, then written so that the positions stay.
    Fill(&list_, {Entry(u"Ann"), Entry(u"Bo"), Entry(u"")});
    UiChListSort(&list_, UI_CH_SORT_SAVED);
    EXPECT_EQ(std::string("\x01\x02"), SavedBytes());
    // A character added since (sorting between the two) takes the second byte's position and
    // the later one shifts to the free slot; the new order is kept.
    Fill(&list_, {Entry(u"Ann"), Entry(u"Ben"), Entry(u"Bo"), Entry(u"")});
    UiChListSort(&list_, UI_CH_SORT_SAVED);
    EXPECT_EQ((std::vector<std::u16string>{u"Ann", u"Ben", u"Bo", u""}), Names(list_));
    EXPECT_EQ(std::string("\x01\x02\x03"), SavedBytes());

    Save("\x01\x03");
    Fill(&list_, {Entry(u"Ann"), Entry(u"Bo"), Entry(u""), Entry(u"")});
    UiChListSort(&list_, UI_CH_SORT_SAVED);
    EXPECT_EQ((std::vector<std::u16string>{u"Ann", u"", u"Bo", u""}), Names(list_));
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3}), Orders(list_));
    EXPECT_EQ(std::string("\x01\x03"), SavedBytes());

    Save("\x03\x03");
    Fill(&list_, {Entry(u"Ann"), Entry(u"Bo"), Entry(u"Cy"), Entry(u"")});
    UiChListSort(&list_, UI_CH_SORT_SAVED);
    EXPECT_EQ((std::vector<std::u16string>{u"Bo", u"Cy", u"Ann", u""}), Names(list_));
    // Written back in name order: Ann at 2, Bo at 0, Cy at 1.
    EXPECT_EQ(std::string("\x03\x01\x02", 3), SavedBytes());
}

// Writing stops at the first empty slot; a list of one entry is left alone.
TEST_F(UiChList, SavingStopsAtTheFirstEmptySlot) {
    Fill(&list_, {Entry(u"Ann"), Entry(u""), Entry(u"Bo")});
    list_.data[0].order = 2;
    list_.data[1].order = 0;
    list_.data[2].order = 1;
    UiChListSaveOrder(&list_);
    EXPECT_EQ(std::string("\x03"), SavedBytes());

    Fill(&list_, {Entry(u"Ann")});
    UiChListSort(&list_, UI_CH_SORT_SAVED);
    EXPECT_EQ((std::vector<int>{0}), Orders(list_));
}

// A saved order of more than the preference holds is read no further than it; a list longer
// than a byte can number keeps the positions that fit and says so.
TEST_F(UiChList, TheSavedOrderIsBoundedBothWays) {
    std::string many;
    for (int i = 0; i < 600; i++) many += (char)(i % 200 + 1);
    Save(many);
    EXPECT_EQ(255u, (u32)std::u16string(PrGetString(PR_STRING_SLOT_ORDER)).size());
    Fill(&list_, {});
    for (int i = 0; i < 300; i++) list_.Add(Entry(u"X"));
    UiChListApplySavedOrder(&list_);
    for (u32 i = 0; i < list_.count; i++) ASSERT_LT(list_.data[i].order, 300) << i;

    for (u32 i = 0; i < list_.count; i++) list_.data[i].order = (i32)i;
    TestLogCapture log;
    UiChListSaveOrder(&list_);
    std::string saved = SavedBytes();
    EXPECT_EQ(255u, saved.size());
    EXPECT_EQ('\xFF', saved.back());
    EXPECT_TRUE(log.Contains("UiChList"));
}

// By type: player-versus-player characters first, by name within each group; a character
// whose summary does not decode and empty slots go last, wherever the broken one starts.
TEST_F(UiChList, ByTypePutsPvpFirstAndEmptySlotsLast) {
    UiChListEntry broken = Entry(u"Aaa");
    broken.summary.appearanceBytes = 3;
    memcpy(broken.summary.appearance, "\x07\x00\x01", 3);
    for (u32 at = 0; at <= 6; at++) {
        SCOPED_TRACE(at);
        std::vector<UiChListEntry> entries = {Entry(u"", -1),   Entry(u"Zed", 1), Entry(u"Bob", 0),
                                              Entry(u"Amy", 1), Entry(u"Cat", 0), Entry(u"", -1)};
        entries.insert(entries.begin() + at, broken);
        Fill(&list_, entries);
        UiChListSort(&list_, UI_CH_SORT_TYPE);
        EXPECT_EQ((std::vector<std::u16string>{u"Amy", u"Zed", u"Bob", u"Cat", u"Aaa", u"", u""}), Names(list_));
    }

    // As built: untouched.
    Fill(&list_, {Entry(u"Zed"), Entry(u""), Entry(u"Amy")});
    UiChListSort(&list_, UI_CH_SORT_BUILT);
    EXPECT_EQ((std::vector<std::u16string>{u"Zed", u"", u"Amy"}), Names(list_));
}

namespace {

// The session's character list, as the login fills it: names, deleted ones marked.
void Characters(std::vector<std::pair<const char16_t*, u32>> list) {
    g_gc.characters.Truncate(0);
    for (auto& c : list) {
        GcCharacterSummary s;
        memset(&s, 0, sizeof s);
        s.deletionCountdown = c.second;
        StrCopyW(s.name, c.first, GC_NAME_CHARS);
        g_gc.characters.Add(s);
    }
}

}  // namespace

// A character about to be created takes its slot's byte before the first listed character whose
// name sorts after its own: after equal names, never among deleted characters' bytes.
TEST_F(UiChList, ANewCharacterGoesInByName) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char16_t*, u32>> characters;
        std::string saved;
        const char16_t* name;
        i32 slot;
        std::string want;
    } cases[] = {
        {"first of none", {}, "", u"Dara", 0, "\x01"},
        {"after every name", {{u"Ann", 0}, {u"Bo", 0}}, "\x02\x01", u"Cy", 4, "\x02\x01\x05"},
        {"before every name", {{u"Ann", 0}, {u"Bo", 0}}, "\x02\x01", u"Aa", 2, "\x03\x02\x01"},
        {"after an equal name", {{u"Ann", 0}, {u"Bo", 0}}, "\x02\x01", u"Ann", 3, "\x02\x04\x01"},
        {"deleted ones do not count", {{u"Ann", 0}, {u"Al", 3600}, {u"Bo", 0}}, "\x02\x01", u"Az", 5, "\x02\x06\x01"},
        {"a slot beyond a byte keeps the order", {{u"Ann", 0}}, "\x01", u"Bo", 255, "\x01"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Characters(c.characters);
        Save(c.saved);
        UiChListInsertNew(c.name, c.slot);
        EXPECT_EQ(c.want, SavedBytes());
    }
    g_gc.characters.Truncate(0);
}

// An account of more characters than the preference can number: what is written stays within
// the preference's room and keeps the bytes before the new one.
TEST_F(UiChList, ANewCharacterOnAFullOrderStaysInBounds) {
    std::vector<std::pair<const char16_t*, u32>> many(600, {u"Mm", 0});
    Characters(many);
    std::string saved;
    for (int i = 0; i < 600; i++) saved += (char)(i % 200 + 1);
    Save(saved);
    UiChListInsertNew(u"Aa", 7);
    std::string now = SavedBytes();
    EXPECT_LE(now.size(), 510u);
    EXPECT_LE(std::u16string(PrGetString(PR_STRING_SLOT_ORDER)).size(), 255u);
    EXPECT_GE(now.size(), 500u) << "the order is kept as far as it fits";
    ASSERT_FALSE(now.empty());
    EXPECT_EQ('\x08', now[0]);
    EXPECT_EQ(saved.substr(0, 100), now.substr(1, 100));
    g_gc.characters.Truncate(0);
}
