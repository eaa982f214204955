// The item channel: its formats as the server's own tables have them; item records built,
// refreshed, replaced and destroyed by their messages; the values passed on to the windows;
// the market store and the text cells; and what a message the model cannot take costs (the
// message, with a log line, never the connection or the process).
#include <math.h>

#include "Base/Rtl/Time.h"
#include "ItCli/ItCliTestHarness.h"
#include "Support/TestLog.h"

using namespace ittest;

namespace {

// Packs a modifier word: the id from bit 20 up, mid from bit 8, lo in the bottom byte, so W(0x24B,
// 3, 0) is 0x24B00300. Nothing is masked, so a mid above 0xFFF or a lo above 0xFF would spill into
// the field above it.
u32 W(u32 id, u32 mid, u32 lo) { return id << 20 | mid << 8 | lo; }

class ItCliProtocol : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        StartLocal();
    }
    // Hands out the pointer to the live record, not a copy. Look it up again after a message that
    // destroys or replaces the item.
    CItem* Record(u32 id) {
        CItem* r = nullptr;
        In([&] { r = ItCliItemFind(ItCliGetCtx(), id); });
        return r;
    }
    // Renders inside the lambda, so the test keeps a string of its own and not a pointer to coded
    // text. With quantity 0 the name takes the quantity the record holds.
    std::string NameOf(u32 id, u32 flags, u32 quantity = 0) {
        std::string s;
        In([&] { s = Render(ItCliItemGetName(id, flags, quantity)); });
        return s;
    }
};

}  // namespace

TEST_F(ItCliProtocol, ChannelHoldsTheItemFormatsAsTheServerReadsThem) {
    In([] {
        MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
        ASSERT_NE(nullptr, ch);
        for (const auto& e : ItemClientFormats()) {
            const MsgOutFormat* f = MsgChannelGetOutFormat(ch, e.first);
            // The ranges compared below start at codes + 1, so a count of 0 would put their end
            // before their start. The expected lists leave out the first code and hold count - 1
            // entries.
            ASSERT_NE(0u, f->count) << std::hex << e.first;
            EXPECT_EQ(e.second, std::vector<u32>(f->codes + 1, f->codes + f->count)) << std::hex << e.first;
        }
        for (const auto& e : ItemServerFormats()) {
            const MsgInFormat* f = MsgChannelGetInFormat(ch, e.first);
            ASSERT_NE(nullptr, f) << std::hex << e.first;
            EXPECT_EQ(e.second, std::vector<u32>(f->codes + 1, f->codes + f->count)) << std::hex << e.first;
        }
        MsgChannelRelease(ch);
    });
    // The loops check only the formats that are listed, so a row lost from either list would go
    // unnoticed without these totals.
    EXPECT_EQ(34u, ItemClientFormats().size());
    EXPECT_EQ(56u, ItemServerFormats().size());
}

TEST_F(ItCliProtocol, BaseRecordsGrowTheTableAndTakeTheirKind) {
    MakeItem(5, 2);
    // The count is the highest id used plus one: id 5 gives 6, and id 5000 below gives 5001.
    EXPECT_EQ(6u, Q([] { return ItCliGetCtx()->items.count; }));
    Item(0x162, {5000, 0x1000, 2, 0, 0, 0, 77, 0, 0});
    EXPECT_EQ(5001u, Q([] { return ItCliGetCtx()->items.count; }));
    // Three ways to be absent: a gap inside the grown table, id 0, and an id past the table's end.
    EXPECT_FALSE(Q([] { return ItCliItemExists(4000); }));
    EXPECT_FALSE(Q([] { return ItCliItemExists(0); }));
    EXPECT_FALSE(Q([] { return ItCliItemExists(9000); }));
    EXPECT_TRUE(Q([] { return ItCliItemExists(5000); }));
    // Kind plus one 0: no kind, whatever the byte says; otherwise the kind and its byte.
    EXPECT_EQ(ITCLI_KIND_NONE, Q([] { return (u32)ItCliItemGetKind(5000); }));
    // The message carried 77 here, but with a kind field of 0 the extra byte is not taken over.
    EXPECT_EQ(0u, Q([] { return (u32)ItCliItemGetKindExtra(5000); }));
    // The fields are id, model file, type, byte, word, kind plus one, kind extra, flags and value.
    // A kind field of 5 is therefore read back as kind 4, and only now does the 77 count.
    Item(0x162, {5000, 0x1000, 2, 3, 0x4455, 5, 77, 0x81, 12});
    EXPECT_EQ(4u, Q([] { return (u32)ItCliItemGetKind(5000); }));
    EXPECT_EQ(77u, Q([] { return (u32)ItCliItemGetKindExtra(5000); }));
    ItCliItemData d = Q([] { return *ItCliGetItemData(5000); });
    EXPECT_EQ(0x1000u, d.modelFileId);
    EXPECT_EQ(2u, d.type);
    EXPECT_EQ(3u, d.byte);
    EXPECT_EQ(0x4455u, d.word);
    EXPECT_EQ(0x81u, d.flags);
    EXPECT_EQ(12u, d.value);
}

