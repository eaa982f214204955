// The chat services' parts as they call each other.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Profile.h"
#include "Chat/Ct.h"

// Chat edit's life (CtInit and CtShutdown).
void CtChatEditInit();
void CtChatEditShutdown();

// The chat log's life, and its parts of the session's events.
void CtChatLogCreate();
void CtChatLogDestroy();
void CtChatLogOnWhisper(const wchar* sender, const wchar* message);
void CtChatLogOnEvent(u32 code, const void* data, u32 size);
// Whisper alerts played since the chat log was made.
u32 CtChatLogAlerts();
// The dump's coded text (the shown entries, oldest first, two line breaks between them);
// false when there is no chat log.
bool CtChatLogDumpText(TextArray* text);
// Writes a dump of display text into the next free "dm%03u.txt" of the dump folder.
void CtChatLogWriteDump(const wchar* display);

// The word filter: one source's lists, applied to a text; the player's file loaded from a
// profile.
struct CtFilterLists {
    Array<wchar> censor;  // entries {mode 'w' or 'a', word, terminator}, then a terminator
    Array<wchar> suppress;
    bool loaded;
};
void CtFilterClear(CtFilterLists* lists);
void CtFilterLoad(CtFilterLists* lists, HProfile profile);
u32 CtFilterApplyLists(const CtFilterLists& lists, wchar* text);
// The player's filter lists as they are now loaded (tests, fuzzing).
const CtFilterLists& CtFilterFileLists();
// Forgets every loaded list and the reload clock (the start of a test).
void CtFilterReset();
