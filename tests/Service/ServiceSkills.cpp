// What the test service gives the deck builder (--skills served): the player's professions
// (primary 1, secondary 2, profession 5 also open), free attribute points and attribute 1, a
// skill pool holding skill 1 three times and skill 2 once, a bar with skill 2 in slot 0, and the
// account's skill unlocks that a hero's deck builder lists (skills 5 and 6). The
// client's bar, profession and skill place requests are journalled (its attribute requests are
// the guild's, see AnswerGuildRequest); a bar change is answered with an offer to place skill 1,
// a slot chosen for it with an offer of skill 2.
#include <atomic>

#include "Service/Service.h"

namespace dmservice {

namespace {

// The player's agent, as its skills were sent: a bar change names it or a hero.
std::atomic<uint32_t> g_playerAgent{0};

}  // namespace

void SendSkills(gctest::Peer& p, uint32_t agent) {
    g_playerAgent = agent;
    p.Send(0xB8, {agent, kSkillsPrimary, kSkillsSecondary, 0u});
    p.Send(0xB7, {agent, (1u << kSkillsPrimary) | (1u << kSkillsSecondary) | (1u << kSkillsThird)});
    p.Send(0x38, {agent, kGuildAttributePoints, kPlayerAttributePoints});
    p.Send(0x3C, {agent, kSkillsAttribute, 5u, 5u});
    p.Send(0xDE, {kSkillsPoolSkill, 3u});
    p.Send(0xDE, {kSkillsBarSkill, 1u});
    std::string skills, copies;
    for (uint32_t slot = 0; slot < 8; slot++)
        skills += gctest::Le32(slot == 0 ? kSkillsBarSkill : 0), copies += gctest::Le32(0);
    p.Send(0xDB, {agent, gctest::V::Bytes(skills), gctest::V::Bytes(copies), 1u});
    // The account's skill unlocks (the whole bit array): what a hero may take.
    uint32_t unlocked = 0;
    for (uint32_t skill : kSkillsHeroSkills) unlocked |= 1u << skill;
    p.Send(0x1E, {gctest::V::Bytes(gctest::Le32(unlocked))});
}

namespace {

// The agent of the last bar change: the place offers go to it.
std::atomic<uint32_t> g_placeAgent{0};

}  // namespace

std::string AnswerSkillsRequest(gctest::Peer& p, const gctest::Message& m) {
    auto word = [&](size_t i) { return std::to_string(m.v.size() > i ? (uint64_t)m.v[i].n : 0); };
    switch (m.id) {
    case 0x62:
        // A bar changed: the character may place the pool's skill.
        g_placeAgent = m.v.empty() ? 0u : (uint32_t)m.v[0].n;
        p.Send(0x82, {g_placeAgent.load(), kSkillsPoolSkill});
        return "game: skill bar 0x62 (" +
               (g_placeAgent == g_playerAgent ? std::string("the player's agent") : "agent " + word(0)) + ", slot " +
               word(1) + ", skill " + word(2) + ", copy " + word(3) + ")";
    case 0x47: return "game: secondary profession 0x47 (profession " + word(1) + ")";
    case 0x42: {
        const int32_t slot = m.v.empty() ? 0 : (int32_t)(uint32_t)m.v[0].n;
        // A slot taken: one more offer, which the player may turn down.
        if (slot >= 0) p.Send(0x82, {g_placeAgent.load(), kSkillsBarSkill});
        return "game: skill place 0x42 (slot " + std::to_string(slot) + ")";
    }
    default: return "";
    }
}

}  // namespace dmservice
