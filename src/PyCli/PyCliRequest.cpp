// The party requests: the local checks of each, their refusal codes and what a request
// changes at once. A request that finds no game connection sends nothing and changes nothing.
#include "Base/Rtl/Log.h"
#include "PyCli/PyCliInt.h"

namespace {

// A join or registration refused here. A refusal because a request is pending leaves that
// request pending: only the server's answer ends it (the other codes arise only while no
// join is pending, so no pending bit is ever cleared here).
void Refuse(u32 code) {
    PyCliJoinNotice n = {code, 8, PyCliErrorText(code)};
    PyCliPost(PYCLI_NOTICE_JOIN_RESULT, &n);
}

// The windows offer these requests only while the own party exists, but the party can go
// (the server's word) between what a window shows and the player's click: then the request
// is dropped -> nullptr.
PyCliCtx* WithOwnParty(const char* request) {
    PyCliCtx* c = PyCliGetCtx();
    if (c->own) return c;
    LogPrintf(2, "PyCli: %s dropped: no own party", request);
    return nullptr;
}

bool Leader(const PyCliCtx* c) { return (c->flags & PYCLI_FLAG_LEADER) != 0; }

void Lobby(bool open) {
    PyCliCtx* c = WithOwnParty(open ? "open lobby" : "close lobby");
    if (!c) return;
    u32 code = Leader(c) ? PYCLI_CODE_SENT : PYCLI_CODE_LEADER_ONLY;
    if (((c->flags & PYCLI_FLAG_LOBBY_OPEN) != 0) == open) code = PYCLI_CODE_NOT_NOW;
    if (c->flags & PYCLI_FLAGS_PENDING) code = PYCLI_CODE_PENDING;
    if (code != PYCLI_CODE_SENT) {
        PyCliPostError(PYCLI_NOTICE_ERROR, code);
        return;
    }
    if (PyCliSendEmpty(open ? 0x9F : 0xA0)) c->flags |= PYCLI_FLAG_LOBBY_PENDING;
}

// A party of the given list, from the leader.
void AnswerParty(u32 partyId, u32 list, u32 message) {
    PyCliCtx* c = WithOwnParty("answer to a party");
    if (!c || !Leader(c)) return;
    // The party may have left the list (the server's word) since the window showed it.
    PyCliPartyRec* p = partyId ? PyCliPartyLookup(c, partyId) : nullptr;
    if (!p || p->inList != list) {
        LogPrintf(2, "PyCli: answer 0x%X to party %u dropped: not in list %u", message, partyId, list);
        return;
    }
    PyCliSendWord(message, partyId);
}

void LeaderWord(u32 message, u32 value) {
    PyCliCtx* c = WithOwnParty("leader's request");
    if (c && Leader(c)) PyCliSendWord(message, value);
}

}  // namespace

void PyCliOpenLobby() { Lobby(true); }

void PyCliCloseLobby() { Lobby(false); }

void PyCliRequestRegistrationList() {
    PyCliCtx* c = PyCliGetCtx();
    if (c->ctxFlags & PYCLI_CTX_LIST_CACHED) {
        const PyCliRegistrationList* list = &c->registrationList;
        PyCliPost(PYCLI_NOTICE_REGISTRATION_LIST, &list);
        return;
    }
    PyCliSendEmpty(0xA1);
}

void PyCliSetHardMode(u8 on) {
    PyCliCtx* c = WithOwnParty("hard mode");
    if (!c) return;
    if (on) c->flags |= PYCLI_FLAG_HARD_MODE;
    else c->flags &= ~PYCLI_FLAG_HARD_MODE;
    PyCliSendWord(0xA2, on);
}

void PyCliAcceptParty(u32 partyId) { AnswerParty(partyId, PYCLI_LIST_INCOMING, 0xA3); }

void PyCliCancelPartyInvite(u32 partyId) { AnswerParty(partyId, PYCLI_LIST_OUTGOING, 0xA4); }

void PyCliDeclineParty(u32 partyId) { AnswerParty(partyId, PYCLI_LIST_INCOMING, 0xA5); }

void PyCliInvitePlayer(u32 player) { LeaderWord(0xA6, player); }

void PyCliAddHenchman(u32 agentId) { LeaderWord(0xA7, agentId); }

