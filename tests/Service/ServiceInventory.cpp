// What the test service gives the inventory (--inventory served): the character's inventory
// with bags 0 and 1 (each provided by a bag item), a weapon in equipment slot 0, a second
// weapon, a stack and a plain item in bag 0, a salvage kit and an item it salvages, and gold;
// the pictures the inventory draws; and the journal lines (and answers) of the client's item
// requests.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "Av/CpsContentWriter.h"
#include "Av/CpsTestFiles.h"
#include "Service/Service.h"

namespace dmservice {

namespace {

using gctest::V;

// An item's name: the coded text of one id (the string files hold each id's number).
std::u16string Name(uint32_t id) { return std::u16string(1, (char16_t)(0x100 + id)); }

// An item record: its type, quantity, base value (what a merchant pays for one) and data flags,
// its kind (0: none) and one modifier word (0: none).
void SendItem(gctest::Peer& p, uint32_t item, uint32_t type, uint32_t quantity, uint32_t value, uint32_t flags = 0,
              uint32_t kind = 0, uint32_t modifier = 0) {
    // A bag item (type 3) has the bag's model, every other item the sword's.
    const uint32_t model = type == 3 ? kInventoryBagItemFileId : kInventoryItemFileId;
    p.Send(0x162, {item, model, type, 0u, kItemPlainColour, kind ? kind + 1 : 0u, 0u, flags, value});
    if (modifier) p.Send(0x164, {item, 0u, quantity, Name(2000 + item), 1u, modifier, 0u});
    else p.Send(0x164, {item, 0u, quantity, Name(2000 + item), 0u});
}

template <class F>
void AddPicture(std::vector<ContentFile>& out, uint32_t id, uint32_t w, uint32_t h, F texel) {
    const std::vector<u8> dds = CpsTestDds(w, h, texel);
    out.push_back({id, id, std::string(dds.begin(), dds.end()), {}});
}

uint32_t Word(const gctest::Message& m, size_t i) { return m.v.size() > i ? (uint32_t)m.v[i].n : 0; }

// A bag's outline in a box of w x h from its top left (x, y): a rounded body under a tied neck.
bool InBag(int x, int y, int w, int h) {
    const int neckW = w / 3, neckH = h / 5;
    if (y >= 0 && y < neckH && x >= (w - neckW) / 2 && x < (w + neckW) / 2) return true;
    const int by = y - neckH, bh = h - neckH;
    if (x < 0 || x >= w || by < 0 || by >= bh) return false;
    const int dx = 2 * x - w + 1, dy = 2 * by - bh + 1;  // an ellipse through the body's box
    return (long)dx * dx * bh * bh + (long)dy * dy * w * w <= (long)w * w * bh * bh;
}

// The inventory's pictures besides the items': the slots' sheets, the trash, the item pictures'
// frame, the bag items' model and the gold's coins.
void AddInventoryPictures(std::vector<ContentFile>& out) {
    // The slots' backgrounds, cells of 52 x 64 in rows of five: a rim round the fill, and in the
    // bag cells (10-12) a bag, in the equipment cells a plate; the highlighted looks (13, 16)
    // only a gold rim.
    for (uint32_t id : kInventorySlotFileIds)
        AddPicture(out, id, 256, 256, [](uint32_t x, uint32_t y) {
            const uint32_t cell = (y / 64) * 5 + x / 52, cx = x % 52, cy = y % 64;
            if (cx < 3 || cx >= 49 || cy < 3 || cy >= 61)
                return cell == 13 || cell == 16 ? 0xFFD0A848u : kInventorySlotRimColour;
            if (cell == 13 || cell == 15 || cell == 16) return kInventorySlotColour;
            const bool shape = cell >= 10 && cell <= 12 ? InBag((int)cx - 10, (int)cy - 12, 32, 40)
                                                        : cx >= 12 && cx < 40 && cy >= 14 && cy < 50;
            return shape ? kInventorySlotShapeColour : kInventorySlotColour;
        });
    // The trash: a bin of ribbed sides under a lid with a handle, on nothing.
    AddPicture(out, kInventoryTrashFileId, 32, 32, [](uint32_t x, uint32_t y) {
        if (y < 2 && x >= 12 && x < 20) return kInventoryTrashRimColour;          // the handle
        if (y >= 2 && y < 6 && x >= 2 && x < 30) return kInventoryTrashRimColour;  // the lid
        if (y >= 6 && x >= 3 && x < 29)
            return (x == 9 || x == 16 || x == 22) && y >= 8 && y < 30 ? kInventoryTrashRimColour
                                                                        : kInventoryTrashColour;
        return 0x00000000u;
    });
    // The item pictures' sheet (cells of 52 x 64, four in a 128 x 128 texture): each cell a frame,
    // a light rim and a bevel darkening inwards, clear inside, so that the bag's panel shows
    // through an empty position.
    AddPicture(out, kItemFrameFileId, 128, 128, [](uint32_t x, uint32_t y) {
        static const uint32_t kBevel[4] = {0xFF5A5040u, 0xFF4E4538u, 0xFF423A30u, 0xFF383128u};
        const uint32_t cx = x % 52, cy = y % 64;
        if (x >= 104) return 0x00000000u;
        const uint32_t edge = std::min(std::min(cx, 51 - cx), std::min(cy, 63 - cy));
        if (edge < 2) return kItemFrameColour;
        return edge < 6 ? kBevel[edge - 2] : 0x00000000u;
    });
    // The item pictures' digits (a stack's quantity) and marks: cells of 20 x 20, six to a row;
    // digit d in cell d, three by five blocks of three texels, outlined; cell 11 a diamond.
    AddPicture(out, kItemDigitsFileId, 128, 64, [](uint32_t x, uint32_t y) {
        static const char* const kDigits[10] = {"111101101101111", "010110010010111", "111001111100111",
                                                "111001111001111", "101101111001001", "111100111001111",
                                                "111100111101111", "111001001001001", "111101111101111",
                                                "111101111001111"};
        const uint32_t cell = (y / 20) * 6 + x / 20, cx = x % 20, cy = y % 20;
        if (x >= 120 || y >= 40) return 0x00000000u;
        if (cell == 11) return std::abs((int)cx - 10) + std::abs((int)cy - 10) <= 6 ? kItemDigitColour : 0x00000000u;
        if (cell > 9) return 0x00000000u;
        auto lit = [&](int gx, int gy) {
            const int col = (gx - 5) / 3, row = (gy - 2) / 3;
            return gx >= 5 && gy >= 2 && col < 3 && row < 5 && kDigits[cell][row * 3 + col] == '1';
        };
        if (lit((int)cx, (int)cy)) return kItemDigitColour;
        for (int dx = -1; dx <= 1; dx++)
            for (int dy = -1; dy <= 1; dy++)
                if (lit((int)cx + dx, (int)cy + dy)) return 0xFF101010u;
        return 0x00000000u;
    });
    // The bag items' model: the sword's with a bag for its picture.
    const std::vector<u8> bag = CpsTestDds(64, 64, [](uint32_t x, uint32_t y) {
        if (x >= 52) return 0x00000000u;
        if (InBag((int)x - 6, (int)y - 8, 40, 50)) return InBag((int)x - 9, (int)y - 11, 34, 44) ? kInventoryBagItemColour
                                                                                                 : 0xFFC0A070u;
        return 0x00000000u;
    });
    const std::vector<u8> model =
        MakeImage(5, {{3000, cpscontent::PackedTriangleGeometry(30.0f)},
                      {3001, cpscontent::PackedOneSequenceAnimation()},
                      {4003, bag},
                      {4010, CpsTestDds(64, 64, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; })}});
    out.push_back({kInventoryBagItemFileId, kInventoryBagItemFileId, std::string(model.begin(), model.end()), {}});
    // The gold's coins: two cells of 32, platinum then gold, each a disc in a lighter ring.
    AddPicture(out, kGoldCoinsFileId, 64, 32, [](uint32_t x, uint32_t y) {
        const uint32_t fill = kGoldCoinColours[x / 32];
        const int dx = (int)(x % 32) * 2 - 31, dy = (int)y * 2 - 31, r2 = dx * dx + dy * dy;
        if (r2 > 28 * 28) return 0x00000000u;
        if (r2 < 20 * 20) return fill;
        uint32_t rim = 0xFF000000u;
        for (int shift : {0, 8, 16}) rim |= std::min(255u, (fill >> shift & 255) + 0x28) << shift;
        return rim;
    });
}

}  // namespace

