// The test service against the client's own session and mission client in this process: the
// key from the service's parameter block, the login through the portal stand-in the service
// serves (by account name and password; a wrong password is refused), the account's
// characters with their summaries, character selection, the play request and the game
// server's road (instance entry, ready, map load, in game, goodbye).
#include <unistd.h>

#include <algorithm>

#include "AcctCli/AcctCli.h"
#include "Base/Rtl/File.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliServerTables.h"
#include "ChCli/CharMsg.h"
#include "Const/Const.h"
#include "GuCli/GuCli.h"
#include "ItCli/ItCli.h"
#include "ItCli/ItCliServerTables.h"
#include "MsCli/MsCliTestHarness.h"
#include "Pr/Pr.h"
#include "Service/Service.h"
#include "Support/TestLoopback.h"
#include "Support/TestProcess.h"

using namespace svctest;

namespace {

// A loopback address of this test process's own (slot 0-2), so that runs in other processes
// do not meet these servers on their ports.
std::string Loopback(int slot) { return TestLoopback(1, slot); }

std::string Narrow(const std::u16string& s) { return std::string(s.begin(), s.end()); }

// Notice 35, the select-character result.
struct SelectResult {
    i32 result;
    wchar name[GC_NAME_CHARS];
    u8 characterId[16];
    ExeAddress address;
    u32 value;
};

class ServiceSession : public SvcFixture {
protected:
    std::unique_ptr<dmservice::Service> service_;
    bool freeSlot_ = false;  // the service's accounts have room for a new character
    // Options of a test's own, set before the service starts.
    virtual void Configure(dmservice::Options&) {}

    void SetUp() override {
        SvcFixture::SetUp();
        dmservice::Options o;
        o.freeSlot = freeSlot_;
        o.authIp = "127.0.0.1";
        o.authPort = 0;
        o.gameIp = Loopback(0);
        o.fileIps = {Loopback(1)};
        o.filePort = 0;
        o.portalLibrary = DM_SERVICE_PORTAL_LIBRARY;
        // The client in this process has no character client to take the agents.
        o.announceAgents = false;
        o.sendManifest = false;
        Configure(o);
        service_ = std::make_unique<dmservice::Service>(o);
        std::string why;
        ASSERT_TRUE(service_->Start(&why)) << why;
        // The client takes the service's key from its parameter file, as the program does.
        GcTestSetDhParams(nullptr, 0);
        std::string key = std::string(TestDataRoot()) + "/service.key";
        TestWriteFile(key, service_->ParameterBlock());
        char text[160] = "";
        ASSERT_TRUE(GcLoadServerParams(TestClientPath(key).c_str(), text, sizeof text)) << text;
        std::string auth = "127.0.0.1:" + std::to_string(service_->AuthPort());
        GcConnSetAuthServer(std::u16string(auth.begin(), auth.end()).c_str());
        g_port = service_->SessionPort();
        // The portal library as the file cache leaves it in the archive.
        for (const dmservice::ContentFile& c : service_->Content())
            if (c.fileId == dmservice::kPortalFileId) {
                HFile f = FileOpenId(c.baseId, FILE_OPEN_WRITE, nullptr);
                ASSERT_NE(nullptr, f);
                FileWrite(f, c.bytes.data(), (u32)c.bytes.size());
                HandleClose(f);
            }
    }

    void TearDown() override {
        SvcFixture::TearDown();
        service_.reset();
        GcConnSetAuthServer(u"");
        GcLoadServerParams(nullptr, nullptr, 0);
    }

    // The session up to the service's hello, with the mission client following it.
    void Connect() {
        Start();
        session_ = true;
        ASSERT_TRUE(g_startResult);
        ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_HELLO)) << Lines();
        In([] {
            PrLoad();
            MsCliSubscribeSession();
        });
    }

    // Logs in and returns the login result.
    i32 Login(const char16_t* account, const char16_t* password) {
        size_t from = g_notices.size();
        In([&] { GcLoginWithPortal(account, password, nullptr, u""); });
        EXPECT_TRUE(PumpUntil([&] { return Find(GC_NOTICE_LOGIN, from) != nullptr; })) << Lines();
        const Notice* n = Find(GC_NOTICE_LOGIN, from);
        return n ? n->As<GcLoginResult>().result : -100;
    }

    // The service's game server asks the frame rate: once the answer is in, the client has
    // handled everything the server sent before.
    void SyncGame() {
        gctest::Server* game = service_->Game();
        size_t peer = LastPeer(game);
        size_t before = Count(game, 11, peer);
        std::shared_ptr<gctest::Peer> p;
        {
            auto lock = game->Lock();
            p = game->peers.at(peer);
        }
        p->Send(12, {});
        ASSERT_TRUE(PumpUntil([&] { return Count(game, 11, peer) > before; }, 60000));
    }

    std::string Lines() {
        std::string out;
        for (const std::string& l : service_->Journal()) out += l + "\n";
        return out;
    }
    bool Journaled(const std::string& start) { return JournaledAt(start) >= 0; }
    // The index of the first journal line from `from` on that begins with `start`; -1 when
    // there is none.
    long JournaledAt(const std::string& start, size_t from = 0) {
        const std::vector<std::string> lines = service_->Journal();
        for (size_t i = from; i < lines.size(); i++)
            if (lines[i].compare(0, start.size(), start) == 0) return (long)i;
        return -1;
    }
};

}  // namespace

