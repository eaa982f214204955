// The in-game store's requests to the authentication server: each queues one request whose
// message the store's replies answer and whose completion posts one notice.
#include <string.h>

#include <initializer_list>

#include "Base/Crypt/TovEncrypt.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/Str.h"
#include "Net/Gc/GcInternal.h"

namespace {

// Builds store requests, sends them as arrays of words and gathers the replies into result
// records. Each GcStore function allocates a request, copies its arguments in and hands it to
// GcQueue; Send later lays out the message number, the serial and the arguments. The GcOnStore
// functions fill rec as replies arrive, and Complete adds the result and posts rec as a notice.
// The request code ties these steps together: it selects the message layout and tells the reply
// functions which struct they hold.
const char kStoreSrc[] = "GcStore";

// The list's array lives only until the call ends, so GcAuthSend must not keep the pointer to the
// words.
void StoreSend(std::initializer_list<uintptr_t> words) { GcAuthSend(words.begin(), (u32)words.size()); }

// Codes 28, 30 and 31 (notice 55).
struct StoreValueRequest : GcRequest {
    u32 message;
    // Code 31 uses the first two rows, code 30 all sixteen; the limits in kOrderChars must not
    // exceed the row length.
    wchar texts[16][256];
    u32 values[5];
    struct {
        i32 result;
        u32 value;
    } rec;
    StoreValueRequest(u32 code, u32 msg) : GcRequest(code, GC_PROTOCOL_AUTH), message(msg) {}
    void Send() override {
        switch (Code()) {
        case 28:
            StoreSend({29, serial, values[0]});
            break;
        case 31:
            StoreSend({36, serial, (uintptr_t)texts[0], (uintptr_t)texts[1]});
            break;
        default: {
            // Two leading words, 5 values and 16 text pointers make the 23 words; the texts are
            // passed by address and stay in the request.
            uintptr_t words[23] = {31, serial};
            for (u32 k = 0; k < 5; k++) words[2 + k] = values[k];
            for (u32 k = 0; k < 16; k++) words[7 + k] = (uintptr_t)texts[k];
            GcAuthSend(words, 23);
            break;
        }
        }
    }
    void Complete() override {
        rec.result = result;
        // Code 28 takes no value from a reply (GcOnStoreValue turns it down), so only the 4-byte
        // result is posted.
        GcPost(55, &rec, Code() == 28 ? 4 : sizeof rec);
    }
};

struct Catalogue : GcRequest {
    // Either 39 or 48. Both kinds carry request code 29, so the same reply functions serve them.
    u32 message;
    GcCatalogueResult rec;
    Catalogue(u32 msg) : GcRequest(29, GC_PROTOCOL_AUTH), message(msg) {}
    void Send() override { StoreSend({message, serial}); }
    void Complete() override {
        rec.result = result;
        GcPost(56, &rec, sizeof rec);
    }
};

// Codes 32, 33 and 35: eight result words from the server.
struct ResultWords : GcRequest {
    // Set by the caller: 59 for code 32, 201 for code 33 and 60 for code 35.
    u32 notice;
    struct {
        i32 result;
        u32 words[8];
        // The length and the two lists are filled and posted for code 35 only, so they must stay
        // behind words.
        u32 listLength;
        u32 listB[16];
        u32 listA[16];
    } rec;
    // What the request sends.
    u32 values[5];
    u32 length;
    u32 list1[GC_STORE_CATALOGUE_MAX];
    u32 list2[GC_STORE_CATALOGUE_MAX];
    wchar texts[11][64];
    wchar tail[32];
    wchar date[9];
    u8 block[256];
    wchar phoneText[18];
    ResultWords(u32 code, u32 note) : GcRequest(code, GC_PROTOCOL_AUTH), notice(note) {}
    void Send() override {
        switch (Code()) {
        case 32: {
            // The words added below bring n to 25: 2 leading, 5 values, block and tail, 6 texts,
            // the date, 5 more texts, and a length ahead of each list. The order is the message's
            // field order.
            uintptr_t w[26] = {54, serial};
            u32 n = 2;
            for (u32 k = 0; k < 5; k++) w[n++] = values[k];
            w[n++] = (uintptr_t)block;
            w[n++] = (uintptr_t)tail;
            for (u32 k = 0; k < 6; k++) w[n++] = (uintptr_t)texts[k];
            w[n++] = (uintptr_t)date;
            for (u32 k = 6; k < 11; k++) w[n++] = (uintptr_t)texts[k];
            w[n++] = length;
            w[n++] = (uintptr_t)list1;
            w[n++] = length;
            w[n++] = (uintptr_t)list2;
            GcAuthSend(w, n);
            break;
        }
        case 33:
            StoreSend({51, serial, values[0], values[1], values[2], (uintptr_t)phoneText});
            break;
        default:
            StoreSend({43, serial, length, (uintptr_t)list1, length, (uintptr_t)list2});
            break;
        }
    }
    void Complete() override {
        // The encrypted block is cleared as soon as the request is over, before the result is
        // posted.
        memset(block, 0, sizeof block);
        rec.result = result;
        // Codes 32 and 33 post the result and eight words, 4 + 32 = 36 bytes.
        u32 size = Code() == 35 ? sizeof rec : 4 + sizeof rec.words;
        GcPost(notice, &rec, size);
    }
};

struct PhoneQuery : GcRequest {
    u32 a, b;
    struct {
        i32 result;
        u32 value1;
        u32 value2;
        wchar code[4];
        wchar name[20];
        wchar text[16];
    } rec;
    PhoneQuery() : GcRequest(34, GC_PROTOCOL_AUTH) {}
    void Send() override { StoreSend({52, serial, a, b}); }
    void Complete() override {
        rec.result = result;
        GcPost(190, &rec, sizeof rec);
    }
};

struct StoreNotify : GcRequest {
    StoreNotify() : GcRequest(36, GC_PROTOCOL_AUTH) {}
    void Send() override { StoreSend({45, serial}); }
    void Complete() override { GcPost(62, &result, 4); }
};

// Limits given to GcCopyText, by text position. An entry must not exceed 256, the length of a row
// in StoreValueRequest.
const u32 kOrderChars[16] = {64, 16, 256, 32, 28, 28, 32, 32, 28, 4, 32, 4, 28, 12, 20, 64};
// The same for the payment texts, whose rows in ResultWords hold 64.
const u32 kPayChars[11] = {64, 64, 28, 4, 4, 12, 32, 28, 64, 64, 10};

}  // namespace

