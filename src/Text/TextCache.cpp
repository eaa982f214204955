// String files, the text cache and the decode requests behind TextDecodeString.
#include "Base/Crypt/CptKey.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Text/TextInternal.h"

// A record starts with its size in bytes 0-1 (low byte first, header included), the character base
// in bytes 2-3 and the bits per character in byte 4. The packed characters follow the header.
#define TEXT_RECORD_HEADER 6u
// Measured on cacheClock, which advances by the elapsed time given to TextTick. An entry has to be
// older than this; at exactly 60000 ms it stays.
#define TEXT_EVICT_AGE_MS 60000u
// Bounds the eviction work of one tick: 300 stale entries leave over three ticks, as 128, 128 and
// 44.
#define TEXT_EVICT_PER_TICK 128u

// One string file of one language, holding the ids from firstId up to but not including endId. It
// is linked in pendingLoads while its content is wanted, and the open handle is kept between load
// steps until the data is ready.
struct TextFileRecord {
    u32 requested;
    // Milliseconds spent on the current load; 0 makes the next step due at once.
    u32 loadClock;
    // The caller's pointer is stored, not a copy, so the name must outlive this record.
    const wchar* name;
    HFile file;
    u32 language;
    u32 firstId;
    u32 endId;
    TextLink pending;
};

// One string of one language. The record stays null until the string's file is read, and requests
// wait in `waiters` until delivery. The entry owns its copy of the record and sits in lruList from
// creation until EntryFree.
struct TextCacheEntry {
    u32 id;
    u32 language;
    Array<TextDecodeRequest*> waiters;
    u8* record;
    u32 recordSize;
    u32 stamp;
    u32 busy;  // deliveries under way: the entry is not evicted meanwhile
    TextCacheEntry* hashNext;
    TextLink lru;
    TextLink ready;
};

// One decode under way, or an idle one kept for reuse. The two buffers take turns as source and
// destination while strings are substituted, `current` naming the one that holds the latest text.
// Language and gender are copied at the start, so a change of settings does not mix into a running
// decode.
struct TextDecodeRequest {
    TextDecodeCallback callback;
    void* user;
    u32 current;
    TextArray buffers[2];
    u32 language;
    // Strings still awaited, plus one held by TextDecodeStart while it sets up. Each awaited
    // string matches one element in some entry's waiters.
    u32 pending;
    u32 female;
    TextLink link;  // active or free list
    TextLink all;
    HashLinks hash;  // in the pool's hash while active, under callback XOR user value
};

// ---------------------------------------------------------------------------------------
// Entry hash
// ---------------------------------------------------------------------------------------

