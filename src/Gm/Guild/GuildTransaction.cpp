// The guild window's pending operations: each request gets a number, goes out through the guild
// client with it, and waits for notice 0x100000DC; the answer is a chat line on success and a
// message box naming the failure otherwise. The guild client answers its own refusals at once.
#include <string.h>

#include <vector>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Str.h"
#include "CommCli/CommCli.h"
#include "Gm/Guild/GuildInt.h"
#include "Text/Text.h"

namespace {

// Tracks guild requests from sending to answer in one list, g_list, which has to be created before
// the first start. GuildTransactionStart numbers, records and sends a request;
// GuildTransactionReply finds it by that number, removes it and lets Tell report the result. Fixed
// tables, keyed by the operation type from 1 to 18, supply the texts. An answer can arrive while
// the request is still being sent, and the order of steps in both functions allows for that.
const char kSrc[] = "GuildTransaction";

// The reply brings only a number and a result, so the type and a copy of the name are kept here
// for the report.
struct Op {
    u32 type;
    u32 id;
    wchar name[GUILD_NAME_CHARS];
};

struct OpList {
    // Numbering starts at 1, which leaves 0 free as GuildTransactionStart's answer for nothing
    // pending.
    u32 next = 1;
    std::vector<Op> ops;
};

OpList* g_list;

struct TypeRow {
    u32 success;
    u32 name;
};
// Indexed directly by type; row 0 is a filler, since types start at 1. A new type needs its row at
// the matching position.
const TypeRow kTypes[GUILD_OP_TYPES + 1] = {
    {0, 0},       {1836, 595},  {1837, 596}, {27934, 605},   {1846, 593},    {1845, 592}, {27935, 599},
    {27932, 594}, {27933, 607}, {1840, 598}, {1841, 600},    {1847, 602},    {1848, 603}, {1849, 604},
    {27936, 610}, {27937, 624}, {1851, 606}, {27938, 27532}, {27939, 27533},
};

struct Failure {
    u32 type, result, text;
};
// Searched by type and result together, so row order does not matter as long as no pair occurs
// twice. Pairs not listed fall through to the general messages in Tell.
const Failure kFailures[] = {
    {1, 25, 619},    {1, 26, 620},    {1, 29, 621},    {2, 25, 622},  {2, 26, 623},   {3, 10, 1852},   {3, 19, 643},
    {4, 3, 34372},   {4, 17, 642},    {7, 3, 34372},   {7, 17, 642},  {5, 17, 1835},  {8, 17, 1835},   {6, 3, 1842},
    {6, 4, 32230},   {6, 5, 1843},    {6, 6, 32926},   {6, 7, 28236}, {6, 13, 28234}, {6, 15, 28235},  {6, 22, 31698},
    {6, 23, 28237},  {6, 25, 632},    {9, 12, 629},    {9, 14, 625},  {9, 15, 626},   {9, 16, 628},    {9, 18, 627},
    {9, 21, 630},    {9, 23, 631},    {9, 25, 632},    {9, 26, 633},  {10, 12, 629},  {10, 14, 625},   {10, 15, 626},
    {10, 16, 628},   {10, 18, 627},   {10, 21, 630},   {10, 23, 631}, {10, 25, 632},  {10, 26, 633},   {11, 19, 643},
    {11, 25, 634},   {11, 26, 635},   {13, 19, 643},   {13, 25, 634}, {13, 26, 635},  {12, 13, 28239}, {12, 25, 28238},
    {14, 20, 28240}, {15, 19, 643},   {15, 20, 28241}, {16, 25, 637}, {16, 26, 638},  {16, 29, 639},   {17, 17, 1838},
    {17, 25, 1839},  {18, 17, 27928}, {18, 25, 27929},
};

// A target is either a pointer to a name or a plain number; the type alone decides which, in Send.
const wchar* NameOf(uintptr_t target) { return (const wchar*)target; }

void Send(u32 type, uintptr_t target, u32 id) {
    switch (type) {
    case 1: GuCliRequestMemberBA(NameOf(target), id); break;
    case 2: GuCliRequestMemberBB(NameOf(target), id); break;
    // Types 3 and 15 send the same request, as do 4 and 5, and 7 and 8. They stay separate types
    // because their texts differ.
    case 3:
    case 15: GuCliRequestLeaveGuild(id); break;
    case 4:
    case 5: GuCliInvitationAccept((u32)target, id); break;
    case 6: GuCliRequestInviteGuild(NameOf(target), id); break;
    case 7:
    case 8: GuCliInvitationDecline((u32)target, id); break;
    case 9: GuCliRequestInviteGuest(NameOf(target), id); break;
    case 10: GuCliRequestInviteMember(NameOf(target), id); break;
    case 11: GuCliRequestMemberBF(NameOf(target), id); break;
    case 12: GuCliRequestAllianceGuild((u32)target, id); break;
    case 13: GuCliRequestMemberC1(NameOf(target), id); break;
    case 14: GuCliRequestLeaveAlliance(id); break;
    case 16: GuCliRequestMemberC4(NameOf(target), id); break;
    case 17: GuCliRequestNamedC6Kind0(NameOf(target), id); break;
    case 18: GuCliRequestNamedC6Kind2(NameOf(target), id); break;
    default: break;
    }
}

void Tell(const Op& op, u32 result) {
    const bool named = op.name[0] != 0;
    if (result == 0) {
        const u32 text = GuildOpSuccessText(op.type);
        CommCliPostText(10, named ? TextFormat(text, 7u, op.name, 0u) : TextFromId(text));
        if (op.type == 5) GmShellPlaySound(GUILD_SOUND_JOINED);
        return;
    }
    const CodedString* message;
    // The most specific text wins: first the table, then the shared text for result 11, then a
    // general one with operation name and number. Type 1 with result 3 is in no row, so it shows
    // text 617 with name 595 and the number 3.
    if (const u32 text = GuildOpFailureText(op.type, result)) message = TextFormat(text, 7u, op.name, 0u);
    else if (result == 11) message = TextFormat(71292, 7u, op.name, 0u);
    else message = TextFormat(617, 10u, TextFromId(GuildOpTypeName(op.type)), 8u, op.name, 1u, result, 0u);
    if (GmShell().msgBoxCreate) GmShell().msgBoxCreate(0, 0, message, 0, 0);
}

}  // namespace

