// The item channel on the game connection: 34 requests (0x6B-0x8D) and 56 server messages
// (0x138-0x171). A handler stub reads its decoded record (the message code, then every field
// in a 4-byte slot, strings in buffers of their largest size, a count or repeat count in a
// slot followed by its elements or groups) and hands the fields to the step that does the
// work. Every record, bag, item and inventory a message names is checked first: a message
// the model cannot take (an item, bag or inventory that does not exist, a slot, place or set
// out of range, a table that would grow beyond its limit) is logged and dropped, and the
// connection is kept.
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "Av/Av.h"
#include "Base/Rtl/EdError.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "ItCli/ItCliInt.h"
#include "Net/Gc/GcModuleMsg.h"

namespace {

const char kSrc[] = "ItCliMsg";
const char kModule[] = "ItCli";

using namespace GcModuleRecords;

// ---- request formats, in the order of the registered table ----

struct ReqTargets {
    u32 code;
    u32 item;
    u32 count;
    // The sender zero-fills the record and passes its full size, so entries past count go out as
    // zero.
    u32 targets[4];
};
struct ReqRepeat77 {
    u32 code;
    u32 value;
    u32 count;
    // Up to six groups of two words; count says how many are in use.
    u32 groups[6][2];
};
struct ReqPvp {
    u32 code;
    u32 agent;
    u32 row;
    u32 count;
    // Two-byte elements, unlike the other arrays here: the four of them fill two 4-byte slots, so
    // entry starts at byte 24 of the record.
    u16 upgrades[4];
    u32 entry;
    u32 option;
    u32 last;
};

const u32 kOut6B[] = {0x6B, 0x404};
const u32 kOut6C[] = {0x6C, 0x404, 0x404, 0x104};
const u32 kOut6D[] = {0x6D, 0x404, 0x104, 0x204, 0x104};
const u32 kOut6E[] = {0x6E, 0x204};
const u32 kOut6F[] = {0x6F, 0x404};
const u32 kOut70[] = {0x70, 0x404, 0x42B, 0x6};
const u32 kOut71[] = {0x71, 0x404, 0x104};
const u32 kOut72[] = {0x72, 0x404, 0x404};
const u32 kOut73[] = {0x73, 0x404, 0x404};
const u32 kOut74[] = {0x74, 0x404, 0x404};
const u32 kOut75[] = {0x75, 0x404, 0x404};
const u32 kOut76[] = {0x76, 0x404};
const u32 kOut77[] = {0x77, 0x104, 0x60C, 0x104, 0x404};
const u32 kOut78[] = {0x78, 0x404, 0x204, 0x104};
const u32 kOut79[] = {0x79, 0x204};
const u32 kOut7A[] = {0x7A, 0x104, 0x104};
const u32 kOut7B[] = {0x7B, 0x404, 0x404, 0x204, 0x104};
const u32 kOut7D[] = {0x7D, 0x204, 0x404, 0x404};
const u32 kOut7E[] = {0x7E};
const u32 kOut7F[] = {0x7F};
const u32 kOut80[] = {0x80};
const u32 kOut81[] = {0x81, 0x104};
const u32 kOut82[] = {0x82, 0x404, 0x404};
const u32 kOut85[] = {0x85, 0x104, 0x404};
const u32 kOut86[] = {0x86, 0x204, 0x404};
const u32 kOut87[] = {0x87};
const u32 kOut88[] = {0x88};
const u32 kOut89[] = {0x89, 0x104};
const u32 kOut83[] = {0x83, 0x404, 0x204, 0x104};
const u32 kOut84[] = {0x84, 0x404};
const u32 kOut8A[] = {0x8A, 0x104, 0x104};
const u32 kOut8B[] = {0x8B, 0x204};
const u32 kOut8C[] = {0x8C, 0x204, 0x204, 0x41B, 0x6, 0x104, 0x104, 0x104};
const u32 kOut8D[] = {0x8D, 0x104, 0x104, 0x104};

// Ties each format to the struct its senders fill, so a field added to one side must be added to
// the other. The order is not numeric: 0x83 and 0x84 stand after 0x89.
const GcModuleOutFormat kOut[] = {
    GcModuleOut<RecWord>(kOut6B),     GcModuleOut<Rec3>(kOut6C),     GcModuleOut<Rec4>(kOut6D),
    GcModuleOut<RecWord>(kOut6E),     GcModuleOut<RecWord>(kOut6F),  GcModuleOut<ReqTargets>(kOut70),
    GcModuleOut<Rec2>(kOut71),        GcModuleOut<Rec2>(kOut72),     GcModuleOut<Rec2>(kOut73),
    GcModuleOut<Rec2>(kOut74),        GcModuleOut<Rec2>(kOut75),     GcModuleOut<RecWord>(kOut76),
    GcModuleOut<ReqRepeat77>(kOut77), GcModuleOut<Rec3>(kOut78),     GcModuleOut<RecWord>(kOut79),
    GcModuleOut<Rec2>(kOut7A),        GcModuleOut<Rec4>(kOut7B),     GcModuleOut<Rec3>(kOut7D),
    GcModuleOut<RecEmpty>(kOut7E),    GcModuleOut<RecEmpty>(kOut7F), GcModuleOut<RecEmpty>(kOut80),
    GcModuleOut<RecWord>(kOut81),     GcModuleOut<Rec2>(kOut82),     GcModuleOut<Rec2>(kOut85),
    GcModuleOut<Rec2>(kOut86),        GcModuleOut<RecEmpty>(kOut87), GcModuleOut<RecEmpty>(kOut88),
    GcModuleOut<RecWord>(kOut89),     GcModuleOut<Rec3>(kOut83),     GcModuleOut<RecWord>(kOut84),
    GcModuleOut<Rec2>(kOut8A),        GcModuleOut<RecWord>(kOut8B),  GcModuleOut<ReqPvp>(kOut8C),
    GcModuleOut<Rec3>(kOut8D),
};

// ---- server message records ----

struct RecTextCell {
    u32 code;
    u32 row;
    u32 column;
    // Four strings of up to seven characters and a terminator; On13B writes the terminator itself
    // before using them.
    wchar strings[4][8];
};
struct RecCustomName {
    u32 code;
    u32 item;
    wchar name[32];
};
struct RecBag {
    u32 code;
    u32 agent;
    u32 kind;
    u32 place;
    u32 bagId;
    u32 slots;
    u32 provider;
};
struct RecTemplate {
    u32 code;
    u32 agent;
    u32 count;
    // Seven entries of seven words. Word 2 counts the upgrade words, which lie in words 3 to 5,
    // and word 6 is a separate value after them.
    u32 entries[7][7];
};
struct ItemBase {
    // Shared by the records of 0x162, 0x163, 0x165 and 0x166, so that CheckBase and SetBase serve
    // all four. The field order must match the nine codes of ITCLI_BASE_CODES.
    u32 item;
    // The checks mask out the top bit, so the low 31 bits alone decide whether a file is named.
    u32 fileWord;
    u32 type;
    u32 byte;
    u32 word;
    u32 kindPlusOne;
    u32 kindExtra;
    u32 flags;
    u32 value;
};
struct ItemDetails {
    // The second half of an item record: sent alone for a known item (0x164) or behind a base
    // (0x165, 0x166). CheckDetails may shorten name and count in place before SetDetails reads
    // them.
    u32 reference;
    u32 quantity;
    wchar name[64];
    u32 count;
    u32 words[64];
};
struct RecBase {
    u32 code;
    ItemBase base;
};
struct RecDetails {
    u32 code;
    u32 item;
    ItemDetails details;
};
struct RecBaseDetails {
    u32 code;
    ItemBase base;
    ItemDetails details;
};
struct RecElements {
    u32 code;
    u32 value;
    u32 value2;
    u32 count;
    u32 elements[3];
};

ItCliCtx* Ctx() { return ItCliGetCtx(); }

// Server data a step cannot take: logged, the message dropped, the connection kept.
int Drop(u32 code, const char* why) {
    // Returns 1, the same result as a handled message, so a handler can end with "return
    // Drop(...)" and the caller sees no difference. The log line is the only trace of the refusal.
    LogPrintf(2, "ItCli: message 0x%X dropped: %s", code, why);
    return 1;
}

// Passes on just the address of the first word, not the number of words, so whoever reads a notice
// must know its length from the notice code. The list itself lives no longer than the calling
// statement.
void Post(u32 code, std::initializer_list<u32> words) { ItCliPost(code, words.begin()); }

CItem* Item(u32 id) { return ItCliItemFind(Ctx(), id); }
// Accepts null, so a lookup result can be tested directly. A record can exist without being
// complete, for example while its details have not arrived; handlers that build texts from the
// item need this test, others need just the record.
bool Complete(const CItem* item) { return item && (item->state & ITEM_STATE_COMPLETE); }

// ---- checks of the item messages ----

const char* CheckBase(const ItemBase& b) {
    // Returns the reason for a refusal, or null when the base can be used. Usable ids run from 1
    // to ITCLI_ITEM_ID_LIMIT - 1. It changes nothing, so callers run it before they touch the
    // model.
    if (b.item == 0 || b.item >= ITCLI_ITEM_ID_LIMIT) return "item id beyond the item table's limit";
    // A word of 0x80000000 is refused just like 0, because nothing is left once the top bit is
    // masked.
    if ((b.fileWord & 0x7FFFFFFF) == 0) return "file id 0";
    // The bounds for type and kind are inclusive: the NONE value itself passes, anything above it
    // is refused.
    if (b.type > ITEM_TYPE_NONE) return "item type";
    if (b.kindPlusOne > ITCLI_KIND_NONE) return "item kind";
    return nullptr;
}

// The base name is cut at its buffer and must be a coded string; the modifier list ends at a
// terminator word it carries.
const char* CheckDetails(ItemDetails* d) {
    // Ends the name inside its buffer before the check below walks it; this write is why the
    // details come in as a non-const pointer.
    d->name[63] = 0;
    // The name is wrapped in the item's name texts and in the windows' texts around them.
    if (!TextIsValidCodedNested(d->name, 8)) return "base name";
    // Must come before the loop, which trusts count as an index bound for the 64 words.
    if (d->count > 64) return "modifier count";
    for (u32 i = 0; i < d->count; i++)
        if (d->words[i] == ITEM_MODIFIER_END) {
            LogPrintf(2, "ItCli: modifier list cut at word %u, the end mark", i);
            // Shortening count also ends the loop. With the end mark at word 5 of 12, count
            // becomes 5, i moves on to 6 and the condition fails, so the words behind the mark are
            // neither checked nor stored.
            d->count = i;
        }
    return nullptr;
}

void LogFileIdZero(u32 code, const ItemBase& b, const ItemDetails* d) {
    // 0x162 and 0x163 carry no details, so their line has no name part. For the others the first
    // character of the name is logged as a number; the name has not been through CheckDetails at
    // this point, so no more than that one character is read.
    if (code == 0x162 || code == 0x163) LogPrintfW(2, u"FileId=0, type=%d", b.type);
    else LogPrintfW(2, u"FileId=0, item name=%d. type=%d", d ? (u32)d->name[0] : 0u, b.type);
}

// The failure path for every handler that runs CheckBase. A missing file id gets its own log line
// with the item type first; then the message is dropped whatever the reason was.
int BadBase(u32 code, const ItemBase& b, const ItemDetails* d, const char* why) {
    if ((b.fileWord & 0x7FFFFFFF) == 0) LogFileIdZero(code, b, d);
    return Drop(code, why);
}

// Unpacks the record into the model's call. existed comes back non-zero when the id already had a
// record, which the updating handlers use to decide whether a change must be announced.
void SetBase(const ItemBase& b, u32* existed) {
    ItCliItemSetBase(Ctx(), b.item, b.fileWord, b.type, b.byte, b.word, b.kindPlusOne, b.kindExtra, b.flags, b.value,
                     existed);
}

// A replaced record goes from every place that holds it, and its quotes with it.
void Replace(u32 id) {
    ItCliCtx* c = Ctx();
    // An id without a record is left alone, and its quotes are not searched either. The market is
    // cleaned by id, not through the pointer, so it can run after the record has been discarded.
    if (CItem* old = ItCliItemFind(c, id)) {
        ItCliItemDiscard(c, old);
        ItCliMarketRemoveItem(&c->markets, id);
    }
}

void SetDetails(u32 id, const ItemDetails& d) {
    ItCliItemSetDetails(Ctx(), id, d.reference, d.quantity, d.name, d.count, d.words);
}

// ---- assignment ----

int On138(void* r, void*) {
    // The decoded record arrives untyped. The cast must name the same struct as this handler's row
    // in kIn, and the same holds for every other handler that reads its record.
    const Rec3* m = (const Rec3*)r;
    CItem* item = Item(m->a);
    if (!Complete(item)) return Drop(m->code, "item not in use or incomplete");
    float seconds;
    // The duration travels as the bit pattern of a float in a 4-byte slot, so the bits are copied;
    // a plain conversion would turn the pattern into a meaningless number.
    memcpy(&seconds, &m->c, 4);
    // Written as a negated comparison so that NaN is refused along with negative values; infinity
    // passes the comparison and needs its own test. Zero is allowed.
    if (!(seconds >= 0.0f) || isinf(seconds)) return Drop(m->code, "duration");
    // Examples for the three ranges below: 2.5 s gives 2500 through MathRoundToUInt; 5000 s gives
    // 5,000,000 by adding 0.5 and cutting; 3,000,000 s is held at 0x7FFFFFFF. A product too large
    // for a float becomes infinity and is held there too.
    float ms = seconds * 1000.0f;
    // Beyond the rounding's range (about 70 minutes) the duration is rounded here, and held
    // to the largest span the timer heap orders.
    u32 delay = ms <= 4194303.0f ? MathRoundToUInt(ms) : ms >= 2147483647.0f ? 0x7FFFFFFFu : (u32)(ms + 0.5f);
    ItCliCtx* c = Ctx();
    // A timer already running for the item is stopped before the new one starts, so a repeated
    // message replaces the countdown instead of adding a second one.
    if (item->state & ITEM_STATE_TIMER) ItCliAssignStop(c, item->id);
    item->state |= ITEM_STATE_TIMER;
    ItCliAssignStart(c, item->id, delay, m->b);
    return 1;
}

// ---- values passed on to the windows ----

int On139(void* r, void*) {
    Post(ITCLI_NOTICE_BOOK, {((RecWord*)r)->value});
    return 1;
}

int On13A(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    Post(ITCLI_NOTICE_VIEW_VALUES, {m->a, m->b});
    return 1;
}

int On13F(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    // Just the value 3 leads to a notice, with 0 as its first word. Other values are accepted
    // without a log line.
    if (m->a == 3) Post(ITCLI_NOTICE_WEAPON_BAR, {0, m->b});
    return 1;
}

// Registered for 0x140, so that the message is still decoded and taken off the stream although
// nothing is done with it.
int OnIgnored(void*, void*) { return 1; }

int On158(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    Post(ITCLI_NOTICE_MSG_158, {m->a, m->b, m->c});
    return 1;
}

int On15F(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    // Posts when both values are equal and not zero: (5, 5) reports 5, while (5, 6) and (0, 0)
    // pass without effect or log line.
    if (m->a && m->a == m->b) Post(ITCLI_NOTICE_MATCHED, {m->a});
    return 1;
}

int On167(void* r, void*) {
    const RecElements* m = (const RecElements*)r;
    // The three elements are always posted, so this notice has a fixed length of five words.
    Post(ITCLI_NOTICE_SALVAGE, {m->value, m->value2, m->elements[0], m->elements[1], m->elements[2]});
    return 1;
}

int On16E(void* r, void*) {
    const RecElements* m = (const RecElements*)r;
    Post(ITCLI_NOTICE_MSG_16E, {m->value, m->value2, m->elements[0], m->elements[1], m->elements[2]});
    return 1;
}

template <u32 Notice>
int OnNotice(void*, void*) {
    // The notice is a template argument, so one body serves the messages without fields. Null
    // stands for "no words", and a reader of these notices must not expect any.
    ItCliPost(Notice, nullptr);
    return 1;
}

template <u32 Notice>
int OnNoticeWord(void* r, void*) {
    Post(Notice, {((RecWord*)r)->value});
    return 1;
}

int On16C(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    AvSpawnItemFrom(m->a, m->b);
    return 1;
}

int On16D(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    Post(ITCLI_NOTICE_MSG_16D, {m->a, m->b});
    return 1;
}

// ---- text cells, quantities, names and files ----

int On13B(void* r, void*) {
    RecTextCell* m = (RecTextCell*)r;
    // Row and column are checked here, before the table is touched, so a stray row number cannot
    // make it grow without bound.
    if (m->row >= ITCLI_TEXT_ROW_LIMIT) return Drop(m->code, "content row beyond the text table's limit");
    if (m->column > 255) return Drop(m->code, "column");
    const wchar* strings[4];
    for (u32 k = 0; k < 4; k++) {
        // Each string is cut at seven characters in the record itself, and the array passed on
        // points into that record, not at copies.
        m->strings[k][7] = 0;
        strings[k] = m->strings[k];
    }
    ItCliTextTableSet(Ctx(), m->row, m->column, strings);
    return 1;
}

int On13C(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    CItem* item = Item(m->a);
    if (!Complete(item)) return Drop(m->code, "item not in use or incomplete");
    // Kept in 16 bits, so 70000 would be stored as 4464. It must be set before the texts are
    // built, because the builder is given the item's quantity.
    item->quantity = (u16)m->b;
    ItCliCtx* c = Ctx();
    const CodedString *name = nullptr, *description = nullptr;
    // Name and description both depend on the quantity, so both are rebuilt from the stored base
    // name, type, flags and modifiers. This is why the handler insists on a complete item.
    ItemNameBuild(&c->builder, item->baseName, item->quantity, item->data.type, 0, ITEM_NAME_FULL_TIP, item->data.flags,
                  item->data.value, item->secondValue, item->modifierCount, item->modifiers, &name, nullptr,
                  &description);
    // The item owns its texts: the old string is freed and a fresh copy takes its place.
    MemFree(item->name);
    item->name = StrDupW(name);
    MemFree(item->description);
    // The builder may return no description. Storing null then keeps the pointer freed one line
    // above from staying in the record.
    item->description = description ? StrDupW(description) : nullptr;
    ItCliItemNotifyChanged(item);
    return 1;
}

int On13D(void* r, void*) {
    RecCustomName* m = (RecCustomName*)r;
    CItem* item = Item(m->item);
    // Any existing record will do, complete or not, because the custom name is stored as it is and
    // nothing is built from the other fields.
    if (!item) return Drop(m->code, "item not in use");
    m->name[31] = 0;
    MemFree(item->customName);
    item->customName = StrDupW(m->name);
    ItCliItemNotifyChanged(item);
    return 1;
}

int On13E(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    if (m->b == 0 || m->b > FILE_ID_NAME_MAX_ID) return Drop(m->code, "file id");
    // The file table takes a list; here it is a list of one, given as the count 1 and the address
    // of the record's own field.
    ItCliFileTableAdd(&Ctx()->files, m->a, 1, &m->b);
    return 1;
}

// ---- inventories and bags ----

int On147(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    ItCliCtx* c = Ctx();
    // Creating on top of an existing inventory is refused; the server has to remove the old one
    // first, with 0x145 or 0x148.
    if (ItCliInvFind(c, m->a)) return Drop(m->code, "inventory exists");
    ItCliInvCreate(c, m->a, m->b);
    return 1;
}

int OnInvRemove(void* r, void*) {
    const RecWord* m = (const RecWord*)r;
    ItCliCtx* c = Ctx();
    // Handles both 0x145 and 0x148. m->code is read from the record, so the log still names the
    // message that actually came.
    if (!ItCliInvFind(c, m->value)) return Drop(m->code, "no inventory");
    ItCliInvRemove(c, m->value);
    return 1;
}

// The row place a bag of a kind takes: from the message for kinds 1 (0-4) and 4 (7-20), 6
// for kind 3, 5 for kind 5, none for the equipment bag and every other kind. False when the
// message's place does not fit the kind.
bool BagPlace(u32 kind, u32 place, u32* index) {
    // index is written even when the result is false, so callers must test the result before using
    // it. A carried bag at place 5 and a storage bag at place 6 are both refused; the single-place
    // kinds ignore the message's place.
    switch (kind) {
    case ITCLI_BAG_CARRIED: *index = place; return place <= 4;
    case ITCLI_BAG_STORAGE: *index = place; return place >= 7 && place < ITCLI_BAG_PLACES;
    case ITCLI_BAG_SINGLE_6: *index = 6; return true;
    case ITCLI_BAG_SINGLE_5: *index = 5; return true;
    default: *index = ITCLI_PLACE_NONE; return true;
    }
}

// Whether a new bag can take its place: the place is free, or held by the bag record that
// the new one replaces.
bool PlaceFree(ItCliInventory* inv, u32 kind, u32 index, CBag* replaced) {
    // The equipment bag has its own pointer outside the row, so it is compared there and index
    // plays no part.
    if (kind == ITCLI_BAG_EQUIPMENT) return !inv->equipment || inv->equipment == replaced;
    // A bag without a row place competes with no other bag. The test also keeps the line below
    // from reading past the end of bags.
    if (index >= ITCLI_BAG_PLACES) return true;
    return !inv->bags[index] || inv->bags[index] == replaced;
}

// A bag record for the bag id: the old one of that id goes first.
CBag* NewBag(ItCliCtx* c, CBag* old) {
    // The old record is released before the new one is allocated, so a replacement needs no extra
    // room in the table. That is why callers apply ITCLI_BAG_LIMIT just when there is no old bag.
    // The old pointer must not be used after this call.
    if (old) {
        ItCliBagDiscard(old);
        ItCliBagRelease(&c->bags, old);
    }
    return ItCliBagAlloc(&c->bags);
}

int On142(void* r, void*) {
    const RecBag* m = (const RecBag*)r;
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->agent);
    if (!inv) return Drop(m->code, "no inventory");
    u32 index;
    // Every check in this handler stands before NewBag, which destroys the old bag. A message
    // refused after that point would leave the inventory without either bag.
    if (!BagPlace(m->kind, m->place, &index)) return Drop(m->code, "row place");
    CItem* provider = nullptr;
    // A provider of 0 means that no item provides the bag; any other id must belong to an existing
    // record.
    if (m->provider && !(provider = ItCliItemFind(c, m->provider))) return Drop(m->code, "providing item not in use");
    CBag* old = ItCliBagFind(&c->bags, m->bagId);
    if (!old && ItCliBagCount(&c->bags) >= ITCLI_BAG_LIMIT) return Drop(m->code, "bag table full");
    if (!PlaceFree(inv, m->kind, index, old)) return Drop(m->code, "row place taken");
    CBag* bag = NewBag(c, old);
    // The slot count is limited to 0-255 by keeping its low byte.
    ItCliBagSet(bag, m->kind, index, m->bagId, m->slots & 0xFF, provider);
    if (provider) provider->state |= ITEM_STATE_PLACED;
    ItCliInvAttachBag(inv, bag);
    return 1;
}

