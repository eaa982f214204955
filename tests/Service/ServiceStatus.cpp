// The player's own status that the heads-up display's bars show in the town: the maxima of its
// health and energy, both full, energy coming back at its usual rate, and its level; and the
// character's statistics, its experience within that level and the level.
#include <string.h>

#include "Service/Service.h"

namespace dmservice {

namespace {

uint32_t StatusBits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

}  // namespace

void SendPlayerStatistics(gctest::Peer& p) {
    // The character's statistics: its experience (0) and its level (9); the others none. The
    // displays made with the world read them as they stand then.
    gctest::Values stats;
    for (uint32_t i = 0; i < 15; i++) stats.push_back(i == 0 ? kPlayerExperience : i == 9 ? kPlayerLevel : 0u);
    p.Send(0xEA, stats);
}

void SendPlayerStatus(gctest::Peer& p, uint32_t agent) {
    // Agent updates 41 (energy maximum) and 42 (health maximum), then agent effects 33 and 34
    // (energy and health as a share of their maxima) and 43 (energy's rate, a share a second).
    p.Send(0xA1, {41u, agent, 0u, kPlayerEnergy});
    p.Send(0xA1, {42u, agent, 0u, kPlayerHealth});
    p.Send(0xA4, {33u, agent, 0u, StatusBits(1.0f)});
    p.Send(0xA4, {34u, agent, 0u, StatusBits(1.0f)});
    p.Send(0xA4, {43u, agent, 0u, StatusBits(kPlayerEnergyRate)});
    // Agent update 36: the character's level, which its name shows beside its professions.
    p.Send(0xA1, {36u, agent, 0u, kPlayerLevel});
}

}  // namespace dmservice
