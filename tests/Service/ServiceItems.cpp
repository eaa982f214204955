// With --items served the town serves the item windows' road: the player's inventory with gold,
// two weapon sets and a skill bar; a second player beside it who proposes a trade offering a
// stack; the player's trade requests answered (an accepted trade is completed) and its weapon
// set switches noted. The account's preferences bind J to the second weapon set and K to the
// skill template save window.
#include <atomic>
#include <string>

#include "Service/Service.h"

namespace dmservice {

using gctest::Message;
using gctest::Peer;
using gctest::V;

namespace {

// Item records: {item, file, type, ..., base value}, then its name and quantity. The items' file
// is one the service serves (the items' model, with its own picture), so that nothing unserved is
// asked for; each is worth a little to a merchant.
void SendItem(Peer& p, uint32_t item, uint32_t type, uint32_t quantity, const std::u16string& name) {
    p.Send(0x162, {item, kInventoryItemFileId, type, 0u, kItemPlainColour, 0u, 0u, 0u, 3u});
    std::u16string coded = std::u16string{0x108, 0x107} + name + u'\x01';
    p.Send(0x164, {item, 0u, quantity, coded, 0u});
}

uint32_t Word(const Message& m, size_t i) { return m.v.size() > i ? (uint32_t)m.v[i].n : 0; }

// The connection whose first acceptance the partner's change met (--trade-partner changes).
std::atomic<const Peer*> g_changedFor{nullptr};

}  // namespace

void SendItems(Peer& p, uint32_t agent, bool withInventory) {
    // The inventory: the equipment bag and one carried bag; the gold carried. Another family's
    // inventory, when one is served, is kept whole.
    if (!withInventory) {
        p.Send(0x147, {agent, 0u});
        p.Send(0x142, {agent, 2u, 0u, kItemsEquipBag, 9u, 0u});
        p.Send(0x142, {agent, 1u, 0u, kItemsCarriedBag, 4u, 0u});
        p.Send(0x143, {agent, kItemsGold});
    }
    // Two weapon sets, the first active.
    SendItem(p, kItemsSword, 2, 1, u"Sword");
    SendItem(p, kItemsAxe, 2, 1, u"Axe");
    p.Send(0x14A, {agent, 0u, kItemsSword, 0u});
    p.Send(0x14A, {agent, 1u, kItemsAxe, 0u});
    p.Send(0x14B, {agent, 0u});
    // The skill bar: skills 1-8.
    std::string skills, copies;
    for (uint32_t slot = 0; slot < 8; slot++) skills += gctest::Le32(slot + 1), copies += gctest::Le32(0);
    p.Send(0xDB, {agent, V::Bytes(skills), V::Bytes(copies), 1u});
    // The trading partner (player 2) beside the player, its stack, and its proposal with the
    // stack offered.
    p.Send(0x59, {kItemsPartnerPlayer, kItemsPartnerAgent, 0u, 0u, 0u, 0u, std::u16string(kItemsPartnerName)});
    SendItem(p, kItemsStack, 11, kItemsStackQuantity, u"Pebbles");
    p.Send(0, {kItemsPartnerPlayer});
    p.Send(4, {kItemsStack, kItemsStackQuantity});
    p.Send(3, {0u});
}

std::string AnswerItemRequest(Peer& p, const Message& m, const TradePartnerFaults& partner, uint32_t agent) {
    switch (m.id) {
    case 0: return "game: trade request 0 (partner " + std::to_string(Word(m, 0)) + ")";
    case 2: {
        const std::string added =
            "game: trade request 2 {" + std::to_string(Word(m, 0)) + ", " + std::to_string(Word(m, 1)) + "}";
        if (!partner.refuses) {
            p.Send(1, {0u});
            return added;
        }
        // The item leaves its position while the addition waits, then the addition is refused.
        if (agent) p.Send(0x14E, {agent, Word(m, 0), kInventoryBags[0], kItemsRefusedPosition});
        p.Send(1, {1u});
        return added + (agent ? ", the item moved and the addition refused" : ", refused");
    }
    case 3:
        p.Send(1, {0u});
        if (partner.leaves) {
            // The partner walks away: the session is closed (result 2).
            p.Send(1, {2u});
            return "game: trade request 3 {" + std::to_string(Word(m, 0)) + "}, the partner left";
        }
        return "game: trade request 3 {" + std::to_string(Word(m, 0)) + "}";
    case 7:
        if (partner.changes && g_changedFor.exchange(&p) != &p) {
            // The partner changes its offer while the acceptance waits; the acceptance is done
            // all the same, and the partner offers its stack again.
            p.Send(7, {});
            p.Send(1, {0u});
            p.Send(4, {kItemsStack, kItemsStackQuantity});
            p.Send(3, {0u});
            return "game: trade request 7, the partner changed its offer";
        }
        // Both have accepted: the trade is finalised and completed.
        p.Send(1, {0u});
        p.Send(1, {3u});
        p.Send(9, {});
        return "game: trade request 7, the trade completed";
    case 1:
    case 4:
    case 5:
    case 6: p.Send(1, {0u}); return "game: trade request " + std::to_string(m.id);
    case 0x38: return "game: weapon set request 0x38 {" + std::to_string(Word(m, 0)) + "}";
    default: return "";
    }
}

KeyPairs ItemsKeys() {
    return {{74, 130},   // J: the second weapon set
            {75, 213}};  // K: the skill template save window
}

}  // namespace dmservice
