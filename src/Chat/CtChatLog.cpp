// The chat log: a ring of the last 512 chat texts with their channel and time, the whispers
// received (queued while the log is on hold), the whisper alert, the session's chat results
// as chat texts, and chat dumps.
#include <string.h>

#include <new>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "ChCli/ChCli.h"
#include "Chat/CtInt.h"
#include "CommCli/CommCli.h"
#include "Exe/In.h"
#include "Exe/OsPath.h"
#include "Friend/Friend.h"
#include "Net/Gc/Gc.h"
#include "Pr/Pr.h"
#include "PyCli/PyCli.h"
#include "Snd/Snd.h"
#include "TrdCli/TrdCli.h"

namespace {

// Stores chat texts in a ring and turns the session's whisper and result events into posted chat
// texts. A whisper is cut to size and filtered, then queued while the log is on hold or processed
// at once: checked against the preference, sounded, remembered as a partner and posted. A dump
// walks the ring from the oldest entry, skips hidden channels, has the text decoded and writes it
// to a numbered file. Everything hangs on s_log, so outside create and destroy the entry points do
// nothing.
const char kSrc[] = "CtChatLog";
const u32 kHiddenNever = 0xFFFFFFFF;
const u32 kMessageChars = 256;  // a whisper's text, terminator included

// The text is a copy owned by the ring; null marks a place not yet used.
struct Entry {
    u32 channel;
    u64 time;
    wchar* text;
};

// The message is an owned copy, freed after processing or with the queue.
struct Whisper {
    wchar sender[CT_NAME_CHARS];
    wchar* message;
};

struct Sender {
    wchar name[CT_NAME_CHARS];
    u32 time;
};

struct ChatLog {
    Entry ring[CT_LOG_ENTRIES];
    // The place written next, which is also the oldest entry once the ring is full.
    u32 next;
    u32 ready;
    Array<Whisper> queue;
    Array<Sender> senders;  // oldest first
    u32 alerts;
};

ChatLog* s_log;

// The session's records of events 46 and 49.
struct ChatResultEvent {
    // Event data is copied over this struct byte for byte, so the order and size of the fields
    // must match the record.
    u32 code;
    u32 number;
    wchar name[512];
    wchar message[512];
};
struct NamedResultEvent {
    u32 code;
    wchar name[CT_NAME_CHARS];
};

void Post(u32 channel, const CodedString* text) { CommCliPostText(channel, text); }

// A text of a record held to its room and terminated.
void CopyText(wchar* out, u32 chars, const wchar* in, u32 inChars) {
    // Stops at a zero, at the end of the input or one short of the room, whichever comes first, so
    // the input needs no terminator. A room of 20 takes 19 characters; it must be at least 1.
    u32 n = 0;
    while (n + 1 < chars && n < inChars && in[n]) {
        out[n] = in[n];
        n++;
    }
    out[n] = 0;
}

void FreeQueue(ChatLog* log) {
    for (u32 i = 0; i < log->queue.count; i++) MemFree(log->queue.data[i].message);
    log->queue.FreeStorage();
}

// The whisper alert: senders not heard for three minutes leave the table; a sender not in it
// alerts with the whisper sound.
void Alert(ChatLog* log, const wchar* sender) {
    // Unsigned subtraction keeps the age right when the clock wraps: now 0x100 and a time of
    // 0xFFFFFF00 give 0x200, or 512 ms. Only the front is tested for age, because senders are kept
    // in the order last heard.
    u32 now = TimeGetMs();
    Array<Sender>& s = log->senders;
    while (s.count && now - s.data[0].time >= CT_WHISPER_ALERT_MS) s.RemoveAt(0);
    for (u32 i = 0; i < s.count; i++) {
        if (StrCmpW(s.data[i].name, sender) != 0) continue;
        // A sender still in the table goes to the end with a new time and makes no sound, so
        // steady whispers stay quiet. Removing inside the loop is sound because the function
        // returns right after.
        s.RemoveAt(i);
        Sender again;
        StrCopyW(again.name, sender, CT_NAME_CHARS);
        again.time = now;
        s.Add(again);
        return;
    }
    wchar sound[FILE_ID_NAME_CHARS];
    FileMakeIdName(CT_WHISPER_SOUND, sound);
    SndPlay(sound, SND_NO_HANDLE);
    log->alerts++;
    Sender added;
    StrCopyW(added.name, sender, CT_NAME_CHARS);
    added.time = now;
    s.Add(added);
}

// Whether the whisper preference lets the sender through.
bool Accepted(const wchar* sender) {
    // With the flag off everybody passes. With it on, the sender must be in the party or have a
    // friend entry of an accepted type.
    if (!PrGetFlag(85)) return true;
    u32 player = ChCliPlayerFindByName(sender);
    if (player && PyCliPartyFindPlayer(0, player, nullptr)) return true;
    const FriendEntry* f = FriendFindByCurrentName(sender);
    if (!f) return false;
    // The last type counts only while the sender is also the current trade partner.
    return f->type == FRIEND_TYPE_FRIEND || f->type == FRIEND_TYPE_LOCAL3 ||
           (f->type == FRIEND_TYPE_LOCAL4 && TrdCliIsPartnerName(sender));
}

void Process(ChatLog* log, const wchar* sender, const wchar* message) {
    // Comes first, so a refused whisper makes no sound, adds no partner and posts no text.
    if (!Accepted(sender)) return;
    Alert(log, sender);
    CtChatEditAddRecent(sender);
    Post(14, TextFormat(1645, 7u, sender, 8u, message, 0u));
}

void OnChatResult(const ChatResultEvent& m) {
    u32 t = CommTextGetId(m.code);
    // A code without a text ends here, before any of the special codes below are looked at.
    if (!t) return;
    wchar name[512], message[512];
    CopyText(name, 512, m.name, 512);
    CopyText(message, 512, m.message, 512);
    // Code 118 posts this text as well as its own one at the end, and like code 2 it records the
    // name as a recent partner.
    if (m.code == 118) Post(10, TextFormat(1917, 7u, name, 0u));
    if (m.code == 118 || m.code == 2) CtChatEditAddRecent(name);
    // This code starts a portal login in place of a chat text.
    if (m.code == 123) {
        GcLoginWithPortal(nullptr, nullptr, nullptr, nullptr);
        return;
    }
    Post(10, TextFormat(t, 1u, m.number, 7u, name, 8u, message, 0u));
}

void WriteDump(void*, const wchar* display) { CtChatLogWriteDump(display); }

}  // namespace

