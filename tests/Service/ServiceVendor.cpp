// What the test service gives the vendor window (--vendor served): the townsperson is a
// merchant whose buy page offers a stackable ware and whose sell page takes the player's items,
// both opened when the player interacts with it (with --merchant every-page its collector's,
// crafter's and trader's sell pages as well); the client's merchant requests are journalled and
// answered: the sale or purchase is done, the gold carried changes by its amount and what was
// sold whole leaves the bags. Served with a family that talks to the townsperson, a key of its
// own talks. The buy and sell pages' forms are part of the content's form file.
#include <string>
#include <utility>
#include <vector>

#include "Service/Service.h"

namespace dmservice {

namespace {

using gctest::V;

// The item ids of a list field.
std::vector<uint32_t> Ids(const gctest::Message& m, size_t list) {
    const std::string& words = m.v.size() > list ? m.v[list].bytes : std::string();
    std::vector<uint32_t> out;
    for (size_t i = 0; i + 4 <= words.size(); i += 4) {
        uint32_t id = 0;
        for (int k = 3; k >= 0; k--) id = id << 8 | (uint8_t)words[i + (size_t)k];
        out.push_back(id);
    }
    return out;
}

// A list field's words (four bytes each) with their quantities (one byte each) where the
// message has them.
std::string Items(const gctest::Message& m, size_t list, size_t bytes) {
    const std::vector<uint32_t> ids = Ids(m, list);
    const std::string quantities = bytes < m.v.size() ? m.v[bytes].bytes : std::string();
    std::string out;
    for (size_t i = 0; i < ids.size(); i++) {
        out += (out.empty() ? "" : ", ") + std::to_string(ids[i]);
        if (i < quantities.size()) out += " x " + std::to_string((uint8_t)quantities[i]);
    }
    return out.empty() ? "none" : out;
}

}  // namespace

void SendVendor(gctest::Peer& p, uint32_t agent, bool withInventory) {
    // The ware: a stackable item (flag 0x80000) of base value kVendorWareValue.
    p.Send(0x162, {kVendorWare, kInventoryItemFileId, 11u, 0u, 0u, 0u, 0u, 0x80000u, kVendorWareValue});
    p.Send(0x164, {kVendorWare, 0u, 1u, std::u16string(1, (char16_t)(0x100 + 2000 + kVendorWare)), 0u});
    // Without the inventory another family serves, the character's own: its equipment bag, bag
    // 0 (provided by a bag item) and its gold.
    if (!withInventory) {
        p.Send(0x147, {agent, 0u});
        p.Send(0x142, {agent, 2u, 0u, kInventoryEquipBag, 9u, 0u});
        p.Send(0x162, {kInventoryBagItems[0], kInventoryItemFileId, 3u, 0u, 0u, 0u, 0u, 0u, 10u});
        p.Send(0x164, {kInventoryBagItems[0], 0u, 1u,
                       std::u16string(1, (char16_t)(0x100 + 2000 + kInventoryBagItems[0])), 0u});
        p.Send(0x142, {agent, 1u, 0u, kInventoryBags[0], 20u, kInventoryBagItems[0]});
        p.Send(0x143, {agent, kInventoryGold});
    }
    // Something of the player's worth selling: a stack of kVendorSellableCount in bag 0, of
    // base value kVendorSellableValue.
    p.Send(0x162, {kVendorSellable, kInventoryItemFileId, 11u, 0u, 0u, 0u, 0u, 0x80000u, kVendorSellableValue});
    p.Send(0x164, {kVendorSellable, 0u, kVendorSellableCount,
                   std::u16string(1, (char16_t)(0x100 + 2000 + kVendorSellable)), 0u});
    p.Send(0x141, {agent, kVendorSellable, kInventoryBags[0], kVendorSellablePosition});
}

void SendVendorOffer(gctest::Peer& p, bool everyPage) {
    p.Send(0xC5, {kTownspersonAgent});
    p.Send(0x84, {V::Bytes(Le32s({0u, kVendorWare}))});
    p.Send(0xC6, {1u, std::u16string()});
    p.Send(0xC4, {11u, 0u});
    if (!everyPage) return;
    // The collector wants the player's stack for the ware; the crafter makes the ware; the
    // trader buys the player's materials (category 258), one at a time.
    p.Send(0x84, {V::Bytes(Le32s({kVendorSellable, kVendorWare}))});
    p.Send(0xC6, {2u, std::u16string()});
    p.Send(0x84, {V::Bytes(Le32s({0u, kVendorWare}))});
    p.Send(0xC6, {3u, std::u16string()});
    p.Send(0xCE, {13u, 258u, 1u, 0u});
}

// The merchant's pages and their rows. A page: its help at the top, its list (or the player's
// items) taking what the page's height leaves, the selected item's detail below it, the buttons
// at the bottom right. A row of 44: the picture at the left (an item picture stands 10/9 of its
// frame's height tall, from the frame's bottom: 36 high from 6 down, it reaches from 2 to 42),
// the name on the upper line, the count below it, the price at the right; the selection's
// border, drawn 2 beyond its frame, inside the row. The detail: picture and name on its top
// line, the price beside them, the description below, the quantity at the bottom right.
std::u16string VendorForms() {
    const char16_t* row =
        u"DefSize=364,44\nImgItem=4,6,33,36,LT\nSelection=2,2,360,40,LRTB\nTxtName=44,4,200,18,LRT\n"
        u"TxtQuantity=44,24,200,18,LRT\nGold=250,12,110,20,RT\n";
    const char16_t* detail =
        u"DefSize=396,110\nImgItem=0,4,33,36,LT\nSelection=2,2,392,106,LRTB\nTxtName=44,0,232,40,LRT\n"
        u"Gold=286,10,110,20,RT\nTxtDesc=0,44,396,36,LRTB\nQuantityEdit=276,84,120,24,RB\n";
    std::u16string forms =
        u"[VnSell]\nDefSize=424,480\nTxtHelp=14,10,396,20,LRT\nPlayerInventory=14,36,396,280,LRTB\n"
        u"ItemDetail=14,322,396,110,LRB\nBtnSell=184,444,110,28,RB\nBtnExit=300,444,110,28,RB\n"
        u"[VnBuy]\nDefSize=424,480\nTxtHelp=14,10,396,20,LRT\nListItems=14,36,396,248,LRTB\n"
        u"Detail=14,290,396,110,LRB\nTxtGold=14,408,200,20,LB\nGoldInv=276,408,120,20,RB\n"
        u"BtnBuy=184,444,110,28,RB\nBtnExit=300,444,110,28,RB\n"
        u"[VnPlayerInventory]\nDefSize=396,280\nBagSelect=0,0,204,32,LT\nTxtGold=212,6,64,20,LT\n"
        u"GoldInv=276,6,120,20,RT\nListItems=0,38,396,242,LRTB\n"
        u"[VnQuantity]\nDefSize=120,24\nTxtLabel=0,0,22,24,LT\nEdit=24,0,80,24,LRT\nSpinner=104,0,16,24,RT\n";
    const std::pair<const char16_t*, const char16_t*> entries[2] = {{u"-Item]\n", row}, {u"-Item-Detail]\n", detail}};
    for (const char16_t* page : {u"VnSell", u"VnBuy"})
        for (const auto& [section, form] : entries) {
            forms += u"[";
            forms += page;
            forms += section;
            forms += form;
        }
    return forms;
}

KeyPairs VendorKeys() { return {{84, 188}, {89, 128}}; }  // T: the nearest to talk to; Y: interact

KeyPairs VendorTalkKeys() { return {{(uint16_t)kVendorTalkKey, 204}}; }  // talk to the target

std::string AnswerVendorRequest(gctest::Peer& p, uint32_t agent, const gctest::Message& m, MerchantAnswer answer) {
    if (m.id != 0x50 && m.id != 0x53) return "";
    const bool bytes = m.id == 0x53;
    const uint32_t kind = FieldWord(m, 0), gold = FieldWord(m, 1);
    const size_t value2 = bytes ? 4 : 3, list2 = bytes ? 5 : 4;
    const uint32_t value = FieldWord(m, value2);
    const std::string given = Items(m, 2, bytes ? 3 : m.v.size());
    const std::string wanted = Items(m, list2, bytes ? 6 : m.v.size());
    char id[8];
    snprintf(id, sizeof id, "0x%X", m.id);
    const std::string line = std::string("game: merchant request ") + id + " (kind " + std::to_string(kind) +
                             ", gold " + std::to_string(gold) + ", given " + given + ", value " +
                             std::to_string(value) + ", requested " + wanted + ")";
    if (answer == MerchantAnswer::Unanswered) return line + ", not answered";
    if (answer == MerchantAnswer::Refused) {
        p.Send(0xC7, {kind, kVendorRefusalCode});
        return line + ", refused";
    }
    if (agent && kind == 1) {
        if (gold) p.Send(0x152, {agent, gold});
        p.Send(0xCD, {1u});
    } else if (agent && kind == 11) {
        if (value) p.Send(0x143, {agent, value});
        // Items sold whole (the request without quantities) leave the player's bags.
        if (!bytes)
            for (uint32_t item : Ids(m, 2)) p.Send(0x150, {agent, item});
        p.Send(0xCD, {11u});
    }
    return line;
}

}  // namespace dmservice