namespace {

// The bucket depends on the id alone, so the same string in two languages shares a chain and the
// language must be compared as well. A mask of 0 means the table has not been allocated yet.
TextCacheEntry* EntryFind(TextContext* ctx, u32 language, u32 id) {
    if (!ctx->hashMask) return nullptr;
    for (TextCacheEntry* e = ctx->hashBuckets[id & ctx->hashMask]; e; e = e->hashNext)
        if (e->id == id && e->language == language) return e;
    return nullptr;
}

void HashInsert(TextContext* ctx, TextCacheEntry* e) {
    u32 buckets = ctx->hashMask ? ctx->hashMask + 1 : 0;
    // Grows before inserting once there would be more than two entries per bucket: the first
    // insert allocates 64 buckets, the 129th entry doubles them to 128. Sizes stay powers of two
    // because the mask is size minus one.
    if (ctx->entryCount + 1 > buckets * 2) {
        u32 n = buckets ? buckets * 2 : 64;
        TextCacheEntry** fresh =
            (TextCacheEntry**)MemAlloc(n * (u32)sizeof(TextCacheEntry*), MEM_FLAG_ZERO, "TextCache", __LINE__);
        for (u32 i = 0; i < buckets; i++) {
            TextCacheEntry* x = ctx->hashBuckets[i];
            while (x) {
                // The successor is saved first, since relinking overwrites hashNext.
                TextCacheEntry* next = x->hashNext;
                x->hashNext = fresh[x->id & (n - 1)];
                fresh[x->id & (n - 1)] = x;
                x = next;
            }
        }
        MemFree(ctx->hashBuckets);
        ctx->hashBuckets = fresh;
        ctx->hashMask = n - 1;
    }
    TextCacheEntry** slot = &ctx->hashBuckets[e->id & ctx->hashMask];
    e->hashNext = *slot;
    *slot = e;
    ctx->entryCount++;
}

void HashRemove(TextContext* ctx, TextCacheEntry* e) {
    // Walking the address of each link lets the first entry of a bucket be unlinked in the same
    // way as a later one.
    for (TextCacheEntry** p = &ctx->hashBuckets[e->id & ctx->hashMask]; *p; p = &(*p)->hashNext) {
        if (*p == e) {
            *p = e->hashNext;
            ctx->entryCount--;
            return;
        }
    }
}

// Does not look for an existing entry: callers try EntryFind first, so one (language, id) pair has
// one entry. The stamp is still 0 here and is set by the caller.
TextCacheEntry* EntryCreate(TextContext* ctx, u32 language, u32 id) {
    TextCacheEntry* e = (TextCacheEntry*)MemAlloc(sizeof(TextCacheEntry), MEM_FLAG_ZERO, "TextCache", __LINE__);
    e->id = id;
    e->language = language;
    e->waiters.growStep = 64;
    TextLinkInit(&e->lru);
    TextLinkInit(&e->ready);
    HashInsert(ctx, e);
    TextLinkAddTail(&ctx->lruList, &e->lru);
    return e;
}

void EntryFree(TextContext* ctx, TextCacheEntry* e) {
    HashRemove(ctx, e);
    TextLinkRemove(&e->lru);
    TextLinkRemove(&e->ready);
    e->waiters.FreeStorage();
    MemFree(e->record);
    MemFree(e);
}

// Copies the record, because the source may be file data that is unlocked right after parsing.
// Callers make sure the entry has no record yet, as an earlier one would not be freed here.
void EntrySetRecord(TextCacheEntry* e, const u8* record, u32 size) {
    if (size == 0) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_EMPTY_RECORD);
    e->record = (u8*)MemDup(record, size, 0, "TextCache", __LINE__);
    e->recordSize = size;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Set-up and teardown
// ---------------------------------------------------------------------------------------

void TextCacheSetCallback(TextFileRequestProc callback, u32 stringsPerFile) {
    // Has to run before TextCacheSetFiles, which derives the id ranges from stringsPerFile.
    // TextCacheRequest divides by the same number to find a file, so changing it later would break
    // that match.
    TextContext* ctx = TextGetContext();
    ctx->fileCallback = callback;
    ctx->stringsPerFile = stringsPerFile;
}

void TextCacheSetFiles(u32 language, u32 count, const wchar* const* names) {
    TextContext* ctx = TextGetContext();
    if (language >= TEXT_LANGUAGE_SLOTS) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_LANGUAGE);
    if (ctx->files[language]) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_FILES_TWICE);
    if (!ctx->stringsPerFile) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NO_PER_FILE);
    // A count of 0 leaves the slot unregistered, so a later call can still fill it.
    if (!count) return;
    TextFileRecord* files =
        (TextFileRecord*)MemAlloc(count * (u32)sizeof(TextFileRecord), MEM_FLAG_ZERO, "TextCache", __LINE__);
    for (u32 i = 0; i < count; i++) {
        files[i].name = names[i];
        files[i].language = language;
        // With 1024 strings per file, file 2 gets firstId 2048 and endId 3072.
        files[i].firstId = i * ctx->stringsPerFile;
        files[i].endId = (i + 1) * ctx->stringsPerFile;
        TextLinkInit(&files[i].pending);
    }
    ctx->files[language] = files;
    ctx->fileCount[language] = count;
}

