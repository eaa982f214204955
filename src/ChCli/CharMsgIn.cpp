// The character protocol's server messages: the formats of the 202 messages the character
// service sends on the game channel, and the stub of each, which reads the decoded record (the
// code, then every field in its slot: integers zero-extended into 4 bytes, strings in
// zero-terminated buffers of their largest size, a list as its count and a buffer of its
// largest size) and hands the fields to the message's handler. A stub never fails the
// connection: a message the client cannot take is logged and dropped.
#include <string.h>

#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "ChCli/CharData.h"
#include "ChCli/CharMsgInt.h"
#include "ChCli/ChCli.h"
#include "ChCli/ChCliMsg.h"

namespace {

// ---- formats ----

const u32 kIn31[] = {0x31, 0x2017, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
// Each array begins with the message code, which CharMsgEntry matches and CharMsgRecordValid
// skips. The entries after it describe the fields in the order the stub reads them, so a change
// here needs the same change in the stub.
const u32 kIn32[] = {0x32, 0x2017};
const u32 kIn33[] = {0x33, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
const u32 kIn34[] = {0x34, 0x4017};
// The width of an integer does not show in the decoded record: 0x204 and 0x10 each take one 4-byte
// slot, so In35 reads both with U().
const u32 kIn35[] = {0x35, 0x204, 0x10};
const u32 kIn36[] = {0x36, 0x10, 0x404, 0x404};
const u32 kIn37[] = {0x37, 0x10, 0x404};
const u32 kIn38[] = {0x38, 0x10, 0x104, 0x104};
const u32 kIn39[] = {0x39, 0x10, 0x104};
const u32 kIn3A[] = {0x3A, 0x10, 0x104};
// 0x302B allows up to 48 (0x30) words, and the 0x6 after it is the data entry that belongs to it.
// The two form one list, read as a count followed by Words(48).
const u32 kIn3B[] = {0x3B, 0x10, 0x302B, 0x6};
const u32 kIn3C[] = {0x3C, 0x10, 0x104, 0x104, 0x104};
const u32 kIn3D[] = {0x3D, 0x817, 0x8017, 0x104, 0x404};
const u32 kIn3E[] = {0x3E, 0x10};
const u32 kIn3F[] = {0x3F, 0x10, 0x10, 0x204, 0x404, 0x404};
const u32 kIn40[] = {0x40, 0x10, 0x404};
const u32 kIn41[] = {0x41, 0x10, 0x10, 0x204, 0x404, 0x404};
const u32 kIn42[] = {0x42, 0x10, 0x204, 0x404, 0x404, 0x404};
const u32 kIn43[] = {0x43, 0x10, 0x404, 0x404, 0x404};
const u32 kIn44[] = {0x44, 0x10, 0x404};
const u32 kIn45[] = {0x45, 0x404, 0x404};
const u32 kIn46[] = {0x46, 0x404, 0x404, 0x10};
// 0x12 is a pair of 4-byte values and the 0x204 after it the plane. Rd::Point() consumes both
// entries as one MapPoint.
const u32 kIn47[] = {0x47, 0x404, 0x404, 0x12, 0x204};
const u32 kIn48[] = {0x48, 0x10, 0x104};
const u32 kIn49[] = {0x49, 0x404, 0x12, 0x204, 0x204, 0x404, 0x817, 0x817, 0x817, 0x204};
const u32 kIn4A[] = {0x4A, 0x404};
const u32 kIn4B[] = {0x4B, 0x402B, 0x6};
const u32 kIn4C[] = {0x4C, 0x404, 0x8017, 0x8017};
const u32 kIn4D[] = {0x4D, 0x404, 0x12, 0x204, 0x204};
const u32 kIn4E[] = {0x4E, 0x404, 0x404, 0x404};
const u32 kIn50[] = {0x50, 0x404, 0x404, 0x817, 0x817, 0x817, 0x204};
const u32 kIn51[] = {0x51, 0x404, 0x12, 0x204, 0x204};
const u32 kIn52[] = {0x52, 0x404};
const u32 kIn53[] = {0x53, 0x404, 0x12, 0x204, 0x204};
const u32 kIn54[] = {0x54, 0x404, 0x8017};
const u32 kIn56[] = {0x56, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x104, 0x104, 0x817};
const u32 kIn57[] = {0x57, 0x404, 0x82B, 0x6};
const u32 kIn58[] = {0x58, 0x404, 0x2017};
const u32 kIn59[] = {0x59, 0x404, 0x10, 0x404, 0x104, 0x404, 0x404, 0x2017};
const u32 kIn5A[] = {0x5A, 0x404};
const u32 kIn5B[] = {0x5B, 0x404};
const u32 kIn5C[] = {0x5C, 0x10, 0x10, 0x404};
const u32 kIn5D[] = {0x5D, 0x7A17};
const u32 kIn5E[] = {0x5E, 0x204, 0x104};
const u32 kIn5F[] = {0x5F, 0x10, 0x104, 0x817};
const u32 kIn60[] = {0x60, 0x104, 0x2017, 0x617};
const u32 kIn61[] = {0x61, 0x204, 0x104};
const u32 kIn62[] = {0x62, 0x10, 0x404};
const u32 kIn63[] = {0x63, 0x10, 0x10};
const u32 kIn64[] = {0x64, 0x10, 0x104, 0x104};
const u32 kIn65[] = {0x65, 0x10, 0x104};
const u32 kIn66[] = {0x66, 0x10, 0x12, 0x204};
const u32 kIn67[] = {0x67, 0x12, 0x204};
const u32 kIn68[] = {0x68, 0x10, 0x204, 0x404};
const u32 kIn69[] = {0x69, 0x10};
const u32 kIn6A[] = {0x6A, 0x404};
const u32 kIn6B[] = {0x6B, 0x104, 0x404};
const u32 kIn6C[] = {0x6C, 0x404, 0x404, 0x404};
const u32 kIn6D[] = {0x6D, 0x10, 0x404, 0x404};
const u32 kIn6E[] = {0x6E, 0x10, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
const u32 kIn6F[] = {0x6F, 0x10, 0x404, 0x404};
const u32 kIn70[] = {0x70, 0x104};
const u32 kIn71[] = {0x71, 0x10};
const u32 kIn72[] = {0x72, 0x204, 0x10, 0x404, 0x404};
const u32 kIn73[] = {0x73, 0x204, 0x104, 0x104, 0x104, 0x404, 0x404, 0x104, 0x104};
// The first eight fields are those of 0x73. Eleven integers and a text follow, which In74 takes as
// one value, five models, five colours and a name of 32 characters.
const u32 kIn74[] = {0x74, 0x204, 0x104, 0x104, 0x104, 0x404, 0x404, 0x104, 0x104, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x2017};
const u32 kIn75[] = {0x75, 0x10};
const u32 kIn76[] = {0x76, 0x204};
const u32 kIn77[] = {0x77, 0x204};
// 0x200C opens a repeated group of at most 32, and the five entries after it describe one group.
// They have to stay last, because CharMsgRecordValid stops walking at the repeat.
const u32 kIn78[] = {0x78, 0x104, 0x200C, 0x204, 0x104, 0x404, 0x404, 0x104};
const u32 kIn79[] = {0x79, 0x204, 0x404};
const u32 kIn7A[] = {0x7A, 0x404, 0x817, 0x404, 0x404, 0x404};
const u32 kIn7B[] = {0x7B, 0x404};
const u32 kIn7C[] = {0x7C, 0x404};
const u32 kIn7D[] = {0x7D, 0x404};
const u32 kIn7E[] = {0x7E, 0x104, 0x8017, 0x404, 0x404};
const u32 kIn80[] = {0x80, 0x7A17};
const u32 kIn81[] = {0x81, 0x10};
const u32 kIn82[] = {0x82, 0x10, 0x204};
const u32 kIn83[] = {0x83, 0x10, 0x104, 0x404};
const u32 kIn84[] = {0x84, 0x102B, 0x6};
const u32 kIn85[] = {0x85, 0x104};
const u32 kIn86[] = {0x86, 0x104};
const u32 kIn87[] = {0x87, 0x104, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x204, 0x204, 0x204, 0x204, 0x204, 0x104, 0x104, 0x104, 0x104, 0x104};
const u32 kIn88[] = {0x88, 0x104};
// 0x3 fills three 4-byte slots and 0x12 two, so In89 makes six reads for these three fields.
const u32 kIn89[] = {0x89, 0x104, 0x3, 0x12};
const u32 kIn8A[] = {0x8A, 0x402B, 0x6};
const u32 kIn8B[] = {0x8B, 0x404, 0x404, 0x404};
const u32 kIn8C[] = {0x8C, 0x404, 0x404};
const u32 kIn8D[] = {0x8D, 0x404, 0x12, 0x204, 0x104, 0x404, 0x404, 0x817};
const u32 kIn8F[] = {0x8F, 0x404};
const u32 kIn90[] = {0x90, 0x404, 0x104};
const u32 kIn91[] = {0x91, 0x404, 0x404};
const u32 kIn92[] = {0x92, 0x204, 0x404, 0x102B, 0x6};
const u32 kIn93[] = {0x93, 0x404, 0x404};
const u32 kIn94[] = {0x94, 0x10, 0x404};
// Five lists back to back, each with its own 0x6 entry. In95 reads them in a loop and relies on
// all five having the same maximum of 32 words.
const u32 kIn95[] = {0x95, 0x202B, 0x6, 0x202B, 0x6, 0x202B, 0x6, 0x202B, 0x6, 0x202B, 0x6};
const u32 kIn96[] = {0x96, 0x204, 0x404};
const u32 kIn97[] = {0x97, 0x404, 0x404, 0x404, 0x404, 0x404};
const u32 kIn98[] = {0x98, 0x104, 0x8017};
const u32 kIn99[] = {0x99, 0x104, 0x404, 0x404, 0x404};
const u32 kIn9A[] = {0x9A, 0x204, 0x104};
const u32 kIn9B[] = {0x9B, 0x10, 0x404};
const u32 kIn9C[] = {0x9C, 0x10, 0x2017};
const u32 kIn9D[] = {0x9D, 0x10, 0x404};
const u32 kIn9E[] = {0x9E, 0x10, 0x404, 0x404};
const u32 kIn9F[] = {0x9F, 0x10, 0x2017, 0x104, 0x7A17};
const u32 kInA0[] = {0xA0, 0x404, 0x10, 0x404};
const u32 kInA1[] = {0xA1, 0x404, 0x10, 0x10, 0x404};
const u32 kInA2[] = {0xA2, 0x12, 0x204, 0x10, 0x204, 0x104, 0x104};
const u32 kInA3[] = {0xA3, 0x404, 0x10, 0x404};
const u32 kInA4[] = {0xA4, 0x404, 0x10, 0x10, 0x404};
const u32 kInA5[] = {0xA5, 0x10, 0x12, 0x204, 0x404, 0x404, 0x404, 0x104};
const u32 kInA6[] = {0xA6, 0x10, 0x7A17};
const u32 kInA7[] = {0xA7, 0x10, 0x104, 0x104};
const u32 kInA8[] = {0xA8, 0x10, 0x404, 0x404};
const u32 kInA9[] = {0xA9, 0x12, 0x204, 0x404};
const u32 kInAA[] = {0xAA, 0x10, 0x404};
const u32 kInAB[] = {0xAB, 0x10, 0x404, 0x404};
// With nothing but the code, CharMsgRecordValid has no field to walk and accepts the record at
// once.
const u32 kInAC[] = {0xAC};
const u32 kInAD[] = {0xAD, 0x10, 0x104};
const u32 kInAE[] = {0xAE, 0x404, 0x104};
const u32 kInAF[] = {0xAF, 0x10, 0x404};
const u32 kInB0[] = {0xB0, 0x2017};
const u32 kInB1[] = {0xB1, 0x204, 0x104};
const u32 kInB2[] = {0xB2, 0x204, 0x204};
const u32 kInB3[] = {0xB3, 0x10, 0x10, 0x2017, 0x404, 0x404, 0x404};
const u32 kInB4[] = {0xB4, 0x10};
const u32 kInB5[] = {0xB5, 0x10, 0x2017};
// The elements of this list are single bytes, not words, so InB6 reads up to 256 of them with
// Bytes() and its count is already a length in bytes.
const u32 kInB6[] = {0xB6, 0x1000B, 0x6};
const u32 kInB7[] = {0xB7, 0x10, 0x404};
const u32 kInB8[] = {0xB8, 0x10, 0x104, 0x104, 0x104};
const u32 kInB9[] = {0xB9};
const u32 kInBA[] = {0xBA, 0x8017, 0x404};
const u32 kInBB[] = {0xBB};
const u32 kInBC[] = {0xBC, 0x404, 0x404, 0x8017};
const u32 kInBD[] = {0xBD, 0x404};
const u32 kInBE[] = {0xBE, 0x404, 0x8017};
const u32 kInBF[] = {0xBF, 0x10};
const u32 kInC0[] = {0xC0, 0x402B, 0x6};
const u32 kInC1[] = {0xC1, 0x404, 0x404, 0x404, 0x8017, 0x8017};
const u32 kInC2[] = {0xC2, 0x404, 0x404};
const u32 kInC3[] = {0xC3, 0x404, 0x404};
const u32 kInC4[] = {0xC4, 0x104, 0x404};
const u32 kInC5[] = {0xC5, 0x10};
const u32 kInC6[] = {0xC6, 0x104, 0x7A17};
const u32 kInC7[] = {0xC7, 0x104, 0x404};
const u32 kInC8[] = {0xC8, 0x104, 0x404, 0x102B, 0x6};
const u32 kInC9[] = {0xC9, 0x104, 0x404, 0x404};
const u32 kInCA[] = {0xCA, 0x104, 0x104};
const u32 kInCB[] = {0xCB, 0x104, 0x404};
const u32 kInCC[] = {0xCC, 0x104};
const u32 kInCD[] = {0xCD, 0x104};
const u32 kInCE[] = {0xCE, 0x104, 0x404, 0x104, 0x104};
const u32 kInCF[] = {0xCF, 0x404, 0x404};
const u32 kInD0[] = {0xD0, 0x10, 0x404};
const u32 kInD1[] = {0xD1, 0x10};
const u32 kInD2[] = {0xD2, 0x10, 0x204, 0x404, 0x404};
const u32 kInD3[] = {0xD3, 0x10, 0x204, 0x404};
const u32 kInD4[] = {0xD4, 0x802B, 0x6};
const u32 kInD5[] = {0xD5};
const u32 kInD6[] = {0xD6};
const u32 kInD7[] = {0xD7, 0x204, 0x204, 0x404};
// This code has no stub of its own. kStubs gives it In84, which reads the same layout of a count
// and words.
const u32 kInD8[] = {0xD8, 0x82B, 0x6};
const u32 kInD9[] = {0xD9, 0x42B, 0x6};
const u32 kInDA[] = {0xDA, 0x10, 0x104, 0x204, 0x404};
const u32 kInDB[] = {0xDB, 0x10, 0x82B, 0x6, 0x82B, 0x6, 0x104};
const u32 kInDC[] = {0xDC, 0x802B, 0x6};
const u32 kInDD[] = {0xDD, 0x204, 0x404};
const u32 kInDE[] = {0xDE, 0x204, 0x404};
const u32 kInDF[] = {0xDF, 0x204};
const u32 kInE0[] = {0xE0, 0x10, 0x404};
const u32 kInE1[] = {0xE1, 0x104, 0x102B, 0x6};
// Served by InE3, as the fields are the same as those of 0xE3.
const u32 kInE2[] = {0xE2, 0x104};
const u32 kInE3[] = {0xE3, 0x10, 0x204, 0x404};
const u32 kInE4[] = {0xE4, 0x10, 0x204, 0x404};
const u32 kInE5[] = {0xE5, 0x10, 0x204, 0x404};
const u32 kInE6[] = {0xE6, 0x10, 0x204, 0x404, 0x404};
const u32 kInE7[] = {0xE7, 0x10, 0x204, 0x404};
const u32 kInE8[] = {0xE8, 0x10, 0x204, 0x404};
const u32 kInE9[] = {0xE9, 0x10, 0x204, 0x404, 0x404, 0x404};
const u32 kInEA[] = {0xEA, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
const u32 kInEB[] = {0xEB, 0x404};
const u32 kInEC[] = {0xEC, 0x404};
const u32 kInED[] = {0xED, 0x404};
const u32 kInEE[] = {0xEE, 0x404};
const u32 kInEF[] = {0xEF, 0x404, 0x404};
const u32 kInF0[] = {0xF0, 0x404, 0x404};
const u32 kInF1[] = {0xF1, 0x10, 0x404};
const u32 kInF2[] = {0xF2, 0x10, 0x404};
const u32 kInF3[] = {0xF3, 0x404};
const u32 kInF4[] = {0xF4, 0x404, 0x404, 0x404, 0x817};
const u32 kInF5[] = {0xF5, 0x204, 0x404};
const u32 kInF6[] = {0xF6, 0x404, 0x404};
const u32 kInF7[] = {0xF7, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x817, 0x817};
const u32 kInF8[] = {0xF8, 0x404, 0x404};
const u32 kInF9[] = {0xF9, 0x10};
// Served by InD9. The maximum here is 16 words, against 4 for 0xD9.
const u32 kInFA[] = {0xFA, 0x102B, 0x6};
const u32 kInFB[] = {0xFB, 0x202B, 0x6};
const u32 kInFC[] = {0xFC, 0x204, 0x404, 0x404};
const u32 kInFD[] = {0xFD, 0x404, 0x404};
const u32 kInFE[] = {0xFE, 0x2017, 0x104};

// Reads a decoded record field by field, after its code.
class Rd {
public:
    // Starts 4 bytes in, past the code that CharMsgEntry has already looked at. The reader keeps
    // no length and tests no bounds, so it relies on the record having its full decoded size and
    // on the stub making the reads that the format calls for.
    explicit Rd(const void* record) : m_p((const u8*)record + 4) {}
    // Moves one whole slot, also for a field that is one or two bytes wide in the format. Going
    // through memcpy avoids any assumption about the alignment of the record.
    u32 U() {
        u32 v;
        memcpy(&v, m_p, 4);
        m_p += 4;
        return v;
    }
    // Takes the bits of the slot as a float without converting a number. U() on the same slot
    // would give the bit pattern as an integer.
    float F() {
        float v;
        memcpy(&v, m_p, 4);
        m_p += 4;
        return v;
    }
    // Takes 12 bytes: two floats, then the plane. The trapezoid is not in the message and is set
    // to null, so that a handler does not get an uninitialised pointer.
    MapPoint Point() {
        MapPoint p;
        p.x = F();
        p.y = F();
        p.plane = U();
        p.trapezoid = nullptr;
        return p;
    }
    // max counts 2-byte characters and must be the maximum in the format, because the buffer has
    // that size however short the text is: Str(32) moves 64 bytes even for an empty string. The
    // result points into the record; no copy is made.
    const wchar* Str(u32 max) { return (const wchar*)Skip(2 * max); }
    // As with Str, max is the size of the buffer and not the number of words in use. It also fits
    // a run of separate integer fields, since each has a 4-byte slot; InEA reads fifteen of them
    // that way.
    const u32* Words(u32 max) { return (const u32*)Skip(4 * max); }
    const u8* Bytes(u32 max) { return Skip(max); }

private:
    // Returns the position from before the move, so Str, Words and Bytes give the start of the
    // field they step over.
    const u8* Skip(u32 n) {
        const u8* p = m_p;
        m_p += n;
        return p;
    }
    // The next unread byte. It only moves forward, so a field that a stub has no use for must
    // still be read to get past it.
    const u8* m_p;
};

// ---- stubs ----

int In31(void* record, void*) {
    // The reads below have to follow the order of kIn31. The cursor knows nothing of fields, so
    // one read too many or too few would shift the values after it.
    Rd r(record);
    // The buffer takes 64 bytes even for a short name, so f2 is at offset 68 of the record: 4
    // bytes of code and 64 of text.
    const wchar* f1 = r.Str(32);
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    u32 f5 = r.U();
    u32 f6 = r.U();
    u32 f7 = r.U();
    ChCliMsgOnCharacterInfo(f1, f2, f3, f4, f5, f6, f7);
    // The stubs return 1 on every path, and so does CharMsgDrop. The message layer therefore gets
    // the same answer for a handled message and a dropped one.
    return 1;
}

int In32(void* record, void*) {
    Rd r(record);
    const wchar* f1 = r.Str(32);
    ChCliMsgOnCharacterRename(f1);
    return 1;
}

int In33(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    u32 f5 = r.U();
    u32 f6 = r.U();
    ChCliMsgOnCharacterValues(f1, f2, f3, f4, f5, f6);
    return 1;
}

int In34(void* record, void*) {
    Rd r(record);
    const wchar* f1 = r.Str(64);
    ChCliMsgOnServerText64(f1);
    return 1;
}

int In35(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnPartyPlayerAgent(f1, f2);
    return 1;
}

int In37(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnAttributeCommit(f1, f2);
    return 1;
}

int In38(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnAttributeCreate(f1, f2, f3);
    return 1;
}

int In39(void* record, void*) {
    // 0x39 and 0x3A have the same layout but different handlers. kStubs picks by code alone and a
    // handler is not told the code, so each message needs its own stub.
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnAttributeSetByte1(f1, f2);
    return 1;
}

int In3A(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnAttributeSetByte2(f1, f2);
    return 1;
}

int In3C(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnAttributeSetBytes(f1, f2, f3, f4);
    return 1;
}

int In3D(void* record, void*) {
    Rd r(record);
    // The two buffers take 16 and 256 bytes, which puts f3 at offset 276 and f4 at 280 whatever
    // the length of the texts.
    const wchar* f1 = r.Str(8);
    const wchar* f2 = r.Str(128);
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnServerTextPair(f1, f2, f3, f4);
    return 1;
}

int In3F(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    u32 f5 = r.U();
    ChCliMsgOnBuffSourceAdd(f1, f2, f3, f4, f5);
    return 1;
}

int In40(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnBuffSourceRemove(f1, f2);
    return 1;
}

int In41(void* record, void*) {
    // The fields match those of 0x3F one for one, and only the handler differs.
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    u32 f5 = r.U();
    ChCliMsgOnBuffTargetAdd(f1, f2, f3, f4, f5);
    return 1;
}

int In42(void* record, void*) {
    // Five values as in 0x3F and 0x41, but with another meaning by position: the second is a
    // 2-byte integer here, where those two have a 0x10 field. The slots hide the difference, so
    // the order of the arguments is all that keeps them apart.
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    u32 f5 = r.U();
    ChCliMsgOnBuffTargetAddTimed(f1, f2, f3, f4, f5);
    return 1;
}

int In43(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnBuffTargetExtendTimed(f1, f2, f3, f4);
    return 1;
}

int In44(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnBuffTargetRemove(f1, f2);
    return 1;
}

int In45(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnNotice70(f1, f2);
    return 1;
}

int In49(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // The point uses up the second and third entries of the format, so there is no f3 and the next
    // value is f4. It lives in this function's frame, and the pointer given to the handler is good
    // only until the call returns.
    MapPoint f2 = r.Point();
    u32 f4 = r.U();
    u32 f5 = r.U();
    // Three buffers of 16 bytes at offsets 28, 44 and 60, with f9 after them at 76.
    const wchar* f6 = r.Str(8);
    const wchar* f7 = r.Str(8);
    const wchar* f8 = r.Str(8);
    u32 f9 = r.U();
    ChCliMsgOnQuestAdd(f1, &f2, f4, f5, f6, f7, f8, f9);
    return 1;
}

int In4A(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnQuestComplete(f1);
    return 1;
}

int In4C(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // f2 starts at offset 8 and f3 at 264. Both point into the record, so a handler that keeps a
    // text needs its own copy.
    const wchar* f2 = r.Str(128);
    const wchar* f3 = r.Str(128);
    ChCliMsgOnQuestSetTexts(f1, f2, f3);
    return 1;
}

int In4D(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // 0x4D, 0x51 and 0x53 share this layout of a value, a point and another value, and differ in
    // the handler they reach.
    MapPoint f2 = r.Point();
    u32 f4 = r.U();
    ChCliMsgOnQuestSetMarker(f1, &f2, f4);
    return 1;
}

int In4E(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnNotice14F(f1, f2, f3);
    return 1;
}

int In50(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // Unlike 0x49 this message has no point. A second integer takes its place, so the three texts
    // begin at offset 12.
    u32 f2 = r.U();
    const wchar* f3 = r.Str(8);
    const wchar* f4 = r.Str(8);
    const wchar* f5 = r.Str(8);
    u32 f6 = r.U();
    ChCliMsgOnQuestAddFlagged(f1, f2, f3, f4, f5, f6);
    return 1;
}

int In51(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    MapPoint f2 = r.Point();
    u32 f4 = r.U();
    ChCliMsgOnQuestMoveMarker(f1, &f2, f4);
    return 1;
}

int In52(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnQuestRemove(f1);
    return 1;
}

int In53(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    MapPoint f2 = r.Point();
    u32 f4 = r.U();
    ChCliMsgOnQuestSetActive(f1, &f2, f4);
    return 1;
}

int In54(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    const wchar* f2 = r.Str(128);
    ChCliMsgOnQuestSetLog(f1, f2);
    return 1;
}

int In58(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    const wchar* f2 = r.Str(32);
    ChCliMsgOnPlayerName(f1, f2);
    return 1;
}

int In5A(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnPlayerLeave(f1);
    return 1;
}

int In5B(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnClientFlags(f1);
    return 1;
}

int In5D(void* record, void*) {
    Rd r(record);
    // The maximum of 122 (0x7A) includes the terminator. CharMsgRecordValid demands a zero within
    // these 122 characters, so the handler gets at most 121 characters of text.
    const wchar* f1 = r.Str(122);
    ChCliMsgOnChatText(f1);
    return 1;
}

int In5E(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnChatFromPlayer(f1, f2);
    return 1;
}

int In61(void* record, void*) {
    Rd r(record);
    // The same two fields as 0x5E, passed to a second handler.
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnChatFromPlayer2(f1, f2);
    return 1;
}

int In62(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnHeroBehaviour(f1, f2);
    return 1;
}

int In63(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnHeroTarget(f1, f2);
    return 1;
}

int In64(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnSkillSlotDisable(f1, f2, f3);
    return 1;
}

int In65(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnSkillSlotMask(f1, f2);
    return 1;
}

int In66(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // Point() reads three slots for two entries of the format. With f1 before it, the record ends
    // 16 bytes after the code.
    MapPoint f2 = r.Point();
    ChCliMsgOnCommandMoveToPoint(f1, &f2);
    return 1;
}

int In67(void* record, void*) {
    Rd r(record);
    MapPoint f1 = r.Point();
    ChCliMsgOnMapPing(&f1);
    return 1;
}

int In68(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnSkillActivate(f1, f2, f3);
    return 1;
}

int In69(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnSkillEnd(f1);
    return 1;
}

int In6B(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnNotice34(f1, f2);
    return 1;
}

int In6C(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnNotice150(f1, f2, f3);
    return 1;
}

int In70(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnByte35(f1);
    return 1;
}

int In72(void* record, void*) {
    Rd r(record);
    // The first field is a 2-byte integer and the second a 0x10 field, the reverse of most
    // messages here that open with 0x10, so take care when copying this stub for another message.
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnHeroActivate(f1, f2, f3, f4);
    return 1;
}

int In75(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnHeroDeactivate(f1);
    return 1;
}

int In76(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnHeroDisable(f1);
    return 1;
}

int In77(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnHeroEnable(f1);
    return 1;
}

int In79(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnHeroSetValue(f1, f2);
    return 1;
}

int In7A(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // The text lies between the integers: 16 bytes from offset 8, which puts f3 at 24.
    const wchar* f2 = r.Str(8);
    u32 f3 = r.U();
    u32 f4 = r.U();
    u32 f5 = r.U();
    ChCliMsgOnTimedMessage(f1, f2, f3, f4, f5);
    return 1;
}

int In7B(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnTimedMessageEnd(f1);
    return 1;
}

int In7C(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnOwnValue(f1);
    return 1;
}

int In7D(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnContextValue(f1);
    return 1;
}

int In84(void* record, void*) {
    Rd r(record);
    u32 f1c = r.U();
    // This stub also serves 0xD8, whose list holds at most 8 words. The 16 only moves the cursor
    // and nothing is read after the list, so the same code fits both, and the handler learns the
    // real length from the count.
    const u32* f1 = r.Words(16);
    ChCliMsgOnDialogTextA(f1c, f1);
    return 1;
}

int In85(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnDialogShowB5(f1);
    return 1;
}

int In86(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnDialogShowB6(f1);
    return 1;
}

int In8A(void* record, void*) {
    Rd r(record);
    u32 f1c = r.U();
    // The count goes on in words, as in In84. In4B, InFB and InD4 turn theirs into bytes, so look
    // at the handler's unit before changing either kind.
    const u32* f1 = r.Words(64);
    ChCliMsgOnDataChunk(f1c, f1);
    return 1;
}

int In8D(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // The point covers two entries of the format, hence the jump from f2 to f4. The text comes
    // last, at offset 32.
    MapPoint f2 = r.Point();
    u32 f4 = r.U();
    u32 f5 = r.U();
    u32 f6 = r.U();
    const wchar* f7 = r.Str(8);
    ChCliMsgOnMarkerAdd(f1, &f2, f4, f5, f6, f7);
    return 1;
}

int In8F(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnMarkerRemove(f1);
    return 1;
}

int In90(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnMarkerSetByte(f1, f2);
    return 1;
}

int In91(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnMarkerSetValue(f1, f2);
    return 1;
}

int In96(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnProgressBit(f1, f2);
    return 1;
}

int In97(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    u32 f5 = r.U();
    ChCliMsgOnNotice152(f1, f2, f3, f4, f5);
    return 1;
}

int In98(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // Points at 256 bytes inside the record. The first field is one byte wide in the format but
    // still fills the 4-byte slot before the text.
    const wchar* f2 = r.Str(128);
    ChCliMsgOnDialogOptions(f1, f2);
    return 1;
}

int In99(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnDialogOptionAdd(f1, f2, f3, f4);
    return 1;
}

int In9A(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnBitNoticeBF(f1, f2);
    return 1;
}

int In9E(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    u32 a = r.U();
    // Only one read may stand in the argument list. C++ leaves the order in which arguments are
    // evaluated open, so a second r.U() here could swap the two values; the others are read into
    // locals first.
    ChCliMsgOnAgentPair(agent, a, r.U());
    return 1;
}

int InA0(void* record, void*) {
    Rd r(record);
    u32 code = r.U();
    u32 agent = r.U();
    // 0xA0 has no second value, so 0 goes in its place. InA1 calls the same handler with the value
    // it read, and the handler sees one list of arguments for both messages.
    ChCliMsgOnAgentUpdate(code, agent, 0, r.U());
    return 1;
}

int InA1(void* record, void*) {
    Rd r(record);
    u32 code = r.U();
    u32 agent = r.U();
    // The extra field sits between agent and the last value. Reading it in this order keeps the
    // last r.U() on the same final field that InA0 passes.
    u32 second = r.U();
    ChCliMsgOnAgentUpdate(code, agent, second, r.U());
    return 1;
}

int InA3(void* record, void*) {
    Rd r(record);
    u32 code = r.U();
    u32 agent = r.U();
    // InA3 and InA4 are related as InA0 and InA1 are: one handler, with 0 for the value that the
    // shorter message lacks.
    ChCliMsgOnAgentEffect(code, agent, 0, r.U());
    return 1;
}

int InA4(void* record, void*) {
    Rd r(record);
    u32 code = r.U();
    u32 agent = r.U();
    u32 second = r.U();
    ChCliMsgOnAgentEffect(code, agent, second, r.U());
    return 1;
}

int InF1(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    ChCliMsgOnAgentValueF1(agent, r.U());
    return 1;
}

int InF2(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    ChCliMsgOnAgentValueF2(agent, r.U());
    return 1;
}

int In9D(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnMorale(f1, f2);
    return 1;
}

int InAC(void*, void*) {
    // The record holds nothing after its code, so neither parameter is read.
    ChCliMsgOnClearList13();
    return 1;
}

int InB0(void* record, void*) {
    Rd r(record);
    const wchar* f1 = r.Str(32);
    ChCliMsgOnString32(f1);
    return 1;
}

int InB1(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnPlayerGroupValue(f1, f2);
    return 1;
}

int InB2(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnPlayerGroupLink(f1, f2);
    return 1;
}

int InB3(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    // These 64 bytes begin at offset 12, so f4 is found at 76.
    const wchar* f3 = r.Str(32);
    u32 f4 = r.U();
    u32 f5 = r.U();
    u32 f6 = r.U();
    ChCliMsgOnPetAdd(f1, f2, f3, f4, f5, f6);
    return 1;
}

int InB4(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnPetRemove(f1);
    return 1;
}

int InB5(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // The text starts at offset 8, right after f1, and is at most 31 characters and a terminator.
    const wchar* f2 = r.Str(32);
    ChCliMsgOnPetRename(f1, f2);
    return 1;
}

int InB7(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnProfessionSecondaryBits(f1, f2);
    return 1;
}

int InB8(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnProfessions(f1, f2, f3, f4);
    return 1;
}

int InB9(void*, void*) {
    ChCliMsgOnListClearNotice();
    return 1;
}

int InBA(void* record, void*) {
    Rd r(record);
    // Here the text comes before the number, which puts f2 at offset 260.
    const wchar* f1 = r.Str(128);
    u32 f2 = r.U();
    ChCliMsgOnListAddText(f1, f2);
    return 1;
}

int InBB(void*, void*) {
    ChCliMsgOnListNotice();
    return 1;
}

int InBC(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    // The text is the last field, so its 256 bytes end the record. 0xBE carries a text of the same
    // size after one value instead of two.
    const wchar* f3 = r.Str(128);
    ChCliMsgOnTitledEntryAdd(f1, f2, f3);
    return 1;
}

int InBD(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnTitledEntryRemove(f1);
    return 1;
}

int InBE(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    const wchar* f2 = r.Str(128);
    ChCliMsgOnTitledEntryText(f1, f2);
    return 1;
}

int InC4(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnServiceWindow(f1, f2);
    return 1;
}

int InC5(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnDialogAgent(f1);
    return 1;
}

int InC6(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // The text is held to 122 characters like that of 0x5D, not to the 128 of most longer texts in
    // these formats.
    const wchar* f2 = r.Str(122);
    ChCliMsgOnServiceWindowText(f1, f2);
    return 1;
}

int InC7(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnServiceWindowValue(f1, f2);
    return 1;
}

int InC9(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // One value more than 0xC7, whose layout is otherwise the same: a byte-wide field and then
    // full integers.
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnServiceWindowPair(f1, f2, f3);
    return 1;
}

int InCA(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnServiceWindowByte(f1, f2);
    return 1;
}

int InCB(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnServiceWindowItems(f1, f2);
    return 1;
}

int InCC(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnServiceWindowKind(f1);
    return 1;
}

int InCD(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnNoticeB8(f1);
    return 1;
}

int InCE(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // The two middle fields differ in width, 0x404 for f2 and 0x104 for f3 and f4.
    // CharMsgRecordValid has already refused a byte field above 255, so f3 and f4 arrive in the
    // range 0 to 255.
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnServiceWindowKind12(f1, f2, f3, f4);
    return 1;
}

int InCF(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnNoticeB9(f1, f2);
    return 1;
}

int InD1(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnSkillChargesClear(f1);
    return 1;
}

int InD2(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // The second field is a 2-byte integer, so f2 arrives in the range 0 to 65535. 0xD3 has the
    // same first three fields and lacks only f4.
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnSkillChargeSet(f1, f2, f3, f4);
    return 1;
}

int InD3(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnSkillChargeSpend(f1, f2, f3);
    return 1;
}

int InD5(void*, void*) {
    ChCliMsgOnDialogShow52();
    return 1;
}

int InD6(void*, void*) {
    ChCliMsgOnNotice53();
    return 1;
}

int InD9(void* record, void*) {
    Rd r(record);
    u32 f1c = r.U();
    // This stub also serves 0xFA. Words(4) reads no element and only gives the start of the
    // buffer, so the pointer is right for both messages; the count can reach 4 for 0xD9 and 16 for
    // 0xFA.
    const u32* f1 = r.Words(4);
    ChCliMsgOnDialogTextB(f1c, f1);
    return 1;
}

int InDA(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    // f2 is a byte and f3 a 2-byte integer in the format, so they arrive as at most 255 and 65535.
    // Both are zero-extended and are never negative.
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnSkillbarSlot(f1, f2, f3, f4);
    return 1;
}

int InDC(void* record, void*) {
    Rd r(record);
    u32 f1c = r.U();
    // The count stays in words, while InD4 gives its handler bytes for a list of the same maximum.
    // The two calls look alike but do not use the same unit.
    const u32* f1 = r.Words(128);
    ChCliMsgOnSkillArray(f1c, f1);
    return 1;
}

int InDD(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnSkillUnlockAdd(f1, f2);
    return 1;
}

int InDE(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnSkillUnlockSet(f1, f2);
    return 1;
}

int InDF(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnSkillUnlockRemove(f1);
    return 1;
}

int InE2(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnDialogShowB7(f1);
    return 1;
}

int InE3(void* record, void*) {
    // This stub also serves 0xE4. The handler gets the three fields but not the code, so it cannot
    // tell the two messages apart.
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnSkillPendingDone(f1, f2, f3);
    return 1;
}

int InE5(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnSkillPendingAdd(f1, f2, f3);
    return 1;
}

int InE6(void* record, void*) {
    Rd r(record);
    // The fields of 0xE3 with one integer more at the end. 0xE9 adds a further one after that.
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnSkillRechargeTimed(f1, f2, f3, f4);
    return 1;
}

int InE7(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnSkillRechargeEnd(f1, f2, f3);
    return 1;
}

int InE8(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnSkillDisabled(f1, f2, f3);
    return 1;
}

int InE9(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    u32 f5 = r.U();
    ChCliMsgOnSkillRechargeFloat(f1, f2, f3, f4, f5);
    return 1;
}

int InEB(void* record, void*) {
    Rd r(record);
    // 0xEB to 0xEE each carry a single integer in the same place and have one handler each, so the
    // message code itself selects the value that is set.
    u32 f1 = r.U();
    ChCliMsgOnStatValue67(f1);
    return 1;
}

int InEC(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnStatValue68(f1);
    return 1;
}

int InED(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnStatValue69(f1);
    return 1;
}

int InEE(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnStatValue6A(f1);
    return 1;
}

int InEF(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnStatAdd(f1, f2);
    return 1;
}

int InF0(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnModeBits(f1, f2);
    return 1;
}

int InF3(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnOwnTeamCode(f1);
    return 1;
}

int InF5(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnPlayerValue(f1, f2);
    return 1;
}

int InF6(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnRecordValue65(f1, f2);
    return 1;
}

int InF8(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnNoticeBA(f1, f2);
    return 1;
}

int InFC(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    u32 f3 = r.U();
    ChCliMsgOnTableValue(f1, f2, f3);
    return 1;
}

int InFD(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnNotice6C(f1, f2);
    return 1;
}

int InFE(void* record, void*) {
    Rd r(record);
    // With the text in front, f2 is at offset 68.
    const wchar* f1 = r.Str(32);
    u32 f2 = r.U();
    ChCliMsgOnNotice6D(f1, f2);
    return 1;
}

int In3B(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    u32 count = r.U();
    const u32* e = r.Words(48);
    // The list is three runs of equal length laid end to end, so a third of the count is the
    // length of one run. With 48 words n is 16 and the runs start at 0, 16 and 32. With a count of
    // 7, n is 2 and the last word is left out.
    u32 n = count / 3;
    ChCliMsgOnAttributeValues(agent, n, e, e + n, e + 2 * n);
    return 1;
}

int In46(void* record, void*) {
    Rd r(record);
    // Declarators in one declaration are evaluated from left to right, so a, b and agent take the
    // slots in that order. Reads placed in one argument list would have no such order.
    u32 a = r.U(), b = r.U(), agent = r.U();
    // The agent is last in the message but first for the handler.
    ChCliMsgOnNotice72(agent, a, b);
    return 1;
}

int In47(void* record, void*) {
    Rd r(record);
    u32 a = r.U(), b = r.U();
    // The point comes last in the message and is the handler's first argument. It is a local, so
    // its address is good only during the call.
    MapPoint p = r.Point();
    ChCliMsgOnNotice73(&p, a, b);
    return 1;
}

int In59(void* record, void*) {
    Rd r(record);
    u32 player = r.U(), agent = r.U(), word = r.U(), f4 = r.U(), f5 = r.U();
    // The read cannot be left out: it moves the cursor over the slot, and without it the name
    // would begin 4 bytes too early.
    r.U();  // not passed on
    const wchar* name = r.Str(32);
    // Words 3, 4 and 6 come from the message, with f5 placed before f4, and word 5 is taken out of
    // the packed character word. Field 3 is bits 20 to 23, so a word of 0x00500000 gives 5. The
    // other four words are 0.
    u32 block[8] = {0, 0, 0, word, f5, CharDataUnpackField(3, word), f4, 0};
    ChCliMsgOnPlayerJoin(player, agent, block, name);
    return 1;
}

int In7E(void* record, void*) {
    Rd r(record);
    // The struct is a local and its text points into the record, so a handler that wants to keep
    // the message after the call needs copies of both.
    ChCliServerMessage m;
    m.value = r.U();
    m.text = r.Str(128);
    m.a = r.U();
    m.b = r.U();
    ChCliMsgOnServerMessage(&m);
    return 1;
}

// Two signed 16-bit values in one word, the first in the low half.
void SplitPair(u32 word, i32* pair) {
    // The casts to i16 carry the sign into the 32-bit result: 0x0002FFFF gives -1 and 2, not 65535
    // and 2. This undoes the packing that CharMsg.h describes for CharMsgSend31.
    pair[0] = (i16)(word & 0xFFFF);
    pair[1] = (i16)(word >> 16);
}

int In92(void* record, void*) {
    Rd r(record);
    u32 a = r.U(), b = r.U(), count = r.U();
    const u32* e = r.Words(16);
    // CharMsgEntry has already held the count to the 16 of the format. The test here guards
    // pairs[], so the loop stays inside the array even if the format's maximum is raised and the
    // array is not.
    if (count > 16) return CharMsgDrop(0x92, "pair count");
    i32 pairs[16][2];
    // The words are split on this side because the handler takes signed pairs. Pairs past the
    // count are left uninitialised, so the handler has to go by the count.
    for (u32 i = 0; i < count; i++) SplitPair(e[i], pairs[i]);
    ChCliMsgOnNotice9B(a, b, count, pairs);
    return 1;
}

int In93(void* record, void*) {
    Rd r(record);
    u32 word = r.U(), b = r.U();
    i32 pair[2];
    // One pair in a single slot, without a count. pair[0] is the low half, as in the list of 0x92.
    SplitPair(word, pair);
    ChCliMsgOnNotice9C(pair, b);
    return 1;
}

int InC1(void* record, void*) {
    Rd r(record);
    u32 a = r.U(), b = r.U(), c = r.U();
    const wchar* t1 = r.Str(128);
    const wchar* t2 = r.Str(128);
    // The message sends its three numbers together and then both texts. The handler takes them
    // interleaved: a with t1, b with t2, and c at the end.
    ChCliMsgOnScoreText(a, t1, b, t2, c);
    return 1;
}

int InC8(void* record, void*) {
    Rd r(record);
    u32 kind = r.U(), value = r.U(), count = r.U();
    const u32* e = r.Words(16);
    // The count sets the length of the memcpy into copy[], so it has to be tested before the copy
    // is made.
    if (count > 16) return CharMsgDrop(0xC8, "list count");
    // Zero-filled, so the words after the count are 0: with a count of 3 these are copy[3] to
    // copy[15]. The handler gets a full block of 16 words whatever the count.
    u32 copy[16] = {};
    memcpy(copy, e, 4 * count);
    ChCliMsgOnServiceWindowList(kind, value, count, copy);
    return 1;
}

int InE1(void* record, void*) {
    Rd r(record);
    u32 which = r.U(), count = r.U();
    const u32* e = r.Words(16);
    // The first value is reduced to a flag: 2 gives 1 and any other value, 0 included, gives 0.
    ChCliMsgOnValueList(which == 2 ? 1 : 0, count, e);
    return 1;
}

int InEA(void* record, void*) {
    Rd r(record);
    // The fifteen integers lie side by side in slots of equal size, so one array over them is the
    // same as fifteen calls of U(). The array points into the record.
    ChCliMsgOnStats(r.Words(15));
    return 1;
}

int InF4(void* record, void*) {
    Rd r(record);
    u32 n = r.U();
    // Two separate integer fields handed on as one pair. There is no count in the message; the
    // length of 2 is fixed by the format.
    const u32* block = r.Words(2);
    const wchar* name = r.Str(8);
    ChCliMsgOnNamedEntry(n, block, name);
    return 1;
}

int InF7(void* record, void*) {
    Rd r(record);
    u32 n = r.U();
    // Nine integers in the format: the first is read alone and the other eight become the block.
    // The texts follow at offsets 40 and 56.
    const u32* block = r.Words(8);
    const wchar* t1 = r.Str(8);
    const wchar* t2 = r.Str(8);
    ChCliMsgOnRecord65(n, block, t1, t2);
    return 1;
}

// Zeros for the two runs that 0x73 does not carry. The length matches the five words In74 reads
// for each run, so a handler that goes through five stays inside the array.
const u32 kNoWords[5] = {};

int In73(void* record, void*) {
    Rd r(record);
    u32 f[8];
    for (u32& v : f) v = r.U();
    // 0x73 is the short form of 0x74: the ninth value becomes 0, both runs are zeros and the name
    // is null. The handler must therefore accept a null name, which does not occur with In74,
    // whose name points into the record.
    ChCliMsgOnHeroDataAdd(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], 0, kNoWords, kNoWords, nullptr);
    return 1;
}

int In74(void* record, void*) {
    Rd r(record);
    // One element more than in In73. f[8] is the first of the eleven added integers, and the other
    // ten are the models and colours read below.
    u32 f[9];
    // The loop goes through the array in index order, so f[i] is field i + 1 of the format.
    for (u32& v : f) v = r.U();
    const u32* models = r.Words(5);
    const u32* colours = r.Words(5);
    const wchar* name = r.Str(32);
    ChCliMsgOnHeroDataAdd(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], models, colours, name);
    return 1;
}

int In78(void* record, void*) {
    Rd r(record);
    u32 value = r.U(), count = r.U();
    // CharMsgEntry has checked the count against the maximum of the repeat, which bounds this
    // allocation. With a count of 0 the loop does not run and data() may be null, so the count and
    // not the pointer says whether there is anything to read.
    std::vector<ChCliHeroData> heroes(count);
    for (ChCliHeroData& h : heroes) {
        h.hero = r.U();
        // A group carries no level, so 20 is filled in. values[1] is not in the message either and
        // is not set here.
        h.level = 20;
        h.values[0] = r.U();
        h.values[2] = r.U();
        h.values[3] = r.U();
        // The last field of a group counts only as zero or not zero: 1 and 255 both set flags to
        // 2. It has to be read in any case, or the next group would start 4 bytes early.
        h.flags = r.U() ? 2 : 0;
    }
    ChCliMsgOnNoticeB4(value, count, heroes.data());
    return 1;
}

int In4B(void* record, void*) {
    Rd r(record);
    u32 count = r.U();
    // The count is in words and the handler is given a length in bytes: a full list of 64 words
    // becomes 256.
    ChCliMsgOnQuestCompletedBits(4 * count, r.Words(64));
    return 1;
}

int InFB(void* record, void*) {
    Rd r(record);
    u32 count = r.U();
    // Converted to bytes like the list of 0x4B, here with at most 32 words and so 128 bytes.
    ChCliMsgOnValueArray(4 * count, r.Words(32));
    return 1;
}

int In8B(void* record, void*) {
    Rd r(record);
    // Two neighbouring integers are handed on as one pair by pointer, while the third goes by
    // value.
    const u32* size = r.Words(2);
    u32 bytes = r.U();
    ChCliMsgOnDataBegin(size, bytes);
    return 1;
}

int In8C(void* record, void*) {
    Rd r(record);
    ChCliMsgOnDataProgress(r.Words(2));
    return 1;
}

int In95(void* record, void*) {
    Rd r(record);
    u32 bytes[5];
    const u32* words[5];
    for (u32 i = 0; i < 5; i++) {
        // Turned into bytes at once, since the handler takes five pairs of a byte length and a
        // pointer.
        bytes[i] = 4 * r.U();
        // The buffer has room for 32 words whether or not they are in use. Each turn of the loop
        // so moves 4 + 128 bytes, and the next count is found in its place even after an empty
        // list.
        words[i] = r.Words(32);
    }
    ChCliMsgOnProgressBits(bytes[0], words[0], bytes[1], words[1], bytes[2], words[2], bytes[3], words[3], bytes[4],
                           words[4]);
    return 1;
}

int InD4(void* record, void*) {
    Rd r(record);
    u32 count = r.U();
    // A full list of 128 words becomes 512 bytes. InDC has a list of the same maximum but leaves
    // its count in words.
    ChCliMsgOnKnownSkills(4 * count, r.Words(128));
    return 1;
}

int InDB(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), count = r.U();
    const u32* skills = r.Words(8);
    // Follows the whole skill buffer and not just the skills in use, so it is at offset 44: code,
    // agent and count take 12 bytes and the eight slots 32.
    u32 copyCount = r.U();
    const u32* copies = r.Words(8);
    u32 newBar = r.U();
    // The handler gets one count for both arrays, so they must be equally long. With 8 skills and
    // 7 copies it would take an unused slot for the last copy. A format cannot express this rule,
    // so CharMsgRecordValid accepts such a record and the test is made here.
    if (copyCount != count) return CharMsgDrop(0xDB, "skill and copy counts differ");
    ChCliMsgOnSkillbar(agent, count, skills, copies, newBar);
    return 1;
}

int In56(void* record, void*) {
    Rd r(record);
    u32 index = r.U();
    u32 f[7];
    for (u32& v : f) v = r.U();
    const wchar* name = r.Str(8);
    // Word 6 of the block is not in the message and stays 0, so the seventh value goes into word
    // 7.
    u32 block[8] = {f[0], f[1], f[2], f[3], f[4], f[5], 0, f[6]};
    ChCliMsgOnNpcRecord(index, block, name);
    return 1;
}

int In57(void* record, void*) {
    Rd r(record);
    u32 index = r.U(), count = r.U();
    const u32* e = r.Words(8);
    // Has to come before the loop and the memcpy below, as both run to count and copy[] has 8
    // elements.
    if (count > 8) return CharMsgDrop(0x57, "composite count");
    // Each part is a model file that the NPC's figure is rebuilt from.
    for (u32 i = 0; i < count; i++)
        if (e[i] == 0 || e[i] > FILE_ID_NAME_MAX_ID) return CharMsgDrop(0x57, "composite file id");
    // Only a list whose ids all passed gets this far. One id of 0 or above FILE_ID_NAME_MAX_ID
    // drops the whole message, so the handler is never given part of a list. Words past the count
    // are 0.
    u32 copy[8] = {};
    memcpy(copy, e, 4 * count);
    ChCliMsgOnNpcComposite(index, count, copy);
    return 1;
}

int In5F(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), channel = r.U();
    // At most 7 characters and a terminator, in the last 16 bytes of the record.
    const wchar* tag = r.Str(8);
    ChCliMsgOnChatFromAgent(agent, channel, tag);
    return 1;
}

int In60(void* record, void*) {
    Rd r(record);
    u32 channel = r.U();
    const wchar* name = r.Str(32);
    // The name takes 64 bytes from offset 8, so the tag starts at 72. Its buffer is 12 bytes,
    // shorter than the 16 of the tag in 0x5F.
    const wchar* tag = r.Str(6);
    ChCliMsgOnChatFromName(channel, name, tag);
    return 1;
}

int InAD(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), select = r.U();
    ChCliMsgOnObserveAgent(agent, select);
    return 1;
}

