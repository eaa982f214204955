// The test service's game server, the road of the mission client's travel: after the key
// agreement the instance entry (the character's agent in the service's town), after the
// client's ready message the map load, after the loaded map's answer "in game"; the client's
// goodbye closes the connection.
#include <chrono>
#include <cstring>

#include "Service/Service.h"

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

}  // namespace

void Service::OnGameEstablished(Peer& p) {
    // The connect header: build, 1, then the play reply's values a, b (the map) and c, the
    // account id at 24 and the character id at 40.
    uint32_t map = HeaderWord(p.header, 16);
    if (map == 0) map = kTownMapId;
    uint32_t agent = 1000;
    if (p.header.size() >= 56)
        for (const Account& a : options_.accounts)
            for (const Character& c : a.characters)
                if (memcmp(c.id, p.header.data() + 40, 16) == 0) agent = c.agentId;
    Note("game: instance entry (agent " + std::to_string(agent) + ", map " + std::to_string(map) + ")");
    p.Send(0x19B, {agent, map, kTownInstanceType, 1, 0, 0});
}

void Service::OnGame(Peer& p, const Message& m) {
    switch (m.id) {
    case 0x98: {
        uint64_t clock = FileTimeNow();
        std::string bytes((const char*)&clock, 8);
        Note("game: ready, map load sent");
        p.Send(0x197, {kMapFileId, (uint64_t)kStartY << 32 | kStartX, 0, 0, 0, V::Bytes(bytes)});
        return;
    }
    case 0x97:
        Note("game: map loaded, in game");
        p.Send(0x190, {});
        return;
    case 0x92: Note("game: the map did not load"); return;
    case 9:
        Note("game: goodbye");
        p.Close();
        return;
    default: return;
    }
}

}  // namespace dmservice
