// The character service's lists and words about agents that need no avatar: the listed
// agents, each agent's value, the alert and speech texts, agent events, sounds at map
// positions and the reset that drops an agent's data from every model table.
#include <math.h>

#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharMsgInt.h"
#include "Fr/Fr.h"
#include "Text/Text.h"
#include "Snd/Snd.h"

enum : u32 {
    CHCLI_NOTICE_LISTED = 0x10000036,       // {agent}
    CHCLI_NOTICE_UNLISTED = 0x10000037,     // {agent}
    CHCLI_NOTICE_AGENT_VALUE = 0x10000046,  // {agent, value}
    CHCLI_NOTICE_ALERT = 0x100000A3,        // {1, agent, text or null}
    CHCLI_NOTICE_SKILL_BIT = 0x100000A2,    // {agent, skill, 0 or 1}
    CHCLI_NOTICE_SPEECH = 0x1000000C,       // {agent, name, text, 0, byte}
    CHCLI_NOTICE_AGENT_TEXT = 0x10000017,   // {agent, text, 0, 0}
};

namespace {

const float kTurnSpeed = 2.0943952f;  // radians a second

struct TextNotice {
    uintptr_t words[5];
};

void PostWords(u32 code, std::initializer_list<uintptr_t> words) {
    // Notice records hold 32-bit words and pointers side by side, each in a pointer's room.
    TextNotice n = {};
    size_t i = 0;
    for (uintptr_t w : words) n.words[i++] = w;
    FrPostNotice(code, &n, nullptr);
}

template <class... W>
void Post(u32 code, W... words) {
    u32 n[] = {(u32)words...};
    FrPostNotice(code, n, nullptr);
}

}  // namespace

void ChCliFaceAgent(ChCliAgentObject* o, u32 target) {
    if (!AgIsAgentValid(target) || (o->status & CHCLI_AGENT_NO_TURN)) return;
    Vec2 a, b;
    AgGetPositionXY(&a, o->agent);
    AgGetPositionXY(&b, target);
    if (a.x != b.x || a.y != b.y) AgRotateTo(o->agent, 0, atan2f(b.y - a.y, b.x - a.x), kTurnSpeed);
}

// ---- listed agents and agent values ----

void ChCliMsgOnAgentListAdd(u32 agent) {
    std::vector<u32>& v = ChCliGetCtx()->listedAgents;
    auto it = std::lower_bound(v.begin(), v.end(), agent);
    if (it != v.end() && *it == agent) return;
    if (v.size() >= CHCLI_LISTED_LIMIT) return (void)CharMsgDrop(0x71, "listed agents full");
    v.insert(it, agent);
    Post(CHCLI_NOTICE_LISTED, agent);
}

u32 ChCliListedAgentEnum(u32* cursor) {
    const std::vector<u32>& v = ChCliGetCtx()->listedAgents;
    if (*cursor >= v.size()) return 0;
    return v[(*cursor)++];
}

void ChCliMsgOnAgentValuePair(u32 agent, u32 value) {
    std::vector<std::pair<u32, u32>>& v = ChCliGetCtx()->agentValues;
    auto it = std::find_if(v.begin(), v.end(), [agent](const std::pair<u32, u32>& p) { return p.first == agent; });
    if (it != v.end()) {
        it->second = value;
    } else {
        if (v.size() >= CHCLI_LISTED_LIMIT) return (void)CharMsgDrop(0x94, "agent values full");
        v.push_back({agent, value});
    }
    Post(CHCLI_NOTICE_AGENT_VALUE, agent, value);
}

u32 ChCliAgentGetPairValue(u32 agent) {
    for (const std::pair<u32, u32>& p : ChCliGetCtx()->agentValues)
        if (p.first == agent) return p.second;
    return 0;
}

// ---- texts and events ----

void ChCliMsgOnText2(const wchar* piece) { ChCliAppendTextPiece(&ChCliGetCtx()->alertText, piece, 0x80); }

void ChCliMsgOnAgentAlert(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    if (ChCliAgentObject* own = ChCliGetOwnAgentObject()) ChCliFaceAgent(own, agent);
    const wchar* text = c->alertText.size() > 1 ? (const wchar*)c->alertText.data() : nullptr;
    PostWords(CHCLI_NOTICE_ALERT, {1, agent, (uintptr_t)text});
    std::vector<u16>().swap(c->alertText);
}

void ChCliMsgOnAgentBitNotice(u32 agent, u32 skill) {
    Post(CHCLI_NOTICE_SKILL_BIT, agent, skill, ChCliSkillIsUnlockedBit(skill));
}

void ChCliMsgOnAgentEvent(u32 agent, u32 kind, u32 flags) {
    switch (kind) {
    case 0: Post(0x10000040, agent, flags & 1, flags & 2); break;
    case 1: Post(0x10000041, agent); break;
    case 2: Post(0x10000042, agent, flags); break;
    case 3:
    case 4:
    case 5: FrPostNotice(0x10000040 + kind, nullptr, nullptr); break;
    default: break;
    }
}

void ChCliMsgOnAgentSpeech(u32 agent, const wchar* name, u32 value, const wchar* text) {
    // The name (the balloon's heading) and the text are shown through the text decoder: only
    // well-formed coded strings go on.
    if (!TextIsValidCoded(text) || (name && name[0] && !TextIsValidCoded(name)))
        return (void)LogPrintf(2, "Invalid coded string received from server");
    PostWords(CHCLI_NOTICE_SPEECH, {agent, (uintptr_t)name, (uintptr_t)text, 0, value});
}

void ChCliMsgOnAgentText(u32 agent, const wchar* text) {
    if (!TextIsValidCoded(text)) return (void)LogPrintf(2, "Invalid coded string received from server");
    PostWords(CHCLI_NOTICE_AGENT_TEXT, {agent, (uintptr_t)text, 0, 0});
}

// ---- sounds at map positions ----

void ChCliMsgOnPositionSound(const MapPoint* position, u32 fileId) {
    ChCliContext* c = ChCliGetCtx();
    if (!MapIsLoaded()) return (void)CharMsgDrop(0xA9, "no map loaded");
    if (fileId == 0 || fileId > FILE_ID_NAME_MAX_ID) return (void)CharMsgDrop(0xA9, "no such sound file id");
    if (c->positionSounds.size() >= CHCLI_SOUND_LIMIT) return (void)CharMsgDrop(0xA9, "too many position sounds");
    wchar name[16];
    FileMakeIdName(fileId, name);
    float at[3] = {position->x, position->y, MapGetAltitude(position, 1.0f)};
    HSound sound = SndPlay3d(name, 1, at, 0.0f);
    if (sound) c->positionSounds.push_back(sound);
}

void ChCliStopPositionSounds(ChCliContext* c) {
    for (Handle h : c->positionSounds) {
        SndStop(h, 500);
        HandleClose(h);
    }
    c->positionSounds.clear();
}

// ---- an agent's reset ----

void ChCliMsgOnAgentReset(u32 agent) {
    ChCliAttribRemove(agent);
    ChCliBuffRemoveAgent(agent);
    ChCliHeroRemoveAgent(agent);
    ChCliPetRemoveIfPet(agent);
    ChCliProfessionRemoveAgent(agent);
    ChCliSkillRemoveAgent(agent);
    std::vector<std::pair<u32, u32>>& v = ChCliGetCtx()->agentValues;
    for (size_t i = 0; i < v.size(); i++) {
        if (v[i].first != agent) continue;
        v[i] = v.back();
        v.pop_back();
        break;
    }
}
