// The test service as the program the build script starts: the files it writes for the
// client (key, hosts, ready), its servers listening where its command line says, its stop on
// SIGTERM, and the command lines and addresses it refuses.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <iterator>

#include "Service/Service.h"
#include "Service/ServiceMaps.h"
#include "Service/ServiceProcess.h"
#include "Support/TestEnv.h"
#include "Support/TestLoopback.h"

namespace {

// A loopback address of this test process's own (slot 0-2), so that runs in other processes
// do not meet these servers on their ports.
std::string Loopback(int slot) { return TestLoopback(1, slot); }

// Whether something accepts TCP connections at "ip:port".
bool Accepts(const std::string& where) {
    // Splits the ip:port text a ready line holds and tries one connection, closing it at once; no
    // byte is exchanged. It shows that a server listens there, not that it answers its protocol.
    size_t colon = where.find(':');
    // ReadyValue gives an empty text for a missing line, which ends here as not accepting.
    if (colon == std::string::npos) return false;
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    // atoi starts just after the colon, and htons puts the port in network byte order as the
    // socket address requires.
    a.sin_port = htons((uint16_t)atoi(where.c_str() + colon + 1));
    inet_pton(AF_INET, where.substr(0, colon).c_str(), &a.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool ok = connect(fd, (sockaddr*)&a, sizeof a) == 0;
    close(fd);
    return ok;
}

// Reads four bytes, lowest first: 01 00 00 00 gives 1. Each char goes through uint8_t first, as a
// negative char would otherwise spread its sign over the higher bytes. The caller must make sure
// that at + 4 bytes are there.
uint32_t Le32At(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4; k++) v |= (uint32_t)(uint8_t)s[at + k] << (8 * k);
    return v;
}

}  // namespace

// Follows one service from start to stop. The steps build on each other: Start returns once the
// ready file exists, the addresses tried come out of that file, and the last connection attempt
// needs the process to have ended.
TEST(ServiceProgram, WritesTheClientsFilesListensAndStopsOnSigterm) {
    ServiceProcess service;
    // Addresses of this test's own, so that no other program's server can take the port the
    // stopped service lets go of.
    std::string game = Loopback(0), files = Loopback(1), authAt = Loopback(2);
    // Port 0 lets the system pick free ports, so the real ones are known only from the ready file.
    // This is an ASSERT because everything below reads what a started service wrote; if it fails,
    // the destructor still kills and reaps the process.
    ASSERT_TRUE(service.Start(DM_SERVICE_PROGRAM, std::string(TestDataRoot()) + "/program",
                              {"--auth", authAt + ":0", "--game", game, "--files", files, "--port", "0"}))
        << service.Output();
    // The parameter block of its key: version 1, generator 2, an odd prime.
    std::string key = ServiceProcess::Read(service.Key());
    // The size has to hold before Le32At and key[8] index into the text. Two words of four bytes
    // come first, which leaves 128 bytes for the prime, starting at byte 8.
    ASSERT_EQ(136u, key.size());
    EXPECT_EQ(1u, Le32At(key, 0));
    EXPECT_EQ(2u, Le32At(key, 4));
    // The prime's lowest byte stands first, so bit 0 of byte 8 tells odd from even.
    EXPECT_EQ(1, key[8] & 1);
    // The ready file names every server; each accepts connections there.
    std::string auth = service.ReadyValue("auth"), gameAt = service.ReadyValue("game");
    std::string filesAt = service.ReadyValue("files");
    // A find result of 0 means the text begins with the address and its colon. The port after it
    // is left open, since the system chose it.
    EXPECT_EQ(0u, auth.find(authAt + ":")) << auth;
    EXPECT_EQ(0u, gameAt.find(game + ":")) << gameAt;
    // Cutting the address off gameAt leaves the colon and port, such as :4000, which is put behind
    // the file address to build the expected text.
    EXPECT_EQ(filesAt, files + gameAt.substr(game.size())) << "the file servers listen on the game server's port";
    // ReadyValue returns all that follows the name and one space up to the line's end, so a value
    // of two words comes back whole.
    EXPECT_EQ("player@duskmere.test duskmere", service.ReadyValue("account"));
    for (const std::string& where : {auth, gameAt, filesAt}) EXPECT_TRUE(Accepts(where)) << where;
    // The hosts file leads the twelve file-server names to the file server.
    std::string hosts = ServiceProcess::Read(service.Hosts());
    // The search text ends in a newline, so each name must close its line, directly after the file
    // server's address and one space.
    for (int n = 1; n <= 12; n++)
        EXPECT_NE(std::string::npos, hosts.find(files + " File" + std::to_string(n) + ".quillfen.com\n")) << hosts;
    // WaitFor looks again until its time is over, so the line may reach the journal a little after
    // the ready file appears.
    EXPECT_TRUE(service.WaitFor("listening", 1000)) << service.Output();

    // 0 means the service handled the signal and left by itself. Killed by SIGTERM it would give
    // 100 + 15 = 115, and -1 if it were still running when the time ran out.
    EXPECT_EQ(0, service.Stop());
    std::string out = service.Output();
    // Read after the process has ended, so the journal is complete. 15 is the number of SIGTERM.
    EXPECT_NE(std::string::npos, out.find("service: stopping (signal 15)\n")) << out;
    EXPECT_FALSE(Accepts(auth));
}