int On149(void* r, void*) {
    const Rec5* m = (const Rec5*)r;  // agent, row place, bag id, slot count, bag item
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    if (!inv) return Drop(m->code, "no inventory");
    CItem* item = ItCliItemFind(c, m->e);
    if (!item) return Drop(m->code, "bag item not in use");
    // A bag made from an item goes to the carried places 0 to 4, the same range that BagPlace
    // allows for that kind.
    if (m->b > 4) return Drop(m->code, "row place");
    CBag* old = ItCliBagFind(&c->bags, m->c);
    if (!old && ItCliBagCount(&c->bags) >= ITCLI_BAG_LIMIT) return Drop(m->code, "bag table full");
    if (!PlaceFree(inv, ITCLI_BAG_CARRIED, m->b, old)) return Drop(m->code, "row place taken");
    // NewBag would discard the old bag while the item still lay inside it. The first half of the
    // test is needed because an unplaced item and a missing old bag are both null and would
    // compare equal.
    if (item->container && item->container == old) return Drop(m->code, "bag item lies in its own bag");
    // The item leaves its slot before it starts to serve as a bag, so it is not held in a slot and
    // in the row at once.
    ItCliInvRemoveItem(inv, item);
    CBag* bag = NewBag(c, old);
    ItCliBagSet(bag, ITCLI_BAG_CARRIED, m->b, m->c, m->d & 0xFF, item);
    ItCliInvAttachBagItem(inv, bag, m->b);
    return 1;
}

