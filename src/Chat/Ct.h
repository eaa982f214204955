// The chat services between the chat window and the session: chat edit (completion names,
// recent whisper partners, the history of sent lines, two saved input lines), the chat log
// (the last 512 chat texts, whispers and chat results turned into texts, the whisper alert,
// chat dumps) and the word filter (the built-in table, the player's ChatFilter.ini and the
// message-of-the-day list). Set up and torn down by the UI shell; game thread only.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"
#include "Text/Text.h"

enum : u32 {
    CT_LOG_ENTRIES = 512,
    CT_RECENT_PARTNERS = 8,
    CT_HISTORY_LINES = 50,
    CT_NAME_CHARS = 20,
    CT_CHANNELS = 15,
    CT_WHISPER_ALERT_MS = 180000,  // a sender heard this long ago alerts again
    CT_FILTER_RELOAD_MS = 1000,
    CT_WHISPER_SOUND = 152357,  // content file of the whisper alert
    CT_DUMP_NUMBERS = 999,

    // Posted events of the session read here.
    CT_EVENT_FRIEND_RELATION = 38,
    CT_EVENT_FRIEND_STATUS = 44,
    CT_EVENT_WHISPER = 45,
    CT_EVENT_CHAT_RESULT = 46,
    CT_EVENT_47 = 47,
    CT_EVENT_STORED = 48,
    CT_EVENT_WHISPER_RESULT = 49,
    CT_EVENT_STORED_COUNT = 50,

    // Notice: the completion names changed ({const Array<wchar>* names}).
    CT_NOTICE_NAMES = 0x1000007D,
};

// ---- set-up ----
void CtInit();
void CtShutdown();
// Ready (non-zero): whispers queued while the log was on hold are handled, in order.
void CtChatLogSetReady(u32 ready);

// ---- chat edit ----
void CtChatEditRefreshNames();
void CtChatEditRecentOn();
void CtChatEditRecentOff();
void CtChatEditAddRecent(const wchar* name);
const wchar* CtChatEditGetLastRecent();
void CtChatEditGetNames(Array<wchar>* out);
void CtChatHistoryAdd(const wchar* line);
const wchar* CtChatHistoryOlder();
const wchar* CtChatHistoryNewer();
void CtChatHistoryReset();
void CtChatEditSaveLine(const wchar* line, u32 value);
u32 CtChatEditLoadLine(Array<wchar>* out, u32* value);
void CtChatEditSaveAltLine(const wchar* line, u32 value);
u32 CtChatEditLoadAltLine(Array<wchar>* out, u32* value);
// Copies the leading words of a text (each with the blanks before it) up to the first word
// that starts with "(" or "[": returns that character, 0 at the text's end, or 1 when the
// buffer (size characters, terminator included) filled first.
u32 ChatGetLeadingWords(wchar* out, const wchar* text, u32 size);

// ---- the chat log ----
// Whether the chat log exists (between CtInit and CtShutdown).
u32 CtChatLogExists();
u32 CtChatLogAdd(const CodedString* text, u32 channel);
const CodedString* CtChatLogNext(u32* cursor, u32* channel, u64* time);
u32 CtChatLogChannelHidden(u32 channel);
void CtChatLogDump();

// ---- the word filter ----
// Filters the text in place at a level 0-3; 1 when the whole text was suppressed.
u32 ChatFilterApply(wchar* text, u32 level);

// The session's posted events (the record after the posted header, and its size).
void CtOnEvent(u32 code, const void* data, u32 size);