TEST_F(ItCliProtocol, BaseRefreshKeepsThePlaceAndLosesTheDetails) {
    MakeInventory();
    MakeItem(20, 5, 0, {W(0x24B, 3, 0)}, 4);
    // Puts item 20 of inventory 7 into slot 2 of bag 710, which is row place 0. This is the place
    // that must outlive the refresh below.
    Item(0x141, {7, 20, 710, 2});
    Item(0x159, {20, 66});
    Item(0x13D, {20, u"Kept?"});
    // Notices pile up in g_seen, so it is emptied just before the step under test; otherwise those
    // of the setup would fail the exact comparison.
    g_seen.clear();
    Item(0x162, {20, 0x1000, 5, 0, 0, 0, 0, 0, 0});
    // The place and the second value stay; the custom name, modifiers and texts go; the
    // record waits for its next details.
    CItem* r = Record(20);
    EXPECT_EQ(0u, Q([] { return ItCliItemGetBagIndex(20); }));
    EXPECT_EQ(2u, Q([] { return (u32)ItCliItemGetSlot(20); }));
    EXPECT_TRUE(Q([] { return ItCliItemIsPlaced(20); }));
    EXPECT_EQ(66u, r->secondValue);
    EXPECT_EQ(nullptr, r->customName);
    EXPECT_EQ(nullptr, r->modifiers);
    EXPECT_EQ(nullptr, r->name);
    // The item was made with quantity 4; the refresh sets it back to 1 until new details arrive.
    EXPECT_EQ(1u, Q([] { return (u32)ItCliItemGetQuantity(20); }));
    // Between the base message and its details the record has no name, and asking for one is a
    // caller's error that asserts instead of returning an empty text.
    In([] { EXPECT_ED_ASSERT_IN(ItCliItemGetName(20, 3, 0), "ItCliApi"); });
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_ITEM_CHANGED, {20}}}), ItemNotices());
    // 0x165 for an id in use: the refresh, the details, then one change notice.
    g_seen.clear();
    // The first nine fields are those of 0x162; the rest are those of 0x164 without its id:
    // reference 9, quantity 3, the name and a modifier count of 0.
    Item(0x165, {20, 0x1000, 5, 0, 0, 0, 0, 0, 0, 9, 3, Name(41000), 0});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_ITEM_CHANGED, {20}}}), ItemNotices());
    EXPECT_EQ("2357(n1=3,c1={41000})", NameOf(20, 2, 0));
    EXPECT_EQ(0u, Q([] { return ItCliItemGetBagIndex(20); }));
    // 0x166 replaces: a new record, no change notice.
    g_seen.clear();
    // Id 21 is new and id 20 is in use, so both ways through 0x166 are shown to send no notice.
    Item(0x166, {21, 0x1000, 5, 0, 0, 0, 0, 0, 0, 9, 1, Name(41001), 0});
    Item(0x166, {20, 0x1000, 5, 0, 0, 0, 0, 0, 0, 9, 1, Name(41002), 0});
    EXPECT_TRUE(ItemNotices().empty());
    EXPECT_EQ("2365(c1={41002})", NameOf(20, 3, 0));
    // Unlike 0x162 and 0x165, which leave a placed item in its bag, 0x166 starts from a fresh
    // record that lies nowhere.
    EXPECT_EQ(ITCLI_PLACE_NONE, Q([] { return ItCliItemGetBagIndex(20); }));
}