int On146(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    CBag* bag = ItCliBagFind(&c->bags, m->b);
    if (!inv || !bag) return Drop(m->code, "no inventory or bag");
    ItCliInvCompactBag(inv, bag);
    return 1;
}

int On14C(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    CBag* bag = ItCliBagFind(&c->bags, m->b);
    if (!inv || !bag) return Drop(m->code, "no inventory or bag");
    ItCliInvResizeBag(inv, bag, m->c & 0xFF);
    return 1;
}

int On14F(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    ItCliInventory* inv = ItCliInvFind(Ctx(), m->a);
    if (!inv) return Drop(m->code, "no inventory");
    // Equal places need no work, and since this test comes before the range check, a pair such as
    // 9 and 9 is accepted without a log line.
    if (m->b == m->c) return 1;
    if (m->b > 4 || m->c > 4) return Drop(m->code, "row place");
    ItCliInvSwapBags(inv, m->b, m->c);
    return 1;
}

int On151(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    CBag* bag = ItCliBagFind(&c->bags, m->b);
    if (!inv || !bag) return Drop(m->code, "no inventory or bag");
    // Finding the bag by id does not prove that this inventory holds it. The equipment bag is
    // compared with its own pointer, other bags with the row entry at their index, which is
    // range-checked before it is used.
    bool attached = bag->kind == ITCLI_BAG_EQUIPMENT ? inv->equipment == bag
                                                     : bag->index < ITCLI_BAG_PLACES && inv->bags[bag->index] == bag;
    if (!attached) return Drop(m->code, "bag not in the inventory");
    if (CItem* provider = bag->provider) {
        // Item and bag point at each other, so both sides are cleared. The item's side is cleared
        // just when it still names this bag, as it may provide a different one by now.
        if (provider->providedBag == bag) provider->providedBag = nullptr;
        bag->provider = nullptr;
    }
    ItCliInvDetachBag(inv, bag);
    return 1;
}