void GcStoreSelect(u32 value) {
    StoreValueRequest* r = new StoreValueRequest(28, 29);
    r->values[0] = value;
    GcQueue(r);
}

void GcStoreGetCatalogue() { GcQueue(new Catalogue(39)); }
void GcStoreGetCatalogue2() { GcQueue(new Catalogue(48)); }

void GcStoreSubmitOrder(const u32 values[5], const wchar* const texts[16]) {
    StoreValueRequest* r = new StoreValueRequest(30, 31);
    memcpy(r->values, values, sizeof r->values);
    // The texts are copied into the request because it is sent from the queue, possibly after the
    // caller's strings are gone.
    for (u32 k = 0; k < 16; k++) GcCopyText(r->texts[k], texts[k], kOrderChars[k]);
    GcQueue(r);
}

void GcStoreSubmitCode(const wchar* text, const wchar* text2) {
    StoreValueRequest* r = new StoreValueRequest(31, 36);
    GcCopyText(r->texts[0], text, 64);
    GcCopyText(r->texts[1], text2, 16);
    GcQueue(r);
}

void GcStorePay(u32 listLength, const u32* list1, const u32* list2, const u32 values[5], const wchar* const texts[11],
                const wchar* paymentText, const wchar* dateText, const wchar* secondPaymentText) {
    // The lists are copied into arrays of GC_STORE_CATALOGUE_MAX entries, so a longer one would
    // run past them.
    ED_ASSERT(listLength <= GC_STORE_CATALOGUE_MAX, kStoreSrc, __LINE__);
    ResultWords* r = new ResultWords(32, 59);
    memcpy(r->values, values, sizeof r->values);
    for (u32 k = 0; k < 11; k++) GcCopyText(r->texts[k], texts[k], kPayChars[k]);
    wchar payment[32], second[6];
    GcCopyText(payment, paymentText, 32);
    GcCopyText(second, secondPaymentText, 6);
    // Both texts are encrypted together into block, which Send passes along with the tail.
    TovEncryptTexts(sizeof r->block, r->block, payment, second);
    // Only the last four characters of the payment text travel in clear.
    u32 length = StrLenW(payment);
    // With 16 characters the copy starts at index 12. With four or fewer it starts at 0, since the
    // unsigned subtraction would wrap.
    GcCopyText(r->tail, payment + (length > 4 ? length - 4 : 0), 32);
    memset(payment, 0, sizeof payment);
    memset(second, 0, sizeof second);
    const wchar* date = dateText ? dateText : u"";
    // A first part of one character gets a leading zero, so 3/27 becomes 03/27. The copy limit
    // drops from 8 to 7 to make up for the added character.
    if (date[0] && date[1] == u'/') {
        r->date[0] = u'0';
        GcCopyText(r->date + 1, date, 7);
    } else {
        GcCopyText(r->date, date, 8);
    }
    r->length = listLength;
    // With a length of zero the list pointers are not touched, so they may be null.
    if (listLength) {
        memcpy(r->list1, list1, 4 * listLength);
        memcpy(r->list2, list2, 4 * listLength);
    }
    GcQueue(r);
}