TEST_F(ServiceSession, LoginByAccountAndPasswordListsTheCharactersAndRefusesAWrongPassword) {
    Connect();
    // The service also told the client that its data file needs nothing.
    ASSERT_TRUE(PumpUntilNotice(GC_NOTICE_DATA_FILE)) << Lines();
    EXPECT_TRUE(Journaled("auth: key agreed")) << Lines();

    EXPECT_EQ((i32)dmservice::kResultLoginRefused, Login(u"player@duskmere.test", u"not the password"));
    EXPECT_EQ((i32)dmservice::kResultLoginRefused, Login(u"nobody@duskmere.test", u"duskmere"));
    In([] { EXPECT_FALSE(GcIsLoggedIn()); });

    // The account name is compared without regard to case.
    ASSERT_EQ(0, Login(u"Player@Duskmere.TEST", u"duskmere")) << Lines();
    EXPECT_TRUE(Journaled("auth: login player@duskmere.test (2 characters)")) << Lines();
    const dmservice::Account& account = service_->GetOptions().accounts.at(0);
    In([&] {
        EXPECT_TRUE(GcIsLoggedIn());
        // The character list: each character's id, name and summary as the service keeps them,
        // and each summary reads with the client's own decoder.
        for (u32 i = 0; i < 2; i++) {
            const dmservice::Character& want = account.characters[i];
            GcCharacterSummary got;
            ASSERT_TRUE(GcGetCharacter(i, &got));
            EXPECT_EQ(want.name, std::u16string(got.name));
            EXPECT_EQ(0, memcmp(want.id, got.id, 16));
            EXPECT_EQ(want.summary, std::string((const char*)got.appearance, got.appearanceBytes));
            CharSummaryRec r;
            ASSERT_TRUE(CharSummaryDecode(got.appearanceBytes, got.appearance, &r, nullptr));
            EXPECT_EQ(i + 1, r.kind);
            EXPECT_EQ(2u, r.entryCount);
        }
        GcCharacterSummary none;
        EXPECT_FALSE(GcGetCharacter(2, &none));
        // Without a character named at the login, the first one is played.
        GcCharacterSummary current;
        GcGetCharacterSummary(nullptr, &current);
        EXPECT_EQ(account.characters[0].name, std::u16string(current.name));
    });
}

// An account with a matrix card: its login brings the card's challenge, three cells; a wrong
// answer is refused as a login is, the values of the three cells are taken.
TEST_F(ServiceSession, AMatrixCardAccountAnswersItsChallenge) {
    Connect();
    const dmservice::Account& carded = service_->GetOptions().accounts.at(1);
    ASSERT_FALSE(carded.card.empty());
    size_t from = g_notices.size();
    ASSERT_EQ(0, Login(u"card@duskmere.test", u"duskmere")) << Lines();
    const GcLoginResult login = Find(GC_NOTICE_LOGIN, from)->As<GcLoginResult>();
    ASSERT_EQ(1u, login.hasCode);
    u32 cells[3];
    memcpy(cells, login.code, sizeof cells);
    EXPECT_EQ((std::vector<u32>{4, 36, 80}), std::vector<u32>(cells, cells + 3));
    EXPECT_TRUE(Journaled("auth: login card@duskmere.test (1 characters)")) << Lines();
    const std::string right = dmservice::CardAnswer(carded);
    EXPECT_EQ(carded.card[4] + carded.card[36] + carded.card[80], right);
    struct Try {
        std::string answer;
        i32 result;
        const char* line;
    } tries[] = {{"111111", (i32)dmservice::kResultLoginRefused, "auth: matrix card answer refused"},
                 {right, 0, "auth: matrix card answered"}};
    for (const Try& t : tries) {
        from = g_notices.size();
        const std::u16string answer(t.answer.begin(), t.answer.end());
        In([&] { GcSendLoginCode(answer.c_str()); });
        ASSERT_TRUE(PumpUntil([&] { return Find(191, from) != nullptr; })) << Lines();
        EXPECT_EQ(t.result, (i32)Find(191, from)->Word(0)) << t.answer;
        EXPECT_TRUE(Journaled(t.line)) << Lines();
    }
}

