// The store's tests: the interface started on the game thread (UiFixture) with the session
// against the loopback authentication server, which answers the store's requests as a test
// sets them up; a product table, the account's masks and features and the offer switch of
// the test's own; the store frame opened under a host frame that records what the store tells
// its parent; and the store's notices recorded as they pass.
#pragma once
#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Gm/GmTestShell.h"
#include "Gm/Store/Store.h"
#include "Gm/Store/StoreInt.h"
#include "Ui/UiGame.h"
#include "Ui/UiTestHarness.h"
#include "Ui/UiTestText.h"

namespace storetest {

using namespace uitest;
using gctest::Message;
using gctest::Peer;
using gctest::V;

// ---- the product table ----

struct Products {
    ConstStoreRec recs[STORE_PRODUCTS] = {};
    const ConstStoreRec* sorted[STORE_PRODUCTS] = {};
    ConstStoreGroup groups[2] = {};
    u32 groupCount = 0;
    // Groups by category (0 then 1), each in product order.
    void Build() {
        u32 n = 0;
        groupCount = 0;
        for (u32 c = 0; c < 2; c++) {
            u32 first = n;
            for (u32 p = 0; p < STORE_PRODUCTS; p++)
                if (recs[p].type == c) sorted[n++] = &recs[p];
            if (n > first) groups[groupCount++] = ConstStoreGroup{&sorted[first], &sorted[n - 1]};
        }
    }
};
inline Products g_products;
inline const ConstStoreRec* TestProduct(u32 p) { return p < STORE_PRODUCTS ? &g_products.recs[p] : nullptr; }
inline u32 TestGroupCount() { return g_products.groupCount; }
inline ConstStoreGroup TestGroup(u32 g) { return g < g_products.groupCount ? g_products.groups[g] : ConstStoreGroup{}; }
inline const StoreProductCalls kTestProducts = {TestProduct, TestGroupCount, TestGroup};

// The catalogue's category 1 as the store's own lists name it; the rest is category 0.
inline bool InCategory1(u32 p) {
    static const u32 k[] = {90, 91, 92, 87, 88, 89, 83, 86, 84, 80, 85, 81, 82, 76, 74, 75, 79, 77,
                            78, 73, 71, 72, 70, 68, 69, 61, 58, 59, 60, 62, 56, 49, 54, 55, 37, 38,
                            39, 40, 41, 42, 19, 50, 51, 52, 53, 57, 93, 94, 95, 96, 97, 98, 99};
    return std::find(std::begin(k), std::end(k), p) != std::end(k);
}

// Every product in region 0, name text 1000 + p, short text 2000 + p, the most at once as
// the catalogue sets them.
inline void DefaultProducts() {
    for (u32 p = 0; p < STORE_PRODUCTS; p++) {
        ConstStoreRec& r = g_products.recs[p];
        r = ConstStoreRec{};
        r.id = p;
        r.type = InCategory1(p) ? 1 : 0;
        u8 most = 1;
        if (p == 19) most = 26;
        else if (p >= 58 && p <= 60) most = 250;
        else if (p == 61) most = 4;
        else if (p >= 87 && p <= 89) most = 8;
        r.pad[0] = most;
        r.values[1] = 1000 + p;
        r.values[2] = 2000 + p;
    }
    g_products.Build();
}

// ---- the account ----

struct Account {
    u64 mask1 = 0, mask2 = 0;
    std::map<u32, u32> features;
    i32 territory = 1;
    u32 language = 0;
};
inline Account g_account;
inline u64 TestMask1() { return g_account.mask1; }
inline u64 TestMask2() { return g_account.mask2; }
inline u32 TestFeature(u32 id) {
    auto it = g_account.features.find(id);
    return it == g_account.features.end() ? 0 : it->second;
}
inline i32 TestTerritory() { return g_account.territory; }
inline u32 TestLanguage() { return g_account.language; }
inline const StoreAccountCalls kTestAccount = {TestMask1, TestMask2, TestFeature, TestTerritory, TestLanguage};

inline bool g_offerAll = false;
inline u32 OfferAll(u32) { return g_offerAll ? 1 : 0; }

// ---- what the store tells its parent and broadcasts ----

struct Seen {
    u32 code;
    uintptr_t in;
};
inline std::vector<Seen> g_parentSaw;     // notifications to the host frame
inline std::vector<Seen> g_storeNotices;  // the store's notices (0x2000xxxx)

inline u32 HostProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_CLASS_QUERY) *((FrClassInfo*)in)->style |= 0x80;
    if (r->message == FR_MSG_NOTIFY) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->childId == 4 && n->code > 5) g_parentSaw.push_back({n->code, (uintptr_t)n->in});
    }
    if (r->message >= STORE_NTF_CART_ADDED && r->message <= STORE_NTF_LOGIN_PAGES && r->message != STORE_NTF_GET_CART &&
        r->message != STORE_NTF_GET_CATEGORY)
        g_storeNotices.push_back({r->message, (uintptr_t)in});
    return FrDefProc(r, in, out);
}