void SendInventory(gctest::Peer& p, uint32_t agent) {
    p.Send(0x147, {agent, 0u});
    p.Send(0x142, {agent, 2u, 0u, kInventoryEquipBag, 9u, 0u});
    SendItem(p, kInventoryBagItems[0], 3, 1, 10);
    SendItem(p, kInventoryBagItems[1], 3, 1, 10);
    p.Send(0x142, {agent, 1u, 0u, kInventoryBags[0], 20u, kInventoryBagItems[0]});
    p.Send(0x142, {agent, 1u, 1u, kInventoryBags[1], 10u, kInventoryBagItems[1]});
    SendItem(p, kInventoryWeapon, 2, 1, 60);
    p.Send(0x141, {agent, kInventoryWeapon, kInventoryEquipBag, 0u});
    SendItem(p, kInventorySpareWeapon, 2, 1, 35);
    p.Send(0x141, {agent, kInventorySpareWeapon, kInventoryBags[0], 0u});
    SendItem(p, kInventoryStack, 11, kInventoryStackSize, 2);
    p.Send(0x141, {agent, kInventoryStack, kInventoryBags[0], 1u});
    SendItem(p, kInventoryPlain, 11, 1, 4);
    p.Send(0x141, {agent, kInventoryPlain, kInventoryBags[0], 2u});
    p.Send(0x143, {agent, kInventoryGold});
    // The salvage kit: used (data flag 0x1000000), of kit kind 2 (modifier 0x25E); what it
    // salvages, and what salvaging that offers.
    SendItem(p, kInventorySalvageKit, 29, 1, 8, 0x1000000u, 0, 0x25Eu << 20 | 2u << 8);
    p.Send(0x141, {agent, kInventorySalvageKit, kInventoryBags[0], kInventorySalvageKitPosition});
    SendItem(p, kInventorySalvageTarget, 2, 1, 15, 0x10000u, 4);
    p.Send(0x141, {agent, kInventorySalvageTarget, kInventoryBags[0], kInventorySalvageTargetPosition});
    SendItem(p, kInventorySalvageOffered, 2, 1, 12, 0, 0, 0x22Bu << 20 | kInventorySalvageOfferedEdge);
}

