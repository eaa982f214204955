// The item client's tests: the game-service clients' fixture with the item channel in the
// loopback game server's tables, a recorder of every item notice (its words copied while it
// is delivered), item messages handed to the handlers laid out as the message layer lays out
// a decoded record, and a reader of coded strings written from their format (so a name or a
// line is compared as the text ids and parameters it is made of).
#pragma once
#include <map>
#include <string>
#include <vector>

#include "Av/Av.h"
#include "Engine/Agent/AgTestUtil.h"
#include "ItCli/ItCliInt.h"
#include "ItCli/ItCliServerTables.h"
#include "Mdl/MdlInt.h"
#include "MsCli/MsCliTestHarness.h"
#include "Text/Text.h"

namespace ittest {

using namespace svctest;

// ---- coded strings, read from their format ----

struct CodedReader {
    const char16_t* p;
    u32 Value() {
        u32 v = 0;
        for (;;) {
            u32 w = *p++;
            if (w & 0x8000) {
                v = v * 32512 + ((w & 0x7FFF) - 256);
                continue;
            }
            return v * 32512 + (w - 256);
        }
    }
    // A sequence up to its terminator (0, or 1 for a nested one), as "id(params)+id...".
    std::string Seq() {
        std::string out;
        for (;;) {
            u32 w = *p;
            if (w == 0 || w == 1) {
                p++;
                return out;
            }
            if (w == 2) {
                p++;
                out += "+";
                continue;
            }
            if (w == 3) {
                p++;
                out += "'";
                while (*p != 1) out += (char)*p++;
                p++;
                out += "'";
                continue;
            }
            out += std::to_string(Value());
            std::string params;
            while (*p >= 257 && *p <= 271) {
                u32 kind = *p++ - 256;
                if (!params.empty()) params += ",";
                if (kind <= 6) {
                    params.append("n").append(std::to_string(kind)).append("=").append(std::to_string(Value()));
                } else if (kind <= 9) {
                    params.append("t").append(std::to_string(kind - 6)).append("='");
                    while (*p != 1) params += (char)*p++;
                    p++;
                    params += "'";
                } else {
                    params.append("c").append(std::to_string(kind - 9)).append("={").append(Seq()).append("}");
                }
            }
            if (!params.empty()) out += "(" + params + ")";
        }
    }
};

inline std::string Render(const wchar* s) {
    if (!s) return "<null>";
    CodedReader r{(const char16_t*)s};
    return r.Seq();
}

// ---- item messages as the message layer lays them out ----

inline std::string ItemRecord(uint32_t id, const Values& v) {
    std::string out;
    for (int k = 0; k < 4; k++) out.push_back((char)(id >> (8 * k)));
    size_t vi = 0;
    LayOut(ItemServerFormats().at(id), 0, v, &vi, out);
    if (vi != v.size()) throw std::runtime_error("values left over");
    return out;
}

// ---- notices ----

// How many words each item notice carries.
inline const std::map<u32, u32>& ItemNoticeWords() {
    static const std::map<u32, u32> m = {
        {ITCLI_NOTICE_BAG_ATTACHED, 3}, {ITCLI_NOTICE_BAG_COMPACTED, 2}, {ITCLI_NOTICE_BAGS_SWAPPED, 3},
        {ITCLI_NOTICE_BAG_DETACHED, 2}, {ITCLI_NOTICE_BAG_RESIZED, 3},   {ITCLI_NOTICE_ACTIVE_SET, 2},
        {ITCLI_NOTICE_WEAPON_BAR, 2},   {ITCLI_NOTICE_WEAPON_SET, 2},    {ITCLI_NOTICE_GOLD, 2},
        {ITCLI_NOTICE_STORAGE_GOLD, 2}, {ITCLI_NOTICE_ITEM_PLACED, 4},   {ITCLI_NOTICE_ITEM_EQUIPPED, 4},
        {ITCLI_NOTICE_SET_MASK, 3},     {ITCLI_NOTICE_ITEM_TAKEN, 4},    {ITCLI_NOTICE_ITEM_UNEQUIPPED, 3},
        {ITCLI_NOTICE_BOOK, 1},         {ITCLI_NOTICE_VIEW_VALUES, 2},   {ITCLI_NOTICE_MARKET, 2},
        {ITCLI_NOTICE_MATCHED, 1},      {ITCLI_NOTICE_DESTROY_OTHER, 1}, {ITCLI_NOTICE_ITEM_DESTROYED, 1},
        {ITCLI_NOTICE_TEMPLATE, 1},     {ITCLI_NOTICE_DESTROY_SAME, 1},  {ITCLI_NOTICE_SALVAGE, 5},
        {ITCLI_NOTICE_MSG_168, 0},      {ITCLI_NOTICE_MSG_169, 0},       {ITCLI_NOTICE_MSG_16A, 0},
        {ITCLI_NOTICE_MSG_16B, 1},      {ITCLI_NOTICE_MSG_158, 3},       {ITCLI_NOTICE_ITEM_CHANGED, 1},
        {ITCLI_NOTICE_FILES_READY, 1},  {ITCLI_NOTICE_MSG_16E, 5},       {ITCLI_NOTICE_MSG_16D, 2},
        {ITCLI_NOTICE_MSG_16F, 0},      {ITCLI_NOTICE_MSG_170, 0},       {ITCLI_NOTICE_MSG_171, 1},
    };
    return m;
}

// Called with every item notice after it is recorded.
inline std::function<void(u32 code)> g_itemHook;

inline u32 ItemRecorderProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message < 0x10000001) return FrDefProc(r, in, out);
    SeenNotice n{r->message, {}, {}, {}, {}};
    u32 words = ItemNoticeWords().at(r->message);
    if (words) {
        const u32* p = (const u32*)in;
        n.words.assign(p, p + words);
    } else {
        n.words = {in == nullptr ? 0u : 1u};  // a payload where none belongs shows as 1
    }
    svctest::g_seen.push_back(n);
    if (g_itemHook) g_itemHook(r->message);
    return 0;
}