TEST_F(ServiceSession, SelectPlayAndTheGameServersRoadIntoTheTown) {
    Connect();
    ASSERT_EQ(0, Login(u"player@duskmere.test", u"duskmere")) << Lines();
    const dmservice::Character& brannoc = service_->GetOptions().accounts.at(0).characters.at(1);

    // An unknown character is refused; a known one becomes the one played.
    size_t from = g_notices.size();
    In([] { GcSelectCharacter(u"Nobody"); });
    ASSERT_TRUE(PumpUntil([&] { return Find(35, from) != nullptr; }));
    EXPECT_EQ((i32)dmservice::kResultNoSuchCharacter, Find(35, from)->As<SelectResult>().result);
    from = g_notices.size();
    In([] { GcSelectCharacter(u"Brannoc Vey"); });
    ASSERT_TRUE(PumpUntil([&] { return Find(35, from) != nullptr; }));
    SelectResult selected = Find(35, from)->As<SelectResult>();
    ASSERT_EQ(0, selected.result);
    EXPECT_EQ(0, memcmp(brannoc.id, selected.characterId, 16));

    // Travel: the play reply names the service's game server, and the mission client
    // connects there. Then the instance entry with the character's agent, the client's ready
    // message, the map load, the loaded map's answer and "in game".
    from = g_notices.size();
    In([&] {
        MsCliSetCharacterId(selected.characterId);
        MsCliTravelStart(0);
    });
    ASSERT_TRUE(PumpUntil([&] { return Find(29, from) != nullptr; })) << Lines();
    GcPlayResult play = Find(29, from)->As<GcPlayResult>();
    ASSERT_EQ(0, play.result);
    wchar shown[32];
    ExeAddrFormat(&play.address, shown, 32, 0);
    EXPECT_EQ(service_->GetOptions().gameIp, Narrow(shown));
    EXPECT_EQ(dmservice::kTownMapId, play.second);
    ASSERT_TRUE(PumpUntil([&] { return Journaled("game: map loaded, in game"); })) << Lines();
    ASSERT_NE(nullptr, Last(MSCLI_NOTICE_TRAVEL_RESULT));
    EXPECT_EQ(0u, Last(MSCLI_NOTICE_TRAVEL_RESULT)->Word(0));
    const SeenNotice* load = Last(MSCLI_NOTICE_MAP_LOAD);
    ASSERT_NE(nullptr, load);
    wchar name[FILE_ID_NAME_CHARS];
    FileMakeIdName(dmservice::kMapFileId, name);
    EXPECT_EQ(Str(name), load->text);
    EXPECT_EQ(dmservice::kTownMapId, load->Word(0));
    EXPECT_EQ(dmservice::kStartX, load->Word(2));
    EXPECT_EQ(dmservice::kStartY, load->Word(3));
    SyncGame();
    In([&] {
        EXPECT_TRUE(MsCliIsInInstance());
        EXPECT_EQ(brannoc.agentId, MsCliGetPlayerAgentId());
        EXPECT_EQ(dmservice::kTownMapId, MsCliGetMapId());
    });
    EXPECT_TRUE(Journaled("game: instance entry (agent 1002, map 1)")) << Lines();

    // Leaving: the goodbye closes the connection. Only what the journal gains from here on
    // counts: a connection closed earlier on the way in must not stand for this one.
    const size_t mark = service_->Journal().size();
    In([] { GcDisconnectGame(); });
    ASSERT_TRUE(PumpUntil([&] { return JournaledAt("game: closed", mark) >= 0; })) << Lines();
    const long goodbye = JournaledAt("game: goodbye", mark);
    EXPECT_GE(goodbye, 0) << Lines();
    EXPECT_LT(goodbye, JournaledAt("game: closed", mark)) << Lines();
}

namespace {

class ServiceCreation : public ServiceSession {
protected:
    void SetUp() override {
        freeSlot_ = true;
        ServiceSession::SetUp();
        AddItemFormats();
        AddCharFormats();
        Watch(0x1000004E, 3);
        Watch(ITCLI_NOTICE_DESTROY_OTHER, 1);
    }
    std::vector<u32> Added() {
        std::vector<u32> out;
        for (const SeenNotice& n : Seen(ITCLI_NOTICE_DESTROY_OTHER)) out.push_back(n.Word(0));
        return out;
    }
};

}  // namespace