void PyCliInviteByName(const wchar* name) {
    PyCliCtx* c = WithOwnParty("invitation by name");
    if (c && Leader(c)) PyCliSendName(0xA8, name ? name : u"");
}

void PyCliLeaveParty() {
    PyCliCtx* c = WithOwnParty("leave party");
    if (!c) return;
    const PyCliPartyRec* p = c->own;
    if (p->players.count + p->henchmen.count + p->heroes.count > 1) PyCliSendEmpty(0xA9);
}

void PyCliWithdrawRegistration() {
    PyCliCtx* c = PyCliGetCtx();
    if (c->flags & (PYCLI_FLAG_WITHDRAW_PENDING | PYCLI_FLAG_JOIN_PENDING)) {
        PyCliPostError(PYCLI_NOTICE_ERROR, PYCLI_CODE_NOT_NOW);
        return;
    }
    if (!WithOwnParty("withdrawal")) return;
    if (PyCliSendEmpty(0xAA)) c->flags |= PYCLI_FLAG_WITHDRAW_PENDING;
}

void PyCliJoinBattle(u32 index, const wchar* text) {
    PyCliCtx* c = WithOwnParty("join battle");
    if (!c) return;
    u32 r = index != 0 && index < c->battles.count && c->battles.data[index] ? PYCLI_CODE_SENT : PYCLI_CODE_NOT_NOW;
    if (c->flags & PYCLI_FLAGS_PENDING) {
        Refuse(PYCLI_CODE_PENDING);
        return;
    }
    u32 code = PYCLI_CODE_NOT_NOW;
    if ((c->flags & PYCLI_FLAG_LOBBY_OPEN) && c->registration == 0) code = Leader(c) ? r : PYCLI_CODE_LEADER_ONLY;
    if (code != PYCLI_CODE_SENT) {
        Refuse(code);
        return;
    }
    if (PyCliSendJoin(index, text ? text : u"")) c->flags |= PYCLI_FLAG_JOIN_PENDING;
}

void PyCliJoinBattleByKey(u32 key) {
    if (!WithOwnParty("join battle")) return;
    u32 cursor = 0;
    while (const PyCliBattleEntry* e = PyCliNextBattleEntry(&cursor)) {
        if (e->key != key) continue;
        PyCliJoinBattle(e->index, u"");
        return;
    }
    PyCliJoinBattle(0, u"");
}

void PyCliRegister(u8 option) { PyCliRegisterForMap(PYCLI_MAP_NONE, 0, option); }

void PyCliRegisterForMap(u32 mapId, u32 value, u8 option) {
    PyCliCtx* c = PyCliGetCtx();
    u32 code = c->registration ? PYCLI_CODE_NOT_NOW : (Leader(c) ? PYCLI_CODE_SENT : PYCLI_CODE_LEADER_ONLY);
    if (c->flags & PYCLI_FLAGS_PENDING) code = PYCLI_CODE_PENDING;
    if (code != PYCLI_CODE_SENT) {
        Refuse(code);
        return;
    }
    if (!WithOwnParty("registration")) return;
    if (PyCliSendRegister(mapId, value, option)) c->flags |= PYCLI_FLAG_JOIN_PENDING;
}

void PyCliAcceptOffer() {
    PyCliCtx* c = PyCliGetCtx();
    if (!Leader(c) || !(c->flags & PYCLI_FLAG_OFFER) || (c->flags & PYCLI_FLAGS_PENDING) || c->registration) return;
    if (PyCliSendEmpty(0xAE)) c->flags |= PYCLI_FLAG_JOIN_PENDING;
}

void PyCliKickPlayer(u32 player) { LeaderWord(0xAF, player); }

void PyCliKickHenchman(u32 agentId) { LeaderWord(0xB0, agentId); }

void PyCliSetMarked(u8 on) {
    if (!WithOwnParty("mark")) return;
    PyCliSendWord(0xB6, on);
}

void PyCliTravelGuildHall(const u8 guildId[16], u8 option) { PyCliSendGuildHall(guildId, option); }

void PyCliTravelMap(u32 mapId, u8 region, u16 district, u8 language, u8 option) {
    PyCliSendTravelMap(mapId, region, district, language, option);
}

void PyCliTravelDefault(u8 option) { PyCliSendWord(0xB9, option); }
