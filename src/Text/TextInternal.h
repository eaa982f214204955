// The text module's per-context state and the functions its files share.
#pragma once
#include <stdarg.h>
#include <stddef.h>
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Hash.h"
#include "Text/Text.h"

// ---- a small intrusive doubly linked list (a head is a ring of one when empty) ----
struct TextLink {
    TextLink* prev;
    TextLink* next;
};
inline void TextLinkInit(TextLink* l) { l->prev = l->next = l; }
inline bool TextLinkIsLinked(const TextLink* l) { return l->next != nullptr && l->next != l; }
inline bool TextListEmpty(const TextLink* head) { return head->next == head; }
inline void TextLinkRemove(TextLink* l) {
    if (!TextLinkIsLinked(l)) return;
    l->prev->next = l->next;
    l->next->prev = l->prev;
    TextLinkInit(l);
}
inline void TextLinkAddTail(TextLink* head, TextLink* l) {
    TextLinkRemove(l);
    l->prev = head->prev;
    l->next = head;
    head->prev->next = l;
    head->prev = l;
}
#define TEXT_CONTAINER(ptr, type, member) ((type*)((char*)(ptr) - offsetof(type, member)))

// ---- appending runs of words: one capacity check per run, not one per word ----
// Room for n more words at the end of the array: the caller writes up to n words from the
// pointer returned and then sets the count with TextArrayCommit.
inline wchar* TextArrayRoom(TextArray* a, u32 n) {
    if (a->capacity - a->count < n) a->Reserve(a->count + n, a->count);
    return a->data + a->count;
}
inline void TextArrayCommit(TextArray* a, const wchar* end) { a->count = (u32)(end - a->data); }
inline void TextAppendWords(TextArray* a, const wchar* words, u32 n) {
    if (!n) return;
    memcpy(TextArrayRoom(a, n), words, (size_t)n * sizeof(wchar));
    a->count += n;
}

// ---- assertion sites (file "Text", fixed lines) ----
#define TEXT_ASSERT_FILE "Text"
enum : int {
    TEXT_LINE_PARSE = ED_LINE(100),           // structural check failures (the expression names the rule)
    TEXT_LINE_NULL_STRING = ED_LINE(201),     // a null or empty coded string where one is required
    TEXT_LINE_INVALID_STRING = ED_LINE(202),  // an invalid coded string handed to a builder or decode
    TEXT_LINE_NULL_CALLBACK = ED_LINE(203),
    TEXT_LINE_NULL_PARAM = ED_LINE(204),      // a null text or nested coded string parameter
    TEXT_LINE_ENCODE_FINISH = ED_LINE(205),   // a builder produced nothing or ended on 0, 2 or 3
    TEXT_LINE_ENCODED_IDS = ED_LINE(206),     // TextSetEncryptedIds again with another count
    TEXT_LINE_BUFFER_COUNT = ED_LINE(207),    // free-buffer count of 0 with a non-empty free list
    TEXT_LINE_TRACE_ACTIVE = ED_LINE(208),    // a trace begun while one is active, or without data
    TEXT_LINE_LANGUAGE = ED_LINE(301),        // a language slot above 17
    TEXT_LINE_FILES_TWICE = ED_LINE(302),     // a second file list for a slot
    TEXT_LINE_NO_PER_FILE = ED_LINE(303),     // files set before the strings per file
    TEXT_LINE_NO_CALLBACK = ED_LINE(304),     // a file to request but no file-request callback
    TEXT_LINE_NO_IDS = ED_LINE(305),          // a coded string without a leaf reference
    TEXT_LINE_SHORT_RECORD = ED_LINE(306),    // a record below 6 bytes at decode
    TEXT_LINE_PENDING = ED_LINE(307),         // a pending count of 0 at a step, or not 0 at a start
    TEXT_LINE_EMPTY_RECORD = ED_LINE(308),    // a record of size 0 stored
    TEXT_LINE_FIXUP_LIST = ED_LINE(401),      // fix-up list not empty on entry
    TEXT_LINE_FIXUP_CHAR = ED_LINE(402),      // a control word in token text
    TEXT_LINE_FIXUP_RESULT = ED_LINE(403),    // fix-up result empty or not NUL-terminated
};

#define TEXT_LANGUAGE_SLOTS 18u

struct TextBuffer {
    TextLink link;
    TextArray words;
};

struct TextCacheEntry;
struct TextFileRecord;
struct TextDecodeRequest;