int InAE(void* record, void*) {
    Rd r(record);
    u32 marker = r.U(), value = r.U();
    ChCliMsgOnSelectTarget(marker, value);
    return 1;
}

int InC0(void* record, void*) {
    Rd r(record);
    u32 count = r.U();
    // Handed on with the count in words, up to 64. The pointer goes into the record, so values
    // that are needed later must be copied by the handler.
    const u32* values = r.Words(64);
    ChCliMsgOnScoreData(count, values);
    return 1;
}

int InC2(void* record, void*) {
    Rd r(record);
    u32 samples = r.U(), mask = r.U();
    ChCliMsgOnScoreCommit(samples, mask);
    return 1;
}

int InC3(void* record, void*) {
    Rd r(record);
    u32 index = r.U(), mask = r.U();
    ChCliMsgOnScoreUpdate(index, mask);
    return 1;
}

int InD0(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), amount = r.U();
    ChCliMsgOnSkillChargeAdd(agent, amount);
    return 1;
}

int InD7(void* record, void*) {
    Rd r(record);
    // Three integers in the order of the format. The first two are 2-byte fields and at most
    // 65535, and the third is a full word.
    u32 skill = r.U(), old = r.U(), copy = r.U();
    ChCliMsgOnSkillReplace(skill, old, copy);
    return 1;
}