inline size_t CountNotices(u32 code) {
    return (size_t)std::count_if(g_storeNotices.begin(), g_storeNotices.end(),
                                 [&](const Seen& s) { return s.code == code; });
}

// ---- the server's side of the store requests ----

inline std::string Words(std::initializer_list<u32> words) {
    std::string s;
    for (u32 w : words)
        for (u32 k = 0; k < 4; k++) s += (char)(w >> (8 * k));
    return s;
}
inline u32 FloatBits(float f) {
    u32 b;
    memcpy(&b, &f, 4);
    return b;
}

// One catalogue entry: its code and the four prices of each of the three blocks.
struct Entry {
    u32 code;
    float a[4], b[4], c[4];
};

struct StoreServer {
    u32 openResult = 0;  // message 29
    u32 catalogueResult = 0;
    u32 currency = 1, offerState = 0;
    std::vector<Entry> catalogue;
    u32 accountResult = 0;  // messages 31 and 36
    // The quote (message 43): result, the eight words (word 2 the currency), the methods.
    u32 quoteResult = 0;
    u32 quoteWords[8] = {0, 0, 1, 0, 0, 0, 0, 0};
    std::vector<u32> methodCodes, methodValues;
    u32 payResult = 0;
    u32 payWords[8] = {0, 1234, 1, 0, 0, 0, 0, 0};
    u32 phoneResult = 0;
    u32 phoneWord = 0;
    std::u16string phoneCountry = u"GB";
    bool answerQuote = true;
    // Requests (by message id) whose answers wait until the test releases them.
    std::vector<u32> hold;
};
inline StoreServer g_server;

// The requests whose answers are held, in the order they came.
struct Held {
    Peer* peer;
    Message m;
};
inline std::mutex g_heldMutex;
inline std::vector<Held> g_held;

inline void AnswerRequest(Peer& p, const Message& m);

inline void AnswerStore(Peer& p, const Message& m) {
    AnswerHello(p, m);
    if (std::find(g_server.hold.begin(), g_server.hold.end(), m.id) != g_server.hold.end()) {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        g_held.push_back({&p, m});
        return;
    }
    AnswerRequest(p, m);
}

// The answer to a request as the server is set up at the time.
inline void AnswerRequest(Peer& p, const Message& m) {
    const u32 s = m.v.empty() ? 0 : (u32)m.v[0].n;
    const StoreServer& c = g_server;
    switch (m.id) {
    case 29: p.Send(3, {s, c.openResult}); break;
    case 39:
    case 48:
        for (const Entry& e : c.catalogue) {
            std::string blocks[3];
            for (u32 k = 0; k < 4; k++) {
                blocks[0] += Words({FloatBits(e.a[k])});
                blocks[1] += Words({FloatBits(e.b[k])});
                blocks[2] += Words({FloatBits(e.c[k])});
            }
            p.Send(35, {s, e.code, V::Bytes(blocks[0]), V::Bytes(blocks[1]), V::Bytes(blocks[2]), u""});
        }
        if (c.catalogueResult) p.Send(3, {s, c.catalogueResult});
        else p.Send(29, {s, c.offerState, c.currency});
        break;
    case 31:
    case 36:
        p.Send(28, {s, 0});
        p.Send(3, {s, c.accountResult});
        break;
    case 43: {
        if (!c.answerQuote) break;
        const u32* w = c.quoteWords;
        p.Send(30, {s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]});
        std::string values, codes;
        for (u32 v : c.methodValues) values += Words({v});
        for (u32 v : c.methodCodes) codes += Words({v});
        p.Send(31, {s, V::Bytes(values), V::Bytes(codes)});
        p.Send(3, {s, c.quoteResult});
        break;
    }
    case 51:
    case 54: {
        const u32* w = c.payWords;
        p.Send(30, {s, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7]});
        p.Send(3, {s, c.payResult});
        break;
    }
    case 52:
        p.Send(36, {s, c.phoneWord, 0, c.phoneCountry.c_str(), u"0900 123", u"5555"});
        p.Send(3, {s, c.phoneResult});
        break;
    case 45: p.Send(3, {s, 0}); break;
    default:
        // Every other request is refused, so that none waits for ever (messages that carry no
        // request serial are left alone).
        switch (m.id) {
        case 0:
        case 1:
        case 2:
        case 13:
        case 14:
        case 15:
        case 17:
        case 22:
        case 35:
        case 38:
        case 46:
        case 49: break;
        default:
            if (!m.v.empty()) p.Send(3, {s, 4});
            break;
        }
        break;
    }
}