int On157(void* r, void*) {
    const Rec4* m = (const Rec4*)r;  // agent, bag item, target bag id, slot
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    CItem* item = ItCliItemFind(c, m->b);
    CBag* target = ItCliBagFind(&c->bags, m->c);
    if (!inv || !item || !target) return Drop(m->code, "no inventory, item or bag");
    CBag* provided = item->providedBag;
    // The reverse of 0x149: a bag item goes back to being an ordinary item in a slot. Its bag must
    // sit at one of the places 0 to 4 of this very inventory, confirmed by comparing the row entry
    // itself.
    if (!provided || provided->index > 4 || inv->bags[provided->index] != provided)
        return Drop(m->code, "item provides no bag of the row");
    // The item must not be in a slot yet, and it cannot be put into the bag it provides, since
    // that bag is about to leave the row.
    if (item->container || target == provided) return Drop(m->code, "item placed");
    if (m->d >= target->slots.count || target->slots.data[m->d]) return Drop(m->code, "slot");
    // The bag is taken off the row and both links are cut before the item is placed, so at no time
    // does a placed item still count as the provider of a bag in the row.
    ItCliInvDetachBagItem(inv, provided);
    item->providedBag = nullptr;
    provided->provider = nullptr;
    ItCliInvPlace(inv, item, target, m->d);
    return 1;
}