// ---- life ----

void CtChatLogCreate() {
    if (s_log) return;
    // Zeroed memory gives an empty ring and a log on hold until CtChatLogSetReady. MemAlloc runs
    // no constructors, so the two arrays are constructed in place.
    s_log = (ChatLog*)MemAlloc(sizeof(ChatLog), MEM_FLAG_ZERO, kSrc, __LINE__);
    new (&s_log->queue) Array<Whisper>();
    new (&s_log->senders) Array<Sender>();
}

void CtChatLogDestroy() {
    if (!s_log) return;
    for (Entry& e : s_log->ring) MemFree(e.text);
    FreeQueue(s_log);
    s_log->senders.FreeStorage();
    MemFree(s_log);
    s_log = nullptr;
}

u32 CtChatLogExists() { return s_log != nullptr; }

void CtChatLogSetReady(u32 ready) {
    if (!s_log) return;
    if (ready) {
        // Handled in arrival order; a whisper handled may not queue another meanwhile.
        s_log->ready = ready;
        // The queue is detached before it is walked, leaving the log with an empty one, so each
        // message has one owner and is freed once here.
        Array<Whisper> queue;
        queue.Attach(s_log->queue.data, s_log->queue.count);
        s_log->queue.InitEmpty();
        for (u32 i = 0; i < queue.count; i++) {
            Process(s_log, queue.data[i].sender, queue.data[i].message);
            MemFree(queue.data[i].message);
        }
        queue.FreeStorage();
    }
    // Zero puts the log on hold; whispers already queued stay there for the next ready call.
    s_log->ready = ready;
}

u32 CtChatLogAlerts() { return s_log ? s_log->alerts : 0; }

// ---- the ring ----

u32 CtChatLogAdd(const CodedString* text, u32 channel) {
    // Texts of channel 7 are not kept.
    if (!s_log || channel == 7 || !text) return 0;
    Entry& e = s_log->ring[s_log->next];
    // The place may hold the oldest text of a full ring, which must be freed before its pointer is
    // overwritten.
    MemFree(e.text);
    e.channel = channel;
    e.time = TimeGetFileTime();
    e.text = StrDupW(text);
    s_log->next = (s_log->next + 1) % CT_LOG_ENTRIES;
    return s_log->next;
}

