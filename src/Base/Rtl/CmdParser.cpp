// The command-line parser.
#include "Base/Rtl/CmdParser.h"

#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Host/Os/OsCmdLine.h"

namespace {

const char* const kTypeName = "HCmdParser";
const wchar kEmpty[1] = {0};
// Where the command line splits into arguments.
const wchar kArgDelims[] = u" \"\t\r\n\x1A";
// Where an option argument splits into parts.
const wchar kPartDelims[] = u" \"\t\r\n\x1A-/=:+";
const u32 kNone = 0xFFFFFFFFu;

struct CmdParser : HandleObject {
    Array<CmdEntry> entries;
    Array<u32> idIndex;  // entry index by id for small ids, kNone where no row has the id
    wchar failed[CMD_FAILURE_CHARS] = {};  // the first argument the parse could not take
    u32 unfinished = CMD_NO_OPTION;        // the option named last whose value never came

    ~CmdParser() override {
        for (u32 i = 0; i < entries.count; ++i) MemFree(entries.data[i].copy);
    }
};

// State of one parse, shared by the command line and the response files it names.
struct CmdState {
    u32 pending;  // the entry whose value is the next argument, or kNone
    u32 depth;    // response files open
};

inline wchar FoldCase(wchar c) { return (c >= u'A' && c <= u'Z') ? (wchar)(c + 32) : c; }

bool EqualNoCase(const wchar* a, const wchar* b, u32 n) {
    for (u32 i = 0; i < n; ++i)
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    return true;
}

inline bool IsPartDelim(wchar c) { return c && StrChrW(kPartDelims, c) != nullptr; }

CmdParser* GetParser(HCmdParser handle, int line) {
    if (!handle || handle->accessKey != CMD_PARSER_KEY || !handle->object) EdAssertFail("parser", "Cmd", line);
    return static_cast<CmdParser*>(HandleGetObject(handle, CMD_PARSER_KEY));
}

// Sets an entry's value from its text form.
void CmdSetValue(CmdEntry* e, const wchar* value) {
    e->given = 1;
    switch (e->flags & CMD_TYPE_MASK) {
    case CMD_TYPE_FLAG:
        if (!value[0] || (value[0] == u'+' && !value[1]))
            e->value = 1;
        else if (value[0] == u'-' && !value[1])
            e->value = 0;
        break;  // any other text leaves the flag as it was
    case CMD_TYPE_TEXT: {
        wchar* copy = StrDupW(value);
        MemFree(e->copy);
        e->copy = copy;
        e->value = (uintptr_t)copy;
        break;
    }
    case CMD_TYPE_NUMBER:
        e->value = StrToUIntW(value, nullptr, 0);  // a bad tail keeps the converted prefix
        break;
    default:
        break;
    }
}

// Sets a value given as the first n characters of text.
void CmdSetValueN(CmdEntry* e, const wchar* text, u32 n) {
    wchar small[64];
    wchar* value = n < 64 ? small : (wchar*)MemAlloc((n + 1) * sizeof(wchar), 0, "Cmd", __LINE__);
    MemCopy(value, text, n * sizeof(wchar));
    value[n] = 0;
    CmdSetValue(e, value);
    if (value != small) MemFree(value);
}

// Matches an option name at the start of text (textLength characters). After a flag
// (prev), a name that shares a prefix with the previous name may be given without that
// prefix: for the longest shared prefix first, the candidates are the names that continue
// past it, and the rest of the name must begin the text. The last matching row in table
// order wins, unless a row uses up the whole text, which ends the search.
u32 CmdMatchOption(CmdParser* parser, const wchar* text, u32 textLength, u32 prev, u32* used) {
    const CmdEntry* rows = parser->entries.data;
    u32 count = parser->entries.count;
    const wchar* prevName = prev == kNone ? nullptr : rows[prev].name;
    u32 prevLength = prev == kNone ? 0 : rows[prev].nameLength;
    for (u32 p = prevLength + 1; p-- > 0;) {
        u32 best = kNone, bestUsed = 0;
        for (u32 i = 0; i < count; ++i) {
            const CmdEntry& row = rows[i];
            if (row.nameLength <= p) continue;  // every match takes at least one character
            if (p && !EqualNoCase(row.name, prevName, p)) continue;
            u32 rest = row.nameLength - p;
            if (rest > textLength || !EqualNoCase(row.name + p, text, rest)) continue;
            best = i;
            bestUsed = rest;
            if (rest == textLength) break;
        }
        if (best != kNone) {
            *used = bestUsed;
            return best;
        }
    }
    return kNone;
}

// An argument that starts with '-' or '/'. Returns false when a part names no option.
bool CmdParseOptionArg(CmdParser* parser, const wchar* arg, CmdState* state) {
    CmdEntry* rows = parser->entries.data;
    const wchar* p = arg;
    for (;;) {
        while (IsPartDelim(*p)) ++p;
        if (!*p) return true;
        const wchar* part = p;
        const wchar* end = p;
        while (*end && !IsPartDelim(*end)) ++end;

        u32 used = 0;
        u32 option = CmdMatchOption(parser, part, (u32)(end - part), kNone, &used);
        if (option == kNone) return false;
        const wchar* rest = part + used;
        while ((rows[option].flags & CMD_TYPE_MASK) == CMD_TYPE_FLAG && rest < end) {
            CmdSetValue(&rows[option], kEmpty);
            option = CmdMatchOption(parser, rest, (u32)(end - rest), option, &used);
            if (option == kNone) return false;
            rest += used;
        }
        CmdEntry* e = &rows[option];

        if (*end == u'=' || *end == u':') {
            CmdSetValue(e, end + 1);
            return true;
        }
        if ((e->flags & CMD_TYPE_MASK) == CMD_TYPE_FLAG) {
            if (*end == u'+' || *end == u'-') {
                CmdSetValueN(e, end, 1);
                p = end + 1;
            } else {
                CmdSetValue(e, kEmpty);
                p = end;
            }
            continue;
        }
        if (rest < end)
            CmdSetValueN(e, rest, (u32)(end - rest));
        else
            state->pending = option;
        return true;
    }
}

// The size of a disk file opened without reading it.
u64 CmdDiskFileSize(HFile file) { return FileGetPlatform()->diskGetSize((ExeDiskFile*)FileGetObject(file)); }

// Reads a response file through the file layer as terminated UTF-16 text without its
// byte-order mark: marked UTF-16 in either byte order, UTF-16 without a mark (its second
// byte is zero), or ANSI text. Null when the file cannot be opened or is too large.
wchar* CmdReadResponseFile(const wchar* name) {
    if (!name[0]) return nullptr;
    u32 stream = 0;
    HFile probe = nullptr;
    if (!FileParseIdName(name, &stream)) {
        // Opened for reading only, sharing reading. A disk file's size is known before its
        // content is read: one that is too large is never read.
        probe = FileOpen(name, FILE_OPEN_BACKEND, nullptr);
        if (!probe) return nullptr;
        u64 size = CmdDiskFileSize(probe);
        if (size >= CMD_RESPONSE_MAX_BYTES) {
            LogPrintfW(2, u"Cmd: response file %s is larger than %u bytes", name, CMD_RESPONSE_MAX_BYTES);
            HandleClose(probe);
            return nullptr;
        }
    }
    HFile file = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_BACKEND, nullptr);
    HandleCloseSafe(probe);
    if (!file) return nullptr;
    u32 bytes = 0;
    const u8* data = (const u8*)FileLockData(file, &bytes);
    if (bytes >= CMD_RESPONSE_MAX_BYTES) {
        LogPrintfW(2, u"Cmd: response file %s is larger than %u bytes", name, CMD_RESPONSE_MAX_BYTES);
        FileUnlockData(file, data);
        HandleClose(file);
        return nullptr;
    }
    wchar* text;
    if (bytes >= 2 && data[1] == 0 && data[0] != 0xFF && data[0] != 0xFE) {
        // Little-endian UTF-16 without a mark; an odd last byte is dropped.
        u32 chars = bytes / 2;
        text = (wchar*)MemAlloc((chars + 1) * sizeof(wchar), 0, "Cmd", __LINE__);
        for (u32 i = 0; i < chars; ++i) text[i] = (wchar)(data[2 * i] | (data[2 * i + 1] << 8));
        text[chars] = 0;
        FileUnlockData(file, data);
    } else {
        // Marked UTF-16 (swapped when big-endian) or ANSI text converted, mark first.
        FileUnlockData(file, data);
        u32 textBytes = 0;
        const wchar* marked = FileLockText(file, &textBytes);
        u32 chars = textBytes / 2;
        u32 skip = chars && marked[0] == 0xFEFF ? 1 : 0;
        text = (wchar*)MemAlloc((chars - skip + 1) * sizeof(wchar), 0, "Cmd", __LINE__);
        MemCopy(text, marked + skip, (chars - skip) * sizeof(wchar));
        text[chars - skip] = 0;
        FileUnlockData(file, marked);
    }
    HandleClose(file);
    return text;
}

