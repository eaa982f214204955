// The test service's game server, the road of the mission client's travel: after the key
// agreement the instance entry (the character's agent in the service's town), after the
// client's ready message the map load, after the loaded map's answer "in game"; the client's
// goodbye closes the connection. In game, the agent protocol announces the player's agent
// (created, then its event: the own character, the map's agents ready) and a townsperson
// beside it; the client's movement requests are journalled and answered with the agent's
// move, as the server of a town does; chat lines, talk requests, dialogue answers and
// reports are journalled too.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <string>

#include "Service/Service.h"
#include "Service/ServiceMaps.h"

namespace dmservice {

using gctest::Message;
using gctest::Peer;
using gctest::V;

namespace {

// Little-endian word of the connect header.
uint32_t HeaderWord(const std::string& h, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4 && at + k < h.size(); k++) v |= (uint32_t)(uint8_t)h[at + k] << (8 * k);
    return v;
}

// Now as 100-nanosecond units since 1601.
uint64_t FileTimeNow() {
    auto since1970 =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    return (uint64_t)since1970 / 100 + 116444736000000000ull;
}

// A manifest's file list: {u16 count, u32 first id} and each next id's distance in ascending
// order, byte 0 for the next id, else byte 255 and the u32 distance.
std::string FileList(std::vector<uint32_t> ids) {
    std::sort(ids.begin(), ids.end());
    auto put32 = [](std::string& s, uint32_t v) {
        for (int k = 0; k < 4; k++) s.push_back((char)(v >> (8 * k)));
    };
    std::string out;
    out.push_back((char)(ids.size() & 0xFF));
    out.push_back((char)(ids.size() >> 8));
    put32(out, ids[0]);
    for (size_t i = 1; i < ids.size(); i++) {
        const uint32_t distance = ids[i] - ids[i - 1];
        if (distance == 1) {
            out.push_back('\0');
        } else {
            out.push_back((char)255);
            put32(out, distance);
        }
    }
    return out;
}

uint32_t FloatBits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// A pair of floats as a field carries it: x in the low half, y in the high one.
uint64_t Pair(float x, float y) { return (uint64_t)FloatBits(y) << 32 | FloatBits(x); }

}  // namespace

gctest::Values AgentCreate(uint32_t agent, uint32_t type, float x, float y) {
    const float speed = 288.0f, radius = 25.0f;
    return {agent, type, 1u /* the character slot */, 0u, Pair(x, y), 0u, Pair(0.0f, 1.0f), 0u,
            FloatBits(speed), FloatBits(1.0f), FloatBits(radius), 0u, FloatBits(radius), 0u, 0u, 0u, 0u,
            Pair(0.0f, 0.0f), Pair(x, y), 0u, 0u, Pair(x, y), 0u};
}

namespace {

float PairX(uint64_t v) {
    float f;
    uint32_t w = (uint32_t)v;
    memcpy(&f, &w, 4);
    return f;
}
float PairY(uint64_t v) { return PairX(v >> 32); }

std::string Position(uint64_t pair) {
    char text[64];
    snprintf(text, sizeof text, "%.0f,%.0f", PairX(pair), PairY(pair));
    return text;
}

}  // namespace