struct TextFixupToken {
    u32 start;
    u32 end;  // inclusive
    u32 kind;
    u32 skip;  // leading characters dropped at output (an eaten space)
    const struct TextFixupTag* row;
};

struct TextContext {
    // rotating buffers
    u32 usedCount;
    TextLink inUse;
    u32 freeCount;
    TextLink freeList;
    // parser trace
    const wchar* traceStart;
    const wchar* traceEnd;
    u32 traceId;
    const wchar* traceText;
    // text cache
    TextFileRequestProc fileCallback;
    TextLink readyList;
    TextCacheEntry** hashBuckets;
    u32 hashMask;  // buckets - 1 (0 while none)
    u32 entryCount;
    TextLink lruList;
    TextFileRecord* files[TEXT_LANGUAGE_SLOTS];
    u32 fileCount[TEXT_LANGUAGE_SLOTS];
    TextLink pendingLoads;
    u32 stringsPerFile;
    u32 cacheClock;
    // work arrays
    Array<u8> recordBytes;
    Array<u32> ids;
    TextArray decoded;
    // decode requests
    TextLink activeRequests;
    TextLink freeRequests;
    TextLink allRequests;  // every request the pool ever made, freed with the context
    Hash<TextDecodeRequest> requestHash;  // the active requests by callback XOR user value
    // fix-ups
    Array<TextFixupToken> fixups;
    u32 playerFemale;
    u32 language;
    u32 encryptedCount;
    const u32* encryptedBits;
};

// The current context's state (created on first use when the slot is empty).
TextContext* TextGetContext();
void* TextContextCreate();
void TextContextDestroy(void* object);

// Rotating buffers.
TextArray* TextBufferAcquire(TextContext* ctx);

// ---- parser, encoder and templates ----
bool TextIsParam(u32 w);
bool TextIsParamSegment(u32 w);
bool TextIsParamLiteral(u32 w);

// Length of a coded string in words, without its terminator.
u32 TextCodedLength(const wchar* s);
// Reports a failed parser rule: trace dump, then the assertion entry.
[[noreturn]] void TextParseFail(TextContext* ctx, const char* expression);
const wchar* TextCheck(TextContext* ctx, const wchar* start, const wchar* end, bool strict);
// Runs the asserting check over a whole NUL-terminated coded string.
void TextCheckStrict(TextContext* ctx, const wchar* s);
void TextCollectLeafIds(TextContext* ctx, const wchar* start, const wchar* end, Array<u32>* ids);
void TextFindKey(TextContext* ctx, const wchar* start, const wchar* end, u32 id, u64* key);
void TextSubstitute(TextContext* ctx, const wchar* start, const wchar* end, u32 id, const wchar* text,
                    TextArray* dst, Array<u32>* ids);
void TextConvertReceived(TextContext* ctx, const wchar* start, const wchar* end, u32 firstKind,
                         u32 lastKind, TextResolver resolver, TextArray* dst);
void TextEncodeFormat(TextContext* ctx, TextArray* dst, u32 id, u32 firstKind, va_list* rest);
void TextEncodeFromCoded(TextContext* ctx, TextArray* dst, const CodedString* coded, u32 firstKind,
                         va_list* rest);
void TextEncodeAppendCoded(TextContext* ctx, TextArray* dst, const CodedString* coded);
void TextEncodeValue(TextArray* dst, u32 n);
// Expands a template for the parameters at params; returns the position after them.
const wchar* TextExpandTemplate(TextContext* ctx, const wchar* params, const wchar* tmpl, TextArray* dst);
void TextFormatNumber(TextArray* dst, u32 n);
u32 TextReadValue(TextContext* ctx, const wchar** data, const wchar* term);
void TextTraceBegin(TextContext* ctx, const wchar* start, const wchar* end);
void TextTraceBeginSubst(TextContext* ctx, const wchar* start, const wchar* end, u32 id, const wchar* text);
void TextTraceEnd(TextContext* ctx);
void TextTraceDump(TextContext* ctx);

// ---- string records ----
// Decodes one string record (header and payload) into the context's decoded-text buffer.
const wchar* TextRecordDecode(TextContext* ctx, const u8* record, u32 size, u64 key);
void TextCacheDestroy(TextContext* ctx);
// Reads the content of file `file` of a language slot that is already at hand, as a load
// of that file does once its data is ready -> 0 when a record was invalid.
u32 TextFileLoadBytes(TextContext* ctx, u32 language, u32 file, const u8* data, u32 bytes);

// ---- fix-ups ----
void TextFixupApply(TextContext* ctx, TextArray* dst, const wchar* text, u32 language, u32 female);
