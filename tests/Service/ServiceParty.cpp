// What the test service gives the party windows (--party served): the player (leader) and a
// second player in one party in the town, and a party-search entry of another party; with
// --heroes stray the character's heroes, one of an id no request takes, and a party hero the
// character client does not hold; and the journal lines of the client's party requests (a
// kick, an invitation by name, a search request, a hero taken along or sent away).
#include "Service/Service.h"

namespace dmservice {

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
