// The character protocol's tables and the steps its two halves share.
#pragma once
#include "Base/Rtl/Types.h"
#include "Net/Msg/MsgChannel.h"

enum : u32 {
    CHARMSG_OUT_COUNT = 85,
    CHARMSG_IN_COUNT = 202,
};

struct CharMsgOutRow {
    const u32* codes;
    u32 count;  // codes including the message code
    u32 size;   // bytes of the request record
};

extern const CharMsgOutRow g_charMsgOut[CHARMSG_OUT_COUNT];
extern const MsgInFormat g_charMsgIn[CHARMSG_IN_COUNT];

// Whether a decoded record holds together as its format says: every count within its
// maximum, every string terminated inside its buffer, every integer within its field's width.
bool CharMsgRecordValid(const u32* codes, u32 count, const u8* record);
// Sends a laid-out request record on the game connection: 1 when queued, 0 without one.
u32 CharMsgSendRecord(const void* record, u32 bytes);
// Logs a server message the client cannot take (level 2) and returns the stub's 1: the
// message is dropped, the connection kept.
int CharMsgDrop(u32 code, const char* why);
