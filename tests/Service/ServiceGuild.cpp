// What the test service gives the character and guild windows (--guild served): the player's
// free attribute points and standing, two titles, and a guild the player leads with an
// officer online, a member seen two days ago with a note, a message of the day, two events and
// an alliance (two allies and an invited guild);
// with --titles malformed, title records with plain texts. Keys N and G open the attributes
// and guild windows (U stays the local map's). The client's attribute, title and
// message-of-the-day requests are journalled.
#include "Service/Service.h"

namespace dmservice {

namespace {

using V = gctest::V;

std::string Guid(uint8_t b) { return std::string(16, (char)b); }

// A coded text of one string id: one word below 32512, else a word that says more follows.
std::u16string Coded(uint32_t id) {
    if (id < 32512) return std::u16string(1, (char16_t)(0x100 + id));
    return {(char16_t)(0x8000 | (0x100 + id / 32512)), (char16_t)(0x100 + id % 32512)};
}

// The member's roster record: name, display name, sponsor, note, (unused), minutes offline,
// join date, online status, rank.
gctest::Values Member(const std::u16string& name, uint32_t minutes, uint32_t status, uint32_t rank,
                      const std::u16string& note = u"") {
    return {name, name, u"Founder", note, 0u, minutes, kGuildJoinDate, status, rank};
}

}  // namespace

KeyPairs GuildKeys() { return {{kAttributesKey, kAttributesCommand}, {'G', kGuildCommand}}; }

void SendGuild(gctest::Peer& p, uint32_t agent, const std::u16string& playerName) {
    // Free attribute points of all the character has earned; the character's experience (stat 0)
    // and level (9) as the player's status gives them, and standing with faction 2 (stats 11 and
    // 12) and its maximum.
    p.Send(0x38, {agent, kGuildAttributePoints, kPlayerAttributePoints});
    gctest::Values stats;
    for (uint32_t i = 0; i < 15; i++)
        stats.push_back(i == 0 ? kPlayerExperience : i == 9 ? kPlayerLevel : i == 11 ? 1200u : i == 12 ? 4000u : 0u);
    p.Send(0xEA, stats);
    p.Send(0xED, {10000u});
    // Two titles, each with a rank entry that has a rank of its own; each counts its points
    // towards its next rank (flag 2), which its bar's label words.
    p.Send(0xF4, {10u, 3u, 0u, Coded(706)});
    p.Send(0xF4, {11u, 5u, 0u, Coded(1344)});
    p.Send(0xF4, {12u, 6u, 0u, Coded(1343)});
    p.Send(0xF7, {1u, 2u, 150u, 10u, 100u, 11u, 300u, 0u, 10u, Coded(kTitleLabelTextId), Coded(774)});
    p.Send(0xF7, {2u, 2u, 900u, 11u, 500u, 12u, 1000u, 0u, 11u, Coded(kTitleLabelTextId), Coded(774)});
    // The guild (id 3, status 45, territory 2, its cape, faction 1) the player leads, its roster, message
    // and history; then the guild data is complete.
    p.Send(0x124, {kGuildId, V::Bytes(Guid(0x33)), kGuildName, u"DSK", 45u, 2u, kGuildCape[0], kGuildCape[1],
                   kGuildCape[2], kGuildCape[3], kGuildCape[4], kGuildCape[5], kGuildCape[6], 1u, 700u, 30u, 20u, 10u,
                   0u});
    p.Send(0x11B, {kGuildId, V::Bytes(Guid(0x33)), 5u});
    p.Send(0x12A, Member(playerName, 0, 1, 5));
    p.Send(0x12A, Member(u"Officer", 0, 1, 4));
    p.Send(0x12A, Member(u"Wanderer", 2 * 24 * 60, 0, 3, kGuildMemberNote));
    // The alliance the player's guild leads: two allied guilds, one of them short of the
    // level that shows a cape, and an invited guild. The allies' records come first; an entry's
    // value is the day it joined or was invited.
    const struct {
        uint32_t id;
        uint8_t guid;
        const char16_t *name, *tag;
        uint32_t level, cape[7], points, relation, date;
    } kAllies[] = {
        {kGuildAllyIds[0], 0x35, u"Silver Oaks", u"OAK", 30, {40, 120, 200, 2, 10, 20, 3}, 400, 2, kGuildJoinDate + 1},
        {kGuildAllyIds[1], 0x36, u"Ember Watch", u"EMB", 12, {200, 60, 20, 5, 3, 100, 6}, 250, 2, kGuildJoinDate + 2},
        {kGuildAllyIds[2], 0x37, u"Grey Fens", u"FEN", 24, {90, 90, 90, 1, 7, 40, 2}, 0, 1, kGuildJoinDate + 3},
    };
    for (const auto& a : kAllies)
        p.Send(0x124,
               {a.id, V::Bytes(Guid(a.guid)), std::u16string(a.name), std::u16string(a.tag), a.level, 7u, a.cape[0],
                a.cape[1], a.cape[2], a.cape[3], a.cape[4], a.cape[5], a.cape[6], 1u, a.points, 0u, 0u, 0u, 0u});
    p.Send(0x119, {kGuildId, V::Bytes(Guid(0x33)), 3u, 0u});
    for (const auto& a : kAllies) p.Send(0x119, {a.id, V::Bytes(Guid(a.guid)), a.relation, a.date});
    p.Send(0x132, {kGuildMessage, u"Officer"});
    // The history's events, an hour apart on the day the members joined, each with its words.
    for (uint32_t i = 0; i < 2; i++)
        p.Send(0x122, {kGuildJoinDate + (60u * i << 16), std::u16string{0x108, 0x107} + kGuildEvents[i] + u'\x01'});
    p.Send(0x11F, {});
}

void SendMalformedTitles(gctest::Peer& p) {
    // A rank entry named in plain words, and titles 3 and 4 whose bar label, respectively
    // next-rank text, are plain words; title 5 names that rank entry as its rank.
    p.Send(0xF4, {13u, 7u, 0u, std::u16string(u"Squire")});
    p.Send(0xF7, {3u, 0u, 150u, 10u, 100u, 11u, 300u, 0u, 10u, std::u16string(u"Points"), Coded(774)});
    p.Send(0xF7, {4u, 0u, 150u, 10u, 100u, 11u, 300u, 0u, 10u, Coded(31262), std::u16string(u"Next")});
    p.Send(0xF7, {5u, 0u, 150u, 13u, 100u, 11u, 300u, 0u, 10u, Coded(31262), Coded(774)});
}

std::string AnswerGuildRequest(gctest::Peer&, const gctest::Message& m) {
    auto word = [&](size_t i) { return m.v.size() > i ? (uint64_t)m.v[i].n : 0; };
    switch (m.id) {
    case 0x0F: return "game: attribute raise 0x0F (attribute " + std::to_string(word(2)) + ")";
    case 0x0E: return "game: attribute lower 0x0E (attribute " + std::to_string(word(2)) + ")";
    case 0x5E: return "game: displayed title 0x5E (title " + std::to_string(word(0)) + ")";
    case 0x5F: return "game: displayed title cleared 0x5F";
    case 0xC5: return "game: message of the day 0xC5 \"" + Narrow(m.v.size() > 1 ? m.v[1].text : u"") + "\"";
    default: return "";
    }
}

}  // namespace dmservice