// Character creation at the service: with a free slot the play request of kind 11 opens
// creation on the game server, which puts up the preview (the own player, its inventory) and
// asks the client to show the creation screen; each preview request dresses the preview anew
// in the profession asked for, each dye re-dyes the piece; a name the account has is refused
// with code 29; a new name becomes the account's third character, played into the town and
// listed at the next login.
TEST_F(ServiceCreation, ANewCharacterIsCreatedAtTheServiceAndPlayed) {
    Connect();
    ASSERT_EQ(0, Login(u"player@duskmere.test", u"duskmere")) << Lines();
    In([] { EXPECT_EQ(1u, GcGetAccountFeature(1)) << "one more character slot"; });
    In([] { MsCliTravelStart(0); });
    ASSERT_TRUE(PumpUntil([&] { return Journaled("game: creation screen up"); })) << Lines();
    EXPECT_TRUE(Journaled("auth: play for character creation")) << Lines();
    EXPECT_EQ(1u, Seen(MSCLI_NOTICE_CREATE_CHARACTER).size());
    SyncGame();
    In([] {
        EXPECT_EQ(dmservice::kPreviewAgent, ChCliGetPlayerAgentId());
        EXPECT_TRUE(ItCliHasPlayerInventory());
    });

    // The preview of chapter 1, profession 3: five pieces of clothing and the profession.
    In([] { ChCliSend66(1, 3); });
    ASSERT_TRUE(PumpUntil([&] { return Journaled("game: preview 0x66 chapter 1 profession 3"); })) << Lines();
    SyncGame();
    u32 torso = 0;
    In([&] {
        u32 shown = 0;
        torso = ItCliGetEquippedItem(dmservice::kPreviewAgent, 2, &shown);
        EXPECT_NE(0u, shown);
        for (u32 slot : {4u, 3u, 6u, 5u}) EXPECT_NE(0u, ItCliGetEquippedItem(dmservice::kPreviewAgent, slot, nullptr));
    });
    ASSERT_NE(0u, torso);
    EXPECT_EQ(5u, Added().size()) << "each new piece is announced";
    const SeenNotice* professions = Last(0x1000004E);
    ASSERT_NE(nullptr, professions);
    EXPECT_EQ((std::vector<u32>{dmservice::kPreviewAgent, 3, 0}), professions->words);
    // A dye of the torso: a new torso piece.
    In([] { ItCliSetEquipColor(2, 5); });
    ASSERT_TRUE(PumpUntil([&] { return Journaled("game: dye 0x8A slot 2 colour 5"); })) << Lines();
    SyncGame();
    In([&] {
        u32 dyed = ItCliGetEquippedItem(dmservice::kPreviewAgent, 2, nullptr);
        EXPECT_NE(0u, dyed);
        EXPECT_NE(torso, dyed);
    });

    // A taken name, then a new one.
    const u32 word = 3u << 20 | 5u << 15 | 1u;  // profession 3, face 5, sex 1, campaign 0
    u8 value[8] = {};
    memcpy(value, &word, 4);
    In([&] { MsCliSendNameValue(u"Ayla Dawnstrider", value); });
    ASSERT_TRUE(PumpUntil([&] { return Last(MSCLI_NOTICE_VALUE_94) != nullptr; })) << Lines();
    EXPECT_EQ(dmservice::kNameTakenCode, Last(MSCLI_NOTICE_VALUE_94)->Word(0));
    In([&] { MsCliSendNameValue(u"Mira Vale", value); });
    ASSERT_TRUE(PumpUntil([&] { return Last(MSCLI_NOTICE_CHARACTER_DATA) != nullptr; })) << Lines();
    EXPECT_TRUE(Journaled("game: create 0x91 \"Mira Vale\" appearance 00328001")) << Lines();
    const SeenNotice* created = Last(MSCLI_NOTICE_CHARACTER_DATA);
    EXPECT_EQ(u"Mira Vale", created->text);
    EXPECT_EQ(dmservice::kTownMapId, created->Word(4));
    CharSummaryRec r;
    ASSERT_TRUE(CharSummaryDecode((u32)created->bytes.size(), created->bytes.data(), &r, nullptr));
    EXPECT_EQ(word, r.word0);

    // The service ends creation's connection; the new character is selected by name, then
    // travels into the town.
    ASSERT_TRUE(PumpUntil([&] { return Journaled("game: closed"); })) << Lines();
    size_t from = g_notices.size();
    In([] { GcSelectCharacter(u"Mira Vale"); });
    ASSERT_TRUE(PumpUntil([&] { return Find(35, from) != nullptr; }));
    SelectResult selected = Find(35, from)->As<SelectResult>();
    ASSERT_EQ(0, selected.result);
    In([&] {
        MsCliSetCharacterId(selected.characterId);
        RedirectMission(1, dmservice::kTownMapId, -3, 0, -1);
    });
    ASSERT_TRUE(PumpUntil([&] { return Journaled("game: map loaded, in game"); })) << Lines();
    // The new character's own agent, after the accounts' three.
    EXPECT_TRUE(Journaled("game: instance entry (agent 1004, map 1)")) << Lines();
    In([] { GcDisconnectGame(); });

    // The next login lists three characters.
    ASSERT_EQ(0, Login(u"player@duskmere.test", u"duskmere")) << Lines();
    EXPECT_TRUE(Journaled("auth: login player@duskmere.test (3 characters)")) << Lines();
    In([] {
        GcCharacterSummary third;
        ASSERT_TRUE(GcGetCharacter(2, &third));
        EXPECT_EQ(u"Mira Vale", std::u16string(third.name));
    });
}