// Drops unfinished decodes without running their callbacks. Freeing through lruList reaches the
// whole cache, as each entry stays in that list for its lifetime.
void TextCacheDestroy(TextContext* ctx) {
    while (!TextListEmpty(&ctx->lruList)) EntryFree(ctx, TEXT_CONTAINER(ctx->lruList.next, TextCacheEntry, lru));
    MemFree(ctx->hashBuckets);
    ctx->hashBuckets = nullptr;
    ctx->hashMask = 0;
    for (u32 l = 0; l < TEXT_LANGUAGE_SLOTS; l++) {
        for (u32 i = 0; i < ctx->fileCount[l]; i++) {
            TextFileRecord* f = &ctx->files[l][i];
            if (f->file) HandleClose(f->file);
        }
        MemFree(ctx->files[l]);
        ctx->files[l] = nullptr;
        ctx->fileCount[l] = 0;
    }
    // The hash goes before the requests because its links lie inside them.
    if (ctx->requestHash.mask) ctx->requestHash.Destruct();
    // allRequests holds active and idle requests alike, so one walk frees both.
    while (!TextListEmpty(&ctx->allRequests)) {
        TextDecodeRequest* r = TEXT_CONTAINER(ctx->allRequests.next, TextDecodeRequest, all);
        TextLinkRemove(&r->all);
        TextLinkRemove(&r->link);
        r->buffers[0].FreeStorage();
        r->buffers[1].FreeStorage();
        MemFree(r);
    }
}

// ---------------------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------------------

namespace {

// Characters for the codes 1 to 31 of packed records. Index 0 only fills its place: code 0 ends
// the text before the table is read.
const wchar s_packedAlphabet[32] = {
    0,      u'0',  u'1', u'2', u'3', u'4', u'5', u'6', u's', u't', u'r',  u'n', u'u', u'm', u'(', u')',
    u'[',   u']',  u'<', u'>', u'%', u'#', u'/', u':', u'-', u'\'', u'"', u' ', u',', u'.', u'!', u'\n',
};

}  // namespace

// Turns a record into terminated text in ctx->decoded. That array is shared, so the result lasts
// only until the next decode and has to be used before then.
const wchar* TextRecordDecode(TextContext* ctx, const u8* record, u32 size, u64 key) {
    if (size < TEXT_RECORD_HEADER) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_SHORT_RECORD);
    u32 base = (u32)record[2] | (u32)record[3] << 8;
    u32 bits = record[4];
    u32 len = size - TEXT_RECORD_HEADER;
    const u8* payload = record + TEXT_RECORD_HEADER;
    // Key 0 means the payload is not encrypted. Otherwise the key's eight bytes, lowest first, are
    // the material from which the RC4 key is derived.
    if (key && len) {
        u8 material[8];
        for (u32 i = 0; i < 8; i++) material[i] = (u8)(key >> (8 * i));
        Array<u8> derived;
        CptKeyDerive(CPT_KEY_RC4, 8, material, &derived);
        HCryptKey h = CptKeyCreate(CPT_KEY_RC4, derived.count, derived.data);
        CptKeyApply(h, &ctx->recordBytes, len, payload);
        HandleClose(h);
    } else {
        ctx->recordBytes.count = 0;
        if (len) {
            ctx->recordBytes.Reserve(len, 0);
            MemCopy(ctx->recordBytes.data, payload, len);
            ctx->recordBytes.count = len;
        }
    }
    const u8* p = ctx->recordBytes.data;
    TextArray* out = &ctx->decoded;
    out->count = 0;
    // Base 0 with 16 bits marks plain UTF-16 stored low byte first, which is copied without
    // unpacking. The extra word reserved is for the terminator.
    if (base == 0 && bits == 16 && len % 2 == 0) {
        out->Reserve(len / 2 + 1, 0);
        for (u32 i = 0; i < len / 2; i++) out->data[i] = (wchar)(p[2 * i] | p[2 * i + 1] << 8);
        out->count = len / 2;
    } else if (bits >= 1 && bits <= 16) {
        // Bits per character of 0 give no codes: such a record reads as the empty text.
        u32 codes = (u32)((u64)len * 8 / bits + 1);
        // The code count is one more than the whole codes that fit, to cover a cut-off last one.
        // Three bytes at 5 bits give 24 / 5 + 1 = 5 codes, the fifth having four real bits and a 0
        // for the missing one.
        wchar* at = TextArrayRoom(out, codes);
        u64 pos = 0;
        for (u32 c = 0; c < codes; c++) {
            u32 code = 0;
            // Codes are packed lowest bit first and can cross bytes. At 5 bits the bytes 0x28 0x00
            // give code 8 ('s'), then code 1 ('0'), then 0, which ends the text.
            for (u32 b = 0; b < bits; b++, pos++) {
                u64 byte = pos / 8;
                if (byte < len && (p[byte] >> (pos % 8) & 1)) code |= 1u << b;
            }
            // Codes from 32 up count from the record's base: with base 0x41, code 33 becomes 0x42.
            if (code == 0) break;
            *at++ = code < 32 ? s_packedAlphabet[code] : (wchar)(base + code - 32);
        }
        TextArrayCommit(out, at);
    }
    out->Add(0);
    return out->data;
}