// Starts the real program for each case, so that the exit status and the printed message are
// tested along with the parser's verdict.
TEST(ServiceProgram, RefusesCommandLinesAndAddressesItCannotUse) {
    // args go behind the --key, --hosts and --ready pairs that Start adds. That is why a lone
    // --files is the last argument of all and lacks its value.
    struct Case {
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        {{"--auth", "localhost:6112"}, "--auth takes an IPv4 address and an optional port, not localhost:6112"},
        {{"--game", "127.0.0.300"}, "--game takes an IPv4 address, not 127.0.0.300"},
        {{"--port", "70000"}, "--port takes a port number, not 70000"},
        {{"--files"}, "--files needs a value"},
        {{"--colour", "blue"}, "unknown option --colour"},
        // 192.0.2.1 (a documentation address) is no address of this machine.
        {{"--auth", "192.0.2.1:0", "--game", Loopback(0), "--files", Loopback(1), "--port", "0"},
         "cannot listen on 192.0.2.1:0"},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        ServiceProcess service;
        // A folder for each case keeps the journal and ready file of one from being taken for
        // those of another.
        std::string dir = std::string(TestDataRoot()) + "/refused" + std::to_string(i);
        // Start gives false as soon as it sees that the process has ended, and that same look
        // fills exitStatus. The 30 seconds are an upper limit, not a wait.
        EXPECT_FALSE(service.Start(DM_SERVICE_PROGRAM, dir, cases[i].args, 30));
        // Cases 0 to 4 fail in the command line and exit with 2. Case 5 parses well and fails on
        // listening, which exits with 1. The 5 is a position in the table: a new command-line case
        // has to go before the last row and raise it.
        EXPECT_EQ(i < 5 ? 2 : 1, service.exitStatus) << cases[i].error;
        // Start sends standard error into the journal too, so comparing the whole text proves that
        // the message came and that nothing else was printed.
        EXPECT_EQ("DuskmereTestService: " + cases[i].error + "\n", service.Output());
        // A refused start must leave no ready file, since its presence is what Start takes as the
        // sign of a listening service.
        EXPECT_NE(0, access(service.Ready().c_str(), F_OK));
    }
}

