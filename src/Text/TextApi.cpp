// The text context, the rotating buffers and the coded-string builders.
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Text/TextInternal.h"

// Idle rotating buffers kept after a recycle.
#define TEXT_IDLE_BUFFERS 16u

// ---------------------------------------------------------------------------------------
// Context
// ---------------------------------------------------------------------------------------

void* TextContextCreate() {
    // Zeroed memory is part of the set-up: the cache code takes a 0 in hashMask, requestHash.mask
    // or stringsPerFile as "not set up yet".
    TextContext* ctx = (TextContext*)MemAlloc(sizeof(TextContext), MEM_FLAG_ZERO, "TextApi", __LINE__);
    // The lists are circular, a walk ending when it comes back to the head, so zeroed heads would
    // not do as empty lists.
    TextLinkInit(&ctx->inUse);
    TextLinkInit(&ctx->freeList);
    TextLinkInit(&ctx->readyList);
    TextLinkInit(&ctx->lruList);
    TextLinkInit(&ctx->pendingLoads);
    TextLinkInit(&ctx->activeRequests);
    TextLinkInit(&ctx->freeRequests);
    TextLinkInit(&ctx->allRequests);
    ctx->recordBytes.growStep = 256;
    ctx->ids.growStep = 64;
    ctx->decoded.growStep = 128;
    ctx->fixups.growStep = 64;
    return ctx;
}

namespace {

// Each buffer is unlinked before it is freed because its link lies inside the freed block. The
// word storage is a separate allocation and goes first.
void FreeBufferList(TextLink* head) {
    while (!TextListEmpty(head)) {
        TextBuffer* b = TEXT_CONTAINER(head->next, TextBuffer, link);
        TextLinkRemove(&b->link);
        b->words.FreeStorage();
        MemFree(b);
    }
}

}  // namespace

// TextCacheDestroy runs while the context is still whole, as it walks the lists and file tables
// held there. A null object is accepted and does nothing.
void TextContextDestroy(void* object) {
    TextContext* ctx = (TextContext*)object;
    if (!ctx) return;
    TextCacheDestroy(ctx);
    FreeBufferList(&ctx->inUse);
    FreeBufferList(&ctx->freeList);
    ctx->recordBytes.FreeStorage();
    ctx->ids.FreeStorage();
    ctx->decoded.FreeStorage();
    ctx->fixups.FreeStorage();
    MemFree(ctx);
}

namespace {
// The static object's constructor registers the pair during static initialisation, so property
// contexts made later can create and destroy their text state through it.
struct TextRegistration {
    TextRegistration() {
        PropSetCreator(PROP_SLOT_TEXT, TextContextCreate);
        PropSetDestroyer(PROP_SLOT_TEXT, TextContextDestroy);
    }
} s_textRegistration;
}  // namespace

TextContext* TextGetContext() {
    TextContext* ctx = (TextContext*)PropGet(PROP_SLOT_TEXT);
    if (!ctx) {
        // A context made before this module registered its creator, or the process
        // context: the state is created on first use.
        ctx = (TextContext*)TextContextCreate();
        PropSet(PROP_SLOT_TEXT, ctx);
    }
    return ctx;
}

// ---------------------------------------------------------------------------------------
// Rotating buffers
// ---------------------------------------------------------------------------------------

TextArray* TextBufferAcquire(TextContext* ctx) {
    TextBuffer* b;
    // A free buffer is reused from the head of the list before a new one is allocated. freeCount
    // and usedCount mirror the lengths of freeList and inUse, so a listed buffer with freeCount at
    // 0 means the two have drifted apart.
    if (TextListEmpty(&ctx->freeList)) {
        b = (TextBuffer*)MemAlloc(sizeof(TextBuffer), MEM_FLAG_ZERO, "TextApi", __LINE__);
        b->words.growStep = 128;
        TextLinkInit(&b->link);
    } else {
        b = TEXT_CONTAINER(ctx->freeList.next, TextBuffer, link);
        if (ctx->freeCount == 0) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_BUFFER_COUNT);
        ctx->freeCount--;
    }
    // Adding to the tail also takes the buffer out of the free list it may still be in.
    // TextBufferRecycle relies on the same behaviour to empty inUse.
    TextLinkAddTail(&ctx->inUse, &b->link);
    ctx->usedCount++;
    // Resetting the count keeps the storage, so a reused buffer can take a new string without
    // allocating again.
    b->words.count = 0;
    return &b->words;
}

