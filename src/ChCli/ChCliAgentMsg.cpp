// The agent and avatar messages: each agent value reaches the agent's status record (its pools
// and server flags) and, for a character agent, its agent object; the agent updates and
// effects become actions and effects queued on the character avatars; the agent records
// (model overrides and parts, names), the remembered and listed agents, and equipment.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Av/Av.h"
#include "Av/AvAgent.h"
#include "Av/AvChar.h"
#include "Av/Cps.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "Const/Const.h"
#include "Fr/Fr.h"
#include "ItCli/ItCli.h"
#include "Mdl/Mdl.h"
#include "Text/Text.h"

namespace {

// Highest mannequin number taken. The build, release and move handlers each check it before
// calling the avatar layer, and as the number is unsigned no lower bound is needed.
const u32 kLastMannequin = 63;
const u32 kMannequinBuildFlags = 2;  // as the avatar layer builds its figures
const u32 kAgentSoundFlags = 4;  // the sound replaces the one the character is speaking

// Reads the word's bits as a float rather than converting its number: 0x3F800000 gives 1.0, where
// a cast would give 1065353216. The memcpy keeps this within the language's aliasing rules.
float AsFloat(u32 word) {
    float f;
    memcpy(&f, &word, 4);
    return f;
}

// The agent's status record, the table grown to it; null (logged) beyond the limit.
ChCliAgentPools* Pools(u32 agent, const char* what) {
    ChCliContext* c = ChCliGetCtx();
    if (agent >= CHCLI_AGENT_LIMIT) {
        ChCliReject(what, "agent id beyond the status records' limit");
        return nullptr;
    }
    // Records are appended one at a time because each needs its own Init. Agent 5 on an empty
    // table adds records 0 to 5, so an id below the highest one seen also has an initialised
    // record.
    while (c->agentPools.size() <= agent) {
        ChCliAgentPools p;
        p.Init();
        c->agentPools.push_back(p);
    }
    return &c->agentPools[agent];
}

// The agent's record, the table grown to it; null (logged) beyond the limit.
ChCliAgentRecord* Record(u32 agent, const char* what) {
    ChCliContext* c = ChCliGetCtx();
    if (agent >= CHCLI_AGENT_LIMIT) {
        ChCliReject(what, "agent id beyond the agent records' limit");
        return nullptr;
    }
    // Ids index the table directly, so agent 5 needs a size of 6. The added records start with no
    // overrides and an empty name. Do not keep the returned pointer across a later call that may
    // grow the table.
    if (c->agentRecords.size() <= agent) c->agentRecords.resize(agent + 1);
    return &c->agentRecords[agent];
}

// Packs up to six words in order; those left out are 0. Floats must be passed as their bits,
// through AvCharFloatBits or as the raw message word.
AvCharArgs Args(u32 a = 0, u32 b = 0, u32 c = 0, u32 d = 0, u32 e = 0, u32 f = 0) {
    AvCharArgs x;
    x.a = a, x.b = b, x.c = c, x.d = d, x.e = e, x.f = f;
    return x;
}

void Action(u32 agent, u32 type, const AvCharArgs& x = AvCharArgs()) { AvCharQueueAction(agent, type, x); }
void Effect(u32 agent, u32 type, const AvCharArgs& x = AvCharArgs()) { AvCharQueueEffect(agent, type, x); }

// The aura a costume item wears in its avatar slot (7 body, 8 head), by its model file in the
// costume tables; kNoAura for any other slot or item.
const u32 kNoAura = 44;
// Goes from item to model file to costume row to aura, giving up with kNoAura at the first step
// that finds nothing; a row of 0 means no match. Slot 8 uses one search and value column, slot 7
// the other.
u32 CostumeAura(u32 avatarSlot, u32 item) {
    if ((avatarSlot != 7 && avatarSlot != 8) || !ItCliItemExists(item)) return kNoAura;
    u32 model = ItCliGetItemData(item)->modelFileId;
    if (!model) return kNoAura;
    u32 aura = kNoAura;
    if (avatarSlot == 8) {
        if (u32 row = ConstCostumeFind(model, 0)) aura = ConstCostumeGetValueB(row);
    } else {
        if (u32 row = ConstCostumeFindA(model, 0)) aura = ConstCostumeGetValue(row);
    }
    // A table value of 44 or more is folded into kNoAura, so callers need just one comparison.
    return aura < kNoAura ? aura : kNoAura;
}

// The avatar operations that the Parts assert on take only what they can: a message about an
// agent without a character avatar (or about agent 0) is logged and dropped.
bool HasAvatar(u32 agent, const char* what) {
    if (agent && AvGetCharacter(agent)) return true;
    ChCliReject(what, "the agent has no character avatar");
    return false;
}

void Rebuild(u32 agent) { AvRebuildCharModel(agent); }

// The avatar slot of an equipment slot.
const u32 kAvatarSlot[9] = {0, 1, 2, 5, 3, 6, 4, 7, 8};

// The status record is written even when the agent has no character object, so the flags are still
// there to read. An id beyond the limit changes neither.
void SetFlags(u32 agent, u32 flags, const char* what) {
    ChCliAgentPools* p = Pools(agent, what);
    if (!p) return;
    p->SetFlags(flags);
    if (ChCliAgentObject* o = ChCliAgentFind(agent)) o->SetServerFlags(flags);
}

}  // namespace

