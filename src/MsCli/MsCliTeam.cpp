// The teams of a battle instance (by party id, with their party or guild data), the score
// lines of the match, and the coloured screen messages of the server's team events.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstColor.h"
#include "MsCli/MsCliInt.h"
#include "PyCli/PyCli.h"

namespace {

const char kSrc[] = "MsCli";

const u32 kGreen = 0xFF00FF00;
const u32 kRed = 0xFFFF0000;
const u32 kWhite = 0xFFFFFFFF;
const u32 kTextNoTeam = 3;

// The array is indexed directly by party id and may have gaps, so null comes back both for an id
// past the end and for a slot no team has filled.
MsnTeamRec* ByParty(MsCliCtx* c, u32 partyId) {
    return partyId < c->teamsByParty.count ? c->teamsByParty.data[partyId] : nullptr;
}

// Several parties can share a team id; occurrence picks among them in order of arrival. It is
// decremented on matching ids alone, because && stops at a mismatch: with occurrence 1 the first
// match is passed over and the second returned.
MsnTeamRec* ByTeam(MsCliCtx* c, u32 teamId, u32 occurrence) {
    for (u32 i = 0; i < c->teams.count; i++)
        if (c->teams.data[i]->teamId == teamId && occurrence-- == 0) return c->teams.data[i];
    return nullptr;
}

// The teams are a battle instance's. In any other instance the queries answer as for no team:
// the server may have the player observe a game of another kind, whose windows still ask.
MsCliCtx* BattleCtx() {
    MsCliCtx* c = MsCliGetCtx();
    return c->instanceType == MSCLI_INSTANCE_BATTLE ? c : nullptr;
}

const MsnTeamRec* PartyTeam(u32 partyId) {
    MsCliCtx* c = BattleCtx();
    return c ? ByParty(c, partyId) : nullptr;
}

// Null and empty text both become null, so a score record holds either a real copy that it owns or
// nothing.
wchar* CopyOrNull(const wchar* text) { return text && text[0] ? StrDupW(text) : nullptr; }

// Null is accepted because slots of the score array may be empty.
void FreeScore(MsnScoreRec* s) {
    if (!s) return;
    MemFree(s->text);
    MemFree(s->text2);
    MemFree(s);
}

MsnScoreRec* Score(MsCliCtx* c, u32 index) { return index < c->scores.count ? c->scores.data[index] : nullptr; }

}  // namespace

// ---- the server's changes ----

bool MsnTeamAdd(MsCliCtx* c, u32 partyId, u32 teamId, u32 flags, u32 colour, u32 number, const wchar* name) {
    // A party id that already has a team is refused, and the first record stays unchanged.
    if (ByParty(c, partyId)) return false;
    MsnTeamRec* t = (MsnTeamRec*)MemAlloc(sizeof(MsnTeamRec), MEM_FLAG_ZERO, kSrc, __LINE__);
    t->teamId = teamId;
    t->partyId = partyId;
    t->flags = flags;
    t->colour = colour;
    t->number = number;
    StrCopyW(t->name, name, 20);
    // The id is the index, so party 5 needs a count of 6. The slots skipped on the way must read
    // as null for ByParty to work.
    c->teamsByParty.GrowCount(partyId + 1, true);
    c->teamsByParty.data[partyId] = t;
    // Both arrays hold the same record: teamsByParty for lookup by id, teams for walking in order
    // of arrival. MsnTeamClear frees it through teams.
    c->teams.Add(t);
    return true;
}

// Works on a team already added with the party flag, and returns false otherwise. The data block
// is allocated on the first call and overwritten by later ones.
bool MsnTeamSetParty(MsCliCtx* c, u32 partyId, u32 value, u32 value2, const wchar* name) {
    MsnTeamRec* t = ByParty(c, partyId);
    if (!t || !(t->flags & MSN_TEAM_PARTY_DATA)) return false;
    if (!t->party) t->party = (MsnTeamPartyData*)MemAlloc(sizeof(MsnTeamPartyData), MEM_FLAG_ZERO, kSrc, __LINE__);
    t->party->value = value;
    t->party->value2 = value2;
    StrCopyW(t->party->name, name, 20);
    return true;
}

