// The item windows' tests: the game view's agents fixture (the loopback game server, the own
// character as agent 60) with the player's inventory served by the item protocol: an
// equipment bag and two carried bags of four slots, items with their quantities, and gold.
// What the server receives of the item, character and trade requests is read by message id
// with the words of its fields; interface sounds are recorded.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Controls/Ctl.h"
#include "Gm/GmAgentsFixture.h"
#include "Gm/GmTestShell.h"
#include "Gm/Item/GmItem.h"
#include "Gm/Item/GmItemInt.h"
#include "Gr/GrTrans.h"
#include "ItCli/ItCli.h"
#include "Pr/Pr.h"
#include "Support/TestLog.h"
#include "Text/Text.h"
#include "Ui/UiTestText.h"

namespace ittest {

using namespace gmtest;
using uitest::Describe;

inline std::vector<std::u16string> g_sounds;
inline Handle RecordSound(const wchar* name, u32) {
    g_sounds.push_back(name);
    return nullptr;
}
inline std::u16string IdName(u32 id) {
    wchar name[FILE_ID_NAME_CHARS + 1] = {};
    FileMakeIdName(id, name);
    return name;
}

// A request the server received: its id and its fields as numbers.
struct Request {
    u32 id;
    std::vector<u64> fields;
    bool operator==(const Request& o) const { return id == o.id && fields == o.fields; }
};
inline std::ostream& operator<<(std::ostream& os, const Request& r) {
    os << std::hex << "0x" << r.id << std::dec << " {";
    for (size_t i = 0; i < r.fields.size(); i++) os << (i ? ", " : "") << r.fields[i];
    return os << "}";
}

constexpr u32 kEquipBag = 6000, kBag0 = 6010, kBag1 = 6011;

class ItemFixture : public GmAgents {
protected:
    void SetUp() override {
        GmAgents::SetUp();
        g_sounds.clear();
        gmtest::InstallShell(gmtest::NoShell(), [](GmShellCalls& c) { c.playSound = RecordSound; });
        GmItemInstall(true);
    }
    void TearDown() override {
        if (ctx_)
            In([this] {
                for (HFrame f : frames_)
                    if (FrIsValid(f)) FrDestroy(f);
                PrSetFlag(88, 0);
            });
        GmItemInstall(false);
        GmShellInstall(nullptr);
        GmAgents::TearDown();
        GrTransShutdown();  // the transforms the drawn models captured
    }
    // The own character in an outpost with its inventory: equipment (9 slots) and carried
    // bags at places 0 and 1 (4 slots each).
    void StartWithInventory() {
        Start(0);
        In([] { FrSetScreenSize(1000, 800); });
        ServerSend(0x147, {kOwn, 0});
        ServerSend(0x142, {kOwn, ITCLI_BAG_EQUIPMENT, 0, kEquipBag, 9, 0});
        ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 0, kBag0, 4, 0});
        ServerSend(0x142, {kOwn, ITCLI_BAG_CARRIED, 1, kBag1, 4, 0});
        ASSERT_TRUE(OnGame([] { return ItCliHasPlayerInventory(); }));
        seen_ = GameGot().size();
    }
    // An item of a type with its quantity, placed in a bag slot (bag 0: not placed).
    void MakeItem(u32 item, u32 type, u32 quantity, u32 bag = kBag0, u32 slot = 0, u32 flags = 0, u32 file = 0x1000) {
        ServerSend(0x162, {item, file, type, 0, 0, 0, 0, flags, 0});
        std::u16string name;
        In([&] {
            const CodedString* s = TextFromId(40000 + item);
            name.assign(s, s + StrLenW(s));
        });
        ServerSend(0x164, {item, 0, quantity, name.c_str(), 0});
        if (bag) ServerSend(0x141, {kOwn, item, bag, slot});
    }
    // A file in the default archive under a file id.
    void PutFile(u32 id) {
        In([&] {
            u32 error = 0;
            HFile f = FileArchiveOpenId(nullptr, id, 0, FILE_OPEN_WRITE, &error);
            ASSERT_NE(nullptr, f);
            FileWrite(f, "x", 1);
            HandleClose(f);
        });
    }
    void SetQuantity(u32 item, u32 quantity) { ServerSend(0x13C, {item, quantity}); }
    // The requests the server received since the last call, of the given ids.
    std::vector<Request> Requests(std::initializer_list<u32> ids) {
        Sync();
        std::vector<Request> out;
        const std::vector<Message> got = GameGot();
        for (size_t i = seen_; i < got.size(); i++)
            for (u32 id : ids)
                if (got[i].id == id) {
                    Request r{id, {}};
                    for (const V& v : got[i].v) r.fields.push_back(v.n);
                    out.push_back(r);
                }
        seen_ = got.size();
        return out;
    }
    // A frame made under the root, destroyed after the test.
    HFrame Make(u32 style, u32 id, FrProc proc, const void* param, const wchar* name = nullptr) {
        HFrame f = 0;
        In([&] {
            f = FrCreate(0, style, id, proc, (uintptr_t)param, name);
            if (f) FrSetRectAnchored(f, FrPoint{10, 10}, FrSize{200, 200});
        });
        if (f) frames_.push_back(f);
        return f;
    }
    HFrame Child(HFrame f, u32 id) {
        HFrame c = 0;
        In([&] { c = FrGetChild(f, id); });
        return c;
    }
    bool Valid(HFrame f) {
        return OnGame([&] { return FrIsValid(f) != 0; });
    }
    bool Enabled(HFrame f) {
        return OnGame([&] { return FrIsEnabled(f) != 0; });
    }
    std::u16string EditText(HFrame edit) {
        wchar text[1024] = {0};
        In([&] { CtlEditGetText(edit, 1024, text); });
        return text;
    }
    // What a person does to a control: types a whole text into an edit box, presses a button
    // or a spinner part (the control tells its parent as it would).
    void Type(HFrame edit, const std::u16string& text) {
        In([&] {
            CtlEditSetText(edit, text.c_str());
            FrNotifyParent(edit, 6, nullptr, nullptr);
        });
    }
    void Press(HFrame button) {
        In([&] { FrSendMsg(button, 70, nullptr, nullptr); });
    }
    void Notify(HFrame child, u32 code, uintptr_t in = 0) {
        In([&] { FrNotifyParent(child, code, (void*)in, nullptr); });
    }
    std::vector<HFrame> frames_;
};

// A parent that records the notifications of its children: {child id, code, first in word}.
struct Heard {
    u32 child, code;
    std::vector<u32> words;
};
inline std::vector<Heard> g_heard;
inline u32 g_heardWords = 0;
inline u32 ListenerProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY && in) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code >= 6) {
            Heard h{n->childId, n->code, {}};
            if (g_heardWords == 0) h.words.push_back((u32)(uintptr_t)n->in);
            else
                for (u32 i = 0; i < g_heardWords && n->in; i++) h.words.push_back(((const u32*)n->in)[i]);
            g_heard.push_back(h);
            return 1;
        }
    }
    return FrDefProc(r, in, out);
}

}  // namespace ittest
