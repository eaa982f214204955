// The account pages: the checks of a new account's personal data and login, the choice on
// the link page, and the records the pages fill for the store's requests.
#include "Exe/OsTime.h"
#include "Gm/Store/StoreFixture.h"

namespace storetest {
namespace storeaccounttest {
namespace {

// Countries and states of the tests' own: eight well-known codes among the countries, the
// states ending with "Ot".
const char16_t* const kKnown[] = {u"US", u"GB", u"ES", u"IT", u"DE", u"FR", u"CA", u"NL", u"BE"};
std::u16string g_codes[196], g_states[61];
const wchar* CountryCode(u32 i) { return i < 196 ? g_codes[i].c_str() : nullptr; }
const CodedString* CountryName(u32 i) { return i < 196 ? TextFromId(5000 + i) : nullptr; }
const wchar* StateCode(u32 i) { return i < 61 ? g_states[i].c_str() : nullptr; }
const CodedString* StateName(u32 i) { return i < 61 ? TextFromId(6000 + i) : nullptr; }
const StoreListCalls kLists = {CountryName, CountryCode, StateName, StateCode};

enum : u32 {
    COUNTRY = 1,
    MONTH = 2,
    DAY = 3,
    YEAR = 4,
    STATE = 5,
    NAME1 = 8,
    NAME2 = 9,
    ADDRESS1 = 10,
    ADDRESS2 = 11,
    CITY = 12,
    POSTAL = 13,
    REGION = 14,
    PHONE = 15,
    EMAIL = 16
};
enum : u32 { HINT_NAMES = 23, HINT_BIRTH = 24, HINT_ADDRESS = 25, HINT_PHONE = 26, HINT_EMAIL = 27 };

class StoreAccountPages : public StoreFixture {
protected:
    void SetUp() override {
        StoreFixture::SetUp();
        for (u32 i = 0; i < 196; i++) {
            char16_t code[3] = {(char16_t)(u'A' + i / 26), (char16_t)(u'A' + i % 26), 0};
            g_codes[i] = i < sizeof kKnown / sizeof kKnown[0] ? kKnown[i] : code;
        }
        for (u32 i = 0; i < 61; i++) {
            char16_t code[3] = {(char16_t)(u'S'), (char16_t)(u'A' + i % 26), 0};
            g_states[i] = i == 60 ? u"Ot" : i == 5 ? u"DE" : i == 9 ? u"CA" : code;
        }
        StoreSetListCalls(&kLists);
    }
    void TearDown() override {
        StoreSetListCalls(nullptr);
        StoreFixture::TearDown();
    }

