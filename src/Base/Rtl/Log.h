// The log: the program's one channel for diagnostic text. Messages are formatted at one
// of four levels (0 notable, 1 information, 2 warning or failure, 3), converted to UTF-16
// and handed to up to four sinks. The history sink keeps every message for the crash
// report while at least one history reader is open.
#pragma once
#include <stdarg.h>

#include "Base/Rtl/Types.h"

typedef u32 LogLevel;

// A sink receives every message (level, UTF-16 text).
typedef void (*LogSink)(LogLevel level, const wchar* text);

void LogPrintf(LogLevel level, const char* fmt, ...);
void LogVPrintf(LogLevel level, const char* fmt, va_list args);
void LogPrintfW(LogLevel level, const wchar* fmt, ...);
void LogVPrintfW(LogLevel level, const wchar* fmt, va_list args);
// Hands text to every registered sink in slot order.
void LogDispatch(LogLevel level, const wchar* text);

void LogAddSink(LogSink sink);     // first empty slot; ignored when all four are taken
void LogRemoveSink(LogSink sink);  // an unknown sink is ignored

// Reports that may repeat every frame: an identical report (same file string address,
// line and text) made within the last ten seconds is dropped. Logged at level 1.
void LogReportAt(LogLevel level, const char* file, int line, const char* fmt, ...);
void LogReportAtW(LogLevel level, const char* file, int line, const wchar* fmt, ...);
// The repeat filter (call under the log lock): 1 repeat, 0 new (and remembered).
int LogIsRepeat(const char* file, int line, const wchar* text);

// History readers.
enum : u32 {
    LOG_HISTORY_FROM_OLDEST = 1,  // LogHistoryOpen flag: start with the oldest kept record
};
struct LogHistoryReader;
LogHistoryReader* LogHistoryOpen(u32 flags);
// The next record for the reader, or null with level 4 at the end. The text stays valid
// until the reader's next read or its close.
const wchar* LogHistoryRead(LogHistoryReader* reader, LogLevel* level);
void LogHistoryClose(LogHistoryReader* reader);
// Every kept record, oldest first, without allocating and without a reader: for the crash
// report, which may run while the heap is locked. Answers 0, visiting nothing, when the
// lock stays taken for waitMs milliseconds or the calling thread holds it.
typedef void (*LogHistoryVisitor)(void* user, LogLevel level, const wchar* text);
u32 LogHistoryVisit(LogHistoryVisitor visit, void* user, u32 waitMs);
// The history sink: keeps a copy of every message.
void LogHistorySink(LogLevel level, const wchar* text);
// Frees records from the front of the history that no reader stands before.
void LogHistoryTrim();
