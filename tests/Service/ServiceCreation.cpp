// The test service's character creation: the game connection that the play request of kind
// 11 leads to opens creation with a preview character (player 1 on an agent of its own with
// an inventory), dresses the preview anew for each profession the client asks for (message
// 0x66) and re-dyes one piece for each colour (0x8A), and answers the create request (0x91):
// a name the account already has is refused with a code whose text quotes it; any other
// becomes a character of the account, which the client then plays.
#include <cstring>
#include <string>

#include "Av/CpsContentWriter.h"
#include "Av/CpsTestFiles.h"
#include "Service/Service.h"
#include "Service/ServiceToken.h"

namespace dmservice {

using gctest::Message;
using gctest::Peer;
using gctest::V;

namespace {

// The equipment slots the starting clothes go in (chest, legs, hands, feet: the pieces of a
// starter outfit) and the armour type of each. None of them is a type the figure holds or
// wears as a model of its own.
const uint32_t kClothed[4] = {2, 3, 6, 5};
const uint32_t kClothesType[4] = {7, 19, 13, 4};

// Whether texel (x, y) of a piece's 64-texel picture (rows from the top) is the piece: a tunic
// with its sleeves, trousers, two gloves, two boots.
bool ClothesTexel(uint32_t piece, uint32_t x, uint32_t y) {
    switch (piece) {
    case 0: return (y >= 14 && y < 56 && x >= 20 && x < 44) || (y >= 14 && y < 30 && x >= 8 && x < 56);
    case 1: return (y >= 8 && y < 18 && x >= 16 && x < 48) || (y >= 18 && y < 58 && ((x >= 16 && x < 30) || (x >= 34 && x < 48)));
    case 2: {
        const uint32_t cx = x < 32 ? x : x - 26;  // the second glove 26 texels to the right
        return (y >= 22 && y < 50 && cx >= 8 && cx < 24) || (y >= 30 && y < 40 && cx >= 4 && cx < 8);
    }
    default: {
        const uint32_t cx = x < 32 ? x : x - 24;
        return (y >= 10 && y < 46 && cx >= 10 && cx < 22) || (y >= 46 && y < 56 && cx >= 10 && cx < 30);
    }
    }
}

std::string Hex(uint32_t v) {
    char text[16];
    snprintf(text, sizeof text, "%08X", v);
    return text;
}

// The coded string of a text id below 32512: the id's word and the end.
std::u16string CodedId(uint32_t id) { return std::u16string(1, (char16_t)(0x100 + id)); }

}  // namespace

bool Service::IsCreation(const Peer& p) {
    std::lock_guard<std::mutex> lock(agentsMutex_);
    return creations_.count(&p) != 0;
}

void Service::OpenCreation(Peer& p) {
    Creation c;
    if (p.header.size() >= 40) memcpy(c.account, p.header.data() + 24, 16);
    {
        std::lock_guard<std::mutex> lock(agentsMutex_);
        creations_[&p] = c;
    }
    Note("game: character creation opened");
    // The preview: the own player with its agent and the inventory the server dresses.
    p.Send(0x19B, {kPreviewPlayer, kTownMapId, kTownInstanceType, 1, 0, 0});
    p.Send(0x59, {kPreviewPlayer, kPreviewAgent, 0u, 0u, 0u, 0u, std::u16string()});
    p.Send(0x147, {kPreviewAgent, 0u});
    p.Send(0x142, {kPreviewAgent, 2u, 0u, kPreviewEquipBag, 9u, 0u});
    p.Send(0x18C, {});
}

// Puts a new item in the equipment slot in place of the one there (the item client hears the
// new one arrive and the old one go).
void Service::Redress(Peer& p, uint32_t equipSlot) {
    uint32_t old = 0, item = 0, colour = 0, type = 3, model = kPlaceholderItemModel;
    {
        std::lock_guard<std::mutex> lock(agentsMutex_);
        Creation& c = creations_[&p];
        old = c.items[equipSlot];
        item = c.items[equipSlot] = nextItem_++;
        colour = c.colours[equipSlot];
        for (int i = 0; i < 4; i++)
            if (kClothed[i] == equipSlot) type = kClothesType[i], model = kCreationClothesFileIds[i];
    }
    // A plain item whose data file is the piece's model, dyed the colour asked for (its colour
    // word a dye, 0 none); its value word carries the dye colour too. The old piece leaves its
    // slot before the new one takes it.
    p.Send(0x162, {item, model, type, 0u, colour, 0u, 0u, kItemDyed, colour});
    p.Send(0x164, {item, 0u, 1u, CodedId(1000 + equipSlot), 0u});
    if (old) p.Send(0x161, {0u, old});
    p.Send(0x141, {kPreviewAgent, item, kPreviewEquipBag, equipSlot});
    p.Send(0x161, {item, 0u});
}

void AddCreationClothes(std::vector<ContentFile>& out) {
    // Each piece's model: the composites' placeholder triangle with its interface picture, the
    // piece in red (the hue a dye turns) on a dark field, and a dye mask that takes the piece
    // alone.
    for (uint32_t piece = 0; piece < 4; piece++) {
        const std::vector<u8> model = MakeImage(
            5, {{3000, cpscontent::PackedTriangleGeometry(30.0f)},
                {3001, cpscontent::PackedOneSequenceAnimation()},
                {4003, CpsTestDds(64, 64,
                                  [&](uint32_t x, uint32_t y) {
                                      return ClothesTexel(piece, x, y) ? 0xFFC83030u : kCreationClothesField;
                                  })},
                {4010, CpsTestDds(64, 64, [&](uint32_t x, uint32_t y) {
                     return ClothesTexel(piece, x, y) ? 0xFFFFFFFFu : 0xFF000000u;
                 })}});
        out.push_back({kCreationClothesFileIds[piece], kCreationClothesFileIds[piece],
                       std::string(model.begin(), model.end()), {}});
    }
}

bool Service::OnCreationMessage(Peer& p, const Message& m) {
    switch (m.id) {
    case 0x98:
        // Ready: creation loads no map.
        return true;
    case 0x90: Note("game: creation screen up"); return true;
    case 0x66: {
        const uint32_t chapter = m.v.size() > 0 ? (uint32_t)m.v[0].n : 0,
                       profession = m.v.size() > 1 ? (uint32_t)m.v[1].n : 0;
        Note("game: preview 0x66 chapter " + std::to_string(chapter) + " profession " + std::to_string(profession));
        {
            std::lock_guard<std::mutex> lock(agentsMutex_);
            Creation& c = creations_[&p];
            c.chapter = chapter;
            c.profession = profession;
        }
        for (uint32_t slot : kClothed) Redress(p, slot);
        p.Send(0xB8, {kPreviewAgent, profession, 0u, 0u});
        return true;
    }
    case 0x8A: {
        const uint32_t slot = m.v.size() > 0 ? (uint32_t)m.v[0].n : 9, colour = m.v.size() > 1 ? (uint32_t)m.v[1].n : 0;
        Note("game: dye 0x8A slot " + std::to_string(slot) + " colour " + std::to_string(colour));
        if (slot > 8) return true;
        bool dressed;
        {
            std::lock_guard<std::mutex> lock(agentsMutex_);
            Creation& c = creations_[&p];
            const bool changed = c.colours[slot] != colour;
            c.colours[slot] = colour;
            dressed = changed && c.items[slot] != 0;
        }
        if (dressed) Redress(p, slot);
        return true;
    }
    case 0x91: {
        const std::u16string name = m.v.size() > 0 ? m.v[0].text : std::u16string();
        uint32_t word = 0;
        if (m.v.size() > 1 && m.v[1].bytes.size() >= 4) memcpy(&word, m.v[1].bytes.data(), 4);
        Note("game: create 0x91 \"" + Narrow(name) + "\" appearance " + Hex(word));
        uint8_t accountId[16];
        {
            std::lock_guard<std::mutex> lock(agentsMutex_);
            memcpy(accountId, creations_[&p].account, 16);
        }
        Account* owner = nullptr;
        bool taken = false;
        uint32_t agents = 0;
        for (Account& a : options_.accounts) {
            for (const Character& c : a.characters) {
                taken |= TokenLower(c.name) == TokenLower(name);
                agents++;
            }
            if (memcmp(a.id, accountId, 16) == 0) owner = &a;
        }
        if (taken || !owner || name.empty()) {
            Note("game: name \"" + Narrow(name) + "\" refused");
            p.Send(0x18D, {kNameTakenCode});
            return true;
        }
        // Ids from 0x00 to 0x90 by the characters the service has (the accounts' own start at 0xA0),
        // agents after the last one's.
        Character c = NewCharacter(name, (uint8_t)(0x10 * (agents % 10)), word, 1001 + agents);
        owner->characters.push_back(c);
        Note("game: character \"" + Narrow(name) + "\" created");
        p.Send(0x18A, {V::Bytes(std::string((const char*)c.id, 16)), name, kTownMapId, V::Bytes(c.summary)});
        // Creation is over: the client plays the new character through the authentication
        // server, into the town.
        p.Close();
        return true;
    }
    default: return false;
    }
}

}  // namespace dmservice
