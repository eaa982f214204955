// Character creation's test fixture: the interface started without its root (so that no
// shell screen reacts to the game connection), a game connection to the loopback game server
// whose tables know the service, item and character protocols, a stand-in for the pre-game
// screen that records what creation asks of it, and the creation screen under a host frame
// that records the screen's notifications.
#pragma once
#include <string.h>

#include <vector>

#include "Act/UiChSummary.h"
#include "Base/Rtl/Str.h"
#include "Av/CpsInt.h"
#include "Av/CpsTestFiles.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliServerTables.h"
#include "Const/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "ItCli/ItCli.h"
#include "ItCli/ItCliServerTables.h"
#include "MsCli/MsCli.h"
#include "MsCli/MsCliServerTables.h"
#include "MsCli/MsCliTestHarness.h"
#include "Ui/CharCreate.h"
#include "Ui/UiGame.h"
#include "Ui/UiPregame.h"
#include "Ui/UiTestHarness.h"

namespace crtest {

using namespace uitest;

// ---- the pre-game stand-in ----

struct PregameLog {
    std::vector<u32> appearances;            // request 74
    std::vector<std::pair<u32, u32>> pairs;  // request 75 {item, slot}
    std::vector<u32> cameras;                // request 81
    std::vector<u32> shows;                  // request 76
    float span[2] = {-0.5f, 0.5f};           // answered to 73
    i32 slot = 2;                            // answered to 77
    u32 worn[9] = {};                        // what each slot shows now
};
inline PregameLog g_pregame;

inline u32 PregameProc(const FrMsgRecord* r, void* in, void* out) {
    switch (r->message) {
    case UI_PREGAME_NEW_SPAN:
        if (out) memcpy(out, g_pregame.span, sizeof g_pregame.span);
        return 0;
    case UI_PREGAME_APPEARANCE: g_pregame.appearances.push_back(((const UiChSummary*)in)->appearance); return 0;
    case UI_PREGAME_PAIR: {
        const u32* p = (const u32*)in;
        g_pregame.pairs.push_back({p[0], p[1]});
        if (p[1] < 9) g_pregame.worn[p[1]] = p[0];
        return 0;
    }
    case UI_PREGAME_SELECT_NEW: g_pregame.shows.push_back((u32)(uintptr_t)in); return 0;
    case UI_PREGAME_GET_NEW_SLOT:
        if (out) *(i32*)out = g_pregame.slot;
        return 0;
    case UI_PREGAME_CAMERA: g_pregame.cameras.push_back((u32)(uintptr_t)in); return 0;
    default: return FrDefProc(r, in, out);
    }
}

// ---- the host's record of the screen's notifications ----

struct Told {
    u32 code;
    std::u16string name;  // code 8: the created character's
    u32 mapId;
    u32 bytes;
};
inline std::vector<Told> g_told;

inline u32 HostProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message == FR_MSG_NOTIFY) {
        const FrNotifyRecord* n = (const FrNotifyRecord*)in;
        if (n->code >= 6 && n->code <= 8 && n->childId == 3) {
            Told t{n->code, {}, 0, 0};
            if (n->code == 8 && n->in) {
                const UiGameCreatedCharacter* c = (const UiGameCreatedCharacter*)n->in;
                t.name = c->name;
                t.mapId = c->mapId;
                t.bytes = c->summaryBytes;
            }
            g_told.push_back(t);
        }
    }
    return FrDefProc(r, in, out);
}

class CrFixture : public UiFixture {
protected:
    HFrame host_ = 0, pregame_ = 0, screen_ = 0;
    CrContext* context_ = nullptr;

    void SetUp() override {
        UiFixture::SetUp();
        g_extraForms = CreationForms();
        svctest::AddServiceFormats();
        svctest::AddItemFormats();
        svctest::AddCharFormats();
        g_pregame = PregameLog{};
        g_told.clear();
    }

    void TearDown() override {
        if (ctx_)
            In([this] {
                if (host_ && FrIsValid(host_)) FrDestroy(host_);
                if (pregame_ && FrIsValid(pregame_)) FrDestroy(pregame_);
            });
        if (ctx_) DropChoices();
        UiFixture::TearDown();
    }

    // The interface without its root and a game connection to the loopback game server.
    void StartGame(std::function<void()> before = nullptr) {
        ASSERT_EQ(1u, StartUi(false, before));
        Script game;
        game.onMessage = [](Peer& p, const Message& m) {
            if (m.id == 9) p.Close();
        };
        game_->SetScript(game);
        In([] {
            // A session shut down by an earlier test dropped the clients' formats.
            svctest::EnsureServiceFormats();
            MsCliSubscribeSession();
        });
        g_notices.clear();
        ExeAddress to{};
        to.family = 2;
        to.port = htons((u16)g_port);
        to.ip = htonl(0x7F000002);
        In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
        ASSERT_TRUE(PumpUntil([this] {
            auto lock = game_->Lock();
            return !game_->peers.empty() && game_->peers.back()->established;
        }));
        Sync();
    }