int In71(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    ChCliMsgOnAgentListAdd(agent);
    return 1;
}

int In80(void* record, void*) {
    Rd r(record);
    // The same layout as 0x5D, a single text of 122 characters, but with its own handler.
    const wchar* piece = r.Str(122);
    ChCliMsgOnText2(piece);
    return 1;
}

int In81(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    ChCliMsgOnAgentAlert(agent);
    return 1;
}

int In82(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), skill = r.U();
    ChCliMsgOnAgentBitNotice(agent, skill);
    return 1;
}

int In83(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), kind = r.U(), flags = r.U();
    ChCliMsgOnAgentEvent(agent, kind, flags);
    return 1;
}

int In94(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), value = r.U();
    ChCliMsgOnAgentValuePair(agent, value);
    return 1;
}

int In9F(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    const wchar* name = r.Str(32);
    u32 value = r.U();
    // The first text takes offsets 8 to 71 and the value 72 to 75, so this one starts at 76. It is
    // the last field, and no later read depends on its size.
    const wchar* text = r.Str(122);
    ChCliMsgOnAgentSpeech(agent, name, value, text);
    return 1;
}

int InA6(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    const wchar* text = r.Str(122);
    ChCliMsgOnAgentText(agent, text);
    return 1;
}

int InA9(void* record, void*) {
    Rd r(record);
    MapPoint position = r.Point();
    // The point fills the first three slots, so this value is at offset 16.
    u32 fileId = r.U();
    ChCliMsgOnPositionSound(&position, fileId);
    return 1;
}

