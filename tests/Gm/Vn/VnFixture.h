// The vendor window's tests: the item windows' fixture (the loopback game server, the own
// character as agent 60 with its inventory) with the vendor family installed over the generic
// controls; a page control that records the tabs' titles; records as the character client
// posts them.
#pragma once
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CommCli/CommCli.h"
#include "Fr/FrInt.h"
#include "Gm/GmTestShell.h"
#include "Gm/Item/ItemFixture.h"
#include "Gm/Skill/GmSkill.h"
#include "Gm/Vn/Vn.h"
#include "Gm/Vn/VnInt.h"

namespace vntest {

using namespace ittest;

inline std::vector<std::string> g_tabs;
inline u32 TabRecorderProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == 70 && in) g_tabs.push_back(Describe(((const CtlPageAddMsg*)in)->label));
    return CtlPageProc(r, in, out);
}

// The chat lines the pages post: {channel, text}.
inline std::vector<std::pair<u32, std::string>> g_chat;
inline u32 ChatRecorderProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->frame && r->message == COMMCLI_NOTICE_TEXT && in) {
        const CommCliTextNotice* n = (const CommCliTextNotice*)in;
        g_chat.push_back({n->channel, Describe(n->text)});
        return 1;
    }
    return FrDefProc(r, in, out);
}

class VnFixture : public ItemFixture {
protected:
    void SetUp() override {
        ItemFixture::SetUp();
        g_tabs.clear();
        g_heard.clear();
        g_heardWords = 0;
        InstallShell(CurrentShell(), [](GmShellCalls& c) { c.pages = TabRecorderProc; });
        VnInstall(true);
    }
    void TearDown() override {
        ItemFixture::TearDown();
        VnInstall(false);
    }
    // An item with its base value and flags, placed in a bag slot (bag 0: not placed).
    void Ware(u32 item, u32 type, u32 quantity, u32 value, u32 flags = 0, u32 bag = kBag0, u32 slot = 0) {
        ServerSend(0x162, {item, 0x1000, type, 0, 0, 0, 0, flags, value});
        std::u16string name;
        In([&] {
            const CodedString* s = TextFromId(40000 + item);
            name.assign(s, s + StrLenW(s));
        });
        ServerSend(0x164, {item, 0, quantity, name.c_str(), 0});
        if (bag) ServerSend(0x141, {kOwn, item, bag, slot});
    }
    // Sets the gold carried (the server's messages add and take amounts).
    void Gold(u32 carried) {
        const u32 now = OnGame([] { return ItCliGetGoldCharacter(); });
        if (carried > now) ServerSend(0x143, {kOwn, carried - now});
        else if (carried < now) ServerSend(0x152, {kOwn, now - carried});
        Sync();
    }
    // The vendor window under a listening parent, and a record sent to it.
    HFrame Window() {
        HFrame parent = Make(0, 800, ListenerProc, nullptr);
        HFrame w = 0;
        In([&] {
            w = FrCreate(parent, 0, 72, VnFrameProc, 0, u"Vendor");
            FrSetRectAnchored(w, FrPoint{0, 0}, FrSize{440, 520});
            FrUpdateLayout(w);
        });
        return w;
    }
    void Send(HFrame window, VnOpenRecord record) {
        In([&] { FrSendMsg(window, 70, &record, nullptr); });
    }
    HFrame Page(HFrame window, u32 id) {
        HFrame page = 0;
        In([&] {
            if (HFrame pages = FrGetChild(window, 0)) FrSendMsg(pages, 74, (void*)(uintptr_t)id, &page);
        });
        return page;
    }
    static VnOpenRecord BuyRecord(const std::vector<u32>& stock, float factor = 1.0f) {
        VnOpenRecord r{1, 0, 0, 0, 0, (u32)stock.size(), stock.data(), nullptr, 0, (u32)stock.size()};
        std::memcpy(&r.word4, &factor, sizeof factor);
        return r;
    }
    static VnOpenRecord SellRecord() { return VnOpenRecord{11, 0, 0, 0, 0, 0, nullptr, nullptr, 0}; }
    bool Shown(HFrame f) {
        return OnGame([&] { return f && FrIsShown(f) != 0; });
    }
    u32 Msg(HFrame f, u32 message, uintptr_t in = 0) {
        u32 out = 0;
        In([&] { FrSendMsg(f, message, (void*)in, &out); });
        return out;
    }
    // The text a text control (or marked-up text) shows, described.
    std::string Text(HFrame text) {
        Array<wchar> a;
        a.InitGrow32();
        std::string out;
        In([&] {
            if (FrHasProc(text, CtlTextMlProc)) CtlTextMlGetSourceText(text, &a);
            else CtlTextGetSourceText(text, &a);
            if (a.count && a.data[a.count - 1] != 0) a.Add(0);
            out = a.count > 1 ? Describe(a.data) : "";
        });
        a.FreeStorage();
        return out;
    }
    // From now on the chat lines posted are kept in g_chat.
    void RecordChat() {
        g_chat.clear();
        HFrame chat = Make(0, 801, ChatRecorderProc, nullptr);
        In([&] { FrRegisterNotice(chat, COMMCLI_NOTICE_TEXT); });
    }
    // The skills of a trainer's page (its skill list, child 3) with their states, by skill.
    std::vector<std::pair<u32, u32>> TrainerSkills(HFrame page) {
        std::vector<std::pair<u32, u32>> out;
        In([&] {
            const GmSkListModel* model = nullptr;
            FrSendMsg(FrGetChild(page, 3), GM_SK_LIST_QUERY_MODEL, nullptr, &model);
            if (model)
                for (const auto& g : model->Groups())
                    for (const auto& e : g.entries) out.emplace_back(e.skill, e.flags);
        });
        std::sort(out.begin(), out.end());
        return out;
    }
    void Post(u32 code, std::vector<u32> words) {
        In([&] { FrPostNotice(code, words.data(), nullptr); });
    }
};

}  // namespace vntest
