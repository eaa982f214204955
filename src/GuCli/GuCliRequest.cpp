// The guild window's requests: each is gated by the player's rank or by the invitation it
// answers; a refused request sends nothing and is answered at once through the same notice
// that carries the server's results.
#include "GuCli/GuCliInt.h"

namespace {

// Hands the caller's `t` back with the result, so a local refusal can be matched to its request
// just like an answer from the server.
void Refuse(u32 t, u32 result) {
    GuCliResultNotice n = {t, result};
    GuCliPost(GUCLI_NOTICE_RESULT, &n);
}

// The rank test of a request: rank above `floor`.
bool RankAbove(u32 floor, u32 t) {
    // The floor itself is not enough: RankAbove(4, t) lets rank 5 through and refuses rank 4. A
    // refusal is posted from here, so callers only have to skip the send.
    if (GuCliGetPlayerRank() > floor) return true;
    Refuse(t, GUCLI_RESULT_RANK);
    return false;
}

// Turns the window's slot into the invitation's guid and kind, which are what the server is sent.
// If the slot no longer holds an invitation, nothing is sent. Accept and decline differ only in
// the code.
void Answer(u32 code, u32 slot, u32 t) {
    const GuCliInvitation* e = GuCliInvitationGet(slot);
    if (!e) {
        Refuse(t, GUCLI_RESULT_NO_INVITATION);
        return;
    }
    GuCliSendInvitationAnswer(code, t, e->guid, e->kind);
}

}  // namespace

void GuCliRequestMemberBA(const wchar* member, u32 t) {
    if (RankAbove(4, t)) GuCliSendNameRequest(0xBA, t, member);
}

void GuCliRequestMemberBB(const wchar* member, u32 t) {
    // Needs exactly the leader's rank, where the other rank tests set a lower bound.
    if (GuCliGetPlayerRank() != GUCLI_RANK_LEADER) {
        Refuse(t, GUCLI_RESULT_RANK);
        return;
    }
    GuCliSendNameRequest(0xBB, t, member);
}

// Leaving has no rank test, so members of any rank can send it.
void GuCliRequestLeaveGuild(u32 t) { GuCliSendTransactionOnly(0xC2, t); }

void GuCliInvitationAccept(u32 slot, u32 t) { Answer(0xBD, slot, t); }

void GuCliInvitationDecline(u32 slot, u32 t) { Answer(0xBE, slot, t); }

void GuCliRequestInviteGuild(const wchar* guildName, u32 t) {
    if (RankAbove(4, t)) GuCliSendInvite(t, guildName, GUCLI_INVITE_ALLIANCE);
}

void GuCliRequestInviteGuest(const wchar* player, u32 t) {
    if (RankAbove(3, t)) GuCliSendInvite(t, player, GUCLI_INVITE_GUEST);
}

void GuCliRequestInviteMember(const wchar* player, u32 t) {
    if (RankAbove(3, t)) GuCliSendInvite(t, player, GUCLI_INVITE_MEMBER);
}

void GuCliRequestMemberBF(const wchar* member, u32 t) {
    if (RankAbove(3, t)) GuCliSendNameRequest(0xBF, t, member);
}

void GuCliRequestAllianceGuild(u32 guildId, u32 t) {
    if (RankAbove(4, t)) GuCliSendGuildIndex(t, guildId);
}

void GuCliRequestMemberC1(const wchar* member, u32 t) {
    if (RankAbove(3, t)) GuCliSendNameRequest(0xC1, t, member);
}

void GuCliRequestLeaveAlliance(u32 t) {
    // Depends on the alliance and not on rank: it is sent only while the leader id differs from
    // the player's own guild id.
    if (GuCliAllianceGetLeaderId() != GuCliGetPlayerGuildId()) GuCliSendTransactionOnly(0xC3, t);
}

void GuCliRequestMemberC4(const wchar* member, u32 t) {
    if (RankAbove(3, t)) GuCliSendNameRequest(0xC4, t, member);
}

// Shares request 0xC6 with GuCliRequestNamedC6Kind2; only the fixed kind, 0 or 2, tells them
// apart.
void GuCliRequestNamedC6Kind0(const wchar* name, u32 t) {
    if (RankAbove(3, t)) GuCliSendNamedC6(t, 0, name);
}

void GuCliRequestNamedC6Kind2(const wchar* name, u32 t) {
    if (RankAbove(3, t)) GuCliSendNamedC6(t, 2, name);
}

void GuCliSetMotd(const wchar* text, u32 t) {
    if (RankAbove(3, t)) GuCliSendMotd(t, text);
}