void Service::OnGameEstablished(Peer& p) {
    // The connect header: build, 1, then the play reply's values a, b (the map) and c, the
    // account id at 24 and the character id at 40.
    if (HeaderWord(p.header, 12) == kCreationTarget) {
        OpenCreation(p);
        return;
    }
    std::lock_guard<std::recursive_mutex> accounts(accountsMutex_);
    uint32_t map = HeaderWord(p.header, 16);
    if (map == 0) map = kTownMapId;
    if (options_.explorable) map = kExplorableMapId;
    const uint32_t instanceType = options_.explorable ? kExplorableInstanceType : kTownInstanceType;
    uint32_t agent = 1000;
    if (p.header.size() >= 56)
        for (const Account& a : options_.accounts)
            for (const Character& c : a.characters)
                if (memcmp(c.id, p.header.data() + 40, 16) == 0) agent = c.agentId;
    Note("game: instance entry (agent " + std::to_string(agent) + ", map " + std::to_string(map) + ")");
    p.Send(0x19B, {agent, map, instanceType, 1, 0, 0});
    {
        std::lock_guard<std::mutex> lock(agentsMutex_);
        playerAgents_[&p] = agent;
    }
    if (options_.sendManifest) {
        // The town's manifest: no composite ids (phase 0) and the files (phase 1): the
        // townsperson's model, the map file and the pictures and models its look draws, the
        // compass's pictures, the cape's pictures, and, with an attacking townsperson, the
        // floating numbers' glyph textures and the impact of its hits, the items' model and the
        // skills' pictures; complete as kind 0, the current map's.
        std::vector<uint32_t> ids = {kTownspersonModel,    kInventoryItemFileId, kMapFileId,
                                     kCompassGroundFileId, kCompassDotsFileId,   kCompassStarFileId,
                                     kCompassRoseFileId,   kCompassRimFileId,    kCompassShadingFileId};
        for (uint32_t id : TownFileIds()) ids.push_back(id);
        ids.insert(ids.end(), std::begin(kTownCapeFileIds), std::end(kTownCapeFileIds));
        if (options_.townspersonAttacks) {
            ids.insert(ids.end(), std::begin(kDigitFileIds), std::end(kDigitFileIds));
            ids.push_back(kImpactFileId);
        }
        for (uint32_t id : MapArtFileIds()) ids.push_back(id);
        if (ServesInventory() || options_.vendor)
            ids.insert(ids.end(), {kInventoryIconFileId, kInventoryIconFileId + 1, kInventorySlotFileIds[0],
                                   kInventorySlotFileIds[1], kInventoryPanelFileId, kSalvageDialogFileId,
                                   kSalvageChoicesFileId, kVendorBagIconsFileId, kVendorBagHoverFileId,
                                   kInventoryTrashFileId});
        if (ServesInventory() || options_.vendor)  // the item pictures' frames, the bags' model, the coins
            ids.insert(ids.end(), {kItemFrameFileId, kItemDigitsFileId, kInventoryBagItemFileId, kGoldCoinsFileId});
        if (options_.books)
            for (uint32_t id : BookFileIds()) ids.push_back(id);
        // The pictures of the skills the character holds (the table rows name them).
        if (options_.skills) ids.insert(ids.end(), {kSkillsPoolSkillIconFileId, kSkillsBarSkillIconFileId});
        // The party window's pictures, for a player in a party (a file another family lists
        // already is listed once).
        if (options_.party || options_.hud)
            for (uint32_t id : PartyArtFileIds())
                if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        std::string none(2, '\0'), files = FileList(ids);
        p.Send(0x19A, {0u});
        p.Send(0x198, {V::Bytes(none)});
        p.Send(0x19A, {1u});
        p.Send(0x198, {V::Bytes(files)});
        p.Send(0x199, {0u, map, 1u});
        Note("game: manifest sent (map file " + std::to_string(kMapFileId) + ")");
    }
}

void Service::SendMapLoad(Peer& p) {
    uint64_t clock = FileTimeNow();
    std::string bytes((const char*)&clock, 8);
    Note("game: ready, map load sent");
    if (options_.announceAgents) SendPlayerStatistics(p);
    p.Send(0x197, {kMapFileId, (uint64_t)kStartY << 32 | kStartX, 0, 0, 0, V::Bytes(bytes)});
    if (options_.developer) {
        p.Send(0x173, {4u});
        Note("game: developer mode sent");
    }
    if (options_.dropGame == Options::Drop::AfterMapLoad) {
        Note("game: connection dropped after the map load");
        p.Close();
    }
}

void Service::RunTicks() {
    const auto period = std::chrono::milliseconds(100);
    std::unique_lock<std::mutex> lock(tickMutex_);
    auto last = std::chrono::steady_clock::now();
    uint32_t sinceHit = 0;
    while (!tickCv_.wait_for(lock, period, [this] { return stopTicks_; })) {
        auto now = std::chrono::steady_clock::now();
        uint32_t elapsed = (uint32_t)std::chrono::duration_cast<std::chrono::milliseconds>(now - last).count();
        last = now;
        std::lock_guard<std::mutex> agents(agentsMutex_);
        // The clock's tick belongs to the agent protocol: a client without it (a session
        // test's) would take it for a message it does not know and drop the connection.
        if (options_.announceAgents)
            for (Peer* p : inGame_) p->Send(0x1F, {elapsed});
        // --map-faults sent: the view follows the player's own agent again (0xAD {agent,
        // select 0}).
        for (auto due = ownAgentDue_.begin(); due != ownAgentDue_.end();) {
            auto agent = playerAgents_.find(due->first);
            if (now < due->second || agent == playerAgents_.end()) {
                due = agent == playerAgents_.end() ? ownAgentDue_.erase(due) : std::next(due);
                continue;
            }
            due->first->Send(0xAD, {agent->second, 0u});
            Note("game: the player's own agent " + std::to_string(agent->second) + " observed again");
            due = ownAgentDue_.erase(due);
        }
        sinceHit += elapsed;
        const bool speaks = options_.townspersonAttacks || options_.townspersonTalks;
        if (!speaks || !options_.announceAgents || sinceHit < 1000) continue;
        sinceHit = 0;
        for (Peer* p : inGame_) {
            if (options_.townspersonAttacks) Attack(*p);
            else Speak(*p);
        }
    }
}