// ---- items in slots ----

int On141(void* r, void*) {
    const Rec4* m = (const Rec4*)r;  // agent, item, bag id, slot
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    CItem* item = ItCliItemFind(c, m->b);
    CBag* bag = ItCliBagFind(&c->bags, m->c);
    if (!inv || !item || !bag) return Drop(m->code, "no inventory, item or bag");
    // This message places an item that lies nowhere yet. Moving one that is already in a slot is
    // the work of 0x14E.
    if (item->container) return Drop(m->code, "item placed already");
    // The bound is tested first, so that the slot is read just when it exists. With 20 slots, 19
    // is the last valid number.
    if (m->d >= bag->slots.count || bag->slots.data[m->d]) return Drop(m->code, "slot");
    ItCliInvPlace(inv, item, bag, m->d);
    // Done after placing: a composite item has its model file entered in the file table when it
    // reaches a bag.
    if (item->data.flags & ITEM_FLAG_COMPOSITE) ItCliFileTableAddComposite(&c->files, item->data.modelFileId);
    return 1;
}

int On14E(void* r, void*) {
    const Rec4* m = (const Rec4*)r;
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    CItem* item = ItCliItemFind(c, m->b);
    CBag* bag = ItCliBagFind(&c->bags, m->c);
    if (!inv || !item || !bag) return Drop(m->code, "no inventory, item or bag");
    // A slot that already holds this same item is accepted; one that holds a different item is
    // refused, since exchanging two items is the work of 0x155.
    if (m->d >= bag->slots.count || (bag->slots.data[m->d] && bag->slots.data[m->d] != item))
        return Drop(m->code, "slot");
    ItCliInvMoveItem(inv, item, bag, m->d);
    return 1;
}

int On150(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    ItCliCtx* c = Ctx();
    CItem* item = ItCliItemFind(c, m->b);
    // An unknown item is taken as nothing to do, without a log line, and this is decided before
    // the inventory is looked up.
    if (!item) return 1;
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    if (!inv) return Drop(m->code, "no inventory");
    if (!item->container) return Drop(m->code, "item not placed");
    ItCliInvRemoveItem(inv, item);
    return 1;
}

int On155(void* r, void*) {
    const Rec3* m = (const Rec3*)r;
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    CItem* a = ItCliItemFind(c, m->b);
    CItem* b = ItCliItemFind(c, m->c);
    if (!inv || !a || !b) return Drop(m->code, "no inventory or item");
    // A swap needs two different items that both lie in a slot, because each one takes the other's
    // place.
    if (a == b || !a->container || !b->container) return Drop(m->code, "items not placed");
    ItCliInvSwapItems(inv, a, b);
    return 1;
}

int On14A(void* r, void*) {
    const Rec4* m = (const Rec4*)r;
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    if (!inv) return Drop(m->code, "no inventory");
    if (m->b >= ITCLI_WEAPON_SETS) return Drop(m->code, "weapon set");
    // Item ids without a record are not refused: the lookup gives null, and the set receives null
    // for that item.
    ItCliInvSetWeaponSet(inv, m->b, ItCliItemFind(c, m->c), ItCliItemFind(c, m->d));
    return 1;
}

int On14B(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    ItCliInventory* inv = ItCliInvFind(Ctx(), m->a);
    if (!inv) return Drop(m->code, "no inventory");
    if (m->b >= ITCLI_WEAPON_SETS) return Drop(m->code, "weapon set");
    ItCliInvSetActiveSet(inv, m->b);
    return 1;
}

int On154(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    ItCliCtx* c = Ctx();
    ItCliInventory* inv = ItCliInvFind(c, m->a);
    if (!inv) return Drop(m->code, "no inventory");
    // As with the weapon sets, an id without a record is passed on as null instead of dropping the
    // message.
    ItCliInvSetHeldItem(inv, ItCliItemFind(c, m->b));
    return 1;
}