int InF9(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    ChCliMsgOnAgentReset(agent);
    return 1;
}

int In6A(void* record, void*) {
    Rd r(record);
    u32 fileId = r.U();
    ChCliMsgOnPreloadFile(fileId);
    return 1;
}

int InB6(void* record, void*) {
    Rd r(record);
    u32 bytes = r.U();
    // The elements are bytes, so the count is already the length and is not multiplied by 4 as in
    // In4B. The buffer is 256 bytes long however many are in use.
    const u8* block = r.Bytes(256);
    ChCliMsgOnPreferences(bytes, block);
    return 1;
}

int InE0(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), value = r.U();
    ChCliMsgOnCharacterPrefs(agent, value);
    return 1;
}


int In36(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), a = r.U();
    ChCliMsgOnAgentAnimation(agent, a, r.U());
    return 1;
}

int In3E(void* record, void*) {
    Rd r(record);
    ChCliMsgOnAgentForget(r.U());
    return 1;
}

int In48(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    ChCliMsgOnAgentAvatarByte(agent, r.U());
    return 1;
}

int In5C(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), other = r.U();
    ChCliMsgOnOwnAgentValue(agent, other, r.U());
    return 1;
}

int In6D(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    // One message becomes two calls, for slots 0 and 1. There is one read in each call, so the
    // values reach the slots in the order of the message.
    for (u32 slot = 0; slot < 2; slot++) ChCliMsgOnEquipSlot(agent, slot, r.U());
    return 1;
}