bool CmdParseText(CmdParser* parser, const wchar* text, CmdState* state);

bool CmdParseResponseFile(CmdParser* parser, const wchar* name, CmdState* state) {
    if (state->depth >= CMD_RESPONSE_MAX_DEPTH) {
        LogPrintf(2, "Cmd: response files nested deeper than %u", CMD_RESPONSE_MAX_DEPTH);
        return false;
    }
    wchar* text = CmdReadResponseFile(name);
    if (!text) return false;
    state->depth++;
    bool ok = CmdParseText(parser, text, state);
    state->depth--;
    MemFree(text);
    return ok;
}

bool CmdParseText(CmdParser* parser, const wchar* text, CmdState* state) {
    Array<wchar> arg;
    const wchar* cursor = text;
    bool ok = true;
    for (;;) {
        arg.count = 0;
        if (!StrTokenArrayW(&cursor, &arg, kArgDelims)) break;
        const wchar* a = arg.data;
        if (state->pending != kNone) {
            CmdEntry* e = parser->entries.At(state->pending);
            state->pending = kNone;
            CmdSetValue(e, a);
            continue;
        }
        if ((a[0] == u'-' || a[0] == u'/') && CmdParseOptionArg(parser, a, state)) continue;
        if (a[0] == u'@' && CmdParseResponseFile(parser, a + 1, state)) continue;
        // The innermost argument that failed names the failure; the response files around
        // it fail after it.
        if (!parser->failed[0]) StrCopyW(parser->failed, a, CMD_FAILURE_CHARS);
        ok = false;
        break;
    }
    return ok;
}

}  // namespace

