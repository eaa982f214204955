// The character client's tests: the game-service clients' fixture with the character
// protocol in the loopback game server's tables, and character messages handed to their
// stubs laid out as the message layer lays out a decoded record.
#pragma once
#include <string>
#include <vector>

#include "Av/Av.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsg.h"
#include "ChCli/ChCliServerTables.h"
#include "Engine/Agent/AgTestMsg.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapSection.h"
#include "MsCli/MsCliTestHarness.h"
#include "PyCli/PyCli.h"

namespace chtest {

using namespace svctest;

inline std::string CharRecord(uint32_t id, const Values& v) {
    std::string out;
    for (int k = 0; k < 4; k++) out.push_back((char)(id >> (8 * k)));
    size_t vi = 0;
    LayOut(id >= 0x10A ? GadgetServerFormats().at(id) : CharServerFormats().at(id), 0, v, &vi, out);
    if (vi != v.size()) throw std::runtime_error("values left over");
    return out;
}

inline std::string Le16(u32 v) { return gctest::Le32(v).substr(0, 2); }
using gctest::Le32;
inline std::string Words(std::initializer_list<u32> words) {
    std::string s;
    for (u32 w : words) s += Le32(w);
    return s;
}

class CharFixture : public SvcFixture {
protected:
    void SetUp() override {
        SvcFixture::SetUp();
        AddCharFormats();
    }
    void TearDown() override {
        ChCliSetPartyAgentHook(PyCliSetPlayerAgent);
        if (ctx_)
            In([this] {
                ChCliReset();
                AgRemoveAllAgents(true);
                if (reader_) {
                    MsgConnDestroy(reader_, 0, 0);
                    MapSetCurrent(nullptr);
                }
            });
        reader_ = nullptr;
        SvcFixture::TearDown();
        AvApiShutdown();
    }

    // A flat map in the game's context whose bounds the agent model takes, and a connection
    // without a socket that decodes the agent messages as a game connection does.
    void StartAgents() {
        In([this] {
            agtest::LoadFlatMap(0, 0, 4096, 4096);
            AgMsgRegister();  // the channel may have been made again since start-up
            reader_ = MsgConnAlloc(nullptr, 0);
            ASSERT_NE(nullptr, reader_);
            reader_->state = MSG_STATE_ESTABLISHED;
        });
    }
    void AgentMessage(u32 id, const Values& v) {
        ASSERT_NE(nullptr, reader_) << "StartAgents first";
        In([&] { agtest::SendServerMessage(reader_, id, v); });
    }
    void CreateAgent(u32 agent, u32 type, u32 slot) {
        agtest::Create c;
        c.id = agent;
        c.type = type;
        c.slot = slot;
        c.flags = 0;
        AgentMessage(0x21, c.Fields());
    }
    MsgConn* reader_ = nullptr;

    // The session with the game connection open on a flat map, and the own character: agent
    // 60 of player 0, or of the given player number, which the mission client then reports as
    // the player's own.
    void StartOwnCharacter(u32 player = 0) {
        StartSession();
        StartAgents();
        ExeAddress to = GameAddress();
        In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
        ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
        In([] { MsCliGetCtx()->playerAgent = 0; });
        CreateAgent(60, 0x30000000, AG_SLOT_CHARACTER);
        In([player] {
            ASSERT_NE(nullptr, ChCliGetOwnAgentObject());
            if (!player) return;
            MsCliGetCtx()->playerAgent = player;
            const u32 block[8] = {};
            ChCliMsgOnPlayerJoin(player, 60, block, u"Wren");
        });
    }

    // Hands a character message to its stub as the message layer does.
    void Char(u32 id, const Values& v) {
        std::string rec = CharRecord(id, v);
        rec.resize(rec.size() + 8, 0);  // the decode buffer is never tighter than the record
        In([&] {
            MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
            ASSERT_NE(nullptr, ch);
            const MsgInFormat* f = MsgChannelGetInFormat(ch, id);
            ASSERT_NE(nullptr, f);
            EXPECT_EQ(1, f->handler(rec.data(), nullptr));
            MsgChannelRelease(ch);
        });
    }

    // What the game server received of the character requests: each code with the bytes of
    // its fields.
    std::vector<std::pair<u32, std::string>> Sent() {
        std::vector<std::pair<u32, std::string>> out;
        for (const Message& m : GameGot())
            if (CharClientFormats().count(m.id)) out.push_back({m.id, m.bytes.substr(2)});
        return out;
    }
};

}  // namespace chtest