int In6E(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    // Sets slots 0 to 8 through the handler that In6D and In6F use. The limit of 9 has to stay
    // equal to the number of integers after the agent in kIn6E, or the loop would read past the
    // record.
    for (u32 slot = 0; slot < 9; slot++) ChCliMsgOnEquipSlot(agent, slot, r.U());
    return 1;
}

int In6F(void* record, void*) {
    Rd r(record);
    // Here the message names the slot itself, where In6D and In6E derive it from the position of
    // the value.
    u32 agent = r.U(), slot = r.U();
    ChCliMsgOnEquipSlot(agent, slot, r.U());
    return 1;
}

int In9B(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    ChCliMsgOnAgentRecordValue(agent, r.U());
    return 1;
}

int In9C(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    // The text is read inside the call, which is fine because it is the only read there and agent
    // has been taken before.
    ChCliMsgOnAgentRename(agent, r.Str(32));
    return 1;
}

int InA2(void* record, void*) {
    Rd r(record);
    MapPoint at = r.Point();
    // These reads have to come after the point, which fills offsets 4 to 15. The agent is fourth
    // in the record here and not first as in most agent messages.
    u32 agent = r.U(), row = r.U(), size = r.U();
    ChCliMsgOnPositionEffect(&at, agent, row, size, r.U());
    return 1;
}