// Ends the life of the strings the builders returned from rotating buffers: the buffers move to
// the free list, where the next TextBufferAcquire may overwrite them.
void TextBufferRecycle() {
    TextContext* ctx = TextGetContext();
    while (!TextListEmpty(&ctx->inUse)) TextLinkAddTail(&ctx->freeList, ctx->inUse.next);
    ctx->freeCount += ctx->usedCount;
    ctx->usedCount = 0;
    // Trims from the head, where buffers that were idle before this recycle stand. With 10 idle
    // and 12 just used, freeCount is 22 and six are freed.
    while (ctx->freeCount > TEXT_IDLE_BUFFERS) {
        TextBuffer* b = TEXT_CONTAINER(ctx->freeList.next, TextBuffer, link);
        TextLinkRemove(&b->link);
        b->words.FreeStorage();
        MemFree(b);
        ctx->freeCount--;
    }
}

// ---------------------------------------------------------------------------------------
// Builders
// ---------------------------------------------------------------------------------------

namespace {

// Checks the finished string and returns a pointer into the array's own storage, so later growth
// of the same array can leave that pointer stale.
const CodedString* Checked(TextContext* ctx, TextArray* a) {
    TextCheckStrict(ctx, a->data);
    return a->data;
}

// Used for a part that has to carry text: null and the empty string both fail here, before
// anything is appended.
void RequireValid(TextContext* ctx, const CodedString* s) {
    if (!s || !s[0]) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NULL_STRING);
    TextCheckStrict(ctx, s);
}

// An array appended to is empty or holds one terminated, valid string.
void RequireAppendable(TextContext* ctx, const TextArray* array) {
    if (!array->count) return;
    // The count includes the terminator, so the last counted word has to be 0.
    if (array->data[array->count - 1] != 0) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_INVALID_STRING);
    TextCheckStrict(ctx, array->data);
}

// The first part of a concatenation may be empty, never missing.
void RequireFirst(TextContext* ctx, const CodedString* first) {
    if (!first) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NULL_STRING);
    if (first[0]) TextCheckStrict(ctx, first);
}

// Copies a coded string with its terminator into an empty array.
void CopyCoded(TextArray* a, const CodedString* s) {
    // The terminator is counted too: an empty string gives n = 1 and leaves an array holding just
    // the 0 word.
    u32 n = TextCodedLength(s) + 1;
    a->Reserve(n, 0);
    MemCopy(a->data, s, n * sizeof(wchar));
    a->count = n;
}

// Encodes string id with the parameters of the argument list, which start with the kind of
// the first.
void EncodeArgs(TextContext* ctx, TextArray* dst, u32 id, va_list* ap) {
    // The first kind is read here, and the list is passed by pointer so that TextEncodeFormat goes
    // on from the value that follows it. For kinds and values 1, 5, 0 this line takes the 1 and
    // leaves 5 and 0.
    u32 kind = va_arg(*ap, u32);
    TextEncodeFormat(ctx, dst, id, kind, ap);
}

}  // namespace

const CodedString* TextFormat(u32 id, ...) {
    TextContext* ctx = TextGetContext();
    TextArray* a = TextBufferAcquire(ctx);
    va_list ap;
    va_start(ap, id);
    EncodeArgs(ctx, a, id, &ap);
    va_end(ap);
    return Checked(ctx, a);
}

// The 0u is the end kind, so the string gets no parameters.
const CodedString* TextFromId(u32 id) { return TextFormat(id, 0u); }

// Like TextFormat, but the parameters are applied to a string that is already coded, so the first
// kind is read here rather than in EncodeArgs.
const CodedString* TextFormatFromCoded(const CodedString* coded, ...) {
    TextContext* ctx = TextGetContext();
    TextArray* a = TextBufferAcquire(ctx);
    va_list ap;
    va_start(ap, coded);
    u32 kind = va_arg(ap, u32);
    TextEncodeFromCoded(ctx, a, coded, kind, &ap);
    va_end(ap);
    return Checked(ctx, a);
}

const CodedString* TextFormatTo(TextArray* array, u32 id, ...) {
    TextContext* ctx = TextGetContext();
    // Drops what the array held but keeps its storage. TextAppendFormat leaves the count alone and
    // so adds to the content.
    array->count = 0;
    va_list ap;
    va_start(ap, id);
    EncodeArgs(ctx, array, id, &ap);
    va_end(ap);
    return Checked(ctx, array);
}

const CodedString* TextSetId(TextArray* array, u32 id) { return TextFormatTo(array, id, 0u); }