template <bool Storage, i32 Sign>
int OnGold(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    ItCliInventory* inv = ItCliInvFind(Ctx(), m->a);
    if (!inv) return Drop(m->code, "no inventory");
    // Multiplying as unsigned keeps the sign change free of signed overflow: 250 times 0xFFFFFFFF
    // wraps to 0xFFFFFF06, which reads as -250. The four messages 0x143, 0x144, 0x152 and 0x153
    // differ just in the two template arguments.
    i32 amount = (i32)(m->b * (u32)Sign);
    if (Storage) ItCliInvAddStorageGold(inv, amount);
    else ItCliInvAddGold(inv, amount);
    return 1;
}

int On160(void* r, void*) {
    const RecTemplate* m = (const RecTemplate*)r;
    ItCliInventory* inv = ItCliInvFind(Ctx(), m->agent);
    // No template record to fill means that no one here is waiting for the answer, so the message
    // is passed over without a log line.
    if (!inv || !inv->equipTemplate) return 1;
    if (m->count > ITCLI_TEMPLATE_ENTRIES) return Drop(m->code, "entry count");
    // All entries are checked before the first one is written, so a bad message leaves the
    // template as it was. The limit is 3 because a fourth upgrade word would run into word 6.
    for (u32 e = 0; e < m->count; e++)
        if (m->entries[e][2] > 3) return Drop(m->code, "upgrade count");
    ItCliEquipTemplate* t = inv->equipTemplate;
    // Clears what an earlier, longer answer left behind, both entries past the new count and
    // upgrade words that are not set this time.
    memset(t->entries, 0, sizeof t->entries);
    t->count = m->count;
    for (u32 e = 0; e < m->count; e++) {
        const u32* in = m->entries[e];
        u32* out = t->entries[e];
        out[0] = in[0];
        out[1] = in[1];
        out[2] = in[2];
        // An entry with two upgrades copies words 3 and 4 and leaves word 5 at zero; word 6 is
        // copied in any case.
        for (u32 k = 0; k < in[2]; k++) out[3 + k] = in[3 + k];
        out[6] = in[6];
    }
    // Called last, when the count and all entries are in place.
    ItCliInvTemplateReady(inv);
    return 1;
}

// ---- item records ----

int On159(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    ItCliCtx* c = Ctx();
    CItem* item = ItCliItemFind(c, m->a);
    if (!item) return Drop(m->code, "item not in use");
    ItCliItemSetSecondValue(c, m->a, m->b);
    ItCliItemNotifyChanged(item);
    return 1;
}

int On15A(void* r, void*) {
    const RecWord* m = (const RecWord*)r;
    ItCliCtx* c = Ctx();
    if (CItem* item = ItCliItemFind(c, m->value)) {
        // The counterpart of 0x159: it puts the second value back to 0. An item that no longer
        // exists is passed over without a log line.
        ItCliItemSetSecondValue(c, m->value, 0);
        ItCliItemNotifyChanged(item);
    }
    return 1;
}

int On15B(void* r, void*) {
    const Rec4* m = (const Rec4*)r;
    ItCliCtx* c = Ctx();
    // Quotes gather in one pending list until 0x15C moves them into a slot. The limit keeps the
    // list bounded if no commit comes; a quote beyond it is dropped while those already gathered
    // stay.
    if (c->markets.pending.count >= ITCLI_QUOTE_LIMIT) return Drop(m->code, "too many quotes");
    ItCliMarketAddQuote(&c->markets, m->a, m->b, m->c, m->d);
    return 1;
}

int On15C(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    // The slot number is not checked here: the market ignores one out of range and keeps the
    // pending quotes for the next commit.
    ItCliMarketCommit(&Ctx()->markets, m->a, m->b);
    return 1;
}

int On15D(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    ItCliCtx* c = Ctx();
    CItem* item = ItCliItemFind(c, m->a);
    if (!item) return Drop(m->code, "item not in use");
    // Ends the countdown that 0x138 may have started, then clears the taken flag. The world is
    // told just when the item has an agent there.
    ItCliAssignStop(c, m->a);
    item->data.flags &= ~(u32)ITEM_FLAG_TAKEN;
    if (item->worldAgent) AvCarryItem(item->worldAgent, m->b);
    return 1;
}

int On15E(void* r, void*) {
    const Rec2* m = (const Rec2*)r;
    CItem* item = Item(m->a);
    if (!item) return Drop(m->code, "item not in use");
    item->classByte = (u8)m->b;
    return 1;
}

int On161(void* r, void*) {
    const Rec2* m = (const Rec2*)r;  // a, item
    // The cases by example, as (a, item): (7, 7) posts one notice and destroys nothing; (7, 9)
    // destroys item 9 and then reports 7; (0, 9) just destroys item 9; (7, 0) just reports 7; (0,
    // 0) does nothing.
    if (m->a && m->a == m->b) {
        Post(ITCLI_NOTICE_DESTROY_SAME, {m->a});
        return 1;
    }
    ItCliCtx* c = Ctx();
    if (m->b) {
        CItem* item = ItCliItemFind(c, m->b);
        if (!item) return Drop(m->code, "item not in use");
        ItCliInventory* inv = ItCliItemGetInventory(item);
        // The item must leave its inventory before its id is released, or a slot would go on
        // pointing at a record that is gone. After the release just the id is used, for the
        // notice.
        if (inv) ItCliInvRemoveItem(inv, item);
        ItCliItemReleaseId(c, m->b);
        Post(ITCLI_NOTICE_ITEM_DESTROYED, {m->b});
    }
    if (m->a) Post(ITCLI_NOTICE_DESTROY_OTHER, {m->a});
    return 1;
}

int On162(void* r, void*) {
    const RecBase* m = (const RecBase*)r;
    if (const char* why = CheckBase(m->base)) return BadBase(m->code, m->base, nullptr, why);
    u32 existed;
    SetBase(m->base, &existed);
    // A base for a known id updates the record in place and announces the change; a new record is
    // not announced from here. The item is looked up again by id after the write.
    if (existed) ItCliItemNotifyChanged(Item(m->base.item));
    return 1;
}

int On163(void* r, void*) {
    const RecBase* m = (const RecBase*)r;
    if (const char* why = CheckBase(m->base)) return BadBase(m->code, m->base, nullptr, why);
    // Runs after the check, so a refused message keeps the old record. Unlike 0x162, which updates
    // in place, this starts from a fresh record, so existed is not looked at.
    Replace(m->base.item);
    u32 existed;
    SetBase(m->base, &existed);
    return 1;
}