int InA5(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    // Reads three slots after the agent, so a is at offset 20. The handler gets the address of
    // this local and must copy the point if it keeps it.
    MapPoint target = r.Point();
    u32 a = r.U(), b = r.U();
    ChCliMsgOnAgentProjectile(agent, &target, a, b, r.U());
    return 1;
}

int InA7(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), primary = r.U();
    ChCliMsgOnAgentAvatarBytes(agent, primary, r.U());
    return 1;
}

int InA8(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), a = r.U();
    ChCliMsgOnAgentAvatarValues(agent, a, r.U());
    return 1;
}

int InAA(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    ChCliMsgOnAgentSound(agent, r.U());
    return 1;
}

int In87(void* record, void*) {
    Rd r(record);
    u32 n = r.U(), appearance = r.U(), count = r.U();
    // Each field has its own 32-bit slot, so the five items and both colour runs are arrays.
    const u32* items = r.Words(5);
    // The format gives these fields two bytes each and the next five one byte each. In the record
    // both kinds are zero-extended into 4-byte slots, so Words(5) fits them as it fits the items.
    const u32* colours1 = r.Words(5);
    const u32* colours2 = r.Words(5);
    ChCliMsgOnAvatarScene(n, appearance, count, items, colours1, colours2);
    return 1;
}

