// What the test service gives the unlock and guild registration pages (--unlocks served): the
// account's reward points, and a townsperson who, talked to, offers its skill unlock page and
// its guild registration page in one window. A profession's list asked for is served (one
// skill unlocked, two to unlock), an unlock is done and announced to the account, and a
// founding request founds the guild with the name and tag typed. The requests are journalled
// with their decoded values.
#include "Service/Service.h"

namespace dmservice {

namespace {

using gctest::V;

std::u16string Text(const gctest::Message& m, size_t i) { return m.v.size() > i ? m.v[i].text : std::u16string(); }

enum : uint32_t { kUnlockService = 0x1, kRewardStat = 11, kUnlockKind = 16, kRegisterKind = 8 };

}  // namespace

void SendUnlocks(gctest::Peer& p) { p.Send(0xEF, {kRewardStat, kUnlocksRewardPoints}); }

void OpenUnlocks(gctest::Peer& p) {
    p.Send(0xC5, {kTownspersonAgent});
    p.Send(0xC4, {kUnlockKind, 0u});
    p.Send(0xC4, {kRegisterKind, kUnlocksGuildPrice});
}

std::string AnswerUnlockRequest(gctest::Peer& p, const gctest::Message& m) {
    const uint32_t value = FieldWord(m, 0);
    if (m.id != 0x41 || value >> 28 != kUnlockService) return "";
    const uint32_t profession = value >> 16 & 0xFF, skill = value & 0xFFFF;
    if (profession == 0) {
        // An unlock: the account has the skill from now on, and the request is done.
        p.Send(0x1D, {skill, 0u});
        p.Send(0xCD, {kUnlockKind});
        return "game: skill unlock 0x41 (skill " + std::to_string(skill) + ")";
    }
    // A profession's list: the skills already unlocked, then those that can be.
    p.Send(0xE1, {1u, V::Bytes(Le32s({kUnlocksKnownSkill}))});
    p.Send(0xE1, {2u, V::Bytes(Le32s({kUnlocksSkills[0], kUnlocksSkills[1]}))});
    p.Send(0xE2, {kUnlockKind});
    return "game: skill unlock 0x41 (profession " + std::to_string(profession) + ")";
}

std::string AnswerGuildRegistration(gctest::Peer& p, uint32_t agent, const gctest::Message& m) {
    if (m.id != 0x3C) return "";
    const std::u16string name = Text(m, 1), tag = Text(m, 2);
    if (agent) {
        // The guild founded with the player as its leader: its record, then the player's
        // membership, which tells the client that the player's guild became known.
        const std::string guid(16, (char)0x44);
        p.Send(0x124, {kUnlocksGuildId, V::Bytes(guid), name, tag, 1u, 2u, 1u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u, 0u,
                       0u, 0u});
        p.Send(0x11B, {kUnlocksGuildId, V::Bytes(guid), 5u});
        p.Send(0xCD, {kRegisterKind});
    }
    return "game: guild registration 0x3C (price " + std::to_string(FieldWord(m, 0)) + ", name \"" + Narrow(name) +
           "\", tag \"" + Narrow(tag) + "\")";
}

}  // namespace dmservice
