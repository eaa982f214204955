// The inventory windows' tests: the item windows' fixture (the loopback game server, the own
// character as agent 60) with bags that bag items provide: bag 0 (12 positions, bag item 70)
// and bag 1 (8 positions, bag item 71), and an equipment bag; drags and presses are delivered
// to the controls as the frame framework delivers them.
#pragma once
#include <algorithm>

#include "Fr/FrInt.h"
#include "Gm/Inv/Inv.h"
#include "Gm/Item/ItemFixture.h"

namespace invtest {

using namespace ittest;

constexpr u32 kBagItem0 = 70, kBagItem1 = 71;
constexpr u32 kBag4Item = 74, kBag4 = 6014, kLooseBag = 75;

inline u32 Mod(u32 id, u32 value) { return id << 20 | value << 8; }

inline bool g_deferAll = false;
inline bool DeferAll(u32) { return g_deferAll; }

// A frame that records the inventory's notices (the game view's part): {code, words}.
inline std::vector<std::pair<u32, std::vector<u32>>>* g_posted = nullptr;
inline u32 g_equipAgent = 0;
inline u32 NoticeRecorderProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case 0x1000019B:
        if (out && g_equipAgent) *(u32*)out = g_equipAgent;
        return 1;
    case 0x1000019C:
    case 0x1000019D:
    case 0x1000018F:
    case 0x100000FF:
    case 0x100001A0: {
        const u32 n = r->message == 0x1000019D || r->message == 0x100001A0 ? 4 : 2;
        if (g_posted && in) g_posted->push_back({r->message, std::vector<u32>((const u32*)in, (const u32*)in + n)});
        return 1;
    }
    default: return FrDefProc(r, in, out);
    }
}

class InvFixture : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        g_deferAll = false;
        g_heard.clear();
        g_heardWords = 0;
        InvInstall(true);
        InvSetDeferredQuery(DeferAll);
    }
    void TearDown() override {
        g_posted = nullptr;
        g_equipAgent = 0;
        InvSetDeferredQuery(nullptr);
        if (ctx_)
            In([this] {
                for (HFrame f : frames_)
                    if (FrIsValid(f)) FrDestroy(f);
                FrCursorReset();  // the cursor pictures the slots named
            });
        ItemFixture::TearDown();
        InvInstall(false);
    }
    // An item record with its details (and modifiers), not placed.
    // An item record; `kind` is the item kind plus one (0: none).
    void Item(u32 item, u32 type, u32 quantity = 1, u32 flags = 0, std::vector<u32> mods = {}, u32 kind = 0) {
        ServerSend(0x162, {item, 0x1000, type, 0, 0, kind, 0, flags, 0});
        std::u16string name;
        In([&] {
            const CodedString* s = TextFromId(40000 + item);
            name.assign(s, s + StrLenW(s));
        });
        Values v = {item, 0, quantity, name, (u32)mods.size()};
        for (u32 m : mods) v.push_back(m);
        v.push_back(0);
        ServerSend(0x164, v);
    }
    void Place(u32 item, u32 bagId, u32 slot) { ServerSend(0x141, {kOwn, item, bagId, slot}); }
    // The own character with bags 0 and 1 and its equipment bag.
    void StartBags() {
        Start(0);
        In([] { FrSetScreenSize(1000, 800); });
        ServerSend(0x147, {kOwn, 0});
        ServerSend(0x142, {kOwn, ITCLI_BAG_EQUIPMENT, 0, kEquipBag, 9, 0});
        Item(kBagItem0, 3);
        Item(kBagItem1, 3);
        ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 0, kBag0, 12, kBagItem0});
        ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 1, kBag1, 8, kBagItem1});
        ASSERT_TRUE(OnGame([] { return ItCliHasPlayerInventory() && ItCliGetBagItem(1) == kBagItem1; }));
        seen_ = GameGot().size();
    }
    void AddBag4() {
        Item(kBag4Item, 3);
        ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 4, kBag4, 4, kBag4Item});
        Sync();
    }
    // Delivers drag message 40 (over) or 38 (drop) of a kind and payload item; the accept
    // value the control wrote (for a drop: the value it is dropped with).
    i32 Drag(HFrame f, u32 message, u32 kind, u32 item, i32 accepted = 0, u32 modifiers = 0) {
        i32 word = accepted;
        In([&] {
            FrDragMsg d{5, 5, kind, &item, (uintptr_t)&word, modifiers, 0};
            FrMsgSend(FrResolve(f), message, &d, nullptr);
        });
        return word;
    }
    // A drop as the framework makes it: the query, then the drop when accepted.
    i32 DropOn(HFrame f, u32 kind, u32 item, u32 modifiers = 0) {
        const i32 a = Drag(f, 40, kind, item, 0, modifiers);
        if (a) Drag(f, 38, kind, item, a, modifiers);
        return a;
    }
    void Mouse(HFrame f, u32 message, float x, float y, u32 doublePress = 0, u32 over = 1) {
        In([&] {
            FrMouseMsg m{0, doublePress, x, y, over, message == FR_MSG_MOUSE_UP ? 0u : 1u, 0};
            FrMsgSend(FrResolve(f), message, &m, nullptr);
        });
    }
    InvSlotLook Look(HFrame slot) {
        InvSlotLook l{};
        In([&] { InvSlotGetLook(slot, &l); });
        return l;
    }
    // Notices posted since the last call, of a code: their first words.
    std::vector<std::vector<u32>> Posted(u32 code) {
        std::vector<std::vector<u32>> out;
        for (const auto& p : posted_)
            if (p.first == code) out.push_back(p.second);
        posted_.erase(std::remove_if(posted_.begin(), posted_.end(), [code](const auto& p) { return p.first == code; }),
                      posted_.end());
        return out;
    }
    // Records the inventory's notices to the game view from now on.
    void Record() {
        g_posted = &posted_;
        HFrame f = Make(0, 900, NoticeRecorderProc, nullptr);
        In([&] {
            for (u32 code : {0x1000019Bu, 0x1000019Cu, 0x1000019Du, 0x1000018Fu, 0x100000FFu, 0x100001A0u})
                FrRegisterNotice(f, code);
        });
    }
    std::vector<std::pair<u32, std::vector<u32>>> posted_;
};

}  // namespace invtest
