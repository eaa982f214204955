// What the test service gives the party windows (--party served): the player (leader) and a
// second player in one party in the town, and a party-search entry of another party; with
// --heroes stray the character's heroes, one of an id no request takes, and a party hero the
// character client does not hold; with --party-heroes unowned heroes whose owners are not the
// party's players, in the orders a server may send them; and the journal lines of the client's
// party requests (a kick, an invitation by name, a search request, a hero taken along or sent
// away).
#include <cstdlib>

#include "Av/CpsContentWriter.h"
#include "Service/Service.h"

namespace dmservice {

namespace {

// A sheet of square or oblong cells, `across` to a row, each drawn by `cell`(index, x, y) in
// its own texels; texels outside every cell stay clear.
template <class F>
void PartySheet(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, uint32_t cw, uint32_t ch, F cell) {
    for (const ContentFile& c : out)
        if (c.fileId == id) return;
    const uint32_t across = w / cw, down = h / ch;
    const std::vector<u8> dds = CpsTestDds(w, h, [=](uint32_t x, uint32_t y) {
        if (x / cw >= across || y / ch >= down) return 0u;
        return cell(y / ch * across + x / cw, x % cw, y % ch);
    });
    out.push_back({id, id, std::string(dds.begin(), dds.end()), {}});
}

// The figures the party's faces are made of, in a cell of side n (texels from its top left):
// a tick, a cross, a plus and a round spot.
bool PartyTick(uint32_t x, uint32_t y, uint32_t n) {
    const int a = (int)x * 16 / (int)n, b = (int)y * 16 / (int)n;  // on a 16 x 16 grid
    return (a >= 3 && a <= 6 && b - a >= 3 && b - a <= 5 && b <= 12) ||
           (a >= 6 && a <= 13 && a + b >= 16 && a + b <= 18);
}
bool PartyPlus(uint32_t x, uint32_t y, uint32_t n) {
    const int a = (int)x * 16 / (int)n, b = (int)y * 16 / (int)n;
    return (a >= 7 && a <= 8 && b >= 3 && b <= 12) || (b >= 7 && b <= 8 && a >= 3 && a <= 12);
}
// In doubled texels from the cell's middle: a disc, and a ring three texels wide at its edge.
int PartyDistance2(uint32_t x, uint32_t y, uint32_t n) {
    const int a = (int)(2 * x) - (int)n + 1, b = (int)(2 * y) - (int)n + 1;
    return a * a + b * b;
}
bool PartySpot(uint32_t x, uint32_t y, uint32_t n) { return PartyDistance2(x, y, n) <= ((int)n - 4) * ((int)n - 4); }
bool PartyRing(uint32_t x, uint32_t y, uint32_t n) {
    return PartySpot(x, y, n) && PartyDistance2(x, y, n) > ((int)n - 10) * ((int)n - 10);
}

}  // namespace

void AddPartyArt(std::vector<ContentFile>& out) {
    // The icon buttons' faces (cells of 22, eleven to a row): the invitation's plus (6 normal,
    // 7 pressed, 8 disabled) and the ready state's tick (19) and ring (20); the other cells a
    // plain spot.
    PartySheet(out, kPartyIconFaces, 256, 64, 22, 22, [](uint32_t c, uint32_t x, uint32_t y) -> uint32_t {
        if (c >= 6 && c <= 8) {
            if (PartyPlus(x, y, 22)) return c == 8 ? 0xFF808080u : c == 7 ? 0xFFFFE8A0u : kPartyPlusColour;
            return PartySpot(x, y, 22) ? 0xFF3A3428u : 0u;
        }
        if (c == 19) return PartyTick(x, y, 22) ? kPartyReadyColour : PartySpot(x, y, 22) ? 0xFF283428u : 0u;
        if (c == 20) return PartyRing(x, y, 22) ? 0xFFA0A0A0u : 0u;
        return PartySpot(x, y, 22) ? 0xFF707888u : 0u;
    });
    // The ready menu's boxes (cells of 24): 0 disabled, 1 empty (not ready), 2 ticked (ready).
    PartySheet(out, kPartyReadyFaces, 64, 64, 24, 24, [](uint32_t c, uint32_t x, uint32_t y) -> uint32_t {
        if (c > 2 || x < 3 || y < 3 || x >= 21 || y >= 21) return 0u;
        if (x < 5 || y < 5 || x >= 19 || y >= 19) return c == 0 ? 0xFF707070u : 0xFFC8A064u;
        return c == 2 && PartyTick(x - 5, y - 5, 14) ? kPartyReadyColour : 0xFF1C2030u;
    });
    // The difficulty buttons (cells of 22, five to a row): normal mode 0-2, hard mode 3-5, each
    // chosen, free and not to be chosen.
    PartySheet(out, kPartyModeFaces, 128, 64, 22, 22, [](uint32_t c, uint32_t x, uint32_t y) -> uint32_t {
        if (c > 5 || !PartySpot(x, y, 22)) return 0u;
        const uint32_t state = c % 3;
        if (state == 2) return 0xFF606060u;
        const uint32_t colour = c < 3 ? 0xFF3C6ED0u : 0xFFD04A3Cu;
        return state == 0 ? colour | 0x00303030u : colour;
    });
    // The commander button (cells of 20): unchecked, checked; a panel with a rim.
    PartySheet(out, kPartyCommanderFaces, 64, 32, 20, 20, [](uint32_t c, uint32_t x, uint32_t y) -> uint32_t {
        if (c > 1) return 0u;
        if (x < 2 || y < 2 || x >= 18 || y >= 18) return 0xFFC8A064u;
        return c == 1 ? 0xFF6A5A30u : 0xFF2A2E3Cu;
    });
    // The assist button (cells of 32 x 16): an arrow towards the row, pointing left (the
    // flipped cells 1 and 3 right), brighter while highlighted (2 and 3).
    PartySheet(out, kPartyAssistFaces, 64, 32, 32, 16, [](uint32_t c, uint32_t x, uint32_t y) -> uint32_t {
        const uint32_t a = c % 2 ? 31 - x : x, dy = y < 8 ? 7 - y : y - 8;
        if (a < 4 || a > 28 || dy * 3 > a) return 0u;
        return c >= 2 ? 0xFFFFE080u : 0xFFB0A070u;
    });
    // The party mark beside a member who is ready (cells of 32, the mark is cell 1).
    PartySheet(out, kPartyMarks, 128, 32, 32, 32, [](uint32_t c, uint32_t x, uint32_t y) -> uint32_t {
        return c == 1 && PartyTick(x, y, 32) ? kPartyReadyColour : 0u;
    });
    // The glow under the pointer (the icon buttons'): a soft light ring.
    PartySheet(out, kPartyIconGlow, 32, 32, 32, 32,
               [](uint32_t, uint32_t x, uint32_t y) -> uint32_t { return PartyRing(x, y, 32) ? 0x80FFF0C0u : 0u; });
}

std::vector<uint32_t> PartyArtFileIds() {
    return {kPartyIconFaces,   kPartyReadyFaces, kPartyModeFaces, kPartyCommanderFaces,
            kPartyAssistFaces, kPartyMarks,      kPartyIconGlow};
}

void SendParty(gctest::Peer& p, const std::u16string& ownName) {
    // The second player's record: its player number, agent, no appearance, its name.
    p.Send(0x59, {kPartyMatePlayer, kPartyMateAgent, 0u, 0u, 0u, 0u, std::u16string(kPartyMateName)});
    // Its level (agent update 36), which the party window shows beside its name.
    p.Send(0xA1, {36u, kPartyMateAgent, 0u, kPartyMateLevel});
    // The own party: both players, connected; the player leads it.
    p.Send(0x1D4, {kPartyId});
    p.Send(0x1CD, {kPartyId, 1u, 1u});
    p.Send(0x1CD, {kPartyId, kPartyMatePlayer, 1u});
    p.Send(0x1D5, {kPartyId});
    p.Send(0x1B4, {kPartyId, 1u});
    // The party search lists another party of category 1 in district 1 of region 0: three
    // members, a description, its leader's name, professions 1 and 2 at level 20.
    p.Send(0x1DF, {kPartySearchEntry, 1u, 0u, 3u, 0u, 1u, 0u, std::u16string(u"Vanguard run"),
                   std::u16string(kPartySearchLeader), 1u, 2u, 20u, 1u});
    // The own party is listed too (category 1, two members), with the player's level.
    p.Send(0x1DF,
           {kPartyOwnEntry, 1u, 0u, 2u, 0u, 1u, 0u, std::u16string(u"Come along"), ownName, 1u, 0u, kPlayerLevel, 2u});
    p.Send(0x1E0, {kPartyOwnEntry});
}

void SendStrayHeroes(gctest::Peer& p) {
    // A hero record (0x74): id, level 20, primary profession 1, no other values, enabled, with
    // an appearance (which carries its name), its five models and five colours, its name.
    auto hero = [&](uint32_t id, const char16_t* name) {
        gctest::Values v = {id, 20u, 1u, 0u, 0u, 0u, 0u, 0u, 1u};
        for (int i = 0; i < 10; i++) v.push_back(0u);
        v.push_back(std::u16string(name));
        p.Send(0x74, v);
    };
    hero(kPartyHero, kPartyHeroName);
    hero(kPartyStrayHero, kPartyStrayHeroName);
    // The own party lists a hero of the player's that the character client never activated.
    p.Send(0x1C4, {kPartyId, 1u, kPartyStrayAgent, kPartyStrayHero, 0u});
}

KeyPairs PartyKeys() { return {{80, 191}}; }  // P: the party window, the party search in a town

std::string SendUnownedHeroes(gctest::Peer& p, uint32_t step) {
    switch (step) {
    case 0:
        // The second player's hero joins; its owner leaves, and the hero's removal is still to
        // come.
        p.Send(0x1C4, {kPartyId, kPartyMatePlayer, kPartyMateHeroAgent, 1u, 0u});
        p.Send(0x1D2, {kPartyId, kPartyMatePlayer});
        return "game: the party's second player left before its hero's removal";
    case 1:
        p.Send(0x1C5, {kPartyId, kPartyMatePlayer, kPartyMateHeroAgent});
        p.Send(0x1C4, {kPartyId, kPartyLatePlayer, kPartyLateHeroAgent, 1u, 0u});
        return "game: a hero of player " + std::to_string(kPartyLatePlayer) + " sent before its owner's join";
    case 2:
        // The player's record (an agent of no character here), then the join.
        p.Send(0x59, {kPartyLatePlayer, kPartyLateHeroAgent + 1, 0u, 0u, 0u, 0u, std::u16string(u"Late Owner")});
        p.Send(0x1CD, {kPartyId, kPartyLatePlayer, 1u});
        return "game: player " + std::to_string(kPartyLatePlayer) + " joined the party after its hero";
    default: return "";
    }
}

KeyPairs PartyCycleKeys() { return {{kPartyNextKey, 202}, {kPartyPreviousKey, 203}}; }

// The party window at the top left, 300 wide: its right edge stays clear of the quit question
// the program centres on the screen, which a party of three reaches down to.
std::u16string PartyForms() { return u"[GmView-Party]\nDefSize=1024,768\nParty=8,40,300,0,LT\n"; }

std::string AnswerPartyRequest(const gctest::Message& m) {
    auto word = [&](size_t i) { return m.v.size() > i ? (uint32_t)m.v[i].n : 0u; };
    switch (m.id) {
    case 0xAF: return "game: party kick 0xAF (player " + std::to_string(word(0)) + ")";
    case 0xA8: return "game: party invite 0xA8 (" + Narrow(m.v.empty() ? std::u16string() : m.v[0].text) + ")";
    case 0xA6: return "game: party invite 0xA6 (player " + std::to_string(word(0)) + ")";
    case 0xB3: return "game: party search request 0xB3 (entry " + std::to_string(word(0)) + ")";
    case 0x23: return "game: hero add 0x23 (hero " + std::to_string(word(0)) + ")";
    case 0x24: return "game: hero kick 0x24 (hero " + std::to_string(word(0)) + ")";
    default: return "";
    }
}

}  // namespace dmservice