const CodedString* TextAppendFormat(TextArray* array, u32 id, ...) {
    TextContext* ctx = TextGetContext();
    RequireAppendable(ctx, array);
    va_list ap;
    va_start(ap, id);
    EncodeArgs(ctx, array, id, &ap);
    va_end(ap);
    return Checked(ctx, array);
}

const CodedString* TextAppendId(TextArray* array, u32 id) { return TextAppendFormat(array, id, 0u); }

const CodedString* TextAppendString(TextArray* array, const CodedString* coded) {
    TextContext* ctx = TextGetContext();
    RequireValid(ctx, coded);
    RequireAppendable(ctx, array);
    TextEncodeAppendCoded(ctx, array, coded);
    return Checked(ctx, array);
}

const CodedString* TextConcatFormat(const CodedString* first, u32 id, ...) {
    TextContext* ctx = TextGetContext();
    RequireFirst(ctx, first);
    // `first` may itself be a builder's result: buffers in use are not handed out again before a
    // recycle, so this one is a different buffer.
    TextArray* a = TextBufferAcquire(ctx);
    CopyCoded(a, first);
    va_list ap;
    va_start(ap, id);
    EncodeArgs(ctx, a, id, &ap);
    va_end(ap);
    return Checked(ctx, a);
}

const CodedString* TextConcatId(const CodedString* first, u32 id) { return TextConcatFormat(first, id, 0u); }

// An empty `first` is allowed and contributes nothing but its terminator to the copy; `second`
// must hold a valid string.
const CodedString* TextConcat(const CodedString* first, const CodedString* second) {
    TextContext* ctx = TextGetContext();
    RequireFirst(ctx, first);
    RequireValid(ctx, second);
    TextArray* a = TextBufferAcquire(ctx);
    CopyCoded(a, first);
    TextEncodeAppendCoded(ctx, a, second);
    return Checked(ctx, a);
}

const CodedString* TextParseReceived(const CodedString* received, u32 firstKind, u32 lastKind,
                                     TextResolver resolver) {
    TextContext* ctx = TextGetContext();
    TextArray* a = TextBufferAcquire(ctx);
    // Server text is checked here as well: a malformed string becomes string 0 instead of
    // reaching the converter's assertions.
    if (TextIsValidCoded(received)) {
        // The end lies one past the terminator, so the converter's range includes the 0 word.
        const wchar* end = received + TextCodedLength(received) + 1;
        TextConvertReceived(ctx, received, end, firstKind, lastKind, resolver, a);
        // The converted text is checked again without the strict mode. It is returned only when
        // the check reaches exactly the end of the array; otherwise control falls through to
        // string 0.
        if (a->count && TextCheck(ctx, a->data, a->data + a->count, false) == a->data + a->count) return a->data;
    } else {
        LogPrintf(2, "Text: invalid coded string received");
    }
    // Partial output is thrown away before string 0 is written, so the caller gets a terminated
    // coded string on this path too.
    a->count = 0;
    TextEncodeValue(a, 0);
    a->Add(0);
    return a->data;
}

// ---------------------------------------------------------------------------------------
// Settings
// ---------------------------------------------------------------------------------------

u32 TextGetLanguage() { return TextGetContext()->language; }

void TextSetLanguage(u32 language) {
    // The code may come from a stored preference: one without a language slot is refused
    // here rather than at the first decode.
    if (language >= TEXT_LANGUAGE_SLOTS) {
        LogPrintf(2, "Text: language %u is not a text language", language);
        return;
    }
    // Affects decodes started from now on: TextDecodeStart copies the language into each request.
    TextGetContext()->language = language;
}

// Any non-zero value is stored as 1.
void TextSetPlayerFemale(u32 female) { TextGetContext()->playerFemale = female ? 1 : 0; }
u32 TextGetPlayerFemale() { return TextGetContext()->playerFemale; }

const u32* TextBuiltInTable() {
    // The size rounds up to whole words: (100298 + 31) / 32 is 3135 words, or 3135 x 32 = 100320
    // bits, 22 more than the ids need. The table is static because TextSetEncryptedIds keeps the
    // pointer.
    static const u32 kNone[(100298 + 31) / 32] = {};
    return kNone;
}

// The bitmap is not copied, so it must outlive its use by the context. A later call may replace
// the bitmap but has to give the same count as the one registered.
void TextSetEncryptedIds(u32 count, const u32* bitmap) {
    TextContext* ctx = TextGetContext();
    if (ctx->encryptedBits && ctx->encryptedCount != count)
        EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_ENCODED_IDS);
    ctx->encryptedCount = count;
    ctx->encryptedBits = bitmap;
}
