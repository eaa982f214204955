// The player's own status that the heads-up display's bars show in the town: the maxima of its
// health and energy, both full, energy coming back at its usual rate, and its experience within
// its first level (the guild's family sends experience of its own).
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

void SendPlayerStatus(gctest::Peer& p, uint32_t agent, bool experience) {
    // Agent updates 41 (energy maximum) and 42 (health maximum), then agent effects 33 and 34
    // (energy and health as a share of their maxima) and 43 (energy's rate, a share a second).
    p.Send(0xA1, {41u, agent, 0u, kPlayerEnergy});
    p.Send(0xA1, {42u, agent, 0u, kPlayerHealth});
    p.Send(0xA4, {33u, agent, 0u, StatusBits(1.0f)});
    p.Send(0xA4, {34u, agent, 0u, StatusBits(1.0f)});
    p.Send(0xA4, {43u, agent, 0u, StatusBits(kPlayerEnergyRate)});
    if (!experience) return;
    // The character's statistics: its experience (0); the others none.
    gctest::Values stats;
    for (uint32_t i = 0; i < 15; i++) stats.push_back(i == 0 ? kPlayerExperience : 0u);
    p.Send(0xEA, stats);
}

}  // namespace dmservice
