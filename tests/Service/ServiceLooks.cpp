// What the test service gives the looks windows (--looks served): the inventory of --inventory
// served with a blue dye and a piece of undyed armour in bag 0, account unlock 101 spent and
// 102 with one use left, and the stylist asked for (the character event of kind 3) on arrival
// or when the player asks the townsperson for it; the appearance change and dye requests are
// journalled.
#include "Service/Service.h"

namespace dmservice {

namespace {

std::u16string Name(uint32_t id) { return std::u16string(1, (char16_t)(0x100 + id)); }

std::string Hex(uint64_t v) {
    char text[24];
    snprintf(text, sizeof text, "0x%llX", (unsigned long long)v);
    return text;
}

}  // namespace

void SendLooks(gctest::Peer& p, uint32_t agent, bool stylist, bool unknownColours) {
    // The dye is usable (flag 0x1000000) and carries one colour code (modifier 590), or with
    // unknownColours that code between two the colour tables do not hold.
    const uint32_t colours = unknownColours ? kLooksDyeUnknownColours : kLooksDyeColour;
    p.Send(0x162, {kLooksDye, kInventoryItemFileId, 10u, 0u, kItemPlainColour, 0u, 0u, 0x1000000u, 5u});
    p.Send(0x164, {kLooksDye, 0u, 1u, Name(2000 + kLooksDye), 1u, 0x24Eu << 20 | colours, 0u});
    p.Send(0x141, {agent, kLooksDye, kInventoryBags[0], kLooksDyePosition});
    // Leggings (type 4, equipment slot 5), never dyed.
    p.Send(0x162, {kLooksArmour, kInventoryItemFileId, 4u, 0u, kItemPlainColour, 0u, 0u, 0u, 20u});
    p.Send(0x164, {kLooksArmour, 0u, 1u, Name(2000 + kLooksArmour), 0u});
    p.Send(0x141, {agent, kLooksArmour, kInventoryBags[0], kLooksArmourPosition});
    // Account unlocks {id, count, used}: the ordinary change spent, the sex change left.
    p.Send(0x10, {101u, 1u, 1u});
    p.Send(0x10, {102u, 1u, 0u});
    if (stylist) SendStylist(p, agent);
}

// The stylist: the character event of kind 3.
void SendStylist(gctest::Peer& p, uint32_t agent) { p.Send(0x83, {agent, 3u, 0u}); }

std::string AnswerLooksRequest(const gctest::Message& m) {
    switch (m.id) {
    case 0x5B: return "game: appearance change 0x5B (word " + Hex(m.v.empty() ? 0 : m.v[0].n) + ")";
    case 0x70: {
        std::string line = "game: dye request 0x70 (item " + std::to_string(m.v.empty() ? 0 : m.v[0].n) + ", dyes";
        const std::string ids = m.v.size() > 1 ? m.v[1].bytes : std::string();
        for (size_t i = 0; i + 4 <= ids.size(); i += 4) {
            uint32_t id = 0;
            for (size_t k = 0; k < 4; k++) id |= (uint32_t)(uint8_t)ids[i + k] << (8 * k);
            line.append(" ").append(std::to_string(id));  // g++ 12 -O3 warns on `" " + string&&`
        }
        return line + ")";
    }
    default: return "";
    }
}

}  // namespace dmservice