// The value goes first to the status record, then to the agent object if there is one, then to the
// shared context, and last to the avatar layer through the switch. Codes without a case stop after
// the first three.
void ChCliMsgOnAgentUpdate(u32 code, u32 agent, u32 second, u32 value) {
    // Codes 41 and 42 carry the maximum of bar 0 and bar 1. A zero is refused before the record is
    // touched, so record and bar both keep their earlier maximum.
    if ((code == 41 || code == 42) && !value) {
        ChCliReject("agent update", "a maximum of 0");
        return;
    }
    ChCliAgentPools* p = Pools(agent, "agent update");
    if (!p) return;
    p->OnUpdate(code, value);
    ChCliContext* c = ChCliGetCtx();
    ChCliAgentObject* o = ChCliAgentFind(agent);
    if (o) {
        o->OnUpdateValue(code, second, value);
        // For these three codes the second word is another agent, and the object is turned towards
        // it; 0 means there is nobody to face.
        if ((code == 4 || code == 50 || code == 60) && second) ChCliFaceAgent(o, second);
    }
    // Kept in the context until an effect message of code 16 to 18, 55 or 56 passes it on and
    // clears it, so code 10 has to arrive before the effect it belongs to.
    if (code == 10) c->effectSource = value;
    if (code == 64) c->update64Agent = agent;
    // With this bit set the record and object above are still kept up to date, but the whole
    // switch is skipped, including its model, part and level overrides and the collected action
    // parameters.
    if (c->clientFlags & 2) return;
    u32* params = c->actionParams;
    switch (code) {
    case 0:
        // The override is stored before the rebuild, so a rebuild that asks
        // ChCliAgentGetModelOverride gets the new value.
        if (ChCliAgentRecord* r = Record(agent, "agent model override")) {
            r->modelOverride = value;
            Rebuild(agent);
        }
        break;
    case 1: Action(agent, 0); break;
    case 2: Action(agent, 1); break;
    case 3: Action(agent, 2); break;
    case 4: Action(agent, 3, Args(second)); break;
    // Codes 6 and 7 switch the same effect on and off through its second word. The equipment
    // handler queues the same pair for costume auras.
    case 6: Effect(agent, 0, Args(value, 1)); break;
    case 7: Effect(agent, 0, Args(value, 0)); break;
    case 9: Effect(agent, 1); break;
    case 11: AvSetCharBang(agent, value); break;
    case 12: AvClearCharBang(agent); break;
    case 13: Action(agent, 15); break;
    case 14:
    case 15: {
        // Both arrays are used for indexes 0 to 4, the range the two getters also check. Code 14
        // writes the part and code 15 its colour, and either one rebuilds the model.
        if (second > 4) {
            ChCliReject("agent model part", "part index above 4");
            break;
        }
        ChCliAgentRecord* r = Record(agent, "agent model part");
        if (!r) break;
        (code == 14 ? r->parts : r->partColours)[second] = value;
        Rebuild(agent);
        break;
    }
    case 19: AvFlagNextCharHit(agent); break;
    case 20: Effect(agent, 9, Args(second, value)); break;
    // Codes 20 and 21 queue the same effect; 20 names the second agent in its first word, 21 the
    // agent itself.
    case 21: Effect(agent, 9, Args(agent, value)); break;
    case 22:
        // Codes 23 to 27 deliver parameters 0 to 4 ahead of this message. The first one set, in
        // the order 3, 4, 2, picks the action. If code 26 brought 9, then code 22 with value 50
        // queues action 7 with 50 and 9. With none of the three set, action 5 takes parameters 1
        // and 0.
        if (params[3])
            Action(agent, 7, Args(value, params[3]));
        else if (params[4])
            Action(agent, 8, Args(value, params[4]));
        else if (params[2])
            Action(agent, 6, Args(value, params[2]));
        else
            Action(agent, 5, Args(value, params[1], params[0]));
        // The parameters are shared by all agents, so they are cleared here; otherwise the next
        // code 22 or 28, perhaps for another agent, would pick its action from stale values.
        std::fill(params, params + 5, 0u);
        break;
    case 23: case 24: case 25: case 26: case 27: params[code - 23] = value; break;
    case 28:
        // Queues action 5 whatever parameters 2 to 4 hold, with bit 0x10 added to parameter 0 to
        // set it apart from the code 22 form. The five are cleared just the same.
        Action(agent, 5, Args(value, params[1], params[0] | 0x10));
        std::fill(params, params + 5, 0u);
        break;
    case 29: AvSetCharGlow(agent, value); break;
    case 30: AvSetCharGuild(agent, value, 0); break;
    case 31: AvSetCharGuild(agent, value, 1); break;
    case 32:
        // Bar 1 gets a rate of 0 and then the fraction 1.0, which is a full bar.
        AvSetCharBarRate(agent, 1, 0);
        AvSetCharBarValue(agent, 1, 1.0f);
        break;
    // A fixed 0.4 passed as float bits. Code 63 of the effect message queues the same effect with
    // a value from the message.
    case 35: Effect(agent, 19, Args(AvCharFloatBits(0.4f))); break;
    case 36:
    case 37:
        // Both codes store the level; they differ in the avatar call, where 37 takes the variant
        // with an effect.
        if (ChCliAgentRecord* r = Record(agent, "agent level")) r->levelOverride = value;
        if (code == 36)
            AvSetCharLevel(agent, value);
        else
            AvSetCharLevelWithEffect(agent, value);
        break;
    case 38: Effect(agent, 7, Args(second, value)); break;
    case 39: Action(agent, 13, Args(value)); break;
    case 41: AvSetCharBarMax(agent, 0, value); break;
    case 42: AvSetCharBarMax(agent, 1, value); break;
    case 46: Action(agent, 17); break;
    case 47: Action(agent, 18); break;
    case 48: {
        u32 w[2] = {agent, value};
        FrPostNotice(0x10000025, w, nullptr);
        break;
    }
    case 49: Action(agent, 19); break;
    case 50: Action(agent, 21, Args(second, 0, value)); break;
    case 54: Effect(agent, 13, Args(0, value)); break;
    case 58: Action(agent, 22); break;
    case 59: Action(agent, 23); break;
    case 60: Action(agent, 25, Args(second, value)); break;
    case 65: AvSetCharTeamColor(agent, value); break;
    case 66: AvSetCharByte7(agent, value); break;
    default: break;
    }
}

