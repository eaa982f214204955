// The own character's info and values, the player records with their names, groups and values,
// the NPC records, and the chat text the service sends in pieces.
#include <math.h>
#include <string.h>

#include <algorithm>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "ChCli/ChCliAgent.h"
#include "ChCli/ChCliInt.h"
#include "ChCli/ChCliMsg.h"
#include "ChCli/CharData.h"
#include "ChCli/CharMsgInt.h"
#include "Fr/Fr.h"
#include "Text/Text.h"

namespace {

enum : u32 {
    NOTICE_SERVER_TEXT = 0x10000028,
    NOTICE_SERVER_TEXT_PAIR = 0x10000029,
    NOTICE_OWN_VALUE1 = 0x10000035,
    TEXT_PLAYER_NAME = 2729,
};

// The own character info with its owned name.
struct OwnInfo : ChCliOwnInfo {
    // The inherited name pointer refers to this string's storage, so the two have to change
    // together, and a plain copy of the struct would leave the copy's name pointing into the
    // original.
    std::u16string buffer;
    // The text is copied first and the pointer taken afterwards, because assigning to the buffer
    // can move its storage. A null or empty text both end as a null name, so readers have one case
    // to test.
    void SetName(const wchar* text) {
        buffer = text ? (const char16_t*)text : u"";
        name = buffer.empty() ? nullptr : (const wchar*)buffer.c_str();
    }
};

// The result borrows the string's storage and lasts only until that string is changed, moved or
// destroyed.
const wchar* OrNull(const std::u16string& s) { return s.empty() ? nullptr : (const wchar*)s.c_str(); }

}  // namespace

// The info is allocated as OwnInfo in ChCliMsgOnCharacterInfo, so the cast lets delete see the
// derived type and release the name buffer with it. Null is accepted, since deleting null does
// nothing.
void ChCliOwnInfoFree(ChCliOwnInfo* info) { delete static_cast<OwnInfo*>(info); }

// The info is created once. A second message is rejected instead of replacing it, so pointers
// already handed out with the notice stay valid; later changes go through the rename and values
// messages, which edit the same object.
void ChCliMsgOnCharacterInfo(const wchar* name, u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, u32 v6) {
    ChCliContext* c = ChCliGetCtx();
    if (c->ownInfo) return ChCliReject("message 0x31", "the own character info exists");
    OwnInfo* info = new OwnInfo();
    info->SetName(name);
    u32 values[6] = {v1, v2, v3, v4, v5, v6};
    for (u32 i = 0; i < 6; i++) info->values[i] = values[i];
    info->zero = 0;
    c->ownInfo = info;
    FrPostNotice(CHCLI_NOTICE_OWN_INFO, info, nullptr);
}

// Needs the info from ChCliMsgOnCharacterInfo. The listeners get the whole info, whose name may be
// null after an empty rename.
void ChCliMsgOnCharacterRename(const wchar* name) {
    ChCliContext* c = ChCliGetCtx();
    if (!c->ownInfo) return ChCliReject("message 0x32", "no own character info");
    static_cast<OwnInfo*>(c->ownInfo)->SetName(name);
    FrPostNotice(CHCLI_NOTICE_OWN_RENAMED, c->ownInfo, nullptr);
}

// Overwrites all six values at once, with the same precondition as the rename; the name is
// untouched.
void ChCliMsgOnCharacterValues(u32 v1, u32 v2, u32 v3, u32 v4, u32 v5, u32 v6) {
    ChCliContext* c = ChCliGetCtx();
    if (!c->ownInfo) return ChCliReject("message 0x33", "no own character info");
    u32 values[6] = {v1, v2, v3, v4, v5, v6};
    for (u32 i = 0; i < 6; i++) c->ownInfo->values[i] = values[i];
    FrPostNotice(CHCLI_NOTICE_OWN_VALUES, c->ownInfo, nullptr);
}

// The text goes on exactly as received, so a null or empty text reaches the listeners too, unlike
// in the pair message below.
void ChCliMsgOnServerText64(const wchar* text) { FrPostNotice(NOTICE_SERVER_TEXT, (void*)text, nullptr); }