// ---------------------------------------------------------------------------------------
// Cache requests, ticks and delivery
// ---------------------------------------------------------------------------------------

namespace {

// Declared ahead because the two sides call each other: a delivered string can name further
// strings, which are requested from the cache in turn.
void TextDecodeOnString(TextContext* ctx, TextDecodeRequest* req, u32 id, const u8* record, u32 size);

// Queues `req` for a string but does not deliver it, even when the record is cached. Callers can
// therefore go through their id list before any delivery changes the request or the shared ids
// array.
void TextCacheRequest(TextContext* ctx, u32 language, u32 id, TextDecodeRequest* req) {
    if (language >= TEXT_LANGUAGE_SLOTS) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_LANGUAGE);
    // The product is taken in 64 bits so that it cannot overflow. A language without files gives
    // 0, so no id is in range and the division further down is not reached.
    bool inRange = (u64)id < (u64)ctx->stringsPerFile * ctx->fileCount[language];
    TextCacheEntry* e = EntryFind(ctx, language, id);
    if (!e) e = EntryCreate(ctx, language, id);
    if (!inRange && !e->record) {
        // An id no string file of the language holds (server text can name any id): it
        // reads as the empty text instead of ending the program.
        LogPrintf(2, "Text: string %u of language %u lies in no string file", id, language);
        // A bare header: size 6, base 0, 16 bits and no payload, which TextRecordDecode turns into
        // the empty text.
        static const u8 empty[TEXT_RECORD_HEADER] = {6, 0, 0, 0, 16, 0};
        EntrySetRecord(e, empty, TEXT_RECORD_HEADER);
    }
    e->stamp = ctx->cacheClock;
    // The stamp and the move to the tail go together: they keep lruList ordered from oldest to
    // newest, which eviction depends on.
    TextLinkAddTail(&ctx->lruList, &e->lru);
    e->waiters.Add(req);
    if (e->record) {
        TextLinkAddTail(&ctx->readyList, &e->ready);
        return;
    }
    // With 1024 strings per file, id 2100 lies in file 2. A string whose record was evicted sends
    // its file through loading again by this path.
    TextFileRecord* f = &ctx->files[language][id / ctx->stringsPerFile];
    TextLinkAddTail(&ctx->pendingLoads, &f->pending);
}

void TextCacheDeliver(TextContext* ctx, TextCacheEntry* e) {
    // A callback may run a nested tick, and once the last waiter is popped only this count keeps
    // eviction from freeing the entry in use.
    e->busy++;
    // The count is read anew each round because a callback can add waiters to this same entry.
    while (e->waiters.count) {
        TextDecodeRequest* req = e->waiters.Pop();
        TextDecodeOnString(ctx, req, e->id, e->record, e->recordSize);
    }
    e->waiters.FreeStorage();
    TextLinkRemove(&e->ready);
    e->busy--;
}

void TextCacheStore(TextContext* ctx, u32 language, u32 id, const u8* record, u32 size) {
    TextCacheEntry* e = EntryFind(ctx, language, id);
    if (!e) {
        // A record with no payload is not cached ahead of need; it is stored only if an entry for
        // the string already exists.
        if (size < TEXT_RECORD_HEADER + 1) return;
        e = EntryCreate(ctx, language, id);
    }
    e->stamp = ctx->cacheClock;
    TextLinkAddTail(&ctx->lruList, &e->lru);
    // A record already held is kept, so the pointer a delivery under way is using stays good.
    if (!e->record) EntrySetRecord(e, record, size);
}

