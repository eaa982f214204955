// The log: formatting, the sink slots, the repeat filter for per-frame reports and the
// in-memory history read by the crash report.
#include "Base/Rtl/Log.h"

#include <atomic>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/OsCodePage.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Host/Os/OsLock.h"

namespace {

const u32 kLogChars = 1024;
const u32 kMarkerLevel = 4;  // the level word of a reader's marker node

// The lists are rings through a static head. They are built on first use under the lock,
// so a static initialiser of another module may log before this file's initialisers ran.
struct LogNode {
    LogNode* prev;
    LogNode* next;
    u32 level;  // 0-3 for a record, 4 for a reader's marker
};

struct LogRecord {
    LogNode node;
    wchar text[1];  // the text with its terminator
};

struct RepeatEntry {
    RepeatEntry* prev;
    RepeatEntry* next;
    const char* file;  // compared by address
    u32 line;
    u32 time;
    wchar text[1];
};

OsLock s_lock = OS_LOCK_STATIC_INIT;
std::atomic<LogSink> s_sinks[4];
u32 s_readers;
LogNode s_history;
RepeatEntry s_repeats;

// The lock of both lists. A thread that holds it may be in the middle of changing them:
// the crash report reads nothing of them then.
thread_local u32 t_lockDepth;
void LogLock() {
    OsLockEnter(&s_lock);
    t_lockDepth++;
}
void LogUnlock() {
    t_lockDepth--;
    OsLockLeave(&s_lock);
}

void CheckLevel(LogLevel level, int line) {
    if (level > 3) EdAssertFail("level <= 3", "Log", line);
}

LogNode* History() {
    if (!s_history.next) s_history.prev = s_history.next = &s_history;
    return &s_history;
}

RepeatEntry* Repeats() {
    if (!s_repeats.next) s_repeats.prev = s_repeats.next = &s_repeats;
    return &s_repeats;
}

void NodeUnlink(LogNode* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    node->prev = node->next = node;
}

void NodeLinkBefore(LogNode* node, LogNode* before) {
    node->prev = before->prev;
    node->next = before;
    before->prev->next = node;
    before->prev = node;
}

void RepeatUnlink(RepeatEntry* e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
}

// Empties both lists at exit. Markers belong to their readers and are only unlinked.
struct LogCleanup {
    ~LogCleanup() {
        LogLock();
        LogNode* head = History();
        while (head->next != head) {
            LogNode* n = head->next;
            NodeUnlink(n);
            if (n->level != kMarkerLevel) MemFree(n);
        }
        RepeatEntry* rhead = Repeats();
        while (rhead->next != rhead) {
            RepeatEntry* e = rhead->next;
            RepeatUnlink(e);
            MemFree(e);
        }
        LogUnlock();
    }
} s_cleanup;

// Hands a formatted report to the sinks unless it repeats a recent one.
void ReportText(const char* file, int line, const wchar* text) {
    LogLock();
    int repeat = LogIsRepeat(file, line, text);
    LogUnlock();
    if (!repeat) LogDispatch(1, text);
}

}  // namespace

struct LogHistoryReader {
    LogNode node;  // level = 4
    u32 zero;
    u32 returnedFlag;
};

void LogDispatch(LogLevel level, const wchar* text) {
    for (auto& slot : s_sinks) {
        LogSink sink = slot.load(std::memory_order_acquire);
        if (sink) sink(level, text);
    }
}

void LogVPrintf(LogLevel level, const char* fmt, va_list args) {
    if (!fmt) EdAssertFail("fmt", "Log", ED_LINE(263));
    CheckLevel(level, ED_LINE(265));
    char text[kLogChars];
    StrVPrintfA(text, kLogChars, fmt, args);
    wchar wide[kLogChars];
    OsStrToWide(wide, text, kLogChars);
    LogDispatch(level, wide);
}

void LogPrintf(LogLevel level, const char* fmt, ...) {
    if (!fmt) EdAssertFail("fmt", "Log", ED_LINE(241));
    CheckLevel(level, ED_LINE(242));
    va_list args;
    va_start(args, fmt);
    LogVPrintf(level, fmt, args);
    va_end(args);
}

void LogVPrintfW(LogLevel level, const wchar* fmt, va_list args) {
    if (!fmt) EdAssertFail("fmt", "Log", ED_LINE(278));
    CheckLevel(level, ED_LINE(280));
    wchar text[kLogChars];
    StrVPrintfW(text, kLogChars, fmt, args);
    LogDispatch(level, text);
}

void LogPrintfW(LogLevel level, const wchar* fmt, ...) {
    if (!fmt) EdAssertFail("fmt", "Log", ED_LINE(252));
    CheckLevel(level, ED_LINE(253));
    va_list args;
    va_start(args, fmt);
    LogVPrintfW(level, fmt, args);
    va_end(args);
}

void LogAddSink(LogSink sink) {
    if (!sink) EdAssertFail("sink", "Log", ED_LINE(209));
    LogLock();
    for (auto& slot : s_sinks) {
        if (!slot.load(std::memory_order_relaxed)) {
            slot.store(sink, std::memory_order_release);
            break;
        }
    }
    LogUnlock();
}

