// Coded strings: every user-visible text is a sequence of 16-bit words naming strings of
// the per-language string files, with typed parameters and literal runs. The builders
// write coded strings; TextDecodeString turns one into display text, asynchronously when
// string files still have to be loaded.
#pragma once
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Types.h"

// A coded string is a NUL-terminated sequence of these words.
typedef wchar CodedString;

// The caller-owned growable array of words used by the builders that write into an array.
typedef Array<wchar> TextArray;

enum : u32 {
    TERM_INTERMEDIATE = 1,   // ends a literal run, a literal parameter or a segment
    CONCAT_MARK = 2,         // a further string reference follows
    CONCAT_LITERAL = 3,      // literal characters follow, up to TERM_INTERMEDIATE
    STRING_CHAR_FIRST = 10,  // lowest character word
    WORD_BIT_MORE = 0x8000,  // more value words follow
    WORD_VALUE_BASE = 0x100,
    WORD_VALUE_RANGE = 32512,
    TEXT_PARAM_WORD_BASE = 256,
};

// Parameter kinds of the (kind, value) pairs: 1-6 numbers, 7-9 UTF-16 texts, 10-12 nested
// coded strings, 13-15 player references (numbers) sent by the servers. Kind 0 ends a list.
// Numbers are passed as u32 (unsigned int), texts and coded strings as pointers.
enum : u32 {
    TEXT_PARAM_END = 0,
    TEXT_PARAM_NUM1 = 1,
    TEXT_PARAM_STR1 = 7,
    TEXT_PARAM_CODED1 = 10,
    TEXT_PARAM_PLAYER1 = 13,
};

// The "no text" string id of the constant tables.
#define TEXT_ID_NONE 100298u

// ---- builders (results in rotating buffers live until the next TextBufferRecycle) ----
const CodedString* TextFromId(u32 id);
const CodedString* TextFormat(u32 id, ...);
const CodedString* TextFormatFromCoded(const CodedString* coded, ...);
const CodedString* TextConcat(const CodedString* first, const CodedString* second);
const CodedString* TextConcatId(const CodedString* first, u32 id);
const CodedString* TextConcatFormat(const CodedString* first, u32 id, ...);

// ---- builders into a caller-owned array ----
const CodedString* TextSetId(TextArray* array, u32 id);
const CodedString* TextFormatTo(TextArray* array, u32 id, ...);
const CodedString* TextAppendId(TextArray* array, u32 id);
const CodedString* TextAppendFormat(TextArray* array, u32 id, ...);
const CodedString* TextAppendString(TextArray* array, const CodedString* coded);

// Server text: converts player references of kinds firstKind..lastKind through the
// resolver (number -> coded string, or null for none).
typedef const CodedString* (*TextResolver)(u32 number);
const CodedString* TextParseReceived(const CodedString* received, u32 firstKind, u32 lastKind,
                                     TextResolver resolver);

// Whether a string (from anywhere) is a well-formed coded string starting with a string id.
bool TextIsValidCoded(const wchar* text);
// The same, and the string stays within the nesting limit when it is given as a coded-string
// parameter `depth` levels deep (a name that other texts will wrap).
bool TextIsValidCodedNested(const wchar* text, u32 depth);

// ---- rendering ----
// The callback receives the user value and the display text (valid during the call only).
typedef void (*TextDecodeCallback)(void* user, const wchar* text);
struct TextDecodeRequest;
TextDecodeRequest* TextDecodeString(const CodedString* coded, TextDecodeCallback callback, void* user);
void TextDecodeCancel(TextDecodeCallback callback, void* user);

u32 TextGetLanguage();
void TextSetLanguage(u32 language);
void TextSetPlayerFemale(u32 female);
u32 TextGetPlayerFemale();
// Registers the set of string ids that may never be encoded: bit i of words[i / 32].
void TextSetEncryptedIds(u32 count, const u32* bitmap);
// The built-in set the start-up registers for the string ids below 100298: this build knows
// of no encrypted string, so no bit is set.
const u32* TextBuiltInTable();

// ---- string files and the text cache ----
// Asks the download layer for a missing string file (archive file id).
typedef void (*TextFileRequestProc)(u32 fileId);
void TextCacheSetCallback(TextFileRequestProc callback, u32 stringsPerFile);
// Registers the files of a language slot (0-17): names[i] holds strings i x per file on.
void TextCacheSetFiles(u32 language, u32 count, const wchar* const* names);

// Per tick: advances the cache clock, evicts, polls pending files, delivers strings.
void TextTick(u32 elapsedMs);
// End of tick: releases the rotating buffers.
void TextBufferRecycle();