TEST_F(ItCliProtocol, QuantityAndCustomNameRebuildTheirTexts) {
    MakeItem(20, 5, 0, {}, 1);
    g_seen.clear();
    Item(0x13C, {20, 6});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_ITEM_CHANGED, {20}}}), ItemNotices());
    // The cached name follows the quantity; the singular name stays.
    EXPECT_EQ("2365(c1={2357(n1=6,c1={40020})})", NameOf(20, 3, 0));
    const CodedString *name = nullptr, *desc = nullptr;
    // 0xFD is every low flag except 0x2, the one that brings in the quantity. The name comes back
    // without the 6, which shows that the singular text was not rebuilt from the plural one.
    In([&] { ItCliItemGetNameAndDesc(20, 0xFD, 0, 0, &name, &desc); });
    EXPECT_EQ("2365(c1={40020})", Render(name));
    // An empty custom name is a custom name still.
    Item(0x13D, {20, u""});
    EXPECT_TRUE(Q([] { return ItCliItemHasCustomName(20); }));
    Item(0x13D, {20, u"Grim"});
    std::string got;
    // No description is asked for here, so flag 0x4 makes the custom name the name itself, both as
    // the return value and through the pointer.
    In([&] { got = Render(ItCliItemGetNameAndDesc(20, 0x4, 0, 0, &name, nullptr)); });
    EXPECT_EQ("8(t1='Grim')", got);
    EXPECT_EQ("8(t1='Grim')", Render(name));
    // With a description the custom name is a line of it.
    In([&] { got = Render(ItCliItemGetDescription(20, 0x4, 0)); });
    EXPECT_EQ("2503(t1='Grim')", got);
    EXPECT_FALSE(Q([] { return ItCliItemCanCustomize(20); }));
}

TEST_F(ItCliProtocol, DestroyMessages) {
    MakeInventory();
    MakeItem(7, 5);
    MakeItem(9, 5);
    Item(0x141, {7, 9, 710, 1});
    g_seen.clear();
    // Both fields the same: only that notice, nothing destroyed.
    Item(0x161, {7, 7});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_DESTROY_SAME, {7}}}), ItemNotices());
    EXPECT_TRUE(Q([] { return ItCliItemExists(7); }));
    g_seen.clear();
    // A first field of 0 names no other party, so no DESTROY_OTHER follows. The item is taken out
    // of its bag before it is destroyed, and the first notice still tells where it lay: inventory
    // 7, item 9, bag place 0, slot 1.
    Item(0x161, {0, 9});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_ITEM_TAKEN, {7, 9, 0, 1}}, {ITCLI_NOTICE_ITEM_DESTROYED, {9}}}),
              ItemNotices());
    EXPECT_FALSE(Q([] { return ItCliItemExists(9); }));
    EXPECT_EQ(0u, Q([] { return ItCliGetBagUsedCount(0); }));
    g_seen.clear();
    // Item 7 was never placed, so no ITEM_TAKEN comes first; the nonzero first field adds its own
    // notice after the destruction.
    Item(0x161, {3, 7});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_ITEM_DESTROYED, {7}}, {ITCLI_NOTICE_DESTROY_OTHER, {3}}}), ItemNotices());
    // Taking out an id not in use does nothing.
    g_seen.clear();
    Item(0x150, {7, 9});
    EXPECT_TRUE(ItemNotices().empty());
}

