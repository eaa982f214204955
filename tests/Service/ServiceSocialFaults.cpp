// The faults of the world's social side a test can ask the game server for: an invitation by
// name for a player who has gone offline (--party-invite gone), the town's quest removed while
// the quest log shows it (--quest removed) and the connection closed under a walking player
// (--drop-game walk).
#include "Service/Service.h"

namespace dmservice {

bool Service::OnSocialFault(gctest::Peer& p, const gctest::Message& m) {
    switch (m.id) {
    case 0xA8:
        if (!options_.partyInviteGone) return false;
        // The party service's error message (0x1BE) with its code: the name is nobody online.
        p.Send(0x1BE, {kPartyGoneCode});
        Note("game: party invite 0xA8 (" + Narrow(m.v.empty() ? std::u16string() : m.v[0].text) +
             "), refused: the player is gone (code " + std::to_string(kPartyGoneCode) + ")");
        return true;
    case 0x16: {
        // The player chose the quest in the quest log, which asks to make it the active one:
        // the quest is gone instead.
        if (!options_.questRemoved) return false;
        const uint32_t quest = FieldWord(m, 0);
        p.Send(0x52, {quest});
        Note("game: active quest request 0x16 (quest " + std::to_string(quest) + "), the quest removed");
        return true;
    }
    case 0x43:
    case 0x44:
        if (options_.dropGame != Options::Drop::AtWalk || walkDropped_) return false;
        walkDropped_ = true;
        Note("game: connection dropped at a walk");
        p.Close();
        return true;
    default: return false;
    }
}

}  // namespace dmservice
