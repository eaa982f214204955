// The drop lists the account and billing pages share: countries and US states in the store's
// order, months, years and days, and today's date as the birth-date check reads it.
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Const/ConstChar.h"
#include "Engine/Controls/Ctl.h"
#include "Exe/OsTime.h"
#include "Gm/Store/StoreInt.h"
#include "Text/ConstCoded.h"
#include "Text/ConstTime.h"

namespace {

enum : u32 { COUNTRIES = 196, STATES = 61 };

const StoreListCalls kTableCalls = {ConstCountryGetName, ConstCountryGetCode, ConstAccountGetListText,
                                    ConstAccountGetListCode};
const StoreListCalls* g_lists = &kTableCalls;

const wchar* const kFirstCodes[8] = {u"__", u"CA", u"FR", u"DE", u"IT", u"ES", u"GB", u"US"};

i32 FirstRank(const wchar* code) {
    for (u32 i = 0; i < 8; i++)
        if (code && StrCmpW(code, kFirstCodes[i], -1) == 0) return (i32)i;
    return -1;
}

u32 EntryCount(HFrame list) {
    u32 n = 0;
    FrSendMsg(list, 74, &n, nullptr);
    return n;
}

}  // namespace

void StoreSetListCalls(const StoreListCalls* calls) { g_lists = calls ? calls : &kTableCalls; }

const wchar* StoreCountryCode(u32 value) {
    if (value == STORE_COUNTRY_NONE) return u"__";
    const wchar* code = value < COUNTRIES ? g_lists->countryCode(value) : nullptr;
    return code ? code : u"";
}

const wchar* StoreStateCode(u32 value) {
    const wchar* code = value < STATES ? g_lists->stateCode(value) : nullptr;
    return code ? code : u"";
}

u32 StoreCountryOrder(const wchar* codeA, const wchar* nameA, const wchar* codeB, const wchar* nameB) {
    const i32 a = FirstRank(codeA), b = FirstRank(codeB);
    if (a >= 0 || b >= 0) {
        if (a < 0) return 1;
        if (b < 0) return 0;
        return a > b ? 1 : 0;
    }
    return StrCmpIW(nameA ? nameA : u"", nameB ? nameB : u"", -1) > 0 ? 1 : 0;
}

u32 StoreCountryCompare(const wchar* textA, u32 valueA, const wchar* textB, u32 valueB) {
    return StoreCountryOrder(StoreCountryCode(valueA), textA, StoreCountryCode(valueB), textB);
}

u32 StoreStateCompare(const wchar* textA, u32 valueA, const wchar* textB, u32 valueB) {
    return StoreCountryOrder(StoreStateCode(valueA), textA, StoreStateCode(valueB), textB);
}

void StoreFillCountries(HFrame list, u32 withNone) {
    FrSendMsg(list, 82, (void*)StoreCountryCompare, nullptr);
    if (withNone) CtlDropListAddItem(list, TextFromId(79), STORE_COUNTRY_NONE);
    for (u32 i = 0; i < COUNTRIES; i++)
        if (const CodedString* name = g_lists->countryName(i)) CtlDropListAddItem(list, name, i);
}

void StoreFillStates(HFrame list) {
    FrSendMsg(list, 82, (void*)StoreStateCompare, nullptr);
    for (u32 i = 0; i < STATES; i++)
        if (const CodedString* name = g_lists->stateName(i)) CtlDropListAddItem(list, name, i);
}

void StoreSelectCode(HFrame list, const wchar* code, u32 isState, i32 fallback) {
    const u32 n = EntryCount(list);
    i32 found = -1;
    for (u32 i = 0; code && i < n && found < 0; i++) {
        const u32 v = StoreEntryValue(list, i);
        if (StrCmpW(isState ? StoreStateCode(v) : StoreCountryCode(v), code, -1) == 0) found = (i32)i;
    }
    if (found < 0) found = fallback < (i32)n ? fallback : -1;
    if (found >= 0) FrSendMsg(list, 81, (void*)(intptr_t)found, nullptr);
}

const wchar* StoreSelectedCode(HFrame list, u32 isState) {
    const i32 at = StoreListSelection(list);
    if (at < 0) return nullptr;
    const u32 v = StoreEntryValue(list, (u32)at);
    return isState ? StoreStateCode(v) : StoreCountryCode(v);
}

u32 StoreEntryValue(HFrame list, u32 index) {
    u32 value = 0;
    struct {
        u32 index;
        u32* value;
    } rec{index, &value};
    FrSendMsg(list, 78, &rec, nullptr);
    return value;
}

i64 StoreListValue(HFrame list) {
    const i32 at = StoreListSelection(list);
    return at < 0 ? -1 : (i64)StoreEntryValue(list, (u32)at);
}

i32 StoreListSelection(HFrame list) {
    i32 at = -1;
    if (list) FrSendMsg(list, 76, &at, nullptr);
    return at;
}

void StoreListText(HFrame list, u32 index, wchar* out, u32 chars) {
    out[0] = 0;
    struct {
        u32 index, size;
        wchar* buffer;
    } rec{index, chars, out};
    if (list) FrSendMsg(list, 77, &rec, nullptr);
}

void StoreToday(u32* year, u32* month, u32* day) {
    OsTimeFields f;
    OsTimeToFields(&f, TimeGetFileTime());
    *year = f.year;
    *month = f.month;
    *day = f.day;
}

void StoreFillMonths(HFrame list) {
    for (u32 m = 1; m <= 12; m++) CtlDropListAddItem(list, ConstTimeMonthName(m, 0), m - 1);
}

void StoreFillYears(HFrame list, u32 first, u32 last) {
    for (u32 y = first; y <= last; y++) {
        wchar text[12];
        StoreDecimal(y, text);
        CtlDropListAddItem(list, TextFormat(8, TEXT_PARAM_STR1, text, TEXT_PARAM_END), y);
    }
}