void ChCliMsgOnAgentEffect(u32 code, u32 agent, u32 second, u32 value) {
    // Written as a negated comparison so that a NaN is refused too, since every comparison with
    // NaN is false. Exactly 1.0 passes.
    if ((code == 33 || code == 34) && !(AsFloat(value) <= 1.0f)) {
        ChCliReject("agent effect", "a fraction above 1");
        return;
    }
    ChCliAgentPools* p = Pools(agent, "agent effect");
    if (!p) return;
    p->OnEffect(code, AsFloat(value));
    // The object is given the raw word, while the status record above got the decoded float.
    if (ChCliAgentObject* o = ChCliAgentFind(agent)) o->OnEffectValue(code, value);
    ChCliContext* c = ChCliGetCtx();
    if (c->clientFlags & 2) return;
    switch (code) {
    // The three codes share one effect and differ in its last word: 16 gives 0, 17 gives 1 and 18
    // gives 2.
    case 16:
    case 17:
    case 18:
        // A damage value above 0 is no damage: dropped by the avatar layer with a log line.
        Effect(agent, 2, Args(second, value, 0, c->effectSource, code - 16));
        // The source belongs to one effect. Without this reset, a later effect that had no code 10
        // before it would be credited to the same agent.
        c->effectSource = 0;
        break;
    case 33:
    // The code gives the bar: 33 is bar 0 and 34 is bar 1. Codes 43 and 44 do the same for the
    // rate.
    case 34: AvSetCharBarValue(agent, code - 33, AsFloat(value)); break;
    case 43:
    case 44: AvSetCharBarRate(agent, code - 43, AsFloat(value)); break;
    case 52:
    // Effect 11 with second word 0 and no source; codes 55 and 56 below use second word 1 and pass
    // the stored source on.
    case 53: Effect(agent, 11, Args(second, 0, value, 0, 0, code - 52)); break;
    case 55:
    case 56:
        Effect(agent, 11, Args(second, 1, value, 0, c->effectSource, code - 55));
        c->effectSource = 0;
        break;
    case 61: Action(agent, 24, Args(value)); break;
    case 62: AvAdjustCharBar0(agent, 0, AsFloat(value)); break;
    case 63: Effect(agent, 19, Args(value)); break;
    default: break;
    }
}