const CodedString* CtChatLogNext(u32* cursor, u32* channel, u64* time) {
    // Start with a cursor of 0 and pass it back unchanged. At the end the channel is left at 15,
    // one past the valid ones.
    ED_ASSERT(cursor && channel && time, kSrc, __LINE__);
    *channel = 15;
    *time = 0;
    if (!s_log) return nullptr;
    while (*cursor < CT_LOG_ENTRIES) {
        // Counting from next gives the oldest first. After 600 texts next is 88, so cursor 0 reads
        // place 88 and cursor 511 reads place 87, the newest. The text remains the ring's and
        // lasts until its place is reused.
        const Entry& e = s_log->ring[(s_log->next + (*cursor)++) % CT_LOG_ENTRIES];
        if (!e.text) continue;
        *channel = e.channel;
        *time = e.time;
        return e.text;
    }
    return nullptr;
}

u32 CtChatLogChannelHidden(u32 channel) {
    ED_ASSERT(channel < CT_CHANNELS, kSrc, __LINE__);
    // Indexed by channel, each value is the number of the preference flag that hides it: channel 3
    // follows flag 8, and channels 1 and 11 share flag 9. A new channel needs an entry here.
    static const u32 kFlags[CT_CHANNELS] = {
        4, 9,  kHiddenNever, 8,           kHiddenNever, kHiddenNever, 6, kHiddenNever, kHiddenNever, 7, kHiddenNever,
        9, 10, kHiddenNever, kHiddenNever};
    return kFlags[channel] == kHiddenNever ? 0 : PrGetFlag(kFlags[channel]);
}

// ---- whispers and results ----

void CtChatLogOnWhisper(const wchar* sender, const wchar* message) {
    if (!s_log) return;
    if (s_log->ready) {
        Process(s_log, sender, message);
        return;
    }
    // On hold, both strings are copied, since the caller's buffers do not outlive the event.
    Whisper w;
    StrCopyW(w.sender, sender, CT_NAME_CHARS);
    w.message = StrDupW(message);
    s_log->queue.Add(w);
}

void CtChatLogOnEvent(u32 code, const void* data, u32 size) {
    switch (code) {
    case CT_EVENT_WHISPER: {
        // {u32 value, sender wstr[20], the message with its terminator}
        if (size < 4 + 2 * CT_NAME_CHARS + 2) return;
        wchar sender[CT_NAME_CHARS], message[kMessageChars];
        wchar raw[CT_NAME_CHARS];
        memcpy(raw, (const u8*)data + 4, sizeof raw);
        CopyText(sender, CT_NAME_CHARS, raw, CT_NAME_CHARS);
        // A record of 54 bytes leaves 10 after the 44 fixed ones, so 5 characters with the
        // terminator. The count is capped at 256 before the copy into the fixed buffer.
        u32 chars = (size - 4 - 2 * CT_NAME_CHARS) / 2;
        wchar body[kMessageChars];
        u32 take = chars < kMessageChars ? chars : kMessageChars;
        memcpy(body, (const u8*)data + 4 + 2 * CT_NAME_CHARS, take * sizeof(wchar));
        CopyText(message, kMessageChars, body, take);
        u32 level = PrGetChatFilterLevel();
        ChatFilterApply(sender, level);
        ChatFilterApply(message, level);
        // Tested after the filter, so it is the filtered texts that must not be empty.
        if (sender[0] && message[0]) CtChatLogOnWhisper(sender, message);
        break;
    }
    case CT_EVENT_CHAT_RESULT: {
        if (size < sizeof(ChatResultEvent)) return;
        ChatResultEvent* m = (ChatResultEvent*)MemAlloc(sizeof(ChatResultEvent), 0, kSrc, __LINE__);
        memcpy(m, data, sizeof *m);
        OnChatResult(*m);
        MemFree(m);
        break;
    }
    case CT_EVENT_47: {
        u32 flag = 0;
        if (size < 4) return;
        memcpy(&flag, data, 4);
        if (flag) Post(13, TextFromId(1925));
        break;
    }
    case CT_EVENT_STORED: {
        if (size < 16) return;
        GcStoredMessage stored;
        // The record only identifies the message; when the lookup fails no text is posted.
        if (!GcFindStoredMessage((const u8*)data, &stored)) return;
        wchar name[CT_NAME_CHARS];
        CopyText(name, CT_NAME_CHARS, stored.name, GC_NAME_CHARS);
        Post(10, TextFormat(1891, 7u, name, 0u));
        break;
    }
    case CT_EVENT_WHISPER_RESULT: {
        if (size < sizeof(NamedResultEvent)) return;
        NamedResultEvent m;
        memcpy(&m, data, sizeof m);
        // Code 0 has a text of its own; other codes are looked up, and one without a text posts
        // nothing.
        u32 t = m.code == 0 ? 1890 : CommTextGetId(m.code);
        if (!t) return;
        wchar name[CT_NAME_CHARS];
        CopyText(name, CT_NAME_CHARS, m.name, CT_NAME_CHARS);
        Post(10, TextFormat(t, 7u, name, 0u));
        break;
    }
    case CT_EVENT_STORED_COUNT: {
        u32 n = 0;
        if (size < 4) return;
        memcpy(&n, data, 4);
        Post(10, TextFormat(1892, 1u, n, 0u));
        // From 30 stored messages on, a second text follows the count.
        if (n >= 30) Post(10, TextFromId(1926));
        break;
    }
    default: break;
    }
}