void SendHeroInventory(gctest::Peer& p, uint32_t inventory, uint32_t bag, uint32_t weapon) {
    p.Send(0x147, {inventory, 1u});
    p.Send(0x142, {inventory, 2u, 0u, bag, 9u, 0u});
    SendItem(p, weapon, 2, 1, 60);
    p.Send(0x141, {inventory, weapon, bag, 0u});
}

std::string AnswerHeroItemRequest(gctest::Peer& p, const gctest::Message& m, const std::vector<uint32_t>& held) {
    const uint32_t inventory = Word(m, 0);
    if (m.id == 0x8B) {
        // The template: one entry, slot 0 with no PvP item, no upgrades and no dye.
        if (std::find(held.begin(), held.end(), inventory) != held.end())
            p.Send(0x160, {inventory, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u});
        return "game: equipment template request 0x8B (inventory " + std::to_string(inventory) + ")";
    }
    if (m.id == 0x8C)
        return "game: PvP item request 0x8C (inventory " + std::to_string(inventory) + ", item " +
               std::to_string(Word(m, 1)) + ")";
    if (m.id == 0x37)
        return "game: hero equip request 0x37 (agent " + std::to_string(Word(m, 0)) + ", item " +
               std::to_string(Word(m, 1)) + ")";
    return "";
}