void Service::Attack(Peer& p) {
    auto it = playerAgents_.find(&p);
    if (it == playerAgents_.end()) return;
    const uint32_t agent = it->second;
    if (attacked_.insert(&p).second) {
        // The player's maximum health (agent update 42), then a hit of a tenth of it from the
        // townsperson (agent effect 16) and the townsperson's words (agent text: the literal
        // text 8 wraps).
        p.Send(0xA1, {42u, agent, 0u, kPlayerHealth});
        Note("game: the townsperson attacks the player " + std::to_string(agent));
    }
    float share = kHitShare;
    uint32_t bits;
    memcpy(&bits, &share, 4);
    p.Send(0xA4, {16u, agent, kTownspersonAgent, bits});
    Speak(p);
}

void Service::Speak(Peer& p) {
    std::u16string words = {0x108, 0x107};
    words += kTownspersonWords;
    words.push_back(1);
    p.Send(0xA6, {kTownspersonAgent, words});
}

void Service::OnGameClosed(Peer& p) {
    std::lock_guard<std::mutex> lock(agentsMutex_);
    creations_.erase(&p);
    playerAgents_.erase(&p);
    inGame_.erase(&p);
    attacked_.erase(&p);
    ownAgentDue_.erase(&p);
    for (size_t i = 0; i < mapLoadsWaiting_.size(); i++)
        if (mapLoadsWaiting_[i] == &p) mapLoadsWaiting_.erase(mapLoadsWaiting_.begin() + (long)i--);
}

const Character* Service::CharacterOfAgent(uint32_t agent) const {
    for (const Account& a : options_.accounts)
        for (const Character& c : a.characters)
            if (c.agentId == agent) return &c;
    return nullptr;
}

uint32_t Service::PlayerAgentOf(const gctest::Peer& p) {
    std::lock_guard<std::mutex> lock(agentsMutex_);
    auto it = playerAgents_.find(&p);
    return it == playerAgents_.end() ? 0 : it->second;
}