int In88(void* record, void*) {
    Rd r(record);
    ChCliMsgOnAvatarSceneEnd(r.U());
    return 1;
}

int In89(void* record, void*) {
    Rd r(record);
    u32 n = r.U();
    Vec3 position;
    // x, y and z fill the 0x3 field and the two facing values the 0x12 field. Separate statements
    // fix the order of the reads. Both vectors are locals and are good only during the call.
    position.x = r.F();
    position.y = r.F();
    position.z = r.F();
    Vec2 facing;
    facing.x = r.F();
    facing.y = r.F();
    ChCliMsgOnAvatarSceneMove(n, &position, &facing);
    return 1;
}

int InAB(void* record, void*) {
    Rd r(record);
    u32 agent = r.U(), key = r.U();
    ChCliMsgOnAgentTeamInfo(agent, key, r.U());
    return 1;
}

int InAF(void* record, void*) {
    Rd r(record);
    u32 agent = r.U();
    ChCliMsgOnAgentAvatarAttach(agent, r.U());
    return 1;
}

int InBF(void* record, void*) {
    Rd r(record);
    ChCliMsgOnAvatarRefresh(r.U());
    return 1;
}

// The stubs in the order of the formats.
const MsgHandler kStubs[CHARMSG_IN_COUNT] = {
    In31,
    In32,
    In33,
    In34,
    In35,
    In36,
    In37,
    In38,
    In39,
    In3A,
    In3B,
    In3C,
    In3D,
    In3E,
    In3F,
    In40,
    In41,
    In42,
    In43,
    In44,
    In45,
    In46,
    In47,
    In48,
    In49,
    In4A,
    In4B,
    In4C,
    In4D,
    In4E,
    In50,
    In51,
    In52,
    In53,
    In54,
    In56,
    In57,
    In58,
    In59,
    In5A,
    In5B,
    In5C,
    In5D,
    In5E,
    In5F,
    In60,
    In61,
    In62,
    In63,
    In64,
    In65,
    In66,
    In67,
    In68,
    In69,
    In6A,
    In6B,
    In6C,
    In6D,
    In6E,
    In6F,
    In70,
    In71,
    In72,
    In73,
    In74,
    In75,
    In76,
    In77,
    In78,
    In79,
    In7A,
    In7B,
    In7C,
    In7D,
    In7E,
    In80,
    In81,
    In82,
    In83,
    In84,
    In85,
    In86,
    In87,
    In88,
    In89,
    In8A,
    In8B,
    In8C,
    In8D,
    In8F,
    In90,
    In91,
    In92,
    In93,
    In94,
    In95,
    In96,
    In97,
    In98,
    In99,
    In9A,
    In9B,
    In9C,
    In9D,
    In9E,
    In9F,
    InA0,
    InA1,
    InA2,
    InA3,
    InA4,
    InA5,
    InA6,
    InA7,
    InA8,
    InA9,
    InAA,
    InAB,
    InAC,
    InAD,
    InAE,
    InAF,
    InB0,
    InB1,
    InB2,
    InB3,
    InB4,
    InB5,
    InB6,
    InB7,
    InB8,
    InB9,
    InBA,
    InBB,
    InBC,
    InBD,
    InBE,
    InBF,
    InC0,
    InC1,
    InC2,
    InC3,
    InC4,
    InC5,
    InC6,
    InC7,
    InC8,
    InC9,
    InCA,
    InCB,
    InCC,
    InCD,
    InCE,
    InCF,
    InD0,
    InD1,
    InD2,
    InD3,
    InD4,
    InD5,
    InD6,
    InD7,
    In84,
    InD9,
    InDA,
    InDB,
    InDC,
    InDD,
    InDE,
    InDF,
    InE0,
    InE1,
    InE2,
    InE3,
    InE3,
    InE5,
    InE6,
    InE7,
    InE8,
    InE9,
    InEA,
    InEB,
    InEC,
    InED,
    InEE,
    InEF,
    InF0,
    InF1,
    InF2,
    InF3,
    InF4,
    InF5,
    InF6,
    InF7,
    InF8,
    InF9,
    InD9,
    InFB,
    InFC,
    InFD,
    InFE,
};

// Whether a record holds together as its format says: every count within its maximum,
// every string terminated inside its buffer, every integer within its field's width. The message layer lets no other record through;
// the check keeps a handler safe from one that was laid out by other hands.
}  // namespace

// Walks the record field by field in the same steps as Rd, so a change of slot sizes has to be
// made in both. It is given no length: the record must have the full decoded size of its format,
// since only the contents are tested.
bool CharMsgRecordValid(const u32* codes, u32 count, const u8* record) {
    const u8* p = record + 4;
    // Begins at 1 because entry 0 is the message code, whose 4 bytes p has already passed.
    for (u32 i = 1; i < count; i++) {
        u32 c = codes[i], n = MsgFieldN(c);
        switch (MsgFieldType(c)) {
        case MSG_TYPE_U32:
        case MSG_TYPE_U32_ALT: p += 4; break;
        case MSG_TYPE_UINT: {
            u32 v;
            memcpy(&v, p, 4);
            // n is the width in bytes. With n = 1 the value 0xFF passes, while 0x1FF leaves 1
            // after the shift by 8 and fails. n < 4 is tested first because shifting a u32 by 32
            // bits is undefined.
            if (n < 4 && v >> (8 * n)) return false;  // wider than its field
            p += 4;
            break;
        }
        // Pairs and triples are only stepped over; no limit is set on the values they hold.
        case MSG_TYPE_U32X2: p += 8; break;
        case MSG_TYPE_U32X3: p += 12; break;
        case MSG_TYPE_STRING: {
            bool ended = false;
            // A character ends the text only when both of its bytes are 0, so one zero byte is not
            // enough. With a maximum of 32 the terminator must be at index 31 or before.
            for (u32 k = 0; k < n && !ended; k++) ended = !p[2 * k] && !p[2 * k + 1];
            if (!ended) return false;
            // Moves over the whole buffer and not just to the terminator, as Rd::Str does.
            p += 2 * n;
            break;
        }
        case MSG_TYPE_COUNT: {
            u32 elements;
            memcpy(&elements, p, 4);
            // A count equal to the maximum is allowed. Many stubs pass the count on untested, so
            // this line is what keeps their handlers inside the buffer.
            if (elements > n) return false;
            // Steps over the count and the full buffer, even when the list is empty. For kIn3B
            // that is 4 + 48 * 4 = 196 bytes.
            p += 4 + (n << MsgFieldShift(c));
            // The data entry has no case in this switch. If the loop came to it, it would end in
            // the default branch and the record would be refused.
            i++;  // its data field
            break;
        }
        case MSG_TYPE_REPEAT: {
            u32 groups;
            memcpy(&groups, p, 4);
            // Ends the whole walk, so entries behind the repeat are not looked at. That is why a
            // format can have only one repeat and must have it at the end, as kIn78 does.
            return groups <= n;  // the groups' own fields are plain numbers
        }
        // A type that is not listed has no known size, so the walk could not find the next field.
        default: return false;
        }
    }
    return true;
}

namespace {

// Every character message enters here: its record checked, then handed to its stub.
int CharMsgEntry(void* record, void* user) {
    // Turns a message code into its row of g_charMsgIn. The codes have gaps (0x4F, 0x55, 0x7F and
    // 0x8E have no row), so the row cannot be computed by subtraction: 0x50 is row 30, not 31.
    struct Index {
        // A code without a row keeps 0 here, which is also the real row of 0x31. A lookup
        // therefore proves nothing until the code in that row has been compared.
        u8 row[256] = {};
        Index() {
            // A row number must fit in a u8. The 202 rows do, but a table of more than 256 would
            // wrap and point codes at wrong rows.
            for (u32 i = 0; i < CHARMSG_IN_COUNT; i++) row[g_charMsgIn[i].codes[0]] = (u8)i;
        }
    };
    // Built once, when the first message arrives, and only read after that.
    static const Index s_index;
    u32 code;
    memcpy(&code, record, 4);
    // The test against 0xFF must come first, as row[] has 256 elements. A code with no row, such
    // as 0x4F, finds row 0, whose code is 0x31, and the mismatch drops the message.
    if (code > 0xFF || g_charMsgIn[s_index.row[code]].codes[0] != code) return CharMsgDrop(code, "not a character message");
    const MsgInFormat& f = g_charMsgIn[s_index.row[code]];
    // Has to come before the stub runs, because the stubs follow counts and hand on strings with
    // few tests of their own.
    if (!CharMsgRecordValid(f.codes, f.count, (const u8*)record)) return CharMsgDrop(code, "record breaks its format");
    // kStubs is indexed with the row of g_charMsgIn, so the two tables must keep the same order. A
    // stub out of place would read the record by the layout of another message.
    return kStubs[s_index.row[code]](record, user);
}

}  // namespace