bool MsnTeamSetGuild(MsCliCtx* c, u32 partyId, const u32 cape[7], u32 value, u32 value2, const wchar* guildName,
                     const wchar* tag) {
    MsnTeamRec* t = ByParty(c, partyId);
    if (!t || !(t->flags & MSN_TEAM_GUILD_DATA)) return false;
    if (!t->guild) t->guild = (MsnTeamGuildData*)MemAlloc(sizeof(MsnTeamGuildData), MEM_FLAG_ZERO, kSrc, __LINE__);
    t->guild->value = value;
    t->guild->value2 = value2;
    // The size is taken from the destination, since the cape parameter is really a pointer and its
    // sizeof would be a pointer's size.
    memcpy(t->guild->cape, cape, sizeof t->guild->cape);
    StrCopyW(t->guild->guildName, guildName, 32);
    StrCopyW(t->guild->tag, tag, 5);
    return true;
}

// Puts a new line at the index, replacing and freeing whatever was there. The texts are copied, so
// the caller keeps its own.
void MsnScoreAdd(MsCliCtx* c, u32 index, u32 flags, u32 limit, const wchar* text, u32 value, const wchar* text2,
                 u32 value2, u32 byte1, u32 byte2) {
    c->scores.GrowCount(index + 1, true);
    FreeScore(c->scores.data[index]);
    MsnScoreRec* s = (MsnScoreRec*)MemAlloc(sizeof(MsnScoreRec), MEM_FLAG_ZERO, kSrc, __LINE__);
    s->flags = flags;
    s->limit = limit;
    s->text = CopyOrNull(text);
    s->value = value;
    s->text2 = CopyOrNull(text2);
    s->value2 = value2;
    s->byte1 = byte1;
    s->byte2 = byte2;
    // A timer starts running as soon as it is added. The time field has two meanings: the starting
    // clock value while MSN_SCORE_RUNNING is set, and the elapsed milliseconds while it is not.
    if (flags & MSN_SCORE_TIMER) {
        s->time = TimeGetMs();
        s->flags |= MSN_SCORE_RUNNING;
    }
    // The slot is filled before the notice goes out, so a handler that asks for this index finds
    // the new line.
    c->scores.data[index] = s;
    MsCliScoreNotice n = {index, s};
    MsCliPost(MSCLI_NOTICE_SCORE, &n);
}

void MsnScoreRemove(MsCliCtx* c, u32 index) {
    if (MsnScoreRec* s = Score(c, index)) {
        FreeScore(s);
        // The slot is emptied rather than closed up, so the other lines keep their indexes. The
        // notice below is posted even if the slot was already empty.
        c->scores.data[index] = nullptr;
    }
    MsCliPost(MSCLI_NOTICE_SCORE_REMOVED, &index);
}

void MsnScoreResume(MsCliCtx* c, u32 index) {
    MsnScoreRec* s = Score(c, index);
    if (!s || !(s->flags & MSN_SCORE_TIMER) || (s->flags & MSN_SCORE_RUNNING)) return;
    // Turns the stored elapsed time back into a start time. Stopped at 4000 and resumed at clock
    // 100000, it becomes 96000, so MsCliScoreGetTime carries on from 4000.
    s->time = TimeGetMs() - s->time;
    s->flags |= MSN_SCORE_RUNNING;
}

// The caller's elapsed value replaces the start time, and the line then holds still until
// MsnScoreResume. Lines that are not running timers are left as they are.
void MsnScoreStop(MsCliCtx* c, u32 index, u32 elapsed) {
    MsnScoreRec* s = Score(c, index);
    const u32 both = MSN_SCORE_TIMER | MSN_SCORE_RUNNING;
    if (!s || (s->flags & both) != both) return;
    s->time = elapsed;
    s->flags &= ~MSN_SCORE_RUNNING;
}

void MsnTeamClear(MsCliCtx* c) {
    for (u32 i = 0; i < c->teams.count; i++) {
        MsnTeamRec* t = c->teams.data[i];
        MemFree(t->party);
        MemFree(t->guild);
        MemFree(t);
    }
    c->teams.FreeStorage();
    // These pointers are the records just freed through teams, so only the array itself is
    // released.
    c->teamsByParty.FreeStorage();
    for (u32 i = 0; i < c->scores.count; i++) FreeScore(c->scores.data[i]);
    c->scores.FreeStorage();
}

// ---- queries ----

u32 MsCliTeamCount() {
    const MsCliCtx* c = BattleCtx();
    return c ? c->teams.count : 0;
}

bool MsCliTeamExists(u32 teamId) { return ByTeam(MsCliGetCtx(), teamId, 0) != nullptr; }

