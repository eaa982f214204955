// The game-service clients' test fixture: the session tests' fixture (a data archive, the
// game's event context on a fake clock, the loopback servers) with the service channels in
// the loopback game server's tables, the preferences loaded, a recorder of every notice the
// clients post (copied while it is delivered), and the server messages handed to the
// clients' handlers either through the loopback connection or laid out as the message layer
// lays out a decoded record.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "AcctCli/AcctCli.h"
#include "ChCli/CharMsg.h"
#include "ChCli/GdCli.h"
#include "CiCli/CiCliScript.h"
#include "CommCli/CommCli.h"
#include "Const/Const.h"
#include "Fr/Fr.h"
#include "Fr/FrInt.h"
#include "GuCli/GuCli.h"
#include "ItCli/ItCli.h"
#include "MsCli/MsCli.h"
#include "MsCli/MsCliInt.h"
#include "MsCli/MsCliServerTables.h"
#include "Net/Gc/GcTestHarness.h"
#include "Net/Msg/MsgChannel.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"
#include "Support/TestAssert.h"
#include "TrdCli/TrdCli.h"

namespace svctest {

using namespace gctest;

// ---- notices ----

struct SeenNotice {
    u32 code;
    std::vector<u32> words;
    std::u16string text;
    std::u16string text2;
    std::string bytes;
    u32 Word(size_t i) const { return i < words.size() ? words[i] : 0xDEADBEEF; }
};
inline std::vector<SeenNotice> g_seen;
// Notices whose payload is a record of that many u32 words, captured word by word (the
// recorder's fixture registers them with Watch).
inline std::map<u32, u32> g_payloadWords;
// Called with every notice after it is recorded (a test may answer the payload).
inline std::function<void(u32 code, void* payload)> g_noticeHook;

inline std::u16string Str(const wchar* s) { return s ? std::u16string(s) : std::u16string(); }
inline u32 Bits(float f) {
    u32 v;
    memcpy(&v, &f, 4);
    return v;
}
inline float FloatOf(u32 bits) {
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

inline const u32 kNoticeCodes[] = {
    MSCLI_NOTICE_CAMPAIGNS,
    MSCLI_NOTICE_SCREEN_MESSAGE,
    MSCLI_NOTICE_FEATS,
    MSCLI_NOTICE_INSTANCE_FLAGS,
    MSCLI_NOTICE_CLOCK_REMOVED,
    MSCLI_NOTICE_CLOCK,
    MSCLI_NOTICE_CREATE_CHARACTER,
    MSCLI_NOTICE_CHARACTER_DATA,
    MSCLI_NOTICE_VALUE_94,
    MSCLI_NOTICE_MAP_LOAD,
    MSCLI_NOTICE_VALUE_96,
    MSCLI_NOTICE_VALUE_97,
    MSCLI_NOTICE_SUMMARY,
    MSCLI_NOTICE_COLLECTED_TEXT,
    MSCLI_NOTICE_MESSAGE_BOX,
    MSCLI_NOTICE_PROGRESS_ADDED,
    MSCLI_NOTICE_PROGRESS_REMOVING,
    MSCLI_NOTICE_PROGRESS_CHANGED,
    MSCLI_NOTICE_SCORE,
    MSCLI_NOTICE_SCORE_REMOVED,
    MSCLI_NOTICE_DISTRICT,
    MSCLI_NOTICE_OBSERVE_LIST,
    MSCLI_NOTICE_GAME_CLOSED,
    MSCLI_NOTICE_CONNECT,
    MSCLI_NOTICE_TRAVEL_RESULT,
    MSCLI_NOTICE_SKILL_FILES,
    MSCLI_NOTICE_TOURN_ENTRIES,
    MSCLI_NOTICE_TOURN_HUD,
    MSCLI_NOTICE_TOURN_TABLE,
    MSCLI_NOTICE_TOURN_MATCH,
    COMMCLI_NOTICE_TEXT,
    GUCLI_NOTICE_CLEARED,
};

// Copies what a notice carries while it is delivered.
inline SeenNotice Capture(u32 code, void* in) {
    SeenNotice n{code, {}, {}, {}, {}};
    auto words = [&](u32 count) {
        const u32* p = (const u32*)in;
        n.words.assign(p, p + count);
    };
    switch (code) {
    case MSCLI_NOTICE_SCREEN_MESSAGE: {
        const MsCliScreenMessage* m = (const MsCliScreenMessage*)in;
        n.text = Str(m->text);
        n.text2 = Str(m->text2);
        n.words = {m->zero, Bits(m->duration), m->colour, m->text2 != nullptr};
        break;
    }
    case MSCLI_NOTICE_COLLECTED_TEXT:
    case MSCLI_NOTICE_MESSAGE_BOX: n.text = Str(*(const wchar* const*)in); break;
    case MSCLI_NOTICE_CLOCK: {
        const MsCliClockNotice* m = (const MsCliClockNotice*)in;
        n.words = {m->flag0, m->flag1};
        n.text = Str(m->caption);
        break;
    }
    case MSCLI_NOTICE_CHARACTER_DATA: {
        const MsCliCharacterNotice* m = (const MsCliCharacterNotice*)in;
        n.words = {m->characterId[0], m->characterId[1], m->characterId[2], m->characterId[3], m->value, m->bytes};
        n.text = Str(m->name);
        n.bytes.assign((const char*)m->data, m->bytes);
        break;
    }
    case MSCLI_NOTICE_MAP_LOAD: {
        const MsCliMapLoadNotice* m = (const MsCliMapLoadNotice*)in;
        n.text = Str(m->fileName);
        n.words = {m->mapId,
                   m->instanceType,
                   m->startX,
                   m->startY,
                   Bits(m->heading),
                   m->musicFlag,
                   m->answer->loaded,
                   Bits(m->answer->heading),
                   m->answer->musicFlag,
                   m->answer->answerFlag};
        break;
    }
    case MSCLI_NOTICE_CONNECT:
    case MSCLI_NOTICE_SUMMARY: words(3); break;
    case MSCLI_NOTICE_TRAVEL_RESULT: {
        const MsCliTravelResultNotice* m = (const MsCliTravelResultNotice*)in;
        n.words = {m->result, m->district};
        n.bytes.assign((const char*)m->serverBlock, 24);
        break;
    }
    case MSCLI_NOTICE_SKILL_FILES: {
        const MsCliSkillFilesNotice* m = (const MsCliSkillFilesNotice*)in;
        n.words.assign(m->ids, m->ids + m->count);
        break;
    }
    case MSCLI_NOTICE_TOURN_HUD: {
        const MsCliTournHudNotice* m = (const MsCliTournHudNotice*)in;
        n.text = Str(m->line);
        n.words = {m->style, m->tournamentId, m->secondsRemaining, m->line != nullptr};
        break;
    }
    case MSCLI_NOTICE_SCORE: {
        const MsCliScoreNotice* m = (const MsCliScoreNotice*)in;
        const MsnScoreRec* s = m->fields;
        n.words = {m->index, s->flags, s->limit, s->value, s->value2, s->byte1, s->byte2};
        n.text = Str(s->text);
        n.text2 = Str(s->text2);
        break;
    }
    case MSCLI_NOTICE_DISTRICT: n.words = {(u32)(uintptr_t)in}; break;
    case MSCLI_NOTICE_FEATS:
    case MSCLI_NOTICE_TOURN_MATCH:
    case MSCLI_NOTICE_VALUE_97: words(2); break;
    case MSCLI_NOTICE_PROGRESS_ADDED:
    case MSCLI_NOTICE_PROGRESS_REMOVING:
    case MSCLI_NOTICE_PROGRESS_CHANGED:
    case MSCLI_NOTICE_SCORE_REMOVED:
    case MSCLI_NOTICE_VALUE_94:
    case MSCLI_NOTICE_VALUE_96:
    case MSCLI_NOTICE_GAME_CLOSED: words(1); break;
    case COMMCLI_NOTICE_TEXT: {
        const CommCliTextNotice* m = (const CommCliTextNotice*)in;
        n.words = {m->channel};
        n.text = Str(m->text);
        break;
    }
    default: {
        auto it = g_payloadWords.find(code);
        if (it != g_payloadWords.end() && in) words(it->second);
        break;
    }
    }
    return n;
}

inline u32 RecorderProc(const FrMsgRecord* r, void* in, void* out) {
    if (r->message < 0x10000001) return FrDefProc(r, in, out);
    g_seen.push_back(Capture(r->message, in));
    if (g_noticeHook) g_noticeHook(r->message, in);
    return 0;
}

// ---- records as the message layer lays them out ----

// Lays a server message out from the server table's field codes: every field in a 4-byte
// slot (8 for a pair), blocks and strings in buffers of their largest size, a count or a
// repeat count in a slot followed by its elements or its groups, room for every group.
inline void LayOut(const std::vector<uint32_t>& codes, size_t first, const Values& v, size_t* vi, std::string& out) {
    auto put = [&](uint64_t x, size_t n) {
        for (size_t k = 0; k < n; k++) out.push_back((char)(x >> (8 * k)));
    };
    for (size_t i = first; i < codes.size(); i++) {
        uint32_t c = codes[i], type = c & 15, shift = (c >> 4) & 15, n = c >> 8;
        switch (type) {
        case 0:
        case 1:
        case 4: put(v.at((*vi)++).n, 4); break;
        case 2: put(v.at((*vi)++).n, 8); break;
        case 3: {
            std::string b = v.at((*vi)++).bytes;
            b.resize(12, 0);
            out += b;
            break;
        }
        case 5: {
            std::string b = v.at((*vi)++).bytes;
            b.resize(n, 0);
            out += b;
            break;
        }
        case 7: {
            std::u16string t = v.at((*vi)++).text;
            t.resize(n, 0);
            for (char16_t ch : t) put(ch, 2);
            break;
        }
        case 11: {
            std::string b = v.at((*vi)++).bytes;
            put(b.size() >> shift, 4);
            b.resize((size_t)n << shift, 0);
            out += b;
            i++;
            break;
        }
        case 12: {
            uint64_t count = v.at((*vi)++).n;
            put(count, 4);
            size_t groupStart = out.size();
            for (uint64_t k = 0; k < count; k++) LayOut(codes, i + 1, v, vi, out);
            // The room of the groups not sent: the size of one group, found by laying out
            // an empty one.
            std::string one;
            Values zeros(codes.size(), V(0));
            size_t zi = 0;
            LayOut(codes, i + 1, zeros, &zi, one);
            out.resize(groupStart + one.size() * n, 0);
            return;
        }
        default: throw std::runtime_error("field type");
        }
    }
}

inline std::string Record(uint32_t id, const Values& v) {
    std::string out;
    for (int k = 0; k < 4; k++) out.push_back((char)(id >> (8 * k)));
    size_t vi = 0;
    LayOut(ServerFormats().at(id), 0, v, &vi, out);
    if (vi != v.size()) throw std::runtime_error("values left over");
    return out;
}

// Puts the clients' formats back on the game channel when the session dropped it.
inline void EnsureServiceFormats() {
    MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
    bool ms = ch && MsgChannelGetInFormat(ch, 0x173);
    bool comm = ch && MsgChannelGetInFormat(ch, 0x109);
    bool trade = ch && MsgChannelGetInFormat(ch, 9);
    bool party = ch && MsgChannelGetInFormat(ch, 0x1B4);
    bool guild = ch && MsgChannelGetInFormat(ch, 0x119);
    bool account = ch && MsgChannelGetInFormat(ch, 0x10);
    bool items = ch && MsgChannelGetInFormat(ch, 0x138);
    bool chars = ch && MsgChannelGetInFormat(ch, 0x31);
    bool gadgets = ch && MsgChannelGetInFormat(ch, 0x10A);
    bool cinematics = ch && MsgChannelGetInFormat(ch, 0x106);
    if (ch) MsgChannelRelease(ch);
    if (!ms) MsCliMsgRegister();
    if (!comm) CommCliMsgRegister();
    if (!trade) TrdCliRegisterFormats();
    if (!party) PyCliRegisterFormats();
    if (!guild) GuCliRegister();
    if (!account) AcctCliRegister();
    if (!items) ItCliMsgRegister();
    if (!chars) ChCliMsgRegister();
    if (!gadgets) GdCliMsgRegister();
    if (!cinematics) CiCliMsgRegister();
}

inline void OnStartLocal(const EvtDispatchInfo*, const void*) {
    g_started = true;
    EvtSubscribe(EVT_POSTED, RecordNotice, 0);
}

// A map row of the given type and flags.
inline void SetMap(u32 mapId, u32 type, u32 flags = 0, u32 group = 0) {
    ConstMissionRec r = {};
    r.values[0] = group;
    r.values[3] = type;
    r.values[4] = flags;
    ConstMissionTestSet(mapId, &r);
}

class SvcFixture : public GcFixture {
protected:
    void SetUp() override {
        GcFixture::SetUp();
        AddServiceFormats();
        EnsureServiceFormats();
        CommCliReset();  // the ring is the process's: each test starts with an empty one
        g_seen.clear();
        g_noticeHook = nullptr;
        g_payloadWords.clear();
        root_ = FrRootCreate()->handle;
        recorder_ = FrCreate(0, 0, 0, RecorderProc, 0, nullptr);
        for (u32 code : kNoticeCodes) FrRegisterNotice(recorder_, code);
    }

    void TearDown() override {
        if (ctx_) {
            if (session_) In([] { ShutSession(); });
            EvtLoopQuit();
            for (int i = 0; i < 100 && EvtTestUserCount(); i++) EvtDispatchPass(g_ms, 1);
            ctx_ = nullptr;
            EvtTestReset();
        }
        PrTestReset();
        g_noticeHook = nullptr;
        if (FrHasRoot()) FrFrameDestroy(FrGetRoot());
        FrReleasePendingHandles();
        FrTableReset();
        for (u32 m : maps_) ConstMissionTestSet(m, nullptr);
        GcFixture::TearDown();
        g_seen.clear();
    }

    // The game's event context without a session: for the handlers and queries.
    void StartLocal() {
        ctx_ = EvtContextCreate(EVT_FLAG_BOUND, OnStartLocal, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(1u, EvtContextSchedule(ctx_));
        ASSERT_TRUE(PumpUntil([] { return g_started; }));
        In([] { PrLoad(); });
    }

    // The session with both loopback servers (the authentication server says hello and
    // answers the travel request with `travel`), the preferences loaded, and the mission
    // client following the session's replies.
    void StartSession(std::function<void(Peer&, const Message&)> travel = nullptr) {
        StartServers();
        Script auth;
        auth.onMessage = [travel](Peer& p, const Message& m) {
            AnswerHello(p, m);
            if (travel) travel(p, m);
        };
        auth_->SetScript(auth);
        Script game;
        game.onMessage = [](Peer& p, const Message& m) {
            if (m.id == 9) p.Close();  // the client's goodbye
        };
        game_->SetScript(game);
        Start();
        session_ = true;
        ASSERT_TRUE(g_startResult);
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO));
        In([] {
            PrLoad();
            MsCliSubscribeSession();
        });
    }

    // The session and a game connection to the loopback game server, without a travel: the
    // connect's reply has begun the instance.
    void StartGame() {
        StartSession();
        ExeAddress to = GameAddress();
        In([&] { GcConnectGame(1, 2, &to, 3, 4, 5); });
        ASSERT_TRUE(PumpUntil([this] { return Last(MSCLI_NOTICE_TRAVEL_RESULT) != nullptr; }));
        ASSERT_EQ(0u, Last(MSCLI_NOTICE_TRAVEL_RESULT)->Word(0));
        g_seen.clear();
    }

    // The loopback game server's address block (127.0.0.2, the servers' port).
    ExeAddress GameAddress() {
        ExeAddress a = {};
        a.family = 2;
        a.port = htons((u16)g_port);
        a.ip = htonl(0x7F000002);
        return a;
    }

    // Hands a server message to its handler as the message layer does.
    void Deliver(u32 id, const Values& v) {
        std::string rec = Record(id, v);
        In([&] {
            MsgChannel* ch = MsgChannelAcquire(0, 0, nullptr);
            ASSERT_NE(nullptr, ch);
            const MsgInFormat* f = MsgChannelGetInFormat(ch, id);
            ASSERT_NE(nullptr, f);
            EXPECT_EQ(1, f->handler(rec.data(), nullptr));
            MsgChannelRelease(ch);
        });
    }

    // The game server sends; then both directions are in step (Sync).
    void ServerSend(u32 id, const Values& v) {
        auto peer = GamePeer(LastPeer(game_.get()));
        ASSERT_NE(nullptr, peer);
        peer->Send(id, v);
        Sync();
    }
    // The session answers the server's frame-rate question (12) with 11: once the answer is
    // in, the client has handled every message the server sent before it, and the server has
    // received every message the client sent before that.
    void Sync() {
        size_t peer = LastPeer(game_.get());
        size_t before = Count(game_.get(), 11, peer);
        GamePeer(peer)->Send(12, {});
        ASSERT_TRUE(PumpUntil([&] { return Count(game_.get(), 11, peer) > before; }));
    }

    // What the game server received, in order, without the session's own messages.
    std::vector<Message> GameGot(size_t peer = 0) {
        auto lock = game_->Lock();
        std::vector<Message> out;
        if (peer < game_->peers.size())
            for (const Message& m : game_->peers[peer]->got)
                if (m.id != 11 && m.id != 9) out.push_back(m);
        return out;
    }

    std::vector<SeenNotice> Seen(u32 code) const {
        std::vector<SeenNotice> out;
        for (const SeenNotice& n : g_seen)
            if (n.code == code) out.push_back(n);
        return out;
    }
    const SeenNotice* Last(u32 code) const {
        for (size_t i = g_seen.size(); i-- > 0;)
            if (g_seen[i].code == code) return &g_seen[i];
        return nullptr;
    }
    std::vector<u32> Codes() const {
        std::vector<u32> out;
        for (const SeenNotice& n : g_seen) out.push_back(n.code);
        return out;
    }

    void Map(u32 mapId, u32 type, u32 flags = 0, u32 group = 0) {
        SetMap(mapId, type, flags, group);
        maps_.push_back(mapId);
    }

    // Records a notice, with its payload's first `words` u32 words.
    void Watch(u32 code, u32 words = 0) {
        FrRegisterNotice(recorder_, code);
        if (words) g_payloadWords[code] = words;
    }

    MsCliCtx* Ctx() {
        MsCliCtx* c = nullptr;
        In([&] { c = MsCliGetCtx(); });
        return c;
    }

    // The coded string of a text id with parameters, built as the client builds it.
    template <class... A>
    std::u16string Coded(u32 id, A... args) {
        std::u16string s;
        In([&] { s = Str(TextFormat(id, args..., 0u)); });
        return s;
    }

    HFrame root_ = 0;
    HFrame recorder_ = 0;
    bool session_ = false;
    std::vector<u32> maps_;
};

// The values of a 0x19B instance entry.
inline Values Entry(u32 agent, u32 mapId, u32 type, u32 district = 1, u32 language = 0, u32 observe = 0) {
    return {agent, mapId, type, district, language, observe};
}

}  // namespace svctest