// The number in a row counts the entries of its array with the message code included: 8 for kIn31
// and 1 for kInAC. If it were too small, CharMsgRecordValid would leave the last fields unchecked.
// All rows name CharMsgEntry, which finds the stub by the row's position.
const MsgInFormat g_charMsgIn[CHARMSG_IN_COUNT] = {
    {kIn31, 8, CharMsgEntry},
    {kIn32, 2, CharMsgEntry},
    {kIn33, 7, CharMsgEntry},
    {kIn34, 2, CharMsgEntry},
    {kIn35, 3, CharMsgEntry},
    {kIn36, 4, CharMsgEntry},
    {kIn37, 3, CharMsgEntry},
    {kIn38, 4, CharMsgEntry},
    {kIn39, 3, CharMsgEntry},
    {kIn3A, 3, CharMsgEntry},
    {kIn3B, 4, CharMsgEntry},
    {kIn3C, 5, CharMsgEntry},
    {kIn3D, 5, CharMsgEntry},
    {kIn3E, 2, CharMsgEntry},
    {kIn3F, 6, CharMsgEntry},
    {kIn40, 3, CharMsgEntry},
    {kIn41, 6, CharMsgEntry},
    {kIn42, 6, CharMsgEntry},
    {kIn43, 5, CharMsgEntry},
    {kIn44, 3, CharMsgEntry},
    {kIn45, 3, CharMsgEntry},
    {kIn46, 4, CharMsgEntry},
    {kIn47, 5, CharMsgEntry},
    {kIn48, 3, CharMsgEntry},
    {kIn49, 10, CharMsgEntry},
    {kIn4A, 2, CharMsgEntry},
    {kIn4B, 3, CharMsgEntry},
    {kIn4C, 4, CharMsgEntry},
    {kIn4D, 5, CharMsgEntry},
    {kIn4E, 4, CharMsgEntry},
    {kIn50, 7, CharMsgEntry},
    {kIn51, 5, CharMsgEntry},
    {kIn52, 2, CharMsgEntry},
    {kIn53, 5, CharMsgEntry},
    {kIn54, 3, CharMsgEntry},
    {kIn56, 10, CharMsgEntry},
    {kIn57, 4, CharMsgEntry},
    {kIn58, 3, CharMsgEntry},
    {kIn59, 8, CharMsgEntry},
    {kIn5A, 2, CharMsgEntry},
    {kIn5B, 2, CharMsgEntry},
    {kIn5C, 4, CharMsgEntry},
    {kIn5D, 2, CharMsgEntry},
    {kIn5E, 3, CharMsgEntry},
    {kIn5F, 4, CharMsgEntry},
    {kIn60, 4, CharMsgEntry},
    {kIn61, 3, CharMsgEntry},
    {kIn62, 3, CharMsgEntry},
    {kIn63, 3, CharMsgEntry},
    {kIn64, 4, CharMsgEntry},
    {kIn65, 3, CharMsgEntry},
    {kIn66, 4, CharMsgEntry},
    {kIn67, 3, CharMsgEntry},
    {kIn68, 4, CharMsgEntry},
    {kIn69, 2, CharMsgEntry},
    {kIn6A, 2, CharMsgEntry},
    {kIn6B, 3, CharMsgEntry},
    {kIn6C, 4, CharMsgEntry},
    {kIn6D, 4, CharMsgEntry},
    {kIn6E, 11, CharMsgEntry},
    {kIn6F, 4, CharMsgEntry},
    {kIn70, 2, CharMsgEntry},
    {kIn71, 2, CharMsgEntry},
    {kIn72, 5, CharMsgEntry},
    {kIn73, 9, CharMsgEntry},
    {kIn74, 21, CharMsgEntry},
    {kIn75, 2, CharMsgEntry},
    {kIn76, 2, CharMsgEntry},
    {kIn77, 2, CharMsgEntry},
    {kIn78, 8, CharMsgEntry},
    {kIn79, 3, CharMsgEntry},
    {kIn7A, 6, CharMsgEntry},
    {kIn7B, 2, CharMsgEntry},
    {kIn7C, 2, CharMsgEntry},
    {kIn7D, 2, CharMsgEntry},
    {kIn7E, 5, CharMsgEntry},
    {kIn80, 2, CharMsgEntry},
    {kIn81, 2, CharMsgEntry},
    {kIn82, 3, CharMsgEntry},
    {kIn83, 4, CharMsgEntry},
    {kIn84, 3, CharMsgEntry},
    {kIn85, 2, CharMsgEntry},
    {kIn86, 2, CharMsgEntry},
    {kIn87, 19, CharMsgEntry},
    {kIn88, 2, CharMsgEntry},
    {kIn89, 4, CharMsgEntry},
    {kIn8A, 3, CharMsgEntry},
    {kIn8B, 4, CharMsgEntry},
    {kIn8C, 3, CharMsgEntry},
    {kIn8D, 8, CharMsgEntry},
    {kIn8F, 2, CharMsgEntry},
    {kIn90, 3, CharMsgEntry},
    {kIn91, 3, CharMsgEntry},
    {kIn92, 5, CharMsgEntry},
    {kIn93, 3, CharMsgEntry},
    {kIn94, 3, CharMsgEntry},
    {kIn95, 11, CharMsgEntry},
    {kIn96, 3, CharMsgEntry},
    {kIn97, 6, CharMsgEntry},
    {kIn98, 3, CharMsgEntry},
    {kIn99, 5, CharMsgEntry},
    {kIn9A, 3, CharMsgEntry},
    {kIn9B, 3, CharMsgEntry},
    {kIn9C, 3, CharMsgEntry},
    {kIn9D, 3, CharMsgEntry},
    {kIn9E, 4, CharMsgEntry},
    {kIn9F, 5, CharMsgEntry},
    {kInA0, 4, CharMsgEntry},
    {kInA1, 5, CharMsgEntry},
    {kInA2, 7, CharMsgEntry},
    {kInA3, 4, CharMsgEntry},
    {kInA4, 5, CharMsgEntry},
    {kInA5, 8, CharMsgEntry},
    {kInA6, 3, CharMsgEntry},
    {kInA7, 4, CharMsgEntry},
    {kInA8, 4, CharMsgEntry},
    {kInA9, 4, CharMsgEntry},
    {kInAA, 3, CharMsgEntry},
    {kInAB, 4, CharMsgEntry},
    {kInAC, 1, CharMsgEntry},
    {kInAD, 3, CharMsgEntry},
    {kInAE, 3, CharMsgEntry},
    {kInAF, 3, CharMsgEntry},
    {kInB0, 2, CharMsgEntry},
    {kInB1, 3, CharMsgEntry},
    {kInB2, 3, CharMsgEntry},
    {kInB3, 7, CharMsgEntry},
    {kInB4, 2, CharMsgEntry},
    {kInB5, 3, CharMsgEntry},
    {kInB6, 3, CharMsgEntry},
    {kInB7, 3, CharMsgEntry},
    {kInB8, 5, CharMsgEntry},
    {kInB9, 1, CharMsgEntry},
    {kInBA, 3, CharMsgEntry},
    {kInBB, 1, CharMsgEntry},
    {kInBC, 4, CharMsgEntry},
    {kInBD, 2, CharMsgEntry},
    {kInBE, 3, CharMsgEntry},
    {kInBF, 2, CharMsgEntry},
    {kInC0, 3, CharMsgEntry},
    {kInC1, 6, CharMsgEntry},
    {kInC2, 3, CharMsgEntry},
    {kInC3, 3, CharMsgEntry},
    {kInC4, 3, CharMsgEntry},
    {kInC5, 2, CharMsgEntry},
    {kInC6, 3, CharMsgEntry},
    {kInC7, 3, CharMsgEntry},
    {kInC8, 5, CharMsgEntry},
    {kInC9, 4, CharMsgEntry},
    {kInCA, 3, CharMsgEntry},
    {kInCB, 3, CharMsgEntry},
    {kInCC, 2, CharMsgEntry},
    {kInCD, 2, CharMsgEntry},
    {kInCE, 5, CharMsgEntry},
    {kInCF, 3, CharMsgEntry},
    {kInD0, 3, CharMsgEntry},
    {kInD1, 2, CharMsgEntry},
    {kInD2, 5, CharMsgEntry},
    {kInD3, 4, CharMsgEntry},
    {kInD4, 3, CharMsgEntry},
    {kInD5, 1, CharMsgEntry},
    {kInD6, 1, CharMsgEntry},
    {kInD7, 4, CharMsgEntry},
    {kInD8, 3, CharMsgEntry},
    {kInD9, 3, CharMsgEntry},
    {kInDA, 5, CharMsgEntry},
    {kInDB, 7, CharMsgEntry},
    {kInDC, 3, CharMsgEntry},
    {kInDD, 3, CharMsgEntry},
    {kInDE, 3, CharMsgEntry},
    {kInDF, 2, CharMsgEntry},
    {kInE0, 3, CharMsgEntry},
    {kInE1, 4, CharMsgEntry},
    {kInE2, 2, CharMsgEntry},
    {kInE3, 4, CharMsgEntry},
    {kInE4, 4, CharMsgEntry},
    {kInE5, 4, CharMsgEntry},
    {kInE6, 5, CharMsgEntry},
    {kInE7, 4, CharMsgEntry},
    {kInE8, 4, CharMsgEntry},
    {kInE9, 6, CharMsgEntry},
    {kInEA, 16, CharMsgEntry},
    {kInEB, 2, CharMsgEntry},
    {kInEC, 2, CharMsgEntry},
    {kInED, 2, CharMsgEntry},
    {kInEE, 2, CharMsgEntry},
    {kInEF, 3, CharMsgEntry},
    {kInF0, 3, CharMsgEntry},
    {kInF1, 3, CharMsgEntry},
    {kInF2, 3, CharMsgEntry},
    {kInF3, 2, CharMsgEntry},
    {kInF4, 5, CharMsgEntry},
    {kInF5, 3, CharMsgEntry},
    {kInF6, 3, CharMsgEntry},
    {kInF7, 12, CharMsgEntry},
    {kInF8, 3, CharMsgEntry},
    {kInF9, 2, CharMsgEntry},
    {kInFA, 3, CharMsgEntry},
    {kInFB, 3, CharMsgEntry},
    {kInFC, 4, CharMsgEntry},
    {kInFD, 3, CharMsgEntry},
    {kInFE, 3, CharMsgEntry},
};

// Returns the 1 of a handled message, so a stub can leave with "return CharMsgDrop(...)" and
// nothing above it sees a failure. The reason is printed with %s and must be zero-terminated text;
// the callers here pass literals.
int CharMsgDrop(u32 code, const char* why) {
    LogPrintf(2, "ChCli: message 0x%X dropped: %s", code, why);
    return 1;
}