HCmdParser CmdParserCreate(const CmdOption* rows, u32 count) {
    ED_ASSERT(rows || !count, "Cmd", __LINE__);
    void* block = MemAlloc(sizeof(CmdParser), 0, "Cmd", ED_LINE(563));
    CmdParser* parser = new (block) CmdParser();
    parser->entries.SetAlloc(count, 0);
    u32 largest = 0;
    for (u32 i = 0; i < count; ++i) {
        CmdEntry e;
        e.flags = rows[i].flags;
        e.name = rows[i].name;
        e.id = rows[i].id;
        e.value = (e.flags & CMD_TYPE_MASK) == CMD_TYPE_TEXT ? (uintptr_t)kEmpty : 0;
        e.copy = nullptr;
        e.nameLength = StrLenW(rows[i].name);
        e.given = 0;
        parser->entries.Add(e);
        if (rows[i].id > largest) largest = rows[i].id;
    }
    u64 indexed = (u64)largest + 1;
    if (indexed > 2ull * count) indexed = 2ull * count;
    parser->idIndex.SetAlloc((u32)indexed, 0);
    for (u32 i = 0; i < (u32)indexed; ++i) parser->idIndex.Add(kNone);
    for (u32 i = count; i-- > 0;)  // the first row of an id wins
        if (rows[i].id < indexed) parser->idIndex.data[rows[i].id] = i;
    return HandleCreate(parser, kTypeName, CMD_PARSER_KEY, nullptr, nullptr);
}

u32 CmdParserParse(HCmdParser handle, const wchar* text) {
    CmdParser* parser = GetParser(handle, ED_LINE(638));
    if (!text) {
        text = OsGetCommandLine();
        StrTokenW(&text, nullptr, 0, kArgDelims);  // the program name
        while (*text == u' ' || *text == u'\t') ++text;
    }
    CmdState state = {kNone, 0};
    parser->failed[0] = 0;
    bool ok = CmdParseText(parser, text, &state);
    parser->unfinished = ok && state.pending != kNone ? parser->entries.At(state.pending)->id : CMD_NO_OPTION;
    return ok ? 1 : 0;
}

u32 CmdParserGetUnfinished(HCmdParser handle) { return GetParser(handle, __LINE__)->unfinished; }

const wchar* CmdParserGetFailure(HCmdParser handle) { return GetParser(handle, __LINE__)->failed; }

CmdEntry* CmdParserFindOption(HCmdParser handle, u32 id) {
    CmdParser* parser = GetParser(handle, ED_LINE(531));
    if (id < parser->idIndex.count) {
        u32 index = parser->idIndex.data[id];
        if (index == kNone) EdAssertFail("option", "Cmd", ED_LINE(535));
        return parser->entries.At(index);
    }
    for (u32 i = 0; i < parser->entries.count; ++i)
        if (parser->entries.data[i].id == id) return parser->entries.data + i;
    EdAssertFail("option", "Cmd", ED_LINE(535));
}

u32 CmdParserGetFlag(HCmdParser parser, u32 id) { return (u32)CmdParserFindOption(parser, id)->value; }

const wchar* CmdParserGetString(HCmdParser parser, u32 id) {
    return (const wchar*)CmdParserFindOption(parser, id)->value;
}

u32 CmdParserGetNumber(HCmdParser parser, u32 id) { return (u32)CmdParserFindOption(parser, id)->value; }