TEST_F(ItCliProtocol, ValuesPassedOnToTheWindows) {
    // An empty notice list means the message must pass nothing on. 0x13F reports its first field
    // less 3, so 3 becomes 0 and 2 is silent; 0x15F reports only two equal, nonzero values. Byte
    // fields arrive as little-endian words filled up with zeros to three, so the eight bytes of
    // 0x167 become 1, 2, 0. Messages without fields send a single 0.
    struct Case {
        u32 message;
        Values v;
        std::vector<N> notices;
    } cases[] = {
        {0x139, {5}, {{ITCLI_NOTICE_BOOK, {5}}}},
        {0x13A, {5, 6}, {{ITCLI_NOTICE_VIEW_VALUES, {5, 6}}}},
        {0x13F, {2, 5}, {}},
        {0x13F, {3, 5}, {{ITCLI_NOTICE_WEAPON_BAR, {0, 5}}}},
        {0x140, {1, 2, 3}, {}},
        {0x158, {5, 6, 7}, {{ITCLI_NOTICE_MSG_158, {5, 6, 7}}}},
        {0x15F, {4, 4}, {{ITCLI_NOTICE_MATCHED, {4}}}},
        {0x15F, {0, 0}, {}},
        {0x15F, {4, 5}, {}},
        {0x167, {9, 20, V::Bytes(std::string("\1\0\0\0\2\0\0\0", 8))}, {{ITCLI_NOTICE_SALVAGE, {9, 20, 1, 2, 0}}}},
        {0x168, {}, {{ITCLI_NOTICE_MSG_168, {0}}}},
        {0x169, {}, {{ITCLI_NOTICE_MSG_169, {0}}}},
        {0x16A, {}, {{ITCLI_NOTICE_MSG_16A, {0}}}},
        {0x16B, {8}, {{ITCLI_NOTICE_MSG_16B, {8}}}},
        {0x16D, {1, 2}, {{ITCLI_NOTICE_MSG_16D, {1, 2}}}},
        {0x16E, {3, 4, V::Bytes(std::string("\7\0\0\0", 4))}, {{ITCLI_NOTICE_MSG_16E, {3, 4, 7, 0, 0}}}},
        {0x16F, {}, {{ITCLI_NOTICE_MSG_16F, {0}}}},
        {0x170, {}, {{ITCLI_NOTICE_MSG_170, {0}}}},
        {0x171, {9}, {{ITCLI_NOTICE_MSG_171, {9}}}},
    };
    for (const Case& c : cases) {
        g_seen.clear();
        Item(c.message, c.v);
        EXPECT_EQ(c.notices, ItemNotices()) << std::hex << c.message;
    }
}

TEST_F(ItCliProtocol, BagKindsTakeTheirRowPlaces) {
    // The inventory is opened bare, without MakeInventory, so that no bag already holds one of the
    // row places checked below.
    Item(0x147, {7, 0});
    // The fields are inventory, kind, row place, bag id, slot count and providing item. The two
    // single kinds ignore the place sent: 9 ends up at 5, and 0 at 6. A storage bag uses the place
    // it is given.
    Item(0x142, {7, ITCLI_BAG_SINGLE_5, 9, 55, 3, 0});
    Item(0x142, {7, ITCLI_BAG_SINGLE_6, 0, 56, 3, 0});
    Item(0x142, {7, ITCLI_BAG_STORAGE, 12, 57, 3, 0});
    // A kind outside 1-5 is kept but sits nowhere.
    Item(0x142, {7, 9, 2, 58, 3, 0});
    EXPECT_EQ(55u, Q([] { return ItCliGetBagId(5); }));
    EXPECT_EQ(56u, Q([] { return ItCliGetBagId(6); }));
    EXPECT_EQ(57u, Q([] { return ItCliGetBagId(12); }));
    // The bag of kind 9 asked for place 2, which stays empty; it can be found only by its id.
    EXPECT_EQ(0u, Q([] { return ItCliGetBagId(2); }));
    EXPECT_TRUE(Q([] { return ItCliBagFind(&ItCliGetCtx()->bags, 58) != nullptr; }));
}

TEST_F(ItCliProtocol, MarketStoreCommitsAndRemovesQuotes) {
    MakeItem(20, 5);
    g_seen.clear();
    // 0x15B only gathers quotes, and 0x15C commits whatever is waiting to the slot it names.
    // Nothing waits yet, so slot 2 is announced with 0 rows; the two quotes that follow both go to
    // slot 4.
    Item(0x15C, {2, 9});
    Item(0x15B, {20, 1, 2, 30});
    Item(0x15B, {21, 3, 4, 0});
    Item(0x15C, {4, 1});
    Item(0x15C, {6, 1});  // no slot 6
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_MARKET, {2, 0}}, {ITCLI_NOTICE_MARKET, {4, 2}}}), ItemNotices());
    In([] {
        ItCliMarketSlot* s = ItCliGetCtx()->markets.slots[4];
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(1u, s->value);
        ASSERT_EQ(2u, s->rows.count);
        // The last field of a quote is an age in seconds: 30 is stored as the time 30 seconds
        // before now.
        EXPECT_EQ(TimeGetSeconds2001() - 30, s->rows.data[0].time);
        // The commit empties the waiting list, so the next slot does not receive the same quotes
        // again.
        EXPECT_EQ(0u, ItCliGetCtx()->markets.pending.count);
    });
    // A replaced item loses its quote.
    g_seen.clear();
    // Item 20 had the first of slot 4's two rows. The notice still carries 2 although one row is
    // left afterwards, so the current count has to be read from the slot.
    Item(0x163, {20, 0x1000, 5, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_MARKET, {4, 2}}}), ItemNotices());
    EXPECT_EQ(1u, Q([] { return ItCliGetCtx()->markets.slots[4]->rows.count; }));
    // The session's end frees the slots, one notice for each.
    g_seen.clear();
    In([] { ItCliReset(); });
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_MARKET, {2, 0}}, {ITCLI_NOTICE_MARKET, {4, 0}}}), ItemNotices());
}