// The faults and the instance a test can ask of the service: each option's values, and the
// values refused.
TEST(ServiceProgram, TakesTheFaultOptions) {
    using dmservice::Options;
    // Rows are filled by position, and what a row leaves out becomes false or empty. A refused row
    // therefore needs just its arguments and the message, and an accepted one can stop after its
    // last true value.
    struct Case {
        std::vector<std::string> args;
        std::string error;  // "" when taken
        Options::Drop drop;
        // The order of these names is the order of the values in each row; moving one changes the
        // meaning of every row without a compile error.
        bool corruptMap, muteAuth, muteGame, mutePlay, dropAuth, explorable, freeSlot;
        std::vector<bool Options::*> served;  // the families served, the others none
    } cases[] = {
        {{}, "", Options::Drop::Never, false, false, false, false, false},
        {{"--drop-game", "in-game"}, "", Options::Drop::InGame, false, false, false, false, false},
        {{"--drop-game", "map-load", "--corrupt-map", "yes", "--drop-auth", "play"},
         "",
         Options::Drop::AfterMapLoad,
         true,
         false,
         false,
         false,
         true},
        {{"--corrupt-map", "no", "--mute", "auth", "--mute", "game", "--mute", "play"},
         "",
         Options::Drop::Never,
         false,
         true,
         true,
         true,
         false},
        {{"--drop-auth", "login"}, "--drop-auth takes play, not login"},
        {{"--drop-game", "never"}, "--drop-game takes in-game, map-load or walk, not never"},
        {{"--corrupt-map", "1"}, "--corrupt-map takes yes or no, not 1"},
        {{"--mute", "files"}, "--mute takes auth, game or play, not files"},
        {{"--play", "explorable"}, "", Options::Drop::Never, false, false, false, false, false, true},
        {{"--play", "explorable", "--play", "town"},
         "",
         Options::Drop::Never,
         false,
         false,
         false,
         false,
         false,
         false},
        {{"--play", "mission"}, "--play takes town or explorable, not mission"},
        {{"--free-slot", "yes"}, "", Options::Drop::Never, false, false, false, false, false, false, true},
        {{"--free-slot", "yes", "--free-slot", "no"}, "", Options::Drop::Never},
        {{"--free-slot", "1"}, "--free-slot takes yes or no, not 1"},
        {{"--hud", "served", "--looks", "served", "--skills", "served", "--vendor", "served", "--books", "served"},
         "",
         Options::Drop::Never,
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         {&Options::hud, &Options::looks, &Options::skills, &Options::vendor, &Options::books}},
        {{"--matches", "served", "--party", "served", "--items", "served", "--inventory", "served", "--guild", "served",
          "--looks", "served", "--looks", "none"},
         "",
         Options::Drop::Never,
         false,
         false,
         false,
         false,
         false,
         false,
         false,
         {&Options::matches, &Options::party, &Options::items, &Options::inventory, &Options::guild}},
        {{"--vendor", "yes"}, "--vendor takes none or served, not yes"},
        {{"--skills", "served", "--hud", "on"}, "--hud takes none or served, not on"},
        {{"--books"}, "--books needs a value"},
        {{"--hud-faults", "yes"}, "--hud-faults takes sent, not yes"},
        {{"--party-heroes", "stray"}, "--party-heroes takes unowned, not stray"},
        {{"--attributes", "early"}, "--attributes takes late or reset, not early"},
        {{"--book-bind", "binds"}, "--book-bind takes removes, not binds"},
    };
    // The families compared for every accepted row. One that is named in a row's served list but
    // missing here would go unchecked.
    bool Options::*const families[] = {&Options::matches, &Options::party, &Options::items,
                                        &Options::inventory, &Options::vendor, &Options::books,
                                        &Options::guild,     &Options::hud,   &Options::looks,
                                        &Options::skills};
    for (const Case& c : cases) {
        // A new CommandLine for each row, so the defaults are what an option not given is compared
        // with.
        dmservice::CommandLine line;
        std::string why;
        bool taken = dmservice::ParseCommandLine(c.args, &line, &why);
        EXPECT_EQ(c.error.empty(), taken) << why;
        // This holds for accepted rows as well: the parser writes why only when it refuses, so it
        // must still be empty.
        EXPECT_EQ(c.error, why);
        // After a refusal line was not written to, so there are no options to compare.
        if (!taken) continue;
        EXPECT_EQ(c.drop, line.options.dropGame);
        EXPECT_EQ(c.corruptMap, line.options.corruptMap);
        EXPECT_EQ(c.muteAuth, line.options.muteAuth);
        EXPECT_EQ(c.muteGame, line.options.muteGame);
        EXPECT_EQ(c.mutePlay, line.options.muteAuthFromPlay);
        EXPECT_EQ(c.dropAuth, line.options.dropAuthAtPlay);
        EXPECT_EQ(c.explorable, line.options.explorable);
        EXPECT_EQ(c.freeSlot, line.options.freeSlot);
        // Checks both directions: the families listed must be on and the others off. Looks, served
        // and then set to none, is absent from its row's list and so must come out false.
        for (size_t f = 0; f < std::size(families); f++) {
            const bool served = std::find(c.served.begin(), c.served.end(), families[f]) != c.served.end();
            EXPECT_EQ(served, line.options.*families[f]) << "family " << f << " with " << c.args.size() << " arguments";
        }
    }
}

// The townsperson's ways: given twice, attacks and talks both hold (the day in the world
// needs a townsperson that talks, sells and hits); stands clears what came before.
TEST(ServiceProgram, TheTownspersonsWaysCombine) {
    // Both orders of attacks and talks are here because the result must not depend on which comes
    // first. The last row shows that stands clears an attack already set.
    const struct {
        std::vector<std::string> args;
        bool attacks, talks;
    } cases[] = {
        {{"--townsperson", "talks"}, false, true},
        {{"--townsperson", "attacks", "--townsperson", "talks"}, true, true},
        {{"--townsperson", "talks", "--townsperson", "attacks"}, true, true},
        {{"--townsperson", "attacks", "--townsperson", "stands"}, false, false},
    };
    for (const auto& c : cases) {
        dmservice::CommandLine line;
        std::string why;
        // An ASSERT, so a refused row ends the test with the parser's reason instead of comparing
        // flags that were not set.
        ASSERT_TRUE(dmservice::ParseCommandLine(c.args, &line, &why)) << why;
        EXPECT_EQ(c.attacks, line.options.townspersonAttacks) << c.args.size() << " arguments";
        EXPECT_EQ(c.talks, line.options.townspersonTalks) << c.args.size() << " arguments";
    }
}