int On164(void* r, void*) {
    RecDetails* m = (RecDetails*)r;
    // Details can be added to an existing record but never create one; the base has to come first.
    if (!Item(m->item)) return Drop(m->code, "item not in use");
    if (const char* why = CheckDetails(&m->details)) return Drop(m->code, why);
    SetDetails(m->item, m->details);
    return 1;
}

int On165(void* r, void*) {
    RecBaseDetails* m = (RecBaseDetails*)r;
    if (const char* why = CheckBase(m->base)) return BadBase(m->code, m->base, &m->details, why);
    // Both halves are checked before either is stored, so a bad name cannot leave an item with a
    // new base and old details.
    if (const char* why = CheckDetails(&m->details)) return Drop(m->code, why);
    // One handler serves 0x165 and 0x166, told apart by the code in the record: 0x166 discards the
    // old record first, 0x165 updates it.
    if (m->code == 0x166) Replace(m->base.item);
    u32 existed;
    SetBase(m->base, &existed);
    SetDetails(m->base.item, m->details);
    // Announced after the details are set, so that listeners see the new base and the new details
    // together.
    if (existed && m->code == 0x165) ItCliItemNotifyChanged(Item(m->base.item));
    return 1;
}

// ---- the incoming table, in its registered order ----

const u32 kIn138[] = {0x138, 0x404, 0x204, 0x404};
const u32 kIn139[] = {0x139, 0x404};
const u32 kIn13A[] = {0x13A, 0x404, 0x404};
const u32 kIn13B[] = {0x13B, 0x404, 0x104, 0x817, 0x817, 0x817, 0x817};
const u32 kIn13C[] = {0x13C, 0x404, 0x204};
const u32 kIn13D[] = {0x13D, 0x404, 0x2017};
const u32 kIn13E[] = {0x13E, 0x404, 0x404};
const u32 kIn13F[] = {0x13F, 0x104, 0x404};
const u32 kIn140[] = {0x140, 0x404, 0x204, 0x104};
const u32 kIn141[] = {0x141, 0x204, 0x404, 0x204, 0x104};
const u32 kIn142[] = {0x142, 0x204, 0x104, 0x104, 0x204, 0x104, 0x404};
const u32 kIn143[] = {0x143, 0x204, 0x404};
const u32 kIn144[] = {0x144, 0x204, 0x404};
const u32 kIn145[] = {0x145, 0x204};
const u32 kIn146[] = {0x146, 0x204, 0x204};
const u32 kIn147[] = {0x147, 0x204, 0x104};
const u32 kIn148[] = {0x148, 0x204};
const u32 kIn149[] = {0x149, 0x204, 0x104, 0x204, 0x104, 0x404};
const u32 kIn14A[] = {0x14A, 0x204, 0x104, 0x404, 0x404};
const u32 kIn14B[] = {0x14B, 0x204, 0x104};
const u32 kIn14C[] = {0x14C, 0x204, 0x204, 0x104};
const u32 kIn14E[] = {0x14E, 0x204, 0x404, 0x204, 0x104};
const u32 kIn14F[] = {0x14F, 0x204, 0x104, 0x104};
const u32 kIn150[] = {0x150, 0x204, 0x404};
const u32 kIn151[] = {0x151, 0x204, 0x204};
const u32 kIn152[] = {0x152, 0x204, 0x404};
const u32 kIn153[] = {0x153, 0x204, 0x404};
const u32 kIn154[] = {0x154, 0x204, 0x404};
const u32 kIn155[] = {0x155, 0x204, 0x404, 0x404};
const u32 kIn157[] = {0x157, 0x204, 0x404, 0x204, 0x104};
const u32 kIn158[] = {0x158, 0x404, 0x104, 0x104};
const u32 kIn159[] = {0x159, 0x404, 0x404};
const u32 kIn15A[] = {0x15A, 0x404};
const u32 kIn15B[] = {0x15B, 0x404, 0x404, 0x404, 0x404};
const u32 kIn15C[] = {0x15C, 0x104, 0x104};
const u32 kIn15D[] = {0x15D, 0x404, 0x204};
const u32 kIn15E[] = {0x15E, 0x404, 0x104};
const u32 kIn15F[] = {0x15F, 0x404, 0x404};
const u32 kIn161[] = {0x161, 0x404, 0x404};
const u32 kIn160[] = {0x160, 0x204, 0x70C, 0x104, 0x204, 0x104, 0x204, 0x204, 0x204, 0x204};
// Written once so that the four formats with a base stay identical. The nine codes follow the
// fields of ItemBase one for one; a change here needs the same change there. The names are
// undefined again after 0x166.
#define ITCLI_BASE_CODES 0x404, 0x404, 0x104, 0x104, 0x204, 0x204, 0x104, 0x404, 0x404
#define ITCLI_DETAIL_CODES 0x404, 0x404, 0x4017, 0x400C, 0x404
const u32 kIn162[] = {0x162, ITCLI_BASE_CODES};
const u32 kIn163[] = {0x163, ITCLI_BASE_CODES};
const u32 kIn164[] = {0x164, 0x404, ITCLI_DETAIL_CODES};
const u32 kIn165[] = {0x165, ITCLI_BASE_CODES, ITCLI_DETAIL_CODES};
const u32 kIn166[] = {0x166, ITCLI_BASE_CODES, ITCLI_DETAIL_CODES};
#undef ITCLI_BASE_CODES
#undef ITCLI_DETAIL_CODES
const u32 kIn167[] = {0x167, 0x204, 0x404, 0x32B, 0x6};
const u32 kIn168[] = {0x168};
const u32 kIn169[] = {0x169};
const u32 kIn16A[] = {0x16A};
const u32 kIn16B[] = {0x16B, 0x104};
const u32 kIn16C[] = {0x16C, 0x204, 0x204};
const u32 kIn16D[] = {0x16D, 0x104, 0x404};
const u32 kIn16E[] = {0x16E, 0x204, 0x404, 0x32B, 0x6};
const u32 kIn16F[] = {0x16F};
const u32 kIn170[] = {0x170};
const u32 kIn171[] = {0x171, 0x104};