TEST_F(ItCliProtocol, TextCellsOfContentItems) {
    Item(0x13B, {12, 3, u"a", u"bb", u"", u"longer than seven"});
    // The item does not hold the texts itself: its 0x287 word gives content row 12, the row the
    // texts above were stored under.
    MakeItem(30, 43, 0, {W(0x287, 0, 12)});
    MakeItem(31, 43);
    const wchar* cells[4] = {};
    EXPECT_TRUE(Q([&] { return ItCliItemGetTextCell(30, 3, cells); }));
    EXPECT_EQ(u"a", Str(cells[0]));
    EXPECT_EQ(u"bb", Str(cells[1]));
    EXPECT_EQ(u"", Str(cells[2]));
    // A text cell keeps seven characters, here the six letters of the word and the space after it.
    EXPECT_EQ(u"longer ", Str(cells[3]));
    EXPECT_FALSE(Q([&] { return ItCliItemGetTextCell(30, 4, cells); }));
    // A failed query clears the output cells, so the texts of the successful call before it cannot
    // be mistaken for an answer.
    EXPECT_EQ(nullptr, cells[0]);
    // Content row 33 means none.
    EXPECT_FALSE(Q([&] { return ItCliItemGetTextCell(31, 3, cells); }));
    // The session's end drops them.
    In([] { ItCliReset(); });
    // The item is made again after the reset, so the failure below comes from the dropped texts
    // and not from a missing item.
    MakeItem(30, 43, 0, {W(0x287, 0, 12)});
    EXPECT_FALSE(Q([&] { return ItCliItemGetTextCell(30, 3, cells); }));
}

TEST_F(ItCliProtocol, FilesWithNothingToFetchAreAnnouncedAtOnce) {
    // Without a downloader nothing is outstanding: its callback comes within the queueing,
    // and each item with a new file is announced, the later ones too.
    In([] { ItCliEnableFileNotices(); });
    g_seen.clear();
    // Items 30 and 31 share a file, so only 30 is announced; 32 brings a new file and is announced
    // in its turn. 0x13E leads to no such notice.
    Item(0x162, {30, 0x80005001, 5, 0, 0, 0, 0, 0, 0});
    Item(0x162, {31, 0x80005001, 5, 0, 0, 0, 0, 0, 0});
    Item(0x162, {32, 0x80005002, 5, 0, 0, 0, 0, 0, 0});
    Item(0x13E, {33, 0x5003});
    EXPECT_EQ((std::vector<N>{{ITCLI_NOTICE_FILES_READY, {30}}, {ITCLI_NOTICE_FILES_READY, {32}}}),
              ItemNotices({ITCLI_NOTICE_FILES_READY}));
    // The callback has already run, so no idle registration may be left behind.
    EXPECT_EQ(0u, Q([] { return ItCliGetCtx()->files.idleRegistered; }));
}