// Empty texts are turned into null, so a listener can tell an absent text by the pointer alone.
// The seconds field is not part of the message and is sent as -1.
void ChCliMsgOnServerTextPair(const wchar* text8, const wchar* text128, u32 byte, u32 value) {
    struct {
        const wchar* text8;
        const wchar* text128;
        u32 byte;
        float seconds;
        u32 value;
    } n{text8 && *text8 ? text8 : nullptr, text128 && *text128 ? text128 : nullptr, byte, -1.0f, value};
    FrPostNotice(NOTICE_SERVER_TEXT_PAIR, &n, nullptr);
}

void ChCliMsgOnClientFlags(u32 flags) { ChCliGetCtx()->clientFlags = flags; }

// The context is written before the notice is posted, so a listener that reads it back finds the
// new value.
void ChCliMsgOnByte35(u32 value) {
    ChCliGetCtx()->ownValue1 = value;
    u32 n[1] = {value};
    FrPostNotice(NOTICE_OWN_VALUE1, n, nullptr);
}

void ChCliMsgOnOwnValue(u32 value) { ChCliGetCtx()->ownValue2 = value; }
void ChCliMsgOnContextValue(u32 value) { ChCliGetCtx()->ownValue4 = value; }
void ChCliMsgOnOwnTeamCode(u32 team) { ChCliGetCtx()->ownTeamCode = team; }
// Null and empty both pass the check and clear the override, after which ChCliPlayerGetName falls
// back to the player record. A rejected text leaves the earlier override in place.
void ChCliMsgOnString32(const wchar* text) {
    // The own display name override stands for the own character's name in the windows: a coded string.
    if (text && text[0] && !TextIsValidCoded(text))
        return ChCliReject("own display name override", "the name is no coded string");
    ChCliGetCtx()->ownDisplayOverride = text ? (const char16_t*)text : u"";
}

// ---- player records ----

namespace {

// Keeps two forms of one name: the plain one, which lookups and the ignore check compare, and the
// display one, a coded string formatted around it. The formatter gets the stored copy, not the
// argument, so a null name is formatted as an empty string. If formatting yields nothing, the
// display name is empty and ChCliPlayerGetName returns null.
void SetNames(ChCliPlayerRecord* p, const wchar* name) {
    p->plainName = name ? (const char16_t*)name : u"";
    const CodedString* display = TextFormat(TEXT_PLAYER_NAME, 7u, (const wchar*)p->plainName.c_str(), 0u);
    p->displayName = display ? (const char16_t*)display : u"";
}

}  // namespace

// Gives a player a name without an agent: the agent and type are reset, but the value and the
// group fields stay, unlike in ChCliMsgOnPlayerLeave.
void ChCliMsgOnPlayerName(u32 player, const wchar* name) {
    ChCliPlayerRecord* p = ChCliPlayerGrow(ChCliGetCtx(), player, "message 0x58");
    if (!p) return;
    p->agent = 0;
    p->type = ChCliCharType{};
    SetNames(p, name);
}

// The block must hold eight words. They are copied in order, except that bit 0x8 is forced on in
// the fifth: a received 0x3 is stored as 0xB.
void ChCliMsgOnPlayerJoin(u32 player, u32 agent, const u32* block, const wchar* name) {
    ChCliPlayerRecord* p = ChCliPlayerGrow(ChCliGetCtx(), player, "message 0x59");
    if (!p) return;
    p->agent = agent;
    p->type = ChCliCharType{block[0], block[1], block[2], block[3], block[4] | 0x8, block[5], block[6], block[7]};
    SetNames(p, name);
}

void ChCliMsgOnPlayerLeave(u32 player) {
    ChCliPlayerRecord* p = ChCliPlayerGrow(ChCliGetCtx(), player, "message 0x5A");
    if (!p) return;
    // The names stay; the agent, type record, value and group go.
    ChCliPlayerRecord kept{};
    // Both names are moved out before the record is overwritten, since the assignment below would
    // otherwise discard them. Name queries by number and ChCliPlayerFindByName therefore still
    // find a player who has left.
    kept.displayName = std::move(p->displayName);
    kept.plainName = std::move(p->plainName);
    *p = std::move(kept);
}