// Each row joins a format, the record struct it is decoded into and the handler that casts to that
// struct; nothing but this row keeps the three in step. Order matters here too: 0x161 stands
// before 0x160.
const GcModuleInFormat kIn[] = {
    GcModuleIn<Rec3>(kIn138, On138),
    GcModuleIn<RecWord>(kIn139, On139),
    GcModuleIn<Rec2>(kIn13A, On13A),
    GcModuleIn<RecTextCell>(kIn13B, On13B),
    GcModuleIn<Rec2>(kIn13C, On13C),
    GcModuleIn<RecCustomName>(kIn13D, On13D),
    GcModuleIn<Rec2>(kIn13E, On13E),
    GcModuleIn<Rec2>(kIn13F, On13F),
    GcModuleIn<Rec3>(kIn140, OnIgnored),
    GcModuleIn<Rec4>(kIn141, On141),
    GcModuleIn<RecBag>(kIn142, On142),
    GcModuleIn<Rec2>(kIn143, OnGold<false, 1>),
    GcModuleIn<Rec2>(kIn144, OnGold<true, 1>),
    GcModuleIn<RecWord>(kIn145, OnInvRemove),
    GcModuleIn<Rec2>(kIn146, On146),
    GcModuleIn<Rec2>(kIn147, On147),
    GcModuleIn<RecWord>(kIn148, OnInvRemove),
    GcModuleIn<Rec5>(kIn149, On149),
    GcModuleIn<Rec4>(kIn14A, On14A),
    GcModuleIn<Rec2>(kIn14B, On14B),
    GcModuleIn<Rec3>(kIn14C, On14C),
    GcModuleIn<Rec4>(kIn14E, On14E),
    GcModuleIn<Rec3>(kIn14F, On14F),
    GcModuleIn<Rec2>(kIn150, On150),
    GcModuleIn<Rec2>(kIn151, On151),
    GcModuleIn<Rec2>(kIn152, OnGold<false, -1>),
    GcModuleIn<Rec2>(kIn153, OnGold<true, -1>),
    GcModuleIn<Rec2>(kIn154, On154),
    GcModuleIn<Rec3>(kIn155, On155),
    GcModuleIn<Rec4>(kIn157, On157),
    GcModuleIn<Rec3>(kIn158, On158),
    GcModuleIn<Rec2>(kIn159, On159),
    GcModuleIn<RecWord>(kIn15A, On15A),
    GcModuleIn<Rec4>(kIn15B, On15B),
    GcModuleIn<Rec2>(kIn15C, On15C),
    GcModuleIn<Rec2>(kIn15D, On15D),
    GcModuleIn<Rec2>(kIn15E, On15E),
    GcModuleIn<Rec2>(kIn15F, On15F),
    GcModuleIn<Rec2>(kIn161, On161),
    GcModuleIn<RecTemplate>(kIn160, On160),
    GcModuleIn<RecBase>(kIn162, On162),
    GcModuleIn<RecBase>(kIn163, On163),
    GcModuleIn<RecDetails>(kIn164, On164),
    GcModuleIn<RecBaseDetails>(kIn165, On165),
    GcModuleIn<RecBaseDetails>(kIn166, On165),
    GcModuleIn<RecElements>(kIn167, On167),
    GcModuleIn<RecEmpty>(kIn168, OnNotice<ITCLI_NOTICE_MSG_168>),
    GcModuleIn<RecEmpty>(kIn169, OnNotice<ITCLI_NOTICE_MSG_169>),
    GcModuleIn<RecEmpty>(kIn16A, OnNotice<ITCLI_NOTICE_MSG_16A>),
    GcModuleIn<RecWord>(kIn16B, OnNoticeWord<ITCLI_NOTICE_MSG_16B>),
    GcModuleIn<Rec2>(kIn16C, On16C),
    GcModuleIn<Rec2>(kIn16D, On16D),
    GcModuleIn<RecElements>(kIn16E, On16E),
    GcModuleIn<RecEmpty>(kIn16F, OnNotice<ITCLI_NOTICE_MSG_16F>),
    GcModuleIn<RecEmpty>(kIn170, OnNotice<ITCLI_NOTICE_MSG_170>),
    GcModuleIn<RecWord>(kIn171, OnNoticeWord<ITCLI_NOTICE_MSG_171>),
};

// The range 0x6B-0x8D spans 35 codes, and 0x7C has no row, which leaves 34. The assertion stops
// the build when a row is lost or added by accident.
static_assert(sizeof(kOut) / sizeof(kOut[0]) == 34, "34 requests");
// 0x138-0x171 spans 58 codes; 0x14D and 0x156 have no row, which leaves 56.
static_assert(sizeof(kIn) / sizeof(kIn[0]) == 56, "56 server messages");

}  // namespace

void ItCliMsgRegister() { GcModuleRegister(kSrc, kOut, kIn); }

// ---- senders ----

void ItCliSend(const void* record, u32 bytes) { GcModuleSend(kModule, record, bytes); }

void ItCliSendEmpty(u32 code) {
    // The message code is the first field of every request, here and in the senders below, and the
    // byte count is always the size of the whole struct.
    RecEmpty r = {code};
    ItCliSend(&r, sizeof r);
}

void ItCliSendWord(u32 code, u32 value) {
    RecWord r = {code, value};
    ItCliSend(&r, sizeof r);
}

void ItCliSendWords2(u32 code, u32 a, u32 b) {
    Rec2 r = {code, a, b};
    ItCliSend(&r, sizeof r);
}

// Precondition: count is at most 4, the size of the record's target array, and targets holds that
// many words.
void ItCliSendTargets(u32 item, u32 count, const u32* targets) {
    // Starts from zeros so that unused targets do not carry stray stack contents.
    ReqTargets r = {};
    r.code = 0x70;
    r.item = item;
    r.count = count;
    for (u32 i = 0; i < count; i++) r.targets[i] = targets[i];
    ItCliSend(&r, sizeof r);
}

void ItCliSendPvpItem(u32 agent, u32 row, u32 count, const u32* upgrades, u32 entry, u32 option, u32 last) {
    // The limit is 3 although the array has room for four; the last element therefore stays zero.
    ED_ASSERT(count <= 3, kSrc, __LINE__);
    ReqPvp r = {};
    r.code = 0x8C;
    r.agent = agent;
    r.row = row;
    r.count = count;
    // Upgrades arrive as 32-bit words and are cut to their low 16 bits for the record.
    for (u32 i = 0; i < count; i++) r.upgrades[i] = (u16)upgrades[i];
    r.entry = entry;
    r.option = option;
    r.last = last;
    ItCliSend(&r, sizeof r);
}