u32 GuildOpSuccessText(u32 type) { return type >= 1 && type <= GUILD_OP_TYPES ? kTypes[type].success : 0; }
u32 GuildOpTypeName(u32 type) { return type >= 1 && type <= GUILD_OP_TYPES ? kTypes[type].name : 0; }

// Gives 0 when there is no special text: type 1 with result 5 gives 0, while type 3 with result 5
// gives 641.
u32 GuildOpFailureText(u32 type, u32 result) {
    for (const Failure& f : kFailures)
        if (f.type == type && f.result == result) return f.text;
    // Leaving the guild always names its failure.
    return type == 3 ? 641 : 0;
}

void GuildTransactionsCreate() {
    if (g_list) EdAssertFail("!s_transactions", kSrc, ED_LINE(110));
    g_list = new OpList();
}

// Requests still pending are dropped without a report, and replies that come later find no list
// and are ignored.
void GuildTransactionsDestroy() {
    delete g_list;
    g_list = nullptr;
}

bool GuildTransactionsExist() { return g_list != nullptr; }

u32 GuildTransactionStart(u32 type, uintptr_t target, const wchar* name) {
    if (type < 1 || type > GUILD_OP_TYPES) EdAssertFail("type >= 1 && type <= 18", kSrc, ED_LINE(125));
    // These three types act on the player's own guild or alliance and must come without a target.
    const bool none = type == 3 || type == 14 || type == 15;
    if (none && target) EdAssertFail("!target", kSrc, ED_LINE(127));
    if (!g_list) EdAssertFail("s_transactions", kSrc, ED_LINE(128));
    Op op{type, g_list->next++, {}};
    if (name) StrCopyW(op.name, name, GUILD_NAME_CHARS);
    // Recorded before sending, because a refusal can call GuildTransactionReply from within Send,
    // and it must find the entry.
    g_list->ops.push_back(op);
    Send(type, target, op.id);
    // After Send the list may be gone or the request already answered. The number is returned only
    // while the entry is still pending, otherwise 0.
    if (!g_list) return 0;
    for (const Op& o : g_list->ops)
        if (o.id == op.id) return op.id;
    return 0;
}

void GuildTransactionReply(u32 id, u32 result) {
    if (!g_list) return;
    for (size_t i = 0; i < g_list->ops.size(); i++) {
        if (g_list->ops[i].id != id) continue;
        // Copied and erased before Tell runs, so the report works on its own copy and the entry is
        // already gone if anything it calls looks at the list. An unknown number does nothing.
        const Op op = g_list->ops[i];
        g_list->ops.erase(g_list->ops.begin() + (ptrdiff_t)i);
        Tell(op, result);
        return;
    }
}