void ChCliMsgOnAgentPair(u32 agent, u32 value, u32 rate) {
    // The energy's cap is a fraction of the bar, as the values of codes 33 and 34 are.
    const float cap = AsFloat(value);
    // The first test already refuses NaN and positive infinity, so isfinite is there for negative
    // infinity, which does compare as at most 1.
    if (!(cap <= 1.0f) || !isfinite(cap)) {
        ChCliReject("agent pair", "a cap above 1 or no number");
        return;
    }
    if (!isfinite(AsFloat(rate))) {
        ChCliReject("agent pair", "a rate that is no number");
        return;
    }
    if (ChCliAgentPools* p = Pools(agent, "agent pair")) p->SetPool1(AsFloat(value), AsFloat(rate));
    AvSetCharBarTarget(agent, 0, AsFloat(value), AsFloat(rate));
}

void ChCliMsgOnAgentValueF1(u32 agent, u32 flags) {
    SetFlags(agent, flags, "agent flags");
    AvSetCharStatus(agent, flags);
}

// Stores the flags exactly as the F1 handler does; the two differ in the avatar call, which sets
// the status there and updates it here.
void ChCliMsgOnAgentValueF2(u32 agent, u32 flags) {
    SetFlags(agent, flags, "agent flags");
    AvUpdateCharStatus(agent, flags);
}

void ChCliMsgOnAgentAnimation(u32 agent, u32 a, u32 b) {
    if (!HasAvatar(agent, "agent animation speed")) return;
    // The comparison is made on floats so that negative zero, the word 0x80000000, is refused as
    // well; a test of the raw word would let it through.
    if (AsFloat(a) == 0 || AsFloat(b) == 0) {
        ChCliReject("agent animation speed", "a factor of 0");
        return;
    }
    AvSetCharAnimSpeed(agent, AsFloat(a), AsFloat(b));
}

void ChCliMsgOnAgentAvatarByte(u32 agent, u32 on) { AvSetCharShowColors(agent, on); }

void ChCliMsgOnOwnAgentValue(u32 agent, u32 other, u32 activity) {
    ChCliAgentObject* own = ChCliGetOwnAgentObject();
    // The message counts when it names the player's own agent. The effect is then queued on the
    // other agent, not on this one.
    if (!own || own->agent != agent) return;
    Effect(other, 3, Args(activity));
}

void ChCliMsgOnAgentAvatarBytes(u32 agent, u32 primary, u32 secondary) {
    if (!agent) {
        ChCliReject("agent professions", "agent 0");
        return;
    }
    AvSetCharProfessions(agent, primary, secondary);
}