// The service's string files are the files the client's text tables name for the first
// language, and its dependency table lists every file it serves.
TEST(ServiceContent, StringFilesAreTheClientsAndTheTableListsEverything) {
    std::vector<dmservice::ContentFile> content = dmservice::MakeContent("");
    const wchar* const* names = ConstTextGetFiles(0);
    for (u32 f = 0; f < CONST_TEXT_FILES; f++) {
        ASSERT_LT(f, content.size());
        EXPECT_EQ(FileNameToId(names[f]), content[f].fileId) << f;
        EXPECT_EQ(content[f].fileId, content[f].baseId);
    }
    // Each file's record: its id, its base and the bases it needs, ended by 0.
    std::string table = dmservice::MakeTable(content);
    EXPECT_EQ(std::string(4, '\0'), table.substr(0, 4));
    size_t at = 4;
    auto word = [&] {
        u32 w = 0;
        if (at + 4 <= table.size()) memcpy(&w, table.data() + at, 4);
        at += 4;
        return w;
    };
    for (const dmservice::ContentFile& c : content) {
        EXPECT_EQ(c.fileId, word());
        EXPECT_EQ(c.baseId, word());
        for (uint32_t base : c.needs) EXPECT_EQ(base, word()) << c.fileId;
        EXPECT_EQ(0u, word()) << c.fileId;
    }
    EXPECT_EQ(table.size(), at);
    // What a file needs is in the table too.
    for (const dmservice::ContentFile& c : content)
        for (uint32_t base : c.needs)
            EXPECT_TRUE(std::any_of(content.begin(), content.end(),
                                    [&](const dmservice::ContentFile& o) { return o.baseId == base; }))
                << c.fileId << " needs " << base;
}

// The store of a logged-in account: the store-open request succeeds (its store account is
// linked), the catalogue holds the service's products in the first currency, and the store's
// goodbye is noted. Before a login the store does not open.
TEST_F(ServiceSession, TheStoreOpensWithItsCatalogue) {
    Connect();
    size_t from = g_notices.size();
    In([] { GcStoreSelect(5); });
    ASSERT_TRUE(PumpUntil([&] { return Find(55, from) != nullptr; })) << Lines();
    EXPECT_EQ((u32)dmservice::kResultLoginRefused, Find(55, from)->Word(0));
    ASSERT_EQ(0, Login(u"player@duskmere.test", u"duskmere")) << Lines();
    from = g_notices.size();
    In([] { GcStoreSelect(7); });
    ASSERT_TRUE(PumpUntil([&] { return Find(55, from) != nullptr; })) << Lines();
    EXPECT_EQ(0u, Find(55, from)->Word(0));
    EXPECT_TRUE(Journaled("auth: store open (context 7)")) << Lines();
    from = g_notices.size();
    In([] { GcStoreGetCatalogue(); });
    ASSERT_TRUE(PumpUntil([&] { return Find(56, from) != nullptr; })) << Lines();
    const GcCatalogueResult c = Find(56, from)->As<GcCatalogueResult>();
    EXPECT_EQ(0, c.result);
    EXPECT_EQ(1u, c.valueB);  // the currency
    EXPECT_EQ(0u, c.valueA);  // the offer state
    ASSERT_EQ(3u, c.count);
    EXPECT_EQ((std::vector<u32>{1, 3, 37}), std::vector<u32>(c.values, c.values + 3));
    float price;
    memcpy(&price, &c.blocks[0][1][0], 4);
    EXPECT_EQ(39.99f, price);
    from = g_notices.size();
    In([] { GcStoreNotify(); });
    ASSERT_TRUE(PumpUntil([&] { return Find(62, from) != nullptr; })) << Lines();
    EXPECT_TRUE(Journaled("auth: store closed")) << Lines();
}