void LogRemoveSink(LogSink sink) {
    LogLock();
    for (auto& slot : s_sinks) {
        if (slot.load(std::memory_order_relaxed) == sink) {
            slot.store(nullptr, std::memory_order_release);
            break;
        }
    }
    LogUnlock();
}

void LogReportAt(LogLevel level, const char* file, int line, const char* fmt, ...) {
    if (!fmt) EdAssertFail("fmt", "Log", ED_LINE(314));
    CheckLevel(level, ED_LINE(315));
    char text[kLogChars];
    va_list args;
    va_start(args, fmt);
    StrVPrintfA(text, kLogChars, fmt, args);
    va_end(args);
    wchar wide[kLogChars];
    OsStrToWide(wide, text, kLogChars);
    ReportText(file, line, wide);
}

void LogReportAtW(LogLevel level, const char* file, int line, const wchar* fmt, ...) {
    if (!fmt) EdAssertFail("fmt", "Log", ED_LINE(336));
    CheckLevel(level, ED_LINE(337));
    wchar text[kLogChars];
    va_list args;
    va_start(args, fmt);
    StrVPrintfW(text, kLogChars, fmt, args);
    va_end(args);
    ReportText(file, line, text);
}

int LogIsRepeat(const char* file, int line, const wchar* text) {
    LogLock();
    u32 now = TimeGetMs();
    RepeatEntry* head = Repeats();
    while (head->next != head && now - head->next->time > 9999) {
        RepeatEntry* old = head->next;
        RepeatUnlink(old);
        MemFree(old);
    }
    for (RepeatEntry* e = head->prev; e != head; e = e->prev) {
        if (e->file == file && e->line == (u32)line && StrCmpW(e->text, text) == 0) {
            LogUnlock();
            return 1;
        }
    }
    u32 bytes = StrSizeW(text);
    RepeatEntry* e = (RepeatEntry*)MemAlloc((u32)offsetof(RepeatEntry, text) + bytes, 0, "Log", ED_LINE(177));
    e->file = file;
    e->line = (u32)line;
    e->time = now;
    MemCopy(e->text, text, bytes);
    e->next = head;
    e->prev = head->prev;
    head->prev->next = e;
    head->prev = e;
    LogUnlock();
    return 0;
}

void LogHistorySink(LogLevel level, const wchar* text) {
    u32 bytes = StrSizeW(text);
    LogRecord* rec = (LogRecord*)MemAlloc((u32)offsetof(LogRecord, text) + bytes, 0, "Log", ED_LINE(104));
    rec->node.level = level;
    MemCopy(rec->text, text, bytes);
    LogLock();
    NodeLinkBefore(&rec->node, History());
    LogUnlock();
}

void LogHistoryTrim() {
    LogLock();
    LogNode* head = History();
    while (head->next != head && head->next->level != kMarkerLevel) {
        LogNode* n = head->next;
        NodeUnlink(n);
        MemFree(n);
    }
    LogUnlock();
}

u32 LogHistoryVisit(LogHistoryVisitor visit, void* user, u32 waitMs) {
    if (t_lockDepth) return 0;
    if (!OsLockTryEnter(&s_lock, waitMs)) return 0;
    LogNode* head = History();
    for (LogNode* n = head->next; n != head; n = n->next)
        if (n->level != kMarkerLevel) visit(user, n->level, ((LogRecord*)n)->text);
    OsLockLeave(&s_lock);
    return 1;
}

LogHistoryReader* LogHistoryOpen(u32 flags) {
    LogHistoryReader* reader = (LogHistoryReader*)MemAlloc(sizeof(LogHistoryReader), 0, "Log", ED_LINE(364));
    reader->node.level = kMarkerLevel;
    reader->zero = 0;
    reader->returnedFlag = 0;
    LogLock();
    LogNode* head = History();
    NodeLinkBefore(&reader->node, (flags & LOG_HISTORY_FROM_OLDEST) ? head->next : head);
    if (s_readers++ == 0) LogAddSink(LogHistorySink);
    LogUnlock();
    return reader;
}

const wchar* LogHistoryRead(LogHistoryReader* reader, LogLevel* level) {
    LogLock();
    LogNode* head = History();
    LogNode* n = reader->node.next;
    while (n != head && n->level == kMarkerLevel) n = n->next;
    if (reader->returnedFlag && n != head) {
        // The record returned last time: step past it.
        reader->returnedFlag = 0;
        n = n->next;
        while (n != head && n->level == kMarkerLevel) n = n->next;
    }
    NodeUnlink(&reader->node);
    NodeLinkBefore(&reader->node, n);
    LogHistoryTrim();
    const wchar* text = nullptr;
    if (n != head) {
        reader->returnedFlag = 1;
        *level = n->level;
        text = ((LogRecord*)n)->text;
    } else {
        reader->returnedFlag = 0;
        *level = kMarkerLevel;
    }
    LogUnlock();
    return text;
}

void LogHistoryClose(LogHistoryReader* reader) {
    if (!reader) EdAssertFail("reader", "Log", ED_LINE(385));
    LogLock();
    NodeUnlink(&reader->node);
    MemFree(reader);
    LogHistoryTrim();
    if (--s_readers == 0) LogRemoveSink(LogHistorySink);
    LogUnlock();
}