// ---- dumps ----

bool CtChatLogDumpText(TextArray* text) {
    if (!s_log) return false;
    u32 cursor = 0, channel = 0;
    u64 time = 0;
    while (const CodedString* entry = CtChatLogNext(&cursor, &channel, &time)) {
        // The range test guards the assertion in CtChatLogChannelHidden; a channel beyond the
        // table is always dumped.
        if (channel < CT_CHANNELS && CtChatLogChannelHidden(channel)) continue;
        TextAppendString(text, entry);
        TextAppendId(text, 2);
        TextAppendId(text, 2);
    }
    return true;
}

void CtChatLogDump() {
    TextArray text;
    text.InitGrow128();
    // An empty dump is not decoded, so no file is written for it.
    if (CtChatLogDumpText(&text) && text.count && text.data[0]) TextDecodeString(text.data, WriteDump, nullptr);
    text.FreeStorage();
}

void CtChatLogWriteDump(const wchar* display) {
    wchar user[OS_PATH_CHARS], folder[OS_PATH_CHARS], pattern[OS_PATH_CHARS];
    InGetUserDataDir(user, OS_PATH_CHARS);
    PathJoin(folder, user, u"ChatDumps", OS_PATH_CHARS);
    // Without the folder the dump ends here with no chat text.
    if (PathCreateDirectory(folder, PATH_CREATE_ALL) != 0) return;
    // The numbers in use: 0 always, and each dm???.txt's three digits.
    bool used[CT_DUMP_NUMBERS + 1] = {true};
    u32 highest = 0;
    Array<PathFindEntry> found;
    PathJoin(pattern, folder, u"dm???.txt", OS_PATH_CHARS);
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    for (u32 i = 0; i < found.count; i++) {
        const wchar* ext = OsPathFindExtension(found.data[i].path);
        // Makes sure that three characters stand before the extension, so stepping back stays
        // inside the path.
        if (ext - found.data[i].path < 3) continue;
        u32 number = 0;
        for (const wchar* p = ext - 3; p < ext; p++) {
            // A character that is no digit ends the number with what was read so far: "12a" counts
            // as 12.
            if (*p < '0' || *p > '9') break;
            number = number * 10 + (u32)(*p - '0');
        }
        if (number <= CT_DUMP_NUMBERS) used[number] = true;
        if (number > highest) highest = number;
    }
    found.FreeStorage();
    // Normally one above the highest number: with 001 and 007 present the next is 008. Gaps are
    // filled only once 999 is taken, starting from the lowest free number.
    u32 number = highest + 1;
    if (number > CT_DUMP_NUMBERS) {
        number = 0;
        for (u32 n = 1; n <= CT_DUMP_NUMBERS && !number; n++)
            if (!used[n]) number = n;
        if (!number) {
            // With all 999 numbers taken nothing is overwritten; the player is told the folder
            // instead.
            Post(10, TextFormat(37651, 7u, folder, 0u));
            return;
        }
    }
    wchar name[16], path[OS_PATH_CHARS];
    StrPrintfW(name, 16, u"dm%03u.txt", number);
    PathJoin(path, folder, name, OS_PATH_CHARS);
    // UTF-16 little-endian without a byte-order mark, line breaks as CR LF, and the
    // terminating zero character.
    Array<u8> bytes;
    bytes.growStep = 256;
    // Low byte first: 'A' (0x0041) is written as 41 00.
    auto put = [&](wchar ch) {
        bytes.Add((u8)ch);
        bytes.Add((u8)(ch >> 8));
    };
    for (const wchar* p = display; *p; p++) {
        if (*p == '\n') put('\r');
        put(*p);
    }
    put(0);
    HFile file = FileOpen(path, FILE_OPEN_WRITE, nullptr);
    bool written = file && FileWrite(file, bytes.data, bytes.count);
    // Closed whether or not the write succeeded; the text naming the file is posted only on
    // success.
    if (file) HandleClose(file);
    bytes.FreeStorage();
    if (written) Post(10, TextFormat(37650, 7u, path, 0u));
}