namespace {

class ServiceStore : public ServiceSession {
protected:
    bool served_ = true;
    void Configure(dmservice::Options& o) override { o.store = served_; }
};
class ServiceStoreNotServed : public ServiceStore {
protected:
    void SetUp() override {
        served_ = false;
        ServiceStore::SetUp();
    }
};

}  // namespace

// --store served: a quote of a cart of the catalogue's products is their sum with the card
// method, a card purchase of it goes through with its order number and the amount paid; a
// cart with a product the catalogue does not hold, or a purchase without a card, is refused.
TEST_F(ServiceStore, TheStoreSellsItsCatalogue) {
    Connect();
    ASSERT_EQ(0, Login(u"player@duskmere.test", u"duskmere")) << Lines();
    const u32 codes[2] = {3, 37}, quantities[2] = {2, 1}, strange[1] = {99};
    size_t from = g_notices.size();
    In([&] { GcStoreCheckout(2, codes, quantities); });
    ASSERT_TRUE(PumpUntil([&] { return Find(60, from) != nullptr; })) << Lines();
    const Notice* quote = Find(60, from);
    EXPECT_EQ(0u, quote->Word(0));
    EXPECT_EQ(1u, quote->Word(2));                     // the currency
    EXPECT_FLOAT_EQ(49.97f, FloatOf(quote->Word(4)));  // the first amount
    EXPECT_FLOAT_EQ(49.97f, FloatOf(quote->Word(8)));  // the last
    EXPECT_EQ(1u, quote->Word(9));                     // one method: the card, plain
    EXPECT_EQ(1u, quote->Word(10));
    EXPECT_EQ(0xFFFFFFFFu, quote->Word(26));
    EXPECT_TRUE(Journaled("auth: store quote (2 lines, 49.97)")) << Lines();
    from = g_notices.size();
    In([&] { GcStoreCheckout(1, strange, quantities); });
    ASSERT_TRUE(PumpUntil([&] { return Find(60, from) != nullptr; })) << Lines();
    EXPECT_EQ((u32)dmservice::kResultNotOffered, Find(60, from)->Word(0));

    const u32 values[5] = {2, 1, 0, 0, 0};
    const wchar* texts[11] = {
        u"Wren Ashwood", u"1 Harbour Road", u"Lionsgate", u"Ot", u"DE", u"10115", u"", u"", u"", u"", u""};
    for (const wchar* card : {u"", u"4111111111111111"}) {
        from = g_notices.size();
        In([&] { GcStorePay(2, codes, quantities, values, texts, card, u"05/2031", u"123"); });
        ASSERT_TRUE(PumpUntil([&] { return Find(59, from) != nullptr; })) << Lines();
        const Notice* paid = Find(59, from);
        if (!card[0]) {
            EXPECT_EQ((u32)dmservice::kResultNotOffered, paid->Word(0));
            continue;
        }
        EXPECT_EQ(0u, paid->Word(0));
        EXPECT_EQ(1u, paid->Word(2));     // the currency
        EXPECT_EQ(1001u, paid->Word(3));  // the order number
        EXPECT_FLOAT_EQ(49.97f, FloatOf(paid->Word(6)));
        EXPECT_TRUE(Journaled("auth: store purchase (order 1001, 2 lines, 49.97, card ending 1111)")) << Lines();
    }
}

// Without --store served the store's quotes are not offered.
TEST_F(ServiceStoreNotServed, TheStoreSellsNothing) {
    Connect();
    ASSERT_EQ(0, Login(u"player@duskmere.test", u"duskmere")) << Lines();
    const u32 codes[1] = {3}, quantities[1] = {1};
    const size_t from = g_notices.size();
    In([&] { GcStoreCheckout(1, codes, quantities); });
    ASSERT_TRUE(PumpUntil([&] { return Find(60, from) != nullptr; })) << Lines();
    EXPECT_EQ((u32)dmservice::kResultNotOffered, Find(60, from)->Word(0));
}