void AddInventoryArt(std::vector<ContentFile>& out) {
    // The items' model: a sword held upright (the grip around the origin, where a hand's link
    // holds it, the guard above it and the blade up to 30 units), steel grey, with an interface
    // picture of its own, a sword (its blade, guard and grip across the lower right) on a field
    // that fills the middle, and the all-white dye mask of the composites' item model.
    const std::vector<u8> sword = CpsTestDds(64, 64, [](uint32_t x, uint32_t y) {
        const int sum = (int)(x + y), diff = (int)x - (int)y;
        if (diff >= -30 && diff <= -26 && sum >= 66 && sum <= 94) return 0xFFC8A040u;  // the guard
        if (sum >= 78 && sum <= 82 && diff >= -42 && diff < -30) return 0xFF4A2C18u;   // the grip
        if (sum >= 77 && sum <= 83 && diff > -26 && diff <= 40) return 0xFFD8DCE0u;    // the blade
        return kInventoryItemColour;
    });
    packedmesh::Mesh blade;
    packedmesh::AddBox(blade, {-0.6f, -0.6f, -2}, {0.6f, 0.6f, 3});  // the grip
    packedmesh::AddBox(blade, {-4, -1, -3}, {4, 1, -2});             // the guard
    packedmesh::AddBox(blade, {-1, -0.4f, -30}, {1, 0.4f, -3});      // the blade
    const std::vector<u8> model =
        MakeImage(5, {{3000, packedmesh::Geometry(blade, true)},
                      {3001, packedmesh::Animation({})},
                      {3003, packedmesh::TextureNames({kInventorySwordFileId})},
                      {4003, sword},
                      {4010, CpsTestDds(64, 64, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; })}});
    out.push_back({kInventoryItemFileId, kInventoryItemFileId, std::string(model.begin(), model.end()),
                   {kInventorySwordFileId}});
    AddPicture(out, kInventorySwordFileId, 16, 16, [](uint32_t, uint32_t) { return kInventorySwordColour; });
    AddInventoryPictures(out);
    AddPicture(out, kInventoryPanelFileId, 32, 32, [](uint32_t, uint32_t) { return kInventoryPanelColour; });
    // The portraits' platform: its first layer dark, its second light, so that it glows in the
    // colour the roster gives it.
    AddPicture(out, kPlatformFileIds[0], 8, 8, [](uint32_t, uint32_t) { return 0xFF000000u; });
    AddPicture(out, kPlatformFileIds[1], 8, 8, [](uint32_t, uint32_t) { return 0xFFFFFFFFu; });
    // The templates menu's icons: a square in the middle of each 24-unit cell (the 32-unit one
    // of the manage icon), nothing around it.
    const auto square = [](uint32_t x, uint32_t y, uint32_t cell, uint32_t colour) {
        const uint32_t cx = x % cell, cy = y % cell;
        return cx >= cell / 4 && cx < cell - cell / 4 && cy >= cell / 4 && cy < cell - cell / 4 ? colour : 0u;
    };
    AddPicture(out, kTemplateIconFileIds[0], 64, 32, [&](uint32_t x, uint32_t y) {
        return x >= 48 || y >= 24 ? 0u : square(x, y, 24, x < 24 ? kTemplateSaveColour : kTemplateLoadColour);
    });
    AddPicture(out, kTemplateIconFileIds[1], 128, 64, [&](uint32_t x, uint32_t y) {
        return x >= 120 || y >= 48 ? 0u : square(x, y, 24, kTemplateCodeColour);
    });
    AddPicture(out, kTemplateIconFileIds[2], 32, 32,
               [&](uint32_t x, uint32_t y) { return square(x, y, 32, kTemplateManageColour); });
    // The browser's entries: a folder, the entry that leads up and a template, 16 units each.
    AddPicture(out, kTemplateBrowserIconsFileId, 64, 16, [&](uint32_t x, uint32_t y) {
        return x >= 48 ? 0u : square(x, y, 16, x < 16 ? 0xFFD8B040u : x < 32 ? 0xFF8C96B4u : 0xFF40B060u);
    });
    // The borders a doll draws around itself when it is chosen and when the pointer is over it:
    // a ring three texels wide, clear inside.
    for (const auto& [id, colour] : {std::pair{kDollChosenFileId, kDollChosenColour}, std::pair{kDollHoverFileId, 0xFFE6D28Cu}})
        AddPicture(out, id, 32, 32, [colour = colour](uint32_t x, uint32_t y) {
            return x < 3 || y < 3 || x >= 29 || y >= 29 ? colour : 0x00000000u;
        });
    // The vendor's bag selector: its icons, and its overlay. Each icon is a bag: a body of
    // VendorBagIconColour (its cell's colour, which fills the cell's middle) under a tied neck,
    // in a rim a shade lighter, on nothing. The overlay under the pointer doubles what lies
    // under it, as the buttons' glow does: a neutral grey that leaves the icon as it is, inside
    // a light rim.
    AddPicture(out, kVendorBagIconsFileId, 256, 128, [](uint32_t x, uint32_t y) {
        const uint32_t fill = VendorBagIconColour((y / 32) * 8 + x / 32), cx = x % 32, cy = y % 32;
        const bool body =
            cx >= 5 && cx <= 26 && cy >= 10 && cy <= 28 && !((cx < 7 || cx > 24) && (cy < 12 || cy > 26));
        const bool neck = cx >= 11 && cx <= 20 && cy >= 4 && cy < 10;
        if (!body && !neck) return 0x00000000u;
        const bool inner = (cx >= 7 && cx <= 24 && cy >= 12 && cy <= 26) || (neck && cx >= 13 && cx <= 18 && cy >= 6);
        if (inner && cy != 10 && cy != 11) return fill;
        uint32_t rim = 0xFF000000u;
        for (int shift : {0, 8, 16}) rim |= std::min(255u, (fill >> shift & 255) + 0x30) << shift;
        return rim;
    });
    AddPicture(out, kVendorBagHoverFileId, 32, 32, [](uint32_t x, uint32_t y) {
        return x < 2 || y < 2 || x >= 30 || y >= 30 ? kButtonGlowRimColour : 0xFF808080u;
    });
    // The salvage dialog's pictures: three cells of 64, and eleven of 64 four to a row. The first
    // sheet's cells are the message boxes' icons too: each a round badge of kSalvageDialogColour
    // in a light ring, with a light exclamation mark whose bar ends above the badge's middle.
    AddPicture(out, kSalvageDialogFileId, 256, 64, [](uint32_t x, uint32_t y) {
        const int dx = (int)(x % 64) - 32, dy = (int)y - 32, r2 = dx * dx + dy * dy;
        if (r2 > 29 * 29) return 0x00000000u;
        const bool mark = std::abs(dx) <= 2 && ((dy >= -22 && dy <= -6) || (dy >= 6 && dy <= 11));
        return r2 >= 26 * 26 || mark ? 0xFFF0E6C8u : kSalvageDialogColour;
    });
    AddPicture(out, kSalvageChoicesFileId, 256, 256, [](uint32_t x, uint32_t y) {
        if (x >= 192 && y < 64) return x < 224 ? kSalvageMaterialsColour : 0x00000000u;
        return 0xFF606060u;
    });
}

uint32_t VendorBagIconColour(uint32_t cell) { return 0xFF000000u | (8u * cell) << 16 | 0x2040u; }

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
    case 0x7D:
        // A salvage of the target offers one item.
        if (agent && Word(m, 2) == kInventorySalvageTarget)
            p.Send(0x167, {0u, kInventorySalvageTarget, V::Bytes(gctest::Le32(kInventorySalvageOffered))});
        return "game: salvage request 0x7D (kit " + std::to_string(Word(m, 1)) + ", item " +
               std::to_string(Word(m, 2)) + ")";
    case 0x7E: return "game: salvage cancelled (0x7E)";
    case 0x80: return "game: salvage of the materials (0x80)";
    case 0x81: return "game: salvage choice 0x81 (" + item + ")";
    default: return "";
    }
}

std::u16string InventoryForms() {
    return u"[Inventory-Bags]\nDefSize=256,56\nSlot1=4,4,39,48,LT\nSlot2=45,4,39,48,LT\nSlot3=86,4,39,48,LT\n"
           u"Slot4=127,4,39,48,LT\nSlot5=168,4,39,48,LT\nTrash=213,4,39,48,LT\n";
}

}  // namespace dmservice