TEST_F(ItCliProtocol, MessagesTheModelCannotTakeAreDropped) {
    MakeInventory();
    MakeItem(20, 5);
    MakeItem(21, 5);
    MakeItem(40, 3);
    // Item 20 fills slot 0 and item 21 stays loose, which gives the cases below a taken slot, a
    // placed item and an unplaced one. Bag 710 has four slots, so slot 4 is the first one past its
    // end.
    Item(0x141, {7, 20, 710, 0});
    u32 nan;
    float f = NAN;
    // Message fields are 32-bit words, so a float has to travel as its bit pattern; a plain
    // conversion would change the value or, for NaN and -2, be undefined.
    memcpy(&nan, &f, 4);
    u32 minus;
    f = -2.0f;
    memcpy(&minus, &f, 4);
    struct Case {
        u32 message;
        Values v;
        const char* why;
    } cases[] = {
        {0x162, {30, 0, 5, 0, 0, 0, 0, 0, 0}, "file id 0"},
        {0x162, {30, 0x1000, 47, 0, 0, 0, 0, 0, 0}, "item type"},
        {0x162, {30, 0x1000, 5, 0, 0, 1499, 0, 0, 0}, "item kind"},
        {0x162, {0, 0x1000, 5, 0, 0, 0, 0, 0, 0}, "item id"},
        {0x162, {ITCLI_ITEM_ID_LIMIT, 0x1000, 5, 0, 0, 0, 0, 0, 0}, "item id"},
        {0x164, {30, 0, 1, Name(9), 0}, "not in use"},
        {0x164, {20, 0, 1, u"plain text", 0}, "base name"},
        {0x165, {30, 0x1000, 5, 0, 0, 0, 0, 0, 0, 0, 1, u"", 0}, "base name"},
        {0x141, {7, 21, 710, 0}, "slot"},
        {0x141, {7, 21, 710, 4}, "slot"},
        {0x141, {7, 21, 999, 1}, "no inventory, item or bag"},
        {0x141, {8, 21, 710, 1}, "no inventory, item or bag"},
        {0x141, {7, 20, 711, 1}, "placed already"},
        {0x142, {7, ITCLI_BAG_CARRIED, 1, 800, 4, 0}, "row place taken"},
        {0x142, {7, ITCLI_BAG_CARRIED, 5, 800, 4, 0}, "row place"},
        {0x142, {7, ITCLI_BAG_STORAGE, 3, 800, 4, 0}, "row place"},
        {0x142, {7, ITCLI_BAG_EQUIPMENT, 0, 800, 4, 0}, "row place taken"},
        {0x142, {7, ITCLI_BAG_CARRIED, 2, 800, 4, 55}, "providing item"},
        {0x142, {8, ITCLI_BAG_CARRIED, 2, 800, 4, 0}, "no inventory"},
        {0x147, {7, 0}, "inventory exists"},
        {0x145, {8}, "no inventory"},
        {0x14A, {7, 4, 20, 0}, "weapon set"},
        {0x14B, {7, 4}, "weapon set"},
        {0x14F, {7, 1, 5}, "row place"},
        {0x149, {7, 0, 800, 4, 40}, "row place taken"},
        {0x149, {7, 5, 800, 4, 40}, "row place"},
        {0x150, {7, 21}, "not placed"},
        {0x155, {7, 20, 21}, "not placed"},
        {0x155, {7, 20, 20}, "not placed"},
        {0x157, {7, 20, 710, 3}, "provides no bag"},
        {0x14E, {7, 21, 710, 0}, "slot"},
        {0x13B, {ITCLI_TEXT_ROW_LIMIT, 0, u"", u"", u"", u""}, "content row"},
        {0x13C, {99, 3}, "not in use"},
        {0x13D, {99, u"x"}, "not in use"},
        {0x13E, {20, 0}, "file id"},
        {0x138, {20, 5, nan}, "duration"},
        {0x138, {20, 5, minus}, "duration"},
        {0x138, {99, 5, 0}, "not in use"},
        {0x159, {99, 5}, "not in use"},
        {0x15D, {99, 5}, "not in use"},
        {0x15E, {99, 5}, "not in use"},
        {0x161, {0, 99}, "not in use"},
    };
    // All cases run against one model, and none may change it: a case that got through could make
    // a later one fail for a different reason. The capture is new for each case, so a log line
    // from an earlier message cannot satisfy the check.
    for (const Case& c : cases) {
        TestLogCapture log;
        g_seen.clear();
        Item(c.message, c.v);
        char head[64];
        snprintf(head, sizeof head, "ItCli: message 0x%X dropped: ", c.message);
        EXPECT_TRUE(log.Contains(std::string(head))) << std::hex << c.message << " " << c.why;
        EXPECT_TRUE(log.Contains(c.why)) << std::hex << c.message << " " << c.why;
        EXPECT_TRUE(ItemNotices().empty()) << std::hex << c.message;
    }
    // A base with file id 0 is logged as the item client always logged it.
    TestLogCapture log;
    // The top bit is not part of the file id, so 0x80000000 counts as file id 0 just as a plain 0
    // does.
    Item(0x162, {30, 0x80000000, 5, 0, 0, 0, 0, 0, 0});
    EXPECT_TRUE(log.Has(2, "FileId=0, type=5"));
    Item(0x165, {30, 0, 6, 0, 0, 0, 0, 0, 0, 0, 1, Name(9), 0});
    EXPECT_TRUE(log.Contains("FileId=0, item name=")) << "0x165";
    EXPECT_FALSE(Q([] { return ItCliItemExists(30); }));
    // The model is as it was.
    EXPECT_EQ(1u, Q([] { return ItCliGetBagUsedCount(0); }));
    EXPECT_EQ(20u, Q([] { return ItCliGetCtx()->player->bags[0]->slots.data[0]->id; }));
}