void GcStorePhoneStart(u32 a, u32 b, u32 c, const wchar* text) {
    ResultWords* r = new ResultWords(33, 201);
    r->values[0] = a;
    r->values[1] = b;
    r->values[2] = c;
    GcCopyText(r->phoneText, text, 18);
    GcQueue(r);
}

void GcStorePhoneQuery(u32 a, u32 b) {
    PhoneQuery* r = new PhoneQuery();
    r->a = a;
    r->b = b;
    GcQueue(r);
}

void GcStoreCheckout(u32 length, const u32* list1, const u32* list2) {
    ED_ASSERT(length <= GC_STORE_CATALOGUE_MAX, kStoreSrc, __LINE__);
    ResultWords* r = new ResultWords(35, 60);
    r->length = length;
    if (length) {
        memcpy(r->list1, list1, 4 * length);
        memcpy(r->list2, list2, 4 * length);
    }
    GcQueue(r);
}

void GcStoreNotify() { GcQueue(new StoreNotify()); }

// ---- replies ----

bool GcOnStoreValue(GcRequest* q, u32 value) {
    // The code must be tested before the cast, since nothing else tells which struct the request
    // is. False means that this request takes no such reply.
    u32 code = q->Code();
    if (code == 30 || code == 31) {
        static_cast<StoreValueRequest*>(q)->rec.value = value;
        return true;
    }
    if (code == 32) {
        // The same slot that GcOnStoreResultWords fills from v[0], so the later of the two replies
        // wins.
        static_cast<ResultWords*>(q)->rec.words[0] = value;
        return true;
    }
    return false;
}

bool GcOnStoreCatalogueEnd(GcRequest* q, u32 a, u32 b) {
    if (q->Code() != 29) return false;
    Catalogue* r = static_cast<Catalogue*>(q);
    r->rec.valueB = b;
    r->rec.valueA = a;
    // Done comes last because Complete posts rec, which must be filled by then.
    r->Done(0);
    return true;
}

bool GcOnStoreResultWords(GcRequest* q, const u32 v[8]) {
    u32 code = q->Code();
    if (code != 32 && code != 33 && code != 35) return false;
    u32* w = static_cast<ResultWords*>(q)->rec.words;
    float f;
    // v[5] carries the bits of a float, which is stored with its sign turned: 2.5 becomes -2.5.
    // Copying the bits avoids a numeric conversion from integer.
    memcpy(&f, &v[5], 4);
    f = -f;
    w[0] = v[0];
    // v[1] and v[2] change places on the way to w, and code 35 does not take v[1] at all.
    w[1] = v[2];
    if (code != 35) w[2] = v[1];
    w[3] = v[3];
    w[4] = v[4];
    memcpy(&w[5], &f, 4);
    w[6] = v[6];
    w[7] = v[7];
    return true;
}

int GcOnStoreLists(GcRequest* q, u32 countA, const u32* a, u32 countB, const u32* b) {
    // A request of another kind is logged and still answered with 1; the 0 below is kept for lists
    // that do not pair up.
    if (q->Code() != 35) {
        GcLogUnexpected(31, q);
        return 1;
    }
    // The record has one length for both lists, so unequal counts cannot be stored.
    if (countA != countB) return 0;
    ResultWords* r = static_cast<ResultWords*>(q);
    r->rec.listLength = countA;
    memcpy(r->rec.listA, a, 4 * countA);
    memcpy(r->rec.listB, b, 4 * countB);
    return 1;
}

bool GcOnStoreCatalogueEntry(GcRequest* q, u32 value, const u8* blocks, const wchar* text) {
    if (q->Code() != 29) return false;
    Catalogue* r = static_cast<Catalogue*>(q);
    if (r->rec.count >= GC_STORE_CATALOGUE_MAX) {
        // An entry beyond the capacity ends the request with its own result code; the reply still
        // counts as handled.
        r->Done(GC_RESULT_CATALOGUE_FULL);
        return true;
    }
    u32 n = r->rec.count++;
    r->rec.values[n] = value;
    // The 48 bytes are three blocks of four words, spread so that each word position has its own
    // array indexed by entry. Block 1, word 2 is read from byte 16 + 8 = 24.
    for (u32 blk = 0; blk < 3; blk++)
        for (u32 k = 0; k < 4; k++) memcpy(&r->rec.blocks[blk][k][n], blocks + 16 * blk + 4 * k, 4);
    // There is one text for the whole catalogue, so each entry overwrites it and the last one
    // stays.
    GcCopyText(r->rec.text, text, 16);
    return true;
}

bool GcOnStorePhone(GcRequest* q, u32 v1, u32 v2, const wchar* code, const wchar* name, const wchar* text) {
    if (q->Code() != 34) return false;
    PhoneQuery* r = static_cast<PhoneQuery*>(q);
    r->rec.value1 = v1;
    r->rec.value2 = v2;
    GcCopyText(r->rec.code, code, 4);
    GcCopyText(r->rec.name, name, 20);
    GcCopyText(r->rec.text, text, 16);
    return true;
}
