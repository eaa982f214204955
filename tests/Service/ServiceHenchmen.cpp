// The henchmen the test service offers in the town with --party served: two townspeople of
// their own records, each with a name and a profession, standing behind the player and
// listed as agents the character may take along (the party search's henchmen page).
#include "Service/Service.h"

namespace dmservice {

void SendHenchmen(gctest::Peer& p, float x, float y) {
    for (uint32_t i = 0; i < 2; i++) {
        const uint32_t npc = kHenchmanNpc + i, agent = kHenchmanAgent + i;
        SendNpcRecord(p, npc, 0u, 0u, 1u, std::u16string{0x108, 0x107} + kHenchmanNames[i] + u'\x01');
        p.Send(0x21, AgentCreate(agent, 0x20000000u | npc, x + 100.0f + 100.0f * (float)i, y - 150.0f));
        p.Send(0xA7, {agent, kHenchmanProfessions[i], 0u});
        p.Send(0x71, {agent});
    }
}

}  // namespace dmservice