void Service::OnGame(Peer& p, const Message& m) {
    // Creation adds characters, which the instance entry and the announcements read.
    std::lock_guard<std::recursive_mutex> accounts(accountsMutex_);
    if (IsCreation(p) && OnCreationMessage(p, m)) return;
    if (OnSocialFault(p, m)) return;
    switch (m.id) {
    case 0x98: {
        std::lock_guard<std::mutex> lock(agentsMutex_);
        // The map load follows the client's word that the manifest's files are in: before
        // that the map file may not be in its archive yet.
        if (options_.sendManifest && !manifestDone_) {
            Note("game: ready, the map load waits for the manifest");
            mapLoadsWaiting_.push_back(&p);
            return;
        }
        SendMapLoad(p);
        return;
    }
    case 0x8E: {
        Note("game: the manifest is downloaded");
        std::lock_guard<std::mutex> lock(agentsMutex_);
        manifestDone_ = true;
        for (Peer* waiting : mapLoadsWaiting_) SendMapLoad(*waiting);
        mapLoadsWaiting_.clear();
        return;
    }
    case 0x97:
    {
        Note("game: map loaded, in game");
        p.Send(0x190, {});
        {
            std::lock_guard<std::mutex> lock(agentsMutex_);
            inGame_.insert(&p);
        }
        uint32_t agent = PlayerAgentOf(p);
        if (!agent || !options_.announceAgents) return;
        const float x = (float)kStartX, y = (float)kStartY;
        // First the records the client builds them from: the player (number 1) with its agent,
        // appearance word and name; the townsperson's NPC record with its model file.
        const Character* own = CharacterOfAgent(agent);
        // With --pvp served the player's character is made for PvP play (flag 0x800).
        p.Send(0x59, {1u, agent, own ? own->appearance : 0u, 0u, options_.pvp ? 0x800u : 0u, 0u,
                      own ? own->name : std::u16string()});
        // An attacking or talking townsperson carries a name (a literal coded text), which its
        // plate shows.
        std::u16string name;
        if (options_.townspersonAttacks || options_.townspersonTalks)
            name = std::u16string{0x108, 0x107} + kTownspersonName + u'\x01';
        // A merchant is one to talk to: its record carries the dialogue flag (0x10).
        p.Send(0x56, {kTownspersonNpc, kTownspersonModel, 0u, 0u, 0u, options_.vendor ? 0x10u : 0u, 0u, 1u, name});
        // The player's character (player number 1) and a townsperson a little ahead of it.
        p.Send(0x21, AgentCreate(agent, 0x30000000u | 1, x, y));
        p.Send(0x21, AgentCreate(kTownspersonAgent, 0x20000000u | kTownspersonNpc, x + 150.0f, y + 300.0f));
        p.Send(0x23, {agent, 3u});
        Note("game: agents announced (player " + std::to_string(agent) + ", townsperson " +
             std::to_string(kTownspersonAgent) + ")");
        SendPlayerStatus(p, agent);
        Note("game: the player's health, energy and experience sent");
        if (options_.explorable) {
            // The player's skill bar: skills 1-7, then skill 1 again as its second copy.
            std::string skills, copies;
            for (uint32_t slot = 0; slot < 8; slot++)
                skills += gctest::Le32(slot < 7 ? slot + 1 : 1), copies += gctest::Le32(slot < 7 ? 0 : 1);
            p.Send(0xDB, {agent, V::Bytes(skills), V::Bytes(copies), 1u});
            Note("game: skill bar sent (skills 1-7, skill 1 twice)");
            // A buff of the townsperson's skill 3 lies on the player, whose morale is down to 90.
            p.Send(0x41, {agent, kTownspersonAgent, kExplorableBuffSkill, 1u, 1u});
            p.Send(0x9D, {agent, 90u});
            Note("game: buff (skill 3) and morale (90) sent");
        }
        if (ServesInventory()) {
            SendInventory(p, agent);
            Note("game: inventory sent (bags 0 and 1, a weapon, a stack, gold)");
        }
        if (options_.looks) {
            // A townsperson who talks offers the stylist in its dialogue instead.
            SendLooks(p, agent, !options_.townspersonTalks, options_.dyeUnknownColours);
            Note(options_.townspersonTalks ? "game: dye, armour and unlocks sent"
                                           : "game: dye, armour, unlocks and the stylist sent");
        }
        if (options_.vendor) {
            SendVendor(p, agent, ServesInventory());
            Note("game: the townsperson's ware and the player's stack sent");
        }
        if (options_.unlocks) {
            SendUnlocks(p);
            Note("game: " + std::to_string(kUnlocksRewardPoints) + " reward points sent");
        }
        if (options_.books) {
            SendBooks(p, agent);
            Note("game: book sent (3 pages, page 1 bound) with the page item of page 2");
        }
        SendTownQuest(p, x + 1200.0f, y + 600.0f, !options_.questRemoved);
        Note("game: quest " + std::to_string(kTownQuestId) + " given");
        if (options_.townspersonTalks) {
            SendAnnouncement(p);
            Note("game: announcement sent");
        }
        SendMapProgress(p);
        Note("game: maps " + std::to_string(kTownMapId) + " and " + std::to_string(kSecondMapId) +
             " unlocked, the start's surroundings explored");
        if (options_.matches) {
            // One person's window opens on arrival, alone: with the looks served the
            // tournament window waits (the stylist, or the windows of the town's other
            // switches, would stand under it); the mission status's tournament button opens
            // it then.
            SendMatches(p, !options_.looks);
            Note("game: tournament " + std::to_string(kMatchTournamentId) + " and score samples sent");
        }
        if (options_.party) {
            SendParty(p, own ? own->name : std::u16string());
            Note("game: party " + std::to_string(kPartyId) + " and a party-search entry sent");
            SendHenchmen(p, x, y);
            Note("game: henchmen " + std::to_string(kHenchmanAgent) + " and " + std::to_string(kHenchmanAgent + 1) +
                 " listed");
            if (options_.heroesStray) {
                SendStrayHeroes(p);
                Note("game: heroes " + std::to_string(kPartyHero) + " and " + std::to_string(kPartyStrayHero) +
                     " and a party hero of no record sent");
            }
            if (options_.partyHeroesUnowned) Note(SendUnownedHeroes(p, unownedStep_++));
        }
        if (options_.hud) {
            // The hero has a record of its own, never one to talk to (the townsperson's is a
            // merchant's with --vendor served, and the hero stands nearer the player).
            p.Send(0x56, {kHudHeroNpc, kTownspersonModel, 0u, 0u, 0u, 0u, 0u, 1u, std::u16string()});
            p.Send(0x21, AgentCreate(kHudHeroAgent, 0x20000000u | kHudHeroNpc, x - 150.0f, y + 150.0f));
            SendHud(p, options_.party);
            Note("game: hero " + std::to_string(kHudHero) + ", speech, a hint and a blurb line sent");
            if (options_.attributesLate) {
                SendHeroProfessions(p);
                Note("game: hero " + std::to_string(kHudHero) + "'s professions sent, its attributes to come");
            }
            if (options_.pvp) {
                p.Send(0x56, {kLateHeroNpc, kTownspersonModel, 0u, 0u, 0u, 0u, 0u, 1u,
                              std::u16string{0x108, 0x107} + kLateHeroName + u'\x01'});
                p.Send(0x21, AgentCreate(kLateHeroAgent, 0x20000000u | kLateHeroNpc, x - 250.0f, y + 150.0f));
                SendLateHero(p, options_.party ? kPartyId : kHudPartyId);
                Note("game: hero " + std::to_string(kLateHero) + " sent, its inventory to come");
            }
        }
        if (options_.items) {
            SendItems(p, agent, ServesInventory() || options_.vendor);
            Note("game: items, weapon sets and a trade proposal sent");
        }
        if (options_.guild) {
            SendGuild(p, agent, own ? own->name : std::u16string());
            Note("game: attributes, titles and guild sent");
            if (options_.titlesMalformed) {
                SendMalformedTitles(p);
                Note("game: titles with plain texts sent");
            }
        }
        if (options_.skills) {
            SendSkills(p, agent);
            Note("game: skills, professions and attributes sent");
        }
        if (options_.notices) {
            SendNotices(p, own ? own->appearance : 0u, x, y);
            Note("game: a lone leader (player " + std::to_string(kNoticesLeaderPlayer) + ") and feature " +
                 std::to_string(kNoticesFeature) + " sent");
        }
        if (options_.dropGame == Options::Drop::InGame) {
            Note("game: connection dropped in game");
            p.Close();
        }
        return;
    }
    case 0x43: {
        // A move along a direction: the start, its trace word, the goal and the mode.
        uint32_t agent = PlayerAgentOf(p);
        Note("game: move request 0x43 from " + Position(m.v.size() > 0 ? m.v[0].n : 0) + " towards " +
             Position(m.v.size() > 2 ? m.v[2].n : 0));
        if (agent && m.v.size() > 2)
            p.Send(0x2A, {agent, m.v[2].n, 0u, 0u});
        return;
    }
    case 0x44: {
        uint32_t agent = PlayerAgentOf(p);
        Note("game: move request 0x44 to " + Position(m.v.size() > 0 ? m.v[0].n : 0));
        if (agent && !m.v.empty()) p.Send(0x2A, {agent, m.v[0].n, 0u, 0u});
        return;
    }
    case 0x4C: {
        // A skill of the bar used: the skill, its copy, the target and the queued flag.
        auto word = [&](size_t i) { return m.v.size() > i ? (uint64_t)m.v[i].n : 0; };
        Note("game: use request 0x4C (skill " + std::to_string(word(0)) + ", target " + std::to_string(word(2)) + ")");
        const uint32_t agent = PlayerAgentOf(p);
        if (!options_.explorable || !agent) return;
        // The player activates the skill for two seconds, after which it recharges for five;
        // the townsperson strikes back with skill 8 for a tenth of the player's health.
        const uint32_t skill = (uint32_t)word(0), copy = (uint32_t)word(1);
        p.Send(0xA4, {61u, agent, 0u, FloatBits(2.0f)});
        p.Send(0xA1, {60u, agent, 0u, skill});
        p.Send(0xE6, {agent, skill, copy, 5u});
        p.Send(0xA0, {10u, agent, kExplorableHitSkill});
        p.Send(0xA4, {16u, agent, kTownspersonAgent, FloatBits(-0.1f)});
        Note("game: skill " + std::to_string(skill) + " activated for 2 s; the townsperson hits back with skill 8");
        return;
    }
    case 0x6A: Note(OnChatLine(p, m)); return;
    case 0x39: {
        const uint32_t agent = m.v.empty() ? 0 : (uint32_t)m.v[0].n;
        Note("game: talk request 0x39 (agent " + std::to_string(agent) + ")");
        if (options_.townspersonTalks && agent == kTownspersonAgent) {
            SendTownDialogue(p, options_.looks, options_.dialogueLinkUnknown);
            Note("game: dialogue sent");
        }
        if (options_.unlocks && agent == kTownspersonAgent) {
            OpenUnlocks(p);
            Note("game: the townsperson's unlock and guild registration pages sent");
        }
        return;
    }
    case 0x3F: {
        const uint32_t agent = m.v.empty() ? 0 : (uint32_t)m.v[0].n;
        Note("game: interaction 0x3F (agent " + std::to_string(agent) + ")");
        // A merchant that also talks greets the player first: its dialogue's option opens the
        // pages (0x41 below).
        if (options_.vendor && options_.townspersonTalks && agent == kTownspersonAgent) {
            SendTownDialogue(p, options_.looks, options_.dialogueLinkUnknown);
            Note("game: dialogue sent");
        } else if (options_.vendor && agent == kTownspersonAgent) {
            SendVendorOffer(p, options_.merchantEveryPage);
            Note("game: the townsperson's buy and sell pages sent");
        }
        return;
    }
    case 0x41:
        if (options_.unlocks)
            if (const std::string line = AnswerUnlockRequest(p, m); !line.empty()) return Note(line);
        Note("game: dialogue answer 0x41 (value " + std::to_string(m.v.empty() ? 0 : m.v[0].n) + ")");
        if (options_.vendor && options_.townspersonTalks && !m.v.empty() && m.v[0].n == kDialogueValue) {
            SendVendorOffer(p, options_.merchantEveryPage);
            Note("game: the townsperson's buy and sell pages sent");
        }
        if (options_.looks && options_.townspersonTalks && !m.v.empty() && m.v[0].n == kLooksDialogueValue) {
            SendStylist(p, PlayerAgentOf(p));
            Note("game: the stylist sent");
        }
        return;
    case 0x4A:
        // The player's target request names a player of the own group: with the party's
        // unowned heroes each brings the next of their orders.
        if (!options_.party || !options_.partyHeroesUnowned) return;
        Note("game: target request 0x4A (player " + std::to_string(FieldWord(m, 0)) + ")");
        if (unownedStep_ < kPartyUnownedSteps) Note(SendUnownedHeroes(p, unownedStep_++));
        return;
    case 0xC7: {
        const std::u16string name = m.v.empty() ? std::u16string() : m.v[0].text;
        Note("game: report 0xC7 (" + Narrow(name) + ", reason " + std::to_string(m.v.size() > 1 ? m.v[1].n : 0) + ")");
        return;
    }
    case 0x9D:
    case 0x96:
    case 0x94:
        if (options_.matches) Note(AnswerMatchRequest(p, m));
        return;
    case 0xAF:
    case 0xA8:
    case 0xA6:
    case 0xB3:
    case 0x23:
    case 0x24:
        if (options_.party) Note(AnswerPartyRequest(m));
        return;
    case 0x0E:
    case 0x0F:
        if (options_.guild || options_.skills) Note(AnswerGuildRequest(p, m));
        if (m.id == 0x0F && options_.skills && options_.attributesReset && !playerResetSent_) {
            playerResetSent_ = true;
            const uint32_t agent = PlayerAgentOf(p);
            p.Send(0xF9, {agent});
            Note("game: the player's agent " + std::to_string(agent) + " reset");
        }
        return;
    case 0x5E:
    case 0x5F:
    case 0xC5:
        if (options_.guild) Note(AnswerGuildRequest(p, m));
        return;
    case 0x17:
        if (!options_.hud) return;
        Note(AnswerHudRequest(m));
        if (options_.hudFaults && !hudFaultsSent_) {
            hudFaultsSent_ = true;
            SendHudFaults(p, PlayerAgentOf(p), options_.party);
            Note(
                "game: hud faults sent (professions, energy cap, the hero twice, its deactivation, the party "
                "without it, its level)");
        }
        return;
    case 0x62:
    case 0x47:
    case 0x42:
        if (options_.skills) Note(AnswerSkillsRequest(p, m));
        if (m.id == 0x47 && options_.hud && options_.attributesLate && !heroAttributesSent_ &&
            FieldWord(m, 0) == kHudHeroAgent) {
            heroAttributesSent_ = true;
            SendHeroAttributes(p, FieldWord(m, 1));
            Note("game: hero " + std::to_string(kHudHero) + "'s attributes sent");
        }
        return;
    case 0x10:
    case 0x63:
        if (options_.hud) Note(AnswerTemplateRequest(m));
        return;
    case 0x92: Note("game: the map did not load"); return;
    case 0x4E:
        if (options_.developer) Note("game: developer walk 0x4E");
        return;
    case 0x31:
        Note(StrokeJournalLine(m));
        if (options_.mapFaults && !mapFaultsSent_) {
            mapFaultsSent_ = true;
            SendMapFaults(p, (float)kStartX, (float)kStartY);
            Note("game: map faults sent (marker " + std::to_string(kFaultMarker) + " with icon 0, quest " +
                 std::to_string(kFaultQuestId) + " named in plain text, marker " + std::to_string(kObservedMarker) +
                 " observed and removed)");
            std::lock_guard<std::mutex> lock(agentsMutex_);
            ownAgentDue_[&p] = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        }
        return;
    case 0xB8: Note(AnswerTravel(p, m)); return;
    case 9:
        Note("game: goodbye");
        p.Close();
        return;
    default:
        if (options_.looks)
            if (std::string line = AnswerLooksRequest(m); !line.empty()) Note(line);
        if (options_.items)
            if (std::string line =
                    AnswerItemRequest(p, m, options_.tradePartner, ServesInventory() ? PlayerAgentOf(p) : 0);
                !line.empty())
                Note(line);
        if (ServesInventory()) {
            const std::string line = AnswerItemRequest(p, PlayerAgentOf(p), m);
            if (!line.empty()) Note(line);
        }
        if (options_.hud && (m.id == 0x8B || m.id == 0x8C || m.id == 0x37)) {
            // The inventories the service has sent: the player's, the heroes'.
            std::vector<uint32_t> held = {kHudHeroInventory};
            if (ServesInventory()) held.push_back(PlayerAgentOf(p));
            if (lateHeroSent_) held.push_back(kLateHeroInventory);
            Note(AnswerHeroItemRequest(p, m, held));
            // The first item equipped on the first hero brings the late hero's inventory.
            if (options_.pvp && !lateHeroSent_ && m.id == 0x37 && FieldWord(m, 0) == kHudHeroAgent) {
                lateHeroSent_ = true;
                SendLateHeroInventory(p);
                Note("game: hero " + std::to_string(kLateHero) + "'s inventory sent");
            }
        }
        if (options_.vendor) {
            MerchantAnswer answer = MerchantAnswer::Done;
            if (m.id == 0x50 || m.id == 0x53) {
                if (options_.merchantFallsSilent && merchantAnswered_) answer = MerchantAnswer::Unanswered;
                else if (options_.merchantRefuses && FieldWord(m, 0) == 1) answer = MerchantAnswer::Refused;
                merchantAnswered_ = true;
            }
            const std::string line = AnswerVendorRequest(p, PlayerAgentOf(p), m, answer);
            if (!line.empty()) Note(line);
        }
        if (options_.books)
            if (const std::string line = AnswerBookRequest(p, PlayerAgentOf(p), m, options_.bookBindRemoves);
                !line.empty())
                Note(line);
        if (options_.unlocks)
            if (const std::string line = AnswerGuildRegistration(p, PlayerAgentOf(p), m); !line.empty()) Note(line);
        return;
    }
}

KeyPairs ExplorableKeys() {
    KeyPairs keys;
    for (uint16_t k = 0; k < 8; k++) keys.push_back({(uint16_t)(49 + k), (uint16_t)(164 + k)});
    keys.push_back({72, 228});  // H: the help guide
    return keys;
}

}  // namespace dmservice
