// Account features, offers, promotions and the account list entries. The offer records and
// the list entries are game content that this build does not carry: the records are zero,
// list codes empty and list texts name no string.
#include "Const/ConstInternal.h"

namespace {

const char kConstAccountSrc[] = "ConstAccount";

}  // namespace

enum : u32 { ACCOUNT_TYPES = 132, ACCOUNT_RECS = 10, ACCOUNT_LIST = 61 };

namespace {

const ConstAccountRec s_accountRecs[ACCOUNT_RECS] = {};
const wchar s_emptyCode[] = {0};

}  // namespace

u32 ConstAccountGetTextId(u32 type) {
    CONST_CHECK(type < ACCOUNT_TYPES, kConstAccountSrc);
    switch (type) {
    case 1: return 2073;
    case 2:
    case 44: return 2074;
    case 3:
    case 45: return 2075;
    case 4: return 2077;
    case 5: return 2076;
    case 36: return 78987;
    default: return CONST_TEXT_NONE;
    }
}

u32 ConstAccountGetKindTextId(u32 code) {
    if (code == 78) return 82404;
    if (code >= 79 && code <= 97) return 82405;
    return 81955;
}

u32 ConstAccountGetTextB(u32 code) { return code == 78 ? 82799u : 81953u; }
u32 ConstAccountGetTextC(u32 code) { return code == 78 ? 82800u : 81954u; }

u32 ConstAccountGetRecA(u32 index, u32 code) {
    CONST_CHECK(index < ACCOUNT_RECS, kConstAccountSrc);
    return code == 79 ? 82764u : s_accountRecs[index].a;
}

u32 ConstAccountGetRecB(u32 index, u32 code) {
    (void)code;
    CONST_CHECK(index < ACCOUNT_RECS, kConstAccountSrc);
    return s_accountRecs[index].b;
}

u32 ConstAccountGetRecC(u32 index, u32 code) {
    CONST_CHECK(index < ACCOUNT_RECS, kConstAccountSrc);
    switch (code) {
    case 79: return 82766;
    case 81: return 88083;
    case 82: return 88082;
    default: return s_accountRecs[index].c;
    }
}

u32 ConstAccountGetNumber(u32 code) {
    switch (code) {
    case 79: return 345011;
    case 80: return 344388;
    case 81: return 359267;
    case 82: return 359265;
    default: return 0;
    }
}

const wchar* ConstAccountGetListCode(u32 index) { return index < ACCOUNT_LIST ? s_emptyCode : nullptr; }

u32 ConstAccountGetListTextId(u32 index) {
    (void)index;
    return CONST_TEXT_NONE;
}