void ChCliMsgOnAgentTeamInfo(u32 agent, u32 teamKey, u32 typeCode) {
    ChCliContext* c = ChCliGetCtx();
    // The table is sorted by agent, and this one search serves both the duplicate test and the
    // insertion. With 3, 7 and 12 stored, agent 9 finds 12 and goes in before it. An agent already
    // there keeps its first team key and type code.
    auto it = std::lower_bound(c->remembered.begin(), c->remembered.end(), agent,
                               [](const ChCliRememberedAgent& r, u32 a) { return r.agent < a; });
    if (it != c->remembered.end() && it->agent == agent) return;
    if (c->remembered.size() >= CHCLI_AGENT_LIMIT) {
        ChCliReject("remembered agent", "the table is full");
        return;
    }
    c->remembered.insert(it, ChCliRememberedAgent{agent, teamKey, typeCode});
    ChCliTeamPartiesAddAgent(teamKey, agent, true);
}

void ChCliMsgOnAgentForget(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    auto it = std::lower_bound(c->remembered.begin(), c->remembered.end(), agent,
                               [](const ChCliRememberedAgent& r, u32 a) { return r.agent < a; });
    if (it != c->remembered.end() && it->agent == agent) {
        // Copied out first, because erasing the entry invalidates the iterator, and the team
        // parties still need the key to take the agent out.
        u32 teamKey = it->teamKey;
        c->remembered.erase(it);
        ChCliTeamPartiesAddAgent(teamKey, agent, false);
    }
    AvResetCharData(agent);
    // The record is reset in place rather than erased, as the table is indexed by agent id and an
    // erase would shift every later agent.
    if (agent < c->agentRecords.size()) c->agentRecords[agent] = ChCliAgentRecord();
    // This list is sorted by id too. The notice is posted just for an agent that was on it, after
    // its removal, so ChCliIsAgentListed already answers 0.
    auto l = std::lower_bound(c->listedAgents.begin(), c->listedAgents.end(), agent);
    if (l != c->listedAgents.end() && *l == agent) {
        c->listedAgents.erase(l);
        u32 w[1] = {agent};
        FrPostNotice(0x10000037, w, nullptr);
    }
}

void ChCliMsgOnAgentRecordValue(u32 agent, u32 value) {
    if (ChCliAgentRecord* r = Record(agent, "agent record value")) r->recordValue = value;
}

void ChCliMsgOnAgentRename(u32 agent, const wchar* text) {
    // The name override is an agent's display name: the windows show it as a coded string.
    if (text && text[0] && !TextIsValidCoded(text)) return ChCliReject("agent rename", "the name is no coded string");
    ChCliAgentRecord* r = Record(agent, "agent rename");
    if (!r) return;
    std::u16string name = text ? std::u16string((const char16_t*)text) : std::u16string();
    // An empty stored name counts as a change, so a first name gets through, and so does an empty
    // text for an agent that had none. Repeating the current name does not.
    bool changed = r->name.empty() || r->name != name;
    r->name = name;
    // The name is already stored at this point. An agent that is not remembered keeps it for
    // ChCliAgentGetNameOverride, and just the notice is left out.
    if (!changed || !ChCliFindRemembered(agent)) return;
    // The text pointer leads into the record's own string, so it holds until the agent is renamed
    // or forgotten or the table grows.
    struct {
        u32 agent;
        const wchar* text;
    } n = {agent, (const wchar*)r->name.c_str()};
    FrPostNotice(0x1000001E, &n, nullptr);
}