// A notice as the tests write it.
struct N {
    u32 code;
    std::vector<u32> words;
    bool operator==(const N& o) const { return code == o.code && words == o.words; }
};
inline std::ostream& operator<<(std::ostream& os, const N& n) {
    os << std::hex << "0x" << n.code << std::dec << "{";
    for (size_t i = 0; i < n.words.size(); i++) os << (i ? "," : "") << n.words[i];
    return os << "}";
}

// ---- the fixture ----

class ItemFixture : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        AddItemFormats();
        g_itemHook = nullptr;
        items_ = FrCreate(0, 0, 0, ItemRecorderProc, 0, nullptr);
        for (const auto& e : ItemNoticeWords()) FrRegisterNotice(items_, e.first);
    }
    void TearDown() override {
        g_itemHook = nullptr;
        // The shut-down removes the agents before the contexts go.
        if (ctx_)
            In([this] {
                AgRemoveAllAgents(true);
                if (reader_) {
                    MsgConnDestroy(reader_, 0, 0);
                    MapSetCurrent(nullptr);
                }
            });
        reader_ = nullptr;
        SvcFixture::TearDown();
        AvApiShutdown();
        // The item avatars' models left their files in the model cache.
        ModelFileCacheFlush();
    }

    // The item notices seen, in order (optionally only those of the given codes).
    std::vector<N> ItemNotices(std::vector<u32> only = {}) const {
        std::vector<N> out;
        for (const SeenNotice& n : svctest::g_seen) {
            if (!ItemNoticeWords().count(n.code)) continue;
            if (!only.empty() && std::find(only.begin(), only.end(), n.code) == only.end()) continue;
            out.push_back({n.code, n.words});
        }
        return out;
    }

    // Hands an item message to its handler as the message layer does.
    void Item(u32 id, const Values& v) {
        std::string rec = ItemRecord(id, v);
        In([&] {
            MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
            ASSERT_NE(nullptr, ch);
            const MsgInFormat* f = MsgChannelGetInFormat(ch, id);
            ASSERT_NE(nullptr, f);
            EXPECT_EQ(1, f->handler(rec.data(), nullptr));
            MsgChannelRelease(ch);
        });
    }

    // A query's answer, asked in the game's context.
    template <class F>
    auto Q(F f) -> decltype(f()) {
        decltype(f()) v{};
        In([&] { v = f(); });
        return v;
    }

    // ---- the agent model, through the game server's agent messages ----

    // A flat map in the game's context whose bounds the agent model takes, and a connection
    // without a socket that decodes the agent messages as a game connection does.
    void StartAgents() {
        In([this] {
            agtest::LoadFlatMap(0, 0, 4096, 4096);
            reader_ = MsgConnAlloc(nullptr, 0);
            ASSERT_NE(nullptr, reader_);
            reader_->state = MSG_STATE_ESTABLISHED;
        });
    }
    void AgentMessage(u32 id, const Values& v) {
        ASSERT_NE(nullptr, reader_) << "StartAgents first";
        In([&] { agtest::SendServerMessage(reader_, id, v); });
    }
    // An item lying in the world: a standing agent of the item slot whose type is the item.
    void CreateItemAgent(u32 agent, u32 item) {
        agtest::Create c;
        c.id = agent;
        c.type = item;
        c.slot = AG_SLOT_ITEM;
        c.flags = 0;
        AgentMessage(0x21, c.Fields());
    }
    void RemoveAgent(u32 agent) { AgentMessage(0x22, {agent}); }
    // The server's tick: the server world's clock runs on by ms.
    void ServerTick(u32 ms) { AgentMessage(0x1F, {ms}); }

    ItCliCtx* Items() {
        ItCliCtx* c = nullptr;
        In([&] { c = ItCliGetCtx(); });
        return c;
    }

    // ---- common message sequences ----

    // An item's base (0x162) and details (0x164).
    void MakeItem(u32 item, u32 type, u32 flags = 0, std::vector<u32> modifiers = {}, u32 quantity = 1, u32 value = 0,
                  u32 fileWord = 0x1000) {
        Item(0x162, {item, fileWord, type, 0, 0, 0, 0, flags, value});
        Values d = {item, 0, quantity, Name(40000 + item), (u32)modifiers.size()};
        for (u32 w : modifiers) d.push_back(w);
        Item(0x164, d);
    }
    // The coded string of a text id, as the base name of the item messages.
    std::u16string Name(u32 id) {
        std::u16string s;
        In([&] { s = Str(TextFromId(id)); });
        return s;
    }
    // The player's inventory for agent 7 with an equipment bag (id 1, 9 slots) and carried
    // bags at places 0 and 1 (ids 10 and 11, 4 slots each).
    void MakeInventory(u32 agent = 7, u32 foreign = 0) {
        Item(0x147, {agent, foreign});
        Item(0x142, {agent, ITCLI_BAG_EQUIPMENT, 0, 1 + agent * 100, 9, 0});
        Item(0x142, {agent, ITCLI_BAG_CARRIED, 0, 10 + agent * 100, 4, 0});
        Item(0x142, {agent, ITCLI_BAG_CARRIED, 1, 11 + agent * 100, 4, 0});
    }

    HFrame items_ = 0;
    MsgConn* reader_ = nullptr;
};

}  // namespace ittest