// Returns the display name, not the plain one. The signature is fixed by its use as the name
// resolver passed to TextParseReceived in Parse.
const wchar* ChCliPlayerGetName(u32 player) {
    ChCliContext* c = ChCliGetCtx();
    // The override is tested before the table bounds, so the own name is available even when the
    // table has no record for the own player yet. Number 0 is excluded, because an own number that
    // is still 0 would match it.
    if (player && player == c->ownPlayerNumber && !c->ownDisplayOverride.empty())
        return (const wchar*)c->ownDisplayOverride.c_str();
    if (player >= c->players.size()) return nullptr;
    return OrNull(c->players[player].displayName);
}

// Returns 0 both for a number outside the table and for a player without an agent; callers can't
// tell the two apart.
u32 ChCliPlayerGetAgentId(u32 player) {
    ChCliContext* c = ChCliGetCtx();
    return player < c->players.size() ? c->players[player].agent : 0;
}

// Returns the plain name and ignores the own display override, which makes it the form to compare
// with other plain names.
const wchar* ChCliPlayerGetAccountName(u32 player) {
    ChCliContext* c = ChCliGetCtx();
    if (player >= c->players.size()) return nullptr;
    return OrNull(c->players[player].plainName);
}

const wchar* ChCliPlayerFindAccountName(u32 player) { return ChCliPlayerGetAccountName(player); }

u32 ChCliPlayerFindByName(const wchar* name) {
    ChCliContext* c = ChCliGetCtx();
    if (!name) return 0;
    // The search starts at 1 because 0 is the result for no match. If two records share a name,
    // the lowest number wins; records without a name are skipped, so an empty search text finds
    // nobody.
    for (u32 i = 1; i < c->players.size(); i++)
        if (!c->players[i].plainName.empty() && StrCmpW((const wchar*)c->players[i].plainName.c_str(), name) == 0)
            return i;
    return 0;
}

// ---- NPC records and character types ----

namespace {

// Finds or creates the record for an index. Growing the table can move every record, so the
// returned pointer must not be kept past the next growth.
ChCliNpcRecord* NpcGrow(ChCliContext* c, u32 index, u32 code) {
    // This test also protects the resize below: without it, an index of 0xFFFFFFFF would make
    // index + 1 wrap to 0 and empty the table.
    if (index >= CHCLI_NPC_LIMIT) {
        CharMsgDrop(code, "NPC index beyond the NPC table's limit");
        return nullptr;
    }
    if (index >= c->npcs.size()) c->npcs.resize(index + 1);
    return &c->npcs[index];
}

}  // namespace

void ChCliMsgOnNpcRecord(u32 index, const u32* block, const wchar* name) {
    ChCliNpcRecord* n = NpcGrow(ChCliGetCtx(), index, 0x56);
    if (!n) return;
    // The block is read for the full size of the type record, so the sender's array must be at
    // least that long.
    memcpy(&n->type, block, sizeof n->type);
    // The name is a coded string that the windows show as it is: one that is none is kept
    // empty, and the windows show the blank text.
    if (name && name[0] && !TextIsValidCoded(name)) {
        LogPrintf(2, "ChCli: message 0x56: the name of NPC %u is no coded string: it is left empty", index);
        name = nullptr;
    }
    n->name = name ? (const char16_t*)name : u"";
    // A new record starts without composite parts. The composite message for an NPC therefore has
    // to follow its record message, or its list is lost here.
    n->composites.clear();
}

// Replaces the whole list; a count of 0 leaves the NPC without parts. The order matters, because a
// part's position decides which bit of the agent's value13 hides it.
void ChCliMsgOnNpcComposite(u32 index, u32 count, const u32* ids) {
    ChCliNpcRecord* n = NpcGrow(ChCliGetCtx(), index, 0x57);
    if (!n) return;
    n->composites.assign(ids, ids + count);
    n->composites.shrink_to_fit();
}