// Delivers the entry of a string whose file has just been read, if there is one.
void TextCacheComplete(TextContext* ctx, u32 language, u32 id) {
    TextCacheEntry* e = EntryFind(ctx, language, id);
    if (e && e->record) TextCacheDeliver(ctx, e);
}

// Stores the records of a file's content, one per string id of the file in order -> false
// when a record is invalid (the records before it are kept).
bool TextFileParse(TextContext* ctx, TextFileRecord* f, const u8* data, u32 bytes) {
    u32 p = 0;
    for (u32 id = f->firstId; id < f->endId; id++) {
        // Cannot wrap below 0: a record is accepted only if its size fits in what is left, so p
        // does not pass `bytes`. The header bytes are read only once six of them are known to be
        // there.
        u32 left = bytes - p;
        u32 size = left >= TEXT_RECORD_HEADER ? (u32)data[p] | (u32)data[p + 1] << 8 : 0;
        u32 bits = left >= TEXT_RECORD_HEADER ? data[p + 4] : 0;
        // Besides records that run short or past the end, a size below the header and 0
        // bits per character are refused: neither can be read.
        if (left < TEXT_RECORD_HEADER || size > left || bits > 16 || size < TEXT_RECORD_HEADER || bits == 0) {
            LogPrintf(2, "Invalid text string file data at language %u string %u", f->language, id);
            return false;
        }
        TextCacheStore(ctx, f->language, id, data + p, size);
        p += size;
    }
    return true;
}

// The file is read: it leaves the pending loads and, when its content was valid, the
// strings of its range are delivered.
void TextFileFinish(TextContext* ctx, TextFileRecord* f, bool valid) {
    f->loadClock = 0;
    // Unlinked before the deliveries, because a callback may request another string of this file
    // and put it back in the pending list; unlinking afterwards would lose that request.
    TextLinkRemove(&f->pending);
    if (!valid) return;
    for (u32 id = f->firstId; id < f->endId; id++) TextCacheComplete(ctx, f->language, id);
}

}  // namespace

// Takes the content of a file directly instead of through the archive, then goes the same way as a
// loaded file. An unknown language or file index gives 0 rather than an assertion.
u32 TextFileLoadBytes(TextContext* ctx, u32 language, u32 file, const u8* data, u32 bytes) {
    if (language >= TEXT_LANGUAGE_SLOTS || file >= ctx->fileCount[language]) return 0;
    TextFileRecord* f = &ctx->files[language][file];
    bool valid = TextFileParse(ctx, f, data, bytes);
    TextFileFinish(ctx, f, valid);
    return valid ? 1 : 0;
}