// Raising occurrence from 0 walks the parties that share a team id; a result of 0 means there are
// no more.
u32 MsCliTeamFindParty(u32 teamId, u32 occurrence) {
    MsCliCtx* c = BattleCtx();
    const MsnTeamRec* t = c ? ByTeam(c, teamId, occurrence) : nullptr;
    return t ? t->partyId : 0;
}

// Appends to the caller's array without emptying it, one entry per party, so a team id shared by
// two parties appears twice.
void MsCliTeamListIds(Array<u32>* out) {
    const MsCliCtx* c = BattleCtx();
    for (u32 i = 0; c && i < c->teams.count; i++) out->Add(c->teams.data[i]->teamId);
}

const CodedString* MsCliTeamGetName(u32 partyId) {
    const MsnTeamRec* t = PartyTeam(partyId);
    if (!t) return TextFromId(kTextNoTeam);
    // The party's or guild's data may not have arrived yet: the team's own name stands in.
    if ((t->flags & MSN_TEAM_PARTY_DATA) && t->party) return TextFormat(8, 7u, t->party->name, 0u);
    if ((t->flags & MSN_TEAM_GUILD_DATA) && t->guild)
        return TextFormat(2654, 7u, t->guild->guildName, 8u, t->guild->tag, 0u);
    return TextFormat(2656, 7u, t->name, 0u);
}

u32 MsCliTeamGetValue(u32 partyId) {
    const MsnTeamRec* t = PartyTeam(partyId);
    return t ? t->colour : 0;
}

// The flag decides which block is read. A party team whose data has not arrived gives 0 and does
// not fall through to the guild's, unlike the name lookup.
u32 MsCliTeamGetDataValue(u32 partyId) {
    const MsnTeamRec* t = PartyTeam(partyId);
    if (!t) return 0;
    if (t->flags & MSN_TEAM_PARTY_DATA) return t->party ? t->party->value : 0;
    if (t->flags & MSN_TEAM_GUILD_DATA) return t->guild ? t->guild->value : 0;
    return 0;
}

u32 MsCliTeamGetDataValue2(u32 partyId) {
    const MsnTeamRec* t = PartyTeam(partyId);
    if (!t) return 0;
    if (t->flags & MSN_TEAM_PARTY_DATA) return t->party ? t->party->value2 : 0;
    if (t->flags & MSN_TEAM_GUILD_DATA) return t->guild ? t->guild->value2 : 0;
    return 0;
}

// Null unless the team has both the cape flag and its guild data. The seven values stay in the
// team record, so the pointer is good until the teams are cleared.
const u32* MsCliTeamGetGuild(u32 partyId) {
    const MsnTeamRec* t = PartyTeam(partyId);
    return t && (t->flags & MSN_TEAM_CAPE_SHOWN) && t->guild ? t->guild->cape : nullptr;
}

u32 MsCliTeamGetNumber(u32 partyId) {
    const MsnTeamRec* t = PartyTeam(partyId);
    return t ? t->number : MSCLI_TEAM_NUMBER_DEFAULT;
}

u32 MsCliTeamGetRank(u32 partyId) { return MsCliTeamGetDataValue(partyId); }

u32 MsCliTeamGetRating(u32 partyId) { return MsCliTeamGetDataValue2(partyId); }

u32 MsCliTeamGetTerritory(u32 partyId) { return MsCliTeamGetNumber(partyId); }

u32 MsCliScoreGetTime(u32 index) {
    const MsnScoreRec* s = Score(MsCliGetCtx(), index);
    if (!s || !(s->flags & MSN_SCORE_TIMER)) return 0;
    u32 elapsed = (s->flags & MSN_SCORE_RUNNING) ? TimeGetMs() - s->time : s->time;
    if (s->limit == 0) return elapsed;
    // With a limit the timer counts down: limit 60000 and elapsed 45000 give 15000. Past the limit
    // the answer stays 0, where a bare unsigned subtraction would wrap to a huge number.
    return elapsed < s->limit ? s->limit - elapsed : 0;
}

// ---- team events ----