// The top four bits of a code choose the table and the low 28 bits are the index: 0x20000005 is
// NPC 5 and 0x30000002 is player 2. Other kinds give null. The result points into the table, so it
// ends when that table grows.
const ChCliCharTypeRecord* ChCliGetCharTypeRecord(u32 code) {
    // The casts below reinterpret one struct as the other; this stops the build if their sizes
    // ever differ.
    static_assert(sizeof(ChCliCharTypeRecord) == sizeof(ChCliCharType), "one layout");
    ChCliContext* c = ChCliGetCtx();
    u32 index = code & 0x0FFFFFFF;
    if (code >> 28 == 2) return index < c->npcs.size() ? (const ChCliCharTypeRecord*)&c->npcs[index].type : nullptr;
    if (code >> 28 == 3)
        return index < c->players.size() ? (const ChCliCharTypeRecord*)&c->players[index].type : nullptr;
    return nullptr;
}

const wchar* ChCliNpcGetName(u32 code) {
    ChCliContext* c = ChCliGetCtx();
    // The subtraction wraps for codes below 0x20000000, which does no harm because the kind test
    // on the next line rejects them before the index is used.
    u32 index = code - 0x20000000;
    if (code >> 28 != 2 || index >= c->npcs.size()) return nullptr;
    return OrNull(c->npcs[index].name);
}

// Uses the agent's own type and ignores typeOverride, whereas the composite enumeration below
// prefers the override.
const ChCliCharTypeRecord* ChCliAgentGetBaseCharRecord(u32 agent) {
    ChCliAgentObject* o = ChCliAgentFind(agent);
    return o ? ChCliGetCharTypeRecord(o->type) : nullptr;
}

// Goes through ChCliPlayerGrow like the message handlers, not through the bounds test the other
// player queries use, so treat it as a call that may change the table and don't hold record
// pointers across it.
const ChCliCharTypeRecord* ChCliPlayerGetInfo(u32 player) {
    ChCliPlayerRecord* p = ChCliPlayerGrow(ChCliGetCtx(), player, "player query");
    static_assert(sizeof(ChCliCharTypeRecord) == sizeof(ChCliCharType), "one layout");
    return p ? (const ChCliCharTypeRecord*)&p->type : nullptr;
}

// Steps through the visible composite parts of an agent's NPC type. The caller starts the cursor
// at 0 and repeats until the result is 0. The id counts only when the result is 1, since it is
// also written for parts that are then skipped.
u32 CharCliCharacterEnumCompositeData(u32 agent, u32* cursor, u32* id) {
    ChCliAgentObject* o = ChCliAgentFind(agent);
    if (!o) return 0;
    u32 code = o->typeOverride ? o->typeOverride : o->type;
    ChCliContext* c = ChCliGetCtx();
    u32 index = code & 0x0FFFFFFF;
    if (code >> 28 != 2 || index >= c->npcs.size()) return 0;
    const std::vector<u32>& ids = c->npcs[index].composites;
    // Value 13 of the agent hides the composite parts whose bits it sets.
    while (*cursor < ids.size()) {
        // The cursor moves on before the visibility test, so a hidden part is not visited again.
        // With three parts and value13 equal to 0x2, the calls return parts 0 and 2. Positions 32
        // apart share a bit.
        u32 at = (*cursor)++;
        *id = ids[at];
        if (!(o->value13 >> (at % 32) & 1)) return 1;
    }
    return 0;
}

// ---- chat text in pieces ----

