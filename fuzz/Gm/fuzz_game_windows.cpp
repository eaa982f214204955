// The whole interface in the world under whatever a game server sends and whatever the player
// does. The interface is started once, as the client starts it (FuzzGm.h); each input puts the
// own character (player 5, agent 60) in an instance, lets the game screen make the game view
// as it does when the world is ready (in the town, map 1), and then runs a sequence of steps:
//   0x00-0x5F, 0xC8-0xFF  a server message: u16 code (a code without a format picks among all
//               of them), then its fields drawn towards the edges (FuzzSvc.h)
//   0x60-0x6F   a game command: u8 c, command 128 + c % 179 pressed and let go as a bound key
//               delivers it (to the frame that registered it, the view mostly), with Shift
//               (bit 0) and Ctrl (bit 1)
//   0x70-0x77   a key: u8 k, key k % 117 pressed and let go (bits 0-1 Shift and Ctrl)
//   0x78-0x7A   a window of the table: u8 r, one the game opens without a record opened (0x78)
//               or toggled (0x7A), or row r % 57 closed (0x79)
//   0x7B        a start-menu entry: u8 e, entry e % 17
//   0x7C-0x7F   the world map shown, hidden; every window asked to close; u8 b: a cinematic
//               begins (b odd) or ends
//   0x80-0xB7   the player's mouse, typing, drags, the window's size and the frame's steps
//               (FuzzGmPlayerStep in FuzzGm.h)
//   0xB8        the store opened (u8 offer flags); 0xB9 its close asked; 0xBA-0xBF a reply of
//               the store's session (FuzzGmStoreReply); the store offers every product of a
//               product table of the target's own, with its layouts (FuzzGmStore.h)
//   0xC0        the world left and entered again: u8 setup, bits 0-2 the map (1, 2, 722, 5,
//               549, 876, 1, 2), bit 3 a battle instead of a town, bit 4 observing; as the
//               input's first step it picks the world the input starts in (else the town,
//               map 1); an input enters at most kMaxEntries worlds (making the view costs
//               more than most steps, and later entries reach nothing the first did not)
//   0xC1-0xC7   unused
// Every fourth step a frame's update, tick and content pass follows, every 64th a drawn frame,
// and the last state is drawn: a frame drawn through the software rasteriser costs more than
// the steps between (a 0xB5 or 0xB6 step draws one where the input asks). At the end the world is left: every frame the input made goes, the view with them,
// the client modules forget the session and the window's size comes back, so that an input
// runs the same after any other. Nothing may end the process.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "FuzzGm.h"
#include "FuzzGmSeeds.h"
#include "FuzzGmStore.h"
#include "Gm/Store/Store.h"