namespace {

enum : u32 { NONE = 0 };

// One cell of the event table: the text (NONE for no message), whether the team name is its
// parameter 10, and the colour (0 for the base colour).
struct EventCell {
    u32 text;
    bool named;
    u32 colour;
};
struct EventRow {
    EventCell observing;
    EventCell own;
    EventCell other;
};
// The row index is the event number, so the order of rows matters and the bound in
// MsCliTeamEventText has to match the row count. Event 13 has no text in any column and shows
// nothing.
const EventRow kEvents[18] = {
    {{NONE, false, 0}, {2628, false, kRed}, {NONE, false, 0}},
    {{NONE, false, 0}, {2629, false, kRed}, {NONE, false, 0}},
    {{2632, true, 0}, {2630, false, 0}, {2631, false, 0}},
    {{54520, true, 0}, {37712, false, 0}, {54519, false, 0}},
    {{2638, true, 0}, {2636, false, 0}, {2638, true, 0}},
    {{2635, true, 0}, {2633, false, 0}, {2634, false, 0}},
    {{2640, true, 0}, {2639, false, kRed}, {NONE, false, 0}},
    {{2641, false, kWhite}, {2641, false, kWhite}, {2641, false, kWhite}},
    {{2642, false, kWhite}, {2642, false, kWhite}, {2642, false, kWhite}},
    {{2645, true, 0}, {2643, false, 0}, {2644, false, 0}},
    {{28139, false, 0}, {28139, false, 0}, {28139, false, 0}},
    {{54747, true, kWhite}, {54746, false, kRed}, {54745, false, kGreen}},
    {{58608, false, kWhite}, {58608, false, kRed}, {58608, false, kGreen}},
    {{NONE, false, 0}, {NONE, false, 0}, {NONE, false, 0}},
    {{2646, false, kWhite}, {2646, false, kWhite}, {2646, false, kWhite}},
    {{2647, false, kWhite}, {2647, false, kWhite}, {2647, false, kWhite}},
    {{2649, true, 0}, {2648, false, 0}, {NONE, false, 0}},
    {{2651, true, 0}, {2650, false, 0}, {NONE, false, 0}},
};

}  // namespace

// Team 0 means an event without a team, while a nonzero id that is not found drops the message.
// The table gives text and colour by the player's point of view, and observing takes precedence
// over own and other.
void MsCliTeamEventText(u32 event, u32 teamId) {
    if (event >= 18) return;
    MsCliCtx* c = MsCliGetCtx();
    const MsnTeamRec* team = teamId ? ByTeam(c, teamId, 0) : nullptr;
    if (teamId && !team) return;
    bool observing = (c->instanceFlags & MSCLI_INSTANCE_FLAG_OBSERVING) != 0;
    const MsnTeamRec* ownRec = ByParty(c, PyCliGetParty());
    // Team ids are compared, not records, so another party on the player's team also counts as
    // own. Without a team this is false, and a player who is not observing gets the "other"
    // column.
    bool own = team && ownRec && team->teamId == ownRec->teamId;

    u32 base;
    // An observer sees the event in its team's colour, or green if the team has none or the event
    // has no team. Otherwise green marks the own team and red the rest.
    if (observing && team) base = team->colour ? ConstColorGetTeamAlt(team->colour) : kGreen;
    else base = own || observing ? kGreen : kRed;

    const EventRow& row = kEvents[event];
    EventCell cell = observing ? row.observing : own ? row.own : row.other;
    if (cell.text == NONE) return;
    u32 colour = cell.colour ? cell.colour : base;
    if (observing) {
        // Observing while the event's team is the player's own: event 4 switches to the own
        // column's text, and events 11 and 12 turn from the table's white to red.
        if (event == 4 && own) cell = {2636, false, 0};
        if ((event == 11 || event == 12) && own) colour = kRed;
    }

    // The parameter is the name of the team's colour, not the name kept in the team record; a
    // missing team or colour 0 gives the no-team text.
    const CodedString* name =
        team && team->colour ? TextFromId(ConstColorGetTeamNameId(team->colour)) : TextFromId(kTextNoTeam);
    const CodedString* text = cell.named ? TextFormat(cell.text, 10u, name, 0u) : TextFromId(cell.text);
    const CodedString* second = nullptr;
    if (event == 14) {
        second = TextFromId(2653);
    } else if ((event == 16 || event == 17) && !observing && own) {
        // The map id is checked before the type lookup; one out of range counts as type 0, which
        // adds no second line.
        u32 mapType = c->mapId < MSCLI_MAP_COUNT ? MsCliMapType(c->mapId) : 0;
        if (mapType != 0 && mapType != 3 && mapType != 16) second = TextFormat(2652, 1u, c->teamEventCount, 0u);
    }
    MsCliScreenMessage n = {text, second, 0, -1.0f, colour};
    MsCliPost(MSCLI_NOTICE_SCREEN_MESSAGE, &n);
}