    // The screen under its host, with the pre-game stand-in (pvp: a PvP character).
    void CreateScreen(u32 pvp = 0) {
        In([&] {
            pregame_ = FrCreate(0, 0, 0, PregameProc, 0, nullptr);
            FrSetRectAnchored(pregame_, FrPoint{0, 0}, FrSize{1024, 768});
            host_ = FrCreate(0, 0, 0, HostProc, 0, nullptr);
            FrSetRectAnchored(host_, FrPoint{0, 0}, FrSize{1024, 768});
            const CharCreateParam param{pvp, (uintptr_t)pregame_};
            screen_ = FrCreate(host_, 128, 3, CharCreateProc, (uintptr_t)&param, nullptr);
            FrSetRectAnchored(screen_, FrPoint{0, 0}, FrSize{1024, 768});
            context_ = CharCreateGetContext(screen_);
        });
        ASSERT_NE(nullptr, context_);
    }
    HFrame Page(u32 row) {
        HFrame f = 0;
        In([&] { f = FrGetChild(screen_, row); });
        return f;
    }
    // The text a text control was given, as it was given.
    std::u16string SourceText(HFrame f) {
        std::u16string s;
        In([&] {
            Array<wchar> text;
            CtlTextGetSourceText(f, &text);
            if (text.count) s.assign(text.data, text.data + StrLenW(text.data));
        });
        return s;
    }
    bool Shown(u32 row) {
        bool shown = false;
        In([&] {
            HFrame f = FrGetChild(screen_, row);
            shown = f && FrIsShown(f);
        });
        return shown;
    }
    void Notify(u32 child, u32 code, void* data = nullptr) {
        In([&] {
            HFrame f = FrGetChild(screen_, child);
            ASSERT_NE(0u, f) << "child " << child;
            FrNotifyParent(f, code, data, nullptr);
        });
    }

    // ---- the game server ----

    std::shared_ptr<Peer> Game() { return GamePeer(LastPeer(game_.get())); }
    // Once the server has the session's answer to its frame-rate question, each side has
    // what the other sent before.
    void Sync() {
        size_t peer = LastPeer(game_.get());
        size_t before = Count(game_.get(), 11, peer);
        GamePeer(peer)->Send(12, {});
        // Whole frames, so that the session's clock runs on at the interface's pace.
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        bool answered = false;
        while (!answered && std::chrono::steady_clock::now() < until) {
            Advance(16);
            answered = Count(game_.get(), 11, peer) > before;
            if (!answered) usleep(200);
        }
        ASSERT_TRUE(answered);
    }
    void ServerSend(u32 id, const Values& v) {
        Game()->Send(id, v);
        Sync();
    }
    // What the game server received of one message id, in order.
    std::vector<Message> Got(u32 id) {
        Sync();
        auto lock = game_->Lock();
        std::vector<Message> out;
        for (const Message& m : game_->peers.back()->got)
            if (m.id == id) out.push_back(m);
        return out;
    }

    // ---- items on the preview agent (the item client's inventory for it) ----

    // The item messages are handed to the item client's handlers as the message layer hands
    // them over.
    void Item(u32 id, const Values& v) {
        std::string rec;
        for (int k = 0; k < 4; k++) rec.push_back((char)(id >> (8 * k)));
        size_t vi = 0;
        svctest::LayOut(svctest::ItemServerFormats().at(id), 0, v, &vi, rec);
        ASSERT_EQ(v.size(), vi);
        In([&] {
            MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
            ASSERT_NE(nullptr, ch);
            const MsgInFormat* f = MsgChannelGetInFormat(ch, id);
            ASSERT_NE(nullptr, f);
            EXPECT_EQ(1, f->handler(rec.data(), nullptr));
            MsgChannelRelease(ch);
        });
    }
    static constexpr u32 kAgent = 7, kEquipBag = 701, kEquipmentBagKind = 2;
    void MakeInventory() {
        Item(0x147, {kAgent, 0});
        Item(0x142, {kAgent, kEquipmentBagKind, 0, kEquipBag, 9, 0});
    }
    // An item of a type, file word and flags, with its details.
    void MakeItem(u32 item, u32 type, u32 fileWord, u32 flags = 0, u32 byte = 0) {
        std::u16string name;
        In([&] { name = TextFromId(40000 + item); });
        Item(0x162, {item, fileWord, type, byte, 0, 0, 0, flags, 0});
        Item(0x164, {item, 0, 1, name, 0});
    }
    void Equip(u32 item, u32 slot) { Item(0x141, {kAgent, item, kEquipBag, slot}); }

    // ---- the offered choices ----

    // Gives a kind of character (campaign, sex 0 and 1, profession) that many faces and hair
    // styles (composite lists) and hair and skin colours (colour lists); parsed when Choices()
    // runs. The colours' records are plain greys.
    struct Offer {
        u32 campaign, profession, faces, styles, hairs, skins;
    };
    std::vector<Offer> offers_;
    bool composites_ = false;
    void Choices(std::vector<Offer> offers) {
        offers_ = offers;
        In([&] {
            CpsTestData data;
            data.races = 3;
            u32 part = data.Add(CpsTestWord(11, 1));
            static std::vector<ConstDyeRec> greys(32, ConstDyeRec{{128, 64, 0, 64, 128}});
            for (const Offer& o : offers_) {
                for (u32 kind : {10u, 11u})
                    data.List(o.campaign, o.profession, kind, std::vector<u16>(o.faces, (u16)part));
                for (u32 kind : {12u, 13u})
                    data.List(o.campaign, o.profession, kind, std::vector<u16>(o.styles, (u16)part));
                for (u32 sex = 0; sex < 2; sex++) {
                    ConstColorTestSetList(1, o.campaign, sex, o.profession, o.hairs, greys.data());
                    ConstColorTestSetList(0, o.campaign, sex, o.profession, o.skins, greys.data());
                }
            }
            std::vector<u8> b = data.Bytes();
            ASSERT_EQ(1u, CpsDataParse(b.data(), (u32)b.size()));
        });
        composites_ = true;
    }
    void DropChoices() {
        if (!composites_) return;
        In([] {
            CpsDataClear();
            ConstColorTestClearLists();
        });
        composites_ = false;
    }

    // Runs frames of the interface (ms each).
    void Run(u32 frames, u32 ms = 16) { Frames(frames, ms); }
};

}  // namespace crtest