void ChCliMsgOnEquipSlot(u32 agent, u32 slot, u32 item) {
    if (slot > 8) {
        ChCliReject("equipment", "slot above 8");
        return;
    }
    ChCliAgentObject* o = ChCliAgentFind(agent);
    if (!o) {
        ChCliReject("equipment", "no character agent");
        return;
    }
    // Both old items are read before SetEquipped overwrites them: slot 0 for the notices, and the
    // changed slot for the aura to switch off.
    u32 p0 = o->equipped[0];
    u32 previous = o->equipped[slot];
    o->SetEquipped(slot, item);
    if (slot == 0 && item != p0) {
        // Type 46 stands for no item or an unknown one, which keeps it apart from the type 6
        // tested below.
        auto type = [](u32 i) { return i && ItCliItemExists(i) ? (u32)ItCliGetItemData(i)->type : 46u; };
        // Notice 0x31 announces a type 6 item coming into slot 0, and 0x32 one leaving it.
        // Exchanging one type 6 item for another posts 0x31 alone, with the new item.
        if (item && type(item) == 6) {
            u32 w[2] = {agent, item};
            FrPostNotice(0x10000031, w, nullptr);
        } else if (p0 && type(p0) == 6) {
            u32 w[1] = {agent};
            FrPostNotice(0x10000032, w, nullptr);
        }
    }
    // The equipped item is recorded and the notices are posted by now; an agent without an avatar
    // misses just the visible part.
    if (!HasAvatar(agent, "equipment")) return;
    u32 avatarSlot = kAvatarSlot[slot];
    // The old aura is switched off before the new one is switched on. If both items wear the same
    // aura, the reverse order would end with it off.
    if (previous) {
        u32 aura = CostumeAura(avatarSlot, previous);
        if (aura != kNoAura) Effect(agent, 0, Args(aura, 0));
    }
    if (item) {
        u32 aura = CostumeAura(avatarSlot, item);
        if (aura != kNoAura) {
            u32 model = ConstAuraGet(aura)->values[1];
            // An aura model whose id cannot be turned into a file name is not preloaded, but its
            // effect is queued all the same.
            if (model && model <= FILE_ID_NAME_MAX_ID) {
                wchar name[16];
                FileMakeIdName(model, name);
                ModelPreload(name);
            }
            Effect(agent, 0, Args(aura, 1));
        }
        AvCharSetItem(agent, avatarSlot, item);
    } else {
        AvCharRemoveItem(agent, avatarSlot);
    }
}

void ChCliMsgOnPositionEffect(const MapPoint* at, u32 agent, u32 row, u32 size, u32 extra) {
    const float xy[2] = {at->x, at->y};
    AvCharPositionEffect(xy, at->plane, agent, row, size, extra);
}

void ChCliMsgOnAgentProjectile(u32 agent, const MapPoint* target, u32 a, u32 b, u32 c) {
    u32 slot = 0;
    void* object = nullptr;
    // The extension slot tells what kind of agent this is: characters get an action, gadgets their
    // own call, and other kinds are ignored.
    if (!AgGetExtension(agent, &slot, &object)) {
        ChCliReject("agent projectile", "no such agent");
        return;
    }
    float x = target->x, y = target->y;
    if (slot == AG_SLOT_CHARACTER) {
        // Action arguments are plain words, so the coordinates travel as float bits, whereas the
        // gadget call below takes real floats.
        Action(agent, 11, Args(a, b, c, AvCharFloatBits(x), AvCharFloatBits(y), target->plane));
    } else if (slot == AG_SLOT_GADGET) {
        // The flight time travels as a float in its word.
        const float xy[2] = {x, y};
        AvGadgetQueueProjectile(agent, xy, target->plane, AsFloat(a), b, c);
    }
}

void ChCliMsgOnAgentAvatarValues(u32 agent, u32 a, u32 b) {
    u32 slot = 0;
    void* object = nullptr;
    if (!AgGetExtension(agent, &slot, &object)) return;
    if (slot == AG_SLOT_CHARACTER)
        Action(agent, 12, Args(a, b));
    else if (slot == AG_SLOT_GADGET)
        AvGadgetQueueAction(agent, a, b);
}

void ChCliMsgOnAgentAvatarAttach(u32 agent, u32 type) {
    ChCliAgentObject* o = ChCliAgentFind(agent);
    if (!o) {
        ChCliReject("agent morph", "no character agent");
        return;
    }
    // The limit keeps the sum below within 0x20000001 to 0x2FFFFFFF, so a type cannot spill into
    // the marking top digit. Type 5 becomes 0x20000005, and 0 stays 0 to mean no morph.
    if (type >= 0x10000000) {
        ChCliReject("agent morph", "NPC type out of range");
        return;
    }
    // Stored before the avatar is looked up, so the object keeps the override even while it has no
    // avatar.
    o->typeOverride = type ? 0x20000000 + type : 0;
    if (!AvGetCharacter(agent)) return;
    if (type)
        AvSetCharMorph(agent, 0x20000000 + type);
    else
        AvClearCharMorph(agent);
}