namespace {

// True when a load step is due: at once from a clock of 0, then at each 32 ms boundary
// for the first 256 ms and at each 128 ms boundary after that.
bool TextFileLoadDue(u32 old, u32 now) {
    if (old == 0) return true;
    // Two times lie in the same period when their bits above the mask agree. From 20 to 40 crosses
    // 32 and is due, 40 to 60 is not; past 256, 300 to 380 is not due but 300 to 390 crosses 384.
    u32 mask = old <= 256 ? ~31u : ~127u;
    return ((old ^ now) & mask) != 0;
}

// Moves one file as far as it can go now: ask for it, open it, wait for its data, then parse. A
// return on the way leaves it pending, and a later due step resumes from `requested` and `file`.
void TextFileLoadStep(TextContext* ctx, TextFileRecord* f, u32 elapsed) {
    u32 old = f->loadClock;
    f->loadClock = old + elapsed;
    if (!TextFileLoadDue(old, f->loadClock)) return;
    if (!f->name) return;
    // The flag keeps the download layer from being asked at each step. A name without a file id is
    // not requested, just opened.
    if (!f->requested) {
        u32 fileId = FileNameToId(f->name);
        if (fileId) {
            f->requested = 1;
            if (!ctx->fileCallback) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NO_CALLBACK);
            ctx->fileCallback(fileId);
        }
    }
    if (!f->file) {
        u32 error = 0;
        f->file = FileOpen(f->name, FILE_OPEN_READ, &error);
        if (!f->file) return;  // a later step tries again
    }
    if (!FileIsDataReady(f->file)) return;
    u32 bytes = 0;
    const u8* data = (const u8*)FileLockData(f->file, &bytes);
    // Without data the length is given as 0, so parsing fails at the first string without touching
    // the pointer.
    bool valid = TextFileParse(ctx, f, data, data ? bytes : 0);
    if (data) FileUnlockData(f->file, data);
    // The handle is closed and cleared before TextFileFinish, whose callbacks can make this file
    // pending again and step it in a nested tick.
    HandleClose(f->file);
    f->file = nullptr;
    // A file the archive found corrupt is gone from it once closed: it is asked for again as
    // a missing one is, and stays pending until the fresh copy arrives.
    if (!valid && FileParseIdName(f->name, nullptr) && !FileArchiveHasName(0, f->name)) {
        LogPrintf(1, "Text: string file %u of language %u is asked for again", (u32)(f - ctx->files[f->language]),
                  f->language);
        // Clearing the flag makes a later step ask again. Returning before TextFileFinish keeps
        // the file pending and its waiters in place.
        f->requested = 0;
        return;
    }
    TextFileFinish(ctx, f, valid);
}

}  // namespace

// Evicts first, then steps the pending files, then delivers entries whose records were already
// cached when requested. It can be entered again from a callback, so the loops re-read the lists
// or work on a copy.
void TextTick(u32 elapsedMs) {
    TextContext* ctx = TextGetContext();
    ctx->cacheClock += elapsedMs;

    u32 evicted = 0;
    while (evicted < TEXT_EVICT_PER_TICK && !TextListEmpty(&ctx->lruList)) {
        TextCacheEntry* e = TEXT_CONTAINER(ctx->lruList.next, TextCacheEntry, lru);
        // Stops at the first entry that must stay instead of searching on, since those behind it
        // were used no earlier. The age is an unsigned difference and stays right when the clock
        // wraps.
        if (!e->record || e->waiters.count || e->busy || ctx->cacheClock - e->stamp <= TEXT_EVICT_AGE_MS) break;
        EntryFree(ctx, e);
        evicted++;
    }

    // Loading can deliver strings whose callbacks start new requests and run nested
    // ticks: walk a snapshot and skip files that have left the pending list meanwhile.
    if (!TextListEmpty(&ctx->pendingLoads)) {
        Array<TextFileRecord*> snapshot;
        for (TextLink* l = ctx->pendingLoads.next; l != &ctx->pendingLoads; l = l->next)
            snapshot.Add(TEXT_CONTAINER(l, TextFileRecord, pending));
        // The copied pointers stay good through nested ticks because file records are freed only
        // with the context.
        for (u32 i = 0; i < snapshot.count; i++) {
            TextFileRecord* f = snapshot.data[i];
            if (TextLinkIsLinked(&f->pending)) TextFileLoadStep(ctx, f, elapsedMs);
        }
    }

    while (!TextListEmpty(&ctx->readyList)) TextCacheDeliver(ctx, TEXT_CONTAINER(ctx->readyList.next, TextCacheEntry, ready));
}

// ---------------------------------------------------------------------------------------
// Decode requests
// ---------------------------------------------------------------------------------------

