// The guild channel on the game connection: 13 requests (0xBA-0xC6) and 31 server messages
// (0x119-0x137). A handler stub reads its decoded record and changes the guild model; a
// message naming a guild the table does not hold, or a kind the model has no place for, is
// logged and dropped. No guild message fails the connection.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "CommCli/CommCli.h"
#include "GuCli/GuCliInt.h"
#include "Net/Gc/GcModuleMsg.h"
#include "Text/Text.h"

namespace {

// The own character's name comes from the mission client above this one, which registers it.
const wchar* (*s_characterName)() = nullptr;
// Yields an empty string when no call is registered or it returns null, so the handlers can copy
// the result without a test.
const wchar* OwnCharacterName() {
    const wchar* name = s_characterName ? s_characterName() : nullptr;
    return name ? name : u"";
}

const char kSrc[] = "GuCliApi";
const char kModule[] = "GuCli";
const u32 kTagField = 6;  // tags arrive as wstr[6]

// ---- request records ----

struct ReqName {
    // Shared by the five requests that carry just a person's name: 0xBA, 0xBB, 0xBF, 0xC1 and
    // 0xC4. The sender puts the one meant into `code`.
    u32 code;
    u32 t;
    wchar name[GUCLI_PERSON_CHARS];
};
struct ReqInvite {
    u32 code;
    u32 t;
    wchar name[GUCLI_NAME_CHARS];
    u32 kind;
};
struct ReqAnswer {
    u32 code;
    u32 t;
    u8 guid[16];
    u32 kind;
};
struct ReqIndex {
    u32 code;
    u32 t;
    u32 guildId;
};
struct ReqTransaction {
    u32 code;
    u32 t;
};
struct ReqMotd {
    u32 code;
    u32 t;
    wchar text[GUCLI_MOTD_CHARS];
};
struct ReqNamedC6 {
    u32 code;
    u32 t;
    // The kind stands before the name here, the other way round from ReqInvite, matching the order
    // of entries in kOutC6.
    u32 kind;
    wchar name[GUCLI_NAME_CHARS];
};

// ---- server message records ----

using namespace GcModuleRecords;

struct RecAlliance {
    u32 code;
    u32 guildId;
    u8 guid[16];
    u32 relation;
    u32 value;
};
struct RecGuid {
    u32 code;
    u8 guid[16];
};
struct RecLocation {
    u32 code;
    u32 key;
    u32 value;
    u32 kind;
    u32 word;
    wchar name[GUCLI_NAME_CHARS];
    wchar tag[kTagField];
    u32 cape[GUCLI_CAPE_FIELDS];
};
struct RecHistory {
    u32 code;
    u32 time;
    wchar text[GUCLI_NOTE_CHARS];
};
struct RecJoined {
    u32 code;
    u32 guildId;
    u8 guid[16];
    u32 rank;
};
struct RecShort {
    u32 code;
    u32 guildId;
    u8 guid[16];
    wchar name[GUCLI_NAME_CHARS];
    wchar tag[kTagField];
    u32 level;
    u32 cape[GUCLI_CAPE_FIELDS];
    u32 allegiance;
    u32 score;
    u32 flags;
};
struct RecFull {
    u32 code;
    u32 guildId;
    u8 guid[16];
    wchar name[GUCLI_NAME_CHARS];
    wchar tag[kTagField];
    u32 level;
    u32 territory;
    u32 cape[GUCLI_CAPE_FIELDS];
    u32 allegiance;
    u32 score;
    u32 numberC;
    u32 numberB;
    u32 numberA;
    u32 flags;
};
struct RecInvitation {
    u32 code;
    u8 guid[16];
    wchar guildName[GUCLI_NAME_CHARS];
    wchar tag[kTagField];
    wchar inviter[GUCLI_PERSON_CHARS];
    u32 value1;
    u32 value2;
    u32 kind;
};
struct RecInvitationGone {
    u32 code;
    u8 guid[16];
    u32 kind;
};
struct RecMember {
    u32 code;
    wchar name[GUCLI_PERSON_CHARS];
    wchar displayName[GUCLI_PERSON_CHARS];
    wchar sponsor[GUCLI_PERSON_CHARS];
    wchar note[GUCLI_NOTE_CHARS];
    // On12A does not read this word, but it has its own entry in kIn12A. Removing it from the
    // record alone would shift the fields after it against the format.
    u32 unused;
    u32 valueA;
    u32 date;
    u32 status;
    u32 kind;
};
struct RecName {
    u32 code;
    wchar name[GUCLI_PERSON_CHARS];
};
struct RecNote {
    u32 code;
    // Holds the place of the first entry of kIn12E; On12E reads only the note.
    u32 unused;
    wchar note[GUCLI_NOTE_CHARS];
};
struct RecMotd {
    u32 code;
    wchar text[GUCLI_MOTD_CHARS];
    wchar author[GUCLI_PERSON_CHARS];
};

GuCliCtx* Ctx() { return GuCliGetCtx(); }

// Logs and returns 1, the value every handler here returns, so a dropped message looks like a
// handled one to the connection. Handlers can therefore return its result directly.
int Drop(u32 code, const char* why, u32 value) {
    LogPrintf(2, "GuCli: message 0x%X dropped: %s %u", code, why, value);
    return 1;
}

// A player without a guild has id 0, so 0 is ruled out first. Otherwise a message with id 0 would
// count as being about the player's own guild.
bool Own(const GuCliCtx* c, u32 id) { return c->playerGuildId != 0 && id == c->playerGuildId; }

// The record a message about a guild id changes; logged and null when the table lacks it.
GuCliGuild* Record(GuCliCtx* c, u32 code, u32 id) {
    // Guild ids index the table directly. Id 0, an id past the end and an empty entry all end up
    // as null.
    GuCliGuild* g = id && id < c->guilds.byId.count ? c->guilds.byId.data[id] : nullptr;
    if (!g) Drop(code, "no such guild", id);
    return g;
}

// ---- alliance ----

int On119(void* r, void*) {
    const RecAlliance* m = (const RecAlliance*)r;
    GuCliCtx* c = Ctx();
    // The same lookup as Record with a different log line. An unknown guild is not added to the
    // alliance either, since its flag below would have no record to go in.
    GuCliGuild* g = m->guildId && m->guildId < c->guilds.byId.count ? c->guilds.byId.data[m->guildId] : nullptr;
    if (!g) {
        LogPrintf(2, "Guild: %d Rank: %d", (int)m->guildId, (int)m->relation);
        return 1;
    }
    // Relation 2 also removes the alliance invitations, before the entry itself is added.
    if (m->relation == 2) GuCliInvitationRemoveKind(c, GUCLI_INVITE_ALLIANCE);
    GuCliAllianceAdd(c, m->guildId, m->guid, m->relation, m->value);
    g->flags |= GUCLI_GUILD_IN_ALLIANCE;
    return 1;
}

int On11A(void* r, void*) {
    const RecGuid* m = (const RecGuid*)r;
    GuCliCtx* c = Ctx();
    // The flag set by On119 is cleared even when the alliance list has no entry for the guid,
    // which is why this comes before the entry is looked up.
    if (GuCliGuild* g = GuCliGuildFindGuid(c, m->guid)) g->flags &= ~GUCLI_GUILD_IN_ALLIANCE;
    GuCliAllianceEntry* e = GuCliAllianceFindGuid(c, m->guid);
    if (!e) return 1;
    // When the guid is the player's own guild, the whole list goes, as the remaining entries
    // describe an alliance it is no longer in. Any other guid removes just its own entry.
    if (memcmp(m->guid, c->playerGuid, 16) == 0) GuCliAllianceClear(c);
    else GuCliAllianceRemove(c, e);
    return 1;
}

// ---- locations, rank, history ----

int On11D(void* r, void*) {
    const RecLocation* m = (const RecLocation*)r;
    // GuCliLocationAdd refuses kinds above 1, and its false is what turns into the logged drop.
    if (!GuCliLocationAdd(Ctx(), m->key, m->value, m->name, m->tag, m->kind, m->word, m->cape))
        return Drop(m->code, "no such location kind", m->kind);
    return 1;
}

int On11E(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    // The list is sorted before the notice goes out, so a listener can call GuCliLocationGet at
    // once.
    GuCliLocationComplete(Ctx(), m->a, m->b);
    GuCliPost(GUCLI_NOTICE_LOCATIONS, nullptr);
    return 1;
}

int On120(void* r, void*) {
    u32 rank = ((RecWord*)r)->value;
    Ctx()->rank = rank;
    GuCliPostWord(GUCLI_NOTICE_RANK, rank);
    return 1;
}

int On11F(void*, void*) {
    Ctx()->infoComplete = 1;
    GuCliPost(GUCLI_NOTICE_INFO_COMPLETE, nullptr);
    return 1;
}

int On122(void* r, void*) {
    const RecHistory* m = (const RecHistory*)r;
    GuCliHistoryAdd(Ctx(), m->time, m->text);
    return 1;
}

// ---- guild records ----

int On121(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    GuCliCtx* c = Ctx();
    GuCliGuild* g = Record(c, m->code, m->a);
    if (!g) return 1;
    g->numberC = m->b;
    // The record changes for whichever guild is named, but the notice carries just the number and
    // no id, so it is posted for the player's own guild alone. On128 and On133 work the same way.
    if (Own(c, m->a)) GuCliPostWord(GUCLI_NOTICE_NUMBER_C, m->b);
    return 1;
}

int On11B(void* r, void*) {
    const RecJoined* m = (const RecJoined*)r;
    GuCliCtx* c = Ctx();
    // The guild must already be in the table, because the notice takes its name, tag and cape from
    // the record. If it is not, the player's guild id, guid and rank stay as they were.
    GuCliGuild* g = Record(c, m->code, m->guildId);
    if (!g) return 1;
    c->playerGuildId = m->guildId;
    memcpy(c->playerGuid, m->guid, 16);
    c->rank = m->rank;
    GuCliInvitationDropKind(c, GUCLI_INVITE_MEMBER);
    StrCopyW(c->characterName, OwnCharacterName(), GUCLI_PERSON_CHARS);
    GuCliAllianceSetOwn(c, m->guildId);
    GuCliJoinedNotice n;
    // Name and tag point into the guild record, while the cape is copied into the notice.
    n.name = g->name;
    n.tag = g->tag;
    memcpy(n.cape, g->cape, sizeof n.cape);
    GuCliPost(GUCLI_NOTICE_JOINED, &n);
    return 1;
}

int On11C(void*, void*) {
    // Leaves the guild and takes the character name afresh, but keeps the invitations and the
    // travel word. On134 clears those two and leaves the name alone; both post the same notice.
    GuCliCtx* c = Ctx();
    GuCliLeaveGuild(c);
    StrCopyW(c->characterName, OwnCharacterName(), GUCLI_PERSON_CHARS);
    GuCliPost(GUCLI_NOTICE_CLEARED, nullptr);
    return 1;
}

int On123(void* r, void*) {
    const RecShort* m = (const RecShort*)r;
    GuCliGuildSetShort(Ctx(), m->guildId, m->guid, m->name, m->tag, m->level, m->cape, m->allegiance, m->score,
                       m->flags);
    // The notice carries only the id, so it follows the update and a listener can then look up the
    // new record. On124 does the same.
    GuCliPostWord(GUCLI_NOTICE_SHORT_RECORD, m->guildId);
    return 1;
}

int On124(void* r, void*) {
    const RecFull* m = (const RecFull*)r;
    GuCliGuildSetFull(Ctx(), m->guildId, m->guid, m->name, m->tag, m->level, m->territory, m->cape, m->allegiance,
                      m->score, m->numberC, m->numberB, m->numberA, m->flags);
    GuCliPostWord(GUCLI_NOTICE_FULL_RECORD, m->guildId);
    return 1;
}

int On125(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    GuCliCtx* c = Ctx();
    GuCliGuild* g = Record(c, m->code, m->a);
    if (!g) return 1;
    g->allegiance = m->b;
    g->score = m->c;
    if (Own(c, m->a)) {
        // Allegiance and score go out as a pair without a guild id, hence the test for the
        // player's own guild.
        u32 payload[2] = {m->b, m->c};
        GuCliPost(GUCLI_NOTICE_ALLEGIANCE, payload);
    }
    return 1;
}

int On128(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    GuCliCtx* c = Ctx();
    GuCliGuild* g = Record(c, m->code, m->a);
    if (!g) return 1;
    g->numberA = m->b;
    if (Own(c, m->a)) GuCliPostWord(GUCLI_NOTICE_NUMBER_A, m->b);
    return 1;
}

int On129(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    GuCliGuild* g = Record(Ctx(), m->code, m->a);
    if (!g) return 1;
    g->level = m->b;
    // Unlike the number notices, this one is posted for any guild in the table, so the id travels
    // with the level.
    u32 payload[2] = {m->a, m->b};
    GuCliPost(GUCLI_NOTICE_LEVEL, payload);
    return 1;
}

int On131(void* r, void*) {
    u32 map = ((RecWord*)r)->value;
    Ctx()->hallMap = map;
    GuCliPostWord(GUCLI_NOTICE_HALL, map);
    return 1;
}

int On133(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    GuCliCtx* c = Ctx();
    GuCliGuild* g = Record(c, m->code, m->a);
    if (!g) return 1;
    g->numberB = m->b;
    if (Own(c, m->a)) GuCliPostWord(GUCLI_NOTICE_NUMBER_B, m->b);
    return 1;
}

int On134(void*, void*) {
    GuCliCtx* c = Ctx();
    GuCliLeaveGuild(c);
    // Goes back to 0 so that On136, which otherwise only raises the word, starts afresh.
    c->travelWord = 0;
    GuCliInvitationClear(c);
    GuCliPost(GUCLI_NOTICE_CLEARED, nullptr);
    return 1;
}

int On137(void*, void*) {
    GuCliPost(GUCLI_NOTICE_137, nullptr);
    return 1;
}

// ---- invitations ----

int On126(void* r, void*) {
    const RecInvitation* m = (const RecInvitation*)r;
    // Tested before the invitation is stored, so a kind outside the range never reaches the model.
    if (m->kind >= GUCLI_INVITE_KINDS) return Drop(m->code, "no such invitation kind", m->kind);
    // TimeGetMs stamps the invitation with the local time of arrival; the message's own two values
    // are passed on beside it.
    GuCliInvitationAdd(Ctx(), m->guid, m->kind, m->value1, m->value2, TimeGetMs(), m->inviter, m->guildName, m->tag);
    return 1;
}

int On127(void* r, void*) {
    const RecInvitationGone* m = (const RecInvitationGone*)r;
    GuCliInvitationRemove(Ctx(), m->guid, m->kind);
    return 1;
}

// ---- members ----

int On12A(void* r, void*) {
    const RecMember* m = (const RecMember*)r;
    // GuCliMemberAdd counts members in an array indexed by kind, so the range has to be checked
    // here.
    if (m->kind >= GUCLI_MEMBER_KINDS) return Drop(m->code, "no such member kind", m->kind);
    // A member sent with an empty display name is shown under the plain name instead.
    const wchar* display = m->displayName[0] ? m->displayName : m->name;
    GuCliMemberAdd(Ctx(), m->name, display, m->sponsor, m->note, m->valueA, TimeGetMs(), m->date, m->status, m->kind);
    return 1;
}

int On12B(void* r, void*) {
    GuCliMemberRemove(Ctx(), ((RecName*)r)->name);
    return 1;
}

int On12C(void* r, void*) {
    // This and the handlers for 0x12E, 0x12F and 0x130 only collect values and mark them with a
    // flag. The roster does not change until 0x12D names the member. A value sent twice before
    // that is overwritten by the later one.
    GuCliPendingUpdate* p = GuCliPendingGet(Ctx());
    // The record type is shared with 0x12B and 0x12D, but here its `name` holds the new display
    // name.
    StrCopyW(p->displayName, ((RecName*)r)->name, GUCLI_PERSON_CHARS);
    p->flags |= GUCLI_PENDING_DISPLAY;
    return 1;
}

int On12E(void* r, void*) {
    GuCliPendingUpdate* p = GuCliPendingGet(Ctx());
    StrCopyW(p->note, ((RecNote*)r)->note, GUCLI_NOTE_CHARS);
    p->flags |= GUCLI_PENDING_NOTE;
    return 1;
}

int On12F(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    GuCliPendingUpdate* p = GuCliPendingGet(Ctx());
    p->valueA = m->a;
    p->status = m->b;
    p->flags |= GUCLI_PENDING_STATUS;
    return 1;
}

int On130(void* r, void*) {
    u32 kind = ((RecWord*)r)->value;
    // Checked before GuCliPendingGet, so a bad kind neither creates a pending update nor sets the
    // flag. GuCliPendingApply later indexes the kind counters with this value without another
    // test.
    if (kind >= GUCLI_MEMBER_KINDS) return Drop(0x130, "no such member kind", kind);
    GuCliPendingUpdate* p = GuCliPendingGet(Ctx());
    p->kind = kind;
    p->flags |= GUCLI_PENDING_KIND;
    return 1;
}

int On12D(void* r, void*) {
    // Ends the sequence: the collected values go to the named member and the pending update is
    // freed, whether or not the member was found.
    GuCliPendingApply(Ctx(), ((RecName*)r)->name);
    return 1;
}

// ---- message of the day, results, travel word ----

int On132(void* r, void*) {
    const RecMotd* m = (const RecMotd*)r;
    GuCliCtx* c = Ctx();
    StrCopyW(c->motd, m->text, GUCLI_MOTD_CHARS);
    StrCopyW(c->author, m->author, GUCLI_PERSON_CHARS);
    // An empty text clears the stored message without a line in the chat. The stored copies are
    // used, so they must be filled first.
    if (c->motd[0]) CommCliPostText(10, TextFormat(532, 7u, c->author, 8u, c->motd, 0u));
    // With an empty text the author pointer is aimed at that same empty string, so listeners see
    // no author but never a null pointer.
    GuCliMotdNotice n = {c->motd, c->motd[0] ? c->author : c->motd};
    GuCliPost(GUCLI_NOTICE_MOTD, &n);
    return 1;
}

int On135(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    // Carries the same pair that Refuse in GuCliRequest.cpp posts for a request turned down
    // locally, so a listener handles both alike.
    GuCliResultNotice n = {m->a, m->b};
    GuCliPost(GUCLI_NOTICE_RESULT, &n);
    return 1;
}

int On136(void* r, void*) {
    u32 word = ((RecWord*)r)->value;
    GuCliCtx* c = Ctx();
    // Zero resets the word; any other value can only raise it. Holding 5, a 3 leaves 5, a 9 makes
    // it 9 and a 0 makes it 0, so a smaller value arriving late does not move it back.
    c->travelWord = word == 0 ? 0 : (word > c->travelWord ? word : c->travelWord);
    return 1;
}

// ---- the formats ----

const u32 kOutBA[] = {0xBA, 0x404, 0x1417};
// Each format starts with the message code and then has one entry per value of its record, in the
// order the fields are declared. A change to a record needs the matching change here, and the
// other way round.
const u32 kOutBB[] = {0xBB, 0x404, 0x1417};
const u32 kOutBC[] = {0xBC, 0x404, 0x2017, 0x104};
const u32 kOutBD[] = {0xBD, 0x404, 0x1005, 0x104};
const u32 kOutBE[] = {0xBE, 0x404, 0x1005, 0x104};
const u32 kOutBF[] = {0xBF, 0x404, 0x1417};
const u32 kOutC0[] = {0xC0, 0x404, 0x204};
const u32 kOutC1[] = {0xC1, 0x404, 0x1417};
const u32 kOutC3[] = {0xC3, 0x404};
const u32 kOutC2[] = {0xC2, 0x404};
const u32 kOutC4[] = {0xC4, 0x404, 0x1417};
const u32 kOutC5[] = {0xC5, 0x404, 0x10017};
const u32 kOutC6[] = {0xC6, 0x404, 0x104, 0x2017};

const u32 kIn119[] = {0x119, 0x204, 0x1005, 0x104, 0x404};
const u32 kIn11A[] = {0x11A, 0x1005};
// The cape array takes one entry per element: the last seven entries here fill RecLocation::cape.
// The same run of seven stands inside kIn123 and kIn124.
const u32 kIn11D[] = {0x11D, 0x204, 0x104, 0x104, 0x404, 0x2017, 0x617,
                      0x104, 0x104, 0x104, 0x104, 0x104, 0x204,  0x104};
const u32 kIn11E[] = {0x11E, 0x404, 0x104};
const u32 kIn120[] = {0x120, 0x104};
const u32 kIn11F[] = {0x11F};
const u32 kIn122[] = {0x122, 0x404, 0x4017};
const u32 kIn121[] = {0x121, 0x204, 0x404};
const u32 kIn11B[] = {0x11B, 0x204, 0x1005, 0x104};
const u32 kIn11C[] = {0x11C};
const u32 kIn123[] = {0x123, 0x204, 0x1005, 0x2017, 0x617, 0x104, 0x104, 0x104,
                      0x104, 0x104, 0x104,  0x204,  0x104, 0x104, 0x404, 0x104};
const u32 kIn124[] = {0x124, 0x204, 0x1005, 0x2017, 0x617, 0x104, 0x104, 0x104, 0x104, 0x104,
                      0x104, 0x104, 0x204,  0x104,  0x104, 0x404, 0x404, 0x404, 0x404, 0x104};
const u32 kIn125[] = {0x125, 0x204, 0x104, 0x404};
const u32 kIn128[] = {0x128, 0x204, 0x404};
const u32 kIn129[] = {0x129, 0x204, 0x104};
const u32 kIn131[] = {0x131, 0x204};
const u32 kIn133[] = {0x133, 0x204, 0x404};
const u32 kIn134[] = {0x134};
const u32 kIn137[] = {0x137};
const u32 kIn126[] = {0x126, 0x1005, 0x2017, 0x617, 0x1417, 0x404, 0x404, 0x104};
const u32 kIn127[] = {0x127, 0x1005, 0x104};
const u32 kIn12A[] = {0x12A, 0x1417, 0x1417, 0x1417, 0x4017, 0x404, 0x404, 0x404, 0x404, 0x104};
const u32 kIn12B[] = {0x12B, 0x1417};
const u32 kIn12C[] = {0x12C, 0x1417};
const u32 kIn12D[] = {0x12D, 0x1417};
const u32 kIn12E[] = {0x12E, 0x404, 0x4017};
const u32 kIn12F[] = {0x12F, 0x404, 0x404};
const u32 kIn130[] = {0x130, 0x104};
const u32 kIn132[] = {0x132, 0x10017, 0x1417};
const u32 kIn135[] = {0x135, 0x404, 0x104};
const u32 kIn136[] = {0x136, 0x404};

// Ties each request format to the record its sender fills. The sender passes sizeof of that
// record, so the type named here has to be the one used there.
const GcModuleOutFormat kOut[] = {
    GcModuleOut<ReqName>(kOutBA),        GcModuleOut<ReqName>(kOutBB),   GcModuleOut<ReqInvite>(kOutBC),
    GcModuleOut<ReqAnswer>(kOutBD),      GcModuleOut<ReqAnswer>(kOutBE), GcModuleOut<ReqName>(kOutBF),
    GcModuleOut<ReqIndex>(kOutC0),       GcModuleOut<ReqName>(kOutC1),   GcModuleOut<ReqTransaction>(kOutC3),
    GcModuleOut<ReqTransaction>(kOutC2), GcModuleOut<ReqName>(kOutC4),   GcModuleOut<ReqMotd>(kOutC5),
    GcModuleOut<ReqNamedC6>(kOutC6),
};
// Handlers get an untyped pointer and cast it, so the record type given here must match the cast
// in the handler beside it; the compiler does not check this.
const GcModuleInFormat kIn[] = {
    GcModuleIn<RecAlliance>(kIn119, On119),
    GcModuleIn<RecGuid>(kIn11A, On11A),
    GcModuleIn<RecLocation>(kIn11D, On11D),
    GcModuleIn<Rec2>(kIn11E, On11E),
    GcModuleIn<RecWord>(kIn120, On120),
    GcModuleIn<RecEmpty>(kIn11F, On11F),
    GcModuleIn<RecHistory>(kIn122, On122),
    GcModuleIn<Rec2>(kIn121, On121),
    GcModuleIn<RecJoined>(kIn11B, On11B),
    GcModuleIn<RecEmpty>(kIn11C, On11C),
    GcModuleIn<RecShort>(kIn123, On123),
    GcModuleIn<RecFull>(kIn124, On124),
    GcModuleIn<Rec3>(kIn125, On125),
    GcModuleIn<Rec2>(kIn128, On128),
    GcModuleIn<Rec2>(kIn129, On129),
    GcModuleIn<RecWord>(kIn131, On131),
    GcModuleIn<Rec2>(kIn133, On133),
    GcModuleIn<RecEmpty>(kIn134, On134),
    GcModuleIn<RecEmpty>(kIn137, On137),
    GcModuleIn<RecInvitation>(kIn126, On126),
    GcModuleIn<RecInvitationGone>(kIn127, On127),
    GcModuleIn<RecMember>(kIn12A, On12A),
    GcModuleIn<RecName>(kIn12B, On12B),
    GcModuleIn<RecName>(kIn12C, On12C),
    GcModuleIn<RecName>(kIn12D, On12D),
    GcModuleIn<RecNote>(kIn12E, On12E),
    GcModuleIn<Rec2>(kIn12F, On12F),
    GcModuleIn<RecWord>(kIn130, On130),
    GcModuleIn<RecMotd>(kIn132, On132),
    GcModuleIn<Rec2>(kIn135, On135),
    GcModuleIn<RecWord>(kIn136, On136),
};
// Both counts follow from the code ranges: 0xBA to 0xC6 is 13 codes and 0x119 to 0x137 is 31. A
// forgotten table line stops the build, though a doubled one in its place would not.
static_assert(sizeof(kOut) / sizeof(kOut[0]) == 13, "13 requests");
static_assert(sizeof(kIn) / sizeof(kIn[0]) == 31, "31 server messages");

}  // namespace