// The table rows --tables writes follow the options served: the town's type, the book's row
// and the deck builder's attribute row each come with their option alone.
TEST(ServiceProgram, TheTablesFollowTheOptionsServed) {
    // The beginnings of the rows looked for. The closing space ends the last number, so that a row
    // whose number merely starts with the same digits is not taken for this one.
    const std::string town = "map " + std::to_string(dmservice::kTownMapId) + " 0 0 0 ";
    const std::string book = "book " + std::to_string(dmservice::kBooksRow) + " ";
    // The attribute's row is known by two numbers together, the attribute and the value after it.
    const std::string attribute = "attribute " + std::to_string(dmservice::kSkillsAttribute) + " " +
                                  std::to_string(dmservice::kSkillsPrimary) + " ";
    // The lambdas capture nothing, so each converts to the plain function pointer held here and
    // can change the default Options in its own way.
    const struct {
        const char* name;
        void (*set)(dmservice::Options&);
        uint32_t townType;
        bool book, attribute;
    } cases[] = {
        {"none", [](dmservice::Options&) {}, dmservice::kTownMapType, false, false},
        {"matches", [](dmservice::Options& o) { o.matches = true; }, dmservice::kMatchTownMapType, false, false},
        {"books", [](dmservice::Options& o) { o.books = true; }, dmservice::kTownMapType, true, false},
        {"skills", [](dmservice::Options& o) { o.skills = true; }, dmservice::kTownMapType, false, true},
        {"all three", [](dmservice::Options& o) { o.matches = o.books = o.skills = true; },
         dmservice::kMatchTownMapType, true, true},
    };
    for (const auto& c : cases) {
        dmservice::Options o;
        c.set(o);
        // The newline put in front lets the first row be found like the others: a search for a
        // newline and a row's beginning matches at the start of a line and nowhere within one.
        const std::string tables = "\n" + dmservice::ServiceTables(o);
        const size_t row = tables.find("\n" + town);
        // The position is used for substr below, so the test stops here if the town has no row.
        ASSERT_NE(std::string::npos, row) << c.name << "\n" << tables;
        // row is the newline's position, so the type starts after it and the beginning: with a
        // beginning of 12 characters and row 0, at 13. Two characters are compared, a digit and
        // its space, so this works for types of one digit.
        EXPECT_EQ(std::to_string(c.townType) + " ", tables.substr(row + 1 + town.size(), 2)) << c.name;
        // Starting one past the found newline skips the first match, so any hit is a second row
        // for the same town.
        EXPECT_EQ(std::string::npos, tables.find("\n" + town, row + 1)) << c.name << ": one row of the town";
        EXPECT_EQ(c.book, tables.find("\n" + book) != std::string::npos) << c.name;
        EXPECT_EQ(c.attribute, tables.find("\n" + attribute) != std::string::npos) << c.name;
    }
}

// The faults of the world's social side and its servers' odd values: each switch takes its one
// value and nothing else.
TEST(ServiceProgram, TakesTheWorldsFaultOptions) {
    // Options that share a branch in the parser are given alone or with wrong words here, so a
    // mix-up of the two shows: --quest removed must leave inviteGone false, and --quest gone must
    // be refused.
    const struct {
        std::vector<std::string> args;
        std::string error;
        bool inviteGone, questRemoved;
        dmservice::Options::Drop drop;
        bool linkUnknown, dyeUnknown;
    } cases[] = {
        {{"--party-invite", "gone", "--quest", "removed", "--drop-game", "walk"},
         "",
         true,
         true,
         dmservice::Options::Drop::AtWalk,
         false,
         false},
        {{"--quest", "removed"}, "", false, true, dmservice::Options::Drop::Never, false, false},
        {{"--dialogue-link", "unknown", "--dye-colours", "unknown"},
         "",
         false,
         false,
         dmservice::Options::Drop::Never,
         true,
         true},
        {{"--party-invite", "offline"}, "--party-invite takes gone, not offline"},
        {{"--quest", "gone"}, "--quest takes removed, not gone"},
        {{"--dialogue-link", "known"}, "--dialogue-link takes unknown, not known"},
        {{"--dye-colours", "blue"}, "--dye-colours takes unknown, not blue"},
    };
    for (const auto& c : cases) {
        dmservice::CommandLine line;
        std::string why;
        EXPECT_EQ(c.error.empty(), dmservice::ParseCommandLine(c.args, &line, &why)) << why;
        EXPECT_EQ(c.error, why);
        // Refused rows have said all they can with their message; their remaining columns are just
        // filled-in defaults.
        if (!c.error.empty()) continue;
        EXPECT_EQ(c.inviteGone, line.options.partyInviteGone);
        EXPECT_EQ(c.questRemoved, line.options.questRemoved);
        EXPECT_EQ(c.drop, line.options.dropGame);
        EXPECT_EQ(c.linkUnknown, line.options.dialogueLinkUnknown);
        EXPECT_EQ(c.dyeUnknown, line.options.dyeUnknownColours);
    }
}
