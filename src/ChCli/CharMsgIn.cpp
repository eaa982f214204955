// The character protocol's server messages: the formats of the 202 messages the character
// service sends on the game channel, and the stub of each, which reads the decoded record (the
// code, then every field in its slot: integers zero-extended into 4 bytes, strings in
// zero-terminated buffers of their largest size, a list as its count and a buffer of its
// largest size) and hands the fields to the message's handler. A stub never fails the
// connection: a message the client cannot take is logged and dropped.
#include <string.h>

#include "Base/Rtl/Log.h"
#include "ChCli/CharData.h"
#include "ChCli/CharMsgInt.h"
#include "ChCli/ChCliMsg.h"

namespace {

// ---- formats ----

const u32 kIn31[] = {0x31, 0x2017, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
const u32 kIn32[] = {0x32, 0x2017};
const u32 kIn33[] = {0x33, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404};
const u32 kIn34[] = {0x34, 0x4017};
const u32 kIn35[] = {0x35, 0x204, 0x10};
const u32 kIn36[] = {0x36, 0x10, 0x404, 0x404};
const u32 kIn37[] = {0x37, 0x10, 0x404};
const u32 kIn38[] = {0x38, 0x10, 0x104, 0x104};
const u32 kIn39[] = {0x39, 0x10, 0x104};
const u32 kIn3A[] = {0x3A, 0x10, 0x104};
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
const u32 kIn74[] = {0x74, 0x204, 0x104, 0x104, 0x104, 0x404, 0x404, 0x104, 0x104, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x404, 0x2017};
const u32 kIn75[] = {0x75, 0x10};
const u32 kIn76[] = {0x76, 0x204};
const u32 kIn77[] = {0x77, 0x204};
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
const u32 kInFA[] = {0xFA, 0x102B, 0x6};
const u32 kInFB[] = {0xFB, 0x202B, 0x6};
const u32 kInFC[] = {0xFC, 0x204, 0x404, 0x404};
const u32 kInFD[] = {0xFD, 0x404, 0x404};
const u32 kInFE[] = {0xFE, 0x2017, 0x104};

// Reads a decoded record field by field, after its code.
class Rd {
public:
    explicit Rd(const void* record) : m_p((const u8*)record + 4) {}
    u32 U() {
        u32 v;
        memcpy(&v, m_p, 4);
        m_p += 4;
        return v;
    }
    float F() {
        float v;
        memcpy(&v, m_p, 4);
        m_p += 4;
        return v;
    }
    MapPoint Point() {
        MapPoint p;
        p.x = F();
        p.y = F();
        p.plane = U();
        p.trapezoid = nullptr;
        return p;
    }
    const wchar* Str(u32 max) { return (const wchar*)Skip(2 * max); }
    const u32* Words(u32 max) { return (const u32*)Skip(4 * max); }
    const u8* Bytes(u32 max) { return Skip(max); }

private:
    const u8* Skip(u32 n) {
        const u8* p = m_p;
        m_p += n;
        return p;
    }
    const u8* m_p;
};

// A message whose handling is not built yet: taken from the connection and not applied.
int InPending(void*, void*) { return 1; }

// ---- stubs ----

int In31(void* record, void*) {
    Rd r(record);
    const wchar* f1 = r.Str(32);
    u32 f2 = r.U();
    u32 f3 = r.U();
    u32 f4 = r.U();
    u32 f5 = r.U();
    u32 f6 = r.U();
    u32 f7 = r.U();
    ChCliMsgOnCharacterInfo(f1, f2, f3, f4, f5, f6, f7);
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
    const wchar* f1 = r.Str(8);
    const wchar* f2 = r.Str(128);
    u32 f3 = r.U();
    u32 f4 = r.U();
    ChCliMsgOnServerTextPair(f1, f2, f3, f4);
    return 1;
}

int In45(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnNotice70(f1, f2);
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

int In6B(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnNotice34(f1, f2);
    return 1;
}

int In70(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnByte35(f1);
    return 1;
}

int In7A(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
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

int In98(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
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

int InAC(void*, void*) {
    ChCliMsgOnClearList13();
    return 1;
}

int InB0(void* record, void*) {
    Rd r(record);
    const wchar* f1 = r.Str(32);
    ChCliMsgOnString32(f1);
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
    const u32* f1 = r.Words(4);
    ChCliMsgOnDialogTextB(f1c, f1);
    return 1;
}

int InE2(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    ChCliMsgOnDialogShowB7(f1);
    return 1;
}

int InEB(void* record, void*) {
    Rd r(record);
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

int InFD(void* record, void*) {
    Rd r(record);
    u32 f1 = r.U();
    u32 f2 = r.U();
    ChCliMsgOnNotice6C(f1, f2);
    return 1;
}

int InFE(void* record, void*) {
    Rd r(record);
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
    u32 n = count / 3;
    ChCliMsgOnAttributeValues(agent, n, e, e + n, e + 2 * n);
    return 1;
}

int In46(void* record, void*) {
    Rd r(record);
    u32 a = r.U(), b = r.U(), agent = r.U();
    ChCliMsgOnNotice72(agent, a, b);
    return 1;
}

int In47(void* record, void*) {
    Rd r(record);
    u32 a = r.U(), b = r.U();
    MapPoint p = r.Point();
    ChCliMsgOnNotice73(&p, a, b);
    return 1;
}

int In59(void* record, void*) {
    Rd r(record);
    u32 player = r.U(), agent = r.U(), word = r.U(), f4 = r.U(), f5 = r.U();
    r.U();  // not passed on
    const wchar* name = r.Str(32);
    u32 block[8] = {0, 0, 0, word, f5, CharDataUnpackField(3, word), f4, 0};
    ChCliMsgOnPlayerJoin(player, agent, block, name);
    return 1;
}

int In7E(void* record, void*) {
    Rd r(record);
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
    pair[0] = (i16)(word & 0xFFFF);
    pair[1] = (i16)(word >> 16);
}

int In92(void* record, void*) {
    Rd r(record);
    u32 a = r.U(), b = r.U(), count = r.U();
    const u32* e = r.Words(16);
    if (count > 16) return CharMsgDrop(0x92, "pair count");
    i32 pairs[16][2];
    for (u32 i = 0; i < count; i++) SplitPair(e[i], pairs[i]);
    ChCliMsgOnNotice9B(a, b, count, pairs);
    return 1;
}

int In93(void* record, void*) {
    Rd r(record);
    u32 word = r.U(), b = r.U();
    i32 pair[2];
    SplitPair(word, pair);
    ChCliMsgOnNotice9C(pair, b);
    return 1;
}

int InC1(void* record, void*) {
    Rd r(record);
    u32 a = r.U(), b = r.U(), c = r.U();
    const wchar* t1 = r.Str(128);
    const wchar* t2 = r.Str(128);
    ChCliMsgOnScoreText(a, t1, b, t2, c);
    return 1;
}

int InC8(void* record, void*) {
    Rd r(record);
    u32 kind = r.U(), value = r.U(), count = r.U();
    const u32* e = r.Words(16);
    if (count > 16) return CharMsgDrop(0xC8, "list count");
    u32 copy[16] = {};
    memcpy(copy, e, 4 * count);
    ChCliMsgOnServiceWindowList(kind, value, count, copy);
    return 1;
}

int InE1(void* record, void*) {
    Rd r(record);
    u32 which = r.U(), count = r.U();
    const u32* e = r.Words(16);
    ChCliMsgOnValueList(which == 2 ? 1 : 0, count, e);
    return 1;
}

int InEA(void* record, void*) {
    Rd r(record);
    ChCliMsgOnStats(r.Words(15));
    return 1;
}

int InF4(void* record, void*) {
    Rd r(record);
    u32 n = r.U();
    const u32* block = r.Words(2);
    const wchar* name = r.Str(8);
    ChCliMsgOnNamedEntry(n, block, name);
    return 1;
}

int InF7(void* record, void*) {
    Rd r(record);
    u32 n = r.U();
    const u32* block = r.Words(8);
    const wchar* t1 = r.Str(8);
    const wchar* t2 = r.Str(8);
    ChCliMsgOnRecord65(n, block, t1, t2);
    return 1;
}


}  // namespace

const MsgInFormat g_charMsgIn[CHARMSG_IN_COUNT] = {
    {kIn31, 8, In31},
    {kIn32, 2, In32},
    {kIn33, 7, In33},
    {kIn34, 2, In34},
    {kIn35, 3, In35},
    {kIn36, 4, InPending},
    {kIn37, 3, In37},
    {kIn38, 4, In38},
    {kIn39, 3, In39},
    {kIn3A, 3, In3A},
    {kIn3B, 4, In3B},
    {kIn3C, 5, In3C},
    {kIn3D, 5, In3D},
    {kIn3E, 2, InPending},
    {kIn3F, 6, InPending},
    {kIn40, 3, InPending},
    {kIn41, 6, InPending},
    {kIn42, 6, InPending},
    {kIn43, 5, InPending},
    {kIn44, 3, InPending},
    {kIn45, 3, In45},
    {kIn46, 4, In46},
    {kIn47, 5, In47},
    {kIn48, 3, InPending},
    {kIn49, 10, InPending},
    {kIn4A, 2, InPending},
    {kIn4B, 3, InPending},
    {kIn4C, 4, InPending},
    {kIn4D, 5, InPending},
    {kIn4E, 4, InPending},
    {kIn50, 7, InPending},
    {kIn51, 5, InPending},
    {kIn52, 2, InPending},
    {kIn53, 5, InPending},
    {kIn54, 3, InPending},
    {kIn56, 10, InPending},
    {kIn57, 4, InPending},
    {kIn58, 3, In58},
    {kIn59, 8, In59},
    {kIn5A, 2, In5A},
    {kIn5B, 2, In5B},
    {kIn5C, 4, InPending},
    {kIn5D, 2, InPending},
    {kIn5E, 3, InPending},
    {kIn5F, 4, InPending},
    {kIn60, 4, InPending},
    {kIn61, 3, InPending},
    {kIn62, 3, InPending},
    {kIn63, 3, InPending},
    {kIn64, 4, InPending},
    {kIn65, 3, InPending},
    {kIn66, 4, InPending},
    {kIn67, 3, InPending},
    {kIn68, 4, InPending},
    {kIn69, 2, InPending},
    {kIn6A, 2, InPending},
    {kIn6B, 3, In6B},
    {kIn6C, 4, InPending},
    {kIn6D, 4, InPending},
    {kIn6E, 11, InPending},
    {kIn6F, 4, InPending},
    {kIn70, 2, In70},
    {kIn71, 2, InPending},
    {kIn72, 5, InPending},
    {kIn73, 9, InPending},
    {kIn74, 21, InPending},
    {kIn75, 2, InPending},
    {kIn76, 2, InPending},
    {kIn77, 2, InPending},
    {kIn78, 8, InPending},
    {kIn79, 3, InPending},
    {kIn7A, 6, In7A},
    {kIn7B, 2, In7B},
    {kIn7C, 2, In7C},
    {kIn7D, 2, In7D},
    {kIn7E, 5, In7E},
    {kIn80, 2, InPending},
    {kIn81, 2, InPending},
    {kIn82, 3, InPending},
    {kIn83, 4, InPending},
    {kIn84, 3, In84},
    {kIn85, 2, In85},
    {kIn86, 2, In86},
    {kIn87, 19, InPending},
    {kIn88, 2, InPending},
    {kIn89, 4, InPending},
    {kIn8A, 3, InPending},
    {kIn8B, 4, InPending},
    {kIn8C, 3, InPending},
    {kIn8D, 8, InPending},
    {kIn8F, 2, InPending},
    {kIn90, 3, InPending},
    {kIn91, 3, InPending},
    {kIn92, 5, In92},
    {kIn93, 3, In93},
    {kIn94, 3, InPending},
    {kIn95, 11, InPending},
    {kIn96, 3, InPending},
    {kIn97, 6, InPending},
    {kIn98, 3, In98},
    {kIn99, 5, In99},
    {kIn9A, 3, InPending},
    {kIn9B, 3, InPending},
    {kIn9C, 3, InPending},
    {kIn9D, 3, InPending},
    {kIn9E, 4, InPending},
    {kIn9F, 5, InPending},
    {kInA0, 4, InPending},
    {kInA1, 5, InPending},
    {kInA2, 7, InPending},
    {kInA3, 4, InPending},
    {kInA4, 5, InPending},
    {kInA5, 8, InPending},
    {kInA6, 3, InPending},
    {kInA7, 4, InPending},
    {kInA8, 4, InPending},
    {kInA9, 4, InPending},
    {kInAA, 3, InPending},
    {kInAB, 4, InPending},
    {kInAC, 1, InAC},
    {kInAD, 3, InPending},
    {kInAE, 3, InPending},
    {kInAF, 3, InPending},
    {kInB0, 2, InB0},
    {kInB1, 3, InPending},
    {kInB2, 3, InPending},
    {kInB3, 7, InPending},
    {kInB4, 2, InPending},
    {kInB5, 3, InPending},
    {kInB6, 3, InPending},
    {kInB7, 3, InB7},
    {kInB8, 5, InB8},
    {kInB9, 1, InB9},
    {kInBA, 3, InBA},
    {kInBB, 1, InBB},
    {kInBC, 4, InBC},
    {kInBD, 2, InBD},
    {kInBE, 3, InBE},
    {kInBF, 2, InPending},
    {kInC0, 3, InPending},
    {kInC1, 6, InC1},
    {kInC2, 3, InPending},
    {kInC3, 3, InPending},
    {kInC4, 3, InC4},
    {kInC5, 2, InC5},
    {kInC6, 3, InC6},
    {kInC7, 3, InC7},
    {kInC8, 5, InC8},
    {kInC9, 4, InC9},
    {kInCA, 3, InCA},
    {kInCB, 3, InCB},
    {kInCC, 2, InCC},
    {kInCD, 2, InCD},
    {kInCE, 5, InCE},
    {kInCF, 3, InCF},
    {kInD0, 3, InPending},
    {kInD1, 2, InPending},
    {kInD2, 5, InPending},
    {kInD3, 4, InPending},
    {kInD4, 3, InPending},
    {kInD5, 1, InD5},
    {kInD6, 1, InD6},
    {kInD7, 4, InPending},
    {kInD8, 3, In84},
    {kInD9, 3, InD9},
    {kInDA, 5, InPending},
    {kInDB, 7, InPending},
    {kInDC, 3, InPending},
    {kInDD, 3, InPending},
    {kInDE, 3, InPending},
    {kInDF, 2, InPending},
    {kInE0, 3, InPending},
    {kInE1, 4, InE1},
    {kInE2, 2, InE2},
    {kInE3, 4, InPending},
    {kInE4, 4, InPending},
    {kInE5, 4, InPending},
    {kInE6, 5, InPending},
    {kInE7, 4, InPending},
    {kInE8, 4, InPending},
    {kInE9, 6, InPending},
    {kInEA, 16, InEA},
    {kInEB, 2, InEB},
    {kInEC, 2, InEC},
    {kInED, 2, InED},
    {kInEE, 2, InEE},
    {kInEF, 3, InEF},
    {kInF0, 3, InF0},
    {kInF1, 3, InPending},
    {kInF2, 3, InPending},
    {kInF3, 2, InF3},
    {kInF4, 5, InF4},
    {kInF5, 3, InPending},
    {kInF6, 3, InF6},
    {kInF7, 12, InF7},
    {kInF8, 3, InF8},
    {kInF9, 2, InPending},
    {kInFA, 3, InD9},
    {kInFB, 3, InPending},
    {kInFC, 4, InPending},
    {kInFD, 3, InFD},
    {kInFE, 3, InFE},
};

int CharMsgDrop(u32 code, const char* why) {
    LogPrintf(2, "ChCli: message 0x%X dropped: %s", code, why);
    return 1;
}