namespace {

// The collected chat text, or null when nothing was collected.
const wchar* ChatText(ChCliContext* c) { return c->chatText.size() > 1 ? (const wchar*)c->chatText.data() : nullptr; }

// Swapping with an empty vector gives the memory back, which clear() would not do; one long text
// would otherwise keep its buffer.
void ClearChat(ChCliContext* c) { std::vector<u16>().swap(c->chatText); }

// Steps shared by the deliveries: the text checked (an absent text passes), then the player
// names inside it resolved. False when the text was dropped.
bool ChatValid(ChCliContext* c, bool emptyIsInvalid) {
    const wchar* t = ChatText(c);
    // An absent text fails only if the caller asks for that, as ChCliMsgOnChatFromName does. A
    // failed text is cleared here, so the handlers can simply return and the next pieces start
    // fresh.
    if ((t && !TextIsValidCoded(t)) || (!t && emptyIsInvalid)) {
        LogPrintf(2, "Invalid coded string received from server");
        ClearChat(c);
        return false;
    }
    return true;
}

// Call it after ChatValid has accepted the text. Without collected text the result is null, and
// the handlers pass that null on in their notice.
const CodedString* Parse(ChCliContext* c) {
    const wchar* t = ChatText(c);
    return t ? TextParseReceived(t, 13, 13, ChCliPlayerGetName) : nullptr;
}

}  // namespace

// Appends a piece to a buffer that is either empty or ends in exactly one terminator.
void ChCliAppendTextPiece(std::vector<u16>* text, const wchar* piece, u32 code) {
    u32 length = StrLenW(piece);
    // This is the position of the old terminator, which the new piece overwrites. With "ab" stored
    // the size is 3 and at is 2; adding "cd" gives four characters and a new terminator, size 5.
    size_t at = text->empty() ? 0 : text->size() - 1;
    // The 1 counts the terminator, so the limit applies to the stored size. A piece that doesn't
    // fit is dropped whole and the text collected so far stays unchanged.
    if (at + length + 1 > CHCLI_CHAT_LIMIT) return (void)CharMsgDrop(code, "text too long");
    text->resize(at);
    text->insert(text->end(), (const u16*)piece, (const u16*)piece + length);
    text->push_back(0);
}

// Only collects. One of the four delivery messages below then uses the text and clears it; without
// that, later pieces would join onto this one.
void ChCliMsgOnChatText(const wchar* piece) { ChCliAppendTextPiece(&ChCliGetCtx()->chatText, piece, 0x5D); }

void ChCliMsgOnChatFromPlayer(u32 player, u32 channel) {
    ChCliContext* c = ChCliGetCtx();
    if (!ChatValid(c, false)) return;
    // An ignored sender's text must still be cleared, or it would become the start of the next
    // sender's line. Player 0 has no name to look up and skips the test.
    if (player && ChCliIsIgnored(ChCliPlayerFindAccountName(player))) return ClearChat(c);
    const CodedString* s = Parse(c);
    // Player 0 stands for the own player here. The bounds test that follows is needed because
    // either number can lie outside the table, in which case the text goes out without the added
    // id.
    u32 n = player ? player : c->ownPlayerNumber;
    if (s && n && n < c->players.size())
        s = TextConcatId(s, CharDataUnpackField(6, c->players[n].type.packed) ? 10 : 11);
    struct {
        u32 channel;
        const CodedString* text;
        u32 channel2;
    } m{channel, s, channel};
    FrPostNotice(0x1000007E, &m, nullptr);
    ClearChat(c);
}

// Differs from ChCliMsgOnChatFromPlayer in that the notice carries the player number and nothing
// is appended to the text.
void ChCliMsgOnChatFromPlayer2(u32 player, u32 channel) {
    ChCliContext* c = ChCliGetCtx();
    if (!ChatValid(c, false)) return;
    if (player && ChCliIsIgnored(ChCliPlayerFindAccountName(player))) return ClearChat(c);
    struct {
        u32 channel;
        const CodedString* text;
        u32 player, channel2;
    } m{channel, Parse(c), player, channel};
    FrPostNotice(0x10000081, &m, nullptr);
    ClearChat(c);
}