namespace {

constexpr size_t kMaxInput = 4096;
constexpr u32 kMaxSteps = 400;
constexpr u32 kDrawEvery = 64;
constexpr u32 kNoticeStoreClose = 0x1000009A;
constexpr u32 kMaxEntries = 3;

u32 s_entries;  // the worlds this input entered

void Enter(u32 setup) {
    if (s_entries++) FuzzGmLeave();
    FuzzGmEnter(setup);
}

// The rows of the window table that the game opens without a record of their own (by the
// player's commands, or by notices that carry none); the others open only with the record
// their notice brings.
const u32 kBareRows[] = {8, 10, 13, 14, 15, 16, 17, 19, 20, 23, 24, 26, 27, 28, 29, 38, 39, 41};
constexpr u32 kBareRowCount = sizeof kBareRows / sizeof kBareRows[0];

void OpenStore(u32 flags) {
    if (FrGetChild(g_fuzzGmGame, 4)) return;
    StoreOpenParams params{7, flags, flags & 1};
    FrCreate(g_fuzzGmGame, 64, 4, StoreProc, (uintptr_t)&params, u"Store");
}

void Step(FuzzSvcBytes& in) {
    const u32 op = in.Byte();
    HFrame view = FuzzGmView();
    if (op < 0x60 || op >= 0xC8) return FuzzGmMessage(in);
    if (op < 0x70) return FuzzGmKey(128 + in.Byte() % 179, FuzzGmModifiers(op));
    if (op < 0x78) return FuzzGmKey(in.Byte() % 117, FuzzGmModifiers(op));
    if (op < 0x7B) {
        const u32 r = in.Byte();
        if (!view) return;
        if (op == 0x79) GmWindowOpen(view, r % GM_WINDOW_ROWS, 0, 0);
        else if (op == 0x78) GmWindowOpen(view, kBareRows[r % kBareRowCount], 1, 0);
        else GmWindowToggle(view, kBareRows[r % kBareRowCount]);
        return;
    }
    if (op == 0x7B) {
        const u32 entry = in.Byte() % GM_START_MENU_ENTRIES;
        if (view) GmStartMenuOpen(view, entry);
        return;
    }
    if (op < 0x80) {
        if (!view) return;
        switch (op) {
        case 0x7C: GmWorldMapShow(view, 1); break;
        case 0x7D: GmWorldMapShow(view, 0); break;
        case 0x7E: GmWindowCloseAll(view); break;
        default:
            if (in.Byte() & 1) GmViewCinematicStarted(view);
            else GmViewCinematicEnded(view);
            break;
        }
        return;
    }
    if (op < 0xB8) return FuzzGmPlayerStep(op, in);
    switch (op) {
    case 0xB8: return OpenStore(in.Byte());
    case 0xB9: {
        FrPostNotice(kNoticeStoreClose, nullptr, nullptr);
        return;
    }
    case 0xC0: {
        const u32 setup = in.Byte();
        if (s_entries < kMaxEntries) Enter(setup);
        return;
    }
    default:
        if (op >= 0xBA && op <= 0xBF) return FuzzGmStoreReply(in);
        return;
    }
}

// ---- the seeds: the roads of the program's tests ----

constexpr u32 kOwn = kFuzzGmOwnAgent, kTownsperson = 2000, kModelFile = 13292;
constexpr u32 kEquipBag = 4000, kBag0 = 4001, kBag1 = 4002, kBagItem0 = 4100, kBagItem1 = 4101;

void Item(FuzzSeed& s, u32 item, u32 type, u32 quantity = 1, u32 flags = 0, u32 value = 0) {
    s.Msg(0x162, {item, kModelFile, type, 0u, 0u, 0u, 0u, flags, value});
    s.Msg(0x164, {item, 0u, quantity, FuzzSeedCoded(2000 + item % 1000), 0u});
}

// The own character's equipment bag, two carried bags with a weapon, a spare weapon, a stack
// and a plain item, and gold.
void Inventory(FuzzSeed& s) {
    s.Msg(0x147, {kOwn, 0u});
    s.Msg(0x142, {kOwn, 2u, 0u, kEquipBag, 9u, 0u});
    Item(s, kBagItem0, 3);
    Item(s, kBagItem1, 3);
    s.Msg(0x142, {kOwn, 1u, 0u, kBag0, 20u, kBagItem0});
    s.Msg(0x142, {kOwn, 1u, 1u, kBag1, 10u, kBagItem1});
    Item(s, 4102, 2);
    s.Msg(0x141, {kOwn, 4102u, kEquipBag, 0u});
    Item(s, 4103, 2);
    s.Msg(0x141, {kOwn, 4103u, kBag0, 0u});
    Item(s, 4104, 11, 25, 0x80000);
    s.Msg(0x141, {kOwn, 4104u, kBag0, 1u});
    Item(s, 4105, 11);
    s.Msg(0x141, {kOwn, 4105u, kBag0, 2u});
    s.Msg(0x143, {kOwn, 1234u});
}

// The own party with a second player, leading it.
void Party(FuzzSeed& s) {
    s.Msg(0x59, {2u, 1001u, 0u, 0u, 0u, 0u, u"Mate"});
    s.Msg(0x1D4, {5u});
    s.Msg(0x1CD, {5u, kFuzzGmOwnPlayer, 1u});
    s.Msg(0x1CD, {5u, 2u, 1u});
    s.Msg(0x1D5, {5u});
    s.Msg(0x1B4, {5u, 1u});
}

// The explored grid of 64 x 64 cells, cells 20-40 of rows 20-40 explored (blocks of 16 rows,
// runs alternating unexplored and explored).
void Explored(FuzzSeed& s) {
    std::string bytes;
    for (u32 block = 0; block < 4; block++) {
        std::string data;
        u32 bit = 0, run = 0;
        bool first = true;
        auto flush = [&](u32 n) {
            u32 sum = first ? n : n - 1;
            first = false;
            while (sum >= 255) data.push_back((char)255), sum -= 255;
            data.push_back((char)sum);
        };
        for (u32 i = 0; i < 16 * 64; i++) {
            const u32 x = i % 64, y = block * 16 + i / 64;
            const u32 b = x >= 20 && x < 40 && y >= 20 && y < 40 ? 1 : 0;
            if (b != bit) {
                flush(run);
                bit = b;
                run = 0;
            }
            run++;
        }
        flush(run);
        bytes.push_back((char)data.size());
        bytes.push_back((char)(data.size() >> 8));
        bytes += data;
    }
    while (bytes.size() % 4) bytes.push_back(0);
    s.Msg(0x8B, {64u, 64u, (u32)bytes.size()});
    for (size_t at = 0; at < bytes.size(); at += 256) s.Msg(0x8A, {FuzzSeedValue::Bytes(bytes.substr(at, 256))});
}

// An agent as the server creates it (player characters 0x3000000n, NPCs 0x2000000n) at a place
// of the town, and the own character's event that makes agent 60 the player's.
void Agent(FuzzSeed& s, u32 agent, u32 type, float x, float y, u32 team = 0) {
    s.Msg(0x21, {agent, type, 1u, 0u, x,  y,    0u,   1.0f, 0.0f, 1u, 100.0f, 1.0f, 10u,  team,
                 5u,    0u,   0u, 0u, 0u, 0.0f, 0.0f, 0.0f, 0.0f, 0u, 0u,     0.0f, 0.0f, 0u});
}
void OwnAgent(FuzzSeed& s) {
    Agent(s, kOwn, 0x30000000 | kFuzzGmOwnPlayer, 960, 1030);
    s.Msg(0x23, {kOwn, 1u});
}

// The hero Koss (agent 1002, of hero record 1) activated and added to the own party (6) under
// the own player; with a primary profession the server's profession message for it follows its
// activation.
void PartyHero(FuzzSeed& s, u32 primary) {
    FuzzSeedValues hero = {1u, 20u, primary, 0u, 0u, 0u, 0u, 0u, 0u};
    for (int i = 0; i < 10; i++) hero.push_back(0u);
    hero.push_back(u"Koss");
    s.Msg(0x74, hero);
    s.Msg(0x72, {1u, 1002u, 0u, 0u});
    if (primary) s.Msg(0xB8, {1002u, primary, 0u, 0u});
    s.Msg(0x1D4, {6u});
    s.Msg(0x1CD, {6u, kFuzzGmOwnPlayer, 1u});
    s.Msg(0x1C4, {6u, kFuzzGmOwnPlayer, 1002u, 1u, 0u});
    s.Msg(0x1D5, {6u});
    s.Msg(0x1B4, {6u, 1u});
}

// A literal coded text (the form a server's names and words take).
std::u16string Literal(const std::u16string& text) { return u"\x108\x107" + text + u"\x01"; }

// The townsperson (NPC 12, named) and another player (player 2, agent 1001) by the own
// character, the player's record and the NPC's record first, as the server sends them.
void Townsfolk(FuzzSeed& s) {
    OwnAgent(s);
    s.Msg(0x59, {2u, 1001u, 0u, 0u, 0u, 0u, u"Mate"});
    s.Msg(0x56, {12u, kModelFile, 0u, 0u, 0u, 0x10u, 0u, 1u, Literal(u"Tom")});
    Agent(s, 1001, 0x30000002, 1000, 1000);
    Agent(s, kTownsperson, 0x2000000C, 1010, 1130);
}

// A tournament as the server lists it: kind, name text, listing and schedule time (seconds
// since 2001), its phase and rounds (total, played, with party lists), rules and kind index.
void Tournament(FuzzSeed& s, u32 code, u32 id, u32 kind, u32 phase, u32 rounds, u32 played, u32 kindIndex) {
    const u32 listed = 730942200;
    s.Msg(code, {id,     kind, 59773u, 100298u, 0u, listed, listed, 300u, 0u, 0u, rounds, played, 1u, 2u, 5u, 3u,
                 0u,     8u,   0u,     0u,      kindIndex, 0u, phase});
}

// A round's parties: each its name, tag, opponent and party state, then the round committed.
void Round(FuzzSeed& s, u32 id, u32 round, u32 parties) {
    static const char16_t* const kNames[4] = {u"Wardens", u"Gatekeepers", u"Ashen", u"Reeds"};
    for (u32 k = 0; k < parties; k++)
        s.Msg(0x17D, {1u, kNames[k % 4], u"TAG", k ^ 1, 2u, 1u, 0u, 0u, 250u * k, 3u, 3u, 1u, 0u, 0u, 500u, 6u, k,
                      1u, 0u, k == 3 ? 5u : 1u});
    s.Msg(0x17E, {id, round, 1u});
}

std::vector<std::pair<std::string, FuzzSeed>> Seeds() {
    std::vector<std::pair<std::string, FuzzSeed>> out;
    auto add = [&](const char* name, auto build) {
        FuzzSeed s;
        build(s);
        out.emplace_back(name, s);
    };
    // Every window a command opens, explored and closed again.
    const struct {
        const char* name;
        u32 command;
    } kCommands[] = {{"attributes", 138}, {"inventory", 139},  {"quest-log", 142},    {"deck", 143},
                     {"world-map", 140},  {"local-map", 182},  {"aggregate", 184},    {"friends", 185},
                     {"guild", 186},      {"score", 189},      {"party-search", 191}, {"observe", 194},
                     {"pvp-items", 218},  {"help-guide", 228}, {"minions", 253},      {"chat", 136},
                     {"start-menu", 303}, {"compass", 219}};
    for (const auto& c : kCommands)
        add(c.name, [&](FuzzSeed& s) {
            s.Command(c.command);
            s.Explore();
            s.Type(0, "Wren Ashwood");
            s.Command(c.command);
        });
    add("bare-rows", [](FuzzSeed& s) {
        Inventory(s);
        for (u32 r = 0; r < 18; r++) {
            s.B(0x78);
            s.B(r);
            s.Explore(2, 1);
            s.B(0x79);
            s.B(kBareRows[r]);
        }
    });
    add("inventory-drags", [](FuzzSeed& s) {
        Inventory(s);
        s.Command(139);
        s.Explore(4, 2);
        for (u32 k = 0; k < 8; k++) s.Drag(0, 7 * k + 3, 11 * k + 5);
        s.Mouse(1, 0, 9);
        s.Mouse(2, 0, 12);
    });
    add("vendor", [](FuzzSeed& s) {
        Inventory(s);
        Item(s, 4300, 11, 1, 0x80000, 12);
        Item(s, 4301, 11, 3, 0x80000, 7);
        s.Msg(0x141, {kOwn, 4301u, kBag0, 8u});
        s.Msg(0xC5, {kTownsperson});
        s.Msg(0x84, {FuzzSeedValue::Words({0u, 4300u})});
        s.Msg(0xC6, {1u, u""});
        s.Msg(0xC4, {11u, 0u});
        s.Explore(8, 4);
        s.Drag(0, 5, 30);
        s.Msg(0xC4, {1u, 0u});
        s.Explore(8, 4);
        s.Msg(0xC7, {1u, 3u});
        s.Msg(0xCD, {1u});
    });
    // A trade the player was invited to by another player, offers on both sides, the end.
    add("trade", [](FuzzSeed& s) {
        Inventory(s);
        s.Msg(0x59, {7u, 1007u, 0u, 0u, 0u, 0u, u"Wren"});
        s.Msg(0, {7u});
        s.Explore(6, 2);
        s.Drag(0, 6, 14);
        s.Msg(3, {250u});
        s.Msg(4, {4104u, 3u});
        s.Explore(6, 2);
        s.Msg(1, {3u});
        s.Msg(7, {});
        s.Msg(9, {});
        s.Explore(4, 1);
        s.Msg(5, {7u});
        s.Explore(4, 1);
    });
    add("unlocks", [](FuzzSeed& s) {
        s.Msg(0xEF, {1u, 1000u});
        s.Msg(0xC5, {kTownsperson});
        s.Msg(0xC4, {4u, 0u});
        s.Msg(0xE1, {1u, FuzzSeedValue::Words({4u})});
        s.Msg(0xE1, {2u, FuzzSeedValue::Words({5u, 6u})});
        s.Msg(0xE2, {4u});
        s.Explore(8, 4);
        s.Msg(0xC4, {9u, 100u});
        s.Explore(4, 2);
    });
    add("party", [](FuzzSeed& s) {
        Party(s);
        s.Msg(0x1DF, {3u, 1u, 0u, 3u, 0u, 1u, 0u, u"Vanguard run", u"Leader", 1u, 2u, 20u, 1u});
        s.Msg(0x1DF, {2u, 1u, 0u, 2u, 0u, 1u, 0u, u"Come along", u"Own", 1u, 0u, 20u, 2u});
        s.Msg(0x1E0, {2u});
        s.Command(191);
        s.Explore(8, 4);
        s.Type(0, "party");
    });
    add("heroes", [](FuzzSeed& s) {
        PartyHero(s, 0);
        s.Command(220);
        s.Explore(6, 3);
        s.Command(224);
        s.Explore(4, 2);
        s.Msg(0x9F, {kTownsperson, u"Tom", 1u, u"Hail"});
        s.Msg(0x7A, {0x40u, u"A hint", 3u, 0u, 0u});
        s.Msg(0xBA, {u"A blurb", 0u});
        s.Draw();
    });
    // The party-cycle keys (202 next, 203 previous) while the party holds a hero whose owner is
    // not one of its players: the owner left before the hero's removal came, or the hero came
    // before its owner's join.
    add("party-cycle-owner-left", [](FuzzSeed& s) {
        Townsfolk(s);
        Party(s);
        s.Msg(0x1C4, {5u, 2u, 1002u, 1u, 0u});
        s.Command(202);
        s.Msg(0x1D2, {5u, 2u});
        s.Command(202);
        s.Command(203);
        s.Msg(0x1C5, {5u, 2u, 1002u});
        s.Command(203);
    });
    add("party-cycle-hero-before-owner", [](FuzzSeed& s) {
        Townsfolk(s);
        s.Msg(0x1D4, {5u});
        s.Msg(0x1CD, {5u, kFuzzGmOwnPlayer, 1u});
        s.Msg(0x1D5, {5u});
        s.Msg(0x1B4, {5u, 1u});
        s.Msg(0x1C4, {5u, 2u, 1002u, 1u, 0u});
        s.Command(202);
        s.Command(203);
        s.Msg(0x1CD, {5u, 2u, 1u});
        s.Command(202);
        s.Command(202);
    });
    // The own party described anew without the second player, who was ready, under the party
    // window (and the target's status of him); he joins again; the party described anew
    // without the own player, whose ready menu is pressed between.
    add("party-described-again", [](FuzzSeed& s) {
        Townsfolk(s);
        Party(s);
        s.Msg(0x1D3, {5u, 2u, 1u});
        s.Explore(6, 3);
        for (u32 player : {kFuzzGmOwnPlayer, 2u, 2u}) {
            s.Msg(0x1D4, {5u});
            s.Msg(0x1CD, {5u, player, 3u});
            s.Msg(0x1D5, {5u});
            s.Explore(8, 4);
            s.Msg(0x1CD, {5u, player == 2u ? (u32)kFuzzGmOwnPlayer : 2u, 3u});
            s.Explore(4, 2);
        }
    });
    add("guild", [](FuzzSeed& s) {
        s.Msg(0x38, {kOwn, 30u, 0u});
        FuzzSeedValues stats;
        for (u32 i = 0; i < 15; i++)
            stats.push_back(i == 0 ? 2500u : i == 9 ? 6u : i == 11 ? 1200u : i == 12 ? 4000u : 0u);
        s.Msg(0xEA, stats);
        s.Msg(0xED, {10000u});
        s.Msg(0xF4, {10u, 3u, 0u, FuzzSeedCoded(706)});
        s.Msg(0xF7, {1u, 0u, 150u, 10u, 100u, 11u, 300u, 0u, 10u, FuzzSeedCoded(31262), FuzzSeedCoded(774)});
        s.Msg(0x124, {3u, FuzzSeedValue::Bytes(std::string(16, '3')), u"Duskwardens", u"DSK", 45u, 2u, 1u, 2u, 3u, 4u,
                      5u, 6u, 7u, 1u, 700u});
        s.Msg(0x11B, {3u, FuzzSeedValue::Bytes(std::string(16, '3')), 5u});
        s.Msg(0x12A, {u"Own", u"Own", u"Founder", u"", 0u, 0u, 45000u, 1u, 5u});
        s.Msg(0x12A, {u"Officer", u"Officer", u"Founder", u"", 0u, 0u, 45000u, 1u, 4u});
        s.Msg(0x12A, {u"Wanderer", u"Wanderer", u"Founder", u"", 0u, 2880u, 45000u, 0u, 3u});
        s.Msg(0x132, {u"Keep the gate", u"Officer"});
        s.Msg(0x122, {45000u, FuzzSeedCoded(31279)});
        s.Msg(0x11F, {});
        s.Command(186);
        s.Explore(10, 5);
        s.Mouse(1, 0, 20);
        s.Type(0, "Newcomer");
        s.Command(138);
        s.Explore(6, 3);
    });
    add("skills", [](FuzzSeed& s) {
        s.Msg(0xB8, {kOwn, 1u, 2u, 0u});
        s.Msg(0xB7, {kOwn, (1u << 1) | (1u << 2) | (1u << 5)});
        s.Msg(0x38, {kOwn, 30u, 0u});
        s.Msg(0x3C, {kOwn, 1u, 5u, 5u});
        s.Msg(0xDE, {1u, 3u});
        s.Msg(0xDE, {2u, 1u});
        s.Msg(0xDB, {kOwn, FuzzSeedValue::Words({1u, 2u, 3u, 0u, 0u, 0u, 0u, 0u}),
                     FuzzSeedValue::Bytes(std::string(8, '\0')), 1u});
        s.Command(143);
        s.Explore(8, 4);
        for (u32 k = 0; k < 6; k++) s.Drag(0, 9 * k + 4, 13 * k + 2);
        s.Command(138);
        s.Explore(8, 2);
    });
    // A character's attribute record comes with a message of its own and goes with the
    // agent's reset: the deck builder and the skill template windows open for a hero before
    // its record came, after it came and after its reset, and for the player around a reset.
    add("attributes-late-and-reset", [](FuzzSeed& s) {
        PartyHero(s, 1);
        s.Msg(0xB8, {kOwn, 1u, 2u, 0u});
        s.Msg(0x38, {kOwn, 30u, 0u});
        s.Msg(0x3C, {kOwn, 1u, 5u, 5u});
        s.Command(143);
        s.Explore(8, 4);
        s.Command(210);
        s.Explore(6, 3);
        s.Msg(0x38, {1002u, 20u, 0u});
        s.Msg(0x3C, {1002u, 1u, 3u, 3u});
        s.Explore(8, 4);
        s.Msg(0xF9, {1002u});
        s.Explore(6, 3);
        s.Msg(0xF9, {kOwn});
        s.Explore(8, 4);
        s.Msg(0x38, {kOwn, 30u, 0u});
        s.Msg(0x3C, {kOwn, 1u, 5u, 5u});
        s.Command(138);
        s.Explore(8, 2);
    });
    // The player's attribute rows in the deck builder, then the agent's reset (which drops the
    // record), then a press on every button the windows show.
    add("deck-raise-after-reset", [](FuzzSeed& s) {
        s.Msg(0xB8, {kOwn, 1u, 2u, 0u});
        s.Msg(0x38, {kOwn, 30u, 0u});
        s.Msg(0x3C, {kOwn, 1u, 5u, 5u});
        s.Command(143);
        s.Draw();
        for (u32 k = 0; k < 12; k++) s.Mouse(0, 1, k);
        s.Msg(0xF9, {kOwn});
        for (u32 k = 0; k < 40; k++) s.Mouse(0, 1, k);
    });
    // The deck builder turned to a hero whose attribute record has not come, its templates
    // menu's load entry, the saved skill template chosen, the load button pressed (frame 155
    // of those the mouse may reach, which it is among only for a template that fits), then the
    // template pressed twice.
    add("template-load-hero-before-attributes", [](FuzzSeed& s) {
        OwnAgent(s);
        s.Msg(0xB8, {kOwn, 1u, 2u, 0u});
        s.Msg(0xB7, {kOwn, (1u << 1) | (1u << 2) | (1u << 5)});
        s.Msg(0x38, {kOwn, 30u, 0u});
        s.Msg(0x3C, {kOwn, 1u, 5u, 5u});
        s.Msg(0xDB, {kOwn, FuzzSeedValue::Words({1u, 2u, 3u, 0u, 0u, 0u, 0u, 0u}),
                     FuzzSeedValue::Bytes(std::string(8, '\0')), 1u});
        PartyHero(s, 1);
        s.Command(143);
        s.Draw();
        s.Mouse(0, 0, 125);
        s.Draw();
        s.Mouse(0, 0, 110);
        s.Draw();
        s.Mouse(0, 0, 154);
        s.Draw();
        s.Mouse(0, 0, 160);
        s.Draw();
        s.Mouse(0, 0, 155);
        s.Draw();
        s.Mouse(2, 0, 161);
        s.Draw();
    });
    add("dialogue", [](FuzzSeed& s) {
        s.Msg(0x80, {u"The gate is quiet today."});
        s.Msg(0x81, {kTownsperson});
        s.Msg(0x7E, {3u, u"Tell me more", 7u, 0u});
        s.Msg(0x7E, {12u, u"Farewell", 128u, 0u});
        s.Explore(4, 2);
        s.Msg(0x34, {u"Welcome to the town"});
        s.Explore(2, 1);
    });
    add("looks", [](FuzzSeed& s) {
        Inventory(s);
        s.Msg(0x162, {4110u, kModelFile, 10u, 0u, 0u, 0u, 0u, 0x1000000u, 0u});
        s.Msg(0x164, {4110u, 0u, 1u, FuzzSeedCoded(2110), 1u, 0x24Eu << 20 | 5u, 0u});
        s.Msg(0x141, {kOwn, 4110u, kBag0, 3u});
        s.Msg(0x10, {101u, 1u, 1u});
        s.Msg(0x10, {102u, 1u, 0u});
        s.Msg(0x83, {kOwn, 3u, 0u});
        s.Explore(8, 4);
        s.Drag(0, 10, 20);
    });
    // A book of each presentation (rows 1-4 of the targets' tables) with a page of each kind in
    // the bag, opened, leafed through and closed by opening it again.
    add("books", [](FuzzSeed& s) {
        Inventory(s);
        for (u32 k = 0; k < 2; k++) {
            const u32 page = 4210 + k;
            s.Msg(0x162, {page, kModelFile, 11u, 0u, 0u, 0u, 0u, 0u, 0u});
            s.Msg(0x164, {page, 7001u + k, 1u, FuzzSeedCoded(2210 + k), 0u, 0u});
            s.Msg(0x141, {kOwn, page, kBag0, 10u + k});
        }
        for (u32 row = 1; row <= 4; row++) {
            const u32 book = 4198 + 2 * row;
            s.Msg(0x162, {book, kModelFile, 43u, 0u, 0u, 0u, 0u, 0x1000000u, 0u});
            s.Msg(0x164,
                  {book, 0u, 1u, FuzzSeedCoded(2200), 2u, 647u << 20 | row, 648u << 20 | (row == 4 ? 0u : 1u), 0u});
            s.Msg(0x141, {kOwn, book, kBag0, 5u + row});
            s.Msg(0x13A, {book, 0u});
            s.Explore(8, 4);
            s.Drag(0, 4, 9);
            s.Msg(0x13A, {book, 0u});
        }
        s.Msg(0x83, {kTownsperson, 2u, 1u});
        for (u32 rank = 0; rank < 4; rank++)
            s.Msg(0x194, {1u, rank == 0 ? 1u : 0u, 0u, rank, 1000 - 100 * rank, u"Wren", 1u, u"first"});
        s.Msg(0x195, {1u, 0u});
        s.Explore(6, 3);
    });
    // A book open on an item the server then takes: with the player's inventory (0x145), by its
    // destruction where it lies in no bag (0x161), and replaced (0x163) before an item placed
    // refreshes it; what the book shows pressed after each.
    add("book-item-gone", [](FuzzSeed& s) {
        Inventory(s);
        s.Msg(0x162, {4210u, kModelFile, 11u, 0u, 0u, 0u, 0u, 0u, 0u});
        s.Msg(0x164, {4210u, 7001u, 1u, FuzzSeedCoded(2210), 0u, 0u});
        s.Msg(0x141, {kOwn, 4210u, kBag0, 10u});
        for (u32 book : {4200u, 4202u, 4204u}) {
            s.Msg(0x162, {book, kModelFile, 43u, 0u, 0u, 0u, 0u, 0x1000000u, 0u});
            s.Msg(0x164, {book, 0u, 1u, FuzzSeedCoded(2200), 2u, 647u << 20 | 1u, 648u << 20 | 1u, 0u});
            if (book == 4200u) s.Msg(0x141, {kOwn, book, kBag0, 6u});
            s.Msg(0x13A, {book, 0u});
            s.Explore(4, 2);
            if (book == 4200u) s.Msg(0x145, {kOwn});
            if (book == 4202u) s.Msg(0x161, {0u, book});
            if (book == 4204u) {
                s.Msg(0x163, {book, kModelFile, 43u, 0u, 0u, 0u, 0u, 0x1000000u, 0u});
                Inventory(s);
                s.Msg(0x141, {kOwn, 4210u, kBag0, 10u});
            }
            s.Explore(6, 3);
        }
    });
    add("quests", [](FuzzSeed& s) {
        s.Msg(0x49, {1u, 1000.0f, 1000.0f, 1u, 0u, FuzzSeedCoded(1123), FuzzSeedCoded(1124), FuzzSeedCoded(3), 0u});
        s.Msg(0x49, {2u, 900.0f, 1010.0f, 2u, 0u, FuzzSeedCoded(1125), FuzzSeedCoded(706), FuzzSeedCoded(3), 1u});
        s.Command(142);
        s.Explore(6, 4);
        s.Command(140);
        s.Draw();
    });
    add("maps", [](FuzzSeed& s) {
        Explored(s);
        s.Msg(0x9A, {1u, 1u});
        s.Msg(0x9A, {2u, 1u});
        s.Command(182);
        s.Wheel(0, 3, 2);
        s.Drag(0, 3, 9);
        s.Explore(4, 2);
        s.Command(140);
        s.B(0xB6);
        s.B(5);
        s.Wheel(0, 5, -3);
        s.Mouse(0, 0, 7);
        s.Mouse(2, 0, 8);
    });
    add("store", [](FuzzSeed& s) {
        s.B(0xB8);
        s.B(1);
        s.B(0xBA);  // the account: linked
        s.B(0);
        s.B(0);
        s.Draw();
        s.B(0xBA);  // the catalogue: currency 1, one product
        s.B(1);
        s.B(3);
        s.B(2), s.B(0), s.Word(1);
        s.B(3), s.B(0), s.Word(1);
        s.B(4), s.B(0), s.Word(19);
        s.Explore(10, 4);
        s.B(0xB9);
    });
    // The skill templates: the save, load and chat-link windows of the player's character, its
    // skills known, a name typed and saved, the load window's browser.
    add("templates", [](FuzzSeed& s) {
        OwnAgent(s);
        s.Msg(0xB8, {kOwn, 1u, 2u, 0u});
        s.Msg(0xB7, {kOwn, (1u << 1) | (1u << 2) | (1u << 5)});
        s.Msg(0x38, {kOwn, 30u, 0u});
        s.Msg(0xDB, {kOwn, FuzzSeedValue::Words({1u, 2u, 3u, 0u, 0u, 0u, 0u, 0u}),
                     FuzzSeedValue::Bytes(std::string(8, '\0')), 1u});
        s.Command(213);
        s.Explore(8, 4);
        s.Type(0, "Vanguard");
        s.Explore(4, 2);
        s.Command(210);
        s.Explore(8, 4);
        s.Mouse(2, 2, 1);
        s.Command(211);
        s.Explore(6, 3);
    });
    // The compass with characters around the player: a party member, a townsperson and a foe
    // in range, the compass's own keys, clicks and a stroke drawn over it.
    add("compass-agents", [](FuzzSeed& s) {
        OwnAgent(s);
        s.Msg(0x59, {2u, 1001u, 0u, 0u, 0u, 0u, u"Mate"});
        Agent(s, 1001, 0x30000002, 1000, 1000);
        Agent(s, kTownsperson, 0x2000000C, 900, 1060);
        Agent(s, 2001, 0x20000003, 1010, 1080, 1);
        Party(s);
        for (u32 c : {214u, 215u, 216u, 217u, 258u, 219u, 219u}) s.Command(c);
        s.Explore(6, 3);
        for (u32 k = 0; k < 6; k++) s.Drag(0, 4 * k + 1, 4 * k + 2, 0x44, 0xBB);
        s.Mouse(1, 0, 3);
        s.Draw();
    });
    // The tournament window the townsperson opens: its list with a running tournament the
    // player entered and one not started, the party view of round 1's four parties (two
    // opponents paired, one out), the tournaments rebuilt, replaced and removed under it.
    add("tournaments", [](FuzzSeed& s) {
        Townsfolk(s);
        Tournament(s, 0x176, 1, 1, 2, 3, 1, 2);
        Tournament(s, 0x176, 2, 0, 1, 2, 0, 40);
        s.Msg(0x17A, {1u, 1u, 1u, u"Wardens"});
        s.Msg(0x83, {kTownsperson, 1u, 0u});
        s.Explore(6, 3);
        for (u32 k = 0; k < 4; k++) s.Mouse(2, 2, k);
        Round(s, 1, 1, 4);
        s.Explore(8, 4);
        s.Mouse(0, 1, 1);
        s.Explore(8, 4);
        s.Msg(0x17C, {1u, 1u, 4u, u"Reeds"});
        s.Msg(0x174, {});
        Tournament(s, 0x176, 1, 1, 3, 3, 3, 2);
        Tournament(s, 0x176, 3, 1, 4, 1, 0, 99);
        s.Msg(0x175, {});
        s.Explore(6, 3);
        Tournament(s, 0x179, 3, 1, 2, 2, 1, 1);
        s.Msg(0x178, {1u});
        s.Msg(0x17B, {1u, 1u});
        s.Msg(0x177, {3u});
        s.Explore(4, 2);
        s.B(0xB6);
        s.B(60);
    });
    // On a map of type 4 the mission status shows the tournament the player's party entered,
    // whose button opens the tournament window on that tournament's party view.
    add("tournament-status", [](FuzzSeed& s) {
        s.B(0xC0);
        s.B(4);
        OwnAgent(s);
        Tournament(s, 0x176, 1, 1, 2, 3, 1, 2);
        s.Msg(0x17A, {1u, 1u, 1u, u"Wardens"});
        Round(s, 1, 1, 3);
        s.Explore(10, 4);
        s.Msg(0x17A, {1u, 2u, 6u, u"Reeds"});
        s.Explore(10, 4);
        s.B(0xB6);
        s.B(60);
    });
    // The overlays over the agents: name plates, the townsperson's words and speech, a hit on
    // the player's character with its floating number, the other player leading a group in
    // the town (its party marker), the mouse over them all.
    add("overlays", [](FuzzSeed& s) {
        Townsfolk(s);
        s.Msg(0xA1, {42u, kOwn, 0u, 480u});
        // A hit, a loss and a gain of health, a loss of energy: from the townsperson, and from
        // the player on it.
        for (u32 code : {16u, 55u, 56u, 52u}) {
            s.Msg(0xA4, {code, kOwn, kTownsperson, FuzzSeedValue(code == 56 ? 0.05f : -0.1f)});
            s.Msg(0xA4, {code, kTownsperson, kOwn, FuzzSeedValue(-0.2f)});
            s.Msg(0xA6, {kTownsperson, Literal(u"Mind the gate, stranger.")});
            s.B(0xB4);
        }
        // The targets the player's keys pick: the nearest of each kind, the next, none.
        for (u32 c : {195u, 188u, 147u, 196u, 149u, 305u, 227u, 195u}) {
            s.Command(c);
            s.B(0xB4);
        }
        s.Msg(0x9F, {kTownsperson, Literal(u"Tom"), 1u, Literal(u"Hail")});
        s.Msg(0xB2, {2u, 2u});
        s.Msg(0x59, {3u, 1003u, 0u, 0u, 0u, 0u, u"Reed"});
        s.Msg(0xB2, {3u, 2u});
        s.Draw();
        for (u32 k = 0; k < 8; k++) s.Mouse(k % 3, 0, 5 * k + 2);
        s.Explore(4, 2);
        for (u32 k = 0; k < 4; k++) s.B(0xB4);
        s.Draw();
    });
    // The townsperson's services one by one, each page in the form its record comes in: a
    // value (0xC4), a list (0xC8), a pair (0xC9), a byte (0xCA), the listed items (0xCB), the
    // trainer's skills (0xCC) or the trader's category (0xCE); each page looked over, the
    // results and the end at last.
    add("vendor-pages", [](FuzzSeed& s) {
        Inventory(s);
        Item(s, 4300, 11, 1, 0x80000, 12);
        Item(s, 4301, 2, 1, 0, 40);
        s.Msg(0xC5, {kTownsperson});
        const struct {
            u32 kind, form, value;
        } kPages[] = {{0, 0xC4, 0},  {2, 0xC8, 1},    {3, 0xC8, 2},  {4, 0xC4, 100}, {5, 0xC9, 7},
                      {6, 0xCA, 2},  {8, 0xC4, 1000}, {9, 0xC4, 500}, {10, 0xCC, 0},  {12, 0xCE, 1},
                      {13, 0xCE, 2}, {14, 0xC8, 1},   {15, 0xCB, 3}, {16, 0xC8, 0}};
        for (const auto& p : kPages) {
            switch (p.form) {
            case 0xC8: s.Msg(0xC8, {p.kind, p.value, FuzzSeedValue::Words({4300u, 4301u, 1u, 2u})}); break;
            case 0xC9: s.Msg(0xC9, {p.kind, p.value, 1u}); break;
            case 0xCA: s.Msg(0xCA, {p.kind, p.value}); break;
            case 0xCB:
                s.Msg(0x84, {FuzzSeedValue::Words({4300u, 4301u})});
                s.Msg(0xCB, {p.kind, p.value});
                break;
            case 0xCC:
                s.Msg(0x84, {FuzzSeedValue::Words({1u | 0x80000000u, 2u, 3u})});
                s.Msg(0xCC, {p.kind});
                break;
            case 0xCE: s.Msg(0xCE, {p.kind, p.value, 5u, 0u}); break;
            default: s.Msg(0xC4, {p.kind, p.value}); break;
            }
            s.Explore(4, 2);
        }
        s.Drag(0, 6, 20);
        s.Msg(0xC7, {10u, 3u});
        s.Msg(0xC7, {12u, 0u});
        s.Explore(6, 3);
        s.Msg(0xCD, {12u});
        s.Msg(0xCD, {10u});
        s.Explore(3, 1);
    });
    // Server values the tables do not hold: a dialogue option of the web-link kind whose link
    // is no link, clicked; a hit on the player's character by a skill past the skill table,
    // its number drawn with the skill's icon; a hint naming a skill-bar slot while the player
    // has no agent (the player's record without one, as around a map change).
    add("dialogue-link-unknown", [](FuzzSeed& s) {
        Townsfolk(s);
        s.Msg(0x80, {u"The gate is quiet today."});
        s.Msg(0x81, {kTownsperson});
        s.Msg(0x7E, {28u, u"Read the notice", 7u, 99u});
        s.Msg(0x7E, {28u, u"Read the other notice", 8u, 0xFFFFFFFFu});
        s.Explore(4, 2);
    });
    add("hit-by-skill-past-table", [](FuzzSeed& s) {
        Townsfolk(s);
        s.Msg(0xA1, {10u, kOwn, 0u, 100000u});
        s.Msg(0xA4, {16u, kOwn, kTownsperson, FuzzSeedValue(-0.1f)});
        s.Draw();
    });
    add("hint-slot-without-agent", [](FuzzSeed& s) {
        s.Msg(0x5A, {kFuzzGmOwnPlayer});
        s.Msg(0x7A, {0u, u"", 3u, 0u, 6u});
    });
    add("tiny-window", [](FuzzSeed& s) {
        s.Command(139);
        s.Command(138);
        s.Resize(2, 2);
        s.Draw();
        s.Resize(0, 0);
        s.Draw();
        s.Resize(100, 75);
        s.Explore(3, 1);
    });
    add("instances", [](FuzzSeed& s) {
        for (u32 setup : {8u, 16u, 2u, 4u, 3u, 24u}) {
            s.B(0xC0);
            s.B(setup);
            s.Command(139);
            s.Command(143);
            s.Explore(3, 1);
        }
    });
    // An observed game whose instance is no battle: the observed party's window asks for the
    // match's teams.
    add("observe-party-in-a-town", [](FuzzSeed& s) {
        s.B(0xC0);
        s.B(16);
        s.Msg(0x1D7, {});
        s.Explore(6, 3);
    });
    FuzzGmStoreSeeds(&out);
    // One long road through many of the above, as far as an input's bytes and steps reach:
    // later steps meet what the earlier ones left open.
    FuzzSeed road;
    for (const char* name :
         {"looks", "dialogue", "party", "guild", "trade", "books", "tournaments", "heroes", "quests", "unlocks"})
        for (const auto& [seed, steps] : out)
            if (seed == name && road.out.size() + steps.out.size() <= kMaxInput) road.out += steps.out;
    out.emplace_back("long-road", road);
    return out;
}

// The game view's places for the template windows, as the served content gives them: a window
// no form places opens at the view's bottom left with no width, its buttons laid out left of
// the screen, where no click reaches them (the load window's load button among them).
const char16_t kDialogForms[] =
    u"[GmView-Dialog]\nDefSize=1024,768\nTempltLoadEquip=332,40,380,500,LT\n"
    u"TempltLoadSkill=332,40,380,500,LT\nTempltSaveEquip=332,40,380,500,LT\n"
    u"TempltSaveSkill=332,40,380,500,LT\nTempltCodeEquip=332,40,0,0,LT\nTempltCodeSkill=332,40,0,0,LT\n"
    u"TempltManage=332,40,380,400,LT\n";

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    FuzzGmDefaultOptions(argc, argv);
    g_fuzzGmMoreForms = std::u16string(kFuzzGmStoreForms) + kDialogForms;
    FuzzGmStart("dm_fuzz_game_windows");
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzGmStoreOffer();
    // A skill template of the first profession on file, for the load windows' browsers.
    {
        AcctSkillTemplate t{};
        t.primary = 1;
        u32 status = 0;
        if (!AcctCliTemplateSaveSkill(u"Vanguard", &t, &status)) abort();
    }
    FuzzSeedsWrite("game_windows", Seeds());
    PropSetThreadContext(nullptr);
    FuzzGmWarmUp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > kMaxInput) return 0;
    PropSetThreadContext(g_fuzzSvcContext->prop);
    FuzzSvcBytes in = {data, size, 0, true};
    s_entries = 0;
    if (size == 0 || data[0] != 0xC0) Enter(0);
    FuzzGmRunSteps(in, kMaxSteps, kDrawEvery, Step);
    FuzzGmRecordState();
    FuzzGmEndInput();
    PropSetThreadContext(nullptr);
    return 0;
}