    HFrame OpenPage(i32 state, u32 page) {
        StartStoreUi();
        OpenToStart();
        In([&] { StoreTestSetState(store_, state, -1); });
        Frames(2);
        return Page(page);
    }
    // Chooses the entry of a code, as the user does.
    void ChooseCode(HFrame list, const wchar* code, u32 isState) {
        In([&] {
            StoreSelectCode(list, code, isState, -1);
            FrNotifyParent(list, 6, (void*)(intptr_t)StoreListSelection(list), nullptr);
        });
    }
    // 1 normal, 3 severe.
    u32 Hint(HFrame page, u32 id) {
        u32 cell = 0;
        In([&] { FrSendMsg(FrGetChild(FrGetChild(page, id), 0), 71, nullptr, &cell); });
        return cell;
    }
};

// A birth date exactly 13 years back is accepted, a day later refused; a date that does not
// exist is refused however old it makes the player.
TEST_F(StoreAccountPages, BirthDateOfThirteenYears) {
    HFrame page = OpenPage(STORE_STATE_CREATE_NEW, STORE_PAGE_CREATE_NEW);
    ASSERT_NE(0u, page);
    u32 y, m, d;
    In([&] { StoreToday(&y, &m, &d); });
    auto birth = [&](u32 year, u32 month, u32 day) {
        Choose(C(page, YEAR), (i32)(year - 1900));
        Choose(C(page, MONTH), (i32)month - 1);
        Choose(C(page, DAY), (i32)day - 1);
        return Hint(page, HINT_BIRTH);
    };
    EXPECT_EQ(3u, Hint(page, HINT_BIRTH));
    EXPECT_EQ(1u, birth(y - 13, m, d));
    // The next day thirteen years back.
    OsTimeFields f{y - 13, m, d, 0, 12, 0, 0};
    OsTimeToFields(&f, OsTimeFieldsToFileTime(&f) + 864000000000ull);
    EXPECT_EQ(3u, birth(f.year, f.month, f.day));
    EXPECT_EQ(1u, birth(1990, 2, 28));
    EXPECT_EQ(3u, birth(1990, 2, 31));
    EXPECT_EQ(1u, birth(1992, 2, 29));
    EXPECT_EQ(3u, birth(1990, 2, 29));
}

// The phone field loses every character that is not a digit, space, bracket, sign or
// separator at once; it is valid with more than eight digits.
TEST_F(StoreAccountPages, PhoneIsCleanedAndNeedsNineDigits) {
    HFrame page = OpenPage(STORE_STATE_CREATE_NEW, STORE_PAGE_CREATE_NEW);
    struct Case {
        const char16_t* typed;
        const char16_t* kept;
        u32 hint;
    } cases[] = {{u"+44 (20) 7946-0018", u"+44 (20) 7946-0018", 1},
                 {u"1234 5678", u"1234 5678", 3},
                 {u"12a34b56c789", u"123456789", 1},
                 {u"030/1234x56", u"030/1234x56", 1},
                 {u"phone", u"", 3}};
    for (const Case& c : cases) {
        SetText(C(page, PHONE), c.typed);
        EXPECT_EQ(std::u16string(c.kept), FieldText(C(page, PHONE)));
        EXPECT_EQ(c.hint, Hint(page, HINT_PHONE));
    }
}

// The address needs a country other than "__"; the United States show their state list and,
// for state "Ot", the region field, which is then needed too.
TEST_F(StoreAccountPages, AddressNeedsCountryAndRegion) {
    HFrame page = OpenPage(STORE_STATE_CREATE_NEW, STORE_PAGE_CREATE_NEW);
    SetText(C(page, ADDRESS1), u"1 Harbour Road");
    SetText(C(page, CITY), u"Lionsgate");
    SetText(C(page, POSTAL), u"12345");
    EXPECT_EQ(3u, Hint(page, HINT_ADDRESS));
    ChooseCode(C(page, COUNTRY), u"DE", 0);
    EXPECT_EQ(1u, Hint(page, HINT_ADDRESS));
    EXPECT_FALSE(Shown(C(page, STATE)));
    EXPECT_FALSE(Shown(C(page, REGION)));
    ChooseCode(C(page, COUNTRY), u"US", 0);
    EXPECT_TRUE(Shown(C(page, STATE)));
    ChooseCode(C(page, STATE), u"Ot", 1);
    EXPECT_TRUE(Shown(C(page, REGION)));
    EXPECT_EQ(3u, Hint(page, HINT_ADDRESS));
    SetText(C(page, REGION), u"Guam");
    EXPECT_EQ(1u, Hint(page, HINT_ADDRESS));
    ChooseCode(C(page, COUNTRY), u"__", 0);
    EXPECT_EQ(3u, Hint(page, HINT_ADDRESS));
    // A country other than the United States writes state "Ot" and no region.
    ChooseCode(C(page, COUNTRY), u"DE", 0);
    StoreAccountRecord r{};
    In([&] { FrSendMsg(page, 70, nullptr, &r); });
    EXPECT_EQ(u"Ot", std::u16string(r.stateCode));
    EXPECT_EQ(u"", std::u16string(r.region));
    EXPECT_EQ(u"DE", std::u16string(r.countryCode));
    EXPECT_EQ(u"1 Harbour Road", std::u16string(r.address1));
}

// The country and state lists' order: "__", CA, FR, DE, IT, ES, GB and US first in this order,
// then the others by name without regard to the case of A-Z.
TEST_F(StoreAccountPages, CountryOrder) {
    struct Item {
        std::u16string code, name;
    };
    std::vector<Item> items = {{u"NL", u"netherlands"}, {u"US", u"United States"}, {u"GB", u"Britain"},
                               {u"AT", u"Austria"},     {u"ES", u"Spain"},         {u"IT", u"Italy"},
                               {u"__", u"(none)"},      {u"DE", u"Germany"},       {u"FR", u"France"},
                               {u"BE", u"belgium"},     {u"CA", u"Canada"}};
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        return StoreCountryOrder(b.code.c_str(), b.name.c_str(), a.code.c_str(), a.name.c_str()) != 0;
    });
    std::vector<std::u16string> order;
    for (const Item& i : items) order.push_back(i.code);
    EXPECT_EQ(
        (std::vector<std::u16string>{u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US", u"AT", u"BE", u"NL"}),
        order);
    EXPECT_EQ(0u, StoreCountryOrder(u"DE", u"Delaware", u"AL", u"Alabama"));
    EXPECT_EQ(1u, StoreCountryOrder(u"AK", u"alaska", u"AL", u"Alabama"));
}

// Fields hold what fits their record: every typed character that a field keeps reaches the
// record.
TEST_F(StoreAccountPages, NothingTypedIsCut) {
    HFrame page = OpenPage(STORE_STATE_CREATE_NEW, STORE_PAGE_CREATE_NEW);
    const std::u16string forty(40, u'a');
    struct Case {
        u32 field;
        u32 kept;
        size_t offset;  // of the record's text
    } cases[] = {{NAME1, 27, offsetof(StoreAccountRecord, nameLine1)},
                 {ADDRESS2, 31, offsetof(StoreAccountRecord, address2)},
                 {CITY, 27, offsetof(StoreAccountRecord, city)},
                 {POSTAL, 11, offsetof(StoreAccountRecord, postalCode)}};
    for (const Case& c : cases) {
        SetText(C(page, c.field), forty);
        EXPECT_EQ(c.kept, FieldText(C(page, c.field)).size());
        StoreAccountRecord r{};
        In([&] { FrSendMsg(page, 70, nullptr, &r); });
        EXPECT_EQ(FieldText(C(page, c.field)), std::u16string((const wchar*)((const u8*)&r + c.offset)));
    }
}

// The login name: more than four characters, a letter first. The password: more than seven,
// a letter first and a non-letter after it, and the same text again.
TEST_F(StoreAccountPages, LoginAndPasswordRules) {
    HFrame page = OpenPage(STORE_STATE_CREATE_LOGIN, STORE_PAGE_CREATE_LOGIN);
    ASSERT_NE(0u, page);
    struct Name {
        const char16_t* name;
        u32 hint;
    } names[] = {{u"abcde", 1}, {u"abcd", 3}, {u"1abcde", 3}, {u"Zx123", 1}};
    for (const Name& n : names) {
        SetText(C(page, 2), n.name);
        EXPECT_EQ(n.hint, Hint(page, 11)) << (int)n.hint;
    }
    struct Password {
        const char16_t* first;
        const char16_t* again;
        u32 hint;
    } passwords[] = {{u"abcdefg1", u"abcdefg1", 1}, {u"abcdefgh", u"abcdefgh", 3}, {u"1bcdefgh", u"1bcdefgh", 3},
                     {u"abcdef1", u"abcdef1", 3},   {u"Abcdefg1", u"abcdefg1", 3}, {u"abcdefg1", u"abcdefg2", 3}};
    for (const Password& p : passwords) {
        SetText(C(page, 3), p.first);
        SetText(C(page, 4), p.again);
        EXPECT_EQ(p.hint, Hint(page, 12));
    }
}

// The link page: the new-account choice greys and disables both fields and tells the store
// (which then offers the new account); the existing-account choice enables them, focuses the
// name and leads to the login.
TEST_F(StoreAccountPages, LinkChoice) {
    StartStoreUi();
    g_offerAll = true;
    g_server.openResult = 176;
    OpenToStart();
    StoreCart* cart = Cart();
    In([&] { cart->Add(0); });
    Notify(Page(STORE_PAGE_NAV_BAR), 70);
    ASSERT_EQ(STORE_STATE_LINK_OFFER, State());
    HFrame page = Page(STORE_PAGE_LINK_EXISTING);
    In([&] { FrSendMsg(C(page, 2), 70, nullptr, nullptr); });
    EXPECT_FALSE(Enabled(C(page, 3)));
    EXPECT_FALSE(Enabled(C(page, 4)));
    EXPECT_EQ(STORE_STATE_LINK_OFFER, State());
    EXPECT_EQ(STORE_STATE_CREATE_NEW, View().next);
    In([&] { FrSendMsg(C(page, 1), 70, nullptr, nullptr); });
    EXPECT_TRUE(Enabled(C(page, 3)));
    EXPECT_TRUE(Enabled(C(page, 4)));
    HFrame focus = 0;
    In([&] { focus = FrGetFocus(); });
    EXPECT_EQ(C(C(page, 3), 0), focus);
    EXPECT_EQ(STORE_STATE_LINK_LOGIN, State());
    EXPECT_EQ(-1, View().next);
    SetText(C(page, 3), u"player@duskmere.test");
    SetText(C(page, 4), u"secret1");
    EXPECT_EQ(STORE_NEXT_OWN_BUTTON, View().next);
    StoreLinkRecord r{};
    In([&] { FrSendMsg(page, 71, nullptr, &r); });
    EXPECT_EQ(u"player@duskmere.test", std::u16string(r.name));
    EXPECT_EQ(u"secret1", std::u16string(r.password));
}

}  // namespace
}  // namespace storeaccounttest
}  // namespace storetest
