// The communication-text client: carries the player's chat lines to the game server, keeps
// the last sixteen so that the server can have one re-routed to the authentication server,
// and posts the communication texts meant for the chat window. Game thread only.
#pragma once
#include "Base/Rtl/Types.h"
#include "Text/Text.h"

enum : u32 {
    COMMCLI_HISTORY_SLOTS = 16,
    COMMCLI_CHAT_CHARS = 138,  // the chat line's field, terminator included

    // Messages of the game channel.
    COMMCLI_MSG_CHAT = 0x6A,      // out: {u32 target agent, wstr[138] text}
    COMMCLI_MSG_REROUTE = 0x109,  // in: {u32 history index}

    // Notice: a communication text for the chat window (CommCliTextNotice).
    COMMCLI_NOTICE_TEXT = 0x1000007E,
};

struct CommCliTextNotice {
    u32 channel;
    const CodedString* text;  // valid during the notice only
};

// Posts a communication text to the chat window on a chat channel: the player numbers of
// parameters 13-15 become the players' names. A text that is no valid coded string is
// logged and dropped.
void CommCliPostText(u32 channel, const CodedString* text);

// Sends one chat line (slash commands included) to the game server and keeps it in the
// history ring; target is the agent a slash command refers to, 0 for plain chat. At most
// 137 characters are sent; the history keeps the whole line. Without a game connection
// nothing is sent or kept.
void CommCliSendChat(const wchar* text, u32 target);

// Sends the line of a history slot to the authentication server (message 0x109); an index
// of 16 or more or an empty slot does nothing.
void CommCliRerouteChat(u32 index);

// Ends the game-server session: the ring index back to 0, every stored line freed.
void CommCliReset();
// Frees every stored line; the index is kept.
void CommCliFreeHistory();

// The text id shown for the result code of a chat or whisper request; 0 for none.
u32 CommTextGetId(u32 code);

// Adds the formats to the game channel. A static initialiser calls it before start-up; a
// channel made again after the session dropped it (GcShutdown) needs it once more.
void CommCliMsgRegister();