void ChCliMsgOnAvatarRefresh(u32 agent) {
    if (agent) AvRebuildCharModel(agent);
    ChCliAgentObject* own = ChCliGetOwnAgentObject();
    if (own && own->agent == agent) {
        u32 w[1] = {agent};
        FrPostNotice(0x10000007, w, nullptr);
    }
}

void ChCliMsgOnAgentSound(u32 agent, u32 fileId) {
    // The equipment handler holds ids to this same range before it asks for a file name.
    if (fileId == 0 || fileId > FILE_ID_NAME_MAX_ID) {
        ChCliReject("agent sound", "no such sound file id");
        return;
    }
    if (!AvGetCharacter(agent)) return;
    wchar name[16];
    FileMakeIdName(fileId, name);
    AvPlayCharSound(agent, name, kAgentSoundFlags);
}

void ChCliMsgOnAvatarScene(u32 n, u32 appearance, u32 count, const u32 items[5], const u32 colours1[5],
                           const u32 colours2[5]) {
    if (n > kLastMannequin) {
        ChCliReject("mannequin", "number above 63");
        return;
    }
    // The three arrays hold five elements each, so a larger count would lead to reads past their
    // ends.
    if (count > 5) {
        ChCliReject("mannequin", "more than five items");
        return;
    }
    // Without composite data no figure can be built (the builder would stop the process).
    if (!CpsCanCreatePlayer(kMannequinBuildFlags)) {
        ChCliReject("mannequin", "no composite data for a player figure");
        return;
    }
    AvMannequinBuild(n, appearance, count, items, colours1, colours2);
}

void ChCliMsgOnAvatarSceneEnd(u32 n) {
    if (n > kLastMannequin) {
        ChCliReject("mannequin", "number above 63");
        return;
    }
    AvMannequinRelease(n);
}

void ChCliMsgOnAvatarSceneMove(u32 n, const Vec3* position, const Vec2* facing) {
    if (n > kLastMannequin) {
        ChCliReject("mannequin", "number above 63");
        return;
    }
    if (!isfinite(position->x) || !isfinite(position->y) || !isfinite(position->z) || !isfinite(facing->x) ||
        !isfinite(facing->y)) {
        ChCliReject("mannequin", "position not finite");
        return;
    }
    AvMannequinPlace(n, position, facing);
}

// The getters do not grow the table. An agent beyond its end reads as 0, the same answer as an
// agent with no override.
u32 ChCliAgentGetModelOverride(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    return agent < c->agentRecords.size() ? c->agentRecords[agent].modelOverride : 0;
}

u32 ChCliAgentGetModelPart(u32 agent, u32 part) {
    ChCliContext* c = ChCliGetCtx();
    return agent < c->agentRecords.size() && part < 5 ? c->agentRecords[agent].parts[part] : 0;
}

u32 ChCliAgentGetModelPartColor(u32 agent, u32 part) {
    ChCliContext* c = ChCliGetCtx();
    return agent < c->agentRecords.size() && part < 5 ? c->agentRecords[agent].partColours[part] : 0;
}

// The pointer belongs to the record and must not be kept past a rename, a forget or growth of the
// table. An empty name reads as null, meaning no override.
const wchar* ChCliAgentGetNameOverride(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    if (agent >= c->agentRecords.size() || c->agentRecords[agent].name.empty()) return nullptr;
    return (const wchar*)c->agentRecords[agent].name.c_str();
}

u32 ChCliIsAgentListed(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    return std::binary_search(c->listedAgents.begin(), c->listedAgents.end(), agent) ? 1 : 0;
}

// Null means the table has not grown as far as this agent. A record returned may still hold just
// its Init values.
const ChCliAgentPools* ChCliGetAgentPools(u32 agent) {
    ChCliContext* c = ChCliGetCtx();
    return agent < c->agentPools.size() ? &c->agentPools[agent] : nullptr;
}

u32 ChCliGetEffectSource() { return ChCliGetCtx()->effectSource; }
u32 ChCliGetUpdate64Agent() { return ChCliGetCtx()->update64Agent; }