// Applies no ignore test, since it has only an agent and a tag. A null or empty tag is allowed; a
// bad one drops the whole line, text included.
void ChCliMsgOnChatFromAgent(u32 agent, u32 channel, const wchar* tag) {
    ChCliContext* c = ChCliGetCtx();
    if (!ChatValid(c, false)) return;
    // The tag is the sender's name the chat log shows before the line: a coded string.
    if (tag && tag[0] && !TextIsValidCoded(tag)) {
        LogPrintf(2, "Invalid coded string received from server");
        return ClearChat(c);
    }
    struct {
        u32 channel;
        const CodedString* text;
        const wchar* tag;
        u32 agent, zero, agent2;
    } m{channel, Parse(c), tag, agent, 0, agent};
    FrPostNotice(0x1000007F, &m, nullptr);
    ClearChat(c);
}

// The one delivery that demands a text. The sender is known by name alone, so the ignore test uses
// the name as received, and the buffer is cleared whether or not the notice was posted.
void ChCliMsgOnChatFromName(u32 channel, const wchar* name, const wchar* tag) {
    ChCliContext* c = ChCliGetCtx();
    if (!ChatValid(c, true)) return;
    if (!ChCliIsIgnored(name)) {
        struct {
            u32 channel;
            const CodedString* text;
            const wchar* name;
            const wchar* tag;
            const wchar* tag2;
        } m{channel, Parse(c), name, tag, tag};
        FrPostNotice(0x10000080, &m, nullptr);
    }
    ClearChat(c);
}

// ---- player groups and values ----

void ChCliMsgOnPlayerGroupValue(u32 player, u32 value) {
    ChCliPlayerRecord* p = ChCliPlayerGrow(ChCliGetCtx(), player, "message 0xB1");
    if (!p) return;
    p->groupPlayer = player;
    p->groupValue = value;
    // The change is announced once for each member, not for the group's own player. The member's
    // number travels in the pointer argument itself, so a listener must not dereference it.
    for (u32 m : p->members) FrPostNotice(0x10000048, (void*)(uintptr_t)m, nullptr);
}

void ChCliMsgOnPlayerGroupLink(u32 player, u32 group) {
    ChCliContext* c = ChCliGetCtx();
    ChCliPlayerRecord* p = ChCliPlayerGrow(c, player, "message 0xB2");
    // A repeated link returns here; otherwise the player would be taken out and added again, with
    // a needless notice.
    if (!p || p->groupLink == group) return;
    if (group >= c->players.size()) return ChCliReject("message 0xB2", "group beyond the player table");
    if (p->groupLink) {
        std::vector<u32>& old = c->players[p->groupLink].members;
        // The entry is replaced by the last one and the list shortened, so the order of members is
        // not kept: removing 4 from {4, 7, 9} leaves {9, 7}.
        auto it = std::find(old.begin(), old.end(), player);
        if (it != old.end()) {
            *it = old.back();
            old.pop_back();
        }
    }
    c->players[player].groupLink = group;
    c->players[group].members.push_back(player);
    FrPostNotice(0x10000048, (void*)(uintptr_t)player, nullptr);
}

// Stores the value first, then announces it as {player, value}.
void ChCliMsgOnPlayerValue(u32 player, u32 value) {
    ChCliPlayerRecord* p = ChCliPlayerGrow(ChCliGetCtx(), player, "message 0xF5");
    if (!p) return;
    p->value = value;
    u32 n[2] = {player, value};
    FrPostNotice(0x10000064, n, nullptr);
}

u32 ChCliPlayerGetValue(u32 player) {
    ChCliContext* c = ChCliGetCtx();
    return player < c->players.size() ? c->players[player].value : 0;
}

u32 ChCliPlayerGetGroupLink(u32 player) {
    ChCliContext* c = ChCliGetCtx();
    return player < c->players.size() ? c->players[player].groupLink : 0;
}

// Lends the member list without copying it. The pointer ends when the list or the player table
// changes, and it must be read only up to the returned count.
u32 ChCliPlayerGetGroupMembers(u32 player, const u32** members) {
    ChCliContext* c = ChCliGetCtx();
    if (player >= c->players.size()) {
        *members = nullptr;
        return 0;
    }
    *members = c->players[player].members.data();
    return (u32)c->players[player].members.size();
}
