// What the test service gives the game view's notices (--notices served): another player who
// leads a group of his own, alone, stands in the town before the player, where the view marks
// him; and the account's count of a feature whose kind the chat names.
#include <string.h>

#include "Service/Service.h"

namespace dmservice {

void SendNotices(gctest::Peer& p, uint32_t appearance, float x, float y) {
    // The player's record (number, agent, the appearance word, its name), then the character
    // itself a little ahead of the player and to its right.
    p.Send(0x59,
           {kNoticesLeaderPlayer, kNoticesLeaderAgent, appearance, 0u, 0u, 0u, std::u16string(kNoticesLeaderName)});
    p.Send(0x21, AgentCreate(kNoticesLeaderAgent, 0x30000000u | kNoticesLeaderPlayer, x + 200.0f, y + 250.0f));
    // Professions 1 and 2, level 20 (agent update 36).
    p.Send(0xA7, {kNoticesLeaderAgent, 1u, 2u});
    p.Send(0xA0, {36u, kNoticesLeaderAgent, 20u});
    // His health: a maximum (agent update 42) and its share (agent effect 34).
    uint32_t share;
    memcpy(&share, &kNoticesLeaderHealth, 4);
    p.Send(0xA1, {42u, kNoticesLeaderAgent, 0u, 500u});
    p.Send(0xA4, {34u, kNoticesLeaderAgent, 0u, share});
    // The player's group is his own: he leads it, alone.
    p.Send(0xB2, {kNoticesLeaderPlayer, kNoticesLeaderPlayer});
    // The account's feature: a count of two, none used.
    p.Send(0x10, {kNoticesFeature, kNoticesFeatureCount, 0u});
}

KeyPairs NoticesKeys() { return {{(uint16_t)kNoticesNextAllyKey, 149}}; }  // F: the next ally

}  // namespace dmservice
