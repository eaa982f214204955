// The test service's authentication server: the hello and the data-file check after the
// client's opening messages, the login with the portal stand-in's user id and token (and the
// matrix card's challenge and answer of an account that has one), the account's characters
// with their summaries, character selection, the play request that names the service's game
// server, and the logout. A request it does not serve is answered with kResultNotOffered, so
// that no request of the client waits for ever.
#include <algorithm>
#include <cstring>

#include <zlib.h>

#include "Service/Service.h"
#include "Service/ServiceMaps.h"

namespace dmservice {

using gctest::Message;
using gctest::Peer;
using gctest::V;

namespace {

std::u16string Lower(std::u16string s) {
    for (char16_t& c : s)
        if (c >= u'A' && c <= u'Z') c = (char16_t)(c - u'A' + u'a');
    return s;
}

std::string Le64(uint64_t v) {
    std::string s(8, '\0');
    for (int k = 0; k < 8; k++) s[k] = (char)(v >> (8 * k));
    return s;
}

std::string Bytes16(const uint8_t b[16]) { return std::string((const char*)b, 16); }

// Client messages that carry no request serial, or that no request waits on.
bool IsNotice(uint32_t id) {
    switch (id) {
    case 0:   // heartbeat
    case 1:   // user and computer name
    case 2:   // build and client id
    case 13:  // logout
    case 14:  // online status
    case 15:  // system information
    case 17:  // status text
    case 22:  // language
    case 35:  // data-file check
    case 38:  // choice
    case 46:
    case 49: return true;
    default: return false;
    }
}

}  // namespace

std::string DataFileUpdate() {
    std::u16string text = u"\uFEFF[ChatFilter]\r\n";
    text += std::u16string(kMotdCensoredWord) + u"=Censor,Word\r\n";
    std::string bytes;
    for (char16_t c : text) bytes += {(char)(c & 0xFF), (char)(c >> 8)};
    const uint32_t crc = (uint32_t)crc32(0, (const Bytef*)bytes.data(), (uInt)bytes.size());
    std::string update;
    for (uint32_t word : {(uint32_t)bytes.size(), crc})
        for (int k = 0; k < 4; k++) update += (char)(word >> (8 * k));
    return update + bytes;  // stored: as many bytes as it expands to
}

std::string Narrow(const std::u16string& s) {
    std::string out;
    for (char16_t c : s) out.push_back(c < 128 ? (char)c : '?');
    return out;
}

std::string Le32s(std::initializer_list<uint32_t> words) {
    std::string b;
    for (uint32_t w : words) b += gctest::Le32(w);
    return b;
}

uint32_t FieldWord(const gctest::Message& m, size_t i) { return m.v.size() > i ? (uint32_t)m.v[i].n : 0; }

const Account* Service::FindById(const uint8_t userId[16]) const {
    for (const Account& a : options_.accounts) {
        uint8_t id[16];
        UserIdOf(a.name, id);
        if (memcmp(id, userId, 16) == 0) return &a;
    }
    return nullptr;
}

void Service::OnAuth(Peer& p, const Message& m) {
    // Creation on the game server adds characters to the accounts.
    std::lock_guard<std::recursive_mutex> accounts(accountsMutex_);
    const Account* account = nullptr;
    for (auto& l : logins_)
        if (l.first == &p) account = l.second;
    auto serial = [&] { return m.v.empty() ? 0u : (uint32_t)m.v[0].n; };
    if (options_.dropAuthAtPlay && !authDropped_ && (m.id == 37 || m.id == 41)) {
        authDropped_ = true;
        Note("auth: connection dropped at the play request");
        p.Close();
        return;
    }
    if (options_.muteAuthFromPlay && (m.id == 37 || m.id == 41)) authMuted_ = true;
    if (authMuted_) {
        if (!IsNotice(m.id)) Note("auth: message " + std::to_string(m.id) + " read, not answered");
        return;
    }
    // Each answer is noted in the journal before it goes out, so a client holding the answer
    // finds the line.
    switch (m.id) {
    case 2:
        // The hello: salt, hello value and two unused words.
        Note("auth: hello (build " + std::to_string(m.v[0].n) + ")");
        p.Send(1, {0x5A17, 7, 0, 0});
        return;
    case 35: {
        // Archive file 10 in pieces of at most 4096 bytes, unless the client's copy is the
        // service's (the CRC it checks with); an empty piece ends the update.
        Note("auth: data file check");
        const std::string update = DataFileUpdate();
        if (m.v[0].n != (uint32_t)crc32(0, (const Bytef*)update.data() + 8, (uInt)update.size() - 8))
            for (size_t at = 0; at < update.size(); at += 4096) p.Send(23, {V::Bytes(update.substr(at, 4096))});
        p.Send(23, {V::Bytes("")});
        return;
    }
    case 56: {
        uint8_t userId[16], token[16];
        memcpy(userId, m.v[1].bytes.data(), 16);
        memcpy(token, m.v[2].bytes.data(), 16);
        const Account* a = FindById(userId);
        uint8_t expected[16];
        if (a) TokenOf(a->name, a->password, expected);
        if (!a || memcmp(expected, token, 16) != 0) {
            Note("auth: login refused");
            p.Send(3, {serial(), kResultLoginRefused});
            return;
        }
        // The character named at the login, else the first one.
        std::u16string wanted = Lower(m.v[3].text);
        const Character* chosen = a->characters.empty() ? nullptr : &a->characters[0];
        for (const Character& c : a->characters)
            if (Lower(c.name) == wanted) chosen = &c;
        uint8_t none[16] = {};
        if (!a->card.empty()) {
            // The matrix card's challenge: the three cells, four bytes each.
            std::string cells;
            for (uint32_t cell : a->cardCells) cells += Le64(cell).substr(0, 4);
            Note("auth: matrix card challenge");
            p.Send(34, {serial(), V::Bytes(cells)});
        }
        // A free slot is account feature 1 (extra character slots) of 1.
        const std::string features = options_.freeSlot ? std::string("\x01\x00\x01\x00", 4) : std::string();
        p.Send(17, {serial(), 0, 0, V::Bytes(Le64(a->mask1)), V::Bytes(Le64(a->mask2)), V::Bytes(Bytes16(a->id)),
                    V::Bytes(Bytes16(chosen ? chosen->id : none)), 0, V::Bytes(features), 0, 0});
        for (const Character& c : a->characters)
            p.Send(7, {serial(), V::Bytes(Bytes16(c.id)), 0, V(c.name), V::Bytes(c.summary)});
        p.Send(20, {serial(), 0});
        p.Send(22, {serial(), V::Bytes(AccountPreferences(options_))});
        for (auto& l : logins_)
            if (l.first == &p) l.second = a;
        if (!account) logins_.push_back({&p, a});
        Note("auth: login " + Narrow(a->name) + " (" + std::to_string(a->characters.size()) + " characters)");
        p.Send(3, {serial(), kResultOk});
        return;
    }
    case 10: {
        const Character* chosen = nullptr;
        if (account)
            for (const Character& c : account->characters)
                if (Lower(c.name) == Lower(m.v[1].text)) chosen = &c;
        if (!chosen) {
            Note("auth: no character " + Narrow(m.v[1].text));
            p.Send(3, {serial(), kResultNoSuchCharacter});
            return;
        }
        uint8_t none[16] = {};
        p.Send(17,
               {serial(), 0, 0, V::Bytes(Le64(account->mask1)), V::Bytes(Le64(account->mask2)),
                V::Bytes(Bytes16(account->id)), V::Bytes(Bytes16(chosen ? chosen->id : none)), 0, V::Bytes(""), 0, 0});
        Note("auth: character " + Narrow(chosen->name));
        p.Send(3, {serial(), kResultOk});
        return;
    }
    case 50: {
        // The answer to the matrix card's challenge.
        const bool right =
            account && !account->card.empty() && m.v.size() > 1 && Narrow(m.v[1].text) == CardAnswer(*account);
        Note(right ? "auth: matrix card answered" : "auth: matrix card answer refused");
        p.Send(3, {serial(), right ? kResultOk : kResultLoginRefused});
        return;
    }
    case 37:
    case 41:
        if (!account) {
            Note("auth: play without a login");
            p.Send(3, {serial(), kResultLoginRefused});
            return;
        }
        if (options_.freeSlot && m.id == 41 && m.v.size() > 1 && m.v[1].n == kCreationPlayKind) {
            // Character creation (a service whose accounts have room for a character): the
            // target tells the game server to open it.
            Note("auth: play for character creation");
            p.Send(9, {serial(), kCreationTarget, kTownMapId, V::Bytes(GameAddressBlock()), 0});
            return;
        }
        // The game server and what the client puts in its connect header: target 1, the map
        // asked for (the town when the request names none), connect word 0.
        {
            const uint32_t map = PlayRequestMap(m);
            Note("auth: play (map " + std::to_string(map) + ")");
            p.Send(9, {serial(), 1, map, V::Bytes(GameAddressBlock()), 0});
        }
        return;
    case 11: {
        // The districts of a map (11 {serial, target, region, map}): two of the first language
        // (26 {serial, languages, {language, districts}...}), so that the district picker offers
        // a player in the town the other one of the same town.
        const uint32_t map = m.v.size() > 3 ? (uint32_t)m.v[3].n : 0;
        Note("auth: district counts (map " + std::to_string(map) + ")");
        p.Send(26, {serial(), 1, 0, kTownDistricts});
        return;
    }
    case 13:
        for (size_t i = 0; i < logins_.size(); i++)
            if (logins_[i].first == &p) logins_.erase(logins_.begin() + (long)i--);
        Note("auth: logout");
        return;
    default:
        if (IsNotice(m.id)) return;
        if (OnStore(p, m, account != nullptr)) return;
        Note("auth: message " + std::to_string(m.id) + " not offered");
        if (!m.v.empty()) p.Send(3, {serial(), kResultNotOffered});
        return;
    }
}

std::string AccountPreferences(const Options& options) {
    const bool vendorTalks = options.vendor && (options.townspersonTalks || options.unlocks);
    const std::pair<bool, KeyPairs (*)()> families[] = {
        {options.explorable, ExplorableKeys}, {options.matches, MatchKeys},
        {options.items, ItemsKeys},           {options.guild, GuildKeys},
        {options.party, PartyKeys},           {options.hud, HudKeys},
        {options.townspersonTalks, TalkKeys}, {options.unlocks, TalkKeys},
        {options.vendor, VendorKeys},         {vendorTalks, VendorTalkKeys},
        {options.notices, NoticesKeys},       {options.partyHeroesUnowned, PartyCycleKeys},
    };
    KeyPairs keys;
    for (const auto& [served, family] : families) {
        if (!served) continue;
        for (const auto& pair : family()) {
            auto same = std::find_if(keys.begin(), keys.end(), [&](const auto& k) { return k.first == pair.first; });
            if (same == keys.end()) keys.push_back(pair);
            else same->second = pair.second;
        }
    }
    if (keys.empty() && !options.explorable) return "";
    std::string b;
    auto u8 = [&](uint32_t v) { b.push_back((char)v); };
    auto u16 = [&](uint32_t v) { u8(v & 0xFF), u8(v >> 8 & 0xFF); };
    u16(8);
    if (options.explorable) u8('f'), u16(5), u8(2), u8(0), u8(0x01), u8(0), u8(0x01);
    u8('K'), u16((uint32_t)(2 + 4 * keys.size())), u16((uint32_t)keys.size());
    for (const auto& [key, command] : keys) u16(key), u16(command);
    return b;
}

}  // namespace dmservice