namespace {

// The request has to be out of the hash already. Its buffers keep their storage for the next
// decode.
void TextDecodeRelease(TextContext* ctx, TextDecodeRequest* req) {
    req->callback = nullptr;
    req->user = nullptr;
    TextLinkAddTail(&ctx->freeRequests, &req->link);
}

// The pool's hash key of a (callback, user value) pair.
u32 RequestHashOf(TextDecodeCallback callback, void* user) {
    // Folds a 64-bit key into 32 bits. Different pairs can share a hash, so TextDecodeCancel also
    // compares both values.
    u64 key = (u64)((uintptr_t)callback ^ (uintptr_t)user);
    return HashBase::HashU32((u32)key ^ (u32)(key >> 32));
}

// Takes an active request out of the active list and the hash.
void TextDecodeDeactivate(TextContext* ctx, TextDecodeRequest* req) {
    TextLinkRemove(&req->link);
    ctx->requestHash.Remove(req);
}

void DumpInvalid(const wchar* text, u32 n) {
    LogPrintfW(2, u"Invalid string:");
    char line[64];
    for (u32 i = 0; i < n;) {
        u32 used = 0;
        line[0] = 0;
        // Eight words of four digits and a space take 40 characters, which fits the line.
        for (u32 k = 0; k < 8 && i < n; k++, i++) used += (u32)StrPrintfA(line + used, sizeof(line) - used, "%04x ", (u32)text[i]);
        LogPrintf(2, "%s", line);
    }
}

// Counts off one awaited string, or the start's own hold. The call that brings the count to 0
// applies the fixups, delivers the text and returns the request to the pool.
void TextDecodeStep(TextContext* ctx, TextDecodeRequest* req) {
    if (req->pending == 0) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_PENDING);
    if (--req->pending) return;
    TextArray* src = &req->buffers[req->current];
    req->current ^= 1;
    TextArray* dst = &req->buffers[req->current];
    dst->count = 0;
    TextFixupApply(ctx, dst, src->data, req->language, req->female);
    if (!dst->count || dst->data[dst->count - 1] != 0) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_FIXUP_RESULT);
    const wchar* text = dst->data;
    u32 n = dst->count - 1;
    for (u32 i = 0; i < n; i++) {
        wchar c = text[i];
        // After the fixups no control word but a line break may remain. Otherwise the words are
        // logged and the callback gets the empty text.
        if (c < 32 && c != u'\n') {
            DumpInvalid(text, n);
            dst->data[0] = 0;
            break;
        }
    }
    // The request leaves the active list before its callback runs, so that the callback
    // may cancel or start requests freely; it returns to the pool afterwards.
    TextDecodeCallback callback = req->callback;
    void* user = req->user;
    TextDecodeDeactivate(ctx, req);
    req->callback = nullptr;
    req->user = nullptr;
    // The callback is null for a cancelled request. The text lies in the request's buffer, so the
    // release comes afterwards: a decode started inside the callback could otherwise take this
    // request and overwrite it.
    if (callback) callback(user, text);
    TextDecodeRelease(ctx, req);
}

// Puts one arrived string in place of its id, writing from the current buffer to the other, and
// requests the ids the new text brings in.
void TextDecodeOnString(TextContext* ctx, TextDecodeRequest* req, u32 id, const u8* record, u32 size) {
    TextArray* src = &req->buffers[req->current];
    req->current ^= 1;
    TextArray* dst = &req->buffers[req->current];
    dst->count = 0;
    TextCheckStrict(ctx, src->data);
    const wchar* end = src->data + src->count;
    u64 key = 0;
    TextFindKey(ctx, src->data, end, id, &key);
    const wchar* text = TextRecordDecode(ctx, record, size, key);
    TextSubstitute(ctx, src->data, end, id, text, dst, &ctx->ids);
    TextCheckStrict(ctx, dst->data);
    // New strings are counted before the arrived one is counted off, so the request cannot finish
    // early. If the last awaited string names two more, pending goes from 1 to 3 and then to 2.
    for (u32 i = 0; i < ctx->ids.count; i++) {
        req->pending++;
        TextCacheRequest(ctx, req->language, ctx->ids.data[i], req);
    }
    ctx->ids.count = 0;
    TextDecodeStep(ctx, req);
}

