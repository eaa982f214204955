// The authentication protocol's message formats (channel 3, side 0) and the handlers of the
// server's messages. A reply names its request by serial; a reply whose serial names no
// waiting request, or a request of another kind, is accepted and ignored.
#include <string.h>

#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Net/Gc/GcInternal.h"
#include "Net/Msg/MsgChannel.h"

namespace {

// ---- client to server ----
const u32 kOut0[] = {0, 0x404};
// The leading word of each array is the message's own number, the one in the array's name. Numbers
// 19, 28, 30 and 47 have no array here, so a message's place in kOut is not its number: kOut20
// stands at index 19.
const u32 kOut1[] = {1, 0x2017, 0x2017};
const u32 kOut2[] = {2, 0x404, 0x1005};
const u32 kOut3[] = {3, 0x404, 0x4017, 0x1409};
const u32 kOut4[] = {4, 0x404, 0x404, 0x1409, 0x4017, 0x1417, 0x1417};
const u32 kOut5[] = {5, 0x404, 0x404, 0x1409, 0x1409, 0x4017};
const u32 kOut6[] = {6, 0x404, 0x404};
const u32 kOut7[] = {7, 0x404, 0x1417};
const u32 kOut8[] = {8, 0x404, 0x1417};
const u32 kOut9[] = {9, 0x404, 0x1417, 0x400B, 0x6};
const u32 kOut10[] = {10, 0x404, 0x1417};
const u32 kOut11[] = {11, 0x404, 0x404, 0x404, 0x404};
const u32 kOut12[] = {12, 0x404, 0x404, 0x1417};
const u32 kOut13[] = {13, 0x404};
const u32 kOut14[] = {14, 0x404};
const u32 kOut15[] = {15, 0x5C0B, 0x6, 0x1005};
const u32 kOut16[] = {16, 0x404};
const u32 kOut17[] = {17, 0x10017};
const u32 kOut18[] = {18, 0x404, 0x404, 0x1409, 0x4017, 0x6817, 0x1417, 0x1417};
const u32 kOut20[] = {20, 0x404, 0x404, 0x4017, 0x4017, 0x10017};
const u32 kOut21[] = {21, 0x404};
const u32 kOut22[] = {22, 0x404};
const u32 kOut23[] = {23, 0x404};
const u32 kOut24[] = {24, 0x404, 0x4017};
const u32 kOut25[] = {25, 0x404, 0x404, 0x1409, 0x1409};
const u32 kOut26[] = {26, 0x404, 0x404, 0x1417, 0x1417};
const u32 kOut27[] = {27, 0x404, 0x1417, 0x1417};
const u32 kOut29[] = {29, 0x404, 0x404};
const u32 kOut31[] = {31,     0x404,  0x404,  0x404,  0x404,   0x404, 0x404, 0x4017, 0x1017, 0x10017,
                      0x2017, 0x1C17, 0x1C17, 0x2017, 0x2017,  0x1C17, 0x417, 0x2017, 0x417,  0x1C17,
                      0xC17,  0x1417, 0x4017};
const u32 kOut32[] = {32, 0x404, 0x2000B, 0x6};
const u32 kOut33[] = {33, 0x404, 0x404};
const u32 kOut34[] = {34, 0x404};
const u32 kOut35[] = {35, 0x404};
const u32 kOut36[] = {36, 0x404, 0x4017, 0x1017};
const u32 kOut37[] = {37, 0x404, 0x404, 0x404, 0x404, 0x404, 0x1005};
const u32 kOut38[] = {38, 0x104};
const u32 kOut39[] = {39, 0x404};
const u32 kOut40[] = {40, 0x404, 0x1C17, 0x1C17, 0x2017, 0x2017, 0xC17, 0x1C17, 0x1C17};
const u32 kOut41[] = {41, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
const u32 kOut42[] = {42, 0x404, 0x1417, 0x1417};
const u32 kOut43[] = {43, 0x404, 0x802B, 0x6, 0x802B, 0x6};
const u32 kOut44[] = {44,     0x404,  0x404,  0x404, 0x404, 0x404,  0x404,  0x2017, 0x4017, 0x4017, 0x1C17,
                      0x417,  0x417,  0xC17,  0x817, 0x2017, 0x1C17, 0x4017, 0x4017, 0xA17,  0x617,  0x802B,
                      0x6,    0x802B, 0x6};
const u32 kOut45[] = {45, 0x404};
// A format may consist of the number alone; this message carries no fields.
const u32 kOut46[] = {46};
const u32 kOut48[] = {48, 0x404};
const u32 kOut49[] = {49, 0x404};
const u32 kOut50[] = {50, 0x404, 0xA17};
const u32 kOut51[] = {51, 0x404, 0x404, 0x404, 0x404, 0x1217};
const u32 kOut52[] = {52, 0x404, 0x404, 0x404};
const u32 kOut53[] = {53, 0x404};
const u32 kOut54[] = {54,     0x404,  0x404, 0x404, 0x404, 0x404,  0x404,  0x10005, 0x2017, 0x4017,
                      0x4017, 0x1C17, 0x417, 0x417, 0xC17, 0x817,  0x2017, 0x1C17,  0x4017, 0x4017,
                      0xA17,  0x802B, 0x6,   0x802B, 0x6};
const u32 kOut55[] = {55, 0x404, 0x1417, 0x1417};
const u32 kOut56[] = {56, 0x404, 0x1005, 0x1005, 0x1417, 0x1417};

// The count comes from sizeof, so t must be the array itself and not a pointer to it. The leading
// message number is counted too: kOut1 gives {kOut1, 3}, and kOut46 gives a count of 1.
#define GC_OUT(t) {t, (u32)(sizeof(t) / sizeof(t[0]))}
const MsgOutFormat kOut[] = {
    GC_OUT(kOut0),  GC_OUT(kOut1),  GC_OUT(kOut2),  GC_OUT(kOut3),  GC_OUT(kOut4),  GC_OUT(kOut5),  GC_OUT(kOut6),
    GC_OUT(kOut7),  GC_OUT(kOut8),  GC_OUT(kOut9),  GC_OUT(kOut10), GC_OUT(kOut11), GC_OUT(kOut12), GC_OUT(kOut13),
    GC_OUT(kOut14), GC_OUT(kOut15), GC_OUT(kOut16), GC_OUT(kOut17), GC_OUT(kOut18), GC_OUT(kOut20), GC_OUT(kOut21),
    GC_OUT(kOut22), GC_OUT(kOut23), GC_OUT(kOut24), GC_OUT(kOut25), GC_OUT(kOut26), GC_OUT(kOut27), GC_OUT(kOut29),
    GC_OUT(kOut31), GC_OUT(kOut32), GC_OUT(kOut33), GC_OUT(kOut34), GC_OUT(kOut35), GC_OUT(kOut36), GC_OUT(kOut37),
    GC_OUT(kOut38), GC_OUT(kOut39), GC_OUT(kOut40), GC_OUT(kOut41), GC_OUT(kOut42), GC_OUT(kOut43), GC_OUT(kOut44),
    GC_OUT(kOut45), GC_OUT(kOut46), GC_OUT(kOut48), GC_OUT(kOut49), GC_OUT(kOut50), GC_OUT(kOut51), GC_OUT(kOut52),
    GC_OUT(kOut53), GC_OUT(kOut54), GC_OUT(kOut55), GC_OUT(kOut56),
};

// ---- server to client ----

// Reads a decoded record slot by slot.
struct Rec {
    // The next unread byte. It only moves forward, so a handler must read the slots in the order
    // of its format, and must also read those it has no use for when a later one matters.
    const u8* p;
    // The first four bytes of a record are skipped, so the first U() reads offset 4 and the second
    // offset 8.
    explicit Rec(void* record) : p((const u8*)record + 4) {}
    u32 U() {
        u32 v;
        memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    // Returns a pointer into the record without copying, so the result is good only while the
    // record is. The step is always the slot's full width n, even when a separate count says that
    // fewer bytes are in use.
    const u8* Blob(u32 n) {
        const u8* b = p;
        p += n;
        return b;
    }
    // The width is given in characters of two bytes: Str(20) moves on by 40 bytes. The text stays
    // in the record, as with Blob.
    const wchar* Str(u32 chars) { return (const wchar*)Blob(2 * chars); }
};

// The user pointer is the authentication command only for this channel's handlers; OnHello,
// OnLoginReply and OnDataPiece are the ones that use it.
GcAuthCmd* Cmd(void* user) { return (GcAuthCmd*)user; }

// Accepts the message without looking at it. Returning 1 keeps the connection, whereas 0 fails it,
// as OnLists does.
int OnIgnored(void*, void*) { return 1; }

int OnHello(void* record, void* user) {
    Rec r(record);
    u32 salt = r.U();
    u32 hello = r.U();
    GcAuthOnHello(Cmd(user), salt, hello);
    return 1;
}

// The result slot is read only when a request waits for it; nothing follows it in the record, so
// leaving it unread does no harm.
int OnResult(void* record, void*) {
    Rec r(record);
    u32 serial = r.U();
    if (GcRequest* q = GcFindWaiting(serial)) q->Done((i32)r.U());
    return 1;
}

int OnText(void* record, void*) {
    Rec r(record);
    if (GcRequest* q = GcFindWaiting(r.U())) q->OnText(r.Str(0x800));
    return 1;
}

// All seven texts are stepped through before q is tested. The widths add up to 188 characters, or
// 376 bytes, and must agree with kIn5: a wrong one would shift each text after it. The pointers
// lead into the record, so GcOnContactDetails has to copy what it wants to keep.
int OnContactDetails(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    const u32 chars[7] = {28, 28, 32, 32, 12, 28, 28};
    const wchar* texts[7];
    for (u32 k = 0; k < 7; k++) texts[k] = r.Str(chars[k]);
    if (q && !GcOnContactDetails(q, texts)) GcLogUnexpected(5, q);
    return 1;
}

// Adds one character to the list during a request of code 1. The slots are read into locals first,
// because the name is needed to create the entry while the id and the value come before it in the
// record.
int OnCharacter(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    const u8* id = r.Blob(16);
    u32 value = r.U();
    const wchar* name = r.Str(20);
    u32 bytes = r.U();
    const u8* appearance = r.Blob(64);
    if (!q) return 1;
    if (q->Code() != 1) {
        GcLogUnexpected(7, q);
        return 1;
    }
    GcCharacterSummary* c = GcAddCharacter(name);
    // No entry was made for this name; the message still counts as handled and the connection goes
    // on.
    if (!c) return 1;
    c->deletionCountdown = 0;
    // The count comes from the message, so it is limited before it serves as a copy length. The
    // array is cleared first, which leaves zeros behind a short appearance: with 10 bytes, the
    // bytes from index 10 on are zero.
    c->appearanceBytes = bytes <= GC_APPEARANCE_BYTES ? bytes : GC_APPEARANCE_BYTES;
    memcpy(c->id, id, 16);
    memset(c->appearance, 0, sizeof c->appearance);
    memcpy(c->appearance, appearance, c->appearanceBytes);
    c->value = value;
    return 1;
}

int OnAddressResult(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 value = r.U();
    ExeAddress address;
    memcpy(&address, r.Blob(24), sizeof address);
    i32 result = (i32)r.U();
    if (!q) return 1;
    // The address goes in before Done, so that the request already holds it when its result is
    // set. Nothing touches q after Done.
    q->OnAddress(&address, value);
    q->Done(result);
    return 1;
}

int OnPlay(void* record, void*) {
    Rec r(record);
    // The one handler that looks the request up with GcFindQueued instead of GcFindWaiting; keep
    // the difference when copying code between handlers.
    GcRequest* q = GcFindQueued(r.U());
    u32 kind = r.U();
    u32 second = r.U();
    ExeAddress address;
    memcpy(&address, r.Blob(24), sizeof address);
    u32 value = r.U();
    if (q && !GcOnPlayReply(q, kind, second, &address, value)) GcLogUnexpected(9, q);
    return 1;
}

int OnFriend(void* record, void*) {
    Rec r(record);
    u32 serial = r.U();
    u32 value = r.U();
    const wchar* name = r.Str(20);
    // The serial only decides whether the notice is posted; it is not passed on. A friend message
    // for a request that no longer waits is dropped without a log line.
    if (GcFindWaiting(serial)) GcPostFriendNotice(value, name);
    return 1;
}

// This message has no serial: its first slot is a plain value that travels in the notice, so no
// request is looked up and the notice is posted every time.
int OnNames(void* record, void*) {
    Rec r(record);
    u32 value = r.U();
    struct {
        wchar name[20];
        wchar second[20];
        u32 value;
    } n;
    // The whole struct is posted, so it is cleared first to keep stale stack bytes out of the
    // notice.
    memset(&n, 0, sizeof n);
    GcCopyText(n.name, r.Str(20), 20);
    GcCopyText(n.second, r.Str(20), 20);
    n.value = value;
    GcPost(GC_NOTICE_NAMES, &n, sizeof n);
    return 1;
}

// Posts a notice of varying size: the value at offset 0, the name at 4 and the text at 44, cut
// after its terminator. A text of 3 characters gives 44 + 2 * 4 = 52 bytes.
int OnNameText(void* record, void*) {
    Rec r(record);
    u32 value = r.U();
    const wchar* name = r.Str(20);
    const wchar* text = r.Str(256);
    // The scan stops at 255 even when the slot holds no terminator, which leaves room for one. The
    // longest notice is then 44 + 2 * 256 = 556 bytes, exactly the size of out.
    u32 length = 0;
    while (length < 255 && text[length]) length++;
    u8 out[4 + 40 + 512];
    memset(out, 0, sizeof out);
    memcpy(out, &value, 4);
    GcCopyText((wchar*)(out + 4), name, 20);
    // Only the characters are copied; the terminator is the zero that the memset left behind them.
    memcpy(out + 44, text, 2 * length);
    GcPost(GC_NOTICE_TEXT, out, 44 + 2 * (length + 1));
    return 1;
}

// The payload of GC_NOTICE_MESSAGE, shared by OnTwoTexts and OnStoredCount, so both post the same
// 2056 bytes. Each text has room for 512 characters.
struct TwoTexts {
    u32 a;
    u32 b;
    wchar text[512];
    wchar second[512];
};

int OnTwoTexts(void* record, void*) {
    Rec r(record);
    TwoTexts t;
    memset(&t, 0, sizeof t);
    t.a = r.U();
    t.b = r.U();
    // The message's slots hold 256 characters, half of what the arrays can take. The limit passed
    // here is the width of the source, so the copy does not run on into the next slot.
    GcCopyText(t.text, r.Str(256), 256);
    GcCopyText(t.second, r.Str(256), 256);
    GcPost(GC_NOTICE_MESSAGE, &t, sizeof t);
    return 1;
}

int OnAccountContent(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 value = r.U();
    u32 bytes = r.U();
    const u8* entries = r.Blob(32);
    u16 words[16];
    memcpy(words, entries, sizeof words);
    // The message counts bytes, and an entry takes four of them, or two of the 16-bit words: 12
    // bytes mean 3 entries in the first 6 words. The 32-byte slot has room for 8 entries.
    if (q && !GcOnAccountContent(q, value, bytes / 4, words)) GcLogUnexpected(14, q);
    return 1;
}

// Shared by messages 16 and 18, whose formats differ only in their number. The fields are read
// into locals one by one, since the order in which C++ evaluates call arguments is not fixed and
// reads inside the call could swap slots. keyOut receives a copy of the key, which
// OnStoredMessageNotice posts.
void StoredMessage(Rec& r, u8 keyOut[16]) {
    u32 value = r.U();
    u32 packed = r.U();
    const u8* key = r.Blob(16);
    const wchar* name = r.Str(20);
    const wchar* second = r.Str(20);
    const wchar* text = r.Str(256);
    GcAddStoredMessage(key, value, packed, name, second, text);
    memcpy(keyOut, key, 16);
}

int OnStoredMessage(void* record, void*) {
    Rec r(record);
    u8 key[16];
    StoredMessage(r, key);
    return 1;
}

int OnStoredMessageNotice(void* record, void*) {
    Rec r(record);
    u8 key[16];
    StoredMessage(r, key);
    GcPost(GC_NOTICE_STORED, key, 16);
    return 1;
}

// Gathers the slots into a GcLoginReply. Its accountId and characterId point into the record and
// its features into a local array, so the reply is good only during the call to GcOnLoginReply.
int OnLoginReply(void* record, void* user) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    GcLoginReply reply;
    reply.territory = (i32)r.U();
    reply.value = r.U();
    memcpy(&reply.mask1, r.Blob(8), 8);
    memcpy(&reply.mask2, r.Blob(8), 8);
    reply.accountId = r.Blob(16);
    reply.characterId = r.Blob(16);
    reply.accountType = r.U();
    u32 bytes = r.U();
    u32 features[50];
    memcpy(features, r.Blob(200), sizeof features);
    // The count arrives in bytes and is turned into 32-bit values: 12 bytes give 3 features. The
    // slot is 200 bytes wide, room for 50, and all of it is copied whatever the count says.
    reply.featureCount = bytes / 4;
    reply.features = features;
    // Only the low byte counts, so 0x101 becomes 1.
    reply.flag = r.U() & 0xFF;
    reply.renameCount = r.U();
    if (q) GcOnLoginReply(q, &reply);
    // Runs even when no request waits for the reply, so the command learns of the login result
    // either way.
    GcAuthOnLoginResult(Cmd(user));
    return 1;
}

int OnStoredCount(void* record, void*) {
    Rec r(record);
    u32 value = r.U();
    // A nonzero value is posted as a GC_NOTICE_MESSAGE with that value and two empty texts. Zero
    // leads to a notice with the number of stored messages, or to none at all when there are none.
    if (value) {
        TwoTexts t;
        memset(&t, 0, sizeof t);
        t.a = value;
        GcPost(GC_NOTICE_MESSAGE, &t, sizeof t);
    } else if (g_gc.messages.count) {
        u32 count = g_gc.messages.count;
        GcPost(GC_NOTICE_STORED_COUNT, &count, 4);
    }
    return 1;
}

int OnAccountState(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 state = r.U();
    if (!q) return 1;
    if (q->Code() != 1) {
        GcLogUnexpected(20, q);
        return 1;
    }
    GcOnLoginAccountState(q, state);
    return 1;
}

// Replaces the account data as a whole, and only for a request of code 1. An empty block is
// accepted: the array is set to size 0 and the copy is skipped, so memcpy never sees the pointer
// of an empty array.
int OnAccountData(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 bytes = r.U();
    const u8* data = r.Blob(GC_ACCOUNT_DATA_MAX);
    if (!q) return 1;
    if (q->Code() != 1) {
        GcLogUnexpected(22, q);
        return 1;
    }
    g_gc.accountData.SetAlloc(bytes, bytes);
    if (bytes) memcpy(g_gc.accountData.data, data, bytes);
    g_gc.accountDataState = 0;
    return 1;
}

int OnDataPiece(void* record, void* user) {
    Rec r(record);
    // The count is read in a statement of its own. Inside the call it could be evaluated after
    // r.Blob, which would take it from behind the data.
    u32 bytes = r.U();
    GcAuthOnDataPiece(Cmd(user), r.Blob(0x1000), bytes);
    return 1;
}

int OnMasks(void* record, void*) {
    Rec r(record);
    // The value is not used, but the read is needed to step over its slot and reach the masks.
    r.U();
    u64 mask1, mask2;
    memcpy(&mask1, r.Blob(8), 8);
    memcpy(&mask2, r.Blob(8), 8);
    u32 bytes = r.U();
    u32 features[50];
    memcpy(features, r.Blob(200), sizeof features);
    GcSetMasks(mask1, mask2, bytes / 4, features);
    // Posted after GcSetMasks, so whoever handles the notice finds the new masks in place. It
    // carries no data of its own.
    GcPost(GC_NOTICE_MASKS, nullptr, 0);
    return 1;
}

// Each of the 22 values fills a four-byte slot in the record and is narrowed to one byte, giving
// 11 pairs laid side by side. All of them are read whatever repeats says; it is handed on for
// GcOnDistrictCounts to apply.
int OnDistrictCounts(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 repeats = r.U();
    u8 pairs[22];
    for (u32 k = 0; k < 11; k++) {
        pairs[2 * k] = (u8)r.U();
        pairs[2 * k + 1] = (u8)r.U();
    }
    if (q && !GcOnDistrictCounts(q, repeats, pairs)) GcLogUnexpected(26, q);
    return 1;
}

int OnEnd(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 a = r.U();
    u32 b = r.U();
    i32 result = (i32)r.U();
    if (!q) return 1;
    // A login gets its two extra values before Done sets the result; for other requests a and b
    // are dropped.
    if (q->Code() == 1) GcOnLoginEnd(q, a, b);
    q->Done(result);
    return 1;
}

int OnStoreValue(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 value = r.U();
    if (q && !GcOnStoreValue(q, value)) GcLogUnexpected(28, q);
    return 1;
}

int OnCatalogueEnd(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 a = r.U();
    u32 b = r.U();
    if (q && !GcOnStoreCatalogueEnd(q, a, b)) GcLogUnexpected(29, q);
    return 1;
}

// The eight slots are read even when no request waits, then handed over as one array. The loop
// must take exactly as many slots as kIn30 has after the serial.
int OnResultWords(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 values[8];
    for (u32& v : values) v = r.U();
    if (q && !GcOnStoreResultWords(q, values)) GcLogUnexpected(30, q);
    return 1;
}

// Two lists of one length, whatever the message answers: lists of different lengths fail the
// connection, also when no store request waits for them (a login answered so would otherwise
// wait for an answer that never comes).
int OnLists(void* record, void*) {
    Rec r(record);
    u32 serial = r.U();
    u32 countA = r.U();
    const u8* a = r.Blob(64);
    u32 countB = r.U();
    const u8* b = r.Blob(64);
    // Checked before the request is looked up, so that a mismatch returns 0 whether or not one
    // waits. These counts are numbers of values, not bytes, and are passed on undivided.
    if (countA != countB) {
        LogPrintf(2, "Auth message 31 for request %u: lists of %u and %u values", serial, countA, countB);
        return 0;
    }
    GcRequest* q = GcFindWaiting(serial);
    if (!q) return 1;
    u32 listA[16], listB[16];
    memcpy(listA, a, sizeof listA);
    memcpy(listB, b, sizeof listB);
    // The store's own answer is returned, so it too can fail the connection with 0, unlike the
    // other handlers, which log an unexpected request and return 1.
    return GcOnStoreLists(q, countA, listA, countB, listB);
}

// Serves messages 32 and 33, which differ only in the notice they become. The second value of the
// record moves to the end of the notice: 10, 20, 30, 40 arrive in fields as 10, 30, 40, 20.
int OnPlayer(void* record, u32 code) {
    Rec r(record);
    struct {
        wchar name[20];
        u32 fields[4];
    } n;
    memset(&n, 0, sizeof n);
    u32 first = r.U();
    u32 second = r.U();
    u32 third = r.U();
    u32 fourth = r.U();
    GcCopyText(n.name, r.Str(20), 20);
    n.fields[0] = first;
    n.fields[1] = third;
    n.fields[2] = fourth;
    n.fields[3] = second;
    GcPost(code, &n, sizeof n);
    return 1;
}
int OnPlayer40(void* record, void*) { return OnPlayer(record, GC_NOTICE_PLAYER_40); }
int OnPlayer41(void* record, void*) { return OnPlayer(record, GC_NOTICE_PLAYER_41); }

int OnLoginCode(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    const u8* code = r.Blob(12);
    if (!q) return 1;
    if (q->Code() != 1) {
        GcLogUnexpected(34, q);
        return 1;
    }
    GcOnLoginCode(q, code);
    return 1;
}

int OnCatalogueEntry(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 value = r.U();
    // Takes three neighbouring 16-byte slots of kIn35 in one step, as a single block of 48 bytes.
    const u8* blocks = r.Blob(48);
    const wchar* text = r.Str(16);
    if (q && !GcOnStoreCatalogueEntry(q, value, blocks, text)) GcLogUnexpected(35, q);
    return 1;
}

int OnPhone(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 v1 = r.U();
    u32 v2 = r.U();
    const wchar* code = r.Str(4);
    const wchar* name = r.Str(20);
    const wchar* text = r.Str(16);
    if (q && !GcOnStorePhone(q, v1, v2, code, name, text)) GcLogUnexpected(36, q);
    return 1;
}

int OnSelectQuery(void* record, void*) {
    Rec r(record);
    GcRequest* q = GcFindWaiting(r.U());
    u32 value = r.U();
    if (q && !GcOnSelectQuery(q, value)) GcLogUnexpected(38, q);
    return 1;
}

// Each format must match the reads of its handler slot for slot, as Rec checks neither type nor
// length. Numbers 6, 15, 21, 25 and 37 have no entry.
const u32 kIn0[] = {0, 0x404};
const u32 kIn1[] = {1, 0x404, 0x404, 0x404, 0x404};
const u32 kIn2[] = {2, 0x404, 0x404};
const u32 kIn3[] = {3, 0x404, 0x404};
const u32 kIn4[] = {4, 0x404, 0x80017};
const u32 kIn5[] = {5, 0x404, 0x1C17, 0x1C17, 0x2017, 0x2017, 0xC17, 0x1C17, 0x1C17};
const u32 kIn7[] = {7, 0x404, 0x1005, 0x404, 0x1417, 0x400B, 0x6};
const u32 kIn8[] = {8, 0x404, 0x404, 0x1805, 0x404};
const u32 kIn9[] = {9, 0x404, 0x404, 0x404, 0x1805, 0x404};
const u32 kIn10[] = {10, 0x404, 0x404, 0x1417};
const u32 kIn11[] = {11, 0x404, 0x1417, 0x1417};
const u32 kIn12[] = {12, 0x404, 0x1417, 0x10017};
const u32 kIn13[] = {13, 0x404, 0x404, 0x10017, 0x10017};
const u32 kIn14[] = {14, 0x404, 0x404, 0x200B, 0x6};
const u32 kIn16[] = {16, 0x404, 0x404, 0x1005, 0x1417, 0x1417, 0x10017};
const u32 kIn17[] = {17, 0x404, 0x404, 0x404, 0x805, 0x805, 0x1005, 0x1005, 0x404, 0xC80B, 0x6, 0x104, 0x404};
const u32 kIn18[] = {18, 0x404, 0x404, 0x1005, 0x1417, 0x1417, 0x10017};
const u32 kIn19[] = {19, 0x404};
const u32 kIn20[] = {20, 0x404, 0x404};
const u32 kIn22[] = {22, 0x404, 0x8000B, 0x6};
const u32 kIn23[] = {23, 0x10000B, 0x6};
const u32 kIn24[] = {24, 0x404, 0x805, 0x805, 0xC80B, 0x6};
const u32 kIn26[] = {26, 0x404, 0xB0C, 0x104, 0x104};
const u32 kIn27[] = {27, 0x404, 0x404, 0x404, 0x404};
const u32 kIn28[] = {28, 0x404, 0x404};
const u32 kIn29[] = {29, 0x404, 0x404, 0x404};
const u32 kIn30[] = {30, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
const u32 kIn31[] = {31, 0x404, 0x102B, 0x6, 0x102B, 0x6};
const u32 kIn32[] = {32, 0x404, 0x204, 0x104, 0x104, 0x1417};
const u32 kIn33[] = {33, 0x404, 0x204, 0x104, 0x104, 0x1417};
const u32 kIn34[] = {34, 0x404, 0xC05};
const u32 kIn35[] = {35, 0x404, 0x404, 0x1005, 0x1005, 0x1005, 0x1017};
const u32 kIn36[] = {36, 0x404, 0x404, 0x404, 0x417, 0x1417, 0x1017};
const u32 kIn38[] = {38, 0x404, 0x404};

// Pairs a format with its handler. As with GC_OUT, the count includes the message number and t
// must be the array itself.
#define GC_IN(t, h) {t, (u32)(sizeof(t) / sizeof(t[0])), h}
const MsgInFormat kIn[] = {
    GC_IN(kIn0, OnIgnored),
    GC_IN(kIn1, OnHello),
    GC_IN(kIn2, OnIgnored),
    GC_IN(kIn3, OnResult),
    GC_IN(kIn4, OnText),
    GC_IN(kIn5, OnContactDetails),
    GC_IN(kIn7, OnCharacter),
    GC_IN(kIn8, OnAddressResult),
    GC_IN(kIn9, OnPlay),
    GC_IN(kIn10, OnFriend),
    GC_IN(kIn11, OnNames),
    GC_IN(kIn12, OnNameText),
    GC_IN(kIn13, OnTwoTexts),
    GC_IN(kIn14, OnAccountContent),
    GC_IN(kIn16, OnStoredMessage),
    GC_IN(kIn17, OnLoginReply),
    GC_IN(kIn18, OnStoredMessageNotice),
    GC_IN(kIn19, OnStoredCount),
    GC_IN(kIn20, OnAccountState),
    GC_IN(kIn22, OnAccountData),
    GC_IN(kIn23, OnDataPiece),
    GC_IN(kIn24, OnMasks),
    GC_IN(kIn26, OnDistrictCounts),
    GC_IN(kIn27, OnEnd),
    GC_IN(kIn28, OnStoreValue),
    GC_IN(kIn29, OnCatalogueEnd),
    GC_IN(kIn30, OnResultWords),
    GC_IN(kIn31, OnLists),
    GC_IN(kIn32, OnPlayer40),
    GC_IN(kIn33, OnPlayer41),
    GC_IN(kIn34, OnLoginCode),
    GC_IN(kIn35, OnCatalogueEntry),
    GC_IN(kIn36, OnPhone),
    GC_IN(kIn38, OnSelectQuery),
};

}  // namespace

// The two tables are constants with static lifetime, so they outlast the registration.
// GcAuthUnregisterChannel has to name the same protocol and side.
void GcAuthRegisterChannel() {
    MsgChannelRegister(GC_PROTOCOL_AUTH, 0, kOut, sizeof kOut / sizeof kOut[0], kIn, sizeof kIn / sizeof kIn[0]);
}

void GcAuthUnregisterChannel() { MsgChannelUnregister(GC_PROTOCOL_AUTH, 0); }

// Reads the request's fields, so request must not be null; the handlers test q before they call
// it. It only writes the log line: the request keeps waiting and its state does not change.
void GcLogUnexpected(u32 messageId, GcRequest* request) {
    LogPrintf(2, "Auth message %u for request %u (code %u) dropped", messageId, request->serial, request->Code());
}
