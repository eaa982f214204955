// The character client as the game-service clients and the interface reach it: the least of
// it until the character client is built. It keeps no player records yet, so no player name
// is known; it keeps the attribute records, free attribute points and stats that its message
// handlers will fill, and tells the windows of each change.
#pragma once
#include "Base/Rtl/Types.h"

enum : u32 {
    CHCLI_ATTRIBUTES = 51,
    CHCLI_STATS = 15,
    CHCLI_NOTICE_ATTRIBUTES = 0x1000002E,  // the agent whose attributes changed
    CHCLI_NOTICE_ATTRIBUTE = 0x10000030,   // {u32 agent, const u32* attribute}
    CHCLI_NOTICE_STAT = 0x10000066,        // the stat number
};

// Drops the character client's data of the game-server session.
void ChCliReset();
// The name of a player by player number; null when unknown.
const wchar* ChCliPlayerGetName(u32 player);
// The agent id of a player's character (player numbers below 0x10000000); 0 when none.
u32 ChCliPlayerGetAgentId(u32 player);
// The name shown for a player (its account name); null when unknown.
const wchar* ChCliPlayerFindAccountName(u32 player);
// The player number of a name; 0 when unknown.
u32 ChCliPlayerFindByName(const wchar* name);

// An attribute of an agent.
struct ChCliAttribute {
    u32 attribute;
    u32 rank;
    i32 effectiveRank;
    u32 lowerReturns;  // points returned by lowering one rank
    u32 raiseCost;     // points needed to raise one rank
};
// The record of an agent's attribute (0-50); zeros for an agent without one.
ChCliAttribute ChCliGetAttribute(u32 agent, u32 attribute);
u32 ChCliGetAttributePoints(u32 agent);
// Stores an agent's attribute and posts the two attribute notices.
void ChCliSetAttribute(u32 agent, const ChCliAttribute* record);
// Stores an agent's free points and posts the agents' attribute notice.
void ChCliSetAttributePoints(u32 agent, u32 points);
// The shown value of a character stat (0-14); a change posts the stat notice.
u32 ChCliGetStat(u32 stat);
void ChCliSetStat(u32 stat, u32 value);