namespace {

// --unlocks served: the client's own unlock and founding requests as its pages send them. The
// agents are announced to the client in this process, which takes them only in a process no
// earlier login has used: the test runs in a child process of its own.
class ServiceUnlocksChild : public ServiceSession {
protected:
    void Configure(dmservice::Options& o) override {
        o.announceAgents = true;
        o.unlocks = true;
    }
    void SetUp() override {
        ServiceSession::SetUp();
        Watch(0x100000B2, 4);                     // {kind, agent, value, fresh}
        Watch(0x100000B7, 5);                     // {kind, count 1, (list), count 2}
        Watch(0x100000B8, 1);                     // {kind}
        Watch(ACCTCLI_NOTICE_SKILL_UNLOCKED, 1);  // {skill}
        Watch(GUCLI_NOTICE_JOINED);
    }
};

}  // namespace

// The account's reward points come in game; talking to the townsperson opens its skill unlock
// and guild registration pages (a fresh window of two records); a profession's list is served,
// an unlock is done and becomes the account's, and a founding request founds the guild with
// the typed name and tag, the player its leader. Each request is journalled decoded.
TEST_F(ServiceUnlocksChild, TheTownspersonUnlocksSkillsAndFoundsTheGuild) {
    if (!TestIsChild()) GTEST_SKIP();
    Connect();
    ASSERT_EQ(0, Login(u"player@duskmere.test", u"duskmere")) << Lines();
    In([] {
        Array<u8> block;
        GcGetAccountData(&block);
        PrLoadAccount(block.count, block.data);
        u32 keys[PR_KEY_MAP_WORDS];
        PrGetBlock(PR_KEY_MAP_WORDS, keys);
        EXPECT_EQ(128u, keys[(u32)'Y']) << "Y talks to the target";
    });
    In([] { MsCliTravelStart(0); });
    ASSERT_TRUE(PumpUntil([&] { return Journaled("game: 1000 reward points sent"); })) << Lines();
    SyncGame();
    In([] { EXPECT_EQ(dmservice::kUnlocksRewardPoints, ChCliGetStat(11)); });
    EXPECT_TRUE(Seen(0x100000B2).empty()) << "nothing offered before the talk";

    In([] { CharMsgSend39(dmservice::kTownspersonAgent); });
    ASSERT_TRUE(PumpUntil([&] { return Seen(0x100000B2).size() == 2; })) << Lines();
    EXPECT_TRUE(Journaled("game: talk request 0x39 (agent 2000)"));
    const std::vector<SeenNotice> pages = Seen(0x100000B2);
    EXPECT_EQ((std::vector<u32>{16, dmservice::kTownspersonAgent, 0, 1}), pages[0].words) << "a fresh window";
    EXPECT_EQ((std::vector<u32>{8, dmservice::kTownspersonAgent, dmservice::kUnlocksGuildPrice, 0}), pages[1].words)
        << "the founding price, in the same window";

    In([] { CharMsgSend41(0x10030000); });
    // The service answers before it journals: both are waited for.
    ASSERT_TRUE(PumpUntil([&] { return Last(0x100000B7) && Journaled("game: skill unlock 0x41 (profession 3)"); }))
        << Lines();
    EXPECT_EQ(16u, Last(0x100000B7)->Word(0));
    EXPECT_EQ(1u, Last(0x100000B7)->Word(1)) << "unlocked";
    EXPECT_EQ(2u, Last(0x100000B7)->Word(4)) << "to unlock";

    In([] { CharMsgSend41(0x10000000 + dmservice::kUnlocksSkills[1]); });
    ASSERT_TRUE(PumpUntil([&] { return Last(0x100000B8) && Journaled("game: skill unlock 0x41 (skill 6)"); }))
        << Lines();
    ASSERT_NE(nullptr, Last(ACCTCLI_NOTICE_SKILL_UNLOCKED));
    EXPECT_EQ(dmservice::kUnlocksSkills[1], Last(ACCTCLI_NOTICE_SKILL_UNLOCKED)->Word(0));
    EXPECT_EQ(16u, Last(0x100000B8)->Word(0));

    In([] { CharMsgSend3C(dmservice::kUnlocksGuildPrice, u"Ember Watch", u"EMB"); });
    ASSERT_TRUE(PumpUntil([&] {
        return Last(GUCLI_NOTICE_JOINED) &&
               Journaled("game: guild registration 0x3C (price 100, name \"Ember Watch\", tag \"EMB\")");
    })) << Lines();
    SyncGame();
    In([] {
        EXPECT_EQ(dmservice::kUnlocksGuildId, GuCliGetPlayerGuildId());
        EXPECT_EQ(5u, GuCliGetPlayerRank());
        EXPECT_EQ(std::u16string(u"Ember Watch"), std::u16string(GuCliGuildGetName(dmservice::kUnlocksGuildId)));
    });
    EXPECT_EQ(8u, Last(0x100000B8)->Word(0)) << "the founding is done";
}

