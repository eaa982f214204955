// What the test service gives the display's commanders and timed items (--hud served): a hero
// of the player in the player's party (the H key opens its commander), the townsperson's
// speech, a hint and a line of the blurb box; and the journal line of a behaviour order. With
// --hud-faults sent the first order is answered by the data of a careless server.
#include <string.h>

#include "Service/Service.h"

namespace dmservice {

namespace {

std::u16string Literal(const std::u16string& text) { return std::u16string{0x108, 0x107} + text + u'\x01'; }

void SendHeroParty(gctest::Peer& p) {
    p.Send(0x1D4, {kHudPartyId});
    p.Send(0x1CD, {kHudPartyId, 1u, 1u});
    p.Send(0x1C4, {kHudPartyId, 1u, kHudHeroAgent, kHudHero, 0u});
    p.Send(0x1D5, {kHudPartyId});
    p.Send(0x1B4, {kHudPartyId, 1u});
}

}  // namespace

void SendHud(gctest::Peer& p, bool inParty) {
    // The hero's record: level 20, its primary profession (which the party search's heroes
    // page lists it by), the figure's appearance (its portraits show it) and its name; it is
    // active as its agent.
    std::vector<gctest::V> hero = {kHudHero, 20u, kHeroProfession, 0u, 0u, 0u, 0u, 0u, kLooksAppearance};
    for (int i = 0; i < 10; i++) hero.push_back(0u);
    hero.push_back(std::u16string(kHudHeroName));
    p.Send(0x74, hero);
    p.Send(0x72, {kHudHero, kHudHeroAgent, kHudHeroInventory, 0u});
    SendHeroInventory(p, kHudHeroInventory, kHudHeroEquipBag, kHudHeroWeapon);
    // The own party: the player and the hero, which the player owns; with --party served the
    // hero joins that party, which is the player's already.
    if (inParty) {
        p.Send(0x1C4, {kPartyId, 1u, kHudHeroAgent, kHudHero, 0u});
    } else {
        SendHeroParty(p);
    }
    // The townsperson speaks (route 1: the first balloon queue), a hint follows (3 s, no
    // picture), and a line comes for the blurb box.
    p.Send(0x9F, {kTownspersonAgent, Literal(kTownspersonName), 1u, Literal(kHudSpeech)});
    p.Send(0x7A, {kHudHintFlags, Literal(kHudHint), 3u, 0u, 0u});
    p.Send(0xBA, {Literal(kHudBlurb), 0u});
}

void SendHudFaults(gctest::Peer& p, uint32_t playerAgent, bool inParty) {
    const uint32_t party = inParty ? kPartyId : kHudPartyId;
    // Professions of a byte each: beyond the ten the client knows.
    p.Send(0xA7, {kHudHeroAgent, kHudFaultProfession, 0u});
    p.Send(0xA7, {kTownspersonAgent, kHudFaultProfession, kHudFaultProfession + 1});
    // The player's energy capped at 2^21 of the bar (the bits of the float).
    const float cap = 2097152.0f;
    uint32_t bits;
    memcpy(&bits, &cap, 4);
    p.Send(0x9E, {playerAgent, bits, 0u});
    // The hero once more in the party (the party service makes no duplicate test).
    p.Send(0x1C4, {party, 1u, kHudHeroAgent, kHudHero, 0u});
    // The hero deactivated while its commander is open, then active again.
    p.Send(0x75, {kHudHeroAgent});
    p.Send(0x72, {kHudHero, kHudHeroAgent, kHudHeroInventory, 0u});
    // The party described again whole, without the hero; then the hero's new level.
    p.Send(0x1D4, {party});
    p.Send(0x1CD, {party, 1u, 1u});
    if (inParty) p.Send(0x1CD, {party, kPartyMatePlayer, 1u});
    p.Send(0x1D5, {party});
    p.Send(0x1B4, {party, 1u});
    p.Send(0xA0, {36u, kHudHeroAgent, kHudFaultHeroLevel});
}

void SendLateHero(gctest::Peer& p, uint32_t party) {
    std::vector<gctest::V> hero = {kLateHero, 20u, 0u, 0u, 0u, 0u, 0u, 0u, kLooksAppearance};
    for (int i = 0; i < 10; i++) hero.push_back(0u);
    hero.push_back(std::u16string(kLateHeroName));
    p.Send(0x74, hero);
    p.Send(0x72, {kLateHero, kLateHeroAgent, kLateHeroInventory, 0u});
    p.Send(0x1C4, {party, 1u, kLateHeroAgent, kLateHero, 0u});
    // Both heroes of the first profession, as the PvP pieces' pages want.
    p.Send(0xA7, {kHudHeroAgent, kHeroProfession, 0u});
    p.Send(0xA7, {kLateHeroAgent, kHeroProfession, 0u});
}

void SendLateHeroInventory(gctest::Peer& p) {
    SendHeroInventory(p, kLateHeroInventory, kLateHeroEquipBag, kLateHeroWeapon);
}

void SendHeroProfessions(gctest::Peer& p) { p.Send(0xB8, {kHudHeroAgent, kHeroProfession, 0u, 0u}); }

void SendHeroAttributes(gctest::Peer& p, uint32_t secondary) {
    p.Send(0xB8, {kHudHeroAgent, kHeroProfession, secondary, 0u});
    p.Send(0x38, {kHudHeroAgent, kHudHeroAttributePoints, 0u});
    p.Send(0x3C, {kHudHeroAgent, kSkillsAttribute, kHudHeroAttributeRank, kHudHeroAttributeRank});
}

std::string AnswerTemplateRequest(const gctest::Message& m) {
    const uint32_t agent = FieldWord(m, 0);
    if (m.id == 0x10) return "game: attribute set 0x10 (agent " + std::to_string(agent) + ")";
    if (m.id == 0x63) return "game: whole bar 0x63 (agent " + std::to_string(agent) + ")";
    return "";
}

KeyPairs HudKeys() { return {{kHudCommanderKey, 220}}; }  // H: the first hero's commander

std::string AnswerHudRequest(const gctest::Message& m) {
    auto word = [&](size_t i) { return m.v.size() > i ? (uint32_t)m.v[i].n : 0u; };
    if (m.id != 0x17) return "";
    return "game: hero behaviour 0x17 (agent " + std::to_string(word(0)) + ", behaviour " + std::to_string(word(1)) +
           ")";
}

}  // namespace dmservice