TEST_F(ItCliProtocol, TablesThatGrowOnTheServersWordAreCapped) {
    TestLogCapture log;
    Item(0x147, {7, 0});
    // Kind 9 takes no row place, so these bags can fill the id table to its limit without being
    // refused for a place already taken.
    for (u32 i = 0; i < ITCLI_BAG_LIMIT; i++) Item(0x142, {7, 9, 0, 1000 + i, 1, 0});
    Item(0x142, {7, 9, 0, 5000, 1, 0});
    EXPECT_TRUE(log.Contains("0x142 dropped: bag table full"));
    // A bag made again under its id is no new bag.
    log.Clear();
    Item(0x142, {7, 9, 0, 1000, 2, 0});
    EXPECT_FALSE(log.Contains("dropped"));
    // No 0x15C comes in between, so the quotes keep waiting and add up. Equal quotes are not
    // merged: exactly ITCLI_QUOTE_LIMIT of them are accepted and the next one is refused.
    for (u32 i = 0; i < ITCLI_QUOTE_LIMIT; i++) Item(0x15B, {1, 2, 3, 4});
    EXPECT_FALSE(log.Contains("dropped"));
    Item(0x15B, {1, 2, 3, 4});
    EXPECT_TRUE(log.Contains("0x15B dropped: too many quotes"));
}

TEST_F(ItCliProtocol, RecordsBeyondWhatTheDecoderLetsThroughAreDropped) {
    // A fuzzed record may hold counts the message layer would never decode.
    MakeItem(20, 5);
    MakeInventory();
    In([] { ItCliRequestEquipTemplate(ItCliInvId{7}); });
    // Builds the record by hand, the message id and then little-endian words, and calls the
    // handler directly, so counts the decoder would refuse still reach it. The zeros up to 2048
    // bytes give the handler memory to read behind a short word list.
    auto deliver = [&](u32 id, std::vector<u32> words) {
        std::string rec = Le32(id);
        for (u32 w : words) rec += Le32(w);
        rec.resize(2048, 0);
        In([&] {
            MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
            // The handler answers 1 even for a message it drops; the refusal shows only in the
            // log.
            EXPECT_EQ(1, MsgChannelGetInFormat(ch, id)->handler(rec.data(), nullptr));
            MsgChannelRelease(ch);
        });
    };
    TestLogCapture log;
    deliver(0x160, {7, 8});
    EXPECT_TRUE(log.Contains("0x160 dropped: entry count"));
    // One entry passes the first check, so this record gets as far as the upgrade count inside the
    // entry.
    deliver(0x160, {7, 1, 0, 1, 4, 1, 2, 3, 0});
    EXPECT_TRUE(log.Contains("0x160 dropped: upgrade count"));
    // The template was requested above, yet neither refused answer may leave a partly filled one
    // behind.
    EXPECT_FALSE(Q([] { return ItCliHasEquipTemplate(ItCliInvId{7}); }));
    // Details of 65 modifier words.
    std::vector<u32> details = {20, 0, 1};
    std::u16string name = Name(9);
    name.resize(64, 0);
    // Packs the 64 UTF-16 units of the name field two to a word, the earlier one in the low half,
    // so that little-endian output puts them back in order. The 32 words bring the modifier count
    // to the position where the handler reads it.
    for (size_t i = 0; i < 64; i += 2) details.push_back(name[i] | (u32)name[i + 1] << 16);
    details.push_back(65);
    deliver(0x164, details);
    EXPECT_TRUE(log.Contains("0x164 dropped: modifier count"));
    // A modifier list that carries the end mark is cut there.
    Item(0x164, {20, 0, 1, Name(9), 3, W(0x210, 0, 4), ITEM_MODIFIER_END, W(0x210, 0, 5)});
    EXPECT_TRUE(log.Contains("modifier list cut at word 1"));
    // The two words kept are the first modifier and the end mark; the word behind the mark is
    // gone.
    EXPECT_EQ(2u, Record(20)->modifierCount);
}