TextDecodeRequest* TextDecodeAcquire(TextContext* ctx, TextDecodeCallback callback, void* user) {
    TextDecodeRequest* req;
    if (!TextListEmpty(&ctx->freeRequests)) {
        req = TEXT_CONTAINER(ctx->freeRequests.next, TextDecodeRequest, link);
    } else {
        req = (TextDecodeRequest*)MemAlloc(sizeof(TextDecodeRequest), MEM_FLAG_ZERO, "TextCache", __LINE__);
        req->buffers[0].growStep = 128;
        req->buffers[1].growStep = 128;
        TextLinkInit(&req->link);
        TextLinkInit(&req->all);
        HashLinks::Init(&req->hash);
        TextLinkAddTail(&ctx->allRequests, &req->all);
    }
    // Moves a reused request from the free list to the active one. Several active requests may
    // have the same callback and user value.
    TextLinkAddTail(&ctx->activeRequests, &req->link);
    req->callback = callback;
    req->user = user;
    // The hash is built with the first request; a mask of 0 also tells TextDecodeCancel and
    // TextCacheDestroy that there is none.
    if (!ctx->requestHash.mask) {
        ctx->requestHash.Construct();
        ctx->requestHash.Init((i32)offsetof(TextDecodeRequest, hash), 8);
    }
    ctx->requestHash.Add(req, RequestHashOf(callback, user));
    return req;
}

void TextDecodeStart(TextContext* ctx, TextDecodeRequest* req, const CodedString* coded) {
    if (req->pending != 0) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_PENDING);
    req->current = 0;
    TextArray* b = &req->buffers[0];
    u32 n = TextCodedLength(coded) + 1;
    b->count = 0;
    b->Reserve(n, 0);
    MemCopy(b->data, coded, n * (u32)sizeof(wchar));
    b->count = n;
    req->language = ctx->language;
    req->female = ctx->playerFemale;
    TextCheckStrict(ctx, b->data);
    // The start's own hold: deliveries made by the tick below cannot finish the request before the
    // last line drops it. With two cached strings pending goes to 3, the tick brings it to 1 and
    // the final step to 0.
    req->pending = 1;
    TextCollectLeafIds(ctx, b->data, b->data + n, &ctx->ids);
    if (!ctx->ids.count) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NO_IDS);
    for (u32 i = 0; i < ctx->ids.count; i++) {
        req->pending++;
        TextCacheRequest(ctx, req->language, ctx->ids.data[i], req);
    }
    // Emptied before the tick, whose deliveries collect ids in the same shared array.
    ctx->ids.count = 0;
    // Delivers cached strings and begins fresh file loads without waiting for the next regular
    // tick. Callbacks of other requests can run in here as well.
    TextTick(0);
    TextDecodeStep(ctx, req);
}

}  // namespace

TextDecodeRequest* TextDecodeString(const CodedString* coded, TextDecodeCallback callback, void* user) {
    TextContext* ctx = TextGetContext();
    if (!coded) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NULL_STRING);
    if (!callback) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_NULL_CALLBACK);
    // The first word must belong to a string id: 0x8105 without its top bit is 0x105 and passes,
    // while a plain 'A' (0x41) or an empty string fails.
    if ((coded[0] & ~WORD_BIT_MORE) < WORD_VALUE_BASE) EdAssertFail("", TEXT_ASSERT_FILE, TEXT_LINE_INVALID_STRING);
    TextDecodeRequest* req = TextDecodeAcquire(ctx, callback, user);
    TextDecodeStart(ctx, req, coded);
    // When the strings were at hand the callback has already run and the request is back in the
    // pool, so the returned pointer does not show that a decode is still active.
    return req;
}

void TextDecodeCancel(TextDecodeCallback callback, void* user) {
    TextContext* ctx = TextGetContext();
    if (!ctx->requestHash.mask) return;
    u32 hash = RequestHashOf(callback, user);
    auto same = [&](const TextDecodeRequest* r) { return r->callback == callback && r->user == user; };
    // Repeats because several decodes may share the pair. Each round takes its match out of the
    // hash, so the search comes to an end.
    while (TextDecodeRequest* req = ctx->requestHash.FindHashed(hash, same)) {
        TextDecodeDeactivate(ctx, req);
        req->callback = nullptr;
        req->user = nullptr;
        // A request with strings still to come finishes silently and is released by its
        // last step.
        if (req->pending == 0) TextDecodeRelease(ctx, req);
    }
}