TEST(ServiceUnlocks, TheTownspersonUnlocksSkillsAndFoundsTheGuild) {
    EXPECT_EQ(0, TestRunSelf("ServiceUnlocksChild.TheTownspersonUnlocksSkillsAndFoundsTheGuild"));
}

namespace {

// --vendor and --unlocks served together: the merchant's dialogue flag makes Y interact, so
// the unlocks talk with a key of their own; each family's pages open and take their requests.
class ServiceVendorUnlocksChild : public ServiceUnlocksChild {
protected:
    void Configure(dmservice::Options& o) override {
        ServiceUnlocksChild::Configure(o);
        o.vendor = true;
    }
};

}  // namespace

// Interacting opens the merchant's buy and sell pages, talking the unlock and registration
// pages, each in a fresh window; a purchase, an unlock and a sale are all answered.
TEST_F(ServiceVendorUnlocksChild, TheMerchantTradesOnInteractionAndUnlocksOnTalk) {
    if (!TestIsChild()) GTEST_SKIP();
    Connect();
    ASSERT_EQ(0, Login(u"player@duskmere.test", u"duskmere")) << Lines();
    In([] {
        Array<u8> block;
        GcGetAccountData(&block);
        PrLoadAccount(block.count, block.data);
        u32 keys[PR_KEY_MAP_WORDS];
        PrGetBlock(PR_KEY_MAP_WORDS, keys);
        EXPECT_EQ(128u, keys[(u32)'Y']) << "Y interacts with the target";
        EXPECT_EQ(204u, keys[dmservice::kVendorTalkKey]) << "the talk key talks to it";
    });
    In([] { MsCliTravelStart(0); });
    ASSERT_TRUE(PumpUntil([&] { return Journaled("game: 1000 reward points sent"); })) << Lines();
    SyncGame();

    In([] { CharMsgSend3F(dmservice::kTownspersonAgent, 0); });
    ASSERT_TRUE(PumpUntil([&] { return Seen(0x100000B2).size() == 2; })) << Lines();
    In([] { CharMsgSend39(dmservice::kTownspersonAgent); });
    ASSERT_TRUE(PumpUntil([&] { return Seen(0x100000B2).size() == 4; })) << Lines();
    std::vector<std::vector<u32>> opened;
    for (const SeenNotice& n : Seen(0x100000B2)) opened.push_back({n.Word(0), n.Word(3)});
    EXPECT_EQ((std::vector<std::vector<u32>>{{1, 1}, {11, 0}, {16, 1}, {8, 0}}), opened) << "{kind, fresh}";

    const u32 ware = dmservice::kVendorWare, one = 1;
    In([&] { CharMsgSend50(1, 2 * dmservice::kVendorWareValue, 0, nullptr, nullptr, 0, 1, &ware, &one); });
    In([] { CharMsgSend41(0x10000000 + dmservice::kUnlocksSkills[0]); });
    ASSERT_TRUE(PumpUntil([&] {
        return Journaled("game: merchant request 0x53 (kind 1, gold 24, given none, value 0, requested 4300 x 1)") &&
               Journaled("game: skill unlock 0x41 (skill 5)");
    })) << Lines();

    // The player's stack sold whole: the service pays its value and takes it out of the bags.
    SyncGame();
    u32 gold = 0;
    In([&] {
        EXPECT_TRUE(ItCliItemIsPlaced(dmservice::kVendorSellable));
        gold = ItCliGetGoldCharacter();
    });
    const u32 pelt = dmservice::kVendorSellable,
              worth = dmservice::kVendorSellableCount * dmservice::kVendorSellableValue;
    In([&] { CharMsgSend50(11, 0, 1, &pelt, nullptr, worth, 0, nullptr, nullptr); });
    ASSERT_TRUE(PumpUntil([&] {
        return Journaled("game: merchant request 0x50 (kind 11, gold 0, given 4301, value 21, requested none)");
    })) << Lines();
    SyncGame();
    In([&] {
        EXPECT_FALSE(ItCliItemExists(dmservice::kVendorSellable) && ItCliItemIsPlaced(dmservice::kVendorSellable))
            << "sold";
        EXPECT_EQ(gold + worth, ItCliGetGoldCharacter());
    });
}

TEST(ServiceUnlocks, TheMerchantTradesOnInteractionAndUnlocksOnTalk) {
    EXPECT_EQ(0, TestRunSelf("ServiceVendorUnlocksChild.TheMerchantTradesOnInteractionAndUnlocksOnTalk"));
}
