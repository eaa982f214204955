// What the test service gives the inventory (--inventory served): the character's inventory
// with bags 0 and 1 (each provided by a bag item), a weapon in equipment slot 0, a second
// weapon, a stack and a plain item in bag 0, and gold; the pictures the inventory draws; and the
// journal lines (and answers) of the client's item requests.
#include <cstring>

#include "Av/CpsTestFiles.h"
#include "Service/Service.h"

namespace dmservice {

namespace {

using gctest::V;

// An item's name: the coded text of one id (the string files hold each id's number).
std::u16string Name(uint32_t id) { return std::u16string(1, (char16_t)(0x100 + id)); }

void SendItem(gctest::Peer& p, uint32_t item, uint32_t type, uint32_t quantity) {
    p.Send(0x162, {item, kInventoryItemFileId, type, 0u, 0u, 0u, 0u, 0u, 0u});
    p.Send(0x164, {item, 0u, quantity, Name(2000 + item), 0u});
}

template <class F>
void AddPicture(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, F texel) {
    const std::vector<u8> dds = CpsTestDds(w, h, texel);
    out.push_back({id, id, std::string(dds.begin(), dds.end()), {}});
}

uint32_t Word(const gctest::Message& m, size_t i) { return m.v.size() > i ? (uint32_t)m.v[i].n : 0; }

}  // namespace

void SendInventory(gctest::Peer& p, uint32_t agent) {
    p.Send(0x147, {agent, 0u});
    p.Send(0x142, {agent, 2u, 0u, kInventoryEquipBag, 9u, 0u});
    SendItem(p, kInventoryBagItems[0], 3, 1);
    SendItem(p, kInventoryBagItems[1], 3, 1);
    p.Send(0x142, {agent, 1u, 0u, kInventoryBags[0], 20u, kInventoryBagItems[0]});
    p.Send(0x142, {agent, 1u, 1u, kInventoryBags[1], 10u, kInventoryBagItems[1]});
    SendItem(p, kInventoryWeapon, 2, 1);
    p.Send(0x141, {agent, kInventoryWeapon, kInventoryEquipBag, 0u});
    SendItem(p, kInventorySpareWeapon, 2, 1);
    p.Send(0x141, {agent, kInventorySpareWeapon, kInventoryBags[0], 0u});
    SendItem(p, kInventoryStack, 11, kInventoryStackSize);
    p.Send(0x141, {agent, kInventoryStack, kInventoryBags[0], 1u});
    SendItem(p, kInventoryPlain, 11, 1);
    p.Send(0x141, {agent, kInventoryPlain, kInventoryBags[0], 2u});
    p.Send(0x143, {agent, kInventoryGold});
}

void AddInventoryArt(std::vector<ContentFile>& out) {
    // The slots' backgrounds (cells of 52 x 64 in rows of five) and the bags' panel; the items'
    // picture is the composite content's.
    for (uint32_t id : kInventorySlotFileIds)
        AddPicture(out, id, 256, 256, [](uint32_t x, uint32_t y) {
            return (x % 52 == 0 || y % 64 == 0) ? 0xFF404040u : kInventorySlotColour;
        });
    AddPicture(out, kInventoryPanelFileId, 32, 32, [](uint32_t, uint32_t) { return 0xFF20242Cu; });
}

std::string AnswerItemRequest(gctest::Peer& p, uint32_t agent, const gctest::Message& m) {
    const std::string item = std::to_string(Word(m, 0));
    switch (m.id) {
    case 0x78:
        // A move: the item goes where the client asked (a position the bag has, free).
        if (agent && Word(m, 2) < 255) p.Send(0x14E, {agent, Word(m, 0), Word(m, 1), Word(m, 2)});
        return "game: item move request 0x78 (item " + item + ", bag " + std::to_string(Word(m, 1)) + ", position " +
               std::to_string(Word(m, 2)) + ")";
    case 0x36: return "game: equip request 0x36 (item " + item + ")";
    case 0x6F:
        if (agent) p.Send(0x150, {agent, Word(m, 0)});
        return "game: destroy request 0x6F (item " + item + ")";
    case 0x71: return "game: bag equip request 0x71 (item " + item + ")";
    case 0x7A: return "game: bag swap request 0x7A (bags " + item + ", " + std::to_string(Word(m, 1)) + ")";
    case 0x83: return "game: bag item move request 0x83 (item " + item + ")";
    case 0x55: return "game: unequip request 0x55 (slot " + item + ")";
    default: return "";
    }
}

std::u16string InventoryForms() {
    return u"[Inventory-Bags]\nDefSize=256,56\nSlot1=4,4,39,48,LT\nSlot2=45,4,39,48,LT\nSlot3=86,4,39,48,LT\n"
           u"Slot4=127,4,39,48,LT\nSlot5=168,4,39,48,LT\nTrash=213,4,39,48,LT\n";
}

}  // namespace dmservice