class StoreFixture : public UiFixture {
protected:
    HFrame host_ = 0;
    HFrame store_ = 0;

    void SetUp() override {
        UiFixture::SetUp();
        GmShellInstall(UiShellCalls());
        g_products = Products{};
        DefaultProducts();
        g_account = Account{};
        g_offerAll = false;
        g_server = StoreServer{};
        g_held.clear();
        g_parentSaw.clear();
        g_storeNotices.clear();
        StoreSetProductCalls(&kTestProducts);
        StoreSetAccountCalls(&kTestAccount);
        StoreSetOfferSwitch(OfferAll);
        memset(StorePriceTableA(), 0, 4 * STORE_PRODUCTS * sizeof(float));
        memset(StorePriceTableB(), 0, 4 * STORE_PRODUCTS * sizeof(float));
        memset(StorePriceTableC(), 0, 4 * STORE_PRODUCTS * sizeof(float));
    }
    void TearDown() override {
        UiFixture::TearDown();
        StoreSetProductCalls(nullptr);
        StoreSetAccountCalls(nullptr);
        StoreSetOfferSwitch(nullptr);
        StoreArtClear();
        GmShellInstall(nullptr);
    }

    // The interface with the store's server answers, and the host frame the store opens under.
    void StartStoreUi() {
        ASSERT_EQ(1u, StartUi());
        gctest::Script auth;
        auth.onMessage = AnswerStore;
        auth_->SetScript(auth);
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO));
        In([&] {
            host_ = FrCreate(Root(), 0, 77, HostProc, 0, u"StoreHost");
            for (u32 code = STORE_NTF_CART_ADDED; code <= STORE_NTF_LOGIN_PAGES; code++) FrRegisterNotice(host_, code);
        });
    }

    // Waits, drawing frames of 16 ms, until pred holds: the session's sends are rate-limited by
    // the program clock, which the frames move on.
    bool Wait(const std::function<bool()>& pred, int ms = 60000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            Advance(16);
            if (pred()) return true;
            usleep(200);
        }
        return false;
    }

    // Opens the store (it sends the store-open request at once).
    void Open(u32 context = 7, u32 offerFlags = 0, u32 openPromo = 0) {
        StoreOpenParams params{context, offerFlags, openPromo};
        In([&] { store_ = FrCreate(host_, 64, 4, StoreProc, (uintptr_t)&params, u"Store"); });
    }

    // Opens the store and waits for the catalogue: the start page.
    void OpenToStart(u32 offerFlags = 0, u32 openPromo = 0) {
        Open(7, offerFlags, openPromo);
        const u32 framesBefore = g_frames;
        ASSERT_TRUE(Wait([&] { return State() == STORE_STATE_START || State() == STORE_STATE_PROMO; }))
            << "state " << State() << " frames " << framesBefore << "-" << g_frames << " sent " << SentIds()
            << " notices " << NoticeCodes();
        Frames(20);
    }

    StoreView View() {
        StoreView v{};
        v.state = -1;
        In([&] { StoreGetView(store_, &v); });
        return v;
    }
    i32 State() { return View().state; }
    StoreCart* Cart() { return (StoreCart*)View().cart; }

    HFrame Page(u32 id) {
        HFrame c = 0;
        In([&] { c = store_ && FrIsValid(store_) ? FrGetChild(store_, id) : 0; });
        return c;
    }
    // A page counts as shown when it exists and has faded in.
    bool PageShown(u32 id) {
        HFrame c = Page(id);
        float o = 0;
        if (c) In([&] { o = FrGetOpacity(c); });
        return c && o > 0.99f;
    }
    bool Enabled(HFrame f) {
        u32 e = 0;
        In([&] { e = f && FrIsEnabled(f); });
        return e != 0;
    }

    HFrame C(HFrame parent, u32 id) {
        HFrame c = 0;
        In([&] { c = parent ? FrGetChild(parent, id) : 0; });
        return c;
    }
    bool Shown(HFrame f) {
        u32 s = 0;
        In([&] { s = f && FrIsShown(f); });
        return s != 0;
    }
    // Types into a labelled field's edit box, key by key.
    void Type(HFrame field, const std::u16string& text) {
        In([&] {
            HFrame edit = FrGetChild(field, 0);
            for (char16_t c : text) {
                u16 ch = (u16)c;
                FrMsgSend(FrResolve(edit), FR_MSG_CHAR, &ch, nullptr);
            }
        });
    }
    void SetText(HFrame field, const std::u16string& text) {
        In([&] { FrSendMsg(field, 78, (void*)u"", nullptr); });
        Type(field, text);
    }
    std::u16string FieldText(HFrame field) {
        wchar text[64];
        In([&] { StoreFieldText(field, text, 64); });
        return text;
    }
    // Chooses a drop list's entry as the user does: the list selects it and tells its parent.
    void Choose(HFrame list, i32 index) {
        In([&] {
            FrSendMsg(list, 81, (void*)(intptr_t)index, nullptr);
            FrNotifyParent(list, 6, (void*)(intptr_t)index, nullptr);
        });
    }
    u32 Entries(HFrame list) {
        u32 n = 0;
        In([&] { FrSendMsg(list, 74, &n, nullptr); });
        return n;
    }

    void Notify(HFrame from, u32 code, void* in = nullptr, void* out = nullptr) {
        In([&] { FrNotifyParent(from, code, in, out); });
    }
    void Post(u32 code, void* in = nullptr, void* out = nullptr) {
        In([&] { FrPostNotice(code, in, out); });
    }

    // How many answers to requests of a message id are held, and the oldest of them answered
    // now, as the server is set up at this time (false when none is held).
    size_t HeldCount(u32 id) {
        std::lock_guard<std::mutex> lock(g_heldMutex);
        return (size_t)std::count_if(g_held.begin(), g_held.end(), [&](const Held& h) { return h.m.id == id; });
    }
    bool Release(u32 id) {
        Held h{nullptr, {}};
        {
            std::lock_guard<std::mutex> lock(g_heldMutex);
            auto it = std::find_if(g_held.begin(), g_held.end(), [&](const Held& x) { return x.m.id == id; });
            if (it == g_held.end()) return false;
            h = *it;
            g_held.erase(it);
        }
        AnswerRequest(*h.peer, h.m);
        return true;
    }

    // Requests the server received, by message id.
    size_t Sent(u32 id) { return Count(auth_.get(), id); }
    bool WaitSent(u32 id, size_t n = 1) {
        return Wait([&] { return Count(auth_.get(), id) >= n; });
    }
    std::string NoticeCodes() {
        std::string codes;
        for (const gctest::Notice& n : g_notices) codes += std::to_string(n.code) + " ";
        return codes;
    }
    std::string SentIds() {
        auto lock = auth_->Lock();
        std::string ids;
        for (size_t k = 0; k < auth_->peers.size(); k++) {
            ids += "[peer " + std::to_string(k) + (auth_->peers[k]->closed ? " closed" : "") + "] ";
            for (const Message& m : auth_->peers[k]->got) ids += std::to_string(m.id) + " ";
        }
        return ids;
    }
    Message LastSent(u32 id) {
        auto lock = auth_->Lock();
        const Peer& p = *auth_->peers.at(0);
        for (size_t k = p.got.size(); k-- > 0;)
            if (p.got[k].id == id) return p.got[k];
        return Message{0xFFFFFFFF, {}, {}};
    }

    // The coded text a text control holds, read back.
    std::string TextOf(HFrame f) {
        std::string out;
        In([&] {
            Array<wchar> t;
            if (FrHasProc(f, CtlTextMlProc)) CtlTextMlGetSourceText(f, &t);
            else CtlTextGetSourceText(f, &t);
            out = t.count ? Describe(t.data) : "";
        });
        return out;
    }
};

}  // namespace storetest