void GuCliRegister() { GcModuleRegister(kSrc, kOut, kIn); }

// ---- senders ----

bool GuCliSendNameRequest(u32 code, u32 t, const wchar* name) {
    ReqName r;
    // The whole fixed-size record is handed over, so it is zeroed first and the space behind a
    // short name holds no leftover stack bytes. A null name is sent as an empty one.
    memset(&r, 0, sizeof r);
    r.code = code;
    r.t = t;
    StrCopyW(r.name, name ? name : u"", GUCLI_PERSON_CHARS);
    return GcModuleSend(kModule, &r, sizeof r);
}

bool GuCliSendInvite(u32 t, const wchar* name, u32 kind) {
    ReqInvite r;
    memset(&r, 0, sizeof r);
    r.code = 0xBC;
    r.t = t;
    StrCopyW(r.name, name ? name : u"", GUCLI_NAME_CHARS);
    r.kind = kind;
    return GcModuleSend(kModule, &r, sizeof r);
}

bool GuCliSendInvitationAnswer(u32 code, u32 t, const u8 guid[16], u32 kind) {
    // Needs no zeroing, since all four fields are assigned in full below.
    ReqAnswer r;
    r.code = code;
    r.t = t;
    memcpy(r.guid, guid, 16);
    r.kind = kind;
    return GcModuleSend(kModule, &r, sizeof r);
}

