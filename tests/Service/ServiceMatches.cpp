// What the test service gives the match windows: a tournament whose first round holds two
// parties that oppose each other and the player's registration in it, the score samples of
// two teams, an observable game, and the journal lines of the client's requests for them; the
// pair's strip on the party view is plain.
#include <algorithm>
#include <cstring>

#include "Av/CpsContentWriter.h"
#include "Service/Service.h"

namespace dmservice {

namespace {

using V = gctest::V;

uint32_t Word(const gctest::Message& m, size_t at) {
    uint32_t v = 0;
    for (int k = 0; k < 4 && at + k < m.bytes.size(); k++) v |= (uint32_t)(uint8_t)m.bytes[at + k] << (8 * k);
    return v;
}

std::string Words(const std::vector<uint32_t>& words) {
    std::string b;
    for (uint32_t w : words) b += gctest::Le32(w);
    return b;
}

// A party of the round: its name, tag, opponent and party state (1 = playing).
gctest::Values Party(const std::u16string& name, const std::u16string& tag, uint32_t opponent) {
    return {1u, name, tag, opponent, 2u, 1u, 0u, 0u, 250u, 3u, 3u, 1u, 0u, 0u, 500u, 6u, 0u, 1u, 0u, 1u};
}

}  // namespace

void AddMatchArt(std::vector<ContentFile>& out) {
    const std::vector<u8> dds = CpsTestDds(64, 64, [](uint32_t, uint32_t) { return kMatchPairStripColour; });
    out.push_back({kMatchPairStripFileId, kMatchPairStripFileId, std::string(dds.begin(), dds.end()), {}});
}

void SendMatches(gctest::Peer& p, bool offer) {
    // The tournament: kind 1, its name text, no description (100298), listed at 2024-02-29
    // 23:30 UTC and scheduled then too, in phase 2 (running) with one of three rounds played;
    // two rounds have party lists, rules 5 and 3, no minimum, kind index 2.
    const uint32_t listed = 730942200;
    p.Send(0x176, {kMatchTournamentId,
                   1u,
                   59773u,
                   100298u,
                   0u,
                   listed,
                   listed,
                   300u,
                   0u,
                   0u,
                   3u,
                   2u,
                   1u,
                   2u,
                   5u,
                   3u,
                   0u,
                   8u,
                   0u,
                   0u,
                   2u,
                   0u,
                   2u});
    // The player's party is entered (registration state 1): on a map of type 4 the mission
    // client gives the tournament's line to the mission status, with the tournament button.
    p.Send(0x17A, {kMatchTournamentId, 1u, 1u, u"Wardens"});
    // Two teams' samples (series 1 and 2), each sample three columns: team 1 rises, team 2
    // falls.
    std::vector<uint32_t> values;
    for (uint32_t team = 1; team <= 2; team++)
        for (uint32_t k = 0; k < kMatchSamples; k++) {
            const uint32_t v = team == 1 ? 20 + 5 * k : 230 - 5 * k;
            values.push_back(v), values.push_back(v / 2), values.push_back(v / 3);
        }
    // The data message carries at most 64 values.
    for (size_t at = 0; at < values.size(); at += 60) {
        const size_t end = std::min(values.size(), at + 60);
        p.Send(0xC0, {V::Bytes(Words(std::vector<uint32_t>(values.begin() + (long)at, values.begin() + (long)end)))});
    }
    p.Send(0xC2, {kMatchSamples, 0x6u});
    // The townsperson offers the tournaments: the client opens its tournament window.
    if (offer) p.Send(0x83, {kTownspersonAgent, 1u, 0u});
}

std::string AnswerMatchRequest(gctest::Peer& p, const gctest::Message& m) {
    switch (m.id) {
    case 0x9D: {
        const uint32_t id = Word(m, 2), round = Word(m, 6) & 0xFFFF;
        if (id == kMatchTournamentId && round == 1) {
            p.Send(0x17D, Party(u"Wardens", u"WRD", 1));
            p.Send(0x17D, Party(u"Gatekeepers", u"GK", 0));
            p.Send(0x17E, {kMatchTournamentId, 1u, 1u});
        }
        return "game: round request 0x9D (tournament " + std::to_string(id) + ", round " + std::to_string(round) + ")";
    }
    case 0x96:
        // One game of kind 1 between two teams, running for 12 minutes.
        p.Send(0x19F, {kMatchGameId,
                       (uint32_t)kTownMapId,
                       12u,
                       1u,
                       0u,
                       0u,
                       2u,
                       0u,
                       1u,
                       0u,
                       0u,
                       0u,
                       0u,
                       0u,
                       0u,
                       0u,
                       u"Wardens",
                       0u,
                       2u,
                       0u,
                       0u,
                       0u,
                       0u,
                       0u,
                       0u,
                       0u,
                       u"Gatekeepers"});
        p.Send(0x1A0, {});
        return "game: observable games requested 0x96";
    case 0x94: return "game: observe request 0x94 (game " + std::to_string(Word(m, 2)) + ")";
    default: return "";
    }
}

KeyPairs MatchKeys() { return {{kMatchChartKey, 189}, {kMatchObserveKey, 194}}; }

}  // namespace dmservice