bool GuCliSendGuildIndex(u32 t, u32 guildId) {
    ReqIndex r = {0xC0, t, guildId};
    return GcModuleSend(kModule, &r, sizeof r);
}

bool GuCliSendTransactionOnly(u32 code, u32 t) {
    // For the requests with nothing beyond the code and `t`: 0xC2 and 0xC3.
    ReqTransaction r = {code, t};
    return GcModuleSend(kModule, &r, sizeof r);
}

bool GuCliSendMotd(u32 t, const wchar* text) {
    ReqMotd r;
    memset(&r, 0, sizeof r);
    r.code = 0xC5;
    r.t = t;
    // As with names, a null text is sent as an empty one.
    StrCopyW(r.text, text ? text : u"", GUCLI_MOTD_CHARS);
    return GcModuleSend(kModule, &r, sizeof r);
}

bool GuCliSendNamedC6(u32 t, u32 kind, const wchar* name) {
    ReqNamedC6 r;
    memset(&r, 0, sizeof r);
    r.code = 0xC6;
    r.t = t;
    r.kind = kind;
    StrCopyW(r.name, name ? name : u"", GUCLI_NAME_CHARS);
    return GcModuleSend(kModule, &r, sizeof r);
}

// Null may be passed to unregister; OwnCharacterName then gives an empty string. Until a call is
// registered, On11B and On11C store an empty character name.
void GuCliSetCharacterNameCall(const wchar* (*name)()) { s_characterName = name; }
